#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace plat {

// A signal one thread raises and others wait for, in the two flavours the
// worker code relies on: a manual-reset event stays set, releasing every
// waiter, until someone resets it; an auto-reset event lets exactly one
// waiter through per set and is clear again afterwards. A set made while
// nobody waits is kept until a wait consumes it (auto) or a reset clears it
// (manual), so a signal given before the wait starts is never lost.
class Event {
public:
    enum class Reset { Manual, Auto };

    explicit Event(Reset mode, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    void set();
    void reset();

    // Waits without a time limit.
    void wait();
    // True when the event was (or became) set before the timeout ran out.
    bool waitFor(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const Reset m_mode;
    bool m_set;
};

} // namespace plat
