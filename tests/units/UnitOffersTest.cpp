// What units offer beyond what a level uses: riding a mount, being moved when
// far, way-point triggers and the walk's listener, kept effect records, the
// hand attack, the selection and the bone assignment count of a mesh.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include <OgreBone.h>
#include <OgreMeshManager.h>
#include <OgreSceneNode.h>
#include <OgreSubMesh.h>
#include <tinyxml.h>

#include "GAUnitModel.h"
#include "GAUnitPart.h"
#include "UnitWorld.h"

using namespace CGAAttributeSlot;

namespace {

// Effects as tokens: units hand their effect nodes only back to the hook, so a
// number stands for each node made, and every call is written down.
class RecordingEffects : public CGAUnitEffectHook {
public:
    // One record per CreateUnitEffect call: every argument but the position, plus the token handed
    // back.
    struct Made {
        std::string Name;
        std::string Link;
        CGAUnit* AttachTo;
        CGAUnit* AimAt;
        CGAEffectNode* Node;
    };
    CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3&, const std::string& link,
                                    CGAUnit* attachTo, CGAUnit* aimAt) override
    {
        // Tokens count from 1, so none is null and each call gets a distinct value.
        CGAEffectNode* node = Token(made.size() + 1);
        made.push_back({name, link, attachTo, aimAt, node});
        return node;
    }
    // Tokens are not real nodes, so the hook's node queries answer without touching them.
    bool IsEndless(CGAEffectNode*) override { return true; }
    void SetLifeTime(CGAEffectNode*, float) override {}
    // Tests also call Token directly, with numbers such as 100 that no creation reaches, to get
    // values they can compare records against.
    static CGAEffectNode* Token(size_t n) { return reinterpret_cast<CGAEffectNode*>(static_cast<uintptr_t>(n * 64)); }
    std::vector<Made> made;
};

class WalkListener : public CGAUnitMoveListener {
public:
    // Each waypoint is recorded with the point that follows it.
    void OnWaypoint(CGAUnit&, float x, float z, float nextX, float nextZ) override
    {
        waypoints.push_back({x, z, nextX, nextZ});
    }
    // The trigger's grid cell is kept, together with where the unit stood when told.
    void OnTrigger(CGAUnit& unit, int x, int z) override
    {
        triggers.emplace_back(x, z);
        triggeredAt.push_back(unit.GetPosition());
    }
    struct Waypoint {
        float x, z, nextX, nextZ;
    };
    std::vector<Waypoint> waypoints;
    std::vector<std::pair<int, int>> triggers;
    std::vector<Ogre::Vector3> triggeredAt;
};

// The steed type has one body part from unit_body.mesh, whose skeleton gives the ride bone once
// the part loads. It also has ready and die actions.
const char* kSteed = R"(<Unit Name="steed" Scale="1"><ChoiceParts><Part PartName="body" PartType="body"
    ResName="unit_body.mesh" ResType="mesh" Texture="" Bone="" Effect="" AttackType="" ArmType="" Pick="false"
    Angle="0 0 0" Position="0 0 0"/></ChoiceParts><Part Name="body"/>
    <Actions><Action Name="ready" Level="0" Probability="100"/><Action Name="die" Level="9" Probability="100"/>
    </Actions></Unit>)";
// The table row that makes steed spawnable, with 100 hp.
const char* kSteedRow = R"(<unit id="steed" name="s" icon="i" type="4" hp="100" price="10" need="" release_dis="1" attack_time="1000" attack_value="0" ready="0" radius="0.5" speed="1" gold="0"/>)";

class UnitOffers : public UnitWorld {
protected:
    void SetUp() override
    {
        UnitWorld::SetUp();
        // The recording hook is set before Start, so effects made while starting are recorded too.
        SetUnitEffectHook(&m_Recording);
        m_Ogre->AddFolder(SourceDir() + "/data/materials", "Main");
        // The level starts with the steed's type and row; fighter, wall and enemy are used as
        // well.
        Start(kSteed, kSteedRow);
    }

