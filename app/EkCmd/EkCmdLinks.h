#pragma once
// Inside the command sender: its links and the one exchange funnel that
// every board command goes through. Only the sender's own source files
// include this.
//
// A link is shared: the map holds it, and so does every thread that is
// exchanging on it. A LinkSession holds the link's lock for a whole
// exchange, so a write and its read are never split by another thread, and
// a release closes and deletes a link only under that lock: it waits for
// the exchange in flight, and whoever comes later finds the link dead.
// The lock is recursive, so the public step functions may be called by a
// thread that already holds a session on the same link.
//
// A release first marks the link closing. From then on no new hold is
// granted, also not to a thread that was already waiting for the lock: a
// command that retries against a quiet board (a cancel asks for half a
// minute) lets go of the lock after every attempt and would otherwise take
// it straight back, so the release (the window's connect or close) would
// wait through all its attempts. Marked, the command's next attempt finds
// no link and the command ends. The release closes the link before it takes
// the lock, which ends the wait of the attempt already on the wire, so it
// does not sit out that attempt's time limit either.

#include "EkCmdItems.h"
#include "EkCmdSender.h"
#include "EkSwathAnswers.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <deque>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ekcmd {

extern const char* const kLinkDefault;
extern const char* const kLinkPara;
extern const char* const kLinkPlugin;
// The error word of the by-board and by-name entry points for a missing link.
constexpr unsigned kNoLinkError = 99;
// Every frame the sender addresses itself carries this device address.
extern const std::uint8_t kDeviceAddress[CMD_DEVADDR_SIZE];
constexpr int kReadTimeoutMs = 7000;
constexpr int kResendTimeoutMs = 10000;

// A board's silence, kept with its link for every print command on it:
// since when the board has left the commands asking it unanswered (none
// once it answered), and whether a command gave it up for that silence
// (EkCmdSender::GivenUpForSilence). A command that begins while a silence
// is under way goes on counting from it (the print end after a swath given
// up, a Stop pressed while a swath waits in vain), so that a quiet board is
// given up within one bound of its silence, not one bound per command.
// Kept with the link: a new connection may find another board.
class LinkSilence {
public:
    using Time = BoardSilence::Clock::time_point;

    // The silence under way, if any.
    std::optional<Time> since() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_since;
    }
    // A command begins asking: where the silence under way began, or
    // `from` when the board answered its last exchange on this link (now,
    // or where its silence on another link began).
    Time asking(Time from)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_since)
            m_since = from;
        return *m_since;
    }
    // A silence counted afresh from now; with `forgetGiveUp` (a job
    // creation) the give-up of the one before is forgotten.
    void restart(Time now, bool forgetGiveUp = true)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_since = now;
        if (forgetGiveUp)
            m_givenUp = false;
    }
    // An attempt got no reply: the board is silent since `lastHeard`, unless
    // a silence under way began earlier.
    void unanswered(Time lastHeard)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_since)
            m_since = lastHeard;
    }
    // A reply of the board to a command: no silence, nothing given up.
    void heard()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_since.reset();
        m_givenUp = false;
    }
    void giveUp(Time lastHeard)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_since)
            m_since = lastHeard;
        m_givenUp = true;
    }
    bool givenUp() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_givenUp;
    }

private:
    mutable std::mutex m_lock;
    std::optional<Time> m_since;
    bool m_givenUp = false;
};

// What a board has let be heard on any of its links, its heartbeat's state
// queries on "para" among them: since when it has left an exchange
// unanswered, counted from its last reply on any link, from the moment the
// exchange is asked (none once it replied again): a heartbeat's query still
// waiting for its reply is a silence under way too. Any reply is hearing the board, also one a command passes over as
// another exchange's answer: the board is there. A command that begins
// while its own link has no silence under way counts from this one
// (CommandSilence), so that a job begun while the heartbeat misses the board
// gives it up within one bound of its last reply, not of the job's start.
// Once a command is under way, only its own answers count for it: a board
// that answers the heartbeat but never the job's commands is still given up
// by the job link's silence. Kept on the board's "default" link
// (BoardReplied, BoardUnanswered, BoardSilentSince).
class BoardHearing {
public:
    using Time = BoardSilence::Clock::time_point;

