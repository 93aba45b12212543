// Effect nodes: tracks, life, the timeline, flights, auto-discharge and the
// pointers that must not outlive a node or a unit.

#include <OgreAnimationState.h>
#include <OgreBillboardSet.h>

#include "EffectWorld.h"
#include "GAAttachPoint.h"
#include "GAMover.h"
#include "GAEffectParts.h"
#include "GAUnitModel.h"

using namespace CGAAttributeSlot;

namespace {

size_t CountAnimations(Ogre::SceneManager* scene)
{
    return scene->getAnimations().size();
}

size_t CountAnimationStates(Ogre::SceneManager* scene)
{
    return scene->getAnimationStates().size();
}

std::vector<std::string> ChildEffectNames(const CGAEffectNode* node)
{
    std::vector<std::string> names;
    for (const CGAEffectNode* child : node->GetChildren())
        names.push_back(child->GetEffectName());
    return names;
}

} // namespace

TEST_F(EffectWorld, TracksLoopOrHoldAndPlayKeysInTimeOrder)
{
    StartEffects({});
    struct Case {
        bool loop;
        std::vector<CGAEffectKey2> keys;
        float length;
        std::vector<std::pair<float, float>> reads; // seconds advanced, value read
    } cases[] = {
        {true, {{0, 0}, {10, 1}}, 2, {{0, 0}, {1, 5}, {1, 0}}},
        {false, {{0, 0}, {10, 1}}, 2, {{1, 5}, {1, 10}, {3, 10}}},
        {false, {{10, 1}, {0, 0}, {4, 0.5f}}, 4, {{2, 4}, {1, 7}, {1, 10}}},
    };
    CGAEffectAnim anim;
    for (const Case& c : cases) {
        CGAEffectAnimTrack track;
        anim.CreateAnimTrack(c.loop, true, track);
        ASSERT_TRUE(anim.SetTrackKeys2(track, c.keys, c.length));
        EXPECT_EQ(CGAEffectAnim::TrackScalar(track), c.keys.front().Value) << "the carrier starts at the first key";
        for (const auto& read : c.reads) {
            CGAEffectAnim::AdvanceTrack(track, read.first);
            EXPECT_NEAR(CGAEffectAnim::TrackScalar(track), read.second, 1e-4f);
        }
        EXPECT_TRUE(anim.DestroyAnimTrack(track));
    }
    const size_t before = CountAnimations(m_Ogre->scene());
    const size_t statesBefore = CountAnimationStates(m_Ogre->scene());
    // Carriers hang nowhere: a listener tells when one is destroyed.
    struct Destroyed : Ogre::Node::Listener {
        int count = 0;
        void nodeDestroyed(const Ogre::Node*) override { ++count; }
    } destroyed;
    CGAEffectAnimTrack track;
    EXPECT_FALSE(anim.DestroyAnimTrack(track));
    EXPECT_FALSE(anim.SetTrackKeys2(track, {{1, 0}}, 1)) << "an unbuilt track takes no keys";
    anim.CreateAnimTrack(false, false, track);
    track.Carrier->setListener(&destroyed);
    EXPECT_FALSE(anim.SetTrackKeys2(track, {}, 1)) << "an empty list is refused";
    anim.CreateAnimTrack(false, false, track);
    EXPECT_EQ(CountAnimations(m_Ogre->scene()), before + 1) << "building again replaces the old build";
    EXPECT_EQ(CountAnimationStates(m_Ogre->scene()), statesBefore + 1) << "with its state";
    EXPECT_EQ(destroyed.count, 1) << "and its carrier";
    track.Carrier->setListener(&destroyed);
    EXPECT_TRUE(anim.DestroyAnimTrack(track));
    EXPECT_FALSE(anim.DestroyAnimTrack(track));
    EXPECT_EQ(CountAnimations(m_Ogre->scene()), before);
    EXPECT_EQ(CountAnimationStates(m_Ogre->scene()), statesBefore);
    EXPECT_EQ(destroyed.count, 2);
}

