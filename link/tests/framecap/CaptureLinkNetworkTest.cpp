// The packet-capture link against the simulated board in a private lab: the
// host captures and sends on its lab adapter only; nothing leaves the lab.

#include "framecap/CLinkwell.h"
#include "framecap/CaptureAdapters.h"
#include "framecap/CaptureHandle.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/NamedObjects.h"

#include "testsupport/LinkTestKit.h"
#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace ethwire;
using wiretest::Bytes;
using wiretest::pattern;
using Clock = std::chrono::steady_clock;

// Runs CLinkwell against a simulated board across a private network, and checks both what the
// caller gets back and what the board recorded. SetUp builds the lab, enters the host's namespace,
// and starts a board whose model echoes commands; a test then calls openLink and usually exchange.
// Faults and model settings changed during a test steer the board's later answers, while snapshot
// gives a copy of its record so far. The link has to be opened inside the host's namespace,
// because the lab adapter exists only there.
class CaptureLinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        // Skipping here leaves SetUp at once and the test body does not run, but TearDown still
        // does.
        if (!why.empty())
            GTEST_SKIP() << "packet capture and network namespaces need root: " << why;
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        // The namespace is entered before the link exists, and the threads started later inherit
        // it from this one.
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        m_recorder.install();
        m_model = std::make_shared<testkit::EchoBoardModel>();
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = m_model;
        m_sim = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_sim->start()) << m_sim->error();
    }

    void TearDown() override
    {
        // The link goes first, while the board still runs and the namespace is still entered, so
        // its close can reach the other end. The simulator may be null when SetUp stopped early.
        m_link.reset();
        if (m_sim)
            m_sim->stop();
        m_sim.reset();
        m_hostScope.reset();
        m_recorder.remove();
    }

    // Makes a fresh link and claims its local port before Open, since the port number is part of
    // what the board is told. False means either step failed.
    bool openLink()
    {
        m_link = std::make_unique<CLinkwell>();
        if (!m_link->ClaimLocalPort())
            return false;
        const auto& host = m_lan.host[0];
        const auto& board = m_lan.boards[0];
        return m_link->Open(host.ifname.c_str(), host.mac, board.mac, host.ip, board.ip);
    }

    // Sends one command and returns the reply, or nothing when the send is refused or no reply
    // comes in time. Older replies are dropped first, so that the one received belongs to this
    // command. The flag starts at 0xFF to show that Receive sets it to 0, even when it times out.
    Bytes exchange(const Bytes& command, int timeoutMs = 1000)
    {
        m_link->CleanRecvBuffer();
        if (!m_link->SendCMD(command.data(), int(command.size()), false))
            return {};
        Bytes reply(64 * 1024);
        std::uint8_t flag = 0xFF;
        const int n = m_link->Receive(reply.data(), int(reply.size()), &flag, timeoutMs);
        EXPECT_EQ(flag, 0);
        // A negative result counts as no data, as it would otherwise turn into an enormous size.
        reply.resize(std::size_t(std::max(n, 0)));
        return reply;
    }

    std::vector<std::string> messages() { return m_recorder.messages(); }

    // Declared before the scope, the board and the link, so the lab is the last of them to be
    // destroyed.
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::shared_ptr<testkit::EchoBoardModel> m_model;
    std::unique_ptr<testkit::BoardSim> m_sim;
    std::unique_ptr<CLinkwell> m_link;
    linktest::MessageRecorder m_recorder;
};

