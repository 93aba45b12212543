// The window side of WinApi.h on SDL2. The only file that includes <SDL_syswm.h>,
// whose Xlib macros break other libraries' headers.
#include "WinApi.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Clock.h"
#include "CursorFile.h"
#include "Gbk.h"
#include "MessageQueue.h"
#include "SdlKeyboard.h"

// The state behind one HWND. DestroyWindow clears Sdl and sets Destroyed, and Alive needs both to
// be in their live state, so a stale handle fails every call.
struct PlatformWindow {
    SDL_Window* Sdl = nullptr;
    // SDL's window id. FindWindow matches it against the windowID of each SDL event to route that
    // event to this window.
    Uint32 SdlId = 0;
    // Filled at creation only when SDL reports the X11 subsystem; otherwise it stays 0, and
    // GetNativeWindowHandle returns 0.
    unsigned long Native = 0;
    // Copied from the class at creation. SendMessageA and DispatchMessageA return 0 without
    // calling anything when this is null.
    WNDPROC Proc = nullptr;
    // Only CS_DBLCLKS is read here; without it OnMouseButton never makes a double-click message.
    UINT ClassStyle = 0;
    // WS_CAPTION decides whether FrameOf adds a frame, and WS_THICKFRAME decides resizability;
    // SetWindowLongA replaces it.
    DWORD Style = 0;
    // Minimised makes ClientSize report 0 x 0 and wins over Maximised when the WM_SIZE kind is
    // chosen.
    bool Minimised = false;
    // Set by SW_SHOWMAXIMIZED and by SDL's maximise event; cleared by MoveWindow and SW_RESTORE.
    bool Maximised = false;
    bool Destroyed = false;
    RECT Restore;   // outer rectangle before maximising
    // Starts at -1, which no real size equals, so the first NotifyClientSize (in CreateWindowExA)
    // always sends WM_SIZE.
    int SentWidth = -1; // the drawing-area size last reported by WM_SIZE
    int SentHeight = -1;
    WPARAM SentKind = SIZE_RESTORED;
};

// Made by LoadCursorFromFileA and freed, with its SDL cursor, only by DestroyCursor.
struct PlatformCursor {
    SDL_Cursor* Sdl = nullptr;
};

// Surface points into Pixels without copying them, so the vector must live as long as the surface
// and must never be resized.
struct PlatformIcon {
    SDL_Surface* Surface = nullptr;
    std::vector<uint8_t> Pixels;
};

namespace {

// What CreateWindowExA copies into each new window of the class.
struct RegisteredClass {
    UINT Style;
    WNDPROC Proc;
    HICON Icon;
};

// Keyed by the exact class name; RegisterClassA refuses a name already present.
std::map<std::string, RegisteredClass> g_Classes;
// Windows are never freed: a handle kept by a caller stays safe to pass after
// DestroyWindow, and calls on it then fail.
std::vector<std::unique_ptr<PlatformWindow>> g_Windows;
// The one queue of posted messages, paint marks and timers for all windows; PeekMessageA and
// GetMessageA read from it.
MessageQueue g_Queue;
MessageBoxHook g_MessageBoxHook = nullptr;
// The cursor last passed to SetCursor, returned by GetCursor.
HCURSOR g_Cursor = nullptr;
// Until this is set, PumpSdlEvents does nothing and GetMessageA sleeps instead of waiting on SDL.
bool g_VideoReady = false;
// Shared by all windows; OnEditing and OnText use it so that START and END composition messages
// come in pairs.
bool g_Composing = false;
// The frame a window manager draws around a captioned window, learned from the
// first captioned window; zero until then (and always without a window manager).
RECT g_CaptionFrame;

// SDL reads typed text through an X input method opened in the environment's
// locale; in the bare "C" locale it yields ASCII only, and Chinese text would be lost.
void PreferUnicodeTextInput()
{
    // The first variable that is set and non-empty decides. With LC_CTYPE="zh_CN.UTF-8" and LC_ALL
    // unset, nothing changes; with only LANG="C", or with none set, LC_ALL becomes C.UTF-8.
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* value = std::getenv(name);
        if (value && *value) {
            if (std::strcmp(value, "C") != 0 && std::strcmp(value, "POSIX") != 0)
                return;
            break;
        }
    }
    // The overwrite is safe only here, because the effective locale was C, POSIX or unset.
    setenv("LC_ALL", "C.UTF-8", 1);
}

