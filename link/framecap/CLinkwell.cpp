/*
 * Runs one capture link to a board over raw Ethernet frames: a claimed local port, an open
 * handshake, commands and data cut into fragments, replies put together again, and a close
 * handshake. ClaimLocalPort must succeed before Open, and Open before anything is sent or
 * received. Outgoing frames are built in one shared buffer under the link lock, while Receive
 * works under the receive lock, so a reply can be awaited during a send. Waits for the board share
 * one read loop, which takes control answers and message fragments through separate readers. The
 * MTU that sets the fragment size is common to all links.
 */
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

// Read once for each message and handed to its plan or reassembler, so an MTU change from another
// link takes effect with the next message, not in the middle of one.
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

// Messages and control answers get separate receive buffers because Receive and a swath command
// waiting for its acknowledgement hold different locks and can read at the same moment.
CLinkwell::CLinkwell(ClaimStore* claimStore)
    : m_claims(claimStore)
    , m_sendFrame(kBufferSize, 0)
    , m_messageReceive(kBufferSize, 0)
    , m_controlReceive(kBufferSize, 0)
{
}

// Close returns early on a link that is not open, so the engines are stopped here as well. The
// port goes last because the close frame still carries its port byte.
CLinkwell::~CLinkwell()
{
    Close();
    stopEngines();
    ReleaseLocalPort();
}

// Returns false when this link already holds a claim, which then stays as it is.
bool CLinkwell::ClaimLocalPort()
{
    if (m_claims.hasLocalClaim())
        return false;
    // Told once the machine-wide claims mutex is free again. Every number
    // taken is not told: the open just fails.
    UserMessages told;
    const bool claimed = m_claims.ClaimLocalPort(told, /*tellWhenFull=*/false);
    told.show();
    if (!claimed)
        return false;
    m_port = std::uint16_t(m_claims.portNumber());
    return true;
}

void CLinkwell::ReleaseLocalPort()
{
    m_claims.ReleaseLocalPort();
    m_port = 0;
}

// Also runs after a start that failed halfway, and a second time when the destructor follows
// Close, so stopping an engine that is not running has to stay harmless.
void CLinkwell::stopEngines()
{
    m_bigSender.Stop();
    m_smallSender.Close();
    m_receiver.Stop();
}

// Callers hold the link lock, since the frame lies in the shared send buffer.
bool CLinkwell::sendFrame(std::size_t length)
{
    return m_smallSender.Send(m_sendFrame.data(), length);
}

BoardFilter CLinkwell::boardFilter() const
{
    BoardFilter filter;
    filter.port = portByte();
    filter.connectionId = m_connectionId;
    return filter;
}

// Every wait for the board goes through here: read, take the frame when it
// is of the kind asked for, and look at the limit after each read. A read
// waits no longer than is left of the limit, which was fixed when the caller
// started it, so frames of other kinds cannot stretch it.
bool CLinkwell::awaitBoardFrame(FrameReceiver::Reader reader, std::vector<std::uint8_t>& buffer, BoardPacketKind kind,
                                const BoardFilter& filter, const MyTimer& until, BoardFrame& got,
                                const std::function<void()>& betweenReads, const std::atomic<bool>* abort)
{
    for (;;) {
        if (abort != nullptr && abort->load())
            return false;
        // The extra millisecond keeps the wait above zero: with 5 ms left the read may wait up to
        // 6, and with nothing left it still waits 1. A limit of zero therefore gives one short
        // read.
        const std::uint32_t wait = std::min(framecap::kReadWaitMs, until.Remaining() + 1);
        const int n = m_receiver.Read(reader, buffer.data(), buffer.size(), wait);
        if (n > 0 && parseBoardFrame(buffer.data(), std::size_t(n), m_localMac, got) == FrameError::None
            && matchesBoardKind(kind, got.header, filter))
            return true;
        pauseAfterRead(n);
        // Checked only after the read, so a matching frame that is already queued is taken even
        // when the limit has run out.
        if (until.Expired())
            return false;
        if (betweenReads)
            betweenReads();
    }
}

