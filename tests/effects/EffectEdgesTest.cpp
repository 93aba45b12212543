// The edges of the attack message (the area's radius, the repel of melee
// attackers and its way into the other row), the action messages, the standing
// effect a node leaves behind, facing and shaking the camera, and the library
// particle part's billboard types, target colour and bounce disc.

#include "EffectWorld.h"
#include "GACameraController.h"
#include "GAEffectParticleEX.h"
#include "GAUnitAction.h"

#include <OgreBillboardSet.h>

using namespace CGAAttributeSlot;

namespace {

class EffectEdges : public EffectWorld {
protected:
    void SetUp() override
    {
        EffectWorld::SetUp();
        // The three EffectSystem elements sit under one <E> root, so a single file "a.eff" holds
        // them all.
        StartEffects({{"a.eff", "<E>" + std::string(R"(
          <EffectSystem EffectName="blank"><SetLifeTime Time="1"/></EffectSystem>
          <EffectSystem EffectName="mark"><SetLifeTime Time="5"/></EffectSystem>
          <EffectSystem EffectName="facing"><SetLifeTime Time="5"/><LookAt Target="0"/></EffectSystem>)") + "</E>"}});
        // The tests below derive their numbers from this frame length, for example a rate of 1 /
        // 0.015 per second, or a speed of 4 that covers 0.06 a frame.
        g_FrameSeconds = 0.015f;
    }
};

} // namespace

TEST_F(EffectEdges, AnAreaHitsBelowItsRadiusOnly)
{
    CGAUnit* source = Place("fighter", 30.5f, 31.0f, 1);
    CGAUnit* justInside = Place("enemy", 30.5f, 33.99f, 0);
    CGAUnit* onTheEdge = Place("enemy", 33.5f, 31.0f, 0);
    Send("skill_0", "-10,3,0,0,0,0", source, nullptr, Ogre::Vector3(30.5f, 0.0f, 31.0f));
    EXPECT_EQ(justInside->GetIntAttribute(kHp), 90);
    EXPECT_EQ(onTheEdge->GetIntAttribute(kHp), 100) << "exactly 3 away is not below 3";
}

TEST_F(EffectEdges, ARepellingVictimHurtsAndPushesAsideOnlyMeleeAttackers)
{
    // Each case sets the attacker's range, the row of both units, whether the victim should repel,
    // and the expected row the attacker is sent to.
    struct Case {
        const char* what;
        int range;
        float victimZ;
        bool repelled;
        float sideZ; // where the attacker is sent, in z; 0: either side
        // Unless a case says otherwise, the victim repels at 2.
        int repel = 2;   // the victim's repel slot
    } cases[] = {
        {"melee", 9, 31.0f, true, 0.0f},
        {"range 10 is not melee", 10, 31.0f, false, 0.0f},
        {"the row above is off the field: below", 1, 59.0f, true, 57.0f},
        {"the row below is blocked: above", 1, 31.0f, true, 33.0f},
        {"repel 1, every unit's own, is none", 1, 31.0f, false, 0.0f, 1},
        {"repel 3 repels too", 1, 31.0f, true, 0.0f, 3},
    };
    // Each case a few times: one draw picks the side tried first.
    for (int round = 0; round < 8; ++round)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The victim's cell two rows below is off the field for the blocked case.
        m_Terrain->SetLogicValue(22, 29, c.sideZ == 33.0f ? 0 : 1);
        CGAUnit* source = Spawn("fighter", 20.5f, c.victimZ, 1);
        // The victim is 2 columns to the right of the attacker, in the same row.
        CGAUnit* victim = Spawn("enemy", 22.5f, c.victimZ, 0);
        source->SetIntAttribute(kRange, c.range);
        source->SetTarget(victim);
        victim->SetIntAttribute(kRepel, c.repel);
        // On its way somewhere: a repelled attacker drops that way for the new one.
        const Ogre::Vector3 away(40.5f, 0.0f, c.victimZ);
        source->AddPathPoint(away);
        // The victim's attack value is what the repel deals back: 100 + (-7) = 93 on the attacker.
        victim->SetIntAttribute(kAttackValue, -7);
        // Every case deals 30 to the victim, repelled or not.
        Send("skill_0", "-30,0,0,0,0,0", source, victim);
        EXPECT_EQ(victim->GetIntAttribute(kHp), 70);
        EXPECT_EQ(source->GetIntAttribute(kHp), c.repelled ? 93 : 100);
        // A repelled attacker loses its target, while a kept target shows no repel took place.
        EXPECT_EQ(source->PeekTarget(), c.repelled ? nullptr : victim);
        if (c.repelled) {
            const auto& path = source->GetPath();
            // The earlier "away" point is replaced, leaving exactly two: the victim's position,
            // then a point beside it.
            ASSERT_EQ(path.size(), 2u);
            EXPECT_FLOAT_EQ(path[path.size() - 2].x, 22.5f) << "first to the victim";
            EXPECT_FLOAT_EQ(path.back().x, 20.5f) << "then aside in its own column";
            const float dz = path.back().z - c.victimZ;
            // With no expected side, either row 2 away is accepted (29 or 33 from 31). Which one
            // comes first depends on the random draw.
            if (c.sideZ != 0.0f)
                EXPECT_FLOAT_EQ(path.back().z, c.sideZ);
            else
                EXPECT_FLOAT_EQ(std::fabs(dz), 2.0f);
        } else {
            // Without a repel, the path is left as the single point set above.
            ASSERT_EQ(source->GetPath().size(), 1u);
            EXPECT_FLOAT_EQ(source->GetPath().front().x, away.x);
        }
        // Both units are marked for removal now. The two frames below let them go before the next
        // case spawns into the same cells.
        source->SetRemoving(true, 0);
        victim->SetRemoving(true, 0);
        Frames(2);
        // Clears any effect nodes the message left, so the next case starts with none.
        m_Manager->DestroyAllEffects();
    }
}

TEST_F(EffectEdges, ActionMessagesPlayOnTheSourceOrTheCurrentTarget)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    CGAUnit* victim = Spawn("enemy", 24.5f, 21.0f, 0);
    // "action_release" plays the named action on the source, and the victim's current action must
    // not become it.
    Send("action_release", "attack", source, victim);
    ASSERT_NE(source->GetCurrentAction(), nullptr);
    EXPECT_EQ(source->GetCurrentAction()->GetName(), "attack");
    // A victim with no current action compares as an empty name.
    EXPECT_NE(victim->GetCurrentAction() ? victim->GetCurrentAction()->GetName() : "", "attack");
    m_Manager->DestroyAllEffects();

