/*
 * Places, turns and dresses a unit, picks its actions, and tracks the effects and attach points
 * tied to it. A new position is snapped to the terrain before the model node moves. Part requests
 * wait in a queue until their mesh loads and are then served in order. Actions are grouped by name
 * into index ranges so that PlayAction can pick a variant by probability. On destruction the unit
 * unlinks its mount and rider, ends its effects through the effect hook, and clears every attach
 * point that still holds it.
 */
#include "GAUnit.h"

#include <algorithm>
#include <cmath>

#include <OgreMath.h>
#include <OgreSceneNode.h>

#include "CrtRand.h"
#include "GAAttachPoint.h"
#include "GAGlobals.h"
#include "GAMover.h"
#include "GATerrainManager.h"
#include "GAUnitAction.h"
#include "GAUnitHooks.h"
#include "GAUnitModel.h"
#include "GAUnitTemplate.h"

CGAUnit::CGAUnit(Ogre::SceneManager* sceneManager, Ogre::SceneNode* rootNode)
    : m_SceneManager(sceneManager), m_RootNode(rootNode)
{
    // Routes are a few turning points; the room is taken once, not while walking.
    m_Path.reserve(16);
    if (m_SceneManager) {
        // The model exists only with a scene manager, so every method that touches it checks
        // m_Model first.
        m_Model.reset(new CGAUnitModel(m_SceneManager, m_RootNode, this));
        SetVisible(true);
    }
}

CGAUnit::~CGAUnit()
{
    // The mount loses its rider and starts fading, with a 1000 ms removal countdown.
    if (m_Mount) {
        m_Mount->m_Rider = nullptr;
        m_Mount->SetRemoving(true, 1000);
    }
    if (m_Rider)
        m_Rider->m_Mount = nullptr;
    if (CGAUnitEffectHook* effects = GetUnitEffectHook()) {
        // Attached effects end at once with a life time of 0. Action effects end after 0.1 s
        // through EndActionEffects.
        for (const CGAAttachedEffect& record : m_AttachedEffects)
            effects->SetLifeTime(record.Node, 0.0f);
    }
    m_AttachedEffects.clear();
    EndActionEffects();
    // Registered points drop both the unit and its bone, since the bones go with this unit's
    // model.
    for (CGAAttachPoint* point : m_AttachPoints)
        point->OnUnitDeleted();
    m_AttachPoints.clear();
}

void CGAUnit::SetRemoving(bool removing, int countdownMs)
{
    m_Removing = removing;
    m_RemoveCountdown = countdownMs;
    // Removing fades the unit toward alpha 0; cancelling restores full opacity.
    m_TargetAlpha = removing ? 0.0f : 1.0f;
}

void CGAUnit::CountDownRemoval(int ms)
{
    if (m_Removing)
        m_RemoveCountdown -= ms;
}

void CGAUnit::SetPosition(const Ogre::Vector3& position)
{
    m_Position = position;
    // The terrain height is set before the move target and the model node are taken from the world
    // position.
    SnapToTerrain();
    m_MoveTarget = GetWorldPosition();
    PlaceModelNode();
    OnPlaced();
}

bool CGAUnit::OnPlaced() { return true; }

void CGAUnit::OnCreated(uint64_t /*id*/) {}

bool CGAUnit::SnapToTerrain()
{
    if (!m_TerrainFollow)
        return false;
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return false;
    // From above, so that a unit below a collidable object's top lands on it.
    Ogre::Vector3 probe = m_Position;
    probe.y += 256.0f;
    terrain->SnapToGround(probe, true);
    // Only y is taken back, so snapping never shifts the unit horizontally.
    m_Position.y = probe.y;
    return true;
}

void CGAUnit::SetOrientation(const Ogre::Quaternion& orientation)
{
    m_Orientation = orientation;
    if (m_Model)
        m_Model->GetSceneNode()->setOrientation(m_Orientation);
}

void CGAUnit::SetScale(float x, float y, float z)
{
    m_Scale = Ogre::Vector3(x, y, z);
    if (m_Model)
        m_Model->GetSceneNode()->setScale(m_Scale);
}

void CGAUnit::PlaceModelNode()
{
    if (m_Model)
        m_Model->GetSceneNode()->setPosition(GetWorldPosition());
}

void CGAUnit::TurnModelNode()
{
    if (m_Model)
        m_Model->GetSceneNode()->setOrientation(Ogre::Quaternion(Ogre::Degree(m_Yaw), Ogre::Vector3::UNIT_Y));
}

