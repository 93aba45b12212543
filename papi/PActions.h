#pragma once
// The particle library's actions. An action changes the particles of a range of
// one group. Outside recording an action is built, run once over the current
// group and deleted; while recording it is owned by the action list and runs
// each time the list runs (see PState.h for list execution).
//
// Flags: killsParticles actions may remove particles and needsWholeList actions
// must see the whole group at once; both kinds run alone over the whole group,
// so no chunked action ever sees the group change size under it.

#include "PDomain.h"
#include "PParticle.h"
#include "PState.h"

#include <memory>

namespace PAPI {

struct PActionBase {
    float dt = 1.0f; // set from the state's time step before every run
    bool killsParticles = false;
    bool needsWholeList = false;
    // Changes each particle from that particle's fields and the action's own
    // parameters alone: no random draw, no callback, no throw once it runs.
    // Its result then does not depend on how the group is cut into ranges.
    bool particleLocal = false;
    ParticleState_t* state = nullptr;

    virtual ~PActionBase() = default;
    // Applies the action to the particles [first, last) of the group, in list order.
    virtual void Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last) = 0;

    void SetKillsParticles(bool kills) { killsParticles = kills; }
    void SetNeedsWholeList(bool whole) { needsWholeList = whole; }
    void SetState(ParticleState_t* s) { state = s; }

protected:
    // Throws PErrInternalError unless [first, last) is the whole group.
    static void CheckWholeList(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last);
};

typedef std::unique_ptr<pDomain> pDomainPtr;

// Base of the particle-local actions.
struct PALocalAction : PActionBase {
    PALocalAction() { particleLocal = true; }
};

#define PAPI_EXECUTE void Execute(ParticleGroup_t& group, ParticleIter_t first, ParticleIter_t last) override

struct PAAvoid : PActionBase {
    pDomainPtr dom;
    float lookAhead, magnitude, epsilon;
    PAPI_EXECUTE;
};

struct PABounce : PActionBase {
    pDomainPtr dom;
    float oneMinusFriction, resilience, cutoffSqr;
    PAPI_EXECUTE;
};

struct PACallActionList : PActionBase {
    int list;
    PAPI_EXECUTE;
};

struct PACallback : PActionBase {
    ParticleCallback_t fn;
    uint64_t data;
    PAPI_EXECUTE;
};

struct PACopyVertexB : PALocalAction {
    bool copyPosition, copyVelocity;
    PAPI_EXECUTE;
};

struct PADamping : PALocalAction {
    pVec damping;
    float vLowSqr, vHighSqr;
    PAPI_EXECUTE;
};

struct PARotDamping : PALocalAction {
    pVec damping;
    float vLowSqr, vHighSqr;
    PAPI_EXECUTE;
};

struct PAExplosion : PALocalAction {
    pVec centre;
    float waveRadius, magnitude, sigma, epsilon;
    PAPI_EXECUTE;
};

struct PAFollow : PActionBase {
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PAGravitate : PActionBase {
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PAGravity : PALocalAction {
    pVec direction;
    PAPI_EXECUTE;
};

struct PAJet : PActionBase {
    pDomainPtr where;
    pDomainPtr acceleration;
    PAPI_EXECUTE;
};

struct PAMatchVelocity : PActionBase {
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PAMatchRotVelocity : PActionBase {
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PAMove : PALocalAction {
    bool moveVelocity, moveRotVelocity;
    PAPI_EXECUTE;
};

struct PAOrbitLine : PALocalAction {
    pVec point, axis; // axis normalised
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PAOrbitPoint : PALocalAction {
    pVec centre;
    float magnitude, epsilon, maxRadius;
    PAPI_EXECUTE;
};

struct PARandomAccel : PActionBase {
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PARandomDisplace : PActionBase {
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PARandomVelocity : PActionBase {
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PARandomRotVelocity : PActionBase {
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PARestore : PALocalAction {
    float timeLeft;
    bool restorePosition, restoreUp;
    PAPI_EXECUTE;
};

struct PASpeedLimit : PALocalAction {
    float minSpeed, maxSpeed;
    PAPI_EXECUTE;
};

struct PATargetColor : PALocalAction {
    pVec colour;
    float alpha, scale;
    PAPI_EXECUTE;
};

struct PATargetSize : PALocalAction {
    pVec size, scale;
    PAPI_EXECUTE;
};

struct PATargetVelocity : PALocalAction {
    pVec velocity;
    float scale;
    PAPI_EXECUTE;
};

struct PATargetRotVelocity : PALocalAction {
    pVec rotVelocity;
    float scale;
    PAPI_EXECUTE;
};

// Emission, removal, sorting, swirl and keyframe actions.

struct PASource : PActionBase {
    const pDomain* position = nullptr; // ownPosition, or the caller's domain when run at once
    const SourceState_t* sourceState = nullptr; // ownState, or the live source state when run at once
    pVec origin;
    float rate;
    pDomainPtr ownPosition; // recorded: a copy of the domain, its origin the one given to Source
    std::unique_ptr<SourceState_t> ownState; // recorded: the source state as it was when Source was called
    PAPI_EXECUTE;
};

struct PAKillOld : PActionBase {
    float ageLimit;
    bool killLessThan;
    bool Dies(const Particle_t& p) const { return (p.age < ageLimit) == killLessThan; }
    PAPI_EXECUTE;
};

struct PASink : PActionBase {
    bool killInside;
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PASinkVelocity : PActionBase {
    bool killInside;
    pDomainPtr dom;
    PAPI_EXECUTE;
};

struct PASort : PActionBase {
    pVec eye, look;
    bool reverse, clampNegative;
    PAPI_EXECUTE;
};

struct PAVortex : PALocalAction {
    pVec centre, axis;
    float tightnessExponent, maxRadius, inSpeed, upSpeed, aroundSpeed;
    PAPI_EXECUTE;
};

struct PAShrink : PALocalAction {
    pVec centre;
    float scale;
    PAPI_EXECUTE;
};

struct PAColourAnim : PALocalAction {
    std::unique_ptr<PDUnion> keys; // PDSphere keys: centre colour, radOut time, radIn alpha
    PAPI_EXECUTE;
};

struct PASizeAnim : PALocalAction {
    std::unique_ptr<PDUnion> keys; // PDSphere keys: centre size change per second, radOut time
    PAPI_EXECUTE;
};

#undef PAPI_EXECUTE

} // namespace PAPI
