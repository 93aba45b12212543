/*
 * Drives one effect instance: an Ogre scene node with child nodes, effect objects (parts), lazily
 * built animation tracks, an optional source attach point and target attach points. Each frame
 * Update checks that the source unit still lives, writes built tracks into the scene node, then
 * either follows and faces or flies by cast mode, and then updates children, parts, auto-discharge
 * and timeline messages before counting down the lifetime. Nodes made by other nodes carry a
 * shared chain of makers (s_Making, AsMaker), and MayMake walks it to refuse an effect that would
 * make itself again within one update pass. Cleanup tears everything down once and unhooks
 * discharged nodes, the discharging node and holder units; the destructor calls it.
 */
#include "GAEffectNode.h"

#include <algorithm>

#include <OgreCamera.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAAttachPoint.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAEffectObject.h"
#include "GAGlobals.h"
#include "GAMover.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitModel.h"

namespace {

// Slots of the tracks in update order: POS_XYZ, SCALE_XYZ, POS_X, POS_Y, POS_Z,
// SCALE_X, SCALE_Y, SCALE_Z, ROTATE_X, ROTATE_Y, ROTATE_Z.
int SlotOfCode(int code)
{
    // Each code from 0 to kTrackCount-1 maps to a distinct slot, and that slot is both the index
    // into m_Tracks and the bit in m_BuiltTracks.
    static const int kSlots[CGAEffectNode::kTrackCount] = {2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 1};
    // Codes outside the range, such as -1 or kTrackCount, give -1, which TrackForCode and GetTrack
    // turn into a null track.
    return code >= 0 && code < CGAEffectNode::kTrackCount ? kSlots[code] : -1;
}

constexpr float kSlideSpeed = 3.5f; // world units per second of cast mode 5

// The chain that nodes built now take as their makers: set while a node's
// message or auto-discharge makes effects (one thread, frame order).
std::shared_ptr<const CGAEffectMaker> s_Making;

// Sets s_Making for one creation and puts the outer value back however it ends.
class MakingScope {
public:
    // Moving the current chain into m_Outer before installing the new one lets nested Make calls
    // restore their chains in reverse order.
    explicit MakingScope(std::shared_ptr<const CGAEffectMaker> chain) : m_Outer(std::move(s_Making))
    {
        s_Making = std::move(chain);
    }
    // Runs on every exit from the scope, exceptions included, so a finished creation never leaves
    // its chain in s_Making.
    ~MakingScope() { s_Making = std::move(m_Outer); }
    // Copies are deleted so one outer value cannot be restored twice.
    MakingScope(const MakingScope&) = delete;
    MakingScope& operator=(const MakingScope&) = delete;

private:
    std::shared_ptr<const CGAEffectMaker> m_Outer;
};

} // namespace

// The node takes whatever chain is in force at construction: none outside Make or MakeFromParams,
// the making node's chain inside them. m_BornPass lets MayMake tell whether the node was born in
// the current update pass; without a manager it keeps its initial value.
CGAEffectNode::CGAEffectNode() : m_Makers(s_Making)
{
    if (CGAEffectManager* manager = CGAEffectManager::getSingletonPtr())
        m_BornPass = manager->GetUpdatePass();
}

// Cleanup guards itself, so after an explicit Cleanup (as UpdateChildren does) this call does
// nothing more.
CGAEffectNode::~CGAEffectNode() { Cleanup(); }

// The scene node is created only on the first call, under that name; later calls change m_Name but
// not the scene node. Most other methods dereference m_SceneNode, so this must come first.
void CGAEffectNode::SetName(const std::string& name)
{
    m_Name = name;
    if (!m_SceneNode)
        m_SceneNode = CGAEffectManager::getSingletonPtr()->GetSceneManager()->createSceneNode(name);
}

void CGAEffectNode::SetPosition(Ogre::Vector3 position)
{
    ApplyTerrainHeight(position);
    m_SceneNode->setPosition(position);
    // Refreshes derived transforms at once, so _getDerivedPosition read later in the same frame
    // already sees the new position.
    m_SceneNode->_update(false, true);
}

