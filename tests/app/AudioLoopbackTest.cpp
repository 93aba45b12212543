// The audio manager on OpenAL Soft's loopback output: what would reach the
// speakers is rendered into memory, so placement and looping can be measured
// without a sound card.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include <AL/al.h>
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

// What the player hears of the volumes: a record's factor times the global volume
// of its kind, changed at once for what plays already, never compounded, and one
// kind's volume leaves the other kind alone.
TEST_F(AudioLoopbackTest, HeardLevelIsTheFactorTimesTheVolumeOfItsKind)
{
    struct Case {
        const char* name;
        float factor; // 0 or less counts as 1
        bool effect;
        float sound, music;
        float expected; // of the level at factor 1 and full volume
    } cases[] = {
        {"full", 1.0f, true, 1.0f, 1.0f, 1.0f},
        {"half", 0.5f, true, 1.0f, 1.0f, 0.5f},
        {"scaled", 0.4f, true, 0.5f, 0.1f, 0.2f},
        {"unset", -2.0f, false, 0.1f, 0.8f, 0.8f},
        {"music", 0.5f, false, 0.1f, 0.8f, 0.4f},
    };
    float reference = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_Audio->StopAll();
        s_Now += 1000;
        m_Audio->SetSoundVolume(c.sound);
        m_Audio->SetMusicVolume(c.music);
        ASSERT_NE(m_Audio->LoadSound(c.name, "tone.wav", c.factor, 0, 50, kSound2DLoop), 0);
        m_Audio->PlaySound(c.name, nullptr, kSound2DLoop, c.effect);
        const float level = Rms(Render(0.1f), 1024).left;
        if (reference == 0.0f) {
            reference = level;
            ASSERT_GT(reference, 0.1f);
        }
        EXPECT_NEAR(level / reference, c.expected, 0.03f);
    }

    // Changes reach an effect that plays already, and the music volume does not.
    m_Audio->StopAll();
    s_Now += 1000;
    m_Audio->SetSoundVolume(0.5f);
    m_Audio->SetMusicVolume(1.0f);
    m_Audio->PlaySound("scaled", nullptr, kSound2DLoop, true);
    struct Step {
        const char* what;
        float sound, music; // below 0: left as it is
        float expected;
    } steps[] = {
        {"as started", -1.0f, -1.0f, 0.2f},
        {"effects to a quarter", 0.25f, -1.0f, 0.1f},
        {"the same again does not compound", 0.25f, -1.0f, 0.1f},
        {"music off", -1.0f, 0.0f, 0.1f},
        {"effects full", 1.0f, -1.0f, 0.4f},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.sound >= 0.0f)
            m_Audio->SetSoundVolume(step.sound);
        if (step.music >= 0.0f)
            m_Audio->SetMusicVolume(step.music);
        EXPECT_NEAR(Rms(Render(0.1f), 1024).left / reference, step.expected, 0.03f);
    }
}

// Stop and pause act on the plays of that name only: a paused sound falls silent
// and takes up again, a stopped one stays silent, and StopAll silences everything.
TEST_F(AudioLoopbackTest, StoppedAndPausedSoundsFallSilent)
{
    // A placed loop on the left and centred music: which of them is heard shows in
    // the balance.
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(-5, 0, 0));
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("tone.wav", node, kSound3DLoop, true);
    m_Audio->PlaySound("loop.ogg", nullptr, kSound2DLoop, false);
    const Levels both = Rms(Render(0.2f), 1024);
    ASSERT_GT(both.right, 0.1f) << "the music";
    ASSERT_GT(both.left, both.right * 1.2f) << "the music and the placed loop";

    m_Audio->TogglePause("tone.wav");
    m_Audio->TogglePause("loop.ogg");
    Levels paused = Rms(Render(0.2f), 1024);
    EXPECT_LT(std::max(paused.left, paused.right), 1e-3f) << "both paused";

    m_Audio->TogglePause("tone.wav");
    Levels resumed = Rms(Render(0.2f), 1024);
    EXPECT_GT(resumed.left, 0.1f) << "the placed loop takes up again";
    EXPECT_GT(resumed.left, 3.0f * resumed.right) << "the music stays paused";

    m_Audio->TogglePause("loop.ogg");
    m_Audio->StopSound("tone.wav");
    for (int i = 0; i < 2; ++i) {
        Levels music = Rms(Render(0.2f), 1024);
        EXPECT_GT(music.right, 0.1f) << "the music plays on";
        EXPECT_NEAR(music.left, music.right, 0.01f) << "the stopped loop stays silent";
    }
    EXPECT_FALSE(Playing(1));
    EXPECT_TRUE(Playing(2));

    m_Audio->StopAll();
    Levels none = Rms(Render(0.2f), 0);
    EXPECT_LT(std::max(none.left, none.right), 1e-3f);
    EXPECT_FALSE(Playing(2));
}

