// The exchange of CLinkwell2: the one loop that waits for the board's
// packets, the path every command and swath command takes, the reassembly
// of replies and the threads that acknowledge the board's resend requests
// and notices.

#include "ethwire/CLinkwell2.h"

#include "ethwire/LinkFragments.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

using namespace ethwire;
using std::chrono::milliseconds;

// Every wait for the board goes through here. The reader's wait is bounded
// by the time left until `until`, fixed when the caller started its timer,
// so datagrams of other kinds arriving all along cannot stretch it.
bool CLinkwell2::awaitBoardPacket(const PacketWait& wait, BoardPacket& got)
{
    // A limit of no time looks at what has come already and waits for
    // nothing (a caller that only takes what waits).
    const bool lookOnly = wait.until != nullptr && wait.until->Period() == 0;
    for (;;) {
        if (!lookOnly && wait.until != nullptr && wait.until->Expired())
            return false;
        if (wait.abort != nullptr && wait.abort->load())
            return false;
        if (wait.beforeRead)
            wait.beforeRead();
        // One more millisecond than is left: the limit is over only once
        // more than its period has passed.
        // A caller waiting for its answer reads the socket itself; the
        // acknowledgement threads, which wait all the time, are handed
        // their packets by the receiver.
        const bool callerWaits = wait.reader == Reader::Control || wait.reader == Reader::Message;
        // A wait without a limit that the link's stop ends (the
        // acknowledgement threads') sleeps until a packet or the stop
        // wakes it, rather than coming round every few milliseconds.
        const std::uint32_t readWait = lookOnly ? 0
            : wait.until != nullptr
            ? std::min(FrameRecverRawSocket::kReadWaitMs, wait.until->Remaining() + 1)
            : !callerWaits && wait.abort != nullptr && !wait.beforeRead ? FrameRecverRawSocket::kAbortableReadWaitMs
                                                                       : FrameRecverRawSocket::kReadWaitMs;
        std::vector<std::uint8_t>& buffer = wait.buffer;
        const std::size_t n = callerWaits
            ? m_receiver.ReadDirect(wait.reader, buffer.data(), buffer.size(), readWait)
            : m_receiver.Read(wait.reader, buffer.data(), buffer.size(), wait.abort, readWait);
        if (n == 0 && lookOnly)
            return false;
        if (n == 0 || parseLinkDatagram(buffer.data(), n, m_boardIp, got.datagram) != DatagramError::None)
            continue;
        for (int k = 0; k < kBoardPacketKindCount; ++k) {
            const auto kind = BoardPacketKind(k);
            if ((wait.kinds & kindBit(kind)) != 0 && matchesBoardKind(kind, got.datagram.header, wait.filter)) {
                got.kind = kind;
                return true;
            }
        }
    }
}

// ---------------------------------------------------------------- commands

bool CLinkwell2::SendCMD(const void* data, int length, bool resend)
{
    return exchangeMessage(HostPacketType::Command, data, length, resend) == 1;
}

int CLinkwell2::SendSwathCMD(const void* data, int length, bool resend)
{
    return exchangeMessage(HostPacketType::SwathCommand, data, length, resend);
}

int CLinkwell2::exchangeMessage(HostPacketType type, const void* data, int length, bool resend)
{
    std::unique_lock<MyLock> send(m_sendLock);
    if (!m_open.load() || length <= 0 || data == nullptr || std::size_t(length) > MaxMessageLength())
        return 0;
    const MessageNumbers numbers(m_sequences, m_commandIds, resend);
    if (!numbers)
        return 0;
    // Data that follows this message is wanted again, whatever was
    // cancelled before it.
    m_dataCancelled = false;
    const bool swath = type == HostPacketType::SwathCommand;
    if (swath) {
        m_lastSwathSequence = numbers.sequence();
        // An answer still waiting belongs to an earlier swath command.
        m_receiver.Drop(Reader::Control);
    }
    MyTimer lastSuccess(kSendStallLimitMs);
    if (sendMessage(type, numbers, static_cast<const std::uint8_t*>(data), std::size_t(length), lastSuccess)
        != Outcome::Sent)
        return 0;
    return swath ? awaitSwathAck(numbers.sequence(), lastSuccess) : 1;
}