bool CLinkwell::Open(const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
                     std::uint32_t boardIp)
{
    // Close takes both locks itself, so it has to finish before they are taken below.
    if (m_open.load())
        Close();
    m_localIp = localIp;
    m_boardMac = boardMac;
    if (m_port == 0 || adapterName == nullptr)
        return false;

    // Wherever both locks are needed the link lock comes first; taking them the other way round in
    // one place could deadlock two threads.
    std::unique_lock<MyLock> link(m_linkLock);
    std::unique_lock<MyLock> receive(m_receiveLock);
    m_adapterName = adapterName;
    m_localMac = localMac;
    LinkFrameAddresses addresses;
    addresses.hostMac = localMac;
    addresses.boardMac = boardMac;
    addresses.hostIp = localIp;
    addresses.boardIp = boardIp;
    // Written once per open: message and data fragments are later built behind it, from
    // kTransportAt on, and rely on these addresses still being in the buffer.
    writeLinkFrameHeader(m_sendFrame.data(), m_sendFrame.size(), addresses);

    const char* device = m_adapterName.c_str();
    if (!m_bigSender.Start(device, false, kDefaultMicrosPerFrame) || !m_smallSender.Open(device)
        || !m_receiver.Start(device, m_port, true, boardMac)) {
        stopEngines();
        return false;
    }

    const std::size_t n = buildHandshakeFrame(m_sendFrame.data(), m_sendFrame.size(), HandshakeRequest::Open, 0,
                                              portByte());
    // Two clocks run here: this one bounds the whole handshake, the next one spaces the repeats. A
    // repeat goes out only between reads, so it can be late by up to one read wait.
    const MyTimer sinceFirst(kOpenLimitMs);
    MyTimer sinceLast(kOpenResendMs);
    sendFrame(n);
    const auto resendWhenDue = [&] {
        if (sinceLast.Expired()) {
            sendFrame(n);
            sinceLast.Start();
        }
    };
    BoardFrame answer;
    if (awaitBoardFrame(FrameReceiver::Reader::Control, m_controlReceive, BoardPacketKind::OpenAnswer, boardFilter(),
                        sinceFirst, answer, resendWhenDue)) {
        // The board assigns the connection id in its answer. It is stored before the link counts
        // as open, because every later frame and filter uses it.
        m_connectionId = answer.header.connectionIdFromBoard();
        m_open = true;
        return true;
    }
    stopEngines();
    return false;
}

void CLinkwell::Close()
{
    if (!m_open.load())
        return;
    // Set before the locks are requested, so that a Receive or an acknowledgement wait holding one
    // of them gives up at its next check instead of using its full time.
    m_closing = true;
    std::unique_lock<MyLock> link(m_linkLock);
    std::unique_lock<MyLock> receive(m_receiveLock);
    // With both locks held no such waiter is left; if the flag stayed set, waits after a new Open
    // would end at once.
    m_closing = false;
    m_open = false;
    const std::size_t n = buildHandshakeFrame(m_sendFrame.data(), m_sendFrame.size(), HandshakeRequest::Close,
                                              m_connectionId, portByte());
    sendFrame(n);
    const MyTimer wait(kCloseAnswerMs);
    BoardFrame answer;
    // Without an answer the close request is repeated once, and nothing more is awaited.
    if (!awaitBoardFrame(FrameReceiver::Reader::Control, m_controlReceive, BoardPacketKind::CloseAnswer, boardFilter(),
                         wait, answer))
        sendFrame(n);
    stopEngines();
    // The engines were started with a pointer into this string, so it is cleared only after they
    // have stopped.
    m_adapterName.clear();
}

// Sends the fragments in order, retrying each refused frame. The timer restarts with every frame
// that goes out, so the stall limit applies to one frame and not to the whole message. On failure,
// earlier fragments may already be on the wire.
bool CLinkwell::sendMessage(HostPacketType type, const MessageNumbers& numbers, const std::uint8_t* data,
                            std::size_t length, MyTimer& lastSuccess)
{
    FragmentPlan plan;
    if (planMessage(length, payloadPerFragment(), plan) != FragmentError::None)
        return false;
    MessageHeader header;
    header.connectionId = m_connectionId;
    header.sequence = numbers.sequence();
    header.port = portByte();
    header.commandId = numbers.commandId();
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
    // A command does not go out while a swath-data queue is on the wire.
    m_bigSender.WaitIdle();
    return exchangeMessage(HostPacketType::Command, data, length, resend) == 1;
}

