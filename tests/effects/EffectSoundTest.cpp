// The sound messages of an effect, heard through the real audio manager on
// OpenAL's loopback output: what would reach the speakers is rendered into memory.

#include <cmath>
#include <cstdlib>

#include "EffectWorld.h"
#include "GAAudioManager.h"
#include "SoundOpenAL.h"
#include "app/SoundFiles.h"

namespace {

// CI has no sound card; OpenAL reads its driver list at its first call.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

constexpr int kRate = 44100;

class EffectSound : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        ASSERT_TRUE(s_NullDriver);
        // A short tone: a once-only play has ended well before a second of output.
        ASSERT_TRUE(WriteTone(m_Dir + "/hit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, kRate, 0.2f, 500.0f));
        StartEffects({{"a.eff", Def("blank", "<SetLifeTime Time=\"1\"/>")}});
        g_FrameSeconds = 0.015f;
        m_System = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, kRate);
        m_Audio.reset(new CGAAudioManager(std::unique_ptr<SoundSystem>(m_System)));
        ASSERT_TRUE(m_Audio->Init());
    }
    void TearDown() override
    {
        m_Manager.reset();
        m_Audio.reset();
        EffectWorld::TearDown();
    }

    // The loudness of `seconds` of output heard at `listener`, from `skip` seconds on.
    Levels Hear(const Ogre::Vector3& listener, float seconds, float skip = 0.0f)
    {
        const std::vector<float> out = RenderInChunks(*m_Audio, *m_System, kRate, seconds, listener, [](int) {});
        return Rms(out, size_t(skip * kRate));
    }

    OpenALSoundSystem* m_System = nullptr;
    std::unique_ptr<CGAAudioManager> m_Audio;
};

} // namespace

// "sound3d" plays the named sound once, placed where the node stands when the
// message falls due (on its unit, when it follows one), at the effect volume.
TEST_F(EffectSound, Sound3dPlaysOnceWhereTheNodeStands)
{
    const Ogre::Vector3 listener(30.0f, 0.0f, 31.0f);
    struct Case {
        const char* what;
        float unitX; // the node follows a unit standing here; 0: no unit
        Ogre::Vector3 at;
        bool right; // heard on the listener's right
    } cases[] = {
        {"a node on its own, right of the listener", 0.0f, Ogre::Vector3(36.0f, 0.0f, 31.0f), true},
        {"a node on its own, left of the listener", 0.0f, Ogre::Vector3(24.0f, 0.0f, 31.0f), false},
        {"a node on a unit plays where the unit stands", 23.5f, Ogre::Vector3(38.0f, 0.0f, 31.0f), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Audio->StopAll();
        m_Audio->Update(listener, 0.015f);
        CGAUnit* unit = c.unitX > 0.0f ? Spawn("fighter", c.unitX, 31.0f, 1) : nullptr;
        const int before = m_Audio->GetLastRecord();
        CGAEffectNode* node = Send("sound3d", "hit.wav", unit, nullptr, c.at);
        ASSERT_EQ(m_Audio->GetLastRecord(), before + 1);
        const CGASoundRecord* record = m_Audio->GetRecord(m_Audio->GetLastRecord());
        EXPECT_EQ(record->m_SoundName, "hit.wav");
        EXPECT_EQ(record->m_Kind, kSound3DOnce);
        ASSERT_NE(record->m_Sound, nullptr);
        const CGAChannelSlot& slot = m_Audio->GetChannelSlot(record->m_Channel.index);
        EXPECT_EQ(slot.m_Owner, node->GetSceneNode());
        const float x = unit ? c.unitX : c.at.x;
        EXPECT_NEAR(slot.m_Position.x, x, 1e-3f);
        EXPECT_NEAR(slot.m_Position.z, 31.0f, 1e-3f);

        // The node may end while its sound plays: the sound stays where it began.
        m_Manager->DestroyAllEffects();
        Levels heard = Hear(listener, 0.15f, 0.03f);
        const float near = c.right ? heard.right : heard.left;
        const float far = c.right ? heard.left : heard.right;
        EXPECT_GT(near, 0.05f);
        EXPECT_GT(near, 3.0f * far);
        // Once: the 0.2 s tone is over by the next half second.
        Levels after = Hear(listener, 0.5f, 0.2f);
        EXPECT_LT(std::max(after.left, after.right), 1e-3f);
        if (unit)
            unit->SetRemoving(true, 0);
        Frames(2);
    }
}

// It is an effect sound: the effect volume rules it, not the music volume; and
// "sound2d" plays nothing at all.
TEST_F(EffectSound, Sound3dFollowsTheEffectVolumeAndSound2dIsSilent)
{
    const Ogre::Vector3 listener(30.0f, 0.0f, 31.0f);
    const Ogre::Vector3 at(33.0f, 0.0f, 31.0f);
    struct Case {
        const char* type;
        float sound, music;
        bool heard;
    } cases[] = {
        {"sound3d", 1.0f, 0.0f, true},
        {"sound3d", 0.0f, 1.0f, false},
        {"sound2d", 1.0f, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " at sound volume " + std::to_string(c.sound));
        m_Audio->StopAll();
        m_Audio->SetSoundVolume(c.sound);
        m_Audio->SetMusicVolume(c.music);
        m_Audio->Update(listener, 0.015f);
        const int before = m_Audio->GetLastRecord();
        Send(c.type, "hit.wav", nullptr, nullptr, at);
        Levels heard = Hear(listener, 0.15f, 0.03f);
        if (c.heard) {
            EXPECT_GT(heard.right, 0.05f);
        } else {
            EXPECT_LT(std::max(heard.left, heard.right), 1e-3f);
        }
        if (std::string(c.type) == "sound2d") {
            EXPECT_EQ(m_Audio->GetLastRecord(), before) << "not even loaded";
        }
        m_Manager->DestroyAllEffects();
    }
}
