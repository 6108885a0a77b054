#include "ethwire/CLinkwell2.h"

#include "ethwire/GvcpDiscovery.h"
#include "ethwire/GvcpPackets.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPackets.h"

#include "platform/Language.h"
#include "platform/MessageBox.h"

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

std::mutex g_probeLock;
bool g_probed = false;

void tellError(const char* english, const char* chinese, bool mainlandOnly = false)
{
    const bool chineseUi = mainlandOnly ? plat::userUiLanguageId() == plat::kLangSimplifiedChinese
                                        : plat::userLanguageIsChinese();
    if (chineseUi)
        plat::showMessageBox("错误", chinese, plat::MessageIcon::Warning);
    else
        plat::showMessageBox("Error", english, plat::MessageIcon::Warning);
}

void tellNetworkError(int error)
{
    char text[64];
    std::snprintf(text, sizeof text, "NetworkError: %d", error);
    plat::showMessageBox("Error", text, plat::MessageIcon::Warning);
}

// Raw sockets need root or CAP_NET_RAW. The user hears about it once per
// process; every later raw socket simply fails to open.
void ProbeRawSocket()
{
    std::lock_guard<std::mutex> guard(g_probeLock);
    if (g_probed)
        return;
    g_probed = true;
    int error = 0;
    Socket probe = openRawLinkSocket(CLinkwell2::kProtocol, INADDR_ANY, error);
    if (probe.valid())
        return;
    if (error == EPERM || error == EACCES)
        tellError("Permission denied.Please run it as administrator!", "权限不足，请以管理员身份运行程序!",
                  /*mainlandOnly=*/true);
    else
        tellNetworkError(error);
}

// Fragments sent in one system call at most: enough to make up a long
// sleep's delay at full speed without holding off a resend request for long.
constexpr std::size_t kSendBatch = 16;

void pauseAfterFailedSend()
{
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace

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
    ProbeRawSocket();
}

CLinkwell2::~CLinkwell2()
{
    Close();
    ReleaseLocalPort();
}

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
    return m_claims.ClaimLocalPort();
}

void CLinkwell2::ReleaseLocalPort()
{
    m_claims.ReleaseLocalPort();
}

std::uint16_t CLinkwell2::LastCommandId() const
{
    std::unique_lock<MyLock> send(const_cast<MyLock&>(m_sendLock));
    return m_commandIds.last();
}

std::uint8_t CLinkwell2::LastSequence() const
{
    std::unique_lock<MyLock> send(const_cast<MyLock&>(m_sendLock));
    return std::uint8_t(m_sequences.last());
}

// ---------------------------------------------------------------- endpoint

bool CLinkwell2::openRawEndpoint()
{
    ProbeRawSocket();
    int error = 0;
    Socket raw = openRawLinkSocket(kProtocol, m_endpoint.localIp, error);
    if (!raw.valid()) {
        tellNetworkError(error);
        return false;
    }
    const int fd = raw.get();
    {
        std::unique_lock<MyLock> endpoint(m_endpointLock);
        m_endpoint.raw = std::move(raw);
    }
    if (!m_receiver.Start(fd, m_endpoint.localIp, m_endpoint.boardIp, m_endpoint.port)) {
        tellError("Open thread failed", "线程开启失败");
        std::unique_lock<MyLock> endpoint(m_endpointLock);
        m_endpoint.raw.reset();
        return false;
    }
    return true;
}

void CLinkwell2::closeRawEndpoint()
{
    m_receiver.Stop();
    std::unique_lock<MyLock> endpoint(m_endpointLock);
    m_endpoint.raw.reset();
}

