#pragma once
// Reading effect scripts: where an element stands and how errors are logged.
// Private to effects.

#include <string>

#include "GADataFile.h"

class TiXmlElement;

// "line N <Element>" for messages about an element.
std::string DescribeScriptElement(const TiXmlElement* element);
// Writes an error line to the game log (or OGRE's while the game's does not exist).
void LogEffectError(const std::string& message);
