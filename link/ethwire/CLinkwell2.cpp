/*
 * Runs a link from construction to close, and supplies the raw sends and the TCP side channel its
 * transfers use. Open claims the board, opens the raw socket, starts the receiver, shakes hands
 * and starts three threads; only then does the link count as open. Close goes the other way: it
 * ends the threads, then takes the send and control locks, says goodbye to the board and drops the
 * sockets. Raw sends share the endpoint lock, which opening and closing the socket take
 * exclusively. The stop flag, its condition variable and the receiver's wake-up together end the
 * threads.
 */
#include "ethwire/CLinkwell2.h"

#include "ethwire/LinkFragments.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <shared_mutex>

using namespace ethwire;
using std::chrono::milliseconds;

namespace {

// Per process: every link of the process fragments alike.
std::atomic<std::uint32_t> g_mtu{kDefaultMtu};

// Held through the whole probe, so a second link constructed meanwhile waits instead of probing as
// well.
std::mutex g_probeLock;
bool g_probed = false;

// What the two acknowledgement threads answer.
constexpr std::uint32_t kResendKinds = kindBit(BoardPacketKind::ResendRequest);
// These masks serve both the receiver's interest and the threads' AckDuty, so a thread is woken
// for the same kinds it accepts.
constexpr std::uint32_t kNoticeKinds = kindBit(BoardPacketKind::Notice41) | kindBit(BoardPacketKind::Notice44);

plat::UserMessage threadStartFailed()
{
    return plat::bilingualMessage("Open thread failed", PLAT_TRANSLATE_NOOP("UserMessage", "线程开启失败"));
}

void addNetworkError(UserMessages& told, int error)
{
    char text[64];
    std::snprintf(text, sizeof text, "NetworkError: %d", error);
    told.addError(text);
}

// Raw sockets need root or CAP_NET_RAW. The user hears about it once per
// process; every later raw socket simply fails to open.
void ProbeRawSocket(UserMessages& told)
{
    std::lock_guard<std::mutex> guard(g_probeLock);
    if (g_probed)
        return;
    // Set before the outcome is known, so a failed probe is not repeated either.
    g_probed = true;
    int error = 0;
    Socket probe = openRawLinkSocket(CLinkwell2::kProtocol, INADDR_ANY, error);
    if (probe.valid())
        return;
    if (error == EPERM || error == EACCES)
        told.add(plat::bilingualMessage("Permission denied.Please run it as administrator!",
                                        PLAT_TRANSLATE_NOOP("UserMessage", "权限不足，请以管理员身份运行程序!"),
                                        plat::MessageKind::Error, /*mainlandOnly=*/true));
    else
        addNetworkError(told, error);
}

} // namespace

// Gives each reader a receive buffer of its own, and each acknowledgement thread a send buffer, so
// threads working at the same time do not overwrite one another's datagrams. A failed raw-socket
// probe is only reported; construction goes on, and opening the socket fails later.
CLinkwell2::CLinkwell2(const LinkOptions& options)
    : m_options(options)
    , m_claims(options.claimStore)
    , m_sendBuffer(kBufferSize, 0)
    , m_secondAckBuffer(kBufferSize, 0)
    , m_firstAckBuffer(kBufferSize, 0)
    , m_openRequest(kBufferSize, 0)
    , m_messageReceive(kBufferSize, 0)
    , m_secondAckReceive(kBufferSize, 0)
    , m_controlReceive(kBufferSize, 0)
    , m_firstAckReceive(kBufferSize, 0)
    , m_receiver(options.startThread)
{
    // Each reader serves one duty; the receiver wakes it only for the
    // packets of that duty.
    m_receiver.SetInterest(Reader::Control, kindBit(BoardPacketKind::OpenAnswer)
                                                | kindBit(BoardPacketKind::CloseAnswer)
                                                | kindBit(BoardPacketKind::SwathAck));
    m_receiver.SetInterest(Reader::Resend, kResendKinds);
    m_receiver.SetInterest(Reader::Message, kindBit(BoardPacketKind::MessageFragment));
    m_receiver.SetInterest(Reader::Notice, kNoticeKinds);
    UserMessages told;
    ProbeRawSocket(told);
    told.show();
}

