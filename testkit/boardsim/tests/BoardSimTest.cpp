// The simulated board against hand-built host packets: host and board run in
// one process, each in its own namespace of a private lab.

#include "boardsim/BoardSim.h"
#include "boardsim/BoardSimConsole.h"
#include "netns/NetnsLab.h"

#include "platform/ByteOrder.h"
#include "ethwire/GvcpPackets.h"
#include "ethwire/GvcpSettings.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPackets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

using namespace testkit;
using namespace ethwire;
using Clock = std::chrono::steady_clock;

namespace {

// Link port of the connection that most tests use. sendMessage and sendDataFragment put it into
// each header they build, so those helpers reach only the connection opened on this port. Tests
// that need a second connection open kPort + 1.
constexpr std::uint8_t kPort = 7;

// Owns one socket and closes it at the end of the scope, also when a failed ASSERT leaves the test
// early. -1 stands for no socket. Copying is ruled out because two owners would close the same
// number twice, and the second close could hit a descriptor that was opened in between.
struct Fd {
    int fd = -1;
    explicit Fd(int f = -1) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// One datagram with its sender. sourceIp stays in network byte order, as the socket call delivers
// it, and compares directly with the addresses of the lab and with ipv4FromText; sourcePort is
// turned into host order.
struct Received {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sourceIp = 0;
    std::uint16_t sourcePort = 0;
};

// One datagram within `timeoutMs`, or nothing.
std::optional<Received> receive(int fd, int timeoutMs)
{
    // poll gives 0 on a timeout and -1 on an error, and both end as "nothing". A negative timeout
    // would wait without limit, so callers must pass a time that is not below zero.
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) != 1)
        return std::nullopt;
    Received r;
    // An IPv4 datagram has at most 65535 bytes, so this buffer never cuts one short. It shrinks to
    // the received length below, and the tests can rely on bytes.size() as the datagram's size.
    r.bytes.resize(65536);
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = recvfrom(fd, r.bytes.data(), r.bytes.size(), 0,
                               reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0)
        return std::nullopt;
    r.bytes.resize(std::size_t(n));
    r.sourceIp = from.sin_addr.s_addr;
    r.sourcePort = ntohs(from.sin_port);
    return r;
}

// Takes the address in network byte order and the port in host order. The ASSERT leaves only this
// helper: the test is marked as failed but runs on, and usually fails a second time on the missing
// answer.
void sendTo(int fd, std::uint32_t ip, std::uint16_t port, const std::uint8_t* data, std::size_t n)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = ip;
    ASSERT_EQ(sendto(fd, data, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), ssize_t(n))
        << std::strerror(errno);
}

// Fixture with one host socket and one simulated board in a private lab. The board is not started
// in SetUp, since tests first choose its configuration or prepare the model; each test calls
// startBoard and then talks to the board through the helpers below. The board works on its own
// while the test runs, so what it has recorded is read through snapshot or awaited with waitUntil.
class BoardSimTest : public ::testing::Test {
protected:
    // A skip here keeps the test body from running, but TearDown still runs. That is why TearDown
    // has to cope with a board that was never created.
    void SetUp() override
    {
        const std::string reason = netnsUnavailableReason();
        if (!reason.empty())
            GTEST_SKIP() << "board simulator tests skipped: " << reason;
    }

    // Builds the lab and starts the board; call at the start of each test.
    void startBoard(BoardConfig config = BoardConfig(), BoardLanPlan plan = BoardLanPlan())
    {
        lan = makeBoardLan(plan);
        ASSERT_TRUE(lan.lab->ok()) << lan.lab->error();
        config.netns = lan.boards[0].netns;
        config.ifname = lan.boards[0].ifname;
        config.model = echo;
        sim = std::make_unique<BoardSim>(config);
        ASSERT_TRUE(sim->start()) << sim->error();
        // A raw IPv4 socket sends what follows the IP header, which the kernel adds, but receives
        // whole packets with the IP header in front. So sendLink passes the transport bytes alone,
        // while awaitKind parses from the start of the IP packet.
        raw.fd = lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_RAW, kLinkIpProtocol);
        ASSERT_GE(raw.fd, 0);
        sockaddr_in local{};
        // Binding the raw socket to the host's address fixes the source address of what it sends
        // and limits what it receives to datagrams for that address.
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = lan.host[0].ip;
        ASSERT_EQ(bind(raw.fd, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        // 8 MiB of receive buffer. Some tests send hundreds of datagrams before they read the
        // first answer, and the answers have to queue here meanwhile; one dropped by the host's
        // kernel would look like one that the board lost. The FORCE variant may exceed the
        // system's limit and needs network administration rights.
        const int big = 8 << 20;
        setsockopt(raw.fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
        boardIp = lan.boards[0].ip;
    }

    // Runs after each test, also after a failed or skipped one. A test that sends malformed input
    // on purpose must set expectViolations, or the record's first violation fails it here. Some
    // tests have already stopped the board themselves, so snapshot and stop are also called on a
    // stopped board.
    void TearDown() override
    {
        if (sim) {
            // Whatever a test did, the host never sent the board malformed input.
            const SimRecord rec = sim->snapshot();
            if (!expectViolations) {
                // The message is built only when the check fails, so front() is not reached on an
                // empty list.
                EXPECT_TRUE(rec.violations.empty()) << rec.violations.front();
            }
            sim->stop();
        }
    }

    // An address of 0 means the current boardIp. The socket port is 0 because a raw protocol has
    // none; the link port travels inside the transport header.
    void sendLink(const std::uint8_t* transport, std::size_t n, std::uint32_t to = 0)
    {
        sendTo(raw.fd, to != 0 ? to : boardIp, 0, transport, n);
    }

    // The next board datagram that passes `kind`'s tests, within the deadline.
    std::optional<LinkDatagram> awaitKind(BoardPacketKind kind, const BoardFilter& filter,
                                          int timeoutMs = 1000, std::uint32_t from = 0)
    {
        // The deadline is fixed once for the whole search. Each datagram that does not match uses
        // up part of the time, so a stream of unrelated traffic cannot prolong the wait.
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - Clock::now())
                                  .count();
            if (left <= 0)
                return std::nullopt;
            std::optional<Received> r = receive(raw.fd, int(left));
            if (!r)
                return std::nullopt;
            // The bytes move into the fixture so that they outlive this call together with the
            // datagram parsed from them. The next call replaces them, so use a result before
            // waiting for another one.
            last = std::move(r->bytes);
            LinkDatagram d;
            // Datagrams from another sender, malformed ones and those of another kind are dropped,
            // not put back. The order of waits in a test therefore matters: an answer that arrives
            // during a wait for something else is gone.
            if (parseLinkDatagram(last.data(), last.size(), from != 0 ? from : boardIp, d)
                    == DatagramError::None
                && matchesBoardKind(kind, d.header, filter))
                return d;
        }
    }

