// Print job and swath commands: job create, print start (full and short),
// swath create with its data, print end, pause, resume, cancel, and the two
// state queries on board 0's "para" link.
//
// The retrying commands hold their link only for one attempt at a time (the
// write and its read), never across a pause, so the GUI thread's pause or
// cancel on the same link gets its turn between two attempts.
#include "EkCmdSender.h"

#include "EkCmdLinks.h"
#include "EkParamAccess.h"
#include "EkReplyNumber.h"
#include "platform/ByteOrder.h"
#include "platform/Tick.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

using namespace ekcmd;

namespace {

// The second value of the job-create request.
constexpr std::uint32_t kJobCreateConstant = 222;
// The print-start word of value 3.
constexpr std::uint32_t kPrintStartWord = 11068;
constexpr int kPrintChannel = 1;

constexpr int kJobCreateRetryMs = 1000;
constexpr int kPrintStartRetryMs = 500;
constexpr int kSwathPauseMs = 20;
constexpr int kSwathRetryMs = 200;
constexpr int kSwathBusyMs = 500;
// Replies that are not a swath's own answer (another command's index, or
// another swath's counter) that the swath outlasts.
constexpr int kSwathForeignReplyLimit = 50;
constexpr int kPrintEndPauseMs = 2000;
// Pause and resume give up after this many answers that ask for them again
// (a board that does not answer is given up by its silence).
constexpr int kPauseResumeMaxAttempts = 20;
// A cancel that the board keeps answering without taking it (a result
// that asks for the cancel again) gives up after this many such answers; a
// board that does not answer at all is given up by its silence.
constexpr int kCancelMaxRefusals = 20;

enum PrintCtrlType { kCtrlEnd = 0, kCtrlCancel = 1, kCtrlPause = 2, kCtrlResume = 3 };

// Every reply that a command on its link reads and passes over as another
// exchange's answer (a swath's own judgement aside) comes here, once: it
// answers nothing the command asked, and nothing of it counts as the
// board's word to that command. A swath acknowledgement among them (the
// stopped swath's, answered as the cancel, the print end or the next job's
// first commands wait) pays what its copy owes: left owed, the next job's
// first swath would wait that copy's whole read for it. Logged, so that the
// link's late answers can be followed.
void PassOver(const CommandLink& link, const std::uint8_t* reply, int got)
{
    std::uint16_t tag = 0;
    std::uint16_t index = 0;
    std::uint8_t headLen = 0;
    std::uint8_t items = 0;
    std::uint16_t total = 0;
    const std::size_t len = got > 0 ? static_cast<std::size_t>(got) : 0;
    const std::size_t sn = offsetof(CMDHeader, Sn);
    if (!ReadCmdHeader(reply, len, &tag, &index, &headLen, &items, &total) || len < sn + 2) {
        qDebug("Passed over: a reply of %d bytes", got);
        return;
    }
    qDebug("Passed over: a reply of index %d under number %d, %d bytes", int(index),
           int(plat::loadLe16(reply + sn)), got);
    if (tag == CMDHEAD_TAG && index == CMD_SWATH_CREATE)
        link.link().swathAnswers.passedOver(BoardSilence::ReadTime());
}

// The pause between two attempts. It ends early once the abort flag is set
// (a stop, or the program's end releasing the links): a command that slept
// through its pause would outlive whoever waits for its thread, the closing
// window among them. The raising of the flag wakes it, so a print end's
// pause of seconds on each board does not come round every few
// milliseconds to look.
void Wait(int ms)
{
    EkCmdSender::WaitForShutAll(BoardSilence::ReadTime() + std::chrono::milliseconds(ms));
}

// One write of a built request in write mode 0 under the caller's session.
bool WriteCommand(LinkSession& session, E_NetError* err, const std::uint8_t* request, std::uint32_t length)
{
    return session.setWriteMode(E_NetWriteCmd, err)
        && session.write(err, request, length) == static_cast<int>(length);
}

// How often a print command's wait for its board's reply looks at the abort
// flag.
constexpr int kStopCheckMs = 250;

// A board's silence as the print command on this thread counts it: where
// it began (kept on the link, LinkSilence, so that the board's next command,
// or one pressed meanwhile on another thread, goes on from there), when the
// command's attempt under way began (BoardSilence), and the bound that
// every read and pause of the command keeps. Made where a command starts
// counting; heard() at every reply that is the board's answer to the
// command, noReply() after every attempt that got none.
class CommandSilence {
public:
    using Time = BoardSilence::Clock::time_point;
    enum class From {
        // A job creation: the silence and give-up the job before left on the
        // link are forgotten; it counts from the board's silence on its
        // other links if one is under way (the heartbeat misses the board),
        // else from now.
        Now,
        // A job's next command: where the silence under way began (the
        // print end after a swath given up), else now.
        SilenceUnderWay,
        // The operator's cancel, pause and resume: as SilenceUnderWay while
        // that silence's bound has not passed (a Stop pressed while a swath
        // waits in vain counts from the board's last reply), else now: a
        // board already given up is asked once more, for a bound of its own.
        SilenceNotEnded,
    };

    CommandSilence(const CommandLink& link, From from) : m_link(link.link()), m_outer(t_current)
    {
        const Time now = BoardSilence::Time();
        // The board's silence on any of its links, while its bound has not
        // passed: a command begun into it is given up within the bound of
        // the board's last reply. One past its bound asks the board once
        // more, for a bound of its own.
        std::optional<Time> board = BoardSilentSince(m_link);
        if (board && now >= *board + kQuietBoardEnd)
            board.reset();
        if (from == From::Now) {
            m_link.silence.restart(board.value_or(now));
        } else if (from == From::SilenceNotEnded) {
            const std::optional<Time> since = m_link.silence.since();
            if (since && now >= *since + kQuietBoardEnd)
                m_link.silence.restart(board.value_or(now), false);
        }
        m_count = BoardSilence(m_link.silence.asking(board.value_or(now)));
        t_current = this;
    }
    ~CommandSilence() { t_current = m_outer; }
    CommandSilence(const CommandSilence&) = delete;
    CommandSilence& operator=(const CommandSilence&) = delete;

    // A reply of the board to this command.
    void heard()
    {
        m_count.heard();
        m_link.silence.heard();
    }

    // After an attempt that got no reply: true, with the reason logged and
    // the board marked given up (EkCmdSender::GivenUpForSilence), once an
    // attempt begun after the board had said nothing for kQuietBoardLimit
    // got no reply either, or the silence reached kQuietBoardEnd
    // (BoardSilence). Judged by time, not by a count of attempts: an attempt
    // lasts from a swath command's 200 ms window to a read's 10 s, so no
    // count bounds the same silence for every command.
    bool noReply(const char* command, int boardOrder)
    {
        markUnanswered();
        if (!m_count.noReply())
            return false;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_count.quietFor()).count();
        qDebug("%s: no reply for %lld ms, boardorder = %d", command, static_cast<long long>(ms), boardOrder);
        giveUp();
        return true;
    }

    // An attempt whose request went out and that a Stop cut short before
    // the board replied: the board has said nothing since its last reply,
    // as after an attempt that got none, so its next command (the next
    // job's creation, on any of its links) counts from that reply. Left
    // unmarked, a board that stays silent was given up only a whole bound
    // after that next command began. Nothing is given up here: the command
    // did not wait its silence out.
    void cutShort() { markUnanswered(); }

    // The board is given up for its silence by a reason of the command's
    // own (a data send that stalled for the bound).
    void giveUp() { m_link.silence.giveUp(m_count.lastHeard()); }

    // True once the silence has reached kQuietBoardEnd: nothing of the
    // command waits past it.
    bool ended() const { return BoardSilence::Time() >= m_count.endsAt(); }

    // The silence the command on this thread counts; none outside a
    // command.
    static const CommandSilence* current() { return t_current; }
    Time endsAt() const { return m_count.endsAt(); }

private:
    void markUnanswered()
    {
        m_link.silence.unanswered(m_count.lastHeard());
        BoardUnanswered(m_link, m_count.lastHeard());
    }

    static thread_local const CommandSilence* t_current;
    Link& m_link;
    const CommandSilence* m_outer;
    BoardSilence m_count;
};

thread_local const CommandSilence* CommandSilence::t_current = nullptr;

// `until`, or sooner where the command's silence ends.
std::chrono::steady_clock::time_point WithinSilence(std::chrono::steady_clock::time_point until)
{
    const CommandSilence* silence = CommandSilence::current();
    if (silence == nullptr)
        return until;
    return std::min(until, BoardSilence::ReadTime() + (silence->endsAt() - BoardSilence::Time()));
}

