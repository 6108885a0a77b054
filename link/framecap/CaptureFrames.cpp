/*
 * Builds and parses the raw Ethernet frames of the link and of the board search, for the host and
 * the board side. A link frame is made in steps: the first 34 bytes are laid down, a transport
 * packet goes in behind them, and finishLinkFrame then sets the length and checksum for that
 * packet. A search runs from buildSearchRequest through parseSearchRequest and buildSearchAnswer
 * to parseSearchAnswer, and captureResultOf turns the answer into a record. Parsers reset their
 * output first, so a refused frame leaves default values. No state is kept between calls; the
 * frame buffers belong to the caller.
 */
#include "framecap/CaptureFrames.h"

#include "platform/ByteOrder.h"
#include "ethwire/LinkVocabulary.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace framecap {

using namespace ethwire;

namespace {

constexpr std::size_t kIpv4HeaderBytes = 20;
constexpr std::uint16_t kArpHardwareEthernet = 1;
constexpr std::uint16_t kArpRequest = 1;
constexpr std::uint16_t kArpReply = 2;
constexpr std::size_t kArpHeaderAt = 14;
constexpr std::size_t kArpOperationAt = 20;
// All ones, so it reads the same in either byte order.
constexpr std::uint64_t kBroadcastMac = 0xFFFFFFFFFFFFull;

// Fills bytes 14 to 21 only; the sender and target addresses from byte 22 on are left to the
// caller.
void writeArpHeader(std::uint8_t* f, std::uint16_t operation)
{
    plat::storeBe16(f + kArpHeaderAt, kArpHardwareEthernet);
    plat::storeBe16(f + kArpHeaderAt + 2, kEtherTypeIpv4);
    f[kArpHeaderAt + 4] = std::uint8_t(kMacSize);
    f[kArpHeaderAt + 5] = 4;
    plat::storeBe16(f + kArpOperationAt, operation);
}

} // namespace

// Leaving out the checksum field lets the same function serve both sides: a builder stores the
// result, and parseHostFrame compares it with the stored value without clearing the field first.
std::uint16_t ipv4HeaderChecksum(const std::uint8_t* header)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < kIpv4HeaderBytes; i += 2) {
        if (i == 10)
            continue; // the checksum field itself
        sum += plat::loadBe16(header + i);
    }
    // Adds the carries back in until 16 bits remain: 0x2479C becomes 0x479C + 2 = 0x479E, and its
    // complement 0xB861 is the checksum.
    while (sum >> 16)
        sum = (sum & 0xFFFFu) + (sum >> 16);
    return std::uint16_t(~sum);
}

std::size_t writeLinkFrameHeader(std::uint8_t* frame, std::size_t capacity, const LinkFrameAddresses& a)
{
    if (frame == nullptr || capacity < kTransportAt)
        return 0;
    // Also zeroes the identification, total length and checksum fields. The last two stay zero
    // until finishLinkFrame runs.
    std::memset(frame, 0, kTransportAt);
    plat::storeMac(frame, a.boardMac);
    plat::storeMac(frame + kMacSize, a.hostMac);
    plat::storeBe16(frame + kEtherTypeOffset, kEtherTypeIpv4);
    // Version 4 and a header of five 32-bit words, 20 bytes. The fixed transport offset 34 (14 +
    // 20) holds only without IPv4 options.
    frame[kIpv4Offset] = 0x45;
    frame[kIpv4Offset + 1] = 0;
    frame[kIpv4FlagsAt] = kHostFlagsByte;
    frame[kIpv4FlagsAt + 1] = 0;
    frame[kIpv4ProtocolAt - 1] = kHostTimeToLive;
    frame[kIpv4ProtocolAt] = kLinkIpProtocol;
    plat::storeNetIpv4(frame + kIpv4SourceAt, a.hostIp);
    plat::storeNetIpv4(frame + kIpv4DestinationAt, a.boardIp);
    return kTransportAt;
}

