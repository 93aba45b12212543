/*
 * Creates and drives a map's water surface. The constructor builds a node centred over the terrain
 * grid, a plane mesh and entity, a clip plane and a four-channel coverage map. When a camera and
 * render-to-texture support exist, it also builds refraction and reflection render textures and
 * binds them to the high-quality material's units. Neither target updates by itself:
 * UpdateRefraction renders refraction on demand, and around each render the listeners hide the
 * water or mirror the camera and set clip planes. SetWaterLevel moves the node and recomputes the
 * alpha map from terrain heights; SetQuality switches the entity between the high and low
 * materials.
 */
#include "GATerrainWater.h"

#include <algorithm>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreHardwarePixelBuffer.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreMovablePlane.h>
#include <OgrePass.h>
#include <OgreRenderTexture.h>
#include <OgreRoot.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>
#include <OgreViewport.h>

#include "GACameraController.h"
#include "GACoverageMap.h"
#include "GADataFile.h"
#include "GASettings.h"
#include "GATerrainManager.h"

template <> CGATerrainWater* Ogre::Singleton<CGATerrainWater>::msSingleton = nullptr;

CGATerrainWater& CGATerrainWater::getSingleton() { return *msSingleton; }
CGATerrainWater* CGATerrainWater::getSingletonPtr() { return msSingleton; }

namespace {

constexpr const char* kHighMaterial = "HighQuality_Water";
constexpr const char* kLowMaterial = "LowQuality_Water";
constexpr const char* kPlaneMesh = "RefractionPlane";
constexpr const char* kAlphaMap = "Water_Alpha_H";

Ogre::MaterialPtr HighMaterial()
{
    return Ogre::MaterialManager::getSingleton().getByName(kHighMaterial, Ogre::RGN_DEFAULT);
}

// Texture unit `unit` of the high-quality material's first pass, when the data has it.
void SetHighTexture(unsigned short unit, const std::string& texture)
{
    // The units used are 1 for reflection, 2 for refraction and 3 for the alpha map.
    Ogre::MaterialPtr material = HighMaterial();
    if (!material || material->getNumTechniques() == 0 || material->getTechnique(0)->getNumPasses() == 0)
        return;
    Ogre::Pass* pass = material->getTechnique(0)->getPass(0);
    if (unit < pass->getNumTextureUnitStates())
        pass->getTextureUnitState(unit)->setTextureName(texture);
}

// Render textures need a render system that can draw into them; tests run without one.
bool CanRenderToTexture()
{
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    return root && root->getRenderSystem() && root->getRenderSystem()->getCapabilities();
}

} // namespace

// While refraction renders, the water is hidden and the reflect plane, with d = 1, serves as the
// camera's near clip plane. postRenderTargetUpdate restores d = 0 and visibility. Both do nothing
// without the water or a camera.
void RefractionTextureListener::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    CGATerrainWater* water = CGATerrainWater::getSingletonPtr();
    if (!water || !water->GetCamera())
        return;
    water->SetVisible(false);
    // One unit above the surface, so that the shore is not cut off too early.
    water->GetReflectPlane()->d = 1.0f;
    water->GetCamera()->enableCustomNearClipPlane(water->GetReflectPlane());
}

void RefractionTextureListener::postRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    CGATerrainWater* water = CGATerrainWater::getSingletonPtr();
    if (!water || !water->GetCamera())
        return;
    water->SetVisible(true);
    water->GetReflectPlane()->d = 0.0f;
    water->GetCamera()->disableCustomNearClipPlane();
}

