// The real start-up under Xvfb: frames through the tick, the interface with
// Chinese text, full screen, start-up faults, closing.
#include "ShellGlFixture.h"

#include "GlPicture.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "GAAudioManager.h"
#include "GACameraController.h"
#include "GAEffectManager.h"
#include "GAGUIAnim.h"
#include "GAGUILabelEx.h"
#include "GAGUILevels.h"
#include "GAGUIManager.h"
#include "GAGlobals.h"
#include "GAInput.h"
#include "GAListBoxRichItem.h"
#include "GADataFile.h"
#include "GALogManager.h"
#include "GAMain.h"
#include "Gbk.h"
#include "GAPreloadManager.h"
#include "GATerrainManager.h"
#include "GAUnitHooks.h"
#include "GAUnitManager.h"
#include "common/RecordingGeometryBuffer.h"
#include "YourView.h"

namespace {

CEGUI::Window* CreateChild(const char* type, const char* name, float x, float y, float w, float h)
{
    CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type, name);
    window->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
    window->setSize(CEGUI::USize(CEGUI::UDim(0, w), CEGUI::UDim(0, h)));
    return window;
}

CEGUI::Window* CreateRoot()
{
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    root->setSize(CEGUI::USize(CEGUI::UDim(1, 0), CEGUI::UDim(1, 0)));
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    return root;
}

void AddRedCube(CYourView* view)
{
    Ogre::SceneManager* scene = view->GetSceneManager();
    scene->setAmbientLight(Ogre::ColourValue(1, 1, 1));
    Ogre::MaterialPtr red = Ogre::MaterialManager::getSingleton().create("test_red", "Main");
    red->getTechnique(0)->getPass(0)->setAmbient(1, 0, 0);
    red->getTechnique(0)->getPass(0)->setDiffuse(0, 0, 0, 1);
    Ogre::Entity* cube = scene->createEntity("cube", Ogre::SceneManager::PT_CUBE);
    cube->setMaterial(red);
    Ogre::Camera* camera = view->GetCamera();
    Ogre::SceneNode* node = scene->getRootSceneNode()->createChildSceneNode(
        "cube", camera->getDerivedPosition() + camera->getDerivedDirection() * 300.0f);
    node->attachObject(cube);
}

} // namespace

