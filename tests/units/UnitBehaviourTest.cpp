/*
 * Tests unit behaviour in a world and in isolation: target search along a lane, attack and heal
 * cooldowns, income, status timers, enemies walking to the defence line, removal and deaths,
 * standing on the ground, fading, turning and path following. UnitWorld tests call Start to build
 * a world, Spawn to place a unit of a type at x and z, and Frames to run world updates, which the
 * tests' own comments count as 15 ms each. UnitMovement tests build units with no world, set
 * g_FrameSeconds themselves and put 0.015 back at the end.
 */
#include <gtest/gtest.h>

#include <climits>

#include <cmath>
#include <set>

#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include "GACollideManager.h"
#include "GAMover.h"
#include "GAUnitAction.h"
#include "GAUnitHooks.h"
#include "GAUnitModel.h"
#include "UnitWorld.h"

using namespace CGAAttributeSlot;

namespace {

// Empty when the unit has no current action, so comparisons never dereference null.
std::string ActionName(const CGAUnit* unit)
{
    return unit->GetCurrentAction() ? unit->GetCurrentAction()->GetName() : std::string();
}

// Sets the unit's heading (not its yaw) to `degrees`, through FaceTo.
void HeadTo(CGAUnit& unit, float degrees)
{
    const Ogre::Vector3 w = unit.GetWorldPosition();
    // Aims at a point 10 away along the heading, with sin giving the x offset and cos the z
    // offset; headings past 180 are built from the opposite half-turn.
    float radians = degrees * 3.14f / 180.0f;
    if (degrees <= 180.0f)
        unit.FaceTo(w.x + 10.0f * std::sin(radians), w.z + 10.0f * std::cos(radians), false);
    else
        unit.FaceTo(w.x - 10.0f * std::sin(radians - 3.14f), w.z - 10.0f * std::cos(radians - 3.14f), false);
}

} // namespace

TEST_F(UnitWorld, FindTargetLooksAlongItsLaneWithinRange)
{
    Start();
    struct Foe {
        float x, z;
        float radius;
    };
    struct Case {
        const char* what;
        int vision, range, halfWidth;
        std::vector<Foe> foes;
        int expected; // index into foes, -1 for none
    } cases[] = {
        {"vision 1: the own row", 1, 9, 1, {{22.0f, 21.0f, 0.5f}}, 0},
        {"vision 0: no band to search, not even the own row", 0, 9, 1, {{22.0f, 21.0f, 0.5f}}, -1},
        {"vision 1: 0.2 off the row is out", 1, 9, 1, {{22.0f, 21.2f, 0.5f}}, -1},
        {"vision 1: the next row is out", 1, 9, 1, {{22.0f, 23.0f, 0.5f}}, -1},
        {"vision 2: the next row is in", 2, 9, 1, {{22.0f, 23.0f, 0.5f}}, 0},
        {"vision 2: 2.2 off is out", 2, 9, 1, {{22.0f, 23.2f, 0.5f}}, -1},
        {"vision 2: two rows off is out", 2, 9, 1, {{22.0f, 25.0f, 0.5f}}, -1},
        {"range 9 searches 4 cells: dx 8.8 is in", 1, 9, 4, {{29.3f, 21.0f, 0.5f}}, 0},
        {"range 9: dx 9.1 is out though scanned", 1, 9, 4, {{29.6f, 21.0f, 0.5f}}, -1},
        {"cells beyond 4 are not scanned", 1, 30, 4, {{30.5f, 21.0f, 0.5f}}, -1},
        {"the nearest along x", 1, 9, 4, {{23.5f, 21.0f, 0.5f}, {21.5f, 21.0f, 0.5f}}, 1},
        {"a point-sized foe found first ends the search", 1, 9, 4, {{17.0f, 21.0f, 0.05f}, {21.0f, 21.0f, 0.5f}}, 0},
        {"equal dx: the later in the scan", 1, 9, 4, {{19.5f, 21.0f, 0.5f}, {21.5f, 21.0f, 0.5f}}, 1},
    };
    // Each case empties the world, then respawns the fighter and its foes, and one frame files
    // them before FindTarget runs with the case's half-width.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Units->DestroyAllUnits();
        CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
        fighter->SetIntAttribute(kVision, c.vision);
        fighter->SetIntAttribute(kRange, c.range);
        std::vector<CGAUnit*> foes;
        for (const Foe& f : c.foes) {
            // Foes here are spawned with a last argument of 0, as the foes throughout these tests
            // are.
            foes.push_back(Spawn("wall", f.x, f.z, 0));
            foes.back()->SetRadius(f.radius);
        }
        Frames(1);
        CGAUnit* found = fighter->FindTarget(c.halfWidth);
        EXPECT_EQ(found, c.expected < 0 ? nullptr : foes[c.expected]);
        // FindTarget also stores what it finds, which PeekTarget reads back.
        EXPECT_EQ(fighter->PeekTarget(), found);
    }
}