// A spline track (Linear="false") runs a Catmull-Rom curve through its keys: the
// tangent at a key is half the difference of its neighbours, an end key's is along
// its one segment, and a curve whose ends are equal is closed (its end tangents
// come from both sides). Between keys it so bends where a linear track would run
// straight; at a key it reads the key; before the first key it holds that key and
// after the last it holds the last, until a looping track wraps at its length.
TEST_F(EffectWorld, SplineTracksCurveThroughTheirKeysAndHoldBeyondThem)
{
    StartEffects({{"a.eff", Def("swing", R"(<SetLifeTime Time="10"/>
      <SetNodeAnim Type="POS_X" Length="2" Loop="false" Linear="false"><K Value="0 0"/><K Value="10 0.5"/><K Value="0 1"/></SetNodeAnim>
      <SetNodeAnim Type="POS_Z" Length="2" Loop="false" Linear="true"><K Value="0 0"/><K Value="10 0.5"/><K Value="0 1"/></SetNodeAnim>)")}});
    struct Case {
        const char* what;
        bool loop;
        std::vector<CGAEffectKey2> keys;
        float length;
        std::vector<std::pair<float, float>> reads; // seconds advanced, value read
    } cases[] = {
        // Closed: every tangent is 0, so each half eases out of one key into the next.
        {"closed curve", false, {{0, 0}, {10, 0.5f}, {0, 1}}, 2,
         {{0.25f, 1.5625f}, {0.25f, 5}, {0.25f, 8.4375f}, {0.25f, 10}, {0.25f, 8.4375f}, {0.75f, 0}, {3, 0}}},
        {"closed curve, looping", true, {{0, 0}, {10, 0.5f}, {0, 1}}, 2,
         {{0.5f, 5}, {1.5f, 0}, {0.25f, 1.5625f}, {0.75f, 10}, {2.25f, 8.4375f}}},
        // Open: tangents 5, 10, 5 per half of the curve.
        {"open curve", false, {{0, 0}, {10, 0.5f}, {20, 1}}, 2,
         {{0.25f, 1.796875f}, {0.25f, 4.375f}, {0.5f, 10}, {0.5f, 15.625f}, {0.5f, 20}, {2, 20}}},
        // Keys inside the length, out of order: the first is held before 1 s,
        // the last after 3 s (a linear track would run on past it).
        {"keys inside the length", false, {{12, 0.75f}, {4, 0.25f}, {10, 0.5f}}, 4,
         {{0.5f, 4}, {0.5f, 4}, {0.5f, 6.875f}, {0.5f, 10}, {1.5f, 12}, {1, 12}, {2, 12}}},
        // A length of 0 has nothing to wrap at: the track holds its first key.
        {"length 0, looping", true, {{7, 0}, {3, 1}}, 0, {{0.5f, 7}, {0.5f, 7}}},
    };
    CGAEffectAnim anim;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAEffectAnimTrack track;
        anim.CreateAnimTrack(c.loop, false, track);
        ASSERT_TRUE(anim.SetTrackKeys2(track, c.keys, c.length));
        float at = 0.0f;
        for (const auto& read : c.reads) {
            CGAEffectAnim::AdvanceTrack(track, read.first);
            at += read.first;
            EXPECT_NEAR(CGAEffectAnim::TrackScalar(track), read.second, 1e-3f) << "at " << at << " s";
        }
        EXPECT_TRUE(anim.DestroyAnimTrack(track));
    }

    // From a script: the same keys bend on the spline axis and run straight on the linear one.
    g_FrameSeconds = 0.0f;
    CGAEffectNode* node = m_Manager->CreateEffect("swing");
    ASSERT_NE(node, nullptr);
    m_Manager->Update();
    g_FrameSeconds = 0.25f;
    m_Manager->Update();
    EXPECT_NEAR(node->GetPosition().x, 1.5625f, 1e-3f);
    EXPECT_NEAR(node->GetPosition().z, 2.5f, 1e-3f);
    g_FrameSeconds = 0.015f;
}

TEST_F(EffectWorld, NodeTracksMoveTheNodeAndTheLastRotationWins)
{
    StartEffects({{"a.eff", Def("moving", R"(<SetLifeTime Time="10"/>
      <SetNodeAnim Type="POS_XYZ" Length="2" Loop="false" Linear="true"><K Value="0 1 0 0"/><K Value="0 2 0 1"/></SetNodeAnim>
      <SetNodeAnim Type="ROTATE_X" Length="1" Loop="false" Linear="true"><K Value="90 0"/><K Value="90 1"/></SetNodeAnim>
      <SetNodeAnim Type="ROTATE_Z" Length="1" Loop="false" Linear="true"><K Value="30 0"/><K Value="30 1"/></SetNodeAnim>
      <SetNodeAnim Type="SCALE_Y" Length="1" Loop="false" Linear="true"><K Value="3 0"/><K Value="3 1"/></SetNodeAnim>)")}});
    g_FrameSeconds = 0.0f;
    CGAEffectNode* node = m_Manager->CreateEffect("moving");
    ASSERT_NE(node, nullptr);
    m_Manager->Update();
    EXPECT_NEAR(node->GetPosition().y, 1.0f, 1e-4f);
    EXPECT_NEAR(node->GetScale().y, 3.0f, 1e-4f);
    EXPECT_TRUE(node->GetOrientation().equals(Ogre::Quaternion(Ogre::Degree(30), Ogre::Vector3::UNIT_Z),
                                              Ogre::Degree(0.01f)));
    g_FrameSeconds = 1.0f;
    m_Manager->Update();
    EXPECT_NEAR(node->GetPosition().y, 1.5f, 1e-4f);
    m_Manager->Update();
    EXPECT_NEAR(node->GetPosition().y, 2.0f, 1e-4f);

    // Codes of no track, and a scalar code given vector keys (or the reverse), build nothing.
    const size_t animations = CountAnimations(m_Ogre->scene());
    for (int code : {-1, 11, 12, 1000})
        EXPECT_TRUE(node->SetNodeAnimScalar({{5.0f, 0.0f}}, code, 1.0f, false, true)) << code;
    node->SetNodeAnimScalar({{5.0f, 0.0f}}, CGAEffectNode::kPosXYZ, 1.0f, false, true);
    node->SetNodeAnimVector({{5.0f, 5.0f, 5.0f, 0.0f}}, CGAEffectNode::kPosX, 1.0f, false, true);
    node->SetNodeAnimVector({{5.0f, 5.0f, 5.0f, 0.0f}}, 11, 1.0f, false, true);
    EXPECT_EQ(CountAnimations(m_Ogre->scene()), animations);
    m_Manager->Update();
    EXPECT_NEAR(node->GetPosition().x, 0.0f, 1e-4f);
    EXPECT_NEAR(node->GetPosition().y, 2.0f, 1e-4f);
}

TEST_F(EffectWorld, LifeAndTheTimeline)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="forever"><Message><M Time="0"><A Type="effect" Name="c0"/></M>
        <M Time="1"><A Type="effect" Name="c1"/></M></Message></EffectSystem>
      <EffectSystem EffectName="order"><SetLifeTime Time="5"/><Message>
        <M Time="0.02"><A Type="effect" Name="c2"/><A Type="effect" Name="c3"/></M>
        <M Time="0.01"><A Type="effect" Name="c1"/></M>
        <M Time="0"><A Type="effect" Name="c0"/></M></Message></EffectSystem>
      <EffectSystem EffectName="short"><SetLifeTime Time="0.03"/></EffectSystem>
      <EffectSystem EffectName="chain"><SetLifeTime Time="1"/><Message><M Time="0">
        <A Type="effect_release" Name="short"/></M></Message></EffectSystem>
      <EffectSystem EffectName="c0"><SetLifeTime Time="9"/></EffectSystem>
      <EffectSystem EffectName="c1"><SetLifeTime Time="9"/></EffectSystem>
      <EffectSystem EffectName="c2"><SetLifeTime Time="9"/></EffectSystem>
      <EffectSystem EffectName="c3"><SetLifeTime Time="9"/></EffectSystem>)") + "</E>"}});
    g_FrameSeconds = 0.05f;
    CGAEffectNode* forever = m_Manager->CreateEffect("forever");
    CGAEffectNode* order = m_Manager->CreateEffect("order");
    m_Manager->Update();
    // A time-0 entry fires in the first update, before any ageing.
    EXPECT_EQ(ChildEffectNames(forever), std::vector<std::string>({"c0"}));
    EXPECT_EQ(ChildEffectNames(order), std::vector<std::string>({"c0"}));
    EXPECT_FLOAT_EQ(order->GetElapsed(), 0.05f);
    m_Manager->Update();
    EXPECT_EQ(ChildEffectNames(order), std::vector<std::string>({"c0", "c1", "c2", "c3"}))
        << "entries due in one frame fire in time order, messages in script order";
    EffectFrames(100);
    EXPECT_TRUE(m_Manager->HasEffect(forever));
    EXPECT_EQ(forever->GetLifeTime(), 1.0f) << "a node without a life never ages";
    EXPECT_EQ(forever->GetElapsed(), 0.0f);
    EXPECT_EQ(ChildEffectNames(forever).size(), 1u);

    // A node whose life reaches exactly 0 goes in that pass; a node made during
    // the pass is updated in it.
    g_FrameSeconds = 0.015f;
    CGAEffectNode* chain = m_Manager->CreateEffect("chain");
    m_Manager->Update();
    CGAEffectNode* made = m_Manager->GetEffects().back();
    ASSERT_NE(made, chain);
    EXPECT_EQ(made->GetEffectName(), "short");
    EXPECT_FLOAT_EQ(made->GetElapsed(), 0.015f);
    made->SetLifeTime(0.015f);
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(made));
}

TEST_F(EffectWorld, AutoDischargeEveryHalfSecond)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="emitter"><SetLifeTime Time="100"/><AutoDischargeEffect Time="0.5" Name="puff"/></EffectSystem>
      <EffectSystem EffectName="dud"><SetLifeTime Time="100"/><AutoDischargeEffect Time="0.5" Name="nothing"/></EffectSystem>
      <EffectSystem EffectName="puff"><SetLifeTime Time="100"/></EffectSystem>)") + "</E>"}});
    g_FrameSeconds = 0.125f; // exact in binary: 4 frames make 0.5 s
    CGAEffectNode* emitter = m_Manager->CreateEffect("emitter");
    emitter->SetPosition(Ogre::Vector3(3, 0, 4));
    m_Manager->CreateEffect("dud");
    std::vector<int> counts;
    for (int frame = 1; frame <= 11; ++frame) {
        m_Manager->Update();
        counts.push_back(static_cast<int>(m_Manager->GetEffectCount()) - 2);
    }
    // Spawns in the first update, then whenever the timer has gathered 0.5 s.
    EXPECT_EQ(counts, std::vector<int>({1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3}));
    EXPECT_EQ(m_Manager->GetEffects().back()->GetPosition(), Ogre::Vector3(3, 0, 4));
}