// A pause of `ms` between two attempts, cut where the silence ends: the
// next attempt does not begin past the bound.
int PauseWithinSilenceMs(int ms)
{
    const CommandSilence* silence = CommandSilence::current();
    if (silence == nullptr)
        return ms;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(silence->endsAt() - BoardSilence::Time());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, ms));
}

void PauseWithinSilence(int ms)
{
    Wait(PauseWithinSilenceMs(ms));
}

// The read of a job's command (job create, print start, swath create, print
// end) in write mode `mode`, ending by `until` at the latest, and never past
// the end of the command's silence (WithinSilence): it waits in
// slices of kStopCheckMs, and with `seeStop` ends with nothing once the
// abort flag is up, so that a Stop does not sit out a quiet board's 7 or
// 10 s. The link's timeout is put back after. The end of a slice loses no
// reply: the library puts a reply together within one read, and a command
// reply (at most CMD_FRAME_SIZE bytes) travels in a single datagram at the
// link's MTU, so a datagram not read by one slice waits whole for the next.
// The reply's length, 0 or less for none; nothing by `until` reports the
// timeout code.
int ReadReplyBy(LinkSession& session, E_NetError* err, std::uint8_t* reply, int mode,
                std::chrono::steady_clock::time_point until, bool seeStop)
{
    std::memset(reply, 0, CMD_FRAME_SIZE);
    const int whole = session.timeout();
    E_NetError ignored = E_NetErrNone;
    int got = 0;
    for (;;) {
        until = WithinSilence(until);
        if (seeStop && EkCmdSender::IsShutAllSendCmd()) {
            got = 0;
            *err = E_NetErrReplyTimeout;
            break;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - BoardSilence::ReadTime());
        if (left.count() <= 0) {
            got = 0;
            *err = E_NetErrReplyTimeout;
            break;
        }
        // A read of a second or less is a short wait for a Stop already.
        const int slice = !seeStop || whole <= 4 * kStopCheckMs
                              ? static_cast<int>(left.count())
                              : static_cast<int>(std::min<long long>(left.count(), kStopCheckMs));
        session.setTimeout(slice, &ignored);
        if (!session.setWriteMode(mode, err)) {
            got = -1;
            break;
        }
        const auto sliceStart = BoardSilence::ReadTime();
        got = session.read(err, reply, CMD_FRAME_SIZE);
        if (got != 0 || *err != E_NetErrReplyTimeout)
            break;
        // Empty long before its time (a link that is not open, a reply the
        // board ended empty): the attempt ends with it, as one whole read
        // would have.
        if (BoardSilence::ReadTime() - sliceStart < std::chrono::milliseconds(slice / 2))
            break;
    }
    session.setTimeout(whole, &ignored);
    return got;
}

// What waits on the link already, read without waiting for more (a read of
// no time looks once): the reply's length, 0 or less for none.
int ReadWaitingReply(LinkSession& session, E_NetError* err, std::uint8_t* reply, int mode)
{
    std::memset(reply, 0, CMD_FRAME_SIZE);
    const int whole = session.timeout();
    E_NetError ignored = E_NetErrNone;
    int got = -1;
    if (session.setTimeout(0, &ignored) && session.setWriteMode(mode, err))
        got = session.read(err, reply, CMD_FRAME_SIZE);
    session.setTimeout(whole, &ignored);
    return got;
}

// An attempt's read of its own answer: replies that `passOver` finds to
// answer something else are dropped and the read goes on, all within the
// one wait of the link's read timeout from now. A reply passed over does not
// lengthen the wait: a board that keeps sending old answers would otherwise
// hold the attempt for ever, and its request would never go out again.
// `passOver` gets the reply's length; the answer's length, 0 or less for
// none in time.
template <class PassOver>
int ReadOwnAnswer(LinkSession& session, E_NetError* err, std::uint8_t* reply, int mode, bool seeStop,
                  PassOver passOver)
{
    const auto until = BoardSilence::ReadTime() + std::chrono::milliseconds(session.timeout());
    for (;;) {
        const int got = ReadReplyBy(session, err, reply, mode, until, seeStop);
        if (got <= 0 || (seeStop && EkCmdSender::IsShutAllSendCmd()) || !passOver(got))
            return got;
    }
}

// The sequence number in a frame's header.
std::uint16_t RequestNumber(const std::uint8_t* frame)
{
    return plat::loadLe16(frame + offsetof(CMDHeader, Sn));
}

// What a reply's sequence number says of its request (JudgeReplyNumber: 0
// is no number); no number for a reply too short to carry one.
ReplyNumber NumberOfReply(const std::uint8_t* reply, int got, const std::uint8_t* request)
{
    const std::size_t sn = offsetof(CMDHeader, Sn);
    if (got < 0 || static_cast<std::size_t>(got) < sn + 2)
        return ReplyNumber::None;
    return JudgeReplyNumber(plat::loadLe16(reply + sn), plat::loadLe16(request + sn));
}

// The swath's rule for another exchange's answer: true when a reply names
// another command than the request's by its index, under another sequence
// number than the request's or under none (0; JudgeReplyNumber): the late
// answer of an earlier exchange on the link, a swath before, a command that
// stopped waiting. A reply of another index under the request's own number
// is the board's answer to this request and is judged as one. (The
// print-control commands pass over every other index:
// AnswersAnotherExchange.) `index` gets the reply's index (0 for no frame of
// this protocol).
bool NamesAnotherCommand(const std::uint8_t* reply, int got, const std::uint8_t* request, std::uint16_t* index)
{
    const std::uint16_t ownIndex = plat::loadLe16(request + offsetof(CMDHeader, CmdIndex));
    std::uint16_t tag = 0;
    std::uint8_t headLen = 0;
    std::uint8_t items = 0;
    std::uint16_t total = 0;
    const std::size_t len = static_cast<std::size_t>(got);
    if (!ReadCmdHeader(reply, len, &tag, index, &headLen, &items, &total) || tag != CMDHEAD_TAG) {
        *index = 0;
        return false; // not a frame of this protocol: the parser rejects it
    }
    if (*index == ownIndex)
        return false;
    return len >= offsetof(CMDHeader, Sn) + 2 && NumberOfReply(reply, got, request) != ReplyNumber::Own;
}

// Sets the read timeout a print command's attempt waits by: the link's
// command read (7 s), not what the link's last exchange left there. A swath
// leaves its 10 s wait for the board's data confirmation; kept, every
// attempt of the next job's creation would wait that long for a quiet board,
// and the silence bound would be found passed a read later.
void UseCommandReadTimeout(LinkSession& session, const CommandLink& link)
{
    E_NetError ignored = E_NetErrNone;
    session.setTimeout(link.link().commandReadMs.load(), &ignored);
}

// True when a reply carries its request's own sequence number.
bool SameNumber(const std::uint8_t* reply, int got, const std::uint8_t* request)
{
    return NumberOfReply(reply, got, request) == ReplyNumber::Own;
}

// True when a reply read by a print end, cancel, pause or resume answers
// another exchange on the link: any reply naming another command by its
// index, whatever its number (a print start's or a swath's answer that came
// late); and, from a board that has shown that it puts the request's number
// back (into its swath answers, SwathAnswers::echoesNumbers, and into the
// last command answer taken, Link::commandAnswersNumbered), a reply of the
// command's own index under another request's number (an earlier job's
// print end answered late). Under 0, no number (JudgeReplyNumber), a reply
// of the command's own index is judged as its answer, as the swaths' ledger
// reads 0: a board may put the number back in some commands' answers and 0
// in others'. Its own index under the number of the board's last answer,
// met again by a later copy, is the board whose number stopped changing
// (NumberStopped, ReadControlAnswer); under the number of the request sent
// to the board just before the copy, met so by two copies in a row, a board
// that puts that number back into these answers (NumberBeforeEachCopy). A
// board that does not put the number
// back gives its late answer of the same command nothing to tell it by: it
// is taken. A frame of another protocol is left to the parser, which
// refuses it. `index` gets the reply's index (0 for no frame of this
// protocol).
bool AnswersAnotherExchange(const CommandLink& link, const std::uint8_t* reply, int got,
                            const std::uint8_t* request, std::uint16_t* index)
{
    std::uint16_t tag = 0;
    std::uint8_t headLen = 0;
    std::uint8_t items = 0;
    std::uint16_t total = 0;
    if (!ReadCmdHeader(reply, static_cast<std::size_t>(got), &tag, index, &headLen, &items, &total)
        || tag != CMDHEAD_TAG) {
        *index = 0;
        return false;
    }
    if (*index != plat::loadLe16(request + offsetof(CMDHeader, CmdIndex)))
        return true;
    return link.link().commandAnswersNumbered.load() && link.link().swathAnswers.echoesNumbers()
        && NumberOfReply(reply, got, request) == ReplyNumber::Other;
}

