#pragma once
// A board in the test's process behind the stand-in network library, on a
// stepped clock, and the runs of the sender's own exchange loop against it:
// the swath answers' rule under every board kind, job and script of small
// faults (SwathRuleExplorationTest), and under the scripts that once lost a
// swath (SwathRuleRowsTest).
//
// The console's own exchange loop (job create, print start, the swath
// command with its data, print end, cancel, as the sender runs them) meets a
// board that lives in this process, behind the stand-in network library, on
// a stepped clock: nothing waits for real time, so every board kind, job and
// script of small faults is run, one after another (how many faults a
// context tries: eventsTried).
//
// A scenario: how the board numbers its answers (swath answers: the
// request's number, 0, the number of the request before, one that stopped
// changing; command answers: the same, or the request before's), the word it
// puts into swath answers (the counter, the counter before, 0, a constant 1),
// the job (a connection's first, a later one, the one after a Stop), and a
// fault script: up to three events, each one of a copy lost in the board, an
// answer lost on the wire, an answer later than its read, an answer sent
// twice, one command answer under another number, the board changing how it
// numbers from a request on.
//
// Two things are checked of every scenario:
// - A swath reported printed that the board lacks is allowed only where the
//   very wire the console read (every read's result in order, with numbers
//   and words, and every request it wrote) also comes from a scenario with
//   fewer fault events in which the board holds every swath. Where the
//   cheapest explanations disagree, the one that loses no swath wins: a tie
//   is a fault of the rule. The ties the rule still has are open faults:
//   the program lists each (ties()) and fails on any other misreport, so
//   that none is added while they are mended.
// - Without faults no swath goes out twice and a print end at most once
//   more; each fault event costs at most two reads waited out and two
//   copies beyond that; a board that answers is never given up.
//
// The console is deterministic given its wire, so scenarios are indexed by
// their wire and the cheaper explanation of a misreport is looked up there.
#include "EkCmdFrame.h"
#include "EkCmdItems.h"
#include "EkCmdLinks.h"
#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"

#include "boardsim/PrinterBoardModel.h"
#include "platform/ByteOrder.h"
#include "platform/Library.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

using Clock = BoardSilence::Clock;

// ---- the stepped clock ---------------------------------------------------

std::int64_t g_nowUs = 0;

Clock::time_point StartOfTime()
{
    return Clock::time_point(std::chrono::hours(1));
}

Clock::time_point SteppedNow()
{
    return StartOfTime() + std::chrono::microseconds(g_nowUs);
}

// The heartbeat: the main window's state query on board 0's "para" link,
// every kHeartbeatMs of the clock while it is on. It asks between the job's
// own exchanges, as the thread pool's job does beside the board thread.
constexpr std::int64_t kHeartbeatUs = 300 * 1000;
bool g_heartbeat = false;
std::int64_t g_nextBeatUs = 0;
bool g_beating = false;

void MoveClockToUs(std::int64_t us)
{
    while (g_heartbeat && !g_beating && g_nextBeatUs <= us) {
        g_nowUs = std::max(g_nowUs, g_nextBeatUs);
        g_nextBeatUs += kHeartbeatUs;
        g_beating = true;
        unsigned short status = 0, v2 = 0;
        unsigned int v3 = 0, v4 = 0, v5 = 0, v6 = 0;
        EkCmdSender::QueryPrinterState(&status, &v2, &v3, &v4, &v5, &v6, nullptr, 0);
        g_beating = false;
    }
    g_nowUs = std::max(g_nowUs, us);
}

void MoveClockTo(Clock::time_point until)
{
    MoveClockToUs(std::chrono::duration_cast<std::chrono::microseconds>(until - StartOfTime()).count());
}

void SteppedPause(Clock::time_point until)
{
    MoveClockTo(until);
}

// ---- the scenario ----------------------------------------------------------

enum class Numbering { Own, Zero, Before, Frozen };
// Command answers: as the swath answers, under the number of the request
// before, or (print end, pause, resume, cancel) under the number of the last
// request the board took when the answer leaves, a second after its request:
// the heartbeat's meanwhile.
enum class CommandNumbering { AsSwaths, Before, AtLeave };
enum class Word { Counter, CounterBefore, Zero, One };
enum class Job { First, Later, AfterStop };

