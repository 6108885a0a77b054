// The console's network library (its Net_* entry points, over the raw-socket
// link) against a simulated board that runs the printer board model, in a
// private lab: a host namespace and a board namespace joined by a veth pair.
// Nothing leaves the lab.

#include "BoardFrameTestUtil.h"
#include "NetworkTestSupport.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

using namespace boardtest;
namespace fs = std::filesystem;

namespace {

// Runs the network library against a simulated printer board over a raw-socket link, with both
// ends in one process but in separate network namespaces. SetUp builds the lab, starts the board
// on its side and opens a library context on the host side. The test then sends frames with
// write() and collects replies with read(), and both go through that one context. The model is
// shared with the simulator, so the test can set what the board reports and afterwards compare
// what it received with what was sent.
class PrinterBoardLabTest : public ::testing::Test {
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
        // Entered before the link is opened: on Linux a socket belongs to the network namespace of
        // the thread that creates it.
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        ASSERT_EQ(m_net.load(NETWORK_LIBRARY), "");

        m_model = std::make_shared<testkit::PrinterBoardModel>();
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = m_model;
        m_sim = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_sim->start()) << m_sim->error();

        m_ctx = m_net.Create();
        ASSERT_NE(m_ctx, nullptr);
        int err = -1;
        ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetType, int(E_NetLinkRawSocket)));
        const auto& host = m_lan.host[0];
        const auto& board = m_lan.boards[0];
        ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetAddress, host.ifname.c_str(), host.mac, board.mac, host.ip,
                                board.ip));
        ASSERT_TRUE(m_net.Open(m_ctx, &err)) << err;
        ASSERT_TRUE(m_net.IOCtl(m_ctx, &err, E_NetIOSetTimeout, 7000));
    }

    // Also runs when SetUp skipped or stopped at a failed assertion, so the context and the
    // simulator may not exist yet. The context goes first, while its board is still running.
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

    // The write mode is state of the context, so it is set again before each transfer. True only
    // if the mode was taken and the full byte count was written.
    bool write(int mode, const Bytes& bytes)
    {
        int err = 0;
        return m_net.IOCtl(m_ctx, &err, E_NetIOSetWriteMode, mode)
            && m_net.Write(m_ctx, &err, reinterpret_cast<const char*>(bytes.data()), int(bytes.size()))
            == int(bytes.size());
    }

    // A refused mode, an error and an empty read all give an empty result, so callers check the
    // size before they index into it.
    Bytes read(int mode)
    {
        int err = 0;
        Bytes reply(1472);
        if (!m_net.IOCtl(m_ctx, &err, E_NetIOSetWriteMode, mode))
            return {};
        const int n = m_net.Read(m_ctx, &err, reinterpret_cast<char*>(reply.data()), unsigned(reply.size()));
        reply.resize(n > 0 ? std::size_t(n) : 0);
        return reply;
    }

    // Members are destroyed in reverse order, so the lab outlives the scope and the simulator that
    // use its namespaces.
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::shared_ptr<testkit::PrinterBoardModel> m_model;
    std::unique_ptr<testkit::BoardSim> m_sim;
    nettest::NetApi m_net;
    NetContext* m_ctx = nullptr;
};

TEST_F(PrinterBoardLabTest, MachineInformationAndASwathWithItsDataTravelToTheBoardAndBack)
{
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 1;
    info.boardOrder = 0;
    info.ip = m_sim->ip();
    info.mac = m_sim->mac();
    info.headCount = 4;
    m_model->setMachineInfo(info);

    const Bytes query = frame(3, {{1, le(0, 4)}});
    ASSERT_TRUE(write(E_NetWriteCmd, query));
    const Bytes r = read(E_NetWriteCmd);
    ASSERT_GE(r.size(), 53u);
    EXPECT_EQ(replyIndex(r), 3u);
    EXPECT_EQ(itemStatus(r), 2u);
    EXPECT_EQ(rd(r, 34, 4), rd(le(m_lan.boards[0].ip, 4), 0, 4)); // the board's address, first number lowest
    EXPECT_EQ(rd(r, 38, 6), m_lan.boards[0].mac);
    EXPECT_EQ(r[46], 4);

    // A swath command, its data over the link, and the board's reply once
    // every byte is there.
    const std::size_t length = 20000;
    Bytes data(length);
    // 31 is odd, so the pattern passes through all 256 byte values before it repeats: 7, 38, 69
    // and so on, with 255 at index 8 wrapping to 30 at index 9.
    for (std::size_t i = 0; i < length; ++i)
        data[i] = std::uint8_t(i * 31 + 7);
    const Bytes item1 = cat({le(1, 4), le(5, 4), le(length, 8), le(0, 8), le(length, 8), le(300, 2), Bytes(16, 0),
                             {1, 0, 0}, Bytes(12, 0), le(0, 2), le(210, 4), le(0, 2), Bytes(8, 0), le(96, 4)});
    const Bytes swath = frame(12, {{1, item1}, {3, Bytes(27, 0)}});
    // 20 bytes of header, then two items with 4-byte heads: 4 + 85 for item 1 and 4 + 27 for item
    // 3.
    ASSERT_EQ(swath.size(), 140u);
    // The command goes before its data because it carries the length, 20000, that tells the board
    // how much data follows.
    ASSERT_TRUE(write(E_NetWriteSwathCmd, swath));
    ASSERT_TRUE(write(E_NetWriteSwathData, data));
    const Bytes done = read(E_NetWriteCmdResend);
    // The swath counter is the last field checked: 4 bytes at offset 27 end at 31.
    ASSERT_GE(done.size(), 31u);
    EXPECT_EQ(replyIndex(done), 12u);
    EXPECT_EQ(itemStatus(done), 2u);
    EXPECT_EQ(rd(done, 24, 2), 0u);
    EXPECT_EQ(rd(done, 27, 4), 5u); // the swath counter

    const auto swaths = m_model->swaths();
    ASSERT_EQ(swaths.size(), 1u);
    EXPECT_EQ(swaths[0].frame, swath);
    EXPECT_EQ(swaths[0].counter(), 5u);
    EXPECT_TRUE(swaths[0].dataComplete);
    EXPECT_EQ(swaths[0].data, data);
    const testkit::SimRecord rec = m_sim->snapshot();
    ASSERT_EQ(rec.transfers.size(), 1u);
    EXPECT_TRUE(rec.transfers[0].complete);
    EXPECT_EQ(rec.transfers[0].expectedLength, length);
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(rec.violations.empty()) << rec.violations.front();
    EXPECT_TRUE(m_model->violations().empty()) << m_model->violations().front();
}

} // namespace