// The port claim goes last, so the number stays claimed while the close handshake still carries
// it. On a link that is not open, Close returns at once.
CLinkwell2::~CLinkwell2()
{
    Close();
    ReleaseLocalPort();
}

// The caller owns the link and deletes it. A std::exception during construction, such as a failed
// allocation, becomes null, and a link that gets no port number is deleted here.
CLinkwell2* CLinkwell2::Create(const LinkOptions& options)
{
    CLinkwell2* link = nullptr;
    try {
        link = new CLinkwell2(options);
    } catch (const std::exception&) {
        return nullptr;
    }
    if (!link->ClaimLocalPort()) {
        delete link;
        return nullptr;
    }
    return link;
}

std::uint32_t CLinkwell2::CurrentMtu()
{
    return g_mtu.load();
}

std::size_t CLinkwell2::MaxMessageLength()
{
    return maxMessageLength(g_mtu.load());
}

bool CLinkwell2::ClaimLocalPort()
{
    UserMessages told;
    const bool claimed = m_claims.ClaimLocalPort(told);
    told.show();
    return claimed;
}

void CLinkwell2::ReleaseLocalPort()
{
    m_claims.ReleaseLocalPort();
}

std::uint16_t CLinkwell2::LastCommandId() const
{
    // Waits for a send in progress to release the lock. The cast is needed because m_sendLock is
    // not mutable and this method is const.
    std::unique_lock<MyLock> send(const_cast<MyLock&>(m_sendLock));
    return m_commandIds.last();
}

std::uint8_t CLinkwell2::LastSequence() const
{
    std::unique_lock<MyLock> send(const_cast<MyLock&>(m_sendLock));
    return std::uint8_t(m_sequences.last());
}

// Returns a snapshot: a filter already built does not follow a later change of the connection id,
// so a wait for a new connection needs a new filter.
BoardFilter CLinkwell2::boardFilter() const
{
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    return filter;
}

void CLinkwell2::pauseAfterFailedSend()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// ---------------------------------------------------------------- endpoint

bool CLinkwell2::openRawEndpoint(UserMessages& told)
{
    ProbeRawSocket(told);
    int error = 0;
    Socket raw = openRawLinkSocket(kProtocol, m_endpoint.localIp, error);
    if (!raw.valid()) {
        addNetworkError(told, error);
        return false;
    }
    // Taken before the move hands the socket to m_endpoint, since the receiver still needs the
    // number.
    const int fd = raw.get();
    // Set before the receiver starts, so it begins reading on a socket already narrowed to this
    // board and port.
    keepOnlyFromSourceForPort(fd, m_endpoint.boardIp, portByte());
    {
        // Exclusive, so no thread is inside a raw send while the socket is replaced.
        std::unique_lock<MyLock> endpoint(m_endpointLock);
        m_endpoint.raw = std::move(raw);
    }
    if (!m_receiver.Start(fd, m_endpoint.localIp, m_endpoint.boardIp, m_endpoint.port)) {
        told.add(threadStartFailed());
        std::unique_lock<MyLock> endpoint(m_endpointLock);
        m_endpoint.raw.reset();
        return false;
    }
    return true;
}

void CLinkwell2::closeRawEndpoint()
{
    // The receiver reads from this descriptor, so it must end first; otherwise it could read from
    // a closed number, or one the system has since given to another file.
    m_receiver.Stop();
    std::unique_lock<MyLock> endpoint(m_endpointLock);
    m_endpoint.raw.reset();
}

bool CLinkwell2::sendDatagram(const std::uint8_t* data, std::size_t length)
{
    // Shared, so several threads can send at once, and held through the send so the socket cannot
    // be closed in the middle of it.
    std::shared_lock<MyLock> endpoint(m_endpointLock);
    if (!m_endpoint.raw.valid())
        return false;
    return sendRawDatagram(m_endpoint.raw.get(), m_endpoint.boardIp, data, length);
}