const char* toString(Numbering n)
{
    switch (n) {
    case Numbering::Own: return "own";
    case Numbering::Zero: return "zero";
    case Numbering::Before: return "before";
    case Numbering::Frozen: return "frozen";
    }
    return "?";
}
const char* toString(CommandNumbering n)
{
    switch (n) {
    case CommandNumbering::AsSwaths: return "as-swaths";
    case CommandNumbering::Before: return "before";
    case CommandNumbering::AtLeave: return "the last request taken as it leaves";
    }
    return "?";
}
const char* toString(Word w)
{
    switch (w) {
    case Word::Counter: return "counter";
    case Word::CounterBefore: return "counter-before";
    case Word::Zero: return "0";
    case Word::One: return "1";
    }
    return "?";
}
const char* toString(Job j)
{
    switch (j) {
    case Job::First: return "first job";
    case Job::Later: return "later job";
    case Job::AfterStop: return "job after a Stop";
    }
    return "?";
}

struct BoardKind {
    Numbering swaths = Numbering::Own;
    CommandNumbering commands = CommandNumbering::AsSwaths;
    Word word = Word::Counter;
};

struct Context {
    BoardKind board;
    Job job = Job::First;
    bool heartbeat = false;
};

std::string describe(const Context& c)
{
    std::ostringstream out;
    out << "swath answers numbered " << toString(c.board.swaths) << ", command answers "
        << toString(c.board.commands) << ", word " << toString(c.board.word) << ", " << toString(c.job)
        << (c.heartbeat ? ", heartbeat on" : "");
    return out.str();
}

// What a fault event does, at one of the board's actions in the job under
// test (its requests taken and answers sent, counted in order).
enum class Fault {
    CopyLost,     // a swath copy taken: lost inside the board
    AnswerLost,   // an answer sent: lost on the wire
    Late,         // an answer sent: arrives 1 s after its read's end
    Twice,        // an answer sent: arrives again 1 s after a read's time more
    OtherNumber,  // a command answer sent: under the number of the request before
    ToOwn,        // a request taken: from it on the board numbers so
    ToZero,
    ToBefore,
    ToFrozen,
};

const char* toString(Fault f)
{
    switch (f) {
    case Fault::CopyLost: return "copy lost";
    case Fault::AnswerLost: return "answer lost";
    case Fault::Late: return "answer late";
    case Fault::Twice: return "answer twice";
    case Fault::OtherNumber: return "command answer under another number";
    case Fault::ToOwn: return "numbers from now on: own";
    case Fault::ToZero: return "numbers from now on: 0";
    case Fault::ToBefore: return "numbers from now on: the request before";
    case Fault::ToFrozen: return "numbers from now on: frozen";
    }
    return "?";
}

// The board's actions in the job under test, as a parent run saw them:
// where a further event may strike.
enum class Action { SwathCopy, Command, SwathAnswer, CommandAnswer };

struct Event {
    int action = 0; // the board's action it strikes, from 1
    Fault fault = Fault::CopyLost;
    // Or, where `target` is named, its `occurrence`-th action of that name
    // ("swath 3 copy", "swath 1 answer", "command 11 answer").
    std::string target;
    int occurrence = 1;
    Action on = Action::SwathCopy; // what the action was, in the run it was chosen from
};
using Script = std::vector<Event>;


constexpr int kSwaths = 4;
constexpr int kReadMs = 10000;
constexpr int kAnswerMs = 5;
// The swath counter in a swath command (value 2 of its first item), and the
// word in a swath answer (item offset 7).
constexpr std::size_t kCounterAt = 20 + 8;
constexpr std::size_t kWordAt = 20 + 7;

// ---- the board --------------------------------------------------------------

struct Pending {
    std::int64_t atUs;
    std::uint64_t order; // sent order, for answers arriving at the same time
    std::vector<std::uint8_t> bytes;
    bool numberAtLeave = false; // numbered as it leaves, at `atUs`
    void* link = nullptr;
};

struct RunResult {
    std::string wire;
    std::vector<Action> actions;    // of the job under test
    std::vector<std::string> what;  // each action, for the report
    bool holdsEvery = true;         // the board holds every swath of the job
    bool reportedPrinted = false;   // every swath command ended true
    bool givenUp = false;           // a command of the job ended false
    int swathCopies = 0;
    int commandCopies = 0;
    int printEndCopies = 0;
    int emptyReads = 0;
    int firedEvents = 0;
    std::vector<int> copiesOf = std::vector<int>(kSwaths + 1, 0);
};

class Board {
public:
    Board(const Context& context, void* link) : m_context(context), m_link(link), m_numbering(context.board.swaths)
    {
        m_model.setSwathAckWord(testkit::SimSwathAckWord::Counter);
        // The job create's answer in one part: its parts are not what the
        // swath rule is about.
        m_model.setJobFragmentBytes(1400);
    }

    // The job under test begins: actions are counted, the script applies.
    void beginScript(const Script& script)
    {
        m_script = script;
        m_scripted = true;
        m_actions = 0;
        m_seen.clear();
        m_holds.clear();
    }
    void endScript() { m_scripted = false; }
    // A Stop raised as the board takes this swath's first copy.
    void stopAtSwath(std::uint32_t counter) { m_stopAt = counter; }

