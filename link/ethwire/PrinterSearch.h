#pragma once

// The printer search over raw sockets. A discovery phase gives up every host
// address in the boards' range of their factory network (for good: a board
// may be moved onto one) and runs GVCP on every adapter: it discovers the boards, moves a board whose address does not fit
// its adapter's subnet to a free address, discovers again and proves every
// board it can reach by opening a link to it and asking for its board
// information. Only when that finds nothing does an address sweep over the
// boards' factory network run: it asks the board range by ARP, gives an
// adapter that sees a board a host-range address, probes, and gives adapters
// that led nowhere their addresses back.
//
// State lives in one object per library copy (PrinterSearch::Library()), kept
// between searches; callers serialise searches on LibraryLock(). The search
// lock guards the bookkeeping only: host changes, sleeps and waits for
// answers run outside it. Every host change lands in the calling thread's
// network namespace.

#include "ethwire/BoardInfoProbe.h"
#include "ethwire/GvcpDiscovery.h"
#include "ethwire/HostNetwork.h"
#include "ethwire/LinkSockets.h"
#include "ethwire/MyLock.h"
#include "ethwire/PrinterRecords.h"
#include "ethwire/SearchResults.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ethwire {

// Addresses known to be taken and by whom; MAC 0 marks a host adapter's own.
using AddressBook = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// A host route a probe found necessary: the board's data goes over the TCP
// side channel, which must leave through the adapter that reached it.
struct HostRoute {
    std::uint32_t boardIp = 0;
    std::uint32_t adapterIp = 0;
};

// The minimum search time the callers may ask for is raised to this.
constexpr int kMinimumSearchMs = 800;
constexpr int kSearchDiscoveryRetries = 3;
constexpr std::uint32_t kForceAnswerWaitMs = 60;
constexpr int kAddressTries = 1000;
constexpr std::uint32_t kProbeReplyLimitMs = 2000;
constexpr std::size_t kProbeReplyCapacity = 1500;

// A free address for a board in the adapter's subnet: the host number 25
// first, then random host parts (the low 8 bits of a 15-bit random value as
// third octet, its high 7 bits as last octet) masked to the subnet's host
// bits. Host parts of zero or all ones and last octets of the host range are
// never taken; neither is an address the book gives to another MAC. When
// every try fails the board keeps `currentIp`.
std::uint32_t chooseBoardAddress(std::uint32_t adapterIp, std::uint32_t mask, std::uint64_t boardMac,
                                 std::uint32_t currentIp, const AddressBook& book,
                                 const std::function<std::uint32_t()>& random15);

// Whether the board must be moved: outside the adapter's subnet, or a host
// part of zero or all ones.
bool boardNeedsAddress(std::uint32_t boardIp, std::uint32_t adapterIp, std::uint32_t mask);

// The record a probe makes of a board that answered.
SearchResult probeResult(std::uint32_t boardIp, std::uint32_t localIp, std::uint64_t boardMac,
                         std::uint64_t localMac, std::uint32_t interfaceIndex, const BoardInfo& info);

class PrinterSearch {
public:
    PrinterSearch();
    ~PrinterSearch();
    PrinterSearch(const PrinterSearch&) = delete;
    PrinterSearch& operator=(const PrinterSearch&) = delete;

    // The library's own search and the lock its exports serialise on.
    static PrinterSearch& Library();
    static std::mutex& LibraryLock();

    // Runs a search; the map stays valid until the next one. The option has
    // no effect.
    const SearchResultMap& SearchPrinters(std::uint16_t option, int minimumTimeMs);

    // What the last search did, for its callers' logs and for tests.
    int DiscoveryRuns() const { return m_discoveryRuns; }
    bool SweepRan() const { return m_sweepRan; }
    int ProbesStarted() const { return m_probesStarted.load(); }
    std::vector<HostRoute> Routes() const;
    AddressBook Book() const;

    // How long the address sweep listens for ARP answers after its last
    // request.
    void SetArpWindow(std::chrono::milliseconds window) { m_arpWindow = window; }

private:
    struct AdapterContext;
    struct ProbeJob;
    struct Meeting;

    void RunDiscoveryPhase();
    void OpenAdapters(AddressBook& book);
    void VerifyAdapterBoards(AdapterContext& adapter, Meeting& meeting);
    DiscoveryPassResult RunPass(const AdapterContext& adapter, std::uint16_t requestId) const;
    void NoteFirstPassAnswer(AdapterContext& adapter, const GvcpDiscoveryAnswer& answer);
    void ForceCandidateAddress(const AdapterContext& adapter, const EkPrinterRecord& candidate,
                               std::uint16_t requestId, std::mt19937& random);
    bool NoteSecondPassAnswer(AdapterContext& adapter, const GvcpDiscoveryAnswer& answer);
    void RemoveDuplicateCandidates();
    void StartProbe(std::uint32_t adapterIp, std::uint64_t adapterMac, std::uint32_t boardIp,
                    std::uint64_t boardMac, std::uint32_t interfaceIndex);
    void ProbeBoard(const ProbeJob& job);
    void ProbeArpEntry(std::uint32_t adapterIp, std::uint32_t boardIp, std::uint64_t boardMac);
    void RunBatchCommands();
    void RunAddressSweep();
    void JoinProbes(const std::function<bool(const ProbeJob&)>& which);

    // Callers hold m_lock.
    bool contested(std::uint32_t ip, std::uint64_t mac) const;

    int m_minimumMs = kMinimumSearchMs;
    std::atomic<bool> m_error{false};
    std::atomic<int> m_probesStarted{0};
    std::chrono::milliseconds m_arpWindow{1000};

    // Guards everything below.
    mutable MyLock m_lock;
    AddressBook m_book;
    std::vector<EkPrinterRecord> m_candidates;
    std::map<std::uint32_t, std::unique_ptr<AdapterContext>> m_adapters;
    std::vector<std::unique_ptr<ProbeJob>> m_probes;
    SearchResultMap m_results;
    std::vector<HostRoute> m_routes;

    int m_discoveryRuns = 0;
    bool m_sweepRan = false;
};

} // namespace ethwire
