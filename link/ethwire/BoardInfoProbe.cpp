/*
 * Encodes and decodes the board-information query and reply for both ends, the host that asks and
 * the board that answers. Builder and parser share one set of offsets, so a reply built from a
 * BoardInfo yields the same marker, key and bytes when parsed. The grouping flags are not sent:
 * the parser derives them from the marker byte. The direct-link test request is the same query
 * padded with zeros, so its check rests on the query's check. No state is kept between calls.
 */
#include "ethwire/BoardInfoProbe.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ethwire {

const char* toString(BoardInfoError e)
{
    switch (e) {
    case BoardInfoError::None: return "None";
    case BoardInfoError::Empty: return "Empty";
    case BoardInfoError::Truncated: return "Truncated";
    case BoardInfoError::WrongEcho: return "WrongEcho";
    case BoardInfoError::WrongTag: return "WrongTag";
    }
    return "?";
}

void applyGroupMarker(std::uint8_t marker, BoardInfo& info)
{
    info.groupMarker = marker;
    // 0xDC gives grouped with kind 1, 0xAB grouped with kind 0. Another value such as 0x00 also
    // gives kind 0, so the kind means something only while grouped is set.
    info.grouped = marker == kGroupMarkerKind0 || marker == kGroupMarkerKind1;
    info.groupKind = marker == kGroupMarkerKind1 ? 1 : 0;
}

std::size_t buildBoardInfoQuery(std::uint8_t* buf, std::size_t capacity)
{
    if (buf == nullptr || capacity < kBoardInfoQuerySize)
        return 0;
    std::memset(buf, 0, kBoardInfoQuerySize);
    buf[0] = kBoardInfoCode0;
    buf[1] = kBoardInfoCode1;
    return kBoardInfoQuerySize;
}

BoardInfoError parseBoardInfoReply(const std::uint8_t* data, std::size_t length, BoardInfo& out)
{
    // Reset before any check, so a refused reply leaves defaults instead of an earlier board's
    // values.
    out = BoardInfo();
    if (data == nullptr || length == 0)
        return BoardInfoError::Empty;
    // The tag ends at byte 7 (4 + 3). A wrong echo outranks shortness: three bytes starting 0xAC
    // 0x01 give WrongEcho, while a single byte gives Truncated.
    if (length < kBoardInfoTagOffset + kBoardInfoTagSize)
        return length >= 2 && (data[0] != kBoardInfoCode0 || data[1] != kBoardInfoCode1)
            ? BoardInfoError::WrongEcho
            : BoardInfoError::Truncated;
    if (data[0] != kBoardInfoCode0 || data[1] != kBoardInfoCode1)
        return BoardInfoError::WrongEcho;
    if (std::memcmp(data + kBoardInfoTagOffset, kBoardReplyTag, kBoardInfoTagSize) != 0)
        return BoardInfoError::WrongTag;

    // Whatever did not arrive reads as zero.
    std::uint8_t full[kBoardInfoReplySize] = {};
    // Input beyond 32 bytes is cut off. A 26-byte reply brings only the three lowest key bytes, 23
    // to 25.
    std::memcpy(full, data, std::min(length, sizeof full));
    out.probeValue = full[kBoardInfoProbeValueOffset];
    std::memcpy(out.bytesA, full + kBoardInfoBytesAOffset, 4);
    std::memcpy(out.bytesB, full + kBoardInfoBytesBOffset, 4);
    applyGroupMarker(full[kBoardInfoGroupMarkerOffset], out);
    // Bytes 23 to 26 are the low half and 27 to 30 the high half. The upper word is widened first,
    // because shifting a 32-bit value by 32 is undefined.
    out.groupKey = std::uint64_t(plat::loadLe32(full + kBoardInfoGroupKeyOffset))
        | (std::uint64_t(plat::loadLe32(full + kBoardInfoGroupKeyOffset + 4)) << 32);
    return BoardInfoError::None;
}

bool isBoardInfoQuery(const std::uint8_t* data, std::size_t length)
{
    if (data == nullptr || length < kBoardInfoQuerySize)
        return false;
    if (data[0] != kBoardInfoCode0 || data[1] != kBoardInfoCode1)
        return false;
    // Runs to the full length, not just to byte 22, so a zero-padded 64-byte request passes too.
    return std::all_of(data + 2, data + length, [](std::uint8_t b) { return b == 0; });
}

std::size_t buildBoardInfoReply(std::uint8_t* buf, std::size_t capacity, const BoardInfo& info)
{
    if (buf == nullptr || capacity < kBoardInfoReplySize)
        return 0;
    std::memset(buf, 0, kBoardInfoReplySize);
    buf[0] = kBoardInfoCode0;
    buf[1] = kBoardInfoCode1;
    std::memcpy(buf + kBoardInfoTagOffset, kBoardReplyTag, kBoardInfoTagSize);
    buf[kBoardInfoProbeValueOffset] = info.probeValue;
    std::memcpy(buf + kBoardInfoBytesAOffset, info.bytesA, 4);
    std::memcpy(buf + kBoardInfoBytesBOffset, info.bytesB, 4);
    buf[kBoardInfoGroupMarkerOffset] = info.groupMarker;
    plat::storeLe32(buf + kBoardInfoGroupKeyOffset, std::uint32_t(info.groupKey));
    plat::storeLe32(buf + kBoardInfoGroupKeyOffset + 4, std::uint32_t(info.groupKey >> 32));
    return kBoardInfoReplySize;
}

std::size_t buildDirectLinkTestRequest(std::uint8_t* buf, std::size_t capacity)
{
    if (buf == nullptr || capacity < kDirectLinkTestRequestSize)
        return 0;
    std::memset(buf, 0, kDirectLinkTestRequestSize);
    // Fills only the first 22 bytes; the clearing above supplies the zero padding up to 64.
    buildBoardInfoQuery(buf, capacity);
    return kDirectLinkTestRequestSize;
}

bool isDirectLinkTestRequest(const std::uint8_t* data, std::size_t length)
{
    return length == kDirectLinkTestRequestSize && isBoardInfoQuery(data, length);
}

std::string dumpBoardInfo(const BoardInfo& info)
{
    char text[160];
    std::snprintf(text, sizeof text,
                  "board info value %u A %02X%02X%02X%02X B %02X%02X%02X%02X marker 0x%02X%s kind %d key "
                  "0x%016llX",
                  unsigned(info.probeValue), info.bytesA[0], info.bytesA[1], info.bytesA[2], info.bytesA[3],
                  info.bytesB[0], info.bytesB[1], info.bytesB[2], info.bytesB[3], unsigned(info.groupMarker),
                  info.grouped ? " grouped" : "", info.groupKind, static_cast<unsigned long long>(info.groupKey));
    return text;
}

} // namespace ethwire