bool CLinkwell2::sendDatagram(const std::uint8_t* data, std::size_t length)
{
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
    if (m_claims.portNumber() == 0)
        return false;

    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);

    if (!m_claims.ClaimBoardPort(boardMac))
        return false;
    m_endpoint.localIp = localIp;
    m_endpoint.boardIp = boardIp;
    m_endpoint.localMac = localMac;
    m_endpoint.boardMac = boardMac;
    m_endpoint.port = std::uint16_t(m_claims.portNumber());
    if (!openRawEndpoint())
        return false;

    m_openRequestLength = buildHandshake(m_sendBuffer.data(), m_sendBuffer.size(),
                                         HandshakeRequest::Open, 0, portByte());
    std::memcpy(m_openRequest.data(), m_sendBuffer.data(), m_openRequestLength);
    std::memcpy(m_firstAckBuffer.data(), m_sendBuffer.data(), kTransportHeaderSize);
    std::memcpy(m_secondAckBuffer.data(), m_sendBuffer.data(), kTransportHeaderSize);

    if (handshakeOpen(timeLimitMs)) {
        m_stop = false;
        {
            std::lock_guard<std::mutex> guard(m_resendMutex);
            m_resendRequested = false;
        }
        if (startLinkThreads()) {
            m_open = true;
            return true;
        }
        tellError("Open thread failed", "线程开启失败");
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
    BoardFilter filter;
    filter.port = portByte();
    while (!limit.Expired()) {
        if (sinceSent.Expired()) {
            // Refresh the board's hardware address first: a board that came
            // back may answer from another card.
            const std::uint32_t left = timeLimitMs - std::min(timeLimitMs, limit.Elapsed());
            requestArp(m_localIp, m_boardIp, milliseconds(std::min<std::uint32_t>(left, 100)));
            if (sendDatagram(m_openRequest.data(), m_openRequestLength))
                sinceSent.Start();
        }
        const std::size_t n = m_receiver.Read(FrameRecverRawSocket::Reader::Control,
                                              m_controlReceive.data(), m_controlReceive.size());
        if (n == 0)
            continue;
        LinkDatagram d;
        if (parseLinkDatagram(m_controlReceive.data(), n, m_boardIp, d) != DatagramError::None)
            continue;
        if (!matchesBoardKind(BoardPacketKind::OpenAnswer, d.header, filter))
            continue;
        const OpenAnswer answer = openAnswerOf(d.header);
        m_connectionId = answer.connectionId;
        m_dataAcknowledged = answer.dataAcknowledged;
        m_dataOverTcp = answer.dataOverTcp;
        return true;
    }
    return false;
}

bool CLinkwell2::startLinkThreads()
{
    const auto& start = m_options.startThread;
    return start(m_watchdog, [this] { watchdogThread(); })
        && start(m_firstAckThread, [this] { firstAckThread(); })
        && start(m_secondAckThread, [this] { secondAckThread(); });
}

void CLinkwell2::stopLinkThreads()
{
    {
        std::lock_guard<std::mutex> guard(m_stopMutex);
        m_stop = true;
    }
    m_stopWake.notify_all();
    m_receiver.WakeReaders();
    for (std::thread* t : {&m_watchdog, &m_firstAckThread, &m_secondAckThread})
        if (t->joinable())
            t->join();
}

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
    stopLinkThreads();
    m_stop = false;

    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    m_open = false;
    handshakeClose();
    m_tcp.reset();
    m_tcpConnected = false;
    closeRawEndpoint();
}

void CLinkwell2::handshakeClose()
{
    const std::size_t n = buildHandshake(m_sendBuffer.data(), m_sendBuffer.size(),
                                         HandshakeRequest::Close, m_connectionId.load(), portByte());
    if (!sendDatagram(m_sendBuffer.data(), n))
        return;
    // The board gets a moment to tear the connection down before we look
    // for its answer; the wait counts towards the limit.
    MyTimer limit(kCloseAnswerLimitMs);
    std::this_thread::sleep_for(milliseconds(kClosePauseMs));
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    while (!limit.Expired()) {
        const std::size_t got = m_receiver.Read(FrameRecverRawSocket::Reader::Control,
                                                m_controlReceive.data(), m_controlReceive.size());
        LinkDatagram d;
        if (got != 0 && parseLinkDatagram(m_controlReceive.data(), got, m_boardIp, d) == DatagramError::None
            && matchesBoardKind(BoardPacketKind::CloseAnswer, d.header, filter))
            return;
    }
}