    // Performs the open handshake and returns the connection id, or 0 when no answer came within a
    // second. The filter names only the port, since the id is not known before the answer. With
    // `to` set, both the request and the expected sender use that address instead of boardIp.
    std::uint8_t open(std::uint8_t port = kPort, std::uint32_t to = 0)
    {
        std::uint8_t buf[64];
        const std::size_t n = buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, port);
        sendLink(buf, n, to);
        BoardFilter f;
        f.port = port;
        auto answer = awaitKind(BoardPacketKind::OpenAnswer, f, 1000, to);
        return answer ? openAnswerOf(answer->header).connectionId : 0;
    }

    // Splits the message as the host library does and sends the fragments in order. An empty plan
    // or a failed build ends only this helper. The sequence ties the pieces together, and the
    // tests later use the same number for the data that belongs to the message.
    void sendMessage(HostPacketType type, std::uint8_t id, std::uint8_t sequence,
                     std::uint16_t commandId, const std::vector<std::uint8_t>& message)
    {
        FragmentPlan plan;
        ASSERT_EQ(planMessage(message.size(), fragmentPayloadForMtu(kDefaultMtu), plan),
                  FragmentError::None);
        MessageHeader h{id, sequence, kPort, commandId};
        std::vector<std::uint8_t> buf(kDefaultMtu);
        for (std::uint32_t i = 0; i < plan.count; ++i) {
            const std::size_t n =
                buildMessageFragment(buf.data(), buf.size(), type, h, plan, i, message.data());
            ASSERT_GT(n, 0u);
            sendLink(buf.data(), n);
        }
    }

    // Exists before the board does, so a test can set it up, or replace it, ahead of startBoard.
    // The tests also keep steering it while the board runs.
    std::shared_ptr<EchoBoardModel> echo = std::make_shared<EchoBoardModel>();
    BoardLan lan;
    std::unique_ptr<BoardSim> sim;
    Fd raw;
    std::uint32_t boardIp = 0;
    std::vector<std::uint8_t> last;
    bool expectViolations = false;
};

// Test bytes that show when a piece lands in the wrong place. Since 131 is odd, each block of 256
// bytes holds every value once, and the i >> 8 term shifts the next block: with seed 0, v[0] is 0,
// v[1] is 131, v[2] is 6 and v[256] is 1. The pattern repeats only after 65536 bytes. The seed
// tells messages of equal length apart.
std::vector<std::uint8_t> pattern(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::uint8_t((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
    return v;
}

// A UDP socket of the host namespace for GVCP, bound to 0.0.0.0 on the
// first adapter, so it hears direct and broadcast answers.
int gvcpSocket(const BoardLan& lan)
{
    // The caller owns the returned descriptor and wraps it in an Fd.
    const int fd = lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    // Without SO_BROADCAST the kernel refuses to send to 255.255.255.255.
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    // Ties the socket to one adapter, so that the broadcast leaves there and not where the routing
    // table would send it.
    setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, lan.host[0].ifname.c_str(),
               socklen_t(lan.host[0].ifname.size()));
    // The port stays 0 and the kernel picks a free one at the bind; the board's answers come back
    // to that port.
    sockaddr_in any{};
    any.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    return fd;
}

} // namespace

// ---- GVCP ----------------------------------------------------------------------

TEST_F(BoardSimTest, AnswersABroadcastDiscoveryWithItsAddressMacAndMaker)
{
    startBoard();
    Fd udp(gvcpSocket(lan));
    std::uint8_t cmd[kDiscoveryCmdSize];
    ASSERT_EQ(buildDiscoveryCmd(cmd, sizeof cmd, 4321), kDiscoveryCmdSize);
    // The all-ones address reads the same in either byte order, so it needs no conversion.
    sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, cmd, sizeof cmd);

    std::optional<Received> r = receive(udp.fd, 2000);
    ASSERT_TRUE(r) << "no discovery answer";
    EXPECT_EQ(r->bytes.size(), kDiscoveryAckSize);
    EXPECT_EQ(r->sourceIp, lan.boards[0].ip);
    EXPECT_EQ(r->sourcePort, kGvcpPort);
    GvcpDiscoveryAnswer answer;
    // The parser gets the request id that was sent, 4321, and so ties the answer to this very
    // request and not to some other discovery.
    ASSERT_EQ(parseDiscoveryAck(r->bytes.data(), r->bytes.size(), 4321, gvcpMakerName(), answer),
              GvcpError::None);
    EXPECT_EQ(answer.boardMac, lan.boards[0].mac);
    EXPECT_EQ(answer.boardIp, lan.boards[0].ip);
    EXPECT_EQ(plat::loadBe16(r->bytes.data()), kGvcpStatusSuccess);

    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(rec.gvcp.size(), 1u);
    EXPECT_TRUE(rec.gvcp[0].answered);
    EXPECT_EQ(rec.gvcp[0].command.requestId, 4321);
    EXPECT_EQ(rec.gvcp[0].sourceIp, lan.host[0].ip);
}

// Sets the fault after the board is up, so it applies from the next request on. Only the first
// copy is parsed; the other two are compared with it byte for byte, which covers them as well. The
// last wait needs 100 ms of silence to show that no fourth copy follows.
TEST_F(BoardSimTest, DuplicatedAnswersAreTheSameDatagramAgain)
{
    startBoard();
    SimFaults faults;
    faults.gvcpAnswerCopies = 3;
    sim->setFaults(faults);
    Fd udp(gvcpSocket(lan));
    std::uint8_t cmd[kDiscoveryCmdSize];
    ASSERT_EQ(buildDiscoveryCmd(cmd, sizeof cmd, 77), kDiscoveryCmdSize);
    sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, cmd, sizeof cmd);

    std::vector<std::vector<std::uint8_t>> copies;
    for (int i = 0; i < 3; ++i) {
        std::optional<Received> r = receive(udp.fd, 2000);
        ASSERT_TRUE(r) << "copy " << i << " missing";
        copies.push_back(r->bytes);
    }
    GvcpDiscoveryAnswer answer;
    ASSERT_EQ(parseDiscoveryAck(copies[0].data(), copies[0].size(), 77, gvcpMakerName(), answer), GvcpError::None);
    EXPECT_EQ(copies[1], copies[0]);
    EXPECT_EQ(copies[2], copies[0]);
    EXPECT_FALSE(receive(udp.fd, 100)) << "more copies than asked for";
    // One request, answered once, whatever the wire made of it.
    EXPECT_EQ(sim->snapshot().counters.gvcpAnswers, 1u);
}

