#pragma once
// One unit on the map: an attribute store with a name, a place, actions, a target
// and the removal countdown. Only the unit manager creates and deletes units, and
// never in the frame a unit is marked: SetRemoving starts a countdown, and the
// manager deletes the unit once it is due, so other units and effects may keep
// pointers to it for the rest of the frame.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include "GAAttribute.h"
#include "GAUnitPart.h"

namespace Ogre {
class SceneManager;
class SceneNode;
} // namespace Ogre

class CGAAttachPoint;
class CGAEffectNode;
class CGAUnit;
class CGAMover;
class CGAUnitAction;
class CGAUnitManager;
class CGAUnitModel;
struct CGAUnitTemplate;

// Told of a unit's walk. No part of the game sets one; tools and tests may.
class CGAUnitMoveListener {
public:
    virtual ~CGAUnitMoveListener() = default;
    // The unit reached a path point at (x, z) and walks on toward (nextX, nextZ).
    virtual void OnWaypoint(CGAUnit& unit, float x, float z, float nextX, float nextZ) = 0;
    // The unit came within 2 of the way-point trigger (x, z); its triggers are dropped.
    virtual void OnTrigger(CGAUnit& unit, int x, int z) = 0;
};

// An effect node kept by the unit with a value of its owner's choosing; the node
// ends when the unit is deleted.
struct CGAAttachedEffect {
    CGAEffectNode* Node = nullptr;
    int Value = 0;
};

class CGAUnit : public CGAAttribute {
public:
    // A unit at the origin, facing yaw 0, fully transparent and fading in. With a
    // scene manager it gets a model, shown under `rootNode` at once.
    CGAUnit(Ogre::SceneManager* sceneManager, Ogre::SceneNode* rootNode);
    // Deletes the model and a mover, ends the action's effects and clears every
    // attach point that still follows the unit.
    ~CGAUnit() override;
    CGAUnit(const CGAUnit&) = delete;
    CGAUnit& operator=(const CGAUnit&) = delete;

    // Marks (or unmarks) the unit for removal in `countdownMs`; a marked unit fades
    // out, an unmarked one fades back in.
    void SetRemoving(bool removing, int countdownMs);
    bool IsRemoving() const { return m_Removing; }
    // Marked, and the countdown has fallen below 0.
    bool IsRemoveDue() const { return m_Removing && m_RemoveCountdown < 0; }
    int GetRemoveCountdown() const { return m_RemoveCountdown; }
    // Lowers the countdown by `ms` while the unit is marked (the start of its update).
    void CountDownRemoval(int ms);

    // The manager names a unit when it makes it and finds it by that name: a live
    // unit is not renamed.
    void SetUnitName(const std::string& name) { m_UnitName = name; }
    std::string GetUnitName() const { return m_UnitName; }
    void SetTypeName(const std::string& name) { m_TypeName = name; }
    const std::string& GetTypeName() const { return m_TypeName; }
    void SetId(uint64_t id) { m_Id = id; }
    uint64_t GetId() const { return m_Id; }
    void SetTemplate(CGAUnitTemplate* unitTemplate) { m_Template = unitTemplate; }
    CGAUnitTemplate* GetTemplate() const { return m_Template; }

    // The frame step: movement, fading, colour, model and action, timers, then the
    // behaviour of its type. Run by the unit manager once per frame.
    bool Update();
    // The nearest enemy along x within the range, in the lane band of the unit's
    // vision, searching `halfWidth` cells to each side in x; becomes the target.
    CGAUnit* FindTarget(int halfWidth, int unused = 0);
    // Target and path searches made by all units so far (for figures and tests).
    static uint64_t GetTargetSearchCount() { return s_TargetSearches; }
    static uint64_t GetPathSearchCount() { return s_PathSearches; }

