// The start screen's scene: its show units through the hooks, and loading and
// clearing the start map without leaving OGRE objects behind.

#include <OgreCamera.h>
#include <OgreMaterialManager.h>
#include <OgreSceneManager.h>
#include <OgreSceneNode.h>
#include <OgreTextureManager.h>

#include "GACameraController.h"
#include "GAGlobals.h"
#include "GAStartScene.h"
#include "TerrainTestUtil.h"

namespace {

// Counts a manager's resources by walking its iterator to the end; an empty manager gives 0. The
// load test compares texture and material totals with this before and after loading.
size_t Count(Ogre::ResourceManager& manager)
{
    size_t n = 0;
    for (auto it = manager.getResourceIterator(); it.hasMoreElements(); it.moveNext())
        ++n;
    return n;
}

// Stand-ins for units: the scene never looks inside them.
struct FakeUnit {
    // Type and Name hold the arguments given to Create, and Yaw starts at the yaw given there;
    // Turn adds deltas to Yaw, Remove only sets Removed, and PlayAction keeps the last action.
    std::string Type, Name;
    uint64_t Id = 0;
    float Yaw = 0;
    bool Removed = false;
    std::string Action;
};

class StartSceneTest : public TerrainFixture {
protected:
    void SetUp() override
    {
        TerrainFixture::SetUp();
        m_Scene.reset(new CGAStartScene);
        StartSceneUnitHooks hooks;
        // Create appends to m_Units and m_Positions together, so index i in both describes the
        // i-th unit created. The FakeUnit pointer is returned as a CGAUnit and cast back by Fake
        // in every other hook.
        hooks.Create = [this](const std::string& type, const std::string& name, const Ogre::Vector3& position,
                              float yaw, uint64_t id) {
            m_Units.emplace_back(new FakeUnit{type, name, id, yaw, false, ""});
            m_Positions.push_back(position);
            return reinterpret_cast<CGAUnit*>(m_Units.back().get());
        };
        // m_Units owns the units, so removal only flags them; tests can still read a removed unit.
        hooks.Remove = [](CGAUnit* u) { Fake(u)->Removed = true; };
        hooks.TypeName = [](const CGAUnit* u) { return Fake(u)->Type; };
        hooks.Id = [](const CGAUnit* u) { return Fake(u)->Id; };
        hooks.Turn = [](CGAUnit* u, float d) { Fake(u)->Yaw += d; };
        hooks.PlayAction = [](CGAUnit* u, const std::string& a) { Fake(u)->Action = a; };
        m_Scene->SetUnitHooks(hooks);
    }
    void TearDown() override
    {
        // The scene is destroyed before the fixture's own teardown runs.
        m_Scene.reset();
        TerrainFixture::TearDown();
    }
    static FakeUnit* Fake(const CGAUnit* u) { return reinterpret_cast<FakeUnit*>(const_cast<CGAUnit*>(u)); }
    // Null when the scene shows no unit, so tests can assert on absence.
    FakeUnit* Shown() const { return m_Scene->GetShowUnit() ? Fake(m_Scene->GetShowUnit()) : nullptr; }

    std::unique_ptr<CGAStartScene> m_Scene;
    std::vector<std::unique_ptr<FakeUnit>> m_Units;
    std::vector<Ogre::Vector3> m_Positions;
};

TEST_F(StartSceneTest, CharactersAreShownOneAtATime)
{
    // Nothing is shown yet, so this entry gets a unit at once: m_Units[0], named "0_show".
    m_Scene->AddShowCharacter(7, 9, true, 3, {1, 2});
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Type, "Master_f");
    EXPECT_EQ(Shown()->Name, "0_show");
    EXPECT_EQ(Shown()->Id, CGAStartScene::MakeShowId(7, 9));
    EXPECT_EQ(Shown()->Yaw, 321.0f);
    EXPECT_EQ(m_Positions.back(), Ogre::Vector3(30.7f, 0.0f, 221.158f));
    // A second entry is kept but not shown while one is.
    m_Scene->AddShowCharacter(1, 2, false, 5, {});
    EXPECT_EQ(m_Units.size(), 1u);
    ASSERT_EQ(m_Scene->GetEntries().size(), 2u);
    EXPECT_EQ(m_Scene->GetEntries()[1].TypeName, "Savage_m");

    // Switching removes m_Units[0] and creates m_Units[1]; the name prefix goes from 0 to 1 with
    // each created unit.
    m_Scene->ShowCharacter(1, 2);
    EXPECT_TRUE(m_Units[0]->Removed);
    EXPECT_EQ(Shown()->Name, "1_show");
    // Removing an entry that is not on show leaves the shown unit alone.
    m_Scene->RemoveShowCharacter(7, 9);
    EXPECT_NE(Shown(), nullptr);
    m_Scene->RemoveShowCharacter(1, 2);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(m_Units[1]->Removed);

    // (1,2) was removed from the entries above, yet showing it still creates m_Units[2]. Showing
    // (4,4), which was never added, then removes it and shows nothing. Three units were created in
    // all, hence the counter of 3.
    m_Scene->ShowCharacter(1, 2);
    m_Scene->ShowCharacter(4, 4);
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(m_Units[2]->Removed);
    EXPECT_EQ(m_Scene->GetShowCounter(), 3);

    // ClearShow drops both the shown unit and every entry.
    m_Scene->ShowCharacter(7, 9);
    m_Scene->ClearShow();
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(m_Scene->GetEntries().empty());
}

