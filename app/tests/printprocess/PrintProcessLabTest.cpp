// Whole print jobs against simulated boards in a private lab: the print
// process starts one board thread a board, and what the boards receive (job
// creation, print start, every swath with its fields and data, print end)
// is checked against what the scriptable pass/format library served.

#include "PrintProcessEnv.h"

#include "PrintLab.h"

#include "platform/ByteOrder.h"
#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"

namespace {

using namespace printprocess;
using printlab::PrintLab;
using printlab::SilenceClockInUse;
using printlab::g_silenceAheadMs;

constexpr std::uint16_t kJobCreate = CMD_JOB_CREATE;
constexpr std::uint16_t kPrintStart = CMD_PRINT_START;
constexpr std::uint16_t kSwath = CMD_SWATH_CREATE;
constexpr std::uint16_t kPrintEnd = CMD_PRINT_END;

// Offsets in the print-start frame: the frame header is 20 bytes, then item
// 1's own 4-byte head and its values.
constexpr std::size_t kStart = 20;
constexpr std::size_t kSession = kStart + 4, kStartReset = kStart + 13, kPassX = kStart + 15,
                      kPassY = kStart + 17, kHeightMM = kStart + 27, kWidthMM = kStart + 31, kJobName = kStart + 35,
                      kXSpacing = kStart + 167, kYSpacing = kStart + 171, kPictureWidth = kStart + 191,
                      kWhiteFirst = kStart + 244, kCylinder = kStart + 245, kFlatbed = kStart + 246,
                      kPrnYDPI = kStart + 263;

std::vector<std::uint8_t> Bytes(std::size_t n, unsigned seed)
{
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = 0x2545F491u ^ seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x | 1); // never 0, so the margins show
    }
    return v;
}

class ProcessLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The boards' head type here is 0, whose 360-byte column the
        // expectations are worked out for; the mode's colour rows are cut to
        // fit it, or the print would be refused.
        m_env.m_modeBase = [](QJsonObject& mode) { WithNozzles(mode, 24); };
        m_env.SetUp(false);
    }
    void TearDown() override
    {
        if (m_env.m_process)
            m_env.TearDown();
        PrintLab::TearDown();
        // A cancel a give-up sent ends at once now that the links are gone;
        // the next test's job must not be refused for it.
        EkPrintPro::WaitForJobCommands();
    }

    void queue(int board, const std::vector<std::uint8_t>& data, int32_t dir, int64_t start, int64_t stop,
               int64_t stepDots, int64_t nextStart = 0, int64_t nextStop = 0)
    {
        Fake().queueSwath(board, data.data(), int64_t(data.size()), dir, start, stop, stepDots, nextStart,
                          nextStop);
    }

    PrintProcessEnv m_env;
};