    void replied(Time now)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastReply = now;
        m_silentSince.reset();
    }
    // An exchange asked at `askedAt` waits for its reply, or got none.
    void unanswered(Time askedAt)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_silentSince)
            m_silentSince = m_lastReply.value_or(askedAt);
    }
    std::optional<Time> silentSince() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_silentSince;
    }
    // The sequence number of the board's last answer taken, on any of its
    // links (AnswerTaken); -1 before the first.
    void answerTaken(std::uint16_t number) { m_lastAnswerNumber = number; }
    int lastAnswerNumber() const { return m_lastAnswerNumber.load(); }
    // A request goes out to the board under `number`, on any of its links,
    // noted just before its write (LinkSession::write): one the board may
    // have answered is always here.
    void requestSent(std::uint16_t number)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_requests.push_back(number);
        if (m_requests.size() > kKeptRequests)
            m_requests.pop_front();
    }
    // True when `other` may be the number of the request the board took
    // just before the latest one under `number`: what a board putting back
    // the number of the request before answers that one with. Two links
    // writing at the same time reach the board in either order of their
    // notes: the one before may stand just after it, or one place further
    // before, another link's request noted first. Any request noted after
    // it counts too: a board that numbers an answer as it leaves puts the
    // number of the last request it took by then, the heartbeat's queries
    // of the time the answer took among them.
    // Not past a copy sent before under the same number: the one before
    // that copy is what a board whose number stopped there answers each copy
    // with (NumberStopped tells that board).
    bool besideRequest(std::uint16_t number, std::uint16_t other) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t i = m_requests.size(); i-- > 0;) {
            if (m_requests[i] != number)
                continue;
            if ((i > 0 && m_requests[i - 1] == other)
                || (i > 1 && m_requests[i - 1] != number && m_requests[i - 2] == other))
                return true;
            return std::find(m_requests.begin() + std::ptrdiff_t(i) + 1, m_requests.end(), other)
                != m_requests.end();
        }
        return false;
    }

private:
    // Enough for a command's copy to be found behind the requests another
    // link (the heartbeat's) sends while its answer is awaited.
    static constexpr std::size_t kKeptRequests = 32;
    mutable std::mutex m_lock;
    std::optional<Time> m_lastReply;
    std::optional<Time> m_silentSince;
    std::atomic<int> m_lastAnswerNumber{-1};
    std::deque<std::uint16_t> m_requests;
};

struct Link {
    explicit Link(void* h) : handle(h) {}
    void* handle; // null once closed and deleted
    std::recursive_mutex exchange;
    std::atomic<bool> closing{false}; // set once, by the release
    // Which swath each acknowledgement on this link answers. Kept with the
    // link: what a board has shown of its answers holds for its connection.
    SwathAnswers swathAnswers;
    // How long a print command on this link waits for one reply
    // (EkCmdSender::SetCommandReadTimeout). The link's own read timeout is
    // whatever its last exchange left (a swath leaves its 10 s): each print
    // command sets this one on the link before it reads.
    std::atomic<int> commandReadMs{kReadTimeoutMs};
    // The board the link is filed under (MapBoard); -1 before.
    std::atomic<int> boardOrder{-1};
    // The end of a job given up while the board was quiet, still owed to
    // it (EkCmdSender::OweJobEnd): the command in the high word, the session
    // number of the job it ends in the low one, so that the two change
    // together. Kept on the board's "default" link.
    std::atomic<std::uint64_t> owedJobEnd{0};
    // The board's silence as every print command on this link counts it.
    LinkSilence silence;
    // The board's hearing on all its links; read through the board's
    // "default" link (BoardReplied and the two after it).
    BoardHearing hearing;
    // Whether the last answer taken for a job create, print start, print
    // end, cancel, pause or resume carried its request's sequence number.
    // With the swath answers' proof (SwathAnswers::echoesNumbers) the
    // print-control commands tell an earlier exchange's answer of their own
    // index by it; a board that puts the number back into its swath answers
    // only shows false here.
    std::atomic<bool> commandAnswersNumbered{false};
    // The sequence number the last answer taken on this link carried, -1
    // before the first; set with the board's (AnswerTaken) and read through
    // IsLastAnswerNumber.
    std::atomic<int> lastAnswerNumber{-1};
    // What the board on this link has shown of its job-create answers
    // (JobCreateTransfer). Kept with the link: a new connection may find
    // another board.
    JobAnswerNames jobAnswerNames() const
    {
        std::lock_guard<std::mutex> lock(m_namesLock);
        return m_names;
    }
    void setJobAnswerNames(JobAnswerNames names)
    {
        std::lock_guard<std::mutex> lock(m_namesLock);
        m_names = std::move(names);
    }

private:
    mutable std::mutex m_namesLock;
    JobAnswerNames m_names;
};
using LinkPtr = std::shared_ptr<Link>;
using BoardLinks = std::map<std::string, LinkPtr>;

