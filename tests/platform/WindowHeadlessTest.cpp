// The window layer without a display: SDL's "dummy" video driver makes real SDL
// windows that draw nowhere, and input arrives as SDL events pushed here, so the
// translation into window messages is checked on every run, not only under Xvfb.
// Each test runs in a process of its own (SDL's video state and the registered
// classes are global).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <OISFactoryCreator.h>
#include <OISKeyboard.h>
#include <SDL.h>
#include <unistd.h>

#include "Clock.h"
#include "CursorFile.h"
#include "Gbk.h"
#include "RecordedMessages.h"
#include "SdlKeyboard.h"
#include "WinApi.h"

namespace {

class WindowHeadless : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        g_Seen.clear();
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "headless";
        ASSERT_TRUE(RegisterClassA(&wc));
        // The same name again is refused.
        EXPECT_FALSE(RegisterClassA(&wc));
        m_Window = CreateWindowExA(0, "headless", "test", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 10, 20,
                                   800, 600, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_Window);
        m_Id = SDL_GetWindowID(SDL_GetWindowFromID(1)) ? 1u : 0u;
        ASSERT_EQ(m_Id, 1u);
    }

    // Hands the pushed events to the layer and dispatches every message it makes.
    static void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_PAINT && msg.message != WM_QUIT) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The messages the layer posts for the pushed events, without dispatching them.
    static std::vector<MSG> Posted()
    {
        std::vector<MSG> out;
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message != WM_PAINT && msg.message != WM_TIMER)
            out.push_back(msg);
        return out;
    }

    void Key(SDL_Keycode sym, SDL_Scancode scancode, bool down, Uint16 mod = 0, Uint8 repeat = 0,
             Uint32 window = 1)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.windowID = window;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat;
        e.key.keysym.sym = sym;
        e.key.keysym.scancode = scancode;
        e.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Button(Uint8 button, bool down, Uint8 clicks, int x, int y, Uint32 which = 0, Uint32 window = 1)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.windowID = window;
        e.button.which = which;
        e.button.button = button;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = clicks;
        e.button.x = x;
        e.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Motion(int x, int y, Uint32 which = 0)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = 1;
        e.motion.which = which;
        e.motion.x = x;
        e.motion.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Wheel(int y)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.windowID = 1;
        e.wheel.y = y;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Text(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTINPUT;
        e.text.windowID = 1;
        std::strncpy(e.text.text, utf8, sizeof(e.text.text) - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void Editing(const char* utf8)
    {
        SDL_Event e{};
        e.type = SDL_TEXTEDITING;
        e.edit.windowID = 1;
        std::strncpy(e.edit.text, utf8, sizeof(e.edit.text) - 1);
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }
    void WindowEvent(Uint8 event)
    {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.windowID = 1;
        e.window.event = event;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
    }

    HWND m_Window = nullptr;
    Uint32 m_Id = 0;
};

RECT Rect(int left, int top, int right, int bottom)
{
    RECT r;
    r.left = left;
    r.top = top;
    r.right = right;
    r.bottom = bottom;
    return r;
}

::testing::AssertionResult SameRect(const RECT& got, const RECT& want)
{
    if (got.left == want.left && got.top == want.top && got.right == want.right && got.bottom == want.bottom)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.left << ", " << got.top << ", " << got.right << ", "
                                         << got.bottom << "), want (" << want.left << ", " << want.top << ", "
                                         << want.right << ", " << want.bottom << ")";
}

} // namespace

