// The search's bookkeeping against a stand-in network library that lists
// any number of printers and counts the links and lists still alive: what
// an early end, a silent or a duplicate board, or a 17th printer leaves
// behind; and the sender's commands against a board that says nothing in time.

#include "EkCmdItems.h"
#include "EkCmdLinks.h"
#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"

#include "platform/Library.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kEntrySize = 296;

class CmdSenderSearch : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring path(std::begin(kLibrary), std::end(kLibrary) - 1);
        InitNetworkLibrary(path.c_str());
        ASSERT_TRUE(IsNetworkLibraryBound());
        // The same loaded library: its knobs and counters.
        ASSERT_TRUE(m_fake.load(kLibrary)) << m_fake.errorText();
        configure = m_fake.function<void (*)(int, int, const int*, int)>("fake_configure");
        liveContexts = m_fake.function<int (*)()>("fake_live_contexts");
        liveLists = m_fake.function<int (*)()>("fake_live_lists");
        badDeletes = m_fake.function<int (*)()>("fake_bad_deletes");
        ASSERT_TRUE(configure && liveContexts && liveLists && badDeletes);

        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
    }

    void TearDown() override
    {
        EkCmdSender::ReleaseAllAdapt();
        if (liveContexts) {
            EXPECT_EQ(liveContexts(), 0) << "every link is deleted by the release";
            EXPECT_EQ(badDeletes(), 0) << "nothing deleted twice";
        }
    }

    std::string tableFile() const { return m_drives / "c/ekconfig/pl.bin"; }

    static constexpr char kLibrary[] = CMDSENDER_FAKE_NETWORK_LIBRARY;
    plat::Library m_fake;
    void (*configure)(int, int, const int*, int) = nullptr;
    int (*liveContexts)() = nullptr;
    int (*liveLists)() = nullptr;
    int (*badDeletes)() = nullptr;
    testsupport::TempFolder m_drives{"cmdsender-search"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
};

TEST_F(CmdSenderSearch, ASeventeenthPrinterIsNotConnectedAndTheTableStaysWhole)
{
    std::vector<int> orders;
    for (int i = 0; i < 17; ++i)
        orders.push_back(i);
    configure(17, 16, orders.data(), -1);
    testsupport::MessageCapture log;
    EXPECT_TRUE(EkCmdSender::SearchMultiPrinter()) << "the sixteen the table holds agree";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 16u);
    void* link = nullptr;
    EXPECT_FALSE(EkCmdSender::FindDefaultLink(16, link));
    EXPECT_TRUE(log.Has(QtWarningMsg, "Printer record 16 beyond the table of 16, not connected"));
    EXPECT_EQ(liveContexts(), 16 * 3);
    EXPECT_EQ(liveLists(), 0);
    const std::string table = testsupport::ReadFile(tableFile());
    ASSERT_EQ(table.size(), 16 * kEntrySize);
    EXPECT_EQ(std::string(table.data() + 15 * kEntrySize), "fake15");
}

TEST_F(CmdSenderSearch, AnOpenRefusedOnTheSecondPrinterEndsTheSearchAndLeavesNothingBehind)
{
    const int orders[] = {0, 1, 2};
    configure(3, 3, orders, 1);
    testsupport::MessageCapture log;
    EXPECT_FALSE(EkCmdSender::SearchMultiPrinter());
    EXPECT_TRUE(log.Has(QtDebugMsg, "Net_Open error 2"));
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u) << "the board mapped before stays";
    EXPECT_EQ(liveContexts(), 3) << "only the first board's links are alive";
    EXPECT_EQ(liveLists(), 0);
    EXPECT_FALSE(std::filesystem::exists(tableFile())) << "the table is not written";
}

TEST_F(CmdSenderSearch, TwoBoardsOfTheSameOrderKeepTheLaterOnesLinks)
{
    const int orders[] = {0, 0};
    configure(2, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
    EXPECT_EQ(liveContexts(), 3) << "the replaced links are deleted";
    void* link = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, link));
    MachineInfo info{};
    ASSERT_TRUE(EkCmdSender::QueryMachineInfo(info, link));
    EXPECT_EQ(info.boardOrder, 0);
    EXPECT_EQ(info.groupBoardAmount, 1);
    EXPECT_EQ(info.boardId, ('F' << 8) | 'K');
}

