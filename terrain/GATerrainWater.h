#pragma once
// A map's water: one flat plane over the whole grid at the water level, its
// alpha map "Water_Alpha_H" (clear at the shore, dense in deep places) and, for
// the high-quality material, the render textures "Refraction" and "Reflection".
//
// Ownership: the map loader creates the one instance when the Scene says the map
// has water; the terrain manager deletes it when the map is unloaded. The water
// owns its node, entity, clip plane, alpha map, plane mesh and render textures.
// Without a render system that renders to textures (tests), no render texture is
// made and the water stays low quality.
//
// Frame order: neither render texture updates by itself; the terrain manager's
// update calls UpdateRefraction at most once per frame.

#include <memory>

#include <OgreRenderTargetListener.h>
#include <OgreSingleton.h>

namespace Ogre {
class Camera;
class Entity;
class MovablePlane;
class RenderTarget;
class SceneManager;
class SceneNode;
} // namespace Ogre
class CGACoverageMap;

// Hides the water and clips at its surface while the refraction texture renders.
class RefractionTextureListener : public Ogre::RenderTargetListener {
public:
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
};

class CGATerrainWater : public Ogre::RenderTargetListener, public Ogre::Singleton<CGATerrainWater> {
public:
    static constexpr float kDefaultLevel = 18.0f;
    static constexpr unsigned char kRenderQueue = 71;

    // Builds the plane of width x depth grid cells at level 18 and takes the
    // quality from game.cfg's Water key.
    CGATerrainWater(Ogre::SceneManager* sceneManager, int width, int depth);
    // Releases everything the water made.
    ~CGATerrainWater() override;
    CGATerrainWater(const CGATerrainWater&) = delete;
    CGATerrainWater& operator=(const CGATerrainWater&) = delete;

    // Moves the surface to the level and rebuilds the alpha map.
    void SetWaterLevel(float level);
    float GetWaterLevel() const { return m_WaterLevel; }
    // Recomputes the alpha map from the terrain's heights and uploads it.
    void UpdateAlphaMap();
    // High quality (reflection and refraction) when asked and the render
    // textures exist; chooses the material.
    void SetQuality(bool high);
    bool IsHighQuality() const { return m_HighQuality; }
    // Renders the refraction texture once.
    void UpdateRefraction();
    // The water node with its children.
    void SetVisible(bool visible);
    Ogre::MovablePlane* GetReflectPlane() const { return m_ClipPlane.get(); }
    Ogre::SceneNode* GetNode() const { return m_Node; }
    Ogre::Entity* GetEntity() const { return m_Entity; }
    CGACoverageMap* GetAlphaMap() const { return m_AlphaMap.get(); }
    Ogre::Camera* GetCamera() const { return m_Camera; }
    // Whether the render textures exist (a render system that renders to textures).
    bool HasRenderTextures() const { return m_RefractionTarget != nullptr; }

    // The reflection texture's listener: the camera mirrors in the surface.
    void preRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;
    void postRenderTargetUpdate(const Ogre::RenderTargetEvent& event) override;

    static CGATerrainWater& getSingleton();
    static CGATerrainWater* getSingletonPtr();

private:
    Ogre::RenderTarget* CreateRenderTexture(const char* name, unsigned short unit, Ogre::RenderTargetListener* listener);
    // Centres the node over the terrain's grid (its own size without a terrain) at the level.
    void PlaceNode();

    Ogre::RenderTarget* m_RefractionTarget = nullptr;
    Ogre::RenderTarget* m_ReflectionTarget = nullptr;
    RefractionTextureListener m_RefractionListener;
    Ogre::SceneManager* m_SceneManager;
    Ogre::Entity* m_Entity = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
    Ogre::Camera* m_Camera = nullptr;
    std::unique_ptr<Ogre::MovablePlane> m_ClipPlane;
    std::unique_ptr<CGACoverageMap> m_AlphaMap;
    bool m_HighQuality = false;
    float m_WaterLevel = kDefaultLevel;
    int m_Width;
    int m_Depth;
};
