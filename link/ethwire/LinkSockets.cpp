/*
 * Wraps the Linux calls the board link needs: raw IPv4 sockets, ARP over packet sockets, adapter
 * listing and waiting. A receiver opens a raw socket, may narrow it with a kernel filter, waits in
 * waitReadable and then takes one datagram with a non-blocking receive. Another thread can end
 * that wait through a WakeEvent, which has to be cleared before the next wait can sleep again.
 * requestArp joins several of the pieces: it picks the adapter from the list, binds an ARP socket
 * to it, broadcasts, and waits for the answer against one deadline. IPv4 addresses are passed in
 * network byte order.
 */
#include "ethwire/LinkSockets.h"

#include "ethwire/ArpPacket.h"
#include "ethwire/LinkVocabulary.h"
#include "platform/ByteOrder.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

namespace ethwire {

using Clock = std::chrono::steady_clock;

// Takes ownership of the new descriptor, which must not be the one already held: that one is
// closed first. Called without an argument it leaves the socket invalid.
void Socket::reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

// The counter starts at 0, unsignalled. Being non-blocking, it lets clear() return at once when
// there is nothing to clear.
WakeEvent::WakeEvent() : m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeEvent::signal()
{
    // An eventfd takes exactly 8 bytes and adds them to its counter, so several signals before a
    // clear merge into one wake-up.
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(m_fd.get(), &one, sizeof one);
}

void WakeEvent::clear()
{
    // One read takes the whole counter and sets it to 0, however many signals came. On an
    // unsignalled event the read fails, which is harmless here.
    std::uint64_t value = 0;
    [[maybe_unused]] ssize_t n = ::read(m_fd.get(), &value, sizeof value);
}

WaitResult waitReadable(int fd, const WakeEvent* wake, std::chrono::milliseconds timeout)
{
    pollfd fds[2];
    nfds_t count = 0;
    // The caller's descriptor is always entry 0; the wake-up, when present, is entry 1. The checks
    // below rely on that order.
    fds[count++] = pollfd{fd, POLLIN, 0};
    if (wake && wake->valid())
        fds[count++] = pollfd{wake->fd(), POLLIN, 0};
    // poll takes a negative time as "wait for ever", so a deadline already passed becomes 0: one
    // look without waiting.
    const int ms = timeout.count() < 0 ? 0 : int(timeout.count());
    const int n = ::poll(fds, count, ms);
    // A signal handler that interrupts the wait makes it end early as TimedOut, so that result
    // does not prove the full time has gone by.
    if (n < 0)
        return errno == EINTR ? WaitResult::TimedOut : WaitResult::Failed;
    if (n == 0)
        return WaitResult::TimedOut;
    // Tested before the data so that steady traffic cannot hide a wake-up.
    if (count > 1 && (fds[1].revents & POLLIN))
        return WaitResult::Woken;
    // An error or hang-up also counts as readable: the caller's next receive then collects it. A
    // descriptor that is not open reports none of these and ends as Failed.
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP))
        return WaitResult::Readable;
    return WaitResult::Failed;
}

Socket openRawLinkSocket(std::uint8_t protocol, std::uint32_t localIp, int& error)
{
    error = 0;
    Socket s(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, protocol));
    if (!s.valid()) {
        error = errno;
        return s;
    }
    // An address the host no longer holds does not stop the link: unbound,
    // the socket still sends by the routes and takes every datagram of the
    // protocol, which the receiver sorts by the board's address.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = localIp;
    ::bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    const int on = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A reply of 255 full fragments arrives in one burst; the default buffer
    // holds about a third of it.
    const int buffer = 8 * 1024 * 1024;
    // The forced form may go past the system's limit but needs a privilege; without it the plain
    // option gives as much as the limit allows.
    if (::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return s;
}

bool keepOnlyFromSourceForPort(int fd, std::uint32_t sourceIp, std::uint8_t port)
{
    // A raw socket's filter sees the datagram from its IPv4 header on.
    constexpr std::uint32_t kPortOffset = std::uint32_t(kIpv4HeaderSize) + 1;
    // Jump counts are relative to the next instruction. A wrong source skips 5, to the final
    // "return 0", which drops the datagram. The port byte sits at offset 21, so a length of 21 or
    // less skips 2, to "keep all"; without that test, loading a byte past the end would drop the
    // datagram. Loads give host byte order, hence ntohl on the address.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(kIpv4SourceOffset)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(sourceIp), 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_LEN, 0),
        BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, kPortOffset, 0, 2),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, kPortOffset),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    program.len = sizeof code / sizeof code[0];
    program.filter = code;
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