// The table lives for the whole run, so an empty search writes it as the
// searches before it left it, whatever other cases of this program did.
TEST_F(CmdSenderSearch, AnEmptyListStillWritesTheTable)
{
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    const std::string before = testsupport::ReadFile(tableFile());
    ASSERT_EQ(before.size(), 16 * kEntrySize);
    EXPECT_EQ(std::string(before.data()), "fake0");
    EkCmdSender::ReleaseAllAdapt();
    std::filesystem::remove(tableFile());

    configure(0, 0, nullptr, -1);
    testsupport::MessageCapture log;
    EXPECT_FALSE(EkCmdSender::SearchMultiPrinter());
    EXPECT_TRUE(log.Has(QtDebugMsg, "Searched Total Board Number = 0"));
    EXPECT_EQ(testsupport::ReadFile(tableFile()), before);
    EXPECT_EQ(liveContexts(), 0) << "the search link is deleted";
}

// A read that brings nothing back is logged with the read's own result,
// so a failed read (-1) shows apart from one that timed out (0).
TEST_F(CmdSenderSearch, EmptyAndFailedReadsAreLoggedWithTheReadsResult)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    ASSERT_NE(otherReads, nullptr);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    struct Case {
        int result;
        int error;
        const char* paramLine;
        const char* infoLine;
    };
    const Case cases[] = {
        {0, E_NetErrNone, "==========  0", "recvSize:0"},
        {-1, E_NetErrSocket, "==========  -1", "recvSize:-1"},
    };
    char request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    char reply[CMD_FRAME_SIZE];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        otherReads(c.result, c.error);
        testsupport::MessageCapture log;
        unsigned replyLength = 0;
        int result = -1;
        EXPECT_FALSE(EkCmdSender::ReadWirtePara(0, sizeof request, request, &replyLength, reply, &result));
        EXPECT_EQ(result, 4);
        EXPECT_TRUE(log.Has(QtDebugMsg, c.paramLine));
        unsigned length = 0;
        EXPECT_FALSE(EkCmdSender::CMD_Machine_DInfo_Connect(0, 3, 0, nullptr, &length, reply));
        EXPECT_TRUE(log.Has(QtDebugMsg, c.infoLine));
    }
    otherReads(0, E_NetErrNone);
}

// A retrying command's line of each attempt, the start of its give-up line
// and its failure line.
struct AttemptLines {
    const char* attempt; // the line each attempt logs first
    const char* gaveUp;  // the give-up line begins so; it ends with the board
    const char* failed;
};

// Counts each command's attempts by the line every attempt logs first, and
// keeps only whether its give-up and failure lines came: nothing else is
// recorded, so memory stays the same however long a command goes on.
class AttemptCounter {
public:
    enum Line { GaveUp, Failed };

    template <typename Cases>
    explicit AttemptCounter(const Cases& cases)
    {
        for (const auto& c : cases)
            m_watched.push_back({c.attempt, c.gaveUp, c.failed});
        m_counts = std::vector<Count>(m_watched.size());
        s_current.store(this);
        m_previous = qInstallMessageHandler(&AttemptCounter::Handle);
    }
    ~AttemptCounter() { Stop(); }
    AttemptCounter(const AttemptCounter&) = delete;
    AttemptCounter& operator=(const AttemptCounter&) = delete;

    void Stop()
    {
        if (s_current.exchange(nullptr) == this)
            qInstallMessageHandler(m_previous);
    }
    int Attempts(std::size_t i) const { return m_counts[i].attempts.load(); }
    bool Saw(std::size_t i, Line line) const
    {
        return (line == GaveUp ? m_counts[i].gaveUp : m_counts[i].failed).load();
    }
    // The silence the give-up line named, in ms; -1 before it came.
    long long QuietMs(std::size_t i) const { return m_counts[i].quietMs.load(); }

private:
    struct Count {
        std::atomic<int> attempts{0};
        std::atomic<bool> gaveUp{false};
        std::atomic<bool> failed{false};
        std::atomic<long long> quietMs{-1};
    };

    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        AttemptCounter* self = s_current.load();
        if (self == nullptr || type != QtDebugMsg)
            return;
        const QByteArray text = message.toUtf8();
        for (std::size_t i = 0; i < self->m_watched.size(); ++i) {
            const AttemptLines& w = self->m_watched[i];
            Count& count = self->m_counts[i];
            if (text.startsWith(w.attempt))
                count.attempts.fetch_add(1);
            if (text.startsWith(w.gaveUp) && text.endsWith(" ms, boardorder = 0")) {
                count.gaveUp.store(true);
                count.quietMs.store(text.mid(int(std::strlen(w.gaveUp))).split(' ').front().toLongLong());
            }
            if (text == w.failed)
                count.failed.store(true);
        }
    }

    std::vector<AttemptLines> m_watched;
    std::vector<Count> m_counts;
    QtMessageHandler m_previous = nullptr;
    static inline std::atomic<AttemptCounter*> s_current{nullptr};
};

