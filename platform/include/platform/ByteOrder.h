#pragma once

// Byte order of wire and file fields. Every multi-byte field of the link, GVCP,
// the search records, the board command frames and the command tables goes
// through these helpers; nothing casts a byte pointer to a wider integer
// pointer, so alignment and host order never leak into a packet.

#include <cstdint>
#include <cstring>

namespace plat {

inline std::uint16_t loadLe16(const std::uint8_t* p)
{
    std::uint8_t b[2];
    std::memcpy(b, p, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

inline std::uint32_t loadLe32(const std::uint8_t* p)
{
    std::uint8_t b[4];
    std::memcpy(b, p, 4);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
        | (std::uint32_t(b[3]) << 24);
}

inline std::uint16_t loadBe16(const std::uint8_t* p)
{
    std::uint8_t b[2];
    std::memcpy(b, p, 2);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}

inline std::uint32_t loadBe32(const std::uint8_t* p)
{
    std::uint8_t b[4];
    std::memcpy(b, p, 4);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8)
        | std::uint32_t(b[3]);
}

inline void storeLe16(std::uint8_t* p, std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::memcpy(p, b, 2);
}

inline void storeLe32(std::uint8_t* p, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                               std::uint8_t(v >> 24)};
    std::memcpy(p, b, 4);
}

inline void storeBe16(std::uint8_t* p, std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v >> 8), std::uint8_t(v)};
    std::memcpy(p, b, 2);
}

inline void storeBe32(std::uint8_t* p, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                               std::uint8_t(v)};
    std::memcpy(p, b, 4);
}

// A little-endian field of 1 to 8 bytes (`width`), zero-extended.
inline std::uint64_t loadLe(const std::uint8_t* p, unsigned width)
{
    std::uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i)
        v |= std::uint64_t(p[i]) << (8 * i);
    return v;
}

// Writes the low `width` bytes (1 to 8) of `v` little-endian.
inline void storeLe(std::uint8_t* p, unsigned width, std::uint64_t v)
{
    for (unsigned i = 0; i < width; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

// An IPv4 address kept "in network byte order" is a u32 whose memory bytes are
// the four wire bytes; loading and storing it is a plain copy.
inline std::uint32_t loadNetIpv4(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void storeNetIpv4(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// Builds the network-order u32 of a dotted address a.b.c.d.
inline std::uint32_t netIpv4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    const std::uint8_t bytes[4] = {a, b, c, d};
    return loadNetIpv4(bytes);
}

// A MAC address is a u64 with the six wire bytes in its low bytes, the first
// wire byte lowest and the top two bytes zero.
inline std::uint64_t loadMac(const std::uint8_t* p)
{
    std::uint8_t b[6];
    std::memcpy(b, p, 6);
    std::uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = (v << 8) | b[i];
    return v;
}

inline void storeMac(std::uint8_t* p, std::uint64_t mac)
{
    std::uint8_t b[6];
    for (int i = 0; i < 6; ++i)
        b[i] = std::uint8_t(mac >> (8 * i));
    std::memcpy(p, b, 6);
}

} // namespace plat
