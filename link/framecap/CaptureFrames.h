#pragma once

// Whole Ethernet frames of the packet-capture link and of its printer search.
// The link puts the transport packets of the raw-socket link (with its own
// type values, LinkFlavour::Capture) behind an Ethernet II and IPv4 header it
// writes itself; the search asks the boards with ARP frames that carry a
// search trailer, and the boards answer with their board information behind
// an ARP reply. Builders write into the caller's buffer and return the size
// (0 when it does not fit); parsers check the length before every read.

#include "ethwire/BoardInfoProbe.h"
#include "ethwire/LinkPackets.h"
#include "ethwire/PrinterRecords.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace framecap {

// ---- Frame layout ------------------------------------------------------------

constexpr std::size_t kMacSize = 6;
constexpr std::size_t kEthernetHeaderSize = 14;
constexpr std::size_t kEtherTypeOffset = 12;
constexpr std::uint16_t kEtherTypeIpv4 = 0x0800;
constexpr std::uint16_t kEtherTypeArp = 0x0806;

// IPv4 header fields as frame offsets.
constexpr std::size_t kIpv4Offset = kEthernetHeaderSize;
constexpr std::size_t kIpv4TotalLengthAt = 16;
constexpr std::size_t kIpv4FlagsAt = 20;
constexpr std::size_t kIpv4ProtocolAt = 23;
constexpr std::size_t kIpv4ChecksumAt = 24;
constexpr std::size_t kIpv4SourceAt = 26;
constexpr std::size_t kIpv4DestinationAt = 30;
constexpr std::size_t kTransportAt = 34;
constexpr std::size_t kPayloadAt = 42;

// The host sends with the reserved bit and don't-fragment set; a board frame
// counts only with the reserved bit, which no ordinary IP stack sets.
constexpr std::uint8_t kHostFlagsByte = 0xC0;
constexpr std::uint8_t kReservedFlagBit = 0x80;
constexpr std::uint8_t kHostTimeToLive = 128;

// Open and close requests: header, transport header and 18 payload bytes.
constexpr std::size_t kHandshakeFrameSize = 60;
// Frame room of a link packet of `mtu` bytes (IPv4 header included).
constexpr std::size_t frameSizeForMtu(std::uint32_t mtu) { return std::size_t(mtu) + kEthernetHeaderSize; }

// ---- Capture and bulk sending ----------------------------------------------

constexpr const char* kCaptureLockName = "DravikWPCAPLock";
constexpr int kSnapshotLength = 8206;
constexpr int kCaptureTimeoutMs = 1;
constexpr std::uint32_t kDefaultMtu = 1500;
constexpr std::uint32_t kMaxMtu = 8192;
constexpr std::uint32_t kMaxMessageFragments = 255;
// One send queue holds this many frames of MTU + 14 bytes, each behind a
// 16-byte capture packet header.
constexpr int kQueueFrames = 4416;
constexpr std::size_t kQueuePacketHeaderSize = 16;
constexpr std::size_t queueSizeForMtu(std::uint32_t mtu)
{
    return std::size_t(mtu) * kQueueFrames
        + std::size_t(kQueueFrames) * (kEthernetHeaderSize + kQueuePacketHeaderSize);
}
constexpr int kDefaultMicrosPerFrame = 25;
constexpr int kTestAdapterMicrosPerFrame = 20;

// ---- Time limits (milliseconds) ----------------------------------------------

constexpr std::uint32_t kOpenResendMs = 800;
constexpr std::uint32_t kOpenLimitMs = 1500;
constexpr std::uint32_t kCloseAnswerMs = 1000;
constexpr std::uint32_t kFrameSendRetryMs = 1000;
constexpr std::uint32_t kCommandStallMs = 1000;
constexpr std::uint32_t kSwathAckWindowMs = 200;
constexpr std::uint32_t kSwathBusyPauseMs = 40;
constexpr std::uint32_t kDataAcceptLimitMs = 600000;
constexpr std::uint32_t kProducerWaitMs = 500;
constexpr std::uint32_t kSlotWaitStepMs = 50;
constexpr std::uint32_t kReadWaitMs = 20;
constexpr std::uint32_t kFrameMaxAgeMs = 60000;
constexpr std::uint32_t kRawOpenLimitMs = 1000;

