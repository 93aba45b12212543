/*
 * Implements SoundSystem on OpenAL. Init opens the default device, or a loopback device that
 * RenderLoopback renders, and creates one source per channel. Later calls go through Ready, which
 * makes this system's context current. CreateSound decodes a whole file into one AL buffer, while
 * CreateStream only checks that the file opens: each play of a stream gets its own SoundDecoder
 * feeding four rotating buffers on its channel. Busy, called from PlaySound, IsPlaying and Update,
 * refills stream queues and retires channels whose source stopped, so streams are fed only as
 * often as those calls run. A SoundChannel pairs a channel index with a play number, so a handle
 * to a finished play stops matching once the channel is reused.
 */
#include "SoundOpenAL.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include "SoundDecoder.h"

namespace {

// Four buffers of 16384 frames hold about 1.5 s at 44.1 kHz: a long frame or a
// level load does not starve the music.
constexpr int kStreamBuffers = 4;
// Also the step by which CreateSound grows its buffer while decoding.
constexpr size_t kStreamFrames = 16384;
// A sample longer than this (about 6 minutes at 44.1 kHz) belongs in a stream;
// the cap also keeps a damaged header from asking for gigabytes.
constexpr size_t kMaxSampleFrames = size_t(1) << 24;
// Upper bound for Init's maxChannels.
constexpr int kMaxChannels = 256;

// A created sound. owner is the Impl that made it, so that Own rejects sounds from another system.
// buffer stays 0 for streams, which hold no data and decode anew at each play.
class ALSound : public Sound {
public:
    const void* owner = nullptr;
    const void* name = nullptr;
    bool stream = false;
    unsigned mode = 0;
    ALuint buffer = 0;
    float minDistance = 1.0f;
    float maxDistance = 10000.0f;
    uint32_t lengthMs = 0;
};

struct Channel {
    ALuint source = 0;
    ALSound* sound = nullptr; // null: idle
    // play is the number handed out in SoundChannel. started orders the starts, so that PlaySound
    // can take the oldest when every channel is busy.
    uint32_t play = 0;
    uint64_t started = 0;
    bool paused = false;
    // Used only by stream plays. The buffers are generated on the channel's first stream play and
    // kept until Shutdown.
    std::unique_ptr<SoundDecoder> decoder;
    std::array<ALuint, kStreamBuffers> buffers{};
    // Set once the decoder has nothing more to give; ServiceStream then stops refilling and lets
    // the queue drain.
    bool decoderDone = false;
};

// The decoder only ever outputs one or two channels.
ALenum FormatFor(int channels) { return channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16; }

bool ValidDistances(float minDistance, float maxDistance)
{
    // NaN or infinity fails isfinite. For example, (1, 1) passes, while (0, 10) and (5, 2) fail.
    return std::isfinite(minDistance) && std::isfinite(maxDistance) && minDistance > 0.0f &&
           maxDistance >= minDistance;
}

} // namespace

struct OpenALSoundSystem::Impl {
    Output output;
    // Asked of the device only for Output::Loopback.
    int loopbackFrequency;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
    LPALCRENDERSAMPLESSOFT renderSamples = nullptr;
    bool initialised = false;
    bool rightHanded = true;
    float dopplerScale = 1.0f;
    float distanceFactor = 1.0f;
    float rolloffScale = 1.0f;
    // Set by SetFileSystem; without it, names are file paths.
    bool haveCallbacks = false;
    SoundFileCallbacks callbacks;
    std::vector<Channel> channels;
    std::vector<std::unique_ptr<ALSound>> sounds;
    // Scratch space for stream fills, shared because fills run one at a time.
    std::vector<int16_t> pcm;
    uint32_t nextPlay = 0;
    uint64_t nextStart = 0;

    // Another context may have been made current since the last call, so each AL call that follows
    // would otherwise target the wrong objects.
    bool Ready()
    {
        if (!initialised)
            return false;
        if (alcGetCurrentContext() != context)
            alcMakeContextCurrent(context);
        return true;
    }

