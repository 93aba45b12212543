#include "GAAttachPoint.h"

#include <OgreEntity.h>
#include <OgreSceneNode.h>

#include "GAUnit.h"
#include "GAUnitModel.h"

CGAAttachPoint::~CGAAttachPoint() { SetUnit(nullptr); }

void CGAAttachPoint::SetUnit(CGAUnit* unit)
{
    if (unit == m_Unit)
        return;
    if (m_Unit)
        m_Unit->RemoveAttachPoint(this);
    // A bone belongs to the skeleton of the unit it was found on.
    m_Bone = nullptr;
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
    if (m_TagName == "tagpos")
        m_UseTagPosition = true;
    else
        m_Bone = m_Unit->GetModel()->GetBone(m_TagName);
    m_TagName.clear();
}

Ogre::Vector3 CGAAttachPoint::GetPosition(bool local)
{
    LetGoOfDueUnit();
    if (!m_Unit)
        return m_Position;
    if (m_UseTagPosition) {
        Ogre::Vector3 tag;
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
    if (m_Bone) {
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
    if (m_Bone)
        m_Orientation = m_Bone->_getDerivedOrientation();
    return m_Orientation;
}