    int write(void* link, int mode, const std::uint8_t* data, int length)
    {
        if (link == m_para && link != nullptr) {
            // The heartbeat's query: taken, and answered at once under its
            // own number on its own link.
            m_before = m_last;
            m_last = std::uint16_t(sn(data));
            m_taken.push_back({g_nowUs, m_last});
            std::vector<std::uint8_t> reply = m_model.handleFrame(std::vector<std::uint8_t>(data, data + length));
            if (!reply.empty())
                m_pending.push_back(Pending{g_nowUs + kAnswerMs * 1000, m_order++, std::move(reply), false, link});
            return length;
        }
        if (link != m_link)
            return length;
        flushWait();
        if (mode == E_NetWriteSwathCmd) {
            m_wire << "S" << sn(data) << ' ';
            ++m_result.swathCopies;
            const std::uint32_t counter = plat::loadLe32(data + kCounterAt);
            if (m_scripted && counter <= kSwaths)
                ++m_result.copiesOf[counter];
            m_swathFrame.assign(data, data + length);
            m_swathLost = take(Action::SwathCopy, data, "swath " + std::to_string(counter) + " copy") == Fault::CopyLost;
            if (m_stopAt == counter) {
                m_stopAt = 0;
                EkCmdSender::ShutAllSendCmd();
            }
            return length;
        }
        if (mode == E_NetWriteSwathData) {
            if (m_swathFrame.empty())
                return length;
            const std::vector<std::uint8_t> frame = std::move(m_swathFrame);
            m_swathFrame.clear();
            if (m_swathLost)
                return length;
            std::vector<std::uint8_t> reply;
            m_model.handleSwath(frame, std::vector<std::uint8_t>(data, data + length), &reply);
            const std::uint32_t counter = plat::loadLe32(frame.data() + kCounterAt);
            if (m_scripted)
                m_holds.insert(counter);
            if (!reply.empty())
                answer(std::move(reply), frame.data(), true, counter);
            return length;
        }
        const std::uint16_t index = plat::loadLe16(data + 2);
        m_wire << "W" << index << ':' << sn(data) << ' ';
        ++m_result.commandCopies;
        if (index == CMD_PRINT_END)
            ++m_result.printEndCopies;
        take(Action::Command, data, "command " + std::to_string(index));
        std::vector<std::uint8_t> reply = m_model.handleFrame(std::vector<std::uint8_t>(data, data + length));
        if (!reply.empty())
            answer(std::move(reply), data, false, 0);
        return length;
    }

    int read(void* link, std::uint8_t* buffer, int size, int timeoutMs, int* err)
    {
        if (link != m_link && link != m_para) {
            *err = 11;
            return 0;
        }
        const std::int64_t until = g_nowUs + std::int64_t(std::max(timeoutMs, 0)) * 1000;
        const auto earliest = [&] {
            return std::min_element(m_pending.begin(), m_pending.end(), [link](const Pending& a, const Pending& b) {
                if ((a.link == link) != (b.link == link))
                    return a.link == link;
                return a.atUs != b.atUs ? a.atUs < b.atUs : a.order < b.order;
            });
        };
        auto first = earliest();
        if (first != m_pending.end() && first->link != link)
            first = m_pending.end();
        // The heartbeat asks meanwhile; its answers go to its own link.
        MoveClockToUs(first == m_pending.end() ? until : std::min(until, first->atUs));
        if (link == m_para) {
            // The heartbeat's own answer: no part of the job's wire.
            first = earliest();
            if (first == m_pending.end() || first->link != link || first->atUs > until) {
                *err = 11;
                return 0;
            }
            const std::vector<std::uint8_t> bytes = std::move(first->bytes);
            m_pending.erase(first);
            const int n = std::min<int>(size, int(bytes.size()));
            std::copy_n(bytes.begin(), n, buffer);
            *err = 0;
            return n;
        }
        first = earliest();
        if (first != m_pending.end() && first->link != link)
            first = m_pending.end();
        if (first == m_pending.end() || first->atUs > until) {
            g_nowUs = std::max(g_nowUs, until);
            // The slices of one read are one wait: it got nothing unless a
            // later slice of it gets a reply.
            if (timeoutMs > 0)
                m_waitedInVain = true;
            else
                flushWait();
            *err = 11;
            return 0;
        }
        g_nowUs = std::max(g_nowUs, first->atUs);
        std::vector<std::uint8_t> bytes = std::move(first->bytes);
        if (first->numberAtLeave)
            plat::storeLe16(bytes.data() + 8, lastTakenBy(first->atUs));
        m_pending.erase(first);
        const int n = std::min<int>(size, int(bytes.size()));
        std::copy_n(bytes.begin(), n, buffer);
        if (timeoutMs > 0)
            m_waitedInVain = false;
        else
            flushWait();
        m_wire << (timeoutMs > 0 ? "R" : "r") << plat::loadLe16(bytes.data() + 2) << ':' << sn(bytes.data());
        if (plat::loadLe16(bytes.data() + 2) == CMD_SWATH_CREATE && bytes.size() >= 31)
            m_wire << '/' << plat::loadLe32(bytes.data() + kWordAt);
        m_wire << ' ';
        *err = 0;
        return n;
    }