int CLinkwell::SendSwathCMD(const void* data, int length, bool resend)
{
    return exchangeMessage(HostPacketType::SwathCommand, data, length, resend);
}

// Returns 0 when nothing was sent, sending failed or no acknowledgement came. A plain command
// returns 1 once its last fragment is out, without waiting for the board. The link lock is held
// through the acknowledgement wait, so no other command or data from this link slips in between.
int CLinkwell::exchangeMessage(HostPacketType type, const void* data, int length, bool resend)
{
    std::unique_lock<MyLock> link(m_linkLock);
    if (!m_open.load() || data == nullptr || length <= 0 || std::size_t(length) > MaxMessageLength())
        return 0;
    const MessageNumbers numbers(m_sequences, m_commandIds, resend);
    if (!numbers)
        return 0;
    const bool swath = type == HostPacketType::SwathCommand;
    if (swath) {
        m_lastSwathSequence = numbers.sequence();
        // An answer still waiting belongs to an earlier swath command.
        m_receiver.Drop(FrameReceiver::Reader::Control);
    }
    // The swath command's acknowledgement window runs from the last
    // fragment that went out.
    MyTimer lastSuccess(swath ? framecap::kSwathAckWindowMs : kCommandStallMs);
    if (!sendMessage(type, numbers, static_cast<const std::uint8_t*>(data), std::size_t(length), lastSuccess))
        return 0;
    if (!swath)
        return 1;
    BoardFilter filter = boardFilter();
    // Ties the wait to this command's number.
    filter.swathSequence = numbers.sequence();
    BoardFrame ack;
    if (!awaitBoardFrame(FrameReceiver::Reader::Control, m_controlReceive, BoardPacketKind::SwathAck, filter,
                         lastSuccess, ack, {}, &m_closing))
        return 0;
    const SwathAckStatus status = swathAckStatusOf(ack.header);
    // The pause comes before the result is returned, which spaces out a caller that retries at
    // once.
    if (status == SwathAckStatus::Busy)
        std::this_thread::sleep_for(std::chrono::milliseconds(framecap::kSwathBusyPauseMs));
    return swathAckResult(status);
}

// True means every fragment was accepted by the queue, not that the board has it. The time limit
// starts afresh after each accepted frame.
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

// The data carries the number of the last swath command, so one must have been sent first; zero
// means there was none.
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

// Returns the reply's length, or 0 for a refused call, a timeout, a closing link, or a reply that
// ended early or did not fit the buffer.
int CLinkwell::Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    std::unique_lock<MyLock> receive(m_receiveLock);
    if (!m_open.load() || buffer == nullptr || size < int(kMinPayload))
        return 0;
    if (flag != nullptr)
        *flag = 0;
    ReplyReassembler reply(static_cast<std::uint8_t*>(buffer), std::size_t(size), payloadPerFragment());
    const BoardFilter filter = boardFilter();
    // One limit covers the whole reply, however many fragments it has. A negative timeout counts
    // as zero.
    const MyTimer limit(std::uint32_t(std::max(timeoutMs, 0)));
    BoardFrame frame;
    while (awaitBoardFrame(FrameReceiver::Reader::Message, m_messageReceive, BoardPacketKind::MessageFragment, filter,
                           limit, frame, {}, &m_closing)) {
        switch (reply.offer(messageFragmentOf(frame.header, frame.payload, frame.payloadLength))) {
        case ReplyReassembler::Step::Complete: return reply.overflowed() ? 0 : int(reply.length());
        case ReplyReassembler::Step::Ended: return 0;
        default: break;
        }
    }
    return 0;
}

// Waits for a running Receive to finish, and leaves queued control answers alone.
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
    // Kept between 1 and kMaxMtu, so a request for 0 is stored as 1.
    g_mtu = std::min<std::uint32_t>(std::max<std::uint32_t>(mtu, 1), framecap::kMaxMtu);
    m_bigSender.SetQueueSize(queueSizeForMtu(g_mtu.load()));
}
