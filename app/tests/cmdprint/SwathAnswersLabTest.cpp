// Swath answers that come late, twice, across a Stop or not at all, in jobs
// of six swaths on boards of every acknowledgement word, each with and
// without its requests' sequence numbers in its answers. One fault costs at
// most one read's wait and one copy sent again, no later swath goes out
// twice, no swath is reported printed that the board did not take, and no
// answer of a stopped job reaches the next job's swaths.

#include "PrintLab.h"

#include "EkCmdFrame.h"
#include "EkCmdItems.h"

#include "boardsim/PrinterBoardModel.h"
#include "testsupport/MessageCapture.h"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <map>
#include <optional>
#include <set>

namespace {

using namespace printlab;
using testkit::SimSequenceEcho;
using testkit::SimSwathAckWord;

constexpr std::uint16_t kSwathIndex = 12;
constexpr std::uint16_t kStateQueryIndex = 4;
constexpr std::uint32_t kJobSwaths = 6;
// The longest job of the table with swaths of real size.
constexpr std::uint32_t kLongJobSwaths = 40;
// A job of small swaths, long enough that an early swath's number is far
// behind the swath that waits, and the swath of it whose first copy a board
// loses.
constexpr std::uint32_t kSmallJobSwaths = 70;
constexpr std::uint32_t kSmallJobLostSwath = 70;
// Swath 3's answer sent again this much after its first: well after the
// small job's swaths before the lost one went out (the lost one's copy
// waits for it).
constexpr std::uint32_t kAgainAfterMs = 10000;
// The swaths' read, shorter than the console's 10 s so that the table keeps
// its faults within seconds; every fault is timed against it.
constexpr std::uint32_t kReadMs = 3000;
// Just past a swath's read, and well past it.
constexpr std::uint32_t kJustLateMs = kReadMs + 100;
constexpr std::uint32_t kLateMs = kReadMs + 1000;
// Within a swath's read.
constexpr std::uint32_t kSoonMs = 1000;
// A stopped swath whose data the board keeps asking for from this offset
// on: long enough that the link never gets to its last byte meanwhile.
constexpr std::size_t kHeldDataBytes = 200000;
// The stopped job's answer comes once the next job's swath 2 waits, well
// within the copy's read: that row reads for longer.
constexpr std::uint32_t kStoppedReadMs = 8000;
constexpr std::uint32_t kStoppedLateMs = 3500;
// A Stop at swath 2 whose answer comes 5 s later, within that read.
constexpr std::uint32_t kStoppedLongLateMs = 5000;
// A stopped swath answered once the Stop is under way: the cancel, or the
// next job's first commands, meet its answer.
constexpr std::uint32_t kStoppedSoonMs = 300;
// A stopped swath answered 1 s past its copy's read.
constexpr std::uint32_t kStoppedPastReadMs = kStoppedReadMs + 1000;
// Swath 1's copy sent again is answered twice, this much apart: the repeat
// comes once swath 2's copy sent again went out (after swath 2's read).
constexpr std::uint32_t kRepeatAfterMs = kReadMs + 2000;
// Swath 2's copy sent again is answered this late: after that repeat, within
// the read that waits for it.
constexpr std::uint32_t kOwnLateMs = kReadMs + 300;
// The bound on the next job's first swath after a Stop the board answered:
// it goes out as after any job's end.
constexpr auto kNextJobAtOnce = std::chrono::milliseconds(1000);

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
    None,
    LostAnswer,         // swath 2's answer lost on the wire
    LostCopy,           // swath 2's first copy lost in the board, data and all
    JustLate,           // swath 1 answered just after its read gave up
    DatalessLate,       // the same, swath 1 without data
    DatalessAckLate,    // swath 1 without data: its link acknowledgement late (the swath goes
                        // out again) and its answer late within its read; swath 2's first copy lost
    LateAndLostCopy,    // swath 1 answered 1 s after its read, swath 2's first copy lost
    LateNoRepeatAnswer, // the same late answer; a copy sent again is not answered
    TwiceAndLostCopy,   // swath 1 answered twice, 0.5 s apart; swath 2's first copy lost
    WaitingWhenAgain,   // swath 1 answered just after its read; the answer waits on the link
                        // when the swath would go out again
    DatalessOwedWaiting, // swath 1 without data, its acknowledgement late: both copies answered,
                        // the second answer waiting when swath 2 begins
    SwathNumbersOnly,   // as TwiceAndLostCopy; the boards that put the number back do so in
                        // their swath answers only, not in the job create's and print start's
    FirstAnswerLost,    // swath 1's first answer lost on the wire
    LateAt3AndLostCopy4, // swath 3 answered 1 s after its read, swath 4's first copy lost
    AgainFarOn,          // swath 3 answered again kAgainAfterMs later, while the small job's
                         // swath kSmallJobLostSwath waits, its first copy lost
    LostAnswerThenNumberBefore, // swath 4's answer lost on the wire; from its copy sent again on, the
                         // boards that put the number back put back the number of the request before
    LateRepeatedAndLostCopies, // swath 1 answered 1 s after its read; its copy sent again
                         // answered twice, kRepeatAfterMs apart, the repeat once swath 2's copy
                         // sent again went out and before that copy's answer; swath 2's and
                         // swath 3's first copies lost
};

// A job stopped before the faulted job: Stop once every board holds swath
// `at`, its answer `lateMs` late (0: at once) or never sent.
struct Stop {
    std::uint32_t at = 0; // 0: no stopped job
    std::uint32_t lateMs = 0;
    bool neverAnswered = false;
    // The Stop comes while each board's sending thread is held right after
    // swath `at`'s data went out.
    bool justAfterData = false;
    // The board's word that swath `at`'s data is whole comes this much later
    // (its answer does not wait for it): the Stop cuts the data send short
    // after the board took every byte.
    std::uint32_t wholeWordLateMs = 0;
    // The board takes none of swath `at`'s data past this offset and keeps
    // asking for it: the Stop comes while its data goes out, before the last
    // byte left.
    std::optional<std::uint64_t> dataHeldAt;
    // Swath `at` answered a second time, this much after its first answer.
    std::uint32_t twiceAfterMs = 0;
    // Swath `at` goes without data, and the Stop comes as the board takes
    // its command (before the link's acknowledgement is back).
    bool datalessAsCommandGoes = false;
};

