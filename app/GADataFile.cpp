/*
 * Loads XML data files into TinyXML documents, either from an OGRE resource group or from a plain
 * path, and reports the result as a DataFileStatus with an optional reason. Each route reads the
 * whole text first, and ParseXmlText refuses text whose elements nest deeper than kMaxXmlDepth
 * before TinyXML parses it. CGAGuiXmlText runs the same depth check on bytes loaded through
 * CEGUI's resource provider. The file also clamps numbers parsed from text and logs data errors
 * even when no log manager exists.
 */
#include "GADataFile.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <CEGUI/ResourceProvider.h>
#include <CEGUI/System.h>
#include <OgreException.h>
#include <OgreResourceGroupManager.h>
#include <tinyxml.h>

#include "GALogManager.h"

namespace {

// The reason is written only when why is non-null. TinyXML parse errors give kNotXml with
// TinyXML's description; excessive depth gives kUnreadable.
DataFileStatus ParseXmlText(TiXmlDocument& doc, const std::string& name, const std::string& text,
                            TiXmlEncoding encoding, std::string* why)
{
    // TinyXML recurses once per element level: a deep enough document would
    // overflow the stack before it could report anything.
    if (XmlNestingDepth(text.c_str()) > kMaxXmlDepth) {
        if (why)
            *why = "elements nested deeper than " + std::to_string(kMaxXmlDepth) + " levels; refused";
        return DataFileStatus::kUnreadable;
    }
    doc.SetValue(name);
    doc.Parse(text.c_str(), nullptr, encoding);
    if (doc.Error()) {
        if (why)
            *why = doc.ErrorDesc();
        return DataFileStatus::kNotXml;
    }
    return DataFileStatus::kRead;
}

} // namespace

// OGRE exceptions become kUnreadable with their description, and a null stream becomes kNotFound.
// The stream is closed once its whole text has been copied.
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
    // Legacy encoding: the data is GBK, which TinyXML's UTF-8 mode would mis-measure.
    return ParseXmlText(doc, file, text, TIXML_ENCODING_LEGACY, why);
}

// Read in binary so the bytes reach TinyXML unchanged; a path that cannot be opened counts as not
// found, whatever the cause.
DataFileStatus ReadXmlFile(TiXmlDocument& doc, const std::string& path, std::string* why)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return DataFileStatus::kNotFound;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        if (why)
            *why = "cannot be read";
        return DataFileStatus::kUnreadable;
    }
    return ParseXmlText(doc, path, text.str(), TIXML_ENCODING_UNKNOWN, why);
}

// Counts element depth by scanning tags, skipping comments, CDATA and declarations, and stops
// early once the limit is passed. For "<a><b/></a>", a gives depth 1 and b reaches 2 without
// staying open, so the result is 2. Unclosed constructs run to the end of the text, and a close
// tag never takes depth below 0.
int XmlNestingDepth(const char* text, int limit)
{
    int depth = 0;
    int deepest = 0;
    const char* p = text;
    const auto skipPast = [&p](const char* end) {
        const char* found = std::strstr(p, end);
        p = found ? found + std::strlen(end) : p + std::strlen(p);
    };
    while ((p = std::strchr(p, '<')) != nullptr) {
        if (std::strncmp(p, "<!--", 4) == 0) {
            p += 4;
            skipPast("-->");
        } else if (std::strncmp(p, "<![CDATA[", 9) == 0) {
            p += 9;
            skipPast("]]>");
        } else if (p[1] == '?' || p[1] == '!') {
            p += 2;
            skipPast(">");
        } else if (p[1] == '/') {
            if (depth > 0)
                --depth;
            p += 2;
            skipPast(">");
        } else {
            // A start tag runs to the first '>' outside a quoted value; "/>" ends
            // the element at once.
            char quote = 0;
            bool empty = false;
            for (++p; *p && (quote || *p != '>'); ++p) {
                if (quote) {
                    if (*p == quote)
                        quote = 0;
                } else if (*p == '"' || *p == '\'') {
                    quote = *p;
                }
                // Tracks whether the last unquoted character before '>' was a slash.
                empty = !quote && *p == '/';
            }
            if (*p)
                ++p;
            // A self-closing element counts toward the deepest level but leaves the depth
            // unchanged.
            const int reached = empty ? depth + 1 : ++depth;
            if (reached > deepest) {
                deepest = reached;
                if (deepest > limit)
                    break;
            }
        }
    }
    return deepest;
}

// Needs CEGUI::System to exist. The bytes are copied into a std::string only to gain a terminator
// for the scan; m_Data keeps the original.
CGAGuiXmlText::CGAGuiXmlText(const CEGUI::String& file, const CEGUI::String& group)
    : m_Provider(CEGUI::System::getSingleton().getResourceProvider())
{
    m_Provider->loadRawDataContainer(file, m_Data, group);
    // The provider's bytes end without a terminator.
    const std::string text(reinterpret_cast<const char*>(m_Data.getDataPtr()), m_Data.getSize());
    m_TooDeep = XmlNestingDepth(text.c_str()) > kMaxXmlDepth;
}

// The data goes back to the provider that loaded it.
CGAGuiXmlText::~CGAGuiXmlText() { m_Provider->unloadRawDataContainer(m_Data); }

// Leading spaces and trailing text are ignored: "12ab" gives 12, no digits give 0, and
// "99999999999" is clamped to INT_MAX.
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

// Truncates toward zero, e.g. -2.7 gives -2; infinities clamp to the int limits and NaN gives 0.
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
    // Only the leading number is used: "3.9" gives 3, and text with no number gives 0.
    return TruncToInt(std::strtod(text.c_str(), nullptr));
}

void LogDataError(const std::string& message)
{
    // Falls back to CGAErrorEcho when no log manager has been created yet.
    if (CGALogManager* log = CGALogManager::getSingletonPtr())
        log->LogMessage(message, 1);
    else
        CGAErrorEcho::Echo(message);
}