TEST_F(ProcessLab, AJobOnTwoBoardsSendsWhatTheLibraryServes)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    DefineParam("print.edge.xOffset", QVariant(10.0));
    DefineParam("print.edge.yOffset", QVariant(5.0));
    DefineParam("adv.cylinder", QVariant(1));
    const std::vector<std::uint8_t> a = Bytes(100000, 1), b = Bytes(1, 2), c, d = Bytes(640, 3);
    queue(0, a, 0, 60, 900, 6000, 100, 900);
    queue(0, b, 1, 900, 50, 9, 900, 100);
    queue(0, c, 0, 10, 20, 0);
    queue(1, d, 0, 300, 1000, 0);

    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    const auto session = static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom());
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 3 && board(1).swaths().size() == 1; }));
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("board " + std::to_string(i));
        EXPECT_GE(board(i).count(kJobCreate), 1u) << "the job records may come in parts";
        EXPECT_EQ(board(i).session(), session);
        EXPECT_EQ(board(i).count(kPrintStart), 1u);
        EXPECT_EQ(board(i).count(kPrintEnd), 1u) << "print end after the library's end code 3";
        EXPECT_TRUE(board(i).violations().empty());
        const std::vector<std::uint8_t> st = board(i).printStart();
        ASSERT_EQ(st.size(), 285u);
        EXPECT_EQ(std::vector<std::uint8_t>(st.begin() + 12, st.begin() + 18),
                  (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
        EXPECT_EQ(plat::loadLe32(&st[kSession]), session);
        EXPECT_EQ(plat::loadLe16(&st[kStartReset]), 0u);
        EXPECT_EQ(plat::loadLe16(&st[kPassX]), 720u);
        EXPECT_EQ(plat::loadLe16(&st[kPassY]), 300u);
        EXPECT_EQ(plat::loadLe32(&st[kHeightMM]), 5u);      // 1200 / 600 * 2.54
        EXPECT_EQ(plat::loadLe32(&st[kWidthMM]), 7200u);    // no colour strip
        EXPECT_STREQ(reinterpret_cast<const char*>(&st[kJobName]), "123");
        EXPECT_EQ(plat::loadLe32(&st[kXSpacing]), 283u);    // 10 mm at 720
        EXPECT_EQ(plat::loadLe32(&st[kYSpacing]), 472u);    // 5 mm at 2400 steps an inch
        EXPECT_EQ(plat::loadLe32(&st[kPictureWidth]), 254u);
        EXPECT_EQ(st[kWhiteFirst], 0);
        EXPECT_EQ(st[kCylinder], 1);
        EXPECT_EQ(st[kFlatbed], 0);
        EXPECT_EQ(plat::loadLe16(&st[kPrnYDPI]), 600u);
    }

    const std::vector<testkit::SimSwath> s0 = board(0).swaths();
    ASSERT_EQ(s0.size(), 3u);
    struct Expect {
        std::uint64_t counter, length, start, stop, nextStart, nextStop, dir, step, dm, dm2, stepDots;
    };
    const Expect e0[] = {
        {1, 100160, 0, 1028, 0, 1028, 0, 24000, 2, 6, 6000},
        {2, 320, 1028, 0, 1028, 0, 1, 0, 0, 0, 9}, // below 10 dots: no feed, the dots still sent
        {3, 0, 0, 148, 0, 0, 0, 0, 0, 0, 0},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE("swath " + std::to_string(k));
        const auto& v = s0[k].values;
        const Expect& e = e0[k];
        EXPECT_EQ(v[1], e.counter);
        EXPECT_EQ(v[2], e.length);
        EXPECT_EQ(v[4], e.length);
        EXPECT_EQ(v[5], 40u * 600u) << "speed list value 0 of the resolution, times 600";
        EXPECT_EQ(v[6], e.start);
        EXPECT_EQ(v[7], e.stop);
        EXPECT_EQ(v[8], e.nextStart);
        EXPECT_EQ(v[9], e.nextStop);
        EXPECT_EQ(v[10], e.dir);
        EXPECT_EQ(v[11], e.dir) << "not bidirectional: the direction flag is the direction";
        EXPECT_EQ(v[12], 0u);
        EXPECT_EQ(v[13], e.step);
        EXPECT_EQ(v[14], e.dm);
        EXPECT_EQ(v[15], e.dm2);
        EXPECT_EQ(v[16], 1u);
        EXPECT_EQ(v[17], 254u);
        EXPECT_EQ(v[18], 80u);
        EXPECT_EQ(v[21], e.stepDots);
        const auto& k3 = s0[k].key3;
        ASSERT_GE(k3.size(), 27u);
        EXPECT_EQ(plat::loadLe16(&k3[0]), 720u);
        EXPECT_EQ(plat::loadLe16(&k3[2]), 720u);
        EXPECT_EQ(k3[4], e.dir);
        EXPECT_EQ(k3[5], 1) << "bidirectional printing is off";
        EXPECT_EQ(plat::loadLe32(&k3[6]), e.start);
        EXPECT_EQ(plat::loadLe32(&k3[10]), e.stop);
        EXPECT_EQ(plat::loadLe32(&k3[14]), e.nextStart);
        EXPECT_EQ(plat::loadLe32(&k3[18]), 7200u);
        EXPECT_EQ(plat::loadLe32(&k3[23]), 7u);
        EXPECT_EQ(s0[k].data.size(), e.length);
    }
    // The first swath's data begins 60 columns early, in the library's margin.
    const std::size_t back = 60 * 1440;
    ASSERT_EQ(s0[0].data.size(), 100160u);
    EXPECT_TRUE(std::all_of(s0[0].data.begin(), s0[0].data.begin() + back, [](auto x) { return x == 0; }));
    EXPECT_TRUE(std::equal(s0[0].data.begin() + back, s0[0].data.end(), a.begin()));
    EXPECT_TRUE(std::all_of(s0[1].data.begin(), s0[1].data.end(), [](auto x) { return x == 0; }))
        << "a reverse swath starts 128 columns early";

    const std::vector<testkit::SimSwath> s1 = board(1).swaths();
    ASSERT_EQ(s1.size(), 1u);
    EXPECT_EQ(s1[0].values[1], 1u);
    EXPECT_EQ(s1[0].values[6], 172u);
    EXPECT_EQ(s1[0].values[7], 1128u);
    EXPECT_EQ(s1[0].values[4], 640u);
    EXPECT_TRUE(log.Has(QtDebugMsg, "E_PassEndCode = 1, errorcode = 3"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Sendend[1]:100160"));
}

TEST_F(ProcessLab, BurnInCountsOverTheSwathsOwnBytesOnly)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    SetTempParamValue("debug.flag.burn-in", QVariant(1));
    // From column 0 forwards: no margin in front, the data stays in place.
    queue(0, Bytes(100, 4), 0, 0, 20, 0);
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 1; }));
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    const std::vector<std::uint8_t> data = board(0).swaths()[0].data;
    ASSERT_EQ(data.size(), 320u);
    for (std::size_t k = 0; k < 50; ++k)
        ASSERT_EQ(plat::loadLe16(&data[2 * k]), std::uint16_t(1 + k)) << "word " << k;
    EXPECT_TRUE(std::all_of(data.begin() + 100, data.end(), [](auto x) { return x == 0; }))
        << "the rounding to 320 bytes lies outside the swath";
    EXPECT_TRUE(log.Has(QtDebugMsg, "============= OpenTestFunction Swath Burn-in ============="));
}