// ---- Receiver ring ------------------------------------------------------------

constexpr int kRingSlots = 100;
constexpr std::size_t kRingSlotBytes = 8208;

// ---- Link frames ---------------------------------------------------------------

struct LinkFrameAddresses {
    std::uint64_t hostMac = 0;  // the link's u64 MAC form
    std::uint64_t boardMac = 0;
    std::uint32_t hostIp = 0;   // network byte order
    std::uint32_t boardIp = 0;
};

// RFC 791 checksum of a 20-byte IPv4 header, its checksum field taken as zero.
std::uint16_t ipv4HeaderChecksum(const std::uint8_t* header);

// Writes the 34 bytes in front of the transport header that stay in place for
// the life of a link: MACs, EtherType and the fixed IPv4 fields. Returns 34.
std::size_t writeLinkFrameHeader(std::uint8_t* frame, std::size_t capacity, const LinkFrameAddresses& a);

// Sets the IPv4 total length for `transportLength` bytes from offset 34 on
// (transport header and payload) and the header checksum. Returns the frame
// length, 34 + transportLength.
std::size_t finishLinkFrame(std::uint8_t* frame, std::size_t transportLength);

// An open or close request as a 60-byte frame over the header above.
std::size_t buildHandshakeFrame(std::uint8_t* frame, std::size_t capacity, ethwire::HandshakeRequest request,
                                std::uint8_t connectionId, std::uint8_t portByte);

enum class FrameError : std::uint8_t {
    None,
    Truncated,             // shorter than the headers up to the transport header's end
    WrongDestination,      // not addressed to the host adapter
    ReservedFlagClear,     // IPv4 flags byte without the reserved bit
    WrongProtocol,         // not 233
    BadTotalLength,        // IPv4 total length below 28
    TotalLengthBeyondData, // IPv4 total length larger than what arrived
};
const char* toString(FrameError e);

struct BoardFrame {
    ethwire::LinkwellTransportHeader header;
    std::uint64_t sourceMac = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t payloadLength = 0; // IPv4 total length - 28
};

// Checks a captured frame of a board as the link takes it.
FrameError parseBoardFrame(const std::uint8_t* frame, std::size_t length, std::uint64_t hostMac, BoardFrame& out);

// The capture filter that passes only frames of one source MAC.
std::string captureFilterText(std::uint64_t sourceMac);

// ---- The board side of link frames (board simulator, tests) ------------------

struct HostFrame {
    std::uint64_t sourceMac = 0;
    std::uint64_t destinationMac = 0;
    std::uint32_t sourceIp = 0;
    std::uint32_t destinationIp = 0;
    std::uint8_t flags = 0;
    // The IPv4 datagram inside (header included), as a raw socket would hand it.
    const std::uint8_t* datagram = nullptr;
    std::size_t datagramLength = 0;
};
// An IPv4 frame of protocol 233 with a sound header checksum; false for
// anything else.
bool parseHostFrame(const std::uint8_t* frame, std::size_t length, HostFrame& out);

// A board frame: transport bytes (header and payload, already padded) behind
// the board's Ethernet and IPv4 header with the reserved bit set.
std::size_t buildBoardFrame(std::uint8_t* frame, std::size_t capacity, const LinkFrameAddresses& a,
                            const std::uint8_t* transport, std::size_t transportLength,
                            std::uint8_t flagsByte = kHostFlagsByte);

// ---- Printer search frames -----------------------------------------------------

