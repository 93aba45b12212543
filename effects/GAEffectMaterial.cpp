/*
 * Sets up an effect part's material and plays its keyframed channels into that material each
 * frame. SetMaterial or BorrowMaterial installs a material, and FindTargets then caches what the
 * channels write into. UpdateAnimation advances every built channel by the frame time and writes
 * each value into the cached pass, its first texture unit and any matching shader constants. The
 * two Prefetch methods touch the memory that UpdateAnimation is about to read. ReleaseClone and
 * DestroyMaterial remove a material from the manager only when this class cloned it.
 */
#include "GAEffectMaterial.h"

#include <algorithm>

#include <OgreGpuProgramParams.h>
#include <OgreSceneNode.h>
#include <OgreMaterialManager.h>
#include <OgreMovableObject.h>
#include <OgrePass.h>
#include <OgreRenderQueue.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreTextureUnitState.h>

#include "GAEffectManager.h"
#include "GAGlobals.h"

namespace {

// Passed to setRenderingDistance for every prepared effect object.
constexpr float kRenderingDistance = 1024.0f;

// Writes a constant only where the program declares it.
template <typename Value>
void SetConstant(const Ogre::GpuProgramParametersSharedPtr& params, const char* name, const Value& value)
{
    // The lookup is told not to throw, so a program that lacks the name is skipped. A null params
    // pointer, which means the pass has no program of that kind, is skipped as well.
    if (params && params->_findNamedConstantDefinition(name, false))
        params->setNamedConstant(name, value);
}

// Point sampling on a copied texture unit. A unit whose material gave it a
// sampler of its own shares that sampler with the unit it was copied from: the
// copy first takes a sampler of its own (with the same addressing and border),
// so that the source material and its other users keep their filtering.
void UsePointSampling(Ogre::TextureUnitState* unit)
{
    Ogre::TextureManager& textures = Ogre::TextureManager::getSingleton();
    const Ogre::SamplerPtr shared = unit->getSampler();
    // Only a non-default sampler is duplicated; a unit on the manager's default sampler goes
    // straight to the filtering call below.
    if (shared && shared != textures.getDefaultSampler()) {
        // Every setting except filtering is carried over, since filtering is overwritten just
        // after.
        Ogre::SamplerPtr own = textures.createSampler();
        own->setAddressingMode(shared->getAddressingMode());
        own->setBorderColour(shared->getBorderColour());
        own->setAnisotropy(shared->getAnisotropy());
        own->setMipmapBias(shared->getMipmapBias());
        own->setCompareEnabled(shared->getCompareEnabled());
        own->setCompareFunction(shared->getCompareFunction());
        unit->setSampler(own);
    }
    // TFO_NONE means point sampling for minification and magnification, and no filtering between
    // mip levels.
    unit->setTextureFiltering(Ogre::TFO_NONE);
}

} // namespace

// For example, base 70 with offset 5 gives group 75. Base 70 with offset -100 gives -30, which is
// raised to 0. Any sum above RENDER_QUEUE_MAX is lowered to that value.
Ogre::uint8 EffectRenderQueue(int offset, int base)
{
    // Offsets come from scripts: the sum is taken wide so that it cannot overflow.
    const long long id = static_cast<long long>(base) + offset;
    return static_cast<Ogre::uint8>(std::min(std::max(id, 0LL), static_cast<long long>(Ogre::RENDER_QUEUE_MAX)));
}

// The object must not be null; it is dereferenced without a check.
void PrepareEffectObject(Ogre::MovableObject* object, int offset, int base)
{
    object->setCastShadows(false);
    object->setRenderQueueGroup(EffectRenderQueue(offset, base));
    object->setRenderingDistance(kRenderingDistance);
}

void ResetEffectMaterialFog(const Ogre::MaterialPtr& material)
{
    material->setReceiveShadows(false);
    for (Ogre::Technique* technique : material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses())
            pass->setFog(false, Ogre::FOG_NONE, Ogre::ColourValue::White, 0.001f, 0.0f, 1.0f);
    }
}

// Only this reference is dropped here, so an owned clone stays registered in the manager unless
// DestroyMaterial ran first.
CGAEffectMaterial::~CGAEffectMaterial() { m_Material.reset(); }

void CGAEffectMaterial::ReleaseClone()
{
    // Removal happens only for a clone; a borrowed material keeps its place in the manager.
    if (m_Material && m_Owned)
        Ogre::MaterialManager::getSingleton().remove(m_Material);
    m_Material.reset();
    m_Owned = false;
    // Clearing this forces FindTargets on the next update, even if a later material reuses the
    // same address.
    m_TargetsOf = nullptr;
}

