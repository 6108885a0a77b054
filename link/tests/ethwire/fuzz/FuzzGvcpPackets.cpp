// GVCP answers reach the host from any device on the adapter's network (and
// the board simulator reads commands the same way): any UDP payload must
// parse without a read past its end, and what parses must survive a round
// trip through the builder of the same message.
//
// Input: one UDP payload.
#include "ethwire/GvcpPackets.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace ethwire;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// The maker the seeds carry; the console reads its own from the environment.
const char* const kMaker = "Vantrel";

void discoveryAnswer(const std::uint8_t* data, std::size_t length)
{
    const std::uint16_t id = length >= kGvcpHeaderSize ? plat::loadBe16(data + kGvcpRequestIdOffset) : 0;
    GvcpDiscoveryAnswer answer;
    const GvcpError error = parseDiscoveryAck(data, length, id, kMaker, answer);
    toString(error);
    if (error != GvcpError::None)
        return;
    check(length >= kDiscoveryAckReadSize);
    discoveryRecord(answer, plat::netIpv4(196, 12, 0, 130), 0x0000AABBCCDDEEFFull);
    GvcpDeviceInfo device;
    device.mac = answer.boardMac;
    device.ip = answer.boardIp;
    device.maker = kMaker;
    std::uint8_t rebuilt[kDiscoveryAckSize];
    check(buildDiscoveryAck(rebuilt, sizeof rebuilt, id, device) == kDiscoveryAckSize);
    GvcpDiscoveryAnswer again;
    check(parseDiscoveryAck(rebuilt, sizeof rebuilt, id, kMaker, again) == GvcpError::None);
    check(again.boardMac == answer.boardMac && again.boardIp == answer.boardIp);
}

void command(const std::uint8_t* data, std::size_t length)
{
    GvcpCommandView view;
    const GvcpError error = parseGvcpCommand(data, length, view);
    toString(error);
    if (error != GvcpError::None)
        return;
    check(std::size_t(view.payloadLength) + kGvcpHeaderSize <= length);
    std::uint8_t rebuilt[kForceIpCmdSize];
    GvcpCommandView again;
    if (view.command == GvcpCommand::ForceIpCmd) {
        check(buildForceIpCmd(rebuilt, sizeof rebuilt, view.requestId, view.boardMac, view.newIp, view.subnetMask,
                              view.gateway)
              == kForceIpCmdSize);
        check(parseGvcpCommand(rebuilt, kForceIpCmdSize, again) == GvcpError::None);
        check(again.command == GvcpCommand::ForceIpCmd && again.requestId == view.requestId
              && again.boardMac == view.boardMac && again.newIp == view.newIp
              && again.subnetMask == view.subnetMask && again.gateway == view.gateway);
    } else {
        check(buildDiscoveryCmd(rebuilt, sizeof rebuilt, view.requestId) == kDiscoveryCmdSize);
        check(parseGvcpCommand(rebuilt, kDiscoveryCmdSize, again) == GvcpError::None);
        check(again.command == GvcpCommand::DiscoveryCmd && again.requestId == view.requestId);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    discoveryAnswer(data, size);
    command(data, size);
    const std::uint16_t id = size >= kGvcpHeaderSize ? plat::loadBe16(data + kGvcpRequestIdOffset) : 0;
    toString(parseForceIpAck(data, size, id, 1, 1));
    dumpGvcp(data, size);
    return 0;
}
