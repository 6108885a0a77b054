/*
 * Reads and changes the Linux host's IPv4 setup: neighbour entries, interface addresses, MTU and
 * host routes, plus an ARP sweep for boards in the factory network. Much of it goes through one
 * rtnetlink exchange: a request object is built with its attributes, rtnlTransact sends it on a
 * socket of its own, and dump replies go to a visitor that fills a list. Setting an adapter's
 * address drops the old ones, so the state from getAdapterState must be taken beforehand for
 * restoreAdapterAddress to put back. Addresses are passed in network byte order; host order serves
 * for sorting and mask arithmetic.
 */
#include "ethwire/HostNetwork.h"

#include "ethwire/ArpPacket.h"
#include "ethwire/LinkThreads.h"
#include "platform/ByteOrder.h"

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <thread>

namespace ethwire {

namespace {

using Clock = std::chrono::steady_clock;

// ---- rtnetlink ---------------------------------------------------------------

// One request with its attributes, built in place.
class NlRequest {
public:
    // `body` is the fixed struct that belongs to `type`. Lengths follow the netlink macros: a
    // 12-byte ndmsg after the 16-byte header gives nlmsg_len 28. NLM_F_REQUEST is added here, so
    // callers pass just the extra flags.
    NlRequest(std::uint16_t type, std::uint16_t flags, const void* body, std::size_t bodySize)
    {
        m_buffer.resize(NLMSG_SPACE(bodySize));
        auto* h = header();
        h->nlmsg_len = std::uint32_t(NLMSG_LENGTH(bodySize));
        h->nlmsg_type = type;
        h->nlmsg_flags = std::uint16_t(NLM_F_REQUEST | flags);
        std::memcpy(NLMSG_DATA(h), body, bodySize);
    }

    // Appends one attribute at the next 4-byte boundary. rta_len holds the true size while the
    // message grows by the padded one: a 6-byte MAC gives rta_len 10 and 12 more bytes. The
    // padding is zero from the resize.
    void addAttr(std::uint16_t type, const void* data, std::size_t length)
    {
        const std::size_t at = NLMSG_ALIGN(header()->nlmsg_len);
        const std::size_t attrLength = RTA_LENGTH(length);
        m_buffer.resize(at + RTA_ALIGN(attrLength));
        auto* rta = reinterpret_cast<rtattr*>(m_buffer.data() + at);
        rta->rta_type = type;
        rta->rta_len = std::uint16_t(attrLength);
        std::memcpy(RTA_DATA(rta), data, length);
        // header() is called again because the resize may have moved the buffer.
        header()->nlmsg_len = std::uint32_t(at + RTA_ALIGN(attrLength));
    }

