/*
 * Implements copying, moving and assigning particle groups, and changing a group's maximum. These
 * operations decide when the death callback runs and keep storage reserved up to maxParticles.
 */
#include "PParticle.h"

#include <utility>

namespace PAPI {

ParticleGroup_t::ParticleGroup_t(const ParticleGroup_t& other)
    : list(other.list), maxParticles(other.maxParticles), birthCallback(other.birthCallback),
      deathCallback(other.deathCallback), birthData(other.birthData), deathData(other.deathData)
{
    // Keep the promise that filling up to the maximum never moves particles.
    list.reserve(maxParticles);
}

ParticleGroup_t::ParticleGroup_t(ParticleGroup_t&& other) noexcept
    : list(std::move(other.list)), maxParticles(other.maxParticles),
      birthCallback(other.birthCallback), deathCallback(other.deathCallback),
      birthData(other.birthData), deathData(other.deathData)
{
    // Emptying the source and zeroing its maximum means the source's destructor has no particles
    // to pass to its death callback.
    other.list.clear();
    other.maxParticles = 0;
}

ParticleGroup_t& ParticleGroup_t::operator=(const ParticleGroup_t& other)
{
    if (this == &other)
        return *this;
    // Must run before the callbacks are replaced, so the old particles reach their own group's
    // death callback.
    KillAll();
    list = other.list;
    maxParticles = other.maxParticles;
    birthCallback = other.birthCallback;
    deathCallback = other.deathCallback;
    birthData = other.birthData;
    deathData = other.deathData;
    list.reserve(maxParticles);
    return *this;
}

ParticleGroup_t& ParticleGroup_t::operator=(ParticleGroup_t&& other) noexcept
{
    if (this == &other)
        return *this;
    KillAll();
    list = std::move(other.list);
    other.list.clear();
    maxParticles = other.maxParticles;
    other.maxParticles = 0;
    birthCallback = other.birthCallback;
    deathCallback = other.deathCallback;
    birthData = other.birthData;
    deathData = other.deathData;
    return *this;
}

ParticleGroup_t::~ParticleGroup_t() { KillAll(); }

void ParticleGroup_t::KillAll()
{
    if (deathCallback) {
        for (Particle_t& p : list)
            deathCallback(p, deathData);
    }
}

void ParticleGroup_t::SetMax(uint32_t m)
{
    maxParticles = m;
    if (m < list.size()) {
        // For example, SetMax(6) on 10 particles runs the callback on indices 6 to 9 and then cuts
        // the list.
        if (deathCallback) {
            for (auto it = list.begin() + m; it != list.end(); ++it)
                deathCallback(*it, deathData);
        }
        list.resize(m);
    }
    list.reserve(m);
}

} // namespace PAPI
