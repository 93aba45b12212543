// Start-up where no window OpenGL can draw into can be had: the game reports why
// on standard error and ends with a failure code, without a box that needs a
// display and without touching a render system plug-in that failed to load.
// Each case runs in a child process of its own, as SDL's video state is global.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "GAMain.h"

namespace {

// The child's exit code is RunWinMain's answer.
[[noreturn]] void RunGameWith(const char* driver)
{
    setenv("SDL_VIDEODRIVER", driver, 1);
    // The game's plug-ins: the GL render system opens the X display as it loads.
    std::filesystem::copy_file(std::filesystem::path(YUNLEI_RUN_DIR) / "plugins.cfg", "plugins.cfg",
                               std::filesystem::copy_options::overwrite_existing);
    std::ofstream("resources.cfg") << "";
    std::_Exit(RunWinMain());
}

} // namespace

TEST(NoDisplay, StartupWithoutAnX11WindowReportsAndFails)
{
    const std::filesystem::path own = "NoDisplay";
    std::filesystem::create_directories(own);
    std::filesystem::current_path(own);
    // SDL draws nowhere: a window is made, but OpenGL has no X11 window to draw in.
    EXPECT_EXIT(RunGameWith("offscreen"), ::testing::ExitedWithCode(1), "Error: the main window has no X11 drawing area");
    // No video at all: the window cannot be made; the boxes fall back to their lines.
    EXPECT_EXIT(RunGameWith("no_such_driver"), ::testing::ExitedWithCode(0), "Error: 不能启动应用程序");
    std::filesystem::current_path("..");
}
