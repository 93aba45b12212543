// The audio manager on OpenAL Soft's loopback output: what would reach the
// speakers is rendered into memory, so placement and looping can be measured
// without a sound card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <AL/alc.h>
#include <Ogre.h>

#include "GAAudioManager.h"
#include "OgreHeadless.h"
#include "SoundFiles.h"
#include "SoundOpenAL.h"

namespace {

// CI has no sound card. OpenAL reads its driver list once, at its first call, so
// this is set before main when the environment does not choose a driver.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

constexpr int kRate = 44100;

// The build synthesises the demo sounds into the run folder before packing them.
std::string DemoSounds() { return std::string(YUNLEI_RUN_DIR) + "/gen/sounds"; }
uint32_t s_Now = 1000;
uint32_t TestClock() { return s_Now; }

struct Levels {
    float left = 0.0f, right = 0.0f;
};

Levels Rms(const std::vector<float>& stereo, size_t fromFrame)
{
    double l = 0.0, r = 0.0;
    size_t n = 0;
    for (size_t f = fromFrame; f * 2 + 1 < stereo.size(); ++f, ++n) {
        l += double(stereo[f * 2]) * stereo[f * 2];
        r += double(stereo[f * 2 + 1]) * stereo[f * 2 + 1];
    }
    if (n == 0)
        return {};
    return {float(std::sqrt(l / double(n))), float(std::sqrt(r / double(n)))};
}

class AudioLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_Now = 1000;
        m_Dir = TestSoundFolder("loopback_");
        ASSERT_TRUE(WriteTone(m_Dir + "/tone.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 1.0f, 500.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/stereo.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, kRate, 1.0f, 500.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/loop.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 0.25f, 440.0f));
        ASSERT_TRUE(WriteTone(m_Dir + "/once.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, kRate, 0.25f, 440.0f));
        m_Ogre.reset(new OgreHeadless);
        m_Ogre->AddFolder(m_Dir, "Main");
        m_System = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, kRate);
        m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_System), TestClock));
        ASSERT_TRUE(m_Audio->Init());
    }
    void TearDown() override
    {
        m_Audio.reset();
        m_Ogre.reset();
    }

    // Renders `seconds` of output in frame-sized chunks, each after an update, as the
    // game's tick would.
    std::vector<float> Render(float seconds, const Ogre::Vector3& listener = Ogre::Vector3::ZERO)
    {
        return RenderInChunks(*m_Audio, *m_System, kRate, seconds, listener,
                              [](int n) { s_Now += uint32_t(n * 1000 / kRate); });
    }

    bool Playing(int record)
    {
        bool playing = false;
        m_System->IsPlaying(m_Audio->GetRecord(record)->m_Channel, &playing);
        return playing;
    }

    std::string m_Dir;
    std::unique_ptr<OgreHeadless> m_Ogre;
    OpenALSoundSystem* m_System = nullptr;
    std::unique_ptr<CGAAudioManager> m_Audio;
};

} // namespace

TEST_F(AudioLoopbackTest, PlacedSoundIsLouderOnItsSide)
{
    struct Case {
        const char* file;
        float x;
        bool right;
    } cases[] = {
        {"tone.wav", 5.0f, true},
        {"tone.wav", -5.0f, false},
        {"tone.wav", 30.0f, true},   // far, yet within hearing: still clearly audible
        {"stereo.wav", 5.0f, true},  // stereo data is mixed down so that it can be placed
    };
    int n = 0;
    for (const Case& c : cases) {
        m_Audio->StopAll();
        s_Now += 1000;
        Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode(
            "unit" + std::to_string(n++), Ogre::Vector3(c.x, 0.0f, 0.0f));
        m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
        m_Audio->PlaySound(c.file, node, kSound3DOnce, true);
        Levels level = Rms(Render(0.2f), 1024);
        float near = c.right ? level.right : level.left;
        float far = c.right ? level.left : level.right;
        EXPECT_GT(near, 0.1f) << c.file << " at " << c.x;
        EXPECT_GT(near, 3.0f * far) << c.file << " at " << c.x;
    }
}

TEST_F(AudioLoopbackTest, PlacedSoundFallsSilentBeyond40Units)
{
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(20, 0, 0));
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("tone.wav", node, kSound3DLoop, true);
    Levels heard = Rms(Render(0.1f), 1024);
    EXPECT_GT(heard.right, 0.1f);
    Levels gone = Rms(Render(0.1f, Ogre::Vector3(-25, 0, 0)), 1024); // 45 units away
    EXPECT_LT(std::max(gone.left, gone.right), 1e-3f);
    Levels back = Rms(Render(0.1f), 1024);
    EXPECT_GT(back.right, 0.1f);
}