// A clock that stands still until the test moves it: the silence of a
// retrying command reads it, so that a test need not wait half a minute for
// a give-up, and the time the attempts take does not count.
std::atomic<long long> g_handClockMs{0};
BoardSilence::Clock::time_point HandClock()
{
    return BoardSilence::Clock::time_point(std::chrono::milliseconds(g_handClockMs.load()));
}

// A board that says nothing in time: the library's read gives 0 and leaves
// its error word at 0. The sender reports the timeout code instead, and each
// retrying command asks again, however many attempts that takes, until its
// board has said nothing for 30 s and an attempt begun after them got no
// reply either; then it gives up with false. Here every
// attempt ends at once, so each command makes many more attempts in those
// 30 s than a board's read timeout would allow: a give-up by a count of
// attempts comes far too early.
TEST_F(CmdSenderSearch, AQuietBoardGivesTheTimeoutCodeAndTheRetryingCommandsGiveUpByTime)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    ASSERT_NE(otherReads, nullptr);
    // The hand clock from the connection on: what the search heard of the
    // board is on the clock the commands' silence reads.
    g_handClockMs = 0;
    BoardSilence::SetClock(&HandClock);
    struct RestoreClock {
        ~RestoreClock() { BoardSilence::SetClock(nullptr); }
    } restoreClock;
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    EkCmdSender::ClearShutAllSendCmd();
    otherReads(0, E_NetErrNone);

    unsigned err = 0;
    char request[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(EkCmdSender::Send_CmdNoResendByBoard(&err, 0, request, sizeof request));
    char buffer[CMD_FRAME_SIZE];
    int got = -1;
    EXPECT_FALSE(EkCmdSender::Recv_CmdNoResendByBoard(&err, 0, buffer, got, sizeof buffer));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(err, 11u) << "a read that timed out reports the timeout code";
    EXPECT_EQ(EkCmdSender::ClassifyNetError(static_cast<E_NetError>(11)), Retry);

    struct Case {
        const char* attempt;
        const char* gaveUp;
        const char* failed;
        std::function<bool()> call;
    };
    const std::vector<std::uint8_t> data(640, 0x5A);
    const Case cases[] = {
        {"Send_CmdNoResend->JobCreate1", "JobCreate: no reply for ",
         "JobCreateResult Erro netErrorcode = 11    cmdErrorCode = 0  BoardOder = 0",
         [] { return EkCmdSender::CMD_JobCreate(0); }},
        {"Send_CmdNoResend->PrintStart1:", "PrintStart: no reply for ",
         "PrintStartResult erro netErrorcode = 11    cmdErrorCode = 0 BoardOder = 0",
         [] {
             EkCmdSender::Start_info start;
             return EkCmdSender::CMD_PrintStart(0, start);
         }},
        {"Send_SwathCmdResend[", "SwathCreate: no reply for ",
         "Can not Recv Erro Erro Erro netErrorcode = 11    cmdErrorCode = 0   boardorder = 0",
         [&data] {
             EkCmdSender::Swath_info swath;
             swath.swathCounter = 1;
             swath.bufferLength = data.size();
             swath.data = data.data();
             return EkCmdSender::CMD_SwathCreateSingle(0, swath);
         }},
        {"Send_CmdNoResend_PrintEnd1", "PrintEnd: no reply for ", "CMD END==============",
         [] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }},
    };
    AttemptCounter counter(cases);
    // Side by side, as the board threads run them: their pauses add up one
    // after the other.
    std::vector<std::thread> threads;
    std::vector<std::atomic<int>> results(std::size(cases));
    for (auto& r : results)
        r = -1;
    std::atomic<int> running{int(std::size(cases))};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        threads.emplace_back([&, i] {
            results[i] = cases[i].call() ? 1 : 0;
            --running;
        });
    const auto waitUntil = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    const auto everyCommandTried = [&](int times) {
        return [&, times] {
            for (std::size_t i = 0; i < std::size(cases); ++i)
                if (counter.Attempts(i) < times && results[i].load() < 0)
                    return false;
            return true;
        };
    };
    const auto stillTrying = [&](const char* when) {
        for (std::size_t i = 0; i < std::size(cases); ++i)
            EXPECT_EQ(results[i].load(), -1) << cases[i].attempt << " gave up " << when << " after "
                                             << counter.Attempts(i) << " attempts";
    };
    // More attempts than any count of five; the print end's pause makes
    // its six last twelve seconds.
    const bool tried = waitUntil(everyCommandTried(6), std::chrono::seconds(60));
    EXPECT_TRUE(tried);
    stillTrying("within its first seconds");
    // 29 s of silence: still asking.
    g_handClockMs = 29000;
    std::vector<int> before;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        before.push_back(counter.Attempts(i));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (std::size_t i = 0; i < std::size(cases); ++i)
                if (counter.Attempts(i) < before[i] + 2 && results[i].load() < 0)
                    return false;
            return true;
        },
        std::chrono::seconds(30)));
    stillTrying("before 30 s of silence");
    // 30 s of silence: every command gives up once an attempt begun from
    // now on gets no reply either.
    g_handClockMs = 30000;
    const bool ended = waitUntil([&] { return running.load() == 0; }, std::chrono::seconds(30));
    if (!ended)
        EkCmdSender::ShutAllSendCmd();
    for (auto& t : threads)
        t.join();
    counter.Stop();
    EXPECT_TRUE(ended) << "a command awaited replies for ever";
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.attempt);
        EXPECT_EQ(results[i].load(), 0) << "the command did not give up";
        EXPECT_GT(counter.Attempts(i), 6);
        EXPECT_TRUE(counter.Saw(i, AttemptCounter::GaveUp)) << "no line: " << c.gaveUp;
        EXPECT_GE(counter.QuietMs(i), 30000);
        EXPECT_TRUE(counter.Saw(i, AttemptCounter::Failed)) << "no line: " << c.failed;
    }
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());
    EkCmdSender::ClearShutAllSendCmd();
}

