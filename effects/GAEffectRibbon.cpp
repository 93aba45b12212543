/*
 * Leaves a band of quads behind a moving node. Update records the node's world position and its
 * two edge points, rotated by the node's orientation, into a newest-first list at most every
 * SubTime milliseconds, trims the list to Sub samples and, from three samples on, asks Rebuild to
 * write the band into a manual object on a scene node of the part's own at the world origin.
 * Rebuild runs only after OGRE's _updateRenderQueue armed it, and restarts the trail when
 * consecutive samples lie more than kJump apart.
 */
#include "GAEffectRibbon.h"

#include <algorithm>

#include <OgreManualObject.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectManager.h"
#include "GAGlobals.h"

namespace {

Ogre::SceneManager* Scene() { return CGAEffectManager::getSingleton().GetSceneManager(); }

} // namespace

CGAEffectRibbon::CGAEffectRibbon() { m_Bounds.setNull(); }

CGAEffectRibbon::~CGAEffectRibbon()
{
    DestroyMaterial();
    if (m_OwnNode) {
        Scene()->destroySceneNode(m_OwnNode);
        m_OwnNode = nullptr;
    }
    if (m_Manual) {
        Scene()->destroyManualObject(m_Manual);
        m_Manual = nullptr;
    }
}

const Ogre::String& CGAEffectRibbon::getMovableType() const
{
    // The same type name as the decal part.
    static const Ogre::String kType = "EffectProjection";
    return kType;
}

void CGAEffectRibbon::Create(int sub, int subTime, int density, const Ogre::Vector3& position1,
                             const Ogre::Vector3& position2, const Ogre::ColourValue& colour,
                             const std::string& material, int renderQueueOffset)
{
    // Set from the start: the part has no node until three samples exist, so OGRE cannot arm the
    // first rebuild.
    m_Rebuild = true;
    m_Radius = 1.0f;
    // Below 2 there would be no quad; 1 becomes 2 and 1000 becomes 512.
    m_Sub = std::min(std::max(sub, 2), kMaxSub);
    m_SubTime = static_cast<float>(subTime);
    m_Density = density;
    m_Position1 = position1;
    m_Position2 = position2;
    m_Colour = colour;
    m_Manual = Scene()->createManualObject(CGAEffectManager::getSingleton().MakeEffectName());
    m_Manual->setDynamic(true);
    // An empty name leaves the part without a material, so Rebuild uses the unlit vertex-colour
    // material.
    if (!material.empty())
        SetMaterial(material, true);
    PrepareEffectObject(m_Manual, renderQueueOffset);
}

bool CGAEffectRibbon::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    // The band's section exists only after its first build, which takes the
    // part's material; a built band switches now.
    if (m_Manual && !m_Manual->getSections().empty())
        m_Manual->getSections().front()->setMaterial(m_Material);
    return true;
}

void CGAEffectRibbon::SetVisible(bool visible)
{
    if (m_Manual)
        m_Manual->setVisible(visible);
}

void CGAEffectRibbon::_updateRenderQueue(Ogre::RenderQueue* /*queue*/) { m_Rebuild = true; }

void CGAEffectRibbon::visitRenderables(Ogre::Renderable::Visitor* visitor, bool debugRenderables)
{
    if (m_Manual)
        m_Manual->visitRenderables(visitor, debugRenderables);
}

