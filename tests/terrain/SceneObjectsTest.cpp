// The map's water, static objects, fading occluders, point lights, scene effects
// and grass, on small maps without a render system.
#include <chrono>
#include <fstream>
#include <thread>

#include <OgreAnimationState.h>
#include <OgreBone.h>
#include <OgreCamera.h>
#include <OgreAnimation.h>
#include <OgreSkeleton.h>
#include <OgreSkeletonManager.h>
#include <OgreEntity.h>
#include <OgreMaterialManager.h>
#include <OgreMeshManager.h>
#include <OgreMeshSerializer.h>
#include <OgreRoot.h>
#include <OgrePass.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStaticGeometry.h>
#include <OgreSubEntity.h>
#include <OgreTechnique.h>
#include <OgreTextureManager.h>

#include "CrtRand.h"
#include "GACameraController.h"
#include "GACoverageMap.h"
#include "GAGlobals.h"
#include "GAPreloadManager.h"
#include "GAGrassPager.h"
#include "GATerrainWater.h"
#include "TerrainTestUtil.h"

namespace {

// Raw height of a ground at world height h on a map of Scale 2, Step 1.
uint32_t Raw(float h) { return static_cast<uint32_t>(h / 2.0f * 250.0f); }

class SceneObjectsTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        AddCollideManager();
    }
    void TearDown() override
    {
        m_Terrain->UnloadMap();
        TerrainFixture::TearDown();
    }

    // On a 32 x 32 map, a 6 x 6 box standing on the line of sight between the camera
    // and the point it looks at, (30, 0, 30), with its top 6 above that line; null
    // when the map or the object could not be made.
    Ogre::Entity* PlaceOccluder()
    {
        MakeBoxMesh("tower.mesh", {{"tower_body", {-3, 0, -3}, {3, 3, 3}}});
        TestMapSpec spec;
        spec.Width = spec.Height = 32;
        spec.StaticList = WriteStaticList("<Object Name=\"tower\" Mesh=\"tower.mesh\"/>");
        if (!Load(spec))
            return nullptr;
        AddCamera(Ogre::Vector3(30, 0, 30), 30);
        const Ogre::Vector3 middle = (m_Ogre->camera()->getDerivedPosition() + Ogre::Vector3(30, 0, 30)) * 0.5f;
        // Height 3 scaled by 2.
        if (!m_Terrain->CreateStaticObject("tower", middle - Ogre::Vector3(0, 3, 0), Ogre::Vector3(1, 2, 1),
                                           Ogre::Quaternion::IDENTITY, false))
            return nullptr;
        return m_Terrain->GetStaticObjects().begin()->second.Entity;
    }

    // A static list "objects.xml" of the given Object elements, in a folder of its own.
    std::string WriteStaticList(const std::string& objects)
    {
        const std::string dir = m_Dir + "/static" + std::to_string(m_Counter++);
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/objects.xml") << "<Static>" << objects << "</Static>";
        m_Ogre->AddFolder(dir, "Main");
        return "objects.xml";
    }

};

// A flat map of 64 x 64 world units (32 x 32 vertices) with its ground at `ground`.
TestMapSpec WaterMap(float ground, const std::string& level)
{
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.DefaultHeight = Raw(ground);
    spec.Water = "true";
    spec.WaterHeight = level;
    return spec;
}

} // namespace