Socket openBoardHearingSocket(std::uint8_t protocol, std::uint32_t localIp, std::uint32_t boardIp, int& error)
{
    Socket s = openRawLinkSocket(protocol, localIp, error);
    if (!s.valid())
        return s;
    // The value returned is the number of bytes kept: 28 for the board's datagrams, 0 (dropped)
    // for those of other sources.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, std::uint32_t(kIpv4SourceOffset)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ntohl(boardIp), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, std::uint32_t(kDatagramOverhead)),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{};
    program.len = sizeof code / sizeof code[0];
    program.filter = code;
    // Unlike in openRawLinkSocket's optional settings, a refusal here is fatal: unfiltered, the
    // socket would report other hosts as the board. errno is saved before the socket closes and
    // can change it.
    if (::setsockopt(s.get(), SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0) {
        error = errno;
        return Socket();
    }
    // The link socket's large buffer is not wanted here: the system's least.
    const int buffer = 1;
    ::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return s;
}

bool sendRawDatagram(int fd, std::uint32_t boardIp, const std::uint8_t* data, std::size_t length)
{
    // Only the address steers the datagram; a raw IPv4 socket writes no port into it.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = boardIp;
    const ssize_t n = ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                               sizeof to);
    // An error gives -1, which matches no real length, so it also ends as false.
    return n == ssize_t(length);
}

int sendRawDatagrams(int fd, std::uint32_t boardIp, const std::uint8_t* const* data,
                     const std::size_t* lengths, int count)
{
    constexpr int kMost = 32;
    if (count <= 0)
        return 0;
    // The arrays below hold 32 entries. Given 40 datagrams, the call returns 32 at most, and the
    // caller goes on from the returned count.
    count = std::min(count, kMost);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = boardIp;
    iovec parts[kMost];
    mmsghdr messages[kMost];
    // Clears just the headers in use, which leaves their control data and flags empty.
    std::memset(messages, 0, sizeof(mmsghdr) * std::size_t(count));
    for (int i = 0; i < count; ++i) {
        // iovec has no const form; sending only reads the data.
        parts[i].iov_base = const_cast<std::uint8_t*>(data[i]);
        parts[i].iov_len = lengths[i];
        messages[i].msg_hdr.msg_name = &to;
        messages[i].msg_hdr.msg_namelen = sizeof to;
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    // The system may stop after some of the messages; the error that stopped it is not reported
    // when at least one went out.
    const int sent = ::sendmmsg(fd, messages, unsigned(count), MSG_NOSIGNAL);
    if (sent <= 0)
        return -1;
    for (int i = 0; i < sent; ++i) {
        // Counts only the unbroken run from the start: with 5 sent and index 2 short, the result
        // is 2, whatever became of indexes 3 and 4.
        if (messages[i].msg_len != lengths[i])
            return i == 0 ? -1 : i;
    }
    return sent;
}

long receiveRawDatagram(int fd, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& source)
{
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    // Never blocks, so callers wait first; an empty queue gives -1 like an error does. A datagram
    // longer than the capacity is cut to it. The source is written only on success.
    const ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0)
        return -1;
    source = from.sin_addr.s_addr;
    return long(n);
}

std::vector<HostAdapter> listIpv4Adapters()
{
    std::vector<HostAdapter> adapters;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return adapters;
    // The system lists hardware and IPv4 addresses as separate entries. Collecting the MACs by
    // name first makes the second pass independent of their order.
    std::map<std::string, std::uint64_t> macs;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
            const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (ll->sll_halen == 6)
                macs[a->ifa_name] = plat::loadMac(ll->sll_addr);
        }
    }
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t ip = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
        // A further address under a known name joins that record, so an adapter with two addresses
        // appears once, keeping the first address and its mask.
        const auto known = std::find_if(adapters.begin(), adapters.end(),
                                        [a](const HostAdapter& h) { return h.name == a->ifa_name; });
        if (known != adapters.end()) {
            known->addresses.push_back(ip);
            continue;
        }
        HostAdapter h;
        h.name = a->ifa_name;
        h.index = int(::if_nametoindex(a->ifa_name));
        h.ip = ip;
        h.addresses.push_back(ip);
        if (a->ifa_netmask)
            h.mask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
        h.up = (a->ifa_flags & IFF_UP) != 0;
        h.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        const auto mac = macs.find(h.name);
        h.mac = mac == macs.end() ? 0 : mac->second;
        // This socket carries no traffic; the MTU query merely needs a descriptor to go through.
        // If it fails, mtu stays 0.
        Socket probe(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ifreq request{};
        std::strncpy(request.ifr_name, a->ifa_name, IFNAMSIZ - 1);
        if (probe.valid() && ::ioctl(probe.get(), SIOCGIFMTU, &request) == 0)
            h.mtu = unsigned(request.ifr_mtu);
        adapters.push_back(h);
    }
    ::freeifaddrs(list);
    return adapters;
}

