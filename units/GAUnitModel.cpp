/*
 * Builds and runs the scene-graph side of one unit: a model node with a child node that carries
 * mesh entities, plus effect nodes made through the effect hook. All parts live in one list. The
 * first body part becomes the master entity, later body parts share its skeleton, and items hang
 * on its bones. When the master is removed, the next body part takes its place and the items are
 * hung again. The master's animation states are collected at weight 0, and Update blends the
 * current one in and the others out each frame. Skeleton files added before a master exists wait
 * until Update finds one.
 */
#include "GAUnitModel.h"

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreEntity.h>
#include <OgreException.h>
#include <OgreMesh.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSkeletonInstance.h>
#include <OgreSkeletonManager.h>
#include <OgreSubEntity.h>

#include <cstdio>

#include "GAGlobals.h"
#include "GAUnit.h"
#include "GAUnitHooks.h"
#include "GAUnitXml_Local.h"

namespace {
// Entity names are built from the model node's name, so every node needs its own.
unsigned s_ModelCounter = 0;
// The render queue group MakeEntity gives every entity part, body parts and items alike.
const Ogre::uint8 kPartRenderQueue = 60;
// Weight gained or lost per second of animation time: a change of animation
// cross-fades over about a third of a second.
const float kBlendRate = 3.0f;
// The resource group LinkSkeleton loads skeleton files from.
const char* const kSkeletonGroup = "General";
} // namespace

CGAUnitModel::CGAUnitModel(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parentNode, CGAUnit* owner)
    : m_SceneManager(sceneManager), m_ParentNode(parentNode), m_Owner(owner)
{
    // The counter rises first, so the first model node is "UnitModel_1" and its child is
    // "UnitModel_1_body"; neither is in the scene until SetVisible or Reparent hangs the model
    // node.
    m_Node = m_SceneManager->createSceneNode("UnitModel_" + std::to_string(++s_ModelCounter));
    m_Node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
    m_ChildNode = m_Node->createChildSceneNode(m_Node->getName() + "_body");
}

CGAUnitModel::~CGAUnitModel()
{
    // DropMaster runs first, so removing the master part below finds m_MasterEntity null and never
    // hands the role to parts that are about to go too; each RemovePart takes every part of the
    // front part's name, so the loop ends.
    DropMaster();
    while (!m_Parts.empty())
        RemovePart(m_Parts.front().Name);
    // A node hung elsewhere by Reparent is unhooked too, before the child node and then the model
    // node are destroyed.
    if (m_Node->getParentSceneNode())
        m_Node->getParentSceneNode()->removeChild(m_Node);
    m_SceneManager->destroySceneNode(m_ChildNode);
    m_SceneManager->destroySceneNode(m_Node);
}

void CGAUnitModel::SetVisible(bool visible)
{
    // Showing only hangs a node that has no parent, so a node moved by Reparent stays where it is;
    // without a parent node the model stays hidden. Effect parts follow the flag either way.
    if (visible && !m_Node->getParent() && m_ParentNode)
        m_ParentNode->addChild(m_Node);
    else if (!visible && m_Node->getParent())
        m_Node->getParent()->removeChild(m_Node);
    if (CGAUnitEffectHook* effects = GetUnitEffectHook()) {
        for (const Part& part : m_Parts) {
            if (part.Effect)
                effects->SetEffectVisible(part.Effect, visible);
        }
    }
}

// Any parent counts, including a node given to Reparent.
bool CGAUnitModel::IsVisible() const { return m_Node->getParent() != nullptr; }

Ogre::Entity* CGAUnitModel::MakeEntity(const std::string& partName, const std::string& meshName)
{
    Ogre::Entity* entity;
    try {
        // The name joins the model node's name and the part counter, which rises only after a
        // successful create.
        entity = m_SceneManager->createEntity(m_Node->getName() + std::to_string(m_PartCounter), meshName);
    } catch (const Ogre::Exception& e) {
        ReportUnitDataOnce("unit part " + partName + ": mesh " + meshName + ": " + e.getDescription());
        return nullptr;
    } catch (const std::exception& e) {
        ReportUnitDataOnce("unit part " + partName + ": " + meshName + " is no mesh (" + e.what() + ")");
        return nullptr;
    }
    ++m_PartCounter;
    entity->setRenderQueueGroup(kPartRenderQueue);
    return entity;
}

