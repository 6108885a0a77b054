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
constexpr std::uint16_t kCancel = CMD_PRINT_CANCEL;
constexpr std::uint16_t kStateQuery = CMD_QUERY_STATE;

// The next `n` requests of a command get no answer (the board takes none).
testkit::SimCommandFaults Unanswered(unsigned n = 100000)
{
    testkit::SimCommandFaults f;
    f.silentCount = n;
    return f;
}

// True once an attempt of board `b` the board left unanswered is in the log.
bool UnansweredOn(const testsupport::MessageCapture& log, int b)
{
    const std::string board = "boardorder = " + std::to_string(b);
    for (const auto& m : log.Messages())
        if (m.second.find("Erro Erro Erro") != std::string::npos && m.second.find(board) != std::string::npos)
            return true;
    return false;
}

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
    // Five more state queries of the heartbeat reach board 0, and no print
    // end goes to it meanwhile.
    void expectNoPrintEndWhileTheHeartbeatHearsBoard0(const char* why)
    {
        const unsigned ends = board(0).commandCount(kPrintEnd);
        const unsigned queries = board(0).count(kStateQuery);
        ASSERT_TRUE(WaitFor([&] { return board(0).count(kStateQuery) >= queries + 5; }));
        EXPECT_EQ(board(0).commandCount(kPrintEnd), ends) << why;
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

    void setUpLab()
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
        m_tall.write("tall.prn");
        m_prn.write("job.prn");
    }

    // From here on the boards answer: the reads wait as long as a console's.
    void consoleReads()
    {
        for (int b = 0; b < 2; ++b)
            setReadTimeout(b, "default", 7000);
        EkCmdSender::SetSwathReadTimeout(0);
    }

    // A task on the tall image, in which board `b` is given up for its
    // silence at a swath: once swaths flow the board answers nothing (it
    // takes nothing), and half a minute passes after the first attempt left
    // unanswered. Returns once the task has ended, the board still quiet.
    // With `answersTheRest`, only its swath commands go unanswered.
    void taskGivingUpAtASwath(int b, bool answersTheRest = false)
    {
        testsupport::MessageCapture log;
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintTask task;
        task.SetFile("tall.prn", "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return board(b).swaths().size() >= 2; }, std::chrono::seconds(60)));
        board(b).setFaults(answersTheRest ? kSwathCommand : testkit::PrinterBoardModel::kEveryIndex, Unanswered());
        log.Clear();
        ASSERT_TRUE(WaitFor([&] { return UnansweredOn(log, b); }));
        g_silenceAheadMs += 31000;
        const bool ended = WaitFor([&] { return task.running == 0; }, std::chrono::seconds(30));
        // A state query the board does not answer ends the task's wait on
        // the board: the task ends, and the test with it.
        if (!ended) {
            testkit::SimFaults quiet;
            quiet.silent = true;
            m_boards[std::size_t(b)]->setFaults(quiet);
        }
        task.Stop(true);
        ASSERT_TRUE(ended) << "the task did not end: it waits on the board's state for a job given up";
        EXPECT_EQ(task.TakeFinishCount(), 0) << "a job given up was handed over as printed";
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(),
                  "板卡" + std::to_string(b + 1) + "没有接收打印数据，打印已停止");
    }

    // The next PRN task and a RIP stream, without a Stop: taken, and
    // printed whole on both boards, swath by swath.
    void expectNextJobsPrintWhole()
    {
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
        serve(m_prn.head() + m_prn.rasterText());
        if (HasFatalFailure())
            return;
        const auto want = LoneRun("job.prn", m_prn.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            const std::vector<testkit::SimSwath> got = board(b).swaths();
            ASSERT_GE(got.size(), beforeStream[b]);
            {
                SCOPED_TRACE("the task");
                ExpectSwaths(std::vector<testkit::SimSwath>(got.begin(), got.begin() + std::ptrdiff_t(beforeStream[b])),
                             beforeTask[b], want[std::size_t(b)], m_prn.ydpi);
            }
            {
                SCOPED_TRACE("the stream");
                ExpectSwaths(got, beforeStream[b], want[std::size_t(b)], m_prn.ydpi);
            }
        }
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

    const Prn m_tall = InkedPrn(256, 720);
    const Prn m_prn = InkedPrn();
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
// reaches it once, before the next job, and names the job the board holds
// (the first task's: the second's job create never reached it), which a
// board that checks the job's number needs to end it; no task waits on its
// state for the jobs given up; the next task and a RIP stream print whole.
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
    board(0).setSessionChecked(true);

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
    const std::uint32_t firstJob = board(0).session();
    EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Printing) << "board 0 does not hold the job given up";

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
    EXPECT_EQ(board(0).session(), firstJob) << "the second job's create reached board 0";

    // 3. Board 0 answers everything again: the heartbeat hears it and the
    // print end it is owed reaches it, once; no cancel. From here on the
    // board answers: the reads wait as long as a console's. The end's first
    // copy was lost: the board, heard again, is asked again, whatever
    // silence came before, and the end ends the job on the board.
    board(0).setFaults(kJobCreate, testkit::SimCommandFaults{});
    for (int b = 0; b < 2; ++b)
        setReadTimeout(b, "default", 7000);
    EkCmdSender::SetSwathReadTimeout(0);
    EXPECT_TRUE(WaitFor([&] { return board(0).jobState() == testkit::SimJobState::Idle; }, std::chrono::seconds(40)))
        << "board 0 still holds the job given up: the end owed to it did not end it";
    EXPECT_TRUE(WaitFor([&] { return !EkPrintPro::HoldsJobGivenUp(0); })) << "the owed end never ended";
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

