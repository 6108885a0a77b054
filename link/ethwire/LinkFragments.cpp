/*
 * Splits outgoing messages and bulk data into datagram-sized fragments and puts fragmented replies
 * back together. A plan fixes the payload size and fragment count; the build functions then turn
 * one index of that plan into a transport header plus padded payload, so the plan has to succeed
 * first. Messages are addressed by fragment index and count, bulk data by an offset in 16-bit
 * words. On the receiving side a reassembler accepts fragments strictly in order, while a send
 * cursor moves back in its plan when a resend is requested.
 */
#include "ethwire/LinkFragments.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace ethwire {

std::uint32_t clampMtu(std::uint32_t mtu)
{
    return std::min(std::max(mtu, kMinMtu), kMaxMtu);
}

// An MTU no larger than the overhead gives 0 instead of wrapping round to a huge unsigned size;
// both plan functions then answer BadPayload.
std::uint32_t fragmentPayloadForMtu(std::uint32_t mtu)
{
    return mtu > kDatagramOverhead ? mtu - std::uint32_t(kDatagramOverhead) : 0;
}

std::size_t maxMessageLength(std::uint32_t mtu)
{
    return std::size_t(kMaxFragments) * fragmentPayloadForMtu(mtu);
}

// Adding the lowest bit rounds up to even: above the minimum, 101 becomes 102 and 102 stays.
std::size_t paddedFragmentLength(std::size_t payload)
{
    if (payload < kMinPayload)
        return kMinPayload;
    return payload + (payload & 1u);
}

const char* toString(FragmentError e)
{
    switch (e) {
    case FragmentError::None: return "None";
    case FragmentError::Empty: return "Empty";
    case FragmentError::TooLong: return "TooLong";
    case FragmentError::BadPayload: return "BadPayload";
    }
    return "FragmentError?";
}

std::size_t FragmentPlan::payloadAt(std::uint32_t index) const
{
    if (index >= count)
        return 0;
    if (index + 1 < count)
        return payloadPerFragment;
    // The last fragment takes the remainder: 2500 bytes at 1000 each leave 500 for index 2.
    return std::size_t(length - byteOffsetAt(index));
}

std::size_t FragmentPlan::wireLengthAt(std::uint32_t index) const
{
    if (index >= count)
        return 0;
    if (index + 1 < count)
        return payloadPerFragment;
    return paddedFragmentLength(payloadAt(index));
}

// The end is measured with the last fragment's padding, so a word lying wholly in the padding
// still counts as carried.
bool FragmentPlan::carriesWord(std::uint32_t wordOffset) const
{
    if (count == 0)
        return false;
    const std::uint64_t end = byteOffsetAt(count - 1) + wireLengthAt(count - 1);
    return std::uint64_t(wordOffset) * 2 < end;
}

// Testing the remainder rounds up without the overflow that a + b - 1 could cause; 2500 over 1000
// gives 3.
static std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b)
{
    return a / b + (a % b != 0 ? 1 : 0);
}

// The payload size may stay odd here, because message fragments are placed by index and not by
// word offset.
FragmentError planMessage(std::size_t length, std::uint32_t payloadPerFragment, FragmentPlan& out)
{
    out = FragmentPlan{};
    if (payloadPerFragment == 0)
        return FragmentError::BadPayload;
    if (length == 0)
        return FragmentError::Empty;
    // Widened to 64 bits so that the product cannot wrap before the comparison.
    if (std::uint64_t(length) > std::uint64_t(kMaxFragments) * payloadPerFragment)
        return FragmentError::TooLong;
    out.payloadPerFragment = payloadPerFragment;
    out.length = length;
    out.count = std::uint32_t(ceilDiv(length, payloadPerFragment));
    return FragmentError::None;
}

FragmentError planData(std::uint64_t length, std::uint32_t payloadPerFragment, FragmentPlan& out)
{
    out = FragmentPlan{};
    // Offsets travel in 16-bit words: an odd payload would put every other
    // fragment half a word off.
    const std::uint32_t even = payloadPerFragment & ~1u;
    if (even == 0)
        return FragmentError::BadPayload;
    if (length > kMaxDataLength)
        return FragmentError::TooLong;
    out.payloadPerFragment = even;
    out.length = length;
    // Empty data still gets one fragment, which carries padding only; an empty message is refused
    // instead.
    out.count = std::uint32_t(std::max<std::uint64_t>(1, ceilDiv(length, even)));
    return FragmentError::None;
}

