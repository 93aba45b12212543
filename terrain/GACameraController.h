#pragma once
// The orbit camera: the game camera stands on a sphere around a look-at point,
// at a yaw and pitch in degrees and a distance, moves there at once or smoothly,
// may follow a scene node and may shake.
//
// Ownership: start-up creates the one instance on the main camera; it lives until
// the process ends. The camera itself stays the scene manager's; the controller
// moves the camera's scene node (it attaches the camera to a node named after the
// camera when it has none) and owns the two key animations and their nodes.
//
// Frame order: Update runs once per tick after the terrain update; Rotate and
// Zoom also update at once. Per-frame motion reads g_FrameSeconds.

#include <OgreRay.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

namespace Ogre {
class Animation;
class AnimationState;
class Camera;
class Node;
class NodeAnimationTrack;
class SceneManager;
class SceneNode;
} // namespace Ogre

class CGACameraController : public Ogre::Singleton<CGACameraController> {
public:
    // Pitch 50, yaw 180, distance 18, look-at at the origin, no smoothing; makes
    // the key animations "cameposition_anim" and "camelookat_anim" (0.5 s).
    CGACameraController(Ogre::Camera* camera, Ogre::SceneManager* sceneManager);
    // Destroys the key animations, their states and nodes.
    ~CGACameraController();

    // Moves the orbit centre and places the camera.
    void SetLookAt(const Ogre::Vector3& point);
    // The orbit centre (read by the listener, the terrain and effects).
    const Ogre::Vector3* GetLookAt() const { return &m_LookAt; }
    // While locked, the look-at key node's position; else the orbit centre.
    Ogre::Vector3 GetLookAtPoint() const;
    // Adds to yaw and pitch (pitch clamped into its limits) and places the camera.
    void Rotate(float yawDelta, float pitchDelta);
    // Adds to the distance (clamped into its limits) and places the camera.
    void Zoom(float delta);
    // Store (minimum, maximum); the current values are clamped at the next rotate or zoom.
    void SetPitchLimits(const Ogre::Vector2& limits) { m_PitchLimits = limits; }
    void SetDistanceLimits(const Ogre::Vector2& limits) { m_DistanceLimits = limits; }
    // Sets yaw and pitch and places the camera.
    void SetAngles(float yaw, float pitch);
    // Sets the distance as it is (no clamping, no placing).
    void SetDistance(float distance) { m_Distance = distance; }
    // The orbit centre follows the node (raised by 1) while set; the node must
    // stay alive while it is the target. Switches the camera to perspective.
    void SetTarget(const Ogre::Node* target);
    // The node followed, or null.
    const Ogre::Node* GetTarget() const { return m_Target; }
    // Shakes the point looked at for `amount` seconds, by up to `amount` units.
    void SetShake(float amount) { m_Shake = amount; }
    // Smoothing: the camera glides after look-at moves of at most 5 units.
    void SetSmooth(bool smooth) { m_Smooth = smooth; }
    // While locked Update does nothing and key animations may be recorded.
    void SetLocked(bool locked) { m_Locked = locked; }
    bool IsLocked() const { return m_Locked; }
    // Places the camera for this frame.
    void Update();

    Ogre::Camera* GetCamera() const { return m_Camera; }
    float GetDistance() const { return m_Distance; }
    float GetYaw() const { return m_Yaw; }
    float GetPitch() const { return m_Pitch; }
    float GetShake() const { return m_Shake; }
    const Ogre::Vector3& GetOffset() const { return m_Offset; }
    // The camera's ray through normalised viewport coordinates (0..1, y down);
    // the reference stays valid until the next call.
    const Ogre::Ray& GetViewportRay(float x, float y);
    // Projects a world point to normalised screen coordinates (x, y in 0..1,
    // y down; z the depth). False when the point lies behind the camera.
    bool WorldToScreen(const Ogre::Vector3& world, Ogre::Vector3& screen) const;

    // Sets the length of both key animations.
    void SetAnimationLength(float seconds);
    // While locked: adds a key at `time` to the look-at (lookAt) or position
    // animation; reset first moves its node there and drops its keys.
    void AddCameraKey(float time, const Ogre::Vector3& position, bool lookAt, bool reset);

    static CGACameraController& getSingleton();
    static CGACameraController* getSingletonPtr();

private:
    struct KeyAnimation {
        Ogre::AnimationState* State = nullptr;
        Ogre::Animation* Animation = nullptr;
        Ogre::NodeAnimationTrack* Track = nullptr;
        Ogre::SceneNode* Node = nullptr;
    };
    KeyAnimation CreateKeyAnimation(const char* name);
    void DestroyKeyAnimation(KeyAnimation& key);
    void PlaceCamera(const Ogre::Vector3& position, const Ogre::Vector3& target);

    KeyAnimation m_PositionKeys;
    KeyAnimation m_LookAtKeys;
    bool m_Locked = false;
    Ogre::SceneManager* m_SceneManager;
    Ogre::Camera* m_Camera;
    Ogre::SceneNode* m_CameraNode = nullptr;
    Ogre::Vector3 m_LookAt = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_Offset = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_CurrentPosition = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_CurrentLookAt = Ogre::Vector3::ZERO;
    float m_Pitch = 50.0f;
    float m_Yaw = 180.0f;
    const Ogre::Node* m_Target = nullptr;
    float m_Distance = 18.0f;
    Ogre::Vector2 m_DistanceLimits{-500.0f, 500.0f};
    Ogre::Vector2 m_PitchLimits{0.0f, 180.0f};
    Ogre::Ray m_Ray;
    float m_Shake = 0.0f;
    bool m_Smooth = false;
};
