/*
 * Tests the 32-bit millisecond tick, which wraps after 2^32 ms, about 49.7 days, and the
 * difference that must stay right across that wrap.
 */
#include "platform/Tick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct WrapCase {
    std::uint32_t later;
    std::uint32_t earlier;
    std::uint32_t diff;
};

class TickDiff : public ::testing::TestWithParam<WrapCase> {};

TEST_P(TickDiff, CountsAcrossTheWrap)
{
    EXPECT_EQ(plat::tickDiff(GetParam().later, GetParam().earlier), GetParam().diff);
}

// 0xFFFFFC18 lies 1000 before the wrap and 0x3E8 is 1000 after it, hence 2000. The last case shows
// that a later value one below the earlier gives the largest distance, not a negative one.
INSTANTIATE_TEST_SUITE_P(Values, TickDiff,
    ::testing::Values(
        WrapCase{0x00000000u, 0xFFFFFFFFu, 1},
        WrapCase{0x00000004u, 0xFFFFFFFBu, 9},
        WrapCase{0xFFFFFFFFu, 0xFFFFFFF0u, 15},
        WrapCase{0x000003E8u, 0xFFFFFC18u, 2000},
        WrapCase{1234u, 1234u, 0},
        WrapCase{0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}));

TEST(TickCount, FollowsTheMonotonicClockInMilliseconds)
{
    using namespace std::chrono;
    const auto monotonicMs = [] {
        return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    };
    const std::uint32_t before = monotonicMs();
    const std::uint32_t tick = plat::tickCount();
    const std::uint32_t after = monotonicMs();
    // Compares distances from before, not raw ticks, so the check also holds if the counter wraps
    // between the readings.
    EXPECT_LE(plat::tickDiff(tick, before), plat::tickDiff(after, before));

    const std::uint32_t start = plat::tickCount();
    std::this_thread::sleep_for(milliseconds(60));
    const std::uint32_t elapsed = plat::tickDiff(plat::tickCount(), start);
    EXPECT_GE(elapsed, 60u);
    EXPECT_LT(elapsed, 5000u);
}

} // namespace