// A discharged effect acts for the discharging node's unit on its target: its
// blow of "0" is the unit's attack value.
TEST_F(EffectWorld, ADischargedEffectActsForTheSameUnitOnTheSameTarget)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="aura"><SetLifeTime Time="100"/><AutoDischargeEffect Time="0.5" Name="blow"/></EffectSystem>
      <EffectSystem EffectName="blow"><SetLifeTime Time="1"/><Message><M Time="0"><A Type="skill_0" Name="0,0,0,0,0,0"/></M></Message></EffectSystem>)") +
                                "</E>"}});
    CGAUnit* caster = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 24.5f, 21.0f, 0);
    caster->SetIntAttribute(kAttackValue, -7);
    CGAEffectNode* aura = m_Manager->CreateEffect("aura");
    ASSERT_NE(aura, nullptr);
    aura->AttachToUnit(caster, true);
    aura->AddTarget(enemy);
    m_Manager->Update();
    EXPECT_EQ(enemy->GetIntAttribute(kHp), 93);
    EXPECT_EQ(caster->GetIntAttribute(kHp), 100);
}

// A node set to accord with the terrain stands on the ground wherever it is
// put; others keep the height they are given.
TEST_F(EffectWorld, NodesThatAccordWithTheTerrainStandOnTheGround)
{
    m_DefaultHeight = "500"; // a raised plain
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="grounded"><SetLifeTime Time="1"/><SetAccordTerrain AccordTerrain="true"/></EffectSystem>
      <EffectSystem EffectName="free"><SetLifeTime Time="1"/><SetAccordTerrain AccordTerrain="false"/></EffectSystem>
      <EffectSystem EffectName="grounded_x"><SetLifeTime Time="5"/><SetAccordTerrain AccordTerrain="true"/>
        <SetNodeAnim Type="POS_X" Length="1" Loop="false" Linear="true"><K Value="10 0"/><K Value="30 1"/></SetNodeAnim>
      </EffectSystem>
      <EffectSystem EffectName="grounded_xyz"><SetLifeTime Time="5"/><SetAccordTerrain AccordTerrain="true"/>
        <SetNodeAnim Type="POS_XYZ" Length="1" Loop="false" Linear="true"><K Value="10 7 10 0"/><K Value="30 7 10 1"/></SetNodeAnim>
      </EffectSystem>)") +
                                "</E>"}});
    const float ground = m_Terrain->GetHeightAt(10.0f, 10.0f);
    ASSERT_GT(ground, 1.0f);
    const struct {
        const char* name;
        float y;
    } cases[] = {{"grounded", ground}, {"free", 7.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CGAEffectNode* node = m_Manager->CreateEffect(c.name);
        ASSERT_NE(node, nullptr);
        node->SetPosition(Ogre::Vector3(10, 7, 10));
        EXPECT_NEAR(node->GetPosition().y, c.y, 1e-3f);
        EXPECT_FLOAT_EQ(node->GetPosition().x, 10.0f);
    }
    // A node that a position track moves, along one axis or all three, stays on the
    // ground at every step of its way, over a hill too.
    m_Terrain->RaiseHeight(20, 10, 4, 2000);
    ASSERT_GT(m_Terrain->GetHeightAt(20.0f, 10.0f), ground + 1.0f);
    g_FrameSeconds = 0.1f;
    for (const char* name : {"grounded_x", "grounded_xyz"}) {
        SCOPED_TRACE(name);
        CGAEffectNode* node = m_Manager->CreateEffect(name);
        ASSERT_NE(node, nullptr);
        node->SetPosition(Ogre::Vector3(10, 7, 10));
        bool climbed = false;
        for (int frame = 0; frame < 10; ++frame) {
            m_Manager->Update();
            const Ogre::Vector3 at = node->GetPosition();
            EXPECT_GT(at.x, 10.0f);
            EXPECT_NEAR(at.y, m_Terrain->GetHeightAt(at.x, at.z), 1e-3f) << at;
            climbed = climbed || at.y > ground + 1.0f;
        }
        EXPECT_TRUE(climbed);
    }
}

TEST_F(EffectWorld, AFlightHoldsTheClockAndFiresTheRestAfterArrival)
{
    StartEffects({{"a.eff", Def("bolt", R"(<Cast Type="1"/><SetLifeTime Time="0.05"/><Message>
        <M Time="0"><A Type="effect" Name="launch"/></M>
        <M Time="0.5"><A Type="skill_0" Name="-7,0,0,0,0,0"/></M></Message>)")},
                  {"b.eff", Def("launch", "<SetLifeTime Time=\"9\"/>")}});
    CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 30.5f, 21.0f, 0);
    g_FrameSeconds = 0.015f;
    CGAEffectNode* bolt = m_Manager->CreateUnitEffect("bolt", archer->GetPosition(), "", archer, enemy);
    ASSERT_NE(bolt, nullptr);
    m_Manager->Update();
    ASSERT_NE(bolt->GetMover(), nullptr);
    EXPECT_EQ(bolt->GetChildren().size(), 1u) << "time-0 entries fire at launch";
    int frames = 1;
    while (!bolt->GetMover()->IsArrived() && frames < 200) {
        EXPECT_EQ(bolt->GetElapsed(), 0.0f);
        EXPECT_EQ(enemy->GetIntAttribute(kHp), 100);
        m_Manager->Update();
        ++frames;
    }
    // 10 units at 25 units a second: about 27 frames of 15 ms.
    EXPECT_NEAR(frames, 28, 3);
    // The node shows the point before the last step: within one step of the target.
    EXPECT_TRUE(bolt->GetSceneNode()->_getDerivedPosition().positionEquals(enemy->GetPosition(), 0.4f))
        << bolt->GetSceneNode()->_getDerivedPosition();
    EffectFrames(5);
    EXPECT_FALSE(m_Manager->HasEffect(bolt));
    EXPECT_EQ(enemy->GetIntAttribute(kHp), 93) << "the last frame fires what is left";
}

