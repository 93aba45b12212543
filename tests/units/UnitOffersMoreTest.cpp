// The unit manager's offered operations that no level uses (creation by
// number, removal by id and name, the unit distance, actions reset from the
// template, part and template files of any group or rooted at "Main"), the
// re-placing of standing units after the ground moved, the hand attack when its
// mode is switched on, a mount sent away with its rider, and choice parts
// gathered over two definitions of a type.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <tinyxml.h>

#include "GAUnitModel.h"
#include "GAUnitPart.h"
#include "UnitWorld.h"

namespace {

// Shared attribute tail for every part element these tests build, so that parts made from it
// differ only by name.
const char* kPartAttrs = R"(PartType="x" ResName="" ResType="" Texture="" Bone="" Effect="" AttackType="slash"
    ArmType="" Pick="false" Angle="0 0 0" Position="0 0 0")";

// Builds one self-closing Part element named `name`. The tests splice it into Parts, Main or
// ChoiceParts wrappers, or parse it alone.
std::string PartXml(const std::string& name) { return "<Part PartName=\"" + name + "\" " + kPartAttrs + "/>"; }

// Records the unit and the name of each sound request, in call order, so a test can check both who
// was told and how often.
class Sounds : public CGAUnitSoundHook {
public:
    void PlayUnitSound(CGAUnit& unit, const std::string& name) override { played.emplace_back(&unit, name); }
    std::vector<std::pair<CGAUnit*, std::string>> played;
};

// Keeps the link (bone) name of each effect request and then defers to CountingEffects, so the
// base's Count and created stay accurate.
class Attacks : public CountingEffects {
public:
    CGAEffectNode* CreateUnitEffect(const std::string& name, const Ogre::Vector3& at, const std::string& link,
                                    CGAUnit* attachTo, CGAUnit* aimAt) override
    {
        links.push_back(link);
        return CountingEffects::CreateUnitEffect(name, at, link, attachTo, aimAt);
    }
    std::vector<std::string> links;
};

class UnitOffersMore : public UnitWorld {
protected:
    // The effect hook is installed right after the world is set up and before any test starts a
    // level, so every effect the units create passes through m_Attacks.
    void SetUp() override
    {
        UnitWorld::SetUp();
        SetUnitEffectHook(&m_Attacks);
    }
    // The sound hook is cleared before the world goes, because a test's Sounds is a local of the
    // test body and is already gone by then.
    void TearDown() override
    {
        SetUnitSoundHook(nullptr);
        UnitWorld::TearDown();
    }
    // Frames until the unit is gone, at most `limit`; returns how many ran.
    int FramesUntilGone(const CGAUnit* unit, int limit)
    {
        // Liveness is checked before each frame. A unit already gone returns 0, and a unit that
        // goes during the n-th frame returns n.
        int n = 0;
        while (n < limit && IsLive(unit)) {
            Frames(1);
            ++n;
        }
        return n;
    }
    Attacks m_Attacks;
};

} // namespace

// The template and the table row are both named m5. Number 5 must resolve to that type, and the
// unit must carry the row's hp of 77 and be found again by its id.
TEST_F(UnitOffersMore, CreationByNumberTakesTheTypeOfThatNumber)
{
    Start(std::string("<Unit Name=\"m5\" Scale=\"1\">") + kWorldActions + "</Unit>",
          R"(<unit id="m5" name="m5" icon="i" type="4" hp="77" price="1" need="" release_dis="1" attack_time="1000"
             attack_value="0" ready="0" radius="0.5" speed="1" gold="0"/>)");
    CGAUnit* unit = m_Units->CreateUnitByNumber(5);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->GetTypeName(), "m5");
    EXPECT_EQ(unit->GetIntAttribute(CGAAttributeSlot::kHp), 77);
    EXPECT_EQ(m_Units->FindUnitById(unit->GetId()), unit);
}