constexpr std::size_t kSearchRequestSize = 60;
constexpr std::size_t kArpSenderMacAt = 22;
constexpr std::size_t kArpSenderIpAt = 28;
constexpr std::size_t kArpTargetMacAt = 32;
constexpr std::size_t kArpTargetIpAt = 38;
constexpr std::size_t kSearchMarkerAt = 42;
constexpr std::size_t kSearchMarkerSize = 6;
constexpr std::size_t kSearchClockAt = 48;
constexpr std::size_t kSearchCheckAt = 58;
// The marker the boards of the product line recognise as a search request.
// It must not begin with the board reply tag, or a receiver that sees its own
// requests would take them for answers.
constexpr std::uint8_t kSearchMarker[kSearchMarkerSize] = {0x45, 0x4B, 0x53, 0x52, 0x43, 0x48}; // "EKSRCH"

// The board information of the probe reply (bytes 4-31) lies 38 bytes further
// on in an answer: tag 42, probe value 46, bytes A 50, bytes B 54, grouping
// marker 60, group key 61-68.
constexpr std::size_t kAnswerShift = 38;
constexpr std::size_t kAnswerTagAt = ethwire::kBoardInfoTagOffset + kAnswerShift;
constexpr std::size_t kSearchAnswerSize = ethwire::kBoardInfoReplySize + kAnswerShift; // 70

// Host address of a device that has none.
std::uint32_t fallbackSearchIp(); // 196.12.0.199
constexpr int kMinimumPcapSearchMs = 400;

// CRC-16/MODBUS (reflected 0x8005, initial 0xFFFF, no final xor).
std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t length);

std::size_t buildSearchRequest(std::uint8_t* frame, std::size_t capacity, std::uint64_t sourceMac,
                               std::uint32_t hostIp, std::uint16_t clockStamp);

enum class SearchAnswerError : std::uint8_t {
    None,
    Truncated, // too short for the EtherType, or for the reply tag
    NotArp,    // EtherType is not 0x0806
    WrongTag,  // bytes 42-44 are not the board reply tag
};
const char* toString(SearchAnswerError e);

struct SearchAnswer {
    std::uint64_t boardMac = 0;
    std::uint32_t boardIp = 0;
    std::uint32_t localIp = 0;
    ethwire::BoardInfo info;
};
// Fields beyond what arrived read as zero, as with the probe reply.
SearchAnswerError parseSearchAnswer(const std::uint8_t* frame, std::size_t length, SearchAnswer& out);

// A board the packet-capture search found, with its grouping. Not an
// ethwire::SearchResult: that one also names the host interface the raw-socket
// search proved the board through, which its sweep reads to decide which
// adapters to put back; a capture result names its capture device in the
// record instead. The result helpers of ethwire/SearchResults.h take both.
struct CaptureResult {
    EkPrinterRecord record{};
    std::uint8_t grouped = 0;
    int groupKind = 0;
    std::uint64_t groupKey = 0;
};

// The record of a board that answered on `device`, sent from `localMac`.
CaptureResult captureResultOf(const SearchAnswer& answer, const char* device, int linkSpeedMbit,
                                     std::uint64_t localMac);

// The source MAC of a device whose adapter cannot be found, from two values
// of the C runtime's rand(): the low six bytes of the signed 32-bit product
// (r1 mod 65535) * r2, widened with its sign, with bit 0 of the first and the
// sixth byte cleared.
std::uint64_t fallbackSourceMac(int r1, int r2);

// ---- The board side of search frames (board simulator, tests) -----------------

struct SearchRequest {
    std::uint64_t sourceMac = 0;
    std::uint32_t hostIp = 0;
    std::uint16_t clockStamp = 0;
};
enum class SearchRequestError : std::uint8_t { None, Truncated, NotArp, NotRequest, WrongMarker, BadCheck };
const char* toString(SearchRequestError e);
SearchRequestError parseSearchRequest(const std::uint8_t* frame, std::size_t length, SearchRequest& out);

// A board's answer: an ARP reply to the requester carrying bytes 4-31 of the
// board's probe reply (`reply`, at least 32 bytes) from offset 42 on.
std::size_t buildSearchAnswer(std::uint8_t* frame, std::size_t capacity, std::uint64_t boardMac,
                              std::uint32_t boardIp, const SearchRequest& request, const std::uint8_t* reply,
                              std::size_t replyLength);

} // namespace framecap
