// The path finder against a plain A* written the slow, obvious way: the same
// expansion order, heap ties, turning points and straightening, reading every
// cell through the terrain manager. Any faster search must give the same
// routes, cell for cell, on the demo map and on random grids.

#include "GAPathFinder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

#include "TerrainTestUtil.h"

namespace {

using Route = std::vector<Ogre::Vector2>;

class ReferenceFinder {
public:
    explicit ReferenceFinder(const CGATerrainManager& terrain)
        : m_Terrain(terrain), m_Width(terrain.GridWidth()), m_Depth(terrain.GridDepth()),
          m_Seen(static_cast<size_t>(m_Width) * m_Depth, 0)
    {
    }

    Route Find(Ogre::Vector2 start, Ogre::Vector2 goal, int limit)
    {
        const int sx = static_cast<int>(start.x), sz = static_cast<int>(start.y);
        m_GoalX = static_cast<int>(goal.x);
        m_GoalZ = static_cast<int>(goal.y);
        // Marks are cleared on each call so one search's cells never block the next. A cell is
        // marked when it is first pushed, not when it is popped, so it enters the open list at
        // most once and keeps the G of its first discovery.
        std::fill(m_Seen.begin(), m_Seen.end(), 0);
        std::vector<Node> nodes, open;
        const int h0 = H(sx, sz);
        // Dir -1 matches no step, so the first step out of the start always pays the turn penalty,
        // and the start always counts as a turning point below.
        Node current{-1, h0, h0, 0, sx, sz, 0, 0};
        // best is the fallback end: the pushed node with the smallest H. It is replaced only on a
        // strictly smaller H, so the earliest of equal ones wins.
        Node best = current;
        nodes.push_back(current);
        int taken = 0;
        // Greater-than on F makes push_heap and pop_heap a min-heap. Nodes with equal F come out
        // in whatever order the standard heap algorithms give, and the finder must reproduce that
        // order.
        auto order = [](const Node& a, const Node& b) { return a.F > b.F; };
        while (current.X != m_GoalX || current.Z != m_GoalZ) {
            // Neighbours are tried in kSteps order, which fixes the push order and, through it,
            // how heap ties fall.
            for (int i = 0; i < 8; ++i) {
                const int x = current.X + kSteps[i][0], z = current.Z + kSteps[i][1];
                if (x < 0 || z < 0 || x >= m_Width || z >= m_Depth || Blocked(x, z) || m_Seen[x + z * m_Width])
                    continue;
                m_Seen[x + z * m_Width] = 1;
                // G adds 1000 for a straight step or 1401 for a diagonal, plus 1 whenever the
                // step's direction differs from the one that reached current. Parent is current's
                // place in nodes, and Index is the place this node is about to take.
                Node n{i, 0, H(x, z), current.G + kSteps[i][2] + (i != current.Dir ? 1 : 0), x, z, current.Index,
                       static_cast<int>(nodes.size())};
                n.F = n.G + n.H;
                if (n.H < best.H)
                    best = n;
                open.push_back(n);
                std::push_heap(open.begin(), open.end(), order);
                nodes.push_back(n);
            }
            // The test comes after expanding, so limit 0 still pops one node: taken is 0 after the
            // first expansion, becomes 1 on the pop, and the second expansion stops. A limit of n
            // allows n + 1 pops, and stopping early ends on best instead of the goal.
            if (open.empty() || taken > limit) {
                current = best;
                break;
            }
            ++taken;
            std::pop_heap(open.begin(), open.end(), order);
            current = open.back();
            open.pop_back();
        }
        // Walks parents back from the end cell. A cell joins turns where the direction into it
        // differs from the direction into the cell after it, so turns runs from the end to the
        // start.
        std::vector<CGAPathFinder::Cell> turns{{current.X, current.Z}};
        for (Node n = current; n.X != sx || n.Z != sz;) {
            const int dir = n.Dir;
            n = nodes[n.Parent];
            if (dir != n.Dir)
                turns.push_back({n.X, n.Z});
        }
        int k = static_cast<int>(turns.size()) - 1;
        // Route points are whole cell coordinates as floats, not cell centres, so a start of (w -
        // 1.5, 1.5) yields (w - 2, 1).
        Route route{{float(turns[k].x), float(turns[k].z)}};
        while (k > 0) {
            int next = k - 1;
            // From turns[k] it tries the four turns two to five ahead, farthest first, and jumps
            // to the first one in sight; with none in sight it goes to the next turn. Example: at
            // k = 7 it tries 2, 3, 4, 5; if 2 is hidden and 3 is in sight, turns 6, 5 and 4 are
            // dropped.
            for (int i = k - 5; i <= k - 2; ++i)
                if (i >= 0 && Sight(turns[k], turns[i])) {
                    next = i;
                    break;
                }
            k = next;
            route.emplace_back(float(turns[k].x), float(turns[k].z));
        }
        return route;
    }

