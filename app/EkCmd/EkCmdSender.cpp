#include "EkCmdSender.h"

#include "EkCmdLinks.h"
#include "EkHexText.h"
#include "EkNetworkLibrary.h"
#include "EkParamAccess.h"
#include "EkStartupTables.h"
#include "platform/ByteOrder.h"

#include <QtGlobal>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <shared_mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ekcmd {

const char* const kLinkDefault = "default";
const char* const kLinkPara = "para";
const char* const kLinkPlugin = "plugin";
const std::uint8_t kDeviceAddress[CMD_DEVADDR_SIZE] = {1, 2, 3, 4, 5, 6};

} // namespace ekcmd

using namespace ekcmd;

// The sender's process-wide state, built before main() and released after
// it: the instance, the link map and every link the sender made. Links still
// open at the end are closed and deleted here, before the network library
// (the row before this one) is unloaded.
struct EkCmdSenderSlot {
    std::unique_ptr<EkCmdSender> instance;
    std::once_flag created;
    std::atomic<int> netType{E_NetLinkRawSocket};
    std::atomic<bool> shutAll{false};
    // Wakes the pauses that end at a stop (WaitForShutAll).
    std::mutex shutAllLock;
    std::condition_variable shutAllRaised;
    std::atomic<int> sessionRandom{0};
    std::atomic<std::uint8_t> headIdHigh{0};
    std::atomic<std::uint8_t> headIdLow{0};

    // Guards the map and the handle index; never held while a link's
    // exchange lock is awaited.
    std::shared_mutex mapLock;
    std::map<int, BoardLinks> linkMap;
    std::map<void*, LinkPtr> handles;

    std::mutex jobParamsLock;
    std::map<int, std::unique_ptr<JobParamBlock>> jobParams;

    ~EkCmdSenderSlot()
    {
        std::map<void*, LinkPtr> left;
        {
            std::unique_lock<std::shared_mutex> guard(mapLock);
            linkMap.clear();
            left.swap(handles);
        }
        for (auto& entry : left) {
            std::lock_guard<std::recursive_mutex> hold(entry.second->exchange);
            if (entry.second->handle == nullptr)
                continue;
            E_NetError err = E_NetErrNone;
            Net_Close(entry.second->handle, &err);
            Net_Delete(entry.second->handle, &err);
            entry.second->handle = nullptr;
        }
    }
};

namespace {

EK_STARTUP_ROW(CmdSender) EkCmdSenderSlot s_sender;

} // namespace

