// The window layer on a real X display (Xvfb, no window manager): placement,
// WM_SIZE, the timer, input sent through XTest with xdotool, the frame a window
// manager would announce, and the error box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Clock.h"
#include "CursorFile.h"
#include "Gbk.h"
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

namespace {

std::vector<int> Sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Where the X server has a window (its top-left corner on the screen) and its size.
std::vector<int> ServerGeometry(HWND hwnd)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    const Window window = static_cast<Window>(GetNativeWindowHandle(hwnd));
    std::vector<int> out;
    Window root = 0, child = 0;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        out = {x, y, static_cast<int>(width), static_cast<int>(height)};
    XCloseDisplay(display);
    return out;
}

SDL_Window* SdlWindowOf(HWND hwnd)
{
    for (Uint32 id = 1; id < 64; ++id) {
        SDL_Window* sdl = SDL_GetWindowFromID(id);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11 &&
            info.info.x11.window == static_cast<Window>(GetNativeWindowHandle(hwnd)))
            return sdl;
    }
    return nullptr;
}

// What a window manager announces when it frames a window: the frame's sides as
// _NET_FRAME_EXTENTS (left, right, top, bottom).
bool AnnounceFrame(HWND hwnd, long left, long right, long top, long bottom)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const long sides[4] = {left, right, top, bottom};
    XChangeProperty(display, static_cast<Window>(GetNativeWindowHandle(hwnd)),
                    XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(sides), 4);
    XSync(display, False);
    XCloseDisplay(display);
    return true;
}

} // namespace

// Xvfb has no window manager, so every frame is zero and the frame arithmetic goes
// unseen. Here the test announces a frame on the fixture's window as a manager
// would; SDL reports it for that window and the layer learns it from there. SDL
// also believes that window framed and moves it by the frame on every move, which
// a real manager would make good: the placements are therefore checked on a
// second captioned window, for which SDL knows no frame and the X server puts the
// drawing area exactly where the layer asks, while the layer applies the learned frame.
class WindowGlFrame : public WindowGl {
protected:
    static constexpr int kLeft = 3, kRight = 5, kTop = 20, kBottom = 7;

    void SetUp() override
    {
        WindowGl::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(AnnounceFrame(m_Window, kLeft, kRight, kTop, kBottom));
        SDL_Window* sdl = SdlWindowOf(m_Window);
        ASSERT_TRUE(sdl);
        ASSERT_TRUE(PumpUntil([sdl] {
            int top = 0, left = 0, bottom = 0, right = 0;
            SDL_GetWindowBordersSize(sdl, &top, &left, &bottom, &right);
            return left == kLeft && right == kRight && top == kTop && bottom == kBottom;
        })) << "SDL never reported the frame";
        // The outer rectangle of the framed window is its drawing area grown by each side.
        int x = 0, y = 0, w = 0, h = 0;
        SDL_GetWindowPosition(sdl, &x, &y);
        SDL_GetWindowSize(sdl, &w, &h);
        RECT outer;
        ASSERT_TRUE(GetWindowRect(m_Window, &outer));
        EXPECT_EQ(Sides(outer), (std::vector<int>{x - kLeft, y - kTop, x + w + kRight, y + h + kBottom}));

        m_Framed = CreateWindowExA(0, "test", "framed", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 100, 50, 400, 300,
                                   nullptr, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m_Framed);
    }

    // The outer rectangle (x, y, w, h) as the layer reports it, and the drawing area
    // as the X server has it: inside the outer rectangle by the frame.
    void ExpectPlaced(int x, int y, int w, int h)
    {
        RECT outer;
        ASSERT_TRUE(GetWindowRect(m_Framed, &outer));
        EXPECT_EQ(Sides(outer), (std::vector<int>{x, y, x + w, y + h}));
        EXPECT_EQ(ServerGeometry(m_Framed),
                  (std::vector<int>{x + kLeft, y + kTop, w - kLeft - kRight, h - kTop - kBottom}));
        RECT client;
        ASSERT_TRUE(GetClientRect(m_Framed, &client));
        EXPECT_EQ(Sides(client), (std::vector<int>{0, 0, w - kLeft - kRight, h - kTop - kBottom}));
    }

    HWND m_Framed = nullptr;
};