Ogre::Vector3 CGAEffectNode::GetPosition() const { return m_SceneNode->getPosition(); }
void CGAEffectNode::SetScale(const Ogre::Vector3& scale) { m_SceneNode->setScale(scale); }
Ogre::Vector3 CGAEffectNode::GetScale() const { return m_SceneNode->getScale(); }
void CGAEffectNode::SetOrientation(const Ogre::Quaternion& orientation) { m_SceneNode->setOrientation(orientation); }
Ogre::Quaternion CGAEffectNode::GetOrientation() const { return m_SceneNode->getOrientation(); }

void CGAEffectNode::SetDirection(const Ogre::Vector3& direction)
{
    // Points local +Z along the direction, unlike the facing code in Update, which points local
    // -Z.
    m_SceneNode->setDirection(direction, Ogre::Node::TS_WORLD, Ogre::Vector3::UNIT_Z);
}

void CGAEffectNode::ApplyTerrainHeight(Ogre::Vector3& point) const
{
    if (!m_AccordTerrain)
        return;
    if (CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr())
        terrain->SnapToGround(point, true);
}

// A node with a source ignores this; ImposeLifeTime sets it regardless. A negative value marks the
// node endless, e.g. -1 sets m_Endless, so Update never counts it down.
void CGAEffectNode::SetLifeTime(float seconds)
{
    if (m_Source)
        return;
    m_Endless = seconds < 0.0f;
    m_LifeTime = seconds;
}

void CGAEffectNode::ImposeLifeTime(float seconds)
{
    m_Endless = seconds < 0.0f;
    m_LifeTime = seconds;
}

void CGAEffectNode::AddHolderUnit(CGAUnit* unit)
{
    // Null and duplicate units are ignored; every holder is told through ForgetEffect in Cleanup.
    if (unit && std::find(m_Holders.begin(), m_Holders.end(), unit) == m_Holders.end())
        m_Holders.push_back(unit);
}

void CGAEffectNode::RemoveHolderUnit(CGAUnit* unit)
{
    // Removes every occurrence; a unit not in the list leaves it unchanged.
    m_Holders.erase(std::remove(m_Holders.begin(), m_Holders.end(), unit), m_Holders.end());
}

void CGAEffectNode::SetAutoDischarge(const std::string& name, const std::string& secondName, float interval)
{
    m_AutoDischarge = true;
    // The timer starts full, so the first UpdateAutoDischarge after this discharges at once.
    m_AutoTimer = interval;
    m_AutoInterval = interval;
    m_AutoName = name;
    m_AutoSecondName = secondName;
}

CGAEffectAnimTrack* CGAEffectNode::TrackForCode(int code)
{
    int slot = SlotOfCode(code);
    if (slot < 0)
        return nullptr;
    if (!m_Tracks)
        m_Tracks.reset(new CGAEffectAnimTrack[kTrackCount]);
    return &m_Tracks[slot];
}

const CGAEffectAnimTrack* CGAEffectNode::GetTrack(int code) const
{
    // Before any track is built, valid codes get this shared empty track rather than null; only a
    // bad code yields null.
    static const CGAEffectAnimTrack kNotBuilt;
    int slot = SlotOfCode(code);
    if (slot < 0)
        return nullptr;
    return m_Tracks ? &m_Tracks[slot] : &kNotBuilt;
}

bool CGAEffectNode::SetNodeAnimScalar(const std::vector<CGAEffectKey2>& keys, int code, float length, bool loop,
                                      bool linear)
{
    // Vector codes and empty key lists are skipped, yet the call still reports success: this
    // method returns true on every path.
    if (code == kPosXYZ || code == kScaleXYZ || keys.empty())
        return true;
    if (CGAEffectAnimTrack* track = TrackForCode(code)) {
        CreateAnimTrack(loop, linear, *track);
        SetTrackKeys2(*track, keys, length);
        // The bit makes UpdateTracks and Cleanup visit this slot.
        m_BuiltTracks |= 1u << SlotOfCode(code);
    }
    return true;
}