struct Row {
    const char* name;
    Fault fault;
    std::set<std::uint32_t> mayGoAgain; // the swaths a fault may send a second time
    // The fault brings an answer that a board neither putting the number
    // back nor naming its swaths (word 0 or a constant 1) cannot tell from
    // the next swath's own: nothing on the wire tells them apart.
    bool blindWithoutNumbers;
    Stop stop = {};
    std::uint32_t readMs = kReadMs;
    // The faulted job is the connection's first: no clean job before it, so
    // no board has shown its word yet either.
    bool firstJob = false;
    std::uint32_t swaths = kJobSwaths;
    // The next job's first swath goes out at once after the Stop, on every
    // board (each answered its stopped copy).
    bool nextJobAtOnce = false;
    // A named cell on every board without the number (a stopped job's
    // answer that comes after the next job's wait, which no such board
    // tells from the next job's swath 2, say): only its cost is asserted
    // there.
    bool namedCell = false;
    // The clean job's swath 1 is answered twice, 0.5 s apart.
    bool duplicateBefore = false;
    // After the clean job, the boards that put the number back put this
    // one back instead.
    std::optional<SimSequenceEcho> echoTurnsTo;
    // The boards that put the number back keep, from their answer to this
    // swath of the faulted job on, the number of that answer in every reply.
    std::optional<std::uint32_t> echoFreezesAt;
    // The faulted job's swaths are small (kSmallJobSwaths of them at most).
    bool smallData = false;
    // The faulted job's swath 1 draws sequence number 0 on every board: the
    // counter goes round just before it.
    bool zeroAtSwath1 = false;
    // The clean job's swath 1 draws 0 and is answered twice, 0.5 s apart,
    // while swath 2, answered 1 s late, waits (harmless: no copy is lost).
    bool zeroTwiceBefore = false;
    // On the boards that put the number back, the faulted job's first swath
    // goes out at once after the Stop: their numbers tell the stopped job's
    // answers apart.
    bool numberedAtOnce = false;
    // Two more jobs follow, in each swath 1 answered twice and swath 2's
    // first copy lost: what only the number tells on a board whose word
    // names no swath.
    bool laterJobs = false;
    // The frozen number changes again after the faulted job: the boards that
    // put the number back earn the trust again in the next job.
    bool thawAfter = false;
    // The trust in the number never ends on the boards that put it back.
    bool trustKept = false;
    // The boards that put back the number of the request before do so in
    // their swath answers only: their other answers carry the request's own.
    bool numberBeforeInSwathsOnly = false;
    // A heartbeat asks each board's state on its "para" link every second
    // while the faulted job runs: a board that numbers every request it
    // takes meets these between the swaths.
    bool heartbeat = false;
    // The swaths that may go out a second time on a board whose word names
    // no swath (0, a constant 1), beside mayGoAgain: a cell only the word
    // tells.
    std::set<std::uint32_t> mayGoAgainWithoutWord;
};