// Each case builds a valid discovery command and then overwrites a single byte, so the silence has
// one possible cause. GVCP fields are big endian: offset + 1 is the low byte of a two-byte field.
// `violation` says whether the board also notes the request as the host's fault; a command that
// merely asks for no acknowledge is well formed and leaves no entry.
TEST_F(BoardSimTest, StaysQuietOnDiscoveriesItMustNotAnswer)
{
    startBoard();
    expectViolations = true;
    Fd udp(gvcpSocket(lan));
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
        bool violation;
    };
    const Case cases[] = {
        {"no acknowledge asked for", kGvcpFlagsOffset, kGvcpFlagBroadcastAck, false},
        {"not the GVCP key", kGvcpKeyOffset, 0x43, true},
        {"unknown command", kGvcpCommandOffset + 1, 0x80, true},
        {"payload declared beyond the datagram", kGvcpLengthOffset + 1, 12, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts start from zero for each case, otherwise the violations of earlier cases would
        // add up.
        sim->clearRecord();
        std::uint8_t cmd[kDiscoveryCmdSize];
        buildDiscoveryCmd(cmd, sizeof cmd, 77);
        cmd[c.offset] = c.value;
        sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, cmd, sizeof cmd);
        // Waits out the full 300 ms when nothing comes, which also gives the board time to handle
        // the request before the record is read.
        EXPECT_FALSE(receive(udp.fd, 300)) << "the board answered";
        const SimRecord rec = sim->snapshot();
        EXPECT_EQ(rec.violations.size(), c.violation ? 1u : 0u);
        EXPECT_EQ(rec.counters.gvcpAnswers, 0u);
    }
}

// Runs the whole exchange twice, each time on a new lab and a new board: once with an address in
// the host's subnet and once with one outside it. A command for another MAC goes first and must
// change nothing; then the real one must be confirmed, take effect on the interface and show up in
// the next discovery.
TEST_F(BoardSimTest, ForcedAddressIsTakenAndConfirmedFromTheNewAddress)
{
    struct Case {
        const char* newCidr;
        bool sameSubnet;
    };
    for (const Case c : {Case{"196.12.0.77/24", true}, Case{"196.12.1.5/24", false}}) {
        SCOPED_TRACE(c.newCidr);
        // Lets go of the previous round's board before startBoard replaces the lab it was running
        // in.
        sim.reset();
        startBoard();
        const std::string text = c.newCidr;
        const std::uint32_t newIp = ipv4FromText(text.substr(0, text.find('/')));
        Fd udp(gvcpSocket(lan));

        // Another board's MAC: not for this one.
        std::uint8_t cmd[kForceIpCmdSize];
        // The XOR flips one bit, number 40, so the value stays a proper 48-bit MAC but differs
        // from the board's.
        buildForceIpCmd(cmd, sizeof cmd, 11, lan.boards[0].mac ^ 0x010000000000ull, newIp,
                        forceIpDefaultMask());
        sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, cmd, sizeof cmd);
        EXPECT_FALSE(receive(udp.fd, 300));
        EXPECT_EQ(sim->ip(), lan.boards[0].ip);

        buildForceIpCmd(cmd, sizeof cmd, 12, lan.boards[0].mac, newIp, forceIpDefaultMask());
        sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, cmd, sizeof cmd);
        std::optional<Received> r = receive(udp.fd, 2000);
        ASSERT_TRUE(r) << "no address-forcing answer";
        // The request id is 12, not the 11 of the refused command, so a late answer to the first
        // one would not pass as this confirmation.
        EXPECT_EQ(parseForceIpAck(r->bytes.data(), r->bytes.size(), 12, r->sourceIp, newIp),
                  GvcpError::None);
        EXPECT_EQ(sim->ip(), newIp);

        std::vector<std::string> addresses;
        // getifaddrs lists the interfaces of the namespace that the calling thread is in, so it
        // has to run inside the board's. It gives one entry per address, and ifa_addr can be null
        // for an interface without one, hence the check ahead of sa_family.
        lan.lab->runIn(lan.boards[0].netns, [&] {
            ifaddrs* list = nullptr;
            getifaddrs(&list);
            for (auto* p = list; p; p = p->ifa_next)
                if (p->ifa_addr && p->ifa_addr->sa_family == AF_INET
                    && std::string(p->ifa_name) == "eth0")
                    addresses.push_back(
                        ipv4Text(reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr.s_addr));
            freeifaddrs(list);
        });
        // Compares the whole list, not just whether the new address is in it: the old address must
        // be gone.
        EXPECT_EQ(addresses, std::vector<std::string>{ipv4Text(newIp)});

        // Discovery now reports the new address; the link answers there.
        std::uint8_t disc[kDiscoveryCmdSize];
        buildDiscoveryCmd(disc, sizeof disc, 13);
        sendTo(udp.fd, 0xFFFFFFFFu, kGvcpPort, disc, sizeof disc);
        r = receive(udp.fd, 2000);
        ASSERT_TRUE(r);
        GvcpDiscoveryAnswer answer;
        ASSERT_EQ(parseDiscoveryAck(r->bytes.data(), r->bytes.size(), 13, gvcpMakerName(), answer),
                  GvcpError::None);
        EXPECT_EQ(answer.boardIp, newIp);
        // Discovery is broadcast and reaches the board in either subnet. The link handshake is
        // sent to the address itself, so it is tried only where the host's own subnet covers it.
        if (c.sameSubnet) {
            EXPECT_NE(open(kPort, newIp), 0) << "no open answer at the new address";
        }
        sim->stop();
    }
}

// ---- Link handshakes -------------------------------------------------------------

TEST_F(BoardSimTest, OpenAnswerCarriesConnectionIdAndCapabilities)
{
    // Starts a board for each capability set and walks one connection through open, repeated open
    // and close. With the first id at 5, port 7 gets 5 and keeps it on a repeated open, and port 8
    // gets 6. After the close of 5 the record must hold port 8 alone.
    for (std::uint8_t caps : {std::uint8_t(0), kCapDataAcknowledged,
                              std::uint8_t(kCapDataAcknowledged | kCapDataOverTcp)}) {
        SCOPED_TRACE(int(caps));
        sim.reset();
        BoardConfig config;
        config.capabilities = caps;
        config.firstConnectionId = 5;
        startBoard(config);

        std::uint8_t buf[64];
        // The request is built while the arguments are evaluated, so buf is filled before sendLink
        // reads it.
        sendLink(buf, buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, kPort));
        BoardFilter f;
        f.port = kPort;
        auto answer = awaitKind(BoardPacketKind::OpenAnswer, f);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->payloadLength, kMinPayload);
        // This local hides the fixture's open() for the rest of the block, which is why the calls
        // below are written with this->.
        const OpenAnswer open = openAnswerOf(answer->header);
        EXPECT_EQ(open.connectionId, 5);
        EXPECT_EQ(open.dataAcknowledged, (caps & kCapDataAcknowledged) != 0);
        EXPECT_EQ(open.dataOverTcp, (caps & kCapDataOverTcp) != 0);

        // The host's keep-alive repeats the open: same id. Another port: a new one.
        EXPECT_EQ(this->open(kPort), 5);
        EXPECT_EQ(this->open(kPort + 1), 6);

        sendLink(buf, buildHandshake(buf, sizeof buf, HandshakeRequest::Close, 5, kPort));
        // Narrows the filter, which so far asked for the port only, to the connection being
        // closed.
        f.connectionId = 5;
        auto closed = awaitKind(BoardPacketKind::CloseAnswer, f);
        ASSERT_TRUE(closed);
        EXPECT_EQ(closed->header.sequence, kCloseSequence);
        const SimRecord rec = sim->snapshot();
        ASSERT_EQ(rec.connections.size(), 1u);
        EXPECT_EQ(rec.connections[0].port, kPort + 1);
        EXPECT_EQ(rec.counters.closes, 1u);
        sim->stop();
    }
}