// What the copies of one print end, cancel, pause or resume met of the
// number the board's last answer carried (NumberStopped): each read of
// ReadControlAnswer is one copy's.
struct StoppedNumberWatch {
    int copies = 0;                      // copies whose read began
    std::optional<std::uint16_t> passed; // that number, passed over
    int passedAtCopy = 0;                // by this copy
    // The last copy that met the number of the request the board was sent
    // just before it (NumberBeforeEachCopy).
    int beforeMetAtCopy = 0;
};

// True when a reply of the command's own index that AnswersAnotherExchange
// found under another request's number is the answer of a board that puts
// back the number of the request it was sent before each copy (on any of its
// links: with the heartbeat running, that is a state query on "para", anew
// before each copy) into its print-control answers: two copies in a row
// each met the number of the request before it. The first meeting is passed
// over (a late answer of an earlier exchange may carry that number too): it
// costs one read and one copy. The number stopped changing is told apart by
// NumberStopped; here each copy meets another number, as the board is told
// another request before each. Requests of two links written at the same
// time are noted in either order (BoardHearing::besideRequest): the one
// just after the copy, or one place further before it, counts as well.
bool NumberBeforeEachCopy(const CommandLink& link, const std::uint8_t* reply, int got, const std::uint8_t* request,
                          std::uint16_t index, StoppedNumberWatch& watch)
{
    if (index != plat::loadLe16(request + offsetof(CMDHeader, CmdIndex))
        || NumberOfReply(reply, got, request) != ReplyNumber::Other
        || !BesideRequest(link.link(), RequestNumber(request), RequestNumber(reply)))
        return false;
    if (watch.beforeMetAtCopy != 0 && watch.beforeMetAtCopy == watch.copies - 1)
        return true;
    watch.beforeMetAtCopy = watch.copies;
    return false;
}

// True when a reply of the command's own index that AnswersAnotherExchange
// found under another request's number is the board whose number stopped
// changing, as the swaths' ledger tells it (SwathAnswers): the number its
// last answer taken carried (IsLastAnswerNumber: on any of its links, the
// heartbeat's state query on "para" among them), met again by a copy sent after the
// copy that passed it over. Such a board answers every copy so; passing
// each over, the command would go out until the board was given up for a
// silence it never kept. The first meeting is passed over (the late answer
// of an earlier exchange carries an earlier number too): the change costs
// one read and one copy. A number no answer carried last (one the board
// gives each copy anew, a late answer met once) is passed over every time.
bool NumberStopped(const CommandLink& link, const std::uint8_t* reply, int got, const std::uint8_t* request,
                   std::uint16_t index, StoppedNumberWatch& watch)
{
    if (index != plat::loadLe16(request + offsetof(CMDHeader, CmdIndex))
        || NumberOfReply(reply, got, request) != ReplyNumber::Other)
        return false;
    const std::uint16_t number = RequestNumber(reply);
    if (!IsLastAnswerNumber(link.link(), number))
        return false;
    if (watch.passed == number)
        return watch.passedAtCopy < watch.copies;
    watch.passed = number;
    watch.passedAtCopy = watch.copies;
    return false;
}

// An attempt's read of a print end's, cancel's, pause's or resume's own
// answer, within one command read (7 s) from now; with `seeStop` it ends
// on the abort flag. Replies of other exchanges (AnswersAnotherExchange)
// are passed over and the read goes on to its end: none of them answers the
// command or is the board's word to it, so none restarts the command's
// silence either. A board that keeps sending old answers and never its own
// is given up by its silence like one that sends nothing; one whose number
// stopped changing (NumberStopped, over the command's copies in `watch`)
// has its answer taken, and the link's ledger no longer trusts the number;
// so has one that puts back the number of the request before each copy
// (NumberBeforeEachCopy), its swath answers still matched by number.
// The answer's length, 0 or less for none in time.
int ReadControlAnswer(const CommandLink& link, LinkSession& session, E_NetError* err, std::uint8_t* reply,
                      const std::uint8_t* request, bool seeStop, const char* name, int boardOrder,
                      StoppedNumberWatch& watch)
{
    UseCommandReadTimeout(session, link);
    ++watch.copies;
    const int got = ReadOwnAnswer(session, err, reply, E_NetWriteCmd, seeStop, [&](int n) {
        std::uint16_t index = 0;
        if (!AnswersAnotherExchange(link, reply, n, request, &index))
            return false;
        if (NumberBeforeEachCopy(link, reply, n, request, index, watch)) {
            qDebug("%s takes its answer under number %d: the board puts back the number of the request before "
                   "each copy   boardorder = %d",
                   name, int(RequestNumber(reply)), boardOrder);
            return false;
        }
        if (NumberStopped(link, reply, n, request, index, watch)) {
            qDebug("%s takes its answer under number %d: the board's number stopped changing   boardorder = %d",
                   name, int(RequestNumber(reply)), boardOrder);
            link.link().swathAnswers.numberStopped();
            return false;
        }
        qDebug("%s passes over a late reply: index = %d   boardorder = %d", name, int(index), boardOrder);
        PassOver(link, reply, n);
        return true;
    });
    if (got > 0) {
        link.link().commandAnswersNumbered = SameNumber(reply, got, request);
        AnswerTaken(link.link(), reply, got);
    }
    return got;
}

// An owed end's frame, built once (EkCmdSender::BuildOwedJobEnd), into a
// command's request: its copies are the one command.
bool CopyFrame(const EkCmdSender::OwedEndFrame& frame, std::uint8_t* request, std::uint32_t* length)
{
    std::memcpy(request, frame.bytes, frame.length);
    *length = frame.length;
    return frame.length > 0;
}

bool BuildPrintCtrl(int type, int boardOrder, std::uint32_t value1, std::uint8_t value2, std::uint32_t value3,
                    E_CMDStateCode* state, std::uint8_t* request, std::uint32_t* length)
{
    return CMD_PrintCtrl_FillSend(type, state, request, CMD_FRAME_SIZE, GetNextCmdSn(boardOrder),
                                  EkCmdSender::GetHeaderId(), kDeviceAddress, value1, value2, value3, length);
}

// Pause and resume: again at once while the board does not answer or
// answers with state 0. A board that does not answer is given up by its
// silence (CommandSilence: from the board's last reply when pressed into a
// silence under way, else from the press), as the job's commands do; a
// reply of another exchange is passed over (ReadControlAnswer) and is no
// answer. Each unanswered attempt waits up to the command read, so no
// count of them bounds the wait. One that keeps answering with state 0 is
// given up after kPauseResumeMaxAttempts such answers. A link that cannot
// carry the command (an error the retry rule gives up on) fails at once.
bool PauseOrResume(int type, int boardOrder)
{
    EkCmdSender::GetInstance();
    const char* name = type == kCtrlPause ? "PrintPause" : "PrintResume";
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = BuildPrintCtrl(type, boardOrder, static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom()),
                                      0, 0, &state, request, &length);
    CommandLink link(boardOrder, kLinkDefault);
    if (!link) {
        qDebug("not find sockets");
        return false;
    }
    if (!built)
        return false;
    std::uint8_t reply[CMD_FRAME_SIZE];
    int refusals = 0;
    StoppedNumberWatch watch;
    CommandSilence silence(link, CommandSilence::From::SilenceNotEnded);
    for (;;) {
        E_NetError err = E_NetErrNone;
        {
            LinkSession session = link.hold();
            if (!session.valid())
                return false;
            int got = 0;
            if (WriteCommand(session, &err, request, length))
                got = ReadControlAnswer(link, session, &err, reply, request, false, name, boardOrder, watch);
            if (got > 0) {
                silence.heard();
                state = E_CMDState_NoError;
                if (CMD_PrintCtrl_AnalysisRecv(type, &state, reply, static_cast<std::size_t>(got)))
                    return true;
                if (state != E_CMDState_NoError)
                    return false;
                if (++refusals >= kPauseResumeMaxAttempts) {
                    qDebug("%s: %d answers without the command taken, boardorder = %d", name, refusals,
                           boardOrder);
                    return false;
                }
                continue;
            }
        }
        if (EkCmdSender::ClassifyNetError(err) == Fail) {
            qDebug("%s: netErrorcode = %d, boardorder = %d", name, int(err), boardOrder);
            return false;
        }
        if (silence.noReply(name, boardOrder))
            return false;
    }
}

// A swath acknowledgement read on a swath's link: its sequence number and
// the word at item offset 7. Empty for a reply of another command (its
// index), which NamesAnotherCommand judges.
struct SwathReply {
    std::uint16_t sn = 0;
    std::uint32_t word = 0;
};

