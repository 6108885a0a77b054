// Closing the window and 联机 beside a board that does not answer, on the
// command sender's stand-in network library: its reads wait until their
// link is closed, and its closes take as long as a quiet board's close
// handshake when asked to.
#include "FakeBoardWindow.h"

#include "EkCmdItems.h"
#include "EkCmdSender.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "RipDataThread.h"
#include "../rip/RipTestPeer.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace mwtest;

class CloseAndConnect : public FakeBoardWindowTest {
protected:
    void SetUp() override
    {
        FakeBoardWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
        readsWaitForClose = m_fake.function<void (*)(int)>("fake_reads_wait_for_close");
        waitingReads = m_fake.function<int (*)()>("fake_waiting_reads");
        closeHandshake = m_fake.function<void (*)(int, int)>("fake_close_handshake");
        liveContexts = m_fake.function<int (*)()>("fake_live_contexts");
        writesOf = m_fake.function<int (*)(unsigned)>("fake_writes_of");
        closesBegun = m_fake.function<int (*)()>("fake_closes_begun");
        closesEnded = m_fake.function<int (*)()>("fake_closes_ended");
        ASSERT_TRUE(otherReads && readsWaitForClose && waitingReads && closeHandshake && liveContexts && writesOf &&
                    closesBegun && closesEnded);
        otherReads(0, E_NetErrNone);
    }

    void TearDown() override
    {
        if (readsWaitForClose)
            readsWaitForClose(0);
        if (closeHandshake)
            closeHandshake(0, 0);
        FakeBoardWindowTest::TearDown();
    }

    // Connects, and lets the command-support query that the connect sets
    // off run now (it runs on the GUI thread and waits for board 0).
    void Connect()
    {
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected()) << ::testing::PrintToString(boxes.Texts());
        QCoreApplication::sendPostedEvents();
    }

    void (*otherReads)(int, int) = nullptr;
    void (*readsWaitForClose)(int) = nullptr;
    int (*waitingReads)() = nullptr;
    void (*closeHandshake)(int, int) = nullptr;
    int (*liveContexts)() = nullptr;
    int (*writesOf)(unsigned) = nullptr;
    int (*closesBegun)() = nullptr;
    int (*closesEnded)() = nullptr;
};

// The operator closes the window (and answers 是) while a pause or resume
// waits for board 0, which does not answer, and the job's board thread
// waits behind it for the same link. The window's end must not wait for
// the command's attempts: the links are let go first, which ends the reply
// awaited and the board thread's wait, and only then is the print task's
// thread joined. Here the reply would never come; should the window's end
// still be running after ten seconds, the board's reads are made to fail at
// once, so a window that waits shows as slow instead of hanging the test.
TEST_F(CloseAndConnect, ClosingWhileAPauseOrResumeAwaitsAQuietBoardEndsAtOnce)
{
    using Command = EkPrintPro::JobCommand;
    for (const Command command : {Command::Pause, Command::Resume}) {
        SCOPED_TRACE(command == Command::Pause ? "pause" : "resume");
        if (!window)
            Make();
        Connect();
        if (HasFatalFailure())
            return;
        EkCmdSender::ClearShutAllSendCmd();
        // The heartbeat's queries wait for board 0 too.
        readsWaitForClose(1);
        const unsigned index = command == Command::Pause ? CMD_PRINT_PAUSE : CMD_PRINT_RESUME;
        const int before = writesOf(index);
        const auto state = EkPrintPro::SendJobCommand(command);
        ASSERT_TRUE(WaitUntil([&] { return writesOf(index) > before && waitingReads() >= 1; }, 10000))
            << "the command never waited for board 0";
        // The print task's thread stands in for the job's board thread: it
        // sends the job's print end on board 0's link, held by the command.
        EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
        ASSERT_NE(task, nullptr);
        std::atomic<bool> boardThreadEnded{false};
        task->thread = std::thread([&] {
            EkCmdSender::CMD_PrintEnd(0, 0, 0);
            boardThreadEnded = true;
        });

        std::mutex lock;
        std::condition_variable wake;
        bool closed = false;
        std::thread unstick([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (!wake.wait_for(guard, std::chrono::seconds(10), [&] { return closed; }))
                readsWaitForClose(0);
        });
        const auto start = std::chrono::steady_clock::now();
        window.reset();
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        {
            std::lock_guard<std::mutex> guard(lock);
            closed = true;
        }
        wake.notify_all();
        unstick.join();
        readsWaitForClose(0);

        EXPECT_LT(tookMs, 10000) << "the window's end waited for the command to a quiet board";
        EXPECT_TRUE(boardThreadEnded.load());
        EXPECT_TRUE(state->ended.load()) << "the command goes on after the window";
        EXPECT_FALSE(state->answered.load());
        EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
        EXPECT_EQ(liveContexts(), 0) << "a link outlived the window";
    }
}

