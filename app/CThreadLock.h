#pragma once

#include <mutex>

// A lock that the owning thread may take again; it is free once unlocked as
// often as it was locked.
class CThreadLock
{
public:
    CThreadLock();
    virtual ~CThreadLock();

    CThreadLock(const CThreadLock&) = delete;
    CThreadLock& operator=(const CThreadLock&) = delete;

    void Lock();
    void Unlock();

private:
    std::recursive_mutex m_section;
};
