// A PRN file printed by the print task through the real pass/format library
// to two simulated boards: every swath each board receives is the library's
// own for that board, as a lone run of the same record and lines gives it.
// An abort while swaths flow stops the feeding within a line and the boards'
// swaths, and a new job afterwards prints whole.

#include "E2eLab.h"

#include "EkPrintTask.h"
#include "EkSwathThread.h"
#include "LabModes.h"

#include "testsupport/MessageCapture.h"

#include <cstdio>
#include <cstring>
#include <set>
#include <tuple>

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

// A mark in plane 0 of every line, at pixel columns chosen by hand: a run
// from column 36, two lone columns and a run up to column 189 (the mode
// prints 720 dpi pixels at 720 dpi, with no X offsets). Every pass that
// prints a line of it fires the same nozzles at each of its columns, so a
// board must find ink at exactly these columns of every swath with data, the
// same bytes at each. The swaths cover columns 36 to 190: a forward one is
// sent as columns 0 to 318 (its data 36 columns in), a reverse one as 318
// down to 0 (its data 128 columns in), both from the library's data pointer
// moved back over the margin. The head type is the one the lab's boards
// report, as a connect takes it: a lab print is registered as a real one.
TEST_F(PrnPrintLab, EveryColumnOfAMarkArrivesAtItsPlaceInForwardAndReverseSwaths)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    TakeHeadTypeFromBoard();
    if (HasFatalFailure())
        return;
    const std::int64_t stride = kModeHeads * GetHeadTypeColumnBytes(GetTempParamInt("tmp.board.head.type"));
    ASSERT_GT(stride, 0);
    std::set<std::int64_t> mark;
    for (std::int64_t x = 36; x < 100; ++x)
        mark.insert(x);
    mark.insert(111);
    mark.insert(130);
    for (std::int64_t x = 150; x < 190; ++x)
        mark.insert(x);
    Prn prn;
    prn.height = 120;
    prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * prn.height, 0);
    for (std::uint32_t y = 0; y < prn.height; ++y) {
        std::uint8_t* line = prn.raster.data() + std::size_t(y) * prn.colors * prn.bpl(); // plane 0
        for (const std::int64_t x : mark)
            line[x / 4] |= std::uint8_t(3 << (6 - 2 * (x % 4)));
    }
    prn.write("mark.prn");
    {
        EkPrintTask task;
        RunTask(task, "mark.prn");
        if (HasFatalFailure())
            return;
    }

    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        int forward = 0, reverse = 0;
        for (const testkit::SimSwath& s : board(b).swaths()) {
            if (s.values[2] == 0)
                continue;
            SCOPED_TRACE("swath " + std::to_string(s.counter()));
            ASSERT_TRUE(s.dataComplete);
            const std::uint64_t start = s.values[6], stop = s.values[7];
            if (s.values[10] == 0) {
                ++forward;
                EXPECT_EQ(start, 0u);
                EXPECT_EQ(stop, 318u);
            } else {
                ++reverse;
                EXPECT_EQ(start, 318u);
                EXPECT_EQ(stop, 0u);
            }
            std::set<std::int64_t> inked;
            std::vector<std::uint8_t> first;
            bool same = true;
            for (const auto& [x, bytes] : InkedColumns(s.data, std::int64_t(start), std::int64_t(stop), stride)) {
                inked.insert(x);
                if (first.empty())
                    first = bytes;
                same = same && bytes == first;
            }
            EXPECT_EQ(inked, mark) << "the columns that arrived inked";
            EXPECT_TRUE(same) << "the mark's columns arrived with different nozzles fired";
        }
        EXPECT_GT(forward, 0) << "no forward swath with data";
        EXPECT_GT(reverse, 0) << "no reverse swath with data";
        ExpectPrintEndLast(board(b));
    }
}

// Which colour rows of which heads a board's swaths put ink on: {slot,
// row} pairs, slot j being the board's j-th head (its place in a swath
// column), for the mode's four head slots of kColumnBytes and `nozzles`
// nozzles of 2 bits a colour row.
std::set<std::pair<int, int>> InkedRows(const std::vector<testkit::SimSwath>& swaths, std::size_t first, int nozzles)
{
    std::set<std::pair<int, int>> out;
    const std::size_t column = std::size_t(kModeHeads * kColumnBytes);
    const std::size_t rowBytes = std::size_t(nozzles) * 2 / 8;
    for (std::size_t k = first; k < swaths.size(); ++k) {
        const std::vector<std::uint8_t>& data = swaths[k].data;
        for (std::size_t at = 0; at < data.size(); ++at) {
            if (data[at] == 0)
                continue;
            const std::size_t inColumn = at % column;
            out.insert({int(inColumn / std::size_t(kColumnBytes)), int(inColumn % std::size_t(kColumnBytes) / rowBytes)});
        }
    }
    return out;
}

