// The command sender against simulated boards in a private lab, through the
// real network library and its raw-socket link: search and connect, the
// board table, raw frames, motion frames as the board reads them, several
// threads on one link, a release under traffic, and the press-and-hold
// worker. The boards are the simulator's printer board; what they took in is
// read from its request record. The test thread and every thread a test
// starts work inside the lab's host namespace; nothing leaves the lab.

#include "BoardFrames.h"

#include "EkCmdParamNetSender.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamSender.h"
#include "boardsim/PrinterBoardModel.h"

#include "EkCmdSender.h"
#include "EkMotionJog.h"
#include "EkNetworkLibrary.h"
#include "../cmdprint/LabNetwork.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"
#include "platform/ByteOrder.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using testkit::AdapterPlan;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kEntrySize = 296;
constexpr std::size_t kTableSize = 16 * kEntrySize;

// What a board says of itself in its machine information.
testkit::SimMachineInfo machine(std::uint16_t amount, std::uint16_t order, std::uint16_t boardId = ('E' << 8) | 'K')
{
    testkit::SimMachineInfo info;
    info.groupBoardAmount = amount;
    info.boardOrder = order;
    info.boardId = boardId;
    return info;
}

// A parameter read/write item: its four head bytes, then the payload.
std::vector<unsigned char> paramRwItem(std::uint8_t length0, std::uint8_t length1,
                                       const std::vector<unsigned char>& payload)
{
    std::vector<unsigned char> item(4 + payload.size());
    item[0] = 0x01;
    item[1] = 0x01;
    item[2] = length0;
    item[3] = length1;
    std::copy(payload.begin(), payload.end(), item.begin() + 4);
    return item;
}

// A parameter read/write frame's items: the fixed item head, then the payload.
std::vector<unsigned char> paramRwItems(const std::vector<unsigned char>& payload)
{
    return paramRwItem(0x16, 0x16, payload);
}

// The board's answer to it: the answer item (status 10b) around `payload`.
std::vector<unsigned char> paramRwAnswer(const std::vector<unsigned char>& payload)
{
    return paramRwItem(std::uint8_t(4 + payload.size()), 0x80, payload);
}

// Waits until `pred` holds, at most `limit`.
template <class Pred>
bool waitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

class CmdSenderLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());

        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
    }

    void TearDown() override
    {
        // Every frame the sender wrote is one a board can read.
        for (const auto& model : m_models)
            EXPECT_TRUE(model->violations().empty()) << model->violations().front();
        if (m_hostScope) {
            EkCmdSender::ReleaseAllAdapt();
            EkCmdSender::ClearShutAllSendCmd();
        }
        for (auto& board : m_boards)
            board->stop();
        m_boards.clear();
        m_hostScope.reset();
    }

    // Builds the lab, starts one board per plan with its machine
    // information, enters the host namespace and waits until every board
    // answers discovery.
    void build(const testkit::BoardLanPlan& plan, const std::vector<testkit::SimMachineInfo>& machines)
    {
        std::vector<std::shared_ptr<testkit::PrinterBoardModel>> models;
        for (const auto& info : machines) {
            models.push_back(std::make_shared<testkit::PrinterBoardModel>());
            models.back()->setMachineInfo(info);
        }
        buildWith(plan, models);
    }

    void buildWith(const testkit::BoardLanPlan& plan,
                   const std::vector<std::shared_ptr<testkit::PrinterBoardModel>>& models)
    {
        m_models = models;
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        for (std::size_t i = 0; i < models.size(); ++i) {
            testkit::BoardConfig config;
            config.netns = m_lan.boards[i].netns;
            config.model = models[i];
            m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
            ASSERT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
        }
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
        ASSERT_TRUE(waitUntilDiscovered(models.size()));
    }

    void buildOneBoard()
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
        plan.boards = {AdapterPlan{"196.12.0.10/24"}};
        build(plan, {machine(1, 0)});
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
        EkCmdSender::ClearShutAllSendCmd();
        forgetFrames();
    }

    // Board 0's frames from now on are the ones frames() returns.
    void forgetFrames() { m_seen = m_models[0]->requests().size(); }
    std::vector<cmdtest::BoardFrame> frames() const { return cmdtest::framesOf(*m_models[0], m_seen); }
    std::size_t count(const std::function<bool(const cmdtest::BoardFrame&)>& pred) const
    {
        return cmdtest::countFrames(*m_models[0], pred, m_seen);
    }

    bool waitUntilDiscovered(std::size_t boards)
    {
        void* ctx = Net_Create();
        if (ctx == nullptr)
            return false;
        const bool seen = waitFor([&] {
            E_NetError err = E_NetErrNone;
            EkPrinterRecord* list = nullptr;
            Net_IOCtl(ctx, &err, E_NetIODiscoverBoards, &list);
            std::size_t n = 0;
            for (EkPrinterRecord* r = list; r != nullptr; r = r->next)
                ++n;
            Net_IOCtl(ctx, &err, E_NetIOReleaseBoards, list);
            return n >= boards;
        });
        E_NetError err = E_NetErrNone;
        Net_Delete(ctx, &err);
        return seen;
    }

    // Runs `fn` on a new thread inside the host namespace.
    std::thread inHost(std::function<void()> fn)
    {
        const std::string ns = m_lan.hostNs;
        return std::thread([ns, fn] {
            testkit::NetnsScope scope(ns);
            if (scope.ok())
                fn();
        });
    }

    std::string table() const { return testsupport::ReadFile(m_drives / "c/ekconfig/pl.bin"); }

    testsupport::TempFolder m_drives{"cmdsender-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::shared_ptr<testkit::PrinterBoardModel>> m_models;
    std::size_t m_seen = 0;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
};