TEST_F(WindowGlFrame, CreateAndMovePlaceTheDrawingAreaInsideTheOuterRectangle)
{
    {
        SCOPED_TRACE("created with the frame known");
        ExpectPlaced(100, 50, 400, 300);
    }
    struct Case {
        int x, y, w, h;
    };
    const Case cases[] = {{10, 20, 640, 480}, {0, 0, 808, 627}, {217, 133, 301, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        g_Seen.clear();
        ASSERT_TRUE(MoveWindow(m_Framed, c.x, c.y, c.w, c.h, 1));
        ExpectPlaced(c.x, c.y, c.w, c.h);
        ASSERT_FALSE(Seen(WM_SIZE).empty());
        EXPECT_EQ(Seen(WM_SIZE).back().lParam, MAKELPARAM(c.w - kLeft - kRight, c.h - kTop - kBottom));
    }
    // SetWindowPos keeps what it is told to keep of the outer rectangle.
    ASSERT_TRUE(SetWindowPos(m_Framed, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER));
    ExpectPlaced(217, 133, 500, 400);
    ASSERT_TRUE(SetWindowPos(m_Framed, nullptr, 30, 40, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    ExpectPlaced(30, 40, 500, 400);
}

// The main window is sized the way the game does it: the wanted drawing area grown
// by AdjustWindowRect, then moved there; only a captioned style has a frame.
TEST_F(WindowGlFrame, AdjustWindowRectGrowsCaptionedStylesByTheFrame)
{
    struct Case {
        DWORD style;
        std::vector<int> want;
    };
    const Case cases[] = {
        {WS_CAPTION | WS_SYSMENU, {10 - kLeft, 20 - kTop, 810 + kRight, 620 + kBottom}},
        {WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, {10 - kLeft, 20 - kTop, 810 + kRight, 620 + kBottom}},
        {WS_POPUP | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE, {10, 20, 810, 620}},
        {WS_POPUP, {10, 20, 810, 620}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        RECT r;
        r.left = 10;
        r.top = 20;
        r.right = 810;
        r.bottom = 620;
        ASSERT_TRUE(AdjustWindowRect(&r, c.style, 0));
        EXPECT_EQ(Sides(r), c.want);
    }
    RECT r;
    r.right = 800;
    r.bottom = 600;
    AdjustWindowRect(&r, static_cast<DWORD>(GetWindowLongA(m_Framed, GWL_STYLE)), 0);
    ASSERT_TRUE(MoveWindow(m_Framed, 40 + r.left, 30 + r.top, r.right - r.left, r.bottom - r.top, 1));
    EXPECT_EQ(ServerGeometry(m_Framed), (std::vector<int>{40, 30, 800, 600}));
}

TEST_F(WindowGlFrame, MaximisedOuterRectangleFillsTheWorkAreaAndRestores)
{
    ASSERT_TRUE(MoveWindow(m_Framed, 60, 40, 500, 400, 1));
    const int workW = m_Work.right - m_Work.left, workH = m_Work.bottom - m_Work.top;
    g_Seen.clear();
    ShowWindow(m_Framed, SW_SHOWMAXIMIZED);
    EXPECT_TRUE(IsZoomed(m_Framed));
    ExpectPlaced(m_Work.left, m_Work.top, workW, workH);
    ASSERT_FALSE(Seen(WM_SIZE).empty());
    EXPECT_EQ(Seen(WM_SIZE).back().wParam, SIZE_MAXIMIZED);
    EXPECT_EQ(Seen(WM_SIZE).back().lParam, MAKELPARAM(workW - kLeft - kRight, workH - kTop - kBottom));
    // Maximised again, the window still remembers where it was before.
    ShowWindow(m_Framed, SW_SHOWMAXIMIZED);
    ExpectPlaced(m_Work.left, m_Work.top, workW, workH);
    ShowWindow(m_Framed, SW_RESTORE);
    EXPECT_FALSE(IsZoomed(m_Framed));
    ExpectPlaced(60, 40, 500, 400);
}

namespace {

// What the box watcher saw of the box.
struct BoxSighting {
    bool Found = false;  // a viewable top-level window with the title
    bool GaveUp = false; // none in 10 s: it answered whatever dialog there was
    int Width = 0, Height = 0;
    unsigned long TransientFor = 0;
};

std::string WindowTitle(Display* display, Window window)
{
    XTextProperty name;
    if (!XGetWMName(display, window, &name) || !name.value)
        return std::string();
    std::string out(reinterpret_cast<const char*>(name.value), name.nitems);
    XFree(name.value);
    return out;
}

bool IsDialog(Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool dialog = false;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 16, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const Atom wanted = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        for (unsigned long i = 0; i < count; ++i)
            dialog |= reinterpret_cast<const Atom*>(data)[i] == wanted;
    }
    if (data)
        XFree(data);
    return dialog;
}

void PressReturn(Display* display, Window window)
{
    XKeyEvent key;
    std::memset(&key, 0, sizeof key);
    key.display = display;
    key.window = window;
    key.root = DefaultRootWindow(display);
    key.same_screen = True;
    key.keycode = XKeysymToKeycode(display, XK_Return);
    key.type = KeyPress;
    XSendEvent(display, window, True, KeyPressMask, reinterpret_cast<XEvent*>(&key));
    key.type = KeyRelease;
    XSendEvent(display, window, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&key));
    XFlush(display);
}

// Looks at the X server, as the player would, for a top-level window with the
// title, notes how it looks and answers it with Return, until `stop` reads end of file.
BoxSighting WatchForBox(const std::string& title, int stop)
{
    BoxSighting seen;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        pollfd p{stop, POLLIN, 0};
        if (poll(&p, 1, 20) != 0)
            break;
        const bool late = std::chrono::steady_clock::now() > end;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes;
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
                continue;
            if (WindowTitle(display, children[i]) == title) {
                seen.Found = true;
                seen.Width = attributes.width;
                seen.Height = attributes.height;
                Window owner = 0;
                XGetTransientForHint(display, children[i], &owner);
                seen.TransientFor = owner;
                PressReturn(display, children[i]);
            } else if (late && IsDialog(display, children[i])) {
                seen.GaveUp = true;
                PressReturn(display, children[i]);
            }
        }
        if (children)
            XFree(children);
    }
    XCloseDisplay(display);
    return seen;
}

// Runs WatchForBox beside a call that blocks until its box is answered. SDL shows
// the box from a forked process; a thread of ours inside Xlib at that moment would
// leave Xlib's lock held in that process, so the watcher is a process of its own.
// After 10 s without the box it answers any dialog on the display, so that a
// missing or misnamed box fails the test instead of hanging it.
class BoxWatcher {
public:
    explicit BoxWatcher(const std::string& title)
    {
        int stop[2], result[2];
        if (pipe(stop) != 0)
            return;
        if (pipe(result) != 0) {
            close(stop[0]);
            close(stop[1]);
            return;
        }
        m_Pid = fork();
        if (m_Pid == 0) {
            close(stop[1]);
            close(result[0]);
            const BoxSighting seen = WatchForBox(title, stop[0]);
            _exit(write(result[1], &seen, sizeof seen) == static_cast<ssize_t>(sizeof seen) ? 0 : 1);
        }
        close(stop[0]);
        close(result[1]);
        m_Stop = stop[1];
        m_Result = result[0];
    }
    BoxWatcher(const BoxWatcher&) = delete;
    BoxWatcher& operator=(const BoxWatcher&) = delete;
    ~BoxWatcher() { Stop(); }

    bool Started() const { return m_Pid > 0; }

    BoxSighting Stop()
    {
        BoxSighting seen;
        if (m_Pid <= 0)
            return seen;
        close(m_Stop);
        if (read(m_Result, &seen, sizeof seen) != static_cast<ssize_t>(sizeof seen))
            seen = BoxSighting();
        close(m_Result);
        int status = 0;
        waitpid(m_Pid, &status, 0);
        m_Pid = -1;
        return seen;
    }

private:
    pid_t m_Pid = -1;
    int m_Stop = -1;
    int m_Result = -1;
};

} // namespace

