// The main window's connect and heartbeat against simulated boards in a
// private lab, through the real network library: what board 0's machine
// information turns into, the topics and the gating after a connect, and the
// status, readiness and positions that the heartbeat brings in. The GUI
// thread works inside the lab's host namespace; nothing leaves the lab.
#include "IdleRipPeer.h"
#include "MainWindowTestEnv.h"

#include "ControlDialog.h"
#include "EkBandweave.h"
#include "EkCmdItems.h"
#include "EkJobGate.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "EkMotionJog.h"
#include "UvLampDialog.h"
#include "PrintControlDlg.h"

#include "EkNetworkLibrary.h"
#include "../cmdsender/BoardFrames.h"
#include "../cmdprint/LabNetwork.h"
#include "../rip/RipTestPeer.h"
#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "ethwire/LinkVocabulary.h"
#include "netns/NetnsLab.h"
#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"
#include "testsupport/BoxRecorder.h"
#include "testsupport/WaitFor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace mwtest;
using testkit::AdapterPlan;

testkit::SimMachineInfo Machine(std::uint8_t type, std::uint8_t reserved)
{
    testkit::SimMachineInfo info;
    info.boardId = ('A' << 8) | 'B';
    info.headCount = 4;
    info.headType = 5;
    info.machineType = type;
    info.reservedExpansion = reserved;
    info.mac = 0x665544332211ULL; // wire bytes 11 22 33 44 55 66
    return info;
}

class MainWindowLab : public MainWindowTest {
protected:
    void SetUp() override
    {
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        if (m_jogInLab)
            EkMotionJog::StopThread();
        window.reset();
        EkCmdSender::ReleaseAllAdapt();
        for (auto& board : m_boards)
            board->stop();
        m_boards.clear();
        m_hostScope.reset();
        if (model) {
            EXPECT_TRUE(model->violations().empty()) << model->violations().front();
        }
        MainWindowTest::TearDown();
    }

    // One board (started or not), the GUI thread in the host namespace.
    // With `boards` above 1, a machine of that many boards at .10, .11, ...,
    // each telling the machine's board count and its own order; `model` is
    // board 0's.
    void BuildLab(const testkit::SimMachineInfo& info, bool start = true, int boards = 1)
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
        // The plan comes with a board at .10 of its own: added to it, the
        // boards here would share .10 with a namespace no simulator runs in.
        // Its kernel answers the host's ARP for .10 as well, and once the
        // host's neighbour entry points there every link datagram is lost,
        // while the broadcast search still finds the real board.
        plan.boards.clear();
        for (int i = 0; i < boards; ++i)
            plan.boards.push_back(AdapterPlan{"196.12.0." + std::to_string(10 + i) + "/24"});
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        ASSERT_EQ(m_lan.boards.size(), std::size_t(boards)) << "the lab holds a board no simulator runs as";
        for (int i = 0; i < boards; ++i) {
            auto board = i == 0 && m_makeModel ? m_makeModel() : std::make_shared<testkit::PrinterBoardModel>();
            std::string why;
            ASSERT_TRUE(
                board->loadParamTables(std::string(VANTREL_DIST_DIR) + "/json/params/serialize_net.json", &why))
                << why;
            testkit::SimMachineInfo withIp = info;
            withIp.ip = m_lan.boards[i].ip;
            if (boards > 1) {
                withIp.groupBoardAmount = std::uint16_t(boards);
                withIp.boardOrder = std::uint16_t(i);
            }
            board->setMachineInfo(withIp);
            if (i == 0)
                model = board;
            testkit::BoardConfig config;
            config.netns = m_lan.boards[i].netns;
            config.model = board;
            m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
            if (start) {
                ASSERT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
            }
        }
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
    }

    std::string Text(const char* name)
    {
        return Child<QWidget>(*window, name)->property("text").toString().toStdString();
    }

    // A lab with one board of machine `type`, and the window connected to it.
    void ConnectedWindow(std::uint8_t type, std::uint8_t reserved = 0)
    {
        BuildLab(Machine(type, reserved));
        if (HasFatalFailure())
            return;
        Make();
        Reconnect(type, reserved);
    }

    // Switches the board to machine `type` (with `reserved`) and connects again.
    void Reconnect(std::uint8_t type, std::uint8_t reserved = 0)
    {
        testkit::SimMachineInfo info = Machine(type, reserved);
        info.ip = m_lan.boards[0].ip;
        model->setMachineInfo(info);
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected());
        ASSERT_EQ(GetTempParamInt("tmp.machine.type"), type);
    }

    // The board's frames of command `index` from now on.
    void Forget() { m_seen = model->requests().size(); }
    std::vector<cmdtest::BoardFrame> Frames(std::uint16_t index) const
    {
        std::vector<cmdtest::BoardFrame> out;
        for (cmdtest::BoardFrame& f : cmdtest::framesOf(*model, m_seen))
            if (f.index == index)
                out.push_back(std::move(f));
        return out;
    }

    std::shared_ptr<testkit::PrinterBoardModel> model;
    testkit::BoardLan m_lan;
    // Makes board 0's model when set (a model of a test's own).
    std::function<std::shared_ptr<testkit::PrinterBoardModel>()> m_makeModel;

    // Runs the jog worker inside the lab for this test: its moves go to the
    // lab's board.
    void StartJogInLab()
    {
        m_jogInLab = true;
        ASSERT_TRUE(labnet::startJogWorkerIn(m_lan.hostNs));
    }

    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;

private:
    std::size_t m_seen = 0;
    bool m_jogInLab = false;
    std::optional<testkit::NetnsScope> m_hostScope;
};


// A small RIP stream the shipped modes print: 720 x 120 dots at 720 x 600
// dpi, four planes of 2-bit pixels with ink that differs from line to line.
std::string SmallRipStream()
{
    const std::uint32_t width = 720, height = 120, bpl = width / 4;
    const std::uint16_t colors = 4;
    std::string out(48, '\0');
    const auto put32 = [&](int at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out[std::size_t(at + i)] = char((v >> (8 * i)) & 0xff);
    };
    put32(0, 0x5555);
    put32(4, 720);
    put32(8, 600);
    put32(12, bpl);
    put32(16, height);
    put32(20, width);
    out[28] = char(colors);
    out[30] = 1; // 2 bits a pixel
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint16_t c = 0; c < colors; ++c)
            for (std::uint32_t b = 0; b < bpl; ++b)
                out += char((b + y * 7 + c * 31) % 5 == 0 ? 0xE4 : 0);
    return out;
}

// What a board got of the swaths from `from` on: length and digest of each.
std::vector<std::pair<std::uint64_t, std::uint64_t>> SwathData(const std::vector<testkit::SimSwath>& swaths,
                                                               std::size_t from)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = from; i < swaths.size(); ++i)
        out.emplace_back(swaths[i].dataLength, swaths[i].dataDigest);
    return out;
}