// ---------------------------------------------------------------- side channel

bool CLinkwell2::makeTcpSocket()
{
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        char text[64];
        std::snprintf(text, sizeof text, "WSA Error: %ld\n", long(errno));
        plat::showMessageBox("Error", text, plat::MessageIcon::Warning);
        return false;
    }
    // The send buffer keeps its default size: set to zero it would only
    // shrink to the kernel's minimum and throttle every bulk send.
    timeval timeout{};
    timeout.tv_sec = kSideChannelSendLimitMs / 1000;
    ::setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    ::setsockopt(s.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    m_tcp = std::move(s);
    return true;
}

void CLinkwell2::connectTcp()
{
    sockaddr_in board{};
    board.sin_family = AF_INET;
    board.sin_port = htons(sideChannelPort(portByte()));
    board.sin_addr.s_addr = m_boardIp;
    // A failed connect shows in the first send, which then starts afresh.
    ::connect(m_tcp.get(), reinterpret_cast<const sockaddr*>(&board), sizeof board);
    m_tcpConnected = true;
}

bool CLinkwell2::OpenTCP(bool connect)
{
    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    m_tcpConnected = false;
    m_tcp.reset();
    if (!makeTcpSocket())
        return false;
    if (connect)
        connectTcp();
    return true;
}

void CLinkwell2::CloseTCP()
{
    std::unique_lock<MyLock> send(m_sendLock);
    std::unique_lock<MyLock> control(m_controlLock);
    m_tcp.reset();
    m_tcpConnected = false;
}

bool CLinkwell2::sendDataOverTcp(const std::uint8_t* data, std::uint64_t length,
                                 std::unique_lock<MyLock>& sendLock)
{
    bool ok = false;
    if (m_tcp.valid() || makeTcpSocket()) {
        if (!m_tcpConnected)
            connectTcp();
        MyTimer limit(kSideChannelSendLimitMs);
        std::uint64_t sent = 0;
        while (sent < length) {
            const std::size_t chunk = std::size_t(std::min<std::uint64_t>(length - sent, 1u << 30));
            const ssize_t n = ::send(m_tcp.get(), data + sent, chunk, MSG_NOSIGNAL);
            if (n > 0) {
                sent += std::uint64_t(n);
                continue;
            }
            const int error = errno;
            if (limit.Expired())
                break;
            // A lost connection does not come back by sending again on it.
            if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK && error != ENOBUFS)
                break;
            if (error == ENOBUFS)
                std::this_thread::sleep_for(milliseconds(1));
        }
        ok = sent == length;
    }
    if (ok)
        return true;
    ++m_tcpSendFailures;
    sendLock.unlock();
    OpenTCP(false);
    return false;
}

// ---------------------------------------------------------------- sending

CLinkwell2::Outcome CLinkwell2::sendMessage(HostPacketType type, std::uint8_t sequence,
                                            std::uint16_t commandId, const std::uint8_t* data,
                                            std::size_t length, MyTimer& lastSuccess)
{
    FragmentPlan plan;
    if (planMessage(length, fragmentPayloadForMtu(g_mtu.load()), plan) != FragmentError::None)
        return Outcome::Stalled;
    MessageHeader header;
    header.connectionId = m_connectionId.load();
    header.sequence = sequence;
    header.port = portByte();
    header.commandId = commandId;
    lastSuccess.Start(kSendStallLimitMs);
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t n = buildMessageFragment(m_sendBuffer.data(), m_sendBuffer.size(), type,
                                                   header, plan, i, data);
        if (n == 0)
            return Outcome::Stalled;
        while (!sendDatagram(m_sendBuffer.data(), n)) {
            if (lastSuccess.Expired())
                return Outcome::Stalled;
            pauseAfterFailedSend();
        }
        lastSuccess.Start();
    }
    return Outcome::Sent;
}