    // Walks a Bresenham line from a to b along the longer axis. It checks each cell and its two
    // neighbours across the line, but never a neighbour beyond a's or b's cross coordinate.
    bool Sight(CGAPathFinder::Cell a, CGAPathFinder::Cell b) const
    {
        // The step is +1 where a's coordinate is at most b's, and -1 otherwise.
        const int sx = a.x - b.x < 1 ? 1 : -1, sz = a.z - b.z < 1 ? 1 : -1;
        const int ax = std::abs(a.x - b.x), az = std::abs(a.z - b.z);
        int x = a.x, z = a.z;
        if (ax < az) {
            // err starts at minus the long span and gains twice the short span per cell. Each time
            // it reaches zero, x steps and err drops by twice the long span. Example a = (0, 0), b
            // = (2, 4): the cells are (0, 0), (1, 1), (1, 2), (2, 3), (2, 4).
            for (int n = 0, err = -az; n <= az; ++n, z += sz) {
                if (Blocked(x, z) || (x != a.x && Blocked(x - sx, z)) || (x != b.x && Blocked(x + sx, z)))
                    return false;
                if ((err += 2 * ax) >= 0) {
                    err -= 2 * az;
                    x += sx;
                }
            }
        } else {
            for (int n = 0, err = -ax; n <= ax; ++n, x += sx) {
                if (Blocked(x, z) || (z != a.z && Blocked(x, z - sz)) || (z != b.z && Blocked(x, z + sz)))
                    return false;
                if ((err += 2 * az) >= 0) {
                    err -= 2 * ax;
                    z += sz;
                }
            }
        }
        return true;
    }

private:
    struct Node {
        // Index equals the node's position in nodes, which is what Parent refers back to.
        int Dir, F, H, G, X, Z, Parent, Index;
    };
    // Each row is dx, dz and the step cost: the four straight moves first, then the four
    // diagonals.
    static constexpr int kSteps[8][3] = {{0, 1, 1000},  {0, -1, 1000}, {-1, 0, 1000},  {1, 0, 1000},
                                         {-1, 1, 1401}, {1, 1, 1401},  {-1, -1, 1401}, {1, -1, 1401}};
    // Every cell is read through the terrain manager, including the out-of-grid cells that Sight
    // can be given.
    bool Blocked(int x, int z) const { return m_Terrain.GetObstacleValue(x, z) == CGAPathFinder::kBlocked; }
    int H(int x, int z) const
    {
        const int a = std::abs(m_GoalX - x), b = std::abs(m_GoalZ - z);
        // Octile distance with 400 for a diagonal's extra, against the 401 a diagonal step costs,
        // so H stays at or under the step costs of any path. Goal 4 across and 3 down: 4000 + 1200
        // = 5200.
        return 1000 * std::max(a, b) + 400 * std::min(a, b);
    }

