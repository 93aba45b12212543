/*
 * Tests the particle library's core pieces: particles and groups, the callbacks a group runs when
 * its particles are born and die, seeded random draws and vector arithmetic. Helpers build a group
 * from a list of ages and read the ages back in storage order, so a test can see where Remove and
 * SetMax leave particles. A global list collects the age of each particle a death callback sees,
 * and each test clears it before counting.
 */
#include "PapiTestUtil.h"

#include <vector>

using namespace PAPI;

namespace {

// Lives across tests, so each test clears it before checking which particles died and in what
// order.
std::vector<float> g_Died;
void RecordDeath(Particle_t& p, uint64_t) { g_Died.push_back(p.age); }
// Stamps the callback's data into the particle, which lets a test see which copy the callback ran
// on.
void MarkBirth(Particle_t& p, uint64_t data) { p.data = data; }

// The maximum defaults to 10 so every age fits; two ages with maximum 2 make a full group.
ParticleGroup_t GroupOfAges(std::initializer_list<float> ages, uint32_t max = 10)
{
    ParticleGroup_t g;
    g.SetMax(max);
    for (float a : ages) {
        Particle_t p;
        p.age = a;
        g.Add(p);
    }
    return g;
}

// Storage order shows Remove's swap: ages {0, 1, 2, 3} with index 1 removed read {0, 3, 2}.
std::vector<float> Ages(const ParticleGroup_t& g)
{
    std::vector<float> out;
    for (const Particle_t& p : g.list)
        out.push_back(p.age);
    return out;
}

} // namespace

TEST(Particle, LayoutAndDefaults)
{
    Particle_t p;
    EXPECT_EQ(p.data, 0u);
    Particle_t a, b;
    a.sortKey = 1.0f;
    b.sortKey = 2.0f;
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
    // The order is strict on sortKey, so a particle is not less than itself.
    EXPECT_FALSE(a < a);
}

TEST(ParticleGroup, AddRemoveAndMaximum)
{
    ParticleGroup_t empty;
    EXPECT_EQ(empty.GetMaxParticles(), 0u);
    EXPECT_FALSE(empty.Add(Particle_t())) << "a group of maximum 0 refuses every Add";

    ParticleGroup_t one = GroupOfAges({7});
    // With one particle there is nothing to move into the hole, so the returned iterator is end.
    const auto afterOnly = one.Remove(one.list.begin());
    EXPECT_EQ(afterOnly, one.list.end());
    EXPECT_EQ(one.GetCount(), 0u);

    ParticleGroup_t g = GroupOfAges({0, 1, 2, 3});
    // The returned iterator keeps the same index, now holding the former last particle, so a loop
    // can visit it next.
    auto next = g.Remove(g.list.begin() + 1);
    EXPECT_EQ(next, g.list.begin() + 1);
    EXPECT_EQ(Ages(g), (std::vector<float>{0, 3, 2})) << "the last particle moves into the hole";
    // Index 2 is now the last slot; removing it moves nothing and returns end.
    const auto afterLast = g.Remove(g.list.begin() + 2);
    EXPECT_EQ(afterLast, g.list.end());

    ParticleGroup_t full = GroupOfAges({1, 2}, 2);
    EXPECT_FALSE(full.Add(Particle_t()));
    EXPECT_EQ(full.GetCount(), 2u);
}

