#pragma once
// A particle context that lets tests reach its group directly, seeded so that
// every run draws the same numbers.

#include "CrtRand.h"
#include "pAPI.h"

#include <gtest/gtest.h>

#include <cmath>

class TestContext : public PAPI::ParticleContext_t {
public:
    PAPI::ParticleGroup_t& Group(int i = 0) { return PContextParticleGroup_t::PS->groups.at(i); }
    PAPI::ParticleState_t& State() { return *PContextParticleGroup_t::PS; }
};

// One group of the given maximum made current, the generator seeded.
class PapiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CrtSrand(1);
        P.GenParticleGroups(1, 10000);
        P.CurrentGroup(0);
    }
    // Appends a particle at p with velocity v and age, straight into the group.
    PAPI::Particle_t& AddParticle(const PAPI::pVec& p, const PAPI::pVec& v = PAPI::pVec(0.0f), float age = 0.0f)
    {
        PAPI::Particle_t m;
        m.position = p;
        m.velocity = v;
        m.age = age;
        m.mass = 1.0f;
        m.size = PAPI::pVec(1.0f);
        EXPECT_TRUE(P.Group().Add(m));
        return P.Group().list.back();
    }
    TestContext P;
};

inline bool Finite(const PAPI::pVec& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

#define EXPECT_VEC_NEAR(a, b, eps)            \
    do {                                      \
        const PAPI::pVec va_ = (a);           \
        const PAPI::pVec vb_ = (b);           \
        EXPECT_NEAR(va_.x, vb_.x, eps);       \
        EXPECT_NEAR(va_.y, vb_.y, eps);       \
        EXPECT_NEAR(va_.z, vb_.z, eps);       \
    } while (0)