TEST_F(UnitOffersMore, RemovalByIdOrNameMarksThatUnitForASecond)
{
    Start();
    CGAUnit* byId = Spawn("wall", 20.5f, 21.0f);
    CGAUnit* byName = Spawn("wall", 24.5f, 21.0f);
    CGAUnit* bystander = Spawn("wall", 28.5f, 21.0f);
    Frames(1);
    m_Units->RemoveUnitById(byId->GetId());
    m_Units->RemoveUnitByName(byName->GetUnitName());
    // A name and an id that match no unit. The checks below show they mark nothing, not even the
    // bystander.
    m_Units->RemoveUnitByName("no such unit");
    m_Units->RemoveUnitById(999999);
    for (CGAUnit* unit : {byId, byName}) {
        EXPECT_TRUE(unit->IsRemoving());
        EXPECT_EQ(unit->GetRemoveCountdown(), 1000);
    }
    EXPECT_FALSE(bystander->IsRemoving());
    // 1000 ms at 15 ms a frame: still there after 60 frames, gone a few frames after 67.
    Frames(60);
    EXPECT_TRUE(IsLive(byId));
    EXPECT_LE(FramesUntilGone(byId, 20), 10);
    // byName is checked after byId's extra frames, so both marks counted down together and went
    // together.
    EXPECT_FALSE(IsLive(byName));
    EXPECT_TRUE(IsLive(bystander));

    // Removing all: every unit goes a tenth of a second later, and the selection
    // goes at once.
    CGAUnit* other = Spawn("fighter", 30.5f, 21.0f);
    m_Units->SelectUnit(bystander);
    ASSERT_EQ(m_Units->GetSelectedUnit(), bystander);
    // RemoveAllUnits gives a countdown of 100 rather than 1000, and it drops the selection before
    // any frame runs.
    m_Units->RemoveAllUnits();
    EXPECT_EQ(m_Units->GetSelectedUnit(), nullptr);
    for (CGAUnit* unit : {bystander, other}) {
        EXPECT_TRUE(unit->IsRemoving());
        EXPECT_EQ(unit->GetRemoveCountdown(), 100);
    }
    // 6 frames are 90 ms, still short of 100. The seventh frame reaches 105 ms, which is why at
    // most 3 more frames are allowed.
    Frames(6);
    EXPECT_TRUE(IsLive(other));
    EXPECT_LE(FramesUntilGone(other, 20), 3);
    // An empty list shows that every unit went, not only the two checked.
    EXPECT_TRUE(m_Units->GetUnits().empty());
}

// The distance truncates each coordinate difference toward zero and takes its magnitude: a and b
// are the two magnitudes and m the smaller. It is a + b - m/2 - m/4 + m/16 in integer steps. For a
// = 10 and b = 0 that gives 10.
TEST_F(UnitOffersMore, UnitDistanceIsTheApproximationOfTruncatedDifferences)
{
    Start();
    CGAUnit* a = Spawn("wall", 20.5f, 20.5f);
    CGAUnit* b = Spawn("wall", 20.5f, 20.5f);
    struct Case {
        float x, z;
        int distance;
    } cases[] = {
        {20.5f, 20.5f, 0},
        {23.5f, 24.5f, 6},   // a 3, b 4, m 3: 7 - 1 - 0 + 0
        {30.5f, 20.5f, 10},  // along one axis it is exact
        {20.5f, 10.5f, 10},  // the sign does not matter
        {23.4f, 20.5f, 2},   // -2.9 cut toward zero
        {40.5f, 40.5f, 26},  // a = b = 20: 40 - 10 - 5 + 1 (the sixteenth is added back)
    };
    for (const Case& c : cases) {
        b->SetPositionXZ(c.x, c.z);
        // Both argument orders must give the same value, since only magnitudes enter.
        EXPECT_EQ(m_Units->GetUnitDistance(a, b), c.distance) << c.x << ", " << c.z;
        EXPECT_EQ(m_Units->GetUnitDistance(b, a), c.distance) << c.x << ", " << c.z;
    }
    // A null second unit yields 0 rather than a distance.
    EXPECT_EQ(m_Units->GetUnitDistance(a, nullptr), 0);
}

TEST_F(UnitOffersMore, ResetActionsTakesTheTemplatesActionsAgain)
{
    Start();
    CGAUnit* unit = Spawn("fighter", 20.5f, 21.0f);
    // Removing one of the fighter's actions leaves 3, so the count afterwards shows the template's
    // list came back.
    unit->RemoveAction(0);
    ASSERT_EQ(unit->GetActions().size(), 3u);
    // Reloading builds new action objects. Pointer equality below then proves that
    // ResetUnitActions takes the template's current actions rather than restoring the unit's old
    // ones.
    m_Units->LoadUnitTemplates("Main"); // the type's actions are new objects now
    m_Units->ResetUnitActions(unit);
    const auto& fresh = m_Units->GetUnitTemplate("fighter")->Actions;
    ASSERT_EQ(unit->GetActions().size(), fresh.size());
    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(unit->GetActions()[i], fresh[i].get());
    // A null unit is accepted; the test only requires that nothing happens.
    m_Units->ResetUnitActions(nullptr); // nothing to reset
}

