/*
 * Plays a print board on a network interface, answering link datagrams, capture frames, GVCP, a
 * connection test and a TCP side channel from one thread. Loop::run polls every socket and hands
 * each packet to its handler, which checks it, records it, asks the BoardModel what to say and
 * sends the answer through send, where drops and delays are applied. Loop's state belongs to that
 * thread; other threads reach it with post, which queues a task and wakes the poll. What tests
 * read lives in m_rec, guarded by m_recMutex, and each change made through record wakes waitUntil.
 */
#include "boardsim/BoardSim.h"

#include "netns/NetnsLab.h"

#include "platform/ByteOrder.h"
#include "ethwire/GvcpSettings.h"
#include "ethwire/LinkFragments.h"
#include "framecap/CaptureFrames.h"
#include "platform/Process.h"
#include "platform/Tick.h"

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <optional>
#include <random>

namespace testkit {

using namespace ethwire;
using Clock = std::chrono::steady_clock;

namespace {

// Bounds two waits of a caller on the board's thread: start() for the sockets to open, and post()
// for a task to finish.
constexpr std::uint32_t kStopWaitMs = 5000;
// After this many asks without progress checkStalls leaves a transfer alone; onData sets the count
// back to zero once the unbroken data from offset 0 grows.
constexpr unsigned kMaxStallAsks = 20;
constexpr std::uint16_t kGvcpStatusError = 0x8FFF;
// All ones reads the same in either byte order, so it goes into s_addr without htonl.
constexpr std::uint32_t kBroadcast = 0xFFFFFFFFu;
constexpr int kRawReceiveBuffer = 8 << 20;
// An IPv4 datagram is at most 65535 bytes long, so one receive takes it whole.
constexpr std::size_t kReceiveSize = 65536;

// Masking to eight bits keeps the text at four characters and a terminator, which fits the array.
std::string hex8(unsigned v)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", v & 0xFFu);
    return text;
}

std::chrono::milliseconds ms(std::uint32_t v)
{
    return std::chrono::milliseconds(v);
}

// Prefix length of a contiguous mask; -1 for a mask with holes.
int prefixOf(std::uint32_t netMask)
{
    // Counts the leading ones, rebuilds the mask from that count and compares. 0xFFFFFF00 gives 24
    // and rebuilds to itself; 0xFF00FF00 stops at 8, rebuilds to 0xFF000000 and is refused with
    // -1. A zero mask gives 0, and is handled apart because shifting a 32-bit value by 32 is
    // undefined.
    const std::uint32_t host = ntohl(netMask);
    int bits = 0;
    while (bits < 32 && (host & (0x80000000u >> bits)) != 0)
        ++bits;
    const std::uint32_t rebuilt = bits == 0 ? 0 : ~0u << (32 - bits);
    return rebuilt == host ? bits : -1;
}

std::uint32_t maskOf(int prefix)
{
    // The inverse of prefixOf, in network byte order: 24 gives 0xFFFFFF00 before htonl. Prefix 0
    // is handled apart for the same undefined shift.
    return htonl(prefix <= 0 ? 0 : ~0u << (32 - prefix));
}

// Makes the pages of [buffer, buffer + length) present in one call (only
// whole pages; the edges are taken as they are written). Only a speed-up: a
// kernel without it takes the pages as they are written.
void mapIn(const std::uint8_t* buffer, std::size_t length)
{
    const std::uintptr_t page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    // The start is rounded up and the end down to page borders. With 4096-byte pages, a buffer at
    // 5000 of 10000 bytes gives 8192 to 12288, one whole page; a range that holds no whole page
    // gives to <= from and is skipped.
    const std::uintptr_t from = (std::uintptr_t(buffer) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (std::uintptr_t(buffer) + length) & ~(page - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

// VANTREL_BOARDSIM_TRACE set (to anything): the board tells on stderr every
// link datagram it takes and what became of it, and every one it sends, for
// a test that fails only now and then to show which side went quiet.
bool tracing()
{
    // The environment is read once, at the first call, so setting the variable later in the
    // process changes nothing.
    static const bool on = std::getenv("VANTREL_BOARDSIM_TRACE") != nullptr;
    return on;
}

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace(const char* format, ...)
{
    // A longer text is cut to 511 characters by vsnprintf. The line then leaves in a single
    // fprintf call, so that lines of several boards in one process do not mix.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    // Milliseconds of the steady clock, cut to seven digits: they serve to measure gaps between
    // lines and start again from zero after 10000 seconds.
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "[boardsim %lld] %s\n", static_cast<long long>(now % 10000000), line);
}

std::string headerText(const LinkwellTransportHeader& h)
{
    char text[64];
    std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X %02X %02X", h.type, h.byte1, h.sequence, h.byte3,
                  h.byte4, h.byte5, h.byte6, h.byte7);
    return text;
}

// Setting the descriptor to -1 makes a second call harmless, and it is the mark by which run()
// finds the peers to erase after their handlers have closed them.
void closeFd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

// ---- The board's thread and everything it owns ---------------------------------

struct BoardSim::Loop {
    // The state below is used without a lock by the board's thread, or by the caller of post while
    // the board is not running. The exception is tasks, which taskMutex guards. The one receive
    // buffer serves every socket except the connection-test peers, so a handler must copy what it
    // wants to keep before the next receive.
    explicit Loop(BoardSim& owner) : sim(owner), buffer(kReceiveSize) {}

    // A message being put together. Fragments are accepted in index order only: next is the index
    // that must come now, and fragmentLength is the payload of fragment 0, which the others are
    // measured against. A connection has one of these, so starting a new message abandons an
    // unfinished one.
    struct Partial {
        bool active = false;
        bool swath = false;
        std::uint8_t sequence = 0;
        std::uint16_t commandId = 0;
        std::uint8_t count = 0;
        std::uint32_t next = 0;
        std::size_t fragmentLength = 0;
        std::vector<std::uint8_t> bytes;
    };

    struct Transfer {
        // An index into SimRecord::transfers, not a pointer, because that vector reallocates as it
        // grows. Whoever empties the list must also reset the transfers that point into it, as
        // clearRecord does.
        std::size_t recordIndex = 0;
        std::uint8_t sequence = 0;
        std::uint64_t expected = 0;
        std::map<std::uint64_t, std::uint64_t> covered; // start -> end of received runs
        bool complete = false;
        bool awaitingRestart = false; // asked, and the host has not gone back yet
        std::uint64_t askedOffset = 0;
        Clock::time_point askedAt{};
        Clock::time_point lastFragment{};
        unsigned stallAsks = 0; // since the board last got further
        unsigned resendsSent = 0;
        unsigned heldAsks = 0; // asks while SimFaults::holdDataAt held the data
        unsigned pastDataAsks = 0; // asks past the data (SimFaults::askPastDataAt, askPastDataHeldMs)
        std::optional<Clock::time_point> heldSince; // the first fragment holdDataAt kept out
        std::uint64_t mappedTo = 0; // the record's buffer is present below this

        // The number of bytes received without a gap from offset 0. With runs 0 to 1000 and 2000
        // to 3000 it is 1000; with only the second run it is 0. Looking up key 0 is enough because
        // onData merges runs that overlap or touch.
        std::uint64_t contiguous() const
        {
            auto it = covered.find(0);
            return it == covered.end() ? 0 : it->second;
        }
    };

    // One packet on its way out. ip is in network byte order but port in host order, as transmit
    // converts only the port. transmit looks at capture and wholeFrame first, then at gvcp; with
    // none of them set the bytes go to the raw socket.
    struct Outgoing {
        bool gvcp = false;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        std::vector<std::uint8_t> bytes;
        // Packet-capture flavour: `bytes` (transport) leave in a frame the
        // board builds for `mac`; a whole frame leaves as it is.
        bool capture = false;
        bool wholeFrame = false;
        std::uint64_t mac = 0;
    };

    // A connection is looked up by host address and port, and its id must then match too.
    // pendingDataLength is the device model's answer for the newest message; the next data
    // transfer that begins takes it as its expected length.
    struct Connection {
        std::uint32_t hostIp = 0;
        std::uint8_t port = 0;
        std::uint8_t id = 0;
        Partial partial;
        std::optional<Transfer> transfer;
        std::uint64_t pendingDataLength = 0;
        // The accepted swath command whose data is awaited; its reply leaves
        // when the data is complete.
        std::optional<SimMessage> pendingSwath;
        // A swath acknowledgement held until the next swath command
        // (BoardModel::kAckWhenAskedAgain).
        std::optional<Outgoing> heldAck;
        // A reply the board sends again on its own (BoardModel::repeatAfter),
        // as the answer to `repeatOf`, next at `repeatAt`.
        std::optional<BoardModel::Repeat> repeat;
        SimMessage repeatOf;
        Clock::time_point repeatAt{};
        bool capture = false;      // speaks in whole frames of the packet-capture link
        std::uint64_t hostMac = 0;
    };

    // Where an answer goes: a host address, and for the packet-capture
    // flavour the host adapter's MAC the frame is built for.
    struct Peer {
        std::uint32_t ip = 0;
        bool capture = false;
        std::uint64_t mac = 0;
    };

    struct TcpPeer {
        int fd = -1;
        std::size_t recordIndex = 0;
        std::uint8_t port = 0;
        std::uint32_t hostIp = 0;
    };

    BoardSim& sim;
    std::vector<std::uint8_t> buffer;
    int raw = -1;
    int udp = -1;
    int packet = -1; // every frame of the interface, for the packet-capture flavour
    // onLinkDatagram sets this before it calls a handler. onHandshake copies the flavour and MAC
    // into a new connection, and connectionOf refuses a packet whose flavour differs from the one
    // the connection was opened with.
    Peer current;    // the host of the packet being handled
    // Keyed by link port. A listener outlives the connection that caused it, and also a restart;
    // closeAll is what closes it.
    std::map<std::uint8_t, int> listeners;
    std::vector<TcpPeer> tcpPeers;

    // The connection-test service: each client sends one request and gets
    // one answer, then the board closes.
    struct TestPeer {
        int fd = -1;
        std::vector<std::uint8_t> bytes;
    };
    int testListener = -1;
    std::vector<TestPeer> testPeers;

    int ifindex = 0;
    std::uint32_t ip = 0;
    std::uint32_t mask = 0;
    std::uint64_t mac = 0;

    std::vector<Connection> connections;
    std::uint8_t nextConnectionId = 1;
    std::uint8_t noticeSequence = 0;

    SimFaults faults;
    std::mt19937 rng{1};
    // Ordered by the time a packet is due. Entries with equal times keep the order they were added
    // in, so the fragments of one delayed reply leave in sequence.
    std::multimap<Clock::time_point, Outgoing> delayed;
    // The clock's epoch to begin with, which lies in the past, so the board is not silent until a
    // restart moves it.
    Clock::time_point silentUntil{};

    std::mutex taskMutex;
    std::vector<std::function<void()>> tasks;
    std::promise<std::string> ready;

    // The oldest transfer in the record that may still hold its bytes.
    std::size_t firstHeld = 0;

    // ---- record helpers ----
    template <class F>
    void record(F&& change)
    {
        {
            // The lock covers only the change, and waiters are woken after it is released. The
            // mutex is not recursive, so a change passed in must not call record or violation
            // itself; handlers gather what they have to report and do so afterwards.
            std::lock_guard<std::mutex> lock(sim.m_recMutex);
            change(sim.m_rec);
        }
        sim.m_recChanged.notify_all();
    }

    // True while a connection still takes data into transfer `index`.
    bool receiving(std::size_t index) const
    {
        for (const auto& c : connections)
            if (c.transfer && !c.transfer->complete && c.transfer->recordIndex == index)
                return true;
        return false;
    }

    // Lets go of the bytes of the transfers beyond the configured count and
    // byte budget, oldest first; the newest and those still coming in stay.
    // Runs with the record locked, on this thread, when a transfer has
    // begun: the transfer completed last has been handed to the device model
    // by then.
    void releaseOldTransfers(SimRecord& r)
    {
        // Walks from the newest transfer back. With limits of 3 transfers and 10 MB, and sizes 4,
        // 8, 3 and 0 MB where the last has just begun, the new one counts as one transfer of 0
        // bytes, 3 MB is kept, 8 MB would make 11 and is let go, and 4 MB makes 7 and is kept as
        // the third.
        std::size_t kept = 0;
        std::uint64_t keptBytes = 0;
        std::size_t oldestHeld = r.transfers.size();
        for (std::size_t i = r.transfers.size(); i-- > firstHeld;) {
            SimDataTransfer& x = r.transfers[i];
            if (x.released)
                continue;
            const std::uint64_t size = x.bytes.size();
            // kept == 0 keeps the newest held transfer however large it is. One still being
            // received must stay as well, since onData goes on writing into its bytes.
            if (receiving(i) || kept == 0
                || (kept < sim.m_config.keepTransfers && keptBytes + size <= sim.m_config.keepTransferBytes)) {
                ++kept;
                keptBytes += size;
                oldestHeld = i;
                continue;
            }
            // A complete transfer already has its digest from onData; an unfinished one gets it
            // here, while the bytes still exist.
            if (!x.complete)
                x.digest = simDigest(x.bytes.data(), x.bytes.size());
            x.length = size;
            // Swapping with an empty vector gives the memory back; clear() would keep the capacity
            // and so the memory.
            std::vector<std::uint8_t>().swap(x.bytes);
            x.released = true;
        }
        // Everything before this index has been released, so the next walk stops here and its cost
        // does not grow with the whole history.
        firstHeld = oldestHeld;
    }

    void violation(const std::string& text)
    {
        record([&](SimRecord& r) { r.violations.push_back(text); });
    }

    void publishIdentity()
    {
        // Readers on other threads see the address and connections only through this copy, so it
        // has to be called after every change to either. The connection list is rebuilt whole
        // rather than patched.
        record([&](SimRecord& r) {
            r.ip = ip;
            r.mask = mask;
            r.mac = mac;
            r.connections.clear();
            for (const auto& c : connections)
                r.connections.push_back(SimConnection{c.hostIp, c.port, c.id, c.capture, c.hostMac});
        });
    }

    std::shared_ptr<BoardModel> model()
    {
        // The returned shared_ptr keeps the device model alive for the whole call into it, even if
        // setModel replaces it meanwhile. The model itself is then called without this lock.
        std::lock_guard<std::mutex> lock(sim.m_ctlMutex);
        return sim.m_model;
    }

    bool silentNow() const { return faults.silent || Clock::now() < silentUntil; }

    // SimFaults::holdDataAt still keeps this transfer from going further.
    bool holding(const Transfer& t) const
    {
        // The hold is off when holdDataAt is all ones. Otherwise it lasts while the unbroken data
        // has not passed that offset and, if holdDataAsks is not 0, while fewer than that many
        // asks were counted. With holdDataAsks at 3, the third ask lifts it.
        return faults.holdDataAt != std::uint64_t(-1) && t.contiguous() <= faults.holdDataAt
            && (faults.holdDataAsks == 0 || t.heldAsks < faults.holdDataAsks);
    }

    bool randomDrop(double ratio)
    {
        // Ratios of 0 and 1 are decided without drawing a number, so they do not move the random
        // sequence on.
        if (ratio <= 0.0)
            return false;
        if (ratio >= 1.0)
            return true;
        return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < ratio;
    }

    void setFaults(const SimFaults& f)
    {
        faults = f;
        // Seeding anew each time makes the sequence of random drops start over, so the same seed
        // and the same traffic drop the same packets.
        rng.seed(f.seed);
    }

    // ---- set-up ----
    std::string open()
    {
        // Returns an empty string on success, else the reason. It has to run on the board's
        // thread, after that thread has entered its network namespace, because a socket belongs to
        // the namespace it was created in. A failure part way leaves earlier sockets open;
        // threadMain closes them with closeAll.
        const std::string& ifname = sim.m_config.ifname;
        if (ifname.empty() || ifname.size() >= IFNAMSIZ)
            return "bad interface name '" + ifname + "'";
        // The UDP socket comes first because readIdentity asks the interface's index, MAC and
        // address through it, and the packet socket further down needs that index.
        udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (udp < 0)
            return std::string("UDP socket: ") + std::strerror(errno);
        if (!readIdentity())
            return "interface " + ifname + ": " + std::strerror(errno);
        const int on = 1;
        setsockopt(udp, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setsockopt(udp, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        setsockopt(udp, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), socklen_t(ifname.size()));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kGvcpPort);
        if (bind(udp, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0)
            return std::string("bind UDP 3956: ") + std::strerror(errno);

        // A raw IPv4 socket delivers each datagram with its IPv4 header, which onLinkDatagram
        // relies on. For sending, the kernel adds the header, so transmit passes the transport
        // bytes only.
        raw = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, kLinkIpProtocol);
        if (raw < 0)
            return std::string("raw socket of protocol 233: ") + std::strerror(errno);
        setsockopt(raw, SOL_SOCKET, SO_BINDTODEVICE, ifname.c_str(), socklen_t(ifname.size()));
        // A host may send 255 fragments back to back; the default buffer
        // holds fewer.
        if (setsockopt(raw, SOL_SOCKET, SO_RCVBUFFORCE, &kRawReceiveBuffer, sizeof kRawReceiveBuffer)
            != 0)
            setsockopt(raw, SOL_SOCKET, SO_RCVBUF, &kRawReceiveBuffer, sizeof kRawReceiveBuffer);
        if (sim.m_config.speakCapture) {
            packet = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
            if (packet < 0)
                return std::string("packet socket: ") + std::strerror(errno);
            sockaddr_ll at{};
            at.sll_family = AF_PACKET;
            at.sll_protocol = htons(ETH_P_ALL);
            at.sll_ifindex = ifindex;
            if (bind(packet, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
                return std::string("bind packet socket: ") + std::strerror(errno);
            keepCaptureFramesOnly(packet);
            // Bulk data of the capture link comes in queues of thousands of
            // frames sent back to back.
            if (setsockopt(packet, SOL_SOCKET, SO_RCVBUFFORCE, &kRawReceiveBuffer, sizeof kRawReceiveBuffer) != 0)
                setsockopt(packet, SOL_SOCKET, SO_RCVBUF, &kRawReceiveBuffer, sizeof kRawReceiveBuffer);
        }
        if (sim.m_config.testServicePort != 0) {
            testListener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (testListener < 0)
                return std::string("test service socket: ") + std::strerror(errno);
            setsockopt(testListener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
            sockaddr_in service{};
            service.sin_family = AF_INET;
            // This listener exists only when a port is configured. run() leaves it out of the poll
            // list otherwise, which is why testListener starts at -1.
            service.sin_port = htons(sim.m_config.testServicePort);
            if (bind(testListener, reinterpret_cast<sockaddr*>(&service), sizeof service) != 0
                || listen(testListener, 8) != 0)
                return "test service on TCP " + std::to_string(sim.m_config.testServicePort) + ": "
                    + std::strerror(errno);
        }
        publishIdentity();
        return {};
    }

    // The packet socket sees every frame of the interface, the raw-socket
    // link's datagrams and the board's own frames going out included; the
    // board takes only incoming ARP frames and the capture link's datagrams
    // from it (onFrame). Leaving the rest in the kernel spares the board a
    // copy and a wake-up per datagram of every exchange and swath. Without
    // the options onFrame still sorts them out.
    static void keepCaptureFramesOnly(int fd)
    {
        const int on = 1;
        setsockopt(fd, SOL_PACKET, PACKET_IGNORE_OUTGOING, &on, sizeof on);
        // The two numbers of a jump count the instructions to skip when the test holds and when it
        // fails. ARP skips 5, straight to the return that accepts. Anything but IPv4 skips 5 to
        // the return of 0, which drops the frame, and another IP protocol skips 3 to the same
        // place. Last, a type byte with the capture bit set skips the accepting return and is
        // dropped. Adding an instruction means counting these again.
        sock_filter code[] = {
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, std::uint32_t(framecap::kEtherTypeOffset)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, framecap::kEtherTypeArp, 5, 0),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, framecap::kEtherTypeIpv4, 0, 5),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, std::uint32_t(framecap::kIpv4ProtocolAt)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kLinkIpProtocol, 0, 3),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, std::uint32_t(framecap::kTransportAt)),
            BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, kCaptureTypeClearBit, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        sock_fprog program{};
        program.len = sizeof code / sizeof code[0];
        program.filter = code;
        setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
    }

    bool readIdentity()
    {
        ifreq ifr{};
        // The structure starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name
        // stays terminated. It is set once: each request fills the part after the name, which is
        // why every answer is read before the next request.
        std::strncpy(ifr.ifr_name, sim.m_config.ifname.c_str(), IFNAMSIZ - 1);
        if (ioctl(udp, SIOCGIFINDEX, &ifr) != 0)
            return false;
        ifindex = ifr.ifr_ifindex;
        if (ioctl(udp, SIOCGIFHWADDR, &ifr) != 0)
            return false;
        mac = plat::loadMac(reinterpret_cast<const std::uint8_t*>(ifr.ifr_hwaddr.sa_data));
        // A board may start without an address and get one by address forcing.
        ip = 0;
        // Cleared first, because the two requests below may fail for an interface without an
        // address. With ip at 0 the board takes no link datagram sent to a real address until
        // setAddress gives it one.
        mask = 0;
        if (ioctl(udp, SIOCGIFADDR, &ifr) == 0)
            ip = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_addr)->sin_addr.s_addr;
        if (ioctl(udp, SIOCGIFNETMASK, &ifr) == 0)
            mask = reinterpret_cast<const sockaddr_in*>(&ifr.ifr_netmask)->sin_addr.s_addr;
        return true;
    }

    void closeAll()
    {
        closeFd(raw);
        closeFd(udp);
        closeFd(packet);
        for (auto& l : listeners)
            closeFd(l.second);
        listeners.clear();
        // Goes through dropTcpPeers rather than plain closing, so that the record shows these
        // streams as closed.
        dropTcpPeers();
        closeFd(testListener);
        for (auto& p : testPeers)
            closeFd(p.fd);
        testPeers.clear();
    }

    void onTestAccept()
    {
        // A bounded number per round keeps many clients from holding up the other sockets. Those
        // left over keep the listener readable, so the next poll returns at once.
        for (int i = 0; i < 16; ++i) {
            const int fd = accept4(testListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            testPeers.push_back(TestPeer{fd, {}});
        }
    }

    void onTestReadable(TestPeer& p)
    {
        std::uint8_t chunk[256];
        // The request may arrive in pieces, so bytes gather in the peer across calls until there
        // are enough. A socket that has run dry leaves the peer open for a later round; an end or
        // an error before that closes it.
        for (;;) {
            const ssize_t n = recv(p.fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                p.bytes.insert(p.bytes.end(), chunk, chunk + n);
                if (p.bytes.size() < kDirectLinkTestRequestSize)
                    continue;
                break;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            closeFd(p.fd); // closed before a whole request
            return;
        }
        // Counted before it is judged, so a malformed request and one that meets a silent board
        // are included. On every path from here the connection is closed, and the caller then
        // erases the peer.
        record([](SimRecord& r) { ++r.counters.testRequests; });
        if (!isDirectLinkTestRequest(p.bytes.data(), p.bytes.size())) {
            violation("connection test request of " + std::to_string(p.bytes.size()) + " bytes that is not one");
        } else if (!silentNow()) {
            const std::shared_ptr<BoardModel> mdl = model();
            const std::vector<std::uint8_t> reply = mdl ? mdl->boardInfoReply() : std::vector<std::uint8_t>();
            if (!reply.empty() && ::send(p.fd, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size()))
                record([](SimRecord& r) { ++r.counters.testAnswers; });
        }
        closeFd(p.fd);
    }

    void dropTcpPeers()
    {
        // Each stream is marked closed in the record, where its bytes stay readable. The list is
        // emptied only after the walk.
        for (auto& p : tcpPeers) {
            closeFd(p.fd);
            record([&](SimRecord& r) {
                if (p.recordIndex < r.tcpStreams.size())
                    r.tcpStreams[p.recordIndex].closed = true;
            });
        }
        tcpPeers.clear();
    }

    bool setAddress(std::uint32_t newIp, int prefix)
    {
        // Forced to the address it has (the host's link watchdog puts a
        // quiet board's address back): nothing to move. Running `ip` here
        // would take the address away for a moment and hold this board's
        // one thread for as long as the two programs take on a loaded
        // machine, seconds at times, while the host's links wait for it.
        if (newIp == ip && maskOf(prefix) == mask)
            return true;
        // The address is changed by running the ip program twice, first to remove every address of
        // the interface and then to add the new one. The board's own ip and mask change only when
        // both succeed, and publishIdentity then shows them to readers.
        std::vector<std::string> ipCmd{"ip"};
        if (!sim.m_config.netns.empty())
            ipCmd.insert(ipCmd.end(), {"-n", sim.m_config.netns});
        auto flush = ipCmd;
        flush.insert(flush.end(), {"addr", "flush", "dev", sim.m_config.ifname});
        auto add = ipCmd;
        add.insert(add.end(), {"addr", "add", ipv4Text(newIp) + "/" + std::to_string(prefix),
                               "dev", sim.m_config.ifname});
        if (plat::runProgram(flush) != 0 || plat::runProgram(add) != 0)
            return false;
        ip = newIp;
        mask = maskOf(prefix);
        publishIdentity();
        return true;
    }

    // ---- sending ----
    void transmit(const Outgoing& o)
    {
        sockaddr_in dest{};
        dest.sin_family = AF_INET;
        dest.sin_addr.s_addr = o.ip;
        dest.sin_port = htons(o.port);
        ssize_t sent = -1;
        // A capture packet or a whole frame leaves through the packet socket and does its own
        // counting, so this function returns at once.
        if (o.capture || o.wholeFrame) {
            transmitFrame(o);
            return;
        }
        if (!o.gvcp) {
            sent = sendto(raw, o.bytes.data(), o.bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest),
                          sizeof dest);
        } else {
            // Out of our interface and from our current address, also to the
            // limited broadcast, which Linux would not route otherwise.
            iovec iov{const_cast<std::uint8_t*>(o.bytes.data()), o.bytes.size()};
            // The control buffer carries one in_pktinfo. Its index picks the interface and its
            // ipi_spec_dst the source address. The array is aligned as a cmsghdr because
            // CMSG_FIRSTHDR hands out a pointer of that type into it.
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
            msghdr msg{};
            msg.msg_name = &dest;
            msg.msg_namelen = sizeof dest;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            cmsghdr* cm = CMSG_FIRSTHDR(&msg);
            cm->cmsg_level = IPPROTO_IP;
            cm->cmsg_type = IP_PKTINFO;
            cm->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
            in_pktinfo info{};
            info.ipi_ifindex = ifindex;
            info.ipi_spec_dst.s_addr = ip;
            std::memcpy(CMSG_DATA(cm), &info, sizeof info);
            sent = sendmsg(udp, &msg, 0);
        }
        const bool ok = sent == ssize_t(o.bytes.size());
        // Resend asks and completions are left out of the trace. The size is checked before the
        // type byte is read, so a packet shorter than a header goes through this test without
        // reading past its end.
        if (tracing() && (o.gvcp || o.bytes.size() < kTransportHeaderSize || o.bytes[0] != kResendTypeValue))
            trace("out %s to %s: %s", o.gvcp ? "GVCP" : headerText(loadTransportHeader(o.bytes.data())).c_str(),
                  ipv4Text(o.ip).c_str(), ok ? "sent" : std::strerror(errno));
        // datagramsOut counts link datagrams only; a GVCP answer shows up here only when sending
        // failed.
        record([&](SimRecord& r) {
            if (!o.gvcp)
                ++(ok ? r.counters.datagramsOut : r.counters.sendFailures);
            else if (!ok)
                ++r.counters.sendFailures;
        });
    }

    void transmitFrame(const Outgoing& o)
    {
        std::vector<std::uint8_t> frame;
        if (o.wholeFrame) {
            frame = o.bytes;
        } else {
            framecap::LinkFrameAddresses a;
            a.hostMac = o.mac;
            a.boardMac = mac;
            a.hostIp = o.ip;
            a.boardIp = ip;
            // The buffer is made large enough for headers and transport bytes, then cut to the
            // length the builder reports.
            frame.resize(framecap::kTransportAt + o.bytes.size());
            frame.resize(framecap::buildBoardFrame(frame.data(), frame.size(), a, o.bytes.data(), o.bytes.size(),
                                                   faults.captureFlagsByte));
        }
        // Ethernet pads short frames to 60 bytes; so does the board.
        if (frame.size() < 60)
            frame.resize(60, 0);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_ifindex = ifindex;
        to.sll_halen = ETH_ALEN;
        // An Ethernet frame begins with the destination MAC, so the first six bytes are also the
        // link-layer address to send to.
        std::memcpy(to.sll_addr, frame.data(), ETH_ALEN);
        const bool ok = sendto(packet, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to)
            == ssize_t(frame.size());
        record([&](SimRecord& r) { ++(ok ? r.counters.framesOut : r.counters.sendFailures); });
    }

    void send(Outgoing o, std::uint32_t extraDelayMs = 0)
    {
        // The random drop applies to link packets of both flavours, not to GVCP answers or search
        // answers. The delay further down applies to all of them, and the two delays add up: a
        // knob of 50 ms and an extra 200 ms send the packet 250 ms from now. A packet without
        // delay overtakes those waiting.
        if (!o.gvcp && !o.wholeFrame && randomDrop(faults.dropOutRatio)) {
            record([](SimRecord& r) { ++r.counters.droppedOut; });
            return;
        }
        if (faults.delayMs > 0 || extraDelayMs > 0) {
            delayed.emplace(Clock::now() + ms(faults.delayMs + extraDelayMs), std::move(o));
            return;
        }
        transmit(o);
    }

    static Peer peerOf(const Connection& c) { return Peer{c.hostIp, c.capture, c.hostMac}; }

    static Outgoing linkPacket(const Peer& to, const LinkwellTransportHeader& h,
                               const std::uint8_t* payload = nullptr, std::size_t length = 0,
                               std::size_t padded = kMinPayload)
    {
        Outgoing o;
        o.ip = to.ip;
        o.capture = to.capture;
        o.mac = to.mac;
        // Room for the header and the larger of payload and padding, then cut to what was built. A
        // padded value of 0 leaves the payload at its own length, as sendReply wants it.
        o.bytes.resize(kTransportHeaderSize + std::max(length, padded));
        const std::size_t n =
            buildBoardPacket(o.bytes.data(), o.bytes.size(), h, payload, length, padded);
        o.bytes.resize(n);
        return o;
    }

    void sendLink(const Peer& to, const LinkwellTransportHeader& h,
                  const std::uint8_t* payload = nullptr, std::size_t length = 0,
                  std::size_t padded = kMinPayload, std::uint32_t extraDelayMs = 0)
    {
        send(linkPacket(to, h, payload, length, padded), extraDelayMs);
    }

    void flushDue()
    {
        // The time is read once, so packets that come due while others are being sent wait for the
        // next round and the loop ends. They do not pass through send again, which would draw a
        // second drop and add the delay twice.
        const auto now = Clock::now();
        while (!delayed.empty() && delayed.begin()->first <= now) {
            Outgoing o = std::move(delayed.begin()->second);
            delayed.erase(delayed.begin());
            transmit(o);
            record([](SimRecord& r) { ++r.counters.delayedOut; });
        }
    }

    // ---- connections ----
    Connection* find(std::uint32_t hostIp, std::uint8_t port)
    {
        for (auto& c : connections)
            if (c.hostIp == hostIp && c.port == port)
                return &c;
        return nullptr;
    }

    Connection* connectionOf(const LinkDatagram& d)
    {
        // Beyond host and port, the connection id and the flavour must match. A packet that
        // carries the id of an earlier connection, as after a restart, is counted as unknown and
        // not listed as a violation: a host may well send it before it notices.
        Connection* c = find(d.source, d.header.portFromHost());
        if (c == nullptr || c->id != d.header.connectionIdFromHost() || c->capture != current.capture) {
            if (tracing()) {
                std::string known;
                for (const auto& k : connections)
                    known += " " + ipv4Text(k.hostIp) + "/port " + std::to_string(k.port) + "/id " + std::to_string(k.id);
                trace("  unknown connection (port %u id %u); the board has:%s", d.header.portFromHost(),
                      d.header.connectionIdFromHost(), known.c_str());
            }
            record([](SimRecord& r) { ++r.counters.unknownConnection; });
            return nullptr;
        }
        return c;
    }

    std::uint8_t allocateConnectionId()
    {
        // Ids run from 1 to 255 and then start again at 1; with 255 next, 255 is tried and 1
        // follows. 0 is never given out, as an open request carries it and it means here that
        // nothing is free. Moving on after each id keeps one just closed from being given out
        // again at once.
        for (int tries = 0; tries < 255; ++tries) {
            std::uint8_t candidate = nextConnectionId == 0 ? 1 : nextConnectionId;
            nextConnectionId = std::uint8_t(candidate == 255 ? 1 : candidate + 1);
            const bool used = std::any_of(connections.begin(), connections.end(),
                                          [&](const Connection& c) { return c.id == candidate; });
            if (!used)
                return candidate;
        }
        return 0;
    }

    void ensureListener(std::uint8_t port)
    {
        // Called for every open request, so a port that already listens is left as it is. After a
        // failure nothing is stored, and the next open tries again.
        if (listeners.count(port) != 0)
            return;
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(sideChannelPort(port));
        // It listens on every address, so an address change by GVCP or a restart leaves the
        // listener usable.
        if (bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0 || listen(fd, 8) != 0) {
            violation("cannot listen on TCP port " + std::to_string(sideChannelPort(port)) + ": "
                      + std::strerror(errno));
            close(fd);
            return;
        }
        listeners[port] = fd;
    }

    // ---- link datagrams ----
    // The packet-capture link clears bit 5 of every host type value; no
    // raw-socket type has it clear.
    static bool isCaptureType(std::uint8_t type) { return (type & kCaptureTypeClearBit) == 0; }

    void onLinkDatagram(const std::uint8_t* data, std::size_t n, const Peer* framePeer = nullptr)
    {
        // The one entry for link packets of both flavours; framePeer is set when the bytes came
        // out of a whole frame. The steps go from cheap refusal to work: parse, address, flavour,
        // silence, fault knobs, then the handler for the type. Silence and drops come after the
        // counting, so a test can still see that the packet reached the board.
        if (n < kIpv4HeaderSize)
            return violation("datagram of " + std::to_string(n) + " bytes");
        const std::uint32_t source = plat::loadNetIpv4(data + kIpv4SourceOffset);
        LinkDatagram d;
        const DatagramError err = parseLinkDatagram(data, n, source, d);
        if (err != DatagramError::None)
            return violation("datagram from " + ipv4Text(source) + ": " + toString(err));
        if (d.destination != ip) {
            if (tracing())
                trace("in %s for %s, not this board's %s", headerText(d.header).c_str(),
                      ipv4Text(d.destination).c_str(), ipv4Text(ip).c_str());
            return;
        }
        const bool captureType = isCaptureType(d.header.type);
        // The raw socket and the packet socket both see a capture datagram. This test and the one
        // below let each flavour through on one socket only, so no packet is handled twice. When
        // there is no packet socket, the capture type goes on to the switch, which does not know
        // it.
        if (framePeer == nullptr && captureType && packet >= 0)
            return; // the same frame is taken whole from the packet socket
        if (framePeer != nullptr && !captureType)
            return; // a raw-socket datagram seen on the wire; the raw socket has it
        current = framePeer != nullptr ? *framePeer : Peer{source, false, 0};
        if ((data[0] & 0x0F) != 5)
            return violation("datagram from " + ipv4Text(source) + " with IPv4 options");
        record([&](SimRecord& r) { ++(framePeer != nullptr ? r.counters.framesIn : r.counters.datagramsIn); });
        // Of the data fragments only the one at offset 0 is traced, so a transfer of thousands of
        // fragments leaves a single line here.
        const bool traced = tracing() && (d.header.type != std::uint8_t(HostPacketType::Data) || d.header.word() == 0);
        if (traced)
            trace("in %s from %s len %zu%s", headerText(d.header).c_str(), ipv4Text(source).c_str(), d.payloadLength,
                  framePeer != nullptr ? " (frame)" : "");
        if (silentNow()) {
            if (traced)
                trace("  ignored: silent");
            record([](SimRecord& r) { ++r.counters.ignoredSilent; });
            return;
        }
        // dropIf is asked first, and when it takes the packet no random number is drawn for it.
        if ((faults.dropIf && faults.dropIf(d.header, d.payloadLength))
            || randomDrop(faults.dropInRatio)) {
            if (traced)
                trace("  dropped by a fault knob");
            record([](SimRecord& r) { ++r.counters.droppedIn; });
            return;
        }
        // Puts the cleared bit back so that one switch serves both flavours: a command is 0xA1 on
        // the raw link and 0x81 in a capture frame, and 0x81 with bit 5 set is 0xA1 again. The
        // header itself stays as it arrived.
        const std::uint8_t type = framePeer != nullptr ? std::uint8_t(d.header.type | kCaptureTypeClearBit)
                                                       : d.header.type;
        if (framePeer != nullptr && type != std::uint8_t(HostPacketType::Handshake)
            && type != std::uint8_t(HostPacketType::Command) && type != std::uint8_t(HostPacketType::SwathCommand)
            && type != std::uint8_t(HostPacketType::Data))
            return violation("packet-capture frame of type " + hex8(d.header.type) + " from " + ipv4Text(source));
        switch (HostPacketType(type)) {
        case HostPacketType::Handshake: return onHandshake(d);
        case HostPacketType::Command: return onMessageFragment(d, false);
        case HostPacketType::SwathCommand: return onMessageFragment(d, true);
        case HostPacketType::Data: return onData(d);
        case HostPacketType::ResendAck:
        case HostPacketType::Notice41Ack:
        case HostPacketType::Notice44Ack: return onHostAck(d);
        }
        violation("unknown host packet type " + hex8(d.header.type) + " from " + ipv4Text(source));
    }

    void onFrame(const std::uint8_t* frame, std::size_t n)
    {
        if (n < framecap::kEthernetHeaderSize)
            return;
        // ARP is looked at before the destination is checked, because ARP requests are normally
        // sent to the broadcast MAC. IPv4 frames must be addressed to this board's own MAC.
        const std::uint16_t etherType = plat::loadBe16(frame + framecap::kEtherTypeOffset);
        if (etherType == framecap::kEtherTypeArp)
            return onSearchFrame(frame, n);
        if (etherType != framecap::kEtherTypeIpv4 || plat::loadMac(frame) != mac)
            return;
        // The length is checked before the type byte is read. A frame that fails here is skipped
        // without a violation, since the socket also sees traffic that has nothing to do with the
        // link.
        framecap::HostFrame f;
        if (!framecap::parseHostFrame(frame, n, f) || n < framecap::kTransportAt + 1
            || !isCaptureType(frame[framecap::kTransportAt]))
            return;
        if (f.flags != framecap::kHostFlagsByte)
            return violation("packet-capture frame from " + ipv4Text(f.sourceIp) + " with IPv4 flags byte "
                             + hex8(f.flags));
        const Peer from{f.sourceIp, true, f.sourceMac};
        onLinkDatagram(f.datagram, f.datagramLength, &from);
    }

    void onSearchFrame(const std::uint8_t* frame, std::size_t n)
    {
        framecap::SearchRequest request;
        const framecap::SearchRequestError err = framecap::parseSearchRequest(frame, n, request);
        if (err == framecap::SearchRequestError::BadCheck)
            return violation("search request with a wrong check value from " + macText(plat::loadMac(frame + 6)));
        if (err != framecap::SearchRequestError::None)
            return; // ordinary ARP: the board's own stack answers it
        SimSearchRequest seen;
        seen.sourceMac = request.sourceMac;
        seen.hostIp = request.hostIp;
        seen.clockStamp = request.clockStamp;
        seen.arrivalTick = plat::tickCount();
        std::vector<std::uint8_t> reply;
        // When the board is silent, told not to answer, or has too short a reply from the model,
        // the request is still recorded, with answered left false.
        if (!silentNow() && faults.answerSearch) {
            const std::shared_ptr<BoardModel> mdl = model();
            if (mdl)
                reply = mdl->boardInfoReply();
        }
        Outgoing o;
        if (reply.size() >= kBoardInfoReplySize) {
            o.wholeFrame = true;
            o.bytes.resize(framecap::kSearchAnswerSize);
            o.bytes.resize(framecap::buildSearchAnswer(o.bytes.data(), o.bytes.size(), mac, ip, request,
                                                       reply.data(), reply.size()));
            seen.answered = !o.bytes.empty();
        }
        // Recorded before the answer is sent, so a test that has received the answer also finds
        // the request.
        record([&](SimRecord& r) {
            r.searchRequests.push_back(seen);
            if (seen.answered)
                ++r.counters.searchAnswers;
        });
        if (seen.answered)
            send(std::move(o));
    }

    void onHandshake(const LinkDatagram& d)
    {
        const LinkwellTransportHeader& h = d.header;
        const std::uint8_t port = h.portFromHost();
        const std::string from = " from " + ipv4Text(d.source) + " port " + std::to_string(port);
        if (d.payloadLength != kMinPayload)
            return violation("handshake with " + std::to_string(d.payloadLength) + " payload bytes"
                             + from);
        // The dump covers 26 bytes, the 8 of the header and the 18 of payload that the check above
        // has made sure of.
        if (port < kFirstPort || port > kLastPort || h.fragmentCount() != 1 || h.byte6 != 0)
            return violation("handshake with bad fields: " + dumpTransportHeader(d.transport, 26)
                             + from);
        if (h.byte7 == std::uint8_t(HandshakeRequest::Open)) {
            if (h.sequence != kOpenSequence || h.connectionIdFromHost() != 0)
                return violation("open request with sequence " + std::to_string(h.sequence)
                                 + " and connection id " + std::to_string(h.connectionIdFromHost())
                                 + from);
            // A repeated open (the host's keep-alive) keeps the connection id.
            Connection* c = find(d.source, port);
            if (c == nullptr) {
                const std::uint8_t id = allocateConnectionId();
                if (id == 0)
                    return violation("no free connection id" + from);
                Connection fresh;
                fresh.hostIp = d.source;
                fresh.capture = current.capture;
                fresh.hostMac = current.mac;
                fresh.port = port;
                fresh.id = id;
                connections.push_back(fresh);
                // The pointer into the vector holds only until the list changes again, and nothing
                // below changes it before the answer is built.
                c = &connections.back();
            }
            // The listener and the published record come before the answer, so a host may connect
            // to the side channel, and a test may look for the connection, as soon as the answer
            // is there.
            ensureListener(port);
            const std::uint8_t id = c->id;
            publishIdentity();
            record([](SimRecord& r) { ++r.counters.opens; });
            if (tracing())
                trace("  open of port %u answered with id %u", port, id);
            LinkwellTransportHeader a;
            // The answer's type value also carries the two capability bits about data, so the host
            // learns from the open answer how data is to be sent.
            a.type = std::uint8_t(kAnswerTypeValue | (sim.m_config.capabilities
                                                      & (kCapDataAcknowledged | kCapDataOverTcp)));
            a.byte1 = port;
            a.sequence = kOpenSequence;
            a.byte3 = id;
            a.byte7 = kOpenAnswerFlags;
            sendLink(peerOf(*c), a);
            return;
        }
        if (h.byte7 == std::uint8_t(HandshakeRequest::Close)) {
            if (h.sequence != kCloseSequence)
                return violation("close request with sequence " + std::to_string(h.sequence) + from);
            Connection* c = connectionOf(d);
            if (c == nullptr)
                return;
            // The id and the peer are copied out because the erase below invalidates c. Erasing
            // also forgets a half-received message, the transfer, a held acknowledgement and a
            // repeating reply; packets already queued in delayed still leave.
            const std::uint8_t id = c->id;
            const Peer to = peerOf(*c);
            connections.erase(connections.begin() + (c - connections.data()));
            publishIdentity();
            record([](SimRecord& r) { ++r.counters.closes; });
            if (tracing())
                trace("  close of port %u id %u", port, id);
            LinkwellTransportHeader a;
            a.type = kAnswerTypeValue;
            a.byte1 = port;
            a.sequence = kCloseSequence;
            a.byte3 = id;
            a.byte7 = kCloseAnswerFlags;
            sendLink(to, a);
            return;
        }
        violation("handshake request flag " + hex8(h.byte7) + from);
    }

    void onMessageFragment(const LinkDatagram& d, bool swath)
    {
        Connection* c = connectionOf(d);
        if (c == nullptr)
            return;
        const LinkwellTransportHeader& h = d.header;
        const std::uint8_t index = h.fragmentIndex();
        const std::uint8_t count = h.fragmentCount();
        const std::uint16_t id = h.commandId();
        // The last fragment is the one whose index is one below the count. For a message of a
        // single fragment, index 0 is first and last at once, so it is checked, started and
        // delivered in one call.
        const bool last = count != 0 && index + 1 == count;
        const std::size_t len = d.payloadLength;
        const std::string what = std::string(swath ? "swath command" : "command") + " fragment "
            + std::to_string(index) + "/" + std::to_string(count) + " seq "
            + std::to_string(h.sequence) + " id " + std::to_string(id);
        if (h.sequence < kFirstMessageSequence || h.sequence > kLastMessageSequence)
            return violation(what + ": sequence out of 1..254");
        if (count == 0 || index >= count)
            return violation(what + ": index outside the count");
        if (id < kFirstCommandId || id > kLastCommandId)
            return violation(what + ": command id out of 1..32767");
        if (last && (len < kMinPayload || len % 2 != 0))
            return violation(what + ": last fragment of " + std::to_string(len)
                             + " bytes is not padded to an even count of at least 18");
        if (!last && len == 0)
            return violation(what + ": empty fragment");

        Partial& p = c->partial;
        // Index 0 always starts afresh, also when the host sends the whole message again. If a
        // message was still open, it is counted as incomplete first.
        if (index == 0) {
            if (p.active)
                record([](SimRecord& r) { ++r.counters.incompleteMessages; });
            p = Partial{};
            p.active = true;
            p.swath = swath;
            p.sequence = h.sequence;
            p.commandId = id;
            p.count = count;
            p.fragmentLength = len;
        } else {
            // Every field must match the open message, and the index must be the next one. A gap,
            // a repeat or a mix of two messages abandons it; the fragments that follow then find
            // active false and are passed over without being counted again, until an index 0
            // arrives.
            if (!p.active || p.swath != swath || p.sequence != h.sequence || p.commandId != id
                || p.count != count || p.next != index) {
                // A fragment before this one was lost: the message cannot be whole.
                if (p.active)
                    record([](SimRecord& r) { ++r.counters.incompleteMessages; });
                p.active = false;
                return;
            }
            // Middle fragments must be as long as the first. The last may exceed it by one byte
            // because of padding: with 101-byte fragments, a full last one is padded to 102 to
            // make it even.
            if ((!last && len != p.fragmentLength) || (last && len > p.fragmentLength + 1)) {
                p.active = false;
                return violation(what + ": " + std::to_string(len)
                                 + " bytes where the first fragment had "
                                 + std::to_string(p.fragmentLength));
            }
        }
        p.bytes.insert(p.bytes.end(), d.payload, d.payload + len);
        ++p.next;
        if (!last)
            return;

        SimMessage m;
        m.swath = swath;
        m.capture = c->capture;
        m.hostIp = c->hostIp;
        m.port = c->port;
        m.connectionId = c->id;
        m.sequence = p.sequence;
        m.commandId = p.commandId;
        m.fragmentCount = p.count;
        m.bytes = std::move(p.bytes);
        p = Partial{};
        // The message enters the record before the model is asked, so whoever receives the reply
        // finds the message recorded already.
        record([&](SimRecord& r) { r.messages.push_back(m); });
        deliver(*c, m);
    }

    void deliver(Connection& c, const SimMessage& m)
    {
        const std::shared_ptr<BoardModel> mdl = model();
        if (!mdl)
            return;
        // The model is asked for the length before it sees the message as a command. The answer
        // replaces the one from any earlier message, and a swath command still waiting for its
        // data is forgotten, so its reply will not be sent.
        c.pendingDataLength = mdl->expectedDataLength(m);
        c.pendingSwath.reset();
        if (m.swath) {
            // A held acknowledgement belongs to the previous swath command and leaves ahead of the
            // one for this command, if the model gives one.
            if (c.heldAck) {
                send(std::move(*c.heldAck));
                c.heldAck.reset();
            }
            const std::optional<SwathAckStatus> status = mdl->onSwathCommand(m);
            if (tracing())
                trace("  swath command seq %u id %u of port %u: %s", m.sequence, m.commandId, c.port,
                      status ? std::to_string(int(*status)).c_str() : "no acknowledgement");
            if (!status)
                return;
            LinkwellTransportHeader a;
            a.type = kAnswerTypeValue;
            a.byte1 = c.port;
            a.sequence = m.sequence;
            a.byte3 = c.id;
            a.byte4 = std::uint8_t(*status) & kSwathStatusMask;
            a.byte7 = kSwathAckFlags;
            const std::uint32_t ackDelay = mdl->swathAckDelayMs(m);
            // The packet is built now but kept in the connection. It goes out, still with the old
            // sequence number, when the next swath command arrives.
            if (ackDelay == BoardModel::kAckWhenAskedAgain)
                c.heldAck = linkPacket(peerOf(c), a);
            else
                sendLink(peerOf(c), a, nullptr, 0, kMinPayload, ackDelay);
            if (*status != SwathAckStatus::Accepted)
                return;
            // Without data to wait for, the reply follows at once; otherwise the command is kept,
            // and onData sends the reply when the transfer is complete. Only an accepted command
            // comes this far.
            if (c.pendingDataLength == 0)
                sendSwathReply(c, m, *mdl, mdl->onSwathDataComplete(m, {}));
            else
                c.pendingSwath = m;
            return;
        }
        const std::vector<std::uint8_t> reply = mdl->onCommand(m);
        if (tracing())
            trace("  command seq %u id %u of port %u: a reply of %zu bytes", m.sequence, m.commandId, c.port,
                  reply.size());
        sendReply(c, m, reply, mdl->replyDelayMs(m));
        // Assigned on every command, so an empty answer ends a repetition that an earlier command
        // began. Swath commands return above and leave it running.
        c.repeat = mdl->repeatAfter(m);
        if (c.repeat) {
            // At least 1 ms: with 0 the reply would be due in every round and the poll would no
            // longer wait.
            c.repeat->everyMs = std::max<std::uint32_t>(c.repeat->everyMs, 1);
            c.repeatOf = m;
            c.repeatAt = Clock::now() + ms(c.repeat->everyMs);
        }
    }

    // The replies that connections repeat on their own, where one is due.
    void repeatDue()
    {
        if (silentNow())
            return;
        const auto now = Clock::now();
        for (auto& c : connections) {
            if (!c.repeat || c.repeatAt > now)
                continue;
            sendReply(c, c.repeatOf, c.repeat->reply, 0);
            // Missed repeats are not made up in a burst. With a reply every 100 ms due at 1000 and
            // this round running at 1350, one is sent and the next is set to 1350 rather than
            // 1100; it leaves in the next round, and the one after that is due 100 ms later.
            c.repeatAt = std::max(c.repeatAt + ms(c.repeat->everyMs), now);
        }
    }

    // The reply to a swath command, and again when the model says so.
    void sendSwathReply(Connection& c, const SimMessage& swath, BoardModel& mdl, const std::vector<std::uint8_t>& reply)
    {
        const std::uint32_t delay = mdl.replyDelayMs(swath);
        // The second sending is measured from the same moment as the first: a delay of 20 and a
        // repeat of 100 send the reply after 20 ms and after 120 ms. A repeat of 0 sends it once.
        sendReply(c, swath, reply, delay);
        if (const std::uint32_t again = mdl.swathReplyAgainMs(swath))
            sendReply(c, swath, reply, delay + again);
    }

    // A reply message to `m`, in fragments of the configured MTU.
    void sendReply(Connection& c, const SimMessage& m, const std::vector<std::uint8_t>& reply,
                   std::uint32_t delayMs)
    {
        if (reply.empty())
            return;
        // The fragment size follows from the configured MTU, brought into range first. Each
        // fragment repeats the request's sequence and command id, by which the host matches the
        // reply, and takes the same delay, so the queue keeps their order.
        const std::uint32_t payload = fragmentPayloadForMtu(clampMtu(sim.m_config.mtu));
        FragmentPlan plan;
        if (planMessage(reply.size(), payload, plan) != FragmentError::None)
            return violation("the device model's reply of " + std::to_string(reply.size())
                             + " bytes does not fit 255 fragments");
        for (std::uint32_t i = 0; i < plan.count; ++i) {
            LinkwellTransportHeader f;
            f.type = kMessageTypeValue;
            f.byte1 = c.port;
            f.sequence = m.sequence;
            f.byte3 = c.id;
            f.byte4 = std::uint8_t(i);
            f.byte5 = std::uint8_t(plan.count);
            std::uint8_t idBytes[2];
            plat::storeLe16(idBytes, m.commandId);
            f.byte6 = idBytes[0];
            f.byte7 = idBytes[1];
            // Replies go out as long as they are: the receiver takes the
            // length from the IPv4 header.
            sendLink(peerOf(c), f, reply.data() + plan.byteOffsetAt(i), plan.payloadAt(i), 0, delayMs);
        }
    }

    // `awaitRestart`: the board waits for the host to go back to the offset
    // before it asks again (false for an ask that wants no data).
    void askForData(Connection& c, Transfer& t, std::uint64_t byteOffset, bool awaitRestart = true)
    {
        const bool done = byteOffset == kTransferComplete;
        LinkwellTransportHeader a;
        a.type = kResendTypeValue;
        a.byte1 = c.port;
        a.sequence = t.sequence;
        a.byte3 = c.id;
        std::uint8_t word[4];
        // The wire carries word offsets, low byte first: byte offset 3000 is word 1500, or 0x05DC,
        // and goes out as DC 05 00 00. Halving loses nothing, since fragments start at even
        // offsets and have even lengths. The completion mark is sent as it is, not halved.
        plat::storeLe32(word, done ? kTransferComplete : std::uint32_t(byteOffset / 2));
        a.byte4 = word[0];
        a.byte5 = word[1];
        a.byte6 = word[2];
        a.byte7 = word[3];
        // While awaitingRestart is set, onData does not ask again for each later fragment of the
        // same burst. It is cleared when a fragment at or before askedOffset arrives; if none
        // comes, checkStalls repeats the ask. The hold is tested before the count goes up, so the
        // ask that ends the hold is itself counted.
        if (!done && awaitRestart) {
            if (holding(t))
                ++t.heldAsks;
            t.awaitingRestart = true;
            t.askedOffset = byteOffset;
            t.askedAt = Clock::now();
        }
        // This count also tells onData that a fragment at offset 0 may be the host going back
        // rather than a new transfer.
        if (!done)
            ++t.resendsSent;
        const std::size_t index = t.recordIndex;
        record([&](SimRecord& r) {
            if (done)
                ++r.counters.completions;
            else {
                ++r.counters.resendRequests;
                r.transfers[index].resendRequests = t.resendsSent;
            }
        });
        sendLink(peerOf(c), a, nullptr, 0, kMinPayload, done ? faults.completionDelayMs : 0);
    }

    // The record keeps every transfer, so each one is written into memory
    // never touched before. Taking those pages a fault at a time, fragment
    // by fragment, cost the board's thread more than the rest of receiving
    // (on a virtual machine above all) and let it fall behind a paced host;
    // they are taken a stretch at a time ahead of the data instead. Only
    // this thread changes the record, so it reads the buffer without the
    // lock (and does not hold the lock while the pages come).
    void mapAhead(Transfer& t, std::uint64_t end)
    {
        constexpr std::uint64_t kStretch = 1u << 20;
        if (end <= t.mappedTo)
            return;
        // The bytes reserved when the transfer began may be mapped before the vector's size
        // reaches them, as this does not change what they hold. Without an announced length
        // nothing was reserved, and the check below usually leaves the growing to the vector.
        const std::vector<std::uint8_t>& bytes = sim.m_rec.transfers[t.recordIndex].bytes;
        if (end > bytes.capacity())
            return; // grows by reallocation instead
        // At least one stretch at a time: the first fragment, ending at 1400, maps up to 1048576
        // if the capacity reaches that far, and the fragments below that mark return at the first
        // test.
        const std::uint64_t to = std::min<std::uint64_t>(bytes.capacity(), std::max(end, t.mappedTo + kStretch));
        mapIn(bytes.data() + t.mappedTo, std::size_t(to - t.mappedTo));
        t.mappedTo = to;
    }

    void onData(const LinkDatagram& d)
    {
        Connection* c = connectionOf(d);
        if (c == nullptr)
            return;
        const LinkwellTransportHeader& h = d.header;
        // Widened before doubling, because the largest 32-bit word offset times two does not fit
        // 32 bits.
        const std::uint64_t offset = std::uint64_t(h.word()) * 2;
        const std::size_t len = d.payloadLength;
        // Only a refused fragment needs its description.
        const auto what = [&] {
            return "data fragment seq " + std::to_string(h.sequence) + " at byte " + std::to_string(offset);
        };
        if (h.sequence < kFirstMessageSequence || h.sequence > kLastMessageSequence)
            return violation(what() + ": sequence out of 1..254");
        if (len < kMinPayload || len % 2 != 0)
            return violation(what() + ": " + std::to_string(len)
                             + " payload bytes, not an even count of at least 18");
        if (offset + len > sim.m_config.maxDataBytes)
            return violation(what() + ": beyond the simulator's " + std::to_string(sim.m_config.maxDataBytes)
                             + " bytes");

        std::optional<Transfer>& t = c->transfer;
        // A fragment at offset 0 with the sequence of the current transfer is ambiguous. If the
        // transfer is unfinished and the board has asked for data again, it is the host going back
        // and the transfer goes on. Otherwise it begins a new transfer, also after a finished one
        // with the same sequence.
        const bool restarting = t && !t->complete && t->resendsSent > 0;
        if (!t || t->sequence != h.sequence || (offset == 0 && !restarting)) {
            Transfer fresh;
            fresh.sequence = h.sequence;
            fresh.expected = c->pendingDataLength;
            SimDataTransfer rec;
            rec.capture = c->capture;
            rec.hostIp = c->hostIp;
            rec.port = c->port;
            rec.connectionId = c->id;
            rec.sequence = h.sequence;
            rec.expectedLength = fresh.expected;
            record([&](SimRecord& r) {
                fresh.recordIndex = r.transfers.size();
                r.transfers.push_back(std::move(rec));
                // Growing fragment by fragment would copy a large transfer
                // over and over; room for the announced length (and the last
                // fragment's padding) is taken once.
                if (fresh.expected > 0)
                    r.transfers.back().bytes.reserve(
                        std::min<std::uint64_t>(fresh.expected + kMinPayload, sim.m_config.maxDataBytes));
            });
            // The connection must hold the new transfer before old ones are released, because
            // receiving() looks there to see which buffers are still being filled.
            t = fresh;
            record([&](SimRecord& r) { releaseOldTransfers(r); });
        } else if (t->complete) {
            return; // a late repeat of a finished transfer
        }
        // A fragment that ends beyond the held offset is dropped: with the hold at 4096, one of
        // 200 bytes at 4000 ends at 4200 and stays out. The time is noted all the same, so
        // checkStalls measures from the last arrival.
        if (holding(*t) && offset + len > faults.holdDataAt) {
            record([](SimRecord& r) { ++r.counters.droppedIn; });
            t->lastFragment = Clock::now();
            if (!t->heldSince)
                t->heldSince = t->lastFragment;
            // A fragment at or before the asked offset shows that the host went back, which
            // permits a new ask; the ask itself waits for the fragment after it. So each round of
            // the host's sending brings about one ask, not one for every dropped fragment.
            if (t->awaitingRestart && offset <= t->askedOffset)
                t->awaitingRestart = false;
            else if ((sim.m_config.capabilities & kCapDataAcknowledged) != 0 && !t->awaitingRestart)
                askForData(*c, *t, t->contiguous());
            return;
        }

        mapAhead(*t, offset + len);
        std::string differs;
        record([&](SimRecord& r) {
            SimDataTransfer& x = r.transfers[t->recordIndex];
            // Growing fills any gap before this fragment with zeros until the missing data
            // arrives. covered, not the size, says which bytes were really received.
            if (x.bytes.size() < offset + len) {
                x.bytes.resize(offset + len);
                x.length = x.bytes.size();
            }
            // Bytes sent again must be the bytes sent before.
            for (const auto& run : t->covered) {
                // Only the overlap with earlier runs is compared: with 0 to 3000 received, a
                // fragment from 2000 to 4000 is compared from 2000 to 3000. This must happen
                // before the memcpy below, which overwrites the old bytes.
                const std::uint64_t from = std::max(run.first, offset);
                const std::uint64_t to = std::min(run.second, offset + len);
                if (from < to
                    && std::memcmp(&x.bytes[from], d.payload + (from - offset), to - from) != 0)
                    differs = what() + ": repeated bytes differ from the first sending";
            }
            std::memcpy(&x.bytes[offset], d.payload, len);
            ++x.fragments;
        });
        // Reported after the lock is released, as violation takes it again.
        if (!differs.empty())
            violation(differs);

        // Merge [offset, offset + len) into the received runs.
        const std::uint64_t before = t->contiguous();
        std::uint64_t start = offset;
        std::uint64_t end = offset + len;
        // With runs 0 to 1000 and 2000 to 3000, a fragment from 1000 to 2000 first joins the run
        // before it, giving 0 to 2000. The loop then takes in the run starting at 2000, and a
        // single run from 0 to 3000 is stored. Touching counts as overlapping, which contiguous()
        // needs.
        auto it = t->covered.upper_bound(start);
        if (it != t->covered.begin()) {
            auto prev = std::prev(it);
            if (prev->second >= start) {
                start = prev->first;
                end = std::max(end, prev->second);
                it = t->covered.erase(prev);
            }
        }
        while (it != t->covered.end() && it->first <= end) {
            end = std::max(end, it->second);
            it = t->covered.erase(it);
        }
        t->covered[start] = end;
        t->lastFragment = Clock::now();
        if (t->awaitingRestart && offset <= t->askedOffset)
            t->awaitingRestart = false;

        const std::uint64_t contiguous = t->contiguous();
        // Only getting further undoes the limit on asks after a stall: the
        // fragments a host sends again before the offset asked for bring
        // nothing new.
        if (contiguous > before)
            t->stallAsks = 0;
        const bool acknowledged = (sim.m_config.capabilities & kCapDataAcknowledged) != 0;
        // This ask is made only while the transfer is unfinished, once per fragment at most, until
        // askPastDataTimes is reached. It comes before the completion test and does not stop the
        // transfer from going on.
        if (acknowledged && t->pastDataAsks < faults.askPastDataTimes && faults.askPastDataAt != std::uint64_t(-1)
            && contiguous >= faults.askPastDataAt && (t->expected == 0 || contiguous < t->expected))
            askPastData(*c, *t);
        // A transfer whose length the model did not give never completes, as the board cannot know
        // where it ends. For the others, the resize below cuts off padding: of 1001 expected bytes
        // sent as 1002, the last is removed before the digest is made.
        if (t->expected > 0 && contiguous >= t->expected) {
            t->complete = true;
            const std::uint64_t expected = t->expected;
            record([&](SimRecord& r) {
                SimDataTransfer& x = r.transfers[t->recordIndex];
                x.bytes.resize(expected);
                x.length = expected;
                x.complete = true;
            });
            // Only this thread changes the record, so it reads the bytes
            // without the lock: readers need not wait for the digest of
            // megabytes.
            const std::vector<std::uint8_t>& done = sim.m_rec.transfers[t->recordIndex].bytes;
            const std::uint64_t digest = simDigest(done.data(), done.size());
            record([&](SimRecord& r) { r.transfers[t->recordIndex].digest = digest; });
            // The completion goes out before the swath reply is asked for. A completion delay
            // applies to that packet alone, so with the knob set the reply can arrive first.
            if (acknowledged)
                askForData(*c, *t, kTransferComplete);
            if (c->pendingSwath) {
                // Taken out of the connection before the model is called, so one swath command
                // gets its reply from one completed transfer.
                const SimMessage swath = std::move(*c->pendingSwath);
                c->pendingSwath.reset();
                // Only this thread changes the record, so it reads the
                // transfer's bytes without the lock: a copy of a swath of
                // megabytes cost more than receiving it.
                const std::vector<std::uint8_t>& data = sim.m_rec.transfers[t->recordIndex].bytes;
                if (const std::shared_ptr<BoardModel> mdl = model())
                    sendSwathReply(*c, swath, *mdl, mdl->onSwathDataComplete(swath, data));
            }
            return;
        }
        // A fragment beyond the unbroken part means something before it is missing. The ask names
        // the first missing byte, so the host sends everything from there again.
        if (acknowledged && offset > contiguous && !t->awaitingRestart)
            askForData(*c, *t, contiguous);
    }

    // A request for the byte offset ten times the transfer's expected length
    // (the last word offset there is when it expects none).
    void askPastData(Connection& c, Transfer& t)
    {
        const unsigned asks = ++t.pastDataAsks;
        const std::uint64_t lastWord = kTransferComplete - 1;
        // Five words per expected byte make ten times the length in bytes: 1000 expected bytes
        // give word 5000, which is byte 10000. The result is capped one below the completion mark,
        // so it cannot be taken for a completion.
        const std::uint64_t pastWord = t.expected > 0 ? std::min(5 * t.expected, lastWord) : lastWord;
        const std::size_t index = t.recordIndex;
        record([&](SimRecord& r) { r.transfers[index].pastDataAsks = asks; });
        askForData(c, t, 2 * pastWord, /*awaitRestart=*/false);
    }

    // A transfer that stopped short (its last fragments or our request were
    // lost) is asked for again.
    void checkStalls()
    {
        // Runs once per round. A board that does not acknowledge data never asks for it, and a
        // silent one sends nothing.
        if ((sim.m_config.capabilities & kCapDataAcknowledged) == 0 || silentNow())
            return;
        const auto now = Clock::now();
        const auto stall = ms(sim.m_config.dataStallMs);
        for (auto& c : connections) {
            if (!c.transfer)
                continue;
            Transfer& t = *c.transfer;
            // Sends the ask past the data once the hold has lasted long enough. It needs
            // pastDataAsks to be 0, so it happens at most once per transfer.
            if (!t.complete && t.pastDataAsks == 0 && t.heldSince && holding(t)
                && faults.askPastDataHeldMs != std::uint32_t(-1) && now - *t.heldSince >= ms(faults.askPastDataHeldMs))
                askPastData(c, t);
            // Transfers without a known length are left alone, since stopping cannot be told from
            // being finished. While the hold is on, the limit on asks does not count, so the board
            // goes on asking for as long as a test holds the data.
            if (t.complete || t.expected == 0 || (t.stallAsks >= kMaxStallAsks && !holding(t)))
                continue;
            // Both times must lie back far enough: the last fragment, because data may still be
            // flowing, and the last ask, so the host has time to answer it.
            if (now - t.lastFragment < stall || now - t.askedAt < stall)
                continue;
            ++t.stallAsks;
            askForData(c, t, t.contiguous());
        }
    }

    void onHostAck(const LinkDatagram& d)
    {
        Connection* c = connectionOf(d);
        if (c == nullptr)
            return;
        if (d.payloadLength != kMinPayload)
            return violation("acknowledgement " + hex8(d.header.type) + " with "
                             + std::to_string(d.payloadLength) + " payload bytes");
        // Acknowledgements are only recorded. Nothing the board does depends on them, so a test
        // has to check for itself that they came.
        SimHostAck ack;
        ack.hostIp = d.source;
        ack.header = d.header;
        record([&](SimRecord& r) { r.acks.push_back(ack); });
    }

    // ---- GVCP ----
    void onGvcp(const std::uint8_t* data, std::size_t n, const sockaddr_in& from)
    {
        // A silent board does not even record the request, unlike one that is told not to answer
        // GVCP.
        if (silentNow())
            return;
        SimGvcpRequest req;
        req.sourceIp = from.sin_addr.s_addr;
        req.sourcePort = ntohs(from.sin_port);
        const GvcpError err = parseGvcpCommand(data, n, req.command);
        if (tracing())
            trace("GVCP in from %s command %u", ipv4Text(req.sourceIp).c_str(), unsigned(req.command.command));
        if (err != GvcpError::None)
            return violation("GVCP from " + ipv4Text(req.sourceIp) + ": " + toString(err) + " ("
                             + dumpGvcp(data, n) + ")");
        const bool ackWanted = (req.command.flags & kGvcpFlagAckRequired) != 0;
        const bool broadcastAllowed = (req.command.flags & kGvcpFlagBroadcastAck) != 0;
        std::vector<std::uint8_t> answer;
        if (faults.answerGvcp && ackWanted) {
            // A discovery is answered for any sender. Address forcing is taken only when the
            // request names this board's MAC; for another MAC the answer stays empty, and the
            // request is recorded as unanswered.
            if (req.command.command == GvcpCommand::DiscoveryCmd) {
                GvcpDeviceInfo info;
                info.mac = mac;
                info.ip = ip;
                info.subnetMask = mask;
                info.maker = sim.m_config.maker.empty() ? gvcpMakerName() : sim.m_config.maker;
                answer.resize(kDiscoveryAckSize);
                answer.resize(buildDiscoveryAck(answer.data(), answer.size(), req.command.requestId,
                                                info));
            } else if (req.command.command == GvcpCommand::ForceIpCmd && req.command.boardMac == mac) {
                const int prefix = prefixOf(req.command.subnetMask);
                std::uint16_t status = kGvcpStatusSuccess;
                // prefixOf gives -1 for a mask with holes and 0 for an empty one, and both are
                // refused, as is address 0. The address is changed here, before the
                // acknowledgement is sent.
                if (prefix <= 0 || req.command.newIp == 0 || !setAddress(req.command.newIp, prefix))
                    status = kGvcpStatusError;
                answer.resize(kForceIpAckSize);
                answer.resize(buildForceIpAck(answer.data(), answer.size(), req.command.requestId,
                                              status));
            }
        }
        // A host on another subnet cannot be reached directly: answer by
        // broadcast when it allows that, as GVCP devices do.
        const bool direct = req.sourceIp != 0 && mask != 0 && (req.sourceIp & mask) == (ip & mask);
        req.answered = !answer.empty() && (direct || broadcastAllowed);
        // Kept before the answer leaves, so a test that has the answer finds it.
        record([&](SimRecord& r) {
            r.gvcp.push_back(req);
            if (req.answered)
                ++r.counters.gvcpAnswers;
        });
        if (req.answered) {
            Outgoing o;
            o.gvcp = true;
            o.ip = direct ? req.sourceIp : kBroadcast;
            o.port = req.sourcePort;
            o.bytes = std::move(answer);
            // Starts at 1 because the last copy is moved out after the loop: a setting of 3 sends
            // two here and one below, and 0 or 1 both send a single answer.
            for (unsigned copy = 1; copy < faults.gvcpAnswerCopies; ++copy)
                send(o);
            send(std::move(o));
        }
    }

    // ---- TCP side channel ----
    void onAccept(std::uint8_t port, int listener)
    {
        for (int i = 0; i < 16; ++i) {
            sockaddr_in peer{};
            socklen_t len = sizeof peer;
            const int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &len,
                                   SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            TcpPeer p;
            p.fd = fd;
            p.port = port;
            p.hostIp = peer.sin_addr.s_addr;
            // The entry is made and its index taken under one lock, so the peer's recordIndex fits
            // the stream just added.
            record([&](SimRecord& r) {
                p.recordIndex = r.tcpStreams.size();
                SimTcpStream s;
                s.port = port;
                s.hostIp = peer.sin_addr.s_addr;
                r.tcpStreams.push_back(s);
            });
            tcpPeers.push_back(p);
        }
    }

    // False when the peer closed.
    bool onTcpReadable(TcpPeer& p)
    {
        // Reads until the socket is dry, adding each piece to the stream's record. An end of
        // stream and a real error are treated alike: the stream is marked closed and the
        // descriptor becomes -1, which run() then erases.
        for (;;) {
            const ssize_t n = recv(p.fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (n > 0) {
                record([&](SimRecord& r) {
                    SimTcpStream& stream = r.tcpStreams[p.recordIndex];
                    stream.bytes.insert(stream.bytes.end(), buffer.data(), buffer.data() + n);
                    stream.length = stream.bytes.size();
                });
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return true;
            record([&](SimRecord& r) { r.tcpStreams[p.recordIndex].closed = true; });
            closeFd(p.fd);
            return false;
        }
    }

    // ---- control ----
    bool restart(const std::string& cidr, std::uint32_t downtimeMs)
    {
        // Forgets the connections without telling the hosts, as a board that lost power would;
        // their next packets count as unknown. Answers still waiting in delayed are dropped too,
        // but not counted.
        connections.clear();
        nextConnectionId = sim.m_config.firstConnectionId;
        noticeSequence = 0;
        delayed.clear();
        dropTcpPeers();
        bool ok = true;
        if (!cidr.empty()) {
            const auto slash = cidr.find('/');
            const std::uint32_t newIp = ipv4FromText(cidr.substr(0, slash));
            // An address without a slash gets a prefix of 24. A bad address or a failed change
            // makes the result false, but the rest of the restart still takes place.
            const int prefix = slash == std::string::npos ? 24 : std::atoi(cidr.c_str() + slash + 1);
            ok = newIp != 0 && prefix > 0 && prefix <= 32 && setAddress(newIp, prefix);
        }
        // Set after the address change, so the time taken by the ip program is not part of the
        // downtime.
        silentUntil = Clock::now() + ms(downtimeMs);
        publishIdentity();
        record([](SimRecord& r) { ++r.restarts; });
        return ok;
    }

    bool sendNotice(std::uint8_t kind, const std::vector<std::uint8_t>& payload,
                    std::optional<std::uint8_t> port = std::nullopt)
    {
        if (connections.empty() || (kind != kNotice41TypeValue && kind != kNotice44TypeValue))
            return false;
        // Without a port the notice goes to the connection opened earliest among those still open.
        auto it = connections.begin();
        if (port)
            it = std::find_if(connections.begin(), connections.end(),
                              [&](const Connection& c) { return c.port == *port; });
        if (it == connections.end())
            return false;
        const Connection& c = *it;
        // Counts from 1 to 254 and round again: 0 gives 1, 253 gives 254, and 254 gives 1. One
        // counter serves all connections.
        noticeSequence = std::uint8_t(noticeSequence % kLastMessageSequence + 1);
        LinkwellTransportHeader h;
        h.type = kind;
        h.byte1 = c.port;
        h.sequence = noticeSequence;
        h.byte3 = c.id;
        sendLink(peerOf(c), h, payload.data(), payload.size(), kMinPayload);
        return true;
    }

    // ---- the loop ----
    void runTasks()
    {
        // The list is swapped out under the lock and run without it, so callers can queue more
        // while tasks run. Those wait for the next round, in the order they were added.
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard<std::mutex> lock(taskMutex);
            batch.swap(tasks);
        }
        for (auto& t : batch)
            t();
    }

    int pollTimeoutMs() const
    {
        // The upper bound when nothing is due. A delayed packet or a repeat shortens it to its due
        // time. One millisecond is added because the conversion cuts off fractions: 30.6 ms left
        // become 31, so the poll does not wake just too early and spin.
        int timeout = 200;
        if (!delayed.empty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  delayed.begin()->first - Clock::now())
                                  .count();
            timeout = int(std::clamp<long long>(wait + 1, 0, timeout));
        }
        for (const auto& c : connections) {
            // An unfinished transfer with a known length needs checkStalls often, so the poll then
            // waits 5 ms at most.
            if (c.transfer && !c.transfer->complete && c.transfer->expected > 0)
                timeout = std::min(timeout, 5);
            if (c.repeat) {
                const auto wait =
                    std::chrono::duration_cast<std::chrono::milliseconds>(c.repeatAt - Clock::now()).count();
                timeout = int(std::clamp<long long>(wait + 1, 0, timeout));
            }
        }
        return timeout;
    }

    void run(int wakeFd)
    {
        std::vector<pollfd> fds;
        std::vector<std::uint8_t> listenerPorts;
        while (!sim.m_stop.load()) {
            fds.clear();
            listenerPorts.clear();
            // The order of this list is what the code below indexes by: wake-up, raw, UDP,
            // listeners from 3 on, TCP peers, test listener, test peers, packet socket. It is
            // rebuilt each round, and the saved positions stay right even if handlers add or
            // remove peers. Anything new in it has to keep these positions and the counts worked
            // out from them.
            fds.push_back({wakeFd, POLLIN, 0});
            fds.push_back({raw, POLLIN, 0});
            fds.push_back({udp, POLLIN, 0});
            for (const auto& l : listeners) {
                fds.push_back({l.second, POLLIN, 0});
                listenerPorts.push_back(l.first);
            }
            const std::size_t firstPeer = fds.size();
            for (const auto& p : tcpPeers)
                fds.push_back({p.fd, POLLIN, 0});
            const std::size_t testAt = fds.size();
            if (testListener >= 0)
                fds.push_back({testListener, POLLIN, 0});
            const std::size_t firstTestPeer = fds.size();
            for (const auto& p : testPeers)
                fds.push_back({p.fd, POLLIN, 0});
            const std::size_t packetAt = fds.size();
            if (packet >= 0)
                fds.push_back({packet, POLLIN, 0});

            const int timeoutMs = pollTimeoutMs();
            const auto polled = Clock::now();
            const int rc = poll(fds.data(), fds.size(), timeoutMs);
            if (rc < 0 && errno != EINTR)
                break;
            const auto woke = Clock::now();
            if (tracing() && woke - polled > ms(std::uint32_t(timeoutMs) + 300))
                trace("poll of %d ms came back after %lld ms", timeoutMs,
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(woke - polled).count()));
            // Its destructor runs at the end of the round and reports one that took more than 300
            // ms.
            struct Busy {
                Clock::time_point since;
                ~Busy()
                {
                    const auto took = Clock::now() - since;
                    if (tracing() && took > std::chrono::milliseconds(300))
                        trace("the board's thread spent %lld ms on one round",
                              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
                }
            } busy{woke};
            // Reading an eventfd sets it back to zero; left unread, it would make every later poll
            // return at once.
            if (fds[0].revents & POLLIN) {
                std::uint64_t value;
                while (read(wakeFd, &value, sizeof value) > 0) {
                }
            }
            // Tasks run before any socket is read, so a knob set through post already applies to
            // the packets that wait in this round.
            runTasks();
            if (fds[1].revents & POLLIN) {
                // A limit on packets per round gives the other sockets, due answers and stall
                // checks their turn under a steady stream. What is left makes the next poll return
                // immediately.
                for (int i = 0; i < 512; ++i) {
                    const ssize_t n = recv(raw, buffer.data(), buffer.size(), MSG_DONTWAIT);
                    if (n < 0)
                        break;
                    onLinkDatagram(buffer.data(), std::size_t(n));
                }
            }
            if (fds[2].revents & POLLIN) {
                for (int i = 0; i < 64; ++i) {
                    sockaddr_in from{};
                    socklen_t len = sizeof from;
                    const ssize_t n = recvfrom(udp, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &len);
                    if (n < 0)
                        break;
                    onGvcp(buffer.data(), std::size_t(n), from);
                }
            }
            for (std::size_t i = 0; i < listenerPorts.size(); ++i) {
                if (fds[3 + i].revents & POLLIN) {
                    // Looked up again by port, because an open request handled above may have
                    // added to the map since the list was built.
                    auto it = listeners.find(listenerPorts[i]);
                    if (it != listeners.end())
                        onAccept(it->first, it->second);
                }
            }
            if (packet >= 0 && (fds[packetAt].revents & POLLIN)) {
                for (int i = 0; i < 512; ++i) {
                    sockaddr_ll from{};
                    socklen_t len = sizeof from;
                    const ssize_t n = recvfrom(packet, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                               reinterpret_cast<sockaddr*>(&from), &len);
                    if (n < 0)
                        break;
                    // Needed where the kernel does not know the option to leave out outgoing
                    // frames; the board would otherwise take its own answers for input.
                    if (from.sll_pkttype != PACKET_OUTGOING)
                        onFrame(buffer.data(), std::size_t(n));
                }
            }
            // Only peers that were in the poll list have an event to look at. Erasing waits until
            // after the loop, since it would shift the peers against their positions in fds;
            // accepting comes last for the same reason.
            const std::size_t polledTestPeers = packetAt - firstTestPeer;
            for (std::size_t i = 0; i < polledTestPeers && i < testPeers.size(); ++i)
                if (fds[firstTestPeer + i].revents & (POLLIN | POLLHUP | POLLERR))
                    onTestReadable(testPeers[i]);
            testPeers.erase(std::remove_if(testPeers.begin(), testPeers.end(),
                                           [](const TestPeer& p) { return p.fd < 0; }),
                            testPeers.end());
            if (testListener >= 0 && (fds[testAt].revents & POLLIN))
                onTestAccept();
            // Peers accepted in this round are polled from the next one on.
            const std::size_t polledPeers = testAt - firstPeer;
            // The second bound is needed because a restart or stop of peers by a task in this
            // round may have shortened the list.
            for (std::size_t i = 0; i < polledPeers && i < tcpPeers.size(); ++i) {
                if (fds[firstPeer + i].revents & (POLLIN | POLLHUP | POLLERR))
                    onTcpReadable(tcpPeers[i]);
            }
            tcpPeers.erase(std::remove_if(tcpPeers.begin(), tcpPeers.end(),
                                          [](const TcpPeer& p) { return p.fd < 0; }),
                           tcpPeers.end());
            // These run after the input of the round, so an answer or an ask that it made due does
            // not wait for another poll.
            flushDue();
            repeatDue();
            checkStalls();
        }
    }
};

// ---- BoardSim ----------------------------------------------------------------

BoardSim::BoardSim(BoardConfig config) : m_config(std::move(config))
{
    // A config without a device model gets the echoing one, as setModel does for null, so there is
    // a model to ask from the start.
    m_model = m_config.model ? m_config.model : std::make_shared<EchoBoardModel>();
    m_loop = std::make_unique<Loop>(*this);
    m_loop->nextConnectionId = m_config.firstConnectionId;
}

BoardSim::~BoardSim()
{
    // The thread uses m_loop and the record, so it must have ended before the members are
    // destroyed; destroying a thread that can still be joined would also end the program.
    stop();
}

std::string BoardSim::error() const
{
    std::lock_guard<std::mutex> lock(m_ctlMutex);
    return m_error;
}

bool BoardSim::start()
{
    if (m_running.load())
        return true;
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        std::lock_guard<std::mutex> lock(m_ctlMutex);
        m_error = "eventfd failed";
        return false;
    }
    m_stop.store(false);
    // A promise can be fulfilled only once, so each start needs a new one, and its future must be
    // taken before the thread can set it.
    m_loop->ready = std::promise<std::string>();
    std::future<std::string> ready = m_loop->ready.get_future();
    m_thread = std::thread([this] { threadMain(); });
    // This text stands if the wait runs out. Otherwise the thread's own answer replaces it, which
    // is empty when the sockets are open.
    std::string failure = "the board's thread did not start in time";
    if (ready.wait_for(std::chrono::milliseconds(kStopWaitMs)) == std::future_status::ready)
        failure = ready.get();
    if (!failure.empty()) {
        {
            std::lock_guard<std::mutex> lock(m_ctlMutex);
            m_error = failure;
        }
        // The thread may have ended already or may still be on its way into run(). The flag and
        // the wake-up cover both, so join returns, and the descriptor is closed only after that.
        m_stop.store(true);
        const std::uint64_t one = 1;
        (void)!write(m_wakeFd, &one, sizeof one);
        m_thread.join();
        closeFd(m_wakeFd);
        return false;
    }
    // Set only once the sockets are open. Until then post runs its task on the calling thread.
    m_running.store(true);
    return true;
}

void BoardSim::threadMain()
{
    // Entering a network namespace affects the calling thread alone, so it is done here, before
    // the sockets are created. The scope lives until this function returns, so it also covers the
    // programs that setAddress runs.
    std::optional<NetnsScope> scope;
    if (!m_config.netns.empty()) {
        scope.emplace(m_config.netns);
        if (!scope->ok()) {
            m_loop->ready.set_value("cannot enter network namespace " + m_config.netns);
            return;
        }
    }
    const std::string failure = m_loop->open();
    if (!failure.empty()) {
        // Closed before the failure is reported, so start() does not return while a port is still
        // taken.
        m_loop->closeAll();
        m_loop->ready.set_value(failure);
        return;
    }
    m_loop->ready.set_value({});
    m_loop->run(m_wakeFd);
    m_loop->closeAll();
}

void BoardSim::stop()
{
    if (!m_thread.joinable())
        return;
    // The flag is set before the wake-up, so a poll that returns because of it sees the flag. The
    // wake descriptor stays open until the thread has ended, since the thread polls it.
    m_stop.store(true);
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    m_thread.join();
    m_running.store(false);
    closeFd(m_wakeFd);
    // Anything still queued would have run on the thread; run it here.
    m_loop->runTasks();
}

bool BoardSim::post(std::function<void()> task)
{
    // Without a running thread nobody else uses the loop, so the task runs here directly. While
    // the board runs, this must not be called from the board's own thread: it would wait for a
    // task that only that thread can run.
    if (!m_running.load()) {
        task();
        return true;
    }
    // Shared between the waiting caller and the queued task, because the caller may give up after
    // the time limit while the task is still in the queue. std::function also needs something it
    // can copy, which a promise is not.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    {
        std::lock_guard<std::mutex> lock(m_loop->taskMutex);
        m_loop->tasks.push_back([task = std::move(task), done] {
            task();
            done->set_value();
        });
    }
    const std::uint64_t one = 1;
    (void)!write(m_wakeFd, &one, sizeof one);
    return finished.wait_for(std::chrono::milliseconds(kStopWaitMs)) == std::future_status::ready;
}