// Mesa's drivers do their work per draw (state checks, vertex processing, the
// software renderer's binning) on the thread that calls GL, which is the game's
// own. With Mesa's GL thread that work runs beside it and the game thread only
// queues the calls; the picture is the same. The driver reads the setting when
// the first context is made, after this; a user's own choice is kept. Other
// drivers ignore it.
void PreferThreadedGlDriver() { setenv("mesa_glthread", "true", 0); }

// Starts SDL video on first need (class registration, window creation, display queries, cursors).
// The environment and hints must be set before SDL_InitSubSystem, which reads them. After a
// failure g_VideoReady stays false, so the next call tries again.
bool EnsureVideo()
{
    if (g_VideoReady)
        return true;
    PreferUnicodeTextInput();
    PreferThreadedGlDriver();
    // SDL installs no SIGINT/SIGTERM handlers, so signals never turn into SDL_QUIT.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Windows delivers mouse moves outside the window only to a window that captured
    // the mouse; the game never does.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // A window that loses focus stays as it is instead of minimising.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // A click that focuses a window also reaches it as a button message.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL video: %s\n", SDL_GetError());
        return false;
    }
    g_VideoReady = true;
    return true;
}

// Every public call on a window checks this first; a handle after DestroyWindow fails it.
bool Alive(HWND hwnd) { return hwnd && !hwnd->Destroyed && hwnd->Sdl; }

// Linear scan that skips destroyed windows, so late SDL events for a closed window are dropped.
HWND FindWindow(Uint32 sdlId)
{
    for (auto& w : g_Windows)
        if (!w->Destroyed && w->SdlId == sdlId)
            return w.get();
    return nullptr;
}

// Styles without a caption get a zero frame. For a captioned style, a live window's SDL border
// sizes are stored in g_CaptionFrame and reused by later calls, including those with a null hwnd.
// Example: borders top 30, left, right and bottom 1 give the frame {1, 30, 1, 1}.
RECT FrameOf(HWND hwnd, DWORD style)
{
    RECT frame;
    if (!(style & WS_CAPTION))
        return frame;
    int top = 0, left = 0, bottom = 0, right = 0;
    // All-zero borders (not yet decorated, or no window manager) leave an already learned frame in
    // place.
    if (hwnd && Alive(hwnd) && SDL_GetWindowBordersSize(hwnd->Sdl, &top, &left, &bottom, &right) == 0 &&
        (top | left | bottom | right) != 0) {
        g_CaptionFrame.left = left;
        g_CaptionFrame.top = top;
        g_CaptionFrame.right = right;
        g_CaptionFrame.bottom = bottom;
    }
    return g_CaptionFrame;
}

// SDL's window size excludes decorations, so it is the drawing area; a minimised or dead window
// reports 0 x 0.
void ClientSize(HWND hwnd, int* width, int* height)
{
    *width = 0;
    *height = 0;
    if (!Alive(hwnd) || hwnd->Minimised)
        return;
    SDL_GetWindowSize(hwnd->Sdl, width, height);
}

// Windows sends WM_SIZE whenever the drawing area changes; so do we, from the
// window operations and from SDL's size events alike, once per change.
void NotifyClientSize(HWND hwnd)
{
    if (!Alive(hwnd))
        return;
    int w = 0, h = 0;
    ClientSize(hwnd, &w, &h);
    WPARAM kind = hwnd->Minimised ? SIZE_MINIMIZED : hwnd->Maximised ? SIZE_MAXIMIZED : SIZE_RESTORED;
    // Comparing with the last report sends at most one WM_SIZE per change. The fields are updated
    // before the send, so a handler that ends up here again with the same size sends nothing.
    if (w == hwnd->SentWidth && h == hwnd->SentHeight && kind == hwnd->SentKind)
        return;
    hwnd->SentWidth = w;
    hwnd->SentHeight = h;
    hwnd->SentKind = kind;
    SendMessageA(hwnd, WM_SIZE, kind, MAKELPARAM(w, h));
}

