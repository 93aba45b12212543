/*
 * Exercises the particle context's API: the exception type and exact message of each misuse, the
 * refusal of part-list ranges by actions that need the whole group, how a recorded list is cut
 * into working-set-sized chunks or whole-group segments, list and group management, the packing of
 * copied-out fields, the source state, and bit-for-bit agreement between a list and the same
 * actions called one by one. Catch turns each library exception into an Err kind and its message
 * so table-driven cases can compare both. The See callbacks share one global Recorder, which each
 * test resets and points at the group's storage before running a list, so that the order in which
 * stages visit particles can be compared as runs of indices.
 */
#include "PapiTestUtil.h"

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace PAPI;

namespace {

// One value for each exception type Catch recognises; kNone means the call returned without
// throwing.
enum class Err { kNone, kInNewActionList, kActionList, kParticleGroup, kInvalidValue, kInternal, kNotImplemented };

// What Catch saw: the kind and the exception's message, or kNone and an empty message when nothing
// was thrown.
struct Thrown {
    Err kind = Err::kNone;
    std::string message;
};

// Runs f and catches each library exception type by reference, keeping its kind and message; an
// exception of any other type is not caught here and leaves Catch, failing the test.
Thrown Catch(const std::function<void()>& f)
{
    Thrown t;
    try {
        f();
    } catch (const PErrInNewActionList& e) {
        t = {Err::kInNewActionList, e.message};
    } catch (const PErrActionList& e) {
        t = {Err::kActionList, e.message};
    } catch (const PErrParticleGroup& e) {
        t = {Err::kParticleGroup, e.message};
    } catch (const PErrInvalidValue& e) {
        t = {Err::kInvalidValue, e.message};
    } catch (const PErrInternalError& e) {
        t = {Err::kInternal, e.message};
    } catch (const PErrNotImplemented& e) {
        t = {Err::kNotImplemented, e.message};
    }
    return t;
}

// A context of two groups (group 0 current, 5 particles) and two lists, set up
// as each case needs: recording into list 0, or with no current group.
enum class Setup { kIdle, kRecording, kNoGroup };

// One misuse: the name printed on failure, the state to build before the call, the call itself,
// and the exact kind and message expected.
struct ErrorCase {
    const char* name;
    Setup setup;
    std::function<void(TestContext&)> call;
    Err kind;
    const char* message;
};

// A callback that does nothing, so only the argument checks of BirthCallback and DeathCallback are
// exercised.
void Noop(Particle_t&, uint64_t) {}

} // namespace