namespace ekcmd {

LinkPtr FindLinkObject(int boardOrder, const std::string& name)
{
    std::shared_lock<std::shared_mutex> guard(s_sender.mapLock);
    const auto board = s_sender.linkMap.find(boardOrder);
    if (board == s_sender.linkMap.end())
        return nullptr;
    const auto link = board->second.find(name);
    return link == board->second.end() ? nullptr : link->second;
}

LinkPtr LinkOfHandle(void* handle)
{
    if (handle == nullptr)
        return nullptr;
    std::shared_lock<std::shared_mutex> guard(s_sender.mapLock);
    const auto found = s_sender.handles.find(handle);
    return found == s_sender.handles.end() ? nullptr : found->second;
}

LinkPtr CreateLink()
{
    void* handle = Net_Create();
    if (handle == nullptr)
        return nullptr;
    auto link = std::make_shared<Link>(handle);
    std::unique_lock<std::shared_mutex> guard(s_sender.mapLock);
    s_sender.handles[handle] = link;
    return link;
}

void* BeginRelease(const LinkPtr& link, int boardOrder, const std::string& name, bool log)
{
    if (!link)
        return nullptr;
    // No hold is granted from here on, also not to a thread that already
    // waits for the link's lock: a retrying command ends at its next attempt
    // instead of queueing in front of this release again, and nothing more
    // goes out on the link while its library closes it. Only the first
    // release of a link closes and deletes it.
    if (link->closing.exchange(true))
        return nullptr;
    void* const handle = link->handle;
    if (handle != nullptr && log)
        qDebug("Release socket (%d) [%s]", boardOrder, name.c_str());
    return handle;
}

void FinishRelease(const LinkPtr& link, void* handle, int boardOrder, const std::string& name, bool log)
{
    if (!link || handle == nullptr)
        return;
    // Closed before the lock is taken: the exchange in flight may be waiting
    // for a quiet board (7 s for a reply, 10 s after a swath's data), and the
    // close ends that wait, so the window that releases does not sit it out.
    E_NetError err = E_NetErrNone;
    if (!Net_Close(handle, &err) && log)
        qWarning("Net_Close socket (%d) [%s] error (%d)", boardOrder, name.c_str(), int(err));
    {
        // Out of the index before it is deleted: whoever reaches a handle
        // through the index without holding its link (ShutAllSendCmd) finds
        // it whole or not at all.
        std::unique_lock<std::shared_mutex> guard(s_sender.mapLock);
        const auto found = s_sender.handles.find(handle);
        if (found != s_sender.handles.end() && found->second == link)
            s_sender.handles.erase(found);
    }
    // Waits for the exchange in flight to let go of the link.
    std::lock_guard<std::recursive_mutex> hold(link->exchange);
    err = E_NetErrNone;
    if (!Net_Delete(handle, &err) && log)
        qWarning("Net_Delete socket (%d) [%s] error (%d)", boardOrder, name.c_str(), int(err));
    link->handle = nullptr;
}

void DestroyLink(const LinkPtr& link, int boardOrder, const std::string& name, bool log)
{
    FinishRelease(link, BeginRelease(link, boardOrder, name, log), boardOrder, name, log);
}

namespace {

// The link that keeps the hearing of the board `link` is filed under.
template <class Use>
auto WithHearing(Link& link, Use use)
{
    const int board = link.boardOrder.load();
    const LinkPtr keeper = board >= 0 ? FindLinkObject(board, kLinkDefault) : nullptr;
    return use(keeper ? keeper->hearing : link.hearing);
}

} // namespace

void BoardReplied(Link& link)
{
    WithHearing(link, [](BoardHearing& h) { h.replied(BoardSilence::Time()); });
}

void BoardUnanswered(Link& link, BoardHearing::Time askedAt)
{
    WithHearing(link, [askedAt](BoardHearing& h) { h.unanswered(askedAt); });
}

std::optional<BoardHearing::Time> BoardSilentSince(Link& link)
{
    return WithHearing(link, [](BoardHearing& h) { return h.silentSince(); });
}

void AnswerTaken(Link& link, std::uint16_t number)
{
    link.lastAnswerNumber = number;
    WithHearing(link, [number](BoardHearing& h) { h.answerTaken(number); });
}

void AnswerTaken(Link& link, const std::uint8_t* reply, int got)
{
    const std::size_t sn = offsetof(CMDHeader, Sn);
    AnswerTaken(link, got >= 0 && static_cast<std::size_t>(got) >= sn + 2 ? plat::loadLe16(reply + sn)
                                                                           : std::uint16_t(0));
}

bool IsLastAnswerNumber(Link& link, std::uint16_t number)
{
    return link.lastAnswerNumber.load() == int(number)
        || WithHearing(link, [](BoardHearing& h) { return h.lastAnswerNumber(); }) == int(number);
}

bool BesideRequest(Link& link, std::uint16_t number, std::uint16_t other)
{
    return WithHearing(link, [&](BoardHearing& h) { return h.besideRequest(number, other); });
}

void MapBoard(int boardOrder, BoardLinks links)
{
    BoardLinks replaced;
    {
        std::unique_lock<std::shared_mutex> guard(s_sender.mapLock);
        BoardLinks& slot = s_sender.linkMap[boardOrder];
        replaced.swap(slot);
        for (auto& entry : links)
            if (entry.second)
                entry.second->boardOrder.store(boardOrder);
        slot = std::move(links);
    }
    for (auto& entry : replaced)
        DestroyLink(entry.second, boardOrder, entry.first, true);
}

LinkSession::LinkSession(LinkPtr link) : m_link(std::move(link))
{
    if (!m_link || m_link->closing.load())
        return;
    m_lock = std::unique_lock<std::recursive_mutex>(m_link->exchange);
    // Marked while this thread waited for the lock: the release that marked
    // it goes first.
    if (m_link->closing.load())
        m_lock.unlock();
}

namespace {

// The sequence number of a command frame of this protocol, none for
// anything else.
std::optional<std::uint16_t> CommandNumber(const void* data, std::size_t len, std::uint16_t* index)
{
    const auto* frame = static_cast<const std::uint8_t*>(data);
    std::uint16_t tag = 0;
    std::uint8_t headLen = 0;
    std::uint8_t items = 0;
    std::uint16_t total = 0;
    if (!ReadCmdHeader(frame, len, &tag, index, &headLen, &items, &total) || tag != CMDHEAD_TAG
        || len < offsetof(CMDHeader, Sn) + 2)
        return std::nullopt;
    return plat::loadLe16(frame + offsetof(CMDHeader, Sn));
}

} // namespace

LinkSession::LinkSession(LinkPtr link, bool dropStale, const std::function<bool()>& stopWaiting)
    : m_link(std::move(link))
{
    if (!m_link || m_link->closing.load())
        return;
    if (!stopWaiting) {
        m_lock = std::unique_lock<std::recursive_mutex>(m_link->exchange);
    } else {
        std::unique_lock<std::recursive_mutex> lock(m_link->exchange, std::defer_lock);
        while (!lock.try_lock() && !m_link->closing.load() && !stopWaiting())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (lock.owns_lock())
            m_lock = std::move(lock);
    }
    // Marked while this thread waited for the lock: the release that marked
    // it goes first.
    if (m_lock.owns_lock() && m_link->closing.load())
        m_lock.unlock();
    if (!dropStale || !valid())
        return;
    E_NetError ignored = E_NetErrNone;
    // What waits is read before it is dropped: a swath acknowledgement
    // among it (a stopped swath answered as the cancel or the next job
    // came) still pays what its copy owes. Read without waiting, and only
    // so many: a board that keeps sending cannot hold the command here.
    constexpr int kMostRead = 64;
    const int whole = timeout();
    if (setTimeout(0, &ignored)) {
        std::uint8_t reply[CMD_FRAME_SIZE];
        for (int i = 0; i < kMostRead; ++i) {
            E_NetError err = E_NetErrNone;
            const int got = read(&err, reply, CMD_FRAME_SIZE);
            if (got <= 0)
                break;
            std::uint16_t index = 0;
            if (CommandNumber(reply, std::size_t(got), &index) && index == CMD_SWATH_CREATE)
                m_link->swathAnswers.passedOver(BoardSilence::ReadTime());
        }
        setTimeout(whole, &ignored);
    }
    cleanRecv(&ignored);
}

std::optional<std::uint16_t> LinkSession::requestNumber(const void* data, std::size_t len) const
{
    // Commands only: data may begin with anything.
    if (m_writeMode == E_NetWriteSwathData || m_writeMode == E_NetWriteData)
        return std::nullopt;
    std::uint16_t index = 0;
    return CommandNumber(data, len, &index);
}

namespace {
std::atomic<EkCmdSender::OwingBoardHeardHook> g_owingBoardHeard{nullptr};
} // namespace

LinkSession::~LinkSession()
{
    if (m_lock.owns_lock())
        m_lock.unlock();
    // Told after the link is let go: whoever the hook starts to send the
    // owed end needs this link, and the reader may be the window's thread.
    if (!m_heard || !m_link)
        return;
    const int board = m_link->boardOrder.load();
    const EkCmdSender::OwingBoardHeardHook hook = g_owingBoardHeard.load();
    if (board >= 0 && hook != nullptr && EkCmdSender::JobEndOwedTo(board) != EkCmdSender::JobEndOwed::None)
        hook(board);
}

bool LinkSession::setWriteMode(int mode, E_NetError* err)
{
    const bool set = valid() && Net_IOCtl(m_link->handle, err, E_NetIOSetWriteMode, mode);
    m_writeMode = set ? mode : -1;
    return set;
}

bool LinkSession::setTimeout(int ms, E_NetError* err)
{
    return valid() && Net_IOCtl(m_link->handle, err, E_NetIOSetTimeout, ms);
}

int LinkSession::timeout() const
{
    const int ms = valid() ? Net_ReadTimeoutOf(m_link->handle) : -1;
    return ms >= 0 ? ms : kReadTimeoutMs;
}

bool LinkSession::cleanRecv(E_NetError* err)
{
    return valid() && Net_IOCtl(m_link->handle, err, E_NetIOCleanRecvBuffer);
}

int LinkSession::write(E_NetError* err, const void* data, unsigned len)
{
    if (!valid()) {
        if (err != nullptr)
            *err = E_NetErrNotReady;
        return -1;
    }
    const std::optional<std::uint16_t> sn = requestNumber(data, len);
    // The board's list across its links is noted before the write: the
    // board may answer before this thread runs again, and another link's
    // command may read that answer meanwhile (BoardHearing::besideRequest).
    if (sn)
        WithHearing(*m_link, [&](BoardHearing& h) { h.requestSent(*sn); });
    const int written = Net_Write(m_link->handle, err, static_cast<const char*>(data), len);
    if (written > 0 && sn)
        m_link->swathAnswers.requestSent(*sn);
    return written;
}

int LinkSession::read(E_NetError* err, void* buffer, unsigned size)
{
    if (!valid()) {
        if (err != nullptr)
            *err = E_NetErrNotReady;
        return -1;
    }
    const int got = Net_Read(m_link->handle, err, static_cast<char*>(buffer), size);
    if (got > 0) {
        m_heard = true;
        BoardReplied(*m_link);
    }
    // Nothing within the read timeout: the library leaves its error word at
    // "no error"; the board went quiet, and the error word says so.
    if (got == 0 && err != nullptr && *err == E_NetErrNone)
        *err = E_NetErrReplyTimeout;
    return got;
}

Exchange ExchangeOnLink(const LinkPtr& link, bool built, const std::uint8_t* request, std::uint32_t length,
                        std::uint8_t* reply, int* got, E_NetError* err)
{
    LinkSession session = CommandLink(link).hold();
    if (!session.valid())
        return Exchange::NoLink;
    if (!built)
        return Exchange::NotBuilt;
    std::memset(reply, 0, CMD_FRAME_SIZE);
    if (!session.setWriteMode(E_NetWriteCmd, err))
        return Exchange::SendFailed;
    // A state query (the heartbeat's, on "para") waiting for its reply is
    // the board's silence under way until the board replies, as a print
    // command's is.
    BoardUnanswered(*link, BoardSilence::Time());
    if (session.write(err, request, length) != static_cast<int>(length))
        return Exchange::SendFailed;
    if (!session.setWriteMode(E_NetWriteCmd, err))
        return Exchange::RecvFailed;
    *got = session.read(err, reply, CMD_FRAME_SIZE);
    return *got > 0 ? Exchange::Replied : Exchange::RecvFailed;
}

} // namespace ekcmd

