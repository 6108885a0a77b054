/*
 * Asks libpcap for its devices and the kernel for one interface's hardware address and link speed.
 * The listing yields interface names with their IPv4 addresses, and such a name is what the lookup
 * takes to fill in its facts. Nothing is kept between calls, and a failure shows as an empty list
 * or as facts left at their defaults.
 */
#include "framecap/CaptureAdapters.h"

#include "platform/ByteOrder.h"
#include "ethwire/LinkSockets.h"

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cstring>

namespace framecap {

std::vector<CaptureDevice> listCaptureDevices()
{
    std::vector<CaptureDevice> devices;
    char error[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (::pcap_findalldevs(&all, error) != 0)
        return devices;
    for (pcap_if_t* d = all; d != nullptr; d = d->next) {
        if (d->name == nullptr || ::if_nametoindex(d->name) == 0)
            continue;
        CaptureDevice device;
        device.name = d->name;
        for (pcap_addr_t* a = d->addresses; a != nullptr; a = a->next) {
            if (a->addr != nullptr && a->addr->sa_family == AF_INET)
                device.addresses.push_back(reinterpret_cast<const sockaddr_in*>(a->addr)->sin_addr.s_addr);
        }
        devices.push_back(std::move(device));
    }
    ::pcap_freealldevs(all);
    return devices;
}

AdapterFacts adapterFacts(const std::string& ifname)
{
    AdapterFacts facts;
    // IFNAMSIZ counts the terminator, so 15 characters still fit; a longer name would be cut below
    // and could match another interface.
    if (ifname.empty() || ifname.size() >= IFNAMSIZ)
        return facts;
    ethwire::Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid())
        return facts;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    if (::ioctl(s.get(), SIOCGIFHWADDR, &ifr) == 0) {
        facts.ethernet = ifr.ifr_hwaddr.sa_family == ARPHRD_ETHER;
        if (facts.ethernet) {
            facts.macKnown = true;
            facts.mac = plat::loadMac(reinterpret_cast<const std::uint8_t*>(ifr.ifr_hwaddr.sa_data));
        }
    }
    ethtool_cmd cmd{};
    cmd.cmd = ETHTOOL_GSET;
    // ifr_data shares a union with ifr_hwaddr, so the MAC has to be read out before this; the name
    // lies outside that union and still selects the interface.
    ifr.ifr_data = reinterpret_cast<char*>(&cmd);
    if (::ioctl(s.get(), SIOCETHTOOL, &ifr) == 0) {
        const std::uint32_t speed = ethtool_cmd_speed(&cmd);
        if (speed != std::uint32_t(SPEED_UNKNOWN)) {
            facts.speedKnown = true;
            facts.speedMbit = int(speed);
        }
    }
    return facts;
}

} // namespace framecap
