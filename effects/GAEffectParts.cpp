/*
 * Builds the scene objects behind four part kinds: a mesh entity, a billboard set, an OGRE
 * particle system, and a link entity on its own scene node. Each Create makes its OGRE object
 * through the manager's scene manager under a generated name, then prepares it with the render
 * queue offset. A material is borrowed from the object or set by name through CGAEffectMaterial,
 * then pushed onto the drawn object. Update runs each frame, attaches the object to the parent
 * node once, and drives animation tracks. Every destructor releases the material before destroying
 * the OGRE objects.
 */
#include "GAEffectParts.h"

#include <algorithm>

#include <OgreAnimationState.h>
#include <OgreBillboard.h>
#include <OgreBillboardSet.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreParticleEmitter.h>
#include <OgreParticleSystem.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>

#include "GAEffectManager.h"
#include "GAEffectRead_Local.h"
#include "GAGlobals.h"

namespace {

// A texture of exactly this name puts the entity or billboard set on the manager's RTT hidden
// list; their destructors take it off again.
const char kRttTexture[] = "RttTex";

Ogre::SceneManager* Scene() { return CGAEffectManager::getSingleton().GetSceneManager(); }

// Update calls this every frame, so the attached check makes only the first call attach. A null
// parent or object is skipped until both exist.
void AttachOnce(Ogre::SceneNode* parent, Ogre::MovableObject* object)
{
    if (parent && object && !object->isAttached())
        parent->attachObject(object);
}

} // namespace

// ---- CGAEffectEntity ----

CGAEffectEntity::~CGAEffectEntity()
{
    DestroyMaterial();
    if (m_Entity) {
        // Taken off the manager's list before destruction, so the manager keeps no pointer to a
        // freed entity.
        CGAEffectManager::getSingleton().RemoveRttHiddenObject(m_Entity);
        Scene()->destroyEntity(m_Entity);
        m_Entity = nullptr;
    }
}

bool CGAEffectEntity::Create(const std::string& mesh, int renderQueueOffset)
{
    try {
        // createEntity throws for a mesh it cannot load. The error is logged and the part reports
        // failure with m_Entity still null.
        m_Entity = Scene()->createEntity(CGAEffectManager::getSingleton().MakeEffectName(), mesh);
    } catch (const Ogre::Exception& e) {
        LogEffectError("effect mesh " + mesh + ": " + e.getDescription());
        return false;
    }
    PrepareEffectObject(m_Entity, renderQueueOffset);
    // Only the first sub-entity's material is borrowed, with its fog reset. A mesh with no
    // sub-entities leaves the part without a material.
    if (m_Entity->getNumSubEntities() > 0) {
        BorrowMaterial(m_Entity->getSubEntity(0)->getMaterial());
        if (m_Material)
            ResetEffectMaterialFog(m_Material);
    }
    return true;
}

bool CGAEffectEntity::SetEntityAnimation(const std::string& name, bool loop)
{
    // Returns false and leaves any earlier animation state running when there is no entity or no
    // animation of that name.
    if (!m_Entity || !m_Entity->hasAnimationState(name))
        return false;
    m_AnimState = m_Entity->getAnimationState(name);
    m_AnimState->setEnabled(true);
    m_AnimState->setLoop(loop);
    return true;
}

bool CGAEffectEntity::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    // The material is stored even before Create, but it only reaches the entity once one exists.
    if (m_Entity)
        m_Entity->setMaterial(m_Material);
    return true;
}

bool CGAEffectEntity::SetTexture(const std::string& texture, int pass, int unit)
{
    // The RTT registration needs the entity, so this texture set before Create does not hide
    // anything.
    if (texture == kRttTexture && m_Entity)
        CGAEffectManager::getSingleton().AddRttHiddenObject(m_Entity);
    return CGAEffectMaterial::SetTexture(texture, pass, unit);
}

void CGAEffectEntity::SetVisible(bool visible)
{
    if (m_Entity)
        m_Entity->setVisible(visible);
}

