// The main window's connect and heartbeat against simulated boards in a
// private lab, through the real network library: what board 0's machine
// information turns into, the topics and the gating after a connect, and the
// status, readiness and positions that the heartbeat brings in. The GUI
// thread works inside the lab's host namespace; nothing leaves the lab.
#include "MainWindowTestEnv.h"

#include "EkPrintTask.h"
#include "PrintControlDlg.h"

#include "EkNetworkLibrary.h"
#include "../cmdprint/LabNetwork.h"
#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"
#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"
#include "testsupport/WaitFor.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

namespace {

using namespace mwtest;
using testkit::AdapterPlan;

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
    void BuildLab(const testkit::SimMachineInfo& info, bool start = true)
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {AdapterPlan{"196.12.0.130/24"}};
        plan.boards = {AdapterPlan{"196.12.0.10/24"}};
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        model = std::make_shared<testkit::PrinterBoardModel>();
        std::string why;
        ASSERT_TRUE(model->loadParamTables(std::string(VANTREL_DIST_DIR) + "/json/params/serialize_net.json", &why))
            << why;
        testkit::SimMachineInfo withIp = info;
        withIp.ip = m_lan.boards[0].ip;
        model->setMachineInfo(withIp);
        testkit::BoardConfig config;
        config.netns = m_lan.boards[0].netns;
        config.model = model;
        m_boards.push_back(std::make_unique<testkit::BoardSim>(config));
        if (start) {
            ASSERT_TRUE(m_boards.back()->start()) << m_boards.back()->error();
        }
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
    }

    std::string Text(const char* name)
    {
        return Child<QWidget>(*window, name)->property("text").toString().toStdString();
    }

    std::shared_ptr<testkit::PrinterBoardModel> model;
    testkit::BoardLan m_lan;

private:
    std::vector<std::unique_ptr<testkit::BoardSim>> m_boards;
    std::optional<testkit::NetnsScope> m_hostScope;
};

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
    ASSERT_WAIT_EQ(Text("ZcurrentHeight_label"), std::string("高度:5 mm"), 10000);
    EXPECT_EQ(GetTempParamValue("tmp.zCurrentPos").toUInt(), 500u);

    // A board that stops answering the status query: the failure shows.
    testkit::SimCommandFaults silent;
    silent.silentCount = std::numeric_limits<unsigned>::max();
    model->setFaults(4, silent);
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("通信失败"), 20000);
    model->clearFaults();
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("待机"), 20000);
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

} // namespace