// The swath line of the log gives the swath's bytes rounded to 320; the
// length sent carries the reserve of head type 11 on top of them.
TEST_F(ProcessLab, SwathLogGivesTheRoundedSizeAndTheSendTheLengthWithReserve)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    m_env.WriteImage([](QJsonObject& m) { m["reserveSlices"] = 200; });
    SetTempParamValue("tmp.board.head.type", QVariant(11));
    queue(0, Bytes(100, 9), 0, 10, 20, 30, 40, 50);
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 1; }));
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    const std::uint64_t length = 320 + (200 - 128) * 420;
    EXPECT_EQ(board(0).swaths()[0].values[2], length);
    const std::string line = "swathCounter = 1  boardorder = 0  size = 320  sw.startpos = 0 sw.stoppos = 148";
    bool found = false;
    for (const auto& m : log.Messages())
        found = found || m.second.rfind(line, 0) == 0;
    EXPECT_TRUE(found) << "no line starting: " << line;
    EXPECT_TRUE(log.Has(QtDebugMsg, "Sendend[1]:" + std::to_string(length)));
}

TEST_F(ProcessLab, PatternSwathsFeedByTheListInTheOrderOfSwathsWithData)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    DefineParam("print.start.reset", QVariant(2));
    EkPrintPro::SetPatternKind(1001);
    EkPrintPro::SetPatternStepDots({600, 300});
    const std::vector<std::uint8_t> data = Bytes(100, 5), none;
    queue(0, data, 0, 10, 20, 0);
    queue(0, none, 0, 10, 20, 0);
    queue(0, data, 0, 10, 20, 0);
    queue(0, data, 0, 10, 20, 0);
    ASSERT_TRUE(m_env.process().InitProgress(true));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 4; }));
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    const std::vector<std::uint8_t> st = board(0).printStart();
    ASSERT_EQ(st.size(), 285u);
    EXPECT_EQ(plat::loadLe16(&st[kStartReset]), 1u) << "a pattern print resets its start";
    const auto swaths = board(0).swaths();
    const std::uint64_t steps[] = {2400, 2400, 1200, 0}; // empty swaths keep the order; past the list 0
    for (std::size_t k = 0; k < 4; ++k)
        EXPECT_EQ(swaths[k].values[13], steps[k]) << "swath " << k;
    EkPrintPro::SetPatternStepDots({});
    EkPrintPro::SetPatternKind(0);
}

TEST_F(ProcessLab, AbortFlagStopsTheThreadsWithoutPrintEnd)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    queue(0, Bytes(100, 6), 0, 10, 20, 0);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 1; }));
    ASSERT_TRUE(WaitFor([] { return Fake().pollCount(1) > 3; }));
    testsupport::MessageCapture log;
    EkCmdSender::ShutAllSendCmd();
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc End"));
    EXPECT_FALSE(log.Has(QtDebugMsg, "PrintEnd Start")) << "no print end is even tried";
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(board(i).count(kPrintEnd), 0u) << "board " << i;
        EXPECT_EQ(board(i).count(kPrintStart), 1u) << "board " << i;
    }
}

