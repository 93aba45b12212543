#pragma once
// The library particle part: one simulation of the particle action library,
// drawn as billboards of one set, as copies of a mesh in one manual object, or as
// one mesh entity per particle.
//
// The library works in its own axes: a scene vector (x, y, z) goes in as
// (x, z, y) and every vector read back is turned the same way. Sizes and the
// colour and size keys go in as written.
//
// Ownership and frame order: the node owns the part and calls Update once per
// frame (simulation and snapshots); OGRE calls _updateRenderQueue when the part
// is on screen, which writes the snapshots into the drawn objects. The part owns
// its context, source domain, own scene node and everything hung on it; all go
// with the part.

#include <memory>
#include <string>
#include <vector>

#include <OgreAxisAlignedBox.h>
#include <OgreColourValue.h>
#include <OgreMovableObject.h>
#include <OgreVector.h>

#include "GAEffectMaterial.h"
#include "GAEffectObject.h"
#include "pAPI.h"

namespace Ogre {
class BillboardSet;
class Entity;
class ManualObject;
class SceneNode;
} // namespace Ogre

// One live particle in scene axes.
struct ParticleSnapshot {
    Ogre::Vector3 Position = Ogre::Vector3::ZERO;
    Ogre::Vector3 Size = Ogre::Vector3::ZERO;
    Ogre::Vector3 Velocity = Ogre::Vector3::ZERO;
    Ogre::Vector3 RotVelocity = Ogre::Vector3::ZERO;
    Ogre::ColourValue Colour = Ogre::ColourValue::White;
};

// The triangles of a mesh, read once for mesh copies.
struct ParticleMeshData {
    std::vector<Ogre::Vector3> Positions;
    std::vector<Ogre::Vector2> TexCoords;
    std::vector<int> Indices;
    int VertexCount = 0;
    int IndexCount = 0;
};

// One particle's entity in Mesh mode.
struct MeshParticleEntry {
    Ogre::SceneNode* Node = nullptr;  // placed at the particle
    Ogre::SceneNode* Child = nullptr; // spun by the particle
    Ogre::Entity* Entity = nullptr;
    Ogre::MaterialPtr Material;       // the entry's clone, once named
};

class CGAEffectNode;

class CGAEffectParticleEX : public Ogre::MovableObject, public CGAEffectObject, public CGAEffectMaterial {
public:
    // Largest particle count a script may ask for.
    static constexpr int kMaxAmount = 4096;
    enum class Mode { kNone, kBillboards, kMeshCopies, kMeshEntities, kEffectNodes };

    CGAEffectParticleEX();
    ~CGAEffectParticleEX() override;

    // The creation calls (one per part). False (logged) for an Amount outside
    // 1..kMaxAmount or a mesh that cannot be read.
    bool CreateBillboards(int amount, bool worldAxis, int renderQueueOffset);
    bool CreateMeshCopies(int amount, const std::string& mesh, bool worldAxis, int renderQueueOffset);
    bool CreateMeshEntities(int amount, const std::string& mesh, bool worldAxis, int renderQueueOffset);
    // One live effect node of `effectName` per particle, placed where the particle
    // is drawn; no script Type selects it.
    bool CreateEffectNodes(int amount, const std::string& effectName, bool worldAxis, int renderQueueOffset);
    // Closes the recorded action list; called once after the children.
    void EndActions();

    // Source domains (a second one replaces the first) with their rate per second.
    void SourcePoint(float rate, const Ogre::Vector3& a);
    void SourceSphere(float rate, const Ogre::Vector3& a, float in, float out);
    void SourceCylinder(float rate, const Ogre::Vector3& a, const Ogre::Vector3& b, float in, float out);
    void SourceLine(float rate, const Ogre::Vector3& a, const Ogre::Vector3& b);
    // What new particles get from now on.
    void VelocitySphere(const Ogre::Vector3& a, float in, float out);
    void VelocityCylinder(const Ogre::Vector3& a, const Ogre::Vector3& b, float in, float out);
    void VelocityLine(const Ogre::Vector3& a, const Ogre::Vector3& b);
    void SetColour(const Ogre::ColourValue& colour);
    void SetSize(const Ogre::Vector3& a, const Ogre::Vector3& b);
    void RotVelocity(const Ogre::Vector3& a, const Ogre::Vector3& b);
    // Actions recorded into the list that runs every frame.
    void SetAge(float age);
    void Explosion(const Ogre::Vector3& centre, float radius, float magnitude, float sigma);
    void Gravity(const Ogre::Vector3& direction);
    void OrbitPoint(const Ogre::Vector3& centre, float magnitude);
    void TargetRotVelocity(const Ogre::Vector3& rot, float scale);
    void SetTargetColour(const Ogre::ColourValue& colour, float scale);
    void SetTargetSize(const Ogre::Vector3& size, const Ogre::Vector3& scale);
    void Vortex(const Ogre::Vector3& centre, const Ogre::Vector3& axis, float tightness, float radius, float inSpeed,
                float upSpeed, float aroundSpeed);
    void Shrink(const Ogre::Vector3& centre, float scale);
    void Bounce(float friction, float resilience, float cutoff, const Ogre::Vector3& centre,
                const Ogre::Vector3& direction, float radius);
    void ColourAnim(const std::vector<CGAEffectTimedKey4>& keys);
    void SizeAnim(const std::vector<CGAEffectTimedKey4>& keys);
    // Billboard type by name ("point", "oriented_common", ...; others oriented_common).
    void SetBillboard(const std::string& type);
    void SetMeshDir(bool meshDir) { m_MeshDir = meshDir; }
    void SetParticleEmissionRateAnim(const std::vector<CGAEffectKey2>& keys, float length, bool loop, bool linear);
    // Mesh mode: a clone per entry; otherwise the part's material for the drawn object.
    bool SetMaterialName(const std::string& name, bool copy);
    bool SetTexture(const std::string& texture, int pass, int unit) override;