// Without a window manager there is no frame: the outer rectangle is the drawing
// area placed where asked, and every change of the drawing area sends one WM_SIZE.
TEST_F(WindowHeadless, PlacementSizeMessagesAndStyles)
{
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(800, 600));
    RECT r;
    ASSERT_TRUE(GetWindowRect(m_Window, &r));
    EXPECT_TRUE(SameRect(r, Rect(10, 20, 810, 620)));
    ASSERT_TRUE(GetClientRect(m_Window, &r));
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 800, 600)));
    EXPECT_FALSE(GetWindowRect(m_Window, nullptr));
    EXPECT_EQ(GetNativeWindowHandle(m_Window), 0u); // no X11 window behind a dummy one

    g_Seen.clear();
    ASSERT_TRUE(MoveWindow(m_Window, 30, 40, 640, 480, 0));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(640, 480));
    GetWindowRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(30, 40, 670, 520)));
    // Moving without resizing sends nothing.
    g_Seen.clear();
    ASSERT_TRUE(MoveWindow(m_Window, 50, 60, 640, 480, 0));
    EXPECT_TRUE(Seen(WM_SIZE).empty());

    // SetWindowPos keeps what its flags say it keeps.
    struct PosCase {
        const char* what;
        int x, y, width, height;
        UINT flags;
        RECT want;
    } posCases[] = {
        {"no move", 0, 0, 320, 200, SWP_NOMOVE | SWP_NOZORDER, Rect(50, 60, 370, 260)},
        {"no size", 5, 6, 1, 1, SWP_NOSIZE, Rect(5, 6, 325, 206)},
        {"both", 7, 8, 400, 300, 0, Rect(7, 8, 407, 308)},
        {"neither", 100, 100, 9, 9, SWP_NOMOVE | SWP_NOSIZE, Rect(7, 8, 407, 308)},
    };
    for (const PosCase& c : posCases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(SetWindowPos(m_Window, nullptr, c.x, c.y, c.width, c.height, c.flags));
        GetWindowRect(m_Window, &r);
        EXPECT_TRUE(SameRect(r, c.want));
    }
    // Moving repaints when asked, SetWindowPos always.
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    struct PaintCase {
        const char* what;
        bool (*move)(HWND);
        bool paints;
    } paintCases[] = {
        {"move without repaint", [](HWND h) { return MoveWindow(h, 1, 2, 300, 200, 0) != 0; }, false},
        {"move with repaint", [](HWND h) { return MoveWindow(h, 1, 2, 300, 200, 1) != 0; }, true},
        {"set position", [](HWND h) { return SetWindowPos(h, nullptr, 7, 8, 400, 300, SWP_NOZORDER) != 0; }, true},
    };
    for (const PaintCase& c : paintCases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(c.move(m_Window));
        const bool painted = PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE) && msg.message == WM_PAINT;
        EXPECT_EQ(painted, c.paints);
        if (painted)
            DispatchMessageA(&msg);
    }
    // A drawing area never shrinks below one pixel.
    MoveWindow(m_Window, 0, 0, 0, -5, 0);
    GetClientRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 1, 1)));
    MoveWindow(m_Window, 30, 40, 640, 480, 1);

    // Maximising fills the work area, restoring brings back the old rectangle.
    RECT work;
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_TRUE(SameRect(work, Rect(0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN))));
    EXPECT_GT(work.right, 640);
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, nullptr, 0));
    EXPECT_FALSE(SystemParametersInfoA(0, 0, &r, 0));
    EXPECT_EQ(GetSystemMetrics(42), 0);
    g_Seen.clear();
    EXPECT_TRUE(ShowWindow(m_Window, SW_SHOWMAXIMIZED)); // it was visible
    EXPECT_TRUE(IsZoomed(m_Window));
    GetWindowRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, work));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_MAXIMIZED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(work.right - work.left, work.bottom - work.top));
    // Maximised again: the rectangle to restore stays the one before the first.
    ShowWindow(m_Window, SW_SHOWMAXIMIZED);
    g_Seen.clear();
    ShowWindow(m_Window, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(m_Window));
    GetWindowRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(30, 40, 670, 520)));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(640, 480));
    // Moving a maximised window ends the maximised state.
    ShowWindow(m_Window, SW_SHOWMAXIMIZED);
    MoveWindow(m_Window, 30, 40, 640, 480, 0);
    EXPECT_FALSE(IsZoomed(m_Window));

    // Minimised: no drawing area, and restoring gives it back.
    g_Seen.clear();
    ShowWindow(m_Window, SW_MINIMIZE);
    GetClientRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 0, 0)));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, 0);
    g_Seen.clear();
    ShowWindow(m_Window, SW_RESTORE);
    GetClientRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 640, 480)));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
    // Maximising a minimised window restores it first.
    ShowWindow(m_Window, SW_SHOWMINIMIZED);
    ShowWindow(m_Window, SW_SHOWMAXIMIZED);
    GetClientRect(m_Window, &r);
    EXPECT_TRUE(SameRect(r, Rect(0, 0, work.right - work.left, work.bottom - work.top)));
    ShowWindow(m_Window, SW_RESTORE);

    // Each command answers whether the window was visible before it.
    struct ShowCase {
        int command;
        bool wasVisible;
    } showCases[] = {{SW_HIDE, true},       {SW_HIDE, false}, {SW_SHOW, false},
                     {SW_HIDE, true},       {SW_SHOWNORMAL, false}, {SW_HIDE, true},
                     {SW_RESTORE, false},   {SW_HIDE, true},  {SW_SHOWMAXIMIZED, false},
                     {SW_RESTORE, true},    {SW_HIDE, true},  {SW_SHOW, false}};
    for (const ShowCase& c : showCases)
        EXPECT_EQ(ShowWindow(m_Window, c.command) != 0, c.wasVisible) << "command " << c.command;

    // The style reads back as set; other indices are 0.
    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
    EXPECT_EQ(GetWindowLongA(m_Window, GWL_STYLE), static_cast<long>(style));
    EXPECT_EQ(GetWindowLongA(m_Window, 0), 0);
    EXPECT_EQ(SetWindowLongA(m_Window, GWL_STYLE, static_cast<long>(WS_POPUP | WS_VISIBLE)), static_cast<long>(style));
    EXPECT_EQ(SetWindowLongA(m_Window, 0, 5), 0);
    EXPECT_EQ(GetWindowLongA(m_Window, GWL_STYLE), static_cast<long>(WS_POPUP | WS_VISIBLE));
    // No frame without a window manager: AdjustWindowRect leaves the rectangle.
    r = Rect(0, 0, 800, 600);
    EXPECT_TRUE(AdjustWindowRect(&r, style, 0));
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 800, 600)));
    EXPECT_FALSE(AdjustWindowRect(nullptr, style, 0));

    // A window made at the default place still has the size asked for.
    HWND other = CreateWindowExA(0, "headless", nullptr, WS_POPUP, CW_USEDEFAULT, 0, 320, 240, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_TRUE(other);
    GetClientRect(other, &r);
    EXPECT_TRUE(SameRect(r, Rect(0, 0, 320, 240)));
    EXPECT_FALSE(CreateWindowExA(0, "no such class", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(CreateWindowExA(0, nullptr, "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
}

// Posted messages first, then WM_QUIT, then WM_PAINT (until validated), then timers.
TEST_F(WindowHeadless, PaintQuitAndTimers)
{
    MSG msg;
    // Made visible: a paint waits, and stays until the procedure validates.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, m_Window);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    ASSERT_TRUE(PostMessageA(m_Window, WM_NULL + 0x400, 3, 4));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x400u);
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_EQ(msg.lParam, 4);
    // UpdateWindow sends the pending paint; the default procedure validates it.
    g_Seen.clear();
    EXPECT_TRUE(UpdateWindow(m_Window));
    EXPECT_EQ(Seen(WM_PAINT).size(), 1u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(UpdateWindow(m_Window));
    EXPECT_EQ(Seen(WM_PAINT).size(), 1u);
    EXPECT_TRUE(InvalidateRect(m_Window, nullptr, 0));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessageA(&msg);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));

    // A window timer of id 0 is a timer too; the answer is non-zero.
    EXPECT_EQ(SetTimer(m_Window, 0, 5, nullptr), 1u);
    EXPECT_EQ(SetTimer(m_Window, 7, 5, nullptr), 7u);
    const uint32_t start = GetTickCount();
    int timers = 0;
    while (timers < 2 && GetMessageA(&msg, nullptr, 0, 0)) {
        EXPECT_EQ(msg.message, WM_TIMER);
        EXPECT_EQ(msg.hwnd, m_Window);
        ++timers;
    }
    EXPECT_EQ(timers, 2);
    EXPECT_GE(GetTickCount() - start, 4u);
    EXPECT_TRUE(KillTimer(m_Window, 0));
    EXPECT_FALSE(KillTimer(m_Window, 0));
    EXPECT_TRUE(KillTimer(m_Window, 7));

    // GetMessageA takes SDL's events too, as PeekMessageA does.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = 1;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_CLOSE);
    EXPECT_EQ(msg.hwnd, m_Window);

    // The default procedure answers 0 to what it handles and to what it ignores.
    for (UINT message : {WM_PAINT, WM_SYSKEYDOWN, WM_SETICON, WM_SIZE, WM_TIMER})
        EXPECT_EQ(DefWindowProcA(m_Window, message, 0, 0), 0) << message;

    // WM_QUIT ends GetMessageA's loop with the exit code, after what was posted.
    PostMessageA(m_Window, 0x401, 0, 0);
    PostQuitMessage(3);
    ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, 0x401u);
    EXPECT_FALSE(GetMessageA(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 3u);
}

// Key presses become WM_KEYDOWN/WM_KEYUP (WM_SYSKEY* with Alt or F10) with the
// virtual key and Windows' lParam bits: repeat count 1, scan code in bits 16..23,
// Alt in bit 29, previous state in bit 30, released in bit 31.
TEST_F(WindowHeadless, KeysBecomeWindowsKeyMessages)
{
    struct Case {
        const char* what;
        SDL_Keycode sym;
        SDL_Scancode scancode;
        bool down;
        Uint16 mod;
        Uint8 repeat;
        UINT message;
        WPARAM vk;
        LPARAM extraBits;
    };
    const LPARAM alt = LPARAM(1) << 29, previous = LPARAM(1) << 30, released = LPARAM(1) << 31;
    const Case cases[] = {
        {"a", SDLK_a, SDL_SCANCODE_A, true, 0, 0, WM_KEYDOWN, 'A', 0},
        {"z", SDLK_z, SDL_SCANCODE_Z, true, 0, 0, WM_KEYDOWN, 'Z', 0},
        {"0", SDLK_0, SDL_SCANCODE_0, true, 0, 0, WM_KEYDOWN, '0', 0},
        {"9", SDLK_9, SDL_SCANCODE_9, true, 0, 0, WM_KEYDOWN, '9', 0},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, true, 0, 0, WM_KEYDOWN, VK_F1, 0},
        {"F12", SDLK_F12, SDL_SCANCODE_F12, true, 0, 0, WM_KEYDOWN, VK_F1 + 11, 0},
        {"F10 is a system key", SDLK_F10, SDL_SCANCODE_F10, true, 0, 0, WM_SYSKEYDOWN, VK_F10, 0},
        {"F13 has no virtual key", SDLK_F13, SDL_SCANCODE_F13, true, 0, 0, WM_KEYDOWN, 0, 0},
        {"backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, true, 0, 0, WM_KEYDOWN, VK_BACK, 0},
        {"tab", SDLK_TAB, SDL_SCANCODE_TAB, true, 0, 0, WM_KEYDOWN, VK_TAB, 0},
        {"return", SDLK_RETURN, SDL_SCANCODE_RETURN, true, 0, 0, WM_KEYDOWN, VK_RETURN, 0},
        {"keypad enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, true, 0, 0, WM_KEYDOWN, VK_RETURN, 0},
        {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, true, 0, 0, WM_KEYDOWN, VK_ESCAPE, 0},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, true, 0, 0, WM_KEYDOWN, VK_SPACE, 0},
        {"left shift", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true, 0, 0, WM_KEYDOWN, VK_SHIFT, 0},
        {"right shift", SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, true, 0, 0, WM_KEYDOWN, VK_SHIFT, 0},
        {"left ctrl", SDLK_LCTRL, SDL_SCANCODE_LCTRL, true, 0, 0, WM_KEYDOWN, VK_CONTROL, 0},
        {"right ctrl", SDLK_RCTRL, SDL_SCANCODE_RCTRL, true, 0, 0, WM_KEYDOWN, VK_CONTROL, 0},
        {"left alt", SDLK_LALT, SDL_SCANCODE_LALT, true, 0, 0, WM_SYSKEYDOWN, VK_MENU, alt},
        {"right alt", SDLK_RALT, SDL_SCANCODE_RALT, true, 0, 0, WM_SYSKEYDOWN, VK_MENU, alt},
        {"left", SDLK_LEFT, SDL_SCANCODE_LEFT, true, 0, 0, WM_KEYDOWN, 0x25, 0},
        {"up", SDLK_UP, SDL_SCANCODE_UP, true, 0, 0, WM_KEYDOWN, 0x26, 0},
        {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, true, 0, 0, WM_KEYDOWN, 0x27, 0},
        {"down", SDLK_DOWN, SDL_SCANCODE_DOWN, true, 0, 0, WM_KEYDOWN, 0x28, 0},
        {"delete", SDLK_DELETE, SDL_SCANCODE_DELETE, true, 0, 0, WM_KEYDOWN, 0x2E, 0},
        {"x with alt held", SDLK_x, SDL_SCANCODE_X, true, KMOD_LALT, 0, WM_SYSKEYDOWN, 'X', alt},
        {"x with ctrl held", SDLK_x, SDL_SCANCODE_X, true, KMOD_LCTRL, 0, WM_KEYDOWN, 'X', 0},
        {"held a repeating", SDLK_a, SDL_SCANCODE_A, true, 0, 1, WM_KEYDOWN, 'A', previous},
        {"a released", SDLK_a, SDL_SCANCODE_A, false, 0, 0, WM_KEYUP, 'A', previous | released},
        {"alt released", SDLK_LALT, SDL_SCANCODE_LALT, false, 0, 0, WM_SYSKEYUP, VK_MENU, alt | previous | released},
        {"F10 released", SDLK_F10, SDL_SCANCODE_F10, false, 0, 0, WM_SYSKEYUP, VK_F10, previous | released},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Key(c.sym, c.scancode, c.down, c.mod, c.repeat);
        const std::vector<MSG> posted = Posted();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].hwnd, m_Window);
        EXPECT_EQ(posted[0].message, c.message);
        EXPECT_EQ(posted[0].wParam, c.vk);
        EXPECT_EQ(posted[0].lParam, 1 | (LPARAM(c.scancode & 0xFF) << 16) | c.extraBits);
    }
    // A key for no window of ours posts nothing.
    Key(SDLK_a, SDL_SCANCODE_A, true, 0, 0, 99);
    EXPECT_TRUE(Posted().empty());
}

TEST_F(WindowHeadless, TranslateMakesCharactersOfEditingKeysOnly)
{
    struct Case {
        UINT message;
        WPARAM vk;
        bool character;
    } cases[] = {
        {WM_KEYDOWN, VK_BACK, true},   {WM_KEYDOWN, VK_TAB, true},    {WM_KEYDOWN, VK_RETURN, true},
        {WM_KEYDOWN, VK_ESCAPE, true}, {WM_KEYDOWN, 'A', false},      {WM_KEYDOWN, VK_SPACE, false},
        {WM_KEYUP, VK_BACK, false},    {WM_SYSKEYDOWN, VK_RETURN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.message) + " " + std::to_string(c.vk));
        const MSG key{m_Window, c.message, c.vk, 0x1C0001, 0};
        EXPECT_EQ(TranslateMessage(&key), c.character ? 1 : 0);
        const std::vector<MSG> posted = Posted();
        if (c.character) {
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].message, WM_CHAR);
            EXPECT_EQ(posted[0].wParam, c.vk);
            EXPECT_EQ(posted[0].lParam, 0x1C0001);
        } else {
            EXPECT_TRUE(posted.empty());
        }
    }
    EXPECT_EQ(TranslateMessage(nullptr), 0);
}

