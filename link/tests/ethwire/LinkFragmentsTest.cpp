/*
 * Checks how link messages and bulk data are cut into fragments, built into datagrams and put back
 * together. The sending tests make a FragmentPlan from a length and a payload size, then feed that
 * plan to the builders, either comparing exact bytes or parsing the result and rebuilding the
 * content. The reply tests go the other way: board packets pass through the parser and the board
 * filter before a ReplyReassembler takes them. A reassembler keeps state between offers, so the
 * order of arrivals matters and reset() is needed before it takes another message. Buffers are
 * often prefilled with 0xCC so that written zeros and untouched bytes can be told apart.
 */
#include "ethwire/LinkFragments.h"

#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ethwire;
using wiretest::Bytes;

namespace {

const std::uint32_t kBoardIp = plat::netIpv4(196, 12, 0, 5);
const std::uint32_t kHostIp = plat::netIpv4(196, 12, 0, 130);
constexpr std::uint32_t P1500 = 1472;

// The payload is the MTU less 28 bytes: 20 for the IPv4 header and 8 for the transport header.
// fragmentPayloadForMtu does not clamp, so 9000 gives 8972 although clampMtu would cut that MTU to
// 8192. A message has at most 255 fragments, hence 255 x 1472 = 375360 bytes at MTU 1500.
TEST(LinkMtu, LimitsAndPayload)
{
    EXPECT_EQ(clampMtu(20), 60u);
    EXPECT_EQ(clampMtu(1500), 1500u);
    EXPECT_EQ(clampMtu(9000), 8192u);
    EXPECT_EQ(fragmentPayloadForMtu(1500), 1472u);
    EXPECT_EQ(fragmentPayloadForMtu(9000), 8972u);
    EXPECT_EQ(fragmentPayloadForMtu(28), 0u);
    EXPECT_EQ(maxMessageLength(1500), 375360u);
}

struct PlanCase {
    std::uint32_t mtu;
    std::size_t length;
    // When this is not None, the remaining fields are not compared; the test only requires a plan
    // count of 0.
    FragmentError error;
    std::uint32_t count;
    // Message bytes in the last fragment, before padding.
    std::size_t lastPayload;
    // Bytes the last fragment takes after its transport header, padding included: at least 18,
    // otherwise rounded up to an even number. 1 becomes 18 and 19 becomes 20.
    std::size_t lastWire;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PlanCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << "mtu " << c.mtu << " length " << c.length; }

class MessagePlan : public ::testing::TestWithParam<PlanCase> {};

TEST_P(MessagePlan, CountAndLastFragmentPadding)
{
    const PlanCase& c = GetParam();
    FragmentPlan plan;
    ASSERT_EQ(planMessage(c.length, fragmentPayloadForMtu(c.mtu), plan), c.error);
    if (c.error != FragmentError::None) {
        // A failed plan must be left with no fragments, so a loop over its count sends nothing.
        EXPECT_EQ(plan.count, 0u);
        return;
    }
    EXPECT_EQ(plan.count, c.count);
    EXPECT_EQ(plan.payloadAt(c.count - 1), c.lastPayload);
    EXPECT_EQ(plan.wireLengthAt(c.count - 1), c.lastWire);
    // Padding touches only the last fragment; an earlier one fills the whole payload size.
    if (c.count > 1) {
        EXPECT_EQ(plan.wireLengthAt(0), fragmentPayloadForMtu(c.mtu));
    }
    // An index one past the end yields length 0.
    EXPECT_EQ(plan.wireLengthAt(c.count), 0u);
}

// Lengths sit on both sides of each limit. At MTU 1500, 1473 bytes spill one byte into a second
// fragment, which is padded to 18. At MTU 60 the payload is 32, so 255 x 32 = 8160 bytes still fit
// and 8161 are TooLong. MTU 28 leaves a payload of 0, which gives BadPayload.
INSTANTIATE_TEST_SUITE_P(
    LinkFragments, MessagePlan,
    ::testing::Values(PlanCase{1500, 0, FragmentError::Empty, 0, 0, 0},
                      PlanCase{1500, 1, FragmentError::None, 1, 1, 18},
                      PlanCase{1500, 17, FragmentError::None, 1, 17, 18},
                      PlanCase{1500, 18, FragmentError::None, 1, 18, 18},
                      PlanCase{1500, 19, FragmentError::None, 1, 19, 20},
                      PlanCase{1500, 1471, FragmentError::None, 1, 1471, 1472},
                      PlanCase{1500, 1472, FragmentError::None, 1, 1472, 1472},
                      PlanCase{1500, 1473, FragmentError::None, 2, 1, 18},
                      PlanCase{1500, 2 * 1472 + 19, FragmentError::None, 3, 19, 20},
                      PlanCase{1500, 375359, FragmentError::None, 255, 1471, 1472},
                      PlanCase{1500, 375360, FragmentError::None, 255, 1472, 1472},
                      PlanCase{1500, 375361, FragmentError::TooLong, 0, 0, 0},
                      PlanCase{9000, 8973, FragmentError::None, 2, 1, 18},
                      PlanCase{60, 33, FragmentError::None, 2, 1, 18},
                      PlanCase{60, 255 * 32, FragmentError::None, 255, 32, 32},
                      PlanCase{60, 255 * 32 + 1, FragmentError::TooLong, 0, 0, 0},
                      PlanCase{28, 1, FragmentError::BadPayload, 0, 0, 0}));

TEST(MessageFragments, GoldenCommandOfTwoFragments)
{
    // One byte more than a full payload, so fragment 0 is full at 8 + 1472 = 1480 bytes and
    // fragment 1 holds a single byte padded to 18, 8 + 18 = 26 in all.
    const Bytes msg = wiretest::pattern(1473);
    FragmentPlan plan;
    ASSERT_EQ(planMessage(msg.size(), P1500, plan), FragmentError::None);
    MessageHeader h{0x35, 9, 7, 0x1234};
    std::uint8_t buf[2000];

    ASSERT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::Command, h, plan, 0, msg.data()), 1480u);
    // After the type byte come the first three header fields, then the fragment index, the
    // fragment count and the 16-bit command ID with its low byte first: 0x1234 is sent as 0x34,
    // 0x12.
    EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{0xA1, 0x35, 9, 7, 0, 2, 0x34, 0x12}));
    EXPECT_TRUE(std::equal(buf + 8, buf + 1480, msg.begin()));

    // Overwrites what fragment 0 left behind, so the zeros expected after the one message byte
    // must have been written by the builder.
    std::memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::Command, h, plan, 1, msg.data()), 26u);
    Bytes expected = {0xA1, 0x35, 9, 7, 1, 2, 0x34, 0x12, msg[1472]};
    expected.resize(26, 0);
    EXPECT_EQ(Bytes(buf, buf + 26), expected);

    // The packet type and the link flavour together choose the first byte: a SwathCommand starts
    // with 0xE1 by default and with 0xC1 in the Capture flavour.
    ASSERT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::SwathCommand, h, plan, 1, msg.data()), 26u);
    EXPECT_EQ(buf[0], 0xE1);
    ASSERT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::SwathCommand, h, plan, 1, msg.data(),
                                   LinkFlavour::Capture),
              26u);
    EXPECT_EQ(buf[0], 0xC1);
}