TEST_F(UnitWorld, FindTargetSkipsWhatCannotBeAttacked)
{
    Start();
    CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* friendUnit = Spawn("wall", 21.0f, 21.0f);
    CGAUnit* dead = Spawn("wall", 21.0f, 21.0f, 0);
    dead->SetIntAttribute(kHp, 0);
    CGAUnit* hidden = Spawn("wall", 21.0f, 21.0f, 0);
    CGAUnit* preview = Spawn("preview", 21.0f, 21.0f, 0);
    Frames(1);
    // hp goes to 0 again after the frame, right before the searches.
    dead->SetIntAttribute(kHp, 0);
    // A hidden time of 2 keeps this unit out of the search; at 1 it can be found.
    hidden->SetIntAttribute(kHiddenTime, 2);
    EXPECT_EQ(fighter->FindTarget(1), nullptr);
    hidden->SetIntAttribute(kHiddenTime, 1);
    EXPECT_EQ(fighter->FindTarget(1), hidden);
    fighter->SetPositionXZ(1.5f, 21.0f); // logic 0 under the fighter
    EXPECT_EQ(fighter->FindTarget(1), nullptr);
    (void)friendUnit;
    (void)preview;
}

TEST_F(UnitWorld, FightersStrikeOnTheirCooldownAndDropFallenTargets)
{
    Start();
    CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* foe = Spawn("wall", 22.0f, 21.0f, 0);
    fighter->SetIntAttribute(kAttackCooldown, 100000);
    Frames(2); // the first frame files the foe after the fighter's turn; then it is noticed
    EXPECT_EQ(fighter->PeekTarget(), foe);
    EXPECT_EQ(ActionName(fighter), "ready") << "noticing is no attack";
    fighter->SetIntAttribute(kAttackCooldown, 0);
    Frames(1); // cooldown out: searches range / 2 = 4 cells, strikes, waits 1000 ms
    EXPECT_EQ(fighter->PeekTarget(), foe);
    EXPECT_EQ(ActionName(fighter), "attack");
    EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), 1000);
    Frames(10);
    // Ten frames of 15 ms take 150 off the 1000.
    EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), 850);
    foe->SetIntAttribute(kHp, 0);
    Frames(1);
    EXPECT_EQ(fighter->PeekTarget(), nullptr);
    EXPECT_EQ(fighter->GetIntAttribute(kSlowTime), 1);

    // Slowed, the cooldown runs at half speed; the slow timer runs out in time.
    fighter->SetIntAttribute(kSlowTime, 301);
    int before = fighter->GetIntAttribute(kAttackCooldown);
    Frames(2);
    // Slowed, each frame takes 7.5 ms instead of 15, and the result is cut to an int after every
    // frame, so two frames leave int(int(before - 7.5) - 7.5).
    EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), static_cast<int>(static_cast<int>(before - 7.5f) - 7.5f))
        << "cut to whole ms every frame";
    EXPECT_FLOAT_EQ(fighter->GetSpeedFactor(), 0.5f);
}

// A cooldown that comes down to 1 ms strikes in that frame; 2 ms waits a frame.
TEST_F(UnitWorld, AFighterStrikesWhenItsCooldownReachesOne)
{
    Start();
    struct Case {
        int before, after;
        const char* action;
    } cases[] = {{17, 2, "ready"}, {16, 1000, "attack"}, {15, 1000, "attack"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        m_Units->DestroyAllUnits();
        CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
        CGAUnit* foe = Spawn("wall", 22.0f, 21.0f, 0);
        fighter->SetIntAttribute(kAttackCooldown, 100000);
        Frames(2);
        ASSERT_EQ(fighter->PeekTarget(), foe);
        fighter->SetIntAttribute(kAttackCooldown, c.before);
        Frames(1); // 15 ms off
        EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), c.after);
        EXPECT_EQ(ActionName(fighter), c.action);
    }
}

TEST_F(UnitWorld, StunKeepsTheCooldownWhileSlowCountsAndHidingWaits)
{
    Start();
    CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
    fighter->SetIntAttribute(kAttackCooldown, 500);
    fighter->SetIntAttribute(kStunTime, 300);
    fighter->SetIntAttribute(kSlowTime, 400);
    fighter->SetIntAttribute(kHiddenTime, 1000);
    // Over ten frames of 15 ms both the stun and the slow lose 150, while the stun holds the
    // cooldown and the hidden timer waits.
    Frames(10);
    EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), 500);
    EXPECT_EQ(fighter->GetIntAttribute(kStunTime), 150);
    EXPECT_EQ(fighter->GetIntAttribute(kSlowTime), 250);
    EXPECT_EQ(fighter->GetIntAttribute(kHiddenTime), 1000) << "the hidden timer waits while stunned or slowed";
    Frames(10); // the 20th frame still counts the stun down
    EXPECT_LE(fighter->GetIntAttribute(kStunTime), 1);
    EXPECT_EQ(fighter->GetIntAttribute(kAttackCooldown), 500);
    // The stun over, the cooldown starts to fall.
    Frames(1);
    EXPECT_LT(fighter->GetIntAttribute(kAttackCooldown), 500);
}