    const SoundFileCallbacks* Files() const { return haveCallbacks ? &callbacks : nullptr; }

    // The common start of making a sound or a stream: checks the arguments,
    // clears *sound and opens the file, so that a missing or undecodable file
    // fails at creation, not at play.
    SoundResult OpenForCreate(const void* name, unsigned mode, Sound** sound, SoundDecoder& dec)
    {
        if (!sound)
            return SoundResult::InvalidParam;
        *sound = nullptr;
        if (!Ready())
            return SoundResult::NotInitialised;
        // 3D sounds are decoded mono, since OpenAL positions only mono buffers.
        return dec.Open(Files(), name, (mode & kSoundMode3D) != 0);
    }

    // Takes a new sound of this system into the list and hands it to the caller.
    SoundResult Keep(std::unique_ptr<ALSound> made, const void* name, unsigned mode, Sound** sound)
    {
        // Own compares this pointer.
        made->owner = this;
        made->name = name;
        made->mode = mode;
        *sound = made.get();
        sounds.push_back(std::move(made));
        return SoundResult::Ok;
    }

    SoundVector Convert(const SoundVector& v) const
    {
        // OpenAL is right-handed; a left-handed caller's z points the other way.
        return rightHanded ? v : SoundVector{v.x, v.y, -v.z};
    }

    Channel* At(int index)
    {
        if (index < 0 || index >= static_cast<int>(channels.size()))
            return nullptr;
        return &channels[static_cast<size_t>(index)];
    }

    // The channel a call addresses: NotInitialised before Init, InvalidParam for
    // an index out of range.
    SoundResult Addressed(int index, Channel*& ch)
    {
        ch = nullptr;
        if (!Ready())
            return SoundResult::NotInitialised;
        ch = At(index);
        return ch ? SoundResult::Ok : SoundResult::InvalidParam;
    }

    ALSound* Own(Sound* sound)
    {
        auto* s = dynamic_cast<ALSound*>(sound);
        // dynamic_cast rejects other Sound types, and the owner check rejects sounds made by
        // another OpenALSoundSystem.
        return s && s->owner == this ? s : nullptr;
    }

    void Retire(Channel& ch)
    {
        alSourceStop(ch.source);
        // Detaching the buffer from the stopped source also empties a stream's queue, so the next
        // play starts with no buffers queued. play and started are left as they are.
        alSourcei(ch.source, AL_BUFFER, 0);
        ch.sound = nullptr;
        ch.paused = false;
        ch.decoder.reset();
        ch.decoderDone = false;
    }

    // Fills one stream buffer; false when the stream has nothing more to give.
    bool FillStreamBuffer(Channel& ch, ALuint buffer)
    {
        SoundDecoder& dec = *ch.decoder;
        const size_t outChannels = static_cast<size_t>(dec.OutputChannels());
        // Sized for one full buffer of output samples.
        pcm.resize(kStreamFrames * outChannels);
        size_t filled = 0;
        bool rewound = false;
        while (filled < kStreamFrames) {
            // Keeps reading until the buffer is full, so a loop boundary falls inside a buffer.
            // For example, a 10000-frame looping file fills 16384 frames as 10000 frames, a
            // rewind, then 6384 frames.
            size_t got = dec.Read(pcm.data() + filled * outChannels, kStreamFrames - filled);
            filled += got;
            if (got > 0) {
                rewound = false;
                continue;
            }
            // A loop rewinds at its end; an empty read right after a rewind means a
            // file without frames, which must not spin here.
            if (!(ch.sound->mode & kSoundModeLoop) || rewound || !dec.Rewind())
                break;
            rewound = true;
        }
        if (filled == 0)
            return false;
        // Without a loop, the last buffer may hold fewer than kStreamFrames frames.
        alBufferData(buffer, FormatFor(dec.OutputChannels()), pcm.data(),
                     static_cast<ALsizei>(filled * outChannels * sizeof(int16_t)), dec.Frequency());
        return true;
    }