// A board that fails a swath is given up, the job ends on every board, and
// the operator is told which board it was. A board that refused the swath
// (it answers: here with a result the sender gives up on) gets its print
// end, beside the job's end, which does not wait for it; board 0, when it
// is another board, gets the cancel that ends the job on the machine, and
// when it is the board that refused, its print end ends the job there
// instead. A board given up for its silence gets nothing more of the job.
TEST_F(ProcessLab, AFailedSwathSendEndsTheJobOnTheBoardsThatAnswer)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    struct Case {
        const char* name;
        int failing;
        bool silent; // given up for its silence, not for a refusal
        const char* told;
    };
    const Case cases[] = {
        {"board 2 refuses", 1, false, "板卡2没有接收打印数据，打印已停止"},
        {"board 2 is quiet", 1, true, "板卡2没有接收打印数据，打印已停止"},
        {"board 1 refuses", 0, false, "板卡1没有接收打印数据，打印已停止"},
    };
    // The quiet board's swaths wait a second for their answer each, not 10 s.
    EkCmdSender::SetSwathReadTimeout(1000);
    struct RestoreSwathRead {
        ~RestoreSwathRead() { EkCmdSender::SetSwathReadTimeout(0); }
    } restoreSwathRead;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int other = 1 - c.failing;
        std::array<unsigned, 2> ends{}, cancels{};
        for (int b = 0; b < 2; ++b)
            board(b).clearFaults();
        // A board given up for its silence in the case before is back: the
        // end it is owed reaches it first, so that it counts for none of
        // this case's boards.
        ASSERT_TRUE(WaitFor(
            [] {
                return EkCmdSender::JobEndOwedTo(0) == EkCmdSender::JobEndOwed::None
                       && EkCmdSender::JobEndOwedTo(1) == EkCmdSender::JobEndOwed::None;
            },
            std::chrono::seconds(30)))
            << "the end owed to a board back did not reach it";
        for (int b = 0; b < 2; ++b) {
            ends[std::size_t(b)] = board(b).count(kPrintEnd);
            cancels[std::size_t(b)] = board(b).count(CMD_PRINT_CANCEL);
        }
        const std::size_t printed = board(other).swaths(false).size();
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        EkCmdSender::ClearShutAllSendCmd();
        SilenceClockInUse clock;
        if (c.silent) {
            testkit::SimCommandFaults silent;
            silent.silentCount = 1000;
            board(c.failing).setFaults(kSwath, silent);
            // Half a minute of silence passes as the board takes the swath.
            board(c.failing).setRequestWatcher([](std::uint16_t index) {
                if (index == kSwath)
                    g_silenceAheadMs = 31000;
            });
        } else {
            testkit::SimCommandFaults refuse;
            refuse.result = 6; // a result the sender gives up on
            board(c.failing).setFaults(kSwath, refuse);
            // The print end is answered late: the job's end does not wait
            // for it.
            testkit::SimCommandFaults late;
            late.delayMs = 4000;
            board(c.failing).setFaults(kPrintEnd, late);
        }
        queue(other, Bytes(100, 7), 0, 10, 20, 0);
        testsupport::MessageCapture log;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        // The other board prints; then the failing board gets its swaths,
        // the first one failed.
        ASSERT_TRUE(WaitFor([&] { return board(other).swaths(false).size() == printed + 1; }));
        queue(c.failing, Bytes(100, 8), 0, 10, 20, 0);
        queue(c.failing, Bytes(100, 9), 0, 10, 20, 0);
        ASSERT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(m_env.process().EndPrintProcesss());
        if (!c.silent) {
            EXPECT_TRUE(EkPrintPro::IsJobCommandOnItsWay()) << "the job's end waited for the print end";
        }
        board(c.failing).setRequestWatcher(nullptr);
        EXPECT_EQ(Fake().takenCount(c.failing), 1) << "the second swath is never taken";
        EXPECT_TRUE(log.Has(QtDebugMsg, "The process cannot continue  " + std::to_string(c.failing)));
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), c.told);
        EXPECT_TRUE(WaitFor([] { return !EkPrintPro::IsJobCommandOnItsWay(); }, std::chrono::seconds(60)))
            << "a command to the job is still on its way";
        const auto fi = std::size_t(c.failing), oi = std::size_t(other);
        EXPECT_EQ(board(c.failing).count(kPrintEnd) - ends[fi], c.silent ? 0u : 1u) << "the failing board's print end";
        EXPECT_EQ(board(other).count(kPrintEnd) - ends[oi], 0u);
        const bool boardZeroCancelled = c.failing != 0;
        EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL) - cancels[0], boardZeroCancelled ? 1u : 0u);
        EXPECT_EQ(board(1).count(CMD_PRINT_CANCEL) - cancels[1], 0u);
        if (boardZeroCancelled) {
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
        }
    }
    for (int b = 0; b < 2; ++b)
        board(b).clearFaults();
}

// A board thread that finds the job's values unprintable once its board has
// opened the job ends it as a failed swath does: the abort flag first, then
// the print end to its board, beside the job's end, and the cancel to board
// 0 unless board 0 is that board (its print end ends the job there).
TEST_F(ProcessLab, UnprintableValuesAfterTheJobOpenedEndItByTheRuleOfAFailedSwath)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    // A print speed outside the resolution's speed values: found at the
    // first swath a board thread gets.
    DefineInt16List("align.step.dir", {0, 0, 0, 0, 0});
    DefineParam("print.speed", QVariant(4));
    for (const int failing : {1, 0}) {
        SCOPED_TRACE("board " + std::to_string(failing + 1) + " gets the swath");
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        EkCmdSender::ClearShutAllSendCmd();
        const unsigned ends[2] = {board(0).count(kPrintEnd), board(1).count(kPrintEnd)};
        const unsigned cancels[2] = {board(0).count(CMD_PRINT_CANCEL), board(1).count(CMD_PRINT_CANCEL)};
        // Whether the abort flag was up when the failing board took its
        // print end.
        auto flagAtEnd = std::make_shared<std::atomic<int>>(-1);
        board(failing).setRequestWatcher([flagAtEnd](std::uint16_t index) {
            int none = -1;
            if (index == kPrintEnd)
                flagAtEnd->compare_exchange_strong(none, EkCmdSender::IsShutAllSendCmd() ? 1 : 0);
        });
        queue(failing, Bytes(100, 20), 0, 10, 20, 0);
        testsupport::MessageCapture log;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        ASSERT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }));
        ASSERT_TRUE(m_env.process().EndPrintProcesss());
        EXPECT_TRUE(WaitFor([] { return !EkPrintPro::IsJobCommandOnItsWay(); }, std::chrono::seconds(30)))
            << "a command to the job is still on its way";
        board(failing).setRequestWatcher(nullptr);
        EXPECT_TRUE(log.Has(QtWarningMsg, "ReadSwathProc " + std::to_string(failing)
                                              + ": the job cannot print: print.speed 4 outside the 3 print speed "
                                                "values"));
        EXPECT_EQ(board(failing).count(kPrintEnd) - ends[failing], 1u) << "the failing board's print end";
        EXPECT_EQ(flagAtEnd->load(), 1) << "the print end went out before the abort flag was set";
        EXPECT_EQ(board(1 - failing).count(kPrintEnd) - ends[1 - failing], 0u);
        EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL) - cancels[0], failing == 0 ? 0u : 1u) << "board 0's cancel";
        EXPECT_EQ(board(1).count(CMD_PRINT_CANCEL) - cancels[1], 0u);
        EXPECT_TRUE(board(0).swaths().empty() && board(1).swaths().empty()) << "a swath went out";
    }
}

