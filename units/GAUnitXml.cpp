#include "GAUnitXml_Local.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <OgreLogManager.h>
#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GALogManager.h"

int ParseInt(const std::string& text)
{
    const char* begin = text.c_str();
    char* end = nullptr;
    long long value = std::strtoll(begin, &end, 10);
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

void LogUnitError(const std::string& message)
{
    if (CGALogManager* log = CGALogManager::getSingletonPtr())
        log->LogMessage(message, 1);
    else if (Ogre::LogManager* ogre = Ogre::LogManager::getSingletonPtr())
        ogre->logMessage(message, Ogre::LML_CRITICAL);
}

std::string DescribeElement(const TiXmlElement* element)
{
    const TiXmlDocument* doc = element->GetDocument();
    std::string where = doc && doc->Value() && *doc->Value() ? doc->Value() : "(unnamed)";
    where += " line " + std::to_string(element->Row()) + ": <" + element->ValueStr() + ">";
    return where;
}

bool HasAttributes(const TiXmlElement* element, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (!element->Attribute(name)) {
            LogUnitError(DescribeElement(element) + " lacks the attribute \"" + name + "\"; element skipped");
            return false;
        }
    }
    return true;
}

std::string AttributeText(const TiXmlElement* element, const char* name)
{
    const char* value = element->Attribute(name);
    return value ? std::string(value) : std::string();
}

bool LoadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group, bool required)
{
    Ogre::DataStreamPtr stream;
    try {
        stream = Ogre::ResourceGroupManager::getSingleton().openResource(file, group, nullptr, false);
    } catch (const Ogre::Exception& e) {
        LogUnitError(file + ": " + e.getDescription());
        return false;
    }
    if (!stream) {
        if (required)
            LogUnitError(file + " was not found in resource group " + group);
        return false;
    }
    std::string text = stream->getAsString();
    doc.SetValue(file);
    // Legacy encoding: the data is GBK, which TinyXML's UTF-8 mode would mis-measure.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (doc.Error()) {
        LogUnitError(file + " line " + std::to_string(doc.ErrorRow()) + ": " + doc.ErrorDesc());
        return false;
    }
    return true;
}