TEST_F(ShellGl, StartupRendersFramesAndChineseText)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->IsStarted());
    EXPECT_TRUE(g_MessageBoxes.empty());
    Ogre::RenderWindow* window = view->GetRenderWindow();
    EXPECT_EQ(window->getWidth(), 800u);
    EXPECT_EQ(window->getHeight(), 600u);
    EXPECT_EQ(view->GetRoot()->getRenderSystem()->getName(), "OpenGL Rendering Subsystem");
    EXPECT_EQ(g_LoadingPercent, 100);
    ASSERT_NE(CGALogManager::getSingletonPtr(), nullptr);
    EXPECT_FALSE(CGALogManager::getSingleton().IsEnabled());
    // With the log file off, an error line still reaches standard error.
    testing::internal::CaptureStderr();
    LogDataError("level_9.xml: not a level file");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("level_9.xml: not a level file"), std::string::npos);
    EXPECT_FALSE(std::ifstream("Talvex.txt").good());
    RECT client;
    GetClientRect(GetMainWindow(), &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);

    AddRedCube(view);
    CEGUI::Window* root = CreateRoot();
    CEGUI::Window* frame = CreateChild("WindowsLook/FrameWindow", "frame", 200, 150, 400, 200);
    root->addChild(frame);
    frame->setText("DejaVu title");
    CEGUI::Window* label = CreateChild("WindowsLook/StaticText", "label", 10, 40, 360, 60);
    frame->addChild(label);
    label->setFont("simhei-10");
    // "云垒：你好，世界" as the game's data holds it.
    const std::string gbk = "\xd4\xc6\xc0\xdd\xa3\xba\xc4\xe3\xba\xc3\xa3\xac\xca\xc0\xbd\xe7";
    const std::string utf8 = GbkToUtf8(gbk);
    label->setText(CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(utf8.c_str())));
    EXPECT_EQ(label->getText().length(), 8u);
    CEGUI::Font& font = CEGUI::FontManager::getSingleton().get("simhei-10");
    EXPECT_TRUE(font.isCodepointAvailable(0x4E91)); // 云

    const uint32_t clock0 = g_TimeMilliseconds;
    ASSERT_TRUE(PumpFrames(20));
    EXPECT_GT(g_TimeMilliseconds, clock0);
    EXPECT_GE(g_FrameMilliseconds, 1u);
    EXPECT_LE(g_FrameMilliseconds, 200u);

    const Picture withText = Grab(window);
    window->writeContentsToFile("startup.png");
    std::set<uint32_t> colours;
    for (size_t i = 0; i + 2 < withText.Rgb.size(); i += 3)
        colours.insert(withText.Rgb[i] << 16 | withText.Rgb[i + 1] << 8 | withText.Rgb[i + 2]);
    EXPECT_GT(colours.size(), 10u) << "the screenshot is (nearly) one colour";
    // The cube sits in the middle of the picture, in front of the camera.
    EXPECT_GT(withText.At(400, 420)[0], 200);
    EXPECT_LT(withText.At(400, 420)[1], 50);

    // The label's glyphs: the same frame without its text differs where the text was.
    label->setText("");
    ASSERT_TRUE(PumpFrames(3));
    const Picture without = Grab(window);
    const int x0 = 200 + 10, y0 = 150 + 40;
    EXPECT_GT(Differing(withText, without, x0, y0, x0 + 360, y0 + 60), 100);
    EXPECT_EQ(Differing(withText, without, 0, 0, 800, 140), 0);

    // Closing the window ends the loop with exit code 0, and closes the sound output.
    CGAAudioManager* audio = CGAAudioManager::getSingletonPtr();
    ASSERT_NE(audio, nullptr);
    ASSERT_NE(audio->GetSoundSystem(), nullptr);
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(audio->GetSoundSystem(), nullptr);
    EXPECT_FALSE(audio->IsAvailable());
}

TEST_F(ShellGl, StartupLoadsTheDemoDataThroughEveryManager)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    ASSERT_NE(CGATerrainManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAUnitManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAEffectManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGACameraController::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAPreloadManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAAudioManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAGUIManager::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAGUILabelEx::getSingletonPtr(), nullptr);
    ASSERT_NE(CGAGUIAnimManager::getSingletonPtr(), nullptr);

    // The interface root read the demo levels and the icon cooldown sweep.
    ASSERT_EQ(g_Levels.size(), 2u);
    EXPECT_EQ(g_Levels[0].id, "demo.xml");
    CGAGUIAnimInfo* sweep = CGAGUIAnimManager::getSingleton().Find("icon_effect_1");
    ASSERT_NE(sweep, nullptr);
    ASSERT_EQ(sweep->Frames.size(), 8u);
    // Cut row by row from the 192 x 96 sheet, four cells of 48 to a row.
    for (int k = 0; k < 8; ++k) {
        RecordingGeometryBuffer buffer;
        sweep->Frames[static_cast<size_t>(k)]->render(buffer, CEGUI::Vector2f(0, 0));
        const CEGUI::Rectf area = buffer.SheetArea(CEGUI::Sizef(192, 96));
        EXPECT_NEAR(area.d_min.d_x, 48.0f * (k % 4), 0.01f) << k;
        EXPECT_NEAR(area.d_min.d_y, 48.0f * (k / 4), 0.01f) << k;
        EXPECT_NEAR(area.getWidth(), 48.0f, 0.01f) << k;
        EXPECT_NEAR(area.getHeight(), 48.0f, 0.01f) << k;
    }
    EXPECT_EQ(CEGUI::System::getSingleton().getDefaultGUIContext().getDefaultFont()->getName(), "simhei-10");

    // The camera as start-up sets it: looking at (42, 32, 48) from 22 units away.
    const Ogre::Vector3 lookAt = *CGACameraController::getSingleton().GetLookAt();
    EXPECT_EQ(lookAt, Ogre::Vector3(42, 32, 48));
    // Tilted 20 degrees down from the top of its range (50) to its lowest (30).
    EXPECT_FLOAT_EQ(CGACameraController::getSingleton().GetPitch(), 30.0f);
    EXPECT_FLOAT_EQ(CGACameraController::getSingleton().GetYaw(), 180.0f);
    EXPECT_FLOAT_EQ(CGACameraController::getSingleton().GetDistance(), 22.0f);

    const auto& templates = CGAUnitManager::getSingleton().GetUnitTemplates();
    EXPECT_GE(templates.size(), 10u);
    EXPECT_EQ(templates.count("gold"), 1u);
    EXPECT_EQ(templates.count("goldA"), 1u);
    const auto& effects = CGAEffectManager::getSingleton().GetDefinitions();
    EXPECT_EQ(effects.count("money2"), 1u);
    EXPECT_EQ(effects.count("slash"), 1u);

    // The demo sounds are read from the pak archive the build packed.
    Ogre::ResourceGroupManager& groups = Ogre::ResourceGroupManager::getSingleton();
    ASSERT_TRUE(groups.resourceExists("Main", "gold.wav"));
    Ogre::Archive* archive = nullptr;
    for (const Ogre::ResourceGroupManager::ResourceLocation& location : groups.getResourceLocationList("Main"))
        if (location.archive->exists("gold.wav"))
            archive = location.archive;
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->getType(), "Pak");
    // Unit actions are heard: their sounds are packed, and their events reach the audio manager.
    for (const char* action : {"sword.wav", "die.wav", "claw.wav", "club.wav"})
        EXPECT_TRUE(archive->exists(action)) << action;
    EXPECT_NE(GetUnitSoundHook(), nullptr);

    // The demo map loads with the unit types it names, and frames run on it.
    ASSERT_TRUE(CGATerrainManager::getSingleton().LoadMap("demo.xml", 16));
    ASSERT_TRUE(PumpFrames(5));
    CGATerrainManager::getSingleton().UnloadMap();

    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