// Takes the drawing area's position and size. Sizes below 1 are raised to 1, because SDL takes
// only positive sizes.
void PlaceClient(HWND hwnd, int x, int y, int width, int height)
{
    SDL_SetWindowPosition(hwnd->Sdl, x, y);
    SDL_SetWindowSize(hwnd->Sdl, width < 1 ? 1 : width, height < 1 ? 1 : height);
    // Other connections (OGRE's) see the new size once the server has applied it;
    // without a window manager it has after a round trip.
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo needs info.version filled by SDL_VERSION first.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(hwnd->Sdl, &info) && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The time stamp comes from GetTickCount, like MSG.time on Windows.
    g_Queue.Post(MSG{hwnd, message, wParam, lParam, GetTickCount()});
}

WPARAM VirtualKeyOf(SDL_Keycode key)
{
    // Letters map to uppercase ASCII ('a' gives 0x41), digits keep their ASCII value, and F1 to
    // F12 count up from VK_F1 (F4 gives 0x73); unknown keys give 0.
    if (key >= SDLK_a && key <= SDLK_z)
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    if (key >= SDLK_0 && key <= SDLK_9)
        return static_cast<WPARAM>(key);
    if (key >= SDLK_F1 && key <= SDLK_F12)
        return VK_F1 + static_cast<WPARAM>(key - SDLK_F1);
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN: return VK_RETURN;
    // Keypad Enter shares VK_RETURN with the main Enter key.
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    // The arrows and Delete have no named constant in WinApi.h, so their codes are written out.
    case SDLK_LEFT: return 0x25;
    case SDLK_UP: return 0x26;
    case SDLK_RIGHT: return 0x27;
    case SDLK_DOWN: return 0x28;
    case SDLK_DELETE: return 0x2E;
    default: return 0;
    }
}

void OnKey(const SDL_KeyboardEvent& e)
{
    // The OIS queue below is fed even when no window matches; only the window message needs one.
    HWND hwnd = FindWindow(e.windowID);
    const bool down = e.type == SDL_KEYDOWN;
    // Like DirectInput, the OIS keyboard reports no auto-repeat.
    if (!e.repeat) {
        // Only codes 1 to 127 go along as text; every other key passes 0.
        unsigned text = (e.keysym.sym > 0 && e.keysym.sym < 0x80) ? static_cast<unsigned>(e.keysym.sym) : 0;
        QueueKeyboardEvent(OisKeyFromSdlScancode(e.keysym.scancode), down, text);
    }
    if (!hwnd)
        return;
    const WPARAM vk = VirtualKeyOf(e.keysym.sym);
    const bool alt = (e.keysym.mod & KMOD_ALT) != 0 || vk == VK_MENU;
    // Windows keystroke layout: repeat count 1 in bits 0-15, low scancode byte in 16-23, Alt in
    // 29, previous state in 30, release in 31. Example: releasing a key with scancode 4 and no Alt
    // gives 1 | 4<<16 | 1<<30 | 1<<31.
    LPARAM lParam = 1 | (static_cast<LPARAM>(e.keysym.scancode & 0xFF) << 16);
    if (alt)
        lParam |= LPARAM(1) << 29;
    if (e.repeat)
        lParam |= LPARAM(1) << 30;
    if (!down)
        lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    // Alt combinations and F10 become WM_SYS* messages; DefWindowProcA looks for Alt+F4 among them
    // by bit 29.
    const bool system = alt || vk == VK_F10;
    UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    Post(hwnd, message, vk, lParam);
}

void OnText(const SDL_TextInputEvent& e)
{
    HWND hwnd = FindWindow(e.windowID);
    if (!hwnd)
        return;
    // The game's text is GBK: a Chinese character arrives as two WM_CHAR bytes,
    // as it does from a Windows input method.
    const std::string gbk = Utf8ToGbk(e.text);
    // Each byte is posted on its own with a repeat count of 1, so an ASCII character gives one
    // WM_CHAR and a double-byte character gives two, in order.
    for (unsigned char c : gbk)
        Post(hwnd, WM_CHAR, c, 1);
    // Committed text ends any composition, so END comes after the characters.
    if (g_Composing) {
        g_Composing = false;
        Post(hwnd, WM_IME_ENDCOMPOSITION, 0, 0);
    }
}

void OnEditing(const SDL_TextEditingEvent& e)
{
    HWND hwnd = FindWindow(e.windowID);
    if (!hwnd)
        return;
    // An empty editing string means the composition was emptied or cancelled. Only a change of
    // state posts a message, so many editing events in one composition post START once.
    const bool composing = e.text[0] != '\0';
    if (composing == g_Composing)
        return;
    g_Composing = composing;
    Post(hwnd, composing ? WM_IME_STARTCOMPOSITION : WM_IME_ENDCOMPOSITION, 0, 0);
}

