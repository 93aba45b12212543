// A list runs its particle-local actions, its KillOld and its appending Sources
// in one pass over the group. Whatever it fuses, every particle must come out
// bit for bit as the earlier way of running a list left it, kept below as the
// reference: segments of one flagged action or of unflagged ones, KillOld fused
// only with a run of local actions right after it.
#include "PapiTestUtil.h"

#include "PActions.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace PAPI;

namespace {

// What the reference saw: particles removed by killing actions, and particles
// that Sources added with more actions after them in the list.
struct ReferenceCounts {
    // Counted only for actions whose flag says they kill particles.
    size_t removed = 0;
    // Counted only for Sources that have more actions after them in the list.
    size_t addedMidList = 0;
};

// Particles per slice: as many as fit in 16 KiB.
const size_t kOldSlice = 16 * 1024 / sizeof(Particle_t);

// Removes the particles the KillOld marks as dying and runs the local actions on the survivors,
// slice by slice. A dying particle is overwritten by the last survivor from the end, and each time
// kOldSlice survivors have gathered past done, they are run at once. The order of the particles
// and the slice each is run in both follow from this, and the comparison is bit for bit, so this
// order must be kept.
template <class Run>
void OldKillOldThenLocalRun(ParticleGroup_t& group, const PAKillOld& kill, Run run)
{
    const auto dies = [&kill](const Particle_t& p) { return kill.Dies(p); };
    Particle_t* const first = group.list.data();
    Particle_t* it = first;
    Particle_t* end = first + group.list.size();
    Particle_t* done = first;
    // it walks forward over kept particles, end shrinks from the back past dying ones, and done
    // marks the start of the slice not yet run.
    while (it != end) {
        if (dies(*it)) {
            // Drops dying particles from the tail until a survivor is found to fill the hole at
            // it.
            do
                --end;
            while (end != it && dies(*end));
            // Every particle from it on dies, so the loop stops without advancing and it marks the
            // new size.
            if (end == it)
                break;
            *it = *end;
        }
        // For example, with kOldSlice 100 the local actions run on particles 0 to 100 as soon as
        // the hundredth survivor is placed, before later particles are even tested.
        if (++it - done == static_cast<std::ptrdiff_t>(kOldSlice)) {
            run(static_cast<size_t>(done - first), static_cast<size_t>(it - first));
            done = it;
        }
    }
    // Cuts off the dead tail; end - first is the number of survivors.
    group.list.erase(group.list.begin() + (end - first), group.list.end());
    // The last partial slice, which may be empty, runs after the erase so that its range ends at
    // the new size.
    run(static_cast<size_t>(done - first), group.list.size());
}

// The earlier list run, on the state's current group.
void OldExecuteActionList(ParticleState_t& ps, int list, ReferenceCounts& seen)
{
    // at() throws on a bad current group instead of reading past the vector.
    ParticleGroup_t& group = ps.groups.at(static_cast<size_t>(ps.currentGroup));
    const ActionList_t& actions = ps.lists[static_cast<size_t>(list)];
    const size_t count = actions.size();
    // Unflagged actions neither kill nor need the whole list, so they may run over any range of
    // particles.
    const auto unflagged = [&](size_t k) { return !actions[k]->killsParticles && !actions[k]->needsWholeList; };
    const auto runEnd = [&](size_t k) {
        while (k < count && unflagged(k))
            ++k;
        return k;
    };
    // True when every action in [from, to) is marked particle-local; an empty range gives true.
    const auto allLocal = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (!actions[k]->particleLocal)
                return false;
        return true;
    };
    // Runs actions [from, to) over particles [a, b), first copying the state's dt into each
    // action.
    const auto run = [&](size_t from, size_t to, size_t a, size_t b) {
        for (size_t k = from; k < to; ++k) {
            PActionBase& action = *actions[k];
            action.dt = ps.dt;
            action.Execute(group, group.list.begin() + static_cast<std::ptrdiff_t>(a),
                group.list.begin() + static_cast<std::ptrdiff_t>(b));
        }
    };
    size_t i = 0;
    while (i < count) {
        const size_t before = group.list.size();
        // A flagged action runs on its own over the whole list, apart from the KillOld case just
        // below.
        if (!unflagged(i)) {
            const size_t j = runEnd(i + 1);
            auto* kill = dynamic_cast<PAKillOld*>(actions[i].get());
            // A KillOld fuses with the run of unflagged actions after it only if that run is
            // non-empty, every action in it is local and no death callback is set. For example,
            // KillOld, Gravity, Move becomes one pass if both are marked local.
            if (kill && j > i + 1 && !group.deathCallback && allLocal(i + 1, j)) {
                OldKillOldThenLocalRun(group, *kill, [&](size_t a, size_t b) { run(i + 1, j, a, b); });
                seen.removed += before - group.list.size();
                i = j;
                continue;
            }
            // The action runs alone over the whole list; the size taken before it tells how many
            // particles it removed or added.
            run(i, i + 1, 0, group.list.size());
            if (actions[i]->killsParticles)
                seen.removed += before - group.list.size();
            if (dynamic_cast<PASource*>(actions[i].get()) && i + 1 < count)
                seen.addedMidList += group.list.size() - before;
            ++i;
            continue;
        }
        const size_t j = runEnd(i);
        // A single unflagged action runs on the whole list at once.
        if (j - i == 1) {
            run(i, j, 0, group.list.size());
        } else {
            // Several unflagged actions run together in chunks of the working-set size, or of
            // kOldSlice if that is smaller and all are local. Every action finishes one chunk
            // before the next chunk starts.
            size_t chunk = static_cast<size_t>(ps.workingSetSize);
            if (allLocal(i, j))
                chunk = std::min(chunk, kOldSlice);
            size_t start = 0;
            // A do-while, so an empty group still gets one call with an empty range.
            do {
                const size_t end = std::min(start + chunk, group.list.size());
                run(i, j, start, end);
                start = end;
            } while (start < group.list.size());
        }
        i = j;
    }
}

