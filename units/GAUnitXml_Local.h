#pragma once
// Reading the unit data files: numbers as the data means them and clear reports
// of malformed elements. Private to the units library.

#include <initializer_list>
#include <string>

class TiXmlDocument;
class TiXmlElement;

// A base-10 integer with optional sign and leading blanks; text that is no number
// reads 0, values beyond int are clamped. ("010" is 10, unlike OGRE's parser.)
int ParseInt(const std::string& text);
// Truncates toward zero, clamped to the int range (NaN reads 0).
int TruncToInt(double value);

// Writes an error line to the game log (or OGRE's log while the game's does not exist).
void LogUnitError(const std::string& message);
// "file line N: <Element>" for messages about an element.
std::string DescribeElement(const TiXmlElement* element);
// True when every named attribute is present; otherwise logs the first one missing
// (file, line, element) and answers false, so that the caller skips the element.
bool HasAttributes(const TiXmlElement* element, std::initializer_list<const char*> names);
// The attribute's text, or empty when absent.
std::string AttributeText(const TiXmlElement* element, const char* name);

// Reads and parses an XML resource of `group` (no throw). GBK text passes through
// unchanged. Answers false, logging why, when the file opens but does not parse;
// a file that is not there answers false silently unless `required`.
bool LoadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group, bool required);
