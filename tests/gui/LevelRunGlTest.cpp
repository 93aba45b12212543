// The real start-up goes straight into the first demo level: the main screen is
// the interface, the demo map is drawn, and a unit placed through the mouse
// stands on the map in the picture.
#include "shell/ShellGlFixture.h"

#include "shell/GlPicture.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GACameraController.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAMain.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GATerrainManager.h"
#include "GAUnit.h"
#include "GAUnitManager.h"
#include "GAUnitModel.h"
#include "YourView.h"

namespace {

int Colours(const Picture& p, int x0, int y0, int x1, int y1)
{
    std::set<uint32_t> seen;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            seen.insert(uint32_t(p.At(x, y)[0]) << 16 | uint32_t(p.At(x, y)[1]) << 8 | p.At(x, y)[2]);
    return static_cast<int>(seen.size());
}

} // namespace

TEST_F(ShellGl, TheFirstLevelPlaysOnTheMainScreen)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    StartLevelFromList(0);
    CYourView* view = CYourView::getSingletonPtr();
    CGAGUIMain* main = CGAGUIManager::getSingleton().GetMain();
    ASSERT_NE(main, nullptr);
    CEGUI::GUIContext& gui = CEGUI::System::getSingleton().getDefaultGUIContext();
    EXPECT_EQ(gui.getRootWindow(), main->GetRoot());
    ASSERT_EQ(main->GetLevel(), &g_Levels[0]);
    EXPECT_TRUE(CGATerrainManager::getSingleton().HasMap());
    ASSERT_TRUE(PumpFrames(20));
    EXPECT_EQ(main->GetRoot()->getChild("price")->getText(), "1300");
    EXPECT_GT(main->GetLevelClock(), 0);
    const Picture before = Grab(view->GetRenderWindow());
    // The silver in the top bar is drawn.
    EXPECT_GT(Colours(before, 50, 8, 136, 34), 2);

    // A swordsman chosen and placed with the mouse in the middle lane.
    CGAUnitTemplate* swordsman = CGAUnitManager::getSingleton().GetUnitTemplate("swordsman");
    ASSERT_NE(swordsman, nullptr);
    main->ChooseUnit(*swordsman);
    const Ogre::Vector3 spot(43, CGATerrainManager::getSingleton().GetHeightAt(43, 47), 47);
    Ogre::Vector3 screen;
    ASSERT_TRUE(CGACameraController::getSingleton().WorldToScreen(spot, screen));
    const float px = screen.x * 800.0f, py = screen.y * 600.0f;
    // The frames inject the X pointer's place: move and click between two frames.
    gui.injectMousePosition(px, py);
    gui.injectMouseButtonDown(CEGUI::LeftButton);
    gui.injectMouseButtonUp(CEGUI::LeftButton);
    EXPECT_EQ(g_Silver, 1250);
    CGAUnit* placed = nullptr;
    for (CGAUnit* unit : CGAUnitManager::getSingleton().GetUnits())
        if (unit->GetIntAttribute(4) == 1 && unit->GetTypeName() == "swordsman" && !unit->IsRemoving())
            placed = unit;
    ASSERT_NE(placed, nullptr);

    // Its parts come through the background loader; then it fades in.
    ASSERT_TRUE(PumpUntil([placed] { return placed->GetPartRequests().empty(); }, 10000));
    ASSERT_TRUE(PumpFrames(60));
    const Picture after = Grab(view->GetRenderWindow());
    // The top bar shows the silver paid; the new unit stands in the camera's view.
    EXPECT_GT(Differing(before, after, 50, 8, 136, 34), 0);
    Ogre::Entity* body = placed->GetModel()->GetEntity();
    ASSERT_NE(body, nullptr);
    EXPECT_TRUE(body->isVisible());
    EXPECT_TRUE(view->GetCamera()->isVisible(body->getWorldBoundingBox(true)));
    // Where WorldToScreen puts the unit, the picture shows it: the pixels change
    // from the bare lane, and they change again when its body alone is hidden.
    int x0 = 800, y0 = 600, x1 = 0, y1 = 0;
    for (const Ogre::Vector3& corner : body->getWorldBoundingBox(true).getAllCorners()) {
        Ogre::Vector3 s;
        ASSERT_TRUE(CGACameraController::getSingleton().WorldToScreen(corner, s));
        x0 = std::min(x0, static_cast<int>(s.x * 800.0f));
        y0 = std::min(y0, static_cast<int>(s.y * 600.0f));
        x1 = std::max(x1, static_cast<int>(s.x * 800.0f) + 1);
        y1 = std::max(y1, static_cast<int>(s.y * 600.0f) + 1);
    }
    EXPECT_LE(x0, px);
    EXPECT_GE(x1, px);
    EXPECT_LE(y0, py);
    EXPECT_GE(y1, py);
    const int area = (x1 - x0) * (y1 - y0);
    ASSERT_GT(area, 100);
    EXPECT_GT(Differing(before, after, x0, y0, x1, y1), area / 10);
    if (const char* shots = std::getenv("YUNLEI_SCREENSHOT_DIR"))
        view->GetRenderWindow()->writeContentsToFile(std::string(shots) + "/level1.png");
    body->setVisible(false);
    ASSERT_TRUE(PumpFrames(2));
    const Picture hidden = Grab(view->GetRenderWindow());
    body->setVisible(true);
    EXPECT_GT(Differing(hidden, after, x0, y0, x1, y1), area / 10);

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// A floating "+$" label passes behind the top bar's boxes: they stay readable,
// while the same label over the map is drawn.
TEST_F(ShellGl, FloatingLabelsPassBehindTheTopBar)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    StartLevelFromList(0);
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_TRUE(PumpFrames(20));
    g_Paused = true; // nothing moves between the two pictures
    ASSERT_TRUE(PumpFrames(2));
    const Picture before = Grab(view->GetRenderWindow());
    // A label whose world point shows inside the silver box, and one over the map.
    for (const auto& [x, y] : {std::pair{60.0f, 12.0f}, std::pair{400.0f, 300.0f}}) {
        const Ogre::Ray ray = CGACameraController::getSingleton().GetViewportRay(x / 800.0f, y / 600.0f);
        const Ogre::Vector3 ground = CGATerrainManager::getSingleton().PickTerrain(ray, 0, false);
        CGAGUILabelEx::getSingleton().AddLabel("{colour,FFFFFF00}+$8888", ground, 3.0f, "simhei-10");
    }
    ASSERT_TRUE(PumpFrames(1));
    const Picture after = Grab(view->GetRenderWindow());
    if (const char* shots = std::getenv("YUNLEI_SCREENSHOT_DIR"))
        view->GetRenderWindow()->writeContentsToFile(std::string(shots) + "/labels.png");
    EXPECT_EQ(Differing(before, after, 52, 10, 134, 32), 0);
    EXPECT_GT(Differing(before, after, 395, 280, 470, 310), 20);

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