TEST_F(EffectWorld, ALostTargetEndsAHomingNode)
{
    StartEffects({{"a.eff", Def("bolt", R"(<Cast Type="1"/><SetLifeTime Time="0.05"/><Message>
        <M Time="0.01"><A Type="skill_0" Name="-7,0,0,0,0,0"/></M></Message>)")}});
    CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 40.5f, 21.0f, 0);
    CGAUnit* other = Spawn("enemy", 40.5f, 25.0f, 0);
    CGAEffectNode* bolt = m_Manager->CreateUnitEffect("bolt", archer->GetPosition(), "", archer, enemy);
    EffectFrames(3);
    enemy->SetRemoving(true, 0);
    Frames(2); // the unit manager deletes it
    EXPECT_FALSE(IsLive(enemy));
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->HasEffect(bolt));
    EXPECT_EQ(bolt->GetSourcePoint(), nullptr) << "the node lets go of its source";
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(bolt));
    EXPECT_EQ(other->GetIntAttribute(kHp), 100);

    // A flight without a source ends at once; so does an effect_self without one.
    CGAEffectNode* lone = m_Manager->CreateEffect("bolt");
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(lone));
}

TEST_F(EffectWorld, NoPointerToANodeOrUnitSurvivesItsDeletion)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="maker"><SetLifeTime Time="9"/><Message><M Time="0">
        <A Type="effect_release" Name="glow"/></M></Message></EffectSystem>
      <EffectSystem EffectName="glow"/>
      <EffectSystem EffectName="aura"/>)") + "</E>"}});
    CGAUnit* fighter = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 24.5f, 21.0f, 0);

    // A discharged node that goes first is forgotten by the node that made it.
    CGAEffectNode* maker = m_Manager->CreateUnitEffect("maker", fighter->GetPosition(), "", fighter, enemy);
    m_Manager->Update();
    ASSERT_EQ(maker->GetDischargedNodes().size(), 1u);
    m_Manager->DestroyEffect(maker->GetDischargedNodes().front()->GetName());
    EXPECT_TRUE(maker->GetDischargedNodes().empty());
    m_Manager->DestroyAllEffects();

    // A unit's action effect that goes is dropped from the unit's list.
    CGAEffectNode* aura = m_Manager->CreateUnitEffect("aura", fighter->GetPosition(), "", fighter, nullptr);
    fighter->AddActionEffect(aura);
    m_Manager->DestroyAllEffects();
    EXPECT_TRUE(fighter->GetActionEffects().empty());

    // An effect attached to a unit ends when the unit is deleted.
    CGAEffectNode* held = m_Manager->CreateUnitEffect("aura", enemy->GetPosition(), "", enemy, nullptr);
    enemy->AddActionEffect(held);
    enemy->SetRemoving(true, 0);
    Frames(2);
    EXPECT_FALSE(IsLive(enemy));
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(held));
}

// Which way a node turns and slides: face mode 1 turns +Z toward the target
// point, face mode 9 turns -Z toward it and stretches Z to the distance; cast
// mode 5 slides 3.5 units a second toward the target with +Z ahead.
TEST_F(EffectWorld, NodesFaceAndSlideTowardTheirTargets)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="look"><SetLifeTime Time="5"/><LookAt Target="1"/></EffectSystem>
      <EffectSystem EffectName="beam"><SetLifeTime Time="5"/><LookAt Target="9"/></EffectSystem>
      <EffectSystem EffectName="slide"><SetLifeTime Time="5"/><Cast Type="5"/></EffectSystem>)") + "</E>"}});
    g_FrameSeconds = 0.1f;
    for (const char* name : {"look", "beam"}) {
        SCOPED_TRACE(name);
        CGAEffectNode* node = m_Manager->CreateEffect(name);
        node->SetPosition(Ogre::Vector3(10, 0, 10));
        node->SetTargetPosition(Ogre::Vector3(10, 0, 14));
        m_Manager->Update();
        const Ogre::Vector3 ahead = node->GetSceneNode()->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;
        const bool beam = std::string(name) == "beam";
        EXPECT_TRUE(ahead.positionEquals(beam ? Ogre::Vector3::NEGATIVE_UNIT_Z : Ogre::Vector3::UNIT_Z, 1e-4f))
            << ahead;
        EXPECT_FLOAT_EQ(node->GetScale().z, beam ? 4.0f : 1.0f);
    }

    CGAUnit* caster = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* target = Spawn("enemy", 20.5f, 31.0f, 0);
    CGAEffectNode* slide = m_Manager->CreateUnitEffect("slide", caster->GetPosition(), "", caster, target);
    const Ogre::Vector3 start = slide->GetPosition();
    m_Manager->Update();
    m_Manager->Update();
    const Ogre::Vector3 moved = slide->GetPosition() - start;
    EXPECT_NEAR(moved.z, 2 * 0.1f * 3.5f, 1e-4f) << "toward the target";
    EXPECT_NEAR(moved.x, 0.0f, 1e-4f);
    const Ogre::Vector3 ahead = slide->GetSceneNode()->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;
    EXPECT_TRUE(ahead.positionEquals(Ogre::Vector3::UNIT_Z, 1e-4f)) << ahead;
    g_FrameSeconds = 0.015f;
}

// A source at 0 hit points ends its node, except a unit of type 5.
TEST_F(EffectWorld, ADeadSourceEndsItsNodeUnlessOfType5)
{
    StartEffects({{"a.eff", Def("aura", "<SetLifeTime Time=\"5\"/>")}});
    for (int type : {2, 5}) {
        SCOPED_TRACE(type);
        CGAUnit* holder = Spawn("fighter", 20.5f, 21.0f, 1);
        holder->SetType(type);
        CGAEffectNode* node = m_Manager->CreateUnitEffect("aura", holder->GetPosition(), "", holder, nullptr);
        holder->SetIntAttribute(kHp, 0);
        m_Manager->Update();
        EXPECT_EQ(m_Manager->HasEffect(node), type == 5);
        m_Manager->DestroyAllEffects();
    }
    // An endless node stays on a dead unit until the unit is taken away.
    CGAUnit* dead = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAEffectNode* mark = m_Manager->CreateEffect("aura");
    mark->SetLifeTime(-1.0f);
    mark->AttachToUnit(dead, true);
    dead->SetIntAttribute(kHp, 0);
    EffectFrames(3);
    EXPECT_TRUE(m_Manager->HasEffect(mark));
    dead->SetRemoving(true, 0);
    Frames(1);
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(mark));
}