// The commands board `b` takes, in order, from when `record` is set.
struct Requests {
    std::mutex lock;
    std::vector<std::uint16_t> indices;
    std::atomic<bool> record{false};
    void watch(testkit::PrinterBoardModel& board)
    {
        board.setRequestWatcher([this](std::uint16_t index) {
            if (!record)
                return;
            std::lock_guard<std::mutex> guard(lock);
            indices.push_back(index);
        });
    }
    std::vector<std::uint16_t> taken()
    {
        std::lock_guard<std::mutex> guard(lock);
        return indices;
    }
};

// Board 0 is given up at a swath and stays away; the next task begins, and
// board 0 answers again once that job runs. The job create it answers
// settles what it was owed: the end of the job given up reaches it neither
// while the new job runs (a board that does not look at the job's number
// would end the new job with it) nor after it; the task prints whole.
TEST_F(BoardBackLab, AJobBegunWhileTheBoardIsAwayIsNotEndedByTheEndItWasOwed)
{
    setUpLab();
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    taskGivingUpAtASwath(0);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(EkPrintPro::HoldsJobGivenUp(0));
    // The board stays away past its silence's bound: the next job's create
    // asks it afresh, for a bound of its own (one begun within the bound
    // would give it up by the silence it already has).
    g_silenceAheadMs += 10000;

    Requests requests;
    requests.watch(board(0));
    EkCmdSender::ClearShutAllSendCmd();
    const std::size_t before[2] = {board(0).swaths().size(), board(1).swaths().size()};
    const unsigned creates = board(0).count(kJobCreate);
    {
        EkPrintTask task;
        task.SetFile("tall.prn", "t2");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        // Back once its job create has reached it, the job running; its
        // swaths answered a little late, so that the job lasts a while.
        ASSERT_TRUE(WaitFor([&] { return board(0).count(kJobCreate) > creates; }, std::chrono::seconds(30)));
        requests.record = true;
        board(0).clearFaults();
        testkit::SimCommandFaults slow;
        slow.delayMs = 100;
        board(0).setFaults(kSwathCommand, slow);
        int taken = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (task.running != 0)
                    return false;
                taken += task.TakeFinishCount();
                return true;
            },
            std::chrono::seconds(60)))
            << "the task never finished";
        task.Stop(true);
        EXPECT_EQ(taken, 1) << "the task was not printed";
        // Its job create answered, the board holds the new job: nothing of
        // the old one is owed any more.
        EXPECT_EQ(EkCmdSender::JobEndOwedTo(0), EkCmdSender::JobEndOwed::None);
        EXPECT_FALSE(EkPrintPro::HoldsJobGivenUp(0));
    }
    const std::vector<std::uint16_t> taken = requests.taken();
    const auto firstSwath = std::find(taken.begin(), taken.end(), kSwathCommand);
    const auto lastSwath = std::find(taken.rbegin(), taken.rend(), kSwathCommand);
    ASSERT_TRUE(firstSwath != taken.end());
    EXPECT_EQ(std::count(taken.begin(), lastSwath.base(), kPrintEnd), 0)
        << "a print end reached board 0 while its job ran";
    EXPECT_EQ(std::count(taken.begin(), taken.end(), kCancel), 0);
    const auto want = LoneRun("tall.prn", m_tall.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        ExpectSwaths(board(b).swaths(), before[b], want[std::size_t(b)], m_tall.ydpi);
    }
    // After the job: the heartbeat hears board 0, and no end follows.
    expectNoPrintEndWhileTheHeartbeatHearsBoard0("an end of the job given up followed the job");
    m_beat = false;
}

