// A board given up for its silence that answers again, with the console's
// heartbeat asking board 0's state once a second: the job given up is ended
// on the board once (the print end owed to it), no task waits on the board's
// state for that job, and the next PRN task and RIP stream print whole with
// no Stop pressed.

#include "RipLab.h"

#include "EkPrintTask.h"

#include "testsupport/MessageCapture.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace printe2e;
using printlab::SilenceClockInUse;
using printlab::g_silenceAheadMs;

constexpr std::uint16_t kJobCreate = CMD_JOB_CREATE;

class BoardBackLab : public RipPrintLab {
protected:
    void TearDown() override
    {
        stopHeartBeat();
        EkCmdSender::SetSwathReadTimeout(0);
        RipPrintLab::TearDown();
    }

    // Board 0's state asked every second, as the window's heartbeat does,
    // while `m_beat` is set.
    void startHeartBeat()
    {
        m_heartBeat = inHost([this] {
            std::unique_lock<std::mutex> lock(m_beatLock);
            while (!m_beatEnds) {
                if (m_beat) {
                    lock.unlock();
                    unsigned short status = 0, v2 = 0;
                    unsigned int v3 = 0, v4 = 0, v5 = 0, v6 = 0;
                    EkCmdSender::QueryPrinterState(&status, &v2, &v3, &v4, &v5, &v6, nullptr, 0);
                    lock.lock();
                }
                m_beatWake.wait_for(lock, std::chrono::seconds(1), [this] { return m_beatEnds; });
            }
        });
    }
    void stopHeartBeat()
    {
        {
            std::lock_guard<std::mutex> lock(m_beatLock);
            m_beatEnds = true;
        }
        m_beatWake.notify_all();
        if (m_heartBeat.joinable())
            m_heartBeat.join();
    }

    // Starts a task on `path`; true once its thread is done, the copies it
    // handed over in `taken`. False when it is still running after `limit`.
    static bool RunTaskToItsEnd(EkPrintTask& task, const std::string& path, int& taken,
                                std::chrono::seconds limit = std::chrono::seconds(60))
    {
        task.SetFile(path, "t1");
        task.SetCount(1);
        if (!task.Start(false))
            return false;
        taken = 0;
        return WaitFor(
            [&] {
                if (task.running != 0)
                    return false;
                taken += task.TakeFinishCount();
                return true;
            },
            limit);
    }

    std::atomic<bool> m_beat{false};
    std::mutex m_beatLock;
    std::condition_variable m_beatWake;
    bool m_beatEnds = false;
    std::thread m_heartBeat;
};

// True once a board-0 attempt the board left unanswered is in the log.
bool UnansweredOnBoardZero(const testsupport::MessageCapture& log)
{
    for (const auto& m : log.Messages())
        if (m.second.find("Erro Erro Erro") != std::string::npos && m.second.find("boardorder = 0") != std::string::npos)
            return true;
    return false;
}

