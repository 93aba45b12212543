#pragma once
// One live effect: a scene node with visual parts, child nodes, up to eleven
// animation tracks, an optional flight, a facing rule, a remaining life and the
// timeline of timed messages inherited from CGAMessage.
//
// Ownership and frame order: the effect manager owns top-level nodes and updates
// them once per frame after the unit update; a node owns and updates its
// children, its parts, its mover and its attach points. Nodes spawned by this
// node's messages that live until told otherwise are remembered as discharged
// nodes (owned by the manager) and given a short life when this node ends; a
// discharged node that goes first tells this node to forget it. An owner ends a
// node by calling Cleanup and deleting it (the destructor runs Cleanup too).

#include <memory>
#include <string>
#include <vector>

#include <OgreQuaternion.h>
#include <OgreVector.h>

#include "GAEffectAnim.h"
#include "GAMessage.h"

namespace Ogre {
class SceneNode;
}
class CGAAttachPoint;
class CGAEffectObject;
class CGAMover;
class CGAUnit;

// One link of the chain of definitions whose nodes made a node, nearest first.
struct CGAEffectMaker {
    std::string Effect;
    unsigned BornPass = 0; // the effect manager's update pass the link's node was made in
    std::shared_ptr<const CGAEffectMaker> Up;
};

class CGAEffectNode : public CGAMessage, public CGAEffectAnim {
public:
    // Track type codes of SetNodeAnimScalar / SetNodeAnimVector.
    enum TrackCode {
        kPosX = 0, kPosY = 1, kPosZ = 2, kPosXYZ = 3, kScaleX = 4, kScaleY = 5, kScaleZ = 6,
        kRotateX = 7, kRotateY = 8, kRotateZ = 9, kScaleXYZ = 10,
    };
    static constexpr int kTrackCount = 11;
    static constexpr float kDefaultFlightSpeed = 2500.0f;

    CGAEffectNode();
    ~CGAEffectNode() override;
    CGAEffectNode(const CGAEffectNode&) = delete;
    CGAEffectNode& operator=(const CGAEffectNode&) = delete;

    // Stores the name and creates the scene node of that name (unattached).
    void SetName(const std::string& name);
    // Replaces the name string alone.
    void SetNameOnly(const std::string& name) { m_Name = name; }
    const std::string& GetName() const { return m_Name; }
    void SetEffectName(const std::string& name) { m_EffectName = name; }
    const std::string& GetEffectName() const { return m_EffectName; }
    const std::string& GetLinkName() const { return m_LinkName; }
    Ogre::SceneNode* GetSceneNode() const { return m_SceneNode; }

    // Local position after the terrain rule; the world transform updates at once.
    void SetPosition(Ogre::Vector3 position);
    Ogre::Vector3 GetPosition() const;
    void SetScale(const Ogre::Vector3& scale);
    Ogre::Vector3 GetScale() const;
    void SetOrientation(const Ogre::Quaternion& orientation);
    Ogre::Quaternion GetOrientation() const;
    // Turns the node in world space so that its +Z points along the vector.
    void SetDirection(const Ogre::Vector3& direction);
    // With AccordTerrain, puts the point's height on the ground (objects included).
    void ApplyTerrainHeight(Ogre::Vector3& point) const;

    void SetAccordTerrain(bool accord) { m_AccordTerrain = accord; }
    void SetCastMode(int mode) { m_CastMode = mode; }
    int GetCastMode() const { return m_CastMode; }
    void SetFaceMode(int mode) { m_FaceMode = mode; }
    int GetFaceMode() const { return m_FaceMode; }
    void SetTargetPosition(const Ogre::Vector3& point) { m_TargetPoint = point; }
    const Ogre::Vector3& GetTargetPosition() const { return m_TargetPoint; }
    void SetLinkName(const std::string& name) { m_LinkName = name; }

