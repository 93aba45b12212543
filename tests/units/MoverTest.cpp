/*
 * Tests the integer mover: the fast distance estimate, int vectors that truncate floats, straight
 * and arcing steps toward a target, and retargeting in mid-move. A mover counts in hundredths, so
 * a target of 1000 integer units reads back as 10 world units through GetPosition and GetTarget.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "GAMover.h"

TEST(Mover, FastDistance3)
{
    struct Case {
        int x, y, z, expected;
    } cases[] = {{3, 4, 0, 5}, {0, 0, 0, 0}, {-3, 0, 4, 5}, {1000, 0, 0, 1000}, {100, 100, 100, 159}};
    for (const Case& c : cases)
        EXPECT_EQ(FastDistance3(c.x, c.y, c.z), c.expected) << c.x << "," << c.y << "," << c.z;
}

TEST(Mover, IntVectorsCutTowardZero)
{
    // Each float component is truncated toward zero, so -20.7 becomes -20, not -21, and 0.4
    // becomes 0.
    CGAIntVector3 v(Ogre::Vector3(150.9f, -20.7f, 0.4f));
    EXPECT_EQ(v, CGAIntVector3(150, -20, 0));
    EXPECT_EQ(CGAIntVector3(5, 6, 7) - CGAIntVector3(1, 1, 1), CGAIntVector3(4, 5, 6));
}

TEST(Mover, StraightStepsLandOnTheTarget)
{
    CGAMover mover(CGAIntVector3(0, 0, 0), CGAIntVector3(1000, 0, 0), false);
    EXPECT_EQ(mover.GetDistance(), 1000);
    for (int x : {300, 600, 900}) {
        EXPECT_TRUE(mover.Step(300));
        EXPECT_EQ(mover.GetCurrentPoint(), CGAIntVector3(x, 0, 0));
    }
    // The fourth step of 300 covers only the last 100, yet it still returns true; only the step
    // after arrival returns false.
    EXPECT_TRUE(mover.Step(300));
    EXPECT_TRUE(mover.IsArrived());
    EXPECT_EQ(mover.GetPosition(), Ogre::Vector3(10, 0, 0));
    EXPECT_FALSE(mover.Step(300));

    // A mover whose start equals its target is arrived at once, arc flag or not, and refuses to
    // step.
    CGAMover still(CGAIntVector3(5, 5, 5), CGAIntVector3(5, 5, 5), true);
    EXPECT_TRUE(still.IsArrived());
    EXPECT_FALSE(still.Step(100));
}

TEST(Mover, ArcsRiseAndFallAndEndOnTheTarget)
{
    CGAMover mover(CGAIntVector3(0, 0, 0), CGAIntVector3(3000, 0, 0), true);
    ASSERT_TRUE(mover.Step(300));
    // The first arc step of 300 along x also lifts y to 187.
    EXPECT_EQ(mover.GetCurrentPoint(), CGAIntVector3(300, 187, 0));
    int highest = 0;
    int steps = 1;
    // The cap of 100 steps keeps the loop finite if the mover never reports arrival.
    while (mover.Step(300) && steps < 100) {
        highest = std::max(highest, mover.GetCurrentPoint().y);
        ++steps;
    }
    EXPECT_TRUE(mover.IsArrived());
    EXPECT_EQ(mover.GetCurrentPoint(), CGAIntVector3(3000, 0, 0));
    EXPECT_GT(highest, 500);
    EXPECT_LT(highest, 700) << "the straight part takes part of the lift back";

    CGAMover upward(CGAIntVector3(0, 0, 0), CGAIntVector3(0, 500, 0), true);
    EXPECT_TRUE(upward.IsArcOn());
    upward.Step(100);
    EXPECT_FALSE(upward.IsArcOn()) << "no horizontal distance: the arc ends at once";
    EXPECT_EQ(upward.GetCurrentPoint(), CGAIntVector3(0, 100, 0));
}

TEST(Mover, Retargeting)
{
    CGAMover mover(CGAIntVector3(0, 0, 0), CGAIntVector3(1000, 0, 0), false);
    mover.Step(500);
    // Setting the same target again returns false and leaves the distance untouched.
    EXPECT_FALSE(mover.SetTarget(CGAIntVector3(1000, 0, 0)));
    EXPECT_EQ(mover.GetDistance(), 1000);
    EXPECT_TRUE(mover.SetTarget(CGAIntVector3(500, 0, 800)));
    // The new distance is measured from the current point (500, 0, 0) to (500, 0, 800), which
    // gives 800.
    EXPECT_EQ(mover.GetDistance(), 800);
    EXPECT_EQ(mover.GetTarget(), Ogre::Vector3(5, 0, 8));
    // A step far longer than what is left lands exactly on the target.
    mover.Step(10000);
    EXPECT_TRUE(mover.IsArrived());

    // Both points read back in world units on every axis.
    EXPECT_TRUE(mover.SetTarget(CGAIntVector3(-250, 750, 1200)));
    EXPECT_EQ(mover.GetTarget(), Ogre::Vector3(-2.5f, 7.5f, 12.0f));
    mover.Step(100000);
    EXPECT_EQ(mover.GetPosition(), Ogre::Vector3(-2.5f, 7.5f, 12.0f));
}
