/*
 * Pure decision functions for the shell: each takes plain values and returns a choice, leaving
 * every window and renderer call to its callers.
 */
#include "ShellRules.h"

bool AdvanceRedrawCountdown(int& countdown, uint32_t frameMilliseconds)
{
    // Zero or below means no redraw is pending, so the countdown fires once per paint: from 500
    // with 15 ms frames it reaches 5 after 33 frames and -10 on the 34th, which returns true;
    // later calls return false until a paint sets it again.
    if (countdown <= 0)
        return false;
    countdown -= static_cast<int>(frameMilliseconds);
    return countdown <= 0;
}

WindowPlacement ChooseWindowPlacement(int outerWidth, int outerHeight, int workWidth, int workHeight)
{
    WindowPlacement p;
    // An exact fit also maximises. Example: an outer 806 x 629 in a 1920 x 1040 work area gives X
    // = 557 and Y = 205 by integer halving.
    if (outerWidth >= workWidth || outerHeight >= workHeight) {
        p.Maximise = true;
        return p;
    }
    p.X = (workWidth - outerWidth) / 2;
    p.Y = (workHeight - outerHeight) / 2;
    return p;
}

int ChooseRenderSystem(const std::vector<std::string>& names)
{
    // The first entry of the list that matches any of the three names wins, so the list's order,
    // not the order of the names here, decides between two usable systems.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == "Direct3D9 Rendering Subsystem" || names[i] == "OpenGL Rendering Subsystem" ||
            names[i] == "Direct3D7 Rendering Subsystem")
            return static_cast<int>(i);
    return -1;
}

ShellRoute RouteShellMessage(UINT message, WPARAM wParam, bool viewExists, bool started)
{
    ShellRoute r;
    // An input action is only set once started; before that the action stays None, while
    // CallDefault stays true so DefWindowProcA still gets the message.
    auto input = [&](ShellAction action, int button = 0) {
        if (started) {
            r.Action = action;
            r.Button = button;
        }
    };
    switch (message) {
    case WM_DESTROY: r.Action = ShellAction::Quit; break;
    case WM_SIZE:
        if (viewExists)
            r.Action = ShellAction::Size;
        break;
    case WM_PAINT:
        // Window creation paints before the application object exists.
        if (viewExists)
            r.Action = ShellAction::Paint;
        break;
    case WM_SETCURSOR: r.Action = ShellAction::SetCursor; break;
    case WM_CHAR: input(ShellAction::Char); break;
    case WM_SYSKEYDOWN:
        // Alt alone would open the window menu and stall the game.
        if (wParam == VK_MENU)
            r.CallDefault = false;
        break;
    case WM_IME_STARTCOMPOSITION: input(ShellAction::ImeStart); break;
    case WM_IME_ENDCOMPOSITION: input(ShellAction::ImeEnd); break;
    case WM_TIMER: input(ShellAction::Tick); break;
    case WM_MOUSEMOVE: input(ShellAction::MouseMove); break;
    case WM_LBUTTONDOWN:
    // Under CS_DBLCLKS the second press of a double click arrives as WM_LBUTTONDBLCLK, so it
    // counts as a left press too.
    case WM_LBUTTONDBLCLK: input(ShellAction::MouseDown, 0); break;
    case WM_LBUTTONUP: input(ShellAction::MouseUp, 0); break;
    // Button 0 is the left button and 1 the right.
    case WM_RBUTTONDOWN: input(ShellAction::MouseDown, 1); break;
    case WM_RBUTTONUP: input(ShellAction::MouseUp, 1); break;
    default: break;
    }
    return r;
}

int DefaultAnisotropyFor(const std::string& device)
{
    // A case-sensitive substring match anywhere in the device name: any name that contains one of
    // these gets 1.
    for (const char* software : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (device.find(software) != std::string::npos)
            return 1;
    return 5;
}