// Board 0 goes quiet in the middle of a task and is given up at a swath;
// the next task's job create gives it up again while it answers nothing but
// the heartbeat; then it answers everything again. The print end it was owed
// reaches it once, before the next job; no task waits on its state for the
// jobs given up; the next task and a RIP stream print whole.
TEST_F(BoardBackLab, ABoardBackAfterAGiveUpGetsItsPrintEndOnceAndTheNextJobsPrintWhole)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    startReceiver();
    if (HasFatalFailure())
        return;
    for (int b = 0; b < 2; ++b)
        setReadTimeout(b, "default", 300);
    setReadTimeout(0, "para", 300);
    EkCmdSender::SetSwathReadTimeout(300);
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    const Prn tall = InkedPrn(256, 720);
    tall.write("tall.prn");
    const Prn prn = InkedPrn();
    prn.write("job.prn");
    // Commands, a command's own attempts counted once.
    const unsigned endsBefore = board(0).commandCount(kPrintEnd);
    const unsigned cancelsBefore = board(0).count(CMD_PRINT_CANCEL);

    // 1. A task; board 0 goes quiet once swaths flow, and half a minute
    // passes after its first attempt left unanswered.
    {
        testkit::SimCommandFaults slow;
        slow.delayMs = 100;
        board(0).setFaults(kSwathCommand, slow);
        testsupport::MessageCapture log;
        EkPrintTask task;
        task.SetFile("tall.prn", "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() >= 2; }, std::chrono::seconds(60)));
        testkit::SimFaults quiet;
        quiet.silent = true;
        m_boards[0]->setFaults(quiet);
        log.Clear();
        ASSERT_TRUE(WaitFor([&] { return UnansweredOnBoardZero(log); }));
        g_silenceAheadMs += 31000;
        const bool ended = WaitFor([&] { return task.running == 0; }, std::chrono::seconds(60));
        EXPECT_TRUE(ended) << "the first task did not end";
        EXPECT_EQ(task.TakeFinishCount(), 0) << "a job given up was handed over as printed";
        task.Stop(true);
        if (!ended)
            return;
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡1没有接收打印数据，打印已停止");
    }
    board(0).clearFaults();

    // 2. The next task, with board 0 quiet; it answers nothing of the job
    // create, but the heartbeat, once the job create has reached it; half a
    // minute later the job create gives it up.
    m_beat = false;
    testkit::SimCommandFaults unanswered;
    unanswered.silentCount = 1000;
    // The print end owed since the first task goes out once the heartbeat
    // hears the board while no job runs; its first copy is lost.
    testkit::SimCommandFaults firstLost;
    firstLost.silentCount = 1;
    board(0).setFaults(kPrintEnd, firstLost);
    const unsigned endCopiesBefore = board(0).count(kPrintEnd);
    testsupport::MessageCapture endLog;
    EkCmdSender::ClearShutAllSendCmd();
    {
        EkPrintTask task;
        task.SetFile("tall.prn", "t2");
        task.SetCount(1);
        const unsigned creates = board(0).count(kJobCreate);
        board(0).setFaults(kJobCreate, unanswered);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return EkPrintPro::IsProcessRunning(); }));
        m_boards[0]->setFaults(testkit::SimFaults{});
        ASSERT_TRUE(WaitFor([&] { return board(0).count(kJobCreate) > creates; }));
        m_beat = true;
        g_silenceAheadMs += 31000;
        // The task ends without waiting on board 0, which reports the job
        // given up as printing until its end reaches it.
        const bool ended = WaitFor([&] { return task.running == 0; }, std::chrono::seconds(30));
        if (!ended) {
            // A query the board does not answer ends the task's wait.
            testkit::SimFaults quiet;
            quiet.silent = true;
            m_boards[0]->setFaults(quiet);
        }
        EXPECT_TRUE(ended) << "the task waits on board 0's state for a job given up";
        EXPECT_EQ(task.TakeFinishCount(), 0);
        task.Stop(true);
        if (!ended)
            return;
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡1没有建立打印任务，打印已停止");
    }

    // 3. Board 0 answers everything again: the heartbeat hears it and the
    // print end it is owed reaches it, once; no cancel. From here on the
    // board answers: the reads wait as long as a console's. The end's first
    // copy was lost: the board, heard again, is asked again, whatever
    // silence came before, and the end is told as answered.
    board(0).setFaults(kJobCreate, testkit::SimCommandFaults{});
    for (int b = 0; b < 2; ++b)
        setReadTimeout(b, "default", 7000);
    EkCmdSender::SetSwathReadTimeout(0);
    const std::string owedEndEnded = "job print end to board 0 returned ";
    EXPECT_TRUE(WaitFor([&] { return endLog.Has(QtDebugMsg, owedEndEnded + "1") || endLog.Has(QtDebugMsg, owedEndEnded + "0"); },
                        std::chrono::seconds(40)))
        << "the print end owed to board 0 never ended";
    EXPECT_TRUE(endLog.Has(QtDebugMsg, owedEndEnded + "1")) << "the owed print end was not answered";
    EXPECT_EQ(board(0).commandCount(kPrintEnd), endsBefore + 1) << "the owed print end did not reach board 0 once";
    EXPECT_EQ(board(0).count(kPrintEnd), endCopiesBefore + 2) << "the owed print end's lost copy was not sent again";
    board(0).clearFaults();

    // 4. The next task and a RIP stream, without a Stop: taken, and printed
    // whole on both boards.
    EkCmdSender::ClearShutAllSendCmd();
    const std::size_t beforeTask[2] = {board(0).swaths().size(), board(1).swaths().size()};
    {
        EkPrintTask task;
        int taken = 0;
        ASSERT_TRUE(RunTaskToItsEnd(task, "job.prn", taken)) << "the next task never finished";
        task.Stop(true);
        EXPECT_EQ(taken, 1) << "the next task was not printed";
    }
    const std::size_t beforeStream[2] = {board(0).swaths().size(), board(1).swaths().size()};
    serve(prn.head() + prn.rasterText());
    if (HasFatalFailure())
        return;
    m_beat = false;

    const auto want = LoneRun("job.prn", prn.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const std::vector<testkit::SimSwath> got = board(b).swaths();
        ASSERT_GE(got.size(), beforeStream[b]);
        {
            SCOPED_TRACE("the task");
            ExpectSwaths(std::vector<testkit::SimSwath>(got.begin(), got.begin() + std::ptrdiff_t(beforeStream[b])),
                         beforeTask[b], want[std::size_t(b)], prn.ydpi);
        }
        {
            SCOPED_TRACE("the stream");
            ExpectSwaths(got, beforeStream[b], want[std::size_t(b)], prn.ydpi);
        }
    }
    // The owed end, then each job's own: the owed end went once.
    EXPECT_EQ(board(0).commandCount(kPrintEnd), endsBefore + 3);
    EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL), cancelsBefore) << "board 0 was sent a cancel";
}

} // namespace
