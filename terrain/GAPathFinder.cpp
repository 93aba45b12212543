#include "GAPathFinder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include <OgreStringConverter.h>

#include "GALogManager.h"
#include "GATerrainManager.h"

namespace {

// An open-list entry is f in the high half and the node's index in the low
// one, made in a register and stored at once. Only f is compared: entries of
// equal f stay as the binary heap leaves them.
uint64_t OpenEntry(int f, int index)
{
    return (static_cast<uint64_t>(static_cast<uint32_t>(f)) << 32) | static_cast<uint32_t>(index);
}
int EntryIndex(uint64_t entry) { return static_cast<int>(static_cast<uint32_t>(entry)); }

// The eight steps with their costs. The order breaks ties between neighbours:
// straight steps before diagonals.
struct Step {
    int dx;
    int dz;
    int cost;
};
constexpr Step kSteps[] = {{0, 1, 1000},  {0, -1, 1000}, {-1, 0, 1000},  {1, 0, 1000},
                           {-1, 1, 1401}, {1, 1, 1401},  {-1, -1, 1401}, {1, -1, 1401}};

// The open list is a binary min-heap on f that moves entries exactly as
// std::push_heap and std::pop_heap do, so entries of equal f leave it in the
// same order as they always have (that order picks between routes of equal
// cost). It is written out to keep the heap's start and size in registers.
// "Later" is the heap's only comparison: a's f above b's.
bool Later(uint64_t a, uint64_t b) { return a > (b | 0xffffffffu); }

// Puts the entry in the hole, or higher up while its parent comes later.
void Climb(uint64_t* heap, size_t hole, uint64_t entry)
{
    while (hole > 0) {
        const size_t parent = (hole - 1) / 2;
        if (!Later(heap[parent], entry))
            break;
        heap[hole] = heap[parent];
        hole = parent;
    }
    heap[hole] = entry;
}

void HeapPush(uint64_t* heap, size_t& size, uint64_t entry) { Climb(heap, size++, entry); }

// Takes the least entry. The hole left at the top goes down to a leaf along
// the lesser children (the right one on a tie), and the last entry climbs
// back from there.
uint64_t HeapPop(uint64_t* heap, size_t& size)
{
    const uint64_t top = heap[0];
    const size_t len = --size;
    if (len == 0)
        return top;
    const uint64_t last = heap[len];
    size_t hole = 0;
    size_t child = 0;
    while (child < (len - 1) / 2) {
        child = 2 * (child + 1);
        if (Later(heap[child], heap[child - 1]))
            --child;
        heap[hole] = heap[child];
        hole = child;
    }
    if ((len & 1) == 0 && child == (len - 2) / 2) {
        child = 2 * (child + 1);
        heap[hole] = heap[child - 1];
        hole = child - 1;
    }
    Climb(heap, hole, last);
    return top;
}

int TruncateCoordinate(float v)
{
    if (!(v > -1e9f && v < 1e9f))
        return 0;
    return static_cast<int>(v);
}

// The route's log lines are built only when the log file is written: a unit
// searches every few frames and start-up leaves the log off.
CGALogManager* PathLog()
{
    CGALogManager* log = CGALogManager::getSingletonPtr();
    return (log && log->IsEnabled()) ? log : nullptr;
}

std::string Point(float x, float z)
{
    return Ogre::StringConverter::toString(x) + " , " + Ogre::StringConverter::toString(z);
}

// Walks a line along its major axis, one cell a step, and asks `blocked`
// (major, minor) for each of its cells and their neighbours across it, so a
// unit a cell wide never squeezes between two obstacles that touch at a
// corner.
template <class Blocked>
bool WalkLine(int major0, int minor0, int major1, int minor1, Blocked blocked)
{
    const int stepMajor = (major0 - major1 < 1) ? 1 : -1;
    const int stepMinor = (minor0 - minor1 < 1) ? 1 : -1;
    const int spanMajor = std::abs(major0 - major1);
    const int spanMinor = std::abs(minor0 - minor1);
    int major = major0;
    int minor = minor0;
    int err = -spanMajor;
    for (int n = 0; n <= spanMajor; ++n) {
        if (blocked(major, minor) || (minor != minor0 && blocked(major, minor - stepMinor)) ||
            (minor != minor1 && blocked(major, minor + stepMinor)))
            return false;
        err += 2 * spanMinor;
        if (err >= 0) {
            err -= 2 * spanMajor;
            minor += stepMinor;
        }
        major += stepMajor;
    }
    return true;
}

// The line between two cells, walked along x unless it is steeper.
template <class Blocked>
bool TraceLine(const CGAPathFinder::Cell& from, const CGAPathFinder::Cell& to, Blocked blocked)
{
    if (std::abs(from.x - to.x) < std::abs(from.z - to.z))
        return WalkLine(from.z, from.x, to.z, to.x, [&](int z, int x) { return blocked(x, z); });
    return WalkLine(from.x, from.z, to.x, to.z, blocked);
}

} // namespace