    const CGATerrainManager& m_Terrain;
    int m_Width, m_Depth;
    std::vector<char> m_Seen;
    int m_GoalX = 0, m_GoalZ = 0;
};

std::string MapFolder()
{
    // A run folder from YUNLEI_RUN_DIR takes precedence over the built-in demo map folder.
    if (const char* run = std::getenv("YUNLEI_RUN_DIR"))
        return std::string(run) + "/gen/maps";
    return YUNLEI_DEMO_MAP_DIR;
}

// Start and goal pairs over the grid and a little beyond it, with fractions
// that truncate, and limits from none to more than any grid here needs.
void CompareMany(CGAPathFinder& finder, ReferenceFinder& reference, std::mt19937& rng, int count, int width,
                 int depth, const char* what)
{
    // The ranges reach 2.5 cells before the grid and 1.5 cells past it, so some ends lie off the
    // grid, and negative fractions truncate toward zero, as -0.7 gives 0.
    std::uniform_real_distribution<float> px(-2.5f, width + 1.5f), pz(-2.5f, depth + 1.5f);
    const int limits[] = {0, 3, 40, 500, 3000};
    size_t longest = 0;
    for (int n = 0; n < count; ++n) {
        const Ogre::Vector2 start(px(rng), pz(rng)), goal(px(rng), pz(rng));
        // The limits cycle per case, so each of the five is used for every fifth pair.
        const int limit = limits[n % 5];
        const Route expected = reference.Find(start, goal, limit);
        // Twice: marks and lists left by one search must not change the next.
        ASSERT_EQ(finder.FindPath(start, goal, limit), expected)
            << what << ": " << start << " -> " << goal << " limit " << limit;
        ASSERT_EQ(finder.FindPath(start, goal, limit), expected) << what << " (again)";
        longest = std::max(longest, expected.size());
    }
    // Without a route of four or more points, the cases would only have tested runs with at most
    // one turn.
    EXPECT_GE(longest, 4u) << what << ": the cases never made a route with turns";
}

class PathRouteIdentityTest : public TerrainFixture {};

} // namespace

TEST_F(PathRouteIdentityTest, RandomGridsGiveTheReferenceRoutes)
{
    // A fixed seed gives the same grids and cases on every run.
    std::mt19937 rng(20261213);
    // Not square, so width and depth cannot be swapped unseen.
    TestMapSpec spec;
    spec.Width = 24;
    spec.Height = 16;
    ASSERT_TRUE(Load(spec, 8));
    const int w = m_Terrain->GridWidth(), d = m_Terrain->GridDepth();
    ASSERT_NE(w, d);
    CGAPathFinder& finder = *m_Terrain->GetPathFinder();
    ReferenceFinder reference(*m_Terrain);
    // The grid is rewritten for each density under the same finder, so lists left by the last
    // density carry over.
    for (int density : {0, 8, 25, 45}) {
        for (int z = 0; z < d; ++z)
            for (int x = 0; x < w; ++x) {
                // Any value but the blocking one is walkable, 0 and 51 included.
                const int r = static_cast<int>(rng() % 100);
                // The second rng draw happens only for walkable cells, so the draw sequence, and
                // with it every later grid and case, depends on this order.
                m_Terrain->SetObstacleValue(x, z, r < density ? CGAPathFinder::kBlocked : uint8_t(rng() % 2 ? 0 : 51));
            }
        // Walls with gaps, and a border cell blocked on each side.
        for (int k = 0; k < density / 5; ++k) {
            // Odd k lays a wall along x and even k along z, nine cells from a random cell; a wall
            // can run past the grid's edge.
            const int x = static_cast<int>(rng() % w), z = static_cast<int>(rng() % d);
            for (int j = 0; j < 9; ++j)
                m_Terrain->SetObstacleValue(k % 2 ? x + j : x, k % 2 ? z : z + j, CGAPathFinder::kBlocked);
        }
        m_Terrain->SetObstacleValue(0, d / 2, CGAPathFinder::kBlocked);
        m_Terrain->SetObstacleValue(w - 1, d / 3, CGAPathFinder::kBlocked);
        m_Terrain->SetObstacleValue(w / 2, 0, CGAPathFinder::kBlocked);
        m_Terrain->SetObstacleValue(w / 3, d - 1, CGAPathFinder::kBlocked);
        CompareMany(finder, reference, rng, 400, w, d, ("density " + std::to_string(density)).c_str());
    }
}