void CGAUnitModel::AddPart(const std::string& partName, const std::string& meshName)
{
    if (meshName.empty())
        return;
    Ogre::Entity* entity = MakeEntity(partName, meshName);
    if (!entity)
        return;
    if (m_MasterEntity) {
        // The skeleton is shared only when both entities have one; a failed share is reported, and
        // the part is still attached with its own skeleton.
        if (m_MasterEntity->hasSkeleton() && entity->hasSkeleton()) {
            try {
                entity->shareSkeletonInstanceWith(m_MasterEntity);
            } catch (const Ogre::Exception& e) {
                ReportUnitDataOnce("unit part " + partName + " cannot share the unit's skeleton: " + e.getDescription());
            }
        }
    } else {
        // CollectStates must follow MakeMaster, which only records the state set.
        MakeMaster(entity);
        CollectStates();
    }
    m_ChildNode->attachObject(entity);
    // Body parts start with custom parameters 0 and 1 at zero on every sub-entity;
    // SetCustomParameter later changes them for all entity parts together.
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i) {
        entity->getSubEntity(i)->setCustomParameter(0, Ogre::Vector4::ZERO);
        entity->getSubEntity(i)->setCustomParameter(1, Ogre::Vector4::ZERO);
    }
    m_Parts.push_back({partName, entity, nullptr, std::string(), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY});
    // Items left unattached when an earlier master went without an heir hang on this new master
    // now.
    if (m_MasterEntity == entity)
        ReattachItems();
}

void CGAUnitModel::MakeMaster(Ogre::Entity* entity)
{
    // Raised first so callers holding bones from the previous master can tell they are stale.
    ++m_MasterChanges;
    m_MasterEntity = entity;
    m_StateSet = entity->getAllAnimationStates();
    Ogre::SkeletonInstance* skeleton = entity->hasSkeleton() ? entity->getSkeleton() : nullptr;
    // Looked up by its plain name, not through the bone aliases.
    m_RideBone = skeleton && skeleton->hasBone("ride") ? skeleton->getBone("ride") : nullptr;
    SetAnimation(m_Owner && m_Owner->GetType() == CGAUnitType::kPickup ? "show" : "stand");
}

void CGAUnitModel::AdoptMaster()
{
    Ogre::AnimationStateSet* oldStates = m_StateSet;
    Ogre::Entity* heir = nullptr;
    // The heir is the first body part in list order: an entity without a bone. Effect parts and
    // items are passed over.
    for (const Part& part : m_Parts) {
        if (part.Entity && part.Bone.empty()) {
            heir = part.Entity;
            break;
        }
    }
    if (!heir) {
        DropMaster(); // the items wait for the next body part
        return;
    }
    MakeMaster(heir);
    for (const Part& part : m_Parts) {
        // Body parts already on the heir's skeleton instance are skipped; the others, which shared
        // the removed master's, move onto the heir's.
        if (!part.Entity || !part.Bone.empty() || part.Entity == heir || !heir->hasSkeleton() ||
            !part.Entity->hasSkeleton() || part.Entity->getSkeleton() == heir->getSkeleton())
            continue;
        try {
            part.Entity->shareSkeletonInstanceWith(heir);
        } catch (const Ogre::Exception& e) {
            ReportUnitDataOnce("unit part " + part.Name + " cannot share the unit's skeleton: " + e.getDescription());
        }
    }
    // The body parts that stay shared the old master's skeleton, and its
    // animation states with it: the animation goes on where it was.
    if (m_StateSet != oldStates)
        CollectStates();
    // Runs last, so items are resolved through GetBone and the aliases against the heir's
    // skeleton.
    ReattachItems();
}

void CGAUnitModel::ReattachItems()
{
    for (const Part& part : m_Parts) {
        // Items already on a bone stay put; an item whose bone the master skeleton lacks stays
        // listed but unattached and is tried again at the next master change.
        if (!part.Entity || part.Bone.empty() || part.Entity->isAttached())
            continue;
        if (Ogre::Node* bone = GetBone(part.Bone))
            m_MasterEntity->attachObjectToBone(bone->getName(), part.Entity, part.Orientation, part.Position);
    }
}