// Typed text arrives as GBK bytes, one WM_CHAR each; an input method's composition
// is bracketed by WM_IME_STARTCOMPOSITION and WM_IME_ENDCOMPOSITION.
TEST_F(WindowHeadless, TypedTextAndComposition)
{
    auto messages = [](const std::vector<MSG>& posted) {
        std::vector<std::pair<UINT, WPARAM>> out;
        for (const MSG& m : posted)
            out.emplace_back(m.message, m.wParam);
        return out;
    };
    using Got = std::vector<std::pair<UINT, WPARAM>>;
    Text("a\xE4\xBA\x91"); // a云
    const std::vector<MSG> typed = Posted();
    EXPECT_EQ(messages(typed), (Got{{WM_CHAR, 'a'}, {WM_CHAR, 0xD4}, {WM_CHAR, 0xC6}}));
    for (const MSG& m : typed)
        EXPECT_EQ(m.lParam, 1); // a repeat count of one
    // An empty composition when none runs says nothing.
    Editing("");
    EXPECT_TRUE(Posted().empty());
    Editing("y");
    EXPECT_EQ(messages(Posted()), (Got{{WM_IME_STARTCOMPOSITION, 0}}));
    Editing("yu");
    EXPECT_TRUE(Posted().empty());
    // The chosen text ends the composition.
    Text("\xE4\xBA\x91");
    EXPECT_EQ(messages(Posted()), (Got{{WM_CHAR, 0xD4}, {WM_CHAR, 0xC6}, {WM_IME_ENDCOMPOSITION, 0}}));
    Text("b");
    EXPECT_EQ(messages(Posted()), (Got{{WM_CHAR, 'b'}}));
    // A composition given up ends too.
    Editing("y");
    Editing("");
    EXPECT_EQ(messages(Posted()), (Got{{WM_IME_STARTCOMPOSITION, 0}, {WM_IME_ENDCOMPOSITION, 0}}));
    EXPECT_TRUE(ImmIsIME());
}

