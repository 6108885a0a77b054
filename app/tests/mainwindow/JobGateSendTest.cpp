// What the window's motion, flatbed and one-button start commands send to
// board 0 while a job holds the machine: counted, command index by command
// index, at a stand-in network library that keeps every frame the sender
// writes (no board answers, so every command fails at once). A refused
// command sends nothing, not even the stop of a refused jog press's release,
// which the button delivers all the same.
#include "FakeBoardWindow.h"
#include "IdleRipPeer.h"

#include "ControlDialog.h"
#include "EkCmdItems.h"
#include "EkMotionJog.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "testsupport/BoxRecorder.h"

#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace mwtest;

class JobGateSend : public FakeBoardWindowTest {
protected:
    void SetUp() override
    {
        FakeBoardWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        m_writesOf = m_fake.function<int (*)(unsigned)>("fake_writes_of");
        ASSERT_NE(m_writesOf, nullptr);
        m_writeLog = m_fake.function<int (*)(int, unsigned*, int)>("fake_write_log");
        ASSERT_NE(m_writeLog, nullptr);
        ModalWatcher boxes;
        // The stand-in answers the machine information and nothing else: the
        // connect goes through with its reads refused.
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected()) << ::testing::PrintToString(boxes.Texts());
        // The heartbeat would show the boards' status (a failed query) over
        // the one a case sets.
        QTimer* heartBeat = HeartBeatTimer(*window);
        ASSERT_NE(heartBeat, nullptr);
        heartBeat->stop();
        rip = window->findChild<RipDataThread*>();
        ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
        task = window->PrintControlPage()->GetPrintTask();
        ASSERT_NE(task, nullptr);
    }
    void TearDown() override
    {
        m_ripPeer.reset();
        if (task != nullptr)
            task->running = 0;
        MainWindowTest::TearDown();
    }

    int Writes(unsigned index) { return m_writesOf(index); }

    // The frames written so far, in order; from the `from`-th on, the first
    // item's key of each frame of command `index`.
    int Logged() { return m_writeLog(0, nullptr, 0); }
    std::vector<unsigned> KeysOf(unsigned index, int from)
    {
        std::vector<unsigned> log(std::size_t(std::max(0, Logged() - from)));
        m_writeLog(from, log.data(), int(log.size()));
        std::vector<unsigned> keys;
        for (unsigned entry : log)
            if (entry >> 16 == index)
                keys.push_back(entry & 0xffff);
        return keys;
    }

    // What holds the machine: each kind starts and ends, and names the text
    // of the window's refusal.
    struct Hold {
        const char* name;
        std::function<void()> start;
        std::function<void()> end;
        const char* refusal;
    };
    std::vector<Hold> Holds()
    {
        const char* const jobText = "Rip打印任务执行中,请先停止";
        return {
            {"print task", [this] { task->running = 1; }, [this] { task->running = 0; }, jobText},
            {"idle RIP client", [this] { ConnectIdleRipPeer(); }, [this] { DropIdleRipPeer(); }, jobText},
            {"boards printing", [this] { window->ShowPrinterStatus(2); }, [this] { window->ShowPrinterStatus(0); },
             "板卡正在打印,请等待打印结束"},
        };
    }

    void ConnectIdleRipPeer()
    {
        m_ripPeer = std::make_unique<IdleRipPeer>(rip->ListeningPort());
        ASSERT_TRUE(m_ripPeer->Connected());
        ASSERT_TRUE(WaitUntil([&] { return rip->IsWorking(); }, 10000));
    }
    void DropIdleRipPeer()
    {
        ModalWatcher quiet; // whatever the receiver says of a stream that brought nothing
        m_ripPeer.reset();
        ASSERT_TRUE(WaitUntil([&] { return !rip->IsWorking(); }, 20000));
    }

    RipDataThread* rip = nullptr;
    EkPrintTask* task = nullptr;

