// The demo levels played to their end without a screen, as a player would:
// a recruit call, units chosen from the bar and placed into the lanes through
// the main screen's own mouse handling, coins picked up. Placing units sensibly
// wins; placing nothing loses.
#include "LevelWorld.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUIIconEx.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIRecruit.h"
#include "GAGlobals.h"
#include "GARandom.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"

using namespace CGAAttributeSlot;
namespace fs = std::filesystem;

namespace {

// One unit of a player's plan: the type and the cell (column, lane) it goes to.
struct Placement {
    const char* Type;
    int X, Z;
};

// How a run ended.
enum class Outcome { Won, Lost, Undecided };

class DemoPlay : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("player");
    }

    // The managers as start-up makes them, the camera where start-up puts it, the
    // demo levels; then the GUI root.
    void Start(unsigned seed)
    {
        CrtSrand(seed);
        LinkDemoLevels();
        // Where start-up puts the camera.
        BuildManagers([](CGACameraController& camera) {
            camera.SetPitchLimits(Ogre::Vector2(30, 50));
            camera.SetDistanceLimits(Ogre::Vector2(10, 25));
            camera.SetLookAt(Ogre::Vector3(42, 32, 48));
            camera.Zoom(4);
            camera.Rotate(0, -20);
        });
    }

    void Unlock(const char* type)
    {
        CGAUnitTemplate* t = m_Units->GetUnitTemplate(type);
        ASSERT_NE(t, nullptr);
        t->Unlocked = true;
    }

    void Tick()
    {
        LevelWorld::Tick();
        ++m_Frames;
    }

    void Fire(CEGUI::Window* window, const CEGUI::String& event, const CEGUI::Vector2f& position)
    {
        CEGUI::MouseEventArgs args(window);
        args.position = position;
        args.button = CEGUI::LeftButton;
        window->fireEvent(event, args, CEGUI::Window::EventNamespace);
    }
    void Click(const char* path) { Fire(m_Main->GetRoot()->getChild(path), CEGUI::Window::EventMouseClick, {}); }
    void ClickIcon(CGAGUIIconEx* icon)
    {
        ASSERT_NE(icon, nullptr);
        Fire(icon->GetWindow(), CEGUI::Window::EventMouseClick, {});
    }

    // The interface point where the ground at world (x, z) shows; true when it
    // lies on the 800 x 600 screen.
    bool Screen(float x, float z, CEGUI::Vector2f& point) const
    {
        Ogre::Vector3 screen;
        const Ogre::Vector3 world(x, m_Terrain->GetHeightAt(x, z), z);
        if (!m_Camera->WorldToScreen(world, screen))
            return false;
        point = CEGUI::Vector2f(screen.x * 800.0f, screen.y * 600.0f);
        return screen.x > 0 && screen.x < 1 && screen.y > 0 && screen.y < 1;
    }
    // The mouse moved to the ground at (x, z); a frame passes, as it does for a
    // player, so that the unit grid files the preview there; then the click.
    void ClickGround(float x, float z)
    {
        CEGUI::Vector2f point;
        ASSERT_TRUE(Screen(x, z, point)) << x << "," << z << " is off screen";
        Fire(m_Main->GetRoot(), CEGUI::Window::EventMouseMove, point);
        Tick();
        Fire(m_Main->GetRoot(), CEGUI::Window::EventMouseClick, point);
    }

    // The recruit panel is open: these types go into the bar, then OK.
    void Recruit(const std::vector<std::string>& types)
    {
        ASSERT_TRUE(m_Main->GetRecruitPanel()->IsVisible());
        for (const std::string& type : types) {
            bool found = false;
            for (int i = 0; i < 36 && !found; ++i) {
                CGAGUIIconEx* icon = m_Main->GetRecruitPanel()->GetIcon(i);
                if (icon && icon->GetUnit()->Id == type) {
                    ClickIcon(icon);
                    found = true;
                }
            }
            ASSERT_TRUE(found) << type << " is not offered";
        }
        Click("recruit/ok");
        ASSERT_FALSE(g_Paused);
    }

    CGAGUIIconEx* BarIcon(const std::string& type) const
    {
        for (int i = 0; i < CGAGUIMain::kRecruitSlots; ++i)
            if (m_Main->GetBarIcon(i) && m_Main->GetBarIcon(i)->GetUnit()->Id == type)
                return m_Main->GetBarIcon(i);
        return nullptr;
    }

    // The next step of the plan, when its type is ready and paid for: its icon,
    // then a click on its cell. A cell taken already is skipped. True when the
    // step is done.
    bool TryPlace(const Placement& p)
    {
        CGAGUIIconEx* icon = BarIcon(p.Type);
        if (!icon)
            return true;
        CGAUnitTemplate* t = icon->GetUnit();
        if (t->Cooldown > 0 || t->Price > g_Silver)
            return false;
        const size_t before = Mine().size();
        ClickIcon(icon);
        ClickGround(static_cast<float>(p.X), static_cast<float>(p.Z));
        if (m_Main->GetPreviewUnit()) {
            // Refused (the cell is taken): give the step up.
            Fire(m_Main->GetRoot(), CEGUI::Window::EventMouseClick, {});
            m_Main->CancelPlacement();
            ++m_Refused;
            return true;
        }
        EXPECT_EQ(Mine().size(), before + (t->Need.empty() ? 1 : 0)) << p.Type << " at " << p.X << "," << p.Z;
        ++m_Placed;
        return true;
    }

    // Every coin on the field is clicked, as a player does.
    void PickCoins()
    {
        std::vector<Ogre::Vector3> coins;
        for (CGAUnit* unit : m_Units->GetUnits())
            if (unit->GetType() == CGAUnitType::kPickup && !unit->IsRemoving())
                coins.push_back(unit->GetPosition());
        for (const Ogre::Vector3& c : coins) {
            CEGUI::Vector2f point;
            if (Screen(c.x, c.z, point))
                Fire(m_Main->GetRoot(), CEGUI::Window::EventMouseClick, point);
        }
    }

    std::vector<CGAUnit*> Mine() const
    {
        std::vector<CGAUnit*> out;
        for (CGAUnit* unit : m_Units->GetUnits())
            if (unit->GetIntAttribute(kFaction) == 1 && unit->GetType() != CGAUnitType::kPickup &&
                unit->GetType() != CGAUnitType::kUntargetable && !unit->IsRemoving())
                out.push_back(unit);
        return out;
    }

    // Plays the running level to its end (at most `seconds`), placing the plan's
    // units in order as silver and cooldowns allow and picking up coins twice a
    // second; every enemy is checked to come into view.
    Outcome Play(const std::vector<Placement>& plan, int seconds, bool pickCoins = true)
    {
        size_t next = 0;
        for (int frame = 0; frame < seconds * 1000 / 15; ++frame) {
            if (m_Main->GetRoot()->getChild("win")->isVisible())
                return Outcome::Won;
            if (m_Main->GetRoot()->getChild("defeat")->isVisible())
                return Outcome::Lost;
            if (!g_Paused) {
                while (next < plan.size() && TryPlace(plan[next]))
                    ++next;
                if (pickCoins && frame % 33 == 0)
                    PickCoins();
            }
            Tick();
            for (CGAUnit* unit : m_Units->GetUnits()) {
                if (unit->GetIntAttribute(kFaction) != 0 || unit->IsRemoving())
                    continue;
                CEGUI::Vector2f point;
                m_EnemiesInView += Screen(unit->GetPosition().x, unit->GetPosition().z, point);
                ++m_EnemyFrames;
            }
        }
        return Outcome::Undecided;
    }

    int m_Frames = 0, m_Placed = 0, m_Refused = 0;
    long m_EnemiesInView = 0, m_EnemyFrames = 0;
};