// The board's named link, or null.
LinkPtr FindLinkObject(int boardOrder, const std::string& name);
// The link a handle belongs to, or null for a handle the sender does not
// hold (never made by it, or already deleted).
LinkPtr LinkOfHandle(void* handle);
// A new link of the network library, known by its handle; null when the
// library gives none.
LinkPtr CreateLink();
// Marks the link closing and closes it, which ends the exchange in flight
// (if any); deletes it once that exchange lets go, and forgets its handle.
// A link is released once: a later call returns at once. `log` writes the release lines
// of ReleaseAllAdapt.
void DestroyLink(const LinkPtr& link, int boardOrder, const std::string& name, bool log);
// DestroyLink in its two steps, so that several links can be marked at once
// and then closed side by side: BeginRelease marks the link closing and
// gives the handle to close (null when there is none or it was released
// already); FinishRelease closes, deletes and forgets it.
void* BeginRelease(const LinkPtr& link, int boardOrder, const std::string& name, bool log);
void FinishRelease(const LinkPtr& link, void* handle, int boardOrder, const std::string& name, bool log);
// Files the board's links under its order; links stored there before are
// released.
void MapBoard(int boardOrder, BoardLinks links);

// The hearing of the board `link` is filed under (BoardHearing), kept on its
// "default" link; a link filed under no board keeps its own.
void BoardReplied(Link& link);
void BoardUnanswered(Link& link, BoardHearing::Time askedAt);
std::optional<BoardHearing::Time> BoardSilentSince(Link& link);

// An answer taken on `link` as its request's (a swath's, a job create's,
// print start's, print end's, cancel's, pause's or resume's, an owed end's,
// a state query's): its sequence number becomes the last one of the link
// and of its board. A board whose number stops changing answers every later
// request under it, on whichever link that answer went out: the
// print-control commands know such a board by it (ReadControlAnswer), so the
// heartbeat's answer on "para" counts as much as the job's own on "default".
void AnswerTaken(Link& link, std::uint16_t number);
// The same from a reply of `got` bytes; one too short to carry a number
// leaves 0, no number.
void AnswerTaken(Link& link, const std::uint8_t* reply, int got);
// True when `number` is what the last answer taken on the board of `link`
// carried, on any of its links, or the last one taken on `link` itself: a
// board may keep its number stopped on one link while another link's
// answers still carry their own.
bool IsLastAnswerNumber(Link& link, std::uint16_t number);
// True when `other` may be the number of the request the board of `link`
// took just before its latest one under `number`, on any of its links
// (BoardHearing::besideRequest).
bool BesideRequest(Link& link, std::uint16_t number, std::uint16_t other);

// One thread's hold on a link for a whole exchange.
class LinkSession {
public:
    explicit LinkSession(LinkPtr link);
    // With `dropStale`, whatever waits unread on the link is dropped as soon
    // as the hold is taken (see CommandLink). With `stopWaiting`, the lock is
    // waited for only until it returns true (looked at every few
    // milliseconds); not valid() then.
    LinkSession(LinkPtr link, bool dropStale, const std::function<bool()>& stopWaiting = {});
    // Lets go of the link; a board that owes a job end and was heard in
    // this hold is told of (EkCmdSender::SetOwingBoardHeardHook) only then.
    ~LinkSession();
    LinkSession(const LinkSession&) = delete;
    LinkSession& operator=(const LinkSession&) = delete;

    // False when there is no link, it was released, or it is being
    // released (no hold was taken then).
    bool valid() const { return m_lock.owns_lock() && m_link->handle != nullptr; }
    void* handle() const { return m_link ? m_link->handle : nullptr; }