// One scenario: how to set up both contexts, what the list records, and what the run must reach.
struct ListCase {
    std::string name;
    // The group's capacity; at some frame the case must fill more than half of it.
    int maxParticles;
    // The source state and anything else the group needs before recording.
    std::function<void(TestContext&)> prepare;
    // The recorded list.
    std::function<void(TestContext&)> record;
    // After the list, SourceThenMove from this domain as the library particle
    // part does (null: the list is the whole frame).
    std::shared_ptr<pDomain> partSource;
    // Rate for the SourceThenMove after the list; unused when partSource is null.
    float partRate;
    // When set, the reference must see some particle removed.
    bool kills;
    // When set, some Source with actions after it must have added particles.
    bool sourcesMidList;
};

// Ages that reach the limits below at different frames, and attributes drawn
// from domains so that every field differs from particle to particle.
void SpreadSourceState(TestContext& P)
{
    // Velocity, rotation, colour, size, up and age all vary per particle, so a mismatch between
    // the two runs in any of them shows.
    P.SourceVelocity(PDSphere(pVec(0, 2, 0), 3, 0.5f, false));
    P.SourceRotVelocity(PDLine(pVec(0.0f), pVec(1, 2, 3)));
    P.SourceColor(PDSphere(pVec(0.5f), 0.5f, 0, false), PDLine(pVec(0.2f), pVec(1.0f)));
    P.SourceSize(PDCylinder(pVec(0.5f), pVec(1.5f), 0.3f, 0.1f));
    P.SourceUp(PDDisc(pVec(0, 1, 0), pVec(0, 1, 0), 1.0f, 0.5f));
    P.SourceAge(0.2f, 0.3f);
    P.SourceMass(2.0f);
    P.SourceData(77);
}

void Fades(TestContext& P)
{
    // Three actions that kill nothing, used in the middle of several lists.
    P.Gravity(pVec(0, -9.8f, 0));
    P.TargetColor(pVec(0.0f), 0.0f, 0.5f);
    P.TargetSize(pVec(2.0f), pVec(0.5f, 0.25f, 0.125f));
}