bool CGAEffectMaterial::SetMaterial(const std::string& name, bool /*copy*/)
{
    if (name.empty())
        return false;
    Ogre::MaterialPtr source = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_AUTODETECT);
    if (!source)
        return false;
    // The source is looked up and cloned before anything is released, so an empty or unknown name
    // returns false with the previous material still in place.
    Ogre::MaterialPtr clone = source->clone(CGAEffectManager::getSingleton().MakeEffectName());
    // A second SetMaterialName would otherwise leave the first clone in the
    // manager for the rest of the process.
    ReleaseClone();
    m_Material = clone;
    m_Owned = true;
    ResetEffectMaterialFog(m_Material);
    for (Ogre::Technique* technique : m_Material->getTechniques()) {
        for (Ogre::Pass* pass : technique->getPasses()) {
            // Every unit of every pass in every technique is switched, not only the ones the
            // channels drive.
            for (Ogre::TextureUnitState* unit : pass->getTextureUnitStates())
                UsePointSampling(unit);
        }
    }
    // Found now, while the new material is in the cache: on a part's first
    // update it no longer is when thousands of effects start together.
    FindTargets();
    return true;
}

void CGAEffectMaterial::BorrowMaterial(const Ogre::MaterialPtr& material)
{
    // ReleaseClone leaves m_Owned false, so a borrowed material is never removed by this class.
    ReleaseClone();
    m_Material = material;
    FindTargets();
}

bool CGAEffectMaterial::SetTexture(const std::string& texture, int pass, int unit)
{
    if (!m_Material || m_Material->getNumTechniques() == 0)
        return false;
    Ogre::Technique* technique = m_Material->getTechnique(0);
    // The pass and unit are bounds-checked against the real counts before they are narrowed to
    // unsigned short.
    if (pass < 0 || pass >= technique->getNumPasses())
        return false;
    Ogre::Pass* p = technique->getPass(static_cast<unsigned short>(pass));
    if (unit < 0 || unit >= p->getNumTextureUnitStates())
        return false;
    p->getTextureUnitState(static_cast<unsigned short>(unit))->setTextureName(texture, Ogre::TEX_TYPE_2D);
    return true;
}

bool CGAEffectMaterial::SetAnimScalar(const std::vector<CGAEffectKey2>& keys, int code, float length, bool loop,
                                      bool linear)
{
    // An unknown code, or kEmissiveRgb, is ignored but still answers true. A built code sets its
    // bit; for example, code kScrollU = 3 sets bit 0x08.
    if (code < 0 || code >= kChannelCount || code == kEmissiveRgb)
        return true;
    CreateAnimTrack(loop, linear, m_Channels[code]);
    SetTrackKeys2(m_Channels[code], keys, length);
    // The mask bit is what lets UpdateAnimation and both Prefetch methods visit this channel.
    m_BuiltChannels |= 1u << code;
    return true;
}

bool CGAEffectMaterial::SetAnimVector(const std::vector<CGAEffectKey4>& keys, int code, float length, bool loop,
                                      bool linear)
{
    if (code != kEmissiveRgb)
        return true;
    CreateAnimTrack(loop, linear, m_Channels[code]);
    SetTrackKeys4(m_Channels[code], keys, length);
    m_BuiltChannels |= 1u << code;
    return true;
}

const CGAEffectAnimTrack* CGAEffectMaterial::GetChannel(int code) const
{
    return code >= 0 && code < kChannelCount ? &m_Channels[code] : nullptr;
}

void CGAEffectMaterial::FindTargets()
{
    // The material is recorded even when it has no pass. UpdateAnimation then keeps m_Pass null
    // and returns early, without searching again every frame.
    m_TargetsOf = m_Material.get();
    m_Pass = nullptr;
    m_Unit = nullptr;
    m_Fragment.reset();
    m_Vertex.reset();
    if (!m_Material || m_Material->getNumTechniques() == 0 || m_Material->getTechnique(0)->getNumPasses() == 0)
        return;
    m_Pass = m_Material->getTechnique(0)->getPass(0);
    // A pass without a given program leaves that parameter pointer null, and SetConstant then
    // skips it.
    if (m_Pass->hasFragmentProgram())
        m_Fragment = m_Pass->getFragmentProgramParameters();
    if (m_Pass->hasVertexProgram())
        m_Vertex = m_Pass->getVertexProgramParameters();
    m_Unit = m_Pass->getNumTextureUnitStates() > 0 ? m_Pass->getTextureUnitState(0) : nullptr;
}

void CGAEffectMaterial::PrefetchChannels() const
{
    for (int code = 0; code < kChannelCount; ++code)
        if (m_BuiltChannels & (1u << code)) {
            const char* record = reinterpret_cast<const char*>(&m_Channels[code]);
            // Both the first and the last byte are touched, which covers a record that straddles
            // two cache lines.
            __builtin_prefetch(record);
            __builtin_prefetch(record + sizeof(CGAEffectAnimTrack) - 1);
        }
}

