// Frames of the packet-capture link and search, byte for byte, and the
// parsers against every cut of a frame.

#include "framecap/CaptureFrames.h"

#include "platform/ByteOrder.h"
#include "ethwire/LinkFragments.h"

#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace framecap;
using plat::netIpv4;
using wiretest::Bytes;
using wiretest::prefix;

// Builds frames with the capture link's and the search's own builders, compares them with bytes
// written out by hand, and feeds them back to the parsers whole, cut short or with one field
// changed. A MAC address is a number whose lowest byte goes first on the wire, which the expected
// bytes below rely on. The refusal tests share one pattern: copy a good frame, change it, cut it
// to a length and compare the error returned. boardAnswer supplies the search answer that the last
// two parsing tests take apart.
constexpr std::uint64_t kHostMac = 0x010000000002ull;  // 02:00:00:00:00:01
constexpr std::uint64_t kBoardMac = 0x0A0000000002ull; // 02:00:00:00:00:0A

LinkFrameAddresses addresses()
{
    LinkFrameAddresses a;
    a.hostMac = kHostMac;
    a.boardMac = kBoardMac;
    a.hostIp = plat::netIpv4(196, 12, 0, 130);
    a.boardIp = plat::netIpv4(196, 12, 0, 10);
    return a;
}

TEST(CaptureFrames, HeaderChecksumFollowsTheStandardExample)
{
    // The 16-bit words add up to 0x2479C; folding the carry back in gives 0x479E, and the
    // complement of that is 0xB861.
    const Bytes header = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                          0x00, 0x00, 0xC0, 0xA8, 0x00, 0x01, 0xC0, 0xA8, 0x00, 0xC7};
    EXPECT_EQ(ipv4HeaderChecksum(header.data()), 0xB861);
    Bytes withField = header;
    withField[10] = 0xB8;
    withField[11] = 0x61;
    // A plain sum over a header that already holds its checksum would come out as zero, so this
    // result shows that bytes 10 and 11 are left out. A finished header can therefore be checked
    // without clearing the field first.
    EXPECT_EQ(ipv4HeaderChecksum(withField.data()), 0xB861) << "the field itself counts as zero";
}

TEST(CaptureFrames, OpenRequestIsTheSixtyByteFrameOfTheTable)
{
    // The 0xEE fill exposes bytes a builder leaves unwritten, above all the 18 padding bytes that
    // have to read as zero.
    Bytes frame(kHandshakeFrameSize + 10, 0xEE);
    ASSERT_EQ(writeLinkFrameHeader(frame.data(), frame.size(), addresses()), kTransportAt);
    ASSERT_EQ(buildHandshakeFrame(frame.data(), frame.size(), ethwire::HandshakeRequest::Open, 0, 1),
              kHandshakeFrameSize);
    // The IPv4 total length 0x2E is 46: 20 bytes of IPv4 header, 8 of transport header and 18 of
    // padding, which with 14 of Ethernet make 60. The flags byte 0xC0 sets the reserved bit beside
    // don't-fragment, the same bit parseBoardFrame demands of frames from the board.
    const Bytes expected = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, // Ethernet
        0x45, 0x00, 0x00, 0x2E, 0x00, 0x00, 0xC0, 0x00, 0x80, 0xE9, 0xF1, 0x41,             // IPv4
        0xC4, 0x0C, 0x00, 0x82, 0xC4, 0x0C, 0x00, 0x0A,                                     // addresses
        0xC4, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02,                                     // transport
        0,    0,    0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(prefix(frame, kHandshakeFrameSize), expected);

    // The addresses written once above stay in the buffer, so a second handshake needs no new link
    // header. Close puts the 7 passed in into the second transport byte and 255 into the third,
    // where Open had zeros, and ends in 1 instead of 2.
    ASSERT_EQ(buildHandshakeFrame(frame.data(), frame.size(), ethwire::HandshakeRequest::Close, 7, 1),
              kHandshakeFrameSize);
    EXPECT_EQ(Bytes(frame.begin() + 34, frame.begin() + 42), (Bytes{0xC4, 7, 255, 1, 0, 1, 0, 0x01}));
    // Byte 24 is the checksum field, ten bytes into the IPv4 header that starts at 14; it must
    // still match after the frame was built over an older one.
    EXPECT_EQ(plat::loadBe16(frame.data() + 24), ipv4HeaderChecksum(frame.data() + 14));
}