TEST_F(PathRouteIdentityTest, DemoMapGivesTheReferenceRoutes)
{
    m_Ogre->AddFolder(MapFolder(), "Main");
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    const int w = m_Terrain->GridWidth(), d = m_Terrain->GridDepth();
    CGAPathFinder& finder = *m_Terrain->GetPathFinder();
    ReferenceFinder reference(*m_Terrain);
    // Runs along each row, as enemies walk the lanes toward the defence line.
    for (int z = 0; z < d; z += 3) {
        // Every third row is run from two cells inside the right edge to x 3.5.
        const Ogre::Vector2 start(w - 2.5f, z + 0.5f), goal(3.5f, z + 0.5f);
        ASSERT_EQ(finder.FindPath(start, goal, 500), reference.Find(start, goal, 500)) << "row " << z;
    }
    std::mt19937 rng(7);
    CompareMany(finder, reference, rng, 300, w, d, "demo map");
}

TEST_F(PathRouteIdentityTest, LineOfSightMatchesTheReferenceNearBorders)
{
    TestMapSpec spec;
    spec.Width = 16;
    spec.Height = 8;
    ASSERT_TRUE(Load(spec, 8));
    const int w = m_Terrain->GridWidth(), d = m_Terrain->GridDepth();
    std::mt19937 rng(3);
    for (int z = 0; z < d; ++z)
        for (int x = 0; x < w; ++x)
            if (rng() % 100 < 12 || x == 0 || z == d - 1)
                m_Terrain->SetObstacleValue(x, z, CGAPathFinder::kBlocked);
    CGAPathFinder& finder = *m_Terrain->GetPathFinder();
    ReferenceFinder reference(*m_Terrain);
    std::uniform_int_distribution<int> cx(-3, w + 2), cz(-3, d + 2);
    int clear = 0;
    for (int n = 0; n < 4000; ++n) {
        const CGAPathFinder::Cell a{cx(rng), cz(rng)}, b{cx(rng), cz(rng)};
        const bool expected = reference.Sight(a, b);
        ASSERT_EQ(finder.HasLineOfSight(a, b), expected) << a.x << "," << a.z << " -> " << b.x << "," << b.z;
        clear += expected;
    }
    // Both bounds make sure clear and blocked lines each occur in numbers.
    EXPECT_GT(clear, 100);
    EXPECT_LT(clear, 3900);
}

TEST_F(PathRouteIdentityTest, LongRunsOutgrowTheFirstRoom)
{
    // A strip two thousand cells long: one straight run along it leaves two
    // side cells in the open list per step, so the open list and the node list
    // outgrow the room the finder starts with, halfway through the search.
    TestMapSpec spec;
    spec.Width = 1100;
    spec.Height = 2;
    spec.Terrain = false;
    ASSERT_TRUE(Load(spec, 2));
    const int w = m_Terrain->GridWidth(), d = m_Terrain->GridDepth();
    // These checks keep the test from passing on a grid too small to outgrow the lists.
    ASSERT_GE(w, 2100);
    ASSERT_GE(d, 3);
    CGAPathFinder& finder = *m_Terrain->GetPathFinder();
    ReferenceFinder reference(*m_Terrain);
    const Ogre::Vector2 start(w - 1.5f, 1.5f), goal(0.5f, 1.5f);
    const Route straight = reference.Find(start, goal, 5000);
    // A run without turns keeps only its two ends: the start cell (w - 2, 1) and the goal cell (0,
    // 1).
    ASSERT_EQ(straight, Route({{float(w - 2), 1}, {0, 1}}));
    EXPECT_EQ(finder.FindPath(start, goal, 5000), straight);
    // Short walls across the strip bend the run; the long search is run twice,
    // so the grown lists are reused.
    for (int x = 150; x < w - 150; x += 300)
        for (int z = (x / 300) % 2; z < d - 1 + (x / 300) % 2; ++z)
            m_Terrain->SetObstacleValue(x, z, CGAPathFinder::kBlocked);
    const Route bent = reference.Find(start, goal, 5000);
    ASSERT_GT(bent.size(), 2u);
    EXPECT_EQ(finder.FindPath(start, goal, 5000), bent);
    // The second call reuses the lists that the first call grew.
    EXPECT_EQ(finder.FindPath(start, goal, 5000), bent);
}