namespace {
// One call captured from the unit label handler.
struct ShownLabel {
    std::string Text;
    Ogre::Vector3 Position;
    float Seconds;
    std::string Font;
};
// At file scope, so a lambda with no captures can fill it.
std::vector<ShownLabel> s_Labels;
} // namespace

TEST_F(UnitWorld, IncomeUnitsEarnSeventyToAHundredPercentOnTheirInterval)
{
    Start();
    s_Labels.clear();
    SetUnitLabelHandler([](const std::string& text, const Ogre::Vector3& position, float seconds,
                           const std::string& font) { s_Labels.push_back({text, position, seconds, font}); });
    CGAUnit* farmer = Spawn("farmer", 20.5f, 21.0f);
    ASSERT_EQ(farmer->GetIntAttribute(kAttackValue), 100);
    std::vector<int> incomes;
    int last = g_Silver;
    int frames = 0;
    std::vector<int> at;
    // Twenty intervals of 334 frames plus one frame: the first income and twenty more.
    for (; frames < 20 * 334 + 1; ++frames) {
        m_Units->Update();
        if (g_Silver != last) {
            incomes.push_back(g_Silver - last);
            at.push_back(frames);
            last = g_Silver;
        }
    }
    ASSERT_EQ(incomes.size(), 21u) << "at once, then every 5000 ms";
    EXPECT_EQ(at[1] - at[0], 334) << "5000 ms in frames of 15 ms";
    std::set<int> distinct(incomes.begin(), incomes.end());
    for (int income : incomes) {
        EXPECT_GE(income, 70);
        EXPECT_LE(income, 100);
    }
    // More than three distinct amounts shows that each income is drawn within 70 to 100 of the
    // attack value 100.
    EXPECT_GT(distinct.size(), 3u);
    // Every income shows its white "+$" label at the unit for 3 s.
    SetUnitLabelHandler(nullptr);
    ASSERT_EQ(s_Labels.size(), incomes.size());
    for (size_t i = 0; i < incomes.size(); ++i) {
        EXPECT_EQ(s_Labels[i].Text, "{colour,FFFFFFFF}+$" + std::to_string(incomes[i]));
        EXPECT_EQ(s_Labels[i].Position, farmer->GetPosition());
        EXPECT_EQ(s_Labels[i].Seconds, 3.0f);
        EXPECT_EQ(s_Labels[i].Font, "simhei-10");
    }
}

TEST_F(UnitWorld, IncomeAsLargeAsAnIntStopsTheSilverAtItsLimits)
{
    Start();
    CGAUnit* farmer = Spawn("farmer", 20.5f, 21.0f);
    struct Case {
        int value, silverBefore, low, high;
    } cases[] = {{INT_MAX, INT_MAX - 10, INT_MAX, INT_MAX},
                 {INT_MAX, 0, 1503238000, INT_MAX},
                 {INT_MIN, INT_MIN + 10, INT_MIN, INT_MIN},
                 {INT_MIN, 0, INT_MIN, -1503238000}};
    for (const Case& c : cases) {
        farmer->SetIntAttribute(kAttackValue, c.value);
        farmer->SetIntAttribute(kAttackCooldown, 0);
        g_Silver = c.silverBefore;
        Frames(1);
        EXPECT_GE(g_Silver, c.low) << c.value << " on " << c.silverBefore;
        EXPECT_LE(g_Silver, c.high) << c.value << " on " << c.silverBefore;
    }
    // An interval as long as an int: the next income waits, it does not come at once.
    farmer->SetIntAttribute(kAttackInterval, INT_MAX);
    farmer->SetIntAttribute(kAttackValue, 100);
    // A cooldown far below zero still pays in this frame; the INT_MAX ms interval then keeps the
    // next income away.
    farmer->SetIntAttribute(kAttackCooldown, INT_MIN + 5);
    g_Silver = 0;
    Frames(1);
    EXPECT_GE(g_Silver, 70) << "a cooldown below zero pays";
    Frames(10);
    EXPECT_LE(g_Silver, 100) << "then the interval of INT_MAX ms runs";
}

TEST_F(UnitWorld, HealersMendTheNearestHurtAllyInRange)
{
    Start();
    CGAUnit* healer = Spawn("healer", 20.5f, 21.0f);
    CGAUnit* whole = Spawn("fighter", 21.5f, 21.0f);
    CGAUnit* hurtNear = Spawn("fighter", 23.5f, 21.0f);
    CGAUnit* hurtFar = Spawn("fighter", 25.5f, 21.0f);
    CGAUnit* hurtOffRow = Spawn("fighter", 21.0f, 23.0f);
    CGAUnit* hurtFoe = Spawn("enemy", 21.0f, 21.0f);
    // All but the healer and the whole fighter drop to 10 hp.
    for (CGAUnit* u : {hurtNear, hurtFar, hurtOffRow, hurtFoe})
        u->SetIntAttribute(kHp, 10);
    for (CGAUnit* u : {whole, hurtNear, hurtFar, hurtOffRow, hurtFoe})
        u->SetIntAttribute(kStunTime, 100000); // keep them still
    healer->SetIntAttribute(kAttackCooldown, 100000);
    Frames(1); // files them all
    healer->SetIntAttribute(kAttackCooldown, 0);
    Frames(1);
    // hurtNear, 3 away on the row, wins; hurtFoe and hurtOffRow are nearer along x yet are passed
    // over, and hurtFar is further.
    EXPECT_EQ(healer->PeekTarget(), hurtNear);
    EXPECT_EQ(ActionName(healer), "attack");
    // A heal sets the cooldown to 2000.
    EXPECT_EQ(healer->GetIntAttribute(kAttackCooldown), 2000);
    healer->SetIntAttribute(kHp, 1);
    healer->SetIntAttribute(kAttackCooldown, 0);
    Frames(1);
    EXPECT_EQ(healer->PeekTarget(), healer) << "a hurt healer mends itself first";
}