    // Ignored while the node follows a source; otherwise below 0 makes the node
    // endless, else it lives that many seconds more.
    void SetLifeTime(float seconds);
    // SetLifeTime that holds even while the node follows a source: the word of a
    // unit that keeps the node (its action, its part, its record) on when it ends.
    void ImposeLifeTime(float seconds);
    // 1.0 while endless, else the remaining life in seconds.
    float GetLifeTime() const { return m_Endless ? 1.0f : m_LifeTime; }
    bool IsEndless() const { return m_Endless; }
    // Seconds on the node's timeline clock.
    float GetElapsed() const { return m_Elapsed; }

    // Spawns the effect `name` every `interval` seconds, the first on the next
    // update; with an interval of 0 or below, on every update.
    void SetAutoDischarge(const std::string& name, const std::string& secondName, float interval);
    bool IsAutoDischargeOn() const { return m_AutoDischarge; }

    // Builds the track of a scalar code (all but 3 and 10) from keys of one number.
    bool SetNodeAnimScalar(const std::vector<CGAEffectKey2>& keys, int code, float length, bool loop, bool linear);
    // Builds the track of code 3 or 10 from keys of three numbers.
    bool SetNodeAnimVector(const std::vector<CGAEffectKey4>& keys, int code, float length, bool loop, bool linear);
    // The track of a type code (null for an unknown code).
    const CGAEffectAnimTrack* GetTrack(int code) const;

    // Hangs the child's scene node under this one; the child is owned from now.
    void AddChild(CGAEffectNode* child);
    const std::vector<CGAEffectNode*>& GetChildren() const { return m_Children; }
    // Takes the part and gives it this scene node.
    void AddEffectObject(CGAEffectObject* part);
    const std::vector<CGAEffectObject*>& GetParts() const { return m_Parts; }

    // Lets the children follow the unit (without force), then this node when forced
    // or given a link name: a new source attach point; in a cast mode of 0 or below
    // the scene node moves under the unit's model node. A unit due for removal is
    // ignored.
    void AttachToUnit(CGAUnit* unit, bool force);
    // Appends a target attach point on the unit (tag "target"); null is ignored.
    void AddTarget(CGAUnit* unit);
    CGAAttachPoint* GetSourcePoint() const { return m_Source; }
    // The source point's unit, or null.
    CGAUnit* GetSourceUnit() const;
    CGAAttachPoint* GetCurrentTarget() const { return m_CurrentTarget; }
    const std::vector<CGAAttachPoint*>& GetTargets() const { return m_Targets; }
    CGAMover* GetMover() const { return m_Mover.get(); }
    const std::vector<CGAEffectNode*>& GetDischargedNodes() const { return m_Discharged; }

    // Passes the flag to the children, the parts and the discharged nodes.
    void SetVisible(bool visible);

    // Splits at commas: every piece closed by a comma is kept, even empty; the piece
    // after the last comma only when not empty.
    static std::vector<std::string> SplitCommaList(const std::string& text);

    // The frame step; false when the node ended or skipped this frame.
    virtual bool Update();
    // Ask the processor for what Update reads, a few nodes ahead of it, changing
    // nothing; each step reads only what the one before asked for: the fields of
    // this node, then what they point to, then (once the part list has come) the
    // parts, the first target and the rest of the scene node, then the parts'
    // own fields beyond their first lines, then the OGRE objects those name.
    // Thousands of nodes made in one frame are out of the cache on their first
    // update and at their end.
    void PrefetchFields() const;
    void PrefetchReferenced() const;
    void PrefetchParts() const;
    void PrefetchPartFields() const;
    void PrefetchPartObjects() const;
    // Releases everything the node owns; a second call does nothing.
    virtual void Cleanup();

    // Whether this node may make a node of `effect` through its messages or its
    // auto-discharge. A definition of this node's own chain may come again (a
    // delayed repeat), except when every node of the chain since that definition's
    // last node was made in the manager's update under way: the new node would be
    // updated in it too and start the next round at once, without end. Reported once.
    bool MayMake(const std::string& effect) const;
    // The manager's update pass this node was made in.
    unsigned GetBornPass() const { return m_BornPass; }