TEST(Context, ExceptionMessages)
{
    // GetParticlePointer takes the pointer and fifteen size_t outputs by reference; the array is
    // scratch space for them, shared by every case that calls it.
    const float* ptr = nullptr;
    size_t s[15];
    auto pointer = [&](TestContext& P) {
        P.GetParticlePointer(ptr, s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10], s[11],
            s[12], s[13], s[14]);
    };
    // A line domain, which Avoid, Bounce and the keyed animations do not accept, so its cases
    // reach the library's own errors.
    const PDLine line(pVec(0.0f), pVec(1.0f));
    // Each context has two lists and two groups of room 10, with five particles in group 0, so
    // list 2, group 2 and particle index 7 are all just out of range. Counts near INT_MAX check
    // that first plus count is rejected even where the sum would overflow an int. The empty-group
    // case recording list 0 still gets the group error, not the recording one. The tests treat 144
    // bytes as one particle's share of the working set, so 143 is refused.
    const ErrorCase cases[] = {
        {"GenActionLists", Setup::kRecording, [](TestContext& P) { P.GenActionLists(1); }, Err::kInNewActionList, "Can't call GenActionLists while in NewActionList."},
        {"NewActionList twice", Setup::kRecording, [](TestContext& P) { P.NewActionList(1); }, Err::kInNewActionList, "Can't call NewActionList while in NewActionList."},
        {"EndActionList idle", Setup::kIdle, [](TestContext& P) { P.EndActionList(); }, Err::kInNewActionList, "Can't call EndActionList while not in NewActionList."},
        {"DeleteActionLists", Setup::kRecording, [](TestContext& P) { P.DeleteActionLists(0, 1); }, Err::kInNewActionList, "Can't call DeleteActionLists while in NewActionList."},
        {"GenParticleGroups", Setup::kRecording, [](TestContext& P) { P.GenParticleGroups(1, 1); }, Err::kInNewActionList, "Can't call GenParticleGroups while in NewActionList."},
        {"DeleteParticleGroups", Setup::kRecording, [](TestContext& P) { P.DeleteParticleGroups(0, 1); }, Err::kInNewActionList, "Can't call DeleteParticleGroups while in NewActionList."},
        {"CurrentGroup", Setup::kRecording, [](TestContext& P) { P.CurrentGroup(0); }, Err::kInNewActionList, "Can't call CurrentGroup while in NewActionList."},
        {"SetMaxParticles", Setup::kRecording, [](TestContext& P) { P.SetMaxParticles(1); }, Err::kInNewActionList, "Can't call SetMaxParticles while in NewActionList."},
        {"CopyGroup", Setup::kRecording, [](TestContext& P) { P.CopyGroup(1, 0, 1); }, Err::kInNewActionList, "Can't call CopyGroup while in NewActionList."},
        {"GetParticles", Setup::kRecording, [](TestContext& P) { P.GetParticles(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }, Err::kInNewActionList, "Can't call GetParticles while in NewActionList."},
        {"GetParticlePointer", Setup::kRecording, pointer, Err::kInNewActionList, "Can't call GetParticlePointer while in NewActionList."},
        {"BirthCallback", Setup::kRecording, [](TestContext& P) { P.BirthCallback(Noop, 0); }, Err::kInNewActionList, "Can't call BirthCallback while in NewActionList."},
        {"DeathCallback", Setup::kRecording, [](TestContext& P) { P.DeathCallback(Noop, 0); }, Err::kInNewActionList, "Can't call DeathCallback while in NewActionList."},
        {"NewActionList range", Setup::kIdle, [](TestContext& P) { P.NewActionList(2); }, Err::kActionList, "Invalid action list number"},
        {"NewActionList negative", Setup::kIdle, [](TestContext& P) { P.NewActionList(-1); }, Err::kActionList, "Invalid action list number"},
        {"DeleteActionLists beyond", Setup::kIdle, [](TestContext& P) { P.DeleteActionLists(1, 2); }, Err::kActionList, "Invalid action list number."},
        {"DeleteActionLists negative", Setup::kIdle, [](TestContext& P) { P.DeleteActionLists(-1, 1); }, Err::kActionList, "Invalid action list number."},
        {"DeleteActionLists overflow", Setup::kIdle, [](TestContext& P) { P.DeleteActionLists(1, INT_MAX); }, Err::kActionList, "Invalid action list number."},
        {"CallActionList range", Setup::kIdle, [](TestContext& P) { P.CallActionList(5); }, Err::kActionList, "Invalid action list number."},
        {"CallActionList one past", Setup::kIdle, [](TestContext& P) { P.CallActionList(2); }, Err::kActionList, "Invalid action list number."},
        {"CallActionList one past recording", Setup::kRecording, [](TestContext& P) { P.CallActionList(2); }, Err::kActionList, "Invalid action list number."},
        {"CallActionList recording", Setup::kRecording, [](TestContext& P) { P.CallActionList(-1); }, Err::kActionList, "Invalid action list number."},
        {"GenActionLists negative", Setup::kIdle, [](TestContext& P) { P.GenActionLists(-1); }, Err::kActionList, "Invalid action list count."},
        {"GenActionLists overflow", Setup::kIdle, [](TestContext& P) { P.GenActionLists(INT_MAX); }, Err::kActionList, "Invalid action list count."},
        {"list calls itself", Setup::kIdle, [](TestContext& P) {
             // Recording a call to the list being recorded is accepted; the cycle is only reported
             // when the list runs.
             P.NewActionList(0);
             P.CallActionList(0);
             P.EndActionList();
             P.CallActionList(0);
         }, Err::kActionList, "Action list calls itself."},
        {"lists call each other", Setup::kIdle, [](TestContext& P) {
             // List 1 is still empty when list 0 records a call to it; the call is kept by number,
             // so the loop only appears once list 1 is recorded and list 0 or 1 is run.
             P.NewActionList(0);
             P.Gravity(pVec(1.0f));
             P.CallActionList(1);
             P.EndActionList();
             P.NewActionList(1);
             P.CallActionList(0);
             P.EndActionList();
             P.CallActionList(1);
         }, Err::kActionList, "Action list calls itself."},
        {"GenParticleGroups count", Setup::kIdle, [](TestContext& P) { P.GenParticleGroups(-1, 1); }, Err::kParticleGroup, "Invalid particle group number 0"},
        {"GenParticleGroups overflow", Setup::kIdle, [](TestContext& P) { P.GenParticleGroups(INT_MAX, 1); }, Err::kParticleGroup, "Invalid particle group number 0"},
        {"GenParticleGroups max", Setup::kIdle, [](TestContext& P) { P.GenParticleGroups(1, -1); }, Err::kParticleGroup, "Invalid max_particles"},
        {"DeleteParticleGroups first", Setup::kIdle, [](TestContext& P) { P.DeleteParticleGroups(-1, 1); }, Err::kParticleGroup, "Invalid particle group number 1"},
        {"DeleteParticleGroups count", Setup::kIdle, [](TestContext& P) { P.DeleteParticleGroups(0, 0); }, Err::kParticleGroup, "Invalid p_group_count"},
        {"DeleteParticleGroups beyond", Setup::kIdle, [](TestContext& P) { P.DeleteParticleGroups(1, 2); }, Err::kParticleGroup, "Invalid particle group number 2"},
        {"DeleteParticleGroups overflow", Setup::kIdle, [](TestContext& P) { P.DeleteParticleGroups(1, INT_MAX); }, Err::kParticleGroup, "Invalid particle group number 2"},
        {"CurrentGroup range", Setup::kIdle, [](TestContext& P) { P.CurrentGroup(2); }, Err::kParticleGroup, "Invalid particle group number 3"},
        {"SetMaxParticles negative", Setup::kIdle, [](TestContext& P) { P.SetMaxParticles(-1); }, Err::kParticleGroup, "Invalid max_count."},
        {"CopyGroup index", Setup::kIdle, [](TestContext& P) { P.CopyGroup(1, -1, 1); }, Err::kParticleGroup, "index invalid in CopyGroup."},
        {"CopyGroup source", Setup::kIdle, [](TestContext& P) { P.CopyGroup(2, 0, 1); }, Err::kParticleGroup, "Invalid particle group number 4"},
        {"GetParticles no group", Setup::kNoGroup, [](TestContext& P) { P.GetParticles(0, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }, Err::kParticleGroup, "GetParticles: Invalid pgroup_id"},
        {"GetParticles negative", Setup::kIdle, [](TestContext& P) { P.GetParticles(0, -1, nullptr, nullptr, nullptr, nullptr, nullptr); }, Err::kParticleGroup, "GetParticles: Invalid index or count."},
        {"GetParticles beyond", Setup::kIdle, [](TestContext& P) { P.GetParticles(7, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }, Err::kParticleGroup, "GetParticles: index out of bounds."},
        {"GetParticles overflow", Setup::kIdle, [](TestContext& P) { P.GetParticles(INT_MAX, INT_MAX, nullptr, nullptr, nullptr, nullptr, nullptr); }, Err::kParticleGroup, "GetParticles: index out of bounds."},
        {"GetParticlePointer empty", Setup::kIdle, [&](TestContext& P) { P.CurrentGroup(1); pointer(P); }, Err::kParticleGroup, "GetParticlePointer called on empty particle group."},
        {"GetParticlePointer empty recording", Setup::kIdle, [&](TestContext& P) { P.CurrentGroup(1); P.NewActionList(0); pointer(P); }, Err::kParticleGroup, "GetParticlePointer called on empty particle group."},
        {"GetGroupCount no group", Setup::kNoGroup, [](TestContext& P) { P.GetGroupCount(); }, Err::kParticleGroup, "GetGroupCount: Invalid particle group number"},
        {"GetMaxParticles no group", Setup::kNoGroup, [](TestContext& P) { P.GetMaxParticles(); }, Err::kParticleGroup, "GetMaxParticles: Invalid particle group number"},
        {"SetMaxParticles no group", Setup::kNoGroup, [](TestContext& P) { P.SetMaxParticles(3); }, Err::kParticleGroup, "SetMaxParticles: Invalid particle group number"},
        {"CopyGroup no group", Setup::kNoGroup, [](TestContext& P) { P.CopyGroup(0, 0, 1); }, Err::kParticleGroup, "CopyGroup: Invalid particle group number"},
        {"BirthCallback no group", Setup::kNoGroup, [](TestContext& P) { P.BirthCallback(Noop, 0); }, Err::kParticleGroup, "BirthCallback: Invalid particle group number"},
        {"DeathCallback no group", Setup::kNoGroup, [](TestContext& P) { P.DeathCallback(Noop, 0); }, Err::kParticleGroup, "DeathCallback: Invalid particle group number"},
        {"GetParticlePointer no group", Setup::kNoGroup, pointer, Err::kParticleGroup, "GetParticlePointer: Invalid particle group number"},
        {"action no group", Setup::kNoGroup, [](TestContext& P) { P.Gravity(pVec(1.0f)); }, Err::kParticleGroup, "SendAction: Invalid particle group number"},
        {"Source no group", Setup::kNoGroup, [&](TestContext& P) { P.Source(1, line, pVec(0.0f)); }, Err::kParticleGroup, "SendAction: Invalid particle group number"},
        {"Vertex no group", Setup::kNoGroup, [](TestContext& P) { P.Vertex(pVec(0.0f), 0); }, Err::kParticleGroup, "Vertex: Invalid particle group number"},
        {"CallActionList no group", Setup::kNoGroup, [](TestContext& P) { P.CallActionList(0); }, Err::kParticleGroup, "CallActionList: Invalid particle group number"},
        {"working set too small", Setup::kIdle, [](TestContext& P) { P.SetWorkingSetSize(143); }, Err::kInvalidValue, "SetWorkingSetSize: working set smaller than one particle."},
        {"negative radius", Setup::kIdle, [](TestContext& P) { P.Sink(true, PDSphere(pVec(0.0f), 1, -1, false)); }, Err::kInvalidValue, "Can't have negative radius."},
        {"ColourAnim keys", Setup::kIdle, [&](TestContext& P) { P.ColourAnim(line); }, Err::kInvalidValue, "ColourAnim keys must be a PDUnion of PDSphere."},
        {"SizeAnim keys", Setup::kIdle, [&](TestContext& P) { PDUnion u; u.Insert(line); u.Insert(line); P.SizeAnim(u); }, Err::kInvalidValue, "SizeAnim keys must be a PDUnion of PDSphere."},
        {"empty union source", Setup::kIdle, [](TestContext& P) { P.Source(10, PDUnion(), pVec(0.0f)); }, Err::kInternal, "Sizes didn't add up to TotalSize in PDUnion::Generate()."},
        {"null callback", Setup::kIdle, [](TestContext& P) { P.CurrentGroup(1); P.Callback(nullptr, 0); }, Err::kInternal, "callback pointer was NULL"},
        {"thick bounce", Setup::kIdle, [](TestContext& P) { P.CurrentGroup(1); P.Bounce(0, 1, 0, PDSphere(pVec(0.0f), 2, 1, false)); }, Err::kInternal, "Bouncing doesn't work on thick shells. radIn must be 0."},
        {"avoid line", Setup::kIdle, [&](TestContext& P) { P.Avoid(1, 0.1f, 1, line); }, Err::kNotImplemented, "Avoid not implemented for domain PDLine"},
        {"bounce point", Setup::kIdle, [](TestContext& P) { P.Bounce(0, 1, 0, PDPoint(pVec(0.0f))); }, Err::kNotImplemented, "Bounce not implemented for domain PDPoint"},
        {"bounce union", Setup::kIdle, [](TestContext& P) { P.Bounce(0, 1, 0, PDUnion()); }, Err::kNotImplemented, "Bounce not implemented for domain PDUnion"},
    };
    // Each case gets a fresh context, so a failed or partial call in one case cannot affect the
    // next.
    for (const ErrorCase& c : cases) {
        TestContext P;
        P.GenParticleGroups(2, 10);
        P.GenActionLists(2);
        // Without CurrentGroup no group is current, which is what every kNoGroup case relies on.
        if (c.setup != Setup::kNoGroup) {
            P.CurrentGroup(0);
            for (int i = 0; i < 5; ++i)
                P.Vertex(pVec(static_cast<float>(i)), 0);
        }
        // The case's own call then runs with list 0 open for recording.
        if (c.setup == Setup::kRecording)
            P.NewActionList(0);
        // A case that throws nothing gives kNone and an empty message, so both expectations below
        // fail and name the case.
        const Thrown t = Catch([&] { c.call(P); });
        EXPECT_EQ(t.kind, c.kind) << c.name;
        EXPECT_EQ(t.message, c.message) << c.name;
    }
}

// Builds the actions directly and calls Execute on a range short of the whole group; each action
// below must refuse with an internal error.
TEST(Context, WholeListActionsRefusePartialRanges)
{
    TestContext P;
    P.GenParticleGroups(1, 10);
    P.CurrentGroup(0);
    P.Vertex(pVec(0.0f), 0);
    P.Vertex(pVec(1.0f), 0);
    ParticleGroup_t& g = P.Group();
    PAKillOld kill;
    kill.ageLimit = 1;
    kill.killLessThan = false;
    PASort sort;
    // The range skips the first particle, so KillOld would see only part of the group.
    const Thrown a = Catch([&] { kill.Execute(g, g.list.begin() + 1, g.list.end()); });
    // Here the range stops one particle short of the end.
    const Thrown b = Catch([&] { sort.Execute(g, g.list.begin(), g.list.end() - 1); });
    EXPECT_EQ(a.kind, Err::kInternal);
    EXPECT_EQ(a.message, "Can only be done on whole list");
    EXPECT_EQ(b.message, "Can only be done on whole list");
    // The actions between particles look at their neighbours: each refuses a part.
    PAFollow follow;
    PAGravitate gravitate;
    PAMatchVelocity matchVelocity;
    PAMatchRotVelocity matchRotVelocity;
    // So do the sinks, which take particles out.
    PASink sink;
    PASinkVelocity sinkVelocity;
    // The sinks need a domain before Execute; a point far from both particles is given so that the
    // range check is what fails.
    sink.dom.reset(new PDPoint(pVec(100.0f)));
    sinkVelocity.dom.reset(new PDPoint(pVec(100.0f)));
    sink.killInside = sinkVelocity.killInside = true;
    for (PActionBase* action : std::initializer_list<PActionBase*>{&follow, &gravitate, &matchVelocity, &matchRotVelocity,
                                                                     &sink, &sinkVelocity}) {
        // Actions built by hand have no step from a context, so dt is given a value before
        // Execute.
        action->dt = 1;
        EXPECT_EQ(Catch([&] { action->Execute(g, g.list.begin() + 1, g.list.end()); }).message,
                  "Can only be done on whole list");
    }
}

namespace {

// Records which particle each stage of a list sees, as runs of indices.
struct Visit {
    // Stage of the callback that saw the run, the run's first index, and the number of consecutive
    // indices in it.
    int stage;
    size_t first;
    size_t count;
};
// base is the group's storage when the list starts, so a particle's index is its address minus
// base; it must be set again after particles are added, as the storage may have moved.
struct Recorder {
    const Particle_t* base = nullptr;
    std::vector<Visit> runs;
};
// The callbacks reach the recorder through this global; each test resets it before running the
// list it checks.
Recorder g_Rec;

// Extends the last run when the same stage sees the next index in order, and otherwise starts a
// new run. Stage 0 seeing 0, 1, 2 gives {0, 0, 3}; stage 1 then seeing 0 starts {1, 0, 1}.
template <int Stage>
void See(Particle_t& p, uint64_t)
{
    const size_t i = static_cast<size_t>(&p - g_Rec.base);
    if (!g_Rec.runs.empty() && g_Rec.runs.back().stage == Stage
        && g_Rec.runs.back().first + g_Rec.runs.back().count == i)
        ++g_Rec.runs.back().count;
    else
        g_Rec.runs.push_back({Stage, i, 1});
}

// Lets whole vectors of runs be compared with == in the expectations.
bool operator==(const Visit& a, const Visit& b)
{
    return a.stage == b.stage && a.first == b.first && a.count == b.count;
}

} // namespace

// Three callbacks with unflagged actions between them form one segment, which the list runs chunk
// after chunk, passing each chunk through every action before taking the next.
TEST_F(PapiTest, UnflaggedActionsRunChunkByChunk)
{
    for (int i = 0; i < 4000; ++i)
        AddParticle(pVec(0.0f));
    P.GenActionLists(1);
    P.NewActionList(0);
    P.Callback(See<0>, 0);
    P.Gravity(pVec(0, -10, 0));
    P.Callback(See<1>, 0);
    P.Damping(pVec(0.5f), 0, 1e9f);
    P.Callback(See<2>, 0);
    P.Move(true, false);
    P.EndActionList();
    P.TimeStep(0.1f);
    g_Rec = Recorder();
    g_Rec.base = P.Group().list.data();
    P.CallActionList(0);

    // At the default working set a chunk holds 1820 particles: 1820 + 1820 + 360 = 4000, with the
    // three stages in turn on each chunk.
    const std::vector<Visit> expected = {
        {0, 0, 1820}, {1, 0, 1820}, {2, 0, 1820},
        {0, 1820, 1820}, {1, 1820, 1820}, {2, 1820, 1820},
        {0, 3640, 360}, {1, 3640, 360}, {2, 3640, 360},
    };
    EXPECT_TRUE(g_Rec.runs == expected);
    // Gravity adds −10 · 0.1 = −1, and Damping with 0.5 scales by 1 − 0.5 · 0.1 = 0.95, giving
    // −0.95; Move then moves by −0.95 · 0.1 = −0.095 and ages by 0.1.
    for (const Particle_t& p : P.Group().list) {
        ASSERT_NEAR(p.velocity.y, -0.95f, 1e-6f);
        ASSERT_NEAR(p.position.y, -0.095f, 1e-6f);
        ASSERT_FLOAT_EQ(p.age, 0.1f);
    }

    // A smaller working set makes smaller chunks; an empty group still gives
    // every action of the segment one (empty) run.
    P.SetWorkingSetSize(1000 * 144 + 100);
    // base is kept, as the list neither adds nor removes particles.
    g_Rec.runs.clear();
    P.CallActionList(0);
    ASSERT_EQ(g_Rec.runs.size(), 12u);
    EXPECT_EQ(g_Rec.runs[3].first, 1000u);
    EXPECT_EQ(g_Rec.runs[11].count, 1000u);
}

// Whether each creator's action may share a chunked segment: between two
// callbacks in a list, an unflagged action keeps the three in one segment run
// chunk by chunk, a flagged one splits the list into three whole-group runs.
TEST_F(PapiTest, EveryCreatorFlagsItsActionForTheSegments)
{
    using Record = std::function<void(TestContext&)>;
    // The sphere lies far from the particles and the disc far below them, so Avoid, Bounce, Sink
    // and SinkVelocity leave every particle alone; only how each action splits the list is tested.
    const PDSphere far(pVec(100, 100, 100), 1, 0, false);
    const PDDisc floor(pVec(0, -100, 0), pVec(0, 1, 0), 1, 0);
    const PDPoint nudge(pVec(0, 0.1f, 0));
    PDUnion keys;
    keys.Insert(PDSphere(pVec(1.0f), 0, 1, true));
    keys.Insert(PDSphere(pVec(0.0f), 10, 0, true));
    // flagged is true where the action must run alone over the whole group, which breaks the list
    // into three segments.
    const struct {
        const char* name;
        Record record;
        bool flagged;
    } cases[] = {
        {"Avoid", [&](TestContext& Q) { Q.Avoid(1, 0.1f, 1, far); }, false},
        {"Bounce", [&](TestContext& Q) { Q.Bounce(0, 1, 0, floor); }, false},
        {"Callback", [](TestContext& Q) { Q.Callback(See<5>, 0); }, false},
        {"CopyVertexB", [](TestContext& Q) { Q.CopyVertexB(true, true); }, false},
        {"Damping", [](TestContext& Q) { Q.Damping(pVec(0.5f), 0, 1e9f); }, false},
        {"RotDamping", [](TestContext& Q) { Q.RotDamping(pVec(0.5f), 0, 1e9f); }, false},
        {"Explosion", [](TestContext& Q) { Q.Explosion(pVec(0.0f), 1, 1, 1, 0.1f); }, false},
        {"Follow", [](TestContext& Q) { Q.Follow(1, 0.1f, 1e16f); }, true},
        {"Gravitate", [](TestContext& Q) { Q.Gravitate(1, 0.1f, 1e16f); }, true},
        {"Gravity", [](TestContext& Q) { Q.Gravity(pVec(0, -1, 0)); }, false},
        {"Jet", [&](TestContext& Q) { Q.Jet(far, nudge); }, false},
        {"MatchVelocity", [](TestContext& Q) { Q.MatchVelocity(1, 0.1f, 1e16f); }, true},
        {"MatchRotVelocity", [](TestContext& Q) { Q.MatchRotVelocity(1, 0.1f, 1e16f); }, true},
        {"Move", [](TestContext& Q) { Q.Move(true, true); }, false},
        {"OrbitLine", [](TestContext& Q) { Q.OrbitLine(pVec(0.0f), pVec(0, 1, 0), 1, 0.1f, 1e16f); }, false},
        {"OrbitPoint", [](TestContext& Q) { Q.OrbitPoint(pVec(0.0f), 1, 0.1f, 1e16f); }, false},
        {"RandomAccel", [&](TestContext& Q) { Q.RandomAccel(nudge); }, false},
        {"RandomDisplace", [&](TestContext& Q) { Q.RandomDisplace(nudge); }, false},
        {"RandomVelocity", [&](TestContext& Q) { Q.RandomVelocity(nudge); }, false},
        {"RandomRotVelocity", [&](TestContext& Q) { Q.RandomRotVelocity(nudge); }, false},
        {"Restore", [](TestContext& Q) { Q.Restore(1, true, true); }, false},
        {"SpeedLimit", [](TestContext& Q) { Q.SpeedLimit(0, 10); }, false},
        {"TargetColor", [](TestContext& Q) { Q.TargetColor(pVec(1.0f), 1, 1); }, false},
        {"TargetSize", [](TestContext& Q) { Q.TargetSize(pVec(2.0f), pVec(1.0f)); }, false},
        {"TargetVelocity", [](TestContext& Q) { Q.TargetVelocity(pVec(1.0f), 1); }, false},
        {"TargetRotVelocity", [](TestContext& Q) { Q.TargetRotVelocity(pVec(1.0f), 1); }, false},
        {"Source", [&](TestContext& Q) { Q.Source(0, nudge, pVec(0.0f)); }, true},
        {"KillOld", [](TestContext& Q) { Q.KillOld(1e9f, false); }, true},
        {"Sink", [&](TestContext& Q) { Q.Sink(true, far); }, true},
        {"SinkVelocity", [&](TestContext& Q) { Q.SinkVelocity(true, far); }, true},
        {"Sort", [](TestContext& Q) { Q.Sort(pVec(0.0f), pVec(0, 0, 1), false, false); }, true},
        {"Vortex", [](TestContext& Q) { Q.Vortex(pVec(0.0f), pVec(0, 1, 0), 1, 1, 1, 1, 1); }, false},
        {"Shrink", [](TestContext& Q) { Q.Shrink(pVec(0.0f), 1); }, false},
        {"ColourAnim", [&](TestContext& Q) { Q.ColourAnim(keys); }, false},
        {"SizeAnim", [&](TestContext& Q) { Q.SizeAnim(keys); }, false},
        {"CallActionList", [](TestContext& Q) { Q.CallActionList(1); }, true},
    };
    // Chunks of two particles over a group of three.
    for (int i = 0; i < 3; ++i)
        AddParticle(pVec(static_cast<float>(i), 0, 0), pVec(0, 1, 0), 0.5f);
    // Room for two particles makes chunks of two over the three particles: runs of 2 and then 1
    // for each stage.
    P.SetWorkingSetSize(2 * 144);
    P.TimeStep(0.1f);
    // List 1 stays empty; it only exists as the target of the CallActionList case.
    P.GenActionLists(2);
    for (const auto& c : cases) {
        // List 0 is recorded anew for each case, dropping the previous case's actions.
        P.NewActionList(0);
        P.Callback(See<0>, 0);
        c.record(P);
        P.Callback(See<1>, 0);
        P.EndActionList();
        g_Rec = Recorder();
        g_Rec.base = P.Group().list.data();
        P.CallActionList(0);
        std::vector<Visit> seen;
        // The Callback case's own See<5> runs are dropped, so it is compared like the others.
        for (const Visit& v : g_Rec.runs)
            if (v.stage != 5)
                seen.push_back(v);
        const std::vector<Visit> chunked = {{0, 0, 2}, {1, 0, 2}, {0, 2, 1}, {1, 2, 1}};
        const std::vector<Visit> whole = {{0, 0, 3}, {1, 0, 3}};
        EXPECT_TRUE(seen == (c.flagged ? whole : chunked)) << c.name << ": " << seen.size() << " runs";
    }
}

TEST_F(PapiTest, FlaggedActionsRunAloneOverTheWholeGroup)
{
    // Move, Source, Move: the second Move also moves what Source just made.
    AddParticle(pVec(0.0f), pVec(1, 0, 0));
    // Velocity (0, 2, 0) for particles made by Source, as opposed to the first particle's (1, 0,
    // 0).
    P.SourceVelocity(pVec(0, 2, 0));
    P.GenActionLists(1);
    P.NewActionList(0);
    P.Move(true, false);
    // Rate 40 over a step of 0.25 gives ten new particles at (5, 5, 5).
    P.Source(40, PDPoint(pVec(5, 5, 5)), pVec(0.0f));
    P.Move(true, false);
    P.EndActionList();
    EXPECT_EQ(P.GetGroupCount(), 1) << "recording Source emits nothing";
    P.TimeStep(0.25f);
    P.CallActionList(0);
    ASSERT_EQ(P.GetGroupCount(), 11);
    // The first particle was moved by both Moves: 2 · 1 · 0.25 = 0.5.
    EXPECT_EQ(P.Group().list[0].position, pVec(0.5f, 0, 0));
    for (int i = 1; i < 11; ++i) {
        // The new particles were moved only by the second Move: 5 + 2 · 0.25 = 5.5, and aged by
        // that one step.
        EXPECT_EQ(P.Group().list[i].position, pVec(5, 5.5f, 5));
        EXPECT_EQ(P.Group().list[i].age, 0.25f);
    }

    // KillOld, then an unflagged action over the whole shortened group.
    P.GenActionLists(1);
    P.NewActionList(1);
    // The first particle is 0.5 old after two Moves and goes; the ten new ones are 0.25 old and
    // stay.
    P.KillOld(0.4f, false);
    P.Callback(See<7>, 0);
    P.EndActionList();
    g_Rec = Recorder();
    g_Rec.base = P.Group().list.data();
    P.CallActionList(1);
    EXPECT_EQ(P.GetGroupCount(), 10);
    // The callback after the flagged KillOld sees the ten particles left in one run.
    ASSERT_EQ(g_Rec.runs.size(), 1u);
    EXPECT_EQ(g_Rec.runs[0].count, 10u);
}

TEST_F(PapiTest, RecordingAndListManagement)
{
    AddParticle(pVec(0.0f));
    P.GenActionLists(2);
    P.NewActionList(0);
    P.Gravity(pVec(1, 0, 0));
    // TimeStep is not refused while recording, and the value given here is not what the list uses.
    P.TimeStep(7.0f); // allowed while recording
    P.EndActionList();

    // The list reads dt when it runs.
    P.TimeStep(0.5f);
    // Gravity 1 times the dt of 0.5 set before the run gives 0.5, so dt is read at run time.
    P.CallActionList(0);
    EXPECT_EQ(P.Group().list[0].velocity, pVec(0.5f, 0, 0));

    // An empty list runs nothing; a deleted list stays valid and empty.
    P.CallActionList(1);
    // List 0 is emptied but stays a valid list number, so the call below is accepted and changes
    // nothing.
    P.DeleteActionLists(0, 1);
    P.CallActionList(0);
    EXPECT_EQ(P.Group().list[0].velocity, pVec(0.5f, 0, 0));
    // A count of zero or a negative count is accepted without an exception.
    P.DeleteActionLists(0, 0);
    P.DeleteActionLists(1, -3);

    // NewActionList on a list that holds actions records anew.
    P.NewActionList(1);
    P.Gravity(pVec(0, 1, 0));
    P.EndActionList();
    // Recording list 1 again replaces its actions: the y gravity recorded first never runs, and z
    // gains 2 · 0.5 = 1.
    P.NewActionList(1);
    P.Gravity(pVec(0, 0, 2));
    P.EndActionList();
    P.CallActionList(1);
    EXPECT_EQ(P.Group().list[0].velocity, pVec(0.5f, 0, 1));

    // A list may call another, which may call a third.
    P.GenActionLists(1);
    // List 2 calls list 1 twice and list 0 calls list 2, so z gains 1 twice: 1 + 2 = 3.
    P.NewActionList(2);
    P.CallActionList(1);
    P.CallActionList(1);
    P.EndActionList();
    P.NewActionList(0);
    P.CallActionList(2);
    P.EndActionList();
    P.CallActionList(0);
    EXPECT_EQ(P.Group().list[0].velocity, pVec(0.5f, 0, 3));
}

TEST_F(PapiTest, GroupCalls)
{
    EXPECT_EQ(P.GenParticleGroups(0, 10), 1) << "no groups added, the table size returned";
    // Returns the number of the first new group: the fixture's group is 0, so groups 1 and 2 are
    // added with room 3.
    EXPECT_EQ(P.GenParticleGroups(2, 3), 1);
    // A group of maximum 0 is valid; it refuses every particle.
    EXPECT_EQ(P.GenParticleGroups(1, 0), 3);
    EXPECT_FALSE(P.Group(3).Add(Particle_t()));
    // Five particles in the current group 0, at i with velocity (1, 2, 3) and age 10 · i.
    for (int i = 0; i < 5; ++i)
        AddParticle(pVec(static_cast<float>(i)), pVec(1, 2, 3), static_cast<float>(i) * 10);
    P.Group().list[4].colour = pVec(0.1f, 0.2f, 0.3f);
    P.Group().list[4].alpha = 0.4f;

    float pos[30], col[40], vel[30], size[30], age[10];
    // Only indices 3 and 4 exist, so two are copied; colour takes four floats a particle, so
    // col[4..7] hold particle 4's colour and alpha.
    EXPECT_EQ(P.GetParticles(3, 10, pos, col, vel, size, age), 2);
    EXPECT_EQ(pos[3], 4.0f);
    EXPECT_EQ(col[7], 0.4f);
    EXPECT_EQ(col[6], 0.3f);
    EXPECT_EQ(vel[5], 3.0f);
    EXPECT_EQ(age[1], 40.0f);
    EXPECT_EQ(P.GetParticles(0, 1, nullptr, nullptr, nullptr, nullptr, age), 1);
    // An index equal to the size copies nothing without an exception; an index past it throws in
    // the error table.
    EXPECT_EQ(P.GetParticles(5, 3, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // With a count of 0 nothing is copied and no exception is thrown.
    EXPECT_EQ(P.GetParticles(2, 0, pos, col, vel, size, age), 0) << "asking for no particles is no error";

    const float* ptr = nullptr;
    size_t stride, o[14];
    // Returns the particle count, with the stride and the fourteen offsets counted in floats.
    EXPECT_EQ(P.GetParticlePointer(ptr, stride, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9],
                  o[10], o[11], o[12], o[13]),
        5);
    EXPECT_EQ(stride, 36u);
    const size_t offsets[14] = {0, 24, 15, 6, 27, 9, 12, 13, 18, 21, 30, 33, 34, 3};
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(o[i], offsets[i]) << i;
    // Particle 2's age is 20, which places offset o[7] on the age.
    EXPECT_EQ(ptr[2 * stride + o[7]], 20.0f);

    // CopyGroup into group 1 (maximum 3).
    P.CurrentGroup(1);
    EXPECT_EQ(P.CopyGroup(0, 9, 2), 0) << "an index beyond the source copies nothing";
    // Ten are asked for from index 1; the room of 3 limits the copy to particles 1 to 3 of group
    // 0.
    EXPECT_EQ(P.CopyGroup(0, 1, 10), 3) << "limited by the room left";
    // The first particle copied is group 0's particle 1, aged 10.
    EXPECT_EQ(P.Group(1).list[0].age, 10.0f);
    // Group 1 is full, so nothing more is copied.
    EXPECT_EQ(P.CopyGroup(0, 0, 1), 0);
    EXPECT_EQ(P.GetParticlePointer(ptr, stride, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9],
                  o[10], o[11], o[12], o[13]),
        3);
    // Lowering the room below the particle count drops particles down to the new limit, as the
    // pointer call below shows.
    P.SetMaxParticles(1);
    EXPECT_EQ(P.GetParticlePointer(ptr, stride, o[0], o[1], o[2], o[3], o[4], o[5], o[6], o[7], o[8], o[9],
                  o[10], o[11], o[12], o[13]),
        1);
    EXPECT_EQ(stride, 0u) << "one particle gives stride 0";
    EXPECT_EQ(P.GetMaxParticles(), 1);

    // A group copied onto itself doubles within its room.
    P.CurrentGroup(0);
    P.SetMaxParticles(8);
    // Copies start at the source's index 0, so places 5, 6 and 7 get particles 0, 1 and 2; place 7
    // has age 20.
    EXPECT_EQ(P.CopyGroup(0, 0, 5), 3);
    EXPECT_EQ(P.Group().list[7].age, 20.0f);

    // DeleteParticleGroups empties the groups and keeps them valid.
    P.DeleteParticleGroups(0, 2);
    EXPECT_EQ(P.GetGroupCount(), 0);
    EXPECT_EQ(P.GetMaxParticles(), 0);
}

// Every field of every particle lands at its own place in its own array,
// packed without gaps, and nothing is written before or after the copied ones.
TEST_F(PapiTest, GetParticlesPacksEachFieldInItsOwnArray)
{
    // Particle i has position 100·i + 1..3, velocity 100·i + 11..13, colour 100·i + 21..23, alpha
    // 100·i + 24, size 100·i + 31..33 and age 100·i + 50, so any value tells which field and
    // particle it came from.
    for (int i = 0; i < 4; ++i) {
        const float b = 100.0f * static_cast<float>(i);
        Particle_t& m = AddParticle(pVec(b + 1, b + 2, b + 3), pVec(b + 11, b + 12, b + 13), b + 50);
        m.colour = pVec(b + 21, b + 22, b + 23);
        m.alpha = b + 24;
        m.size = pVec(b + 31, b + 32, b + 33);
    }
    // Room for the three particles asked for, with a guard band of
    // sentinels on either side of each array.
    const int kGuard = 4;
    const float kSentinel = -7.0f;
    // width is the number of floats a particle takes in the field's array; Out skips the guard
    // band at its front.
    struct Field {
        const char* name;
        int width;
        std::vector<float> buffer;
        float* Out() { return buffer.data() + kGuard; }
    };
    // Colour is four wide: alpha follows the three colour floats.
    Field fields[] = {{"position", 3, {}}, {"colour", 4, {}}, {"velocity", 3, {}}, {"size", 3, {}}, {"age", 1, {}}};
    // Three particles' worth of room between two guard bands of four sentinels.
    for (Field& f : fields)
        f.buffer.assign(static_cast<size_t>(3 * f.width + 2 * kGuard), kSentinel);
    // Asks for particles 1 to 3, so Out()[0] must hold particle 1's values.
    ASSERT_EQ(P.GetParticles(1, 3, fields[0].Out(), fields[1].Out(), fields[2].Out(), fields[3].Out(), fields[4].Out()), 3);

    // Field k of particle i is 100·i + base + k; age is 100·i + 50.
    const float bases[] = {1, 21, 11, 31, 50};
    for (int f = 0; f < 5; ++f) {
        Field& field = fields[f];
        for (int g = 0; g < kGuard; ++g) {
            EXPECT_EQ(field.buffer[static_cast<size_t>(g)], kSentinel) << field.name << " before";
            EXPECT_EQ(field.buffer[field.buffer.size() - 1 - static_cast<size_t>(g)], kSentinel) << field.name << " after";
        }
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < field.width; ++k)
                EXPECT_EQ(field.Out()[i * field.width + k], 100.0f * static_cast<float>(i + 1) + bases[f] + static_cast<float>(k))
                    << field.name << " of particle " << i + 1 << ", component " << k;
        }
    }
}