// A birth callback that looks at the whole group: it stores the sum of the
// older particles' heights in the new one.
void SumHeights(Particle_t& p, uint64_t data)
{
    // data holds the group's address, as set when the callback is registered.
    const ParticleGroup_t& g = *reinterpret_cast<const ParticleGroup_t*>(data);
    float sum = 0.0f;
    // Sums over the whole list, so the result depends on every particle already present when this
    // one is born.
    for (const Particle_t& q : g.list)
        if (&q != &p)
            sum += q.position.y;
    p.mass = sum;
}

// One counter per context: index 0 for the reference, 1 for the list under test.
int g_Deaths[2];
void CountDeath(Particle_t&, uint64_t data) { ++g_Deaths[data]; }

std::vector<ListCase> Cases()
{
    // Used by the first case as its domain for the SourceThenMove after the list.
    const auto sphere = std::make_shared<PDSphere>(pVec(0.0f), 1.0f, 0.0f, false);
    std::vector<ListCase> cases;
    // Each entry gives, in the order of ListCase's fields, the name, capacity, prepare, record,
    // part source, part rate, kills and sourcesMidList.
    cases.push_back({"the library particle part's frame: age limit, fades, move; then Source and Move", 3000,
        SpreadSourceState,
        [](TestContext& P) {
            P.KillOld(1.0f, false);
            Fades(P);
            P.Move(true, true);
        },
        sphere, 9000.0f, true, false});
    cases.push_back({"one list: age limit, Source, fades, move", 3000, SpreadSourceState,
        [](TestContext& P) {
            P.KillOld(1.0f, false);
            P.Source(9000.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(1, 2, 3));
            Fades(P);
            P.Move(true, true);
        },
        nullptr, 0.0f, true, true});
    cases.push_back({"local actions before the age limit, as a script with gravity first records", 2000,
        SpreadSourceState,
        [](TestContext& P) {
            P.Gravity(pVec(0, -4, 0));
            P.TargetVelocity(pVec(1, 0, 0), 0.5f);
            P.KillOld(0.9f, false);
            P.Move(true, true);
        },
        std::make_shared<PDPoint>(pVec(0, 1, 0)), 5000.0f, true, false});
    cases.push_back({"runs on both sides of the age limit and two Sources between local actions", 2500,
        SpreadSourceState,
        [](TestContext& P) {
            P.Explosion(pVec(0.0f), 2.0f, 3.0f, 0.5f, 0.001f);
            P.Vortex(pVec(0.0f), pVec(0, 0, 1), 1.0f, 4.0f, 0.5f, 1.0f, 2.0f);
            P.KillOld(0.8f, false);
            P.OrbitPoint(pVec(1, 0, 0), 2.0f, 0.001f, 1e16f);
            P.Source(3000.0f, PDCylinder(pVec(0.0f), pVec(0, 0, 2), 1.0f, 0.5f), pVec(0, 0, 1));
            P.TargetRotVelocity(pVec(1, 0, 0), 0.5f);
            P.SourceAge(0.5f, 0.1f); // the next Source keeps this, the first its own
            P.Source(1500.0f, PDLine(pVec(-1, 0, 0), pVec(1, 0, 0)), pVec(0.0f));
            P.Move(true, false);
            P.CopyVertexB(true, true);
        },
        nullptr, 0.0f, true, true});
    cases.push_back({"Sources without an age limit until the group is full", 700, SpreadSourceState,
        [](TestContext& P) {
            P.Gravity(pVec(0, -1, 0));
            P.Source(2000.0f, PDDisc(pVec(0.0f), pVec(0, 1, 0), 2.0f, 0.0f), pVec(0.0f));
            P.Damping(pVec(0.9f), 0.0f, 1e9f);
            P.Source(6000.0f, PDPoint(pVec(1, 1, 1)), pVec(0, 5, 0));
            P.Move(true, true);
        },
        nullptr, 0.0f, false, true});
    cases.push_back({"an age limit that removes the young, around slice-sized groups", 57, SpreadSourceState,
        [](TestContext& P) {
            P.SpeedLimit(0.5f, 3.0f);
            // With the flag set, particles younger than 0.15 die.
            P.KillOld(0.15f, true);
            P.Source(900.0f, PDSphere(pVec(0.0f), 2.0f, 1.0f, false), pVec(0.0f));
            P.Move(true, true);
        },
        std::make_shared<PDSphere>(pVec(0.0f), 1.0f, 0.0f, false), 1700.0f, true, true});
    cases.push_back({"a random action and a Source that may throw end the pass", 2000, SpreadSourceState,
        [](TestContext& P) {
            P.KillOld(1.0f, false);
            P.Gravity(pVec(0, -9.8f, 0));
            P.RandomAccel(PDSphere(pVec(0.0f), 1.0f, 0.0f, false));
            P.Restore(0.5f, true, true);
            PDUnion twoSpheres;
            twoSpheres.Insert(PDSphere(pVec(0.0f), 1.0f, 0.0f, false));
            twoSpheres.Insert(PDSphere(pVec(3, 0, 0), 2.0f, 0.0f, false));
            P.Source(4000.0f, twoSpheres, pVec(0.0f));
            P.TargetColor(pVec(1.0f), 1.0f, 0.5f);
            P.Move(true, true);
        },
        nullptr, 0.0f, true, true});
    cases.push_back({"two age limits in one list, and a sort", 2000, SpreadSourceState,
        [](TestContext& P) {
            P.KillOld(1.1f, false);
            P.Gravity(pVec(0, -2, 0));
            P.KillOld(0.1f, true);
            P.Move(true, true);
            P.Source(3000.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(0.0f));
            P.Sort(pVec(0, 0, -5), pVec(0, 0, 1), false, false);
            P.Move(true, true);
        },
        nullptr, 0.0f, true, true});
    cases.push_back({"a birth callback that reads the group keeps Sources apart", 1500,
        [](TestContext& P) {
            SpreadSourceState(P);
            // The group's address is the data the callback reads, so each context's callback sees
            // its own group.
            P.BirthCallback(SumHeights, reinterpret_cast<uint64_t>(&P.Group()));
        },
        [](TestContext& P) {
            P.KillOld(0.9f, false);
            P.Source(3000.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(0.0f));
            P.Move(true, true);
        },
        nullptr, 0.0f, true, true});
    return cases;
}