bool CLinkwell2::SendCMD(const void* data, int length, bool resend)
{
    std::unique_lock<MyLock> send(m_sendLock);
    if (!m_open.load() || length <= 0 || data == nullptr || std::size_t(length) > MaxMessageLength())
        return false;
    std::uint16_t id = 0;
    if (resend && m_commandIds.last() != 0) {
        id = m_commandIds.last();
        m_commandIds.reserve(id);
    } else {
        id = m_commandIds.take();
        if (id == 0)
            return false;
    }
    const std::uint8_t sequence = std::uint8_t(m_sequences.take());
    if (sequence == 0) {
        m_commandIds.finish(id);
        return false;
    }
    MyTimer lastSuccess(kSendStallLimitMs);
    const Outcome outcome = sendMessage(HostPacketType::Command, sequence, id,
                                        static_cast<const std::uint8_t*>(data), std::size_t(length),
                                        lastSuccess);
    m_sequences.finish(sequence);
    m_commandIds.finish(id);
    return outcome == Outcome::Sent;
}

int CLinkwell2::SendSwathCMD(const void* data, int length, bool resend)
{
    std::unique_lock<MyLock> send(m_sendLock);
    if (!m_open.load() || length <= 0 || data == nullptr || std::size_t(length) > MaxMessageLength())
        return 0;
    std::uint16_t id = 0;
    if (resend && m_commandIds.last() != 0) {
        id = m_commandIds.last();
        m_commandIds.reserve(id);
    } else {
        id = m_commandIds.take();
        if (id == 0)
            return 0;
    }
    const std::uint8_t sequence = std::uint8_t(m_sequences.take());
    if (sequence == 0) {
        m_commandIds.finish(id);
        return 0;
    }
    m_lastSwathSequence = sequence;
    m_receiver.Drop(FrameRecverRawSocket::Reader::Control);
    MyTimer lastSuccess(kSendStallLimitMs);
    int result = 0;
    if (sendMessage(HostPacketType::SwathCommand, sequence, id, static_cast<const std::uint8_t*>(data),
                    std::size_t(length), lastSuccess)
        == Outcome::Sent)
        result = awaitSwathAck(sequence, lastSuccess);
    m_sequences.finish(sequence);
    m_commandIds.finish(id);
    return result;
}

int CLinkwell2::awaitSwathAck(std::uint8_t sequence, MyTimer& lastSuccess)
{
    MyTimer window(kSwathAckWindowMs);
    window.StartAt(lastSuccess.StartTick());
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    filter.swathSequence = sequence;
    while (!window.Expired()) {
        const std::size_t n = m_receiver.Read(FrameRecverRawSocket::Reader::Control,
                                              m_controlReceive.data(), m_controlReceive.size());
        LinkDatagram d;
        if (n == 0 || parseLinkDatagram(m_controlReceive.data(), n, m_boardIp, d) != DatagramError::None
            || !matchesBoardKind(BoardPacketKind::SwathAck, d.header, filter))
            continue;
        const SwathAckStatus status = swathAckStatusOf(d.header);
        if (const std::uint32_t pause = swathAckPauseMs(status))
            std::this_thread::sleep_for(milliseconds(pause));
        return swathAckResult(status);
    }
    return 0;
}

bool CLinkwell2::SendSwathData(const void* data, std::uint64_t length)
{
    std::unique_lock<MyLock> send(m_sendLock);
    if (!m_open.load() || length > kMaxDataLength || (length > 0 && data == nullptr))
        return false;
    m_receiver.Drop(FrameRecverRawSocket::Reader::Resend);
    if (m_dataOverTcp.load())
        return sendDataOverTcp(static_cast<const std::uint8_t*>(data), length, send);
    if (m_lastSwathSequence == 0)
        return false;
    return sendDataDatagrams(static_cast<const std::uint8_t*>(data), length, m_lastSwathSequence);
}

