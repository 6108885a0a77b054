#pragma once

// The link libraries' lock: one reader/writer lock, taken exclusively for
// changes and shared by readers. It meets the standard Lockable and
// SharedLockable shapes so that std::unique_lock, std::shared_lock and
// std::condition_variable_any work with it.

#include <shared_mutex>

class MyLock {
public:
    MyLock() = default;
    virtual ~MyLock();

    MyLock(const MyLock&) = delete;
    MyLock& operator=(const MyLock&) = delete;

    void Lock() { m_lock.lock(); }
    void Unlock() { m_lock.unlock(); }
    bool TryLock() { return m_lock.try_lock(); }
    void LockShared() { m_lock.lock_shared(); }
    void UnlockShared() { m_lock.unlock_shared(); }

    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    bool try_lock() { return m_lock.try_lock(); }
    void lock_shared() { m_lock.lock_shared(); }
    void unlock_shared() { m_lock.unlock_shared(); }
    bool try_lock_shared() { return m_lock.try_lock_shared(); }

private:
    std::shared_mutex m_lock;
};