// Buttons: every second click of a series is a double click for a class that asks
// for them; touches, other buttons and other windows post nothing.
TEST_F(WindowHeadless, MouseButtonsMovesAndWheel)
{
    struct Case {
        const char* what;
        Uint8 button;
        bool down;
        Uint8 clicks;
        Uint32 which;
        UINT message; // 0: nothing posted
    } cases[] = {
        {"left down", SDL_BUTTON_LEFT, true, 1, 0, WM_LBUTTONDOWN},
        {"left up", SDL_BUTTON_LEFT, false, 1, 0, WM_LBUTTONUP},
        {"left second click", SDL_BUTTON_LEFT, true, 2, 0, WM_LBUTTONDBLCLK},
        {"left second click released", SDL_BUTTON_LEFT, false, 2, 0, WM_LBUTTONUP},
        {"left third click", SDL_BUTTON_LEFT, true, 3, 0, WM_LBUTTONDOWN},
        {"left fourth click", SDL_BUTTON_LEFT, true, 4, 0, WM_LBUTTONDBLCLK},
        {"right down", SDL_BUTTON_RIGHT, true, 1, 0, WM_RBUTTONDOWN},
        {"right second click", SDL_BUTTON_RIGHT, true, 2, 0, WM_RBUTTONDBLCLK},
        {"right up", SDL_BUTTON_RIGHT, false, 2, 0, WM_RBUTTONUP},
        {"middle second click", SDL_BUTTON_MIDDLE, true, 2, 0, WM_MBUTTONDOWN},
        {"middle up", SDL_BUTTON_MIDDLE, false, 1, 0, WM_MBUTTONUP},
        {"side button", SDL_BUTTON_X1, true, 1, 0, 0},
        {"touch", SDL_BUTTON_LEFT, true, 1, SDL_TOUCH_MOUSEID, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Button(c.button, c.down, c.clicks, 301, 517, c.which);
        const std::vector<MSG> posted = Posted();
        if (!c.message) {
            EXPECT_TRUE(posted.empty());
            continue;
        }
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0].message, c.message);
        EXPECT_EQ(posted[0].hwnd, m_Window);
        // The position as the window procedure reads it back.
        EXPECT_EQ(LOWORD(static_cast<uintptr_t>(posted[0].lParam)), 301u);
        EXPECT_EQ(HIWORD(static_cast<uintptr_t>(posted[0].lParam)), 517u);
    }
    Button(SDL_BUTTON_LEFT, true, 1, 1, 1, 0, 99);
    EXPECT_TRUE(Posted().empty());

    // Moves in a row become one, at the last place; touch moves are not the mouse's.
    Motion(1, 2);
    Motion(3, 4);
    Motion(9, 9, SDL_TOUCH_MOUSEID);
    std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(posted[0].lParam, MAKELPARAM(3, 4));

    // One wheel notch is 120 in the high word, signed.
    Wheel(1);
    Wheel(-2);
    posted = Posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].message, WM_MOUSEWHEEL);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(posted[0].wParam)), 120);
    EXPECT_EQ(static_cast<int16_t>(HIWORD(posted[1].wParam)), -240);
}

