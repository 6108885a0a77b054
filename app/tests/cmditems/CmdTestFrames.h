#pragma once

// Frames and replies written out byte by byte, the way a board sees them,
// for comparing builders' output and feeding parsers.

#include "EkCmdFrame.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

namespace cmdtest {

using Bytes = std::vector<std::uint8_t>;

inline const std::uint8_t kAddr[6] = {1, 2, 3, 4, 5, 6};
constexpr std::uint16_t kSn = 0x1234;
constexpr std::uint16_t kHeadId = 0xBEEF;

// Little-endian payload writer.
struct Le {
    Bytes b;
    Le& u8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); return *this; }
    Le& u16(unsigned v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
    Le& u32(std::uint32_t v) { u16(v & 0xFFFF); return u16(v >> 16); }
    Le& u64(std::uint64_t v) { u32(static_cast<std::uint32_t>(v)); return u32(static_cast<std::uint32_t>(v >> 32)); }
    Le& raw(const Bytes& x) { b.insert(b.end(), x.begin(), x.end()); return *this; }
    Le& fill(std::size_t n, std::uint8_t v = 0) { b.insert(b.end(), n, v); return *this; }
    operator Bytes() const { return b; }
};

// An item: key, status and length word (length = head + payload), payload.
inline Bytes item(std::uint16_t key, const Bytes& payload, unsigned status = 0)
{
    Le l;
    l.u16(key).u16(static_cast<unsigned>(((payload.size() + 4) & 0x3FFF) | (status << 14))).raw(payload);
    return l;
}

inline Bytes join(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

inline Bytes frame(std::uint16_t index, std::uint8_t count, const Bytes& items, std::uint8_t flag = 0,
                   const std::uint8_t* addr = kAddr, std::uint16_t sn = kSn, std::uint16_t headId = kHeadId)
{
    Le l;
    l.u16(CMDHEAD_TAG).u16(index).u8(20).u8(count).u16(static_cast<unsigned>((20 + items.size()) & 0x7FF)).u16(sn)
        .u16(headId);
    l.b.insert(l.b.end(), addr, addr + 6);
    l.u8(flag).u8(0).raw(items);
    return l;
}

// A board's reply: the same layout, items with status 10b by default.
inline Bytes reply(std::uint16_t index, std::initializer_list<Bytes> items)
{
    Bytes all;
    for (const Bytes& i : items)
        all.insert(all.end(), i.begin(), i.end());
    return frame(index, static_cast<std::uint8_t>(items.size()), all);
}

inline Bytes answer(std::uint16_t key, const Bytes& payload) { return item(key, payload, 2); }

// A heap copy of exactly n bytes so that ASan sees any read past it.
inline std::unique_ptr<std::uint8_t[]> exactCopy(const Bytes& b, std::size_t n)
{
    std::unique_ptr<std::uint8_t[]> p(new std::uint8_t[n ? n : 1]);
    std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())), p.get());
    return p;
}

} // namespace cmdtest