// A RIP stream that comes while 联机 searches waits: nothing of its job
// reaches the board while the search runs, and once the window has taken
// the machine the stream prints whole, the same swaths as when it came
// alone.
TEST_F(MainWindowLab, ARipStreamThatComesDuringTheSearchPrintsWholeAfterIt)
{
#ifndef BANDWEAVE_LIBRARY
    GTEST_SKIP() << "no pass/format library in this build";
#else
    InitBandweaveLibrary(BANDWEAVE_LIBRARY);
    ASSERT_TRUE(IsBandweaveLibraryBound()) << BANDWEAVE_LIBRARY;
#endif
    testkit::SimMachineInfo info = Machine(1, 0);
    info.headType = 2; // the heads the shipped modes carry
    BuildLab(info);
    if (HasFatalFailure())
        return;
    Make();
    ModalWatcher boxes;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    for (int tries = 0; tries < 3 && !window->IsConnected(); ++tries)
        connectButton->click();
    ASSERT_TRUE(window->IsConnected());
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
    const std::string stream = SmallRipStream();
    boxes.shown.clear();

    // Sent from a thread of this one's namespace (the receiver listens on
    // the host namespace's loopback); the window's loop runs meanwhile.
    std::atomic<bool> sent{false};
    std::atomic<bool> pushed{false}; // every byte went out
    std::atomic<bool> sendFailed{false};
    std::thread sender;
    struct JoinAtEnd {
        std::thread& thread;
        ~JoinAtEnd()
        {
            if (thread.joinable())
                thread.join();
        }
    } joinSender{sender};
    const auto send = [&] {
        sender = std::thread([&, port = rip->ListeningPort()] {
            riptest::RipPeer peer;
            if (!peer.Connect(port) || !peer.Send(stream)) {
                sendFailed = true;
                return;
            }
            peer.Finish();
            pushed = true;
            sent = riptest::WaitFor([&] { return peer.ClosedByReceiver(); }, std::chrono::seconds(120));
        });
    };
    // The receiver closed the connection and its print process ended.
    const auto served = [&] {
        const bool done = WaitUntil([&] { return sent && !rip->IsWorking(); }, 120000);
        if (sender.joinable())
            sender.join();
        return done && !sendFailed;
    };

    // Alone first: what the board gets of this stream.
    send();
    ASSERT_TRUE(served());
    const auto alone = SwathData(model->swaths(), 0);
    ASSERT_FALSE(alone.empty()) << "the stream printed nothing; boxes: " << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;

    // Again, sent once 联机 has started its search; the board hears no open
    // of a link (the host sends it again every 200 ms, for a second) until
    // every byte of the stream went out, so the search cannot end
    // connected before the stream came. A search that missed the board all
    // the same (the stream slower than the opens' second, or under heavy
    // load a handshake not answered in time) does not count: the stream is
    // then let go and the round is tried again, until a deadline for a
    // machine that never connects.
    std::atomic<bool> openAfterStream{false};
    testkit::SimFaults holdOpens;
    holdOpens.dropIf = [&](const ethwire::LinkwellTransportHeader& h, std::size_t) {
        if (ethwire::HostPacketType(h.type) != ethwire::HostPacketType::Handshake
            || h.sequence != ethwire::kOpenSequence)
            return false;
        if (!pushed)
            return true;
        openAfterStream = true;
        return false;
    };
    // The board hears every open again however this test ends.
    struct OpensHeard {
        testkit::BoardSim& board;
        ~OpensHeard() { board.setFaults(testkit::SimFaults{}); }
    } opensHeard{*m_boards[0]};
    std::size_t swathsBefore = 0;
    const auto roundsUntil = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (;;) {
        ASSERT_LT(std::chrono::steady_clock::now(), roundsUntil) << "no search with the stream beside it connected";
        sent = false;
        pushed = false;
        openAfterStream = false;
        swathsBefore = model->swaths().size();
        const unsigned createsBefore = model->count(CMD_JOB_CREATE);
        std::size_t swathsDuringSearch = swathsBefore;
        unsigned createsDuringSearch = createsBefore;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!window->IsConnecting())
                return;
            if (!sender.joinable())
                send();
            swathsDuringSearch = std::max(swathsDuringSearch, model->swaths().size());
            createsDuringSearch = std::max(createsDuringSearch, model->count(CMD_JOB_CREATE));
        });
        m_boards[0]->setFaults(holdOpens);
        watch.start(2);
        boxes.shown.clear();
        connectButton->click();
        watch.stop();
        m_boards[0]->setFaults(testkit::SimFaults{});
        EXPECT_EQ(createsDuringSearch, createsBefore) << "a job create reached the board during the search";
        EXPECT_EQ(swathsDuringSearch, swathsBefore) << "a swath reached the board during the search";
        if (window->IsConnected()) {
            ASSERT_TRUE(openAfterStream) << "the search connected before the whole stream was sent";
            break;
        }
        if (sender.joinable())
            ASSERT_TRUE(served());
        while (!window->IsConnected() && std::chrono::steady_clock::now() < roundsUntil)
            connectButton->click();
        ASSERT_TRUE(window->IsConnected());
    }
    ASSERT_TRUE(window->IsConnected());

    ASSERT_TRUE(served());
    EXPECT_EQ(SwathData(model->swaths(), swathsBefore), alone);
    // The connect told its success, and nothing said the stream found no
    // printer (a loaded machine's late settings read may add its own box).
    const std::vector<std::string> told = boxes.Texts();
    EXPECT_NE(std::find(told.begin(), told.end(), "网络配置成功"), told.end()) << ::testing::PrintToString(told);
    for (const std::string& text : told)
        EXPECT_EQ(text.find("打印机未联机，请先联机"), std::string::npos) << text;
}

TEST_F(MainWindowLab, OneButtonMachineConnectsAndTheHeartbeatFollowsIt)
{
    BuildLab(Machine(7, 8));
    if (HasFatalFailure())
        return;
    testkit::SimPositions positions;
    positions.x = 1234;
    positions.z = 500;
    positions.zPrintHeight = 1250;
    model->setPositions(positions);
    model->setFlatbedReady(1, 0x03);
    testkit::SimPanelDevice device = model->panelDevice();
    device.support = {{1, 0}};
    model->setPanelDevice(device);

    Make();
    std::vector<std::pair<QString, QList<QVariant>>> topics;
    Subscriber subscriber;
    for (const char* topic : {"boardCount", "headType"}) {
        const QString name = topic;
        subscriber.subScribe(name, [&topics, name](const QTuple& msg) { topics.push_back({name, msg.datas()}); });
    }
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "网络配置成功");
    ASSERT_TRUE(window->IsConnected());

    // A one-button machine: two flatbeds, one-button printing on.
    EXPECT_EQ(GetTempParamInt("tmp.PrintType"), 1);
    EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 3);
    EXPECT_EQ(GetParamInt("one.button.print"), 1);
    EXPECT_EQ(GetTempParamInt("tmp.Reserved.Expansion"), 8);
    EXPECT_EQ(GetParamInt("curr.board.count"), 1);
    EXPECT_EQ(GetTempParamInt64("tmp.printer.mac"), 0x112233445566LL);
    EXPECT_TRUE(QString::fromStdString(Text("titleLabel")).endsWith(" [双台板]")) << Text("titleLabel");
    EXPECT_EQ(Child<QLabel>(*window, "ExtData_label")->toolTip().toStdString(),
              "AB(16706) HEAD[5](4) [11-22-33-44-55-66]");
    EXPECT_EQ(Text("curMacLabel"), "196.12.0.10");
    EXPECT_FALSE(Child<QGroupBox>(*window, "gbFlatbedSelectPanel")->isHidden());
    // Reserved expansion 8 asks for the Z panel; the connect read its height.
    EXPECT_FALSE(Child<QWidget>(*window, "gbUpDownwidget")->isHidden());
    EXPECT_TRUE(Child<QWidget>(*window, "gbUpDownwidget")->isEnabled());
    EXPECT_DOUBLE_EQ(Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown")->value(), 12.5);
    EXPECT_TRUE(Child<QPushButton>(*window, "upDownButton_ok")->isHidden());

    ASSERT_WAIT_EQ(topics.size(), std::size_t(2), 5000);
    EXPECT_EQ(topics[0].second, QList<QVariant>{QVariant(1)});
    EXPECT_EQ(topics[1].second, QList<QVariant>{QVariant(5)});
    // The board marks command 1 as unsupported.
    ASSERT_WAIT_FOR(Child<QPushButton>(*window, "printPauseButton")->isHidden(), 10000);
    EXPECT_TRUE(Child<QPushButton>(*window, "printContinueButton")->isHidden());
    EXPECT_TRUE(Child<QPushButton>(*window, "printStopButton")->isHidden());

    // The heartbeat: the idle board, the ready bits at position 1 (so no
    // flatbed counts as ready), the positions.
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("待机"), 10000);
    ASSERT_WAIT_EQ(GetTempParamByteArray("tmp.boards.flatbeds.readyBits"),
                   (std::vector<unsigned char>{0x00, 0x03}), 10000);
    ASSERT_WAIT_EQ(Text("label_Xpos"), std::string("小车: 1234 mm"), 10000);
    ASSERT_WAIT_EQ(Text("ZcurrentHeight_label"), std::string("高度: 5 mm"), 10000);
    EXPECT_EQ(GetTempParamValue("tmp.zCurrentPos").toUInt(), 500u);

    // A board that stops answering the status query: the failure shows.
    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    model->setFaults(4, silent);
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("通信失败"), 20000);
    model->clearFaults();
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("待机"), 20000);
}

