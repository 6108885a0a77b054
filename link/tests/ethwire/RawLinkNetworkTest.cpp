// The raw-socket link against the simulated board, over real sockets in
// private network namespaces: a host namespace with one adapter and a board
// namespace, joined by a veth pair. Nothing leaves the lab.

#include "ethwire/CLinkwell2.h"
#include "ethwire/GvcpDiscovery.h"
#include "ethwire/GvcpPackets.h"
#include "ethwire/GvcpSettings.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"

#include "testsupport/LinkTestKit.h"
#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace {

using namespace ethwire;
using wiretest::Bytes;
using wiretest::pattern;

class RawLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "raw sockets and network namespaces need root: " << why;
        m_lan = testkit::makeBoardLan();
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        m_recorder.install();
        m_model = std::make_shared<testkit::EchoBoardModel>();
    }

    void TearDown() override
    {
        m_links.clear();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
        m_hostScope.reset();
        m_recorder.remove();
    }

    void startBoard(std::uint8_t capabilities)
    {
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.capabilities = capabilities;
        config.model = m_model;
        m_sim = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_sim->start()) << m_sim->error();
    }

    CLinkwell2* openLink(const LinkOptions& options = LinkOptions())
    {
        m_links.emplace_back(CLinkwell2::Create(options));
        CLinkwell2* link = m_links.back().get();
        if (link == nullptr)
            return nullptr;
        const auto& host = m_lan.host[0];
        const auto& board = m_lan.boards[0];
        if (!link->Open(host.mac, board.mac, host.ip, board.ip, kOpenTimeLimitMs))
            return nullptr;
        return link;
    }

    // Sends a command and takes its reply, trying again with the resend flag
    // until the deadline: the way callers mend a lost command.
    Bytes exchange(CLinkwell2& link, const Bytes& command, std::uint32_t deadlineMs = 3000)
    {
        MyTimer deadline(deadlineMs);
        bool resend = false;
        do {
            link.CleanRecvBuffer();
            if (link.SendCMD(command.data(), int(command.size()), resend)) {
                Bytes reply(CLinkwell2::kBufferSize * 16);
                std::uint8_t flag = 0xFF;
                const int n = link.Receive(reply.data(), int(reply.size()), &flag, 500);
                if (n > 0) {
                    EXPECT_EQ(flag, 0);
                    reply.resize(std::size_t(n));
                    return reply;
                }
            }
            resend = true;
        } while (!deadline.Expired());
        return {};
    }

    std::vector<std::string> messages() { return m_recorder.messages(); }

    // For the receiver on its own: a raw socket of the link protocol on the
    // host adapter, and one in the board's namespace that sends to it.
    struct BoardWire {
        Socket rx;
        Socket tx;
        std::uint32_t hostIp = 0;
        bool send(const Bytes& d) const
        {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_addr.s_addr = hostIp;
            return sendto(tx.get(), d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to)
                == ssize_t(d.size());
        }
    };
    BoardWire boardWire()
    {
        BoardWire w;
        int error = 0;
        w.rx = openRawLinkSocket(CLinkwell2::kProtocol, m_lan.host[0].ip, error);
        w.tx = Socket(m_lan.lab->openSocket(m_lan.boards[0].netns, AF_INET, SOCK_RAW, CLinkwell2::kProtocol));
        w.hostIp = m_lan.host[0].ip;
        EXPECT_TRUE(w.rx.valid()) << error;
        EXPECT_TRUE(w.tx.valid());
        return w;
    }
    // A board packet of 26 bytes: type, the host's port, sequence, and a
    // connection id.
    static Bytes boardPacket(std::uint8_t type, std::uint8_t port, std::uint8_t sequence)
    {
        Bytes d(26, 0);
        d[0] = type;
        d[1] = port;
        d[2] = sequence;
        d[3] = 0x35;
        return d;
    }

    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::shared_ptr<testkit::EchoBoardModel> m_model;
    std::unique_ptr<testkit::BoardSim> m_sim;
    std::vector<std::unique_ptr<CLinkwell2>> m_links;
    linktest::MessageRecorder m_recorder;
};

TEST_F(RawLinkTest, OpensAndExchangesCommandsOfOneAndSeveralFragments)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr) << "open failed";
    EXPECT_NE(link->ConnectionId(), 0);

    const auto record = m_sim->snapshot();
    ASSERT_EQ(record.connections.size(), 1u);
    EXPECT_EQ(record.connections[0].port, link->PortNumber());
    EXPECT_EQ(record.connections[0].connectionId, link->ConnectionId());

    for (const std::size_t size : {std::size_t(100), std::size_t(1472), std::size_t(5000), std::size_t(40000)}) {
        SCOPED_TRACE(size);
        const Bytes command = pattern(size, std::uint32_t(size));
        EXPECT_EQ(exchange(*link, command), command);
    }
    EXPECT_TRUE(m_sim->snapshot().violations.empty());

    // The board answers the close at once; the link still gives it its
    // pause before looking, and does not wait out the whole limit.
    MyTimer closing(0);
    link->Close();
    EXPECT_GE(closing.Elapsed(), kClosePauseMs);
    EXPECT_LT(closing.Elapsed(), kCloseAnswerLimitMs);
    EXPECT_FALSE(link->IsOpen());
    EXPECT_EQ(m_sim->snapshot().counters.closes, 1u);
    EXPECT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 2000));
}

// The link's raw socket is bound to the local address only while the host
// holds it; without it the link still reaches the board by the routes.
TEST_F(RawLinkTest, OpensWhenTheLocalAddressIsNoLongerTheHosts)
{
    startBoard(0);
    m_links.emplace_back(CLinkwell2::Create());
    CLinkwell2* link = m_links.back().get();
    ASSERT_NE(link, nullptr);
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    ASSERT_TRUE(link->Open(host.mac, board.mac, plat::netIpv4(196, 12, 0, 199), board.ip, kOpenTimeLimitMs));
    const Bytes command = pattern(700, 12);
    EXPECT_EQ(exchange(*link, command), command);
    EXPECT_TRUE(messages().empty()) << messages().front();
}

TEST_F(RawLinkTest, AReplyLargerThanTheBufferIsNeverReportedAsReceived)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    const Bytes command = pattern(5000, 7);

    // Exactly sized, so that a write past it is caught.
    Bytes small(4000);
    std::uint8_t flag = 0;
    ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), false));
    EXPECT_EQ(link->Receive(small.data(), int(small.size()), &flag, 1000), 0);

    Bytes tiny(17);
    EXPECT_EQ(link->Receive(tiny.data(), int(tiny.size()), &flag, 1000), 0);

    // The link is still good for replies that fit.
    EXPECT_EQ(exchange(*link, command), command);
}

// The command sender releases a link while a command may still wait for a
// quiet board's reply: the close ends that wait instead of queueing behind
// it, and the link opens and answers again afterwards.
TEST_F(RawLinkTest, CloseEndsAReplyAwaitedInAnotherThreadAndTheLinkOpensAgain)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    Bytes reply(4096);
    std::uint8_t flag = 0;
    linktest::expectCloseEndsAWaitingReceive(
        [&] { return link->Receive(reply.data(), int(reply.size()), &flag, linktest::kLongReceiveMs); },
        [&] { link->Close(); });
    EXPECT_FALSE(link->IsOpen());

    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    ASSERT_TRUE(link->Open(host.mac, board.mac, host.ip, board.ip, kOpenTimeLimitMs));
    const Bytes command = pattern(300, 5);
    EXPECT_EQ(exchange(*link, command), command);
}