    // "action_target" plays the same action on the source's current target instead.
    Send("action_target", "attack", source, victim);
    ASSERT_NE(victim->GetCurrentAction(), nullptr);
    EXPECT_EQ(victim->GetCurrentAction()->GetName(), "attack");
}

TEST_F(EffectEdges, AStandingEffectStaysWhereItWasLeft)
{
    CGAUnit* source = Spawn("fighter", 20.5f, 21.0f, 1);
    // The returned node is the one made by the message. The standing "mark" it leaves is a
    // separate node, so the loop below finds it by name.
    CGAEffectNode* maker = Send("effect_self", "mark", source, nullptr, Ogre::Vector3(0.0f, 0.0f, 1.0f));
    CGAEffectNode* mark = nullptr;
    for (CGAEffectNode* n : m_Manager->GetEffects())
        if (n->GetEffectName() == "mark")
            mark = n;
    ASSERT_NE(mark, nullptr);
    const Ogre::Vector3 left = maker->GetSceneNode()->_getDerivedPosition();
    EXPECT_TRUE(mark->GetSceneNode()->_getDerivedPosition().positionEquals(left, 1e-4f));
    // Moving the source and running one unit frame, then three effect frames, checks that the mark
    // does not follow its maker. Its 5 s life outlasts these frames.
    source->SetPositionXZ(40.5f, 41.0f);
    Frames(1);
    EffectFrames(3);
    ASSERT_TRUE(m_Manager->HasEffect(mark));
    EXPECT_TRUE(mark->GetSceneNode()->_getDerivedPosition().positionEquals(left, 1e-4f))
        << mark->GetSceneNode()->_getDerivedPosition();
}

// With the game's camera: a node of face mode 0 turns its -Z along the view,
// whatever way the camera looks; "dance" shakes the camera by the number it names.
TEST_F(EffectEdges, FaceMode0LooksAlongTheViewAndDanceShakesTheCamera)
{
    // Each yaw gives a different view direction at the same 50 degree pitch, so matching all three
    // shows the node tracks the camera rather than a fixed axis.
    CGACameraController camera(m_Ogre->camera(), m_Ogre->scene());
    for (float yaw : {180.0f, 90.0f, 30.0f}) {
        SCOPED_TRACE(yaw);
        camera.SetLookAt(Ogre::Vector3(30.0f, 0.0f, 31.0f));
        camera.SetAngles(yaw, 50.0f);
        CGAEffectNode* node = m_Manager->CreateEffect("facing");
        ASSERT_NE(node, nullptr);
        node->SetPosition(Ogre::Vector3(20.0f, 0.0f, 21.0f));
        m_Manager->Update();
        // The view is the unit vector from the camera's world position to the point it looks at.
        const Ogre::Vector3 view =
            (*camera.GetLookAt() - camera.GetCamera()->getDerivedPosition()).normalisedCopy();
        const Ogre::Vector3 back = node->GetSceneNode()->_getDerivedOrientation() * Ogre::Vector3::NEGATIVE_UNIT_Z;
        EXPECT_TRUE(back.positionEquals(view, 1e-3f)) << back << " along " << view;
        m_Manager->DestroyAllEffects();
    }

    // Numbers are taken as written. "lots" is not a number and gives 0.
    struct Case {
        const char* name;
        float shake;
    } cases[] = {{"0.5", 0.5f}, {"2", 2.0f}, {"lots", 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from 0.25 before each case shows the message overwrote the shake, including the
        // 0 case.
        camera.SetShake(0.25f);
        Send("dance", c.name, nullptr, nullptr);
        EXPECT_FLOAT_EQ(camera.GetShake(), c.shake);
        m_Manager->DestroyAllEffects();
    }
}

TEST_F(EffectEdges, BillboardTypeNamesGiveOgresTypes)
{
    // Names are matched case-sensitively: "Point" and the empty name both fall back to
    // oriented_common.
    const std::pair<const char*, Ogre::BillboardType> cases[] = {
        {"point", Ogre::BBT_POINT},
        {"oriented_common", Ogre::BBT_ORIENTED_COMMON},
        {"oriented_self", Ogre::BBT_ORIENTED_SELF},
        {"perpendicular_common", Ogre::BBT_PERPENDICULAR_COMMON},
        {"perpendicular_self", Ogre::BBT_PERPENDICULAR_SELF},
        {"Point", Ogre::BBT_ORIENTED_COMMON},
        {"", Ogre::BBT_ORIENTED_COMMON},
    };
    for (const auto& [name, type] : cases) {
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(4, false, 0));
        // The set is first given a type other than the expected one, so the check below can only
        // pass if SetBillboard changed it.
        part.GetBillboardSet()->setBillboardType(Ogre::BBT_PERPENDICULAR_SELF == type ? Ogre::BBT_POINT
                                                                                       : Ogre::BBT_PERPENDICULAR_SELF);
        part.SetBillboard(name);
        EXPECT_EQ(part.GetBillboardSet()->getBillboardType(), type) << name;
    }
}

TEST_F(EffectEdges, TargetColourReachesItsAlphaAndBounceDiscFacesSceneUp)
{
    Ogre::SceneNode* parent = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("edge_parent");
    {
        // Scale 1 / dt: one run takes the particle the whole way to the target.
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(10, false, 0));
        part.SetParentNode(parent);
        // At 1 / 0.015 particles a second and 0.015 s a frame, one particle is born per update.
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3::ZERO);
        part.SetTargetColour(Ogre::ColourValue(0.2f, 0.4f, 0.6f, 0.25f), 1.0f / 0.015f);
        part.EndActions();
        part.Update();
        part.Update();
        float colour[4];
        // Reads the first particle's colour into the four floats, and requires that at least one
        // particle exists.
        ASSERT_GE(part.GetContext().GetParticles(0, 1, nullptr, colour, nullptr, nullptr, nullptr), 1);
        EXPECT_NEAR(colour[0], 0.2f, 1e-4f);
        EXPECT_NEAR(colour[1], 0.4f, 1e-4f);
        EXPECT_NEAR(colour[2], 0.6f, 1e-4f);
        EXPECT_NEAR(colour[3], 0.25f, 1e-4f) << "the target keeps its own alpha";
    }
    {
        // Falling onto a floor disc whose normal is the scene's up: it bounces up.
        CGAEffectParticleEX part;
        ASSERT_TRUE(part.CreateBillboards(10, false, 0));
        part.SetParentNode(parent);
        // The particle starts 0.07 above the disc and falls at 4 a second.
        part.SourcePoint(1.0f / 0.015f, Ogre::Vector3(0.0f, 0.07f, 0.0f));
        part.VelocityLine(Ogre::Vector3(0, -4, 0), Ogre::Vector3(0, -4, 0));
        // The disc is centred at the scene origin, faces scene up, and has radius 10. The check
        // below expects the falling speed of 4 to come back as exactly 4 upward.
        part.Bounce(0.0f, 1.0f, 0.0f, Ogre::Vector3::ZERO, Ogre::Vector3::UNIT_Y, 10.0f);
        part.EndActions();
        part.Update(); // born 0.07 above the floor, 0.06 a frame to fall
        part.Update();
        float velocity[3];
        ASSERT_GE(part.GetContext().GetParticles(0, 1, nullptr, nullptr, velocity, nullptr, nullptr), 1);
        EXPECT_NEAR(velocity[2], 4.0f, 1e-4f) << "library z is the scene's y";
    }
}