std::size_t connections(const testkit::BoardSim& board)
{
    return board.snapshot().connections.size();
}

TEST_F(CmdSenderLab, SearchConnectsTwoBoardsOnTwoAdaptersAndWritesTheBoardTable)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24", 0}, AdapterPlan{"196.12.1.130/24", 1}};
    plan.boards = {AdapterPlan{"196.12.0.10/24", 0}, AdapterPlan{"196.12.1.10/24", 1}};
    build(plan, {machine(2, 0, ('A' << 8) | 'B'), machine(2, 1, ('C' << 8) | 'D')});
    if (HasFatalFailure())
        return;

    testsupport::MessageCapture log;
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 2u);
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the search releases first";
    EXPECT_TRUE(log.Has(QtDebugMsg, "Searched Total Board Number = 2"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Currend Board ID =  AB"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Currend Board ID =  CD"));
    for (auto& board : m_boards)
        EXPECT_TRUE(board->waitUntil([](const testkit::SimRecord& r) { return r.connections.size() == 3; }, 5000))
            << "three links per board, got " << connections(*board);
    for (int order = 0; order < 2; ++order)
        for (const char* name : {"default", "para", "plugin"}) {
            void* link = nullptr;
            EXPECT_TRUE(EkCmdSender::FindLink(order, link, name)) << order << name;
        }
    int sentinel = 0;
    void* link = &sentinel;
    EXPECT_FALSE(EkCmdSender::FindLink(0, link, "Default"));
    EXPECT_EQ(link, &sentinel);

    // Entry i holds the i-th record; which board came first is the search's
    // affair, so each entry is matched to its board by address.
    const std::string first = table();
    ASSERT_EQ(first.size(), kTableSize);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(first.data());
    std::vector<int> ordersSeen;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::uint8_t* e = bytes + i * kEntrySize;
        std::uint32_t printerIp = 0;
        std::memcpy(&printerIp, e + 260, 4);
        const int b = printerIp == m_boards[0]->ip() ? 0 : 1;
        ASSERT_EQ(printerIp, m_boards[b]->ip());
        // The raw-socket search names no adapter: the field is copied as the
        // record holds it.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(e), 260), std::string(260, '\0'));
        std::uint32_t localIp = 0;
        std::memcpy(&localIp, e + 264, 4);
        EXPECT_EQ(localIp, m_lan.host[b].ip);
        EXPECT_EQ(plat::loadLe32(e + 268), 0u);
        EXPECT_EQ(plat::loadLe(e + 272, 8), m_boards[b]->mac());
        EXPECT_EQ(plat::loadLe(e + 280, 8), m_lan.host[b].mac);
        EXPECT_EQ(plat::loadLe32(e + 288), 2u);
        EXPECT_EQ(plat::loadLe32(e + 292), std::uint32_t(b));
        ordersSeen.push_back(b);
    }
    EXPECT_NE(ordersSeen[0], ordersSeen[1]);
    EXPECT_EQ(first.substr(2 * kEntrySize), std::string(14 * kEntrySize, '\0'));

    // Fewer boards the second time: the later entry stays as it was.
    m_boards[1]->stop();
    EXPECT_FALSE(EkCmdSender::SearchMultiPrinter()) << "one board of two";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
    const std::string second = table();
    ASSERT_EQ(second.size(), kTableSize);
    EXPECT_EQ(second.substr(kEntrySize, kEntrySize), first.substr(kEntrySize, kEntrySize));
    std::uint32_t printerIp = 0;
    std::memcpy(&printerIp, second.data() + 260, 4);
    EXPECT_EQ(printerIp, m_boards[0]->ip());
    EXPECT_TRUE(m_boards[0]->waitUntil([](const testkit::SimRecord& r) { return r.connections.size() == 3; }, 5000))
        << "the old links were closed, three new ones opened";
}

