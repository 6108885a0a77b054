#pragma once

// Host set-up for a board cabled straight to the host: check the two addresses
// the operator entered, test a TCP connection to the board's test service,
// and when that fails put a host adapter into the board's factory network
// (stale static neighbours removed, the board range swept by ARP, a fitting
// address, a neighbour entry, MTU 1500) and test again. Adapters changed
// without success get their earlier addresses back.
//
// Every change lands in the calling thread's network namespace.

#include "ethwire/HostNetwork.h"

#include <cstdint>

namespace ethwire {

enum class DirectLinkInput : std::uint8_t {
    Ok,
    SameAddress,       // host and board are one address
    DifferentSubnet,   // the first three octets differ
    BoardNumberNotAllowed, // the board's last octet is not a board's
};
const char* toString(DirectLinkInput r);

// The last octets a board may have.
constexpr std::uint8_t kDirectLinkBoardNumbers[] = {25, 201, 202, 203, 204, 206, 208, 212, 216};

// Addresses in network byte order.
DirectLinkInput checkDirectLinkAddresses(std::uint32_t hostIp, std::uint32_t boardIp);

// Connects to the board's test service and asks once. With a MAC the board's
// neighbour entry is made permanent on `ifindex` first. On an answer the
// adapters holding `hostIp` are set to MTU 1500.
bool ProbeBoardTcp(std::uint32_t ifindex, std::uint32_t boardIp, std::uint64_t boardMac, std::uint32_t hostIp,
                   std::uint16_t port);

// The whole set-up. The out buffers get the input texts first and, on
// success, the dotted addresses that passed; each must hold the input text
// and at least 16 characters.
bool DirectLinkSetup(const char* hostText, const char* boardText, std::uint16_t port, char* hostOut,
                     char* boardOut);

// Once per process: says so when raw sockets are refused (no rights to change
// the host either). The operation goes on either way.
void CheckHostRights();

} // namespace ethwire