TEST_F(WindowHeadless, ClassWithoutDoubleClicksGetsPlainClicks)
{
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "plain";
    ASSERT_TRUE(RegisterClassA(&wc));
    // The first window is destroyed so that the new one is the only one.
    ASSERT_TRUE(DestroyWindow(m_Window));
    HWND plain = CreateWindowExA(0, "plain", "p", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(plain);
    Button(SDL_BUTTON_LEFT, true, 2, 5, 5, 0, SDL_GetWindowID(SDL_GetWindowFromID(2)) ? 2 : 0);
    const std::vector<MSG> posted = Posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, plain);
    EXPECT_EQ(posted[0].message, WM_LBUTTONDOWN);
}

// Closing goes through WM_CLOSE; the default procedure destroys the window, which
// gets WM_DESTROY and then refuses every call, and its messages and timers go.
TEST_F(WindowHeadless, CloseDestroysAndForgetsTheWindow)
{
    // Alt+F4 closes; F4 alone does not.
    SendMessageA(m_Window, WM_SYSKEYDOWN, VK_F4, 0);
    EXPECT_TRUE(Seen(WM_CLOSE).empty());
    SendMessageA(m_Window, WM_SYSKEYDOWN, 'X', LPARAM(1) << 29);
    EXPECT_TRUE(Seen(WM_CLOSE).empty());

    SetTimer(m_Window, 1, 1, nullptr);
    PostMessageA(m_Window, 0x400, 0, 0);
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x400u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_CLOSE);
    PostMessageA(m_Window, 0x402, 0, 0);
    g_Seen.clear();
    DispatchMessageA(&msg);
    ASSERT_EQ(g_Seen.size(), 2u);
    EXPECT_EQ(g_Seen[0].message, WM_CLOSE);
    EXPECT_EQ(g_Seen[1].message, WM_DESTROY);

    // Nothing of the window is left to deliver, and every call on it fails.
    usleep(3000);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    RECT r;
    EXPECT_FALSE(GetClientRect(m_Window, &r));
    EXPECT_FALSE(GetWindowRect(m_Window, &r));
    EXPECT_FALSE(PostMessageA(m_Window, 0x400, 0, 0));
    EXPECT_FALSE(ShowWindow(m_Window, SW_SHOW));
    EXPECT_FALSE(MoveWindow(m_Window, 0, 0, 10, 10, 1));
    EXPECT_FALSE(SetWindowPos(m_Window, nullptr, 0, 0, 10, 10, 0));
    EXPECT_FALSE(UpdateWindow(m_Window));
    EXPECT_FALSE(InvalidateRect(m_Window, nullptr, 0));
    EXPECT_FALSE(DestroyWindow(m_Window));
    EXPECT_FALSE(IsZoomed(m_Window));
    EXPECT_EQ(SetTimer(m_Window, 1, 1, nullptr), 0u);
    EXPECT_EQ(GetWindowLongA(m_Window, GWL_STYLE), 0);
    g_Seen.clear();
    EXPECT_EQ(SendMessageA(m_Window, 0x400, 0, 0), 0);
    EXPECT_EQ(DispatchMessageA(&msg), 0);
    EXPECT_TRUE(g_Seen.empty());
    // Messages for no window still travel.
    EXPECT_TRUE(PostMessageA(nullptr, 0x403, 0, 0));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, 0x403u);
}