// Takes a valid open request and spoils one property per case. The board must stay silent, note
// exactly one violation and open no connection; a check that is too lax shows up as an answer or
// as an entry in connections.
TEST_F(BoardSimTest, MalformedHandshakesAreRecordedAndNotAnswered)
{
    startBoard();
    expectViolations = true;
    struct Case {
        const char* what;
        std::size_t offset; // in the 26-byte request; 26: send 28 bytes
        std::uint8_t value;
    };
    const Case cases[] = {
        {"open with a sequence", 2, 3},
        {"open with a connection id", 1, 9},
        {"port 0", 3, 0},
        {"fragment count 2", 5, 2},
        {"unknown request flag", 7, 0x04},
        {"payload of 20 bytes", 26, 0},
    };
    BoardFilter f;
    f.port = kPort;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim->clearRecord();
        std::uint8_t buf[64] = {};
        std::size_t n = buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, kPort);
        // An offset within the request replaces that byte. The offset 26 lies just past its end
        // and lengthens it instead: 28 bytes go out, the two extra ones zero because buf starts
        // out cleared.
        if (c.offset >= n)
            n += 2;
        else
            buf[c.offset] = c.value;
        sendLink(buf, n);
        EXPECT_FALSE(awaitKind(BoardPacketKind::OpenAnswer, f, 300));
        // The violation may already be there after the silent wait above; waitUntil then has
        // nothing left to wait for. The count must be exactly 1, so a request noted twice fails
        // too.
        EXPECT_TRUE(sim->waitUntil([](const SimRecord& r) { return r.violations.size() == 1; }, 1000));
        EXPECT_TRUE(sim->snapshot().connections.empty());
    }
}

// ---- Messages --------------------------------------------------------------------

TEST_F(BoardSimTest, CommandsAreReassembledKeptAndEchoedInFragments)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    struct Case {
        std::size_t length;
        std::size_t kept; // with the last fragment's padding
        std::uint8_t fragments;
    };
    std::uint8_t sequence = 1;
    // The lengths sit on the edges of fragmenting, where one fragment holds 1472 bytes. 19 bytes
    // are padded to the even length 20. 1473 leaves a single byte for the second fragment, which
    // is padded to 18, giving 1490. 5000 makes three full fragments plus 584 bytes, an even rest
    // that needs no padding.
    for (const Case c : {Case{19, 20, 1}, Case{1472, 1472, 1}, Case{1473, 1490, 2},
                         Case{5000, 5000, 4}}) {
        SCOPED_TRACE(c.length);
        sim->clearRecord();
        const std::vector<std::uint8_t> message = pattern(c.length, sequence);
        sendMessage(HostPacketType::Command, id, sequence, std::uint16_t(100 + sequence), message);

        std::vector<std::uint8_t> reply(8192);
        ReplyReassembler assembler(reply.data(), reply.size(), fragmentPayloadForMtu(kDefaultMtu));
        BoardFilter f;
        f.port = kPort;
        f.connectionId = id;
        // Each fragment is offered to the assembler before the next wait, because that wait
        // replaces the received bytes. The loop ends when the reply is whole, or through the
        // ASSERT when no fragment arrives within a second.
        ReplyReassembler::Step step = ReplyReassembler::Step::Ignored;
        while (step != ReplyReassembler::Step::Complete) {
            auto d = awaitKind(BoardPacketKind::MessageFragment, f);
            ASSERT_TRUE(d) << "reply incomplete";
            EXPECT_EQ(d->header.sequence, sequence);
            EXPECT_EQ(d->header.commandId(), 100 + sequence);
            step = assembler.offer(messageFragmentOf(*d));
        }
        ASSERT_EQ(assembler.length(), c.kept);
        // The assembler writes into this buffer, so it may be cut to size only once the reply is
        // complete.
        reply.resize(c.kept);

        const SimRecord rec = sim->snapshot();
        ASSERT_EQ(rec.messages.size(), 1u);
        const SimMessage& m = rec.messages[0];
        EXPECT_FALSE(m.swath);
        EXPECT_EQ(m.sequence, sequence);
        EXPECT_EQ(m.commandId, 100 + sequence);
        EXPECT_EQ(m.fragmentCount, c.fragments);
        ASSERT_EQ(m.bytes.size(), c.kept);
        // Compares only the length of the original message: the stored bytes can be longer by the
        // padding. The echo below must equal the stored bytes, padding included.
        EXPECT_TRUE(std::equal(message.begin(), message.end(), m.bytes.begin()));
        EXPECT_EQ(reply, m.bytes);
        ++sequence;
    }
}

// 3000 bytes make fragments of 1472, 1472 and 56 bytes, and the board loses the one with index 1.
// A second, whole message on the next sequence shows that the connection still works. The first
// must not appear among the messages but must be counted as incomplete.
TEST_F(BoardSimTest, MessageMissingAFragmentIsNotDelivered)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    SimFaults faults;
    // Lose the second of three fragments.
    faults.dropIf = [](const LinkwellTransportHeader& h, std::size_t) {
        return h.type == std::uint8_t(HostPacketType::Command) && h.fragmentIndex() == 1;
    };
    sim->setFaults(faults);
    sendMessage(HostPacketType::Command, id, 1, 1, pattern(3000, 1));
    // The open request and three fragments, before the knob goes back.
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) { return r.counters.datagramsIn == 4; }, 1000));
    // The faults may be lifted only after all four datagrams were counted, and a dropped one
    // counts as arrived too. Lifted earlier, they could spare the very fragment that has to be
    // lost.
    sim->setFaults(SimFaults());
    sendMessage(HostPacketType::Command, id, 2, 2, pattern(40, 2));
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) { return !r.messages.empty(); }, 1000));
    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(rec.messages.size(), 1u);
    EXPECT_EQ(rec.messages[0].sequence, 2);
    EXPECT_EQ(rec.counters.droppedIn, 1u);
    EXPECT_EQ(rec.counters.incompleteMessages, 1u);
}

// Goes through each status the model can give and expects it unchanged in the acknowledgement.
// Each round uses a new sequence and filters on it, so an acknowledgement from an earlier round
// cannot be taken for the current one.
TEST_F(BoardSimTest, SwathCommandsAreAcknowledgedWithTheModelsStatus)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    std::uint8_t sequence = 10;
    for (SwathAckStatus status : {SwathAckStatus::Accepted, SwathAckStatus::Busy,
                                  SwathAckStatus::Refused, SwathAckStatus::Rejected}) {
        SCOPED_TRACE(toString(status));
        echo->setSwathStatus(status);
        sendMessage(HostPacketType::SwathCommand, id, sequence, 500, pattern(64, sequence));
        BoardFilter f;
        f.port = kPort;
        f.connectionId = id;
        f.swathSequence = sequence;
        auto ack = awaitKind(BoardPacketKind::SwathAck, f);
        ASSERT_TRUE(ack);
        EXPECT_EQ(swathAckStatusOf(ack->header), status);
        ++sequence;
    }
    // No status means that the board sends no acknowledgement at all. The command itself is still
    // taken, so the record ends with five messages.
    echo->setSwathStatus(std::nullopt);
    sendMessage(HostPacketType::SwathCommand, id, sequence, 501, pattern(64, 0));
    BoardFilter f;
    f.port = kPort;
    f.connectionId = id;
    f.swathSequence = sequence;
    EXPECT_FALSE(awaitKind(BoardPacketKind::SwathAck, f, 300));
    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(rec.messages.size(), 5u);
    EXPECT_TRUE(rec.messages[4].swath);
}