void OnMouseButton(const SDL_MouseButtonEvent& e)
{
    HWND hwnd = FindWindow(e.windowID);
    // Mouse events that SDL makes from touch are dropped.
    if (!hwnd || e.which == SDL_TOUCH_MOUSEID)
        return;
    const bool down = e.type == SDL_MOUSEBUTTONDOWN;
    const bool dblclks = (hwnd->ClassStyle & CS_DBLCLKS) != 0;
    // Windows turns every second click of a series into a double click.
    const bool dbl = down && dblclks && e.clicks >= 2 && e.clicks % 2 == 0;
    UINT message = 0;
    switch (e.button) {
    case SDL_BUTTON_LEFT: message = down ? (dbl ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP; break;
    case SDL_BUTTON_RIGHT: message = down ? (dbl ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP; break;
    case SDL_BUTTON_MIDDLE: message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
    default: return;
    }
    // wParam carries no button or modifier state. The coordinates are relative to the drawing
    // area, cut to 16 bits each by MAKELPARAM.
    Post(hwnd, message, 0, MAKELPARAM(e.x, e.y));
}

void OnWindowEvent(const SDL_WindowEvent& e)
{
    HWND hwnd = FindWindow(e.windowID);
    if (!hwnd)
        return;
    switch (e.event) {
    case SDL_WINDOWEVENT_EXPOSED: g_Queue.Invalidate(hwnd); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED: NotifyClientSize(hwnd); break;
    case SDL_WINDOWEVENT_MINIMIZED:
        hwnd->Minimised = true;
        NotifyClientSize(hwnd);
        break;
    case SDL_WINDOWEVENT_MAXIMIZED:
        hwnd->Minimised = false;
        hwnd->Maximised = true;
        NotifyClientSize(hwnd);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // Only a restore out of the minimised state changes anything here; it reports the size
        // again and asks for a repaint.
        if (hwnd->Minimised) {
            hwnd->Minimised = false;
            NotifyClientSize(hwnd);
            g_Queue.Invalidate(hwnd);
        }
        break;
    // The close button only posts WM_CLOSE; the window goes away if the procedure passes it to
    // DefWindowProcA.
    case SDL_WINDOWEVENT_CLOSE: Post(hwnd, WM_CLOSE, 0, 0); break;
    default: break;
    }
}

// Drains every pending SDL event on each PeekMessageA or GetMessageA call. Input is posted, and
// size changes are sent at once, before the queue is read.
void PumpSdlEvents()
{
    if (!g_VideoReady)
        return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_WINDOWEVENT: OnWindowEvent(e.window); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: OnKey(e.key); break;
        case SDL_TEXTINPUT: OnText(e.text); break;
        case SDL_TEXTEDITING: OnEditing(e.edit); break;
        case SDL_MOUSEMOTION:
            if (e.motion.which != SDL_TOUCH_MOUSEID)
                if (HWND hwnd = FindWindow(e.motion.windowID))
                    Post(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: OnMouseButton(e.button); break;
        case SDL_MOUSEWHEEL:
            if (HWND hwnd = FindWindow(e.wheel.windowID))
                Post(hwnd, WM_MOUSEWHEEL, static_cast<WPARAM>(static_cast<uint32_t>(e.wheel.y * 120) << 16), 0);
            break;
        default: break; // SDL_QUIT is not the game's close: closing comes as WM_CLOSE.
        }
    }
}

} // namespace

BOOL RegisterClassA(const WNDCLASSA* wc)
{
    // Names are compared as std::string. The first registration also starts video and sets the
    // environment hints.
    if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || g_Classes.count(wc->lpszClassName))
        return 0;
    if (!EnsureVideo())
        return 0;
    g_Classes[wc->lpszClassName] = RegisteredClass{wc->style, wc->lpfnWndProc, wc->hIcon};
    return 1;
}

