#include "GAPathFinder.h"

#include <gtest/gtest.h>

#include "TerrainTestUtil.h"

namespace {

using Route = std::vector<Ogre::Vector2>;

class PathFinderTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        ASSERT_TRUE(Load(TestMapSpec())); // 32 x 32 free cells
        m_Finder = m_Terrain->GetPathFinder();
        ASSERT_NE(m_Finder, nullptr);
    }
    void Block(int x, int z) { m_Terrain->SetObstacleValue(x, z, CGAPathFinder::kBlocked); }
    Route Find(float sx, float sz, float gx, float gz, int limit = 500)
    {
        return m_Finder->FindPath(Ogre::Vector2(sx, sz), Ogre::Vector2(gx, gz), limit);
    }
    CGAPathFinder* m_Finder = nullptr;
};

} // namespace

TEST_F(PathFinderTest, RoutesOnOpenGround)
{
    struct Case {
        Ogre::Vector2 start, goal;
        Route expected;
    } cases[] = {
        {{5, 5}, {5, 5}, {{5, 5}}},                    // start is the goal: no expansion
        {{0, 0}, {10, 0}, {{0, 0}, {10, 0}}},          // a straight run has no turning point
        {{0, 0}, {3, 3}, {{0, 0}, {3, 3}}},            // the diagonal step is taken
        {{20, 9}, {4, 9}, {{20, 9}, {4, 9}}},
        {{12.9f, -0.5f}, {12.2f, 3.7f}, {{12, 0}, {12, 3}}}, // coordinates truncate toward zero
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Finder->FindPath(c.start, c.goal, 500), c.expected) << c.start << " -> " << c.goal;
}

TEST_F(PathFinderTest, RouteAroundAWallIsStraightenedAndNeverCrossesIt)
{
    for (int z = 0; z < 28; ++z)
        Block(15, z); // a wall with a gap at the far end
    const Route route = Find(5, 5, 25, 5, 3000);
    ASSERT_GE(route.size(), 3u);
    EXPECT_LE(route.size(), 6u); // straightened: a few legs, not a step per cell
    EXPECT_EQ(route.front(), Ogre::Vector2(5, 5));
    EXPECT_EQ(route.back(), Ogre::Vector2(25, 5));
    // Walk every leg between cell centres: no point of it lies in the wall.
    for (size_t i = 0; i + 1 < route.size(); ++i) {
        const Ogre::Vector2 a = route[i] + Ogre::Vector2(0.5f, 0.5f);
        const Ogre::Vector2 b = route[i + 1] + Ogre::Vector2(0.5f, 0.5f);
        for (int k = 1; k < 256; ++k) {
            const Ogre::Vector2 p = a + (b - a) * (k / 256.0f);
            EXPECT_NE(m_Terrain->GetObstacleValue(int(p.x), int(p.y)), CGAPathFinder::kBlocked)
                << route[i] << " -> " << route[i + 1] << " at " << p;
        }
    }
}

TEST_F(PathFinderTest, UnreachableGoalEndsAtTheNearestReachedCell)
{
    // A closed ring two cells round the goal.
    for (int dz = -2; dz <= 2; ++dz)
        for (int dx = -2; dx <= 2; ++dx)
            if (std::max(std::abs(dx), std::abs(dz)) == 2)
                Block(15 + dx, 15 + dz);
    const Route ringed = Find(5, 15, 15, 15, 3000);
    ASSERT_FALSE(ringed.empty());
    EXPECT_EQ(ringed.front(), Ogre::Vector2(5, 15));
    // Four cells outside the ring share the smallest heuristic; the first found wins.
    EXPECT_EQ(ringed.back(), Ogre::Vector2(12, 15));

    // A blocked goal is approached as far as it can be.
    Block(25, 25);
    EXPECT_EQ(Find(20, 25, 25, 25).back(), Ogre::Vector2(24, 25));

    // A start whose neighbours are all closed gives the start alone.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx || dz)
                Block(3 + dx, 28 + dz);
    EXPECT_EQ(Find(3, 28, 10, 10), Route({{3, 28}}));
}