private:
    int (*m_writesOf)(unsigned) = nullptr;
    int (*m_writeLog)(int, unsigned*, int) = nullptr;
    std::unique_ptr<IdleRipPeer> m_ripPeer;
};

struct Jog {
    const char* press;
    const char* release;
    const char* button;
    unsigned index; // of the axis's stop
};

const Jog kJogs[] = {
    {"on_leftButton_pressed", "on_leftButton_released", "leftButton", CMD_CAR_MOVE},
    {"on_rightButton_pressed", "on_rightButton_released", "rightButton", CMD_CAR_MOVE},
    {"on_upButton_pressed", "on_upButton_released", "upButton", CMD_Y_MOTOR},
    {"on_downButton_pressed", "on_downButton_released", "downButton", CMD_Y_MOTOR},
    {"on_upButton_Z_pressed", "on_upButton_Z_released", "upButton_Z", CMD_Z_MOTOR},
    {"on_downButton_Z_pressed", "on_downButton_Z_released", "downButton_Z", CMD_Z_MOTOR},
};

// 左移/右移, 退/进, 上升/下降 under a job: the press is refused with its box,
// and the release that follows sends no stop to the board.
TEST_F(JobGateSend, ARefusedJogPressesReleaseSendsNoStop)
{
    for (const Hold& hold : Holds()) {
        SCOPED_TRACE(hold.name);
        hold.start();
        if (HasFatalFailure())
            return;
        for (const Jog& jog : kJogs) {
            SCOPED_TRACE(jog.press);
            const int before = Writes(jog.index);
            Child<QPushButton>(*window, jog.button)->setDown(true);
            ModalWatcher boxes;
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.press));
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{hold.refusal});
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.release));
            EXPECT_EQ(Writes(jog.index), before) << "the refused press's release reached the board";
        }
        hold.end();
    }
}

// A press that went out is always stopped by its release, also when a job
// began while the button was held.
TEST_F(JobGateSend, APressThatWentOutIsStoppedEvenIfAJobBeganMeanwhile)
{
    // Only the release's own command is counted: no moves from the worker.
    struct WorkerPaused {
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    for (const Jog& jog : kJogs) {
        SCOPED_TRACE(jog.press);
        ModalWatcher boxes;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.press));
        task->running = 1;
        const int before = Writes(jog.index);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), jog.release));
        EXPECT_EQ(Writes(jog.index), before + 1);
        task->running = 0;
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    }
}

// 左台板/右台板 names the flatbed the next job prints on and stops its Y axis.
// On a machine of two flatbeds the operator picks the next flatbed while
// the other prints: under a job (or printing boards) the choice is taken
// without a box, and only its Y stop, which board 0 would take in the
// middle of its job, stays back. Once the machine is free the choice
// sends its stop again.
TEST_F(JobGateSend, AFlatbedChoiceUnderAJobIsTakenAndItsYStopHeldBack)
{
    auto* right = Child<QRadioButton>(*window, "rbFlatbed1");
    auto* left = Child<QRadioButton>(*window, "rbFlatbed2");
    ASSERT_TRUE(right->isChecked());
    const std::vector<Hold> holds = Holds();
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        hold.start();
        if (HasFatalFailure())
            return;
        for (QRadioButton* chosen : {left, right}) {
            SCOPED_TRACE(chosen->objectName().toStdString());
            const int before = Writes(CMD_Y_MOTOR);
            ModalWatcher boxes;
            chosen->click();
            EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
            EXPECT_TRUE(chosen->isChecked()) << "the choice was not taken";
            EXPECT_EQ(window->GetCheckedFlatbed(), chosen == right ? 0 : 1);
            EXPECT_EQ(Writes(CMD_Y_MOTOR), before) << "a Y stop went out under the job";
        }
        hold.end();
    }

    for (QRadioButton* chosen : {left, right}) {
        SCOPED_TRACE(chosen->objectName().toStdString());
        const int from = Logged();
        chosen->click();
        EXPECT_TRUE(chosen->isChecked());
        EXPECT_EQ(KeysOf(CMD_Y_MOTOR, from), std::vector<unsigned>{3}) << "one Y stop";
        unsigned char frame[64] = {};
        ASSERT_GE(m_fake.function<int (*)(unsigned, unsigned char*, int)>("fake_last_write_of")(CMD_Y_MOTOR, frame,
                                                                                               sizeof frame),
                  20);
        EXPECT_EQ(frame[18], chosen == right ? 0 : 1) << "the stop names the chosen flatbed";
    }
}