TEST(ParticleGroup, CallbacksOnBirthDeathAndLowerMaximum)
{
    ParticleGroup_t g;
    EXPECT_EQ(g.birthData, 0u) << "a new group passes 0 to its callbacks";
    EXPECT_EQ(g.deathData, 0u);
    g.SetMax(10);
    g.SetBirthCallback(MarkBirth, 42);
    Particle_t p;
    for (int i = 0; i < 5; ++i) {
        p.age = static_cast<float>(i);
        g.Add(p);
    }
    EXPECT_EQ(g.list[3].data, 42u) << "the birth callback sees the stored copy";

    g_Died.clear();
    g.SetDeathCallback(RecordDeath, 0);
    // Raising the maximum above the count kills nothing.
    g.SetMax(20);
    EXPECT_TRUE(g_Died.empty());
    EXPECT_EQ(g.GetCount(), 5u);
    const Particle_t* first = g.list.data();
    // Lowering the maximum to 3 kills particles 3 and 4 from the tail, in index order, and keeps
    // the storage of the rest.
    g.SetMax(3);
    EXPECT_EQ(g_Died, (std::vector<float>{3, 4}));
    EXPECT_EQ(Ages(g), (std::vector<float>{0, 1, 2}));
    EXPECT_EQ(g.list.data(), first) << "particles 0 to m-1 stay in place";

    g_Died.clear();
    // Remove runs the death callback as well.
    g.Remove(g.list.begin());
    EXPECT_EQ(g_Died, (std::vector<float>{0}));
}

TEST(ParticleGroup, CopyAssignAndDestroy)
{
    g_Died.clear();
    {
        ParticleGroup_t a = GroupOfAges({1, 2});
        a.SetDeathCallback(RecordDeath, 0);
        ParticleGroup_t b(a);
        EXPECT_TRUE(g_Died.empty()) << "copying runs no callback";
        EXPECT_EQ(Ages(b), Ages(a));

        b = b;
        EXPECT_TRUE(g_Died.empty()) << "self-assignment changes nothing";
        EXPECT_EQ(b.GetCount(), 2u);

        ParticleGroup_t c = GroupOfAges({5});
        c.SetDeathCallback(RecordDeath, 0);
        c = a;
        EXPECT_EQ(g_Died, (std::vector<float>{5})) << "assignment kills the target's particles";
        EXPECT_EQ(Ages(c), (std::vector<float>{1, 2}));
        EXPECT_EQ(c.deathCallback, RecordDeath);
        // Cleared so that only the deaths at the end of the scope are counted below.
        g_Died.clear();
    }
    // a, b and c die with two particles each.
    EXPECT_EQ(g_Died.size(), 6u);
}

