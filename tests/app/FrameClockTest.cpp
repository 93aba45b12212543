#include <gtest/gtest.h>

#include "GAGlobals.h"

TEST(FrameClock, FrameTimeRule)
{
    struct Case {
        uint32_t previous, now, expected;
    } cases[] = {
        {0, 15, 15},
        {0, 200, 200},          // exactly 200 is kept
        {0, 201, 33},           // above 200 counts as 33
        {1000, 990, 33},        // a clock that runs backwards
        {0xFFFFFFF0u, 5, 21},   // wrap-around of the 32-bit reading
        {500, 500, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeFrameMilliseconds(c.previous, c.now), c.expected) << c.previous << " -> " << c.now;
}

TEST(FrameClock, FirstFrameMeasuresFromZero)
{
    g_TimeMilliseconds = 0;
    AdvanceFrameClock(120);
    EXPECT_EQ(g_FrameMilliseconds, 120u);
    EXPECT_FLOAT_EQ(g_FrameSeconds, 0.12f);
    AdvanceFrameClock(900); // a long load inside a frame
    EXPECT_EQ(g_FrameMilliseconds, 33u);
    EXPECT_EQ(g_TimeMilliseconds, 900u);
    g_TimeMilliseconds = 0;
    AdvanceFrameClock(250); // the first frame after a slow start-up
    EXPECT_EQ(g_FrameMilliseconds, 33u);
}

TEST(FrameClock, NewPlayerRecord)
{
    PlayerRecord r;
    r.Gold = 7;
    r.UnlockFlags[49] = 1;
    r.Reset();
    EXPECT_EQ(r.MaxLevel, 0);
    EXPECT_EQ(r.Gold, 500);
    EXPECT_EQ(r.UnlockFlags[49], 0);
}