TEST_F(CmdSenderLab, ABoardThatDoesNotAnswerTheQueryIsLeftOutAndItsLinksClosed)
{
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}, AdapterPlan{"196.12.0.11/24"}};
    build(plan, {machine(2, 0), machine(2, 1)});
    if (HasFatalFailure())
        return;
    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    m_models[1]->setFaults(3, silent);

    EXPECT_FALSE(EkCmdSender::SearchMultiPrinter()) << "one board of the two it says there are";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
    void* link = nullptr;
    EXPECT_TRUE(EkCmdSender::FindDefaultLink(0, link));
    EXPECT_FALSE(EkCmdSender::FindDefaultLink(1, link));
    EXPECT_TRUE(m_boards[1]->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 5000))
        << "the silent board's links were closed, not left behind";
    EXPECT_EQ(connections(*m_boards[0]), 3u);
    EXPECT_GE(m_models[1]->count(3), 1u) << "the query reached the silent board";
}

TEST_F(CmdSenderLab, RawFramesOfTheParameterModelTravelOnBoardZero)
{
    buildOneBoard();
    if (HasFatalFailure())
        return;
    // A parameter read/write frame; the board answers with the payload
    // reversed, so that what comes back is its answer and not the request.
    m_models[0]->setParamRw([](const std::vector<std::uint8_t>& payload) {
        return std::vector<std::uint8_t>(payload.rbegin(), payload.rend());
    });
    const std::vector<unsigned char> items = paramRwItems({0x11, 0x22, 0x33, 0x44});
    std::vector<unsigned char> recv{0xEE};
    ASSERT_TRUE(EkCmdSender::SendRawData(100, 1, items, recv, 3));
    EXPECT_EQ(recv, paramRwAnswer({0x44, 0x33, 0x22, 0x11}));
    const std::vector<cmdtest::BoardFrame> sent = frames();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].index, 100);
    EXPECT_EQ(sent[0].itemCount, 1);
    EXPECT_EQ(sent[0].flag, 3) << "the box travels in the flag byte";
    EXPECT_EQ(std::vector<unsigned char>(sent[0].bytes.begin() + 20, sent[0].bytes.end()), items);

    // The plug-in host's pair on the "plugin" link: a frame of its own making
    // (a value query) goes out as it is and the board's reply comes back.
    m_models[0]->setValueQuery([](std::uint32_t value) { return value + 1; });
    std::vector<char> frame(28, 0);
    plat::storeLe16(reinterpret_cast<std::uint8_t*>(&frame[0]), 0xFFAB);
    plat::storeLe16(reinterpret_cast<std::uint8_t*>(&frame[2]), 99);
    frame[4] = 20;
    frame[5] = 1;
    plat::storeLe16(reinterpret_cast<std::uint8_t*>(&frame[6]), 28);
    frame[20] = 1;
    frame[22] = 8;
    plat::storeLe32(reinterpret_cast<std::uint8_t*>(&frame[24]), 0x0BADF00D);
    unsigned err = 55;
    ASSERT_TRUE(EkCmdSender::Send_CmdNoResendByName("plugin", &err, 0, frame.data(), int(frame.size())));
    char reply[CMD_FRAME_SIZE] = {};
    int got = 0;
    ASSERT_TRUE(EkCmdSender::Recv_CmdNoResendByName("plugin", &err, 0, reply, &got, int(sizeof reply), false));
    ASSERT_EQ(got, 28);
    EXPECT_EQ(plat::loadLe16(reinterpret_cast<const std::uint8_t*>(reply) + 2), 99);
    EXPECT_EQ(plat::loadLe32(reinterpret_cast<const std::uint8_t*>(reply) + 24), 0x0BADF00Eu);
    EXPECT_EQ(frames().back().bytes, std::vector<std::uint8_t>(frame.begin(), frame.end()));

    // A reply under another index fails with the three lines.
    testkit::SimCommandFaults wrongIndex;
    wrongIndex.replyIndex = 101;
    m_models[0]->setFaults(100, wrongIndex);
    testsupport::MessageCapture log;
    recv = {0xEE};
    EXPECT_FALSE(EkCmdSender::SendRawData(100, 1, items, recv, 0));
    EXPECT_EQ(recv, std::vector<unsigned char>{0xEE});
    std::vector<std::string> critical;
    for (const auto& m : log.Messages())
        if (m.first == QtCriticalMsg)
            critical.push_back(m.second);
    ASSERT_GE(critical.size(), 3u);
    const std::size_t n = critical.size();
    EXPECT_EQ(critical[n - 3], "### CMD_RawData_AnalysisRecv failed: error(7)");
    EXPECT_EQ(critical[n - 2].rfind("### CMD_RawData_AnalysisRecv send: ab ff 64 00 14 01 1c 00 ", 0), 0u)
        << critical[n - 2];
    EXPECT_EQ(critical[n - 1].rfind("### CMD_RawData_AnalysisRecv recv: ab ff 65 00 14 01 1c 00 ", 0), 0u)
        << critical[n - 1];
}