std::optional<SwathReply> ReadSwathReply(const std::uint8_t* reply, int got)
{
    std::uint16_t tag = 0;
    std::uint16_t index = 0;
    std::uint8_t headLen = 0;
    std::uint8_t items = 0;
    std::uint16_t total = 0;
    const std::size_t len = static_cast<std::size_t>(got);
    if (!ReadCmdHeader(reply, len, &tag, &index, &headLen, &items, &total) || tag != CMDHEAD_TAG
        || index != CMD_SWATH_CREATE || len < offsetof(CMDHeader, Sn) + 2)
        return std::nullopt;
    SwathReply r;
    r.sn = plat::loadLe16(reply + offsetof(CMDHeader, Sn));
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t status = 0;
    // The parser hands the word out before it judges the rest.
    CMD_SwathCreate_AnalysisRecv(&state, reply, len, &status, &r.word, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr);
    return r;
}

// Whose answer a reply on a swath's link is, while the swath under `sn`
// waits (SwathAnswers): Own for the swath's answer, or a reply of another
// command, which the parser refuses; anything else is passed over. Another
// command's late answer is known by its index and sequence number
// (NamesAnotherCommand).
SwathAnswers::Verdict JudgeSwathReply(SwathAnswers& answers, const std::uint8_t* reply, int got,
                                      const std::uint8_t* request, std::uint32_t counter, std::uint16_t* index)
{
    if (NamesAnotherCommand(reply, got, request, index))
        return SwathAnswers::Verdict::OtherNumber;
    const std::optional<SwathReply> r = ReadSwathReply(reply, got);
    if (!r)
        return SwathAnswers::Verdict::Own;
    const std::uint16_t sn = plat::loadLe16(request + offsetof(CMDHeader, Sn));
    return answers.judge(sn, counter, r->sn, r->word, BoardSilence::ReadTime());
}

// One swath command's exchange with its board, as attempts of four steps:
// settle (what waits on the link before a copy goes out), send (the command
// and its data), read (the board's answer, passing other exchanges' replies
// over) and judge (that answer). Each step lets the attempt go on, ends it
// for another copy after a pause, or ends the swath.
class SwathExchange {
public:
    SwathExchange(int boardOrder, EkCmdSender::Swath_info& s, CommandLink& link, std::uint8_t* request, std::uint32_t length,
                  E_CMDStateCode state)
        : m_boardOrder(boardOrder), m_s(s), m_link(link), m_answers(link.link().swathAnswers), m_request(request),
          m_length(length), m_sn(RequestNumber(request)), m_readTime(EkCmdSender::SwathReadTimeout()),
          m_state(state), m_silence(link, CommandSilence::From::SilenceUnderWay)
    {
    }

    // True once the swath went out and was answered, or nothing more of it
    // is to go out (a Stop, a board that says it is done); false when it
    // failed.
    bool run()
    {
        for (;;) {
            Wait(kSwathPauseMs);
            qDebug("Send_SwathCmdResend[%d]", int(m_s.swathCounter));
            m_boardBusy = false;
            const Step step = attempt();
            if (step != Step::Again)
                return step == Step::Done;
            if (m_boardBusy)
                Wait(kSwathBusyMs);
            Wait(kSwathRetryMs);
            if (EkCmdSender::IsShutAllSendCmd())
                return true;
        }
    }

private:
    // What a step leaves: the attempt's next step, another copy after a
    // pause, or the swath's end (done, or failed).
    enum class Step { Next, Again, Done, Failed };

    Step attempt()
    {
        const auto attemptAt = BoardSilence::Time();
        // Kept off the link (by a pause that holds it) no longer than the
        // silence's bound.
        LinkSession session = m_link.hold([&] { return m_silence.ended(); });
        // The link may have been held by Stop's cancel: once the cancel was
        // asked for, nothing of this job goes out.
        if (EkCmdSender::IsShutAllSendCmd())
            return Step::Done;
        if (!session.valid() && m_silence.ended() && m_silence.noReply("SwathCreate", m_boardOrder))
            return Step::Failed;
        m_err = E_NetErrNone;
        int got = 0;
        const Step settled = settle(session, &got);
        if (settled != Step::Next)
            return settled;
        if (got <= 0) {
            const Step sent = send(session, attemptAt);
            if (sent != Step::Next)
                return sent;
            const Step answered = read(session, &got);
            if (answered != Step::Next)
                return answered;
        }
        return judge(got);
    }

    // Settle: before a job's first swath, the answers a stopped job's copies
    // still owe are waited for; then what waits unread on the link is read.
    // Before the first copy goes out nothing there answers this swath: a
    // swath acknowledgement there pays an answer a copy still owes, if one
    // does, and goes. Before a copy goes out again, an answer of the copy
    // before may be there (it came after its read gave up): `got` is its
    // length, and it ends the swath without another copy. Only what is there
    // already is read: a swath does not wait for it.
    Step settle(LinkSession& session, int* got)
    {
        if (m_firstAttempt && !settleStoppedJob(session))
            return Step::Done;
        EkCmdSender::AtSwathStep(m_boardOrder, m_s.swathCounter,
                                 m_firstAttempt ? EkCmdSender::SwathStep::FirstCopy
                                                : EkCmdSender::SwathStep::CopyAgain);
        if (!session.valid())
            return Step::Next;
        *got = readWaiting(session, m_firstAttempt);
        m_firstAttempt = false;
        if (m_tooMany)
            return Step::Failed;
        if (*got > 0)
            qDebug("Swath[%d] takes the answer waiting before it goes out again   boardorder = %d",
                   int(m_s.swathCounter), m_boardOrder);
        return Step::Next;
    }

    // The answers a stopped job's copies still owe, waited for before a
    // job's first swath, each swath answer paying one, until none is owed or
    // the last one's time is over; the swaths of this job then never meet
    // them. False when a Stop came meanwhile.
    bool settleStoppedJob(LinkSession& session)
    {
        for (;;) {
            const std::optional<SwathAnswers::Time> end = m_answers.owedBeforeJob(BoardSilence::ReadTime());
            if (!end)
                return true;
            if (EkCmdSender::IsShutAllSendCmd())
                return false;
            if (!session.valid() || m_link.link().closing.load())
                return true;
            qDebug("Swath[%d] waits for %d answers of a stopped job   boardorder = %d", int(m_s.swathCounter),
                   m_answers.owed(BoardSilence::ReadTime()), m_boardOrder);
            E_NetError ignored = E_NetErrNone;
            session.setTimeout(m_readTime, &ignored);
            const int n = ReadReplyBy(session, &ignored, m_reply, E_NetWriteCmdResend, *end, true);
            // An answer read as a Stop came pays its debt all the same.
            if (n > 0 && ReadSwathReply(m_reply, n))
                m_answers.stale(BoardSilence::ReadTime());
            if (EkCmdSender::IsShutAllSendCmd())
                return false;
            if (n < 0)
                return true; // the link failed or was released: the attempt finds it so
        }
    }

    // What waits unread on the link as an attempt begins (settle): the
    // length of the answer of the copy before, 0 for none.
    int readWaiting(LinkSession& session, bool first)
    {
        for (;;) {
            E_NetError ignored = E_NetErrNone;
            const int n = ReadWaitingReply(session, &ignored, m_reply, E_NetWriteCmdResend);
            if (n <= 0)
                return 0;
            if (first) {
                if (ReadSwathReply(m_reply, n))
                    m_answers.stale(BoardSilence::ReadTime());
                continue;
            }
            if (!passOver(n))
                return n;
            if (m_tooMany)
                return 0;
        }
    }