TEST_F(UnitWorld, HealersMendWithinTheirRangeAndBand)
{
    Start();
    struct Patient {
        float x, z;
        const char* type;
        int hp;
    };
    struct Case {
        const char* what;
        int vision;
        std::vector<Patient> patients;
        int expected; // index into patients, -1 for none
    } cases[] = {
        {"exactly at the range (6) is out", 1, {{26.5f, 21.0f, "wall", 10}}, -1},
        {"just inside the range", 1, {{26.4f, 21.0f, "wall", 10}}, 0},
        {"the fallen are past mending", 1, {{22.5f, 21.0f, "wall", 0}}, -1},
        {"previews are never mended", 1, {{22.5f, 21.0f, "preview", 10}}, -1},
        {"equally near: the later in the scan", 1, {{18.5f, 21.0f, "wall", 10}, {22.5f, 21.0f, "wall", 10}}, 1},
        {"vision 2: the next row is in", 2, {{20.5f, 23.0f, "wall", 10}}, 0},
        {"vision 2: 2.2 off is out", 2, {{20.5f, 23.2f, "wall", 10}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_Units->DestroyAllUnits();
        CGAUnit* healer = Spawn("healer", 20.5f, 21.0f);
        healer->SetIntAttribute(kVision, c.vision);
        healer->SetIntAttribute(kAttackCooldown, 100000);
        std::vector<CGAUnit*> patients;
        for (const Patient& p : c.patients) {
            // Patients are spawned with a last argument of 1 and given 300 max hp, so those at 10
            // hp are hurt.
            patients.push_back(Spawn(p.type, p.x, p.z, 1));
            patients.back()->SetIntAttribute(kMaxHp, 300);
            patients.back()->SetIntAttribute(kHp, p.hp);
        }
        Frames(1); // files them all
        healer->SetIntAttribute(kAttackCooldown, 0);
        Frames(1);
        EXPECT_EQ(healer->PeekTarget(), c.expected < 0 ? nullptr : patients[c.expected]);
    }
}

TEST_F(UnitWorld, AnEnemyWalksItsLaneToTheDefenceLine)
{
    Start();
    CGAUnit* enemy = Spawn("enemy", 40.5f, 21.0f);
    enemy->SetGoal(2, 0); // goal z 0 means: along the own row
    uint64_t searches = CGAUnit::GetPathSearchCount();
    int frames = 0;
    bool ran = false;
    // Runs until the game ends or 2000 frames pass, noting whether the enemy ever played run.
    while (!g_GameOver && frames < 2000) {
        m_Units->Update();
        ran = ran || ActionName(enemy) == "run";
        ++frames;
    }
    EXPECT_EQ(g_GameOver, 1);
    EXPECT_TRUE(ran);
    // It ends on the defence line, between x 3.9 and 4.
    EXPECT_LT(enemy->GetPosition().x, 4.0f);
    EXPECT_GE(enemy->GetPosition().x, 3.9f);
    EXPECT_NEAR(enemy->GetPosition().z, 21.0f, 0.01f);
    // 36.5 world units at speed 4 and 15 ms a frame is about 608 frames, give or take 10.
    EXPECT_NEAR(frames, 36.5 / (4 * 0.015), 10) << "speed 4";
    // The whole walk takes at most two path searches.
    EXPECT_LE(CGAUnit::GetPathSearchCount() - searches, 2u);
    EXPECT_FALSE(enemy->IsRemoving());
}

TEST_F(UnitWorld, AnEnemyMeetingAFighterStopsAndFights)
{
    Start();
    CGAUnit* enemy = Spawn("enemy", 30.5f, 21.0f);
    enemy->SetGoal(2, 0);
    CGAUnit* fighter = Spawn("wall", 20.5f, 21.0f);
    Frames(400);
    EXPECT_EQ(enemy->PeekTarget(), fighter);
    EXPECT_FALSE(enemy->IsMoving());
    EXPECT_NEAR(enemy->GetPosition().x, 22.5f, 1.0f) << "range 2: stops within reach";
    EXPECT_EQ(g_GameOver, 0);
}

TEST_F(UnitWorld, ABoxedInEnemyStandsWithoutSearchingEveryFrame)
{
    // A ring of obstacle cells from 29 to 33 on both axes walls the enemy in; cells are indexed x
    // + z * kMapCells.
    for (int z = 19; z <= 23; ++z) {
        for (int x = 29; x <= 33; ++x) {
            if (x == 29 || x == 33 || z == 19 || z == 23)
                m_Obstacle[x + z * kMapCells] = 50;
        }
    }
    Start();
    CGAUnit* enemy = Spawn("enemy", 31.5f, 21.5f);
    enemy->SetGoal(2, 0);
    uint64_t searches = CGAUnit::GetPathSearchCount();
    Frames(300);
    // Boxed in, it may search a few times but not every frame: at most 3 in 300 frames.
    EXPECT_LE(CGAUnit::GetPathSearchCount() - searches, 3u);
    EXPECT_GT(enemy->GetPosition().x, 29.0f) << "it stays in its box";
    EXPECT_FALSE(enemy->IsRemoving());

    // Lifted out of the box, it searches again from its new cell and walks on.
    enemy->SetPositionXZ(26.5f, 21.5f);
    searches = CGAUnit::GetPathSearchCount();
    Frames(50);
    EXPECT_GE(CGAUnit::GetPathSearchCount() - searches, 1u);
    EXPECT_LT(enemy->GetPosition().x, 25.0f);
}

TEST_F(UnitWorld, WithoutAMapEnemiesStand)
{
    // With the third argument false there is no map: no search is made and the enemy stays where
    // it was put.
    Start("", "", false);
    CGAUnit* enemy = Spawn("enemy", 31.5f, 21.5f);
    enemy->SetGoal(2, 0);
    uint64_t searches = CGAUnit::GetPathSearchCount();
    Frames(50);
    EXPECT_EQ(CGAUnit::GetPathSearchCount(), searches);
    EXPECT_EQ(enemy->GetPosition(), Ogre::Vector3(31.5f, 0, 21.5f));
}

TEST_F(UnitWorld, GoalsAndArrival)
{
    Start();
    CGAUnit* walker = Spawn("enemy", 20.5f, 47.5f);
    walker->SetGoal(50, 0);
    Frames(1);
    ASSERT_FALSE(walker->GetPath().empty());
    EXPECT_EQ(walker->GetPath().front(), Ogre::Vector3(20.5f, 0, 47.5f)) << "the own position comes first";
    EXPECT_EQ(walker->GetPath().back(), Ogre::Vector3(50, 0, 47)) << "goal z 0 is the own row";

    CGAUnit* arriving = Spawn("enemy", 30.5f, 41.0f);
    // The goal lies so close that the first frame reaches it and puts the unit into removal.
    arriving->SetGoal(31, 42);
    Frames(1);
    EXPECT_TRUE(arriving->IsRemoving());
    int countdown = arriving->GetRemoveCountdown();
    Frames(10);
    EXPECT_EQ(arriving->GetRemoveCountdown(), countdown - 150) << "the countdown is not re-armed";
    Frames(60);
    // Seventy frames after arrival the countdown has run out and the unit is gone.
    EXPECT_FALSE(IsLive(arriving));
    EXPECT_EQ(m_Effects.Count("money2"), 0) << "arriving is no death";
}

TEST_F(UnitWorld, DeathsHappenOnce)
{
    Start();
    // The king must survive, so its fall ends the game.
    CGAUnit* king = Spawn("king", 20.5f, 21.0f);
    CGAUnit* enemy = Spawn("enemy", 40.5f, 25.0f);
    CGAUnit* noDie = Spawn("nodie", 40.5f, 31.0f);
    for (CGAUnit* u : {king, enemy, noDie})
        u->SetIntAttribute(kHp, 0);
    Frames(1);
    EXPECT_EQ(g_GameOver, 1) << "the unit that must survive fell";
    EXPECT_EQ(ActionName(king), "die");
    EXPECT_TRUE(king->IsRemoving());
    EXPECT_EQ(ActionName(noDie), "ready") << "its type has no \"die\"";
    EXPECT_EQ(m_Effects.Count("money2"), 2) << "a coin for each fallen enemy, none for the king";
    g_GameOver = 0;
    // 133 more frames, about 2000 ms with the first, leave all three units; two more frames remove
    // them.
    Frames(133);
    EXPECT_EQ(g_GameOver, 0);
    EXPECT_EQ(m_Effects.Count("money2"), 2);
    EXPECT_EQ(m_Units->GetUnits().size(), 3u) << "2000 ms after the death";
    Frames(2);
    EXPECT_TRUE(m_Units->GetUnits().empty()) << "the unit without \"die\" goes as well";
}

TEST_F(UnitWorld, AUnitGoingDoesNotLoseTheLevelAtTheDefenceLine)
{
    Start();
    CGAUnit* enemy = Spawn("enemy", 10.5f, 21.0f);
    enemy->SetGoal(1, 21); // along its row, through the line
    enemy->SetIntAttribute(kStunTime, 100000); // fades in standing
    Frames(70);
    // Seventy frames finish the fade-in.
    ASSERT_EQ(enemy->GetAlpha(), 1.0f);
    enemy->SetIntAttribute(kStunTime, 1);
    enemy->SetPositionXZ(3.5f, 21.0f);
    // A long removal keeps it fading on the line, and the game must not end while it fades.
    enemy->SetRemoving(true, 100000);
    Frames(2);
    EXPECT_EQ(g_GameOver, 0) << "fading out on the line";
    // No longer removing, it ends the game from the same spot.
    enemy->SetRemoving(false, 0);
    Frames(1);
    EXPECT_EQ(g_GameOver, 1);
}

TEST_F(UnitWorld, PlacingAUnitStandsItOnTheGround)
{
    m_DefaultHeight = "2500"; // the ground at 20 on this map
    // A custom type whose SetTerrain element turns on terrain following.
    Start(std::string("<Unit Name=\"walker\" Scale=\"1\"><SetTerrain Terrain=\"true\"/>") + kWorldActions +
              "</Unit>",
          R"(<unit id="walker" name="w" icon="i" type="4" hp="10" price="1" need="" release_dis="1" attack_time="1" attack_value="0" ready="0" radius="0.5" speed="1" gold="0"/>)");
    CGAUnit* walker = Spawn("walker", 20.5f, 21.0f);
    CGAUnit* floater = Spawn("wall", 24.5f, 21.0f);
    ASSERT_TRUE(walker->GetTerrainFollow());
    EXPECT_FLOAT_EQ(walker->GetPosition().y, 20.0f);
    EXPECT_FLOAT_EQ(walker->GetModel()->GetSceneNode()->getPosition().y, 20.0f);
    EXPECT_FLOAT_EQ(walker->GetMoveTarget().y, 20.0f);
    EXPECT_FLOAT_EQ(floater->GetPosition().y, 0.0f) << "a type without SetTerrain keeps its height";
    walker->SetPosition(Ogre::Vector3(22.5f, 40.0f, 21.0f));
    EXPECT_FLOAT_EQ(walker->GetPosition().y, 20.0f) << "from above too";
    Frames(5);
    EXPECT_FLOAT_EQ(walker->GetPosition().y, 20.0f);
}

// A unit that follows the terrain stands on the top of a collidable object above
// the ground, and beside it on the ground.
TEST_F(UnitWorld, PlacingAUnitStandsItOnACollidableObject)
{
    Start(std::string("<Unit Name=\"walker\" Scale=\"1\"><SetTerrain Terrain=\"true\"/>") + kWorldActions +
              "</Unit>",
          R"(<unit id="walker" name="w" icon="i" type="4" hp="10" price="1" need="" release_dis="1" attack_time="1" attack_value="0" ready="0" radius="0.5" speed="1" gold="0"/>)");
    Ogre::SceneManager* scene = m_Ogre->scene();
    // The slab registered with this manager is what the units below stand on.
    CGACollideManager collide(scene);
    // A 6 x 6 slab 5 above the ground around (21, 21), of a collision material.
    Ogre::MaterialManager::getSingleton().create("slab_collide", "Main");
    // A 6 by 6 plane facing up; its node at (21, 5, 21) puts the slab over x and z from 18 to 24,
    // 5 above the ground.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createPlane(
        "slab", "Main", Ogre::Plane(Ogre::Vector3::UNIT_Y, 0.0f), 6, 6, 1, 1, true, 1, 1, 1, Ogre::Vector3::UNIT_Z);
    mesh->getSubMesh(0)->setMaterialName("slab_collide");
    Ogre::Entity* slab = scene->createEntity("slab", mesh);
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(21, 5, 21))->attachObject(slab);
    collide.RegisterEntity(slab, 0);

    CGAUnit* onTop = Spawn("walker", 20.5f, 21.0f);
    // At x 30.5 it lies outside the slab and stands on the ground.
    CGAUnit* beside = Spawn("walker", 30.5f, 21.0f);
    EXPECT_FLOAT_EQ(onTop->GetPosition().y, 5.0f);
    EXPECT_FLOAT_EQ(onTop->GetModel()->GetSceneNode()->getPosition().y, 5.0f);
    EXPECT_FLOAT_EQ(beside->GetPosition().y, 0.0f);
    onTop->SetPosition(Ogre::Vector3(22.5f, 4.0f, 22.0f));
    EXPECT_FLOAT_EQ(onTop->GetPosition().y, 5.0f) << "from just below its top too";
    EXPECT_TRUE(onTop->SnapToTerrain()) << "it follows the ground";
    CGAUnit* floater = Spawn("wall", 21.5f, 21.0f);
    EXPECT_FALSE(floater->SnapToTerrain()) << "a type without SetTerrain does not";
    EXPECT_FLOAT_EQ(floater->GetPosition().y, 0.0f);
}

