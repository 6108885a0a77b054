#pragma once

// Board discovery and address forcing over GVCP (UDP 3956), on real sockets.
// Both calls are self-contained: every call makes its own sockets, threads,
// result map and lock and frees them before it returns.

#include "ethwire/PrinterRecords.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ethwire {

struct DiscoveryOptions {
    // The manufacturer name the answers must carry; empty: gvcpMakerName().
    std::string makerName;
    // When set and raised, the passes end early (a link that closes).
    const std::atomic<bool>* cancel = nullptr;
};

// An adapter that took no part, and why (also printed on stdout).
struct SkippedAdapter {
    std::string name;
    std::string reason;
};

// Broadcasts a discovery request through every adapter and lists the boards
// that answered, one record per board MAC; null when none did. Free the list
// with releaseRecordList. Takes about 300 ms.
EkPrinterRecord* DiscoverBoards(const DiscoveryOptions& options = {},
                                std::vector<SkippedAdapter>* skipped = nullptr);

// Gives the board with `boardMac` the address `newIp` (network byte order).
// True when the board confirmed it from the new address within 200 ms.
// `viaLocalIp` picks the adapter holding that address; 0 sends through
// every adapter.
bool ForceBoardIp(std::uint64_t boardMac, std::uint32_t newIp);
bool ForceBoardIp(std::uint64_t boardMac, std::uint32_t newIp, std::uint32_t subnetMask,
                  std::uint32_t viaLocalIp = 0);

} // namespace ethwire