// A board gone quiet ends its job within one bound of silence. Once a swath
// has given its board up, the print end that follows to the same board goes
// on counting that silence: it gives up at its first unanswered attempt, not
// after another 30 s. A job create begins a new job and counts afresh.
TEST_F(CmdSenderSearch, APrintEndAfterASwathGivenUpCountsTheSameSilence)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    ASSERT_NE(otherReads, nullptr);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    EkCmdSender::ClearShutAllSendCmd();
    otherReads(0, E_NetErrNone);
    // The stand-in library answers the machine-information query of a link's
    // last write at every read: a frame of its own ends that, or the swath
    // would find the search's answer waiting at every look before it goes out.
    unsigned err = 0;
    char frame[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(EkCmdSender::Send_CmdNoResendByBoard(&err, 0, frame, sizeof frame));

    const AttemptLines lines[] = {
        {"Send_SwathCmdResend[", "SwathCreate: no reply for ",
         "Can not Recv Erro Erro Erro netErrorcode = 11    cmdErrorCode = 0   boardorder = 0"},
        {"Send_CmdNoResend_PrintEnd1", "PrintEnd: no reply for ", "CMD END=============="},
        {"Send_CmdNoResend->JobCreate1", "JobCreate: no reply for ", ""},
    };
    enum { kSwath, kPrintEnd, kJobCreate };
    g_handClockMs = 0;
    BoardSilence::SetClock(&HandClock);
    struct RestoreClock {
        ~RestoreClock() { BoardSilence::SetClock(nullptr); }
    } restoreClock;
    AttemptCounter counter(lines);
    const auto waitUntil = [](const std::function<bool()>& done, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    };
    // Runs `call` on its own thread; false when it did not end within
    // `limit` (it is then ended by the abort flag, so the test goes on).
    const auto ends = [&](const std::function<bool()>& call, std::chrono::seconds limit, int& result) {
        std::atomic<int> r{-1};
        std::thread t([&] { r = call() ? 1 : 0; });
        const bool ended = waitUntil([&] { return r.load() >= 0; }, limit);
        if (!ended)
            EkCmdSender::ShutAllSendCmd();
        t.join();
        EkCmdSender::ClearShutAllSendCmd();
        result = r.load();
        return ended;
    };

    // The swath: a few attempts, then 30 s of silence.
    const std::vector<std::uint8_t> data(640, 0x5A);
    std::atomic<int> swathResult{-1};
    std::thread swath([&] {
        EkCmdSender::Swath_info info;
        info.swathCounter = 1;
        info.bufferLength = data.size();
        info.data = data.data();
        swathResult = EkCmdSender::CMD_SwathCreateSingle(0, info) ? 1 : 0;
    });
    EXPECT_TRUE(waitUntil([&] { return counter.Attempts(kSwath) >= 3; }, std::chrono::seconds(30)));
    g_handClockMs = 30000;
    const bool swathEnded = waitUntil([&] { return swathResult.load() >= 0; }, std::chrono::seconds(30));
    if (!swathEnded)
        EkCmdSender::ShutAllSendCmd();
    swath.join();
    ASSERT_TRUE(swathEnded);
    ASSERT_EQ(swathResult.load(), 0) << "the swath did not give its board up";

    // The print end, the clock standing still: the board has been quiet
    // for the bound already.
    int result = -1;
    EXPECT_TRUE(ends([] { return EkCmdSender::CMD_PrintEnd(0, 0, 0); }, std::chrono::seconds(30), result))
        << "the print end waited a bound of its own";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(counter.Attempts(kPrintEnd), 1);
    EXPECT_TRUE(counter.Saw(kPrintEnd, AttemptCounter::GaveUp));
    EXPECT_GE(counter.QuietMs(kPrintEnd), 30000);

    // The next job's create: still asking after several attempts.
    std::atomic<int> created{-1};
    std::thread create([&] { created = EkCmdSender::CMD_JobCreate(0) ? 1 : 0; });
    EXPECT_TRUE(waitUntil([&] { return counter.Attempts(kJobCreate) >= 3 || created.load() >= 0; },
                          std::chrono::seconds(30)));
    EXPECT_EQ(created.load(), -1) << "the job create gave up at once";
    EXPECT_FALSE(counter.Saw(kJobCreate, AttemptCounter::GaveUp));
    EkCmdSender::ShutAllSendCmd();
    create.join();
    EkCmdSender::ClearShutAllSendCmd();
    counter.Stop();
}