// A swath command that the board acknowledged, tried again as the command
// sender does when a loaded machine misses the acknowledgement's window.
static bool acknowledgedSwathCommand(CLinkwell2& link)
{
    const Bytes command = pattern(40, 5);
    int acknowledged = 0;
    for (int attempt = 0; attempt < 20 && acknowledged != 1; ++attempt)
        acknowledged = link.SendSwathCMD(command.data(), int(command.size()), attempt > 0);
    return acknowledged == 1;
}

// After a swath's data the link listens for the board's confirmation (ten
// seconds unless changed; here longer than the test waits). The command
// sender releases a link while a swath thread may wait there for a quiet
// board: the close ends that wait, and the send reports failure.
TEST_F(RawLinkTest, CloseEndsTheWaitForASwathsDataConfirmation)
{
    startBoard(kCapDataAcknowledged);
    m_model->setExpectedDataLength(0); // the board never confirms
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataAcknowledged());
    link->ResetSwathDataWaitTimeout(linktest::kLongReceiveMs);
    ASSERT_TRUE(acknowledgedSwathCommand(*link));
    const Bytes data = pattern(200000, 3);

    std::mutex lock;
    std::condition_variable changed;
    std::optional<bool> sent;
    bool closed = false;
    std::thread sender([&] {
        const bool ok = link->SendSwathData(data.data(), data.size());
        {
            std::lock_guard<std::mutex> guard(lock);
            sent = ok;
        }
        changed.notify_all();
    });
    // Every byte is at the board: the link now only waits for its word.
    const bool arrived = m_sim->waitUntil(
        [&](const testkit::SimRecord& r) {
            return !r.transfers.empty() && r.transfers.back().bytes.size() >= data.size();
        },
        20000);
    EXPECT_TRUE(arrived) << "the swath's data never reached the board";
    std::thread closer([&] {
        link->Close();
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
        }
        changed.notify_all();
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, linktest::kCloseDeadline, [&] { return closed && sent.has_value(); }))
            << "the close waited for the data's confirmation time";
    }
    closer.join();
    sender.join();
    ASSERT_TRUE(sent.has_value());
    EXPECT_FALSE(*sent) << "data whose confirmation never came was reported sent";
    EXPECT_FALSE(link->IsOpen());
}

// A data send running in a thread of its own, whose end the test waits for
// with a deadline. Whatever the test found, the send has ended when it goes:
// a send still running is ended by closing its link.
class DataSendInThread {
public:
    DataSendInThread(CLinkwell2& link, const Bytes& data) : m_link(link)
    {
        m_thread = std::thread([this, &data] {
            const bool ok = m_link.SendSwathData(data.data(), data.size());
            {
                std::lock_guard<std::mutex> guard(m_lock);
                m_result = ok;
            }
            m_changed.notify_all();
        });
    }
    ~DataSendInThread()
    {
        if (!waitFor(std::chrono::seconds(0)))
            m_link.Close();
        m_thread.join();
    }
    // The send's result, once it ended within `deadline`.
    std::optional<bool> waitFor(std::chrono::milliseconds deadline)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, deadline, [&] { return m_result.has_value(); });
        return m_result;
    }

private:
    CLinkwell2& m_link;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::optional<bool> m_result;
    std::thread m_thread;
};

// A Stop (the data cancelled) while the link waits for the board's word
// that it has every byte: the send fails, and the link tells that its last
// byte left all the same (the board may hold the swath whole), unlike a send
// the Stop cut short before it.
TEST_F(RawLinkTest, AStopAfterTheLastByteLeftIsToldApartFromOneBeforeIt)
{
    startBoard(kCapDataAcknowledged);
    m_model->setExpectedDataLength(0); // the board never confirms
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataAcknowledged());
    link->ResetSwathDataWaitTimeout(linktest::kLongReceiveMs);
    ASSERT_TRUE(acknowledgedSwathCommand(*link));
    const Bytes data = pattern(200000, 4);
    DataSendInThread send(*link, data);
    ASSERT_TRUE(m_sim->waitUntil(
        [&](const testkit::SimRecord& r) {
            return !r.transfers.empty() && r.transfers.back().bytes.size() >= data.size();
        },
        20000))
        << "the swath's data never reached the board";
    link->CancelData();
    const std::optional<bool> sent = send.waitFor(std::chrono::seconds(10));
    ASSERT_TRUE(sent.has_value()) << "the Stop did not end the wait for the board's word";
    EXPECT_FALSE(*sent) << "data whose confirmation never came was reported sent";
    EXPECT_TRUE(link->LastDataLeftWhole()) << "every byte left, yet the link says it stopped short";
}

// A board that asks for one offset over and over: every request is served,
// but the board gets no further, so the swath is given up once the board's
// confirmed offset has stood still for the link's limit. The board asks far
// more often than its own limit on asks after a stall. A request past the
// data in the middle of the stall gets the board no further either: the
// limit still counts from where the board stopped, so the send ends before
// a limit counted from that request could have.
TEST_F(RawLinkTest, ASwathWhoseBoardAsksForOneOffsetForEverIsGivenUpByTime)
{
    constexpr std::uint32_t kStallLimitMs = 4000;
    constexpr std::uint32_t kPastAskMs = kStallLimitMs / 2;
    startBoard(kCapDataAcknowledged);
    const Bytes data = pattern(600000, 21);
    m_model->setExpectedDataLength(data.size());
    LinkOptions options;
    options.dataStallLimitMs = kStallLimitMs;
    CLinkwell2* link = openLink(options);
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataAcknowledged());

    const struct {
        const char* board;
        bool asksPastTheData;
    } cases[] = {{"asks for its offset alone", false}, {"asks once past the data in the middle", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        testkit::SimFaults faults;
        faults.holdDataAt = 150000;
        if (c.asksPastTheData)
            faults.askPastDataHeldMs = kPastAskMs;
        // The last row's transfer goes before the faults could reach it.
        m_sim->clearRecord();
        m_sim->setFaults(faults);
        ASSERT_TRUE(acknowledgedSwathCommand(*link));
        const std::uint8_t sequence = link->LastSequence();

        const MyTimer sending(0);
        std::optional<MyTimer> asking; // from the board's first request
        std::optional<bool> sent;
        {
            DataSendInThread send(*link, data);
            const bool asked = m_sim->waitUntil(
                [&](const testkit::SimRecord& r) {
                    return std::any_of(r.transfers.begin(), r.transfers.end(), [&](const testkit::SimDataTransfer& x) {
                        return x.sequence == sequence && x.resendRequests > 0;
                    });
                },
                30000);
            if (asked)
                asking.emplace(0);
            sent = send.waitFor(std::chrono::milliseconds(kStallLimitMs) + std::chrono::seconds(30));
        }
        const std::uint32_t elapsed = sending.Elapsed();
        ASSERT_TRUE(asking.has_value()) << "the board never asked for the held data";
        const std::uint32_t sinceAsking = asking->Elapsed();
        ASSERT_TRUE(sent.has_value()) << "the data was resent on every request without end";
        EXPECT_FALSE(*sent) << "data the board never took was reported sent";
        EXPECT_GE(elapsed, kStallLimitMs) << "given up before the board had stood still for the limit";

        const auto record = m_sim->summary();
        const auto own = std::find_if(record.transfers.begin(), record.transfers.end(),
                                      [&](const testkit::SimDataTransfer& x) { return x.sequence == sequence; });
        ASSERT_NE(own, record.transfers.end());
        EXPECT_FALSE(own->complete);
        EXPECT_GT(own->resendRequests, 20u) << "the board stopped asking by itself";
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
        if (c.asksPastTheData) {
            // The board stood still just before its first request, and asked
            // past the data kPastAskMs into the hold: counted from there the
            // limit ends about kStallLimitMs after that first request, counted
            // from the request past the data kPastAskMs later. Half way
            // between tells them apart, however long the data took to reach
            // the hold on a loaded machine.
            ASSERT_EQ(own->pastDataAsks, 1u) << "the board never asked past the data";
            EXPECT_LT(sinceAsking, kStallLimitMs + kPastAskMs / 2) << "the request past the data counted as progress";
        }
    }

    // The link is good for the next swath.
    m_sim->setFaults(testkit::SimFaults());
    m_sim->clearRecord();
    ASSERT_TRUE(acknowledgedSwathCommand(*link));
    const std::uint8_t sequence = link->LastSequence();
    EXPECT_TRUE(link->SendSwathData(data.data(), data.size()));
    EXPECT_TRUE(m_sim->waitUntil(
        [&](const testkit::SimRecord& r) {
            return std::any_of(r.transfers.begin(), r.transfers.end(), [&](const testkit::SimDataTransfer& x) {
                return x.complete && x.sequence == sequence;
            });
        },
        5000));
}