CLinkwell2::Outcome CLinkwell2::sendMessage(HostPacketType type, const MessageNumbers& numbers,
                                            const std::uint8_t* data, std::size_t length, MyTimer& lastSuccess)
{
    FragmentPlan plan;
    if (planMessage(length, fragmentPayloadForMtu(CurrentMtu()), plan) != FragmentError::None)
        return Outcome::Stalled;
    MessageHeader header;
    header.connectionId = m_connectionId.load();
    header.sequence = numbers.sequence();
    header.port = portByte();
    header.commandId = numbers.commandId();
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

int CLinkwell2::awaitSwathAck(std::uint8_t sequence, const MyTimer& lastSuccess)
{
    // The window runs from the last fragment that went out.
    MyTimer window(kSwathAckWindowMs);
    window.StartAt(lastSuccess.StartTick());
    PacketWait wait(Reader::Control, m_controlReceive, kindBit(BoardPacketKind::SwathAck), boardFilter(), &window,
                    &m_closing);
    wait.filter.swathSequence = sequence;
    BoardPacket ack;
    const bool acknowledged = awaitBoardPacket(wait, ack);
    // The swath's data follows, and with it the board's resend requests,
    // which reach the data sender through the receiver thread.
    m_receiver.TakeSocketBack();
    if (!acknowledged)
        return 0;
    const SwathAckStatus status = swathAckStatusOf(ack.datagram.header);
    if (const std::uint32_t pause = swathAckPauseMs(status))
        std::this_thread::sleep_for(milliseconds(pause));
    return swathAckResult(status);
}

// ---------------------------------------------------------------- replies

int CLinkwell2::Receive(void* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    std::unique_lock<MyLock> control(m_controlLock);
    if (!m_open.load() || size < int(kMinPayload) || buffer == nullptr)
        return 0;
    if (flag)
        *flag = 0;
    ReplyReassembler reply(static_cast<std::uint8_t*>(buffer), std::size_t(size),
                           fragmentPayloadForMtu(CurrentMtu()));
    m_receiveTimer.Start(std::uint32_t(std::max(0, timeoutMs)));
    const PacketWait wait(Reader::Message, m_messageReceive, kindBit(BoardPacketKind::MessageFragment),
                          boardFilter(), &m_receiveTimer, &m_closing);
    BoardPacket fragment;
    while (awaitBoardPacket(wait, fragment)) {
        switch (reply.offer(messageFragmentOf(fragment.datagram))) {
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
        m_receiver.Drop(Reader::Message);
}

// ---------------------------------------------------------------- acknowledgements

// Both acknowledgement threads: each answers the kinds of its duty from its
// own reader and buffers, without a lock (single datagrams), until the link
// stops. A resend request is also handed to the data sender.
void CLinkwell2::acknowledgementThread(const AckDuty& duty)
{
    raiseThreadPriority();
    const PacketWait wait(duty.reader, *duty.receive, duty.kinds, boardFilter(), nullptr, &m_stop);
    BoardPacket packet;
    while (awaitBoardPacket(wait, packet)) {
        const LinkwellTransportHeader& header = packet.datagram.header;
        if (packet.kind == BoardPacketKind::ResendRequest)
            noteResendRequest(resendOffsetOf(header));
        HostPacketType ack;
        if (!acknowledgementFor(packet.kind, ack))
            continue;
        const std::size_t length = buildAcknowledgement(duty.send->data(), duty.send->size(), ack, header);
        sendControl(duty.send->data(), length, kAckRetryLimitMs, true);
    }
}

void CLinkwell2::noteResendRequest(std::uint32_t offset)
{
    bool outside = false;
    bool toldNow = false;
    std::uint64_t dataLength = 0;
    {
        std::lock_guard<std::mutex> guard(m_resendMutex);
        // A request for data that is not there (a corrupted or foreign
        // offset) would end the sending before the rest went out and count
        // as the board's progress: the send goes on from where it was.
        outside = offset != kTransferComplete && !m_resendPlan.carriesWord(offset);
        if (outside) {
            // Told once a transfer: a board that keeps asking so would
            // otherwise write a line per request.
            toldNow = !std::exchange(m_outsideResendTold, true);
            dataLength = m_resendPlan.length;
        } else {
            m_resendOffset = offset;
            if (offset != kTransferComplete)
                m_confirmedWords = std::max(m_confirmedWords, offset);
            m_resendRequested = true;
        }
    }
    if (!outside) {
        m_resendArrived.notify_all();
        return;
    }
    // The line is written once the data send can take the lock again.
    if (toldNow)
        std::fprintf(stderr,
                     "link: a resend request for word offset %u lies outside the %llu bytes of the data; "
                     "passed over (further ones of this transfer too)\n",
                     unsigned(offset), static_cast<unsigned long long>(dataLength));
}
