// The exact pushes of the motion actions off their unit cases (a sigma, a
// distance and a mass other than 1), the library's basis for axes along
// negative x, and the death callback of particles that KillOld removes at the
// head of a recorded list.

#include "PapiTestUtil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace PAPI;

TEST_F(PapiTest, MotionActionsPushByTheirFormulasOffTheUnitCases)
{
    Particle_t& a = AddParticle(pVec(3, 0, 0));
    P.TimeStep(1.0f);

    // Explosion, sigma 2, one unit inside the wave: g = exp(-0.5·(1/2)²·1²)·(1/2)/√(2π).
    P.Explosion(pVec(0.0f), 2, 1, 2, 0.001f);
    const float g = std::exp(-0.5f * 0.25f) * 0.5f * 0.3989423f;
    EXPECT_NEAR(a.velocity.x, 3 * g / (3 * 9.001f), 1e-6f);
    EXPECT_EQ(a.velocity.y, 0.0f);

    // OrbitPoint two units away: the offset is normalised before the 1/(d² + ε) pull.
    a.position = pVec(2, 0, 0);
    a.velocity = pVec(0.0f);
    P.OrbitPoint(pVec(0.0f), 1, 0.001f, 1e16f);
    EXPECT_NEAR(a.velocity.x, -2.0f / (2.0f * 4.001f), 1e-6f);

    // Vortex pull and lift both scale with dt / mass.
    a.mass = 2.0f;
    a.position = pVec(1.5f, 1, 0);
    a.velocity = pVec(0.0f);
    P.TimeStep(0.5f);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 1);
    EXPECT_VEC_NEAR(a.velocity, pVec(-1, 0, 0), 1e-6f);
    a.position = pVec(0.1f, 1, 0);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
    EXPECT_NEAR(a.velocity.y, 0.25f, 1e-6f);
    EXPECT_NEAR(std::fabs(a.velocity.z), 0.3f, 1e-6f) << "the swirl ignores the mass";
}

TEST_F(PapiTest, PairwiseActionsPushByTheirFormulasOffTheUnitCases)
{
    // Two particles 2 apart, magnitude 1, epsilon 1, dt 0.5, inside a maximum
    // radius of 3: magdt / (d² + ε) = 0.5 / 5 = 0.1, and the distance-scaled
    // pushes divide d by √d² · (d² + ε) = 10.
    Particle_t& a = AddParticle(pVec(0.0f));
    Particle_t& b = AddParticle(pVec(2, 0, 0), pVec(0, 4, 0));
    b.rotVelocity = pVec(0, 0, 2);
    P.TimeStep(0.5f);
    P.MatchVelocity(1, 1, 3);
    EXPECT_VEC_NEAR(a.velocity, pVec(0, 0.4f, 0), 1e-6f);
    EXPECT_VEC_NEAR(b.velocity, pVec(0, 3.6f, 0), 1e-6f);
    P.MatchRotVelocity(1, 1, 3);
    EXPECT_VEC_NEAR(a.rotVelocity, pVec(0, 0, 0.2f), 1e-6f);
    EXPECT_VEC_NEAR(b.rotVelocity, pVec(0, 0, 1.8f), 1e-6f);

    a.velocity = b.velocity = pVec(0.0f);
    P.Gravitate(1, 1, 3);
    EXPECT_VEC_NEAR(a.velocity, pVec(0.1f, 0, 0), 1e-6f);
    EXPECT_VEC_NEAR(b.velocity, pVec(-0.1f, 0, 0), 1e-6f);
    a.velocity = b.velocity = pVec(0.0f);
    P.Follow(1, 1, 3);
    EXPECT_VEC_NEAR(a.velocity, pVec(0.1f, 0, 0), 1e-6f);
    EXPECT_EQ(b.velocity, pVec(0.0f));
}

