#pragma once
// Reading the game's data files: XML documents from OGRE's resource groups and
// numbers as the data means them. Each caller words its own log lines; these
// helpers only say what went wrong.

#include <string>

class TiXmlDocument;

enum class DataFileStatus {
    kRead,       // parsed; the document holds the file
    kNotFound,   // no resource of that name (or an empty name)
    kUnreadable, // OGRE refused to open it; `why` holds its description
    kNotXml,     // opened but does not parse; the document's ErrorRow/ErrorDesc say where
};

// Opens `file` from resource `group` (RGN_AUTODETECT searches every group) and
// parses it into `doc`, named after the file, without throwing. Bytes pass
// through unchanged: GBK text stays GBK.
DataFileStatus ReadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group,
                               std::string* why = nullptr);

// A base-10 integer prefix with optional sign and leading blanks; text that is no
// number reads 0; values beyond int are clamped. ("010" is 10, unlike OGRE's parser.)
int ParseInt10(const std::string& text);
// Truncates toward zero, clamped to the int range (NaN reads 0).
int TruncToInt(double value);
// A real read by strtod, then TruncToInt.
int ParseRealTruncated(const std::string& text);

// Writes an error line to the game log, or to OGRE's while the game's does not exist.
void LogDataError(const std::string& message);
