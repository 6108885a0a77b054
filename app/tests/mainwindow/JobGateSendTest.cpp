// What the window's motion, flatbed and one-button start commands send to
// board 0 while a job holds the machine: counted, command index by command
// index, at a stand-in network library that keeps every frame the sender
// writes (no board answers, so every command fails at once). A refused
// command sends nothing, not even the stop of a refused jog press's release,
// which the button delivers all the same.
#include "FakeBoardWindow.h"
#include "IdleRipPeer.h"

#include "EkCmdItems.h"
#include "EkMotionJog.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "testsupport/BoxRecorder.h"

#include <QPushButton>
#include <QRadioButton>

#include <functional>
#include <memory>
#include <string>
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

// 左台板/右台板 stops the chosen flatbed's Y axis. Under a job the choice goes
// back as it was, nothing is sent (neither for the choice nor for putting it
// back), and the box says why; once the machine is free the choice is made.
TEST_F(JobGateSend, AFlatbedChoiceUnderAJobIsPutBackAndSendsNothing)
{
    auto* right = Child<QRadioButton>(*window, "rbFlatbed1");
    auto* left = Child<QRadioButton>(*window, "rbFlatbed2");
    ASSERT_TRUE(right->isChecked());
    const auto refused = [&](QRadioButton* chosen, QRadioButton* kept, const Hold& hold) {
        const int before = Writes(CMD_Y_MOTOR);
        ModalWatcher boxes;
        chosen->click();
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{hold.refusal});
        EXPECT_TRUE(kept->isChecked());
        EXPECT_FALSE(chosen->isChecked());
        EXPECT_EQ(Writes(CMD_Y_MOTOR), before) << "a Y stop went out under the job";
    };
    const std::vector<Hold> holds = Holds();
    for (const Hold& hold : holds) {
        SCOPED_TRACE(hold.name);
        hold.start();
        if (HasFatalFailure())
            return;
        refused(left, right, hold);
        hold.end();
    }

    const int before = Writes(CMD_Y_MOTOR);
    left->click();
    EXPECT_TRUE(left->isChecked());
    EXPECT_EQ(Writes(CMD_Y_MOTOR), before + 1);

    // And back the other way.
    SCOPED_TRACE("back to 右台板");
    holds[0].start();
    refused(right, left, holds[0]);
    holds[0].end();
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

} // namespace
