/*
 * Keeps the whole queue state in one object: posted messages, the quit flag, windows awaiting
 * paint, and timers, which Peek consults in fixed order. Times are wrapping 32-bit milliseconds
 * compared by signed difference, so a due time just past the wrap still counts as later.
 */
#include "MessageQueue.h"

#include <algorithm>

void MessageQueue::Post(const MSG& msg)
{
    // Only the last queued message is replaced, so a move after a click stays a separate message.
    if (msg.message == WM_MOUSEMOVE && !m_Posted.empty()) {
        MSG& last = m_Posted.back();
        if (last.message == WM_MOUSEMOVE && last.hwnd == msg.hwnd) {
            last = msg;
            return;
        }
    }
    m_Posted.push_back(msg);
}

void MessageQueue::PostQuit(int exitCode)
{
    m_Quit = true;
    m_QuitCode = exitCode;
}

void MessageQueue::Invalidate(HWND hwnd)
{
    if (!IsPaintPending(hwnd))
        m_PaintPending.push_back(hwnd);
}

void MessageQueue::Validate(HWND hwnd)
{
    m_PaintPending.erase(std::remove(m_PaintPending.begin(), m_PaintPending.end(), hwnd), m_PaintPending.end());
}

bool MessageQueue::IsPaintPending(HWND hwnd) const
{
    return std::find(m_PaintPending.begin(), m_PaintPending.end(), hwnd) != m_PaintPending.end();
}

void MessageQueue::SetTimer(HWND hwnd, uintptr_t id, uint32_t periodMs, uint32_t now)
{
    // A zero period would divide by zero when Peek reschedules.
    if (periodMs == 0)
        periodMs = 1;
    for (Timer& t : m_Timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.period = periodMs;
            // Restarting resets the phase to now.
            t.due = now + periodMs;
            return;
        }
    }
    m_Timers.push_back(Timer{hwnd, id, periodMs, now + periodMs});
}

bool MessageQueue::KillTimer(HWND hwnd, uintptr_t id)
{
    auto it = std::find_if(m_Timers.begin(), m_Timers.end(),
                           [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == m_Timers.end())
        return false;
    m_Timers.erase(it);
    return true;
}

void MessageQueue::ForgetWindow(HWND hwnd)
{
    Validate(hwnd);
    m_Timers.erase(std::remove_if(m_Timers.begin(), m_Timers.end(), [&](const Timer& t) { return t.hwnd == hwnd; }),
                   m_Timers.end());
    // Posted messages go too, so none is delivered to the destroyed handle.
    m_Posted.erase(std::remove_if(m_Posted.begin(), m_Posted.end(), [&](const MSG& m) { return m.hwnd == hwnd; }),
                   m_Posted.end());
}

bool MessageQueue::Peek(MSG* msg, uint32_t now, bool remove)
{
    if (!m_Posted.empty()) {
        *msg = m_Posted.front();
        if (remove)
            m_Posted.pop_front();
        return true;
    }
    if (m_Quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(m_QuitCode), 0, now};
        if (remove)
            m_Quit = false;
        return true;
    }
    if (!m_PaintPending.empty()) {
        // WM_PAINT stays pending until the window procedure validates the window.
        *msg = MSG{m_PaintPending.front(), WM_PAINT, 0, 0, now};
        return true;
    }
    // The first expired timer in setting order wins; later ones wait for later calls.
    for (Timer& t : m_Timers) {
        if (!Expired(t, now))
            continue;
        *msg = MSG{t.hwnd, WM_TIMER, t.id, 0, now};
        if (remove) {
            // Expiries missed while the game was busy collapse into this one message;
            // the schedule keeps its phase.
            uint32_t late = now - t.due;
            // Due 1000, period 100, now 1250: late is 250, so due becomes 1000 + 3 * 100 = 1300.
            t.due += (late / t.period + 1) * t.period;
        }
        return true;
    }
    return false;
}

int MessageQueue::MillisecondsUntilReady(uint32_t now) const
{
    if (!m_Posted.empty() || m_Quit || !m_PaintPending.empty())
        return 0;
    int best = -1;
    for (const Timer& t : m_Timers) {
        // The soonest timer sets the wait; with no timers, best stays -1.
        int wait = Expired(t, now) ? 0 : static_cast<int>(t.due - now);
        if (best < 0 || wait < best)
            best = wait;
    }
    return best;
}
