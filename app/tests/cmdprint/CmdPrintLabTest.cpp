// The print job and swath commands against simulated boards in a private lab,
// through the real network library: a whole job on two boards at once, the
// retry verdicts of job create, print start and swath create against wrong
// answers on purpose, the abort flag, a swath whose data cannot be written,
// and the bounded pause, resume and cancel.

#include "PrintLab.h"

#include "../cmditems/BoardJobBlock.h"

#include "EkJobParams.h"
#include "EkParam.h"
#include "EkParamMgr.h"

#include "platform/ByteOrder.h"
#include "testsupport/MessageCapture.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using namespace printlab;
using testkit::SimCommandFaults;

constexpr std::uint16_t kJobCreate = 10;
constexpr std::uint16_t kPrintStart = 11;
constexpr std::uint16_t kSwath = 12;
// The read timeout that the search gives a link.
constexpr int kLinkReadTimeoutMs = 7000;

// Clears the board's faults once it has taken `requests` frames of `index`,
// so that a command that retries can finish.
std::thread clearFaultsAfter(testkit::PrinterBoardModel& board, std::uint16_t index, unsigned requests)
{
    return std::thread([&board, index, requests] {
        waitFor([&] { return board.count(index) >= requests; });
        board.clearFaults();
    });
}

// Joins a swath's thread when a failed assertion leaves the test before
// the test joins it, the job stopped first so that the swath ends at once:
// a thread still joinable there would end the whole program.
struct StopAndJoin {
    std::thread& thread;
    ~StopAndJoin()
    {
        if (!thread.joinable())
            return;
        EkCmdSender::ShutAllSendCmd();
        thread.join();
        EkCmdSender::ClearShutAllSendCmd();
    }
};

class CmdPrintLab : public PrintLab {
protected:
    // `count` boards whose job records come in parts of 700 bytes (small
    // replies, so a record spans several), and a console that holds none of
    // their records yet.
    void connectBoardsSplittingTheirRecords(int count)
    {
        connectBoards(count);
        if (HasFatalFailure())
            return;
        for (int b = 0; b < count; ++b) {
            board(b).setJobFragmentBytes(700);
            std::memset(&EkCmdSender::GetJobParams(b), 0, sizeof(JobParamBlock));
        }
    }
};

TEST_F(CmdPrintLab, AJobRunsOnTwoBoardsAtOnceFromCreationToEnd)
{
    connectBoardsSplittingTheirRecords(2);
    if (HasFatalFailure())
        return;
    const int session = EkCmdSender::NewSessionRandom();

    std::vector<std::vector<std::uint8_t>> data[2];
    for (int b = 0; b < 2; ++b)
        data[b] = {swathData(20000, unsigned(b)), swathData(0, 0), swathData(150000, unsigned(b + 7))};
    std::atomic<int> failures{0};
    testsupport::MessageCapture log;
    std::vector<std::thread> threads;
    for (int b = 0; b < 2; ++b)
        threads.push_back(inHost([&, b] {
            EkCmdSender::Start_info start = startOf("job");
            bool ok = EkCmdSender::CMD_JobCreate(b) && EkCmdSender::CMD_PrintStart(b, start);
            for (std::size_t i = 0; ok && i < data[b].size(); ++i) {
                EkCmdSender::Swath_info s = swathOf(std::uint32_t(i + 1), data[b][i]);
                ok = EkCmdSender::CMD_SwathCreateSingle(b, s);
            }
            if (!ok)
                ++failures;
        }));
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(failures.load(), 0);

    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        testkit::PrinterBoardModel& m = board(b);
        EXPECT_EQ(m.session(), std::uint32_t(session));
        EXPECT_GT(m.count(kJobCreate), 2u) << "the records came in several parts";
        const auto expected = ExpectedJobBlock(m.jobRecords());
        EXPECT_EQ(std::memcmp(expected.get(), &EkCmdSender::GetJobParams(b), sizeof(JobParamBlock)), 0);
        EXPECT_EQ(EkCmdSender::GetJobParams(b).raw[JobRawSlotIndex(6)].length, 3000);

        const std::vector<std::uint8_t> start = m.printStart();
        ASSERT_EQ(start.size(), 285u);
        EXPECT_EQ(std::vector<std::uint8_t>(start.begin() + 12, start.begin() + 18),
                  (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}))
            << "the job record's device address";
        EXPECT_EQ(plat::loadLe32(&start[20 + 9]), 11068u);
        EXPECT_EQ(plat::loadLe32(&start[20 + 247 + 4]), 3u) << "no head selection configured";

        const std::vector<testkit::SimSwath> swaths = m.swaths();
        ASSERT_EQ(swaths.size(), data[b].size());
        for (std::size_t i = 0; i < swaths.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(swaths[i].counter(), i + 1);
            EXPECT_EQ(swaths[i].bufferLength(), data[b][i].size());
            EXPECT_EQ(swaths[i].values[21], 0x2345u);
            EXPECT_EQ(plat::loadLe16(&swaths[i].key3[2]), 0x0258u);
            EXPECT_TRUE(swaths[i].dataComplete);
            EXPECT_TRUE(swaths[i].data == data[b][i]) << "every byte as sent";
        }
        EXPECT_EQ(m.jobState(), testkit::SimJobState::Printing);
    }
    EXPECT_TRUE(log.Has(QtDebugMsg, "Empty data pass!   boardorder = 1"));

    // The main window's buttons and the heartbeat.
    ASSERT_TRUE(EkCmdSender::CMD_PrintPause(1));
    EXPECT_EQ(board(1).jobState(), testkit::SimJobState::Paused);
    unsigned short status = 0, word = 0;
    unsigned v[4] = {};
    board(0).setStateValues(7, {1, 2, 3, 4});
    ASSERT_TRUE(EkCmdSender::QueryPrinterState(&status, &word, &v[0], &v[1], &v[2], &v[3], nullptr, 1));
    EXPECT_EQ(status, std::uint16_t(testkit::SimJobState::Printing)) << "the query asks board 0";
    EXPECT_EQ(word, 7);
    EXPECT_EQ(std::vector<unsigned>(v, v + 4), (std::vector<unsigned>{1, 2, 3, 4}));
    ASSERT_TRUE(EkCmdSender::CMD_PrintResume(1));
    EXPECT_EQ(board(1).jobState(), testkit::SimJobState::Resumed);
    unsigned char first = 9, second = 9;
    board(0).setFlatbedReady(2, 0x01);
    ASSERT_TRUE(EkCmdSender::QueryFlatbedReady(&first, &second, 0));
    EXPECT_EQ(first, 2) << "the byte at item offset 5 comes first";
    EXPECT_EQ(second, 0) << "no flatbed is ready while a print runs";

    // Print end waits before it sends; both boards end at once.
    threads.clear();
    for (int b = 0; b < 2; ++b)
        threads.push_back(inHost([&, b] {
            if (!EkCmdSender::CMD_PrintEnd(b, 1, 0))
                ++failures;
        }));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    for (int b = 0; b < 2; ++b) {
        EXPECT_EQ(board(b).jobState(), testkit::SimJobState::Idle);
        EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
    }
}

// How each retrying command goes on after a wrong answer: a retried command
// finishes once the board answers rightly again; Done ends it with true and
// Fail with false, both after one request. State codes the rule does not
// list (board results 6 and 7) count as failure.
TEST_F(CmdPrintLab, RetryVerdictsFollowTheBoardsAnswers)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    // Silence costs one read timeout; the swath's reads always wait 10 s, so
    // silence is tried on the commands that keep the link's timeout.
    setReadTimeout(0, "default", 300);
    board(0).setJobFragmentBytes(1000); // the records come in several parts
    EkCmdSender::NewSessionRandom();

    enum Expect { Retried, DoneTrue, FailFalse };
    struct Case {
        const char* name;
        std::uint16_t index;
        SimCommandFaults faults;
        Expect expect;
    };
    const auto result = [](std::uint16_t r) {
        SimCommandFaults f;
        f.result = r;
        return f;
    };
    SimCommandFaults wrongTag;
    wrongTag.wrongTag = true;
    SimCommandFaults wrongIndex;
    wrongIndex.replyIndex = 99;
    SimCommandFaults silentTwice;
    silentTwice.silentCount = 2;
    SimCommandFaults short8;
    short8.truncateTo = 8;
    const Case cases[] = {
        {"job create, board result 2 (state 8)", kJobCreate, result(2), Retried},
        {"job create, silent twice", kJobCreate, silentTwice, Retried},
        {"job create, board result 20 (state 12)", kJobCreate, result(20), DoneTrue},
        {"job create, board result 5 (state 11)", kJobCreate, result(5), FailFalse},
        {"job create, board result 6 (unlisted state 20)", kJobCreate, result(6), FailFalse},
        {"job create, wrong tag", kJobCreate, wrongTag, FailFalse},
        {"print start, wrong index (state 7)", kPrintStart, wrongIndex, Retried},
        {"print start, silent twice", kPrintStart, silentTwice, Retried},
        {"print start, board result 22 (state 14)", kPrintStart, result(22), DoneTrue},
        {"print start, board result 7 (unlisted state 21)", kPrintStart, result(7), FailFalse},
        {"print start, a reply cut to 8 bytes", kPrintStart, short8, FailFalse},
        {"swath, board result 4 (state 10)", kSwath, result(4), Retried},
        {"swath, wrong index (state 7)", kSwath, wrongIndex, Retried},
        {"swath, board result 21 (state 13)", kSwath, result(21), DoneTrue},
        {"swath, board result 6 (unlisted state 20)", kSwath, result(6), FailFalse},
        {"swath, wrong tag", kSwath, wrongTag, FailFalse},
    };
    const std::vector<std::uint8_t> data = swathData(3000, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        const unsigned before = board(0).count(c.index);
        const std::size_t swathsBefore = board(0).swaths().size();
        board(0).setFaults(c.index, c.faults);
        std::thread release;
        if (c.expect == Retried)
            release = clearFaultsAfter(board(0), c.index, before + 2);
        bool ok = false;
        if (c.index == kJobCreate) {
            std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
            ok = EkCmdSender::CMD_JobCreate(0);
            // A part asked for again after a rejected reply is neither lost
            // nor stored twice.
            if (c.expect == Retried) {
                EXPECT_EQ(std::memcmp(ExpectedJobBlock(board(0).jobRecords()).get(), &EkCmdSender::GetJobParams(0),
                                      sizeof(JobParamBlock)),
                          0);
            }
        } else if (c.index == kPrintStart) {
            EkCmdSender::Start_info s = startOf(nullptr);
            ok = EkCmdSender::CMD_PrintStart(0, s);
        } else {
            EkCmdSender::Swath_info s = swathOf(7, data);
            ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
        }
        if (release.joinable())
            release.join();
        const unsigned requests = board(0).count(c.index) - before;
        switch (c.expect) {
        case Retried:
            EXPECT_TRUE(ok);
            EXPECT_GE(requests, 2u);
            break;
        case DoneTrue:
            EXPECT_TRUE(ok);
            EXPECT_EQ(requests, 1u);
            break;
        case FailFalse:
            EXPECT_FALSE(ok);
            EXPECT_EQ(requests, 1u);
            break;
        }
        if (c.index == kSwath) {
            // Every attempt sends the same command and then the data again;
            // the board takes them as one swath sent that often.
            const std::vector<testkit::SimSwath> swaths = board(0).swaths();
            ASSERT_EQ(swaths.size(), swathsBefore + 1);
            const testkit::SimSwath& taken = swaths.back();
            EXPECT_EQ(taken.repeats, requests - 1);
            EXPECT_EQ(taken.dataCount, requests);
            EXPECT_TRUE(taken.dataComplete && taken.data == data);
        }
    }
    board(0).clearFaults();
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A board that went quiet answers later what it was asked meanwhile: the
// reply to a command that gave up waiting for it (or was abandoned by the
// abort flag) comes in after the link's time limit. The next job on that
// board must still create, start, take its swaths and end, with its own
// answers: a late reply read as the job creation's first part spoils the
// records being put together, and every command after it would read the
// answer of the one before.
TEST_F(CmdPrintLab, ALateReplyIsNotTakenByTheNextJob)
{
    constexpr std::uint16_t kCarMove = 18;
    constexpr std::uint16_t kPrintCancel = 16;
    constexpr std::uint16_t kPrintEnd = 13;
    constexpr std::uint32_t kLateMs = 1500;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    // The records come in several parts, as from a board with many.
    board(0).setJobFragmentBytes(700);
    struct Case {
        const char* name;
        std::uint16_t index;
        // Sends the command whose answer comes late; false when it did not
        // end as such a command ends.
        std::function<bool()> leaveLateReply;
    };
    const Case cases[] = {
        {"a job creation abandoned by Stop", kJobCreate,
         [&] {
             EkCmdSender::NewSessionRandom();
             const unsigned before = board(0).count(kJobCreate);
             std::atomic<bool> ok{false};
             std::thread t = inHost([&] { ok = EkCmdSender::CMD_JobCreate(0); });
             const bool asked = waitFor([&] { return board(0).count(kJobCreate) > before; });
             EkCmdSender::ShutAllSendCmd();
             t.join();
             EkCmdSender::ClearShutAllSendCmd();
             return asked && ok.load() && board(0).count(kJobCreate) == before + 1;
         }},
        {"a carriage move that gave up waiting", kCarMove, [] { return !EkCmdSender::Home(10); }},
        {"Stop's cancel, answered on its second attempt", kPrintCancel,
         [] { return EkCmdSender::CMD_PrintCancel(0); }},
    };
    const std::vector<std::uint8_t> data[2] = {swathData(4000, 11), swathData(9000, 12)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The command that is answered late waits less than the board
        // takes.
        setReadTimeout(0, "default", 300);
        SimCommandFaults late;
        late.delayMs = kLateMs;
        late.delayCount = 1;
        board(0).setFaults(c.index, late);
        const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
        ASSERT_TRUE(c.leaveLateReply());
        // The late reply has left the board.
        ASSERT_TRUE(m_boards[0]->waitUntil(
            [&](const testkit::SimRecord& r) { return r.counters.delayedOut > leftLate; }, 10000));
        board(0).clearFaults();
        // And it waits on the host's link when the next job begins.
        ASSERT_TRUE(hostHasTakenIn(0, c.index));

        // The next job, on the same link, without a new search; its answers
        // come in time however slow the machine is.
        setReadTimeout(0, "default", kLinkReadTimeoutMs);
        const int session = EkCmdSender::NewSessionRandom();
        std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
        const std::size_t swathsBefore = board(0).swaths().size();
        const unsigned endsBefore = board(0).count(kPrintEnd);
        if (!EkCmdSender::CMD_JobCreate(0)) {
            ADD_FAILURE() << "the job was not created";
            continue;
        }
        EXPECT_EQ(board(0).session(), std::uint32_t(session));
        EXPECT_EQ(std::memcmp(ExpectedJobBlock(board(0).jobRecords()).get(), &EkCmdSender::GetJobParams(0),
                              sizeof(JobParamBlock)),
                  0)
            << "the job's records are not the board's";
        EkCmdSender::Start_info start = startOf("after a late reply");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Printing);
        for (std::uint32_t i = 0; i < 2; ++i) {
            EkCmdSender::Swath_info s = swathOf(i + 1, data[i]);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s)) << "swath " << i + 1;
        }
        ASSERT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
        EXPECT_EQ(board(0).count(kPrintEnd), endsBefore + 1) << "print end was asked again";
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Idle);
        const std::vector<testkit::SimSwath> swaths = board(0).swaths();
        ASSERT_EQ(swaths.size(), swathsBefore + 2);
        for (std::size_t i = 0; i < 2; ++i) {
            const testkit::SimSwath& taken = swaths[swathsBefore + i];
            EXPECT_EQ(taken.counter(), i + 1);
            EXPECT_EQ(taken.repeats, 0u) << "swath " << i + 1 << " was sent again";
            EXPECT_TRUE(taken.dataComplete && taken.data == data[i]) << "swath " << i + 1;
        }
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A board that answers one part of a job creation after the link gave up
// on it: the console asks for the same part again, and both the late answer
// and the answer to the second request come in. The first is taken for the
// part; the second hands on a part already asked for and is passed over,
// not taken as the next part. The board gets its job with its own records
// and prints it, and so does the other board beside it.
TEST_F(CmdPrintLab, ABoardThatAnswersAJobCreationPartLateStillPrintsItsJob)
{
    connectBoardsSplittingTheirRecords(2);
    if (HasFatalFailure())
        return;
    // The first part's answer comes after the link's time limit, within the
    // second's pause before the part is asked for again.
    setReadTimeout(0, "default", 2000);
    SimCommandFaults late;
    late.delayMs = 2500;
    late.delayCount = 1;
    board(0).setFaults(kJobCreate, late);
    const int session = EkCmdSender::NewSessionRandom();

    std::vector<std::uint8_t> data[2][2];
    for (int b = 0; b < 2; ++b)
        for (int i = 0; i < 2; ++i)
            data[b][i] = swathData(std::size_t(5000 + 3000 * i), unsigned(10 * b + i));
    std::atomic<bool> done[2] = {false, false};
    std::vector<std::thread> threads;
    for (int b = 0; b < 2; ++b)
        threads.push_back(inHost([&, b] {
            EkCmdSender::Start_info start = startOf("late part");
            bool ok = EkCmdSender::CMD_JobCreate(b) && EkCmdSender::CMD_PrintStart(b, start);
            for (std::size_t i = 0; ok && i < 2; ++i) {
                EkCmdSender::Swath_info s = swathOf(std::uint32_t(i + 1), data[b][i]);
                ok = EkCmdSender::CMD_SwathCreateSingle(b, s);
            }
            done[b] = ok && EkCmdSender::CMD_PrintEnd(b, 0, 0);
        }));
    for (auto& t : threads)
        t.join();

    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE(b);
        testkit::PrinterBoardModel& m = board(b);
        EXPECT_TRUE(done[b].load()) << "the job did not run to its end";
        EXPECT_EQ(m.session(), std::uint32_t(session));
        EXPECT_EQ(std::memcmp(ExpectedJobBlock(m.jobRecords()).get(), &EkCmdSender::GetJobParams(b),
                              sizeof(JobParamBlock)),
                  0)
            << "the job's records are not the board's";
        const std::vector<testkit::SimSwath> swaths = m.swaths();
        ASSERT_EQ(swaths.size(), 2u);
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(swaths[i].counter(), i + 1);
            EXPECT_EQ(swaths[i].repeats, 0u) << "swath " << i + 1 << " was sent again";
            EXPECT_TRUE(swaths[i].dataComplete && swaths[i].data == data[b][i]) << "swath " << i + 1;
        }
        EXPECT_EQ(m.jobState(), testkit::SimJobState::Idle);
        EXPECT_TRUE(m.violations().empty()) << m.violations().front();
    }
}