    // The pointer holds until the next addAttr, which may reallocate.
    nlmsghdr* header() { return reinterpret_cast<nlmsghdr*>(m_buffer.data()); }

private:
    std::vector<std::uint8_t> m_buffer;
};

using MessageVisitor = std::function<void(const nlmsghdr*)>;

// Sends one request and reads until the dump ends or the kernel acknowledges.
// 0, or the negative error the kernel reported.
int rtnlTransact(NlRequest& request, const MessageVisitor& each = {})
{
    Socket s(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!s.valid())
        return -errno;
    // Bounds each recv to 2 s, so a reply that does not come ends as -EAGAIN instead of blocking
    // for good.
    timeval limit{2, 0};
    ::setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return -errno;
    // The number ties replies to this request; it is atomic because calls may run in several
    // threads at once.
    static std::atomic<std::uint32_t> sequence{1};
    nlmsghdr* h = request.header();
    h->nlmsg_seq = sequence.fetch_add(1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(s.get(), h, h->nlmsg_len, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0)
        return -errno;

    std::vector<std::uint8_t> buffer(64 * 1024);
    // A dump can arrive as several datagrams of several messages each, so reading goes on until a
    // DONE or ERROR message with this request's number.
    for (;;) {
        const ssize_t n = ::recv(s.get(), buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        int length = int(n);
        for (auto* m = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(m, length);
             m = NLMSG_NEXT(m, length)) {
            if (m->nlmsg_seq != h->nlmsg_seq)
                continue;
            if (m->nlmsg_type == NLMSG_DONE)
                return 0;
            // An acknowledgement is an NLMSG_ERROR message with error 0, so this return covers
            // success as well as the kernel's negative errno.
            if (m->nlmsg_type == NLMSG_ERROR) {
                if (m->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return -EPROTO;
                return static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error;
            }
            if (each)
                each(m);
        }
    }
}

// Walks the attributes after the fixed `Body` struct. The caller must have checked that the
// message holds a whole Body; `length` is what remains, 20 for a 48-byte message with a 12-byte
// ndmsg.
template <class Body>
void forEachAttr(const nlmsghdr* m, const std::function<void(const rtattr*)>& fn)
{
    const auto* body = static_cast<const Body*>(NLMSG_DATA(m));
    int length = int(m->nlmsg_len) - int(NLMSG_LENGTH(sizeof(Body)));
    for (auto* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const char*>(body) + NLMSG_ALIGN(sizeof(Body)));
         RTA_OK(a, length); a = RTA_NEXT(a, length))
        fn(a);
}

// Copies the bytes unchanged, so an address stays in network byte order and a flags word in host
// order. An attribute too short for 32 bits gives 0.
std::uint32_t attrU32(const rtattr* a)
{
    std::uint32_t v = 0;
    if (RTA_PAYLOAD(a) >= sizeof v)
        std::memcpy(&v, RTA_DATA(a), sizeof v);
    return v;
}

std::uint32_t hostOrder(std::uint32_t netIp)
{
    return ntohl(netIp);
}

// The ends are handled apart because shifting a 32-bit value by 32 is undefined. 24 gives ~0u <<
// 8, that is 0xFFFFFF00 or 255.255.255.0.
std::uint32_t prefixMask(int prefixLength)
{
    return htonl(prefixLength <= 0 ? 0u : prefixLength >= 32 ? ~0u : ~0u << (32 - prefixLength));
}

bool sortNeighbours(const NeighbourEntry& a, const NeighbourEntry& b)
{
    if (hostOrder(a.ip) != hostOrder(b.ip))
        return hostOrder(a.ip) < hostOrder(b.ip);
    return a.ifindex < b.ifindex;
}

// Empty when the index names no interface, which getAdapterState takes as its sign to stop.
std::string nameOf(int ifindex)
{
    char name[IF_NAMESIZE] = {};
    return ::if_indextoname(unsigned(ifindex), name) ? std::string(name) : std::string();
}

// CREATE with REPLACE makes the kernel update an address that is already there instead of refusing
// it. IFA_LOCAL and IFA_ADDRESS are equal, as is usual outside point-to-point links.
bool addAddress(int ifindex, const InterfaceAddress& a)
{
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    body.ifa_prefixlen = std::uint8_t(a.prefixLength);
    body.ifa_flags = a.permanent ? IFA_F_PERMANENT : 0;
    body.ifa_scope = RT_SCOPE_UNIVERSE;
    body.ifa_index = std::uint32_t(ifindex);
    NlRequest request(RTM_NEWADDR, NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK, &body, sizeof body);
    request.addAttr(IFA_LOCAL, &a.ip, 4);
    request.addAttr(IFA_ADDRESS, &a.ip, 4);
    if (a.prefixLength < 31) {
        const std::uint32_t broadcast = a.ip | ~prefixMask(a.prefixLength);
        request.addAttr(IFA_BROADCAST, &broadcast, 4);
    }
    // The kernel refuses a zero valid lifetime and a preferred one longer than the valid one,
    // hence the test and the min: 600 preferred with 300 valid is sent as 300 and 300.
    if (!a.permanent && a.validLifetime != 0) {
        ifa_cacheinfo lifetimes{};
        lifetimes.ifa_valid = a.validLifetime;
        lifetimes.ifa_prefered = std::min(a.preferredLifetime, a.validLifetime);
        request.addAttr(IFA_CACHEINFO, &lifetimes, sizeof lifetimes);
    }
    return rtnlTransact(request) == 0;
}

// Works on a list read once before the first deletion and ignores the results, so a caller that
// needs to know the outcome has to read the addresses again.
void deleteEveryAddress(int ifindex)
{
    // The secondaries go with their primary; deleting from the back keeps
    // the errors for addresses already gone harmless.
    auto current = interfaceAddresses(ifindex);
    for (auto it = current.rbegin(); it != current.rend(); ++it)
        deleteAddress(ifindex, it->ip, it->prefixLength);
}

} // namespace

// ---- Factory network -----------------------------------------------------------

bool isFactoryAddress(std::uint32_t ip)
{
    // Splitting into bytes makes the test for 196.12.0.x independent of the host's byte order.
    std::uint8_t b[4];
    plat::storeNetIpv4(b, ip);
    return b[0] == 196 && b[1] == 12 && b[2] == 0;
}

std::uint8_t lastOctet(std::uint32_t ip)
{
    std::uint8_t b[4];
    plat::storeNetIpv4(b, ip);
    return b[3];
}

bool isFactoryBoardAddress(std::uint32_t ip)
{
    const std::uint8_t x = lastOctet(ip);
    return isFactoryAddress(ip) && (x <= 127 || (x >= 201 && x <= 254));
}

bool isFactoryHostAddress(std::uint32_t ip)
{
    const std::uint8_t x = lastOctet(ip);
    return isFactoryAddress(ip) && x >= 128 && x <= 200;
}

std::uint32_t factoryAddress(std::uint8_t host)
{
    return plat::netIpv4(196, 12, 0, host);
}

std::vector<std::uint32_t> factoryBoardRange()
{
    // Gives 128 + 54 = 182 addresses, the same set isFactoryBoardAddress accepts; a change to the
    // range must be made in both.
    std::vector<std::uint32_t> range;
    for (int x = 0; x <= 127; ++x)
        range.push_back(factoryAddress(std::uint8_t(x)));
    for (int x = 201; x <= 254; ++x)
        range.push_back(factoryAddress(std::uint8_t(x)));
    return range;
}

// ---- Neighbours ------------------------------------------------------------------

std::vector<NeighbourEntry> readNeighbourTable()
{
    std::vector<NeighbourEntry> table;
    ndmsg body{};
    body.ndm_family = AF_INET;
    NlRequest request(RTM_GETNEIGH, NLM_F_DUMP, &body, sizeof body);
    // The result of the exchange is dropped, so a failed dump shows as an empty or shortened
    // table.
    rtnlTransact(request, [&](const nlmsghdr* m) {
        // The length test must come before the cast below: it makes sure a whole ndmsg is there,
        // which forEachAttr relies on too.
        if (m->nlmsg_type != RTM_NEWNEIGH || m->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg)))
            return;
        const auto* nd = static_cast<const ndmsg*>(NLMSG_DATA(m));
        if (nd->ndm_family != AF_INET)
            return;
        NeighbourEntry e;
        e.ifindex = nd->ndm_ifindex;
        e.isStatic = (nd->ndm_state & NUD_PERMANENT) != 0;
        bool hasAddress = false;
        forEachAttr<ndmsg>(m, [&](const rtattr* a) {
            if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == 4) {
                e.ip = plat::loadNetIpv4(static_cast<const std::uint8_t*>(RTA_DATA(a)));
                hasAddress = true;
            } else if (a->rta_type == NDA_LLADDR && RTA_PAYLOAD(a) == 6) {
                e.mac = plat::loadMac(static_cast<const std::uint8_t*>(RTA_DATA(a)));
            }
        });
        // An entry still being resolved or found dead knows no hardware address.
        if (nd->ndm_state & (NUD_INCOMPLETE | NUD_FAILED))
            e.mac = 0;
        if (hasAddress)
            table.push_back(e);
    });
    std::sort(table.begin(), table.end(), sortNeighbours);
    return table;
}