TEST_F(UnitWorld, LifeTimersCoinsAndTheRowCrossing)
{
    Start();
    CGAUnit* summoned = Spawn("fighter", 20.5f, 21.0f);
    // A life time of 100 ms runs out within 7 frames of 15 ms and sets hp to 0; removal follows a
    // frame later.
    summoned->SetIntAttribute(kLifeTime, 100);
    CGAUnit* coin = Spawn("coin", 30.5f, 21.0f);
    CGAUnit* crossing = Spawn("fighter", 40.5f, 21.0f);
    crossing->SetIntAttribute(kLifeTime, 5000);
    // Moving between rows pauses its life time.
    crossing->SetMoveTargetXZ(40.5f, 23.0f);
    Frames(7);
    EXPECT_EQ(summoned->GetIntAttribute(kHp), 0);
    Frames(1);
    EXPECT_TRUE(summoned->IsRemoving());
    EXPECT_EQ(crossing->GetIntAttribute(kLifeTime), 5000) << "between rows nothing counts down";
    // With the 8 frames before, 333 frames of 15 ms make 4995 ms.
    Frames(325); // the coin is 4995 ms old
    EXPECT_FALSE(coin->IsRemoving());
    Frames(1);
    EXPECT_TRUE(coin->IsRemoving()) << "a coin lies 5000 ms";
    // A coin's removal countdown starts at 100.
    EXPECT_EQ(coin->GetRemoveCountdown(), 100);
}

