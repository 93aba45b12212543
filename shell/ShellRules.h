#pragma once
// The shell's decisions as plain functions, so that they can be checked without a
// window or a screen: the interface redraw countdown, where the main window goes,
// which render system start-up takes, and what the window procedure does with
// each message.

#include <cstdint>
#include <string>
#include <vector>

#include "WinApi.h"

// Milliseconds that a paint message gives the interface before it is redrawn.
constexpr int kRedrawDelay = 500;

// Step 1 of the tick: a pending countdown loses the previous frame's duration;
// true when it thereby ran out, and the interface must be drawn again now.
bool AdvanceRedrawCountdown(int& countdown, uint32_t frameMilliseconds);

struct WindowPlacement {
    bool Maximise = false;
    int X = 0; // screen position of the outer window when centred
    int Y = 0;
};

// Centre in the work area when the outer size fits in it in both directions,
// else maximise. The work area's own left and top are not added.
WindowPlacement ChooseWindowPlacement(int outerWidth, int outerHeight, int workWidth, int workHeight);

// The first render system of the list that the game can use; -1 when none.
int ChooseRenderSystem(const std::vector<std::string>& names);

// The texture anisotropy materials get by default on the GL device named `device`
// (GL_RENDERER): 5, except on Mesa's software rasterisers, which get 1 (none).
// llvmpipe's anisotropic sampler can loop for a minute over one tile when a
// textured face turns edge-on to the camera, as the animated boxes of unit models
// do: the frame then waits in the buffer swap.
int DefaultAnisotropyFor(const std::string& device);

enum class ShellAction {
    None,
    Quit,          // PostQuitMessage(0)
    Size,          // CYourView::OnSize
    Paint,         // print the repaint line, then CYourView::OnPaint
    SetCursor,     // show the kept cursor again
    Char,          // CGAInput::InjectChar(wParam)
    ImeStart,      // CGAInput::SetImeComposing(true)
    ImeEnd,        // CGAInput::SetImeComposing(false)
    Tick,          // CYourView::Tick
    MouseMove,     // CGAInput::MouseMove(low word, high word of lParam)
    MouseDown,     // CGAInput::MouseDown(Button)
    MouseUp,       // CGAInput::MouseUp(Button)
};

struct ShellRoute {
    ShellAction Action = ShellAction::None;
    int Button = 0;
    bool CallDefault = true; // also hand the message to DefWindowProcA and return its result
};

// The window procedure's table. `viewExists`: the application object has been
// constructed (paint and size go to it); `started`: start-up has finished and the
// input object exists (timer, mouse, character and input-method messages before
// that are ignored).
ShellRoute RouteShellMessage(UINT message, WPARAM wParam, bool viewExists, bool started);