bool CGAEffectNode::SetNodeAnimVector(const std::vector<CGAEffectKey4>& keys, int code, float length, bool loop,
                                      bool linear)
{
    if ((code != kPosXYZ && code != kScaleXYZ) || keys.empty())
        return true;
    // Not null-checked: kPosXYZ and kScaleXYZ must lie inside the code range that SlotOfCode
    // accepts.
    CGAEffectAnimTrack* track = TrackForCode(code);
    CreateAnimTrack(loop, linear, *track);
    SetTrackKeys4(*track, keys, length);
    m_BuiltTracks |= 1u << SlotOfCode(code);
    return true;
}

void CGAEffectNode::AddChild(CGAEffectNode* child)
{
    // A child belongs to this node's definition: what made this node made it too.
    child->m_Makers = AsMaker();
    // Ogre's addChild throws when the node already has a parent, so any earlier parent is detached
    // first. The child is owned from here on and deleted in UpdateChildren or Cleanup.
    if (Ogre::Node* parent = child->m_SceneNode->getParent())
        parent->removeChild(child->m_SceneNode);
    m_SceneNode->addChild(child->m_SceneNode);
    m_Children.push_back(child);
}

void CGAEffectNode::AddEffectObject(CGAEffectObject* part)
{
    // The node owns the part from here on; Cleanup deletes it.
    m_Parts.push_back(part);
    part->SetParentNode(m_SceneNode);
}

CGAUnit* CGAEffectNode::GetSourceUnit() const { return m_Source ? m_Source->GetUnit() : nullptr; }

void CGAEffectNode::AttachToUnit(CGAUnit* unit, bool force)
{
    // Children are handled first so they get the unit even when this node returns early; with
    // force false a child attaches only if it has a link name.
    for (CGAEffectNode* child : m_Children)
        child->AttachToUnit(unit, false);
    if (!unit || unit->IsRemoveDue())
        return;
    if (!force && m_LinkName.empty())
        return;
    // A second attach only swaps the unit on the existing attach point.
    if (m_Source) {
        m_Source->SetUnit(unit);
        return;
    }
    m_Source = new CGAAttachPoint;
    m_Source->SetUnit(unit);
    CGAUnitModel* model = unit->GetModel();
    // Only following modes (cast mode 0 or below) with a model are reparented onto the model's
    // scene node at zero offset; flying modes keep their parent and get positions from the flight.
    if (m_CastMode <= 0 && model) {
        if (Ogre::Node* parent = m_SceneNode->getParent())
            parent->removeChild(m_SceneNode);
        model->GetSceneNode()->addChild(m_SceneNode);
        m_SceneNode->setPosition(Ogre::Vector3::ZERO);
        m_SceneNode->_update(false, true);
    }
}

void CGAEffectNode::AddTarget(CGAUnit* unit)
{
    if (!unit)
        return;
    // Each target gets its own attach point, owned by this node and deleted in Update once its
    // unit is gone, or in Cleanup.
    auto* point = new CGAAttachPoint;
    point->SetUnit(unit);
    point->SetTagName("target");
    m_Targets.push_back(point);
}

void CGAEffectNode::SetVisible(bool visible)
{
    for (CGAEffectNode* child : m_Children)
        child->SetVisible(visible);
    for (CGAEffectObject* part : m_Parts)
        part->SetVisible(visible);
    // Discharged endless nodes live outside m_Children, so they are reached separately.
    for (CGAEffectNode* node : m_Discharged)
        node->SetVisible(visible);
}

std::vector<std::string> CGAEffectNode::SplitCommaList(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    // Example: "a,,b," gives "a", "", "b": empty middle pieces are kept, a trailing one is
    // dropped, "," gives one empty piece and "" gives none.
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', start)) {
        pieces.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
    if (start < text.size())
        pieces.push_back(text.substr(start));
    return pieces;
}

std::shared_ptr<const CGAEffectMaker> CGAEffectNode::AsMaker() const
{
    // Each link is immutable and shared, so nodes made by siblings share the tail of their chains.
    return std::make_shared<const CGAEffectMaker>(CGAEffectMaker{m_EffectName, m_BornPass, m_Makers});
}

