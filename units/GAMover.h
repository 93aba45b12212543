#pragma once
// A point moved from a start to a target in integer steps of hundredths of a world
// unit, straight or along a straight line with a sine-shaped lift, so that a
// missile rises and falls on its way. The owner (an effect node's flight, or a
// unit that holds one) chooses the step each frame, deletes the mover once it has
// arrived, and reads positions back as world vectors. No allocation, no square root.

#include <cstdint>

#include <OgreVector.h>

// A point or offset in hundredths of a world unit.
struct CGAIntVector3 {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    CGAIntVector3() = default;
    CGAIntVector3(int32_t ax, int32_t ay, int32_t az) : x(ax), y(ay), z(az) {}
    // Each component cut toward zero (callers pass world positions times 100).
    explicit CGAIntVector3(const Ogre::Vector3& v);

    void Set(int32_t ax, int32_t ay, int32_t az)
    {
        x = ax;
        y = ay;
        z = az;
    }
    bool operator==(const CGAIntVector3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const CGAIntVector3& o) const { return !(*this == o); }
    // Component by component, this minus the other.
    CGAIntVector3 operator-(const CGAIntVector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
};

// About max + 11/32 mid + 1/4 min of the absolute components, in integers.
// Components must stay below about two million (20,000 world units).
int FastDistance3(int x, int y, int z);

class CGAMover {
public:
    // A mover at the start; with `arc` a lift of a third of the horizontal
    // distance rises and falls over that distance.
    CGAMover(const CGAIntVector3& start, const CGAIntVector3& target, bool arc);

    // Aims at a new target from the current point; a lift in progress keeps its
    // length. False when the target is the current one.
    bool SetTarget(const CGAIntVector3& target);
    // Moves up to `distance` hundredths toward the target, landing on it when it
    // is that near. False when already there.
    bool Step(int distance);
    bool IsArrived() const { return m_Current == m_Target; }
    // The current point as a world vector.
    Ogre::Vector3 GetPosition() const;
    // The target as a world vector.
    Ogre::Vector3 GetTarget() const;
    // Stored for flights that read it; the mover's own steps do not.
    bool SetSpeed(int speed)
    {
        m_Speed = speed;
        return true;
    }
    int GetSpeed() const { return m_Speed; }
    const CGAIntVector3& GetCurrentPoint() const { return m_Current; }
    const CGAIntVector3& GetTargetPoint() const { return m_Target; }
    // Horizontal distance from the (last) start to the target.
    int GetDistance() const { return m_Distance; }
    bool IsArcOn() const { return m_ArcOn; }

private:
    int m_Distance = 0;
    int m_ArcLength = 0;
    int m_ArcProgress = 0;
    int m_ArcHeight = 0;
    int m_LastLift = 0;
    bool m_ArcOn = false;
    CGAIntVector3 m_Current;
    CGAIntVector3 m_Start;
    CGAIntVector3 m_Target;
    int m_Speed = 1500;
};