// ---- Data ------------------------------------------------------------------------

class BoardDataTest : public BoardSimTest {
protected:
    // Sends a single fragment of a planned transfer, so that a test can leave out, repeat or
    // reorder fragments. The sequence must be that of the message the data belongs to.
    void sendDataFragment(std::uint8_t id, std::uint8_t sequence, const FragmentPlan& plan,
                          std::uint32_t index, const std::vector<std::uint8_t>& data)
    {
        std::vector<std::uint8_t> buf(kDefaultMtu);
        MessageHeader h{id, sequence, kPort, 0};
        const std::size_t n = buildDataFragment(buf.data(), buf.size(), h, plan, index, data.data());
        ASSERT_GT(n, 0u);
        sendLink(buf.data(), n);
    }

    // Resend requests and the final "complete" report arrive as the same packet kind. The caller
    // tells them apart by resendOffsetOf, which gives kTransferComplete for the latter.
    std::optional<LinkDatagram> awaitResend(std::uint8_t id, int timeoutMs = 1000)
    {
        BoardFilter f;
        f.port = kPort;
        f.connectionId = id;
        return awaitKind(BoardPacketKind::ResendRequest, f, timeoutMs);
    }

    void acknowledge(const LinkDatagram& d)
    {
        std::uint8_t buf[64];
        sendLink(buf, buildAcknowledgement(buf, sizeof buf, HostPacketType::ResendAck, d.header));
    }

    // A board that reports on data transfers, where only a gap (no
    // silence) may cause a resend request; its connection id.
    std::uint8_t openReportingBoard()
    {
        BoardConfig config;
        config.capabilities = kCapDataAcknowledged;
        // Five seconds of allowed silence is longer than the one-second default wait of
        // awaitResend, so a request that arrives within it was caused by a gap.
        config.dataStallMs = 5000;
        startBoard(config);
        return open();
    }
};

// 14620 bytes make ten fragments, and number 7 is held back. Fragment 8 reveals the gap, the
// host's send cursor steps back and sends again, and the board reports completion. The model must
// know the expected length before the command goes out, because this length decides when the data
// is whole.
TEST_F(BoardDataTest, LostFragmentIsAskedForAgainAndTheTransferCompletes)
{
    const std::uint8_t id = openReportingBoard();
    ASSERT_NE(id, 0);
    const std::vector<std::uint8_t> data = pattern(10 * 1472 - 100, 3);
    echo->setExpectedDataLength(data.size());
    sendMessage(HostPacketType::SwathCommand, id, 20, 9, pattern(32, 9));

    FragmentPlan plan;
    ASSERT_EQ(planData(data.size(), fragmentPayloadForMtu(kDefaultMtu), plan), FragmentError::None);
    ASSERT_EQ(plan.count, 10u);
    for (std::uint32_t i = 0; i < plan.count; ++i)
        if (i != 7)
            sendDataFragment(id, 20, plan, i, data);

    auto request = awaitResend(id);
    ASSERT_TRUE(request) << "no resend request";
    const std::uint32_t word = resendOffsetOf(request->header);
    // The offset counts 16-bit units, not bytes: 7 * 1472 / 2 = 5152.
    EXPECT_EQ(word, 7u * plan.payloadPerFragment / 2);
    EXPECT_EQ(request->header.sequence, 20);
    acknowledge(*request);

    // Brings the cursor to the end of the plan, the state of a host that has sent everything when
    // the request comes in.
    DataSendCursor cursor(plan);
    for (std::uint32_t i = 0; i < plan.count; ++i)
        cursor.advance();
    cursor.onResendRequest(word);
    // The cursor does not return to the missing fragment itself but five before it, from 7 to 2.
    // So the second pass sends fragments 2 to 9.
    EXPECT_EQ(cursor.next(), 2u);
    for (; !cursor.atEnd(); cursor.advance())
        sendDataFragment(id, 20, plan, cursor.next(), data);

    auto done = awaitResend(id);
    ASSERT_TRUE(done) << "no completion";
    EXPECT_EQ(resendOffsetOf(done->header), kTransferComplete);
    acknowledge(*done);

    // The acknowledgements travel on their own time. Without this wait the snapshot could be taken
    // before the second one has arrived.
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) { return r.acks.size() == 2; }, 1000));
    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(rec.transfers.size(), 1u);
    const SimDataTransfer& t = rec.transfers[0];
    EXPECT_TRUE(t.complete);
    EXPECT_EQ(t.bytes, data);
    EXPECT_EQ(t.sequence, 20);
    // The second pass completes the data at fragment 7; 8 and 9 come too late.
    EXPECT_EQ(t.fragments, 9u + 6u);
    EXPECT_EQ(t.resendRequests, 1u);
    EXPECT_EQ(rec.acks[0].header.type, std::uint8_t(HostPacketType::ResendAck));
    EXPECT_EQ(rec.counters.completions, 1u);
}

// Holds back the last of three fragments. No later fragment can reveal the gap, so only the
// silence timer, 50 ms here, makes the board ask.
TEST_F(BoardDataTest, LostLastFragmentIsAskedForAfterSilence)
{
    BoardConfig config;
    config.capabilities = kCapDataAcknowledged;
    config.dataStallMs = 50;
    startBoard(config);
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    const std::vector<std::uint8_t> data = pattern(3 * 1472, 4);
    echo->setExpectedDataLength(data.size());
    sendMessage(HostPacketType::Command, id, 30, 9, pattern(20, 9));
    FragmentPlan plan;
    planData(data.size(), fragmentPayloadForMtu(kDefaultMtu), plan);
    sendDataFragment(id, 30, plan, 0, data);
    sendDataFragment(id, 30, plan, 1, data);

    auto request = awaitResend(id, 2000);
    ASSERT_TRUE(request);
    // Fragment 2 begins at byte 2944, which is 1472 in units of 16 bits.
    EXPECT_EQ(resendOffsetOf(request->header), 2u * 1472 / 2);
    sendDataFragment(id, 30, plan, 2, data);
    auto done = awaitResend(id);
    ASSERT_TRUE(done);
    EXPECT_EQ(resendOffsetOf(done->header), kTransferComplete);
    EXPECT_EQ(sim->snapshot().transfers.at(0).bytes, data);
}

