/*
 * Tests the emitting and removing actions on one group through the fixture's context P: Source and
 * the state it gives each particle, KillOld, Sink and SinkVelocity, Sort, Vortex, and the keyed
 * ColourAnim and SizeAnim. Most tests set the time step first, because Source emits rate times dt
 * and the animations step by dt. Groups are emptied between cases either by clearing Group().list
 * or by setting the maximum to 0 and back. Several cases replay the shared random generator by
 * hand to pin down how many numbers an action draws and in which order.
 */
#include "PapiTestUtil.h"

#include <algorithm>
#include <vector>

using namespace PAPI;

TEST_F(PapiTest, SourceEmitsRateTimesDt)
{
    // With dt 0.25, a rate of 40 gives exactly 40 * 0.25 = 10 particles per call, so each run must
    // add ten with nothing left to rounding.
    P.TimeStep(0.25f);
    for (int run = 0; run < 5; ++run) {
        const int before = P.GetGroupCount();
        P.Source(40, PDPoint(pVec(0.0f)), pVec(0.0f));
        EXPECT_EQ(P.GetGroupCount() - before, 10);
    }

    int threes = 0;
    // A rate of 10 gives 2.5 particles: the whole part always comes out, and a random draw decides
    // whether the half adds a third, so about half of the 2000 runs should give three.
    const int runs = 2000;
    for (int run = 0; run < runs; ++run) {
        // Shrinking to 0 and growing back to 100 empties the group, so each run counts from zero.
        P.SetMaxParticles(0);
        P.SetMaxParticles(100);
        P.Source(10, PDPoint(pVec(0.0f)), pVec(0.0f));
        const int n = P.GetGroupCount();
        ASSERT_TRUE(n == 2 || n == 3) << n;
        threes += n == 3;
    }
    EXPECT_NEAR(static_cast<double>(threes) / runs, 0.5, 0.05);

    P.SetMaxParticles(0);
    P.SetMaxParticles(100);
    P.Source(-10, PDPoint(pVec(0.0f)), pVec(0.0f));
    EXPECT_EQ(P.GetGroupCount(), 0) << "a negative rate emits nothing";
    // 1e30 * 0.25 particles is far beyond the room for 100, and the group stops at its maximum.
    P.Source(1e30f, PDPoint(pVec(0.0f)), pVec(0.0f));
    EXPECT_EQ(P.GetGroupCount(), 100) << "a huge rate fills the room and no more";
    P.Source(40, PDPoint(pVec(0.0f)), pVec(0.0f));
    EXPECT_EQ(P.GetGroupCount(), 100) << "a full group takes nothing and throws nothing";
    P.SetMaxParticles(0);
    P.SetMaxParticles(100);
    // A NaN rate, like the negative one, adds no particle.
    P.Source(std::nanf(""), PDPoint(pVec(0.0f)), pVec(0.0f));
    EXPECT_EQ(P.GetGroupCount(), 0);
}

TEST_F(PapiTest, SourceFillsEveryField)
{
    P.TimeStep(1.0f);
    // At dt 1 a rate of 5 gives five particles; the third argument is expected in both origin and
    // upB, and the other fields at the defaults checked below.
    P.Source(5, PDSphere(pVec(10, 0, 0), 2, 1, false), pVec(7, 8, 9));
    ASSERT_EQ(P.GetGroupCount(), 5);
    for (const Particle_t& p : P.Group().list) {
        EXPECT_EQ(p.origin, pVec(7, 8, 9));
        EXPECT_EQ(p.upB, pVec(7, 8, 9));
        EXPECT_EQ(p.positionB, p.position);
        EXPECT_EQ(p.size, pVec(1.0f));
        EXPECT_EQ(p.colour, pVec(1.0f));
        EXPECT_EQ(p.alpha, 1.0f);
        EXPECT_EQ(p.age, 0.0f);
        EXPECT_EQ(p.mass, 1.0f);
        // Every position must lie in the sphere's shell, between 1 and 2 from its centre, with a
        // small margin for rounding.
        const float r = (p.position - pVec(10, 0, 0)).length();
        EXPECT_GE(r, 1.0f - 1e-5f);
        EXPECT_LE(r, 2.0f + 1e-5f);
    }

    // Rest positions from a domain of their own when asked.
    P.Group().list.clear();
    // With this off, positionB comes from the SourceVertexB domain, here a single point, instead
    // of copying position.
    P.SourceVertexBFromPosition(false);
    P.SourceVertexB(pVec(4, 5, 6));
    P.Source(2, PDSphere(pVec(10, 0, 0), 2, 1, false), pVec(0.0f));
    ASSERT_EQ(P.GetGroupCount(), 2);
    for (const Particle_t& p : P.Group().list)
        EXPECT_EQ(p.positionB, pVec(4, 5, 6));
    // Turned back on so the later parts of this test copy position again.
    P.SourceVertexBFromPosition(true);

    // The draw order: position, then the spread of the age (two numbers per
    // particle even with sigma 0).
    P.Group().list.clear();
    P.SourceAge(0, 0);
    // Reseeding to 77 before Source and again before the replay by hand makes both start from the
    // same generator state.
    CrtSrand(77);
    P.Source(1, PDLine(pVec(0.0f), pVec(0, 0, 1)), pVec(0.0f));
    const uint32_t afterSource = CrtRandState();
    CrtSrand(77);
    UniformRandom(); // the fraction draw
    // The line runs from the origin to (0,0,1), so its point's z equals this second uniform draw.
    const float z = UniformRandom();
    // The age's normal draw is taken even with sigma 0; without it the state would be one draw
    // short of what Source used.
    NormalRandom(0);
    EXPECT_EQ(CrtRandState(), afterSource);
    EXPECT_EQ(P.Group().list[0].position.z, z);

    // A recorded Source keeps the source state of its recording.
    P.Group().list.clear();
    P.GenActionLists(1);
    P.NewActionList(0);
    P.SourceColor(0.5f, 0.5f, 0.5f, 0.5f);
    P.Source(1, PDPoint(pVec(0.0f)), pVec(0.0f));
    P.EndActionList();
    // Changing the colour after recording must not reach the recorded Source, which still gives
    // 0.5.
    P.SourceColor(0, 0, 0, 0);
    P.CallActionList(0);
    EXPECT_EQ(P.Group().list[0].colour, pVec(0.5f));
}

