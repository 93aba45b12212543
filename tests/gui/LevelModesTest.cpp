// The main screen's modes and exits on the demo map: a right click ends placing
// and delete mode, leaving through the settings panel unloads the map, and a
// level above the player's highest is remembered on disk when it starts.
#include "LevelWorld.h"

#include <cmath>
#include <filesystem>
#include <string>

#include <CEGUI/CEGUI.h>

#include <Ogre.h>

#include "CrtRand.h"
#include "GACollideManager.h"
#include "GAPlayerSave.h"
#include "GAUnit.h"

namespace {

std::string OneLevel(const std::string& name)
{
    return "<level id=\"demo.xml\" money=\"500\" food=\"0\" gold_rat=\"0\" silver_rat=\"0\" name=\"" + name +
           "\" music=\"\" win=\"W\" defeat=\"D\"><des>x</des><units/><assaults>"
           "<assault time=\"100\" recruit=\"0\" stop=\"0\" text=\"T\" sound=\"\" x=\"100\" y=\"0\" width=\"0\" "
           "height=\"0\" t_x=\"0\" t_y=\"0\"><enemy id=\"goblin\" num=\"1\"/></assault></assaults></level>";
}

class LevelModes : public LevelWorld {
protected:
    void SetUp() override
    {
        LevelWorld::SetUp();
        PlayAs("tester");
        CrtSrand(11);
        Write("level_1.xml", "<levels>" + OneLevel("A") + OneLevel("B") + OneLevel("C") + "</levels>");
        BuildManagers([](CGACameraController& camera) {
            camera.SetLookAt(Ogre::Vector3(42, 32, 48));
            camera.Update();
        });
    }
};

} // namespace

TEST_F(LevelModes, ARightClickEndsPlacingAndDeleteMode)
{
    m_Gui->StartLevel(0);
    const int silver = g_Silver;
    CGAUnitTemplate* swordsman = m_Units->GetUnitTemplate("swordsman");
    ASSERT_NE(swordsman, nullptr);

    m_Main->ChooseUnit(*swordsman);
    CGAUnit* preview = m_Main->GetPreviewUnit();
    ASSERT_NE(preview, nullptr);
    ClickMap(41, 47, CEGUI::RightButton);
    EXPECT_EQ(m_Main->GetPreviewUnit(), nullptr);
    EXPECT_TRUE(preview->IsRemoving());
    EXPECT_EQ(g_Silver, silver) << "nothing placed, nothing paid";

    // Each mode's marker goes with it.
    auto shown = [](Ogre::SceneNode* node) { return node->getAttachedObject(0)->getVisible(); };
    EXPECT_FALSE(shown(m_Main->GetPlacementMarker()));
    Click("delete");
    ASSERT_TRUE(m_Main->IsDeleteMode());
    EXPECT_TRUE(shown(m_Main->GetDeleteMarker()));
    ClickMap(41, 47, CEGUI::RightButton);
    EXPECT_FALSE(m_Main->IsDeleteMode());
    EXPECT_FALSE(shown(m_Main->GetDeleteMarker()));
}

TEST_F(LevelModes, ExitFromTheSettingsUnloadsTheMap)
{
    m_Gui->StartLevel(0);
    ASSERT_TRUE(m_Terrain->HasMap());
    Click("main");
    Click("config/exit");
    EXPECT_FALSE(m_Terrain->HasMap());
}

TEST_F(LevelModes, StartingAboveTheHighestLevelSavesTheNewHighest)
{
    g_PlayerRecord.MaxLevel = 0;
    m_Gui->StartLevel(2);
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 2);
    PlayerRecord saved;
    ASSERT_TRUE(LoadPlayerRecord(g_PlayerName, saved));
    EXPECT_EQ(saved.MaxLevel, 2);

    // A lower level leaves the highest as it is.
    m_Gui->StartLevel(1);
    EXPECT_EQ(g_PlayerRecord.MaxLevel, 2);
}

// The pointer meets the map's collidable objects before the ground they hide: a
// unit being placed stands on the cell under the point of the object it meets.
TEST_F(LevelModes, ThePointerStopsAtACollidableObjectBeforeTheGround)
{
    m_Gui->StartLevel(0);
    Ogre::SceneManager* scene = m_Ogre->scene();
    CGACollideManager collide(scene);
    // A slab 6 above the ground around (41, 47), of a collision material.
    const float slabY = Ground(41, 47).y + 6.0f;
    Ogre::MaterialManager::getSingleton().create("slab_collide", "Main");
    Ogre::MeshPtr mesh = Ogre::MeshManager::getSingleton().createPlane(
        "slab", "Main", Ogre::Plane(Ogre::Vector3::UNIT_Y, 0.0f), 24, 24, 1, 1, true, 1, 1, 1, Ogre::Vector3::UNIT_Z);
    mesh->getSubMesh(0)->setMaterialName("slab_collide");
    Ogre::Entity* slab = scene->createEntity("slab", mesh);
    scene->getRootSceneNode()->createChildSceneNode(Ogre::Vector3(41, slabY, 47))->attachObject(slab);
    scene->getRootSceneNode()->_update(true, false);
    collide.RegisterEntity(slab, 0);

    // Where the ray toward the ground point (41, 47) meets the slab.
    const CEGUI::Vector2f at = Screen(Ground(41, 47));
    const Ogre::Ray ray = m_Camera->GetViewportRay(at.d_x / 800.0f, at.d_y / 600.0f);
    const std::pair<bool, float> hit = ray.intersects(Ogre::Plane(Ogre::Vector3::UNIT_Y, slabY));
    ASSERT_TRUE(hit.first);
    const Ogre::Vector3 onSlab = ray.getPoint(hit.second);
    const float cellX = 2.0f * std::floor(onSlab.x / 2.0f) + 1.0f;
    const float cellZ = 2.0f * std::floor(onSlab.z / 2.0f) + 1.0f;
    ASSERT_NE(cellZ, 47.0f) << "the slab hides another cell";

    m_Main->ChooseUnit(*m_Units->GetUnitTemplate("swordsman"));
    ASSERT_NE(m_Main->GetPreviewUnit(), nullptr);
    MoveMouse(41, 47);
    EXPECT_EQ(m_Main->GetPreviewUnit()->GetPosition().x, cellX);
    EXPECT_EQ(m_Main->GetPreviewUnit()->GetPosition().z, cellZ);
}