    // Send: the command, then its data. Next once both went out whole.
    Step send(LinkSession& session, BoardSilence::Clock::time_point attemptAt)
    {
        void* handle = session.handle();
        if (!session.valid()
            || !EkCmdSender::Send_SwathCmdNoResend(&m_err, reinterpret_cast<char*>(m_request),
                                                   static_cast<int>(m_length), handle)) {
            if (!session.valid())
                m_err = E_NetErrNotReady;
            m_boardBusy = m_err == E_NetErrSwathStatus1;
            // "Busy" is the board's own acknowledgement.
            if (m_boardBusy)
                m_silence.heard();
            // A command whose acknowledgement did not come in time may still
            // have reached the board; without data to wait for, the board
            // answers it.
            if (session.valid() && m_err == E_NetErrReplyTimeout && m_s.bufferLength == 0)
                copySent();
            const E_ProcessVerdict verdict = EkCmdSender::ClassifyNetError(m_err);
            qDebug("Can not Send Erro Erro Erro netErrorcode = %d    cmdErrorCode = %d   boardorder = %d  "
                   "sendProcess=%d",
                   int(m_err), int(m_state), m_boardOrder, int(verdict));
            return afterNetError(verdict);
        }
        // Accepted for writing is the link's acknowledgement, not the
        // board's answer: a board that takes every swath command and never
        // answers one has gone quiet too.
        // A swath without data is whole once its command was taken: the
        // board answers it, whatever comes next.
        if (m_s.bufferLength == 0)
            copySent();
        // A cancel asked for while the command went out: its data stays
        // here, and the board, told to cancel, waits for none.
        if (EkCmdSender::IsShutAllSendCmd())
            return Step::Done;
        const auto started = std::chrono::steady_clock::now();
        bool dataSent = true;
        bool lastByteLeft = true;
        if (m_s.bufferLength != 0) {
            // A swath whose data did not all go out is not sent: the board
            // would wait for the rest, so the attempt counts as failed and
            // the network error decides what comes next.
            dataSent = EkCmdSender::Send_SwathData(
                &m_err, reinterpret_cast<char*>(const_cast<std::uint8_t*>(m_s.data)),
                static_cast<int>(m_s.bufferLength), handle, &lastByteLeft);
        } else {
            qDebug("Empty data pass!   boardorder = %d", m_boardOrder);
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        qDebug("Send_SwathData[%d]  boardorder = %d   Use Time:%f", int(m_s.swathCounter), m_boardOrder,
               double(ms) / 1000.0);
        EkCmdSender::AtSwathStep(m_boardOrder, m_s.swathCounter, EkCmdSender::SwathStep::DataSent);
        // Every copy whose data went out whole is a swath the board can
        // answer, within this read's time, also one sent just as a Stop
        // came: the board holds it whole. A send the Stop cut short after
        // its last byte left may have carried every byte (the board's word
        // that it has them was still to come): it may be answered too. One
        // the Stop cut short before that leaves the board short of bytes:
        // it never answers that copy, which is owed nothing.
        if (m_s.bufferLength != 0 && (dataSent || (EkCmdSender::IsShutAllSendCmd() && lastByteLeft)))
            copySent();
        // Stopped while the data went out: no reply is waited for. None
        // went missing either, so the board is not marked silent here (a
        // read the Stop cut short is: read()).
        if (EkCmdSender::IsShutAllSendCmd())
            return Step::Done;
        if (dataSent)
            return Step::Next;
        const E_ProcessVerdict verdict = EkCmdSender::ClassifyNetError(m_err);
        qDebug("Send_SwathData Erro Erro Erro netErrorcode = %d   boardorder = %d  sendProcess=%d", int(m_err),
               m_boardOrder, int(verdict));
        // The link gives a data send up only once the board has got no
        // further for its stall limit (60 s of datagrams, 30 s on the side
        // channel): an attempt whose data send failed after the board's
        // silence bound was such a give-up, not a write refused at once.
        // Sent again, the swath and all its data would only stall as long
        // again: the swath ends.
        const auto spent = BoardSilence::Time() - attemptAt;
        if (verdict != Fail && spent >= kQuietBoardLimit) {
            qDebug("Send_SwathData: the board took no data for %lld ms, boardorder = %d",
                   static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(spent).count()),
                   m_boardOrder);
            m_silence.giveUp();
            return Step::Failed;
        }
        return afterNetError(verdict);
    }

    // Read: the board's answer to the copy that went out, within the
    // swath's read time. Next with `got` its length.
    Step read(LinkSession& session, int* got)
    {
        EkCmdSender::AtSwathStep(m_boardOrder, m_s.swathCounter, EkCmdSender::SwathStep::AnswerAwaited);
        E_NetError ignored = E_NetErrNone;
        session.setTimeout(m_readTime, &ignored);
        *got = ReadOwnAnswer(session, &m_err, m_reply, E_NetWriteCmdResend, true,
                             [this](int n) { return passOver(n); });
        // Stopped while waiting: the board, told to cancel, answers no
        // swath. An answer read as the Stop came still pays its copy: left
        // owed, the next job's first swath would wait that copy's read out.
        if (EkCmdSender::IsShutAllSendCmd()) {
            if (*got > 0)
                PassOver(m_link, m_reply, *got);
            else
                m_silence.cutShort();
            return Step::Done;
        }
        if (m_tooMany)
            return Step::Failed;
        if (*got > 0)
            return Step::Next;
        const E_ProcessVerdict verdict = EkCmdSender::ClassifyNetError(m_err);
        qDebug("Can not Recv Erro Erro Erro netErrorcode = %d    cmdErrorCode = %d   boardorder = %d", int(m_err),
               int(m_state), m_boardOrder);
        return afterNetError(verdict);
    }

    // Judge: the answer of `got` bytes, taken or refused.
    Step judge(int got)
    {
        m_silence.heard();
        std::uint8_t status = 0;
        std::uint32_t word = 0;
        const std::optional<SwathReply> r = ReadSwathReply(m_reply, got);
        if (CMD_SwathCreate_AnalysisRecv(&m_state, m_reply, static_cast<std::size_t>(got), &status, &word, nullptr,
                                         nullptr, nullptr, nullptr, nullptr, nullptr)) {
            // A board whose answers lost the number's trust in a job before
            // and showed it again in this one.
            if (m_answers.taken(m_sn, m_s.swathCounter, r ? r->sn : std::uint16_t(~m_sn), word,
                                BoardSilence::ReadTime()))
                qDebug("Swath[%d]: answers matched by number again   boardorder = %d", int(m_s.swathCounter),
                       m_boardOrder);
            if (r)
                AnswerTaken(m_link.link(), r->sn);
            if (status != 0 && status != 6)
                qDebug("AnalysisRecv Ok Ok Ok netErrorcode = %d   cmdErrorCode = %d   boardorder = %d", int(m_err),
                       int(m_state), m_boardOrder);
            return Step::Done;
        }
        m_answers.refused(m_sn, BoardSilence::ReadTime());
        const E_ProcessVerdict verdict = EkCmdSender::ClassifyCmdState(m_state);
        qDebug("AnalysisRecv Erro Erro Erro netErrorcode = %d   cmdErrorCode = %d   boardorder = %d  "
               "recvProcess=%d",
               int(m_err), int(m_state), m_boardOrder, int(verdict));
        if (verdict == Fail)
            return Step::Failed;
        if (verdict == Done)
            return Step::Done;
        if (m_state == E_CMDState_IndexError && ++m_foreignReplies > kSwathForeignReplyLimit)
            return Step::Failed;
        return Step::Again;
    }

    // True when the reply in m_reply answers another exchange: taken as this
    // swath's answer it would end the swath, or send it again, by another
    // exchange's answer, and leave the swath's own answer to the next one.
    bool passOver(int n)
    {
        std::uint16_t index = 0;
        const SwathAnswers::Verdict verdict =
            JudgeSwathReply(m_answers, m_reply, n, m_request, m_s.swathCounter, &index);
        if (verdict == SwathAnswers::Verdict::Own)
            return false;
        // A board that answers, whoever it answers, is not silent.
        m_silence.heard();
        const std::optional<SwathReply> r = ReadSwathReply(m_reply, n);
        qDebug("Swath[%d] passes over a late reply: index = %d  counter = %u   boardorder = %d",
               int(m_s.swathCounter), int(index), unsigned(r ? r->word : 0), m_boardOrder);
        qDebug("Swath[%d]: the reply is %s   boardorder = %d", int(m_s.swathCounter),
               SwathAnswers::toString(verdict), m_boardOrder);
        m_tooMany = ++m_foreignReplies > kSwathForeignReplyLimit;
        return !m_tooMany;
    }

    // A failed send or read: what its network error asks for, else another
    // copy until the board's silence ends the swath.
    Step afterNetError(E_ProcessVerdict verdict)
    {
        if (verdict == Fail)
            return Step::Failed;
        if (verdict == Done)
            return Step::Done;
        if (m_silence.noReply("SwathCreate", m_boardOrder))
            return Step::Failed;
        return Step::Again;
    }

    // A copy the board may answer, within this read's time.
    void copySent()
    {
        m_answers.copySent(m_sn, m_s.swathCounter,
                           BoardSilence::ReadTime() + std::chrono::milliseconds(m_readTime));
    }

    const int m_boardOrder;
    EkCmdSender::Swath_info& m_s;
    CommandLink& m_link;
    SwathAnswers& m_answers;
    std::uint8_t* const m_request;
    const std::uint32_t m_length;
    const std::uint16_t m_sn;
    const int m_readTime;
    E_CMDStateCode m_state;
    E_NetError m_err = E_NetErrNone;
    std::uint8_t m_reply[CMD_FRAME_SIZE] = {};
    int m_foreignReplies = 0;
    bool m_tooMany = false;
    bool m_firstAttempt = true;
    bool m_boardBusy = false;
    CommandSilence m_silence;
};

} // namespace

// ---- job create -----------------------------------------------------------