TEST_F(SceneObjectsTest, TheWaterPlaneLiesOverTheGridWithItsAlphaMap)
{
    ASSERT_TRUE(Load(WaterMap(0.0f, "1.5")));
    CGATerrainWater* water = CGATerrainWater::getSingletonPtr();
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(m_Terrain->GetWater(), water);
    EXPECT_FLOAT_EQ(water->GetWaterLevel(), 1.5f);
    Ogre::SceneNode* node = m_Ogre->scene()->getSceneNode("terrain_Water_node");
    EXPECT_EQ(node, water->GetNode());
    EXPECT_EQ(node->getPosition(), Ogre::Vector3(32, 1.5f, 32));
    Ogre::Entity* plane = m_Ogre->scene()->getEntity("WaterPlane");
    EXPECT_EQ(plane->getRenderQueueGroup(), 71);
    EXPECT_EQ(plane->getSubEntity(0)->getCustomParameter(0), Ogre::Vector4(64 * 0.125f, 0, 0, 0));
    EXPECT_EQ(plane->getMesh()->getName(), "RefractionPlane");
    // OGRE pads the bounds a little.
    EXPECT_NEAR(plane->getBoundingBox().getSize().x, 64.0f, 1.5f);
    EXPECT_NEAR(plane->getBoundingBox().getSize().z, 64.0f, 1.5f);
    // No render system to draw into textures: the water stays low quality.
    EXPECT_FALSE(water->IsHighQuality());
    EXPECT_EQ(plane->getSubEntity(0)->getMaterialName(), "LowQuality_Water");

    CGACoverageMap* alpha = water->GetAlphaMap();
    EXPECT_EQ(alpha->GetTextureName(), "Water_Alpha_H");
    EXPECT_EQ(alpha->GetWidth(), 128u);
    EXPECT_EQ(alpha->GetHeight(), 128u);
    EXPECT_TRUE(Ogre::TextureManager::getSingleton().resourceExists("Water_Alpha_H", Ogre::RGN_DEFAULT));
    // The high-quality material reads the alpha map on its unit 3 all the same.
    Ogre::MaterialPtr high = Ogre::MaterialManager::getSingleton().getByName("HighQuality_Water", Ogre::RGN_DEFAULT);
    ASSERT_TRUE(high);
    ASSERT_GT(high->getTechnique(0)->getPass(0)->getNumTextureUnitStates(), 3u);
    EXPECT_EQ(high->getTechnique(0)->getPass(0)->getTextureUnitState(3)->getTextureName(), "Water_Alpha_H");
    for (unsigned c = 0; c < 3; ++c)
        EXPECT_EQ(alpha->GetByte(5, 7, c), 0);
    EXPECT_EQ(alpha->GetByte(0, 0, 3), 75); // depth 1.5 of 3
    EXPECT_EQ(alpha->GetByte(127, 127, 3), 75);

    m_Terrain->UnloadMap();
    EXPECT_EQ(CGATerrainWater::getSingletonPtr(), nullptr);
    EXPECT_FALSE(m_Ogre->scene()->hasEntity("WaterPlane"));
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("terrain_Water_node"));
    EXPECT_FALSE(Ogre::TextureManager::getSingleton().resourceExists("Water_Alpha_H", Ogre::RGN_DEFAULT));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().resourceExists("RefractionPlane", Ogre::RGN_DEFAULT));

    // A second load builds the same water again; with a camera, the refraction
    // pass hides the water while it renders and shows it again afterwards.
    AddCamera(Ogre::Vector3(32, 0, 32), 40);
    ASSERT_TRUE(Load(WaterMap(0.0f, "1.5")));
    water = CGATerrainWater::getSingletonPtr();
    ASSERT_NE(water, nullptr);
    ASSERT_EQ(water->GetCamera(), m_Ogre->camera());
    RefractionTextureListener refraction;
    Ogre::RenderTargetEvent event;
    event.source = nullptr;
    refraction.preRenderTargetUpdate(event);
    EXPECT_FALSE(water->GetEntity()->isVisible());
    refraction.postRenderTargetUpdate(event);
    EXPECT_TRUE(water->GetEntity()->isVisible());
}

// The half-turn of the water node makes the plane's texture run with the world
// axes, so that alpha texel (i, k) lies over the ground it was computed from.
TEST_F(SceneObjectsTest, TheWaterTextureRunsAlongTheWorldAxes)
{
    ASSERT_TRUE(Load(WaterMap(0.0f, "1.5")));
    Ogre::Entity* plane = m_Ogre->scene()->getEntity("WaterPlane");
    Ogre::SubMesh* sub = plane->getMesh()->getSubMesh(0);
    const Ogre::VertexData* data = sub->useSharedVertices ? plane->getMesh()->sharedVertexData : sub->vertexData;
    const Ogre::VertexElement* position = data->vertexDeclaration->findElementBySemantic(Ogre::VES_POSITION);
    const Ogre::VertexElement* uv = data->vertexDeclaration->findElementBySemantic(Ogre::VES_TEXTURE_COORDINATES);
    ASSERT_TRUE(position && uv);
    ASSERT_EQ(position->getSource(), uv->getSource());
    Ogre::HardwareVertexBufferSharedPtr buffer = data->vertexBufferBinding->getBuffer(position->getSource());
    const Ogre::Affine3 world = plane->getParentSceneNode()->_getFullTransform();
    const unsigned char* base = static_cast<const unsigned char*>(buffer->lock(Ogre::HardwareBuffer::HBL_READ_ONLY));
    ASSERT_EQ(data->vertexCount, 4u);
    for (size_t n = 0; n < data->vertexCount; ++n) {
        const unsigned char* vertex = base + (data->vertexStart + n) * buffer->getVertexSize();
        float *p = nullptr, *t = nullptr;
        position->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &p);
        uv->baseVertexPointerToElement(const_cast<unsigned char*>(vertex), &t);
        const Ogre::Vector3 at = world * Ogre::Vector3(p[0], p[1], p[2]);
        // The corners lie at x and z 0 or 64; u and v are 0 there and 1 at 64.
        EXPECT_NEAR(t[0], at.x / 64.0f, 1e-4f) << n;
        EXPECT_NEAR(t[1], at.z / 64.0f, 1e-4f) << n;
        EXPECT_NEAR(at.y, 1.5f, 1e-4f) << n;
    }
    buffer->unlock();
}