// ---- instance and state ---------------------------------------------------

EkCmdSender* EkCmdSender::GetInstance()
{
    std::call_once(s_sender.created, [] {
        s_sender.instance.reset(new EkCmdSender());
        if (HasParam("app.network.type"))
            s_sender.netType = GetParamInt("app.network.type");
        qDebug("CmdSender::s_netType: %d", s_sender.netType.load());
    });
    return s_sender.instance.get();
}

int EkCmdSender::GetNetType()
{
    return s_sender.netType.load();
}

std::uint16_t EkCmdSender::GetHeaderId()
{
    return static_cast<std::uint16_t>((s_sender.headIdHigh.load(std::memory_order_relaxed) << 8)
                                      | s_sender.headIdLow.load(std::memory_order_relaxed));
}

void EkCmdSender::SetHeaderIdBytes(std::uint8_t high, std::uint8_t low)
{
    s_sender.headIdHigh.store(high, std::memory_order_relaxed);
    s_sender.headIdLow.store(low, std::memory_order_relaxed);
}

bool EkCmdSender::FindLink(int boardOrder, void*& link, const std::string& name)
{
    LinkPtr found = FindLinkObject(boardOrder, name);
    if (!found)
        return false;
    link = found->handle;
    return true;
}

bool EkCmdSender::FindDefaultLink(int boardOrder, void*& link)
{
    return FindLink(boardOrder, link, kLinkDefault);
}

