#pragma once
// The grass of a map, drawn in square pages around the camera. Each page batches
// its patches into one static geometry when the camera comes within range of it
// and drops it again when the camera leaves; the patches' heights follow the
// ground through the height function.
//
// Ownership: the terrain manager creates the pager with a map's grass and deletes
// it with the map. The pager owns its pages' static geometry; the kinds' template
// entities belong to the terrain manager and must outlive the pager.
//
// Frame order: the terrain manager's update calls Update once per frame.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <OgreQuaternion.h>
#include <OgreVector.h>

namespace Ogre {
class Camera;
class Entity;
class SceneManager;
class StaticGeometry;
} // namespace Ogre

class CGAGrassPager {
public:
    // One patch as it was added (its scale already clamped), for map saving.
    struct PatchInfo {
        Ogre::Entity* Kind;
        Ogre::Vector3 Position;
        float Yaw; // degrees
        float Scale;
    };

    static constexpr float kPageSize = 16.0f;
    static constexpr float kRange = 40.0f;
    static constexpr float kTransition = 5.0f;
    static constexpr float kMinScale = 0.0f;
    static constexpr float kMaxScale = 10.0f;
    static constexpr uint8_t kRenderQueue = 60;

    // Pages of kPageSize world units over x 0..width and z 0..depth.
    CGAGrassPager(Ogre::SceneManager* sceneManager, const std::string& name, float width, float depth);
    // Drops every loaded page.
    ~CGAGrassPager();
    CGAGrassPager(const CGAGrassPager&) = delete;
    CGAGrassPager& operator=(const CGAGrassPager&) = delete;

    void SetCamera(Ogre::Camera* camera) { m_Camera = camera; }
    Ogre::Camera* GetCamera() const { return m_Camera; }
    // Height of the ground at world (x, z); patches stand at y 0 without one.
    void SetHeightFunction(std::function<float(float, float)> height) { m_Height = std::move(height); }
    // A patch of the kind's entity; patches off the map are dropped, the scale is
    // clamped to kMinScale..kMaxScale. A loaded page is rebuilt at the next Update.
    void AddGrass(Ogre::Entity* kind, const Ogre::Vector3& position, float yawDegrees, float scale);
    // Deletes the patches of every kind whose ground point lies within radius of
    // the position's; their loaded pages are rebuilt at the next Update. The
    // number deleted.
    size_t RemoveGrass(const Ogre::Vector3& position, float radius);
    // Every patch, page by page in the order they were added.
    std::vector<PatchInfo> GetPatches() const;
    // Loads the pages within kRange + kTransition of the camera, drops the others.
    void Update();

    size_t GetPatchCount() const;
    size_t GetLoadedPageCount() const;
    int GetPageColumns() const { return m_Columns; }
    int GetPageRows() const { return m_Rows; }
    // Whether page (column, row) is built; false outside the pages.
    bool IsPageLoaded(int column, int row) const;

private:
    struct Patch {
        Ogre::Entity* Kind;
        Ogre::Vector3 Position;
        Ogre::Quaternion Orientation;
        Ogre::Vector3 Scale;
        float Yaw;
    };
    struct Page {
        std::vector<Patch> Patches;
        Ogre::StaticGeometry* Geometry = nullptr;
        bool Dirty = false;
    };
    void LoadPage(size_t index);
    void UnloadPage(Page& page);

    Ogre::SceneManager* m_SceneManager;
    std::string m_Name;
    Ogre::Camera* m_Camera = nullptr;
    std::function<float(float, float)> m_Height;
    int m_Columns;
    int m_Rows;
    std::vector<Page> m_Pages;
};