static std::size_t writeFragment(std::uint8_t* buf, std::size_t capacity,
                                 const LinkwellTransportHeader& h, const FragmentPlan& plan,
                                 std::uint32_t index, const std::uint8_t* source)
{
    if (buf == nullptr || index >= plan.count)
        return 0;
    const std::size_t payload = plan.payloadAt(index);
    const std::size_t wire = plan.wireLengthAt(index);
    // The header size is tested first, since the subtraction after it would wrap for a smaller
    // buffer.
    if (capacity < kTransportHeaderSize || capacity - kTransportHeaderSize < wire)
        return 0;
    if (payload > 0 && source == nullptr)
        return 0;
    storeTransportHeader(buf, h);
    if (payload > 0)
        std::memcpy(buf + kTransportHeaderSize, source + plan.byteOffsetAt(index), payload);
    // Zeroes the padding so that earlier buffer contents are not sent; for a fragment before the
    // last the length is 0.
    std::memset(buf + kTransportHeaderSize + payload, 0, wire - payload);
    return kTransportHeaderSize + wire;
}

std::size_t buildMessageFragment(std::uint8_t* buf, std::size_t capacity, HostPacketType type,
                                 const MessageHeader& header, const FragmentPlan& plan,
                                 std::uint32_t index, const std::uint8_t* message,
                                 LinkFlavour flavour)
{
    if (type != HostPacketType::Command && type != HostPacketType::SwathCommand)
        return 0;
    // Index and count each travel in one header byte, and planData does not apply this limit, so a
    // plan made for bulk data can be refused here.
    if (plan.count > kMaxFragments)
        return 0;
    LinkwellTransportHeader h;
    h.type = typeByte(type, flavour);
    h.byte1 = header.connectionId;
    h.sequence = header.sequence;
    h.byte3 = header.port;
    h.byte4 = std::uint8_t(index);
    h.byte5 = std::uint8_t(plan.count);
    std::uint8_t id[2];
    plat::storeLe16(id, header.commandId);
    h.byte6 = id[0];
    h.byte7 = id[1];
    return writeFragment(buf, capacity, h, plan, index, message);
}

std::size_t buildDataFragment(std::uint8_t* buf, std::size_t capacity, const MessageHeader& header,
                              const FragmentPlan& plan, std::uint32_t index,
                              const std::uint8_t* data, LinkFlavour flavour)
{
    LinkwellTransportHeader h;
    h.type = typeByte(HostPacketType::Data, flavour);
    h.byte1 = header.connectionId;
    h.sequence = header.sequence;
    h.byte3 = header.port;
    std::uint8_t word[4];
    // Halving is exact because planData keeps the payload even: with 1000 bytes each, fragment 3
    // starts at byte 3000, word 1500.
    plat::storeLe32(word, std::uint32_t(plan.byteOffsetAt(index) / 2));
    h.byte4 = word[0];
    h.byte5 = word[1];
    h.byte6 = word[2];
    h.byte7 = word[3];
    return writeFragment(buf, capacity, h, plan, index, data);
}

// Finds the fragment holding the word, then steps back kResendBackFragments more, stopping at 0.
// With 1000-byte payloads, word 2600 is byte 5200, in fragment 5, and the step back counts from
// there.
std::uint32_t resendRestartIndex(std::uint32_t wordOffset, std::uint32_t payloadPerFragment)
{
    if (payloadPerFragment == 0)
        return 0;
    const std::uint64_t holding = (std::uint64_t(wordOffset) * 2) / payloadPerFragment;
    return holding > kResendBackFragments ? std::uint32_t(holding - kResendBackFragments) : 0;
}

MessageFragment messageFragmentOf(const LinkwellTransportHeader& h, const std::uint8_t* payload,
                                  std::size_t length)
{
    MessageFragment f;
    f.sequence = h.sequence;
    f.index = h.fragmentIndex();
    f.count = h.fragmentCount();
    f.commandId = h.commandId();
    f.payload = payload;
    f.length = length;
    return f;
}

