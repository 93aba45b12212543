#include "PState.h"

#include "PActions.h"
#include "PError.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <typeinfo>

namespace PAPI {

namespace {

// 4 KiB of particles (28): the slice that a fused pass takes in one go. The
// slice stays in the first-level cache while every action of the pass walks
// it, and a small one keeps the pass asking memory for the next particles at a
// steady pace, which the processor's own prefetching follows; 16 KiB slices
// leave it waiting on memory after each slice (measured with the particle bench).
const size_t kLocalSliceParticles = 4 * 1024 / sizeof(Particle_t);

pDomain* CopyOf(const std::unique_ptr<pDomain>& d) { return d ? d->Copy() : nullptr; }

// Whether the domain is one of the library's kinds whose Generate cannot throw
// (a union's can, and so could a caller's own kind).
bool GeneratesWithoutThrowing(const pDomain* d)
{
    if (!d)
        return false;
    const std::type_info& t = typeid(*d);
    return t == typeid(PDPoint) || t == typeid(PDLine) || t == typeid(PDSphere) || t == typeid(PDCylinder) ||
           t == typeid(PDDisc);
}

// A recorded Source that only appends particles: no birth callback that could
// look at the group, and nothing that can throw half-way through a pass.
bool AppendsOnly(const PActionBase& action, const ParticleGroup_t& group)
{
    const auto* source = dynamic_cast<const PASource*>(&action);
    if (!source || group.birthCallback)
        return false;
    const SourceState_t* s = source->sourceState;
    return s && GeneratesWithoutThrowing(source->position) && GeneratesWithoutThrowing(s->up.get()) &&
           GeneratesWithoutThrowing(s->velocity.get()) && GeneratesWithoutThrowing(s->rotVelocity.get()) &&
           GeneratesWithoutThrowing(s->vertexB.get()) && GeneratesWithoutThrowing(s->size.get()) &&
           GeneratesWithoutThrowing(s->colour.get()) && GeneratesWithoutThrowing(s->alpha.get());
}

// KillOld with the particle-local runs before and after it, in one pass over
// the group. KillOld walks the group front to back and fills each hole with
// the last particle that survives, so every particle before its cursor is
// final and takes the run after (runAfter) at once, slice by slice, while it
// is still in cache. The run before (runBefore) must have reached a particle
// before KillOld tests it: it takes the slice ahead of the cursor, and the
// slice at the back of the group when the walk reaches for the last particles
// there. Each particle takes it once: [first, front) and [back, old end) are
// the particles it has taken, and the two ranges never overlap. The particles
// end up exactly as with the run before over the whole group, then KillOld,
// then the run after; only without a death callback, which could look at the
// group half-way.
template <bool kRunBefore, class RunBefore, class RunAfter>
void KillOldPass(ParticleGroup_t& group, const PAKillOld& kill, RunBefore runBefore, RunAfter runAfter)
{
    // The test reads locals: the particle copies below could otherwise alias
    // the action, and every particle would read its limit from memory again.
    const float ageLimit = kill.ageLimit;
    const bool killLessThan = kill.killLessThan;
    const auto dies = [ageLimit, killLessThan](const Particle_t& p) { return (p.age < ageLimit) == killLessThan; };
    Particle_t* const first = group.list.data();
    const auto index = [first](const Particle_t* p) { return static_cast<size_t>(p - first); };
    Particle_t* it = first;
    Particle_t* end = first + group.list.size();
    Particle_t* done = first; // the run after has taken every particle before this
    Particle_t* front = first; // the run before has taken [first, front) ...
    Particle_t* back = end; // ... and [back, the old end)
    while (it != end) {
        if (kRunBefore && it == front) {
            front = it + std::min(kLocalSliceParticles, index(back) - index(it));
            runBefore(index(it), index(front));
        }
        if (dies(*it)) {
            // The hole takes the last particle that survives: the dead ones
            // behind it would only have passed through the hole on their way out.
            for (;;) {
                --end;
                if (end == it)
                    break;
                if (kRunBefore && end >= front && end < back) {
                    Particle_t* const from = back - std::min(kLocalSliceParticles, index(back) - index(front));
                    runBefore(index(from), index(back));
                    back = from;
                }
                if (!dies(*end))
                    break;
            }
            if (end == it)
                break;
            *it = *end;
        }
        if (++it - done == static_cast<std::ptrdiff_t>(kLocalSliceParticles)) {
            runAfter(index(done), index(it));
            done = it;
        }
    }
    group.list.erase(group.list.begin() + (end - first), group.list.end());
    runAfter(index(done), group.list.size());
}

} // namespace

SourceState_t::SourceState_t() { Reset(); }

SourceState_t::SourceState_t(const SourceState_t& other)
    : up(CopyOf(other.up)), velocity(CopyOf(other.velocity)),
      rotVelocity(CopyOf(other.rotVelocity)), vertexB(CopyOf(other.vertexB)),
      size(CopyOf(other.size)), colour(CopyOf(other.colour)), alpha(CopyOf(other.alpha)),
      data(other.data), age(other.age), ageSigma(other.ageSigma), mass(other.mass),
      vertexBFromPosition(other.vertexBFromPosition)
{
}

SourceState_t& SourceState_t::operator=(const SourceState_t& other)
{
    if (this != &other) {
        up.reset(CopyOf(other.up));
        velocity.reset(CopyOf(other.velocity));
        rotVelocity.reset(CopyOf(other.rotVelocity));
        vertexB.reset(CopyOf(other.vertexB));
        size.reset(CopyOf(other.size));
        colour.reset(CopyOf(other.colour));
        alpha.reset(CopyOf(other.alpha));
        data = other.data;
        age = other.age;
        ageSigma = other.ageSigma;
        mass = other.mass;
        vertexBFromPosition = other.vertexBFromPosition;
    }
    return *this;
}

SourceState_t::~SourceState_t() = default;

void SourceState_t::Reset()
{
    up.reset(new PDPoint(pVec(0.0f, 1.0f, 0.0f)));
    velocity.reset(new PDPoint(pVec(0.0f)));
    rotVelocity.reset(new PDPoint(pVec(0.0f)));
    vertexB.reset(new PDPoint(pVec(0.0f)));
    size.reset(new PDPoint(pVec(1.0f)));
    colour.reset(new PDPoint(pVec(1.0f)));
    alpha.reset(new PDPoint(pVec(1.0f)));
    data = 0;
    age = 0.0f;
    ageSigma = 0.0f;
    mass = 1.0f;
    vertexBFromPosition = true;
}

ParticleState_t::ParticleState_t() = default;
ParticleState_t::~ParticleState_t() = default;

ParticleGroup_t& ParticleState_t::CurrentGroupOrThrow(const char* call)
{
    if (currentGroup < 0 || currentGroup >= static_cast<int>(groups.size()))
        throw PErrParticleGroup(std::string(call) + ": Invalid particle group number");
    return groups[currentGroup];
}

void ParticleState_t::SendAction(std::unique_ptr<PActionBase> action)
{
    action->SetState(this);
    if (recording) {
        lists[listBeingRecorded].push_back(std::move(action));
        return;
    }
    RunNow(*action);
}

void ParticleState_t::RunNow(PActionBase& action)
{
    action.SetState(this);
    ParticleGroup_t& group = CurrentGroupOrThrow("SendAction");
    action.dt = dt;
    action.Execute(group, group.list.begin(), group.list.end());
}

void ParticleState_t::ExecuteActionList(int list)
{
    ParticleGroup_t& group = CurrentGroupOrThrow("CallActionList");
    const ActionList_t& actions = lists[list];
    const size_t count = actions.size();
    const auto unflagged = [&](size_t k) { return !actions[k]->killsParticles && !actions[k]->needsWholeList; };
    // The end of the run of unflagged actions that starts at k.
    const auto runEnd = [&](size_t k) {
        while (k < count && unflagged(k))
            ++k;
        return k;
    };
    const auto allLocal = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
            if (!actions[k]->particleLocal)
                return false;
        return true;
    };
    // Runs actions [from, to) in order over the particles [a, b).
    const auto run = [&](size_t from, size_t to, size_t a, size_t b) {
        for (size_t k = from; k < to; ++k) {
            PActionBase& action = *actions[k];
            action.dt = dt;
            action.Execute(group, group.list.begin() + static_cast<std::ptrdiff_t>(a),
                group.list.begin() + static_cast<std::ptrdiff_t>(b));
        }
    };