bool CGAEffectNode::MayMake(const std::string& effect) const
{
    const unsigned pass = CGAEffectManager::getSingletonPtr()->GetUpdatePass();
    // The nearest earlier node of that definition decides: the round since it
    // either waited for a later update somewhere, or it closes in this one.
    bool sameUpdate = m_BornPass == pass;
    bool refused = false;
    if (effect == m_EffectName) {
        // An effect making its own kind is refused only if this node was born in this same pass.
        refused = sameUpdate;
    } else {
        for (const CGAEffectMaker* maker = m_Makers.get(); maker; maker = maker->Up.get()) {
            // Example: in pass 7, chain A(7) > B(7) > this C(7) asking to make A is refused and
            // reported as "A > B > C > A"; had B been born in pass 6, sameUpdate would turn false
            // at B and A would be allowed.
            sameUpdate = sameUpdate && maker->BornPass == pass;
            if (maker->Effect == effect) {
                refused = sameUpdate;
                break;
            }
        }
    }
    if (!refused)
        return true;
    // The chain is written out only for the report: effects make effects all game long.
    std::string chain = m_EffectName;
    if (effect != m_EffectName) {
        for (const CGAEffectMaker* maker = m_Makers.get(); maker; maker = maker->Up.get()) {
            chain = maker->Effect + " > " + chain;
            if (maker->Effect == effect)
                break;
        }
    }
    CGAEffectManager* manager = CGAEffectManager::getSingletonPtr();
    manager->ReportScriptError("effect " + effect + manager->DescribeDefinition(effect) + " makes itself (" + chain +
                               " > " + effect + "); not made again");
    return false;
}

CGAEffectNode* CGAEffectNode::Make(const std::string& effect, bool notInList, CGAEffectNode* parent)
{
    // A refused effect creates nothing and returns null.
    if (!MayMake(effect))
        return nullptr;
    // While the scope lives, every node CreateEffect builds takes this node's chain as its makers.
    MakingScope scope(AsMaker());
    return CGAEffectManager::getSingletonPtr()->CreateEffect(effect, "", notInList, parent);
}

CGAEffectNode* CGAEffectNode::MakeFromParams(const std::string& effect)
{
    if (!MayMake(effect))
        return nullptr;
    MakingScope scope(AsMaker());
    CGAEffectParams params;
    params.Name = effect;
    return CGAEffectManager::getSingletonPtr()->CreateEffectFromParams(params);
}

void CGAEffectNode::EndNow()
{
    // Ends the countdown and clears the endless flag, so the node can no longer outlive its
    // lifetime.
    m_LifeTime = -1.0f;
    m_Endless = false;
}

void CGAEffectNode::KeepIfEndless(CGAEffectNode* node)
{
    // Only endless nodes are kept; the back pointer lets Cleanup on either side unhook the other.
    if (!node->IsEndless())
        return;
    m_Discharged.push_back(node);
    node->m_DischargedBy = this;
}

void CGAEffectNode::ForgetDischarged(CGAEffectNode* node)
{
    m_Discharged.erase(std::remove(m_Discharged.begin(), m_Discharged.end(), node), m_Discharged.end());
}

