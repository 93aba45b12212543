#pragma once
// What draws a unit: a scene node under the unit manager's root node while the
// unit is visible, a child node carrying the body part entities, the bone names
// effects aim at, and the effect parts that follow the unit.
//
// Ownership: the unit creates its model in its constructor and deletes it in its
// destructor; the model owns its nodes and entities and gives its effect parts a
// short life time when it goes (the effect manager owns the effect nodes). The
// unit update calls Update once per frame.
//
// Animations: the first body part is the master entity; its animation states are
// collected in its own order, and the one an action plays fades in over about a
// third of a second while the others fade out. Skeleton files added before the
// master entity exists wait for it and are linked at the next Update.

#include <map>
#include <string>
#include <vector>

#include <OgreQuaternion.h>
#include <OgreVector.h>

namespace Ogre {
class AnimationState;
class AnimationStateSet;
class Bone;
class Entity;
class Node;
class SceneManager;
class SceneNode;
} // namespace Ogre

class CGAEffectNode;
class CGAUnit;

class CGAUnitModel {
public:
    // Makes the model node (fixed yaw axis Y) and its child node, not yet in the scene.
    CGAUnitModel(Ogre::SceneManager* sceneManager, Ogre::SceneNode* parentNode, CGAUnit* owner);
    // Removes every part and destroys both nodes.
    ~CGAUnitModel();
    CGAUnitModel(const CGAUnitModel&) = delete;
    CGAUnitModel& operator=(const CGAUnitModel&) = delete;

    // True hangs the model node under the parent node, false takes it off.
    void SetVisible(bool visible);
    bool IsVisible() const;

    // A body part from the mesh (nothing for an empty name); the first becomes the
    // master entity whose skeleton later parts share.
    void AddPart(const std::string& partName, const std::string& meshName);
    // An item from the mesh on a bone (found by name or alias) of the master
    // skeleton, at that offset; a missing bone prints a console line and leaves
    // the item out.
    void AttachToBone(const std::string& partName, const std::string& meshName, const Ogre::Vector3& position,
                      const Ogre::Quaternion& orientation, const std::string& boneName);
    // An endless effect that follows the owner (through the effect hook); null
    // when the effect was not made.
    CGAEffectNode* AddEffectPart(const std::string& partName, const std::string& effectName);
    // Removes every part of that name: entities are destroyed, effects end in 0.01 s.
    void RemovePart(const std::string& partName);
    // Drops the effect from the parts without ending it (the effect is going).
    void ForgetEffect(CGAEffectNode* node);

    // A bone of the master skeleton by name or alias, or null.
    Ogre::Node* GetBone(const std::string& name) const;
    // Sets or replaces an alias.
    void SetBoneAlias(const std::string& alias, const std::string& boneName);
    // Custom shader parameter `index` of every sub-entity of every entity part.
    void SetCustomParameter(size_t index, const Ogre::Vector4& value);
    // Multiplies the frame time of the model's animations.
    void SetAnimSpeed(float speed) { m_AnimSpeed = speed; }
    float GetAnimSpeed() const { return m_AnimSpeed; }
    // The per-frame step: links waiting skeleton files, then blends the weights
    // and advances the enabled animations.
    void Update();
    // Links the skeleton's animations into the master skeleton and collects the
    // states again (weights 0); without a master entity the file waits.
    void AddSkeletonFile(const std::string& skeletonName);
    // Makes the first collected state of that name current, enabled at time 0;
    // the animation speed becomes `speed`. An unknown name changes nothing.
    // Answers false only when the name is surely missing: the model is built and
    // no skeleton file still waits to be merged into it.
    bool PlayAnimation(const std::string& name, float speed, bool loop);
    // Records an animation variant of an action.
    void AddActionAnim(const std::string& action, const std::string& anim, const std::string& skeleton,
                       const std::string& sound, const std::string& effect);
    // Accepts an animation request and does nothing (the game plays animations
    // through its actions).
    void SetAnimation(const std::string& name, int loops = 1, float speed = 1.0f, int flags = 0);
    // Plays the sound once as a 3D sound at the owner (through the sound hook).
    void PlayActionSound(const std::string& sound);
    // Plays of the current animation variant; variants never play in the game, so 0.
    int GetVariantPlayCount() const { return m_VariantPlayCount; }
    // Moves the model node under `node`, or back under the parent node for null.
    void Reparent(Ogre::SceneNode* node);

    struct Variant {
        std::string Anim;
        std::string Skeleton;
        std::string Sound;
        std::string Effect;
    };
    const std::map<std::string, std::vector<Variant>>& GetVariants() const { return m_Variants; }
    // The master entity's animation states, in its order.
    const std::vector<Ogre::AnimationState*>& GetAnimationStates() const { return m_States; }
    // The state being played, or null.
    Ogre::AnimationState* GetCurrentAnimation() const;
    const std::vector<std::string>& GetPendingSkeletons() const { return m_PendingSkeletons; }
    // How many parts (entities and effects) bear that name.
    size_t CountParts(const std::string& partName) const;
    Ogre::Entity* GetPartEntity(const std::string& partName) const;

    Ogre::SceneNode* GetSceneNode() const { return m_Node; }
    Ogre::SceneNode* GetChildNode() const { return m_ChildNode; }
    // The master entity, null until the first body part is on.
    Ogre::Entity* GetEntity() const { return m_MasterEntity; }
    // Rises whenever the master entity changes (made, replaced or gone): bones
    // found before then may belong to a skeleton that no longer exists.
    unsigned GetMasterChanges() const { return m_MasterChanges; }
    // The master skeleton's bone "ride", or null.
    Ogre::Bone* GetRideBone() const { return m_RideBone; }

private:
    Ogre::Entity* MakeEntity(const std::string& partName, const std::string& meshName);
    void CollectStates();
    void LinkSkeleton(const std::string& skeletonName);
    void UpdateAnimationWeights();
    // Forgets everything that belongs to the master entity (it is going).
    void DropMaster();
    // Makes the entity the master: its states, its ride bone, the start request.
    void MakeMaster(Ogre::Entity* entity);
    // After the master went: the first remaining body part takes its place, the
    // other body parts share its skeleton and the items hang on its bones again.
    void AdoptMaster();
    // Hangs every item that hangs nowhere on its bone of the master skeleton.
    void ReattachItems();

    struct Part {
        std::string Name;
        Ogre::Entity* Entity;
        CGAEffectNode* Effect;
        // An item's bone and offset, to hang it again when the master changes;
        // empty for body parts and effects.
        std::string Bone;
        Ogre::Vector3 Position = Ogre::Vector3::ZERO;
        Ogre::Quaternion Orientation = Ogre::Quaternion::IDENTITY;
    };

    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_ParentNode;
    CGAUnit* m_Owner;
    Ogre::SceneNode* m_Node = nullptr;
    Ogre::SceneNode* m_ChildNode = nullptr;
    Ogre::Entity* m_MasterEntity = nullptr;
    std::vector<Part> m_Parts;
    std::map<std::string, std::string> m_BoneAliases;
    int m_PartCounter = 0;
    float m_AnimSpeed = 1.0f;
    std::vector<Ogre::AnimationState*> m_States;
    // Per state: faded out and stopped, though OGRE still lists it as enabled.
    std::vector<char> m_Parked;
    int m_Current = -1;
    Ogre::AnimationStateSet* m_StateSet = nullptr;
    std::map<std::string, std::vector<Variant>> m_Variants;
    std::vector<std::string> m_PendingSkeletons;
    Ogre::Bone* m_RideBone = nullptr;
    int m_VariantPlayCount = 0;
    unsigned m_MasterChanges = 0;
};
