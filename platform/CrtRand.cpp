#include "CrtRand.h"

namespace {
// The Windows runtime starts as if seeded with 1.
uint32_t g_CrtSeed = 1;
}

void CrtSrand(uint32_t seed) { g_CrtSeed = seed; }

int CrtRand()
{
    g_CrtSeed = g_CrtSeed * 214013u + 2531011u;
    return static_cast<int>((g_CrtSeed >> 16) & 0x7FFF);
}

uint32_t CrtRandState() { return g_CrtSeed; }
