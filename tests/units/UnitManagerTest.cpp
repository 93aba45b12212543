/*
 * Exercises CGAUnitManager and its units inside the UnitWorld fixture, which starts a headless
 * scene with templates and a unit table and advances frames. A unit is followed from creation,
 * where it gets a name and id and the template and table values are applied, through its model
 * node, its filing in cells two world units wide, and the queries over them. Further cases cover
 * placement blocking and picking by point or ray. Removal runs over frames: a removing unit
 * becomes due, waits one frame on a removal list, and is then deleted and dropped by targets,
 * attach points, cameras and listeners. Other cases cover data-sized searches, template reloading
 * and a collider built from mesh data.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <limits>

#include <OgreHardwareBufferManager.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>

#include "GAAttachPoint.h"
#include "GACameraController.h"
#include "GAUnitAction.h"
#include "GAUnitModel.h"
#include "Gbk.h"
#include "OgreHeadless.h"
#include "UnitWorld.h"

using namespace CGAAttributeSlot;

namespace {

// Returns a fresh vector of the units filed in cell (cx, cz), so results compare directly with an
// expected list.
std::vector<CGAUnit*> InCell(CGAUnitManager& units, int cx, int cz)
{
    std::vector<CGAUnit*> out;
    units.CollectUnitsInCell(out, cx, cz);
    return out;
}

std::string s_BoxText, s_BoxCaption;
// Installed as the message box handler so a case can read the text and caption instead of a box
// appearing; the strings keep their values until cleared.
void CaptureBox(const std::string& text, const std::string& caption)
{
    s_BoxText = text;
    s_BoxCaption = caption;
}

class DeletionLog : public CGAUnitListener {
public:
    // Appends in notification order, so a repeated or extra call would show in the vector.
    void OnUnitDeleted(CGAUnit* unit) override { deleted.push_back(unit); }
    std::vector<CGAUnit*> deleted;
};

} // namespace

TEST_F(UnitWorld, CreationNamesUnitsAndAppliesTheirTemplate)
{
    Start(R"(<Unit Name="archer" Scale="1.5" NamePosition="0 2 0"><SetTerrain Terrain="true"/>
             <SetPosition Position="0 0.5 0"/><CollideBox Scale="1 2 1"/><Bone Name="release" BoneName="Hand"/>
             <Custom Title="bow" Rank="3"/>)" +
              std::string(kWorldActions) + "</Unit><Unit Name=\"untabled\" Scale=\"1\">" + kWorldActions + "</Unit>",
          R"(<unit id="archer" name="a" icon="i" type="2" hp="70" price="30" need="" release_dis="7" attack_time="900" attack_value="-12" ready="0" radius="0.4" speed="1.5" gold="0"><att type="14" value="2"/></unit>)");
    // "fighter" is made first, so the archer's name and id show the counter: Unit_1, then Unit_2
    // with id 2.
    CGAUnit* first = m_Units->NewUnit("fighter");
    CGAUnit* archer = m_Units->NewUnit("archer");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(archer, nullptr);
    EXPECT_EQ(first->GetUnitName(), "Unit_1");
    EXPECT_EQ(archer->GetUnitName(), "Unit_2");
    EXPECT_EQ(archer->GetId(), 2u);
    EXPECT_EQ(archer->GetTypeName(), "archer");
    // hp 70 sets both the maximum and the current hit points; release_dis 7 becomes the range, and
    // the att row of type 14 with value 2 becomes the vision.
    EXPECT_EQ(archer->GetIntAttribute(kMaxHp), 70);
    EXPECT_EQ(archer->GetIntAttribute(kHp), 70);
    EXPECT_EQ(archer->GetIntAttribute(kRange), 7);
    // attack_time 900 is not put into the cooldown, which starts at 0.
    EXPECT_EQ(archer->GetIntAttribute(kAttackCooldown), 0);
    EXPECT_EQ(archer->GetIntAttribute(kVision), 2);
    EXPECT_FLOAT_EQ(archer->GetRadius(), 0.4f);
    EXPECT_FLOAT_EQ(archer->GetSpeed(), 1.5f);
    EXPECT_TRUE(archer->GetTerrainFollow());
    EXPECT_EQ(archer->GetModelOffset(), Ogre::Vector3(0, 0.5f, 0));
    EXPECT_EQ(archer->GetCollideScale(), Ogre::Vector3(1, 2, 1));
    EXPECT_EQ(archer->GetScale(), Ogre::Vector3(1.5f, 1.5f, 1.5f));
    Ogre::Vector3 tag;
    // The template's NamePosition of 0 2 0.
    EXPECT_EQ(archer->GetTagPosition(tag, true), Ogre::Vector3(0, 2, 0));
    EXPECT_EQ(archer->GetNamedAttribute("Title"), "bow");
    EXPECT_EQ(archer->GetNamedAttribute("Rank"), "3");
    ASSERT_NE(archer->GetCurrentAction(), nullptr);
    EXPECT_EQ(archer->GetCurrentAction()->GetName(), "ready");
    EXPECT_EQ(archer->GetActions().front(), m_Units->GetUnitTemplate("archer")->Actions.front().get())
        << "actions are shared with the template";
    // The starting yaw is not fixed, only kept within [0, 360).
    EXPECT_GE(archer->GetYaw(), 0.0f);
    EXPECT_LT(archer->GetYaw(), 360.0f);
    ASSERT_NE(archer->GetModel(), nullptr);
    EXPECT_EQ(archer->GetModel()->GetSceneNode()->getParent(), m_Units->GetRootNode()) << "shown at once";
    EXPECT_EQ(m_Effects.Count("shadow"), 2) << "every type but 0 carries a shadow";

    // A type that the unit table leaves out keeps the numbers of no row, all 0:
    // its units neither walk nor take room.
    CGAUnit* untabled = m_Units->NewUnit("untabled");
    ASSERT_NE(untabled, nullptr);
    EXPECT_EQ(untabled->GetTypeName(), "untabled");
    EXPECT_EQ(untabled->GetIntAttribute(kHp), 0);
    EXPECT_EQ(untabled->GetSpeed(), 0.0f);
    EXPECT_EQ(untabled->GetRadius(), 0.0f);
}

// What the player sees of a unit is its model node: it stands at the unit's world
// position, turns with the unit's yaw and has the template's size.
TEST_F(UnitWorld, TheModelNodeStandsTurnsAndScalesWithItsUnit)
{
    Start(R"(<Unit Name="giant" Scale="2.5"><SetPosition Position="0.5 0 0"/>)" + std::string(kWorldActions) +
              "</Unit>",
          R"(<unit id="giant" name="g" icon="i" type="2" hp="70" price="30" need="" release_dis="2" attack_time="900" attack_value="-12" ready="0" radius="0.4" speed="4" gold="0"/>)");
    // Spawned at 20.5, 21; the template offset of 0.5 in x puts the node at 21, 0, 21.
    CGAUnit* giant = Spawn("giant", 20.5f, 21.0f);
    ASSERT_NE(giant, nullptr);
    Ogre::SceneNode* node = giant->GetModel()->GetSceneNode();
    auto facing = [](float degrees) { return Ogre::Quaternion(Ogre::Degree(degrees), Ogre::Vector3::UNIT_Y); };
    EXPECT_EQ(node->getScale(), Ogre::Vector3(2.5f, 2.5f, 2.5f));
    EXPECT_EQ(node->getPosition(), Ogre::Vector3(21.0f, 0, 21.0f)) << "position plus the model offset";

    giant->SetYaw(90.0f);
    EXPECT_TRUE(node->getOrientation().equals(facing(90.0f), Ogre::Degree(0.01f)));
    // The point at x 10 lies in the -x direction from 20.5.
    giant->FaceTo(10.0f, 21.0f, false); // toward -x: the node turns over the frames
    Frames(1);
    EXPECT_NE(giant->GetYaw(), 90.0f);
    EXPECT_TRUE(node->getOrientation().equals(facing(giant->GetYaw()), Ogre::Degree(0.01f)));
    Frames(60);
    // After 60 more frames the turn has settled at this yaw.
    EXPECT_NEAR(giant->GetYaw(), 270.0456f, 1e-3);
    EXPECT_TRUE(node->getOrientation().equals(facing(270.0456f), Ogre::Degree(0.01f)));

    const Ogre::Quaternion tilted(Ogre::Degree(30.0f), Ogre::Vector3::UNIT_X);
    giant->SetOrientation(tilted);
    EXPECT_TRUE(node->getOrientation().equals(tilted, Ogre::Degree(0.01f)));

    // A path from the spawn point to 4 units further along +x.
    giant->AddPathPointXZ(20.5f, 21.0f);
    giant->AddPathPointXZ(24.5f, 21.0f);
    Frames(10);
    EXPECT_GT(giant->GetPosition().x, 20.5f);
    EXPECT_EQ(node->getPosition(), giant->GetWorldPosition()) << "the node walks with the unit";

    // Hung under another node and back under the units' own.
    Ogre::SceneNode* cart = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode();
    // Moves the node under cart; passing nullptr returns it under the manager's root node and
    // leaves cart empty.
    giant->GetModel()->Reparent(cart);
    EXPECT_EQ(node->getParent(), cart);
    EXPECT_EQ(cart->numChildren(), 1u);
    giant->GetModel()->Reparent(nullptr);
    EXPECT_EQ(node->getParent(), m_Units->GetRootNode());
    EXPECT_EQ(cart->numChildren(), 0u);
}

TEST_F(UnitWorld, AUnitNameInUseRevivesThatUnit)
{
    Start();
    CGAUnit* unit = m_Units->CreateUnit("fighter", "Hero");
    unit->SetRemoving(true, 500);
    // The fading unit itself comes back: its removal is cancelled, its target alpha is 1 again, it
    // keeps the type "fighter" although "wall" was asked for, and no second unit exists.
    EXPECT_EQ(m_Units->CreateUnit("wall", "Hero"), unit);
    EXPECT_FALSE(unit->IsRemoving());
    EXPECT_EQ(unit->GetTargetAlpha(), 1.0f);
    EXPECT_EQ(unit->GetTypeName(), "fighter");
    EXPECT_EQ(m_Units->GetUnits().size(), 1u);
}

TEST_F(UnitWorld, AMissingTypeIsLoggedAndTheFirstTypeMadeInstead)
{
    Start();
    s_BoxText.clear();
    SetUnitMessageBoxHandler(&CaptureBox);
    // "dragon" has no template, yet a unit is still made, of the alphabetically first type, and
    // the name goes to the log lines.
    CGAUnit* unit = m_Units->NewUnit("dragon");
    SetUnitMessageBoxHandler(nullptr);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetTypeName(), "coin") << "the alphabetically first type";
    EXPECT_TRUE(s_BoxText.empty()) << "the box shows only when no unit is made";
    EXPECT_TRUE(m_Lines.Mentions("dragon"));
}

TEST_F(UnitWorld, WithoutTemplatesCreationFailsWithTheMessageBox)
{
    // A fresh manager that never loaded templates replaces the fixture's one, so there is no type
    // to fall back on.
    m_Units.reset(new CGAUnitManager(m_Ogre->scene()));
    s_BoxText.clear();
    SetUnitMessageBoxHandler(&CaptureBox);
    // The box text of this first attempt is overwritten by the second.
    m_Units->NewUnit("a");
    EXPECT_EQ(m_Units->NewUnit("dragon"), nullptr);
    SetUnitMessageBoxHandler(nullptr);
    EXPECT_TRUE(m_Units->GetUnits().empty());
    // The captured text is in GBK and is converted to UTF-8 for the comparison; it names the asked
    // type and ends with ID:2 for this second attempt.
    EXPECT_EQ(GbkToUtf8(s_BoxText), "dragon 配置中没有此怪物 请检查资源O(∩_∩)O！！ID:2 \n");
    EXPECT_EQ(GbkToUtf8(s_BoxCaption), "错误");
}

TEST_F(UnitWorld, UnitsAreFiledByCellAndOnlyOnTheGrid)
{
    Start();
    CGAUnit* border = Spawn("wall", 3.9f, 0.5f);    // cell (1, 0)
    CGAUnit* origin = Spawn("wall", 1.5f, 1.5f);    // cell (0, 0): never filed while there
    CGAUnit* west = Spawn("wall", -3.0f, 9.0f);     // cell (-1, 4): off the grid
    CGAUnit* east = Spawn("wall", 511.0f, 9.0f);    // cell (255, 4); logic is read at the map's edge
    CGAUnit* outside = Spawn("wall", 20.5f, 61.0f); // logic 0
    // One frame, so the manager files each unit.
    Frames(1);
    // x 3.9 / 2 = 1.95 and z 0.5 / 2 = 0.25 truncate to cell (1, 0); west's -3 / 2 = -1.5 becomes
    // -1, rounded toward zero.
    EXPECT_EQ(border->GetCell(), std::make_pair(1, 0));
    EXPECT_EQ(InCell(*m_Units, 1, 0), std::vector<CGAUnit*>{border});
    EXPECT_TRUE(InCell(*m_Units, 0, 0).empty()) << "a unit in cell (0, 0) is filed once it leaves";
    EXPECT_EQ(west->GetCell(), std::make_pair(-1, 4));
    EXPECT_EQ(InCell(*m_Units, 255, 4), std::vector<CGAUnit*>{east});
    // In a row of 256 cells, (-1, 5) would land on index 5 × 256 − 1 = 1279 = 4 × 256 + 255, which
    // is east's cell, so a wrong result here would be {east}.
    EXPECT_TRUE(InCell(*m_Units, -1, 5).empty()) << "x = -1 does not alias the row below";
    EXPECT_TRUE(InCell(*m_Units, 256, 3).empty()) << "x = 256 does not alias the row above";
    EXPECT_TRUE(InCell(*m_Units, 10, 30).empty()) << "units on logic 0 are dropped";

    // All three moves land in cell (1, 0): 2.5 / 2 = 1.25 and 2.9 / 2 = 1.45, with every z below
    // 2.
    origin->SetPositionXZ(2.5f, 1.5f);
    west->SetPositionXZ(2.5f, 1.0f);
    outside->SetPositionXZ(2.9f, 1.9f);
    Frames(1);
    EXPECT_EQ(InCell(*m_Units, 1, 0), (std::vector<CGAUnit*>{border, origin, west, outside})) << "filing order";
    // 40.5 / 2 = 20.25, so border now sits in cell (20, 20), the cell the queries below probe.
    border->SetPositionXZ(40.5f, 40.5f);
    Frames(1);
    EXPECT_EQ(InCell(*m_Units, 1, 0), (std::vector<CGAUnit*>{origin, west, outside}));
    struct Query {
        int cx, cz, hx, hz;
        bool found;
    } queries[] = {{18, 18, 1, 1, false}, {19, 19, 1, 1, true}, {20, 22, 0, 1, false},
                   {20, 21, 0, 1, true},  {18, 20, 2, 0, true},  {17, 20, 2, 0, false}};
    // A rectangle spans cx − hx to cx + hx and cz − hz to cz + hz, both ends included. (19, 19, 1,
    // 1) covers 18..20 and finds cell (20, 20), while (18, 18, 1, 1) stops at 19; (18, 20, 2, 0)
    // reaches x 20, but (17, 20, 2, 0) reaches only 19.
    for (const Query& q : queries) {
        std::vector<CGAUnit*> found;
        m_Units->CollectUnitsInRect(found, q.cx, q.cz, q.hx, q.hz);
        EXPECT_EQ(found.size(), q.found ? 1u : 0u) << q.cx << "," << q.cz << " +-" << q.hx << "," << q.hz;
    }
    // Beside the grid's edge the rectangle is cut there, not moved: cells 2 to 4
    // hold nobody, though cell 1 holds three.
    std::vector<CGAUnit*> beside;
    // x 2..4 and z −1..1, cut to z 0..1: cell 1 lies outside.
    m_Units->CollectUnitsInRect(beside, 3, 0, 1, 1);
    EXPECT_TRUE(beside.empty());
    // x 1..3 includes cell 1 with its three units.
    m_Units->CollectUnitsInRect(beside, 2, 0, 1, 1);
    EXPECT_EQ(beside.size(), 3u);
    std::vector<CGAUnit*> square;
    // A square of half size 1 around (21, 21) covers 20..22, and so border's cell.
    m_Units->CollectUnitsInSquare(square, 21, 21, 1);
    EXPECT_EQ(square, std::vector<CGAUnit*>{border});
}

TEST_F(UnitWorld, PlacementBlocking)
{
    Start();
    CGAUnit* mate = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* foe = Spawn("enemy", 30.5f, 21.0f);
    CGAUnit* wall = Spawn("wall", 40.5f, 21.0f, 0);
    CGAUnit* dead = Spawn("fighter", 50.5f, 21.0f);
    // A hit point count of 0 makes this fighter count as dead.
    dead->SetIntAttribute(kHp, 0);
    CGAUnit* preview = Spawn("preview", 0, 0);
    struct Case {
        float x, z, radius;
        bool blocked;
        const char* why;
    } cases[] = {
        {10.5f, 10.5f, 0.5f, false, "open ground, nobody near"},
        {4.5f, 10.5f, 0.5f, true, "x - 1 is on the defence line"},
        {5.0f, 10.0f, 0.5f, false, "only x - 1 .. x are tested"},
        {10.5f, 60.5f, 0.5f, true, "z is outside the play area"},
        {10.5f, 59.9f, 0.5f, false, "the upper bound is excluded"},
        {22.4f, 21.0f, 0.5f, true, "1.9 apart: 0.9 truncates to 0"},
        {22.6f, 21.0f, 0.5f, false, "2.1 apart"},
        {22.4f, 21.0f, 0.1f, false, "a radius of 0.1 ignores units"},
        {21.2f, 21.0f, 0.15f, true, "a radius just above 0.1 minds them: 0.05 truncates to 0"},
        {32.0f, 21.0f, 0.5f, false, "an enemy does not block"},
        {42.0f, 21.0f, 0.5f, true, "a blocker of any faction blocks"},
        {51.5f, 21.0f, 0.5f, false, "the dead do not block"},
        // Radii from data that no footprint can have: wider than the unit grid
        // reaches off the map, which is never open ground.
        {10.5f, 10.5f, std::numeric_limits<float>::quiet_NaN(), true, "a radius that is no number"},
        {10.5f, 10.5f, std::numeric_limits<float>::infinity(), true, "an infinite radius"},
        {10.5f, 10.5f, 1e30f, true, "a radius wider than the grid"},
        {10.5f, 10.5f, -1e30f, false, "a negative radius tests the four points of radius 1"},
    };
    // Each case moves the preview and runs a frame, so the preview's filing is current before
    // IsBlocked is asked.
    for (const Case& c : cases) {
        preview->SetRadius(c.radius);
        preview->SetPositionXZ(c.x, c.z);
        Frames(1);
        EXPECT_EQ(m_Units->IsBlocked(preview), c.blocked) << c.why;
    }
    (void)mate;
    (void)foe;
    (void)wall;
}

TEST_F(UnitWorld, PickingPrefersCoinsAndSkipsEnemiesAndTheDying)
{
    Start();
    CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* coin = Spawn("coin", 20.8f, 21.3f);
    Spawn("enemy", 30.5f, 21.0f);
    CGAUnit* leaving = Spawn("fighter", 40.5f, 21.0f);
    leaving->SetRemoving(true, 1000);
    // (20.6, 21.1) is within 1 of both the fighter (0.1 and 0.1 away) and the coin (0.2 and 0.2
    // away); the coin wins.
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(20.6f, 0, 21.1f)), coin);
    // (19.7, 21.0) is 0.8 from the fighter in x but 1.1 from the coin, so only the fighter
    // qualifies.
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(19.7f, 0, 21.0f)), fighter);
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(30.5f, 0, 21.0f)), nullptr) << "enemies are not picked";
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(40.5f, 0, 21.0f)), nullptr) << "nor units being removed";
    fighter->PlayAction("die");
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(19.7f, 0, 21.0f)), nullptr) << "nor the dying";

    // A unit is picked strictly within 1 of its centre on each axis.
    CGAUnit* lone = Spawn("fighter", 50.5f, 31.0f);
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(51.4f, 0, 31.9f)), lone);
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(49.6f, 0, 30.1f)), lone);
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(51.5f, 0, 31.0f)), nullptr) << "1 away in x";
    EXPECT_EQ(m_Units->PickUnitAt(Ogre::Vector3(50.5f, 0, 30.0f)), nullptr) << "1 away in z";
}

TEST_F(UnitWorld, RayPickingFindsTheNearestUnitAndPrefersCoins)
{
    Start();
    // 36 corners make 12 triangles, two for each face of a box.
    ASSERT_EQ(m_Units->GetColliderTriangles().size(), 36u);
    // Created far first, near second: the nearer one is the answer.
    CGAUnit* far = Spawn("fighter", 30.0f, 21.0f);
    CGAUnit* near = Spawn("fighter", 20.0f, 21.0f);
    Ogre::Ray along(Ogre::Vector3(10, 0.5f, 21), Ogre::Vector3::UNIT_X);
    // The ray at height 0.5 runs along +x from x 10 and meets the unit at 20 before the one at 30.
    EXPECT_EQ(m_Units->PickUnitByRay(along), near);
    Ogre::Ray high(Ogre::Vector3(10, 1.5f, 21), Ogre::Vector3::UNIT_X);
    EXPECT_EQ(m_Units->PickUnitByRay(high), nullptr) << "the collider is 1 tall";
    far->SetCollideScale(Ogre::Vector3(1, 2, 1));
    EXPECT_EQ(m_Units->PickUnitByRay(high), far) << "the collide box stretches it";
    CGAUnit* coin = Spawn("coin", 40.0f, 21.0f);
    // The coin at 40 lies behind both fighters along the ray.
    EXPECT_EQ(m_Units->PickUnitByRay(along), coin) << "a coin comes first even behind others";
    Ogre::Ray down(Ogre::Vector3(20.2f, 10, 21.2f), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_EQ(m_Units->PickUnitByRay(down), near);

    // The box turns and grows with the unit: a ray 0.6 beside the centre misses
    // the unit-wide box until it stands at 45 degrees, and one at height 1.5
    // misses it until the unit is twice as tall.
    CGAUnit* turned = Spawn("fighter", 20.0f, 31.0f);
    turned->SetYaw(0.0f);
    Ogre::Ray beside(Ogre::Vector3(10, 0.5f, 31.6f), Ogre::Vector3::UNIT_X);
    EXPECT_EQ(m_Units->PickUnitByRay(beside), nullptr);
    turned->SetYaw(45.0f);
    // The box is 1 wide, so its half width is 0.5 and a ray 0.6 beside the centre misses it;
    // turned 45 degrees, its corner reaches √2 × 0.5 ≈ 0.707 from the centre, and the ray hits.
    EXPECT_EQ(m_Units->PickUnitByRay(beside), turned);
    Ogre::Ray over(Ogre::Vector3(10, 1.5f, 31.0f), Ogre::Vector3::UNIT_X);
    EXPECT_EQ(m_Units->PickUnitByRay(over), nullptr);
    turned->SetScale(1, 2, 1);
    EXPECT_EQ(m_Units->PickUnitByRay(over), turned);

    // Two units hit at the same distance: the earlier one stays the answer.
    CGAUnit* older = Spawn("fighter", 20.0f, 41.0f);
    CGAUnit* younger = Spawn("fighter", 20.0f, 41.0f);
    older->SetYaw(0.0f);
    younger->SetYaw(0.0f);
    // Same spot and same yaw, so both boxes are hit at exactly the same distance.
    EXPECT_EQ(m_Units->PickUnitByRay(Ogre::Ray(Ogre::Vector3(10, 0.5f, 41), Ogre::Vector3::UNIT_X)), older);
}

TEST_F(UnitWorld, ADueUnitIsDeletedInTheNextFrameAndLetGoOfEverywhere)
{
    Start();
    // The three walls at x 20.5, 21 and 21.5, z 21, all fall in cell (10, 10).
    CGAUnit* victim = Spawn("wall", 20.5f, 21.0f, 0);
    CGAUnit* holder = Spawn("wall", 21.0f, 21.0f);
    CGAUnit* other = Spawn("wall", 21.5f, 21.0f);
    DeletionLog log;
    m_Units->AddUnitListener(&log);
    CGACameraController camera(m_Ogre->camera(), m_Ogre->scene());
    // The camera, two attach points and a target all hold the victim, so its deletion can be
    // checked to clear each of them.
    camera.SetTarget(victim->GetModel()->GetSceneNode());
    CGAAttachPoint point;
    point.SetUnit(victim);
    CGAAttachPoint late; // never read between the countdown and the deletion
    late.SetUnit(victim);
    // One frame first, so the units are filed before the targets are set.
    Frames(1);
    holder->SetTarget(victim);
    // holder aims at the victim and other aims at holder, so only the first link should be cut.
    other->SetTarget(holder);

    victim->SetRemoving(true, 0);
    Frames(1); // counts down to -15
    EXPECT_TRUE(victim->IsRemoveDue());
    EXPECT_TRUE(IsLive(victim));
    Frames(1); // due: on the removal list, still filed
    EXPECT_FALSE(IsLive(victim));
    EXPECT_EQ(m_Units->GetRemovalCount(), 1u);
    EXPECT_EQ(InCell(*m_Units, 10, 10).size(), 3u) << "still found by cell queries in that frame";
    EXPECT_EQ(holder->PeekTarget(), victim);
    EXPECT_EQ(point.GetUnit(), nullptr) << "a point lets go of a due unit when read";
    Frames(1); // deleted
    EXPECT_EQ(m_Units->GetRemovalCount(), 0u);
    EXPECT_EQ(log.deleted, std::vector<CGAUnit*>{victim});
    // The holder's target is cleared, while other's target, the holder, is left alone.
    EXPECT_EQ(holder->PeekTarget(), nullptr);
    EXPECT_EQ(other->PeekTarget(), holder);
    EXPECT_EQ(late.GetUnit(), nullptr) << "the deleted unit cleared the point";
    EXPECT_EQ(camera.GetTarget(), nullptr);
    EXPECT_EQ(InCell(*m_Units, 10, 10).size(), 2u);
    m_Units->RemoveUnitListener(&log);
    // Removed while the listener is no longer registered.
    other->SetRemoving(true, 0);
    Frames(3);
    ASSERT_FALSE(IsLive(other));
    EXPECT_EQ(log.deleted, std::vector<CGAUnit*>{victim}) << "a listener taken off hears no more";
}

TEST_F(UnitWorld, DestroyAllUnitsLeavesWaitingUnitsForTheNextUpdate)
{
    Start();
    CGAUnit* leaving = Spawn("wall", 20.5f, 21.0f);
    CGAUnit* staying = Spawn("wall", 21.5f, 21.0f);
    Frames(1);
    leaving->SetTarget(staying);
    leaving->SetRemoving(true, 0);
    Frames(2);
    EXPECT_EQ(m_Units->GetRemovalCount(), 1u);
    // The waiting unit is still on the removal list when every unit is destroyed, and it must not
    // keep pointing at the destroyed staying unit.
    m_Units->DestroyAllUnits();
    EXPECT_TRUE(m_Units->GetUnits().empty());
    EXPECT_EQ(leaving->PeekTarget(), nullptr) << "a waiting unit does not keep a destroyed target";
    CGAUnit* fresh = Spawn("wall", 20.5f, 21.0f);
    Frames(1); // deletes the waiting unit without touching the rebuilt cells
    EXPECT_EQ(m_Units->GetRemovalCount(), 0u);
    EXPECT_EQ(InCell(*m_Units, 10, 10), std::vector<CGAUnit*>{fresh});
}

TEST_F(UnitWorld, EnemyPresentFlagCountsFadingEnemies)
{
    Start();
    Frames(1);
    EXPECT_FALSE(m_Units->IsEnemyPresent());
    CGAUnit* enemy = Spawn("enemy", 40.5f, 21.0f);
    // A 300 fade: the enemy counts as present while fading, and no longer does after 30 more
    // frames.
    enemy->SetRemoving(true, 300);
    Frames(1);
    EXPECT_TRUE(m_Units->IsEnemyPresent());
    Frames(30);
    EXPECT_FALSE(m_Units->IsEnemyPresent());
}

TEST_F(UnitWorld, SearchesSizedByDataWalkOnlyTheGrid)
{
    // A range ("release_dis") and a vision as large as an int once made every
    // search of the unit walk 2^62 cells: the frame never ended.
    Start(std::string("<Unit Name=\"sniper\" Scale=\"1\">") + kWorldActions + "</Unit>",
          R"(<unit id="sniper" name="s" icon="i" type="2" hp="100" price="10" need="" release_dis="2147483647" attack_time="100" attack_value="-10" ready="0" radius="0.5" speed="1" gold="0"><att type="14" value="2147483647"/></unit>)");
    CGAUnit* sniper = Spawn("sniper", 20.5f, 21.0f);
    CGAUnit* foe = Spawn("enemy", 50.5f, 45.0f);
    Spawn("fighter", 6.5f, 6.5f); // the third unit the rectangles count
    auto searchAndReport = [&]() {
        // The search runs in a child process under EXPECT_EXIT. alarm(10) ends the child with a
        // signal if the frames do not finish within 10 seconds, which fails the exit-code check
        // instead of hanging the suite.
        alarm(10);
        // Past one attack interval, so the sniper has searched at least once after
        // every unit was filed.
        Frames(12);
        std::vector<CGAUnit*> all, none, edge;
        // Half extents of INT_MAX from (0, 0) reach over the whole grid and INT_MIN gives an empty
        // span. (255, 255, 300, 300) reaches back to cell 0. The expected counts are three, none
        // and three.
        m_Units->CollectUnitsInRect(all, 0, 0, INT_MAX, INT_MAX);
        m_Units->CollectUnitsInRect(none, 10, 10, INT_MIN, INT_MIN);
        m_Units->CollectUnitsInRect(edge, 255, 255, 300, 300);
        std::fprintf(stderr, "target %s, %zu, %zu, %zu units\n", sniper->PeekTarget() == foe ? "foe" : "other",
                     all.size(), none.size(), edge.size());
        // _Exit ends the child without running destructors. It reports 0 only when the sniper
        // targets the far foe and all three counts match; the stderr line is checked against the
        // pattern in EXPECT_EXIT.
        std::_Exit(sniper->PeekTarget() == foe && all.size() == 3 && none.empty() && edge.size() == 3 ? 0 : 3);
    };
    EXPECT_EXIT(searchAndReport(), ::testing::ExitedWithCode(0), "target foe, 3, 0, 3 units");
}

TEST_F(UnitWorld, FindUnitKnowsTheLiveUnitsByName)
{
    Start();
    CGAUnit* first = m_Units->NewUnit("fighter");
    CGAUnit* second = m_Units->NewUnit("wall");
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), first);
    // Ids follow creation order, as names do: the second unit has id 2.
    EXPECT_EQ(m_Units->FindUnitById(2), second);
    EXPECT_EQ(m_Units->FindUnit("Unit_3"), nullptr);
    first->SetRemoving(true, 0);
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), first) << "live until its removal is due";
    Frames(2);
    EXPECT_EQ(m_Units->GetRemovalCount(), 1u);
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), nullptr) << "waiting for deletion is not live";
    // The name is free once the old unit is waiting for deletion, so a new wall is made instead of
    // the old unit being revived.
    CGAUnit* again = m_Units->CreateUnit("wall", "Unit_1");
    EXPECT_EQ(again->GetTypeName(), "wall") << "a new unit, not the one going";
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), again);
    Frames(1);
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), again);
    // After DestroyAllUnits no name resolves.
    m_Units->DestroyAllUnits();
    EXPECT_EQ(m_Units->FindUnit("Unit_1"), nullptr);
    EXPECT_EQ(m_Units->FindUnit("Unit_2"), nullptr);
}

TEST_F(UnitWorld, TemplatesLoadedAgainLeaveLiveUnitsTheirActions)
{
    Start();
    CGAUnit* veteran = Spawn("fighter", 20.5f, 21.0f);
    const CGAUnitAction* ready = veteran->GetCurrentAction();
    ASSERT_NE(ready, nullptr);
    // Templates are read again from "Main" while the veteran is alive.
    m_Units->LoadUnitTemplates("Main");
    CGAUnit* recruit = Spawn("fighter", 22.5f, 25.0f);
    EXPECT_EQ(recruit->GetActions().front(), m_Units->GetUnitTemplate("fighter")->Actions.front().get())
        << "new units take the new definition";
    EXPECT_NE(recruit->GetActions().front(), veteran->GetActions().front());
    // The veteran's actions were freed under it (the sanitizers saw it read them).
    std::vector<std::string> churn(256, std::string(200, 'x'));
    EXPECT_EQ(veteran->GetCurrentAction(), ready);
    EXPECT_EQ(ready->GetName(), "ready");
    // The veteran can still switch to "attack", found with level 1.
    veteran->PlayAction("attack");
    ASSERT_NE(veteran->GetCurrentAction(), nullptr);
    EXPECT_EQ(veteran->GetCurrentAction()->GetName(), "attack");
    EXPECT_EQ(veteran->GetCurrentAction()->GetLevel(), 1);
    // A few frames run while the veteran plays "attack".
    Frames(3);
}

// The unit collider comes from data: a triangle with an index past its vertices is
// left out whole, and the triangles after it keep their own corners.
TEST(UnitCollider, ATriangleWithAnIndexPastTheVerticesIsLeftOutWhole)
{
    OgreHeadless ogre;
    // The manager built below returns this mesh's triangles as its collider, as the expected
    // corners show.
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual("collider.mesh", "General");
    Ogre::SubMesh* sub = mesh->createSubMesh();
    sub->useSharedVertices = false;
    sub->vertexData = new Ogre::VertexData();
    sub->vertexData->vertexCount = 4;
    sub->vertexData->vertexDeclaration->addElement(0, 0, Ogre::VET_FLOAT3, Ogre::VES_POSITION);
    // Vertices 0 to 3: (0,0,0), (1,0,0), (0,0,1) and (1,0,1).
    const float corners[12] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    Ogre::HardwareVertexBufferSharedPtr vb = Ogre::HardwareBufferManager::getSingleton().createVertexBuffer(
        12, 4, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    vb->writeData(0, sizeof(corners), corners, true);
    sub->vertexData->vertexBufferBinding->setBinding(0, vb);
    // Three triangles. (1, 7, 3) uses 7, past the last vertex 3, and is left out whole. (0, 2, 1)
    // gives (0,0,0), (0,0,1), (1,0,0), and (1, 2, 3) gives (1,0,0), (0,0,1), (1,0,1): the six
    // expected corners.
    const uint16_t faces[9] = {1, 7, 3, 0, 2, 1, 1, 2, 3};
    Ogre::HardwareIndexBufferSharedPtr ib = Ogre::HardwareBufferManager::getSingleton().createIndexBuffer(
        Ogre::HardwareIndexBuffer::IT_16BIT, 9, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true);
    ib->writeData(0, sizeof(faces), faces, true);
    sub->indexData->indexBuffer = ib;
    sub->indexData->indexCount = 9;
    // A manual mesh gets its bounds by hand; this box is flat at y 0.
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 0, 1));
    mesh->load();
    {
        // Made after the mesh is loaded, in an inner scope, so the manager is destroyed before the
        // buffers and mesh are released.
        CGAUnitManager units(ogre.scene());
        const std::vector<Ogre::Vector3> expected = {Ogre::Vector3(0, 0, 0), Ogre::Vector3(0, 0, 1),
                                                     Ogre::Vector3(1, 0, 0), Ogre::Vector3(1, 0, 0),
                                                     Ogre::Vector3(0, 0, 1), Ogre::Vector3(1, 0, 1)};
        EXPECT_EQ(units.GetColliderTriangles(), expected);
    }
    // The buffers and mesh are released explicitly while the headless OGRE instance still exists.
    vb.reset();
    ib.reset();
    mesh.reset();
}