// 联机 again while the old links' closes each wait for a quiet board's
// handshake (here a second and a half each): the window goes on meanwhile
// (its timers tick while a close is under way, so it paints), with the
// connect button and the command buttons disabled until the search has
// ended.
TEST_F(CloseAndConnect, TheWindowRunsWhileConnectReleasesAndSearches)
{
    Connect();
    if (HasFatalFailure())
        return;
    auto* connectButton = Child<QPushButton>(*window, "connectButton");
    auto* startButton = Child<QPushButton>(*window, "printStartButton");
    closeHandshake(0, 1500);
    int ticks = 0;
    int ticksWithControlsEnabled = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (closesBegun() == closesEnded())
            return;
        ++ticks;
        if (connectButton->isEnabled() || startButton->isEnabled())
            ++ticksWithControlsEnabled;
    });
    tick.start(10);
    ModalWatcher boxes;
    connectButton->click();
    tick.stop();
    closeHandshake(0, 0);
    EXPECT_GT(ticks, 0) << "the window's event loop stood still during 联机";
    EXPECT_EQ(ticksWithControlsEnabled, 0) << "the connect's controls were enabled during the search";
    EXPECT_FALSE(window->IsConnecting());
    EXPECT_TRUE(window->IsConnected()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(connectButton->isEnabled());
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
}

// The program is told to end (the window closed) while 联机 searches: the
// connect ends without its result and without a box, and the window's end
// releases what the search opened.
TEST_F(CloseAndConnect, TheProgramEndingDuringConnectEndsItCleanly)
{
    Connect();
    if (HasFatalFailure())
        return;
    closeHandshake(0, 1500);
    bool quitDuringConnect = false;
    QTimer quit;
    QObject::connect(&quit, &QTimer::timeout, [&] {
        if (window->IsConnecting() && !quitDuringConnect) {
            quitDuringConnect = true;
            QCoreApplication::exit(0);
        }
    });
    quit.start(10);
    ModalWatcher boxes;
    Child<QPushButton>(*window, "connectButton")->click();
    quit.stop();
    closeHandshake(0, 0);
    // The event loops of later tests run again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();

    EXPECT_TRUE(quitDuringConnect);
    EXPECT_TRUE(boxes.shown.empty()) << ::testing::PrintToString(boxes.Texts());
    EXPECT_FALSE(window->IsConnecting());
    window.reset();
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
    EXPECT_EQ(liveContexts(), 0) << "a link outlived the window";
}

} // namespace

namespace {

// The window goes while its RIP receiver serves a stream that does not end
// on the stop: the connection's worker is held in the resolution question
// by a second answerer that lets it go only after ten seconds. The window
// gives the receiver half a second and then lets it go rather than waiting
// for it, so the window's end stays far below the worker's hold; the
// receiver let go then ends by itself, and the wait the program makes for
// it before its end finds it ended.
TEST_F(CloseAndConnect, ClosingWhileAStreamIsServedEndsWithoutWaitingForIt)
{
    Connect();
    if (HasFatalFailure())
        return;
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_NE(rip, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));

    // The stream is held this long at its resolution question, unless the
    // test lets it go first.
    static constexpr int kStreamHeldS = 60;
    struct Hold {
        std::mutex lock;
        std::condition_variable wake;
        bool asked = false;
        bool released = false;
    };
    auto hold = std::make_shared<Hold>();
    QObject::connect(
        rip, &RipDataThread::CheckPrnDpi, rip,
        [hold](int, int) {
            std::unique_lock<std::mutex> guard(hold->lock);
            hold->asked = true;
            hold->wake.notify_all();
            hold->wake.wait_for(guard, std::chrono::seconds(kStreamHeldS), [&] { return hold->released; });
            return false;
        },
        Qt::DirectConnection);

    riptest::RipPeer peer;
    ASSERT_TRUE(peer.Connect(rip->ListeningPort()));
    ASSERT_TRUE(peer.Send(riptest::PlainHead(kPrnSignaturePlain, 720, 600, 16, 8, 64, 4)));
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::lock_guard<std::mutex> guard(hold->lock);
            return hold->asked;
        },
        10000))
        << "the stream never reached its resolution question";
    ASSERT_TRUE(rip->IsWorking());

    const auto start = std::chrono::steady_clock::now();
    window.reset();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The receiver lets its stream go after half a second; a window that
    // waited for it would take the whole minute the stream is held. The
    // limit only tells the two apart on a loaded machine.
    EXPECT_LT(tookMs, 10000) << "the window's end waited for the receiver still serving its stream";

    {
        std::lock_guard<std::mutex> guard(hold->lock);
        hold->released = true;
    }
    hold->wake.notify_all();
    EXPECT_TRUE(RipDataThread::WaitForLetGo(20000)) << "the receiver let go did not end";
    EXPECT_TRUE(RipDataThread::WaitForLetGo(0)) << "nothing is left to wait for";
}

} // namespace