void CGAEffectEntity::Update()
{
    UpdateAnimation();
    AttachOnce(m_ParentNode, m_Entity);
    // Time advances after attaching, by the global frame length, and only once SetEntityAnimation
    // has chosen a state.
    if (m_AnimState)
        m_AnimState->addTime(g_FrameSeconds);
}

// ---- CGAEffectBillboard ----

CGAEffectBillboard::~CGAEffectBillboard()
{
    DestroyMaterial();
    if (m_Set) {
        CGAEffectManager::getSingleton().RemoveRttHiddenObject(m_Set);
        Scene()->destroyBillboardSet(m_Set);
        m_Set = nullptr;
    }
}

void CGAEffectBillboard::Create(int renderQueueOffset, size_t billboards)
{
    // OGRE allocates every billboard of the pool one by one and frees them one by
    // one with the set: a pool sized to the definition's billboards (it still grows
    // if more come) keeps thousands of short-lived sets cheap to make and destroy.
    m_Set = Scene()->createBillboardSet(CGAEffectManager::getSingleton().MakeEffectName(),
                                        static_cast<unsigned int>(std::max<size_t>(billboards, 1)));
    PrepareEffectObject(m_Set, renderQueueOffset);
    m_Set->setSortingEnabled(true);
}

bool CGAEffectBillboard::AddBillboard(const Ogre::Vector2& size, const Ogre::Vector3& position,
                                      const Ogre::ColourValue& colour, int textureIndex)
{
    if (!m_Set)
        return false;
    Ogre::Billboard* billboard = m_Set->createBillboard(position, colour);
    if (!billboard)
        return false;
    billboard->setDimensions(size.x, size.y);
    // The set reads its coordinate table at this index when it draws.
    const int count = static_cast<int>(m_Set->getTextureCoords().size());
    // An index outside the set's coordinate table falls back to 0. With 4 coordinate rects, index
    // 5 or -1 both use rect 0.
    billboard->setTexcoordIndex(static_cast<Ogre::uint16>(textureIndex >= 0 && textureIndex < count ? textureIndex : 0));
    return true;
}

bool CGAEffectBillboard::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    if (m_Set)
        m_Set->setMaterial(m_Material);
    return true;
}

bool CGAEffectBillboard::SetTexture(const std::string& texture, int pass, int unit)
{
    if (texture == kRttTexture && m_Set)
        CGAEffectManager::getSingleton().AddRttHiddenObject(m_Set);
    return CGAEffectMaterial::SetTexture(texture, pass, unit);
}

void CGAEffectBillboard::SetVisible(bool visible)
{
    if (m_Set)
        m_Set->setVisible(visible);
}

void CGAEffectBillboard::PrefetchFields() const
{
    PrefetchChannels();
    // Warms the cache line holding the set pointer ahead of Update.
    __builtin_prefetch(&m_Set);
}

void CGAEffectBillboard::PrefetchObjects() const
{
    PrefetchChannelObjects();
    // The set's place in the scene graph, which Update asks for (and sets on the
    // first update).
    if (m_Set) {
        const char* set = reinterpret_cast<const char*>(m_Set);
        // Touches the first three 64-byte lines of the set object itself, where its scene graph
        // placement is read.
        for (int line = 0; line < 3; ++line)
            __builtin_prefetch(set + 64 * line);
    }
}

void CGAEffectBillboard::Update()
{
    UpdateAnimation();
    AttachOnce(m_ParentNode, m_Set);
}

// ---- CGAEffectParticle ----

CGAEffectParticle::~CGAEffectParticle()
{
    DestroyMaterial();
    DestroyAnimTrack(m_EmissionTrack);
    if (m_System) {
        Scene()->destroyParticleSystem(m_System);
        m_System = nullptr;
    }
}

