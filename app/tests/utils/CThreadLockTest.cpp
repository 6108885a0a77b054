/*
 * Checks with real threads that the lock keeps other threads out and that its owner may take it
 * repeatedly, staying the holder until the last matching Unlock.
 */
#include "CThreadLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

TEST(CThreadLock, ExcludesOtherThreads)
{
    CThreadLock lock;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    // Deliberately not atomic: only the lock protects it, so lost updates would leave the total
    // below 6 × 20000 = 120000.
    long counter = 0;
    constexpr int kThreads = 6;
    constexpr int kRounds = 20000;

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                lock.Lock();
                // fetch_add returns the earlier value, so anything but 0 means another thread is
                // inside as well.
                if (inside.fetch_add(1) != 0)
                    overlapped = true;
                ++counter;
                inside.fetch_sub(1);
                lock.Unlock();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, long(kThreads) * kRounds);
}

TEST(CThreadLock, OwnerMayLockAgainAndReleasesAfterAsManyUnlocks)
{
    CThreadLock lock;
    lock.Lock();
    lock.Lock(); // would deadlock on a plain mutex
    lock.Unlock();

    std::promise<void> taken;
    std::future<void> takenFuture = taken.get_future();
    std::thread other([&] {
        lock.Lock();
        taken.set_value();
        lock.Unlock();
    });

    // The timeout is the expected result here: the other thread must still be blocked in Lock.
    EXPECT_EQ(takenFuture.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "one Unlock after two Locks must keep the lock held";
    lock.Unlock();
    EXPECT_EQ(takenFuture.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    other.join();
}
