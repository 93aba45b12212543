#include "GATerrainManager.h"

#include <gtest/gtest.h>

#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreLight.h>
#include <OgreRenderQueue.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>

#include "GAGlobals.h"
#include "GAPathFinder.h"
#include "GACoverageMap.h"
#include "GATerrainBlend.h"
#include "GATerrainWater.h"
#include "TerrainTestUtil.h"

namespace {

// A map whose raw height of vertex (i, j) is base + 100 i + 1000 j (VX = VZ = 16).
TestMapSpec SlopedMap(uint32_t base = 0)
{
    TestMapSpec spec;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            heights.push_back(base + 100 * i + 1000 * j);
    spec.Heights = RawHeights(heights);
    return spec;
}

} // namespace

TEST_F(TerrainFixture, GridGeometryFollowsTheScene)
{
    struct Case {
        int width, height, scale, step;
        unsigned tile;
        unsigned columns, rows;
        int gridWidth, gridDepth;
    } cases[] = {
        {128, 128, 2, 1, 16, 8, 8, 256, 256},
        {130, 128, 2, 1, 16, 8, 8, 256, 256}, // the last two vertex columns are dropped
        {64, 32, 2, 1, 16, 4, 2, 128, 64},
        {48, 48, 1, 1, 16, 3, 3, 48, 48},
        {64, 64, 2, 2, 8, 8, 8, 128, 128},
    };
    for (const Case& c : cases) {
        TestMapSpec spec;
        spec.Width = c.width;
        spec.Height = c.height;
        spec.Scale = c.scale;
        spec.Step = c.step;
        ASSERT_TRUE(Load(spec, c.tile)) << c.width << "x" << c.height;
        EXPECT_EQ(m_Terrain->GetTileColumns(), c.columns);
        EXPECT_EQ(m_Terrain->GetTileRows(), c.rows);
        EXPECT_EQ(m_Terrain->GetVertexColumns(), static_cast<float>(c.columns * c.tile));
        EXPECT_EQ(m_Terrain->GetVertexRows(), static_cast<float>(c.rows * c.tile));
        EXPECT_EQ(m_Terrain->GridWidth(), c.gridWidth);
        EXPECT_EQ(m_Terrain->GridDepth(), c.gridDepth);
        ASSERT_NE(m_Terrain->GetPathFinder(), nullptr);
        EXPECT_EQ(m_Terrain->GetPathFinder()->GetWidth(), c.gridWidth);
        m_Terrain->UnloadMap();
    }
}

TEST_F(TerrainFixture, WithoutMapEveryQueryHasItsNoMapValue)
{
    EXPECT_FALSE(m_Terrain->HasMap());
    // The ground, plain objects, grass, effects, water and fading objects cast no shadows.
    Ogre::RenderQueue* queue = m_Ogre->scene()->getRenderQueue();
    for (uint8_t group : {40, 55, 60, 65, 70, 75})
        EXPECT_FALSE(queue->getQueueGroup(group)->getShadowsEnabled()) << int(group);
    for (uint8_t group : {50, 54, 71})
        EXPECT_TRUE(queue->getQueueGroup(group)->getShadowsEnabled()) << int(group);
    auto sizes = [this] {
        return std::vector<float>{m_Terrain->GetVertexColumns(), m_Terrain->GetVertexRows(),
                                  m_Terrain->GetGridWidth(), m_Terrain->GetGridDepth()};
    };
    EXPECT_EQ(sizes(), std::vector<float>(4, 0.0f));
    EXPECT_EQ(m_Terrain->GetLogicValue(3, 4), 0);
    EXPECT_EQ(m_Terrain->GetObstacleValue(3, 4), 0);
    m_Terrain->SetLogicValue(3, 4, 1); // nothing to write into
    EXPECT_EQ(m_Terrain->GetLogicValue(3, 4), 0);
    EXPECT_EQ(m_Terrain->GetHeightAt(10, 10), 0.0f);
    EXPECT_EQ(m_Terrain->GetVertexHeight(1, 1), 0.0f);
    EXPECT_EQ(m_Terrain->GetPathFinder(), nullptr);
    EXPECT_EQ(m_Terrain->GetTileIndex(0, 0), -1);
    Ogre::Vector3 p(5, 7, 5);
    EXPECT_FALSE(m_Terrain->SnapToGround(p, true));
    EXPECT_EQ(p.y, 0.0f);
    // Without a map the ground box is the largest map the grids allow, 512 units a
    // side; a ray past it picks the origin.
    const struct {
        float x, z;
        Ogre::Vector3 expected;
    } picks[] = {{300, 400, {300, 0, 400}}, {511, 511, {511, 0, 511}}, {600, 400, Ogre::Vector3::ZERO},
                 {300, 600, Ogre::Vector3::ZERO}};
    for (const auto& pick : picks) {
        const Ogre::Ray down(Ogre::Vector3(pick.x, 10, pick.z), Ogre::Vector3::NEGATIVE_UNIT_Y);
        EXPECT_TRUE(m_Terrain->PickTerrain(down, 0, false).positionEquals(pick.expected)) << pick.x << "," << pick.z;
    }
    m_Terrain->UnloadMap(); // safe without a map
    // An unloaded map leaves the same sizes behind.
    ASSERT_TRUE(Load(TestMapSpec()));
    EXPECT_NE(sizes(), std::vector<float>(4, 0.0f));
    m_Terrain->UnloadMap();
    EXPECT_EQ(sizes(), std::vector<float>(4, 0.0f));
}

