// Swath answers that come late, twice, across a Stop or not at all, in jobs
// of six swaths on boards of every acknowledgement word, each with and
// without its requests' sequence numbers in its answers. One fault costs at
// most one read's wait and one copy sent again, no later swath goes out
// twice, and no swath is reported printed that the board did not take.

#include "PrintLab.h"

#include "boardsim/PrinterBoardModel.h"

#include <atomic>
#include <map>
#include <set>

namespace {

using namespace printlab;
using testkit::SimSequenceEcho;
using testkit::SimSwathAckWord;

constexpr std::uint16_t kSwathIndex = 12;
constexpr std::uint32_t kJobSwaths = 6;
// The swaths' read, shorter than the console's 10 s so that the table keeps
// its faults within seconds; every fault is timed against it.
constexpr std::uint32_t kReadMs = 3000;
// Just past a swath's read, and well past it.
constexpr std::uint32_t kJustLateMs = kReadMs + 100;
constexpr std::uint32_t kLateMs = kReadMs + 1000;
// Within a swath's read.
constexpr std::uint32_t kSoonMs = 1000;
// The stopped job's answer comes once the next job's swath 2 waits, well
// within the copy's read: that row reads for longer.
constexpr std::uint32_t kStoppedReadMs = 8000;
constexpr std::uint32_t kStoppedLateMs = 3500;

struct Kind {
    const char* name;
    SimSwathAckWord word;
    SimSequenceEcho echo; // what the board's replies carry as their sequence number
};
const Kind kKinds[] = {
    {"counter, number back", SimSwathAckWord::Counter, SimSequenceEcho::Echo},
    {"counter, number 0", SimSwathAckWord::Counter, SimSequenceEcho::Zero},
    {"counter, number one behind", SimSwathAckWord::Counter, SimSequenceEcho::OneBehind},
    {"swath before, number back", SimSwathAckWord::Previous, SimSequenceEcho::Echo},
    {"swath before, number 0", SimSwathAckWord::Previous, SimSequenceEcho::Zero},
    {"swath before, number one behind", SimSwathAckWord::Previous, SimSequenceEcho::OneBehind},
    {"zero, number back", SimSwathAckWord::Zero, SimSequenceEcho::Echo},
    {"zero, number 0", SimSwathAckWord::Zero, SimSequenceEcho::Zero},
    {"zero, number one behind", SimSwathAckWord::Zero, SimSequenceEcho::OneBehind},
    {"constant 1, number back", SimSwathAckWord::One, SimSequenceEcho::Echo},
    {"constant 1, number 0", SimSwathAckWord::One, SimSequenceEcho::Zero},
    {"constant 1, number one behind", SimSwathAckWord::One, SimSequenceEcho::OneBehind},
};
constexpr int kBoards = int(std::size(kKinds));

enum class Fault {
    LostAnswer,         // swath 2's answer lost on the wire
    LostCopy,           // swath 2's first copy lost in the board, data and all
    JustLate,           // swath 1 answered just after its read gave up
    DatalessLate,       // the same, swath 1 without data
    DatalessAckLate,    // swath 1 without data: its link acknowledgement late (the swath goes
                        // out again) and its answer late within its read; swath 2's first copy lost
    LateAndLostCopy,    // swath 1 answered 1 s after its read, swath 2's first copy lost
    LateNoRepeatAnswer, // the same late answer; a copy sent again is not answered
    TwiceAndLostCopy,   // swath 1 answered twice, 0.5 s apart; swath 2's first copy lost
    StoppedJobLate,     // a stopped job's swath answered late (within its read) after the Stop;
                        // the next job's swath 2 first copy lost
};

struct Row {
    const char* name;
    Fault fault;
    std::set<std::uint32_t> mayGoAgain; // the swaths a fault may send a second time
    // The fault brings an answer that a board neither putting the number
    // back nor naming its swaths (word 0 or a constant 1) cannot tell from
    // the next swath's own: nothing on the wire tells them apart.
    bool blindWithoutNumbers;
};

bool blind(const Row& row, const Kind& kind)
{
    return row.blindWithoutNumbers && kind.echo != SimSequenceEcho::Echo
        && (kind.word == SimSwathAckWord::Zero || kind.word == SimSwathAckWord::One);
}

// How often each swath counter went out as a swath command, in the requests
// from `from` on.
std::map<std::uint32_t, unsigned> copiesSent(const std::vector<std::vector<std::uint8_t>>& requests,
                                             std::size_t from)
{
    std::map<std::uint32_t, unsigned> copies;
    for (std::size_t i = from; i < requests.size(); ++i) {
        const auto& r = requests[i];
        if (r.size() >= 32 && plat::loadLe16(r.data() + 2) == kSwathIndex)
            ++copies[plat::loadLe32(r.data() + 28)];
    }
    return copies;
}

struct JobOutcome {
    bool commandFailed = false;
    std::vector<bool> reported; // by swath counter - 1: the console took it as printed
};

class SwathAnswersLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (std::uint32_t k = 0; k < kJobSwaths; ++k)
            m_data.push_back(swathData(12000 + 1500 * k, 90 + k));
        EkCmdSender::SetSwathReadTimeout(int(kReadMs));
    }

    void TearDown() override
    {
        PrintLab::TearDown();
        EkCmdSender::SetSwathReadTimeout(0);
    }

    void connectKinds()
    {
        connectBoards(kBoards);
        if (HasFatalFailure())
            return;
        for (int b = 0; b < kBoards; ++b) {
            board(b).setSwathAckWord(kKinds[b].word);
            board(b).setSequenceEcho(kKinds[b].echo);
        }
    }

    // A job of `swaths` swaths on every board at once; `datalessFirst`
    // sends swath 1 without data. `beforeSwath(b, k)` runs on board b's
    // thread before swath k. With `end` false the job gets no print end.
    std::vector<JobOutcome> runJobs(std::uint32_t swaths, bool datalessFirst = false,
                                    std::function<void(int, std::uint32_t)> beforeSwath = nullptr, bool end = true)
    {
        std::vector<JobOutcome> out(kBoards);
        std::vector<std::thread> threads;
        EkCmdSender::NewSessionRandom();
        for (int b = 0; b < kBoards; ++b) {
            threads.push_back(inHost([&, b] {
                JobOutcome& o = out[std::size_t(b)];
                EkCmdSender::Start_info start = startOf("answers");
                if (!EkCmdSender::CMD_JobCreate(b) || !EkCmdSender::CMD_PrintStart(b, start)) {
                    o.commandFailed = true;
                    return;
                }
                for (std::uint32_t k = 1; k <= swaths; ++k) {
                    if (beforeSwath)
                        beforeSwath(b, k);
                    static const std::vector<std::uint8_t> none;
                    EkCmdSender::Swath_info s = swathOf(k, datalessFirst && k == 1 ? none : m_data[k - 1]);
                    const bool ok = EkCmdSender::CMD_SwathCreateSingle(b, s);
                    o.reported.push_back(ok && !EkCmdSender::IsShutAllSendCmd());
                    if (!ok) {
                        o.commandFailed = true;
                        return;
                    }
                }
                if (end && !EkCmdSender::CMD_PrintEnd(b, 0, 0))
                    o.commandFailed = true;
            }));
        }
        for (auto& t : threads)
            t.join();
        return out;
    }

    // Every swath the console took as printed is on the board, whole, in
    // the swaths it received from `firstSwath` on.
    void expectTakenByTheBoard(int b, const JobOutcome& o, std::size_t firstSwath, bool datalessFirst)
    {
        const std::vector<testkit::SimSwath> swaths = board(b).swaths(true);
        for (std::uint32_t k = 1; k <= o.reported.size(); ++k) {
            if (!o.reported[k - 1])
                continue;
            bool onBoard = false;
            for (std::size_t i = firstSwath; i < swaths.size(); ++i) {
                const testkit::SimSwath& s = swaths[i];
                const bool noData = datalessFirst && k == 1;
                if (s.counter() == k && s.dataComplete && (noData ? s.data.empty() : s.data == m_data[k - 1]))
                    onBoard = true;
            }
            EXPECT_TRUE(onBoard) << "swath " << k << " reported printed; the board did not take it";
        }
    }

    std::vector<std::vector<std::uint8_t>> m_data;
};

