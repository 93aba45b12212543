// The demo map that the build generates, loaded as the game loads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <OgreEntity.h>
#include <OgreImage.h>
#include <OgreMaterialManager.h>
#include <OgreRoot.h>
#include <OgreMeshManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>
#include <OgreHardwareBuffer.h>
#include <OgreMesh.h>
#include <OgrePass.h>
#include <OgreTechnique.h>
#include <OgreSubMesh.h>
#include <OgreSubEntity.h>

#include <OgreManualObject.h>

#include "GACameraController.h"
#include "GAPathFinder.h"
#include "GATerrainWater.h"
#include "GATerrainBlend.h"
#include "GATerrainTile.h"
#include "TerrainTestUtil.h"

namespace {

std::string MapFolder()
{
    if (const char* run = std::getenv("YUNLEI_RUN_DIR"))
        return std::string(run) + "/gen/maps";
    return YUNLEI_DEMO_MAP_DIR;
}

size_t CountNodes(const Ogre::Node* node)
{
    size_t count = 1;
    for (const Ogre::Node* child : node->getChildren())
        count += CountNodes(child);
    return count;
}

size_t CountResources(Ogre::ResourceManager& manager)
{
    size_t count = 0;
    for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext())
        ++count;
    return count;
}

// Meshes that a map created stay known to OGRE, unloaded, for the next load.
size_t CountLoadedResources(Ogre::ResourceManager& manager)
{
    size_t count = 0;
    for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext())
        count += it.peekNextValue()->isLoaded();
    return count;
}

// Everything a map could leave in OGRE.
struct SceneCounts {
    size_t Nodes, Lights, Entities, ManualObjects, Meshes, Materials, Textures;
    bool operator==(const SceneCounts& o) const
    {
        return Nodes == o.Nodes && Lights == o.Lights && Entities == o.Entities && ManualObjects == o.ManualObjects &&
               Meshes == o.Meshes && Materials == o.Materials && Textures == o.Textures;
    }
};

std::ostream& operator<<(std::ostream& out, const SceneCounts& c)
{
    return out << "nodes " << c.Nodes << ", lights " << c.Lights << ", entities " << c.Entities << ", manual objects "
               << c.ManualObjects << ", meshes "
               << c.Meshes << ", materials " << c.Materials << ", textures " << c.Textures;
}

SceneCounts Count(Ogre::SceneManager* scene)
{
    return {CountNodes(scene->getRootSceneNode()),
            scene->getMovableObjects("Light").size(),
            scene->getMovableObjects("Entity").size(),
            scene->getMovableObjects("ManualObject").size(),
            CountLoadedResources(Ogre::MeshManager::getSingleton()),
            CountResources(Ogre::MaterialManager::getSingleton()),
            CountResources(Ogre::TextureManager::getSingleton())};
}

// The grids and heights of the loaded map, cell by cell.
struct MapGrids {
    std::vector<uint8_t> Logic, Obstacle;
    std::vector<uint32_t> Heights;
    bool operator==(const MapGrids& o) const
    {
        return Logic == o.Logic && Obstacle == o.Obstacle && Heights == o.Heights;
    }
};

MapGrids ReadGrids(const CGATerrainManager& terrain)
{
    MapGrids g;
    for (int z = 0; z < terrain.GridDepth(); ++z) {
        for (int x = 0; x < terrain.GridWidth(); ++x) {
            g.Logic.push_back(terrain.GetLogicValue(x, z));
            g.Obstacle.push_back(terrain.GetObstacleValue(x, z));
        }
    }
    for (int j = 0; j < static_cast<int>(terrain.GetVertexRows()); ++j)
        for (int i = 0; i < static_cast<int>(terrain.GetVertexColumns()); ++i)
            g.Heights.push_back(terrain.GetRawHeight(i, j));
    return g;
}

class DemoMapTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        AddCollideManager();
        m_Ogre->LoadImageCodec();
        m_Ogre->AddFolder(MapFolder(), "Main");
        // The scene objects' and grass meshes, as the game finds them.
        m_Ogre->AddFolder(MapFolder() + "/../scene", "General");
        m_Ogre->AddFolder(MapFolder() + "/../textures", "General");
    }
};

} // namespace