// A board that goes quiet mid-print: the heartbeat's status query fails and
// the window shows the failure, but the boards keep the state they showed
// last, so the commands that wait for printing boards stay refused until a
// status comes in again.
TEST_F(MainWindowLab, ABoardThatGoesQuietMidPrintStillCountsAsPrinting)
{
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    model->setStatusOverride(2);
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("打印中"), 10000);
    EXPECT_TRUE(EkJobGate::BoardsPrinting());

    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    model->setFaults(4, silent);
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("通信失败"), 20000);
    EXPECT_TRUE(EkJobGate::BoardsPrinting()) << "the quiet board no longer counts as printing";
    Forget();
    {
        ModalWatcher boxes;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_homeButton_clicked"));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"板卡正在打印,请等待打印结束"});
    }
    EXPECT_TRUE(Frames(18).empty()) << "the carriage went home under the print";

    // The board answers again, idle: that is what counts now.
    model->clearFaults();
    model->setStatusOverride(std::nullopt);
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("待机"), 20000);
    EXPECT_FALSE(EkJobGate::BoardsPrinting());
}

TEST_F(MainWindowLab, MachineTypeDecidesTitlePanelsAndTexts)
{
    struct Case {
        std::uint8_t type;
        std::uint8_t reserved;
        const char* suffix;
        bool flatbedPanel;
        bool zPanel;
        const char* origin;
        const char* up;
        bool platReset;
    };
    const Case cases[] = {
        {5, 2, "", false, false, "打印起点", "退纸", false},
        {2, 1, "  [平板]", false, true, "载体起点", "退", true},
        {1, 0, "  [写真]", false, false, "打印起点", "退", false}, // paper-fed: the Y texts stay
        {4, 0, "  [单台板]", false, false, "载体起点", "退", true},
    };
    BuildLab(Machine(5, 2));
    if (HasFatalFailure())
        return;
    Make();
    const std::string title = "Vantrel " + EkParaSetter::GetInstance()->GetAppVersion();
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        model->setMachineInfo([&] {
            testkit::SimMachineInfo info = Machine(c.type, c.reserved);
            info.ip = m_lan.boards[0].ip;
            return info;
        }());
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_EQ(boxes.Texts().back(), "网络配置成功");
        EXPECT_EQ(Text("titleLabel"), title + (c.suffix[0] ? c.suffix : " "));
        EXPECT_EQ(GetTempParamInt("tmp.PrintType"), 0);
        EXPECT_EQ(Child<QGroupBox>(*window, "gbFlatbedSelectPanel")->isHidden(), !c.flatbedPanel);
        EXPECT_EQ(Child<QWidget>(*window, "gbUpDownwidget")->isHidden(), !c.zPanel);
        EXPECT_EQ(Text("originButton"), c.origin);
        EXPECT_EQ(Text("upButton"), c.up);
        EXPECT_EQ(Child<QPushButton>(*window, "platResetButton")->isHidden(), !c.platReset);
        EXPECT_EQ(GetTempParamInt("flatbed.count"), 1);
    }

    // Type 4 reads ready bits; after a switch to type 2 they are no longer
    // written, whatever the board says.
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x55});
    model->setFlatbedReady(0, 0x01);
    model->setMachineInfo([&] {
        testkit::SimMachineInfo info = Machine(2, 0);
        info.ip = m_lan.boards[0].ip;
        return info;
    }());
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    const unsigned seen = model->count(4);
    ASSERT_WAIT_FOR(model->count(4) >= seen + 4, 20000);
    EXPECT_EQ(GetTempParamByteArray("tmp.boards.flatbeds.readyBits"), std::vector<unsigned char>{0x55});
}

TEST_F(MainWindowLab, NoBoardFoundLeavesTheWindowAsItWas)
{
    BuildLab(Machine(3, 0), false);
    if (HasFatalFailure())
        return;
    Make();
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].text, "未搜索到打印机");
    EXPECT_FALSE(window->IsConnected());
    EXPECT_FALSE(Child<QWidget>(*window, "topMenuWidget")->isEnabled());
    EXPECT_FALSE(HeartBeatTimer(*window)->isActive());
    EXPECT_EQ(Text("connectButton"), "联机");
}

// The search finds the board, but the machine information it is asked for
// next comes back cut short: 联机 ends not connected, and says so under the
// failures' title in the console's language (the box's title was the
// literal "Warning" in every console).
TEST_F(MainWindowLab, AConnectWithoutTheMachineInformationIsAWarning)
{
    // Answers the search's query (command 3) whole and every later one cut
    // short, after its item's head.
    class CutsLaterQueries : public testkit::PrinterBoardModel {
    public:
        std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override
        {
            const unsigned before = count(3);
            std::vector<std::uint8_t> reply = PrinterBoardModel::onCommand(command);
            const bool laterQuery = count(3) > before && before >= 1;
            if (laterQuery && reply.size() > 24)
                reply.resize(24);
            return reply;
        }
    };
    m_makeModel = [] { return std::make_shared<CutsLaterQueries>(); };
    BuildLab(Machine(2, 0));
    if (HasFatalFailure())
        return;
    Make();
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    EXPECT_FALSE(window->IsConnected());
    EXPECT_GE(model->count(3), 2u) << "the query after the search was not asked";
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"未搜索到打印机"});
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
}

