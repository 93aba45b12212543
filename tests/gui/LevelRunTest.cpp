// Whole level runs on the demo map with the demo units and effects, without a
// screen: waves on the level clock, spawns in the lanes, silver and gold, victory
// and defeat with what they bank and save, and the main screen's commands.
#include "LevelWorld.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <set>
#include <tuple>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "CrtRand.h"
#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAGUIIconEx.h"
#include "GAGUILock.h"
#include "GAGUIMain.h"
#include "GAGUIRecruit.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GAPlayerSave.h"
#include "GARandom.h"
#include "GASettings.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"

using namespace CGAAttributeSlot;
namespace fs = std::filesystem;

namespace {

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
    const std::string stop = extra.find("stop=") == std::string::npos ? " stop=\"0\"" : "";
    return "<assault time=\"" + std::to_string(seconds) + "\" recruit=\"0\"" + stop + " text=\"T\" sound=\"\" x=\"" +
           std::to_string(x) + "\" y=\"0\" width=\"" + std::to_string(width) +
           "\" height=\"0\" t_x=\"0\" t_y=\"0\" " + extra + ">" + enemies + "</assault>";
}

CEGUI::String Utf8(const char* text) { return CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(text)); }

std::string Enemy(const std::string& id, int num)
{
    return "<enemy id=\"" + id + "\" num=\"" + std::to_string(num) + "\"/>";
}

class LevelRun : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("tester");
        CrtSrand(11);
    }

    // The managers as start-up makes them, then the GUI root, which starts the
    // first level unless told not to. `levels` are the level files' texts; none:
    // the demo levels.
    void Start(const std::vector<std::string>& levels = {}, bool startFirst = true)
    {
        if (levels.empty())
            LinkDemoLevels();
        for (size_t i = 0; i < levels.size(); ++i)
            Write("level_" + std::to_string(i + 1) + ".xml", levels[i]);
        BuildManagers([](CGACameraController& camera) {
            camera.SetLookAt(Ogre::Vector3(42, 32, 48));
            camera.Update();
        });
        ASSERT_FALSE(HasFatalFailure());
        // As the start screen's level list starts it.
        if (startFirst)
            m_Gui->StartLevel(0);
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

};

} // namespace

TEST_F(LevelRun, DemoLevelOneSendsItsWavesOnTimeIntoTheLanesUntilTheDefenceLineFalls)
{
    Start();
    ASSERT_EQ(g_Levels.size(), 2u);
    EXPECT_EQ(m_Main->GetLevel(), &g_Levels[0]);
    EXPECT_EQ(m_Terrain->GetMapName(), "demo");
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow(), m_Main->GetRoot());
    EXPECT_EQ(g_Silver, 1300);
    EXPECT_EQ(g_GoldDropRate, 8);
    EXPECT_EQ(g_SilverDropRate, 40);
    EXPECT_EQ(Window("text")->getText(), CGAGUICommon::AnsiToGuiString(g_Levels[0].name.c_str()));

    // The bar starts empty: a recruit call fills it.
    Click("call_recruit");
    EXPECT_EQ(g_Silver, 300);
    Tick();
    EXPECT_TRUE(g_Paused);
    ASSERT_TRUE(Window("recruit")->isVisible());
    ClickIcon(m_Main->GetRecruitPanel()->GetIcon(0));
    Click("recruit/ok");
    EXPECT_FALSE(g_Paused);
    EXPECT_FALSE(Window("recruit")->isVisible());
    ASSERT_NE(m_Main->GetBarIcon(0), nullptr);

    // Wave 1 (20 s, three goblins at x 48): sent on the first frame past 20000 ms,
    // at the column 51 where the enemies' entry shows at the right of the screen.
    int frames = 0;
    ASSERT_TRUE(TickUntil([&] { return ++frames, m_Main->GetWaveCounter() == 1; }, 2000));
    EXPECT_EQ(m_Main->GetLevelClock(), 20010);
    EXPECT_EQ(Window("price")->getText(), "300");
    std::vector<CGAUnit*> enemies = Faction(0);
    ASSERT_EQ(enemies.size(), 3u);
    std::set<int> lanes;
    for (CGAUnit* enemy : enemies) {
        EXPECT_EQ(enemy->GetTypeName(), "goblin");
        EXPECT_FLOAT_EQ(enemy->GetPosition().x, 51.0f);
        lanes.insert(static_cast<int>(enemy->GetPosition().z));
    }
    EXPECT_EQ(lanes.size(), 3u);
    for (int z : lanes)
        EXPECT_TRUE(std::count(std::begin(CGAGUIMain::kLanes), std::end(CGAGUIMain::kLanes), z)) << z;
    // The progress counts the waves before this one.
    EXPECT_EQ(Window("cent")->getText(), Utf8("进度 0/4"));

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

TEST_F(LevelRun, CoinsPayOnceAndVictoryBanksTheGoldRaisesMaxLevelAndSaves)
{
    Start({Level(Wave(1, Enemy("goblin", 2)), 100), Level(Wave(1, Enemy("goblin", 1)))});
    g_PlayerRecord.MaxLevel = 3;
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    EXPECT_EQ(m_Main->GetLevel(), nullptr); // the last wave went out

    // A gold coin adds to the level's gold, a silver coin to the silver; a second
    // click on a coin already taken adds nothing.
    CGAUnit* gold = Coin("gold", 30, 41, 47);
    Coin("goldA", 12, 61, 49);
    ClickMap(41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_LevelGold, 30);
    EXPECT_TRUE(gold->IsRemoving());
    EXPECT_EQ(gold->GetRemoveCountdown(), 200) << "a coin taken goes in 200 ms";
    ClickMap(61, 49);
    EXPECT_EQ(g_Silver, 112);
    ASSERT_EQ(m_Labels->GetLabels().size(), 2u);

    // The field is cleared: victory as soon as the last enemy is gone.
    for (CGAUnit* enemy : Faction(0))
        enemy->SetRemoving(true, 100);
    ASSERT_TRUE(TickUntil([&] { return Window("win")->isVisible(); }, 100));
    EXPECT_TRUE(g_Paused);
    EXPECT_EQ(g_PlayerRecord.Gold, 530);
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 4);
    EXPECT_EQ(Saved().Gold, 530);
    EXPECT_EQ(Saved().MaxLevel, 4);
    EXPECT_EQ(Window("win/text")->getText(), "W" + Utf8("\n获得黄金") + "30");

    // The settings panel's OK ends the pause, but the run stays won: nothing is banked twice.
    Click("main");
    Click("config/ok");
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_EQ(g_PlayerRecord.Gold, 530);
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 4);

    // A restart replays the level from its first wave instead of winning at once.
    Click("main");
    Click("config/restart");
    EXPECT_EQ(m_Main->GetLevel(), &g_Levels[0]);
    EXPECT_EQ(g_Silver, 100);
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    Tick();
    EXPECT_FALSE(Window("win")->isVisible());
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 4);

    // "Next" goes on to the next level of the table.
    for (CGAUnit* enemy : Faction(0))
        enemy->SetRemoving(true, 100);
    ASSERT_TRUE(TickUntil([&] { return Window("win")->isVisible(); }, 200));
    Click("win/ok");
    EXPECT_EQ(m_Main->GetLevelIndex(), 1);
    EXPECT_EQ(g_Silver, 500);
    EXPECT_FALSE(g_Paused);
}