namespace {

// A birth callback that changes the source state (and frees its old
// velocity domain) while Source is still making particles.
void ChangeVelocity(Particle_t&, uint64_t data)
{
    // The data argument carries the context's address, as registered in the test below.
    reinterpret_cast<TestContext*>(data)->SourceVelocity(PDSphere(pVec(9.0f), 1, 0, false));
}

} // namespace

TEST_F(PapiTest, SourceKeepsItsStateWhenABirthCallbackChangesIt)
{
    P.SourceVelocity(PDSphere(pVec(0, 2, 0), 0.5f, 0, false));
    // The context's own address goes through the 64-bit data argument and is cast back in
    // ChangeVelocity.
    P.BirthCallback(ChangeVelocity, reinterpret_cast<uint64_t>(&P));
    P.TimeStep(1.0f);
    P.Source(50, PDPoint(pVec(0.0f)), pVec(0.0f));
    ASSERT_EQ(P.GetGroupCount(), 50);
    // All 50 velocities still come from the sphere of radius 0.5 around (0,2,0), even though the
    // callback replaced the velocity domain at the first birth.
    for (const Particle_t& p : P.Group().list)
        ASSERT_LE((p.velocity - pVec(0, 2, 0)).length(), 0.5f);
    // The next Source uses the state the callback left.
    P.Source(1, PDPoint(pVec(0.0f)), pVec(0.0f));
    // The domain the callback set is a sphere of radius 1 around (9,9,9).
    EXPECT_LE((P.Group().list.back().velocity - pVec(9.0f)).length(), 1.0f);
}

