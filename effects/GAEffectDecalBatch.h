#pragma once
// Decals drawn together. Every unit lays a shadow decal, and on the software
// renderer each draw call costs the main thread about as much as fifty to a
// hundred of the decal's triangles: decals that share a source material and a render
// queue group, and whose material stays as cloned (no channel runs, no texture
// was changed), put their grids into one dynamic manual object instead of one
// each. The batch's material is its own clone of the source, made the way each
// decal's is, so a decal looks the same drawn alone or in the batch.
//
// Ownership: the effect manager owns the batches, one per (material, group),
// and drops a batch when its last member has left. A decal joins and leaves by
// itself (its Update and its destructor); the batch keeps pointers to its
// members only, and rebuilds its geometry from them in Flush, which the manager
// calls after every update and after destroying effects.

#include <string>
#include <vector>

#include <OgrePrerequisites.h>

#include "GAEffectMaterial.h"

class CGAEffectProjection;

class CGAEffectDecalBatch {
public:
    // Clones `material` for the batch; IsUsable is false when it does not exist.
    CGAEffectDecalBatch(const std::string& material, Ogre::uint8 queue);
    ~CGAEffectDecalBatch();
    CGAEffectDecalBatch(const CGAEffectDecalBatch&) = delete;
    CGAEffectDecalBatch& operator=(const CGAEffectDecalBatch&) = delete;

    bool IsUsable() const { return m_Manual != nullptr; }
    void Add(CGAEffectProjection* member);
    void Remove(CGAEffectProjection* member);
    // A member's grid or visibility changed: the next Flush rebuilds.
    void MarkChanged() { m_Changed = true; }
    // Rebuilds the geometry from the shown members' grids when something changed.
    void Flush();

    const std::vector<CGAEffectProjection*>& GetMembers() const { return m_Members; }
    Ogre::ManualObject* GetManualObject() const { return m_Manual; }
    const Ogre::MaterialPtr& GetMaterial() const { return m_Material.GetMaterial(); }

private:
    CGAEffectMaterial m_Material;
    Ogre::ManualObject* m_Manual = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
    std::vector<CGAEffectProjection*> m_Members;
    bool m_Changed = false;
};