// A command that is sent once, and cancel, pause and resume, which ask again
// as a whole, drop what waits unread on their link before they send: a board
// that went quiet answers later what it was asked before, and that reply,
// read as the command's own, would fail the command (it names another
// command) or pass for its answer.
TEST_F(CmdPrintLab, ACommandDropsTheRepliesWaitingOnItsLinkBeforeItSends)
{
    constexpr std::uint16_t kCarMove = 18;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        std::function<bool()> send;
    };
    const Case cases[] = {
        {"a flatbed stop", [] { return EkCmdSender::YMotorStop(0); }},
        {"a maintenance action", [] { return EkCmdSender::ManualPressPumpEnd(); }},
        {"the machine information query",
         [] {
             void* link = nullptr;
             MachineInfo info;
             return EkCmdSender::FindDefaultLink(0, link) && EkCmdSender::QueryMachineInfo(info, link);
         }},
        {"print cancel", [] { return EkCmdSender::CMD_PrintCancel(0); }},
        {"print pause", [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"print resume", [] { return EkCmdSender::CMD_PrintResume(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A carriage move gives up waiting; its answer comes later and
        // waits on the link.
        setReadTimeout(0, "default", 300);
        SimCommandFaults late;
        late.delayMs = 1500;
        late.delayCount = 1;
        board(0).setFaults(kCarMove, late);
        const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
        ASSERT_FALSE(EkCmdSender::Home(10));
        ASSERT_TRUE(m_boards[0]->waitUntil(
            [&](const testkit::SimRecord& r) { return r.counters.delayedOut > leftLate; }, 10000));
        board(0).clearFaults();
        ASSERT_TRUE(hostHasTakenIn(0, kCarMove));

        setReadTimeout(0, "default", kLinkReadTimeoutMs);
        const std::size_t requests = board(0).requests().size();
        EXPECT_TRUE(c.send()) << "the command took the carriage move's answer for its own";
        EXPECT_EQ(board(0).requests().size(), requests + 1) << "the command was sent more than once";
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The link's acknowledgement of a swath command: status 3 (network error 5)
// ends the swath with true and no data sent; status 2 is a send the link
// refuses (a failure); a busy board (status 1, error 7) is asked again.
TEST_F(CmdPrintLab, SwathAcknowledgementsDecideWithoutData)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> data = swathData(5000, 5);
    using Ack = ethwire::SwathAckStatus;

    board(0).queueSwathAcks({Ack::Rejected});
    EkCmdSender::Swath_info s = swathOf(1, data);
    EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    ASSERT_EQ(board(0).swaths().size(), 1u);
    EXPECT_FALSE(board(0).swaths()[0].dataComplete) << "no data after a rejected command";
    EXPECT_TRUE(board(0).swaths()[0].data.empty());

    board(0).queueSwathAcks({Ack::Refused});
    s = swathOf(2, data);
    EXPECT_FALSE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    EXPECT_EQ(board(0).count(kSwath), 2u);

    board(0).queueSwathAcks({Ack::Busy});
    s = swathOf(3, data);
    EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    const std::vector<testkit::SimSwath> swaths = board(0).swaths();
    ASSERT_EQ(swaths.size(), 4u);
    EXPECT_FALSE(swaths[2].dataComplete);
    EXPECT_TRUE(swaths[3].dataComplete && swaths[3].data == data) << "sent again once the board had room";
}

// A board too busy to acknowledge a swath command within the link's window
// still took it: the link reports nothing in time, the sender sends the same
// command again, and the board answers that copy without taking a second
// swath. The data follows once, after the copy that was acknowledged.
TEST_F(CmdPrintLab, ASwathWhoseAcknowledgementIsLateIsSentAgainAndTakenOnce)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> data = swathData(4000, 11);
    testsupport::MessageCapture log;
    // The first acknowledgement leaves only when the command comes again:
    // late whatever the machine's load, never inside the link's window.
    board(0).holdSwathAcks();
    EkCmdSender::Swath_info s = swathOf(10, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    s = swathOf(11, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));

    EXPECT_TRUE(log.Has(QtDebugMsg, "ires = 0   errorcode = 11"))
        << "the late acknowledgement counts as none: the board said nothing in time";
    const std::vector<testkit::SimSwath> swaths = board(0).swaths();
    ASSERT_EQ(swaths.size(), 2u) << "each swath once";
    EXPECT_EQ(swaths[0].counter(), 10u);
    EXPECT_EQ(swaths[1].counter(), 11u);
    // On a loaded machine an acknowledgement on time may miss the window too.
    EXPECT_GE(swaths[0].repeats, 1u) << "the command came again";
    EXPECT_EQ(board(0).count(kSwath), 2u + swaths[0].repeats + swaths[1].repeats);
    for (const auto& swath : swaths) {
        EXPECT_TRUE(swath.dataComplete && swath.data == data);
        EXPECT_EQ(swath.dataCount, 1u) << "no data follows an unacknowledged command";
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A reply that answers an earlier exchange can arrive while a swath waits
// for its own: the answer to Stop's cancel that the cancel stopped waiting
// for, or an earlier swath's answer to a copy sent again. It is not the
// swath's answer: taken as such it would send the swath and its data again
// (another command's index asks for another attempt), or end the swath by
// another swath's word and leave the swath's own answer to the next one. The
// swath's own answer, which comes after it here, decides.
TEST_F(CmdPrintLab, ALateReplyInsideASwathIsNotItsAnswer)
{
    constexpr std::uint16_t kPrintCancel = 16;
    constexpr std::uint32_t kLateMs = 1500;
    constexpr std::uint32_t kOwnAnswerMs = 3000; // the swath's own answer comes after the late one
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> data = swathData(6000, 21);
    struct Case {
        const char* name;
        // Leaves a late reply on its way to the link; false when the
        // command did not end as it should.
        std::function<bool()> leaveLateReply;
        std::optional<std::uint16_t> ownResult; // the board's result for the swath
        bool expected;                          // what the swath returns by its own answer
    };
    const Case cases[] = {
        {"Stop's cancel, answered on its second attempt",
         [&] {
             // The cancel draws its number from board 0's counter, the swath
             // from the print counter: kept apart here, as they mostly are,
             // so that the late answer does not carry the swath's number.
             if (GetNextCmdSn(0) == GetNextCmdSn(1))
                 GetNextCmdSn(1);
             setReadTimeout(0, "default", 300);
             SimCommandFaults late;
             late.delayMs = kLateMs;
             late.delayCount = 1;
             board(0).setFaults(kPrintCancel, late);
             return EkCmdSender::CMD_PrintCancel(0) && board(0).count(kPrintCancel) >= 2;
         },
         std::nullopt, true},
        {"an earlier swath sent again, whose first answer comes late",
         [&] {
             // The first acknowledgement is held, so the swath goes again;
             // the board answers both copies, the first one late.
             board(0).holdSwathAcks();
             SimCommandFaults late;
             late.delayMs = kLateMs;
             late.delayCount = 1;
             board(0).setFaults(kSwath, late);
             const unsigned before = board(0).count(kSwath);
             EkCmdSender::Swath_info s = swathOf(1, {});
             return EkCmdSender::CMD_SwathCreateSingle(0, s) && board(0).count(kSwath) >= before + 2;
         },
         // Refused by its own answer: the earlier swath's late "taken"
         // must not pass for it.
         std::uint16_t(5), false},
    };
    std::uint32_t counter = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.leaveLateReply());
        board(0).clearFaults();
        SimCommandFaults own;
        own.delayMs = kOwnAnswerMs;
        own.delayCount = 1;
        own.result = c.ownResult;
        board(0).setFaults(kSwath, own);
        const std::size_t before = board(0).swaths().size();
        EkCmdSender::Swath_info s = swathOf(counter, data);
        EXPECT_EQ(EkCmdSender::CMD_SwathCreateSingle(0, s), c.expected);
        board(0).clearFaults();
        std::vector<testkit::SimSwath> swaths = board(0).swaths();
        ASSERT_EQ(swaths.size(), before + 1);
        EXPECT_EQ(swaths.back().counter(), counter);
        // The command alone may go again when its acknowledgement misses the
        // link's window on a loaded machine; the data goes only once the
        // command was taken, so it comes twice only when a reply sent the
        // swath again.
        EXPECT_EQ(swaths.back().dataCount, 1u) << "the swath and its data were sent again";

        // The link is in step: the next swath is answered by its own reply.
        ++counter;
        s = swathOf(counter, data);
        EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
        swaths = board(0).swaths();
        ASSERT_EQ(swaths.size(), before + 2);
        EXPECT_EQ(swaths.back().counter(), counter);
        EXPECT_EQ(swaths.back().dataCount, 1u);
        ++counter;
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A board may hand on the same continuation words for every part of its
// job records, may put its swath's counter, 0 or its clock at item offset 7
// of its swath acknowledgements, and the job's session number, 0 or its
// clock at item offset 13 of its job-create answers (here one board that
// changes from job to job, as a board of the same address may after a
// restart). Each of them gets its job whole:
// its records, every swath's data once. Where the acknowledgements carry
// the counter, an earlier swath's late answer is passed over as that swath's
// (after two swaths of the job have shown the board names its answers);
// where they do not, an accepted answer ends the swath it arrives in, and
// the job still prints.
TEST_F(CmdPrintLab, EveryJobPrintsWhateverTheBoardHandsOnAndCarriesInItsAcknowledgements)
{
    constexpr std::uint32_t kLateMs = 1500;
    constexpr std::uint32_t kOwnAnswerMs = 3000;
    connectBoardsSplittingTheirRecords(1);
    if (HasFatalFailure())
        return;
    using testkit::SimContinuation;
    using testkit::SimJobCreateWord;
    using testkit::SimSwathAckWord;
    struct Behaviour {
        SimContinuation continuation;
        SimSwathAckWord word;
        SimJobCreateWord jobWord;
        const char* name;
    };
    const Behaviour behaviours[] = {
        {SimContinuation::Counting, SimSwathAckWord::Counter, SimJobCreateWord::Session,
         "counting words, the counter, the session"},
        {SimContinuation::Counting, SimSwathAckWord::Zero, SimJobCreateWord::Zero, "counting words, zero, zero"},
        {SimContinuation::Counting, SimSwathAckWord::Tick, SimJobCreateWord::Tick, "counting words, a tick, a tick"},
        {SimContinuation::Same, SimSwathAckWord::Counter, SimJobCreateWord::Tick,
         "the same words, the counter, a tick"},
        {SimContinuation::Same, SimSwathAckWord::Zero, SimJobCreateWord::Session,
         "the same words, zero, the session"},
        {SimContinuation::Same, SimSwathAckWord::Tick, SimJobCreateWord::Zero, "the same words, a tick, zero"},
    };
    // Swaths 1, 2 and 4 carry data; swath 3 none, so that the board answers
    // each sending of its command, the first one late.
    const std::vector<std::uint8_t> data[4] = {swathData(5000, 31), swathData(7000, 32), {}, swathData(3000, 34)};
    for (const Behaviour& b : behaviours) {
        SCOPED_TRACE(b.name);
        board(0).clearFaults();
        board(0).setJobContinuation(b.continuation);
        board(0).setSwathAckWord(b.word);
        board(0).setJobCreateWord(b.jobWord);
        const int session = EkCmdSender::NewSessionRandom();
        std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
        const std::size_t before = board(0).swaths().size();
        testsupport::MessageCapture log;

        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EXPECT_EQ(board(0).session(), std::uint32_t(session));
        EXPECT_EQ(std::memcmp(ExpectedJobBlock(board(0).jobRecords()).get(), &EkCmdSender::GetJobParams(0),
                              sizeof(JobParamBlock)),
                  0)
            << "the job's records are not the board's";
        EkCmdSender::Start_info start = startOf("every board");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        for (std::uint32_t counter = 1; counter <= 4; ++counter) {
            SCOPED_TRACE(counter);
            if (counter == 3) {
                // The first acknowledgement is held, so the command goes
                // again; the board answers both sendings, the first late.
                board(0).holdSwathAcks();
                SimCommandFaults late;
                late.delayMs = kLateMs;
                late.delayCount = 1;
                board(0).setFaults(kSwath, late);
            } else if (counter == 4) {
                // The swath's own answer comes after swath 3's late one.
                SimCommandFaults own;
                own.delayMs = kOwnAnswerMs;
                own.delayCount = 1;
                board(0).setFaults(kSwath, own);
            }
            EkCmdSender::Swath_info s = swathOf(counter, data[counter - 1]);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
            board(0).clearFaults();
        }
        ASSERT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
        EXPECT_TRUE(waitFor([&] { return board(0).jobState() == testkit::SimJobState::Idle; }));

        const std::vector<testkit::SimSwath> swaths = board(0).swaths();
        ASSERT_EQ(swaths.size(), before + 4);
        for (std::uint32_t i = 0; i < 4; ++i) {
            const testkit::SimSwath& taken = swaths[before + i];
            EXPECT_EQ(taken.counter(), i + 1);
            // A swath without data brings its (empty) data with each sending.
            if (!data[i].empty()) {
                EXPECT_EQ(taken.dataCount, 1u) << "swath " << i + 1 << "'s data did not come once";
            }
            EXPECT_TRUE(taken.dataComplete && taken.data == data[i]) << "swath " << i + 1;
        }
        const bool passedOver =
            log.Has(QtDebugMsg, "Swath[4] passes over a late reply: index = 12  counter = 3   boardorder = 0");
        EXPECT_EQ(passedOver, b.word == SimSwathAckWord::Counter)
            << "an earlier swath's late answer is passed over exactly where the board names its answers";
    }
    board(0).setJobContinuation(SimContinuation::Counting);
    board(0).setSwathAckWord(SimSwathAckWord::Counter);
    board(0).setJobCreateWord(SimJobCreateWord::Session);
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Stand-in boards that answer otherwise than by naming each job and swath:
// job-create answers that carry a session kept from the first job (renewed
// only when idle), the first job's session and then 0, or the board's
// clock; swath acknowledgements that carry the counter, the counter of the
// swath before (the last one done), the board's own count of
// acknowledgements (one lost puts it ahead), 0 or the board's clock. Every
// job of each is created with exactly its own records (they change from
// job to job) and prints whole: every swath taken once with its data, sent
// again only where its acknowledgement was lost.
TEST_F(CmdPrintLab, EveryJobOfABoardThatNamesItsAnswersOtherwisePrintsWhole)
{
    connectBoardsSplittingTheirRecords(1);
    if (HasFatalFailure())
        return;
    using testkit::SimJobCreateWord;
    using testkit::SimSwathAckWord;
    struct Behaviour {
        const char* name;
        SimSwathAckWord word;
        SimJobCreateWord jobWord;
        bool loseAnAck; // the acknowledgement of the first job's third swath is lost
    };
    const Behaviour behaviours[] = {
        {"the counter, a session kept", SimSwathAckWord::Counter, SimJobCreateWord::Latched, false},
        {"the swath before, the session then 0", SimSwathAckWord::Previous, SimJobCreateWord::Once, false},
        {"its own count with one lost, a tick", SimSwathAckWord::Count, SimJobCreateWord::Tick, true},
        {"zero, a session kept", SimSwathAckWord::Zero, SimJobCreateWord::Latched, false},
        {"a tick, the session then 0", SimSwathAckWord::Tick, SimJobCreateWord::Once, false},
    };
    // The second job is the first to meet what the board showed in the
    // first: a session kept from it, 0 after it.
    constexpr int kJobs = 2;
    constexpr std::uint32_t kSwaths = 5;
    const std::vector<testkit::SimJobRecord> records = board(0).jobRecords();
    for (const Behaviour& b : behaviours) {
        SCOPED_TRACE(b.name);
        board(0).setSwathAckWord(b.word);
        board(0).setJobCreateWord(b.jobWord);
        for (int job = 0; job < kJobs; ++job) {
            SCOPED_TRACE("job " + std::to_string(job + 1));
            std::vector<testkit::SimJobRecord> own = records;
            for (auto& r : own)
                for (auto& byte : r.data)
                    byte = std::uint8_t(byte ^ (0x11 * (job + 1)));
            board(0).setJobRecords(own);
            const int session = EkCmdSender::NewSessionRandom();
            std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
            // An answer passed over is waited for only this long, so that a
            // request sent again comes soon.
            setReadTimeout(0, "default", 2000);
            ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
            EXPECT_EQ(board(0).session(), std::uint32_t(session));
            EXPECT_EQ(std::memcmp(ExpectedJobBlock(own).get(), &EkCmdSender::GetJobParams(0), sizeof(JobParamBlock)),
                      0)
                << "the job's records are not its own";
            EkCmdSender::Start_info start = startOf("answers otherwise");
            ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
            const std::size_t before = board(0).swaths().size();
            std::vector<std::vector<std::uint8_t>> data;
            for (std::uint32_t counter = 1; counter <= kSwaths; ++counter) {
                data.push_back(swathData(3000 + 500 * counter, 100 * job + counter));
                const bool lose = b.loseAnAck && job == 0 && counter == 3;
                if (lose) {
                    SimCommandFaults lost;
                    lost.silentCount = 1;
                    board(0).setFaults(kSwath, lost);
                }
                EkCmdSender::Swath_info s = swathOf(counter, data.back());
                ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s)) << "swath " << counter;
                board(0).clearFaults();
            }
            ASSERT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
            EXPECT_TRUE(waitFor([&] { return board(0).jobState() == testkit::SimJobState::Idle; }));
            const std::vector<testkit::SimSwath> swaths = board(0).swaths();
            ASSERT_EQ(swaths.size(), before + kSwaths);
            for (std::uint32_t i = 0; i < kSwaths; ++i) {
                const testkit::SimSwath& taken = swaths[before + i];
                EXPECT_EQ(taken.counter(), i + 1);
                EXPECT_TRUE(taken.dataComplete && taken.data == data[i]) << "swath " << i + 1;
                if (!(b.loseAnAck && job == 0 && i == 2)) {
                    EXPECT_EQ(taken.dataCount, 1u) << "swath " << i + 1 << "'s data did not come once";
                }
            }
        }
    }
    board(0).setJobRecords(records);
    board(0).setSwathAckWord(SimSwathAckWord::Counter);
    board(0).setJobCreateWord(SimJobCreateWord::Session);
    setReadTimeout(0, "default", kLinkReadTimeoutMs);
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Holds the thread that logs `text` until the test lets it go, so that the
// test can take its step at that point of the thread's way; the first
// `passes` times the text is logged go by.
class LogGate {
public:
    explicit LogGate(std::string text, int passes = 0) : m_text(std::move(text)), m_passes(passes)
    {
        s_gate = this;
        m_previous = qInstallMessageHandler(&LogGate::handle);
    }
    ~LogGate()
    {
        open();
        qInstallMessageHandler(m_previous);
        s_gate = nullptr;
    }
    LogGate(const LogGate&) = delete;
    LogGate& operator=(const LogGate&) = delete;

    bool waitReached()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        return m_changed.wait_for(lock, std::chrono::seconds(15), [&] { return m_reached; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_open = true;
        m_changed.notify_all();
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        LogGate* gate = s_gate.load();
        if (gate == nullptr || message.toStdString() != gate->m_text)
            return;
        std::unique_lock<std::mutex> lock(gate->m_lock);
        if (gate->m_passes > 0) {
            --gate->m_passes;
            return;
        }
        gate->m_reached = true;
        gate->m_changed.notify_all();
        gate->m_changed.wait(lock, [&] { return gate->m_open; });
    }

    const std::string m_text;
    int m_passes;
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_reached = false;
    bool m_open = false;
    QtMessageHandler m_previous = nullptr;
    static inline std::atomic<LogGate*> s_gate{nullptr};
};

// A part of a job creation that Stop abandoned comes after the next job
// creation has asked for its first part, ahead of that part's own answer.
// The board gives each record a part of its own, so the late part begins a
// record the next creation does not hold yet: its fragments cannot tell it,
// and taken, it completes the job with only the records from there on. The
// board answered the job creation before with its session number, so the
// late part is known by the abandoned job's number and passed over; the
// next job holds exactly the board's records.
TEST_F(CmdPrintLab, AStoppedJobCreationsLatePartThatBeginsARecordIsNotTheNextJobs)
{
    constexpr std::uint32_t kLateMs = 5000;
    constexpr std::uint32_t kOwnAnswerMs = 9000;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    std::vector<testkit::SimJobRecord> records;
    for (std::uint16_t key = 1; key <= 6; ++key)
        records.push_back({key, std::vector<std::uint8_t>(100, std::uint8_t(0x40 + key))});
    board(0).setJobRecords(records);
    board(0).setJobFragmentBytes(108);

    // A job created whole: the board names its answers.
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));

    // The next one is stopped while its fourth part's answer is on its way.
    EkCmdSender::NewSessionRandom();
    setReadTimeout(0, "default", 300);
    const unsigned before = board(0).count(kJobCreate);
    const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
    {
        LogGate gate("Send_CmdNoResend->JobCreate1", 3);
        std::atomic<bool> ok{false};
        std::thread abandoned = inHost([&] { ok = EkCmdSender::CMD_JobCreate(0); });
        ASSERT_TRUE(gate.waitReached());
        SimCommandFaults late;
        late.delayMs = kLateMs;
        late.delayCount = 1;
        board(0).setFaults(kJobCreate, late);
        gate.open();
        EXPECT_TRUE(waitFor([&] { return board(0).count(kJobCreate) == before + 4; }));
        EkCmdSender::ShutAllSendCmd();
        abandoned.join();
        EkCmdSender::ClearShutAllSendCmd();
        EXPECT_TRUE(ok.load());
    }
    ASSERT_EQ(board(0).count(kJobCreate), before + 4) << "the abandoned job creation asked again";
    ASSERT_EQ(m_boards[0]->summary().counters.delayedOut, leftLate) << "the late part left before the next job";

    // The next job's first part is answered after the late part came.
    setReadTimeout(0, "default", int(kOwnAnswerMs) + 4000);
    SimCommandFaults own;
    own.delayMs = kOwnAnswerMs;
    own.delayCount = 1;
    board(0).setFaults(kJobCreate, own);
    const int session = EkCmdSender::NewSessionRandom();
    std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
    testsupport::MessageCapture log;
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    board(0).clearFaults();
    setReadTimeout(0, "default", kLinkReadTimeoutMs);
    EXPECT_TRUE(log.Has(QtDebugMsg, "JobCreate: a reply that is not this part's answer passed over, part = 0  "
                                    "BoardOder = 0"))
        << "the late part did not meet the next job creation";
    EXPECT_EQ(board(0).session(), std::uint32_t(session));
    EXPECT_EQ(std::memcmp(ExpectedJobBlock(records).get(), &EkCmdSender::GetJobParams(0), sizeof(JobParamBlock)), 0)
        << "the job's records are not the board's";
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Nothing of a job goes to a board after its cancel. Stop sets the abort
// flag and sends the cancel; a swath thread that had passed its look at the
// flag and waits for the link meanwhile must look again once it holds the
// link, or its swath and data follow the cancel. And a swath command that
// went out as the flag was set is not followed by its data.
TEST_F(CmdPrintLab, NoSwathGoesToTheBoardAfterItsCancel)
{
    constexpr std::uint16_t kPrintCancel = 16;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> data = swathData(8000, 31);
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("cancelled");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    {
        SCOPED_TRACE("a swath thread waiting for the link while the cancel goes out");
        // The cancel's answer comes late, so the cancel holds the link while
        // the swath thread waits for it.
        SimCommandFaults late;
        late.delayMs = 500;
        late.delayCount = 1;
        board(0).setFaults(kPrintCancel, late);
        std::atomic<bool> swathOk{false};
        std::atomic<bool> cancelOk{false};
        std::thread cancel;
        {
            // The thread stops right after its look at the flag, on its way
            // to the link.
            LogGate gate("Send_SwathCmdResend[7]");
            std::thread swath = inHost([&] {
                EkCmdSender::Swath_info s = swathOf(7, data);
                swathOk = EkCmdSender::CMD_SwathCreateSingle(0, s);
            });
            const bool reached = gate.waitReached();
            // Stop: the flag, then the cancel, which takes the link.
            EkCmdSender::ShutAllSendCmd();
            cancel = inHost([&] { cancelOk = EkCmdSender::CMD_PrintCancel(0); });
            EXPECT_TRUE(waitFor([&] { return board(0).count(kPrintCancel) == 1; }));
            gate.open();
            swath.join();
            EXPECT_TRUE(reached);
        }
        cancel.join();
        EXPECT_TRUE(cancelOk.load());
        EXPECT_TRUE(swathOk.load()) << "the abort flag ends the swath with true";
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
        EXPECT_EQ(board(0).swathsAfterCancel(), 0u) << "a swath reached the board after its cancel";
        EXPECT_EQ(board(0).count(kSwath), 0u);
        board(0).clearFaults();
    }
    {
        SCOPED_TRACE("the flag set while the swath command goes out");
        EkCmdSender::ClearShutAllSendCmd();
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        // Stop comes as the board takes the command, before the link has
        // brought its acknowledgement back.
        board(0).setRequestWatcher([](std::uint16_t index) {
            if (index == kSwath)
                EkCmdSender::ShutAllSendCmd();
        });
        EkCmdSender::Swath_info s = swathOf(8, data);
        EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
        board(0).setRequestWatcher(nullptr);
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        const std::vector<testkit::SimSwath> swaths = board(0).swaths();
        ASSERT_EQ(swaths.size(), 1u);
        EXPECT_EQ(swaths[0].dataCount, 0u) << "the swath's data went out after Stop";
        EXPECT_EQ(board(0).swathsAfterCancel(), 0u);
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The same holds for the print start and the print end: a thread that had
// passed its look at the flag and then waited for the link (held by Stop's
// cancel) finds the flag set once it holds the link. Each is stopped right
// after it took the link, the flag is set, and nothing may reach the board.
TEST_F(CmdPrintLab, NeitherPrintStartNorPrintEndGoesToTheBoardAfterItsCancel)
{
    constexpr std::uint16_t kPrintEnd = 13;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        const char* afterHold; // the line logged once the link is held
        std::uint16_t index;
        bool started; // the job's print started before the command
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"print start", "Send_CmdNoResend->PrintStart1:0", kPrintStart, false,
         [] {
             EkCmdSender::Start_info start = startOf("stopped before its start");
             return EkCmdSender::CMD_PrintStart(0, start);
         }},
        {"print end", "Send_CmdNoResend_PrintEnd1", kPrintEnd, true,
         [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EkCmdSender::ClearShutAllSendCmd();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        if (c.started) {
            EkCmdSender::Start_info start = startOf("started");
            ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        }
        const testkit::SimJobState before = board(0).jobState();
        const std::size_t sent = board(0).count(c.index);
        std::atomic<bool> ok{false};
        {
            LogGate gate(c.afterHold);
            std::thread command = inHost([&] { ok = c.command(); });
            const bool reached = gate.waitReached();
            EkCmdSender::ShutAllSendCmd();
            gate.open();
            command.join();
            ASSERT_TRUE(reached);
        }
        EXPECT_TRUE(ok.load()) << "the abort flag ends the command with true";
        EXPECT_EQ(board(0).count(c.index), sent) << "the command went to the board after Stop";
        EXPECT_EQ(board(0).jobState(), before);
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
    }
    EkCmdSender::ClearShutAllSendCmd();
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Replies naming another command index are retried, but a swath outlasts
// only 50 of them: the 51st ends it with false.
TEST_F(CmdPrintLab, ASwathGivesUpAfterFiftyOneRepliesOfAnotherIndex)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    SimCommandFaults wrongIndex;
    wrongIndex.replyIndex = 13;
    board(0).setFaults(kSwath, wrongIndex);
    const std::vector<std::uint8_t> data = swathData(600, 2);
    EkCmdSender::Swath_info s = swathOf(9, data);
    EXPECT_FALSE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    // Each reply sent the swath and its data again. (On a loaded machine a
    // command whose acknowledgement misses the link's window goes again
    // without its data, so the commands alone may number more.)
    const std::vector<testkit::SimSwath> swaths = board(0).swaths();
    ASSERT_EQ(swaths.size(), 1u);
    EXPECT_EQ(swaths[0].dataCount, 51u);
    EXPECT_GE(board(0).count(kSwath), 51u);
}

// A swath whose data cannot be written never counts as sent: the attempt
// fails and the swath goes round again by the network error's verdict, so
// nobody waits for a reply the board cannot give.
TEST_F(CmdPrintLab, ASwathWhoseDataWriteFailsIsSentAgainNotReported)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    testsupport::MessageCapture log;
    std::atomic<bool> ok{false};
    auto sender = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(4, {});
        s.data = nullptr;
        s.bufferLength = 4096; // and no data to send: the link refuses the write
        ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
    });
    EXPECT_TRUE(waitFor([&] { return board(0).count(kSwath) >= 3; }));
    EkCmdSender::ShutAllSendCmd();
    sender.join();
    EXPECT_TRUE(ok.load()) << "the abort flag ends the loop";
    for (const auto& swath : board(0).swaths())
        EXPECT_FALSE(swath.dataComplete);
    EXPECT_TRUE(log.Has(QtDebugMsg, "Send_SwathData Erro Erro Erro netErrorcode = 0   boardorder = 0  sendProcess=0"));
    for (const auto& m : log.Messages())
        EXPECT_EQ(m.second.rfind("Can not Recv", 0), std::string::npos) << "no read after a failed data write";
}

// A board that keeps asking for one place of a swath's data holds the swath
// in its data send, and the board's link with it. The operator's stop ends
// that send at once (not after the link's limit for a board that gets no
// further), and the swath ends by the abort flag.
TEST_F(CmdPrintLab, AStopEndsASwathWhoseDataTheBoardKeepsAskingFor)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    testkit::SimFaults hold;
    hold.holdDataAt = 30000;
    m_boards[0]->setFaults(hold);
    const std::vector<std::uint8_t> data = swathData(200000, 5);
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    auto sender = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(6, data);
        ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
        done = true;
    });
    const bool asked =
        waitFor([&] { return m_boards[0]->summary().counters.resendRequests >= 30; });
    EXPECT_TRUE(asked) << "the board never kept asking";
    EkCmdSender::ShutAllSendCmd();
    EXPECT_TRUE(waitFor([&] { return done.load(); }, std::chrono::seconds(10)))
        << "the stop waited for the swath's data";
    sender.join();
    EXPECT_TRUE(ok.load()) << "the abort flag ends the swath";
    for (const auto& swath : board(0).swaths())
        EXPECT_FALSE(swath.dataComplete);
}

// A Stop while a swath's data goes out, on a board that puts 0 where the
// request's number belongs: at the data's start, in its middle and a few
// fragments before its end, the link stops short of the last byte, and the
// board, short of bytes, never answers that copy. The copy is owed nothing:
// the next job's first swath waits for no answer of it.
TEST_F(CmdPrintLab, AStopInsideASwathsDataCostsTheNextJobsFirstSwathNothing)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    board(0).setSequenceEcho(testkit::SimSequenceEcho::Zero);
    EkCmdSender::SetSwathReadTimeout(5000);
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    constexpr std::size_t kLength = 200000;
    const std::vector<std::uint8_t> data = swathData(kLength, 41);
    const std::vector<std::uint8_t> small = swathData(3000, 43);
    const std::pair<const char*, std::uint64_t> moments[] = {
        {"at the data's start", 0},
        {"in its middle", kLength / 2},
        {"a few fragments before its end", kLength - 8000},
    };
    for (const auto& [moment, heldAt] : moments) {
        SCOPED_TRACE(moment);
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("stopped in the data");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        EkCmdSender::Swath_info first = swathOf(1, small);
        ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, first));
        // The board takes no byte past `heldAt` and keeps asking for it; the
        // link, paced, is sent back there long before its last byte.
        testkit::SimFaults hold;
        hold.holdDataAt = heldAt;
        m_boards[0]->setFaults(hold);
        limitSendSpeed(0, true);
        const std::uint64_t asksBefore = m_boards[0]->summary().counters.resendRequests;
        auto sender = inHost([&] {
            EkCmdSender::Swath_info s = swathOf(2, data);
            EkCmdSender::CMD_SwathCreateSingle(0, s);
        });
        EXPECT_TRUE(waitFor([&] { return m_boards[0]->summary().counters.resendRequests > asksBefore; },
                            std::chrono::seconds(30)))
            << "the board never asked for the held data";
        EkCmdSender::ShutAllSendCmd();
        sender.join();
        m_boards[0]->setFaults(testkit::SimFaults{});
        limitSendSpeed(0, false);
        EkCmdSender::CMD_PrintCancel(0);
        EkCmdSender::ClearShutAllSendCmd();
        const std::vector<testkit::SimSwath> held = board(0).swaths(false);
        ASSERT_FALSE(held.empty());
        EXPECT_EQ(held.back().counter(), 2u);
        EXPECT_FALSE(held.back().dataComplete) << "the board took the stopped swath whole";

        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info next = startOf("after the stop");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, next));
        EkCmdSender::Swath_info s1 = swathOf(1, small);
        testsupport::MessageCapture log;
        EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s1));
        EXPECT_FALSE(log.Has(QtDebugMsg, "Swath[1] waits for 1 answers of a stopped job   boardorder = 0"))
            << "the next job's first swath waited for the stopped copy";
        EkCmdSender::Swath_info s2 = swathOf(2, small);
        EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
        EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A swath longer than one write of the link can carry fails at once: no