void CGAEffectMaterial::PrefetchChannelObjects() const
{
    if (m_Pass) {
        const char* pass = reinterpret_cast<const char*>(m_Pass);
        // Touches the first four 64-byte lines of the pass object.
        for (int line = 0; line < 4; ++line)
            __builtin_prefetch(pass + 64 * line);
    }
    for (int code = 0; code < kChannelCount; ++code)
        if (m_BuiltChannels & (1u << code)) {
            const CGAEffectAnimTrack& track = m_Channels[code];
            // These are the objects that AdvanceTrack and getPosition dereference during the frame
            // step.
            __builtin_prefetch(track.State);
            const char* carrier = reinterpret_cast<const char*>(track.Carrier);
            for (int line = 0; line < 4; ++line)
                __builtin_prefetch(carrier + 64 * line);
        }
}

void CGAEffectMaterial::UpdateAnimation()
{
    if (!m_Material)
        return;
    // Picks up a material replaced by SetMaterial, BorrowMaterial or a direct write to the
    // protected m_Material.
    if (m_TargetsOf != m_Material.get())
        FindTargets();
    if (!m_Pass)
        return;
    Ogre::Pass* pass = m_Pass;
    const Ogre::GpuProgramParametersSharedPtr& fragment = m_Fragment;
    const Ogre::GpuProgramParametersSharedPtr& vertex = m_Vertex;
    auto constant = [&](const char* name, auto value) {
        SetConstant(fragment, name, value);
        SetConstant(vertex, name, value);
    };
    Ogre::TextureUnitState* unit = m_Unit;
    // Every channel advances by the same frame time.
    const float dt = g_FrameSeconds;

    // The order matters: a grey EMISSIVE wins over EMISSIVE_RGB, and OPACITY then
    // sets the alpha of the result.
    static const int kOrder[kChannelCount] = {kEmissiveRgb, kEmissive, kOpacity, kScrollU,
                                              kScrollV,     kScaleU,   kScaleV,  kRotate};
    for (int code : kOrder) {
        if (!(m_BuiltChannels & (1u << code)))
            continue;
        CGAEffectAnimTrack& track = m_Channels[code];
        if (!track.IsBuilt())
            continue;
        AdvanceTrack(track, dt);
        // A channel's value is the position of its carrier: scalar channels use x, and the RGB
        // channel uses x, y and z.
        const Ogre::Vector3 v3 = track.Carrier->getPosition();
        const float v = v3.x;
        switch (code) {
        case kEmissiveRgb:
            pass->setSelfIllumination(v3.x, v3.y, v3.z);
            constant("EMISSIVE_RBG", v3);
            break;
        case kEmissive:
            pass->setSelfIllumination(v, v, v);
            constant("EMISSIVE", v);
            break;
        case kOpacity: {
            // Keeps each colour's red, green and blue and replaces only its alpha.
            const auto withAlpha = [v](Ogre::ColourValue c) {
                c.a = v;
                return c;
            };
            pass->setDiffuse(withAlpha(pass->getDiffuse()));
            pass->setAmbient(withAlpha(pass->getAmbient()));
            pass->setSelfIllumination(withAlpha(pass->getSelfIllumination()));
            pass->setSpecular(withAlpha(pass->getSpecular()));
            constant("OPACITY", v);
            break;
        }
        case kScrollU:
            // m_Unit is null when pass 0 has no texture units; the shader constant is still
            // written in that case.
            if (unit)
                unit->setTextureUScroll(v);
            constant("SCROLL_U", v);
            break;
        case kScrollV:
            if (unit)
                unit->setTextureVScroll(v);
            constant("SCROLL_V", v);
            break;
        case kScaleU:
            if (unit)
                unit->setTextureUScale(v);
            constant("SCALE_U", v);
            break;
        case kScaleV:
            if (unit)
                unit->setTextureVScale(v);
            constant("SCALE_V", v);
            break;
        case kRotate:
            if (unit)
                unit->setTextureRotate(Ogre::Degree(v));
            constant("ROTATE", v);
            break;
        default:
            break;
        }
    }
}

void CGAEffectMaterial::DestroyMaterial()
{
    for (int code = 0; code < kChannelCount; ++code)
        if (m_BuiltChannels & (1u << code))
            DestroyAnimTrack(m_Channels[code]);
    // The mask is cleared with the tracks, so a later update or prefetch visits no destroyed
    // channel.
    m_BuiltChannels = 0;
    ReleaseClone();
}