// A win whose save fails says so on the win window; the next save that works
// writes the banked gold.
TEST_F(LevelRun, AWinWhoseSaveFailsSaysSo)
{
    Start({Level(Wave(1, Enemy("goblin", 1)), 100)});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    g_LevelGold = 30;
    for (CGAUnit* enemy : Faction(0))
        enemy->SetRemoving(true, 100);
    g_PlayerSaveRename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    const bool won = TickUntil([&] { return Window("win")->isVisible(); }, 100);
    g_PlayerSaveRename = &std::rename;
    ASSERT_TRUE(won);
    EXPECT_EQ(g_PlayerRecord.Gold, 530);
    EXPECT_EQ(Saved().Gold, 500);
    EXPECT_EQ(Window("win/text")->getText(), "W" + Utf8("\n获得黄金") + "30" + Utf8("\n存档失败，进度未保存"));
    EXPECT_TRUE(m_Log.Has({"SavePlayer: cannot replace"}));
    ASSERT_TRUE(SaveRunningPlayer());
    EXPECT_EQ(Saved().Gold, 530);
}

TEST_F(LevelRun, AnEnemyOnTheDefenceLineLosesTheRunAndBanksNothing)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    g_LevelGold = 25;
    CGAUnit* enemy = m_Units->NewUnit("goblin");
    enemy->SetIntAttribute(kFaction, 0);
    enemy->SetPositionXZ(35, 47);
    ASSERT_TRUE(TickUntil([&] { return Window("defeat")->isVisible(); }, 10));
    EXPECT_EQ(g_GameOver, 1);
    EXPECT_TRUE(g_Paused);
    // The last level of the table counts the waves reached instead.
    EXPECT_EQ(Window("defeat/text")->getText(), Utf8("恭喜你达到0波 \n 请下次再接再厉，挑战云垒的不可能"));
    EXPECT_EQ(g_PlayerRecord.Gold, 500);
    EXPECT_FALSE(fs::exists(PlayerSavePath(g_PlayerName)));
    const int clock = m_Main->GetLevelClock();
    for (int i = 0; i < 10; ++i)
        Tick();
    EXPECT_EQ(m_Main->GetLevelClock(), clock);

    // "Again" restarts the level.
    Click("defeat/ok");
    EXPECT_EQ(g_GameOver, 0);
    EXPECT_FALSE(g_Paused);
    EXPECT_TRUE(m_Units->GetUnits().empty());
    EXPECT_EQ(g_LevelGold, 0);
    EXPECT_FALSE(Window("defeat")->isVisible());
}

TEST_F(LevelRun, WavesFillTheLanesInBatchesOfSix)
{
    // x 100: the first six at column 103 on the six lanes, the next two at 105;
    // then a wave with random columns 55..64 made odd; then a wave of the player's
    // side that skips a lane cell holding a player unit; a loop back adds three.
    Start({Level(Wave(1, Enemy("goblin", 8)) + Wave(1, Enemy("orc", 6), "", 0, 10) +
                 Wave(1, Enemy("swordsman", 6), "faction=\"1\"", 20) + Wave(1, Enemy("goblin", 1), "goto=\"1\"", 40))});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    std::vector<CGAUnit*> goblins = Faction(0);
    ASSERT_EQ(goblins.size(), 8u);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(goblins[static_cast<size_t>(i)]->GetPosition().x, 103.0f);
    EXPECT_FLOAT_EQ(goblins[5]->GetPosition().z, 53.0f);
    std::set<int> lanes;
    for (int i = 0; i < 6; ++i)
        lanes.insert(static_cast<int>(goblins[static_cast<size_t>(i)]->GetPosition().z));
    EXPECT_EQ(lanes, std::set<int>({43, 45, 47, 49, 51, 53}));
    EXPECT_FLOAT_EQ(goblins[6]->GetPosition().x, 105.0f);
    EXPECT_FLOAT_EQ(goblins[7]->GetPosition().x, 105.0f);
    for (CGAUnit* goblin : goblins)
        goblin->SetRemoving(true, 0);
    Tick();
    Tick();

    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 2; }, 100));
    for (CGAUnit* orc : Faction(0)) {
        const int x = static_cast<int>(orc->GetPosition().x);
        EXPECT_TRUE(x % 2 == 1 && x >= 55 && x <= 65) << x;
    }

    // A player unit already stands in one lane cell of column 23.
    CGAUnit* guard = m_Units->NewUnit("swordsman");
    guard->SetIntAttribute(kFaction, 1);
    guard->SetPositionXZ(23, 47);
    m_Units->UpdateUnitCell(guard);
    const size_t before = Faction(1).size();
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 3; }, 100));
    EXPECT_EQ(Faction(1).size(), before + 5);

    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 4; }, 100));
    EXPECT_EQ(m_Main->GetNextAssault(), 1);
    EXPECT_EQ(m_Main->GetLevelClock(), 0);
    EXPECT_EQ(m_Main->GetExtraEnemies(), 3);
    EXPECT_EQ(m_Main->GetLevel(), &g_Levels[0]);
}

TEST_F(LevelRun, StopWavesHoldTheClockWhileEnemiesLive)
{
    Start({Level(Wave(1, Enemy("goblin", 1), "stop=\"1\"") + Wave(1, Enemy("goblin", 1)))});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    Tick();
    const int clock = m_Main->GetLevelClock();
    for (int i = 0; i < 200; ++i)
        Tick();
    EXPECT_EQ(m_Main->GetLevelClock(), clock);
    EXPECT_EQ(m_Main->GetWaveCounter(), 1);
    for (CGAUnit* enemy : Faction(0))
        enemy->SetRemoving(true, 0);
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 2; }, 100));
}