bool EkCmdSender::FindParaLink(int boardOrder, void*& link)
{
    LinkPtr found = FindLinkObject(boardOrder, kLinkPara);
    if (!found)
        return false;
    LinkSession session(found);
    E_NetError err = E_NetErrNone;
    session.cleanRecv(&err);
    link = found->handle;
    return true;
}

namespace {

constexpr std::uint64_t OwedMark(EkCmdSender::JobEndOwed end, std::uint32_t session)
{
    return (std::uint64_t(static_cast<std::uint32_t>(end)) << 32) | session;
}

EkCmdSender::JobEndOwed OwedOf(std::uint64_t mark, std::uint32_t* session)
{
    if (session != nullptr)
        *session = static_cast<std::uint32_t>(mark);
    return static_cast<EkCmdSender::JobEndOwed>(mark >> 32);
}

} // namespace

bool EkCmdSender::OweJobEnd(int boardOrder, JobEndOwed end, std::uint32_t session)
{
    const LinkPtr link = FindLinkObject(boardOrder, kLinkDefault);
    if (!link || end == JobEndOwed::None)
        return false;
    std::uint64_t none = 0;
    if (link->owedJobEnd.compare_exchange_strong(none, OwedMark(end, session)))
        qDebug("job end %d of job %u owed to board %d until it is heard", static_cast<int>(end), session,
               boardOrder);
    return true;
}