TEST_F(CmdSenderLab, MotionCommandsSendTheirFramesToBoardZero)
{
    buildOneBoard();
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        std::function<bool()> call;
        std::uint16_t index;
        std::uint16_t key;
        std::uint16_t value;     // u16 at item offset 4
        std::uint32_t position;  // u32 at item offset 6 (index 20: u32 at 4)
        std::uint8_t flag;
    };
    const Case cases[] = {
        {"CarMoveLeft", [] { return EkCmdSender::CarMoveLeft(70000); }, 18, 1, 4464, 0, 0},
        {"CarMoveRight", [] { return EkCmdSender::CarMoveRight(12); }, 18, 2, 12, 0, 0},
        {"CarMoveEnd", [] { return EkCmdSender::CarMoveEnd(); }, 18, 3, 0, 0, 0},
        {"CarMoveToPos", [] { return EkCmdSender::CarMoveToPos(123456, 65537); }, 18, 4, 1, 123456, 0},
        {"Home", [] { return EkCmdSender::Home(5); }, 18, 5, 5, 0, 0},
        {"YMotorUp", [] { return EkCmdSender::YMotorUp(300, 2); }, 19, 1, 300, 0, 2},
        {"YMotorStop", [] { return EkCmdSender::YMotorStop(1); }, 19, 3, 0, 0, 1},
        {"YMotorMovePos", [] { return EkCmdSender::YMotorMovePos(777, 9, 4); }, 19, 4, 9, 777, 4},
        {"platResetImple", [] { return EkCmdSender::platResetImple(3); }, 19, 5, 0, 0, 3},
        {"ZMotorDown", [] { return EkCmdSender::ZMotorDown(100); }, 31, 2, 100, 0, 0},
        {"ZMotorMovePos", [] { return EkCmdSender::ZMotorMovePos(4000, 100); }, 31, 4, 100, 4000, 0},
        {"SetZMotorPrintPos", [] { return EkCmdSender::SetZMotorPrintPos(); }, 31, 5, 0, 0, 0},
        {"CapMoveDwon", [] { return EkCmdSender::CapMoveDwon(7); }, 22, 2, 7, 0, 0},
        {"CapMoveToPos", [] { return EkCmdSender::CapMoveToPos(8, 90); }, 22, 4, 8, 90, 0},
        {"SetNumberStartYPos", [] { return EkCmdSender::SetNumberStartYPos(5555); }, 20, 4, 0, 5555, 0},
        {"SetCurrentPosCarrierStart", [] { return EkCmdSender::SetCurrentPosCarrierStart(3); }, 20, 14, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgetFrames();
        EXPECT_TRUE(c.call());
        const std::vector<cmdtest::BoardFrame> sent = frames();
        ASSERT_EQ(sent.size(), 1u);
        const cmdtest::BoardFrame& f = sent[0];
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.firstKey(), c.key);
        EXPECT_EQ(f.flag, c.flag);
        EXPECT_EQ(f.u16At(10), 0) << "header ID";
        EXPECT_EQ(std::vector<std::uint8_t>(f.bytes.begin() + 12, f.bytes.begin() + 18),
                  (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
        if (c.index == 20) {
            EXPECT_EQ(f.u32At(24), c.position);
        } else {
            EXPECT_EQ(f.u16At(24), c.value);
            EXPECT_EQ(f.u32At(26), c.position);
        }
    }

    testkit::SimPositions values;
    values.printStartX = 11;
    values.startY = 22;
    values.x = 33;
    values.y = 44;
    values.minPrintX = 55;
    values.maxPrintX = 66;
    values.zPrintHeight = 77;
    values.z = 88;
    values.y2 = 99;
    m_models[0]->setPositions(values);
    unsigned p[9] = {};
    ASSERT_TRUE(EkCmdSender::GetPrinterPos(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]));
    // Item offsets 4, 8, 28, 12, 16, 32, 20, 24, 36.
    EXPECT_EQ(std::vector<unsigned>(p, p + 9), (std::vector<unsigned>{11, 22, 77, 33, 44, 88, 55, 66, 99}));
}

