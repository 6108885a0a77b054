/*
 * Turns the GVCP exchange into bytes and back, for both sides of the wire. Builders check buffer
 * and capacity first, fill the header through a shared helper and return the size written, so
 * after a 0 the buffer is untouched. Parsers report the first check that fails as a GvcpError,
 * starting with the length so that later reads stay inside the data. The host side builds commands
 * and parses acknowledgements; the board side does the reverse with the same offsets. No state is
 * kept between calls, so the caller holds the request id and passes it in again to match an
 * answer.
 */
#include "ethwire/GvcpPackets.h"

#include "platform/ByteOrder.h"

#include <cstdio>
#include <cstring>

namespace ethwire {

const char* toString(GvcpCommand c)
{
    switch (c) {
    case GvcpCommand::DiscoveryCmd: return "DISCOVERY_CMD";
    case GvcpCommand::DiscoveryAck: return "DISCOVERY_ACK";
    case GvcpCommand::ForceIpCmd: return "FORCEIP_CMD";
    case GvcpCommand::ForceIpAck: return "FORCEIP_ACK";
    }
    return "GVCP?";
}

const char* toString(GvcpError e)
{
    switch (e) {
    case GvcpError::None: return "None";
    case GvcpError::Truncated: return "Truncated";
    case GvcpError::NotGvcp: return "NotGvcp";
    case GvcpError::LengthBeyondData: return "LengthBeyondData";
    case GvcpError::WrongCommand: return "WrongCommand";
    case GvcpError::WrongAckCode: return "WrongAckCode";
    case GvcpError::WrongAckId: return "WrongAckId";
    case GvcpError::BadStatus: return "BadStatus";
    case GvcpError::WrongMaker: return "WrongMaker";
    case GvcpError::WrongSender: return "WrongSender";
    }
    return "GvcpError?";
}

// The remainder is 0..32766 and the added 1 moves it to 1..32767, so 0 cannot come out: 32766
// gives 32767, and 32767 gives 1.
std::uint16_t gvcpRequestId(std::uint32_t randomValue)
{
    return std::uint16_t(randomValue % kGvcpLastRequestId + 1);
}

// The cast to 16 bits does the wrapping: 65535 becomes 0 and then 1, while 32767 goes on to 32768,
// above the range random ids start in.
std::uint16_t nextGvcpRequestId(std::uint16_t id)
{
    const std::uint16_t next = std::uint16_t(id + 1);
    return next == 0 ? kGvcpFirstRequestId : next;
}

// Writes the 8 header bytes and nothing beyond; callers clear the whole message first, so that
// fields they do not set go out as zero.
static void storeCommandHeader(std::uint8_t* p, GvcpCommand command, std::uint16_t payloadLength,
                               std::uint16_t requestId)
{
    p[kGvcpKeyOffset] = kGvcpKey;
    p[kGvcpFlagsOffset] = kGvcpCommandFlags;
    plat::storeBe16(p + kGvcpCommandOffset, std::uint16_t(command));
    plat::storeBe16(p + kGvcpLengthOffset, payloadLength);
    plat::storeBe16(p + kGvcpRequestIdOffset, requestId);
}

std::size_t buildDiscoveryCmd(std::uint8_t* buf, std::size_t capacity, std::uint16_t requestId)
{
    if (buf == nullptr || capacity < kDiscoveryCmdSize)
        return 0;
    std::memset(buf, 0, kDiscoveryCmdSize);
    // The declared payload is 0 although 18 bytes are sent; the ten after the header stay zero
    // from the memset.
    storeCommandHeader(buf, GvcpCommand::DiscoveryCmd, 0, requestId);
    return kDiscoveryCmdSize;
}

// Loading from bytes rather than writing a number gives the right value whatever the host's own
// byte order is.
std::uint32_t forceIpDefaultMask()
{
    return plat::loadNetIpv4(kForceIpDefaultMaskBytes);
}

std::size_t buildForceIpCmd(std::uint8_t* buf, std::size_t capacity, std::uint16_t requestId,
                            std::uint64_t boardMac, std::uint32_t newIp, std::uint32_t subnetMask,
                            std::uint32_t gateway)
{
    if (buf == nullptr || capacity < kForceIpCmdSize)
        return 0;
    // The 64 bytes are the 8 of the header plus the declared 56. The memset keeps the gaps between
    // the fields zero, such as bytes 16 to 27 between the MAC and the address.
    std::memset(buf, 0, kForceIpCmdSize);
    storeCommandHeader(buf, GvcpCommand::ForceIpCmd, kForceIpPayloadLength, requestId);
    plat::storeMac(buf + kForceIpMacOffset, boardMac);
    plat::storeNetIpv4(buf + kForceIpAddressOffset, newIp);
    plat::storeNetIpv4(buf + kForceIpMaskOffset, subnetMask);
    plat::storeNetIpv4(buf + kForceIpGatewayOffset, gateway);
    return kForceIpCmdSize;
}

// The field is zero-terminated text; the name matches when it and its
// terminating zero lie inside the field.
static bool makerMatches(const std::uint8_t* field, std::string_view maker)
{
    // The terminating zero needs a place too, so 31 characters is the longest name that can match
    // the 32-byte field; field[maker.size()] below then reads index 31 at most.
    if (maker.size() >= kDiscoveryAckMakerSize)
        return false;
    // A zero inside the wanted name would end the field's text early, so such a name can never
    // equal it.
    if (maker.find('\0') != std::string_view::npos)
        return false;
    return std::memcmp(field, maker.data(), maker.size()) == 0 && field[maker.size()] == 0;
}

// Clears `out` first, so after an error the caller finds zero addresses there. The 112 bytes
// required end just past the maker field, which covers every read below; a full 256-byte answer
// passes as well.
GvcpError parseDiscoveryAck(const std::uint8_t* data, std::size_t length, std::uint16_t requestId,
                            std::string_view makerName, GvcpDiscoveryAnswer& out)
{
    out = GvcpDiscoveryAnswer{};
    if (data == nullptr || length < kDiscoveryAckReadSize)
        return GvcpError::Truncated;
    if (plat::loadBe16(data + kGvcpCommandOffset) != std::uint16_t(GvcpCommand::DiscoveryAck))
        return GvcpError::WrongAckCode;
    if (plat::loadBe16(data + kGvcpRequestIdOffset) != requestId)
        return GvcpError::WrongAckId;
    if (!makerMatches(data + kDiscoveryAckMakerOffset, makerName))
        return GvcpError::WrongMaker;
    out.boardMac = plat::loadMac(data + kDiscoveryAckMacOffset);
    out.boardIp = plat::loadNetIpv4(data + kDiscoveryAckIpOffset);
    return GvcpError::None;
}

// Status is tested first, so a refusal is reported as BadStatus whatever its id. The sender test
// comes last and shows that the board now uses the address: an otherwise matching acknowledgement
// from the old one gives WrongSender.
GvcpError parseForceIpAck(const std::uint8_t* data, std::size_t length, std::uint16_t requestId,
                          std::uint32_t senderIp, std::uint32_t newIp)
{
    if (data == nullptr || length < kForceIpAckSize)
        return GvcpError::Truncated;
    if (plat::loadBe16(data + kGvcpStatusOffset) != kGvcpStatusSuccess)
        return GvcpError::BadStatus;
    if (plat::loadBe16(data + kGvcpCommandOffset) != std::uint16_t(GvcpCommand::ForceIpAck))
        return GvcpError::WrongAckCode;
    if (plat::loadBe16(data + kGvcpRequestIdOffset) != requestId)
        return GvcpError::WrongAckId;
    if (senderIp != newIp)
        return GvcpError::WrongSender;
    return GvcpError::None;
}

EkPrinterRecord discoveryRecord(const GvcpDiscoveryAnswer& answer, std::uint32_t localIp,
                                std::uint64_t localMac)
{
    EkPrinterRecord r = zeroRecord();
    r.boardIp = answer.boardIp;
    r.localIp = localIp;
    r.boardMac = answer.boardMac;
    r.localMac = localMac;
    plat::storeNetIpv4(r.probeBytesB, localIp);
    return r;
}

// On failure `out` can be partly filled: an unknown command leaves flags, length and id set with
// `command` still at its default, and a short forcing payload leaves the command set too. The view
// is complete when the result is None.
GvcpError parseGvcpCommand(const std::uint8_t* data, std::size_t length, GvcpCommandView& out)
{
    out = GvcpCommandView{};
    if (data == nullptr || length < kGvcpHeaderSize)
        return GvcpError::Truncated;
    if (data[kGvcpKeyOffset] != kGvcpKey)
        return GvcpError::NotGvcp;
    const std::uint16_t payload = plat::loadBe16(data + kGvcpLengthOffset);
    // The header check above keeps the subtraction from going below 0. A discovery command of 18
    // bytes compares 0 with 10 and passes, so surplus bytes are tolerated.
    if (std::size_t(payload) > length - kGvcpHeaderSize)
        return GvcpError::LengthBeyondData;
    const std::uint16_t command = plat::loadBe16(data + kGvcpCommandOffset);
    out.flags = data[kGvcpFlagsOffset];
    out.payloadLength = payload;
    out.requestId = plat::loadBe16(data + kGvcpRequestIdOffset);
    switch (GvcpCommand(command)) {
    case GvcpCommand::DiscoveryCmd:
        out.command = GvcpCommand::DiscoveryCmd;
        return GvcpError::None;
    case GvcpCommand::ForceIpCmd:
        out.command = GvcpCommand::ForceIpCmd;
        // A payload of 56 or more, already known to lie within the data, means at least 64 bytes,
        // so the gateway's bytes 60 to 63 can be read.
        if (payload < kForceIpPayloadLength)
            return GvcpError::Truncated;
        out.boardMac = plat::loadMac(data + kForceIpMacOffset);
        out.newIp = plat::loadNetIpv4(data + kForceIpAddressOffset);
        out.subnetMask = plat::loadNetIpv4(data + kForceIpMaskOffset);
        out.gateway = plat::loadNetIpv4(data + kForceIpGatewayOffset);
        return GvcpError::None;
    default:
        return GvcpError::WrongCommand;
    }
}

// The status takes the two bytes that hold key and flags in a command; the other fields sit at the
// same offsets in both.
static void storeAckHeader(std::uint8_t* p, std::uint16_t status, GvcpCommand ack,
                           std::uint16_t payloadLength, std::uint16_t ackId)
{
    plat::storeBe16(p + kGvcpStatusOffset, status);
    plat::storeBe16(p + kGvcpCommandOffset, std::uint16_t(ack));
    plat::storeBe16(p + kGvcpLengthOffset, payloadLength);
    plat::storeBe16(p + kGvcpRequestIdOffset, ackId);
}

std::size_t buildDiscoveryAck(std::uint8_t* buf, std::size_t capacity, std::uint16_t ackId,
                              const GvcpDeviceInfo& device, std::uint16_t status)
{
    if (buf == nullptr || capacity < kDiscoveryAckSize)
        return 0;
    std::memset(buf, 0, kDiscoveryAckSize);
    storeAckHeader(buf, status, GvcpCommand::DiscoveryAck,
                   std::uint16_t(kDiscoveryAckSize - kGvcpHeaderSize), ackId);
    plat::storeMac(buf + kDiscoveryAckMacOffset, device.mac);
    plat::storeNetIpv4(buf + kDiscoveryAckIpOffset, device.ip);
    plat::storeNetIpv4(buf + kDiscoveryAckSubnetOffset, device.subnetMask);
    plat::storeNetIpv4(buf + kDiscoveryAckGatewayOffset, device.gateway);
    // Copies at most 31 bytes, so the memset's zero at the end of the field survives: a
    // 40-character name fills bytes 80 to 110, and byte 111 ends the text.
    const std::size_t n = device.maker.size() < kDiscoveryAckMakerSize
        ? device.maker.size()
        : kDiscoveryAckMakerSize - 1;
    std::memcpy(buf + kDiscoveryAckMakerOffset, device.maker.data(), n);
    return kDiscoveryAckSize;
}

std::size_t buildForceIpAck(std::uint8_t* buf, std::size_t capacity, std::uint16_t ackId,
                            std::uint16_t status)
{
    if (buf == nullptr || capacity < kForceIpAckSize)
        return 0;
    // No memset is needed here, as the four 16-bit fields cover the 8 bytes.
    storeAckHeader(buf, status, GvcpCommand::ForceIpAck, 0, ackId);
    return kForceIpAckSize;
}

std::string dumpGvcp(const std::uint8_t* data, std::size_t length)
{
    char line[160];
    if (data == nullptr || length < kGvcpHeaderSize) {
        std::snprintf(line, sizeof line, "gvcp truncated (%zu bytes)", length);
        return line;
    }
    const std::uint16_t code = plat::loadBe16(data + kGvcpCommandOffset);
    // Codes 2 to 5 are the ones toString knows. The first two bytes are printed raw, since they
    // are key and flags in a command but a status in an acknowledgement.
    const char* name = code >= 2 && code <= 5 ? toString(GvcpCommand(code)) : "?";
    std::snprintf(line, sizeof line, "gvcp %s(0x%04X) b0-1=%02X %02X len=%u id=%u bytes=%zu", name,
                  code, data[0], data[1], plat::loadBe16(data + kGvcpLengthOffset),
                  plat::loadBe16(data + kGvcpRequestIdOffset), length);
    return line;
}

} // namespace ethwire