TEST_F(ProcessLab, FailedJobCreationOrPrintStartSetsTheAbortFlag)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    struct Case {
        std::uint16_t index;
        const char* logged;
        unsigned printStarts;
    };
    const Case cases[] = {{kJobCreate, "CMD_JobCreate Erro", 0}, {kPrintStart, "CMD_PrintStart Erro", 1}};
    testkit::SimCommandFaults wrongTag;
    wrongTag.wrongTag = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        board(0).clearFaults();
        const unsigned startsBefore = board(0).count(kPrintStart);
        board(0).setFaults(c.index, wrongTag);
        EkCmdSender::ClearShutAllSendCmd();
        queue(0, Bytes(100, 9), 0, 10, 20, 0);
        testsupport::MessageCapture log;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        ASSERT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }));
        ASSERT_TRUE(m_env.process().EndPrintProcesss());
        // The give-up's cancel returns before the next job may start.
        EXPECT_TRUE(WaitFor([] { return !EkPrintPro::IsJobCommandOnItsWay(); }));
        EXPECT_TRUE(log.Has(QtDebugMsg, c.logged));
        EXPECT_EQ(board(0).count(kPrintStart) - startsBefore, c.printStarts);
        EXPECT_TRUE(board(0).swaths().empty());
        EXPECT_EQ(board(0).count(kPrintEnd), 0u);
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
    }
}

// The second of two boards never answers its job creation (also while it
// keeps sending the last answer of the job before, which answers nothing of
// this one), or its print start: once it has said nothing of the job for
// half a minute the whole job ends
// (every board thread, so the end returns) and the operator's text names
// that board. The job is ended on the machine too: board 0, which took the
// job, gets the print cancel and reports no job printing any more.
TEST_F(ProcessLab, ASilentSecondBoardEndsTheJobAndIsNamed)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    // An attempt waits this long for its reply; the search's 7 s would make
    // many of them slow.
    setReadTimeout(1, "default", 300);
    SilenceClockInUse clock;
    struct Case {
        std::uint16_t index;
        const char* logged;
        const char* told;
        bool oldAnswers; // the board keeps sending the last job-create answer it made
    };
    const Case cases[] = {
        {kJobCreate, "CMD_JobCreate Erro", "板卡2没有建立打印任务，打印已停止", false},
        {kJobCreate, "CMD_JobCreate Erro", "板卡2没有建立打印任务，打印已停止", true},
        {kPrintStart, "CMD_PrintStart Erro", "板卡2没有开始打印，打印已停止", false},
    };
    testkit::SimCommandFaults silent;
    silent.silentCount = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.logged) + (c.oldAnswers ? ", old answers coming" : ""));
        board(1).clearFaults();
        EkCmdSender::ClearShutAllSendCmd();
        if (c.oldAnswers) {
            // A job created before, whose last answer begins inside a
            // record: no part this job may take. It comes again three times
            // within each of the job's reads.
            board(1).setJobRecords({{1, std::vector<std::uint8_t>(1500, 0x41)},
                                    {2, std::vector<std::uint8_t>(1500, 0x42)}});
            board(1).setJobFragmentBytes(700);
            EkCmdSender::NewSessionRandom();
            ASSERT_TRUE(EkCmdSender::CMD_JobCreate(1));
            setReadTimeout(1, "default", 300);
            board(1).repeatJobCreateAnswer(100, 1000);
        } else {
            board(1).setFaults(c.index, silent);
        }
        const unsigned before = board(1).count(c.index);
        const unsigned cancelsBefore = board(0).count(CMD_PRINT_CANCEL);
        testsupport::MessageCapture log;
        g_silenceAheadMs = 0;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        // More unanswered attempts than a count of five: the job still waits.
        EXPECT_TRUE(WaitFor([&] { return board(1).count(c.index) - before >= 6; }, std::chrono::seconds(60)));
        EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd()) << "given up before half a minute of silence";
        // Half a minute later: once an attempt begun then goes unanswered
        // too, the job is given up.
        g_silenceAheadMs = 31000;
        const bool ended = WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }, std::chrono::seconds(60));
        // A board thread that retried for ever would hold the end below.
        if (!ended)
            EkCmdSender::ShutAllSendCmd();
        EXPECT_TRUE(ended) << "the job still waits for the silent board";
        ASSERT_TRUE(m_env.process().EndPrintProcesss());
        EXPECT_EQ(Fake().closeCount(), 1) << "the library is closed";
        EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
        EXPECT_GE(board(1).count(c.index) - before, 6u);
        EXPECT_TRUE(log.Has(QtDebugMsg, c.logged));
        if (c.oldAnswers) {
            EXPECT_TRUE(log.Has(QtDebugMsg, "JobCreate: a reply that is not this part's answer passed over, "
                                            "part = 0  BoardOder = 1"))
                << "no old answer met the job creation";
        }
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), c.told);
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "") << "taken once";
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(board(i).swaths().empty()) << "board " << i;
            EXPECT_EQ(board(i).count(kPrintEnd), 0u) << "board " << i;
        }
        EXPECT_TRUE(WaitFor([] { return !EkPrintPro::IsJobCommandOnItsWay(); }))
            << "the cancel is still on its way";
        EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL) - cancelsBefore, 1u) << "the job was not ended on board 0";
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        board(1).repeatJobCreateAnswer(0, 0);
    }
    board(1).clearFaults();
}

