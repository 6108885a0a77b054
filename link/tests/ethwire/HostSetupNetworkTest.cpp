// The direct-cable host set-up in private labs: a host namespace whose adapter
// is wired to one simulated board with its TCP test service. Everything the
// set-up changes (addresses, neighbours, MTU) is the lab's.

#include "platform/ByteOrder.h"
#include "ethwire/DirectLinkSetup.h"
#include "ethwire/HostNetwork.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>

namespace {

using namespace ethwire;
using testkit::AdapterPlan;

// The simulated service and the set-up under test must agree on this port, or a test meant to pass
// finds nobody listening.
constexpr std::uint16_t kTestPort = 7001;

// Gives a test one host adapter wired to one simulated board. SetUp only checks for the needed
// rights and collects message boxes; a test then calls build() with its own addresses and MTU
// before it uses the board, the interface index or the neighbour table.
class HostSetupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "network namespaces and host changes need root: " << why;
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back(title + ": " + text);
        });
    }

    // GoogleTest runs this after a skipped SetUp too, so the board may never have been made. The
    // board stops and the host namespace is left before the lab itself goes with the members.
    void TearDown() override
    {
        if (m_board)
            m_board->stop();
        m_board.reset();
        m_hostScope.reset();
        // The sink holds a pointer to this fixture, so it must be gone before the fixture is
        // destroyed.
        plat::setMessageBoxSink({});
    }

    // Creates the lab, starts the board in its own namespace and only then enters the host's. A
    // service port of 0 gives a board without the test service.
    void build(const std::string& hostCidr, unsigned hostMtu, const std::string& boardCidr, std::uint16_t servicePort)
    {
        testkit::BoardLanPlan plan;
        AdapterPlan host{hostCidr};
        host.mtu = hostMtu;
        plan.hostAdapters = {host};
        plan.boards = {AdapterPlan{boardCidr}};
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.testServicePort = servicePort;
        m_board = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_board->start()) << m_board->error();
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        // Looked up only after entering the host namespace, because the address and its interface
        // exist there.
        m_ifindex = interfaceOfAddress(m_lan.host[0].ip);
        ASSERT_NE(m_ifindex, 0);
    }

    std::vector<std::string> messages()
    {
        // Returns a copy made under the lock, so callers can inspect it while the sink may still
        // add messages.
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }

    // Entries the kernel learns by itself come and go with traffic; only static ones say what the
    // set-up did.
    std::vector<NeighbourEntry> staticNeighbours()
    {
        std::vector<NeighbourEntry> list;
        for (const auto& e : readNeighbourTable())
            if (e.isStatic)
                list.push_back(e);
        return list;
    }

    // Declared first and so destroyed last, after the scope and the board that live in its
    // namespaces.
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::unique_ptr<testkit::BoardSim> m_board;
    int m_ifindex = 0;
    std::mutex m_lock;
    std::vector<std::string> m_messages;
};

TEST_F(HostSetupTest, ABoardInTheAdaptersSubnetPassesAtOnceAndOnlyTheMtuIsMended)
{
    build("196.12.0.150/24", 1400, "196.12.0.25/24", kTestPort);
    char host[32] = {};
    char board[32] = {};
    ASSERT_TRUE(DirectLinkSetup("196.12.0.150", "196.12.0.25", kTestPort, host, board)) << testing::PrintToString(messages());
    EXPECT_STREQ(host, "196.12.0.150");
    EXPECT_STREQ(board, "196.12.0.25");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(adapterMtu(m_lan.host[0].ifname), 1500u);
    const auto addresses = interfaceAddresses(m_ifindex);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].ip, plat::netIpv4(196, 12, 0, 150));
    EXPECT_TRUE(staticNeighbours().empty());
    // The board counts its answer once it has sent it, which may be after
    // the host already read it.
    EXPECT_TRUE(m_board->waitUntil([](const testkit::SimRecord& r) { return r.counters.testAnswers >= 1; }, 5000));
    // Exactly one request shows that the first test passed and no second round followed.
    EXPECT_EQ(m_board->snapshot().counters.testRequests, 1u);
    EXPECT_EQ(m_board->snapshot().counters.testAnswers, 1u);
}

