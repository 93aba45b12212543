#include "GAEffectProjection.h"

#include <algorithm>
#include <cmath>

#include <OgreManualObject.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAEffectManager.h"
#include "GATerrainManager.h"

namespace {

Ogre::SceneManager* Scene() { return CGAEffectManager::getSingleton().GetSceneManager(); }

float Trunc(float v) { return std::trunc(v); }

} // namespace

CGAEffectProjection::CGAEffectProjection() { m_Bounds.setNull(); }

CGAEffectProjection::~CGAEffectProjection()
{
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
    m_Density = density;
    m_Rebuild = true;
    m_Manual = Scene()->createManualObject(CGAEffectManager::getSingleton().MakeEffectName());
    PrepareEffectObject(m_Manual, renderQueueOffset, 55);
    m_Manual->setDynamic(true);
    return true;
}

bool CGAEffectProjection::SetMaterialName(const std::string& name, bool copy)
{
    if (!SetMaterial(name, copy))
        return false;
    if (m_Manual && !m_Manual->getSections().empty())
        m_Manual->getSections().front()->setMaterial(m_Material);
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
}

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
    if (!m_OwnNode) {
        m_OwnNode = CGAEffectManager::getSingleton().GetRootNode()->createChildSceneNode(
            CGAEffectManager::getSingleton().MakeEffectName(), Ogre::Vector3::ZERO, Ogre::Quaternion::IDENTITY);
        m_OwnNode->attachObject(m_Manual);
        m_OwnNode->attachObject(this);
    }
    Build(m_ParentNode->_getDerivedPosition(), static_cast<float>(m_Density));
}

void CGAEffectProjection::Build(const Ogre::Vector3& c, float size)
{
    // The first build always runs, wherever the node stands.
    if ((m_Built && c == m_LastCentre) || !m_Rebuild || !m_Manual)
        return;
    m_Built = true;
    m_LastCentre = c;
    m_Rebuild = false;
    m_Bounds.setNull();
    m_Radius = 0.0f;

    const float s = 2.0f * size;
    const float ox = 2.0f * Trunc((c.x + s) / 2.0f) - s;
    const float oz = 2.0f * Trunc((c.z + s) / 2.0f) - s;
    const int h = static_cast<int>(Trunc(s));
    const int n = static_cast<int>(Trunc(s + 1.0f));

    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    Ogre::Vector3 p = c;
    const bool onObject = terrain && terrain->SnapToGround(p, true);

    if (!m_Manual->getSections().empty()) {
        m_Manual->beginUpdate(0);
    } else {
        m_Manual->clear();
        m_Manual->begin(m_Material, Ogre::RenderOperation::OT_TRIANGLE_LIST);
    }
    const float hf = static_cast<float>(h);
    for (int q = 0; q <= 2 * h + 2; q += 2) {
        for (int r = 0; r <= 2 * h + 2; r += 2) {
            const float x = 2.0f * Trunc((static_cast<float>(q) + c.x - hf) / 2.0f);
            const float z = 2.0f * Trunc((static_cast<float>(r) + c.z - hf) / 2.0f);
            const float ground = onObject ? p.y : (terrain ? terrain->GetHeightAt(x, z) : 0.0f);
            const Ogre::Vector3 vertex(x, ground + m_DriveUp + 0.1f, z);
            m_Bounds.merge(vertex);
            // Vertices are world points on a node at the origin: the radius reaches the farthest.
            m_Radius = std::max(m_Radius, vertex.length());
            m_Manual->position(vertex);
            m_Manual->textureCoord(static_cast<float>(q) / (2.0f * s) - (c.x - ox) / (2.0f * hf),
                                   static_cast<float>(r) / (2.0f * s) - (c.z - oz) / (2.0f * hf));
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            const auto at = [n](int a, int b) { return static_cast<Ogre::uint32>(a * (n + 1) + b); };
            m_Manual->quad(at(j, i), at(j, i + 1), at(j + 1, i + 1), at(j + 1, i));
        }
    }
    m_Manual->end();
}