    // Builds a part that differs only by name and attack type, and returns what LoadPart gives
    // back.
    CGAUnitPart* LoadPart(const std::string& name, const std::string& attackType)
    {
        TiXmlDocument doc;
        doc.Parse(("<Part PartName=\"" + name + "\" PartType=\"x\" ResName=\"\" ResType=\"\" Texture=\"\" Bone=\"\" "
                   "Effect=\"\" AttackType=\"" + attackType + "\" ArmType=\"\" Pick=\"false\" Angle=\"0 0 0\" "
                   "Position=\"0 0 0\"/>").c_str());
        return m_Units->LoadPart(doc.FirstChildElement());
    }

    // The mount, with its parts (and so its ride bone) loaded.
    CGAUnit* SpawnSteed()
    {
        CGAUnit* steed = Spawn("steed", 30.5f, 25.0f);
        // Frames run until the steed's part requests drain, for at most 10. If they never drain,
        // the ASSERT on GetRideBone in the callers fails.
        for (int i = 0; i < 10 && !steed->GetPartRequests().empty(); ++i)
            Frames(1);
        return steed;
    }

    RecordingEffects m_Recording;
};

} // namespace

TEST_F(UnitOffers, ARiderCarriesItsMountAndLeavesIt)
{
    CGAUnit* rider = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* steed = SpawnSteed();
    ASSERT_NE(steed->GetModel()->GetRideBone(), nullptr);
    steed->SetTerrainFollow(true);
    rider->SetYaw(90.0f);
    rider->SetSpeed(10.0f);

    // Riding turns the mount to the rider's yaw and stops it following the terrain.
    rider->Ride(steed);
    EXPECT_EQ(rider->GetMount(), steed);
    EXPECT_EQ(steed->GetRider(), rider);
    EXPECT_EQ(steed->GetYaw(), 90.0f) << "the mount takes the rider's yaw";
    EXPECT_FALSE(steed->GetTerrainFollow());

    // The rider walks and turns; the mount stands under it, turned as it is, and
    // the rider sits on the mount's ride bone.
    rider->AddPathPointXZ(20.5f, 21.0f);
    rider->AddPathPointXZ(20.5f, 27.0f);
    Frames(3);
    EXPECT_NE(rider->GetYaw(), 90.0f) << "turning toward +z";
    EXPECT_EQ(steed->GetYaw(), rider->GetYaw());
    EXPECT_EQ(steed->GetPosition().x, rider->GetWorldPosition().x);
    EXPECT_EQ(steed->GetPosition().z, rider->GetWorldPosition().z);
    EXPECT_GT(rider->GetPosition().z, 21.0f);
    Ogre::SceneNode* steedNode = steed->GetModel()->GetSceneNode();
    // The seat is the ride bone's derived position, scaled by the steed node and then turned by
    // its orientation. The rider's node must sit at its world position plus this seat.
    const Ogre::Vector3 seat = steedNode->getOrientation() *
                               (steed->GetModel()->GetRideBone()->_getDerivedPosition() * steedNode->getScale());
    EXPECT_GT(seat.y, 1.0f) << "the demo skeleton's ride bone sits 1.1 above its root";
    EXPECT_TRUE(rider->GetModel()->GetSceneNode()->getPosition().positionEquals(rider->GetWorldPosition() + seat,
                                                                                1e-4f));

    rider->Dismount();
    EXPECT_EQ(rider->GetMount(), nullptr);
    EXPECT_EQ(steed->GetRider(), nullptr);
    EXPECT_TRUE(steed->IsRemoving());
    // Dismounting sends the steed away with a 1000 ms countdown.
    EXPECT_EQ(steed->GetRemoveCountdown(), 1000);
    EXPECT_EQ(rider->GetModel()->GetSceneNode()->getPosition(), rider->GetWorldPosition()) << "back on the ground";
    rider->Dismount(); // nothing to leave
    EXPECT_EQ(rider->GetMount(), nullptr);

    // A mount deleted under its rider leaves it on foot; a rider deleted sends
    // its mount away.
    CGAUnit* pony = Spawn("wall", 40.5f, 25.0f);
    rider->Ride(pony);
    // Riding itself is ignored and the pony stays the mount.
    rider->Ride(rider);
    EXPECT_EQ(rider->GetMount(), pony) << "a unit does not ride itself";
    // The pony goes under its rider, and the rider's mount link is cleared with it.
    pony->SetRemoving(true, 0);
    Frames(3);
    EXPECT_FALSE(IsLive(pony));
    EXPECT_EQ(rider->GetMount(), nullptr);
    Frames(1);
    CGAUnit* mule = Spawn("wall", 44.5f, 25.0f);
    rider->Ride(mule);
    // The rider going marks the mule for removal and clears the mule's rider link.
    rider->SetRemoving(true, 0);
    Frames(3);
    EXPECT_FALSE(IsLive(rider));
    EXPECT_TRUE(mule->IsRemoving());
    EXPECT_EQ(mule->GetRider(), nullptr);
}

