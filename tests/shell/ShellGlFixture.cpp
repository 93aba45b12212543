/*
 * Each display test gets a folder named after itself, holding copies of the run folder's
 * plugins.cfg and resources.cfg, links to its data and gen folders, and no game.cfg; message boxes
 * go into g_MessageBoxes instead of the screen. SetUp changes the process's working folder first,
 * so DropPlugin and ReplaceInResourcesCfg edit the test's own copies and must run after it but
 * before start-up reads them. PumpUntil drives the message queue as the game's loop would, and
 * PumpFrames and Ticks measure progress by OGRE's frame number. StartLevelFromList fires click
 * events on the start screen's windows directly, without pointer positions.
 */
#include "ShellGlFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <CEGUI/CEGUI.h>
#include <Ogre.h>

#include "Clock.h"
#include "GAGUIManager.h"
#include "GAGUIStart.h"
#include "GAGlobals.h"
#include "GATerrainManager.h"
#include "GAUnitManager.h"
#include "common/TestFiles.h"

// Filled by RecordMessageBox in the order boxes are asked for; tests count its entries.
std::vector<ShownMessageBox> g_MessageBoxes;

namespace fs = std::filesystem;

namespace {

int RecordMessageBox(const char* text, const char* caption)
{
    g_MessageBoxes.push_back(ShownMessageBox{text, caption});
    // Every box reads as closed with OK, without waiting for anyone.
    return IDOK;
}

fs::path RunDir()
{
    // The environment variable wins over the path compiled in.
    const char* dir = std::getenv("YUNLEI_RUN_DIR");
    return fs::path(dir ? dir : YUNLEI_RUN_DIR);
}

} // namespace

void ShellGl::SetUp()
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display";
    const fs::path run = RunDir();
    ASSERT_TRUE(fs::exists(run / "plugins.cfg")) << run;
    // Tests of one executable share a working folder and may run at once: each
    // works in a folder of its own.
    const fs::path own = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(own);
    // All relative paths below and in the helpers resolve against this folder from here on.
    fs::current_path(own);
    for (const char* file : {"plugins.cfg", "resources.cfg"})
        fs::copy_file(run / file, file, fs::copy_options::overwrite_existing);
    for (const char* link : {"data", "gen"}) {
        // An earlier run in the same folder leaves the link behind, and making a link where one
        // exists fails; removing a missing entry is no error.
        fs::remove(link);
        fs::create_directory_symlink(run / link, link);
    }
    // A game.cfg left from an earlier run would replace the defaults the tests expect.
    fs::remove("game.cfg");
    SetMessageBoxHook(RecordMessageBox);
}

void ShellGl::DropPlugin(const std::string& plugin)
{
    std::ifstream in("plugins.cfg");
    std::stringstream kept;
    std::string line;
    while (std::getline(in, line))
        if (line != "Plugin=" + plugin)
            kept << line << "\n";
    // The input is closed before the output below truncates the same file.
    in.close();
    std::ofstream("plugins.cfg") << kept.str();
}

bool ShellGl::ReplaceInResourcesCfg(const std::string& from, const std::string& to)
{
    std::string cfg = ReadFile("resources.cfg");
    const size_t at = cfg.find(from);
    if (at == std::string::npos)
        return false;
    cfg.replace(at, from.size(), to);
    WriteFile("resources.cfg", cfg);
    return true;
}

bool ShellGl::PumpUntil(const std::function<bool()>& done, int ms)
{
    // Compared by signed difference, the deadline holds across the tick counter's wrap: end 10 and
    // now 0xFFFFFFF0 give -26, so time remains.
    const uint32_t end = GetTickCount() + static_cast<uint32_t>(ms);
    MSG msg;
    while (!done()) {
        if (static_cast<int32_t>(GetTickCount() - end) > 0)
            return false;
        // The timer wakes GetMessageA every 15 ms, so the deadline is kept.
        if (!GetMessageA(&msg, nullptr, 0, 0))
            return done();
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

int ShellGl::Ticks()
{
    Ogre::Root* root = Ogre::Root::getSingletonPtr();
    // Before OGRE's root exists the count stays 0, so PumpFrames then waits only for its deadline.
    return root ? static_cast<int>(root->getNextFrameNumber()) : 0;
}

bool ShellGl::PumpFrames(int frames)
{
    // From frame 40, PumpFrames(3) waits for frame 43 for at most 8000 ms.
    const int until = Ticks() + frames;
    // Software GL on a loaded machine may take a second for a full frame.
    return PumpUntil([&] { return Ticks() >= until; }, 5000 + frames * 1000);
}

void ShellGl::HideStartScreen() { CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(nullptr); }

void ShellGl::StartLevelFromList(int n)
{
    CGAGUIStart* start = CGAGUIManager::getSingleton().GetStart();
    const auto click = [&](const char* path) {
        CEGUI::Window* window = start->GetRoot()->getChild(path);
        CEGUI::MouseEventArgs args(window);
        args.button = CEGUI::LeftButton;
        // The click event fires on the window itself, so it lands whatever the layout or pointer
        // position.
        window->fireEvent(CEGUI::Window::EventMouseClick, args, CEGUI::Window::EventNamespace);
    };
    click("new_game");
    // Selected after "new_game" and before the OK click.
    start->GetLevelList()->setItemSelectState(static_cast<size_t>(n), true);
    click("level_list/ok");
}

CEGUI::Window* PlaceWindow(CEGUI::Window* parent, const char* type, float x, float y, float w, float h)
{
    CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type);
    window->setPosition(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)));
    window->setSize(CEGUI::USize(CEGUI::UDim(0, w), CEGUI::UDim(0, h)));
    // Without a parent the caller holds the window alone.
    if (parent)
        parent->addChild(window);
    return window;
}

// The default wait here is 10000 ms, twice the fixture's.
bool ShellGlPump(const std::function<bool()>& done, int ms) { return ShellGl::PumpUntil(done, ms); }

// Under AddressSanitizer: OGRE's Image frees with delete[] what its STBI codec got
// from malloc, when CEGUI loads an imageset. Not ours to mend; the other checks stay.
extern "C" const char* __asan_default_options() { return "alloc_dealloc_mismatch=0"; }
