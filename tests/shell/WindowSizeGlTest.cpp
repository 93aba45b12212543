// The main window's size as the running game handles it: the settings panel's
// full-screen box, the stretched interface each time the window leaves 800 x 600,
// the render window following the drawing area, and OGRE's random draws.
#include "ShellGlFixture.h"

#include "GlPicture.h"

#include <cstdlib>
#include <string>
#include <utility>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "CrtRand.h"
#include "GAGUIMain.h"
#include "GAGUIManager.h"
#include "GAInput.h"
#include "GASettings.h"
#include "GAMain.h"
#include "YourView.h"

namespace {

RECT ClientRect()
{
    RECT r{};
    GetClientRect(GetMainWindow(), &r);
    return r;
}

RECT OuterRect()
{
    RECT r{};
    GetWindowRect(GetMainWindow(), &r);
    return r;
}

// The player ticks or clears the settings panel's full-screen box.
void ClickFullScreenBox(bool selected)
{
    CGAGUIMain* main = CGAGUIManager::getSingleton().GetMain();
    ASSERT_NE(main, nullptr);
    auto* box = static_cast<CEGUI::ToggleButton*>(main->GetRoot()->getChild("config/full"));
    box->setSelected(selected);
    CEGUI::MouseEventArgs args(box);
    args.button = CEGUI::LeftButton;
    box->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
}

// The game started on an X server of the test's own whose screen is smaller than
// the game's window. The server ends with the test's process.
class ShellGlSmallScreen : public ShellGl {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t server = fork();
        ASSERT_GE(server, 0);
        if (server == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // The server writes its display number once it takes connections.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        setenv("DISPLAY", (":" + number).c_str(), 1);
        ShellGl::SetUp();
    }
};

} // namespace

// The box resizes the main window through the application object: full screen,
// then back to a centred 800 x 600. Going full screen a second time stretches the
// interface again, as the first time did.
TEST_F(ShellGl, FullScreenBoxResizesTheWindowAndTheInterfaceStretchesEachTime)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();

    ClickFullScreenBox(true);
    EXPECT_EQ(ReadGameSetting("full"), 1);
    EXPECT_EQ(ClientRect().right, 1024);
    EXPECT_EQ(ClientRect().bottom, 768);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(view->GetRenderWindow()->getWidth(), 1024u);

    ClickFullScreenBox(false);
    EXPECT_EQ(ReadGameSetting("full"), 0);
    EXPECT_EQ(ClientRect().right, 800);
    EXPECT_EQ(ClientRect().bottom, 600);
    EXPECT_EQ(OuterRect().left, 112);
    EXPECT_EQ(OuterRect().top, 84);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(view->GetRenderWindow()->getWidth(), 800u);

    // An interface of our own: a sheet that fills the 800 x 600 layout, and a button.
    CEGUI::Window* root = PlaceWindow(nullptr, "DefaultWindow", 0, 0, 800, 600);
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    CEGUI::Window* sheet = PlaceWindow(root, "WindowsLook/Static", 0, 0, 800, 600);
    sheet->setProperty("FrameEnabled", "false");
    sheet->setProperty("BackgroundEnabled", "true");
    PlaceWindow(sheet, "WindowsLook/Button", 600, 450, 100, 50);
    ASSERT_TRUE(PumpFrames(2));
    // Unstretched, the sheet covers the drawing area to its edges.
    const Picture windowed = Grab(view->GetRenderWindow());
    for (const auto& [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}})
        EXPECT_FALSE(windowed.Black(x, y)) << x << "," << y;

    ClickFullScreenBox(true);
    ASSERT_EQ(ClientRect().right, 1024);
    ASSERT_TRUE(PumpFrames(3));
    const Picture full = Grab(view->GetRenderWindow());
    ASSERT_EQ(full.Width, 1024);
    // The sheet reaches every edge of the screen, from its first column and row.
    for (const auto& [x, y] : {std::pair{0, 0}, {1023, 0}, {0, 767}, {1023, 767}, {0, 384}, {512, 0}})
        EXPECT_FALSE(full.Black(x, y)) << x << "," << y;
    // The button sits where the stretch puts it: its middle (650, 475) of the
    // layout is at (832, 608), and the sheet, not the button, is at (650, 475).
    const uint8_t* sheetColour = windowed.At(300, 200);
    const uint8_t* buttonColour = windowed.At(650, 475);
    const auto same = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) < 8 && std::abs(a[1] - b[1]) < 8 && std::abs(a[2] - b[2]) < 8;
    };
    ASSERT_FALSE(same(sheetColour, buttonColour)) << "the button cannot be told from the sheet";
    EXPECT_TRUE(same(full.At(832, 608), buttonColour));
    EXPECT_TRUE(same(full.At(650, 475), sheetColour));
    EXPECT_TRUE(same(full.At(0, 0), sheetColour));
}