// A transfer that stays short is asked for again a bounded number of times:
// a host that answers each request by sending again only what the board
// already has (the fragments before the offset) brings it no further and
// does not start the count afresh.
TEST_F(BoardDataTest, AStalledTransferIsAskedForABoundedNumberOfTimes)
{
    BoardConfig config;
    config.capabilities = kCapDataAcknowledged;
    config.dataStallMs = 50;
    startBoard(config);
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    const std::vector<std::uint8_t> data = pattern(3 * 1472, 6);
    echo->setExpectedDataLength(data.size());
    sendMessage(HostPacketType::Command, id, 31, 9, pattern(20, 9));
    FragmentPlan plan;
    planData(data.size(), fragmentPayloadForMtu(kDefaultMtu), plan);
    sendDataFragment(id, 31, plan, 0, data);
    sendDataFragment(id, 31, plan, 1, data);

    unsigned asks = 0;
    // The limit of 40 only ends the loop if the board never stops asking. Normally the loop ends
    // when two seconds pass without a request, far longer than the 50 ms stall time.
    while (asks < 40) {
        auto request = awaitResend(id, 2000);
        if (!request)
            break;
        ++asks;
        EXPECT_EQ(resendOffsetOf(request->header), 2u * 1472 / 2);
        acknowledge(*request);
        // Fragment 1 is already there, so this is traffic without progress. If the board took it
        // for progress, its count would start afresh and the loop would run to its limit.
        sendDataFragment(id, 31, plan, 1, data);
    }
    EXPECT_EQ(asks, 20u) << "the board's asks after a stall have no bound";
    EXPECT_FALSE(sim->snapshot().transfers.at(0).complete);
}

// A swath model that keeps the data it was handed and replies with a
// fixed message.
class KeepingSwathModel : public EchoBoardModel {
public:
    // The board calls this while the test may be reading, hence the lock here and in the getters.
    // The call count lets the test see that the data was handed over once and not again.
    std::vector<std::uint8_t> onSwathDataComplete(const SimMessage&, const std::vector<std::uint8_t>& data) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_data = data;
        ++m_calls;
        return std::vector<std::uint8_t>(20, 0x5A);
    }
    // Returns a copy made under the lock, so the caller can go on using it while the model
    // changes.
    std::vector<std::uint8_t> data() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_data;
    }
    int calls() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::uint8_t> m_data;
    int m_calls = 0;
};

// Megabytes of swath data, one fragment late, reach the record and the
// model whole: the model gets the bytes cut to the announced length (the
// last fragment came padded), after the board said the transfer is complete.
TEST_F(BoardDataTest, LargeSwathDataReachesTheModelWholeAfterAGap)
{
    // The model must be in echo before the board starts, as startBoard hands echo to the board.
    // The separate pointer keeps the derived type, which calls() and data() need.
    const auto model = std::make_shared<KeepingSwathModel>();
    echo = model;
    const std::uint8_t id = openReportingBoard();
    ASSERT_NE(id, 0);
    // 1573865 bytes make 1070 fragments. The last one carries 297 bytes, an odd number, so it is
    // padded, and the model must still get the data without the pad byte.
    const std::vector<std::uint8_t> data = pattern((3u << 19) + 1001, 8); // 1.5 MB, an odd length
    model->setExpectedDataLength(data.size());
    sendMessage(HostPacketType::SwathCommand, id, 50, 9, pattern(32, 9));

    FragmentPlan plan;
    ASSERT_EQ(planData(data.size(), fragmentPayloadForMtu(kDefaultMtu), plan), FragmentError::None);
    // Fragment 900 begins at byte 1324800, so the requested offset is 662400 units, a value that
    // does not fit in 16 bits.
    const std::uint32_t late = 900; // beyond the first megabyte
    ASSERT_GT(plan.count, late + 1);
    for (std::uint32_t i = 0; i < plan.count; ++i)
        if (i != late)
            sendDataFragment(id, 50, plan, i, data);
    auto request = awaitResend(id, 5000);
    ASSERT_TRUE(request) << "no resend request";
    EXPECT_EQ(resendOffsetOf(request->header), late * plan.payloadPerFragment / 2);
    acknowledge(*request);
    // Only the missing fragment is sent, not the ones after it. The transfer can complete only if
    // the board kept everything that arrived behind the gap.
    sendDataFragment(id, 50, plan, late, data);

    auto done = awaitResend(id, 5000);
    ASSERT_TRUE(done) << "no completion";
    EXPECT_EQ(resendOffsetOf(done->header), kTransferComplete);
    acknowledge(*done);
    BoardFilter f;
    f.port = kPort;
    f.connectionId = id;
    // The wait for the completion would have dropped a reply that came earlier. Finding it here
    // shows that the board reports completion first and replies afterwards.
    auto reply = awaitKind(BoardPacketKind::MessageFragment, f, 5000);
    ASSERT_TRUE(reply) << "no reply to the swath";
    EXPECT_EQ(reply->header.sequence, 50);

    EXPECT_EQ(model->calls(), 1);
    EXPECT_TRUE(model->data() == data) << "the model got " << model->data().size() << " bytes";
    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(rec.transfers.size(), 1u);
    EXPECT_TRUE(rec.transfers[0].complete);
    EXPECT_TRUE(rec.transfers[0].bytes == data);
    EXPECT_EQ(rec.counters.resendRequests, 1u);
}

// The board has no data acknowledgement among its capabilities, so it must neither ask again nor
// report completion. It still sorts the fragments into transfers: 4000 bytes as three fragments,
// then a new transfer of one fragment on the same sequence.
TEST_F(BoardDataTest, WithoutAcknowledgedDataTheBoardOnlyKeepsTheBytes)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    sendMessage(HostPacketType::Command, id, 40, 9, pattern(20, 9));
    const std::vector<std::uint8_t> first = pattern(4000, 5);
    const std::vector<std::uint8_t> second = pattern(100, 6);
    FragmentPlan plan;
    planData(first.size(), fragmentPayloadForMtu(kDefaultMtu), plan);
    for (std::uint32_t i = 0; i < plan.count; ++i)
        sendDataFragment(id, 40, plan, i, first);
    // A second transfer on the same sequence starts again at offset 0.
    planData(second.size(), fragmentPayloadForMtu(kDefaultMtu), plan);
    sendDataFragment(id, 40, plan, 0, second);
    // The size is tested before the second entry is read, since the condition is also evaluated
    // while fewer transfers exist.
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) {
        return r.transfers.size() == 2 && r.transfers[1].fragments == 1;
    }, 1000));
    EXPECT_FALSE(awaitResend(id, 200));
    const SimRecord rec = sim->snapshot();
    EXPECT_EQ(rec.transfers[0].bytes, first); // 4000 - 2 * 1472 = 1056: no padding needed
    EXPECT_EQ(rec.transfers[1].bytes, second);
    EXPECT_EQ(rec.counters.resendRequests, 0u);
}