TEST_F(SceneObjectsTest, WaterAlphaFollowsTheDepth)
{
    struct Case {
        float Ground;
        const char* Level;
        int Alpha;
    } cases[] = {{0.0f, "0.75", 37}, {0.0f, "1.5", 75}, {0.0f, "3", 150}, {0.0f, "10", 150},
                 {4.0f, "4", 25}, {6.0f, "4", 25}, {4.0f, "5", 49}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("ground ") + std::to_string(c.Ground) + ", level " + c.Level);
        ASSERT_TRUE(Load(WaterMap(c.Ground, c.Level)));
        EXPECT_EQ(CGATerrainWater::getSingleton().GetAlphaMap()->GetByte(20, 30, 3), c.Alpha);
        m_Terrain->UnloadMap();
    }
    // Without WaterHeight the level is 18; without Water there is no water.
    ASSERT_TRUE(Load(WaterMap(0.0f, "")));
    EXPECT_FLOAT_EQ(CGATerrainWater::getSingleton().GetWaterLevel(), 18.0f);
    m_Terrain->UnloadMap();
    TestMapSpec dry = WaterMap(0.0f, "");
    dry.Water = "false";
    ASSERT_TRUE(Load(dry));
    EXPECT_EQ(CGATerrainWater::getSingletonPtr(), nullptr);
    m_Terrain->Update(); // no water to refresh
}

TEST_F(SceneObjectsTest, WaterSmoothingAveragesTheNeighbours)
{
    // Ground rises from vertex column 8 on: texels over the low ground are deep
    // (150), those over the high ground dry (25); the smoothing blends the shore.
    TestMapSpec spec = WaterMap(0.0f, "5");
    std::vector<uint32_t> heights(32 * 32);
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights[i + j * 32] = i >= 8 ? Raw(10.0f) : 0;
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    CGACoverageMap* alpha = CGATerrainWater::getSingleton().GetAlphaMap();
    EXPECT_EQ(alpha->GetByte(10, 40, 3), 150);
    EXPECT_EQ(alpha->GetByte(100, 40, 3), 25);
    // The shore lies between world x 14 and 16 (texels 28..32): values in between.
    const int shore = alpha->GetByte(30, 40, 3);
    EXPECT_GT(shore, 25);
    EXPECT_LT(shore, 150);
    for (unsigned i = 0; i + 1 < 128; ++i)
        EXPECT_GE(alpha->GetByte(i, 40, 3) + 0, alpha->GetByte(i + 1, 40, 3) + 0) << i;
    m_Terrain->UnloadMap();

    // Islands scattered up to the map's borders: every texel is the truncated mean
    // of its 3 x 3 neighbours inside the map, taken in place column by column.
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 32; ++i)
            heights[i + j * 32] = (i * 7 + j * 3) % 5 == 0 ? Raw(10.0f) : 0;
    spec.Heights = RawHeights(heights);
    ASSERT_TRUE(Load(spec));
    alpha = CGATerrainWater::getSingleton().GetAlphaMap();
    const int w = 128, d = 128;
    std::vector<int> expected(w * d);
    for (int i = 0; i < w; ++i)
        for (int k = 0; k < d; ++k) {
            const float h = m_Terrain->GetHeightAt((static_cast<float>(i) + 0.5f) * 0.5f,
                                                   (static_cast<float>(k) + 0.5f) * 0.5f);
            const float depthOver = h - (5.0f - 3.0f);
            expected[i + k * w] = h >= 5.0f ? 25 : depthOver < 0.0f ? 150 : static_cast<int>((1.0f - depthOver / 3.0f) * 150.0f);
        }
    for (int j = 0; j < w; ++j)
        for (int k = 0; k < d; ++k) {
            int sum = 0, count = 0;
            for (int x = std::max(j - 1, 0); x <= std::min(j + 1, w - 1); ++x)
                for (int z = std::max(k - 1, 0); z <= std::min(k + 1, d - 1); ++z, ++count)
                    sum += expected[x + z * w];
            expected[j + k * w] = sum / count;
        }
    int differing = 0;
    for (int k = 0; k < d; ++k)
        for (int i = 0; i < w; ++i)
            if (alpha->GetByte(i, k, 3) != expected[i + k * w] && differing++ < 5)
                ADD_FAILURE() << "texel " << i << "," << k << ": " << int(alpha->GetByte(i, k, 3)) << " not "
                              << expected[i + k * w];
    EXPECT_EQ(differing, 0);
}