TEST_F(ShellGl, FloatingLabelRendersOverTheThreeDView)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    HideStartScreen();
    CYourView* view = CYourView::getSingletonPtr();
    AddRedCube(view);
    ASSERT_TRUE(PumpFrames(3));
    const Picture before = Grab(view->GetRenderWindow());

    // A point in front of the camera, left of the middle.
    Ogre::Camera* camera = view->GetCamera();
    const Ogre::Vector3 point = camera->getDerivedPosition() + camera->getDerivedDirection() * 300.0f -
                                camera->getDerivedRight() * 60.0f;
    CGAListBoxRichItem* item = CGAGUILabelEx::getSingleton().AddLabel("{colour,FFFFFF00}+$888", point, 30.0f, "simhei-10");
    const CGAGUILabelEx::Label* label = CGAGUILabelEx::getSingleton().FindLabel(item);
    ASSERT_NE(label, nullptr);
    const float x = label->Position.x, y = label->Position.y;
    ASSERT_GT(x, 100.0f);
    ASSERT_LT(x, 400.0f);
    ASSERT_NEAR(y, 300.0f, 50.0f);
    ASSERT_TRUE(PumpFrames(3));
    const Picture with = Grab(view->GetRenderWindow());
    view->GetRenderWindow()->writeContentsToFile("label.png");
    const int x0 = static_cast<int>(x) - 4, y0 = static_cast<int>(y) - 40;
    EXPECT_GT(Differing(before, with, x0, y0, x0 + 80, y0 + 60), 30);
    // Yellow glyphs: red and green high, blue low somewhere in the label.
    int yellow = 0;
    for (int py = y0; py < y0 + 60; ++py)
        for (int px = x0; px < x0 + 80; ++px)
            if (with.At(px, py)[0] > 150 && with.At(px, py)[1] > 150 && with.At(px, py)[2] < 80)
                ++yellow;
    EXPECT_GT(yellow, 10);
    // It rose: after frames of some milliseconds each it stands higher than it was made.
    EXPECT_LT(label->Position.y, y);
    // Nothing else changed.
    EXPECT_EQ(Differing(before, with, 0, 0, 800, y0), 0);

    CGAGUILabelEx::getSingleton().RemoveLabel(item);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(Differing(before, Grab(view->GetRenderWindow()), 0, 0, 800, 600), 0);
}

