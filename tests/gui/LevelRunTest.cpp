// Whole level runs on the demo map with the demo units and effects, without a
// screen: waves on the level clock, spawns in the lanes, silver and gold, victory
// and defeat with what they bank and save, and the main screen's commands.
#include "GuiWorld.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "GARandom.h"
#include "GASettings.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"

using namespace CGAAttributeSlot;
namespace fs = std::filesystem;

namespace {

std::string MapFolder()
{
    if (const char* run = std::getenv("YUNLEI_RUN_DIR"))
        return std::string(run) + "/gen/maps";
    return YUNLEI_DEMO_MAP_DIR;
}

// One level element on the demo map; `waves` are its assault elements.
std::string Level(const std::string& waves, int money = 500)
{
    return "<levels><level id=\"demo.xml\" money=\"" + std::to_string(money) +
           "\" food=\"0\" gold_rat=\"0\" silver_rat=\"0\" name=\"L\" music=\"\" win=\"W\" defeat=\"D\">"
           "<des>x</des><units/><assaults>" +
           waves + "</assaults></level></levels>";
}

// One assault element.
std::string Wave(int seconds, const std::string& enemies, const std::string& extra = "", int x = 100, int width = 0)
{
    return "<assault time=\"" + std::to_string(seconds) + "\" recruit=\"0\" stop=\"0\" text=\"T\" sound=\"\" x=\"" +
           std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(width) +
           "\" height=\"0\" t_x=\"0\" t_y=\"0\" " + extra + ">" + enemies + "</assault>";
}

CEGUI::String Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

std::string Enemy(const std::string& id, int num)
{
    return "<enemy id=\"" + id + "\" num=\"" + std::to_string(num) + "\"/>";
}

class LevelRun : public GuiWorld {
protected:
    void SetUp() override
    {
        GuiWorld::SetUp();
        m_Ogre->LoadImageCodec();
        m_Ogre->AddGameMaterials();
        // Save files and game.cfg are written in the test's own folder.
        m_Cwd = fs::current_path();
        fs::current_path(m_Dir);
        g_PlayerRecord.Reset();
        g_PlayerName = "tester";
        g_Paused = false;
        g_GameOver = 0;
        g_FrameMilliseconds = 15;
        g_FrameSeconds = 0.015f;
        BindOgreRandomToCrt();
        CrtSrand(11);
    }

    void TearDown() override
    {
        delete m_Gui;
        delete m_Labels;
        delete m_Effects;
        delete m_Units;
        delete m_Camera;
        delete m_Terrain;
        g_PlayerName.clear();
        fs::current_path(m_Cwd);
        GuiWorld::TearDown();
    }

    // The managers as start-up makes them, then the GUI root, which starts the
    // first level. `levels` are the level files' texts; none: the demo levels.
    void Start(const std::vector<std::string>& levels = {})
    {
        if (levels.empty()) {
            for (const char* name : {"level_1.xml", "level_2.xml"})
                fs::create_symlink(SourceDir() + "/data/levels/" + name, m_Dir + "/" + name);
        }
        for (size_t i = 0; i < levels.size(); ++i)
            Write("level_" + std::to_string(i + 1) + ".xml", levels[i]);
        AddDataFolder();
        m_Ogre->AddFolder(MapFolder(), "Main");
        m_Ogre->AddFolder(SourceDir() + "/data/units", "Main");
        m_Ogre->AddFolder(SourceDir() + "/data/effects", "Main");
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        Ogre::SceneManager* scene = m_Ogre->scene();
        m_Terrain = new CGATerrainManager(scene);
        Ogre::Camera* camera = m_Ogre->camera();
        camera->setAspectRatio(800.0f / 600.0f);
        m_Camera = new CGACameraController(camera, scene);
        m_Camera->SetLookAt(Ogre::Vector3(42, 0, 48));
        m_Units = new CGAUnitManager(scene);
        m_Units->LoadUnitTemplates("Main");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
        Ogre::SceneNode* effectRoot = scene->getRootSceneNode()->createChildSceneNode("effect_root");
        m_Effects = new CGAEffectManager(scene, effectRoot, nullptr);
        m_Effects->LoadAllEffects("Main");
        m_Labels = new CGAGUILabelEx;
        m_Gui = new CGAGUIManager;
        m_Main = m_Gui->GetMain();
        ASSERT_NE(m_Main, nullptr);
    }

    // One tick's game part: units unless paused, effects, then the time pulse
    // that runs the main screen's rule check.
    void Tick()
    {
        if (!g_Paused)
            m_Units->Update();
        m_Effects->Update();
        m_Gui->InjectTimePulse();
        m_Labels->Update();
    }
    // Ticks until `done` holds; false when `frames` pass first.
    template <typename Done> bool TickUntil(Done done, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            if (done())
                return true;
            Tick();
        }
        return done();
    }

    std::vector<CGAUnit*> Faction(int faction) const
    {
        std::vector<CGAUnit*> out;
        for (CGAUnit* unit : m_Units->GetUnits())
            if (unit->GetIntAttribute(kFaction) == faction && !unit->IsRemoving() &&
                unit->GetType() != CGAUnitType::kUntargetable)
                out.push_back(unit);
        return out;
    }

