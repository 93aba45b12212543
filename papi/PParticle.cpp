#include "PParticle.h"

#include "CrtRand.h"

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
    other.list.clear();
    other.maxParticles = 0;
}

ParticleGroup_t& ParticleGroup_t::operator=(const ParticleGroup_t& other)
{
    if (this == &other)
        return *this;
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
        if (deathCallback) {
            for (auto it = list.begin() + m; it != list.end(); ++it)
                deathCallback(*it, deathData);
        }
        list.resize(m);
    }
    list.reserve(m);
}

float UniformRandom()
{
    return static_cast<float>(CrtRand()) * (1.0f / 32767.0f);
}

pVec RandomVector()
{
    pVec v;
    v.z = UniformRandom();
    v.y = UniformRandom();
    v.x = UniformRandom();
    return v;
}

float NormalRandom(float sigma)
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