void CGAUnit::SetVisible(bool visible)
{
    if (m_Model)
        m_Model->SetVisible(visible);
}

void CGAUnit::AddAttachPoint(CGAAttachPoint* point) { m_AttachPoints.push_back(point); }

void CGAUnit::RemoveAttachPoint(CGAAttachPoint* point)
{
    auto found = std::find(m_AttachPoints.begin(), m_AttachPoints.end(), point);
    if (found != m_AttachPoints.end())
        m_AttachPoints.erase(found);
}

// The y of 0 is replaced by the terrain height when the unit follows terrain.
void CGAUnit::SetPositionXZ(float x, float z) { SetPosition(Ogre::Vector3(x, 0.0f, z)); }

Ogre::Vector3& CGAUnit::GetTagPosition(Ogre::Vector3& out, bool local) const
{
    // The offset is added without rotation, so the world tag position ignores the unit's facing
    // and scale.
    out = local ? m_TagOffset : GetWorldPosition() + m_TagOffset;
    return out;
}

void CGAUnit::SetYaw(float degrees)
{
    // Adds or removes at most one full turn. For example, -90 becomes 270 and 400 becomes 40.
    if (degrees > 360.0f)
        degrees -= 360.0f;
    if (degrees < 0.0f)
        degrees += 360.0f;
    m_Heading = degrees;
    m_Yaw = degrees;
    TurnModelNode();
}

void CGAUnit::FaceTo(float x, float z, bool atOnce)
{
    Ogre::Vector3 world = GetWorldPosition();
    float wx = world.x;
    float wz = world.z;
    if (wx == x && wz == z)
        return;
    // The game's turning was tuned with 3.14 for pi; headings keep that scale.
    float heading;
    // Measures the heading from +z toward +x. For example, from (0,0) toward (10,10), atan2(10,10)
    // = 0.785 gives 45.
    if (wx < x)
        heading = std::atan2(std::fabs(x) - std::fabs(wx), std::fabs(z) - std::fabs(wz)) / 3.14f * 180.0f;
    else
        heading = std::atan2(std::fabs(wx) - std::fabs(x), std::fabs(wz) - std::fabs(z)) / 3.14f * 180.0f + 180.0f;
    if (heading > 360.0f)
        heading -= 360.0f;
    if (heading < 0.0f)
        heading += 360.0f;
    m_Heading = heading;
    // m_Heading always takes the new bearing. The model turns at once only with atOnce on a unit
    // whose speed is above zero.
    if (atOnce && m_Speed > 0.0f) {
        m_Yaw = heading;
        TurnModelNode();
    }
}

void CGAUnit::RequestPart(CGAUnitPart* part)
{
    // The part's type names the model part. Its bone name decides whether the part is attached to
    // a bone or added as a mesh.
    if (part)
        m_PartRequests.emplace_back(part->PartType, part->BoneName, part);
}

void CGAUnit::RequestChoiceParts(const std::string& partName)
{
    if (!m_Template)
        return;
    auto found = m_Template->ChoiceParts.find(partName);
    if (found == m_Template->ChoiceParts.end())
        return;
    for (const auto& part : found->second)
        RequestPart(part.get());
}

namespace {
// Each hand's bone name also serves as its model part name, so a new hand item replaces the one
// before it.
const char* HandBone(bool mainHand) { return mainHand ? "Bone16" : "Bone20"; }
} // namespace

void CGAUnit::RequestHandItem(CGAUnitPart* part, bool mainHand)
{
    if (!part)
        return;
    m_PartRequests.emplace_back(HandBone(mainHand), HandBone(mainHand), part);
    (mainHand ? m_MainHandItem : m_OffHandItem) = part;
}

void CGAUnit::RemoveHandItem(bool mainHand)
{
    const std::string bone = HandBone(mainHand);
    // A request still waiting would put the item back on later.
    m_PartRequests.erase(std::remove_if(m_PartRequests.begin(), m_PartRequests.end(),
                                        [&bone](const CGAPartRequest& r) { return r.ModelPartName == bone; }),
                         m_PartRequests.end());
    if (m_Model)
        m_Model->RemovePart(bone);
    (mainHand ? m_MainHandItem : m_OffHandItem) = nullptr;
}