CGATerrainWater::CGATerrainWater(Ogre::SceneManager* sceneManager, int width, int depth)
    : m_SceneManager(sceneManager), m_Width(width > 1 ? width : 1), m_Depth(depth > 1 ? depth : 1)
{
    m_Node = m_SceneManager->getRootSceneNode()->createChildSceneNode("terrain_Water_node");
    PlaceNode();
    // Half a turn about y: texture u then grows with world x and v with world z.
    m_Node->yaw(Ogre::Degree(180.0f));

    // Two texels per grid cell in each direction, with four channels; for example, a 64 x 64 grid
    // gives 128 x 128.
    m_AlphaMap.reset(new CGACoverageMap(kAlphaMap, Ogre::RGN_DEFAULT, 2u * static_cast<unsigned>(m_Width),
                                        2u * static_cast<unsigned>(m_Depth), 4));

    // The plane first faces +y with d = 0 so that createPlane builds a horizontal mesh. It is then
    // flipped to face down, and both listeners use it that way.
    m_ClipPlane.reset(new Ogre::MovablePlane("ReflectPlane"));
    m_ClipPlane->normal = Ogre::Vector3::UNIT_Y;
    m_ClipPlane->d = 0.0f;
    Ogre::MeshManager::getSingleton().createPlane(
        kPlaneMesh, Ogre::RGN_DEFAULT, *m_ClipPlane, static_cast<Ogre::Real>(m_Width),
        static_cast<Ogre::Real>(m_Depth), 1, 1, true, 1, 1.0f, 1.0f, Ogre::Vector3::UNIT_Z,
        Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, Ogre::HardwareBuffer::HBU_STATIC_WRITE_ONLY, true, true);
    m_ClipPlane->normal = Ogre::Vector3::NEGATIVE_UNIT_Y;

    m_Entity = m_SceneManager->createEntity("WaterPlane", kPlaneMesh);
    m_Entity->setRenderQueueGroup(kRenderQueue);
    m_Entity->setCastShadows(false);
    // Custom parameter 0 passes width / 8 to the material's programs; for example, a 256-wide grid
    // gives 32.
    m_Entity->getSubEntity(0)->setCustomParameter(0, Ogre::Vector4(static_cast<float>(m_Width) * 0.125f, 0, 0, 0));
    m_Node->attachObject(m_Entity);
    m_Node->attachObject(m_ClipPlane.get());

    if (CGACameraController* controller = CGACameraController::getSingletonPtr())
        m_Camera = controller->GetCamera();
    if (!HighMaterial())
        LogDataError(std::string("Water material '") + kHighMaterial + "' is missing");
    // Both targets stay null without a camera or render-to-texture support, so HasRenderTextures
    // later holds quality low.
    if (m_Camera && CanRenderToTexture()) {
        // Refraction uses the listener that hides the water; reflection uses this object, which
        // mirrors the camera.
        m_RefractionTarget = CreateRenderTexture("Refraction", 2, &m_RefractionListener);
        m_ReflectionTarget = CreateRenderTexture("Reflection", 1, this);
    }
    SetHighTexture(3, kAlphaMap);
    // Quality is set last because SetQuality checks HasRenderTextures, which needs the targets
    // made above.
    SetQuality(ReadGameSetting("Water") != 0);
}

Ogre::RenderTarget* CGATerrainWater::CreateRenderTexture(const char* name, unsigned short unit,
                                                         Ogre::RenderTargetListener* listener)
{
    // One texel per grid cell, RGB, with no mipmaps.
    Ogre::TexturePtr texture = Ogre::TextureManager::getSingleton().createManual(
        name, Ogre::RGN_DEFAULT, Ogre::TEX_TYPE_2D, static_cast<unsigned>(m_Width), static_cast<unsigned>(m_Depth), 0,
        Ogre::PF_R8G8B8, Ogre::TU_RENDERTARGET);
    Ogre::RenderTarget* target = texture->getBuffer(0, 0)->getRenderTarget();
    // One full-size viewport from the game camera. With auto-update off, the target renders only
    // when update is called.
    Ogre::Viewport* viewport = target->addViewport(m_Camera, 0, 0.0f, 0.0f, 1.0f, 1.0f);
    SetHighTexture(unit, name);
    viewport->setOverlaysEnabled(false);
    target->addListener(listener);
    target->setAutoUpdated(false);
    return target;
}

// Teardown order: materials are unloaded, then the alpha map, the entity and the node go, the clip
// plane is deleted, the targets lose their viewports and listeners, and finally the mesh and
// textures are removed by name. A texture is removed only if its target was made.
CGATerrainWater::~CGATerrainWater()
{
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    for (const char* name : {kLowMaterial, kHighMaterial})
        if (Ogre::MaterialPtr material = materials.getByName(name, Ogre::RGN_DEFAULT))
            material->unload();
    m_AlphaMap.reset();
    m_SceneManager->destroyEntity(m_Entity);
    m_Node->detachAllObjects();
    m_SceneManager->destroySceneNode(m_Node);
    m_ClipPlane.reset();
    for (Ogre::RenderTarget* target : {m_ReflectionTarget, m_RefractionTarget}) {
        if (target) {
            target->removeAllViewports();
            target->removeAllListeners();
        }
    }
    Ogre::MeshManager::getSingleton().remove(kPlaneMesh, Ogre::RGN_DEFAULT);
    if (m_RefractionTarget)
        Ogre::TextureManager::getSingleton().remove("Refraction", Ogre::RGN_DEFAULT);
    if (m_ReflectionTarget)
        Ogre::TextureManager::getSingleton().remove("Reflection", Ogre::RGN_DEFAULT);
}

void CGATerrainWater::SetQuality(bool high)
{
    // Without render textures the high-quality material would sample nothing.
    m_HighQuality = high && HasRenderTextures();
    const char* name = m_HighQuality ? kHighMaterial : kLowMaterial;
    Ogre::MaterialPtr material = Ogre::MaterialManager::getSingleton().getByName(name, Ogre::RGN_DEFAULT);
    // If the material is missing, this is logged and the entity keeps its current material.
    if (material)
        m_Entity->setMaterial(material);
    else
        LogDataError(std::string("Water material '") + name + "' is missing");
}