bool EkCmdSender::CMD_JobCreate(int boardOrder)
{
    GetInstance();
    E_CMDStateCode state = E_CMDState_NoError;
    E_NetError err = E_NetErrNone;
    int got = 0;
    CommandLink link(boardOrder, kLinkDefault);
    JobCreateTransfer transfer(&GetJobParams(boardOrder), link ? link.link().jobAnswerNames() : JobAnswerNames{});
    const bool built = transfer.build(&state, GetNextCmdSn(boardOrder), GetHeaderId(), kDeviceAddress,
                                      static_cast<std::uint32_t>(GetSessionRandom()), kJobCreateConstant);
    if (!link) {
        qDebug("not find sockets");
        return false;
    }
    // However the transfer ends, what the board showed of its answers stays
    // with the link for the next job creation.
    struct KeepNames {
        Link& link;
        const JobCreateTransfer& transfer;
        ~KeepNames() { link.setJobAnswerNames(transfer.namesAfter()); }
    } keepNames{link.link(), transfer};
    if (!built) {
        qDebug("JobCreateResult Erro netErrorcode = %d    cmdErrorCode = %d  BoardOder = %d", int(err), int(state),
               boardOrder);
        return false;
    }

    // A new job: what the board showed of its acknowledgements before
    // belongs to the job before, and so does a silence that ended it.
    link.link().swathAnswers.newJob(BoardSilence::ReadTime());
    std::uint8_t reply[CMD_FRAME_SIZE];
    CommandSilence silence(link, CommandSilence::From::Now);
    for (;;) {
        if (IsShutAllSendCmd())
            return true;
        E_ProcessVerdict verdict = Retry;
        bool success = false;
        bool answered = false;
        {
            LinkSession session = link.hold();
            err = E_NetErrNone;
            qDebug("Send_CmdNoResend->JobCreate1");
            transfer.asked();
            if (!session.valid() || !WriteCommand(session, &err, transfer.request(), transfer.length())) {
                if (!session.valid())
                    err = E_NetErrNotReady;
                qDebug("recvSize = %d  netErrorcode = %d", got, int(err));
                verdict = ClassifyNetError(err);
            } else {
                qDebug("Send_CmdNoResend->JobCreate2");
                qDebug("recvSize = %d  netErrorcode = %d", got, int(err));
                UseCommandReadTimeout(session, link);
                JobCreateTransfer::Take taken = JobCreateTransfer::Take::Earlier;
                // The answer of an earlier part (one that came after its
                // attempt gave up, or came twice) is passed over: this
                // part's own answer is still to come. The attempt waits for
                // it as long as one read, however many it passes over; then
                // the request goes out again, and an answer passed over is
                // no word from the board about this request.
                got = ReadOwnAnswer(session, &err, reply, E_NetWriteCmd, true, [&](int n) {
                    // Another exchange's late answer (a stopped swath's) is
                    // no part's answer.
                    std::uint16_t index = 0;
                    if (NamesAnotherCommand(reply, n, transfer.request(), &index)) {
                        qDebug("JobCreate passes over a late reply: index = %d  BoardOder = %d", int(index),
                               boardOrder);
                        PassOver(link, reply, n);
                        return true;
                    }
                    taken = transfer.take(&state, reply, static_cast<std::size_t>(n));
                    if (taken != JobCreateTransfer::Take::Earlier)
                        return false;
                    qDebug("JobCreate: a reply that is not this part's answer passed over, part = %d  BoardOder = %d",
                           transfer.parts(), boardOrder);
                    return true;
                });
                if (IsShutAllSendCmd()) {
                    if (got <= 0)
                        silence.cutShort();
                    return true;
                }
                if (got <= 0) {
                    qDebug("recvSize = %d  netErrorcode = %d", got, int(err));
                    verdict = ClassifyNetError(err);
                } else {
                    qDebug("Recv_CmdNoResend->JobCreate");
                    answered = true;
                    silence.heard(); // a part that asks for more skips the check below
                    if (taken == JobCreateTransfer::Take::More || taken == JobCreateTransfer::Take::Complete) {
                        link.link().swathAnswers.commandAnswered(RequestNumber(transfer.request()),
                                                                 RequestNumber(reply),
                                                                 SwathAnswers::Command::JobCreate);
                        link.link().commandAnswersNumbered = SameNumber(reply, got, transfer.request());
                        AnswerTaken(link.link(), reply, got);
                    }
                    if (taken == JobCreateTransfer::Take::More)
                        continue;
                    if (taken == JobCreateTransfer::Take::Complete) {
                        success = true;
                    } else {
                        qDebug("recvSize = %d  netErrorcode = %d", got, int(err));
                        verdict = ClassifyCmdState(state);
                    }
                }
            }
        }
        if (success || verdict == Done)
            break;
        if (verdict == Retry && !answered && silence.noReply("JobCreate", boardOrder))
            verdict = Fail;
        if (verdict == Fail) {
            qDebug("JobCreateResult Erro netErrorcode = %d    cmdErrorCode = %d  BoardOder = %d", int(err),
                   int(state), boardOrder);
            return false;
        }
        PauseWithinSilence(kJobCreateRetryMs);
    }
    qDebug("JobCreateResult Success netErrorcode = %d    cmdErrorCode = %d  BoardOder = %d", int(err), int(state),
           boardOrder);
    return true;
}

// ---- print start ----------------------------------------------------------

bool EkCmdSender::CMD_PrintStart(int boardOrder, Start_info& s)
{
    GetInstance();
    s.headerId = GetHeaderId();
    s.value2 = 0;
    s.value3 = kPrintStartWord;
    // "print.head.sel" is a mask of heads, bit i for head i, as the engine
    // reads it when it shares out the data; 0 means every head. The board
    // is told the same heads: those of the mask that it carries (two
    // sockets, or three or four heads), or all of them when the mask names
    // none of its own.
    const int headCount = GetParamInt("curr.board.head.count");
    const std::uint32_t boardHeads = (headCount == 3 || headCount == 4) ? (1u << headCount) - 1 : 3u;
    const std::uint32_t chosen = static_cast<std::uint32_t>(GetParamInt("print.head.sel")) & boardHeads;
    s.headSelect = chosen != 0 ? chosen : boardHeads;
    qDebug("s.headSelect:%d", int(s.headSelect));

    E_CMDStateCode state = E_CMDState_NoError;
    E_NetError err = E_NetErrNone;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = CMD_PrintStart_FillSend(
        &state, request, CMD_FRAME_SIZE, GetNextCmdSn(kPrintChannel), s.headerId, s.deviceId, s.session, s.value2,
        s.value3, s.startReset, s.passXDPI, s.passYDPI, s.reserved7, s.reserved8, s.heightMM, s.widthMM, s.jobName,
        s.reserved12, s.XSpacing, s.YSpacing, s.reserved15, s.reserved16, s.reserved17, s.reserved18, s.reserved19,
        s.reserved20, s.pictureWidth, s.block, s.headSelect, s.extraItem, s.reserved25, s.reserved26, s.reserved27,
        s.reserved28, s.reserved29, s.reserved30, s.value31, &length, s.whiteFirst, s.cylinder, s.flatbedSerial);
    CommandLink link(boardOrder, kLinkDefault);
    if (!link)
        return false;
    if (!built) {
        qDebug("PrintStartResult erro netErrorcode = %d    cmdErrorCode = %d BoardOder = %d", int(err), int(state),
               boardOrder);
        return false;
    }
    if (IsShutAllSendCmd())
        return true;

    std::uint8_t reply[CMD_FRAME_SIZE];
    int attempts = 0;
    int writes = 0;
    int replies = 0;
    CommandSilence silence(link, CommandSilence::From::SilenceUnderWay);
    for (;;) {
        E_ProcessVerdict verdict = Retry;
        bool parsed = false;
        bool success = false;
        {
            LinkSession session = link.hold();
            err = E_NetErrNone;
            std::memset(reply, 0, sizeof reply);
            qDebug("Send_CmdNoResend->PrintStart1:%d", attempts++);
            // The link may have been held by Stop's cancel: once the cancel
            // was asked for, the print start stays behind.
            if (IsShutAllSendCmd())
                return true;
            if (!session.valid() || !WriteCommand(session, &err, request, length)) {
                if (!session.valid())
                    err = E_NetErrNotReady;
                verdict = ClassifyNetError(err);
            } else {
                qDebug("Send_CmdNoResend->PrintStart2:%d", writes++);
                UseCommandReadTimeout(session, link);
                // Another exchange's late answer (a stopped swath's) is not
                // the print start's: taken, the parser would refuse it and
                // the print start would go out again.
                const int got = ReadOwnAnswer(session, &err, reply, E_NetWriteCmd, true, [&](int n) {
                    std::uint16_t index = 0;
                    if (!NamesAnotherCommand(reply, n, request, &index))
                        return false;
                    qDebug("PrintStart passes over a late reply: index = %d  BoardOder = %d", int(index), boardOrder);
                    PassOver(link, reply, n);
                    return true;
                });
                if (IsShutAllSendCmd()) {
                    if (got <= 0)
                        silence.cutShort();
                    return true;
                }
                if (got <= 0) {
                    verdict = ClassifyNetError(err);
                } else {
                    qDebug("Recv_CmdNoResend->PrintStart:%d", replies++);
                    parsed = true;
                    silence.heard();
                    if (CMD_PrintStart_AnalysisRecv(&state, reply, static_cast<std::size_t>(got), nullptr, nullptr,
                                                    nullptr, nullptr, nullptr, nullptr)) {
                        success = true;
                        link.link().swathAnswers.commandAnswered(RequestNumber(request), RequestNumber(reply),
                                                                 SwathAnswers::Command::PrintStart);
                        link.link().commandAnswersNumbered = SameNumber(reply, got, request);
                        AnswerTaken(link.link(), reply, got);
                    } else
                        verdict = ClassifyCmdState(state);
                }
            }
        }
        if (success || verdict == Done)
            break;
        if (verdict == Retry && !parsed && silence.noReply("PrintStart", boardOrder))
            verdict = Fail;
        if (verdict == Fail) {
            qDebug("PrintStartResult erro netErrorcode = %d    cmdErrorCode = %d BoardOder = %d", int(err),
                   int(state), boardOrder);
            return false;
        }
        if (parsed)
            Wait(kPrintStartRetryMs);
        if (IsShutAllSendCmd())
            return true;
    }
    qDebug("PrintStartResult success netErrorcode = %d    cmdErrorCode = %d  BoardOder = %d", int(err), int(state),
           boardOrder);
    return true;
}