TEST_F(WindowHeadless, AltF4Closes)
{
    Key(SDLK_F4, SDL_SCANCODE_F4, true, KMOD_LALT);
    Pump();
    EXPECT_EQ(Seen(WM_SYSKEYDOWN).size(), 1u);
    EXPECT_EQ(Seen(WM_CLOSE).size(), 1u);
    EXPECT_EQ(Seen(WM_DESTROY).size(), 1u);
}

// The window manager's events: exposure asks for a paint; minimising and restoring
// tell the new drawing area; restoring a window that was not minimised says nothing.
TEST_F(WindowHeadless, WindowManagerEvents)
{
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageA(&msg); // the first paint
    ASSERT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    WindowEvent(SDL_WINDOWEVENT_EXPOSED);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessageA(&msg);

    g_Seen.clear();
    WindowEvent(SDL_WINDOWEVENT_RESTORED);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(g_Seen.empty());

    WindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_MINIMIZED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, 0);

    g_Seen.clear();
    WindowEvent(SDL_WINDOWEVENT_RESTORED);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    DispatchMessageA(&msg);
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(800, 600));

    g_Seen.clear();
    WindowEvent(SDL_WINDOWEVENT_MAXIMIZED);
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_MAXIMIZED);
    EXPECT_TRUE(IsZoomed(m_Window));
    // A size event with an unchanged size and state says nothing.
    g_Seen.clear();
    WindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED);
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    EXPECT_TRUE(Seen(WM_SIZE).empty());
}

// The icon comes from an .ico file; a missing or unreadable file gives no icon and
// no cursor. (SDL's dummy driver makes no cursors: the shown cursor is checked
// under X, in the window tests with a display.)
TEST_F(WindowHeadless, IconFromFileAndUnreadableFilesRefused)
{
    CursorImage image;
    image.Width = image.Height = 4;
    image.Rgba.assign(4 * 4 * 4, 255);
    const std::vector<uint8_t> bytes = EncodeCursorFile(image);
    struct File {
        const char* name;
        size_t size;
    } files[] = {{"window.ico", bytes.size()}, {"broken.ico", 10}};
    for (const File& file : files) {
        FILE* f = std::fopen(file.name, "wb");
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, file.size, f);
        std::fclose(f);
    }
    for (const char* bad : {"missing.cur", "broken.ico"}) {
        EXPECT_EQ(LoadCursorFromFileA(bad), nullptr) << bad;
        EXPECT_EQ(LoadIconFromFileA(bad), nullptr) << bad;
    }
    EXPECT_EQ(LoadCursorFromFileA(nullptr), nullptr);
    EXPECT_EQ(LoadIconFromFileA(nullptr), nullptr);
    EXPECT_FALSE(DestroyCursor(nullptr));

    HICON icon = LoadIconFromFileA("window.ico");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(SendMessageA(m_Window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon)), 0);
}