    CEGUI::Window* Window(const char* path) const { return m_Main->GetRoot()->getChild(path); }
    void Click(const char* path)
    {
        CEGUI::Window* window = Window(path);
        CEGUI::MouseEventArgs args(window);
        args.button = CEGUI::LeftButton;
        window->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    }
    // The interface point where the world point shows.
    CEGUI::Vector2f Screen(const Ogre::Vector3& world) const
    {
        Ogre::Vector3 screen;
        EXPECT_TRUE(m_Camera->WorldToScreen(world, screen));
        return CEGUI::Vector2f(screen.x * 800.0f, screen.y * 600.0f);
    }
    Ogre::Vector3 Ground(float x, float z) const { return Ogre::Vector3(x, m_Terrain->GetHeightAt(x, z), z); }
    void MouseOnMap(const CEGUI::String& event, float x, float z, CEGUI::MouseButton button = CEGUI::LeftButton)
    {
        CEGUI::MouseEventArgs args(m_Main->GetRoot());
        args.position = Screen(Ground(x, z));
        args.button = button;
        m_Main->GetRoot()->fireEvent(event, args, CEGUI::Window::EventNamespace);
    }
    void ClickMap(float x, float z, CEGUI::MouseButton button = CEGUI::LeftButton)
    {
        MouseOnMap(CEGUI::Window::EventMouseClick, x, z, button);
    }
    void MoveMouse(float x, float z) { MouseOnMap(CEGUI::Window::EventMouseMove, x, z); }

    CGAUnit* Coin(const char* type, int worth, float x, float z)
    {
        CGAUnit* coin = m_Units->NewUnit(type);
        EXPECT_EQ(coin->GetType(), CGAUnitType::kPickup);
        coin->SetIntAttribute(kPrice, worth);
        coin->SetIntAttribute(kFaction, 1);
        coin->SetPositionXZ(x, z);
        return coin;
    }

    PlayerRecord Saved() const
    {
        PlayerRecord record;
        EXPECT_TRUE(LoadPlayerRecord(g_PlayerName, record));
        return record;
    }

    fs::path m_Cwd;
    CGATerrainManager* m_Terrain = nullptr;
    CGACameraController* m_Camera = nullptr;
    CGAUnitManager* m_Units = nullptr;
    CGAEffectManager* m_Effects = nullptr;
    CGAGUILabelEx* m_Labels = nullptr;
    CGAGUIManager* m_Gui = nullptr;
    CGAGUIMain* m_Main = nullptr;
};

} // namespace

TEST_F(LevelRun, DemoLevelOneSendsItsWavesOnTimeIntoTheLanesUntilTheDefenceLineFalls)
{
    Start();
    ASSERT_EQ(g_Levels.size(), 2u);
    EXPECT_EQ(m_Main->GetLevel(), &g_Levels[0]);
    EXPECT_EQ(m_Terrain->GetMapName(), "demo");
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow(), m_Main->GetRoot());
    EXPECT_EQ(g_Silver, 200);
    EXPECT_EQ(g_GoldDropRate, 5);
    EXPECT_EQ(g_SilverDropRate, 30);
    EXPECT_EQ(Window("text")->getText(), CGAGUICommon::AnsiToGuiString(g_Levels[0].name.c_str()));

    // Wave 1 (10 s, three goblins at x 110): sent on the first frame past 10000 ms.
    int frames = 0;
    ASSERT_TRUE(TickUntil([&] { return ++frames, m_Main->GetWaveCounter() == 1; }, 1000));
    EXPECT_EQ(m_Main->GetLevelClock(), 10005);
    EXPECT_EQ(Window("price")->getText(), "200");
    std::vector<CGAUnit*> enemies = Faction(0);
    ASSERT_EQ(enemies.size(), 3u);
    std::set<int> lanes;
    for (CGAUnit* enemy : enemies) {
        EXPECT_EQ(enemy->GetTypeName(), "goblin");
        EXPECT_FLOAT_EQ(enemy->GetPosition().x, 113.0f);
        lanes.insert(static_cast<int>(enemy->GetPosition().z));
    }
    EXPECT_EQ(lanes.size(), 3u);
    for (int z : lanes)
        EXPECT_TRUE(std::count(std::begin(CGAGUIMain::kLanes), std::end(CGAGUIMain::kLanes), z)) << z;
    // The progress counts the waves before this one.
    EXPECT_EQ(Window("cent")->getText(), Utf8("进度 0/3"));

    // Wave 2 (20 s later: 30000 ms): four goblins and an orc.
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 2; }, 1400));
    EXPECT_EQ(m_Main->GetLevelClock(), 30015);
    EXPECT_EQ(Faction(0).size(), 8u);

    // Nobody defends: the enemies walk to the defence line and the level is lost,
    // with nothing banked and nothing saved.
    g_LevelGold = 40;
    ASSERT_TRUE(TickUntil([&] { return g_GameOver == 1 && Window("defeat")->isVisible(); }, 20000));
    EXPECT_TRUE(g_Paused);
    EXPECT_EQ(g_PlayerRecord.Gold, 500);
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 0);
    EXPECT_FALSE(fs::exists(PlayerSavePath(g_PlayerName)));
    EXPECT_NE(Window("defeat/text")->getText().find(CEGUI::String("40")), CEGUI::String::npos);
    EXPECT_FALSE(Window("win")->isVisible());
}
