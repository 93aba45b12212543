/*
 * Builds and runs one particle part of an effect, simulated by the PAPI library context m_Context,
 * and shows its particles in one of four ways: as injected billboards, as copies of a mesh baked
 * into one dynamic manual object, as one entity per particle on nodes of their own, or as child
 * effects made through the effect manager. One of the Create methods must run first; it calls
 * Begin, which makes the particle group and opens an action list that the script's action methods
 * record into until EndActions closes it. Each frame Update steps the simulation, emits from the
 * source domain and copies the live particles into m_Snapshots, m_Spins and the bounds. When OGRE
 * queues the part, _updateRenderQueue writes those snapshots into the drawn objects for the
 * current mode. DestroyParticles releases everything the Create methods and the draw paths made,
 * and runs again from the destructor.
 */
#include "GAEffectParticleEX.h"

#include <algorithm>
#include <cmath>

#include <OgreAnimationState.h>
#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreEntity.h>
#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreMatrix3.h>
#include <OgreMesh.h>
#include <OgreMeshManager.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreSubMesh.h>
#include <OgreTechnique.h>
#include <OgreTextureUnitState.h>

#include "GAEffectManager.h"
#include "GAEffectNode.h"
#include "GAEffectRead_Local.h"
#include "GAGlobals.h"

namespace {

// Every scene object of the part is made in and destroyed through the effect manager's scene
// manager.
Ogre::SceneManager* Scene() { return CGAEffectManager::getSingleton().GetSceneManager(); }

// Mesh copies start on this unlit built-in material until SetMaterialName gives them the part's
// own.
Ogre::MaterialPtr PlainMaterial()
{
    return Ogre::MaterialManager::getSingleton().getByName("BaseWhiteNoLighting", Ogre::RGN_DEFAULT);
}

Ogre::Vector3 Read3(const float* p) { return Ogre::Vector3(p[0], p[1], p[2]); }

} // namespace

// Null bounds until the first UpdateSnapshots, so a part with no particle yet has nothing for OGRE
// to cull against.
CGAEffectParticleEX::CGAEffectParticleEX() { m_Bounds.setNull(); }

CGAEffectParticleEX::~CGAEffectParticleEX() { DestroyParticles(); }

const Ogre::String& CGAEffectParticleEX::getMovableType() const
{
    static const Ogre::String kType = "EffectParticleEX";
    return kType;
}

// Shared first step of every Create method; it does not set m_Mode itself, so each caller sets it
// right after, and from then on any second Create on the same part is refused by the first check
// here.
bool CGAEffectParticleEX::Begin(int amount, bool worldAxis, int renderQueueOffset)
{
    if (m_Mode != Mode::kNone) {
        LogEffectError("particle part " + m_Name + " is already created");
        return false;
    }
    if (amount < 1 || amount > kMaxAmount) {
        LogEffectError("particle part: Amount " + std::to_string(amount) + " is outside 1.." +
                       std::to_string(kMaxAmount));
        return false;
    }
    m_Name = CGAEffectManager::getSingleton().MakeEffectName();
    mName = m_Name;
    // The new group holds at most amount particles, which is what the pool, the mesh copies and
    // the entry list are sized to.
    m_Context.CurrentGroup(m_Context.GenParticleGroups(1, amount));
    m_Context.NewActionList(m_Context.GenActionLists(1));
    // From here until EndActions, each action method such as Gravity or Vortex is recorded into
    // this list instead of running at once.
    m_Recording = true;
    // Emitted particles start at age zero with no age spread.
    m_Context.SourceAge(0.0f, 0.0f);
    m_Amount = amount;
    m_WorldAxis = worldAxis;
    m_RenderQueueOffset = renderQueueOffset;
    return true;
}

bool CGAEffectParticleEX::CreateBillboards(int amount, bool worldAxis, int renderQueueOffset)
{
    if (!Begin(amount, worldAxis, renderQueueOffset))
        return false;
    m_Mode = Mode::kBillboards;
    m_OwnNode = Scene()->createSceneNode(CGAEffectManager::getSingleton().MakeEffectName());
    // Fed by injection when the part is drawn.
    m_Set = new Ogre::BillboardSet("", 0, true);
    m_Set->setPoolSize(static_cast<size_t>(amount));
    m_Set->setBillboardsInWorldSpace(worldAxis);
    // The set is made with new rather than by the scene manager, which is why DestroyParticles
    // deletes it directly.
    PrepareEffectObject(m_Set, renderQueueOffset);
    m_OwnNode->attachObject(m_Set);
    return true;
}