EkCmdSender::JobEndOwed EkCmdSender::JobEndOwedTo(int boardOrder, std::uint32_t* session)
{
    const LinkPtr link = FindLinkObject(boardOrder, kLinkDefault);
    return OwedOf(link ? link->owedJobEnd.load() : 0, session);
}

EkCmdSender::JobEndOwed EkCmdSender::TakeJobEndOwed(int boardOrder, std::uint32_t* session)
{
    const LinkPtr link = FindLinkObject(boardOrder, kLinkDefault);
    return OwedOf(link ? link->owedJobEnd.exchange(0) : 0, session);
}

void EkCmdSender::SetOwingBoardHeardHook(OwingBoardHeardHook hook)
{
    g_owingBoardHeard.store(hook);
}

bool EkCmdSender::SetCommandReadTimeout(int boardOrder, const std::string& name, int ms)
{
    LinkPtr found = FindLinkObject(boardOrder, name);
    if (!found)
        return false;
    found->commandReadMs.store(ms);
    LinkSession session(found);
    E_NetError err = E_NetErrNone;
    return session.setTimeout(ms, &err);
}

unsigned EkCmdSender::GetBoardCount()
{
    std::shared_lock<std::shared_mutex> guard(s_sender.mapLock);
    return static_cast<unsigned>(s_sender.linkMap.size());
}

int EkCmdSender::NewSessionRandom()
{
    // Seeded anew by the second, a job begun within the second of a job
    // before would draw that job's number again, and the boards tell a job's
    // answers by it (a late answer of the job before would pass for this
    // job's): within one second the generator goes on instead.
    static std::time_t seeded = 0;
    const std::time_t now = std::time(nullptr);
    if (now != seeded) {
        std::srand(static_cast<unsigned>(now));
        seeded = now;
    }
    const int previous = s_sender.sessionRandom.load();
    int next = std::rand();
    while (next == previous)
        next = std::rand();
    s_sender.sessionRandom = next;
    return next;
}

int EkCmdSender::GetSessionRandom()
{
    return s_sender.sessionRandom.load();
}

void EkCmdSender::ShutAllSendCmd()
{
    qDebug("CmdSender::ShutAllSendCmd");
    {
        // Under the lock, so that a pause between its look at the flag and
        // its wait cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(s_sender.shutAllLock);
        s_sender.shutAll.store(true, std::memory_order_relaxed);
    }
    s_sender.shutAllRaised.notify_all();
    // A swath's data on its way ends at once: its send holds the link (the
    // one the job's cancel goes out on) until the board has every byte, and
    // a board that keeps asking for one place never has. The request needs
    // no hold of the link; a handle still indexed here is not deleted
    // before the index lets it go (FinishRelease).
    std::shared_lock<std::shared_mutex> guard(s_sender.mapLock);
    for (const auto& entry : s_sender.handles) {
        E_NetError ignored = E_NetErrNone;
        Net_IOCtl(entry.first, &ignored, E_NetIOCancelData);
    }
}

namespace {
std::atomic<int> g_swathReadTimeoutMs{0};
} // namespace

void EkCmdSender::SetSwathReadTimeout(int ms)
{
    g_swathReadTimeoutMs.store(ms > 0 ? ms : 0);
}

int EkCmdSender::SwathReadTimeout()
{
    const int ms = g_swathReadTimeoutMs.load();
    return ms > 0 ? ms : kResendTimeoutMs;
}

namespace {
std::atomic<EkCmdSender::SwathStepHook> g_swathStepHook{nullptr};
} // namespace

void EkCmdSender::SetSwathStepHook(SwathStepHook hook)
{
    g_swathStepHook.store(hook);
}

void EkCmdSender::AtSwathStep(int boardOrder, std::uint32_t swathCounter, SwathStep step)
{
    if (const SwathStepHook hook = g_swathStepHook.load())
        hook(boardOrder, swathCounter, step);
}

bool EkCmdSender::IsShutAllSendCmd()
{
    return s_sender.shutAll.load(std::memory_order_relaxed);
}

bool EkCmdSender::WaitForShutAll(std::chrono::steady_clock::time_point until)
{
    if (!IsShutAllSendCmd() && BoardSilence::PauseOnStepped(until))
        return IsShutAllSendCmd();
    std::unique_lock<std::mutex> guard(s_sender.shutAllLock);
    return s_sender.shutAllRaised.wait_until(guard, until, [] { return IsShutAllSendCmd(); });
}

void EkCmdSender::ClearShutAllSendCmd()
{
    s_sender.shutAll.store(false, std::memory_order_relaxed);
}

