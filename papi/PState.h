#pragma once
// The particle library's state: the groups, the action lists, the source state
// new particles are made from, and the time step. One ParticleContext_t owns
// one state; its four parts share it.
//
// Destruction order matters: every action of every list goes first, then the
// groups (whose destruction runs their death callbacks), then the source
// state's domains. The member order below gives exactly that.

#include "PDomain.h"
#include "PParticle.h"

#include <memory>
#include <vector>

namespace PAPI {

struct PActionBase;

// The attributes given to new particles, each as a domain of which Source and
// Vertex take one random point per particle.
struct SourceState_t {
    std::unique_ptr<pDomain> up;
    std::unique_ptr<pDomain> velocity;
    std::unique_ptr<pDomain> rotVelocity;
    std::unique_ptr<pDomain> vertexB;
    std::unique_ptr<pDomain> size;
    std::unique_ptr<pDomain> colour;
    std::unique_ptr<pDomain> alpha; // only x of its points is used
    uint64_t data = 0;
    float age = 0.0f;
    float ageSigma = 0.0f;
    float mass = 1.0f;
    bool vertexBFromPosition = true;

    // The start values.
    SourceState_t();
    // Deep copies of the domains.
    SourceState_t(const SourceState_t& other);
    SourceState_t& operator=(const SourceState_t& other);
    ~SourceState_t();

    // Every field back to its start value.
    void Reset();
};

typedef std::vector<std::unique_ptr<PActionBase>> ActionList_t;

struct ParticleState_t {
    SourceState_t sourceState;
    float dt = 1.0f;
    bool recording = false;
    std::vector<ParticleGroup_t> groups;
    int currentGroup = -1;
    std::vector<ActionList_t> lists;
    int listBeingRecorded = -1;
    // Particles per chunk of a run of unflagged actions: 256 KiB of particles.
    int workingSetSize = 256 * 1024 / static_cast<int>(sizeof(Particle_t));

    ParticleState_t();
    ~ParticleState_t();
    ParticleState_t(const ParticleState_t&) = delete;
    ParticleState_t& operator=(const ParticleState_t&) = delete;

    // The current group; throws PErrParticleGroup "<call>: Invalid particle
    // group number" when none is chosen.
    ParticleGroup_t& CurrentGroupOrThrow(const char* call);

    // Records the action while recording; otherwise runs it once over the whole
    // current group and deletes it (also when it throws).
    void SendAction(std::unique_ptr<PActionBase> action);
    // Runs the action once over the whole current group (outside recording).
    void RunNow(PActionBase& action);

    // Runs a list on the current group: particle-local actions with a KillOld
    // and the Sources that only append share one pass over the group, other
    // unflagged actions go chunk by chunk; the particles come out as with each
    // action run in turn.
    void ExecuteActionList(int list);

    // Throws PErrActionList when the list can reach itself through recorded
    // CallActionList actions (which would recurse without end).
    void CheckListCycles(int list) const;
};

} // namespace PAPI