bool EkCmdSender::StartPrintShort(int boardOrder)
{
    GetInstance();
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = CMD_PrintStartShort_FillSend(&state, request, CMD_FRAME_SIZE, GetNextCmdSn(kPrintChannel),
                                                    GetHeaderId(), kDeviceAddress, &length);
    std::uint8_t reply[CMD_FRAME_SIZE];
    int got = 0;
    E_NetError err = E_NetErrNone;
    if (ExchangeOnLink(FindLinkObject(boardOrder, kLinkDefault), built, request, length, reply, &got, &err)
        != Exchange::Replied)
        return false;
    return CMD_PrintStartShort_AnalysisRecv(&state, reply, static_cast<std::size_t>(got));
}

// ---- swath create ---------------------------------------------------------

bool EkCmdSender::CMD_SwathCreateSingle(int boardOrder, Swath_info& s)
{
    GetInstance();
    std::uint8_t request[CMD_FRAME_SIZE];
    std::memset(request, 0, sizeof request);
    s.headerId = GetHeaderId();
    s.session = plat::tickCount();

    CmdSwathExtraBlock key3;
    key3.passXDPI = s.extra.passXDPI;
    key3.XDPI = static_cast<std::uint16_t>(s.extra.XDPI & 0xFFFF);
    key3.dir = s.extra.dir;
    key3.bidiOff = s.extra.bidiOff;
    key3.startpos = s.extra.startpos;
    key3.stoppos = s.extra.stoppos;
    key3.nextStartPos = s.extra.nextStartPos;
    key3.widthMM = s.extra.widthMM;
    key3.flag = s.extra.flag;
    key3.startPosAdj = s.extra.startPosAdj;

    E_CMDStateCode state = E_CMDState_NoError;
    std::uint32_t length = 0;
    const bool built = CMD_SwathCreate_FillSend(
        &state, request, CMD_FRAME_SIZE, GetNextCmdSn(kPrintChannel), s.headerId, s.deviceId, s.session,
        s.swathCounter, s.dataLength, s.reserved4, s.bufferLength, s.printSpeed, s.startpos, s.stoppos,
        s.nextStartPos, s.nextStopPos, s.dir, s.dirFlag, s.whiteFirst, s.step, s.dm, s.dm2, s.value17, s.widthMM,
        s.value19, s.reserved20, s.reserved21, s.extraItem, s.extraValue,
        static_cast<std::uint16_t>(s.stepDots & 0xFFFF), key3, &length);
    CommandLink link(boardOrder, kLinkDefault, false);
    if (!link) {
        qDebug("not find sockets");
        return false;
    }
    if (!built)
        return false;
    // The link writes at most INT32_MAX bytes at once: a longer swath could
    // never go out, and retrying it would only resend the command until an
    // abort.
    if (s.bufferLength > static_cast<std::uint64_t>(INT32_MAX)) {
        qDebug("Swath data too long: %llu bytes   boardorder = %d", static_cast<unsigned long long>(s.bufferLength),
               boardOrder);
        return false;
    }
    if (IsShutAllSendCmd())
        return true;
    return SwathExchange(boardOrder, s, link, request, length, state).run();
}

// ---- print end, pause, resume, cancel -------------------------------------

namespace {

// The pause before a print end's attempt when the abort flag does not end
// it: only a release of the link cuts it short.
void PauseUnlessReleased(int ms, const CommandLink& link)
{
    constexpr auto kSlice = std::chrono::milliseconds(5);
    const auto end = BoardSilence::ReadTime() + std::chrono::milliseconds(ms);
    if (BoardSilence::PauseOnStepped(end))
        return;
    while (!link.link().closing.load()) {
        const auto now = BoardSilence::ReadTime();
        if (now >= end)
            return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, end - now));
    }
}

// CMD_PrintEnd, and with `heedStop` false the print end of a job already
// stopped (CMD_PrintEndAfterStop). Only its own answer ends it: a late
// answer of another command (a print start's, a swath's), or of an earlier
// job's print end on a board that puts the number back, is passed over and
// does not restart its silence (ReadControlAnswer), so a board that never
// answers the print end itself is given up with the job's silence bound.
bool PrintEnd(int boardOrder, unsigned char flag, unsigned int value, bool heedStop,
              const EkCmdSender::OwedEndFrame* owed = nullptr)
{
    EkCmdSender::GetInstance();
    qDebug("PrintEnd Start");
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = owed != nullptr ? CopyFrame(*owed, request, &length)
                                       : BuildPrintCtrl(kCtrlEnd, boardOrder,
                                                        static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom()),
                                                        flag, value, &state, request, &length);
    CommandLink link(boardOrder, kLinkDefault);
    if (!link) {
        qDebug("not find sockets");
        return false;
    }
    if (!built) {
        qDebug("CMD END==============");
        return false;
    }
    const auto stopped = [heedStop] { return heedStop && EkCmdSender::IsShutAllSendCmd(); };
    std::uint8_t reply[CMD_FRAME_SIZE];
    CommandSilence silence(link, CommandSilence::From::SilenceUnderWay);
    int refusals = 0;
    StoppedNumberWatch watch;
    for (;;) {
        if (heedStop)
            PauseWithinSilence(kPrintEndPauseMs);
        else
            PauseUnlessReleased(PauseWithinSilenceMs(kPrintEndPauseMs), link);
        if (stopped()) {
            qDebug("CMD END==============");
            return true;
        }
        LinkSession session = link.hold();
        if (!session.valid()) {
            qDebug("CMD END==============");
            return false;
        }
        E_NetError err = E_NetErrNone;
        qDebug("Send_CmdNoResend_PrintEnd1");
        // As with the print start: no print end follows a cancel.
        if (stopped()) {
            qDebug("CMD END==============");
            return true;
        }
        int got = -1;
        bool asked = false;
        if (WriteCommand(session, &err, request, length)) {
            asked = true;
            got = ReadControlAnswer(link, session, &err, reply, request, heedStop, "PrintEnd", boardOrder, watch);
            qDebug("Recv_CmdNoResend_PrintEnd1");
        }
        if (stopped()) {
            if (asked && got <= 0)
                silence.cutShort();
            qDebug("CMD END==============");
            return true;
        }
        if (got <= 0) {
            if (silence.noReply("PrintEnd", boardOrder)) {
                qDebug("CMD END==============");
                return false;
            }
            continue;
        }
        silence.heard();
        qDebug("Analysis_CmdNoResend_PrintEnd");
        state = E_CMDState_NoError;
        if (CMD_PrintCtrl_AnalysisRecv(kCtrlEnd, &state, reply, static_cast<std::size_t>(got))) {
            qDebug("CMD END==============");
            return true;
        }
        if (state != E_CMDState_NoError && state != E_CMDState_IndexError) {
            qDebug("CMD END==============");
            return false;
        }
        if (state == E_CMDState_IndexError)
            PassOver(link, reply, got);
        // Without the abort flag to end it, a board that keeps asking for
        // the print end again would be asked for ever.
        if (!heedStop && ++refusals >= kCancelMaxRefusals) {
            qDebug("PrintEnd: %d answers without the end taken, boardorder = %d", refusals, boardOrder);
            qDebug("CMD END==============");
            return false;
        }
    }
}

} // namespace