bool CGAEffectNode::Update()
{
    const float dt = g_FrameSeconds;

    // A node with a source ends when its unit is gone or due for removal; a node without one ends
    // at once in any flying cast mode, since flights start from the source.
    if (m_Source) {
        CGAUnit* unit = m_Source->GetUnit();
        if (!unit || unit->IsRemoveDue()) {
            EndNow();
            return false;
        }
    } else if (m_CastMode >= 1) {
        EndNow();
        return false;
    }
    if (GetLifeTime() <= 0.0f)
        return false;

    // Only the first lost target is handled per frame; the lifetime is left alone, so a following
    // node (cast mode 0 or below) carries on without its source.
    for (size_t i = 0; i < m_Targets.size(); ++i) {
        if (!m_Targets[i]->GetUnit()) {
            delete m_Targets[i];
            m_Targets.erase(m_Targets.begin() + static_cast<std::ptrdiff_t>(i));
            // The node no longer belongs to its source; a flight ends next frame.
            delete m_Source;
            m_Source = nullptr;
            m_CurrentTarget = nullptr;
            return false;
        }
    }
    // Only the first target steers facing, flights and auto-discharge.
    m_CurrentTarget = m_Targets.empty() ? nullptr : m_Targets.front();

    UpdateTracks(dt);

    // Cast modes above 10 fall back to following.
    if (m_CastMode > 10)
        m_CastMode = 0;
    if (m_CastMode <= 0) {
        UpdateFollowAndFace();
    } else {
        // StartFlight runs whenever m_Mover is empty; modes 3 and 4 leave it empty.
        if (!m_Mover)
            StartFlight();
        UpdateFlight(dt);
    }

    UpdateChildren();
    for (CGAEffectObject* part : m_Parts)
        part->Update();
    UpdateAutoDischarge(dt);
    UpdateTimeline(dt);

    if (CGAUnit* unit = GetSourceUnit()) {
        // A source unit at zero hp or below ends the node, except when its unit type is 5.
        if (unit->GetIntAttribute(CGAAttributeSlot::kHp) <= 0 && unit->GetType() != 5) {
            // The endless flag stays: an endless node lives on until its unit goes.
            m_LifeTime = -1.0f;
            return false;
        }
    }

    // The lifetime counts down only while no flight is in progress (no mover, or arrived) or in
    // mode 5, and never for endless nodes. Example: dt 0.02 and lifetime 1.0 give 0.98, with
    // m_Elapsed up by 0.02.
    if ((!m_Mover || m_Mover->IsArrived() || m_CastMode == 5) && !m_Endless) {
        m_Elapsed += dt;
        m_LifeTime -= dt;
    }
    return true;
}

void CGAEffectNode::PrefetchFields() const
{
    // The fields each step reads are declared first, before the name.
    const char* self = reinterpret_cast<const char*>(this);
    const char* end = reinterpret_cast<const char*>(&m_Name);
    // Touches each 64-byte line from the object's start up to m_Name; this depends on the field
    // order in the class declaration. Prefetches are hints only and change no result.
    for (const char* line = self; line < end; line += 64)
        __builtin_prefetch(line);
}

void CGAEffectNode::PrefetchReferenced() const
{
    // Warms the first line of each referenced object before Update reads it; results do not depend
    // on it.
    if (m_Source)
        __builtin_prefetch(m_Source);
    if (!m_Targets.empty())
        __builtin_prefetch(m_Targets.data());
    if (!m_Parts.empty())
        __builtin_prefetch(m_Parts.data());
    if (m_SceneNode)
        __builtin_prefetch(m_SceneNode);
    if (const void* entry = FirstEntryAddress())
        __builtin_prefetch(entry);
}

void CGAEffectNode::PrefetchParts() const
{
    // A part's update reads its first two lines (the parent node, the material
    // and what its channels write into); the scene node's position, orientation
    // and object list lie beyond its first line.
    for (const CGAEffectObject* part : m_Parts) {
        __builtin_prefetch(part);
        __builtin_prefetch(reinterpret_cast<const char*>(part) + 64);
    }
    if (!m_Targets.empty())
        __builtin_prefetch(m_Targets.front());
    if (m_SceneNode) {
        const char* node = reinterpret_cast<const char*>(m_SceneNode);
        __builtin_prefetch(node + 64);
        __builtin_prefetch(node + 128);
        __builtin_prefetch(node + 192);
    }
}

void CGAEffectNode::PrefetchPartFields() const
{
    // Each part decides which of its own fields to warm.
    for (const CGAEffectObject* part : m_Parts)
        part->PrefetchFields();
}

void CGAEffectNode::PrefetchPartObjects() const
{
    for (const CGAEffectObject* part : m_Parts)
        part->PrefetchObjects();
}

