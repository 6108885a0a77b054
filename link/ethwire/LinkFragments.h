#pragma once

// Splitting messages and data into link fragments, and putting replies back
// together. Pure arithmetic and small state machines; the socket link drives
// them and keeps the timing.

#include "ethwire/LinkPackets.h"

#include <cstddef>
#include <cstdint>

namespace ethwire {

// The link MTU as the link accepts it (60..8192).
std::uint32_t clampMtu(std::uint32_t mtu);
// Payload bytes in one fragment: the MTU less the IPv4 and transport headers.
// Zero for an MTU of 28 or less.
std::uint32_t fragmentPayloadForMtu(std::uint32_t mtu);
// 255 fragments of that payload.
std::size_t maxMessageLength(std::uint32_t mtu);

// Room a last fragment of `payload` bytes takes on the wire: at least 18
// bytes and an even count, the padding being zeros.
std::size_t paddedFragmentLength(std::size_t payload);

enum class FragmentError : std::uint8_t {
    None,
    Empty,        // commands and swath commands carry at least one byte
    TooLong,      // more than 255 fragments, or data beyond the 32-bit word offset
    BadPayload,   // fragment payload of zero (MTU too small)
};
const char* toString(FragmentError e);

struct FragmentPlan {
    std::uint32_t payloadPerFragment = 0; // P
    std::uint32_t count = 0;              // number of fragments
    std::uint64_t length = 0;             // message or data length

    // Bytes of the message that fragment `index` carries, and what goes on
    // the wire after padding (only the last fragment is ever padded).
    std::size_t payloadAt(std::uint32_t index) const;
    std::size_t wireLengthAt(std::uint32_t index) const;
    std::uint64_t byteOffsetAt(std::uint32_t index) const
    {
        return std::uint64_t(index) * payloadPerFragment;
    }
    // The 16-bit word at `wordOffset` is one the fragments carry (padding
    // included): a resend request for any other offset asks for data that
    // was never there.
    bool carriesWord(std::uint32_t wordOffset) const;
};

// Command or swath command of `length` bytes with fragment payload P.
FragmentError planMessage(std::size_t length, std::uint32_t payloadPerFragment, FragmentPlan& out);

// Data transfer of `length` bytes: at least one fragment, offsets in 16-bit
// words. The payload per fragment is made even so that every fragment starts
// on a word; with an even P (any even MTU) this is P itself.
FragmentError planData(std::uint64_t length, std::uint32_t payloadPerFragment, FragmentPlan& out);

// Header fields common to the fragments of one message.
struct MessageHeader {
    std::uint8_t connectionId = 0;
    std::uint8_t sequence = 0;
    std::uint8_t port = 0;
    std::uint16_t commandId = 0; // messages only
};

// Writes fragment `index` of `message` (type Command or SwathCommand): header
// and payload, the last one padded with zeros. Returns the bytes to send
// (transport header included) or 0 when the buffer is too small, the index is
// out of the plan or the type is not a message type.
std::size_t buildMessageFragment(std::uint8_t* buf, std::size_t capacity, HostPacketType type,
                                 const MessageHeader& header, const FragmentPlan& plan,
                                 std::uint32_t index, const std::uint8_t* message,
                                 LinkFlavour flavour = LinkFlavour::RawSocket);

// Writes data fragment `index` (type Data, bytes 4-7 = word offset).
std::size_t buildDataFragment(std::uint8_t* buf, std::size_t capacity, const MessageHeader& header,
                              const FragmentPlan& plan, std::uint32_t index,
                              const std::uint8_t* data, LinkFlavour flavour = LinkFlavour::RawSocket);

// Where a resend request for word offset `w` restarts: five fragments before
// the one holding the offset, or the first.
std::uint32_t resendRestartIndex(std::uint32_t wordOffset, std::uint32_t payloadPerFragment);

// ---- Received fragments ---------------------------------------------------

struct MessageFragment {
    std::uint8_t sequence = 0;
    std::uint8_t index = 0;
    std::uint8_t count = 0;
    std::uint16_t commandId = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
};
MessageFragment messageFragmentOf(const LinkDatagram& d);
// The same from a header and its payload, wherever they were carried.
MessageFragment messageFragmentOf(const LinkwellTransportHeader& h, const std::uint8_t* payload,
                                  std::size_t length);

struct DataFragment {
    std::uint8_t sequence = 0;
    std::uint32_t wordOffset = 0;
    const std::uint8_t* payload = nullptr;
    std::size_t length = 0;
};
DataFragment dataFragmentOf(const LinkDatagram& d);

// Puts one reply message together from its fragments in arrival order: the
// first fragment fixes the sequence and count; only the next expected index
// of that sequence and count is taken; the rest is ignored. Fragment i lands
// at i x P, so every fragment but the last must carry exactly P bytes and the
// last at most P (P + 1 with an odd P, padded to even): anything else (a board whose MTU is larger than the host's,
// or a short fragment in the middle) would overlap its neighbour or leave a
// gap, and the message is refused. A fragment that does not fit the buffer
// completely is not copied but still counted, and marks the message as
// overflowed.
class ReplyReassembler {
public:
    enum class Step : std::uint8_t {
        Ignored,  // not the next fragment of this message
        Appended, // taken, more to come
        Complete, // last fragment taken: length() is the message length
        Ended,    // the receive ends empty: a fragment with command id 0 or
                  // count 0, or one that does not fit its place (refused())
    };

    ReplyReassembler(std::uint8_t* buffer, std::size_t capacity, std::uint32_t payloadPerFragment);

    Step offer(const MessageFragment& f);
    void reset();

    bool started() const { return m_started; }
    bool finished() const { return m_finished; }
    std::size_t length() const { return m_length; }
    bool overflowed() const { return m_overflowed; }
    // The message had a fragment of the wrong size for its place.
    bool refused() const { return m_refused; }
    std::uint8_t sequence() const { return m_sequence; }

private:
    std::uint8_t* m_buffer;
    std::size_t m_capacity;
    std::uint32_t m_payloadPerFragment;
    bool m_started = false;
    bool m_finished = false;
    bool m_overflowed = false;
    bool m_refused = false;
    std::uint8_t m_sequence = 0;
    std::uint8_t m_count = 0;
    std::uint32_t m_next = 0;
    std::size_t m_length = 0;
};

// Order of fragments in a datagram data transfer, including the restarts that
// the board's resend requests ask for.
class DataSendCursor {
public:
    explicit DataSendCursor(const FragmentPlan& plan) : m_plan(plan) {}

    bool atEnd() const { return m_next >= m_plan.count; }
    std::uint32_t next() const { return m_next; }
    bool nextIsLast() const { return m_next + 1 == m_plan.count; }
    void advance() { if (!atEnd()) ++m_next; }

    enum class Resend : std::uint8_t { Completed, Restarted, Outside };
    // Completed for kTransferComplete; Outside, with the cursor left where it
    // is, for an offset the fragments do not carry; otherwise the cursor
    // moves back (or on) to the restart fragment.
    Resend onResendRequest(std::uint32_t wordOffset);
    std::uint32_t resendRequests() const { return m_resends; }

private:
    FragmentPlan m_plan;
    std::uint32_t m_next = 0;
    std::uint32_t m_resends = 0;
};

} // namespace ethwire