// Compares the lists byte for byte, so a rounding difference, -0 against 0 or a NaN's bits all
// count. On a mismatch, where names the counts or the first particle that differs.
bool SameParticles(const ParticleList_t& a, const ParticleList_t& b, std::string& where)
{
    if (a.size() != b.size()) {
        where = "count " + std::to_string(a.size()) + " against " + std::to_string(b.size());
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], sizeof(Particle_t)) != 0) {
            where = "particle " + std::to_string(i);
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ListPass, ParticlesComeOutAsTheEarlierListRunLeftThem)
{
    for (const ListCase& c : Cases()) {
        // Each case builds two contexts alike and runs 60 frames: old through the reference, now
        // through CallActionList.
        SCOPED_TRACE(c.name);
        TestContext old, now;
        // Both contexts get identical calls, so only the way the list is run differs.
        for (TestContext* P : {&old, &now}) {
            P->GenParticleGroups(1, c.maxParticles);
            P->CurrentGroup(0);
            c.prepare(*P);
            P->GenActionLists(1);
            P->NewActionList(0);
            c.record(*P);
            P->EndActionList();
        }
        ReferenceCounts seen;
        size_t most = 0;
        // The two share the one generator: each runs from its own saved state.
        uint32_t oldDraws = 5, nowDraws = 5;
        for (int frame = 0; frame < 60; ++frame) {
            // dt is 0.25 when frame % 7 is 3 (frames 3, 10, 17), otherwise 0.05 when frame % 5 is
            // 0 (frames 0, 5, 15), and otherwise 1/60.
            const float dt = frame % 7 == 3 ? 0.25f : (frame % 5 == 0 ? 0.05f : 1.0f / 60.0f);
            CrtSrand(oldDraws);
            old.TimeStep(dt);
            OldExecuteActionList(old.State(), 0, seen);
            if (c.partSource)
                old.SourceThenMove(c.partRate, *c.partSource, pVec(0.5f, 0, 0), true, true);
            oldDraws = CrtRandState();
            CrtSrand(nowDraws);
            now.TimeStep(dt);
            now.CallActionList(0);
            if (c.partSource)
                now.SourceThenMove(c.partRate, *c.partSource, pVec(0.5f, 0, 0), true, true);
            nowDraws = CrtRandState();
            // Equal saved states mean both sides drew the same number of random values this frame.
            ASSERT_EQ(nowDraws, oldDraws) << "frame " << frame << ": a different number of random draws";
            std::string where;
            ASSERT_TRUE(SameParticles(now.Group().list, old.Group().list, where)) << "frame " << frame << ", " << where;
            most = std::max(most, now.Group().list.size());
        }
        // The case reaches what it is there for.
        EXPECT_GT(most, static_cast<size_t>(c.maxParticles) / 2);
        if (c.kills) {
            EXPECT_GT(seen.removed, 0u) << "nothing was removed";
        }
        if (c.sourcesMidList) {
            EXPECT_GT(seen.addedMidList, 0u) << "no Source added particles in the middle of the list";
        }
    }
}

