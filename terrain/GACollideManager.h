#pragma once
// Ray questions about a map's static objects at the level of their triangles.
//
// Ownership: start-up creates the one instance on the scene manager after the
// terrain manager; it lives until the process ends. Objects are registered in a
// grid of 128 x 128 cells of 4 x 4 world units (list 0 collidable objects, list 1
// tall occluders); the grid only points at entities, which must stay alive while
// registered: the terrain manager clears the grid before it destroys a map's
// objects. The triangles of each tested mesh are cached in the mesh's own space
// for the whole run, keyed by the mesh's name.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <OgreRay.h>
#include <OgreSingleton.h>
#include <OgreVector.h>

namespace Ogre {
class Entity;
class Mesh;
class RaySceneQuery;
class SceneManager;
} // namespace Ogre

class CGACollideManager : public Ogre::Singleton<CGACollideManager> {
public:
    static constexpr int kCellSize = 4;
    static constexpr int kCellsPerSide = 128;
    // Query flags given to registered entities; ray picking tests only kCollidableFlags.
    static constexpr uint32_t kCollidableFlags = 10;
    static constexpr uint32_t kOccluderFlags = 11;

    // Creates the ray query (all query flags) and the empty cells.
    explicit CGACollideManager(Ogre::SceneManager* sceneManager);
    ~CGACollideManager();

    // Files the entity in every cell its world bounding box touches, in list 0
    // (collidable) or 1 (occluder), and sets its query flags; other lists and
    // cells outside the grid register nothing.
    void RegisterEntity(Ogre::Entity* entity, int list);
    // Takes the entity out of both lists of every cell (before it is destroyed);
    // its query flags stay.
    void UnregisterEntity(const Ogre::Entity* entity);
    // Empties both lists of every cell; the entities' query flags stay.
    void Clear();

    // Nearest hit of the ray on the collision triangles of the collidable objects
    // that the scene's ray query returns (all sub-meshes with allSubMeshes).
    std::pair<bool, float> RayPick(const Ogre::Ray& ray, bool allSubMeshes);
    // Tests the ray against the objects of the point's cell in the list; on a hit
    // the point becomes the nearest hit point.
    bool RayTestCell(Ogre::Vector3& point, const Ogre::Ray& ray, int list);
    // The list's entities of every cell of the rectangle spanned by a and b, each
    // once, in the order the cells are visited (x outer, z inner).
    std::vector<Ogre::Entity*> GetEntitiesBetween(const Ogre::Vector3& a, const Ogre::Vector3& b, int list);
    // Whether the ray hits one of the entity's triangles nearer than maxDistance.
    // An entity whose mesh was never tested answers false once while its triangles
    // are cached.
    bool RayHitsEntity(Ogre::Entity* entity, const Ogre::Ray& ray, float maxDistance);
    // The list's entities of the point's cell (with repeats); nothing outside the grid.
    void GetCellEntities(const Ogre::Vector3& point, std::vector<Ogre::Entity*>& out, int list) const;

    // Vertices and triangle indices of a mesh placed at position with the
    // orientation and scale; with a non-empty filter only sub-meshes whose
    // material name ends in "collide".
    static void GetMeshTriangles(const Ogre::Mesh* mesh, std::vector<Ogre::Vector3>& vertices,
                                 std::vector<uint32_t>& indices, const Ogre::Vector3& position,
                                 const Ogre::Quaternion& orientation, const Ogre::Vector3& scale,
                                 const std::string& filter);
    // Appends the three corners of every triangle of the indices; a triangle with
    // an index past the vertices (a corrupt index buffer) is left out whole.
    static void AppendTriangleCorners(const std::vector<Ogre::Vector3>& vertices,
                                      const std::vector<uint32_t>& indices, std::vector<Ogre::Vector3>& corners);
    // Fills the cache entry of the entity's mesh once; later calls keep it.
    void CacheMeshTriangles(Ogre::Entity* entity, const std::string& filter);

    // Cell index of a world point; -1 outside the grid.
    static int CellIndex(float x, float z);

    static CGACollideManager& getSingleton();
    static CGACollideManager* getSingletonPtr();

private:
    struct Cell {
        std::vector<Ogre::Entity*> Lists[2];
    };
    // The cached triangles of the entity's mesh (three corners each), or null.
    const std::vector<Ogre::Vector3>* FindTriangles(const Ogre::Entity* entity) const;
    // Nearest two-sided hit of the ray on the entity's cached triangles, below limit.
    static bool NearestHit(const Ogre::Entity* entity, const std::vector<Ogre::Vector3>& triangles,
                           const Ogre::Ray& ray, float limit, bool firstOnly, float& distance);

    std::map<std::string, std::vector<Ogre::Vector3>> m_Triangles;
    Ogre::RaySceneQuery* m_RayQuery = nullptr;
    Ogre::SceneManager* m_SceneManager;
    std::vector<Cell> m_Cells;
};