TEST_F(CmdSenderLab, ThreeThreadsOnOneLinkNeverGetEachOthersReplies)
{
    buildOneBoard();
    if (HasFatalFailure())
        return;
    testkit::SimFaults faults;
    faults.delayMs = 2; // widens the gap between a write and its reply
    m_boards[0]->setFaults(faults);

    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    // GUI-like: raw parameter frames, each with its own payload.
    auto gui = inHost([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::vector<unsigned char> payload{std::uint8_t(i), 0x5A, 0x00, 0x01};
            std::vector<unsigned char> recv;
            if (!EkCmdSender::SendRawData(100, 1, paramRwItems(payload), recv, 0) || recv != paramRwAnswer(payload))
                ++failures;
        }
    });
    // Jog-like: carriage moves, whose replies must carry their own key.
    auto jog = inHost([&] {
        for (int i = 0; i < kRounds; ++i)
            if (!(i % 2 ? EkCmdSender::CarMoveLeft(10) : EkCmdSender::CarMoveEnd()))
                ++failures;
    });
    // Heartbeat-like: another raw index on the same link, value queries
    // that the board answers with the value sent.
    auto heartbeat = inHost([&] {
        for (int i = 0; i < kRounds; ++i) {
            const std::vector<unsigned char> items{0x01, 0x00, 0x08, 0x00, std::uint8_t(i), 0xA5, 0x00, 0x00};
            const std::vector<unsigned char> answer{0x01, 0x00, 0x08, 0x80, std::uint8_t(i), 0xA5, 0x00, 0x00};
            std::vector<unsigned char> recv;
            if (!EkCmdSender::SendRawData(99, 1, items, recv, 0) || recv != answer)
                ++failures;
        }
    });
    gui.join();
    jog.join();
    heartbeat.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(frames().size(), std::size_t(3 * kRounds));
}

TEST_F(CmdSenderLab, ReleaseWhileAnotherThreadExchangesFreesNothingInUse)
{
    buildOneBoard();
    if (HasFatalFailure())
        return;
    // Slow answers: the release almost surely comes while a read waits.
    testkit::SimFaults faults;
    faults.delayMs = 20;
    m_boards[0]->setFaults(faults);
    std::atomic<int> done{0};
    std::atomic<bool> failed{false};
    void* stale = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, stale));
    auto worker = inHost([&] {
        const std::vector<unsigned char> items = paramRwItems({0x10, 0x20});
        while (!failed) {
            std::vector<unsigned char> recv;
            if (EkCmdSender::SendRawData(100, 1, items, recv, 0))
                ++done;
            else
                failed = true;
        }
    });
    const bool running = waitFor([&] { return done.load() >= 5 || failed.load(); });
    const bool exchanging = !failed.load();
    EkCmdSender::ReleaseAllAdapt();
    worker.join();
    ASSERT_TRUE(running && exchanging) << "exchanges before the release: " << done.load();
    EXPECT_TRUE(failed.load()) << "after the release the exchanges fail";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
    // The handle taken before the release is refused, not used.
    char data[24] = {};
    E_NetError err = E_NetErrNone;
    EXPECT_FALSE(EkCmdSender::Send_CmdNoResend(&err, data, 24, stale));
    EXPECT_TRUE(m_boards[0]->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 5000));
}

// A program that ends with the boards' links still mapped (one whose window
// never released them, a tool that ends connected): the sender's tear-down
// after main closes and deletes them, and nothing it uses may be gone by
// then. The child ends as such a program does, after its lab is taken down;
// the sanitizers watch it, and a report of theirs ends it with status 1.
using CmdSenderLabDeathTest = CmdSenderLab;
TEST_F(CmdSenderLabDeathTest, AProgramThatEndsWithItsLinksMappedEndsCleanly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            buildOneBoard();
            const unsigned mapped = HasFatalFailure() ? 0 : EkCmdSender::GetBoardCount();
            for (auto& board : m_boards)
                board->stop();
            m_boards.clear();
            m_hostScope.reset();
            m_lan = testkit::BoardLan();
            std::error_code ec;
            std::filesystem::remove_all(m_drives.path(), ec);
            std::fprintf(stderr, "boards mapped at the end: %u\n", mapped);
            std::fflush(stderr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "boards mapped at the end: 1\n");
}