    const auto local = [&](size_t k) { return actions[k]->particleLocal; };
    // Runs the particle-local actions among [from, to), in order, over the particles [a, b).
    const auto runLocal = [&](size_t from, size_t to, size_t a, size_t b) {
        for (size_t k = from; k < to; ++k) {
            if (local(k))
                run(k, k + 1, a, b);
        }
    };

    size_t i = 0;
    while (i < count) {
        // A pass: particle-local actions, then a KillOld or a Source that only
        // appends, then any more particle-local actions and appending Sources.
        // It goes over the group once, however it is made up: the particles
        // there before take every local action of the pass in order, with the
        // KillOld test at its place; what each Source appends takes the local
        // actions after it. Particles end up as with one action after the
        // other: local actions look at nothing but the particle they change,
        // and an appending Source at nothing but the group's count.
        size_t k = i;
        while (k < count && local(k))
            ++k;
        auto* kill = k < count && !group.deathCallback ? dynamic_cast<PAKillOld*>(actions[k].get()) : nullptr;
        const size_t killAt = k;
        const bool opens = kill || (k < count && AppendsOnly(*actions[k], group));
        if (opens) {
            ++k;
            while (k < count && (local(k) || AppendsOnly(*actions[k], group)))
                ++k;
        }
        const size_t j = k;
        if (opens && j - i >= 2) {
            const size_t after = kill ? killAt + 1 : i;
            if (kill && killAt > i) {
                KillOldPass<true>(group, *kill, [&](size_t a, size_t b) { runLocal(i, killAt, a, b); },
                    [&](size_t a, size_t b) { runLocal(after, j, a, b); });
            } else if (kill) {
                KillOldPass<false>(group, *kill, [](size_t, size_t) {}, [&](size_t a, size_t b) { runLocal(after, j, a, b); });
            } else {
                for (size_t start = 0; start < group.list.size();) {
                    const size_t end = std::min(start + kLocalSliceParticles, group.list.size());
                    runLocal(i, j, start, end);
                    start = end;
                }
            }
            const size_t added = group.list.size();
            for (size_t m = after; m < j; ++m) {
                if (local(m))
                    continue;
                run(m, m + 1, 0, group.list.size());
                size_t next = m + 1;
                while (next < j && local(next))
                    ++next;
                runLocal(m + 1, next, added, group.list.size());
            }
            i = j;
            continue;
        }
        // A segment is one flagged action, or a run of unflagged ones that
        // goes through the group chunk by chunk while the chunk is in cache.
        if (!unflagged(i)) {
            run(i, i + 1, 0, group.list.size());
            ++i;
            continue;
        }
        const size_t j2 = runEnd(i);
        if (j2 - i == 1) {
            run(i, j2, 0, group.list.size());
        } else {
            size_t chunk = static_cast<size_t>(workingSetSize);
            // Particle-local actions give the same particles whatever ranges they
            // run over, so a run made only of them takes slices small enough for
            // the first-level cache: each action after the first then finds its
            // particles there instead of in the second level.
            if (allLocal(i, j2))
                chunk = std::min(chunk, kLocalSliceParticles);
            size_t start = 0;
            do {
                const size_t end = std::min(start + chunk, group.list.size());
                run(i, j2, start, end);
                start = end;
            } while (start < group.list.size());
        }
        i = j2;
    }
}