// A life time runs while above 1 and ends the life the frame it falls to 1 or
// below; 1 itself means none.
TEST_F(UnitWorld, ALifeEndsTheFrameItsTimeFallsToOne)
{
    Start();
    struct Case {
        int lifeTime, framesLived; // frames with hit points left; -1: never ends
    } cases[] = {{16, 0}, {17, 1}, {31, 1}, {32, 2}, {2, 0}, {1, -1}};
    for (const Case& c : cases) {
        m_Units->DestroyAllUnits();
        CGAUnit* unit = Spawn("wall", 20.5f, 21.0f);
        unit->SetIntAttribute(kLifeTime, c.lifeTime);
        int lived = 0;
        while (lived < 10) {
            Frames(1);
            if (unit->GetIntAttribute(kHp) <= 0)
                break;
            ++lived;
        }
        EXPECT_EQ(lived, c.framesLived < 0 ? 10 : c.framesLived) << "life time " << c.lifeTime;
    }
}

TEST_F(UnitWorld, FadingAndColour)
{
    Start();
    CGAUnit* unit = Spawn("wall", 20.5f, 21.0f);
    Frames(1);
    // Fading in adds 0.015 alpha per frame, reaching 1 by the 67th frame.
    EXPECT_FLOAT_EQ(unit->GetAlpha(), 0.015f);
    Frames(66);
    EXPECT_FLOAT_EQ(unit->GetAlpha(), 1.0f) << "fades in over about 1 s";
    unit->SetRemoving(true, 100000);
    Frames(100);
    EXPECT_NEAR(unit->GetAlpha(), 1.0f - 100 * 0.015f * 0.2f, 1e-3) << "fades out at a fifth of the rate";
    // With these 260 frames the fade-out totals 360 × 0.003 = 1.08, past zero, so alpha stops at
    // 0.
    Frames(260);
    EXPECT_EQ(unit->GetAlpha(), 0.0f);
    EXPECT_FALSE(unit->GetModel()->IsVisible()) << "hidden once faded out";
    Frames(1);
    EXPECT_FALSE(unit->GetModel()->IsVisible()) << "and stays hidden while it waits";
    // SetVisible(false) on a hidden model keeps it hidden.
    unit->GetModel()->SetVisible(false);
    EXPECT_FALSE(unit->GetModel()->IsVisible());
}

