#pragma once
// Reading the unit data files: XML resources and clear reports
// of malformed elements. Private to the units library.

#include <initializer_list>
#include <string>

#include "GADataFile.h"

class TiXmlDocument;
class TiXmlElement;

// "file line N: <Element>" for messages about an element.
std::string DescribeElement(const TiXmlElement* element);
// True when every named attribute is present; otherwise logs the first one missing
// (file, line, element) and answers false, so that the caller skips the element.
bool HasAttributes(const TiXmlElement* element, std::initializer_list<const char*> names);
// The attribute's text, or empty when absent.
std::string AttributeText(const TiXmlElement* element, const char* name);

// ReadXmlResource with the units' log lines: answers false, logging why, when
// the file cannot be opened or does not parse; a file that is not there answers
// false silently unless `required`.
bool LoadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group, bool required);