bool CGAUnit::ServePartRequests()
{
    if (!m_Model)
        return true;
    // Unloaded parts stay queued for a later call. Served requests are erased, so i advances only
    // past waiting ones.
    for (size_t i = 0; i < m_PartRequests.size();) {
        CGAPartRequest& request = m_PartRequests[i];
        CGAUnitPart* part = request.Part;
        if (part->Load()) {
            // Any existing part of that name is removed first, so a request replaces a part
            // instead of stacking on it.
            m_Model->RemovePart(request.ModelPartName);
            if (request.BoneName.empty())
                m_Model->AddPart(request.ModelPartName, part->MeshName);
            else
                m_Model->AttachToBone(request.ModelPartName, part->MeshName, part->Position, part->Orientation,
                                      request.BoneName);
            if (!part->EffectName.empty())
                m_Model->AddEffectPart(request.ModelPartName, part->EffectName);
            m_PartRequests.erase(m_PartRequests.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
        // If serving left the model without an entity, the loop stops and returns false, leaving
        // the rest of the queue in place.
        if (!m_Model->GetEntity())
            return false;
    }
    return true;
}

void CGAUnit::SetColour(const Ogre::Vector4& colour)
{
    m_Tint = colour;
    m_TargetAlpha = colour.w;
}

CGAUnit* CGAUnit::GetTarget()
{
    // Dropping a target that is being removed is permanent, even if its removal is later
    // cancelled.
    if (m_Target && m_Target->IsRemoving())
        m_Target = nullptr;
    return m_Target;
}

void CGAUnit::AddAction(CGAUnitAction* action) { m_Actions.push_back(action); }

namespace {
// The variants PlayAction draws from, reused from call to call (attacks pick
// among variants every few frames); unit creation gives it its room.
std::vector<CGAUnitAction*> s_Candidates;
} // namespace

void CGAUnit::IndexActions()
{
    // Only ever grows the shared candidate buffer, to at least 16 entries, so PlayAction does not
    // allocate.
    if (s_Candidates.capacity() < m_Actions.size())
        s_Candidates.reserve(std::max<size_t>(m_Actions.size(), 16));
    for (int i = 0; i < static_cast<int>(m_Actions.size()); ++i) {
        // Records each name's first and last index. A name's variants are expected to be adjacent:
        // for walk, attack, attack the ranges are walk (0,0) and attack (1,2).
        auto found = m_ActionRanges.find(m_Actions[i]->GetName());
        if (found == m_ActionRanges.end())
            m_ActionRanges.emplace(m_Actions[i]->GetName(), std::make_pair(i, i));
        else
            found->second.second = i;
    }
}

void CGAUnit::ClearActions()
{
    m_Actions.clear();
    m_ActionRanges.clear();
}

void CGAUnit::ReloadActions()
{
    ClearActions();
    if (!m_Template)
        return;
    for (const auto& action : m_Template->Actions)
        m_Actions.push_back(action.get());
}

void CGAUnit::RemoveAction(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Actions.size()))
        return;
    m_Actions.erase(m_Actions.begin() + index);
    // The indices after the removed action shift down, so all ranges are dropped. PlayAction
    // rebuilds them on demand.
    m_ActionRanges.clear();
}

void CGAUnit::PlayAction(const std::string& name)
{
    // A variant is a candidate when its probability exceeds this roll. For example, with a roll of
    // 60, variants at 50 and 80 leave only the second.
    float roll = Ogre::Math::RangeRandom(0.0f, 100.0f);
    auto cached = m_ActionRanges.find(name);
    if (cached == m_ActionRanges.end()) {
        int first = -1;
        int last = -1;
        for (int i = 0; i < static_cast<int>(m_Actions.size()); ++i) {
            if (m_Actions[i]->GetName() == name) {
                if (first < 0)
                    first = i;
                last = i;
            }
        }
        if (first < 0)
            return;
        cached = m_ActionRanges.emplace(name, std::make_pair(first, last)).first;
    }
    int first = cached->second.first;
    // The clamp guards against a list shorter than the cached range. A range lying wholly past the
    // end gives first > last and plays nothing.
    int last = std::min(cached->second.second, static_cast<int>(m_Actions.size()) - 1);
    if (first == last) {
        SetActionByIndex(first);
        return;
    }
    if (first > last)
        return;
    std::vector<CGAUnitAction*>& candidates = s_Candidates;
    candidates.clear();
    for (int i = first; i <= last; ++i) {
        if (m_Actions[i]->GetProbability() > roll)
            candidates.push_back(m_Actions[i]);
    }
    // When no variant beats the roll, every variant in the range becomes eligible.
    if (candidates.empty())
        candidates.assign(m_Actions.begin() + first, m_Actions.begin() + last + 1);
    SetAction(candidates[CrtRand() % static_cast<int>(candidates.size())]);
}