TEST_F(SceneObjectsTest, StaticObjectsCollideOccludeAndGoWithTheMap)
{
    MakeBoxMesh("solid.mesh", {{"solid_body", {-1, 0, -1}, {1, 3, 1}}, {"solid_collide", {-1, 0, -1}, {1, 3, 1}}});
    // Exact bounds: a top of 2 scaled by 2 is 4.0 exactly.
    MakeBoxMesh("low.mesh", {{"low_body", {-1, 0, -1}, {1, 2, 1}}})->_setBounds(Ogre::AxisAlignedBox(-1, 0, -1, 1, 2, 1), false);
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.StaticList = WriteStaticList("<Object Name=\"solid\" Mesh=\"solid.mesh\" Scale=\"1 1 1\"/>"
                                      "<Object Name=\"low\" Mesh=\"low.mesh\"/>"
                                      "<Object Name=\"low\" Mesh=\"solid.mesh\"/>");
    spec.Extra = "<StaticObjects>"
                 "<Object Name=\"solid\" Position=\"10 0 10\" Scale=\"1 2 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"low\" Position=\"50 0 50\" Scale=\"1 2 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"nothing\" Position=\"20 0 20\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"low\" Position=\"-5 0 900\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>";
    ASSERT_TRUE(Load(spec));
    // Deferred: recorded per tile, nothing created; off-map and unknown names dropped.
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 0u);
    EXPECT_EQ(m_Terrain->GetPendingCount(), 2u);
    StaticObjectDef def;
    ASSERT_TRUE(m_Terrain->FindStaticDef("low", def));
    EXPECT_EQ(def.Mesh, "low.mesh") << "the first definition wins";

    m_Terrain->CreatePendingObjects();
    EXPECT_EQ(m_Terrain->GetPendingCount(), 0u);
    ASSERT_EQ(m_Terrain->GetStaticObjects().size(), 2u);
    const StaticObjectRecord* solid = nullptr;
    const StaticObjectRecord* low = nullptr;
    for (const auto& entry : m_Terrain->GetStaticObjects())
        (entry.second.Name == "solid" ? solid : low) = &entry.second;
    ASSERT_TRUE(solid && low);
    EXPECT_EQ(solid->Collidable, 1);
    EXPECT_EQ(solid->Entity->getRenderQueueGroup(), 50);
    EXPECT_FALSE(solid->Entity->getSubEntity(1)->isVisible());
    EXPECT_TRUE(solid->Entity->getSubEntity(0)->isVisible());
    EXPECT_EQ(solid->Entity->getSubEntity(0)->getCustomParameter(0), Ogre::Vector4(0, 0, 0, 1));
    EXPECT_EQ(low->Collidable, 0);
    EXPECT_EQ(low->Entity->getRenderQueueGroup(), 55);
    EXPECT_EQ(solid->Node->getParentSceneNode(), m_Terrain->GetStaticRootNode());
    EXPECT_EQ(solid->Node->getPosition(), Ogre::Vector3(10, 0, 10));
    // The collidable one is in the collision grid's list 0.
    std::vector<Ogre::Entity*> cell;
    CGACollideManager::getSingleton().GetCellEntities(Ogre::Vector3(10, 0, 10), cell, 0);
    EXPECT_NE(std::find(cell.begin(), cell.end(), solid->Entity), cell.end());
    // Materials carry the colours of "unit_build" and blend by alpha.
    Ogre::Pass* pass = low->Entity->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_FALSE(pass->getLightingEnabled());
    EXPECT_EQ(pass->getAlphaRejectValue(), 8);

    // Top 4.0 exactly is no occluder; top 6 is.
    std::vector<Ogre::Entity*> occluders =
        CGACollideManager::getSingleton().GetEntitiesBetween(Ogre::Vector3(0, 0, 0), Ogre::Vector3(60, 0, 60), 1);
    EXPECT_EQ(occluders, std::vector<Ogre::Entity*>{solid->Entity});

    m_Terrain->UnloadMap();
    EXPECT_EQ(m_Ogre->scene()->getMovableObjects("Entity").size(), 0u);
    EXPECT_TRUE(m_Terrain->GetStaticObjects().empty());
    // The objects' meshes are given back with them.
    for (const char* mesh : {"solid.mesh", "low.mesh"})
        EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName(mesh, "General")->isLoaded()) << mesh;
    // The object counter keeps counting: the next load's names differ.
    ASSERT_TRUE(Load(spec));
    m_Terrain->CreatePendingObjects();
    for (const auto& entry : m_Terrain->GetStaticObjects())
        EXPECT_TRUE(entry.first == "solid_node_2" || entry.first == "low_node_3") << entry.first;
}

// "unit_build" is game data: without it, or with a material that has no
// technique, objects still appear, keep their own colours and blend by alpha.
TEST_F(SceneObjectsTest, ObjectsAppearWithoutAUsableUnitBuildMaterial)
{
    Ogre::MaterialManager& materials = Ogre::MaterialManager::getSingleton();
    ASSERT_TRUE(materials.resourceExists("unit_build", Ogre::RGN_DEFAULT));
    materials.remove("unit_build", Ogre::RGN_DEFAULT);
    TestMapSpec spec;
    spec.StaticList = WriteStaticList("<Object Name=\"hut\" Mesh=\"hut.mesh\"/><Object Name=\"barn\" Mesh=\"barn.mesh\"/>");
    ASSERT_TRUE(Load(spec));
    for (const char* name : {"hut", "barn"}) {
        if (std::string(name) == "barn")
            materials.create("unit_build", "General")->removeAllTechniques();
        MakeBoxMesh(std::string(name) + ".mesh", {{std::string(name) + "_body", {-1, 0, -1}, {1, 2, 1}}});
        Ogre::Pass* own = materials.getByName(std::string(name) + "_body", "General")->getTechnique(0)->getPass(0);
        own->setDiffuse(Ogre::ColourValue::Green);
        Ogre::SceneNode* node = m_Terrain->CreateStaticObject(name, Ogre::Vector3(6, 0, 6), Ogre::Vector3::UNIT_SCALE,
                                                              Ogre::Quaternion::IDENTITY, false);
        ASSERT_NE(node, nullptr) << name;
        EXPECT_EQ(own->getDiffuse(), Ogre::ColourValue::Green) << name;
        EXPECT_FALSE(own->getLightingEnabled()) << name;
        EXPECT_EQ(own->getDestBlendFactor(), Ogre::SBF_ONE_MINUS_SOURCE_ALPHA) << name;
    }
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 2u);
}