// The one-button machine's 开始打印 sends the short print start to board 0:
// not while another job holds the print engine.
TEST_F(JobGateSend, TheOneButtonStartWaitsForTheJobThatHoldsTheEngine)
{
    SetTempParamValue("tmp.PrintType", 1);
    const std::vector<Hold> holds = Holds();
    for (const Hold& hold : {holds[0], holds[1]}) {
        SCOPED_TRACE(hold.name);
        hold.start();
        if (HasFatalFailure())
            return;
        const int before = Writes(CMD_PRINT_START);
        testsupport::BoxRecorder refusals;
        ModalWatcher boxes;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printStartButton_clicked"));
        EXPECT_EQ(refusals.boxes(), std::vector<std::string>{"警告: 正在打印，请先结束打印。"});
        EXPECT_EQ(Writes(CMD_PRINT_START), before) << "the print start reached board 0 under the job";
        hold.end();
    }

    const int before = Writes(CMD_PRINT_START);
    ModalWatcher boxes;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printStartButton_clicked"));
    EXPECT_EQ(Writes(CMD_PRINT_START), before + 1);
}

// A press as the mouse makes it, and its release: Qt's own press state of
// the button goes with them.
void MousePress(QAbstractButton* button)
{
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(button->rect().center()), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(button, &press);
}
void MouseRelease(QAbstractButton* button)
{
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(button->rect().center()), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(button, &release);
}

// Claims the print engine as a RIP stream does, from a thread of its own;
// returns once the claim is taken.
std::unique_ptr<EkPrintPro> ClaimFromAnotherThread()
{
    std::unique_ptr<EkPrintPro> claim;
    std::thread([&claim] { claim = EkPrintPro::ClaimNew(); }).join();
    return claim;
}

struct HeldJog {
    const char* page; // "window" or the motion tab
    const char* button;
    unsigned index;
    unsigned moveKey;
};

const HeldJog kHeldJogs[] = {
    {"window", "leftButton", CMD_CAR_MOVE, 1},
    {"window", "rightButton", CMD_CAR_MOVE, 2},
    {"window", "upButton", CMD_Y_MOTOR, 1},
    {"window", "downButton", CMD_Y_MOTOR, 2},
    {"window", "upButton_Z", CMD_Z_MOTOR, 1},
    {"window", "downButton_Z", CMD_Z_MOTOR, 2},
    {"tab", "leftMoveButton", CMD_CAR_MOVE, 1},
    {"tab", "rightMoveButton", CMD_CAR_MOVE, 2},
    {"tab", "moveUpButton", CMD_Y_MOTOR, 1},
    {"tab", "moveDomnButton", CMD_Y_MOTOR, 2},
};