// A board that asks for its offset a number of times and then takes the
// data gets every byte: its asks are served as long as it gets further.
TEST_F(RawLinkTest, ABoardThatAsksSeveralTimesAndThenGoesOnGetsTheWholeSwath)
{
    startBoard(kCapDataAcknowledged);
    const Bytes data = pattern(900000, 22);
    m_model->setExpectedDataLength(data.size());
    LinkOptions options;
    // The board's place stands still while it asks: its thirty asks, each
    // served with the rest of the swath, must fit in the limit also on a
    // loaded machine.
    options.dataStallLimitMs = 15000;
    CLinkwell2* link = openLink(options);
    ASSERT_NE(link, nullptr);
    link->ResetSwathDataWaitTimeout(linktest::kLongReceiveMs);
    const struct {
        std::uint64_t heldAt;
        unsigned asks;
    } cases[] = {{0, 3}, {150000, 30}, {data.size() - 100, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heldAt);
        testkit::SimFaults faults;
        faults.holdDataAt = c.heldAt;
        faults.holdDataAsks = c.asks;
        m_sim->setFaults(faults);
        m_sim->clearRecord();
        ASSERT_TRUE(acknowledgedSwathCommand(*link));
        const std::uint8_t sequence = link->LastSequence();
        EXPECT_TRUE(link->SendSwathData(data.data(), data.size()));
        // Fragments of the last row still on their way make records of
        // their own once the record is cleared: the row's transfer is the
        // one of its swath command's sequence.
        const auto record = m_sim->snapshot();
        const auto own = std::find_if(record.transfers.begin(), record.transfers.end(),
                                      [&](const testkit::SimDataTransfer& x) { return x.sequence == sequence; });
        ASSERT_NE(own, record.transfers.end());
        EXPECT_TRUE(own->complete);
        EXPECT_TRUE(own->bytes == data) << "the data arrived changed";
        EXPECT_GE(own->resendRequests, c.asks);
        EXPECT_EQ(record.counters.completions, 1u);
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    }
}

// Resend requests for an offset far past the data's end, while the data
// still goes out: they are passed over, and the send goes on from where it
// was to the end. Whether the board confirms the data or only stops asking
// (it does not know the length, and the data wait after the last fragment
// ends the send), it holds every byte once the send reports them sent. The
// link tells of them in one line a transfer, however many came. Paced, so
// that the requests come long before the last fragment.
TEST_F(RawLinkTest, AResendRequestPastTheDataIsPassedOverAndTheSendGoesOn)
{
    constexpr unsigned kAsks = 3;
    startBoard(kCapDataAcknowledged);
    const Bytes data = pattern(600000, 24);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataAcknowledged());
    // About 3 ms a fragment: over a second for the swath.
    link->LimitSendSpeed(true, 4, false, 4);
    link->ResetSwathDataWaitTimeout(2000);
    const struct {
        const char* board;
        std::uint64_t knownLength;
    } cases[] = {{"confirms the data", data.size()}, {"does not know the length", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        m_model->setExpectedDataLength(c.knownLength);
        testkit::SimFaults faults;
        faults.askPastDataAt = 30000;
        faults.askPastDataTimes = kAsks;
        m_sim->setFaults(faults);
        m_sim->clearRecord();
        ASSERT_TRUE(acknowledgedSwathCommand(*link));
        const std::uint8_t sequence = link->LastSequence();
        std::optional<bool> sent;
        ::testing::internal::CaptureStderr();
        {
            DataSendInThread send(*link, data);
            sent = send.waitFor(std::chrono::seconds(60));
        }
        const std::string logged = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(sent.has_value()) << "the send never ended";
        const auto record = m_sim->snapshot();
        const auto own = std::find_if(record.transfers.begin(), record.transfers.end(),
                                      [&](const testkit::SimDataTransfer& x) { return x.sequence == sequence; });
        ASSERT_NE(own, record.transfers.end());
        EXPECT_EQ(own->pastDataAsks, kAsks) << "the board did not ask past the data as told";
        EXPECT_TRUE(*sent) << "a send that went on to the end failed";
        EXPECT_EQ(own->bytes.size(), data.size()) << "the send stopped short of the data's end";
        EXPECT_TRUE(own->bytes == data) << "the board does not hold the data as sent";
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
        std::size_t lines = 0;
        for (std::size_t at = logged.find("lies outside"); at != std::string::npos;
             at = logged.find("lies outside", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u) << logged;
    }
}

// A stop (the data cancelled) or a close ends a send that a board keeps
// asking for at once: within a few fragments, not after the rest of the
// swath, which at this pace would take far longer than the deadline. After
// a cancel, data goes out again once the next swath command has.
TEST_F(RawLinkTest, AStopOrACloseEndsASwathTheBoardKeepsAskingFor)
{
    const Bytes data = pattern(4u << 20, 23);
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "close" : "stop");
        m_links.clear();
        if (m_sim)
            m_sim->stop();
        startBoard(kCapDataAcknowledged);
        m_model->setExpectedDataLength(data.size());
        testkit::SimFaults faults;
        faults.holdDataAt = 30000;
        m_sim->setFaults(faults);
        CLinkwell2* link = openLink();
        ASSERT_NE(link, nullptr);
        // About 12 ms a fragment: the whole swath would take about half a
        // minute.
        link->LimitSendSpeed(true, 1, false, 1);
        ASSERT_TRUE(acknowledgedSwathCommand(*link));
        std::optional<bool> sent;
        std::atomic<bool> stopped{false};
        {
            DataSendInThread send(*link, data);
            ASSERT_TRUE(m_sim->waitUntil(
                [](const testkit::SimRecord& r) { return r.counters.resendRequests >= 3; }, 20000))
                << "the board never asked";
            // From a thread of its own: a close that waits for the swath
            // must show as a missed deadline, not hold up the test.
            std::thread stopper([&] {
                if (close)
                    link->Close();
                else
                    link->CancelData();
                stopped = true;
            });
            sent = send.waitFor(std::chrono::seconds(10));
            const MyTimer deadline(10000);
            while (!stopped.load() && !deadline.Expired())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            const bool stoppedInTime = stopped.load();
            stopper.join();
            EXPECT_TRUE(stoppedInTime) << "the close waited for the swath";
        }
        EXPECT_TRUE(sent.has_value()) << "the send went on";
        EXPECT_FALSE(sent.value_or(false));
        if (!sent.has_value())
            continue;
        EXPECT_FALSE(link->LastDataLeftWhole()) << "a send held at its start was told whole";
        if (close)
            continue;
        EXPECT_FALSE(link->SendSwathData(data.data(), 100000)) << "cancelled data went out after all";
        m_sim->setFaults(testkit::SimFaults());
        m_model->setExpectedDataLength(100000);
        m_sim->clearRecord();
        link->LimitSendSpeed(false, 1000, false, 1000);
        ASSERT_TRUE(acknowledgedSwathCommand(*link));
        const std::uint8_t sequence = link->LastSequence();
        EXPECT_TRUE(link->SendSwathData(data.data(), 100000));
        EXPECT_TRUE(link->LastDataLeftWhole());
        EXPECT_TRUE(m_sim->waitUntil(
            [&](const testkit::SimRecord& r) {
                return std::any_of(r.transfers.begin(), r.transfers.end(), [&](const testkit::SimDataTransfer& x) {
                    return x.complete && x.sequence == sequence;
                });
            },
            5000));
    }
}

