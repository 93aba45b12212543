// The sound layer itself, on OpenAL Soft's loopback output: what would reach the
// speakers is rendered into memory, so what a caller of the layer hears can be
// measured without a sound card or the audio manager.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <AL/al.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SoundDecoder.h"
#include "SoundOpenAL.h"
#include "app/SoundFiles.h"

namespace {

// OpenAL reads its driver list once, at its first call; the loopback output needs
// no driver, and CI has no sound card.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

constexpr int kRate = 44100;

float Loudest(const Levels& l) { return std::max(l.left, l.right); }

// Stereo data with a tone on the left channel only.
bool WriteLeftOnly(const std::string& path, int format, float seconds)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file)
        return false;
    const sf_count_t frames = sf_count_t(seconds * float(kRate));
    std::vector<float> data(size_t(frames) * 2, 0.0f);
    for (sf_count_t f = 0; f < frames; ++f)
        data[size_t(f) * 2] = 0.5f * std::sin(6.2831853f * 500.0f * float(f) / float(kRate));
    const bool ok = sf_writef_float(file, data.data(), frames) == frames;
    sf_close(file);
    return ok;
}

// Renders `seconds` of output in chunks of 1024 frames; with `update`, each chunk
// follows an Update as the game's frame tick would.
std::vector<float> Render(OpenALSoundSystem& system, float seconds, bool update = true)
{
    const int chunk = 1024;
    const int frames = int(seconds * float(kRate));
    std::vector<float> out(size_t(frames) * 2);
    for (int done = 0; done < frames; done += chunk) {
        if (update) {
            EXPECT_EQ(system.Update(), SoundResult::Ok);
        }
        EXPECT_TRUE(system.RenderLoopback(out.data() + size_t(done) * 2, std::min(chunk, frames - done)));
    }
    return out;
}

class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(s_NullDriver);
        const std::string dir = TestSoundFolder("sound_");
        m_Tone = dir + "/tone.wav";   // 1 s, mono
        m_Short = dir + "/short.wav"; // 0.1 s, mono
        m_Music = dir + "/loop.ogg";  // 0.25 s, stereo
        ASSERT_TRUE(WriteTone(m_Tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 1.0f, 500.0f));
        ASSERT_TRUE(WriteTone(m_Short, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.1f, 700.0f));
        ASSERT_TRUE(WriteTone(m_Music, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 0.25f, 440.0f));
    }

    // A system of `channels` channels on its own loopback output.
    static std::unique_ptr<OpenALSoundSystem> System(int channels)
    {
        auto system = std::make_unique<OpenALSoundSystem>(OpenALSoundSystem::Output::Loopback, kRate);
        EXPECT_EQ(system->Init(channels, true), SoundResult::Ok);
        return system;
    }
    static Sound* Make(SoundSystem& system, const std::string& path, unsigned mode, bool stream = false)
    {
        Sound* sound = nullptr;
        SoundResult made = stream ? system.CreateStream(path.c_str(), mode, &sound)
                                  : system.CreateSound(path.c_str(), mode, &sound);
        EXPECT_EQ(made, SoundResult::Ok) << path;
        return sound;
    }
    static SoundChannel Play(SoundSystem& system, Sound* sound)
    {
        SoundChannel channel;
        EXPECT_EQ(system.PlaySound(sound, false, &channel), SoundResult::Ok);
        return channel;
    }
    static bool Playing(SoundSystem& system, const SoundChannel& channel)
    {
        bool playing = false;
        EXPECT_EQ(system.IsPlaying(channel, &playing), SoundResult::Ok);
        return playing;
    }

    std::string m_Tone, m_Short, m_Music;
};

} // namespace

// With every channel busy, a new play takes the channel that started longest ago:
// what played there stops, and the new sound is what sounds.
TEST_F(SoundSystemTest, BusyChannelIsTakenOverByTheNewPlay)
{
    auto system = System(2);
    Sound* tone = Make(*system, m_Tone, kSoundMode2D | kSoundModeLoop);
    Sound* shortTone = Make(*system, m_Short, kSoundMode2D);
    const SoundChannel first = Play(*system, tone);
    const SoundChannel second = Play(*system, tone);
    Render(*system, 0.05f);
    const SoundChannel third = Play(*system, shortTone);
    EXPECT_EQ(third.index, first.index);
    EXPECT_FALSE(Playing(*system, first));
    EXPECT_TRUE(Playing(*system, second));
    EXPECT_TRUE(Playing(*system, third));

    // The short sound ends on its own; nothing of the first play comes back.
    Render(*system, 0.3f);
    EXPECT_FALSE(Playing(*system, third));
    EXPECT_TRUE(Playing(*system, second));
    EXPECT_EQ(system->Stop(second.index), SoundResult::Ok);
    EXPECT_LT(Loudest(Rms(Render(*system, 0.1f))), 1e-3f);
}