TEST(CaptureFrames, FragmentsOfAFullMtuFillTheFrameAndCarryTheCaptureTypes)
{
    // An MTU of 1500 leaves 1472 payload bytes after 20 of IPv4 and 8 of transport header, so the
    // data plans as two full fragments and one of 5 bytes.
    const std::uint32_t payload = ethwire::fragmentPayloadForMtu(kDefaultMtu);
    const Bytes data = wiretest::pattern(payload * 2 + 5);
    ethwire::FragmentPlan plan;
    ASSERT_EQ(ethwire::planData(data.size(), payload, plan), ethwire::FragmentError::None);
    ethwire::MessageHeader header;
    header.connectionId = 3;
    header.sequence = 9;
    header.port = 1;
    Bytes frame(frameSizeForMtu(kDefaultMtu), 0);
    // One link header serves the three frames below. Each fragment builder replaces the transport
    // part and returns its length, which finishLinkFrame needs to set the IPv4 length, so it has
    // to run after the build.
    writeLinkFrameHeader(frame.data(), frame.size(), addresses());

    std::size_t t = ethwire::buildDataFragment(frame.data() + kTransportAt, frame.size() - kTransportAt, header, plan,
                                               1, data.data(), ethwire::LinkFlavour::Capture);
    EXPECT_EQ(finishLinkFrame(frame.data(), t), 1514u) << "MTU + 14";
    EXPECT_EQ(frame[34], 0x82);
    // Offsets count 16-bit words: fragment 1 starts at byte 1472 and is stored as 736, low byte
    // first, while the IPv4 length next to it is big-endian.
    EXPECT_EQ(plat::loadLe32(frame.data() + 38), payload / 2) << "word offset of fragment 1";
    EXPECT_EQ(plat::loadBe16(frame.data() + 16), 1500);

    t = ethwire::buildDataFragment(frame.data() + kTransportAt, frame.size() - kTransportAt, header, plan, 2,
                                   data.data(), ethwire::LinkFlavour::Capture);
    EXPECT_EQ(finishLinkFrame(frame.data(), t), 18u + 42u) << "5 bytes padded to 18";
    // The padding is counted in the total length, 46 rather than 33, so this field alone does not
    // tell how many of the 18 bytes are data.
    EXPECT_EQ(plat::loadBe16(frame.data() + 16), 28 + 18);

    ethwire::FragmentPlan message;
    ASSERT_EQ(ethwire::planMessage(10, payload, message), ethwire::FragmentError::None);
    header.commandId = 0x1234;
    t = ethwire::buildMessageFragment(frame.data() + kTransportAt, frame.size() - kTransportAt,
                                      ethwire::HostPacketType::SwathCommand, header, message, 0, data.data(),
                                      ethwire::LinkFlavour::Capture);
    finishLinkFrame(frame.data(), t);
    // Connection 3, sequence 9 and port 1 follow the type byte, and the command number closes the
    // header low byte first.
    EXPECT_EQ(Bytes(frame.begin() + 34, frame.begin() + 42), (Bytes{0xC1, 3, 9, 1, 0, 1, 0x34, 0x12}));
}