    bool setWriteMode(int mode, E_NetError* err);
    bool setTimeout(int ms, E_NetError* err);
    // The read timeout last set on this link.
    int timeout() const;
    bool cleanRecv(E_NetError* err);
    int write(E_NetError* err, const void* data, unsigned len);
    int read(E_NetError* err, void* buffer, unsigned size);

    // A command's sequence number, noted as it goes out: the one a board
    // that puts back the number of the request before answers the next
    // with. None for data.
    std::optional<std::uint16_t> requestNumber(const void* data, std::size_t len) const;

private:
    LinkPtr m_link;
    std::unique_lock<std::recursive_mutex> m_lock;
    bool m_heard = false; // a read in this hold brought a reply
    int m_writeMode = -1; // set by setWriteMode in this hold; -1 unknown
};

// A command's hold on its link across its attempts: the one place where a
// command drops the replies that wait unread before its first send. A board
// that went quiet answers later what it was asked before; such a reply,
// read by the next command as its own answer, would pass for it (or, for a
// job creation, spoil the records being put together) and leave that
// command's own answer behind for the one after, so the link would stay one
// reply out of step until it is opened again. Later attempts of the same
// command keep what came: a late answer to an earlier attempt is the answer
// to the same request.
class CommandLink {
public:
    explicit CommandLink(LinkPtr link) : m_link(std::move(link)) {}
    CommandLink(int boardOrder, const char* name) : m_link(FindLinkObject(boardOrder, name)) {}
    // `dropStale` false: the command reads what waits itself (a swath, whose
    // stale answers may pay answers still owed).
    CommandLink(int boardOrder, const char* name, bool dropStale)
        : m_link(FindLinkObject(boardOrder, name)), m_fresh(dropStale)
    {
    }

    // False when the board has no such link.
    explicit operator bool() const { return m_link != nullptr; }
    Link& link() const { return *m_link; }
    // The hold for one attempt; the first one drops the stale replies. With
    // `stopWaiting`, a hold that another thread keeps is waited for only
    // until it says so: no hold is taken then.
    LinkSession hold(const std::function<bool()>& stopWaiting = {})
    {
        const bool first = m_fresh;
        m_fresh = false;
        return LinkSession(m_link, first, stopWaiting);
    }

private:
    LinkPtr m_link;
    bool m_fresh = true;
};

enum class Exchange {
    NoLink,     // the link is missing or was released
    NotBuilt,   // the request was not built; nothing sent
    SendFailed, // a refused mode call or a short write
    RecvFailed, // a refused mode call or nothing read
    Replied,    // `got` bytes of reply are in the buffer
};

// The standard exchange of a command that is sent once, on one link under
// its lock: drop the replies that wait unread (CommandLink), give up when
// the request was not built, zero the reply buffer (CMD_FRAME_SIZE bytes),
// write mode 0, write the whole request, write mode 0, read one reply.
Exchange ExchangeOnLink(const LinkPtr& link, bool built, const std::uint8_t* request, std::uint32_t length,
                        std::uint8_t* reply, int* got, E_NetError* err);

// A command that is one exchange with board 0 on sequence channel 0 and is
// not retried: `build` fills the request, `parse` judges the reply. A
// missing link is logged as "not find sockets" when `logMissingLink` says
// so.
template <class Build, class Parse>
bool SingleExchangeBoard0(const char* linkName, bool logMissingLink, Build build, Parse parse)
{
    EkCmdSender::GetInstance();
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    const bool built = build(&state, request, GetNextCmdSn(0), EkCmdSender::GetHeaderId(), &length);
    std::uint8_t reply[CMD_FRAME_SIZE];
    int got = 0;
    E_NetError err = E_NetErrNone;
    const LinkPtr link = FindLinkObject(0, linkName);
    switch (ExchangeOnLink(link, built, request, length, reply, &got, &err)) {
    case Exchange::NoLink:
        if (logMissingLink)
            qDebug("not find sockets");
        return false;
    case Exchange::Replied:
        if (!parse(&state, reply, static_cast<std::size_t>(got)))
            return false;
        AnswerTaken(*link, reply, got);
        return true;
    default:
        return false;
    }
}

} // namespace ekcmd