    void clean(void* link)
    {
        m_pending.erase(std::remove_if(m_pending.begin(), m_pending.end(),
                                       [link](const Pending& p) { return p.link == link && p.atUs <= g_nowUs; }),
                        m_pending.end());
    }

    void setPara(void* para) { m_para = para; }

    void mark(const char* text)
    {
        flushWait();
        m_wire << text << ' ';
    }

    // A read that waited its time out and got nothing, once something else
    // happens on the link.
    void flushWait()
    {
        if (!m_waitedInVain)
            return;
        m_waitedInVain = false;
        m_wire << "- ";
        ++m_result.emptyReads;
    }

    RunResult& result() { return m_result; }
    std::string wire() const { return m_wire.str(); }
    bool holds(std::uint32_t counter) const { return m_holds.count(counter) != 0; }

private:
    static unsigned sn(const std::uint8_t* frame) { return plat::loadLe16(frame + 8); }

    // A board action of the job under test: the fault that strikes it.
    std::optional<Fault> take(Action action, const std::uint8_t* frame, const std::string& what)
    {
        if (action == Action::SwathCopy || action == Action::Command) {
            m_before = m_last;
            m_last = std::uint16_t(sn(frame));
            m_taken.push_back({g_nowUs, m_last});
            if (!m_frozen)
                m_frozen = m_last;
        }
        if (!m_scripted)
            return std::nullopt;
        ++m_actions;
        m_result.actions.push_back(action);
        m_result.what.push_back(what);
        const int seen = ++m_seen[what];
        for (const Event& e : m_script) {
            if (e.target.empty() ? e.action != m_actions : (e.target != what || e.occurrence != seen))
                continue;
            ++m_result.firedEvents;
            switch (e.fault) {
            case Fault::ToOwn: m_numbering = Numbering::Own; break;
            case Fault::ToZero: m_numbering = Numbering::Zero; break;
            case Fault::ToBefore: m_numbering = Numbering::Before; break;
            case Fault::ToFrozen:
                m_numbering = Numbering::Frozen;
                m_frozen = m_last;
                break;
            default: break;
            }
            return e.fault;
        }
        return std::nullopt;
    }

    std::uint16_t number(Numbering numbering, std::uint16_t own) const
    {
        switch (numbering) {
        case Numbering::Own: return own;
        case Numbering::Zero: return 0;
        case Numbering::Before: return m_before;
        case Numbering::Frozen: return m_frozen.value_or(own);
        }
        return own;
    }

    void answer(std::vector<std::uint8_t> reply, const std::uint8_t* request, bool swath, std::uint32_t counter)
    {
        const std::uint16_t own = std::uint16_t(sn(request));
        std::uint16_t n = number(m_numbering, own);
        if (!swath && m_context.board.commands == CommandNumbering::Before && m_numbering == m_context.board.swaths)
            n = m_before;
        if (swath && reply.size() >= 31) {
            std::uint32_t word = counter;
            switch (m_context.board.word) {
            case Word::Counter: word = counter; break;
            case Word::CounterBefore: word = counter - 1; break;
            case Word::Zero: word = 0; break;
            case Word::One: word = 1; break;
            }
            plat::storeLe32(reply.data() + kWordAt, word);
        }
        std::string what = swath ? "swath " + std::to_string(counter) + " answer"
                                 : "command " + std::to_string(plat::loadLe16(request + 2)) + " answer";
        const std::optional<Fault> fault = take(swath ? Action::SwathAnswer : Action::CommandAnswer, request, what);
        if (fault == Fault::OtherNumber)
            n = n == m_before ? own : m_before;
        plat::storeLe16(reply.data() + 8, n);
        if (fault == Fault::AnswerLost)
            return;
        const std::uint16_t index = plat::loadLe16(request + 2);
        const bool control = index >= CMD_PRINT_END && index <= CMD_PRINT_CANCEL;
        const bool atLeave = control && m_context.board.commands == CommandNumbering::AtLeave
            && m_numbering == m_context.board.swaths && fault != Fault::OtherNumber;
        const std::int64_t readUs = std::int64_t(swath ? kReadMs : 7000) * 1000;
        const std::int64_t leaves = g_nowUs + (atLeave ? 1000 * 1000 : kAnswerMs * 1000);
        const std::int64_t at = fault == Fault::Late ? g_nowUs + readUs + 1000000 : leaves;
        if (fault == Fault::Twice)
            m_pending.push_back(Pending{at + readUs + 1000000, m_order++, reply, atLeave, m_link});
        m_pending.push_back(Pending{at, m_order++, std::move(reply), atLeave, m_link});
    }

