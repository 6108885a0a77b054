/*
 * Checks a wrapping 32-bit tick timer in two ways: a table feeds it fixed start and current ticks,
 * so results don't depend on the clock, and a second test starts it on the real tick and allows
 * for scheduling delay.
 */
#include "ethwire/MyTimer.h"

#include <gtest/gtest.h>

namespace {

struct WrapCase {
    std::uint32_t start;
    std::uint32_t period;
    std::uint32_t now;
    std::uint32_t elapsed;
    bool expired;
    // Stops at 0 once the period is used up, so 0 alone does not mean expired: at 200 of 200 ticks
    // nothing remains, yet expiry needs tick 201.
    std::uint32_t remaining;
};

TEST(MyTimer, ElapsedAndExpiredAcrossTheWrap)
{
    const WrapCase cases[] = {
        {1000, 200, 1150, 150, false, 50},
        {1000, 200, 1200, 200, false, 0},       // exactly the period is not yet past it
        {1000, 200, 1201, 201, true, 0},
        {0xFFFFFF00u, 1000, 0x000002E8u, 1000, false, 0}, // 0x100 before the wrap + 0x2E8 after
        {0xFFFFFF00u, 1000, 0x000002E9u, 1001, true, 0},
        {0xFFFFFF00u, 1000, 0x00000010u, 0x110, false, 1000 - 0x110},
        {0xFFFFFFFFu, 0, 0u, 1, true, 0},
        {0xFFFFFFFFu, 5000, 0xFFFFFFFFu, 0, false, 5000},
        {5, 100000, 0xFFFFFFF0u, 0xFFFFFFEBu, true, 0}, // long past, not "negative"
    };
    for (const auto& c : cases) {
        MyTimer t(c.period);
        t.StartAt(c.start);
        EXPECT_EQ(t.ElapsedAt(c.now), c.elapsed) << std::hex << c.start << " " << c.now;
        EXPECT_EQ(t.ExpiredAt(c.now), c.expired) << std::hex << c.start << " " << c.now;
        EXPECT_EQ(t.RemainingAt(c.now), c.remaining) << std::hex << c.start << " " << c.now;
    }
}

TEST(MyTimer, StartsOnTheCurrentTick)
{
    MyTimer t(60000);
    const std::uint32_t before = MyTimer::Now();
    t.Start();
    // Unsigned subtraction keeps this difference right even if the tick wraps between the two
    // reads.
    EXPECT_LE(t.StartTick() - before, 1000u);
    EXPECT_FALSE(t.Expired());
    t.Start(0);
    EXPECT_EQ(t.Period(), 0u);
    EXPECT_LT(t.Elapsed(), 60000u);
}

} // namespace