TEST_F(DemoMapTest, HasLanesDefenceLineAndGentleGround)
{
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16)) << (m_Errors->errors.empty() ? "" : m_Errors->errors[0]);
    EXPECT_TRUE(m_Errors->errors.empty());
    EXPECT_EQ(m_Terrain->GetMapName(), "demo");
    EXPECT_EQ(m_Terrain->GridWidth(), 128);
    EXPECT_EQ(m_Terrain->GridDepth(), 128);
    for (int lane = 43; lane <= 53; lane += 2) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        for (int x = 36; x <= 49; ++x) {
            // A unit's footprint on its lane cell (the rows z - 1 and z) stands on
            // open ground.
            for (int dz = -1; dz <= 0; ++dz)
                EXPECT_EQ(m_Terrain->GetLogicValue(x, lane + dz), 1) << x << "," << lane + dz;
            EXPECT_NE(m_Terrain->GetObstacleValue(x, lane), CGAPathFinder::kBlocked);
            EXPECT_NEAR(m_Terrain->GetHeightAt(x + 0.5f, lane + 0.5f), 32.0f, 0.01f);
        }
        // The defence line, with play area behind it and at the enemies' entry.
        EXPECT_EQ(m_Terrain->GetLogicValue(34, lane), 3);
        EXPECT_EQ(m_Terrain->GetLogicValue(35, lane), 3);
        EXPECT_EQ(m_Terrain->GetLogicValue(33, lane), 2);
        EXPECT_EQ(m_Terrain->GetLogicValue(50, lane), 2);
        EXPECT_EQ(m_Terrain->GetLogicValue(51, lane), 2);
        EXPECT_EQ(m_Terrain->GetLogicValue(5, lane), 0);
    }
    // The verges beside the lanes are play area where nothing is placed.
    for (int z : {40, 41, 54, 55})
        EXPECT_EQ(m_Terrain->GetLogicValue(40, z), 2) << z;
    EXPECT_EQ(m_Terrain->GetLogicValue(40, 39), 0);
    EXPECT_EQ(m_Terrain->GetLogicValue(40, 56), 0);
    EXPECT_EQ(m_Terrain->GetLogicValue(60, 20), 0);
    int blocked = 0;
    float lowest = 1e9f, highest = -1e9f;
    for (int z = 0; z < 128; ++z) {
        for (int x = 0; x < 128; ++x) {
            blocked += m_Terrain->GetObstacleValue(x, z) == CGAPathFinder::kBlocked;
            if (std::hypot(x - 53.0f, z - 33.0f) < 7.0f)
                continue; // the pond's hollow
            const float h = m_Terrain->GetHeightAt(static_cast<float>(x), static_cast<float>(z));
            lowest = std::min(lowest, h);
            highest = std::max(highest, h);
        }
    }
    EXPECT_GT(blocked, 0);
    EXPECT_LT(blocked, 20);
    EXPECT_GT(highest - lowest, 1.0f); // the ground varies away from the lanes ...
    EXPECT_LT(highest - lowest, 10.0f); // ... gently
    EXPECT_EQ(m_Terrain->GetPaintData().size(), 64u * 64u * 2u);

    // An enemy's walk down a lane from its entry to past the defence line is a
    // straight run.
    const std::vector<Ogre::Vector2> route =
        m_Terrain->GetPathFinder()->FindPath(Ogre::Vector2(51, 47), Ogre::Vector2(30, 47), 500);
    EXPECT_EQ(route, std::vector<Ogre::Vector2>({{51, 47}, {30, 47}}));
}

