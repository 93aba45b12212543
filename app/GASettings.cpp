#include "GASettings.h"

#include <strings.h>

#include "Profile.h"

namespace {

constexpr const char* kSystem = "system";

struct Key {
    const char* Name;
    int GameSettings::*Field;
};

const Key kKeys[] = {
    {"Debug", &GameSettings::Debug}, {"Shadow", &GameSettings::Shadow}, {"ogrelog", &GameSettings::ogrelog},
    {"ceguilog", &GameSettings::ceguilog}, {"full", &GameSettings::full}, {"Bloom", &GameSettings::Bloom},
    {"Water", &GameSettings::Water}, {"level", &GameSettings::level}, {"vol", &GameSettings::vol},
};

} // namespace

GameSettings ReadGameSettings(const std::string& file)
{
    GameSettings s;
    for (const Key& k : kKeys)
        s.*k.Field = static_cast<int>(GetPrivateProfileIntA(kSystem, k.Name, s.*k.Field, file.c_str()));
    return s;
}

int ReadGameSetting(const char* key, const std::string& file)
{
    const GameSettings defaults;
    for (const Key& k : kKeys)
        if (strcasecmp(k.Name, key) == 0)
            return static_cast<int>(GetPrivateProfileIntA(kSystem, key, defaults.*k.Field, file.c_str()));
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