// False as well when there is no such entry, since the kernel answers that with an error.
bool deleteNeighbour(int ifindex, std::uint32_t ip)
{
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = ifindex;
    NlRequest request(RTM_DELNEIGH, NLM_F_ACK, &body, sizeof body);
    request.addAttr(NDA_DST, &ip, 4);
    return rtnlTransact(request) == 0;
}

// Overwrites an entry for the address if there is one, learned or static. NUD_PERMANENT exempts it
// from ageing and is the state readNeighbourTable reports as isStatic.
bool addStaticNeighbour(int ifindex, std::uint32_t ip, std::uint64_t mac)
{
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = ifindex;
    body.ndm_state = NUD_PERMANENT;
    NlRequest request(RTM_NEWNEIGH, NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK, &body, sizeof body);
    request.addAttr(NDA_DST, &ip, 4);
    std::uint8_t lladdr[6];
    plat::storeMac(lladdr, mac);
    request.addAttr(NDA_LLADDR, lladdr, 6);
    return rtnlTransact(request) == 0;
}

std::vector<NeighbourEntry> arpSweep(const HostAdapter& adapter, const std::vector<std::uint32_t>& targets,
                                     std::chrono::milliseconds window)
{
    std::vector<NeighbourEntry> answers;
    // A request needs the adapter's own MAC and address as its sender, and the socket needs the
    // index. Without them the result is empty, the same as when nobody answers.
    if (adapter.ip == 0 || adapter.mac == 0 || adapter.index <= 0 || targets.empty())
        return answers;
    Socket s = openArpSocket(adapter.index);
    if (!s.valid())
        return answers;

    // In a set repeated targets count once, so `seen` can reach the size of `wanted`.
    const std::set<std::uint32_t> wanted(targets.begin(), targets.end());
    std::set<std::uint32_t> seen;
    // Takes datagrams until none arrives for `wait`; with 0 it just empties what is already
    // queued.
    const auto collect = [&](std::chrono::milliseconds wait) {
        std::uint8_t answer[64];
        while (waitReadable(s.get(), nullptr, wait) == WaitResult::Readable) {
            const ssize_t n = ::recv(s.get(), answer, sizeof answer, MSG_DONTWAIT);
            ArpReply reply;
            if (n <= 0 || !parseArpReply(answer, std::size_t(n), reply))
                continue;
            // The order matters: insert runs last, so a reply with no MAC or from an address not
            // asked for is not noted as seen. The first valid reply per address is kept and later
            // ones are dropped.
            if (reply.senderMac == 0 || !wanted.count(reply.senderIp) || !seen.insert(reply.senderIp).second)
                continue;
            NeighbourEntry e;
            e.ifindex = adapter.index;
            e.ip = reply.senderIp;
            e.mac = reply.senderMac;
            answers.push_back(e);
        }
    };
    for (const std::uint32_t target : targets) {
        std::uint8_t request[kArpBodySize];
        buildArpRequest(request, sizeof request, adapter.mac, adapter.ip, target);
        broadcastArp(s.get(), adapter.index, request, sizeof request);
        // Draining between requests keeps early replies from piling up in the receive queue while
        // the remaining targets are asked.
        collect(std::chrono::milliseconds(0));
    }
    // The window starts after the last request, so the target asked last has the full time to
    // answer. If every target answered during the sending, the loop does not run.
    const auto deadline = Clock::now() + window;
    for (auto left = window; left.count() > 0 && seen.size() < wanted.size();
         left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))
        collect(left);
    std::sort(answers.begin(), answers.end(), sortNeighbours);
    return answers;
}