// The shipped four-head mode as the lab makes it for two boards, printed
// with its own ink orders: a file with ink in one colour plane puts ink on
// exactly the colour rows whose ink slot holds that colour, so on the heads,
// and the boards, that carry it, and on no other.
TEST_F(PrnPrintLab, OnePlaneReachesTheHeadsOfItsColourOnly)
{
    constexpr int kRows = 4;
    m_env.WriteImage([](QJsonObject& mode) {
        ASSERT_EQ(labmodes::shareHeads(mode, 2), labmodes::Outcome::Changed);
        // Few nozzles, so that every colour row fits a head's column; the
        // heads' ink groups stay as shipped.
        mode["inkGroupYCoverRange"] = kNozzles;
        mode["headHeight"] = kNozzles;
        QJsonArray effect;
        for (int h = 0; h < kModeHeads; ++h)
            effect.append(QJsonArray{kNozzles, kNozzles, kNozzles, kNozzles});
        mode["headColorEffectYCoverRange"] = effect;
    });
    connectBoards(2);
    if (HasFatalFailure())
        return;

    using Row = std::tuple<int, int, int>; // board, head slot, colour row
    // Heads 0 and 1 on board 0, 2 and 3 on board 1 (the lab's share-out).
    const auto oneColourAHead = [](int plane) {
        std::set<Row> rows;
        for (int r = 0; r < kRows; ++r)
            rows.insert({plane / 2, plane % 2, r});
        return rows;
    };
    const auto everyHeadInRowOfPlane = [](int plane) {
        std::set<Row> rows;
        for (int b = 0; b < 2; ++b)
            for (int slot = 0; slot < 2; ++slot)
                rows.insert({b, slot, plane});
        return rows;
    };
    struct Case {
        const char* machine;
        int (*inkOfSlot)(int slot); // the ink code in ink slot 4 × head + row
        int plane;
        std::set<Row> inked;
    };
    const auto headColour = [](int slot) { return slot / 4; };
    const auto rowColour = [](int slot) { return slot % 4; };
    const Case cases[] = {
        {"one colour a head", headColour, 0, oneColourAHead(0)},
        {"one colour a head", headColour, 1, oneColourAHead(1)},
        {"one colour a head", headColour, 2, oneColourAHead(2)},
        {"one colour a head", headColour, 3, oneColourAHead(3)},
        {"four colours a head", rowColour, 1, everyHeadInRowOfPlane(1)},
        {"four colours a head", rowColour, 2, everyHeadInRowOfPlane(2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.machine) + ", plane " + std::to_string(c.plane));
        QByteArray orders(24, '\0');
        for (int slot = 0; slot < 4 * kModeHeads; ++slot)
            orders[slot] = char(c.inkOfSlot(slot));
        DefineParam("adv.ink.orders", QVariant(orders));

        // Every pixel of the one plane inked, from the first column on, so
        // that each swath's data holds its ink whatever its direction.
        Prn prn;
        prn.height = 96;
        prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * prn.height, 0);
        for (std::uint32_t y = 0; y < prn.height; ++y)
            std::memset(prn.raster.data() + (std::size_t(y) * prn.colors + std::size_t(c.plane)) * prn.bpl(), 0xFF,
                        prn.bpl());
        prn.write("plane.prn");
        const std::size_t before[2] = {board(0).swaths().size(), board(1).swaths().size()};
        {
            EkPrintTask task;
            RunTask(task, "plane.prn");
            if (HasFatalFailure())
                return;
        }
        std::set<Row> inked;
        for (int b = 0; b < 2; ++b) {
            ASSERT_GT(board(b).swaths().size(), before[b]) << "board " << b << " got no swath";
            for (const auto& [slot, row] : InkedRows(board(b).swaths(), before[b], kNozzles))
                inked.insert({b, slot, row});
        }
        auto text = [](const std::set<Row>& rows) {
            std::string out;
            for (const auto& [b, slot, row] : rows)
                out += " board " + std::to_string(b) + " head " + std::to_string(slot) + " row " + std::to_string(row) + ";";
            return out.empty() ? std::string(" none") : out;
        };
        EXPECT_EQ(text(inked), text(c.inked)) << "inked colour rows (as printed) against those that carry the plane";
    }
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
        // The board threads run side by side: on a loaded machine one board
        // can be well into its swaths before the other's thread has started
        // its print, and an abort before that start rightly sends none. The
        // abort comes once swaths flow to both boards.
        ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() >= 2 && board(1).swaths().size() >= 2; },
                            std::chrono::seconds(60)));
        // As the main window stops a job: the abort flag first, then the
        // cancel on the boards, and the task told to stop. The swath in
        // flight at the flag is the only one that may still come, and before
        // the cancel.
        EkCmdSender::ShutAllSendCmd();
        for (int b = 0; b < 2; ++b)
            atAbort[b] = board(b).swaths().size();
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(1));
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
        EXPECT_EQ(board(b).swathsAfterCancel(), 0u) << "a swath reached the board after its cancel";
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
        // Stop drops the data of the swath on its way on every link, so the
        // last of them may lack its data; every one before it is whole.
        std::size_t whole = aborted[b];
        if (whole > 0 && !got[whole - 1].dataComplete) {
            EXPECT_EQ(got[whole - 1].counter(), whole);
            --whole;
        }
        const std::vector<testkit::SimSwath> first(got.begin(), got.begin() + std::ptrdiff_t(whole));
        ExpectSwaths(first, 0, std::vector<Expected>(w.begin(), w.begin() + std::ptrdiff_t(whole)), prn.ydpi);
        ExpectSwaths(got, aborted[b], w, prn.ydpi);
        EXPECT_EQ(board(b).count(CMD_PRINT_START), 2u);
        ExpectPrintEndLast(board(b));
    }
}

} // namespace