// A cancel, pause or resume for a board that says nothing waits up to the
// read limit for each of its attempts. Closing the window or connecting again
// releases the links meanwhile: the release must end the reply awaited on
// the wire, not wait for it, and the command must not try again. Here a read
// waits until its link is closed, so a release that waits for the read
// before it closes never returns.
TEST_F(CmdSenderSearch, AReleaseEndsTheReplyAwaitedFromAQuietBoardAndTheCommandGivesUp)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    auto readsWaitForClose = m_fake.function<void (*)(int)>("fake_reads_wait_for_close");
    auto waitingReads = m_fake.function<int (*)()>("fake_waiting_reads");
    auto writesOf = m_fake.function<int (*)(unsigned)>("fake_writes_of");
    ASSERT_TRUE(otherReads && readsWaitForClose && waitingReads && writesOf);
    struct Case {
        const char* name;
        unsigned index;
        std::function<bool()> command;
        std::function<void()> release;
    };
    const auto closeWindow = [] { EkCmdSender::ReleaseAllAdapt(); };
    const auto connectAgain = [] { EkCmdSender::SearchMultiPrinter(); };
    const Case cases[] = {
        {"cancel, then the window closes", CMD_PRINT_CANCEL, [] { return EkCmdSender::CMD_PrintCancel(0); },
         closeWindow},
        {"pause, then the window closes", CMD_PRINT_PAUSE, [] { return EkCmdSender::CMD_PrintPause(0); },
         closeWindow},
        {"resume, then the window closes", CMD_PRINT_RESUME, [] { return EkCmdSender::CMD_PrintResume(0); },
         closeWindow},
        {"cancel, then connect again", CMD_PRINT_CANCEL, [] { return EkCmdSender::CMD_PrintCancel(0); },
         connectAgain},
        {"pause, then connect again", CMD_PRINT_PAUSE, [] { return EkCmdSender::CMD_PrintPause(0); },
         connectAgain},
    };
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    otherReads(0, E_NetErrNone);
    EkCmdSender::ClearShutAllSendCmd();
    const auto waitUntil = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return done();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
        readsWaitForClose(1);
        const int before = writesOf(c.index);
        std::atomic<int> result{-1};
        std::thread command([&] { result = c.command() ? 1 : 0; });
        const bool awaiting = waitUntil([&] { return waitingReads() == 1; });
        EXPECT_TRUE(awaiting) << "the command never waited for its reply";
        std::atomic<bool> released{false};
        std::thread release([&] {
            c.release();
            released = true;
        });
        EXPECT_TRUE(waitUntil([&] { return released.load(); }))
            << "the release waits for the reply awaited from the quiet board";
        EXPECT_TRUE(waitUntil([&] { return result.load() != -1; })) << "the command goes on";
        // Whatever happened, nothing waits any longer.
        readsWaitForClose(0);
        release.join();
        command.join();
        EXPECT_EQ(result.load(), 0) << "a command whose link went away reports failure";
        EXPECT_EQ(writesOf(c.index) - before, 1) << "the command tried again after the release";
        EXPECT_EQ(waitingReads(), 0);
    }
    EkCmdSender::ReleaseAllAdapt();
    EXPECT_EQ(liveContexts(), 0);
}