TEST_F(PapiTest, RestoreStepUsesItsEasingConstant)
{
    // t = 1, dt = 0.1: a = 0.6, s = 0.03;
    // v += (v·t − 2·B + 2·p)·s + (B − p − 0.6667·t·v)·a.
    Particle_t& a = AddParticle(pVec(1, 0, 0), pVec(1, 0, 0));
    a.positionB = pVec(0.0f);
    a.upB = pVec(0, 1, 0);
    a.up = pVec(0, 0.25f, 0);
    a.rotVelocity = pVec(0, 1, 0);
    P.TimeStep(0.1f);
    P.Restore(1.0f, true, true);
    const float expected = 1.0f + 3.0f * 0.03f + (-1.0f - 0.6667f) * 0.6f;
    EXPECT_NEAR(a.velocity.x, expected, 1e-5f);
    // Up: r = (0,1,0), up = (0,0.25,0), upB = (0,1,0): r += (r - 2·upB + 2·up)·s + (upB - up - 0.6667·r)·a.
    EXPECT_NEAR(a.rotVelocity.y, 1.0f + (1.0f - 2.0f + 0.5f) * 0.03f + (1.0f - 0.25f - 0.6667f) * 0.6f, 1e-5f);

    // Two seconds left: a = 6·0.1/4 = 0.15, s = 3·0.01/8 = 0.00375, and the
    // velocity term of the first bracket counts the time left twice.
    a.position = pVec(1, 0, 0);
    a.velocity = pVec(1, 0, 0);
    a.up = pVec(0, 0.25f, 0);
    a.rotVelocity = pVec(0, 1, 0);
    P.Restore(2.0f, true, true);
    EXPECT_NEAR(a.velocity.x, 1.0f + (2.0f + 2.0f) * 0.00375f + (-1.0f - 0.6667f * 2.0f) * 0.15f, 1e-5f);
    EXPECT_NEAR(a.rotVelocity.y,
                1.0f + (2.0f - 2.0f + 0.5f) * 0.00375f + (1.0f - 0.25f - 0.6667f * 2.0f) * 0.15f, 1e-5f);

    // A rest place off the origin counts twice in the first bracket, as the place does.
    a.position = pVec(1, 0, 0);
    a.positionB = pVec(0.5f, 0, 0);
    a.velocity = pVec(0.0f);
    P.Restore(1.0f, true, false);
    EXPECT_NEAR(a.velocity.x, (-1.0f + 2.0f) * 0.03f + (0.5f - 1.0f) * 0.6f, 1e-5f);
}

TEST_F(PapiTest, OrbitLinePullsTowardsItsFootOffTheUnitCases)
{
    // A line through (1, 1, 0) along z (axis given unnormalised), dt 0.5 and
    // magnitude 2: the pull from (1, 3, 5) is (0, −2, 0) · 1 / (2 · (4 + ε)).
    Particle_t& a = AddParticle(pVec(1, 3, 5));
    P.TimeStep(0.5f);
    P.OrbitLine(pVec(1, 1, 0), pVec(0, 0, 2), 2, 0.001f, 1e16f);
    EXPECT_VEC_NEAR(a.velocity, pVec(0, -2.0f / (2.0f * 4.001f), 0), 1e-6f);
    // Within the maximum radius the pull is the same; beyond it there is none.
    a.velocity = pVec(0.0f);
    P.OrbitLine(pVec(1, 1, 0), pVec(0, 0, 2), 2, 0.001f, 2.5f);
    EXPECT_VEC_NEAR(a.velocity, pVec(0, -2.0f / (2.0f * 4.001f), 0), 1e-6f);
    a.velocity = pVec(0.0f);
    P.OrbitLine(pVec(1, 1, 0), pVec(0, 0, 2), 2, 0.001f, 1.5f);
    EXPECT_EQ(a.velocity, pVec(0.0f));
}