// An unplaced sound sits on the listener: centred wherever the listener stands and
// whatever position its channel is given, also on a channel a placed sound had.
TEST_F(SoundSystemTest, UnplacedSoundIsCentredWhereverTheListenerIs)
{
    auto system = System(1);
    const SoundVector listener{20.0f, 0.0f, 0.0f}, still, forward{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(system->Set3DListenerAttributes(listener, still, forward, up), SoundResult::Ok);
    // A placed sound to the listener's right first, as a check of the setting.
    Sound* placed = Make(*system, m_Tone, kSoundMode3D | kSoundModeLoop);
    SoundChannel channel = Play(*system, placed);
    ASSERT_EQ(system->Set3DAttributes(channel.index, SoundVector{25.0f, 0.0f, 0.0f}, still), SoundResult::Ok);
    Levels right = Rms(Render(*system, 0.1f), 1024);
    EXPECT_GT(right.right, 3.0f * right.left);
    // Placed at x = 15 it is left of the listener at x = 20.
    ASSERT_EQ(system->Set3DAttributes(channel.index, SoundVector{15.0f, 0.0f, 0.0f}, still), SoundResult::Ok);
    Levels left = Rms(Render(*system, 0.1f), 1024);
    EXPECT_GT(left.left, 3.0f * left.right);

    Sound* unplaced = Make(*system, m_Tone, kSoundMode2D | kSoundModeLoop);
    channel = Play(*system, unplaced);
    Levels centred = Rms(Render(*system, 0.1f), 1024);
    EXPECT_GT(centred.left, 0.1f);
    EXPECT_NEAR(centred.left, centred.right, 0.01f);
    ASSERT_EQ(system->Set3DAttributes(channel.index, SoundVector{25.0f, 0.0f, 0.0f}, still), SoundResult::Ok);
    centred = Rms(Render(*system, 0.1f), 1024);
    EXPECT_NEAR(centred.left, centred.right, 0.01f);
}

// Volumes run from 0 (silent) to 1 (full); values outside are clamped. Each play
// starts at full volume, whatever the channel's last play was set to.
TEST_F(SoundSystemTest, VolumeIsClampedAndEachPlayStartsAtFull)
{
    auto system = System(1);
    Sound* tone = Make(*system, m_Tone, kSoundMode2D | kSoundModeLoop);
    SoundChannel channel = Play(*system, tone);
    const float full = Rms(Render(*system, 0.1f), 1024).left;
    EXPECT_GT(full, 0.1f);
    struct Case {
        float volume, share;
    } cases[] = {{0.25f, 0.25f}, {2.0f, 1.0f}, {-1.0f, 0.0f}, {std::nanf(""), 0.0f}, {1.0f, 1.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(system->SetVolume(channel.index, c.volume), SoundResult::Ok);
        EXPECT_NEAR(Rms(Render(*system, 0.1f), 1024).left, c.share * full, 0.02f) << c.volume;
    }
    ASSERT_EQ(system->SetVolume(channel.index, 0.0f), SoundResult::Ok);
    channel = Play(*system, tone);
    EXPECT_NEAR(Rms(Render(*system, 0.1f), 1024).left, full, 0.02f);
}

// A play started paused is silent and counts as playing until it is resumed;
// pausing holds it, resuming goes on.
TEST_F(SoundSystemTest, PausedPlayWaitsForResume)
{
    auto system = System(2);
    Sound* tone = Make(*system, m_Tone, kSoundMode2D);
    SoundChannel channel;
    ASSERT_EQ(system->PlaySound(tone, true, &channel), SoundResult::Ok);
    bool paused = false;
    EXPECT_EQ(system->GetPaused(channel.index, &paused), SoundResult::Ok);
    EXPECT_TRUE(paused);
    // Longer than the sound: a paused play does not run on.
    EXPECT_LT(Loudest(Rms(Render(*system, 1.2f))), 1e-3f);
    EXPECT_TRUE(Playing(*system, channel));
    ASSERT_EQ(system->SetPaused(channel.index, false), SoundResult::Ok);
    EXPECT_EQ(system->GetPaused(channel.index, &paused), SoundResult::Ok);
    EXPECT_FALSE(paused);
    EXPECT_GT(Rms(Render(*system, 0.1f), 1024).left, 0.1f);
    ASSERT_EQ(system->SetPaused(channel.index, true), SoundResult::Ok);
    EXPECT_LT(Loudest(Rms(Render(*system, 0.1f), 1024)), 1e-3f);
    ASSERT_EQ(system->SetPaused(channel.index, false), SoundResult::Ok);
    EXPECT_GT(Rms(Render(*system, 0.1f), 1024).left, 0.1f);
    // An idle channel is never paused.
    EXPECT_EQ(system->SetPaused(1, true), SoundResult::Ok);
    EXPECT_EQ(system->GetPaused(1, &paused), SoundResult::Ok);
    EXPECT_FALSE(paused);
}

// Stereo data keeps its two sides when unplaced; placed, it is mixed down to one
// and heard from its place. Samples and streams alike.
TEST_F(SoundSystemTest, StereoDataIsKeptUnplacedAndMixedDownWhenPlaced)
{
    const std::string wav = TestSoundFolder("sound_") + "/left.wav";
    const std::string ogg = TestSoundFolder("sound_") + "/left.ogg";
    ASSERT_TRUE(WriteLeftOnly(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0f));
    ASSERT_TRUE(WriteLeftOnly(ogg, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.0f));
    struct Case {
        const std::string* file;
        bool stream;
        unsigned mode;
    } cases[] = {{&wav, false, kSoundMode2D}, {&wav, false, kSoundMode3D},
                 {&ogg, true, kSoundMode2D},  {&ogg, true, kSoundMode3D}};
    auto system = System(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(*c.file + (c.mode == kSoundMode3D ? " placed" : " unplaced"));
        const SoundChannel channel = Play(*system, Make(*system, *c.file, c.mode, c.stream));
        // Placed to the listener's right: a sound still all on the left was not mixed down.
        ASSERT_EQ(system->Set3DAttributes(channel.index, SoundVector{2.0f, 0.0f, 0.0f}, SoundVector{}),
                  SoundResult::Ok);
        const Levels level = Rms(Render(*system, 0.1f), 1024);
        if (c.mode == kSoundMode3D) {
            EXPECT_GT(level.right, 0.05f);
            EXPECT_GT(level.right, 3.0f * level.left);
        } else {
            EXPECT_GT(level.left, 0.1f);
            EXPECT_LT(level.right, 1e-3f);
        }
    }
}

// A placed sound is at full volume up to its minimum distance, falls as the inverse
// of the distance beyond it, and no further beyond its maximum distance. The
// sound's own distances hold for each play; a channel's override them for that play.
TEST_F(SoundSystemTest, PlacedSoundFallsBetweenItsMinimumAndMaximumDistance)
{
    auto system = System(1);
    Sound* tone = Make(*system, m_Tone, kSoundMode3D | kSoundModeLoop);
    ASSERT_EQ(system->SetSound3DMinMaxDistance(tone, 2.0f, 4.0f), SoundResult::Ok);
    auto levelAt = [&](const SoundChannel& channel, float distance) {
        // Straight ahead of the listener, so that both sides hear the same.
        EXPECT_EQ(system->Set3DAttributes(channel.index, SoundVector{0.0f, 0.0f, -distance}, SoundVector{}),
                  SoundResult::Ok);
        return Rms(Render(*system, 0.1f), 1024).left;
    };
    SoundChannel channel = Play(*system, tone);
    const float full = levelAt(channel, 1.0f);
    EXPECT_GT(full, 0.05f);
    struct Case {
        float distance, share;
    } cases[] = {{2.0f, 1.0f}, {3.0f, 2.0f / 3.0f}, {4.0f, 0.5f}, {8.0f, 0.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(levelAt(channel, c.distance), c.share * full, 0.02f) << c.distance;
    ASSERT_EQ(system->Set3DMinMaxDistance(channel.index, 1.0f, 8.0f), SoundResult::Ok);
    EXPECT_NEAR(levelAt(channel, 4.0f), 0.25f * full, 0.02f);
    // The next play takes the sound's distances again.
    channel = Play(*system, tone);
    EXPECT_NEAR(levelAt(channel, 4.0f), 0.5f * full, 0.02f);
}

// A left-handed caller's z points the other way: its sounds are heard on the same
// sides as a right-handed caller's mirrored ones.
TEST_F(SoundSystemTest, LeftHandedCallerHearsTheSameSides)
{
    auto system = std::make_unique<OpenALSoundSystem>(OpenALSoundSystem::Output::Loopback, kRate);
    ASSERT_EQ(system->Init(1, false), SoundResult::Ok);
    // Facing +z (left-handed: +x right): a sound at +x, in front, is on the right.
    ASSERT_EQ(system->Set3DListenerAttributes(SoundVector{}, SoundVector{}, SoundVector{0.0f, 0.0f, 1.0f},
                                              SoundVector{0.0f, 1.0f, 0.0f}),
              SoundResult::Ok);
    const SoundChannel channel = Play(*system, Make(*system, m_Tone, kSoundMode3D | kSoundModeLoop));
    ASSERT_EQ(system->Set3DAttributes(channel.index, SoundVector{2.0f, 0.0f, 2.0f}, SoundVector{}), SoundResult::Ok);
    const Levels level = Rms(Render(*system, 0.1f), 1024);
    EXPECT_GT(level.right, 0.05f);
    EXPECT_GT(level.right, 3.0f * level.left);
}

// Bad arguments and calls before Init are refused with their own results, and
// change nothing.
TEST_F(SoundSystemTest, BadCallsAreRefused)
{
    OpenALSoundSystem idle(OpenALSoundSystem::Output::Loopback, kRate);
    Sound* sound = nullptr;
    SoundChannel channel;
    bool flag = true;
    EXPECT_EQ(idle.CreateSound(m_Tone.c_str(), kSoundMode2D, &sound), SoundResult::NotInitialised);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(idle.CreateStream(m_Music.c_str(), kSoundMode2D, &sound), SoundResult::NotInitialised);
    EXPECT_EQ(idle.PlaySound(nullptr, false, &channel), SoundResult::NotInitialised);
    EXPECT_EQ(idle.IsPlaying(channel, &flag), SoundResult::NotInitialised);
    EXPECT_FALSE(flag);
    EXPECT_EQ(idle.Stop(0), SoundResult::NotInitialised);
    EXPECT_EQ(idle.SetVolume(0, 1.0f), SoundResult::NotInitialised);
    EXPECT_EQ(idle.Set3DListenerAttributes({}, {}, {}, {}), SoundResult::NotInitialised);
    EXPECT_EQ(idle.Update(), SoundResult::NotInitialised);
    float frame[2];
    EXPECT_FALSE(idle.RenderLoopback(frame, 1));
    for (int channels : {0, -1, 257})
        EXPECT_EQ(idle.Init(channels, true), SoundResult::InvalidParam) << channels;

    auto system = System(2);
    auto other = System(1);
    EXPECT_EQ(system->Init(2, true), SoundResult::InvalidParam); // twice
    EXPECT_FALSE(system->RenderLoopback(nullptr, 1));
    EXPECT_FALSE(system->RenderLoopback(frame, 0));
    EXPECT_FALSE(OpenALSoundSystem().RenderLoopback(frame, 1)); // no loopback output
    const std::string notSound = TestSoundFolder("sound_") + "/text.wav";
    {
        std::FILE* f = std::fopen(notSound.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("not a sound", f);
        std::fclose(f);
    }
    struct FileCase {
        const char* path;
        SoundResult want;
    } fileCases[] = {{"no-such.wav", SoundResult::FileNotFound}, {notSound.c_str(), SoundResult::FileBad}};
    for (const FileCase& c : fileCases) {
        sound = reinterpret_cast<Sound*>(&flag);
        EXPECT_EQ(system->CreateSound(c.path, kSoundMode2D, &sound), c.want) << c.path;
        EXPECT_EQ(sound, nullptr);
        EXPECT_EQ(system->CreateStream(c.path, kSoundMode2D, &sound), c.want) << c.path;
        EXPECT_EQ(sound, nullptr);
    }
    EXPECT_EQ(system->CreateSound(m_Tone.c_str(), kSoundMode2D, nullptr), SoundResult::InvalidParam);

    Sound* tone = Make(*system, m_Tone, kSoundMode3D);
    Sound* foreign = Make(*other, m_Tone, kSoundMode3D);
    uint32_t length = 0;
    EXPECT_EQ(system->GetSoundLength(tone, nullptr), SoundResult::InvalidParam);
    EXPECT_EQ(system->GetSoundLength(nullptr, &length), SoundResult::InvalidParam);
    EXPECT_EQ(system->GetSoundLength(foreign, &length), SoundResult::InvalidParam);
    EXPECT_EQ(system->ReleaseSound(foreign), SoundResult::InvalidParam);
    EXPECT_EQ(system->PlaySound(foreign, false, &channel), SoundResult::InvalidParam);
    EXPECT_EQ(channel.index, -1);
    EXPECT_EQ(system->PlaySound(nullptr, false, &channel), SoundResult::InvalidParam);
    const float nan = std::nanf("");
    struct Distances {
        float min, max;
    } badDistances[] = {{0.0f, 5.0f}, {-1.0f, 5.0f}, {5.0f, 4.0f}, {nan, 5.0f}, {1.0f, nan}, {1.0f, INFINITY}};
    for (const Distances& d : badDistances) {
        EXPECT_EQ(system->SetSound3DMinMaxDistance(tone, d.min, d.max), SoundResult::InvalidParam) << d.min << " " << d.max;
        EXPECT_EQ(system->Set3DMinMaxDistance(0, d.min, d.max), SoundResult::InvalidParam) << d.min << " " << d.max;
    }
    EXPECT_EQ(system->SetSound3DMinMaxDistance(nullptr, 1.0f, 2.0f), SoundResult::InvalidParam);
    EXPECT_EQ(system->SetSound3DMinMaxDistance(tone, 3.0f, 3.0f), SoundResult::Ok);
    struct SettingsCase {
        float doppler, distanceFactor, rolloff;
    } badSettings[] = {{-1.0f, 1.0f, 1.0f}, {1.0f, 0.0f, 1.0f}, {1.0f, 1.0f, -1.0f}, {nan, 1.0f, 1.0f},
                       {1.0f, nan, 1.0f},   {1.0f, 1.0f, nan}};
    for (const SettingsCase& c : badSettings)
        EXPECT_EQ(system->Set3DSettings(c.doppler, c.distanceFactor, c.rolloff), SoundResult::InvalidParam);
    EXPECT_EQ(system->Set3DSettings(0.0f, 10.0f, 0.0f), SoundResult::Ok);

    // Channels are numbered 0 to maxChannels - 1.
    for (int index : {-1, 2}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(system->Stop(index), SoundResult::InvalidParam);
        EXPECT_EQ(system->SetPaused(index, true), SoundResult::InvalidParam);
        EXPECT_EQ(system->GetPaused(index, &flag), SoundResult::InvalidParam);
        EXPECT_EQ(system->SetVolume(index, 1.0f), SoundResult::InvalidParam);
        EXPECT_EQ(system->Set3DAttributes(index, {}, {}), SoundResult::InvalidParam);
        EXPECT_EQ(system->Set3DMinMaxDistance(index, 1.0f, 2.0f), SoundResult::InvalidParam);
        EXPECT_EQ(system->IsPlaying(SoundChannel{index, 1}, &flag), SoundResult::InvalidParam);
    }
    EXPECT_EQ(system->IsPlaying(SoundChannel{0, 1}, nullptr), SoundResult::InvalidParam);
    EXPECT_EQ(system->GetPaused(0, nullptr), SoundResult::InvalidParam);
    SoundFileCallbacks partial;
    EXPECT_EQ(system->SetFileSystem(partial, 0), SoundResult::InvalidParam);

    // Nothing of that disturbed a play.
    channel = Play(*system, tone);
    EXPECT_GT(Loudest(Rms(Render(*system, 0.1f), 1024)), 0.05f);
    EXPECT_TRUE(Playing(*system, channel));
    // A play's number tells it from the channel's later plays.
    EXPECT_FALSE(Playing(*system, SoundChannel{channel.index, channel.play + 1}));
}

// Releasing a sound stops its plays and frees it alone: the sounds made before
// and after it still play, samples and streams alike.
TEST_F(SoundSystemTest, ReleasingASoundLeavesTheOthersPlayable)
{
    auto system = System(4);
    Sound* tone = Make(*system, m_Tone, kSoundMode2D);
    Sound* music = Make(*system, m_Music, kSoundMode2D | kSoundModeLoop, true);
    Sound* shortTone = Make(*system, m_Short, kSoundMode2D);
    EXPECT_EQ(system->ReleaseSound(music), SoundResult::Ok);
    EXPECT_EQ(system->ReleaseSound(nullptr), SoundResult::InvalidParam);

    const SoundChannel toneChannel = Play(*system, tone);
    const SoundChannel shortChannel = Play(*system, shortTone);
    EXPECT_GT(Loudest(Rms(Render(*system, 0.05f), 1024)), 0.1f);
    EXPECT_TRUE(Playing(*system, toneChannel));
    EXPECT_TRUE(Playing(*system, shortChannel));

    // Released while it plays: that play ends at once, the other goes on.
    EXPECT_EQ(system->ReleaseSound(tone), SoundResult::Ok);
    EXPECT_FALSE(Playing(*system, toneChannel));
    EXPECT_TRUE(Playing(*system, shortChannel));
    uint32_t length = 0;
    EXPECT_EQ(system->GetSoundLength(shortTone, &length), SoundResult::Ok);
    EXPECT_EQ(length, 100u);

    // A stream made after the release plays too.
    music = Make(*system, m_Music, kSoundMode2D | kSoundModeLoop, true);
    const SoundChannel musicChannel = Play(*system, music);
    EXPECT_GT(Loudest(Rms(Render(*system, 0.5f), kRate / 5)), 0.1f);
    EXPECT_TRUE(Playing(*system, musicChannel));
}

// A file without frames is no sample; as a stream it is made (its header is fine)
// with length 0, and refuses to play.
TEST_F(SoundSystemTest, FileWithoutFramesIsNoSoundToPlay)
{
    const std::string empty = TestSoundFolder("sound_") + "/empty.wav";
    ASSERT_TRUE(WriteTone(empty, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.0f, 500.0f));
    auto system = System(1);
    Sound* sound = nullptr;
    EXPECT_EQ(system->CreateSound(empty.c_str(), kSoundMode2D, &sound), SoundResult::FileBad);
    EXPECT_EQ(sound, nullptr);
    Sound* stream = Make(*system, empty, kSoundMode2D, true);
    uint32_t length = 99;
    EXPECT_EQ(system->GetSoundLength(stream, &length), SoundResult::Ok);
    EXPECT_EQ(length, 0u);
    SoundChannel channel;
    EXPECT_EQ(system->PlaySound(stream, false, &channel), SoundResult::FileBad);
    EXPECT_EQ(channel.index, -1);
    // Looping, the file gives nothing after its rewind either: refused, not spun on.
    Sound* loop = Make(*system, empty, kSoundMode2D | kSoundModeLoop, true);
    EXPECT_EQ(system->PlaySound(loop, false, &channel), SoundResult::FileBad);
    EXPECT_EQ(channel.index, -1);
    EXPECT_LT(Loudest(Rms(Render(*system, 0.05f))), 1e-3f);
}

// Two systems side by side (two outputs): each plays its own sounds on its own output.
TEST_F(SoundSystemTest, TwoSystemsEachPlayOnTheirOwnOutput)
{
    auto first = System(2);
    auto second = System(2); // made last: its output is OpenAL's current one
    Sound* tone = Make(*first, m_Tone, kSoundMode2D | kSoundModeLoop);
    const SoundChannel channel = Play(*first, tone);
    EXPECT_GT(Loudest(Rms(Render(*first, 0.1f), 1024)), 0.1f);
    EXPECT_LT(Loudest(Rms(Render(*second, 0.1f), 1024)), 1e-3f);
    EXPECT_TRUE(Playing(*first, channel));
}

// OpenAL keeps an error until someone asks for it. One left behind by an earlier
// call (the game's or another user's of the same output) is not this layer's
// failure: a sound is made and a stream starts as they would without it.
TEST_F(SoundSystemTest, AnErrorLeftBehindFailsNoLaterCall)
{
    auto system = System(2);
    const auto leaveError = [] {
        alSourcePlay(0xFFFFFF0u); // no such source
    };
    leaveError();
    Sound* tone = nullptr;
    EXPECT_EQ(system->CreateSound(m_Tone.c_str(), kSoundMode2D, &tone), SoundResult::Ok);
    Sound* music = Make(*system, m_Music, kSoundMode2D | kSoundModeLoop, true);
    leaveError();
    SoundChannel channel;
    EXPECT_EQ(system->PlaySound(music, false, &channel), SoundResult::Ok);
    EXPECT_GT(Loudest(Rms(Render(*system, 0.3f), kRate / 10)), 0.1f);
    EXPECT_TRUE(Playing(*system, channel));
}

// A stream's buffers hold about 1.5 s. When no Update comes for longer (a long
// load), the stream runs dry; the next Update starts it again rather than ending it.
TEST_F(SoundSystemTest, StarvedStreamStartsAgainAtTheNextUpdate)
{
    auto system = System(1);
    Sound* music = Make(*system, m_Music, kSoundMode2D | kSoundModeLoop, true);
    const SoundChannel channel = Play(*system, music);
    const std::vector<float> stalled = Render(*system, 2.5f, false);
    EXPECT_GT(Loudest(Rms(stalled, 0, kRate)), 0.1f);
    EXPECT_LT(Loudest(Rms(stalled, size_t(kRate) * 2)), 1e-3f); // ran dry
    EXPECT_GT(Loudest(Rms(Render(*system, 0.3f), 2048)), 0.1f);
    EXPECT_TRUE(Playing(*system, channel));
}

namespace {

// A sweep from 200 Hz to 2 kHz: every stretch of it differs from every other, so a
// piece of a stream played twice, skipped or out of order shows in the output.
bool WriteSweep(const std::string& path, int format, int channels, sf_count_t frames, float amplitude = 0.4f)
{
    std::vector<float> data(size_t(frames) * size_t(channels));
    double phase = 0.0;
    for (sf_count_t f = 0; f < frames; ++f) {
        const double t = double(f) / double(frames);
        phase += 6.283185307 * (200.0 + 1800.0 * t) / double(kRate);
        for (int c = 0; c < channels; ++c) // each side its own level, so that sides cannot swap unseen
            data[size_t(f) * size_t(channels) + size_t(c)] = amplitude / float(c + 1) * float(std::sin(phase));
    }
    return WriteFrames(path, format, channels, kRate, data);
}

float MaxDifference(const std::vector<float>& a, const std::vector<float>& b)
{
    float most = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        most = std::max(most, std::fabs(a[i] - b[i]));
    return most;
}

// Zero crossings per second of the left side of frames [from, to): twice the pitch of a tone.
double Crossings(const std::vector<float>& stereo, size_t from, size_t to)
{
    int n = 0;
    for (size_t f = from + 1; f < to; ++f)
        n += (stereo[(f - 1) * 2] < 0.0f) != (stereo[f * 2] < 0.0f);
    return double(n) * double(kRate) / double(to - from);
}

// What one play of the file gives on a fresh output of one channel, as a sample or
// as a stream, rendered for `seconds` with an Update before each chunk.
std::vector<float> HearOnce(const std::string& path, unsigned mode, bool stream, float seconds,
                            bool* playingAfter = nullptr)
{
    OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
    EXPECT_EQ(system.Init(1, true), SoundResult::Ok);
    Sound* sound = nullptr;
    EXPECT_EQ(stream ? system.CreateStream(path.c_str(), mode, &sound) : system.CreateSound(path.c_str(), mode, &sound),
              SoundResult::Ok);
    SoundChannel channel;
    EXPECT_EQ(system.PlaySound(sound, false, &channel), SoundResult::Ok);
    std::vector<float> out = Render(system, seconds);
    if (playingAfter) {
        EXPECT_EQ(system.IsPlaying(channel, playingAfter), SoundResult::Ok);
    }
    return out;
}

} // namespace

// A stream, decoded piece by piece while it plays, sounds exactly as the whole file
// loaded at once: longer than its ring of buffers, looping shorter and longer than
// one buffer, mono and stereo. A stream that does not loop ends with its file.
TEST(SoundStreams, StreamSoundsExactlyAsTheWholeFile)
{
    const std::string dir = TestSoundFolder("sound_");
    // 65536 frames (1.49 s) fill the ring of buffers; 16384 frames (0.37 s) fill one buffer.
    struct Case {
        const char* name;
        int format, channels;
        sf_count_t frames;
        unsigned mode;
        float listen;
    } cases[] = {
        {"long.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 97000, kSoundMode2D, 2.6f},
        {"long.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 79380, kSoundMode2D, 2.2f},
        {"shortloop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 6615, kSoundMode2D | kSoundModeLoop, 1.8f},
        {"longloop.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 70560, kSoundMode2D | kSoundModeLoop, 3.7f},
        {"placedloop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 26460, kSoundMode3D | kSoundModeLoop, 2.0f},
        // A buffer ends exactly where the file does: the next buffer starts the next round.
        {"evenloop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8192, kSoundMode2D | kSoundModeLoop, 1.2f},
        // Far shorter than a buffer: each buffer holds many rounds, so the ring still
        // bridges the time between two Updates.
        {"tinyloop.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 100, kSoundMode2D | kSoundModeLoop, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(WriteSweep(path, c.format, c.channels, c.frames));
        bool samplePlaying = false, streamPlaying = false;
        const std::vector<float> whole = HearOnce(path, c.mode, false, c.listen, &samplePlaying);
        const std::vector<float> streamed = HearOnce(path, c.mode, true, c.listen, &streamPlaying);
        EXPECT_LT(MaxDifference(streamed, whole), 1e-4f);
        const bool loops = (c.mode & kSoundModeLoop) != 0;
        EXPECT_EQ(streamPlaying, loops);
        EXPECT_EQ(samplePlaying, loops);
        // Sound all through the file; after its end, silence or its next round.
        const size_t end = size_t(c.frames);
        EXPECT_GT(Loudest(Rms(streamed, end > 2048 ? end - 2048 : 0, end)), 0.05f);
        const float after = Loudest(Rms(streamed, end + 1024, end + 8192));
        if (loops) {
            EXPECT_GT(after, 0.05f);
        } else {
            EXPECT_LT(after, 1e-4f);
        }
    }
}

// Each play of a stream reads the file anew: two plays started together each give the
// whole file, and a play after the first has ended starts again at the beginning.
TEST(SoundStreams, EachPlayOfAStreamReadsTheFileAnew)
{
    const std::string path = TestSoundFolder("sound_") + "/music.wav";
    ASSERT_TRUE(WriteSweep(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate / 2, 0.3f));
    const std::vector<float> once = HearOnce(path, kSoundMode2D, true, 0.6f);

    OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
    ASSERT_EQ(system.Init(2, true), SoundResult::Ok);
    Sound* music = nullptr;
    ASSERT_EQ(system.CreateStream(path.c_str(), kSoundMode2D, &music), SoundResult::Ok);
    SoundChannel first, second;
    ASSERT_EQ(system.PlaySound(music, false, &first), SoundResult::Ok);
    ASSERT_EQ(system.PlaySound(music, false, &second), SoundResult::Ok);
    EXPECT_NE(first.index, second.index);
    std::vector<float> twice = Render(system, 0.6f);
    for (float& v : twice)
        v *= 0.5f;
    EXPECT_LT(MaxDifference(twice, once), 1e-4f);
    bool playing = true;
    EXPECT_EQ(system.IsPlaying(first, &playing), SoundResult::Ok);
    EXPECT_FALSE(playing);

    // Again, once the first plays have ended: the same sound from its start.
    ASSERT_EQ(system.PlaySound(music, false, &first), SoundResult::Ok);
    EXPECT_LT(MaxDifference(Render(system, 0.6f), once), 1e-4f);
}

namespace {

// A loopback system of its own and a tone file of the running test's own.
struct ToneBench {
    ToneBench(int channels, float seconds, float frequency)
        : path(TestSoundFolder("sound_") + "/tone.wav")
    {
        EXPECT_TRUE(WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, seconds, frequency));
        EXPECT_EQ(system.Init(channels, true), SoundResult::Ok);
    }
    Sound* Make(unsigned mode, bool stream = false)
    {
        Sound* sound = nullptr;
        EXPECT_EQ(stream ? system.CreateStream(path.c_str(), mode, &sound) : system.CreateSound(path.c_str(), mode, &sound),
                  SoundResult::Ok);
        return sound;
    }
    std::string path;
    OpenALSoundSystem system{OpenALSoundSystem::Output::Loopback, kRate};
};

} // namespace

// With every channel busy, a new play takes the one whose play started longest ago;
// a channel whose play has ended or was stopped is free again, the lowest free one first.
TEST(SoundChannels, FreeChannelsFirstThenTheOldestPlay)
{
    ToneBench bench(3, 0.5f, 500.0f);
    OpenALSoundSystem& system = bench.system;
    Sound* looped = bench.Make(kSoundMode2D | kSoundModeLoop);
    Sound* once = bench.Make(kSoundMode2D, true);
    auto play = [&](Sound* sound) {
        SoundChannel channel;
        EXPECT_EQ(system.PlaySound(sound, false, &channel), SoundResult::Ok);
        return channel.index;
    };
    EXPECT_EQ(play(looped), 0);
    EXPECT_EQ(play(once), 1);
    EXPECT_EQ(play(looped), 2);
    EXPECT_EQ(play(looped), 0); // all busy: channel 0 started first
    Render(system, 0.7f);       // the stream on channel 1 has ended
    EXPECT_EQ(play(looped), 1);
    EXPECT_EQ(play(looped), 2); // all busy: channel 2's play is now the oldest
    ASSERT_EQ(system.Stop(0), SoundResult::Ok);
    EXPECT_EQ(play(once), 0);
    EXPECT_EQ(play(looped), 1);
}

// Velocities shift the pitch by the Doppler scale; at scale 0 (the game's) they are
// not heard at all. Each play starts at rest at the origin, whatever the channel's
// last play was given.
TEST(SoundPlacement, DopplerFollowsItsScaleAndEachPlayStartsAtRest)
{
    ToneBench bench(1, 2.0f, 1000.0f);
    OpenALSoundSystem& system = bench.system;
    Sound* tone = bench.Make(kSoundMode3D | kSoundModeLoop);
    // The listener stands at x = 10 facing -z: a sound at the origin is on its left.
    const SoundVector forward{0.0f, 0.0f, -1.0f}, up{0.0f, 1.0f, 0.0f};
    ASSERT_EQ(system.Set3DListenerAttributes(SoundVector{10.0f, 0.0f, 0.0f}, SoundVector{}, forward, up),
              SoundResult::Ok);
    const size_t second = size_t(kRate);
    auto pitch = [&](const SoundVector& position, const SoundVector& velocity) {
        SoundChannel channel;
        EXPECT_EQ(system.PlaySound(tone, false, &channel), SoundResult::Ok);
        EXPECT_EQ(system.Set3DAttributes(channel.index, position, velocity), SoundResult::Ok);
        const std::vector<float> heard = Render(system, 1.5f);
        return Crossings(heard, second / 4, second * 5 / 4) / 2.0;
    };
    const SoundVector towards{60.0f, 0.0f, 0.0f}, origin;
    // Sound travels 343.3 m/s; the distance factor counts units per metre.
    struct Case {
        float doppler, unitsPerMetre;
        double pitch; // of a sound at the origin moving towards the listener at 60 units/s
    } cases[] = {{1.0f, 1.0f, 1000.0 * 343.3 / (343.3 - 60.0)},
                 {0.5f, 1.0f, 1000.0 * 343.3 / (343.3 - 30.0)},
                 {1.0f, 10.0f, 1000.0 * 3433.0 / (3433.0 - 60.0)},
                 {0.0f, 10.0f, 1000.0}};
    // Before any setting the scale is 1 and a unit is a metre.
    EXPECT_NEAR(pitch(origin, towards), cases[0].pitch, 3.0) << "the defaults";
    for (const Case& c : cases) {
        ASSERT_EQ(system.Set3DSettings(c.doppler, c.unitsPerMetre, 1.0f), SoundResult::Ok);
        EXPECT_NEAR(pitch(origin, towards), c.pitch, 3.0) << c.doppler << " " << c.unitsPerMetre;
    }

    // Doppler on again; a new play, left unplaced, stands still at the origin.
    ASSERT_EQ(system.Set3DSettings(1.0f, 1.0f, 1.0f), SoundResult::Ok);
    pitch(SoundVector{30.0f, 0.0f, 0.0f}, towards);
    SoundChannel channel;
    ASSERT_EQ(system.PlaySound(tone, false, &channel), SoundResult::Ok);
    const std::vector<float> heard = Render(system, 1.5f);
    EXPECT_NEAR(Crossings(heard, second / 4, second * 5 / 4) / 2.0, 1000.0, 1.0);
    const Levels level = Rms(heard, second / 4);
    EXPECT_GT(level.left, 3.0f * level.right);
}

// Beyond the minimum distance a placed sound falls as min / (min + rolloff * (d - min)):
// the roll-off scale steepens the fall, 0 leaves the sound at full volume, and a new
// scale reaches the placed sounds already playing; unplaced sounds never fall.
TEST(SoundPlacement, RolloffScaleShapesTheFall)
{
    ToneBench bench(2, 1.0f, 500.0f);
    OpenALSoundSystem& system = bench.system;
    const std::string& path = bench.path;
    Sound* placed = bench.Make(kSoundMode3D | kSoundModeLoop);
    Sound* unplaced = bench.Make(kSoundMode2D | kSoundModeLoop);
    ASSERT_EQ(system.SetSound3DMinMaxDistance(placed, 2.0f, 100.0f), SoundResult::Ok);
    SoundChannel channel;
    ASSERT_EQ(system.PlaySound(placed, false, &channel), SoundResult::Ok);
    auto levelAt = [&](float distance) {
        EXPECT_EQ(system.Set3DAttributes(channel.index, SoundVector{0.0f, 0.0f, -distance}, SoundVector{}),
                  SoundResult::Ok);
        return Rms(Render(system, 0.1f), 1024).left;
    };
    const float full = levelAt(1.0f);
    ASSERT_GT(full, 0.05f);
    struct Case {
        float rolloff, distance, share;
    } cases[] = {{2.0f, 2.0f, 1.0f}, {2.0f, 3.0f, 0.5f}, {2.0f, 6.0f, 0.2f},
                 {1.0f, 6.0f, 1.0f / 3.0f}, {0.0f, 6.0f, 1.0f}, {0.0f, 50.0f, 1.0f}};
    for (const Case& c : cases) {
        // Set while the sound plays.
        ASSERT_EQ(system.Set3DSettings(0.0f, 10.0f, c.rolloff), SoundResult::Ok);
        EXPECT_NEAR(levelAt(c.distance), c.share * full, 0.01f) << c.rolloff << " at " << c.distance;
    }
    // A later play takes the scale too; an unplaced sound beside it stays at full.
    ASSERT_EQ(system.Set3DSettings(0.0f, 10.0f, 2.0f), SoundResult::Ok);
    ASSERT_EQ(system.PlaySound(placed, false, &channel), SoundResult::Ok);
    EXPECT_NEAR(levelAt(3.0f), 0.5f * full, 0.01f);
    ASSERT_EQ(system.Stop(channel.index), SoundResult::Ok);
    ASSERT_EQ(system.PlaySound(unplaced, false, &channel), SoundResult::Ok);
    EXPECT_NEAR(Rms(Render(system, 0.1f), 1024).left, full, 0.01f);

    // Settings given before Init hold from Init on.
    OpenALSoundSystem early(OpenALSoundSystem::Output::Loopback, kRate);
    ASSERT_EQ(early.Set3DSettings(0.0f, 10.0f, 2.0f), SoundResult::Ok);
    ASSERT_EQ(early.Init(1, true), SoundResult::Ok);
    ASSERT_EQ(early.CreateSound(path.c_str(), kSoundMode3D | kSoundModeLoop, &placed), SoundResult::Ok);
    ASSERT_EQ(early.SetSound3DMinMaxDistance(placed, 2.0f, 100.0f), SoundResult::Ok);
    ASSERT_EQ(early.PlaySound(placed, false, &channel), SoundResult::Ok);
    ASSERT_EQ(early.Set3DAttributes(channel.index, SoundVector{0.0f, 0.0f, -3.0f}, SoundVector{}), SoundResult::Ok);
    EXPECT_NEAR(Rms(Render(early, 0.1f), 1024).left, 0.5f * full, 0.01f);
}

namespace {

// Files held in memory, read through the sound layer's callbacks; counts the
// handles left open.
struct MemoryFiles {
    struct Handle {
        const std::vector<uint8_t>* bytes;
        size_t position;
    };
    static std::map<std::string, std::vector<uint8_t>>& Files()
    {
        static std::map<std::string, std::vector<uint8_t>> files;
        return files;
    }
    static int& Open() { static int open = 0; return open; }
    static SoundFileCallbacks Callbacks()
    {
        SoundFileCallbacks c;
        c.Open = [](const void* name, uint64_t* size, void** handle) {
            auto it = Files().find(static_cast<const char*>(name));
            if (it == Files().end())
                return SoundResult::FileNotFound;
            *size = it->second.size();
            *handle = new Handle{&it->second, 0};
            ++Open();
            return SoundResult::Ok;
        };
        c.Close = [](void* handle) {
            delete static_cast<Handle*>(handle);
            --Open();
            return SoundResult::Ok;
        };
        c.Read = [](void* handle, void* buffer, uint32_t size, uint32_t* got) {
            auto* h = static_cast<Handle*>(handle);
            // A few hundred bytes at a time, as an archive may hand them out.
            *got = uint32_t(std::min<size_t>({size, 700, h->bytes->size() - h->position}));
            std::copy_n(h->bytes->data() + h->position, *got, static_cast<uint8_t*>(buffer));
            h->position += *got;
            return *got > 0 ? SoundResult::Ok : SoundResult::FileEof;
        };
        c.Seek = [](void* handle, uint64_t position) {
            auto* h = static_cast<Handle*>(handle);
            if (position > h->bytes->size())
                return SoundResult::InvalidParam;
            h->position = size_t(position);
            return SoundResult::Ok;
        };
        return c;
    }
};

// Every frame, read in chunks of 5000 frames (more than one mix-down pass); a read
// writes nothing past the frames asked for.
std::vector<int16_t> DecodeAll(SoundDecoder& decoder)
{
    const size_t frames = 5000, samples = frames * size_t(decoder.OutputChannels());
    std::vector<int16_t> all, chunk(samples + 1);
    for (;;) {
        chunk[samples] = 0x5A5A;
        const size_t got = decoder.Read(chunk.data(), frames);
        EXPECT_EQ(chunk[samples], 0x5A5A);
        if (got == 0)
            break;
        all.insert(all.end(), chunk.begin(), chunk.begin() + long(got) * decoder.OutputChannels());
    }
    return all;
}

// A tone of `seconds` with a title, as sound editors store it: a LIST chunk of
// text beside the samples, which the reader steps through from where it stands.
bool WriteTitledTone(const std::string& path, float seconds)
{
    return WriteFrames(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, ToneFrames(1, kRate, seconds, 600.0f, 0.4f),
                       {{SF_STR_TITLE, "level music"}, {SF_STR_ARTIST, "yunlei"}});
}

int OpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        n += fcntl(fd, F_GETFD) != -1;
    return n;
}

} // namespace

// Read through callbacks, a file gives the very samples it gives read from its path,
// also after a rewind, and its handle is closed with the decoder.
TEST(SoundDecoderFiles, CallbacksReadTheSameAsThePath)
{
    const std::string dir = TestSoundFolder("sound_");
    ASSERT_TRUE(WriteTone(dir + "/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 1.25f, 500.0f));
    ASSERT_TRUE(WriteTone(dir + "/b.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 0.3f, 440.0f));
    ASSERT_TRUE(WriteLeftOnly(dir + "/c.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.2f));
    ASSERT_TRUE(WriteTitledTone(dir + "/d.wav", 0.5f));
    const SoundFileCallbacks callbacks = MemoryFiles::Callbacks();
    const int descriptors = OpenDescriptors();
    struct Case {
        const char* name;
        uint32_t milliseconds;
    } cases[] = {{"a.wav", 1250}, {"b.ogg", 300}, {"c.wav", 200}, {"d.wav", 500}};
    for (const Case& c : cases) {
        const char* name = c.name;
        for (bool mono : {false, true}) {
            SCOPED_TRACE(std::string(name) + (mono ? " mono" : ""));
            const std::string path = dir + "/" + name;
            std::ifstream in(path, std::ios::binary);
            MemoryFiles::Files()[name].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            SoundDecoder fromPath;
            ASSERT_EQ(fromPath.Open(nullptr, path.c_str(), mono), SoundResult::Ok);
            EXPECT_EQ(fromPath.LengthMilliseconds(), c.milliseconds);
            const std::vector<int16_t> want = DecodeAll(fromPath);
            {
                SoundDecoder fromMemory;
                ASSERT_EQ(fromMemory.Open(&callbacks, name, mono), SoundResult::Ok);
                EXPECT_EQ(MemoryFiles::Open(), 1);
                EXPECT_EQ(fromMemory.Frames(), fromPath.Frames());
                EXPECT_EQ(fromMemory.Frequency(), kRate);
                EXPECT_EQ(fromMemory.OutputChannels(), fromPath.OutputChannels());
                EXPECT_EQ(fromMemory.LengthMilliseconds(), fromPath.LengthMilliseconds());
                EXPECT_EQ(DecodeAll(fromMemory), want);
                ASSERT_TRUE(fromMemory.Rewind());
                EXPECT_EQ(DecodeAll(fromMemory), want);
            }
            EXPECT_EQ(MemoryFiles::Open(), 0);
        }
    }
    SoundDecoder decoder;
    EXPECT_EQ(decoder.Open(&callbacks, "missing.wav", false), SoundResult::FileNotFound);
    MemoryFiles::Files()["text.wav"] = {'n', 'o', 't', ' ', 'a', ' ', 's', 'o', 'u', 'n', 'd'};
    EXPECT_EQ(decoder.Open(&callbacks, "text.wav", false), SoundResult::FileBad);
    EXPECT_EQ(MemoryFiles::Open(), 0);
    EXPECT_EQ(decoder.Read(nullptr, 10), 0u);
    EXPECT_FALSE(decoder.Rewind());
    // Files opened by path are closed again.
    EXPECT_EQ(OpenDescriptors(), descriptors);
}

// Names go to the file callbacks once they are set. A stream's check at creation and
// each of its plays open a handle of their own, and each is closed again: after the
// check, when the play ends, is stopped, is taken over or its sound is released.
TEST(SoundStreams, EveryOpenedFileIsClosedAgain)
{
    const std::string path = TestSoundFolder("sound_") + "/music.wav";
    ASSERT_TRUE(WriteSweep(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate / 5, 0.3f));
    {
        std::ifstream in(path, std::ios::binary);
        MemoryFiles::Files()["music"].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
    ASSERT_EQ(system.Init(2, true), SoundResult::Ok);
    ASSERT_EQ(system.SetFileSystem(MemoryFiles::Callbacks(), 2048), SoundResult::Ok);
    Sound* music = nullptr;
    Sound* looped = nullptr;
    Sound* sample = nullptr;
    EXPECT_EQ(system.CreateStream("nothing", kSoundMode2D, &music), SoundResult::FileNotFound);
    ASSERT_EQ(system.CreateStream("music", kSoundMode2D, &music), SoundResult::Ok);
    ASSERT_EQ(system.CreateStream("music", kSoundMode2D | kSoundModeLoop, &looped), SoundResult::Ok);
    ASSERT_EQ(system.CreateSound("music", kSoundMode2D, &sample), SoundResult::Ok);
    EXPECT_EQ(MemoryFiles::Open(), 0);

    // Played from the callbacks' bytes: the same as from the path.
    SoundChannel first, second;
    ASSERT_EQ(system.PlaySound(music, false, &first), SoundResult::Ok);
    EXPECT_EQ(MemoryFiles::Open(), 1);
    const std::vector<float> heard = Render(system, 0.3f);
    EXPECT_LT(MaxDifference(heard, HearOnce(path, kSoundMode2D, true, 0.3f)), 1e-4f);
    EXPECT_EQ(MemoryFiles::Open(), 0); // ended
    ASSERT_EQ(system.PlaySound(music, false, &first), SoundResult::Ok);
    ASSERT_EQ(system.PlaySound(looped, false, &second), SoundResult::Ok);
    EXPECT_EQ(MemoryFiles::Open(), 2);
    ASSERT_EQ(system.Stop(first.index), SoundResult::Ok);
    EXPECT_EQ(MemoryFiles::Open(), 1);
    ASSERT_EQ(system.PlaySound(sample, false, &first), SoundResult::Ok);
    ASSERT_EQ(system.PlaySound(sample, false, &first), SoundResult::Ok); // takes the loop's channel
    EXPECT_EQ(first.index, second.index);
    EXPECT_EQ(MemoryFiles::Open(), 0);
    ASSERT_EQ(system.PlaySound(looped, false, &second), SoundResult::Ok);
    Render(system, 0.5f);
    EXPECT_EQ(MemoryFiles::Open(), 1); // looping on
    ASSERT_EQ(system.ReleaseSound(looped), SoundResult::Ok);
    EXPECT_EQ(MemoryFiles::Open(), 0);
}

// A paused stream holds its place however long the pause, and goes on from there.
TEST(SoundStreams, PausedStreamGoesOnWhereItStopped)
{
    const std::string path = TestSoundFolder("sound_") + "/music.wav";
    ASSERT_TRUE(WriteSweep(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2 * kRate, 0.3f));
    const std::vector<float> straight = HearOnce(path, kSoundMode2D, true, 2.2f);
    OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
    ASSERT_EQ(system.Init(1, true), SoundResult::Ok);
    Sound* music = nullptr;
    ASSERT_EQ(system.CreateStream(path.c_str(), kSoundMode2D, &music), SoundResult::Ok);
    SoundChannel channel;
    ASSERT_EQ(system.PlaySound(music, false, &channel), SoundResult::Ok);
    const int before = 30 * 1024; // 0.7 s: inside the second buffer
    std::vector<float> heard = Render(system, float(before) / float(kRate));
    ASSERT_EQ(system.SetPaused(channel.index, true), SoundResult::Ok);
    EXPECT_LT(Loudest(Rms(Render(system, 2.0f))), 1e-4f); // longer than the buffers hold
    bool playing = false;
    EXPECT_EQ(system.IsPlaying(channel, &playing), SoundResult::Ok);
    EXPECT_TRUE(playing);
    ASSERT_EQ(system.SetPaused(channel.index, false), SoundResult::Ok);
    const std::vector<float> rest = Render(system, 2.2f - float(before) / float(kRate));
    heard.insert(heard.end(), rest.begin(), rest.end());
    ASSERT_EQ(heard.size(), straight.size());
    // Frame by frame the same, but for a few frames where it paused and went on.
    float most = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
        if (i / 2 + 64 < size_t(before) || i / 2 > size_t(before) + 64)
            most = std::max(most, std::fabs(heard[i] - straight[i]));
    EXPECT_LT(most, 1e-4f);
    EXPECT_EQ(system.IsPlaying(channel, &playing), SoundResult::Ok);
    EXPECT_FALSE(playing);
}

// Odd files decode to what they hold: one frame or none, 8 to 32 bits, float and
// double, stereo kept or mixed down, more than two channels mixed down, rates as low
// as 1 Hz; the length is the header's frame count in whole milliseconds.
TEST(SoundDecoderFiles, OddFilesDecodeToWhatTheyHold)
{
    const std::string dir = TestSoundFolder("sound_");
    const float pattern[] = {0.5f, -0.25f, 0.0f, 0.75f, -0.5f};
    struct Case {
        const char* name;
        int format, channels, rate;
        sf_count_t frames;
        bool mono;
        int outChannels;
        uint32_t milliseconds;
        int tolerance; // in 16-bit steps
    } cases[] = {
        {"one.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 1, false, 1, 0, 1},
        {"none.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0, false, 1, 0, 1},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 12, false, 1, 1, 300},
        {"s8.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1, 8000, 8, false, 1, 1, 300},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, kRate, 5, false, 2, 0, 2},
        {"s32mono.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 2, kRate, 9000, true, 1, 204, 2},
        {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 22050, 22050, false, 1, 1000, 2},
        {"double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 2, kRate, 5, false, 2, 0, 2},
        {"three.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 3, kRate, 9000, false, 1, 204, 2},
        {"slow.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 1, 3, false, 1, 3000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        // Channel k of frame f holds pattern[f % 5] / (k + 1).
        std::vector<float> data(size_t(c.frames) * size_t(c.channels));
        std::vector<float> want;
        for (sf_count_t f = 0; f < c.frames; ++f) {
            float sum = 0.0f;
            for (int k = 0; k < c.channels; ++k) {
                const float v = pattern[f % 5] / float(k + 1);
                data[size_t(f) * size_t(c.channels) + size_t(k)] = v;
                sum += v;
                if (c.outChannels == c.channels)
                    want.push_back(v);
            }
            if (c.outChannels != c.channels)
                want.push_back(sum / float(c.channels));
        }
        ASSERT_TRUE(WriteFrames(path, c.format, c.channels, c.rate, data));

        SoundDecoder decoder;
        ASSERT_EQ(decoder.Open(nullptr, path.c_str(), c.mono), SoundResult::Ok);
        EXPECT_EQ(decoder.Frames(), c.frames);
        EXPECT_EQ(decoder.Frequency(), c.rate);
        EXPECT_EQ(decoder.OutputChannels(), c.outChannels);
        EXPECT_EQ(decoder.LengthMilliseconds(), c.milliseconds);
        const std::vector<int16_t> got = DecodeAll(decoder);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_NEAR(got[i], want[i] * 32767.0f, c.tolerance) << "sample " << i;
        // Again from the start, one frame a read: the same samples.
        ASSERT_TRUE(decoder.Rewind());
        std::vector<int16_t> single;
        int16_t frame[3];
        while (decoder.Read(frame, 1) == 1)
            single.insert(single.end(), frame, frame + c.outChannels);
        EXPECT_EQ(single, got);
    }
}

// A file cut short gives the frames it still holds, read from its path or through
// callbacks alike; one cut inside its header is no sound.
TEST(SoundDecoderFiles, TruncatedFileGivesWhatItHolds)
{
    const std::string dir = TestSoundFolder("sound_");
    const std::string whole = dir + "/whole.wav";
    ASSERT_TRUE(WriteTone(whole, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.1f, 500.0f));
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(whole, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    SoundDecoder full;
    ASSERT_EQ(full.Open(nullptr, whole.c_str(), false), SoundResult::Ok);
    const std::vector<int16_t> all = DecodeAll(full);
    ASSERT_EQ(all.size(), 4410u);
    const size_t header = bytes.size() - all.size() * 2;

    const SoundFileCallbacks callbacks = MemoryFiles::Callbacks();
    const std::string cut = dir + "/cut.wav";
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), long(header + 1000 * 2 + 1));
    }
    MemoryFiles::Files()["cut.wav"].assign(bytes.begin(), bytes.begin() + long(header + 1000 * 2 + 1));
    MemoryFiles::Files()["head.wav"].assign(bytes.begin(), bytes.begin() + 20);
    for (bool viaCallbacks : {false, true}) {
        SCOPED_TRACE(viaCallbacks ? "callbacks" : "path");
        SoundDecoder decoder;
        ASSERT_EQ(decoder.Open(viaCallbacks ? &callbacks : nullptr, viaCallbacks ? "cut.wav" : cut.c_str(), false),
                  SoundResult::Ok);
        const std::vector<int16_t> got = DecodeAll(decoder);
        ASSERT_EQ(got.size(), 1000u);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin()));
    }
    SoundDecoder decoder;
    EXPECT_EQ(decoder.Open(&callbacks, "head.wav", false), SoundResult::FileBad);
    EXPECT_EQ(MemoryFiles::Open(), 0);
}

// Float data (float and double files, Ogg Vorbis) keeps its level: a quiet file stays
// quiet, never stretched to full scale; beyond full scale it is clipped, never wrapped
// around (each decoded sample keeps the sign of the one in the file).
TEST(SoundDecoderFloat, FloatDataKeepsItsLevelAndClips)
{
    const std::string dir = TestSoundFolder("sound_");
    struct Case {
        const char* name;
        int format;
        float amplitude;
        int tolerance; // 16-bit steps; Vorbis is lossy
    } cases[] = {
        {"loud.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1.5f, 2},
        {"quiet.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.25f, 2},
        {"quiet.dbl.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 0.25f, 2},
        {"quiet.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.25f, 600},
        {"loud.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1.5f, 3000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        ASSERT_TRUE(WriteTone(path, c.format, 1, kRate, 0.05f, 500.0f, c.amplitude));
        SoundDecoder decoder;
        ASSERT_EQ(decoder.Open(nullptr, path.c_str(), false), SoundResult::Ok);
        std::vector<int16_t> samples(static_cast<size_t>(kRate));
        const size_t got = decoder.Read(samples.data(), samples.size());
        ASSERT_EQ(got, size_t(0.05f * float(kRate)));
        int loudest = 0;
        for (size_t f = 0; f < got; ++f) {
            const float wrote = c.amplitude * std::sin(6.2831853f * 500.0f * float(f) / float(kRate));
            const float want = std::clamp(wrote * 32768.0f, -32768.0f, 32767.0f);
            if (std::fabs(wrote) > 0.1f) {
                ASSERT_EQ(samples[f] > 0, wrote > 0.0f) << "frame " << f;
            }
            ASSERT_NEAR(samples[f], want, c.tolerance) << "frame " << f;
            loudest = std::max(loudest, std::abs(int(samples[f])));
        }
        EXPECT_NEAR(loudest, std::min(c.amplitude * 32768.0f, 32767.0f), 0.05f * 32768.0f * std::min(c.amplitude, 1.0f));
    }
}

// Releasing sounds frees their data, and closing the system frees the rest (sounds it
// still holds, the buffers of the channels that streamed): when the output closes,
// OpenAL finds nothing left behind (with its warnings on, it names what it had to
// delete itself).
TEST(SoundSystemOutput, ReleasedSoundsLeaveNothingAtClose)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    const std::string kept = level ? level : "";
    setenv("ALSOFT_LOGLEVEL", "2", 1);
    const std::string dir = TestSoundFolder("sound_");
    ASSERT_TRUE(WriteTone(dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.1f, 500.0f));
    EXPECT_EXIT(
        {
            const std::string path = dir + "/tone.wav";
            bool ok = false;
            {
                OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
                Sound* sound = nullptr;
                Sound* stream = nullptr;
                Sound* held = nullptr;
                float out[2048];
                // The stream plays first, so that its channel's buffers are OpenAL's first names.
                ok = system.Init(2, true) == SoundResult::Ok &&
                     system.CreateStream(path.c_str(), kSoundMode2D | kSoundModeLoop, &stream) == SoundResult::Ok &&
                     system.PlaySound(stream, false, nullptr) == SoundResult::Ok &&
                     system.RenderLoopback(out, 1024) && system.Update() == SoundResult::Ok &&
                     system.CreateSound(path.c_str(), kSoundMode2D, &sound) == SoundResult::Ok &&
                     system.ReleaseSound(sound) == SoundResult::Ok &&
                     system.CreateSound(path.c_str(), kSoundMode3D, &held) == SoundResult::Ok;
            }
            std::fprintf(stderr, "closed\n");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("closed"), ::testing::Not(::testing::HasSubstr("ReleaseAL"))));
    if (level)
        setenv("ALSOFT_LOGLEVEL", kept.c_str(), 1);
    else
        unsetenv("ALSOFT_LOGLEVEL");
}

namespace {

// Runs `body` in a child process with OpenAL's warnings on and, when `config` is
// given, OpenAL reading that configuration; returns what the child wrote to stderr
// after `body` has closed its outputs and the library has checked for leftovers at exit.
template <class Body>
void ExpectCleanExit(const std::string& config, Body body, const char* proof)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string dir = TestSoundFolder("sound_");
    const std::string conf = dir + "/alsoft.conf";
    {
        std::ofstream out(conf);
        out << config;
    }
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    const std::string kept = level ? level : "";
    setenv("ALSOFT_LOGLEVEL", "2", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);
    // OpenAL names what it had to free itself: sources at a context's end, buffers at a
    // device's, devices at exit.
    EXPECT_EXIT(
        {
            const bool ok = body();
            std::fprintf(stderr, "closed\n");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr(proof), ::testing::HasSubstr("closed"),
                         ::testing::Not(::testing::HasSubstr("Deleted")),
                         ::testing::Not(::testing::HasSubstr("not closed")),
                         ::testing::Not(::testing::HasSubstr("not destroyed"))));
    unsetenv("ALSOFT_CONF");
    if (level)
        setenv("ALSOFT_LOGLEVEL", kept.c_str(), 1);
    else
        unsetenv("ALSOFT_LOGLEVEL");
}

// After a failed Init the system is silent and refuses everything, as before Init.
bool RefusesLikeAnIdleSystem(OpenALSoundSystem& system, const std::string& path)
{
    Sound* sound = nullptr;
    SoundChannel channel;
    bool playing = true;
    float frame[2];
    return system.CreateSound(path.c_str(), kSoundMode2D, &sound) == SoundResult::NotInitialised && !sound &&
           system.CreateStream(path.c_str(), kSoundMode2D, &sound) == SoundResult::NotInitialised &&
           system.PlaySound(nullptr, false, &channel) == SoundResult::NotInitialised && channel.index == -1 &&
           system.IsPlaying(SoundChannel{0, 1}, &playing) == SoundResult::NotInitialised && !playing &&
           system.Stop(0) == SoundResult::NotInitialised && system.Update() == SoundResult::NotInitialised &&
           !system.RenderLoopback(frame, 1);
}

} // namespace

// An output that cannot be set up (a mixing rate OpenAL refuses) makes Init report no
// device and leaves nothing open: not at once, not after a second try.
TEST(SoundSystemFailure, OutputThatCannotStartLeavesNothingOpen)
{
    const std::string path = TestSoundFolder("sound_") + "/tone.wav";
    ASSERT_TRUE(WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.1f, 500.0f));
    ExpectCleanExit(
        "",
        [&] {
            OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, 100);
            return system.Init(4, true) == SoundResult::NoDevice && RefusesLikeAnIdleSystem(system, path) &&
                   system.Init(4, true) == SoundResult::NoDevice && RefusesLikeAnIdleSystem(system, path);
        },
        "Error generated on device");
}

// More channels than the output has sources: Init reports the library's failure and
// frees the sources it had made, the output with them; a second try fails the same way,
// and fewer channels then work.
TEST(SoundSystemFailure, TooManyChannelsFreeWhatWasMade)
{
    const std::string path = TestSoundFolder("sound_") + "/tone.wav";
    ASSERT_TRUE(WriteTone(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.1f, 500.0f));
    ExpectCleanExit(
        "[general]\nsources = 4\n",
        [&] {
            bool ok = false;
            {
                OpenALSoundSystem system(OpenALSoundSystem::Output::Loopback, kRate);
                ok = system.Init(6, true) == SoundResult::Internal && RefusesLikeAnIdleSystem(system, path) &&
                     system.Init(5, true) == SoundResult::Internal && RefusesLikeAnIdleSystem(system, path);
            }
            OpenALSoundSystem fewer(OpenALSoundSystem::Output::Loopback, kRate);
            Sound* sound = nullptr;
            SoundChannel channel;
            std::vector<float> out(2048);
            ok = ok && fewer.Init(4, true) == SoundResult::Ok &&
                 fewer.CreateSound(path.c_str(), kSoundMode2D, &sound) == SoundResult::Ok &&
                 fewer.PlaySound(sound, false, &channel) == SoundResult::Ok && channel.index == 0 &&
                 fewer.RenderLoopback(out.data(), 1024) && Loudest(Rms(out)) > 0.1f &&
                 fewer.ReleaseSound(sound) == SoundResult::Ok;
            return ok;
        },
        "Exceeding 4 source limit");
}
