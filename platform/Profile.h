#pragma once
// Windows profile files ("[section]" then "key=value" lines), as the game's
// settings files game.cfg and Update.cfg use them. Section and key names match
// without regard to case; a missing file, section or key gives the default.

#include <cstdint>
#include <string>

// The key's value read as a decimal integer (leading blanks, optional sign, digits);
// the default when the file, section or key is missing; 0 when the text is no number.
unsigned int GetPrivateProfileIntA(const char* section, const char* key, int defaultValue, const char* file);
// The key's text, or the default when missing.
std::string GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                                    const char* file);
// Writes key=value into the section, creating the file and section when missing;
// a null value deletes the key. Returns false when the file cannot be written.
bool WritePrivateProfileStringA(const char* section, const char* key, const char* value, const char* file);