TEST(UnitMovement, TurnsTheShortWay)
{
    g_FrameSeconds = 0.1f;
    struct Case {
        float yaw, heading, first, second;
    } cases[] = {{350, 10, 386, 10}, {10, 350, -26, 350}, {100, 150, 136, 150}, {150, 100, 114, 100}};
    for (const Case& c : cases) {
        CGAUnit unit(nullptr, nullptr);
        unit.SetPositionXZ(50, 50);
        unit.SetSpeed(4);
        unit.SetYaw(c.yaw);
        HeadTo(unit, c.heading);
        ASSERT_NEAR(unit.GetHeading(), c.heading, 1e-3);
        unit.UpdateMove();
        EXPECT_NEAR(unit.GetYaw(), c.first, 1e-3) << c.yaw << " -> " << c.heading;
        unit.UpdateMove();
        EXPECT_NEAR(unit.GetYaw(), c.second, 1e-3) << c.yaw << " -> " << c.heading;
    }
    g_FrameSeconds = 0.015f;
}

TEST(UnitMovement, WalksItsPathPointByPoint)
{
    g_FrameSeconds = 0.1f;
    CGAUnit unit(nullptr, nullptr);
    unit.SetSpeed(10); // 1 unit per frame
    unit.SetPositionXZ(0, 0);
    unit.AddPathPointXZ(0, 0);
    unit.AddPathPointXZ(2.5f, 0);
    unit.AddPathPointXZ(2.5f, 1);
    EXPECT_TRUE(unit.IsMoving());
    unit.UpdateMove(); // lands on the first point, then a full step toward the second
    EXPECT_NEAR(unit.GetPosition().x, 1.0f, 1e-5);
    unit.UpdateMove();
    EXPECT_NEAR(unit.GetPosition().x, 2.0f, 1e-5);
    unit.UpdateMove(); // 0.5 left: lands, then steps toward (2.5, 1)
    EXPECT_NEAR(unit.GetPosition().x, 2.5f, 1e-5);
    EXPECT_NEAR(unit.GetPosition().z, 1.0f, 1e-5) << "a full step would pass the point; it lands next frame";
    unit.UpdateMove();
    EXPECT_EQ(unit.GetPosition(), Ogre::Vector3(2.5f, 0, 1));
    EXPECT_FALSE(unit.IsMoving());
    unit.SetSpeedFactor(0.5f);
    // The new path starts again at the current point (2.5, 1).
    unit.AddPathPointXZ(2.5f, 1);
    unit.AddPathPointXZ(2.5f, 5);
    unit.UpdateMove();
    // At factor 0.5 the step is 0.5, so z goes from 1 to 1.5.
    EXPECT_NEAR(unit.GetPosition().z, 1.5f, 1e-5) << "slowed units walk at half speed";
    unit.StopMoving();
    // StopMoving sets the move target to where the unit stands.
    EXPECT_EQ(unit.GetMoveTarget(), unit.GetPosition());
    g_FrameSeconds = 0.015f;
}