bool CGAEffectParticle::Create(const std::string& templateName, int renderQueueOffset)
{
    try {
        m_System = Scene()->createParticleSystem(CGAEffectManager::getSingleton().MakeEffectName(), templateName);
    } catch (const Ogre::Exception& e) {
        LogEffectError("effect particle template " + templateName + ": " + e.getDescription());
        return false;
    }
    PrepareEffectObject(m_System, renderQueueOffset);
    // The material is looked up first in the system's own resource group, then by autodetecting
    // the group. BorrowMaterial may receive a null pointer when neither lookup finds it.
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(
        m_System->getMaterialName(), m_System->getResourceGroupName());
    if (!material)
        material = Ogre::MaterialManager::getSingleton().getByName(m_System->getMaterialName(), Ogre::RGN_AUTODETECT);
    BorrowMaterial(material);
    // Keeps each emitter's template rate, so the track scales from the original instead of
    // compounding frame over frame.
    for (unsigned short i = 0; i < m_System->getNumEmitters(); ++i)
        m_InitialRates.push_back(m_System->getEmitter(i)->getEmissionRate());
    return true;
}

void CGAEffectParticle::SetParticleEmissionRateAnim(const std::vector<CGAEffectKey2>& keys, float length, bool loop,
                                                    bool linear)
{
    CreateAnimTrack(loop, linear, m_EmissionTrack);
    SetTrackKeys2(m_EmissionTrack, keys, length);
}

bool CGAEffectParticle::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    if (m_System)
        m_System->setMaterialName(m_Material->getName(), m_Material->getGroup());
    return true;
}

void CGAEffectParticle::SetVisible(bool visible)
{
    if (m_System)
        m_System->setVisible(visible);
}

void CGAEffectParticle::Update()
{
    AttachOnce(m_ParentNode, m_System);
    if (m_System && m_EmissionTrack.IsBuilt()) {
        // The smaller of the live emitter count and the recorded rates, so emitters added after
        // Create are left alone.
        const size_t emitters = std::min<size_t>(m_System->getNumEmitters(), m_InitialRates.size());
        for (size_t i = 0; i < emitters; ++i) {
            // One step per emitter: a system of n emitters runs its track n times as fast.
            AdvanceTrack(m_EmissionTrack, g_FrameSeconds);
            // The rate is the template rate times the track value, clamped at zero. For example,
            // 50 times 0.5 gives 25, and a negative track value gives 0.
            const float rate = m_InitialRates[i] * TrackScalar(m_EmissionTrack);
            m_System->getEmitter(static_cast<unsigned short>(i))->setEmissionRate(std::max(rate, 0.0f));
        }
    }
    UpdateAnimation();
}

// ---- CGAEffectLink ----

CGAEffectLink::~CGAEffectLink()
{
    DestroyMaterial();
    if (m_Entity) {
        // The entity is destroyed before the node it is attached to.
        Scene()->destroyEntity(m_Entity);
        m_Entity = nullptr;
    }
    if (m_Node) {
        Scene()->destroySceneNode(m_Node);
        m_Node = nullptr;
    }
}

bool CGAEffectLink::Create(const std::string& name, bool repeat, float vScale, int renderQueueOffset)
{
    m_Name = name;
    m_Repeat = repeat;
    m_VScale = vScale;
    try {
        m_Entity = Scene()->createEntity(CGAEffectManager::getSingleton().MakeEffectName(), "link.mesh");
    } catch (const Ogre::Exception& e) {
        LogEffectError("effect link: " + e.getDescription());
        return false;
    }
    // The node hangs under the manager's root rather than the part's parent, and is named after
    // the link. Its fixed Y yaw axis keeps turns of the link upright.
    m_Node = CGAEffectManager::getSingleton().GetRootNode()->createChildSceneNode(name, Ogre::Vector3::ZERO,
                                                                                   Ogre::Quaternion::IDENTITY);
    m_Node->attachObject(m_Entity);
    m_Node->setFixedYawAxis(true, Ogre::Vector3::UNIT_Y);
    PrepareEffectObject(m_Entity, renderQueueOffset);
    return true;
}

bool CGAEffectLink::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    if (m_Entity)
        m_Entity->setMaterial(m_Material);
    return true;
}

void CGAEffectLink::SetVisible(bool visible)
{
    if (m_Entity)
        m_Entity->setVisible(visible);
}

// No attach step is needed here, because Create already placed the link on its own node.
void CGAEffectLink::Update() { UpdateAnimation(); }
