#include "framecap/CLinkwell.h"

#include "ethwire/LinkFragments.h"
#include "ethwire/LinkSockets.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

using namespace ethwire;
using namespace framecap;

namespace {

// Shared by every capture link of this library copy.
std::atomic<std::uint32_t> g_mtu{framecap::kDefaultMtu};

std::uint32_t payloadPerFragment()
{
    return fragmentPayloadForMtu(g_mtu.load());
}

// A read that found no capture handle returns at once; the receiver is
// opening a new one.
void pauseAfterRead(int n)
{
    if (n < 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

std::uint32_t CLinkwell::CurrentMtu()
{
    return g_mtu.load();
}

std::size_t CLinkwell::MaxMessageLength()
{
    return maxMessageLength(g_mtu.load());
}

CLinkwell::CLinkwell(ClaimStore* claimStore)
    : m_claims(claimStore)
    , m_sendFrame(kBufferSize, 0)
    , m_messageReceive(kBufferSize, 0)
    , m_controlReceive(kBufferSize, 0)
{
}

CLinkwell::~CLinkwell()
{
    Close();
    stopEngines();
    ReleaseLocalPort();
}

bool CLinkwell::ClaimLocalPort()
{
    if (m_claims.hasLocalClaim())
        return false;
    if (!m_claims.ClaimLocalPort())
        return false;
    m_port = std::uint16_t(m_claims.portNumber());
    return true;
}

void CLinkwell::ReleaseLocalPort()
{
    m_claims.ReleaseLocalPort();
    m_port = 0;
}

void CLinkwell::stopEngines()
{
    m_bigSender.Stop();
    m_smallSender.Close();
    m_receiver.Stop();
}

bool CLinkwell::sendFrame(std::size_t length)
{
    return m_smallSender.Send(m_sendFrame.data(), length);
}

bool CLinkwell::Open(const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
                     std::uint32_t boardIp)
{
    if (m_open.load())
        Close();
    m_localIp = localIp;
    m_boardMac = boardMac;
    if (m_port == 0 || adapterName == nullptr)
        return false;

    std::unique_lock<MyLock> link(m_linkLock);
    std::unique_lock<MyLock> receive(m_receiveLock);
    m_adapterName = adapterName;
    m_localMac = localMac;
    LinkFrameAddresses addresses;
    addresses.hostMac = localMac;
    addresses.boardMac = boardMac;
    addresses.hostIp = localIp;
    addresses.boardIp = boardIp;
    writeLinkFrameHeader(m_sendFrame.data(), m_sendFrame.size(), addresses);

    const char* device = m_adapterName.c_str();
    if (!m_bigSender.Start(device, false, kDefaultMicrosPerFrame) || !m_smallSender.Open(device)
        || !m_receiver.Start(device, m_port, true, boardMac)) {
        stopEngines();
        return false;
    }

    const std::size_t n = buildHandshakeFrame(m_sendFrame.data(), m_sendFrame.size(), HandshakeRequest::Open, 0,
                                              portByte());
    MyTimer sinceFirst(kOpenLimitMs);
    MyTimer sinceLast(kOpenResendMs);
    sendFrame(n);
    BoardFilter filter;
    filter.port = portByte();
    for (;;) {
        const int got = m_receiver.Read(FrameReceiver::Reader::Control, m_controlReceive.data(), m_controlReceive.size());
        BoardFrame frame;
        if (got > 0 && parseBoardFrame(m_controlReceive.data(), std::size_t(got), m_localMac, frame) == FrameError::None
            && matchesBoardKind(BoardPacketKind::OpenAnswer, frame.header, filter)) {
            m_connectionId = frame.header.connectionIdFromBoard();
            m_open = true;
            return true;
        }
        pauseAfterRead(got);
        if (sinceFirst.Expired())
            break;
        if (sinceLast.Expired()) {
            sendFrame(n);
            sinceLast.Start();
        }
    }
    stopEngines();
    return false;
}

void CLinkwell::Close()
{
    if (!m_open.load())
        return;
    std::unique_lock<MyLock> link(m_linkLock);
    std::unique_lock<MyLock> receive(m_receiveLock);
    m_open = false;
    const std::size_t n = buildHandshakeFrame(m_sendFrame.data(), m_sendFrame.size(), HandshakeRequest::Close,
                                              m_connectionId, portByte());
    sendFrame(n);
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId;
    MyTimer wait(kCloseAnswerMs);
    for (;;) {
        const int got = m_receiver.Read(FrameReceiver::Reader::Control, m_controlReceive.data(), m_controlReceive.size());
        BoardFrame frame;
        if (got > 0 && parseBoardFrame(m_controlReceive.data(), std::size_t(got), m_localMac, frame) == FrameError::None
            && matchesBoardKind(BoardPacketKind::CloseAnswer, frame.header, filter))
            break;
        pauseAfterRead(got);
        if (wait.Expired()) {
            sendFrame(n);
            break;
        }
    }
    stopEngines();
    m_adapterName.clear();
}

bool CLinkwell::takeIds(bool resend, std::uint8_t& sequence, std::uint16_t& commandId)
{
    if (resend && m_commandIds.last() != 0) {
        commandId = m_commandIds.last();
        m_commandIds.reserve(commandId);
    } else {
        commandId = m_commandIds.take();
    }
    if (commandId == 0)
        return false;
    sequence = std::uint8_t(m_sequences.take());
    if (sequence == 0) {
        m_commandIds.finish(commandId);
        return false;
    }
    return true;
}

void CLinkwell::finishIds(std::uint8_t sequence, std::uint16_t commandId)
{
    m_sequences.finish(sequence);
    m_commandIds.finish(commandId);
}

bool CLinkwell::sendMessage(HostPacketType type, std::uint8_t sequence, std::uint16_t commandId,
                            const std::uint8_t* data, std::size_t length, MyTimer& lastSuccess)
{
    FragmentPlan plan;
    if (planMessage(length, payloadPerFragment(), plan) != FragmentError::None)
        return false;
    MessageHeader header;
    header.connectionId = m_connectionId;
    header.sequence = sequence;
    header.port = portByte();
    header.commandId = commandId;
    lastSuccess.Start();
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t t = buildMessageFragment(m_sendFrame.data() + kTransportAt, m_sendFrame.size() - kTransportAt,
                                                   type, header, plan, i, data, LinkFlavour::Capture);
        if (t == 0)
            return false;
        const std::size_t n = finishLinkFrame(m_sendFrame.data(), t);
        while (!sendFrame(n)) {
            if (lastSuccess.Elapsed() > kCommandStallMs)
                return false;
        }
        lastSuccess.Start();
    }
    return true;
}

bool CLinkwell::SendCMD(const void* data, int length, bool resend)
{
    m_bigSender.WaitIdle();
    std::unique_lock<MyLock> link(m_linkLock);
    if (!m_open.load() || data == nullptr || length <= 0 || std::size_t(length) > MaxMessageLength())
        return false;
    std::uint8_t sequence = 0;
    std::uint16_t commandId = 0;
    if (!takeIds(resend, sequence, commandId))
        return false;
    MyTimer lastSuccess(kCommandStallMs);
    const bool sent = sendMessage(HostPacketType::Command, sequence, commandId, static_cast<const std::uint8_t*>(data),
                                  std::size_t(length), lastSuccess);
    finishIds(sequence, commandId);
    return sent;
}

int CLinkwell::SendSwathCMD(const void* data, int length, bool resend)
{
    std::unique_lock<MyLock> link(m_linkLock);
    if (!m_open.load() || data == nullptr || length <= 0 || std::size_t(length) > MaxMessageLength())
        return 0;
    std::uint8_t sequence = 0;
    std::uint16_t commandId = 0;
    if (!takeIds(resend, sequence, commandId))
        return 0;
    m_lastSwathSequence = sequence;
    m_receiver.Drop(FrameReceiver::Reader::Control);
    MyTimer lastSuccess(framecap::kSwathAckWindowMs);
    int result = 0;
    if (sendMessage(HostPacketType::SwathCommand, sequence, commandId, static_cast<const std::uint8_t*>(data),
                    std::size_t(length), lastSuccess)) {
        BoardFilter filter;
        filter.port = portByte();
        filter.connectionId = m_connectionId;
        filter.swathSequence = sequence;
        while (!lastSuccess.Expired()) {
            const int got =
                m_receiver.Read(FrameReceiver::Reader::Control, m_controlReceive.data(), m_controlReceive.size());
            BoardFrame frame;
            if (got > 0
                && parseBoardFrame(m_controlReceive.data(), std::size_t(got), m_localMac, frame) == FrameError::None
                && matchesBoardKind(BoardPacketKind::SwathAck, frame.header, filter)) {
                const SwathAckStatus status = swathAckStatusOf(frame.header);
                if (status == SwathAckStatus::Busy)
                    std::this_thread::sleep_for(std::chrono::milliseconds(framecap::kSwathBusyPauseMs));
                result = swathAckResult(status);
                break;
            }
            pauseAfterRead(got);
        }
    }
    finishIds(sequence, commandId);
    return result;
}

bool CLinkwell::queueData(const std::uint8_t* data, std::uint64_t length, std::uint8_t sequence)
{
    FragmentPlan plan;
    if (planData(length, payloadPerFragment(), plan) != FragmentError::None)
        return false;
    MessageHeader header;
    header.connectionId = m_connectionId;
    header.sequence = sequence;
    header.port = portByte();
    MyTimer accepted(kDataAcceptLimitMs);
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t t = buildDataFragment(m_sendFrame.data() + kTransportAt, m_sendFrame.size() - kTransportAt,
                                                header, plan, i, data, LinkFlavour::Capture);
        if (t == 0)
            return false;
        const std::size_t n = finishLinkFrame(m_sendFrame.data(), t);
        while (!m_bigSender.QueueFrame(m_sendFrame.data(), n)) {
            if (accepted.Expired()) {
                m_bigSender.Flush();
                return false;
            }
        }
        accepted.Start();
    }
    m_bigSender.Flush();
    return true;
}

bool CLinkwell::SendSwathData(const void* data, std::uint64_t length)
{
    std::unique_lock<MyLock> link(m_linkLock);
    if (!m_open.load() || data == nullptr || length >= 0xFFFFFFFFull || m_lastSwathSequence == 0)
        return false;
    return queueData(static_cast<const std::uint8_t*>(data), length, m_lastSwathSequence);
}

bool CLinkwell::SendData(const void* data, std::uint64_t length)
{
    std::unique_lock<MyLock> link(m_linkLock);
    if (!m_open.load() || data == nullptr || length >= 0xFFFFFFFFull)
        return false;
    return queueData(static_cast<const std::uint8_t*>(data), length, std::uint8_t(m_sequences.last()));
}

int CLinkwell::Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    std::unique_lock<MyLock> receive(m_receiveLock);
    if (!m_open.load() || buffer == nullptr || size < int(kMinPayload))
        return 0;
    if (flag != nullptr)
        *flag = 0;
    ReplyReassembler reply(static_cast<std::uint8_t*>(buffer), std::size_t(size), payloadPerFragment());
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId;
    MyTimer limit(std::uint32_t(std::max(timeoutMs, 0)));
    do {
        const int got = m_receiver.Read(FrameReceiver::Reader::Message, m_messageReceive.data(), m_messageReceive.size());
        BoardFrame frame;
        if (got > 0 && parseBoardFrame(m_messageReceive.data(), std::size_t(got), m_localMac, frame) == FrameError::None
            && matchesBoardKind(BoardPacketKind::MessageFragment, frame.header, filter)) {
            MessageFragment fragment;
            fragment.sequence = frame.header.sequence;
            fragment.index = frame.header.fragmentIndex();
            fragment.count = frame.header.fragmentCount();
            fragment.commandId = frame.header.commandId();
            fragment.payload = frame.payload;
            fragment.length = frame.payloadLength;
            switch (reply.offer(fragment)) {
            case ReplyReassembler::Step::Complete: return reply.overflowed() ? 0 : int(reply.length());
            case ReplyReassembler::Step::Ended: return 0;
            default: break;
            }
        }
        pauseAfterRead(got);
    } while (!limit.Expired());
    return 0;
}

void CLinkwell::CleanRecvBuffer()
{
    std::unique_lock<MyLock> receive(m_receiveLock);
    if (m_open.load())
        m_receiver.Drop(FrameReceiver::Reader::Message);
}

void CLinkwell::ResetMTU(unsigned mtu)
{
    if (mtu == g_mtu.load())
        return;
    warnOfSmallAdapterMtu(m_localIp, mtu);
    std::unique_lock<MyLock> link(m_linkLock);
    std::unique_lock<MyLock> receive(m_receiveLock);
    g_mtu = std::min<std::uint32_t>(std::max<std::uint32_t>(mtu, 1), framecap::kMaxMtu);
    m_bigSender.SetQueueSize(queueSizeForMtu(g_mtu.load()));
}
