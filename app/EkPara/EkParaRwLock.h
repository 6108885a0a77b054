#pragma once
// A reader/writer lock that lets a waiting writer in before readers that
// come after it. The board threads read the print settings continuously
// during a print; with the reader-first default of the platform's lock the
// GUI thread could wait on them indefinitely to save an edit.
#include <mutex>
#include <shared_mutex>

class EkParaRwLock {
public:
    void lock()
    {
        m_turnstile.lock();
        m_shared.lock();
    }
    void unlock()
    {
        m_shared.unlock();
        m_turnstile.unlock();
    }
    void lock_shared()
    {
        // Blocks here while a writer waits or writes.
        std::lock_guard<std::mutex> pass(m_turnstile);
        m_shared.lock_shared();
    }
    void unlock_shared() { m_shared.unlock_shared(); }

private:
    std::mutex m_turnstile;
    std::shared_mutex m_shared;
};
