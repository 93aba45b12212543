#include <gtest/gtest.h>

#include "CrtRand.h"

TEST(CrtRand, SeedOneGivesTheWindowsRuntimeSequence)
{
    CrtSrand(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected)
        EXPECT_EQ(CrtRand(), value);
}

TEST(CrtRand, StaysInRangeAndReseedRepeats)
{
    CrtSrand(12345);
    int first[100];
    for (int& v : first) {
        v = CrtRand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kCrtRandMax);
    }
    CrtSrand(12345);
    for (int v : first)
        EXPECT_EQ(CrtRand(), v);
}