void CGAEffectNode::UpdateTracks(float dt)
{
    // Slots run in ascending order, so single-axis position tracks (2 to 4) override one component
    // after the whole-vector track (slot 0), and scale likewise.
    for (int slot = 0; slot < kTrackCount; ++slot) {
        if (!(m_BuiltTracks & (1u << slot)))
            continue;
        CGAEffectAnimTrack& track = m_Tracks[slot];
        if (!track.IsBuilt())
            continue;
        AdvanceTrack(track, dt);
        // The carrier's position holds the track's value; scalar tracks use only x.
        Ogre::Vector3 p = track.Carrier->getPosition();
        Ogre::Vector3 position = m_SceneNode->getPosition();
        Ogre::Vector3 scale = m_SceneNode->getScale();
        switch (slot) {
        case 0:
            ApplyTerrainHeight(p);
            m_SceneNode->setPosition(p);
            break;
        case 1:
            m_SceneNode->setScale(p);
            break;
        case 2:
        case 3:
        case 4:
            // Example: slot 3 writes position[1], the y component, then snaps the whole position
            // to the terrain if terrain following is on.
            position[slot - 2] = p.x;
            ApplyTerrainHeight(position);
            m_SceneNode->setPosition(position);
            break;
        case 5:
        case 6:
        case 7:
            scale[slot - 5] = p.x;
            m_SceneNode->setScale(scale);
            break;
        default: {
            static const Ogre::Vector3 kAxes[3] = {Ogre::Vector3::UNIT_X, Ogre::Vector3::UNIT_Y,
                                                   Ogre::Vector3::UNIT_Z};
            // Each rotate track replaces the whole orientation, so when several are built, the
            // highest slot wins. Example: 90 on slot 9 gives 90 degrees about Y.
            m_SceneNode->setOrientation(Ogre::Quaternion(Ogre::Degree(p.x), kAxes[slot - 8]));
            break;
        }
        }
    }
}