bool CLinkwell2::SendData(const void* data, std::uint64_t length)
{
    std::unique_lock<MyLock> send(m_sendLock);
    if (!m_open.load() || length > kMaxDataLength || (length > 0 && data == nullptr))
        return false;
    m_receiver.Drop(FrameRecverRawSocket::Reader::Resend);
    if (m_dataOverTcp.load())
        return sendDataOverTcp(static_cast<const std::uint8_t*>(data), length, send);
    return sendDataDatagrams(static_cast<const std::uint8_t*>(data), length,
                             std::uint8_t(m_sequences.last()));
}

bool CLinkwell2::sendDataDatagrams(const std::uint8_t* data, std::uint64_t length,
                                   std::uint8_t sequence)
{
    using Clock = std::chrono::steady_clock;
    const std::uint32_t mtu = g_mtu.load();
    FragmentPlan plan;
    if (planData(length, fragmentPayloadForMtu(mtu), plan) != FragmentError::None)
        return false;
    MessageHeader header;
    header.connectionId = m_connectionId.load();
    header.sequence = sequence;
    header.port = portByte();
    {
        std::lock_guard<std::mutex> guard(m_resendMutex);
        m_resendRequested = false;
    }

    const bool acknowledged = m_dataAcknowledged.load();
    const SendSpeedLimiter::Pacing pacing = m_limiter.pacing();
    const std::uint64_t nanosPerFragment =
        pacing.limitOn ? SendSpeedLimiter::nanosPerFragment(pacing.speedMbit, mtu) : 0;
    const auto started = Clock::now();
    std::uint64_t fragmentsSent = 0;

    // The send buffer holds as many fragments as fit, at most kSendBatch.
    const std::size_t slot = kTransportHeaderSize
        + std::max(plan.wireLengthAt(0), plan.wireLengthAt(plan.count - 1));
    const std::uint64_t batchSlots = std::max<std::size_t>(1, std::min(kSendBatch, m_sendBuffer.size() / slot));
    const std::uint8_t* batchData[kSendBatch];
    std::size_t batchLengths[kSendBatch];

    DataSendCursor cursor(plan);
    MyTimer progress(kDataTransferLimitMs); // since the start or the last non-last fragment
    MyTimer afterLast(std::uint32_t(std::max(0, m_dataWaitMs.load())));
    bool lastSent = false;
    bool confirmed = false; // the board said it has everything

    for (;;) {
        if (acknowledged) {
            std::unique_lock<std::mutex> guard(m_resendMutex);
            if (!cursor.atEnd() || !lastSent) {
                // Taken between fragments without waiting.
            } else {
                const auto left = [&] {
                    const std::uint32_t a = afterLast.Period() - std::min(afterLast.Period(), afterLast.Elapsed());
                    const std::uint32_t b = progress.Period() - std::min(progress.Period(), progress.Elapsed());
                    return std::min(a, b);
                }();
                m_resendArrived.wait_for(guard, milliseconds(left) + milliseconds(1),
                                         [this] { return m_resendRequested; });
            }
            if (m_resendRequested) {
                m_resendRequested = false;
                const std::uint32_t offset = m_resendOffset;
                guard.unlock();
                // The board cannot have it all before the last fragment went
                // out: an early "complete" belongs to an older transfer.
                if (offset == kTransferComplete) {
                    if (lastSent) {
                        confirmed = true;
                        break;
                    }
                } else {
                    cursor.onResendRequest(offset);
                }
                continue;
            }
        }
        if (cursor.atEnd()) {
            if (!acknowledged || afterLast.Expired())
                break;
            if (progress.Expired())
                return false;
            continue;
        }
        if (progress.Expired())
            return false;
        // Every fragment whose time has come goes out, several in one
        // system call when the sender is behind (after a long sleep) or
        // unpaced: the same fragments at the same pace, the system entered
        // once.
        std::uint64_t due = batchSlots;
        if (nanosPerFragment != 0) {
            const auto nextDue = started + std::chrono::nanoseconds(fragmentsSent * nanosPerFragment);
            auto now = Clock::now();
            if (now < nextDue) {
                std::this_thread::sleep_until(nextDue);
                now = Clock::now();
            }
            const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - started).count();
            const std::uint64_t dueByNow = std::uint64_t(std::max<std::int64_t>(0, elapsed)) / nanosPerFragment + 1;
            due = dueByNow > fragmentsSent ? dueByNow - fragmentsSent : 1;
        }
        const std::uint32_t first = cursor.next();
        const int batch = int(std::min<std::uint64_t>({due, batchSlots, plan.count - first}));
        for (int i = 0; i < batch; ++i) {
            const std::size_t at = std::size_t(i) * slot;
            batchData[i] = m_sendBuffer.data() + at;
            batchLengths[i] = buildDataFragment(m_sendBuffer.data() + at, m_sendBuffer.size() - at, header, plan,
                                                first + std::uint32_t(i), data);
            if (batchLengths[i] == 0)
                return false;
        }
        const int sent = sendDatagrams(batchData, batchLengths, batch);
        for (int i = 0; i < sent; ++i) {
            ++fragmentsSent;
            if (cursor.next() + 1 < plan.count) {
                progress.Start();
            } else {
                lastSent = true;
                afterLast.Start();
            }
            cursor.advance();
        }
        if (sent < batch)
            pauseAfterFailedSend();
    }

    // Only a transfer the board confirmed says how fast it can take data: a
    // silent end includes the whole data wait, and without acknowledgements
    // there are no resend requests to learn from.
    if (confirmed && pacing.limitOn && pacing.adaptive) {
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        if (seconds > 0)
            m_limiter.OnTransferComplete(double(mtu + 14) * plan.count * 8 / seconds,
                                         cursor.resendRequests());
    }
    return true;
}

