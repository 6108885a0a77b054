/*
 * Producers append under one mutex and consumers take from the front, either at once with TryPop
 * or after waiting with PopUntil. Both ways end in TakeFront, which expects the lock to be held
 * already.
 */
#pragma once
// A FIFO of events that a waiting thread can block on, with a deadline.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <limits>
#include <mutex>

template <class T>
class BlockingQueue {
public:
    void Push(T item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_items.size() < m_maxSize; });
        const bool wasEmpty = m_items.empty();
        m_items.push_back(std::move(item));
        if (wasEmpty) {
            lock.unlock();
            m_notEmpty.notify_one();
        }
    }

    bool TryPop(T& item)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return TakeFront(lock, item);
    }

    // Waits until an item arrives or the deadline passes.
    bool PopUntil(T& item, std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before the clock matters, so an item already queued is taken
        // even when the deadline has passed. On a timeout the item argument is left unchanged.
        if (!m_notEmpty.wait_until(lock, deadline, [this] { return !m_items.empty(); }))
            return false;
        return TakeFront(lock, item);
    }

    // A snapshot: other threads may change the count as soon as the lock is released.
    std::uint64_t Size()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_items.size();
    }

private:
    bool TakeFront(std::unique_lock<std::mutex>& lock, T& item)
    {
        if (m_items.empty())
            return false;
        const bool wasFull = m_items.size() >= m_maxSize;
        item = std::move(m_items.front());
        m_items.pop_front();
        if (wasFull) {
            lock.unlock();
            m_notFull.notify_one();
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_notEmpty;
    std::condition_variable m_notFull;
    // At this limit the wait in Push finds room at once.
    const std::uint64_t m_maxSize = std::numeric_limits<std::uint64_t>::max();
    std::deque<T> m_items;
};