bool CGAEffectParticleEX::CreateMeshCopies(int amount, const std::string& mesh, bool worldAxis, int renderQueueOffset)
{
    if (!Begin(amount, worldAxis, renderQueueOffset))
        return false;
    m_Mode = Mode::kMeshCopies;
    m_OwnNode = Scene()->createSceneNode(CGAEffectManager::getSingleton().MakeEffectName());
    // On failure m_Mode and m_OwnNode are already set, so the part stays in this mode with no
    // manual object, and DestroyParticles still cleans up the node.
    if (!ReadMeshData(mesh))
        return false;
    m_Manual = Scene()->createManualObject(m_Name);
    m_Manual->setDynamic(true);
    PrepareEffectObject(m_Manual, renderQueueOffset);
    // The whole buffer is laid out once here with zeroed, fully transparent vertices so that
    // DrawMeshCopies only rewrites section 0 each frame. For example amount 3 and a mesh of 4
    // vertices with 6 indices give 12 vertices, and the third copy's indices are shifted by 8.
    m_Manual->begin(PlainMaterial(), Ogre::RenderOperation::OT_TRIANGLE_LIST);
    for (int copy = 0; copy < amount; ++copy) {
        for (int v = 0; v < m_Mesh.VertexCount; ++v) {
            m_Manual->position(Ogre::Vector3::ZERO);
            m_Manual->colour(Ogre::ColourValue(0, 0, 0, 0));
            m_Manual->textureCoord(Ogre::Vector2::ZERO);
        }
        const int first = copy * m_Mesh.VertexCount;
        for (int i : m_Mesh.Indices)
            m_Manual->index(static_cast<Ogre::uint32>(first + i));
    }
    m_Manual->end();
    m_OwnNode->attachObject(m_Manual);
    return true;
}

bool CGAEffectParticleEX::CreateMeshEntities(int amount, const std::string& mesh, bool worldAxis,
                                             int renderQueueOffset)
{
    if (!Begin(amount, worldAxis, renderQueueOffset))
        return false;
    m_Mode = Mode::kMeshEntities;
    CGAEffectManager& manager = CGAEffectManager::getSingleton();
    m_OwnNode = Scene()->createSceneNode(manager.MakeEffectName());
    // One entry per possible particle; its Node is hung under the own node only while its particle
    // lives (DrawMeshEntities attaches, DetachDeadEntries removes), and the rotation goes on Child
    // so that direction and spin stay apart.
    for (int i = 0; i < amount; ++i) {
        MeshParticleEntry entry;
        entry.Node = Scene()->createSceneNode(manager.MakeEffectName());
        entry.Child = entry.Node->createChildSceneNode(manager.MakeEffectName(), Ogre::Vector3::ZERO,
                                                       Ogre::Quaternion::IDENTITY);
        // The entry is stored before its entity is made, so a mesh that fails to load still leaves
        // its two nodes where DestroyParticles will destroy them.
        m_Entries.push_back(entry);
        try {
            // Entity names follow the child node's unique name, so every entity name differs too.
            m_Entries.back().Entity = Scene()->createEntity(entry.Child->getName() + "_mesh", mesh);
        } catch (const Ogre::Exception& e) {
            LogEffectError("particle part mesh " + mesh + ": " + e.getDescription());
            return false;
        }
        PrepareEffectObject(m_Entries.back().Entity, renderQueueOffset);
        entry.Child->attachObject(m_Entries.back().Entity);
    }
    return true;
}

bool CGAEffectParticleEX::CreateEffectNodes(int amount, const std::string& effectName, bool worldAxis,
                                            int renderQueueOffset)
{
    if (!Begin(amount, worldAxis, renderQueueOffset))
        return false;
    m_Mode = Mode::kEffectNodes;
    // No node is made yet; DrawEffectNodes creates one effect of this name per live particle as it
    // needs them.
    m_EffectName = effectName;
    m_OwnNode = Scene()->createSceneNode(CGAEffectManager::getSingleton().MakeEffectName());
    return true;
}

void CGAEffectParticleEX::ForgetGoneEffectNodes()
{
    // Done before anything new is made: a node made now may take the memory of
    // one the manager deleted, and would then pass for it.
    CGAEffectManager& manager = CGAEffectManager::getSingleton();
    // A node whose effect the manager no longer holds is dropped from the list without being
    // touched.
    m_EffectNodes.erase(std::remove_if(m_EffectNodes.begin(), m_EffectNodes.end(),
                                       [&manager](CGAEffectNode* node) { return !manager.HasEffect(node); }),
                        m_EffectNodes.end());
}