int CLinkwell2::sendDatagrams(const std::uint8_t* const* data, const std::size_t* lengths, int count)
{
    std::shared_lock<MyLock> endpoint(m_endpointLock);
    if (!m_endpoint.raw.valid())
        return -1;
    return sendRawDatagrams(m_endpoint.raw.get(), m_endpoint.boardIp, data, lengths, count);
}

// Tries at least once, then about every millisecond until retryMs has run out. A stoppable caller
// waits on the stop flag instead of sleeping, so stopLinkThreads does not have to sit out the rest
// of the limit.
bool CLinkwell2::sendControl(const std::uint8_t* packet, std::size_t length, std::uint32_t retryMs,
                             bool stoppable)
{
    MyTimer limit(retryMs);
    for (;;) {
        if (sendDatagram(packet, length))
            return true;
        if (limit.Expired())
            return false;
        if (stoppable) {
            if (waitForStop(1))
                return false;
        } else {
            std::this_thread::sleep_for(milliseconds(1));
        }
    }
}

// ---------------------------------------------------------------- open / close

bool CLinkwell2::Open(std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
                      std::uint32_t boardIp, std::uint32_t timeLimitMs)
{
    Close();
    m_localMac = localMac;
    m_boardMac = boardMac;
    m_localIp = localIp;
    m_boardIp = boardIp;
    // A link constructed directly needs ClaimLocalPort before Open; Create has already called it.
    if (m_claims.portNumber() == 0)
        return false;
    UserMessages told;
    const bool opened = openLocked(timeLimitMs, told);
    told.show();
    return opened;
}

// Holds both locks to the end, so no command or reply runs on this link before the handshake is
// settled. A failure after the raw socket is open closes it again here, because Close does nothing
// while m_open is false.
bool CLinkwell2::openLocked(std::uint32_t timeLimitMs, UserMessages& told)
{
    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);

    if (!m_claims.ClaimBoardPort(m_boardMac, told))
        return false;
    m_endpoint.localIp = m_localIp;
    m_endpoint.boardIp = m_boardIp;
    m_endpoint.localMac = m_localMac;
    m_endpoint.boardMac = m_boardMac;
    m_endpoint.port = std::uint16_t(m_claims.portNumber());
    if (!openRawEndpoint(told))
        return false;

    // The connection id is 0 because the board assigns one in its answer. The request is built in
    // the send buffer and then copied to its own, where it stays intact for resending.
    m_openRequestLength = buildHandshake(m_sendBuffer.data(), m_sendBuffer.size(),
                                         HandshakeRequest::Open, 0, portByte());
    std::memcpy(m_openRequest.data(), m_sendBuffer.data(), m_openRequestLength);
    // Both acknowledgement buffers get their transport header now, before the threads that use
    // them exist.
    std::memcpy(m_firstAckBuffer.data(), m_sendBuffer.data(), kTransportHeaderSize);
    std::memcpy(m_secondAckBuffer.data(), m_sendBuffer.data(), kTransportHeaderSize);

    if (handshakeOpen(timeLimitMs)) {
        // Cleared before the threads start: a stop flag left raised would end them at once, and an
        // old resend request could be taken for one in the new connection.
        m_stop = false;
        {
            std::lock_guard<std::mutex> guard(m_resendMutex);
            m_resendRequested = false;
        }
        if (startLinkThreads()) {
            m_open = true;
            return true;
        }
        told.add(threadStartFailed());
        // The threads that did start use the socket: they end before it goes.
        stopLinkThreads();
        m_stop = false;
        m_tcp.reset();
        m_tcpConnected = false;
    }
    closeRawEndpoint();
    return false;
}