namespace {

struct LocaleCase {
    const char* lcAll;
    const char* lcCtype;
    const char* lang;
    const char* want; // LC_ALL afterwards; null: unset
};

// Starts the window layer in that environment; true when LC_ALL is then as wanted.
bool StartsWithLocale(const LocaleCase& c)
{
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    const char* values[] = {c.lcAll, c.lcCtype, c.lang};
    for (int i = 0; i < 3; ++i) {
        if (values[i])
            setenv(names[i], values[i], 1);
        else
            unsetenv(names[i]);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "locale";
    if (!RegisterClassA(&wc))
        return false;
    const char* now = std::getenv("LC_ALL");
    return c.want ? (now && std::strcmp(now, c.want) == 0) : now == nullptr;
}

} // namespace

// Typed Chinese text needs an input method opened in a Unicode locale: a bare "C"
// or "POSIX" locale is replaced by C.UTF-8 when the window layer starts, any other
// locale the player chose is left alone. The first variable set decides, as for
// setlocale.
TEST(WindowLocale, BareLocaleIsReplacedForTextInput)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const LocaleCase cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", nullptr},
        {nullptr, nullptr, "C", "C.UTF-8"},
        {nullptr, nullptr, "POSIX", "C.UTF-8"},
        {nullptr, nullptr, nullptr, "C.UTF-8"},
        {"", "C", "zh_CN.UTF-8", "C.UTF-8"},
        {nullptr, "en_US.UTF-8", "C", nullptr},
        {"zh_CN.GBK", nullptr, "C", "zh_CN.GBK"},
    };
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EXIT(std::exit(StartsWithLocale(c) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(WindowHeadless, MessageBoxWithoutADisplayIsALine)
{
    static std::string s_Asked;
    SetMessageBoxHook([](const char* text, const char* caption) {
        s_Asked = std::string(caption) + "|" + text;
        return 7;
    });
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(MessageBoxA(m_Window, "text", "caption", MB_OK), 7);
    EXPECT_EQ(s_Asked, "caption|text");
    SetMessageBoxHook(nullptr);
    // The dummy driver shows nothing: the line on standard error is the report.
    EXPECT_EQ(MessageBoxA(m_Window, nullptr, "Error", MB_ICONERROR), IDOK);
    // The game's text is GBK: the line reads in UTF-8, the hook gets the bytes it was given.
    SetMessageBoxHook([](const char* text, const char* caption) {
        s_Asked = std::string(caption) + "|" + text;
        return 7;
    });
    EXPECT_EQ(MessageBoxA(m_Window, Utf8ToGbk("没有此怪物").c_str(), Utf8ToGbk("错误").c_str(), MB_OK), 7);
    EXPECT_EQ(s_Asked, Utf8ToGbk("错误|没有此怪物"));
    SetMessageBoxHook(nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "caption: text\nError: \n错误: 没有此怪物\n");
}

// Showing, maximising and restoring change what the player sees, so each asks for
// a paint; hiding and minimising leave nothing to draw.
TEST_F(WindowHeadless, ShowCommandsThatRevealTheWindowAskForAPaint)
{
    auto settle = [] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    };
    auto paintPending = [] {
        MSG msg;
        return PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == WM_PAINT;
    };
    const struct Step {
        const char* what;
        int command;
        bool paints;
    } steps[] = {
        {"maximise", SW_SHOWMAXIMIZED, true}, {"restore from maximised", SW_RESTORE, true},
        {"minimise", SW_MINIMIZE, false},     {"restore from minimised", SW_RESTORE, true},
        {"hide", SW_HIDE, false},             {"show again", SW_SHOW, true},
        {"maximise again", SW_SHOWMAXIMIZED, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        settle();
        ASSERT_FALSE(paintPending());
        ShowWindow(m_Window, s.command);
        EXPECT_EQ(paintPending(), s.paints);
    }
}

// The window procedure's answer is what SendMessageA and DispatchMessageA return.
TEST_F(WindowHeadless, TheProcedureAnswersSendAndDispatch)
{
    WNDCLASSA wc;
    wc.lpfnWndProc = [](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return message == 0x400 ? static_cast<LRESULT>(wParam) * 1000 + lParam : 0;
    };
    wc.lpszClassName = "answers";
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND w = CreateWindowExA(0, "answers", "a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(w);
    EXPECT_EQ(SendMessageA(w, 0x400, 4, 2), 4002);
    const MSG msg{w, 0x400, 7, 5, 0};
    EXPECT_EQ(DispatchMessageA(&msg), 7005);
    EXPECT_EQ(DispatchMessageA(nullptr), 0);
    const MSG nowhere{nullptr, 0x400, 7, 5, 0};
    EXPECT_EQ(DispatchMessageA(&nowhere), 0);
}

// A class needs a name and a procedure; a refused class makes no windows.
TEST_F(WindowHeadless, ClassesWithoutANameOrProcedureAreRefused)
{
    WNDCLASSA noName;
    noName.lpfnWndProc = RecordingProc;
    WNDCLASSA noProc;
    noProc.lpszClassName = "no procedure";
    EXPECT_FALSE(RegisterClassA(nullptr));
    EXPECT_FALSE(RegisterClassA(&noName));
    EXPECT_FALSE(RegisterClassA(&noProc));
    EXPECT_FALSE(CreateWindowExA(0, "no procedure", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
}

// The style decides the SDL window: a caption gives a bordered window, a thick
// frame a resizable one, WS_VISIBLE a shown one (with its first paint waiting).
// (The dummy driver cannot change them later: SetWindowLongA is checked under X.)
TEST_F(WindowHeadless, StyleDecidesBorderResizingAndVisibility)
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    const struct Case {
        const char* what;
        DWORD style;
        bool bordered, resizable, shown;
    } cases[] = {
        {"popup", WS_POPUP, false, false, false},
        {"visible popup", WS_POPUP | WS_VISIBLE, false, false, true},
        {"captioned", WS_CAPTION | WS_SYSMENU, true, false, false},
        {"thick frame", WS_POPUP | WS_THICKFRAME | WS_VISIBLE, false, true, true},
        {"captioned thick frame", WS_CAPTION | WS_THICKFRAME, true, true, false},
    };
    // SDL numbers windows in the order they are made; the fixture's is 1.
    Uint32 id = 1;
    auto flagsOf = [&id] {
        SDL_Window* sdl = SDL_GetWindowFromID(id);
        return sdl ? SDL_GetWindowFlags(sdl) : 0u;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND w = CreateWindowExA(0, "headless", c.what, c.style, 0, 0, 100, 80, nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(w);
        ++id;
        const Uint32 flags = flagsOf();
        EXPECT_EQ((flags & SDL_WINDOW_BORDERLESS) == 0, c.bordered);
        EXPECT_EQ((flags & SDL_WINDOW_RESIZABLE) != 0, c.resizable);
        EXPECT_EQ((flags & SDL_WINDOW_SHOWN) != 0, c.shown);
        const bool painted = PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE) && msg.message == WM_PAINT &&
                             msg.hwnd == w;
        EXPECT_EQ(painted, c.shown);
        DestroyWindow(w);
    }
}

// A destroyed window leaves the screen, and events still on their way for it post nothing.
TEST_F(WindowHeadless, DestroyedWindowLeavesTheScreenAndItsInputIsDropped)
{
    ASSERT_TRUE(DestroyWindow(m_Window));
    EXPECT_EQ(SDL_GetWindowFromID(m_Id), nullptr);
    Key(SDLK_a, SDL_SCANCODE_A, true);
    Button(SDL_BUTTON_LEFT, true, 1, 1, 1);
    Motion(2, 2);
    Text("a");
    WindowEvent(SDL_WINDOWEVENT_CLOSE);
    EXPECT_TRUE(Posted().empty());
}

namespace {

struct KeyLog : OIS::KeyListener {
    std::vector<std::pair<OIS::KeyCode, bool>> events;
    bool keyPressed(const OIS::KeyEvent& e) override
    {
        events.emplace_back(e.key, true);
        return true;
    }
    bool keyReleased(const OIS::KeyEvent& e) override
    {
        events.emplace_back(e.key, false);
        return true;
    }
};

} // namespace

// The OIS keyboard hears each key the window gets, pressed once and released once:
// like DirectInput it reports no auto-repeat, while the window's WM_KEYDOWN does.
TEST_F(WindowHeadless, KeyboardDeviceHearsPressesWithoutTheirRepeats)
{
    OIS::FactoryCreator* factory = GetSdlKeyboardFactory();
    auto* keyboard =
        static_cast<OIS::Keyboard*>(factory->createObject(nullptr, OIS::OISKeyboard, true, kSdlKeyboardVendor));
    ASSERT_TRUE(keyboard);
    KeyLog log;
    keyboard->setEventCallback(&log);
    Key(SDLK_a, SDL_SCANCODE_A, true);
    Key(SDLK_a, SDL_SCANCODE_A, true, 0, 1);
    Key(SDLK_a, SDL_SCANCODE_A, true, 0, 1);
    Key(SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, true);
    Key(SDLK_a, SDL_SCANCODE_A, false);
    const std::vector<MSG> posted = Posted();
    int downs = 0;
    for (const MSG& m : posted)
        downs += m.message == WM_KEYDOWN && m.wParam == 'A';
    EXPECT_EQ(downs, 3);
    keyboard->capture();
    using Events = std::vector<std::pair<OIS::KeyCode, bool>>;
    EXPECT_EQ(log.events, (Events{{OIS::KC_A, true}, {OIS::KC_LSHIFT, true}, {OIS::KC_A, false}}));
    EXPECT_FALSE(keyboard->isKeyDown(OIS::KC_A));
    EXPECT_TRUE(keyboard->isKeyDown(OIS::KC_LSHIFT));
    EXPECT_TRUE(keyboard->isModifierDown(OIS::Keyboard::Shift));
    factory->destroyObject(keyboard);
}

// Without SDL's video (no window was ever made) only posted messages and timers
// can come: GetMessageA sleeps until a timer is due, and answers 0 at once when
// nothing is left that could ever arrive, instead of waiting for ever.
TEST(WindowLayerWithoutVideo, MessageLoopWaitsForTimersAndEndsWhenNothingCanCome)
{
    MSG msg;
    ASSERT_TRUE(PostMessageA(nullptr, 0x400, 1, 2));
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, 0x400u);

    EXPECT_EQ(SetTimer(nullptr, 5, 20, nullptr), 5u);
    const uint32_t start = GetTickCount();
    ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), 1);
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, 5u);
    EXPECT_GE(GetTickCount() - start, 19u);
    EXPECT_TRUE(KillTimer(nullptr, 5));

    msg = MSG{};
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    PostQuitMessage(4);
    EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), 0);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 4u);
}

