#pragma once

// The 28-byte ARP body (Ethernet hardware, IPv4 protocol) the host sends from
// an AF_PACKET socket, where the system adds the Ethernet header. Pure
// builder and parser; the socket side lives in LinkSockets.

#include <cstddef>
#include <cstdint>

namespace ethwire {

constexpr std::size_t kArpBodySize = 28;
constexpr std::uint16_t kArpHardwareEthernet = 1;
constexpr std::uint16_t kArpProtocolIpv4 = 0x0800;
constexpr std::uint16_t kArpOpRequest = 1;
constexpr std::uint16_t kArpOpReply = 2;

// Writes a request from `senderMac`/`senderIp` asking for `targetIp` (target
// MAC left zero). Returns kArpBodySize, or 0 when `capacity` is too small.
std::size_t buildArpRequest(std::uint8_t* out, std::size_t capacity, std::uint64_t senderMac,
                            std::uint32_t senderIp, std::uint32_t targetIp);

struct ArpReply {
    std::uint64_t senderMac = 0;
    std::uint32_t senderIp = 0; // network byte order
};

// Reads the sender of an ARP reply. False for anything shorter than the body
// or with another operation.
bool parseArpReply(const std::uint8_t* data, std::size_t length, ArpReply& reply);

} // namespace ethwire