// On a mount drawn at twice its size the ride bone sits twice as high.
TEST_F(UnitOffers, ARiderSitsOnTheRideBoneOfAScaledMount)
{
    CGAUnit* rider = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* steed = SpawnSteed();
    ASSERT_NE(steed->GetModel()->GetRideBone(), nullptr);
    // The scale is set before riding, so the seat below uses a factor of 2 where the first test
    // used the node's scale.
    steed->SetScale(2, 2, 2);
    rider->SetYaw(90.0f);
    rider->Ride(steed);
    Frames(1);
    Ogre::SceneNode* steedNode = steed->GetModel()->GetSceneNode();
    const Ogre::Vector3 seat = steedNode->getOrientation() *
                               (steed->GetModel()->GetRideBone()->_getDerivedPosition() * 2.0f);
    // 1.1 × 2 = 2.2, so a seat above 2 shows the scale was applied to the bone's offset.
    EXPECT_GT(seat.y, 2.0f) << "1.1 above the root, doubled";
    EXPECT_TRUE(rider->GetModel()->GetSceneNode()->getPosition().positionEquals(rider->GetWorldPosition() + seat,
                                                                                1e-4f));
}

TEST_F(UnitOffers, MoveIfFarMovesOnlyBeyondAnApproximateDistanceOfThree)
{
    struct Case {
        float x, z;
        bool moves;
        const char* why;
    } cases[] = {
        {23.4f, 21.0f, false, "dx 2.9 truncates to 2"},
        {24.6f, 21.0f, true, "dx 4"},
        {20.5f, 24.4f, false, "dz 3.9 truncates to 3"},
        {23.4f, 22.4f, false, "2 and 1: 3"},
        {22.9f, 23.9f, false, "2 and 2: 3"},
        {23.0f, 24.5f, true, "2 and 3: 4"},
        {16.0f, 21.0f, true, "dx -4"},
    };
    for (const Case& c : cases) {
        CGAUnit* unit = Spawn("wall", 20.5f, 21.0f);
        // Each note traces the truncated differences to the approximate distance, which must
        // exceed 3 for the unit to move. For example, 2 and 3 give 5 less half of 2, which is 4.
        unit->MoveIfFar(c.x, c.z);
        const Ogre::Vector3 expected = c.moves ? Ogre::Vector3(c.x, 0, c.z) : Ogre::Vector3(20.5f, 0, 21.0f);
        EXPECT_EQ(unit->GetPosition(), expected) << c.why;
        EXPECT_EQ(unit->GetModel()->GetSceneNode()->getPosition(), expected) << c.why;
        // Five frames show that a moved unit neither walks back nor drifts.
        Frames(5);
        EXPECT_EQ(unit->GetPosition(), expected) << c.why << ": it stands where it was put";
        // Each case's unit is destroyed, so every case starts alone at 20.5, 21.
        m_Units->DestroyAllUnits();
    }
}

