// Editing a map's contents (objects, scene effects, grass, water) and saving
// them; what a map without terrain loads; the screen-effect switch.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

#include <OgreCamera.h>
#include <OgreEntity.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreStaticGeometry.h>
#include <OgreStringConverter.h>

#include "GACameraController.h"
#include "GAGlobals.h"
#include "GAGrassPager.h"
#include "GATerrainWater.h"
#include "TerrainTestUtil.h"

namespace {

// An unopened file reads as an empty string, because the stream buffer then yields end-of-file at
// once.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stands in for the effect manager: numbered nodes, the ended ones recorded.
struct RecordingEffects : CGASceneEffectHook {
    // Each Created entry is "name@position*scale" text, which the round-trip test compares after
    // the reload.
    std::vector<std::string> Created, Ended;
    std::string CreateSceneEffect(const std::string& name, const Ogre::Vector3& position, const Ogre::Vector3& scale,
                                  const Ogre::Quaternion&) override
    {
        Created.push_back(name + "@" + Ogre::StringConverter::toString(position) + "*" +
                          Ogre::StringConverter::toString(scale));
        // Nodes are numbered from 1 per instance, so every created effect gets a distinct node
        // name.
        return "Effect_" + std::to_string(++m_Counter);
    }
    void EndSceneEffect(const std::string& node) override { Ended.push_back(node); }

private:
    int m_Counter = 0;
};

class MapEditTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        m_Ogre->LoadImageCodec();
        AddCollideManager();
        // Scene effects are routed to m_Effects, so creations and endings can be checked without
        // the real effect manager.
        m_Terrain->SetSceneEffectHook(&m_Effects);
        // A tall collidable tower (top 3, collision part) and a low bush (top 1).
        // The tower sways: an animated object.
        MakeBoxMesh("tower.mesh", {{"tower_body", {-3, 0, -3}, {3, 3, 3}}, {"tower_collide", {-3, 0, -3}, {3, 3, 3}}})
            ->createAnimation("sway", 1.0f);
        // The block has a collision part and its body is 2 high, so at ground height 4 its top is
        // at 6, as the pick test expects.
        MakeBoxMesh("block.mesh", {{"block_body", {-2, 0, -2}, {2, 2, 2}}, {"block_collide", {-2, 0, -2}, {2, 2, 2}}});
        MakeBoxMesh("bush.mesh", {{"bush_body", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
        MakeBoxMesh("Grass_Mesh.mesh", {{"grass_mat", {-0.5f, 0, -0.5f}, {0.5f, 1, 0.5f}}});
        // The definitions file is written into its own folder and that folder is added to "Main",
        // so Spec's StaticList can find it. The name "gone" is defined nowhere, so it places
        // nothing.
        const std::string dir = m_Dir + "/static";
        mkdir(dir.c_str(), 0755);
        std::ofstream(dir + "/objects.xml") << "<Static><Object Name=\"tower\" Mesh=\"tower.mesh\"/>"
                                               "<Object Name=\"bush\" Mesh=\"bush.mesh\" Scale=\"1.5 1.5 1.5\"/>"
                                               "<Object Name=\"block\" Mesh=\"block.mesh\"/>"
                                               "</Static>";
        m_Ogre->AddFolder(dir, "Main");
    }
    // The map is unloaded while m_Effects is still attached, and only then is the hook detached.
    // The global clocks that the fade test advances are reset, so later tests start from zero.
    void TearDown() override
    {
        m_Terrain->UnloadMap();
        m_Terrain->SetSceneEffectHook(nullptr);
        g_FrameSeconds = 0;
        g_TimeMilliseconds = 0;
        TerrainFixture::TearDown();
    }

    // 64 x 64 world units, ground at world height 4, water at 1.5.
    TestMapSpec Spec()
    {
        TestMapSpec spec;
        spec.Width = spec.Height = 32;
        spec.DefaultHeight = 500;
        spec.StaticList = "objects.xml";
        spec.Water = "true";
        spec.WaterHeight = "1.5";
        return spec;
    }

    // The node name of the first created object of that definition; empty when none.
    std::string NodeOf(const std::string& name) const
    {
        for (const auto& entry : m_Terrain->GetStaticObjects())
            if (entry.second.Name == name)
                return entry.first;
        return std::string();
    }

    // Everything the editor changes, as sorted text, so that two maps compare.
    std::vector<std::string> Contents() const
    {
        using Ogre::StringConverter;
        std::vector<std::string> out;
        // Each object is recorded as its definition name, position, scale and orientation, read
        // from its scene node.
        for (const auto& entry : m_Terrain->GetStaticObjects()) {
            const Ogre::SceneNode* node = entry.second.Node;
            out.push_back("object " + entry.second.Name + " " + StringConverter::toString(node->getPosition()) +
                          " | " + StringConverter::toString(node->getScale()) + " | " +
                          StringConverter::toString(node->getOrientation()));
        }
        for (const std::string& node : m_Terrain->GetSceneEffects()) {
            const SceneEffectRecord* record = m_Terrain->FindSceneEffect(node);
            // An effect node whose record cannot be found shows as "?" instead of being skipped,
            // so the mismatch still appears in the comparison.
            out.push_back("effect " + (record ? record->Name + " " + StringConverter::toString(record->Position) +
                                                    " | " + StringConverter::toString(record->Scale)
                                              : std::string("?")));
        }
        if (const CGAGrassPager* grass = m_Terrain->GetGrass())
            for (const CGAGrassPager::PatchInfo& patch : grass->GetPatches())
                out.push_back("grass " + std::to_string(m_Terrain->GetGrassId(patch.Kind)) + " " +
                              StringConverter::toString(patch.Position) + " | " +
                              StringConverter::toString(patch.Yaw) + " | " + StringConverter::toString(patch.Scale));
        if (const CGATerrainWater* water = m_Terrain->GetWater())
            out.push_back("water " + StringConverter::toString(water->GetWaterLevel()));
        // Sorting makes the comparison independent of the order in which the tables iterate.
        std::sort(out.begin(), out.end());
        return out;
    }

    // The hook object lives as long as the fixture; TearDown detaches it before the fixture is
    // destroyed.
    RecordingEffects m_Effects;
};

TEST_F(MapEditTest, AnEditedMapIsSavedAndLoadsBackTheSame)
{
    TestMapSpec spec = Spec();
    // There are four object entries, but "gone" has no definition, so only three objects result.
    spec.Extra = "<StaticObjects>"
                 "<Object Name=\"tower\" Position=\"10 4 10\" Scale=\"1 2 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"tower\" Position=\"40 4 12\" Scale=\"1 1 1\" Quaternion=\"0.707107 0 0.707107 0\"/>"
                 "<Object Name=\"bush\" Position=\"40 4 40\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "<Object Name=\"gone\" Position=\"20 4 20\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>"
                 "<SceneEffect>"
                 "<Effect Name=\"smoke\" Position=\"1 2 3\" Scale=\"2 2 2\" Quaternion=\"1 0 0 0\"/>"
                 "<Effect Name=\"fire\" Position=\"5 0 5\" Scale=\"1.5 1.5 1.5\" Quaternion=\"1 0 0 0\"/>"
                 "</SceneEffect>"
                 "<Grass><Object Name=\"blades\" Image=\"a.png\"/><Object Name=\"reeds\" Image=\"b.png\"/>"
                 "<Records>"
                 "<Record scale=\"1\" yaw=\"90\" position=\"8 0 8\" id=\"0\"/>"
                 "<Record scale=\"2\" yaw=\"45\" position=\"30 0 30\" id=\"1\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"31 0 30\" id=\"0\"/>"
                 "</Records></Grass>";
    ASSERT_TRUE(Load(spec));
    // Loaded objects wait until they are created; this call makes them at once so that the counts
    // below hold.
    m_Terrain->CreatePendingObjects();
    ASSERT_EQ(m_Terrain->GetStaticObjects().size(), 3u);
    ASSERT_EQ(m_Terrain->GetSceneEffects().size(), 2u);
    ASSERT_EQ(m_Terrain->GetGrass()->GetPatchCount(), 3u);

    // A placed object stands on the ground with its definition's scale; an
    // unknown definition places nothing.
    Ogre::SceneNode* placed = m_Terrain->PlaceStaticObject("bush", 50.5f, 20.25f);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->getPosition(), Ogre::Vector3(50.5f, 4.0f, 20.25f));
    EXPECT_EQ(placed->getScale(), Ogre::Vector3(1.5f, 1.5f, 1.5f));
    EXPECT_EQ(placed->getOrientation(), Ogre::Quaternion::IDENTITY);
    EXPECT_EQ(m_Terrain->PlaceStaticObject("gone", 5, 5), nullptr);

    // The first tower goes; a second removal of it finds nothing.
    std::string tower;
    // Object keys are generated node names, so the first tower is found by its position.
    for (const auto& entry : m_Terrain->GetStaticObjects())
        if (entry.second.Node->getPosition() == Ogre::Vector3(10, 4, 10))
            tower = entry.first;
    ASSERT_FALSE(tower.empty());
    EXPECT_TRUE(m_Terrain->RemoveStaticObject(tower));
    EXPECT_FALSE(m_Terrain->RemoveStaticObject(tower));
    EXPECT_FALSE(m_Ogre->scene()->hasSceneNode(tower));
    // Three loaded objects, minus the removed tower, plus the placed bush, still makes three.
    EXPECT_EQ(m_Terrain->GetStaticObjects().size(), 3u);

    // The smoke ends through the effect manager and leaves the table.
    const std::string smoke = m_Terrain->GetSceneEffects().front();
    ASSERT_EQ(m_Terrain->FindSceneEffect(smoke)->Name, "smoke");
    EXPECT_TRUE(m_Terrain->RemoveSceneEffect(smoke));
    EXPECT_FALSE(m_Terrain->RemoveSceneEffect(smoke));
    // Removal hands the node name to the hook exactly once; the second, failed removal adds
    // nothing.
    EXPECT_EQ(m_Effects.Ended, std::vector<std::string>{smoke});
    EXPECT_EQ(m_Terrain->GetSceneEffects().size(), 1u);

    // Grass: one patch added, the two near (30.5, 30) removed whatever their kind.
    m_Terrain->AddGrass(1, Ogre::Vector3(50, 0, 50), 30.0f, 0.5f);
    // The patches at (30,0,30) and (31,0,30) each lie 0.5 away across the ground, so a radius of
    // 0.5 reaches both. The height of 9 makes no difference, and the edge is inclusive. 3 + 1 - 2
    // leaves 2.
    EXPECT_EQ(m_Terrain->RemoveGrass(Ogre::Vector3(30.5f, 9, 30), 0.5f), 2u);
    EXPECT_EQ(m_Terrain->RemoveGrass(Ogre::Vector3(30.5f, 0, 30), 0.5f), 0u);
    EXPECT_EQ(m_Terrain->GetGrass()->GetPatchCount(), 2u);

    // The level is set through the singleton; Contents reads it back through m_Terrain's water.
    CGATerrainWater::getSingleton().SetWaterLevel(2.25f);

    const std::vector<std::string> before = Contents();
    // The smoke and the first tower are gone. Both bushes remain: the loaded one at scale 1 and
    // the placed one at 1.5.
    const std::vector<std::string> expected = {
        "effect fire 5 0 5 | 1.5 1.5 1.5",
        "grass 0 8 0 8 | 90 | 1",
        "grass 1 50 0 50 | 30 | 0.5",
        "object bush 40 4 40 | 1 1 1 | 1 0 0 0",
        "object bush 50.5 4 20.25 | 1.5 1.5 1.5 | 1 0 0 0",
        "object tower 40 4 12 | 1 1 1 | 0.707107 0 0.707107 0",
        "water 2.25"};
    EXPECT_EQ(before, expected);

    const std::string saved = m_Dir + "/saved";
    mkdir(saved.c_str(), 0755);
    // The trailing slash is needed because the map file name follows the path directly, as
    // test.map.
    m_Terrain->SetSavePath(saved + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));
    const std::string document = ReadAll(saved + "/test.map");
    EXPECT_EQ(document.find("gone"), std::string::npos) << "an object without definition was never made";
    EXPECT_EQ(document.find("smoke"), std::string::npos);