// ---------------------------------------------------------------- receiving

int CLinkwell2::Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    std::unique_lock<MyLock> control(m_controlLock);
    if (!m_open.load() || size < int(kMinPayload) || buffer == nullptr)
        return 0;
    if (flag)
        *flag = 0;
    ReplyReassembler reply(static_cast<std::uint8_t*>(buffer), std::size_t(size),
                           fragmentPayloadForMtu(g_mtu.load()));
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    m_receiveTimer.Start(std::uint32_t(std::max(0, timeoutMs)));
    while (!m_receiveTimer.Expired()) {
        const std::size_t n = m_receiver.Read(FrameRecverRawSocket::Reader::Message,
                                              m_messageReceive.data(), m_messageReceive.size());
        LinkDatagram d;
        if (n == 0 || parseLinkDatagram(m_messageReceive.data(), n, m_boardIp, d) != DatagramError::None
            || !matchesBoardKind(BoardPacketKind::MessageFragment, d.header, filter))
            continue;
        switch (reply.offer(messageFragmentOf(d))) {
        case ReplyReassembler::Step::Complete:
            if (reply.overflowed()) {
                std::fprintf(stderr, "link: a reply of %zu bytes did not fit a buffer of %d bytes\n",
                             reply.length(), size);
                return 0;
            }
            return int(reply.length());
        case ReplyReassembler::Step::Ended:
            return 0;
        case ReplyReassembler::Step::Ignored:
        case ReplyReassembler::Step::Appended:
            break;
        }
    }
    return 0;
}

void CLinkwell2::CleanRecvBuffer()
{
    std::unique_lock<MyLock> control(m_controlLock);
    if (m_open.load())
        m_receiver.Drop(FrameRecverRawSocket::Reader::Message);
}

// ---------------------------------------------------------------- settings

