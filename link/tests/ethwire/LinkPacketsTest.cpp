/*
 * Checks, without any network, the functions that build host packets, parse received datagrams and
 * sort board packets into kinds, by comparing them with literal bytes. Board headers are written
 * as eight raw bytes and go through loadTransportHeader; the resulting header then feeds the
 * acknowledgement builder, the classifier and the field readers. Most of the bytes describe one
 * link, port 7 with connection 0x35, so a case that differs in a single byte shows which test
 * turned it away. The larger suites are tables whose name field becomes the test name.
 */
#include "ethwire/LinkPackets.h"

#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

using namespace ethwire;
using wiretest::Bytes;

namespace {

const std::uint32_t kBoardIp = plat::netIpv4(196, 12, 0, 5);
const std::uint32_t kHostIp = plat::netIpv4(196, 12, 0, 130);

// Lets the tables spell out only the leading bytes. The resize would also cut a head longer than
// total, so total must be at least the length of head.
Bytes withZeros(Bytes head, std::size_t total)
{
    head.resize(total, 0);
    return head;
}

// ---- Host packets: golden bytes ------------------------------------------------

TEST(HostPackets, OpenAndCloseRequests)
{
    std::uint8_t buf[64];
    // The filler makes untouched bytes visible: the comparison expects zeros up to byte 25, so a
    // builder that wrote only the first eight would leave 0xCC behind and fail.
    std::memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0x35, 7), 26u);
    // An open request names no connection yet: 0x35 was passed in, but byte 1 is 0. The port, 7,
    // travels in byte 3.
    EXPECT_EQ(Bytes(buf, buf + 26), withZeros({0xE4, 0x00, 0x00, 0x07, 0x00, 0x01, 0x00, 0x02}, 26));

    std::memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(buildHandshake(buf, sizeof buf, HandshakeRequest::Close, 0x35, 7), 26u);
    // Closing does name the connection, 0x35 in byte 1, and puts 0xFF in byte 2 where the open
    // request has 0. The last header byte is 1 here and 2 for open.
    EXPECT_EQ(Bytes(buf, buf + 26), withZeros({0xE4, 0x35, 0xFF, 0x07, 0x00, 0x01, 0x00, 0x01}, 26));

    // The flavour changes the type byte from 0xE4 to 0xC4, that is, it clears bit 0x20.
    ASSERT_EQ(buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, 7, LinkFlavour::Capture), 26u);
    EXPECT_EQ(buf[0], 0xC4);
}

TEST(HostPackets, HandshakeRefusesSmallBuffer)
{
    // One byte less than the 26 a handshake takes. The refusal is a returned length of 0, and the
    // null case claims 64 bytes so that only the pointer can be the cause.
    std::uint8_t buf[25];
    EXPECT_EQ(buildHandshake(buf, sizeof buf, HandshakeRequest::Open, 0, 7), 0u);
    EXPECT_EQ(buildHandshake(nullptr, 64, HandshakeRequest::Open, 0, 7), 0u);
}

