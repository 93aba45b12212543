/*
 * Tests the preload manager against OGRE running without a screen. Each test gets a fresh folder
 * named after it, holding two good meshes, a skeleton and four files that are either not valid
 * meshes or have odd names, all added as group "Main"; error lines are captured and a new manager
 * is created. RequestLoad returns tickets that end only as frames end, so WaitFor fires
 * frame-ended and polls IsLoaded, and GetState then tells Loaded from Failed. PreloadFile and
 * PreloadGroup are checked right after they return, the latter through the loading-percent and
 * loading-text globals.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include <Ogre.h>
#include <OgreMeshSerializer.h>
#include <OgreSkeletonSerializer.h>

#include "GAGlobals.h"
#include "LogCapture.h"
#include "GAPreloadManager.h"
#include "Gbk.h"
#include "OgreHeadless.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// A one-triangle mesh written as a .mesh file.
void WriteMesh(const std::string& path)
{
    // Three xyz corners: (0,0,0), (1,0,0) and (0,1,0).
    const float corners[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    Ogre::MeshPtr mesh = MakeTriangleMesh("preload_test_source", corners);
    // The box spans the triangle exactly, flat in z.
    mesh->_setBounds(Ogre::AxisAlignedBox(0, 0, 0, 1, 1, 0));
    Ogre::MeshSerializer().exportMesh(mesh.get(), path);
    // Frees the source name so the next WriteMesh call can create "preload_test_source" again;
    // SetUp calls it twice.
    Ogre::MeshManager::getSingleton().remove(mesh);
}

void WriteSkeleton(const std::string& path)
{
    Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create("preload_test_source", "General", true);
    skeleton->createBone("root");
    Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), path);
    // Frees the name as WriteMesh does; the group test writes a second skeleton after SetUp has
    // written one.
    Ogre::SkeletonManager::getSingleton().remove(skeleton);
}

// OGRE without a screen, a folder of meshes in group "Main", and the preload manager.
class Preload : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ogre.reset(new OgreHeadless);
        // Deleting and recreating the folder means files left from an earlier run never reach the
        // test.
        m_Dir = fs::current_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(m_Dir);
        fs::create_directories(m_Dir);
        WriteMesh((m_Dir / "tree.mesh").string());
        WriteMesh((m_Dir / "rock.mesh").string());
        WriteSkeleton((m_Dir / "man.skeleton").string());
        // The ".mesh" extension with bytes that are not a mesh, used to show that a load failure
        // ends its ticket.
        WriteFile(m_Dir / "broken.mesh", "not a mesh at all");
        WriteFile(m_Dir / "tree.mesh.bak", "not a mesh either");
        WriteFile(m_Dir / "notes", "no extension");
        WriteFile(m_Dir / "UPPER.MESH", "the extension's case counts");
        m_Ogre->AddFolder(m_Dir.string(), "Main");

        m_Errors.reset(new CapturedLog("log.txt"));
        m_Preload.reset(new CGAPreloadManager);
    }
    void TearDown() override
    {
        m_Preload.reset();
        m_Errors.reset();
        m_Ogre.reset();
    }

    // What the frame loop does: the work queue's answers arrive when a frame ends.
    bool WaitFor(Ogre::BackgroundProcessTicket ticket)
    {
        // Gives up after 1000 frames, about 5 s with the sleep, and returns false so ASSERT_TRUE
        // ends the test instead of hanging.
        for (int frame = 0; frame < 1000; ++frame) {
            m_Ogre->root()->_fireFrameEnded();
            if (m_Preload->IsLoaded(ticket))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    static bool MeshLoaded(const std::string& name)
    {
        Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName(name, "General");
        // False both when no mesh has that name and when it exists but is not yet loaded.
        return mesh && mesh->isLoaded();
    }

    std::unique_ptr<OgreHeadless> m_Ogre;
    fs::path m_Dir;
    std::unique_ptr<CapturedLog> m_Errors;
    std::unique_ptr<CGAPreloadManager> m_Preload;
};

} // namespace

TEST_F(Preload, RequestLoadsInTheBackgroundAndFinishesOnTheGameThread)
{
    // Constructing the manager makes it the singleton.
    EXPECT_EQ(CGAPreloadManager::getSingletonPtr(), m_Preload.get());
    const Ogre::BackgroundProcessTicket tree = m_Preload->RequestLoad("Mesh", "tree.mesh");
    const Ogre::BackgroundProcessTicket skeleton = m_Preload->RequestLoad("Skeleton", "man.skeleton");
    EXPECT_NE(tree, skeleton);
    ASSERT_TRUE(WaitFor(tree));
    ASSERT_TRUE(WaitFor(skeleton));
    EXPECT_EQ(m_Preload->GetState(tree), PreloadState::Loaded);
    EXPECT_EQ(m_Preload->GetState(skeleton), PreloadState::Loaded);
    EXPECT_TRUE(MeshLoaded("tree.mesh"));
    // Preloaded meshes are expected to keep shadow copies of their vertex buffers.
    EXPECT_TRUE(Ogre::MeshManager::getSingleton().getByName("tree.mesh", "General")->isVertexBufferShadowed());
    EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().getByName("man.skeleton", "General")->isLoaded());

    // A name asked for again keeps its first ticket, whatever the type.
    EXPECT_EQ(m_Preload->RequestLoad("Mesh", "tree.mesh"), tree);
    // The cache is keyed by name alone: asking for "tree.mesh" as a skeleton still returns the
    // mesh's ticket.
    EXPECT_EQ(m_Preload->RequestLoad("Skeleton", "tree.mesh"), tree);
    EXPECT_TRUE(m_Errors->errors.empty());
}

// The file is read on the queue's worker, so the frame that finishes the load only
// builds the mesh from bytes already in memory.
TEST_F(Preload, TheFileIsReadBeforeTheFrameThatFinishes)
{
    const Ogre::BackgroundProcessTicket tree = m_Preload->RequestLoad("Mesh", "tree.mesh");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().getByName("tree.mesh", "General");
    // The mesh exists as soon as RequestLoad returns, before any frame ends.
    ASSERT_TRUE(mesh);
    // No frame ends here: nothing on this thread touches the request.
    for (int i = 0; i < 1000 && !mesh->isPrepared(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(mesh->isPrepared());
    // Prepared but not ended: the ticket ends only when a frame ends.
    EXPECT_FALSE(m_Preload->IsLoaded(tree));
    ASSERT_TRUE(WaitFor(tree));
    EXPECT_EQ(m_Preload->GetState(tree), PreloadState::Loaded);
    EXPECT_TRUE(mesh->isLoaded());
    // Drops the test's reference before TearDown destroys OGRE.
    mesh.reset();
}

TEST_F(Preload, AResourceLoadedAlreadyEndsItsTicketAtOnce)
{
    // A synchronous load first, so the request finds the mesh already loaded.
    Ogre::MeshManager::getSingleton().load("rock.mesh", "General");
    const Ogre::BackgroundProcessTicket rock = m_Preload->RequestLoad("Mesh", "rock.mesh");
    EXPECT_TRUE(m_Preload->IsLoaded(rock));
    EXPECT_EQ(m_Preload->GetState(rock), PreloadState::Loaded);
}

TEST_F(Preload, FailuresEndTheTicketAndAreToldApart)
{
    const Ogre::BackgroundProcessTicket missing = m_Preload->RequestLoad("Mesh", "missing.mesh");
    const Ogre::BackgroundProcessTicket broken = m_Preload->RequestLoad("Mesh", "broken.mesh");
    // An unknown type fails at once, without waiting for a frame.
    const Ogre::BackgroundProcessTicket badType = m_Preload->RequestLoad("NoSuchType", "tree.mesh");
    const Ogre::BackgroundProcessTicket good = m_Preload->RequestLoad("Mesh", "rock.mesh");
    EXPECT_EQ(m_Preload->GetState(badType), PreloadState::Failed);
    ASSERT_TRUE(WaitFor(missing));
    ASSERT_TRUE(WaitFor(broken));
    ASSERT_TRUE(WaitFor(good));
    EXPECT_EQ(m_Preload->GetState(missing), PreloadState::Failed);
    EXPECT_EQ(m_Preload->GetState(broken), PreloadState::Failed);
    EXPECT_EQ(m_Preload->GetState(good), PreloadState::Loaded);
    EXPECT_FALSE(MeshLoaded("broken.mesh"));
    // Three error lines, for the bad type, the missing file and the broken file; the good load
    // adds none.
    ASSERT_EQ(m_Errors->errors.size(), 3u);
    // rfind with position 0 matches only at the start, so this checks that the first line begins
    // with the prefix; that line is for the bad type, which names tree.mesh.
    EXPECT_EQ(m_Errors->errors[0].rfind("Preload of tree.mesh failed: ", 0), 0u) << m_Errors->errors[0];

    // A ticket never handed out counts as ended, and not as loaded.
    EXPECT_TRUE(m_Preload->IsLoaded(9999));
    EXPECT_EQ(m_Preload->GetState(9999), PreloadState::Failed);
}

TEST_F(Preload, DestroyedWithRequestsUnderway)
{
    for (const char* name : {"tree.mesh", "rock.mesh", "man.skeleton", "missing.mesh"})
        m_Preload->RequestLoad(std::string(name).find(".mesh") != std::string::npos ? "Mesh" : "Skeleton", name);
    m_Preload.reset();
    // Answers still queued for the old manager go nowhere.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Delivers whatever answers have arrived for the destroyed manager; the test expects this to
    // return without error.
    m_Ogre->root()->getWorkQueue()->processResponses();
    // A fresh manager created after that must still load normally.
    m_Preload.reset(new CGAPreloadManager);
    const Ogre::BackgroundProcessTicket tree = m_Preload->RequestLoad("Mesh", "tree.mesh");
    ASSERT_TRUE(WaitFor(tree));
    EXPECT_EQ(m_Preload->GetState(tree), PreloadState::Loaded);
}

TEST_F(Preload, PreloadFileGoesByTheWholeExtension)
{
    // No frame is fired, so PreloadFile must finish the load before it returns.
    m_Preload->PreloadFile("tree.mesh");
    m_Preload->PreloadFile("man.skeleton");
    EXPECT_TRUE(MeshLoaded("tree.mesh"));
    // Like RequestLoad, PreloadFile keeps shadow copies, here of the index buffer.
    EXPECT_TRUE(Ogre::MeshManager::getSingleton().getByName("tree.mesh", "General")->isIndexBufferShadowed());
    EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().getByName("man.skeleton", "General")->isLoaded());
    // A texture as the game's materials use it: plain 2D, its colours read as stored.
    m_Preload->PreloadFile("sky.dds");
    Ogre::TexturePtr sky = Ogre::TextureManager::getSingleton().getByName("sky.dds", "General");
    ASSERT_TRUE(sky);
    EXPECT_TRUE(sky->isLoaded());
    EXPECT_EQ(sky->getTextureType(), Ogre::TEX_TYPE_2D);
    EXPECT_FALSE(sky->isHardwareGammaEnabled());
    EXPECT_FLOAT_EQ(sky->getGamma(), 1.0f);
    sky.reset();

    // These would throw if they were taken for meshes.
    m_Preload->PreloadFile("tree.mesh.bak");
    m_Preload->PreloadFile("UPPER.MESH");
    m_Preload->PreloadFile("notes");
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName("tree.mesh.bak", "General"));
    EXPECT_FALSE(Ogre::MeshManager::getSingleton().getByName("UPPER.MESH", "General"));
    // A real ".mesh" that fails to load throws out of PreloadFile rather than being logged and
    // skipped.
    EXPECT_THROW(m_Preload->PreloadFile("broken.mesh"), Ogre::Exception);
}

TEST_F(Preload, PreloadGroupLoadsEveryFileAndReportsProgress)
{
    fs::path group = m_Dir / "group";
    fs::create_directories(group);
    WriteMesh((group / "a.mesh").string());
    WriteMesh((group / "b.mesh").string());
    WriteSkeleton((group / "c.skeleton").string());
    WriteFile(group / "d.txt", "text");
    m_Ogre->AddFolder(group.string(), "Preloaded");
    // Sets a value the group preload must overwrite, so the checks below can see its progress.
    SetLoadingStatus(100, "");

    m_Preload->PreloadGroup("Preloaded");
    EXPECT_TRUE(MeshLoaded("a.mesh"));
    EXPECT_TRUE(MeshLoaded("b.mesh"));
    EXPECT_TRUE(Ogre::SkeletonManager::getSingleton().getByName("c.skeleton", "General")->isLoaded());
    // Four files, d.txt included; progress is written before each file, so the last one reports 3
    // × 100 / 4 = 75.
    EXPECT_EQ(g_LoadingPercent, 75); // after the last of four files: 3 / 4
    EXPECT_EQ(g_LoadingText, Utf8ToGbk("预加载资源"));

    // A group with nothing to load reports its start and nothing more.
    fs::create_directories(m_Dir / "empty");
    m_Ogre->AddFolder((m_Dir / "empty").string(), "Nothing");
    SetLoadingStatus(100, "");
    m_Preload->PreloadGroup("Nothing");
    // With no files, only the starting 0 is reported.
    EXPECT_EQ(g_LoadingPercent, 0);
    EXPECT_EQ(g_LoadingText, Utf8ToGbk("预加载资源"));
}