TEST_F(ShellGl, FullScreenStretchesThePictureAndClicksLand)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CYourView* view = CYourView::getSingletonPtr();
    CEGUI::Window* root = CreateRoot();
    CEGUI::Window* button = CreateChild("WindowsLook/Button", "button", 600, 450, 100, 50);
    root->addChild(button);
    int clicks = 0;
    button->subscribeEvent(CEGUI::PushButton::EventClicked, [&](const CEGUI::EventArgs&) {
        ++clicks;
        return true;
    });

    view->SetFullScreen(true);
    RECT client;
    GetClientRect(GetMainWindow(), &client);
    ASSERT_EQ(client.right, 1024);
    ASSERT_EQ(client.bottom, 768);
    ASSERT_TRUE(PumpFrames(3));
    EXPECT_EQ(view->GetRenderWindow()->getWidth(), 1024u);
    EXPECT_EQ(view->GetRenderWindow()->getHeight(), 768u);
    EXPECT_FLOAT_EQ(view->GetCamera()->getAspectRatio(), 1024.0f / 768.0f);

    // The button of the 800 x 600 interface is drawn stretched: its middle (650, 475)
    // is at (832, 608) on the screen, and nothing is drawn at (650, 475).
    const Picture picture = Grab(view->GetRenderWindow());
    view->GetRenderWindow()->writeContentsToFile("fullscreen.png");
    EXPECT_FALSE(picture.Black(832, 608));
    EXPECT_TRUE(picture.Black(650, 470));

    // A click there lands on it. The position reaches the interface with a frame,
    // so the press waits for one.
    PostMessageA(GetMainWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(832, 608));
    ASSERT_TRUE(PumpFrames(2));
    PostMessageA(GetMainWindow(), WM_LBUTTONDOWN, 0, MAKELPARAM(832, 608));
    PostMessageA(GetMainWindow(), WM_LBUTTONUP, 0, MAKELPARAM(832, 608));
    ASSERT_TRUE(PumpUntil([&] { return clicks > 0; }, 2000));

    // Back to a window: maximised, then the settings panel's 800 x 600.
    view->SetFullScreen(false);
    EXPECT_TRUE(IsZoomed(GetMainWindow()));
    view->SetWindowSize(800, 600);
    GetClientRect(GetMainWindow(), &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    RECT outer;
    GetWindowRect(GetMainWindow(), &outer);
    EXPECT_EQ(outer.left, 112);
    EXPECT_EQ(outer.top, 84);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(view->GetRenderWindow()->getWidth(), 800u);

    // Minimised, the frames go on without a drawing area and nothing breaks.
    ShowWindow(GetMainWindow(), SW_MINIMIZE);
    ASSERT_TRUE(PumpFrames(3));
    ShowWindow(GetMainWindow(), SW_RESTORE);
    ASSERT_TRUE(PumpFrames(2));
}

TEST_F(ShellGl, FullSettingStartsMaximisedWithoutTitleBar)
{
    std::ofstream("game.cfg") << "[system]\nfull=1\n";
    ASSERT_TRUE(StartWinMain(nullptr));
    EXPECT_TRUE(IsZoomed(GetMainWindow()));
    EXPECT_FALSE(GetWindowLongA(GetMainWindow(), GWL_STYLE) & static_cast<long>(WS_CAPTION));
    RECT client;
    GetClientRect(GetMainWindow(), &client);
    EXPECT_EQ(client.right, 1024);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_EQ(CYourView::getSingletonPtr()->GetRenderWindow()->getWidth(), 1024u);
}

TEST_F(ShellGl, StartupFaultShowsAnErrorBoxAndFails)
{
    DropPlugin("RenderSystem_GL");
    EXPECT_EQ(RunWinMain(), 1);
    ASSERT_EQ(g_MessageBoxes.size(), 1u);
    EXPECT_EQ(g_MessageBoxes[0].Caption, "Error");
    EXPECT_NE(g_MessageBoxes[0].Text.find("No supported render system available!"), std::string::npos)
        << g_MessageBoxes[0].Text;
    EXPECT_EQ(CYourView::getSingletonPtr(), nullptr);
}

