#include <gtest/gtest.h>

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
