// The address sweep of the printer search: when GVCP found nothing, the
// boards' factory network is asked by ARP and an adapter that sees a board is
// given a host-range address for the probe.

#include "ethwire/PrinterSearch.h"

#include "ethwire/LinkThreads.h"

#include <algorithm>

namespace ethwire {

using std::chrono::milliseconds;

void PrinterSearch::RunAddressSweep()
{
    m_sweepRan = true;
    JoinProbes([](const ProbeJob&) { return true; });

    deleteStaticNeighbours();
    std::this_thread::sleep_for(milliseconds(500));
    const std::vector<NeighbourEntry> swept = sweepFactoryNetwork(m_arpWindow);

    {
        std::unique_lock<MyLock> guard(m_lock);
        m_results.clear();
    }

    struct Remembered {
        int ifindex;
        AdapterState state;
    };
    std::vector<Remembered> remembered;
    std::vector<std::thread> entryProbes;
    for (const auto& entry : mergeNeighbours(readNeighbourTable(), swept)) {
        if (entry.mac == 0 || !isFactoryBoardAddress(entry.ip))
            continue;
        const AdapterState state = getAdapterState(entry.ifindex);
        if (!state.usable || state.ip == 0)
            continue;
        const bool known = std::any_of(remembered.begin(), remembered.end(),
                                       [&](const Remembered& r) { return r.ifindex == entry.ifindex; });
        if (!known)
            remembered.push_back({entry.ifindex, state});
        const std::uint32_t adapterIp =
            isFactoryHostAddress(state.ip) ? state.ip : claimFactoryHostAddress(entry.ifindex);
        if (adapterIp == 0)
            continue;
        std::thread t;
        const std::uint32_t boardIp = entry.ip;
        const std::uint64_t boardMac = entry.mac;
        if (startSystemThread(t, [this, adapterIp, boardIp, boardMac] { ProbeArpEntry(adapterIp, boardIp, boardMac); }))
            entryProbes.push_back(std::move(t));
    }
    for (auto& t : entryProbes)
        t.join();
    JoinProbes([](const ProbeJob&) { return true; });

    // Which adapters led to a board, taken under the lock; the adapters that
    // led nowhere are put back after it.
    std::vector<std::uint32_t> ledSomewhere;
    {
        std::unique_lock<MyLock> guard(m_lock);
        dropUnanswered(m_results);
        for (const auto& result : m_results)
            ledSomewhere.push_back(result.second.interfaceIndex);
    }
    for (const auto& r : remembered) {
        if (std::find(ledSomewhere.begin(), ledSomewhere.end(), std::uint32_t(r.ifindex)) == ledSomewhere.end())
            restoreAdapterAddress(r.ifindex, r.state);
    }
}

void PrinterSearch::ProbeArpEntry(std::uint32_t adapterIp, std::uint32_t boardIp, std::uint64_t boardMac)
{
    std::vector<NeighbourEntry> asked;
    for (const auto& a : listIpv4Adapters())
        if (a.ip == adapterIp && !a.loopback)
            asked = arpSweep(a, {boardIp}, m_arpWindow);
    for (const auto& e : mergeNeighbours(readNeighbourTable(), asked))
        if (e.ip == boardIp && e.mac != 0)
            StartProbe(adapterIp, 0, boardIp, boardMac, std::uint32_t(e.ifindex));
}

} // namespace ethwire