TEST_F(RawLinkTest, AResendReusesTheCommandIdWithANewSequence)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    const Bytes command = pattern(64, 3);
    ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), false));
    ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), true));
    ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), false));
    ASSERT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return r.messages.size() >= 3; }, 2000));
    const auto messages = m_sim->snapshot().messages;
    EXPECT_EQ(messages[1].commandId, messages[0].commandId);
    EXPECT_NE(messages[2].commandId, messages[1].commandId);
    EXPECT_NE(messages[1].sequence, messages[0].sequence);
    EXPECT_NE(messages[2].sequence, messages[1].sequence);
}

TEST_F(RawLinkTest, SwathCommandsReportTheBoardsAcknowledgement)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    const struct {
        std::optional<SwathAckStatus> status;
        int result;
    } cases[] = {
        {SwathAckStatus::Accepted, 1},
        {SwathAckStatus::Busy, -3},
        {SwathAckStatus::Refused, -1},
        {SwathAckStatus::Rejected, -2},
        {std::nullopt, 0},
    };
    const Bytes swath = pattern(3000, 11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        m_model->setSwathStatus(c.status);
        EXPECT_EQ(link->SendSwathCMD(swath.data(), int(swath.size()), false), c.result);
    }
    link->Close();
    EXPECT_EQ(link->SendSwathCMD(swath.data(), int(swath.size()), false), 0);
}

// Every byte of a large transfer arrives although the board loses a
// twentieth of the data fragments: its resend requests are answered and
// served.
TEST_F(RawLinkTest, DataSurvivesLostFragmentsThroughResendRequests)
{
    startBoard(kCapDataAcknowledged);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataAcknowledged());
    // Completion arrives well before this; it only ends a transfer whose
    // completion got lost.
    link->ResetSwathDataWaitTimeout(2000);

    auto random = std::make_shared<std::mt19937>(20240601u);
    testkit::SimFaults faults;
    faults.dropIf = [random](const LinkwellTransportHeader& h, std::size_t) {
        return h.type == std::uint8_t(HostPacketType::Data)
            && std::uniform_real_distribution<double>(0, 1)(*random) < 0.05;
    };
    m_sim->setFaults(faults);

    struct Case {
        const char* name;
        bool swath;
        std::size_t size;
    };
    const Case cases[] = {{"swath data", true, 4u << 20}, {"bulk data", false, (3u << 20) + 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = pattern(c.size, std::uint32_t(c.size));
        m_model->setExpectedDataLength(c.size);
        m_sim->clearRecord();
        const Bytes command = pattern(40, 5);
        if (c.swath)
            ASSERT_EQ(link->SendSwathCMD(command.data(), int(command.size()), false), 1);
        else
            ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), false));
        ASSERT_TRUE(c.swath ? link->SendSwathData(data.data(), data.size())
                            : link->SendData(data.data(), data.size()));
        ASSERT_TRUE(m_sim->waitUntil(
            [](const testkit::SimRecord& r) { return !r.transfers.empty() && r.transfers.back().complete; }, 5000));
        const auto record = m_sim->snapshot();
        ASSERT_EQ(record.transfers.size(), 1u);
        EXPECT_GT(record.counters.droppedIn, 0u);
        EXPECT_GT(record.transfers[0].resendRequests, 0u);
        EXPECT_TRUE(record.transfers[0].bytes == data) << "the data arrived changed";
        const auto resendAcks = std::count_if(record.acks.begin(), record.acks.end(), [](const testkit::SimHostAck& a) {
            return a.header.type == std::uint8_t(HostPacketType::ResendAck);
        });
        EXPECT_GT(resendAcks, 0);
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    }
}

// The adaptive limit learns only from transfers the board confirmed: a board
// that does not acknowledge data, or a transfer that ends in silence, leaves
// the speed alone. A confirmed one goes a step down and up again, and each
// later one a step up.
TEST_F(RawLinkTest, AdaptiveSpeedLearnsOnlyFromConfirmedTransfers)
{
    const struct {
        const char* name;
        std::uint8_t capabilities;
        bool boardKnowsLength; // without it the board never confirms
        int tuned;
        int speedAfterFirst;
        int speedAfterSecond;
    } cases[] = {
        {"no acknowledgements", 0, true, 0, 500, 500},
        {"ends in silence", kCapDataAcknowledged, false, 0, 500, 500},
        {"confirmed", kCapDataAcknowledged, true, 2, 500, 600},
    };
    const Bytes data = pattern(300000, 8);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_links.clear();
        if (m_sim)
            m_sim->stop();
        startBoard(c.capabilities);
        m_model->setExpectedDataLength(c.boardKnowsLength ? data.size() : 0);
        CLinkwell2* link = openLink();
        ASSERT_NE(link, nullptr);
        link->ResetSwathDataWaitTimeout(300);
        link->LimitSendSpeed(true, 1000, true, 500);
        const Bytes command = pattern(40, 5);
        for (const int expected : {c.speedAfterFirst, c.speedAfterSecond}) {
            ASSERT_TRUE(link->SendCMD(command.data(), int(command.size()), false));
            ASSERT_TRUE(link->SendData(data.data(), data.size()));
            EXPECT_EQ(link->SpeedLimiter().currentSpeed(), expected);
        }
        EXPECT_EQ(link->SpeedLimiter().tunedTransfers(), c.tuned);
        const auto record = m_sim->snapshot();
        EXPECT_EQ(record.counters.completions, c.tuned == 0 ? 0u : 2u);
        EXPECT_TRUE(record.violations.empty()) << record.violations.front();
    }
}