TEST_F(UnitOffers, TheWalkTellsItsListenerOfPointsAndTriggers)
{
    CGAUnit* unit = Spawn("fighter", 10.5f, 21.0f);
    WalkListener listener;
    unit->SetListener(&listener);
    unit->SetSpeed(10.0f);
    // The first trigger is never within reach. (15,25) comes within 2 at z near 23.1 and (14,26)
    // near z 24.1, so (15,25) is told first.
    unit->AddWaypointTrigger(40, 40);
    unit->AddWaypointTrigger(15, 25);
    unit->AddWaypointTrigger(14, 26);
    unit->AddPathPointXZ(10.5f, 21.0f);
    unit->AddPathPointXZ(14.5f, 21.0f);
    unit->AddPathPointXZ(14.5f, 29.0f);
    // At speed 10, 200 frames give 3 s, enough for the 12 units of path.
    Frames(200);
    ASSERT_EQ(listener.waypoints.size(), 2u) << "the last point has no next one";
    EXPECT_EQ(listener.waypoints[0].x, 10.5f);
    EXPECT_EQ(listener.waypoints[0].nextX, 14.5f);
    EXPECT_EQ(listener.waypoints[0].nextZ, 21.0f);
    EXPECT_EQ(listener.waypoints[1].x, 14.5f);
    EXPECT_EQ(listener.waypoints[1].z, 21.0f);
    EXPECT_EQ(listener.waypoints[1].nextZ, 29.0f);
    // The first trigger in the list within 2 is told, once, and every trigger goes.
    ASSERT_EQ(listener.triggers.size(), 1u);
    EXPECT_EQ(listener.triggers[0], std::make_pair(15, 25));
    EXPECT_LE(listener.triggeredAt[0].distance(Ogre::Vector3(15, 0, 25)), 2.0f);
    // A distance above 1.5 shows the trigger fired on the frame the unit came within 2, not later.
    EXPECT_GT(listener.triggeredAt[0].distance(Ogre::Vector3(15, 0, 25)), 1.5f) << "as soon as it came within 2";
    EXPECT_TRUE(unit->GetWaypointTriggers().empty());
    EXPECT_EQ(unit->GetPosition(), Ogre::Vector3(14.5f, 0, 29.0f));

    // Without a listener the triggers still go.
    unit->SetListener(nullptr);
    // Without a listener the trigger is still used up, and the old listener's count does not
    // change.
    unit->AddWaypointTrigger(14, 27);
    unit->AddPathPointXZ(14.5f, 29.0f);
    unit->AddPathPointXZ(14.5f, 25.0f);
    Frames(100);
    EXPECT_TRUE(unit->GetWaypointTriggers().empty());
    EXPECT_EQ(listener.triggers.size(), 1u);
}

// What the records do with real effect nodes (they go with their nodes and end
// them with the unit) is shown with the effect manager in the effects tests.
TEST_F(UnitOffers, AttachedEffectRecordsKeepAValue)
{
    CGAUnit* unit = Spawn("wall", 20.5f, 21.0f);
    CGAEffectNode* aura = RecordingEffects::Token(100);
    CGAEffectNode* glow = RecordingEffects::Token(101);
    unit->AddAttachedEffect(aura, 5);
    // Without a value the record holds 0.
    unit->AddAttachedEffect(glow);
    // A null node makes no record, so the count stays 2.
    unit->AddAttachedEffect(nullptr, 3);
    ASSERT_EQ(unit->GetAttachedEffectCount(), 2);
    EXPECT_EQ(unit->GetAttachedEffect(0)->Node, aura);
    EXPECT_EQ(unit->GetAttachedEffect(0)->Value, 5);
    EXPECT_EQ(unit->GetAttachedEffect(1)->Value, 0);
    // Indices outside 0 to count - 1 yield null.
    EXPECT_EQ(unit->GetAttachedEffect(2), nullptr);
    EXPECT_EQ(unit->GetAttachedEffect(-1), nullptr);
    unit->SetAttachedEffectValue(1, 9);
    // Setting a value outside the range changes nothing; the checks below show both records keep
    // theirs.
    unit->SetAttachedEffectValue(2, 7);
    unit->SetAttachedEffectValue(-1, 7);
    EXPECT_EQ(unit->GetAttachedEffect(1)->Value, 9);
    EXPECT_EQ(unit->GetAttachedEffect(0)->Value, 5);

    // An effect that goes first is forgotten.
    unit->ForgetEffect(aura);
    ASSERT_EQ(unit->GetAttachedEffectCount(), 1);
    EXPECT_EQ(unit->GetAttachedEffect(0)->Node, glow);
    EXPECT_EQ(unit->GetAttachedEffect(0)->Value, 9);
}