// A board that takes transfer after transfer holds the bytes of the newest
// ones only, as many as configured; the older ones keep their length and
// digest. Its run-time commands answer from the record without copying any
// of those bytes.
TEST_F(BoardDataTest, OnlyTheNewestTransfersKeepTheirBytes)
{
    // Five transfers go to a board that keeps two. Their lengths run from 3000 to 3008 in steps of
    // two, so each can be recognised by its length alone.
    BoardConfig config;
    config.keepTransfers = 2;
    startBoard(config);
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    sendMessage(HostPacketType::Command, id, 40, 9, pattern(20, 9));
    std::vector<std::vector<std::uint8_t>> sent;
    for (unsigned k = 0; k < 5; ++k) {
        // Three fragments each, the last one long enough to need no padding.
        sent.push_back(pattern(3000 + 2 * k, 20 + k));
        const std::size_t size = sent.back().size();
        FragmentPlan plan;
        planData(size, fragmentPayloadForMtu(kDefaultMtu), plan);
        for (std::uint32_t i = 0; i < plan.count; ++i)
            sendDataFragment(id, 40, plan, i, sent.back());
        // Waits until this transfer is whole before the next one starts, so that entry k of the
        // record belongs to sent[k].
        ASSERT_TRUE(sim->waitUntil([&](const SimRecord& r) {
            return r.transfers.size() == k + 1 && r.transfers[k].length == size;
        }, 2000)) << "transfer " << k;
    }

    // The null pointer stands for the absent printer model, as in boardsim when it runs the echo
    // model.
    BoardSimConsole console(*sim, echo, nullptr);
    for (const char* line : {"stats", "transfers", "messages", "tcp"}) {
        std::ostringstream out;
        EXPECT_TRUE(console.handle(line, out));
        EXPECT_NE(out.str().find("ok\n"), std::string::npos) << out.str();
        if (std::string(line) == "transfers") {
            EXPECT_NE(out.str().find("length=3008 digest="), std::string::npos) << out.str();
        }
    }
    // Must come before the snapshot below, which copies the kept bytes and raises this count.
    EXPECT_EQ(sim->copiedDataBytes(), 0u) << "a command copied the record's data";

    const SimRecord summary = sim->summary();
    const SimRecord rec = sim->snapshot();
    ASSERT_EQ(summary.transfers.size(), 5u);
    ASSERT_EQ(rec.transfers.size(), 5u);
    for (unsigned k = 0; k < 5; ++k) {
        SCOPED_TRACE("transfer " + std::to_string(k));
        // Of the five transfers, 0 to 2 have given up their bytes and 3 and 4 still hold them.
        const bool kept = k >= 3;
        EXPECT_EQ(summary.transfers[k].length, sent[k].size());
        EXPECT_TRUE(summary.transfers[k].bytes.empty());
        EXPECT_EQ(rec.transfers[k].released, !kept);
        EXPECT_EQ(rec.transfers[k].length, sent[k].size());
        if (kept) {
            EXPECT_TRUE(rec.transfers[k].bytes == sent[k]);
        } else {
            EXPECT_TRUE(rec.transfers[k].bytes.empty());
            // The digest is all that is left of the content of a released transfer, so it is
            // compared with one computed from the bytes that were sent.
            EXPECT_EQ(rec.transfers[k].digest, simDigest(sent[k].data(), sent[k].size()));
        }
    }
    EXPECT_EQ(sim->copiedDataBytes(), sent[3].size() + sent[4].size()) << "the snapshot's copy is counted";
}

// Sends 300000 bytes over TCP to the port that belongs to the link port, and expects the board to
// record them as one stream under that link port.
TEST_F(BoardSimTest, SideChannelKeepsEveryByte)
{
    startBoard();
    ASSERT_NE(open(), 0);
    Fd tcp(lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_STREAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(sideChannelPort(kPort));
    to.sin_addr.s_addr = boardIp;
    ASSERT_EQ(connect(tcp.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
    const std::vector<std::uint8_t> data = pattern(300000, 8);
    std::size_t sent = 0;
    // send may take fewer bytes than offered, so the loop goes on from where the last call
    // stopped.
    while (sent < data.size()) {
        const ssize_t n = send(tcp.fd, data.data() + sent, data.size() - sent, 0);
        ASSERT_GT(n, 0);
        sent += std::size_t(n);
    }
    // The board marks the stream as closed only when the host ends it, so the socket is closed
    // here and not at the end of the scope. Setting fd to -1 keeps the destructor from closing the
    // number again.
    close(tcp.fd);
    tcp.fd = -1;
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) {
        return r.tcpStreams.size() == 1 && r.tcpStreams[0].closed;
    }, 5000));
    const SimRecord rec = sim->snapshot();
    EXPECT_EQ(rec.tcpStreams[0].port, kPort);
    EXPECT_EQ(rec.tcpStreams[0].bytes, data);
}