bool CLinkwell2::handshakeOpen(std::uint32_t timeLimitMs)
{
    MyTimer limit(timeLimitMs);
    MyTimer sinceSent(kOpenResendIntervalMs);
    if (sendDatagram(m_openRequest.data(), m_openRequestLength))
        sinceSent.Start();
    PacketWait wait(Reader::Control, m_controlReceive, kindBit(BoardPacketKind::OpenAnswer), boardFilter(),
                    &limit);
    // The wait calls this before each read. Only a successful send restarts the interval, so a
    // failed one is tried again before the next read.
    wait.beforeRead = [&] {
        // The address lookup below may take 100 ms at most and no more than the time left: with 40
        // ms remaining it gets 40, with 500 it gets 100.
        if (!sinceSent.Expired())
            return;
        // Refresh the board's hardware address first: a board that came
        // back may answer from another card.
        requestArp(m_localIp, m_boardIp, milliseconds(std::min<std::uint32_t>(limit.Remaining(), 100)));
        if (sendDatagram(m_openRequest.data(), m_openRequestLength))
            sinceSent.Start();
    };
    BoardPacket answer;
    if (!awaitBoardPacket(wait, answer))
        return false;
    const OpenAnswer open = openAnswerOf(answer.datagram.header);
    // From here on boardFilter hands out the new connection id; the wait above was built with the
    // value from before.
    m_connectionId = open.connectionId;
    m_dataAcknowledged = open.dataAcknowledged;
    m_dataOverTcp = open.dataOverTcp;
    return true;
}

// Stops at the first thread that fails to start and leaves the earlier ones running, so the caller
// must then call stopLinkThreads. The duties are captured by value because these locals end with
// the function, while the buffers they point to belong to the link.
bool CLinkwell2::startLinkThreads()
{
    const auto& start = m_options.startThread;
    const AckDuty resends{Reader::Resend, kResendKinds, &m_firstAckReceive, &m_firstAckBuffer};
    const AckDuty notices{Reader::Notice, kNoticeKinds, &m_secondAckReceive, &m_secondAckBuffer};
    return start(m_watchdog, [this] { watchdogThread(); })
        && start(m_firstAckThread, [this, resends] { acknowledgementThread(resends); })
        && start(m_secondAckThread, [this, notices] { acknowledgementThread(notices); });
}