// When SDL's video cannot start, every call that needs it fails as the caller can
// see (no class, no window, no work area, no cursor) and the reason is on standard
// error; message boxes still report their line.
TEST(WindowLayerWithoutVideo, UnavailableVideoFailsEveryCallThatNeedsIt)
{
    setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "never";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(RegisterClassA(&wc));
    EXPECT_FALSE(CreateWindowExA(0, "never", "x", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr));
    RECT work;
    EXPECT_FALSE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 0);
    EXPECT_EQ(LoadCursorFromFileA("any.cur"), nullptr);
    EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_ICONERROR), IDOK);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("SDL video: "), std::string::npos) << err;
    EXPECT_NE(err.find("caption: text\n"), std::string::npos) << err;
}

// WM_SIZE tells the three states apart: restored, minimised and maximised.
TEST_F(WindowHeadless, SizeKindsTellTheStatesApart)
{
    g_Seen.clear();
    ShowWindow(m_Window, SW_MINIMIZE);
    ShowWindow(m_Window, SW_RESTORE);
    ShowWindow(m_Window, SW_SHOWMAXIMIZED);
    const std::vector<MSG> sizes = Seen(WM_SIZE);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[1].wParam, SIZE_RESTORED);
    EXPECT_NE(sizes[0].wParam, sizes[1].wParam);
    EXPECT_NE(sizes[2].wParam, sizes[1].wParam);
    EXPECT_NE(sizes[0].wParam, sizes[2].wParam);
}