// Must run again whenever the packet length or a header field changes; a changed payload alone
// needs no new checksum, as that covers the IPv4 header only. The caller keeps 20 +
// transportLength within 16 bits. With 108 transport bytes the total length is 128 and the
// returned frame length 142.
std::size_t finishLinkFrame(std::uint8_t* frame, std::size_t transportLength)
{
    plat::storeBe16(frame + kIpv4TotalLengthAt, std::uint16_t(kIpv4HeaderBytes + transportLength));
    // After the total length, which the checksum covers.
    plat::storeBe16(frame + kIpv4ChecksumAt, ipv4HeaderChecksum(frame + kIpv4Offset));
    return kTransportAt + transportLength;
}

// Writes from offset 34 on and finishes the header, so writeLinkFrameHeader must have filled the
// same buffer before. Returns 0 when the buffer is too small or the handshake could not be built.
std::size_t buildHandshakeFrame(std::uint8_t* frame, std::size_t capacity, HandshakeRequest request,
                                std::uint8_t connectionId, std::uint8_t portByte)
{
    if (frame == nullptr || capacity < kHandshakeFrameSize)
        return 0;
    const std::size_t n = buildHandshake(frame + kTransportAt, capacity - kTransportAt, request, connectionId,
                                         portByte, LinkFlavour::Capture);
    return n == 0 ? 0 : finishLinkFrame(frame, n);
}

const char* toString(FrameError e)
{
    switch (e) {
    case FrameError::None: return "None";
    case FrameError::Truncated: return "Truncated";
    case FrameError::WrongDestination: return "WrongDestination";
    case FrameError::ReservedFlagClear: return "ReservedFlagClear";
    case FrameError::WrongProtocol: return "WrongProtocol";
    case FrameError::BadTotalLength: return "BadTotalLength";
    case FrameError::TotalLengthBeyondData: return "TotalLengthBeyondData";
    }
    // Reached only by a number cast to the enum that names none of its values.
    return "FrameError?";
}

// The payload is not copied: out.payload points into `frame` and is good only as long as that
// buffer is unchanged. The first length check covers every fixed offset read after it.
FrameError parseBoardFrame(const std::uint8_t* frame, std::size_t length, std::uint64_t hostMac, BoardFrame& out)
{
    out = BoardFrame{};
    if (frame == nullptr || length < kPayloadAt)
        return FrameError::Truncated;
    if (plat::loadMac(frame) != hostMac)
        return FrameError::WrongDestination;
    if ((frame[kIpv4FlagsAt] & kReservedFlagBit) == 0)
        return FrameError::ReservedFlagClear;
    if (frame[kIpv4ProtocolAt] != kLinkIpProtocol)
        return FrameError::WrongProtocol;
    const std::size_t total = plat::loadBe16(frame + kIpv4TotalLengthAt);
    if (total < kDatagramOverhead)
        return FrameError::BadTotalLength;
    // Only a total beyond the captured bytes is refused; a smaller one is normal, since short
    // Ethernet frames are padded. A total of 30 in a 60-byte frame gives a payload of 2 bytes, and
    // the 16 padding bytes are ignored.
    if (kEthernetHeaderSize + total > length)
        return FrameError::TotalLengthBeyondData;
    out.header = loadTransportHeader(frame + kTransportAt);
    out.sourceMac = plat::loadMac(frame + kMacSize);
    out.payload = frame + kPayloadAt;
    out.payloadLength = total - kDatagramOverhead;
    return FrameError::None;
}

