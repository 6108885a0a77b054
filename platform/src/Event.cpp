/*
 * A flag that threads can wait on, built from a mutex and a condition variable. In auto mode a
 * successful wait lowers the flag again under the same lock, so one set() lets one waiter through;
 * otherwise it stays up until reset().
 */
#include "platform/Event.h"

namespace plat {

Event::Event(Reset mode, bool initiallySet) : m_mode(mode), m_set(initiallySet) {}

void Event::set()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set = true;
    }
    if (m_mode == Reset::Auto)
        m_changed.notify_one();
    else
        m_changed.notify_all();
}

void Event::reset()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_set = false;
}

void Event::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // The predicate lets a set() made before this call count.
    m_changed.wait(lock, [this] { return m_set; });
    if (m_mode == Reset::Auto)
        m_set = false;
}

bool Event::waitFor(std::chrono::milliseconds timeout)
{
    // An absolute deadline, so spurious wake-ups do not stretch the wait.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_until(lock, deadline, [this] { return m_set; }))
        return false;
    if (m_mode == Reset::Auto)
        m_set = false;
    return true;
}

} // namespace plat