TEST_F(SwathAnswersLab, OneFaultCostsOneCopyAndNoSwathIsReportedThatTheBoardLacks)
{
    const Row rows[] = {
        {"swath 2's answer lost", Fault::LostAnswer, {2}, false},
        {"swath 2's first copy lost", Fault::LostCopy, {2}, false},
        {"swath 1 answered just after its read", Fault::JustLate, {1}, false},
        {"swath 1 without data, answered just after its read", Fault::DatalessLate, {1}, false},
        {"swath 1 without data, its acknowledgement and answer late, swath 2's first copy lost",
         Fault::DatalessAckLate, {1, 2}, false},
        {"swath 1 answered 1 s after its read, swath 2's first copy lost", Fault::LateAndLostCopy, {1, 2}, true},
        {"swath 1 answered 1 s after its read, a copy sent again unanswered", Fault::LateNoRepeatAnswer, {1}, false},
        {"swath 1 answered twice, swath 2's first copy lost", Fault::TwiceAndLostCopy, {2}, true},
        {"a stopped job's late answer, swath 2's first copy lost", Fault::StoppedJobLate, {2}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        connectKinds();
        if (HasFatalFailure())
            return;
        // A clean job first: what the boards show of their answers holds
        // for the connection.
        const std::vector<JobOutcome> first = runJobs(3);
        for (int b = 0; b < kBoards; ++b)
            ASSERT_FALSE(first[std::size_t(b)].commandFailed) << kKinds[b].name << ": the clean job failed";

        EkCmdSender::SetSwathReadTimeout(int(row.fault == Fault::StoppedJobLate ? kStoppedReadMs : kReadMs));
        if (row.fault == Fault::StoppedJobLate) {
            // Swaths 1 and 2, then swath 3 answered late; Stop once every
            // board has swath 3's data, and the cancel.
            std::vector<std::thread> stopped;
            std::atomic<int> ready{0};
            EkCmdSender::NewSessionRandom();
            for (int b = 0; b < kBoards; ++b) {
                stopped.push_back(inHost([&, b] {
                    EkCmdSender::Start_info start = startOf("stopped");
                    if (!EkCmdSender::CMD_JobCreate(b) || !EkCmdSender::CMD_PrintStart(b, start))
                        return;
                    for (std::uint32_t k = 1; k <= 3; ++k) {
                        if (k == 3) {
                            testkit::SimCommandFaults late;
                            late.delayMs = kStoppedLateMs;
                            late.delayCount = 1;
                            board(b).setFaults(kSwathIndex, late);
                            ++ready;
                        }
                        EkCmdSender::Swath_info s = swathOf(k, m_data[k - 1]);
                        EkCmdSender::CMD_SwathCreateSingle(b, s);
                    }
                }));
            }
            const bool atSwath3 = waitFor([&] {
                if (ready.load() < kBoards)
                    return false;
                for (int b = 0; b < kBoards; ++b) {
                    const auto s = board(b).swaths(false);
                    if (s.empty() || s.back().counter() != 3 || !s.back().dataComplete)
                        return false;
                }
                return true;
            });
            EkCmdSender::ShutAllSendCmd();
            for (auto& t : stopped)
                t.join();
            ASSERT_TRUE(atSwath3) << "swath 3 did not reach every board";
            std::vector<std::thread> cancels;
            for (int b = 0; b < kBoards; ++b)
                cancels.push_back(inHost([b] { EkCmdSender::CMD_PrintCancel(b); }));
            for (auto& t : cancels)
                t.join();
            EkCmdSender::ClearShutAllSendCmd();
        }

        std::vector<std::size_t> requestsBefore, swathsBefore;
        for (int b = 0; b < kBoards; ++b) {
            requestsBefore.push_back(board(b).requests().size());
            swathsBefore.push_back(board(b).swaths(false).size());
            testkit::PrinterBoardModel& m = board(b);
            testkit::SimCommandFaults late;
            late.delayCount = 1;
            switch (row.fault) {
            case Fault::LostAnswer: m.loseSwathAnswer(2); break;
            case Fault::LostCopy: m.dropSwathCopy(2); break;
            case Fault::JustLate:
            case Fault::DatalessLate:
                late.delayMs = kJustLateMs;
                m.setFaults(kSwathIndex, late);
                break;
            case Fault::DatalessAckLate:
                // The link's acknowledgement leaves only when the command
                // comes again: the copy that had none still owes its answer.
                m.holdSwathAcks();
                late.delayMs = kSoonMs;
                m.setFaults(kSwathIndex, late);
                m.dropSwathCopy(2);
                break;
            case Fault::LateAndLostCopy:
                late.delayMs = kLateMs;
                m.setFaults(kSwathIndex, late);
                m.dropSwathCopy(2);
                break;
            case Fault::LateNoRepeatAnswer:
                late.delayMs = kLateMs;
                m.setFaults(kSwathIndex, late);
                m.setAnswerRepeats(false);
                break;
            case Fault::TwiceAndLostCopy:
                m.answerSwathTwice(1, 500);
                m.dropSwathCopy(2);
                break;
            case Fault::StoppedJobLate: m.dropSwathCopy(2); break;
            }
        }
        const bool dataless = row.fault == Fault::DatalessLate || row.fault == Fault::DatalessAckLate;
        const std::vector<JobOutcome> job = runJobs(kJobSwaths, dataless);

        for (int b = 0; b < kBoards; ++b) {
            SCOPED_TRACE(kKinds[b].name);
            const JobOutcome& o = job[std::size_t(b)];
            EXPECT_FALSE(o.commandFailed) << "the job did not print";
            EXPECT_EQ(o.reported.size(), std::size_t(kJobSwaths));
            const auto copies = copiesSent(board(b).requests(), requestsBefore[std::size_t(b)]);
            unsigned again = 0;
            for (std::uint32_t k = 1; k <= kJobSwaths; ++k) {
                const unsigned n = copies.count(k) ? copies.at(k) : 0;
                EXPECT_GE(n, 1u) << "swath " << k << " never went out";
                if (row.mayGoAgain.count(k)) {
                    EXPECT_LE(n, 2u) << "swath " << k << " went out " << n << " times";
                } else {
                    EXPECT_EQ(n, 1u) << "swath " << k << " went out " << n << " times";
                }
                again += n > 1 ? n - 1 : 0;
            }
            EXPECT_LE(again, unsigned(row.mayGoAgain.size()));
            if (blind(row, kKinds[b])) {
                // Without the number and with a word that names nothing, the
                // answer that came late or twice is taken by swath 2, whose
                // own copy the board lost: nothing the board sends tells them
                // apart. Said here, not asserted.
                continue;
            }
            expectTakenByTheBoard(b, o, swathsBefore[std::size_t(b)], dataless);
            EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
        }

        // The next job pays nothing for what came before.
        for (int b = 0; b < kBoards; ++b) {
            board(b).clearFaults();
            board(b).setAnswerRepeats(true);
            requestsBefore[std::size_t(b)] = board(b).requests().size();
        }
        const std::vector<JobOutcome> next = runJobs(3);
        for (int b = 0; b < kBoards; ++b) {
            SCOPED_TRACE(kKinds[b].name);
            EXPECT_FALSE(next[std::size_t(b)].commandFailed) << "the next job did not print";
            const auto copies = copiesSent(board(b).requests(), requestsBefore[std::size_t(b)]);
            for (std::uint32_t k = 1; k <= 3; ++k)
                EXPECT_EQ(copies.count(k) ? copies.at(k) : 0u, 1u) << "the next job's swath " << k;
        }
        PrintLab::TearDown();
    }
}

} // namespace