// command goes out, and nothing is resent until an abort.
TEST_F(CmdPrintLab, ASwathLongerThanOneWriteFailsWithoutSending)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{true};
    auto sender = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(5, {});
        s.data = nullptr; // never read: nothing may be sent
        s.bufferLength = std::uint64_t(INT32_MAX) + 1;
        ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
        done = true;
    });
    const bool endedByItself = waitFor([&] { return done.load(); });
    EkCmdSender::ShutAllSendCmd();
    sender.join();
    EXPECT_TRUE(endedByItself) << "the command kept retrying until the abort";
    EXPECT_FALSE(ok.load());
    EXPECT_EQ(board(0).count(kSwath), 0u);
}

// The abort flag ends every retrying loop with true at its next check and
// keeps print end from sending.
TEST_F(CmdPrintLab, TheAbortFlagEndsTheRetryingLoops)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    SimCommandFaults retry;
    retry.result = 2; // state 8: retried for ever
    const std::vector<std::uint8_t> data = swathData(1000, 1);
    struct Case {
        const char* name;
        std::uint16_t index;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"job create", kJobCreate, [] { return EkCmdSender::CMD_JobCreate(0); }},
        {"print start", kPrintStart, [] {
             EkCmdSender::Start_info s = startOf(nullptr);
             return EkCmdSender::CMD_PrintStart(0, s);
         }},
        {"swath", kSwath, [&] {
             EkCmdSender::Swath_info s = swathOf(1, data);
             return EkCmdSender::CMD_SwathCreateSingle(0, s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EkCmdSender::ClearShutAllSendCmd();
        board(0).setFaults(c.index, retry);
        const unsigned before = board(0).count(c.index);
        std::atomic<bool> ok{false};
        auto t = inHost([&] { ok = c.call(); });
        EXPECT_TRUE(waitFor([&] { return board(0).count(c.index) >= before + 2; }));
        EkCmdSender::ShutAllSendCmd();
        t.join();
        EXPECT_TRUE(ok.load());
        board(0).clearFaults();
    }

    const unsigned ends = board(0).count(13);
    EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
    EXPECT_EQ(board(0).count(13), ends) << "print end with the flag set sends nothing";
}

// Print end asks again, after its pause, while the board's answer is
// rejected with state 0 (a board result the rule does not list) or 7
// (another command's reply), and while the board stays silent; any other
// rejection ends it with false after one request. A board result that other
// commands take as done is a failure here. The copies are judged as the
// board took them: every copy the console sent and no other, each after its
// pause. A copy still on its way when the command returns (it took a late
// answer to the copy before, which answers the same request) is this row's:
// the row waits for it, and for its answer to reach the link, where the
// next command's first hold drops it.
TEST_F(CmdPrintLab, PrintEndRetriesStatesZeroAndSevenAndFailsOnAnyOther)
{
    constexpr std::uint16_t kPrintEnd = 13;
    constexpr auto kPause = std::chrono::milliseconds(2000);
    // A copy the board leaves unanswered waits the whole read: short, to
    // keep the rows short. A copy it answers needs no short read, and a
    // long one keeps a slow answer from passing for a missing one.
    constexpr int kUnansweredReadMs = 300;
    connectBoards(1);
    if (HasFatalFailure())
        return;

    // The print ends the board took, in order, and when each reached it
    // (none came before).
    const auto printEnds = [&] {
        std::vector<std::vector<std::uint8_t>> frames;
        for (std::vector<std::uint8_t>& r : board(0).requests())
            if (r.size() >= 4 && plat::loadLe16(r.data() + 2) == kPrintEnd)
                frames.push_back(std::move(r));
        return frames;
    };
    ASSERT_EQ(printEnds().size(), 0u);
    std::mutex arrivalsLock;
    std::vector<Clock::time_point> arrivals;
    board(0).setRequestWatcher([&](std::uint16_t index) {
        if (index == kPrintEnd) {
            std::lock_guard<std::mutex> lock(arrivalsLock);
            arrivals.push_back(Clock::now());
        }
    });

    const auto result = [](std::uint16_t r) {
        SimCommandFaults f;
        f.result = r;
        return f;
    };
    SimCommandFaults wrongIndex;
    wrongIndex.replyIndex = 14;
    SimCommandFaults wrongTag;
    wrongTag.wrongTag = true;
    SimCommandFaults silentTwice;
    silentTwice.silentCount = 2;
    SimCommandFaults short8;
    short8.truncateTo = 8;
    // The first answer comes after its copy's read has ended: the next copy
    // reads it, and each copy after reads the answer of the one before, so
    // the command ends on an answer while its last copy is on its way.
    SimCommandFaults lateFirst = result(1);
    lateFirst.delayMs = 1000;
    lateFirst.delayCount = 1;
    struct Case {
        const char* name;
        SimCommandFaults faults;
        bool retried;
        int readMs;
    };
    const Case cases[] = {
        {"board result 9 (unlisted: state 0)", result(9), true, kLinkReadTimeoutMs},
        {"board result 1 (unlisted: state 0)", result(1), true, kLinkReadTimeoutMs},
        {"board result 1, the first answer late", lateFirst, true, kUnansweredReadMs},
        {"reply of print cancel's index (state 7)", wrongIndex, true, kUnansweredReadMs},
        {"silent twice", silentTwice, true, kUnansweredReadMs},
        {"board result 2 (state 8)", result(2), false, kLinkReadTimeoutMs},
        {"board result 20 (state 12)", result(20), false, kLinkReadTimeoutMs},
        {"board result 6 (state 20)", result(6), false, kLinkReadTimeoutMs},
        {"wrong tag (state 1)", wrongTag, false, kLinkReadTimeoutMs},
        {"a reply cut to 8 bytes (state 4)", short8, false, kLinkReadTimeoutMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        setReadTimeout(0, "default", c.readMs);
        const std::size_t earlier = printEnds().size();
        const unsigned before = board(0).count(kPrintEnd);
        board(0).setFaults(kPrintEnd, c.faults);
        std::thread release;
        if (c.retried)
            release = clearFaultsAfter(board(0), kPrintEnd, before + 2);
        testsupport::MessageCapture log;
        const auto start = Clock::now();
        const bool ok = EkCmdSender::CMD_PrintEnd(0, 0, 0);
        if (release.joinable())
            release.join();
        // Each copy is written right after this line.
        const auto messages = log.Messages();
        const auto sent = static_cast<std::size_t>(std::count_if(
            messages.begin(), messages.end(), [](const auto& m) { return m.second == "Send_CmdNoResend_PrintEnd1"; }));
        EXPECT_TRUE(waitFor([&] { return printEnds().size() >= earlier + sent; }))
            << "the board did not take all " << sent << " copies the console sent";
        EXPECT_TRUE(hostHasTakenIn(0, kPrintEnd));

        const std::vector<std::vector<std::uint8_t>> frames = printEnds();
        const std::vector<std::vector<std::uint8_t>> copies(
            frames.begin() + std::ptrdiff_t(std::min(earlier, frames.size())), frames.end());
        EXPECT_EQ(copies.size(), sent) << "the board took another number of copies than the console sent";
        for (const std::vector<std::uint8_t>& copy : copies)
            EXPECT_EQ(copy, copies.front()) << "a copy is not the request the first one was";
        if (c.retried) {
            EXPECT_TRUE(ok);
            EXPECT_GE(copies.size(), 3u) << "two rejected, then the one the board answered rightly";
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(copies.size(), 1u);
        }
        // The pause comes before every copy, the first included: however
        // late a copy reached the board, the n-th cannot have come before n
        // pauses had passed.
        std::lock_guard<std::mutex> lock(arrivalsLock);
        if (arrivals.size() < earlier + copies.size()) {
            ADD_FAILURE() << "a copy the board took was not seen coming";
            continue;
        }
        for (std::size_t n = 1; n <= copies.size(); ++n) {
            const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(arrivals[earlier + n - 1] - start);
            EXPECT_GE(at, static_cast<int>(n) * kPause) << "copy " << n << " came " << at.count() << " ms in";
        }
    }
    board(0).setRequestWatcher(nullptr);
    board(0).clearFaults();
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Pause, resume and cancel give a board that never answers up by its
// silence, as the job's commands do: once an attempt begun after half a
// minute without a reply goes unanswered too, each ends with false (no board
// confirmed it). Here the silence clock passes the bound as the first frame
// reaches the board: the second attempt is the last, where pause and resume
// went on to twenty attempts of a whole read each, and the cancel wrote
// twenty-one frames and took the last write's result for the board's
// answer.
TEST_F(CmdPrintLab, PauseResumeAndCancelEndAgainstASilentBoard)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    SimCommandFaults silent;
    silent.silentCount = 1000;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});

    struct Case {
        const char* name;
        std::uint16_t index;
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"pause", 14, [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"resume", 15, [] { return EkCmdSender::CMD_PrintResume(0); }},
        {"cancel", 16, [] { return EkCmdSender::CMD_PrintCancel(0); }},
    };
    // Time enough for the board to take the frame (and move the clock)
    // before the attempt's read gives up.
    setReadTimeout(0, "default", 2000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A board that answered: no silence is left from the row before
        // (a command pressed into one goes on counting from it).
        board(0).clearFaults();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        board(0).setFaults(c.index, silent);
        SilenceClockInUse clock;
        board(0).setRequestWatcher([&c](std::uint16_t index) {
            if (index == c.index && g_silenceAheadMs.load() == 0)
                g_silenceAheadMs = 31000;
        });
        const auto from = SilenceClock();
        EXPECT_FALSE(c.command()) << "a command no board answered reported success";
        const auto quiet = SilenceClock() - from;
        board(0).setRequestWatcher(nullptr);
        EXPECT_EQ(board(0).count(c.index), 2u);
        EXPECT_GE(quiet, kQuietBoardLimit) << "given up before the board's silence reached the bound";
    }

    // A rejection with a state of its own ends pause at once; state 0 (board
    // result 1) is asked again. Answers come now: a slow one must not pass
    // for a missing one.
    setReadTimeout(0, "default", 5000);
    board(0).clearFaults();
    SimCommandFaults refused;
    refused.result = 5;
    board(0).setFaults(14, refused);
    EXPECT_FALSE(EkCmdSender::CMD_PrintPause(0));
    EXPECT_EQ(board(0).count(14), 3u);
    // State 0 is asked again up to twenty answers, never taken as an answer.
    SimCommandFaults unknown;
    unknown.result = 1;
    board(0).setFaults(14, unknown);
    EXPECT_FALSE(EkCmdSender::CMD_PrintPause(0));
    EXPECT_EQ(board(0).count(14), 23u);
    board(0).clearFaults();
    EXPECT_TRUE(EkCmdSender::CMD_PrintPause(0));
    EXPECT_EQ(board(0).count(14), 24u);

    // A board that answers every cancel with a result that asks for it again
    // (state 0) is given up after twenty such answers, not asked for ever.
    board(0).setFaults(16, unknown);
    const unsigned cancels = board(0).count(16);
    EXPECT_FALSE(EkCmdSender::CMD_PrintCancel(0));
    EXPECT_EQ(board(0).count(16) - cancels, 20u);
    board(0).clearFaults();
}