    // The number of the last request the board took by `us`.
    std::uint16_t lastTakenBy(std::int64_t us) const
    {
        std::uint16_t n = 0;
        for (const auto& t : m_taken)
            if (t.first <= us)
                n = t.second;
        return n;
    }

    Context m_context;
    void* m_link;
    void* m_para = nullptr;
    std::vector<std::pair<std::int64_t, std::uint16_t>> m_taken; // when, and under which number
    testkit::PrinterBoardModel m_model;
    Numbering m_numbering;
    std::uint16_t m_last = 0;
    std::uint16_t m_before = 0;
    std::optional<std::uint16_t> m_frozen;
    Script m_script;
    bool m_scripted = false;
    int m_actions = 0;
    std::map<std::string, int> m_seen;
    std::uint32_t m_stopAt = 0;
    std::vector<std::uint8_t> m_swathFrame;
    bool m_swathLost = false;
    std::vector<Pending> m_pending;
    std::uint64_t m_order = 0;
    std::set<std::uint32_t> m_holds;
    std::ostringstream m_wire;
    bool m_waitedInVain = false;
    RunResult m_result;
};

Board* g_board = nullptr;

int BoardWrite(void* link, int mode, const std::uint8_t* data, int length)
{
    return g_board != nullptr ? g_board->write(link, mode, data, length) : length;
}
int BoardRead(void* link, std::uint8_t* buffer, int size, int timeoutMs, int* err)
{
    if (g_board == nullptr) {
        *err = 11;
        return 0;
    }
    return g_board->read(link, buffer, size, timeoutMs, err);
}
void BoardClean(void* link)
{
    if (g_board != nullptr)
        g_board->clean(link);
}

void DropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// ---- the runs -----------------------------------------------------------------

class Explorer {
public:
    explicit Explorer(plat::Library& fake)
    {
        m_configure = fake.function<void (*)(int, int, const int*, int)>("fake_configure");
        m_hooks = fake.function<void (*)(int (*)(void*, int, const std::uint8_t*, int),
                                         int (*)(void*, std::uint8_t*, int, int, int*), void (*)(void*))>(
            "fake_board_hooks");
    }
    bool ready() const { return m_configure != nullptr && m_hooks != nullptr; }

    // One scenario from a fresh connection; the job under test's script.
    RunResult run(const Context& context, const Script& script)
    {
        m_hooks(nullptr, nullptr, nullptr);
        g_nowUs = 0;
        void* link = nullptr;
        if (!connect() || !EkCmdSender::FindDefaultLink(0, link)) {
            RunResult failed;
            failed.givenUp = true;
            failed.wire = "no connection";
            return failed;
        }
        // The same numbers in every run, the print channel apart from board
        // 0's so that the job's commands do not meet by chance.
        ClearCmdSn(0);
        ClearCmdSn(1);
        for (int i = 0; i < 40; ++i)
            GetNextCmdSn(1);
        Board board(context, link);
        void* para = nullptr;
        if (EkCmdSender::FindLink(0, para, "para"))
            board.setPara(para);
        g_board = &board;
        g_heartbeat = context.heartbeat;
        g_nextBeatUs = kHeartbeatUs;
        m_hooks(&BoardWrite, &BoardRead, &BoardClean);
        EkCmdSender::ClearShutAllSendCmd();
        if (context.job == Job::Later) {
            runJob(board);
        } else if (context.job == Job::AfterStop) {
            board.stopAtSwath(2);
            runJob(board);
            // The job's end after a Stop: the cancel to the board.
            board.mark("cancel");
            EkCmdSender::CMD_PrintCancel(0);
            EkCmdSender::ClearShutAllSendCmd();
        }
        board.mark("|");
        board.beginScript(script);
        RunResult& r = board.result();
        r.swathCopies = r.commandCopies = r.printEndCopies = r.emptyReads = 0;
        const bool printed = runJob(board);
        board.endScript();
        r.reportedPrinted = printed;
        for (std::uint32_t c = 1; c <= kSwaths; ++c)
            r.holdsEvery = r.holdsEvery && board.holds(c);
        r.wire = board.wire();
        RunResult out = r;
        g_heartbeat = false;
        m_hooks(nullptr, nullptr, nullptr);
        g_board = nullptr;
        return out;
    }

private:
    // A new connection to board 0, as the search opens it (its three links,
    // each open with the command read), without the search's probing: the
    // links before are released as a new search would.
    bool connect()
    {
        ekcmd::BoardLinks links;
        for (const char* name : {"default", "para", "plugin"}) {
            ekcmd::LinkPtr link = ekcmd::CreateLink();
            if (!link)
                return false;
            links[name] = link;
            ekcmd::LinkSession session(link);
            E_NetError err = E_NetErrNone;
            const std::uint32_t boardIp = 0x0100000A; // 10.0.0.1, the stand-in's first printer
            if (!Net_IOCtl(session.handle(), &err, E_NetIOSetType, 2)
                || !Net_IOCtl(session.handle(), &err, E_NetIOSetAddress, "fake0", std::uint64_t(0), std::uint64_t(0),
                              std::uint32_t(0), boardIp)
                || !Net_Open(session.handle(), &err))
                return false;
            session.setTimeout(ekcmd::kReadTimeoutMs, &err);
        }
        ekcmd::MapBoard(0, std::move(links));
        return true;
    }