    // Requeues the buffers the source has finished; restarts a source that ran dry.
    void ServiceStream(Channel& ch)
    {
        ALint processed = 0;
        alGetSourcei(ch.source, AL_BUFFERS_PROCESSED, &processed);
        // Each finished buffer is refilled and requeued. Once a fill fails, the buffer stays off
        // the queue, so the queue shrinks until the source stops with nothing queued.
        while (processed-- > 0) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(ch.source, 1, &buffer);
            if (!ch.decoderDone && FillStreamBuffer(ch, buffer))
                alSourceQueueBuffers(ch.source, 1, &buffer);
            else
                ch.decoderDone = true;
        }
        ALint state = 0, queued = 0;
        alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
        alGetSourcei(ch.source, AL_BUFFERS_QUEUED, &queued);
        // A source that played through its queue before the refill stops; restarting it plays the
        // refilled buffers. With nothing queued the stop is final, and Busy retires the channel.
        if (state == AL_STOPPED && !ch.paused && queued > 0)
            alSourcePlay(ch.source);
    }

    // Whether the channel's play still sounds; retires it when it has ended.
    bool Busy(Channel& ch)
    {
        if (!ch.sound)
            return false;
        // A paused play counts as busy without asking the source, so it is never taken as idle and
        // its stream is not refilled while paused.
        if (ch.paused)
            return true;
        if (ch.sound->stream)
            ServiceStream(ch);
        ALint state = 0;
        alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
        if (state == AL_PLAYING || state == AL_INITIAL)
            return true;
        // An ended play frees the channel here, so the next PlaySound can use it.
        Retire(ch);
        return false;
    }

    SoundResult StartStream(Channel& ch)
    {
        // A decoder per play lets two plays of the same stream read independently.
        ch.decoder.reset(new SoundDecoder);
        SoundResult opened = ch.decoder->Open(Files(), ch.sound->name, (ch.sound->mode & kSoundMode3D) != 0);
        if (opened != SoundResult::Ok)
            return opened;
        // A 0 in buffers[0] marks buffers not yet generated; fill(0) on failure keeps that mark
        // true.
        if (ch.buffers[0] == 0) {
            // Only what this call raises counts: an error left from before (a
            // source setting, another user of the output) is no failure here.
            alGetError();
            alGenBuffers(kStreamBuffers, ch.buffers.data());
            if (alGetError() != AL_NO_ERROR) {
                ch.buffers.fill(0);
                return SoundResult::Internal;
            }
        }
        int queued = 0;
        // Queues up to four buffers before play. A short file may queue fewer and set decoderDone
        // at once, and a file with no frames queues none and fails with FileBad.
        for (ALuint buffer : ch.buffers) {
            if (!FillStreamBuffer(ch, buffer)) {
                ch.decoderDone = true;
                break;
            }
            alSourceQueueBuffers(ch.source, 1, &buffer);
            ++queued;
        }
        return queued > 0 ? SoundResult::Ok : SoundResult::FileBad;
    }

    // Also runs from a failed Init, where initialised is still false, so only the context and
    // device are released. AL objects are deleted while the context is current, then the context
    // is destroyed before the device is closed.
    void Shutdown()
    {
        if (initialised) {
            alcMakeContextCurrent(context);
            for (Channel& ch : channels) {
                Retire(ch);
                alDeleteSources(1, &ch.source);
                if (ch.buffers[0] != 0)
                    alDeleteBuffers(kStreamBuffers, ch.buffers.data());
            }
            for (auto& sound : sounds)
                if (sound->buffer != 0)
                    alDeleteBuffers(1, &sound->buffer);
        }
        channels.clear();
        // Frees every Sound handed out by this system.
        sounds.clear();
        if (context) {
            if (alcGetCurrentContext() == context)
                alcMakeContextCurrent(nullptr);
            alcDestroyContext(context);
            context = nullptr;
        }
        if (device) {
            alcCloseDevice(device);
            device = nullptr;
        }
        initialised = false;
    }
};

