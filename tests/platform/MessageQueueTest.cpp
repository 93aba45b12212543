#include <gtest/gtest.h>

#include <vector>

#include "MessageQueue.h"

namespace {

HWND FakeWindow(int n) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1000 * n)); }

MSG Message(HWND hwnd, UINT message, WPARAM wParam = 0)
{
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    return m;
}

} // namespace

TEST(MessageQueue, TimerWaitsForAnEmptyQueueAndNeverQueuesTwo)
{
    MessageQueue q;
    HWND w = FakeWindow(1);
    MSG m;
    q.SetTimer(w, 0, 15, 1000);
    EXPECT_FALSE(q.Peek(&m, 1014, true));
    EXPECT_EQ(q.MillisecondsUntilReady(1010), 5);

    // Input posted before the expiry is handled first, and needs no wait.
    q.Post(Message(w, WM_CHAR, 'a'));
    EXPECT_EQ(q.MillisecondsUntilReady(1010), 0);
    q.Post(Message(w, WM_LBUTTONDOWN));
    ASSERT_TRUE(q.Peek(&m, 1100, true));
    EXPECT_EQ(m.message, WM_CHAR);
    ASSERT_TRUE(q.Peek(&m, 1100, true));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);

    // Six periods went by while the game was busy: one message, not six.
    ASSERT_TRUE(q.Peek(&m, 1100, true));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_EQ(m.wParam, 0u);
    EXPECT_FALSE(q.Peek(&m, 1100, true));
    // The schedule keeps its phase: 1000 + 7 * 15.
    EXPECT_EQ(q.MillisecondsUntilReady(1100), 5);
    EXPECT_FALSE(q.Peek(&m, 1104, true));
    EXPECT_TRUE(q.Peek(&m, 1105, true));
    // A quit waiting alone needs no wait either.
    q.PostQuit(0);
    EXPECT_EQ(q.MillisecondsUntilReady(1106), 0);
}

TEST(MessageQueue, PeekWithoutRemoveLeavesTheMessage)
{
    MessageQueue q;
    HWND w = FakeWindow(1);
    MSG m;
    q.SetTimer(w, 3, 15, 0);
    ASSERT_TRUE(q.Peek(&m, 20, false));
    EXPECT_EQ(m.message, WM_TIMER);
    ASSERT_TRUE(q.Peek(&m, 20, true));
    EXPECT_EQ(m.wParam, 3u);
    EXPECT_FALSE(q.Peek(&m, 20, true));
    EXPECT_TRUE(q.KillTimer(w, 3));
    EXPECT_FALSE(q.KillTimer(w, 3));
    EXPECT_EQ(q.MillisecondsUntilReady(100), -1);
}

TEST(MessageQueue, OrderIsPostedThenQuitThenPaintThenTimer)
{
    MessageQueue q;
    HWND w = FakeWindow(1);
    MSG m;
    q.SetTimer(w, 0, 15, 0);
    q.Invalidate(w);
    q.PostQuit(7);
    q.Post(Message(w, WM_KEYDOWN));
    // Whatever waits, there is nothing to wait for (the timer is not due before 15).
    EXPECT_EQ(q.MillisecondsUntilReady(1), 0);
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(q.MillisecondsUntilReady(1), 0);
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(q.MillisecondsUntilReady(1), 0);
    // WM_PAINT comes again until the window is validated.
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_PAINT);
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_PAINT);
    q.Validate(w);
    EXPECT_EQ(q.MillisecondsUntilReady(1), 14);
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_TIMER);
}

TEST(MessageQueue, MouseMovesCoalesceOnlyWhenAdjacent)
{
    MessageQueue q;
    HWND w = FakeWindow(1);
    MSG move = Message(w, WM_MOUSEMOVE);
    move.lParam = MAKELPARAM(1, 1);
    q.Post(move);
    move.lParam = MAKELPARAM(2, 2);
    q.Post(move);
    q.Post(Message(w, WM_LBUTTONDOWN));
    move.lParam = MAKELPARAM(3, 3);
    q.Post(move);
    MSG m;
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.message, WM_MOUSEMOVE);
    EXPECT_EQ(m.lParam, MAKELPARAM(2, 2));
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.message, WM_LBUTTONDOWN);
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.lParam, MAKELPARAM(3, 3));
}

TEST(MessageQueue, ForgottenWindowLosesItsTimersPaintAndMessages)
{
    MessageQueue q;
    HWND a = FakeWindow(1);
    HWND b = FakeWindow(2);
    q.SetTimer(a, 0, 15, 0);
    q.SetTimer(b, 0, 15, 0);
    q.Invalidate(a);
    q.Post(Message(a, WM_CHAR));
    q.ForgetWindow(a);
    MSG m;
    ASSERT_TRUE(q.Peek(&m, 100, true));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, b);
    EXPECT_FALSE(q.Peek(&m, 100, true));
}