    // A job of four swaths as a board's thread runs it; true when every
    // command ended true and nothing stopped it.
    bool runJob(Board& board)
    {
        bool ok = EkCmdSender::CMD_JobCreate(0);
        EkCmdSender::Start_info start;
        ok = ok && EkCmdSender::CMD_PrintStart(0, start);
        static const std::vector<std::uint8_t> data(64, 0x5A);
        for (std::uint32_t c = 1; ok && c <= kSwaths && !EkCmdSender::IsShutAllSendCmd(); ++c) {
            EkCmdSender::Swath_info s;
            s.swathCounter = c;
            s.bufferLength = data.size();
            s.dataLength = data.size();
            s.data = data.data();
            ok = EkCmdSender::CMD_SwathCreateSingle(0, s);
        }
        if (EkCmdSender::IsShutAllSendCmd())
            return false;
        ok = ok && EkCmdSender::CMD_PrintEnd(0, 0, 0);
        board.result().givenUp = board.result().givenUp || !ok;
        return ok;
    }

    void (*m_configure)(int, int, const int*, int) = nullptr;
    void (*m_hooks)(int (*)(void*, int, const std::uint8_t*, int), int (*)(void*, std::uint8_t*, int, int, int*),
                    void (*)(void*)) = nullptr;
};

std::string describe(const Script& script, const RunResult& r)
{
    std::ostringstream out;
    if (script.empty())
        out << "no fault";
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Event& e = script[i];
        out << (i ? "; " : "") << toString(e.fault) << " at ";
        if (!e.target.empty())
            out << e.target << " #" << e.occurrence;
        else
            out << (e.action - 1 < int(r.what.size()) ? r.what[std::size_t(e.action - 1)] : "?") << " (action "
                << e.action << ")";
    }
    return out.str();
}

// The faults that may strike an action.
std::vector<Fault> faultsFor(Action a)
{
    switch (a) {
    case Action::SwathCopy:
        return {Fault::CopyLost, Fault::ToOwn, Fault::ToZero, Fault::ToBefore, Fault::ToFrozen};
    case Action::Command: return {Fault::ToOwn, Fault::ToZero, Fault::ToBefore, Fault::ToFrozen};
    case Action::SwathAnswer: return {Fault::AnswerLost, Fault::Late, Fault::Twice};
    case Action::CommandAnswer: return {Fault::AnswerLost, Fault::Late, Fault::Twice, Fault::OtherNumber};
    }
    return {};
}

bool changesTo(Fault f, Numbering n)
{
    return (f == Fault::ToOwn && n == Numbering::Own) || (f == Fault::ToZero && n == Numbering::Zero)
        || (f == Fault::ToBefore && n == Numbering::Before) || (f == Fault::ToFrozen && n == Numbering::Frozen);
}

struct Finding {
    std::string context;
    std::string script;
    std::string wire;
    std::string why;
};

struct Misreport {
    std::size_t key;
    int events;
    std::string context;
    std::string script;
    std::string wire;
};

class Exploration {
public:
    Exploration(Explorer& explorer, int depth) : m_explorer(explorer), m_depth(depth) {}

    void explore(const Context& context, int depth)
    {
        m_depth = depth;
        const RunResult clean = m_explorer.run(context, {});
        ++m_runs;
        m_baseline = clean;
        judge(context, {}, clean);
        extend(context, {}, clean);
    }

