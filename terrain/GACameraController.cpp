/*
 * Keeps the game camera on a sphere around a look-at point. Rotate and Zoom turn yaw, pitch and
 * distance into an offset vector. Update adds that offset to the look-at point and moves the
 * camera's scene node there, either at once or by easing m_CurrentPosition and m_CurrentLookAt
 * toward their goals each frame. SetLookAt, SetAngles and Zoom all go through Rotate(0, 0), so the
 * offset is rebuilt before Update places the camera. A lock flag freezes Update and opens the two
 * key animations to recording; each is a detached node driven by a one-track animation, and while
 * locked GetLookAtPoint reads the look-at key node.
 */
#include "GACameraController.h"

#include <OgreAnimation.h>
#include <OgreAnimationState.h>
#include <OgreAnimationTrack.h>
#include <OgreCamera.h>
#include <OgreKeyFrame.h>
#include <OgreMath.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAGlobals.h"

// The Ogre::Singleton base sets this pointer when the controller is constructed; getSingletonPtr
// returns it as is, so it is null before then.
template <> CGACameraController* Ogre::Singleton<CGACameraController>::msSingleton = nullptr;

CGACameraController& CGACameraController::getSingleton() { return *msSingleton; }
CGACameraController* CGACameraController::getSingletonPtr() { return msSingleton; }

namespace {
constexpr float kKeyAnimationLength = 0.5f;
// Look-at moves beyond this many units are jumps (a new level, a selected
// unit): the camera cuts there instead of gliding across the map.
constexpr float kSmoothRange = 5.0f;
} // namespace

CGACameraController::CGACameraController(Ogre::Camera* camera, Ogre::SceneManager* sceneManager)
    : m_SceneManager(sceneManager), m_Camera(camera)
{
    // A node the camera already hangs from is reused with its transform; otherwise a node named
    // after the camera is made under the root and the camera attached to it.
    m_CameraNode = m_Camera->getParentSceneNode();
    if (!m_CameraNode) {
        m_CameraNode = m_SceneManager->getRootSceneNode()->createChildSceneNode(m_Camera->getName() + "_node");
        m_CameraNode->attachObject(m_Camera);
    }
    // A fixed yaw axis makes lookAt turn the node around world Y, so aiming at a point never rolls
    // the camera and the horizon stays level.
    m_CameraNode->setFixedYawAxis(true);
    // Both key animations exist from construction on, so AddCameraKey and SetAnimationLength use
    // them without checks.
    m_PositionKeys = CreateKeyAnimation("cameposition_anim");
    m_LookAtKeys = CreateKeyAnimation("camelookat_anim");
}

CGACameraController::~CGACameraController()
{
    DestroyKeyAnimation(m_PositionKeys);
    DestroyKeyAnimation(m_LookAtKeys);
}

CGACameraController::KeyAnimation CGACameraController::CreateKeyAnimation(const char* name)
{
    KeyAnimation key;
    // Each key animation has one node track (handle 0) driving its own scene node, which is made
    // detached and only carries the animated position.
    key.Animation = m_SceneManager->createAnimation(name, kKeyAnimationLength);
    key.Node = m_SceneManager->createSceneNode(name);
    key.Track = key.Animation->createNodeTrack(0, key.Node);
    // The state shares the animation's name, which is how DestroyKeyAnimation finds it again;
    // looping is off so playback stops at the end.
    key.State = m_SceneManager->createAnimationState(name);
    key.State->setEnabled(true);
    key.State->setLoop(false);
    return key;
}

void CGACameraController::DestroyKeyAnimation(KeyAnimation& key)
{
    // The name is copied first because destroyAnimation frees the object the name belongs to; the
    // state goes before its animation.
    const std::string name = key.Animation->getName();
    m_SceneManager->destroyAnimationState(name);
    m_SceneManager->destroyAnimation(name);
    m_SceneManager->destroySceneNode(key.Node);
    // All four pointers are reset to null so the struct keeps no dangling handles.
    key = KeyAnimation();
}

