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

struct ShownMessageBox {
    std::string Text;
    std::string Caption;
};
extern std::vector<ShownMessageBox> g_MessageBoxes;

// PumpUntil for helpers outside the fixture.
bool ShellGlPump(const std::function<bool()>& done, int ms = 10000);

class ShellGl : public ::testing::Test {
public:
    void SetUp() override;
    // Writes a plugins.cfg that lacks the given plug-in.
    static void DropPlugin(const std::string& plugin);
    // Dispatches messages as the message loop does until `done` holds; false when
    // `ms` milliseconds pass first.
    static bool PumpUntil(const std::function<bool()>& done, int ms = 5000);
    // Runs `frames` ticks.
    static bool PumpFrames(int frames);
    static int Ticks();
    // Until the start screen exists, start-up goes straight into the first level;
    // tests that look at an empty scene and their own interface leave it first:
    // no map, no units, no GUI sheet.
    static void LeaveFirstLevel();
};