// The camera stands where start-up puts it; the whole field is seen through it
// below the interface's top bar (72 pixels) and the scene objects around it
// stand clear of the lanes and their verges.
TEST_F(DemoMapTest, TheFieldAndItsFrameAreInViewOfTheGameCamera)
{
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    m_Terrain->CreatePendingObjects();
    Ogre::Camera* camera = m_Ogre->camera();
    camera->setAspectRatio(800.0f / 600.0f);
    camera->setNearClipDistance(1);
    CGACameraController controller(camera, m_Ogre->scene());
    controller.SetPitchLimits(Ogre::Vector2(30, 50));
    controller.SetDistanceLimits(Ogre::Vector2(10, 25));
    controller.SetLookAt(Ogre::Vector3(42, 32, 48));
    controller.Zoom(4);
    controller.Rotate(0, -20);
    m_Ogre->scene()->getRootSceneNode()->_update(true, false);
    auto pixel = [&controller](float x, float y, float z) {
        Ogre::Vector3 s;
        EXPECT_TRUE(controller.WorldToScreen(Ogre::Vector3(x, y, z), s));
        return Ogre::Vector2(s.x * 800.0f, s.y * 600.0f);
    };
    auto onScreen = [](const Ogre::Vector2& p) { return p.x >= 0 && p.x <= 800 && p.y >= 72 && p.y <= 600; };
    for (int lane = 43; lane <= 53; lane += 2) {
        SCOPED_TRACE("lane " + std::to_string(lane));
        // The defence line's near edge, both lane borders; the spawn column 51.
        for (float z : {lane - 1.0f, lane + 0.99f}) {
            EXPECT_TRUE(onScreen(pixel(34.0f, 32.0f, z))) << pixel(34.0f, 32.0f, z);
            EXPECT_TRUE(onScreen(pixel(51.5f, 32.0f, z))) << pixel(51.5f, 32.0f, z);
        }
    }
    // The verges show above and below the lanes.
    EXPECT_TRUE(onScreen(pixel(42, 32, 40)));
    EXPECT_TRUE(onScreen(pixel(42, 32, 55.9f)));

    int inView = 0;
    for (const auto& entry : m_Terrain->GetStaticObjects()) {
        const Ogre::AxisAlignedBox box = entry.second.Entity->getWorldBoundingBox(true);
        SCOPED_TRACE(entry.first);
        // Nothing stands on a lane or the verge's row next to it (rows 41..54)
        // where the field is seen.
        const bool overField = box.getMaximum().x > 30 && box.getMinimum().x < 56;
        if (overField) {
            EXPECT_TRUE(box.getMaximum().z < 41.0f || box.getMinimum().z > 55.0f) << box;
        }
        const Ogre::Vector2 foot = pixel(box.getCenter().x, box.getMinimum().y, box.getCenter().z);
        inView += foot.x > 0 && foot.x < 800 && foot.y > 0 && foot.y < 600;
    }
    EXPECT_GE(inView, 10);
    // The pond's water lies in the top right corner of the view.
    ASSERT_NE(m_Terrain->GetWater(), nullptr);
    EXPECT_LT(m_Terrain->GetHeightAt(53, 36), m_Terrain->GetWater()->GetWaterLevel());
    const Ogre::Vector2 pond = pixel(53, 27.5f, 36.5f);
    EXPECT_TRUE(pond.x > 0 && pond.x < 800 && pond.y > 0 && pond.y < 150) << pond;
}