// A board that does not answer the end of a print is named as the other
// steps' failures are. The job was printed: nothing is cancelled, since
// board 0 may still be printing its last swaths.
TEST_F(ProcessLab, ABoardSilentAtPrintEndIsNamed)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    testkit::SimCommandFaults silent;
    silent.silentCount = 1000;
    board(1).setFaults(kPrintEnd, silent);
    queue(0, Bytes(100, 10), 0, 10, 20, 0);
    queue(1, Bytes(100, 11), 0, 10, 20, 0);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 1 && board(1).swaths().size() == 1; }));
    // The swath left the link waiting 10 s for each reply: once board 1's
    // thread asks for swaths again, its swath is done and the link's wait
    // is set shorter. Print end comes only once the input has ended.
    const auto polls = Fake().pollCount(1);
    ASSERT_TRUE(WaitFor([&] { return Fake().pollCount(1) > polls + 3; }));
    setReadTimeout(1, "default", 300);
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_GE(board(1).count(kPrintEnd), 1u);
    EXPECT_EQ(board(0).count(kPrintEnd), 1u);
    EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡2没有确认打印结束");
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());
    EXPECT_FALSE(EkPrintPro::IsJobCommandOnItsWay());
    EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL), 0u);
    board(1).clearFaults();
}

// A board that answers the end of a print only with replies of other
// exchanges (a print start's, or, having shown that it puts the request's
// number back, its print end under another number: an earlier job's end
// answered late) has not confirmed it: the job ends with that board named,
// within the silence bound, and the other board gets its own print end and
// ends its job. Taking such a reply, the print end asked for ever while
// they came, or ended "printed" without a word.
TEST_F(ProcessLab, ABoardThatAnswersItsPrintEndOnlyWithOtherRepliesIsNamed)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    testkit::SimCommandFaults printStarts;
    printStarts.replyIndex = kPrintStart;
    testkit::SimCommandFaults otherNumber;
    otherNumber.wrongSequence = true;
    const std::pair<const char*, testkit::SimCommandFaults> cases[] = {
        {"replies under the print start's index", printStarts},
        {"replies under another number", otherNumber},
    };
    for (const auto& [name, faults] : cases) {
        SCOPED_TRACE(name);
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintPro::TakeBoardFailureText();
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        setReadTimeout(0, "default", 7000);
        board(0).clearFaults();
        board(0).setFaults(kPrintEnd, faults);
        const unsigned endsBefore[2] = {board(0).count(kPrintEnd), board(1).count(kPrintEnd)};
        const std::size_t swathsBefore[2] = {board(0).swaths().size(), board(1).swaths().size()};
        queue(0, Bytes(100, 12), 0, 10, 20, 0);
        queue(1, Bytes(100, 13), 0, 10, 20, 0);
        SilenceClockInUse clock;
        // Board 0's silence is at 36 s when its first print end arrives.
        board(0).setRequestWatcher([](std::uint16_t index) {
            if (index == kPrintEnd && g_silenceAheadMs.load() == 0)
                g_silenceAheadMs = 36000;
        });
        ASSERT_TRUE(m_env.process().InitProgress(false));
        ASSERT_TRUE(WaitFor([&] {
            return board(0).swaths().size() == swathsBefore[0] + 1 && board(1).swaths().size() == swathsBefore[1] + 1;
        }));
        const auto polls = Fake().pollCount(0);
        ASSERT_TRUE(WaitFor([&] { return Fake().pollCount(0) > polls + 3; }));
        setReadTimeout(0, "default", 300);
        // A print end that never gives up is stopped, so that the test
        // fails instead of hanging.
        std::atomic<bool> done{false};
        std::atomic<bool> rescued{false};
        std::thread rescuer([&] {
            if (!WaitFor([&] { return done.load(); }, std::chrono::seconds(60))) {
                rescued = true;
                EkCmdSender::ShutAllSendCmd();
            }
        });
        m_env.process().EndPrintProcesss();
        done = true;
        rescuer.join();
        board(0).setRequestWatcher(nullptr);
        board(0).clearFaults();
        EXPECT_FALSE(rescued.load()) << "board 0's print end went on asking";
        // The copy written at the silence bound may still be on its way to
        // the board when the print end returns: its arrival is waited for.
        EXPECT_TRUE(WaitFor([&] { return board(0).count(kPrintEnd) - endsBefore[0] >= 2u; }))
            << "board 0 got " << board(0).count(kPrintEnd) - endsBefore[0] << " print ends";
        EXPECT_EQ(board(1).count(kPrintEnd) - endsBefore[1], 1u) << "board 1 did not get its print end";
        EXPECT_EQ(board(1).jobState(), testkit::SimJobState::Idle);
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡1没有确认打印结束");
        EkPrintPro::WaitForJobCommands();
    }
}

