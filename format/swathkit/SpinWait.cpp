/*
 * Decides how long a waiting thread may spin before it blocks and how many may spin at once. Each
 * SpinWait tunes its own budget, while the gate behind it counts spinners and can turn new ones
 * away until a set time.
 */
#include "swathkit/SpinWait.h"

#include "platform/SystemInfo.h"

#include <algorithm>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace swathkit {

int64_t spinCapacityFor(int64_t processors)
{
    return std::max<int64_t>(processors - 1, 0);
}

bool SpinGate::enter(Clock::time_point now)
{
    if (resting(now))
        return false;
    int64_t spinning = m_spinning.load();
    while (spinning < m_capacity) {
        if (m_spinning.compare_exchange_weak(spinning, spinning + 1))
            return true;
    }
    return false;
}

void SpinGate::restUntil(Clock::time_point until)
{
    const Clock::rep end = until.time_since_epoch().count();
    Clock::rep seen = m_restUntil.load();
    // Only ever moves the end later; an earlier `until` leaves a longer rest in place.
    while (seen < end && !m_restUntil.compare_exchange_weak(seen, end)) {
    }
}

SpinGate& SpinGate::shared()
{
    static SpinGate gate(spinCapacityFor(static_cast<int64_t>(plat::usableProcessors())));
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
    // From a 10 µs budget, a 20 µs wait gives 40, a 40 µs wait 50 (80 clamped), a 60 µs wait 5.
    const auto next = twice <= kMaxBudget * 2 ? std::clamp(std::max(twice, budget()), kMinBudget, kMaxBudget)
                                              : std::max(budget() / 2, kMinBudget);
    m_budget.store(next.count(), std::memory_order_relaxed);
}

void SpinWait::rest(Clock::time_point lost)
{
    // Forgetting the start keeps this wait out of adapt().
    m_waitStart.store(0, std::memory_order_relaxed);
    m_budget.store(kMinBudget.count(), std::memory_order_relaxed);
    m_gate->restUntil(lost + kRest);
}

} // namespace swathkit