CGAPathFinder::CGAPathFinder(CGATerrainManager* terrain, Ogre::SceneManager*)
    : m_Terrain(terrain), m_Width(terrain->GridWidth()), m_Depth(terrain->GridDepth())
{
    m_VisitMarks.assign(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Depth), 0);
    m_Nodes.resize(4096);
    m_Open.resize(4096);
}

int CGAPathFinder::Heuristic(int x, int z) const
{
    const int a = std::abs(m_Goal.x - x);
    const int b = std::abs(m_Goal.z - z);
    return 1000 * std::max(a, b) + 400 * std::min(a, b);
}

bool CGAPathFinder::IsBlocked(int x, int z) const { return m_Terrain->GetObstacleValue(x, z) == kBlocked; }

std::vector<Ogre::Vector2> CGAPathFinder::FindPath(const Ogre::Vector2& start, const Ogre::Vector2& goal,
                                                   int maxIterations)
{
    std::vector<Ogre::Vector2> result;
    FindPath(start, goal, maxIterations, result);
    return result;
}

void CGAPathFinder::FindPath(const Ogre::Vector2& start, const Ogre::Vector2& goal, int maxIterations,
                             std::vector<Ogre::Vector2>& result)
{
    m_Start = {TruncateCoordinate(start.x), TruncateCoordinate(start.y)};
    m_Goal = {TruncateCoordinate(goal.x), TruncateCoordinate(goal.y)};
    m_MaxIterations = maxIterations;
    CGALogManager* log = PathLog();
    if (log)
        log->LogMessage("start = " + Point(start.x, start.y), 0);
    Search();
    result.clear();
    result.reserve(m_Route.size());
    for (const Cell& c : m_Route) {
        result.emplace_back(static_cast<float>(c.x), static_cast<float>(c.z));
        if (log)
            log->LogMessage(Point(static_cast<float>(c.x), static_cast<float>(c.z)), 0);
    }
    if (log)
        log->LogMessage("end = " + Point(goal.x, goal.y), 0);
}