// exStyle, parent, menu, instance and param are ignored.
HWND CreateWindowExA(DWORD, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND, void*, HINSTANCE, void*)
{
    auto cls = className ? g_Classes.find(className) : g_Classes.end();
    if (cls == g_Classes.end() || !EnsureVideo())
        return nullptr;
    // Uses the frame learned earlier, which is zero before any captioned window exists. Example:
    // 800 x 600 outer with the frame {1, 30, 1, 1} gives a 798 x 569 drawing area.
    RECT frame = FrameOf(nullptr, style);
    int clientW = width - frame.left - frame.right;
    int clientH = height - frame.top - frame.bottom;
    // Made hidden so that the icon and the first WM_SIZE come before the window is shown.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (!(style & WS_CAPTION))
        flags |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME)
        flags |= SDL_WINDOW_RESIZABLE;
    // The caller's x and y are the outer corner; adding the frame gives the drawing area's corner,
    // which is what SDL takes.
    int sx = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : x + frame.left;
    int sy = x == CW_USEDEFAULT ? static_cast<int>(SDL_WINDOWPOS_UNDEFINED) : y + frame.top;
    SDL_Window* sdl =
        SDL_CreateWindow(title ? title : "", sx, sy, clientW < 1 ? 1 : clientW, clientH < 1 ? 1 : clientH, flags);
    if (!sdl) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return nullptr;
    }
    auto window = std::make_unique<PlatformWindow>();
    window->Sdl = sdl;
    window->SdlId = SDL_GetWindowID(sdl);
    window->Proc = cls->second.Proc;
    window->ClassStyle = cls->second.Style;
    window->Style = style;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11)
        window->Native = static_cast<unsigned long>(info.info.x11.window);
    HWND hwnd = window.get();
    // Kept in g_Windows for the life of the process.
    g_Windows.push_back(std::move(window));
    if (cls->second.Icon)
        SDL_SetWindowIcon(sdl, cls->second.Icon->Surface);
    // The procedure gets its first WM_SIZE before CreateWindowExA returns.
    NotifyClientSize(hwnd);
    if (style & WS_VISIBLE) {
        SDL_ShowWindow(sdl);
        // A window created visible also gets a pending WM_PAINT.
        g_Queue.Invalidate(hwnd);
    }
    return hwnd;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!Alive(hwnd))
        return 0;
    // WM_DESTROY goes out while the window is still alive, so the procedure can still use it. The
    // queue then forgets the window before the SDL window goes.
    SendMessageA(hwnd, WM_DESTROY, 0, 0);
    g_Queue.ForgetWindow(hwnd);
    SDL_DestroyWindow(hwnd->Sdl);
    hwnd->Sdl = nullptr;
    hwnd->Destroyed = true;
    return 1;
}

