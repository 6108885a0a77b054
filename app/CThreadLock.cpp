/*
 * Forwards to a recursive mutex, which only the thread holding it may unlock.
 */
#include "CThreadLock.h"

CThreadLock::CThreadLock() = default;

CThreadLock::~CThreadLock() = default;

void CThreadLock::Lock()
{
    m_section.lock();
}

void CThreadLock::Unlock()
{
    m_section.unlock();
}
