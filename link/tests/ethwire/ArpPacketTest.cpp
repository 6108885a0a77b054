/*
 * Pins the byte layout of ARP requests and the checks made on ARP replies. The first test compares
 * a built request with bytes written out by hand. The second turns a built request into a reply by
 * changing its operation code, so it relies on the layout the first one has checked.
 */
#include "ethwire/ArpPacket.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using ethwire::ArpReply;
using ethwire::buildArpRequest;
using ethwire::kArpBodySize;
using ethwire::parseArpReply;

constexpr std::uint64_t kMac = 0x0256540001AAull;

TEST(ArpPacket, RequestBytes)
{
    std::array<std::uint8_t, kArpBodySize> body{};
    const std::uint32_t sender = plat::netIpv4(196, 12, 0, 128);
    const std::uint32_t target = plat::netIpv4(196, 12, 0, 10);
    ASSERT_EQ(buildArpRequest(body.data(), body.size(), kMac, sender, target), kArpBodySize);

    // Ethernet, IPv4, 6-byte and 4-byte addresses, request.
    const std::uint8_t head[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
    EXPECT_TRUE(std::equal(head, head + 8, body.begin()));
    std::uint8_t mac[6];
    plat::storeMac(mac, kMac);
    EXPECT_TRUE(std::equal(mac, mac + 6, body.begin() + 8));
    const std::uint8_t senderIp[4] = {196, 12, 0, 128};
    EXPECT_TRUE(std::equal(senderIp, senderIp + 4, body.begin() + 14));
    // The target MAC is what a request asks for, so it goes out as zeros.
    for (int i = 18; i < 24; ++i)
        EXPECT_EQ(body[i], 0) << "target MAC byte " << i;
    const std::uint8_t targetIp[4] = {196, 12, 0, 10};
    EXPECT_TRUE(std::equal(targetIp, targetIp + 4, body.begin() + 24));

    // One byte too little room yields 0, not a shortened request.
    EXPECT_EQ(buildArpRequest(body.data(), kArpBodySize - 1, kMac, sender, target), 0u);
}

TEST(ArpPacket, ReplySenderIsReadAndOtherInputsRefused)
{
    std::vector<std::uint8_t> body(kArpBodySize);
    ASSERT_EQ(buildArpRequest(body.data(), body.size(), kMac, plat::netIpv4(196, 12, 0, 10),
                              plat::netIpv4(196, 12, 0, 128)),
              kArpBodySize);
    ArpReply reply;
    EXPECT_FALSE(parseArpReply(body.data(), body.size(), reply)) << "a request is no reply";

    // Low byte of the operation code: 1 is a request, 2 a reply.
    body[7] = 0x02;
    ASSERT_TRUE(parseArpReply(body.data(), body.size(), reply));
    EXPECT_EQ(reply.senderMac, kMac);
    EXPECT_EQ(reply.senderIp, plat::netIpv4(196, 12, 0, 10));

    // Seven bytes end halfway through the operation code at offsets 6 and 7.
    for (std::size_t length : {std::size_t(0), std::size_t(7), kArpBodySize - 1})
        EXPECT_FALSE(parseArpReply(body.data(), length, reply)) << length;
    std::vector<std::uint8_t> longer(body);
    longer.resize(60, 0); // padded to the Ethernet minimum
    EXPECT_TRUE(parseArpReply(longer.data(), longer.size(), reply));
}

} // namespace
