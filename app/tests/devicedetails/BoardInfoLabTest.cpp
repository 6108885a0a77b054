// The board information readers against a simulated board in a private lab,
// through the real network library: the queries go to board 0's "para" link
// and the tables hold what the board answered. Needs root; skips otherwise.
#include "BoardInfoBytes.h"
#include "EkBoardInfo.h"

#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "../cmdprint/LabNetwork.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"
#include "platform/ByteOrder.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

using namespace boardinfo;

namespace {

// The set-up has two stages: SetUp() binds the network library and gives the test a drive folder
// of its own, and Connect() builds the network, starts the simulator and runs the search. A test
// fills the board's info blocks and machine info before it calls Connect(), then calls the readers
// from the host's side.
class BoardInfoLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        // An empty string means the library was bound; anything else is the reason, which the skip
        // message passes on.
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());
        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
    }

    // Runs after a skip and after a Connect() that stopped halfway too, so the simulator and the
    // host scope are tested before use. The adapters are released while the simulator still runs
    // and the thread is still in the host's namespace, which is left last.
    void TearDown() override
    {
        if (m_board) {
            EXPECT_TRUE(m_board->violations().empty()) << m_board->violations().front();
        }
        if (m_hostScope)
            EkCmdSender::ReleaseAllAdapt();
        if (m_sim)
            m_sim->stop();
        m_hostScope.reset();
    }

    // One board on the lab's LAN, found and connected.
    void Connect()
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
        plan.boards = {testkit::AdapterPlan{"196.12.0.10/24"}};
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = m_board;
        m_sim = std::make_unique<testkit::BoardSim>(config);
        ASSERT_TRUE(m_sim->start()) << m_sim->error();
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        // The board answers discovery once its link is up; the search is
        // repeated until then, within a deadline.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool found = false;
        // The clock is read after a failed search, so at least one search runs, and one begun just
        // before the deadline may end past it.
        while (!(found = EkCmdSender::SearchMultiPrinter()) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(found) << "the board was not found";
    }

    // Shared with the running simulator, so a test can change the board's answers after Connect()
    // as well.
    std::shared_ptr<testkit::PrinterBoardModel> m_board = std::make_shared<testkit::PrinterBoardModel>();
    testsupport::TempFolder m_drives{"boardinfo-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    testkit::BoardLan m_lan;
    std::unique_ptr<testkit::BoardSim> m_sim;
    std::optional<testkit::NetnsScope> m_hostScope;
};

} // namespace

TEST_F(BoardInfoLab, TheReadersFillTheTablesFromBoardZerosAnswers)
{
    const std::vector<Version> versions = {{3, 0x56, 0x02, E_Version_MainBoardFirmware},
                                           {3, 0x41, 0x42, E_Version_MainBoardFpga},
                                           {5, 'C', 0xFF, E_Version_CarriageFirmware},
                                           {6, 'D', 'E', E_Version_CarriageFpga}};
    m_board->setInfoBlock(3, VersionReply(4, versions));
    m_board->setInfoBlock(4, ParaReply(1, {{0x1A2B, kParaInfoTableVersion}}));
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 1;
    m_board->setMachineInfo(info);
    // An ASSERT inside Connect() returns from Connect() alone, so the test itself has to stop on
    // its failure.
    Connect();
    if (HasFatalFailure())
        return;

    testsupport::MessageCapture messages;
    ParaInfo para{};
    ASSERT_TRUE(ReadParaInfo(&para));
    EXPECT_TRUE(messages.Has(QtDebugMsg, "pParaInfo->m_nums:1"));
    ASSERT_EQ(para.m_nums, 1);
    // The unary plus hands the macro a copy of the number instead of a reference to the record's
    // field.
    EXPECT_EQ(+para.records[0].value, 0x1A2Bu);
    EXPECT_EQ(para.records[0].kind, kParaInfoTableVersion);
    // back() is the latest request, so this check has to come before the next read; the query
    // number sits in bytes 20 and 21, low byte first.
    EXPECT_EQ(plat::loadLe16(&m_board->requests().back()[20]), 4) << "query 4 is the parameter information";

    VersionInfo version{};
    ASSERT_TRUE(ReadVersionInfo(&version));
    EXPECT_EQ(plat::loadLe16(&m_board->requests().back()[20]), 3) << "query 3 is the version table";
    ASSERT_EQ(version.m_nums, 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(version.records[i].version, versions[i].number);
        EXPECT_EQ(version.records[i].suffix1, versions[i].suffix1);
        EXPECT_EQ(version.records[i].suffix2, versions[i].suffix2);
        EXPECT_EQ(version.records[i].kind, versions[i].kind);
    }
}

TEST_F(BoardInfoLab, ABoardThatStopsAnsweringLeavesTheTablesAsTheyWere)
{
    m_board->setInfoBlock(4, ParaReply(2, {{0x11, 0}, {0x22, 1}}));
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 1;
    m_board->setMachineInfo(info);
    Connect();
    if (HasFatalFailure())
        return;
    ParaInfo para{};
    ASSERT_TRUE(ReadParaInfo(&para));
    ASSERT_EQ(para.m_nums, 2);

    // The links go: the next read fails and the table keeps the first answer.
    EkCmdSender::ReleaseAllAdapt();
    // This answer differs in count and value, so a read that still reached the board would leave
    // one record of 0x99 instead of two starting with 0x11.
    m_board->setInfoBlock(4, ParaReply(1, {{0x99, 0}}));
    EXPECT_FALSE(ReadParaInfo(&para));
    EXPECT_EQ(para.m_nums, 2);
    EXPECT_EQ(+para.records[0].value, 0x11u);
}
