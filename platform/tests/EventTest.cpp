// Waits here always have a deadline far beyond what the behaviour needs, so
// the tests hold on a loaded machine; only the "times out" case measures,
// and then only that the wait did not return before its own timeout.
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using plat::Event;

constexpr auto kGenerous = 20s;

// Spins (with short yields) until `cond` holds or the deadline passes.
template <typename Cond>
bool eventually(Cond cond)
{
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct Waiters {
    explicit Waiters(Event& event, int count)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&event, this] {
                started.fetch_add(1);
                if (event.waitFor(kGenerous))
                    released.fetch_add(1);
                else
                    timedOut.fetch_add(1);
            });
    }
    ~Waiters()
    {
        for (auto& t : threads)
            t.join();
    }
    std::atomic<int> started{0};
    std::atomic<int> released{0};
    std::atomic<int> timedOut{0};
    std::vector<std::thread> threads;
};

TEST(Event, SetBeforeWaitIsNotLost)
{
    for (const auto mode : {Event::Reset::Auto, Event::Reset::Manual}) {
        Event event(mode);
        event.set();
        EXPECT_TRUE(event.waitFor(0ms));
    }
}

TEST(Event, InitialStateCounts)
{
    Event set(Event::Reset::Manual, true);
    EXPECT_TRUE(set.waitFor(0ms));
    Event clear(Event::Reset::Manual, false);
    EXPECT_FALSE(clear.waitFor(0ms));
}

TEST(Event, AutoResetReleasesOneWaiterPerSet)
{
    Event event(Event::Reset::Auto);
    Waiters waiters(event, 3);
    ASSERT_TRUE(eventually([&] { return waiters.started.load() == 3; }));

    event.set();
    ASSERT_TRUE(eventually([&] { return waiters.released.load() == 1; }));
    event.set();
    ASSERT_TRUE(eventually([&] { return waiters.released.load() == 2; }));
    // Nobody took more than one set: one waiter is still waiting.
    EXPECT_EQ(waiters.released.load() + waiters.timedOut.load(), 2);
    event.set();
    ASSERT_TRUE(eventually([&] { return waiters.released.load() == 3; }));
    EXPECT_EQ(waiters.timedOut.load(), 0);
}

TEST(Event, AutoResetIsClearAfterOneWait)
{
    Event event(Event::Reset::Auto);
    event.set();
    event.set(); // sets do not add up
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_FALSE(event.waitFor(0ms));
}

TEST(Event, ManualResetReleasesAllUntilReset)
{
    Event event(Event::Reset::Manual);
    {
        Waiters waiters(event, 4);
        ASSERT_TRUE(eventually([&] { return waiters.started.load() == 4; }));
        event.set();
        ASSERT_TRUE(eventually([&] { return waiters.released.load() == 4; }));
    }
    // Still set: later waits pass at once, any number of times.
    EXPECT_TRUE(event.waitFor(0ms));
    EXPECT_TRUE(event.waitFor(0ms));
    event.wait();
    event.reset();
    EXPECT_FALSE(event.waitFor(0ms));
}

TEST(Event, TimedWaitReturnsFalseAtItsDeadline)
{
    for (const auto mode : {Event::Reset::Auto, Event::Reset::Manual}) {
        Event event(mode);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(event.waitFor(50ms));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    }
}

TEST(Event, InfiniteWaitReturnsOnSetFromAnotherThread)
{
    Event event(Event::Reset::Auto);
    std::atomic<bool> done{false};
    std::thread waiter([&] {
        event.wait();
        done = true;
    });
    event.set();
    waiter.join();
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(event.waitFor(0ms)); // the wait consumed the set
}

} // namespace