void CGATerrainWater::SetWaterLevel(float level)
{
    // UpdateAlphaMap reads m_WaterLevel, so the level is stored first.
    m_WaterLevel = level;
    PlaceNode();
    UpdateAlphaMap();
}

void CGATerrainWater::PlaceNode()
{
    const CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    const float gw = terrain ? terrain->GetGridWidth() : static_cast<float>(m_Width);
    const float gd = terrain ? terrain->GetGridDepth() : static_cast<float>(m_Depth);
    // The plane mesh is centred on the node, so the node goes to the grid's middle; for example, a
    // 256 x 128 grid gives (128, level, 64).
    m_Node->setPosition(gw * 0.5f, m_WaterLevel, gd * 0.5f);
}

// Two passes: first the alpha channel (3) of each texel is set from the height under its centre,
// then a 3 x 3 average is taken over all four channels before the upload.
void CGATerrainWater::UpdateAlphaMap()
{
    CGATerrainManager* terrain = CGATerrainManager::getSingletonPtr();
    if (!terrain)
        return;
    // The map was sized by the constructor; a grid that differs since (an edited
    // map) is sampled only as far as the map reaches.
    const unsigned w = std::min(m_AlphaMap->GetWidth(), static_cast<unsigned>(2.0f * terrain->GetGridWidth()));
    const unsigned d = std::min(m_AlphaMap->GetHeight(), static_cast<unsigned>(2.0f * terrain->GetGridDepth()));
    const float step = terrain->GetStep();
    for (unsigned i = 0; i < w; ++i) {
        for (unsigned k = 0; k < d; ++k) {
            // The centre of texel i is (i * step + step / 2) / 2; for example, step 2 and i = 3
            // give 3.5.
            const float h = terrain->GetHeightAt((static_cast<float>(i) * step + step * 0.5f) * 0.5f,
                                                 (static_cast<float>(k) * step + step * 0.5f) * 0.5f);
            // Dry ground gets 25. Under water, alpha rises from 0 at the surface to 150 three
            // units down and stays 150 deeper. For example, level 18 and height 16.5 give dd = 1.5
            // and alpha = (1 - 0.5) * 150 = 75.
            int alpha = 25;
            if (m_WaterLevel > h) {
                const float dd = h - (m_WaterLevel - 3.0f);
                alpha = dd < 0.0f ? 150 : static_cast<int>((1.0f - dd / 3.0f) * 150.0f);
            }
            m_AlphaMap->SetByte(i, k, 3, static_cast<uint8_t>(alpha));
        }
    }
    // In place: texels already visited enter the sums smoothed, which softens the
    // shore a little more along the walk.
    for (unsigned j = 0; j < w; ++j) {
        for (unsigned k = 0; k < d; ++k) {
            // The centre texel is always in range, so count is at least 1. Edge texels average
            // fewer neighbours; a corner uses four.
            unsigned sum[4] = {0, 0, 0, 0};
            unsigned count = 0;
            for (int l = -1; l <= 1; ++l) {
                for (int m = -1; m <= 1; ++m) {
                    const long x = static_cast<long>(j) + l, z = static_cast<long>(k) + m;
                    if (x < 0 || z < 0 || x >= static_cast<long>(w) || z >= static_cast<long>(d))
                        continue;
                    for (unsigned c = 0; c < 4; ++c)
                        sum[c] += m_AlphaMap->GetByte(static_cast<unsigned>(x), static_cast<unsigned>(z), c);
                    ++count;
                }
            }
            for (unsigned c = 0; c < 4; ++c)
                m_AlphaMap->SetByte(j, k, c, static_cast<uint8_t>(sum[c] / count));
        }
    }
    m_AlphaMap->Upload();
}

void CGATerrainWater::UpdateRefraction()
{
    // Does nothing without render textures. The true argument lets the target swap its buffers.
    if (m_RefractionTarget)
        m_RefractionTarget->update(true);
}

// Cascading hides the entity and clip plane attached to the node together.
void CGATerrainWater::SetVisible(bool visible) { m_Node->setVisible(visible, true); }

// While reflection renders, the camera mirrors about the clip plane and clips at it;
// postRenderTargetUpdate undoes both.
void CGATerrainWater::preRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    if (!m_Camera)
        return;
    m_Camera->enableReflection(m_ClipPlane.get());
    m_Camera->enableCustomNearClipPlane(m_ClipPlane.get());
}

void CGATerrainWater::postRenderTargetUpdate(const Ogre::RenderTargetEvent&)
{
    if (!m_Camera)
        return;
    m_Camera->disableReflection();
    m_Camera->disableCustomNearClipPlane();
}