TEST(ListPass, RandomListsComeOutAsBefore)
{
    // Lists of two to eight actions drawn from local ones, age limits of both
    // kinds, Sources that append or may throw, a random action and a sort, in
    // any order: wherever a pass starts and ends, the particles are the same.
    std::mt19937 pick(12345);
    const std::vector<std::function<void(TestContext&)>> pool = {
        [](TestContext& P) { P.Gravity(pVec(0, -3, 0)); },
        [](TestContext& P) { P.Move(true, true); },
        [](TestContext& P) { P.TargetColor(pVec(0.0f), 0.0f, 0.5f); },
        [](TestContext& P) { P.Vortex(pVec(0.0f), pVec(0, 1, 0), 1.0f, 3.0f, 0.5f, 1.0f, 2.0f); },
        [](TestContext& P) { P.KillOld(0.6f, false); },
        [](TestContext& P) { P.KillOld(0.05f, true); },
        [](TestContext& P) { P.Source(2500.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(1, 0, 0)); },
        [](TestContext& P) { P.Source(800.0f, PDLine(pVec(0.0f), pVec(0, 2, 0)), pVec(0.0f)); },
        [](TestContext& P) {
            PDUnion u;
            u.Insert(PDPoint(pVec(1, 1, 1)));
            u.Insert(PDSphere(pVec(0.0f), 1.0f, 0.0f, false));
            P.Source(600.0f, u, pVec(0.0f));
        },
        [](TestContext& P) { P.RandomDisplace(PDSphere(pVec(0.0f), 0.1f, 0.0f, false)); },
        [](TestContext& P) { P.Sort(pVec(0.0f), pVec(1, 0, 0), true, false); },
    };
    for (int list = 0; list < 300; ++list) {
        // The fixed seed 12345 gives the same lists on every run: two to eight actions each, and a
        // capacity of 20 to 419.
        std::vector<size_t> chosen(2 + pick() % 7);
        for (size_t& a : chosen)
            a = pick() % pool.size();
        const int maxParticles = 20 + static_cast<int>(pick() % 400);
        std::string name = "list " + std::to_string(list) + ":";
        for (size_t a : chosen)
            name += " " + std::to_string(a);
        SCOPED_TRACE(name);
        TestContext old, now;
        for (TestContext* P : {&old, &now}) {
            P->GenParticleGroups(1, maxParticles);
            P->CurrentGroup(0);
            SpreadSourceState(*P);
            P->GenActionLists(1);
            P->NewActionList(0);
            for (size_t a : chosen)
                pool[a](*P);
            P->EndActionList();
            // Set once; every frame of this test uses 0.1.
            P->TimeStep(0.1f);
        }
        ReferenceCounts seen;
        // Each list seeds the generator with its own index.
        uint32_t oldDraws = static_cast<uint32_t>(list), nowDraws = oldDraws;
        for (int frame = 0; frame < 8; ++frame) {
            CrtSrand(oldDraws);
            OldExecuteActionList(old.State(), 0, seen);
            oldDraws = CrtRandState();
            CrtSrand(nowDraws);
            now.CallActionList(0);
            nowDraws = CrtRandState();
            ASSERT_EQ(nowDraws, oldDraws) << "frame " << frame;
            std::string where;
            ASSERT_TRUE(SameParticles(now.Group().list, old.Group().list, where)) << "frame " << frame << ", " << where;
        }
    }
}

