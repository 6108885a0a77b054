#pragma once

// Changes to the host's own network set-up that the direct-cable set-up and
// the printer search make: neighbour (ARP) entries, adapter addresses, MTU and
// host routes, all through rtnetlink and ioctl in the calling thread's
// network namespace, plus an ARP sweep over AF_PACKET. Nothing here runs a
// shell or writes a file.
//
// Addresses are u32 in network byte order, MACs the link's u64 form.

#include "ethwire/LinkSockets.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace ethwire {

// ---- The boards' factory network -------------------------------------------

// 196.12.0.x: host numbers 0-127 and 201-254 belong to boards, 128-200 to
// host adapters.
bool isFactoryAddress(std::uint32_t ip);
std::uint8_t lastOctet(std::uint32_t ip);
bool isFactoryBoardAddress(std::uint32_t ip);
bool isFactoryHostAddress(std::uint32_t ip);
std::uint32_t factoryAddress(std::uint8_t host);
// The board range in sweep order: 0..127, then 201..254.
std::vector<std::uint32_t> factoryBoardRange();

// ---- Neighbour (ARP) table ---------------------------------------------------

struct NeighbourEntry {
    int ifindex = 0;
    std::uint32_t ip = 0;
    std::uint64_t mac = 0;   // 0: no hardware address known
    bool isStatic = false;   // made by hand (permanent)
};

// Every IPv4 neighbour of the namespace, sorted by address, then interface.
std::vector<NeighbourEntry> readNeighbourTable();
bool deleteNeighbour(int ifindex, std::uint32_t ip);
// A permanent entry, as "netsh add neighbors" makes one.
bool addStaticNeighbour(int ifindex, std::uint32_t ip, std::uint64_t mac);

// Asks every target by ARP from `adapter`'s first address and collects the
// answers for `window` after the last request. Targets that answer are listed
// once each, with the adapter's interface index.
std::vector<NeighbourEntry> arpSweep(const HostAdapter& adapter, const std::vector<std::uint32_t>& targets,
                                     std::chrono::milliseconds window);

// Sorted like readNeighbourTable; an entry of `extra` that the table already
// holds (same interface and address) is not repeated.
std::vector<NeighbourEntry> mergeNeighbours(std::vector<NeighbourEntry> table,
                                            const std::vector<NeighbourEntry>& extra);

// Deletes the hand-made entries that carry a hardware address, pausing 1 ms
// after each (as "arp -d" run one by one does); with `onlyMac` only those
// pointing to that MAC.
void deleteStaticNeighbours(std::uint64_t onlyMac = 0);

// Every adapter with an address asks the whole board range at once, each on
// a thread of its own; the answers of all of them.
std::vector<NeighbourEntry> sweepFactoryNetwork(std::chrono::milliseconds window);

// ---- Adapter addresses -------------------------------------------------------

struct InterfaceAddress {
    std::uint32_t ip = 0;
    int prefixLength = 0;
    bool permanent = true;             // static; false: leased (DHCP)
    std::uint32_t validLifetime = 0;   // seconds left of a lease
    std::uint32_t preferredLifetime = 0;
};

struct AdapterState {
    bool usable = false;     // up, with a carrier
    bool dhcp = true;        // the first address is leased (or there is none)
    std::uint32_t ip = 0;    // the first nonzero address
    std::string maskText;    // its mask, dotted
    std::string name;
    std::vector<InterfaceAddress> addresses; // everything, to put back
};

// Every IPv4 address of one interface, in the system's order.
std::vector<InterfaceAddress> interfaceAddresses(int ifindex);
// Every IPv4 address of the namespace with its interface.
struct IndexedAddress {
    int ifindex = 0;
    InterfaceAddress address;
};
std::vector<IndexedAddress> allInterfaceAddresses();

AdapterState getAdapterState(int ifindex);
bool adapterShowsAddress(int ifindex, std::uint32_t ip);

// Makes `ip`/24 the interface's only IPv4 address.
bool setStaticAddress(int ifindex, std::uint32_t ip);
// Gives the interface the first host-range address it takes, trying
// 196.12.0.128 to 196.12.0.200 in turn; the address, or 0 when none showed.
std::uint32_t claimFactoryHostAddress(int ifindex);
// Puts back the addresses `before` recorded (a lease keeps its remaining
// lifetime, so its client goes on renewing it).
bool restoreAdapterAddress(int ifindex, const AdapterState& before);
bool deleteAddress(int ifindex, std::uint32_t ip, int prefixLength);

// ---- MTU and routes ----------------------------------------------------------

unsigned adapterMtu(const std::string& ifname);
bool setAdapterMtu(const std::string& ifname, unsigned mtu);

// A host route to `boardIp` on the interface that holds `adapterIp`,
// replacing any route to it.
bool replaceHostRoute(std::uint32_t boardIp, std::uint32_t adapterIp);

// Interface holding `ip` (0 when none).
int interfaceOfAddress(std::uint32_t ip);

std::string maskText(int prefixLength);

} // namespace ethwire
