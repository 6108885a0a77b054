// A board that goes quiet for a while in the middle of a job, against
// simulated boards in a private lab: at its job creation, at a swath
// command, in the middle of a swath's data, or at the end of the print. A
// quiet board takes and answers nothing (its datagrams are lost, as on a
// board that hangs or a cable pulled out for a moment). Quiet for less than
// half a minute the job still prints whole; quiet for longer, the job is
// given up and the board named, within one bound of the board's silence.
// Stop ends the waiting for a quiet board at once.

#include "PrintProcessEnv.h"

#include "PrintLab.h"

#include "ethwire/LinkVocabulary.h"
#include "testsupport/MessageCapture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace printprocess;
using printlab::PrintLab;

constexpr std::uint16_t kQuietJobCreate = CMD_JOB_CREATE;
constexpr std::uint16_t kQuietPrintStart = CMD_PRINT_START;
constexpr std::uint16_t kQuietPrintEnd = CMD_PRINT_END;
// Swaths a board gets in every job here.
constexpr int kSwathsABoard = 4;
// A swath's data: 160 columns of 1440 bytes, some hundred fragments, so
// that a board can go quiet in the middle of it.
constexpr std::size_t kSwathBytes = 160 * 1440;

std::vector<std::uint8_t> SwathBytes(int board, int swath)
{
    std::vector<std::uint8_t> v(kSwathBytes);
    std::uint32_t x = 0x9E3779B9u ^ std::uint32_t(board * 131 + swath * 7 + 1);
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = std::uint8_t(x | 1);
    }
    return v;
}

// Where the board goes quiet.
enum class QuietAt {
    JobCreate, // from its job creation on
    Swath,     // at the second swath's command
    SwathData, // in the middle of the second swath's data
    PrintEnd,  // once every swath was taken, before the end of the print
};

const char* Name(QuietAt at)
{
    switch (at) {
    case QuietAt::JobCreate: return "job create";
    case QuietAt::Swath: return "swath command";
    case QuietAt::SwathData: return "swath data";
    case QuietAt::PrintEnd: return "print end";
    }
    return "?";
}

// Makes board `b` quiet once the job reaches `at`, for `quietFor`, or until
// released. The moment comes from the board's own view of what arrives: a
// datagram of the kind that marks it is the first one lost (at the job
// create, the job's first command datagram, the create's first attempt). `loseFirstAfter`:
// the first command datagram after the quiet is lost too, as the first
// exchange of a board that comes back may be while its link is mended.
class Quieter {
public:
    Quieter(testkit::BoardSim& sim, QuietAt at, std::chrono::milliseconds quietFor, bool loseFirstAfter = false)
        : m_sim(sim), m_at(at), m_for(quietFor), m_loseFirstAfter(loseFirstAfter)
    {
        if (at == QuietAt::JobCreate || at == QuietAt::Swath || at == QuietAt::SwathData) {
            testkit::SimFaults watch;
            watch.dropIf = [this](const ethwire::LinkwellTransportHeader& h, std::size_t) {
                if (m_triggered.load())
                    return true;
                const auto type = ethwire::HostPacketType(h.type);
                if (type == ethwire::HostPacketType::SwathCommand && h.fragmentIndex() == 0
                    && h.sequence != m_lastSwathSequence) {
                    m_lastSwathSequence = h.sequence;
                    ++m_swathCommands;
                }
                bool now = false;
                if (m_at == QuietAt::JobCreate)
                    now = type == ethwire::HostPacketType::Command;
                else if (m_at == QuietAt::Swath)
                    now = type == ethwire::HostPacketType::SwathCommand && m_swathCommands == 2;
                else
                    now = type == ethwire::HostPacketType::Data && m_swathCommands == 2 && h.word() > 40 * 1472 / 2;
                if (now)
                    m_triggered = true;
                return now;
            };
            m_sim.setFaults(watch);
        }
        m_thread = std::thread([this] { run(); });
    }
    ~Quieter()
    {
        release();
        if (m_thread.joinable())
            m_thread.join();
        m_sim.setFaults(testkit::SimFaults{});
    }
    // Now (print end).
    void trigger() { m_triggered = true; }
    // Ends the quiet now, or keeps it from coming.
    void release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_wake.notify_all();
    }
    bool wentQuiet() const { return m_quietSince.load() != Clock::time_point{}; }
    Clock::time_point quietSince() const { return m_quietSince.load(); }
    bool spoke() const { return m_spoke.load(); }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_released && !m_triggered.load())
            m_wake.wait_for(lock, std::chrono::milliseconds(1));
        if (m_released)
            return;
        testkit::SimFaults silent;
        silent.silent = true;
        m_sim.setFaults(silent);
        m_quietSince = Clock::now();
        m_wake.wait_for(lock, m_for, [this] { return m_released; });
        testkit::SimFaults back;
        if (m_loseFirstAfter)
            back.dropIf = [lost = false](const ethwire::LinkwellTransportHeader& h, std::size_t) mutable {
                if (lost || ethwire::HostPacketType(h.type) != ethwire::HostPacketType::Command)
                    return false;
                lost = true;
                return true;
            };
        m_sim.setFaults(back);
        m_spoke = true;
    }

    testkit::BoardSim& m_sim;
    const QuietAt m_at;
    const std::chrono::milliseconds m_for;
    const bool m_loseFirstAfter;
    // Only the board's thread reads and writes these two.
    std::uint8_t m_lastSwathSequence = 0;
    int m_swathCommands = 0;
    std::atomic<bool> m_triggered{false};
    std::atomic<Clock::time_point> m_quietSince{Clock::time_point{}};
    std::atomic<bool> m_spoke{false};
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_released = false;
    std::thread m_thread;
};

