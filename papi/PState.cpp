#include "PState.h"

#include "PActions.h"
#include "PError.h"

#include <algorithm>
#include <string>

namespace PAPI {

namespace {

// 16 KiB of particles: a slice and the code that walks it stay in any
// first-level data cache of the last decade.
const size_t kLocalSliceParticles = 16 * 1024 / sizeof(Particle_t);

pDomain* CopyOf(const std::unique_ptr<pDomain>& d) { return d ? d->Copy() : nullptr; }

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
    size_t i = 0;
    while (i < count) {
        // A segment is one flagged action, or a run of unflagged ones that
        // goes through the group chunk by chunk while the chunk is in cache.
        size_t j = i + 1;
        const auto unflagged = [](const PActionBase& a) { return !a.killsParticles && !a.needsWholeList; };
        if (unflagged(*actions[i])) {
            while (j < count && unflagged(*actions[j]))
                ++j;
        }
        if (j - i == 1) {
            PActionBase& a = *actions[i];
            a.dt = dt;
            a.Execute(group, group.list.begin(), group.list.end());
        } else {
            size_t chunk = static_cast<size_t>(workingSetSize);
            // Particle-local actions give the same particles whatever ranges they
            // run over, so a run made only of them takes slices small enough for
            // the first-level cache: each action after the first then finds its
            // particles there instead of in the second level.
            const bool allLocal = std::all_of(actions.begin() + static_cast<std::ptrdiff_t>(i),
                actions.begin() + static_cast<std::ptrdiff_t>(j),
                [](const std::unique_ptr<PActionBase>& a) { return a->particleLocal; });
            if (allLocal)
                chunk = std::min(chunk, kLocalSliceParticles);
            size_t start = 0;
            do {
                const size_t end = std::min(start + chunk, group.list.size());
                for (size_t k = i; k < j; ++k) {
                    PActionBase& a = *actions[k];
                    a.dt = dt;
                    a.Execute(group, group.list.begin() + start, group.list.begin() + end);
                }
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