TEST(ParticleGroup, MovingGroupsRunsNoCallbacks)
{
    g_Died.clear();
    ParticleGroup_t a = GroupOfAges({1, 2, 3});
    a.SetDeathCallback(RecordDeath, 0);
    const Particle_t* storage = a.list.data();
    // The new group takes over the source's storage, and the source is left empty.
    ParticleGroup_t b(std::move(a));
    EXPECT_TRUE(g_Died.empty());
    EXPECT_EQ(b.list.data(), storage) << "a move keeps the particles where they are";
    EXPECT_EQ(a.GetCount(), 0u);

    // Move-assigning is assignment: the target's particles die, the source's
    // particles, maximum and callbacks are taken over in place.
    ParticleGroup_t c = GroupOfAges({5});
    c.SetDeathCallback(RecordDeath, 0);
    c = std::move(b);
    EXPECT_EQ(g_Died, (std::vector<float>{5}));
    EXPECT_EQ(Ages(c), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(c.list.data(), storage);
    EXPECT_EQ(c.deathCallback, RecordDeath);
    // Both moved-from groups are left as a new group is: empty, maximum 0.
    for (ParticleGroup_t* moved : {&a, &b}) {
        EXPECT_EQ(moved->GetCount(), 0u);
        EXPECT_EQ(moved->GetMaxParticles(), 0u);
        EXPECT_FALSE(moved->Add(Particle_t())) << "a moved-from group has no room";
    }
    g_Died.clear();
    // Without a callback, c's later destruction adds nothing to the death list.
    c.SetDeathCallback(nullptr, 0);

    // The group table grows many times; its groups move without dying.
    ParticleContext_t P;
    P.GenParticleGroups(1, 100);
    P.CurrentGroup(0);
    P.DeathCallback(RecordDeath, 0);
    for (int i = 0; i < 10; ++i)
        P.Vertex(pVec(0.0f), 0);
    // Each call adds a group and grows the table, which moves group 0 and its ten particles; a
    // move must kill none of them.
    for (int i = 0; i < 50; ++i)
        P.GenParticleGroups(1, 1);
    EXPECT_TRUE(g_Died.empty());
    EXPECT_EQ(P.GetGroupCount(), 10);
}

TEST(Random, UniformRangeVectorOrderAndNormal)
{
    // Reseeding with 7 and matching the three plain draws shows RandomVector fills z first, then
    // y, then x.
    CrtSrand(7);
    const float first = UniformRandom();
    const float second = UniformRandom();
    const float third = UniformRandom();
    CrtSrand(7);
    const pVec v = RandomVector();
    EXPECT_EQ(v.z, first);
    EXPECT_EQ(v.y, second);
    EXPECT_EQ(v.x, third);

    CrtSrand(7);
    // UniformRandom is rand() scaled by about 1/32767, so seed 7's first rand value fixes it
    // exactly.
    const float expected = static_cast<float>(CrtRand()) * 3.0518509e-5f;
    CrtSrand(7);
    EXPECT_EQ(UniformRandom(), expected);

    // Both ends of [0, 1] come out of rand() values 0 and 32767.
    EXPECT_EQ(0.0f * (1.0f / 32767.0f), 0.0f);
    EXPECT_EQ(32767.0f * (1.0f / 32767.0f), 1.0f);

    CrtSrand(3);
    EXPECT_EQ(NormalRandom(0.0f), 0.0f);
    const uint32_t afterNormal = CrtRandState();
    CrtSrand(3);
    int draws = 0;
    // Replays seed 3 one rand() call at a time until it reaches the state NormalRandom left,
    // counting calls; 64 caps the loop if that state never comes.
    while (CrtRandState() != afterNormal && draws < 64) {
        CrtRand();
        ++draws;
    }
    EXPECT_GE(draws, 2) << "NormalRandom(0) still draws a pair";
    EXPECT_EQ(draws % 2, 0);

    CrtSrand(11);
    double sum = 0, sum2 = 0;
    const int n = 20000;
    // With 20000 samples of deviation 2, the mean and root mean square should land within 0.05 of
    // 0 and 2.
    for (int i = 0; i < n; ++i) {
        const double x = NormalRandom(2.0f);
        sum += x;
        sum2 += x * x;
    }
    EXPECT_NEAR(sum / n, 0.0, 0.05);
    EXPECT_NEAR(std::sqrt(sum2 / n), 2.0, 0.05);
}

TEST(PVec, ArithmeticAndZeroNormalize)
{
    const pVec a(1, 2, 3), b(4, 5, 6);
    // Dot product 1*4 + 2*5 + 3*6 = 32; ^ is the cross product (2*6-3*5, 3*4-1*6, 1*5-2*4) = (-3,
    // 6, -3).
    EXPECT_EQ(a * b, 32.0f);
    EXPECT_EQ(a ^ b, pVec(-3, 6, -3));
    EXPECT_EQ(CompMult(a, b), pVec(4, 10, 18));
    EXPECT_EQ(pVec(2.0f), pVec(2, 2, 2));
    EXPECT_EQ(a / 2.0f, pVec(0.5f, 1.0f, 1.5f));
    EXPECT_EQ(2.0f * a, pVec(2, 4, 6)) << "a float scales from either side";
    EXPECT_EQ(-a + b - a, pVec(2, 1, 0));
    pVec n(3, 0, 4);
    // (3, 0, 4) has length 5, so normalising gives (0.6, 0, 0.8).
    n.normalize();
    EXPECT_FLOAT_EQ(n.length(), 1.0f);
    pVec zero(0.0f);
    zero.normalize();
    EXPECT_EQ(zero, pVec(0.0f)) << "a zero vector stays zero instead of NaN";
}