class QuietBoardLab : public PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_env.m_modeBase = [](QJsonObject& mode) { WithNozzles(mode, 24); };
        m_env.SetUp(false);
        if (HasFatalFailure())
            return;
        connectBoards(2);
        if (HasFatalFailure())
            return;
        m_env.WriteImage(TwoBoards);
        for (int b = 0; b < 2; ++b)
            board(b).setKeptSwathData(std::size_t(-1), std::uint64_t(64) << 20);
    }
    void TearDown() override
    {
        if (m_env.m_process)
            m_env.TearDown();
        PrintLab::TearDown();
        EkPrintPro::WaitForJobCommands();
    }

    struct Outcome {
        bool ended = false;        // every board thread ended, without help
        bool aborted = false;      // the abort flag was up at the end
        std::string told;          // the board failure the operator is told
        Clock::duration quietToEnd{}; // from the quiet's start to the end of the job
        // From the quiet's start to the job given up (the abort flag seen
        // up), when it was.
        std::optional<Clock::duration> quietToGiveUp;
        Clock::duration stopToEnd{};  // from Stop to the end of the job
        bool wentQuiet = false;
        bool spoke = false;
    };

    // One job of kSwathsABoard swaths a board; board 1 goes quiet at `at`
    // for `quietFor`. `stopAfter`: Stop that long after the quiet began.
    // `loseFirstAfter`: see Quieter.
    Outcome runJob(QuietAt at, std::chrono::milliseconds quietFor,
                   std::optional<std::chrono::milliseconds> stopAfter = std::nullopt, bool loseFirstAfter = false)
    {
        Outcome out;
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintPro::TakeBoardFailureText();
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        for (int b = 0; b < 2; ++b) {
            m_boards[std::size_t(b)]->clearRecord();
            for (int k = 0; k < kSwathsABoard; ++k) {
                const std::vector<std::uint8_t> data = SwathBytes(b, k);
                // The positions span the data's 160 columns.
                Fake().queueSwath(b, data.data(), std::int64_t(data.size()), k % 2, k % 2 ? 360 : 200,
                                  k % 2 ? 200 : 360, 600, 0, 0);
            }
        }
        m_swathsBefore = {board(0).swaths(false).size(), board(1).swaths(false).size()};
        m_endsBefore = {board(0).count(kQuietPrintEnd), board(1).count(kQuietPrintEnd)};
        Quieter quieter(*m_boards[1], at, quietFor, loseFirstAfter);
        // Once the job's end is asked for, a board thread ends only after
        // its print end: Stop comes from here meanwhile.
        std::atomic<bool> done{false};
        Clock::time_point stoppedAt{};
        std::thread stopper([&] {
            if (!stopAfter)
                return;
            printlab::waitFor([&] { return quieter.wentQuiet() || done.load(); }, std::chrono::seconds(120));
            if (done.load())
                return;
            std::this_thread::sleep_until(quieter.quietSince() + *stopAfter);
            stoppedAt = Clock::now();
            EkCmdSender::ShutAllSendCmd();
        });
        if (!m_env.process().InitProgress(false)) {
            ADD_FAILURE() << "the job did not start";
            done = true;
            stopper.join();
            return out;
        }
        // Every swath taken by both boards, or the job given up.
        const auto allTaken = [&] {
            for (int b = 0; b < 2; ++b)
                if (int(board(b).swaths(false).size() - m_swathsBefore[std::size_t(b)]) < kSwathsABoard
                    || Fake().pollCount(b) <= kSwathsABoard)
                    return false;
            return true;
        };
        const bool reached = printlab::waitFor([&] { return allTaken() || EkCmdSender::IsShutAllSendCmd(); },
                                               std::chrono::seconds(150));
        if (reached && EkCmdSender::IsShutAllSendCmd() && quieter.wentQuiet() && !stopAfter)
            out.quietToGiveUp = Clock::now() - quieter.quietSince();
        if (reached && at == QuietAt::PrintEnd && !EkCmdSender::IsShutAllSendCmd())
            quieter.trigger();
        // The end of the print: a thread that waits for ever is ended by
        // the abort flag after a while, so that the test fails instead of
        // hanging.
        std::atomic<bool> rescued{false};
        std::thread rescuer([&] {
            if (!printlab::waitFor([&] { return done.load(); }, std::chrono::seconds(150))) {
                rescued = true;
                EkCmdSender::ShutAllSendCmd();
            }
        });
        m_env.process().EndPrintProcesss();
        const auto end = Clock::now();
        done = true;
        rescuer.join();
        stopper.join();
        out.ended = !rescued.load() && reached;
        out.aborted = EkCmdSender::IsShutAllSendCmd();
        out.told = EkPrintPro::TakeBoardFailureText();
        out.wentQuiet = quieter.wentQuiet();
        out.spoke = quieter.spoke();
        if (out.wentQuiet)
            out.quietToEnd = end - quieter.quietSince();
        if (stoppedAt != Clock::time_point{})
            out.stopToEnd = end - stoppedAt;
        return out;
    }

    // Every swath of the job reached every board once, whole and as the
    // library served it; both boards ended their print.
    void expectPrintedWhole()
    {
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            const std::vector<testkit::SimSwath> all = board(b).swaths();
            ASSERT_EQ(all.size() - m_swathsBefore[std::size_t(b)], std::size_t(kSwathsABoard));
            std::map<std::uint32_t, const testkit::SimSwath*> byCounter;
            for (std::size_t i = m_swathsBefore[std::size_t(b)]; i < all.size(); ++i)
                byCounter[all[i].counter()] = &all[i];
            ASSERT_EQ(byCounter.size(), std::size_t(kSwathsABoard)) << "a swath came twice or not at all";
            int k = 0;
            for (const auto& [counter, swath] : byCounter) {
                SCOPED_TRACE("swath " + std::to_string(counter));
                EXPECT_TRUE(swath->dataComplete);
                EXPECT_EQ(swath->dataLength, swath->bufferLength());
                // The library's bytes, from where the swath's columns begin
                // in its data (after the margin the sender adds in front).
                const std::vector<std::uint8_t> want = SwathBytes(b, k++);
                const auto& got = swath->data;
                const auto at = std::search(got.begin(), got.end(), want.begin(), want.begin() + 1440);
                ASSERT_NE(at, got.end()) << "the library's data is not in the swath";
                const std::size_t n = std::min(want.size(), std::size_t(got.end() - at));
                // The sender may start up to 128 columns early and keeps
                // the library's length.
                EXPECT_GE(n, want.size() - 128 * 1440);
                EXPECT_TRUE(std::equal(want.begin(), want.begin() + std::ptrdiff_t(n), at))
                    << "the swath's data is not the library's";
            }
            EXPECT_GE(board(b).count(kQuietPrintEnd) - m_endsBefore[std::size_t(b)], 1u);
            EXPECT_TRUE(board(b).violations().empty()) << board(b).violations().front();
        }
    }

    // The board went quiet and spoke again, and the job printed whole
    // without a word to the operator.
    void expectQuietRiddenOut(const Outcome& out)
    {
        ASSERT_TRUE(out.wentQuiet) << "the board never went quiet";
        EXPECT_TRUE(out.spoke);
        EXPECT_TRUE(out.ended) << "the job did not end";
        EXPECT_FALSE(out.aborted) << "the job was given up";
        EXPECT_EQ(out.told, "");
        expectPrintedWhole();
    }

    PrintProcessEnv m_env;
    std::array<std::size_t, 2> m_swathsBefore{};
    std::array<unsigned, 2> m_endsBefore{};
};