TEST_F(TerrainFixture, MapWithoutGridFilesHasLogicZeroAndObstacleFree)
{
    ASSERT_TRUE(Load(TestMapSpec()));
    for (int z = 0; z < m_Terrain->GridDepth(); z += 5) {
        for (int x = 0; x < m_Terrain->GridWidth(); x += 3) {
            EXPECT_EQ(m_Terrain->GetLogicValue(x, z), 0);
            EXPECT_EQ(m_Terrain->GetObstacleValue(x, z), 255);
        }
    }
    EXPECT_TRUE(m_Errors->errors.empty());
}

TEST_F(TerrainFixture, GridReadsAndWritesClampIntoTheGrid)
{
    TestMapSpec spec; // 32 x 32 cells
    spec.Logic.resize(32 * 32);
    for (int z = 0; z < 32; ++z)
        for (int x = 0; x < 32; ++x)
            spec.Logic[x + z * 32] = static_cast<uint8_t>(x + 100 * (z & 1));
    ASSERT_TRUE(Load(spec));
    struct Case {
        int x, z;
        uint8_t expected;
    } cases[] = {
        {0, 0, 0},    {5, 0, 5},    {5, 1, 105},  {31, 31, 131}, {40, 1, 131},  {5, 99, 105},
        {-1, 1, 100}, {-7, 0, 0},   {3, -1, 3},   {static_cast<int>(4294967295u), 0, 0}, // negatives read cell 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_Terrain->GetLogicValue(c.x, c.z), c.expected) << c.x << "," << c.z;

    m_Terrain->SetObstacleValue(-3, -3, 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(0, 0), 50);
    m_Terrain->SetObstacleValue(100, 2, 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(31, 2), 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(30, 2), 255);
}

TEST_F(TerrainFixture, HeightsInterpolateBetweenVertices)
{
    ASSERT_TRUE(Load(SlopedMap(2500)));
    // s = 2: vertex (i, j) lies at world (2i, 2j); raw 2500 is 10 terrain and 20 world units.
    EXPECT_FLOAT_EQ(m_Terrain->GetVertexHeight(0, 0), 10.0f);
    EXPECT_FLOAT_EQ(m_Terrain->GetHeightAt(0, 0), 20.0f);
    auto world = [](float i, float j) { return (2500 + 100 * i + 1000 * j) / 250.0f * 2.0f; };
    struct Case {
        float x, z, expected;
    } cases[] = {
        {6, 8, world(3, 4)},            // on a vertex
        {7, 8, world(3.5f, 4)},         // halfway along a row
        {7, 9, world(3.5f, 4.5f)},      // cell centre
        {30, 8, world(15, 4)},          // last vertex column
        {31, 8, world(15, 4)},          // beyond the last vertex: border height
        {500, 500, world(15, 15)},
        {-5, 8, world(0, 4)},           // before the first vertex: clamped, no extrapolation
        {-1, -1, world(0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(m_Terrain->GetHeightAt(c.x, c.z), c.expected, 1e-3f) << c.x << "," << c.z;

    Ogre::Vector3 p(7, 123, 9);
    EXPECT_FALSE(m_Terrain->SnapToGround(p, false));
    EXPECT_NEAR(p.y, world(3.5f, 4.5f), 1e-3f);
    EXPECT_EQ(m_Terrain->GetRawHeight(-4, 99), 2500u + 15 * 1000u);
}

TEST_F(TerrainFixture, VertexNormalsPointUpAndAwayFromTheSlope)
{
    ASSERT_TRUE(Load(TestMapSpec()));
    EXPECT_TRUE(m_Terrain->GetVertexNormal(5, 5).positionEquals(Ogre::Vector3::UNIT_Y));
    EXPECT_TRUE(m_Terrain->GetVertexNormal(0, 15).positionEquals(Ogre::Vector3::UNIT_Y)); // both flips
    m_Terrain->UnloadMap();

    // Rising 0.4 terrain units per vertex along x: the normal leans toward -x.
    TestMapSpec spec;
    std::vector<uint32_t> heights;
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            heights.push_back(100 * i);
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    const Ogre::Vector3 expected = Ogre::Vector3(-0.4f, 1, 0).normalisedCopy();
    for (float i : {0.0f, 5.0f}) {
        for (float j : {3.0f, 15.0f}) {
            const Ogre::Vector3 n = m_Terrain->GetVertexNormal(i, j);
            EXPECT_TRUE(n.positionEquals(expected, 1e-4f)) << i << "," << j << ": " << n;
        }
    }
    EXPECT_TRUE(m_Terrain->GetNormalAt(10, 6).positionEquals(expected, 1e-4f));
    m_Terrain->UnloadMap();

    // Rising along z: the last row takes the row before it (no clamped flat row after).
    heights.clear();
    for (int j = 0; j < 16; ++j)
        for (int i = 0; i < 16; ++i)
            heights.push_back(100 * j);
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    const Ogre::Vector3 alongZ = Ogre::Vector3(0, 1, -0.4f).normalisedCopy();
    for (float j : {0.0f, 7.0f, 15.0f}) {
        const Ogre::Vector3 n = m_Terrain->GetVertexNormal(4, j);
        EXPECT_TRUE(n.positionEquals(alongZ, 1e-4f)) << j << ": " << n;
    }
}

TEST_F(TerrainFixture, TileIndexIsBoundsChecked)
{
    TestMapSpec spec;
    spec.Width = 64;
    spec.Height = 32;
    ASSERT_TRUE(Load(spec)); // 4 x 2 tiles of 16 vertices
    struct Case {
        int i, j, expected;
    } cases[] = {{0, 0, 0}, {15, 15, 0}, {16, 0, 1}, {63, 31, 7}, {17, 16, 5}, {64, 0, -1}, {0, 32, -1}, {-1, 0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(m_Terrain->GetTileIndex(c.i, c.j), c.expected) << c.i << "," << c.j;
}

TEST_F(TerrainFixture, OversizedOrMisshapenSideFilesAreReportedAndKeepTheFillValues)
{
    struct Case {
        const char* what;
        size_t cells;   // bytes of the grid files (the map needs 32 x 32)
        size_t heights; // bytes of the height file (the map needs 16 x 16 x 4)
        size_t paint;   // bytes of the paint file (the map needs 16 x 16 x 2)
    } cases[] = {{"oversized", 32 * 32 + 7, 16 * 16 * 4 + 4, 16 * 16 * 2 + 2},
                 {"split entries", 32 * 32 + 1, 16 * 16 * 4 - 3, 16 * 16 * 2 - 1}};
    for (const Case& c : cases) {
        m_Errors->errors.clear();
        TestMapSpec spec;
        spec.DefaultHeight = 750;
        spec.Obstacle.assign(c.cells, 50);
        spec.Logic.assign(c.cells, 1);
        spec.Heights.assign(c.heights, 9);
        spec.Paint.assign(c.paint, 3);
        ASSERT_TRUE(Load(spec)) << c.what;
        EXPECT_EQ(m_Terrain->GetObstacleValue(5, 5), 255) << c.what;
        EXPECT_EQ(m_Terrain->GetLogicValue(5, 5), 0) << c.what;
        EXPECT_EQ(m_Terrain->GetRawHeight(3, 3), 750u) << c.what;
        EXPECT_TRUE(m_Errors->Mentions("obstacle grid")) << c.what;
        EXPECT_TRUE(m_Errors->Mentions("logic grid")) << c.what;
        EXPECT_TRUE(m_Errors->Mentions("height data")) << c.what;
        EXPECT_TRUE(m_Errors->Mentions("paint data")) << c.what;
        EXPECT_TRUE(m_Terrain->GetPaintData().empty()) << c.what;
        m_Terrain->UnloadMap();
    }
}

// A side file may hold less than its size: what it holds is read, the rest
// keeps the fill values, and each such file is named once in the log.
TEST_F(TerrainFixture, ShortSideFilesAreReadAsFarAsTheyGo)
{
    TestMapSpec spec;
    spec.DefaultHeight = 750;
    spec.Obstacle.assign(32 * 32 - 40, 50); // rows 0..29 and the first 24 cells of row 30
    spec.Logic.assign(32, 1);               // row 0 only
    spec.Heights = RawHeights(std::vector<uint32_t>(20, 2000)); // vertices 0..19
    spec.Paint.assign(4, 0);                // two entries
    spec.Paint[2] = 1;
    spec.TerrainTextures = "<Texture Name=\"a.png\" Height=\"1\" Width=\"1\"/>";
    ASSERT_TRUE(Load(spec));
    EXPECT_EQ(m_Terrain->GetObstacleValue(23, 30), 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(24, 30), 255);
    EXPECT_EQ(m_Terrain->GetLogicValue(31, 0), 1);
    EXPECT_EQ(m_Terrain->GetLogicValue(0, 1), 0);
    EXPECT_EQ(m_Terrain->GetRawHeight(3, 1), 2000u); // vertex 19
    EXPECT_EQ(m_Terrain->GetRawHeight(4, 1), 750u);  // vertex 20
    ASSERT_EQ(m_Terrain->GetPaintData().size(), 16u * 16u * 2u);
    EXPECT_EQ(m_Terrain->GetPaintData()[2], 1);
    EXPECT_EQ(m_Terrain->GetBlend()->GetPaintByte(1, 0, 0), 1);
    EXPECT_EQ(m_Terrain->GetBlend()->GetPaintByte(2, 0, 0), 0);
    ASSERT_EQ(m_Errors->errors.size(), 4u);
    for (const char* what : {"obstacle grid", "logic grid", "height data", "paint data"})
        EXPECT_TRUE(m_Errors->Mentions(what)) << what;
    EXPECT_TRUE(m_Errors->Mentions("holds 32 of 1024 bytes"));
}

TEST_F(TerrainFixture, ExactSideFilesAreRead)
{
    TestMapSpec spec = SlopedMap();
    spec.Obstacle.assign(32 * 32, 255);
    spec.Obstacle[7 + 9 * 32] = 50;
    spec.Logic.assign(32 * 32, 1);
    spec.Logic[0] = 3;
    spec.Paint.assign(16 * 16 * 2, 0);
    spec.Paint[5] = 2;
    ASSERT_TRUE(Load(spec));
    EXPECT_EQ(m_Terrain->GetObstacleValue(7, 9), 50);
    EXPECT_EQ(m_Terrain->GetObstacleValue(9, 7), 255);
    EXPECT_EQ(m_Terrain->GetLogicValue(0, 0), 3);
    EXPECT_EQ(m_Terrain->GetLogicValue(1, 0), 1);
    EXPECT_EQ(m_Terrain->GetRawHeight(15, 2), 100u * 15 + 2000u);
    ASSERT_EQ(m_Terrain->GetPaintData().size(), 16u * 16u * 2u);
    EXPECT_EQ(m_Terrain->GetPaintData()[5], 2);
    EXPECT_TRUE(m_Errors->errors.empty());
    EXPECT_EQ(g_LoadingPercent, 100);
}

TEST_F(TerrainFixture, MissingMapFileOrPaintDataFailsTheLoad)
{
    EXPECT_FALSE(m_Terrain->LoadMap("no_such_map.xml", 16));
    EXPECT_TRUE(m_Errors->Mentions("no_such_map.xml"));
    EXPECT_EQ(g_LoadingPercent, 0);
    EXPECT_FALSE(m_Terrain->HasMap());

    m_Errors->errors.clear();
    TestMapSpec spec;
    spec.Obstacle.assign(32 * 32, 50);
    spec.PaintNamedButMissing = true;
    EXPECT_FALSE(Load(spec));
    EXPECT_TRUE(m_Errors->Mentions("paint data"));
    // Nothing half-built stays behind: the manager is back to no map.
    EXPECT_FALSE(m_Terrain->HasMap());
    EXPECT_EQ(m_Terrain->GetObstacleValue(1, 1), 0);
    EXPECT_EQ(m_Terrain->GetPathFinder(), nullptr);
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("test_root_node"));
}

TEST_F(TerrainFixture, UnusableScenesAreRefused)
{
    struct Case {
        int width, height, step, scale;
    } cases[] = {{8, 64, 1, 2},  {64, 0, 1, 2},  {64, 64, 0, 2},  {64, 64, 1, -1},
                 {16, 16, 65, 1}, {16, 16, 1, 65}, {100000, 64, 1, 2}};
    for (const Case& c : cases) {
        TestMapSpec spec;
        spec.Width = c.width;
        spec.Height = c.height;
        spec.Step = c.step;
        spec.Scale = c.scale;
        m_Errors->errors.clear();
        EXPECT_FALSE(Load(spec)) << c.width << "x" << c.height << " step " << c.step << " scale " << c.scale;
        EXPECT_FALSE(m_Errors->errors.empty());
        EXPECT_FALSE(m_Terrain->HasMap());
    }
    // The largest step the error line names still loads (a map that wide is only warned about).
    TestMapSpec widest;
    widest.Step = 64;
    widest.Scale = 1;
    EXPECT_TRUE(Load(widest));
    EXPECT_FLOAT_EQ(m_Terrain->GetGridWidth(), 16.0f);
    EXPECT_TRUE(m_Errors->Mentions("larger than 512 world units"));
    m_Terrain->UnloadMap();
    // 512 world units a side load without a word; one step more is warned about.
    for (const auto& [scale, warned] : {std::pair{32, false}, std::pair{33, true}}) {
        TestMapSpec side;
        side.Terrain = false;
        side.Scale = scale;
        m_Errors->errors.clear();
        EXPECT_TRUE(Load(side)) << scale;
        EXPECT_EQ(m_Errors->Mentions("larger than 512 world units"), warned) << scale;
        m_Terrain->UnloadMap();
    }
    mkdir((m_Dir + "/broken").c_str(), 0755);
    std::ofstream(m_Dir + "/broken/broken.xml") << "<Scene Name=\"x\" Width=\"16\"";
    m_Ogre->AddFolder(m_Dir + "/broken", "Main");
    EXPECT_FALSE(m_Terrain->LoadMap("broken.xml", 16));
    EXPECT_TRUE(m_Errors->Mentions("not valid XML"));
}

TEST_F(TerrainFixture, MapWithoutTerrainHasGridsButNoHeights)
{
    TestMapSpec spec = SlopedMap(1000);
    spec.Terrain = false;
    spec.Logic.assign(32 * 32, 1);
    ASSERT_TRUE(Load(spec));
    EXPECT_EQ(g_LoadingPercent, 100);
    EXPECT_EQ(m_Terrain->GetLogicValue(4, 4), 1);
    EXPECT_EQ(m_Terrain->GetHeightAt(4, 4), 0.0f);
    // The pick falls back to the map's own ground box: 32 x 32 world units.
    const Ogre::Ray inside(Ogre::Vector3(20, 10, 12), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_TRUE(m_Terrain->PickTerrain(inside, 0, false).positionEquals(Ogre::Vector3(20, 0, 12)));
    const Ogre::Ray outside(Ogre::Vector3(40, 10, 12), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_EQ(m_Terrain->PickTerrain(outside, 0, false), Ogre::Vector3::ZERO);
    const Ogre::Ray slanted(Ogre::Vector3(0, 10, 0), Ogre::Vector3(1, -1, 1).normalisedCopy());
    EXPECT_TRUE(m_Terrain->PickTerrain(slanted, 0, true).positionEquals(Ogre::Vector3(10, 0, 10), 1e-3f));
}

TEST_F(TerrainFixture, SceneSetsLightAmbientAndFog)
{
    TestMapSpec spec;
    spec.Extra = "<Lights><Light Name=\"torch\" Position=\"4 5 6\" Colour=\"1 0.5 0 1\" Range=\"30\" Constant=\"1\" "
                 "Linear=\"0.1\" Quadratic=\"0.01\"/></Lights>";
    ASSERT_TRUE(Load(spec));
    Ogre::SceneManager* scene = m_Ogre->scene();
    EXPECT_EQ(scene->getAmbientLight(), Ogre::ColourValue(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(scene->getFogMode(), Ogre::FOG_NONE);
    EXPECT_FLOAT_EQ(scene->getFogEnd(), 100.0f);
    Ogre::Light* main = m_Terrain->GetMainLight();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main->getType(), Ogre::Light::LT_DIRECTIONAL);
    EXPECT_TRUE(main->getCastShadows());
    EXPECT_FLOAT_EQ(main->getShadowFarDistance(), 30.0f);
    EXPECT_TRUE(main->getDerivedDirection().positionEquals(Ogre::Vector3::NEGATIVE_UNIT_Y, 1e-4f));
    ASSERT_TRUE(scene->hasLight("torch"));
    Ogre::Light* torch = scene->getLight("torch");
    EXPECT_EQ(torch->getType(), Ogre::Light::LT_POINT);
    EXPECT_TRUE(torch->getDerivedPosition(true).positionEquals(Ogre::Vector3(4, 5, 6)));
    EXPECT_FLOAT_EQ(torch->getAttenuationRange(), 30.0f);
    EXPECT_FLOAT_EQ(torch->getAttenuationConstant(), 1.0f);
    EXPECT_FLOAT_EQ(torch->getAttenuationLinear(), 0.1f);
    EXPECT_FLOAT_EQ(torch->getAttenuationQuadric(), 0.01f);
    EXPECT_EQ(torch->getDiffuseColour(), Ogre::ColourValue(1, 0.5f, 0, 1));
}

TEST_F(TerrainFixture, ReplayingAMapWithPointLightsReusesTheLights)
{
    TestMapSpec spec;
    spec.Extra = "<Lights><Light Name=\"lamp\" Position=\"1 2 3\" Colour=\"1 1 1 1\" Range=\"10\" Constant=\"1\" "
                 "Linear=\"0\" Quadratic=\"0\"/></Lights>";
    const std::string file = WriteMap(spec);
    ASSERT_TRUE(m_Terrain->LoadMap(file, 16));
    const size_t lights = m_Ogre->scene()->getMovableObjects("Light").size();
    m_Terrain->UnloadMap();
    EXPECT_NO_THROW(EXPECT_TRUE(m_Terrain->LoadMap(file, 16)));
    EXPECT_EQ(m_Ogre->scene()->getMovableObjects("Light").size(), lights);
    // A second load without an unload between is safe too.
    EXPECT_NO_THROW(EXPECT_TRUE(m_Terrain->LoadMap(file, 16)));
    EXPECT_EQ(m_Ogre->scene()->getMovableObjects("Light").size(), lights);
}

TEST_F(TerrainFixture, SnapToGroundOnObjects)
{
    AddCollideManager();
    TestMapSpec spec;
    spec.DefaultHeight = 1250; // world height 10 everywhere
    ASSERT_TRUE(Load(spec));
    Ogre::SceneManager* scene = m_Ogre->scene();
    MakeBoxMesh("high.mesh", {{"rock_collide", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 14, 1)}});
    MakeBoxMesh("sunk.mesh", {{"rock_collide", Ogre::Vector3(-1, 0, -1), Ogre::Vector3(1, 6, 1)}});
    Ogre::Entity* high = scene->createEntity("high", "high.mesh");
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(6, 0, 6))->attachObject(high);
    Ogre::Entity* sunk = scene->createEntity("sunk", "sunk.mesh");
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(22, 0, 22))->attachObject(sunk);
    m_Collide->RegisterEntity(high, 0);
    m_Collide->RegisterEntity(sunk, 0);

    struct Case {
        float x, z;
        bool onObjects;
        bool expectedHit;
        float expectedY;
    } cases[] = {
        {6, 6, true, true, 14},    // on top of the object
        {6, 6, false, false, 10},  // objects ignored
        {22, 22, true, true, 10},  // the object lies below the ground: the ground wins, the hit is reported
        {14, 14, true, false, 10}, // no object there
    };
    for (const Case& c : cases) {
        Ogre::Vector3 p(c.x, 256, c.z); // raised as units pass their position
        EXPECT_EQ(m_Terrain->SnapToGround(p, c.onObjects), c.expectedHit) << c.x;
        EXPECT_NEAR(p.y, c.expectedY, 1e-3f) << c.x;
    }
    // The pick prefers the object's top over the terrain's surface.
    const Ogre::Ray down(Ogre::Vector3(6, 50, 6), Ogre::Vector3::NEGATIVE_UNIT_Y);
    EXPECT_TRUE(m_Terrain->PickTerrain(down, 0, false).positionEquals(Ogre::Vector3(6, 14, 6), 1e-3f));
    EXPECT_TRUE(m_Terrain->PickTerrain(down, 0, true).positionEquals(Ogre::Vector3(6, 10, 6), 1e-3f));

    // Unloading empties the collision grid before the map's objects could go.
    m_Terrain->UnloadMap();
    Ogre::Vector3 p(6, 0, 6);
    EXPECT_FALSE(m_Terrain->SnapToGround(p, true));
}

TEST_F(TerrainFixture, StaticListKeepsTheFirstDefinition)
{
    std::ofstream(m_Dir + "/objects.xml")
        << "<Static><Object Name=\"tree\" Mesh=\"tree.mesh\" Scale=\"2 2 2\" Flash=\"f\"/>"
           "<Object Name=\"rock\" Mesh=\"rock.mesh\"/><Object Name=\"tree\" Mesh=\"other.mesh\"/></Static>";
    std::ofstream(m_Dir + "/scene.xml") << "<Scene><Object Name=\"house\" Mesh=\"house.mesh\"/></Scene>";
    m_Ogre->AddFolder(m_Dir, "Main");
    ASSERT_TRUE(m_Terrain->LoadStaticList("objects.xml"));
    StaticObjectDef def;
    ASSERT_TRUE(m_Terrain->FindStaticDef("tree", def));
    EXPECT_EQ(def.Mesh, "tree.mesh");
    EXPECT_EQ(def.Flash, "f");
    EXPECT_EQ(def.Scale, Ogre::Vector3(2, 2, 2));
    ASSERT_TRUE(m_Terrain->FindStaticDef("rock", def));
    EXPECT_EQ(def.Scale, Ogre::Vector3::UNIT_SCALE);
    EXPECT_FALSE(m_Terrain->FindStaticDef("house", def));
    EXPECT_FALSE(m_Terrain->LoadStaticList("missing.xml"));
    // A document of another kind is no list: it is refused by name and adds nothing.
    m_Errors->errors.clear();
    EXPECT_FALSE(m_Terrain->LoadStaticList("scene.xml"));
    EXPECT_TRUE(m_Errors->Mentions("scene.xml"));
    EXPECT_FALSE(m_Terrain->FindStaticDef("house", def));
}

TEST_F(TerrainFixture, TheGrassHeightCallbackReadsTheGround)
{
    EXPECT_EQ(TerrainHeightFunction(10, 10, nullptr), 0.0f) << "no map: flat";
    ASSERT_TRUE(Load(SlopedMap()));
    for (float x : {0.0f, 7.5f, 20.0f})
        EXPECT_FLOAT_EQ(TerrainHeightFunction(x, 3.0f, nullptr), m_Terrain->GetHeightAt(x, 3.0f)) << x;
    EXPECT_NE(TerrainHeightFunction(20, 3, m_Terrain.get()), TerrainHeightFunction(0, 3, m_Terrain.get()));
}

// Light and colour images cover the whole map whatever their size; one of the
// map's size is read texel for texel, rows along z.
TEST_F(TerrainFixture, LightAndColourImagesOfAnySizeCoverTheMap)
{
    m_Ogre->LoadImageCodec();
    const std::string dir = m_Dir + "/images";
    mkdir(dir.c_str(), 0755);
    auto save = [&dir](const std::string& name, uint32_t w, uint32_t h, auto pixel) {
        std::vector<uint8_t> bytes(size_t(w) * h * 3);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                for (uint32_t c = 0; c < 3; ++c)
                    bytes[(size_t(y) * w + x) * 3 + c] = pixel(x, y, c);
        Ogre::Image image;
        image.loadDynamicImage(bytes.data(), w, h, 1, Ogre::PF_BYTE_RGB);
        image.save(dir + "/" + name);
    };
    // One image wider than the map only, one lower only: both are brought to 32 x 32.
    save("wide.png", 64, 32, [](uint32_t, uint32_t, uint32_t c) { return uint8_t(10 + 20 * c); });
    save("low.png", 32, 8, [](uint32_t, uint32_t, uint32_t c) { return uint8_t(200 - 60 * c); });
    save("exact.png", 32, 32, [](uint32_t x, uint32_t y, uint32_t c) { return uint8_t(x * 7 + y * 3 + c * 50); });
    m_Ogre->AddFolder(dir, "Main");

    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.LightMap = "wide.png";
    spec.ColourMap = "low.png";
    ASSERT_TRUE(Load(spec));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    for (auto [i, j] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}, {17, 9}}) {
        EXPECT_EQ(m_Terrain->GetLightMapColour(i, j), Ogre::ColourValue(10 / 255.0f, 30 / 255.0f, 50 / 255.0f, 1))
            << i << "," << j;
        EXPECT_EQ(m_Terrain->GetColourMapColour(i, j), Ogre::ColourValue(200 / 255.0f, 140 / 255.0f, 80 / 255.0f, 1))
            << i << "," << j;
    }
    m_Terrain->UnloadMap();

    spec.LightMap = "exact.png";
    spec.ColourMap = "";
    ASSERT_TRUE(Load(spec));
    auto byte = [](int v) { return static_cast<uint8_t>(v) / 255.0f; };
    for (auto [i, j] : {std::pair{0, 0}, {31, 0}, {0, 31}, {5, 20}})
        EXPECT_EQ(m_Terrain->GetLightMapColour(i, j),
                  Ogre::ColourValue(byte(i * 7 + j * 3), byte(i * 7 + j * 3 + 50), byte(i * 7 + j * 3 + 100), 1))
            << i << "," << j;
    // Without a colour image the colour map is white.
    EXPECT_EQ(m_Terrain->GetColourMapColour(12, 3), Ogre::ColourValue::White);
    m_Terrain->UnloadMap();

    // Images one pixel wide, or a single pixel, still cover the whole map.
    save("thin.png", 1, 32, [](uint32_t, uint32_t, uint32_t c) { return uint8_t(40 + 30 * c); });
    save("dot.png", 1, 1, [](uint32_t, uint32_t, uint32_t c) { return uint8_t(90 + 10 * c); });
    m_Ogre->AddFolder(dir, "Main");
    spec.LightMap = "thin.png";
    spec.ColourMap = "dot.png";
    m_Errors->errors.clear();
    ASSERT_TRUE(Load(spec));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    for (auto [i, j] : {std::pair{0, 0}, {31, 0}, {0, 31}, {31, 31}}) {
        EXPECT_EQ(m_Terrain->GetLightMapColour(i, j), Ogre::ColourValue(40 / 255.0f, 70 / 255.0f, 100 / 255.0f, 1))
            << i << "," << j;
        EXPECT_EQ(m_Terrain->GetColourMapColour(i, j), Ogre::ColourValue(90 / 255.0f, 100 / 255.0f, 110 / 255.0f, 1))
            << i << "," << j;
    }
}

// A map's switches read as OGRE reads a boolean: true when the text begins
// with true, yes or 1, in any case.
TEST_F(TerrainFixture, MapSwitchesAreTrueWhenTheyBeginWithTrueYesOrOne)
{
    const std::pair<const char*, bool> cases[] = {
        {"true", true}, {"TRUE", true},  {"Yes", true},  {"yes please", true}, {"1", true},
        {"10", true},   {"false", false}, {"no", false}, {"0", false},         {"", false},
        {"y", false},   {"tru", false},
    };
    for (const auto& [text, on] : cases) {
        TestMapSpec spec;
        spec.Water = text;
        ASSERT_TRUE(Load(spec)) << text;
        EXPECT_EQ(m_Terrain->GetWater() != nullptr, on) << "Water=\"" << text << "\"";
        m_Terrain->UnloadMap();
    }
}

// Water without a level of its own stands at the default level, and its alpha
// map is worked out at the load: deep where the ground lies far below, clear
// where the ground rises above the water.
TEST_F(TerrainFixture, WaterWithoutALevelShowsItsDepthFromTheLoad)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.Water = "true";
    // Ground at 0 on the left half, well above the water on the right half.
    std::vector<uint32_t> heights;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights.push_back(i < 16 ? 0u : 5000u);
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    ASSERT_NE(m_Terrain->GetWater(), nullptr);
    // The plane lies over the middle of the 64 x 64 grid at the default level.
    EXPECT_EQ(m_Terrain->GetWater()->GetNode()->getPosition(),
              Ogre::Vector3(32.0f, CGATerrainWater::kDefaultLevel, 32.0f));
    EXPECT_FLOAT_EQ(m_Terrain->GetWater()->GetWaterLevel(), CGATerrainWater::kDefaultLevel);
    ASSERT_GT(m_Terrain->GetHeightAt(55, 10), CGATerrainWater::kDefaultLevel);
    const CGACoverageMap* alpha = m_Terrain->GetWater()->GetAlphaMap();
    // Two texels per world unit.
    EXPECT_EQ(alpha->GetByte(8, 20, 3), 150) << "deep water";
    EXPECT_EQ(alpha->GetByte(110, 20, 3), 25) << "dry ground";
}

// The terrain is drawn up to 1024 vertices a side; a larger one is refused whole.
TEST_F(TerrainFixture, TerrainsUpTo1024VerticesASideAreDrawn)
{
    for (const auto& [width, loads] : {std::pair{1024, true}, std::pair{1040, false}}) {
        TestMapSpec spec;
        spec.Width = width;
        spec.Scale = 1;
        m_Errors->errors.clear();
        EXPECT_EQ(Load(spec), loads) << width;
        EXPECT_EQ(m_Terrain->HasMap(), loads) << width;
        EXPECT_EQ(m_Errors->Mentions("a side it can draw"), !loads) << width;
        m_Terrain->UnloadMap();
    }
}

// The grids may reach the largest size the loader takes along either side, and
// not one vertex row more.
TEST_F(TerrainFixture, GridsUpToTheLargestSizeLoadAlongEitherSide)
{
    struct Case {
        int width, height;
        bool loads;
    } cases[] = {{16, 128, true}, {128, 16, true}, {16, 144, false}, {144, 16, false}};
    for (const Case& c : cases) {
        TestMapSpec spec;
        spec.Terrain = false;
        spec.Width = c.width;
        spec.Height = c.height;
        spec.Scale = 64; // 128 vertices x 64 = 8192 grid cells along the side
        EXPECT_EQ(Load(spec), c.loads) << c.width << " x " << c.height;
        if (c.loads) {
            EXPECT_EQ(std::max(m_Terrain->GetGridWidth(), m_Terrain->GetGridDepth()), 8192.0f)
                << c.width << " x " << c.height;
        }
        m_Terrain->UnloadMap();
    }
}
