// The processors a process may use follow its affinity, not the machine's
// count: a reader pool sized by them must shrink in a narrowed CPU set.
#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

namespace {

TEST(UsableProcessors, FollowTheAffinityOfTheCaller)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(plat::usableProcessors(), static_cast<unsigned>(CPU_COUNT(&all)));

    // On a thread of its own, so that the test program keeps its processors.
    std::thread([&all] {
        int first = 0;
        while (!CPU_ISSET(first, &all))
            ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(plat::usableProcessors(), 1u);
    }).join();
}

} // namespace
