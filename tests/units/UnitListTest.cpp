/*
 * Checks how CGAUnitManager loads unit template files, and how it uses the id tables and unit
 * lists that drive skeleton and mesh preloading. Each case gets a private folder holding generated
 * skeletons, a creatures.unt of seven types, critter and npc id tables and several .unit lists.
 * That folder and the demo model folder are added to the "Main" group before the manager reads its
 * templates. An OGRE loading listener records which skeleton files are opened, and a captured log
 * shows which errors were reported, so the cases assert both the order of loads and the messages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <Ogre.h>
#include <OgreSkeletonSerializer.h>

#include <tinyxml.h>

#include "GAGlobals.h"
#include "GAUnitManager.h"
#include "OgreHeadless.h"
#include "LogCapture.h"

namespace {

// Records the skeleton files OGRE opens, in order.
class OpenedSkeletons : public Ogre::ResourceLoadingListener {
public:
    // Returning an empty stream leaves OGRE to open the resource from its own locations as usual;
    // only the stream-opened callback below matters here.
    Ogre::DataStreamPtr resourceLoading(const Ogre::String&, const Ogre::String&, Ogre::Resource*) override
    {
        return Ogre::DataStreamPtr();
    }
    void resourceStreamOpened(const Ogre::String& name, const Ogre::String&, Ogre::Resource*,
                              Ogre::DataStreamPtr&) override
    {
        // Keeps only names ending in ".skeleton". The length test (more than the 9 characters of
        // the suffix) keeps the compare offset in range, so "a.skeleton" is kept and a bare
        // ".skeleton" is not.
        if (name.size() > 9 && name.compare(name.size() - 9, 9, ".skeleton") == 0)
            names.push_back(name);
    }
    bool resourceCollision(Ogre::Resource*, Ogre::ResourceManager*) override { return false; }
    // Opened skeleton names in call order. A name opened twice appears twice, which lets the
    // preload test show that each file is opened once.
    std::vector<std::string> names;
};

void Write(const std::string& path, const std::string& text)
{
    // Truncates any earlier file of the same path; binary mode writes the text byte for byte.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class UnitLists : public ::testing::Test {
protected:
    void SetUp() override
    {
        // CTest runs the cases of this fixture in parallel in one working folder.
        m_Folder = std::string("lists_") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The folder is named after the test case and is emptied and made anew, so files left by
        // an earlier run are not indexed with this one.
        std::system(("rm -rf " + m_Folder + " && mkdir -p " + m_Folder).c_str());
        m_Ogre.reset(new OgreHeadless);
        std::string unt = "<Units>";
        // Each of the five skeleton types gets its own one-bone skeleton file and a template
        // naming it, so preloading a type shows up as that file being opened.
        for (const char* type : {"rat", "wolf", "bat", "merchant", "guard"}) {
            WriteSkeleton(std::string(type) + ".skeleton");
            unt += std::string("<Unit Name=\"") + type + "\" Scale=\"1\"><SkeletonFiles><File>" + type +
                   ".skeleton</File></SkeletonFiles></Unit>";
        }
        // A type dressed in a demo body (a mesh with a skeleton), one in a mesh no folder has.
        for (const char* mesh : {"unit_body.mesh", "ghost_body.mesh"})
            unt += std::string("<Unit Name=\"") + (mesh[0] == 'u' ? "dressed" : "ghost") +
                   "\" Scale=\"1\"><ChoiceParts><Part PartName=\"body\" "
                   "PartType=\"body\" ResName=\"" + mesh + "\" ResType=\"mesh\" Texture=\"unit_green.tga\" Bone=\"\" "
                   "Effect=\"\" AttackType=\"\" ArmType=\"\" Pick=\"false\" Angle=\"0 0 0\" Position=\"0 0 0\"/>"
                   "</ChoiceParts></Unit>";
        Write(m_Folder + "/creatures.unt", unt + "</Units>");
        Write(m_Folder + "/critter.xml", R"(<critters>
            <critter id="10" display="rat"/><critter id="3" display="old"/><critter id="3" display="wolf"/>
            <critter id="7" display="bat"/><critter id="8" display="nobody"/><critter display="x"/>
            </critters>)");
        Write(m_Folder + "/npc.xml", R"(<npcs><npc id="1" display="merchant"/><npc id="2" display="guard"/></npcs>)");
        // Ids 7, 3, 3, 10 sorted as text give "10", "3", "7", so rat, wolf and bat open in that
        // order, and the repeated 3 opens wolf once.
        Write(m_Folder + "/mob_field.unit",
              R"(<Units><Unit CritterId="7"/><Unit CritterId="3"/><Unit CritterId="3"/><Unit CritterId="10"/></Units>)");
        // In text order this is "5", "7", "8"; 5 is absent from critter.xml, so nothing is opened.
        Write(m_Folder + "/mob_gap.unit", R"(<Units><Unit CritterId="8"/><Unit CritterId="5"/><Unit CritterId="7"/></Units>)");
        // In text order this is "10", "8": rat opens, then 8 maps to "nobody", which has no
        // template.
        Write(m_Folder + "/mob_stray.unit", R"(<Units><Unit CritterId="8"/><Unit CritterId="10"/></Units>)");
        // Npc ids 2 and 1 resolve through npc.xml to guard and merchant; the test expects merchant
        // first, again following id order.
        Write(m_Folder + "/npc_town.unit",
              R"(<npc_accounts><npc_account npc_id="2"/><npc_account npc_id="1"/></npc_accounts>)");
        m_Ogre->AddFolder(m_Folder, "Main");
        // The demo model folder supplies unit_body.mesh and its skeleton for the "dressed" type;
        // ghost_body.mesh is in neither folder.
        m_Ogre->AddFolder(YUNLEI_DEMO_MODEL_DIR, "Main");
        // Started before the manager is made, so errors raised while templates load are captured
        // too.
        m_Errors.reset(new CapturedLog("units-test-log.txt"));
        m_Manager.reset(new CGAUnitManager(m_Ogre->scene()));
        m_Manager->LoadUnitTemplates("Main");
        // Installed only after the templates are loaded, so m_Opened holds only what the test body
        // opens.
        Ogre::ResourceGroupManager::getSingleton().setLoadingListener(&m_Opened);
    }
    void TearDown() override
    {
        // Detached first, because m_Opened is a member and must not stay registered beyond the
        // fixture.
        Ogre::ResourceGroupManager::getSingleton().setLoadingListener(nullptr);
        // Torn down in reverse order of creation: the manager uses the scene of m_Ogre, and the
        // log is kept until the manager is gone.
        m_Manager.reset();
        m_Errors.reset();
        m_Ogre.reset();
    }

    void WriteSkeleton(const std::string& name)
    {
        // A manual skeleton under a ".tmp" name in "General", so it does not take the name under
        // which the exported file will later be loaded.
        Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(name + ".tmp", "General", true);
        skeleton->load(); // marks the manual skeleton loaded, so that removing it frees its bones
        skeleton->createBone("root");
        Ogre::SkeletonSerializer().exportSkeleton(skeleton.get(), m_Folder + "/" + name);
        // Removed from the manager again, leaving only the written file.
        Ogre::SkeletonManager::getSingleton().remove(skeleton);
    }
    bool IsLoaded(const std::string& name)
    {
        // True only when the skeleton is registered in "General" and loaded; an unknown name
        // yields a null pointer and false.
        Ogre::ResourcePtr r = Ogre::SkeletonManager::getSingleton().getResourceByName(name, "General");
        return r && r->isLoaded();
    }
    static bool IsMeshLoaded(const std::string& name)
    {
        Ogre::ResourcePtr r = Ogre::MeshManager::getSingleton().getResourceByName(name, "General");
        return r && r->isLoaded();
    }

    std::string m_Folder;
    std::unique_ptr<OgreHeadless> m_Ogre;
    std::unique_ptr<CapturedLog> m_Errors;
    std::unique_ptr<CGAUnitManager> m_Manager;
    OpenedSkeletons m_Opened;
};

} // namespace

TEST_F(UnitLists, IdTablesLoadOnDemand)
{
    // The tables start empty: constructing the manager and loading templates does not read
    // critter.xml.
    EXPECT_TRUE(m_Manager->GetCritterTable().empty());
    m_Manager->LoadUnitList("mob_field.unit", true);
    const auto& critters = m_Manager->GetCritterTable();
    EXPECT_EQ(critters.size(), 4u);
    EXPECT_EQ(critters.at("3"), "wolf") << "a later row of the same id replaces the earlier";
    EXPECT_TRUE(m_Errors->Has({"critter.xml line 3", "<critter>", "\"id\""}));
    // A mob list reads only the critter table; npc.xml stays unread.
    EXPECT_TRUE(m_Manager->GetNpcTable().empty());
}

TEST_F(UnitLists, MobListPreloadsInIdTextOrderOnceEach)
{
    m_Manager->LoadUnitList("mob_field.unit", true);
    EXPECT_EQ(m_Opened.names, (std::vector<std::string>{"rat.skeleton", "wolf.skeleton", "bat.skeleton"}));
    EXPECT_TRUE(IsLoaded("bat.skeleton"));

    // Loading the same list with false unloads its types again.
    m_Manager->LoadUnitList("mob_field.unit", false);
    EXPECT_FALSE(IsLoaded("bat.skeleton"));
    EXPECT_FALSE(IsLoaded("rat.skeleton"));
}

TEST_F(UnitLists, AnIdMissingFromTheTableEndsTheWalk)
{
    m_Manager->LoadUnitList("mob_gap.unit", true); // 7 follows the unknown 5 in text order
    EXPECT_TRUE(m_Opened.names.empty());
    m_Manager->LoadUnitList("mob_stray.unit", true); // 8 is known but names no template
    EXPECT_EQ(m_Opened.names, std::vector<std::string>{"rat.skeleton"});
}

TEST_F(UnitLists, NpcListsAndIgnoredNames)
{
    m_Manager->LoadUnitList("npc_town.unit", true);
    EXPECT_EQ(m_Opened.names, (std::vector<std::string>{"merchant.skeleton", "guard.skeleton"}));
    m_Opened.names.clear();
    // An empty name, a list that does not exist and a boss list open nothing; only the log is
    // checked for the last two.
    m_Manager->LoadUnitList("", true);
    m_Manager->LoadUnitList("mob_absent.unit", true);
    m_Manager->LoadUnitList("boss_field.unit", true);
    EXPECT_TRUE(m_Opened.names.empty());
    EXPECT_FALSE(m_Errors->Has({"mob_absent"})) << "a missing list is no error";
    EXPECT_FALSE(m_Errors->Has({"boss"}));
}

TEST_F(UnitLists, PreloadOfUnknownOrBrokenTypes)
{
    m_Manager->PreloadUnitType("");
    m_Manager->PreloadUnitType("dragon");
    EXPECT_TRUE(m_Opened.names.empty());
    // Adds a file that no folder has to rat's template. Preloading still loads rat.skeleton and
    // logs both the type and the missing name.
    m_Manager->GetUnitTemplate("rat")->SkeletonFiles.push_back("missing.skeleton");
    m_Manager->PreloadUnitType("rat");
    EXPECT_TRUE(IsLoaded("rat.skeleton"));
    EXPECT_TRUE(m_Errors->Has({"rat", "missing.skeleton"}));
}

TEST_F(UnitLists, TemplateFilesLoadInNameOrder)
{
    // Written after setup, into a folder that OGRE has already indexed.
    Write(m_Folder + "/b_second.unt", R"(<Units><Unit Name="rat" NamePosition="0 5 0" Scale="3"/></Units>)");
    Write(m_Folder + "/a_first.unt", R"(<Units><Unit Name="rat" NamePosition="0 4 0" Scale="2"/></Units>)");
    // Cut-off XML, which the manager is expected to report by file name.
    Write(m_Folder + "/c_broken.unt", R"(<Units><Unit Name="rat")");
    // Files written after a location was indexed are listed but not opened: index again.
    Ogre::ResourceGroupManager& rgm = Ogre::ResourceGroupManager::getSingleton();
    rgm.removeResourceLocation(m_Folder, "Main");
    rgm.addResourceLocation(m_Folder, "FileSystem", "Main");
    // The old manager is destroyed before a new one is made over the same scene.
    m_Manager.reset();
    m_Manager.reset(new CGAUnitManager(m_Ogre->scene()));
    m_Manager->LoadUnitTemplates("Main");
    const CGAUnitTemplate* rat = m_Manager->GetUnitTemplate("rat");
    // a_first.unt, b_second.unt, c_broken.unt, creatures.unt in that order.
    EXPECT_EQ(rat->NamePosition, Ogre::Vector3(0, 4, 0)) << "the first definition's name position stays";
    // creatures.unt is read last, and its rat has Scale "1".
    EXPECT_STREQ(rat->UnitElement->Attribute("Scale"), "1") << "the last definition's element wins";
    EXPECT_TRUE(m_Errors->Has({"c_broken.unt"}));
    // A file missing from the group makes the call return false and log the name.
    EXPECT_FALSE(m_Manager->LoadUnitTemplateFile("absent.unt", "Main"));
    EXPECT_TRUE(m_Errors->Has({"absent.unt"}));
    m_Manager->LoadUnitTemplates("NoSuchGroup");
    EXPECT_TRUE(m_Errors->Has({"NoSuchGroup"}));
}

// A map's list may be unloaded before anything of it was loaded, and a part may
// name a mesh that no folder has: unloading passes over what is not there and
// still unloads the rest.
TEST_F(UnitLists, UnloadingPassesOverWhatWasNeverLoaded)
{
    // Neither type has been preloaded yet, so these unloads find nothing loaded.
    m_Manager->UnloadUnitType("dressed");
    m_Manager->UnloadUnitType("ghost");
    EXPECT_FALSE(IsMeshLoaded("unit_body.mesh"));

    m_Manager->PreloadUnitType("dressed");
    m_Manager->PreloadUnitType("ghost");
    // The ghost mesh fails to load, but the dressed body is still loaded.
    ASSERT_TRUE(IsMeshLoaded("unit_body.mesh"));
    const std::string skeleton =
        Ogre::MeshManager::getSingleton().getByName("unit_body.mesh", "General")->getSkeletonName();
    ASSERT_FALSE(skeleton.empty());
    EXPECT_TRUE(IsLoaded(skeleton));
    EXPECT_TRUE(m_Errors->Has({"ghost_body.mesh"}));

    // Unloading ghost, whose mesh never loaded, must not stop the dressed unload that follows.
    m_Manager->UnloadUnitType("ghost");
    m_Manager->UnloadUnitType("dressed");
    EXPECT_FALSE(IsMeshLoaded("unit_body.mesh"));
    EXPECT_FALSE(IsLoaded(skeleton)) << "the body's skeleton goes with it";
}