    // A script run alone (beyond the depth), judged against what the
    // exploration found of its context.
    RunResult runNamed(const Context& context, const Script& script)
    {
        const RunResult r = m_explorer.run(context, script);
        ++m_runs;
        judge(context, script, r);
        return r;
    }

    // Misreports without a cheaper explanation that keeps every swath.
    std::vector<Finding> unexplained() const
    {
        std::vector<Finding> out;
        for (const Misreport& m : m_misreports) {
            const auto it = m_lossless.find(m.key);
            if (it != m_lossless.end() && it->second <= m.events)
                continue;
            out.push_back(Finding{m.context, m.script, m.wire,
                                  "reported printed, the board lacks a swath, and no scenario keeping every swath reads "
                                  "the same wire with as few events"});
        }
        return out;
    }

    // Misreports whose wire a scenario keeping every swath reads with as
    // many events: the rule should send the swath again there, and does not
    // yet.
    std::vector<std::string> ties() const
    {
        std::vector<std::string> out;
        for (const Misreport& m : m_misreports) {
            const auto it = m_lossless.find(m.key);
            if (it == m_lossless.end() || it->second != m.events)
                continue;
            out.push_back(m.context + " | " + m.script + " | as many events: " + m_explanation.at(m.key)
                          + " | wire " + m.wire);
        }
        return out;
    }

    // Misreports a cheaper explanation allows: the wire and that explanation.
    std::vector<std::string> allowed() const
    {
        std::vector<std::string> out;
        for (const Misreport& m : m_misreports) {
            const auto it = m_lossless.find(m.key);
            if (it == m_lossless.end() || it->second >= m.events)
                continue;
            out.push_back(m.context + " | " + m.script + " | explained by " + m_explanation.at(m.key)
                          + " | wire " + m.wire);
        }
        return out;
    }

    const std::vector<Finding>& costs() const { return m_costs; }
    long runs() const { return m_runs; }

private:
    void extend(const Context& context, const Script& script, const RunResult& parent)
    {
        if (int(script.size()) >= m_depth)
            return;
        const int from = script.empty() ? 1 : script.back().action + 1;
        // Past the first event, one event at most strikes elsewhere than a
        // swath's copy or answer (a command's answer, a change of numbering):
        // the rule is about swath answers, and this keeps the run short.
        const bool elsewhere = std::any_of(script.begin(), script.end(), [](const Event& e) { return !onSwath(e); });
        const bool third = script.size() == 2;
        for (int a = from; a <= int(parent.actions.size()); ++a) {
            const Action action = parent.actions[std::size_t(a - 1)];
            // The job create's later parts answer as its first: no event of
            // their own.
            if (parent.what[std::size_t(a - 1)].rfind("command 10", 0) == 0 && partOfJobCreate(parent, a) > 1)
                continue;
            for (Fault f : faultsFor(action)) {
                if (elsewhere && !onSwath(action, f))
                    continue;
                // The third event beside one elsewhere, or elsewhere itself,
                // is a command answer under another number only.
                if (third && !onSwath(action, f) && f != Fault::OtherNumber)
                    continue;
                if (third && elsewhere && !m_deepElsewhere)
                    continue;
                if (changesTo(f, context.board.swaths) && !hasChange(script))
                    continue; // no change at all
                Script next = script;
                next.push_back(Event{a, f, {}, 1, action});
                const RunResult r = m_explorer.run(context, next);
                ++m_runs;
                judge(context, next, r);
                extend(context, next, r);
            }
        }
    }

    // Which part of the job create an action belongs to (1 for the first).
    static int partOfJobCreate(const RunResult& r, int a)
    {
        int parts = 0;
        for (int i = 0; i < a; ++i)
            if (r.what[std::size_t(i)] == "command 10")
                ++parts;
        return parts;
    }

    static bool onSwath(Action a, Fault f)
    {
        return (a == Action::SwathCopy && f == Fault::CopyLost)
            || (a == Action::SwathAnswer && (f == Fault::AnswerLost || f == Fault::Late || f == Fault::Twice));
    }
    static bool onSwath(const Event& e) { return onSwath(e.on, e.fault); }

    static bool hasChange(const Script& s)
    {
        return std::any_of(s.begin(), s.end(), [](const Event& e) {
            return e.fault == Fault::ToOwn || e.fault == Fault::ToZero || e.fault == Fault::ToBefore
                || e.fault == Fault::ToFrozen;
        });
    }

