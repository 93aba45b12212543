#pragma once
// The game's sound layer: a system of numbered channels that play sounds loaded
// whole (samples) or decoded while they play (streams), in 2D or placed in 3D
// around one listener. Sound files are read through callbacks, so the caller
// decides where the bytes come from (OGRE archives in the game).
//
// Ownership: the system owns every sound it creates and releases them when it is
// destroyed; channels are numbered 0 to maxChannels - 1 and live as long as the
// system. Everything is called from one thread: streams are refilled in Update,
// so the owner calls Update at least every few hundred milliseconds while
// streams play.

#include <cstdint>
#include <memory>

enum class SoundResult {
    Ok,
    FileNotFound,   // the open callback found no such file
    FileEof,        // a read callback reached the end of the file
    FileBad,        // the file could not be read or decoded
    InvalidParam,   // an argument out of range (channel index, distances, null sound)
    NotInitialised, // Init has not succeeded
    NoDevice,       // no audio output could be opened
    Internal,       // the audio library reported an error
};

// Short English text for log messages.
const char* SoundResultText(SoundResult result);

struct SoundVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Mode flags of CreateSound and CreateStream.
enum SoundModeFlags : unsigned {
    kSoundMode2D = 0,   // plays unplaced, at the listener
    kSoundMode3D = 1,   // placed in the scene; the data is mixed down to mono
    kSoundModeLoop = 2, // starts again at its end until stopped
};

// Reading of sound files. `name` is what the caller passed to CreateSound or
// CreateStream; each open gets its own handle, since one stream may play on
// several channels at once.
struct SoundFileCallbacks {
    SoundResult (*Open)(const void* name, uint64_t* fileSize, void** handle) = nullptr;
    SoundResult (*Close)(void* handle) = nullptr;
    // Fills *bytesRead; FileEof when nothing more came.
    SoundResult (*Read)(void* handle, void* buffer, uint32_t size, uint32_t* bytesRead) = nullptr;
    SoundResult (*Seek)(void* handle, uint64_t position) = nullptr;
};

// A loaded or streamable sound; made by a SoundSystem, opaque to callers.
class Sound {
public:
    virtual ~Sound() = default;
};

// One play of a sound: the channel it was handed and the serial number of that
// play, which tells it apart from later plays on the same channel.
struct SoundChannel {
    int index = -1;
    uint32_t play = 0;
};

class SoundSystem {
public:
    virtual ~SoundSystem() = default;

    // Opens the output and makes maxChannels channels; rightHanded: +x right, +y up, -z forward.
    virtual SoundResult Init(int maxChannels, bool rightHanded) = 0;
    // Doppler scale, units per metre (Doppler only) and roll-off scale of placed sounds.
    virtual SoundResult Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) = 0;
    // From now on, names given to CreateSound/CreateStream go to these callbacks; without
    // callbacks a name is a null-terminated file path. blockAlign is the preferred read size.
    virtual SoundResult SetFileSystem(const SoundFileCallbacks& callbacks, int blockAlign) = 0;

    // Decodes the whole file now.
    virtual SoundResult CreateSound(const void* name, unsigned mode, Sound** sound) = 0;
    // Checks the file now and decodes it while it plays; each play reads the file anew.
    virtual SoundResult CreateStream(const void* name, unsigned mode, Sound** sound) = 0;
    // Stops every channel that plays the sound and frees it.
    virtual SoundResult ReleaseSound(Sound* sound) = 0;
    // Distances of a placed sound for every later play: full volume up to minDistance,
    // inverse roll-off beyond, no further fall beyond maxDistance. 0 < min <= max.
    virtual SoundResult SetSound3DMinMaxDistance(Sound* sound, float minDistance, float maxDistance) = 0;
    // Length in milliseconds.
    virtual SoundResult GetSoundLength(Sound* sound, uint32_t* milliseconds) = 0;

    // Plays the sound on a free channel, or takes the channel that started longest ago
    // when all are busy; paused: the channel waits for SetPaused(false).
    virtual SoundResult PlaySound(Sound* sound, bool paused, SoundChannel* channel) = 0;
    // Whether that play still sounds (a paused play counts); false once its channel has
    // been handed to another play.
    virtual SoundResult IsPlaying(const SoundChannel& channel, bool* playing) = 0;

    // Operations on whatever the channel of that index plays now.
    virtual SoundResult Stop(int channel) = 0;
    virtual SoundResult SetPaused(int channel, bool paused) = 0;
    virtual SoundResult GetPaused(int channel, bool* paused) = 0;
    // 0 silent to 1 full; values outside are clamped.
    virtual SoundResult SetVolume(int channel, float volume) = 0;
    virtual SoundResult Set3DAttributes(int channel, const SoundVector& position, const SoundVector& velocity) = 0;
    virtual SoundResult Set3DMinMaxDistance(int channel, float minDistance, float maxDistance) = 0;

    // The one listener; forward and up are unit vectors.
    virtual SoundResult Set3DListenerAttributes(const SoundVector& position, const SoundVector& velocity,
                                                const SoundVector& forward, const SoundVector& up) = 0;
    // Refills streams, restarts loops and retires finished plays.
    virtual SoundResult Update() = 0;
};

// The OpenAL system on the default output device.
std::unique_ptr<SoundSystem> CreateSoundSystem();