void EkCmdSender::ReleaseAllAdapt()
{
    GetInstance();
    if (!IsShutAllSendCmd())
        ShutAllSendCmd();
    std::map<int, BoardLinks> released;
    {
        std::unique_lock<std::shared_mutex> guard(s_sender.mapLock);
        released.swap(s_sender.linkMap);
    }
    // Every exchange in flight ends before its link goes; lookups from now
    // on find no board. Every link is marked first, in order, so none of
    // them takes another command while the others close.
    struct Release {
        LinkPtr link;
        void* handle;
        int board;
        std::string name;
    };
    std::vector<Release> releases;
    for (auto& board : released)
        for (auto& link : board.second)
            releases.push_back({link.second, BeginRelease(link.second, board.first, link.first, true), board.first,
                                link.first});
    // The links close side by side: a quiet board leaves each close waiting
    // for its handshake (about a second), which one after another would add
    // up to seconds a board.
    std::vector<std::thread> closers;
    for (Release& r : releases) {
        if (r.handle == nullptr)
            continue;
        try {
            closers.emplace_back([&r] { FinishRelease(r.link, r.handle, r.board, r.name, true); });
        } catch (const std::system_error&) {
            FinishRelease(r.link, r.handle, r.board, r.name, true);
        }
    }
    for (std::thread& closer : closers)
        closer.join();
}

bool EkCmdSender::ResetCmdSn()
{
    ClearCmdSn(0);
    return true;
}

E_ProcessVerdict EkCmdSender::ClassifyCmdState(E_CMDStateCode state)
{
    switch (static_cast<int>(state)) {
    case 0: case 7: case 8: case 9: case 10: case 15: case 16: case 17:
        return Retry;
    case 12: case 13: case 14:
        return Done;
    default:
        // 1-6, 11, 18 and every state the rule does not know: retrying an
        // answer nobody understands would never end.
        return Fail;
    }
}

E_ProcessVerdict EkCmdSender::ClassifyNetError(E_NetError error)
{
    switch (static_cast<int>(error)) {
    case 0: case 7:
        return Retry;
    case E_NetErrReplyTimeout:
        // Asked again: a reply may have been lost on the way. The retrying
        // commands bound for how long (kQuietBoardLimit).
        return Retry;
    case 5:
        return Done;
    default:
        // 1-4, 6 and every other error the rule does not know (8-10 included).
        return Fail;
    }
}

JobParamBlock& EkCmdSender::GetJobParams(int boardOrder)
{
    std::lock_guard<std::mutex> guard(s_sender.jobParamsLock);
    std::unique_ptr<JobParamBlock>& block = s_sender.jobParams[boardOrder];
    if (!block) {
        // Zeroed by its value-initialisation: a second pass over its
        // megabytes would only cost time.
        block = std::make_unique<JobParamBlock>();
    }
    return *block;
}

// ---- exchange steps -------------------------------------------------------

namespace {

bool SendStep(E_NetError* err, const char* data, int len, void* handle, int mode, int* written = nullptr)
{
    LinkSession session(LinkOfHandle(handle));
    if (!session.valid()) {
        if (err != nullptr)
            *err = E_NetErrNotReady;
        return false;
    }
    if (!session.setWriteMode(mode, err))
        return false;
    const int n = session.write(err, data, static_cast<unsigned>(len));
    if (written != nullptr)
        *written = n;
    return n == len;
}

bool RecvStep(E_NetError* err, char* buf, int& got, int size, void* handle, int mode, int timeoutMs)
{
    LinkSession session(LinkOfHandle(handle));
    if (!session.valid()) {
        if (err != nullptr)
            *err = E_NetErrNotReady;
        return false;
    }
    if (timeoutMs > 0)
        session.setTimeout(timeoutMs, err);
    if (!session.setWriteMode(mode, err))
        return false;
    got = session.read(err, buf, static_cast<unsigned>(size));
    return got > 0;
}

// Whether the link's last data send put its last byte out; true where the
// link cannot tell (the send may have carried every byte).
bool DataLeftWhole(void* handle)
{
    LinkSession session(LinkOfHandle(handle));
    if (!session.valid())
        return false;
    int whole = 1;
    E_NetError ignored = E_NetErrNone;
    if (!Net_IOCtl(handle, &ignored, E_NetIODataLeftWhole, &whole))
        return true;
    return whole != 0;
}

bool SwathCmdSend(E_NetError* err, const char* data, int len, void* handle)
{
    LinkSession session(LinkOfHandle(handle));
    if (!session.valid()) {
        if (err != nullptr)
            *err = E_NetErrNotReady;
        return false;
    }
    if (!session.setWriteMode(E_NetWriteSwathCmd, err)) {
        qDebug("Net_IOCtl err ======================================");
        return false;
    }
    const int written = session.write(err, data, static_cast<unsigned>(len));
    if (written == len)
        return true;
    if (err != nullptr && (*err == E_NetErrSendRefused || (*err == E_NetErrNone && written == -1)))
        *err = E_NetErrNotReady;
    // No acknowledgement within the link's window: the board said nothing.
    if (err != nullptr && *err == E_NetErrNone && written == 0)
        *err = E_NetErrReplyTimeout;
    qDebug("ires = %d   errorcode = %d", written, err != nullptr ? int(*err) : 0);
    return false;
}

} // namespace