TEST(MessageQueue, TimerSurvivesTickCountWrap)
{
    MessageQueue q;
    HWND w = FakeWindow(1);
    q.SetTimer(w, 0, 15, 0xFFFFFFF8u);
    MSG m;
    EXPECT_FALSE(q.Peek(&m, 0xFFFFFFFFu, true));
    EXPECT_TRUE(q.Peek(&m, 7, true));
    EXPECT_EQ(q.MillisecondsUntilReady(7), 15);
}

// The loop waits for the nearest timer, whichever order the timers were set in; a
// timer already due means no wait at all, however far the others are.
TEST(MessageQueue, WaitIsForTheNearestTimer)
{
    const struct Case {
        const char* what;
        std::vector<uint32_t> periods; // all set at time 0
        uint32_t now;
        int wait;
    } cases[] = {
        {"one", {15}, 5, 10},
        {"nearest first", {10, 40}, 0, 10},
        {"nearest last", {40, 25, 10}, 0, 10},
        {"one due, one far", {5, 100}, 7, 0},
        {"one far, one due", {100, 5}, 7, 0},
        {"all due", {5, 6}, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageQueue q;
        uintptr_t id = 0;
        for (uint32_t period : c.periods)
            q.SetTimer(FakeWindow(1), ++id, period, 0);
        EXPECT_EQ(q.MillisecondsUntilReady(c.now), c.wait);
    }
}

// A timer is known by its window and id: setting it again restarts it with the new
// period (still one timer), the same id of another window is another timer, and a
// period of 0 still fires (every millisecond).
TEST(MessageQueue, TimersAreKnownByWindowAndId)
{
    MessageQueue q;
    HWND a = FakeWindow(1);
    HWND b = FakeWindow(2);
    MSG m;
    q.SetTimer(a, 1, 15, 0);
    q.SetTimer(a, 1, 40, 10); // restarted: due at 50, not 15
    EXPECT_FALSE(q.Peek(&m, 49, true));
    EXPECT_EQ(q.MillisecondsUntilReady(30), 20);
    ASSERT_TRUE(q.Peek(&m, 50, true));
    EXPECT_FALSE(q.Peek(&m, 50, true)); // only one timer
    EXPECT_EQ(q.MillisecondsUntilReady(50), 40);

    q.SetTimer(b, 1, 10, 50);
    EXPECT_TRUE(q.KillTimer(b, 1));
    EXPECT_FALSE(q.KillTimer(b, 1));
    ASSERT_TRUE(q.Peek(&m, 90, true)); // a's timer is left
    EXPECT_EQ(m.hwnd, a);
    EXPECT_FALSE(q.KillTimer(a, 2));

    q.SetTimer(b, 0, 0, 100);
    EXPECT_EQ(q.MillisecondsUntilReady(100), 1);
    ASSERT_TRUE(q.Peek(&m, 101, true));
    EXPECT_EQ(m.hwnd, b);
}

// Each window has its own pending paint; validating one leaves the others', and
// invalidating twice still gives one WM_PAINT per window.
TEST(MessageQueue, PaintIsPendingPerWindow)
{
    MessageQueue q;
    HWND a = FakeWindow(1);
    HWND b = FakeWindow(2);
    q.Invalidate(a);
    q.Invalidate(b);
    q.Invalidate(a);
    EXPECT_TRUE(q.IsPaintPending(a));
    EXPECT_TRUE(q.IsPaintPending(b));
    MSG m;
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.message, WM_PAINT);
    EXPECT_EQ(m.hwnd, a);
    q.Validate(a);
    EXPECT_FALSE(q.IsPaintPending(a));
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.hwnd, b);
    q.Validate(b);
    EXPECT_FALSE(q.Peek(&m, 0, true));
    EXPECT_EQ(q.MillisecondsUntilReady(0), -1);
}

// Mouse moves of different windows are not merged; a quit looked at without
// removing it is still there.
TEST(MessageQueue, MovesOfTwoWindowsStayApartAndPeekedQuitStays)
{
    MessageQueue q;
    MSG move = Message(FakeWindow(1), WM_MOUSEMOVE);
    q.Post(move);
    move.hwnd = FakeWindow(2);
    q.Post(move);
    MSG m;
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.hwnd, FakeWindow(1));
    ASSERT_TRUE(q.Peek(&m, 0, false));
    EXPECT_EQ(m.hwnd, FakeWindow(2));
    ASSERT_TRUE(q.Peek(&m, 0, true));
    EXPECT_EQ(m.hwnd, FakeWindow(2));
    q.PostQuit(2);
    ASSERT_TRUE(q.Peek(&m, 5, false));
    EXPECT_EQ(m.message, WM_QUIT);
    ASSERT_TRUE(q.Peek(&m, 5, true));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 2u);
    EXPECT_FALSE(q.Peek(&m, 5, true));
}
