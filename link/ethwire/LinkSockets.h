#pragma once

// Socket handles and host adapters for the link code. Kept apart from the
// message builders: nothing here knows a packet layout.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ethwire {

// Owns one descriptor; closes it when dropped or replaced.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() { reset(); }
    Socket(Socket&& other) noexcept : m_fd(other.release()) {}
    Socket& operator=(Socket&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// A wake-up a waiting thread sees at once in its poll (an eventfd). Stays
// signalled until cleared.
class WakeEvent {
public:
    WakeEvent();
    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    void signal();
    void clear();

private:
    Socket m_fd;
};

enum class WaitResult : std::uint8_t { Readable, Woken, TimedOut, Failed };
// Waits for `fd` to become readable, for the wake-up (when given) or for the
// time; the wake-up wins when both are ready.
WaitResult waitReadable(int fd, const WakeEvent* wake, std::chrono::milliseconds timeout);

// Raw IPv4 socket of the link protocol, bound to the local address (port 0)
// when the host holds it, with SO_REUSEADDR and a receive buffer for a burst
// of reply fragments. Invalid when the socket cannot be made, with errno kept
// in `error`.
Socket openRawLinkSocket(std::uint8_t protocol, std::uint32_t localIp, int& error);

// Has the system keep from a raw socket every datagram whose IPv4 source is
// not `sourceIp` or whose transport header does not name `port` (byte 1).
// Every raw socket of a protocol gets a copy of each datagram of it, so
// without this a reply to one link wakes the receiver of every link the
// host holds; every board packet a link takes carries its port there. A
// datagram too short to carry the byte is kept. False when the filter was
// refused (the receiver still sorts by source).
bool keepOnlyFromSourceForPort(int fd, std::uint32_t sourceIp, std::uint8_t port);

// A raw socket of the link protocol that only tells whether the board at
// `boardIp` sent anything: it keeps every datagram from that source, to
// whichever port, cut to its IPv4 and transport headers, in a receive buffer
// of a few datagrams (one that finds it full is dropped, which loses
// nothing: one is enough to know the board spoke). Nobody waits on it; it
// is looked at now and then. Invalid, with errno in `error`, when the socket
// or its filter cannot be made.
Socket openBoardHearingSocket(std::uint8_t protocol, std::uint32_t localIp, std::uint32_t boardIp, int& error);

// Sends one datagram of the link protocol to `boardIp`; the system adds the
// IPv4 header. True when the whole datagram went out.
bool sendRawDatagram(int fd, std::uint32_t boardIp, const std::uint8_t* data, std::size_t length);

// Sends `count` datagrams (at most 32 are taken) to `boardIp` in one system
// call, in order. Returns how many of them, from the first, went out whole;
// -1 when not even the first did.
int sendRawDatagrams(int fd, std::uint32_t boardIp, const std::uint8_t* const* data,
                     const std::size_t* lengths, int count);

// Receives one datagram (IPv4 header included) and its source address.
// -1 when nothing could be read.
long receiveRawDatagram(int fd, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& source);

struct HostAdapter {
    std::string name;
    int index = 0;
    std::uint32_t ip = 0;   // first IPv4 address, network byte order
    std::uint32_t mask = 0; // its mask
    std::vector<std::uint32_t> addresses; // every IPv4 address, the first one first
    std::uint64_t mac = 0;  // the link's u64 form, 0 when unknown
    unsigned mtu = 0;
    bool up = false;
    bool loopback = false;
};

// Every adapter with an IPv4 address, in the system's order, with the first
// address of each and the list of all.
std::vector<HostAdapter> listIpv4Adapters();

// AF_PACKET socket for ARP bound to the adapter `ifindex`; the system adds
// the Ethernet header. Invalid when it cannot be made or bound.
Socket openArpSocket(int ifindex);

// Broadcasts one ARP body on the adapter `ifindex` through `fd` (from
// openArpSocket). True when all of it went out.
bool broadcastArp(int fd, int ifindex, const std::uint8_t* body, std::size_t length);

// Shows the jumbo-frame warning (MTU + 14 as the least frame size) for each
// adapter holding `localIp` whose MTU is below `mtu`. Changes nothing.
void warnOfSmallAdapterMtu(std::uint32_t localIp, unsigned mtu);

// Asks the board's MAC by ARP from the adapter holding `localIp` and waits
// for the answer until `timeout`. True when the board answered.
bool requestArp(std::uint32_t localIp, std::uint32_t boardIp, std::chrono::milliseconds timeout);

// The calling thread's network namespace, as a number that tells it from
// the others while it exists; 0 when it cannot be told.
std::uint64_t currentNetworkNamespace();

std::string errnoText(int error);
std::string ipText(std::uint32_t netIp);

} // namespace ethwire
