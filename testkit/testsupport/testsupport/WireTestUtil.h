#pragma once

#include "platform/ByteOrder.h"
#include "ethwire/LinkVocabulary.h"

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace wiretest {

using Bytes = std::vector<std::uint8_t>;

// What a raw socket hands the host: a 20-byte IPv4 header in front of the
// transport bytes, total length set to match.
inline Bytes ipDatagram(std::uint32_t source, std::uint32_t destination, const Bytes& transport,
                        std::uint8_t protocol = ethwire::kLinkIpProtocol)
{
    Bytes d(ethwire::kIpv4HeaderSize, 0);
    d[0] = 0x45;
    plat::storeBe16(d.data() + 2, std::uint16_t(ethwire::kIpv4HeaderSize + transport.size()));
    d[8] = 128;
    d[9] = protocol;
    plat::storeNetIpv4(d.data() + 12, source);
    plat::storeNetIpv4(d.data() + 16, destination);
    d.insert(d.end(), transport.begin(), transport.end());
    return d;
}

// An exact-size heap copy of the first `n` bytes, so that AddressSanitizer
// catches any read past what "arrived".
inline Bytes prefix(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + std::ptrdiff_t(n));
}

inline Bytes pattern(std::size_t n, std::uint32_t seed = 1)
{
    Bytes b(n);
    std::uint32_t x = seed * 2654435761u + 12345u;
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = std::uint8_t(x >> 16);
    }
    return b;
}

} // namespace wiretest