TEST_F(SceneObjectsTest, AnimatedObjectsPlayEveryAnimationByTheFrameTime)
{
    Ogre::MeshPtr mesh = MakeBoxMesh("mill.mesh", {{"mill_body", {-1, 0, -1}, {1, 3, 1}}});
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create("mill.skeleton", "General", true);
    // Loaded before it gets bones: OGRE frees the bones and animations of a loaded skeleton only.
    skeleton->load();
    Ogre::Bone* bone = skeleton->createBone("hub");
    for (const char* name : {"spin", "creak"})
        skeleton->createAnimation(name, 10.0f)->createNodeTrack(0, bone)->createNodeKeyFrame(0);
    mesh->_notifySkeleton(skeleton);
    TestMapSpec spec;
    spec.StaticList = WriteStaticList("<Object Name=\"mill\" Mesh=\"mill.mesh\"/>");
    spec.Extra = "<StaticObjects><Object Name=\"mill\" Position=\"6 0 6\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>";
    ASSERT_TRUE(Load(spec));
    m_Terrain->CreatePendingObjects();
    ASSERT_EQ(m_Terrain->GetAnimatedObjects().size(), 1u);
    Ogre::Entity* mill = m_Terrain->GetAnimatedObjects().begin()->second.Entity;
    g_FrameSeconds = 0.25f;
    m_Terrain->Update();
    g_FrameSeconds = 0.5f;
    m_Terrain->Update();
    g_FrameSeconds = 0;
    for (const char* name : {"spin", "creak"}) {
        Ogre::AnimationState* state = mill->getAnimationState(name);
        EXPECT_TRUE(state->getEnabled()) << name;
        EXPECT_FLOAT_EQ(state->getTimePosition(), 0.75f) << name;
    }
    m_Terrain->UnloadMap();
    mesh.reset();
    skeleton.reset();
}

TEST_F(SceneObjectsTest, PendingObjectsStreamInAroundTheLookAtPoint)
{
    MakeBoxMesh("post.mesh", {{"post_body", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
    TestMapSpec spec;
    spec.Width = spec.Height = 64; // 4 x 4 tiles of 32 world units
    spec.StaticList = WriteStaticList("<Object Name=\"post\" Mesh=\"post.mesh\"/>");
    spec.Extra = "<StaticObjects>"
                 "<Object Name=\"post\" Position=\"5 0 5\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"post\" Position=\"6 0 6\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"post\" Position=\"120 0 5\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"post\" Position=\"5 0 40\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>";
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetPendingCount(), 4u);
    // Looking at tile (3, 0): its neighbour column 4 does not exist, and tile
    // (0, 1) of the next row must not stand in for it.
    AddCamera(Ogre::Vector3(120, 0, 10), 20);
    m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 1u);
    m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 1u);
    EXPECT_EQ(m_Terrain->GetPendingCount(), 3u);
    // From tile (1, 0) its neighbours (0, 0) and (0, 1) stream, one object per tile and frame.
    m_Camera->SetLookAt(Ogre::Vector3(40, 0, 10));
    m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 3u);
    m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 4u);
    EXPECT_EQ(m_Terrain->GetPendingCount(), 0u);
}

