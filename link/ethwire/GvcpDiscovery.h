#pragma once

// Board discovery and address forcing over GVCP (UDP 3956), on real sockets.
// Both calls are self-contained: every call makes its own sockets, threads,
// result map and lock and frees them before it returns.

#include "ethwire/GvcpPackets.h"
#include "ethwire/LinkSockets.h"
#include "ethwire/PrinterRecords.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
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

// One discovery pass through one adapter's socket, as every discovery of the
// link libraries runs it: after a 1 ms pause the request goes out at once and
// again whenever more than 100 ms passed since the last sending; answers are
// taken until more than `windowMs` passed since the first sending (or the
// cancel flag rises). Only the first 1999 datagrams are examined.
struct DiscoveryPassSettings {
    std::uint16_t requestId = kGvcpFirstRequestId;
    std::uint32_t windowMs = kDiscoveryWindowMs;
    std::string_view maker; // the manufacturer name answers must carry
    const std::atomic<bool>* cancel = nullptr;
    // Print "send wsaerror %d" for every sending that fails (the printer
    // search's console text).
    bool printSendFailures = false;
};
struct DiscoveryPassResult {
    std::vector<GvcpDiscoveryAnswer> accepted; // in arrival order, a board's repeated answers included
    bool lastSendFailed = false;
};
DiscoveryPassResult runDiscoveryPass(int fd, const DiscoveryPassSettings& settings);

// The sockets of a discovery, for the printer search's own passes: a UDP
// socket that sends limited broadcasts out of `adapter` and takes the
// answers a board broadcasts back (invalid with `reason` when it cannot be
// made or bound; a bind failure's reason starts with "bind"), a broadcast to
// UDP 3956, and one datagram without waiting (-1 when none).
Socket openGvcpAdapterSocket(const HostAdapter& adapter, std::string& reason);
bool sendGvcpBroadcast(int fd, const std::uint8_t* data, std::size_t length);
long receiveGvcpDatagram(int fd, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& source);

} // namespace ethwire