    // Creations from the first load are cleared, so only effects made by the reload are compared.
    m_Effects.Created.clear();
    // The saved folder is added so that LoadMap finds the new test.map in it.
    m_Ogre->AddFolder(saved, "Main");
    ASSERT_TRUE(m_Terrain->LoadMap("test.map", 16));
    m_Terrain->CreatePendingObjects();
    // Only the fire is recreated, with the same position and scale it had before saving.
    EXPECT_EQ(m_Effects.Created, std::vector<std::string>{"fire@5 0 5*1.5 1.5 1.5"});
    EXPECT_EQ(Contents(), before);
}

// Objects still waiting for the camera (no level start yet) are saved too.
TEST_F(MapEditTest, ObjectsNotYetStreamedInAreSaved)
{
    TestMapSpec spec = Spec();
    spec.Extra = "<StaticObjects>"
                 "<Object Name=\"bush\" Position=\"40 4 40\" Scale=\"1 1 1\" Quaternion=\"1 0 0 0\"/>"
                 "</StaticObjects>";
    ASSERT_TRUE(Load(spec));
    // With no level start, the loaded bush is still waiting, not yet created.
    ASSERT_EQ(m_Terrain->GetPendingCount(), 1u);
    ASSERT_NE(m_Terrain->PlaceStaticObject("tower", 20, 20), nullptr);
    const std::string saved = m_Dir + "/pending";
    mkdir(saved.c_str(), 0755);
    m_Terrain->SetSavePath(saved + "/");
    ASSERT_TRUE(m_Terrain->SaveMap(0));
    m_Ogre->AddFolder(saved, "Main");
    ASSERT_TRUE(m_Terrain->LoadMap("test.map", 16));
    // Both the waiting bush and the live tower were saved, and after the reload both wait.
    EXPECT_EQ(m_Terrain->GetPendingCount(), 2u);
}