// Waits until `done` holds, 30 s at most.
bool WaitLong(const std::function<bool()>& done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// A link whose reads fail with an error the retry rule gives up on (here
// the link reports itself not open) cannot carry the cancel, the pause or the
// resume: each ends at once with false after its one frame, rather than
// writing frame after frame, each read failing at once, until the silence
// bound (the silence clock stands still here, so that would be for ever).
TEST_F(CmdSenderSearch, ACommandOnALinkWhoseReadsFailEndsAtOnce)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    auto writesOf = m_fake.function<int (*)(unsigned)>("fake_writes_of");
    ASSERT_TRUE(otherReads && writesOf);
    struct Case {
        const char* name;
        unsigned index;
        std::function<bool()> command;
    };
    const Case cases[] = {
        {"cancel", CMD_PRINT_CANCEL, [] { return EkCmdSender::CMD_PrintCancel(0); }},
        {"pause", CMD_PRINT_PAUSE, [] { return EkCmdSender::CMD_PrintPause(0); }},
        {"resume", CMD_PRINT_RESUME, [] { return EkCmdSender::CMD_PrintResume(0); }},
    };
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    g_handClockMs = 0;
    BoardSilence::SetClock(&HandClock);
    struct Restore {
        ~Restore() { BoardSilence::SetClock(nullptr); }
    } restore;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
        otherReads(-1, E_NetErrNotOpen);
        const int before = writesOf(c.index);
        std::atomic<int> result{-1};
        std::thread command([&] { result = c.command() ? 1 : 0; });
        const bool ended = WaitLong([&] { return result.load() != -1; });
        // A command that goes on is ended by the release of its link.
        if (!ended)
            EkCmdSender::ReleaseAllAdapt();
        command.join();
        EXPECT_TRUE(ended) << "the command went on writing";
        EXPECT_EQ(result.load(), 0);
        EXPECT_EQ(writesOf(c.index) - before, 1);
        otherReads(0, E_NetErrNone);
    }
}

// What the sender knew of the board while the pause's frame was written:
// whether the request written before it stands just before it in the
// board's list (-1: no pause written yet).
std::atomic<int> g_pauseNotedBehindTheOneBefore{-1};
std::uint16_t g_numberWrittenBefore = 0;

void SeeTheBoardsListWhileWriting(const std::uint8_t* frame, int length)
{
    if (length < 10)
        return;
    const std::uint16_t index = plat::loadLe16(frame + 2);
    const std::uint16_t number = plat::loadLe16(frame + 8);
    if (index == CMD_PRINT_PAUSE) {
        ekcmd::CommandLink link(0, ekcmd::kLinkDefault);
        g_pauseNotedBehindTheOneBefore = link && ekcmd::BesideRequest(link.link(), number, g_numberWrittenBefore);
    }
    g_numberWrittenBefore = number;
}

// A board may answer a request before the write that sent it returns, and
// a command of another link may read that answer meanwhile: the request is
// in the board's list across its links (what tells a board that puts back
// the number of the request before) before it goes out, behind the one
// written before it.
TEST_F(CmdSenderSearch, ARequestIsInItsBoardsListBeforeItGoesOut)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    auto onWrite = m_fake.function<void (*)(void (*)(const std::uint8_t*, int))>("fake_on_write");
    ASSERT_TRUE(otherReads && onWrite);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    // The pause's one copy, its read failing at once.
    otherReads(-1, E_NetErrNotOpen);
    onWrite(&SeeTheBoardsListWhileWriting);
    struct Restore {
        void (*onWrite)(void (*)(const std::uint8_t*, int));
        void (*otherReads)(int, int);
        ~Restore()
        {
            onWrite(nullptr);
            otherReads(0, E_NetErrNone);
        }
    } restore{onWrite, otherReads};
    // Two pauses: the second one's frame is looked at behind the first's.
    EXPECT_FALSE(EkCmdSender::CMD_PrintPause(0));
    g_pauseNotedBehindTheOneBefore = -1;
    EXPECT_FALSE(EkCmdSender::CMD_PrintPause(0));
    EXPECT_EQ(g_pauseNotedBehindTheOneBefore.load(), 1) << "the pause was not in the board's list as it went out";
}

