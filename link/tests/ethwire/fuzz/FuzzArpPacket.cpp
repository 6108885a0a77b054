// ARP replies come from any host on the adapter's network: any frame body
// must parse without a read past its end, and the sender it names must be
// the one the bytes carry.
//
// Input: one ARP body as an AF_PACKET socket hands it over.
#include "ethwire/ArpPacket.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>

using namespace ethwire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ArpReply reply;
    if (!parseArpReply(data, size, reply))
        return 0;
    if (size < kArpBodySize || plat::loadBe16(data + 6) != kArpOpReply)
        std::abort();
    // A request built from the sender the reply names carries the same sender.
    std::uint8_t request[kArpBodySize];
    if (buildArpRequest(request, sizeof request, reply.senderMac, reply.senderIp, reply.senderIp) != kArpBodySize)
        std::abort();
    plat::storeBe16(request + 6, kArpOpReply);
    ArpReply again;
    if (!parseArpReply(request, sizeof request, again) || again.senderMac != reply.senderMac
        || again.senderIp != reply.senderIp)
        std::abort();
    return 0;
}