TEST_F(LevelRun, LevelNumbersOutsideTheTableAreRefused)
{
    // Before any level has run, the screen is shown without one: no message, no
    // money, and its restart starts no level.
    Start({Level(Wave(5, Enemy("goblin", 1)), 321)}, false);
    m_Gui->StartLevel(1);
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow(), m_Main->GetRoot());
    EXPECT_FALSE(m_Main->IsLevelRefused());
    EXPECT_EQ(Window("text")->getText(), "");
    // Its frames run no rule of a level: no recruit panel opens, nothing pauses.
    Tick();
    EXPECT_FALSE(Window("recruit")->isVisible());
    EXPECT_FALSE(g_Paused);
    Click("main");
    Click("config/restart");
    EXPECT_EQ(m_Main->GetLevel(), nullptr);
    EXPECT_EQ(g_Silver, 0);
    EXPECT_FALSE(g_Paused);

    m_Gui->StartLevel(0);
    for (int n : {1, -1, 1000}) {
        g_Silver = 7;
        m_Gui->StartLevel(n);
        EXPECT_EQ(m_Main->GetLevelIndex(), 0) << n;
        EXPECT_EQ(g_Silver, 7) << n;
    }
    EXPECT_EQ(m_Terrain->GetMapName(), "demo");
}

TEST_F(LevelRun, PlacingAUnitCostsItsPriceOnOpenGroundOnly)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 60)});
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    ASSERT_NE(swordsman, nullptr);
    ASSERT_EQ(swordsman->Price, 50);

    m_Main->ChooseUnit(*swordsman);
    CGAUnit* preview = m_Main->GetPreviewUnit();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->GetType(), CGAUnitType::kUntargetable);
    EXPECT_TRUE(m_Main->GetPlacementMarker()->getAttachedObject(0)->isVisible());

    // The preview snaps to the centre of its 2-unit cell.
    MoveMouse(40.7f, 47.2f);
    EXPECT_FLOAT_EQ(preview->GetPosition().x, 41.0f);
    EXPECT_FLOAT_EQ(preview->GetPosition().z, 47.0f);
    // Outside the open ground nothing is placed and nothing paid.
    MoveMouse(41, 20);
    ClickMap(41, 20);
    EXPECT_EQ(g_Silver, 60);
    EXPECT_EQ(m_Main->GetPreviewUnit(), preview);

    MoveMouse(41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_Silver, 10);
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_EQ(swordsman->Cooldown, swordsman->Ready);
    std::vector<CGAUnit*> placed = Faction(1);
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0]->GetTypeName(), "swordsman");
    EXPECT_FLOAT_EQ(placed[0]->GetPosition().x, 41.0f);

    // Too little silver: the message, no preview, silver unchanged.
    swordsman->Cooldown = 0;
    m_Main->ChooseUnit(*swordsman);
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_EQ(g_Silver, 10);
    EXPECT_EQ(Window("text")->getText(), Utf8("需要更多银币"));

    // Delete mode removes the player's unit without refund; a right click ends it.
    Click("delete");
    EXPECT_TRUE(m_Main->IsDeleteMode());
    ClickMap(41, 47);
    EXPECT_TRUE(placed[0]->IsRemoving());
    EXPECT_FALSE(m_Main->IsDeleteMode());
    EXPECT_EQ(g_Silver, 10);
}

TEST_F(LevelRun, HeldUnitPointersGoWithTheirUnits)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    CGAUnit* a = m_Units->NewUnit("swordsman");
    CGAUnit* b = m_Units->NewUnit("swordsman");
    g_HoverUnit = a;
    g_HighlightedUnit = b;
    // The rule check drops a unit as soon as it is being removed...
    a->SetRemoving(true, 100);
    Tick();
    EXPECT_EQ(g_HoverUnit, nullptr);
    EXPECT_EQ(g_HighlightedUnit, b);
    // Another unit's deletion leaves the mark on b.
    ASSERT_TRUE(TickUntil([&] { return m_Units->GetUnits().size() == 1; }, 100));
    EXPECT_EQ(g_HighlightedUnit, b);
    // ...and the unit listener when it is deleted, whoever deletes it.
    g_HoverUnit = b;
    m_Units->DestroyAllUnits();
    EXPECT_EQ(g_HoverUnit, nullptr);
    EXPECT_EQ(g_HighlightedUnit, nullptr);
}

TEST_F(LevelRun, SettingsPanelWritesVolumeAndFullScreen)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    std::vector<std::string> calls;
    CGAWindowCommands commands;
    commands.SetFullScreen = [&](bool full) { calls.push_back(full ? "full" : "window"); };
    commands.SetWindowSize = [&](int w, int h) { calls.push_back(std::to_string(w) + "x" + std::to_string(h)); };
    SetWindowCommands(commands);

    Click("main");
    EXPECT_TRUE(g_Paused);
    EXPECT_TRUE(Window("config")->isVisible());
    // "vol" is the slider's value in percent, rounded: 0.53f times 100 is a float
    // just below 53, and two 0.05 steps down from 0.5 leave one just below 0.4.
    for (const auto& [value, percent] :
         std::vector<std::pair<float, int>>{{0.37f, 37}, {0.53f, 53}, {0.59f, 59}, {0.5f - 0.05f - 0.05f, 40}, {1.0f, 100}}) {
        static_cast<CEGUI::Slider*>(Window("config/sound"))->setCurrentValue(value);
        EXPECT_EQ(ReadGameSetting("vol"), percent) << value;
    }

    auto* full = static_cast<CEGUI::ToggleButton*>(Window("config/full"));
    full->setSelected(true);
    Click("config/full");
    EXPECT_EQ(ReadGameSetting("full"), 1);
    full->setSelected(false);
    Click("config/full");
    EXPECT_EQ(ReadGameSetting("full"), 0);
    EXPECT_EQ(calls, std::vector<std::string>({"full", "window", "800x600"}));

    // Clicks on the map are ignored while paused.
    Coin("gold", 30, 41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_LevelGold, 0);
    Click("config/ok");
    EXPECT_FALSE(g_Paused);
    ClickMap(41, 47);
    EXPECT_EQ(g_LevelGold, 30);
    SetWindowCommands({});
}