void CGAEffectNode::UpdateFollowAndFace()
{
    // A link name of "null" turns following off; any other non-empty link name is applied to the
    // attach point once and then cleared, so later frames skip re-tagging.
    if (m_Source && m_LinkName != "null") {
        if (!m_LinkName.empty()) {
            m_Source->SetTagName(m_LinkName);
            m_LinkName.clear();
        }
        m_SceneNode->setPosition(m_Source->GetPosition(true));
        if (m_SceneNode->getInheritOrientation())
            m_SceneNode->setOrientation(m_Source->GetOrientation());
    }
    switch (m_FaceMode) {
    case 0: {
        CGACameraController* camera = CGACameraController::getSingletonPtr();
        if (!camera || !camera->GetCamera())
            break;
        // Mode 0 points local -Z along the camera's view direction, from the camera position to
        // its look-at point.
        Ogre::Vector3 direction = *camera->GetLookAt() - camera->GetCamera()->getDerivedPosition();
        m_SceneNode->setDirection(direction, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
        m_SceneNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
        break;
    }
    case 1:
        // Without a current target, the last stored target point is kept.
        if (m_CurrentTarget)
            m_TargetPoint = m_CurrentTarget->GetPosition(false);
        // Mode 1 points local -Z from the target point toward the node.
        m_SceneNode->setDirection(m_SceneNode->_getDerivedPosition() - m_TargetPoint, Ogre::Node::TS_WORLD,
                                  Ogre::Vector3::NEGATIVE_UNIT_Z);
        m_SceneNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
        break;
    case 9: {
        if (m_CurrentTarget)
            m_TargetPoint = m_CurrentTarget->GetPosition(false);
        Ogre::Vector3 derived = m_SceneNode->_getDerivedPosition();
        m_SceneNode->setDirection(m_TargetPoint - derived, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
        m_SceneNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
        Ogre::Vector3 scale = m_SceneNode->_getDerivedScale();
        // Mode 9 stretches local z to the distance so the node reaches the target. Example: node
        // at (0,0,0), target at (0,0,10) gives scale.z 10.
        scale.z = derived.distance(m_TargetPoint);
        m_SceneNode->setScale(scale);
        break;
    }
    default:
        break;
    }
}

void CGAEffectNode::StartFlight()
{
    if (!m_Source)
        return;
    if (!m_LinkName.empty()) {
        m_Source->SetTagName(m_LinkName);
        m_LinkName.clear();
    } else {
        // Without a link name, the flight starts from the "release" tag.
        m_Source->SetTagName("release");
    }
    // The mover works in integer coordinates at 100 per world unit: (1.25, 0, 3) becomes (125, 0,
    // 300).
    Ogre::Vector3 start = m_Source->GetPosition(false) * 100.0f;
    Ogre::Vector3 goal = Ogre::Vector3::ZERO;
    if ((m_CastMode == 1 || m_CastMode == 2) && m_CurrentTarget)
        goal = m_CurrentTarget->GetPosition(false) * 100.0f;
    CGAUnit* unit = m_Source->GetUnit();
    if (m_CastMode == 3 || m_CastMode == 4) {
        if (!unit)
            return;
        if (m_CastMode == 3) {
            unit->FaceTo(m_TargetPoint.x, m_TargetPoint.z, true);
            // Mode 3 turns the unit toward the target point and sets the speed at 180 per unit of
            // distance, so 10 units gives 1800; mode 4 uses a fixed 1500.
            m_FlightSpeed = unit->GetPosition().distance(m_TargetPoint) * 180.0f;
        } else {
            m_FlightSpeed = 1500.0f;
        }
        // Timed unit moves hand back no mover in this game.
        unit->MoveToTimed(m_TargetPoint.x, m_TargetPoint.z, static_cast<int>(m_FlightSpeed));
        m_Mover.reset();
        return;
    }
    if (m_CastMode == 1 || m_CastMode == 2 || m_CastMode == 5) {
        m_Mover.reset(new CGAMover(CGAIntVector3(start), CGAIntVector3(goal), true));
        if (m_CastMode == 5) {
            // Without a target there is nothing to slide toward: the node stands.
            m_SlideDirection = Ogre::Vector3::ZERO;
            if (m_CurrentTarget) {
                Ogre::Vector3 slide = m_Source->GetPosition(false) - m_CurrentTarget->GetPosition(false);
                slide.y = 0.0f;
                // Example: source (0,0,0), target (3,5,4) gives (-3,0,-4), normalised to
                // (-0.6,0,-0.8); UpdateFlight subtracts it, so the node slides toward the target.
                m_SlideDirection = slide.normalisedCopy();
            }
        }
    }
}

void CGAEffectNode::UpdateFlight(float dt)
{
    if (m_CastMode == 5) {
        if (m_SlideDirection != Ogre::Vector3::ZERO) {
            m_SceneNode->setDirection(m_SlideDirection, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
            // Example: dt 0.1 moves the node 0.35 units.
            m_SceneNode->setPosition(m_SceneNode->getPosition() - m_SlideDirection * dt * kSlideSpeed);
        }
        return;
    }
    if (m_CastMode == 1 || m_CastMode == 2) {
        if (!m_Mover || m_Mover->IsArrived())
            return;
        if (m_CastMode == 1 && m_CurrentTarget) {
            // Mode 1 retargets the mover every frame to follow a moving target; mode 2 keeps the
            // goal set at launch.
            m_Mover->SetTarget(CGAIntVector3(m_CurrentTarget->GetPosition(false) * 100.0f));
            if (!m_CurrentTarget->GetUnit())
                m_LifeTime = -1.0f;
        }
        // The node is placed before the step, so it sits one step behind the mover, and local -Z
        // then points from the mover's new position back toward the node. Example: dt 0.016 at
        // speed 1500 steps 24.
        m_SceneNode->setPosition(m_Mover->GetPosition());
        m_Mover->Step(static_cast<int>(dt * m_FlightSpeed));
        Ogre::Vector3 direction = m_SceneNode->_getDerivedPosition() - m_Mover->GetPosition();
        m_SceneNode->setDirection(direction, Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
        m_SceneNode->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
        return;
    }
    if (m_CastMode == 3 || m_CastMode == 4) {
        CGAUnit* unit = GetSourceUnit();
        // Once the unit stops moving, the node drops to cast mode 0 and follows again.
        if (!unit || !unit->GetMover()) {
            m_Mover.reset();
            m_CastMode = 0;
            return;
        }
        Ogre::Vector3 point = m_Source->GetPosition(false);
        m_SceneNode->setDirection(m_SceneNode->_getDerivedPosition() - point, Ogre::Node::TS_WORLD,
                                  Ogre::Vector3::NEGATIVE_UNIT_Z);
        m_SceneNode->setPosition(point);
    }
}

void CGAEffectNode::UpdateChildren()
{
    // The index advances only for kept children; expired ones are erased, cleaned up and deleted
    // here. A child's Update result is not used.
    for (size_t i = 0; i < m_Children.size();) {
        CGAEffectNode* child = m_Children[i];
        if (child->GetLifeTime() > 0.0f) {
            // Each live child takes this node's target point before its own update.
            child->SetTargetPosition(m_TargetPoint);
            child->Update();
            ++i;
        } else {
            m_Children.erase(m_Children.begin() + static_cast<std::ptrdiff_t>(i));
            child->Cleanup();
            delete child;
        }
    }
}

void CGAEffectNode::UpdateAutoDischarge(float dt)
{
    if (!m_AutoDischarge)
        return;
    // Example: interval 0.5 and dt 0.2 give a timer of 0, 0.2, 0.4, 0.6, and the next update
    // discharges, so after the first discharge one fires every fourth frame.
    if (m_AutoTimer < m_AutoInterval) {
        m_AutoTimer += dt;
        return;
    }
    m_AutoTimer = 0.0f;
    if (m_AutoName.empty())
        return;
    // A node that may not discharge on its first update would start the same
    // round again on every later one: its discharging ends.
    if (!MayMake(m_AutoName)) {
        m_AutoDischarge = false;
        return;
    }
    CGAEffectNode* node = MakeFromParams(m_AutoName);
    if (!node)
        return;
    // The new node takes this node's source unit (forced attach), first target, derived position,
    // target point and cast mode.
    if (m_Source)
        node->AttachToUnit(m_Source->GetUnit(), true);
    if (m_CurrentTarget)
        node->AddTarget(m_CurrentTarget->GetUnit());
    node->SetPosition(m_SceneNode->_getDerivedPosition());
    node->SetTargetPosition(m_TargetPoint);
    node->SetCastMode(m_CastMode);
}

void CGAEffectNode::UpdateTimeline(float dt)
{
    // After a flight, the last frame of the node's life fires whatever is left.
    const bool lastFrame = m_Mover && m_Mover->IsArrived() && m_LifeTime < dt;
    // Messages due at or before m_Elapsed are handed to HandleMessage.
    FireDue([this, lastFrame](float time) { return time <= m_Elapsed || lastFrame; },
            [this](const CGAEffectParams& message) { HandleMessage(message); });
}

void CGAEffectNode::Cleanup()
{
    if (m_CleanedUp)
        return;
    // Set first, so any call back into Cleanup while tearing down returns at once.
    m_CleanedUp = true;
    for (CGAEffectObject* part : m_Parts)
        delete part;
    m_Parts.clear();
    for (CGAEffectNode* child : m_Children) {
        child->Cleanup();
        delete child;
    }
    m_Children.clear();
    // Discharged nodes live on in the manager's list and end shortly after this one.
    for (CGAEffectNode* node : m_Discharged) {
        node->m_DischargedBy = nullptr;
        // Discharged nodes that have a source ignore SetLifeTime and keep their own lifetime.
        node->SetLifeTime(0.1f);
    }
    m_Discharged.clear();
    if (m_DischargedBy) {
        m_DischargedBy->ForgetDischarged(this);
        m_DischargedBy = nullptr;
    }
    std::vector<CGAUnit*> holders;
    // Swapping first means a ForgetEffect that calls back into RemoveHolderUnit works on an empty
    // list, not the one being walked.
    holders.swap(m_Holders);
    for (CGAUnit* unit : holders)
        unit->ForgetEffect(this);
    m_Mover.reset();
    // Tracks are destroyed before the scene node; children's scene nodes were already destroyed by
    // their own Cleanup above.
    for (int slot = 0; slot < kTrackCount; ++slot)
        if (m_BuiltTracks & (1u << slot))
            DestroyAnimTrack(m_Tracks[slot]);
    m_BuiltTracks = 0;
    if (m_SceneNode) {
        CGAEffectManager::getSingletonPtr()->GetSceneManager()->destroySceneNode(m_SceneNode);
        m_SceneNode = nullptr;
    }
    delete m_Source;
    m_Source = nullptr;
    m_CurrentTarget = nullptr;
    for (CGAAttachPoint* point : m_Targets)
        delete point;
    m_Targets.clear();
}
