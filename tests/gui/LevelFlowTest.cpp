// A level's start and end with the managers it hands work to: its music on a
// real audio manager (OpenAL's loopback output, no sound card), the map's scene
// effects on the real terrain and effect managers, the recruit pause against the
// settings panel, and a level whose map does not load.
#include "LevelWorld.h"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>

#include "CrtRand.h"
#include "GAAudioManager.h"
#include "GAEffectNode.h"
#include "GAGUILevels.h"
#include "GAGUIIconEx.h"
#include "GAGUIRecruit.h"
#include "GAPlayerSave.h"
#include "GAUnit.h"
#include "GAUnitPart.h"
#include "GAUnitTemplate.h"
#include "Gbk.h"
#include "SoundOpenAL.h"

namespace {

// OpenAL reads its driver list once, at its first call.
const bool s_NullDriver = setenv("ALSOFT_DRIVERS", "null", 0) == 0;

CEGUI::String Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

class LevelFlow : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("tester");
        CrtSrand(11);
    }
    void TearDown() override
    {
        LevelWorld::TearDown();
        // The screens are gone: nothing plays through the audio manager any more.
        m_Audio.reset();
    }

    // The managers as start-up makes them: the audio manager first, the effect
    // manager as the terrain's maker of scene effects. `levels` are the level
    // files' texts; none: the demo levels.
    void Build(const std::vector<std::string>& levels = {})
    {
        if (levels.empty())
            LinkDemoLevels();
        for (size_t i = 0; i < levels.size(); ++i)
            Write("level_" + std::to_string(i + 1) + ".xml", levels[i]);
        m_Ogre->AddFolder(YUNLEI_DEMO_SOUND_DIR, "Main");
        m_Audio.reset(new CGAAudioManager(
            std::unique_ptr<SoundSystem>(new OpenALSoundSystem(OpenALSoundSystem::Output::Loopback, 44100))));
        ASSERT_TRUE(m_Audio->Init());
        BuildManagers([](CGACameraController& camera) {
            camera.SetLookAt(Ogre::Vector3(42, 32, 48));
            camera.Update();
        });
        ASSERT_FALSE(HasFatalFailure());
        m_Terrain->SetSceneEffectHook(m_Effects);
    }

    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            Tick();
    }
    const CEGUI::Window* Sheet() const
    {
        return CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow();
    }
    // The live nodes of the effect definition.
    std::vector<const CGAEffectNode*> Live(const std::string& effect) const
    {
        std::vector<const CGAEffectNode*> out;
        for (const CGAEffectNode* node : m_Effects->GetEffects())
            if (node->GetEffectName() == effect)
                out.push_back(node);
        return out;
    }

    // Whether a play of that sound sounds now, once, unplaced, at the effect volume.
    bool SoundsAsAnEffect(const std::string& name) const
    {
        int plays = 0;
        bool asEffect = true;
        for (int i = 1; i < m_Audio->GetRecordTableSize(); ++i) {
            const CGASoundRecord* record = m_Audio->GetRecord(i);
            bool playing = false;
            if (record && record->m_SoundName == name && record->m_Played)
                m_Audio->GetSoundSystem()->IsPlaying(record->m_Channel, &playing);
            if (!playing)
                continue;
            ++plays;
            const CGAChannelSlot& slot = m_Audio->GetChannelSlot(record->m_Channel.index);
            asEffect = asEffect && record->m_Kind == kSound2DOnce && slot.m_IsEffect && !slot.m_Owner;
        }
        return plays == 1 && asEffect;
    }

    std::unique_ptr<CGAAudioManager> m_Audio;
};

// A level on the demo map; `map` names its map file.
std::string Level(const std::string& map, const char* name = "L", const std::string& waveSound = "")
{
    return "<levels><level id=\"" + map + "\" money=\"500\" food=\"0\" gold_rat=\"0\" silver_rat=\"0\" name=\"" +
           name + "\" music=\"music.ogg\" win=\"W\" defeat=\"D\"><des>x</des><units/><assaults>"
           "<assault time=\"1\" recruit=\"0\" stop=\"0\" text=\"T\" sound=\"" + waveSound + "\" x=\"100\" y=\"0\" width=\"0\" "
           "height=\"0\" t_x=\"0\" t_y=\"0\"><enemy id=\"goblin\" num=\"1\"/></assault></assaults></level></levels>";
}