// A print command to board 0, as the command tables run it: its name, the
// request's frame index on the board, and the call.
struct PrintCommand {
    const char* name;
    std::uint16_t index;
    std::function<bool()> command;
};

// The job's own commands, each once: job create, print start (under
// `jobName`), print end, print cancel.
std::vector<PrintCommand> PrintCommands(const char* jobName)
{
    return {
        {"job create", kJobCreate, [] { return EkCmdSender::CMD_JobCreate(0); }},
        {"print start", kPrintStart, [jobName] {
             EkCmdSender::Start_info s = startOf(jobName);
             return EkCmdSender::CMD_PrintStart(0, s);
         }},
        {"print end", 13, [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }},
        {"print cancel", 16, [] { return EkCmdSender::CMD_PrintCancel(0); }},
    };
}

// Every command gives a board that has stopped answering up within 30 to
// 40.5 s of its silence, however its attempts fall: no read waits past 40 s
// of silence and no attempt begins after them. Here the silence clock jumps
// to 36 s of silence as the command's first frame reaches the board, so the
// attempt under way began inside the bound and its read (3 s; a swath's
// 10 s) ends at 39 s or later; the next attempt, begun past the bound, would
// wait a whole read more. A cancel was given up 42 to 44.5 s into the silence
// that way, a print end (a 2 s pause before every attempt) at 45 s, a pause
// or resume after twenty whole reads.
TEST_F(CmdPrintLab, EveryCommandGivesAQuietBoardUpWithinFortySecondsOfSilence)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<std::uint8_t> data = swathData(3000, 17);
    std::vector<PrintCommand> cases = PrintCommands("quiet");
    cases.insert(cases.begin() + 2, PrintCommand{"swath", kSwath, [&data] {
                                                     EkCmdSender::Swath_info s = swathOf(1, data);
                                                     return EkCmdSender::CMD_SwathCreateSingle(0, s);
                                                 }});
    cases.push_back({"pause", 14, [] { return EkCmdSender::CMD_PrintPause(0); }});
    cases.push_back({"resume", 15, [] { return EkCmdSender::CMD_PrintResume(0); }});
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    setReadTimeout(0, "default", 3000);
    SimCommandFaults silent;
    silent.silentCount = 1000;
    for (const PrintCommand& c : cases) {
        SCOPED_TRACE(c.name);
        // A job the board answered: no silence is left from the row before.
        board(0).clearFaults();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        board(0).setFaults(c.index, silent);
        SilenceClockInUse clock;
        const auto from = SilenceClock();
        // 36 s from the command's start, whenever its first frame comes (a
        // print end pauses 2 s before it).
        board(0).setRequestWatcher([&c, from](std::uint16_t index) {
            if (index == c.index && g_silenceAheadMs.load() == 0)
                g_silenceAheadMs = 36000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               BoardSilence::Clock::now() - from)
                                               .count();
        });
        EXPECT_FALSE(c.command()) << "a command no board answered reported success";
        const auto quiet = SilenceClock() - from;
        board(0).setRequestWatcher(nullptr);
        EXPECT_GE(board(0).count(c.index), 1u);
        EXPECT_GE(quiet, kQuietBoardLimit);
        EXPECT_LE(quiet, std::chrono::milliseconds(40500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count() << " ms of silence";
    }
    board(0).clearFaults();
}

// Every print command waits the command read (7 s) for each reply, whatever
// the link's last exchange left there: a swath leaves its 10 s wait. Here a
// swath has just gone out, and the board answers the command's first request
// 8.5 s late. A command that waited the swath's 10 s would take that answer
// and ask once; one that waits 7 s gives the first request up and asks
// again (its second request is answered at once). Against a quiet board the
// longer reads put the attempt that finds the silence bound passed a read
// later: a board quiet at a job create after a job of swaths was given up
// some 43 s into its silence instead of within 40.
TEST_F(CmdPrintLab, EachPrintCommandWaitsTheCommandReadNotTheSwathsTen)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const std::vector<PrintCommand> cases = PrintCommands("late answer");
    // Records that fit one reply: the job creation asks once when answered.
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 91);
    std::uint32_t counter = 1;
    for (const PrintCommand& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("swaths before");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        EkCmdSender::Swath_info s = swathOf(counter++, data);
        ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
        void* link = nullptr;
        ASSERT_TRUE(EkCmdSender::FindLink(0, link, "default"));
        ASSERT_EQ(Net_ReadTimeoutOf(link), 10000) << "the swath left no 10 s read on the link";

        SimCommandFaults late;
        late.delayMs = 8500;
        late.delayCount = 1;
        board(0).setFaults(c.index, late);
        const unsigned before = board(0).count(c.index);
        // Requests of the command after its first.
        const auto repeats = [&] { return int(board(0).count(c.index)) - int(before) - 1; };
        const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
        EXPECT_TRUE(c.command());
        // The request sent again may be answered by the late answer already
        // waiting on the link, before the board has taken the request.
        EXPECT_TRUE(waitFor([&] { return repeats() >= 1; }))
            << "the first request's read outlasted the command read";
        // The late answer, if still to come, waits on the link for the next
        // row's first command, which drops it.
        EXPECT_TRUE(waitFor([&] { return m_boards[0]->summary().counters.delayedOut > leftLate; }));
        EXPECT_TRUE(hostHasTakenIn(0, c.index));
        EXPECT_EQ(repeats(), 1);
    }
    board(0).clearFaults();
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Places a parameter in box 0, the current one.
void setParam(const std::string& uid, int value)
{
    auto param = std::make_unique<EkParam>(uid, uid, "remark of " + uid, QVariant(value));
    param->m_boxIndex = 0;
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

TEST_F(CmdPrintLab, PrintStartSelectsTheHeadsFromTheParameters)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    struct Case {
        int headSel;
        int headCount;
        std::uint32_t expected;
    };
    // The selection is a mask, bit i for head i, as the engine shares out
    // the data: the board is told the same heads, all of its own for 0 or
    // for a mask that names none of them (head 3 or 4 on a two-head board,
    // head 4 on a three-head one).
    const Case cases[] = {{0, 2, 3}, {1, 2, 1}, {2, 2, 2}, {4, 2, 3},  {8, 2, 3},
                          {0, 3, 7}, {1, 3, 1}, {2, 3, 2}, {4, 3, 4},  {8, 3, 7},
                          {0, 4, 15}, {1, 4, 1}, {2, 4, 2}, {4, 4, 4}, {8, 4, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.headSel) + " " + std::to_string(c.headCount));
        setParam("print.head.sel", c.headSel);
        setParam("curr.board.head.count", c.headCount);
        EkCmdSender::Start_info s = startOf("heads");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, s));
        EXPECT_EQ(s.headSelect, c.expected);
        const std::vector<std::uint8_t> start = board(0).printStart();
        ASSERT_EQ(start.size(), 285u);
        EXPECT_EQ(plat::loadLe32(&start[20 + 247 + 4]), c.expected);
    }
    g_paramMgr.GetBoxParams(0).erase("print.head.sel");
    g_paramMgr.GetBoxParams(0).erase("curr.board.head.count");
}

TEST_F(CmdPrintLab, CommandsWithoutALinkFail)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    testsupport::MessageCapture log;
    EkCmdSender::Start_info start = startOf(nullptr);
    EXPECT_FALSE(EkCmdSender::CMD_PrintStart(3, start));
    EXPECT_FALSE(EkCmdSender::StartPrintShort(3));
    EXPECT_FALSE(log.Has(QtDebugMsg, "not find sockets")) << "the two print starts say nothing of it";
    EXPECT_FALSE(EkCmdSender::CMD_JobCreate(3));
    EXPECT_TRUE(log.Has(QtDebugMsg, "not find sockets"));
    EXPECT_TRUE(EkCmdSender::StartPrintShort(0));
    EXPECT_EQ(board(0).count(kPrintStart), 1u);
}