// A placed sound is fixed where its owner stood when it started: started out of
// hearing it is silent until the listener comes within 40 units, whatever the
// volume does meanwhile; the owner moving on takes nothing along.
TEST_F(AudioLoopbackTest, PlacedSoundIsHeardWhereItStartedOnceWithinHearing)
{
    Ogre::SceneNode* node = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(50, 0, 0));
    m_Audio->SetSoundVolume(0.5f);
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("tone.wav", node, kSound3DLoop, true);
    // The output mixes between updates too: nothing is heard before the next one.
    auto beforeUpdate = [this]() {
        std::vector<float> out(2 * 1024);
        EXPECT_TRUE(m_System->RenderLoopback(out.data(), 1024));
        const Levels level = Rms(out, 0);
        return std::max(level.left, level.right);
    };
    EXPECT_LT(beforeUpdate(), 1e-3f) << "started 50 units away";
    m_Audio->SetSoundVolume(1.0f);
    EXPECT_LT(beforeUpdate(), 1e-3f) << "a volume change out of hearing";
    Levels raised = Rms(Render(0.1f), 0);
    EXPECT_LT(std::max(raised.left, raised.right), 1e-3f) << "nor after it";

    node->setPosition(-20, 0, 0);
    const Ogre::Vector3 listener(20, 0, 0);
    Levels near = Rms(Render(0.1f, listener), 1024);
    EXPECT_GT(near.right, 0.1f) << "30 units away on the right, where it started";
    EXPECT_GT(near.right, 3.0f * near.left) << "not where its owner went";

    m_Audio->SetSoundVolume(0.5f);
    for (int i = 0; i < 2; ++i)
        EXPECT_NEAR(Rms(Render(0.1f, listener), 1024).right / near.right, 0.5f, 0.03f) << "lasts past updates";
}

// The listener's velocity is how far the look-at point moved over the frame's
// seconds; a frame of no length (or a clock that went back) gives none, never an
// infinite one that OpenAL would refuse, keeping the last frame's.
TEST_F(AudioLoopbackTest, ListenerVelocityIsTheMoveOverTheFrameTime)
{
    struct Step {
        float x, seconds, velocity;
    } steps[] = {
        {0.0f, 0.015f, 0.0f}, {3.0f, 0.015f, 200.0f}, {3.0f, 0.0f, 0.0f},
        {6.0f, 0.03f, 100.0f}, {9.0f, 0.0f, 0.0f},   {12.0f, 0.03f, 100.0f}, {15.0f, -0.015f, 0.0f},
    };
    for (const Step& step : steps) {
        m_Audio->Update(Ogre::Vector3(step.x, 0.0f, 0.0f), step.seconds);
        ALfloat v[3] = {-1.0f, -1.0f, -1.0f};
        alGetListener3f(AL_VELOCITY, &v[0], &v[1], &v[2]);
        EXPECT_NEAR(v[0], step.velocity, 0.01f) << step.x << " after " << step.seconds << " s";
        EXPECT_EQ(v[1], 0.0f);
        EXPECT_EQ(v[2], 0.0f);
    }
}