bool EkCmdSender::CMD_PrintEnd(int boardOrder, unsigned char flag, unsigned int value)
{
    return PrintEnd(boardOrder, flag, value, true);
}

bool EkCmdSender::CMD_PrintEndAfterStop(int boardOrder, unsigned char flag, unsigned int value)
{
    return PrintEnd(boardOrder, flag, value, false);
}

bool EkCmdSender::GivenUpForSilence(int boardOrder)
{
    const LinkPtr link = FindLinkObject(boardOrder, kLinkDefault);
    return link && link->silence.givenUp();
}

void EkCmdSender::BoardHeardAgain(int boardOrder)
{
    if (const LinkPtr link = FindLinkObject(boardOrder, kLinkDefault))
        link->silence.heard();
}

bool EkCmdSender::CMD_PrintPause(int boardOrder)
{
    return PauseOrResume(kCtrlPause, boardOrder);
}

bool EkCmdSender::CMD_PrintResume(int boardOrder)
{
    return PauseOrResume(kCtrlResume, boardOrder);
}

// The cancel asks again at once after every attempt the board left
// unanswered, until the board has said nothing for the quiet-board bound
// (CommandSilence: a Stop pressed while the job's command waits in vain
// counts from the board's last reply; one pressed after the job's last
// command was answered, or after the board was given up, counts from the
// press); then it ends with false, and Stop names the board that did not
// confirm. Replies of other exchanges are passed over (ReadControlAnswer). Each attempt waits the command read (7 s), not the 10 s a
// swath left on the link. A release of the link (联机, the window's close)
// ends it at once, unanswered.
namespace {

bool PrintCancel(int boardOrder, const EkCmdSender::OwedEndFrame* owed = nullptr)
{
    EkCmdSender::GetInstance();
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = owed != nullptr ? CopyFrame(*owed, request, &length)
                                       : BuildPrintCtrl(kCtrlCancel, boardOrder,
                                                        static_cast<std::uint32_t>(EkCmdSender::GetSessionRandom()), 0,
                                                        0, &state, request, &length);
    CommandLink link(boardOrder, kLinkDefault);
    if (!link) {
        qDebug("not find sockets");
        return false;
    }
    if (!built)
        return false;
    std::uint8_t reply[CMD_FRAME_SIZE];
    int attempts = 0;
    int refusals = 0;
    bool result = false;
    StoppedNumberWatch watch;
    CommandSilence silence(link, CommandSilence::From::SilenceNotEnded);
    for (;;) {
        bool answered = false;
        E_NetError err = E_NetErrNone;
        {
            LinkSession session = link.hold();
            if (!session.valid())
                break;
            ++attempts;
            if (WriteCommand(session, &err, request, length)) {
                // The answer of another exchange on the link (the swath on
                // its way when Stop came, answered late) is passed over:
                // taken, the parser would refuse it and the cancel would end
                // without its own answer.
                const int got =
                    ReadControlAnswer(link, session, &err, reply, request, false, "PrintCancel", boardOrder, watch);
                if (got > 0) {
                    answered = true;
                    silence.heard();
                    state = E_CMDState_NoError;
                    result = CMD_PrintCtrl_AnalysisRecv(kCtrlCancel, &state, reply, static_cast<std::size_t>(got));
                    if (result || state != E_CMDState_NoError)
                        break;
                    if (++refusals >= kCancelMaxRefusals) {
                        qDebug("PrintCancel: %d answers without the cancel taken, boardorder = %d", refusals,
                               boardOrder);
                        break;
                    }
                }
            }
        }
        if (answered)
            continue;
        // A link that cannot carry the cancel (an error the retry rule gives
        // up on) fails at once: asked again at once, it would fail as fast
        // for the whole of the silence bound.
        if (EkCmdSender::ClassifyNetError(err) == Fail) {
            qDebug("PrintCancel: netErrorcode = %d, boardorder = %d", int(err), boardOrder);
            break;
        }
        if (silence.noReply("PrintCancel", boardOrder))
            break;
    }
    qDebug("use count = %d", attempts);
    return result;
}

} // namespace

bool EkCmdSender::CMD_PrintCancel(int boardOrder)
{
    return PrintCancel(boardOrder);
}

bool EkCmdSender::BuildOwedJobEnd(int boardOrder, JobEndOwed end, std::uint32_t session, OwedEndFrame& frame)
{
    if (end == JobEndOwed::None)
        return false;
    frame.end = end;
    frame.boardOrder = end == JobEndOwed::PrintEnd ? boardOrder : 0;
    E_CMDStateCode state = E_CMDState_NoError;
    return BuildPrintCtrl(end == JobEndOwed::PrintEnd ? kCtrlEnd : kCtrlCancel, frame.boardOrder, session, 0, 0,
                          &state, frame.bytes, &frame.length);
}

bool EkCmdSender::CMD_OwedJobEnd(const OwedEndFrame& frame)
{
    if (frame.end == JobEndOwed::PrintEnd)
        return PrintEnd(frame.boardOrder, 0, 0, false, &frame);
    return frame.end == JobEndOwed::Cancel && PrintCancel(frame.boardOrder, &frame);
}

// Away, the board is asked by one copy at a time with no silence counted:
// it was given up already, and nothing waits for it. The read is short (a
// board that is back answers at once) and sliced, so that a job begun
// meanwhile takes the link within a slice.
EkCmdSender::OwedEndCall EkCmdSender::CallOwedJobEnd(const OwedEndFrame& frame, int pauseMs, int readMs,
                                                     const std::function<bool()>& keepOn)
{
    constexpr auto kSlice = std::chrono::milliseconds(100);
    const int type = frame.end == JobEndOwed::PrintEnd ? kCtrlEnd : kCtrlCancel;
    CommandLink link(frame.boardOrder, kLinkDefault);
    if (!link || frame.end == JobEndOwed::None)
        return OwedEndCall::Ended;
    const auto pauseEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(pauseMs);
    for (;;) {
        if (link.link().closing.load() || !keepOn())
            return OwedEndCall::Ended;
        const auto now = std::chrono::steady_clock::now();
        if (now >= pauseEnd)
            break;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kSlice, pauseEnd - now));
    }
    const std::uint8_t* request = frame.bytes;
    LinkSession held = link.hold();
    if (!held.valid() || !keepOn())
        return OwedEndCall::Ended;
    E_NetError err = E_NetErrNone;
    if (!WriteCommand(held, &err, request, frame.length))
        return ClassifyNetError(err) == Fail ? OwedEndCall::Ended : OwedEndCall::Unheard;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(readMs);
    std::uint8_t reply[CMD_FRAME_SIZE];
    while (std::chrono::steady_clock::now() < until && keepOn()) {
        const int got = ReadReplyBy(held, &err, reply, E_NetWriteCmd,
                                    std::min(until, std::chrono::steady_clock::now() + kSlice), false);
        if (got <= 0)
            continue;
        // Any reply is the board back; only the end's own answer ends it.
        link.link().silence.heard();
        std::uint16_t index = 0;
        if (AnswersAnotherExchange(link, reply, got, request, &index)) {
            PassOver(link, reply, got);
            return OwedEndCall::Heard;
        }
        AnswerTaken(link.link(), reply, got);
        E_CMDStateCode state = E_CMDState_NoError;
        return CMD_PrintCtrl_AnalysisRecv(type, &state, reply, static_cast<std::size_t>(got)) ? OwedEndCall::Answered
                                                                                                : OwedEndCall::Heard;
    }
    return OwedEndCall::Unheard;
}

// ---- state queries on board 0's "para" link -------------------------------

bool EkCmdSender::QueryPrinterState(unsigned short* printStatus, unsigned short* v2, unsigned int* v3,
                                    unsigned int* v4, unsigned int* v5, unsigned int* v6, void* /*unused*/,
                                    unsigned char value)
{
    return SingleExchangeBoard0(
        kLinkPara, false,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_PrinterState_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, value, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) {
            return CMD_PrinterState_AnalysisRecv(st, r, n, printStatus, v2, v3, v4, v5, v6);
        });
}

bool EkCmdSender::QueryFlatbedReady(unsigned char* first, unsigned char* second, unsigned char value)
{
    return SingleExchangeBoard0(
        kLinkPara, false,
        [&](E_CMDStateCode* st, std::uint8_t* f, std::uint16_t sn, std::uint16_t id, std::uint32_t* len) {
            return CMD_FlatbedReady_FillSend(st, f, CMD_FRAME_SIZE, sn, id, kDeviceAddress, value, len);
        },
        [&](E_CMDStateCode* st, const std::uint8_t* r, std::size_t n) {
            return CMD_FlatbedReady_AnalysisRecv(st, r, n, first, second);
        });
}