// A cancel, pause or resume that the board does not answer is sent again
// and again (a pause or resume up to twenty times, a cancel until the board
// has been quiet for half a minute), the link let go between attempts and
// taken straight back. A release (the window's close, or the search of 联机) must
// not wait through all of them: the command ends at its next attempt and
// reports failure, and the release returns.
TEST_F(CmdSenderLab, ACommandAwaitingAQuietBoardEndsAtTheReleaseOfItsLink)
{
    struct Case {
        const char* what;
        std::uint16_t index;
        bool (*command)(int);
    };
    const Case cases[] = {
        {"cancel", CMD_PRINT_CANCEL, &EkCmdSender::CMD_PrintCancel},
        {"pause", CMD_PRINT_PAUSE, &EkCmdSender::CMD_PrintPause},
        {"resume", CMD_PRINT_RESUME, &EkCmdSender::CMD_PrintResume},
    };
    buildOneBoard();
    if (HasFatalFailure())
        return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The search is not under test here; under heavy load a lab search
        // now and then fails (a link's open handshake not answered in time).
        for (int tries = 0; tries < 3 && EkCmdSender::GetBoardCount() == 0; ++tries)
            EkCmdSender::SearchMultiPrinter();
        ASSERT_EQ(EkCmdSender::GetBoardCount(), 1u);
        // An unanswered attempt waits two seconds rather than the search's
        // 7 s: time enough for the release to come while the first one waits.
        ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(0, "default", 2000));
        testkit::SimCommandFaults silent;
        silent.silentCount = std::numeric_limits<unsigned>::max();
        m_models[0]->setFaults(c.index, silent);

        const unsigned before = m_models[0]->count(c.index);
        std::atomic<bool> ended{false};
        std::atomic<bool> answered{true};
        std::thread sender = inHost([&] {
            answered = c.command(0);
            ended = true;
        });
        const bool reached = waitFor([&] { return m_models[0]->count(c.index) > before; });
        const unsigned seen = m_models[0]->count(c.index) - before;
        EkCmdSender::ReleaseAllAdapt();
        const bool endedSoon = waitFor([&] { return ended.load(); });
        sender.join();
        ASSERT_TRUE(reached) << "nothing reached the board";
        EXPECT_TRUE(endedSoon) << "the command went on after the release";
        EXPECT_FALSE(answered.load()) << "a command ended unanswered reported success";
        // The attempt on the wire when the release came is the last one.
        EXPECT_EQ(m_models[0]->count(c.index) - before, seen) << "the release waited through the attempts";
        m_models[0]->clearFaults();
    }
}

TEST_F(CmdSenderLab, HoldingAButtonRepeatsTheMoveAndTheReleaseStopsOnce)
{
    buildOneBoard();
    if (HasFatalFailure())
        return;
    // The worker runs in the lab's host namespace like every other thread
    // of this test.
    ASSERT_TRUE(labnet::startJogWorkerIn(m_lan.hostNs));

    const auto moves = [&] {
        return count([](const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 1 && f.u16At(24) == 300; });
    };
    const auto stops = [&] {
        return count([](const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 3; });
    };
    EkMotionJog::PressCarLeft(300);
    EXPECT_TRUE(waitFor([&] { return moves() >= 2; })) << moves();
    EkMotionJog::ReleaseCarLeft();
    EXPECT_EQ(stops(), 1u) << "the release stops the carriage at once";

    // A Y release right after its press: the stop carries the last Y move's
    // flatbed byte, 0 in a fresh run (the press's byte is 0 too, so a pass
    // between the two changes nothing); after a held move, that move's byte.
    // A release sends its stop only after its own press.
    forgetFrames();
    EXPECT_FALSE(EkMotionJog::ReleaseYUp());
    EXPECT_TRUE(frames().empty());
    EkMotionJog::PressYUp(40, 0);
    EkMotionJog::ReleaseYUp();
    EkMotionJog::PressYDown(40, 2);
    EXPECT_TRUE(waitFor([&] {
        return count([](const cmdtest::BoardFrame& f) { return f.index == 19 && f.firstKey() == 2; }) >= 1;
    }));
    EkMotionJog::ReleaseYDown();
    std::vector<std::uint8_t> stopFlags;
    for (const auto& f : frames())
        if (f.index == 19 && f.firstKey() == 3)
            stopFlags.push_back(f.flag);
    EXPECT_EQ(stopFlags, (std::vector<std::uint8_t>{0, 2}));

    // The worker lived in the lab; it ends with it.
    EkMotionJog::StopThread();
}

// Carriage and Z frames as the jog worker sends them: index 18 keys 1 (left),
// 2 (right), 3 (stop), 5 (home); index 31 key 1 (Z up). The distance is the
// u16 at item offset 4.
bool isCarLeft(const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 1; }
bool isCarRight(const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 2; }
bool isCarMove(const cmdtest::BoardFrame& f) { return isCarLeft(f) || isCarRight(f); }
bool isCarStop(const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 3; }
bool isHome(const cmdtest::BoardFrame& f) { return f.index == 18 && f.firstKey() == 5; }
bool isZUp(const cmdtest::BoardFrame& f) { return f.index == 31 && f.firstKey() == 1; }

// Position of the first frame at or after `from` that `pred` accepts, or the
// end.
std::size_t findFrom(const std::vector<cmdtest::BoardFrame>& fs, std::size_t from,
                     const std::function<bool(const cmdtest::BoardFrame&)>& pred)
{
    for (std::size_t i = from; i < fs.size(); ++i)
        if (pred(fs[i]))
            return i;
    return fs.size();
}