TEST_F(RawLinkTest, BulkDataTakesTheSideChannelWhenTheBoardAsks)
{
    startBoard(kCapDataOverTcp);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(link->DataOverTcp());
    const Bytes data = pattern((2u << 20) + 3, 9);
    ASSERT_TRUE(link->SendData(data.data(), data.size()));
    const Bytes swath = pattern(100000, 10);
    ASSERT_TRUE(link->SendSwathData(swath.data(), swath.size()));
    Bytes expected = data;
    expected.insert(expected.end(), swath.begin(), swath.end());
    ASSERT_TRUE(m_sim->waitUntil(
        [&](const testkit::SimRecord& r) {
            return r.tcpStreams.size() == 1 && r.tcpStreams[0].bytes.size() >= expected.size();
        },
        10000));
    const auto record = m_sim->snapshot();
    EXPECT_EQ(record.tcpStreams[0].port, link->PortNumber());
    EXPECT_TRUE(record.tcpStreams[0].bytes == expected);
    EXPECT_EQ(link->TcpSendFailures(), 0);
    EXPECT_TRUE(record.transfers.empty()) << "data also went out as datagrams";
}

TEST_F(RawLinkTest, BoardNoticesAreAcknowledged)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    ASSERT_TRUE(m_sim->sendNotice(0x41));
    ASSERT_TRUE(m_sim->sendNotice(0x44));
    ASSERT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return r.acks.size() >= 2; }, 2000));
    const auto acks = m_sim->snapshot().acks;
    EXPECT_EQ(acks[0].header.type, std::uint8_t(HostPacketType::Notice41Ack));
    EXPECT_EQ(acks[1].header.type, std::uint8_t(HostPacketType::Notice44Ack));
    EXPECT_EQ(acks[0].header.portFromHost(), link->PortNumber());
}

// The receiver on its own, fed by a raw socket in the board's namespace: a
// reader that named its kinds passes over the others, and a reader waiting
// for its answer takes it off the socket itself, in order with what the
// receiver thread had already taken.
TEST_F(RawLinkTest, ReadersTakeOnlyTheirKindsFromTheReceiver)
{
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    int error = 0;
    Socket rx = openRawLinkSocket(CLinkwell2::kProtocol, host.ip, error);
    ASSERT_TRUE(rx.valid()) << error;
    Socket tx(m_lan.lab->openSocket(board.netns, AF_INET, SOCK_RAW, CLinkwell2::kProtocol));
    ASSERT_TRUE(tx.valid());
    const auto send = [&](std::uint8_t type, std::uint8_t sequence) {
        Bytes d(26, 0);
        d[0] = type;
        d[1] = 7;
        d[2] = sequence;
        d[3] = 0x35;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = host.ip;
        ASSERT_EQ(sendto(tx.get(), d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  ssize_t(d.size()));
    };
    using Reader = FrameRecverRawSocket::Reader;
    FrameRecverRawSocket receiver;
    receiver.SetInterest(Reader::Message, kindBit(BoardPacketKind::MessageFragment));
    receiver.SetInterest(Reader::Resend, kindBit(BoardPacketKind::ResendRequest));
    ASSERT_TRUE(receiver.Start(rx.get(), host.ip, board.ip, 7));
    // Each read, until the deadline: the type and sequence bytes it got.
    const auto read = [&](Reader r, bool direct, std::uint32_t deadlineMs) {
        Bytes got(kMaxDatagramSize);
        MyTimer deadline(deadlineMs);
        do {
            const std::size_t n = direct ? receiver.ReadDirect(r, got.data(), got.size())
                                         : receiver.Read(r, got.data(), got.size());
            if (n >= kDatagramOverhead)
                return std::make_pair(int(got[kIpv4HeaderSize]), int(got[kIpv4HeaderSize + 2]));
        } while (!deadline.Expired());
        return std::make_pair(-1, -1);
    };

    send(0x06, 1); // resend request
    send(0x01, 2); // reply fragment
    send(0x44, 3); // notice
    EXPECT_EQ(read(Reader::Message, true, 2000), std::make_pair(0x01, 2));
    EXPECT_EQ(read(Reader::Resend, false, 2000), std::make_pair(0x06, 1));
    EXPECT_EQ(read(Reader::Resend, false, 50), std::make_pair(-1, -1));
    // A reader that named no kinds sees everything, in order.
    EXPECT_EQ(read(Reader::Notice, false, 2000), std::make_pair(0x06, 1));
    EXPECT_EQ(read(Reader::Notice, false, 2000), std::make_pair(0x01, 2));
    EXPECT_EQ(read(Reader::Notice, false, 2000), std::make_pair(0x44, 3));

    // A reader that waits for its answer before it comes takes it itself;
    // what arrives meanwhile for other readers reaches them all the same.
    std::pair<int, int> answer;
    std::thread waiter([&] { answer = read(Reader::Message, true, 3000); });
    send(0x26, 4); // resend request
    send(0x09, 5); // reply fragment
    waiter.join();
    EXPECT_EQ(answer, std::make_pair(0x09, 5));
    EXPECT_EQ(read(Reader::Resend, false, 2000), std::make_pair(0x26, 4));
    // The receiver thread takes the socket back: a later resend request
    // reaches its reader without anyone reading directly.
    send(0x06, 6);
    EXPECT_EQ(read(Reader::Resend, false, 2000), std::make_pair(0x06, 6));
    receiver.Stop();
}

// A reader that starts waiting for its answer while the receiver thread is
// taking that very answer off the socket gets it from the ring, not after
// waiting out its read on a socket that no longer holds it. Notices ahead of
// each answer keep the receiver busy, and the reads start at varying moments
// after the sending, so that many begin while the receiver is at work. A
// read that got nothing (the system may hand the answer over late on a
// loaded machine) is simply made again: every answer arrives, in its turn.
TEST_F(RawLinkTest, ADirectReadGetsTheAnswerTheReceiverTookMeanwhile)
{
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    using Reader = FrameRecverRawSocket::Reader;
    FrameRecverRawSocket receiver;
    receiver.SetInterest(Reader::Message, kindBit(BoardPacketKind::MessageFragment));
    ASSERT_TRUE(receiver.Start(wire.rx.get(), m_lan.host[0].ip, m_lan.boards[0].ip, 7));
    Bytes answer = boardPacket(0x01, 7, 0);
    const Bytes notice = boardPacket(0x44, 7, 1);
    Bytes got(kMaxDatagramSize);
    std::mt19937 random(26);
    using Clock = std::chrono::steady_clock;
    const int rounds = 2000;
    const int kNoticesAhead = 32;
    for (int i = 0; i < rounds; ++i) {
        for (int k = 0; k < kNoticesAhead; ++k)
            ASSERT_TRUE(wire.send(notice));
        answer[2] = std::uint8_t(i % 254 + 1);
        ASSERT_TRUE(wire.send(answer));
        const auto start = Clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int>(0, 100)(random));
        while (Clock::now() < start) {
        }
        std::size_t n = receiver.ReadDirect(Reader::Message, got.data(), got.size());
        MyTimer deadline(10000);
        while (n == 0 && !deadline.Expired())
            n = receiver.ReadDirect(Reader::Message, got.data(), got.size());
        ASSERT_GE(n, kDatagramOverhead) << "round " << i << ": the answer never came";
        ASSERT_EQ(got[kIpv4HeaderSize + 2], answer[2]) << "round " << i;
    }
    receiver.Stop();
    EXPECT_EQ(receiver.DirectReadsThatMissedTheRing(), 0u)
        << "of " << rounds << " answers, reads waited on the socket for these while they were in the ring";
}

