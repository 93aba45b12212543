// The window layer on a real X display (Xvfb, no window manager): placement,
// WM_SIZE, the timer, and input sent through XTest with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <X11/Xlib.h>
#include <spawn.h>
#include <sys/wait.h>

#include "Clock.h"
#include "CursorFile.h"
#include "RecordedMessages.h"
#include "WinApi.h"

namespace {

class WindowGl : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        g_Seen.clear();
        WNDCLASSA wc;
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = "test";
        ASSERT_TRUE(RegisterClassA(&wc));
        m_Window = CreateWindowExA(0, "test", "test", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 800, 600,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_Window);
        RECT work;
        ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
        m_Work = work;
    }

    // Dispatches messages until `done` holds or the time runs out.
    bool PumpUntil(const std::function<bool()>& done, int ms = 3000)
    {
        const uint32_t end = GetTickCount() + static_cast<uint32_t>(ms);
        MSG msg;
        while (!done()) {
            if (static_cast<int32_t>(GetTickCount() - end) > 0)
                return false;
            if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    return done();
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            } else {
                // Short naps keep the deadline; the message loop proper uses GetMessageA.
                SDL_Delay_Equivalent();
            }
        }
        return true;
    }
    static void SDL_Delay_Equivalent()
    {
        timespec t{0, 2000000};
        nanosleep(&t, nullptr);
    }

    static bool SawChars(const std::vector<unsigned>& want)
    {
        std::vector<unsigned> got;
        for (const MSG& m : Seen(WM_CHAR))
            got.push_back(static_cast<unsigned>(m.wParam));
        return got == want;
    }

    // Runs xdotool on the focused window while the messages are pumped: xdotool
    // types a character outside the keymap through a key that it maps only for a
    // moment, so the key event must be read while that mapping holds.
    void Xdotool(const std::string& args)
    {
        const std::string command =
            "xdotool windowfocus --sync " + std::to_string(GetNativeWindowHandle(m_Window)) + " " + args;
        const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char* const*>(argv), environ), 0);
        int status = 0;
        PumpUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 10000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    }

    HWND m_Window = nullptr;
    RECT m_Work;
};

} // namespace

