#pragma once
// One square of T x T terrain cells drawn as one manual object under a scene node
// of its own. Cells are sorted into layer groups of at most four terrain
// textures; each group is one section of the manual object with the material
// that the texture blending gives it. Every cell has four vertices of its own.
//
// Ownership: the terrain manager creates the tiles at map load (row by row, tile
// n = r * C + c) and deletes them at unload; a tile destroys its manual objects
// and its node. Heights, normals, colours and layers come from the terrain
// manager and its blend at each Rebuild.

#include <string>
#include <vector>

#include <OgreRay.h>
#include <OgreVector.h>

namespace Ogre {
class ManualObject;
class SceneManager;
class SceneNode;
} // namespace Ogre

struct TileCell {
    float x = 0.0f;
    float z = 0.0f;
};

class CGATileLayerGroup {
public:
    // Whether terrain texture `layer` is one of the group's.
    bool Contains(int layer) const;

    std::vector<int> Layers;
    std::vector<TileCell> Cells;
};

class CGATerrainTile {
public:
    // Stores the arguments; no scene object exists before Create.
    CGATerrainTile(const std::string& name, Ogre::SceneManager* sceneManager, Ogre::SceneNode* parent, int tileIndex);
    // Destroys the grid overlay, the mesh and the tile node.
    ~CGATerrainTile();
    CGATerrainTile(const CGATerrainTile&) = delete;
    CGATerrainTile& operator=(const CGATerrainTile&) = delete;

    // Creates the node at (originX, 0, originZ) * scale, the mesh "terrain_" + name
    // (render queue 50, no shadows) and the cells that lie between vertices of the
    // map, and builds the mesh. Always true.
    bool Create(unsigned originX, unsigned originZ, unsigned rows, unsigned columns, unsigned scale);
    // Builds the mesh anew; with regroup the cells are first sorted into groups anew.
    void Rebuild(bool regroup);
    // The nearest hit of the ray on the tile's surface; hit is untouched on a miss.
    bool Pick(const Ogre::Ray& ray, Ogre::Vector3& hit) const;
    // The show-grid flag that the next Rebuild applies (terrain editor).
    void SetShowGrid(bool show) { m_ShowGrid = show; }
    // x + z * columns with x and z clamped into the tile.
    int GetCellIndex(int x, int z) const;
    // The first group that can take the layers (at most four together), or -1.
    int FindLayerGroup(const std::vector<int>& layers);

    Ogre::ManualObject* GetMesh() const { return m_Mesh; }
    Ogre::SceneNode* GetNode() const { return m_Node; }
    const std::vector<CGATileLayerGroup>& GetLayerGroups() const { return m_Groups; }
    const std::string& GetName() const { return m_Name; }
    int GetTileIndex() const { return m_TileIndex; }

    // Atlas origins of a layer's transition tile: 4 x 4 cells of a quarter, and
    // 8 x 4 cells of an eighth by a quarter.
    static Ogre::Vector2 Atlas4x4(int index);
    static Ogre::Vector2 Atlas8x4(int index);

private:
    void BuildGridOverlay();
    void DestroyGridOverlay();

    Ogre::ManualObject* m_GridOverlay = nullptr;
    Ogre::ManualObject* m_Mesh = nullptr;
    Ogre::SceneNode* m_Node = nullptr;
    Ogre::SceneManager* m_SceneManager;
    Ogre::SceneNode* m_Parent;
    std::string m_Name;
    float m_OriginX = 0.0f;
    float m_OriginZ = 0.0f;
    unsigned m_Rows = 0;
    unsigned m_Columns = 0;
    // Cells whose far corners are vertices of the map: the last tile column and
    // row stop one cell short, at the map's last vertex.
    unsigned m_DrawnRows = 0;
    unsigned m_DrawnColumns = 0;
    int m_Scale = 1;
    int m_TileIndex;
    bool m_ShowGrid = false;
    std::vector<TileCell> m_Cells;
    std::vector<CGATileLayerGroup> m_Groups;
};
