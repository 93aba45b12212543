// Unit actions' Sound events reach the audio manager through the hook that
// start-up registers, and every sound the demo units name is shipped.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>

#include <Ogre.h>

#include "GAAudioManager.h"
#include "GAGlobals.h"
#include "GAUnit.h"
#include "GAUnitAction.h"
#include "GAUnitModel.h"
#include "GAUnitSounds.h"
#include "OgreHeadless.h"
#include "SoundOpenAL.h"
#include "TestFiles.h"
#include "app/SoundFiles.h"

namespace fs = std::filesystem;

namespace {

// This runs at static initialisation, before any test. An overwrite flag of 0 keeps any
// ALSOFT_DRIVERS already set, and the flag is true when setenv succeeds.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

} // namespace

TEST(UnitSounds, AttackSoundPlaysWhereTheUnitStands)
{
    ASSERT_TRUE(s_NullDriver);
    const std::string dir = TestSoundFolder("unitsounds_");
    ASSERT_TRUE(WriteTone(dir + "/sword.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 0.5f, 600.0f));
    OgreHeadless ogre;
    // The tone's folder is added to group Main so the action's "sword.wav" can be found by name.
    ogre.AddFolder(dir, "Main");
    // The raw pointer stays usable after the audio manager takes ownership, so the test can later
    // render the loopback output itself.
    auto* system = new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, 44100);
    CGAAudioManager audio{std::unique_ptr<SoundSystem>(system)};
    ASSERT_TRUE(audio.Init());
    CGAUnitSoundPlayer sounds;
    // The hook is what carries the action's Sound events to the player. It is cleared only after
    // the unit's scope closes.
    SetUnitSoundHook(&sounds);
    {
        CGAUnit unit(ogre.scene(), ogre.scene()->getRootSceneNode());
        unit.SetPositionXZ(5, 7);
        CGAUnitAction attack;
        attack.SetName("attack");
        attack.SetLevel(1);
        attack.SetProbability(1);
        attack.AddEvent(CGAActionEventKind::Sound, 0.0f, {"sword.wav"});
        unit.AddAction(&attack);
        // Action time advances by g_FrameSeconds per update. It is set back to 0 so nothing later
        // advances by it.
        g_FrameSeconds = 0.015f;
        unit.PlayAction("attack");
        // The action starts, then its events come due.
        for (int i = 0; i < 3; ++i)
            unit.UpdateAction();
        g_FrameSeconds = 0.0f;

        // Exactly one sound was started, and it got record index 1.
        ASSERT_EQ(audio.GetLastRecord(), 1);
        const CGASoundRecord* record = audio.GetRecord(1);
        EXPECT_EQ(record->m_SoundName, "sword.wav");
        EXPECT_EQ(record->m_Kind, kSound3DOnce);
        ASSERT_NE(record->m_Sound, nullptr);
        const CGAChannelSlot& slot = audio.GetChannelSlot(record->m_Channel.index);
        const Ogre::SceneNode* node = unit.GetModel()->GetSceneNode();
        EXPECT_EQ(slot.m_Owner, node);
        EXPECT_EQ(slot.m_Position, node->_getDerivedPosition());
        EXPECT_TRUE(slot.m_IsEffect);

        // It sounds for a listener near the unit.
        std::vector<float> out(2 * 4096);
        // The listener stands on the unit's x and z, so the 3D sound is near enough to be heard.
        audio.Update(Ogre::Vector3(5, 0, 7), 0.015f);
        ASSERT_TRUE(system->RenderLoopback(out.data(), 4096));
        // The energy sums the squares of all 4096 stereo frames; silence would sum to 0.
        double energy = 0;
        for (float v : out)
            energy += double(v) * v;
        EXPECT_GT(energy, 1.0);
        // attack is a local destroyed before unit, so the unit drops its pointer to it first.
        unit.SetAction(nullptr);
    }
    SetUnitSoundHook(nullptr);
}

// Every sound a demo unit's action names is one the build synthesises.
TEST(UnitSounds, DemoUnitSoundsAreShipped)
{
    const fs::path units = fs::path(SourceDir()) / "data" / "units";
    // The pattern matches names made of letters, digits and underscores that end in .wav or .ogg,
    // wherever they appear in a unit file.
    const std::regex sound(R"([A-Za-z0-9_]+\.(wav|ogg))");
    std::set<std::string> named;
    for (const fs::directory_entry& entry : fs::directory_iterator(units)) {
        const std::string s = ReadFile(entry.path());
        for (std::sregex_iterator it(s.begin(), s.end(), sound), end; it != end; ++it)
            named.insert(it->str());
    }
    for (const char* action : {"sword.wav", "die.wav", "claw.wav", "club.wav"})
        EXPECT_EQ(named.count(action), 1u) << action << " is named by the demo units";
    // Every name found, not only the four above, must exist as a file among the generated sounds.
    for (const std::string& name : named)
        EXPECT_TRUE(fs::is_regular_file(fs::path(YUNLEI_RUN_DIR) / "gen" / "sounds" / name)) << name;
}