TEST_F(PapiTest, ActionThatThrowsOutsideRecordingIsFreed)
{
    // Run under the sanitizers, a leaked action would be reported here.
    AddParticle(pVec(0.0f));
    // Bounce on a line throws after the action is built; the action must still be freed, as
    // nothing records it.
    const Thrown t = Catch([&] { P.Bounce(0, 1, 0, PDLine(pVec(0.0f), pVec(1.0f))); });
    EXPECT_EQ(t.kind, Err::kNotImplemented);
    // A null callback throws an internal error, also outside any list.
    const Thrown u = Catch([&] { P.Callback(nullptr, 0); });
    EXPECT_EQ(u.kind, Err::kInternal);
}

TEST_F(PapiTest, SourceStateCalls)
{
    P.SourceColor(0.1f, 0.2f, 0.3f, 0.4f);
    P.SourceSize(pVec(2, 3, 4));
    P.SourceUp(pVec(0, 0, 1));
    // A point domain gives exactly (1, 1, 1), so the velocity can be compared exactly.
    P.SourceVelocity(PDPoint(pVec(1, 1, 1)));
    P.SourceRotVelocity(pVec(0, 5, 0));
    P.SourceMass(3);
    P.SourceData(99);
    // A spread of 0 gives the age exactly 2.
    P.SourceAge(2, 0);
    // With positionB not taken from the position, the given (7, 7, 7) is used.
    P.SourceVertexBFromPosition(false);
    P.SourceVertexB(pVec(7, 7, 7));
    P.Vertex(pVec(1, 2, 3), 5);
    const Particle_t& p = P.Group().list.back();
    EXPECT_EQ(p.colour, pVec(0.1f, 0.2f, 0.3f));
    EXPECT_EQ(p.alpha, 0.4f);
    EXPECT_EQ(p.size, pVec(2, 3, 4));
    EXPECT_EQ(p.up, pVec(0, 0, 1));
    EXPECT_EQ(p.velocity, pVec(1, 1, 1));
    EXPECT_EQ(p.rotVelocity, pVec(0, 5, 0));
    EXPECT_EQ(p.mass, 3.0f);
    EXPECT_EQ(p.data, 5u) << "Vertex stores its own data argument";
    EXPECT_EQ(p.age, 2.0f);
    EXPECT_EQ(p.positionB, pVec(7, 7, 7));

    // The colour-only form leaves alpha at 1, not the 0.4 set before.
    P.SourceColor(PDPoint(pVec(0.5f)));
    P.Vertex(pVec(0.0f), 0);
    EXPECT_EQ(P.Group().list.back().alpha, 1.0f);

    // After the reset positionB again follows the position, here (1, 2, 3), and colour, size, up
    // and mass return to their starting values.
    P.ResetSourceState();
    P.Vertex(pVec(1, 2, 3), 0);
    const Particle_t& q = P.Group().list.back();
    EXPECT_EQ(q.positionB, pVec(1, 2, 3));
    EXPECT_EQ(q.colour, pVec(1.0f));
    EXPECT_EQ(q.size, pVec(1.0f));
    EXPECT_EQ(q.up, pVec(0, 1, 0));
    EXPECT_EQ(q.mass, 1.0f);

    // Vertex while recording records a Source of rate 1 at the point.
    P.GenActionLists(1);
    P.NewActionList(0);
    P.Vertex(pVec(9, 9, 9), 4);
    P.EndActionList();
    const int before = P.GetGroupCount();
    // A rate of 1 over a step of 1 gives one particle.
    P.TimeStep(1.0f);
    P.CallActionList(0);
    EXPECT_EQ(P.GetGroupCount(), before + 1);
    EXPECT_EQ(P.Group().list.back().position, pVec(9, 9, 9));
    // The recorded Source does not keep Vertex's data argument of 4.
    EXPECT_EQ(P.Group().list.back().data, 0u);
}

