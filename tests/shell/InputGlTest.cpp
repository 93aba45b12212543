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
    // Another test's window may pop up over ours in between: raise and try again.
    for (int attempt = 0; attempt < 3 && !edit->isActive(); ++attempt) {
        ASSERT_TRUE(Xdotool("windowraise " + window + " windowfocus --sync " + window + " mousemove --window " +
                            window + " 150 115 sleep 0.2 click 1"));
        PumpUntil([&] { return edit->isActive(); }, 1000);
    }
    ASSERT_TRUE(edit->isActive());

    auto textIs = [&](const std::string& utf8) {
        return edit->getText() == CEGUI::String(reinterpret_cast<const CEGUI::utf8*>(utf8.c_str()));
    };
    const std::string focus = "windowfocus --sync " + window + " ";
    ASSERT_TRUE(Xdotool(focus + "type --delay 30 abc"));
    ASSERT_TRUE(PumpUntil([&] { return textIs("abc"); })) << edit->getText().c_str();
    // Backspace comes through the OIS keyboard.
    ASSERT_TRUE(Xdotool(focus + "key BackSpace"));
    ASSERT_TRUE(PumpUntil([&] { return textIs("ab"); })) << edit->getText().c_str();
    // Chinese text arrives as GBK bytes and is paired back into characters. xdotool
    // maps such a character to a key only between its press and its release (half
    // the delay), and a busy machine may read the key after that: the delay keeps
    // the key mapped a while, and a lost character is typed again.
    for (int attempt = 0; attempt < 3 && !textIs("ab你"); ++attempt) {
        ASSERT_TRUE(Xdotool(focus + "type --delay 600 你"));
        PumpUntil([&] { return textIs("ab你"); }, 1000);
    }
    EXPECT_TRUE(textIs("ab你")) << edit->getText().c_str();
}
