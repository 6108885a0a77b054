/*
 * Starts threads with a failure reported as false instead of an exception, and raises the calling
 * thread's priority where the system allows.
 */
#include "ethwire/LinkThreads.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace ethwire {

bool startSystemThread(std::thread& thread, ThreadBody body)
{
    try {
        thread = std::thread(std::move(body));
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

void raiseThreadPriority()
{
    static std::atomic<bool> refusalNoted{false};
    const auto tid = id_t(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, tid);
    if (current == -1 && errno != 0)
        return;
    if (::setpriority(PRIO_PROCESS, tid, current - 2) != 0 && !refusalNoted.exchange(true))
        std::fprintf(stderr, "link threads keep normal priority: %s\n", std::strerror(errno));
}

} // namespace ethwire
