/*
 * Counts setup acquisitions down to an injected failure and holds the hook that runs between a
 * ring's two flag reads. All of it lives in process-wide atomics.
 */
#include "swathkit/SetupFaults.h"

#include <atomic>

namespace swathkit {
namespace {

std::atomic<int> g_failAt{-1};
std::atomic<SetupResource> g_lastFailed{SetupResource::Memory};
std::atomic<PeekSeam> g_peekSeam{nullptr};
std::atomic<void*> g_peekSeamContext{nullptr};

} // namespace

void failSetupAt(int n)
{
    g_failAt.store(n);
}

bool setupFails(SetupResource what)
{
    int left = g_failAt.load();
    while (left >= 0) {
        // With 2 stored, two acquisitions pass, the third fails and leaves -1, so later ones
        // succeed. A lost exchange reloads `left`.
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

void setPeekSeam(PeekSeam seam, void* context)
{
    g_peekSeam.store(nullptr);
    g_peekSeamContext.store(context);
    g_peekSeam.store(seam);
}

void runPeekSeam(int64_t slotIndex)
{
    if (PeekSeam seam = g_peekSeam.load(std::memory_order_relaxed))
        seam(g_peekSeamContext.load(), slotIndex);
}

} // namespace swathkit
