/*
 * Tests the camera controller on a headless OGRE scene. Each test builds a controller over the
 * scene's camera and usually applies the game's start-up settings. It then checks the camera's
 * derived position and direction against the look-at point, distance, pitch and yaw the controller
 * reports. The random seed is fixed, OGRE's random draws are bound to the game's sequence, and the
 * frame time is 0.033 s, so per-frame smoothing and shake come out the same on every run. The
 * controller is always destroyed before the OGRE scene whose camera and animations it uses.
 */
#include "GACameraController.h"

#include <gtest/gtest.h>

#include <OgreAnimation.h>
#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "CrtRand.h"
#include "GAGlobals.h"
#include "GARandom.h"
#include "OgreHeadless.h"

namespace {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Seed 7 and the binding fix the shake's random trembling.
        CrtSrand(7);
        BindOgreRandomToCrt();
        g_FrameSeconds = 0.033f;
        m_Ogre.reset(new OgreHeadless);
        m_Camera = m_Ogre->camera();
        m_Camera->setNearClipDistance(1.0f); // as start-up sets it
        m_Camera->setFarClipDistance(20000.0f);
        // The controller is made after the clip distances are set, over the same camera and scene
        // the test inspects.
        m_Controller.reset(new CGACameraController(m_Camera, m_Ogre->scene()));
    }
    void TearDown() override
    {
        // The controller goes first because it holds the camera and scene of the OGRE instance.
        m_Controller.reset();
        m_Ogre.reset();
    }
    // The set-up the game's start-up makes.
    void StartUp()
    {
        m_Controller->SetPitchLimits(Ogre::Vector2(30, 50));
        m_Controller->SetDistanceLimits(Ogre::Vector2(10, 25));
        m_Controller->SetLookAt(Ogre::Vector3(42, 32, 48));
        // After these calls the tests expect distance 22 and pitch 30: Rotate(0, -20) drives the
        // pitch down to its lower limit.
        m_Controller->Zoom(4);
        m_Controller->Rotate(0, -20);
        m_Controller->SetSmooth(true);
    }
    Ogre::Vector3 CameraPosition() const { return m_Camera->getDerivedPosition(); }
    // The point 1 unit ahead of the camera along its view.
    Ogre::Vector3 ViewPoint(float distance) const
    {
        // With distance equal to the controller's distance (22), this point lands on the look-at
        // point whenever the camera aims at it.
        return m_Camera->getDerivedPosition() + m_Camera->getDerivedDirection() * distance;
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
    Ogre::Camera* m_Camera = nullptr;
    std::unique_ptr<CGACameraController> m_Controller;
};

} // namespace

TEST_F(CameraTest, StartUpPlacesTheCameraAboveTheLanes)
{
    StartUp();
    EXPECT_FLOAT_EQ(m_Controller->GetDistance(), 22.0f);
    EXPECT_FLOAT_EQ(m_Controller->GetPitch(), 30.0f);
    // At pitch 30 degrees (pi/6), the camera stands 22 x cos = 19.05 above and 22 x sin = 11 along
    // +z from the look-at point (42, 32, 48).
    const Ogre::Vector3 expected(42, 32 + 22 * std::cos(Ogre::Math::PI / 6), 48 + 22 * std::sin(Ogre::Math::PI / 6));
    EXPECT_TRUE(CameraPosition().positionEquals(expected, 1e-3f)) << CameraPosition();
    EXPECT_TRUE(ViewPoint(22).positionEquals(Ogre::Vector3(42, 32, 48), 1e-3f)) << ViewPoint(22);
    EXPECT_TRUE(m_Controller->GetOffset().positionEquals(expected - Ogre::Vector3(42, 32, 48), 1e-3f));
    // The camera stays upright.
    EXPECT_NEAR(m_Camera->getDerivedRight().y, 0.0f, 1e-5f);
}

TEST_F(CameraTest, ZoomAndPitchStayWithinTheirLimits)
{
    // Each row gives a zoom and a pitch change from the start-up state (distance 22, pitch 30),
    // then the clamped results. For example, zoom 10 gives 32, clamped to 25, and pitch +30 gives
    // 60, clamped to 50.
    struct Case {
        float zoom, pitch, distance, expectedPitch;
    } cases[] = {
        {10, 0, 25, 30}, {-20, 0, 10, 30}, {0, 30, 22, 50}, {0, -45, 22, 30}, {2.5f, 10, 24.5f, 40},
    };
    for (const Case& c : cases) {
        // The old controller is destroyed first, removing its named animations, so the new one can
        // create them again.
        m_Controller.reset();
        m_Controller.reset(new CGACameraController(m_Camera, m_Ogre->scene()));
        StartUp();
        m_Controller->SetSmooth(false); // place the camera at once
        m_Controller->Zoom(c.zoom);
        m_Controller->Rotate(0, c.pitch);
        EXPECT_FLOAT_EQ(m_Controller->GetDistance(), c.distance) << c.zoom;
        EXPECT_FLOAT_EQ(m_Controller->GetPitch(), c.expectedPitch) << c.pitch;
        EXPECT_NEAR(CameraPosition().distance(Ogre::Vector3(42, 32, 48)), c.distance, 1e-3f);
    }
    // New limits take effect at the next rotate.
    m_Controller->SetPitchLimits(Ogre::Vector2(45, 48));
    // The last case left the pitch at 40. New limits do not touch it until a rotate clamps 40 up
    // to 45.
    EXPECT_FLOAT_EQ(m_Controller->GetPitch(), 40.0f);
    m_Controller->Rotate(0, 0);
    EXPECT_FLOAT_EQ(m_Controller->GetPitch(), 45.0f);
}