// Whether the thread `tid` of this process sleeps (waits for a lock, a
// condition or a read), as the kernel tells it.
bool ThreadSleeps(long tid)
{
    std::FILE* f = std::fopen(("/proc/self/task/" + std::to_string(tid) + "/stat").c_str(), "r");
    if (f == nullptr)
        return false;
    char text[512] = {};
    const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
    std::fclose(f);
    const char* close = std::strrchr(text, ')');
    return n > 0 && close != nullptr && close[1] == ' ' && close[2] == 'S';
}

// A quiet board keeps each close of a link waiting for its handshake, about
// a second. Releasing the links (connecting again, closing the window)
// closes a board's three links side by side, so the board costs one such
// wait, not three: every close has begun before the first one is over.
// Here a close lasts until all three have begun, or ten seconds.
TEST_F(CmdSenderSearch, AReleaseClosesABoardsLinksSideBySide)
{
    auto closeHandshake = m_fake.function<void (*)(int, int)>("fake_close_handshake");
    auto begunAtFirstEnd = m_fake.function<int (*)()>("fake_begun_at_first_end");
    ASSERT_TRUE(closeHandshake && begunAtFirstEnd);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    closeHandshake(3, 10000);
    EkCmdSender::ReleaseAllAdapt();
    const int begun = begunAtFirstEnd();
    closeHandshake(0, 0);
    EXPECT_EQ(begun, 3) << "the links closed one after another";
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
    EXPECT_EQ(liveContexts(), 0);
}

// While a link's library closes it (a quiet board's close handshake), the
// link would still send. A command that was already waiting for the link
// when its release began (behind another exchange, as a swath thread waits
// behind a pause that retries) must not take the link afterwards and send:
// the release marks the link before it closes it, and a hold taken after the
// wait looks at the mark again.
TEST_F(CmdSenderSearch, ACommandWaitingForTheLinkWhenItsReleaseBeginsSendsNothing)
{
    auto otherReads = m_fake.function<void (*)(int, int)>("fake_other_reads");
    auto readsWaitForClose = m_fake.function<void (*)(int)>("fake_reads_wait_for_close");
    auto waitingReads = m_fake.function<int (*)()>("fake_waiting_reads");
    auto writesOf = m_fake.function<int (*)(unsigned)>("fake_writes_of");
    auto closeHandshake = m_fake.function<void (*)(int, int)>("fake_close_handshake");
    auto closesBegun = m_fake.function<int (*)()>("fake_closes_begun");
    ASSERT_TRUE(otherReads && readsWaitForClose && waitingReads && writesOf && closeHandshake && closesBegun);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    otherReads(0, E_NetErrNone);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    EkCmdSender::ClearShutAllSendCmd();
    readsWaitForClose(1);
    // Closes last until the test ends them.
    closeHandshake(0, 30000);

    // The pause holds board 0's link, waiting for its reply.
    std::atomic<int> paused{-1};
    std::thread pause([&] { paused = EkCmdSender::CMD_PrintPause(0) ? 1 : 0; });
    ASSERT_TRUE(WaitLong([&] { return waitingReads() == 1; })) << "the pause never waited for its reply";
    // The resume waits for the link behind it.
    const int resumesBefore = writesOf(CMD_PRINT_RESUME);
    std::atomic<long> resumeThread{0};
    std::atomic<int> resumed{-1};
    std::thread resume([&] {
        resumeThread = long(::syscall(SYS_gettid));
        resumed = EkCmdSender::CMD_PrintResume(0) ? 1 : 0;
    });
    EXPECT_TRUE(WaitLong([&] { return resumeThread.load() != 0 && ThreadSleeps(resumeThread.load()); }))
        << "the resume never waited for the link";

    std::thread release([] { EkCmdSender::ReleaseAllAdapt(); });
    EXPECT_TRUE(WaitLong([&] { return closesBegun() == 3; })) << "the release did not close the links";
    // The close ends the pause's wait; the pause lets go of the link while
    // its close is still on.
    EXPECT_TRUE(WaitLong([&] { return paused.load() != -1 && resumed.load() != -1; }))
        << "the commands go on";
    const int resumesSent = writesOf(CMD_PRINT_RESUME) - resumesBefore;
    closeHandshake(0, 0);
    readsWaitForClose(0);
    release.join();
    resume.join();
    pause.join();
    EXPECT_EQ(resumesSent, 0) << "the waiting command took the link being closed and sent";
    EXPECT_EQ(paused.load(), 0);
    EXPECT_EQ(resumed.load(), 0) << "a command that found its link released reported success";
}

