#include "swathkit/SpinWait.h"

#include <algorithm>
#include <thread>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace swathkit {
namespace {

// The processors this process may run on (its affinity, as a container or
// taskset limits it), else the machine's count.
int64_t usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return static_cast<int64_t>(std::thread::hardware_concurrency());
}


} // namespace

int64_t spinCapacityFor(int64_t processors)
{
    return std::max<int64_t>(processors - 1, 0);
}

bool SpinGate::enter()
{
    int64_t now = m_spinning.load();
    while (now < m_capacity) {
        if (m_spinning.compare_exchange_weak(now, now + 1))
            return true;
    }
    return false;
}

SpinGate& SpinGate::shared()
{
    static SpinGate gate(spinCapacityFor(usableProcessors()));
    return gate;
}

void SpinWait::pause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

void SpinWait::adapt(Clock::duration waited)
{
    const auto twice = std::chrono::duration_cast<std::chrono::nanoseconds>(waited) * 2;
    const auto next = twice <= kMaxBudget * 2 ? std::clamp(std::max(twice, budget()), kMinBudget, kMaxBudget)
                                              : std::max(budget() / 2, kMinBudget);
    m_budget.store(next.count(), std::memory_order_relaxed);
}

void SpinWait::rest()
{
    m_waitStart.store(0, std::memory_order_relaxed);
    m_budget.store(kMinBudget.count(), std::memory_order_relaxed);
    m_restWaits.store(kRestWaits, std::memory_order_relaxed);
}

} // namespace swathkit