// Cast modes above 10 become 0 (follow) on the next update; 10 itself stays.
TEST_F(EffectWorld, CastModesAboveTenTurnIntoFollowing)
{
    StartEffects({{"a.eff", Def("plain", "<SetLifeTime Time=\"5\"/>")}});
    CGAUnit* holder = Spawn("fighter", 20.5f, 21.0f, 1);
    for (int mode : {10, 11, 12}) {
        SCOPED_TRACE(mode);
        CGAEffectNode* node = m_Manager->CreateUnitEffect("plain", holder->GetPosition(), "", holder, nullptr);
        node->SetCastMode(mode);
        m_Manager->Update();
        EXPECT_EQ(node->GetCastMode(), mode > 10 ? 0 : 10);
        m_Manager->DestroyAllEffects();
    }
}

// A slide sets out from where its source's bone stands in the world: a caster
// with a body whose linked bone sits off its centre slides along the line from
// that bone to the target, not from the model's own origin.
// Units with a body whose skeleton has bones to follow.
class BoneWorld : public EffectWorld {
protected:
    // Starts the world with the scripts and a "mime" type; the two mimes stand
    // 10 apart in z, their bodies built.
    void StartMimes(const std::map<std::string, std::string>& scripts)
    {
        std::map<std::string, std::string> files = scripts;
        files["mime.unt"] = R"(<Units><Unit Name="mime" Scale="1"><ChoiceParts><Part PartName="body" PartType="body"
          ResName="unit_body.mesh" ResType="mesh" Texture="" Bone="" Effect="" AttackType="" ArmType="" Pick="false"
          Angle="0 0 0" Position="0 0 0"/></ChoiceParts><Part Name="body"/>
          <Actions><Action Name="ready" Level="0" Probability="100"/></Actions></Unit></Units>)";
        StartEffects(files);
        Write(m_Dir + "/unit.xml", R"(<units><unit id="mime" name="n" icon="i" type="2" hp="100" price="10" need=""
          release_dis="2" attack_time="1000" attack_value="-10" ready="0" radius="0.5" speed="0" gold="0"/></units>)");
        ASSERT_TRUE(m_Units->LoadUnitInfo("unit.xml"));
        caster = Spawn("mime", 20.5f, 21.0f, 1);
        target = Spawn("mime", 20.5f, 31.0f, 0);
        ASSERT_NE(caster, nullptr);
        ASSERT_NE(target, nullptr);
        Frames(3);
        ASSERT_NE(caster->GetModel()->GetEntity(), nullptr) << "the body was never built";
    }

    CGAUnit* caster = nullptr;
    CGAUnit* target = nullptr;
};

TEST_F(BoneWorld, ASlideSetsOutFromItsSourceBoneInTheWorld)
{
    StartMimes({{"a.eff", Def("slide", R"(<SetLifeTime Time="5"/><Cast Type="5"/>)")}});
    if (HasFatalFailure())
        return;

    g_FrameSeconds = 0.1f;
    CGAEffectNode* slide = m_Manager->CreateUnitEffect("slide", caster->GetPosition(), "", caster, target);
    ASSERT_NE(slide, nullptr);
    slide->SetLinkName("Bone16");
    m_Manager->Update();
    const Ogre::Vector3 before = slide->GetPosition();
    m_Manager->Update();
    const Ogre::Vector3 step = slide->GetPosition() - before;

    CGAAttachPoint bone;
    bone.SetUnit(caster);
    bone.SetTagName("Bone16");
    const Ogre::Vector3 from = bone.GetPosition(false);
    ASSERT_GT(std::fabs(from.x - caster->GetPosition().x), 0.1f) << "the bone sits off the caster's centre";
    Ogre::Vector3 way = target->GetPosition() - from;
    way.y = 0.0f;
    way.normalise();
    EXPECT_TRUE(step.positionEquals(way * 0.1f * 3.5f, 1e-3f)) << step << " along " << way;
    g_FrameSeconds = 0.015f;
}

// A bolt points where it flies: its +Z runs along each step of its arc, so it
// leans up while rising and down while falling, and it never rolls: its own
// sideways axis stays level.
TEST_F(EffectWorld, AFlightPointsAlongItsArcWithoutRolling)
{
    StartEffects({{"a.eff", Def("bolt", R"(<Cast Type="2"/><SetLifeTime Time="0.05"/>)")}});
    CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 32.5f, 26.0f, 0);
    g_FrameSeconds = 0.015f;
    CGAEffectNode* bolt = m_Manager->CreateUnitEffect("bolt", archer->GetPosition(), "", archer, enemy);
    ASSERT_NE(bolt, nullptr);
    Ogre::Vector3 across = enemy->GetPosition() - archer->GetPosition();
    across.y = 0.0f;
    across.normalise();
    int rising = 0, falling = 0, frames = 0;
    m_Manager->Update();
    ASSERT_NE(bolt->GetMover(), nullptr);
    while (!bolt->GetMover()->IsArrived() && ++frames < 200) {
        SCOPED_TRACE(frames);
        m_Manager->Update();
        if (bolt->GetMover()->IsArrived())
            break;
        const Ogre::Quaternion turn = bolt->GetSceneNode()->_getDerivedOrientation();
        const Ogre::Vector3 ahead = turn * Ogre::Vector3::UNIT_Z;
        // Toward the mover's next point from where the node is now shown.
        const Ogre::Vector3 way =
            (bolt->GetMover()->GetPosition() - bolt->GetSceneNode()->_getDerivedPosition()).normalisedCopy();
        EXPECT_TRUE(ahead.positionEquals(way, 1e-3f)) << ahead << " along " << way;
        Ogre::Vector3 flat = ahead;
        flat.y = 0.0f;
        EXPECT_TRUE(flat.normalisedCopy().positionEquals(across, 0.05f)) << flat.normalisedCopy();
        EXPECT_NEAR((turn * Ogre::Vector3::UNIT_X).y, 0.0f, 1e-4f) << "no roll";
        rising += ahead.y > 0.05f;
        falling += ahead.y < -0.05f;
    }
    EXPECT_GT(rising, 3);
    EXPECT_GT(falling, 3);
}