// Avoid looks ahead along the path for the sphere's surface: a surface reached
// within lookAhead seconds (bounds included) bends the velocity away from the
// centre by magdt / (d² + epsilon), keeping the speed; one further away, one
// missed or one behind the particle changes nothing.
TEST_F(PapiTest, AvoidOfASphereActsWithinItsLookAheadOnly)
{
    struct Case {
        const char* name;
        pVec position, velocity;
        float lookAhead;
        float distance; // to the surface along the path; < 0: not steered
    };
    // Radius 5 and an offset of 3 across the path put the surface 4 short of
    // the particle's closest approach to the centre; an offset of 5 grazes it.
    const Case cases[] = {
        {"surface lookAhead seconds away", pVec(0, 3, -10), pVec(0, 0, 2), 3, 6},
        {"surface beyond lookAhead", pVec(0, 3, -10), pVec(0, 0, 2), 2.5f, -1},
        {"on the surface, moving in slowly", pVec(0, 3, -4), pVec(0, 0, 0.5f), 1, 0},
        {"sphere behind the particle", pVec(0, 3, 6), pVec(0, 0, 2), 100, -1},
        {"path passing the sphere", pVec(0, 6, -10), pVec(0, 0, 2), 100, -1},
        {"path grazing the surface", pVec(0, 5, -10), pVec(0, 0, 2), 100, 10},
    };
    P.TimeStep(0.1f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        P.Group().list.clear();
        Particle_t& a = AddParticle(c.position, c.velocity);
        P.Avoid(10, 0.5f, c.lookAhead, PDSphere(pVec(0.0f), 5, 0, false));
        if (c.distance < 0) {
            EXPECT_EQ(a.velocity, c.velocity);
            continue;
        }
        // Bent towards +y (away from the centre), speed kept.
        const float k = 1.0f / (c.distance * c.distance + 0.5f);
        const float speed = c.velocity.length();
        const float w = std::sqrt(k * k + 1.0f);
        EXPECT_VEC_NEAR(a.velocity, pVec(0, k * speed / w, speed / w), 1e-5f);
    }
}

TEST_F(PapiTest, AvoidOfADiscBendsAnObliqueApproachAndKeepsTheSpeed)
{
    // Heading for the disc's centre at 45°: the hit is (1, 0, 0) one second
    // ahead, the bend 1 / (1 + 0.5) towards +x is smaller than the inward part
    // of the heading, so the path is turned only partly outwards.
    const PDDisc disc(pVec(0.0f), pVec(0, 0, 1), 3, 0);
    Particle_t& a = AddParticle(pVec(2, 0, 1), pVec(-1, 0, -1));
    P.TimeStep(0.1f);
    P.Avoid(10, 0.5f, 5, disc);
    const float r = 1.0f / std::sqrt(2.0f), k = 1.0f / 1.5f;
    const pVec w(k - r, 0, -r);
    EXPECT_VEC_NEAR(a.velocity, w * (std::sqrt(2.0f) / w.length()), 1e-5f);

    // A push too large to bend by in single precision still keeps the speed.
    a.position = pVec(2, 0, 1);
    a.velocity = pVec(-1, 0, -1);
    P.Avoid(1e30f, 0.5f, 5, disc);
    EXPECT_TRUE(Finite(a.velocity));
    EXPECT_NEAR(a.velocity.length(), std::sqrt(2.0f), 1e-5f);
}

TEST_F(PapiTest, BounceInsideASphereKeepsAnInwardComponentAndLandsInside)
{
    // Leaving sideways while still moving towards the centre (m = v·n > 0): the
    // normal part is not flipped, friction halves the tangential part, and
    // since p + v·dt is still outside the velocity is aimed at 0.999 of the
    // radius along that point's direction, reached in one step of dt 0.5.
    const PDSphere ball(pVec(0.0f), 1, 0, false);
    Particle_t& a = AddParticle(pVec(0.9f, 0, 0), pVec(-0.2f, 4, 0));
    P.TimeStep(0.5f);
    P.Bounce(0.5f, 1, 0, ball);
    const pVec after = pVec(0.9f, 0, 0) + pVec(-0.2f, 2, 0) * 0.5f;
    const pVec landing = after * (0.999f / after.length());
    EXPECT_VEC_NEAR(a.velocity, (landing - pVec(0.9f, 0, 0)) / 0.5f, 1e-5f);
    EXPECT_NEAR((a.position + a.velocity * 0.5f).length(), 0.999f, 1e-5f);
}