void CGAUnitModel::AttachToBone(const std::string& partName, const std::string& meshName,
                                const Ogre::Vector3& position, const Ogre::Quaternion& orientation,
                                const std::string& boneName)
{
    if (meshName.empty())
        return;
    // Before the first body part there is no master, GetBone returns null and the item is not
    // recorded, so nothing hangs it later.
    Ogre::Node* bone = GetBone(boneName);
    if (!bone) {
        std::printf("配件链接错误 角色没骨骼 bone %s\n", boneName.c_str());
        return;
    }
    Ogre::Entity* entity = MakeEntity(partName, meshName);
    if (!entity)
        return;
    // The bone found, so that an item may name its bone by an alias.
    m_MasterEntity->attachObjectToBone(bone->getName(), entity, orientation, position);
    // Items zero only custom parameter 0.
    for (size_t i = 0; i < entity->getNumSubEntities(); ++i)
        entity->getSubEntity(i)->setCustomParameter(0, Ogre::Vector4::ZERO);
    // The bone name is stored as given, alias included, so ReattachItems resolves it again against
    // a later master.
    m_Parts.push_back({partName, entity, nullptr, boneName, position, orientation});
}

CGAEffectNode* CGAUnitModel::AddEffectPart(const std::string& partName, const std::string& effectName)
{
    CGAUnitEffectHook* effects = GetUnitEffectHook();
    // Without an effect hook or an owner, no effect part is made.
    if (!effects || !m_Owner)
        return nullptr;
    CGAEffectNode* node =
        effects->CreateUnitEffect(effectName, m_Node->_getDerivedPosition(), std::string(), m_Owner, nullptr);
    // Only an effect the hook does not know is reported; a known effect that was not made returns
    // null silently.
    if (!node && !effects->HasEffect(effectName))
        ReportMissingEffect(*m_Owner, "its part on '" + partName + "'", effectName);
    if (!node)
        return nullptr;
    // The part, not the effect's script, decides how long the node lives: it
    // goes when RemovePart takes the part off.
    effects->SetLifeTime(node, -1.0f);
    effects->HoldEffect(node, m_Owner);
    m_Parts.push_back({partName, nullptr, node, std::string(), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY});
    return node;
}

void CGAUnitModel::RemovePart(const std::string& partName)
{
    bool masterGone = false;
    // i advances only past other names, because erase moves the next part into index i.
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
            if (part.Entity == m_MasterEntity) {
                // The items on its bones come off with it and hang again on
                // the body part that takes its place.
                for (const Part& item : m_Parts) {
                    // Only attached items are detached, and this must happen while the master
                    // entity still exists, before destroyEntity below.
                    if (item.Entity && !item.Bone.empty() && item.Entity->isAttached())
                        m_MasterEntity->detachObjectFromBone(item.Entity);
                }
                // Its states stay listed until AdoptMaster knows whether the
                // remaining body parts keep them.
                masterGone = true;
                m_MasterEntity = nullptr;
                m_RideBone = nullptr;
            }
            m_SceneManager->destroyEntity(part.Entity);
        }
        m_Parts.erase(m_Parts.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // The heir is chosen only after every part of that name is gone, so a removed body part cannot
    // be picked.
    if (masterGone)
        AdoptMaster();
}

void CGAUnitModel::DropMaster()
{
    // The states and the ride bone belong to the master entity and go with it.
    ++m_MasterChanges;
    m_MasterEntity = nullptr;
    m_StateSet = nullptr;
    m_States.clear();
    m_Parked.clear();
    // -1 means no current animation; GetCurrentAnimation then returns null.
    m_Current = -1;
    m_RideBone = nullptr;
}

