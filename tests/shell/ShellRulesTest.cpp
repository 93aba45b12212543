/*
 * Table-driven checks of the shell's pure rules, the redraw countdown, window placement, render
 * system choice, message routing and default anisotropy, plus the window procedure called before
 * any view object exists. Each table row is one case, and failures print the row's inputs. The
 * cases fix the rules' edges: a countdown at 1 with a 0 ms frame stays, a window exactly as wide
 * as the work area is maximised, and an empty list or device name still gets an answer.
 */
#include <gtest/gtest.h>

#include "GAGlobals.h"
#include "GAMain.h"
#include "ShellRules.h"
#include "YourView.h"

TEST(ShellRules, RedrawCountdown)
{
    // countdown before the call, frame length in ms, whether it redraws, countdown after. A
    // positive count drops by the frame and redraws on reaching 0 or below: 10 - 33 gives -23 and
    // a redraw.
    struct Case {
        int countdown;
        uint32_t frame;
        bool redraw;
        int after;
    } cases[] = {
        {0, 15, false, 0},      // nothing pending
        {-5, 15, false, -5},    // ran out earlier
        {500, 15, false, 485},
        {15, 15, true, 0},      // reaching 0 redraws
        {10, 33, true, -23},
        {1, 0, false, 1},
        {1, 15, true, -14},     // the last millisecond still counts down
    };
    for (const Case& c : cases) {
        int countdown = c.countdown;
        // Streaming the inputs names the failing row.
        EXPECT_EQ(AdvanceRedrawCountdown(countdown, c.frame), c.redraw) << c.countdown << " - " << c.frame;
        EXPECT_EQ(countdown, c.after) << c.countdown << " - " << c.frame;
    }

    // After a paint, frames of 15 ms redraw once, on the 34th frame.
    int countdown = kRedrawDelay;
    int redraws = 0, frameOfRedraw = 0;
    for (int frame = 1; frame <= 100; ++frame)
        if (AdvanceRedrawCountdown(countdown, 15)) {
            ++redraws;
            frameOfRedraw = frame;
        }
    // Once below zero the count no longer moves, so later frames stay quiet.
    EXPECT_EQ(redraws, 1);
    EXPECT_EQ(frameOfRedraw, 34);
}

TEST(ShellRules, CentreOrMaximise)
{
    // Centred position is half the leftover space, truncated: (768 - 629) / 2 = 69.5 gives 69.
    // Equal to the work area in either direction already maximises.
    struct Case {
        int outerW, outerH, workW, workH;
        bool maximise;
        int x, y;
    } cases[] = {
        {800, 600, 1024, 768, false, 112, 84},
        {806, 629, 1024, 768, false, 109, 69}, // odd differences truncate
        {806, 629, 1920, 1040, false, 557, 205},
        {800, 600, 800, 700, true, 0, 0},      // width does not fit
        {800, 600, 1024, 600, true, 0, 0},     // height does not fit
        {900, 700, 800, 600, true, 0, 0},
    };
    for (const Case& c : cases) {
        WindowPlacement p = ChooseWindowPlacement(c.outerW, c.outerH, c.workW, c.workH);
        EXPECT_EQ(p.Maximise, c.maximise) << c.outerW << "x" << c.outerH << " in " << c.workW << "x" << c.workH;
        // A maximised window has no checked position.
        if (!c.maximise) {
            EXPECT_EQ(p.X, c.x);
            EXPECT_EQ(p.Y, c.y);
        }
    }
}

