// The real game with a level file whose waves cannot be read (their counts are
// "nan" and -5): the player chooses the level and is told on the main screen that
// it cannot start; nothing comes, nothing is won, and the save stays as it was.
#include "shell/ShellGlFixture.h"

#include "shell/GlPicture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GAGUILevels.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GAMain.h"
#include "GAPlayerSave.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "YourView.h"

namespace fs = std::filesystem;

namespace {

std::string Bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

TEST_F(ShellGl, ALevelWithUnreadableWavesIsRefusedAndSavesNothing)
{
    fs::create_directory("badlevels");
    std::ofstream("badlevels/level_1.xml")
        << "<levels><level id=\"demo.xml\" money=\"1300\" food=\"0\" gold_rat=\"8\" silver_rat=\"40\" name=\"L\" "
           "music=\"music.ogg\" win=\"W\" defeat=\"D\"><des>d</des><units/><assaults>"
           "<assault time=\"1\" recruit=\"0\" stop=\"0\" text=\"T\" sound=\"\" x=\"48\" y=\"0\" width=\"0\" height=\"0\" "
           "t_x=\"30\" t_y=\"0\"><enemy id=\"goblin\" num=\"nan\"/><enemy id=\"orc\" num=\"-5\"/></assault>"
           "</assaults></level></levels>";
    ASSERT_TRUE(ReplaceInResourcesCfg("FileSystem=data/levels", "FileSystem=badlevels"));
    std::ofstream("record.xml") << "<record player=\"tester\"><tester/></record>";

    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_EQ(g_PlayerName, "tester");
    ASSERT_EQ(g_Levels.size(), 1u);
    EXPECT_FALSE(g_Levels[0].refused.empty());
    ASSERT_TRUE(view->SavePlayer("tester"));
    const fs::path save = PlayerSavePath("tester");
    const std::string saved = Bytes(save);
    ASSERT_FALSE(saved.empty());
    const int maxLevel = g_PlayerRecord.MaxLevel;

    StartLevelFromList(0);
    CGAGUIMain* main = CGAGUIManager::getSingleton().GetMain();
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    EXPECT_EQ(gui.getRootWindow(), main->GetRoot());
    EXPECT_EQ(main->GetLevel(), nullptr);
    // Past the first wave's time, with the game let run as the settings panel's OK does.
    main->Resume();
    ASSERT_TRUE(PumpFrames(150));
    CEGUI::Window* text = main->GetRoot()->getChild("text");
    EXPECT_NE(std::string(text->getText().c_str()).find("无法开始"), std::string::npos);
    // The message blinks: it shows within a second.
    ASSERT_TRUE(PumpUntil([text] { return text->isVisible(); }, 2000));
    ASSERT_TRUE(PumpFrames(1));
    const Picture shown = Grab(view->GetRenderWindow());
    if (const char* shots = std::getenv("YUNLEI_SCREENSHOT_DIR"))
        view->GetRenderWindow()->writeContentsToFile(std::string(shots) + "/refused.png");
    ASSERT_TRUE(PumpUntil([text] { return !text->isVisible(); }, 2000));
    ASSERT_TRUE(PumpFrames(1));
    const Picture hidden = Grab(view->GetRenderWindow());
    const CEGUI::Rectf area = text->getUnclippedOuterRect().get();
    EXPECT_GT(Differing(shown, hidden, static_cast<int>(area.left()), static_cast<int>(area.top()),
                        static_cast<int>(area.right()), static_cast<int>(area.bottom())),
              50);

    int enemies = 0;
    for (CGAUnit* unit : CGAUnitManager::getSingleton().GetUnits())
        enemies += unit->GetIntAttribute(4) == 0 ? 1 : 0;
    EXPECT_EQ(enemies, 0);
    EXPECT_FALSE(main->GetRoot()->getChild("win")->isVisible());
    EXPECT_EQ(g_PlayerRecord.MaxLevel, maxLevel);
    EXPECT_EQ(Bytes(save), saved);

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    // Closing saves the record as it was.
    EXPECT_EQ(g_PlayerRecord.MaxLevel, maxLevel);
}