bool blind(const Row& row, const Kind& kind)
{
    if (kind.echo == SimSequenceEcho::Echo)
        return false;
    if (row.namedCell)
        return true;
    if (!row.blindWithoutNumbers)
        return false;
    return row.firstJob || kind.word == SimSwathAckWord::Zero || kind.word == SimSwathAckWord::One;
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

// How often each swath counter reached the board as a copy: whole data for
// a swath with data (a command sent again because the link's own
// acknowledgement came late is no copy), the command for one without.
std::map<std::uint32_t, unsigned> copiesTaken(testkit::PrinterBoardModel& board,
                                              const std::vector<std::vector<std::uint8_t>>& requests,
                                              std::size_t requestsFrom, std::size_t swathsFrom, bool datalessFirst)
{
    std::map<std::uint32_t, unsigned> copies;
    const std::vector<testkit::SimSwath> swaths = board.swaths(false);
    for (std::size_t i = swathsFrom; i < swaths.size(); ++i)
        if (!(datalessFirst && swaths[i].counter() == 1))
            copies[swaths[i].counter()] += swaths[i].dataCount;
    if (datalessFirst) {
        const auto commands = copiesSent(requests, requestsFrom);
        if (commands.count(1))
            copies[1] = commands.at(1);
    }
    return copies;
}

// The boards whose job's first swath logged that it waits for answers a
// stopped job's copies still owe.
std::set<int> BoardsWaitingForAStoppedJob(const testsupport::MessageCapture& log)
{
    static const std::string line = "answers of a stopped job   boardorder = ";
    std::set<int> boards;
    for (const auto& m : log.Messages()) {
        if (m.second.rfind("Swath[1] waits for ", 0) != 0)
            continue;
        const auto at = m.second.find(line);
        if (at != std::string::npos)
            boards.insert(std::atoi(m.second.c_str() + at + line.size()));
    }
    return boards;
}

struct JobOutcome {
    bool commandFailed = false;
    std::vector<bool> reported; // by swath counter - 1: the console took it as printed
    // From the call of swath 1 to its return: what it waited before it went out.
    std::chrono::steady_clock::duration firstSwath{};
    std::chrono::steady_clock::time_point firstSwathEnd{};
};

class SwathAnswersLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (std::uint32_t k = 0; k < kLongJobSwaths; ++k)
            m_data.push_back(swathData(12000 + 1500 * k, 90 + k));
        for (std::uint32_t k = 0; k < kSmallJobSwaths; ++k)
            m_smallData.push_back(swathData(64 + k, 300 + k));
        m_jobData = &m_data;
        EkCmdSender::SetSwathReadTimeout(int(kReadMs));
        s_lab = this;
        EkCmdSender::SetSwathStepHook(&SwathAnswersLab::atSwathStep);
    }

    void TearDown() override
    {
        EkCmdSender::SetSwathStepHook(nullptr);
        releaseHeld();
        s_lab = nullptr;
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

    // ---- the heartbeat -------------------------------------------------------

    // Every second each board's state asked on its "para" link, under the
    // state query's numbers, as the main window's heartbeat asks its board's.
    class Heartbeat {
    public:
        Heartbeat(SwathAnswersLab& lab, bool on)
        {
            if (on)
                m_thread = lab.inHost([this] { run(); });
        }
        ~Heartbeat() { stop(); }
        void stop()
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            if (m_thread.joinable())
                m_thread.join();
        }

    private:
        void run()
        {
            std::unique_lock<std::mutex> lock(m_lock);
            while (!m_stop) {
                lock.unlock();
                for (int b = 0; b < kBoards; ++b)
                    askState(b);
                lock.lock();
                m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; });
            }
        }
        static void askState(int b)
        {
            static const std::uint8_t address[6] = {1, 2, 3, 4, 5, 6};
            std::uint8_t frame[CMD_FRAME_SIZE];
            E_CMDStateCode state = E_CMDState_NoError;
            std::uint32_t length = 0;
            if (!CMD_PrinterState_FillSend(&state, frame, CMD_FRAME_SIZE, GetNextCmdSn(0), EkCmdSender::GetHeaderId(),
                                           address, 0, &length))
                return;
            unsigned err = 0;
            if (!EkCmdSender::Send_CmdNoResendByName("para", &err, b, reinterpret_cast<char*>(frame), int(length)))
                return;
            char reply[CMD_FRAME_SIZE];
            int got = 0;
            EkCmdSender::Recv_CmdNoResendByName("para", &err, b, reply, &got, CMD_FRAME_SIZE, false);
        }
        std::mutex m_lock;
        std::condition_variable m_wake;
        bool m_stop = false;
        std::thread m_thread;
    };

    // ---- holding the sending threads --------------------------------------

    // Where the sending threads are held: at `step` of swath `counter`.
    struct Hold {
        EkCmdSender::SwathStep step = EkCmdSender::SwathStep::DataSent;
        std::uint32_t counter = 0; // 0: nowhere
        // Held until the test lets go (the Stop comes meanwhile) ...
        bool untilReleased = false;
        // ... or until the board's delayed answers have left and the host's
        // link has taken them in, so that they wait there for the swath.
        bool untilAnswerWaits = false;
        // Held at the n-th time each board's thread comes to that step.
        unsigned occurrence = 1;
        // How many of the board's delayed answers must have left.
        std::uint64_t answersOut = 1;
    };

    void holdAt(const Hold& hold)
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        m_hold = hold;
        m_held = 0;
        m_released = false;
        m_holdSeen.assign(std::size_t(kBoards), 0);
        m_delayedBefore.clear();
        for (int b = 0; b < kBoards; ++b)
            m_delayedBefore.push_back(m_boards[std::size_t(b)]->summary().counters.delayedOut);
    }

    void releaseHeld()
    {
        {
            std::lock_guard<std::mutex> lock(m_holdLock);
            m_released = true;
            m_hold = Hold{};
        }
        m_holdWake.notify_all();
    }

    int held()
    {
        std::lock_guard<std::mutex> lock(m_holdLock);
        return m_held;
    }

    static void atSwathStep(int b, std::uint32_t counter, EkCmdSender::SwathStep step)
    {
        if (SwathAnswersLab* lab = s_lab) {
            if (lab->m_stepAction)
                lab->m_stepAction(b, counter, step);
            if (step == EkCmdSender::SwathStep::FirstCopy && counter == lab->m_drawZeroAt)
                lab->zeroDrawn();
            lab->hold(b, counter, step);
        }
    }

    // ---- swaths that draw sequence number 0 ---------------------------------

    // Before board b's swath m_drawZeroAt: once every board is there, one
    // board at a time has the counter of the swaths' channel go round so
    // that its swath draws 0; the others wait until that swath drew it
    // (zeroDrawn), and every board's copy goes out once all drew theirs.
    void zeroTurn(int b)
    {
        std::unique_lock<std::mutex> lock(m_zeroLock);
        ++m_zeroArrived;
        m_zeroWake.notify_all();
        const bool mine = m_zeroWake.wait_for(lock, std::chrono::seconds(60),
                                              [&] { return m_zeroArrived == kBoards && m_zeroTurn == b; });
        EXPECT_TRUE(mine) << kKinds[b].name << ": no turn to draw 0";
        while (GetNextCmdSn(1) != 0xFFFF) {
        }
    }

    void zeroDrawn()
    {
        std::unique_lock<std::mutex> lock(m_zeroLock);
        ++m_zeroTurn;
        m_zeroWake.notify_all();
        m_zeroWake.wait_for(lock, std::chrono::seconds(60), [&] { return m_zeroTurn >= kBoards; });
    }

    void drawZeroAt(std::uint32_t counter)
    {
        std::lock_guard<std::mutex> lock(m_zeroLock);
        m_drawZeroAt = counter;
        m_zeroArrived = 0;
        m_zeroTurn = 0;
    }

    // The swaths' numbers each board sent for swath `counter`, from request
    // `from` on.
    std::set<std::uint16_t> numbersOf(int b, std::uint32_t counter, std::size_t from)
    {
        std::set<std::uint16_t> numbers;
        const auto requests = board(b).requests();
        for (std::size_t i = from; i < requests.size(); ++i) {
            const auto& r = requests[i];
            if (r.size() >= 32 && plat::loadLe16(r.data() + 2) == kSwathIndex && plat::loadLe32(r.data() + 28) == counter)
                numbers.insert(plat::loadLe16(r.data() + 8));
        }
        return numbers;
    }

    void hold(int b, std::uint32_t counter, EkCmdSender::SwathStep step)
    {
        std::unique_lock<std::mutex> lock(m_holdLock);
        const Hold hold = m_hold;
        if (hold.counter == 0 || hold.counter != counter || hold.step != step)
            return;
        if (++m_holdSeen[std::size_t(b)] != hold.occurrence)
            return;
        if (hold.untilReleased) {
            ++m_held;
            // Bounded, so that a test gone wrong still ends.
            m_holdWake.wait_for(lock, std::chrono::seconds(60), [&] { return m_released; });
            return;
        }
        if (hold.untilAnswerWaits) {
            const std::uint64_t before = m_delayedBefore[std::size_t(b)];
            lock.unlock();
            testkit::BoardSim& sim = *m_boards[std::size_t(b)];
            EXPECT_TRUE(waitFor([&] { return sim.summary().counters.delayedOut >= before + hold.answersOut; }))
                << kKinds[b].name << ": the late answer did not leave the board";
            EXPECT_TRUE(hostHasTakenIn(b, kSwathIndex)) << kKinds[b].name << ": the host did not take it in";
        }
    }

    // ---- jobs -------------------------------------------------------------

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
                    if (k == m_drawZeroAt)
                        zeroTurn(b);
                    static const std::vector<std::uint8_t> none;
                    EkCmdSender::Swath_info s
                        = swathOf(k, datalessFirst && k == 1 ? none : (*m_jobData)[k - 1]);
                    const auto called = std::chrono::steady_clock::now();
                    const bool ok = EkCmdSender::CMD_SwathCreateSingle(b, s);
                    if (k == 1) {
                        o.firstSwathEnd = std::chrono::steady_clock::now();
                        o.firstSwath = o.firstSwathEnd - called;
                    }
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

    // A job stopped as `stop` says, then the cancel to every board. False,
    // with the reason told, when the Stop did not come where it should.
    bool runStoppedJob(const Stop& stop)
    {
        std::vector<std::thread> stopped;
        std::atomic<int> ready{0};
        std::vector<std::uint64_t> asksBefore;
        for (int b = 0; b < kBoards; ++b)
            asksBefore.push_back(m_boards[std::size_t(b)]->summary().counters.resendRequests);
        if (stop.justAfterData || stop.datalessAsCommandGoes) {
            Hold hold;
            hold.step = stop.justAfterData ? EkCmdSender::SwathStep::DataSent : EkCmdSender::SwathStep::FirstCopy;
            hold.counter = stop.at;
            hold.untilReleased = true;
            holdAt(hold);
        }
        EkCmdSender::NewSessionRandom();
        for (int b = 0; b < kBoards; ++b) {
            stopped.push_back(inHost([&, b] {
                EkCmdSender::Start_info start = startOf("stopped");
                if (!EkCmdSender::CMD_JobCreate(b) || !EkCmdSender::CMD_PrintStart(b, start))
                    return;
                for (std::uint32_t k = 1; k <= stop.at; ++k) {
                    if (k == stop.at) {
                        if (stop.neverAnswered)
                            board(b).loseSwathAnswer(k);
                        if (stop.wholeWordLateMs > 0) {
                            testkit::SimFaults f;
                            f.completionDelayMs = stop.wholeWordLateMs;
                            m_boards[std::size_t(b)]->setFaults(f);
                        }
                        if (stop.dataHeldAt) {
                            testkit::SimFaults f;
                            f.holdDataAt = *stop.dataHeldAt;
                            m_boards[std::size_t(b)]->setFaults(f);
                            // The board's ask is back long before the link
                            // could get to the last byte.
                            limitSendSpeed(b, true);
                        }
                        if (stop.twiceAfterMs > 0)
                            board(b).answerSwathTwice(k, stop.twiceAfterMs);
                        if (stop.lateMs > 0) {
                            testkit::SimCommandFaults late;
                            late.delayMs = stop.lateMs;
                            late.delayCount = 1;
                            board(b).setFaults(kSwathIndex, late);
                        }
                        ++ready;
                    }
                    static const std::vector<std::uint8_t> none;
                    const bool held = stop.dataHeldAt && k == stop.at;
                    EkCmdSender::Swath_info s = swathOf(
                        k, stop.datalessAsCommandGoes && k == stop.at ? none : held ? m_heldData : m_data[k - 1]);
                    EkCmdSender::CMD_SwathCreateSingle(b, s);
                }
            }));
        }
        const bool there = waitFor([&] {
            if (ready.load() < kBoards)
                return false;
            if (stop.justAfterData || stop.datalessAsCommandGoes)
                return held() == kBoards;
            // Each board took the swath's command and asks for its data.
            if (stop.dataHeldAt) {
                for (int b = 0; b < kBoards; ++b) {
                    const auto s = board(b).swaths(false);
                    if (s.empty() || s.back().counter() != stop.at
                        || m_boards[std::size_t(b)]->summary().counters.resendRequests <= asksBefore[std::size_t(b)])
                        return false;
                }
                return true;
            }
            for (int b = 0; b < kBoards; ++b) {
                const auto s = board(b).swaths(false);
                if (s.empty() || s.back().counter() != stop.at || !s.back().dataComplete)
                    return false;
            }
            return true;
        });
        if (there && stop.datalessAsCommandGoes) {
            // Each board's command brings the Stop as the board takes it.
            for (int b = 0; b < kBoards; ++b)
                board(b).setRequestWatcher([](std::uint16_t index) {
                    if (index == kSwathIndex)
                        EkCmdSender::ShutAllSendCmd();
                });
            releaseHeld();
            for (auto& t : stopped)
                t.join();
            for (int b = 0; b < kBoards; ++b)
                board(b).setRequestWatcher(nullptr);
        }
        m_stopAt = std::chrono::steady_clock::now();
        EkCmdSender::ShutAllSendCmd();
        releaseHeld();
        for (auto& t : stopped)
            if (t.joinable())
                t.join();
        if (stop.wholeWordLateMs > 0 || stop.dataHeldAt)
            for (auto& sim : m_boards)
                sim->setFaults(testkit::SimFaults{});
        if (stop.dataHeldAt)
            for (int b = 0; b < kBoards; ++b)
                limitSendSpeed(b, false);
        if (stop.dataHeldAt)
            for (int b = 0; b < kBoards; ++b) {
                const auto s = board(b).swaths(false);
                EXPECT_TRUE(!s.empty() && s.back().counter() == stop.at && !s.back().dataComplete)
                    << kKinds[b].name << ": the board took the stopped swath's data whole";
            }
        EXPECT_TRUE(there) << "swath " << stop.at << " did not reach every board before the Stop";
        std::vector<std::thread> cancels;
        for (int b = 0; b < kBoards; ++b)
            cancels.push_back(inHost([b] { EkCmdSender::CMD_PrintCancel(b); }));
        for (auto& t : cancels)
            t.join();
        EkCmdSender::ClearShutAllSendCmd();
        return there;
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
                if (s.counter() == k && s.dataComplete && (noData ? s.data.empty() : s.data == (*m_jobData)[k - 1]))
                    onBoard = true;
            }
            EXPECT_TRUE(onBoard) << "swath " << k << " reported printed; the board did not take it";
        }
    }

    std::vector<std::vector<std::uint8_t>> m_data;
    const std::vector<std::uint8_t> m_heldData = swathData(kHeldDataBytes, 77);
    std::vector<std::vector<std::uint8_t>> m_smallData;
    // What the jobs' swaths carry: m_data, or m_smallData for the faulted job
    // of a row of small swaths.
    const std::vector<std::vector<std::uint8_t>>* m_jobData = nullptr;
    // When the last stopped job's Stop came.
    std::chrono::steady_clock::time_point m_stopAt{};

    static std::atomic<SwathAnswersLab*> s_lab;
    std::mutex m_holdLock;
    std::condition_variable m_holdWake;
    Hold m_hold;
    int m_held = 0;
    bool m_released = false;
    std::vector<std::uint64_t> m_delayedBefore;
    std::vector<unsigned> m_holdSeen = std::vector<unsigned>(std::size_t(kBoards), 0);
    // Runs at every step of every board's swaths (before any hold).
    std::function<void(int, std::uint32_t, EkCmdSender::SwathStep)> m_stepAction;

    std::mutex m_zeroLock;
    std::condition_variable m_zeroWake;
    std::uint32_t m_drawZeroAt = 0; // 0: no swath draws 0 on purpose
    int m_zeroArrived = 0;
    int m_zeroTurn = 0;
};

