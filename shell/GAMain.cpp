/*
 * Starts the process, creates the main window and runs its message loop. StartWinMain keeps the
 * instance and window in this unit's globals, then constructs the view object, whose construction
 * is the game's whole start-up. RunMessageLoop dispatches messages to MainWndProc until WM_DESTROY
 * posts the quit message. MainWndProc asks RouteShellMessage what each message means and performs
 * that action on the view or its input object. The timer is set before the view exists, so early
 * ticks are dropped until the view reports itself started; RunWinMain turns any exception that
 * escapes into a message box.
 */
#include "GAMain.h"

#include <cstdio>
#include <exception>
#include <string>

#include <OgreException.h>

#include "GAAudioManager.h"
#include "GAGlobals.h"
#include "GAInput.h"
#include "Gbk.h"
#include "ShellRules.h"
#include "YourView.h"

namespace {

HINSTANCE g_Instance = nullptr;
HWND g_MainWindow = nullptr;
// The cursor loaded by SetCursorFromFile; each WM_SETCURSOR shows it again.
HCURSOR g_Cursor = nullptr;

constexpr const char* kTitle = "云垒";
constexpr int kDrawWidth = 800;
constexpr int kDrawHeight = 600;
constexpr UINT kFrameTimerMs = 15;

} // namespace

HWND GetMainWindow() { return g_MainWindow; }
HINSTANCE GetInstanceHandle() { return g_Instance; }

void SetCursorFromFile(const char* file)
{
    // The cursor shown until now is destroyed before its successor is loaded; g_Cursor keeps the
    // new handle for later WM_SETCURSOR messages.
    DestroyCursor(GetCursor());
    g_Cursor = LoadCursorFromFileA(file);
    SetCursor(g_Cursor);
}

HWND CreateMainWindow(HINSTANCE instance)
{
    // Loaded before the window exists, so the first WM_SETCURSOR already finds g_Cursor set.
    SetCursorFromFile("cursor.cur");

    WNDCLASSA wc;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hbrBackground = GetStockObject(WHITE_BRUSH);
    wc.lpszClassName = kTitle;
    if (!RegisterClassA(&wc)) {
        MessageBoxA(nullptr, Utf8ToGbk("注册窗口类错误").c_str(), "Error", MB_OK);
        return nullptr;
    }

    const DWORD style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    // The 800 x 600 given here is the outer size; PlaceMainWindow then resizes the window so that
    // its drawing area, not its frame, has that size.
    HWND hwnd = CreateWindowExA(0, kTitle, kTitle, style, CW_USEDEFAULT, CW_USEDEFAULT, kDrawWidth, kDrawHeight,
                                nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        MessageBoxA(nullptr, Utf8ToGbk("不能创建主程序窗口").c_str(), "Error", MB_OK);
        return nullptr;
    }

    PlaceMainWindow(hwnd, kDrawWidth, kDrawHeight);
    UpdateWindow(hwnd);
    // Timer id 0 with no callback, so each expiry arrives as WM_TIMER at MainWndProc and becomes
    // one Tick once the view has started.
    SetTimer(hwnd, 0, kFrameTimerMs, nullptr);
    ShowWindow(hwnd, SW_SHOW);

    // The Windows build carries its icon as a resource; ours is a file of the run folder.
    if (HICON icon = LoadIconFromFileA("gen/gui/yunlei.ico")) {
        SendMessageA(hwnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
        SendMessageA(hwnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    }
    return hwnd;
}

void PlaceMainWindow(HWND hwnd, int drawWidth, int drawHeight)
{
    RECT outer;
    outer.right = drawWidth;
    outer.bottom = drawHeight;
    // Grows the rectangle by the frame and caption of the window's current style, so the outer
    // size found here leaves a drawing area of drawWidth x drawHeight.
    AdjustWindowRect(&outer, static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE)), 0);
    const int outerWidth = outer.right - outer.left;
    const int outerHeight = outer.bottom - outer.top;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const WindowPlacement place =
        ChooseWindowPlacement(outerWidth, outerHeight, work.right - work.left, work.bottom - work.top);
    if (place.Maximise) {
        ShowWindow(hwnd, SW_SHOWMAXIMIZED);
        return;
    }
    // A maximised window is restored first, so that MoveWindow sets the size and position it
    // keeps.
    ShowWindow(hwnd, SW_RESTORE);
    MoveWindow(hwnd, place.X, place.Y, outerWidth, outerHeight, 1);
}

LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CYourView* view = CYourView::getSingletonPtr();
    // Input messages need the view started and its input object made; size and paint need only the
    // view.
    const bool started = view && view->IsStarted() && view->GetInput();
    const ShellRoute route = RouteShellMessage(message, wParam, view != nullptr, started);
    // Each case dereferences view or its input only where RouteShellMessage has checked the
    // matching flag, so a null view reaches no case that uses it.
    switch (route.Action) {
    case ShellAction::None: break;
    case ShellAction::Quit: PostQuitMessage(0); break;
    case ShellAction::Size: view->OnSize(); break;
    case ShellAction::Paint:
        std::printf("从新绘制 \n");
        view->OnPaint();
        break;
    case ShellAction::SetCursor: SetCursor(g_Cursor); break;
    case ShellAction::Char: view->GetInput()->InjectChar(static_cast<unsigned>(wParam)); break;
    case ShellAction::ImeStart: view->GetInput()->SetImeComposing(true); break;
    case ShellAction::ImeEnd: view->GetInput()->SetImeComposing(false); break;
    case ShellAction::Tick: view->Tick(); break;
    case ShellAction::MouseMove:
        view->GetInput()->MouseMove(static_cast<int>(LOWORD(static_cast<uintptr_t>(lParam))),
                                    static_cast<int>(HIWORD(static_cast<uintptr_t>(lParam))));
        break;
    case ShellAction::MouseDown: view->GetInput()->MouseDown(route.Button); break;
    case ShellAction::MouseUp: view->GetInput()->MouseUp(route.Button); break;
    }
    // Only a lone Alt key press is kept from DefWindowProcA; every other message, handled or not,
    // also gets its default processing.
    if (!route.CallDefault)
        return 0;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

int RunMessageLoop()
{
    // GetMessageA sleeps until the next input or timer deadline, so an idle game
    // costs no processor time; frames still come only from WM_TIMER.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // Once the loop ends, the player's record is saved under g_PlayerName when a name is set and
    // the view exists, and only then is sound closed.
    if (!g_PlayerName.empty())
        if (CYourView* view = CYourView::getSingletonPtr())
            view->SavePlayer(g_PlayerName);
    CloseSoundOutput();
    // The quit message's wParam, which PostQuitMessage(0) in MainWndProc sets to 0.
    return static_cast<int>(msg.wParam);
}

void CloseSoundOutput()
{
    if (CGAAudioManager* audio = CGAAudioManager::getSingletonPtr())
        audio->Shutdown();
}

bool StartWinMain(HINSTANCE instance)
{
    g_Instance = instance;
    // Stored before the view is constructed, because the view's start-up reaches the window
    // through GetMainWindow.
    g_MainWindow = CreateMainWindow(instance);
    if (!g_MainWindow) {
        MessageBoxA(nullptr, Utf8ToGbk("不能启动应用程序").c_str(), "Error", MB_OK);
        return false;
    }
    // The view records itself as the singleton in its constructor, so the pointer is not kept
    // here; an exception from its start-up propagates to RunWinMain.
    new CYourView;
    return true;
}

int WinMain(HINSTANCE instance, HINSTANCE, char*, int)
{
    if (!StartWinMain(instance))
        return 0;
    return RunMessageLoop();
}

int RunWinMain()
{
    std::string fault;
    try {
        // Passes a null instance, which StartWinMain stores as it is.
        return WinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
    } catch (const Ogre::Exception& e) {
        // Not getFullDescription: it reads the source file name the thrower left
        // as a bare pointer, and a render system plug-in that failed while the root
        // was made has been unloaded with that text by now.
        fault = "OGRE EXCEPTION: " + e.getDescription() + " in " + e.getSource();
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "unknown exception";
    }
    // The box is owned by the main window when one was created, and by no window otherwise.
    MessageBoxA(g_MainWindow, fault.c_str(), "Error", MB_OK | MB_ICONERROR);
    return 1;
}