void CGACameraController::SetLookAt(const Ogre::Vector3& point)
{
    m_LookAt = point;
    // Rotate(0, 0) reclamps the pitch, rebuilds m_Offset and calls Update, which places the camera
    // around the new centre.
    Rotate(0.0f, 0.0f);
}

Ogre::Vector3 CGACameraController::GetLookAtPoint() const
{
    // While locked the orbit centre is not updated, so the look-at key node's position is reported
    // instead.
    return m_Locked ? m_LookAtKeys.Node->getPosition() : m_LookAt;
}

void CGACameraController::Rotate(float yawDelta, float pitchDelta)
{
    m_Yaw += yawDelta;
    m_Pitch += pitchDelta;
    // Clamped after adding, so repeated drags pile up only to the limit; the default limits 0..180
    // span from straight overhead to straight underneath.
    if (m_Pitch > m_PitchLimits.y)
        m_Pitch = m_PitchLimits.y;
    if (m_Pitch < m_PitchLimits.x)
        m_Pitch = m_PitchLimits.x;
    // Pitch 0 looks straight down; yaw 180 puts the camera on the +z side.
    const float pitch = Ogre::Degree(m_Pitch).valueRadians();
    const float yaw = Ogre::Degree(m_Yaw).valueRadians();
    // Example with the defaults: pitch 50, yaw 180, distance 18 gives sin 50 ≈ 0.766, cos 50 ≈
    // 0.643, sin 180 = 0, cos 180 = -1, so the offset is 18 × (0, 0.643, 0.766) ≈ (0, 11.6, 13.8):
    // above the centre on its +z side.
    m_Offset = m_Distance * Ogre::Vector3(std::sin(pitch) * std::sin(yaw), std::cos(pitch),
                                          -std::sin(pitch) * std::cos(yaw));
    // Update returns early while locked, so turning then changes only the stored angles and
    // offset.
    Update();
}

void CGACameraController::Zoom(float delta)
{
    // The default limits -500..500 allow a negative distance, which flips the offset through the
    // centre to the opposite side of the sphere.
    m_Distance += delta;
    if (m_Distance < m_DistanceLimits.x)
        m_Distance = m_DistanceLimits.x;
    if (m_Distance > m_DistanceLimits.y)
        m_Distance = m_DistanceLimits.y;
    // Rotate rebuilds the offset for the new distance and itself calls Update.
    Rotate(0.0f, 0.0f);
    Update();
}

void CGACameraController::SetAngles(float yaw, float pitch)
{
    // Stored unclamped; Rotate then clamps the pitch into its limits.
    m_Yaw = yaw;
    m_Pitch = pitch;
    Rotate(0.0f, 0.0f);
}

void CGACameraController::SetTarget(const Ogre::Node* target)
{
    // Only the projection type changes here; the look-at starts following the node at the next
    // Update.
    m_Camera->setProjectionType(Ogre::PT_PERSPECTIVE);
    m_Target = target;
}

void CGACameraController::PlaceCamera(const Ogre::Vector3& position, const Ogre::Vector3& target)
{
    // The position is set first so lookAt aims from the new place.
    m_CameraNode->setPosition(position);
    // A target equal to the position gives lookAt no direction, so the orientation is left as it
    // was.
    if (!(target - position).isZeroLength())
        m_CameraNode->lookAt(target, Ogre::Node::TS_WORLD);
}

