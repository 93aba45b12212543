#pragma once
// A point on a unit that an effect follows or aims at: the unit's origin, a bone
// of its model, or its tag position. The bone is resolved from a tag name at the
// first read; when the body bearing it is replaced (its skeleton goes with it),
// the bone of the same name on the new body is taken. The last position and
// orientation are kept, so a point whose unit has gone answers where the unit was.
//
// Ownership: effect nodes own their points; the unit is not owned. A point lets go
// of its unit at the first read after the unit is due for removal, and the unit
// also clears every point that still holds it when it is deleted, so a point never
// reaches a deleted unit whenever it is read.

#include <string>

#include <OgreQuaternion.h>
#include <OgreVector.h>

namespace Ogre {
class Node;
}
class CGAUnit;
class CGAUnitModel;

class CGAAttachPoint {
public:
    // No unit, position (0, 0, 0), identity orientation.
    CGAAttachPoint() = default;
    ~CGAAttachPoint();
    CGAAttachPoint(const CGAAttachPoint&) = delete;
    CGAAttachPoint& operator=(const CGAAttachPoint&) = delete;

    // Follows the unit (null: none); a bone resolved on another unit is dropped.
    void SetUnit(CGAUnit* unit);
    // A bone or alias name, or "tagpos"; resolved by the next position or orientation read.
    void SetTagName(const std::string& name) { m_TagName = name; }
    // The unit, or null once it is due for removal.
    CGAUnit* GetUnit();
    // The point in world space, or with `local` in the model node's frame; the tag
    // offset once "tagpos" has been resolved; the last value without a unit.
    Ogre::Vector3 GetPosition(bool local);
    // The bone's orientation in the model's space; the last value without a bone.
    Ogre::Quaternion GetOrientation();

    // Called by the unit being deleted: its bones go with it.
    void OnUnitDeleted()
    {
        m_Unit = nullptr;
        m_Bone = nullptr;
        m_BoneName.clear();
    }

private:
    void LetGoOfDueUnit();
    void ResolveTagName();
    // The bone found belonged to a body that has been replaced since: takes the
    // bone of the same name on the model's present skeleton (none if it lacks it).
    void FindBoneAgain(const CGAUnitModel& model);

    CGAUnit* m_Unit = nullptr;
    Ogre::Node* m_Bone = nullptr;
    // The name of the bone found, and the model's master count when it was found.
    std::string m_BoneName;
    unsigned m_BoneMaster = 0;
    std::string m_TagName;
    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    bool m_UseTagPosition = false;
};
