#pragma once
// The particle action library's call interface.
//
// ParticleContext_t owns one library state (groups, action lists, source state,
// time step) and offers the calls in four parts that share it. Calls either act
// at once on the current group or, between NewActionList and EndActionList, are
// recorded into an action list that CallActionList later runs. Failures are
// exceptions derived from PError_t (PError.h), thrown before anything changes.
//
// Single-threaded. Birth, death and Callback functions run inside the library's
// loops over a group and must not add particles to it or remove them.

#include "PActions.h"
#include "PDomain.h"
#include "PError.h"
#include "PParticle.h"
#include "PState.h"
#include "pVec.h"

#include <cstddef>
#include <cstdint>

namespace PAPI {

class PContextActionList_t {
public:
    // Appends count empty lists; returns the number of the first.
    int GenActionLists(int count);
    // Empties the list and starts recording into it.
    void NewActionList(int list);
    // Stops recording.
    void EndActionList();
    // Empties lists first .. first + count - 1 (their numbers stay valid).
    void DeleteActionLists(int first, int count);
    // Runs the list on the current group, or records a call of it while recording.
    void CallActionList(int list);
    // Sets the time step that actions read when they run.
    void TimeStep(float dt);
    // Seeds the shared random generator.
    void Seed(int seed);

protected:
    ParticleState_t* PS = nullptr;
};

class PContextParticleGroup_t {
public:
    // Appends count groups of the given maximum; returns the number of the first.
    int GenParticleGroups(int count, int max_particles);
    // Empties groups first .. first + p_group_count - 1 (death callbacks run).
    void DeleteParticleGroups(int first, int p_group_count);
    // Chooses the group that later calls act on.
    void CurrentGroup(int group);
    // Sets the current group's maximum; a lower one drops particles from the end.
    void SetMaxParticles(int max_count);
    // The current group's maximum.
    int GetMaxParticles();
    // The current group's particle count.
    int GetGroupCount();
    // Adds up to copy_count particles of another group, from index on, to the
    // current group; returns how many were added.
    int CopyGroup(int p_src_group_num, int index, int copy_count);
    // Copies position (3), colour and alpha (4), velocity (3), size (3) and age (1)
    // of particles index .. index + count - 1 into packed arrays (null ones are
    // skipped); returns the count copied.
    int GetParticles(int index, int count, float* position, float* colour, float* velocity,
        float* size, float* age);
    // Direct read access to the current group: pointer to the first float, stride
    // in floats (0 for one particle) and the float offsets of each field; returns
    // the count. Valid until the group next changes.
    int GetParticlePointer(const float*& ptr, size_t& stride, size_t& pos3Ofs, size_t& posB3Ofs,
        size_t& size3Ofs, size_t& vel3Ofs, size_t& velB3Ofs, size_t& color3Ofs,
        size_t& alpha1Ofs, size_t& age1Ofs, size_t& up3Ofs, size_t& rvel3Ofs, size_t& upB3Ofs,
        size_t& mass1Ofs, size_t& data1Ofs, size_t& origin3Ofs);
    // Sets the current group's birth callback.
    void BirthCallback(ParticleCallback_t callback, uint64_t data);
    // Sets the current group's death callback.
    void DeathCallback(ParticleCallback_t callback, uint64_t data);
    // Sets the chunk size of list runs, in bytes (at least one particle).
    void SetWorkingSetSize(unsigned bytes);

protected:
    ParticleState_t* PS = nullptr;
};

class PContextActions_t {
public:
    // Steers velocities around the domain (PDDisc or PDSphere) ahead, keeping speed.
    void Avoid(float magnitude, float epsilon, float lookAhead, const pDomain& dom);
    // Reflects velocities off the domain (PDDisc, or PDSphere of inner radius 0).
    void Bounce(float friction, float resilience, float cutoff, const pDomain& dom);
    // Calls fn(particle, data) for each particle.
    void Callback(ParticleCallback_t fn, uint64_t data);
    // Copies position and up (and/or velocity) into the rest fields.
    void CopyVertexB(bool copyPosition, bool copyVelocity);
    // Scales velocities whose speed lies in [vLow, vHigh] towards damping per second.
    void Damping(const pVec& damping, float vLow, float vHigh);
    // The same on rotational velocities.
    void RotDamping(const pVec& damping, float vLow, float vHigh);
    // Pushes particles away from the centre with a Gaussian wave of the given radius.
    void Explosion(const pVec& centre, float waveRadius, float magnitude, float sigma, float epsilon);
    // Pulls each particle towards the next one in the list (whole group).
    void Follow(float magnitude, float epsilon, float maxRadius);
    // Pulls every pair of particles together (whole group, quadratic).
    void Gravitate(float magnitude, float epsilon, float maxRadius);
    // Adds direction·dt to velocities.
    void Gravity(const pVec& direction);
    // Accelerates particles inside where by points of acceleration.
    void Jet(const pDomain& where, const pDomain& acceleration);
    // Brings velocities of near pairs together (whole group, quadratic).
    void MatchVelocity(float magnitude, float epsilon, float maxRadius);
    // Brings rotational velocities of near pairs together (whole group, quadratic).
    void MatchRotVelocity(float magnitude, float epsilon, float maxRadius);
    // Ages particles by dt and moves position and/or up by their velocities.
    void Move(bool moveVelocity, bool moveRotVelocity);
    // Pulls particles towards the line through point along axis.
    void OrbitLine(const pVec& point, const pVec& axis, float magnitude, float epsilon, float maxRadius);
    // Pulls particles towards the centre.
    void OrbitPoint(const pVec& centre, float magnitude, float epsilon, float maxRadius);
    // Adds a random point of the domain times dt to velocities.
    void RandomAccel(const pDomain& dom);
    // Adds a random point of the domain times dt to positions.
    void RandomDisplace(const pDomain& dom);
    // Sets velocities to random points of the domain.
    void RandomVelocity(const pDomain& dom);
    // Sets rotational velocities to random points of the domain.
    void RandomRotVelocity(const pDomain& dom);
    // Brings position and up back to their rest values over timeLeft seconds.
    void Restore(float timeLeft, bool restorePosition, bool restoreUp);
    // Keeps moving particles' speeds within [minSpeed, maxSpeed].
    void SpeedLimit(float minSpeed, float maxSpeed);
    // Moves colour and alpha towards the target by scale·dt.
    void TargetColor(const pVec& colour, float alpha, float scale);
    // Moves sizes towards the target by scale·dt per axis.
    void TargetSize(const pVec& size, const pVec& scale);
    // Moves velocities towards the target by scale·dt.
    void TargetVelocity(const pVec& velocity, float scale);
    // Moves rotational velocities towards the target by scale·dt.
    void TargetRotVelocity(const pVec& rotVelocity, float scale);