namespace {

// What the interface drew in the last frame: the render system's draws less the 3D view's.
size_t InterfaceDraws(CYourView* view)
{
    return Ogre::Root::getSingleton().getRenderSystem()->_getBatchCount() -
           view->GetRenderWindow()->getStatistics().batchCount;
}

} // namespace

// The main screen is drawn from a texture of its own: a frame where nothing on it
// changed draws it with a few draws, and a change shows in the next frame and
// stays shown.
TEST_F(ShellGl, TheMainScreenIsDrawnAgainOnlyWhenItChanges)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    StartLevelFromList(0);
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_TRUE(PumpFrames(20));
    g_Paused = true;
    // The level's message blinks for a while, paused or not, hidden up to 200 ms of
    // each second: wait until it has been hidden for longer (it is over, and a slow
    // build's frames cannot land on a blink later), then for three calm frames in a row.
    CEGUI::Window* message = CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow()->getChild("text");
    int calm = 0;
    unsigned hiddenFor = 0;
    for (int frame = 0; frame < 2000 && (calm < 3 || hiddenFor <= 400); ++frame) {
        ASSERT_TRUE(PumpFrames(1));
        hiddenFor = message->isVisible() ? 0 : hiddenFor + g_FrameMilliseconds;
        calm = InterfaceDraws(view) <= 3 ? calm + 1 : 0;
    }
    ASSERT_GT(hiddenFor, 400u) << "the level's message does not end";
    ASSERT_GE(calm, 3) << "the interface draws " << InterfaceDraws(view) << " pieces on a frame where nothing changes";
    const Picture before = Grab(view->GetRenderWindow());

    g_Silver += 7;
    ASSERT_TRUE(PumpFrames(1));
    EXPECT_GT(InterfaceDraws(view), 10u) << "the screen was not drawn again";
    const Picture changed = Grab(view->GetRenderWindow());
    EXPECT_GT(Differing(before, changed, 50, 8, 136, 34), 0) << "the new silver is not shown";
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_LE(InterfaceDraws(view), 3u);
    const Picture later = Grab(view->GetRenderWindow());
    EXPECT_EQ(Differing(changed, later, 50, 8, 136, 34), 0) << "the new silver did not stay";
    EXPECT_EQ(Differing(before, later, 400, 300, 800, 600), 0) << "the paused map or the commands changed";

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