TEST_F(MapEditTest, ARemovedObjectIsNoLongerPickedCollidedWithOrFaded)
{
    ASSERT_TRUE(Load(Spec()));
    // Counts calls to the handler; each creation or removal of a collidable adds one.
    int collidablesChanged = 0;
    m_Terrain->SetCollidablesChangedHandler([&collidablesChanged] { ++collidablesChanged; });
    AddCamera(Ogre::Vector3(30, 4, 30), 30);
    const Ogre::Vector3 eye = m_Ogre->camera()->getDerivedPosition();
    // Middle is halfway between the eye and the point the camera looks at, on the line of sight.
    const Ogre::Vector3 middle = (eye + Ogre::Vector3(30, 4, 30)) * 0.5f;
    // Top 6 on the line of sight: an occluder, and collidable.
    Ogre::SceneNode* node = m_Terrain->CreateStaticObject("tower", middle - Ogre::Vector3(0, 3, 0),
                                                          Ogre::Vector3(1, 2, 1), Ogre::Quaternion::IDENTITY, false);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(collidablesChanged, 1);
    const std::string towerEntity = m_Terrain->GetStaticObjects().at(node->getName()).Entity->getName();
    // Five frames of 100 ms, each 0.1 s long, let Update find the tower blocking the view and put
    // it on the fade list.
    g_FrameSeconds = 0.1f;
    g_TimeMilliseconds = 1000;
    for (int frame = 0; frame < 5; ++frame) {
        g_TimeMilliseconds += 100;
        m_Terrain->Update();
    }
    ASSERT_EQ(m_Terrain->GetFadeList().size(), 1u);
    // The tower mesh carries the "sway" animation, so the tower is listed as animated.
    ASSERT_EQ(m_Terrain->GetAnimatedObjects().count(node->getName()), 1u);
    Ogre::Vector3 onTop(middle.x, 100, middle.z);
    EXPECT_TRUE(m_Terrain->SnapToGround(onTop, true));
    // A low collidable block (no occluder) is what the mouse picks.
    Ogre::SceneNode* block = m_Terrain->PlaceStaticObject("block", 20, 20);
    ASSERT_NE(block, nullptr);
    const Ogre::Ray down(Ogre::Vector3(20, 100, 20), Ogre::Vector3::NEGATIVE_UNIT_Y);
    // The ray from above stops on the block's top: ground 4 plus height 2 gives y 6.
    EXPECT_TRUE(m_Terrain->PickTerrain(down, 0, false).positionEquals(Ogre::Vector3(20, 6, 20), 1e-3f));

    const std::string name = node->getName();
    ASSERT_TRUE(m_Terrain->RemoveStaticObject(name));
    ASSERT_TRUE(m_Terrain->RemoveStaticObject(block->getName()));
    // One call for the tower's creation, one for the block's placement and one for each of the two
    // removals makes four.
    EXPECT_EQ(collidablesChanged, 4) << "units standing on them are placed anew";
    EXPECT_TRUE(m_Terrain->GetFadeList().empty());
    EXPECT_TRUE(m_Terrain->GetStaticObjects().empty());
    EXPECT_TRUE(m_Terrain->GetAnimatedObjects().empty());
    EXPECT_FALSE(m_Ogre->scene()->hasEntity(towerEntity));
    // Both collide lists are checked at both objects' cells and across the whole 64 by 64 area.
    for (int list : {0, 1}) {
        for (const Ogre::Vector3& at : {middle, Ogre::Vector3(20, 0, 20)}) {
            std::vector<Ogre::Entity*> cell;
            CGACollideManager::getSingleton().GetCellEntities(at, cell, list);
            EXPECT_TRUE(cell.empty()) << "list " << list;
        }
        EXPECT_TRUE(
            CGACollideManager::getSingleton().GetEntitiesBetween(Ogre::Vector3(0, 0, 0), Ogre::Vector3(64, 0, 64), list)
                .empty())
            << "list " << list;
    }
    EXPECT_FALSE(CGACollideManager::getSingleton().RayPick(down, false).first);
    // With the block gone, the ray reaches the ground at 4.
    EXPECT_LT(m_Terrain->PickTerrain(down, 0, false).y, 5.0f);
    Ogre::Vector3 ground(middle.x, 100, middle.z);
    EXPECT_FALSE(m_Terrain->SnapToGround(ground, true));
    EXPECT_FLOAT_EQ(ground.y, 4.0f);
    // Later frames test the occluders anew without the freed entity.
    for (int frame = 0; frame < 5; ++frame) {
        g_TimeMilliseconds += 100;
        m_Terrain->Update();
    }
    EXPECT_TRUE(m_Terrain->GetFadeList().empty());
}