    // The units that keep this node in their own lists (an action's effects, a
    // model's parts, attached-effect records); each is told when the node goes.
    // A unit that goes first must be removed. Adding a unit twice keeps one entry.
    void AddHolderUnit(CGAUnit* unit);
    void RemoveHolderUnit(CGAUnit* unit);
    const std::vector<CGAUnit*>& GetHolderUnits() const { return m_Holders; }

private:
    // One timed message (the handlers live in GAEffectMessages.cpp).
    void HandleMessage(const CGAEffectParams& message);
    void HandleMoney();
    void HandleSplash();
    void HandleSummon(const std::string& typeName);
    void HandleSkill(const std::string& list);
    void HandleEffectMessage(const std::string& type, const std::string& name);
    void HandleToTarget();
    // Keeps a new endless node among the discharged ones.
    void KeepIfEndless(CGAEffectNode* node);
    void ForgetDischarged(CGAEffectNode* node);

    // The manager's CreateEffect / CreateEffectFromParams as this node's work: null
    // when MayMake refuses; the new node and its children remember who made them.
    CGAEffectNode* Make(const std::string& effect, bool notInList = false, CGAEffectNode* parent = nullptr);
    CGAEffectNode* MakeFromParams(const std::string& effect);
    // The chain a node made by this one (or a child of it) remembers: this node's
    // definition, then its own makers.
    std::shared_ptr<const CGAEffectMaker> AsMaker() const;

    void EndNow();
    void UpdateTracks(float dt);
    void UpdateFollowAndFace();
    void StartFlight();
    void UpdateFlight(float dt);
    void UpdateChildren();
    void UpdateAutoDischarge(float dt);
    void UpdateTimeline(float dt);
    CGAEffectAnimTrack* TrackForCode(int code);

    // What every frame step reads comes first, so that a node's step touches
    // few cache lines: thousands of nodes start or end in one frame.
    float m_LifeTime = 0.0f;
    float m_Elapsed = 0.0f;
    bool m_Endless = true;
    bool m_AutoDischarge = false;
    bool m_AccordTerrain = false;
    bool m_CleanedUp = false;
    int m_CastMode = 0;
    int m_FaceMode = -1;
    // Bit per slot of the tracks built: the frame step reads no other track.
    unsigned m_BuiltTracks = 0;
    Ogre::SceneNode* m_SceneNode = nullptr;
    CGAAttachPoint* m_Source = nullptr;
    CGAAttachPoint* m_CurrentTarget = nullptr;
    std::vector<CGAAttachPoint*> m_Targets;
    std::vector<CGAEffectNode*> m_Children;
    std::vector<CGAEffectObject*> m_Parts;
    std::unique_ptr<CGAMover> m_Mover;
    std::string m_LinkName;
    Ogre::Vector3 m_TargetPoint = Ogre::Vector3::ZERO;
    float m_AutoTimer = 0.0f;
    float m_AutoInterval = 0.0f;
    float m_FlightSpeed = kDefaultFlightSpeed;
    Ogre::Vector3 m_SlideDirection = Ogre::Vector3::ZERO;
    std::string m_Name;
    std::string m_EffectName;
    std::vector<CGAEffectNode*> m_Discharged;
    CGAEffectNode* m_DischargedBy = nullptr;
    std::string m_AutoName;
    std::string m_AutoSecondName;
    std::vector<CGAUnit*> m_Holders;
    std::shared_ptr<const CGAEffectMaker> m_Makers;
    unsigned m_BornPass = 0;
    // Made with the first node track: most effects have none, and a node without
    // them stays small enough for the allocator's quick sizes.
    std::unique_ptr<CGAEffectAnimTrack[]> m_Tracks;
};