void CGAEffectParticleEX::DrawEffectNodes()
{
    CGAEffectManager& manager = CGAEffectManager::getSingleton();
    ForgetGoneEffectNodes();
    for (size_t i = 0; i < m_Snapshots.size(); ++i) {
        // The list only grows up to the number of live particles; if the manager cannot make the
        // effect, the remaining particles get none this frame.
        if (i >= m_EffectNodes.size()) {
            CGAEffectNode* made = manager.CreateEffect(m_EffectName, "", false, nullptr);
            if (!made)
                break;
            m_EffectNodes.push_back(made);
        }
        const Ogre::Vector3& at = m_Snapshots[i].Position;
        // With world axes the snapshot is already a world position; otherwise it is an offset from
        // the parent node's world position.
        m_EffectNodes[i]->SetPosition(m_WorldAxis ? at : m_ParentNode->_getDerivedPosition() + at);
    }
    // Nothing above deletes a node, so every listed node is still the manager's;
    // those whose life is over are ended and let go.
    for (size_t i = 0; i < m_EffectNodes.size();) {
        CGAEffectNode* node = m_EffectNodes[i];
        // An effect whose lifetime ran out is given a lifetime of exactly zero and then dropped,
        // after which the later nodes move down one slot and follow the next particle in order.
        if (node->GetLifeTime() <= 0.0f) {
            node->SetLifeTime(0.0f);
            m_EffectNodes.erase(m_EffectNodes.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

bool CGAEffectParticleEX::ReadMeshData(const std::string& name)
{
    Ogre::MeshPtr mesh;
    try {
        // A mesh already registered is only loaded; otherwise it is loaded from the resource
        // groups. Any OGRE exception on the way turns into a logged error and a false result.
        mesh = Ogre::MeshManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        if (!mesh)
            mesh = Ogre::MeshManager::getSingleton().load(name, Ogre::RGN_AUTODETECT,
                                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY,
                                                          Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
        else
            mesh->load();
    } catch (const Ogre::Exception& e) {
        LogEffectError("particle part mesh " + name + ": " + e.getDescription());
        return false;
    }
    // Old data is cleared first, so a failed read leaves the part with an empty mesh.
    m_Mesh = ParticleMeshData();
    bool sharedRead = false;
    int sharedFirst = 0;
    for (Ogre::SubMesh* sub : mesh->getSubMeshes()) {
        // A submesh with neither shared nor own vertex data adds nothing.
        Ogre::VertexData* data = sub->useSharedVertices ? mesh->sharedVertexData : sub->vertexData;
        if (!data)
            continue;
        int first = static_cast<int>(m_Mesh.Positions.size());
        // Shared vertex data is copied only once; each later submesh using it points its indices
        // at the offset of that first copy instead of duplicating the vertices.
        if (sub->useSharedVertices && sharedRead) {
            first = sharedFirst;
        } else {
            const Ogre::VertexElement* pos = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
            const Ogre::VertexElement* uv =
                data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES, 0);
            // Only three-float positions are read; a submesh with another position format is
            // skipped along with its triangles.
            if (!pos || pos->getType() != Ogre::VET_FLOAT3)
                continue;
            Ogre::HardwareVertexBufferSharedPtr posBuffer = data->vertexBufferBinding->getBuffer(pos->getSource());
            Ogre::HardwareBufferLockGuard posLock(posBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
            const char* posBase = static_cast<const char*>(posLock.pData) + data->vertexStart * posBuffer->getVertexSize();
            Ogre::HardwareVertexBufferSharedPtr uvBuffer;
            const char* uvBase = nullptr;
            std::unique_ptr<Ogre::HardwareBufferLockGuard> uvLock;
            if (uv && uv->getType() == Ogre::VET_FLOAT2) {
                uvBuffer = data->vertexBufferBinding->getBuffer(uv->getSource());
                // Position and texture coordinate in the same buffer reuse the lock already held,
                // since the same buffer is not locked twice.
                if (uvBuffer == posBuffer) {
                    uvBase = posBase;
                } else {
                    uvLock.reset(new Ogre::HardwareBufferLockGuard(uvBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY));
                    uvBase = static_cast<const char*>(uvLock->pData) + data->vertexStart * uvBuffer->getVertexSize();
                }
            }
            for (size_t v = 0; v < data->vertexCount; ++v) {
                const float* p = reinterpret_cast<const float*>(posBase + v * posBuffer->getVertexSize() +
                                                                pos->getOffset());
                m_Mesh.Positions.push_back(Read3(p));
                // A vertex without two-float texture coordinates gets (0, 0).
                Ogre::Vector2 t = Ogre::Vector2::ZERO;
                if (uvBase) {
                    const float* q = reinterpret_cast<const float*>(uvBase + v * uvBuffer->getVertexSize() +
                                                                    uv->getOffset());
                    t = Ogre::Vector2(q[0], q[1]);
                }
                m_Mesh.TexCoords.push_back(t);
            }
            if (sub->useSharedVertices) {
                sharedRead = true;
                sharedFirst = first;
            }
        }
        Ogre::IndexData* indexData = sub->indexData;
        // Fewer than three indices cannot form a triangle, so the submesh adds vertices but no
        // indices.
        if (!indexData || !indexData->indexBuffer || indexData->indexCount < 3)
            continue;
        // Leftover indices that do not make a whole triangle are ignored: 7 indices give 6, that
        // is two triangles.
        const size_t whole = indexData->indexCount / 3 * 3;
        const size_t vertexCount = data->vertexCount;
        Ogre::HardwareIndexBufferSharedPtr ib = indexData->indexBuffer;
        Ogre::HardwareBufferLockGuard lock(ib, Ogre::HardwareBuffer::HBL_READ_ONLY);
        // The index width picks how each entry of the locked buffer is read, offset by the
        // submesh's indexStart.
        const bool wide = ib->getType() == Ogre::HardwareIndexBuffer::IT_32BIT;
        auto at = [&](size_t i) -> size_t {
            const size_t k = indexData->indexStart + i;
            return wide ? static_cast<const Ogre::uint32*>(lock.pData)[k] : static_cast<const Ogre::uint16*>(lock.pData)[k];
        };
        for (size_t t = 0; t < whole; t += 3) {
            const size_t a = at(t), b = at(t + 1), c = at(t + 2);
            // A triangle naming a vertex the data does not hold is dropped.
            if (a >= vertexCount || b >= vertexCount || c >= vertexCount)
                continue;
            for (size_t index : {a, b, c})
                m_Mesh.Indices.push_back(first + static_cast<int>(index));
        }
    }
    m_Mesh.VertexCount = static_cast<int>(m_Mesh.Positions.size());
    m_Mesh.IndexCount = static_cast<int>(m_Mesh.Indices.size());
    // A mesh that gives vertices but no kept triangle is refused, since nothing of it could be
    // drawn.
    if (m_Mesh.IndexCount == 0) {
        LogEffectError("particle part mesh " + name + " holds no triangles");
        return false;
    }
    return true;
}

void CGAEffectParticleEX::EndActions()
{
    // Safe to call more than once; only the first call after Begin closes the list.
    if (m_Recording) {
        // Move closes the list so that it shares the list's pass over the
        // particles; Update then moves only what Source adds after the list.
        m_Context.Move(true, true);
        m_Context.EndActionList();
        m_Recording = false;
    }
}

void CGAEffectParticleEX::SetSource(float rate, PAPI::pDomain* domain)
{
    // The part takes ownership of the domain and deletes any previous one; Update emits nothing
    // until a source is set.
    m_Source.reset(domain);
    m_EmissionRate = rate;
}

void CGAEffectParticleEX::SourcePoint(float rate, const Ogre::Vector3& a)
{
    SetSource(rate, new PAPI::PDPoint(ToLibrary(a)));
}

void CGAEffectParticleEX::SourceSphere(float rate, const Ogre::Vector3& a, float in, float out)
{
    // The outer radius is handed over before the inner one, the reverse of this method's parameter
    // order.
    SetSource(rate, new PAPI::PDSphere(ToLibrary(a), out, in, false));
}

void CGAEffectParticleEX::SourceCylinder(float rate, const Ogre::Vector3& a, const Ogre::Vector3& b, float in,
                                         float out)
{
    SetSource(rate, new PAPI::PDCylinder(ToLibrary(a), ToLibrary(b), out, in));
}

void CGAEffectParticleEX::SourceLine(float rate, const Ogre::Vector3& a, const Ogre::Vector3& b)
{
    SetSource(rate, new PAPI::PDLine(ToLibrary(a), ToLibrary(b)));
}

void CGAEffectParticleEX::VelocitySphere(const Ogre::Vector3& a, float in, float out)
{
    // The velocity methods set the velocity that later emitted particles are given, rather than
    // acting on particles already alive.
    m_Context.SourceVelocity(PAPI::PDSphere(ToLibrary(a), out, in, false));
}

void CGAEffectParticleEX::VelocityCylinder(const Ogre::Vector3& a, const Ogre::Vector3& b, float in, float out)
{
    m_Context.SourceVelocity(PAPI::PDCylinder(ToLibrary(a), ToLibrary(b), out, in));
}

void CGAEffectParticleEX::VelocityLine(const Ogre::Vector3& a, const Ogre::Vector3& b)
{
    m_Context.SourceVelocity(PAPI::PDLine(ToLibrary(a), ToLibrary(b)));
}

void CGAEffectParticleEX::SetColour(const Ogre::ColourValue& c) { m_Context.SourceColor(c.r, c.g, c.b, c.a); }

void CGAEffectParticleEX::SetSize(const Ogre::Vector3& a, const Ogre::Vector3& b)
{
    m_Context.SourceSize(PAPI::PDLine(PAPI::pVec(a.x, a.y, a.z), PAPI::pVec(b.x, b.y, b.z)));
}

void CGAEffectParticleEX::RotVelocity(const Ogre::Vector3& a, const Ogre::Vector3& b)
{
    m_Context.SourceRotVelocity(PAPI::PDLine(ToLibrary(a), ToLibrary(b)));
}

// Particles older than age are killed; the false keeps the younger ones.
void CGAEffectParticleEX::SetAge(float age) { m_Context.KillOld(age, false); }

void CGAEffectParticleEX::Explosion(const Ogre::Vector3& centre, float radius, float magnitude, float sigma)
{
    // The last argument is a small epsilon passed to the library with the other explosion values.
    m_Context.Explosion(ToLibrary(centre), radius, magnitude, sigma, 0.001f);
}

void CGAEffectParticleEX::Gravity(const Ogre::Vector3& direction) { m_Context.Gravity(ToLibrary(direction)); }

void CGAEffectParticleEX::OrbitPoint(const Ogre::Vector3& centre, float magnitude)
{
    // The last two values are passed to the library as an epsilon and a very large limit.
    m_Context.OrbitPoint(ToLibrary(centre), magnitude, 0.001f, 1e16f);
}

void CGAEffectParticleEX::TargetRotVelocity(const Ogre::Vector3& rot, float scale)
{
    m_Context.TargetRotVelocity(ToLibrary(rot), scale);
}

void CGAEffectParticleEX::SetTargetColour(const Ogre::ColourValue& c, float scale)
{
    m_Context.TargetColor(PAPI::pVec(c.r, c.g, c.b), c.a, scale);
}

void CGAEffectParticleEX::SetTargetSize(const Ogre::Vector3& size, const Ogre::Vector3& scale)
{
    m_Context.TargetSize(PAPI::pVec(size.x, size.y, size.z), PAPI::pVec(scale.x, scale.y, scale.z));
}

void CGAEffectParticleEX::Vortex(const Ogre::Vector3& centre, const Ogre::Vector3& axis, float tightness,
                                 float radius, float inSpeed, float upSpeed, float aroundSpeed)
{
    m_Context.Vortex(ToLibrary(centre), ToLibrary(axis), tightness, radius, inSpeed, upSpeed, aroundSpeed);
}

void CGAEffectParticleEX::Shrink(const Ogre::Vector3& centre, float scale) { m_Context.Shrink(ToLibrary(centre), scale); }

void CGAEffectParticleEX::Bounce(float friction, float resilience, float cutoff, const Ogre::Vector3& centre,
                                 const Ogre::Vector3& direction, float radius)
{
    m_Context.Bounce(friction, resilience, cutoff, PAPI::PDDisc(ToLibrary(centre), ToLibrary(direction), radius, 0.0f));
}

void CGAEffectParticleEX::ColourAnim(const std::vector<CGAEffectTimedKey4>& keys)
{
    PAPI::PDUnion domain;
    for (const CGAEffectTimedKey4& key : keys)
        domain.Insert(PAPI::PDSphere(PAPI::pVec(key.Value[0], key.Value[1], key.Value[2]), key.Time, key.Value[3], true));
    m_Context.ColourAnim(domain);
}

void CGAEffectParticleEX::SizeAnim(const std::vector<CGAEffectTimedKey4>& keys)
{
    PAPI::PDUnion domain;
    for (const CGAEffectTimedKey4& key : keys)
        domain.Insert(PAPI::PDSphere(PAPI::pVec(key.Value[0], key.Value[1], key.Value[2]), key.Time, 0.0f, true));
    m_Context.SizeAnim(domain);
}

void CGAEffectParticleEX::SetBillboard(const std::string& type)
{
    // Only billboard parts have a type; in other modes this does nothing.
    if (!m_Set)
        return;
    // Any unknown type name, including an empty one, keeps oriented_common.
    Ogre::BillboardType kind = Ogre::BBT_ORIENTED_COMMON;
    if (type == "point")
        kind = Ogre::BBT_POINT;
    else if (type == "oriented_self")
        kind = Ogre::BBT_ORIENTED_SELF;
    else if (type == "perpendicular_common")
        kind = Ogre::BBT_PERPENDICULAR_COMMON;
    else if (type == "perpendicular_self")
        kind = Ogre::BBT_PERPENDICULAR_SELF;
    m_Set->setBillboardType(kind);
}

void CGAEffectParticleEX::SetParticleEmissionRateAnim(const std::vector<CGAEffectKey2>& keys, float length, bool loop,
                                                      bool linear)
{
    // Once this track is built, Update reads the emission rate from it every frame, replacing the
    // rate given to the Source methods.
    CreateAnimTrack(loop, linear, m_EmissionTrack);
    SetTrackKeys2(m_EmissionTrack, keys, length);
}

bool CGAEffectParticleEX::SetMaterialName(const std::string& name, bool copy)
{
    // Entity parts clone the material once per entry, so that DrawMeshEntities can colour each
    // particle alone; the copy flag is not used on this path.
    if (!m_Entries.empty()) {
        Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
        if (!source)
            return false;
        for (size_t i = 0; i < m_Entries.size(); ++i) {
            MeshParticleEntry& entry = m_Entries[i];
            // A second name replaces the first clone instead of leaving it behind.
            if (entry.Material)
                Ogre::MaterialManager::getSingleton().remove(entry.Material);
            // Clone names join the part's unique name and the entry's index, so they do not clash
            // between entries or parts.
            entry.Material = source->clone(m_Name + "par_mat" + std::to_string(i));
            if (entry.Entity)
                entry.Entity->setMaterial(entry.Material);
        }
        return true;
    }
    // The other modes share one material, kept by CGAEffectMaterial as m_Material, and hand it to
    // the set or to the manual object's only section.
    if (!SetMaterial(name, copy))
        return false;
    if (m_Set)
        m_Set->setMaterial(m_Material);
    if (m_Manual && !m_Manual->getSections().empty())
        m_Manual->getSections().front()->setMaterial(m_Material);
    return true;
}

bool CGAEffectParticleEX::SetTexture(const std::string& texture, int pass, int unit)
{
    // Without entries the base material's texture is changed; with entries only each clone's first
    // technique is, and the result is true when at least one clone had that pass and unit.
    if (m_Entries.empty())
        return CGAEffectMaterial::SetTexture(texture, pass, unit);
    bool done = false;
    for (MeshParticleEntry& entry : m_Entries) {
        if (!entry.Material || entry.Material->getNumTechniques() == 0)
            continue;
        Ogre::Technique* technique = entry.Material->getTechnique(0);
        if (pass < 0 || pass >= technique->getNumPasses())
            continue;
        Ogre::Pass* p = technique->getPass(static_cast<unsigned short>(pass));
        if (unit < 0 || unit >= p->getNumTextureUnitStates())
            continue;
        p->getTextureUnitState(static_cast<unsigned short>(unit))->setTextureName(texture, Ogre::TEX_TYPE_2D);
        done = true;
    }
    return done;
}

void CGAEffectParticleEX::SetVisible(bool visible)
{
    if (m_OwnNode)
        m_OwnNode->setVisible(visible, true);
    // Entry nodes that are detached at this moment are not reached through the own node, so their
    // children are set as well, and an entry hung back later shows the right visibility.
    for (MeshParticleEntry& entry : m_Entries)
        entry.Child->setVisible(visible, true);
}

void CGAEffectParticleEX::Update()
{
    // Without a source or a parent node nothing is simulated, attached or drawn; after the library
    // has refused a step below, later calls stop here and the snapshots stay as last taken.
    if (!m_Source || !m_ParentNode)
        return;
    if (m_Mode == Mode::kEffectNodes)
        ForgetGoneEffectNodes();
    // The part itself sits on the parent node, so OGRE visits it there and calls
    // _updateRenderQueue, which fills the objects on the own node.
    if (!isAttached())
        m_ParentNode->attachObject(this);
    if (!m_OwnNode->getParent()) {
        // World-axis mesh and effect parts hang from the effect root, since their snapshots are
        // world positions; billboards stay under the parent because the set places them in world
        // space itself.
        if (m_WorldAxis && !m_Set)
            CGAEffectManager::getSingleton().GetRootNode()->addChild(m_OwnNode);
        else
            m_ParentNode->addChild(m_OwnNode);
    }
    PAPI::pVec emitter(0.0f);
    // The emitter is the parent's world position only when particles are kept in world space
    // (world axes, or any billboard part); otherwise they are emitted around the local origin.
    if (m_WorldAxis || m_Set)
        emitter = ToLibrary(m_ParentNode->_getDerivedPosition());
    if (m_EmissionTrack.IsBuilt()) {
        AdvanceTrack(m_EmissionTrack, g_FrameSeconds);
        m_EmissionRate = TrackScalar(m_EmissionTrack);
    }
    // Cleared once per frame so the mesh modes are written at most once in the frame, however many
    // cameras draw the part.
    m_DrawnThisFrame = false;
    try {
        m_Context.TimeStep(g_FrameSeconds);
        // List 0 is the only list Begin makes, and it holds the recorded actions.
        m_Context.CallActionList(0);
        if (m_Recording) {
            // A list never closed has no Move of its own yet.
            m_Context.Source(m_EmissionRate, *m_Source, emitter);
            m_Context.Move(true, true);
        } else {
            m_Context.SourceThenMove(m_EmissionRate, *m_Source, emitter, true, true);
        }
    } catch (const PAPI::PError_t& error) {
        // A simulation the library refuses stops emitting; what lives is still drawn.
        LogEffectError("particle part " + m_Name + ": " + error.message + "; emission stopped");
        m_Source.reset();
    }
    UpdateSnapshots();
    // Mesh copies keep their last geometry until drawn again; a part whose
    // particles all died is not drawn, so its copies are cleared here.
    if (m_Manual && m_Snapshots.empty() && !m_DrawnEmpty) {
        DrawMeshCopies();
    }
    // Mesh entities hang on nodes of their own, which OGRE draws whether this
    // part is queued or not (with no particle left it has no bounds and is not):
    // the entries of particles that died leave the scene now.
    DetachDeadEntries();
}

void CGAEffectParticleEX::DetachDeadEntries()
{
    // Entries from the live count up have no particle this frame.
    for (size_t i = m_Snapshots.size(); i < m_Entries.size(); ++i) {
        if (Ogre::Node* parent = m_Entries[i].Node->getParent())
            parent->removeChild(m_Entries[i].Node);
    }
}

namespace {

// Far beyond any map, yet its square stays finite in single precision.
constexpr float kFarthest = 1.0e15f;

bool IsDrawable(const Ogre::Vector3& v)
{
    // NaN and infinity fail isfinite, and anything at or past kFarthest is refused as well.
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::fabs(v.x) < kFarthest &&
           std::fabs(v.y) < kFarthest && std::fabs(v.z) < kFarthest;
}

} // namespace

void CGAEffectParticleEX::UpdateSnapshots()
{
    // Radius and bounds are rebuilt from scratch from this frame's particles.
    m_Radius = 0.0f;
    m_Bounds.setNull();
    // The library refuses a pointer into an empty group: no live particle, nothing to draw.
    if (m_Context.GetGroupCount() <= 0) {
        m_Snapshots.clear();
        if (m_Set)
            m_Set->setBounds(m_Bounds, 0.0f);
        return;
    }
    const float* base = nullptr;
    size_t stride, pos, posB, size, vel, velB, colour, alpha, age, up, rvel, upB, mass, data, origin;
    // The returned offsets are counts of floats into each particle's record, and stride is the
    // float count from one particle to the next.
    const int count = m_Context.GetParticlePointer(base, stride, pos, posB, size, vel, velB, colour, alpha, age, up,
                                                   rvel, upB, mass, data, origin);
    m_Snapshots.resize(static_cast<size_t>(count));
    float largest = 0.0f;
    for (int i = 0; i < count; ++i) {
        const float* p = base + static_cast<size_t>(i) * stride;
        ParticleSnapshot& s = m_Snapshots[static_cast<size_t>(i)];
        s.Colour = Ogre::ColourValue(p[colour], p[colour + 1], p[colour + 2], p[alpha]);
        // The library's second and third components are swapped on the way out, so its z becomes
        // OGRE's y; every vector read here is swapped the same way.
        Ogre::Vector3 at(p[pos], p[pos + 2], p[pos + 1]);
        // With world axes the particle's stored origin is added, turning its position into a world
        // position.
        if (m_WorldAxis)
            at += Ogre::Vector3(p[origin], p[origin + 2], p[origin + 1]);
        s.Position = at + Ogre::Vector3(p[posB], p[posB + 2], p[posB + 1]);
        s.Size = Ogre::Vector3(p[size], p[size + 2], p[size + 1]);
        s.Velocity = Ogre::Vector3(p[vel], p[vel + 2], p[vel + 1]);
        s.RotVelocity = Ogre::Vector3(p[rvel], p[rvel + 2], p[rvel + 1]);
        if (!IsDrawable(at) || !IsDrawable(s.Position) || !IsDrawable(s.Size) || !IsDrawable(s.Velocity) ||
            !IsDrawable(s.RotVelocity)) {
            // A script's zero spread or axis can send the library's maths to NaN or
            // infinity; such a particle is drawn as nothing rather than handed to OGRE.
            s = ParticleSnapshot();
            s.Size = Ogre::Vector3::ZERO;
            s.Colour.a = 0.0f;
            Spin(static_cast<size_t>(i), Ogre::Vector3::ZERO);
            continue;
        }
        // Once per frame, however many cameras draw the part.
        Spin(static_cast<size_t>(i), s.RotVelocity);
        // The bounds cover where the particle is drawn, so that OGRE does not
        // cull a part whose particles are on screen.
        m_Bounds.merge(at);
        m_Bounds.merge(s.Position);
        // The radius is the distance from the origin to the farthest point merged, in the same
        // space as the bounds.
        m_Radius = std::max({m_Radius, at.length(), s.Position.length()});
        largest = std::max({largest, std::abs(s.Size.x), std::abs(s.Size.y), std::abs(s.Size.z)});
    }
    if (largest > 0.0f) {
        // Bounds are widened by half the largest size on each side; with a largest size of 2 the
        // box grows by 1 in every direction and the radius by 1.
        const Ogre::Vector3 pad(largest * 0.5f);
        m_Bounds.setExtents(m_Bounds.getMinimum() - pad, m_Bounds.getMaximum() + pad);
        m_Radius += largest * 0.5f;
    }
    if (m_WorldAxis && !m_Bounds.isNull()) {
        // A node scaled to nothing has no inverse: OGRE then draws the part
        // wherever it is.
        const Ogre::Affine3& full = m_ParentNode->_getFullTransform();
        const Ogre::Real det = full.determinant();
        // A determinant that is NaN, infinite or nearly zero counts as not invertible.
        const bool invertible = std::isfinite(det) && std::fabs(det) > 1e-12f;
        if (invertible)
            m_Bounds.transform(full.inverse());
        if (!invertible || !IsDrawable(m_Bounds.getMinimum()) || !IsDrawable(m_Bounds.getMaximum()))
            m_Bounds.setInfinite();
    }
    if (m_Set)
        m_Set->setBounds(m_Bounds, m_Radius);
}

void CGAEffectParticleEX::Spin(size_t index, const Ogre::Vector3& rotVelocity)
{
    // A new index starts at its first rotational velocity, and an index seen before adds this
    // frame's velocity to its total. The list never shrinks, so every index below the snapshot
    // count has a slot.
    if (index >= m_Spins.size()) {
        m_Spins.resize(index + 1, Ogre::Vector3::ZERO);
        m_Spins[index] = rotVelocity;
    } else {
        m_Spins[index] += rotVelocity;
    }
}

void CGAEffectParticleEX::_notifyCurrentCamera(Ogre::Camera* camera)
{
    // The set needs the camera to turn each billboard towards it.
    if (m_Set)
        m_Set->_notifyCurrentCamera(camera);
}

void CGAEffectParticleEX::_updateRenderQueue(Ogre::RenderQueue* /*queue*/)
{
    // The drawn objects hang on the own node, which OGRE queues itself; this only
    // writes this frame's particles into them. Billboards face each camera; the
    // mesh modes are written once per frame.
    if (m_Mode != Mode::kBillboards && m_DrawnThisFrame)
        return;
    m_DrawnThisFrame = true;
    switch (m_Mode) {
    case Mode::kBillboards:
        DrawBillboards();
        break;
    case Mode::kMeshCopies:
        DrawMeshCopies();
        break;
    case Mode::kMeshEntities:
        DrawMeshEntities();
        break;
    case Mode::kEffectNodes:
        DrawEffectNodes();
        break;
    case Mode::kNone:
        break;
    }
}

void CGAEffectParticleEX::DrawBillboards()
{
    const Ogre::BillboardType type = m_Set->getBillboardType();
    // Only the self-oriented types use a direction, taken from the particle's velocity.
    const bool ownDirection = type == Ogre::BBT_ORIENTED_SELF || type == Ogre::BBT_PERPENDICULAR_SELF;
    m_Set->beginBillboards(m_Snapshots.size());
    for (size_t i = 0; i < m_Snapshots.size(); ++i) {
        const ParticleSnapshot& s = m_Snapshots[i];
        Ogre::Billboard billboard;
        billboard.mPosition = s.Position;
        if (ownDirection)
            billboard.mDirection = s.Velocity.normalisedCopy();
        // The spin's x total, read as degrees, turns the billboard in its own plane; its width and
        // height come from the size's x and y.
        billboard.setRotation(Ogre::Degree(m_Spins[i].x));
        billboard.mColour = s.Colour;
        billboard.setDimensions(s.Size.x, s.Size.y);
        m_Set->injectBillboard(billboard);
    }
    m_Set->endBillboards();
}

void CGAEffectParticleEX::DrawMeshCopies()
{
    // Section 0 is rewritten in full; a frame with more live particles than before makes the
    // section longer.
    m_Manual->beginUpdate(0);
    for (size_t i = 0; i < m_Snapshots.size(); ++i) {
        const ParticleSnapshot& s = m_Snapshots[i];
        const Ogre::Vector3& spin = m_Spins[i];
        Ogre::Matrix3 m;
        // The spin totals are read as degrees about x, y and z; each vertex is rotated, scaled per
        // axis by the particle's size and then moved to its position.
        m.FromEulerAnglesXYZ(Ogre::Degree(spin.x), Ogre::Degree(spin.y), Ogre::Degree(spin.z));
        const Ogre::Quaternion q(m);
        for (int v = 0; v < m_Mesh.VertexCount; ++v) {
            m_Manual->position((q * m_Mesh.Positions[static_cast<size_t>(v)]) * s.Size + s.Position);
            m_Manual->colour(s.Colour);
            m_Manual->textureCoord(m_Mesh.TexCoords[static_cast<size_t>(v)]);
        }
        const int first = static_cast<int>(i) * m_Mesh.VertexCount;
        for (int index : m_Mesh.Indices)
            m_Manual->index(static_cast<Ogre::uint32>(first + index));
    }
    if (m_Snapshots.empty()) {
        // An empty section would be dropped; one degenerate triangle draws nothing.
        for (int v = 0; v < 3; ++v) {
            m_Manual->position(Ogre::Vector3::ZERO);
            m_Manual->colour(Ogre::ColourValue(0, 0, 0, 0));
            m_Manual->textureCoord(Ogre::Vector2::ZERO);
        }
        m_Manual->triangle(0, 1, 2);
    }
    m_Manual->end();
    // Remembered so that Update writes the empty triangle only once in a row.
    m_DrawnEmpty = m_Snapshots.empty();
}

void CGAEffectParticleEX::DrawMeshEntities()
{
    // There are never more entries than the part was made with, so any particles beyond them are
    // not drawn.
    const size_t live = std::min(m_Snapshots.size(), m_Entries.size());
    for (size_t i = 0; i < live; ++i) {
        const ParticleSnapshot& s = m_Snapshots[i];
        MeshParticleEntry& entry = m_Entries[i];
        if (!entry.Node->getParent())
            m_OwnNode->addChild(entry.Node);
        entry.Node->setPosition(s.Position);
        if (m_MeshDir) {
            // The mesh's local -Z is turned to face along the velocity in world space, with y kept
            // as the yaw axis.
            entry.Node->setDirection(s.Velocity.normalisedCopy(), Ogre::Node::TS_WORLD, Ogre::Vector3::NEGATIVE_UNIT_Z);
            entry.Node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
        }
        entry.Node->setScale(s.Size);
        // Only the entry's own clone is coloured: the mesh's material is shared.
        if (entry.Material) {
            for (Ogre::Technique* technique : entry.Material->getTechniques()) {
                for (Ogre::Pass* pass : technique->getPasses()) {
                    pass->setDiffuse(s.Colour);
                    pass->setSelfIllumination(s.Colour);
                }
            }
        }
        // Only the entity's first animation state is run; it is turned on and looped the first
        // time and then advanced by the frame time.
        if (Ogre::AnimationStateSet* states = entry.Entity ? entry.Entity->getAllAnimationStates() : nullptr) {
            auto it = states->getAnimationStateIterator();
            if (it.hasMoreElements()) {
                Ogre::AnimationState* state = it.getNext();
                if (!state->getEnabled()) {
                    state->setEnabled(true);
                    state->setLoop(true);
                }
                state->addTime(g_FrameSeconds);
            }
        }
        // The child keeps its orientation, so each draw adds this frame's rotational velocity in
        // degrees on top of the last turn.
        entry.Child->yaw(Ogre::Degree(s.RotVelocity.y));
        entry.Child->pitch(Ogre::Degree(s.RotVelocity.x));
        entry.Child->roll(Ogre::Degree(s.RotVelocity.z));
    }
    // The entries of dead particles left the scene in Update, right after the
    // snapshots were taken.
}

void CGAEffectParticleEX::visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables)
{
    // Entity and effect parts have nothing of their own to visit: their objects hang on other
    // nodes.
    if (m_Manual)
        m_Manual->visitRenderables(visitor, debugRenderables);
    else if (m_Set)
        m_Set->visitRenderables(visitor, debugRenderables);
}

void CGAEffectParticleEX::DestroyParticles()
{
    Ogre::SceneManager* scene = Scene();
    // The set was made with new, so it is deleted here rather than by the scene manager.
    delete m_Set;
    m_Set = nullptr;
    if (m_Manual) {
        scene->destroyManualObject(m_Manual);
        m_Manual = nullptr;
    }
    for (MeshParticleEntry& entry : m_Entries) {
        // Each clone is removed from the material manager, so a part made again later can reuse
        // its names.
        if (entry.Material)
            Ogre::MaterialManager::getSingleton().remove(entry.Material);
        entry.Material.reset();
        if (entry.Entity)
            scene->destroyEntity(entry.Entity);
        scene->destroySceneNode(entry.Child);
        scene->destroySceneNode(entry.Node);
    }
    m_Entries.clear();
    // Effects are ended only while the manager exists and still holds them; the list is then
    // cleared either way.
    if (CGAEffectManager* manager = CGAEffectManager::getSingletonPtr()) {
        for (CGAEffectNode* node : m_EffectNodes)
            if (manager->HasEffect(node))
                node->SetLifeTime(0.0f);
    }
    m_EffectNodes.clear();
    DestroyAnimTrack(m_EmissionTrack);
    DestroyMaterial();
    if (m_OwnNode) {
        scene->destroySceneNode(m_OwnNode);
        m_OwnNode = nullptr;
    }
    m_Source.reset();
    // Last, the part detaches itself from the node Update put it on.
    if (isAttached())
        static_cast<Ogre::SceneNode*>(getParentNode())->detachObject(this);
}