std::atomic<SwathAnswersLab*> SwathAnswersLab::s_lab{nullptr};

TEST_F(SwathAnswersLab, OneFaultCostsOneCopyAndNoSwathIsReportedThatTheBoardLacks)
{
    Stop lateAt3;
    lateAt3.at = 3;
    lateAt3.lateMs = kStoppedLateMs;
    Stop lateAt2;
    lateAt2.at = 2;
    lateAt2.lateMs = kStoppedLongLateMs;
    Stop neverAnswered;
    neverAnswered.at = 3;
    neverAnswered.neverAnswered = true;
    Stop afterData = lateAt3;
    afterData.justAfterData = true;
    Stop wholeWordLate = lateAt3;
    wholeWordLate.wholeWordLateMs = 2500;
    Stop soonAt3;
    soonAt3.at = 3;
    soonAt3.lateMs = kStoppedSoonMs;
    Stop pastReadAt2;
    pastReadAt2.at = 2;
    pastReadAt2.lateMs = kStoppedPastReadMs;
    Stop twiceAt2 = lateAt2;
    twiceAt2.twiceAfterMs = 500;
    Stop datalessAsItGoes = lateAt3;
    datalessAsItGoes.datalessAsCommandGoes = true;
    Stop dataHeldFromStart;
    dataHeldFromStart.at = 3;
    dataHeldFromStart.dataHeldAt = 0;

    std::vector<Row> rows = {
        {"swath 2's answer lost", Fault::LostAnswer, {2}, false},
        {"swath 2's first copy lost", Fault::LostCopy, {2}, false},
        {"swath 1 answered just after its read", Fault::JustLate, {1}, false},
        {"swath 1 answered just after its read, waiting when it would go again", Fault::WaitingWhenAgain, {}, false},
        {"swath 1 without data, answered just after its read", Fault::DatalessLate, {1}, false},
        {"swath 1 without data, its acknowledgement and answer late, swath 2's first copy lost",
         Fault::DatalessAckLate, {1, 2}, false},
        {"swath 1 without data, its acknowledgement late, its second answer waiting before swath 2",
         Fault::DatalessOwedWaiting, {1}, false},
        {"swath 1 answered 1 s after its read, swath 2's first copy lost", Fault::LateAndLostCopy, {1, 2}, true},
        {"swath 1 answered 1 s after its read, a copy sent again unanswered", Fault::LateNoRepeatAnswer, {1}, false},
        {"swath 1 answered twice, swath 2's first copy lost", Fault::TwiceAndLostCopy, {2}, true},
        {"the number in swath answers only; swath 1 answered twice, swath 2's first copy lost",
         Fault::SwathNumbersOnly, {2}, true},
        {"a connection's first job: swath 1 answered twice, swath 2's first copy lost", Fault::TwiceAndLostCopy, {2},
         true, {}, kReadMs, true},
        {"a stopped job's late answer, swath 2's first copy lost", Fault::LostCopy, {2}, false, lateAt3,
         kStoppedReadMs},
        {"stopped at swath 2, its answer 5 s late; swath 2's first copy lost", Fault::LostCopy, {2}, false, lateAt2,
         kStoppedReadMs},
        {"a stopped swath never answered, the next job at once", Fault::None, {}, false, neverAnswered, kReadMs},
        {"a Stop seen just after swath 3's data went out, its answer late; swath 2's first copy lost",
         Fault::LostCopy, {2}, false, afterData, kStoppedReadMs},
        {"a Stop while swath 3's data waits for the board's word that it is whole, its answer late; "
         "swath 2's first copy lost",
         Fault::LostCopy, {2}, false, wholeWordLate, kStoppedReadMs},
        {"a Stop while swath 3's read waits, answered at once: the next job at once", Fault::None, {}, false,
         soonAt3, kStoppedReadMs, false, kJobSwaths, true},
        {"a Stop while swath 3's data goes out, the board holds none of it: the next job waits for no answer of it",
         Fault::None, {}, false, dataHeldFromStart, kStoppedReadMs},
        {"a connection's first job of 40 swaths, swath 1's first answer lost", Fault::FirstAnswerLost, {1}, false,
         {}, kReadMs, true, kLongJobSwaths},
        {"a connection's first job, the number in swath answers only; swath 1 answered twice, swath 2's first "
         "copy lost",
         Fault::SwathNumbersOnly, {2}, true, {}, kReadMs, true},
        {"a duplicate taken in the job before; swath 3 answered 1 s after its read, swath 4's first copy lost",
         Fault::LateAt3AndLostCopy4, {3, 4}, true, {}, kReadMs, false, kJobSwaths, false, false, true},
        // Named cells: the next job's swath 2 takes the stopped swath's answer
        // on a board without the number; a board whose word is the swath
        // before then names swath 1 in swath 3's answers, and swath 3 takes
        // one from its copy sent again.
        {"stopped at swath 2, answered 1 s past its read; swath 2's first copy lost", Fault::LostCopy, {2, 3}, false,
         pastReadAt2, kStoppedReadMs, false, kJobSwaths, false, true},
        {"stopped at swath 2, answered twice, 5 s and 5.5 s late; swath 2's first copy lost", Fault::LostCopy, {2, 3},
         false, twiceAt2, kStoppedReadMs, false, kJobSwaths, false, true},
        {"a Stop as swath 3's command without data goes, its answer late; swath 2's first copy lost",
         Fault::LostCopy, {2}, false, datalessAsItGoes, kStoppedReadMs},
        {"a board that stops putting the number back: 0", Fault::None, {}, false, {}, kReadMs, false, kJobSwaths,
         false, false, false, SimSequenceEcho::Zero},
        {"a board that stops putting the number back: one behind", Fault::None, {}, false, {}, kReadMs, false,
         kJobSwaths, false, false, false, SimSequenceEcho::OneBehind},
        // However many swaths back, an earlier swath's number is its own.
        {"swath 3 answered again far on, while a small job's swath 70 waits, its first copy lost",
         Fault::AgainFarOn, {kSmallJobLostSwath}, true, {}, kReadMs, false, kSmallJobSwaths, false, false, false,
         std::nullopt, std::nullopt, true},
        {"a board whose number stops changing at swath 4", Fault::None, {5}, false, {}, kReadMs, false, kJobSwaths,
         false, false, false, std::nullopt, 4},
    };
    // A trust in the number that once ended comes back; it does not end on
    // an answer a board that puts the number back sends late or twice.
    // Each of these rows is followed by two jobs that only the number tells
    // on a board whose word names no swath.
    {
        Row r = {"the counter goes round: swath 1 under 0 answered 1 s after its read, swath 2's first copy lost",
                 Fault::LateAndLostCopy, {1, 2}, true};
        r.zeroAtSwath1 = true;
        r.laterJobs = true;
        r.trustKept = true;
        rows.push_back(r);
        r.name = "the counter goes round: swath 1 under 0 answered twice, swath 2's first copy lost";
        r.fault = Fault::TwiceAndLostCopy;
        r.mayGoAgain = {2};
        rows.push_back(r);
    }
    {
        Row r = {"a harmless duplicate under 0 in the job before; a stopped job's late answer, swath 2's first copy lost",
                 Fault::LostCopy, {2}, false, lateAt3, kStoppedReadMs};
        r.zeroTwiceBefore = true;
        r.numberedAtOnce = true;
        r.laterJobs = true;
        r.trustKept = true;
        rows.push_back(r);
    }
    {
        Row r = {"swath 1 answered 1 s after its read, its copy sent again answered twice; swath 2's and swath 3's "
                 "first copies lost",
                 Fault::LateRepeatedAndLostCopies, {1, 2, 3}, true};
        // Without the number, swath 2 takes the repeat from its copy sent
        // again (the same word passed over once more: a named cell); its
        // word's relation then broken, swath 3 takes swath 2's own answer.
        r.namedCell = true;
        r.laterJobs = true;
        r.trustKept = true;
        rows.push_back(r);
    }
    // A board that puts their own numbers into its job create's and print
    // start's answers, and the number of the request before into its swath
    // answers, answers swath 1's copy sent again under its own number: that
    // shows nothing, and no later swath of a long job goes out again.
    {
        Row r = {"a connection's first job of 40 swaths, the number before in swath answers only; swath 1's first "
                 "answer lost",
                 Fault::FirstAnswerLost, {1}, false, {}, kReadMs, true, kLongJobSwaths};
        r.numberBeforeInSwathsOnly = true;
        // Swath 2 meets swath 1's number, with a word that names no swath:
        // also what a board putting its own number back sends for swath 1
        // answered past its read, swath 2's first copy lost (a cell only the
        // word tells): it goes out again. So does swath 3, meeting swath 2's
        // number, which swath 2's copies still owe (two answers past their
        // reads with swath 3's copy lost send the same).
        r.mayGoAgainWithoutWord = {2, 3};
        rows.push_back(r);
        r.name = "a later job of 40 swaths, the number before in swath answers only; swath 1's first answer lost";
        r.firstJob = false;
        r.mayGoAgainWithoutWord = {};
        rows.push_back(r);
    }
    // A connection's first job on a board that puts its own number in every
    // answer: swath 1's copy sent again answered at once, its first copy 1 s
    // past its read, once swath 2's first copy, lost, waits. The late answer
    // carries swath 1's number: passed over, swath 2 goes again.
    {
        Row r = {"a connection's first job: swath 1 answered 1 s after its read, swath 2's first copy lost",
                 Fault::LateAndLostCopy, {1, 2}, true, {}, kReadMs, true};
        rows.push_back(r);
        r.name = "a connection's first job, the heartbeat running: swath 1 answered 1 s after its read, swath 2's "
                 "first copy lost";
        r.heartbeat = true;
        rows.push_back(r);
        r.name = "the heartbeat running: swath 1 answered 1 s after its read, swath 2's first copy lost";
        r.firstJob = false;
        rows.push_back(r);
    }
    // A board trusted with the number loses swath 4's answer and puts back
    // the number before from then on: swath 4 goes again for its lost
    // answer, swaths 5 and 6 for the change (the numbers they meet are still
    // owed: swath 4's and 5's first answers may come late, swath 6's copy
    // lost); no later swath.
    {
        Row r = {"a trusted board loses swath 4's answer and puts back the number before from then on, a job of 12 "
                 "swaths",
                 Fault::LostAnswerThenNumberBefore, {4, 5, 6}, false};
        r.swaths = 12;
        rows.push_back(r);
    }
    {
        Row r = {"a board whose number stops changing at swath 4, then changes again: matched by number again",
                 Fault::None, {5}, false};
        r.echoFreezesAt = 4;
        r.thawAfter = true;
        r.laterJobs = true;
        rows.push_back(r);
    }
    // VANTREL_SWATH_ROWS=text runs only the rows whose name holds it, or
    // one of texts apart by '|' (when rows are looked into).
    std::vector<std::string> only;
    if (const char* texts = std::getenv("VANTREL_SWATH_ROWS")) {
        std::string all = texts;
        for (std::size_t at = 0; at <= all.size();) {
            const std::size_t bar = std::min(all.find('|', at), all.size());
            if (bar > at)
                only.push_back(all.substr(at, bar - at));
            at = bar + 1;
        }
    }
    for (const Row& row : rows) {
        if (!only.empty()
            && std::none_of(only.begin(), only.end(),
                            [&](const std::string& t) { return std::string(row.name).find(t) != std::string::npos; }))
            continue;
        SCOPED_TRACE(row.name);
        connectKinds();
        if (HasFatalFailure())
            return;
        // What the console logged in this row: of the trust in the number,
        // and of what the job's swaths waited for. One capture: a second
        // one would end the first's.
        std::optional<testsupport::MessageCapture> log;
        if (row.trustKept || row.thawAfter || row.stop.dataHeldAt)
            log.emplace();
        const bool numbersInSwathsOnly = row.fault == Fault::SwathNumbersOnly;
        if (numbersInSwathsOnly)
            for (int b = 0; b < kBoards; ++b)
                if (kKinds[b].echo == SimSequenceEcho::Echo)
                    board(b).setSequenceEcho(SimSequenceEcho::SwathsOnly);
        if (row.numberBeforeInSwathsOnly)
            for (int b = 0; b < kBoards; ++b)
                if (kKinds[b].echo == SimSequenceEcho::OneBehind)
                    board(b).setSequenceEcho(SimSequenceEcho::SwathsOneBehind);
        // A clean job first, unless the row is about the connection's first
        // job: what the boards show of their answers holds for the connection.
        bool ready = true;
        if (!row.firstJob) {
            // The job before takes swath 1's second answer as swath 2's,
            // whose own answer comes 1 s late: harmless, as the board has
            // every swath, but it breaks the word's relation.
            if (row.duplicateBefore || row.zeroTwiceBefore)
                for (int b = 0; b < kBoards; ++b)
                    board(b).answerSwathTwice(1, 500);
            std::vector<std::size_t> cleanFrom;
            for (int b = 0; b < kBoards; ++b)
                cleanFrom.push_back(board(b).requests().size());
            if (row.zeroTwiceBefore)
                drawZeroAt(1);
            const std::vector<JobOutcome> first = runJobs(3, false, [&](int b, std::uint32_t k) {
                if ((row.duplicateBefore || row.zeroTwiceBefore) && k == 2) {
                    testkit::SimCommandFaults late;
                    late.delayMs = kSoonMs;
                    late.delayCount = 1;
                    board(b).setFaults(kSwathIndex, late);
                }
            });
            drawZeroAt(0);
            for (int b = 0; b < kBoards; ++b) {
                EXPECT_FALSE(first[std::size_t(b)].commandFailed) << kKinds[b].name << ": the clean job failed";
                ready = ready && !first[std::size_t(b)].commandFailed;
                if (row.zeroTwiceBefore)
                    EXPECT_EQ(numbersOf(b, 1, cleanFrom[std::size_t(b)]), std::set<std::uint16_t>{0})
                        << kKinds[b].name << ": the clean job's swath 1 did not draw 0";
            }
        }
        if (row.duplicateBefore || row.zeroTwiceBefore)
            for (int b = 0; b < kBoards; ++b)
                board(b).clearFaults();
        if (row.echoTurnsTo)
            for (int b = 0; b < kBoards; ++b)
                if (kKinds[b].echo == SimSequenceEcho::Echo)
                    board(b).setSequenceEcho(*row.echoTurnsTo);
        if (row.echoFreezesAt)
            for (int b = 0; b < kBoards; ++b)
                if (kKinds[b].echo == SimSequenceEcho::Echo)
                    board(b).freezeSequenceAt(row.echoFreezesAt);
        EkCmdSender::SetSwathReadTimeout(int(row.readMs));
        if (ready && row.stop.at != 0)
            ready = runStoppedJob(row.stop);
        if (!ready) {
            PrintLab::TearDown();
            continue;
        }

        std::vector<std::size_t> requestsBefore, swathsBefore;
        for (int b = 0; b < kBoards; ++b) {
            requestsBefore.push_back(board(b).requests().size());
            swathsBefore.push_back(board(b).swaths(false).size());
        }
        Hold hold;
        hold.untilAnswerWaits = true;
        if (row.fault == Fault::WaitingWhenAgain) {
            hold.step = EkCmdSender::SwathStep::CopyAgain;
            hold.counter = 1;
        } else if (row.fault == Fault::DatalessOwedWaiting) {
            hold.step = EkCmdSender::SwathStep::FirstCopy;
            hold.counter = 2;
        } else if (row.fault == Fault::LateRepeatedAndLostCopies) {
            // Swath 2's copy sent again reads once the repeat of swath 1's
            // answer has come in (its own answer comes after it).
            hold.step = EkCmdSender::SwathStep::DataSent;
            hold.counter = 2;
            hold.occurrence = 2;
            hold.answersOut = 2;
        } else if (row.fault == Fault::AgainFarOn) {
            // Swath 3's second answer comes while the lost copy's read waits.
            hold.step = EkCmdSender::SwathStep::DataSent;
            hold.counter = kSmallJobLostSwath;
        }
        holdAt(hold);
        for (int b = 0; b < kBoards; ++b) {
            testkit::PrinterBoardModel& m = board(b);
            testkit::SimCommandFaults late;
            late.delayCount = 1;
            switch (row.fault) {
            case Fault::None: break;
            case Fault::LostAnswer: m.loseSwathAnswer(2); break;
            case Fault::LostCopy: m.dropSwathCopy(2); break;
            case Fault::JustLate:
            case Fault::WaitingWhenAgain:
            case Fault::DatalessLate:
                late.delayMs = kJustLateMs;
                m.setFaults(kSwathIndex, late);
                break;
            case Fault::DatalessAckLate:
            case Fault::DatalessOwedWaiting:
                // The link's acknowledgement leaves only when the command
                // comes again: the copy that had none still owes its answer.
                m.holdSwathAcks();
                late.delayMs = kSoonMs;
                m.setFaults(kSwathIndex, late);
                if (row.fault == Fault::DatalessAckLate)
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
            case Fault::SwathNumbersOnly:
                m.answerSwathTwice(1, 500);
                m.dropSwathCopy(2);
                break;
            case Fault::FirstAnswerLost: m.loseSwathAnswer(1); break;
            case Fault::LostAnswerThenNumberBefore: m.loseSwathAnswer(4); break;
            case Fault::LateAt3AndLostCopy4: m.dropSwathCopy(4); break;
            case Fault::AgainFarOn:
                m.answerSwathTwice(3, kAgainAfterMs);
                m.dropSwathCopy(kSmallJobLostSwath);
                break;
            case Fault::LateRepeatedAndLostCopies:
                late.delayMs = kLateMs;
                m.setFaults(kSwathIndex, late);
                m.dropSwathCopy(2);
                break;
            }
        }
        const bool dataless = row.fault == Fault::DatalessLate || row.fault == Fault::DatalessAckLate
            || row.fault == Fault::DatalessOwedWaiting;
        if (row.smallData)
            m_jobData = &m_smallData;
        if (row.fault == Fault::LateRepeatedAndLostCopies)
            m_stepAction = [this](int b, std::uint32_t k, EkCmdSender::SwathStep step) {
                if (step != EkCmdSender::SwathStep::CopyAgain)
                    return;
                if (k == 1)
                    board(b).answerSwathTwice(1, kRepeatAfterMs);
                if (k == 2) {
                    testkit::SimCommandFaults late;
                    late.delayMs = kOwnLateMs;
                    late.delayCount = 1;
                    board(b).setFaults(kSwathIndex, late);
                }
            };
        if (row.fault == Fault::LostAnswerThenNumberBefore)
            m_stepAction = [this](int b, std::uint32_t k, EkCmdSender::SwathStep step) {
                if (step == EkCmdSender::SwathStep::CopyAgain && k == 4
                    && kKinds[b].echo == SimSequenceEcho::Echo)
                    board(b).setSequenceEcho(SimSequenceEcho::OneBehind);
            };
        if (row.zeroAtSwath1)
            drawZeroAt(1);
        Heartbeat heartbeat(*this, row.heartbeat);
        const std::vector<JobOutcome> job = runJobs(row.swaths, dataless, [&](int b, std::uint32_t k) {
            if (row.fault == Fault::LateAt3AndLostCopy4 && k == 3) {
                testkit::SimCommandFaults late;
                late.delayMs = kLateMs;
                late.delayCount = 1;
                board(b).setFaults(kSwathIndex, late);
            }
            if (row.fault == Fault::LateRepeatedAndLostCopies && k == 3)
                board(b).dropSwathCopy(3);
        });
        heartbeat.stop();
        if (row.heartbeat)
            for (int b = 0; b < kBoards; ++b)
                EXPECT_GE(board(b).count(kStateQueryIndex), 2u) << kKinds[b].name << ": no heartbeat";
        holdAt(Hold{});
        const std::set<int> waitedForAStoppedCopy =
            row.stop.dataHeldAt ? BoardsWaitingForAStoppedJob(*log) : std::set<int>{};
        drawZeroAt(0);
        m_stepAction = nullptr;
        if (row.zeroAtSwath1)
            for (int b = 0; b < kBoards; ++b)
                EXPECT_EQ(numbersOf(b, 1, requestsBefore[std::size_t(b)]), std::set<std::uint16_t>{0})
                    << kKinds[b].name << ": swath 1 did not draw 0";

        for (int b = 0; b < kBoards; ++b) {
            SCOPED_TRACE(kKinds[b].name);
            const JobOutcome& o = job[std::size_t(b)];
            // A copy the Stop cut short of its last byte leaves the board
            // short of bytes: it never answers it, and the next job's first
            // swath waits for no answer of it.
            if (row.stop.dataHeldAt) {
                EXPECT_EQ(waitedForAStoppedCopy.count(b), 0u)
                    << "the next job's first swath waited for the stopped copy";
            }
            EXPECT_FALSE(o.commandFailed) << "the job did not print";
            EXPECT_EQ(o.reported.size(), std::size_t(row.swaths));
            if (row.numberedAtOnce && kKinds[b].echo == SimSequenceEcho::Echo)
                EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(o.firstSwath).count(),
                          kNextJobAtOnce.count())
                    << "the first swath waited for a stopped job's answer its number tells apart (ms)";
            if (row.nextJobAtOnce)
                EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(o.firstSwath).count(),
                          kNextJobAtOnce.count())
                    << "the next job's first swath waited (ms)";
            // A stopped copy answered well within its read is paid by its
            // answer: the next job's first swath goes soon after it, not
            // once the read is out (half way between the two). A copy cut
            // short of its last byte is never answered (judged above).
            if (row.stop.at != 0 && !row.stop.neverAnswered && !row.stop.dataHeldAt
                && row.stop.lateMs + 1000 < row.readMs)
                EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(o.firstSwathEnd - m_stopAt).count(),
                          (std::int64_t(row.stop.lateMs) + std::int64_t(row.readMs)) / 2)
                    << "the next job's first swath waited out a stopped copy the board had answered (ms after the Stop)";
            // Copies are counted where the board took them (a copy the
            // board lost is no copy, and the fault's swath may go out again);
            // that a swath went out at all, by its commands.
            const auto copies = copiesTaken(board(b), board(b).requests(), requestsBefore[std::size_t(b)],
                                            swathsBefore[std::size_t(b)], dataless);
            const auto commands = copiesSent(board(b).requests(), requestsBefore[std::size_t(b)]);
            std::set<std::uint32_t> mayGoAgain = row.mayGoAgain;
            if (kKinds[b].word == SimSwathAckWord::Zero || kKinds[b].word == SimSwathAckWord::One)
                mayGoAgain.insert(row.mayGoAgainWithoutWord.begin(), row.mayGoAgainWithoutWord.end());
            unsigned again = 0;
            for (std::uint32_t k = 1; k <= row.swaths; ++k) {
                const unsigned n = copies.count(k) ? copies.at(k) : 0;
                EXPECT_TRUE(commands.count(k)) << "swath " << k << " never went out";
                if (mayGoAgain.count(k)) {
                    EXPECT_LE(n, 2u) << "swath " << k << " went out " << n << " times";
                } else {
                    EXPECT_EQ(n, 1u) << "swath " << k << " went out " << n << " times";
                }
                again += n > 1 ? n - 1 : 0;
            }
            EXPECT_LE(again, unsigned(mayGoAgain.size()));
            if (blind(row, kKinds[b])) {
                // Without the number and with a word that names nothing (or
                // has not yet named anything on this connection), the answer
                // that came late or twice is taken by swath 2, whose own copy
                // the board lost: nothing the board sends tells them apart.
                // Said here, not asserted.
                continue;
            }
            expectTakenByTheBoard(b, o, swathsBefore[std::size_t(b)], dataless);
            EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
        }

        m_jobData = &m_data;

        if (row.thawAfter)
            for (int b = 0; b < kBoards; ++b)
                board(b).freezeSequenceAt(std::nullopt);
        // The next job pays nothing for what came before.
        for (int b = 0; b < kBoards; ++b) {
            board(b).clearFaults();
            board(b).setAnswerRepeats(true);
            requestsBefore[std::size_t(b)] = board(b).requests().size();
            swathsBefore[std::size_t(b)] = board(b).swaths(false).size();
        }
        const std::vector<JobOutcome> next = runJobs(3);
        for (int b = 0; b < kBoards; ++b) {
            SCOPED_TRACE(kKinds[b].name);
            EXPECT_FALSE(next[std::size_t(b)].commandFailed) << "the next job did not print";
            const auto copies = copiesTaken(board(b), board(b).requests(), requestsBefore[std::size_t(b)],
                                            swathsBefore[std::size_t(b)], false);
            for (std::uint32_t k = 1; k <= 3; ++k)
                EXPECT_EQ(copies.count(k) ? copies.at(k) : 0u, 1u) << "the next job's swath " << k;
        }
        for (int later = 1; row.laterJobs && later <= 2; ++later) {
            SCOPED_TRACE("later job " + std::to_string(later));
            for (int b = 0; b < kBoards; ++b) {
                board(b).answerSwathTwice(1, 500);
                board(b).dropSwathCopy(2);
                requestsBefore[std::size_t(b)] = board(b).requests().size();
                swathsBefore[std::size_t(b)] = board(b).swaths(false).size();
            }
            const std::vector<JobOutcome> more = runJobs(kJobSwaths);
            for (int b = 0; b < kBoards; ++b) {
                SCOPED_TRACE(kKinds[b].name);
                const JobOutcome& o = more[std::size_t(b)];
                EXPECT_FALSE(o.commandFailed) << "the later job did not print";
                const auto copies = copiesTaken(board(b), board(b).requests(), requestsBefore[std::size_t(b)],
                                                swathsBefore[std::size_t(b)], false);
                for (std::uint32_t k = 1; k <= kJobSwaths; ++k) {
                    const unsigned n = copies.count(k) ? copies.at(k) : 0;
                    if (k == 2)
                        EXPECT_LE(n, 2u) << "swath 2 went out " << n << " times";
                    else
                        EXPECT_EQ(n, 1u) << "swath " << k << " went out " << n << " times";
                }
                // Swath 1's duplicate meets swath 2, whose first copy the
                // board lost: on a board that puts the number back only its
                // number tells it (a word may name the swath, but not on a
                // board without the number whose word broke in a job before:
                // a named cell), and it is passed over.
                if (kKinds[b].echo == SimSequenceEcho::Echo) {
                    expectTakenByTheBoard(b, o, swathsBefore[std::size_t(b)], false);
                    EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
                }
            }
        }
        if (row.trustKept || row.thawAfter) {
            std::set<int> again;
            static const std::string line = "answers matched by number again   boardorder = ";
            for (const auto& m : log->Messages()) {
                const auto at = m.second.find(line);
                if (at != std::string::npos)
                    again.insert(std::atoi(m.second.c_str() + at + line.size()));
            }
            for (int b = 0; b < kBoards; ++b) {
                SCOPED_TRACE(kKinds[b].name);
                const bool expected = row.thawAfter && kKinds[b].echo == SimSequenceEcho::Echo;
                EXPECT_EQ(again.count(b) != 0, expected)
                    << (expected ? "not matched by number again after the number changed again"
                                 : "the trust in the number ended");
            }
        }
        PrintLab::TearDown();
    }
}