    // Emits rate·dt particles per run from the domain, each carrying origin;
    // takes a copy of the current source state.
    void Source(float rate, const pDomain& position, const pVec& origin);
    // Source at once, then Move over only the particles it made: for a frame whose
    // list ends in Move, the same particles as Source and Move over the whole group
    // after the list, in one pass less. Refused while recording.
    void SourceThenMove(float rate, const pDomain& position, const pVec& origin, bool moveVelocity,
        bool moveRotVelocity);
    // Adds one particle at the point at once, or records a Source of rate 1 there.
    void Vertex(const pVec& point, uint64_t data);
    // Removes particles aged ageLimit or more (younger ones with killLessThan).
    void KillOld(float ageLimit, bool killLessThan);
    // Removes particles whose position is inside (or outside) the domain.
    void Sink(bool killInside, const pDomain& dom);
    // Removes particles whose velocity is inside (or outside) the domain.
    void SinkVelocity(bool killInside, const pDomain& dom);
    // Sorts the group by distance from eye along look (farthest first with reverse).
    void Sort(const pVec& eye, const pVec& look, bool reverse, bool clampNegative);
    // Pulls particles towards the axis, then lifts and swirls them around it.
    void Vortex(const pVec& centre, const pVec& axis, float tightnessExponent, float maxRadius,
        float inSpeed, float upSpeed, float aroundSpeed);
    // Sets velocities towards the centre.
    void Shrink(const pVec& centre, float scale);
    // Animates colour and alpha by age from a PDUnion of PDSphere keys
    // (centre colour, outer radius time, inner radius alpha).
    void ColourAnim(const pDomain& keys);
    // Grows sizes by age-keyed rates from a PDUnion of PDSphere keys
    // (centre size change per second, outer radius time).
    void SizeAnim(const pDomain& keys);

protected:
    ParticleState_t* PS = nullptr;
};

class PContextSourceState_t {
public:
    // Colour and alpha as fixed values.
    void SourceColor(float r, float g, float b, float alpha);
    // The same from a vector.
    void SourceColor(const pVec& colour, float alpha);
    // Colour domain with alpha 1.
    void SourceColor(const pDomain& colour);
    // Colour and alpha domains.
    void SourceColor(const pDomain& colour, const pDomain& alpha);
    // Up vector, fixed or from a domain.
    void SourceUp(const pVec& up);
    void SourceUp(const pDomain& up);
    // Velocity, fixed or from a domain.
    void SourceVelocity(const pVec& velocity);
    void SourceVelocity(const pDomain& velocity);
    // Rotational velocity, fixed or from a domain.
    void SourceRotVelocity(const pVec& rotVelocity);
    void SourceRotVelocity(const pDomain& rotVelocity);
    // Rest position when not taken from the position, fixed or from a domain.
    void SourceVertexB(const pVec& vertexB);
    void SourceVertexB(const pDomain& vertexB);
    // Size, fixed or from a domain.
    void SourceSize(const pVec& size);
    void SourceSize(const pDomain& size);
    // Whether positionB is the birth position (else a point of the vertexB domain).
    void SourceVertexBFromPosition(bool fromPosition);
    // Mass.
    void SourceMass(float mass);
    // Birth age: age plus a normal spread of sigma.
    void SourceAge(float age, float sigma);
    // User data.
    void SourceData(uint64_t data);
    // Every source attribute back to its start value.
    void ResetSourceState();

protected:
    ParticleState_t* PS = nullptr;
};

class ParticleContext_t : public PContextActionList_t,
                          public PContextParticleGroup_t,
                          public PContextActions_t,
                          public PContextSourceState_t {
public:
    ParticleContext_t();
    ~ParticleContext_t();
    ParticleContext_t(const ParticleContext_t&) = delete;
    ParticleContext_t& operator=(const ParticleContext_t&) = delete;
};

} // namespace PAPI