TEST_F(CaptureLinkTest, OpensExchangesCommandsInFramesAndCloses)
{
    ASSERT_TRUE(openLink());
    const auto& host = m_lan.host[0];
    auto record = m_sim->snapshot();
    ASSERT_EQ(record.connections.size(), 1u);
    EXPECT_TRUE(record.connections[0].capture);
    EXPECT_EQ(record.connections[0].hostMac, host.mac);
    EXPECT_EQ(record.connections[0].port, std::uint8_t(m_link->PortNumber()));
    EXPECT_EQ(m_link->ConnectionId(), record.connections[0].connectionId);

    // 22 bytes fit in one frame; 3044 bytes need three, carrying 1472, 1472 and 100.
    for (std::size_t size : {std::size_t(22), std::size_t(1472 * 2 + 100)}) {
        const Bytes command = pattern(size, std::uint32_t(size));
        const Bytes reply = exchange(command);
        // The reply may be longer than the command, so only its beginning is compared.
        ASSERT_GE(reply.size(), size) << size << "-byte command";
        EXPECT_TRUE(std::equal(command.begin(), command.end(), reply.begin())) << size;
    }
    record = m_sim->snapshot();
    ASSERT_EQ(record.messages.size(), 2u);
    EXPECT_TRUE(record.messages[1].capture);
    EXPECT_EQ(record.messages[1].fragmentCount, 3);
    EXPECT_EQ(record.counters.datagramsIn, 0u) << "nothing went through the raw-socket path";
    // The text after the check is evaluated only on failure, so front() is not called on an empty
    // list.
    EXPECT_TRUE(record.violations.empty()) << record.violations.front();

    m_link->Close();
    EXPECT_FALSE(m_link->IsOpen());
    EXPECT_EQ(m_sim->snapshot().counters.closes, 1u);
    // The board handles the close on its own time, so its connection list is polled for up to two
    // seconds.
    EXPECT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 2000));
    std::uint8_t flag = 0;
    Bytes buffer(100);
    EXPECT_EQ(m_link->Receive(buffer.data(), int(buffer.size()), &flag, 10), 0);
    EXPECT_FALSE(m_link->SendCMD(buffer.data(), 10, false));
}

// The command sender releases a link while a command may still wait for a
// quiet board's reply: the close ends that wait instead of queueing behind
// it, and the link opens and answers again afterwards.
TEST_F(CaptureLinkTest, CloseEndsAReplyAwaitedInAnotherThreadAndTheLinkOpensAgain)
{
    ASSERT_TRUE(openLink());
    Bytes reply(4096);
    std::uint8_t flag = 0;
    linktest::expectCloseEndsAWaitingReceive(
        [&] { return m_link->Receive(reply.data(), int(reply.size()), &flag, linktest::kLongReceiveMs); },
        [&] { m_link->Close(); });
    EXPECT_FALSE(m_link->IsOpen());

    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    // The same object opens again without a second ClaimLocalPort, so the port claimed in openLink
    // has to survive Close.
    ASSERT_TRUE(m_link->Open(host.ifname.c_str(), host.mac, board.mac, host.ip, board.ip));
    const Bytes command = pattern(300, 5);
    EXPECT_EQ(exchange(command), command);
}

TEST_F(CaptureLinkTest, OpenGivesUpAfterItsTimeWhenNoBoardAnswers)
{
    testkit::SimFaults faults;
    // The board still receives frames but stays silent, which lets its counter show how often the
    // open request was sent.
    faults.silent = true;
    m_sim->setFaults(faults);
    const auto start = Clock::now();
    EXPECT_FALSE(openLink());
    const auto took = Clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));
    // Bounded, with room for other tests in parallel: their capture opens and
    // closes hold the machine-wide capture lock this open waits for.
    EXPECT_LT(took, std::chrono::milliseconds(20000));
    EXPECT_GE(m_sim->snapshot().counters.framesIn, 2u) << "the request went again after 800 ms";
}

TEST_F(CaptureLinkTest, SwathCommandsReportTheBoardsAcknowledgement)
{
    ASSERT_TRUE(openLink());
    struct Case {
        std::optional<SwathAckStatus> status;
        int result;
    };
    // Each board answer maps to its own result. No status means the board sends no
    // acknowledgement, and then the call returns 0 after waiting out its window.
    const Case cases[] = {{SwathAckStatus::Accepted, 1},
                          {SwathAckStatus::Busy, -3},
                          {SwathAckStatus::Refused, -1},
                          {SwathAckStatus::Rejected, -2},
                          {std::nullopt, 0}};
    const Bytes command = pattern(64);
    for (const Case& c : cases) {
        m_model->setSwathStatus(c.status);
        const auto start = Clock::now();
        EXPECT_EQ(m_link->SendSwathCMD(command.data(), int(command.size()), false), c.result);
        const auto took = Clock::now() - start;
        if (c.status == SwathAckStatus::Busy) {
            EXPECT_GE(took, std::chrono::milliseconds(40)) << "busy pauses before it reports";
        }
        if (!c.status) {
            EXPECT_GE(took, std::chrono::milliseconds(200)) << "the whole window";
        }
    }
    EXPECT_TRUE(m_sim->snapshot().violations.empty());
}

