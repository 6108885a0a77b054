// The connect without boards ("debug.flag.no-board"): the simulated machine,
// the connected state, the topics, and the heartbeat that then finds no
// board to talk to.
#include "MainWindowTestEnv.h"

#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "panelhost/QTuple.h"
#include "panelhost/Subscriber.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WaitFor.h"

#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QPointer>

namespace {

using namespace mwtest;

// Every publication of the three connect topics, in the order received.
class TopicLog {
public:
    TopicLog()
    {
        for (const char* topic : {"boardCount", "headType", "connected"}) {
            const QString name = topic;
            m_subscriber.subScribe(name, [this, name](const QTuple& msg) { received.push_back({name, msg.datas()}); });
        }
    }
    std::vector<std::pair<QString, QList<QVariant>>> received;

private:
    Subscriber m_subscriber;
};

class NoBoardConnect : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        SetTempParamValue("debug.flag.no-board", 1);
        Make();
    }
    std::string Text(const char* name) { return Child<QWidget>(*window, name)->property("text").toString().toStdString(); }
};

TEST_F(NoBoardConnect, SimulatedMachineConnectsAndAnnouncesItself)
{
    TopicLog topics;
    ModalWatcher boxes;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    connectButton->click();

    // The success box, modal, while the heartbeat already runs.
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().title, "提示");
    EXPECT_EQ(boxes.shown.back().text, "网络配置成功");

    EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 3);
    EXPECT_EQ(GetTempParamInt64("tmp.printer.mac"), 0xAABBCCDDEEFFLL);
    EXPECT_EQ(GetTempParamInt("tmp.board.head.type"), 20);
    EXPECT_EQ(GetTempParamInt("tmp.board.id"), 17739);
    EXPECT_EQ(GetTempParamInt("tmp.board.head.count"), 4);
    EXPECT_EQ(GetParamInt("curr.board.head.count"), 4);
    EXPECT_EQ(GetParamInt("curr.board.count"), 1);
    EXPECT_EQ(GetTempParamInt("flatbed.count"), 2);
    EXPECT_EQ(GetTempParamValue("cur.print.resolution"), GetParamValue("print.resolution"));
    EXPECT_TRUE(window->IsConnected());

    // Two flatbeds: their panel shows; the Z panel stays as it was built.
    EXPECT_FALSE(Child<QGroupBox>(*window, "gbFlatbedSelectPanel")->isHidden());
    EXPECT_TRUE(Child<QGroupBox>(*window, "gbFlatbedSelectPanel")->isEnabled());
    EXPECT_FALSE(Child<QWidget>(*window, "gbUpDownwidget")->isEnabled());
    EXPECT_EQ(Text("curMacLabel"), "");
    EXPECT_EQ(Child<QLabel>(*window, "ExtData_label")->toolTip().toStdString(),
              "EK(17739) HEAD[20](4) [AA-BB-CC-DD-EE-FF]");
    EXPECT_TRUE(Child<QWidget>(*window, "topMenuWidget")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(*window, "printStartButton")->isEnabled());
    EXPECT_EQ(Text("connectButton"), "联机(成功)");
    EXPECT_TRUE(connectButton->property("connected").toBool());
    EXPECT_EQ(connectButton->styleSheet().toStdString(), "color: white");
    EXPECT_EQ(Text("titleLabel"), "Vantrel " + EkParaSetter::GetInstance()->GetAppVersion() + "  [双台板]");
    EXPECT_EQ(Text("originButton"), "载体起点");
    EXPECT_EQ(Text("upButton"), "退");
    EXPECT_EQ(Text("downButton"), "进");
    EXPECT_FALSE(Child<QPushButton>(*window, "platResetButton")->isHidden());
    EXPECT_TRUE(HeartBeatTimer(*window)->isActive());
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_WAIT_FOR(rip->ListeningPort() != 0, 10000);

    // Delivered through the event loop, in the order published.
    ASSERT_WAIT_EQ(topics.received.size(), std::size_t(3), 5000);
    EXPECT_EQ(topics.received[0].first, "boardCount");
    EXPECT_EQ(topics.received[0].second, QList<QVariant>{QVariant(0)});
    EXPECT_EQ(topics.received[1].first, "headType");
    EXPECT_EQ(topics.received[1].second, QList<QVariant>{QVariant(20)});
    EXPECT_EQ(topics.received[2].first, "connected");
    EXPECT_TRUE(topics.received[2].second.isEmpty());

    // No board answers the heartbeat.
    ASSERT_WAIT_EQ(Text("labelStatus"), std::string("通信失败"), 10000);
    EXPECT_EQ(window->PrintStatus(), MainDialog::kStatusCommFailed);

    // A second press runs it all again; the receiver keeps listening where it was.
    const quint16 port = rip->ListeningPort();
    connectButton->click();
    ASSERT_WAIT_EQ(topics.received.size(), std::size_t(6), 5000);
    EXPECT_EQ(rip->ListeningPort(), port);
    EXPECT_TRUE(rip->isRunning());

    // Going away with the heartbeat and the receiver running: the receiver
    // has stopped by the time the window is gone.
    QPointer<RipDataThread> receiver(rip);
    window.reset();
    EXPECT_TRUE(receiver.isNull());
}

