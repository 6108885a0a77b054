// The spin before a sleep: how many threads may spin, that a full gate or a
// lost processor sends the waiter straight to its blocking wait, and that a
// wake-up takes the sleeper's announcement back.
#include "swathkit/PassHandle.h"
#include "swathkit/SpinWait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using swathkit::SpinGate;
using swathkit::SpinWait;

TEST(SpinWait, OneFewerSpinnerThanProcessorsAndNoneOnOne)
{
    const struct {
        int64_t processors;
        int64_t capacity;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {8, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(swathkit::spinCapacityFor(c.processors), c.capacity) << c.processors << " processors";
    EXPECT_LT(SpinGate::shared().capacity(), static_cast<int64_t>(std::max(std::thread::hardware_concurrency(), 1u)));
}

TEST(SpinWait, GateAdmitsNoMoreThanItsCapacity)
{
    SpinGate gate(2);
    const auto now = SpinGate::Clock::now();
    EXPECT_TRUE(gate.enter(now));
    EXPECT_TRUE(gate.enter(now));
    EXPECT_FALSE(gate.enter(now));
    EXPECT_EQ(gate.spinning(), 2);
    gate.leave();
    EXPECT_TRUE(gate.enter(now));
    EXPECT_FALSE(gate.enter(now));
}

// On one processor (capacity 0), or with every place taken, the waiter does
// not even look and goes to its blocking wait; with a place free it spins
// until the condition holds. Either way it leaves the gate as it found it.
TEST(SpinWait, SpinsOnlyWithAPlaceAtTheGate)
{
    const struct {
        int64_t capacity;
        bool seen;
        int looks;
    } cases[] = {{0, false, 0}, {1, true, 3}};
    for (const auto& c : cases) {
        SpinGate gate(c.capacity);
        SpinWait spin(gate);
        int looks = 0;
        EXPECT_EQ(spin.until([&] { return ++looks == 3; }), c.seen) << "capacity " << c.capacity;
        EXPECT_EQ(looks, c.looks) << "capacity " << c.capacity;
        EXPECT_EQ(gate.spinning(), 0) << "capacity " << c.capacity;
    }
}

// A spinning thread that lost its processor (here: a look that takes a
// millisecond) stops at once, and for a while nobody at the gate spins:
// the machine has more runnable threads than processors.
TEST(SpinWait, LostProcessorRestsTheGate)
{
    SpinGate gate(2);
    SpinWait spin(gate);
    int looks = 0;
    EXPECT_FALSE(spin.until([&] {
        if (++looks == 1)
            std::this_thread::sleep_for(1ms);
        return false;
    }));
    EXPECT_LE(looks, 16);
    EXPECT_EQ(spin.budget(), SpinWait::kMinBudget);
    EXPECT_EQ(gate.spinning(), 0);

    const auto now = SpinGate::Clock::now();
    EXPECT_TRUE(gate.resting(now));
    EXPECT_FALSE(gate.resting(now + SpinWait::kRest));
    SpinWait other(gate);
    looks = 0;
    if (gate.resting(SpinGate::Clock::now())) { // a loaded machine may have outlasted the rest
        EXPECT_FALSE(other.until([&] { return ++looks > 0; }));
    }
    EXPECT_EQ(looks, 0);
    EXPECT_TRUE(gate.enter(now + SpinWait::kRest));
}

// A wait longer than the largest budget (the peer was not ready to hand
// over) halves the budget: the spin ran out, the waiter slept, then the
// condition held.
TEST(SpinWait, LongWaitHalvesTheBudget)
{
    SpinGate gate(1);
    SpinWait spin(gate);
    ASSERT_EQ(spin.budget(), SpinWait::kMaxBudget);
    EXPECT_FALSE(spin.until([] { return false; }));
    std::this_thread::sleep_for(1ms); // the blocking wait
    spin.over();
    EXPECT_LE(spin.budget(), SpinWait::kMaxBudget / 2);
}

// A wake-up takes the sleep announcement back before it sets the event:
// the sleeper counts as awake, and a second wake-up sets nothing.
TEST(SpinWait, WakeTakesTheSleepAnnouncementBack)
{
    swathkit::PassWorker worker;
    worker.wakeEvent = swathkit::makeEvent(plat::Event::Reset::Auto);
    ASSERT_TRUE(worker.wakeEvent);
    worker.wake();
    EXPECT_FALSE(worker.wakeEvent->waitFor(0ms)) << "set while the worker was awake";

    worker.sleeping.put(1);
    worker.wake();
    EXPECT_EQ(worker.sleeping.get(), 0);
    EXPECT_TRUE(worker.wakeEvent->waitFor(0ms));
    worker.wake();
    EXPECT_FALSE(worker.wakeEvent->waitFor(0ms));
}

} // namespace