TEST_F(WindowGl, PlacementAndSizeMessages)
{
    RECT client;
    ASSERT_TRUE(GetClientRect(m_Window, &client));
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 600);
    ASSERT_FALSE(Seen(WM_SIZE).empty());
    EXPECT_EQ(Seen(WM_SIZE).back().lParam, MAKELPARAM(800, 600));

    g_Seen.clear();
    ASSERT_TRUE(MoveWindow(m_Window, 10, 20, 640, 480, 1));
    ASSERT_EQ(Seen(WM_SIZE).size(), 1u);
    EXPECT_EQ(Seen(WM_SIZE)[0].lParam, MAKELPARAM(640, 480));
    EXPECT_EQ(Seen(WM_SIZE)[0].wParam, SIZE_RESTORED);
    RECT outer;
    ASSERT_TRUE(GetWindowRect(m_Window, &outer));
    EXPECT_EQ(outer.left, 10);
    EXPECT_EQ(outer.top, 20);
    // The same size again sends nothing.
    g_Seen.clear();
    MoveWindow(m_Window, 30, 20, 640, 480, 1);
    EXPECT_TRUE(Seen(WM_SIZE).empty());

    // Maximising fills the work area even without a window manager.
    ShowWindow(m_Window, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(m_Window));
    GetClientRect(m_Window, &client);
    EXPECT_EQ(client.right, m_Work.right - m_Work.left);
    EXPECT_EQ(client.bottom, m_Work.bottom - m_Work.top);
    ASSERT_FALSE(Seen(WM_SIZE).empty());
    EXPECT_EQ(Seen(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
    ShowWindow(m_Window, SW_RESTORE);
    GetClientRect(m_Window, &client);
    EXPECT_EQ(client.right, 640);

    // Minimised: no drawing area.
    g_Seen.clear();
    ShowWindow(m_Window, SW_MINIMIZE);
    GetClientRect(m_Window, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_EQ(client.bottom, 0);
    ASSERT_FALSE(Seen(WM_SIZE).empty());
    EXPECT_EQ(Seen(WM_SIZE).back().wParam, SIZE_MINIMIZED);
    EXPECT_EQ(Seen(WM_SIZE).back().lParam, 0);
    ShowWindow(m_Window, SW_RESTORE);
    GetClientRect(m_Window, &client);
    EXPECT_EQ(client.right, 640);

    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_NE(GetNativeWindowHandle(m_Window), 0u);
}

TEST_F(WindowGl, PaintIsSentByUpdateWindowAndValidatedByDefault)
{
    UpdateWindow(m_Window);
    EXPECT_EQ(Seen(WM_PAINT).size(), 1u);
    g_Seen.clear();
    UpdateWindow(m_Window);
    EXPECT_TRUE(Seen(WM_PAINT).empty());
    InvalidateRect(m_Window, nullptr, 0);
    ASSERT_TRUE(PumpUntil([] { return !Seen(WM_PAINT).empty(); }));
}

TEST_F(WindowGl, TimerPacesWithoutKeepingTheProcessorBusy)
{
    ASSERT_TRUE(SetTimer(m_Window, 0, 15, nullptr));
    const std::clock_t cpu0 = std::clock();
    const auto wall0 = std::chrono::steady_clock::now();
    MSG msg;
    int timers = 0;
    while (timers < 20 && GetMessageA(&msg, nullptr, 0, 0)) {
        if (msg.message == WM_TIMER)
            ++timers;
        DispatchMessageA(&msg);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const double cpu = static_cast<double>(std::clock() - cpu0) / CLOCKS_PER_SEC;
    EXPECT_EQ(timers, 20);
    EXPECT_GE(wall, 0.25); // 20 periods of 15 ms
    // A spinning loop would use the whole wall time.
    EXPECT_LT(cpu, wall * 0.5) << "cpu " << cpu << " s over " << wall << " s";
    KillTimer(m_Window, 0);
}

TEST_F(WindowGl, KeysAndTypedTextArriveAsMessages)
{
    Xdotool("key a");
    ASSERT_TRUE(PumpUntil([] { return SawChars({'a'}) && !Seen(WM_KEYUP).empty(); }));
    EXPECT_EQ(Seen(WM_KEYDOWN).at(0).wParam, static_cast<WPARAM>('A'));

    g_Seen.clear();
    // Backspace is a key press that TranslateMessage makes into a character too.
    Xdotool("key BackSpace");
    ASSERT_TRUE(PumpUntil([] { return SawChars({VK_BACK}); }));

    g_Seen.clear();
    // A Chinese character reaches the window as its two GBK bytes. (xdotool maps it
    // to a key only for a moment; a busy machine may miss it: then type it again.)
    for (int attempt = 0; attempt < 3 && !SawChars({0xC4, 0xE3}); ++attempt) {
        g_Seen.clear();
        Xdotool("type 你");
        PumpUntil([] { return SawChars({0xC4, 0xE3}); }, 1000);
    }
    EXPECT_TRUE(SawChars({0xC4, 0xE3})) << Seen(WM_CHAR).size();

    g_Seen.clear();
    Xdotool("keydown alt");
    Xdotool("keyup alt");
    ASSERT_TRUE(PumpUntil([] { return !Seen(WM_SYSKEYDOWN).empty(); }));
    EXPECT_EQ(Seen(WM_SYSKEYDOWN)[0].wParam, VK_MENU);
}

TEST_F(WindowGl, MouseMessagesWithDoubleClick)
{
    MoveWindow(m_Window, 0, 0, 800, 600, 1);
    const std::string id = std::to_string(GetNativeWindowHandle(m_Window));
    ASSERT_EQ(std::system(("xdotool windowraise " + id + " mousemove --window " + id + " 100 50").c_str()), 0);
    ASSERT_TRUE(PumpUntil([] {
        std::vector<MSG> moves = Seen(WM_MOUSEMOVE);
        return !moves.empty() && moves.back().lParam == MAKELPARAM(100, 50);
    }));
    ASSERT_EQ(std::system("xdotool click --repeat 2 --delay 50 1 click 3"), 0);
    ASSERT_TRUE(PumpUntil([] { return !Seen(WM_RBUTTONUP).empty(); }));
    std::vector<UINT> buttons;
    for (const MSG& m : g_Seen)
        if (m.message >= WM_LBUTTONDOWN && m.message <= WM_RBUTTONDBLCLK)
            buttons.push_back(m.message);
    EXPECT_EQ(buttons, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                          WM_RBUTTONDOWN, WM_RBUTTONUP}));
}

TEST_F(WindowGl, AltF4ClosesAndDestroys)
{
    Xdotool("key alt+F4");
    ASSERT_TRUE(PumpUntil([] { return !Seen(WM_DESTROY).empty(); }));
    EXPECT_FALSE(Seen(WM_CLOSE).empty());
    RECT r;
    EXPECT_FALSE(GetClientRect(m_Window, &r));
}

TEST_F(WindowGl, CursorFromFileOrNoneAtAll)
{
    EXPECT_EQ(LoadCursorFromFileA("missing.cur"), nullptr);
    CursorImage image;
    image.Width = image.Height = 4;
    image.Rgba.assign(4 * 4 * 4, 255);
    std::vector<uint8_t> bytes = EncodeCursorFile(image);
    FILE* f = std::fopen("arrow.cur", "wb");
    ASSERT_TRUE(f);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    HCURSOR cursor = LoadCursorFromFileA("arrow.cur");
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(SDL_GetCursor(), SDL_GetDefaultCursor());
    EXPECT_EQ(SetCursor(cursor), nullptr);
    EXPECT_EQ(GetCursor(), cursor);
    // The cursor SDL draws over the window is the file's.
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    EXPECT_NE(SDL_GetCursor(), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    // Without a cursor (a missing file, or the shown one destroyed) none is drawn
    // over the window; a loaded one brings it back.
    EXPECT_TRUE(DestroyCursor(cursor));
    EXPECT_EQ(GetCursor(), nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    HCURSOR again = LoadCursorFromFileA("arrow.cur");
    ASSERT_NE(again, nullptr);
    SetCursor(again);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    SetCursor(nullptr);
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    EXPECT_TRUE(DestroyCursor(again));
}

namespace {

// The window's _NET_WM_ICON as numbers (width, height, ARGB pixels), read
// straight off the X server; empty when it has none.
std::string IconProperty(HWND hwnd)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::string();
    std::string out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    if (XGetWindowProperty(display, static_cast<Window>(GetNativeWindowHandle(hwnd)), icon, 0, 1 << 16, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const unsigned long* items = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < count; ++i)
            out += (i ? ", " : "") + std::to_string(items[i] & 0xffffffffUL);
    }
    if (data)
        XFree(data);
    XCloseDisplay(display);
    return out;
}

bool WriteIcon(const char* name, uint8_t red, uint8_t green)
{
    CursorImage image;
    image.Width = image.Height = 2;
    for (int i = 0; i < 4; ++i)
        image.Rgba.insert(image.Rgba.end(), {red, green, 0, 255});
    const std::vector<uint8_t> bytes = EncodeCursorFile(image);
    FILE* f = std::fopen(name, "wb");
    if (!f)
        return false;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    return std::fclose(f) == 0;
}

} // namespace

// The class's icon is the window's from the start; WM_SETICON with ICON_BIG
// replaces it (the small one is the window manager's business).
TEST_F(WindowGl, ClassIconAndSetIconReachTheXWindow)
{
    ASSERT_TRUE(WriteIcon("red.ico", 255, 0));
    ASSERT_TRUE(WriteIcon("green.ico", 0, 255));
    const std::string red = "2, 2, 4294901760, 4294901760, 4294901760, 4294901760";
    const std::string green = "2, 2, 4278255360, 4278255360, 4278255360, 4278255360";
    EXPECT_EQ(IconProperty(m_Window), ""); // its class has none
    WNDCLASSA wc;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "with icon";
    wc.hIcon = LoadIconFromFileA("red.ico");
    ASSERT_TRUE(wc.hIcon);
    ASSERT_TRUE(RegisterClassA(&wc));
    HWND w = CreateWindowExA(0, "with icon", "icon", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_TRUE(w);
    EXPECT_NE(IconProperty(w).find(red), std::string::npos) << IconProperty(w);
    HICON greenIcon = LoadIconFromFileA("green.ico");
    ASSERT_TRUE(greenIcon);
    SendMessageA(w, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(greenIcon));
    EXPECT_NE(IconProperty(w).find(red), std::string::npos) << IconProperty(w);
    SendMessageA(w, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(greenIcon));
    EXPECT_NE(IconProperty(w).find(green), std::string::npos) << IconProperty(w);
}

// A new style takes effect at once: the caption gives a border, the thick frame
// lets the player resize (the game switches both for full screen).
TEST_F(WindowGl, NewStyleChangesBorderAndResizing)
{
    SDL_Window* sdl = SDL_GetWindowFromID(1);
    ASSERT_TRUE(sdl);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
    SetWindowLongA(m_Window, GWL_STYLE, static_cast<long>(WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE));
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
    SetWindowLongA(m_Window, GWL_STYLE, static_cast<long>(WS_CAPTION | WS_VISIBLE));
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
    EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_RESIZABLE);
}