Socket openArpSocket(int ifindex)
{
    // With SOCK_DGRAM the system strips the Ethernet header on receipt, so a read starts at the
    // ARP body.
    Socket s(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!s.valid())
        return s;
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = ifindex;
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&link), sizeof link) != 0)
        s.reset();
    return s;
}

bool broadcastArp(int fd, int ifindex, const std::uint8_t* body, std::size_t length)
{
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ETH_P_ARP);
    to.sll_ifindex = ifindex;
    to.sll_halen = 6;
    std::memset(to.sll_addr, 0xFF, 6);
    return ::sendto(fd, body, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) == ssize_t(length);
}

void warnOfSmallAdapterMtu(std::uint32_t localIp, unsigned mtu)
{
    for (const HostAdapter& a : listIpv4Adapters()) {
        // Looks through all addresses of the adapter, not just its first, so a secondary address
        // is matched too.
        const bool holdsLocalIp = std::find(a.addresses.begin(), a.addresses.end(), localIp) != a.addresses.end();
        if (!holdsLocalIp || a.mtu >= mtu)
            continue;
        char text[256];
        // The 14 bytes added are the Ethernet header: a wanted MTU of 8192 is shown as 8206.
        if (plat::userUiLanguageId() == plat::kLangSimplifiedChinese)
            std::snprintf(text, sizeof text, "您的网卡可能没有开启巨型帧，请在网卡配置中将它打开到不小于%d。",
                          int(mtu + 14));
        else
            std::snprintf(text, sizeof text,
                          "Your network adapter's jumbo frame may not open up. Please open it no less than %d in adapter setup.",
                          int(mtu + 14));
        plat::showMessageBox("Warning", text, plat::MessageIcon::Warning);
        // The adapter keeps its MTU: raising it is the operator's decision,
        // and writing its current value back would change nothing.
    }
}

bool requestArp(std::uint32_t localIp, std::uint32_t boardIp, std::chrono::milliseconds timeout)
{
    // Set before the adapters are listed, so the preparation counts against the timeout as well.
    const auto deadline = Clock::now() + timeout;
    const HostAdapter* adapter = nullptr;
    const auto adapters = listIpv4Adapters();
    for (const auto& a : adapters)
        if (a.ip == localIp && !a.loopback && a.mac != 0)
            adapter = &a;
    if (adapter == nullptr)
        return false;
    // Opened before the request goes out, so that a quick answer finds the socket already
    // listening.
    Socket s = openArpSocket(adapter->index);
    if (!s.valid())
        return false;
    std::uint8_t request[kArpBodySize];
    buildArpRequest(request, sizeof request, adapter->mac, localIp, boardIp);
    if (!broadcastArp(s.get(), adapter->index, request, sizeof request))
        return false;

    for (;;) {
        // Worked out anew on each pass, so unrelated ARP traffic cannot prolong the wait.
        // Fractions are cut off: under 1 ms left counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || waitReadable(s.get(), nullptr, left) != WaitResult::Readable)
            return false;
        std::uint8_t answer[64];
        const ssize_t n = ::recv(s.get(), answer, sizeof answer, MSG_DONTWAIT);
        ArpReply reply;
        // Other hosts' ARP packets arrive here too; whatever is not a reply from the board sends
        // the loop round again.
        if (n > 0 && parseArpReply(answer, std::size_t(n), reply) && reply.senderIp == boardIp)
            return true;
    }
}

std::uint64_t currentNetworkNamespace()
{
    struct stat st {};
    // The inode number identifies the namespace. The path goes through thread-self because threads
    // of one process can be in different namespaces.
    if (::stat("/proc/thread-self/ns/net", &st) != 0)
        return 0;
    return std::uint64_t(st.st_ino);
}

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::string ipText(std::uint32_t netIp)
{
    // Zeroed beforehand, so a failed conversion yields an empty string.
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = netIp;
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

} // namespace ethwire