// Whether the font has drawn the glyph page (256 characters) that holds `c`: a
// font draws a page the first time one of its glyphs is asked for.
struct GlyphPages : CEGUI::Font {
    static bool Drawn(const CEGUI::Font& font, CEGUI::utf32 c)
    {
        const CEGUI::uint* pages = font.*(&GlyphPages::d_glyphPageLoaded);
        const CEGUI::uint page = c / 256;
        return !pages || (pages[page / 32] & (1u << (page % 32))) != 0;
    }
};

} // namespace

// Each level's music replaces the last one's, and leaving the level ends it,
// whichever way the player leaves.
TEST_F(LevelFlow, OneLevelMusicAtATimeAndNoneOnTheStartScreen)
{
    Build();
    ASSERT_EQ(g_Levels.size(), 2u);
    m_Gui->StartLevel(0);
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 1);
    Ticks(5);
    Click("win/ok"); // the victory button: level 1 -> level 2
    ASSERT_EQ(m_Main->GetLevelIndex(), 1);
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 1);
    m_Gui->StartLevel(1); // the same level again from the start screen's list
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 1);

    Click("config/exit");
    EXPECT_NE(Sheet(), m_Main->GetRoot());
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 0);

    // After the last level the victory button leads to the start screen.
    m_Gui->StartLevel(1);
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 1);
    Click("win/ok");
    EXPECT_NE(Sheet(), m_Main->GetRoot());
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 0);
}

// The demo map's mist is made by the map load and lives through the level's
// start, its frames and its restarts; the run's own effects do not.
TEST_F(LevelFlow, TheMapsSceneEffectsLiveThroughTheLevel)
{
    Build();
    m_Gui->StartLevel(0);
    const std::vector<std::string> names = m_Terrain->GetSceneEffects();
    ASSERT_EQ(names.size(), 1u);
    std::vector<const CGAEffectNode*> mist = Live("pond_mist");
    ASSERT_EQ(mist.size(), 1u);
    EXPECT_EQ(mist[0]->GetName(), names[0]);
    EXPECT_TRUE(mist[0]->GetSceneNode()->isInSceneGraph());
    Ticks(200);
    EXPECT_EQ(Live("pond_mist"), mist);

    CGAEffectNode* spark = m_Effects->CreateEffect("hit_spark");
    ASSERT_NE(spark, nullptr);
    spark->SetLifeTime(-1);
    for (const char* restart : {"config/restart", "defeat/ok"}) {
        SCOPED_TRACE(restart);
        Click(restart);
        Ticks(2);
        EXPECT_EQ(Live("pond_mist"), mist);
        EXPECT_TRUE(Live("hit_spark").empty()) << "the run's effects end with the run";
    }

    // A new start of the level loads its map again: one mist, the new map's.
    m_Gui->StartLevel(0);
    Ticks(2);
    ASSERT_EQ(Live("pond_mist").size(), 1u);
    EXPECT_EQ(Live("pond_mist")[0]->GetName(), m_Terrain->GetSceneEffects().at(0));

    // Leaving the level unloads the map and its mist.
    Click("config/exit");
    Ticks(2);
    EXPECT_TRUE(Live("pond_mist").empty());
}

// Leaving from the settings ends the run on the way to the start screen: its
// units and effects go, and the pause the settings panel held ends.
TEST_F(LevelFlow, LeavingFromTheSettingsEndsTheRun)
{
    Build({Level("demo.xml")});
    m_Gui->StartLevel(0);
    Ticks(100);
    ASSERT_FALSE(m_Units->GetUnits().empty()) << "the wave is out";
    CGAEffectNode* spark = m_Effects->CreateEffect("hit_spark");
    ASSERT_NE(spark, nullptr);
    spark->SetLifeTime(-1);
    Click("main");
    ASSERT_TRUE(g_Paused);

    Click("config/exit");
    ASSERT_NE(Sheet(), m_Main->GetRoot());
    Ticks(2);
    EXPECT_TRUE(m_Units->GetUnits().empty());
    EXPECT_TRUE(Live("hit_spark").empty());
    EXPECT_FALSE(g_Paused);
}

