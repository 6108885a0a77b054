#include "ethwire/LinkPacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using ethwire::PacedSchedule;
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

// A paced transfer driven the way the data sender drives it, on a made-up
// clock: each wake-up comes `late` nanoseconds after the time asked for.
struct PacedRun {
    std::uint64_t wakeUps = 0;
    std::uint64_t lastSentAt = 0; // when the last fragment went out
};

PacedRun runPaced(const PacedSchedule& s, std::uint64_t nanosPerFragment, std::uint64_t fragments,
                  std::uint64_t batchLimit, const std::vector<std::uint64_t>& late)
{
    PacedRun run;
    std::uint64_t now = 0;
    std::uint64_t sent = 0;
    while (sent < fragments) {
        const std::uint64_t dueAt = s.burstDueAt(sent, fragments - sent);
        if (now < dueAt) {
            now = dueAt + late[run.wakeUps % late.size()];
            ++run.wakeUps;
        }
        const std::uint64_t batch = std::min({s.dueBy(now, sent), batchLimit, fragments - sent});
        // A fragment never goes out before its time.
        EXPECT_GE(now, (sent + batch - 1) * nanosPerFragment) << "fragment " << sent + batch - 1;
        sent += batch;
        run.lastSentAt = now;
    }
    return run;
}

TEST(PacedSchedule, SleepsUntilABurstIsDueAndNeverDrifts)
{
    // 1000 Mbit/s at MTU 1500, 200 us bursts, at most 16 fragments a call.
    const PacedSchedule s(12112, 200000, 16);
    EXPECT_EQ(s.burst(), 16u);
    EXPECT_EQ(s.burstDueAt(0, 1000), 15u * 12112);
    EXPECT_EQ(s.burstDueAt(32, 1000), 47u * 12112);
    EXPECT_EQ(s.burstDueAt(990, 3), 992u * 12112); // the rest
    // A wake-up 10 fragments late sends what is due then.
    EXPECT_EQ(s.dueBy(25 * 12112, 16), 10u);
    EXPECT_EQ(s.dueBy(0, 16), 1u);

    const std::uint64_t fragments = 2850; // a 4 MB swath
    const std::uint64_t paced = (fragments - 1) * 12112;
    // On time: one wake-up per burst, the last fragment exactly on time.
    const PacedRun onTime = runPaced(s, 12112, fragments, 16, {0});
    EXPECT_EQ(onTime.lastSentAt, paced);
    EXPECT_LE(onTime.wakeUps, fragments / 16 + 1);
    // Wake-ups late by up to 3 ms: each lateness is caught up at the next
    // send, so the transfer ends no later than its last wake-up's lateness.
    const std::vector<std::uint64_t> late = {60000, 250000, 3000000, 80000, 0, 1000000, 120000};
    const PacedRun jittered = runPaced(s, 12112, fragments, 16, late);
    EXPECT_LE(jittered.lastSentAt, paced + 3000000);
    EXPECT_LE(jittered.wakeUps, fragments / 16 + 1);
}

TEST(PacedSchedule, SlowSpeedsSendOneFragmentPerWakeUp)
{
    // 100 Mbit/s: a fragment takes 121 us, less than one burst's worth.
    const PacedSchedule s(121120, 200000, 16);
    EXPECT_EQ(s.burst(), 1u);
    EXPECT_EQ(s.burstDueAt(5, 100), 5u * 121120);
}

} // namespace