// board is the eight-byte header as received and expected the first eight bytes of the reply; the
// test pads the latter to 26 with zeros.
struct AckCase {
    const char* name;
    BoardPacketKind kind;
    Bytes board;
    Bytes expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AckCase. Without it a failure would print the raw bytes of the parameter.
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class Acknowledgements : public ::testing::TestWithParam<AckCase> {};

TEST_P(Acknowledgements, EchoBoardHeaderWithPortAndConnectionSwapped)
{
    const AckCase& c = GetParam();
    HostPacketType type{};
    // Fatal on failure, because the builder below needs the type this call fills in.
    ASSERT_TRUE(acknowledgementFor(c.kind, type));
    std::uint8_t buf[26];
    // Bytes 1 and 3 change places while the sequence and bytes 4 to 7 are copied. For the resend
    // case, 06 07 09 35 78 56 34 12 becomes A6 35 09 07 78 56 34 12. The buffer is exactly 26
    // bytes, so the builder must also accept a buffer with nothing to spare.
    ASSERT_EQ(buildAcknowledgement(buf, sizeof buf, type, loadTransportHeader(c.board.data())), 26u);
    EXPECT_EQ(Bytes(buf, buf + 26), withZeros(c.expected, 26));
}

INSTANTIATE_TEST_SUITE_P(
    HostPackets, Acknowledgements,
    ::testing::Values(
        AckCase{"resend", BoardPacketKind::ResendRequest, {0x06, 7, 9, 0x35, 0x78, 0x56, 0x34, 0x12},
                {0xA6, 0x35, 9, 7, 0x78, 0x56, 0x34, 0x12}},
        AckCase{"notice41", BoardPacketKind::Notice41, {0x41, 7, 10, 0x35, 1, 2, 3, 4},
                {0xB5, 0x35, 10, 7, 1, 2, 3, 4}},
        AckCase{"notice44", BoardPacketKind::Notice44, {0x44, 7, 11, 0x35, 5, 6, 7, 8},
                {0xB6, 0x35, 11, 7, 5, 6, 7, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HostPackets, OnlyResendRequestsAndNoticesAreAcknowledged)
{
    HostPacketType type{};
    EXPECT_FALSE(acknowledgementFor(BoardPacketKind::MessageFragment, type));
    EXPECT_FALSE(acknowledgementFor(BoardPacketKind::SwathAck, type));
    std::uint8_t buf[26];
    // The builder checks the type itself and does not rely on callers having asked
    // acknowledgementFor: the buffer is large enough, so the 0 comes from the type.
    EXPECT_EQ(buildAcknowledgement(buf, sizeof buf, HostPacketType::Command, LinkwellTransportHeader{}), 0u);
}

// ---- Received datagrams ----------------------------------------------------------

struct DatagramCase {
    const char* name;
    std::size_t length;        // bytes that arrived (of the 46-byte datagram, or more)
    int totalLength;           // -1: leave as built
    int protocol;              // -1: leave as built
    bool otherSource;
    DatagramError expected;
    // Compared only when expected is None; the refused cases leave it at 0.
    std::size_t payload;
};

void PrintTo(const DatagramCase& c, std::ostream* os) { *os << c.name; }

class DatagramParse : public ::testing::TestWithParam<DatagramCase> {};

TEST_P(DatagramParse, ChecksBeforeReading)
{
    const DatagramCase& c = GetParam();
    Bytes transport = {0x01, 7, 5, 0x35, 0, 1, 1, 0};
    // Eight header bytes and 18 of filler make 26; with the 20-byte IP header that is the 46-byte
    // datagram, and the 18 is the payload length the whole case expects.
    transport.resize(26, 0xAB);
    Bytes full = wiretest::ipDatagram(c.otherSource ? plat::netIpv4(196, 12, 0, 6) : kBoardIp, kHostIp, transport);
    // Only lengths above 46 add anything: 60 appends 14 bytes of 0xEE beyond the declared total,
    // which the parser must leave out of the payload. The max keeps shorter lengths from cutting
    // here, before the header fields are patched.
    full.resize(std::max<std::size_t>(full.size(), c.length), 0xEE);
    if (c.totalLength >= 0)
        plat::storeBe16(full.data() + 2, std::uint16_t(c.totalLength));
    // Byte 9 of an IPv4 header is the protocol number.
    if (c.protocol >= 0)
        full[9] = std::uint8_t(c.protocol);
    // The cut comes last, so the header can promise more than arrived: payloadCutShort keeps 45
    // bytes under a declared total of 46.
    const Bytes arrived = wiretest::prefix(full, c.length);

    LinkDatagram d;
    EXPECT_EQ(parseLinkDatagram(arrived.data(), arrived.size(), kBoardIp, d), c.expected);
    if (c.expected == DatagramError::None) {
        EXPECT_EQ(d.payloadLength, c.payload);
        EXPECT_EQ(d.header.type, 0x01);
        EXPECT_EQ(d.header.portFromBoard(), 7);
        EXPECT_EQ(d.header.connectionIdFromBoard(), 0x35);
        EXPECT_EQ(d.source, kBoardIp);
        EXPECT_EQ(d.destination, kHostIp);
    } else {
        // A refused datagram must hand out no payload pointer, so a caller that overlooks the
        // error has no stray bytes to read.
        EXPECT_EQ(d.payload, nullptr);
    }
}

// The lengths sit on both sides of each limit. Up to 27 bytes the two headers, 20 + 8, are
// incomplete and the answer is Truncated; 28 is accepted with an empty payload. A declared total
// of 47 for 46 bytes exceeds the data, and one of 27 cannot hold the headers.
INSTANTIATE_TEST_SUITE_P(
    LinkPackets, DatagramParse,
    ::testing::Values(
        DatagramCase{"empty", 0, -1, -1, false, DatagramError::Truncated, 0},
        DatagramCase{"ipHeaderMinus1", 19, -1, -1, false, DatagramError::Truncated, 0},
        DatagramCase{"ipHeaderOnly", 20, -1, -1, false, DatagramError::Truncated, 0},
        DatagramCase{"transportHeaderMinus1", 27, -1, -1, false, DatagramError::Truncated, 0},
        DatagramCase{"headersOnly", 28, 28, -1, false, DatagramError::None, 0},
        DatagramCase{"whole", 46, -1, -1, false, DatagramError::None, 18},
        DatagramCase{"trailingBytesIgnored", 60, -1, -1, false, DatagramError::None, 18},
        DatagramCase{"declaredBeyondArrived", 46, 47, -1, false, DatagramError::TotalLengthBeyondData, 0},
        DatagramCase{"payloadCutShort", 45, -1, -1, false, DatagramError::TotalLengthBeyondData, 0},
        DatagramCase{"totalBelowHeaders", 46, 27, -1, false, DatagramError::BadTotalLength, 0},
        DatagramCase{"otherProtocol", 46, -1, 17, false, DatagramError::WrongProtocol, 0},
        DatagramCase{"otherSource", 46, -1, -1, true, DatagramError::WrongSource, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Board packet classification ---------------------------------------------

constexpr std::uint32_t kNone = 0;
// One bit for each kind, since a packet can pass the tests of more than one kind and the expected
// value is then an OR of these.
constexpr std::uint32_t kOpen = kindBit(BoardPacketKind::OpenAnswer);
constexpr std::uint32_t kClose = kindBit(BoardPacketKind::CloseAnswer);
constexpr std::uint32_t kSwath = kindBit(BoardPacketKind::SwathAck);
constexpr std::uint32_t kMessage = kindBit(BoardPacketKind::MessageFragment);
constexpr std::uint32_t kResend = kindBit(BoardPacketKind::ResendRequest);
constexpr std::uint32_t kN41 = kindBit(BoardPacketKind::Notice41);
constexpr std::uint32_t kN44 = kindBit(BoardPacketKind::Notice44);

// kinds is the complete expected set, so an extra match fails a case just as a missing one does.
struct KindCase {
    const char* name;
    std::uint8_t header[8];
    std::uint32_t kinds;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class BoardKinds : public ::testing::TestWithParam<KindCase> {};

// The link: port 7, connection 0x35, outstanding swath command with sequence 9.
TEST_P(BoardKinds, MasksAndFurtherTests)
{
    const KindCase& c = GetParam();
    BoardFilter f;
    f.port = 7;
    f.connectionId = 0x35;
    f.swathSequence = 9;
    // The filter's connection id applies to every kind except the open answer, which brings a new
    // id: the open cases carry 0x40 and still match while the filter holds 0x35.
    EXPECT_EQ(boardKindsOf(loadTransportHeader(c.header), f), c.kinds);
}

// Bits outside a mask must not matter: 0x34 & 0xC7 is 0x04, so an open answer with capability bits
// still counts, and 0xFE & 0x13 is 0x12. The swath mask 0x87 ignores bit 0x40, so a 0x44 notice
// reduces to 0x04; with sequence 9 and 0x10 in byte 7 it passes as a swath acknowledgement too, as
// the last case shows.
INSTANTIATE_TEST_SUITE_P(
    LinkPackets, BoardKinds,
    ::testing::Values(
        // Open answer: byte 0 & 0xC7 = 0x04, byte 7 & 0x13 = 0x12, new connection id > 0.
        KindCase{"open", {0x04, 7, 0, 0x40, 0, 0, 0, 0x12}, kOpen},
        KindCase{"openWithCapabilities", {0x34, 7, 0, 0x40, 0, 0, 0, 0x12}, kOpen},
        KindCase{"openFlagBitsOutsideMask", {0x04, 7, 0, 0x40, 0, 0, 0, 0xFE}, kOpen},
        KindCase{"openType0x84", {0x84, 7, 0, 0x40, 0, 0, 0, 0x12}, kNone},
        KindCase{"openType0x05", {0x05, 7, 0, 0x40, 0, 0, 0, 0x12}, kNone},
        KindCase{"openType0x44", {0x44, 7, 0, 0x40, 0, 0, 0, 0x12}, kNone},
        KindCase{"openFlags0x13", {0x04, 7, 0, 0x40, 0, 0, 0, 0x13}, kNone},
        KindCase{"openFlags0x02", {0x04, 7, 0, 0x40, 0, 0, 0, 0x02}, kNone},
        KindCase{"openConnectionZero", {0x04, 7, 0, 0x00, 0, 0, 0, 0x12}, kNone},
        KindCase{"openOtherPort", {0x04, 8, 0, 0x40, 0, 0, 0, 0x12}, kNone},
        // Close answer: same type test, byte 7 & 0x13 = 0x11, current connection.
        KindCase{"close", {0x04, 7, 0xFF, 0x35, 0, 0, 0, 0x11}, kClose},
        KindCase{"closeOtherConnection", {0x04, 7, 0xFF, 0x36, 0, 0, 0, 0x11}, kNone},
        KindCase{"closeFlags0x01", {0x04, 7, 0xFF, 0x35, 0, 0, 0, 0x01}, kNone},
        KindCase{"closeType0x84", {0x84, 7, 0xFF, 0x35, 0, 0, 0, 0x11}, kNone},
        // Swath acknowledgement: byte 0 & 0x87 = 0x04, byte 7 & 0x13 = 0x10, its sequence.
        KindCase{"swathAck", {0x04, 7, 9, 0x35, 2, 0, 0, 0x10}, kSwath},
        KindCase{"swathAckType0x0C", {0x0C, 7, 9, 0x35, 0, 0, 0, 0x10}, kSwath},
        KindCase{"swathAckType0x84", {0x84, 7, 9, 0x35, 0, 0, 0, 0x10}, kNone},
        KindCase{"swathAckFlagBitsOutsideMask", {0x04, 7, 9, 0x35, 0, 0, 0, 0xFC}, kSwath},
        KindCase{"swathAckFlags0x00", {0x04, 7, 9, 0x35, 0, 0, 0, 0x00}, kNone},
        KindCase{"swathAckOtherSequence", {0x04, 7, 10, 0x35, 0, 0, 0, 0x10}, kNone},
        KindCase{"swathAckOtherConnection", {0x04, 7, 9, 0x34, 0, 0, 0, 0x10}, kNone},
        // Message fragment: byte 0 & 0x87 = 0x01, sequence 1..254.
        KindCase{"message", {0x01, 7, 5, 0x35, 0, 1, 1, 0}, kMessage},
        KindCase{"messageType0x09", {0x09, 7, 5, 0x35, 0, 1, 1, 0}, kMessage},
        KindCase{"messageType0x81", {0x81, 7, 5, 0x35, 0, 1, 1, 0}, kNone},
        KindCase{"messageType0x03", {0x03, 7, 5, 0x35, 0, 1, 1, 0}, kNone},
        KindCase{"messageSequence1", {0x01, 7, 1, 0x35, 0, 1, 1, 0}, kMessage},
        KindCase{"messageSequence254", {0x01, 7, 254, 0x35, 0, 1, 1, 0}, kMessage},
        KindCase{"messageSequence0", {0x01, 7, 0, 0x35, 0, 1, 1, 0}, kNone},
        KindCase{"messageSequence255", {0x01, 7, 255, 0x35, 0, 1, 1, 0}, kNone},
        KindCase{"messageOtherConnection", {0x01, 7, 5, 0x36, 0, 1, 1, 0}, kNone},
        KindCase{"messageOtherPort", {0x01, 6, 5, 0x35, 0, 1, 1, 0}, kNone},
        // Resend request: byte 0 & 0x87 = 0x06, nothing further.
        KindCase{"resend", {0x06, 7, 9, 0x35, 0x10, 0, 0, 0}, kResend},
        KindCase{"resendComplete", {0x06, 7, 0, 0x35, 0xFF, 0xFF, 0xFF, 0xFF}, kResend},
        KindCase{"resendType0x0E", {0x0E, 7, 9, 0x35, 0, 0, 0, 0}, kResend},
        KindCase{"resendType0x86", {0x86, 7, 9, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"resendType0x07", {0x07, 7, 9, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"resendOtherConnection", {0x06, 7, 9, 0x00, 0, 0, 0, 0}, kNone},
        // Notices: byte 0 & 0xC7 = 0x41 / 0x44, sequence 1..254. A 0x41 notice
        // also passes the message mask, which is why readers ask kind by kind.
        KindCase{"notice41", {0x41, 7, 5, 0x35, 0, 0, 0, 0}, kN41 | kMessage},
        KindCase{"notice41Type0xC1", {0xC1, 7, 5, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"notice41Sequence0", {0x41, 7, 0, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"notice44", {0x44, 7, 5, 0x35, 0, 0, 0, 0}, kN44},
        KindCase{"notice44Type0x4C", {0x4C, 7, 5, 0x35, 0, 0, 0, 0}, kN44},
        KindCase{"notice44Type0xC4", {0xC4, 7, 5, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"notice44Sequence255", {0x44, 7, 255, 0x35, 0, 0, 0, 0}, kNone},
        KindCase{"notice44LooksLikeSwathAck", {0x44, 7, 9, 0x35, 0, 0, 0, 0x10}, kN44 | kSwath}),
    [](const auto& info) { return std::string(info.param.name); });

// What the receiver tells its readers from the type byte alone is exactly the
// set of kinds a packet of that type can pass when its other fields are right:
// a reader is never kept from a packet it would take.
TEST(BoardKindsOfType, ExactlyTheKindsTheTypeByteAllows)
{
    BoardFilter f;
    f.port = 7;
    f.connectionId = 0x35;
    f.swathSequence = 9;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int t = 0; t < 256; ++t) {
        const std::uint8_t type = std::uint8_t(t);
        // For each kind, a header whose fields other than the type pass.
        const std::uint8_t passing[kBoardPacketKindCount][8] = {
            {type, 7, 0, 0x40, 0, 0, 0, 0x12},    // open answer
            {type, 7, 0xFF, 0x35, 0, 0, 0, 0x11}, // close answer
            {type, 7, 9, 0x35, 0, 0, 0, 0x10},    // swath acknowledgement
            {type, 7, 5, 0x35, 0, 1, 1, 0},       // message fragment
            {type, 7, 5, 0x35, 0, 0, 0, 0},       // resend request
            {type, 7, 5, 0x35, 0, 0, 0, 0},       // notice 0x41
            {type, 7, 5, 0x35, 0, 0, 0, 0},       // notice 0x44
        };
        // The row number is cast to the kind, so the rows of passing must stay in the order of the
        // BoardPacketKind values. A new kind needs a row in the same place.
        for (int k = 0; k < kBoardPacketKindCount; ++k) {
            const auto kind = BoardPacketKind(k);
            // Equality covers both directions: a bit that is set without a possible match fails,
            // and so does a possible match without its bit.
            EXPECT_EQ((boardKindsOfType(type) & kindBit(kind)) != 0,
                      matchesBoardKind(kind, loadTransportHeader(passing[k]), f))
                << "type 0x" << std::hex << t << ", kind " << std::dec << k;
        }
    }
    // The loop only shows that two functions agree with each other; these fixed values would also
    // catch a mistake common to both. Type 0x04 leaves three kinds open, because byte 7 tells them
    // apart, and 0x26 & 0x87 is 0x06, a resend request.
    EXPECT_EQ(boardKindsOfType(0x04), kOpen | kClose | kSwath);
    EXPECT_EQ(boardKindsOfType(0x84), kNone);
    EXPECT_EQ(boardKindsOfType(0x01), kMessage);
    EXPECT_EQ(boardKindsOfType(0x26), kResend);
    EXPECT_EQ(boardKindsOfType(0x41), kN41 | kMessage);
    EXPECT_EQ(boardKindsOfType(0x44), kN44 | kSwath);
    EXPECT_EQ(boardKindsOfType(0x02), kNone);
}
TEST(BoardPackets, OpenAnswerCapabilities)
{
    const std::uint8_t plain[8] = {0x04, 7, 0, 0x40, 0, 0, 0, 0x12};
    const std::uint8_t both[8] = {0x34, 7, 0, 0x41, 0, 0, 0, 0x12};
    // Having only one of the two bits tells them apart: 0x20 stands for dataAcknowledged, and
    // 0x10, present in 0x34 but not here, for dataOverTcp.
    const std::uint8_t ackOnly[8] = {0x24, 7, 0, 0x42, 0, 0, 0, 0x12};
    OpenAnswer a = openAnswerOf(loadTransportHeader(plain));
    EXPECT_EQ(a.connectionId, 0x40);
    EXPECT_FALSE(a.dataAcknowledged);
    EXPECT_FALSE(a.dataOverTcp);
    a = openAnswerOf(loadTransportHeader(both));
    EXPECT_EQ(a.connectionId, 0x41);
    EXPECT_TRUE(a.dataAcknowledged);
    EXPECT_TRUE(a.dataOverTcp);
    a = openAnswerOf(loadTransportHeader(ackOnly));
    EXPECT_TRUE(a.dataAcknowledged);
    EXPECT_FALSE(a.dataOverTcp);
}

TEST(BoardPackets, SwathAckStatusToResult)
{
    // Only Accepted gives a positive result, and only Busy asks for a pause before going on.
    struct {
        std::uint8_t byte4;
        SwathAckStatus status;
        int result;
        std::uint32_t pause;
    } cases[] = {
        {0x00, SwathAckStatus::Accepted, 1, 0},
        {0x01, SwathAckStatus::Busy, -3, kSwathBusyPauseMs},
        {0x02, SwathAckStatus::Refused, -1, 0},
        {0x03, SwathAckStatus::Rejected, -2, 0},
        {0xFC, SwathAckStatus::Accepted, 1, 0}, // only bits 0-1 carry the status
        {0xFD, SwathAckStatus::Busy, -3, kSwathBusyPauseMs},
    };
    for (const auto& c : cases) {
        LinkwellTransportHeader h;
        // The other header fields keep their defaults, as the status is read from byte 4 alone.
        // For example, 0xFD & 0x03 is 1, which is Busy.
        h.byte4 = c.byte4;
        const SwathAckStatus s = swathAckStatusOf(h);
        // The cast makes the message show a number; a std::uint8_t would be streamed as a
        // character.
        EXPECT_EQ(s, c.status) << int(c.byte4);
        EXPECT_EQ(swathAckResult(s), c.result) << int(c.byte4);
        EXPECT_EQ(swathAckPauseMs(s), c.pause) << int(c.byte4);
    }
}

TEST(BoardPackets, ResendOffsetIsLittleEndianWords)
{
    const std::uint8_t req[8] = {0x06, 7, 9, 0x35, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(resendOffsetOf(loadTransportHeader(req)), 0x12345678u);
    // All ones is a marker and not an offset, so a reader has to compare with kTransferComplete
    // before using the value as a position.
    const std::uint8_t done[8] = {0x06, 7, 9, 0x35, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(resendOffsetOf(loadTransportHeader(done)), kTransferComplete);
}

TEST(LinkVocabulary, SideChannelPortAndCaptureTypes)
{
    // The port number is the low byte under a high byte of 0xD9: 55552 + 1 is 55553, and 254 gives
    // 0xD9FE.
    EXPECT_EQ(sideChannelPort(1), 55553);
    EXPECT_EQ(sideChannelPort(254), 0xD9FE);
    EXPECT_EQ(typeByte(HostPacketType::Handshake, LinkFlavour::Capture), 0xC4);
    EXPECT_EQ(typeByte(HostPacketType::Command, LinkFlavour::Capture), 0x81);
    EXPECT_EQ(typeByte(HostPacketType::SwathCommand, LinkFlavour::Capture), 0xC1);
    EXPECT_EQ(typeByte(HostPacketType::Data, LinkFlavour::Capture), 0x82);
}

TEST(LinkVocabulary, DumpIsOneLine)
{
    // The dump counts as payload whatever follows the eight header bytes, here 26 - 8 = 18.
    const std::uint8_t h[26] = {0xE4, 0, 0, 7, 0, 1, 0, 2};
    const std::string line = dumpTransportHeader(h, sizeof h);
    EXPECT_EQ(line, "link type=0xE4 b1=0 seq=0 b3=7 b4-7=00 01 00 02 payload=18");
    // Seven bytes are one short of a header, so the length passed in decides and no fields are
    // printed, although the array itself is longer.
    EXPECT_EQ(dumpTransportHeader(h, 7), "link packet truncated (7 bytes)");
    EXPECT_STREQ(toString(BoardPacketKind::Notice44), "Notice44");
    EXPECT_STREQ(toString(HostPacketType::ResendAck), "ResendAck");
}

} // namespace
