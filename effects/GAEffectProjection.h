#pragma once
// A textured square laid on the ground under an effect node: a grid of 2 x 2
// quads on the terrain's 2-unit lattice taking the terrain height at each
// vertex (or lying flat on a collidable object under the node), with texture
// coordinates that keep the texture centred on the node. The grid is a dynamic
// manual object rebuilt when the node has moved and OGRE drew the decal since.
//
// Ownership: the node owns the part; the part owns its scene node (under the
// effect root, vertices in world coordinates) and the manual object on it.

#include <string>
#include <vector>

#include <OgreAxisAlignedBox.h>
#include <OgreMovableObject.h>
#include <OgreVector.h>

#include "GAEffectMaterial.h"
#include "GAEffectObject.h"

namespace Ogre {
class ManualObject;
}

class CGAEffectProjection : public Ogre::MovableObject, public CGAEffectObject, public CGAEffectMaterial {
public:
    // Largest Density a script may ask for (the grid has 2 D + 2 vertices a side).
    static constexpr int kMaxDensity = 64;

    CGAEffectProjection();
    ~CGAEffectProjection() override;

    // The texture spans 4 x Density units. False (nothing made) for a Density
    // outside 1..kMaxDensity or a material that does not exist.
    bool Create(const std::string& material, int density, int renderQueueOffset);
    // A clone of the material, which the grid uses from its next build.
    bool SetMaterialName(const std::string& name, bool copy);
    void SetDriveUp(float driveUp) { m_DriveUp = driveUp; }
    // Kept for the scripts' sake: nothing reads this track.
    void SetProjectionAnim(const std::vector<CGAEffectKey3>& keys, float length, bool loop, bool linear);
    void SetVisible(bool visible) override;
    void Update() override;

    // Ogre::MovableObject
    const Ogre::String& getMovableType() const override;
    const Ogre::AxisAlignedBox& getBoundingBox() const override { return m_Bounds; }
    Ogre::Real getBoundingRadius() const override { return m_Radius; }
    void _updateRenderQueue(Ogre::RenderQueue* queue) override;
    void visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables) override;

    Ogre::ManualObject* GetManualObject() const { return m_Manual; }
    Ogre::SceneNode* GetOwnNode() const { return m_OwnNode; }
    const CGAEffectAnimTrack& GetProjectionTrack() const { return m_Track; }
    // Builds the grid around the centre when it moved and the flag is set.
    void Build(const Ogre::Vector3& centre, float size);

private:
    Ogre::AxisAlignedBox m_Bounds;
    float m_Radius = 0.0f;
    bool m_Rebuild = false;
    Ogre::SceneNode* m_OwnNode = nullptr;
    Ogre::ManualObject* m_Manual = nullptr;
    float m_DriveUp = 0.0f;
    int m_Density = 1;
    CGAEffectAnimTrack m_Track;
    Ogre::Vector3 m_LastCentre = Ogre::Vector3::ZERO;
    bool m_Built = false;
};