void CGAUnitModel::ForgetEffect(CGAEffectNode* node)
{
    for (size_t i = 0; i < m_Parts.size();) {
        // Every effect entry holding that node goes, and unlike RemovePart its life time is left
        // alone.
        if (m_Parts[i].Effect == node && !m_Parts[i].Entity)
            m_Parts.erase(m_Parts.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

size_t CGAUnitModel::CountParts(const std::string& partName) const
{
    size_t n = 0;
    for (const Part& part : m_Parts)
        n += part.Name == partName;
    return n;
}

Ogre::Entity* CGAUnitModel::GetPartEntity(const std::string& partName) const
{
    for (const Part& part : m_Parts) {
        // The first entity part of that name in list order; effect parts are skipped.
        if (part.Name == partName && part.Entity)
            return part.Entity;
    }
    return nullptr;
}

Ogre::Node* CGAUnitModel::GetBone(const std::string& name) const
{
    if (!m_MasterEntity || !m_MasterEntity->hasSkeleton())
        return nullptr;
    auto alias = m_BoneAliases.find(name);
    // One level of alias only: after SetBoneAlias("weapon", "R_Hand"), GetBone("weapon") looks up
    // "R_Hand", and an alias pointing to another alias is not followed.
    const std::string& boneName = alias == m_BoneAliases.end() ? name : alias->second;
    Ogre::SkeletonInstance* skeleton = m_MasterEntity->getSkeleton();
    return skeleton->hasBone(boneName) ? skeleton->getBone(boneName) : nullptr;
}

void CGAUnitModel::SetBoneAlias(const std::string& alias, const std::string& boneName)
{
    // A later alias for the same name replaces the earlier one.
    m_BoneAliases[alias] = boneName;
}

void CGAUnitModel::SetCustomParameter(size_t index, const Ogre::Vector4& value)
{
    for (const Part& part : m_Parts) {
        // Effect parts are skipped; items and body parts alike take the value.
        if (!part.Entity)
            continue;
        for (size_t i = 0; i < part.Entity->getNumSubEntities(); ++i)
            part.Entity->getSubEntity(i)->setCustomParameter(index, value);
    }
}

void CGAUnitModel::CollectStates()
{
    // Starts over: no animation is current, and the list follows the state set's own order.
    m_States.clear();
    m_Current = -1;
    if (!m_StateSet)
        return;
    // Every state goes into OGRE's enabled list now, stopped at weight 0 (where
    // it adds nothing to the pose): switching a state on costs OGRE a heap node,
    // and this way it is paid while the unit is dressed, not when it first runs,
    // attacks or dies.
    for (const auto& entry : m_StateSet->getAnimationStates()) {
        entry.second->setWeight(0.0f);
        if (!entry.second->getEnabled())
            entry.second->setEnabled(true);
        m_States.push_back(entry.second);
    }
    // Every state starts parked, so UpdateAnimationWeights neither blends nor advances it until
    // PlayAnimation unparks it.
    m_Parked.assign(m_States.size(), 1);
}

void CGAUnitModel::AddSkeletonFile(const std::string& skeletonName)
{
    if (!m_MasterEntity) {
        // Update links the waiting names once a body part exists.
        m_PendingSkeletons.push_back(skeletonName);
        return;
    }
    LinkSkeleton(skeletonName);
    // The refresh adds states for the merged animations. The set pointer is read again, and
    // CollectStates resets every weight to 0 and clears the current animation, so whatever played
    // must be played again.
    m_MasterEntity->refreshAvailableAnimationState();
    m_StateSet = m_MasterEntity->getAllAnimationStates();
    CollectStates();
}

void CGAUnitModel::LinkSkeleton(const std::string& skeletonName)
{
    if (!m_MasterEntity->hasSkeleton())
        return;
    const Ogre::SkeletonPtr& master = m_MasterEntity->getMesh()->getSkeleton();
    try {
        Ogre::SkeletonPtr linked = Ogre::static_pointer_cast<Ogre::Skeleton>(
            Ogre::SkeletonManager::getSingleton().load(skeletonName, kSkeletonGroup));
        // A file cut right after its header loads as a skeleton of nothing.
        if (linked->getNumBones() == 0) {
            ReportUnitDataOnce("skeleton file " + skeletonName + " is damaged: it has no bones");
            return;
        }
        // A loaded skeleton ignores linked animation sources once its states are
        // refreshed, so the animations are merged into it; every unit of the type
        // shares the result, and the next unit finds them there already.
        Ogre::StringVector names;
        // Only animations the master lacks are taken, so linking the same file a second time
        // merges nothing.
        for (unsigned short i = 0; i < linked->getNumAnimations(); ++i) {
            const std::string& name = linked->getAnimation(i)->getName();
            if (!master->hasAnimation(name))
                names.push_back(name);
        }
        if (names.empty())
            return;
        Ogre::Skeleton::BoneHandleMap handles;
        // Bones are matched by name, and the handle map tells the merge which master bone each
        // linked track drives.
        linked->_buildMapBoneByName(master.get(), handles);
        master->_mergeSkeletonAnimations(linked.get(), handles, names);
    } catch (const Ogre::Exception& e) {
        ReportUnitDataOnce("skeleton file " + skeletonName + ": " + e.getDescription());
    } catch (const std::exception& e) {
        ReportUnitDataOnce("skeleton file " + skeletonName + " is no skeleton (" + e.what() + ")");
    }
}

bool CGAUnitModel::PlayAnimation(const std::string& name, float speed, bool loop)
{
    // Before the first body part, every request counts as accepted.
    if (!m_MasterEntity)
        return true;
    for (size_t i = 0; i < m_States.size(); ++i) {
        Ogre::AnimationState* state = m_States[i];
        if (state->getAnimationName() != name)
            continue;
        m_Current = static_cast<int>(i);
        // This replaces the model-wide speed that UpdateAnimationWeights applies to every state.
        m_AnimSpeed = speed;
        m_Parked[i] = 0;
        // OGRE files a state in its enabled list again on every call (a heap
        // node): only a state that was off is switched on.
        if (!state->getEnabled())
            state->setEnabled(true);
        // Always restarts at time 0, even for the animation already current; its weight is kept,
        // so it fades in from where it stood.
        state->setTimePosition(0.0f);
        state->setLoop(loop);
        return true;
    }
    // Not found: true while skeleton files still wait, since the name may arrive with them.
    return !m_PendingSkeletons.empty();
}

Ogre::AnimationState* CGAUnitModel::GetCurrentAnimation() const
{
    // The bounds check covers -1 and an index left over after the state list was cleared.
    return m_Current >= 0 && m_Current < static_cast<int>(m_States.size()) ? m_States[m_Current] : nullptr;
}

void CGAUnitModel::AddActionAnim(const std::string& action, const std::string& anim, const std::string& skeleton,
                                 const std::string& sound, const std::string& effect)
{
    // Variants add up per action in call order; duplicates are kept.
    m_Variants[action].push_back({anim, skeleton, sound, effect});
}

void CGAUnitModel::SetAnimation(const std::string& /*name*/, int /*loops*/, float /*speed*/, int /*flags*/) {}

void CGAUnitModel::PlayActionSound(const std::string& sound)
{
    CGAUnitSoundHook* sounds = GetUnitSoundHook();
    // A missing hook, owner or sound name plays nothing.
    if (sounds && m_Owner && !sound.empty())
        sounds->PlayUnitSound(*m_Owner, sound);
}

void CGAUnitModel::Reparent(Ogre::SceneNode* node)
{
    if (m_Node->getParent())
        m_Node->getParent()->removeChild(m_Node);
    // With a null node and no parent node, the model stays out of the scene and IsVisible answers
    // false.
    if (node)
        node->addChild(m_Node);
    else if (m_ParentNode)
        m_ParentNode->addChild(m_Node);
}

void CGAUnitModel::Update()
{
    if (m_MasterEntity && !m_PendingSkeletons.empty()) {
        std::vector<std::string> pending;
        // Swapping empties the member before the loop, so the loop runs over a local list, and
        // PlayAnimation stops counting these files as pending.
        pending.swap(m_PendingSkeletons);
        for (const std::string& file : pending)
            AddSkeletonFile(file);
    }
    UpdateAnimationWeights();
}

void CGAUnitModel::UpdateAnimationWeights()
{
    // At speed 1 and a 1/60 s frame, dt is about 0.0167, so a weight moves 0.05 per frame: 20
    // frames, a third of a second, from 0 to 1. Speed 0 freezes both blending and time.
    const float dt = m_AnimSpeed * g_FrameSeconds;
    for (size_t i = 0; i < m_States.size(); ++i) {
        Ogre::AnimationState* state = m_States[i];
        if (!state->getEnabled() || m_Parked[i])
            continue;
        if (static_cast<int>(i) == m_Current) {
            // A weight can pass 1 by up to one step; the next frame sets it to exactly 1.
            if (state->getWeight() < 1.0f)
                state->setWeight(state->getWeight() + kBlendRate * dt);
            else
                state->setWeight(1.0f);
        } else if (state->getWeight() > 0.0f) {
            // A fading weight may dip below 0 for one frame; the next frame the branch below sets
            // it to 0 and parks it.
            state->setWeight(state->getWeight() - kBlendRate * dt);
        } else {
            // Faded out: it stops at weight 0 but stays in OGRE's enabled list
            // (see CollectStates).
            state->setWeight(0.0f);
            m_Parked[i] = 1;
        }
    }
    // Time runs in a second pass. A non-looping state that has ended stops advancing but keeps its
    // weight, so it holds its last pose.
    for (size_t i = 0; i < m_States.size(); ++i) {
        Ogre::AnimationState* state = m_States[i];
        if (state->getEnabled() && !m_Parked[i] && (state->getLoop() || !state->hasEnded()))
            state->addTime(dt);
    }
}