TEST_F(LevelRun, RecruitPanelFillsTheBarWhoseIconsChooseUnitsToPlace)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 999)});
    CGAGUIRecruit* panel = m_Main->GetRecruitPanel();
    // A new player has the free types of lock.xml, in its order.
    ASSERT_NE(panel->GetIcon(0), nullptr);
    ASSERT_NE(panel->GetIcon(1), nullptr);
    EXPECT_EQ(panel->GetIcon(0)->GetUnit()->Id, "swordsman");
    EXPECT_EQ(panel->GetIcon(1)->GetUnit()->Id, "farmer");
    EXPECT_EQ(panel->GetIcon(2), nullptr);
    EXPECT_EQ(panel->GetIcon(0)->GetSlot(), panel->GetSlotWindow(0));
    EXPECT_EQ(panel->GetSlotWindow(7)->getPosition(),
              CEGUI::UVector2(CEGUI::UDim(0, 76), CEGUI::UDim(0, 76))); // row 1, column 1

    // A call costs 1000 silver; 999 is not enough.
    Click("call_recruit");
    EXPECT_EQ(g_Silver, 999);
    EXPECT_EQ(Window("text")->getText(), Utf8("需要更多银币"));
    g_Silver = 1000;
    Click("call_recruit");
    EXPECT_EQ(g_Silver, 0);
    EXPECT_FALSE(Window("recruit")->isVisible());
    Tick();
    EXPECT_TRUE(Window("recruit")->isVisible());
    EXPECT_TRUE(g_Paused);
    // A second call while the panel is open takes nothing.
    g_Silver = 1000;
    Click("call_recruit");
    EXPECT_EQ(g_Silver, 1000);

    // OK with an empty bar: the message, the panel stays.
    Click("recruit/ok");
    EXPECT_TRUE(Window("recruit")->isVisible());
    EXPECT_TRUE(g_Paused);
    EXPECT_EQ(Window("text")->getText(), Utf8("你必须挑选出征单位！！！"));

    // The second icon goes into bar slot 0 and is disabled; once only.
    CGAGUIIconEx* farmer = panel->GetIcon(1);
    ClickIcon(farmer);
    EXPECT_TRUE(farmer->GetItem()->Disabled);
    ASSERT_NE(m_Main->GetBarIcon(0), nullptr);
    EXPECT_EQ(m_Main->GetBarIcon(0)->GetUnit()->Id, "farmer");
    EXPECT_EQ(m_Main->GetBarIcon(0)->GetSlot(), m_Main->GetSlotWindow(0));
    // The bar's six slots stand in a row along the top edge.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(m_Main->GetSlotWindow(i)->getPosition(),
                  CEGUI::UVector2(CEGUI::UDim(0, 142.0f + 75.0f * i), CEGUI::UDim(0, 7))) << i;
    // Icons are clicked, never dragged, in the panel as in the bar.
    EXPECT_FALSE(farmer->GetWindow()->isDraggingEnabled());
    EXPECT_FALSE(m_Main->GetBarIcon(0)->GetWindow()->isDraggingEnabled());
    ClickIcon(farmer);
    EXPECT_EQ(m_Main->GetBarIcon(1), nullptr);

    // Clicking the bar icon while the panel is open gives the type back.
    ClickIcon(m_Main->GetBarIcon(0));
    EXPECT_EQ(m_Main->GetBarIcon(0), nullptr);
    EXPECT_FALSE(farmer->GetItem()->Disabled);
    EXPECT_FALSE(m_Main->HasRecruitBarUnits());
    Tick(); // the returned icon is deleted outside its own click

    ClickIcon(panel->GetIcon(0));
    ClickIcon(farmer);
    EXPECT_EQ(m_Main->GetBarIcon(0)->GetUnit()->Id, "swordsman");
    EXPECT_EQ(m_Main->GetBarIcon(1)->GetUnit()->Id, "farmer");
    Click("recruit/ok");
    EXPECT_FALSE(Window("recruit")->isVisible());
    EXPECT_FALSE(g_Paused);

    // A bar icon chooses its type; placing it costs its price in silver.
    g_Silver = 60;
    ClickIcon(m_Main->GetBarIcon(0));
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_EQ(m_Main->GetPreviewUnit()->GetTypeName(), "swordsman");
    MoveMouse(41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_Silver, 10);
    ASSERT_EQ(Faction(1).size(), 1u);
    EXPECT_EQ(Faction(1)[0]->GetTypeName(), "swordsman");

    // Only the open recruit panel takes types back: paused by the settings, the bar keeps them.
    Click("main");
    ASSERT_TRUE(g_Paused);
    ClickIcon(m_Main->GetBarIcon(1));
    ASSERT_NE(m_Main->GetBarIcon(1), nullptr);
    EXPECT_EQ(m_Main->GetBarIcon(1)->GetUnit()->Id, "farmer");
    EXPECT_TRUE(farmer->GetItem()->Disabled);

    // A reset empties the bar and refills the grid.
    m_Main->ResetLevel();
    EXPECT_FALSE(m_Main->HasRecruitBarUnits());
    ASSERT_NE(panel->GetIcon(1), nullptr);
    EXPECT_FALSE(panel->GetIcon(1)->GetItem()->Disabled);
}

TEST_F(LevelRun, TheRecruitBarTakesSixDifferentTypes)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    for (const char* type : {"swordsman", "farmer", "monk", "wall", "knight", "king"})
        EXPECT_TRUE(m_Main->AddToRecruitBar(type)) << type;
    EXPECT_FALSE(m_Main->AddToRecruitBar("goblin"));
    for (int i = 0; i < CGAGUIMain::kRecruitSlots; ++i)
        ASSERT_NE(m_Main->GetBarIcon(i), nullptr);
    m_Main->ClearRecruitBar();
    EXPECT_FALSE(m_Main->HasRecruitBarUnits());
    EXPECT_TRUE(m_Main->AddToRecruitBar("monk"));
    EXPECT_FALSE(m_Main->AddToRecruitBar("monk"));
    EXPECT_FALSE(m_Main->AddToRecruitBar("no_such_unit"));
}

TEST_F(LevelRun, TheRecruitGridShowsThirtySixTypesInSixRows)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    CGAGUIRecruit* panel = m_Main->GetRecruitPanel();
    // More icons than the grid holds (one type over and over will do): the first 36
    // fill it row by row, the rest are left out.
    for (int i = 0; i < 40; ++i)
        panel->AddUnitIcon("swordsman", false);
    for (int slot = 0; slot < 36; ++slot) {
        ASSERT_NE(panel->GetIcon(slot), nullptr) << slot;
        EXPECT_EQ(panel->GetIcon(slot)->GetSlot(), panel->GetSlotWindow(slot)) << slot;
        EXPECT_EQ(panel->GetSlotWindow(slot)->getPosition(),
                  CEGUI::UVector2(CEGUI::UDim(0, 10.0f + 66.0f * (slot % 6)), CEGUI::UDim(0, 10.0f + 66.0f * (slot / 6))))
            << slot;
    }
    EXPECT_EQ(panel->GetIcon(36), nullptr);
    EXPECT_EQ(panel->GetIcon(35)->GetUnit()->Id, "swordsman");
}