TEST(MessageFragments, RefusesWhatDoesNotFit)
{
    const Bytes msg = wiretest::pattern(100);
    FragmentPlan plan;
    ASSERT_EQ(planMessage(msg.size(), P1500, plan), FragmentError::None);
    MessageHeader h{1, 1, 1, 1};
    std::uint8_t buf[200];
    // The fragment needs 8 + 100 = 108 bytes. A buffer one byte smaller makes the builder return
    // 0, so callers must treat 0 as a failure and not as a length to send.
    EXPECT_EQ(buildMessageFragment(buf, 107, HostPacketType::Command, h, plan, 0, msg.data()), 0u);
    EXPECT_EQ(buildMessageFragment(buf, 108, HostPacketType::Command, h, plan, 0, msg.data()), 108u);
    // The plan has one fragment, so index 1 is past its end and is refused.
    EXPECT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::Command, h, plan, 1, msg.data()), 0u);
    // Data packets have a different header, with a word offset in place of index, count and
    // command ID, so the message builder refuses that type.
    EXPECT_EQ(buildMessageFragment(buf, sizeof buf, HostPacketType::Data, h, plan, 0, msg.data()), 0u);
}

TEST(DataFragments, GoldenHeaderCarriesWordOffset)
{
    const Bytes data = wiretest::pattern(3 * P1500);
    FragmentPlan plan;
    ASSERT_EQ(planData(data.size(), P1500, plan), FragmentError::None);
    std::uint8_t buf[1500];
    // Data fragments carry no index or count. Bytes 4 to 7 hold the offset into the data in 16-bit
    // words, low byte first, so a receiver can place a fragment without knowing the others.
    ASSERT_EQ(buildDataFragment(buf, sizeof buf, MessageHeader{0x35, 9, 7, 0}, plan, 2, data.data()), 1480u);
    // 2 × 1472 bytes = 1472 words = 0x5C0.
    EXPECT_EQ(Bytes(buf, buf + 8), (Bytes{0xA2, 0x35, 9, 7, 0xC0, 0x05, 0, 0}));
    EXPECT_TRUE(std::equal(buf + 8, buf + 1480, data.begin() + 2 * P1500));
}

