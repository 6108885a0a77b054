/*
 * Translates between link packets as bytes and the header fields the link works with, keeping no
 * state between calls. A received datagram goes through parseLinkDatagram(), its header through
 * boardKindsOf() to learn what it may be, and then to the small readers for that kind, or to
 * acknowledgementFor() and buildAcknowledgement() when the board expects an echo. Host control
 * packets share one fixed-size builder. Parsed payloads point into the caller's buffer, so they
 * last only as long as it does.
 */
#include "ethwire/LinkPackets.h"

#include "platform/ByteOrder.h"

#include <cstdio>
#include <cstring>

namespace ethwire {

std::uint16_t LinkwellTransportHeader::commandId() const
{
    // Byte 6 is the low half: 0x34 followed by 0x12 reads as 0x1234, whatever the host's byte
    // order.
    const std::uint8_t b[2] = {byte6, byte7};
    return plat::loadLe16(b);
}

std::uint32_t LinkwellTransportHeader::word() const
{
    const std::uint8_t b[4] = {byte4, byte5, byte6, byte7};
    return plat::loadLe32(b);
}

LinkwellTransportHeader loadTransportHeader(const std::uint8_t* p)
{
    LinkwellTransportHeader h;
    h.type = p[0];
    h.byte1 = p[1];
    h.sequence = p[2];
    h.byte3 = p[3];
    h.byte4 = p[4];
    h.byte5 = p[5];
    h.byte6 = p[6];
    h.byte7 = p[7];
    return h;
}

void storeTransportHeader(std::uint8_t* p, const LinkwellTransportHeader& h)
{
    // The array spells out the wire order, so it does not depend on how the struct is laid out.
    const std::uint8_t b[kTransportHeaderSize] = {h.type,  h.byte1, h.sequence, h.byte3,
                                                  h.byte4, h.byte5, h.byte6,    h.byte7};
    std::memcpy(p, b, sizeof b);
}

const char* toString(DatagramError e)
{
    switch (e) {
    case DatagramError::None: return "None";
    case DatagramError::Truncated: return "Truncated";
    case DatagramError::WrongProtocol: return "WrongProtocol";
    case DatagramError::WrongSource: return "WrongSource";
    case DatagramError::BadTotalLength: return "BadTotalLength";
    case DatagramError::TotalLengthBeyondData: return "TotalLengthBeyondData";
    }
    // Reached only by a value that is no enumerator. Without a default label, the compiler can
    // warn when a new error has no case.
    return "DatagramError?";
}

DatagramError parseLinkDatagram(const std::uint8_t* data, std::size_t length,
                                std::uint32_t expectedSource, LinkDatagram& out)
{
    // Cleared before any check, so a refused datagram leaves no pointers or lengths from an
    // earlier one.
    out = LinkDatagram{};
    // This comes first because the reads below use fixed offsets inside these 28 bytes.
    if (data == nullptr || length < kDatagramOverhead)
        return DatagramError::Truncated;
    if (data[kIpv4ProtocolOffset] != kLinkIpProtocol)
        return DatagramError::WrongProtocol;
    const std::uint32_t source = plat::loadNetIpv4(data + kIpv4SourceOffset);
    if (source != expectedSource)
        return DatagramError::WrongSource;
    const std::size_t total = plat::loadBe16(data + kIpv4TotalLengthOffset);
    if (total < kDatagramOverhead)
        return DatagramError::BadTotalLength;
    // Fewer bytes arrived than the IPv4 header promises, so a payload sized from it would run past
    // the buffer. A longer buffer is accepted: a total of 46 in 60 bytes gives an 18-byte payload
    // and the remaining 14 are ignored.
    if (total > length)
        return DatagramError::TotalLengthBeyondData;

    out.transport = data + kIpv4HeaderSize;
    out.header = loadTransportHeader(out.transport);
    out.payload = data + kDatagramOverhead;
    out.payloadLength = total - kDatagramOverhead;
    out.source = source;
    out.destination = plat::loadNetIpv4(data + kIpv4DestinationOffset);
    return DatagramError::None;
}

static std::size_t buildControlPacket(std::uint8_t* buf, std::size_t capacity,
                                      const LinkwellTransportHeader& h)
{
    if (buf == nullptr || capacity < kControlPacketSize)
        return 0;
    // Zeroing the whole packet first leaves the bytes behind the header as zeros and keeps old
    // buffer contents off the wire.
    std::memset(buf, 0, kControlPacketSize);
    storeTransportHeader(buf, h);
    return kControlPacketSize;
}

std::size_t buildHandshake(std::uint8_t* buf, std::size_t capacity, HandshakeRequest request,
                           std::uint8_t connectionId, std::uint8_t port, LinkFlavour flavour)
{
    LinkwellTransportHeader h;
    h.type = typeByte(HostPacketType::Handshake, flavour);
    // An open request goes out with id 0 whatever the caller passed, since the board names the
    // connection in its answer. A close must carry the id being closed.
    h.byte1 = request == HandshakeRequest::Open ? 0 : connectionId;
    h.sequence = request == HandshakeRequest::Open ? kOpenSequence : kCloseSequence;
    h.byte3 = port;
    h.byte5 = 1;
    h.byte7 = std::uint8_t(request);
    return buildControlPacket(buf, capacity, h);
}

std::size_t buildAcknowledgement(std::uint8_t* buf, std::size_t capacity, HostPacketType ackType,
                                 const LinkwellTransportHeader& board, LinkFlavour flavour)
{
    // Only these three types echo a board header; any other yields 0 and leaves the buffer
    // untouched.
    if (ackType != HostPacketType::ResendAck && ackType != HostPacketType::Notice41Ack
        && ackType != HostPacketType::Notice44Ack)
        return 0;
    // The copy carries over the sequence and bytes 4-7, so a resend acknowledgement repeats the
    // requested offset. The swap below reads from `board`, which the assignments to `h` do not
    // alter.
    LinkwellTransportHeader h = board;
    h.type = typeByte(ackType, flavour);
    h.byte1 = board.byte3;
    h.byte3 = board.byte1;
    return buildControlPacket(buf, capacity, h);
}

bool acknowledgementFor(BoardPacketKind kind, HostPacketType& ackType)
{
    switch (kind) {
    case BoardPacketKind::ResendRequest: ackType = HostPacketType::ResendAck; return true;
    case BoardPacketKind::Notice41: ackType = HostPacketType::Notice41Ack; return true;
    case BoardPacketKind::Notice44: ackType = HostPacketType::Notice44Ack; return true;
    // `ackType` keeps its former value here, so callers must test the result before using it.
    default: return false;
    }
}

static bool messageSequence(std::uint8_t s)
{
    return s >= kFirstMessageSequence && s <= kLastMessageSequence;
}

// Port and type byte must fit before the fields that tell kinds apart are looked at. Those differ
// by kind: answers are told apart by the flags in byte 7, messages and notices need a sequence in
// the message range, and a resend request needs only the connection id.
bool matchesBoardKind(BoardPacketKind kind, const LinkwellTransportHeader& h, const BoardFilter& f)
{
    if (h.portFromBoard() != f.port || (boardKindsOfType(h.type) & kindBit(kind)) == 0)
        return false;
    const bool sameConnection = h.connectionIdFromBoard() == f.connectionId;
    const std::uint8_t answerFlags = h.byte7 & kAnswerFlagMask;
    switch (kind) {
    case BoardPacketKind::OpenAnswer:
        // The connection id is not known yet, so it cannot be compared with the filter; it only
        // has to be nonzero.
        return answerFlags == kOpenAnswerFlags && h.connectionIdFromBoard() > 0;
    case BoardPacketKind::CloseAnswer:
        return sameConnection && answerFlags == kCloseAnswerFlags;
    case BoardPacketKind::SwathAck:
        // Comparing the sequence keeps a late acknowledgement of an earlier swath from being taken
        // for the outstanding one.
        return sameConnection && answerFlags == kSwathAckFlags && h.sequence == f.swathSequence;
    case BoardPacketKind::MessageFragment:
    case BoardPacketKind::Notice41:
    case BoardPacketKind::Notice44:
        return sameConnection && messageSequence(h.sequence);
    case BoardPacketKind::ResendRequest:
        return sameConnection;
    }
    return false;
}

std::uint32_t boardKindsOfType(std::uint8_t type)
{
    // Separate tests rather than a switch, because one type byte can stand for several kinds: open
    // and close answers share theirs, and only byte 7 separates them in matchesBoardKind().
    std::uint32_t kinds = 0;
    if ((type & kHandshakeTypeMask) == kAnswerTypeValue)
        kinds |= kindBit(BoardPacketKind::OpenAnswer) | kindBit(BoardPacketKind::CloseAnswer);
    if ((type & kFrameTypeMask) == kAnswerTypeValue)
        kinds |= kindBit(BoardPacketKind::SwathAck);
    if ((type & kFrameTypeMask) == kMessageTypeValue)
        kinds |= kindBit(BoardPacketKind::MessageFragment);
    if ((type & kFrameTypeMask) == kResendTypeValue)
        kinds |= kindBit(BoardPacketKind::ResendRequest);
    if ((type & kHandshakeTypeMask) == kNotice41TypeValue)
        kinds |= kindBit(BoardPacketKind::Notice41);
    if ((type & kHandshakeTypeMask) == kNotice44TypeValue)
        kinds |= kindBit(BoardPacketKind::Notice44);
    return kinds;
}

std::uint32_t boardKindsOf(const LinkwellTransportHeader& h, const BoardFilter& f)
{
    std::uint32_t kinds = 0;
    // Relies on the kinds being numbered from 0 without gaps up to kBoardPacketKindCount.
    for (int k = 0; k < kBoardPacketKindCount; ++k) {
        if (matchesBoardKind(BoardPacketKind(k), h, f))
            kinds |= kindBit(BoardPacketKind(k));
    }
    return kinds;
}

OpenAnswer openAnswerOf(const LinkwellTransportHeader& h)
{
    OpenAnswer a;
    a.connectionId = h.connectionIdFromBoard();
    // The capabilities travel as bits of the type byte itself, not in a field of their own.
    a.dataAcknowledged = (h.type & kCapDataAcknowledged) != 0;
    a.dataOverTcp = (h.type & kCapDataOverTcp) != 0;
    return a;
}

SwathAckStatus swathAckStatusOf(const LinkwellTransportHeader& h)
{
    // The mask drops the other bits of byte 4, but the result may still be a value with no
    // enumerator; swathAckResult() turns such a value into 0.
    return SwathAckStatus(h.byte4 & kSwathStatusMask);
}

int swathAckResult(SwathAckStatus s)
{
    switch (s) {
    case SwathAckStatus::Accepted: return 1;
    case SwathAckStatus::Busy: return -3;
    case SwathAckStatus::Refused: return -1;
    case SwathAckStatus::Rejected: return -2;
    }
    return 0;
}

std::uint32_t swathAckPauseMs(SwathAckStatus s)
{
    return s == SwathAckStatus::Busy ? kSwathBusyPauseMs : 0;
}

std::size_t buildBoardPacket(std::uint8_t* buf, std::size_t capacity,
                             const LinkwellTransportHeader& header, const std::uint8_t* payload,
                             std::size_t payloadLength, std::size_t paddedLength)
{
    // The padded length is a minimum and never cuts the payload: 5 bytes padded to 18 send 26
    // bytes with the header, 13 of them zeros, while 20 bytes padded to 18 stay 20.
    const std::size_t body = paddedLength > payloadLength ? paddedLength : payloadLength;
    // The header size is checked before it is subtracted, as the unsigned difference would
    // otherwise wrap to a huge room. Comparing by subtraction also avoids overflow from adding the
    // header to a large body.
    if (buf == nullptr || capacity < kTransportHeaderSize || capacity - kTransportHeaderSize < body
        || (payloadLength > 0 && payload == nullptr))
        return 0;
    storeTransportHeader(buf, header);
    // An empty payload may come with a null pointer, which must not reach memcpy even for zero
    // bytes.
    if (payloadLength > 0)
        std::memcpy(buf + kTransportHeaderSize, payload, payloadLength);
    std::memset(buf + kTransportHeaderSize + payloadLength, 0, body - payloadLength);
    return kTransportHeaderSize + body;
}

std::string dumpTransportHeader(const std::uint8_t* data, std::size_t length)
{
    // Too short to hold a header, so only the length is reported and no byte is read.
    if (data == nullptr || length < kTransportHeaderSize) {
        char line[64];
        std::snprintf(line, sizeof line, "link packet truncated (%zu bytes)", length);
        return line;
    }
    const LinkwellTransportHeader h = loadTransportHeader(data);
    char line[160];
    std::snprintf(line, sizeof line,
                  "link type=0x%02X b1=%u seq=%u b3=%u b4-7=%02X %02X %02X %02X payload=%zu", h.type,
                  h.byte1, h.sequence, h.byte3, h.byte4, h.byte5, h.byte6, h.byte7,
                  length - kTransportHeaderSize);
    return line;
}

} // namespace ethwire