TEST_F(PapiTest, DiscAcrossNegativeXGeneratesOnItsRing)
{
    // The basis across the axis must not collapse for an axis along −x (nor +x, nor
    // the other axes): a thin ring of radius 1 yields points at distance 1 in its plane.
    for (const pVec& normal : {pVec(-1, 0, 0), pVec(1, 0, 0), pVec(0, -1, 0), pVec(0, 0, -1)}) {
        const PDDisc disc(pVec(5, 5, 5), normal, 1, 1);
        if (normal.x != 0) {
            EXPECT_EQ(disc.u, pVec(0, 1, 0)) << "an axis along x takes y as its first direction";
        }
        for (int i = 0; i < 20; ++i) {
            const pVec p = disc.Generate() - pVec(5, 5, 5);
            ASSERT_TRUE(Finite(p));
            EXPECT_NEAR(p.length(), 1.0f, 1e-4f) << normal.x << normal.y << normal.z;
            EXPECT_NEAR(p * normal, 0.0f, 1e-4f);
        }
    }
    // The angle is drawn over the whole turn: every quarter of a ring gets points.
    const PDDisc ring(pVec(0.0f), pVec(0, 0, 1), 2, 1);
    int quarters[4] = {};
    for (int i = 0; i < 200; ++i) {
        const pVec p = ring.Generate();
        ++quarters[(p * ring.u >= 0 ? 0 : 1) + (p * ring.v >= 0 ? 0 : 2)];
    }
    for (int q : quarters)
        EXPECT_GT(q, 20);

    // A cylinder along −x spreads its points around the axis too.
    const PDCylinder cyl(pVec(0.0f), pVec(-2, 0, 0), 1, 1);
    for (int i = 0; i < 20; ++i) {
        const pVec p = cyl.Generate();
        EXPECT_NEAR(std::sqrt(p.y * p.y + p.z * p.z), 1.0f, 1e-4f);
    }
}

namespace {

void CountDeath(Particle_t&, uint64_t data) { ++*reinterpret_cast<int*>(data); }

} // namespace

TEST_F(PapiTest, RecordedKillOldBeforeLocalActionsRunsTheDeathCallback)
{
    int deaths = 0;
    P.DeathCallback(CountDeath, reinterpret_cast<uint64_t>(&deaths));
    for (int i = 0; i < 10; ++i)
        AddParticle(pVec(static_cast<float>(i), 0, 0), pVec(1, 0, 0), i < 4 ? 5.0f : 0.0f);
    P.GenActionLists(1);
    P.NewActionList(0);
    P.KillOld(2, false);
    P.Move(true, false);
    P.Gravity(pVec(0, 1, 0));
    P.EndActionList();
    P.TimeStep(1.0f);
    P.CallActionList(0);
    EXPECT_EQ(deaths, 4);
    ASSERT_EQ(P.Group().list.size(), 6u);
    for (const Particle_t& p : P.Group().list)
        EXPECT_EQ(p.velocity.y, 1.0f);
    P.DeathCallback(nullptr, 0);
}

TEST_F(PapiTest, AvoidOfASphereBendsLessForALargerEpsilon)
{
    // The bend is magnitude·dt / (d² + epsilon) away from the centre: an epsilon
    // far above d² softens it but never turns it round.
    float bend[2];
    const float epsilons[2] = {0.1f, 100.0f};
    for (int i = 0; i < 2; ++i) {
        Particle_t& a = AddParticle(pVec(0, 0.2f, -5), pVec(0, 0, 2));
        P.TimeStep(0.1f);
        P.Avoid(10, epsilons[i], 5, PDSphere(pVec(0.0f), 1, 0, false));
        bend[i] = a.velocity.y;
        P.Group().list.clear();
    }
    EXPECT_GT(bend[1], 0.0f);
    EXPECT_LT(bend[1], bend[0]);
}

TEST_F(PapiTest, DeletingGroupsEmptiesThoseOnly)
{
    EXPECT_EQ(P.GenParticleGroups(2, 100), 1);
    const Particle_t one;
    ASSERT_TRUE(P.Group(1).Add(one));
    ASSERT_TRUE(P.Group(2).Add(one));
    P.DeleteParticleGroups(0, 2);
    EXPECT_EQ(P.Group(1).list.size(), 0u);
    EXPECT_EQ(P.Group(1).maxParticles, 0u);
    EXPECT_EQ(P.Group(2).list.size(), 1u) << "the group after the deleted ones keeps its particles";
    EXPECT_EQ(P.Group(2).maxParticles, 100u);
    // A single group can be deleted too.
    P.DeleteParticleGroups(2, 1);
    EXPECT_EQ(P.Group(2).list.size(), 0u);
}

