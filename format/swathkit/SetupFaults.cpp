#include "swathkit/SetupFaults.h"

#include <atomic>

namespace swathkit {
namespace {

std::atomic<int> g_failAt{-1};
std::atomic<SetupResource> g_lastFailed{SetupResource::Memory};

} // namespace

void failSetupAt(int n)
{
    g_failAt.store(n);
}

bool setupFails(SetupResource what)
{
    int left = g_failAt.load();
    while (left >= 0) {
        if (g_failAt.compare_exchange_weak(left, left - 1)) {
            if (left != 0)
                return false;
            g_lastFailed.store(what);
            return true;
        }
    }
    return false;
}

SetupResource lastFailedSetup()
{
    return g_lastFailed.load();
}

} // namespace swathkit