// On a screen smaller than 800 x 600 the window starts maximised, before the view
// exists to hear of its size: start-up itself gives the drawing area's size to
// input, the render window and the stretched interface. The interface's texture is
// cleared whole each frame, so nothing drawn earlier (the loading screen) stays in
// the part of it beyond the window's own size.
TEST_F(ShellGlSmallScreen, StartsFittedToAScreenSmallerThanTheLayout)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    const RECT client = ClientRect();
    ASSERT_EQ(client.right, 640);
    ASSERT_EQ(client.bottom, 480);
    EXPECT_EQ(view->GetRenderWindow()->getWidth(), 640u);
    ASSERT_TRUE(PumpFrames(2));

    // A clear interface with one button: the 3D view's black shows round it.
    CEGUI::Window* root = PlaceWindow(nullptr, "DefaultWindow", 0, 0, 800, 600);
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    CEGUI::Window* button = PlaceWindow(root, "WindowsLook/Button", 600, 450, 100, 50);
    ASSERT_TRUE(PumpFrames(3));
    const Picture shot = Grab(view->GetRenderWindow());
    ASSERT_EQ(shot.Width, 640);
    // The button's middle (650, 475) of the layout is at (520, 380); drawn
    // unstretched it would be off this screen's right edge.
    EXPECT_FALSE(shot.Black(520, 380)) << "no button at (520, 380)";
    for (const auto& [x, y] : {std::pair{100, 100}, {470, 380}, {600, 100}, {100, 440}, {639, 479}})
        EXPECT_TRUE(shot.Black(x, y)) << x << "," << y;

    // A click on the button's middle, in window pixels, reaches it.
    bool clicked = false;
    button->subscribeEvent(CEGUI::PushButton::EventClicked, [&clicked] { clicked = true; });
    CGAInput* input = view->GetInput();
    input->MouseMove(520, 380);
    ASSERT_TRUE(PumpFrames(1));
    input->MouseDown(0);
    input->MouseUp(0);
    ASSERT_TRUE(PumpFrames(1));
    EXPECT_TRUE(clicked);
}

// The render window and the camera follow the drawing area: at each size message,
// down to a window one pixel wide, and at the next frame when the render window's
// size no longer agrees with it (a window manager's late answer).
TEST_F(ShellGl, RenderWindowAndCameraFollowTheDrawingArea)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    Ogre::RenderWindow* window = view->GetRenderWindow();
    ASSERT_EQ(window->getWidth(), 800u);
    for (const auto& [width, height] : {std::pair{640, 480}, {1, 300}, {300, 1}, {800, 600}}) {
        view->SetWindowSize(width, height);
        ASSERT_EQ(ClientRect().right, width);
        ASSERT_EQ(ClientRect().bottom, height);
        EXPECT_EQ(window->getWidth(), static_cast<unsigned>(width));
        EXPECT_EQ(window->getHeight(), static_cast<unsigned>(height));
        EXPECT_FLOAT_EQ(view->GetCamera()->getAspectRatio(), static_cast<float>(width) / height) << width << "x" << height;
        ASSERT_TRUE(PumpFrames(1));
    }

    window->resize(640, 480);
    ASSERT_EQ(window->getWidth(), 640u);
    view->Tick();
    EXPECT_EQ(window->getWidth(), 800u);
    EXPECT_EQ(window->getHeight(), 600u);
}

// OGRE's own random draws (particle emitters among them) come from the game's one
// sequence, so that one seed reproduces a whole run.
TEST_F(ShellGl, OgreRandomDrawsComeFromTheGameSequence)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    for (uint32_t seed : {1u, 4242u}) {
        CrtSrand(seed);
        const float first = Ogre::Math::UnitRandom();
        const float second = Ogre::Math::UnitRandom();
        CrtSrand(seed);
        EXPECT_FLOAT_EQ(first, static_cast<float>(CrtRand()) / kCrtRandMax) << seed;
        EXPECT_FLOAT_EQ(second, static_cast<float>(CrtRand()) / kCrtRandMax) << seed;
    }
}