// Plays of one name within 200 ms of each other share the loaded sound and sound
// together on channels of their own; the same owner's play of a record whose play
// still sounds is skipped, another owner's or an unowned one is not.
TEST_F(AudioLoopbackTest, OverlappingPlaysSoundTogetherAndAnOwnersRepeatIsSkipped)
{
    Ogre::SceneNode* a = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("a", Ogre::Vector3(5, 0, 0));
    Ogre::SceneNode* b = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("b", Ogre::Vector3(5, 0, 0));
    m_Audio->Update(Ogre::Vector3::ZERO, 0.015f);
    m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
    const float alone = Rms(Render(0.1f), 1024).right;
    ASSERT_GT(alone, 0.1f);

    // Two plays started in the same frame are in phase: twice the amplitude.
    m_Audio->StopAll();
    s_Now += 1000;
    m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
    s_Now += 100;
    m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
    ASSERT_EQ(m_Audio->GetLastRecord(), 2);
    EXPECT_EQ(m_Audio->GetRecord(2)->m_Sound, m_Audio->GetRecord(1)->m_Sound) << "one loaded sound";
    EXPECT_NE(m_Audio->GetRecord(2)->m_Channel.index, m_Audio->GetRecord(1)->m_Channel.index);
    EXPECT_NEAR(Rms(Render(0.1f), 1024).right / alone, 2.0f, 0.1f);

    // The 1 s tone, played again by its owner 0.4 s in: skipped, so silence at 1.1 s.
    struct Case {
        const char* what;
        Ogre::SceneNode* again;
        bool skipped;
    } cases[] = {{"the same owner", a, true}, {"another owner", b, false}, {"no owner", nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Audio->StopAll();
        s_Now += 1000;
        m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
        Render(0.4f);
        m_Audio->PlaySound("tone.wav", c.again, kSound3DOnce, true);
        Render(0.7f);
        const Levels late = Rms(Render(0.2f), 0);
        if (c.skipped) {
            EXPECT_LT(std::max(late.left, late.right), 1e-3f);
        } else {
            EXPECT_GT(std::max(late.left, late.right), 0.1f);
        }
    }
    // Once its play has ended, the owner plays it again.
    m_Audio->StopAll();
    s_Now += 1000;
    m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
    Render(1.2f);
    m_Audio->PlaySound("tone.wav", a, kSound3DOnce, true);
    EXPECT_GT(Rms(Render(0.1f), 1024).right, 0.1f);
}

// A sound file that cannot be decoded plays nothing and uses up no further record;
// once the file is mended, the next play loads it into the same record and is heard.
TEST_F(AudioLoopbackTest, AFailedSoundPlaysNothingAndLoadsOnceItCan)
{
    const std::string dir = TestSoundFolder("loopback_late_");
    const std::string file = dir + "/late.wav";
    std::ofstream(file, std::ios::binary) << std::string(4096, 'x');
    m_Ogre->AddFolder(dir, "Main");
    for (int i = 0; i < 3; ++i) {
        s_Now += 1000;
        m_Audio->PlaySound("late.wav", nullptr, kSound2DOnce, true);
        Levels level = Rms(Render(0.1f), 0);
        EXPECT_LT(std::max(level.left, level.right), 1e-3f);
    }
    EXPECT_EQ(m_Audio->GetLastRecord(), 1);
    EXPECT_EQ(m_Audio->GetRecord(1)->m_Sound, nullptr);

    ASSERT_TRUE(WriteTone(file, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 1.0f, 500.0f));
    s_Now += 1000;
    m_Audio->PlaySound("late.wav", nullptr, kSound2DOnce, true);
    EXPECT_GT(Rms(Render(0.1f), 1024).left, 0.1f);
    EXPECT_EQ(m_Audio->GetLastRecord(), 1);
    EXPECT_NE(m_Audio->GetRecord(1)->m_Sound, nullptr);
}