    // Places the unit's origin (snapped to the ground when following the terrain);
    // the unit then stands there (its move target is its world position).
    void SetPosition(const Ogre::Vector3& position);
    // SetPosition (x, 0, z).
    void SetPositionXZ(float x, float z);
    const Ogre::Vector3& GetPosition() const { return m_Position; }
    // Position plus model offset.
    Ogre::Vector3 GetWorldPosition() const { return m_Position + m_ModelOffset; }
    const Ogre::Vector3& GetMoveTarget() const { return m_MoveTarget; }
    // Sets y to the ground under the unit when following the terrain (collidable
    // objects may carry it); answers whether it followed.
    bool SnapToTerrain();
    // Turns the model node to the orientation.
    void SetOrientation(const Ogre::Quaternion& orientation);
    const Ogre::Quaternion& GetOrientation() const { return m_Orientation; }
    // Scales the unit and its model node.
    void SetScale(float x, float y, float z);
    const Ogre::Vector3& GetScale() const { return m_Scale; }
    void SetModelOffset(const Ogre::Vector3& offset) { m_ModelOffset = offset; }
    const Ogre::Vector3& GetModelOffset() const { return m_ModelOffset; }
    void SetCollideScale(const Ogre::Vector3& scale) { m_CollideScale = scale; }
    const Ogre::Vector3& GetCollideScale() const { return m_CollideScale; }
    void SetTagOffset(const Ogre::Vector3& offset) { m_TagOffset = offset; }
    // With `local` the tag offset, else the world position plus the tag offset; also
    // written to `out`.
    Ogre::Vector3& GetTagPosition(Ogre::Vector3& out, bool local) const;
    void SetRadius(float radius) { m_Radius = radius; }
    float GetRadius() const { return m_Radius; }
    // Walking speed in world units per second; also scales turning.
    void SetSpeed(float speed) { m_Speed = speed; }
    float GetSpeed() const { return m_Speed; }
    void SetTerrainFollow(bool follow) { m_TerrainFollow = follow; }
    bool GetTerrainFollow() const { return m_TerrainFollow; }
    // 1, or 0.5 while slowed; scales walking and the action clock.
    void SetSpeedFactor(float factor) { m_SpeedFactor = factor; }
    float GetSpeedFactor() const { return m_SpeedFactor; }

    // Heading and yaw both become `degrees`, wrapped once into 0..360.
    void SetYaw(float degrees);
    float GetYaw() const { return m_Yaw; }
    float GetHeading() const { return m_Heading; }
    // Heads toward the point (x, z); with `atOnce` and a speed above 0 the yaw
    // follows at once, otherwise the unit turns there over the next frames.
    void FaceTo(float x, float z, bool atOnce);

    // Where an enemy walks (cell coordinates; (0, 0) at start).
    void SetGoal(int x, int z)
    {
        m_GoalX = x;
        m_GoalZ = z;
    }
    std::pair<int, int> GetGoal() const { return {m_GoalX, m_GoalZ}; }
    // Appends a point to walk to.
    void AddPathPoint(const Ogre::Vector3& point) { m_Path.push_back(point); }
    // Appends (x, current height, z).
    void AddPathPointXZ(float x, float z) { m_Path.emplace_back(x, m_Position.y, z); }
    const std::vector<Ogre::Vector3>& GetPath() const { return m_Path; }
    // Empties the path; the unit stands where it is.
    void StopMoving();
    // True while the path has points.
    bool IsMoving() const { return !m_Path.empty(); }
    // Sets the x and z of the point walked to now.
    void SetMoveTargetXZ(float x, float z)
    {
        m_MoveTarget.x = x;
        m_MoveTarget.z = z;
    }
    // Timed moves are not supported: nothing happens, the answer is 0.
    int MoveToTimed(float x, float z, int milliseconds);
    // The mover that drives the unit instead of its path, or null.
    CGAMover* GetMover() const { return m_Mover.get(); }
    // Hands the unit a mover (owned; deleted once it has arrived).
    void SetMover(std::unique_ptr<CGAMover> mover);
    // Once per frame: turning toward the heading, the mover or the path walk, and
    // the switch between "run" and "ready".
    void UpdateMove();

    // Rides `mount` (null or the unit itself: nothing): the mount takes the rider's
    // yaw, stops following the terrain and carries the rider at its ride bone. A
    // mount ridden before is left (Dismount); a rider the mount carried steps off.
    void Ride(CGAUnit* mount);
    // Leaves the mount, which is removed in 1000 ms; the unit stands on the ground.
    void Dismount();
    CGAUnit* GetMount() const { return m_Mount; }
    CGAUnit* GetRider() const { return m_Rider; }
    // Moves the unit to (x, z) and stands it there, unless it is within an
    // approximate distance of 3 already.
    void MoveIfFar(float x, float z);
    // The listener of the walk (not owned; null for none).
    void SetListener(CGAUnitMoveListener* listener) { m_Listener = listener; }
    CGAUnitMoveListener* GetListener() const { return m_Listener; }
    // Adds a point whose approach (within 2) the walk reports to the listener once.
    void AddWaypointTrigger(int x, int z) { m_WaypointTriggers.emplace_back(x, z); }
    const std::vector<std::pair<int, int>>& GetWaypointTriggers() const { return m_WaypointTriggers; }
    // Tells the listener (when set) that the unit reached (x, z) and walks on to (nextX, nextZ).
    void NotifyListener(float x, float z, float nextX, float nextZ);