// An open recruit panel does not outlive its run: a restart, a lost run's
// "again" or a new start of the level closes it, and the level runs unpaused.
TEST_F(LevelFlow, ANewRunClosesTheRecruitPanel)
{
    Build();
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"config/restart", [&] { Click("main"); Click("config/restart"); }},
        {"defeat/ok", [&] { Click("defeat/ok"); }},
        {"StartLevel", [&] { m_Gui->StartLevel(0); }},
    };
    m_Gui->StartLevel(0);
    for (const auto& end : ends) {
        SCOPED_TRACE(end.first);
        g_Silver = 1000;
        Click("call_recruit");
        Tick();
        ASSERT_TRUE(Window("recruit")->isVisible());
        end.second();
        Tick();
        EXPECT_FALSE(Window("recruit")->isVisible());
        EXPECT_FALSE(g_Paused);
    }
}

// The settings panel's OK does not end the pause the recruit panel holds for its
// choice; the panel's own OK with a unit chosen does.
TEST_F(LevelFlow, TheRecruitChoiceKeepsTheLevelPaused)
{
    Build();
    m_Gui->StartLevel(0);
    g_Silver = 1000;
    Click("call_recruit");
    Tick();
    ASSERT_TRUE(Window("recruit")->isVisible());
    ASSERT_TRUE(g_Paused);
    const int clock = m_Main->GetLevelClock();

    Click("main");
    Click("config/ok");
    EXPECT_TRUE(g_Paused);
    Ticks(100);
    EXPECT_TRUE(g_Paused);
    EXPECT_EQ(m_Main->GetLevelClock(), clock);
    EXPECT_TRUE(Window("recruit")->isVisible());

    ClickIcon(m_Main->GetRecruitPanel()->GetIcon(0));
    Click("recruit/ok");
    EXPECT_FALSE(g_Paused);
    Tick();
    EXPECT_GT(m_Main->GetLevelClock(), clock);

    // Without the recruit panel the settings panel's OK resumes the level.
    Click("main");
    EXPECT_TRUE(g_Paused);
    Click("config/ok");
    EXPECT_FALSE(g_Paused);
}

// A level whose map does not load does not start: an error line names the map,
// the player reads it, and nothing runs on the empty field, whatever is clicked.
TEST_F(LevelFlow, ALevelWhoseMapFailsToLoadDoesNotStart)
{
    Build({Level("demo.xml", "one"), Level("no_such_map.xml", "two")});
    m_Gui->StartLevel(0);
    Ticks(100); // the wave of level 1 is out
    ASSERT_FALSE(m_Units->GetUnits().empty());
    ASSERT_EQ(m_Audio->CountPlayingMusic(), 1);

    m_Gui->StartLevel(1);
    EXPECT_TRUE(m_Main->IsLevelRefused());
    EXPECT_TRUE(m_Log.Has({"no_such_map.xml", "does not start"}));
    const CEGUI::String told = Window("text")->getText();
    EXPECT_NE(told.find("no_such_map.xml"), CEGUI::String::npos) << told;
    EXPECT_NE(told.find(Utf8("无法载入")), CEGUI::String::npos) << told;
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 0) << "a level that never ran opens no level";
    EXPECT_EQ(m_Audio->CountPlayingMusic(), 0);

    for (const char* click : {"", "config/ok", "config/restart"}) {
        SCOPED_TRACE(click);
        m_Log.Clear();
        if (*click) {
            Click("main");
            Click(click);
        }
        // "Again" tries the map again, and says again that it failed.
        EXPECT_EQ(m_Log.Has({"no_such_map.xml", "does not start"}), std::string(click) == "config/restart");
        Ticks(300);
        EXPECT_TRUE(g_Paused);
        EXPECT_EQ(m_Main->GetLevel(), nullptr);
        EXPECT_EQ(m_Main->GetLevelClock(), 0);
        EXPECT_EQ(m_Main->GetWaveCounter(), 0);
        EXPECT_TRUE(m_Units->GetUnits().empty());
        EXPECT_EQ(g_Silver, 0);
        EXPECT_FALSE(Window("win")->isVisible()) << "an empty field is no victory";
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
        EXPECT_EQ(m_Audio->CountPlayingMusic(), 0);
        // The message stays for as long as the player does (blinking).
        bool shown = false;
        for (int i = 0; i < 70 && !shown; ++i, Tick())
            shown = Window("text")->isVisible();
        EXPECT_TRUE(shown);
    }

    // A level whose map loads starts as ever afterwards.
    m_Gui->StartLevel(0);
    EXPECT_FALSE(m_Main->IsLevelRefused());
    EXPECT_FALSE(g_Paused);
    Ticks(100);
    EXPECT_GT(m_Main->GetLevelClock(), 0);
}