// Distances set on a channel apply to what plays there now, the first channel
// included; channel -1 (no channel) changes nothing.
TEST_F(AudioLoopbackTest, ChannelDistancesChangeHowLoudItsPlacedSoundIs)
{
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(20, 0, 0));
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("tone.wav", node, kSound3DLoop, true);
    const int channel = m_Audio->GetRecord(1)->m_Channel.index;
    ASSERT_EQ(channel, 0);
    const float before = Rms(Render(0.1f), 1024).right;
    ASSERT_GT(before, 0.1f);
    m_Audio->SetChannelMinMaxDistance(-1, 0.1f, 100.0f);
    EXPECT_NEAR(Rms(Render(0.1f), 1024).right, before, 0.1f * before);
    // Twenty units from the listener, far past a minimum distance of 0.1.
    m_Audio->SetChannelMinMaxDistance(channel, 0.1f, 100.0f);
    EXPECT_LT(Rms(Render(0.1f), 1024).right, 0.2f * before);
}

TEST_F(AudioLoopbackTest, MusicLoopsAndAOnceStreamEnds)
{
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    // 3 s of a 0.25 s file: many loops, and more than the stream's buffers hold at once.
    std::vector<float> out = Render(3.0f);
    Levels tail = Rms(out, out.size() / 2 - size_t(kRate / 5));
    EXPECT_GT(tail.left, 0.1f);
    EXPECT_NEAR(tail.left, tail.right, 0.01f); // unplaced: centred
    EXPECT_TRUE(Playing(1));

    m_Audio->SetMusicVolume(0.0f);
    Levels muted = Rms(Render(0.1f), 1024);
    EXPECT_LT(muted.left, 1e-3f);
    m_Audio->SetMusicVolume(1.0f);

    m_Audio->StopAll();
    m_Audio->PlaySound("once.ogg", nullptr, kSound2DOnce, true);
    std::vector<float> once = Render(1.0f);
    EXPECT_GT(Rms(std::vector<float>(once.begin(), once.begin() + kRate / 5 * 2), 1024).left, 0.1f);
    EXPECT_LT(Rms(once, once.size() / 2 - size_t(kRate / 5)).left, 1e-3f);
    EXPECT_FALSE(Playing(2));
    EXPECT_NEAR(m_Audio->GetSoundLength(2), 0.25f, 0.01f);
}

TEST_F(AudioLoopbackTest, OneStreamPlaysOnTwoChannelsAtOnce)
{
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    s_Now += 50;
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    ASSERT_EQ(m_Audio->GetLastRecord(), 2);
    EXPECT_EQ(m_Audio->GetRecord(1)->m_Sound, m_Audio->GetRecord(2)->m_Sound);
    Render(0.5f);
    EXPECT_TRUE(Playing(1));
    EXPECT_TRUE(Playing(2));
    EXPECT_NE(m_Audio->GetRecord(1)->m_Channel.index, m_Audio->GetRecord(2)->m_Channel.index);
}

TEST_F(AudioLoopbackTest, DemoSoundsLoadAndPlay)
{
    m_Ogre->AddFolder(DemoSounds(), "Main");
    struct Case {
        const char* file;
        int kind;
        float seconds;
    } cases[] = {{"gold.wav", kSound3DOnce, 0.3f},     {"hit.wav", kSound3DOnce, 0.15f},
                 {"sword.wav", kSound3DOnce, 0.3f},    {"club.wav", kSound3DOnce, 0.25f},
                 {"claw.wav", kSound3DOnce, 0.22f},    {"die.wav", kSound3DOnce, 0.6f},
                 {"heal.wav", kSound3DOnce, 0.45f},    {"crumble.wav", kSound3DOnce, 0.6f},
                 {"pointassign.wav", kSound2DOnce, 0.1f}, {"music.ogg", kSound2DLoop, 4.0f}};
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(1, 0, 0));
    for (const Case& c : cases) {
        m_Audio->PlaySound(c.file, node, c.kind, true);
        int index = m_Audio->GetLastRecord();
        ASSERT_EQ(m_Audio->GetRecord(index)->m_SoundName, c.file);
        ASSERT_NE(m_Audio->GetRecord(index)->m_Sound, nullptr) << c.file;
        EXPECT_NEAR(m_Audio->GetSoundLength(index), c.seconds, 0.01f) << c.file;
    }
    Levels level = Rms(Render(0.1f), 0);
    EXPECT_GT(level.left + level.right, 0.05f);
}

