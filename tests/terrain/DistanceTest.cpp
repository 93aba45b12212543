/*
 * Checks two integer distance helpers against fixed tables and a sweep. ApproxDistance2D gives an
 * approximate planar length of (dx, dz). IsWithinSquare tests whether two points lie within a
 * radius on each axis.
 */
#include "GADistance.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(Distance, ApproxDistance2DValues)
{
    // The expected values are not Euclidean: (-3, 4) gives 6 where the true length is 5, and (10,
    // 10) gives 13.
    struct Case {
        int dx, dz, expected;
    } cases[] = {
        {0, 0, 0},   {10, 0, 10},  {0, -10, 10}, {10, 10, 13},  {-3, 4, 6},
        {4, -3, 6},  {16, 16, 21}, {100, 1, 101}, {300, 400, 493}, {-7, -7, 10},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ApproxDistance2D(c.dx, c.dz), c.expected) << c.dx << ", " << c.dz;
}

TEST(Distance, ApproxDistance2DIsSymmetricAndNearEuclidean)
{
    for (int dx = -40; dx <= 40; dx += 3) {
        for (int dz = -40; dz <= 40; dz += 7) {
            const int d = ApproxDistance2D(dx, dz);
            EXPECT_EQ(d, ApproxDistance2D(dz, dx));
            EXPECT_EQ(d, ApproxDistance2D(-dx, dz));
            const double e = std::sqrt(double(dx) * dx + double(dz) * dz);
            // The tolerance grows with length: where e is 5, d may differ by up to 2.5.
            EXPECT_NEAR(d, e, 0.1 * e + 2) << dx << ", " << dz;
        }
    }
}

TEST(Distance, IsWithinSquare)
{
    // The bound is inclusive on each axis: (5,5) to (7,3) is off by 2 on each axis and passes with
    // radius 2. A negative radius fails even at offset (1,1).
    struct Case {
        int ax, az, bx, bz, radius;
        bool expected;
    } cases[] = {
        {0, 0, 0, 0, 0, true},   {0, 0, 1, 0, 0, false},  {5, 5, 7, 3, 2, true},    {5, 5, 8, 5, 2, false},
        {5, 5, 5, 2, 2, false},  {-3, -3, -1, -5, 2, true}, {0, 0, 2, 2, 2, true},  {0, 0, 1, 1, -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsWithinSquare(c.ax, c.az, c.bx, c.bz, c.radius), c.expected)
            << c.ax << "," << c.az << " " << c.bx << "," << c.bz << " r" << c.radius;
}
