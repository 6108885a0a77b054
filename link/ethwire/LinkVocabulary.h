#pragma once

// Vocabulary of the board link: IPv4 datagrams of protocol 233 carrying an
// 8-byte transport header, and the TCP side channel for bulk data.

#include <cstddef>
#include <cstdint>

namespace ethwire {

constexpr std::uint8_t kLinkIpProtocol = 233;

// Datagram layout as received from a raw socket: the IPv4 header (no options)
// comes first, the transport header follows at a fixed offset.
constexpr std::size_t kIpv4HeaderSize = 20;
constexpr std::size_t kIpv4TotalLengthOffset = 2;
constexpr std::size_t kIpv4ProtocolOffset = 9;
constexpr std::size_t kIpv4SourceOffset = 12;
constexpr std::size_t kIpv4DestinationOffset = 16;
constexpr std::size_t kTransportHeaderSize = 8;
constexpr std::size_t kDatagramOverhead = kIpv4HeaderSize + kTransportHeaderSize; // 28

// Short packets are padded to this payload; handshakes and acknowledgements
// always carry it, so they are 26 bytes after the IPv4 header.
constexpr std::size_t kMinPayload = 18;
constexpr std::size_t kControlPacketSize = kTransportHeaderSize + kMinPayload; // 26

constexpr std::uint32_t kDefaultMtu = 1500;
constexpr std::uint32_t kMinMtu = 60;
constexpr std::uint32_t kMaxMtu = 8192;
constexpr std::uint32_t kMaxFragments = 255;
// Largest datagram the receiver keeps (one ring slot).
constexpr std::size_t kMaxDatagramSize = 8192;

constexpr std::uint8_t kOpenSequence = 0;
constexpr std::uint8_t kCloseSequence = 255;
constexpr std::uint8_t kFirstMessageSequence = 1;
constexpr std::uint8_t kLastMessageSequence = 254;
constexpr std::uint16_t kFirstCommandId = 1;
constexpr std::uint16_t kLastCommandId = 32767;
constexpr std::uint8_t kFirstPort = 1;
constexpr std::uint8_t kLastPort = 254;

enum class HostPacketType : std::uint8_t {
    Handshake = 0xE4,
    Command = 0xA1,
    SwathCommand = 0xE1,
    Data = 0xA2,
    ResendAck = 0xA6,
    Notice41Ack = 0xB5,
    Notice44Ack = 0xB6,
};

// The packet-capture link carries the same exchange with bit 5 of the type
// cleared (0xC4, 0x81, 0xC1, 0x82); builders take the flavour to serve both.
enum class LinkFlavour : std::uint8_t { RawSocket, Capture };
constexpr std::uint8_t kCaptureTypeClearBit = 0x20;

constexpr std::uint8_t typeByte(HostPacketType t, LinkFlavour flavour = LinkFlavour::RawSocket)
{
    return flavour == LinkFlavour::Capture ? std::uint8_t(std::uint8_t(t) & ~kCaptureTypeClearBit)
                                           : std::uint8_t(t);
}

// Byte 7 of a handshake request.
enum class HandshakeRequest : std::uint8_t { Close = 0x01, Open = 0x02 };

// What a board sends, told apart by masks on bytes 0 and 7. The masks overlap
// (a 0x41 notice also passes the message-fragment mask), so each reader of the
// link asks for its own kind rather than taking a single verdict.
enum class BoardPacketKind : std::uint8_t {
    OpenAnswer,
    CloseAnswer,
    SwathAck,
    MessageFragment,
    ResendRequest,
    Notice41,
    Notice44,
};
constexpr int kBoardPacketKindCount = 7;

constexpr std::uint8_t kHandshakeTypeMask = 0xC7; // open/close answers and notices
constexpr std::uint8_t kFrameTypeMask = 0x87;     // swath ack, fragments, resend requests
constexpr std::uint8_t kAnswerTypeValue = 0x04;
constexpr std::uint8_t kMessageTypeValue = 0x01;
constexpr std::uint8_t kResendTypeValue = 0x06;
constexpr std::uint8_t kNotice41TypeValue = 0x41;
constexpr std::uint8_t kNotice44TypeValue = 0x44;
constexpr std::uint8_t kAnswerFlagMask = 0x13;    // on byte 7
constexpr std::uint8_t kOpenAnswerFlags = 0x12;
constexpr std::uint8_t kCloseAnswerFlags = 0x11;
constexpr std::uint8_t kSwathAckFlags = 0x10;

// Capability bits in byte 0 of the open answer.
constexpr std::uint8_t kCapDataAcknowledged = 0x20; // board sends resend requests / completion
constexpr std::uint8_t kCapDataOverTcp = 0x10;      // bulk data goes over the side channel

// Resend request offset meaning "transfer complete".
constexpr std::uint32_t kTransferComplete = 0xFFFFFFFFu;
// A resend restarts this many fragments before the one holding the offset.
constexpr std::uint32_t kResendBackFragments = 5;
// Largest data transfer (the offset field counts words in 32 bits).
constexpr std::uint64_t kMaxDataLength = 0xFFFFFFFEu;

// Swath-command acknowledgement status in byte 4 bits 0-1.
enum class SwathAckStatus : std::uint8_t { Accepted = 0, Busy = 1, Refused = 2, Rejected = 3 };
constexpr std::uint8_t kSwathStatusMask = 0x03;

// TCP side channel: the board listens on 0xD900 | port number.
constexpr std::uint16_t kSideChannelPortBase = 0xD900;
constexpr std::uint16_t sideChannelPort(std::uint8_t port)
{
    return std::uint16_t(kSideChannelPortBase | port);
}

// Time limits of the exchange, in milliseconds.
constexpr std::uint32_t kOpenTimeLimitMs = 1000;
constexpr std::uint32_t kSearchOpenTimeLimitMs = 2000;
constexpr std::uint32_t kOpenResendIntervalMs = 200;
constexpr std::uint32_t kClosePauseMs = 30;
constexpr std::uint32_t kCloseAnswerLimitMs = 1000;
constexpr std::uint32_t kSendStallLimitMs = 1000;     // commands: no successful fragment
constexpr std::uint32_t kSwathAckWindowMs = 200;
constexpr std::uint32_t kSwathBusyPauseMs = 10;
constexpr std::uint32_t kDefaultDataWaitMs = 10000;
constexpr std::uint32_t kDataTransferLimitMs = 60000;
constexpr std::uint32_t kAckRetryLimitMs = 1000;
constexpr std::uint32_t kSilenceLimitMs = 5000;
constexpr std::uint32_t kKeepAliveIntervalMs = 1000;
constexpr std::uint32_t kSideChannelSendLimitMs = 30000;

const char* toString(HostPacketType t);
const char* toString(HandshakeRequest r);
const char* toString(BoardPacketKind k);
const char* toString(SwathAckStatus s);
const char* toString(LinkFlavour f);

} // namespace ethwire
