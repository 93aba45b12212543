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
// This is the model's core: parts, bones and visibility. Animation blending and
// linked skeleton files join it with the unit models.

#include <map>
#include <string>
#include <vector>

#include <OgreVector.h>

namespace Ogre {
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
    // The per-frame step of the model.
    void Update();

    Ogre::SceneNode* GetSceneNode() const { return m_Node; }
    Ogre::SceneNode* GetChildNode() const { return m_ChildNode; }
    // The master entity, null until the first body part is on.
    Ogre::Entity* GetEntity() const { return m_MasterEntity; }

private:
    struct Part {
        std::string Name;
        Ogre::Entity* Entity;
        CGAEffectNode* Effect;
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
};