TEST_F(HostSetupTest, ADirectlyWiredAdapterGetsABoardRangeAddressItsMtuAndTheBoardsNeighbourEntry)
{
    build("192.168.1.10/24", 1400, "196.12.0.201/24", kTestPort);
    char host[32] = {};
    char board[32] = {};
    ASSERT_TRUE(DirectLinkSetup("196.12.0.130", "196.12.0.201", kTestPort, host, board))
        << testing::PrintToString(messages());
    EXPECT_STREQ(host, "196.12.0.130");
    EXPECT_STREQ(board, "196.12.0.201");
    const auto addresses = interfaceAddresses(m_ifindex);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].ip, plat::netIpv4(196, 12, 0, 130));
    EXPECT_EQ(addresses[0].prefixLength, 24);
    EXPECT_EQ(adapterMtu(m_lan.host[0].ifname), 1500u);
    const auto neighbours = staticNeighbours();
    ASSERT_EQ(neighbours.size(), 1u);
    EXPECT_EQ(neighbours[0].ip, plat::netIpv4(196, 12, 0, 201));
    EXPECT_EQ(neighbours[0].mac, m_lan.boards[0].mac);
    EXPECT_EQ(neighbours[0].ifindex, m_ifindex);
    EXPECT_TRUE(messages().empty()) << messages().front();
}

// The board is there (it answers ARP) but its test service is not: the
// adapter gets its own address back and the operator hears why.
TEST_F(HostSetupTest, AnAdapterIsRestoredWhenNoBoardAnswersTheTest)
{
    // Port 0 leaves the test service out, so the set-up gets as far as changing the adapter and
    // then has to undo it.
    build("192.168.1.10/24", 1400, "196.12.0.201/24", 0);
    // A stale hand-made entry for some other board is cleared first.
    ASSERT_TRUE(addStaticNeighbour(m_ifindex, plat::netIpv4(196, 12, 0, 77), 0x0000AABBCCDDEEull));
    char host[32] = {};
    char board[32] = {};
    EXPECT_FALSE(DirectLinkSetup("196.12.0.130", "196.12.0.201", kTestPort, host, board));
    // The output buffers carry the requested addresses even when the set-up fails.
    EXPECT_STREQ(host, "196.12.0.130");
    EXPECT_STREQ(board, "196.12.0.201");
    const auto addresses = interfaceAddresses(m_ifindex);
    ASSERT_EQ(addresses.size(), 1u);
    EXPECT_EQ(addresses[0].ip, m_lan.host[0].ip);
    EXPECT_EQ(addresses[0].prefixLength, 24);
    // An address restored with a limited lifetime would look right now and vanish later.
    EXPECT_TRUE(addresses[0].permanent);
    EXPECT_EQ(adapterMtu(m_lan.host[0].ifname), 1400u);
    // Only the stale entry must be gone; the check leaves open whether other static entries
    // remain.
    for (const auto& e : staticNeighbours())
        EXPECT_NE(e.ip, plat::netIpv4(196, 12, 0, 77));
    const auto said = messages();
    ASSERT_EQ(said.size(), 1u);
    // rfind with position 0 tests for a prefix, so the wording after it stays free.
    EXPECT_EQ(said[0].rfind("Warning: Test connection failed！", 0), 0u) << said[0];
}

// Bad input stops the set-up before it touches anything.
TEST_F(HostSetupTest, BadInputIsRefusedWithItsMessageAndNothingChanges)
{
    build("192.168.1.10/24", 1400, "196.12.0.201/24", kTestPort);
    // Each row breaks one rule and keeps the other two: equal addresses, a last part of 100 that
    // is not in the list, and a third part of 1 against 0. That way the message shows which check
    // refused it.
    const struct {
        const char* host;
        const char* board;
        const char* message;
    } cases[] = {
        {"196.12.0.25", "196.12.0.25", "Error: Printer IP and local IP should not be the same !"},
        {"196.12.0.130", "196.12.0.100", "Error: The last part of printer IP should be the value below！\n25\n201\n202\n203\n204\n206\n208\n212\n216\n"},
        {"196.12.1.130", "196.12.0.201", "Error: Printer IP and local IP should have the same subnet(the left 3 part should be the same)!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.board);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            // Emptied for each row, so the comparison below also catches a second message.
            m_messages.clear();
        }
        char host[32] = {};
        char board[32] = {};
        EXPECT_FALSE(DirectLinkSetup(c.host, c.board, kTestPort, host, board));
        EXPECT_STREQ(host, c.host);
        EXPECT_STREQ(board, c.board);
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
    }
    // Checked after all three rows: no test request reached the board and the adapter still has
    // its first address.
    EXPECT_EQ(m_board->snapshot().counters.testRequests, 0u);
    EXPECT_EQ(interfaceAddresses(m_ifindex).at(0).ip, m_lan.host[0].ip);
}

} // namespace
