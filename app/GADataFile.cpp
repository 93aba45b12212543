#include "GADataFile.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <OgreException.h>
#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GALogManager.h"

DataFileStatus ReadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group,
                               std::string* why)
{
    // OGRE asserts (throws) on an empty name; for a data file that names no
    // file it simply is not there.
    if (file.empty())
        return DataFileStatus::kNotFound;
    Ogre::DataStreamPtr stream;
    try {
        stream = Ogre::ResourceGroupManager::getSingleton().openResource(file, group, nullptr, false);
    } catch (const Ogre::Exception& e) {
        if (why)
            *why = e.getDescription();
        return DataFileStatus::kUnreadable;
    }
    if (!stream)
        return DataFileStatus::kNotFound;
    const std::string text = stream->getAsString();
    stream->close();
    doc.SetValue(file);
    // Legacy encoding: the data is GBK, which TinyXML's UTF-8 mode would mis-measure.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    return doc.Error() ? DataFileStatus::kNotXml : DataFileStatus::kRead;
}

int ParseInt10(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    const long long value = std::strtoll(begin, &end, 10);
    if (end == begin)
        return 0;
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

int TruncToInt(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

int ParseRealTruncated(const std::string& text)
{
    return TruncToInt(std::strtod(text.c_str(), nullptr));
}

void LogDataError(const std::string& message)
{
    if (CGALogManager* log = CGALogManager::getSingletonPtr())
        log->LogMessage(message, 1);
    else if (Ogre::LogManager* ogre = Ogre::LogManager::getSingletonPtr())
        ogre->logMessage(message, Ogre::LML_CRITICAL);
}