// A node follows a unit when it is forced to or has a link to follow; a null unit
// or one due for removal is never followed. A following node of cast mode 0 hangs
// under the unit's model at its origin; a flight stays under the effect root. A
// node that follows a unit takes no life of its own any more.
TEST_F(EffectWorld, NodesFollowOnlyTheUnitsTheyMayFollow)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="plain"><SetLifeTime Time="5"/><SetPosition Position="3 4 5"/></EffectSystem>
      <EffectSystem EffectName="bolt"><SetLifeTime Time="5"/><Cast Type="2"/></EffectSystem>
      <EffectSystem EffectName="holder"><SetLifeTime Time="5"/>
        <EffectNode><SetLink Bone="hand"/><SetLifeTime Time="5"/></EffectNode>
        <EffectNode><SetLifeTime Time="5"/></EffectNode></EffectSystem>)") + "</E>"}});
    CGAUnit* unit = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* leaving = Spawn("fighter", 28.5f, 21.0f, 1);
    leaving->SetRemoving(true, 0);
    leaving->CountDownRemoval(16);
    ASSERT_TRUE(leaving->IsRemoveDue());
    ASSERT_NE(unit->GetModel(), nullptr);
    struct Case {
        const char* what;
        const char* effect;
        CGAUnit* unit;
        bool force;
        const char* link;
        bool follows, hung;
    } cases[] = {
        {"forced", "plain", unit, true, "", true, true},
        {"not forced, no link", "plain", unit, false, "", false, false},
        {"not forced, a link", "plain", unit, false, "hand", true, true},
        {"no unit", "plain", nullptr, true, "", false, false},
        {"a unit due for removal", "plain", leaving, true, "", false, false},
        {"a flight stays where it hangs", "bolt", unit, true, "", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CGAEffectNode* node = m_Manager->CreateEffect(c.effect);
        ASSERT_NE(node, nullptr);
        if (*c.link)
            node->SetLinkName(c.link);
        const Ogre::Vector3 before = node->GetPosition();
        node->AttachToUnit(c.unit, c.force);
        EXPECT_EQ(node->GetSourceUnit(), c.follows ? c.unit : nullptr);
        EXPECT_EQ(node->GetSceneNode()->getParent(),
                  c.hung ? unit->GetModel()->GetSceneNode() : m_Manager->GetRootNode());
        EXPECT_EQ(node->GetPosition(), c.hung ? Ogre::Vector3::ZERO : before);
        // Following a unit, the node ends with the unit, not by a life set now.
        node->SetLifeTime(0.0f);
        m_Manager->Update();
        EXPECT_EQ(m_Manager->HasEffect(node), c.follows);
        m_Manager->DestroyAllEffects();
    }

    // Children are offered the unit without force: only a linked child takes it.
    // A second unit only changes whom the node follows.
    CGAUnit* other = Spawn("fighter", 24.5f, 21.0f, 1);
    CGAEffectNode* holder = m_Manager->CreateEffect("holder");
    ASSERT_EQ(holder->GetChildren().size(), 2u);
    holder->AttachToUnit(unit, true);
    EXPECT_EQ(holder->GetChildren()[0]->GetSourceUnit(), unit);
    EXPECT_EQ(holder->GetChildren()[1]->GetSourceUnit(), nullptr);
    const CGAAttachPoint* point = holder->GetSourcePoint();
    holder->AttachToUnit(other, true);
    EXPECT_EQ(holder->GetSourcePoint(), point);
    EXPECT_EQ(holder->GetSourceUnit(), other);
    EXPECT_EQ(holder->GetChildren()[0]->GetSourceUnit(), other);
}

// Children take their parent's target point on every update and go when their
// own life ends; hiding a node hides its children's parts and the endless nodes
// it released.
TEST_F(EffectWorld, ChildrenAimWhereTheirParentAimsAndGoWhenTheirLifeEnds)
{
    const std::string board = R"(<EffectBillboard><AddBillboard TextIndex="0" Ared="1 1 0" Position="0 0 0"
      Colour="1 1 1"/></EffectBillboard>)";
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="parent"><SetLifeTime Time="5"/>
        <EffectNode><SetLifeTime Time="0.25"/><LookAt Target="1"/>)") + board + R"(</EffectNode>
        <EffectNode><SetLifeTime Time="5"/></EffectNode>
        <Message><M Time="0"><A Type="effect_release" Name="glow"/></M></Message></EffectSystem>
      <EffectSystem EffectName="glow">)" + board + "</EffectSystem></E>"}});
    g_FrameSeconds = 0.125f; // exact in binary: two frames make the child's life
    CGAEffectNode* parent = m_Manager->CreateEffect("parent");
    ASSERT_NE(parent, nullptr);
    parent->SetPosition(Ogre::Vector3(10, 0, 10));
    parent->SetTargetPosition(Ogre::Vector3(14, 0, 10));
    m_Manager->Update();
    ASSERT_EQ(parent->GetChildren().size(), 2u);
    CGAEffectNode* looking = parent->GetChildren()[0];
    EXPECT_EQ(looking->GetTargetPosition(), Ogre::Vector3(14, 0, 10));
    const Ogre::Vector3 ahead = looking->GetSceneNode()->_getDerivedOrientation() * Ogre::Vector3::UNIT_Z;
    EXPECT_TRUE(ahead.positionEquals(Ogre::Vector3::UNIT_X, 1e-4f)) << ahead;

    ASSERT_EQ(parent->GetDischargedNodes().size(), 1u);
    CGAEffectNode* glow = parent->GetDischargedNodes().front();
    auto shown = [](const CGAEffectNode* node) {
        return static_cast<CGAEffectBillboard*>(node->GetParts().front())->GetBillboardSet()->getVisible();
    };
    for (bool visible : {false, true}) {
        parent->SetVisible(visible);
        EXPECT_EQ(shown(looking), visible);
        EXPECT_EQ(shown(glow), visible);
    }

    m_Manager->Update();
    EXPECT_EQ(parent->GetChildren().size(), 2u) << "its life has just reached 0";
    m_Manager->Update();
    ASSERT_EQ(parent->GetChildren().size(), 1u) << "a child at 0 goes on its parent's next update";
    EXPECT_NE(parent->GetChildren()[0], looking);

    // The released node outlives its maker by a tenth of a second.
    m_Manager->DestroyEffect(parent->GetName());
    ASSERT_TRUE(m_Manager->HasEffect(glow));
    g_FrameSeconds = 0.0625f;
    m_Manager->Update();
    EXPECT_TRUE(m_Manager->HasEffect(glow));
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(glow));
    g_FrameSeconds = 0.015f;
}

// A slide ages as it goes, though its mover (never stepped) never arrives.
TEST_F(EffectWorld, ASlideAgesAsItGoes)
{
    StartEffects({{"a.eff", Def("slide", R"(<SetLifeTime Time="0.25"/><Cast Type="5"/>)")}});
    CGAUnit* caster = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* target = Spawn("enemy", 20.5f, 31.0f, 0);
    g_FrameSeconds = 0.1f;
    CGAEffectNode* slide = m_Manager->CreateUnitEffect("slide", caster->GetPosition(), "", caster, target);
    ASSERT_NE(slide, nullptr);
    EffectFrames(2);
    EXPECT_TRUE(m_Manager->HasEffect(slide));
    EXPECT_FLOAT_EQ(slide->GetElapsed(), 0.2f);
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(slide));
    g_FrameSeconds = 0.015f;
}