TEST(Context, DestructionRunsDeathCallbacks)
{
    // Static so that the captureless lambda below can be taken as a plain function pointer and
    // still reach the count.
    static int deaths;
    deaths = 0;
    {
        ParticleContext_t P;
        P.GenParticleGroups(1, 10);
        P.CurrentGroup(0);
        // Each death adds the data 1, so the count is the number of deaths.
        P.DeathCallback([](Particle_t&, uint64_t d) { deaths += static_cast<int>(d); }, 1);
        for (int i = 0; i < 4; ++i)
            P.Vertex(pVec(0.0f), 0);
    }
    // The four particles died when the context was destroyed at the end of the scope.
    EXPECT_EQ(deaths, 4);
}

namespace {

// The data carries the address of an int, which each death increments.
void CountDeath(Particle_t&, uint64_t data) { ++*reinterpret_cast<int*>(data); }

} // namespace

TEST(Context, ListGivesTheSameParticlesAsActionsCalledOneByOne)
{
    // However a list cuts the group into ranges, and whatever it fuses, each
    // particle must end up bit for bit as if every action had run alone over
    // the whole group, in the list's order. The reference group has a death
    // callback, which makes removal take the plain particle-by-particle path.
    const auto fill = [](TestContext& P) {
        CrtSrand(7);
        P.GenParticleGroups(1, 5000);
        P.CurrentGroup(0);
        P.SourceVelocity(PDSphere(pVec(0, 2, 0), 3, 0, false));
        P.SourceColor(PDSphere(pVec(0.5f), 0.5f, 0, false), PDPoint(pVec(0.8f)));
        P.SourceSize(PDSphere(pVec(1.0f), 0.5f, 0, false));
        P.SourceRotVelocity(PDSphere(pVec(0.0f), 1, 0, false));
        // Ages of 1.0 spread by 0.6 put some particles past the 1.4 limit from the first frame.
        P.SourceAge(1.0f, 0.6f);
        P.Source(4000, PDSphere(pVec(0.0f), 2, 0, false), pVec(0.0f));
        ASSERT_EQ(P.GetGroupCount(), 4000);
    };
    TestContext listed, oneByOne, reference;
    fill(listed);
    fill(oneByOne);
    fill(reference);
    int deaths = 0;
    reference.DeathCallback(CountDeath, reinterpret_cast<uint64_t>(&deaths));
    const auto actions = [](TestContext& P) {
        P.KillOld(1.4f, false);
        P.Gravity(pVec(0, -9.8f, 0));
        P.Damping(pVec(0.9f), 0.5f, 1e9f);
        P.TargetColor(pVec(0.0f), 0.0f, 0.5f);
        P.TargetSize(pVec(2.0f), pVec(0.5f, 0.25f, 0.125f));
        P.Move(true, true);
    };
    listed.GenActionLists(1);
    listed.NewActionList(0);
    actions(listed);
    listed.EndActionList();
    // All three use the same step, as the list reads dt when it runs.
    for (TestContext* P : {&listed, &oneByOne, &reference})
        P->TimeStep(0.1f);
    // Ages spread about 1 s: the first frames remove a few, the last ones most.
    for (int frame = 0; frame < 16; ++frame) {
        listed.CallActionList(0);
        actions(oneByOne);
        actions(reference);
        const ParticleList_t& r = reference.Group().list;
        // Every particle removed went through the death callback exactly once.
        ASSERT_EQ(4000 - deaths, static_cast<int>(r.size()));
        if (frame == 0) {
            ASSERT_LT(r.size(), 4000u) << "KillOld removed some";
            // More than 1820 particles, a default chunk, so the listed run spans several chunks.
            ASSERT_GT(r.size(), 1820u) << "the run took more than one chunk";
        }
        for (TestContext* P : {&listed, &oneByOne}) {
            const ParticleList_t& a = P->Group().list;
            ASSERT_EQ(a.size(), r.size());
            // Compared byte for byte, so differences in signed zeros, NaN payloads or rounding
            // also fail.
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::memcmp(&a[i], &r[i], sizeof(Particle_t)), 0)
                    << (P == &listed ? "listed" : "one by one") << ", frame " << frame << ", particle " << i;
        }
    }
    EXPECT_LT(reference.Group().list.size(), 400u) << "the last frames removed most";
}