// A jog held when a job claims the print engine (a RIP stream, the
// one-button start, a pattern, a task: none is a press of the operator)
// ends before the claim returns: the worker's moves stop, the axis's stop
// goes out once, after the last move, and the held button is let up, so
// that the later release of the mouse sends nothing more.
TEST_F(JobGateSend, AJobThatClaimsTheEngineEndsAHeldJogFirst)
{
    Child<QWidget>(*window, "gbUpDownwidget")->setEnabled(true); // a machine with a Z axis
    auto* tab = window->findChild<ControlDialog*>();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(EkMotionJog::IsThreadRunning());
    for (const HeldJog& jog : kHeldJogs) {
        SCOPED_TRACE(std::string(jog.page) + " " + jog.button);
        QWidget& page = std::string(jog.page) == "tab" ? static_cast<QWidget&>(*tab) : *window;
        auto* button = Child<QPushButton>(page, jog.button);
        ModalWatcher boxes;
        const int from = Logged();
        MousePress(button);
        ASSERT_TRUE(button->isDown());
        ASSERT_TRUE(WaitUntil([&] { return KeysOf(jog.index, from).size() >= 2; }, 10000))
            << "the worker sent no moves of the held button";

        std::unique_ptr<EkPrintPro> claim = ClaimFromAnotherThread();
        ASSERT_NE(claim, nullptr);
        std::vector<unsigned> keys = KeysOf(jog.index, from);
        ASSERT_FALSE(keys.empty());
        EXPECT_EQ(keys.back(), 3u) << "the axis's stop is not the last of its frames at the claim";
        EXPECT_EQ(std::count(keys.begin(), keys.end(), 3u), 1) << "one stop";
        keys.pop_back();
        for (unsigned key : keys)
            EXPECT_EQ(key, jog.moveKey) << "before the stop only the held button's moves";

        EXPECT_TRUE(WaitUntil([&] { return !button->isDown(); }, 10000)) << "the held button was not let up";
        const int afterClaim = Logged();
        MouseRelease(button);
        // No pass of the worker runs after this: whatever it sent is in.
        EkMotionJog::StopThread();
        EkMotionJog::StartThread();
        EXPECT_TRUE(KeysOf(jog.index, afterClaim).empty()) << "a move or a second stop reached the board";
        EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
        claim.reset();
    }
}

// The jog itself refuses a press while a job holds the engine, for every
// caller (the UV lamp page's carriage buttons ask no job check of their
// own, and a press may come between a page's check and a claim): no hold,
// no move, no Home, and the release that follows sends no stop.
TEST_F(JobGateSend, WhileAJobHoldsTheEngineNoJogPressTakesHold)
{
    struct WorkerPaused {
        WorkerPaused() { EkMotionJog::StopThread(); }
        ~WorkerPaused() { EkMotionJog::StartThread(); }
    } paused;
    std::unique_ptr<EkPrintPro> claim = ClaimFromAnotherThread();
    ASSERT_NE(claim, nullptr);
    const struct {
        const char* name;
        std::function<bool()> press;
        std::function<bool()> release;
    } presses[] = {
        {"carriage left", [] { return EkMotionJog::PressCarLeft(10); }, [] { return EkMotionJog::ReleaseCarLeft(); }},
        {"carriage right", [] { return EkMotionJog::PressCarRight(10); },
         [] { return EkMotionJog::ReleaseCarRight(); }},
        {"Y up", [] { return EkMotionJog::PressYUp(10, 0); }, [] { return EkMotionJog::ReleaseYUp(); }},
        {"Y down", [] { return EkMotionJog::PressYDown(10, 0); }, [] { return EkMotionJog::ReleaseYDown(); }},
        {"Z up", [] { return EkMotionJog::PressZUp(10); }, [] { return EkMotionJog::ReleaseZUp(); }},
        {"Z down", [] { return EkMotionJog::PressZDown(10); }, [] { return EkMotionJog::ReleaseZDown(); }},
    };
    for (const auto& p : presses) {
        SCOPED_TRACE(p.name);
        const int from = Logged();
        EXPECT_FALSE(p.press());
        EXPECT_FALSE(p.release());
        EXPECT_EQ(Logged(), from) << "a frame reached the board";
    }
    const int from = Logged();
    EkMotionJog::Home(5);
    EXPECT_EQ(Logged(), from) << "Home reached the board";

    claim.reset();
    EXPECT_TRUE(EkMotionJog::PressCarLeft(10));
    EXPECT_TRUE(EkMotionJog::ReleaseCarLeft());
    EXPECT_EQ(KeysOf(CMD_CAR_MOVE, from), std::vector<unsigned>{3});
}

} // namespace