// A node linked to a bone stands on it and, when it inherits its parent's turn,
// turns with it; a node that does not inherit keeps its own turn.
TEST_F(BoneWorld, AFollowingNodeStandsOnItsBoneAndTurnsWithIt)
{
    StartMimes({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="held"><SetLifeTime Time="5"/><SetAngle Angle="0 30 0"/></EffectSystem>
      <EffectSystem EffectName="upright"><SetLifeTime Time="5"/><SetAngle Angle="0 30 0"/>
        <SetInheritAngle InheritAngle="false"/></EffectSystem>)") + "</E>"}});
    if (HasFatalFailure())
        return;
    caster->SetPositionXZ(22.5f, 23.0f);
    Frames(1);
    // The arm raised: a bone turned in the model's frame.
    Ogre::Node* bone = caster->GetModel()->GetBone("Bone16");
    ASSERT_NE(bone, nullptr);
    bone->setOrientation(Ogre::Quaternion(Ogre::Degree(40), Ogre::Vector3::UNIT_X));
    const Ogre::Quaternion boneTurn = bone->_getDerivedOrientation();
    ASSERT_FALSE(boneTurn.equals(Ogre::Quaternion::IDENTITY, Ogre::Degree(1)));
    CGAAttachPoint onBone;
    onBone.SetUnit(caster);
    onBone.SetTagName("Bone16");
    const Ogre::Vector3 boneAt = onBone.GetPosition(false);
    ASSERT_GT(boneAt.distance(caster->GetPosition()), 0.1f);
    const Ogre::Quaternion own(Ogre::Degree(30), Ogre::Vector3::UNIT_Y);
    for (const char* name : {"held", "upright"}) {
        SCOPED_TRACE(name);
        CGAEffectNode* node = m_Manager->CreateUnitEffect(name, caster->GetPosition(), "Bone16", caster, nullptr);
        ASSERT_NE(node, nullptr);
        m_Manager->Update();
        EXPECT_TRUE(node->GetSceneNode()->_getDerivedPosition().positionEquals(boneAt, 1e-3f))
            << node->GetSceneNode()->_getDerivedPosition() << " not " << boneAt;
        const bool inherits = std::string(name) == "held";
        EXPECT_TRUE(node->GetOrientation().equals(inherits ? boneTurn : own, Ogre::Degree(0.01f)))
            << node->GetOrientation();
        m_Manager->DestroyAllEffects();
    }
}

// A homing bolt (cast mode 1) follows its target to where it went; a plain one
// (mode 2) lands where its target stood at launch; launched without a target,
// a flight makes for the world's origin.
TEST_F(EffectWorld, HomingBoltsFollowAndPlainOnesLandWhereTheTargetStood)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="homing"><Cast Type="1"/><SetLifeTime Time="0.05"/></EffectSystem>
      <EffectSystem EffectName="plain"><Cast Type="2"/><SetLifeTime Time="0.05"/></EffectSystem>)") + "</E>"}});
    g_FrameSeconds = 0.015f;
    for (const char* name : {"homing", "plain"}) {
        SCOPED_TRACE(name);
        CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
        CGAUnit* enemy = Spawn("enemy", 30.5f, 21.0f, 0);
        const Ogre::Vector3 launch = enemy->GetPosition();
        CGAEffectNode* bolt = m_Manager->CreateUnitEffect(name, archer->GetPosition(), "", archer, enemy);
        ASSERT_NE(bolt, nullptr);
        EffectFrames(3);
        enemy->SetPositionXZ(30.5f, 25.0f);
        ASSERT_NE(bolt->GetMover(), nullptr);
        for (int frames = 0; frames < 200 && !bolt->GetMover()->IsArrived(); ++frames)
            m_Manager->Update();
        ASSERT_TRUE(bolt->GetMover()->IsArrived());
        const bool homing = std::string(name) == "homing";
        EXPECT_TRUE(bolt->GetMover()->GetPosition().positionEquals(homing ? enemy->GetPosition() : launch, 0.02f))
            << bolt->GetMover()->GetPosition();
        archer->SetRemoving(true, 0);
        enemy->SetRemoving(true, 0);
        Frames(2);
        m_Manager->DestroyAllEffects();
    }

    CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAEffectNode* stray = m_Manager->CreateUnitEffect("plain", archer->GetPosition(), "", archer, nullptr);
    stray->SetTargetPosition(Ogre::Vector3(40.5f, 0.0f, 41.0f)); // a point is no target to fly to
    m_Manager->Update();
    ASSERT_NE(stray->GetMover(), nullptr);
    EXPECT_EQ(stray->GetMover()->GetTarget(), Ogre::Vector3::ZERO);
}

