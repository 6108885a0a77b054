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

#include <atomic>
#include <cstdint>
#include <cstring>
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
    // A command gave the board up for its silence, and no reply came since
    // (EkCmdSender::GivenUpForSilence). Cleared by a job creation.
    std::atomic<bool> givenUpForSilence{false};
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
    // Since when the board has said nothing, while the last attempt of a
    // command of its job got no reply; none once it answered. The job's
    // next command goes on counting from there (BoardSilence). Kept with
    // the link for the same reason.
    std::optional<BoardSilence::Clock::time_point> quietSince() const
    {
        std::lock_guard<std::mutex> lock(m_namesLock);
        return m_quietSince;
    }
    void setQuietSince(std::optional<BoardSilence::Clock::time_point> since)
    {
        std::lock_guard<std::mutex> lock(m_namesLock);
        m_quietSince = since;
    }

private:
    mutable std::mutex m_namesLock;
    std::optional<BoardSilence::Clock::time_point> m_quietSince;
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

// One thread's hold on a link for a whole exchange.
class LinkSession {
public:
    explicit LinkSession(LinkPtr link);
    // With `dropStale`, whatever waits unread on the link is dropped as soon
    // as the hold is taken (see CommandLink).
    LinkSession(LinkPtr link, bool dropStale);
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

    // A request went out on the link: its number is the one a board that
    // puts back the number of the request before answers the next with.
    void noteRequest(const void* data, std::size_t len);

private:
    LinkPtr m_link;
    std::unique_lock<std::recursive_mutex> m_lock;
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
    // The hold for one attempt; the first one drops the stale replies.
    LinkSession hold()
    {
        const bool first = m_fresh;
        m_fresh = false;
        return LinkSession(m_link, first);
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
    switch (ExchangeOnLink(FindLinkObject(0, linkName), built, request, length, reply, &got, &err)) {
    case Exchange::NoLink:
        if (logMissingLink)
            qDebug("not find sockets");
        return false;
    case Exchange::Replied:
        return parse(&state, reply, static_cast<std::size_t>(got));
    default:
        return false;
    }
}

} // namespace ekcmd