TEST_F(LevelRun, UnlockingSpendsBankedGoldSetsTheFlagAndSaves)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    CGAGUILock* lock = m_Gui->GetLock();
    ASSERT_NE(lock, nullptr);
    auto icon = [&](const std::string& id) -> CGAGUIIconEx* {
        for (CGAGUIIconEx* i : lock->GetIcons())
            if (i->GetUnit()->Id == id)
                return i;
        return nullptr;
    };
    ASSERT_EQ(lock->GetIcons().size(), 5u);
    CEGUI::Window* root = lock->GetRoot();
    EXPECT_EQ(icon("monk")->GetSlot(), root->getChild("unlock/monk"));
    CGAUnitTemplate* knight = m_Units->GetUnitTemplate("knight");
    CGAUnitTemplate* monk = m_Units->GetUnitTemplate("monk");
    CGAUnitTemplate* wall = m_Units->GetUnitTemplate("wall");
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    ASSERT_FALSE(knight->Unlocked);
    ASSERT_EQ(knight->UnlockPrice, 300);
    ASSERT_EQ(knight->Lock, "swordsman");

    // Opened from the defeat window.
    g_GameOver = 1;
    m_Gui->InjectTimePulse();
    ASSERT_TRUE(Window("defeat")->isVisible());
    Click("defeat/lock");
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    EXPECT_EQ(gui.getRootWindow(), root);
    EXPECT_EQ(g_GameOver, 2);
    EXPECT_EQ(root->getChild("unlock/gold")->getText(), "500");
    CEGUI::Window* text = root->getChild("unlock/Text");

    // A locked prerequisite is named; nothing is spent.
    swordsman->Unlocked = false;
    ClickIcon(icon("knight"));
    EXPECT_EQ(text->getText(), CGAGUICommon::AnsiToGuiString(swordsman->Name.c_str()) + Utf8(" 需要首先解锁！！"));
    EXPECT_EQ(g_PlayerRecord.Gold, 500);
    EXPECT_FALSE(knight->Unlocked);
    swordsman->Unlocked = true;

    // Gold 500, price 300: unlocked, flagged and saved.
    ClickIcon(icon("knight"));
    EXPECT_EQ(text->getText(), Utf8("解锁成功！！"));
    EXPECT_EQ(g_PlayerRecord.Gold, 200);
    EXPECT_TRUE(knight->Unlocked);
    EXPECT_EQ(GetUnlockFlag(g_PlayerRecord, knight->Index), 1);
    EXPECT_EQ(root->getChild("unlock/gold")->getText(), "200");
    PlayerRecord saved;
    ASSERT_TRUE(LoadPlayerRecord(g_PlayerName, saved));
    EXPECT_EQ(saved.Gold, 200);
    EXPECT_EQ(GetUnlockFlag(saved, knight->Index), 1);

    // The same type again: nothing, the message stays.
    text->setText("x");
    ClickIcon(icon("knight"));
    EXPECT_EQ(g_PlayerRecord.Gold, 200);
    EXPECT_EQ(text->getText(), "x");

    // Too little gold: the message; gold never goes below 0.
    ClickIcon(icon("monk"));
    EXPECT_EQ(g_PlayerRecord.Gold, 50);
    ClickIcon(icon("wall"));
    EXPECT_EQ(text->getText(), Utf8("需要更多金币！！"));
    EXPECT_EQ(g_PlayerRecord.Gold, 50);
    EXPECT_FALSE(wall->Unlocked);
    EXPECT_TRUE(monk->Unlocked);

    // A type past the record's 50 flags cannot be kept: not sold.
    g_PlayerRecord.Gold = 1000;
    wall->Index = kUnlockFlagCount;
    ClickIcon(icon("wall"));
    EXPECT_FALSE(wall->Unlocked);
    EXPECT_EQ(g_PlayerRecord.Gold, 1000);
    EXPECT_TRUE(m_Log.Has({"wall", "unlock flag"}));

    // OK: back to the main screen under the defeat window; the run stays lost, so
    // the settings' "continue" does not bring it back.
    Click("unlock/ok", root);
    EXPECT_EQ(gui.getRootWindow(), m_Main->GetRoot());
    EXPECT_EQ(g_GameOver, 1);
    EXPECT_TRUE(Window("defeat")->isVisible());
    EXPECT_TRUE(g_Paused);
    Click("main");
    Click("config/ok");
    const int clock = m_Main->GetLevelClock();
    for (int i = 0; i < 5; ++i)
        Tick();
    EXPECT_TRUE(g_Paused);
    EXPECT_EQ(m_Main->GetLevelClock(), clock);
    EXPECT_TRUE(Window("defeat")->isVisible());

    // Opened again, the panel does not repeat the last visit's answer.
    Click("defeat/lock");
    EXPECT_EQ(text->getText(), "");
    Click("unlock/ok", root);

    // The next run's recruit grid offers the new types in lock.xml's order.
    Click("defeat/ok");
    std::vector<std::string> offered;
    for (int i = 0; m_Main->GetRecruitPanel()->GetIcon(i); ++i)
        offered.push_back(m_Main->GetRecruitPanel()->GetIcon(i)->GetUnit()->Id);
    EXPECT_EQ(offered, (std::vector<std::string>{"swordsman", "farmer", "monk", "knight"}));
}

TEST_F(LevelRun, MalformedUnitListRowsAreSkipped)
{
    fs::remove(m_Dir + "/lock.xml");
    Write("lock.xml", "<locks><lock icon=\"Root/unlock/monk\"/><lock id=\"dragon\" icon=\"Root/unlock/monk\"/>"
                      "<lock id=\"farmer\" icon=\"Root/unlock/farmer\"/><lock id=\"farmer\" icon=\"Root/unlock/wall\"/>"
                      "<lock id=\"monk\" icon=\"Root/unlock/nowhere\"/></locks>");
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    EXPECT_TRUE(m_Log.Has({"lock.xml", "without id"}));
    EXPECT_TRUE(m_Log.Has({"lock.xml", "dragon"}));
    EXPECT_TRUE(m_Log.Has({"lock.xml", "farmer", "again"}));
    EXPECT_TRUE(m_Log.Has({"nowhere", "monk"}));
    ASSERT_EQ(m_Gui->GetLock()->GetIcons().size(), 1u);
    EXPECT_EQ(m_Gui->GetLock()->GetIcons()[0]->GetUnit()->Id, "farmer");
    ASSERT_NE(m_Main->GetRecruitPanel()->GetIcon(0), nullptr);
    EXPECT_EQ(m_Main->GetRecruitPanel()->GetIcon(1), nullptr);

    // Not XML at all: logged, no types.
    Write("lock.xml", "<locks><lock id=");
    EXPECT_TRUE(ReadLockList().empty());
    EXPECT_TRUE(m_Log.Has({"lock.xml", "line"}));
}