TEST(ShellRules, RenderSystemChoice)
{
    const std::string gl = "OpenGL Rendering Subsystem";
    const std::string d3d9 = "Direct3D9 Rendering Subsystem";
    const std::string d3d7 = "Direct3D7 Rendering Subsystem";
    const std::string gl3 = "OpenGL 3+ Rendering Subsystem";
    struct Case {
        std::vector<std::string> names;
        // chosen is an index into names, or -1. GL, Direct3D9 and Direct3D7 qualify; GL 3+ and
        // Vulkan do not, and the first qualifying name in list order wins.
        int chosen;
    } cases[] = {
        {{gl, d3d9}, 0},         // list order wins
        {{gl3, d3d9, gl}, 1},
        {{gl3, "Vulkan Rendering Subsystem", d3d7}, 2},
        {{gl3}, -1},             // nothing usable: start-up stops
        {{}, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseRenderSystem(c.names), c.chosen);
}

TEST(ShellRules, WindowProcedureTable)
{
    // Inputs are the message, wParam, whether the view exists and whether start-up ended; outputs
    // are the action, the button (0 left, 1 right) and whether the default procedure still runs.
    struct Case {
        UINT message;
        WPARAM wParam;
        bool viewExists, started;
        ShellAction action;
        int button;
        bool callDefault;
    } cases[] = {
        {WM_DESTROY, 0, false, false, ShellAction::Quit, 0, true},
        {WM_SIZE, 0, false, false, ShellAction::None, 0, true},
        {WM_SIZE, 0, true, false, ShellAction::Size, 0, true},
        {WM_PAINT, 0, false, false, ShellAction::None, 0, true}, // window creation paints first
        {WM_PAINT, 0, true, false, ShellAction::Paint, 0, true},
        {WM_SETCURSOR, 0, false, false, ShellAction::SetCursor, 0, true},
        {WM_SYSKEYDOWN, VK_MENU, true, true, ShellAction::None, 0, false}, // Alt: answered with 0
        {WM_SYSKEYDOWN, VK_F4, true, true, ShellAction::None, 0, true},    // Alt+F4 keeps closing
        {WM_TIMER, 0, true, false, ShellAction::None, 0, true},            // before start-up ended
        {WM_TIMER, 5, true, true, ShellAction::Tick, 0, true},             // any timer id
        {WM_CHAR, 'a', true, false, ShellAction::None, 0, true},
        {WM_CHAR, 'a', true, true, ShellAction::Char, 0, true},
        {WM_IME_STARTCOMPOSITION, 0, true, true, ShellAction::ImeStart, 0, true},
        {WM_IME_ENDCOMPOSITION, 0, true, true, ShellAction::ImeEnd, 0, true},
        {WM_MOUSEMOVE, 0, true, false, ShellAction::None, 0, true},
        {WM_MOUSEMOVE, 0, true, true, ShellAction::MouseMove, 0, true},
        {WM_LBUTTONDOWN, 0, true, true, ShellAction::MouseDown, 0, true},
        {WM_LBUTTONDBLCLK, 0, true, true, ShellAction::MouseDown, 0, true}, // a second press
        {WM_LBUTTONUP, 0, true, true, ShellAction::MouseUp, 0, true},
        {WM_RBUTTONDOWN, 0, true, true, ShellAction::MouseDown, 1, true},
        {WM_RBUTTONUP, 0, true, true, ShellAction::MouseUp, 1, true},
        {WM_RBUTTONDBLCLK, 0, true, true, ShellAction::None, 0, true},
        {WM_MOUSEWHEEL, 0, true, true, ShellAction::None, 0, true},
        {WM_MBUTTONDOWN, 0, true, true, ShellAction::None, 0, true},
        {WM_CLOSE, 0, true, true, ShellAction::None, 0, true}, // the default destroys the window
    };
    for (const Case& c : cases) {
        ShellRoute r = RouteShellMessage(c.message, c.wParam, c.viewExists, c.started);
        // Hex output matches how message numbers are usually read.
        EXPECT_EQ(r.Action, c.action) << std::hex << c.message << " " << c.wParam;
        EXPECT_EQ(r.Button, c.button) << std::hex << c.message;
        EXPECT_EQ(r.CallDefault, c.callDefault) << std::hex << c.message << " " << c.wParam;
    }
}

TEST(ShellRules, WindowProcedureBeforeTheApplicationObject)
{
    // The view singleton must be absent here, so this test relies on no earlier test in the
    // process having started the game.
    ASSERT_EQ(CYourView::getSingletonPtr(), nullptr);
    // Reset so that the last check shows that none of the calls armed a redraw.
    g_RedrawCountdown = 0;
    // Window creation's paint, an early timer and early input reach no object.
    EXPECT_EQ(MainWndProc(nullptr, WM_PAINT, 0, 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_TIMER, 0, 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_CHAR, 'x', 0), 0);
    EXPECT_EQ(MainWndProc(nullptr, WM_SYSKEYDOWN, VK_MENU, 0), 0);
    EXPECT_EQ(g_RedrawCountdown, 0);
}

TEST(ShellRules, NoAnisotropyOnSoftwareRasterisers)
{
    const struct {
        const char* device;
        int anisotropy;
    } cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", 1},
        {"softpipe", 1},
        {"Mesa DRI Intel(R) UHD Graphics 620 (KBL GT2)", 5},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", 5},
        {"", 5},
    };
    // Only the two software rasteriser names get 1; an empty name gets the hardware default.
    for (const auto& c : cases)
        EXPECT_EQ(DefaultAnisotropyFor(c.device), c.anisotropy) << c.device;
}