TEST_F(StartSceneTest, ClassModelsStayUntilTheClassChanges)
{
    m_Scene->ShowClassModel(false, 1);
    ASSERT_NE(Shown(), nullptr);
    EXPECT_EQ(Shown()->Type, "Savage_m_show");
    EXPECT_EQ(Shown()->Name, "Savage_m_show");
    EXPECT_EQ(Shown()->Action, "show");
    EXPECT_EQ(m_Positions.back(), Ogre::Vector3(31.5f, 0.0f, 221.158f));
    // Class 2 gives the same model as class 1, so no second unit is created.
    m_Scene->ShowClassModel(false, 2); // the same model: class 2 is a Savage too
    EXPECT_EQ(m_Units.size(), 1u);
    m_Scene->ShowClassModel(false, 3);
    EXPECT_EQ(m_Units.size(), 2u);
    EXPECT_TRUE(m_Units[0]->Removed);
    EXPECT_EQ(Shown()->Type, "Master_m_show");
    // Class 9 gives an empty class prefix, leaving only "_f_show".
    m_Scene->ShowClassModel(true, 9);
    EXPECT_EQ(Shown()->Type, "_f_show");

    // The turn is scaled by the frame time: 90 × 0.5 = 45 is added to 321. g_FrameSeconds is
    // global, so it is set back to 0 afterwards.
    g_FrameSeconds = 0.5f;
    m_Scene->TurnShowUnit(90);
    EXPECT_FLOAT_EQ(Shown()->Yaw, 321.0f + 45.0f);
    g_FrameSeconds = 0.0f;
}

TEST_F(StartSceneTest, LoadingAndClearingLeaveNoOgreObjects)
{
    // The map folder comes from a build define. The assert stops the test early with a message
    // when start.map was not written.
    const std::string folder = std::string(YUNLEI_DEMO_MAP_DIR);
    ASSERT_TRUE(std::ifstream(folder + "/start.map").good()) << "the build writes " << folder << "/start.map";
    m_Ogre->AddFolder(folder, "Main");
    m_Ogre->AddFolder(folder + "/../textures", "General");
    CGACameraController camera(m_Ogre->camera(), m_Ogre->scene());

    // The main light stays with the scene by design: make it before counting.
    ASSERT_TRUE(m_Scene->LoadStartScene());
    // Loading and clearing once first puts objects that persist by design into the baseline
    // counts.
    m_Scene->Clear();
    Ogre::SceneNode* root = m_Ogre->scene()->getRootSceneNode();
    const size_t nodes = root->numChildren();
    const size_t textures = Count(Ogre::TextureManager::getSingleton());
    const size_t materials = Count(Ogre::MaterialManager::getSingleton());

    ASSERT_TRUE(m_Scene->LoadStartScene());
    EXPECT_TRUE(m_Terrain->HasMap());
    EXPECT_EQ(m_Terrain->GetMapName(), "start");
    EXPECT_GT(m_Terrain->GetTileCount(), 0u);
    EXPECT_EQ(m_Ogre->camera()->getProjectionType(), Ogre::PT_ORTHOGRAPHIC);
    EXPECT_EQ(m_Ogre->camera()->getParentSceneNode()->getPosition(), Ogre::Vector3(0.0f, 53.5f, 30.0f));
    // The backdrop is framed by a 15 x 11.25 window looking straight down -z.
    EXPECT_FLOAT_EQ(m_Ogre->camera()->getOrthoWindowWidth(), 15.0f);
    EXPECT_FLOAT_EQ(m_Ogre->camera()->getOrthoWindowHeight(), 11.25f);
    EXPECT_TRUE(m_Ogre->camera()->getDerivedDirection().positionEquals(Ogre::Vector3::NEGATIVE_UNIT_Z, 1e-4f));
    m_Scene->AddShowCharacter(1, 1, true, 1, {});
    // Entering the show view locks the camera controller and switches to a perspective camera
    // placed to face the shown character.
    m_Scene->EnterShowView();
    EXPECT_TRUE(camera.IsLocked());
    EXPECT_EQ(m_Ogre->camera()->getProjectionType(), Ogre::PT_PERSPECTIVE);
    EXPECT_EQ(m_Ogre->camera()->getParentSceneNode()->getPosition(), Ogre::Vector3(27.0988f, 49.7854f, 225.22f));
    EXPECT_TRUE(m_Ogre->camera()->getDerivedDirection().positionEquals(
        Ogre::Vector3(0.666587f, 0.0871548f, -0.740314f).normalisedCopy(), 1e-4f))
        << m_Ogre->camera()->getDerivedDirection();
    EXPECT_NE(Shown(), nullptr);

    m_Scene->Clear();
    EXPECT_FALSE(m_Terrain->HasMap());
    EXPECT_EQ(Shown(), nullptr);
    EXPECT_TRUE(m_Scene->GetEntries().empty());
    // Equal node, texture and material counts after Clear mean the load left nothing behind.
    EXPECT_EQ(root->numChildren(), nodes);
    EXPECT_EQ(size_t(Count(Ogre::TextureManager::getSingleton())),
              textures);
    EXPECT_EQ(size_t(Count(Ogre::MaterialManager::getSingleton())),
              materials);
    // gtest streams the message only on failure, so front() is called only when the list is
    // non-empty.
    EXPECT_TRUE(m_Errors->errors.empty()) << m_Errors->errors.front();
}

} // namespace