void BoardSim::setFaults(const SimFaults& faults)
{
    // The knobs are captured by value and take effect between two rounds of the board's thread, so
    // no packet is judged with half of them changed.
    post([this, faults] { m_loop->setFaults(faults); });
}

void BoardSim::setModel(std::shared_ptr<BoardModel> model)
{
    std::lock_guard<std::mutex> lock(m_ctlMutex);
    // Takes effect with the next packet that asks for the model; a call already under way goes on
    // with the old one.
    m_model = model ? std::move(model) : std::make_shared<EchoBoardModel>();
}

std::shared_ptr<BoardModel> BoardSim::model() const
{
    std::lock_guard<std::mutex> lock(m_ctlMutex);
    return m_model;
}

bool BoardSim::restart(const std::string& newCidr, std::uint32_t downtimeMs)
{
    bool ok = false;
    const bool ran = post([&] { ok = m_loop->restart(newCidr, downtimeMs); });
    return ran && ok;
}

bool BoardSim::sendNotice(std::uint8_t kind, const std::vector<std::uint8_t>& payload)
{
    // Checked first because post would otherwise run the task on the caller's thread, with no
    // sockets open.
    if (!m_running.load())
        return false;
    bool ok = false;
    const bool ran = post([&] { ok = m_loop->sendNotice(kind, payload); });
    return ran && ok;
}

