#pragma once
// Sound effects and music, loaded on first play by file name from resource group
// "Main" and read through OGRE's archives (folders and pak files).
//
// Ownership and lifetime: start-up creates the one instance and calls Init; the
// manager owns its sound system, the sound records and, through the system, every
// loaded sound. Records are never freed while the game runs, so a record index
// stays valid for the manager's life; the game never destroys the manager, but
// closes its output with Shutdown when it ends.
// Frame order: the tick calls Update once a frame with the camera's look-at point
// after the camera has moved; Update also refills the music stream. Everything
// runs on the game thread.
//
// A record is one playable copy of a sound: playing a name again within 200 ms of
// its last start takes another record so that rapid repeats overlap; records of
// one file and kind share the loaded data.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <OgreSingleton.h>
#include <OgreVector.h>

#include "SoundSystem.h"

namespace Ogre {
class Archive;
class SceneNode;
} // namespace Ogre

// The archive of resource group "Main" that holds `file` (the first location that
// has it), with `file` rewritten to the archive's name + "/" + the file name; null,
// leaving `file` as it was, when the group or the file does not exist. Offered for
// tools: the manager itself reads sounds through the group.
Ogre::Archive* FindResourceArchive(std::string& file);

// Sound kinds of PlaySound and LoadSound.
constexpr int kSound3DOnce = 1;
constexpr int kSound3DLoop = 2;
constexpr int kSound2DOnce = 3;
constexpr int kSound2DLoop = 4; // music: streamed and looping

struct CGASoundRecord {
    std::string m_FileName;  // as the caller gave it; also the file in group "Main"
    std::string m_SoundName; // the name callers play it by
    int m_Kind = 0;
    float m_Volume = 1.0f;      // factor; 0 or less counts as 1
    Sound* m_Sound = nullptr;   // owned by the sound system; may be shared with other records
    uint32_t m_LastPlayTime = 0; // clock milliseconds of the last start
    bool m_Played = false;
    SoundChannel m_Channel; // the last play, to ask whether it still sounds

    // Clears the file name, kind and sound; the record is free to be filled again.
    void Reset();
};

struct CGAChannelSlot {
    const Ogre::SceneNode* m_Owner = nullptr; // only compared, never dereferenced after play
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_PrevPosition = Ogre::Vector3::ZERO;
    bool m_IsEffect = false;
    float m_Volume = 0.0f; // the record's factor; the global volume is applied on top
    SoundChannel m_Channel; // the play that started here, to ask whether it still sounds
};

class CGAAudioManager : public Ogre::Singleton<CGAAudioManager> {
public:
    using Clock = uint32_t (*)();

    static constexpr int kChannels = 50;
    static constexpr int kInitialRecords = 100;
    static constexpr int kRecordGrowth = 20;
    static constexpr uint32_t kReuseMilliseconds = 200;
    static constexpr float kHearingDistance = 40.0f;

    // system: the sound system to drive (null: Init makes the OpenAL one). clock: the
    // millisecond clock of the 200 ms reuse rule (GetTickCount in the game).
    explicit CGAAudioManager(std::unique_ptr<SoundSystem> system = nullptr, Clock clock = nullptr);
    ~CGAAudioManager();
    CGAAudioManager(const CGAAudioManager&) = delete;
    CGAAudioManager& operator=(const CGAAudioManager&) = delete;

    // Opens sound output with 50 channels; false (and one log line) when there is no
    // device or set-up fails. After a failure every other call is silent and harmless.
    bool Init();
    bool IsAvailable() const { return m_Available; }
    // Stops every sound and closes the sound output: the channels and loaded sounds
    // go before the output's context and device. Afterwards the manager is silent,
    // as after a failed Init. The shell calls it when the game ends.
    void Shutdown();

