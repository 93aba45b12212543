#pragma once
// The C runtime's random generator as the game's data and tuning expect it:
// the Windows runtime's sequence and range (0..32767). Every random draw of the
// game goes through here so that one seed reproduces a whole run.

#include <cstdint>

constexpr int kCrtRandMax = 0x7FFF;

// Reseeds the one shared sequence (srand).
void CrtSrand(uint32_t seed);
// Next value of the shared sequence, 0..kCrtRandMax (rand).
int CrtRand();
// The generator's current state, for tests that save and restore it.
uint32_t CrtRandState();
