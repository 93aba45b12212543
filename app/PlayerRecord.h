#pragma once
// The player save record: 54 little-endian 32-bit words, written and read whole.

#include <cstdint>

constexpr int kUnlockFlagCount = 50;

struct PlayerRecord {
    int32_t Reserved0 = 0;
    int32_t MaxLevel = 0;
    int32_t Reserved2 = 0;
    int32_t Gold = 500;
    int32_t UnlockFlags[kUnlockFlagCount] = {};

    // A new player: 0, 0, 0, 500 and no unlocks.
    void Reset() { *this = PlayerRecord(); }
};

static_assert(sizeof(PlayerRecord) == 216, "PlayerRecord is stored as 216 bytes");