// Leaves m_stop raised, so callers lower it afterwards. It must not run on one of the three
// threads, since a thread cannot join itself.
void CLinkwell2::stopLinkThreads()
{
    {
        // Changed under the mutex, so a thread in waitForStop cannot miss the wake-up between
        // testing the flag and going to sleep.
        std::lock_guard<std::mutex> guard(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    // A thread blocked in the receiver does not wait on m_stopWake and needs this wake-up of its
    // own.
    m_receiver.WakeReaders();
    for (std::thread* t : {&m_watchdog, &m_firstAckThread, &m_secondAckThread})
        if (t->joinable())
            t->join();
}

// True as soon as a stop is asked for, also when it was raised before the call; false once the
// full time has passed. Testing the flag on waking keeps a spurious wake-up from counting as a
// stop.
bool CLinkwell2::waitForStop(std::uint32_t ms)
{
    std::unique_lock<std::mutex> guard(m_stopMutex);
    return m_stopWake.wait_for(guard, milliseconds(ms), [this] { return m_stop.load(); });
}

void CLinkwell2::Close()
{
    if (!m_open.load())
        return;
    m_tcpSendFailures = 0;
    // Raised before the locks are requested, so a wait that holds one of them gives up and
    // releases it.
    m_closing = true;
    {
        // Taken so that a data send between its look at the flag and its
        // wait cannot miss the wake-up.
        std::lock_guard<std::mutex> guard(m_resendMutex);
    }
    m_resendArrived.notify_all();
    // The threads are joined before the locks are taken: one that was waiting for either lock
    // could otherwise not finish.
    stopLinkThreads();
    m_stop = false;

    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    m_open = false;
    // Needs the raw socket and the running receiver, so it comes before closeRawEndpoint.
    handshakeClose();
    m_tcp.reset();
    m_tcpConnected = false;
    closeRawEndpoint();
    // Lowered while both locks are still held, so the next send or receive to get a lock does not
    // see a close in progress.
    m_closing = false;
}

void CLinkwell2::handshakeClose()
{
    const std::size_t n = buildHandshake(m_sendBuffer.data(), m_sendBuffer.size(),
                                         HandshakeRequest::Close, m_connectionId.load(), portByte());
    // Without a request on the wire there is no answer to wait for.
    if (!sendDatagram(m_sendBuffer.data(), n))
        return;
    // The board gets a moment to tear the connection down before we look
    // for its answer; the wait counts towards the limit.
    const MyTimer limit(kCloseAnswerLimitMs);
    std::this_thread::sleep_for(milliseconds(kClosePauseMs));
    BoardPacket answer;
    // No abort flag is passed: Close has m_closing raised at this point, and that would end the
    // wait at once. The result is ignored, as the link closes with or without an answer.
    awaitBoardPacket(PacketWait(Reader::Control, m_controlReceive, kindBit(BoardPacketKind::CloseAnswer),
                                boardFilter(), &limit),
                     answer);
}

// ---------------------------------------------------------------- side channel

bool CLinkwell2::makeTcpSocket(UserMessages& told)
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        char text[64];
        std::snprintf(text, sizeof text, "WSA Error: %ld\n", long(errno));
        told.addError(text);
        return false;
    }
    // The send buffer keeps its default size: set to zero it would only
    // shrink to the kernel's minimum and throttle every bulk send.
    timeval timeout{};
    // The division drops part seconds: 2500 ms would become 2 s, and anything below 1000 would
    // become 0, which means no limit. On Linux this limit also bounds the connect.
    timeout.tv_sec = kSideChannelSendLimitMs / 1000;
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    // Turns off Nagle's algorithm, so a short last segment does not wait for earlier data to be
    // acknowledged.
    const int on = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_tcp = std::move(s);
    return true;
}

void CLinkwell2::connectTcp()
{
    sockaddr_in board{};
    board.sin_family = AF_INET;
    // The port is converted to network order here, while m_boardIp is stored as it is and so must
    // already be in that order.
    board.sin_port = htons(sideChannelPort(portByte()));
    board.sin_addr.s_addr = m_boardIp;
    // A failed connect shows in the first send, which then starts afresh.
    ::connect(m_tcp.get(), reinterpret_cast<const sockaddr*>(&board), sizeof board);
    // Records that a connect was tried, not that it succeeded.
    m_tcpConnected = true;
}

// Replaces any earlier side channel. True says only that a socket was made: a failed connect does
// not change the result, and with connect false none is tried.
bool CLinkwell2::OpenTCP(bool connect)
{
    UserMessages told;
    bool made = false;
    {
        std::unique_lock<MyLock> send(m_sendLock);
        std::unique_lock<MyLock> control(m_controlLock);
        m_tcpConnected = false;
        m_tcp.reset();
        made = makeTcpSocket(told);
        if (made && connect)
            connectTcp();
    }
    told.show();
    return made;
}

void CLinkwell2::CloseTCP()
{
    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    m_tcp.reset();
    m_tcpConnected = false;
}

// ---------------------------------------------------------------- settings

void CLinkwell2::ResetMTU(unsigned mtu)
{
    // The stored value is the clamped one, so repeating an out-of-range request passes this test
    // and goes through the adapter check again.
    if (mtu == g_mtu.load())
        return;
    // Told before the locks are taken.
    warnOfSmallAdapterMtu(m_localIp, mtu);
    // Keeps the fragment size from changing in the middle of a send or receive on this link.
    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    g_mtu = clampMtu(mtu);
}

void CLinkwell2::LimitSendSpeed(bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    m_limiter.Configure(limitOn, maximumMbit, adaptive, initialMbit);
}

void CLinkwell2::ResetSwathDataWaitTimeout(int ms)
{
    // An atomic store without the send lock, so it can be called while another thread sends.
    m_dataWaitMs = ms;
}
