#pragma once
// The sound layer on OpenAL Soft. Each channel is one OpenAL source; a stream
// channel decodes into a small ring of buffers that Update refills, so streams
// need Update at least every second or so (the frame tick calls it every frame).
// Placed sounds use the inverse distance model clamped at the maximum distance.

#include <memory>

#include "SoundSystem.h"

class OpenALSoundSystem : public SoundSystem {
public:
    enum class Output {
        Device,   // the default output device (ALSOFT_DRIVERS chooses the back end)
        Loopback, // no device: the caller pulls stereo float frames with RenderLoopback
    };

    explicit OpenALSoundSystem(Output output = Output::Device, int loopbackFrequency = 44100);
    ~OpenALSoundSystem() override;
    OpenALSoundSystem(const OpenALSoundSystem&) = delete;
    OpenALSoundSystem& operator=(const OpenALSoundSystem&) = delete;

    SoundResult Init(int maxChannels, bool rightHanded) override;
    SoundResult Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale) override;
    SoundResult SetFileSystem(const SoundFileCallbacks& callbacks, int blockAlign) override;
    SoundResult CreateSound(const void* name, unsigned mode, Sound** sound) override;
    SoundResult CreateStream(const void* name, unsigned mode, Sound** sound) override;
    SoundResult ReleaseSound(Sound* sound) override;
    SoundResult SetSound3DMinMaxDistance(Sound* sound, float minDistance, float maxDistance) override;
    SoundResult GetSoundLength(Sound* sound, uint32_t* milliseconds) override;
    SoundResult PlaySound(Sound* sound, bool paused, SoundChannel* channel) override;
    SoundResult IsPlaying(const SoundChannel& channel, bool* playing) override;
    SoundResult Stop(int channel) override;
    SoundResult SetPaused(int channel, bool paused) override;
    SoundResult GetPaused(int channel, bool* paused) override;
    SoundResult SetVolume(int channel, float volume) override;
    SoundResult Set3DAttributes(int channel, const SoundVector& position, const SoundVector& velocity) override;
    SoundResult Set3DMinMaxDistance(int channel, float minDistance, float maxDistance) override;
    SoundResult Set3DListenerAttributes(const SoundVector& position, const SoundVector& velocity,
                                        const SoundVector& forward, const SoundVector& up) override;
    SoundResult Update() override;

    // Loopback output only: mixes the next `frames` frames as interleaved stereo floats
    // (left, right) into out. False without a loopback output.
    bool RenderLoopback(float* out, int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> m_Impl;
};