std::string captureFilterText(std::uint64_t sourceMac)
{
    std::uint8_t m[kMacSize];
    // Back to the order of the octets on the wire, which is the order the filter text names them
    // in.
    plat::storeMac(m, sourceMac);
    char text[64];
    std::snprintf(text, sizeof text, "ether src %02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

// The datagram points into `frame` and ends at the IPv4 total length, so Ethernet padding stays
// out. A total of just 20 passes here, so whoever reads the transport header must check
// datagramLength first.
bool parseHostFrame(const std::uint8_t* frame, std::size_t length, HostFrame& out)
{
    out = HostFrame{};
    if (frame == nullptr || length < kTransportAt)
        return false;
    if (plat::loadBe16(frame + kEtherTypeOffset) != kEtherTypeIpv4 || frame[kIpv4Offset] != 0x45
        || frame[kIpv4ProtocolAt] != kLinkIpProtocol)
        return false;
    const std::size_t total = plat::loadBe16(frame + kIpv4TotalLengthAt);
    if (total < kIpv4HeaderBytes || kEthernetHeaderSize + total > length)
        return false;
    if (plat::loadBe16(frame + kIpv4ChecksumAt) != ipv4HeaderChecksum(frame + kIpv4Offset))
        return false;
    out.destinationMac = plat::loadMac(frame);
    out.sourceMac = plat::loadMac(frame + kMacSize);
    out.sourceIp = plat::loadNetIpv4(frame + kIpv4SourceAt);
    out.destinationIp = plat::loadNetIpv4(frame + kIpv4DestinationAt);
    out.flags = frame[kIpv4FlagsAt];
    out.datagram = frame + kIpv4Offset;
    out.datagramLength = total;
    return true;
}

std::size_t buildBoardFrame(std::uint8_t* frame, std::size_t capacity, const LinkFrameAddresses& a,
                            const std::uint8_t* transport, std::size_t transportLength, std::uint8_t flagsByte)
{
    // The second limit keeps the 16-bit total length from wrapping: at most 65515 transport bytes
    // fit.
    if (frame == nullptr || transport == nullptr || capacity < kTransportAt + transportLength
        || kIpv4HeaderBytes + transportLength > 0xFFFF)
        return 0;
    // The same header as the host's, in the other direction.
    LinkFrameAddresses reverse;
    reverse.hostMac = a.boardMac;
    reverse.boardMac = a.hostMac;
    reverse.hostIp = a.boardIp;
    reverse.boardIp = a.hostIp;
    writeLinkFrameHeader(frame, capacity, reverse);
    // Replaces the default flags before the checksum is taken over them. A value such as 0x40
    // yields a well-formed frame that parseBoardFrame refuses with ReservedFlagClear.
    frame[kIpv4FlagsAt] = flagsByte;
    std::memcpy(frame + kTransportAt, transport, transportLength);
    return finishLinkFrame(frame, transportLength);
}

// ---- Search frames ----

std::uint32_t fallbackSearchIp()
{
    return plat::netIpv4(196, 12, 0, 199);
}

// Works from the lowest bit up, which is why the polynomial appears reversed as 0xA001. A single
// byte 0xFF turns the start value into 0xFF00, whose eight low bits are zero, so eight plain
// shifts give 0x00FF. Empty input returns 0xFFFF.
std::uint16_t crc16Modbus(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::size_t buildSearchRequest(std::uint8_t* frame, std::size_t capacity, std::uint64_t sourceMac,
                               std::uint32_t hostIp, std::uint16_t clockStamp)
{
    if (frame == nullptr || capacity < kSearchRequestSize)
        return 0;
    // Bytes 50 to 57 are never written again but fall under the check value, so they must be zero
    // and not leftovers of the buffer.
    std::memset(frame, 0, kSearchRequestSize);
    plat::storeMac(frame, kBroadcastMac);
    plat::storeMac(frame + kMacSize, sourceMac);
    plat::storeBe16(frame + kEtherTypeOffset, kEtherTypeArp);
    writeArpHeader(frame, kArpRequest);
    plat::storeMac(frame + kArpSenderMacAt, sourceMac);
    plat::storeNetIpv4(frame + kArpSenderIpAt, hostIp);
    // Sender and target address are both the host's own; the target MAC stays zero.
    plat::storeNetIpv4(frame + kArpTargetIpAt, hostIp);
    std::memcpy(frame + kSearchMarkerAt, kSearchMarker, kSearchMarkerSize);
    plat::storeLe16(frame + kSearchClockAt, clockStamp);
    // Last, because it covers bytes 42 to 57, marker and clock stamp included. The trailer is
    // little-endian, unlike the ARP fields before it.
    plat::storeLe16(frame + kSearchCheckAt, crc16Modbus(frame + kSearchMarkerAt, kSearchCheckAt - kSearchMarkerAt));
    return kSearchRequestSize;
}

const char* toString(SearchAnswerError e)
{
    switch (e) {
    case SearchAnswerError::None: return "None";
    case SearchAnswerError::Truncated: return "Truncated";
    case SearchAnswerError::NotArp: return "NotArp";
    case SearchAnswerError::WrongTag: return "WrongTag";
    }
    return "SearchAnswerError?";
}

// The EtherType is judged before the full length, so a 20-byte IPv4 frame reports NotArp and not
// Truncated. From 45 bytes on, enough to hold the tag, an answer is accepted.
SearchAnswerError parseSearchAnswer(const std::uint8_t* frame, std::size_t length, SearchAnswer& out)
{
    out = SearchAnswer{};
    if (frame == nullptr || length < kEthernetHeaderSize)
        return SearchAnswerError::Truncated;
    if (plat::loadBe16(frame + kEtherTypeOffset) != kEtherTypeArp)
        return SearchAnswerError::NotArp;
    if (length < kAnswerTagAt + kBoardInfoTagSize)
        return SearchAnswerError::Truncated;
    // The tag, not the ARP operation, marks an answer. A search request carries its marker at the
    // same offset 42 and so ends here.
    if (std::memcmp(frame + kAnswerTagAt, kBoardReplyTag, kBoardInfoTagSize) != 0)
        return SearchAnswerError::WrongTag;
    // Read through a zero-filled copy so that a short answer reads zeros.
    std::uint8_t f[kSearchAnswerSize] = {};
    std::memcpy(f, frame, std::min(length, sizeof f));
    out.boardMac = plat::loadMac(f + kArpSenderMacAt);
    out.boardIp = plat::loadNetIpv4(f + kArpSenderIpAt);
    out.localIp = plat::loadNetIpv4(f + kArpTargetIpAt);
    out.info.probeValue = f[kBoardInfoProbeValueOffset + kAnswerShift];
    std::memcpy(out.info.bytesA, f + kBoardInfoBytesAOffset + kAnswerShift, 4);
    std::memcpy(out.info.bytesB, f + kBoardInfoBytesBOffset + kAnswerShift, 4);
    applyGroupMarker(f[kBoardInfoGroupMarkerOffset + kAnswerShift], out.info);
    const std::uint8_t* key = f + kBoardInfoGroupKeyOffset + kAnswerShift;
    // Low half first: bytes 01 00 00 00 02 00 00 00 give 0x0000000200000001.
    out.info.groupKey = std::uint64_t(plat::loadLe32(key)) | (std::uint64_t(plat::loadLe32(key + 4)) << 32);
    return SearchAnswerError::None;
}

// Copies the answer into a zeroed record, with the device name, speed and local MAC supplied by
// the caller. A null device leaves the name as zeroRecord made it, and a name too long for the
// field is cut and still terminated.
CaptureResult captureResultOf(const SearchAnswer& answer, const char* device, int linkSpeedMbit,
                              std::uint64_t localMac)
{
    CaptureResult r;
    r.record = zeroRecord();
    if (device != nullptr) {
        std::strncpy(r.record.adapterName, device, sizeof r.record.adapterName - 1);
        r.record.adapterName[sizeof r.record.adapterName - 1] = '\0';
    }
    r.record.linkSpeed = linkSpeedMbit;
    r.record.boardIp = answer.boardIp;
    r.record.localIp = answer.localIp;
    r.record.boardMac = answer.boardMac;
    r.record.localMac = localMac;
    r.record.probeValue = answer.info.probeValue;
    r.record.answered = 1;
    std::memcpy(r.record.probeBytesA, answer.info.bytesA, 4);
    std::memcpy(r.record.probeBytesB, answer.info.bytesB, 4);
    r.grouped = answer.info.grouped ? 1 : 0;
    r.groupKind = answer.info.groupKind;
    r.groupKey = answer.info.groupKey;
    return r;
}

std::uint64_t fallbackSourceMac(int r1, int r2)
{
    // The product wraps as a 32-bit signed value would.
    const std::uint32_t product = std::uint32_t(std::int64_t(r1 % 65535)) * std::uint32_t(std::int64_t(r2));
    // The sign carries into the upper two MAC bytes. For r1 = 2 and r2 = 2000000000 the product
    // 0xEE6B2800 is negative, so the low six bytes are 0xFFFFEE6B2800, and clearing bit 40 leaves
    // 0xFEFFEE6B2800.
    const std::int64_t widened = std::int32_t(product);
    std::uint64_t mac = std::uint64_t(widened) & 0xFFFFFFFFFFFFull;
    mac &= ~std::uint64_t(0x01);          // first byte: not a group address
    mac &= ~(std::uint64_t(0x01) << 40);  // sixth byte
    return mac;
}

const char* toString(SearchRequestError e)
{
    switch (e) {
    case SearchRequestError::None: return "None";
    case SearchRequestError::Truncated: return "Truncated";
    case SearchRequestError::NotArp: return "NotArp";
    case SearchRequestError::NotRequest: return "NotRequest";
    case SearchRequestError::WrongMarker: return "WrongMarker";
    case SearchRequestError::BadCheck: return "BadCheck";
    }
    return "SearchRequestError?";
}

// The order of the checks decides the error: an ordinary ARP request padded to 60 bytes reports
// WrongMarker, and BadCheck is left for frames that do carry the marker.
SearchRequestError parseSearchRequest(const std::uint8_t* frame, std::size_t length, SearchRequest& out)
{
    out = SearchRequest{};
    if (frame == nullptr || length < kEthernetHeaderSize)
        return SearchRequestError::Truncated;
    if (plat::loadBe16(frame + kEtherTypeOffset) != kEtherTypeArp)
        return SearchRequestError::NotArp;
    if (length < kSearchRequestSize)
        return SearchRequestError::Truncated;
    if (plat::loadBe16(frame + kArpOperationAt) != kArpRequest)
        return SearchRequestError::NotRequest;
    if (std::memcmp(frame + kSearchMarkerAt, kSearchMarker, kSearchMarkerSize) != 0)
        return SearchRequestError::WrongMarker;
    if (plat::loadLe16(frame + kSearchCheckAt) != crc16Modbus(frame + kSearchMarkerAt, kSearchCheckAt - kSearchMarkerAt))
        return SearchRequestError::BadCheck;
    // The requester is taken from the ARP sender field, not from the Ethernet header;
    // buildSearchAnswer addresses its answer to this MAC.
    out.sourceMac = plat::loadMac(frame + kArpSenderMacAt);
    out.hostIp = plat::loadNetIpv4(frame + kArpSenderIpAt);
    out.clockStamp = plat::loadLe16(frame + kSearchClockAt);
    return SearchRequestError::None;
}

// The answer goes to the requester alone, not to broadcast. The tag is copied from `reply`
// unchecked, so parseSearchAnswer accepts the frame only if the reply holds the right one.
std::size_t buildSearchAnswer(std::uint8_t* frame, std::size_t capacity, std::uint64_t boardMac,
                              std::uint32_t boardIp, const SearchRequest& request, const std::uint8_t* reply,
                              std::size_t replyLength)
{
    if (frame == nullptr || capacity < kSearchAnswerSize || reply == nullptr || replyLength < kBoardInfoReplySize)
        return 0;
    std::memset(frame, 0, kSearchAnswerSize);
    plat::storeMac(frame, request.sourceMac);
    plat::storeMac(frame + kMacSize, boardMac);
    plat::storeBe16(frame + kEtherTypeOffset, kEtherTypeArp);
    writeArpHeader(frame, kArpReply);
    plat::storeMac(frame + kArpSenderMacAt, boardMac);
    plat::storeNetIpv4(frame + kArpSenderIpAt, boardIp);
    plat::storeMac(frame + kArpTargetMacAt, request.sourceMac);
    plat::storeNetIpv4(frame + kArpTargetIpAt, request.hostIp);
    // Bytes 4 to 31 of the reply, 28 in all, land at 42 to 69 and fill the frame to its end;
    // anything past byte 31 is ignored.
    std::memcpy(frame + kAnswerTagAt, reply + kBoardInfoTagOffset, kBoardInfoReplySize - kBoardInfoTagOffset);
    return kSearchAnswerSize;
}

} // namespace framecap