void CGAUnit::SetAction(CGAUnitAction* action)
{
    // A lower-level action cannot interrupt a higher-level one, but null always clears the current
    // action.
    if (action && m_CurrentAction && m_CurrentAction->GetLevel() > action->GetLevel())
        return;
    // The previous action's effects end, and time and event index restart, so the new action's
    // events run from their start.
    EndActionEffects();
    m_CurrentAction = action;
    m_ActionTime = 0.0f;
    m_EventIndex = 0;
    ++m_ActionStarts;
}

void CGAUnit::SetActionByIndex(int index)
{
    if (index < 0 || index >= static_cast<int>(m_Actions.size()))
        return;
    SetAction(m_Actions[index]);
}

void CGAUnit::ForgetEffect(CGAEffectNode* node)
{
    m_ActionEffects.erase(std::remove(m_ActionEffects.begin(), m_ActionEffects.end(), node), m_ActionEffects.end());
    m_AttachedEffects.erase(std::remove_if(m_AttachedEffects.begin(), m_AttachedEffects.end(),
                                           [node](const CGAAttachedEffect& r) { return r.Node == node; }),
                            m_AttachedEffects.end());
    if (m_Model)
        m_Model->ForgetEffect(node);
}

void CGAUnit::AddActionEffect(CGAEffectNode* node)
{
    if (!node)
        return;
    CGAUnitEffectHook* effects = GetUnitEffectHook();
    if (effects && !effects->HoldEffect(node, this))
        return;
    m_ActionEffects.push_back(node);
}

void CGAUnit::EndActionEffects()
{
    if (CGAUnitEffectHook* effects = GetUnitEffectHook()) {
        for (CGAEffectNode* node : m_ActionEffects)
            effects->SetLifeTime(node, 0.1f);
    }
    m_ActionEffects.clear();
}

void CGAUnit::UpdateAction()
{
    if (m_CurrentAction)
        m_CurrentAction->Update(*this, m_ActionTime, m_EventIndex);
    // Time advances after the update, so an action's first update sees time 0.
    m_ActionTime += g_FrameSeconds * m_SpeedFactor;
}

void CGAUnit::AddAttachedEffect(CGAEffectNode* node, int value)
{
    if (!node)
        return;
    // A record whose node went without a word would later end whatever node
    // took its address.
    CGAUnitEffectHook* effects = GetUnitEffectHook();
    if (effects && !effects->HoldEffect(node, this))
        return;
    m_AttachedEffects.push_back({node, value});
}

CGAAttachedEffect* CGAUnit::GetAttachedEffect(int index)
{
    if (index < 0 || index >= static_cast<int>(m_AttachedEffects.size()))
        return nullptr;
    // The pointer stays valid only until the attached effect list next changes.
    return &m_AttachedEffects[static_cast<size_t>(index)];
}

void CGAUnit::SetAttachedEffectValue(int index, int value)
{
    if (CGAAttachedEffect* record = GetAttachedEffect(index))
        record->Value = value;
}

void CGAUnit::SetAutoAttack(bool on)
{
    m_AutoAttack = on;
    if (on)
        Attack();
}

void CGAUnit::Attack()
{
    CGAUnit* target = GetTarget();
    // No attack happens without a live target, while walking a path, or while the model's variant
    // play count is one or more.
    if (!target || !m_AutoAttack || !m_Path.empty() || (m_Model && m_Model->GetVariantPlayCount() >= 1))
        return;
    FaceTo(target->m_Position.x, target->m_Position.z, true);
    // A draw below 5 picks the main hand. A unit holding only one item uses that hand; with both
    // items or none the choice is even.
    float draw = Ogre::Math::RangeRandom(0.0f, 10.0f);
    if (m_MainHandItem && !m_OffHandItem)
        draw = 0.0f;
    else if (m_OffHandItem && !m_MainHandItem)
        draw = 10.0f;
    const bool mainHand = draw < 5.0f;
    CGAUnitPart* item = mainHand ? m_MainHandItem : m_OffHandItem;
    std::string animation = mainHand ? "attack_main" : "attack_off";
    // The item's attack type extends the animation name; for example, the type sword gives
    // attack_main_sword.
    if (item && !item->AttackType.empty())
        animation += "_" + item->AttackType;
    if (m_Model)
        m_Model->SetAnimation(animation);
    // Without an item the animation still plays, but no attack effect is created.
    if (!item)
        return;
    if (CGAUnitEffectHook* effects = GetUnitEffectHook())
        effects->CreateUnitEffect("main_attack", m_Position, HandBone(mainHand), this, target);
}