// Shutdown closes the output with sounds playing: the context is gone, and the
// manager is silent and harmless afterwards.
TEST_F(AudioLoopbackTest, ShutdownClosesTheContextAndLeavesTheManagerSilent)
{
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(2, 0, 0));
    m_Audio->PlaySound("tone.wav", node, kSound3DLoop, true);
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    Render(0.2f);
    ASSERT_TRUE(Playing(1) && Playing(2));
    ALCcontext* context = alcGetCurrentContext();
    ASSERT_NE(context, nullptr);

    m_Audio->Shutdown();
    m_System = nullptr; // went with the output
    EXPECT_FALSE(m_Audio->IsAvailable());
    EXPECT_EQ(m_Audio->GetSoundSystem(), nullptr);
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
    // OpenAL refuses a context it no longer knows. (Whether the device is closed
    // shows at the process's end, below: OpenAL's look-up of a closed device
    // crashes when no device is left.)
    EXPECT_EQ(alcMakeContextCurrent(context), ALC_FALSE);

    for (int i = 1; i <= 2; ++i)
        EXPECT_EQ(m_Audio->GetRecord(i)->m_Sound, nullptr) << i;
    m_Audio->PlaySound("tone.wav", node, kSound3DOnce, true);
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->SetMusicVolume(0.5f);
    m_Audio->StopSound("loop.ogg");
    EXPECT_EQ(m_Audio->FindSound("loop.ogg"), 0);
    EXPECT_EQ(m_Audio->GetSoundLength(1), 0.0f);
    m_Audio->Shutdown(); // twice is harmless
}

// The game's device, shut down before the process ends: OpenAL's own clean-up at
// exit finds no device left open, and, with its warnings on, no source or buffer
// left to delete behind the audio manager's back.
TEST(AudioDevice, ShutdownLeavesNothingOpenAtExit)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child process reads these at its first OpenAL call.
    const char* level = std::getenv("ALSOFT_LOGLEVEL");
    const std::string kept = level ? level : "";
    setenv("ALSOFT_LOGLEVEL", "2", 1);
    EXPECT_EXIT(
        {
            OgreHeadless ogre;
            ogre.AddFolder(DemoSounds(), "Main");
            CGAAudioManager audio;
            bool ok = audio.Init();
            Ogre::SceneNode* node = ogre.scene()->getRootSceneNode()->createChildSceneNode("unit");
            audio.PlaySound("gold.wav", node, kSound3DOnce, true);
            audio.PlaySound("music.ogg", nullptr, kSound2DLoop, false);
            audio.Update(Ogre::Vector3::ZERO, 0.015f);
            audio.Shutdown();
            std::fprintf(stderr, "shut down\n");
            std::exit(ok && audio.GetLastRecord() == 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        // OpenAL's warnings for sources and buffers it had to delete itself come from
        // its ReleaseALSources and ReleaseALBuffers.
        ::testing::AllOf(::testing::HasSubstr("shut down"), ::testing::Not(::testing::HasSubstr("not closed")),
                         ::testing::Not(::testing::HasSubstr("ReleaseAL"))));
    if (level)
        setenv("ALSOFT_LOGLEVEL", kept.c_str(), 1);
    else
        unsetenv("ALSOFT_LOGLEVEL");
}

TEST(AudioDevice, NullDriverPlays)
{
    {
        ASSERT_TRUE(s_NullDriver);
        OgreHeadless ogre;
        ogre.AddFolder(DemoSounds(), "Main");
        CGAAudioManager audio;
        ASSERT_TRUE(audio.Init());
        audio.PlaySound("gold.wav", nullptr, kSound2DOnce, true);
        ASSERT_NE(audio.GetRecord(1)->m_Sound, nullptr);
        bool playing = false;
        audio.GetSoundSystem()->IsPlaying(audio.GetRecord(1)->m_Channel, &playing);
        EXPECT_TRUE(playing);
    }
}

TEST(AudioDevice, MissingDeviceLeavesTheGameSilent)
{
    // OpenAL reads its driver list once per process: the missing device gets a process
    // of its own, which makes no OpenAL call before the statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("ALSOFT_DRIVERS", "no-such-driver", 1);
            OgreHeadless ogre;
            ogre.AddFolder(DemoSounds(), "Main");
            CGAAudioManager audio;
            bool ok = audio.Init();
            Ogre::SceneNode* node = ogre.scene()->getRootSceneNode()->createChildSceneNode("unit");
            audio.PlaySound("gold.wav", node, kSound3DOnce, true);
            audio.PlaySound("music.ogg", nullptr, kSound2DLoop, false);
            audio.Update(Ogre::Vector3(1, 2, 3), 0.015f);
            audio.SetSoundVolume(0.3f);
            audio.StopAll();
            std::exit(!ok && audio.GetLastRecord() == 0 ? 0 : 1);
        },
        // The player learns why there is no sound.
        ::testing::ExitedWithCode(0), "yunlei: error: Sound is off");
}