void ParticleState_t::CheckListCycles(int list) const
{
    // A list that calls no other cannot call itself; that is the common case,
    // and it needs no walk (nor its allocations) on every call.
    const ActionList_t& own = lists[list];
    if (std::none_of(own.begin(), own.end(),
            [](const std::unique_ptr<PActionBase>& a) { return dynamic_cast<const PACallActionList*>(a.get()); }))
        return;
    // Depth-first walk over the lists reachable through recorded calls; a list
    // met again while it is still on the walk's path calls itself.
    enum class Mark : unsigned char { kUnseen, kOnPath, kDone };
    std::vector<Mark> marks(lists.size(), Mark::kUnseen);
    std::vector<std::pair<int, size_t>> path; // list, next action to look at
    path.emplace_back(list, 0);
    marks[list] = Mark::kOnPath;
    while (!path.empty()) {
        auto& top = path.back();
        const ActionList_t& actions = lists[top.first];
        if (top.second == actions.size()) {
            marks[top.first] = Mark::kDone;
            path.pop_back();
            continue;
        }
        const auto* call = dynamic_cast<const PACallActionList*>(actions[top.second++].get());
        if (!call)
            continue;
        const int next = call->list;
        if (marks[next] == Mark::kOnPath)
            throw PErrActionList("Action list calls itself.");
        if (marks[next] == Mark::kUnseen) {
            marks[next] = Mark::kOnPath;
            path.emplace_back(next, 0);
        }
    }
}

} // namespace PAPI