TEST(CaptureFrames, BoardFramesAreTakenOnlyWhenEveryCheckPasses)
{
    // Eight header bytes and 18 payload bytes fill a 60-byte frame exactly, so the good frame has
    // no padding and losing a single byte already matters.
    const Bytes transport = {0x01, 1, 5, 3, 0, 1, 0x34, 0x12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    Bytes good(kPayloadAt + 18, 0);
    // The same address set serves both directions: here the board is the sender, which is why the
    // parser takes the frame when given kHostMac.
    ASSERT_EQ(buildBoardFrame(good.data(), good.size(), addresses(), transport.data(), transport.size()), good.size());

    struct Case {
        const char* name;
        std::size_t length;
        std::function<void(Bytes&)> change;
        FrameError expected;
    };
    // At 42 bytes the headers are complete, but a total length of 46 exceeds the 28 bytes after
    // Ethernet; at 59 bytes it is 46 against 45. A total length of 27 is one less than the two
    // headers need by themselves.
    const Case cases[] = {
        {"empty", 0, nullptr, FrameError::Truncated},
        {"one short of the transport header", kPayloadAt - 1, nullptr, FrameError::Truncated},
        {"headers only, total length promises more", kPayloadAt, nullptr, FrameError::TotalLengthBeyondData},
        {"last payload byte missing", good.size() - 1, nullptr, FrameError::TotalLengthBeyondData},
        {"another host's frame", good.size(), [](Bytes& f) { f[5] ^= 0x01; }, FrameError::WrongDestination},
        {"reserved bit clear", good.size(), [](Bytes& f) { f[20] = 0x40; }, FrameError::ReservedFlagClear},
        {"UDP", good.size(), [](Bytes& f) { f[23] = 17; }, FrameError::WrongProtocol},
        {"total length 27", good.size(), [](Bytes& f) { plat::storeBe16(f.data() + 16, 27); }, FrameError::BadTotalLength},
        {"whole", good.size(), nullptr, FrameError::None},
    };
    for (const Case& c : cases) {
        Bytes f = good;
        if (c.change)
            c.change(f);
        // The change runs on the full frame before the cut, so its fixed offsets stay in range
        // whatever length the case names.
        const Bytes cut = prefix(f, c.length);
        BoardFrame out;
        // An empty cut goes in as a null pointer with length 0, which the parser has to refuse by
        // length without reading.
        EXPECT_EQ(parseBoardFrame(cut.empty() ? nullptr : cut.data(), cut.size(), kHostMac, out), c.expected)
            << c.name;
    }
    BoardFrame out;
    ASSERT_EQ(parseBoardFrame(good.data(), good.size(), kHostMac, out), FrameError::None);
    EXPECT_EQ(out.header.type, 0x01);
    EXPECT_EQ(out.header.commandId(), 0x1234);
    EXPECT_EQ(out.sourceMac, kBoardMac);
    EXPECT_EQ(out.payloadLength, 18u);
    EXPECT_EQ(out.payload[0], 1);
    EXPECT_EQ(good[20], 0xC0);
}

TEST(CaptureFrames, CaptureFilterNamesTheMacInWireOrder)
{
    EXPECT_EQ(captureFilterText(kBoardMac), "ether src 02:00:00:00:00:0A");
    // The lowest byte is printed first, so 0x45 leads and 0xEF ends. In the opposite order the
    // filter would name another station and drop the board's frames.
    EXPECT_EQ(captureFilterText(0xEFCDAB896745ull), "ether src 45:67:89:AB:CD:EF");
}

TEST(SearchFrames, CheckValueIsModbusCrc)
{
    const char* text = "123456789";
    // 0x4B37 is the usual check value of this CRC for the nine digits. With no bytes the start
    // value 0xFFFF comes back and the null pointer is not read.
    EXPECT_EQ(crc16Modbus(reinterpret_cast<const std::uint8_t*>(text), 9), 0x4B37);
    EXPECT_EQ(crc16Modbus(nullptr, 0), 0xFFFF);
}

TEST(SearchFrames, RequestIsTheSixtyByteArpFrameWithTheTrailer)
{
    Bytes frame(64, 0xEE);
    ASSERT_EQ(buildSearchRequest(frame.data(), frame.size(), 0x554433221102ull, plat::netIpv4(196, 12, 0, 130), 0x1234),
              kSearchRequestSize);
    // Sender and target IP are both the host's own and the target MAC is zero. The trailer starts
    // at byte 42 with the six marker bytes, then the stamp low byte first, then eight zeros.
    Bytes expected = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x08, 0x06,
                      0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x01,
                      0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC4, 0x0C, 0x00, 0x82,
                      0, 0, 0, 0, 0, 0, 0xC4, 0x0C, 0x00, 0x82,
                      0x45, 0x4B, 0x53, 0x52, 0x43, 0x48, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0};
    // The check covers only the 16 trailer bytes from 42 to 57, not the ARP part before them, and
    // is stored low byte first at 58 and 59.
    const std::uint16_t crc = crc16Modbus(expected.data() + 42, 16);
    expected.push_back(std::uint8_t(crc));
    expected.push_back(std::uint8_t(crc >> 8));
    EXPECT_EQ(prefix(frame, kSearchRequestSize), expected);
    EXPECT_EQ(frame[60], 0xEE) << "nothing written past the frame";
    // A buffer one byte too small yields 0. The parse below reads this same buffer, so the refused
    // build must also leave the earlier request intact.
    EXPECT_EQ(buildSearchRequest(frame.data(), 59, 1, 1, 1), 0u);

    SearchRequest seen;
    ASSERT_EQ(parseSearchRequest(frame.data(), kSearchRequestSize, seen), SearchRequestError::None);
    EXPECT_EQ(seen.sourceMac, 0x554433221102ull);
    EXPECT_EQ(seen.hostIp, plat::netIpv4(196, 12, 0, 130));
    EXPECT_EQ(seen.clockStamp, 0x1234);
}

