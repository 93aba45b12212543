/*
 * Places a textured grid on the ground under the parent node and draws it either in a shared decal
 * batch or in the part's own manual object. Update makes the part's own scene node under the
 * effect root on first use, picks the drawing place with ChooseBatch, then calls Build with the
 * parent's world position. Build snaps the grid to an even lattice, takes ground heights and
 * stores vertices and texture coordinates; WriteGrid emits them into whichever manual object draws
 * them. Apart from the first build and batch changes, the grid is rebuilt only when OGRE has
 * queued the part (_updateRenderQueue) and the centre has moved since.
 */
#include "GAEffectProjection.h"

#include <algorithm>
#include <cmath>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectDecalBatch.h"
#include "GAEffectManager.h"
#include "GATerrainManager.h"

namespace {

Ogre::SceneManager* Scene() { return CGAEffectManager::getSingleton().GetSceneManager(); }

float Trunc(float v) { return std::trunc(v); }

} // namespace

CGAEffectProjection::CGAEffectProjection() { m_Bounds.setNull(); }

// The decal leaves its batch first, so the batch keeps no pointer to a destroyed part; the scene
// node carrying the manual object and the part goes before the manual object.
CGAEffectProjection::~CGAEffectProjection()
{
    if (m_Batch)
        m_Batch->Remove(this);
    DestroyMaterial();
    DestroyAnimTrack(m_Track);
    if (m_OwnNode) {
        Scene()->destroySceneNode(m_OwnNode);
        m_OwnNode = nullptr;
    }
    if (m_Manual) {
        Scene()->destroyManualObject(m_Manual);
        m_Manual = nullptr;
    }
}

const Ogre::String& CGAEffectProjection::getMovableType() const
{
    static const Ogre::String kType = "EffectProjection";
    return kType;
}

bool CGAEffectProjection::Create(const std::string& material, int density, int renderQueueOffset)
{
    // Density 0 would divide the texture coordinates by zero; below 0 there is no grid.
    if (density < 1 || density > kMaxDensity)
        return false;
    if (!SetMaterial(material, true))
        return false;
    m_Source = material;
    m_Density = density;
    // Set from the start because the part is not on a node yet, so OGRE cannot have queued it; the
    // first Update still builds.
    m_Rebuild = true;
    m_Manual = Scene()->createManualObject(CGAEffectManager::getSingleton().MakeEffectName());
    PrepareEffectObject(m_Manual, renderQueueOffset, 55);
    // Dynamic because Build rewrites the section with beginUpdate each time the decal moves.
    m_Manual->setDynamic(true);
    return true;
}

bool CGAEffectProjection::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    m_Source = name;
    m_OwnTexture = false;
    // Clearing m_BatchChosen makes the next ChooseBatch look up the batch for the new source; the
    // texture set earlier belonged to the previous material.
    m_BatchChosen = false;
    // Only a built section needs switching; a batched decal has an emptied manual object and
    // nothing to switch.
    if (m_Manual && !m_Manual->getSections().empty())
        m_Manual->getSections().front()->setMaterial(m_Material);
    return true;
}

bool CGAEffectProjection::SetTexture(const std::string& texture, int pass, int unit)
{
    if (!CGAEffectMaterial::SetTexture(texture, pass, unit))
        return false;
    // An own texture makes the decal not plain, so the next ChooseBatch takes it out of any batch.
    m_OwnTexture = true;
    m_BatchChosen = false;
    return true;
}

void CGAEffectProjection::SetProjectionAnim(const std::vector<CGAEffectKey3>& keys, float length, bool loop,
                                            bool linear)
{
    CreateAnimTrack(loop, linear, m_Track);
    SetTrackKeys3(m_Track, keys, length);
}

void CGAEffectProjection::SetVisible(bool visible)
{
    if (m_Manual)
        m_Manual->setVisible(visible);
    // The batch draws this decal's grid, so it is marked changed when the flag flips.
    if (m_Batch)
        m_Batch->MarkChanged();
}

bool CGAEffectProjection::IsShown() const { return m_Manual && m_Manual->getVisible(); }

// Does not call Remove; the cleared m_Built and set m_Rebuild make the next Build write the grid
// into the own manual object even if the node has not moved.
void CGAEffectProjection::LeaveBatch()
{
    m_Batch = nullptr;
    m_BatchChosen = false;
    m_Built = false;
    m_Rebuild = true;
}

// RunsChannels, an own texture or an empty source each make the decal draw alone; otherwise the
// manager's batch for the source name and render queue group is used, which may be none.
void CGAEffectProjection::ChooseBatch()
{
    // Looked up again only when something that decides it changed.
    const bool plain = !RunsChannels() && !m_OwnTexture && !m_Source.empty();
    if (m_BatchChosen && plain == m_ChosenPlain)
        return;
    m_BatchChosen = true;
    m_ChosenPlain = plain;
    CGAEffectDecalBatch* wanted = nullptr;
    if (plain)
        wanted = CGAEffectManager::getSingleton().FindDecalBatch(m_Source, m_Manual->getRenderQueueGroup());
    // Same batch, or still none: the grid stays where it is and no rebuild is forced.
    if (wanted == m_Batch)
        return;
    if (m_Batch)
        m_Batch->Remove(this);
    m_Batch = wanted;
    if (m_Batch) {
        // Emptied so the grid is not drawn twice; after leaving a batch, Build finds no section
        // and begins a new one.
        m_Manual->clear();
        m_Batch->Add(this);
    }
    // The grid is built again where it is drawn now.
    m_Built = false;
    m_Rebuild = true;
}