// 联机 while one board of a machine of two is quiet: the search finds one
// of the two boards the machine has. The window must not stay connected
// over half a machine (every print would fail as a wrong print mode): it
// shows what a console that never connected shows (no address, no machine
// type in the title, no positions, no flatbed ready, the print settings
// closed) and keeps no board link, so a print says that the printer is not
// connected. The window runs while the search waits for the quiet board.
// Both boards back, 联机 connects again.
TEST_F(MainWindowLab, AConnectThatMissesABoardLeavesTheWindowNotConnected)
{
    BuildLab(Machine(4, 0), true, 2);
    if (HasFatalFailure())
        return;
    testkit::SimPositions positions;
    positions.x = 1234;
    model->setPositions(positions);
    model->setFlatbedReady(0, 0x01);
    // The print settings the page shows: six the boards' values replace at
    // the connect (each here unlike the console's own), three the operator
    // changes afterwards (not saved).
    struct ShownSetting {
        const char* uid;
        const char* control;
        std::vector<std::uint8_t> onBoard; // empty: not read from the boards
        int edited;
    };
    const ShownSetting settings[] = {
        {"print.dir", "printDirComboBox", {0}, 0},
        {"print.head.sel", "headSelComboBox", {2}, 0},
        {"print.soft.level", "softComboBox", {3}, 0},
        {"print.speed", "printSpeedComboBox", {2}, 0},
        {"print.edge.xOffset", "xOffsetDoubleSpinBox", {0x2C, 0x01}, 0},
        {"print.edge.yOffset", "yOffsetDoubleSpinBox", {0x7B, 0x00}, 0},
        {"print.soft.type", "softTypeComboBox", {}, 2},
        {"print.highpass", "highPasscomboBox", {}, 1},
        {"soft.custom.percent", "softPercentLineEdit", {}, 70},
    };
    for (const ShownSetting& setting : settings) {
        if (!setting.onBoard.empty())
            model->setParameter(setting.uid, setting.onBoard);
    }
    Make();
    const std::string neverConnectedTitle = "Vantrel " + EkParaSetter::GetInstance()->GetAppVersion();
    const auto shown = [&](const ShownSetting& setting) {
        QWidget* control = Child<QWidget>(*window->PrintControlPage(), setting.control);
        if (auto* box = qobject_cast<QComboBox*>(control))
            return box->currentText().toStdString() + " #" + std::to_string(box->currentIndex());
        if (auto* spin = qobject_cast<QDoubleSpinBox*>(control))
            return spin->text().toStdString();
        return qobject_cast<QLineEdit*>(control)->text().toStdString();
    };
    const auto value = [](const ShownSetting& setting) {
        return GetParamValue(setting.uid).toString().toStdString();
    };
    // What a console that never connected has and shows.
    std::map<std::string, std::pair<std::string, std::string>> neverConnected;
    for (const ShownSetting& setting : settings)
        neverConnected[setting.uid] = {value(setting), shown(setting)};
    ASSERT_EQ(shown(settings[0]), "双向 #1") << "the console's own print direction";
    // What the connect button reads while 联机 searches.
    std::set<std::string> searchingTexts;
    QTimer watchButton;
    QObject::connect(&watchButton, &QTimer::timeout, [&] {
        if (window->IsConnecting())
            searchingTexts.insert(Text("connectButton"));
    });
    watchButton.start(5);
    const auto readyLine = [&] {
        return Child<QLabel>(*window, "lbFlatbedReadyStatus")->text().trimmed().toStdString();
    };
    ModalWatcher boxes;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    // Connecting two answering boards is not what is under test here; under
    // heavy load a lab search now and then misses one (a link's open
    // handshake not answered in time), so it is tried again.
    const auto connectBothBoards = [&] {
        for (int tries = 0; tries < 3 && !window->IsConnected(); ++tries) {
            boxes.shown.clear();
            connectButton->click();
        }
    };
    connectBothBoards();
    ASSERT_TRUE(window->IsConnected());
    ASSERT_EQ(EkCmdSender::GetBoardCount(), 2u);
    ASSERT_EQ(Text("connectButton"), "联机(成功)");
    ASSERT_TRUE(WaitUntil([&] { return !Text("labelStatus").empty(); }, 10000)) << "the heartbeat showed nothing";
    ASSERT_TRUE(WaitUntil(
        [&] { return readyLine() == "右台板准备就绪" && Text("label_Xpos") == "小车: 1234 mm"; }, 10000))
        << readyLine() << " / " << Text("label_Xpos");
    ASSERT_EQ(Text("curMacLabel"), "196.12.0.10");
    ASSERT_NE(Text("titleLabel"), neverConnectedTitle);
    ASSERT_TRUE(Child<QWidget>(*window->PrintControlPage(), "saveBtn")->isEnabled());
    ASSERT_EQ(shown(settings[0]), "单向 #0") << "the board's own";
    for (const ShownSetting& setting : settings) {
        if (setting.onBoard.empty())
            SetParamValue(setting.uid, setting.edited);
        ASSERT_NE(value(setting), neverConnected[setting.uid].first) << setting.uid;
    }

    testkit::SimFaults quiet;
    quiet.silent = true;
    m_boards[1]->setFaults(quiet);
    boxes.shown.clear();
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ticks += window->IsConnecting() ? 1 : 0; });
    tick.start(10);
    connectButton->click();
    tick.stop();
    EXPECT_GT(ticks, 0) << "the window stood still while 联机 waited for the quiet board";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].text, "未搜索到打印机");
    EXPECT_FALSE(window->IsConnected());
    EXPECT_EQ(Text("connectButton"), "联机");
    EXPECT_FALSE(connectButton->property("connected").toBool());
    EXPECT_TRUE(connectButton->isEnabled());
    EXPECT_EQ(Text("labelStatus"), "") << "a status of the connection that ended";
    EXPECT_FALSE(HeartBeatTimer(*window)->isActive());
    EXPECT_FALSE(Child<QWidget>(*window, "topMenuWidget")->isEnabled());
    for (const char* button : {"printStartButton", "printStopButton", "cleanButton", "homeButton"})
        EXPECT_FALSE(Child<QWidget>(*window, button)->isEnabled()) << button;
    // Nothing of the machine that was connected stays on the screen.
    EXPECT_EQ(Text("curMacLabel"), "");
    EXPECT_EQ(Text("titleLabel"), neverConnectedTitle);
    EXPECT_EQ(Child<QLabel>(*window, "ExtData_label")->toolTip().toStdString(), "");
    for (const char* label : {"label_Xpos", "label_Y1pos", "label_Y2pos", "ZcurrentHeight_label"})
        EXPECT_EQ(Text(label), "") << label;
    EXPECT_EQ(readyLine(), "");
    EXPECT_FALSE(Child<QWidget>(*window->PrintControlPage(), "saveBtn")->isEnabled())
        << "the print settings' save would reach no board";
    // The print settings too, each as a console that never connected has
    // and shows it.
    for (const ShownSetting& setting : settings) {
        EXPECT_EQ(value(setting), neverConnected[setting.uid].first) << setting.uid;
        EXPECT_EQ(shown(setting), neverConnected[setting.uid].second) << setting.uid;
    }
    EXPECT_EQ(searchingTexts, std::set<std::string>{"联机"}) << "while the search ran";
    // No link to the board that answered: a print finds no board and says
    // the printer is not connected (the print process's own test).
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
    EXPECT_TRUE(m_boards[0]->waitUntil([](const testkit::SimRecord& r) { return r.connections.empty(); }, 5000))
        << "board 0's links were left open";

    m_boards[1]->setFaults(testkit::SimFaults{});
    connectBothBoards();
    EXPECT_TRUE(window->IsConnected());
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"网络配置成功"});
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 2u);
    EXPECT_EQ(Text("connectButton"), "联机(成功)");
    EXPECT_TRUE(HeartBeatTimer(*window)->isActive());
    EXPECT_TRUE(Child<QWidget>(*window, "printStartButton")->isEnabled());
    EXPECT_EQ(Text("curMacLabel"), "196.12.0.10");
    EXPECT_TRUE(Child<QWidget>(*window->PrintControlPage(), "saveBtn")->isEnabled());
    EXPECT_EQ(shown(settings[0]), "单向 #0") << "read from the boards again";
    EXPECT_EQ(searchingTexts, std::set<std::string>{"联机"});
}