TEST(SearchFrames, BoardsRefuseRequestsThatAreNotOurs)
{
    Bytes good(kSearchRequestSize);
    buildSearchRequest(good.data(), good.size(), 0x554433221102ull, plat::netIpv4(196, 12, 0, 130), 7);
    struct Case {
        const char* name;
        std::size_t length;
        std::function<void(Bytes&)> change;
        SearchRequestError expected;
    };
    // Blanking the first marker byte spoils the check value too, yet WrongMarker is expected, so
    // the marker has to be tested before the check. Byte 48 is the low byte of the stamp, outside
    // the marker but inside the checked range.
    const Case cases[] = {
        {"empty", 0, nullptr, SearchRequestError::Truncated},
        {"Ethernet header less one", 13, nullptr, SearchRequestError::Truncated},
        {"one short", kSearchRequestSize - 1, nullptr, SearchRequestError::Truncated},
        {"IPv4", kSearchRequestSize, [](Bytes& f) { f[13] = 0x00; }, SearchRequestError::NotArp},
        {"ARP reply", kSearchRequestSize, [](Bytes& f) { f[21] = 2; }, SearchRequestError::NotRequest},
        {"ordinary ARP", kSearchRequestSize, [](Bytes& f) { f[42] = 0; }, SearchRequestError::WrongMarker},
        {"stamp changed after the check", kSearchRequestSize, [](Bytes& f) { f[48] ^= 1; }, SearchRequestError::BadCheck},
        {"whole", kSearchRequestSize, nullptr, SearchRequestError::None},
    };
    for (const Case& c : cases) {
        Bytes f = good;
        if (c.change)
            c.change(f);
        const Bytes cut = prefix(f, c.length);
        SearchRequest out;
        EXPECT_EQ(parseSearchRequest(cut.empty() ? nullptr : cut.data(), cut.size(), out), c.expected) << c.name;
    }
}

// Wraps a board information reply in the answer to a request from kHostMac. The values differ from
// one another, so a byte that lands in the wrong place shows up in the tests.
Bytes boardAnswer()
{
    ethwire::BoardInfo info;
    info.probeValue = 0x5A;
    const std::uint8_t a[4] = {1, 2, 3, 4};
    const std::uint8_t b[4] = {5, 6, 7, 8};
    std::memcpy(info.bytesA, a, 4);
    std::memcpy(info.bytesB, b, 4);
    info.groupMarker = ethwire::kGroupMarkerKind1;
    info.groupKey = 0x1122334455667788ull;
    Bytes reply(ethwire::kBoardInfoReplySize);
    ethwire::buildBoardInfoReply(reply.data(), reply.size(), info);
    SearchRequest request;
    request.sourceMac = kHostMac;
    request.hostIp = plat::netIpv4(196, 12, 0, 130);
    Bytes frame(kSearchAnswerSize);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(buildSearchAnswer(frame.data(), frame.size(), kBoardMac, plat::netIpv4(196, 12, 0, 10), request, reply.data(),
                                reply.size()),
              kSearchAnswerSize);
    return frame;
}

