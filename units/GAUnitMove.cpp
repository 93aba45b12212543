// The unit's turning, path walking and mover flights.
#include "GAUnit.h"

#include <cmath>

#include <OgreBone.h>
#include <OgreSceneNode.h>

#include "GADistance.h"
#include "GAGlobals.h"
#include "GAMover.h"
#include "GAUnitAction.h"
#include "GAUnitModel.h"

namespace {
// A mover carries its unit at 15 world units per second.
const float kMoverSpeed = 1500.0f;
} // namespace

// With the target on the unit and the path empty, UpdateMove takes no step and swaps "run" for
// "ready".
void CGAUnit::StopMoving()
{
    m_Path.clear();
    m_MoveTarget = m_Position;
}

int CGAUnit::MoveToTimed(float, float, int) { return 0; }

void CGAUnit::SetMover(std::unique_ptr<CGAMover> mover) { m_Mover = std::move(mover); }

void CGAUnit::UpdateMove()
{
    // Wrapped only here, so a turn may leave the yaw outside 0..360 for a frame.
    if (m_Yaw > 360.0f)
        m_Yaw -= 360.0f;
    if (m_Yaw < 0.0f)
        m_Yaw += 360.0f;
    if (m_Yaw != m_Heading) {
        float diff = std::fabs(m_Yaw - m_Heading);
        // Degrees turned this frame: a speed of 4 turns a full 360 degrees a second, so 0.02 s
        // turns 7.2 degrees.
        float step = g_FrameSeconds * 360.0f * m_Speed / 4.0f;
        if (step < diff) {
            // The short way round.
            bool down = m_Heading < m_Yaw ? diff < 180.0f : diff >= 180.0f;
            m_Yaw += down ? -step : step;
        } else {
            // Lands exactly on the heading, which ends the turn.
            m_Yaw = m_Heading;
        }
        TurnModelNode();
        if (m_Mount)
            TurnMount();
    }

    // A mover moves the unit alone: target and path are dropped, and the return skips walking,
    // mount carrying and animation changes.
    if (m_Mover) {
        // Truncated to whole units: 0.02 s gives 30.
        m_Mover->Step(static_cast<int>(g_FrameSeconds * kMoverSpeed));
        m_Position = m_Mover->GetPosition();
        m_MoveTarget = m_Position;
        m_Path.clear();
        if (m_Mover->IsArrived())
            m_Mover.reset();
        PlaceModelNode();
        return;
    }

    const float step = m_Speed * g_FrameSeconds * m_SpeedFactor;
    // Flattens the target so that distance and direction are horizontal; SnapToTerrain sets the
    // height afterwards.
    m_MoveTarget.y = m_Position.y;
    if (m_MoveTarget != m_Position || !m_Path.empty()) {
        // Within one step: land on the target, drop the reached front point, aim at the next one
        // and report it; the step below then heads there in the same frame.
        if (m_Position.distance(m_MoveTarget) < step) {
            m_Position = m_MoveTarget;
            if (!m_Path.empty())
                m_Path.erase(m_Path.begin());
            if (!m_Path.empty()) {
                m_MoveTarget = m_Path.front();
                FaceTo(m_MoveTarget.x, m_MoveTarget.z, false);
                NotifyListener(m_Position.x, m_Position.z, m_MoveTarget.x, m_MoveTarget.z);
            }
        }
        Ogre::Vector3 direction = m_MoveTarget - m_Position;
        float length = direction.length();
        // Standing on the target gives a length of 0, so there is no move and no division by zero.
        if (length > 0.0f)
            m_Position += direction * (step / length);
        SnapToTerrain();
        if (!m_Mount)
            PlaceModelNode();
        if (!m_WaypointTriggers.empty())
            CheckWaypointTriggers();
    }

    if (m_Mount)
        CarryOnMount();

    // An empty path swaps "run" (or no action) for "ready"; a non-empty path plays "run" unless it
    // is already running.
    if (m_Path.empty()) {
        if (!m_CurrentAction || m_CurrentAction->GetName() == "run")
            PlayAction("ready");
    } else if (!m_CurrentAction || m_CurrentAction->GetName() != "run") {
        PlayAction("run");
    }
}

void CGAUnit::NotifyListener(float x, float z, float nextX, float nextZ)
{
    if (m_Listener)
        m_Listener->OnWaypoint(*this, x, z, nextX, nextZ);
}

void CGAUnit::CheckWaypointTriggers()
{
    const Ogre::Vector3 world = GetWorldPosition();
    // A horizontal squared distance of up to 4 means within 2 units of the trigger point.
    for (const std::pair<int, int>& trigger : m_WaypointTriggers) {
        const float dx = static_cast<float>(trigger.first) - world.x;
        const float dz = static_cast<float>(trigger.second) - world.z;
        if (dx * dx + dz * dz > 4.0f)
            continue;
        // Copied before clear destroys the element; the return leaves the loop that clear
        // invalidated. Only the first trigger reached fires.
        const std::pair<int, int> reached = trigger;
        m_WaypointTriggers.clear();
        if (m_Listener)
            m_Listener->OnTrigger(*this, reached.first, reached.second);
        return;
    }
}

void CGAUnit::CarryOnMount()
{
    m_Mount->SetPosition(GetWorldPosition());
    Ogre::Vector3 offset = Ogre::Vector3::ZERO;
    CGAUnitModel* mountModel = m_Mount->GetModel();
    if (mountModel && mountModel->GetRideBone()) {
        const Ogre::SceneNode* node = mountModel->GetSceneNode();
        // The ride bone's model-space position, scaled and turned by the mount's node; without a
        // bone the offset stays zero.
        offset = node->getOrientation() * (mountModel->GetRideBone()->_getDerivedPosition() * node->getScale());
    }
    if (m_Model)
        m_Model->GetSceneNode()->setPosition(GetWorldPosition() + offset);
}

void CGAUnit::TurnMount()
{
    // Its heading too, or the mount would turn back in its own update.
    m_Mount->m_Heading = m_Yaw;
    m_Mount->m_Yaw = m_Yaw;
    m_Mount->TurnModelNode();
}

void CGAUnit::Ride(CGAUnit* mount)
{
    if (!mount || mount == this)
        return;
    if (m_Mount && m_Mount != mount)
        Dismount();
    // A mount carries one rider: the one it carried stands on its own again,
    // or it would keep the mount's address after the mount is deleted.
    if (mount->m_Rider && mount->m_Rider != this)
        mount->m_Rider->StepOff();
    m_Mount = mount;
    mount->m_Rider = this;
    TurnMount();
    mount->SetTerrainFollow(false);
    if (m_Model)
        m_Model->SetAnimation("ride");
}

void CGAUnit::Dismount()
{
    if (!m_Mount)
        return;
    m_Mount->m_Rider = nullptr;
    // The mount left behind is marked for removal with 1000.
    m_Mount->SetRemoving(true, 1000);
    StepOff();
}

// Forgets the mount without touching it and puts the model back on the ground.
void CGAUnit::StepOff()
{
    m_Mount = nullptr;
    if (m_Model)
        m_Model->SetAnimation("stand");
    SnapToTerrain();
    PlaceModelNode();
}

void CGAUnit::MoveIfFar(float x, float z)
{
    // Offsets are truncated to int before measuring, so 3.9 counts as 3; within 3 the position
    // stays.
    if (ApproxDistance2D(static_cast<int>(x - m_Position.x), static_cast<int>(z - m_Position.z)) <= 3)
        return;
    SetPosition(Ogre::Vector3(x, m_Position.y, z));
}