    // Keeps an effect node until the node goes; it gets a life time of 0 when the
    // unit is deleted. A node the effect hook cannot watch is not kept.
    void AddAttachedEffect(CGAEffectNode* node, int value = 0);
    // The record at `index`, or null when out of range.
    CGAAttachedEffect* GetAttachedEffect(int index);
    int GetAttachedEffectCount() const { return static_cast<int>(m_AttachedEffects.size()); }
    // Sets the value of the record at `index` (out of range: nothing).
    void SetAttachedEffectValue(int index, int value);

    // Switches the hand attack on or off; switching it on attacks once.
    void SetAutoAttack(bool on);
    bool GetAutoAttack() const { return m_AutoAttack; }
    // A hand attack on the target, with the main- or off-hand item: only with a
    // target, the mode on, no path and no variant animation playing.
    void Attack();

    // Called once the manager has given the unit its id; does nothing.
    void OnCreated(uint64_t id);
    // Called at the end of SetPosition; does nothing and answers true.
    bool OnPlaced();

    // Shows or hides the model.
    void SetVisible(bool visible);
    // The model; null for a unit made without a scene manager.
    CGAUnitModel* GetModel() const { return m_Model.get(); }

    // Queues the part under its part type and bone until it has loaded.
    void RequestPart(CGAUnitPart* part);
    // Queues every choice part of that name of the template, in order; nothing
    // without a template or for a name it lacks.
    void RequestChoiceParts(const std::string& partName);
    // Queues a hand item on "Bone16" (main hand) or "Bone20" (off hand), under
    // that bone's name, and remembers it as the hand's item.
    void RequestHandItem(CGAUnitPart* part, bool mainHand);
    // Takes the hand's item off the model (a request still waiting too) and forgets it.
    void RemoveHandItem(bool mainHand);
    CGAUnitPart* GetHandItem(bool mainHand) const { return mainHand ? m_MainHandItem : m_OffHandItem; }
    const std::vector<CGAPartRequest>& GetPartRequests() const { return m_PartRequests; }
    // The part step of the update: puts every loaded part on the model, in
    // request order. False when the model still has no master entity after a
    // request was examined: the update then ends for this frame.
    bool ServePartRequests();

    // Tint; its fourth component becomes the target alpha.
    void SetColour(const Ogre::Vector4& colour);
    const Ogre::Vector4& GetColour() const { return m_Tint; }
    void SetTargetAlpha(float alpha) { m_TargetAlpha = alpha; }
    float GetTargetAlpha() const { return m_TargetAlpha; }
    float GetAlpha() const { return m_Alpha; }

    // The grid cell the unit is filed in; (0, 0) until the manager files it.
    std::pair<int, int> GetCell() const { return {m_CellX, m_CellZ}; }
    void SetCell(int x, int z)
    {
        m_CellX = x;
        m_CellZ = z;
    }

    void SetTarget(CGAUnit* target) { m_Target = target; }
    // The target; one that is being removed is dropped first.
    CGAUnit* GetTarget();
    // The target as it stands, without the removal test.
    CGAUnit* PeekTarget() const { return m_Target; }

    // Attach points register while they follow the unit, so that deleting the
    // unit clears them (CGAAttachPoint::SetUnit calls these).
    void AddAttachPoint(CGAAttachPoint* point);
    void RemoveAttachPoint(CGAAttachPoint* point);

    // Appends an action (not owned: actions belong to the template).
    void AddAction(CGAUnitAction* action);
    // Fills the name cache for every action of the list at once, so that playing
    // an action later allocates nothing (unit creation calls it).
    void IndexActions();
    // Empties the action list and the name cache.
    void ClearActions();
    // The action list again from the template (nothing without a template).
    void ReloadActions();
    // Removes the action at `index` (out of range: nothing); the name cache restarts.
    void RemoveAction(int index);
    // Starts an action of that name: one of the variants, drawn among those whose
    // probability beats RangeRandom(0, 100) (all when none does) with rand().
    // Nothing when the unit has no action of that name.
    void PlayAction(const std::string& name);
    // Starts `action` (restarting it when it plays already) unless the current
    // action's level is higher; the current action's effects end.
    void SetAction(CGAUnitAction* action);
    // SetAction of the action at `index` of the list; out of range: nothing.
    void SetActionByIndex(int index);
    // Every effect the current action keeps gets a life time of 0.1 s; the list empties.
    void EndActionEffects();
    // One frame of the current action; the action clock then advances by
    // g_FrameSeconds times the speed factor.
    void UpdateAction();
    CGAUnitAction* GetCurrentAction() const { return m_CurrentAction; }
    float GetActionTime() const { return m_ActionTime; }
    int GetEventIndex() const { return m_EventIndex; }
    // Counts every action start; lets an event tell that it started another action.
    unsigned GetActionStartCount() const { return m_ActionStarts; }
    // Keeps an effect that must end when the current action changes (until the
    // node goes; a node the effect hook cannot watch is not kept).
    void AddActionEffect(CGAEffectNode* node);
    const std::vector<CGAEffectNode*>& GetActionEffects() const { return m_ActionEffects; }
    // Called by an effect node that is going: the unit's lists (the action's
    // effects, the model's effect parts) must not keep it.
    void ForgetEffect(CGAEffectNode* node);
    const std::vector<CGAUnitAction*>& GetActions() const { return m_Actions; }

private:
    friend class CGAUnitManager; // files the unit in its grid through the links below