bool BoardSim::sendNoticeOn(std::uint8_t port, std::uint8_t kind)
{
    if (!m_running.load())
        return false;
    bool ok = false;
    // Same as sendNotice but for the connection on one port, with an empty payload that is padded
    // to the minimum. It is false when no connection uses that port.
    const bool ran = post([&] { ok = m_loop->sendNotice(kind, {}, port); });
    return ran && ok;
}

bool BoardSim::sendTransport(std::uint32_t hostIp, const std::vector<std::uint8_t>& transport)
{
    if (!m_running.load() || transport.empty())
        return false;
    return post([&] {
        // The bytes go out as given, with no check of the header and no need for an open
        // connection. They pass through send on the raw-socket path, so the drop and delay knobs
        // apply to them too.
        Loop::Outgoing o;
        o.ip = hostIp;
        o.bytes = transport;
        m_loop->send(std::move(o));
    });
}

SimRecord BoardSim::snapshot() const
{
    std::lock_guard<std::mutex> lock(m_recMutex);
    // Adds up what this copy costs before making it, so a test can find out through
    // copiedDataBytes whether it takes full snapshots where a summary would do.
    for (const auto& t : m_rec.transfers)
        m_copiedDataBytes += t.bytes.size();
    for (const auto& t : m_rec.tcpStreams)
        m_copiedDataBytes += t.bytes.size();
    return m_rec;
}