MessageFragment messageFragmentOf(const LinkDatagram& d)
{
    return messageFragmentOf(d.header, d.payload, d.payloadLength);
}

DataFragment dataFragmentOf(const LinkDatagram& d)
{
    DataFragment f;
    f.sequence = d.header.sequence;
    f.wordOffset = d.header.word();
    f.payload = d.payload;
    f.length = d.payloadLength;
    return f;
}

// The buffer stays the caller's and must outlive the reassembler's use of it. A null buffer counts
// as capacity 0, so fragments with data set the overflow flag and nothing is copied.
ReplyReassembler::ReplyReassembler(std::uint8_t* buffer, std::size_t capacity,
                                   std::uint32_t payloadPerFragment)
    : m_buffer(buffer), m_capacity(buffer ? capacity : 0), m_payloadPerFragment(payloadPerFragment)
{
}

void ReplyReassembler::reset()
{
    m_started = false;
    m_finished = false;
    m_overflowed = false;
    m_refused = false;
    m_sequence = 0;
    m_count = 0;
    m_next = 0;
    m_length = 0;
}

// Once finished, by completion, an end marker or a refusal, everything is ignored until reset().
ReplyReassembler::Step ReplyReassembler::offer(const MessageFragment& f)
{
    if (m_finished)
        return Step::Ignored;
    // Tested before the sequence, so such a fragment ends the reassembly whichever message it
    // belongs to, and drops the length gathered so far.
    if (f.commandId == 0 || f.count == 0) {
        m_finished = true;
        m_length = 0;
        return Step::Ended;
    }
    if (!m_started) {
        m_started = true;
        m_sequence = f.sequence;
        m_count = f.count;
    }
    // Duplicates, gaps and fragments of another message change nothing; the expected index is
    // still awaited, so a repeated fragment can fill it later.
    if (f.sequence != m_sequence || f.count != m_count || f.index != m_next)
        return Step::Ignored;

    // The sender pads a last fragment to an even length, so with an odd P a
    // full last fragment arrives one byte longer.
    const bool last = f.index + 1u == m_count;
    const std::size_t lastMax = std::size_t(m_payloadPerFragment) + (m_payloadPerFragment & 1u);
    // Fragments before the last must be exactly full, because each one's offset is computed as
    // index times payload size. With a payload size of 101, the last may be up to 102 bytes long.
    if (last ? f.length > lastMax : f.length != m_payloadPerFragment) {
        m_finished = true;
        m_refused = true;
        m_length = 0;
        return Step::Ended;
    }

    const std::uint64_t offset = std::uint64_t(f.index) * m_payloadPerFragment;
    // Comparing the offset first keeps the subtraction from wrapping. A fragment that does not fit
    // is skipped whole, yet reassembly goes on.
    if (offset <= m_capacity && f.length <= m_capacity - offset) {
        if (f.length > 0)
            std::memcpy(m_buffer + offset, f.payload, f.length);
    } else {
        m_overflowed = true;
    }
    // Counts fragments that were not stored too, so after an overflow the length can exceed the
    // capacity. Any padding received with the last fragment is included.
    m_length += f.length;
    ++m_next;
    if (last) {
        m_finished = true;
        return Step::Complete;
    }
    return Step::Appended;
}

// The completion value is tested before the range check because it is a marker, not an offset. An
// offset outside the plan leaves the position and the resend count untouched.
DataSendCursor::Resend DataSendCursor::onResendRequest(std::uint32_t wordOffset)
{
    if (wordOffset == kTransferComplete)
        return Resend::Completed;
    // Moved to the end by an offset past the data, the send would stop
    // short of the fragments never sent and wait for a word the board
    // cannot give.
    if (!m_plan.carriesWord(wordOffset))
        return Resend::Outside;
    ++m_resends;
    // Sending resumes from this index and goes over the later fragments again, not just the one
    // asked for.
    m_next = resendRestartIndex(wordOffset, m_plan.payloadPerFragment);
    return Resend::Restarted;
}

} // namespace ethwire