// Quiet for 1, 5 and 20 s at each place: the job waits and prints whole,
// and tells the operator of no failure.
class QuietForAWhile : public QuietBoardLab, public ::testing::WithParamInterface<QuietAt> {};

TEST_P(QuietForAWhile, TheJobPrintsWhole)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    for (const int seconds : {1, 5, 20}) {
        SCOPED_TRACE(std::string(Name(GetParam())) + ", quiet for " + std::to_string(seconds) + " s");
        const Outcome out = runJob(GetParam(), std::chrono::seconds(seconds));
        expectQuietRiddenOut(out);
        if (HasFailure())
            return;
    }
}

INSTANTIATE_TEST_SUITE_P(Places, QuietForAWhile,
                         ::testing::Values(QuietAt::JobCreate, QuietAt::Swath, QuietAt::SwathData,
                                           QuietAt::PrintEnd),
                         [](const ::testing::TestParamInfo<QuietAt>& info) {
                             std::string name = Name(info.param);
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

// Quiet for 20 s at the job create, and the first job create the board gets
// after is lost: the attempt that lost it began some 22 s into the silence and
// waits for its reply until past the bound. The board answers again, so the
// job creation asks once more and the job prints whole.
TEST_F(QuietBoardLab, AJobCreateLostAsTheBoardComesBackIsAskedForAgain)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const Outcome out = runJob(QuietAt::JobCreate, std::chrono::seconds(20), std::nullopt, true);
    expectQuietRiddenOut(out);
}

// Quiet for longer than half a minute at a swath command: the swath is
// given up by time, after 30 s of silence and not before, however many
// attempts fitted in them; the job ends on both boards and the operator is
// told which board took no data. The board given up gets no print end: the
// job ends as the swath is given up.
TEST_F(QuietBoardLab, QuietLongerThanTheBoundAtASwathGivesTheJobUpWithItsBox)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    testsupport::MessageCapture log;
    const Outcome out = runJob(QuietAt::Swath, std::chrono::seconds(150));
    ASSERT_TRUE(out.wentQuiet);
    EXPECT_FALSE(out.spoke) << "the job waited for the board's return";
    EXPECT_TRUE(out.ended);
    EXPECT_TRUE(out.aborted) << "the other board's job was not ended";
    EXPECT_EQ(out.told, "板卡2没有接收打印数据，打印已停止");
    EXPECT_GE(out.quietToEnd, std::chrono::seconds(30));
    EXPECT_LT(out.quietToEnd, 2 * kQuietBoardLimit)
        << "a second bound was waited after the first: "
        << std::chrono::duration_cast<std::chrono::milliseconds>(out.quietToEnd).count() << " ms";
    // Given up at the attempt that found the bound passed, not a read later.
    ASSERT_TRUE(out.quietToGiveUp) << "the job was not given up";
    EXPECT_GE(*out.quietToGiveUp, kQuietBoardLimit);
    EXPECT_LE(*out.quietToGiveUp, std::chrono::milliseconds(40500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(*out.quietToGiveUp).count() << " ms";
    int attempts = 0;
    for (const auto& [type, text] : log.Messages())
        if (text.rfind("Send_SwathCmdResend[2]", 0) == 0)
            ++attempts;
    EXPECT_GT(attempts, 5) << "both boards' second swaths together";
    EXPECT_LT(board(1).swaths(false).size() - m_swathsBefore[1], std::size_t(kSwathsABoard));
}

// A board that goes quiet for 45 s at the job create of a job that follows
// a job of swaths: the job creation's attempts wait the command read (7 s),
// not the 10 s the swaths left on the link, so the attempt that finds the
// bound passed begins 30-31 s into the silence and the board is given up
// before 40 s of it. With the swaths' 10 s the bound was found a read later,
// some 43 s in.
TEST_F(QuietBoardLab, QuietLongerThanTheBoundAtTheJobCreateAfterAJobOfSwathsIsGivenUpWithinTheBound)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    {
        SCOPED_TRACE("the job of swaths before");
        // Quiet for no time at the end of the print: a job that prints whole.
        const Outcome before = runJob(QuietAt::PrintEnd, std::chrono::milliseconds(0));
        ASSERT_TRUE(before.ended);
        ASSERT_FALSE(before.aborted);
        ASSERT_EQ(before.told, "");
    }
    const Outcome out = runJob(QuietAt::JobCreate, std::chrono::seconds(45));
    ASSERT_TRUE(out.wentQuiet);
    EXPECT_FALSE(out.spoke) << "the job waited for the board's return";
    EXPECT_TRUE(out.ended);
    EXPECT_TRUE(out.aborted) << "the other board's job was not ended";
    EXPECT_EQ(out.told, "板卡2没有建立打印任务，打印已停止");
    // Given up by the attempt that found the bound passed, one command
    // read later (some 39 s in; half a second more for a loaded machine).
    ASSERT_TRUE(out.quietToGiveUp) << "the job was not given up";
    EXPECT_GE(*out.quietToGiveUp, kQuietBoardLimit);
    EXPECT_LE(*out.quietToGiveUp, std::chrono::milliseconds(40500))
        << std::chrono::duration_cast<std::chrono::milliseconds>(*out.quietToGiveUp).count() << " ms";
}

// Stop while the board is quiet, at each place: the job ends at once,
// without waiting for the board, for the bound, or for the reply that the
// attempt on the wire awaits (a command's read waits up to 7 s, the link's
// wait for the board to confirm a swath's data 10 s). At the job create the
// Stop comes as its first attempt went out, with the whole read before it;
// elsewhere 2.5 s into the silence, when the print end's attempt and the
// data's confirmation are waiting.
struct StopCase {
    QuietAt at;
    std::chrono::milliseconds stopAfter; // from the quiet's start
};

void PrintTo(const StopCase& c, std::ostream* os)
{
    *os << Name(c.at) << ", Stop " << c.stopAfter.count() << " ms into the silence";
}

class StopWhileQuiet : public QuietBoardLab, public ::testing::WithParamInterface<StopCase> {};

TEST_P(StopWhileQuiet, StopEndsTheWait)
{
    if (IsSkipped() || HasFatalFailure())
        return;
    const Outcome out = runJob(GetParam().at, std::chrono::seconds(60), GetParam().stopAfter);
    ASSERT_TRUE(out.wentQuiet);
    EXPECT_FALSE(out.spoke) << "the job waited for the board's return";
    EXPECT_TRUE(out.ended);
    EXPECT_TRUE(out.aborted);
    EXPECT_EQ(out.told, "") << "a Stop is no board failure";
    // A deadline for the job's end after Stop, not a speed: a job that sat
    // out the read on the wire would end 7 s after the Stop at the job
    // create, one that sat out the data's confirmation some 7.5 s after it;
    // one that sees the Stop within a slice of a read, or whose data is
    // dropped at the Stop, ends in well under a second, plus the job's own
    // end (3.5 s were seen at a load of 100 on 6 cores).
    EXPECT_LT(out.stopToEnd, std::chrono::seconds(6))
        << std::chrono::duration_cast<std::chrono::milliseconds>(out.stopToEnd).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(Places, StopWhileQuiet,
                         ::testing::Values(StopCase{QuietAt::JobCreate, std::chrono::milliseconds(0)},
                                           StopCase{QuietAt::Swath, std::chrono::milliseconds(2500)},
                                           StopCase{QuietAt::SwathData, std::chrono::milliseconds(2500)},
                                           StopCase{QuietAt::PrintEnd, std::chrono::milliseconds(2500)}),
                         [](const ::testing::TestParamInfo<StopCase>& info) {
                             std::string name = Name(info.param.at);
                             for (char& c : name)
                                 if (c == ' ')
                                     c = '_';
                             return name;
                         });

} // namespace