TEST_F(UnitOffersMore, PartAndTemplateFilesLoadFromAnyGroupOrARootNamedMain)
{
    // plain.part has a Parts root. rooted.part puts an unrelated element before Main, so a loader
    // that used the first element would miss boots.
    Write(m_Dir + "/plain.part", "<Parts>" + PartXml("helm") + PartXml("cape") + "</Parts>");
    Write(m_Dir + "/rooted.part", "<Other/><Main>" + PartXml("boots") + "</Main>");
    Write(m_Dir + "/rooted.main", std::string("<Other/><Main><Unit Name=\"ghost\" Scale=\"1\">") + kWorldActions +
                                     "</Unit></Main>");
    // noroot.main has no Main element, so LoadUnitTemplateFileMain must refuse it and define no
    // phantom.
    Write(m_Dir + "/noroot.main", "<Units><Unit Name=\"phantom\" Scale=\"1\"/></Units>");
    Start();
    // The log is cleared after Start, so Mentions below sees only what these loads write.
    m_Lines.Clear();
    // ghost is absent before the load, which proves it comes from rooted.main.
    ASSERT_EQ(m_Units->GetUnitTemplate("ghost"), nullptr);

    EXPECT_TRUE(m_Units->LoadPartFile("plain.part"));
    EXPECT_NE(m_Units->GetPart("helm"), nullptr);
    EXPECT_NE(m_Units->GetPart("cape"), nullptr);

    EXPECT_TRUE(m_Units->LoadPartFileMain("rooted.part"));
    EXPECT_NE(m_Units->GetPart("boots"), nullptr) << "the parts under <Main>, not under the first element";
    EXPECT_FALSE(m_Units->LoadPartFileMain("plain.part")) << "a file without <Main>";
    // Refusing plain.part for lack of Main writes a line naming the file.
    EXPECT_TRUE(m_Lines.Mentions("plain.part"));

    EXPECT_TRUE(m_Units->LoadUnitTemplateFileMain("rooted.main"));
    ASSERT_NE(m_Units->GetUnitTemplate("ghost"), nullptr);
    // The four actions are those of kWorldActions placed under ghost.
    EXPECT_EQ(m_Units->GetUnitTemplate("ghost")->Actions.size(), 4u);
    EXPECT_FALSE(m_Units->LoadUnitTemplateFileMain("noroot.main"));
    EXPECT_EQ(m_Units->GetUnitTemplate("phantom"), nullptr);
}