TEST_F(PapiTest, AResetSourceStateGivesAgeZeroAndARestPointAtTheOrigin)
{
    P.SourceAge(3, 0);
    P.SourceVertexB(PDPoint(pVec(5, 5, 5)));
    P.ResetSourceState();
    P.SourceVertexBFromPosition(false);
    P.Vertex(pVec(1, 2, 3), 0);
    ASSERT_EQ(P.Group().list.size(), 1u);
    EXPECT_EQ(P.Group().list[0].age, 0.0f);
    EXPECT_EQ(P.Group().list[0].positionB, pVec(0.0f));
}

TEST_F(PapiTest, EdgesOfRotDampingVortexDiscAndParticleCopies)
{
    // RotDamping scales by 1 − (1 − damping)·dt, as Damping does.
    Particle_t& a = AddParticle(pVec(0.0f));
    a.rotVelocity = pVec(2, 0, 0);
    P.TimeStep(0.1f);
    P.RotDamping(pVec(0.5f), 0, 1e9f);
    EXPECT_NEAR(a.rotVelocity.x, 2.0f * 0.95f, 1e-6f);

    // A particle exactly maxRadius from the vortex axis is outside it.
    a.position = pVec(2, 1, 0);
    a.velocity = pVec(9.0f);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 1);
    EXPECT_EQ(a.velocity, pVec(9.0f));

    // A ring's area is π(rOut² − rIn²).
    EXPECT_NEAR(PDDisc(pVec(0.0f), pVec(0, 1, 0), 3, 2).Size(), 3.1415927f * 5, 1e-4f);

    // Copies of several particles are packed three floats a position.
    AddParticle(pVec(4, 5, 6), pVec(4, 5, 6));
    P.Group().list[0].velocity = pVec(1, 2, 3);
    float position[6] = {}, velocity[6] = {};
    ASSERT_EQ(P.GetParticles(0, 2, position, nullptr, velocity, nullptr, nullptr), 2);
    const float expected[6] = {2, 1, 0, 4, 5, 6};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(position[i], expected[i]) << i;
        EXPECT_EQ(velocity[i], static_cast<float>(i + 1)) << i;
    }
}

TEST_F(PapiTest, SizeAnimBelowTheFirstKeysTimeGrowsAtTheFirstKeysRate)
{
    PDUnion keys;
    keys.Insert(PDSphere(pVec(3.0f), 1.0f, 0, true));
    keys.Insert(PDSphere(pVec(7.0f), 2.0f, 0, true));
    Particle_t& young = AddParticle(pVec(0.0f), pVec(0.0f), 0.5f);
    P.TimeStep(0.5f);
    P.SizeAnim(keys);
    EXPECT_EQ(young.size, pVec(1.0f + 0.5f * 3.0f));
}