    // CGAEffectObject
    void SetVisible(bool visible) override;
    void Update() override;

    // Ogre::MovableObject
    const Ogre::String& getMovableType() const override;
    void _notifyCurrentCamera(Ogre::Camera* camera) override;
    const Ogre::AxisAlignedBox& getBoundingBox() const override { return m_Bounds; }
    Ogre::Real getBoundingRadius() const override { return m_Radius; }
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;
    void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables) override;

    Mode GetMode() const { return m_Mode; }
    const std::vector<ParticleSnapshot>& GetSnapshots() const { return m_Snapshots; }
    // Per particle index, the rotation in degrees gathered so far.
    const std::vector<Ogre::Vector3>& GetSpins() const { return m_Spins; }
    Ogre::SceneNode* GetOwnNode() const { return m_OwnNode; }
    Ogre::BillboardSet* GetBillboardSet() const { return m_Set; }
    Ogre::ManualObject* GetManualObject() const { return m_Manual; }
    const std::vector<MeshParticleEntry>& GetEntries() const { return m_Entries; }
    const std::vector<CGAEffectNode*>& GetEffectNodes() const { return m_EffectNodes; }
    float GetEmissionRate() const { return m_EmissionRate; }
    bool HasSource() const { return m_Source != nullptr; }
    PAPI::ParticleContext_t& GetContext() { return m_Context; }

    // Library <-> scene axes.
    static PAPI::pVec ToLibrary(const Ogre::Vector3& v) { return PAPI::pVec(v.x, v.z, v.y); }
    static Ogre::Vector3 ToScene(const PAPI::pVec& v) { return Ogre::Vector3(v.x, v.z, v.y); }

private:
    bool Begin(int amount, bool worldAxis, int renderQueueOffset);
    bool ReadMeshData(const std::string& mesh);
    void SetSource(float rate, PAPI::pDomain* domain);
    void UpdateSnapshots();
    void DrawBillboards();
    void DrawMeshCopies();
    void DrawMeshEntities();
    // Entries from the live count on leave the scene.
    void DetachDeadEntries();
    void DrawEffectNodes();
    // Drops the nodes the manager no longer holds.
    void ForgetGoneEffectNodes();
    void Spin(size_t index, const Ogre::Vector3& rotVelocity);
    void DestroyParticles();

    Ogre::SceneNode* m_OwnNode = nullptr;
    Ogre::AxisAlignedBox m_Bounds;
    float m_Radius = 0.0f;
    bool m_WorldAxis = false;
    std::vector<ParticleSnapshot> m_Snapshots;
    std::vector<Ogre::Vector3> m_Spins;
    Ogre::BillboardSet* m_Set = nullptr;
    Ogre::ManualObject* m_Manual = nullptr;
    ParticleMeshData m_Mesh;
    int m_Amount = 0;
    PAPI::ParticleContext_t m_Context;
    std::unique_ptr<PAPI::pDomain> m_Source;
    std::vector<MeshParticleEntry> m_Entries;
    std::vector<CGAEffectNode*> m_EffectNodes; // listed in the manager, which owns them
    std::string m_EffectName;
    bool m_MeshDir = false;
    float m_EmissionRate = 0.0f;
    CGAEffectAnimTrack m_EmissionTrack;
    Mode m_Mode = Mode::kNone;
    int m_RenderQueueOffset = 0;
    bool m_Recording = false;
    bool m_DrawnEmpty = true;
    bool m_DrawnThisFrame = false;
};