// The job's own pause or resume, still on its way to a board 0 that answers
// late, does not hold back the next copy of the job: a process that holds
// the engine for its copies (a RIP stream, a task) starts it. A cancel on
// its way does hold it back, and so does a print end, and any command for a
// process that takes the engine for one job alone.
TEST_F(ProcessLab, AJobsOwnPauseOrResumeOnItsWayDoesNotHoldBackItsNextCopy)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(nullptr);
    ASSERT_TRUE(m_env.process().TryClaim());
    struct Case {
        EkPrintPro::JobCommand command;
        std::uint16_t index;
        bool nextCopyStarts;
    };
    const Case cases[] = {
        {EkPrintPro::JobCommand::Pause, CMD_PRINT_PAUSE, true},
        {EkPrintPro::JobCommand::Resume, CMD_PRINT_RESUME, true},
        {EkPrintPro::JobCommand::Cancel, CMD_PRINT_CANCEL, false},
        // The last job's print end (a board that refused a swath): the
        // board would take the copy's job create before it and end it.
        {EkPrintPro::JobCommand::End, CMD_PRINT_END, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EkCmdSender::ClearShutAllSendCmd();
        // The command's unanswered attempts wait this long each: its twenty
        // attempts (a cancel's half a minute of them) outlast the copy's
        // start however slow the machine.
        setReadTimeout(0, "default", 1000);
        // The board answers the command only once the copy has started (or
        // was refused): the command is on its way all that time, however
        // long the start takes.
        testkit::SimCommandFaults silent;
        silent.silentCount = 1000;
        board(0).setFaults(c.index, silent);
        const unsigned starts = board(0).count(kPrintStart);
        const auto command = EkPrintPro::SendJobCommand(c.command);
        ASSERT_TRUE(WaitFor([&] { return board(0).count(c.index) >= 1; }));
        ASSERT_FALSE(command->ended.load()) << "the command is no longer on its way";

        EkPrintPro alone;
        EXPECT_FALSE(alone.InitProgress(false)) << "a job of its own started beside the command";
        queue(0, Bytes(100, 13), 0, 10, 20, 0);
        const bool started = m_env.process().InitProgress(false);
        EXPECT_EQ(started, c.nextCopyStarts);
        if (started) {
            EXPECT_FALSE(command->ended.load()) << "the copy waited for the command";
        }
        board(0).clearFaults();
        if (started) {
            EXPECT_TRUE(WaitFor([&] { return board(0).count(kPrintStart) == starts + 1; }))
                << "the copy's print start did not reach the board";
        }
        ASSERT_TRUE(WaitFor([&] { return command->ended.load(); }, std::chrono::seconds(60)));
        EXPECT_TRUE(command->answered.load());
        if (started) {
            // A paused board does not end a print: the operator resumes.
            if (c.command == EkPrintPro::JobCommand::Pause) {
                EXPECT_TRUE(EkCmdSender::CMD_PrintResume(0));
            }
            ASSERT_TRUE(m_env.process().EndPrintProcesss());
        }
        board(0).clearFaults();
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
    }
    EkCmdSender::ClearShutAllSendCmd();
    m_env.process().ReleaseClaim();
}

// The last job's cancel goes on while board 0 does not answer it. A new job
// claimed or started meanwhile would have its first command overtaken by
// the cancel's next attempt, which cancels the new job on the board: so
// nothing starts until the cancel has returned, and then the job prints
// with no cancel after its job creation.
TEST_F(ProcessLab, NoJobStartsBeforeTheLastJobsCancelHasReturned)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(nullptr);
    setReadTimeout(0, "default", 300);
    testkit::SimCommandFaults silent;
    silent.silentCount = 6; // answered at the seventh attempt
    board(0).setFaults(CMD_PRINT_CANCEL, silent);

    // The cancel's own count of the copies it wrote ("use count = N").
    testsupport::MessageCapture log;
    const auto cancel = EkPrintPro::SendJobCommand(EkPrintPro::JobCommand::Cancel);
    ASSERT_TRUE(WaitFor([&] { return board(0).count(CMD_PRINT_CANCEL) >= 1; }));
    EXPECT_FALSE(cancel->ended.load());
    EXPECT_EQ(EkPrintPro::SendJobCommand(EkPrintPro::JobCommand::Cancel), cancel) << "one cancel at a time";
    EXPECT_TRUE(EkPrintPro::IsJobCommandOnItsWay());

    // Every way a job starts is refused while the cancel is on its way.
    EXPECT_EQ(EkPrintPro::ClaimNew(), nullptr);
    EkPrintPro other;
    EXPECT_FALSE(other.TryClaim());
    EXPECT_FALSE(m_env.process().InitProgress(false));
    EXPECT_TRUE(log.Has(QtWarningMsg, "InitProgress refused: a command to the last job is on its way"));
    EXPECT_EQ(board(0).count(kJobCreate), 0u);

    ASSERT_TRUE(WaitFor([&] { return cancel->ended.load(); }));
    EXPECT_TRUE(cancel->answered.load());
    EXPECT_FALSE(EkPrintPro::IsJobCommandOnItsWay());
    // The board answers the seventh copy; a read of 300 ms on a loaded
    // machine may end before that answer comes, and then an eighth copy
    // goes out, which may reach the board after the cancel has returned.
    // Every copy the cancel wrote is waited for at the board, so that none
    // of them is later taken for a cancel of the new job.
    int written = 0;
    for (const auto& [type, text] : log.Messages()) {
        if (type == QtDebugMsg && text.rfind("use count = ", 0) == 0)
            written = std::stoi(text.substr(12));
    }
    EXPECT_GE(written, 7) << "the cancel ended before the board answered it";
    EXPECT_TRUE(WaitFor([&] { return board(0).count(CMD_PRINT_CANCEL) >= unsigned(written); }))
        << "the board got " << board(0).count(CMD_PRINT_CANCEL) << " of " << written << " cancels";
    const unsigned cancels = board(0).count(CMD_PRINT_CANCEL);
    EXPECT_EQ(cancels, unsigned(written));

    queue(0, Bytes(100, 12), 0, 10, 20, 0);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_TRUE(WaitFor([&] { return board(0).swaths().size() == 1; }));
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL), cancels) << "a cancel reached the new job";
    EXPECT_EQ(board(0).count(kPrintEnd), 1u);
    EXPECT_NE(board(0).jobState(), testkit::SimJobState::Cancelled);
    board(0).clearFaults();
}

