/*
 * Steps an integer point toward its target using an approximate distance instead of a square root.
 * Step scales the remaining offset down to the requested length. An arc adds only the change in
 * lift since the last step, so y always equals the straight-line height plus the current lift.
 */
#include "GAMover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "GADistance.h"

CGAIntVector3::CGAIntVector3(const Ogre::Vector3& v)
    : x(static_cast<int32_t>(v.x)), y(static_cast<int32_t>(v.y)), z(static_cast<int32_t>(v.z))
{
}

int FastDistance3(int x, int y, int z)
{
    // The 10-bit shift keeps precision through the fractional terms below. It is also why
    // components must stay under about two million.
    int a = std::abs(x) << 10;
    int b = std::abs(y) << 10;
    int c = std::abs(z) << 10;
    if (a < b)
        std::swap(a, b);
    if (a < c)
        std::swap(a, c);
    if (b < c)
        std::swap(b, c);
    // Computes max + 11/32 mid + 1/4 min after a descending sort. For example, (300, 400, 0) gives
    // (409600 + 11*9600) >> 10 = 503, where the true length is 500.
    return (a + 11 * (b >> 5) + (c >> 2)) >> 10;
}

CGAMover::CGAMover(const CGAIntVector3& start, const CGAIntVector3& target, bool arc)
    : m_Current(start), m_Start(start), m_Target(target)
{
    m_Distance = ApproxDistance2D(start.x - target.x, start.z - target.z);
    if (arc) {
        m_ArcOn = true;
        m_ArcHeight = m_Distance / 3;
        m_ArcLength = m_Distance;
    }
}

bool CGAMover::SetTarget(const CGAIntVector3& target)
{
    if (target == m_Target)
        return false;
    m_Start.x = m_Current.x;
    m_Start.z = m_Current.z;
    m_Target = target;
    m_Distance = ApproxDistance2D(m_Start.x - m_Target.x, m_Start.z - m_Target.z);
    return true;
}

bool CGAMover::Step(int distance)
{
    if (m_Current == m_Target)
        return false;
    CGAIntVector3 delta = m_Target - m_Current;
    int length = FastDistance3(delta.x, delta.y, delta.z);
    if (length <= distance) {
        m_Current = m_Target;
        return true;
    }
    auto part = [length, distance](int32_t d) {
        // Each component is scaled by distance/length and cut toward zero. For example, a delta of
        // (1000, 0, 0) with distance 300 steps 300.
        return static_cast<int32_t>(static_cast<float>(d) / static_cast<float>(length) * static_cast<float>(distance));
    };
    CGAIntVector3 step(part(delta.x), part(delta.y), part(delta.z));
    if (m_ArcOn) {
        float progress = 1.0f;
        int remaining = m_ArcLength - m_ArcProgress;
        // The arc advances by 0.6 of each step. Once that advance reaches the remaining arc
        // length, progress becomes 1 and the lift ends.
        float advance = static_cast<float>(distance) * 0.6f;
        if (advance < static_cast<float>(remaining)) {
            m_ArcProgress = static_cast<int>(advance + static_cast<float>(m_ArcProgress));
            progress = static_cast<float>(m_ArcProgress) / static_cast<float>(m_ArcLength);
        }
        int lift = static_cast<int>(std::sin(progress * static_cast<float>(M_PI)) * static_cast<float>(m_ArcHeight));
        // sin(pi) in floats is a hair above 0; the lift must end exactly.
        if (progress >= 1.0f) {
            m_ArcOn = false;
            lift = 0;
        }
        // Applies only the change in lift. For example, a lift of 40 after 25 adds 15 to y.
        step.y = step.y - m_LastLift + lift;
        m_LastLift = lift;
    }
    m_Current.x += step.x;
    m_Current.y += step.y;
    m_Current.z += step.z;
    return true;
}

Ogre::Vector3 CGAMover::GetPosition() const
{
    return Ogre::Vector3(m_Current.x * 0.01f, m_Current.y * 0.01f, m_Current.z * 0.01f);
}

Ogre::Vector3 CGAMover::GetTarget() const
{
    return Ogre::Vector3(m_Target.x * 0.01f, m_Target.y * 0.01f, m_Target.z * 0.01f);
}