TEST_F(MapEditTest, RemovedGrassLeavesItsPageAtTheNextFrame)
{
    TestMapSpec spec = Spec();
    spec.Extra = "<Grass><Object Name=\"blades\" Image=\"a.png\"/><Records>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"20 0 20\" id=\"0\"/>"
                 "<Record scale=\"1\" yaw=\"0\" position=\"24 0 20\" id=\"0\"/>"
                 "</Records></Grass>";
    ASSERT_TRUE(Load(spec));
    // The camera stands among the patches, so the next Update loads their page.
    AddCamera(Ogre::Vector3(20, 4, 20), 10);
    m_Terrain->Update();
    CGAGrassPager* grass = m_Terrain->GetGrass();
    ASSERT_TRUE(grass->IsPageLoaded(1, 1));
    // The left edge of the page's batch (in the region's own space).
    auto pageLeft = [this] {
        // When the batch has no regions, a large value is returned, so a missing batch fails the
        // distance check below.
        const auto& regions = m_Ogre->scene()->getStaticGeometry("test_grass_page_5")->getRegions();
        return regions.empty() ? 1e6f : regions.begin()->second->getBoundingBox().getMinimum().x;
    };
    const float left = pageLeft();
    // One of two patches: the page is built anew without it.
    EXPECT_EQ(m_Terrain->RemoveGrass(Ogre::Vector3(19, 0, 20), 1.0f), 1u);
    m_Terrain->Update();
    ASSERT_TRUE(grass->IsPageLoaded(1, 1));
    EXPECT_EQ(grass->GetPatches().size(), 1u);
    EXPECT_EQ(grass->GetPatches()[0].Position, Ogre::Vector3(24, 0, 20));
    // The batch now starts at the remaining patch at x 24, 4 units to the right of x 20.
    EXPECT_NEAR(pageLeft() - left, 4.0f, 0.1f) << "the batch starts at the patch that is left";
    // The last one: the page goes.
    EXPECT_EQ(m_Terrain->RemoveGrass(Ogre::Vector3(24, 0, 20), 0.0f), 1u);
    // The emptied page is unloaded at this frame, not during RemoveGrass.
    m_Terrain->Update();
    EXPECT_FALSE(grass->IsPageLoaded(1, 1));
}