TEST_F(CameraTest, YawTurnsTheCameraRoundTheLookAtPoint)
{
    StartUp();
    m_Controller->SetSmooth(false);
    m_Controller->Rotate(90, 0); // yaw 270: the camera goes to the -x side
    const Ogre::Vector3 offset = CameraPosition() - Ogre::Vector3(42, 32, 48);
    // The horizontal reach is 22 x sin 30 = 11, now along -x.
    EXPECT_NEAR(offset.x, -11.0f, 1e-3f);
    EXPECT_NEAR(offset.z, 0.0f, 1e-3f);
    EXPECT_TRUE(ViewPoint(22).positionEquals(Ogre::Vector3(42, 32, 48), 1e-3f));
}

TEST_F(CameraTest, SmoothingGlidesOverShortMovesAndJumpsOverLongOnes)
{
    StartUp();
    const Ogre::Vector3 start = CameraPosition();
    m_Controller->SetLookAt(Ogre::Vector3(45, 32, 48)); // 3 units: glide
    const Ogre::Vector3 afterOne = CameraPosition();
    // One frame of 0.033 s: the camera covers 2 x 0.033 of the way, the point it
    // looks at 6 x 0.033 of it.
    EXPECT_NEAR(afterOne.x - start.x, 3 * 0.033f * 2, 1e-4f);
    // The look-at point moves 3 x 0.033 x 6 = 0.594, so the camera no longer looks along its old
    // direction.
    const Ogre::Vector3 lookedAt(42 + 3 * 0.033f * 6, 32, 48);
    EXPECT_TRUE(m_Camera->getDerivedDirection().positionEquals((lookedAt - afterOne).normalisedCopy(), 1e-5f))
        << m_Camera->getDerivedDirection();
    // 200 frames (6.6 s) bring the glide within 0.01 of its end.
    for (int frame = 0; frame < 200; ++frame)
        m_Controller->Update();
    EXPECT_TRUE(CameraPosition().positionEquals(start + Ogre::Vector3(3, 0, 0), 1e-2f)) << CameraPosition();

    m_Controller->SetLookAt(Ogre::Vector3(51, 32, 48)); // 6 units: jump
    // The camera lands at once on start + 9: the earlier 3 plus these 6.
    EXPECT_TRUE(CameraPosition().positionEquals(start + Ogre::Vector3(9, 0, 0), 1e-3f)) << CameraPosition();

    m_Controller->SetSmooth(false);
    m_Controller->SetLookAt(Ogre::Vector3(52, 32, 48));
    // With smoothing off, even a 1-unit move is made at once.
    EXPECT_TRUE(CameraPosition().positionEquals(start + Ogre::Vector3(10, 0, 0), 1e-3f));
}

TEST_F(CameraTest, ShakeLastsItsSecondsAndKeepsTheCameraInPlace)
{
    StartUp();
    const Ogre::Vector3 position = CameraPosition();
    m_Controller->SetShake(0.5f);
    int frames = 0;
    bool trembled = false;
    // The cap of 100 frames stops the loop if the shake never runs out.
    while (m_Controller->GetShake() > 0.0f && frames < 100) {
        m_Controller->Update();
        ++frames;
        // Only the direction trembles; the position stays put.
        EXPECT_TRUE(CameraPosition().positionEquals(position, 1e-4f));
        trembled = trembled || !ViewPoint(22).positionEquals(Ogre::Vector3(42, 32, 48), 1e-4f);
    }
    // 0.5 / 0.033 = 15.15, so it takes 16 frames.
    EXPECT_EQ(frames, 16); // 0.5 / 0.033, rounded up
    EXPECT_TRUE(trembled);
    // One more update after the shake ends aims the camera back at the look-at point.
    m_Controller->Update();
    EXPECT_TRUE(ViewPoint(22).positionEquals(Ogre::Vector3(42, 32, 48), 1e-3f));
}