void CGACameraController::Update()
{
    // While locked the camera node keeps whatever placement it has; target following, shaking and
    // smoothing do not advance.
    if (m_Locked)
        return;
    // The target is raised one unit so the camera aims above the node's origin.
    if (m_Target)
        m_LookAt = m_Target->_getDerivedPosition() + Ogre::Vector3::UNIT_Y;
    // The shake moves only the point looked at, so the view trembles without
    // the camera leaving its orbit.
    Ogre::Vector3 jitter = Ogre::Vector3::ZERO;
    if (m_Shake > 0.0f) {
        jitter.x = Ogre::Math::RangeRandom(-m_Shake, m_Shake);
        jitter.y = Ogre::Math::RangeRandom(-m_Shake, m_Shake);
        jitter.z = Ogre::Math::RangeRandom(-m_Shake, m_Shake);
        // m_Shake is both amplitude and remaining time: SetShake(0.5) shakes by up to 0.5 units
        // for about half a second, the range shrinking as it counts down.
        m_Shake -= g_FrameSeconds;
    }
    // A jump farther than kSmoothRange cuts even with smoothing on: a look-at moving 20 units
    // snaps, one moving 3 units glides.
    if (!m_Smooth || m_LookAt.distance(m_CurrentLookAt) > kSmoothRange) {
        m_CurrentPosition = m_LookAt + m_Offset;
        m_CurrentLookAt = m_LookAt;
    } else {
        // Each frame closes a share of the remaining gap, g_FrameSeconds × 2 for the position and
        // × 6 for the look-at: at 60 fps (0.0167 s) about 3.3 % and 10 %, so the view turns before
        // the camera catches up.
        m_CurrentPosition += (m_LookAt + m_Offset - m_CurrentPosition) * (g_FrameSeconds * 2.0f);
        m_CurrentLookAt += (m_LookAt - m_CurrentLookAt) * (g_FrameSeconds * 6.0f);
    }
    // Jitter is added only to the aimed point and never stored in m_CurrentLookAt, so it does not
    // build up in the smoothing.
    PlaceCamera(m_CurrentPosition, m_CurrentLookAt + jitter);
}

const Ogre::Ray& CGACameraController::GetViewportRay(float x, float y)
{
    // Kept in a member so a reference can be returned; the next call overwrites it.
    m_Ray = m_Camera->getCameraToViewportRay(x, y);
    return m_Ray;
}

bool CGACameraController::WorldToScreen(const Ogre::Vector3& world, Ogre::Vector3& screen) const
{
    // The view matrix, widened to 4x4, then the projection matrix take the point into clip space.
    const Ogre::Vector4 p = m_Camera->getProjectionMatrix() *
                            (Ogre::Matrix4(m_Camera->getViewMatrix()) * Ogre::Vector4(world.x, world.y, world.z, 1.0f));
    // w is the depth in front of the camera: a point behind it (or on its plane)
    // has no place on the screen, though the division would mirror it there.
    if (p.w <= 0.0f)
        return false;
    // Dividing by w gives normalised device coordinates -1..1, mapped to 0..1; y is flipped so 0
    // is the top edge, e.g. device y 0.5 becomes 0.75 and then screen y 0.25.
    screen.x = (p.x / p.w) * 0.5f + 0.5f;
    screen.y = 1.0f - ((p.y / p.w) * 0.5f + 0.5f);
    // Depth is mapped the same way; points in front of the camera but outside the frustum get
    // values beyond 0..1 and still return true.
    screen.z = (p.z / p.w) * 0.5f + 0.5f;
    return true;
}

void CGACameraController::SetAnimationLength(float seconds)
{
    // Both animations share one length so position and look-at keys play over the same span.
    m_PositionKeys.Animation->setLength(seconds);
    m_LookAtKeys.Animation->setLength(seconds);
}

void CGACameraController::AddCameraKey(float time, const Ogre::Vector3& position, bool lookAt, bool reset)
{
    // Keys are only taken while locked; otherwise the call is ignored.
    if (!m_Locked)
        return;
    KeyAnimation& key = lookAt ? m_LookAtKeys : m_PositionKeys;
    // reset puts the node at this first position at once and rewinds the state to 0, so recording
    // restarts from this key.
    if (reset) {
        key.Node->setPosition(position);
        key.Track->removeAllKeyFrames();
        key.State->setTimePosition(0.0f);
    }
    // Only translation is keyed; the key nodes get no rotation or scale keys from here.
    key.Track->createNodeKeyFrame(time)->setTranslate(position);
}