bool EkCmdSender::Send_CmdNoResend(E_NetError* err, char* data, int len, void*& link)
{
    return SendStep(err, data, len, link, E_NetWriteCmd);
}

bool EkCmdSender::Send_CmdResend(E_NetError* err, char* data, int len, void*& link)
{
    return SendStep(err, data, len, link, E_NetWriteCmdResend);
}

bool EkCmdSender::Send_SwathCmdNoResend(E_NetError* err, char* data, int len, void*& link)
{
    return SwathCmdSend(err, data, len, link);
}

bool EkCmdSender::Send_SwathCmdResend(E_NetError* err, char* data, int len, void*& link)
{
    int written = -1;
    const bool ok = SendStep(err, data, len, link, E_NetWriteSwathCmdResend, &written);
    if (!ok && err != nullptr && *err == E_NetErrSendRefused)
        *err = E_NetErrNotReady;
    // No acknowledgement within the link's window: the board said nothing.
    if (!ok && err != nullptr && *err == E_NetErrNone && written == 0)
        *err = E_NetErrReplyTimeout;
    return ok;
}

bool EkCmdSender::Send_SwathData(E_NetError* err, char* data, int len, void*& link, bool* lastByteLeft)
{
    const bool sent = SendStep(err, data, len, link, E_NetWriteSwathData);
    if (lastByteLeft != nullptr)
        *lastByteLeft = sent || DataLeftWhole(link);
    return sent;
}

bool EkCmdSender::Recv_CmdNoResend(E_NetError* err, char* buf, int& got, int size, void*& link)
{
    return RecvStep(err, buf, got, size, link, E_NetWriteCmd, 0);
}

bool EkCmdSender::Recv_CmdResend(E_NetError* err, char* buf, int& got, int size, void*& link)
{
    return RecvStep(err, buf, got, size, link, E_NetWriteCmdResend, kResendTimeoutMs);
}

bool EkCmdSender::Recv_SwathCmdNoResend(E_NetError* err, char* buf, int& got, int size, void*& link)
{
    return RecvStep(err, buf, got, size, link, E_NetWriteSwathCmd, 0);
}

bool EkCmdSender::Recv_SwathCmdResend(E_NetError* err, char* buf, int& got, int size, void*& link)
{
    return RecvStep(err, buf, got, size, link, E_NetWriteCmdResend, kResendTimeoutMs);
}

bool EkCmdSender::Recv_SwathData(E_NetError* err, char* buf, int& got, int size, void*& link)
{
    return RecvStep(err, buf, got, size, link, E_NetWriteSwathData, 0);
}

// ---- by board and by name -------------------------------------------------

namespace {

template <class Step>
bool ByBoard(unsigned* err, int boardOrder, const std::string& name, Step step)
{
    void* link = nullptr;
    if (!EkCmdSender::FindLink(boardOrder, link, name)) {
        if (err != nullptr)
            *err = kNoLinkError;
        return false;
    }
    E_NetError netErr = E_NetErrNone;
    const bool ok = step(&netErr, link);
    if (!ok && err != nullptr)
        *err = static_cast<unsigned>(netErr);
    return ok;
}

} // namespace

bool EkCmdSender::Send_CmdNoResendByBoard(unsigned* err, int boardOrder, char* data, int len)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Send_CmdNoResend(e, data, len, l); });
}

bool EkCmdSender::Send_CmdResendByBoard(unsigned* err, int boardOrder, char* data, int len)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Send_CmdResend(e, data, len, l); });
}

bool EkCmdSender::Send_SwathCmdNoResendByBoard(unsigned* err, int boardOrder, char* data, int len)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Send_SwathCmdNoResend(e, data, len, l); });
}

