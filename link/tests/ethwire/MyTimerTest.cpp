#include "ethwire/MyTimer.h"

#include <gtest/gtest.h>

namespace {

struct WrapCase {
    std::uint32_t start;
    std::uint32_t period;
    std::uint32_t now;
    std::uint32_t elapsed;
    bool expired;
};

TEST(MyTimer, ElapsedAndExpiredAcrossTheWrap)
{
    const WrapCase cases[] = {
        {1000, 200, 1200, 200, false},       // exactly the period is not yet past it
        {1000, 200, 1201, 201, true},
        {0xFFFFFF00u, 1000, 0x000002E8u, 1000, false}, // 0x100 before the wrap + 0x2E8 after
        {0xFFFFFF00u, 1000, 0x000002E9u, 1001, true},
        {0xFFFFFFFFu, 0, 0u, 1, true},
        {0xFFFFFFFFu, 5000, 0xFFFFFFFFu, 0, false},
        {5, 100000, 0xFFFFFFF0u, 0xFFFFFFEBu, true}, // long past, not "negative"
    };
    for (const auto& c : cases) {
        MyTimer t(c.period);
        t.StartAt(c.start);
        EXPECT_EQ(t.ElapsedAt(c.now), c.elapsed) << std::hex << c.start << " " << c.now;
        EXPECT_EQ(t.ExpiredAt(c.now), c.expired) << std::hex << c.start << " " << c.now;
    }
}

TEST(MyTimer, StartsOnTheCurrentTick)
{
    MyTimer t(60000);
    const std::uint32_t before = MyTimer::Now();
    t.Start();
    EXPECT_LE(t.StartTick() - before, 1000u);
    EXPECT_FALSE(t.Expired());
    t.Start(0);
    EXPECT_EQ(t.Period(), 0u);
    EXPECT_LT(t.Elapsed(), 60000u);
}

} // namespace
