// Datagrams of protocol 233 arrive from whatever sits on the board's network:
// every datagram must parse without a read past its end, and a reply put
// together from any fragments must never report more than its buffer holds
// or copy outside it. Messages the host fragments itself must come back
// whole through the same reassembly.
//
// Input: byte 0 picks the MTU (odd ones too), byte 1 the reply buffer's size, then records
// of a little-endian u16 length and that many datagram bytes (IPv4 header
// included, as a raw socket hands them over).
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPackets.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace ethwire;

namespace {

const std::uint32_t kBoardIp = plat::netIpv4(196, 12, 0, 5);
const std::uint32_t kHostIp = plat::netIpv4(196, 12, 0, 130);

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::vector<std::uint8_t> ipDatagram(const std::uint8_t* transport, std::size_t length)
{
    std::vector<std::uint8_t> d(kIpv4HeaderSize + length);
    d[0] = 0x45;
    plat::storeBe16(d.data() + kIpv4TotalLengthOffset, std::uint16_t(d.size()));
    d[kIpv4ProtocolOffset] = kLinkIpProtocol;
    plat::storeNetIpv4(d.data() + kIpv4SourceOffset, kBoardIp);
    plat::storeNetIpv4(d.data() + kIpv4DestinationOffset, kHostIp);
    std::memcpy(d.data() + kIpv4HeaderSize, transport, length);
    return d;
}

// Whatever arrived: parsed, classified, answered and offered to a reply.
void offerDatagram(const std::uint8_t* data, std::size_t length, ReplyReassembler& reply, std::size_t capacity,
                   std::uint32_t payload)
{
    LinkDatagram d;
    const DatagramError error = parseLinkDatagram(data, length, kBoardIp, d);
    toString(error);
    if (error != DatagramError::None)
        return;
    check(d.transport == data + kIpv4HeaderSize && d.payload == data + kDatagramOverhead);
    check(d.payloadLength <= length - kDatagramOverhead);
    dumpTransportHeader(d.transport, length - kIpv4HeaderSize);

    BoardFilter filter;
    filter.port = d.header.portFromBoard();
    filter.connectionId = d.header.connectionIdFromBoard();
    filter.swathSequence = d.header.sequence;
    const std::uint32_t kinds = boardKindsOf(d.header, filter);
    for (int k = 0; k < kBoardPacketKindCount; ++k) {
        const auto kind = BoardPacketKind(k);
        if ((kinds & kindBit(kind)) == 0)
            continue;
        HostPacketType ackType;
        if (acknowledgementFor(kind, ackType)) {
            std::uint8_t ack[kControlPacketSize];
            check(buildAcknowledgement(ack, sizeof ack, ackType, d.header) == kControlPacketSize);
            const LinkwellTransportHeader echo = loadTransportHeader(ack);
            check(echo.byte1 == d.header.byte3 && echo.byte3 == d.header.byte1 && echo.sequence == d.header.sequence);
        }
    }
    if (kinds & kindBit(BoardPacketKind::SwathAck)) {
        const int result = swathAckResult(swathAckStatusOf(d.header));
        check(result == 1 || result == -1 || result == -2 || result == -3);
    }
    if (kinds & kindBit(BoardPacketKind::ResendRequest))
        check(std::uint64_t(resendRestartIndex(resendOffsetOf(d.header), payload)) * payload
              <= std::uint64_t(resendOffsetOf(d.header)) * 2);
    if (kinds & kindBit(BoardPacketKind::MessageFragment)) {
        const ReplyReassembler::Step step = reply.offer(messageFragmentOf(d));
        if (step == ReplyReassembler::Step::Complete && !reply.overflowed()) {
            check(reply.length() <= capacity);
            check(reply.length() <= std::size_t(kMaxFragments) * payload);
        }
        if (step == ReplyReassembler::Step::Ended)
            check(reply.length() == 0);
    }
}

// A message the host fragments must reassemble to itself.
void roundTrip(const std::uint8_t* message, std::size_t length, std::uint32_t payload)
{
    FragmentPlan plan;
    if (planMessage(length, payload, plan) != FragmentError::None)
        return;
    // Room for the message as it arrives: the last fragment padded to even.
    std::vector<std::uint8_t> out(std::size_t(plan.count - 1) * payload + plan.wireLengthAt(plan.count - 1));
    ReplyReassembler reply(out.data(), out.size(), payload);
    MessageHeader header;
    header.sequence = 9;
    header.commandId = 0x0102;
    std::vector<std::uint8_t> wire(kTransportHeaderSize + paddedFragmentLength(payload));
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t n =
            buildMessageFragment(wire.data(), wire.size(), HostPacketType::Command, header, plan, i, message);
        check(n == kTransportHeaderSize + plan.wireLengthAt(i));
        const std::vector<std::uint8_t> datagram = ipDatagram(wire.data(), n);
        LinkDatagram d;
        check(parseLinkDatagram(datagram.data(), datagram.size(), kBoardIp, d) == DatagramError::None);
        const ReplyReassembler::Step step = reply.offer(messageFragmentOf(d));
        check(step == (i + 1 == plan.count ? ReplyReassembler::Step::Complete : ReplyReassembler::Step::Appended));
    }
    check(!reply.overflowed() && !reply.refused());
    check(reply.length() >= length && reply.length() <= out.size());
    check(std::memcmp(out.data(), message, length) == 0);

    FragmentPlan data;
    if (planData(length, payload, data) != FragmentError::None)
        return;
    for (std::uint32_t i = 0; i < data.count; ++i) {
        const std::size_t n = buildDataFragment(wire.data(), wire.size(), header, data, i, message);
        check(n == kTransportHeaderSize + data.wireLengthAt(i));
        const std::vector<std::uint8_t> datagram = ipDatagram(wire.data(), n);
        LinkDatagram d;
        check(parseLinkDatagram(datagram.data(), datagram.size(), kBoardIp, d) == DatagramError::None);
        const DataFragment f = dataFragmentOf(d);
        check(std::uint64_t(f.wordOffset) * 2 == data.byteOffsetAt(i));
        check(std::memcmp(f.payload, message + data.byteOffsetAt(i), data.payloadAt(i)) == 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const std::uint32_t mtu = clampMtu(kMinMtu + std::uint32_t(data[0]) * 31);
    const std::uint32_t payload = fragmentPayloadForMtu(mtu);
    const std::size_t capacity = kMinPayload + std::size_t(data[1]) * 16;
    std::vector<std::uint8_t> buffer(capacity);
    ReplyReassembler reply(buffer.data(), buffer.size(), payload);

    std::size_t at = 2;
    bool first = true;
    while (at + 2 <= size) {
        const std::size_t length = std::min<std::size_t>(plat::loadLe16(data + at), size - at - 2);
        at += 2;
        // An exact copy, so that a read past the datagram is a read past memory.
        const std::vector<std::uint8_t> datagram(data + at, data + at + length);
        offerDatagram(datagram.data(), datagram.size(), reply, capacity, payload);
        if (first)
            roundTrip(datagram.data(), datagram.size(), payload);
        first = false;
        at += length;
        if (reply.finished())
            reply.reset();
    }
    return 0;
}
