#pragma once

// Builders and parsers of single link packets. Builders write into the
// caller's buffer and return the number of bytes written (0 when the buffer is
// too small or an argument is out of range); parsers take bytes and a length
// and never read past it. The socket code owns every buffer.

#include "ethwire/LinkVocabulary.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ethwire {

// The 8-byte header as it lies on the wire. Bytes 1 and 3 swap roles between
// the two directions: the host sends (connection id, port), the board answers
// with (port, connection id).
struct LinkwellTransportHeader {
    std::uint8_t type = 0;
    std::uint8_t byte1 = 0;
    std::uint8_t sequence = 0;
    std::uint8_t byte3 = 0;
    std::uint8_t byte4 = 0;
    std::uint8_t byte5 = 0;
    std::uint8_t byte6 = 0;
    std::uint8_t byte7 = 0;

    // Host view.
    std::uint8_t connectionIdFromHost() const { return byte1; }
    std::uint8_t portFromHost() const { return byte3; }
    // Board view.
    std::uint8_t portFromBoard() const { return byte1; }
    std::uint8_t connectionIdFromBoard() const { return byte3; }

    std::uint8_t fragmentIndex() const { return byte4; }
    std::uint8_t fragmentCount() const { return byte5; }
    std::uint16_t commandId() const; // bytes 6-7, little-endian
    std::uint32_t word() const;      // bytes 4-7, little-endian (data offset, resend offset)
};
static_assert(sizeof(LinkwellTransportHeader) == kTransportHeaderSize, "wire header is 8 bytes");

// Reads/writes exactly kTransportHeaderSize bytes; the caller has checked room.
LinkwellTransportHeader loadTransportHeader(const std::uint8_t* p);
void storeTransportHeader(std::uint8_t* p, const LinkwellTransportHeader& h);

// ---- Received datagrams (IPv4 header included) ----------------------------

enum class DatagramError : std::uint8_t {
    None,
    Truncated,         // shorter than IPv4 header + transport header
    WrongProtocol,     // protocol byte is not 233
    WrongSource,       // source address is not the expected peer
    BadTotalLength,    // IPv4 total length below 28
    TotalLengthBeyondData, // IPv4 total length larger than what arrived
};
const char* toString(DatagramError e);

struct LinkDatagram {
    LinkwellTransportHeader header;
    const std::uint8_t* transport = nullptr; // header bytes inside the datagram
    const std::uint8_t* payload = nullptr;   // bytes after the header
    std::size_t payloadLength = 0;           // IPv4 total length - 28
    std::uint32_t source = 0;                // network byte order
    std::uint32_t destination = 0;
};

// Checks and splits a datagram read from the raw socket. `expectedSource` is
// the peer's IPv4 in network byte order.
DatagramError parseLinkDatagram(const std::uint8_t* data, std::size_t length,
                                std::uint32_t expectedSource, LinkDatagram& out);

// ---- Host packets -----------------------------------------------------------

// Open or close request, 26 bytes: header and 18 zero bytes.
std::size_t buildHandshake(std::uint8_t* buf, std::size_t capacity, HandshakeRequest request,
                           std::uint8_t connectionId, std::uint8_t port,
                           LinkFlavour flavour = LinkFlavour::RawSocket);

// Acknowledgement of a board packet (resend request or notice), 26 bytes:
// bytes 1-7 echo the board header with bytes 1 and 3 swapped back.
std::size_t buildAcknowledgement(std::uint8_t* buf, std::size_t capacity, HostPacketType ackType,
                                 const LinkwellTransportHeader& boardHeader,
                                 LinkFlavour flavour = LinkFlavour::RawSocket);

// The acknowledgement a board packet kind asks for; false for kinds that are
// not acknowledged.
bool acknowledgementFor(BoardPacketKind kind, HostPacketType& ackType);

// ---- Board packets ----------------------------------------------------------

// What the link knows when it tests a board packet.
struct BoardFilter {
    std::uint8_t port = 0;          // the host's port number for this board
    std::uint8_t connectionId = 0;  // current connection id (not used for the open answer)
    std::uint8_t swathSequence = 0; // sequence of the outstanding swath command
};

bool matchesBoardKind(BoardPacketKind kind, const LinkwellTransportHeader& h, const BoardFilter& f);

// Every kind the header passes, as bits (1 << kind). Zero: a foreign or
// malformed packet, which is ignored and never answered.
std::uint32_t boardKindsOf(const LinkwellTransportHeader& h, const BoardFilter& f);
// The kinds a board packet with this type byte may be, before its other
// fields are looked at: what a reader of some kinds needs to see at all.
std::uint32_t boardKindsOfType(std::uint8_t type);
constexpr std::uint32_t kindBit(BoardPacketKind k) { return 1u << unsigned(k); }

struct OpenAnswer {
    std::uint8_t connectionId = 0;
    bool dataAcknowledged = false;
    bool dataOverTcp = false;
};
OpenAnswer openAnswerOf(const LinkwellTransportHeader& h);

SwathAckStatus swathAckStatusOf(const LinkwellTransportHeader& h);
// The send operation's result for a status: 1, -3, -1, -2.
int swathAckResult(SwathAckStatus s);
// Pause before reporting the status (only "busy" asks for one).
std::uint32_t swathAckPauseMs(SwathAckStatus s);

// Word offset of a resend request; kTransferComplete ends the transfer.
inline std::uint32_t resendOffsetOf(const LinkwellTransportHeader& h) { return h.word(); }

// Builds a board-side packet (header + payload, padded with zeros to
// `paddedLength` when larger). For the board simulator and tests.
std::size_t buildBoardPacket(std::uint8_t* buf, std::size_t capacity,
                             const LinkwellTransportHeader& header, const std::uint8_t* payload,
                             std::size_t payloadLength, std::size_t paddedLength = 0);

// One line for trace logs: direction-neutral header fields and the payload size.
std::string dumpTransportHeader(const std::uint8_t* data, std::size_t length);

} // namespace ethwire