// Adds nothing to the queue: the manual object on the same node submits the geometry, and this
// only arms the next rebuild.
void CGAEffectProjection::_updateRenderQueue(Ogre::RenderQueue* /*queue*/) { m_Rebuild = true; }

void CGAEffectProjection::visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables)
{
    if (m_Manual)
        m_Manual->visitRenderables(visitor, debugRenderables);
}

void CGAEffectProjection::Update()
{
    UpdateAnimation();
    if (!m_Manual || !m_ParentNode)
        return;
    // Made at the origin and unrotated because the grid's vertices are world positions.
    if (!m_OwnNode) {
        m_OwnNode = CGAEffectManager::getSingleton().GetRootNode()->createChildSceneNode(
            CGAEffectManager::getSingleton().MakeEffectName(), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        m_OwnNode->attachObject(m_Manual);
        m_OwnNode->attachObject(this);
    }
    ChooseBatch();
    Build(m_ParentNode->_getDerivedPosition(), static_cast<float>(m_Density));
}

void CGAEffectProjection::Build(const Ogre::Vector3& c, float size)
{
    // The first build always runs, wherever the node stands.
    if ((m_Built && c == m_LastCentre) || !m_Rebuild || !m_Manual)
        return;
    // m_Rebuild stays set across updates where the centre did not move, so the first move after
    // OGRE queued the decal rebuilds at once.
    m_Built = true;
    m_LastCentre = c;
    m_Rebuild = false;
    m_Bounds.setNull();
    m_Radius = 0.0f;

    // For Density 1 and centre x 3.4: s 2, h 2, n 3, ox 2; the loop yields x 0, 2, 4, 6, and u
    // runs from −0.35 at x 0 to 1.15 at x 6, so u is 0.5 at the centre and the texture spans 4
    // units.
    const float s = 2.0f * size;
    const float ox = 2.0f * Trunc((c.x + s) / 2.0f) - s;
    const float oz = 2.0f * Trunc((c.z + s) / 2.0f) - s;
    const int h = static_cast<int>(Trunc(s));
    const int n = static_cast<int>(Trunc(s + 1.0f));

    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    Ogre::Vector3 p = c;
    // A collidable object under the node lays the whole grid flat at its height; otherwise each
    // vertex takes the terrain height, or 0 with no terrain manager.
    const bool onObject = terrain && terrain->SnapToGround(p, true);

    m_GridQuads = n;
    m_GridPositions.clear();
    m_GridUv.clear();
    const float hf = static_cast<float>(h);
    // q and r step by 2 over h + 2 values, one more than n quads, so the grid holds (n + 1)^2
    // vertices with x in the outer loop.
    for (int q = 0; q <= 2 * h + 2; q += 2) {
        for (int r = 0; r <= 2 * h + 2; r += 2) {
            const float x = 2.0f * Trunc((static_cast<float>(q) + c.x - hf) / 2.0f);
            const float z = 2.0f * Trunc((static_cast<float>(r) + c.z - hf) / 2.0f);
            const float ground = onObject ? p.y : (terrain ? terrain->GetHeightAt(x, z) : 0.0f);
            const Ogre::Vector3 vertex(x, ground + m_DriveUp + 0.1f, z);
            m_Bounds.merge(vertex);
            // Vertices are world points on a node at the origin: the radius reaches the farthest.
            m_Radius = std::max(m_Radius, vertex.length());
            m_GridPositions.push_back(vertex);
            m_GridUv.emplace_back(static_cast<float>(q) / (2.0f * s) - (c.x - ox) / (2.0f * hf),
                                  static_cast<float>(r) / (2.0f * s) - (c.z - oz) / (2.0f * hf));
        }
    }
    // A batched decal only stores the grid; the batch, marked changed, takes it from there.
    if (m_Batch) {
        m_Batch->MarkChanged();
        return;
    }
    // The one section is rewritten in place; with no section yet (first build, or after joining a
    // batch cleared the object) a new triangle list begins with the decal's material.
    if (!m_Manual->getSections().empty()) {
        m_Manual->beginUpdate(0);
    } else {
        m_Manual->clear();
        m_Manual->begin(m_Material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    WriteGrid(*m_Manual, 0);
    m_Manual->end();
}

// Positions and texture coordinates go out in stored order, then one quad per cell; at(a, b)
// numbers column a, row b, so with n 3 and base 10, at(1, 2) is 10 + 4 + 2 = 16. The returned
// count gives the base for a next grid in the same section.
Ogre::uint32 CGAEffectProjection::WriteGrid(Ogre::ManualObject& manual, Ogre::uint32 base) const
{
    for (size_t i = 0; i < m_GridPositions.size(); ++i) {
        manual.position(m_GridPositions[i]);
        manual.textureCoord(m_GridUv[i]);
    }
    const int n = m_GridQuads;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const auto at = [n, base](int a, int b) { return base + static_cast<Ogre::uint32>(a * (n + 1) + b); };
            manual.quad(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
        }
    }
    return static_cast<Ogre::uint32>(m_GridPositions.size());
}