// A direct read whose time ran out before it looked at the socket (its
// thread lost the processor) still takes the answer waiting there, rather
// than reporting nothing. No receiver thread runs here, so the answer stays
// on the socket until the read takes it; a read of no time at all stands
// for the read that ran late.
TEST_F(RawLinkTest, ADirectReadThatRanLateStillTakesTheAnswerOnTheSocket)
{
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    using Reader = FrameRecverRawSocket::Reader;
    FrameRecverRawSocket receiver([](std::thread& thread, ThreadBody) {
        thread = std::thread([] {});
        return true;
    });
    receiver.SetInterest(Reader::Message, kindBit(BoardPacketKind::MessageFragment));
    ASSERT_TRUE(receiver.Start(wire.rx.get(), m_lan.host[0].ip, m_lan.boards[0].ip, 7));
    const Bytes answer = boardPacket(0x01, 7, 9);
    ASSERT_TRUE(wire.send(answer));
    ASSERT_EQ(waitReadable(wire.rx.get(), nullptr, std::chrono::milliseconds(5000)), WaitResult::Readable);
    Bytes got(kMaxDatagramSize);
    const std::size_t n = receiver.ReadDirect(Reader::Message, got.data(), got.size(), 0);
    ASSERT_GE(n, kDatagramOverhead);
    EXPECT_EQ(got[kIpv4HeaderSize + 2], 9);
    receiver.Stop();
}

// A receiver thread that stood aside while a caller waited for its answer
// is not woken when the caller is done; it looks at the socket at its next
// poll. Told to take the socket back (the swath command does so after its
// acknowledgement, as the board's resend requests follow), it passes a
// resend request on at once rather than a poll period later. The poll while
// aside is made a minute long here, so only the telling can bring the
// request within the deadline.
TEST_F(RawLinkTest, TheReceiverTakesTheSocketBackAtOnceWhenTold)
{
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    using Reader = FrameRecverRawSocket::Reader;
    FrameRecverRawSocket receiver;
    receiver.SetInterest(Reader::Resend, kindBit(BoardPacketKind::ResendRequest));
    receiver.SetInterest(Reader::Control, kindBit(BoardPacketKind::OpenAnswer));
    receiver.SetAsidePollMs(60000);
    ASSERT_TRUE(receiver.Start(wire.rx.get(), m_lan.host[0].ip, m_lan.boards[0].ip, 7));
    const Bytes answer = boardPacket(0x01, 7, 1);
    const Bytes request = boardPacket(0x06, 7, 1);
    Bytes got(kMaxDatagramSize);
    for (bool tell : {true, false}) {
        SCOPED_TRACE(tell ? "told" : "not told");
        // A caller waits for an answer of another kind while a datagram
        // comes; the receiver, woken by it or at its next poll, stands
        // aside, and stays so once the caller gave up.
        MyTimer asideDeadline(10000);
        do {
            std::thread board([&] {
                std::this_thread::sleep_for(std::chrono::microseconds(3500));
                EXPECT_TRUE(wire.send(answer));
            });
            EXPECT_EQ(receiver.ReadDirect(Reader::Control, got.data(), got.size()), 0u);
            board.join();
            receiver.Drop(Reader::Message);
        } while (!receiver.StandsAside() && !asideDeadline.Expired());
        ASSERT_TRUE(receiver.StandsAside());
        if (tell)
            receiver.TakeSocketBack();
        EXPECT_TRUE(wire.send(request));
        MyTimer deadline(tell ? 10000 : 300);
        bool passedOn = false;
        while (!passedOn && !deadline.Expired())
            passedOn = receiver.Read(Reader::Resend, got.data(), got.size()) != 0;
        // Not told, the receiver is still aside when the short look ends.
        EXPECT_EQ(passedOn, tell);
        if (!tell) {
            EXPECT_TRUE(receiver.StandsAside());
        }
    }
    receiver.Stop();
}

// A link's socket keeps only the board's datagrams that name its port, and
// those too short to name one; yet a board heard on one link of the process
// is heard on all of them, so a link whose own port is quiet is not taken
// for one whose board went silent.
TEST_F(RawLinkTest, ALinkTakesOnlyItsPortButHearsTheBoardOnAnyLink)
{
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    Socket& quiet = wire.rx;
    int error = 0;
    Socket busy = openRawLinkSocket(CLinkwell2::kProtocol, host.ip, error);
    ASSERT_TRUE(busy.valid()) << error;
    ASSERT_TRUE(keepOnlyFromSourceForPort(quiet.get(), board.ip, 7));
    ASSERT_TRUE(keepOnlyFromSourceForPort(busy.get(), board.ip, 8));
    const auto send = [&](std::size_t length, std::uint8_t port, std::uint8_t sequence) {
        Bytes d = boardPacket(0x01, port, sequence);
        d.resize(length);
        return wire.send(d);
    };
    // What reaches the quiet link's socket, in order: (length, sequence).
    const auto arrivals = [&](int fd) {
        std::vector<std::pair<long, int>> got;
        Bytes buffer(kMaxDatagramSize);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 300) <= 0)
                return got;
            const long n = recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0)
                return got;
            got.emplace_back(n, n > long(kIpv4HeaderSize) + 2 ? int(buffer[kIpv4HeaderSize + 2]) : -1);
        }
    };
    ASSERT_TRUE(send(26, 8, 1)); // another link's reply
    ASSERT_TRUE(send(26, 7, 2)); // this link's
    ASSERT_TRUE(send(1, 0, 0));  // too short to name a port
    ASSERT_TRUE(send(26, 9, 3));
    const std::vector<std::pair<long, int>> expected = {{46, 2}, {21, -1}};
    EXPECT_EQ(arrivals(quiet.get()), expected);
    EXPECT_EQ(arrivals(busy.get()).size(), 2u);

    using Reader = FrameRecverRawSocket::Reader;
    FrameRecverRawSocket quietReceiver;
    FrameRecverRawSocket busyReceiver;
    ASSERT_TRUE(quietReceiver.Start(quiet.get(), host.ip, board.ip, 7));
    ASSERT_TRUE(busyReceiver.Start(busy.get(), host.ip, board.ip, 8));
    Bytes got(kMaxDatagramSize);
    MyTimer deadline(3000);
    while (quietReceiver.Silence() == 0 && !deadline.Expired())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(quietReceiver.Silence(), UINT32_MAX) << "nothing heard yet";
    ASSERT_TRUE(send(26, 8, 4));
    std::size_t n = 0;
    while (n == 0 && !deadline.Expired())
        n = busyReceiver.Read(Reader::Message, got.data(), got.size());
    ASSERT_GT(n, 0u);
    EXPECT_LT(quietReceiver.Silence(), 1000u);
    EXPECT_EQ(quietReceiver.LastDatagramTick(), busyReceiver.LastDatagramTick());
    EXPECT_EQ(quietReceiver.Read(Reader::Message, got.data(), got.size(), nullptr, 50), 0u);
    quietReceiver.Stop();
    busyReceiver.Stop();
}

