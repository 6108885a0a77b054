// network over the real raw-socket library, to the simulated board in a
// private lab: a host namespace and a board namespace joined by a veth pair.
// Nothing leaves the lab.

#include "NetworkTestSupport.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "testsupport/LinkTestKit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<char>;

Bytes pattern(std::size_t size)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i * 7 + size);
    return bytes;
}

class NetworkLabTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "raw sockets and network namespaces need root: " << why;
        const fs::path ethwire = fs::path(NETWORK_LIBRARY).parent_path() / "ethwire.120.x64.so";
        if (!fs::exists(ethwire))
            GTEST_SKIP() << "the raw-socket library is not built beside network: " << ethwire;

        m_lan = testkit::makeBoardLan();
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        ASSERT_EQ(m_net.load(NETWORK_LIBRARY), "");

        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = std::make_shared<testkit::EchoBoardModel>();
        m_sim = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_sim->start()) << m_sim->error();
    }

    void TearDown() override
    {
        if (m_ctx != nullptr) {
            int err = 0;
            m_net.Delete(m_ctx, &err);
        }
        if (m_sim)
            m_sim->stop();
        m_hostScope.reset();
    }

    // One command and its reply, sent again with the resend flag until the
    // deadline passes: the way the command sender mends a lost command.
    Bytes exchange(const Bytes& command)
    {
        int err = 0;
        for (int attempt = 0; attempt < 6; ++attempt) {
            m_net.IOCtl(m_ctx, &err, E_NetIOCleanRecvBuffer);
            m_net.IOCtl(m_ctx, &err, E_NetIOSetWriteMode, attempt == 0 ? 0 : 4);
            if (m_net.Write(m_ctx, &err, command.data(), int(command.size())) != int(command.size()))
                continue;
            m_net.IOCtl(m_ctx, &err, E_NetIOSetWriteMode, 0);
            Bytes reply(64 * 1024);
            const int n = m_net.Read(m_ctx, &err, reply.data(), unsigned(reply.size()));
            if (n > 0) {
                reply.resize(std::size_t(n));
                return reply;
            }
        }
        return {};
    }

    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::unique_ptr<testkit::BoardSim> m_sim;
    nettest::NetApi m_net;
    NetContext* m_ctx = nullptr;
};

TEST_F(NetworkLabTest, CommandsTravelThroughTheRawSocketLibraryToTheBoardAndBack)
{
    const std::set<std::string> claims = linktest::heldPortClaims();
    m_ctx = m_net.Create();
    ASSERT_NE(m_ctx, nullptr);
    int err = -1;
    ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
    const auto& host = m_lan.host[0];
    const auto& board = m_lan.boards[0];
    ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetAddress, host.ifname.c_str(), host.mac, board.mac, host.ip,
                            board.ip));
    ASSERT_TRUE(m_net.Open(m_ctx, &err)) << err;
    ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetTimeout, 1000));
    EXPECT_EQ(m_sim->snapshot().connections.size(), 1u);

    for (const std::size_t size : {std::size_t(64), std::size_t(6000)}) {
        SCOPED_TRACE(size);
        const Bytes command = pattern(size);
        EXPECT_EQ(exchange(command), command);
    }

    EXPECT_TRUE(m_net.Close(m_ctx, &err));
    EXPECT_EQ(err, E_NetErrNone);
    // Reopened with the address it kept.
    EXPECT_TRUE(m_net.Open(m_ctx, &err)) << err;
    const Bytes again = pattern(100);
    EXPECT_EQ(exchange(again), again);
    EXPECT_GT(linktest::heldPortClaims().size(), claims.size()) << "the open link holds no port claim";
    EXPECT_TRUE(m_net.Delete(m_ctx, &err));
    linktest::expectFreed(m_ctx, "the deleted context");
    m_ctx = nullptr;
    // The context took its link with it: the board saw it close, and its
    // port claims are free.
    EXPECT_EQ(linktest::heldPortClaims(), claims);
    EXPECT_TRUE(m_sim->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 2000));
    EXPECT_TRUE(m_sim->snapshot().violations.empty());
}

TEST_F(NetworkLabTest, DiscoveryAndAddressForcingAreOfferedOnAnyContext)
{
    m_ctx = m_net.Create();
    ASSERT_NE(m_ctx, nullptr);
    int err = -1;
    EkPrinterRecord* list = nullptr;
    ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIODiscoverBoards, &list));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, nullptr);
    EXPECT_EQ(list->boardMac, m_sim->mac());
    EXPECT_EQ(list->boardIp, m_lan.boards[0].ip);
    EXPECT_EQ(list->localIp, m_lan.host[0].ip);
    EXPECT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOReleaseBoards, list));
    linktest::expectFreed(list, "the released board list");

    // The board moves before it confirms; on a loaded machine the
    // confirmation may come after the host stopped waiting, so the move is
    // what counts.
    const std::uint32_t moved = testkit::ipv4FromText("196.12.0.33");
    m_net.IOCtl(m_ctx, &err, E_NetIOForceBoardIp, m_sim->mac(), moved, testkit::ipv4FromText("255.255.255.0"));
    EXPECT_TRUE(m_sim->waitUntil([moved](const testkit::SimRecord& r) { return r.ip == moved; }, 3000));

    // Nobody has this MAC: nobody confirms.
    err = -1;
    EXPECT_FALSE(m_net.IOCtl(m_ctx, &err, E_NetIOForceBoardIp, m_sim->mac() ^ 1, testkit::ipv4FromText("196.12.0.34"),
                             testkit::ipv4FromText("255.255.255.0")));
    EXPECT_EQ(err, E_NetErrForceBoardIp);
}

} // namespace