// The demo's rocks, trunks, crowns and bushes are closed solids: their back faces
// are never seen, so every shown part culls them (drawing them cost the main
// thread a third of the crowns' time on a software renderer), and every
// triangle winds counter-clockwise seen from outside, the way its vertex
// normals point, or culling would show the inside of the solid.
TEST_F(DemoMapTest, SceneObjectsCullTheirBackFacesAndWindOutward)
{
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    m_Terrain->CreatePendingObjects();
    std::set<std::string> checked;
    for (const auto& entry : m_Terrain->GetStaticObjects()) {
        Ogre::Entity* entity = entry.second.Entity;
        for (size_t n = 0; n < entity->getNumSubEntities(); ++n) {
            Ogre::SubEntity* sub = entity->getSubEntity(n);
            if (!sub->isVisible())
                continue; // a collision hull
            const std::string material = sub->getMaterialName();
            SCOPED_TRACE(entity->getMesh()->getName() + " " + material);
            for (Ogre::Technique* technique : sub->getMaterial()->getTechniques())
                for (Ogre::Pass* pass : technique->getPasses())
                    EXPECT_EQ(pass->getCullingMode(), Ogre::CULL_CLOCKWISE);
            if (!checked.insert(entity->getMesh()->getName() + "/" + std::to_string(n)).second)
                continue;
            Ogre::SubMesh* part = sub->getSubMesh();
            const Ogre::VertexData* vertices =
                part->useSharedVertices ? entity->getMesh()->sharedVertexData : part->vertexData;
            auto read = [vertices](Ogre::VertexElementSemantic semantic) {
                const std::vector<float> f = ReadVertexElement(*vertices, semantic);
                std::vector<Ogre::Vector3> out;
                for (size_t i = 0; i + 2 < f.size(); i += 3)
                    out.emplace_back(f[i], f[i + 1], f[i + 2]);
                return out;
            };
            const std::vector<Ogre::Vector3> positions = read(Ogre::VES_POSITION), normals = read(Ogre::VES_NORMAL);
            ASSERT_EQ(positions.size(), vertices->vertexCount);
            ASSERT_EQ(normals.size(), vertices->vertexCount);
            const Ogre::IndexData* indices = part->indexData;
            ASSERT_EQ(indices->indexBuffer->getType(), Ogre::HardwareIndexBuffer::IT_16BIT);
            Ogre::HardwareBufferLockGuard lock(indices->indexBuffer, Ogre::HardwareBuffer::HBL_READ_ONLY);
            const auto* index = static_cast<const Ogre::uint16*>(lock.pData) + indices->indexStart;
            int inward = 0, faces = 0;
            for (size_t i = 0; i + 2 < indices->indexCount; i += 3) {
                const size_t a = index[i], b = index[i + 1], c = index[i + 2];
                ASSERT_LT(std::max({a, b, c}), positions.size());
                const Ogre::Vector3 face = (positions[b] - positions[a]).crossProduct(positions[c] - positions[a]);
                // The blobs' poles make triangles of no area, which nothing draws.
                if (face.squaredLength() < 1e-10f)
                    continue;
                ++faces;
                inward += face.dotProduct(normals[a] + normals[b] + normals[c]) <= 0.0f;
            }
            EXPECT_GT(faces, 0);
            EXPECT_EQ(inward, 0) << "of " << faces << " triangles";
        }
    }
    // Rock, trunk, crown and bush.
    EXPECT_EQ(checked.size(), 4u);
}

TEST_F(DemoMapTest, LoadUnloadLoadLeavesNothingBehindAndGivesTheSameGrids)
{
    const SceneCounts empty = Count(m_Ogre->scene());
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    m_Terrain->CreatePendingObjects();
    const SceneCounts loaded = Count(m_Ogre->scene());
    const MapGrids grids = ReadGrids(*m_Terrain);
    EXPECT_TRUE(m_Ogre->scene()->hasSceneNode("demo_root_node"));
    // The water plane, one grass template and the rocks and trees.
    EXPECT_EQ(loaded.Entities, empty.Entities + 2 + m_Terrain->GetStaticObjects().size());
    EXPECT_GT(m_Terrain->GetStaticObjects().size(), 5u);
    m_Terrain->UnloadMap();
    const SceneCounts unloaded = Count(m_Ogre->scene());
    // Only the main light (with its node) outlives the map; the pond's point light goes.
    EXPECT_EQ(unloaded.Nodes, empty.Nodes + 1);
    EXPECT_EQ(unloaded.Lights, empty.Lights + 1);
    EXPECT_EQ(unloaded.Entities, empty.Entities);
    EXPECT_EQ(loaded.ManualObjects, empty.ManualObjects + 16) << "one per tile";
    EXPECT_EQ(unloaded.ManualObjects, empty.ManualObjects);
    EXPECT_EQ(unloaded.Meshes, empty.Meshes);
    EXPECT_EQ(unloaded.Materials, empty.Materials);
    // The blend map takes over the empty placeholder texture that the terrain
    // materials' script made under its name, so one texture fewer may remain.
    EXPECT_LE(unloaded.Textures, empty.Textures);
    EXPECT_GE(unloaded.Textures + 1, empty.Textures);
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("demo_root_node"));
    EXPECT_EQ(m_Terrain->GetPathFinder(), nullptr);

    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    m_Terrain->CreatePendingObjects();
    EXPECT_EQ(Count(m_Ogre->scene()), loaded);
    EXPECT_TRUE(ReadGrids(*m_Terrain) == grids);
    m_Terrain->UnloadMap();
    EXPECT_EQ(Count(m_Ogre->scene()), unloaded);
}