// A stop ends a print end in its pause between two attempts at once, not
// when the pause is over: whoever waits for the board thread that sends it
// (a closing window among them) gets it back without the pause.
TEST_F(CmdPrintLab, AStopEndsAPrintEndInItsPauseAtOnce)
{
    constexpr std::uint16_t kPrintEnd = 13;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    EkCmdSender::ClearShutAllSendCmd();
    // Board result 9 is state 0: the print end asks again after its pause.
    SimCommandFaults refused;
    refused.result = 9;
    board(0).setFaults(kPrintEnd, refused);
    const unsigned before = board(0).count(kPrintEnd);
    std::atomic<bool> ended{false};
    std::atomic<bool> ok{false};
    std::thread command = inHost([&] {
        ok = EkCmdSender::CMD_PrintEnd(0, 0, 0);
        ended = true;
    });
    // The first request has reached the board; its refusal starts the pause.
    const bool asked = waitFor([&] { return board(0).count(kPrintEnd) > before; });
    EkCmdSender::ShutAllSendCmd();
    // A generous deadline, still far below the pause the command would sit out.
    EXPECT_TRUE(waitFor([&] { return ended.load(); }, std::chrono::milliseconds(1000)))
        << "the print end sat out its pause after the stop";
    command.join();
    EkCmdSender::ClearShutAllSendCmd();
    board(0).clearFaults();
    ASSERT_TRUE(asked);
    EXPECT_TRUE(ok.load()) << "a stop ends the print end with true";
    EXPECT_EQ(board(0).count(kPrintEnd), before + 1) << "the print end went to the board after the stop";
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A swath whose answer comes after its read gave up goes out twice, and the
// board answers both copies; the next swath's first copy is lost inside the
// board. Whatever the board's acknowledgements carry (the counter, the
// counter of the swath before, 0, a constant 1), the first swath's second
// answer arriving while the next swath waits is that first swath's, not the
// next one's: taken, the next swath would end as printed without ever
// reaching the board. One board of each kind, side by side, each after a
// job of one swath (in a connection's first job, swath 1's copy sent again
// shows nothing by its number: a board putting back the number before in
// its swath answers answers it so): every swath reaches its board and is
// taken once, with its data.
TEST_F(CmdPrintLab, ALateSecondAnswerOfASwathSentTwiceIsNotTheNextSwaths)
{
    using testkit::SimSwathAckWord;
    struct Row {
        const char* name;
        SimSwathAckWord word;
    };
    const Row rows[] = {
        {"the counter", SimSwathAckWord::Counter},
        {"the swath before", SimSwathAckWord::Previous},
        {"zero", SimSwathAckWord::Zero},
        {"a plain done (1)", SimSwathAckWord::One},
    };
    constexpr int kRows = int(std::size(rows));
    // Past the swath's 10 s read: the swath goes out again first.
    constexpr std::uint32_t kLateMs = 11000;
    constexpr std::uint32_t kSwaths = 3;
    connectBoards(kRows);
    if (HasFatalFailure())
        return;
    EkCmdSender::NewSessionRandom();
    std::vector<std::vector<std::uint8_t>> data;
    for (std::uint32_t k = 0; k < kSwaths; ++k)
        data.push_back(swathData(20000 + 3000 * k, 60 + k));
    std::vector<std::atomic<int>> failedAt(kRows);
    std::vector<std::thread> threads;
    for (int b = 0; b < kRows; ++b) {
        board(b).setSwathAckWord(rows[b].word);
        threads.push_back(inHost([&, b] {
            EkCmdSender::Start_info start = startOf("one swath");
            EkCmdSender::Swath_info s = swathOf(1, data[0]);
            failedAt[std::size_t(b)] = EkCmdSender::CMD_JobCreate(b) && EkCmdSender::CMD_PrintStart(b, start)
                    && EkCmdSender::CMD_SwathCreateSingle(b, s) && EkCmdSender::CMD_PrintEnd(b, 0, 0)
                ? 0
                : -3;
        }));
    }
    for (auto& t : threads)
        t.join();
    threads.clear();
    std::vector<std::size_t> swathsBefore;
    for (int b = 0; b < kRows; ++b) {
        ASSERT_EQ(failedAt[std::size_t(b)].load(), 0) << rows[b].name << ": the job of one swath failed";
        swathsBefore.push_back(board(b).swaths(false).size());
    }
    EkCmdSender::NewSessionRandom();
    for (int b = 0; b < kRows; ++b) {
        SimCommandFaults late;
        late.delayMs = kLateMs;
        late.delayCount = 1;
        board(b).setFaults(kSwath, late);
        board(b).dropSwathCopy(2);
        threads.push_back(inHost([&, b] {
            EkCmdSender::Start_info start = startOf("late second answer");
            if (!EkCmdSender::CMD_JobCreate(b) || !EkCmdSender::CMD_PrintStart(b, start)) {
                failedAt[std::size_t(b)] = -1;
                return;
            }
            for (std::uint32_t counter = 1; counter <= kSwaths; ++counter) {
                EkCmdSender::Swath_info s = swathOf(counter, data[counter - 1]);
                if (!EkCmdSender::CMD_SwathCreateSingle(b, s)) {
                    failedAt[std::size_t(b)] = int(counter);
                    return;
                }
            }
            if (!EkCmdSender::CMD_PrintEnd(b, 0, 0))
                failedAt[std::size_t(b)] = -2;
        }));
    }
    for (auto& t : threads)
        t.join();
    for (int b = 0; b < kRows; ++b) {
        SCOPED_TRACE(rows[b].name);
        EXPECT_EQ(failedAt[std::size_t(b)].load(), 0) << "a command failed";
        const std::vector<testkit::SimSwath> all = board(b).swaths();
        const std::vector<testkit::SimSwath> swaths(all.begin() + std::ptrdiff_t(swathsBefore[std::size_t(b)]),
                                                    all.end());
        EXPECT_EQ(swaths.size(), std::size_t(kSwaths)) << "a swath did not reach the board, or came twice";
        if (swaths.size() != std::size_t(kSwaths))
            continue;
        for (std::uint32_t k = 0; k < kSwaths; ++k) {
            EXPECT_EQ(swaths[k].counter(), k + 1);
            EXPECT_TRUE(swaths[k].dataComplete && swaths[k].data == data[k]) << "swath " << k + 1;
        }
        EXPECT_GE(swaths[0].repeats, 1u) << "the first swath went out once: its answer was not late";
        EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
    }
}

// A board that answers nothing of a new job's creation while it keeps
// sending the last answer of the job before: every such answer is passed
// over, and the attempt still ends at its read's time, so the request goes
// out again; the board answers the request sent again, and the job gets
// exactly its own records.
TEST_F(CmdPrintLab, AJobCreationAsksAgainWhileOldAnswersKeepComing)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    // Records split over several parts, the last one beginning inside a
    // record: an old last part carries no part this job may take.
    std::vector<testkit::SimJobRecord> records = {{1, std::vector<std::uint8_t>(1500, 0x31)},
                                                  {2, std::vector<std::uint8_t>(1500, 0x32)}};
    board(0).setJobRecords(records);
    board(0).setJobFragmentBytes(700);
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));

    for (auto& r : records)
        for (auto& byte : r.data)
            byte = std::uint8_t(byte ^ 0x5A);
    board(0).setJobRecords(records);
    // Old answers come much more often than a read waits.
    setReadTimeout(0, "default", 2000);
    board(0).repeatJobCreateAnswer(200, 1);
    const unsigned before = board(0).count(kJobCreate);
    const int session = EkCmdSender::NewSessionRandom();
    std::memset(&EkCmdSender::GetJobParams(0), 0, sizeof(JobParamBlock));
    testsupport::MessageCapture log;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    std::thread creation = inHost([&] {
        ok = EkCmdSender::CMD_JobCreate(0);
        done = true;
    });
    // A hang limit: a creation that never asks again is ended by Stop.
    const bool ended = waitFor([&] { return done.load(); }, std::chrono::seconds(60));
    if (!ended)
        EkCmdSender::ShutAllSendCmd();
    creation.join();
    EkCmdSender::ClearShutAllSendCmd();
    setReadTimeout(0, "default", kLinkReadTimeoutMs);
    EXPECT_TRUE(ended) << "the request never went out again";
    EXPECT_TRUE(ok.load());
    EXPECT_GE(board(0).count(kJobCreate) - before, 2u);
    EXPECT_TRUE(log.Has(QtDebugMsg, "JobCreate: a reply that is not this part's answer passed over, part = 0  "
                                    "BoardOder = 0"))
        << "no old answer met the job creation";
    EXPECT_EQ(board(0).session(), std::uint32_t(session));
    EXPECT_EQ(std::memcmp(ExpectedJobBlock(records).get(), &EkCmdSender::GetJobParams(0), sizeof(JobParamBlock)), 0)
        << "the job's records are not its own";
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A swath's data send that fails once the board has taken nothing for the
// silence bound (the link gives a send up only after its stall limit, 60 s
// without the board getting further) ends the swath: sent again, the swath
// and all its data would stall as long once more. Here the silence clock
// passes the bound while the data goes out, and the send fails. A send that
// fails at once goes round again (ASwathWhoseDataWriteFailsIsSentAgainNotReported).
TEST_F(CmdPrintLab, ASwathWhoseDataSendFailedAfterTheSilenceBoundEnds)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    SilenceClockInUse clock;
    // The silence clock moves on as the board takes the swath's command,
    // before its data goes.
    board(0).setRequestWatcher([](std::uint16_t index) {
        if (index == kSwath)
            g_silenceAheadMs += 31000;
    });
    testsupport::MessageCapture log;
    std::atomic<bool> done{false};
    std::atomic<bool> ok{true};
    auto sender = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(9, {});
        s.data = nullptr;
        s.bufferLength = 4096; // no data to send: the send fails
        ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
        done = true;
    });
    const bool endedByItself = waitFor([&] { return done.load(); });
    EkCmdSender::ShutAllSendCmd();
    sender.join();
    EkCmdSender::ClearShutAllSendCmd();
    board(0).setRequestWatcher(nullptr);
    EXPECT_TRUE(endedByItself) << "the swath went round again until Stop";
    EXPECT_FALSE(ok.load());
    EXPECT_EQ(board(0).count(kSwath), 1u) << "the swath went out again";
    // Given up for its silence, as any command gives a quiet board up: the
    // job's end sends such a board nothing more.
    EXPECT_TRUE(EkCmdSender::GivenUpForSilence(0)) << "the board is not marked given up";
    bool told = false;
    for (const auto& m : log.Messages())
        told = told || m.second.rfind("Send_SwathData: the board took no data for 31", 0) == 0;
    EXPECT_TRUE(told) << "no line for the swath given up";
}

// Stop's cancel goes out on the link of the swath on its way: the swath's
// answer, late, arrives while the cancel waits for its own. It is the
// swath's, not the cancel's: taken, the parser would refuse it and the
// cancel would report a failure the board never gave. The cancel's own
// answer, which comes after it, decides.
TEST_F(CmdPrintLab, StopsCancelPassesOverTheLateAnswerOfTheSwathOnItsWay)
{
    constexpr std::uint16_t kPrintCancel = 16;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("stopped");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    // Apart from the cancel's number, so that the swath's answer does not
    // carry it.
    if (GetNextCmdSn(0) == GetNextCmdSn(1))
        GetNextCmdSn(1);
    SimCommandFaults late;
    late.delayMs = 2500;
    late.delayCount = 1;
    board(0).setFaults(kSwath, late);
    SimCommandFaults later;
    later.delayMs = 5000;
    later.delayCount = 1;
    board(0).setFaults(kPrintCancel, later);
    const std::vector<std::uint8_t> data = swathData(30000, 71);
    std::atomic<bool> swathOk{false};
    std::thread swath = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(1, data);
        swathOk = EkCmdSender::CMD_SwathCreateSingle(0, s);
    });
    StopAndJoin joinSwath{swath};
    // The swath's data is at the board and its answer on its way: Stop.
    ASSERT_TRUE(waitFor([&] {
        const auto swaths = board(0).swaths(false);
        return !swaths.empty() && swaths[0].dataComplete;
    }));
    EkCmdSender::ShutAllSendCmd();
    swath.join();
    EXPECT_TRUE(swathOk.load()) << "the abort flag ends the swath";
    testsupport::MessageCapture log;
    std::atomic<bool> cancelOk{false};
    std::thread cancel = inHost([&] { cancelOk = EkCmdSender::CMD_PrintCancel(0); });
    cancel.join();
    EkCmdSender::ClearShutAllSendCmd();
    board(0).clearFaults();
    EXPECT_TRUE(cancelOk.load()) << "the cancel took another exchange's answer";
    EXPECT_TRUE(log.Has(QtDebugMsg, "PrintCancel passes over a late reply: index = 12   boardorder = 0"))
        << "the swath's answer did not meet the cancel";
    EXPECT_EQ(board(0).count(kPrintCancel), 1u);
    EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The print end, the cancel, pause and resume take only their own answer:
// a reply of another command (here every request answered under the print
// start's index, as a board whose print-start answers come late keeps
// sending them), and, once the board has shown that it puts the request's
// number back, a reply of the command's own index under another number (an
// earlier job's print end answered late), answers none of them and is no
// word from the board about it. Each gives up, with false, within 30 to
// 40.5 s of its first attempt. Taking such a reply, the print end went on
// asking as long as they came (still trying after 54 s of them) or ended
// "confirmed" by another job's answer, and the cancel, pause and resume
// ended on another command's refusal or success.
TEST_F(CmdPrintLab, PrintEndCancelPauseAndResumeTakeNoReplyOfAnotherExchange)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 23);
    const std::vector<PrintCommand> commands = {
        {"print end", 13, [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }},
        {"print cancel", 16, [] { return EkCmdSender::CMD_PrintCancel(0); }},
        {"pause", 14, [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"resume", 15, [] { return EkCmdSender::CMD_PrintResume(0); }},
    };
    SimCommandFaults printStarts;
    printStarts.replyIndex = kPrintStart;
    SimCommandFaults otherNumber;
    otherNumber.wrongSequence = true;
    struct Replies {
        const char* kind;
        SimCommandFaults faults;
        // The request that finds the silence at 36 s: the attempt after it
        // is the last. From the second on, three copies go out, and the
        // third meets the other number a second time after a copy passed it
        // over: a number taken from a reply passed over would make it look
        // like the board's number that stopped changing.
        unsigned jumpAt;
    };
    const Replies replies[] = {
        {"every reply under the print start's index", printStarts, 1},
        {"every reply under another number", otherNumber, 1},
        {"every reply under another number, three copies", otherNumber, 2},
    };
    setReadTimeout(0, "default", 1000);
    for (const PrintCommand& c : commands) {
        for (const auto& [kind, faults, jumpAt] : replies) {
            SCOPED_TRACE(std::string(c.name) + ", " + kind);
            // A job whose commands and swath came back under their own
            // numbers: the board has shown that it puts them back.
            board(0).clearFaults();
            EkCmdSender::NewSessionRandom();
            ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
            EkCmdSender::Start_info start = startOf("other replies");
            ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
            EkCmdSender::Swath_info s = swathOf(1, data);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
            board(0).setFaults(c.index, faults);
            const unsigned before = board(0).count(c.index);
            SilenceClockInUse clock;
            const auto from = SilenceClock();
            // The silence is at 36 s when request `jumpAt` reaches the
            // board: the attempt after it is the last.
            std::atomic<unsigned> requests{0};
            board(0).setRequestWatcher([&c, &requests, from, jumpAt = jumpAt](std::uint16_t index) {
                if (index == c.index && ++requests == jumpAt && g_silenceAheadMs.load() == 0)
                    g_silenceAheadMs = 36000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                   BoardSilence::Clock::now() - from)
                                                   .count();
            });
            // A command that never gives up is ended after six requests, or
            // a minute: the print end by the abort flag, the cancel, pause
            // and resume (which do not look at it) by the release of their
            // link, so that the test fails rather than hangs. The links are
            // gone then: the rows after it cannot run.
            std::atomic<bool> done{false};
            std::atomic<bool> released{false};
            std::thread guard([&] {
                waitFor([&] { return done.load() || board(0).count(c.index) >= before + 6; },
                        std::chrono::seconds(60));
                if (done.load())
                    return;
                EkCmdSender::ShutAllSendCmd();
                if (waitFor([&] { return done.load(); }, std::chrono::seconds(2)))
                    return;
                released = true;
                EkCmdSender::ReleaseAllAdapt();
            });
            const bool ok = c.command();
            const auto quiet = SilenceClock() - from;
            done = true;
            guard.join();
            const bool stopped = EkCmdSender::IsShutAllSendCmd();
            EkCmdSender::ClearShutAllSendCmd();
            board(0).setRequestWatcher(nullptr);
            ASSERT_FALSE(released.load()) << "still asking after six requests answered by other replies, "
                                             "and deaf to the abort flag";
            EXPECT_FALSE(stopped) << "still asking after six requests answered by other replies";
            EXPECT_FALSE(ok) << "another exchange's reply was taken for the answer";
            EXPECT_GE(board(0).count(c.index) - before, jumpAt + 1) << "ended on another exchange's reply";
            EXPECT_GE(quiet, kQuietBoardLimit);
            EXPECT_LE(quiet, std::chrono::milliseconds(40500))
                << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count() << " ms of silence";
        }
    }
    board(0).clearFaults();
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// A board that puts the number back in its job create's, print start's and
// swath answers, but 0 in its answers of print end, cancel, pause and
// resume: 0 is no number, so each of them takes its own answer, the first
// one the board sends, and a job on it ends cleanly. Passed over as
// another exchange's answer, each command went out again and again until
// the board was given up (the print end after 40 s, "print end failed").
TEST_F(CmdPrintLab, PrintControlAnswersUnderNumber0AreTakenFromABoardThatPutsItsNumberBackElsewhere)
{
    constexpr std::uint16_t kPrintEnd = 13;
    constexpr std::uint16_t kPause = 14;
    constexpr std::uint16_t kResume = 15;
    constexpr std::uint16_t kCancel = 16;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    board(0).setSequenceEcho(testkit::SimSequenceEcho::ControlZero);
    const std::vector<std::uint8_t> data = swathData(3000, 31);
    // A command passed over its own answer goes out again after each read:
    // short reads, and a silence put ahead to 36 s at its first request, so
    // that such a command fails within seconds instead of 40.
    setReadTimeout(0, "default", 1000);
    SilenceClockInUse clock;
    const auto once = [&](const char* name, std::uint16_t index, const std::function<bool()>& command) {
        SCOPED_TRACE(name);
        const unsigned before = board(0).count(index);
        g_silenceAheadMs = 0;
        const auto from = BoardSilence::Clock::now();
        board(0).setRequestWatcher([index, from](std::uint16_t got) {
            if (got == index && g_silenceAheadMs.load() == 0)
                g_silenceAheadMs = 36000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                               BoardSilence::Clock::now() - from)
                                               .count();
        });
        const bool ok = command();
        board(0).setRequestWatcher(nullptr);
        g_silenceAheadMs = 0;
        EXPECT_TRUE(ok) << "its own answer under 0 was not taken";
        EXPECT_EQ(board(0).count(index) - before, 1u) << "it went out again after the board answered it";
    };
    // A job paused, resumed and ended.
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("number 0 in print control");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    EkCmdSender::Swath_info s1 = swathOf(1, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s1));
    once("pause", kPause, [] { return EkCmdSender::CMD_PrintPause(0); });
    once("resume", kResume, [] { return EkCmdSender::CMD_PrintResume(0); });
    EkCmdSender::Swath_info s2 = swathOf(2, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
    once("print end", kPrintEnd, [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); });
    // A job cancelled.
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info again = startOf("number 0 in print control, cancelled");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, again));
    EkCmdSender::Swath_info s3 = swathOf(1, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s3));
    once("print cancel", kCancel, [] { return EkCmdSender::CMD_PrintCancel(0); });
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The heartbeat's state query on board 0's "para" link.
bool AskBoardState()
{
    unsigned short status = 0, word = 0;
    unsigned v[4] = {};
    return EkCmdSender::QueryPrinterState(&status, &word, &v[0], &v[1], &v[2], &v[3], nullptr, 0);
}

