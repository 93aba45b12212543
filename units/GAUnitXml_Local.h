#pragma once
// Reading the unit data files: XML resources and clear reports
// of malformed elements. Private to the units library.

#include <initializer_list>
#include <string>

#include <OgreVector.h>

#include "GADataFile.h"

class TiXmlDocument;
class TiXmlElement;

// "file line N: <Element>" for messages about an element.
std::string DescribeElement(const TiXmlElement* element);

class CGAUnit;
// Names, once per manager, an effect that the unit's type (its file and Unit
// element) asks for through `user` but that no effect file defines.
void ReportMissingEffect(const CGAUnit& unit, const std::string& user, const std::string& effect);
// Names, once per manager, a slip of the unit's type: "<file line N: <Unit> 'id'>: slip".
void ReportUnitSlip(const CGAUnit& unit, const std::string& slip);
// LogDataError, once per line while the unit manager lives: a damaged mesh or
// skeleton is met again by every unit made of it.
void ReportUnitDataOnce(const std::string& line);
// True when every named attribute is present; otherwise logs the first one missing
// (file, line, element) and answers false, so that the caller skips the element.
bool HasAttributes(const TiXmlElement* element, std::initializer_list<const char*> names);
// The attribute's text, or empty when absent.
std::string AttributeText(const TiXmlElement* element, const char* name);

// The largest length (a scale, an offset, a radius, a speed) the unit data may
// give: far beyond any map, well within what OGRE's transforms hold.
constexpr float kDataLengthLimit = 10000.0f;

// Reals and vectors of the data reach OGRE's nodes, whose checks end the game on
// a value that is not finite. These read the attribute and answer false, logging
// (file, line, element, value), when it is not finite or beyond +-`limit`; `out`
// is then left as it was.
bool ReadSaneReal(const TiXmlElement* element, const char* name, float limit, float& out);
bool ReadSaneVector3(const TiXmlElement* element, const char* name, float limit, Ogre::Vector3& out);

// ReadXmlResource with the units' log lines: answers false, logging why, when
// the file cannot be opened or does not parse; a file that is not there answers
// false silently unless `required`.
bool LoadXmlResource(TiXmlDocument& doc, const std::string& file, const std::string& group, bool required);
