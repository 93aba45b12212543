#pragma once
// Integer distance helpers shared by units and the mover. They count in the
// callers' own units (grid cells or hundredths of a world unit) and never
// allocate, so they are safe in every per-unit, per-frame loop.

#include <cstdlib>

// About max + 0.3125 * min of |dx| and |dz|: a cheap stand-in for the Euclidean
// distance that the game's ranges and flights are tuned to.
inline int ApproxDistance2D(int dx, int dz)
{
    int a = std::abs(dx);
    int b = std::abs(dz);
    int m = a < b ? a : b;
    return a + b + (m >> 4) - (m >> 1) - (m >> 2);
}

// True when b lies within the square of half-width radius around a.
inline bool IsWithinSquare(int ax, int az, int bx, int bz, int radius)
{
    return std::abs(ax - bx) <= radius && std::abs(az - bz) <= radius;
}