void CGAEffectRibbon::Update()
{
    UpdateAnimation();
    if (!m_ParentNode || !m_Manual)
        return;
    // A sample is taken only when more than SubTime milliseconds passed since the last; with
    // SubTime 50 and a sample at 1000, the next comes after 1050.
    const float now = static_cast<float>(g_TimeMilliseconds);
    if (m_SubTime < now - m_LastSample) {
        m_LastSample = now;
        RibbonSample sample;
        sample.Position = m_ParentNode->_getDerivedPosition();
        const Ogre::Quaternion orientation = m_ParentNode->_getDerivedOrientation();
        // The edge offsets are in the node's frame: rotated by its world orientation, then moved
        // to its world position.
        sample.Edge1 = orientation * m_Position1 + sample.Position;
        sample.Edge2 = orientation * m_Position2 + sample.Position;
        sample.Colour = m_Colour;
        m_Samples.push_front(sample);
    }
    // The node is made only now, so a ribbon with fewer than three samples is never attached or
    // queued.
    if (m_Samples.size() > 2) {
        if (!m_OwnNode) {
            m_OwnNode = CGAEffectManager::getSingleton().GetRootNode()->createChildSceneNode(
                CGAEffectManager::getSingleton().MakeEffectName(), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
            m_OwnNode->attachObject(m_Manual);
            m_OwnNode->attachObject(this);
        }
        Rebuild();
    }
    // At most one sample comes per Update, so one pop keeps the list at Sub samples; Rebuild above
    // may just have seen Sub + 1.
    if (m_Samples.size() > static_cast<size_t>(m_Sub))
        m_Samples.pop_back();
}

void CGAEffectRibbon::Rebuild()
{
    // Without the flag OGRE has not queued the ribbon since the last rebuild, so the band is left
    // as it is.
    if (m_Samples.empty() || !m_Rebuild)
        return;
    const Ogre::Vector3* previous = nullptr;
    for (const RibbonSample& sample : m_Samples) {
        if (previous && previous->distance(sample.Position) > kJump) {
            // The node jumped: the trail starts again instead of drawing a long band.
            m_Samples.clear();
            return;
        }
        previous = &sample.Position;
    }
    // A ribbon without a material draws its vertex colours unlit.
    Ogre::MaterialPtr material =
        m_Material ? m_Material
                   : Ogre::MaterialManager::getSingleton().getByName("BaseWhiteNoLighting", Ogre::RGN_DEFAULT);
    if (!m_Manual->getSections().empty()) {
        m_Manual->beginUpdate(0);
    } else {
        m_Manual->clear();
        m_Manual->begin(material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    // m is at least 2 since Update calls this only with more than two samples, so f never divides
    // by zero.
    const int m = static_cast<int>(m_Samples.size()) - 1;
    Ogre::Vector3 a = Ogre::Vector3::ZERO, b = Ogre::Vector3::ZERO;
    Ogre::ColourValue colour(0, 0, 0, 0);
    auto it = m_Samples.begin();
    // Sub vertex pairs are always written; once i passes m the last pair and colour repeat, giving
    // zero-area quads. With Sub 4 and three samples, m is 2, f is 1, 0.5, 0, and i 3 repeats the i
    // 2 pair.
    for (int i = 0; i < m_Sub; ++i) {
        if (i <= m) {
            const RibbonSample& s = *it++;
            const float f = 1.0f - static_cast<float>(i) / static_cast<float>(m);
            switch (m_Density) {
            case 0:
                a = s.Edge1;
                b = s.Edge2;
                colour = s.Colour;
                break;
            case 1:
                a = s.Edge1;
                b = s.Edge2;
                // Multiplying a ColourValue scales alpha as well, so the tail fades out as well as
                // darkening.
                colour = s.Colour * f;
                break;
            case 2:
            case 3:
                // Each edge is mirrored through the node position and its offset scaled by f, so
                // the band narrows to a point at the oldest sample.
                a = s.Position + (s.Position - s.Edge1) * f;
                b = s.Position + (s.Position - s.Edge2) * f;
                colour = m_Density == 2 ? s.Colour : s.Colour * f;
                break;
            default:
                // Unknown styles repeat the previous pair.
                break;
            }
        }
        m_Bounds.merge(a);
        m_Bounds.merge(b);
        // World points on a node at the origin: the radius reaches the farthest.
        m_Radius = std::max({m_Radius, a.length(), b.length()});
        // u runs along the band from 0 at the newest sample; v goes across from Edge1 (0) to Edge2
        // (1).
        const float u = static_cast<float>(i) / static_cast<float>(m_Sub);
        m_Manual->position(a);
        m_Manual->textureCoord(u, 0.0f);
        m_Manual->colour(colour);
        m_Manual->position(b);
        m_Manual->textureCoord(u, 1.0f);
        m_Manual->colour(colour);
    }
    // Vertex 2 j is pair j's first point and 2 j + 1 its second, so quad j joins pairs j and j +
    // 1; Sub pairs give Sub − 1 quads.
    for (int j = 0; j + 1 < m_Sub; ++j) {
        const Ogre::uint32 k = static_cast<Ogre::uint32>(2 * j);
        m_Manual->quad(k, k + 1, k + 3, k + 2);
    }
    m_Manual->end();
    // The node exists here because Update makes it before calling Rebuild; needUpdate lets OGRE
    // take up the changed bounds.
    m_OwnNode->needUpdate();
    m_Rebuild = false;
}