// Host fragments go through the same parse a board would run, then back
// together; sizes around the fragment boundaries.
class MessageRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(MessageRoundTrip, HostFragmentsReassemble)
{
    const std::size_t length = GetParam();
    const Bytes msg = wiretest::pattern(length, std::uint32_t(length));
    FragmentPlan plan;
    ASSERT_EQ(planMessage(msg.size(), P1500, plan), FragmentError::None);

    // Sized for the longest message plus spare room, so that no case overflows, even with its last
    // fragment padded.
    Bytes out(maxMessageLength(1500) + kMinPayload, 0xCC);
    ReplyReassembler r(out.data(), out.size(), P1500);
    std::size_t wireTotal = 0;
    std::uint8_t buf[kMaxDatagramSize];
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t n = buildMessageFragment(buf, sizeof buf, HostPacketType::Command,
                                                   MessageHeader{0x35, 9, 7, 77}, plan, i, msg.data());
        ASSERT_EQ(n, kTransportHeaderSize + plan.wireLengthAt(i));
        wireTotal += plan.wireLengthAt(i);
        const Bytes d = wiretest::ipDatagram(kHostIp, kBoardIp, Bytes(buf, buf + n));
        LinkDatagram parsed;
        // The address given to the parser is that of the sender, here the host, the same one
        // passed first to ipDatagram.
        ASSERT_EQ(parseLinkDatagram(d.data(), d.size(), kHostIp, parsed), DatagramError::None);
        // Only the fragment that fills the announced count reports Complete; those before it
        // report Appended.
        const auto step = r.offer(messageFragmentOf(parsed));
        ASSERT_EQ(step, i + 1 == plan.count ? ReplyReassembler::Step::Complete
                                            : ReplyReassembler::Step::Appended);
    }
    // The reassembler cannot tell padding from content, so its length includes the padding: a
    // message of 1 byte comes back as 18. A caller that needs the exact length must get it from
    // the message itself.
    EXPECT_EQ(r.length(), wireTotal);
    EXPECT_FALSE(r.overflowed());
    EXPECT_TRUE(std::equal(msg.begin(), msg.end(), out.begin()));
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(length), out.begin() + std::ptrdiff_t(wireTotal),
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(LinkFragments, MessageRoundTrip,
                         ::testing::Values(1, 17, 18, 19, P1500 - 1, P1500, P1500 + 1, 2 * P1500,
                                           2 * P1500 + 1, 255 * P1500 - 1, 255 * P1500));

// Expected fragment count for a data transfer. Unlike a message, a transfer of length 0 is valid
// and takes one fragment made only of padding, and the count may go beyond 255.
struct DataCase {
    std::uint32_t mtu;
    std::uint64_t length;
    std::uint32_t count;
};

void PrintTo(const DataCase& c, std::ostream* os) { *os << "mtu " << c.mtu << " length " << c.length; }

class DataRoundTrip : public ::testing::TestWithParam<DataCase> {};

