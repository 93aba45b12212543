#include <gtest/gtest.h>

#include "GAGlobals.h"
#include "GAUnit.h"


TEST(Unit, RemovalCountdown)
{
    CGAUnit u(nullptr, nullptr);
    EXPECT_FALSE(u.IsRemoving());
    EXPECT_EQ(u.GetRemoveCountdown(), 10000);
    u.CountDownRemoval(50000);
    EXPECT_EQ(u.GetRemoveCountdown(), 10000) << "an unmarked unit never counts down";
    EXPECT_FALSE(u.IsRemoveDue());

    u.SetRemoving(true, 0);
    EXPECT_TRUE(u.IsRemoving());
    EXPECT_FALSE(u.IsRemoveDue()) << "due only below 0";
    EXPECT_EQ(u.GetTargetAlpha(), 0.0f);
    u.CountDownRemoval(16);
    EXPECT_TRUE(u.IsRemoveDue());

    u.SetRemoving(false, 1000);
    EXPECT_FALSE(u.IsRemoveDue());
    EXPECT_EQ(u.GetTargetAlpha(), 1.0f);
}

TEST(Unit, ColourSetsTheTargetAlpha)
{
    CGAUnit u(nullptr, nullptr);
    EXPECT_EQ(u.GetAlpha(), 0.0f);
    EXPECT_EQ(u.GetTargetAlpha(), 1.0f);
    u.SetColour(Ogre::Vector4(1, 0, 0, 0.5f));
    EXPECT_EQ(u.GetTargetAlpha(), 0.5f);
    EXPECT_EQ(u.GetColour(), Ogre::Vector4(1, 0, 0, 0.5f));
}

TEST(Unit, PlacementAndTagPosition)
{
    CGAUnit u(nullptr, nullptr);
    Ogre::Vector3 out;
    EXPECT_EQ(u.GetTagPosition(out, true), Ogre::Vector3(0, 1, 0));
    u.SetModelOffset(Ogre::Vector3(0.5f, 0, 0));
    u.SetTagOffset(Ogre::Vector3(0, 2.5f, 0));
    u.SetPositionXZ(10, 20);
    EXPECT_EQ(u.GetPosition(), Ogre::Vector3(10, 0, 20));
    EXPECT_EQ(u.GetWorldPosition(), Ogre::Vector3(10.5f, 0, 20));
    EXPECT_EQ(u.GetMoveTarget(), Ogre::Vector3(10.5f, 0, 20)) << "placing makes the world position the move target";
    EXPECT_EQ(u.GetTagPosition(out, false), Ogre::Vector3(10.5f, 2.5f, 20));
    EXPECT_EQ(out, Ogre::Vector3(10.5f, 2.5f, 20));
    EXPECT_EQ(u.GetTagPosition(out, true), Ogre::Vector3(0, 2.5f, 0));
}

TEST(Unit, YawWrapsOnceAndFacingKeepsItsScale)
{
    CGAUnit u(nullptr, nullptr);
    // One turn off at most, whatever the value: 720 stays a whole turn.
    const float wraps[][2] = {{370, 10}, {-30, 330}, {720, 360}, {800, 440}, {-400, -40}, {360, 360}};
    for (const auto& w : wraps) {
        u.SetYaw(w[0]);
        EXPECT_FLOAT_EQ(u.GetYaw(), w[1]) << w[0];
        EXPECT_FLOAT_EQ(u.GetHeading(), w[1]) << w[0];
    }

    u.SetPositionXZ(5, 5);
    u.FaceTo(5, 9, true); // straight ahead in +z
    EXPECT_NEAR(u.GetYaw(), 0.0913f, 1e-3);
    u.FaceTo(9, 5, true); // straight ahead in +x
    EXPECT_NEAR(u.GetYaw(), 90.0456f, 1e-3);
    u.FaceTo(5, 5, true);
    EXPECT_NEAR(u.GetYaw(), 90.0456f, 1e-3) << "facing its own point changes nothing";

    u.FaceTo(5, 1, false);
    EXPECT_NEAR(u.GetHeading(), 180.0f, 0.2f);
    EXPECT_NEAR(u.GetYaw(), 90.0456f, 1e-3) << "without at-once the unit turns later";
    u.SetSpeed(0);
    u.FaceTo(1, 5, true);
    EXPECT_NEAR(u.GetYaw(), 90.0456f, 1e-3) << "a unit of speed 0 never turns at once";
}

// Headings are measured on the distances from the axes, so points on the far side
// of an axis face as their mirror images do; every heading lands in [0, 360).
TEST(Unit, HeadingsFromEitherSideOfTheAxes)
{
    struct Case {
        float fromX, fromZ, toX, toZ, heading;
    } cases[] = {
        {5, 5, 1, 5, 270.0456f},   // -x: the second branch, 90 + 180
        {-5, 5, -1, 5, 269.9544f}, // +x across the axis: -90 wrapped up
        {-5, 5, 5, 9, 0.0f},       // equally far from the axis: exactly 0, kept
        {5, 5, 5, 1, 180.0f},
        {5, -5, 5, -9, 0.0913f},   // -z beyond the axis mirrors +z
    };
    for (const Case& c : cases) {
        CGAUnit u(nullptr, nullptr);
        u.SetPositionXZ(c.fromX, c.fromZ);
        u.FaceTo(c.toX, c.toZ, false);
        EXPECT_NEAR(u.GetHeading(), c.heading, 1e-3)
            << "(" << c.fromX << ", " << c.fromZ << ") to (" << c.toX << ", " << c.toZ << ")";
    }
}

TEST(Unit, TargetBeingRemovedIsDropped)
{
    CGAUnit u(nullptr, nullptr);
    CGAUnit enemy(nullptr, nullptr);
    u.SetTarget(&enemy);
    EXPECT_EQ(u.GetTarget(), &enemy);
    enemy.SetRemoving(true, 2000);
    EXPECT_EQ(u.GetTarget(), nullptr);
    enemy.SetRemoving(false, 0);
    EXPECT_EQ(u.GetTarget(), nullptr) << "a dropped target stays dropped";
}

// A unit made outside the manager (which gives it its type's speed) walks one
// world unit a second and turns 90 degrees a second.
TEST(Unit, ABareUnitWalksAndTurnsAtSpeedOne)
{
    const float frameSeconds = g_FrameSeconds;
    g_FrameSeconds = 0.5f;
    CGAUnit u(nullptr, nullptr);
    EXPECT_FLOAT_EQ(u.GetSpeed(), 1.0f);
    u.AddPathPoint(Ogre::Vector3(0, 0, 10));
    u.SetMoveTargetXZ(0, 10);
    u.FaceTo(10, 0, false); // heading about 90
    u.UpdateMove();
    EXPECT_NEAR(u.GetPosition().z, 0.5f, 1e-5) << "half a second at one unit a second";
    EXPECT_NEAR(u.GetYaw(), 45.0f, 1e-4) << "half a second at 90 degrees a second";
    g_FrameSeconds = frameSeconds;
}