// A cancel, pause or resume that a quiet board does not answer is sent
// again and again (a pause or resume up to twenty times, a cancel until the
// board has been quiet for half a minute), the link let go between attempts.
// 联机 and closing the window release the links; neither may wait through
// the command's attempts: the command ends at its next attempt, having
// reported failure, and the call returns.
TEST_F(MainWindowLab, ConnectOrCloseWhileACommandAwaitsAQuietBoardDoNotWaitForItsAttempts)
{
    using Command = EkPrintPro::JobCommand;
    struct Case {
        const char* what;
        Command command;
        std::uint16_t index;
        bool close; // close the window; else 联机 again
    };
    const Case cases[] = {
        {"cancel, 联机", Command::Cancel, CMD_PRINT_CANCEL, false},
        {"pause, 联机", Command::Pause, CMD_PRINT_PAUSE, false},
        {"resume, 联机", Command::Resume, CMD_PRINT_RESUME, false},
        {"cancel, close", Command::Cancel, CMD_PRINT_CANCEL, true},
        {"pause, close", Command::Pause, CMD_PRINT_PAUSE, true},
        {"resume, close", Command::Resume, CMD_PRINT_RESUME, true},
    };
    BuildLab(Machine(2, 0));
    if (HasFatalFailure())
        return;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!window)
            Make();
        // The connect is not under test here; under heavy load a lab connect
        // now and then fails (a link's open handshake or a query not
        // answered in time).
        for (int tries = 0; tries < 3 && !window->IsConnected(); ++tries) {
            ModalWatcher boxes;
            Child<QPushButton>(*window, "connectButton")->click();
        }
        ASSERT_TRUE(window->IsConnected());
        // An unanswered attempt waits five seconds rather than the search's
        // 7 s: time enough for the release to come while the first one
        // waits, also when the window's close first waits for a heartbeat
        // job on a loaded machine.
        ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(0, "default", 5000));
        testkit::SimCommandFaults silent;
        silent.silentCount = std::numeric_limits<unsigned>::max();
        model->setFaults(c.index, silent);

        const unsigned before = model->count(c.index);
        const auto state = EkPrintPro::SendJobCommand(c.command);
        ASSERT_TRUE(WaitUntil([&] { return model->count(c.index) > before; }, 10000)) << "nothing reached the board";
        const unsigned seen = model->count(c.index) - before;
        if (c.close) {
            window.reset();
        } else {
            ModalWatcher boxes;
            Child<QPushButton>(*window, "connectButton")->click();
            EXPECT_EQ(boxes.shown.size(), 1u) << "联机 did not run to its end";
        }
        EXPECT_TRUE(WaitUntil([&] { return state->ended.load(); }, 10000)) << "the command goes on";
        EXPECT_FALSE(state->answered.load()) << "a command ended unanswered reported success";
        // The attempt on the wire when the release came is the last one.
        EXPECT_EQ(model->count(c.index) - before, seen) << "the release waited through the command's attempts";
        model->clearFaults();
    }
}

// The height typed into the Z panel reaches the board to the hundredth,
// also where the typed value times 100 falls just short of a whole number
// (0.29 is 0.28999999999999998 as a double).
TEST_F(MainWindowLab, ZHeightReachesTheBoardToTheHundredth)
{
    BuildLab(Machine(2, 8));
    if (HasFatalFailure())
        return;
    model->setMotionRate(1000000);
    Make();
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_TRUE(window->IsConnected());
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    auto* ok = Child<QPushButton>(*window, "upDownButton_ok");
    for (const double mm : {0.29, 0.57, 1.13, 20.01, 99.99}) {
        SCOPED_TRACE(mm);
        spin->setValue(mm);
        ASSERT_FALSE(ok->isHidden());
        boxes.shown.clear();
        ok->click();
        EXPECT_TRUE(boxes.shown.empty());
        EXPECT_TRUE(ok->isHidden()) << "the board took the move";
        const auto want = static_cast<std::uint32_t>(std::lround(mm * 100));
        ASSERT_TRUE(WaitUntil([&] { return model->positions().z == want; }, 10000)) << model->positions().z;
    }
}

// A connect that ends not connected leaves the Z panel as a console that
// never connected shows it: 0.00 mm, no confirm button, greyed; not the
// height typed for the machine that went, with its confirm button.
TEST_F(MainWindowLab, AFailedConnectLeavesTheZPanelAsNeverConnected)
{
    BuildLab(Machine(2, 8));
    if (HasFatalFailure())
        return;
    testkit::SimPositions at;
    at.zPrintHeight = 1250;
    model->setPositions(at);
    Make();
    {
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
    }
    ASSERT_TRUE(window->IsConnected());
    auto* panel = Child<QWidget>(*window, "gbUpDownwidget");
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    auto* ok = Child<QPushButton>(*window, "upDownButton_ok");
    ASSERT_DOUBLE_EQ(spin->value(), 12.5);
    spin->setValue(14.25);
    ASSERT_FALSE(ok->isHidden());

    testkit::SimFaults quiet;
    quiet.silent = true;
    m_boards[0]->setFaults(quiet);
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_FALSE(window->IsConnected());
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"未搜索到打印机"});
    EXPECT_DOUBLE_EQ(spin->value(), 0.0);
    EXPECT_TRUE(ok->isHidden());
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(panel->isHidden());
}

// A Z move the board refuses is reported, and the confirm button stays for
// another try; set back to the height read, the button goes.
TEST_F(MainWindowLab, ARefusedZMoveIsReportedAndTheConfirmButtonStays)
{
    ConnectedWindow(2, 8);
    if (HasFatalFailure())
        return;
    ModalWatcher boxes;
    auto* spin = Child<QDoubleSpinBox>(*window, "doubleSpinBox_upDown");
    auto* ok = Child<QPushButton>(*window, "upDownButton_ok");
    const double read = spin->value();
    spin->setValue(read + 1.5);
    ASSERT_FALSE(ok->isHidden());

    testkit::SimCommandFaults refuse;
    refuse.result = 1;
    model->setFaults(31, refuse);
    boxes.shown.clear();
    ok->click();
    ASSERT_EQ(boxes.shown.size(), 1u);
    // A warning under the reminder's title, as the Z panel has always told it.
    EXPECT_EQ(boxes.shown[0].title, "提醒");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.shown[0].text, "Z轴升降定位异常！");
    EXPECT_FALSE(ok->isHidden());

    spin->setValue(read);
    EXPECT_TRUE(ok->isHidden()) << "the height read is still the one compared with";
}

