#include <gtest/gtest.h>

#include <cstdlib>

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

// Before any srand the sequence is that of seed 1, as the Windows runtime's: a run that
// never seeds draws the same values every time. A fresh process shows it.
TEST(CrtRand, UnseededStartIsSeedOne)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool fresh = CrtRandState() == 1u;
            const int first = CrtRand();
            const int second = CrtRand();
            std::exit(fresh && first == 41 && second == 18467 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The state is the seed itself, and each draw takes it one step on.
TEST(CrtRand, StateIsTheSeedAndEachDrawStepsIt)
{
    for (uint32_t seed : {0u, 1u, 0xFFFFFFFFu}) {
        CrtSrand(seed);
        EXPECT_EQ(CrtRandState(), seed);
        const int value = CrtRand();
        EXPECT_EQ(CrtRandState(), seed * 214013u + 2531011u);
        EXPECT_EQ(value, int((CrtRandState() >> 16) & 0x7FFF));
    }
}