BOOL ShowWindow(HWND hwnd, int command)
{
    if (!Alive(hwnd))
        return 0;
    // Like Windows, the result is whether the window was visible before the call.
    const BOOL wasVisible = (SDL_GetWindowFlags(hwnd->Sdl) & SDL_WINDOW_SHOWN) != 0;
    switch (command) {
    // Hiding returns early, so it sends no WM_SIZE.
    case SW_HIDE: SDL_HideWindow(hwnd->Sdl); return wasVisible;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
        SDL_ShowWindow(hwnd->Sdl);
        SDL_MinimizeWindow(hwnd->Sdl);
        hwnd->Minimised = true;
        break;
    case SW_SHOWMAXIMIZED: {
        SDL_ShowWindow(hwnd->Sdl);
        if (hwnd->Minimised) {
            SDL_RestoreWindow(hwnd->Sdl);
            hwnd->Minimised = false;
        }
        // The outer rectangle is saved only on the first maximise, so a repeated SW_SHOWMAXIMIZED
        // keeps the original restore rectangle.
        if (!hwnd->Maximised)
            GetWindowRect(hwnd, &hwnd->Restore);
        // Maximising is done here rather than asked of the window manager, so that it
        // also happens without one and on windows the player cannot resize.
        RECT work;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        RECT frame = FrameOf(hwnd, hwnd->Style);
        // Set before PlaceClient, so every WM_SIZE from here on reports SIZE_MAXIMIZED.
        hwnd->Maximised = true;
        // The work area is taken as the outer rectangle. Example: work area (0, 0, 1920, 1040)
        // with the frame {1, 30, 1, 1} puts the drawing area at (1, 30), 1918 x 1009.
        PlaceClient(hwnd, work.left + frame.left, work.top + frame.top,
                    work.right - work.left - frame.left - frame.right,
                    work.bottom - work.top - frame.top - frame.bottom);
        g_Queue.Invalidate(hwnd);
        break;
    }
    case SW_RESTORE:
        SDL_ShowWindow(hwnd->Sdl);
        if (hwnd->Minimised) {
            SDL_RestoreWindow(hwnd->Sdl);
            hwnd->Minimised = false;
        } else if (hwnd->Maximised) {
            hwnd->Maximised = false;
            const RECT& r = hwnd->Restore;
            // MoveWindow clears Maximised as well and sends WM_SIZE for the saved size.
            MoveWindow(hwnd, r.left, r.top, r.right - r.left, r.bottom - r.top, 1);
        }
        g_Queue.Invalidate(hwnd);
        break;
    default:
        SDL_ShowWindow(hwnd->Sdl);
        g_Queue.Invalidate(hwnd);
        break;
    }
    // Sends one WM_SIZE for the new state if the size or kind changed.
    NotifyClientSize(hwnd);
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!Alive(hwnd))
        return 0;
    // Nothing is sent without a pending paint. The mark stays until the procedure validates it,
    // for example through DefWindowProcA.
    if (g_Queue.IsPaintPending(hwnd))
        SendMessageA(hwnd, WM_PAINT, 0, 0);
    return 1;
}

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL)
{
    // The rectangle and erase flag are ignored: the whole window is marked.
    if (!Alive(hwnd))
        return 0;
    g_Queue.Invalidate(hwnd);
    return 1;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint)
{
    if (!Alive(hwnd))
        return 0;
    RECT frame = FrameOf(hwnd, hwnd->Style);
    // An explicit move or resize always ends the maximised state.
    hwnd->Maximised = false;
    PlaceClient(hwnd, x + frame.left, y + frame.top, width - frame.left - frame.right,
                height - frame.top - frame.bottom);
    if (repaint)
        g_Queue.Invalidate(hwnd);
    NotifyClientSize(hwnd);
    return 1;
}

// The insert-after handle and the z-order flags are ignored, and the window is always repainted.
BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int width, int height, UINT flags)
{
    if (!Alive(hwnd))
        return 0;
    RECT r;
    GetWindowRect(hwnd, &r);
    if (flags & SWP_NOMOVE) {
        x = r.left;
        y = r.top;
    }
    if (flags & SWP_NOSIZE) {
        width = r.right - r.left;
        height = r.bottom - r.top;
    }
    return MoveWindow(hwnd, x, y, width, height, 1);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    if (!Alive(hwnd) || !rect)
        return 0;
    // Adds the learned frame around SDL's drawing-area position and size.
    RECT frame = FrameOf(hwnd, hwnd->Style);
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(hwnd->Sdl, &x, &y);
    SDL_GetWindowSize(hwnd->Sdl, &w, &h);
    rect->left = x - frame.left;
    rect->top = y - frame.top;
    rect->right = x + w + frame.right;
    rect->bottom = y + h + frame.bottom;
    return 1;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    if (!Alive(hwnd) || !rect)
        return 0;
    *rect = RECT();
    ClientSize(hwnd, &rect->right, &rect->bottom);
    return 1;
}

// The frame comes from the last live captioned window, or from the remembered frame when there is
// none. Example: {0, 0, 800, 600} with the frame {1, 30, 1, 1} becomes {-1, -30, 801, 601}.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL)
{
    if (!rect)
        return 0;
    HWND any = nullptr;
    for (auto& w : g_Windows)
        if (Alive(w.get()) && (w->Style & WS_CAPTION))
            any = w.get();
    RECT frame = FrameOf(any, style);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return 1;
}

long GetWindowLongA(HWND hwnd, int index)
{
    // Only GWL_STYLE is kept; any other index reads and writes 0.
    if (!Alive(hwnd) || index != GWL_STYLE)
        return 0;
    return static_cast<long>(hwnd->Style);
}