TEST_F(CaptureLinkTest, BulkDataGoesThroughTheSendQueuesWhole)
{
    ASSERT_TRUE(openLink());
    // At 1472 bytes a frame the full queue takes 6,500,352 bytes; the remaining 2,499,651 need
    // 1699 frames, the last holding 195 bytes. That is why two queues are expected at the end.
    const Bytes data = pattern(9 * 1000 * 1000 + 3, 77); // a full queue of 4416 frames and a part
    EXPECT_FALSE(m_link->SendSwathData(data.data(), data.size())) << "no swath command yet";
    // The model needs the length before the data arrives, as it is what lets the board mark the
    // transfer complete.
    m_model->setExpectedDataLength(data.size());
    const Bytes command = pattern(40);
    ASSERT_EQ(m_link->SendSwathCMD(command.data(), int(command.size()), false), 1);
    ASSERT_TRUE(m_link->SendSwathData(data.data(), data.size()));
    ASSERT_TRUE(m_sim->waitUntil(
        [](const testkit::SimRecord& r) { return !r.transfers.empty() && r.transfers[0].complete; }, 20000))
        << m_sim->snapshot().transfers.size() << " transfers";
    const auto record = m_sim->snapshot();
    EXPECT_TRUE(record.transfers[0].capture);
    // Data carries the sequence number of the swath command that announced it. The record has to
    // be taken before the next exchange, which would add a newer message.
    EXPECT_EQ(record.transfers[0].sequence, record.messages.back().sequence);
    EXPECT_TRUE(record.transfers[0].bytes == data);
    EXPECT_TRUE(record.violations.empty()) << record.violations.front();

    // A command waits for the bulk sender to go idle, then goes out at once.
    const Bytes reply = exchange(pattern(30));
    EXPECT_FALSE(reply.empty());
    EXPECT_EQ(m_link->BigSender().QueuesSent(), 2u);
    EXPECT_EQ(m_link->BigSender().ShortTransmissions(), 0u);
}

TEST_F(CaptureLinkTest, ABoardFrameWithoutTheReservedBitIsIgnored)
{
    ASSERT_TRUE(openLink());
    testkit::SimFaults faults;
    // 0x40 keeps don't-fragment but clears the reserved bit, so parseBoardFrame refuses each
    // answer and the caller sees only a timeout.
    faults.captureFlagsByte = 0x40;
    m_sim->setFaults(faults);
    EXPECT_TRUE(exchange(pattern(30), 300).empty());
    EXPECT_GE(m_sim->snapshot().counters.framesOut, 1u) << "the board did answer";
    m_sim->setFaults(testkit::SimFaults());
    // With the fault removed the same link answers again, so ignored frames do it no lasting harm.
    EXPECT_FALSE(exchange(pattern(30)).empty());
}

TEST_F(CaptureLinkTest, SendSpeedReturnsToItsDefaultsAtEveryOpen)
{
    ASSERT_TRUE(openLink());
    m_link->ResetSendSpeed(true, 100);
    m_link->OpenSwathResend(true);
    EXPECT_TRUE(m_link->BigSender().Synchronised());
    EXPECT_EQ(m_link->BigSender().MicrosPerFrame(), 100);
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    // Open is called on a link that is already open, without a Close in between; pacing falls back
    // to unsynchronised and 25 microseconds, while the resend choice stays.
    ASSERT_TRUE(m_link->Open(host.ifname.c_str(), host.mac, board.mac, host.ip, board.ip));
    EXPECT_FALSE(m_link->BigSender().Synchronised());
    EXPECT_EQ(m_link->BigSender().MicrosPerFrame(), 25);
    EXPECT_TRUE(m_link->BigSender().Resend()) << "the resend flag survives a reopen";
}