// A connection's first job on a board whose word names no swath, that puts
// their own numbers into its job create's and print start's answers and the
// number of the request before into its swath answers, whose print start
// drew the job create's number (the two are counted apart and meet): swath
// 1's first answer lost. The job create's answer showed the number and the
// print start's carries it, but swath 1's copy sent again, answered under
// its own number, shows nothing. Swath 2 then meets swath 1's number, which
// with a word naming no swath is also swath 1's first answer come late on a
// board that puts its own number back, swath 2's first copy lost (a cell
// only the word tells): swath 2 goes out again, and so may swath 3 (it meets
// swath 2's number, still owed), and no swath after it.
TEST_F(SwathAnswersLab, AFirstJobWhosePrintStartDrewTheJobCreatesNumberSendsNoSwathPastTheThirdTwice)
{
    for (const SimSwathAckWord word : {SimSwathAckWord::Zero, SimSwathAckWord::One}) {
        SCOPED_TRACE(word == SimSwathAckWord::Zero ? "word 0" : "word 1");
        connectBoards(1);
        if (HasFatalFailure())
            return;
        testkit::PrinterBoardModel& m = board(0);
        m.setSwathAckWord(word);
        m.setSequenceEcho(SimSequenceEcho::SwathsOneBehind);
        // A request on the link before the job create (what a board putting
        // back the number before would answer the job create with).
        bool paused = false;
        inHost([&] { paused = EkCmdSender::CMD_PrintPause(0); }).join();
        ASSERT_TRUE(paused);
        // Board 0's job create draws the next number of counter 0, its print
        // start the next of counter 1: bring the two to the same place.
        std::uint16_t c0 = GetNextCmdSn(0);
        std::uint16_t c1 = GetNextCmdSn(1);
        while (c0 != c1) {
            if (std::uint16_t(c1 - c0) < 0x8000)
                c0 = GetNextCmdSn(0);
            else
                c1 = GetNextCmdSn(1);
        }
        m.loseSwathAnswer(1);
        const std::size_t requestsBefore = m.requests().size();
        constexpr std::uint32_t kSwaths = 4;
        JobOutcome o;
        inHost([&] {
            EkCmdSender::Start_info start = startOf("numbers met");
            if (!EkCmdSender::CMD_JobCreate(0) || !EkCmdSender::CMD_PrintStart(0, start)) {
                o.commandFailed = true;
                return;
            }
            for (std::uint32_t k = 1; k <= kSwaths; ++k) {
                EkCmdSender::Swath_info s = swathOf(k, m_data[k - 1]);
                const bool ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
                o.reported.push_back(ok);
                if (!ok) {
                    o.commandFailed = true;
                    return;
                }
            }
            o.commandFailed = !EkCmdSender::CMD_PrintEnd(0, 0, 0);
        }).join();
        EXPECT_FALSE(o.commandFailed);
        std::optional<std::uint16_t> jobCreateSn, printStartSn;
        const auto requests = m.requests();
        for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
            const std::uint16_t index = plat::loadLe16(requests[i].data() + 2);
            const std::uint16_t sn = plat::loadLe16(requests[i].data() + 8);
            if (index == 10 && !jobCreateSn)
                jobCreateSn = sn;
            if (index == 11 && !printStartSn)
                printStartSn = sn;
        }
        ASSERT_TRUE(jobCreateSn && printStartSn);
        ASSERT_EQ(*jobCreateSn, *printStartSn) << "the numbers did not meet";
        expectTakenByTheBoard(0, o, 0, false);
        const auto commands = copiesSent(requests, requestsBefore);
        EXPECT_EQ(commands.count(1) ? commands.at(1) : 0u, 2u) << "swath 1 went out again";
        EXPECT_LE(commands.count(2) ? commands.at(2) : 0u, 2u) << "swath 2";
        // Swath 3 meets swath 2's number, which swath 2's copies still owe:
        // two answers past their reads with swath 3's copy lost send the same.
        EXPECT_LE(commands.count(3) ? commands.at(3) : 0u, 2u) << "swath 3";
        for (std::uint32_t k = 4; k <= kSwaths; ++k)
            EXPECT_EQ(commands.count(k) ? commands.at(k) : 0u, 1u) << "swath " << k;
        PrintLab::TearDown();
    }
}