long SetWindowLongA(HWND hwnd, int index, long value)
{
    if (!Alive(hwnd) || index != GWL_STYLE)
        return 0;
    long old = static_cast<long>(hwnd->Style);
    hwnd->Style = static_cast<DWORD>(value);
    // The SDL window follows the new style at once: a border for WS_CAPTION, resizing for
    // WS_THICKFRAME.
    SDL_SetWindowBordered(hwnd->Sdl, (hwnd->Style & WS_CAPTION) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowResizable(hwnd->Sdl, (hwnd->Style & WS_THICKFRAME) ? SDL_TRUE : SDL_FALSE);
    return old;
}

BOOL IsZoomed(HWND hwnd) { return Alive(hwnd) && hwnd->Maximised; }

BOOL SystemParametersInfoA(UINT action, UINT, void* out, UINT)
{
    if (action != SPI_GETWORKAREA || !out || !EnsureVideo())
        return 0;
    SDL_Rect r;
    // Display 0's usable bounds, with its full bounds as the fallback; the call fails only when
    // both fail. SDL's x, y, w, h become edges.
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0)
        return 0;
    RECT* rect = static_cast<RECT*>(out);
    rect->left = r.x;
    rect->top = r.y;
    rect->right = r.x + r.w;
    rect->bottom = r.y + r.h;
    return 1;
}

int GetSystemMetrics(int index)
{
    if (!EnsureVideo())
        return 0;
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) != 0)
        return 0;
    if (index == SM_CXSCREEN)
        return r.w;
    if (index == SM_CYSCREEN)
        return r.h;
    return 0;
}

// There are no brushes; the result is always null.
void* GetStockObject(int) { return nullptr; }

unsigned long GetNativeWindowHandle(HWND hwnd) { return Alive(hwnd) ? hwnd->Native : 0; }

LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The procedure is called at once, on this stack, so a handler can re-enter it; a dead window
    // gives 0.
    if (!Alive(hwnd) || !hwnd->Proc)
        return 0;
    return hwnd->Proc(hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null hwnd is accepted and posted as is; only destroyed windows are refused.
    if (hwnd && hwnd->Destroyed)
        return 0;
    Post(hwnd, message, wParam, lParam);
    return 1;
}

void PostQuitMessage(int exitCode) { g_Queue.PostQuit(exitCode); }

// The window and range filters are ignored: each call returns the next message for any window.
BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove)
{
    PumpSdlEvents();
    return g_Queue.Peek(msg, GetTickCount(), (remove & PM_REMOVE) != 0) ? 1 : 0;
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT)
{
    for (;;) {
        PumpSdlEvents();
        const uint32_t now = GetTickCount();
        if (g_Queue.Peek(msg, now, true))
            return msg->message == WM_QUIT ? 0 : 1;
        // The time until the next timer or paint becomes ready; a negative value means nothing in
        // the queue will become ready by itself.
        const int wait = g_Queue.MillisecondsUntilReady(now);
        if (!g_VideoReady) {
            if (wait < 0)
                return 0; // nothing can ever arrive
            // Without video no SDL event can arrive, so the loop sleeps until the timer is due.
            usleep(static_cast<useconds_t>(wait) * 1000);
        } else if (wait < 0) {
            SDL_WaitEvent(nullptr);
        } else {
            // Wakes on any SDL event or at the timeout; the loop then pumps and looks again.
            SDL_WaitEventTimeout(nullptr, wait);
        }
    }
}

BOOL TranslateMessage(const MSG* msg)
{
    if (!msg || msg->message != WM_KEYDOWN)
        return 0;
    // Only these keys make WM_CHAR; printable text already arrives through OnText and would come
    // twice. The character is posted behind any messages already waiting.
    switch (msg->wParam) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE: Post(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam); return 1;
    default: return 0;
    }
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg || !Alive(msg->hwnd) || !msg->hwnd->Proc)
        return 0;
    return msg->hwnd->Proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSKEYDOWN:
        // Bit 29 is the Alt flag that OnKey sets.
        if (wParam == VK_F4 && (lParam & (LPARAM(1) << 29)))
            SendMessageA(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_PAINT: g_Queue.Validate(hwnd); return 0;
    case WM_SETICON: {
        HICON icon = reinterpret_cast<HICON>(lParam);
        // lParam carries the HICON; ICON_SMALL requests are ignored.
        if (Alive(hwnd) && icon && wParam == ICON_BIG)
            SDL_SetWindowIcon(hwnd->Sdl, icon->Surface);
        return 0;
    }
    default: return 0;
    }
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms, void*)
{
    // A null hwnd makes a timer that belongs to no window; a handle that is not alive fails.
    if (hwnd && !Alive(hwnd))
        return 0;
    // A window timer with id 0 is a valid timer; report success with a non-zero value.
    g_Queue.SetTimer(hwnd, id, ms, GetTickCount());
    return id == 0 ? 1 : id;
}