TEST_F(PapiTest, KillOldAndSinks)
{
    // Static so that the captureless lambda, which must convert to a plain callback, can reach it.
    static std::vector<float> died;
    died.clear();
    P.DeathCallback([](Particle_t& p, uint64_t) { died.push_back(p.age); }, 0);
    for (float age : {1.0f, 3.0f, 2.0f, 0.5f})
        AddParticle(pVec(0.0f), pVec(0.0f), age);
    // Age 2 dies along with 3, so the limit itself counts as old; 1 and 0.5 remain.
    P.KillOld(2, false);
    std::vector<float> left;
    for (const Particle_t& p : P.Group().list)
        left.push_back(p.age);
    // Both lists are sorted so that the comparison ignores the order in which particles are kept
    // and killed.
    std::sort(left.begin(), left.end());
    std::sort(died.begin(), died.end());
    EXPECT_EQ(left, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(died, (std::vector<float>{2.0f, 3.0f}));

    // With the flag set the young die instead: 0.5 is under 0.75 and goes, while 1.0 stays.
    P.KillOld(0.75f, true);
    ASSERT_EQ(P.GetGroupCount(), 1);
    EXPECT_EQ(P.Group().list[0].age, 1.0f);

    // The callback is cleared so that the sinks below leave died alone.
    P.DeathCallback(nullptr, 0);
    P.Group().list.clear();
    AddParticle(pVec(0.0f), pVec(5, 0, 0));
    AddParticle(pVec(3, 0, 0), pVec(0.0f));
    // The particle at the origin is inside the unit sphere and dies; the one at (3,0,0) is outside
    // and stays.
    P.Sink(true, PDSphere(pVec(0.0f), 1, 0, false));
    ASSERT_EQ(P.GetGroupCount(), 1);
    EXPECT_EQ(P.Group().list[0].position, pVec(3, 0, 0));
    AddParticle(pVec(0.0f), pVec(5, 0, 0));
    // With false, particles whose velocity lies outside the unit sphere die: speed 5 goes and
    // velocity 0 stays.
    P.SinkVelocity(false, PDSphere(pVec(0.0f), 1, 0, false));
    ASSERT_EQ(P.GetGroupCount(), 1);
    EXPECT_EQ(P.Group().list[0].velocity, pVec(0.0f));
}

TEST_F(PapiTest, SortByDistanceAlongLook)
{
    for (float z : {3.0f, -1.0f, 2.0f})
        AddParticle(pVec(0, 0, z));
    // With the eye at the origin looking along +z, each key is the particle's z, and the list
    // comes out ascending: -1 first, 3 last.
    P.Sort(pVec(0.0f), pVec(0, 0, 1), false, false);
    EXPECT_EQ(P.Group().list[0].position.z, -1.0f);
    EXPECT_EQ(P.Group().list[0].sortKey, -1.0f) << "kept negative unless asked to clamp";
    EXPECT_EQ(P.Group().list[2].position.z, 3.0f);

    // With both flags set the keys come out negated and clamped. z = -1 gives 1, while z = 2 and z
    // = 3 give -2 and -3, both clamped to 0. The list is still ascending by key.
    P.Sort(pVec(0.0f), pVec(0, 0, 1), true, true);
    const auto& l = P.Group().list;
    EXPECT_EQ(l[0].sortKey, 0.0f);
    EXPECT_EQ(l[1].sortKey, 0.0f);
    EXPECT_EQ(l[2].sortKey, 1.0f);
    EXPECT_EQ(l[2].position.z, -1.0f);

    // Distances count from the eye, not from the origin.
    P.Sort(pVec(0, 0, 2.5f), pVec(0, 0, 1), false, false);
    // Each key is z - 2.5: the z values -1, 2 and 3 give -3.5, -0.5 and 0.5.
    EXPECT_EQ(l[0].sortKey, -3.5f);
    EXPECT_EQ(l[1].sortKey, -0.5f);
    EXPECT_EQ(l[2].sortKey, 0.5f);
    EXPECT_EQ(l[2].position.z, 3.0f);
}

TEST_F(PapiTest, VortexPullsThenSwirls)
{
    // Far from the axis (d² ≥ tight): pulled towards it.
    Particle_t& a = AddParticle(pVec(1.5f, 1, 0));
    P.TimeStep(0.5f);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 1);
    // At (1.5,1,0) the particle is 1.5 from the y axis, and its new velocity points straight at
    // the axis along -x.
    EXPECT_VEC_NEAR(a.velocity, pVec(-2, 0, 0), 1e-6f);
    // Close to it: velocity replaced by lift plus swirl.
    a.position = pVec(0.1f, 1, 0);
    // Only the last argument differs from the call above; at 0.1 from the axis the particle is
    // inside the swirl.
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
    EXPECT_NEAR(a.velocity.y, 0.5f, 1e-6f);
    EXPECT_NEAR(std::fabs(a.velocity.z), 0.3f, 1e-6f);
    // Outside the cylinder, beyond its end or below its base: unchanged.
    for (const pVec& outside : {pVec(0.1f, 3, 0), pVec(0.1f, -1, 0), pVec(2.5f, 1, 0)}) {
        a.position = outside;
        a.velocity = pVec(9.0f);
        P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
        EXPECT_EQ(a.velocity, pVec(9.0f)) << outside.x << ", " << outside.y;
    }
    // Exactly on the swirl's radius (d² = tight = 0.25 at height 0.5) the particle is pulled.
    a.position = pVec(0.5f, 0.5f, 0);
    a.velocity = pVec(0.0f);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
    EXPECT_VEC_NEAR(a.velocity, pVec(-2, 0, 0), 1e-6f);
    // On the base and at the axis's end the particle is still inside.
    for (const pVec& edge : {pVec(0.5f, 0, 0), pVec(0.5f, 2, 0)}) {
        a.position = edge;
        a.velocity = pVec(9.0f);
        P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
        // Any change from the marker 9 shows that the particle was treated as inside.
        EXPECT_NE(a.velocity, pVec(9.0f)) << edge.y;
    }
    // The swirl's radius is squared before the test: at height 0.5 of 2 it is
    // 0.25 * 2 = 0.5, so a particle 0.6 from the axis (d² 0.36 ≥ 0.25) is pulled.
    a.position = pVec(0.6f, 0.5f, 0);
    a.velocity = pVec(0.0f);
    P.Vortex(pVec(0.0f), pVec(0, 2, 0), 1, 2, 4, 1, 10);
    EXPECT_VEC_NEAR(a.velocity, pVec(-2, 0, 0), 1e-6f);
}

