#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace swathkit {

// How many threads may spin at once on `processors` processors: one fewer,
// so that the thread being waited for always has one to run on; none on a
// single processor, where spinning only delays the thread it waits for.
int64_t spinCapacityFor(int64_t processors);

// Admits spinning threads up to a capacity, and none while it rests; a
// thread that is refused blocks at once.
class SpinGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit SpinGate(int64_t capacity) : m_capacity(capacity) {}
    SpinGate(const SpinGate&) = delete;
    SpinGate& operator=(const SpinGate&) = delete;

    bool enter(Clock::time_point now);
    void leave() { m_spinning.fetch_sub(1); }
    // No thread spins before `until`.
    void restUntil(Clock::time_point until);
    bool resting(Clock::time_point now) const { return now.time_since_epoch().count() < m_restUntil.load(); }
    int64_t capacity() const { return m_capacity; }
    int64_t spinning() const { return m_spinning.load(); }

    // The one every handle of the process shares: the processors this
    // process may run on, minus one.
    static SpinGate& shared();

private:
    const int64_t m_capacity;
    std::atomic<int64_t> m_spinning{0};
    std::atomic<Clock::rep> m_restUntil{0};
};

// A short, bounded spin before a blocking wait, for one waiting side.
// Handing a line or a pass to a thread that sleeps costs a futex wake-up of
// tens of microseconds; a thread whose peer is running gets the hand-over
// within a few. The spin adapts to the waits it sees, from its first look to
// the moment the condition held (spun for or slept through): a wait no
// longer than the maximum budget raises the budget to twice its length (up
// to that maximum), so the longest recent hand-over is covered; a longer
// one, whose peer was not ready to hand over (as on a loaded machine),
// halves it, down to the minimum.
class SpinWait {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::nanoseconds kMaxBudget{50000};
    static constexpr std::chrono::nanoseconds kMinBudget{1000};
    // A gap this long between two looks at the clock means the spinning
    // thread lost its processor: there are more runnable threads than
    // processors, and a spin only keeps a peer from running. Nobody at the
    // gate spins then for kRest.
    static constexpr std::chrono::nanoseconds kPreempted{20000};
    static constexpr std::chrono::milliseconds kRest{20};

    explicit SpinWait(SpinGate& gate = SpinGate::shared()) : m_gate(&gate) {}

    // True as soon as `ready()` holds; false when the budget ran out or the
    // gate is full, and the caller goes on to its blocking wait. Starts a
    // wait unless one is under way.
    template <typename Ready>
    bool until(Ready ready)
    {
        const auto now = Clock::now();
        if (m_waitStart.load(std::memory_order_relaxed) == 0)
            m_waitStart.store(now.time_since_epoch().count(), std::memory_order_relaxed);
        if (!m_gate->enter(now))
            return false;
        const auto deadline = now + budget();
        auto lastLook = now;
        bool seen = false;
        bool preempted = false;
        for (int round = 1;; ++round) {
            if (ready()) {
                seen = true;
                break;
            }
            pause();
            // The clock costs as much as a few pauses: read it now and then.
            if (round % 16 == 0) {
                const auto t = Clock::now();
                preempted = t - lastLook > kPreempted;
                lastLook = t;
                if (preempted || t >= deadline)
                    break;
            }
        }
        m_gate->leave();
        if (preempted)
            rest(lastLook);
        else if (seen)
            over();
        return seen;
    }

    // The condition holds: the wait under way (if any) is over.
    void over()
    {
        const int64_t start = m_waitStart.load(std::memory_order_relaxed);
        if (start != 0) {
            m_waitStart.store(0, std::memory_order_relaxed);
            adapt(Clock::now() - Clock::time_point(Clock::duration(start)));
        }
    }

    std::chrono::nanoseconds budget() const
    {
        return std::chrono::nanoseconds(m_budget.load(std::memory_order_relaxed));
    }

private:
    static void pause();
    void adapt(Clock::duration waited);
    void rest(Clock::time_point lost);

    SpinGate* m_gate;
    // Used by the waiting side alone; atomic only because that side may be
    // a different thread from one job to the next.
    std::atomic<int64_t> m_budget{kMaxBudget.count()};
    std::atomic<Clock::rep> m_waitStart{0}; // 0: no wait under way
};

} // namespace swathkit
