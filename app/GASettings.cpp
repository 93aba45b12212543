/*
 * Reads and writes the "system" keys of game.cfg through the profile calls. Defaults come from the
 * initializers of GameSettings, and optional ranges come from kKeys. ReadGameSettings walks the
 * table and fills each field through its member pointer. ReadGameSetting finds one key by
 * case-insensitive name and falls back to an unchecked read with default 0.
 */
#include "GASettings.h"

#include <algorithm>
#include <climits>

#include <strings.h>

#include "GADataFile.h"
#include "Profile.h"

namespace {

constexpr const char* kSystem = "system";

struct Key {
    const char* Name;
    // A member pointer lets one loop read each key into its own field.
    int GameSettings::*Field;
    // The values the key's reader can take. OGRE adds its log detail to a message's
    // level, so a huge detail overflows and a negative one hides every error line;
    // a volume is a percentage.
    int Min = INT_MIN;
    int Max = INT_MAX;
};

const Key kKeys[] = {
    {"Debug", &GameSettings::Debug},          {"Shadow", &GameSettings::Shadow},
    {"ogrelog", &GameSettings::ogrelog, 0, 3}, {"ceguilog", &GameSettings::ceguilog, 0, 4},
    {"full", &GameSettings::full},            {"Bloom", &GameSettings::Bloom},
    {"Water", &GameSettings::Water},          {"level", &GameSettings::level},
    {"vol", &GameSettings::vol, 0, 100},
};

int ReadKey(const Key& k, int defaultValue, const std::string& file)
{
    const int value = static_cast<int>(GetPrivateProfileIntA(kSystem, k.Name, defaultValue, file.c_str()));
    if (value >= k.Min && value <= k.Max)
        return value;
    // An out-of-range value is brought to the nearest end; vol=150 gives 100 and vol=-5 gives 0,
    // and either case is logged.
    const int used = std::clamp(value, k.Min, k.Max);
    LogDataError(file + ": " + k.Name + "=" + std::to_string(value) + " is outside " + std::to_string(k.Min) + ".." +
                 std::to_string(k.Max) + "; " + std::to_string(used) + " is used");
    return used;
}

} // namespace

GameSettings ReadGameSettings(const std::string& file)
{
    GameSettings s;
    for (const Key& k : kKeys)
        s.*k.Field = ReadKey(k, s.*k.Field, file);
    return s;
}

int ReadGameSetting(const char* key, const std::string& file)
{
    const GameSettings defaults;
    for (const Key& k : kKeys)
        if (strcasecmp(k.Name, key) == 0)
            return ReadKey(k, defaults.*k.Field, file);
    // A key outside the table gets no range check.
    return static_cast<int>(GetPrivateProfileIntA(kSystem, key, 0, file.c_str()));
}

bool WriteGameSetting(const char* key, int value, const std::string& file)
{
    return WritePrivateProfileStringA(kSystem, key, std::to_string(value).c_str(), file.c_str());
}

int ReadLocalVersion(const std::string& file)
{
    return static_cast<int>(GetPrivateProfileIntA("update", "LocalVersion", 0, file.c_str()));
}
