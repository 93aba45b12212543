#pragma once
// A textured square laid on the ground under an effect node: a grid of 2 x 2
// quads on the terrain's 2-unit lattice taking the terrain height at each
// vertex (or lying flat on a collidable object under the node), with texture
// coordinates that keep the texture centred on the node. The grid is rebuilt
// when the node has moved and OGRE drew the decal since. A decal whose material
// stays as cloned draws its grid in the effect manager's batch for its source
// material and group (GAEffectDecalBatch.h); any other draws it in a dynamic
// manual object of its own.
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

class CGAEffectDecalBatch;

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
    // The decal's texture then differs from its source's: it draws on its own.
    bool SetTexture(const std::string& texture, int pass, int unit) override;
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

    // The decal's own manual object; empty while the decal is in a batch.
    Ogre::ManualObject* GetManualObject() const { return m_Manual; }
    CGAEffectDecalBatch* GetBatch() const { return m_Batch; }
    Ogre::SceneNode* GetOwnNode() const { return m_OwnNode; }
    const CGAEffectAnimTrack& GetProjectionTrack() const { return m_Track; }
    // Builds the grid around the centre when it moved and the flag is set.
    void Build(const Ogre::Vector3& centre, float size);

    // The last built grid: (2 D + 2)^2 vertices in world coordinates, row by row.
    const std::vector<Ogre::Vector3>& GetGridPositions() const { return m_GridPositions; }
    // Shown or hidden with its node; the own manual object, empty or not, keeps the flag.
    bool IsShown() const;
    // Adds the grid's vertices and triangles to the section being built, its
    // vertices numbered from `base`; answers how many vertices it added.
    Ogre::uint32 WriteGrid(Ogre::ManualObject& manual, Ogre::uint32 base) const;
    // The batch is going away: the decal draws on its own from its next update.
    void LeaveBatch();

private:
    // Joins the batch of the decal's source material and group while the material
    // stays as cloned, or leaves it; a move rebuilds the grid where it is drawn.
    void ChooseBatch();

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
    // What Create or SetMaterialName cloned, and whether SetTexture changed the clone.
    std::string m_Source;
    bool m_OwnTexture = false;
    CGAEffectDecalBatch* m_Batch = nullptr;
    bool m_BatchChosen = false;
    bool m_ChosenPlain = false;
    std::vector<Ogre::Vector3> m_GridPositions;
    std::vector<Ogre::Vector2> m_GridUv;
    int m_GridQuads = 0; // a side's quads
};