// A connect while a job prints would release every link under the job:
// refused, the board keeps its links and is not searched again.
TEST_F(MainWindowLab, ConnectWhileAJobPrintsKeepsTheLinks)
{
    BuildLab(Machine(2, 0));
    if (HasFatalFailure())
        return;
    Make();
    ModalWatcher boxes;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    connectButton->click();
    ASSERT_TRUE(window->IsConnected());
    void* before = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, before));

    EkCmdSender::ClearShutAllSendCmd(); // the search set it
    window->PrintControlPage()->GetPrintTask()->running = 1;
    boxes.shown.clear();
    connectButton->click();
    window->PrintControlPage()->GetPrintTask()->running = 0;
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text, "网络配置成功");
    void* after = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, after));
    EXPECT_EQ(after, before) << "the links were not released";
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd()) << "a search would have set the abort flag";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
}

// The start point goes where the machine type keeps it: the print start X
// of the carriage, or the carrier start with the flatbed checked on a
// machine with two flatbeds (type 3) and flatbed 0 on one with one (type 2).
TEST_F(MainWindowLab, OriginIsStoredWhereTheMachineTypeKeepsIt)
{
    struct Case {
        std::uint8_t type;
        const char* checked; // the flatbed radio button
        std::uint16_t key;   // of the position store (command 20)
        std::uint8_t flag;
    };
    const Case cases[] = {
        {1, "rbFlatbed1", 1, 0},
        {5, "rbFlatbed2", 1, 0},
        {2, "rbFlatbed2", 14, 0},
        {3, "rbFlatbed1", 14, 0},
        {3, "rbFlatbed2", 14, 1},
    };
    ConnectedWindow(1);
    if (HasFatalFailure())
        return;
    testkit::SimPositions at;
    at.x = 4321;
    model->setPositions(at);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.checked);
        Reconnect(c.type);
        if (HasFatalFailure())
            return;
        Child<QRadioButton>(*window, c.checked)->setChecked(true);

        // Answered No: nothing is stored, and no result is shown.
        Forget();
        {
            ModalWatcher boxes;
            boxes.answer = QMessageBox::No;
            Child<QPushButton>(*window, "originButton")->click();
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].title, "设置起点");
            EXPECT_EQ(boxes.shown[0].text, "请确认是否设置为起点?");
        }
        EXPECT_TRUE(Frames(20).empty());

        ModalWatcher boxes;
        Child<QPushButton>(*window, "originButton")->click();
        const std::vector<cmdtest::BoardFrame> sent = Frames(20);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].firstKey(), c.key);
        if (c.key == 14) {
            EXPECT_EQ(sent[0].flag, c.flag);
            EXPECT_EQ(model->positions().carrierStartFlag, c.flag);
        } else {
            EXPECT_EQ(model->positions().printStartX, 4321u) << "the carriage position became the print start";
        }
        EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"请确认是否设置为起点?", "保存成功"}));
        // The answer under its kind's title, whole.
        ASSERT_EQ(boxes.shown.size(), 2u);
        EXPECT_EQ(boxes.shown[1].title, "提示");
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[1])) << boxes.shown[1].width;
    }

    // A store the board refuses says so.
    testkit::SimCommandFaults refuse;
    refuse.result = 1;
    model->setFaults(20, refuse);
    ModalWatcher boxes;
    Child<QPushButton>(*window, "originButton")->click();
    EXPECT_EQ(boxes.Texts().back(), "保存失败");
    EXPECT_EQ(boxes.shown.back().title, "警告");
}

// The stored print starts of the motion tab and the table's reset tell a
// command the board refused, under the failures' title; one it took shows
// nothing, as before.
TEST_F(MainWindowLab, RefusedPrintStartsAndTableResetAreTold)
{
    struct Case {
        const char* slot;
        bool onMotionTab; // else the window's own button
        std::uint16_t index;
        const char* failure;
    };
    const Case cases[] = {
        {"on_setPrintStartPosBtn_clicked", true, 20, "设为打印起点失败"},
        {"on_saveXposBtn_clicked", true, 20, "保存X起点失败"},
        {"on_saveYposBtn_clicked", true, 20, "保存Y起点失败"},
        {"on_platResetButton_clicked", false, 19, "平台复位失败"},
    };
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    auto* tab = window->findChild<ControlDialog*>();
    ASSERT_NE(tab, nullptr);
    for (const Case& c : cases) {
        for (const bool refused : {false, true}) {
            SCOPED_TRACE(std::string(c.slot) + (refused ? " refused" : " taken"));
            testkit::SimCommandFaults faults;
            if (refused)
                faults.result = 5;
            model->setFaults(c.index, faults);
            Forget();
            ModalWatcher boxes;
            QObject* target = c.onMotionTab ? static_cast<QObject*>(tab) : window.get();
            ASSERT_TRUE(QMetaObject::invokeMethod(target, c.slot));
            EXPECT_EQ(Frames(c.index).size(), 1u);
            if (!refused) {
                EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
                continue;
            }
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].title, "警告");
            EXPECT_EQ(boxes.shown[0].text, c.failure);
            EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
        }
    }
    model->clearFaults();
}

// A command the board took shows nothing; one refused, unanswered or that
// reached no board shows one warning with its failure text. Every case of a
// table runs on: a missing box fails its own row only.
void ExpectToldAsWarning(const ModalWatcher& boxes, bool taken, const char* failure)
{
    if (taken) {
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
        return;
    }
    EXPECT_EQ(boxes.shown.size(), 1u);
    if (boxes.shown.size() != 1u)
        return;
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].text, failure);
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
}

// The window's cleaning and its Z print position tell a command the board
// refused (result word 5), or one that reached no board, as the table's
// reset does: a warning naming the command. One taken shows nothing.
TEST_F(MainWindowLab, RefusedOrUnsentCleaningAndZPositionAreTold)
{
    struct Case {
        const char* slot;
        bool choosesHeads;
        std::uint16_t index;
        const char* failure;
    };
    const Case cases[] = {
        {"on_cleanButton_clicked", true, 25, "自动清洗失败"},
        {"on_upDownButton_pressed", false, 31, "上下定位失败"},
    };
    enum class Board { Takes, Refuses, Absent };
    ConnectedWindow(2, 8);
    if (HasFatalFailure())
        return;
    for (const Board board : {Board::Takes, Board::Refuses, Board::Absent}) {
        // The last: no link to any board, and no heartbeat that would find out.
        if (board == Board::Absent) {
            HeartBeatTimer(*window)->stop();
            EkCmdSender::ReleaseAllAdapt();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.slot)
                         + (board == Board::Takes ? ", taken" : board == Board::Refuses ? ", refused" : ", no board"));
            testkit::SimCommandFaults faults;
            if (board == Board::Refuses)
                faults.result = 5;
            model->setFaults(c.index, faults);
            Forget();
            ModalWatcher boxes;
            if (c.choosesHeads)
                boxes.onDialog = [](QDialog* dialog) { dialog->findChild<QPushButton*>("OKBtn")->click(); };
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), c.slot));
            EXPECT_EQ(Frames(c.index).size(), board == Board::Absent ? 0u : 1u);
            ExpectToldAsWarning(boxes, board == Board::Takes, c.failure);
        }
    }
    model->clearFaults();
}

