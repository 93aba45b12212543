#include "GAUnitModel.h"

#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreBone.h>
#include <OgreSkeletonInstance.h>
#include <OgreSubEntity.h>

#include "GAUnitHooks.h"
#include "GAUnitXml_Local.h"

namespace {
// Entity names are built from the model node's name, so every node needs its own.
unsigned s_ModelCounter = 0;
const Ogre::uint8 kPartRenderQueue = 60;
} // namespace

CGAUnitModel::CGAUnitModel(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parentNode, CGAUnit* owner)
    : m_SceneManager(sceneManager), m_ParentNode(parentNode), m_Owner(owner)
{
    m_Node = m_SceneManager->createSceneNode("UnitModel_" + std::to_string(++s_ModelCounter));
    m_Node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
    m_ChildNode = m_Node->createChildSceneNode(m_Node->getName() + "_body");
}

CGAUnitModel::~CGAUnitModel()
{
    m_MasterEntity = nullptr;
    while (!m_Parts.empty())
        RemovePart(m_Parts.front().Name);
    if (m_Node->getParentSceneNode())
        m_Node->getParentSceneNode()->removeChild(m_Node);
    m_SceneManager->destroySceneNode(m_ChildNode);
    m_SceneManager->destroySceneNode(m_Node);
}

void CGAUnitModel::SetVisible(bool visible)
{
    if (visible && !m_Node->getParent() && m_ParentNode)
        m_ParentNode->addChild(m_Node);
    else if (!visible && m_Node->getParent())
        m_Node->getParent()->removeChild(m_Node);
}

bool CGAUnitModel::IsVisible() const { return m_Node->getParent() != nullptr; }

void CGAUnitModel::AddPart(const std::string& partName, const std::string& meshName)
{
    if (meshName.empty())
        return;
    Ogre::Entity* entity;
    try {
        entity = m_SceneManager->createEntity(m_Node->getName() + std::to_string(m_PartCounter), meshName);
    } catch (const Ogre::Exception& e) {
        LogDataError("unit part " + partName + ": " + e.getDescription());
        return;
    }
    ++m_PartCounter;
    if (m_MasterEntity && m_MasterEntity->hasSkeleton() && entity->hasSkeleton())
        entity->shareSkeletonInstanceWith(m_MasterEntity);
    else if (!m_MasterEntity)
        m_MasterEntity = entity;
    entity->setRenderQueueGroup(kPartRenderQueue);
    m_ChildNode->attachObject(entity);
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        entity->getSubEntity(i)->setCustomParameter(0, Ogre::Vector4::ZERO);
        entity->getSubEntity(i)->setCustomParameter(1, Ogre::Vector4::ZERO);
    }
    m_Parts.push_back({partName, entity, nullptr});
}

CGAEffectNode* CGAUnitModel::AddEffectPart(const std::string& partName, const std::string& effectName)
{
    CGAUnitEffectHook* effects = GetUnitEffectHook();
    if (!effects || !m_Owner)
        return nullptr;
    CGAEffectNode* node =
        effects->CreateUnitEffect(effectName, m_Node->_getDerivedPosition(), std::string(), m_Owner, nullptr);
    if (!node)
        return nullptr;
    effects->SetLifeTime(node, -1.0f);
    m_Parts.push_back({partName, nullptr, node});
    return node;
}

void CGAUnitModel::RemovePart(const std::string& partName)
{
    for (size_t i = 0; i < m_Parts.size();) {
        Part& part = m_Parts[i];
        if (part.Name != partName) {
            ++i;
            continue;
        }
        if (part.Effect) {
            if (CGAUnitEffectHook* effects = GetUnitEffectHook())
                effects->SetLifeTime(part.Effect, 0.01f);
        }
        if (part.Entity) {
            if (part.Entity == m_MasterEntity)
                m_MasterEntity = nullptr;
            m_SceneManager->destroyEntity(part.Entity);
        }
        m_Parts.erase(m_Parts.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

void CGAUnitModel::ForgetEffect(CGAEffectNode* node)
{
    for (size_t i = 0; i < m_Parts.size();) {
        if (m_Parts[i].Effect == node && !m_Parts[i].Entity)
            m_Parts.erase(m_Parts.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

Ogre::Node* CGAUnitModel::GetBone(const std::string& name) const
{
    if (!m_MasterEntity || !m_MasterEntity->hasSkeleton())
        return nullptr;
    auto alias = m_BoneAliases.find(name);
    const std::string& boneName = alias == m_BoneAliases.end() ? name : alias->second;
    Ogre::SkeletonInstance* skeleton = m_MasterEntity->getSkeleton();
    return skeleton->hasBone(boneName) ? skeleton->getBone(boneName) : nullptr;
}

void CGAUnitModel::SetBoneAlias(const std::string& alias, const std::string& boneName)
{
    m_BoneAliases[alias] = boneName;
}

void CGAUnitModel::SetCustomParameter(size_t index, const Ogre::Vector4& value)
{
    for (const Part& part : m_Parts) {
        if (!part.Entity)
            continue;
        for (size_t i = 0; i < part.Entity->getNumSubEntities(); ++i)
            part.Entity->getSubEntity(i)->setCustomParameter(index, value);
    }
}

void CGAUnitModel::Update() {}