// A board that answers one link of the process keeps its other links open
// without a keep-alive: none of them sends the open request again while the
// busy link exchanges commands past the silence limit.
TEST_F(RawLinkTest, AQuietLinkSendsNoKeepAliveWhileTheBoardAnswersAnother)
{
    startBoard(0);
    CLinkwell2* quiet = openLink();
    CLinkwell2* busy = openLink();
    ASSERT_NE(quiet, nullptr);
    ASSERT_NE(busy, nullptr);
    const std::uint64_t opens = m_sim->snapshot().counters.opens;
    const Bytes command = pattern(40, 3);
    MyTimer span(kSilenceLimitMs + 1500);
    while (!span.Expired()) {
        ASSERT_EQ(exchange(*busy, command), command);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(m_sim->snapshot().counters.opens, opens);
    EXPECT_EQ(quiet->WatchdogRecoveries(), 0u);
}

// The board counts as heard whatever port it names: one that talks only to
// another program on this host, through a port no link of this process
// holds, keeps the link from sending keep-alives and from looking for the
// board again, although the link's socket takes none of those datagrams.
TEST_F(RawLinkTest, ABoardTalkingOnlyToAnotherProgramKeepsTheLinkQuiet)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    const std::uint8_t otherProgram = link->PortNumber() == 200 ? 201 : 200;
    const std::uint64_t opens = m_sim->snapshot().counters.opens;
    const std::uint32_t taken = link->DatagramsTaken();
    // The board's replies to the other program, past the silence limit.
    MyTimer span(kSilenceLimitMs + 1500);
    for (int i = 0; !span.Expired(); ++i) {
        ASSERT_TRUE(wire.send(boardPacket(0x01, otherProgram, std::uint8_t(i % 254 + 1))));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(m_sim->snapshot().counters.opens, opens) << "the link sent keep-alives";
    EXPECT_EQ(link->WatchdogRecoveries(), 0u);
    EXPECT_EQ(link->DatagramsTaken(), taken) << "the link took datagrams naming another port";
}

// The link's own socket keeps out the board's datagrams that name another
// port: of many naming another link's port and then a notice to its own, its
// receiver takes the notice alone.
TEST_F(RawLinkTest, ALinksSocketKeepsOutDatagramsNamingAnotherPort)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    BoardWire wire = boardWire();
    ASSERT_FALSE(HasFailure());
    const std::uint8_t other = link->PortNumber() == 200 ? 201 : 200;
    const std::uint32_t before = link->DatagramsTaken();
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(wire.send(boardPacket(0x01, other, std::uint8_t(i + 1))));
    // Sent last: once it is acknowledged, the link has taken whatever of the
    // others reached its socket.
    ASSERT_TRUE(m_sim->sendNotice(0x44));
    ASSERT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return !r.acks.empty(); }, 5000));
    EXPECT_EQ(link->DatagramsTaken() - before, 1u);
}

TEST_F(RawLinkTest, TwoLinksToOneBoardNeverShareAPort)
{
    startBoard(0);
    CLinkwell2* first = openLink();
    CLinkwell2* second = openLink();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->PortNumber(), second->PortNumber());
    const Bytes a = pattern(300, 1);
    const Bytes b = pattern(300, 2);
    EXPECT_EQ(exchange(*first, a), a);
    EXPECT_EQ(exchange(*second, b), b);

    // Reopening the same board keeps the port.
    const std::uint16_t port = first->PortNumber();
    first->Close();
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    ASSERT_TRUE(first->Open(host.mac, board.mac, host.ip, board.ip, kOpenTimeLimitMs));
    EXPECT_EQ(first->PortNumber(), port);
}

// A board that restarts on another address goes silent for the link; the
// watchdog finds it by GVCP, forces its address back and the link carries on.
TEST_F(RawLinkTest, WatchdogBringsBackABoardThatMovedAway)
{
    startBoard(0);
    CLinkwell2* link = openLink();
    ASSERT_NE(link, nullptr);
    const Bytes command = pattern(200, 4);
    ASSERT_EQ(exchange(*link, command), command);

    const std::uint32_t home = m_lan.boards[0].ip;
    ASSERT_TRUE(m_sim->restart("196.12.0.77/24"));
    ASSERT_NE(m_sim->ip(), home);

    ASSERT_TRUE(m_sim->waitUntil(
        [home](const testkit::SimRecord& r) {
            const bool forced = std::any_of(r.gvcp.begin(), r.gvcp.end(), [home](const testkit::SimGvcpRequest& g) {
                return g.command.command == GvcpCommand::ForceIpCmd && g.command.newIp == home && g.answered;
            });
            return forced && r.ip == home && !r.connections.empty();
        },
        20000))
        << "the board was not brought back";
    EXPECT_EQ(exchange(*link, command, 5000), command);
    EXPECT_GE(link->WatchdogRecoveries(), 1u);
}

// When one of the link's threads cannot start, those that did are stopped
// and joined before Open returns.
TEST_F(RawLinkTest, AThreadThatFailsToStartLeavesNoThreadBehind)
{
    startBoard(0);
    struct Starts {
        std::atomic<int> calls{0};
        std::atomic<int> running{0};
        int failCall = 3; // receiver, watchdog, then the first acknowledgement thread
    };
    auto starts = std::make_shared<Starts>();
    LinkOptions options;
    options.startThread = [starts](std::thread& thread, ThreadBody body) {
        if (++starts->calls == starts->failCall)
            return false;
        return startSystemThread(thread, [starts, body = std::move(body)] {
            ++starts->running;
            body();
            --starts->running;
        });
    };
    m_links.emplace_back(CLinkwell2::Create(options));
    CLinkwell2* link = m_links.back().get();
    ASSERT_NE(link, nullptr);
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    EXPECT_FALSE(link->Open(host.mac, board.mac, host.ip, board.ip, kOpenTimeLimitMs));
    EXPECT_EQ(starts->calls.load(), 3);
    EXPECT_EQ(starts->running.load(), 0) << "a started thread outlived the failed open";
    EXPECT_FALSE(link->IsOpen());
    const auto told = messages();
    EXPECT_NE(std::find(told.begin(), told.end(), "Error: Open thread failed"), told.end());

    // Nothing is left half-open: the next open works.
    ASSERT_TRUE(link->Open(host.mac, board.mac, host.ip, board.ip, kOpenTimeLimitMs));
    const Bytes command = pattern(50, 6);
    EXPECT_EQ(exchange(*link, command), command);
}

