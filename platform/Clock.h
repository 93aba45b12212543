#pragma once
// Milliseconds since an arbitrary fixed point (GetTickCount); wraps after 49.7 days.

#include <cstdint>

uint32_t GetTickCount();
