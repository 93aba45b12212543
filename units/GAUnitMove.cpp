// The unit's turning, path walking and mover flights.
#include "GAUnit.h"

#include <cmath>

#include <OgreSceneNode.h>

#include "GAGlobals.h"
#include "GAMover.h"
#include "GAUnitAction.h"

namespace {
// A mover carries its unit at 15 world units per second.
const float kMoverSpeed = 1500.0f;
} // namespace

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
        float step = g_FrameSeconds * 360.0f * m_Speed / 4.0f;
        if (step < diff) {
            // The short way round.
            bool down = m_Heading < m_Yaw ? diff < 180.0f : diff >= 180.0f;
            m_Yaw += down ? -step : step;
        } else {
            m_Yaw = m_Heading;
        }
        TurnModelNode();
    }

    if (m_Mover) {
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
    m_MoveTarget.y = m_Position.y;
    if (m_MoveTarget != m_Position || !m_Path.empty()) {
        if (m_Position.distance(m_MoveTarget) < step) {
            m_Position = m_MoveTarget;
            if (!m_Path.empty())
                m_Path.erase(m_Path.begin());
            if (!m_Path.empty()) {
                m_MoveTarget = m_Path.front();
                FaceTo(m_MoveTarget.x, m_MoveTarget.z, false);
            }
        }
        Ogre::Vector3 direction = m_MoveTarget - m_Position;
        float length = direction.length();
        if (length > 0.0f)
            m_Position += direction * (step / length);
        SnapToTerrain();
        PlaceModelNode();
    }

    if (m_Path.empty()) {
        if (!m_CurrentAction || m_CurrentAction->GetName() == "run")
            PlayAction("ready");
    } else if (!m_CurrentAction || m_CurrentAction->GetName() != "run") {
        PlayAction("run");
    }
}
