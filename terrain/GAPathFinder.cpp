#include "GAPathFinder.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <OgreStringConverter.h>

#include "GALogManager.h"
#include "GATerrainManager.h"

namespace {

struct HeapOrder {
    template <class N> bool operator()(const N& a, const N& b) const { return a.F > b.F; }
};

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

} // namespace

CGAPathFinder::CGAPathFinder(CGATerrainManager* terrain, Ogre::SceneManager*)
    : m_Terrain(terrain), m_Width(terrain->GridWidth()), m_Depth(terrain->GridDepth())
{
    m_VisitMarks.assign(static_cast<size_t>(m_Width) * static_cast<size_t>(m_Depth), 0);
    // The order breaks ties between neighbours: straight steps before diagonals.
    m_Directions = {{0, 1, 1000},   {0, -1, 1000}, {-1, 0, 1000}, {1, 0, 1000},
                    {-1, 1, 1401},  {1, 1, 1401},  {-1, -1, 1401}, {1, -1, 1401}};
    m_Nodes.reserve(4096);
    m_Open.reserve(4096);
}

int CGAPathFinder::Heuristic(int x, int z) const
{
    const int a = std::abs(m_Goal.x - x);
    const int b = std::abs(m_Goal.z - z);
    return 1000 * std::max(a, b) + 400 * std::min(a, b);
}

bool CGAPathFinder::IsBlocked(int x, int z) const { return m_Terrain->GetObstacleValue(x, z) == kBlocked; }

bool CGAPathFinder::IsOpen(int x, int z) const
{
    if (x < 0 || z < 0 || x >= m_Width || z >= m_Depth)
        return false;
    return !IsBlocked(x, z) && m_VisitMarks[static_cast<size_t>(x) + static_cast<size_t>(z) * m_Width] != m_SearchCounter;
}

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
    ++m_SearchCounter;
    m_Open.clear();
    m_Nodes.clear();
    m_Route.clear();

    const int h0 = Heuristic(m_Start.x, m_Start.z);
    Node current{-1, h0, h0, 0, m_Start.x, m_Start.z, 0, 0};
    Node best = current;
    m_Nodes.push_back(current);
    int taken = 0;
    while (current.X != m_Goal.x || current.Z != m_Goal.z) {
        for (int i = 0; i < 8; ++i) {
            const Step& step = m_Directions[i];
            const int x = current.X + step.dx;
            const int z = current.Z + step.dz;
            if (!IsOpen(x, z))
                continue;
            // A cell is generated once per search, by its first finder; there is
            // no re-opening, which keeps every search bounded by the grid.
            m_VisitMarks[static_cast<size_t>(x) + static_cast<size_t>(z) * m_Width] = m_SearchCounter;
            Node n;
            n.Direction = i;
            n.X = x;
            n.Z = z;
            n.Parent = current.Index;
            n.Index = static_cast<int>(m_Nodes.size());
            n.G = current.G + step.cost + (i != current.Direction ? 1 : 0);
            n.H = Heuristic(x, z);
            n.F = n.G + n.H;
            if (n.H < best.H)
                best = n;
            m_Open.push_back(n);
            std::push_heap(m_Open.begin(), m_Open.end(), HeapOrder());
            m_Nodes.push_back(n);
        }
        if (m_Open.empty() || taken > m_MaxIterations) {
            current = best;
            break;
        }
        ++taken;
        std::pop_heap(m_Open.begin(), m_Open.end(), HeapOrder());
        current = m_Open.back();
        m_Open.pop_back();
    }

    // Turning points, from the end back to the start: only the cells where the
    // direction of travel changes are kept.
    m_Turns.clear();
    m_Turns.push_back({current.X, current.Z});
    Node n = current;
    while (n.X != m_Start.x || n.Z != m_Start.z) {
        const int direction = n.Direction;
        n = m_Nodes[n.Parent];
        if (direction != n.Direction)
            m_Turns.push_back({n.X, n.Z});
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
    const int x0 = from.x, z0 = from.z, x1 = to.x, z1 = to.z;
    const int sx = (x0 - x1 < 1) ? 1 : -1;
    const int sz = (z0 - z1 < 1) ? 1 : -1;
    const int ax = std::abs(x0 - x1);
    const int az = std::abs(z0 - z1);
    int x = x0;
    int z = z0;
    // The neighbours across the line are tested too, so a unit a cell wide never
    // squeezes between two obstacles that touch at a corner.
    if (ax < az) {
        int err = -az;
        for (int n = 0; n <= az; ++n) {
            if (IsBlocked(x, z) || (x != x0 && IsBlocked(x - sx, z)) || (x != x1 && IsBlocked(x + sx, z)))
                return false;
            err += 2 * ax;
            if (err >= 0) {
                err -= 2 * az;
                x += sx;
            }
            z += sz;
        }
    } else {
        int err = -ax;
        for (int n = 0; n <= ax; ++n) {
            if (IsBlocked(x, z) || (z != z0 && IsBlocked(x, z - sz)) || (z != z1 && IsBlocked(x, z + sz)))
                return false;
            err += 2 * az;
            if (err >= 0) {
                err -= 2 * ax;
                z += sz;
            }
            x += sx;
        }
    }
    return true;
}