// A wave's own sound, a picked-up coin and a placed unit sound at the effect
// volume; the placing click sounds again when the player lets go of the effect
// volume slider, at the volume just set.
TEST_F(LevelFlow, WavesCoinsPlacingAndTheEffectSliderSoundAsEffects)
{
    Build({Level("demo.xml", "L", "hit.wav")});
    m_Gui->StartLevel(0);
    EXPECT_FALSE(SoundsAsAnEffect("hit.wav"));
    Ticks(100);
    ASSERT_EQ(m_Main->GetWaveCounter(), 1);
    EXPECT_TRUE(SoundsAsAnEffect("hit.wav"));

    CGAUnit* coin = m_Units->NewUnit("goldA");
    coin->SetIntAttribute(CGAAttributeSlot::kPrice, 30);
    coin->SetIntAttribute(CGAAttributeSlot::kFaction, 1);
    coin->SetPositionXZ(45, 47);
    Tick();
    EXPECT_FALSE(SoundsAsAnEffect("gold.wav"));
    ClickMap(45, 47);
    ASSERT_TRUE(coin->IsRemoving()) << "picked up";
    EXPECT_TRUE(SoundsAsAnEffect("gold.wav"));

    const std::string click = "pointassign.wav";
    ASSERT_FALSE(SoundsAsAnEffect(click));
    m_Main->ChooseUnit(*m_Units->GetUnitTemplate("swordsman"));
    MoveMouse(41, 47);
    ClickMap(41, 47);
    ASSERT_EQ(m_Main->GetPreviewUnit(), nullptr) << "placed";
    EXPECT_TRUE(SoundsAsAnEffect(click));
    m_Audio->StopSound(click);

    Click("main");
    CEGUI::WindowEventArgs released(Window("config/sound"));
    Window("config/sound")->fireEvent(CEGUI::Slider::EventThumbTrackEnded, released, CEGUI::Slider::EventNamespace);
    EXPECT_TRUE(SoundsAsAnEffect(click));
    m_Audio->StopSound(click);
    // The music slider is heard through the music itself.
    CEGUI::WindowEventArgs music(Window("config/music"));
    Window("config/music")->fireEvent(CEGUI::Slider::EventThumbTrackEnded, music, CEGUI::Slider::EventNamespace);
    EXPECT_FALSE(SoundsAsAnEffect(click));
}