void CGAPathFinder::Search()
{
    if (m_SearchCounter == INT_MAX) {
        std::fill(m_VisitMarks.begin(), m_VisitMarks.end(), 0);
        m_SearchCounter = 0;
    }
    const int mark = ++m_SearchCounter;
    m_Route.clear();

    // The grid is read directly; a map without an obstacle grid reads as free
    // everywhere.
    const uint8_t* obstacle = ObstacleCells();
    int* marks = m_VisitMarks.data();
    const unsigned width = static_cast<unsigned>(m_Width);
    const unsigned depth = static_cast<unsigned>(m_Depth);
    const int goalX = m_Goal.x;
    const int goalZ = m_Goal.z;

    // The node and open lists are sized by hand (their size is their room, not
    // this search's count) so that each node is written field by field in place.
    Node* nodes = m_Nodes.data();
    size_t nodeCount = 0;
    uint64_t* open = m_Open.data();
    size_t openCount = 0;
    int curX = m_Start.x, curZ = m_Start.z, curG = 0, curDirection = -1, curIndex = 0;
    int bestIndex = 0;
    int bestH = Heuristic(curX, curZ);
    nodes[nodeCount++] = {-1, 0, curX, curZ, 0};

    // One neighbour of the current cell, its step known when compiled. The
    // bounds are tested only for a cell on or beyond the border of the grid.
    auto visit = [&](auto direction, auto nearBorder) {
        constexpr int i = decltype(direction)::value;
        constexpr Step step = kSteps[i];
        const int x = curX + step.dx;
        const int z = curZ + step.dz;
        if (nearBorder && (static_cast<unsigned>(x) >= width || static_cast<unsigned>(z) >= depth))
            return;
        const size_t cell = static_cast<size_t>(x) + static_cast<size_t>(z) * width;
        if (marks[cell] == mark || (obstacle && obstacle[cell] == kBlocked))
            return;
        // A cell is generated once per search, by its first finder; there is
        // no re-opening, which keeps every search bounded by the grid.
        marks[cell] = mark;
        const int a = std::abs(goalX - x);
        const int b = std::abs(goalZ - z);
        const int h = a > b ? 1000 * a + 400 * b : 1000 * b + 400 * a;
        const int g = curG + step.cost + (i != curDirection ? 1 : 0);
        const int index = static_cast<int>(nodeCount);
        Node& n = nodes[nodeCount++];
        n.Direction = i;
        n.G = g;
        n.X = x;
        n.Z = z;
        n.Parent = curIndex;
        if (h < bestH) {
            bestH = h;
            bestIndex = index;
        }
        HeapPush(open, openCount, OpenEntry(g + h, index));
    };
    // The neighbours in the order of the step table, which breaks ties.
    auto visitAll = [&](auto nearBorder) {
        visit(std::integral_constant<int, 0>{}, nearBorder);
        visit(std::integral_constant<int, 1>{}, nearBorder);
        visit(std::integral_constant<int, 2>{}, nearBorder);
        visit(std::integral_constant<int, 3>{}, nearBorder);
        visit(std::integral_constant<int, 4>{}, nearBorder);
        visit(std::integral_constant<int, 5>{}, nearBorder);
        visit(std::integral_constant<int, 6>{}, nearBorder);
        visit(std::integral_constant<int, 7>{}, nearBorder);
    };
    static_assert(sizeof(kSteps) / sizeof(kSteps[0]) == 8, "eight neighbours");

    int taken = 0;
    while (curX != goalX || curZ != goalZ) {
        if (m_Nodes.size() - nodeCount < 8) {
            m_Nodes.resize(m_Nodes.size() * 2);
            nodes = m_Nodes.data();
        }
        if (m_Open.size() - openCount < 8) {
            m_Open.resize(m_Open.size() * 2);
            open = m_Open.data();
        }
        // Unsigned arithmetic: a cell beyond the grid, or a grid less than
        // three cells across, counts as near the border.
        if (static_cast<unsigned>(curX) - 1u < width - 2u && static_cast<unsigned>(curZ) - 1u < depth - 2u &&
            width >= 3 && depth >= 3)
            visitAll(std::false_type{});
        else
            visitAll(std::true_type{});
        if (openCount == 0 || taken > m_MaxIterations) {
            curIndex = bestIndex;
            break;
        }
        ++taken;
        curIndex = EntryIndex(HeapPop(open, openCount));
        const Node& n = nodes[curIndex];
        curX = n.X;
        curZ = n.Z;
        curG = n.G;
        curDirection = n.Direction;
    }

    // Turning points, from the end back to the start: only the cells where the
    // direction of travel changes are kept.
    m_Turns.clear();
    const Node* n = &m_Nodes[static_cast<size_t>(curIndex)];
    m_Turns.push_back({n->X, n->Z});
    while (n->X != m_Start.x || n->Z != m_Start.z) {
        const int direction = n->Direction;
        n = &m_Nodes[static_cast<size_t>(n->Parent)];
        if (direction != n->Direction)
            m_Turns.push_back({n->X, n->Z});
    }

    // Straightening: from each kept point jump to the farthest of the second to
    // fifth next points that is in sight, else to the next one.
    int k = static_cast<int>(m_Turns.size()) - 1;
    m_Route.push_back(m_Turns[k]);
    while (k > 0) {
        int next = k - 1;
        for (int i = k - 5; i <= k - 2; ++i) {
            if (i >= 0 && HasLineOfSight(m_Turns[k], m_Turns[i])) {
                next = i;
                break;
            }
        }
        k = next;
        m_Route.push_back(m_Turns[k]);
    }
}

bool CGAPathFinder::HasLineOfSight(const Cell& from, const Cell& to) const
{
    // Every cell the line tests lies in the box of its two ends; when that box
    // is inside the grid, the grid is read directly.
    const uint8_t* obstacle = ObstacleCells();
    const size_t width = static_cast<size_t>(m_Width);
    if (obstacle && std::min(from.x, to.x) >= 0 && std::min(from.z, to.z) >= 0 && std::max(from.x, to.x) < m_Width &&
        std::max(from.z, to.z) < m_Depth) {
        return TraceLine(from, to, [obstacle, width](int x, int z) {
            return obstacle[static_cast<size_t>(x) + static_cast<size_t>(z) * width] == kBlocked;
        });
    }
    return TraceLine(from, to, [this](int x, int z) { return IsBlocked(x, z); });
}

const uint8_t* CGAPathFinder::ObstacleCells() const
{
    // The map's grid has the size the finder was made with, or none at all.
    const std::vector<uint8_t>& grid = m_Terrain->GetObstacleGrid();
    return grid.size() == static_cast<size_t>(m_Width) * static_cast<size_t>(m_Depth) ? grid.data() : nullptr;
}