    // Plays the sound of that name (also its file name), loading it on first use:
    // kind 1 or 2 placed at the owner node's position (fixed for the whole play),
    // kind 3 or 4 unplaced; at the effect volume when isEffect, else the music volume.
    // An empty name, a missing file or a bad kind plays nothing. Skipped while this
    // owner's earlier play of the sound still sounds.
    void PlaySound(const std::string& name, Ogre::SceneNode* owner, int kind, bool isEffect);
    // Loads a record (or returns a reusable one of that name); distances are in
    // hundredths of a unit. Returns the record index, 0 on failure.
    int LoadSound(const std::string& name, const std::string& file, float volume, int minDistance,
                  int maxDistance, int kind);
    // First record of that name with a sound whose last start is over 200 ms ago; 0: none.
    int FindSound(const std::string& name) const;
    // Advances to the next record index, growing the table by 20 when it is full.
    void NextRecord();

    // Once a frame: moves the listener to the camera's look-at point, updates the
    // sound system, and silences placed sounds 40 units or more from the listener.
    void Update(const Ogre::Vector3& listenerPosition, float seconds);

    // The listener position of the last Update; (0, 0, 0) before the first.
    const Ogre::Vector3& GetListenerPosition() const { return m_ListenerPosition; }

    // Global volumes 0..1 (settings panel, "vol" in game.cfg); apply to playing sounds at once.
    void SetSoundVolume(float volume);
    void SetMusicVolume(float volume);
    float GetSoundVolume() const { return m_SoundVolume; }
    float GetMusicVolume() const { return m_MusicVolume; }
    // 3D distances of whatever plays on that channel now; channel -1 does nothing.
    void SetChannelMinMaxDistance(int channel, float minDistance, float maxDistance);

    // Stops all 50 channels and clears every slot.
    void StopAll();
    // Stops every play at the music volume that still sounds (a level's music).
    void StopMusic();
    // How many plays at the music volume sound now.
    int CountPlayingMusic() const;
    // Stops, or switches the pause of, every play of records of that name that still sounds.
    void StopSound(const std::string& name);
    void TogglePause(const std::string& name);
    // Seconds; 0 for index 0, an unknown index or a record without a sound.
    float GetSoundLength(int index);
    // Loads every Res element of a sound list through CEGUI's XML parser (CEGUI::System
    // must exist). 1, or -1 when the parser throws; records loaded before that stay.
    int LoadAudioXML(const char* file);

    // For tests and tools.
    int GetLastRecord() const { return m_LastRecord; }
    int GetRecordTableSize() const { return static_cast<int>(m_Records.size()); }
    const CGASoundRecord* GetRecord(int index) const;
    const CGAChannelSlot& GetChannelSlot(int channel) const { return m_Slots[channel]; }
    SoundSystem* GetSoundSystem() const { return m_System.get(); }

    static CGAAudioManager& getSingleton();
    static CGAAudioManager* getSingletonPtr();

private:
    float SlotVolume(const CGAChannelSlot& slot, bool audible) const;
    bool Audible(const CGAChannelSlot& slot, const Ogre::Vector3& listener) const;
    // The record's sound: another record's of the same file and kind, or a new one.
    Sound* CreateFor(CGASoundRecord& record, bool* created, SoundResult* result);
    // The error line for a sound file that cannot be played, once per file.
    void ReportSoundFile(const std::string& file, const std::string& why);
    void ApplyVolumes(bool effects);

    int m_LastRecord = 0;
    std::unique_ptr<SoundSystem> m_System;
    bool m_Available = false;
    // Sound files already named as missing or undecodable: a sound played every
    // wave is told once.
    std::set<std::string> m_ReportedFiles;
    Clock m_Clock;
    Ogre::Vector3 m_ListenerPosition = Ogre::Vector3::ZERO;
    std::vector<std::unique_ptr<CGASoundRecord>> m_Records;
    CGAChannelSlot m_Slots[kChannels];
    float m_SoundVolume = 1.0f;
    float m_MusicVolume = 1.0f;
};