// Hears of a walk as a tool watching a unit would.
class WalkLog : public CGAUnitMoveListener {
public:
    // Called for each waypoint reached that has another after it, with that next point.
    void OnWaypoint(CGAUnit&, float x, float z, float nextX, float nextZ) override
    {
        points.push_back({x, z, nextX, nextZ});
    }
    // Called once for the trigger reached, which drops the others with it.
    void OnTrigger(CGAUnit&, int x, int z) override { triggers.emplace_back(x, z); }
    std::vector<std::vector<float>> points;
    std::vector<std::pair<int, int>> triggers;
};

TEST(UnitMovement, AWatcherHearsOfEveryPointPassedAndTheFirstTriggerReached)
{
    g_FrameSeconds = 0.1f;
    CGAUnit unit(nullptr, nullptr);
    WalkLog log;
    unit.SetListener(&log);
    unit.SetSpeed(10); // 1 unit per frame
    unit.SetPositionXZ(0, 0);
    unit.AddPathPointXZ(0, 0);
    unit.AddPathPointXZ(2.5f, 0);
    unit.AddPathPointXZ(2.5f, 1);
    // At (2, 0) both of the last two lie within 2; the first listed wins and the
    // rest are dropped with it.
    for (std::pair<int, int> trigger : {std::make_pair(9, 9), std::make_pair(4, 0), std::make_pair(3, 1)})
        unit.AddWaypointTrigger(trigger.first, trigger.second);
    unit.UpdateMove(); // at (1, 0): (4, 0) is 3 away, (3, 1) sqrt 5
    EXPECT_TRUE(log.triggers.empty());
    unit.UpdateMove(); // at (2, 0)
    EXPECT_EQ(log.triggers, (std::vector<std::pair<int, int>>{{4, 0}}));
    EXPECT_TRUE(unit.GetWaypointTriggers().empty());
    for (int i = 0; i < 3; ++i)
        unit.UpdateMove();
    EXPECT_EQ(log.triggers.size(), 1u);
    EXPECT_EQ(log.points, (std::vector<std::vector<float>>{{0, 0, 2.5f, 0}, {2.5f, 0, 2.5f, 1}}))
        << "each point reached with one still ahead, and the next; the last point is not told";

    // Without a watcher a trigger reached is dropped all the same.
    unit.SetListener(nullptr);
    // (3, 1) lies 0.5 from the unit at (2.5, 1), so the next update reaches and drops it with no
    // listener to tell.
    unit.AddWaypointTrigger(3, 1);
    unit.AddPathPointXZ(2.5f, 2);
    unit.UpdateMove();
    EXPECT_TRUE(unit.GetWaypointTriggers().empty());
    g_FrameSeconds = 0.015f;
}

TEST(UnitMovement, AMoverCarriesTheUnitUntilItArrives)
{
    g_FrameSeconds = 0.1f; // 150 hundredths per frame
    CGAUnit unit(nullptr, nullptr);
    unit.AddPathPointXZ(9, 9);
    // The mover counts in hundredths: 400 is 4 world units, covered in steps of 150.
    unit.SetMover(std::unique_ptr<CGAMover>(new CGAMover(CGAIntVector3(0, 0, 0), CGAIntVector3(400, 0, 0), false)));
    unit.UpdateMove();
    EXPECT_EQ(unit.GetPosition(), Ogre::Vector3(1.5f, 0, 0));
    EXPECT_FALSE(unit.IsMoving()) << "the mover drives instead of the path";
    unit.UpdateMove();
    unit.UpdateMove();
    // Steps land on 1.5 and 3.0, then the third reaches 4, after which the unit deletes the mover.
    EXPECT_EQ(unit.GetPosition(), Ogre::Vector3(4, 0, 0));
    EXPECT_EQ(unit.GetMover(), nullptr) << "deleted on arrival";
    g_FrameSeconds = 0.015f;
}
