#pragma once
// The messages a test window's procedure has seen, for the window layer's tests.

#include <vector>

#include "WinApi.h"

inline std::vector<MSG> g_Seen;

// A window procedure that records each message, then lets the default procedure answer it.
inline LRESULT RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    g_Seen.push_back(MSG{hwnd, message, wParam, lParam, 0});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The recorded messages of one kind, in the order they came.
inline std::vector<MSG> Seen(UINT message)
{
    std::vector<MSG> out;
    for (const MSG& m : g_Seen)
        if (m.message == message)
            out.push_back(m);
    return out;
}
