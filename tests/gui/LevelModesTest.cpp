// The main screen's modes and exits on the demo map: a right click ends placing
// and delete mode, leaving through the settings panel unloads the map, and a
// level above the player's highest is remembered on disk when it starts.
#include "LevelWorld.h"

#include <filesystem>
#include <string>

#include <CEGUI/CEGUI.h>

#include "CrtRand.h"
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
