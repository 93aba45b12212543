#pragma once
// The simple visual parts of effects, each one OGRE object with a material:
// a mesh entity, a billboard set, an OGRE particle system, and the link mesh on a
// scene node of its own. The script parser creates a part, calls its Create and
// set-up operations and hands it to a node; the node updates and deletes it.
// Every OGRE object a part makes is destroyed with the part.

#include <string>
#include <vector>

#include <OgreColourValue.h>
#include <OgreVector.h>

#include "GAEffectMaterial.h"
#include "GAEffectObject.h"

namespace Ogre {
class AnimationState;
class BillboardSet;
class Entity;
class ParticleSystem;
class SceneNode;
} // namespace Ogre

class CGAEffectEntity : public CGAEffectObject, public CGAEffectMaterial {
public:
    CGAEffectEntity() = default;
    ~CGAEffectEntity() override;

    // The entity of the mesh under a generated name, with the mesh's own material
    // (borrowed). False (logged) when the mesh cannot be loaded.
    bool Create(const std::string& mesh, int renderQueueOffset);
    // Enables the entity's animation of that name; false for an unknown name.
    bool SetEntityAnimation(const std::string& name, bool loop);
    // A clone of the material, given to the entity.
    bool SetMaterialName(const std::string& name, bool copy);
    // "RttTex" also hides the entity from that render texture.
    bool SetTexture(const std::string& texture, int pass, int unit) override;
    void SetVisible(bool visible) override;
    void Update() override;
    Ogre::Entity* GetEntity() const { return m_Entity; }

private:
    Ogre::Entity* m_Entity = nullptr;
    Ogre::AnimationState* m_AnimState = nullptr;
};

class CGAEffectBillboard : public CGAEffectObject, public CGAEffectMaterial {
public:
    CGAEffectBillboard() = default;
    ~CGAEffectBillboard() override;

    // A sorted billboard set (pool of 20) under a generated name.
    void Create(int renderQueueOffset, size_t billboards = 1);
    // One billboard at a position in the node's frame; a texture coordinate index
    // the set does not have uses 0. False when the set has no room.
    bool AddBillboard(const Ogre::Vector2& size, const Ogre::Vector3& position, const Ogre::ColourValue& colour,
                      int textureIndex);
    bool SetMaterialName(const std::string& name, bool copy);
    bool SetTexture(const std::string& texture, int pass, int unit) override;
    void SetVisible(bool visible) override;
    void Update() override;
    void PrefetchFields() const override;
    void PrefetchObjects() const override;
    Ogre::BillboardSet* GetBillboardSet() const { return m_Set; }

private:
    Ogre::BillboardSet* m_Set = nullptr;
};

class CGAEffectParticle : public CGAEffectObject, public CGAEffectMaterial {
public:
    CGAEffectParticle() = default;
    ~CGAEffectParticle() override;

    // The system of the template under a generated name, with the template's
    // material (borrowed); records each emitter's rate. False (logged) for an
    // unknown template.
    bool Create(const std::string& templateName, int renderQueueOffset);
    // Keys of a factor on every emitter's template rate.
    void SetParticleEmissionRateAnim(const std::vector<CGAEffectKey2>& keys, float length, bool loop, bool linear);
    bool SetMaterialName(const std::string& name, bool copy);
    void SetVisible(bool visible) override;
    void Update() override;
    Ogre::ParticleSystem* GetParticleSystem() const { return m_System; }
    const CGAEffectAnimTrack& GetEmissionTrack() const { return m_EmissionTrack; }

private:
    Ogre::ParticleSystem* m_System = nullptr;
    CGAEffectAnimTrack m_EmissionTrack;
    std::vector<float> m_InitialRates;
};

class CGAEffectLink : public CGAEffectObject, public CGAEffectMaterial {
public:
    CGAEffectLink() = default;
    ~CGAEffectLink() override;

    // "link.mesh" on a scene node of its own under the effect root (named after
    // the part). False (logged) when the mesh cannot be loaded.
    bool Create(const std::string& name, bool repeat, float vScale, int renderQueueOffset);
    bool SetMaterialName(const std::string& name, bool copy);
    void SetVisible(bool visible) override;
    void Update() override;
    Ogre::Entity* GetEntity() const { return m_Entity; }
    Ogre::SceneNode* GetLinkNode() const { return m_Node; }
    bool GetRepeat() const { return m_Repeat; }
    float GetVScale() const { return m_VScale; }

private:
    Ogre::Entity* m_Entity = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
    bool m_Repeat = false;
    float m_VScale = 1.0f;
};
