#pragma once
// A part's own copy of an OGRE material with up to eight keyframed channels that
// are written into the material (pass 0 of technique 0, and shader constants of
// the same names) once per frame.
//
// Ownership: the part holds the material. A material this class cloned is removed
// from OGRE's material manager (by pointer) when it is replaced and in
// DestroyMaterial; a material the part only borrows (a mesh's or a particle
// template's own) is left where it is. Owners call DestroyMaterial before they go.

#include <string>
#include <vector>

#include <OgreMaterial.h>

#include "GAEffectAnim.h"

namespace Ogre {
class MovableObject;
}

// Render queue group of a part: 70 (decals 55) plus the script's offset, kept
// within OGRE's valid ids.
Ogre::uint8 EffectRenderQueue(int offset, int base = 70);
// Shadows off, the part's render queue group and a rendering distance of 1024.
void PrepareEffectObject(Ogre::MovableObject* object, int offset, int base = 70);
// Receive shadows off and the scene's fog in every pass.
void ResetEffectMaterialFog(const Ogre::MaterialPtr& material);

class CGAEffectMaterial : public CGAEffectAnim {
public:
    // Material channel codes as scripts give them.
    enum Channel {
        kEmissive = 0, kEmissiveRgb = 1, kOpacity = 2, kScrollU = 3, kScrollV = 4, kScaleU = 5, kScaleV = 6,
        kRotate = 7,
    };
    static constexpr int kChannelCount = 8;

    CGAEffectMaterial() = default;
    virtual ~CGAEffectMaterial();
    CGAEffectMaterial(const CGAEffectMaterial&) = delete;
    CGAEffectMaterial& operator=(const CGAEffectMaterial&) = delete;

    // Clones the named material under a generated name (receive shadows off, scene
    // fog, point sampling) and holds the clone, removing a previous clone. An empty
    // or unknown name changes nothing and answers false. `copy` is not consulted.
    bool SetMaterial(const std::string& name, bool copy);
    // Holds a material the part does not own (never removed by this class).
    void BorrowMaterial(const Ogre::MaterialPtr& material);
    // The 2D texture of a texture unit of a pass of technique 0; false (nothing
    // changed) without a material or for a pass or unit that does not exist.
    virtual bool SetTexture(const std::string& texture, int pass, int unit);
    // Rebuilds the channel of a one-number code (all but kEmissiveRgb); other codes
    // do nothing. True.
    bool SetAnimScalar(const std::vector<CGAEffectKey2>& keys, int code, float length, bool loop, bool linear);
    // Rebuilds kEmissiveRgb from (r, g, b, time) keys; other codes do nothing. True.
    bool SetAnimVector(const std::vector<CGAEffectKey4>& keys, int code, float length, bool loop, bool linear);
    // Advances every built channel by the frame time and writes it into the material.
    void UpdateAnimation();
    // What UpdateAnimation reads: the records of the channels built, then the
    // pass and each channel's state and carrier.
    void PrefetchChannels() const;
    void PrefetchChannelObjects() const;
    // Destroys the channels and removes the material when this class cloned it.
    void DestroyMaterial();

    const Ogre::MaterialPtr& GetMaterial() const { return m_Material; }
    bool OwnsMaterial() const { return m_Owned; }
    // Whether any channel was built: the material then changes from frame to frame.
    bool RunsChannels() const { return m_BuiltChannels != 0; }
    // The channel of a code (null for an unknown code).
    const CGAEffectAnimTrack* GetChannel(int code) const;

protected:
    Ogre::MaterialPtr m_Material;

private:
    void ReleaseClone();
    // Finds what the channels write into (pass 0 of technique 0, its first texture
    // unit, its program parameters) once per material.
    void FindTargets();

    // Bit per code of the channels built: the frame step reads no other channel
    // (eight unbuilt records span many cache lines, so they come last).
    unsigned m_BuiltChannels = 0;
    bool m_Owned = false;
    // What the channels write into, found for the material m_TargetsOf. A part's
    // material is its own clone (or the mesh's), set up before its first update:
    // reaching the pass through the material, technique and pass tables every
    // frame cost more than the writes themselves with thousands of live parts.
    const Ogre::Material* m_TargetsOf = nullptr;
    Ogre::Pass* m_Pass = nullptr;
    Ogre::TextureUnitState* m_Unit = nullptr;
    Ogre::GpuProgramParametersSharedPtr m_Fragment, m_Vertex;
    CGAEffectAnimTrack m_Channels[kChannelCount];
};
