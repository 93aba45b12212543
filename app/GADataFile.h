#pragma once
// Reading the game's data files: XML documents from OGRE's resource groups and
// numbers as the data means them. Each caller words its own log lines; these
// helpers only say what went wrong.

#include <string>

#include <CEGUI/DataContainer.h>

namespace CEGUI {
class ResourceProvider;
class String;
} // namespace CEGUI

class TiXmlDocument;

enum class DataFileStatus {
    kRead,       // parsed; the document holds the file
    kNotFound,   // no resource of that name (or an empty name)
    kUnreadable, // OGRE refused to open it, or it nests too deep to parse; `why` says which
    kNotXml,     // opened but does not parse; the document's ErrorRow/ErrorDesc say where
};

// The parser descends once per nested element: a hostile file nested a few
// hundred thousand deep would overflow the stack. Real data nests a dozen deep.
constexpr int kMaxXmlDepth = 1000;

// Opens `file` from resource `group` (RGN_AUTODETECT searches every group) and
// parses it into `doc`, named after the file, without throwing. Bytes pass
// through unchanged: GBK text stays GBK. A document nested deeper than
// kMaxXmlDepth elements is refused unparsed (kUnreadable).
DataFileStatus ReadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group,
                               std::string* why = nullptr);

// The same for a file of the working folder (`path`), read whole; TinyXML tells
// its encoding from its declaration. `why` holds the parser's or the depth
// check's description.
DataFileStatus ReadXmlFile(TiXmlDocument& doc, const std::string& path, std::string* why = nullptr);

// The deepest element nesting of an XML text, found without parsing it (comments,
// CDATA, declarations and quoted attribute values skipped); counting stops once it
// passes `limit`. Readers that parse files by other means check with it first.
int XmlNestingDepth(const char* text, int limit = kMaxXmlDepth);

// An XML file read whole through CEGUI's resource provider, for CEGUI's own
// parser, which builds as it descends: check IsTooDeep() before parsing Data().
// The bytes go back to the provider with this object, whichever way the caller
// leaves.
class CGAGuiXmlText {
public:
    // Throws what the provider throws (a missing file).
    CGAGuiXmlText(const CEGUI::String& file, const CEGUI::String& group);
    ~CGAGuiXmlText();
    CGAGuiXmlText(const CGAGuiXmlText&) = delete;
    CGAGuiXmlText& operator=(const CGAGuiXmlText&) = delete;

    // Elements nested deeper than kMaxXmlDepth: the text is not to be parsed.
    bool IsTooDeep() const { return m_TooDeep; }
    const CEGUI::RawDataContainer& Data() const { return m_Data; }

private:
    CEGUI::ResourceProvider* m_Provider;
    CEGUI::RawDataContainer m_Data;
    bool m_TooDeep = false;
};

// A base-10 integer prefix with optional sign and leading blanks; text that is no
// number reads 0; values beyond int are clamped. ("010" is 10, unlike OGRE's parser.)
int ParseInt10(const std::string& text);
// Truncates toward zero, clamped to the int range (NaN reads 0).
int TruncToInt(double value);
// A real read by strtod, then TruncToInt.
int ParseRealTruncated(const std::string& text);

// Writes an error line to the game log (whose listeners show it), or to standard
// error and OGRE's log while the game's log does not exist.
void LogDataError(const std::string& message);
