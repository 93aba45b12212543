#include "PState.h"

#include "PActions.h"
#include "PError.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace PAPI {

namespace {

// 16 KiB of particles: a slice and the code that walks it stay in any
// first-level data cache of the last decade.
const size_t kLocalSliceParticles = 16 * 1024 / sizeof(Particle_t);

pDomain* CopyOf(const std::unique_ptr<pDomain>& d) { return d ? d->Copy() : nullptr; }

// KillOld followed by a run of particle-local actions, in one pass over the
// group: KillOld walks the group front to back and fills each hole with the
// last particle, so every particle before its cursor is final and may take
// the run's actions at once, while it is still in cache. The particles end up
// exactly as with KillOld over the whole group and then the run; only without
// a death callback, which could look at the group half-way.
template <class Run>
void KillOldThenLocalRun(ParticleGroup_t& group, const PAKillOld& kill, Run run)
{
    // The test reads locals: the particle copies below could otherwise alias
    // the action, and every particle would read its limit from memory again.
    const float ageLimit = kill.ageLimit;
    const bool killLessThan = kill.killLessThan;
    const auto dies = [ageLimit, killLessThan](const Particle_t& p) { return (p.age < ageLimit) == killLessThan; };
    Particle_t* const first = group.list.data();
    Particle_t* it = first;
    Particle_t* end = first + group.list.size();
    Particle_t* done = first; // the run has taken every particle before this
    while (it != end) {
        if (dies(*it)) {
            // The hole takes the last particle that survives: the dead ones
            // behind it would only have passed through the hole on their way out.
            do
                --end;
            while (end != it && dies(*end));
            if (end == it)
                break;
            *it = *end;
        }
        if (++it - done == static_cast<std::ptrdiff_t>(kLocalSliceParticles)) {
            run(static_cast<size_t>(done - first), static_cast<size_t>(it - first));
            done = it;
        }
    }
    group.list.erase(group.list.begin() + (end - first), group.list.end());
    run(static_cast<size_t>(done - first), group.list.size());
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

    size_t i = 0;
    while (i < count) {
        // A segment is one flagged action, or a run of unflagged ones that
        // goes through the group chunk by chunk while the chunk is in cache.
        if (!unflagged(i)) {
            const size_t j = runEnd(i + 1);
            auto* kill = dynamic_cast<PAKillOld*>(actions[i].get());
            if (kill && j > i + 1 && !group.deathCallback && allLocal(i + 1, j)) {
                KillOldThenLocalRun(group, *kill, [&](size_t a, size_t b) { run(i + 1, j, a, b); });
                i = j;
                continue;
            }
            run(i, i + 1, 0, group.list.size());
            ++i;
            continue;
        }
        const size_t j = runEnd(i);
        if (j - i == 1) {
            run(i, j, 0, group.list.size());
        } else {
            size_t chunk = static_cast<size_t>(workingSetSize);
            // Particle-local actions give the same particles whatever ranges they
            // run over, so a run made only of them takes slices small enough for
            // the first-level cache: each action after the first then finds its
            // particles there instead of in the second level.
            if (allLocal(i, j))
                chunk = std::min(chunk, kLocalSliceParticles);
            size_t start = 0;
            do {
                const size_t end = std::min(start + chunk, group.list.size());
                run(i, j, start, end);
                start = end;
            } while (start < group.list.size());
        }
        i = j;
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