std::vector<NeighbourEntry> mergeNeighbours(std::vector<NeighbourEntry> table,
                                            const std::vector<NeighbourEntry>& extra)
{
    for (const auto& e : extra) {
        const bool known = std::any_of(table.begin(), table.end(), [&](const NeighbourEntry& t) {
            return t.ifindex == e.ifindex && t.ip == e.ip && t.mac != 0;
        });
        if (!known) {
            table.erase(std::remove_if(table.begin(), table.end(),
                                       [&](const NeighbourEntry& t) {
                                           return t.ifindex == e.ifindex && t.ip == e.ip;
                                       }),
                        table.end());
            table.push_back(e);
        }
    }
    std::sort(table.begin(), table.end(), sortNeighbours);
    return table;
}

// With 0 the static entries of all interfaces go, otherwise just those with that MAC. The table is
// read once up front, so deleting does not disturb the loop; entries without a MAC stay.
void deleteStaticNeighbours(std::uint64_t onlyMac)
{
    for (const auto& e : readNeighbourTable()) {
        if (!e.isStatic || e.mac == 0 || (onlyMac != 0 && e.mac != onlyMac))
            continue;
        deleteNeighbour(e.ifindex, e.ip);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<NeighbourEntry> sweepFactoryNetwork(std::chrono::milliseconds window)
{
    std::vector<HostAdapter> adapters;
    for (const auto& a : listIpv4Adapters())
        if (!a.loopback && a.ip != 0)
            adapters.push_back(a);
    const auto targets = factoryBoardRange();
    // One slot per adapter, sized before the threads start: each thread writes its own slot and
    // needs no lock, and the slots are read after the joins. The lambda copies `i` because the
    // loop moves on while the thread runs.
    std::vector<std::vector<NeighbourEntry>> answers(adapters.size());
    std::vector<std::thread> sweeps(adapters.size());
    // An adapter whose thread does not start is not asked.
    for (std::size_t i = 0; i < adapters.size(); ++i)
        startSystemThread(sweeps[i], [&, i] { answers[i] = arpSweep(adapters[i], targets, window); });
    for (auto& t : sweeps)
        if (t.joinable())
            t.join();
    // Sorted within each adapter but not across them; a board heard through two adapters appears
    // twice, told apart by ifindex.
    std::vector<NeighbourEntry> all;
    for (const auto& a : answers)
        all.insert(all.end(), a.begin(), a.end());
    return all;
}

// ---- Addresses ---------------------------------------------------------------------

std::vector<IndexedAddress> allInterfaceAddresses()
{
    std::vector<IndexedAddress> list;
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    NlRequest request(RTM_GETADDR, NLM_F_DUMP, &body, sizeof body);
    rtnlTransact(request, [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWADDR || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            return;
        const auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
        if (ifa->ifa_family != AF_INET)
            return;
        IndexedAddress e;
        e.ifindex = int(ifa->ifa_index);
        e.address.prefixLength = ifa->ifa_prefixlen;
        // The fixed struct has 8 bits for flags; an IFA_FLAGS attribute carries the full 32 and
        // takes over when present.
        std::uint32_t flags = ifa->ifa_flags;
        std::uint32_t address = 0;
        std::uint32_t local = 0;
        forEachAttr<ifaddrmsg>(m, [&](const rtattr* a) {
            switch (a->rta_type) {
            case IFA_ADDRESS: address = attrU32(a); break;
            case IFA_LOCAL: local = attrU32(a); break;
            case IFA_FLAGS: flags = attrU32(a); break;
            case IFA_CACHEINFO:
                if (RTA_PAYLOAD(a) >= sizeof(ifa_cacheinfo)) {
                    ifa_cacheinfo info;
                    std::memcpy(&info, RTA_DATA(a), sizeof info);
                    e.address.validLifetime = info.ifa_valid;
                    e.address.preferredLifetime = info.ifa_prefered;
                }
                break;
            default: break;
            }
        });
        // On a point-to-point link IFA_ADDRESS is the peer's address and IFA_LOCAL our own, so the
        // local one is preferred. The choice waits for the end of the walk so that it does not
        // depend on attribute order.
        e.address.ip = local != 0 ? local : address;
        e.address.permanent = (flags & IFA_F_PERMANENT) != 0;
        list.push_back(e);
    });
    return list;
}

std::vector<InterfaceAddress> interfaceAddresses(int ifindex)
{
    // Keeps the order of the dump, which deleteEveryAddress walks backwards and
    // restoreAdapterAddress replays forwards.
    std::vector<InterfaceAddress> list;
    for (const auto& e : allInterfaceAddresses())
        if (e.ifindex == ifindex)
            list.push_back(e.address);
    return list;
}

AdapterState getAdapterState(int ifindex)
{
    AdapterState state;
    state.name = nameOf(ifindex);
    if (state.name.empty())
        return state;
    Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    // The zeroed ifreq and the limit of IFNAMSIZ - 1 keep the name terminated.
    std::strncpy(request.ifr_name, state.name.c_str(), IFNAMSIZ - 1);
    if (probe.valid() && ::ioctl(probe.get(), SIOCGIFFLAGS, &request) == 0)
        state.usable = (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING)
            && !(request.ifr_flags & IFF_LOOPBACK);
    state.addresses = interfaceAddresses(ifindex);
    // The first non-zero address fills the single fields, while `addresses` keeps the full list
    // for a restore. `dhcp` is inferred from the address not being permanent, not from asking a
    // DHCP client.
    for (const auto& a : state.addresses) {
        if (a.ip == 0)
            continue;
        state.ip = a.ip;
        state.maskText = maskText(a.prefixLength);
        state.dhcp = !a.permanent;
        break;
    }
    return state;
}

bool adapterShowsAddress(int ifindex, std::uint32_t ip)
{
    const auto list = interfaceAddresses(ifindex);
    return std::any_of(list.begin(), list.end(), [ip](const InterfaceAddress& a) { return a.ip == ip; });
}

// The old addresses go before the new one is added, so a failed add can leave the adapter with
// none. The prefix is fixed at 24, mask 255.255.255.0.
bool setStaticAddress(int ifindex, std::uint32_t ip)
{
    deleteEveryAddress(ifindex);
    InterfaceAddress a;
    a.ip = ip;
    a.prefixLength = 24;
    return addAddress(ifindex, a);
}

std::uint32_t claimFactoryHostAddress(int ifindex)
{
    for (int j = 128; j <= 200; ++j) {
        const std::uint32_t ip = factoryAddress(std::uint8_t(j));
        setStaticAddress(ifindex, ip);
        if (adapterShowsAddress(ifindex, ip))
            return ip;
    }
    return 0;
}

bool restoreAdapterAddress(int ifindex, const AdapterState& before)
{
    deleteEveryAddress(ifindex);
    bool ok = true;
    // addAddress stands left of && so that it still runs for the remaining addresses after one has
    // failed.
    for (const auto& a : before.addresses)
        ok = addAddress(ifindex, a) && ok;
    return ok;
}

// Names the address by IFA_LOCAL, the same attribute addAddress sets; false also when the
// interface does not hold it.
bool deleteAddress(int ifindex, std::uint32_t ip, int prefixLength)
{
    ifaddrmsg body{};
    body.ifa_family = AF_INET;
    body.ifa_prefixlen = std::uint8_t(prefixLength);
    body.ifa_index = std::uint32_t(ifindex);
    NlRequest request(RTM_DELADDR, NLM_F_ACK, &body, sizeof body);
    request.addAttr(IFA_LOCAL, &ip, 4);
    return rtnlTransact(request) == 0;
}

// ---- MTU and routes ------------------------------------------------------------------

unsigned adapterMtu(const std::string& ifname)
{
    // The socket is just a handle for the ioctl and sends nothing. A result of 0 means the MTU
    // could not be read.
    Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    if (!probe.valid() || ::ioctl(probe.get(), SIOCGIFMTU, &request) != 0)
        return 0;
    return unsigned(request.ifr_mtu);
}

bool setAdapterMtu(const std::string& ifname, unsigned mtu)
{
    // Changing the MTU needs CAP_NET_ADMIN; without it, or with a size the driver refuses, the
    // ioctl fails and the result is false.
    Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
    request.ifr_mtu = int(mtu);
    return probe.valid() && ::ioctl(probe.get(), SIOCSIFMTU, &request) == 0;
}

// 0 can stand for not found because Linux interface indexes start at 1. If two interfaces hold the
// address, the first in the dump is taken.
int interfaceOfAddress(std::uint32_t ip)
{
    for (const auto& e : allInterfaceAddresses())
        if (e.address.ip == ip)
            return e.ifindex;
    return 0;
}

bool replaceHostRoute(std::uint32_t boardIp, std::uint32_t adapterIp)
{
    const int ifindex = interfaceOfAddress(adapterIp);
    if (ifindex == 0)
        return false;
    rtmsg body{};
    body.rtm_family = AF_INET;
    body.rtm_dst_len = 32;
    body.rtm_table = RT_TABLE_MAIN;
    body.rtm_protocol = RTPROT_STATIC;
    body.rtm_scope = RT_SCOPE_LINK;
    body.rtm_type = RTN_UNICAST;
    NlRequest request(RTM_NEWROUTE, NLM_F_CREATE | NLM_F_REPLACE | NLM_F_ACK, &body, sizeof body);
    request.addAttr(RTA_DST, &boardIp, 4);
    const std::uint32_t oif = std::uint32_t(ifindex);
    request.addAttr(RTA_OIF, &oif, 4);
    // Makes `adapterIp` the source address of traffic to the board, which matters when the adapter
    // holds several.
    request.addAttr(RTA_PREFSRC, &adapterIp, 4);
    return rtnlTransact(request) == 0;
}

std::string maskText(int prefixLength)
{
    return ipText(prefixMask(prefixLength));
}

} // namespace ethwire