// A board that puts the number back and whose number stops changing just
// before a print end, a Stop's cancel, a pause or a resume: from the answer
// to the job's last swath (or to the pause, or to the heartbeat's state
// query on the board's other link, the last answer before the print end's
// two seconds ran out) on, every reply carries that answer's number. A
// board may also keep the number stopped on the job's link only, the
// heartbeat's answers carrying their own numbers. The command's first copy meets its own answer under that
// earlier number and passes it over, as it would the late answer of an
// earlier exchange; the copy after it meets the same number again and takes
// it, and the link's swaths stop trusting the number. Each command goes out
// twice at most, its job goes on: ended whole, the next job after a Stop
// printed, the swath after a resume taken at its first copy. Passed over at
// every copy, each command went out until the board was given up for a
// silence it never kept: the print end "no reply", the cancel given up with
// the next job held for it, pause and resume failed and the next swath
// given up with them.
TEST_F(CmdPrintLab, PrintControlOnABoardWhoseNumberStopsChangingCostsOneCopyMore)
{
    constexpr std::uint16_t kPrintEnd = 13;
    constexpr std::uint16_t kPause = 14;
    constexpr std::uint16_t kResume = 15;
    constexpr std::uint16_t kCancel = 16;
    constexpr std::uint16_t kStateQuery = 4;
    enum class Before { PrintEnd, Stop, Pause, Resume };
    // Where the number stops: at the answer to swath 2 (for a resume, to the
    // pause) on every link; at the heartbeat's answer after swath 2, on
    // every link; at the answer to swath 2 on the job's link only, the
    // heartbeat answered after it under its own number.
    // Or it never stops: the board puts back the number of the request
    // before into its print-control answers only, the heartbeat asking its
    // state between the command's copies (each copy meets another number).
    enum class Stops { JobsAnswer, HeartbeatsAnswer, JobsAnswerOnItsLink, NumberBeforeWithHeartbeat };
    struct Row {
        const char* name;
        Before before;
        std::uint16_t index; // the command that meets the stopped number
        const char* logName;
        // Swath 3 goes out as soon as the board is paused, as the job's
        // swath thread sends it, and waits through the pause and resume.
        bool swathOnItsWay = false;
        Stops stops = Stops::JobsAnswer;
    };
    const Row rows[] = {
        {"print end after the job's last swath", Before::PrintEnd, kPrintEnd, "PrintEnd"},
        {"Stop's cancel after the last swath answered", Before::Stop, kCancel, "PrintCancel"},
        {"pause after the last swath answered", Before::Pause, kPause, "PrintPause"},
        {"pause with the next swath on its way", Before::Pause, kPause, "PrintPause", true},
        {"resume after the pause's answer", Before::Resume, kResume, "PrintResume"},
        {"print end after the heartbeat's answer", Before::PrintEnd, kPrintEnd, "PrintEnd", false,
         Stops::HeartbeatsAnswer},
        {"Stop's cancel after the heartbeat's answer", Before::Stop, kCancel, "PrintCancel", false,
         Stops::HeartbeatsAnswer},
        {"pause after the heartbeat's answer", Before::Pause, kPause, "PrintPause", false, Stops::HeartbeatsAnswer},
        {"print end, the number stopped on the job's link only, the heartbeat answered after",
         Before::PrintEnd, kPrintEnd, "PrintEnd", false, Stops::JobsAnswerOnItsLink},
        {"pause, the number stopped on the job's link only, the heartbeat answered after", Before::Pause,
         kPause, "PrintPause", false, Stops::JobsAnswerOnItsLink},
        {"print end, the number before in print-control answers, the heartbeat between the copies",
         Before::PrintEnd, kPrintEnd, "PrintEnd", false, Stops::NumberBeforeWithHeartbeat},
        {"Stop's cancel, the number before in print-control answers, the heartbeat between the copies",
         Before::Stop, kCancel, "PrintCancel", false, Stops::NumberBeforeWithHeartbeat},
        {"pause, the number before in print-control answers, the heartbeat between the copies", Before::Pause,
         kPause, "PrintPause", false, Stops::NumberBeforeWithHeartbeat},
        {"resume, the number before in print-control answers from the pause's on, the heartbeat between the "
         "copies",
         Before::Resume, kResume, "PrintResume", false, Stops::NumberBeforeWithHeartbeat},
    };
    const std::vector<std::uint8_t> data = swathData(3000, 37);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new connection each: the link's trust in the number is earned
        // afresh by a job whose answers carry their own numbers.
        PrintLab::TearDown();
        connectBoards(1);
        if (HasFatalFailure())
            return;
        board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
        // A passed-over answer holds its copy's read to the end: short reads.
        // Where each copy is answered under the number before it, a read
        // long enough that a loaded machine's answer still comes within
        // it: one that came after its read would be a lost answer, which
        // costs a copy of its own.
        setReadTimeout(0, "default", row.stops == Stops::NumberBeforeWithHeartbeat ? 3000 : 1000);
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("number stops changing");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        EkCmdSender::Swath_info s1 = swathOf(1, data);
        ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s1));
        const bool numberBefore = row.stops == Stops::NumberBeforeWithHeartbeat;
        if (numberBefore) {
            EkCmdSender::Swath_info s2 = swathOf(2, data);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
            // The pause answered under its own number: the resume after it
            // still knows the board's command answers as numbered.
            if (row.before == Before::Resume)
                ASSERT_TRUE(EkCmdSender::CMD_PrintPause(0));
            board(0).setSequenceEcho(testkit::SimSequenceEcho::ControlOneBehind);
        } else if (row.before == Before::Resume) {
            EkCmdSender::Swath_info s2 = swathOf(2, data);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
            board(0).freezeSequenceAtCommand(kPause);
            ASSERT_TRUE(EkCmdSender::CMD_PrintPause(0));
        } else if (row.stops == Stops::HeartbeatsAnswer) {
            EkCmdSender::Swath_info s2 = swathOf(2, data);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
            board(0).freezeSequenceAtCommand(kStateQuery);
            ASSERT_TRUE(AskBoardState());
        } else {
            board(0).setFrozenOnItsLinkOnly(row.stops == Stops::JobsAnswerOnItsLink);
            board(0).freezeSequenceAt(2);
            EkCmdSender::Swath_info s2 = swathOf(2, data);
            ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s2));
            if (row.stops == Stops::JobsAnswerOnItsLink)
                ASSERT_TRUE(AskBoardState());
        }
        // The number the board's replies keep from now on: the pause's, the
        // state query's or swath 2's. The command draws another one (the
        // two are counted apart and may meet): its own answer comes under an
        // earlier number.
        const auto lastRequestOf = [&](std::uint16_t index) {
            std::uint16_t sn = 0;
            for (const std::vector<std::uint8_t>& r : board(0).requests())
                if (r.size() >= 10 && plat::loadLe16(r.data() + 2) == index)
                    sn = plat::loadLe16(r.data() + 8);
            return sn;
        };
        std::uint16_t stopped = board(0).swaths(false).back().sequence;
        if (numberBefore) {
            // Swath 2 drew its number from the print counter; the command and
            // the heartbeat draw from board 0's. Kept well past it, so that
            // the answer to a first copy that no query came before (swath 2's
            // number) never carries the command's own number, which no wire
            // tells apart from its own answer.
            while (std::uint16_t(stopped - GetNextCmdSn(0)) < 1000) {
            }
            stopped = 0;
        }
        else if (row.before == Before::Resume)
            stopped = lastRequestOf(kPause);
        else if (row.stops == Stops::HeartbeatsAnswer)
            stopped = lastRequestOf(kStateQuery);
        while (std::uint16_t(GetNextCmdSn(0) + 1) == stopped) {
        }
        // A command that passes its answer over at every copy fails within
        // seconds: the silence is put 25 s on at its first request, so that
        // its copies from the fifth second on are the board's last.
        SilenceClockInUse clock;
        board(0).setRequestWatcher([&row](std::uint16_t index) {
            if (index == row.index && g_silenceAheadMs.load() == 0)
                g_silenceAheadMs = 25000;
        });
        testsupport::MessageCapture log;
        const unsigned before = board(0).count(row.index);
        const unsigned swathsBefore = board(0).count(kSwath);
        const std::size_t requestsBefore = board(0).requests().size();
        EkCmdSender::Swath_info s3 = swathOf(3, data);
        std::atomic<bool> s3Ok{false};
        std::thread onItsWay;
        if (row.swathOnItsWay)
            onItsWay = inHost([&] {
                waitFor([&] { return board(0).jobState() == testkit::SimJobState::Paused; });
                s3Ok = EkCmdSender::CMD_SwathCreateSingle(0, s3);
            });
        StopAndJoin joinOnItsWay{onItsWay};
        // The heartbeat: the board's state asked on "para" while the
        // command's copies go out; every quarter of a second rather than
        // every second, so that a query comes between any two copies of
        // these short reads.
        std::atomic<bool> heartbeatStop{false};
        std::atomic<unsigned> heartbeats{0};
        std::thread heartbeat;
        if (numberBefore)
            heartbeat = inHost([&] {
                while (!heartbeatStop.load()) {
                    if (AskBoardState())
                        ++heartbeats;
                    waitFor([&] { return heartbeatStop.load(); }, std::chrono::milliseconds(250));
                }
            });
        struct EndHeartbeat {
            std::atomic<bool>& stop;
            std::thread& thread;
            ~EndHeartbeat()
            {
                stop = true;
                if (thread.joinable())
                    thread.join();
            }
        } endHeartbeat{heartbeatStop, heartbeat};
        bool ok = false;
        switch (row.before) {
        case Before::PrintEnd: ok = EkCmdSender::CMD_PrintEnd(0, 0, 0); break;
        case Before::Stop:
            EkCmdSender::ShutAllSendCmd();
            ok = EkCmdSender::CMD_PrintCancel(0);
            EkCmdSender::ClearShutAllSendCmd();
            break;
        case Before::Pause: ok = EkCmdSender::CMD_PrintPause(0); break;
        case Before::Resume: ok = EkCmdSender::CMD_PrintResume(0); break;
        }
        board(0).setRequestWatcher(nullptr);
        heartbeatStop = true;
        if (heartbeat.joinable())
            heartbeat.join();
        if (numberBefore)
            EXPECT_GE(heartbeats.load(), 1u) << "no heartbeat while the command went out";
        EXPECT_TRUE(ok) << "its own answer under the stopped number was not taken";
        if (board(0).count(row.index) - before > 2u) {
            // What the board took, in its order, and what the command made
            // of its answers: the copy whose answer was not met shows here.
            std::string seen = "the board took (index:number):";
            const auto requests = board(0).requests();
            for (std::size_t i = requestsBefore; i < requests.size(); ++i)
                if (requests[i].size() >= 10)
                    seen += " " + std::to_string(plat::loadLe16(requests[i].data() + 2)) + ":"
                        + std::to_string(plat::loadLe16(requests[i].data() + 8));
            for (const auto& m : log.Messages())
                seen += "\n" + m.second;
            ADD_FAILURE() << "more than one copy more\n" << seen;
        }
        bool stoppedSeen = false;
        for (const auto& m : log.Messages())
            if (m.second.rfind(std::string(row.logName) + " takes its answer under number ", 0) == 0)
                stoppedSeen = true;
        EXPECT_TRUE(stoppedSeen) << "the board's number did not stop changing before the command";
        // What comes after it on the same board, its number still stopped.
        switch (row.before) {
        case Before::PrintEnd: EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Idle); break;
        case Before::Stop: {
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
            EkCmdSender::NewSessionRandom();
            EXPECT_TRUE(EkCmdSender::CMD_JobCreate(0));
            EkCmdSender::Start_info next = startOf("the job after the Stop");
            EXPECT_TRUE(EkCmdSender::CMD_PrintStart(0, next));
            const unsigned swaths = board(0).count(kSwath);
            EkCmdSender::Swath_info n1 = swathOf(1, data);
            EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, n1));
            EXPECT_EQ(board(0).count(kSwath) - swaths, 1u) << "the next job's first swath went out again";
            EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
            break;
        }
        case Before::Pause: {
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Paused);
            const unsigned resumes = board(0).count(kResume);
            EXPECT_TRUE(EkCmdSender::CMD_PrintResume(0));
            EXPECT_EQ(board(0).count(kResume) - resumes, 1u) << "the resume after it";
            break;
        }
        case Before::Resume: break;
        }
        if (row.swathOnItsWay) {
            onItsWay.join();
            EXPECT_TRUE(s3Ok.load()) << "the swath on its way through the pause was given up";
            // Its copies the paused board acknowledged busy aside, once
            // more at most after the resume.
            bool taken = false;
            for (const testkit::SimSwath& sw : board(0).swaths(false))
                taken = taken || (sw.counter() == 3 && sw.dataComplete);
            EXPECT_TRUE(taken) << "the board lacks the swath on its way";
            EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Idle);
        } else if (row.before == Before::Pause || row.before == Before::Resume) {
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Resumed);
            EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s3)) << "the swath after the resume";
            EXPECT_EQ(board(0).count(kSwath) - swathsBefore, 1u) << "the swath after the resume went out again";
            EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0));
            EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Idle);
        }
        for (const auto& m : log.Messages())
            EXPECT_EQ(m.second.find("no reply for"), std::string::npos) << m.second;
        EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
    }
}