TEST_F(PathFinderTest, LimitTruncatesToTheBestNode)
{
    // Limit 0: the start and the first node taken are expanded, then the search
    // stops at the node nearest the goal.
    EXPECT_EQ(Find(0, 0, 10, 0, 0), Route({{0, 0}, {2, 0}}));
    const Route shortLimit = Find(0, 0, 30, 30, 5);
    ASSERT_EQ(shortLimit.front(), Ogre::Vector2(0, 0));
    EXPECT_LT(shortLimit.back().x, 30);
    EXPECT_EQ(shortLimit.back().x, shortLimit.back().y);
}

TEST_F(PathFinderTest, LineOfSightRefusesCornerSqueezes)
{
    using Cell = CGAPathFinder::Cell;
    EXPECT_TRUE(m_Finder->HasLineOfSight(Cell{4, 7}, Cell{7, 4}));
    Block(5, 5);
    Block(6, 6); // touching at a corner, across the line's path
    EXPECT_FALSE(m_Finder->HasLineOfSight(Cell{4, 7}, Cell{7, 4}));
    EXPECT_FALSE(m_Finder->HasLineOfSight(Cell{7, 4}, Cell{4, 7}));
    EXPECT_TRUE(m_Finder->HasLineOfSight(Cell{4, 8}, Cell{8, 8}));
    // Side cells beyond the grid read the border; a line along the edge is clear.
    EXPECT_TRUE(m_Finder->HasLineOfSight(Cell{0, 0}, Cell{31, 3}));
    EXPECT_TRUE(m_Finder->HasLineOfSight(Cell{31, 31}, Cell{28, 0}));
}

// Away from its ends a line needs both its side cells open, on either side and
// along either axis: the line (2, 10) to (12, 13) passes (5, 11).
TEST_F(PathFinderTest, LineOfSightNeedsBothSideCellsOpen)
{
    using Cell = CGAPathFinder::Cell;
    struct Case {
        int x, z;   // the one blocked cell
        bool clear; // whether the line is still clear
    } cases[] = {{5, 10, false}, {5, 12, false}, {5, 9, true}, {5, 13, true}};
    for (const Case& c : cases) {
        for (bool steep : {false, true}) {
            // The steep case is the same line with x and z swapped.
            const int bx = steep ? c.z : c.x, bz = steep ? c.x : c.z;
            m_Terrain->SetObstacleValue(bx, bz, CGAPathFinder::kBlocked);
            const Cell from = steep ? Cell{10, 2} : Cell{2, 10};
            const Cell to = steep ? Cell{13, 12} : Cell{12, 13};
            EXPECT_EQ(m_Finder->HasLineOfSight(from, to), c.clear) << bx << "," << bz;
            EXPECT_EQ(m_Finder->HasLineOfSight(to, from), c.clear) << bx << "," << bz << " backwards";
            m_Terrain->SetObstacleValue(bx, bz, 255);
        }
    }
}

TEST_F(PathFinderTest, StartOutsideTheGridStillSearches)
{
    // Just outside: the neighbours on the grid are open.
    EXPECT_EQ(Find(-1, 5, 4, 5), Route({{-1, 5}, {4, 5}}));
    EXPECT_EQ(Find(32, 31, 20, 31).back(), Ogre::Vector2(20, 31));
    // Farther out no neighbour lies on the grid: the start alone.
    EXPECT_EQ(Find(-3, 5, 4, 5), Route({{-3, 5}}));
}

TEST_F(PathFinderTest, RouteIsLoggedOnlyWhenTheLogIsWritten)
{
    LogCapture lines;
    CGALogManager::getSingleton().AddListener(&lines);
    Find(0, 0, 10, 0);
    EXPECT_TRUE(lines.all.empty());
    CGALogManager::getSingleton().RemoveListener(&lines);

    // A log that writes its file, in place of the fixture's.
    m_Errors.reset();
    CGALogManager written("path.log", true);
    written.AddListener(&lines);
    Find(0, 0, 10, 0);
    EXPECT_EQ(lines.all, std::vector<std::string>({"start = 0 , 0", "0 , 0", "10 , 0", "end = 10 , 0"}));
}