TEST_F(NoBoardConnect, AdvancedSettingsPauseTheHeartbeat)
{
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    ASSERT_TRUE(HeartBeatTimer(*window)->isActive());

    bool pausedWhileOpen = false;
    boxes.onDialog = [&](QDialog* dialog) {
        pausedWhileOpen = !HeartBeatTimer(*window)->isActive();
        dialog->reject();
    };
    Child<QPushButton>(*window, "printModConfigBtn")->click();
    ASSERT_EQ(boxes.dialogClasses, std::vector<std::string>{"modConfigDialog"});
    EXPECT_TRUE(pausedWhileOpen);
    EXPECT_TRUE(HeartBeatTimer(*window)->isActive()) << "polling again once it closed";
}

// The start point's question and the cleaning's head chooser run modal
// loops, and the heartbeat's one-button start can begin a job inside them.
// Both look again once their box has closed: nothing goes to the boards
// under the job (the start point would report its failed save, the cleaning
// would try its command), and the operator is told as a print start refused
// for a running job is.
TEST_F(NoBoardConnect, StartPointAndCleaningLookAgainAfterTheirBoxes)
{
    {
        ModalWatcher connectBoxes;
        TopicLog topics;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(WaitUntil([&] { return topics.received.size() == std::size_t(3); }, 5000));
    }
    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    ASSERT_NE(task, nullptr);

    // A job begins inside the first box or dialog; every other box is
    // recorded and closed.
    std::vector<std::string> texts;
    bool begun = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!begun) {
            begun = true;
            task->running = 1;
            if (box != nullptr)
                box->button(QMessageBox::Yes)->click();
            else
                Child<QPushButton>(*modal, "OKBtn")->click();
            return;
        }
        if (box != nullptr) {
            texts.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        } else {
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    watch.start(5);
    for (const char* button : {"originButton", "cleanButton"}) {
        SCOPED_TRACE(button);
        texts.clear();
        begun = false;
        task->running = 0;
        testsupport::MessageCapture log;
        Child<QPushButton>(*window, button)->click();
        task->running = 0;
        EXPECT_TRUE(begun);
        EXPECT_EQ(texts, std::vector<std::string>{"Rip打印任务执行中,请先停止"});
        EXPECT_FALSE(log.Has(QtDebugMsg, "not find sockets")) << "a command went out under the job";
    }
}

// A connect while a job prints would release the links under it (and
// rewrite the machine's parameters): it is refused with a message in the
// operator's language, and nothing of the connected state is redone.
TEST_F(NoBoardConnect, ConnectWhileAJobPrintsIsRefused)
{
    ModalWatcher boxes;
    TopicLog topics;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    connectButton->click();
    ASSERT_TRUE(WaitUntil([&] { return topics.received.size() == std::size_t(3); }, 5000)) << topics.received.size();
    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    ASSERT_NE(task, nullptr);

    const struct {
        const char* language;
        const char* title;
        const char* text;
    } cases[] = {
        {"zh_CN.UTF-8", "警告", "正在打印，请先结束打印再联机。"},
        {"en_US.UTF-8", "Warning", "A print is running. End it before connecting again."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        testsupport::EnvGuard language("LANGUAGE");
        ::setenv("LANGUAGE", c.language, 1);
        boxes.shown.clear();
        SetTempParamValue("tmp.machine.type", 4); // a connect would set 3 again
        task->running = 1;
        connectButton->click();
        task->running = 0;
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].title, c.title);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 4);
    }

    // Once the job is over the connect runs again.
    boxes.shown.clear();
    connectButton->click();
    ASSERT_FALSE(boxes.shown.empty());
    EXPECT_EQ(boxes.shown.back().text, "网络配置成功");
    EXPECT_EQ(GetTempParamInt("tmp.machine.type"), 3);
}

} // namespace