TEST_F(LevelRun, AResetForgetsTheLoopsExtraEnemiesAndTheStop)
{
    // Wave 2 loops back to itself: every pass adds three enemies per entry.
    Start({Level(Wave(1, Enemy("goblin", 1)) + Wave(1, Enemy("goblin", 1), "stop=\"1\" goto=\"1\""))});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 2; }, 400));
    EXPECT_EQ(m_Main->GetExtraEnemies(), 3);

    Click("main");
    Click("config/restart");
    EXPECT_EQ(m_Main->GetExtraEnemies(), 0);
    // The stop of the last run does not hold this run's clock while an enemy lives.
    CGAUnit* enemy = m_Units->NewUnit("goblin");
    enemy->SetIntAttribute(kFaction, 0);
    enemy->SetPositionXZ(101, 47);
    Tick();
    const int clock = m_Main->GetLevelClock();
    Tick();
    EXPECT_GT(m_Main->GetLevelClock(), clock);
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 200));
    EXPECT_EQ(Faction(0).size(), 2u); // the one made here and one of the first wave
}

TEST_F(LevelRun, ACoinClickedWhilePlacingOnlyPaysAndTwoCallsInAFrameChargeOnce)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 2500)});
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    m_Main->ChooseUnit(*swordsman);
    CGAUnit* preview = m_Main->GetPreviewUnit();
    ASSERT_NE(preview, nullptr);
    Coin("gold", 30, 41, 47);
    MoveMouse(41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_LevelGold, 30);
    EXPECT_EQ(g_Silver, 2500);
    EXPECT_EQ(m_Main->GetPreviewUnit(), preview);
    for (CGAUnit* unit : Faction(1))
        EXPECT_NE(unit->GetTypeName(), "swordsman");

    // Two calls before the rule check opens the panel: one charge.
    Click("call_recruit");
    Click("call_recruit");
    EXPECT_EQ(g_Silver, 1500);
    Tick();
    EXPECT_TRUE(m_Main->GetRecruitPanel()->IsVisible());
}

TEST_F(LevelRun, ThePreviewIsRedWhereAClickWouldRefuseAndGoesAtTheEndOfARun)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 500)});
    CGAUnit* wall = m_Units->NewUnit("wall");
    wall->SetIntAttribute(kFaction, 1);
    wall->SetPositionXZ(41, 47);
    Tick();
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    m_Main->ChooseUnit(*swordsman);
    CGAUnit* preview = m_Main->GetPreviewUnit();
    ASSERT_NE(preview, nullptr);
    // Open ground first, filed there by a frame; then straight onto the wall.
    MoveMouse(37, 43);
    Tick();
    EXPECT_EQ(preview->GetColour(), Ogre::Vector4(1, 1, 1, 0.5f));
    MoveMouse(41, 47);
    const bool red = preview->GetColour() == Ogre::Vector4(1, 0, 0, 0.5f);
    ClickMap(41, 47);
    const bool refused = g_Silver == 500;
    EXPECT_TRUE(red);
    EXPECT_EQ(red, refused);

    // A defeat ends placing: no preview and no marker under the defeat window.
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    g_GameOver = 1;
    Tick();
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_FALSE(m_Main->GetPlacementMarker()->getAttachedObject(0)->isVisible());

    // The settings opened from under the defeat window come in front of it, also
    // after the player clicked the defeat window (which brings it forward).
    Window("defeat")->activate();
    Click("main");
    EXPECT_TRUE(Window("config")->isInFront(*Window("defeat")));

    // So does a victory.
    Click("defeat/ok");
    m_Main->ChooseUnit(*swordsman);
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    const uint32_t frame = g_FrameMilliseconds;
    g_FrameMilliseconds = 200; // the longest frame the tick gives
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 600));
    g_FrameMilliseconds = frame;
    for (CGAUnit* enemy : Faction(0))
        enemy->SetRemoving(true, 0);
    ASSERT_TRUE(TickUntil([&] { return Window("win")->isVisible(); }, 20));
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_FALSE(m_Main->GetPlacementMarker()->getAttachedObject(0)->isVisible());
}

TEST_F(LevelRun, ARestartEndsPlacingButKeepsDeleteMode)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 500)});
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    m_Main->ChooseUnit(*swordsman);
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    MoveMouse(37, 43);
    Tick();
    ASSERT_TRUE(m_Main->GetPlacementMarker()->getAttachedObject(0)->isVisible());
    // The restart clears the field, the preview with it: nothing may still point there.
    Click("main");
    Click("config/restart");
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_FALSE(m_Main->GetPlacementMarker()->getAttachedObject(0)->isVisible());
    Click("config/ok");
    MoveMouse(39, 45);
    Tick();
    ClickMap(39, 45);
    EXPECT_EQ(g_Silver, 500);
    EXPECT_TRUE(Faction(1).empty());

    // Delete mode outlives a restart.
    Click("delete");
    ASSERT_TRUE(m_Main->IsDeleteMode());
    Click("main");
    Click("config/restart");
    EXPECT_TRUE(m_Main->IsDeleteMode());
}

TEST_F(LevelRun, EachVolumeSliderShowsAndSetsItsOwnVolume)
{
    // No Init: the manager keeps its volumes and plays nothing.
    CGAAudioManager audio;
    audio.SetMusicVolume(0.3f);
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    auto* sound = static_cast<CEGUI::Slider*>(Window("config/sound"));
    auto* music = static_cast<CEGUI::Slider*>(Window("config/music"));
    EXPECT_FLOAT_EQ(music->getCurrentValue(), 0.3f);
    EXPECT_FLOAT_EQ(sound->getCurrentValue(), 0.5f); // "vol" 50 by default

    sound->setCurrentValue(0.8f);
    EXPECT_FLOAT_EQ(audio.GetSoundVolume(), 0.8f);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.3f);
    music->setCurrentValue(0.6f);
    EXPECT_FLOAT_EQ(audio.GetMusicVolume(), 0.6f);
    EXPECT_FLOAT_EQ(audio.GetSoundVolume(), 0.8f);
    EXPECT_EQ(ReadGameSetting("vol"), 80);
}

