#include "ethwire/LinkPacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ethwire::SendSpeedLimiter;

struct TuningCase {
    const char* name;
    int maximum;
    int initial;
    std::vector<std::uint32_t> resends; // one entry per completed transfer
    std::vector<double> rates;
    std::vector<int> speeds;            // current speed after each transfer
};

TEST(SendSpeedLimiter, AdaptiveTuningFollowsRateAndResends)
{
    const TuningCase cases[] = {
        // The first transfer steps down and back up: it ends where it began.
        {"first transfer", 1000, 500, {0}, {4e8}, {500}},
        {"few resends climb to the maximum", 1000, 700, {0, 0, 0, 0, 0}, {4e8, 4e8, 4e8, 4e8, 4e8},
         {700, 800, 900, 1000, 1000}},
        // Many resends at a worse rate than the best turn the direction.
        {"many resends at a falling rate", 1000, 800, {0, 11, 11}, {5e8, 4e8, 3e8}, {800, 900, 800}},
        // A down step that would reach zero turns upwards instead.
        {"turns at zero", 1000, 100, {11, 11}, {5e8, 4e8}, {200, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SendSpeedLimiter limiter;
        limiter.Configure(true, c.maximum, true, c.initial);
        for (std::size_t i = 0; i < c.resends.size(); ++i) {
            limiter.OnTransferComplete(c.rates[i], c.resends[i]);
            EXPECT_EQ(limiter.currentSpeed(), c.speeds[i]) << "after transfer " << i;
        }
        EXPECT_EQ(limiter.tunedTransfers(), int(c.resends.size()));
    }
}

TEST(SendSpeedLimiter, FixedLimitPacesAtTheMaximumAndNeverTunes)
{
    SendSpeedLimiter limiter;
    limiter.Configure(true, 300, false, 900);
    limiter.OnTransferComplete(1e6, 50);
    const auto pacing = limiter.pacing();
    EXPECT_TRUE(pacing.limitOn);
    EXPECT_EQ(pacing.speedMbit, 300);
    EXPECT_EQ(limiter.tunedTransfers(), 0);
    // The initial speed never exceeds the maximum.
    EXPECT_EQ(limiter.currentSpeed(), 300);
}

TEST(SendSpeedLimiter, FragmentTimeAtTheLineRate)
{
    // 1514 bytes at 1000 Mbit/s: 12.112 microseconds.
    EXPECT_EQ(SendSpeedLimiter::nanosPerFragment(1000, 1500), 12112u);
    EXPECT_EQ(SendSpeedLimiter::nanosPerFragment(100, 1500), 121120u);
    EXPECT_EQ(SendSpeedLimiter::nanosPerFragment(0, 1500), 0u);
}

} // namespace