void CLinkwell2::ResetMTU(unsigned mtu)
{
    if (mtu == g_mtu.load())
        return;
    warnOfSmallAdapterMtu(m_localIp, mtu);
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
    m_dataWaitMs = ms;
}

// ---------------------------------------------------------------- threads

void CLinkwell2::firstAckThread()
{
    raiseThreadPriority();
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    while (!m_stop.load()) {
        const std::size_t n = m_receiver.Read(FrameRecverRawSocket::Reader::Resend,
                                              m_firstAckReceive.data(), m_firstAckReceive.size(), &m_stop);
        LinkDatagram d;
        if (n == 0 || parseLinkDatagram(m_firstAckReceive.data(), n, m_boardIp, d) != DatagramError::None
            || !matchesBoardKind(BoardPacketKind::ResendRequest, d.header, filter))
            continue;
        {
            std::lock_guard<std::mutex> guard(m_resendMutex);
            m_resendOffset = resendOffsetOf(d.header);
            m_resendRequested = true;
        }
        m_resendArrived.notify_all();
        const std::size_t length = buildAcknowledgement(m_firstAckBuffer.data(), m_firstAckBuffer.size(),
                                                        HostPacketType::ResendAck, d.header);
        sendControl(m_firstAckBuffer.data(), length, kAckRetryLimitMs, true);
    }
}

void CLinkwell2::secondAckThread()
{
    raiseThreadPriority();
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId.load();
    while (!m_stop.load()) {
        const std::size_t n = m_receiver.Read(FrameRecverRawSocket::Reader::Notice,
                                              m_secondAckReceive.data(), m_secondAckReceive.size(), &m_stop);
        LinkDatagram d;
        if (n == 0 || parseLinkDatagram(m_secondAckReceive.data(), n, m_boardIp, d) != DatagramError::None)
            continue;
        HostPacketType ack;
        if (matchesBoardKind(BoardPacketKind::Notice41, d.header, filter))
            ack = HostPacketType::Notice41Ack;
        else if (matchesBoardKind(BoardPacketKind::Notice44, d.header, filter))
            ack = HostPacketType::Notice44Ack;
        else
            continue;
        const std::size_t length = buildAcknowledgement(m_secondAckBuffer.data(), m_secondAckBuffer.size(),
                                                        ack, d.header);
        sendControl(m_secondAckBuffer.data(), length, kAckRetryLimitMs, true);
    }
}

void CLinkwell2::watchdogThread()
{
    raiseThreadPriority();
    MyTimer sinceActed(kKeepAliveIntervalMs);
    bool acted = false;
    while (!waitForStop(100)) {
        if (m_receiver.Silence() <= kSilenceLimitMs)
            continue;
        if (acted && !sinceActed.Expired())
            continue;
        acted = true;
        sinceActed.Start();
        recover();
    }
}

void CLinkwell2::recover()
{
    {
        std::unique_lock<MyLock> send(m_sendLock);
        sendControl(m_openRequest.data(), m_openRequestLength, 100, true);
    }
    if (waitForStop(100))
        return;
    // The board answered the keep-alive: nothing to mend.
    if (m_receiver.Silence() <= kSilenceLimitMs)
        return;

    DiscoveryOptions options;
    options.cancel = &m_stop;
    EkPrinterRecord* boards = DiscoverBoards(options);
    for (EkPrinterRecord* r = boards; r && !m_stop.load(); r = r->next)
        if (r->boardMac == m_boardMac)
            ForceBoardIp(m_boardMac, m_boardIp, forceIpDefaultMask(), r->localIp);
    releaseRecordList(boards);
    if (m_stop.load())
        return;

    bool hadTcp = false;
    {
        std::unique_lock<MyLock> send(m_sendLock);
        std::unique_lock<MyLock> control(m_controlLock);
        if (m_stop.load())
            return;
        closeRawEndpoint();
        openRawEndpoint();
        hadTcp = m_tcp.valid();
    }
    if (hadTcp)
        OpenTCP(false);
    ++m_recoveries;
}