    void judge(const Context& context, const Script& script, const RunResult& r)
    {
        const std::size_t key = std::hash<std::string>()(std::string(toString(context.job)) + "#" + r.wire);
        const int events = r.firedEvents;
        if (r.holdsEvery) {
            auto it = m_lossless.find(key);
            if (it == m_lossless.end() || events < it->second) {
                m_lossless[key] = events;
                m_explanation[key] = describe(context) + ": " + describe(script, r);
            }
        } else if (r.reportedPrinted) {
            m_misreports.push_back(Misreport{key, events, describe(context), describe(script, r), r.wire});
        }
        std::string why;
        if (r.givenUp)
            why = "a board that answers was given up";
        if (events == 0) {
            for (int c = 1; c <= kSwaths; ++c)
                if (r.copiesOf[std::size_t(c)] > 1)
                    why += (why.empty() ? "" : "; ") + std::string("swath ") + std::to_string(c)
                        + " went out twice without a fault";
            if (r.printEndCopies > 2)
                why += (why.empty() ? "" : "; ") + std::string("the print end went out more than once more without a fault");
        } else {
            const int copies = r.swathCopies + r.commandCopies - m_baseline.swathCopies - m_baseline.commandCopies;
            const int reads = r.emptyReads - m_baseline.emptyReads;
            if (copies > 2 * events)
                why += (why.empty() ? "" : "; ") + std::to_string(copies) + " copies more for "
                    + std::to_string(events) + " events";
            if (reads > 2 * events)
                why += (why.empty() ? "" : "; ") + std::to_string(reads) + " reads more for "
                    + std::to_string(events) + " events";
        }
        if (!why.empty())
            m_costs.push_back(Finding{describe(context), describe(script, r), r.wire, why});
    }

    Explorer& m_explorer;
    int m_depth;
    bool m_deepElsewhere = true;
    RunResult m_baseline;
    long m_runs = 0;
    std::unordered_map<std::size_t, int> m_lossless;
    std::unordered_map<std::size_t, std::string> m_explanation;
    std::vector<Misreport> m_misreports;
    std::vector<Finding> m_costs;
};

// Every board kind in every job. Command answers one behind are tried
// beside swath answers under their own number only: beside the other
// numberings they tell the rule nothing a swath answer does not.
std::vector<Context> everyContext()
{
    std::vector<Context> out;
    for (Job job : {Job::First, Job::Later, Job::AfterStop})
        for (Numbering n : {Numbering::Own, Numbering::Zero, Numbering::Before, Numbering::Frozen})
            for (CommandNumbering c : {CommandNumbering::AsSwaths, CommandNumbering::Before})
                for (Word w : {Word::Counter, Word::CounterBefore, Word::Zero, Word::One}) {
                    if (c == CommandNumbering::Before && n != Numbering::Own)
                        continue;
                    out.push_back(Context{BoardKind{n, c, w}, job});
                }
    return out;
}

// How many events a context tries: three on boards that put the number back
// and whose word names no swath, in a connection's first job (the rule's
// trust in the number is all it has there); two in the first and later jobs
// of every other board that numbers its command answers as its swath
// answers; one after a Stop and for command answers one behind. So the
// exploration stays within a few minutes under the sanitizers.
int eventsTried(const Context& c)
{
    if (c.job == Job::AfterStop || c.board.commands != CommandNumbering::AsSwaths)
        return 1;
    if (c.board.swaths == Numbering::Own && (c.board.word == Word::Zero || c.board.word == Word::One)
        && c.job == Job::First)
        return 3;
    return 2;
}

class SwathRuleExploration : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::wstring path(std::begin(kLibrary), std::end(kLibrary) - 1);
        InitNetworkLibrary(path.c_str());
        ASSERT_TRUE(IsNetworkLibraryBound());
        ASSERT_TRUE(m_fake.load(kLibrary)) << m_fake.errorText();
        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        std::filesystem::create_directories(m_drives / "c/ekconfig");
        m_explorer = std::make_unique<Explorer>(m_fake);
        ASSERT_TRUE(m_explorer->ready());
        const int orders[] = {0};
        m_fake.function<void (*)(int, int, const int*, int)>("fake_configure")(1, 1, orders, -1);
        BoardSilence::SetSteppedClock(&SteppedNow, &SteppedPause);
        m_previous = qInstallMessageHandler(&DropMessages);
    }

    void TearDown() override
    {
        qInstallMessageHandler(m_previous);
        BoardSilence::SetSteppedClock(nullptr, nullptr);
        EkCmdSender::ReleaseAllAdapt();
        EkCmdSender::ClearShutAllSendCmd();
    }

    static constexpr char kLibrary[] = CMDSENDER_FAKE_NETWORK_LIBRARY;
    plat::Library m_fake;
    testsupport::TempFolder m_drives{"swathrule-explore"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    std::unique_ptr<Explorer> m_explorer;
    QtMessageHandler m_previous = nullptr;
};

} // namespace
