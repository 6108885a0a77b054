#pragma once

// The board-information probe: the question the printer search asks a board
// over the link once it has opened it, and the board's answer. The same pair
// serves the direct-cable connection test on the board's TCP test service.
// Builders write into the caller's buffer and return the size (0 when it does
// not fit); parsers check the length before every read.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ethwire {

// The query: a command message of 22 bytes, 0xAC 0x00 and twenty zeros.
constexpr std::size_t kBoardInfoQuerySize = 22;
constexpr std::uint8_t kBoardInfoCode0 = 0xAC;
constexpr std::uint8_t kBoardInfoCode1 = 0x00;

// Byte positions in the reassembled reply.
constexpr std::size_t kBoardInfoTagOffset = 4;
constexpr std::size_t kBoardInfoTagSize = 3;
constexpr std::size_t kBoardInfoProbeValueOffset = 8;
constexpr std::size_t kBoardInfoBytesAOffset = 12;
constexpr std::size_t kBoardInfoBytesBOffset = 16;
constexpr std::size_t kBoardInfoGroupMarkerOffset = 22;
constexpr std::size_t kBoardInfoGroupKeyOffset = 23;
// Everything the search reads ends with the group key (bytes 23-30); a board
// sends an even count, so the reply is 32 bytes.
constexpr std::size_t kBoardInfoReplySize = 32;

// The three bytes a board of the product line puts at bytes 4-6 of its
// answer; a reply without them comes from some other device.
constexpr std::uint8_t kBoardReplyTag[kBoardInfoTagSize] = {0x45, 0x4B, 0x42}; // "EKB"

// Grouping marker at byte 22: boards of one machine report the same kind and
// key; any other marker value means "not grouped".
constexpr std::uint8_t kGroupMarkerKind0 = 0xAB;
constexpr std::uint8_t kGroupMarkerKind1 = 0xDC;

// The direct-cable connection test: a 64-byte request on the board's TCP test
// service, answered with a board-information reply; any answer of at least
// 28 bytes counts.
constexpr std::size_t kDirectLinkTestRequestSize = 64;
constexpr std::size_t kDirectLinkTestMinAnswer = 28;

enum class BoardInfoError : std::uint8_t {
    None,
    Empty,     // nothing arrived
    Truncated, // shorter than the echo and the tag
    WrongEcho, // bytes 0-1 are not 0xAC 0x00
    WrongTag,  // bytes 4-6 are not the board reply tag
};
const char* toString(BoardInfoError e);

struct BoardInfo {
    std::uint8_t probeValue = 0;
    std::uint8_t bytesA[4] = {};
    std::uint8_t bytesB[4] = {};
    std::uint8_t groupMarker = 0;
    bool grouped = false;
    int groupKind = 0;
    std::uint64_t groupKey = 0;
};

// Grouping as a marker byte says it: grouped with kind 0 or 1, or not.
void applyGroupMarker(std::uint8_t marker, BoardInfo& info);

std::size_t buildBoardInfoQuery(std::uint8_t* buf, std::size_t capacity);

// Accepts a reply whose bytes 0-1 echo the query and whose bytes 4-6 carry
// the board reply tag. Fields beyond what arrived read as zero: a short reply
// is still a board's answer.
BoardInfoError parseBoardInfoReply(const std::uint8_t* data, std::size_t length, BoardInfo& out);

// ---- The board's side (board simulator, tests) -------------------------------

// True for the query exactly as the host sends it (padding beyond its 22
// bytes must be zero too).
bool isBoardInfoQuery(const std::uint8_t* data, std::size_t length);

// The 32-byte reply; the grouping marker is written as it is in `info`.
std::size_t buildBoardInfoReply(std::uint8_t* buf, std::size_t capacity, const BoardInfo& info);

std::size_t buildDirectLinkTestRequest(std::uint8_t* buf, std::size_t capacity);
bool isDirectLinkTestRequest(const std::uint8_t* data, std::size_t length);

// One line for trace logs.
std::string dumpBoardInfo(const BoardInfo& info);

} // namespace ethwire