// Level 1 as a newcomer plays it with the two free types: two farmers at the
// back, a swordsman at column 43 of every lane, two more farmers, then a second
// swordsman right behind each first one (column 41), and the last farmers.
std::vector<Placement> LevelOnePlan()
{
    std::vector<Placement> plan = {{"farmer", 37, 45}, {"farmer", 37, 51}};
    for (int z : CGAGUIMain::kLanes)
        plan.push_back({"swordsman", 43, z});
    plan.insert(plan.end(), {{"farmer", 37, 43}, {"farmer", 37, 53}});
    for (int z : CGAGUIMain::kLanes)
        plan.push_back({"swordsman", 41, z});
    plan.insert(plan.end(), {{"farmer", 37, 47}, {"farmer", 37, 49}});
    return plan;
}

} // namespace

TEST_F(DemoPlay, LevelOneIsWonByASwordsmanOrTwoInEveryLaneAndFarmersBehind)
{
    Start(1);
    ASSERT_FALSE(HasFatalFailure());
    for (unsigned seed : {1u, 7u, 20261212u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        CrtSrand(seed);
        g_PlayerRecord.Reset();
        m_Gui->StartLevel(0);
        m_Placed = m_Refused = 0;
        m_EnemiesInView = m_EnemyFrames = 0;
        // The recruit call takes 1000 of the level's silver.
        Click("call_recruit");
        Tick();
        Recruit({"swordsman", "farmer"});
        const Outcome outcome = Play(LevelOnePlan(), 400);
        EXPECT_EQ(outcome, Outcome::Won);
        EXPECT_EQ(m_Main->GetWaveCounter(), static_cast<int>(g_Levels[0].assaults.size()));
        EXPECT_EQ(m_Refused, 0);
        EXPECT_GE(m_Placed, 14);
        // Enemies are in view nearly all their lives: they enter at the right of
        // the screen and fall before the defence line at its left.
        EXPECT_GT(m_EnemiesInView * 100, m_EnemyFrames * 95) << m_EnemiesInView << " of " << m_EnemyFrames;
        EXPECT_EQ(g_PlayerRecord.MaxLevel, 1);
        EXPECT_GT(g_PlayerRecord.Gold, 500) << "the gold coins picked up are banked";
        std::printf("seed %u: won after %d s, %d units placed, %d gold, %zu units left\n", seed, m_Frames * 15 / 1000,
                    m_Placed, g_PlayerRecord.Gold - 500, Mine().size());
        m_Frames = 0;
    }
}

TEST_F(DemoPlay, LevelOneIsLostWhenLanesAreLeftOpenOrHeldByOneSwordsman)
{
    Start(3);
    ASSERT_FALSE(HasFatalFailure());
    // Farmers and two swordsmen in each of the first three lanes only; then
    // farmers and a single swordsman in every lane.
    std::vector<Placement> open = {{"farmer", 37, 45}, {"farmer", 37, 51}};
    for (int z : {43, 45, 47})
        open.insert(open.end(), {{"swordsman", 43, z}, {"swordsman", 41, z}});
    std::vector<Placement> thin = {{"farmer", 37, 45}, {"farmer", 37, 51}};
    for (int z : CGAGUIMain::kLanes)
        thin.push_back({"swordsman", 43, z});
    for (const auto& plan : {open, thin}) {
        m_Gui->StartLevel(0);
        Click("call_recruit");
        Tick();
        Recruit({"swordsman", "farmer"});
        EXPECT_EQ(Play(plan, 400), Outcome::Lost) << plan.size() << " units planned";
    }
}

TEST_F(DemoPlay, EveryLevelIsLostWhenNothingIsPlaced)
{
    Start(5);
    for (int level : {0, 1}) {
        SCOPED_TRACE("level " + std::to_string(level + 1));
        m_Gui->StartLevel(level);
        m_Frames = 0;
        m_EnemiesInView = m_EnemyFrames = 0;
        // Level 2 opens the recruit panel itself; a player who chooses but never
        // places is still beaten.
        Outcome outcome = Outcome::Undecided;
        for (int i = 0; i < 400 && !m_Main->GetRecruitPanel()->IsVisible(); ++i)
            Tick();
        if (m_Main->GetRecruitPanel()->IsVisible())
            Recruit({"swordsman"});
        outcome = Play({}, 300);
        EXPECT_EQ(outcome, Outcome::Lost);
        // Lost soon after the first enemies could walk the field, in view.
        EXPECT_LT(m_Frames * 15 / 1000, 60);
        EXPECT_GT(m_EnemiesInView * 100, m_EnemyFrames * 95);
    }
}

// Level 2 with what a player unlocks with a new player's 500 gold: knights
// (300) and monks (150), or knights alone; three swordsmen in every lane without
// them are not enough.
TEST_F(DemoPlay, LevelTwoIsWonWithKnightsUnlockedAndLostWithoutThem)
{
    auto farmers = [](std::vector<Placement>& plan, std::initializer_list<int> lanes) {
        for (int z : lanes)
            plan.push_back({"farmer", 37, z});
    };
    auto row = [](std::vector<Placement>& plan, const char* type, int x) {
        for (int z : CGAGUIMain::kLanes)
            plan.push_back({type, x, z});
    };
    std::vector<Placement> knightsAndMonks, knights, plain;
    farmers(knightsAndMonks, {45, 51});
    row(knightsAndMonks, "swordsman", 43);
    farmers(knightsAndMonks, {43, 53});
    knightsAndMonks.insert(knightsAndMonks.end(), {{"monk", 39, 45}, {"monk", 39, 51}});
    row(knightsAndMonks, "knight", 43);
    row(knightsAndMonks, "swordsman", 41);
    farmers(knightsAndMonks, {47, 49});

    farmers(knights, {45, 51});
    row(knights, "swordsman", 43);
    farmers(knights, {43, 53});
    row(knights, "knight", 43);
    row(knights, "swordsman", 41);
    farmers(knights, {47, 49});
    row(knights, "knight", 41);

    farmers(plain, {45, 51});
    row(plain, "swordsman", 43);
    farmers(plain, {43, 53});
    row(plain, "swordsman", 41);
    row(plain, "swordsman", 45);
    farmers(plain, {47, 49});

    struct Case {
        const char* Name;
        std::vector<std::string> Unlocked;
        const std::vector<Placement>& Plan;
        unsigned Seed;
        Outcome Expected;
    };
    const Case cases[] = {
        {"knights and monks", {"knight", "monk"}, knightsAndMonks, 2, Outcome::Won},
        {"knights and monks", {"knight", "monk"}, knightsAndMonks, 9, Outcome::Won},
        {"knights", {"knight"}, knights, 11, Outcome::Won},
        {"swordsmen only", {}, plain, 2, Outcome::Lost},
        {"swordsmen only", {}, plain, 9, Outcome::Lost},
    };
    Start(2);
    ASSERT_FALSE(HasFatalFailure());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Name) + ", seed " + std::to_string(c.Seed));
        CrtSrand(c.Seed);
        std::vector<std::string> bar = {"swordsman", "farmer"};
        for (const char* type : {"knight", "monk"}) {
            m_Units->GetUnitTemplate(type)->Unlocked = false;
        }
        for (const std::string& type : c.Unlocked) {
            Unlock(type.c_str());
            bar.push_back(type);
        }
        m_Gui->StartLevel(1);
        m_Frames = m_Placed = m_Refused = 0;
        m_EnemiesInView = m_EnemyFrames = 0;
        // The first wave crowns the king and opens the recruit panel.
        for (int i = 0; i < 400 && !m_Main->GetRecruitPanel()->IsVisible(); ++i)
            Tick();
        Recruit(bar);
        EXPECT_EQ(Play(c.Plan, 400), c.Expected);
        EXPECT_GT(m_EnemiesInView * 100, m_EnemyFrames * 95);
    }
}

