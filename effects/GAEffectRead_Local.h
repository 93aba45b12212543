#pragma once
// Reading effect scripts: values as the scripts mean them. Private to effects.

#include <string>

class TiXmlElement;

// A base-10 integer prefix with optional sign and leading blanks; no number reads
// 0; values beyond int are clamped. ("010" is 10.)
int ParseInt10(const std::string& text);
// A real read as OGRE reads it, truncated toward zero and clamped to int.
int ParseRealTruncated(const std::string& text);
// "line N <Element>" for messages about an element.
std::string DescribeScriptElement(const TiXmlElement* element);
// Writes an error line to the game log (or OGRE's while the game's does not exist).
void LogEffectError(const std::string& message);
