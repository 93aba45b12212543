#pragma once
// Process entry, the main window and the message loop. The loop only dispatches
// messages; every WM_TIMER of the main window's 15 ms timer runs one frame
// (CYourView::Tick), and the loop sleeps while no message is due.

#include "WinApi.h"

// Creates the main window and the application object (the whole start-up), then
// runs the message loop; returns the process exit code.
int WinMain(HINSTANCE instance, HINSTANCE previous, char* commandLine, int show);
// The steps of WinMain before the loop: keeps the instance, creates the main window
// and the application object; false after the message boxes when there is no window.
bool StartWinMain(HINSTANCE instance);
// WinMain with its faults caught: an exception that escapes start-up or a frame is
// shown in a message box titled "Error" and gives exit code 1.
int RunWinMain();
// Cursor, class "云垒", the popup window with caption and an 800 x 600 drawing area,
// centred in the work area (maximised when it does not fit), the 15 ms timer, the
// icon. Null after its own message box on failure.
HWND CreateMainWindow(HINSTANCE instance);
// Gives the window a drawing area of drawWidth x drawHeight centred in the work area,
// or maximises it when that does not fit.
void PlaceMainWindow(HWND hwnd, int drawWidth, int drawHeight);
// The window procedure of the main window's class.
LRESULT MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Dispatches messages until the quit message, saves the player in use and closes
// the sound output; returns the quit message's exit code.
int RunMessageLoop();
// Stops every sound and closes the sound device. Called when the loop ends and,
// registered with atexit by start-up, when the game ends through exit() (the start
// screen's exit button): OpenAL's own clean-up, which runs after the exit
// handlers, reports every device still open.
void CloseSoundOutput();
// Replaces the shown cursor by the one of the file; a missing or unreadable file
// leaves the system cursor.
void SetCursorFromFile(const char* file);
HWND GetMainWindow();
HINSTANCE GetInstanceHandle();