TEST_F(RawLinkTest, OpenFailsInTimeWhenNoBoardAnswers)
{
    startBoard(0);
    testkit::SimFaults faults;
    faults.silent = true;
    m_sim->setFaults(faults);
    MyTimer took(0);
    EXPECT_EQ(openLink(), nullptr);
    // Bounded, with room for a loaded machine running tests in parallel.
    EXPECT_LT(took.Elapsed(), kOpenTimeLimitMs + 2000u);
    EXPECT_GE(took.Elapsed(), kOpenTimeLimitMs);
}

// The adapter that carries the link is the one holding its local address,
// whichever of the adapter's addresses that is; one too small for the new
// MTU gets a warning, and every link of the process takes the new MTU (as
// far as the link goes: 8192).
TEST_F(RawLinkTest, ResetMtuWarnsWhenTheLinksAdapterIsTooSmall)
{
    startBoard(0);
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    const std::uint32_t second = plat::netIpv4(196, 12, 0, 101);
    ASSERT_EQ(m_lan.lab->run(m_lan.hostNs, {"ip", "addr", "add", testkit::ipv4Text(second) + "/24", "dev", host.ifname}),
              0);
    const struct {
        const char* name;
        std::uint32_t localIp;
    } cases[] = {{"first address", host.ip}, {"second address", second}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_links.emplace_back(CLinkwell2::Create());
        CLinkwell2* link = m_links.back().get();
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->Open(host.mac, board.mac, c.localIp, board.ip, kOpenTimeLimitMs));
        m_recorder.clear();
        link->ResetMTU(1400); // the adapter's 1500 is enough
        EXPECT_TRUE(messages().empty());
        link->ResetMTU(9000);
        const auto told = messages();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind("Warning: ", 0), 0u) << told[0];
        EXPECT_NE(told[0].find("9014"), std::string::npos) << told[0];
        EXPECT_EQ(CLinkwell2::CurrentMtu(), kMaxMtu);
        link->ResetMTU(kDefaultMtu);
        link->Close();
    }
}

// ---- GVCP ----------------------------------------------------------------

// A board that answers discovery with every kind of wrong answer and one
// right one, from its own namespace.
class GvcpResponder {
public:
    GvcpResponder(testkit::NetnsLab& lab, const std::string& netns)
    {
        m_fd = lab.openSocket(netns, AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(kGvcpPort);
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    }
    ~GvcpResponder()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_bound; }

    std::atomic<std::uint16_t> forceStatus{0x8001};
    // Something that is not an answer reaches the host before the answer.
    std::atomic<bool> strayBeforeForceAck{false};

    void start(std::uint32_t boardIp)
    {
        m_thread = std::thread([this, boardIp] { run(boardIp); });
    }

    static constexpr std::uint64_t kGood = 0x0000AABBCCDDEE02ull;
    static constexpr std::uint64_t kWrongId = 0x0000AABBCCDDEE03ull;
    static constexpr std::uint64_t kWrongCode = 0x0000AABBCCDDEE04ull;
    static constexpr std::uint64_t kWrongMaker = 0x0000AABBCCDDEE05ull;

private:
    void run(std::uint32_t boardIp)
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0)
                continue;
            std::uint8_t in[1500];
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const ssize_t n = ::recvfrom(m_fd, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            GvcpCommandView cmd;
            if (n <= 0 || parseGvcpCommand(in, std::size_t(n), cmd) != GvcpError::None)
                continue;
            std::uint8_t out[kDiscoveryAckSize];
            const auto send = [&](std::size_t size) {
                ::sendto(m_fd, out, size, 0, reinterpret_cast<const sockaddr*>(&from), fromLength);
            };
            if (cmd.command == GvcpCommand::ForceIpCmd) {
                if (strayBeforeForceAck) {
                    std::memset(out, 0x5A, 4);
                    send(4);
                }
                send(buildForceIpAck(out, sizeof out, cmd.requestId, forceStatus));
                continue;
            }
            GvcpDeviceInfo device;
            device.ip = boardIp;
            device.maker = gvcpMakerName();
            device.mac = kWrongId;
            send(buildDiscoveryAck(out, sizeof out, std::uint16_t(cmd.requestId + 1), device));
            device.mac = kWrongCode;
            buildDiscoveryAck(out, sizeof out, cmd.requestId, device);
            out[3] = std::uint8_t(GvcpCommand::ForceIpAck);
            send(kDiscoveryAckSize);
            device.mac = kWrongMaker;
            device.maker = gvcpMakerName() + "x";
            send(buildDiscoveryAck(out, sizeof out, cmd.requestId, device));
            device.mac = kGood;
            device.maker = gvcpMakerName();
            send(buildDiscoveryAck(out, sizeof out, cmd.requestId, device));
            send(buildDiscoveryAck(out, sizeof out, cmd.requestId, device));
        }
    }

    int m_fd = -1;
    bool m_bound = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

TEST_F(RawLinkTest, DiscoveryListsEachRightAnswerOnceAndIgnoresTheRest)
{
    GvcpResponder responder(*m_lan.lab, m_lan.boards[0].netns);
    ASSERT_TRUE(responder.ok());
    responder.start(m_lan.boards[0].ip);

    EkPrinterRecord* list = DiscoverBoards();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr) << "more than the one right answer was taken";
    EXPECT_EQ(list->boardMac, GvcpResponder::kGood);
    EXPECT_EQ(list->boardIp, m_lan.boards[0].ip);
    EXPECT_EQ(list->localIp, m_lan.host[0].ip);
    EXPECT_EQ(list->localMac, m_lan.host[0].mac);
    EXPECT_EQ(plat::loadNetIpv4(list->probeBytesB), m_lan.host[0].ip);
    EXPECT_EQ(list->adapterName[0], '\0');
    releaseRecordList(list);

    // A refusal of the new address is a refusal; a confirmation from the
    // new address is success.
    EXPECT_FALSE(ForceBoardIp(GvcpResponder::kGood, m_lan.boards[0].ip));
    responder.forceStatus = 0;
    EXPECT_TRUE(ForceBoardIp(GvcpResponder::kGood, m_lan.boards[0].ip));
    // Confirmed, but from an address other than the one asked for.
    EXPECT_FALSE(ForceBoardIp(GvcpResponder::kGood, plat::netIpv4(196, 12, 0, 44)));
    // The first datagram is taken as the answer, whatever follows it.
    responder.strayBeforeForceAck = true;
    EXPECT_FALSE(ForceBoardIp(GvcpResponder::kGood, m_lan.boards[0].ip));
}

TEST_F(RawLinkTest, ForcingMovesTheBoardAndIsConfirmed)
{
    startBoard(0);
    const std::uint32_t moved = plat::netIpv4(196, 12, 0, 33);
    // The board moves its address before it confirms, which can take longer
    // than the 200 ms the host waits on a loaded machine; the move is what
    // counts here.
    ForceBoardIp(m_sim->mac(), moved);
    ASSERT_TRUE(m_sim->waitUntil([moved](const testkit::SimRecord& r) { return r.ip == moved; }, 3000));
    // Nobody has this MAC: nobody confirms.
    EXPECT_FALSE(ForceBoardIp(m_sim->mac() ^ 1, plat::netIpv4(196, 12, 0, 34)));

    EkPrinterRecord* list = DiscoverBoards();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->boardMac, m_sim->mac());
    EXPECT_EQ(list->boardIp, moved);
    releaseRecordList(list);
}

} // namespace
