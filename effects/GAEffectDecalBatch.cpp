/*
 * Collects decals into one hidden, dynamic manual object on a child of the effect root at the
 * origin. Add and Remove only change the member list and mark it changed. Flush later rebuilds
 * section 0 from every shown member's grid, or hides the object when no shown member has vertices.
 */
#include "GAEffectDecalBatch.h"

#include <algorithm>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectManager.h"
#include "GAEffectProjection.h"

CGAEffectDecalBatch::CGAEffectDecalBatch(const std::string& material, Ogre::uint8 queue)
{
    // When the clone fails, m_Manual stays null: IsUsable is false and the destructor destroys
    // only the material.
    if (!m_Material.SetMaterial(material, true))
        return;
    CGAEffectManager& manager = CGAEffectManager::getSingleton();
    m_Manual = manager.GetSceneManager()->createManualObject(manager.MakeEffectName());
    PrepareEffectObject(m_Manual, 0, queue);
    m_Manual->setDynamic(true);
    m_Manual->setVisible(false);
    // The grids are in world coordinates, as each decal's own are.
    m_Node = manager.GetRootNode()->createChildSceneNode(manager.MakeEffectName(), Ogre::Vector3::ZERO,
                                                         Ogre::Quaternion::IDENTITY);
    m_Node->attachObject(m_Manual);
}

CGAEffectDecalBatch::~CGAEffectDecalBatch()
{
    // Members still listed draw on their own from their next update.
    for (CGAEffectProjection* member : m_Members)
        member->LeaveBatch();
    Ogre::SceneManager* scene = CGAEffectManager::getSingleton().GetSceneManager();
    if (m_Node)
        scene->destroySceneNode(m_Node);
    if (m_Manual)
        scene->destroyManualObject(m_Manual);
    m_Material.DestroyMaterial();
}

void CGAEffectDecalBatch::Add(CGAEffectProjection* member)
{
    m_Members.push_back(member);
    m_Changed = true;
}

void CGAEffectDecalBatch::Remove(CGAEffectProjection* member)
{
    auto it = std::find(m_Members.begin(), m_Members.end(), member);
    if (it == m_Members.end())
        return;
    *it = m_Members.back();
    m_Members.pop_back();
    m_Changed = true;
}

void CGAEffectDecalBatch::Flush()
{
    if (!m_Changed || !m_Manual)
        return;
    m_Changed = false;
    size_t vertices = 0;
    for (const CGAEffectProjection* member : m_Members)
        if (member->IsShown())
            vertices += member->GetGridPositions().size();
    // Hidden rather than ended empty; section 0 stays for a later beginUpdate.
    if (vertices == 0) {
        m_Manual->setVisible(false);
        return;
    }
    // After the first build, section 0 is rewritten in place; the vertex estimate is made only
    // once.
    if (!m_Manual->getSections().empty()) {
        m_Manual->beginUpdate(0);
    } else {
        m_Manual->estimateVertexCount(vertices);
        m_Manual->begin(m_Material.GetMaterial(), Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    // Running vertex offset: each WriteGrid result is added, so with grids of 25 and 16 vertices
    // the second member's indices start at 25.
    Ogre::uint32 base = 0;
    for (const CGAEffectProjection* member : m_Members) {
        if (member->IsShown())
            base += member->WriteGrid(*m_Manual, base);
    }
    m_Manual->end();
    m_Manual->setVisible(true);
}
