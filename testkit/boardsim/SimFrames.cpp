/*
 * Decodes and encodes board command frames, a header followed by keyed items. On the reading side
 * parseFrame takes the header through parseHeader, checks the tag and the lengths, then walks the
 * items head by head and copies their payloads, so a Frame owns its data. On the writing side a
 * FrameWriter grows one byte buffer from a zeroed header. Lengths are known only afterwards, so
 * endItem patches the item's head and finish patches the header's count and total length.
 */
#include "boardsim/SimFrames.h"

#include "platform/ByteOrder.h"

#include <cstring>

namespace testkit::simframes {

const char* toString(FrameError e)
{
    switch (e) {
    case FrameError::None: return "none";
    case FrameError::TooShort: return "shorter than a frame header";
    case FrameError::BadTag: return "tag is not 0xFFAB";
    case FrameError::BadHeaderLength: return "header length below 20 or beyond the frame";
    case FrameError::LengthBeyondData: return "total length beyond the bytes received";
    case FrameError::ItemTruncated: return "an item runs past the frame's end";
    case FrameError::ItemTooShort: return "an item length below its head";
    }
    return "?";
}

Header parseHeader(const std::uint8_t* p)
{
    Header h;
    h.tag = plat::loadLe16(p);
    h.index = plat::loadLe16(p + kIndexOffset);
    h.headerLength = p[4];
    h.itemCount = p[kItemCountOffset];
    // The upper five bits of the word are not length: 0xF81C reads as 28.
    h.totalLength = std::uint16_t(plat::loadLe16(p + kTotalLengthOffset) & kTotalLengthMask);
    h.sequence = plat::loadLe16(p + kSequenceOffset);
    h.headerId = plat::loadLe16(p + kHeaderIdOffset);
    std::memcpy(h.device.data(), p + kDeviceOffset, h.device.size());
    h.flag = p[kFlagOffset];
    h.reserved = p[19];
    return h;
}

FrameError parseFrame(const std::uint8_t* data, std::size_t size, Frame& out, bool itemsFromHeader)
{
    // Clears what an earlier parse left. After a later failure the header and the items read so
    // far stay in `out`.
    out = Frame{};
    if (data == nullptr || size < kHeaderSize)
        return FrameError::TooShort;
    out.header = parseHeader(data);
    if (out.header.tag != kTag)
        return FrameError::BadTag;
    // The bytes are kept even when the header length is then rejected, and `items` stays empty.
    if (!itemsFromHeader) {
        out.bytes.assign(data, data + size);
        return out.header.headerLength < kHeaderSize || out.header.headerLength > size ? FrameError::BadHeaderLength
                                                                                         : FrameError::None;
    }
    const std::size_t length = out.header.totalLength;
    if (length > size)
        return FrameError::LengthBeyondData;
    if (out.header.headerLength < kHeaderSize || out.header.headerLength > length)
        return FrameError::BadHeaderLength;
    out.bytes.assign(data, data + length);
    std::size_t at = out.header.headerLength;
    // Each length leads to the next head: with a 20-byte header and a first item of length 8, the
    // payload is bytes 24 to 27 and the next head sits at 28.
    for (unsigned i = 0; i < out.header.itemCount; ++i) {
        if (at + kItemHeadSize > length)
            return FrameError::ItemTruncated;
        Item item;
        item.offset = at;
        item.key = plat::loadLe16(data + at);
        const std::uint16_t word = plat::loadLe16(data + at + 2);
        // Status and length share one word: 0x8008 is status 2 and length 8.
        item.status = std::uint8_t(word >> 14);
        item.length = std::uint16_t(word & kItemLengthMask);
        // A length below 4 would turn the payload range backwards, and zero would keep the walk on
        // the same head.
        if (item.length < kItemHeadSize)
            return FrameError::ItemTooShort;
        if (at + item.length > length)
            return FrameError::ItemTruncated;
        item.payload.assign(data + at + kItemHeadSize, data + at + item.length);
        at += item.length;
        out.items.push_back(std::move(item));
    }
    return FrameError::None;
}

FrameWriter::FrameWriter(std::uint16_t index, std::uint16_t sequence, std::uint16_t headerId, const Device& device,
                         std::uint8_t flag)
    : m_bytes(kHeaderSize, 0)
{
    plat::storeLe16(m_bytes.data(), kTag);
    plat::storeLe16(m_bytes.data() + kIndexOffset, index);
    m_bytes[4] = kHeaderSize;
    plat::storeLe16(m_bytes.data() + kSequenceOffset, sequence);
    plat::storeLe16(m_bytes.data() + kHeaderIdOffset, headerId);
    std::memcpy(m_bytes.data() + kDeviceOffset, device.data(), device.size());
    m_bytes[kFlagOffset] = flag;
}

// Closes an item still open, so callers may start the next one without calling endItem.
void FrameWriter::beginItem(std::uint16_t key, std::uint8_t status)
{
    if (m_inItem)
        endItem();
    m_inItem = true;
    m_itemStart = m_bytes.size();
    m_bytes.resize(m_bytes.size() + kItemHeadSize, 0);
    plat::storeLe16(m_bytes.data() + m_itemStart, key);
    // The status waits in the top bits of the length word's high byte until endItem merges the
    // length in; status 2 is stored as 0x80.
    m_bytes[m_itemStart + 3] = std::uint8_t(status << 6);
}

void FrameWriter::u8(std::uint8_t v)
{
    m_bytes.push_back(v);
}

void FrameWriter::u16(std::uint16_t v)
{
    std::uint8_t b[2];
    plat::storeLe16(b, v);
    bytes(b, 2);
}

void FrameWriter::u32(std::uint32_t v)
{
    std::uint8_t b[4];
    plat::storeLe32(b, v);
    bytes(b, 4);
}

void FrameWriter::u64(std::uint64_t v)
{
    std::uint8_t b[8];
    plat::storeLe(b, 8, v);
    bytes(b, 8);
}

// `p` must not point into the writer's own buffer, which may move as it grows.
void FrameWriter::bytes(const std::uint8_t* p, std::size_t n)
{
    if (n != 0)
        m_bytes.insert(m_bytes.end(), p, p + n);
}

void FrameWriter::zeros(std::size_t n)
{
    m_bytes.resize(m_bytes.size() + n, 0);
}

void FrameWriter::endItem()
{
    // Makes a repeated call harmless, as when finish follows an explicit endItem.
    if (!m_inItem)
        return;
    m_inItem = false;
    const std::size_t length = m_bytes.size() - m_itemStart;
    const std::uint8_t status = std::uint8_t(m_bytes[m_itemStart + 3] >> 6);
    // A head with one u32 behind it has length 8, which with status 2 gives the word 0x8008.
    plat::storeLe16(m_bytes.data() + m_itemStart + 2,
                    std::uint16_t((length & kItemLengthMask) | (unsigned(status) << 14)));
    ++m_items;
}

void FrameWriter::raw(const std::vector<std::uint8_t>& v, std::uint8_t itemCount)
{
    // Closes the open item first, or these bytes would count towards its length. `itemCount` is
    // taken on trust and must match the heads in `v`.
    endItem();
    bytes(v);
    m_items = std::uint8_t(m_items + itemCount);
}

std::vector<std::uint8_t> FrameWriter::finish()
{
    endItem();
    m_bytes[kItemCountOffset] = m_items;
    // The total includes the header, so a frame without items announces 20. Only 11 bits are
    // stored: 2060 bytes would announce 12.
    plat::storeLe16(m_bytes.data() + kTotalLengthOffset, std::uint16_t(m_bytes.size() & kTotalLengthMask));
    return m_bytes;
}

// Two lower-case digits per byte with single spaces between: 0x0A, 0xFF gives "0a ff".
std::string hexText(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0)
            out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

} // namespace testkit::simframes