TEST(ListPass, DeathCallbacksSeeEveryRemovalAsBefore)
{
    // A death callback keeps KillOld to its own pass; the callbacks run for
    // the same particles, and the survivors are the same.
    TestContext old, now;
    // Increments so the reference gets counter 0 and the list under test counter 1.
    int which = 0;
    for (TestContext* P : {&old, &now}) {
        P->GenParticleGroups(1, 1200);
        P->CurrentGroup(0);
        SpreadSourceState(*P);
        // With a death callback set, the reference keeps KillOld out of any fused run.
        P->DeathCallback(CountDeath, static_cast<uint64_t>(which++));
        P->GenActionLists(1);
        P->NewActionList(0);
        P->Gravity(pVec(0, -1, 0));
        P->KillOld(0.7f, false);
        P->Source(4000.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(0.0f));
        P->Move(true, true);
        P->EndActionList();
    }
    g_Deaths[0] = g_Deaths[1] = 0;
    ReferenceCounts seen;
    uint32_t oldDraws = 9, nowDraws = 9;
    for (int frame = 0; frame < 40; ++frame) {
        CrtSrand(oldDraws);
        old.TimeStep(0.05f);
        OldExecuteActionList(old.State(), 0, seen);
        oldDraws = CrtRandState();
        CrtSrand(nowDraws);
        now.TimeStep(0.05f);
        now.CallActionList(0);
        nowDraws = CrtRandState();
        // The same number of deaths each frame, and the same survivors checked below.
        ASSERT_EQ(g_Deaths[1], g_Deaths[0]) << "frame " << frame;
        std::string where;
        ASSERT_TRUE(SameParticles(now.Group().list, old.Group().list, where)) << "frame " << frame << ", " << where;
    }
    // Enough deaths that the comparison covered many callbacks.
    EXPECT_GT(g_Deaths[0], 100);
}

TEST(ListPass, ASourceThatThrowsLeavesTheGroupAsBefore)
{
    // An empty union has no point to give: Source throws at its first
    // particle. The actions before it have run, those after it have not,
    // exactly as when each ran in turn.
    TestContext old, now;
    for (TestContext* P : {&old, &now}) {
        // The same seed for each context, so the first Source below gives both of them the same
        // 400 particles.
        CrtSrand(21);
        P->GenParticleGroups(1, 500);
        P->CurrentGroup(0);
        SpreadSourceState(*P);
        // Runs at once, outside any list, filling the group before the list is recorded.
        P->Source(400.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(0.0f));
        P->GenActionLists(1);
        P->NewActionList(0);
        P->Gravity(pVec(0, -1, 0));
        P->KillOld(0.5f, false);
        P->Move(true, true);
        // An empty union as the size domain makes the next Source throw when it asks for its first
        // particle's size.
        P->SourceSize(PDUnion());
        P->Source(100.0f, PDSphere(pVec(0.0f), 1.0f, 0.0f, false), pVec(0.0f));
        P->Move(true, true);
        P->EndActionList();
        P->TimeStep(0.1f);
    }
    ASSERT_EQ(old.GetGroupCount(), 400);
    ReferenceCounts seen;
    CrtSrand(3);
    // The reference stops with the library's internal error type, the same one expected from
    // CallActionList.
    EXPECT_THROW(OldExecuteActionList(old.State(), 0, seen), PErrInternalError);
    const uint32_t oldDraws = CrtRandState();
    CrtSrand(3);
    EXPECT_THROW(now.CallActionList(0), PErrInternalError);
    // The throwing side must also have drawn the same numbers before it stopped.
    EXPECT_EQ(CrtRandState(), oldDraws);
    std::string where;
    EXPECT_TRUE(SameParticles(now.Group().list, old.Group().list, where)) << where;
    // KillOld ran before the throw and removed particles, so the comparison covers a changed
    // group.
    EXPECT_GT(seen.removed, 0u);
}