namespace {

// The frame of the library particle part, the long way: the list, then Source
// and Move each over the whole group.
struct PartFrame {
    float rate;
    PDSphere where{pVec(0.5f, 0, 0), 1.5f, 0.25f, false};
    pVec origin{1, 2, 3};
};

// Records one of three action scripts into the list being recorded; both contexts of a kind get
// the same script.
void RecordPartActions(TestContext& P, int kind)
{
    switch (kind) {
    // KillOld at the head of the list, then local actions only.
    case 0: // the usual script: the age limit first, then pulls and fades
        P.KillOld(0.6f, false);
        P.Gravity(pVec(0, -9.8f, 0));
        P.TargetColor(pVec(0.0f), 0.0f, 0.5f);
        P.TargetSize(pVec(2.0f), pVec(0.5f));
        break;
    // KillOld sits between local actions, and Bounce on a disc follows it.
    case 1: // the age limit between local actions, and the whole-list ones
        P.Explosion(pVec(0.0f), 2.0f, 3.0f, 0.5f, 0.001f);
        P.Vortex(pVec(0.0f), pVec(0, 0, 1), 1.0f, 4.0f, 0.5f, 1.0f, 2.0f);
        P.KillOld(0.45f, false);
        P.OrbitPoint(pVec(1, 0, 0), 2.0f, 0.001f, 1e16f);
        P.Bounce(0.1f, 0.7f, 0.01f, PDDisc(pVec(0, 0, -1), pVec(0, 0, 1), 5.0f, 0.0f));
        P.TargetRotVelocity(pVec(1, 0, 0), 0.5f);
        break;
    // Without KillOld nothing is removed, so the group reaches its room of 900.
    case 2: { // keyed animations, a shrink, no age limit: the group fills up
        PDUnion colours, sizes;
        colours.Insert(PDSphere(pVec(1, 0, 0), 0.1f, 1.0f, true));
        colours.Insert(PDSphere(pVec(0, 1, 0), 0.3f, 0.5f, true));
        sizes.Insert(PDSphere(pVec(0.5f, 1, 2), 0.2f, 0.0f, true));
        P.ColourAnim(colours);
        P.SizeAnim(sizes);
        P.Shrink(pVec(0.0f), 0.25f);
        break;
    }
    }
}

} // namespace