// An unlock is sold only when the record reaches the disk: a save that fails says
// so and keeps the gold and the lock as they were.
TEST_F(LevelRun, UnlockWhoseSaveFailsKeepsGoldAndLock)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    CGAGUILock* lock = m_Gui->GetLock();
    CGAGUIIconEx* knightIcon = nullptr;
    for (CGAGUIIconEx* i : lock->GetIcons())
        if (i->GetUnit()->Id == "knight")
            knightIcon = i;
    ASSERT_NE(knightIcon, nullptr);
    CGAUnitTemplate* knight = knightIcon->GetUnit();
    m_Units->GetUnitTemplate("swordsman")->Unlocked = true;
    ASSERT_FALSE(knight->Unlocked);
    ASSERT_EQ(g_PlayerRecord.Gold, 500);
    ASSERT_FALSE(g_PlayerName.empty());

    g_PlayerSaveRename = [](const char*, const char*) {
        errno = EIO;
        return -1;
    };
    ClickIcon(knightIcon);
    g_PlayerSaveRename = &std::rename;
    EXPECT_EQ(lock->GetRoot()->getChild("unlock/Text")->getText(), Utf8("存档失败，未能解锁！！"));
    EXPECT_EQ(g_PlayerRecord.Gold, 500);
    EXPECT_FALSE(knight->Unlocked);
    EXPECT_EQ(GetUnlockFlag(g_PlayerRecord, knight->Index), 0);
    EXPECT_EQ(lock->GetRoot()->getChild("unlock/gold")->getText(), "500");
    EXPECT_TRUE(m_Log.Has({"SavePlayer: cannot replace"}));

    // Once saving works again the same click sells it.
    ClickIcon(knightIcon);
    EXPECT_EQ(lock->GetRoot()->getChild("unlock/Text")->getText(), Utf8("解锁成功！！"));
    EXPECT_EQ(g_PlayerRecord.Gold, 200);
    EXPECT_TRUE(knight->Unlocked);
}

// Values at the ends of the int range: the spawn columns step on without
// wrapping, and a win at the largest gold and MaxLevel keeps them there.
TEST_F(LevelRun, ExtremeWaveAndRecordValuesDoNotWrap)
{
    Start({Level(Wave(1, Enemy("goblin", 7), "", 2147483647))});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 100));
    for (CGAUnit* enemy : Faction(0)) {
        // The column is clamped to the board's edge; the batches step on from there.
        EXPECT_GE(enemy->GetPosition().x, 513.0f);
        EXPECT_LE(enemy->GetPosition().x, 515.0f);
        enemy->SetRemoving(true, 0);
    }
    g_PlayerRecord.MaxLevel = std::numeric_limits<int>::max();
    g_PlayerRecord.Gold = std::numeric_limits<int>::max() - 5;
    g_LevelGold = 100;
    ASSERT_TRUE(TickUntil([&] { return Window("win")->isVisible(); }, 100));
    EXPECT_EQ(g_PlayerRecord.MaxLevel, std::numeric_limits<int>::max());
    EXPECT_EQ(g_PlayerRecord.Gold, std::numeric_limits<int>::max());
}

// Delete mode removes the player's own units, never the one that must survive
// (nor an enemy): such a click only ends delete mode.
TEST_F(LevelRun, DeleteModeSparesTheUnitThatMustSurviveAndEnemies)
{
    Start({Level(Wave(100, Enemy("goblin", 1)))});
    CGAUnit* king = m_Units->NewUnit("king");
    king->SetIntAttribute(kFaction, 1);
    king->SetType(CGAUnitType::kMustSurvive);
    king->SetPositionXZ(41, 47);
    CGAUnit* goblin = m_Units->NewUnit("goblin");
    goblin->SetIntAttribute(kFaction, 0);
    goblin->SetPositionXZ(61, 49);
    Tick();
    for (const auto& [unit, x, z] : {std::tuple{king, 41.0f, 47.0f}, std::tuple{goblin, 61.0f, 49.0f}}) {
        Click("delete");
        ASSERT_TRUE(m_Main->IsDeleteMode());
        ClickMap(x, z);
        EXPECT_FALSE(unit->IsRemoving()) << unit->GetTypeName();
        EXPECT_FALSE(m_Main->IsDeleteMode()) << unit->GetTypeName();
    }

    // In delete mode the player's unit under the pointer is marked for removal;
    // the mark follows the pointer.
    CGAUnit* farmer = m_Units->NewUnit("farmer");
    farmer->SetIntAttribute(kFaction, 1);
    farmer->SetPositionXZ(45, 47);
    ASSERT_TRUE(TickUntil([&] { return farmer->GetModel()->GetPartEntity("body") != nullptr; }, 100));
    const Ogre::Entity* body = farmer->GetModel()->GetPartEntity("body");
    auto mark = [&] { return body->getSubEntity(0)->getCustomParameter(1); };
    Click("delete");
    MoveMouse(45, 47);
    EXPECT_EQ(g_HighlightedUnit, farmer);
    EXPECT_EQ(mark(), Ogre::Vector4(0, 0, 0, 5));
    MoveMouse(53, 47);
    EXPECT_EQ(g_HighlightedUnit, nullptr);
    EXPECT_EQ(mark(), Ogre::Vector4(0, 0, 0, 0));
}

// A type that needs another is placed onto a unit of that type, for its price.
TEST_F(LevelRun, AnUpgradeReplacesTheNeededUnitForItsPrice)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 200)});
    CGAUnitTemplate* knight = m_Units->GetUnitTemplate("knight");
    ASSERT_EQ(knight->Need, "swordsman");
    ASSERT_EQ(knight->Price, 120);
    CGAUnit* swordsman = m_Units->NewUnit("swordsman");
    swordsman->SetIntAttribute(kFaction, 1);
    swordsman->SetPositionXZ(41, 47);
    Tick();

    // Onto open ground: nothing; onto the swordsman: paid, replaced, cooling down.
    m_Main->ChooseUnit(*knight);
    MoveMouse(61, 47);
    ClickMap(61, 47);
    EXPECT_EQ(g_Silver, 200);
    // The preview stands in for the unit it would replace: that unit is hidden
    // under it, and shows again once the pointer moves on.
    MoveMouse(41, 47);
    EXPECT_FALSE(swordsman->GetModel()->IsVisible());
    MoveMouse(61, 47);
    EXPECT_TRUE(swordsman->GetModel()->IsVisible());
    MoveMouse(41, 47);
    ClickMap(41, 47);
    EXPECT_EQ(g_Silver, 80);
    EXPECT_TRUE(swordsman->IsRemoving());
    EXPECT_EQ(knight->Cooldown, knight->Ready);
    std::vector<CGAUnit*> knights;
    for (CGAUnit* unit : Faction(1))
        if (unit->GetTypeName() == "knight")
            knights.push_back(unit);
    ASSERT_EQ(knights.size(), 1u);
    EXPECT_FLOAT_EQ(knights[0]->GetPosition().x, 41.0f);

    // Still cooling down: no preview. Ready again but too little silver: the
    // message, and the swordsman below stays.
    g_Silver = 500;
    m_Main->ChooseUnit(*knight);
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_EQ(g_Silver, 500);
    knight->Cooldown = 0;
    CGAUnit* second = m_Units->NewUnit("swordsman");
    second->SetIntAttribute(kFaction, 1);
    second->SetPositionXZ(61, 47);
    Tick();
    g_Silver = 200;
    m_Main->ChooseUnit(*knight);
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    g_Silver = 100;
    MoveMouse(61, 47);
    ClickMap(61, 47);
    EXPECT_EQ(g_Silver, 100);
    EXPECT_FALSE(second->IsRemoving());
    EXPECT_EQ(Window("text")->getText(), Utf8("需要更多银币"));
}

