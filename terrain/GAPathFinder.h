#pragma once
// Walking routes over the obstacle grid: A* over the eight neighbours of a cell
// with integer costs, a small penalty for turning, a cap on expansions, and a
// final straightening by line of sight.
//
// Ownership: the terrain manager makes one per loaded map after reading its
// grids and deletes it when the map is unloaded; units borrow it for a search
// and keep only the returned route. The grid size is fixed at construction.

#include <cstdint>
#include <vector>

#include <OgreVector.h>

namespace Ogre {
class SceneManager;
}
class CGATerrainManager;

class CGAPathFinder {
public:
    // An obstacle byte of this value blocks a cell; every other value is walkable.
    static constexpr uint8_t kBlocked = 50;

    struct Cell {
        int x = 0;
        int z = 0;
        bool operator==(const Cell& o) const { return x == o.x && z == o.z; }
        bool operator!=(const Cell& o) const { return !(*this == o); }
    };

    // Reads the grid size of the terrain's current map; the scene manager is not used.
    CGAPathFinder(CGATerrainManager* terrain, Ogre::SceneManager* sceneManager);

    // Route from the start cell to the goal cell (or the reached cell nearest to
    // it when the goal cannot be reached within maxIterations expansions), as
    // (x, z) cell coordinates; world x and z are truncated toward zero.
    std::vector<Ogre::Vector2> FindPath(const Ogre::Vector2& start, const Ogre::Vector2& goal, int maxIterations);
    // The same into `route` (emptied first), which keeps its room between searches.
    void FindPath(const Ogre::Vector2& start, const Ogre::Vector2& goal, int maxIterations,
                  std::vector<Ogre::Vector2>& route);
    // Searches from the stored start to the stored goal and fills the route.
    void Search();
    // Whether a unit can walk straight between two cells: the cells of the line
    // and their neighbours across it are all free.
    bool HasLineOfSight(const Cell& from, const Cell& to) const;

    const std::vector<Cell>& GetRoute() const { return m_Route; }
    int GetWidth() const { return m_Width; }
    int GetDepth() const { return m_Depth; }

private:
    // A node is known by its place in the node list; f lives in the open list
    // only (with the index, packed in 64 bits), since nothing reads it after
    // the node leaves the heap, and h is not kept: the search only remembers
    // which node so far lies nearest the goal.
    struct Node {
        int Direction; // step that reached the node; -1 for the start
        int G;
        int X;
        int Z;
        int Parent;
    };

    int Heuristic(int x, int z) const;
    // Cells beyond the grid read as their nearest border cell.
    bool IsBlocked(int x, int z) const;
    // The obstacle grid's cells, row by row, or null when the map has none.
    const uint8_t* ObstacleCells() const;

    CGATerrainManager* m_Terrain;
    int m_Width;
    int m_Depth;
    std::vector<int> m_VisitMarks;
    Cell m_Start;
    Cell m_Goal;
    std::vector<uint64_t> m_Open;
    std::vector<Node> m_Nodes;
    std::vector<Cell> m_Route;
    std::vector<Cell> m_Turns;
    int m_SearchCounter = 0;
    int m_MaxIterations = 3000;
};