// On a board that puts the number back, the late answer of an earlier
// cancel, under the number of the last answer taken (its copy sent again was
// answered at once), meets a second cancel (Stop pressed again) whose own
// first copy the board never answered: it is passed over, and the second
// cancel takes its own answer to its copy sent again. The late answer came
// once, so it is no sign of a number that stopped changing; taken, the
// second cancel was confirmed by the first one's answer.
TEST_F(CmdPrintLab, AnEarlierCancelsLateAnswerUnderTheLastNumberIsPassedOverByTheNextCancel)
{
    constexpr std::uint16_t kCancel = 16;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 41);
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("stopped twice");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    EkCmdSender::Swath_info s1 = swathOf(1, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s1));
    setReadTimeout(0, "default", 2000);
    // The first cancel's first copy is answered 3 s late, after its read;
    // the copy sent again at once.
    SimCommandFaults late;
    late.delayMs = 3000;
    late.delayCount = 1;
    board(0).setFaults(kCancel, late);
    const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
    EkCmdSender::ShutAllSendCmd();
    ASSERT_TRUE(EkCmdSender::CMD_PrintCancel(0));
    ASSERT_EQ(board(0).count(kCancel), 2u);
    ASSERT_EQ(m_boards[0]->summary().counters.delayedOut, leftLate) << "the late answer came too soon";
    // The second cancel: its first copy unanswered.
    SimCommandFaults silent;
    silent.silentCount = 1;
    board(0).setFaults(kCancel, silent);
    testsupport::MessageCapture log;
    const bool ok = EkCmdSender::CMD_PrintCancel(0);
    EkCmdSender::ClearShutAllSendCmd();
    board(0).clearFaults();
    EXPECT_GT(m_boards[0]->summary().counters.delayedOut, leftLate) << "the late answer never left the board";
    EXPECT_TRUE(ok);
    EXPECT_TRUE(log.Has(QtDebugMsg, "PrintCancel passes over a late reply: index = 16   boardorder = 0"))
        << "the first cancel's late answer did not meet the second";
    EXPECT_EQ(board(0).count(kCancel), 4u) << "the second cancel did not go out again for its own answer";
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The late answer of an earlier job's print end reaches the link while this
// job's print end waits for its own, which the board never sends: it is
// passed over, and this print end gives the board up (false, so that the
// operator is told the board did not confirm the end), within the silence
// bound. Taken, it ended this job's print end as confirmed.
TEST_F(CmdPrintLab, AnEarlierJobsLatePrintEndAnswerDoesNotEndThisJobsPrintEnd)
{
    constexpr std::uint16_t kPrintEnd = 13;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 29);
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("earlier job");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    EkCmdSender::Swath_info s = swathOf(1, data);
    ASSERT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    setReadTimeout(0, "default", 3000);

    // The earlier job's print end: answered 4 s late, after Stop ended its
    // wait.
    SimCommandFaults late;
    late.delayMs = 4000;
    late.delayCount = 1;
    board(0).setFaults(kPrintEnd, late);
    const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
    const unsigned before = board(0).count(kPrintEnd);
    std::thread stopper([&] {
        waitFor([&] { return board(0).count(kPrintEnd) > before; });
        EkCmdSender::ShutAllSendCmd();
    });
    EXPECT_TRUE(EkCmdSender::CMD_PrintEnd(0, 0, 0)) << "a stopped print end";
    stopper.join();
    EkCmdSender::ClearShutAllSendCmd();
    ASSERT_EQ(m_boards[0]->summary().counters.delayedOut, leftLate) << "the late answer came too soon";

    // This job's print end, which the board does not answer; its first
    // request (after the 2 s pause) goes out before the late answer comes,
    // whose 4 s end inside that request's 3 s read. The silence, counted
    // from the stopped print end's start, is some 35 s old by then: the
    // read is not cut short, and the request after it is the last.
    SimCommandFaults silent;
    silent.silentCount = 1000;
    board(0).setFaults(kPrintEnd, silent);
    SilenceClockInUse clock;
    const auto from = SilenceClock();
    board(0).setRequestWatcher([from](std::uint16_t index) {
        if (index == kPrintEnd && g_silenceAheadMs.load() == 0)
            g_silenceAheadMs = 33000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           BoardSilence::Clock::now() - from)
                                           .count();
    });
    testsupport::MessageCapture log;
    const bool ok = EkCmdSender::CMD_PrintEnd(0, 0, 0);
    const auto quiet = SilenceClock() - from;
    board(0).setRequestWatcher(nullptr);
    board(0).clearFaults();
    EXPECT_GT(m_boards[0]->summary().counters.delayedOut, leftLate) << "the late answer never left the board";
    EXPECT_TRUE(log.Has(QtDebugMsg, "PrintEnd passes over a late reply: index = 13   boardorder = 0"))
        << "the earlier job's answer did not meet this print end";
    EXPECT_FALSE(ok) << "the earlier job's answer was taken for this print end's";
    EXPECT_LE(quiet, std::chrono::milliseconds(40500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count() << " ms of silence";
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// Stop, pause or resume pressed into a silence already under way (the
// board left the swath on its way unanswered) counts its bound from the
// board's last reply, not from the press: Stop's cancel 15 s into the
// silence, pause and resume 10 s in, each gives the board up by 40.5 s of
// silence. A pause or resume leaves the swath running; kept off the link by
// it, the swath gives the board up by its own bound too. Counted from the
// press, the cancel gave up at 55 s of silence, the pause at 50 s and the
// swath after it.
TEST_F(CmdPrintLab, AStopOrPausePressedIntoASilenceGivesUpWithinItsBound)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 31);
    struct Case {
        const char* name;
        std::uint16_t index;
        int pressedAtMs; // into the silence
        bool stop;       // the abort flag goes up first, as Stop sets it
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"Stop's cancel", 16, 15000, true, [] { return EkCmdSender::CMD_PrintCancel(0); }},
        {"pause", 14, 10000, false, [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"resume", 15, 10000, false, [] { return EkCmdSender::CMD_PrintResume(0); }},
    };
    setReadTimeout(0, "default", 2000);
    EkCmdSender::SetSwathReadTimeout(3000);
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    SimCommandFaults silent;
    silent.silentCount = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("silence");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        board(0).setFaults(kSwath, silent);
        board(0).setFaults(c.index, silent);
        const unsigned swathsBefore = board(0).count(kSwath);
        SilenceClockInUse clock;
        const auto from = SilenceClock();
        const auto toSilence = [from](int ms) {
            g_silenceAheadMs = ms - std::chrono::duration_cast<std::chrono::milliseconds>(
                                        BoardSilence::Clock::now() - from)
                                        .count();
        };
        // The swath goes out and waits in vain; the press comes as far into
        // the silence as the row says, and its first request finds the
        // silence at 36 s.
        std::atomic<bool> pressed{false};
        std::atomic<bool> asked{false};
        board(0).setRequestWatcher([&](std::uint16_t index) {
            if (index == kSwath && !pressed.load())
                toSilence(c.pressedAtMs);
            else if (index == c.index && !asked.exchange(true))
                toSilence(36000);
        });
        std::atomic<bool> swathOk{true};
        std::atomic<long long> swathQuietMs{0};
        std::thread swath = inHost([&] {
            EkCmdSender::Swath_info s = swathOf(1, data);
            swathOk = EkCmdSender::CMD_SwathCreateSingle(0, s);
            swathQuietMs = std::chrono::duration_cast<std::chrono::milliseconds>(SilenceClock() - from).count();
        });
        StopAndJoin joinSwath{swath};
        ASSERT_TRUE(waitFor([&] { return board(0).count(kSwath) > swathsBefore; }));
        pressed = true;
        if (c.stop) {
            EkCmdSender::ShutAllSendCmd();
            swath.join();
        }
        const bool ok = c.command();
        const auto quiet = SilenceClock() - from;
        if (!c.stop)
            swath.join();
        EkCmdSender::ClearShutAllSendCmd();
        board(0).setRequestWatcher(nullptr);
        EXPECT_FALSE(ok) << "a command no board answered reported success";
        EXPECT_GE(board(0).count(c.index), 1u);
        EXPECT_GE(quiet, kQuietBoardLimit);
        EXPECT_LE(quiet, std::chrono::milliseconds(40500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count() << " ms of silence";
        if (!c.stop) {
            EXPECT_FALSE(swathOk.load()) << "the swath no board answered reported success";
            EXPECT_GE(swathQuietMs.load(), 30000);
            EXPECT_LE(swathQuietMs.load(), 40500) << "the swath's silence when it gave the board up";
        }
    }
    board(0).clearFaults();
}

// A swath waits for its link no longer than its silence: here a carriage
// move that the board leaves unanswered (sent beside the job, as a page may)
// takes the link as the swath's read ends at 39 s of silence and holds it
// for its own read of 3 s. The swath gives the board up at its bound, not
// once the link is free again (42 s).
TEST_F(CmdPrintLab, ASwathKeptOffItsLinkGivesTheBoardUpByItsSilence)
{
    constexpr std::uint16_t kCarMove = 18;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("kept off");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    EkCmdSender::SetSwathReadTimeout(3000);
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    SimCommandFaults silent;
    silent.silentCount = 1000;
    board(0).setFaults(kSwath, silent);
    board(0).setFaults(kCarMove, silent);
    SilenceClockInUse clock;
    const auto from = SilenceClock();
    board(0).setRequestWatcher([from](std::uint16_t index) {
        if (index == kSwath && g_silenceAheadMs.load() == 0)
            g_silenceAheadMs = 36000 - std::chrono::duration_cast<std::chrono::milliseconds>(
                                           BoardSilence::Clock::now() - from)
                                           .count();
    });
    const std::vector<std::uint8_t> data = swathData(3000, 37);
    std::atomic<bool> swathOk{true};
    std::atomic<long long> quietMs{0};
    std::thread swath = inHost([&] {
        EkCmdSender::Swath_info s = swathOf(1, data);
        swathOk = EkCmdSender::CMD_SwathCreateSingle(0, s);
        quietMs = std::chrono::duration_cast<std::chrono::milliseconds>(SilenceClock() - from).count();
    });
    StopAndJoin joinSwath{swath};
    ASSERT_TRUE(waitFor([&] { return board(0).count(kSwath) >= 1; }));
    std::thread move = inHost([] { EkCmdSender::Home(10); });
    swath.join();
    move.join();
    board(0).setRequestWatcher(nullptr);
    board(0).clearFaults();
    EXPECT_EQ(board(0).count(kCarMove), 1u);
    EXPECT_FALSE(swathOk.load()) << "the swath no board answered reported success";
    EXPECT_GE(quietMs.load(), 30000);
    EXPECT_LE(quietMs.load(), 40500) << "the swath's silence when it gave the board up";
}

// A board's silence is the board's, not one link's. A job creation begun
// while the heartbeat has missed board 0 for 20 s, or 10 s after the board's
// last reply while the heartbeat's query waits for its reply, gives it up
// within 30 to 40.5 s of that last reply (on the heartbeat's link); counted
// from its own start, it gave up 56 s and 44 s after. A board that answers
// the heartbeat throughout but never the job creation is still given up,
// within the bound of the job creation's own silence: the heartbeat's
// replies do not keep the job waiting. A reply ends the silence: the
// heartbeat misses the board, hears it 20 s later, then misses it again at
// once; a job creation 15 s after that reply gives the board up within 30 to
// 40.5 s of it. With a reply that left the silence under way, it gave up
// 50 s after that reply.
TEST_F(CmdPrintLab, AJobCreationCountsTheBoardsSilenceOnAnyOfItsLinks)
{
    constexpr std::uint16_t kStateQuery = 4;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    setReadTimeout(0, "default", 2000);
    SimCommandFaults silent;
    silent.silentCount = 100000;
    enum class Heartbeat { MissedFor20s, QueryWaiting, Answered, MissedThenHeard };
    const std::pair<Heartbeat, const char*> cases[] = {
        {Heartbeat::MissedFor20s, "the heartbeat missed the board for 20 s"},
        {Heartbeat::QueryWaiting, "the heartbeat's query waits for its reply"},
        {Heartbeat::Answered, "the heartbeat answered throughout"},
        {Heartbeat::MissedThenHeard, "the heartbeat missed the board, then heard it, then missed it again"},
    };
    for (const auto& [heartbeat, name] : cases) {
        SCOPED_TRACE(name);
        board(0).clearFaults();
        setReadTimeout(0, "para", heartbeat == Heartbeat::QueryWaiting ? 5000 : 500);
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        SilenceClockInUse clock;
        ASSERT_TRUE(AskBoardState());
        const auto lastReply = SilenceClock();
        auto heardAgain = lastReply;
        const auto toSilence = [](auto from, int ms) {
            g_silenceAheadMs += ms - std::chrono::duration_cast<std::chrono::milliseconds>(SilenceClock() - from)
                                         .count();
        };
        board(0).setFaults(kJobCreate, silent);
        if (heartbeat != Heartbeat::Answered)
            board(0).setFaults(kStateQuery, silent);
        std::atomic<bool> done{false};
        std::atomic<int> heard{0};
        std::thread queries;
        if (heartbeat == Heartbeat::Answered) {
            // Until the job creation ends, and no longer than 20 s.
            queries = inHost([&] {
                const auto until = Clock::now() + std::chrono::seconds(20);
                while (!done.load() && Clock::now() < until) {
                    if (AskBoardState())
                        ++heard;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        } else if (heartbeat == Heartbeat::QueryWaiting) {
            const unsigned before = board(0).count(kStateQuery);
            queries = inHost([] { AskBoardState(); });
            ASSERT_TRUE(waitFor([&] { return board(0).count(kStateQuery) > before; }));
            toSilence(lastReply, 10000);
        } else if (heartbeat == Heartbeat::MissedThenHeard) {
            const unsigned missed = board(0).count(kStateQuery);
            EXPECT_FALSE(AskBoardState()) << "the heartbeat's query was answered";
            // Taken, and left unanswered, before the board answers again: on
            // a loaded machine the board may take it late, and answer it.
            ASSERT_TRUE(waitFor([&] { return board(0).count(kStateQuery) > missed; }));
            toSilence(lastReply, 20000);
            board(0).setFaults(kStateQuery, SimCommandFaults{});
            EXPECT_TRUE(AskBoardState()) << "the heartbeat did not hear the board";
            heardAgain = SilenceClock();
            board(0).setFaults(kStateQuery, silent);
            EXPECT_FALSE(AskBoardState()) << "the heartbeat's query was answered";
            toSilence(heardAgain, 15000);
        } else {
            EXPECT_FALSE(AskBoardState()) << "the heartbeat's query was answered";
            toSilence(lastReply, 20000);
            EXPECT_FALSE(AskBoardState()) << "the heartbeat's query was answered";
        }
        const auto start = SilenceClock();
        const auto from = heartbeat == Heartbeat::Answered ? start
                          : heartbeat == Heartbeat::MissedThenHeard ? heardAgain
                                                                    : lastReply;
        // The job creation's first request finds the silence at 36 s; where
        // the heartbeat heard the board again, its second: the first attempt,
        // 15 s after that reply, shows whether the job counts from it or from
        // the silence it ended (35 s old by then).
        const int jumpAt = heartbeat == Heartbeat::MissedThenHeard ? 2 : 1;
        std::atomic<int> requests{0};
        board(0).setRequestWatcher([&](std::uint16_t index) {
            if (index == kJobCreate && ++requests == jumpAt)
                toSilence(from, 36000);
        });
        const bool ok = EkCmdSender::CMD_JobCreate(0);
        const auto quiet = SilenceClock() - from;
        done = true;
        if (queries.joinable())
            queries.join();
        board(0).setRequestWatcher(nullptr);
        EXPECT_FALSE(ok) << "a job creation no board answered reported success";
        if (heartbeat == Heartbeat::Answered) {
            EXPECT_GT(heard.load(), 0) << "the heartbeat was not answered";
        }
        EXPECT_GE(quiet, kQuietBoardLimit);
        EXPECT_LE(quiet, std::chrono::milliseconds(40500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count() << " ms of silence";
    }
    board(0).clearFaults();
}

// A Stop that cuts a command short while it waits in vain for its board
// leaves the board's silence as an attempt left unanswered does. The board
// here is asked by nothing else, as board 1 of a machine is (the heartbeat
// and Stop's cancel ask board 0): it stays silent, and the next job's
// creation, begun 20 s after the board's last reply, gives it up within 30
// to 40.5 s of that reply. Each of the job's commands is cut so: the job
// create, the print start, a swath whose data went out whole (the Stop
// comes as its answer is awaited) and the print end. Left unmarked, the
// next job create counted from its own start and gave the board up 53 s
// after its last reply.
TEST_F(CmdPrintLab, AStopThatCutsAnUnansweredCommandShortLeavesTheBoardsSilence)
{
    constexpr std::uint16_t kPrintEnd = 13;
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    setReadTimeout(0, "default", 2000);
    EkCmdSender::SetSwathReadTimeout(3000);
    // The Stop comes as the swath's answer is awaited.
    static std::atomic<bool> s_stopAtTheAnswer{false};
    EkCmdSender::SetSwathStepHook([](int, std::uint32_t, EkCmdSender::SwathStep step) {
        if (step == EkCmdSender::SwathStep::AnswerAwaited && s_stopAtTheAnswer.load())
            EkCmdSender::ShutAllSendCmd();
    });
    struct PutBack {
        ~PutBack()
        {
            EkCmdSender::SetSwathStepHook(nullptr);
            s_stopAtTheAnswer = false;
            EkCmdSender::SetSwathReadTimeout(0);
        }
    } putBack;
    const std::vector<std::uint8_t> data = swathData(3000, 53);
    struct Case {
        const char* name;
        std::uint16_t index;
        int answeredBefore; // the job's commands the board answered first: create, start
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"job create", kJobCreate, 0, [] { return EkCmdSender::CMD_JobCreate(0); }},
        {"print start", kPrintStart, 1,
         [] {
             EkCmdSender::Start_info start = startOf("cut short");
             return EkCmdSender::CMD_PrintStart(0, start);
         }},
        {"swath", kSwath, 2,
         [&data] {
             EkCmdSender::Swath_info s = swathOf(1, data);
             return EkCmdSender::CMD_SwathCreateSingle(0, s);
         }},
        {"print end", kPrintEnd, 2, [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }},
    };
    SimCommandFaults silent;
    silent.silentCount = 100000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        EkCmdSender::ClearShutAllSendCmd();
        // The job before, answered: no silence is left from the row before.
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        if (c.answeredBefore == 0)
            EkCmdSender::NewSessionRandom();
        if (c.answeredBefore >= 2) {
            EkCmdSender::Start_info start = startOf("answered");
            ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        }
        SilenceClockInUse clock;
        const auto lastReply = SilenceClock();
        const auto toSilence = [lastReply](int ms) {
            g_silenceAheadMs += ms - std::chrono::duration_cast<std::chrono::milliseconds>(SilenceClock() - lastReply)
                                         .count();
        };
        // From here on the board answers nothing.
        board(0).setFaults(testkit::PrinterBoardModel::kEveryIndex, silent);
        board(0).setFaults(c.index, silent);
        const unsigned before = board(0).count(c.index);
        s_stopAtTheAnswer = c.index == kSwath;
        std::atomic<bool> ok{false};
        std::thread command = inHost([&] { ok = c.command(); });
        StopAndJoin joinCommand{command};
        // Written: the board took the request, and the command waits for its
        // answer (the swath's Stop comes from the hook).
        ASSERT_TRUE(waitFor([&] { return board(0).count(c.index) > before; }));
        if (c.index != kSwath)
            EkCmdSender::ShutAllSendCmd();
        command.join();
        s_stopAtTheAnswer = false;
        EkCmdSender::ClearShutAllSendCmd();
        EXPECT_TRUE(ok.load()) << "the Stop ends the command with true";
        EXPECT_EQ(board(0).count(c.index), before + 1) << "the command went out again after the Stop";

        // The next job, 20 s after the board's last reply; its first request
        // finds the silence at 36 s.
        toSilence(20000);
        std::atomic<bool> jumped{false};
        board(0).setRequestWatcher([&](std::uint16_t index) {
            if (index == kJobCreate && !jumped.exchange(true))
                toSilence(36000);
        });
        EkCmdSender::NewSessionRandom();
        const bool created = EkCmdSender::CMD_JobCreate(0);
        const auto quiet = SilenceClock() - lastReply;
        board(0).setRequestWatcher(nullptr);
        EXPECT_FALSE(created) << "a job creation no board answered reported success";
        EXPECT_TRUE(EkCmdSender::GivenUpForSilence(0));
        EXPECT_GE(quiet, kQuietBoardLimit);
        EXPECT_LE(quiet, std::chrono::milliseconds(40500))
            << std::chrono::duration_cast<std::chrono::milliseconds>(quiet).count()
            << " ms after the board's last reply";
    }
    board(0).clearFaults();
}

// A cancel, pause or resume pressed once the board has been silent for more
// than the bound (its swath gave it up, 45 s ago by now) asks the board for a
// bound of its own: a board that answers again is heard, and the command is
// taken. Counted from the old silence, the command had no time left to read
// its answer and failed at its first request.
TEST_F(CmdPrintLab, ACancelPauseOrResumePressedPastTheBoundAsksTheBoardAgain)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    const std::vector<std::uint8_t> data = swathData(3000, 41);
    const PrintCommand cases[] = {
        {"print cancel", 16, [] { return EkCmdSender::CMD_PrintCancel(0); }},
        {"pause", 14, [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"resume", 15, [] { return EkCmdSender::CMD_PrintResume(0); }},
    };
    setReadTimeout(0, "default", 2000);
    EkCmdSender::SetSwathReadTimeout(2000);
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    SimCommandFaults silent;
    silent.silentCount = 1000;
    for (const PrintCommand& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("past the bound");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        board(0).setFaults(kSwath, silent);
        SilenceClockInUse clock;
        const auto from = SilenceClock();
        const auto toSilence = [from](int ms) {
            g_silenceAheadMs += ms - std::chrono::duration_cast<std::chrono::milliseconds>(SilenceClock() - from)
                                         .count();
        };
        std::atomic<bool> jumped{false};
        board(0).setRequestWatcher([&](std::uint16_t index) {
            if (index == kSwath && !jumped.exchange(true))
                toSilence(36000);
        });
        EkCmdSender::Swath_info s = swathOf(1, data);
        EXPECT_FALSE(EkCmdSender::CMD_SwathCreateSingle(0, s)) << "a swath no board answered reported success";
        board(0).setRequestWatcher(nullptr);
        ASSERT_TRUE(EkCmdSender::GivenUpForSilence(0));
        // The board answers again; the press comes 45 s into the silence.
        board(0).clearFaults();
        toSilence(45000);
        const unsigned before = board(0).count(c.index);
        EXPECT_TRUE(c.command()) << "pressed past the bound, the command did not wait for the board's answer";
        EXPECT_EQ(board(0).count(c.index) - before, 1u);
    }
}

// A board that keeps sending other exchanges' replies (every copy of the
// swath answered under the print start's index and another number) is
// there: the swath, passing them over, is not given up, however long past
// the bound they keep coming, and takes its own answer when it comes. Here
// the silence clock moves 10 s on at every copy: six copies met only other
// replies, 60 s in all. Not counted as hearing, the swath gave the board up
// at the fourth.
TEST_F(CmdPrintLab, ASwathPassingOverOtherRepliesBeyondTheBoundIsNotGivenUp)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    EkCmdSender::NewSessionRandom();
    ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
    EkCmdSender::Start_info start = startOf("other replies");
    ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
    EkCmdSender::SetSwathReadTimeout(1000);
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    SimCommandFaults others;
    others.replyIndex = kPrintStart;
    others.wrongSequence = true;
    // The board's swath answers are made once a copy's data is whole: a
    // count of faulty replies, not a clear from another thread, keeps the
    // sixth answer another exchange's however late that data comes.
    others.faultyReplies = 6;
    board(0).setFaults(kSwath, others);
    const unsigned before = board(0).count(kSwath);
    SilenceClockInUse clock;
    const auto from = SilenceClock();
    board(0).setRequestWatcher([](std::uint16_t index) {
        if (index == kSwath)
            g_silenceAheadMs += 10000;
    });
    const std::vector<std::uint8_t> data = swathData(3000, 43);
    EkCmdSender::Swath_info s = swathOf(1, data);
    testsupport::MessageCapture log;
    const bool ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
    const auto quiet = SilenceClock() - from;
    board(0).setRequestWatcher(nullptr);
    board(0).clearFaults();
    EXPECT_TRUE(log.Has(QtDebugMsg, "Swath[1] passes over a late reply: index = 11  counter = 0   boardorder = 0"))
        << "no other reply met the swath";
    EXPECT_GT(quiet, kQuietBoardEnd) << "the other replies did not outlast the bound";
    EXPECT_TRUE(ok) << "a board that kept answering was given up";
    EXPECT_EQ(board(0).count(kSwath) - before, 7u);
    EXPECT_FALSE(EkCmdSender::GivenUpForSilence(0));
}

// A Stop on a board that answered its stopped swath costs the next job
// nothing: whichever exchange on the link meets that answer pays the copy
// it owed, so the next job's first swath goes out as after any job's end,
// waiting for no answer of the stopped job. Left owed, it waited the
// copy's read (10 s) out.
class StoppedSwathLab : public CmdPrintLab {
protected:
    // A test that needs the Stop at one moment of a read tries again when a
    // loaded machine let the moment pass; it fails only when every attempt
    // missed it.
    static constexpr int kMomentAttempts = 5;
    static constexpr const char* kWaited = "Swath[1] waits for 1 answers of a stopped job   boardorder = 0";

    // A board that answers under number 0: nothing tells a stopped job's
    // answer from the next job's by its number, so the next job's first
    // swath waits for an answer still owed.
    void connectBoardOfNumberZero()
    {
        connectBoards(1);
        if (HasFatalFailure())
            return;
        board(0).setSequenceEcho(testkit::SimSequenceEcho::Zero);
        board(0).setJobRecords({{1, std::vector<std::uint8_t>(100, 0x21)}});
    }

    // A job of one swath (`data`) whose answer leaves the board
    // `answerLateMs` late, stopped once `stopNow` says so (by default once
    // the board holds the swath's data whole). Its thread has ended when
    // this returns; the abort flag is still up.
    void stopTheFirstSwath(const std::vector<std::uint8_t>& data, std::uint32_t answerLateMs,
                           std::function<bool()> stopNow = nullptr)
    {
        EkCmdSender::NewSessionRandom();
        ASSERT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("stopped");
        ASSERT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        SimCommandFaults late;
        late.delayMs = answerLateMs;
        late.delayCount = 1;
        board(0).setFaults(kSwath, late);
        const std::size_t had = board(0).swaths(false).size();
        if (!stopNow)
            stopNow = [&] {
                const auto swaths = board(0).swaths(false);
                return swaths.size() > had && swaths.back().dataComplete;
            };
        std::thread swath = inHost([&] {
            EkCmdSender::Swath_info s = swathOf(1, data);
            EkCmdSender::CMD_SwathCreateSingle(0, s);
        });
        StopAndJoin joinSwath{swath};
        ASSERT_TRUE(waitFor(stopNow)) << "the swath did not get where the Stop comes";
        EkCmdSender::ShutAllSendCmd();
        swath.join();
    }

    // True once the thread `tid` (0: none yet) was seen asleep at three
    // looks in a row (`looks` counts them): it waits in a read.
    static bool sleepsOn(long tid, int* looks)
    {
        if (tid == 0)
            return false;
        std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
        std::string line;
        std::getline(stat, line);
        const auto close = line.rfind(") ");
        const bool sleeping = close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
        *looks = sleeping ? *looks + 1 : 0;
        return *looks >= 3;
    }

    // The next job's creation, print start and first swath.
    void runTheNextJob()
    {
        EkCmdSender::NewSessionRandom();
        EXPECT_TRUE(EkCmdSender::CMD_JobCreate(0));
        EkCmdSender::Start_info start = startOf("next");
        EXPECT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
        EkCmdSender::Swath_info s = swathOf(1, m_next);
        EXPECT_TRUE(EkCmdSender::CMD_SwathCreateSingle(0, s));
    }

    const std::vector<std::uint8_t> m_first = swathData(30000, 51);
    const std::vector<std::uint8_t> m_next = swathData(3000, 53);
};

// The stopped swath's answer comes while Stop's cancel, the print end after
// the Stop, the next job's creation or its print start waits for its own
// (answered 4 s late): each passes it over and pays the copy.
TEST_F(StoppedSwathLab, AnAnswerPassedOverByTheNextCommandsPaysTheStoppedCopy)
{
    connectBoardOfNumberZero();
    if (HasFatalFailure())
        return;
    struct Case {
        const char* name;
        std::uint16_t slow; // the command answered 4 s late
        std::uint32_t answerLateMs;
        bool printEnd; // the print end after the Stop goes out before the cancel
        const char* passedOver;
    };
    const Case cases[] = {
        {"Stop's cancel", 16, 1500, false, "PrintCancel passes over a late reply: index = 12   boardorder = 0"},
        // Its first request goes out after a pause of 2 s.
        {"the print end after the Stop", 13, 3000, true,
         "PrintEnd passes over a late reply: index = 12   boardorder = 0"},
        {"the next job's creation", kJobCreate, 1500, false,
         "JobCreate passes over a late reply: index = 12  BoardOder = 0"},
        {"the next job's print start", kPrintStart, 1500, false,
         "PrintStart passes over a late reply: index = 12  BoardOder = 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        board(0).clearFaults();
        stopTheFirstSwath(m_first, c.answerLateMs);
        if (HasFatalFailure())
            return;
        SimCommandFaults slow;
        slow.delayMs = 4000;
        slow.delayCount = 1;
        board(0).setFaults(c.slow, slow);
        testsupport::MessageCapture log;
        if (c.printEnd) {
            EXPECT_TRUE(EkCmdSender::CMD_PrintEndAfterStop(0, 0, 0));
        }
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        EkCmdSender::ClearShutAllSendCmd();
        runTheNextJob();
        board(0).clearFaults();
        EXPECT_TRUE(log.Has(QtDebugMsg, c.passedOver)) << "the stopped swath's answer did not meet " << c.name;
        EXPECT_FALSE(log.Has(QtDebugMsg, kWaited)) << "the next job's first swath waited for the paid copy";
    }
    EXPECT_TRUE(board(0).violations().empty()) << board(0).violations().front();
}

// The stopped swath's answer waits on the link when Stop's cancel takes it:
// the cancel's first hold drops it, and pays the copy.
TEST_F(StoppedSwathLab, AnAnswerWaitingForTheCancelPaysTheStoppedCopy)
{
    connectBoardOfNumberZero();
    if (HasFatalFailure())
        return;
    const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
    stopTheFirstSwath(m_first, 1000);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor([&] { return m_boards[0]->summary().counters.delayedOut > leftLate; }))
        << "the stopped swath's answer did not leave the board";
    ASSERT_TRUE(hostHasTakenIn(0, kSwath)) << "the host did not take the answer in";
    testsupport::MessageCapture log;
    EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
    EkCmdSender::ClearShutAllSendCmd();
    runTheNextJob();
    EXPECT_FALSE(log.Has(QtDebugMsg, "PrintCancel passes over a late reply: index = 12   boardorder = 0"))
        << "the answer was not waiting when the cancel began";
    EXPECT_FALSE(log.Has(QtDebugMsg, kWaited)) << "the next job's first swath waited for the paid copy";
}

// The stopped swath's answer is read by the swath's own read in the slice
// in which the Stop comes (a read of 1 s is one slice): it pays its copy.
// The Stop comes once the sending thread waits in that read.
TEST_F(StoppedSwathLab, AnAnswerReadAsTheStopComesPaysTheStoppedCopy)
{
    connectBoardOfNumberZero();
    if (HasFatalFailure())
        return;
    EkCmdSender::SetSwathReadTimeout(1000);
    static std::atomic<long> s_reader{0};
    s_reader = 0;
    EkCmdSender::SetSwathStepHook([](int, std::uint32_t, EkCmdSender::SwathStep step) {
        if (step == EkCmdSender::SwathStep::DataSent && s_reader.load() == 0)
            s_reader = long(::syscall(SYS_gettid));
    });
    struct PutBack {
        ~PutBack()
        {
            EkCmdSender::SetSwathStepHook(nullptr);
            EkCmdSender::SetSwathReadTimeout(0);
        }
    } putBack;
    // The thread that sent the data waits in its read. Under load the
    // board may answer only after that read ran out: the moment was missed,
    // nothing is judged, and the job is stopped again.
    bool taken = false;
    for (int attempt = 0; attempt < kMomentAttempts && !taken; ++attempt) {
        s_reader = 0;
        int asleep = 0;
        const auto reading = [&asleep] { return sleepsOn(s_reader.load(), &asleep); };
        const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
        stopTheFirstSwath(m_next, 300, reading);
        if (HasFatalFailure())
            return;
        // The answer left the board before the swath's thread ended: the
        // read under way as the Stop came waited on and took it.
        taken = m_boards[0]->summary().counters.delayedOut > leftLate;
        if (!taken) {
            EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
            EkCmdSender::ClearShutAllSendCmd();
            ASSERT_TRUE(waitFor([&] { return m_boards[0]->summary().counters.delayedOut > leftLate; }));
        }
    }
    ASSERT_TRUE(taken) << "the swath's read ended before its answer came, " << kMomentAttempts << " times";
    testsupport::MessageCapture log;
    EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
    EkCmdSender::ClearShutAllSendCmd();
    runTheNextJob();
    EXPECT_FALSE(log.Has(QtDebugMsg, "PrintCancel passes over a late reply: index = 12   boardorder = 0"))
        << "the answer came after the swath's read";
    EXPECT_FALSE(log.Has(QtDebugMsg, kWaited)) << "the next job's first swath waited for the paid copy";
}

// The next job's first swath waits for the stopped swath's answer (its
// copy's read is 10 s; this job reads 1 s, so the wait is one slice), and a
// second Stop comes in that wait; the answer comes in the same slice. It
// pays the copy: the job after waits for nothing.
TEST_F(StoppedSwathLab, AnAnswerReadAsASecondStopEndsTheWaitForItPaysTheStoppedCopy)
{
    connectBoardOfNumberZero();
    if (HasFatalFailure())
        return;
    struct PutBack {
        ~PutBack() { EkCmdSender::SetSwathReadTimeout(0); }
    } putBack;
    // Under load the answer may come before the second Stop, or after the
    // wait it should end ran out: the moment was missed, nothing is judged,
    // and it is tried again.
    bool taken = false;
    for (int attempt = 0; attempt < kMomentAttempts && !taken; ++attempt) {
        EkCmdSender::SetSwathReadTimeout(0);
        stopTheFirstSwath(m_first, 3000);
        if (HasFatalFailure())
            return;
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        EkCmdSender::ClearShutAllSendCmd();

        EkCmdSender::SetSwathReadTimeout(1000);
        const std::uint64_t leftLate = m_boards[0]->summary().counters.delayedOut;
        std::atomic<long> waiter{0};
        std::optional<testsupport::MessageCapture> waits{std::in_place};
        std::thread next = inHost([&] {
            waiter = long(::syscall(SYS_gettid));
            EkCmdSender::NewSessionRandom();
            EXPECT_TRUE(EkCmdSender::CMD_JobCreate(0));
            EkCmdSender::Start_info start = startOf("stopped again");
            EXPECT_TRUE(EkCmdSender::CMD_PrintStart(0, start));
            EkCmdSender::Swath_info s = swathOf(1, m_next);
            EkCmdSender::CMD_SwathCreateSingle(0, s);
        });
        StopAndJoin joinNext{next};
        // It logs that it waits, then sleeps in that wait.
        int asleep = 0;
        const bool waiting = waitFor([&] { return waits->Has(QtDebugMsg, kWaited) && sleepsOn(waiter.load(), &asleep); });
        waits.reset();
        const bool beforeStop = m_boards[0]->summary().counters.delayedOut == leftLate;
        EkCmdSender::ShutAllSendCmd();
        next.join();
        // The answer left the board before the swath's thread ended: the
        // wait under way as the Stop came went on and took it.
        taken = waiting && beforeStop && m_boards[0]->summary().counters.delayedOut > leftLate;
        EXPECT_TRUE(EkCmdSender::CMD_PrintCancel(0));
        EkCmdSender::ClearShutAllSendCmd();
        if (!taken)
            ASSERT_TRUE(waitFor([&] { return m_boards[0]->summary().counters.delayedOut > leftLate; }));
    }
    ASSERT_TRUE(taken) << "the second Stop missed the wait for the stopped swath's answer, " << kMomentAttempts
                       << " times";
    testsupport::MessageCapture log;
    runTheNextJob();
    EXPECT_FALSE(log.Has(QtDebugMsg, kWaited)) << "the next job's first swath waited for the paid copy";
}

} // namespace