// With a background loader, a waiting object's mesh is requested first and the
// object is made only once the load has come back: never while it is still
// being read, however many frames pass.
TEST_F(SceneObjectsTest, AStreamedObjectWaitsForItsMeshToLoad)
{
    // A one-triangle mesh written as a file, so that it has to be read.
    const std::string dir = m_Dir + "/meshes";
    mkdir(dir.c_str(), 0755);
    {
        Ogre::MeshPtr mesh = MakeBoxMesh("stone_source.mesh", {{"stone_body", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
        Ogre::MeshSerializer().exportMesh(mesh.get(), dir + "/stone.mesh");
        Ogre::MeshManager::getSingleton().remove(mesh);
    }
    m_Ogre->AddFolder(dir, "Main");
    TestMapSpec spec;
    spec.Width = spec.Height = 32;
    spec.StaticList = WriteStaticList("<Object Name=\"stone\" Mesh=\"stone.mesh\"/>");
    spec.Extra = "<StaticObjects>"
                 "<Object Name=\"stone\" Position=\"5 0 5\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>";
    ASSERT_TRUE(Load(spec));
    ASSERT_EQ(m_Terrain->GetPendingCount(), 1u);
    CGAPreloadManager preload;
    AddCamera(Ogre::Vector3(5, 0, 5), 20);
    // The loader's answers arrive when a frame ends; until then the mesh is being read.
    for (int frame = 0; frame < 5; ++frame)
        m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 0u);
    EXPECT_EQ(m_Terrain->GetPendingCount(), 1u);
    auto loaded = [] {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("stone.mesh", "General");
        return mesh && mesh->isLoaded();
    };
    for (int wait = 0; wait < 1000 && !loaded(); ++wait) {
        m_Ogre->root()->_fireFrameEnded();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(loaded());
    // Loaded: the object follows within the frames that take it off its list.
    for (int frame = 0; frame < 3 && m_Terrain->GetStaticObjects().empty(); ++frame)
        m_Terrain->Update();
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 1u);
    EXPECT_EQ(m_Terrain->GetPendingCount(), 0u);
    m_Terrain->UnloadMap();
}

TEST_F(SceneObjectsTest, AnOccluderFadesOutAndBackIn)
{
    Ogre::Entity* tower = PlaceOccluder();
    ASSERT_NE(tower, nullptr);

    g_FrameSeconds = 0.1f;
    g_TimeMilliseconds = 1000;
    // Each frame an occluder loses the frame time of alpha down to 0.3, and
    // gains half the frame time while nothing hides behind it.
    std::vector<float> steps;
    auto frames = [&](int count) {
        for (int frame = 0; frame < count; ++frame) {
            g_TimeMilliseconds += 100;
            const float before = m_Terrain->GetFadeList().empty() ? -1.0f : m_Terrain->GetFadeList()[0].Alpha;
            m_Terrain->Update();
            if (before >= 0.0f && !m_Terrain->GetFadeList().empty())
                steps.push_back(m_Terrain->GetFadeList()[0].Alpha - before);
        }
    };
    auto count = [&](float step) {
        return std::count_if(steps.begin(), steps.end(), [step](float s) { return std::fabs(s - step) < 1e-4f; });
    };
    frames(30);
    EXPECT_GE(count(-0.1f), 5) << "fading out";
    EXPECT_EQ(count(-0.1f) + count(0.0f), static_cast<long>(steps.size()));
    ASSERT_EQ(m_Terrain->GetFadeList().size(), 1u);
    EXPECT_EQ(m_Terrain->GetFadeList()[0].Entity, tower);
    EXPECT_TRUE(m_Terrain->GetFadeList()[0].Hit);
    const float alpha = m_Terrain->GetFadeList()[0].Alpha;
    EXPECT_LE(alpha, 0.3f);
    EXPECT_GT(alpha, 0.19f);
    EXPECT_EQ(tower->getRenderQueueGroup(), 75);
    EXPECT_FLOAT_EQ(tower->getSubEntity(0)->getCustomParameter(0).w, alpha);

    // Looking elsewhere the tower comes back and leaves the list, in group 55.
    m_Camera->SetLookAt(Ogre::Vector3(5, 0, 60));
    m_Camera->Update();
    steps.clear();
    frames(30);
    EXPECT_GE(count(0.05f), 10) << "fading back in";
    EXPECT_EQ(count(0.05f) + count(-0.1f) + count(0.0f), static_cast<long>(steps.size()));
    EXPECT_LE(count(-0.1f) + count(0.0f), 3) << "only until the next check";
    EXPECT_TRUE(m_Terrain->GetFadeList().empty());
    EXPECT_EQ(tower->getRenderQueueGroup(), 55);
    EXPECT_EQ(tower->getSubEntity(0)->getCustomParameter(0), Ogre::Vector4(0, 0, 0, 1));
    g_FrameSeconds = 0;
    g_TimeMilliseconds = 0;
}

// The look for occluders runs once more than 200 ms have passed since the last,
// only with a collision grid; between two looks an entry keeps its hit flag.
// The entries go with their map.
TEST_F(SceneObjectsTest, OccludersAreLookedForFiveTimesASecondAndForgottenWithTheMap)
{
    ASSERT_NE(PlaceOccluder(), nullptr);
    const std::vector<FadeEntry>& fading = m_Terrain->GetFadeList();

    // One frame at `ms`, after which the tower has its one entry with this hit flag and alpha.
    auto frameAt = [&](uint32_t ms, bool hit, float alpha) {
        g_TimeMilliseconds = ms;
        m_Terrain->Update();
        ASSERT_EQ(fading.size(), 1u) << ms;
        EXPECT_EQ(fading[0].Hit, hit) << ms;
        EXPECT_NEAR(fading[0].Alpha, alpha, 1e-4f) << ms;
    };
    g_FrameSeconds = 0.1f;
    g_TimeMilliseconds = 1000;
    m_Terrain->Update(); // the first look gathers the tower's triangles
    EXPECT_TRUE(fading.empty());
    g_TimeMilliseconds = 1200;
    m_Terrain->Update();
    EXPECT_TRUE(fading.empty()) << "no look 200 ms after the last";
    frameAt(1201, true, 0.9f);

    // Looking away: 200 ms later the tower still counts as hit and fades on;
    // a millisecond more, and the next look finds it in the open.
    m_Camera->SetLookAt(Ogre::Vector3(5, 0, 60));
    m_Camera->Update();
    frameAt(1401, true, 0.8f);
    frameAt(1402, false, 0.85f);

    // Without a collision grid nothing is looked for: the entry only fades back.
    m_Camera->SetLookAt(Ogre::Vector3(30, 0, 30));
    m_Camera->Update();
    m_Collide.reset();
    frameAt(5000, false, 0.9f);

    // The entity goes with the map, and so does its entry.
    m_Terrain->UnloadMap();
    EXPECT_TRUE(fading.empty());
    g_FrameSeconds = 0;
    g_TimeMilliseconds = 0;
}

TEST_F(SceneObjectsTest, PointLightsGoWithTheirMapAndNeverTakeOverAnotherLight)
{
    TestMapSpec spec;
    spec.Extra = "<Lights><Light Name=\"lamp\" Position=\"1 2 3\" Colour=\"1 0.5 0 1\" Range=\"20\" "
                 "Constant=\"1\" Linear=\"0.1\" Quadratic=\"0\"/>"
                 // A name the scene has already: the map's own first lamp and the main light.
                 "<Light Name=\"lamp\" Position=\"9 9 9\" Colour=\"0 0 1 1\" Range=\"5\" Constant=\"1\" "
                 "Linear=\"0\" Quadratic=\"0\"/>"
                 "<Light Name=\"mainlight\" Position=\"9 9 9\" Colour=\"0 0 1 1\" Range=\"5\" Constant=\"1\" "
                 "Linear=\"0\" Quadratic=\"0\"/></Lights>";
    ASSERT_TRUE(Load(spec));
    Ogre::Light* lamp = m_Ogre->scene()->getLight("lamp");
    EXPECT_EQ(lamp->getType(), Ogre::Light::LT_POINT);
    EXPECT_EQ(lamp->getParentSceneNode()->getPosition(), Ogre::Vector3(1, 2, 3));
    EXPECT_FLOAT_EQ(lamp->getAttenuationRange(), 20.0f);
    EXPECT_EQ(lamp->getDiffuseColour(), Ogre::ColourValue(1, 0.5f, 0, 1));
    EXPECT_EQ(m_Terrain->GetMainLight()->getType(), Ogre::Light::LT_DIRECTIONAL);
    EXPECT_EQ(m_Terrain->GetPointLights().size(), 1u);
    EXPECT_TRUE(m_Errors->Has({"test", "'lamp' exists already"}));
    EXPECT_TRUE(m_Errors->Has({"test", "'mainlight' exists already"}));
    const size_t lights = m_Ogre->scene()->getMovableObjects("Light").size();

    // The next map has no lights: none of the first map's stays lit in it, and
    // its saved file holds none.
    m_Terrain->UnloadMap();
    EXPECT_FALSE(m_Ogre->scene()->hasLight("lamp"));
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode("lamp_light_node"));
    EXPECT_TRUE(m_Terrain->GetPointLights().empty());
    TestMapSpec next;
    next.Terrain = false; // saved without images
    ASSERT_TRUE(Load(next));
    EXPECT_FALSE(m_Ogre->scene()->hasLight("lamp"));
    EXPECT_TRUE(m_Terrain->GetPointLights().empty());
    m_Terrain->SetSavePath(m_Dir + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));
    std::ifstream saved(m_Dir + "/test.map");
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<Scene"), std::string::npos);
    EXPECT_EQ(text.find("lamp"), std::string::npos);
    m_Terrain->UnloadMap();

    // Replaying the first map makes its lamp anew, once.
    ASSERT_TRUE(Load(spec));
    EXPECT_EQ(m_Ogre->scene()->getMovableObjects("Light").size(), lights);
    EXPECT_EQ(m_Terrain->GetPointLights().at("lamp"), m_Ogre->scene()->getLight("lamp"));
}

