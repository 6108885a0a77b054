#pragma once

// The part of the GigE Vision Control Protocol the boards answer: discovery
// and address forcing on UDP 3956. Multi-byte fields are big-endian.

#include <cstddef>
#include <cstdint>

namespace ethwire {

constexpr std::uint16_t kGvcpPort = 3956;
constexpr std::uint8_t kGvcpKey = 0x42;
constexpr std::uint8_t kGvcpFlagAckRequired = 0x01;
constexpr std::uint8_t kGvcpFlagBroadcastAck = 0x10;
constexpr std::uint8_t kGvcpCommandFlags = kGvcpFlagAckRequired | kGvcpFlagBroadcastAck; // 0x11

enum class GvcpCommand : std::uint16_t {
    DiscoveryCmd = 0x0002,
    DiscoveryAck = 0x0003,
    ForceIpCmd = 0x0004,
    ForceIpAck = 0x0005,
};

constexpr std::uint16_t kGvcpStatusSuccess = 0x0000;
constexpr std::uint16_t kGvcpFirstRequestId = 1;
constexpr std::uint16_t kGvcpLastRequestId = 32767;

// Header of every command and acknowledgement.
constexpr std::size_t kGvcpHeaderSize = 8;
constexpr std::size_t kGvcpKeyOffset = 0;       // command: key; ack: status (2 bytes)
constexpr std::size_t kGvcpStatusOffset = 0;
constexpr std::size_t kGvcpFlagsOffset = 1;
constexpr std::size_t kGvcpCommandOffset = 2;   // command or acknowledge code
constexpr std::size_t kGvcpLengthOffset = 4;    // payload length after the header
constexpr std::size_t kGvcpRequestIdOffset = 6; // request or acknowledge id

// Discovery command: the header, then ten zero bytes.
constexpr std::size_t kDiscoveryCmdSize = 18;

// Discovery acknowledgement, offsets from the start of the datagram.
constexpr std::size_t kDiscoveryAckMacOffset = 18; // high 2 bytes, then low 4: wire order
constexpr std::size_t kDiscoveryAckIpOffset = 44;
constexpr std::size_t kDiscoveryAckSubnetOffset = 60;
constexpr std::size_t kDiscoveryAckGatewayOffset = 76;
constexpr std::size_t kDiscoveryAckMakerOffset = 80;
constexpr std::size_t kDiscoveryAckMakerSize = 32;
constexpr std::size_t kDiscoveryAckReadSize = kDiscoveryAckMakerOffset + kDiscoveryAckMakerSize; // 112
constexpr std::size_t kDiscoveryAckSize = 256; // what a device sends (payload 248)

// Address-forcing command.
constexpr std::size_t kForceIpCmdSize = 64;
constexpr std::uint16_t kForceIpPayloadLength = 56;
constexpr std::size_t kForceIpMacOffset = 10;
constexpr std::size_t kForceIpAddressOffset = 28;
constexpr std::size_t kForceIpMaskOffset = 44;
constexpr std::size_t kForceIpGatewayOffset = 60;

// Address-forcing acknowledgement: the header alone.
constexpr std::size_t kForceIpAckSize = kGvcpHeaderSize;

// Exchange timing and answer bookkeeping of one discovery pass (ms).
constexpr std::uint32_t kDiscoveryWindowMs = 300;
constexpr std::uint32_t kDiscoveryResendMs = 100;
constexpr std::uint32_t kDiscoveryPollMs = 1;
constexpr std::uint32_t kCollectorWaitMs = 5;
constexpr std::uint32_t kForceIpAnswerMs = 200;
constexpr std::uint32_t kForceIpGapMs = 1;
constexpr std::size_t kAnswerSlots = 2000;
constexpr std::size_t kAnswerSlotSize = 1500;
constexpr std::size_t kMaxKeptAnswers = kAnswerSlots - 1; // later answers overwrite the spare slot

const char* toString(GvcpCommand c);

} // namespace ethwire
