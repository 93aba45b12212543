#pragma once
// Unit actions' Sound events reach the audio manager through this hook. Start-up
// registers one that lives as long as the process; the units library cannot
// call the audio manager itself (both sit below the shell, neither above the other).

#include "GAUnitHooks.h"

class CGAUnitSoundPlayer : public CGAUnitSoundHook {
public:
    // Plays the sound once in 3D where the unit's model stands, at the effect volume;
    // nothing without an audio manager.
    void PlayUnitSound(CGAUnit& unit, const std::string& name) override;
};