TEST_F(DemoMapTest, TerrainIsDrawnWithGrassBesideTheLanesAndTheLightImage)
{
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
    ASSERT_EQ(m_Terrain->GetTileCount(), 16u);
    CGATerrainBlend* blend = m_Terrain->GetBlend();
    ASSERT_NE(blend, nullptr);
    EXPECT_EQ(blend->GetTerrainTextureName(1), "terrain_grass.png");
    EXPECT_EQ(blend->GetTerrainTextureName(2), "terrain_field.png");
    // Both textures repeat once a tile, so every cell shows one layer: the
    // field's picture over the tile that holds the lanes (cells 16..31 both ways)
    // and one cell beyond its left and top edges, where the picture shows grass;
    // the rest the grass.
    auto only = [blend](int x, int z) {
        const std::vector<CellLayer>& layers = blend->GetCellLayers(x, z);
        return layers.size() == 1 ? layers.front().Layer : -1;
    };
    for (int cell : {16, 20, 31}) {
        EXPECT_EQ(only(cell, 24), 2) << cell;
        EXPECT_EQ(only(24, cell), 2) << cell;
    }
    EXPECT_EQ(only(15, 24), 2);
    EXPECT_EQ(only(24, 15), 2);
    EXPECT_EQ(only(14, 24), 1);
    EXPECT_EQ(only(32, 24), 1);
    EXPECT_EQ(only(24, 32), 1);
    EXPECT_EQ(only(2, 24), 1);
    EXPECT_EQ(only(63, 63), 1);
    // The light image is as large as the vertex grid: flat ground has the plain light.
    EXPECT_NEAR(m_Terrain->GetLightMapColour(20, 24).r, 200 / 255.0f, 0.01f);
    EXPECT_EQ(m_Terrain->GetColourMapColour(20, 24), Ogre::ColourValue::White);
    // Every tile is drawn by clones of the terrain materials, one per group.
    for (size_t n = 0; n < 16; ++n)
        for (const Ogre::ManualObject::ManualObjectSection* section : m_Terrain->GetTile(n)->GetMesh()->getSections())
            EXPECT_EQ(section->getMaterial()->getName().rfind("terrain_mat_terrainmat__0_1_2_3", 0), 0u);
    // Cells join the first group that can take their layers: the field's tile
    // (row 1, column 1) draws the picture alone, the tiles touching its fringe
    // grass and picture in one group (each cell drawing only its own), the
    // others grass alone.
    for (size_t n = 0; n < 16; ++n) {
        ASSERT_EQ(m_Terrain->GetTile(n)->GetLayerGroups().size(), 1u) << n;
        const std::vector<int>& layers = m_Terrain->GetTile(n)->GetLayerGroups().front().Layers;
        const std::vector<int> expected = n == 5 ? std::vector<int>{2}
                                          : (n == 0 || n == 1 || n == 4) ? std::vector<int>{1, 2}
                                                                         : std::vector<int>{1};
        EXPECT_EQ(layers, expected) << n;
    }
    EXPECT_EQ(blend->GetMaterialCount(), 3u);
}

TEST_F(DemoMapTest, LightImageDecodesWithAnImageCodec)
{
    Ogre::Image light;
    light.load("demo_light.tga", "Main");
    EXPECT_EQ(light.getWidth(), 64u);
    EXPECT_EQ(light.getHeight(), 64u);
    EXPECT_EQ(Ogre::PixelUtil::getComponentCount(light.getFormat()), 3u);
    const Ogre::ColourValue lane = light.getColourAt(20, 24, 0); // flat ground: the plain light
    EXPECT_NEAR(lane.r, 200 / 255.0f, 0.01f);
    EXPECT_LT(lane.b, lane.r);
}

TEST_F(DemoMapTest, LoadingAMapAsksForItsUnitListsOnlyWhenItLoads)
{
    std::vector<std::string> asked;
    m_Terrain->SetUnitListLoader([&asked](const std::string& file) { asked.push_back(file); });
    EXPECT_FALSE(m_Terrain->LoadMap("no_such_map.xml", 16));
    EXPECT_TRUE(asked.empty());
    m_Errors->errors.clear();
    ASSERT_TRUE(m_Terrain->LoadMap("demo.xml", 16));
    EXPECT_EQ(asked, std::vector<std::string>({"mob_demo.unit", "npc_demo.unit"}));
}