// Relies on the constructor's default arguments declared in the header.
std::unique_ptr<SoundSystem> CreateSoundSystem() { return std::make_unique<OpenALSoundSystem>(); }

OpenALSoundSystem::OpenALSoundSystem(Output output, int loopbackFrequency) : m_Impl(new Impl)
{
    m_Impl->output = output;
    m_Impl->loopbackFrequency = loopbackFrequency;
}

OpenALSoundSystem::~OpenALSoundSystem() { m_Impl->Shutdown(); }

SoundResult OpenALSoundSystem::Init(int maxChannels, bool rightHanded)
{
    Impl& s = *m_Impl;
    // A second Init without a shutdown in between is rejected.
    if (s.initialised || maxChannels <= 0 || maxChannels > kMaxChannels)
        return SoundResult::InvalidParam;
    std::vector<ALCint> attributes;
    if (s.output == Output::Loopback) {
        // Loopback needs the ALC_SOFT_loopback extension, whose functions are looked up by name.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
            return SoundResult::NoDevice;
        auto openLoopback =
            reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        s.renderSamples = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        if (!openLoopback || !s.renderSamples)
            return SoundResult::NoDevice;
        s.device = openLoopback(nullptr);
        // Plain stereo panning, so that what a test hears does not depend on HRTF data.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                      ALC_FREQUENCY, s.loopbackFrequency, ALC_HRTF_SOFT, ALC_FALSE};
    } else {
        s.device = alcOpenDevice(nullptr);
    }
    if (!s.device)
        return SoundResult::NoDevice;
    // The attribute list is zero-terminated; for the default output it holds only the terminator.
    attributes.push_back(0);
    s.context = alcCreateContext(s.device, attributes.data());
    if (!s.context || !alcMakeContextCurrent(s.context)) {
        s.Shutdown();
        return SoundResult::NoDevice;
    }
    // Clears any earlier error, so that only alGenSources failures count below.
    alGetError();
    s.channels.resize(static_cast<size_t>(maxChannels));
    for (size_t i = 0; i < s.channels.size(); ++i) {
        alGenSources(1, &s.channels[i].source);
        if (alGetError() != AL_NO_ERROR) {
            for (size_t made = 0; made < i; ++made)
                alDeleteSources(1, &s.channels[made].source);
            s.channels.clear();
            s.Shutdown();
            return SoundResult::Internal;
        }
    }
    // The inverse clamped model keeps full gain up to a sound's minDistance (reference distance)
    // and stops attenuating beyond its maxDistance.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    s.rightHanded = rightHanded;
    // Set before Set3DSettings so that Ready passes and the stored settings reach OpenAL.
    s.initialised = true;
    return Set3DSettings(s.dopplerScale, s.distanceFactor, s.rolloffScale);
}