// Board 0 refuses its swaths and is given up; it answers the state queries
// but never a print end. The task does not wait on its state, which reports
// the job given up until its end reaches it. Its owed end, sent once the
// board is heard again and left unanswered for the silence bound, is not
// owed again: the heartbeat goes on hearing the board, and no other end is
// sent to it.
TEST_F(BoardBackLab, ATaskDoesNotWaitOnABoardHoldingAJobGivenUpWhoseEndGoesOnce)
{
    setUpLab();
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    board(0).setFaults(kPrintEnd, Unanswered());
    const unsigned endsBefore = board(0).commandCount(kPrintEnd);
    taskGivingUpAtASwath(0, true);
    if (HasFatalFailure())
        return;
    EXPECT_NE(board(0).jobState(), testkit::SimJobState::Idle);

    // Heard again: the end goes out, and is given up for its silence.
    ASSERT_TRUE(WaitFor([&] { return board(0).commandCount(kPrintEnd) > endsBefore; }, std::chrono::seconds(30)))
        << "the board heard again was not sent its end";
    g_silenceAheadMs += 41000;
    ASSERT_TRUE(WaitFor([&] { return !EkPrintPro::HoldsJobGivenUp(0); }, std::chrono::seconds(30)))
        << "the owed end was not given up";
    EXPECT_EQ(board(0).commandCount(kPrintEnd), endsBefore + 1);
    expectNoPrintEndWhileTheHeartbeatHearsBoard0("the end left unanswered was sent again");
    EXPECT_FALSE(EkPrintPro::HoldsJobGivenUp(0));
    m_beat = false;
}

// The end owed to a board names the job the board holds, not the job under
// way. Board 0 refuses its swaths and is given up; the print end owed to it
// goes out once it is heard again and is given up unanswered (not owed
// again), so the board still holds that job. The next task's job create
// never reaches the board and gives it up too: the cancel it is then owed
// names the first task's job, which the board (checking the job's number)
// cancels once it is heard; one naming the second task's job, whose create
// it never took, it refuses, and it goes on holding the first.
TEST_F(BoardBackLab, AnEndOwedOnceTheNextJobsCreateGaveTheBoardUpNamesTheJobItHolds)
{
    setUpLab();
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    board(0).setSessionChecked(true);
    board(0).setFaults(kPrintEnd, Unanswered());
    const unsigned endsBefore = board(0).commandCount(kPrintEnd);
    taskGivingUpAtASwath(0, true);
    if (HasFatalFailure())
        return;
    const std::uint32_t held = board(0).session();
    ASSERT_EQ(board(0).jobState(), testkit::SimJobState::Printing) << "board 0 does not hold the job given up";
    ASSERT_TRUE(WaitFor([&] { return board(0).commandCount(kPrintEnd) > endsBefore; }, std::chrono::seconds(30)))
        << "the board heard again was not sent its end";
    g_silenceAheadMs += 41000;
    ASSERT_TRUE(WaitFor([&] { return !EkPrintPro::HoldsJobGivenUp(0); }, std::chrono::seconds(30)))
        << "the owed end was not given up";
    ASSERT_EQ(board(0).jobState(), testkit::SimJobState::Printing);

    // The next task: board 0 answers the heartbeat, never the job create;
    // half a minute after the create reached it, the board is given up.
    board(0).setFaults(kJobCreate, Unanswered());
    EkCmdSender::ClearShutAllSendCmd();
    {
        EkPrintTask task;
        task.SetFile("job.prn", "t2");
        task.SetCount(1);
        const unsigned creates = board(0).count(kJobCreate);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return board(0).count(kJobCreate) > creates; }, std::chrono::seconds(30)));
        g_silenceAheadMs += 31000;
        const bool ended = WaitFor([&] { return task.running == 0; }, std::chrono::seconds(30));
        if (!ended) {
            // A query the board does not answer ends the task's wait.
            testkit::SimFaults quiet;
            quiet.silent = true;
            m_boards[0]->setFaults(quiet);
        }
        task.Stop(true);
        ASSERT_TRUE(ended) << "the task waits on board 0's state for a job given up";
        EXPECT_EQ(task.TakeFinishCount(), 0);
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡1没有建立打印任务，打印已停止");
    }
    ASSERT_EQ(board(0).session(), held) << "the second job's create reached board 0";

    // Heard by the heartbeat, the board is sent the cancel it is owed, and
    // takes it: it names the job the board holds.
    EXPECT_TRUE(WaitFor([&] { return board(0).jobState() == testkit::SimJobState::Cancelled; },
                        std::chrono::seconds(15)))
        << "board 0 still holds the job given up: the cancel owed to it named another job";
    EXPECT_EQ(board(0).session(), held);
    EXPECT_TRUE(WaitFor([&] { return !EkPrintPro::HoldsJobGivenUp(0); })) << "the owed end never ended";
    m_beat = false;
}