// The texts a level shows in play (its name, its waves' messages, the progress, the
// result windows' texts) have their glyphs drawn when it starts, before its first
// frame: a page of Chinese glyphs drawn while the enemies come costs several frames.
TEST_F(LevelFlow, ALevelsTextsHaveTheirGlyphsDrawnWhenItStarts)
{
    // Each text holds a character from a page no other window of the screens shows.
    Build({Utf8ToGbk("<levels><level id=\"demo.xml\" money=\"500\" food=\"0\" gold_rat=\"0\" silver_rat=\"0\" "
                     "name=\"鳌\" music=\"music.ogg\" win=\"馨\" defeat=\"噩\"><des>x</des><units/><assaults>"
                     "<assault time=\"100\" recruit=\"0\" stop=\"0\" text=\"龟\" sound=\"\" x=\"100\" y=\"0\" "
                     "width=\"0\" height=\"0\" t_x=\"0\" t_y=\"0\"><enemy id=\"goblin\" num=\"1\"/></assault>"
                     "<assault time=\"100\" recruit=\"0\" stop=\"0\" text=\"鼹\" sound=\"\" x=\"100\" y=\"0\" "
                     "width=\"0\" height=\"0\" t_x=\"0\" t_y=\"0\"><enemy id=\"goblin\" num=\"1\"/></assault>"
                     "</assaults></level></levels>")});
    ASSERT_FALSE(HasFatalFailure());
    // `rare`: no screen shows a character of its page before the level starts.
    const struct {
        const char* window;
        const char* text;
        bool rare;
    } cases[] = {
        {"text", "鳌", true},         // the level's name
        {"text", "龟", true},         // the first wave's message
        {"text", "鼹", true},         // the last wave's message
        {"text", "需", false},        // "more silver needed"
        {"cent", "进", false},        // the progress
        {"win/text", "馨", true},     // the level's win text
        {"win/text", "存", false},    // the note that the win was not saved
        {"defeat/text", "噩", true},  // the level's defeat text
        {"defeat/text", "扣", false}, // the gold taken on a defeat
    };
    for (const auto& c : cases) {
        const CEGUI::Font* font = Window(c.window)->getFont();
        ASSERT_NE(font, nullptr) << c.window;
        if (c.rare) {
            ASSERT_FALSE(GlyphPages::Drawn(*font, Utf8(c.text)[0])) << c.text << " is drawn before the level starts";
        }
    }
    m_Gui->StartLevel(0);
    ASSERT_EQ(m_Main->GetLevelIndex(), 0);
    for (const auto& c : cases)
        EXPECT_TRUE(GlyphPages::Drawn(*Window(c.window)->getFont(), Utf8(c.text)[0])) << c.window << " " << c.text;
}

// The unit types a level sends, and the coins, have their meshes and textures
// loaded when it starts: loading them in the frame the first one shows stalls it.
TEST_F(LevelFlow, ALevelsEnemiesAndCoinsLoadWhenItStarts)
{
    // The level offers farmers in its own unit list and sends goblins.
    std::string level = Level("demo.xml");
    level.replace(level.find("<units/>"), 8, "<units><unit id=\"farmer\" add=\"0\"/></units>");
    Build({level});
    ASSERT_FALSE(HasFatalFailure());
    // What a type's first unit would load: its parts' meshes and textures.
    const auto loaded = [this](const std::string& type) {
        const CGAUnitTemplate* t = m_Units->GetUnitTemplate(type);
        EXPECT_NE(t, nullptr) << type;
        if (!t)
            return false;
        int parts = 0, ready = 0;
        for (const auto& entry : t->ChoiceParts)
            for (const auto& part : entry.second) {
                if (!part->MeshName.empty()) {
                    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(part->MeshName);
                    ++parts;
                    ready += mesh && mesh->isLoaded();
                }
                if (!part->Texture.empty()) {
                    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().getByName(part->Texture);
                    ++parts;
                    ready += texture && texture->isLoaded();
                }
            }
        EXPECT_GT(parts, 0) << type;
        return parts > 0 && ready == parts;
    };
    for (const char* type : {"farmer", "goblin", "gold", "goldA"})
        ASSERT_FALSE(loaded(type)) << type << " is loaded before the level starts";
    m_Gui->StartLevel(0);
    ASSERT_EQ(m_Main->GetLevelIndex(), 0);
    for (const char* type : {"farmer", "goblin", "gold", "goldA"})
        EXPECT_TRUE(loaded(type)) << type;
    EXPECT_FALSE(loaded("orc")) << "a type the level does not send stays unloaded";
}
