#pragma once
// The thread's message queue without any window system: posted messages in order,
// the quit flag, windows waiting for WM_PAINT, and timers. The order of retrieval
// is the one Windows uses: posted messages first, then WM_QUIT, then WM_PAINT,
// then WM_TIMER. A timer expires every period on its own schedule; an expired timer
// yields one WM_TIMER, never two, and only when nothing else waits.

#include <cstdint>
#include <deque>
#include <vector>

#include "WinApi.h"

class MessageQueue {
public:
    // Appends a posted message. A mouse move directly after another one of the same
    // window replaces it, as Windows coalesces them.
    void Post(const MSG& msg);
    void PostQuit(int exitCode);
    // Marks or clears a window's pending WM_PAINT.
    void Invalidate(HWND hwnd);
    void Validate(HWND hwnd);
    bool IsPaintPending(HWND hwnd) const;
    // Starts (or restarts) timer `id` of `hwnd`; the first expiry is `now + periodMs`.
    void SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs, uint32_t now);
    bool KillTimer(HWND hwnd, uintptr_t id);
    // Drops everything that belongs to a destroyed window.
    void ForgetWindow(HWND hwnd);

    // The next message at time `now`, removed when `remove`; false when none.
    bool Peek(MSG* msg, uint32_t now, bool remove);
    // Milliseconds until a message will be ready without new input: 0 when one is
    // ready now, -1 when none will come by itself.
    int MillisecondsUntilReady(uint32_t now) const;

private:
    struct Timer {
        HWND hwnd;
        uintptr_t id;
        uint32_t period;
        uint32_t due;
    };
    static bool Expired(const Timer& t, uint32_t now) { return static_cast<int32_t>(now - t.due) >= 0; }

    std::deque<MSG> m_Posted;
    std::vector<HWND> m_PaintPending;
    std::vector<Timer> m_Timers;
    bool m_Quit = false;
    int m_QuitCode = 0;
};
