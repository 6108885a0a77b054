#pragma once

// What the packet-capture search asks of the host about its capture devices
// and their adapters. Everything is read in the calling thread's network
// namespace.

#include <cstdint>
#include <string>
#include <vector>

namespace framecap {

struct CaptureDevice {
    std::string name;
    std::vector<std::uint32_t> addresses; // IPv4, network byte order, in the driver's order
};

// The capture driver's devices that are network interfaces of this
// namespace. The driver also names pseudo-devices (all interfaces at once,
// netfilter queues) and may name interfaces seen through another namespace's
// /sys; neither can carry a search frame, so they are left out. Empty when
// the driver cannot list its devices.
std::vector<CaptureDevice> listCaptureDevices();

struct AdapterFacts {
    bool ethernet = false;    // hardware type Ethernet
    bool macKnown = false;    // a 6-byte hardware address
    std::uint64_t mac = 0;
    bool speedKnown = false;
    int speedMbit = -1;
};
AdapterFacts adapterFacts(const std::string& ifname);

} // namespace framecap