BOOL KillTimer(HWND hwnd, uintptr_t id) { return g_Queue.KillTimer(hwnd, id) ? 1 : 0; }

int MessageBoxA(HWND hwnd, const char* text, const char* caption, UINT type)
{
    text = text ? text : "";
    caption = caption ? caption : "";
    // Like every "A" call, the box takes the game's GBK text; the terminal and SDL
    // read UTF-8 (GBK bytes reach SDL's box as an empty title and broken text).
    const std::string shownText = GbkToUtf8(text);
    const std::string shownCaption = GbkToUtf8(caption);
    // The report always reaches standard error first, even when a hook answers or a box is shown.
    std::fprintf(stderr, "%s: %s\n", shownCaption.c_str(), shownText.c_str());
    if (g_MessageBoxHook)
        return g_MessageBoxHook(text, caption);
    // SDL's box needs a display of its own kind; without one (no video, or a
    // driver that draws nowhere) the line on standard error above is the report.
    const char* driver = g_VideoReady ? SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0))
        return IDOK;
    Uint32 flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    // The box has the live window as its parent, or none; every path without a hook returns IDOK.
    SDL_ShowSimpleMessageBox(flags, shownCaption.c_str(), shownText.c_str(), Alive(hwnd) ? hwnd->Sdl : nullptr);
    return IDOK;
}

void SetMessageBoxHook(MessageBoxHook hook) { g_MessageBoxHook = hook; }

HCURSOR LoadCursorFromFileA(const char* file)
{
    if (!file || !EnsureVideo())
        return nullptr;
    std::optional<CursorImage> image = ReadCursorFile(file);
    if (!image)
        return nullptr;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(image->Rgba.data(), image->Width, image->Height, 32,
                                                              image->Width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!surface)
        return nullptr;
    SDL_Cursor* cursor = SDL_CreateColorCursor(surface, image->HotspotX, image->HotspotY);
    // The surface is needed only to make the cursor and is freed at once; the image buffer goes
    // when the function returns.
    SDL_FreeSurface(surface);
    if (!cursor)
        return nullptr;
    HCURSOR handle = new PlatformCursor;
    handle->Sdl = cursor;
    return handle;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR previous = g_Cursor;
    g_Cursor = cursor;
    // As on Windows, no cursor means none over the window: the system arrow
    // is hidden, not put back.
    if (g_VideoReady) {
        if (cursor) {
            SDL_SetCursor(cursor->Sdl);
            SDL_ShowCursor(SDL_ENABLE);
        } else {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_ShowCursor(SDL_DISABLE);
        }
    }
    return previous;
}

HCURSOR GetCursor() { return g_Cursor; }

BOOL DestroyCursor(HCURSOR cursor)
{
    if (!cursor)
        return 0;
    // The current cursor is unset first (hiding the pointer), so SDL is never left showing a freed
    // cursor.
    if (cursor == g_Cursor)
        SetCursor(nullptr);
    SDL_FreeCursor(cursor->Sdl);
    delete cursor;
    return 1;
}

HICON LoadIconFromFileA(const char* file)
{
    if (!file)
        return nullptr;
    std::optional<CursorImage> image = ReadCursorFile(file);
    if (!image)
        return nullptr;
    HICON icon = new PlatformIcon;
    // The pixels are moved into the icon, so the surface points into memory the icon owns. Unlike
    // cursors, this needs no running video.
    icon->Pixels = std::move(image->Rgba);
    icon->Surface = SDL_CreateRGBSurfaceWithFormatFrom(icon->Pixels.data(), image->Width, image->Height, 32,
                                                       image->Width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon->Surface) {
        delete icon;
        return nullptr;
    }
    return icon;
}

BOOL AllocConsole()
{
    // A process whose standard output is already a terminal keeps it as it is.
    if (isatty(STDOUT_FILENO))
        return 1;
    int fd = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    // Flushed first, so buffered output reaches the old target before the descriptor is replaced;
    // standard error is left alone.
    std::fflush(stdout);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDIN_FILENO);
    close(fd);
    return 1;
}

// Does nothing; the terminal stays attached.
BOOL FreeConsole() { return 1; }

// Always 1: typed text reaches the window as if from an input method, in OnText.
BOOL ImmIsIME() { return 1; }
