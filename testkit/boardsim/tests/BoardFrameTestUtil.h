#pragma once

// Frames written and read byte by byte in the tests, apart from the
// simulator's own codec, so that a fault in it cannot agree with itself.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace boardtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes le(std::uint64_t v, int width)
{
    Bytes b;
    for (int i = 0; i < width; ++i)
        b.push_back(std::uint8_t(v >> (8 * i)));
    return b;
}

inline Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline std::uint64_t rd(const Bytes& b, std::size_t at, int width)
{
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | (at + std::size_t(i) < b.size() ? b[at + std::size_t(i)] : 0);
    return v;
}

struct ReqItem {
    std::uint16_t key = 0;
    Bytes payload;
};

constexpr std::uint16_t kSequence = 0x1234;
constexpr std::uint16_t kHeaderId = 0x0201;

// A request as the console builds it: tag, index, header length 20, item
// count, total length, sequence, header ID, device 01..06, flag, reserved;
// items with status 00b.
inline Bytes frame(std::uint16_t index, std::initializer_list<ReqItem> items, std::uint8_t flag = 0,
                   int itemCount = -1, std::uint16_t sequence = kSequence)
{
    Bytes body;
    for (const ReqItem& item : items)
        body = cat({body, le(item.key, 2), le(4 + item.payload.size(), 2), item.payload});
    return cat({le(0xFFAB, 2), le(index, 2), {20, std::uint8_t(itemCount < 0 ? int(items.size()) : itemCount)},
                le(20 + body.size(), 2), le(sequence, 2), le(kHeaderId, 2), {1, 2, 3, 4, 5, 6, flag, 0}, body});
}

inline std::uint16_t replyTag(const Bytes& r) { return std::uint16_t(rd(r, 0, 2)); }
inline std::uint16_t replyIndex(const Bytes& r) { return std::uint16_t(rd(r, 2, 2)); }
inline std::uint16_t replySequence(const Bytes& r) { return std::uint16_t(rd(r, 8, 2)); }
inline unsigned itemStatus(const Bytes& r, std::size_t itemAt = 20) { return unsigned(rd(r, itemAt + 2, 2) >> 14); }
inline unsigned itemLength(const Bytes& r, std::size_t itemAt = 20) { return unsigned(rd(r, itemAt + 2, 2) & 0x3FFF); }

} // namespace boardtest