// Runs the jog worker inside the lab's host namespace for one test, and
// releases every button it may have left held.
class JogLab : public CmdSenderLab {
protected:
    void startWorker()
    {
        buildOneBoard();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(labnet::startJogWorkerIn(m_lan.hostNs));
    }
    void TearDown() override
    {
        if (m_hostScope) {
            EkMotionJog::ReleaseCarLeft();
            EkMotionJog::ReleaseCarRight();
            EkMotionJog::ReleaseZUp();
            EkMotionJog::StopThread();
        }
        CmdSenderLab::TearDown();
    }
};

// Pressing right while left is held turns the carriage at the next pass:
// from the first move right on, no move left follows. Releasing one button
// stops the carriage although the other is still held, and the worker sends
// no carriage move after that (the Z axis, held throughout, shows that the
// worker kept running its passes).
TEST_F(JogLab, PressingTheOtherDirectionSwitchesAndEitherReleaseStops)
{
    startWorker();
    if (HasFatalFailure())
        return;
    const auto all = [&] { return frames(); };
    EkMotionJog::PressZUp(20);
    EkMotionJog::PressCarLeft(30);
    ASSERT_TRUE(waitFor([&] { return count(isCarLeft) >= 2; })) << count(isCarLeft);
    EkMotionJog::PressCarRight(30);
    ASSERT_TRUE(waitFor([&] { return count(isCarRight) >= 2; })) << count(isCarRight);

    // Left is still held by the operator; letting go of it stops all the same.
    EkMotionJog::ReleaseCarLeft();
    ASSERT_EQ(count(isCarStop), 1u) << "the release sends the stop at once";
    // Two Z moves after the stop: the second belongs to a pass that began
    // after the release.
    ASSERT_TRUE(waitFor([&] {
        const auto fs = all();
        const std::size_t stop = findFrom(fs, 0, isCarStop);
        const std::size_t z1 = findFrom(fs, stop, isZUp);
        return z1 < fs.size() && findFrom(fs, z1 + 1, isZUp) < fs.size();
    }));
    const std::vector<cmdtest::BoardFrame> fs = all();
    const std::size_t firstRight = findFrom(fs, 0, isCarRight);
    EXPECT_EQ(findFrom(fs, firstRight, isCarLeft), fs.size()) << "no move left after the switch";
    for (std::size_t i = 0; i < fs.size(); ++i)
        if (isCarMove(fs[i])) {
            EXPECT_EQ(fs[i].u16At(24), 30) << "move " << i;
        }
    // A pass that read the state just before the release may still send its
    // move after the stop; none that followed it does.
    const std::size_t stop = findFrom(fs, 0, isCarStop);
    const std::size_t zAfterStop = findFrom(fs, stop, isZUp);
    EXPECT_EQ(findFrom(fs, zAfterStop, isCarMove), fs.size()) << "the carriage stays stopped";

    // The other button's release stops once more.
    EkMotionJog::ReleaseCarRight();
    EXPECT_EQ(count(isCarStop), 2u);
}

// Home goes out at once with its speed, and the speed becomes the distance
// of the held axis's next moves.
TEST_F(JogLab, HomeSendsAtOnceAndItsSpeedIsTheNextMovesDistance)
{
    startWorker();
    if (HasFatalFailure())
        return;
    EkMotionJog::PressZUp(100);
    ASSERT_TRUE(waitFor([&] { return count(isZUp) >= 1; }));
    const std::size_t movesBefore = count(isZUp);
    EkMotionJog::Home(5);
    // Home is sent by the caller, not by the worker: it has arrived when
    // Home returns.
    const std::vector<cmdtest::BoardFrame> atReturn = frames();
    const std::size_t home = findFrom(atReturn, 0, isHome);
    ASSERT_LT(home, atReturn.size());
    EXPECT_EQ(atReturn[home].u16At(24), 5);
    EXPECT_EQ(count(isHome), 1u);

    ASSERT_TRUE(waitFor([&] {
        return count([](const cmdtest::BoardFrame& f) { return isZUp(f) && f.u16At(24) == 5; }) >= 2;
    }));
    const std::vector<cmdtest::BoardFrame> fs = frames();
    for (std::size_t i = 0; i < home; ++i)
        if (isZUp(fs[i])) {
            EXPECT_EQ(fs[i].u16At(24), 100) << "move " << i << " came before Home";
        }
    // One pass may have read the distance just before Home stored it; every
    // later pass moves by the speed.
    const std::size_t firstFive =
        findFrom(fs, home, [](const cmdtest::BoardFrame& f) { return isZUp(f) && f.u16At(24) == 5; });
    for (std::size_t i = firstFive; i < fs.size(); ++i)
        if (isZUp(fs[i])) {
            EXPECT_EQ(fs[i].u16At(24), 5) << "move " << i;
        }
    EXPECT_GE(count(isZUp), movesBefore + 2);
}