    // The death step; runs once in a unit's life.
    void Die();
    // Fills the path toward the goal (enemies without a target).
    void WalkToGoal();
    bool UpdateIncome();
    bool UpdateHealer();
    void UpdateFighter();
    // The map's logic value under the unit's origin.
    int LogicValueHere() const;
    void PlaceModelNode();
    void TurnModelNode();
    // Reports the first way-point trigger within 2 of the unit and drops them all.
    void CheckWaypointTriggers();
    // Stands the mount where the unit is and puts the unit on its ride bone.
    void CarryOnMount();
    // Gives the mount the unit's yaw, as its heading too.
    void TurnMount();
    // Off the mount (which is left as it is), standing on the ground.
    void StepOff();

    static uint64_t s_TargetSearches;
    static uint64_t s_PathSearches;

    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_RootNode;

    std::string m_UnitName;
    std::string m_TypeName;
    bool m_Removing = false;
    int m_RemoveCountdown = 10000;
    uint64_t m_Id = 0;
    CGAUnitTemplate* m_Template = nullptr;

    Ogre::Vector3 m_Position = Ogre::Vector3::ZERO;
    Ogre::Quaternion m_Orientation = Ogre::Quaternion::IDENTITY;
    Ogre::Vector3 m_Scale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Vector3 m_ModelOffset = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_MoveTarget = Ogre::Vector3::ZERO;
    Ogre::Vector3 m_CollideScale = Ogre::Vector3::UNIT_SCALE;
    Ogre::Vector3 m_TagOffset = Ogre::Vector3(0, 1, 0);
    float m_Heading = 0.0f;
    float m_Yaw = 0.0f;
    float m_Speed = 1.0f;
    float m_SpeedFactor = 1.0f;
    bool m_TerrainFollow = false;
    int m_CellX = 0;
    int m_CellZ = 0;
    float m_Radius = 0.5f;
    float m_Alpha = 0.0f;
    float m_TargetAlpha = 1.0f;
    Ogre::Vector4 m_Tint = Ogre::Vector4(1, 1, 1, 1);
    CGAUnit* m_Target = nullptr;
    CGAUnit* m_Rider = nullptr;
    CGAUnit* m_Mount = nullptr;
    CGAUnitMoveListener* m_Listener = nullptr;
    std::vector<std::pair<int, int>> m_WaypointTriggers;
    std::vector<CGAAttachedEffect> m_AttachedEffects;
    bool m_AutoAttack = false;
    std::unique_ptr<CGAUnitModel> m_Model;
    std::vector<CGAPartRequest> m_PartRequests;
    CGAUnitPart* m_MainHandItem = nullptr;
    CGAUnitPart* m_OffHandItem = nullptr;
    std::unique_ptr<CGAMover> m_Mover;
    std::vector<Ogre::Vector3> m_Path; // the next point first
    int m_GoalX = 0;
    int m_GoalZ = 0;
    bool m_Died = false;
    // A search from this cell toward this goal found no step to take: the unit
    // stands until it is moved or given another goal.
    bool m_StuckValid = false;
    int m_StuckCellX = 0, m_StuckCellZ = 0, m_StuckGoalX = 0, m_StuckGoalZ = 0;
    std::vector<CGAAttachPoint*> m_AttachPoints;

    // Grid links, kept by the unit manager: a cell lists its units in filing order.
    CGAUnit* m_GridPrev = nullptr;
    CGAUnit* m_GridNext = nullptr;
    bool m_Filed = false;

    std::vector<CGAUnitAction*> m_Actions;
    std::map<std::string, std::pair<int, int>> m_ActionRanges; // name -> first, last index
    CGAUnitAction* m_CurrentAction = nullptr;
    float m_ActionTime = 0.0f;
    int m_EventIndex = 0;
    unsigned m_ActionStarts = 0;
    std::vector<CGAEffectNode*> m_ActionEffects;
};
