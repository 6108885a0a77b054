// A PRN file printed by the print task through the real pass/format library
// to two simulated boards: every swath each board receives is the library's
// own for that board, as a lone run of the same record and lines gives it.
// An abort while swaths flow stops the feeding within a line and the boards'
// swaths, and a new job afterwards prints whole.

#include "E2eLab.h"

#include "EkPrintTask.h"

#include "testsupport/MessageCapture.h"

#include <cstdio>

namespace {

using namespace printe2e;

class PrnPrintLab : public E2eLab {
protected:
    // Starts the task on `path` and waits until it has run and its finished
    // copy can be collected.
    static void RunTask(EkPrintTask& task, const std::string& path)
    {
        task.SetFile(path, "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        int taken = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                if (task.running != 0)
                    return false;
                taken = task.TakeFinishCount();
                return taken > 0;
            },
            std::chrono::seconds(120)))
            << "the task never finished";
        task.Stop(true);
        EXPECT_EQ(taken, 1);
    }
};

TEST_F(PrnPrintLab, EachBoardReceivesTheLibrarysSwathsForItsHeads)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    const Prn prn = InkedPrn();
    prn.write("job.prn");
    {
        EkPrintTask task;
        RunTask(task, "job.prn");
        if (HasFatalFailure())
            return;
    }
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());

    const auto want = LoneRun("job.prn", prn.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        // The pattern and the mode were chosen so that this job shows what
        // can go wrong: several passes, both directions, empty and inked
        // swaths, ink from every plane.
        const auto& w = want[std::size_t(b)];
        ASSERT_GE(w.size(), 10u);
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const Expected& e) { return e.dir == 1 && e.length > 0; }));
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const Expected& e) { return e.dir == 0 && e.length > 0; }));
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const Expected& e) { return e.length == 0; }));
        ExpectSwaths(board(b).swaths(), 0, w, prn.ydpi);
        EXPECT_EQ(board(b).count(CMD_PRINT_START), 1u);
        ExpectPrintEndLast(board(b));
        EXPECT_TRUE(board(b).violations().empty());
    }
    // The boards' heads print the planes in different orders: a board sent
    // the other's swaths would show.
    auto datas = [](const std::vector<Expected>& swaths) {
        std::vector<std::vector<std::uint8_t>> out;
        for (const Expected& e : swaths)
            out.push_back(e.data);
        return out;
    };
    EXPECT_NE(datas(want[0]), datas(want[1]));
}

TEST_F(PrnPrintLab, AbortWhileSwathsFlowStopsWithinALineAndANewJobPrintsWhole)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    // Tall enough that the feeding, which the library's queues keep at most
    // about a dozen passes ahead of the slowest board, is still under way
    // when the abort comes.
    const Prn prn = InkedPrn(256, 720);
    prn.write("job.prn");

    // Board 0 answers each swath late, so the library's queues fill and the
    // feeding waits for room while the first swaths go out.
    testkit::SimCommandFaults slow;
    slow.delayMs = 100;
    board(0).setFaults(kSwathCommand, slow);
    std::size_t atAbort[2] = {0, 0};
    {
        testsupport::MessageCapture log;
        EkPrintTask task;
        task.SetFile("job.prn", "t1");
        task.SetCount(1);
        ASSERT_TRUE(task.Start(false));
        ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() >= 2; }));
        // As the main window stops a job: cancel on the boards, the abort
        // flag, and the task told to stop.
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(1));
        for (int b = 0; b < 2; ++b)
            atAbort[b] = board(b).swaths().size();
        EkCmdSender::ShutAllSendCmd();
        task.Stop(false);
        ASSERT_TRUE(WaitFor([&] { return task.running == 0; }, std::chrono::seconds(60)));
        EXPECT_EQ(task.TakeFinishCount(), 0) << "the cut copy was handed over as printed";
        task.Stop(true);

        EXPECT_TRUE(EkPrintPro::BoardThreads().empty()) << "the process ended";
        EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[NORMAL TASK END]=============================="));
        EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc End"));
        int breakLine = -1, fed = -1, read = -1;
        for (const auto& m : log.Messages()) {
            std::sscanf(m.second.c_str(), "print line: %d break", &breakLine);
            std::sscanf(m.second.c_str(), "realcount:%d,%d", &fed, &read);
        }
        ASSERT_GT(breakLine, 0) << "the feeding did not stop at a line; " << fed << " buffers fed";
        EXPECT_LT(breakLine, int(prn.height));
        // Whole lines up to the one that broke, less at most the unfed
        // channels of the line that was being fed.
        EXPECT_LE(fed, breakLine * prn.colors);
        EXPECT_GE(fed, (breakLine - 1) * prn.colors);
        EXPECT_EQ(fed, read);
    }
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        EXPECT_LE(board(b).swaths().size(), atAbort[b] + 1) << "at most the swath in flight";
        EXPECT_EQ(board(b).count(kPrintEnd), 0u);
    }
    const std::size_t aborted[2] = {board(0).swaths().size(), board(1).swaths().size()};

    // The next job, as the page starts one: the abort flag cleared first.
    board(0).clearFaults();
    EkCmdSender::ClearShutAllSendCmd();
    {
        EkPrintTask task;
        RunTask(task, "job.prn");
        if (HasFatalFailure())
            return;
    }

    const auto want = LoneRun("job.prn", prn.raster, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const auto& w = want[std::size_t(b)];
        const std::vector<testkit::SimSwath> got = board(b).swaths();
        // The aborted job sent the first swaths of the whole one, no others.
        ASSERT_LT(aborted[b], w.size());
        const std::vector<testkit::SimSwath> first(got.begin(), got.begin() + std::ptrdiff_t(aborted[b]));
        ExpectSwaths(first, 0, std::vector<Expected>(w.begin(), w.begin() + std::ptrdiff_t(aborted[b])), prn.ydpi);
        ExpectSwaths(got, aborted[b], w, prn.ydpi);
        EXPECT_EQ(board(b).count(CMD_PRINT_START), 2u);
        ExpectPrintEndLast(board(b));
    }
}

} // namespace