TEST_F(EffectEdges, FlightsWithoutAMoverTurnIntoFollowing)
{
    CGAUnit* holder = Spawn("fighter", 20.5f, 21.0f, 1);
    // Cast modes 3 and 4 are flights toward a target position.
    for (int mode : {3, 4}) {
        SCOPED_TRACE(mode);
        CGAEffectNode* node = m_Manager->CreateUnitEffect("mark", holder->GetPosition(), "", holder, nullptr);
        node->SetCastMode(mode);
        node->SetTargetPosition(Ogre::Vector3(30.5f, 0.0f, 21.0f));
        EffectFrames(2);
        // With the holder given no timed move, no mover exists, and after two effect frames the
        // node has fallen back to mode 0.
        EXPECT_EQ(node->GetCastMode(), 0) << "timed unit moves give no mover: the node follows";
        m_Manager->DestroyAllEffects();
    }
}

// A library particle part holds 1 to 4096 particles; amounts outside are refused.
TEST_F(EffectEdges, ParticleAmountsFromOneTo4096AreTaken)
{
    const struct {
        int amount;
        bool taken;
    } cases[] = {{0, false}, {1, true}, {2, true}, {4096, true}, {4097, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount);
        CGAEffectParticleEX part;
        EXPECT_EQ(part.CreateBillboards(c.amount, false, 0), c.taken);
    }
}