namespace {
// Stands in for the effect manager: effects by name, some already gone.
struct FakeEffects : CGASceneEffectHook {
    std::vector<std::string> Created, Ended;
    std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3& position, const Ogre::Vector3& scale,
                                  const Ogre::Quaternion&) override
    {
        if (name == "missing")
            return std::string();
        Created.push_back(name + "@" + Ogre::StringConverter::toString(position) + "*" +
                          Ogre::StringConverter::toString(scale));
        return "Effect_" + std::to_string(Created.size());
    }
    void EndSceneEffect(const std::string& node) override { Ended.push_back(node); }
};
} // namespace

TEST_F(SceneObjectsTest, SceneEffectsAreKeptByNameAndEndedOnUnload)
{
    FakeEffects effects;
    TestMapSpec spec;
    spec.Extra = "<SceneEffect>"
                 "<Effect Name=\"smoke\" Position=\"1 2 3\" Scale=\"2 2 2\" Quaternion=\"1 0 0 0\"/>"
                 "<Effect Name=\"missing\" Position=\"0 0 0\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</SceneEffect>";
    // Without a hook (no effects) the map loads without them.
    ASSERT_TRUE(Load(spec));
    EXPECT_TRUE(m_Terrain->GetSceneEffects().empty());
    m_Terrain->UnloadMap();

    m_Terrain->SetSceneEffectHook(&effects);
    ASSERT_TRUE(Load(spec));
    EXPECT_EQ(effects.Created, std::vector<std::string>{"smoke@1 2 3*2 2 2"});
    EXPECT_EQ(m_Terrain->GetSceneEffects(), std::vector<std::string>{"Effect_1"});
    m_Terrain->UnloadMap();
    EXPECT_EQ(effects.Ended, std::vector<std::string>{"Effect_1"});
    EXPECT_TRUE(m_Terrain->GetSceneEffects().empty());
    m_Terrain->SetSceneEffectHook(nullptr);
}