namespace {

// Builds a union holding the given spheres, inserted in the order listed, which the animation
// actions read as keys.
PDUnion Keys(std::initializer_list<PDSphere> keys)
{
    PDUnion u;
    for (const PDSphere& k : keys)
        u.Insert(k);
    return u;
}

} // namespace

TEST_F(PapiTest, ColourAnimationKeys)
{
    // Keys: (colour, time, alpha).
    const PDUnion two = Keys({PDSphere(pVec(0.0f), 0, 0, true), PDSphere(pVec(1, 2, 4), 1, 1, true)});
    // Ages 0.25, 1.5 and 0.5; the middle one lies past the last key, at time 1.
    Particle_t& a = AddParticle(pVec(0.0f), pVec(0.0f), 0.25f);
    Particle_t& old = AddParticle(pVec(0.0f), pVec(0.0f), 1.5f);
    Particle_t& c = AddParticle(pVec(0.0f), pVec(0.0f), 0.5f);
    old.colour = pVec(9.0f);
    old.alpha = 9;
    P.ColourAnim(two);
    // Age 0.25 is a quarter of the way from key 0 (colour 0, alpha 0) to key 1 (colour (1,2,4),
    // alpha 1).
    EXPECT_EQ(a.colour, pVec(0.25f, 0.5f, 1));
    EXPECT_EQ(a.alpha, 0.25f);
    EXPECT_EQ(old.colour, pVec(9.0f)) << "past the last key the colour is kept";
    EXPECT_EQ(old.alpha, 9.0f);
    EXPECT_EQ(c.colour, pVec(0.5f, 1, 2)) << "particles after a skipped one are still animated";

    // More keys: the pair around the age.
    const PDUnion three = Keys({PDSphere(pVec(0.0f), 1, 0, true), PDSphere(pVec(1.0f), 2, 1, true),
        PDSphere(pVec(0.0f), 4, 0.5f, true)});
    // Age 3 is halfway from time 2 to time 4, so the colour goes halfway from 1 to 0 and alpha
    // halfway from 1 to 0.5.
    c.age = 3;
    a.age = 0.5f; // before the first key: holds key 0
    P.ColourAnim(three);
    EXPECT_EQ(c.colour, pVec(0.5f));
    EXPECT_EQ(c.alpha, 0.75f);
    EXPECT_EQ(a.colour, pVec(0.0f));
    EXPECT_EQ(a.alpha, 0.0f);

    // Keys at equal times: a jump, never NaN.
    const PDUnion same = Keys({PDSphere(pVec(0.0f), 1, 0, true), PDSphere(pVec(1.0f), 1, 1, true)});
    a.age = 1;
    c.age = 0.5f;
    P.ColourAnim(same);
    // Both ages, the one at the shared time 1 and the one below it, take the second key's colour.
    EXPECT_EQ(a.colour, pVec(1.0f));
    EXPECT_EQ(c.colour, pVec(1.0f));
    EXPECT_TRUE(std::isfinite(c.alpha));

    // Fewer than two keys: nothing.
    a.colour = pVec(3.0f);
    P.ColourAnim(Keys({PDSphere(pVec(0.0f), 1, 0, true)}));
    EXPECT_EQ(a.colour, pVec(3.0f));
}

TEST_F(PapiTest, SizeAnimationKeys)
{
    // As (rate, time), the keys are 1 up to time 0.5 and -1 up to time 1. Each age is expected to
    // use the first key whose time is above it, with no change past the last key.
    const PDUnion keys = Keys({PDSphere(pVec(0.0f), 0, 0, true), PDSphere(pVec(1.0f), 0.5f, 0, true),
        PDSphere(pVec(-1.0f), 1.0f, 0, true)});
    const float ages[] = {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f};
    const float grow[] = {1, 1, -1, -1, 0, 0};
    for (float age : ages)
        AddParticle(pVec(0.0f), pVec(0.0f), age);
    P.TimeStep(0.5f);
    P.SizeAnim(keys);
    // With dt 0.5 each size moves from 1 by half the rate chosen; for example, age 0.75 uses -1
    // and ends at 0.5.
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(P.Group().list[i].size, pVec(1.0f + 0.5f * grow[i])) << "age " << ages[i];

    const PDUnion same = Keys({PDSphere(pVec(1.0f), 1, 0, true), PDSphere(pVec(2.0f), 1, 0, true)});
    // Two keys at the same time must not make the step divide by zero.
    P.SizeAnim(same);
    for (const Particle_t& p : P.Group().list)
        EXPECT_TRUE(Finite(p.size));
}
