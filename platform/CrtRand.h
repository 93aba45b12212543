#pragma once
// The C runtime's random generator as the game's data and tuning expect it:
// the Windows runtime's sequence and range (0..32767). Every random draw of the
// game goes through here so that one seed reproduces a whole run.

#include <cstdint>

constexpr int kCrtRandMax = 0x7FFF;

namespace crt_rand_detail {
// The one shared state. Inline so that a run of draws (a particle's position,
// say) keeps it in a register instead of calling out and storing it per draw.
inline uint32_t g_Seed = 1; // the Windows runtime starts as if seeded with 1
} // namespace crt_rand_detail

// Reseeds the one shared sequence (srand).
inline void CrtSrand(uint32_t seed) { crt_rand_detail::g_Seed = seed; }
// Next value of the shared sequence, 0..kCrtRandMax (rand).
inline int CrtRand()
{
    crt_rand_detail::g_Seed = crt_rand_detail::g_Seed * 214013u + 2531011u;
    return static_cast<int>((crt_rand_detail::g_Seed >> 16) & 0x7FFF);
}
// The generator's current state, for tests that save and restore it.
inline uint32_t CrtRandState() { return crt_rand_detail::g_Seed; }
