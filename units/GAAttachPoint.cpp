/*
 * Keeps an effect's anchor point valid while its unit, model or skeleton changes. SetUnit
 * registers the point in the unit's list so that deleting the unit can clear it, and every read
 * first drops a unit that is due for removal. Each position or orientation read resolves the
 * pending tag name once, finds the bone again by name after a body change, and caches the result
 * for later reads that have no unit.
 */
#include "GAAttachPoint.h"

#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>

#include "GAUnit.h"
#include "GAUnitModel.h"

CGAAttachPoint::~CGAAttachPoint() { SetUnit(nullptr); }

void CGAAttachPoint::SetUnit(CGAUnit* unit)
{
    // Returning early keeps the bone: clearing it would leave the point with no bone, because
    // ResolveTagName has already emptied the tag name.
    if (unit == m_Unit)
        return;
    if (m_Unit)
        m_Unit->RemoveAttachPoint(this);
    // A bone belongs to the skeleton of the unit it was found on.
    m_Bone = nullptr;
    m_BoneName.clear();
    m_Unit = unit;
    if (m_Unit)
        m_Unit->AddAttachPoint(this);
}

void CGAAttachPoint::LetGoOfDueUnit()
{
    if (m_Unit && m_Unit->IsRemoveDue())
        SetUnit(nullptr);
}

CGAUnit* CGAAttachPoint::GetUnit()
{
    LetGoOfDueUnit();
    return m_Unit;
}

void CGAAttachPoint::ResolveTagName()
{
    if (m_TagName.empty())
        return;
    if (m_TagName == "tagpos") {
        m_UseTagPosition = true;
    } else {
        const CGAUnitModel* model = m_Unit->GetModel();
        m_Bone = model->GetBone(m_TagName);
        m_BoneName = m_Bone ? m_Bone->getName() : std::string();
        // Records the model's master count so FindBoneAgain can tell when the body bearing this
        // bone has been replaced.
        m_BoneMaster = model->GetMasterChanges();
    }
    // Resolution happens only once. A name that matched no bone leaves m_BoneName empty and is not
    // tried again.
    m_TagName.clear();
}

void CGAAttachPoint::FindBoneAgain(const CGAUnitModel& model)
{
    if (m_BoneName.empty() || m_BoneMaster == model.GetMasterChanges())
        return;
    // The old skeleton went with its body (its bones with it): never read m_Bone here.
    m_BoneMaster = model.GetMasterChanges();
    Ogre::Entity* entity = model.GetEntity();
    Ogre::SkeletonInstance* skeleton = entity && entity->hasSkeleton() ? entity->getSkeleton() : nullptr;
    m_Bone = skeleton && skeleton->hasBone(m_BoneName) ? skeleton->getBone(m_BoneName) : nullptr;
}

Ogre::Vector3 CGAAttachPoint::GetPosition(bool local)
{
    LetGoOfDueUnit();
    if (!m_Unit)
        return m_Position;
    if (m_UseTagPosition) {
        Ogre::Vector3 tag;
        // Always asks for the local tag offset, whatever `local` is, and leaves m_Position
        // untouched.
        return m_Unit->GetTagPosition(tag, true);
    }
    CGAUnitModel* model = m_Unit->GetModel();
    if (!model)
        return m_Position;
    Ogre::SceneNode* node = model->GetSceneNode();
    if (!local)
        m_Position = node->_getDerivedPosition();
    if (!model->GetEntity())
        return m_Position;
    ResolveTagName();
    FindBoneAgain(*model);
    if (m_Bone) {
        // Converts the bone's model-space position by the node's scale and then, for world reads,
        // by its orientation and position. For example, a bone at (0,2,0) with scale 0.5 and the
        // node at (10,0,0) with identity orientation gives (10,1,0).
        m_Position = m_Bone->_getDerivedPosition() * node->_getDerivedScale();
        if (!local)
            m_Position = node->_getDerivedOrientation() * m_Position + node->_getDerivedPosition();
    }
    return m_Position;
}

Ogre::Quaternion CGAAttachPoint::GetOrientation()
{
    LetGoOfDueUnit();
    if (!m_Unit || !m_Unit->GetModel() || !m_Unit->GetModel()->GetEntity())
        return m_Orientation;
    ResolveTagName();
    FindBoneAgain(*m_Unit->GetModel());
    if (m_Bone)
        m_Orientation = m_Bone->_getDerivedOrientation();
    return m_Orientation;
}