// Board 0, given up at a swath, answers the heartbeat: it is heard again
// and its owed end goes out; the end's first copy is lost. A task begun in
// that while creates its job on no board before the end has ended on
// board 0.
TEST_F(BoardBackLab, NoBoardTakesTheNextJobBeforeTheEndOwedToABoardHeardAgain)
{
    setUpLab();
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    // The copies of print ends board 0 had taken when each job create came.
    std::atomic<unsigned> ends{0};
    std::mutex seenLock;
    std::vector<unsigned> seen;
    const auto watch = [&](int b) {
        board(b).setRequestWatcher([&, b](std::uint16_t index) {
            if (b == 0 && index == kPrintEnd)
                ++ends;
            if (index == kJobCreate) {
                std::lock_guard<std::mutex> guard(seenLock);
                seen.push_back(ends.load());
            }
        });
    };
    taskGivingUpAtASwath(0, true);
    if (HasFatalFailure())
        return;
    testsupport::MessageCapture log;
    board(0).clearFaults();
    board(0).setFaults(kPrintEnd, Unanswered(1));
    watch(0);
    watch(1);
    const auto heard = [&] {
        for (const auto& m : log.Messages())
            if (m.second.find("board 0 heard again: its owed job end") != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitFor(heard))
        << "board 0 was not heard again";
    EkCmdSender::ClearShutAllSendCmd();
    {
        EkPrintTask task;
        int taken = 0;
        ASSERT_TRUE(RunTaskToItsEnd(task, "job.prn", taken)) << "the next task never finished";
        task.Stop(true);
        EXPECT_EQ(taken, 1) << "the next task was not printed";
    }
    EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Idle);
    std::lock_guard<std::mutex> guard(seenLock);
    ASSERT_FALSE(seen.empty());
    for (unsigned copies : seen)
        EXPECT_GE(copies, 2u) << "a job create went out before the owed end was answered";
    m_beat = false;
}

// Where a board goes quiet, and what it is owed then.
enum class Quiet {
    AtASwath,     // its swath command goes unanswered: the print end owed
    AtThePrintEnd, // the job's own print end goes unanswered: owed again
    StopWhileQuiet, // board 0 quiet at a swath, Stop pressed: the cancel owed
};

struct OwedRow {
    const char* name;
    int board;
    Quiet quiet;
    std::uint16_t owedCommand; // what the board is owed
    testkit::SimJobState endsIn; // the board's state once it took it
};

class OwedEndTable : public BoardBackLab, public ::testing::WithParamInterface<OwedRow> {};

