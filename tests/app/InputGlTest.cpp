// Keys, typed text and clicks sent through XTest (xdotool) to the running game
// reach a CEGUI edit box: SDL -> window messages -> OIS keyboard / WM_CHAR -> CEGUI.
#include "ShellGlFixture.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <CEGUI/CEGUI.h>

#include "GAMain.h"
#include "YourView.h"

namespace {

// Runs xdotool while the game runs its loop (xdotool maps a key for a character
// outside the keymap only for a moment).
bool Xdotool(const std::string& args)
{
    const std::string command = "xdotool " + args;
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0)
        return false;
    int status = 0;
    const bool finished = ShellGlPump([&] { return waitpid(pid, &status, WNOHANG) == pid; });
    return finished && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

TEST_F(ShellGl, TypedKeysAndClicksReachAnEditBox)
{
    ASSERT_TRUE(StartWinMain(nullptr));
    CEGUI::Window* root = CEGUI::WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    CEGUI::Window* edit = CEGUI::WindowManager::getSingleton().createWindow("WindowsLook/Editbox", "edit");
    edit->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 100), CEGUI::UDim(0, 100)));
    edit->setSize(CEGUI::USize(CEGUI::UDim(0, 300), CEGUI::UDim(0, 30)));
    edit->setFont("simhei-10");
    root->addChild(edit);
    ASSERT_TRUE(PumpFrames(2));
    EXPECT_FALSE(edit->isActive());

    const std::string window = std::to_string(GetNativeWindowHandle(GetMainWindow()));
    // A click activates the box: the pointer moves, a frame passes, then the button.
    ASSERT_TRUE(Xdotool("windowraise " + window + " windowfocus --sync " + window + " mousemove --window " + window +
                        " 150 115 sleep 0.2 click 1"));
    ASSERT_TRUE(PumpUntil([&] { return edit->isActive(); }, 3000));

    ASSERT_TRUE(Xdotool("windowfocus --sync " + window + " type --delay 30 'abc你好'"));
    ASSERT_TRUE(Xdotool("windowfocus --sync " + window + " key BackSpace"));
    const std::string want = "abc你";
    ASSERT_TRUE(PumpUntil([&] { return edit->getText() == CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(want.c_str())); }, 5000))
        << edit->getText().c_str();
}
