#pragma once
// The Windows calls the shell makes, on SDL2 and POSIX: window class and window,
// placement, work area, the message queue with WM_TIMER and WM_PAINT semantics,
// message boxes, cursor, icon and console. Names and meanings follow Windows so
// that the shell reads as the game's own code; only what the game uses is here.
//
// One thread owns all of it. SDL's events become window messages inside
// PeekMessageA/GetMessageA: mouse, key and text input are posted in arrival order,
// size changes are sent to the window procedure at once, exposure marks the window
// for WM_PAINT. WM_PAINT and WM_TIMER are generated only when no posted message
// waits, and a timer never has two messages pending.

#include <cstddef>
#include <cstdint>

struct PlatformWindow;
using HWND = PlatformWindow*;
using HINSTANCE = void*;
using HICON = struct PlatformIcon*;
using HCURSOR = struct PlatformCursor*;
using UINT = unsigned int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using DWORD = uint32_t;
using BOOL = int;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

struct RECT {
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
};

struct WNDCLASSA {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int cbClsExtra = 0;
    int cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    void* hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

// Messages.
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSKEYUP = 0x0105;
constexpr UINT WM_IME_STARTCOMPOSITION = 0x010D;
constexpr UINT WM_IME_ENDCOMPOSITION = 0x010E;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MOUSEWHEEL = 0x020A;

// WM_SIZE kinds.
constexpr WPARAM SIZE_RESTORED = 0;
constexpr WPARAM SIZE_MINIMIZED = 1;
constexpr WPARAM SIZE_MAXIMIZED = 2;

// Virtual keys that the shell and the default procedure look at.
constexpr WPARAM VK_BACK = 0x08;
constexpr WPARAM VK_TAB = 0x09;
constexpr WPARAM VK_RETURN = 0x0D;
constexpr WPARAM VK_SHIFT = 0x10;
constexpr WPARAM VK_CONTROL = 0x11;
constexpr WPARAM VK_MENU = 0x12; // Alt
constexpr WPARAM VK_ESCAPE = 0x1B;
constexpr WPARAM VK_SPACE = 0x20;
constexpr WPARAM VK_F1 = 0x70;
constexpr WPARAM VK_F4 = 0x73;
constexpr WPARAM VK_F10 = 0x79;

// Window styles.
constexpr DWORD WS_POPUP = 0x80000000u;
constexpr DWORD WS_VISIBLE = 0x10000000u;
constexpr DWORD WS_CAPTION = 0x00C00000u;
constexpr DWORD WS_SYSMENU = 0x00080000u;
constexpr DWORD WS_THICKFRAME = 0x00040000u;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000u;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000u;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;
constexpr UINT CS_OWNDC = 0x0020;

constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000u);
constexpr int GWL_STYLE = -16;

// ShowWindow commands.
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// SetWindowPos flags.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_FRAMECHANGED = 0x0020;

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

constexpr UINT SPI_GETWORKAREA = 0x0030;
constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_ICONERROR = 0x0010;
constexpr int IDOK = 1;

constexpr WPARAM ICON_SMALL = 0;
constexpr WPARAM ICON_BIG = 1;

constexpr int WHITE_BRUSH = 0;

inline LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>((static_cast<uint32_t>(low) & 0xFFFFu) | ((static_cast<uint32_t>(high) & 0xFFFFu) << 16));
}
inline unsigned LOWORD(uintptr_t v) { return static_cast<unsigned>(v & 0xFFFFu); }
inline unsigned HIWORD(uintptr_t v) { return static_cast<unsigned>((v >> 16) & 0xFFFFu); }

// Window class and window.
// Registers a class by name; false when the name is taken or SDL's video cannot start.
BOOL RegisterClassA(const WNDCLASSA* wc);
// Creates an SDL window whose drawing area is width x height (the outer size minus
// the frame that AdjustWindowRect reports); null on failure.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* title, DWORD style, int x, int y, int width,
                     int height, HWND parent, void* menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY, then closes the window and its timers.
BOOL DestroyWindow(HWND hwnd);
// Show, hide, minimise, restore; SW_SHOWMAXIMIZED fills the work area (also on a
// desktop without a window manager).
BOOL ShowWindow(HWND hwnd, int command);
// Sends a pending WM_PAINT at once.
BOOL UpdateWindow(HWND hwnd);
// Marks the window for one WM_PAINT.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
// Moves and sizes the window by its outer rectangle; sends WM_SIZE when the
// drawing area changed size.
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND after, int x, int y, int width, int height, UINT flags);
// Outer rectangle in screen coordinates.
BOOL GetWindowRect(HWND hwnd, RECT* rect);
// Drawing area: (0, 0, width, height); (0, 0, 0, 0) while minimised.
BOOL GetClientRect(HWND hwnd, RECT* rect);
// Grows a drawing-area rectangle by the frame that the style gives.
BOOL AdjustWindowRect(RECT* rect, DWORD style, BOOL menu);
// GWL_STYLE: reads or replaces the style (caption and thick frame take effect at once).
long GetWindowLongA(HWND hwnd, int index);
long SetWindowLongA(HWND hwnd, int index, long value);
BOOL IsZoomed(HWND hwnd);
// SPI_GETWORKAREA: the usable area of the first display into a RECT.
BOOL SystemParametersInfoA(UINT action, UINT param, void* out, UINT winIni);
// SM_CXSCREEN / SM_CYSCREEN of the first display; 0 when unknown.
int GetSystemMetrics(int index);
void* GetStockObject(int object);

// The X11 window id behind the window (for OGRE's externalWindowHandle and OIS); 0 if none.
unsigned long GetNativeWindowHandle(HWND hwnd);

// Messages.
// Calls the window's procedure at once.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Appends a message to the queue.
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Takes SDL's events, then looks for a message (posted, quit, paint, due timer) without waiting.
BOOL PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove);
// Waits (without spinning) for the next message; 0 for WM_QUIT, else non-zero.
BOOL GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax);
// Key presses make WM_CHAR for Backspace, Tab, Enter and Escape; typed text comes as WM_CHAR already.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
// The default handling: WM_CLOSE destroys the window, Alt+F4 closes it, WM_PAINT validates.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A timer that posts WM_TIMER every `ms` milliseconds (one pending at most).
uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT ms, void* callback);
BOOL KillTimer(HWND hwnd, uintptr_t id);

// Message box; while a hook is set the hook answers instead (tests, no display).
int MessageBoxA(HWND hwnd, const char* text, const char* caption, UINT type);
using MessageBoxHook = int (*)(const char* text, const char* caption);
void SetMessageBoxHook(MessageBoxHook hook);

// Cursor and icon from Windows .cur/.ico files; null when missing or unreadable.
HCURSOR LoadCursorFromFileA(const char* file);
// Shows the cursor over the game's windows; null shows the system cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
BOOL DestroyCursor(HCURSOR cursor);
HICON LoadIconFromFileA(const char* file);

// Console: a process started from a terminal keeps it; otherwise standard output
// and input are reopened on the controlling terminal when there is one.
BOOL AllocConsole();
BOOL FreeConsole();

// Typed text reaches the window as GBK bytes, as from an input method.
BOOL ImmIsIME();