// A board given up for its silence, then away a while, then back: the end
// it is owed reaches it within a few seconds of its return, with no job
// started (the heartbeat asks board 0 only), naming the job it holds (the
// board checks); while it is away it is sent the one command, no oftener
// than the print end's 2 s. The next PRN task and RIP stream print whole.
TEST_P(OwedEndTable, ReachesTheBoardOnItsReturnWithNoJobStarted)
{
    const OwedRow row = GetParam();
    const int b = row.board;
    setUpLab();
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    startHeartBeat();
    m_beat = true;
    board(b).setSessionChecked(true);

    // Copies of the owed command as they reach the board.
    std::mutex copiesLock;
    std::vector<Clock::time_point> copies;
    board(b).setRequestWatcher([&](std::uint16_t index) {
        if (index != row.owedCommand)
            return;
        std::lock_guard<std::mutex> guard(copiesLock);
        copies.push_back(Clock::now());
    });
    const auto copiesSoFar = [&] {
        std::lock_guard<std::mutex> guard(copiesLock);
        return copies.size();
    };

    switch (row.quiet) {
    case Quiet::AtASwath:
        taskGivingUpAtASwath(b);
        break;
    case Quiet::AtThePrintEnd: {
        board(b).setFaults(kPrintEnd, Unanswered());
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintTask task;
        task.SetFile("job.prn", "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return copiesSoFar() >= 1; }, std::chrono::seconds(60)));
        g_silenceAheadMs += 31000;
        const bool ended = WaitFor(
            [&] {
                if (task.running != 0)
                    return false;
                task.TakeFinishCount();
                return true;
            },
            std::chrono::seconds(60));
        task.Stop(true);
        ASSERT_TRUE(ended) << "the task did not end";
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡" + std::to_string(b + 1) + "没有确认打印结束");
        break;
    }
    case Quiet::StopWhileQuiet: {
        testsupport::MessageCapture log;
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintTask task;
        task.SetFile("tall.prn", "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return board(b).swaths().size() >= 2; }, std::chrono::seconds(60)));
        board(b).setFaults(testkit::PrinterBoardModel::kEveryIndex, Unanswered());
        log.Clear();
        ASSERT_TRUE(WaitFor([&] { return UnansweredOn(log, b); }));
        const auto stop = EkPrintPro::EndJob(EkPrintPro::JobEndCause::Stop);
        ASSERT_TRUE(stop != nullptr);
        ASSERT_TRUE(WaitFor([&] { return copiesSoFar() >= 1; }));
        g_silenceAheadMs += 41000;
        ASSERT_TRUE(WaitFor([&] { return stop->ended.load(); }, std::chrono::seconds(60)));
        EXPECT_FALSE(stop->answered.load());
        const bool ended = WaitFor([&] { return task.running == 0; }, std::chrono::seconds(60));
        task.Stop(true);
        ASSERT_TRUE(ended) << "the task did not end";
        (void)EkPrintPro::TakeBoardFailureText();
        break;
    }
    }
    if (HasFatalFailure())
        return;
    const std::uint32_t held = board(b).session();
    ASSERT_NE(board(b).jobState(), row.endsIn) << "the board does not hold the job given up";
    const unsigned creates[2] = {board(0).count(kJobCreate), board(1).count(kJobCreate)};

    // Away: the board takes every command and answers none. It is sent the
    // owed command, copy after copy of one frame, each at least 2 s after
    // the one before.
    board(b).setFaults(testkit::PrinterBoardModel::kEveryIndex, Unanswered());
    board(b).setFaults(kPrintEnd, Unanswered());
    const unsigned commandsBefore = board(b).commandCount(row.owedCommand);
    const std::size_t copiesBefore = copiesSoFar();
    ASSERT_TRUE(WaitFor([&] { return copiesSoFar() >= copiesBefore + 3; }, std::chrono::seconds(30)))
        << "the board away is not asked for its end";
    EXPECT_LE(board(b).commandCount(row.owedCommand), commandsBefore + 1) << "the copies are not one command";
    {
        std::lock_guard<std::mutex> guard(copiesLock);
        for (std::size_t i = copiesBefore + 1; i < copies.size(); ++i)
            EXPECT_GE(copies[i] - copies[i - 1], std::chrono::milliseconds(1900)) << "copy " << i;
    }

    // Back: the end reaches it within a few seconds, no job started.
    board(b).clearFaults();
    EXPECT_TRUE(WaitFor([&] { return board(b).jobState() == row.endsIn; }, std::chrono::seconds(8)))
        << "the board back still holds the job given up";
    EXPECT_EQ(board(b).session(), held);
    EXPECT_FALSE(EkPrintPro::IsProcessRunning());
    EXPECT_EQ(board(0).count(kJobCreate), creates[0]);
    EXPECT_EQ(board(1).count(kJobCreate), creates[1]);
    EXPECT_TRUE(WaitFor([&] { return !EkPrintPro::HoldsJobGivenUp(b); })) << "the owed end never ended";
    board(b).setRequestWatcher({});

    consoleReads();
    expectNextJobsPrintWhole();
    m_beat = false;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, OwedEndTable,
    ::testing::Values(OwedRow{"BoardOneQuietAtASwath", 1, Quiet::AtASwath, kPrintEnd, testkit::SimJobState::Idle},
                      OwedRow{"BoardOneQuietAtThePrintEnd", 1, Quiet::AtThePrintEnd, kPrintEnd,
                              testkit::SimJobState::Idle},
                      OwedRow{"BoardZeroQuietAtASwath", 0, Quiet::AtASwath, kPrintEnd, testkit::SimJobState::Idle},
                      OwedRow{"BoardZeroQuietWhenStopped", 0, Quiet::StopWhileQuiet, kCancel,
                              testkit::SimJobState::Cancelled}),
    [](const ::testing::TestParamInfo<OwedRow>& info) { return std::string(info.param.name); });

} // namespace