// That the strike stands on that hand and aims at the target is shown with the
// effect manager in the effects tests (UnitActionEffects).
TEST_F(UnitOffers, TheHandAttackStrikesWithTheItemHeld)
{
    CGAUnit* unit = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* foe = Spawn("enemy", 23.5f, 23.0f);
    LoadPart("sword", "slash");
    LoadPart("shield", "");
    // Counts only main_attack records, since other effects are recorded too.
    auto attacks = [this]() {
        int n = 0;
        for (const auto& made : m_Recording.made)
            n += made.Name == "main_attack";
        return n;
    };

    // With no target, switching the mode on makes no strike.
    unit->SetAutoAttack(true);
    EXPECT_TRUE(unit->GetAutoAttack());
    EXPECT_EQ(attacks(), 0) << "no target";
    unit->SetTarget(foe);
    unit->SetAutoAttack(false);
    unit->Attack();
    EXPECT_EQ(attacks(), 0) << "the mode is off";
    unit->SetAutoAttack(true);
    // With nothing held only the animation is requested, yet the unit still turns to face its
    // target.
    EXPECT_EQ(attacks(), 0) << "no item in either hand: the animation request only";
    EXPECT_FLOAT_EQ(unit->GetYaw(), unit->GetHeading()) << "faces the target at once";

    struct Case {
        bool main, off;
        const char* bone;
    } cases[] = {{true, false, "Bone16"}, {false, true, "Bone20"}};
    for (const Case& c : cases) {
        unit->RemoveHandItem(true);
        unit->RemoveHandItem(false);
        if (c.main)
            m_Units->EquipHandItem(unit, "sword", true);
        if (c.off)
            m_Units->EquipHandItem(unit, "shield", false);
        m_Recording.made.clear();
        // The yaw is reset to 0 so that turning to the target shows in the check below.
        unit->SetYaw(0.0f);
        unit->Attack();
        ASSERT_EQ(attacks(), 1) << c.bone;
        const RecordingEffects::Made& made = m_Recording.made.back();
        EXPECT_EQ(made.Link, c.bone);
        EXPECT_EQ(made.AttachTo, unit);
        EXPECT_EQ(made.AimAt, foe);
        EXPECT_NE(unit->GetYaw(), 0.0f) << "turned to the target";
    }

    // Both hands held: an even draw picks the hand for each strike, so over many
    // strikes both hands strike.
    m_Units->EquipHandItem(unit, "sword", true);
    m_Units->EquipHandItem(unit, "shield", false);
    m_Recording.made.clear();
    // 60 strikes with both hands. Bounds of 10 and 50 leave a wide margin around the expected 30.
    for (int i = 0; i < 60; ++i)
        unit->Attack();
    ASSERT_EQ(attacks(), 60);
    int mainHand = 0;
    for (const RecordingEffects::Made& made : m_Recording.made)
        mainHand += made.Link == "Bone16";
    EXPECT_GT(mainHand, 10) << "the main hand strikes about half the time";
    EXPECT_LT(mainHand, 50) << "the off hand strikes about half the time";

    // A walking unit does not strike.
    m_Recording.made.clear();
    // A path point makes the unit walking, which blocks the strike.
    unit->AddPathPointXZ(22.5f, 21.0f);
    unit->Attack();
    EXPECT_EQ(attacks(), 0);
}