// An empty font file ends start-up with the box, and the box names the file.
TEST_F(ShellGl, AnEmptyFontFileIsNamedInTheErrorBox)
{
    ASSERT_TRUE(ReplaceInResourcesCfg("FileSystem=data/fonts", "FileSystem=emptyfonts"));
    std::filesystem::create_directory("emptyfonts");
    std::ofstream("emptyfonts/simhei-10.font").close();

    EXPECT_EQ(RunWinMain(), 1);
    ASSERT_EQ(g_MessageBoxes.size(), 1u);
    EXPECT_EQ(g_MessageBoxes[0].Caption, "Error");
    EXPECT_NE(g_MessageBoxes[0].Text.find("simhei-10.font"), std::string::npos) << g_MessageBoxes[0].Text;
}

// Terrain shadows from game.cfg: the game starts, loads the demo map and draws it.
TEST_F(ShellGl, ShadowSettingDrawsTheMap)
{
    std::ofstream("game.cfg") << "[system]\nShadow=1\n";
    ASSERT_TRUE(StartWinMain(nullptr));
    EXPECT_TRUE(g_MessageBoxes.empty());
    EXPECT_NE(CYourView::getSingletonPtr()->GetSceneManager()->getShadowTechnique(), Ogre::SHADOWTYPE_NONE);
    ASSERT_TRUE(CGATerrainManager::getSingleton().LoadMap("demo.xml", 16));
    ASSERT_TRUE(PumpFrames(5));
    CGATerrainManager::getSingleton().UnloadMap();
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// A damaged pak named by resources.cfg is left out with a line that names it; the
// game starts without the sounds it held.
TEST_F(ShellGl, DamagedPakIsLeftOutAndNamed)
{
    ASSERT_TRUE(ReplaceInResourcesCfg("Pak=gen/sounds.pak", "Pak=broken.pak"));
    // One header whose stored offset lies past the end of the file.
    std::string header(72, '\0');
    header.replace(0, 8, "gold.wav");
    header[66] = 1;
    std::ofstream("broken.pak", std::ios::binary) << header;

    testing::internal::CaptureStderr();
    ASSERT_TRUE(StartWinMain(nullptr));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(g_MessageBoxes.empty());
    EXPECT_TRUE(CYourView::getSingletonPtr()->IsStarted());
    EXPECT_NE(err.find("resources.cfg: Pak=broken.pak left out: Pak archive 'broken.pak'"), std::string::npos) << err;
    EXPECT_FALSE(Ogre::ResourceGroupManager::getSingleton().resourceExists("Main", "gold.wav"));
    ASSERT_TRUE(PumpFrames(2));
}

namespace {

// Whether a thread of this process is one of Mesa's GL threads: their names end
// in ":gl" and the thread's number.
bool HasGlDriverThread()
{
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        const size_t at = name.rfind(":gl");
        if (at != std::string::npos && at + 3 < name.size() && std::isdigit(static_cast<unsigned char>(name[at + 3])))
            return true;
    }
    return false;
}

} // namespace

// The GL driver's work per draw runs on a thread of its own, so a frame's game
// thread only queues the calls. The other display tests draw with it.
TEST_F(ShellGl, GlDriverWorksBesideTheGameThread)
{
    unsetenv("mesa_glthread");
    ASSERT_FALSE(HasGlDriverThread());
    ASSERT_TRUE(StartWinMain(nullptr));
    ASSERT_TRUE(PumpFrames(3));
    EXPECT_TRUE(HasGlDriverThread());
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}

// A user's own choice of the driver's threading is kept.
TEST_F(ShellGl, GlDriverThreadingLeftToTheUser)
{
    setenv("mesa_glthread", "false", 1);
    ASSERT_TRUE(StartWinMain(nullptr));
    ASSERT_TRUE(PumpFrames(3));
    EXPECT_FALSE(HasGlDriverThread());
    EXPECT_STREQ(std::getenv("mesa_glthread"), "false");
    unsetenv("mesa_glthread");
    PostMessageA(GetMainWindow(), WM_CLOSE, 0, 0);
    EXPECT_EQ(RunMessageLoop(), 0);
}