// Board 0 stops answering in the middle of a job and is given up for its
// silence, with its box. The job that comes right after is not held back by
// a command to that board (it gets none, the cancel included): it starts.
// With the board still quiet, its own job creation gives the board up with
// its box; with the board answering again, it prints.
TEST_F(ProcessLab, TheJobAfterBoardOneWasGivenUpForSilenceStarts)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(nullptr);
    setReadTimeout(0, "default", 300);
    EkCmdSender::SetSwathReadTimeout(300);
    struct RestoreSwathRead {
        ~RestoreSwathRead() { EkCmdSender::SetSwathReadTimeout(0); }
    } restoreSwathRead;
    SilenceClockInUse clock;
    testkit::SimFaults quiet;
    quiet.silent = true;
    for (const bool stillQuiet : {true, false}) {
        SCOPED_TRACE(stillQuiet ? "the board still quiet" : "the board answering again");
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintPro::TakeBoardFailureText();
        const unsigned cancels = board(0).count(CMD_PRINT_CANCEL);
        testsupport::MessageCapture log;
        // The job starts on the board; then the board goes quiet, and half a
        // minute passes once its first swath has gone out.
        ASSERT_TRUE(m_env.process().InitProgress(false));
        ASSERT_TRUE(WaitFor([&] { return Fake().pollCount(0) > 0; }));
        m_boards[0]->setFaults(quiet);
        queue(0, Bytes(100, 14), 0, 10, 20, 0);
        ASSERT_TRUE(WaitFor([&] { return log.Has(QtDebugMsg, "Send_SwathCmdResend[1]"); }));
        g_silenceAheadMs += 31000;
        ASSERT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }, std::chrono::seconds(60)));
        ASSERT_TRUE(m_env.process().EndPrintProcesss());
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "板卡1没有接收打印数据，打印已停止");

        // The next job, right after the box.
        if (!stillQuiet)
            m_boards[0]->setFaults(testkit::SimFaults{});
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        EkCmdSender::ClearShutAllSendCmd();
        queue(0, Bytes(100, 15), 0, 10, 20, 0);
        const std::size_t printed = board(0).swaths(false).size();
        EXPECT_FALSE(EkPrintPro::IsJobCommandOnItsWay()) << "a command to the board given up is on its way";
        log.Clear();
        const bool started = m_env.process().InitProgress(false);
        EXPECT_TRUE(started) << "the next job was refused";
        EXPECT_FALSE(log.Has(QtWarningMsg, "InitProgress refused: a command to the last job is on its way"));
        if (started) {
            if (stillQuiet) {
                ASSERT_TRUE(WaitFor([&] { return log.Has(QtDebugMsg, "Send_CmdNoResend->JobCreate1"); }));
                g_silenceAheadMs += 31000;
                ASSERT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }, std::chrono::seconds(60)));
            } else {
                EXPECT_TRUE(WaitFor([&] { return board(0).swaths(false).size() == printed + 1; }));
            }
            ASSERT_TRUE(m_env.process().EndPrintProcesss());
            EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), stillQuiet ? "板卡1没有建立打印任务，打印已停止" : "");
        }
        EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL), cancels) << "the board given up got a cancel";
        m_boards[0]->setFaults(testkit::SimFaults{});
    }
}

TEST_F(ProcessLab, BoardCountDifferentFromTheModeStartsNothing)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    m_env.WriteImage(TwoBoards);
    std::vector<std::string> boxes;
    plat::setMessageBoxSink([&](const std::string& title, const std::string& text, plat::MessageIcon) {
        boxes.push_back(title + ": " + text);
    });
    testsupport::MessageCapture log;
    EkPrintPro::TakeJobRefusal();
    EkPrintPro::SetJobName("Rip数据");
    EXPECT_FALSE(m_env.process().InitProgress(false));
    plat::setMessageBoxSink({});
    // The refusal waits for the print page's poll; the process shows no box.
    EXPECT_TRUE(boxes.empty());
    const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
    EXPECT_EQ(refusal.title + ": " + refusal.text, "错误: Rip数据未能开始打印：\n板卡数量错误！\n请检查打印方式。");
    EXPECT_TRUE(log.Has(QtDebugMsg, "Wrong number of boards! BOARD_NUM:1   printAcount:2"));
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    EXPECT_EQ(board(0).count(kJobCreate), 0u);
}

} // namespace
