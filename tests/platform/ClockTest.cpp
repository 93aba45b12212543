#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "Clock.h"

// The tick count is the monotonic clock in milliseconds, cut to 32 bits: it reads the
// same as the standard library's steady clock, whatever the time since boot.
TEST(Clock, TickCountIsTheMonotonicClockInMilliseconds)
{
    using namespace std::chrono;
    for (int i = 0; i < 3; ++i) {
        const auto before = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        const uint32_t ticks = GetTickCount();
        const auto after = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        EXPECT_LE(uint32_t(ticks - uint32_t(before)), uint32_t(after - before)) << ticks << " " << before;
    }
}
