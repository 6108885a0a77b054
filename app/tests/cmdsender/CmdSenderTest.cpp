// The command sender without any board: the verdict rule, lookups that miss,
// commands with no link, the release, and the run-time binding of the
// network library. The binding is tried once per process, so each binding
// case runs in a process of its own, also when the program runs whole.

#include "EkCmdLinks.h"
#include "EkCmdSender.h"
#include "EkMotionJog.h"
#include "EkNetworkLibrary.h"

#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

struct Box {
    std::string title;
    std::string text;
    plat::MessageIcon icon;
};

// Collects the message boxes shown while it lives.
class BoxRecorder {
public:
    BoxRecorder()
    {
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon icon) {
            std::lock_guard<std::mutex> guard(m_lock);
            m_boxes.push_back({title, text, icon});
        });
    }
    ~BoxRecorder() { plat::setMessageBoxSink({}); }
    std::vector<Box> boxes() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_boxes;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Box> m_boxes;
};

TEST(CmdSenderVerdict, StateCodesFollowTheRuleAndUnknownOnesFail)
{
    struct Case {
        int state;
        E_ProcessVerdict verdict;
    };
    const Case cases[] = {
        {0, Retry}, {7, Retry}, {8, Retry}, {9, Retry}, {10, Retry}, {15, Retry}, {16, Retry}, {17, Retry},
        {12, Done}, {13, Done}, {14, Done},
        {1, Fail}, {2, Fail}, {3, Fail}, {4, Fail}, {5, Fail}, {6, Fail}, {11, Fail}, {18, Fail},
        // Not in the rule: KeyError, board results 6 and 7, anything else.
        {19, Fail}, {20, Fail}, {21, Fail}, {22, Fail}, {255, Fail}, {-1, Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        EXPECT_EQ(EkCmdSender::ClassifyCmdState(static_cast<E_CMDStateCode>(c.state)), c.verdict);
    }
}

TEST(CmdSenderVerdict, NetworkErrorsFollowTheRuleAndUnknownOnesFail)
{
    struct Case {
        int error;
        E_ProcessVerdict verdict;
    };
    const Case cases[] = {
        {0, Retry}, {7, Retry},
        // The sender's own code for a board that said nothing in time.
        {11, Retry},
        {5, Done},
        {1, Fail}, {2, Fail}, {3, Fail}, {4, Fail}, {6, Fail},
        // Not in the rule: address setting, TCP socket, send refused, others.
        {8, Fail}, {9, Fail}, {10, Fail}, {99, Fail}, {-1, Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(EkCmdSender::ClassifyNetError(static_cast<E_NetError>(c.error)), c.verdict);
    }
}

// The boards tell a job's answers by its session number, so every job gets
// a new one, also jobs begun within the same second (the number is drawn
// from a generator seeded by the second).
// A clock the test moves by hand, for the silence of a retrying command.
std::atomic<std::int64_t> g_handClockMs{0};
BoardSilence::Clock::time_point HandClock()
{
    return BoardSilence::Clock::time_point(std::chrono::milliseconds(g_handClockMs.load()));
}

// A retrying command gives a board up once it has said nothing for 30 s,
// counted from the command's start or from the board's last reply, and an
// attempt begun after those 30 s got no reply either, or at the latest once
// it has said nothing for 40 s; how many attempts fitted in that time does
// not matter. Each step is an attempt's end: the
// board answered it, or it got no reply and the rule says whether to give up.
TEST(CmdSenderQuietBoard, ABoardIsGivenUpOnceAnAttemptBegunAfterThirtySecondsOfSilenceGetsNoReply)
{
    g_handClockMs = 1000000;
    BoardSilence::SetClock(&HandClock);
    struct Restore {
        ~Restore() { BoardSilence::SetClock(nullptr); }
    } restore;
    struct Step {
        std::int64_t atMs;  // from the command's start
        bool replied;       // the board answered the attempt
        bool givenUp;       // without a reply: what the rule says then
    };
    struct Case {
        const char* name;
        std::int64_t quietBeforeMs; // the silence an earlier command of the job left
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"never a reply", 0,
         {{0, false, false}, {29999, false, false}, {30000, false, false}, {30200, false, true},
          {45000, false, true}}},
        {"a reply restarts the count", 0,
         {{20000, true, false}, {49999, false, false}, {50200, false, false}, {50400, false, true}}},
        {"a reply keeps coming", 0, {{25000, true, false}, {50000, true, false}, {79000, false, false}}},
        // Attempts of ten seconds: the board is back at 20 s, but the
        // attempt begun at 22 s loses its exchange; the one begun at 33 s is
        // answered.
        {"the first exchange after a long silence is lost", 0,
         {{11000, false, false}, {22000, false, false}, {33000, false, false}, {44000, true, false}}},
        // An attempt begun just inside the bound whose read would end past
        // 40 s: the board is given up as the silence reaches 40 s, not an
        // attempt later.
        {"an attempt begun before the bound, ended at 40 s", 0, {{29000, false, false}, {40000, false, true}}},
        {"an attempt begun before the bound, ended before 40 s", 0,
         {{29000, false, false}, {39999, false, false}, {40200, false, true}}},
        {"a swath's silence past the bound goes on in the print end", 31000, {{10000, false, true}}},
        {"a swath's shorter silence goes on in the print end", 10000,
         {{10000, false, false}, {20000, false, false}, {30000, false, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t start = g_handClockMs.load();
        BoardSilence silence = c.quietBeforeMs == 0
                                   ? BoardSilence()
                                   : BoardSilence(HandClock() - std::chrono::milliseconds(c.quietBeforeMs));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.atMs);
            g_handClockMs = start + step.atMs;
            if (step.replied)
                silence.heard();
            else
                EXPECT_EQ(silence.noReply(), step.givenUp);
        }
        g_handClockMs += 1000000;
    }
}

TEST(CmdSenderSession, EveryJobBegunWithinOneSecondGetsANewSessionNumber)
{
    std::set<int> drawn;
    for (int job = 0; job < 20; ++job) {
        const int next = EkCmdSender::NewSessionRandom();
        EXPECT_TRUE(drawn.insert(next).second) << "job " << job << " has the number of a job before";
        EXPECT_EQ(EkCmdSender::GetSessionRandom(), next);
    }
}

TEST(CmdSenderLinks, LookupsWithoutABoardFailAndLeaveTheHandleAlone)
{
    EkCmdSender::ReleaseAllAdapt();
    int sentinel = 0;
    void* const mark = &sentinel;
    void* link = mark;
    EXPECT_FALSE(EkCmdSender::FindLink(0, link, "default"));
    EXPECT_EQ(link, mark);
    EXPECT_FALSE(EkCmdSender::FindDefaultLink(3, link));
    EXPECT_EQ(link, mark);
    EXPECT_FALSE(EkCmdSender::FindParaLink(0, link));
    EXPECT_EQ(link, mark);
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
}

TEST(CmdSenderLinks, EntryPointsOfABoardWithoutLinkReportError99)
{
    char data[32] = {};
    int got = 7;
    const std::vector<std::pair<const char*, std::function<bool(unsigned*)>>> calls = {
        {"Send_CmdNoResendByName", [&](unsigned* e) { return EkCmdSender::Send_CmdNoResendByName("plugin", e, 4, data, 20); }},
        {"Recv_CmdNoResendByName", [&](unsigned* e) { return EkCmdSender::Recv_CmdNoResendByName("plugin", e, 4, data, &got, 32, true); }},
        {"CleanRecvByName", [&](unsigned* e) { return EkCmdSender::CleanRecvByName("plugin", e, 4); }},
        {"Send_CmdNoResendByBoard", [&](unsigned* e) { return EkCmdSender::Send_CmdNoResendByBoard(e, 1, data, 20); }},
        {"Send_SwathCmdResendByBoard", [&](unsigned* e) { return EkCmdSender::Send_SwathCmdResendByBoard(e, 1, data, 20); }},
        {"Recv_CmdResendByBoard", [&](unsigned* e) { return EkCmdSender::Recv_CmdResendByBoard(e, 1, data, got, 32); }},
        {"Recv_SwathCmdNoResendByBoard", [&](unsigned* e) { return EkCmdSender::Recv_SwathCmdNoResendByBoard(e, 1, data, got, 32); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        unsigned err = 0;
        EXPECT_FALSE(call.second(&err));
        EXPECT_EQ(err, 99u);
    }
    EXPECT_EQ(got, 7) << "nothing was read";
}

// The number of a board's last answer taken is the board's, whichever of
// its links took it: a board whose number stops changing at the heartbeat's
// answer on "para" answers the print control on "default" under it. Each
// link's own last number is known beside it, for a board that keeps its
// number stopped on one link only; another board's numbers are not this
// one's.
TEST(CmdSenderLinks, TheLastAnswerNumberIsTheBoardsOnWhicheverLinkItWasTaken)
{
    using ekcmd::AnswerTaken;
    using ekcmd::IsLastAnswerNumber;
    EkCmdSender::ReleaseAllAdapt();
    EkCmdSender::ClearShutAllSendCmd();
    const auto def = std::make_shared<ekcmd::Link>(nullptr);
    const auto para = std::make_shared<ekcmd::Link>(nullptr);
    const auto other = std::make_shared<ekcmd::Link>(nullptr);
    ekcmd::MapBoard(3, {{"default", def}, {"para", para}});
    ekcmd::MapBoard(4, {{"default", other}});
    EXPECT_FALSE(IsLastAnswerNumber(*def, 0)) << "no answer taken yet";

    AnswerTaken(*def, 100); // a swath's answer
    EXPECT_TRUE(IsLastAnswerNumber(*para, 100));
    // The heartbeat's state query, its reply under 0x1234.
    std::uint8_t reply[CMD_FRAME_SIZE] = {};
    reply[offsetof(CMDHeader, Sn)] = 0x34;
    reply[offsetof(CMDHeader, Sn) + 1] = 0x12;
    AnswerTaken(*para, reply, 20);
    EXPECT_TRUE(IsLastAnswerNumber(*def, 0x1234)) << "the answer taken on \"para\" is not the board's last";
    EXPECT_TRUE(IsLastAnswerNumber(*def, 100)) << "the link's own last answer";
    EXPECT_FALSE(IsLastAnswerNumber(*other, 0x1234)) << "another board's answer";
    EXPECT_FALSE(IsLastAnswerNumber(*def, 101));

    AnswerTaken(*def, 300); // the print end's
    EXPECT_TRUE(IsLastAnswerNumber(*para, 300));
    EXPECT_FALSE(IsLastAnswerNumber(*def, 0x1234)) << "an answer before the board's last";
    // A reply too short to carry a number: none.
    AnswerTaken(*para, reply, int(offsetof(CMDHeader, Sn)) + 1);
    EXPECT_FALSE(IsLastAnswerNumber(*para, 300));
    EkCmdSender::ReleaseAllAdapt();
    EkCmdSender::ClearShutAllSendCmd();
}

TEST(CmdSenderLinks, AStepOnAHandleTheSenderDoesNotHoldTouchesNoLibrary)
{
    // A handle that was never made (or was released) must not reach the
    // network library, bound or not.
    int fake = 0;
    void* link = &fake;
    char data[24] = {};
    E_NetError err = E_NetErrNone;
    EXPECT_FALSE(EkCmdSender::Send_CmdNoResend(&err, data, 24, link));
    EXPECT_EQ(err, E_NetErrNotReady);
    int got = 0;
    err = E_NetErrNone;
    EXPECT_FALSE(EkCmdSender::Recv_SwathData(&err, data, got, 24, link));
    EXPECT_EQ(err, E_NetErrNotReady);
    MachineInfo info{};
    EXPECT_FALSE(EkCmdSender::QueryMachineInfo(info, link));
}

TEST(CmdSenderCommands, WithoutABoardEveryMotionCommandFailsAfterItsLogLine)
{
    EkCmdSender::ReleaseAllAdapt();
    unsigned p[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<std::pair<const char*, std::function<bool()>>> calls = {
        {"CarMoveLeft", [] { return EkCmdSender::CarMoveLeft(70000); }},
        {"CarMoveEnd", [] { return EkCmdSender::CarMoveEnd(); }},
        {"Home", [] { return EkCmdSender::Home(5); }},
        {"YMotorStop", [] { return EkCmdSender::YMotorStop(2); }},
        {"platResetImple", [] { return EkCmdSender::platResetImple(1); }},
        {"ZMotorMovePos", [] { return EkCmdSender::ZMotorMovePos(100, 2); }},
        {"CapMoveToPos", [] { return EkCmdSender::CapMoveToPos(3, 4); }},
        {"SetCurrentPosCarrierStart", [] { return EkCmdSender::SetCurrentPosCarrierStart(3); }},
        {"GetPrinterPos", [&] { return EkCmdSender::GetPrinterPos(&p[0], &p[1], &p[2], &p[3], &p[4], &p[5], &p[6], &p[7], &p[8]); }},
    };
    for (const auto& call : calls) {
        SCOPED_TRACE(call.first);
        testsupport::MessageCapture log;
        EXPECT_FALSE(call.second());
        EXPECT_TRUE(log.Has(QtDebugMsg, "not find sockets"));
    }
    EXPECT_EQ(p[2], 3u) << "outputs untouched";
}

TEST(CmdSenderCommands, RawFrameWithoutABoardFailsWithACriticalLine)
{
    EkCmdSender::ReleaseAllAdapt();
    testsupport::MessageCapture log;
    std::vector<unsigned char> recv{9, 9};
    EXPECT_FALSE(EkCmdSender::SendRawData(100, 1, {1, 2, 3, 4}, recv, 0));
    EXPECT_TRUE(log.Has(QtCriticalMsg, "not find sockets"));
    EXPECT_EQ(recv, (std::vector<unsigned char>{9, 9}));
}

TEST(CmdSenderState, ReleaseLeavesNoBoardAndTheAbortFlagSetUntilCleared)
{
    EkCmdSender::ClearShutAllSendCmd();
    testsupport::MessageCapture log;
    EkCmdSender::ReleaseAllAdapt();
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd());
    EXPECT_TRUE(log.Has(QtDebugMsg, "CmdSender::ShutAllSendCmd"));
    EXPECT_EQ(EkCmdSender::GetBoardCount(), 0u);
    EkCmdSender::ReleaseAllAdapt();
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd());
    EkCmdSender::ClearShutAllSendCmd();
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());
}

TEST(CmdSenderState, WithoutTheNetworkTypeParameterLinksAreRawSocketLinks)
{
    EXPECT_NE(EkCmdSender::GetInstance(), nullptr);
    EXPECT_EQ(EkCmdSender::GetInstance(), EkCmdSender::GetInstance());
    EXPECT_EQ(EkCmdSender::GetNetType(), 2);
}

TEST(CmdSenderJog, TheWorkerRunsFromTheStartAndStopsOnRequest)
{
    EXPECT_TRUE(EkMotionJog::IsThreadRunning()) << "started before main";
    EkMotionJog::StopThread();
    EXPECT_FALSE(EkMotionJog::IsThreadRunning());
    EkMotionJog::StartThread();
    EXPECT_TRUE(EkMotionJog::IsThreadRunning());
}

TEST(CmdSenderJogDeathTest, TheProgramEndsCleanlyWhileAButtonIsHeld)
{
    // A fresh process, so that the worker started before main runs in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            testsupport::MessageCapture log;
            EkMotionJog::PressCarLeft(10);
            EkMotionJog::PressZUp(10);
            // Let the worker make passes; each fails for want of a board.
            for (int i = 0; i < 500 && log.Messages().size() < 4; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::exit(log.Messages().size() >= 4 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

// ---- the binding -------------------------------------------------------------

// Runs `body` in a fresh process (a death-test child): the binding there is
// still untried. The child's failures are printed by the child, and its exit
// code tells the parent.
void inAFreshProcess(const std::function<void()>& body)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NetworkBinding, WithoutTheFileTheFirstCreateShowsOneErrorBoxAndLaterCallsNone)
{
    inAFreshProcess([] {
        // The test program's folder holds no bin/network.120.x64.so.
        BoxRecorder boxes;
        EXPECT_EQ(Net_Create(), nullptr);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const Box box = boxes.boxes()[0];
        EXPECT_EQ(box.title, "错误");
        EXPECT_EQ(box.icon, plat::MessageIcon::Warning);
        EXPECT_NE(box.text.find("network.120.x64.so"), std::string::npos) << box.text;
        EXPECT_FALSE(IsNetworkLibraryBound());

        EXPECT_EQ(Net_Create(), nullptr);
        EXPECT_STREQ(Net_GetCompileTime(), "");
        E_NetError err = E_NetErrNone;
        EXPECT_FALSE(Net_Delete(nullptr, &err));
        EXPECT_EQ(err, E_NetErrLoadLibrary);
        err = E_NetErrNone;
        EXPECT_FALSE(Net_IOCtl(nullptr, &err, E_NetIOSetWriteMode, 0));
        EXPECT_EQ(err, E_NetErrLoadLibrary);
        EXPECT_EQ(boxes.boxes().size(), 1u) << "the binding is not tried again";

        // A search finds nothing and says so.
        EXPECT_FALSE(EkCmdSender::SearchMultiPrinter());
        EXPECT_EQ(boxes.boxes().size(), 1u);
    });
}

TEST(NetworkBinding, AnOpenErrorBoxHoldsNoOtherThreadsCall)
{
    inAFreshProcess([] {
        // The box of the failed binding stays open until the test lets it go.
        std::promise<void> boxShown;
        std::promise<void> closeBox;
        std::shared_future<void> closed = closeBox.get_future().share();
        plat::setMessageBoxSink([&](const std::string&, const std::string&, plat::MessageIcon) {
            boxShown.set_value();
            closed.wait();
        });
        std::thread binder([] { EXPECT_EQ(Net_Create(), nullptr); });
        ASSERT_EQ(boxShown.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);

        // Another thread's call while the box is open returns at once.
        auto other = std::async(std::launch::async, [] { return Net_Create(); });
        const bool returned = other.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        closeBox.set_value();
        binder.join();
        plat::setMessageBoxSink({});
        ASSERT_TRUE(returned) << "a Net_ call waited on the error box of another thread";
        EXPECT_EQ(other.get(), nullptr);
    });
}

TEST(NetworkBinding, ALibraryLackingOnlyTheCompileTimeIsRefusedAndUnloaded)
{
    inAFreshProcess([] {
        BoxRecorder boxes;
        const std::wstring path(CMDSENDER_MISSING_ENTRY_LIBRARY, CMDSENDER_MISSING_ENTRY_LIBRARY
                                                                     + std::char_traits<char>::length(CMDSENDER_MISSING_ENTRY_LIBRARY));
        LoadNetworkLibrary(path.c_str());
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].title, "错误");
        EXPECT_EQ(boxes.boxes()[0].icon, plat::MessageIcon::Warning);
        EXPECT_NE(boxes.boxes()[0].text.find("Net_GetCompileTime"), std::string::npos) << boxes.boxes()[0].text;
        EXPECT_FALSE(IsNetworkLibraryBound()) << "seven of eight names are not enough";
        E_NetError err = E_NetErrNone;
        EXPECT_FALSE(Net_Open(nullptr, &err));
        EXPECT_EQ(err, E_NetErrLoadLibrary);
    });
}

TEST(NetworkBinding, TheRealLibraryIsBoundOnceAndItsCallsPassTheirArguments)
{
    inAFreshProcess([] {
        BoxRecorder boxes;
        const std::string file = std::string(VANTREL_DIST_DIR) + "/bin/network.120.x64.so";
        const std::wstring path(file.begin(), file.end());
        InitNetworkLibrary(path.c_str());
        ASSERT_TRUE(IsNetworkLibraryBound());
        // Bound already: the guard keeps the binding, no second load, no box.
        InitNetworkLibrary(L"/nonexistent/network.dll");
        EXPECT_TRUE(IsNetworkLibraryBound());
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_TRUE(std::regex_match(std::string(Net_GetCompileTime()),
                                     std::regex("[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d")));

        // A TCP context: nothing leaves the machine.
        void* link = Net_Create();
        ASSERT_NE(link, nullptr);
        E_NetError err = E_NetError(-1);
        EXPECT_TRUE(Net_IOCtl(link, &err, E_NetIOSetType, int(E_NetLinkTcp)));
        EXPECT_EQ(err, E_NetErrNone);
        EkPrinterRecord* list = reinterpret_cast<EkPrinterRecord*>(&err);
        EXPECT_FALSE(Net_IOCtl(link, &err, E_NetIOSearchPrinterList, 300u, &list));
        EXPECT_EQ(err, E_NetErrWrongLinkType);
        EXPECT_TRUE(Net_IOCtl(link, &err, E_NetIOSetTimeout, 50));
        char buffer[16];
        EXPECT_EQ(Net_Read(link, &err, buffer, sizeof buffer), -1);
        EXPECT_EQ(err, E_NetErrNotOpen);
        EXPECT_EQ(Net_Write(link, &err, buffer, 4), -1);
        EXPECT_EQ(err, E_NetErrNotOpen);
        EXPECT_TRUE(Net_Delete(link, &err));
    });
}

} // namespace