// On X the error box is SDL's, over the game's window, and waits for the player;
// with a hook set the hook answers and nothing is shown.
TEST_F(WindowGl, ErrorBoxIsShownOverTheWindowUntilAnswered)
{
    BoxWatcher watcher("window layer box");
    ASSERT_TRUE(watcher.Started());
    EXPECT_EQ(MessageBoxA(m_Window, "the text", "window layer box", MB_ICONERROR), IDOK);
    const BoxSighting seen = watcher.Stop();
    EXPECT_TRUE(seen.Found);
    EXPECT_FALSE(seen.GaveUp);
    EXPECT_GT(seen.Width, 0);
    EXPECT_GT(seen.Height, 0);
    EXPECT_EQ(seen.TransientFor, GetNativeWindowHandle(m_Window));

    // The game's GBK text reaches the box in SDL's UTF-8: a GBK title would be empty.
    BoxWatcher gbk("错误框");
    ASSERT_TRUE(gbk.Started());
    EXPECT_EQ(MessageBoxA(m_Window, Utf8ToGbk("没有此怪物").c_str(), Utf8ToGbk("错误框").c_str(), MB_ICONERROR), IDOK);
    EXPECT_TRUE(gbk.Stop().Found);

    SetMessageBoxHook([](const char*, const char*) { return 7; });
    BoxWatcher quiet("window layer box");
    ASSERT_TRUE(quiet.Started());
    EXPECT_EQ(MessageBoxA(m_Window, "the text", "window layer box", MB_ICONERROR), 7);
    SetMessageBoxHook(nullptr);
    EXPECT_FALSE(quiet.Stop().Found);
}