TEST_F(CaptureLinkTest, MtuIsLimitedAndTooSmallAnMtuRefusesEverySend)
{
    ASSERT_TRUE(openLink());
    // 9000 is capped at 8192 with one warning; the 9014 it names is the requested MTU plus the
    // 14-byte Ethernet header.
    m_link->ResetMTU(9000);
    EXPECT_EQ(CLinkwell::CurrentMtu(), 8192u);
    const auto warned = messages();
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("no less than 9014"), std::string::npos) << warned[0];
    // Zero is raised to 1, which leaves no room for the 28 header bytes, so no payload fits and
    // each send has to fail instead of planning fragments of no size.
    m_link->ResetMTU(0);
    EXPECT_EQ(CLinkwell::CurrentMtu(), 1u);
    const Bytes command = pattern(30);
    EXPECT_FALSE(m_link->SendCMD(command.data(), int(command.size()), false));
    EXPECT_EQ(m_link->SendSwathCMD(command.data(), int(command.size()), false), 0);
    // CurrentMtu is read without an object, so the value is not this link's own. Putting 1500 back
    // keeps the tiny MTU from reaching whatever runs next in the process.
    m_link->ResetMTU(1500);
    EXPECT_FALSE(exchange(command).empty());
}

TEST_F(CaptureLinkTest, EveryCaptureOpenAndCloseWaitsForTheMachineWideLock)
{
    const std::string device = m_lan.host[0].ifname;
    plat::NamedMutex held(framecap::kCaptureLockName);
    ASSERT_TRUE(held.lock());
    // The open runs on another thread so that this one can keep the lock and watch it wait. The
    // 300 ms timeout shows it is blocked, and after the unlock it has to finish within three
    // seconds.
    auto opening = std::async(std::launch::async, [&] {
        return framecap::OpenCaptureHandle(device.c_str(), 1, true, m_lan.boards[0].mac);
    });
    EXPECT_EQ(opening.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(held.unlock());
    ASSERT_EQ(opening.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    framecap::CaptureHandle handle = opening.get();
    ASSERT_NE(handle, nullptr);

    ASSERT_TRUE(held.lock());
    // The task uses the handle by reference, which is sound because the future is destroyed before
    // the handle and its destructor waits for the task.
    auto closing = std::async(std::launch::async, [&] { framecap::CloseCaptureHandle(handle); });
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    ASSERT_TRUE(held.unlock());
    EXPECT_EQ(closing.wait_for(std::chrono::seconds(3)), std::future_status::ready);

    std::string error;
    // A device that does not exist gives a null handle and a filled error text.
    EXPECT_EQ(framecap::OpenCaptureHandle("vtlnosuch0", 1, false, 0, &error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(CaptureLinkTest, DevicesAreTheInterfacesOfTheCallersNamespaceOnly)
{
    const auto devices = framecap::listCaptureDevices();
    std::vector<std::string> names;
    for (const auto& d : devices) {
        names.push_back(d.name);
        if (d.name == m_lan.host[0].ifname) {
            ASSERT_EQ(d.addresses.size(), 1u);
            EXPECT_EQ(d.addresses[0], m_lan.host[0].ip);
        }
    }
    // Sorting makes the comparison independent of the listing order; the expected list relies on
    // the adapter name coming before "lo".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{m_lan.host[0].ifname, "lo"}))
        << "no pseudo-device and nothing of the machine's own namespace";
    const framecap::AdapterFacts facts = framecap::adapterFacts(m_lan.host[0].ifname);
    EXPECT_TRUE(facts.ethernet);
    EXPECT_EQ(facts.mac, m_lan.host[0].mac);
    EXPECT_FALSE(framecap::adapterFacts("lo").ethernet);
}

} // namespace