// Each track type of a script drives its own channel of the node and no other;
// a whole-vector track goes first, so a one-axis track of the same kind then
// replaces its axis.
TEST_F(EffectWorld, EveryTrackTypeDrivesItsOwnChannel)
{
    auto scalar = [](const char* type) {
        return std::string("<SetNodeAnim Type=\"") + type +
               R"(" Length="1" Loop="false" Linear="true"><K Value="30 0"/><K Value="30 1"/></SetNodeAnim>)";
    };
    auto vector = [](const char* type) {
        return std::string("<SetNodeAnim Type=\"") + type +
               R"(" Length="1" Loop="false" Linear="true"><K Value="3 4 5 0"/><K Value="3 4 5 1"/></SetNodeAnim>)";
    };
    using V = Ogre::Vector3;
    using Q = Ogre::Quaternion;
    const V one = V::UNIT_SCALE;
    const Q id = Q::IDENTITY;
    const Ogre::Degree turn(30);
    struct Case {
        const char* name;
        std::string tracks;
        V position, scale;
        Q orientation;
        int code = -1; // the setter's code of a one-track case
    } cases[] = {
        {"POS_X", scalar("POS_X"), {30, 0, 0}, one, id, CGAEffectNode::kPosX},
        {"POS_Y", scalar("POS_Y"), {0, 30, 0}, one, id, CGAEffectNode::kPosY},
        {"POS_Z", scalar("POS_Z"), {0, 0, 30}, one, id, CGAEffectNode::kPosZ},
        {"POS_XYZ", vector("POS_XYZ"), {3, 4, 5}, one, id, CGAEffectNode::kPosXYZ},
        {"SCALE_X", scalar("SCALE_X"), V::ZERO, {30, 1, 1}, id, CGAEffectNode::kScaleX},
        {"SCALE_Y", scalar("SCALE_Y"), V::ZERO, {1, 30, 1}, id, CGAEffectNode::kScaleY},
        {"SCALE_Z", scalar("SCALE_Z"), V::ZERO, {1, 1, 30}, id, CGAEffectNode::kScaleZ},
        {"SCALE_XYZ", vector("SCALE_XYZ"), V::ZERO, {3, 4, 5}, id, CGAEffectNode::kScaleXYZ},
        {"ROTATE_X", scalar("ROTATE_X"), V::ZERO, one, Q(turn, V::UNIT_X), CGAEffectNode::kRotateX},
        {"ROTATE_Y", scalar("ROTATE_Y"), V::ZERO, one, Q(turn, V::UNIT_Y), CGAEffectNode::kRotateY},
        {"ROTATE_Z", scalar("ROTATE_Z"), V::ZERO, one, Q(turn, V::UNIT_Z), CGAEffectNode::kRotateZ},
        {"POS_Y_then_POS_XYZ", scalar("POS_Y") + vector("POS_XYZ"), {3, 30, 5}, one, id},
        {"SCALE_XYZ_then_SCALE_X", vector("SCALE_XYZ") + scalar("SCALE_X"), V::ZERO, {30, 4, 5}, id},
    };
    std::string scripts = "<E>";
    for (const Case& c : cases)
        scripts += std::string("<EffectSystem EffectName=\"") + c.name + "\"><SetLifeTime Time=\"5\"/>" + c.tracks +
                   "</EffectSystem>";
    StartEffects({{"a.eff", scripts + "<EffectSystem EffectName=\"bare\"><SetLifeTime Time=\"5\"/></EffectSystem></E>"}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CGAEffectNode* node = m_Manager->CreateEffect(c.name);
        ASSERT_NE(node, nullptr);
        m_Manager->Update();
        EXPECT_TRUE(node->GetPosition().positionEquals(c.position, 1e-4f)) << node->GetPosition();
        EXPECT_TRUE(node->GetScale().positionEquals(c.scale, 1e-4f)) << node->GetScale();
        EXPECT_TRUE(node->GetOrientation().equals(c.orientation, Ogre::Degree(0.01f))) << node->GetOrientation();
        if (c.code < 0)
            continue;
        // The setters' codes name the same channels.
        CGAEffectNode* built = m_Manager->CreateEffect("bare");
        if (c.code == CGAEffectNode::kPosXYZ || c.code == CGAEffectNode::kScaleXYZ)
            built->SetNodeAnimVector({{3, 4, 5, 0}, {3, 4, 5, 1}}, c.code, 1, false, true);
        else
            built->SetNodeAnimScalar({{30, 0}, {30, 1}}, c.code, 1, false, true);
        m_Manager->Update();
        EXPECT_TRUE(built->GetPosition().positionEquals(c.position, 1e-4f)) << built->GetPosition();
        EXPECT_TRUE(built->GetScale().positionEquals(c.scale, 1e-4f)) << built->GetScale();
        EXPECT_TRUE(built->GetOrientation().equals(c.orientation, Ogre::Degree(0.01f))) << built->GetOrientation();
    }
}

// What a flight discharges flies with it: the same unit, the same target, the
// same aim and the same cast mode.
TEST_F(EffectWorld, ADischargedNodeFliesAsItsMakerFlies)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="comet"><Cast Type="2"/><SetLifeTime Time="0.05"/>
        <AutoDischargeEffect Time="1" Name="trail"/></EffectSystem>
      <EffectSystem EffectName="trail"><SetLifeTime Time="1"/></EffectSystem>)") + "</E>"}});
    CGAUnit* archer = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* enemy = Spawn("enemy", 30.5f, 25.0f, 0);
    CGAEffectNode* comet = m_Manager->CreateUnitEffect("comet", archer->GetPosition(), "", archer, enemy);
    ASSERT_NE(comet, nullptr);
    m_Manager->Update();
    CGAEffectNode* trail = m_Manager->GetEffects().back();
    ASSERT_EQ(trail->GetEffectName(), "trail");
    EXPECT_EQ(trail->GetCastMode(), 2);
    EXPECT_NE(trail->GetMover(), nullptr) << "it flies";
    EXPECT_EQ(trail->GetSourceUnit(), archer);
    ASSERT_NE(trail->GetCurrentTarget(), nullptr);
    EXPECT_EQ(trail->GetCurrentTarget()->GetUnit(), enemy);
    EXPECT_EQ(trail->GetTargetPosition(), comet->GetTargetPosition());
    EXPECT_EQ(trail->GetTargetPosition(), enemy->GetPosition());
}

// A node whose owner ended it (a life of 0) does nothing more: what it had still
// to say is never said.
TEST_F(EffectWorld, ANodeEndedByItsOwnerSaysNothingMore)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="talker"><SetLifeTime Time="5"/><Message><M Time="0.1">
        <A Type="effect_release" Name="word"/></M></Message></EffectSystem>
      <EffectSystem EffectName="word"><SetLifeTime Time="5"/></EffectSystem>)") + "</E>"}});
    CGAUnit* holder = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAEffectNode* talker = m_Manager->CreateUnitEffect("talker", holder->GetPosition(), "", holder, nullptr);
    g_FrameSeconds = 0.05f;
    m_Manager->Update();
    m_Manager->Update();
    m_Manager->SetLifeTime(talker, 0.0f);
    g_FrameSeconds = 0.2f;
    m_Manager->Update();
    EXPECT_FALSE(m_Manager->HasEffect(talker));
    EXPECT_EQ(m_Manager->GetEffectCount(), 0u) << "no word was said";
    g_FrameSeconds = 0.015f;
}

// Facing nodes turn about the world's up: whatever the height of the point they
// face, they do not roll.
TEST_F(EffectWorld, FacingNodesDoNotRoll)
{
    StartEffects({{"a.eff", "<E>" + std::string(R"(
      <EffectSystem EffectName="look"><SetLifeTime Time="5"/><LookAt Target="1"/></EffectSystem>
      <EffectSystem EffectName="beam"><SetLifeTime Time="5"/><LookAt Target="9"/></EffectSystem>)") + "</E>"}});
    const Ogre::Vector3 from(10, 0, 10), point(13, 5, 14);
    for (const char* name : {"look", "beam"}) {
        SCOPED_TRACE(name);
        CGAEffectNode* node = m_Manager->CreateEffect(name);
        node->SetPosition(from);
        node->SetTargetPosition(point);
        EffectFrames(2);
        const Ogre::Quaternion turn = node->GetSceneNode()->_getDerivedOrientation();
        const Ogre::Vector3 toward = std::string(name) == "look" ? Ogre::Vector3::UNIT_Z : Ogre::Vector3::NEGATIVE_UNIT_Z;
        EXPECT_TRUE((turn * toward).positionEquals((point - from).normalisedCopy(), 1e-3f)) << turn * toward;
        EXPECT_NEAR((turn * Ogre::Vector3::UNIT_X).y, 0.0f, 1e-4f) << "no roll";
    }
}