TEST_P(DataRoundTrip, FragmentsLandAtTheirWordOffsets)
{
    const DataCase& c = GetParam();
    const Bytes data = wiretest::pattern(std::size_t(c.length), 3);
    FragmentPlan plan;
    ASSERT_EQ(planData(c.length, fragmentPayloadForMtu(c.mtu), plan), FragmentError::None);
    ASSERT_EQ(plan.count, c.count);
    // Offsets are sent in words, so each fragment must start at an even byte. MTU 1501 leaves 1501
    // - 28 = 1473 bytes, an odd number, and the plan has to use an even payload size instead.
    EXPECT_EQ(plan.payloadPerFragment % 2, 0u);

    const std::uint32_t last = plan.count - 1;
    // Ends where the padded last fragment ends, not where the data ends, since the padding is
    // copied too.
    Bytes board(std::size_t(plan.byteOffsetAt(last) + plan.wireLengthAt(last)), 0xCC);
    std::uint8_t buf[kMaxDatagramSize];
    for (std::uint32_t i = 0; i < plan.count; ++i) {
        const std::size_t n = buildDataFragment(buf, sizeof buf, MessageHeader{0x35, 9, 7, 0}, plan, i, data.data());
        ASSERT_GT(n, kTransportHeaderSize);
        // The whole IPv4 datagram, both headers and padding included, must stay within the MTU.
        ASSERT_LE(n + kIpv4HeaderSize, c.mtu);
        const Bytes d = wiretest::ipDatagram(kHostIp, kBoardIp, Bytes(buf, buf + n));
        LinkDatagram parsed;
        ASSERT_EQ(parseLinkDatagram(d.data(), d.size(), kHostIp, parsed), DatagramError::None);
        const DataFragment f = dataFragmentOf(parsed);
        ASSERT_EQ(f.sequence, 9);
        // Turns the word offset back into a byte position. The bounds check that follows must come
        // before the copy, as a wrong offset would write outside the board buffer.
        const std::size_t at = std::size_t(f.wordOffset) * 2;
        ASSERT_LE(at + f.length, board.size());
        std::memcpy(board.data() + at, f.payload, f.length);
    }
    EXPECT_TRUE(std::equal(data.begin(), data.end(), board.begin()));
    EXPECT_TRUE(std::all_of(board.begin() + std::ptrdiff_t(c.length), board.end(),
                            [](std::uint8_t b) { return b == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    LinkFragments, DataRoundTrip,
    ::testing::Values(DataCase{1500, 0, 1}, DataCase{1500, 1, 1}, DataCase{1500, P1500 - 1, 1},
                      DataCase{1500, P1500, 1}, DataCase{1500, P1500 + 1, 2},
                      DataCase{1500, 255 * P1500 + 1, 256},
                      DataCase{1500, 5u * 1024 * 1024 + 3, 3562},
                      // An odd MTU: fragments still start on a word.
                      DataCase{1501, 3000, 3}));

TEST(DataFragments, PlanLimits)
{
    FragmentPlan plan;
    // The largest transfer is 2917776 full fragments of 1472 bytes plus 1022 bytes, 4294967294 in
    // all, or 2^32 - 2. One byte more is TooLong.
    ASSERT_EQ(planData(kMaxDataLength, P1500, plan), FragmentError::None);
    EXPECT_EQ(plan.count, 2917777u);
    EXPECT_EQ(plan.payloadAt(plan.count - 1), 1022u);
    EXPECT_EQ(planData(kMaxDataLength + 1, P1500, plan), FragmentError::TooLong);
    // A payload of one byte cannot hold a 16-bit word, so no fragment could advance the word
    // offset.
    EXPECT_EQ(planData(10, 1, plan), FragmentError::BadPayload);
}

// The restart index is the fragment holding the requested word, less five, and not below 0. With
// 736 words per fragment, word 73607 lies in fragment 100 and restarts at 95, while word 4415 is
// the last word of fragment 5 and restarts at 0.
TEST(DataFragments, ResendRestartsFiveFragmentsBack)
{
    constexpr std::uint32_t wordsPerFragment = P1500 / 2;
    struct {
        std::uint32_t word;
        std::uint32_t restart;
    } cases[] = {
        {0, 0},
        {wordsPerFragment * 5, 0},
        {wordsPerFragment * 6 - 1, 0},
        {wordsPerFragment * 6, 1},
        {wordsPerFragment * 100 + 7, 95},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resendRestartIndex(c.word, P1500), c.restart) << c.word;

    FragmentPlan plan;
    ASSERT_EQ(planData(10 * P1500, P1500, plan), FragmentError::None);
    DataSendCursor cursor(plan);
    // Runs the cursor to the end first, to show that a resend request is still honoured once every
    // fragment has gone out.
    while (!cursor.atEnd())
        cursor.advance();
    // Word 5891 lies in fragment 8, and 8 - 5 = 3.
    EXPECT_EQ(cursor.onResendRequest(wordsPerFragment * 8 + 3), DataSendCursor::Resend::Restarted);
    EXPECT_EQ(cursor.next(), 3u);
    EXPECT_EQ(cursor.onResendRequest(0), DataSendCursor::Resend::Restarted);
    EXPECT_EQ(cursor.next(), 0u);
    // Past the data (the padded last fragment ends at word 10 x P / 2): the
    // cursor stays where the sending is, and it is no resend request.
    cursor.advance();
    for (const std::uint32_t outside : {wordsPerFragment * 10, wordsPerFragment * 1000, kTransferComplete - 1}) {
        EXPECT_EQ(cursor.onResendRequest(outside), DataSendCursor::Resend::Outside) << outside;
        EXPECT_EQ(cursor.next(), 1u) << outside;
    }
    // The last word inside the data, in fragment 9, so this is still a valid request and sending
    // restarts at 4.
    EXPECT_EQ(cursor.onResendRequest(wordsPerFragment * 10 - 1), DataSendCursor::Resend::Restarted);
    EXPECT_EQ(cursor.next(), 4u);
    EXPECT_EQ(cursor.onResendRequest(kTransferComplete), DataSendCursor::Resend::Completed);
    // Only the three requests that restarted the cursor count; the Outside ones and the completion
    // do not.
    EXPECT_EQ(cursor.resendRequests(), 3u);
}

// ---- Reply reassembly from board fragments ------------------------------------

// A reply of 80 bytes at MTU 60 (32-byte fragments): 32 + 32 + 16 padded to 18.
class ReplyFromBoard : public ::testing::Test {
protected:
    static constexpr std::uint32_t P = 32;
    const Bytes reply = wiretest::pattern(80, 11);

    // Board reply fragment as the host receives it (IPv4 header in front).
    Bytes fragment(std::uint8_t sequence, std::uint8_t index, std::uint8_t count = 3,
                   std::uint16_t commandId = 0x0102) const
    {
        // Index 2 starts at byte 64 and takes the remaining 16 bytes. An index beyond the reply
        // gets a length of 0.
        const std::size_t offset = std::size_t(index) * P;
        const std::size_t n = offset < reply.size() ? std::min<std::size_t>(P, reply.size() - offset) : 0;
        LinkwellTransportHeader h;
        h.type = 0x01;
        // Board packets carry 7 in byte1 and 0x35 in byte3, the reverse of the host fragments
        // above. The filter in offer() expects them as port and connection ID.
        h.byte1 = 7;
        h.sequence = sequence;
        h.byte3 = 0x35;
        h.byte4 = index;
        h.byte5 = count;
        h.byte6 = std::uint8_t(commandId);
        h.byte7 = std::uint8_t(commandId >> 8);
        std::uint8_t buf[128];
        const std::size_t len = buildBoardPacket(buf, sizeof buf, h, reply.data() + offset, n,
                                                 paddedFragmentLength(n));
        return wiretest::ipDatagram(kBoardIp, kHostIp, Bytes(buf, buf + len));
    }

    // Takes a datagram along the receive path: parse, match against the board filter, then hand
    // over to the reassembler. Parser and filter failures are reported here, so the returned step
    // reflects the reassembler alone.
    ReplyReassembler::Step offer(ReplyReassembler& r, const Bytes& d) const
    {
        LinkDatagram parsed;
        EXPECT_EQ(parseLinkDatagram(d.data(), d.size(), kBoardIp, parsed), DatagramError::None);
        BoardFilter f;
        f.port = 7;
        f.connectionId = 0x35;
        EXPECT_TRUE(matchesBoardKind(BoardPacketKind::MessageFragment, parsed.header, f));
        return r.offer(messageFragmentOf(parsed));
    }
};

using Step = ReplyReassembler::Step;

// One fragment as it arrives, with the step the reassembler must return for it.
struct Arrival {
    std::uint8_t sequence;
    std::uint8_t index;
    std::uint8_t count;
    std::uint16_t commandId;
    Step step;
};

struct OrderCase {
    // Also becomes the GoogleTest parameter name, so it must be unique within the suite and made
    // of letters, digits or underscores.
    const char* name;
    std::vector<Arrival> arrivals;
    bool complete;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// ReplyFromBoard already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would add a second Test base.
class ReplyOrder : public ReplyFromBoard, public ::testing::WithParamInterface<OrderCase> {};

TEST_P(ReplyOrder, TakesOnlyTheNextFragmentOfTheFirstMessage)
{
    const OrderCase& c = GetParam();
    Bytes out(200, 0xCC);
    ReplyReassembler r(out.data(), out.size(), P);
    for (std::size_t i = 0; i < c.arrivals.size(); ++i) {
        const Arrival& a = c.arrivals[i];
        EXPECT_EQ(offer(r, fragment(a.sequence, a.index, a.count, a.commandId)), a.step) << "arrival " << i;
    }
    // finished() alone is not enough, because a refused reply is finished as well but has length
    // 0.
    EXPECT_EQ(r.finished() && r.length() > 0, c.complete);
    if (c.complete) {
        EXPECT_EQ(r.length(), 82u);
        EXPECT_TRUE(std::equal(reply.begin(), reply.end(), out.begin()));
    }
}

// The first arrival fixes the sequence even when it is itself ignored for not being index 0. A
// stray fragment of sequence 6 therefore blocks all of sequence 5, whereas fragment 1 of sequence
// 5 arriving first does no harm once fragment 0 follows. Early fragments are not stored and must
// be sent again. A command ID or count of zero ends the reply.
INSTANTIATE_TEST_SUITE_P(
    LinkFragments, ReplyOrder,
    ::testing::Values(
        OrderCase{"inOrder", {{5, 0, 3, 1, Step::Appended}, {5, 1, 3, 1, Step::Appended}, {5, 2, 3, 1, Step::Complete}}, true},
        OrderCase{"duplicates",
                  {{5, 0, 3, 1, Step::Appended}, {5, 0, 3, 1, Step::Ignored}, {5, 1, 3, 1, Step::Appended},
                   {5, 1, 3, 1, Step::Ignored}, {5, 2, 3, 1, Step::Complete}},
                  true},
        OrderCase{"outOfOrderIsDroppedNotKept",
                  {{5, 0, 3, 1, Step::Appended}, {5, 2, 3, 1, Step::Ignored}, {5, 1, 3, 1, Step::Appended},
                   {5, 2, 3, 1, Step::Complete}},
                  true},
        OrderCase{"firstArrivalNotIndexZero",
                  {{5, 1, 3, 1, Step::Ignored}, {5, 0, 3, 1, Step::Appended}, {5, 1, 3, 1, Step::Appended},
                   {5, 2, 3, 1, Step::Complete}},
                  true},
        OrderCase{"otherSequenceInterleaved",
                  {{5, 0, 3, 1, Step::Appended}, {6, 1, 3, 1, Step::Ignored}, {5, 1, 3, 1, Step::Appended},
                   {5, 2, 3, 1, Step::Complete}},
                  true},
        OrderCase{"otherCount",
                  {{5, 0, 3, 1, Step::Appended}, {5, 1, 4, 1, Step::Ignored}, {5, 1, 3, 1, Step::Appended},
                   {5, 2, 3, 1, Step::Complete}},
                  true},
        OrderCase{"staleFragmentFixesTheMessage",
                  {{6, 1, 3, 1, Step::Ignored}, {5, 0, 3, 1, Step::Ignored}, {5, 1, 3, 1, Step::Ignored},
                   {5, 2, 3, 1, Step::Ignored}},
                  false},
        OrderCase{"commandIdZeroEnds", {{5, 0, 3, 1, Step::Appended}, {5, 1, 3, 0, Step::Ended}, {5, 1, 3, 1, Step::Ignored}}, false},
        OrderCase{"countZeroEnds", {{5, 0, 0, 1, Step::Ended}}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReplyFromBoard, FragmentsBeyondTheBufferAreCountedNotCopied)
{
    Bytes out(40, 0xCC); // room for fragment 0 and 8 bytes of fragment 1
    ReplyReassembler r(out.data(), out.size(), P);
    EXPECT_EQ(offer(r, fragment(5, 0)), Step::Appended);
    EXPECT_EQ(offer(r, fragment(5, 1)), Step::Appended);
    EXPECT_EQ(offer(r, fragment(5, 2)), Step::Complete);
    // Complete is returned despite the overflow and length() counts all 82 bytes, so a caller must
    // check overflowed() before reading that many from the buffer.
    EXPECT_TRUE(r.overflowed());
    EXPECT_EQ(r.length(), 82u);
    EXPECT_TRUE(std::equal(reply.begin(), reply.begin() + 32, out.begin()));
    // Fragment 1 would need bytes 32 to 63 of a 40-byte buffer. It is left out whole, without
    // filling the 8 bytes that were free.
    EXPECT_TRUE(std::all_of(out.begin() + 32, out.end(), [](std::uint8_t b) { return b == 0xCC; }));
}

// Fragment i of a reply lands at i x P. A board with a larger MTU than the
// host's sends longer fragments; a damaged one may send a short fragment in
// the middle. Either would make fragments overlap or leave a gap, and a
// length that no longer matches what was copied: such a reply is refused
// before anything of the bad fragment is written.
struct SizeCase {
    const char* name;
    std::uint8_t count;               // fragment count the board announces
    std::vector<std::size_t> lengths; // payload bytes of fragments 0, 1, ... as offered
    Step lastStep;                    // step of the last fragment offered
    std::size_t length;               // message length when complete
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class ReplyFragmentSizes : public ReplyFromBoard, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(ReplyFragmentSizes, EveryFragmentFitsItsPlaceOrTheReplyIsRefused)
{
    const SizeCase& c = GetParam();
    const std::uint8_t count = c.count;
    const auto offered = std::uint8_t(c.lengths.size());
    // 64 bytes per fragment is more than the longest length in the cases, so reading the source
    // stays in bounds.
    const Bytes message = wiretest::pattern(c.lengths.size() * 64, 23);
    Bytes out(std::size_t(count) * P, 0xCC); // room for the message as the host fragments it
    ReplyReassembler r(out.data(), out.size(), P);
    // Position in the source, which advances by the real fragment length, while the reassembler
    // writes fragment i at i x 32. The two agree only as long as the fragments before the last are
    // exactly 32 bytes.
    std::size_t sent = 0;
    for (std::uint8_t i = 0; i < offered; ++i) {
        LinkwellTransportHeader h;
        h.type = 0x01;
        h.byte1 = 7;
        h.sequence = 5;
        h.byte3 = 0x35;
        h.byte4 = i;
        h.byte5 = count;
        // Must not be zero, since a command ID of zero ends the reply whatever the fragment size.
        h.byte6 = 2;
        Bytes transport(kTransportHeaderSize + c.lengths[i]);
        // The padded length equals the payload length, so no padding is added and the reassembler
        // sees exactly the size listed in the case.
        ASSERT_EQ(buildBoardPacket(transport.data(), transport.size(), h, message.data() + sent, c.lengths[i],
                                   c.lengths[i]),
                  transport.size());
        const Step step = offer(r, wiretest::ipDatagram(kBoardIp, kHostIp, transport));
        sent += c.lengths[i];
        if (i + 1 < offered) {
            ASSERT_EQ(step, Step::Appended) << "fragment " << int(i);
        } else {
            ASSERT_EQ(step, c.lastStep) << "fragment " << int(i);
        }
    }
    EXPECT_TRUE(r.finished());
    // A fragment of the wrong size counts as a refusal, not as an overflow, and callers can tell
    // the two apart.
    EXPECT_FALSE(r.overflowed());
    if (c.lastStep == Step::Complete) {
        EXPECT_FALSE(r.refused());
        EXPECT_EQ(r.length(), c.length);
        EXPECT_LE(r.length(), out.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + std::ptrdiff_t(c.length), message.begin()));
    } else {
        EXPECT_TRUE(r.refused());
        EXPECT_EQ(r.length(), 0u);
        // The refused fragment itself was not written: only whole slots before it.
        const std::size_t kept = (c.lengths.size() - 1) * P;
        EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(kept), out.end(), [](std::uint8_t b) { return b == 0xCC; }));
    }
}

// A fragment before the last must be exactly 32 bytes, so both 33 and 20 are refused there. The
// last may be shorter, even empty, but not longer: 32 + 32 + 18 gives 82, while a last fragment of
// 34 ends the reply.
INSTANTIATE_TEST_SUITE_P(
    LinkFragments, ReplyFragmentSizes,
    ::testing::Values(SizeCase{"fullSlotsAndPaddedLast", 3, {32, 32, 18}, Step::Complete, 82},
                      SizeCase{"fullLast", 3, {32, 32, 32}, Step::Complete, 96},
                      SizeCase{"singleShort", 1, {1}, Step::Complete, 1},
                      SizeCase{"emptyLast", 2, {32, 0}, Step::Complete, 32},
                      SizeCase{"singleLongerThanSlot", 1, {40}, Step::Ended, 0},
                      SizeCase{"boardMtuAboveHostMtu", 2, {60}, Step::Ended, 0},
                      SizeCase{"middleLongerThanSlot", 3, {32, 33}, Step::Ended, 0},
                      SizeCase{"middleShortLeavesAGap", 3, {32, 20}, Step::Ended, 0},
                      SizeCase{"middleEmpty", 3, {32, 0}, Step::Ended, 0},
                      SizeCase{"lastLongerThanSlot", 3, {32, 32, 34}, Step::Ended, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// With an odd P (an odd MTU) a full last fragment is padded to P + 1 bytes,
// which still fits the reply; one byte more does not.
TEST(ReplyReassembly, OddPayloadTakesAPaddedLastFragment)
{
    constexpr std::uint32_t oddP = 33;
    const Bytes message = wiretest::pattern(2 * oddP + 2, 5);
    struct Case {
        std::size_t lastLength;
        ReplyReassembler::Step step;
    } const cases[] = {{oddP + 1, ReplyReassembler::Step::Complete}, {oddP + 2, ReplyReassembler::Step::Ended}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lastLength);
        // Holds 68 bytes, and 33 + 35 = 68, so even the refused fragment would fit the buffer. The
        // refusal comes from the slot size, not from lack of space.
        Bytes out(2 * oddP + 2, 0xCC);
        ReplyReassembler r(out.data(), out.size(), oddP);
        LinkwellTransportHeader h;
        h.sequence = 5;
        h.byte5 = 2;
        h.byte6 = 1;
        // Header and payload go straight to the reassembler here, without a datagram, so the sizes
        // are not changed by packet building or parsing.
        EXPECT_EQ(r.offer(messageFragmentOf(h, message.data(), oddP)), ReplyReassembler::Step::Appended);
        h.byte4 = 1;
        EXPECT_EQ(r.offer(messageFragmentOf(h, message.data() + oddP, c.lastLength)), c.step);
        if (c.step == ReplyReassembler::Step::Complete) {
            // 33 bytes plus the padded 34 make 67.
            EXPECT_EQ(r.length(), 2 * oddP + 1);
            EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * oddP + 1, message.begin()));
        } else {
            EXPECT_TRUE(r.refused());
        }
    }
}

TEST_F(ReplyFromBoard, RefusedReplyTakesNothingMoreUntilReset)
{
    Bytes out(96, 0xCC);
    ReplyReassembler r(out.data(), out.size(), P);
    EXPECT_EQ(offer(r, fragment(5, 0)), Step::Appended);
    // Fragment 1 of 3 with only 20 bytes: the slot is 32.
    LinkwellTransportHeader h;
    h.type = 0x01;
    h.byte1 = 7;
    h.sequence = 5;
    h.byte3 = 0x35;
    h.byte4 = 1;
    h.byte5 = 3;
    h.byte6 = 2;
    Bytes transport(kTransportHeaderSize + 20);
    ASSERT_EQ(buildBoardPacket(transport.data(), transport.size(), h, reply.data() + P, 20, 20), transport.size());
    EXPECT_EQ(offer(r, wiretest::ipDatagram(kBoardIp, kHostIp, transport)), Step::Ended);
    // A correct copy of the refused fragment does not revive the reply; only reset() does, and
    // then the message has to start again at fragment 0.
    EXPECT_EQ(offer(r, fragment(5, 1)), Step::Ignored);
    EXPECT_EQ(offer(r, fragment(5, 2)), Step::Ignored);
    EXPECT_EQ(r.length(), 0u);
    r.reset();
    EXPECT_FALSE(r.refused());
    EXPECT_EQ(offer(r, fragment(5, 0)), Step::Appended);
    EXPECT_EQ(offer(r, fragment(5, 1)), Step::Appended);
    EXPECT_EQ(offer(r, fragment(5, 2)), Step::Complete);
    EXPECT_EQ(r.length(), 82u);
}

TEST_F(ReplyFromBoard, ResetStartsANewMessage)
{
    Bytes out(200, 0);
    ReplyReassembler r(out.data(), out.size(), P);
    // Ignored, yet it ties the reassembler to sequence 6. Without the reset below, fragment 0 of
    // sequence 5 would be ignored too.
    EXPECT_EQ(offer(r, fragment(6, 1)), Step::Ignored);
    r.reset();
    EXPECT_FALSE(r.started());
    EXPECT_EQ(offer(r, fragment(5, 0)), Step::Appended);
    EXPECT_EQ(r.sequence(), 5);
}

} // namespace
