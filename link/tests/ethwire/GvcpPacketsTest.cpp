/*
 * Checks GVCP discovery and address-forcing messages from both ends of the wire: commands as the
 * host builds them and a board reads them, answers as a board builds them and the host reads them.
 * Builders are compared with bytes written out by hand. Parsers mostly run through tables of cases
 * that start from one valid message, damage or cut it, and name the expected GvcpError. The rest
 * covers request ids, the configurable maker name, the record made from an answer, and the text
 * dump.
 */
#include "ethwire/GvcpPackets.h"
#include "ethwire/GvcpSettings.h"

#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace ethwire;
using wiretest::Bytes;

namespace {

const std::uint8_t kMacBytes[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
// Loaded from the byte array, so the number and the wire bytes used in the comparisons can't drift
// apart.
const std::uint64_t kMac = plat::loadMac(kMacBytes);
const std::uint32_t kBoardIp = plat::netIpv4(196, 12, 0, 25);

TEST(GvcpCommands, DiscoveryGoldenBytes)
{
    std::uint8_t buf[32];
    // The 0xCC fill makes a byte the builder forgets to clear differ from the expected zero.
    std::memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(buildDiscoveryCmd(buf, sizeof buf, 0x1234), 18u);
    EXPECT_EQ(Bytes(buf, buf + 18),
              (Bytes{0x42, 0x11, 0x00, 0x02, 0x00, 0x00, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // The command takes 18 bytes; with room for 17 the builder reports 0.
    EXPECT_EQ(buildDiscoveryCmd(buf, 17, 1), 0u);
}

TEST(GvcpCommands, ForceIpGoldenBytes)
{
    std::uint8_t buf[64];
    std::memset(buf, 0xCC, sizeof buf);
    ASSERT_EQ(buildForceIpCmd(buf, sizeof buf, 0x0102, kMac, kBoardIp, forceIpDefaultMask()), 64u);
    // Eight header bytes plus the declared payload of 0x38 = 56 make 64. Fields not copied in
    // below must be zero, which covers the gateway too, as the call leaves that argument out.
    Bytes expected(64, 0);
    const Bytes head = {0x42, 0x11, 0x00, 0x04, 0x00, 0x38, 0x01, 0x02};
    std::copy(head.begin(), head.end(), expected.begin());
    std::copy(kMacBytes, kMacBytes + 6, expected.begin() + 10);
    const Bytes ip = {196, 12, 0, 25}, mask = {255, 255, 255, 0};
    std::copy(ip.begin(), ip.end(), expected.begin() + 28);
    std::copy(mask.begin(), mask.end(), expected.begin() + 44);
    EXPECT_EQ(Bytes(buf, buf + 64), expected);
    EXPECT_EQ(buildForceIpCmd(buf, 63, 1, kMac, kBoardIp, forceIpDefaultMask()), 0u);
}

TEST(GvcpCommands, RequestIdsStayInRange)
{
    // The id is the seed modulo 32767, plus 1, so it lies in 1 to 32767. Seed 32766 gives 32767,
    // and seed 32767 starts again at 1.
    EXPECT_EQ(gvcpRequestId(0), 1);
    EXPECT_EQ(gvcpRequestId(32766), 32767);
    EXPECT_EQ(gvcpRequestId(32767), 1);
    // The largest seed leaves a remainder of 3 and so gives id 4; a signed conversion on the way
    // could break this.
    EXPECT_EQ(gvcpRequestId(0xFFFFFFFFu), 0xFFFFFFFFu % 32767 + 1);
}

TEST(GvcpCommands, RequestIdsOfARunCountOnAndSkipZero)
{
    EXPECT_EQ(nextGvcpRequestId(1), 2);
    EXPECT_EQ(nextGvcpRequestId(32767), 32768) << "a run goes on past the random start's range";
    EXPECT_EQ(nextGvcpRequestId(65534), 65535);
    EXPECT_EQ(nextGvcpRequestId(65535), 1) << "GVCP has no request id 0";
}

// ---- Discovery answers --------------------------------------------------------

// A discovery answer as a board sends it, byte by byte from the answer's
// layout (status, acknowledge code 0x0003, payload length 248, acknowledge
// id; MAC at 18, current IP at 44, subnet mask at 60, gateway at 76, maker
// name at 80), then zeros up to its 256 bytes.
Bytes goldenDiscoveryAck()
{
    Bytes b = {
        // 0: status, DISCOVERY_ACK, length 248, id 0x1234; 8: version, device mode
        0x00, 0x00, 0x00, 0x03, 0x00, 0xF8, 0x12, 0x34, 0, 0, 0, 0, 0, 0, 0, 0,
        // 16: reserved; 18: MAC 00:11:22:33:44:55; 24: IP options; 28: current IP options
        0, 0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0, 0, 0, 0, 0, 0, 0, 0,
        // 32: reserved
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 196, 12, 0, 25,
        // 48: reserved; 60: subnet mask 255.255.255.0
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0,
        // 64: reserved; 76: gateway 196.12.0.1
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 196, 12, 0, 1,
        // 80: manufacturer name "Vantrel", zero-filled to 32 bytes
        'V', 'a', 'n', 't', 'r', 'e', 'l', 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    };
    // The list above ends with the maker field at byte 111; the remaining 144 bytes are zeros.
    b.resize(256, 0);
    return b;
}

TEST(GvcpAnswers, DiscoveryAnswerGoldenBytes)
{
    // The same golden bytes are parsed and then rebuilt, so an offset error shared by parser and
    // builder can't cancel itself out.
    const Bytes golden = goldenDiscoveryAck();
    GvcpDiscoveryAnswer a;
    ASSERT_EQ(parseDiscoveryAck(golden.data(), golden.size(), 0x1234, "Vantrel", a), GvcpError::None);
    EXPECT_EQ(a.boardMac, kMac);
    EXPECT_EQ(a.boardIp, kBoardIp);

    GvcpDeviceInfo dev;
    dev.mac = kMac;
    dev.ip = kBoardIp;
    dev.subnetMask = forceIpDefaultMask();
    dev.gateway = plat::netIpv4(196, 12, 0, 1);
    dev.maker = "Vantrel";
    // The buffer is larger than the answer, so byte 256 still holds 0xCC unless the builder writes
    // past its end.
    Bytes built(300, 0xCC);
    ASSERT_EQ(buildDiscoveryAck(built.data(), built.size(), 0x1234, dev), 256u);
    EXPECT_EQ(wiretest::prefix(built, 256), golden);
    EXPECT_EQ(built[256], 0xCC) << "written past the answer";
}

// Builds a valid answer with a chosen id and maker, for tests that go on to alter it. It uses
// EXPECT because GoogleTest's ASSERT macros can't be used in a function that returns a value.
Bytes discoveryAck(std::uint16_t id, const std::string& maker)
{
    Bytes b(kDiscoveryAckSize);
    GvcpDeviceInfo dev;
    dev.mac = kMac;
    dev.ip = kBoardIp;
    dev.subnetMask = forceIpDefaultMask();
    dev.maker = maker;
    EXPECT_EQ(buildDiscoveryAck(b.data(), b.size(), id, dev), kDiscoveryAckSize);
    return b;
}

// One row of the answer table. The edit is applied to the complete answer and may be null; only
// the first `length` bytes then reach the parser.
struct AckCase {
    const char* name;
    std::size_t length;      // bytes that arrived
    std::function<void(Bytes&)> edit;
    GvcpError expected;
};

// GoogleTest finds this by overload and prints the case name in failures instead of the raw bytes
// of the struct.
void PrintTo(const AckCase& c, std::ostream* os) { *os << c.name; }

class DiscoveryAckParse : public ::testing::TestWithParam<AckCase> {};

TEST_P(DiscoveryAckParse, ChecksLengthCodeIdAndMaker)
{
    const AckCase& c = GetParam();
    Bytes full = discoveryAck(77, "Vantrel");
    // Cases longer than 256 bytes get zeros at the end; shorter ones keep the full answer here and
    // are cut below.
    full.resize(std::max(full.size(), c.length), 0);
    if (c.edit)
        c.edit(full);
    // The cut comes after the edit, so an edit may touch any offset of the full answer whatever
    // length the case delivers.
    const Bytes arrived = wiretest::prefix(full, c.length);
    GvcpDiscoveryAnswer a;
    EXPECT_EQ(parseDiscoveryAck(arrived.data(), arrived.size(), 77, "Vantrel", a), c.expected);
    if (c.expected == GvcpError::None) {
        EXPECT_EQ(a.boardMac, kMac);
        EXPECT_EQ(a.boardIp, kBoardIp);
    } else {
        // A refused answer must not leave an address behind that a caller could take for a found
        // board.
        EXPECT_EQ(a.boardMac, 0u);
    }
}

// The maker field covers bytes 80 to 111, so 112 bytes are enough and 111 are not. The name must
// match exactly, case included. "Vantrel2" overwrites the terminator at byte 87, clearing byte 86
// leaves "Vantre", and 32 times 'V' leaves no terminator inside the field. The id case sends 76
// where 77 is expected, as a late answer to the previous request would.
INSTANTIATE_TEST_SUITE_P(
    GvcpPackets, DiscoveryAckParse,
    ::testing::Values(
        AckCase{"empty", 0, nullptr, GvcpError::Truncated},
        AckCase{"headerMinus1", 7, nullptr, GvcpError::Truncated},
        AckCase{"headerOnly", 8, nullptr, GvcpError::Truncated},
        AckCase{"makerFieldMinus1", 111, nullptr, GvcpError::Truncated},
        AckCase{"upToMakerField", 112, nullptr, GvcpError::None},
        AckCase{"whole", 256, nullptr, GvcpError::None},
        AckCase{"oversized", 1500, nullptr, GvcpError::None},
        // The status and declared length of an answer are not examined.
        AckCase{"nonzeroStatus", 256, [](Bytes& b) { plat::storeBe16(b.data(), 0x8001); }, GvcpError::None},
        AckCase{"declaredBeyondArrived", 112, [](Bytes& b) { plat::storeBe16(b.data() + 4, 0x0400); }, GvcpError::None},
        AckCase{"forceIpAckCode", 256, [](Bytes& b) { plat::storeBe16(b.data() + 2, 0x0005); }, GvcpError::WrongAckCode},
        AckCase{"commandCode", 256, [](Bytes& b) { plat::storeBe16(b.data() + 2, 0x0002); }, GvcpError::WrongAckCode},
        AckCase{"earlierRequest", 256, [](Bytes& b) { plat::storeBe16(b.data() + 6, 76); }, GvcpError::WrongAckId},
        AckCase{"otherMaker", 256, [](Bytes& b) { std::memcpy(b.data() + 80, "Other\0\0", 8); }, GvcpError::WrongMaker},
        AckCase{"makerWithSuffix", 256, [](Bytes& b) { std::memcpy(b.data() + 80, "Vantrel2", 8); }, GvcpError::WrongMaker},
        AckCase{"makerPrefixOnly", 256, [](Bytes& b) { b[80 + 6] = 0; }, GvcpError::WrongMaker},
        AckCase{"makerCase", 256, [](Bytes& b) { b[80] = 'v'; }, GvcpError::WrongMaker},
        AckCase{"makerUnterminated", 256, [](Bytes& b) { std::memset(b.data() + 80, 'V', 32); }, GvcpError::WrongMaker}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GvcpAnswers, MakerNameIsTheCallersChoice)
{
    // The parser compares with the name passed in, so the same bytes are refused for one maker and
    // accepted for another.
    const Bytes ack = discoveryAck(5, "Acme Boards");
    GvcpDiscoveryAnswer a;
    EXPECT_EQ(parseDiscoveryAck(ack.data(), ack.size(), 5, "Vantrel", a), GvcpError::WrongMaker);
    EXPECT_EQ(parseDiscoveryAck(ack.data(), ack.size(), 5, "Acme Boards", a), GvcpError::None);
    // A 31-character name still fits with its terminator; 32 cannot.
    const std::string longest(31, 'x');
    const Bytes full = discoveryAck(5, longest);
    EXPECT_EQ(parseDiscoveryAck(full.data(), full.size(), 5, longest, a), GvcpError::None);
    // The field holds 31 characters, so a 32-character name must not match on its first 31.
    EXPECT_EQ(parseDiscoveryAck(full.data(), full.size(), 5, longest + "x", a), GvcpError::WrongMaker);
}

TEST(GvcpSettings, MakerNameFromEnvironment)
{
    ::unsetenv(kGvcpMakerEnv);
    // Unset and empty both fall back to the default name. The variable belongs to the whole
    // process, so the test unsets it again at the end for the tests that follow.
    EXPECT_EQ(gvcpMakerName(), "Vantrel");
    ::setenv(kGvcpMakerEnv, "Acme Boards", 1);
    EXPECT_EQ(gvcpMakerName(), "Acme Boards");
    ::setenv(kGvcpMakerEnv, "", 1);
    EXPECT_EQ(gvcpMakerName(), "Vantrel");
    ::unsetenv(kGvcpMakerEnv);
}

TEST(GvcpAnswers, DiscoveryRecordFields)
{
    GvcpDiscoveryAnswer a;
    a.boardMac = kMac;
    a.boardIp = kBoardIp;
    const std::uint32_t local = plat::netIpv4(196, 12, 0, 130);
    // An answer supplies the board's addresses and the caller the local ones; the other fields
    // checked below must be zero, empty or null.
    const EkPrinterRecord r = discoveryRecord(a, local, 0x0000A1B2C3D4E5F6ull);
    EXPECT_EQ(r.next, nullptr);
    EXPECT_EQ(r.boardIp, kBoardIp);
    EXPECT_EQ(r.localIp, local);
    EXPECT_EQ(r.boardMac, kMac);
    EXPECT_EQ(r.localMac, 0x0000A1B2C3D4E5F6ull);
    // The local IP appears a second time here, as four bytes in dotted order.
    EXPECT_EQ(Bytes(r.probeBytesB, r.probeBytesB + 4), (Bytes{196, 12, 0, 130}));
    EXPECT_EQ(r.adapterName[0], '\0');
    EXPECT_EQ(r.linkSpeed, 0);
    EXPECT_EQ(r.probeValue, 0u);
    EXPECT_EQ(r.answered, 0);
    EXPECT_EQ(Bytes(r.probeBytesA, r.probeBytesA + 4), Bytes(4, 0));
}

// ---- Address-forcing answers -----------------------------------------------------

struct ForceCase {
    const char* name;
    std::size_t length;
    std::function<void(Bytes&)> edit;
    bool otherSender;
    GvcpError expected;
};

void PrintTo(const ForceCase& c, std::ostream* os) { *os << c.name; }

class ForceIpAckParse : public ::testing::TestWithParam<ForceCase> {};

// Works like the discovery table, on the 8-byte answer with id 300, and adds the sender's address
// as an input because the packet itself doesn't carry it.
TEST_P(ForceIpAckParse, ChecksStatusCodeIdAndSender)
{
    const ForceCase& c = GetParam();
    Bytes full(8);
    ASSERT_EQ(buildForceIpAck(full.data(), full.size(), 300), 8u);
    full.resize(std::max<std::size_t>(8, c.length), 0);
    if (c.edit)
        c.edit(full);
    const Bytes arrived = wiretest::prefix(full, c.length);
    const std::uint32_t sender = c.otherSender ? plat::netIpv4(10, 0, 0, 5) : kBoardIp;
    // The last argument is the address the board was told to take. An answer with valid bytes is
    // still refused when it comes from elsewhere.
    EXPECT_EQ(parseForceIpAck(arrived.data(), arrived.size(), 300, sender, kBoardIp), c.expected);
}

// Unlike a discovery answer, this one is refused for a nonzero status, since the status tells
// whether the board accepted the address.
INSTANTIATE_TEST_SUITE_P(
    GvcpPackets, ForceIpAckParse,
    ::testing::Values(
        ForceCase{"empty", 0, nullptr, false, GvcpError::Truncated},
        ForceCase{"headerMinus1", 7, nullptr, false, GvcpError::Truncated},
        ForceCase{"header", 8, nullptr, false, GvcpError::None},
        ForceCase{"oversized", 64, nullptr, false, GvcpError::None},
        ForceCase{"nonzeroStatus", 8, [](Bytes& b) { plat::storeBe16(b.data(), 0x8006); }, false, GvcpError::BadStatus},
        ForceCase{"discoveryAckCode", 8, [](Bytes& b) { plat::storeBe16(b.data() + 2, 0x0003); }, false, GvcpError::WrongAckCode},
        ForceCase{"otherId", 8, [](Bytes& b) { plat::storeBe16(b.data() + 6, 301); }, false, GvcpError::WrongAckId},
        ForceCase{"answerFromOldAddress", 8, nullptr, true, GvcpError::WrongSender}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Commands as a board reads them -------------------------------------------

TEST(GvcpBoardSide, ParsesBothCommandsBack)
{
    // Sized for the longer command; the discovery command fills only 18 of the 64 bytes, so the
    // parser is given the built length and not the buffer size.
    std::uint8_t buf[64];
    GvcpCommandView v;
    ASSERT_EQ(buildDiscoveryCmd(buf, sizeof buf, 42), 18u);
    ASSERT_EQ(parseGvcpCommand(buf, 18, v), GvcpError::None);
    EXPECT_EQ(v.command, GvcpCommand::DiscoveryCmd);
    EXPECT_EQ(v.requestId, 42);
    // The flags are the second byte on the wire, right after the 0x42 that marks a GVCP command.
    EXPECT_EQ(v.flags, 0x11);

    const std::uint32_t gw = plat::netIpv4(196, 12, 0, 1);
    // Mask and gateway differ from the defaults, so a parser or builder that ignores either one
    // fails here.
    ASSERT_EQ(buildForceIpCmd(buf, sizeof buf, 43, kMac, kBoardIp, plat::netIpv4(255, 255, 0, 0), gw), 64u);
    ASSERT_EQ(parseGvcpCommand(buf, 64, v), GvcpError::None);
    EXPECT_EQ(v.command, GvcpCommand::ForceIpCmd);
    EXPECT_EQ(v.requestId, 43);
    EXPECT_EQ(v.boardMac, kMac);
    EXPECT_EQ(v.newIp, kBoardIp);
    EXPECT_EQ(v.subnetMask, plat::netIpv4(255, 255, 0, 0));
    EXPECT_EQ(v.gateway, gw);
}

// One row of the command table, with the same edit-then-cut rule as the answer cases.
struct CommandCase {
    const char* name;
    std::size_t length;
    std::function<void(Bytes&)> edit;
    GvcpError expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class GvcpCommandParse : public ::testing::TestWithParam<CommandCase> {};

TEST_P(GvcpCommandParse, Checks)
{
    const CommandCase& c = GetParam();
    Bytes full(64);
    // The base command declares 56 payload bytes, which is what the shortened cases run up
    // against.
    ASSERT_EQ(buildForceIpCmd(full.data(), full.size(), 9, kMac, kBoardIp, forceIpDefaultMask()), 64u);
    if (c.edit)
        c.edit(full);
    const Bytes arrived = wiretest::prefix(full, c.length);
    GvcpCommandView v;
    EXPECT_EQ(parseGvcpCommand(arrived.data(), arrived.size(), v), c.expected);
}

// A whole header with fewer bytes behind it than it declares is LengthBeyondData: 63 arrived bytes
// hold 55 of 56. A declared payload of 40 has all its bytes, but ends at byte 48, right after the
// subnet mask, so the fields are Truncated.
INSTANTIATE_TEST_SUITE_P(
    GvcpPackets, GvcpCommandParse,
    ::testing::Values(
        CommandCase{"empty", 0, nullptr, GvcpError::Truncated},
        CommandCase{"headerMinus1", 7, nullptr, GvcpError::Truncated},
        CommandCase{"declaredBeyondArrived", 8, nullptr, GvcpError::LengthBeyondData},
        CommandCase{"lastFieldMinus1", 63, nullptr, GvcpError::LengthBeyondData},
        CommandCase{"whole", 64, nullptr, GvcpError::None},
        CommandCase{"forceIpShortPayload", 64, [](Bytes& b) { plat::storeBe16(b.data() + 4, 40); }, GvcpError::Truncated},
        CommandCase{"notGvcp", 64, [](Bytes& b) { b[0] = 0x43; }, GvcpError::NotGvcp},
        CommandCase{"unknownCommand", 64, [](Bytes& b) { plat::storeBe16(b.data() + 2, 0x0080); }, GvcpError::WrongCommand}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GvcpVocabulary, DumpAndNames)
{
    std::uint8_t buf[18];
    buildDiscoveryCmd(buf, sizeof buf, 7);
    // `len` is the payload length the header declares and `bytes` the size handed in, so the
    // padding behind the header shows as 0 against 18.
    EXPECT_EQ(dumpGvcp(buf, sizeof buf), "gvcp DISCOVERY_CMD(0x0002) b0-1=42 11 len=0 id=7 bytes=18");
    // With less than a header the dump gives only the size and reads no fields.
    EXPECT_EQ(dumpGvcp(buf, 3), "gvcp truncated (3 bytes)");
    EXPECT_STREQ(toString(GvcpCommand::ForceIpAck), "FORCEIP_ACK");
    EXPECT_STREQ(toString(GvcpError::WrongMaker), "WrongMaker");
}

} // namespace