TEST_F(MapEditTest, AMapWithoutTerrainLoadsNoUnitLists)
{
    std::vector<std::string> asked;
    // The loader only records each file asked for, so the test sees which unit lists a load
    // requests.
    m_Terrain->SetUnitListLoader([&asked](const std::string& file) { asked.push_back(file); });
    TestMapSpec spec = Spec();
    spec.Name = "backdrop";
    // Without terrain, the load asks for no unit list at all.
    spec.Terrain = false;
    ASSERT_TRUE(Load(spec));
    EXPECT_TRUE(asked.empty());
    m_Terrain->UnloadMap();
    spec.Name = "field";
    spec.Terrain = true;
    ASSERT_TRUE(Load(spec));
    // The file names are built from the map name: "field" gives mob_field.unit and npc_field.unit,
    // in that order.
    EXPECT_EQ(asked, std::vector<std::string>({"mob_field.unit", "npc_field.unit"}));
}

// "Bloom" of game.cfg is read after each map with terrain; the switch only records it.
TEST_F(MapEditTest, TheScreenEffectSwitchFollowsBloom)
{
    // The test writes and deletes game.cfg in the working folder, so a file already there would be
    // overwritten and lost.
    if (std::ifstream("game.cfg").good())
        GTEST_SKIP() << "a game.cfg of another run lies in the working folder";
    auto enabled = [this] {
        float lum, contrast, soft, black;
        bool on = false;
        m_Terrain->GetFantasyValues(lum, contrast, soft, black, on);
        return on;
    };
    // The setting is written before the load, because the load is where it is read.
    std::ofstream("game.cfg") << "[system]\nBloom=1\n";
    ASSERT_TRUE(Load(Spec()));
    EXPECT_TRUE(enabled());
    m_Terrain->UnloadMap();
    // Truncating replaces the earlier setting instead of adding a second Bloom line.
    std::ofstream("game.cfg", std::ios::trunc) << "[system]\nBloom=0\n";
    ASSERT_TRUE(Load(Spec()));
    EXPECT_FALSE(enabled());
    // The file is removed before the direct switch is used, so what follows does not depend on it.
    std::remove("game.cfg");
    // The switch is set directly, with no map load and no game.cfg.
    m_Terrain->SetFantasyEnabled(true);
    Ogre::MaterialPtr material;
    m_Terrain->notifyMaterialSetup(0, material); // a listener hook that changes nothing
    EXPECT_TRUE(enabled());
}

} // namespace