TEST_F(BoardSimTest, ConnectionTestServiceAnswersItsRequestWithTheBoardInformation)
{
    BoardConfig config;
    config.testServicePort = 7002;
    BoardInfo info;
    info.probeValue = 33;
    info.groupMarker = kGroupMarkerKind1;
    echo->setBoardInfo(info);
    startBoard(config);
    // Opens a connection for each request and returns the answer, empty if there was none. It uses
    // EXPECT throughout because ASSERT is not allowed in a function that returns a value.
    const auto ask = [&](const std::vector<std::uint8_t>& request) {
        Fd tcp(lan.lab->openSocket(lan.hostNs, AF_INET, SOCK_STREAM, 0));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(config.testServicePort);
        to.sin_addr.s_addr = boardIp;
        EXPECT_EQ(connect(tcp.fd, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << std::strerror(errno);
        EXPECT_EQ(send(tcp.fd, request.data(), request.size(), 0), ssize_t(request.size()));
        // Bounds the read to three seconds, so a board that neither answers nor closes fails the
        // test and does not hang it.
        const timeval limit{3, 0};
        setsockopt(tcp.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::vector<std::uint8_t> answer(1500);
        // MSG_WAITALL collects the answer even if it arrives in pieces. A shorter answer than 1500
        // bytes is returned when the board closes the connection or the time limit passes.
        const ssize_t n = recv(tcp.fd, answer.data(), answer.size(), MSG_WAITALL);
        // recv gives -1 on an error or timeout and 0 on a close without data; both become an empty
        // answer.
        answer.resize(std::size_t(std::max<ssize_t>(n, 0)));
        return answer;
    };

    std::vector<std::uint8_t> request(kDirectLinkTestRequestSize);
    buildDirectLinkTestRequest(request.data(), request.size());
    const std::vector<std::uint8_t> answer = ask(request);
    ASSERT_GE(answer.size(), kDirectLinkTestMinAnswer);
    BoardInfo parsed;
    ASSERT_EQ(parseBoardInfoReply(answer.data(), answer.size(), parsed), BoardInfoError::None);
    EXPECT_EQ(parsed.probeValue, 33);
    EXPECT_EQ(parsed.groupKind, 1);

    // Anything else is refused, unanswered, and kept as the host's fault.
    expectViolations = true;
    EXPECT_TRUE(ask(pattern(64, 5)).empty());
    const SimRecord rec = sim->snapshot();
    EXPECT_EQ(rec.counters.testRequests, 2u);
    EXPECT_EQ(rec.counters.testAnswers, 1u);
    EXPECT_EQ(rec.violations.size(), 1u);
}

// ---- Faults ----------------------------------------------------------------------

TEST_F(BoardSimTest, DropRatiosReallyDrop)
{
    startBoard();
    struct Case {
        double in, out;
        int sent;
        int answeredLow, answeredHigh;
    };
    // The bounds leave room for chance around the expected number: 5 percent loss on 400 requests
    // leaves about 380 answers, and half of 300 is 150. Without loss, and with total loss, the
    // number must be exact.
    const Case cases[] = {
        {0.0, 0.0, 200, 200, 200},
        {0.05, 0.0, 400, 360, 395},  // about 380
        {0.0, 0.5, 300, 110, 190},   // about 150
        {1.0, 0.0, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "in " << c.in << " out " << c.out);
        sim->clearRecord();
        SimFaults faults;
        faults.dropInRatio = c.in;
        faults.dropOutRatio = c.out;
        faults.seed = 42;
        sim->setFaults(faults);
        std::uint8_t buf[64];
        const std::size_t n = buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, kPort);
        for (int i = 0; i < c.sent; ++i)
            sendLink(buf, n);
        // The count of arrivals includes the dropped requests, so it reaches the full number in
        // every case, even when all are dropped.
        ASSERT_TRUE(sim->waitUntil([&](const SimRecord& r) {
            return r.counters.datagramsIn == std::uint64_t(c.sent);
        }, 5000));
        BoardFilter f;
        f.port = kPort;
        int answered = 0;
        // Reads the queued answers until 200 ms pass without one. This also empties the socket, so
        // no answer is left over for the next case.
        while (awaitKind(BoardPacketKind::OpenAnswer, f, 200))
            ++answered;
        const SimRecord rec = sim->snapshot();
        EXPECT_GE(answered, c.answeredLow);
        EXPECT_LE(answered, c.answeredHigh);
        // Checks the board's own bookkeeping, which must add up exactly whatever chance did: a
        // request is either dropped or handled as an open, and an open's answer is either sent or
        // dropped. What was sent must equal what the host received.
        EXPECT_EQ(rec.counters.droppedIn + rec.counters.opens, std::uint64_t(c.sent));
        EXPECT_EQ(rec.counters.datagramsOut, std::uint64_t(answered));
        EXPECT_EQ(rec.counters.datagramsOut + rec.counters.droppedOut, rec.counters.opens);
    }
}

TEST_F(BoardSimTest, DelayHoldsAnswersBack)
{
    startBoard();
    SimFaults faults;
    faults.delayMs = 300;
    sim->setFaults(faults);
    const auto start = Clock::now();
    ASSERT_NE(open(), 0);
    // Asks for 290 ms where 300 are set, which leaves 10 ms for differences in timing. The delay
    // must stay below the one-second wait inside open(), or the handshake would fail first.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_TRUE(sim->waitUntil([](const SimRecord& r) { return r.counters.delayedOut == 1; }, 1000))
        << "the held answer counts once it has left";
}

TEST_F(BoardSimTest, RestartForgetsConnectionsAndComesBackOnAnotherAddress)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_EQ(id, 1);
    ASSERT_EQ(open(kPort + 1), 2);
    // The restart moves the board to another address in the same subnet and keeps it silent for
    // 400 ms. The connections with ids 1 and 2 must be gone at once, not only when the silence
    // ends.
    ASSERT_TRUE(sim->restart("196.12.0.20/24", 400));
    const std::uint32_t newIp = ipv4FromText("196.12.0.20");
    EXPECT_EQ(sim->ip(), newIp);
    EXPECT_TRUE(sim->snapshot().connections.empty());

    // The request goes out during the silence and must get no answer at all, not a late one
    // either: open() listens for a full second, well past the 400 ms.
    EXPECT_EQ(open(kPort, newIp), 0) << "answered while down";
    EXPECT_GE(sim->snapshot().counters.ignoredSilent, 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(400)); // the rest of the downtime

    // A message on the connection from before the restart is not taken.
    boardIp = newIp;
    // Uses id 1 from before the restart. It has to be sent before the next open, because ids begin
    // at 1 again and the same number would then name a valid connection.
    sendMessage(HostPacketType::Command, id, 1, 1, pattern(20, 1));
    ASSERT_TRUE(sim->waitUntil([](const SimRecord& r) { return r.counters.unknownConnection == 1; },
                               1000));
    // Connection ids start over after a restart.
    EXPECT_EQ(open(kPort, newIp), 1);
    const SimRecord rec = sim->snapshot();
    EXPECT_EQ(rec.restarts, 1u);
    EXPECT_TRUE(rec.messages.empty());
}

TEST_F(BoardSimTest, NoticesReachTheHostAndTheirAcknowledgementsAreKept)
{
    startBoard();
    const std::uint8_t id = open();
    ASSERT_NE(id, 0);
    BoardFilter f;
    f.port = kPort;
    f.connectionId = id;
    struct Case {
        std::uint8_t kind;
        BoardPacketKind expected;
        HostPacketType ack;
    };
    // For each notice kind the host answers with the matching acknowledgement type, built from the
    // notice's own header. The board must record it with the same sequence, connection and port.
    for (const Case c : {Case{kNotice41TypeValue, BoardPacketKind::Notice41, HostPacketType::Notice41Ack},
                         Case{kNotice44TypeValue, BoardPacketKind::Notice44, HostPacketType::Notice44Ack}}) {
        ASSERT_TRUE(sim->sendNotice(c.kind));
        auto notice = awaitKind(c.expected, f);
        ASSERT_TRUE(notice);
        std::uint8_t buf[64];
        sendLink(buf, buildAcknowledgement(buf, sizeof buf, c.ack, notice->header));
        // The list is checked for entries before back() is read, and the type is compared because
        // the first round's acknowledgement is still in the record during the second.
        ASSERT_TRUE(sim->waitUntil([&](const SimRecord& r) {
            return !r.acks.empty() && r.acks.back().header.type == std::uint8_t(c.ack);
        }, 1000));
        const LinkwellTransportHeader h = sim->snapshot().acks.back().header;
        EXPECT_EQ(h.sequence, notice->header.sequence);
        EXPECT_EQ(h.connectionIdFromHost(), id);
        EXPECT_EQ(h.portFromHost(), kPort);
    }
    // 0x42 is neither of the two notice kinds, so the call must report failure although a
    // connection is open.
    EXPECT_FALSE(sim->sendNotice(0x42));
}

// Opens two connections and filters for the second one's port and id, so a notice sent on the
// first would not be accepted. A port without a connection must make the call return false.
TEST_F(BoardSimTest, ANoticeGoesToTheConnectionOfThePortAskedFor)
{
    startBoard();
    ASSERT_NE(open(), 0);
    const std::uint8_t second = open(kPort + 1);
    ASSERT_NE(second, 0);
    BoardFilter f;
    f.port = kPort + 1;
    f.connectionId = second;
    ASSERT_TRUE(sim->sendNoticeOn(kPort + 1, kNotice41TypeValue));
    EXPECT_TRUE(awaitKind(BoardPacketKind::Notice41, f)) << "no notice on the second connection";
    EXPECT_FALSE(sim->sendNoticeOn(kPort + 2, kNotice41TypeValue)) << "no connection has that port";
}