TEST_F(UnitOffersMore, LoadPartFilesReadsEveryFileOfTheGroup)
{
    // mkdtemp replaces the X's with a fresh folder name in the working directory. The folder is
    // registered as group "Parts" once Start has run.
    char pattern[] = "partgroupXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    Write(dir + "/a.part", "<Parts>" + PartXml("ring") + "</Parts>");
    Write(dir + "/b.part", "<Parts>" + PartXml("belt") + PartXml("ring2") + "</Parts>");
    Start();
    m_Ogre->AddFolder(dir, "Parts");
    // Two files with three parts between them; each part must be found by name.
    m_Units->LoadPartFiles("Parts");
    for (const char* name : {"ring", "belt", "ring2"})
        EXPECT_NE(m_Units->GetPart(name), nullptr) << name;
    m_Lines.Clear();
    // An unknown group loads nothing but writes a line naming the group.
    m_Units->LoadPartFiles("NoSuchGroup");
    EXPECT_TRUE(m_Lines.Mentions("NoSuchGroup"));
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(UnitOffersMore, ActionSoundsGoToTheSoundHookForTheOwner)
{
    Start();
    Sounds sounds;
    SetUnitSoundHook(&sounds);
    CGAUnit* unit = Spawn("fighter", 20.5f, 21.0f);
    // The model's sound request reaches the hook together with its owning unit. The empty name
    // that follows must reach nothing, hence exactly one record.
    unit->GetModel()->PlayActionSound("roar.wav");
    unit->GetModel()->PlayActionSound("");
    ASSERT_EQ(sounds.played.size(), 1u);
    EXPECT_EQ(sounds.played[0].first, unit);
    EXPECT_EQ(sounds.played[0].second, "roar.wav");
}

TEST_F(UnitOffersMore, SwitchingTheHandAttackOnStrikesOnce)
{
    Start();
    TiXmlDocument doc;
    // The sword is parsed from a single Part element and loaded directly, without a part file.
    doc.Parse(PartXml("sword").c_str());
    ASSERT_NE(m_Units->LoadPart(doc.FirstChildElement()), nullptr);
    CGAUnit* unit = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* foe = Spawn("enemy", 23.5f, 23.0f);
    m_Units->EquipHandItem(unit, "sword", true);
    unit->SetTarget(foe);
    // Effects made while spawning and equipping are cleared, so the counts below see only the
    // attack.
    m_Attacks.created.clear();
    EXPECT_FALSE(unit->GetAutoAttack()) << "a new unit's hand attack is off";
    // The yaw is kept to show that an attack in the off mode does not even turn the unit.
    const float yaw = unit->GetYaw();
    unit->Attack();
    EXPECT_EQ(m_Attacks.Count("main_attack"), 0) << "while off, an attack does nothing";
    EXPECT_EQ(unit->GetYaw(), yaw) << "nor turns the unit";
    unit->SetAutoAttack(true);
    // Switching the mode on strikes at once, without a call to Attack.
    EXPECT_EQ(m_Attacks.Count("main_attack"), 1) << "switched on, it attacks at once";
    unit->SetAutoAttack(false);
    EXPECT_EQ(m_Attacks.Count("main_attack"), 1) << "switched off, nothing";
}

TEST_F(UnitOffersMore, ARiderGoingSendsItsMountAwayASecondLater)
{
    Start();
    CGAUnit* rider = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* mule = Spawn("wall", 44.5f, 25.0f);
    Frames(1);
    rider->Ride(mule);
    // A zero countdown makes the rider go within a few frames; FramesUntilGone allows 5.
    rider->SetRemoving(true, 0);
    const int riderFrames = FramesUntilGone(rider, 5);
    ASSERT_FALSE(IsLive(rider));
    Frames(1); // the rider's deletion
    ASSERT_TRUE(mule->IsRemoving());
    // The mule's countdown starts near 1000, and up to 15 ms a frame may already have run for each
    // rider frame plus the deletion frame.
    EXPECT_GE(mule->GetRemoveCountdown(), 1000 - 15 * (riderFrames + 1));
    EXPECT_LE(mule->GetRemoveCountdown(), 1000);
    EXPECT_TRUE(IsLive(mule));
    const int muleFrames = FramesUntilGone(mule, 100);
    // 1000 ms at 15 ms a frame is about 67 frames; the window of 60 to 72 brackets it.
    EXPECT_GE(muleFrames, 60);
    EXPECT_LE(muleFrames, 72);
}

TEST_F(UnitOffersMore, StandingUnitsFollowTheGroundWhenAskedToRefresh)
{
    Start();
    CGAUnit* standing = Spawn("wall", 20.5f, 21.0f);
    // Only units that follow the terrain are re-placed by the refresh.
    standing->SetTerrainFollow(true);
    Frames(1);
    const float before = standing->GetPosition().y;
    m_Terrain->RaiseHeight(20, 21, 8, 500);
    const float ground = m_Terrain->GetHeightAt(20.5f, 21.0f);
    // The rise must exceed 0.5, so that the equality below cannot hold by chance at the old
    // height.
    ASSERT_GT(ground, before + 0.5f);
    // No frame runs between the ground change and the check, so the refresh call alone must move
    // the unit.
    m_Units->RefreshUnitPositions();
    EXPECT_FLOAT_EQ(standing->GetPosition().y, ground);
}

TEST(UnitTemplateMerge, ChoicePartsOfBothDefinitionsAreKept)
{
    // A manager with no world. The log is captured so that template loading has somewhere to
    // write.
    CapturedLog log("units-merge-log.txt");
    CGAUnitManager manager(nullptr);
    TiXmlDocument first, second;
    first.Parse(("<Unit Name=\"knight\" Scale=\"1\"><ChoiceParts>" + PartXml("body") + PartXml("head") +
                 "</ChoiceParts></Unit>").c_str());
    second.Parse(("<Unit Name=\"knight\" Scale=\"1\"><ChoiceParts>" + PartXml("body") + PartXml("tail") +
                  "</ChoiceParts></Unit>").c_str());
    manager.LoadUnitTemplate(first.FirstChildElement());
    manager.LoadUnitTemplate(second.FirstChildElement());
    CGAUnitTemplate* t = manager.GetUnitTemplate("knight");
    ASSERT_NE(t, nullptr);
    // The keys are body, head and tail. body, defined in both elements, holds two parts and the
    // others one each.
    EXPECT_EQ(t->ChoiceParts.size(), 3u);
    EXPECT_EQ(t->ChoiceParts["body"].size(), 2u) << "both bodies, in order";
    EXPECT_EQ(t->ChoiceParts["head"].size(), 1u);
    EXPECT_EQ(t->ChoiceParts["tail"].size(), 1u);
}

// The selection outlives the deletion of other units and goes with its own unit,
// also when a level reset deletes every unit at once.
TEST_F(UnitOffersMore, TheSelectionGoesOnlyWithItsUnit)
{
    Start();
    CGAUnit* chosen = Spawn("fighter", 20.5f, 21.0f);
    CGAUnit* passing = Spawn("fighter", 30.5f, 31.0f);
    m_Units->SelectUnit(chosen);
    passing->SetRemoving(true, 0);
    // A zero countdown lets the passing unit go within these 3 frames while the selected one
    // stays.
    Frames(3);
    ASSERT_FALSE(IsLive(passing));
    EXPECT_EQ(m_Units->GetSelectedUnit(), chosen);

    // DestroyAllUnits clears the selection before any frame runs.
    m_Units->DestroyAllUnits();
    EXPECT_EQ(m_Units->GetSelectedUnit(), nullptr);
}