// A Stop while a job's first swath waits for what a stopped job's copy
// still owes (its answer never came): the wait ends with the Stop, and
// nothing of the job goes out, on every board that waits.
TEST_F(SwathAnswersLab, AStopEndsTheFirstSwathsWaitForAStoppedJobsAnswer)
{
    connectKinds();
    if (HasFatalFailure())
        return;
    // A long read, so that every board still waits when the Stop comes
    // however long the cancel and the next job's first commands take.
    constexpr std::uint32_t kLongReadMs = 20000;
    // Far less than what is left of that read when the Stop comes.
    constexpr auto kEndedByTheStop = std::chrono::milliseconds(5000);
    EkCmdSender::SetSwathReadTimeout(int(kLongReadMs));
    Stop never;
    never.at = 3;
    never.neverAnswered = true;
    ASSERT_TRUE(runStoppedJob(never));

    testsupport::MessageCapture log;
    std::vector<std::size_t> swathsBefore;
    for (int b = 0; b < kBoards; ++b)
        swathsBefore.push_back(board(b).swaths(false).size());
    std::vector<std::chrono::steady_clock::time_point> ended(kBoards);
    std::vector<std::thread> threads;
    for (int b = 0; b < kBoards; ++b) {
        threads.push_back(inHost([&, b] {
            EkCmdSender::Start_info start = startOf("after the stop");
            if (!EkCmdSender::CMD_JobCreate(b) || !EkCmdSender::CMD_PrintStart(b, start))
                return;
            EkCmdSender::Swath_info s = swathOf(1, m_data[0]);
            EkCmdSender::CMD_SwathCreateSingle(b, s);
            ended[std::size_t(b)] = std::chrono::steady_clock::now();
        }));
    }
    // The boards that cannot tell a stopped job's answer by its number wait.
    std::set<int> waiting;
    const bool allWait = waitFor([&] {
        waiting.clear();
        static const std::string line = "answers of a stopped job   boardorder = ";
        for (const auto& m : log.Messages()) {
            const auto at = m.second.find(line);
            if (at != std::string::npos)
                waiting.insert(std::atoi(m.second.c_str() + at + line.size()));
        }
        int numberless = 0;
        for (int b = 0; b < kBoards; ++b)
            numberless += kKinds[b].echo == SimSequenceEcho::Echo ? 0 : 1;
        return int(waiting.size()) == numberless;
    });
    const auto stopAt = std::chrono::steady_clock::now();
    EkCmdSender::ShutAllSendCmd();
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(allWait) << waiting.size() << " boards waited for the stopped job's answer";
    for (int b : waiting) {
        SCOPED_TRACE(kKinds[b].name);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended[std::size_t(b)] - stopAt);
        EXPECT_LT(ms.count(), kEndedByTheStop.count())
            << "the wait went on past the Stop, towards the end of the stopped copy's time";
        EXPECT_EQ(board(b).swaths(false).size(), swathsBefore[std::size_t(b)]) << "a swath went out after the Stop";
    }
    std::vector<std::thread> cancels;
    for (int b = 0; b < kBoards; ++b)
        cancels.push_back(inHost([b] { EkCmdSender::CMD_PrintCancel(b); }));
    for (auto& t : cancels)
        t.join();
    EkCmdSender::ClearShutAllSendCmd();
}

} // namespace