TEST(Context, SourceThenMoveGivesTheParticlesOfSourceAndMoveAfterTheList)
{
    // The particle part runs Move inside its list and then only over what Source
    // added; every particle and the random sequence must stay as they were.
    for (int kind = 0; kind < 3; ++kind) {
        TestContext before, after;
        for (TestContext* P : {&before, &after}) {
            // Room 900, which rates of 1e6 soon fill.
            P->GenParticleGroups(1, 900);
            P->CurrentGroup(0);
            P->SourceVelocity(PDSphere(pVec(0, 0, 4), 2, 0, false));
            P->SourceRotVelocity(PDLine(pVec(0.0f), pVec(1, 2, 3)));
            P->SourceSize(PDLine(pVec(0.5f), pVec(1.5f)));
            P->SourceAge(0, 0);
            P->GenActionLists(1);
            P->NewActionList(0);
            RecordPartActions(*P, kind);
            // Only the after context ends its list with Move; before moves the whole group after
            // its Source instead.
            if (P == &after)
                P->Move(true, true);
            P->EndActionList();
        }
        PartFrame frame{0};
        size_t most = 0;
        // The two share the one generator: each runs from its own saved state.
        uint32_t drawsBefore = 11, drawsAfter = 11;
        for (int n = 0; n < 90; ++n) {
            // Rates with fractions, none at all, and more than the group holds.
            frame.rate = n % 30 == 29 ? 0.0f : (n % 17 == 3 ? 1e6f : 1234.5f);
            // Every seventh frame takes a longer step of 0.05.
            const float dt = n % 7 == 0 ? 0.05f : 1.0f / 60.0f;
            // Restores the generator to where before left it, so the other context's draws in
            // between do not count.
            CrtSrand(drawsBefore);
            before.TimeStep(dt);
            before.CallActionList(0);
            before.Source(frame.rate, frame.where, frame.origin);
            before.Move(true, true);
            drawsBefore = CrtRandState();
            CrtSrand(drawsAfter);
            after.TimeStep(dt);
            after.CallActionList(0);
            after.SourceThenMove(frame.rate, frame.where, frame.origin, true, true);
            drawsAfter = CrtRandState();
            // Equal states after the frame mean SourceThenMove drew as many random numbers as
            // Source followed by Move.
            ASSERT_EQ(drawsAfter, drawsBefore) << "kind " << kind << ", frame " << n;
            const ParticleList_t& a = after.Group().list;
            const ParticleList_t& b = before.Group().list;
            ASSERT_EQ(a.size(), b.size()) << "kind " << kind << ", frame " << n;
            for (size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(Particle_t)), 0)
                    << "kind " << kind << ", frame " << n << ", particle " << i;
            most = std::max(most, a.size());
        }
        // Each kind must reach the group's room of 900 at some frame, so the full-group case is
        // covered.
        EXPECT_EQ(most, 900u) << "kind " << kind << ": the group never filled";
    }
}
