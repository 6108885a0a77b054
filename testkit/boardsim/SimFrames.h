#pragma once

// The board command frame as the simulated board reads and writes it: a
// 20-byte header and keyed items, little-endian throughout. This codec is the
// simulator's own, written apart from the console's, so that a fault on
// either side shows up as a disagreement instead of hiding itself.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit::simframes {

constexpr std::uint16_t kTag = 0xFFAB;
constexpr std::size_t kHeaderSize = 20;
constexpr std::size_t kItemHeadSize = 4;
constexpr std::size_t kMaxFrame = 1472;      // every frame buffer on both sides
constexpr std::uint16_t kTotalLengthMask = 0x07FF;
constexpr std::uint16_t kItemLengthMask = 0x3FFF;

// Top two bits of an item's second word.
constexpr std::uint8_t kStatusNone = 0;   // 00b: no answer (every request)
constexpr std::uint8_t kStatusAnswer = 2; // 10b: the board's answer

constexpr std::size_t kIndexOffset = 2;
constexpr std::size_t kItemCountOffset = 5;
constexpr std::size_t kTotalLengthOffset = 6;
constexpr std::size_t kSequenceOffset = 8;
constexpr std::size_t kHeaderIdOffset = 10;
constexpr std::size_t kDeviceOffset = 12;
constexpr std::size_t kFlagOffset = 18;

using Device = std::array<std::uint8_t, 6>;

struct Header {
    std::uint16_t tag = kTag;
    std::uint16_t index = 0;
    std::uint8_t headerLength = kHeaderSize;
    std::uint8_t itemCount = 0;
    std::uint16_t totalLength = kHeaderSize; // masked to 11 bits
    std::uint16_t sequence = 0;
    std::uint16_t headerId = 0;
    Device device{};
    std::uint8_t flag = 0;
    std::uint8_t reserved = 0;
};

struct Item {
    std::uint16_t key = 0;
    std::uint8_t status = kStatusNone;
    std::uint16_t length = 0;   // head included
    std::size_t offset = 0;     // of the item's head within the frame
    std::vector<std::uint8_t> payload; // length - 4 bytes
};

struct Frame {
    Header header;
    std::vector<Item> items;
    std::vector<std::uint8_t> bytes; // the frame, cut to its length
};

enum class FrameError {
    None,
    TooShort,          // fewer bytes than a header
    BadTag,
    BadHeaderLength,   // header length byte below 20 or beyond the frame
    LengthBeyondData,  // the total length announces more bytes than arrived
    ItemTruncated,     // an item head or payload runs past the frame's end
    ItemTooShort,      // an item length below its own head
};

const char* toString(FrameError e);

Header parseHeader(const std::uint8_t* data); // needs kHeaderSize bytes

// Reads a frame whose length is its header's total length; bytes beyond it
// (the link's padding) are dropped. With `itemsFromHeader` false only the
// header is checked and the frame keeps every byte given (for frames whose
// total length is not their length).
FrameError parseFrame(const std::uint8_t* data, std::size_t size, Frame& out, bool itemsFromHeader = true);

// Appends items and keeps the header's item count and total length right.
class FrameWriter {
public:
    FrameWriter(std::uint16_t index, std::uint16_t sequence, std::uint16_t headerId, const Device& device,
                std::uint8_t flag = 0);

    void beginItem(std::uint16_t key, std::uint8_t status = kStatusNone);
    void u8(std::uint8_t v);
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void u64(std::uint64_t v);
    void bytes(const std::uint8_t* p, std::size_t n);
    void bytes(const std::vector<std::uint8_t>& v) { bytes(v.data(), v.size()); }
    void zeros(std::size_t n);
    void endItem();
    // Raw bytes behind the header that carry their own item heads.
    void raw(const std::vector<std::uint8_t>& v, std::uint8_t itemCount);

    std::vector<std::uint8_t> finish();

private:
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t m_items = 0;
    std::size_t m_itemStart = 0;
    bool m_inItem = false;
};

std::string hexText(const std::vector<std::uint8_t>& bytes);

} // namespace testkit::simframes