// 车头回零 of the window and 回仓 of the motion tab tell a home that did not
// happen as the table's reset tells its own: a warning naming the button,
// whether no board is there, the board refuses it (result word 5 or 1) or
// does not answer. A home the board took shows nothing.
TEST_F(MainWindowLab, AHomeThatDidNotHappenIsTold)
{
    enum class Board { Takes, Refuses5, Refuses1, Silent, Absent };
    struct Case {
        const char* what;
        Board board;
    };
    const Case boards[] = {
        {"taken", Board::Takes},       {"result 5", Board::Refuses5}, {"result 1", Board::Refuses1},
        {"no answer", Board::Silent}, {"no board", Board::Absent},
    };
    struct Button {
        const char* name;
        bool onMotionTab; // else the window's own
        const char* failure;
    };
    const Button buttons[] = {
        {"homeButton", false, "车头回零失败"},
        {"homeBtn", true, "回仓失败"},
    };
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    auto* tab = window->findChild<ControlDialog*>();
    ASSERT_NE(tab, nullptr);
    // An unanswered home gives up after this instead of the link's 7 s.
    ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(0, "default", 1500));
    for (const Case& c : boards) {
        // The last: no link to any board, and no heartbeat that would find out.
        if (c.board == Board::Absent) {
            HeartBeatTimer(*window)->stop();
            EkCmdSender::ReleaseAllAdapt();
        }
        for (const Button& b : buttons) {
            SCOPED_TRACE(std::string(b.name) + ", " + c.what);
            testkit::SimCommandFaults faults;
            if (c.board == Board::Refuses5)
                faults.result = 5;
            else if (c.board == Board::Refuses1)
                faults.result = 1;
            else if (c.board == Board::Silent)
                faults.silentCount = 1;
            model->setFaults(18, faults);
            Forget();
            ModalWatcher boxes;
            QWidget* owner = b.onMotionTab ? static_cast<QWidget*>(tab) : window.get();
            Child<QPushButton>(*owner, b.name)->click();
            const std::vector<cmdtest::BoardFrame> sent = Frames(18);
            EXPECT_EQ(sent.size(), c.board == Board::Absent ? 0u : 1u);
            if (!sent.empty())
                EXPECT_EQ(sent[0].firstKey(), 5) << "not a home";
            ExpectToldAsWarning(boxes, c.board == Board::Takes, b.failure);
        }
    }
    model->clearFaults();
}

// Home drives the carriage home at speed 10; cleaning sends the chosen heads
// as the first byte of a 16-byte mask with the value 0, and a cancelled head
// choice sends nothing.
TEST_F(MainWindowLab, HomeAndCleaningSendTheirCarriageAndMaintenanceCommands)
{
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    Forget();
    Child<QPushButton>(*window, "homeButton")->click();
    const std::vector<cmdtest::BoardFrame> home = Frames(18);
    ASSERT_EQ(home.size(), 1u);
    EXPECT_EQ(home[0].firstKey(), 5);
    EXPECT_EQ(home[0].u16At(24), 10);

    {
        ModalWatcher boxes;
        boxes.onDialog = [](QDialog* dialog) { dialog->findChild<QPushButton*>("CancelBtn")->click(); };
        Child<QPushButton>(*window, "cleanButton")->click();
        EXPECT_EQ(boxes.dialogClasses, std::vector<std::string>{"ChooseHeadDlg"});
    }
    EXPECT_TRUE(Frames(25).empty()) << "a cancelled choice cleans nothing";

    ModalWatcher boxes;
    boxes.onDialog = [](QDialog* dialog) {
        // Heads 1 and 3 of the four, all four offered checked.
        for (const char* head : {"head2CheckBox", "head4CheckBox"})
            dialog->findChild<QCheckBox*>(head)->setChecked(false);
        dialog->findChild<QPushButton*>("OKBtn")->click();
    };
    Child<QPushButton>(*window, "cleanButton")->click();
    const std::vector<cmdtest::BoardFrame> clean = Frames(25);
    ASSERT_EQ(clean.size(), 1u);
    EXPECT_EQ(clean[0].firstKey(), 1);
    std::vector<std::uint8_t> payload(clean[0].bytes.begin() + 24, clean[0].bytes.begin() + 24 + 18);
    std::vector<std::uint8_t> want(18, 0);
    want[0] = 0x05;
    EXPECT_EQ(payload, want);
}

// The UV lamp page's carriage buttons all use the value 10: Home sends the
// carriage home at speed 10, and while a carriage button is held the jog
// worker moves the carriage by 10 at each tick; the release stops it.
TEST_F(MainWindowLab, UvLampCarriageButtonsMoveByTen)
{
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    StartJogInLab();
    if (HasFatalFailure())
        return;
    UvLampDialog page(nullptr);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

    Forget();
    Child<QPushButton>(page, "btnCarMoveHome")->click();
    std::vector<cmdtest::BoardFrame> sent = Frames(18);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].firstKey(), 5);
    EXPECT_EQ(sent[0].u16At(24), 10) << "home at speed 10";

    struct Case {
        const char* button;
        std::uint16_t moveKey;
    };
    for (const Case& c : {Case{"btnCarMoveLeft", 1}, Case{"btnCarMoveRight", 2}}) {
        SCOPED_TRACE(c.button);
        Forget();
        const auto moves = [&] {
            std::vector<std::uint16_t> values;
            for (const cmdtest::BoardFrame& f : Frames(18))
                if (f.firstKey() == c.moveKey)
                    values.push_back(f.u16At(24));
            return values;
        };
        auto* button = Child<QPushButton>(page, c.button);
        QTest::mousePress(button, Qt::LeftButton);
        EXPECT_TRUE(WaitUntil([&] { return moves().size() >= 2; }, 10000)) << moves().size();
        QTest::mouseRelease(button, Qt::LeftButton);
        for (const std::uint16_t value : moves())
            EXPECT_EQ(value, 10);
        std::size_t stops = 0;
        for (const cmdtest::BoardFrame& f : Frames(18))
            stops += f.firstKey() == 3 ? 1 : 0;
        EXPECT_EQ(stops, 1u) << "the release stops the carriage";
    }
}