// Stop asks every indexed link to drop its data (ShutAllSendCmd) without
// holding the link, so it must find only links that are still whole. A
// Stop that comes while 联机's search releases the links of the connect
// before, each release here in the middle of its delete, must reach none of
// them: a released link leaves the index before it is deleted.
TEST_F(CmdSenderSearch, AStopWhileASearchReleasesTheLinksReachesNoDeletedLink)
{
    auto deletesHold = m_fake.function<void (*)(int)>("fake_deletes_hold");
    auto heldDeletes = m_fake.function<int (*)()>("fake_held_deletes");
    auto callsOnDead = m_fake.function<int (*)()>("fake_calls_on_dead");
    ASSERT_TRUE(deletesHold && heldDeletes && callsOnDead);
    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    ASSERT_EQ(liveContexts(), 3);
    const int deadBefore = callsOnDead();

    deletesHold(1);
    std::thread search([] { EkCmdSender::SearchMultiPrinter(); });
    struct LetGo {
        void (*hold)(int);
        std::thread& thread;
        ~LetGo()
        {
            hold(0);
            thread.join();
        }
    } letGo{deletesHold, search};
    ASSERT_TRUE(WaitLong([&] { return heldDeletes() == 3; })) << "the search's release deleted no link";
    EkCmdSender::ShutAllSendCmd();
    const int reached = callsOnDead() - deadBefore;
    EXPECT_EQ(reached, 0) << "the Stop reached links already deleted";
    EkCmdSender::ClearShutAllSendCmd();
}

// The table file is replaced whole, never rewritten in place: a second name
// of the old file still holds the old table.
TEST_F(CmdSenderSearch, TheTableFileIsReplacedNotRewrittenInPlace)
{
    const std::string old(16 * kEntrySize, 'x');
    {
        std::FILE* f = std::fopen(tableFile().c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(old.data(), 1, old.size(), f);
        std::fclose(f);
    }
    const std::string oldName = m_drives / "c/ekconfig/pl.old";
    std::filesystem::create_hard_link(tableFile(), oldName);

    const int orders[] = {0};
    configure(1, 1, orders, -1);
    ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
    const std::string table = testsupport::ReadFile(tableFile());
    ASSERT_EQ(table.size(), 16 * kEntrySize);
    EXPECT_EQ(std::string(table.data()), "fake0");
    EXPECT_EQ(testsupport::ReadFile(oldName), old);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(m_drives / "c/ekconfig"))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"pl.bin", "pl.old"})) << "no temporary file is left";
}

// The table file is read by other programs, never shown: a table that
// cannot be written is a warning in the log, and the search goes on.
TEST_F(CmdSenderSearch, ATableFileThatCannotBeWrittenIsLogged)
{
    const struct {
        const char* what;
        bool writable;
    } cases[] = {{"written", true}, {"a folder in its place", false}};
    const int orders[] = {0};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(tableFile());
        if (!c.writable)
            std::filesystem::create_directory(tableFile());
        configure(1, 1, orders, -1);
        testsupport::MessageCapture log;
        ASSERT_TRUE(EkCmdSender::SearchMultiPrinter());
        bool warned = false;
        for (const auto& m : log.Messages())
            warned |= m.first == QtWarningMsg && m.second.find("pl.bin") != std::string::npos;
        EXPECT_EQ(warned, !c.writable);
        EXPECT_EQ(std::filesystem::is_directory(tableFile()), !c.writable);
        if (c.writable)
            EXPECT_EQ(testsupport::ReadFile(tableFile()).size(), 16 * kEntrySize);
    }
}

// The sender reads the link type once, when it is first used: the case runs
// in a process of its own, where nothing has used the sender yet.
TEST_F(CmdSenderSearch, TheNetworkTypeParameterChoosesTheLinkTypeOfEveryLink)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto typeMask = m_fake.function<unsigned (*)()>("fake_type_mask");
    ASSERT_NE(typeMask, nullptr);
    EXPECT_EXIT(
        {
            const bool loaded =
                g_paramMgr.LoadParamsFile(std::string(VANTREL_DIST_DIR) + "/json/params/all_params.json")
                && SetParamValue("app.network.type", 1);
            const int orders[] = {0};
            configure(1, 1, orders, -1);
            const bool found = EkCmdSender::SearchMultiPrinter();
            std::fprintf(stderr, "loaded %d, found %d, net type %d, type mask %u\n", int(loaded), int(found),
                         EkCmdSender::GetNetType(), typeMask());
            std::fflush(stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "loaded 1, found 1, net type 1, type mask 2\n")
        << "the search link and the three board links are all of type 1";
}

} // namespace