namespace {

// The float of the given bits.
float Bits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

TEST_F(PapiTest, LocalStepsGiveTheScalarFormulasAndLeaveTheFollowingFieldsBitForBit)
{
    // Gravity, TargetSize and Move step three floats at a time together with
    // the float after them (origin, colour, up and rotational velocity, and
    // positionB behind the rotational velocity read by Move). Every particle
    // must end up exactly as the formulas one float at a time give it, and
    // those following floats untouched whatever they hold: signed zeros, a NaN
    // with a payload, infinities and tiny values.
    const float odd[] = {-0.0f, 0.0f, Bits(0x7fc01234u), Bits(0xffc00001u), INFINITY, -INFINITY, 1e-40f, -3.5f};
    const size_t kinds = sizeof odd / sizeof odd[0];
    std::vector<Particle_t> start;
    for (size_t i = 0; i < 300; ++i) {
        Particle_t p;
        const float f = static_cast<float>(i);
        p.position = pVec(f * 0.25f, -f, 3.0f);
        p.velocity = pVec(1.5f, f * 0.01f, -2.0f);
        p.colour = pVec(0.9f, f * 0.001f, 0.1f);
        p.alpha = 0.75f;
        p.age = 0.01f * f;
        p.size = pVec(1.0f, 0.5f + f, 3.0f);
        p.up = pVec(0.0f, 1.0f, f);
        p.rotVelocity = pVec(0.3f, -0.2f, 0.1f * f);
        // The following floats, each taken through the whole table.
        p.origin.x = odd[i % kinds];
        p.colour.x = i % 3 == 0 ? odd[(i / 3) % kinds] : p.colour.x;
        p.up.x = odd[(i + 1) % kinds];
        p.rotVelocity.x = odd[(i + 2) % kinds];
        p.positionB.x = odd[(i + 5) % kinds];
        p.data = i;
        start.push_back(p);
    }
    const float dt = 0.05f;
    const pVec gravity(0.5f, -9.8f, 0.25f), colour(0.2f, 0.4f, 0.6f), size(2.0f, 4.0f, 0.5f), scale(0.5f, 0.25f, 2.0f);
    const float alpha = 0.1f, colourScale = 0.75f;
    // With the colour fade and without it: the fade would hide a step that
    // changed a signed zero in the colour after the velocity.
    for (bool fade : {true, false}) {
        std::vector<Particle_t> expected = start;
        for (Particle_t& p : expected) {
            const float g[3] = {gravity.x * dt, gravity.y * dt, gravity.z * dt};
            p.velocity.x += g[0];
            p.velocity.y += g[1];
            p.velocity.z += g[2];
            const float k = colourScale * dt;
            if (fade) {
                p.colour.x += (colour.x - p.colour.x) * k;
                p.colour.y += (colour.y - p.colour.y) * k;
                p.colour.z += (colour.z - p.colour.z) * k;
                p.alpha += (alpha - p.alpha) * k;
            }
            p.size.x += (size.x - p.size.x) * (scale.x * dt);
            p.size.y += (size.y - p.size.y) * (scale.y * dt);
            p.size.z += (size.z - p.size.z) * (scale.z * dt);
            p.age += dt;
            p.position.x += p.velocity.x * dt;
            p.position.y += p.velocity.y * dt;
            p.position.z += p.velocity.z * dt;
            p.up.x += p.rotVelocity.x * dt;
            p.up.y += p.rotVelocity.y * dt;
            p.up.z += p.rotVelocity.z * dt;
        }
        const auto actions = [&](TestContext& C) {
            C.KillOld(100.0f, false);
            C.Gravity(gravity);
            if (fade)
                C.TargetColor(colour, alpha, colourScale);
            C.TargetSize(size, scale);
            C.Move(true, true);
        };
        // As a recorded list (slices of the group, behind KillOld) and one action at a time.
        for (bool listed : {true, false}) {
            TestContext C;
            C.GenParticleGroups(1, 1000);
            C.CurrentGroup(0);
            C.Group().list = start;
            C.TimeStep(dt);
            if (listed) {
                C.NewActionList(C.GenActionLists(1));
                actions(C);
                C.EndActionList();
                C.CallActionList(0);
            } else {
                actions(C);
            }
            const ParticleList_t& got = C.Group().list;
            ASSERT_EQ(got.size(), expected.size());
            for (size_t i = 0; i < got.size(); ++i)
                ASSERT_EQ(std::memcmp(&got[i], &expected[i], sizeof(Particle_t)), 0)
                    << (listed ? "listed" : "one by one") << (fade ? ", with" : ", without") << " the fade, particle "
                    << i;
        }
    }
}

TEST_F(PapiTest, KillOldAheadOfLocalActionsTakesTheAgeLimitItself)
{
    // In a list KillOld shares its pass with the local actions after it; the age
    // at the limit itself is old (or, killing the young, is not young).
    const float limit = 2.0f;
    for (bool killLessThan : {false, true}) {
        TestContext C;
        C.GenParticleGroups(1, 1000);
        C.CurrentGroup(0);
        for (int i = 0; i < 300; ++i) {
            Particle_t p;
            p.age = i % 2 == 0 ? limit : std::nextafter(limit, 0.0f);
            C.Group().Add(p);
        }
        C.TimeStep(0.5f);
        C.NewActionList(C.GenActionLists(1));
        C.KillOld(limit, killLessThan);
        C.Gravity(pVec(0, -1, 0));
        C.EndActionList();
        C.CallActionList(0);
        const ParticleList_t& left = C.Group().list;
        ASSERT_EQ(left.size(), 150u) << killLessThan;
        for (const Particle_t& p : left) {
            EXPECT_EQ(p.age == limit, killLessThan);
            EXPECT_EQ(p.velocity, pVec(0, -0.5f, 0));
        }
    }
}
