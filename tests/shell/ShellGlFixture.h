#pragma once
// The real start-up in the test's own folder, with the run folder's plugins.cfg,
// resources.cfg and data, and no game.cfg (all defaults). Message boxes are
// recorded instead of shown. Each test runs in its own process, so each starts
// the game once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "WinApi.h"

namespace CEGUI {
class Window;
}

struct ShownMessageBox {
    std::string Text;
    std::string Caption;
};
extern std::vector<ShownMessageBox> g_MessageBoxes;

// A window of CEGUI's `type` at (x, y), w x h pixels, added to `parent` when there is one.
CEGUI::Window* PlaceWindow(CEGUI::Window* parent, const char* type, float x, float y, float w, float h);

// PumpUntil for helpers outside the fixture.
bool ShellGlPump(const std::function<bool()>& done, int ms = 10000);

class ShellGl : public ::testing::Test {
public:
    void SetUp() override;
    // Writes a plugins.cfg that lacks the given plug-in.
    static void DropPlugin(const std::string& plugin);
    // Replaces the first `from` in resources.cfg by `to`; false when it holds no `from`.
    static bool ReplaceInResourcesCfg(const std::string& from, const std::string& to);
    // Dispatches messages as the message loop does until `done` holds; false when
    // `ms` milliseconds pass first.
    static bool PumpUntil(const std::function<bool()>& done, int ms = 5000);
    // Runs `frames` ticks.
    static bool PumpFrames(int frames);
    static int Ticks();
    // Start-up shows the start screen; tests that look at the bare 3D view and
    // their own interface take it off: no GUI sheet.
    static void HideStartScreen();
    // Starts level n from the start screen's level list: the start button, the
    // level's item, OK.
    static void StartLevelFromList(int n);
};