TEST(SearchFrames, AnswerCarriesTheBoardInformationThirtyEightBytesOn)
{
    const Bytes f = boardAnswer();
    EXPECT_EQ(Bytes(f.begin() + 12, f.begin() + 14), (Bytes{0x08, 0x06}));
    EXPECT_EQ(Bytes(f.begin() + 42, f.begin() + 45), (Bytes{0x45, 0x4B, 0x42}));
    EXPECT_EQ(f[46], 0x5A);
    EXPECT_EQ(Bytes(f.begin() + 50, f.begin() + 58), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // Byte 60 is the group marker; the key follows from byte 61 with its lowest byte, 0x88, in
    // front.
    EXPECT_EQ(f[60], 0xDC);
    EXPECT_EQ(f[61], 0x88);

    SearchAnswer answer;
    ASSERT_EQ(parseSearchAnswer(f.data(), f.size(), answer), SearchAnswerError::None);
    EXPECT_EQ(answer.boardMac, kBoardMac);
    EXPECT_EQ(answer.boardIp, plat::netIpv4(196, 12, 0, 10));
    EXPECT_EQ(answer.localIp, plat::netIpv4(196, 12, 0, 130));
    EXPECT_EQ(answer.info.probeValue, 0x5A);
    EXPECT_TRUE(answer.info.grouped);
    EXPECT_EQ(answer.info.groupKind, 1);
    EXPECT_EQ(answer.info.groupKey, 0x1122334455667788ull);

    // The adapter name, speed and local MAC are supplied by the caller; the probe values and the
    // group come from the parsed answer.
    const CaptureResult r = captureResultOf(answer, "adp0", 10000, kHostMac);
    EXPECT_STREQ(r.record.adapterName, "adp0");
    EXPECT_EQ(r.record.linkSpeed, 10000);
    EXPECT_EQ(r.record.localMac, kHostMac);
    EXPECT_EQ(r.record.answered, 1);
    EXPECT_EQ(r.record.probeValue, 0x5Au);
    EXPECT_EQ(r.record.probeBytesB[3], 8);
    EXPECT_EQ(r.grouped, 1);
    EXPECT_EQ(r.groupKey, 0x1122334455667788ull);

    const std::string longName(400, 'n');
    // A name of 400 characters is cut to 259 and still ends in a terminator, or strlen would run
    // on.
    EXPECT_EQ(std::strlen(captureResultOf(answer, longName.c_str(), -1, 0).record.adapterName), 259u);
}

TEST(SearchFrames, AnswersCutShortReadAsZerosBeyondTheTag)
{
    const Bytes good = boardAnswer();
    struct Case {
        const char* name;
        std::size_t length;
        std::function<void(Bytes&)> change;
        SearchAnswerError expected;
    };
    // The three tag bytes end at 45, so 44 is too short. The request marker shares the tag's first
    // two bytes, 0x45 0x4B, and differs only from the third, 0x53 against 0x42; comparing two
    // bytes would take the host's own request for an answer.
    const Case cases[] = {
        {"empty", 0, nullptr, SearchAnswerError::Truncated},
        {"Ethernet header less one", 13, nullptr, SearchAnswerError::Truncated},
        {"IPv4", good.size(), [](Bytes& f) { f[13] = 0; }, SearchAnswerError::NotArp},
        {"tag less one byte", 44, nullptr, SearchAnswerError::Truncated},
        {"our own request seen again", good.size(), [](Bytes& f) { std::memcpy(f.data() + 42, kSearchMarker, 6); },
         SearchAnswerError::WrongTag},
        {"up to the tag", 45, nullptr, SearchAnswerError::None},
        {"one byte of the key missing", good.size() - 2, nullptr, SearchAnswerError::None},
    };
    for (const Case& c : cases) {
        Bytes f = good;
        if (c.change)
            c.change(f);
        const Bytes cut = prefix(f, c.length);
        SearchAnswer out;
        EXPECT_EQ(parseSearchAnswer(cut.empty() ? nullptr : cut.data(), cut.size(), out), c.expected) << c.name;
    }
    SearchAnswer shortOne;
    const Bytes tagOnly = prefix(good, 45);
    ASSERT_EQ(parseSearchAnswer(tagOnly.data(), tagOnly.size(), shortOne), SearchAnswerError::None);
    // The probe value at byte 46 and the group marker at byte 60 lie past the cut, and read as
    // zero they mean no value and no group.
    EXPECT_EQ(shortOne.info.probeValue, 0);
    EXPECT_FALSE(shortOne.info.grouped);
    SearchAnswer keyCut;
    const Bytes cutKey = prefix(good, good.size() - 2);
    ASSERT_EQ(parseSearchAnswer(cutKey.data(), cutKey.size(), keyCut), SearchAnswerError::None);
    // The key fills bytes 61 to 68 of the 70-byte frame, so a cut at 68 loses just its highest
    // byte, 0x11.
    EXPECT_EQ(keyCut.info.groupKey, 0x0022334455667788ull) << "the missing last key byte reads as zero";
}

TEST(SearchFrames, FallbackMacIsTheSignedProductWithoutGroupBits)
{
    struct Case {
        int r1;
        int r2;
        std::uint64_t mac;
    };
    // The first factor is taken modulo 65535 and the product as a signed 32-bit number widened to
    // 48 bits. 3 * 0x40000000 is 0xC0000000, hence 0xFFFFC0000000 after widening; clearing bit 0
    // of the lowest and of the highest byte leaves 0xFEFFC0000000. The last product, 0x123400, has
    // neither bit set and stays as it is.
    const Case cases[] = {
        {1, 1, 0},                               // 01 -> bit 0 cleared
        {65536, 0x7FFFFFFF, 0x00007FFFFFFEull},  // 65536 mod 65535 = 1
        {3, 0x40000000, 0xFEFFC0000000ull},      // negative product: the sign fills bytes 5 and 6
        {0x1234, 0x100, 0x00000123400ull},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fallbackSourceMac(c.r1, c.r2), c.mac) << c.r1 << " * " << c.r2;
}

} // namespace
