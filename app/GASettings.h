#pragma once
// The settings files of the working directory: "game.cfg" (section "system") and
// "Update.cfg" (section "update"). Every key of game.cfg and its default is listed
// here; whoever reads a key reads it through these functions.

#include <string>

constexpr const char* kGameConfigFile = "game.cfg";
constexpr const char* kUpdateConfigFile = "Update.cfg";

// The keys of game.cfg with their defaults.
struct GameSettings {
    int Debug = 0;    // non-zero: a console for the start-up lines
    int Shadow = 0;   // terrain shadows
    int ogrelog = 0;  // OGRE's log detail, passed unchanged
    int ceguilog = 0; // CEGUI's logging level, passed unchanged
    int full = 0;     // full-window mode at start-up; written by the settings panel
    int Bloom = 0;    // the screen-effect switch after a map loads
    int Water = 0;    // the water's quality request
    int level = 0;    // the level that the start screen's continue button starts
    int vol = 50;     // effect volume in percent; written by the settings panel
};

// Reads every key of game.cfg; a missing file or key gives its default. A value
// outside what its reader takes (ogrelog 0..3, ceguilog 0..4, vol 0..100) is
// logged with the file's name and brought to the nearest end.
GameSettings ReadGameSettings(const std::string& file = kGameConfigFile);
// One key of game.cfg with its default from the table (0 for a key not in it).
int ReadGameSetting(const char* key, const std::string& file = kGameConfigFile);
// Writes one key of game.cfg as decimal text; false when the file cannot be written.
bool WriteGameSetting(const char* key, int value, const std::string& file = kGameConfigFile);
// "LocalVersion" of Update.cfg (default 0): the installed version the start screen shows.
int ReadLocalVersion(const std::string& file = kUpdateConfigFile);