SimRecord BoardSim::summary() const
{
    std::lock_guard<std::mutex> lock(m_recMutex);
    SimRecord out;
    out.messages = m_rec.messages;
    out.transfers.reserve(m_rec.transfers.size());
    for (const auto& t : m_rec.transfers) {
        // The fields are copied one by one so that the data bytes are left behind; length and
        // digest still describe them. A field added to SimDataTransfer or SimTcpStream has to be
        // added here as well, or a summary shows its default.
        SimDataTransfer x;
        x.capture = t.capture;
        x.hostIp = t.hostIp;
        x.port = t.port;
        x.connectionId = t.connectionId;
        x.sequence = t.sequence;
        x.expectedLength = t.expectedLength;
        x.length = t.length;
        x.digest = t.digest;
        x.released = t.released;
        x.fragments = t.fragments;
        x.resendRequests = t.resendRequests;
        x.pastDataAsks = t.pastDataAsks;
        x.complete = t.complete;
        out.transfers.push_back(std::move(x));
    }
    out.tcpStreams.reserve(m_rec.tcpStreams.size());
    for (const auto& t : m_rec.tcpStreams) {
        SimTcpStream x;
        x.port = t.port;
        x.hostIp = t.hostIp;
        x.length = t.length;
        x.closed = t.closed;
        out.tcpStreams.push_back(std::move(x));
    }
    out.acks = m_rec.acks;
    out.gvcp = m_rec.gvcp;
    out.searchRequests = m_rec.searchRequests;
    out.connections = m_rec.connections;
    out.violations = m_rec.violations;
    out.counters = m_rec.counters;
    out.ip = m_rec.ip;
    out.mask = m_rec.mask;
    out.mac = m_rec.mac;
    out.restarts = m_rec.restarts;
    return out;
}