SoundResult OpenALSoundSystem::Set3DSettings(float dopplerScale, float distanceFactor, float rolloffScale)
{
    Impl& s = *m_Impl;
    // Written as negated comparisons so that NaN is rejected too.
    if (!(dopplerScale >= 0.0f) || !(distanceFactor > 0.0f) || !(rolloffScale >= 0.0f))
        return SoundResult::InvalidParam;
    s.dopplerScale = dopplerScale;
    s.distanceFactor = distanceFactor;
    s.rolloffScale = rolloffScale;
    if (s.Ready()) {
        alDopplerFactor(dopplerScale);
        // The speed of sound in the caller's units: metres per second times units per metre.
        alSpeedOfSound(343.3f * distanceFactor);
        // Only 3D channels take the new rolloff; unplaced ones keep the 0 set at play.
        for (Channel& ch : s.channels)
            if (ch.sound && (ch.sound->mode & kSoundMode3D))
                alSourcef(ch.source, AL_ROLLOFF_FACTOR, rolloffScale);
    }
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::SetFileSystem(const SoundFileCallbacks& callbacks, int)
{
    // The decoder's virtual I/O calls all four. The callbacks are copied and apply to files opened
    // later.
    if (!callbacks.Open || !callbacks.Close || !callbacks.Read || !callbacks.Seek)
        return SoundResult::InvalidParam;
    m_Impl->callbacks = callbacks;
    m_Impl->haveCallbacks = true;
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::CreateSound(const void* name, unsigned mode, Sound** sound)
{
    Impl& s = *m_Impl;
    SoundDecoder dec;
    SoundResult opened = s.OpenForCreate(name, mode, sound, dec);
    if (opened != SoundResult::Ok)
        return opened;
    const size_t outChannels = static_cast<size_t>(dec.OutputChannels());
    std::vector<int16_t> data;
    size_t frames = 0;
    for (;;) {
        // Grows the buffer by one step before each read. For example, a 40000-frame file reads
        // 16384, 16384, 7232 and then 0 frames.
        data.resize((frames + kStreamFrames) * outChannels);
        size_t got = dec.Read(data.data() + frames * outChannels, kStreamFrames);
        frames += got;
        if (got == 0)
            break;
        if (frames > kMaxSampleFrames)
            return SoundResult::FileBad;
    }
    if (frames == 0)
        return SoundResult::FileBad;
    auto made = std::make_unique<ALSound>();
    // For example, 22050 frames at 44100 Hz give 500 ms.
    made->lengthMs = static_cast<uint32_t>(static_cast<uint64_t>(frames) * 1000u / static_cast<uint64_t>(dec.Frequency()));
    alGetError();
    alGenBuffers(1, &made->buffer);
    if (alGetError() != AL_NO_ERROR)
        return SoundResult::Internal;
    alBufferData(made->buffer, FormatFor(dec.OutputChannels()), data.data(),
                 static_cast<ALsizei>(frames * outChannels * sizeof(int16_t)), dec.Frequency());
    if (alGetError() != AL_NO_ERROR) {
        alDeleteBuffers(1, &made->buffer);
        return SoundResult::Internal;
    }
    // Kept only after the buffer is filled, so every failure above leaves nothing in the list.
    return s.Keep(std::move(made), name, mode, sound);
}

SoundResult OpenALSoundSystem::CreateStream(const void* name, unsigned mode, Sound** sound)
{
    Impl& s = *m_Impl;
    SoundDecoder dec;
    SoundResult opened = s.OpenForCreate(name, mode, sound, dec);
    if (opened != SoundResult::Ok)
        return opened;
    auto made = std::make_unique<ALSound>();
    made->stream = true;
    // Taken from the header, so it may be wrong for a damaged file.
    made->lengthMs = dec.LengthMilliseconds();
    return s.Keep(std::move(made), name, mode, sound);
}

SoundResult OpenALSoundSystem::ReleaseSound(Sound* sound)
{
    Impl& s = *m_Impl;
    ALSound* own = s.Own(sound);
    if (!own)
        return SoundResult::InvalidParam;
    // Channels playing the sound are retired first, so no source still refers to the buffer when
    // it is deleted.
    if (s.Ready()) {
        for (Channel& ch : s.channels)
            if (ch.sound == own)
                s.Retire(ch);
        if (own->buffer != 0)
            alDeleteBuffers(1, &own->buffer);
    }
    // The ALSound is destroyed here, so the caller's pointer is no longer usable.
    s.sounds.erase(std::find_if(s.sounds.begin(), s.sounds.end(),
                                [own](const std::unique_ptr<ALSound>& p) { return p.get() == own; }));
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::SetSound3DMinMaxDistance(Sound* sound, float minDistance, float maxDistance)
{
    ALSound* own = m_Impl->Own(sound);
    if (!own || !ValidDistances(minDistance, maxDistance))
        return SoundResult::InvalidParam;
    // The new distances apply from the next PlaySound; channels already playing keep theirs.
    own->minDistance = minDistance;
    own->maxDistance = maxDistance;
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::GetSoundLength(Sound* sound, uint32_t* milliseconds)
{
    ALSound* own = m_Impl->Own(sound);
    if (!own || !milliseconds)
        return SoundResult::InvalidParam;
    *milliseconds = own->lengthMs;
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::PlaySound(Sound* sound, bool paused, SoundChannel* channel)
{
    Impl& s = *m_Impl;
    if (channel)
        *channel = SoundChannel();
    if (!s.Ready())
        return SoundResult::NotInitialised;
    ALSound* own = s.Own(sound);
    if (!own)
        return SoundResult::InvalidParam;

    Channel* pick = nullptr;
    for (Channel& ch : s.channels) {
        // Takes the first idle channel by index; Busy also retires ended plays along the way.
        if (!s.Busy(ch)) {
            pick = &ch;
            break;
        }
    }
    if (!pick) {
        // With every channel busy, the one with the smallest started (the oldest play) is taken
        // over.
        pick = &*std::min_element(s.channels.begin(), s.channels.end(),
                                  [](const Channel& a, const Channel& b) { return a.started < b.started; });
    }
    Channel& ch = *pick;
    s.Retire(ch);

    const bool placed = (own->mode & kSoundMode3D) != 0;
    // 3D sounds are placed in world coordinates with rolloff. Unplaced ones are listener-relative
    // at the origin with no rolloff, so they play at full gain.
    alSourcei(ch.source, AL_SOURCE_RELATIVE, placed ? AL_FALSE : AL_TRUE);
    alSourcef(ch.source, AL_ROLLOFF_FACTOR, placed ? s.rolloffScale : 0.0f);
    alSourcef(ch.source, AL_REFERENCE_DISTANCE, own->minDistance);
    alSourcef(ch.source, AL_MAX_DISTANCE, own->maxDistance);
    alSource3f(ch.source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(ch.source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcef(ch.source, AL_GAIN, 1.0f);
    alSourcef(ch.source, AL_PITCH, 1.0f);
    ch.sound = own;
    if (own->stream) {
        // Source looping would replay only the queued buffers; FillStreamBuffer rewinds the
        // decoder instead.
        alSourcei(ch.source, AL_LOOPING, AL_FALSE);
        SoundResult started = s.StartStream(ch);
        if (started != SoundResult::Ok) {
            s.Retire(ch);
            return started;
        }
    } else {
        alSourcei(ch.source, AL_LOOPING, (own->mode & kSoundModeLoop) ? AL_TRUE : AL_FALSE);
        alSourcei(ch.source, AL_BUFFER, static_cast<ALint>(own->buffer));
    }
    ch.paused = paused;
    if (!paused)
        alSourcePlay(ch.source);
    // The play number skips 0 when it wraps.
    if (++s.nextPlay == 0)
        ++s.nextPlay;
    ch.play = s.nextPlay;
    ch.started = ++s.nextStart;
    if (channel) {
        channel->index = static_cast<int>(pick - s.channels.data());
        channel->play = ch.play;
    }
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::IsPlaying(const SoundChannel& channel, bool* playing)
{
    Impl& s = *m_Impl;
    if (!playing)
        return SoundResult::InvalidParam;
    *playing = false;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel.index, ch); addressed != SoundResult::Ok)
        return addressed;
    *playing = ch->play == channel.play && s.Busy(*ch);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::Stop(int channel)
{
    Impl& s = *m_Impl;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    // Stops whatever the channel holds, whatever play number the caller had.
    s.Retire(*ch);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::SetPaused(int channel, bool paused)
{
    Impl& s = *m_Impl;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    // Nothing to do on an idle channel or when the state is unchanged.
    if (!ch->sound || ch->paused == paused)
        return SoundResult::Ok;
    ch->paused = paused;
    if (paused)
        alSourcePause(ch->source);
    else
        alSourcePlay(ch->source);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::GetPaused(int channel, bool* paused)
{
    Impl& s = *m_Impl;
    if (!paused)
        return SoundResult::InvalidParam;
    *paused = false;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    *paused = ch->sound && ch->paused;
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::SetVolume(int channel, float volume)
{
    Impl& s = *m_Impl;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    // For example, 1.5 becomes 1.0, and NaN or infinity becomes 0.
    alSourcef(ch->source, AL_GAIN, std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::Set3DAttributes(int channel, const SoundVector& position, const SoundVector& velocity)
{
    Impl& s = *m_Impl;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    // An unplaced sound sits on the listener; a position would move it away.
    if (ch->sound && !(ch->sound->mode & kSoundMode3D))
        return SoundResult::Ok;
    SoundVector p = s.Convert(position), v = s.Convert(velocity);
    alSource3f(ch->source, AL_POSITION, p.x, p.y, p.z);
    alSource3f(ch->source, AL_VELOCITY, v.x, v.y, v.z);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::Set3DMinMaxDistance(int channel, float minDistance, float maxDistance)
{
    Impl& s = *m_Impl;
    Channel* ch = nullptr;
    if (SoundResult addressed = s.Addressed(channel, ch); addressed != SoundResult::Ok)
        return addressed;
    if (!ValidDistances(minDistance, maxDistance))
        return SoundResult::InvalidParam;
    // Lasts until the next PlaySound on this channel, which restores the sound's distances.
    alSourcef(ch->source, AL_REFERENCE_DISTANCE, minDistance);
    alSourcef(ch->source, AL_MAX_DISTANCE, maxDistance);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::Set3DListenerAttributes(const SoundVector& position, const SoundVector& velocity,
                                                       const SoundVector& forward, const SoundVector& up)
{
    Impl& s = *m_Impl;
    if (!s.Ready())
        return SoundResult::NotInitialised;
    // The orientation vectors are converted too, so handedness stays consistent.
    SoundVector p = s.Convert(position), v = s.Convert(velocity), f = s.Convert(forward), u = s.Convert(up);
    alListener3f(AL_POSITION, p.x, p.y, p.z);
    alListener3f(AL_VELOCITY, v.x, v.y, v.z);
    const ALfloat orientation[6] = {f.x, f.y, f.z, u.x, u.y, u.z};
    alListenerfv(AL_ORIENTATION, orientation);
    return SoundResult::Ok;
}

SoundResult OpenALSoundSystem::Update()
{
    Impl& s = *m_Impl;
    if (!s.Ready())
        return SoundResult::NotInitialised;
    for (Channel& ch : s.channels)
        s.Busy(ch);
    // alGetError reports any error raised since it was last read, including errors from earlier
    // calls.
    return alGetError() == AL_NO_ERROR ? SoundResult::Ok : SoundResult::Internal;
}

bool OpenALSoundSystem::RenderLoopback(float* out, int frames)
{
    Impl& s = *m_Impl;
    if (s.output != Output::Loopback || !s.Ready() || !out || frames <= 0)
        return false;
    // Init asked for stereo float, so out must hold frames * 2 floats; 512 frames need 1024
    // floats.
    s.renderSamples(s.device, out, frames);
    return true;
}

const char* SoundResultText(SoundResult result)
{
    switch (result) {
    case SoundResult::Ok: return "no error";
    case SoundResult::FileNotFound: return "file not found";
    case SoundResult::FileEof: return "end of file";
    case SoundResult::FileBad: return "file unreadable or not a sound";
    case SoundResult::InvalidParam: return "invalid parameter";
    case SoundResult::NotInitialised: return "sound system not initialised";
    case SoundResult::NoDevice: return "no audio device";
    case SoundResult::Internal: return "audio library error";
    }
    // Reached only for a value outside the enumerators.
    return "unknown error";
}