TEST_F(SceneObjectsTest, GrassKindsAndPagesFollowTheCamera)
{
    MakeBoxMesh("Grass_Mesh.mesh", {{"grass_mat", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
    Ogre::MaterialPtr own = Ogre::MaterialManager::getSingleton().create("kind_own", "General");
    own->getTechnique(0)->getPass(0)->setDiffuse(Ogre::ColourValue::Red);
    CrtSrand(5);
    TestMapSpec spec;
    spec.Width = spec.Height = 64; // 128 world units: 8 x 8 pages
    spec.DefaultHeight = Raw(4.0f);
    spec.Extra = "<Grass><Object Name=\"kind_new\" Image=\"blades.png\"/><Object Name=\"kind_own\" Image=\"x.png\"/>"
                 "<Records>"
                 "<Record scale=\"1\" yaw=\"90\" position=\"8 0 8\" id=\"0\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"9 0 9\" id=\"1\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"0.5 0 0\" id=\"0\"/>"
                 "<Record scale=\"50\" yaw=\"0\" position=\"120 0 120\" id=\"1\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"20 0 20\" id=\"2\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"20 0 20\" id=\"-1\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"-5 0 20\" id=\"0\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"20 0 -5\" id=\"0\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"130 0 20\" id=\"0\"/>"
                 "</Records></Grass>";
    ASSERT_TRUE(Load(spec));
    CGAGrassPager* grass = m_Terrain->GetGrass();
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->GetPatchCount(), 4u) << "unknown kinds and patches off the map are skipped; the border's are kept";
    EXPECT_EQ(grass->GetPageColumns(), 8);
    Ogre::Entity* kindNew = m_Ogre->scene()->getEntity("kind_new");
    Ogre::Entity* kindOwn = m_Ogre->scene()->getEntity("kind_own");
    EXPECT_EQ(m_Terrain->GetGrassId(kindNew), 0);
    EXPECT_EQ(m_Terrain->GetGrassId(kindOwn), 1);
    EXPECT_EQ(m_Terrain->GetGrassId(nullptr), -1);
    EXPECT_FALSE(kindNew->getCastShadows());
    EXPECT_EQ(kindNew->getRenderQueueGroup(), 55);
    // A new kind gets its own clone of grass_mat with its image; an existing
    // material of the kind's name is kept as it is.
    Ogre::Pass* pass = kindNew->getSubEntity(0)->getMaterial()->getTechnique(0)->getPass(0);
    EXPECT_EQ(kindNew->getSubEntity(0)->getMaterialName(), "kind_new");
    EXPECT_EQ(pass->getTextureUnitState(0)->getTextureName(), "blades.png");
    EXPECT_EQ(kindOwn->getSubEntity(0)->getMaterial(), own);
    EXPECT_EQ(own->getTechnique(0)->getPass(0)->getDiffuse(), Ogre::ColourValue::Red);

    // The camera near the first page: that page is built, the far corner is not.
    AddCamera(Ogre::Vector3(8, 4, 8), 10);
    m_Terrain->Update();
    EXPECT_TRUE(grass->IsPageLoaded(0, 0));
    EXPECT_FALSE(grass->IsPageLoaded(7, 7));
    EXPECT_EQ(grass->GetLoadedPageCount(), 1u) << "pages without patches stay empty";
    Ogre::StaticGeometry* page = m_Ogre->scene()->getStaticGeometry("test_grass_page_0");
    EXPECT_EQ(page->getRenderQueueGroup(), 60);
    ASSERT_FALSE(page->getRegions().empty()) << "the page's patches are built into it";
    // The patches stand on the ground, 4 units up, and reach one blade high.
    const Ogre::AxisAlignedBox blades = page->getRegions().begin()->second->getWorldBoundingBox(true);
    EXPECT_NEAR(blades.getMinimum().y, 4.0f, 1e-3f);
    EXPECT_NEAR(blades.getMaximum().y, 5.0f, 1e-3f);
    // Off to the far corner: the first page goes, the last comes.
    m_Camera->SetLookAt(Ogre::Vector3(120, 4, 120));
    m_Camera->Update();
    m_Terrain->Update();
    EXPECT_FALSE(grass->IsPageLoaded(0, 0));
    EXPECT_TRUE(grass->IsPageLoaded(7, 7));

    m_Terrain->UnloadMap();
    EXPECT_FALSE(m_Ogre->scene()->hasEntity("kind_new"));
    EXPECT_FALSE(m_Ogre->scene()->hasStaticGeometry("test_grass_page_63"));
    EXPECT_FALSE(Ogre::MaterialManager::getSingleton().resourceExists("kind_new", "General"));
    EXPECT_TRUE(Ogre::MaterialManager::getSingleton().resourceExists("kind_own", "General"));
    own.reset();
}