bool EkCmdSender::Send_SwathCmdResendByBoard(unsigned* err, int boardOrder, char* data, int len)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Send_SwathCmdResend(e, data, len, l); });
}

bool EkCmdSender::Recv_CmdNoResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Recv_CmdNoResend(e, buf, got, size, l); });
}

bool EkCmdSender::Recv_CmdResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Recv_CmdResend(e, buf, got, size, l); });
}

bool EkCmdSender::Recv_SwathCmdNoResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Recv_SwathCmdNoResend(e, buf, got, size, l); });
}

bool EkCmdSender::Recv_SwathCmdResendByBoard(unsigned* err, int boardOrder, char* buf, int& got, int size)
{
    return ByBoard(err, boardOrder, kLinkDefault,
                   [&](E_NetError* e, void*& l) { return Recv_SwathCmdResend(e, buf, got, size, l); });
}

bool EkCmdSender::Send_CmdNoResendByName(const std::string& name, unsigned* err, int boardOrder, char* data,
                                         int len)
{
    return ByBoard(err, boardOrder, name,
                   [&](E_NetError* e, void*& l) { return Send_CmdNoResend(e, data, len, l); });
}

bool EkCmdSender::Recv_CmdNoResendByName(const std::string& name, unsigned* err, int boardOrder, char* buf,
                                         int* got, int size, bool clean)
{
    return ByBoard(err, boardOrder, name, [&](E_NetError* e, void*& l) {
        // The clean and the read are one hold on the link.
        LinkSession session(LinkOfHandle(l));
        if (clean) {
            E_NetError ignored = E_NetErrNone;
            session.cleanRecv(&ignored);
        }
        int n = 0;
        const bool ok = Recv_CmdNoResend(e, buf, n, size, l);
        if (got != nullptr)
            *got = n;
        return ok;
    });
}

bool EkCmdSender::CleanRecvByName(const std::string& name, unsigned* err, int boardOrder)
{
    return ByBoard(err, boardOrder, name, [&](E_NetError*, void*& l) {
        LinkSession session(LinkOfHandle(l));
        E_NetError ignored = E_NetErrNone;
        session.cleanRecv(&ignored);
        return true;
    });
}

// ---- raw frames of the parameter model ------------------------------------

bool EkCmdSender::SendRawData(unsigned short cmdIndex, unsigned char keyNum, const std::vector<unsigned char>& send,
                              std::vector<unsigned char>& recv, unsigned char flag)
{
    GetInstance();
    E_CMDStateCode state = E_CMDState_NoError;
    std::uint8_t request[CMD_FRAME_SIZE];
    std::uint32_t length = 0;
    // A payload that does not fit a frame fails the build; its count must
    // not be cut to 16 bits into something that would.
    const bool built = send.size() <= CMD_FRAME_SIZE
        && CMD_RawData_FillSend(&state, request, CMD_FRAME_SIZE, cmdIndex, keyNum, GetNextCmdSn(0), GetHeaderId(),
                                kDeviceAddress, send.data(), static_cast<std::uint16_t>(send.size()), flag, &length);

    // Stale replies are dropped before the request goes out: dropping them
    // after the write would also drop a reply that came back quickly.
    LinkSession session = CommandLink(0, kLinkDefault).hold();
    if (!session.valid()) {
        qCritical("not find sockets");
        return false;
    }
    if (!built)
        return false;

    std::uint8_t reply[CMD_FRAME_SIZE];
    std::memset(reply, 0, sizeof reply);
    E_NetError err = E_NetErrNone;
    if (!session.setWriteMode(E_NetWriteCmd, &err)
        || session.write(&err, request, length) != static_cast<int>(length)) {
        qCritical("SendRawData Send_Cmd error %d", int(err));
        return false;
    }
    int got = 0;
    if (!session.setWriteMode(E_NetWriteCmd, &err) || (got = session.read(&err, reply, CMD_FRAME_SIZE)) <= 0) {
        qCritical("SendRawData Recv_Cmd error %d", int(err));
        return false;
    }
    if (CMD_RawData_AnalysisRecv(&state, reply, static_cast<std::size_t>(got), cmdIndex, keyNum, &recv))
        return true;
    qCritical("### CMD_RawData_AnalysisRecv failed: error(%d)", int(state));
    qCritical("### CMD_RawData_AnalysisRecv send: %s", BytesToHex(request, length).c_str());
    qCritical("### CMD_RawData_AnalysisRecv recv: %s", BytesToHex(reply, static_cast<std::size_t>(got)).c_str());
    return false;
}
