/*
 * Builds and reads the ARP body at fixed offsets in the caller's buffer, keeping no state between
 * calls. Sixteen-bit fields are stored big-endian.
 */
#include "ethwire/ArpPacket.h"

#include "platform/ByteOrder.h"

#include <cstring>

namespace ethwire {

namespace {
constexpr std::size_t kOperationAt = 6;
constexpr std::size_t kSenderMacAt = 8;
constexpr std::size_t kSenderIpAt = 14;
constexpr std::size_t kTargetIpAt = 24;
} // namespace

std::size_t buildArpRequest(std::uint8_t* out, std::size_t capacity, std::uint64_t senderMac,
                            std::uint32_t senderIp, std::uint32_t targetIp)
{
    if (out == nullptr || capacity < kArpBodySize)
        return 0;
    // Clearing first leaves bytes 18 to 23, the target MAC, at zero; no later line writes them.
    std::memset(out, 0, kArpBodySize);
    plat::storeBe16(out + 0, kArpHardwareEthernet);
    plat::storeBe16(out + 2, kArpProtocolIpv4);
    out[4] = 6;
    out[5] = 4;
    plat::storeBe16(out + kOperationAt, kArpOpRequest);
    plat::storeMac(out + kSenderMacAt, senderMac);
    plat::storeNetIpv4(out + kSenderIpAt, senderIp);
    plat::storeNetIpv4(out + kTargetIpAt, targetIp);
    return kArpBodySize;
}

bool parseArpReply(const std::uint8_t* data, std::size_t length, ArpReply& reply)
{
    // The length is tested before the operation at bytes 6 and 7 is read. On failure the reply
    // keeps what it held.
    if (data == nullptr || length < kArpBodySize || plat::loadBe16(data + kOperationAt) != kArpOpReply)
        return false;
    reply.senderMac = plat::loadMac(data + kSenderMacAt);
    reply.senderIp = plat::loadNetIpv4(data + kSenderIpAt);
    return true;
}

} // namespace ethwire
