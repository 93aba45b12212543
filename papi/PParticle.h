#pragma once
// Particles, particle groups and the random draws of the particle library.
//
// A group owns its particles by value in one contiguous array in no particular
// order; removal moves the last particle into the hole. Storage for the group's
// maximum is reserved when the maximum is set, so filling the group never moves
// its particles. Groups live in the library state's group table, which may move
// them when it grows: a move runs no callbacks (only a group's destruction, an
// assignment over it and a lower maximum run the death callback).

#include "CrtRand.h"
#include "pVec.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace PAPI {

// One particle: 36 consecutive 32-bit words. Callers read particles in place
// with the stride and offsets GetParticlePointer hands out, so the order and
// widths of the fields are part of the interface.
struct Particle_t {
    pVec position;
    pVec origin; // origin of the domain that emitted the particle
    pVec velocity;
    pVec colour;
    float alpha = 0.0f;
    float age = 0.0f; // seconds
    float sortKey = 0.0f;
    pVec size;
    pVec up;
    pVec rotVelocity;
    pVec positionB; // rest position
    pVec velocityB;
    pVec upB;
    float mass = 0.0f;
    uint64_t data = 0;

    // Orders by ascending sort key.
    bool operator<(const Particle_t& a) const { return sortKey < a.sortKey; }
};

static_assert(sizeof(pVec) == 3 * sizeof(float), "pVec must be three packed floats");
static_assert(sizeof(Particle_t) == 144, "Particle_t is 36 words");
static_assert(offsetof(Particle_t, position) == 0 * 4, "position at float 0");
static_assert(offsetof(Particle_t, origin) == 3 * 4, "origin at float 3");
static_assert(offsetof(Particle_t, velocity) == 6 * 4, "velocity at float 6");
static_assert(offsetof(Particle_t, colour) == 9 * 4, "colour at float 9");
static_assert(offsetof(Particle_t, alpha) == 12 * 4, "alpha at float 12");
static_assert(offsetof(Particle_t, age) == 13 * 4, "age at float 13");
static_assert(offsetof(Particle_t, sortKey) == 14 * 4, "sortKey at float 14");
static_assert(offsetof(Particle_t, size) == 15 * 4, "size at float 15");
static_assert(offsetof(Particle_t, up) == 18 * 4, "up at float 18");
static_assert(offsetof(Particle_t, rotVelocity) == 21 * 4, "rotVelocity at float 21");
static_assert(offsetof(Particle_t, positionB) == 24 * 4, "positionB at float 24");
static_assert(offsetof(Particle_t, velocityB) == 27 * 4, "velocityB at float 27");
static_assert(offsetof(Particle_t, upB) == 30 * 4, "upB at float 30");
static_assert(offsetof(Particle_t, mass) == 33 * 4, "mass at float 33");
static_assert(offsetof(Particle_t, data) == 34 * 4, "data at float 34");

// Birth and death callbacks, and the function of PACallback.
typedef void (*ParticleCallback_t)(Particle_t& particle, uint64_t data);

typedef std::vector<Particle_t> ParticleList_t;
typedef ParticleList_t::iterator ParticleIter_t;

class ParticleGroup_t {
public:
    ParticleList_t list;
    uint32_t maxParticles = 0;
    ParticleCallback_t birthCallback = nullptr;
    ParticleCallback_t deathCallback = nullptr;
    uint64_t birthData = 0;
    uint64_t deathData = 0;

    ParticleGroup_t() = default;
    // Copies everything; no callback runs.
    ParticleGroup_t(const ParticleGroup_t& other);
    // Takes the other group's particles without running any callback; the
    // other group is left empty.
    ParticleGroup_t(ParticleGroup_t&& other) noexcept;
    // Runs this group's death callback for each particle it holds, then copies.
    ParticleGroup_t& operator=(const ParticleGroup_t& other);
    // Runs this group's death callback for each particle it holds, then takes
    // the other group's particles (no callback for those).
    ParticleGroup_t& operator=(ParticleGroup_t&& other) noexcept;
    // Runs the death callback for each particle still held.
    ~ParticleGroup_t();

    // Appends a copy if there is room (then runs the birth callback on the stored copy).
    bool Add(const Particle_t& p)
    {
        if (list.size() >= maxParticles)
            return false;
        list.push_back(p);
        if (birthCallback)
            birthCallback(list.back(), birthData);
        return true;
    }
    // Removes the particle at i (death callback first) by moving the last one
    // into its place; returns the position to continue from.
    ParticleIter_t Remove(ParticleIter_t i)
    {
        if (deathCallback)
            deathCallback(*i, deathData);
        if (i + 1 != list.end()) {
            *i = list.back();
            list.pop_back();
            return i;
        }
        list.pop_back();
        return list.end();
    }
    // Sets the maximum; a lower one drops (with death callbacks) the particles from m on.
    void SetMax(uint32_t m);
    // Stores the birth callback and its data.
    void SetBirthCallback(ParticleCallback_t callback, uint64_t data)
    {
        birthCallback = callback;
        birthData = data;
    }
    // Stores the death callback and its data.
    void SetDeathCallback(ParticleCallback_t callback, uint64_t data)
    {
        deathCallback = callback;
        deathData = data;
    }

    size_t GetCount() const { return list.size(); }
    uint32_t GetMaxParticles() const { return maxParticles; }
    ParticleList_t& GetList() { return list; }
    const ParticleList_t& GetList() const { return list; }

private:
    void KillAll();
};

// The draws are inline: emission makes several per particle, and a run of them
// then steps the shared generator without a call or a store per draw.

// A float in [0, 1] from the shared C-runtime generator (rand() / 32767).
inline float UniformRandom() { return static_cast<float>(CrtRand()) * (1.0f / 32767.0f); }

// Three uniform draws: the first fills z, the second y, the third x.
inline pVec RandomVector()
{
    pVec v;
    v.z = UniformRandom();
    v.y = UniformRandom();
    v.x = UniformRandom();
    return v;
}

// A normally distributed value of mean 0 and standard deviation sigma.
inline float NormalRandom(float sigma)
{
    float x, s;
    do {
        x = 2.0f * UniformRandom() - 1.0f;
        const float y = 2.0f * UniformRandom() - 1.0f;
        s = x * x + y * y;
    } while (s > 1.0f || s == 0.0f);
    // Emitters ask for a spread of 0 for every particle; the pair is still
    // drawn so the sequence stays the same, but the logarithm is not needed.
    if (sigma == 0.0f)
        return 0.0f;
    return x * std::sqrt(-2.0f * std::log(s) / s) * sigma;
}

} // namespace PAPI