// A wall stops an enemy in its lane, without pushing it into the next one, while
// the swordsman right behind the wall reaches over it; walls and swordsmen
// stand side by side in neighbouring cells.
TEST_F(DemoPlay, AWallHoldsAnEnemyForTheSwordsmanBehindIt)
{
    Start(6);
    ASSERT_FALSE(HasFatalFailure());
    Unlock("wall");
    m_Gui->StartLevel(0);
    ASSERT_TRUE(m_Main->AddToRecruitBar("wall"));
    ASSERT_TRUE(m_Main->AddToRecruitBar("swordsman"));
    g_Silver = 1000;
    const std::vector<Placement> plan = {{"wall", 45, 47}, {"swordsman", 43, 47}, {"swordsman", 45, 45},
                                         {"wall", 45, 49}, {"swordsman", 43, 49}};
    size_t next = 0;
    for (int frame = 0; frame < 2000 && next < plan.size(); ++frame) {
        if (TryPlace(plan[next]))
            ++next;
        Tick();
    }
    EXPECT_EQ(m_Placed, 5);
    EXPECT_EQ(m_Refused, 0);

    CGAUnit* goblin = m_Units->NewUnit("goblin");
    goblin->SetIntAttribute(kFaction, 0);
    goblin->SetPositionXZ(51, 47);
    goblin->SetGoal(30, 0);
    CGAUnit* wall = nullptr;
    for (CGAUnit* unit : Mine())
        if (unit->GetTypeName() == "wall" && unit->GetPosition().z == 47.0f)
            wall = unit;
    ASSERT_NE(wall, nullptr);
    bool died = false;
    for (int frame = 0; frame < 2000 && !died; ++frame) {
        Tick();
        EXPECT_FLOAT_EQ(goblin->GetPosition().z, 47.0f);
        EXPECT_GT(goblin->GetPosition().x, 46.0f) << "the goblin passed the wall";
        died = goblin->GetIntAttribute(kHp) <= 0;
    }
    EXPECT_TRUE(died);
    EXPECT_GT(wall->GetIntAttribute(kHp), 500);
    EXPECT_EQ(g_GameOver, 0);
}