std::uint64_t BoardSim::copiedDataBytes() const
{
    std::lock_guard<std::mutex> lock(m_recMutex);
    return m_copiedDataBytes;
}

bool BoardSim::waitUntil(const std::function<bool(const SimRecord&)>& pred,
                         std::uint32_t timeoutMs) const
{
    // The condition is tested at once and then after each change announced by record. It runs with
    // the record locked, so it must look only at its argument: a call to snapshot or ip from
    // inside it would wait for the same mutex.
    std::unique_lock<std::mutex> lock(m_recMutex);
    return m_recChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return pred(m_rec); });
}

void BoardSim::clearRecord()
{
    // The board's thread keeps indexes into these lists; let it forget them
    // at the same moment.
    post([this] {
        // Dropping the transfers rather than renumbering them means that later fragments of one
        // still under way begin a new entry.
        for (auto& c : m_loop->connections)
            c.transfer.reset();
        std::lock_guard<std::mutex> lock(m_recMutex);
        SimRecord fresh;
        // Side-channel connections stay open and go on into new entries.
        for (auto& p : m_loop->tcpPeers) {
            p.recordIndex = fresh.tcpStreams.size();
            SimTcpStream s;
            s.port = p.port;
            s.hostIp = p.hostIp;
            fresh.tcpStreams.push_back(s);
        }
        // What is still true of the board is carried over: open connections, address, MAC and the
        // number of restarts. Messages, transfers, violations and counters start empty.
        fresh.connections = m_rec.connections;
        fresh.ip = m_rec.ip;
        fresh.mask = m_rec.mask;
        fresh.mac = m_rec.mac;
        fresh.restarts = m_rec.restarts;
        m_rec = std::move(fresh);
        // The transfer list is empty again, so the walk in releaseOldTransfers has to reach down
        // to index 0.
        m_loop->firstHeld = 0;
    });
}

std::uint32_t BoardSim::ip() const
{
    // Read from the record and not from the loop, whose own copy belongs to the board's thread. It
    // is 0 before the first start and while the interface has no address.
    std::lock_guard<std::mutex> lock(m_recMutex);
    return m_rec.ip;
}

std::uint64_t BoardSim::mac() const
{
    std::lock_guard<std::mutex> lock(m_recMutex);
    return m_rec.mac;
}

} // namespace testkit