// While a job holds the machine Home sends nothing and answers false, though
// the board would take it; once the job is over the same Home goes out and
// the board's answer is true.
TEST_F(JogLab, HomeUnderAJobSendsNothingAndAnswersFalse)
{
    startWorker();
    if (HasFatalFailure())
        return;
    static std::atomic<bool> jobHolds{true};
    struct JobTestInstalled {
        JobTestInstalled() { EkMotionJog::SetJobTest([] { return jobHolds.load(); }); }
        ~JobTestInstalled() { EkMotionJog::SetJobTest(nullptr); }
    } installed;
    jobHolds = true;
    EXPECT_FALSE(EkMotionJog::Home(5)) << "Home answered true under a job";
    EXPECT_EQ(count(isHome), 0u) << "Home reached the board under a job";
    jobHolds = false;
    EXPECT_TRUE(EkMotionJog::Home(5)) << "the board did not take Home after the job";
    EXPECT_EQ(count(isHome), 1u);
}

TEST_F(CmdSenderLab, InformationBlocksAreReadFromBoardZerosParaLinkBySelector)
{
    auto board = std::make_shared<testkit::PrinterBoardModel>();
    const std::vector<std::uint8_t> version{'V', '1', '.', '2', 0, 7, 8, 9};
    board->setInfoBlock(3, version);
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 1;
    board->setMachineInfo(info);
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}};
    buildWith(plan, {board});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    const unsigned before = board->count(3);

    char data[CMD_FRAME_SIZE] = {};
    unsigned length = 0;
    EXPECT_FALSE(EkCmdSender::CMD_Machine_DInfo_Connect(0, 0, 0, nullptr, &length, data));
    EXPECT_FALSE(EkCmdSender::CMD_Machine_DInfo_Connect(0, 33, 0, nullptr, &length, data));
    EXPECT_EQ(board->count(3), before) << "nothing sent for a selector out of range";

    // Whatever board order is named, board 0 answers.
    ASSERT_TRUE(EkCmdSender::CMD_Machine_DInfo_Connect(5, 3, 0, nullptr, &length, data));
    ASSERT_EQ(length, version.size());
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + length), version);
    const auto last = board->requests().back();
    EXPECT_EQ(plat::loadLe16(&last[20]), 3) << "the key-3 query";
    EXPECT_TRUE(board->violations().empty());
}

TEST_F(CmdSenderLab, AParameterBlockWrittenThroughTheParameterModelReadsBackEqual)
{
    // The parameter model with the shipped definitions and command tables.
    testsupport::WorkingFolder dist(VANTREL_DIST_DIR);
    ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
    ASSERT_TRUE(g_paramMgr.LoadParamsFile(std::string(VANTREL_DIST_DIR) + "/json/params/all_params.json"));
    InstallBoardParamSender();

    auto board = std::make_shared<testkit::PrinterBoardModel>();
    std::string why;
    ASSERT_TRUE(board->loadParamTables(std::string(VANTREL_DIST_DIR) + "/json/params/serialize_net.json", &why))
        << why;
    testkit::BoardLanPlan plan;
    plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {AdapterPlan{"196.12.0.10/24"}};
    buildWith(plan, {board});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());

    // Both are millimetres with a decimal: the board holds tenths.
    ASSERT_TRUE(SetParamValue("print.strip.lwidth", 3.7));
    ASSERT_TRUE(SetParamValue("print.edge.xOffset", 12));
    ASSERT_TRUE(EkParamSender::SendCommand("PrintParams.Write.Send", "PrintParams.Write.Recv", 0));
    EXPECT_EQ(board->parameter("print.strip.lwidth"), (std::vector<std::uint8_t>{37, 0}));
    EXPECT_EQ(board->parameter("print.edge.xOffset"), (std::vector<std::uint8_t>{120, 0}));

    ASSERT_TRUE(SetParamValue("print.strip.lwidth", 1));
    ASSERT_TRUE(SetParamValue("print.edge.xOffset", 2));
    ASSERT_TRUE(EkParamSender::SendCommand("PrintParams.Read.Send", "PrintParams.Read.Recv", 0));
    EXPECT_DOUBLE_EQ(GetParamDouble("print.strip.lwidth"), 3.7);
    EXPECT_DOUBLE_EQ(GetParamDouble("print.edge.xOffset"), 12.0);
    EXPECT_TRUE(board->violations().empty());
}

} // namespace