TEST_F(CameraTest, WorldToScreenAndViewportRay)
{
    StartUp();
    Ogre::Vector3 screen;
    ASSERT_TRUE(m_Controller->WorldToScreen(Ogre::Vector3(42, 32, 48), screen));
    EXPECT_NEAR(screen.x, 0.5f, 1e-4f);
    EXPECT_NEAR(screen.y, 0.5f, 1e-4f);
    EXPECT_GT(screen.z, 0.0f);
    EXPECT_LT(screen.z, 1.0f);
    ASSERT_TRUE(m_Controller->WorldToScreen(Ogre::Vector3(44, 32, 48), screen));
    EXPECT_GT(screen.x, 0.5f); // +x is to the right seen from the +z side
    ASSERT_TRUE(m_Controller->WorldToScreen(Ogre::Vector3(42, 34, 48), screen));
    EXPECT_LT(screen.y, 0.5f); // up is toward the top, y runs down
    // Behind the camera: no screen position, though the division would mirror one.
    EXPECT_FALSE(m_Controller->WorldToScreen(Ogre::Vector3(42, 70, 70), screen));
    EXPECT_FALSE(m_Controller->WorldToScreen(CameraPosition(), screen));

    const Ogre::Ray& ray = m_Controller->GetViewportRay(0.5f, 0.5f);
    // The tolerance of 2 allows for the origin sitting on the near plane, 1 unit ahead.
    EXPECT_TRUE(ray.getOrigin().positionEquals(CameraPosition(), 2.0f)); // on the near plane
    EXPECT_TRUE(ray.getDirection().positionEquals(m_Camera->getDerivedDirection(), 1e-4f));
    const Ogre::Ray& corner = m_Controller->GetViewportRay(0.0f, 0.0f);
    // Both references bind one object, so the second call overwrote the first ray.
    EXPECT_EQ(&corner, &ray); // the controller keeps one ray
    // The top-left corner's ray leans toward the camera's left.
    EXPECT_LT(corner.getDirection().dotProduct(m_Camera->getDerivedRight()), 0.0f);
}

TEST_F(CameraTest, TargetIsFollowedOneUnitAbove)
{
    StartUp();
    Ogre::SceneNode* unit = m_Ogre->scene()->getRootSceneNode()->createChildSceneNode("unit", Ogre::Vector3(80, 5, 44));
    m_Controller->SetTarget(unit);
    m_Controller->Update();
    // The node stands at y 5, and the look-at point sits one unit higher, at y 6.
    EXPECT_TRUE(m_Controller->GetLookAt()->positionEquals(Ogre::Vector3(80, 6, 44)));
    EXPECT_TRUE(ViewPoint(22).positionEquals(Ogre::Vector3(80, 6, 44), 1e-3f));
    // The target is cleared so the controller keeps no pointer to the node when the scene is torn
    // down.
    m_Controller->SetTarget(nullptr);
}

TEST_F(CameraTest, LockedControllerRecordsKeysAndLeavesTheCamera)
{
    StartUp();
    Ogre::Animation* positions = m_Ogre->scene()->getAnimation("cameposition_anim");
    // The position animation starts with a length of 0.5.
    EXPECT_FLOAT_EQ(positions->getLength(), 0.5f);
    m_Controller->AddCameraKey(0.2f, Ogre::Vector3(1, 2, 3), false, false);
    // A key added while unlocked is dropped.
    EXPECT_EQ(positions->getNodeTrack(0)->getNumKeyFrames(), 0u); // only while locked

    m_Controller->SetLocked(true);
    const Ogre::Vector3 position = CameraPosition();
    m_Controller->SetLookAt(Ogre::Vector3(10, 0, 10));
    // While locked, a new look-at point leaves the camera where it was.
    EXPECT_TRUE(CameraPosition().positionEquals(position));
    m_Controller->AddCameraKey(0.0f, Ogre::Vector3(5, 6, 7), true, true);
    m_Controller->AddCameraKey(0.3f, Ogre::Vector3(8, 6, 7), true, false);
    EXPECT_EQ(m_Ogre->scene()->getAnimation("camelookat_anim")->getNodeTrack(0)->getNumKeyFrames(), 2u);
    // The look-at point is the one given with the key at time 0, not the later (8, 6, 7).
    EXPECT_EQ(m_Controller->GetLookAtPoint(), Ogre::Vector3(5, 6, 7));
    m_Controller->SetAnimationLength(2.0f);
    EXPECT_FLOAT_EQ(positions->getLength(), 2.0f);

    m_Controller.reset();
    // Destroying the controller removes its animations from the scene.
    EXPECT_FALSE(m_Ogre->scene()->hasAnimation("cameposition_anim"));
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("camelookat_anim"));
}
