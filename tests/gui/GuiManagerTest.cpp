// The GUI root: CEGUI's look, the animations and level table it reads, the time pulse.
#include "GuiWorld.h"

#include <vector>

#include <CEGUI/CEGUI.h>
#include <OgreSceneManager.h>

#include "GACameraController.h"
#include "GAGUIAnim.h"
#include "GAGUILevels.h"
#include "GAGUILock.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GAUnitManager.h"

namespace {
// Adds nothing to GuiWorld: each case gets its own folder, headless OGRE and CEGUI system.
class GuiManager : public GuiWorld {};
} // namespace

TEST_F(GuiManager, SetsTheLookAndReadsAnimationsAndLevels)
{
    // Two 32 x 32 cells side by side, which match the animation's Start x:0 and End x:32.
    WriteSheet("sheet.tga", 64, 32);
    Write("gui_animation.xml", R"(<GUIAnims><Anim ID="icon_effect_1" Image="sheet.tga" Size="w:32 h:32")"
                               R"( Start="x:0 y:0" End="x:32 y:0" LastTime="50"/></GUIAnims>)");
    Write("level_1.xml", R"(<r><level id="demo.xml" money="300" food="0" gold_rat="1" silver_rat="2" name="a")"
                         R"( music="m" win="w" defeat="d"><des/><units/><assaults/></level></r>)");
    AddDataFolder();
    // Filled with five entries first, so the size of 1 checked later shows that the manager
    // rebuilds the table from level_1.xml rather than adding to it.
    g_Levels.resize(5);
    // Only compared after the manager is gone, never dereferenced; isAlive looks pointers up in
    // the WindowManager.
    std::vector<const CEGUI::Window*> screens;
    {
        // The inner scope makes the manager's destructor run before the checks that follow it.
        CGAGUIManager gui;
        ASSERT_EQ(CGAGUIManager::getSingletonPtr(), &gui);
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        ASSERT_NE(context.getDefaultFont(), nullptr);
        EXPECT_EQ(context.getDefaultFont()->getName(), "simhei-10");
        CEGUI::Tooltip* tooltip = context.getDefaultTooltipObject();
        ASSERT_NE(tooltip, nullptr);
        EXPECT_EQ(tooltip->getType(), "WindowsLook/Tooltip");
        EXPECT_FLOAT_EQ(tooltip->getHoverTime(), 0.1f);
        EXPECT_FLOAT_EQ(tooltip->getDisplayTime(), 0.0f);
        EXPECT_TRUE(tooltip->isMousePassThroughEnabled());
        ASSERT_NE(CGAGUIAnimManager::getSingletonPtr(), nullptr);
        EXPECT_NE(CGAGUIAnimManager::getSingleton().Find("icon_effect_1"), nullptr);
        ASSERT_EQ(g_Levels.size(), 1u);
        EXPECT_EQ(g_Levels[0].money, 300);
        // The start screen is the first sheet; no level runs yet.
        ASSERT_NE(gui.GetStart(), nullptr);
        EXPECT_EQ(context.getRootWindow(), gui.GetStart()->GetRoot());
        EXPECT_EQ(gui.GetMain()->GetLevel(), nullptr);
        // The message is streamed only when the check fails, so front() is read only when errors
        // is not empty.
        EXPECT_TRUE(m_Log.errors.empty()) << m_Log.errors.front();
        screens = {gui.GetStart()->GetRoot(), gui.GetMain()->GetRoot(), gui.GetLock()->GetRoot()};
    }
    // The screens take their windows with them, the sheet first.
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getRootWindow(), nullptr);
    for (const CEGUI::Window* root : screens)
        EXPECT_FALSE(CEGUI::WindowManager::getSingleton().isAlive(root));
    EXPECT_EQ(CGAGUIManager::getSingletonPtr(), nullptr);
    EXPECT_EQ(CGAGUIAnimManager::getSingletonPtr(), nullptr);
}

// Without the camera controller the main screen finds the scene through the unit
// manager: its markers are made all the same, and go with the screen.
TEST_F(GuiManager, WithoutACameraTheMarkersGoIntoTheUnitManagersScene)
{
    AddDataFolder();
    Ogre::SceneManager* scene = m_Ogre->scene();
    // Made before the GUI root and destroyed after it, so the markers' scene outlives the main
    // screen.
    CGAUnitManager units(scene);
    {
        CGAGUIManager gui;
        // A precondition: with no camera controller the main screen must fall back to the unit
        // manager's scene.
        ASSERT_EQ(CGACameraController::getSingletonPtr(), nullptr);
        ASSERT_NE(gui.GetMain()->GetPlacementMarker(), nullptr);
        ASSERT_NE(gui.GetMain()->GetDeleteMarker(), nullptr);
        EXPECT_EQ(gui.GetMain()->GetPlacementMarker()->getCreator(), scene);
        EXPECT_TRUE(scene->hasSceneNode("main_select"));
        EXPECT_TRUE(scene->hasSceneNode("main_delect"));
    }
    // Both nodes are gone once the manager's scope ends.
    EXPECT_FALSE(scene->hasSceneNode("main_select"));
    EXPECT_FALSE(scene->hasSceneNode("main_delect"));
}

TEST_F(GuiManager, TimePulseRaisesTheWindowsUpdatedEvents)
{
    AddDataFolder();
    CGAGUIManager gui;
    // No level files are in this folder, so the table stays empty.
    EXPECT_TRUE(g_Levels.empty());
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    float seen = 0.0f;
    int calls = 0;
    // The handler adds up the time step of each pulse; two pulses at 0.015 s make 0.03 s.
    root->subscribeEvent(CEGUI::Window::EventUpdated, [&](const CEGUI::EventArgs& e) {
        seen += static_cast<const CEGUI::UpdateEventArgs&>(e).d_timeSinceLastFrame;
        ++calls;
        return true;
    });
    g_FrameSeconds = 0.015f;
    gui.InjectTimePulse();
    gui.InjectTimePulse();
    EXPECT_EQ(calls, 2);
    EXPECT_FLOAT_EQ(seen, 0.03f);
    // The root is detached before it is destroyed, so the context never holds a dead window.
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(nullptr);
    CEGUI::WindowManager::getSingleton().destroyWindow(root);
}

// The time pulse also runs CEGUI's animations: the tooltip's fade-in ends with
// the tooltip fully shown.
TEST_F(GuiManager, TimePulseFadesTheTooltipIn)
{
    AddDataFolder();
    CGAGUIManager gui;
    CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    // Full size puts the pointer at (50, 50) over the root, so its tooltip text is used.
    root->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    root->setTooltipText("hint");
    context.setRootWindow(root);
    context.injectMousePosition(50, 50);
    CEGUI::Tooltip* tooltip = context.getDefaultTooltipObject();
    ASSERT_NE(tooltip, nullptr);
    g_FrameSeconds = 0.05f;
    // 40 pulses of 0.05 s give 2 s, well past the 0.1 s hover time the manager sets.
    for (int i = 0; i < 40; ++i)
        gui.InjectTimePulse();
    EXPECT_TRUE(tooltip->isVisible());
    EXPECT_FLOAT_EQ(tooltip->getAlpha(), 1.0f);
    context.setRootWindow(nullptr);
    CEGUI::WindowManager::getSingleton().destroyWindow(root);
}