// As the operator meets it on a one-button machine: board 0 prints and an
// idle RIP client holds the print engine. Every jog button's press is
// refused, and its release sends no stop; the flatbed choice is taken but
// sends no Y stop; the one-button 开始打印 is refused. Board 0 takes no carriage, Y or Z command
// and no print start. Once the machine is free the same buttons reach it.
TEST_F(MainWindowLab, UnderAJobNoJogFlatbedOrOneButtonStartReachesThePrintingBoard)
{
    BuildLab(Machine(7, 0));
    if (HasFatalFailure())
        return;
    Make();
    {
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected());
    }
    ASSERT_EQ(GetTempParamInt("tmp.PrintType"), 1);
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
    model->setStatusOverride(2);
    ASSERT_TRUE(WaitUntil([] { return EkJobGate::BoardsPrinting(); }, 10000));
    auto peer = std::make_unique<IdleRipPeer>(rip->ListeningPort());
    ASSERT_TRUE(peer->Connected());
    ASSERT_TRUE(WaitUntil([&] { return rip->IsWorking(); }, 10000));

    struct Jog {
        const char* press;
        const char* release;
    };
    const Jog jogs[] = {
        {"on_leftButton_pressed", "on_leftButton_released"},
        {"on_rightButton_pressed", "on_rightButton_released"},
        {"on_upButton_pressed", "on_upButton_released"},
        {"on_downButton_pressed", "on_downButton_released"},
        {"on_upButton_Z_pressed", "on_upButton_Z_released"},
        {"on_downButton_Z_pressed", "on_downButton_Z_released"},
    };
    auto* right = Child<QRadioButton>(*window, "rbFlatbed1");
    auto* left = Child<QRadioButton>(*window, "rbFlatbed2");
    ASSERT_TRUE(right->isChecked());
    Forget();
    for (const Jog& jog : jogs) {
        SCOPED_TRACE(jog.press);
        ModalWatcher boxes;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.press));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Rip打印任务执行中,请先停止"});
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.release));
    }
    {
        // The next flatbed is chosen while the other prints; its Y stop
        // stays back.
        ModalWatcher boxes;
        left->click();
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
        EXPECT_TRUE(left->isChecked());
    }
    {
        testsupport::BoxRecorder refusals;
        ModalWatcher boxes;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printStartButton_clicked"));
        EXPECT_EQ(refusals.boxes(), std::vector<std::string>{"警告: 正在打印，请先结束打印。"});
    }
    for (const std::uint16_t index : {18, 19, 31, 11}) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(Frames(index).empty()) << "board 0 took command " << index << " under the job";
    }

    {
        ModalWatcher quiet; // whatever the receiver says of a stream that brought nothing
        peer.reset();
        ASSERT_TRUE(WaitUntil([&] { return !rip->IsWorking(); }, 20000));
    }
    model->setStatusOverride(std::nullopt);
    ASSERT_TRUE(WaitUntil([] { return !EkJobGate::BoardsPrinting(); }, 10000));
    Forget();
    ModalWatcher boxes;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_leftButton_pressed"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_leftButton_released"));
    right->click();
    left->click();
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printStartButton_clicked"));
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    std::size_t carriageStops = 0;
    for (const cmdtest::BoardFrame& f : Frames(18))
        carriageStops += f.firstKey() == 3 ? 1 : 0;
    EXPECT_EQ(carriageStops, 1u);
    const std::vector<cmdtest::BoardFrame> yStops = Frames(19);
    ASSERT_EQ(yStops.size(), 2u);
    for (std::size_t i = 0; i < yStops.size(); ++i) {
        EXPECT_EQ(yStops[i].firstKey(), 3);
        EXPECT_EQ(yStops[i].flag, i) << "the stop names the chosen flatbed";
    }
    EXPECT_EQ(Frames(11).size(), 1u);
}

} // namespace

// Stop while board 0 does not answer the print cancel: the cancel waits for
// the board until it has been quiet for half a minute, and the window must
// not wait with it. The window's event loop runs while the stop waits, the
// abort flag is set before the cancel reaches the board (a swath thread that
// waits for the link looks at it once the cancel lets the link go), and the
// cancel has reached the board. Once the cancel has given the quiet board up,
// the operator is told which board did not confirm the stop; the silence
// clock is moved past the bound here rather than waited for.
TEST_F(MainWindowLab, StopWithABoardThatDoesNotAnswerTheCancelKeepsTheWindowRunning)
{
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    EkCmdSender::ClearShutAllSendCmd();
    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    model->setFaults(CMD_PRINT_CANCEL, silent);
    // Whether the abort flag was set when the first cancel reached the board.
    auto flagAtCancel = std::make_shared<std::atomic<int>>(-1);
    model->setRequestWatcher([flagAtCancel](std::uint16_t index) {
        int none = -1;
        if (index == CMD_PRINT_CANCEL)
            flagAtCancel->compare_exchange_strong(none, EkCmdSender::IsShutAllSendCmd() ? 1 : 0);
    });
    Forget();

    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    Child<QPushButton>(*window, "printStopButton")->click();
    const int ticksInStop = ticks;
    tick.stop();

    EXPECT_GT(ticksInStop, 0) << "the window's event loop stood still while the stop waited for the cancel";
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the stop did not set the abort flag";
    EXPECT_WAIT_FOR(!Frames(CMD_PRINT_CANCEL).empty(), 10000) << "no cancel reached the board";
    EXPECT_EQ(flagAtCancel->load(), 1) << "the cancel went out before the abort flag was set";
    model->setRequestWatcher(nullptr);

    // The cancel goes on after the stop; a print started now is refused and
    // says why, before it touches the task list or the abort flag.
    ASSERT_TRUE(EkPrintPro::IsJobCommandOnItsWay());
    ModalWatcher boxes;
    window->PrintControlPage()->StartPrint(0);
    EXPECT_WAIT_FOR(!boxes.shown.empty(), 5000);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印"});
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the refused start cleared the stop";

    testsupport::BoxRecorder told;
    ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(0, "default", 300));
    struct AheadClock {
        static BoardSilence::Clock::time_point Now()
        {
            return BoardSilence::Clock::now() + std::chrono::seconds(31);
        }
        AheadClock() { BoardSilence::SetClock(&Now); }
        ~AheadClock() { BoardSilence::SetClock(nullptr); }
    } aheadClock;
    EXPECT_WAIT_FOR(!EkPrintPro::IsJobCommandOnItsWay() && !told.boxes().empty(), 30000)
        << "the cancel went on, or its end was not told";
    EXPECT_EQ(told.boxes(), std::vector<std::string>{"警告: 板卡1没有确认打印结束"});
}

// Pause and resume while board 0 does not answer them at first: the sender
// tries again and again, and the window must run meanwhile (repaints, the
// stop button). The command goes on beside the window until the board
// answers.
TEST_F(MainWindowLab, PauseAndResumeWithAQuietBoardKeepTheWindowRunning)
{
    ConnectedWindow(2);
    if (HasFatalFailure())
        return;
    // An unanswered attempt waits this long; the command read's 7 s would
    // make the test slow.
    ASSERT_TRUE(EkCmdSender::SetCommandReadTimeout(0, "default", 300));
    struct Case {
        const char* button;
        std::uint16_t index;
    };
    for (const Case& c : {Case{"printPauseButton", CMD_PRINT_PAUSE}, Case{"printContinueButton", CMD_PRINT_RESUME}}) {
        SCOPED_TRACE(c.button);
        testkit::SimCommandFaults silent;
        silent.silentCount = 4; // the fifth attempt is answered
        model->setFaults(c.index, silent);
        Forget();
        int ticksUnanswered = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (Frames(c.index).size() < 5)
                ++ticksUnanswered;
        });
        tick.start(10);
        Child<QPushButton>(*window, c.button)->click();
        EXPECT_WAIT_FOR(Frames(c.index).size() >= 5 && !EkPrintPro::IsJobCommandOnItsWay(), 20000);
        tick.stop();
        EXPECT_GT(ticksUnanswered, 0) << "the window's event loop stood still while the board was quiet";
        EXPECT_EQ(Frames(c.index).size(), 5u);
        model->clearFaults();
    }
}