// The placement marker spans the attack range in x and the lanes the unit sees in z.
TEST_F(LevelRun, ThePlacementMarkerCoversRangeAndLanes)
{
    Start({Level(Wave(100, Enemy("goblin", 1)), 500)});
    // A green square of one unit a side, made at twice that size: its four edges
    // as a line list.
    Ogre::SceneNode* node = m_Main->GetPlacementMarker();
    EXPECT_EQ(node->getScale(), Ogre::Vector3(2, 2, 2));
    const auto* square = static_cast<const Ogre::ManualObject*>(node->getAttachedObject(0));
    ASSERT_EQ(square->getSections().size(), 1u);
    const Ogre::RenderOperation* op = square->getSections()[0]->getRenderOperation();
    EXPECT_EQ(op->operationType, Ogre::RenderOperation::OT_LINE_LIST);
    const Ogre::VertexData* data = op->vertexData;
    ASSERT_EQ(data->vertexCount, 8u);
    const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* colour = data->vertexDeclaration->findElementBySemantic(Ogre::VES_DIFFUSE);
    ASSERT_TRUE(position && colour);
    const Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(position->getSource());
    auto* bytes = static_cast<unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    const Ogre::Vector3 corners[4] = {{-0.5f, 0, -0.5f}, {0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}, {-0.5f, 0, 0.5f}};
    for (size_t i = 0; i < 8; ++i) {
        unsigned char* vertex = bytes + (data->vertexStart + i) * buffer->getVertexSize();
        float* xyz = nullptr;
        Ogre::uint32* packed = nullptr;
        position->baseVertexPointerToElement(vertex, &xyz);
        colour->baseVertexPointerToElement(vertex, &packed);
        // Edge i / 2 runs from corner i / 2 to the next one.
        EXPECT_EQ(Ogre::Vector3(xyz[0], xyz[1], xyz[2]), corners[(i / 2 + i % 2) % 4]) << i;
        EXPECT_EQ(*packed, Ogre::VertexElement::convertColourValue(Ogre::ColourValue(0, 1, 0, 1), colour->getType())) << i;
    }
    buffer->unlock();

    m_Main->ChooseUnit(*m_Units->GetUnitTemplate("swordsman"));
    CGAUnit* preview = m_Main->GetPreviewUnit();
    ASSERT_NE(preview, nullptr);
    struct Case {
        int range, vision;
        Ogre::Vector3 scale;
    };
    for (const Case& c : {Case{3, 2, {6, 1, 6}}, Case{0, 1, {2, 1, 2}}, Case{4, 3, {8, 1, 10}}, Case{1, 4, {2, 1, 14}}}) {
        preview->SetIntAttribute(kRange, c.range);
        preview->SetIntAttribute(kVision, c.vision);
        MoveMouse(41, 47);
        EXPECT_EQ(m_Main->GetPlacementMarker()->getScale(), c.scale) << c.range << " " << c.vision;
    }
    // Centred on the preview, just above the ground it stands on.
    const Ogre::Vector3 marker = m_Main->GetPlacementMarker()->getPosition();
    EXPECT_FLOAT_EQ(marker.x, preview->GetPosition().x);
    EXPECT_FLOAT_EQ(marker.z, preview->GetPosition().z);
    EXPECT_NEAR(marker.y, preview->GetPosition().y + 0.05f, 1e-4f);
}

// Each pass of a looping wave sends three more units per enemy entry, and a
// recruiting wave opens the recruit panel on the next rule check.
TEST_F(LevelRun, LoopsAddThreeEnemiesAPassAndRecruitingWavesOpenThePanel)
{
    const std::string recruit = "<assault time=\"1\" recruit=\"1\" stop=\"0\" text=\"T\" sound=\"\" x=\"100\" y=\"0\" "
                                "width=\"0\" height=\"0\" t_x=\"0\" t_y=\"0\">" + Enemy("goblin", 1) + "</assault>";
    Start({Level(recruit + Wave(1, Enemy("goblin", 2), "goto=\"1\""), 500)});
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 1; }, 200));
    EXPECT_TRUE(m_Main->IsRecruitPending());
    Tick();
    EXPECT_TRUE(m_Main->GetRecruitPanel()->IsVisible());
    EXPECT_TRUE(g_Paused);
    m_Main->Resume();
    m_Main->GetRecruitPanel()->SetVisible(false);

    for (const int expected : {2, 5, 8}) {
        for (CGAUnit* enemy : Faction(0))
            enemy->SetRemoving(true, 0);
        Tick();
        const int sent = m_Main->GetWaveCounter();
        ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == sent + 1; }, 400));
        EXPECT_EQ(static_cast<int>(Faction(0).size()), expected) << "pass " << sent;
    }
}

// The message blinks: shown while its time left modulo 1000 is above 200 ms.
// The progress shows "waves/total", but no total on the last level of the table.
TEST_F(LevelRun, MessagesBlinkAndTheLastLevelShowsNoWaveTotal)
{
    Start({Level(Wave(100, Enemy("goblin", 1))), Level(Wave(1, Enemy("goblin", 1)) + Wave(1, Enemy("goblin", 1)))});
    EXPECT_EQ(Window("cent")->getText(), Utf8("进度 0/1"));
    // Frames of 850 ms leave 4150 (150: dark), 3300 (300: shown), 2450 (450: shown).
    m_Main->ShowMessage("x", 5000);
    g_FrameMilliseconds = 850;
    for (const bool shown : {false, true, true}) {
        Tick();
        EXPECT_EQ(Window("text")->isVisible(), shown) << m_Main->GetLevelClock();
    }
    g_FrameMilliseconds = 15;

    m_Gui->StartLevel(1);
    EXPECT_EQ(Window("cent")->getText(), Utf8("进度 0"));
    // Each wave shows the count of the waves before it.
    ASSERT_TRUE(TickUntil([&] { return m_Main->GetWaveCounter() == 2; }, 200));
    EXPECT_EQ(Window("cent")->getText(), Utf8("进度 1"));
}