TEST_F(UnitOffers, SelectionMarksOneLivingUnit)
{
    CGAUnit* first = Spawn("wall", 20.5f, 21.0f);
    CGAUnit* second = Spawn("fighter", 24.5f, 21.0f);
    m_Recording.made.clear();
    m_Units->SelectUnit(first);
    EXPECT_EQ(m_Units->GetSelectedUnit(), first);
    // Selecting makes one Selection effect attached to the unit and one Selection part on its
    // model.
    ASSERT_EQ(m_Recording.made.size(), 1u);
    EXPECT_EQ(m_Recording.made[0].Name, "Selection");
    EXPECT_EQ(m_Recording.made[0].AttachTo, first);
    EXPECT_EQ(first->GetModel()->CountParts("Selection"), 1u);

    // That the old mark's effect ends is shown with the effect manager in the
    // effects tests.
    m_Units->SelectUnit(second);
    EXPECT_EQ(m_Units->GetSelectedUnit(), second);
    EXPECT_EQ(first->GetModel()->CountParts("Selection"), 0u);
    EXPECT_EQ(second->GetModel()->CountParts("Selection"), 1u);

    struct Case {
        const char* why;
        CGAUnit* unit;
    };
    CGAUnit* dying = Spawn("fighter", 28.5f, 21.0f);
    dying->PlayAction("die");
    CGAUnit* going = Spawn("fighter", 32.5f, 21.0f);
    going->SetRemoving(true, 500);
    // Each case first selects second and then tries the case. The selection must end empty, with
    // no mark on second or on the refused unit.
    for (const Case& c : {Case{"nothing", nullptr}, Case{"a dying unit", dying}, Case{"a unit going", going}}) {
        m_Units->SelectUnit(second);
        m_Units->SelectUnit(c.unit);
        EXPECT_EQ(m_Units->GetSelectedUnit(), nullptr) << c.why;
        EXPECT_EQ(second->GetModel()->CountParts("Selection"), 0u) << c.why;
        if (c.unit) {
            EXPECT_EQ(c.unit->GetModel()->CountParts("Selection"), 0u) << c.why;
        }
    }

    // The selection goes with its unit.
    m_Units->SelectUnit(first);
    // The selected unit goes with a zero countdown, and 2 frames suffice for the selection to go
    // with it.
    first->SetRemoving(true, 0);
    Frames(2);
    EXPECT_EQ(m_Units->GetSelectedUnit(), nullptr);
}

TEST_F(UnitOffers, BoneAssignmentsCountedPerVertex)
{
    EXPECT_EQ(m_Units->GetMaxBoneAssignments("unit_body.mesh"), 1) << "one bone a vertex";
    // A mesh without a skeleton counts 0, and so does a mesh that cannot be found.
    EXPECT_EQ(m_Units->GetMaxBoneAssignments("collider.mesh"), 0) << "no skeleton";
    EXPECT_EQ(m_Units->GetMaxBoneAssignments("no_such.mesh"), 0);

    // Built here: vertex 0 of a sub-mesh with `count` assignments, vertex 1 with one.
    auto build = [](const std::string& name, int count) {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createManual(name, "General");
        Ogre::SubMesh* sub = mesh->createSubMesh();
        sub->useSharedVertices = false;
        for (int i = 0; i < count; ++i)
            sub->addBoneAssignment(Ogre::VertexBoneAssignment{0, static_cast<unsigned short>(i), 0.2f});
        sub->addBoneAssignment(Ogre::VertexBoneAssignment{1, 0, 1.0f});
        return mesh;
    };
    Ogre::MeshPtr four = build("four.mesh", 4);
    Ogre::MeshPtr five = build("five.mesh", 5);
    EXPECT_EQ(m_Units->GetMaxBoneAssignments("four.mesh"), 4);
    // The test expects a count above 4 to read 0, not 5.
    EXPECT_EQ(m_Units->GetMaxBoneAssignments("five.mesh"), 0) << "more than 4 reads 0";
    // The local handles go before the meshes are removed from the manager.
    four.reset();
    five.reset();
    Ogre::MeshManager::getSingleton().remove("four.mesh", "General");
    Ogre::MeshManager::getSingleton().remove("five.mesh", "General");
}
