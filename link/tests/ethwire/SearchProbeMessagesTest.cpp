// The board-information probe and the search's pure decisions: golden bytes,
// every short or foreign reply, and the choice of a board's new address.

#include "ethwire/BoardInfoProbe.h"
#include "platform/ByteOrder.h"
#include "ethwire/DirectLinkSetup.h"
#include "ethwire/PrinterSearch.h"

#include "testsupport/WireTestUtil.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace ethwire;
using wiretest::Bytes;
using wiretest::prefix;

TEST(BoardInfoProbe, QueryIsTwentyTwoBytesOfItsCodeAndZeros)
{
    // The buffer is ten bytes longer than the query and filled with 0xEE. A builder that leaves a
    // query byte unset fails the comparison with zeros, and one that runs over the end changes
    // byte 22.
    Bytes query(kBoardInfoQuerySize + 10, 0xEE);
    ASSERT_EQ(buildBoardInfoQuery(query.data(), query.size()), 22u);
    Bytes expected(22, 0);
    expected[0] = 0xAC;
    EXPECT_EQ(prefix(query, 22), expected);
    EXPECT_EQ(query[22], 0xEE) << "written past the query";
    // One byte too few makes the builder return 0, so callers can take the returned length as the
    // success flag.
    EXPECT_EQ(buildBoardInfoQuery(query.data(), 21), 0u);
}

TEST(BoardInfoProbe, ReplyCarriesEchoTagValueBytesAndGroup)
{
    BoardInfo info;
    info.probeValue = 7;
    const std::uint8_t a[4] = {1, 2, 3, 4};
    const std::uint8_t b[4] = {196, 12, 0, 130};
    std::memcpy(info.bytesA, a, 4);
    std::memcpy(info.bytesB, b, 4);
    info.groupMarker = kGroupMarkerKind1;
    info.groupKey = 0x1122334455667788ull;
    Bytes reply(kBoardInfoReplySize);
    ASSERT_EQ(buildBoardInfoReply(reply.data(), reply.size(), info), 32u);
    // Echo in bytes 0 and 1, tag in 4 to 6, probe value at 8, the two four-byte groups at 12 and
    // 16, marker at 22. The key follows at 23 to 30, lowest byte first and not aligned, so 0x88
    // leads and 0x11 ends it.
    const Bytes golden = {0xAC, 0x00, 0, 0, 0x45, 0x4B, 0x42, 0, 7, 0, 0, 0, 1, 2, 3, 4,
                          196,  12,   0, 130, 0, 0, 0xDC, 0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0};
    EXPECT_EQ(reply, golden);

    BoardInfo parsed;
    ASSERT_EQ(parseBoardInfoReply(reply.data(), reply.size(), parsed), BoardInfoError::None);
    EXPECT_EQ(parsed.probeValue, 7);
    EXPECT_EQ(Bytes(parsed.bytesA, parsed.bytesA + 4), Bytes(a, a + 4));
    EXPECT_EQ(Bytes(parsed.bytesB, parsed.bytesB + 4), Bytes(b, b + 4));
    EXPECT_TRUE(parsed.grouped);
    EXPECT_EQ(parsed.groupKind, 1);
    EXPECT_EQ(parsed.groupKey, 0x1122334455667788ull);
}

struct ReplyCase {
    const char* name;
    std::size_t keep; // bytes of the full reply that arrive (exact-size copy)
    // The chosen byte is XORed with 0x5A, which is nonzero, so the byte is sure to differ from the
    // one the builder wrote.
    int patch;        // byte to change, -1 none
    BoardInfoError expected;
};

TEST(BoardInfoProbe, ShortAndForeignRepliesAreToldApartWithoutReadingPastThem)
{
    BoardInfo info;
    info.probeValue = 9;
    info.groupMarker = kGroupMarkerKind0;
    info.groupKey = 0xABCDEFull;
    Bytes full(kBoardInfoReplySize);
    buildBoardInfoReply(full.data(), full.size(), info);

    // The order of the checks shows in the six-byte cases: intact they are Truncated, but with
    // byte 0 changed they are WrongEcho, so the echo is judged before the missing tag is noticed.
    // Seven bytes are the least that parse, because the tag ends at byte 6.
    const ReplyCase cases[] = {
        {"empty", 0, -1, BoardInfoError::Empty},
        {"one byte", 1, -1, BoardInfoError::Truncated},
        {"echo only", 2, -1, BoardInfoError::Truncated},
        {"tag cut", 6, -1, BoardInfoError::Truncated},
        {"short with wrong echo", 6, 0, BoardInfoError::WrongEcho},
        {"echo and tag", 7, -1, BoardInfoError::None},
        {"marker without key", 23, -1, BoardInfoError::None},
        {"whole", 32, -1, BoardInfoError::None},
        {"longer than read", 32, -1, BoardInfoError::None},
        {"wrong echo", 32, 1, BoardInfoError::WrongEcho},
        {"wrong tag", 32, 5, BoardInfoError::WrongTag},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The copy holds only the bytes that arrived, so a read past them leaves the allocation,
        // where a memory checker can see it, instead of quietly finding the rest of the full
        // reply.
        Bytes arrived = prefix(full, c.keep);
        if (c.patch >= 0)
            arrived[std::size_t(c.patch)] ^= 0x5A;
        BoardInfo out;
        // Starts from a value no case expects. With seven bytes arrived the parser has to write
        // zero here itself; leaving the field alone would fail.
        out.probeValue = 0xFF;
        // An empty reply is passed as a null pointer with length 0, so the parser must look at the
        // length before it touches the data.
        EXPECT_EQ(parseBoardInfoReply(arrived.empty() ? nullptr : arrived.data(), arrived.size(), out), c.expected);
        if (c.expected != BoardInfoError::None)
            continue;
        // Whatever did not arrive reads as zero.
        EXPECT_EQ(out.probeValue, c.keep > 8 ? 9 : 0);
        EXPECT_EQ(out.grouped, c.keep > 22);
        // The key ends at byte 30 and needs 31 bytes to be whole. With 23 bytes the marker has
        // arrived but the key has not: grouped is true with key 0. This condition fits only the
        // lengths listed above; a case cut inside the key, say at 24 bytes, needs its own expected
        // value, since the low byte 0xEF would already be there.
        EXPECT_EQ(out.groupKey, c.keep >= 31 ? 0xABCDEFull : 0u);
    }
}

TEST(BoardInfoProbe, GroupMarkerDecidesGroupingAndKind)
{
    // 0xAC lies right beside 0xAB and must not match, so markers are compared exactly and not as a
    // range. An ungrouped board also reports kind 0, so the kind means something only when grouped
    // is true.
    const struct {
        std::uint8_t marker;
        bool grouped;
        int kind;
    } cases[] = {{0xAB, true, 0}, {0xDC, true, 1}, {0x00, false, 0}, {0xAC, false, 0}, {0xFF, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.marker));
        BoardInfo info;
        applyGroupMarker(c.marker, info);
        EXPECT_EQ(info.grouped, c.grouped);
        EXPECT_EQ(info.groupKind, c.kind);
    }
}

TEST(BoardInfoProbe, BoardSideKnowsTheQueryAndTheConnectionTestExactly)
{
    Bytes query(kBoardInfoQuerySize);
    buildBoardInfoQuery(query.data(), query.size());
    EXPECT_TRUE(isBoardInfoQuery(query.data(), query.size()));
    Bytes padded = query;
    padded.resize(40, 0);
    EXPECT_TRUE(isBoardInfoQuery(padded.data(), padded.size()));
    // The first 22 bytes are still a proper query, yet the answer turns to false: zero padding
    // after the query is accepted, but the whole length is inspected.
    padded[30] = 1;
    EXPECT_FALSE(isBoardInfoQuery(padded.data(), padded.size()));
    EXPECT_FALSE(isBoardInfoQuery(query.data(), 21));

    Bytes test(kDirectLinkTestRequestSize + 1, 0xEE);
    ASSERT_EQ(buildDirectLinkTestRequest(test.data(), test.size()), 64u);
    EXPECT_EQ(test[64], 0xEE);
    EXPECT_TRUE(isDirectLinkTestRequest(test.data(), 64));
    EXPECT_FALSE(isDirectLinkTestRequest(test.data(), 63));
    EXPECT_EQ(buildDirectLinkTestRequest(test.data(), 63), 0u);
}

TEST(SearchRecord, ProbeResultFillsTheRecordAsThePartnersReadIt)
{
    BoardInfo info;
    info.probeValue = 200;
    info.bytesA[0] = 0x11;
    info.bytesB[3] = 0x22;
    applyGroupMarker(kGroupMarkerKind0, info);
    info.groupKey = 42;
    // The board and local values all differ, so swapping two addresses or two hardware addresses
    // in this long argument list fails a check below.
    const SearchResult r = probeResult(plat::netIpv4(196, 12, 0, 10), plat::netIpv4(196, 12, 0, 130), 0x665544332211ull,
                                       0x0A0B0C0D0E0Full, 5, info);
    EXPECT_EQ(r.record.next, nullptr);
    EXPECT_EQ(r.record.adapterName[0], '\0');
    EXPECT_EQ(r.record.linkSpeed, 0);
    EXPECT_EQ(r.record.boardIp, plat::netIpv4(196, 12, 0, 10));
    EXPECT_EQ(r.record.localIp, plat::netIpv4(196, 12, 0, 130));
    EXPECT_EQ(r.record.boardMac, 0x665544332211ull);
    EXPECT_EQ(r.record.localMac, 0x0A0B0C0D0E0Full);
    // 200 is above 127, so widening the byte as a signed value would not give 200 here.
    EXPECT_EQ(r.record.probeValue, 200u);
    EXPECT_EQ(r.record.answered, 1);
    EXPECT_EQ(r.record.probeBytesA[0], 0x11);
    EXPECT_EQ(r.record.probeBytesB[3], 0x22);
    EXPECT_EQ(r.grouped, 1);
    EXPECT_EQ(r.groupKind, 0);
    EXPECT_EQ(r.groupKey, 42u);
    EXPECT_EQ(r.interfaceIndex, 5u);
}

// ---- Address choice ---------------------------------------------------------------

std::function<std::uint32_t()> sequence(std::deque<std::uint32_t> values)
{
    // The queue is held through a shared pointer because copying a std::function copies its
    // target. All copies then draw from one queue, and the sequence goes on instead of starting
    // again.
    auto shared = std::make_shared<std::deque<std::uint32_t>>(std::move(values));
    return [shared] {
        // Once used up, the source keeps returning 0, which the address choice passes over. An
        // empty sequence therefore stands for random tries that all fail.
        if (shared->empty())
            return 0u;
        const std::uint32_t v = shared->front();
        shared->pop_front();
        return v;
    };
}

TEST(SearchAddressChoice, FirstTriesTwentyFiveThenRandomHostParts)
{
    const std::uint32_t adapter = plat::netIpv4(196, 12, 0, 130);
    const std::uint32_t mask24 = plat::netIpv4(255, 255, 255, 0);
    // The address book maps an address to the hardware address holding it. An entry blocks a
    // candidate only if its holder is not this board.
    const std::uint64_t board = 0xB0;
    const std::uint64_t other = 0xB1;
    const std::uint32_t current = plat::netIpv4(10, 0, 0, 5);

    EXPECT_EQ(chooseBoardAddress(adapter, mask24, board, current, {}, sequence({})), plat::netIpv4(196, 12, 0, 25));
    // The board's own claim on 25 does not stand in its way.
    EXPECT_EQ(chooseBoardAddress(adapter, mask24, board, current, {{plat::netIpv4(196, 12, 0, 25), board}}, sequence({})),
              plat::netIpv4(196, 12, 0, 25));

    // 25 belongs to another board: random 0x0B00 is third octet 0, last 11;
    // 0 makes a host part of zero and is passed over.
    const AddressBook taken{{plat::netIpv4(196, 12, 0, 25), other}};
    EXPECT_EQ(chooseBoardAddress(adapter, mask24, board, current, taken, sequence({0, 0x0B00})),
              plat::netIpv4(196, 12, 0, 11));

    // Every try fails: the board keeps its address.
    EXPECT_EQ(chooseBoardAddress(adapter, mask24, board, current, taken, sequence({})), current);

    // A wider subnet takes the third octet from the random value too.
    const std::uint32_t mask16 = plat::netIpv4(255, 255, 0, 0);
    EXPECT_EQ(chooseBoardAddress(plat::netIpv4(10, 1, 9, 9), mask16, board, current, {{plat::netIpv4(10, 1, 0, 25), other}},
                                 sequence({0x1234})),
              plat::netIpv4(10, 1, 0x34, 0x12));
}

TEST(SearchAddressChoice, BoardsOutsideTheSubnetOrOnItsEdgesMove)
{
    const std::uint32_t adapter = plat::netIpv4(196, 12, 0, 130);
    const std::uint32_t mask = plat::netIpv4(255, 255, 255, 0);
    // A board stays put only inside the adapter's subnet and off its first and last address: under
    // this mask 254 may stay, while 0 and 255 must move. An address of 0, no address at all, also
    // moves.
    const struct {
        std::uint32_t board;
        bool moves;
    } cases[] = {
        {plat::netIpv4(196, 12, 0, 10), false},  {plat::netIpv4(196, 12, 0, 254), false}, {plat::netIpv4(10, 0, 0, 5), true},
        {plat::netIpv4(196, 12, 1, 10), true},   {plat::netIpv4(196, 12, 0, 0), true},    {plat::netIpv4(196, 12, 0, 255), true},
        {0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.board));
        EXPECT_EQ(boardNeedsAddress(c.board, adapter, mask), c.moves);
    }
}

// ---- Direct-cable input -------------------------------------------------------------

TEST(HostSetupInput, AddressesAreCheckedBeforeAnythingRuns)
{
    // The board's last octet is checked against particular values and not a plain range: 201 and
    // 216 pass, but 205 between them is refused. No mask is passed in, and a differing third octet
    // already counts as another subnet. Equal addresses get their own answer, so the first case
    // must not come back as Ok merely because the subnets match.
    const struct {
        std::uint32_t host;
        std::uint32_t board;
        DirectLinkInput expected;
    } cases[] = {
        {plat::netIpv4(196, 12, 0, 25), plat::netIpv4(196, 12, 0, 25), DirectLinkInput::SameAddress},
        {plat::netIpv4(196, 12, 0, 130), plat::netIpv4(196, 12, 0, 100), DirectLinkInput::BoardNumberNotAllowed},
        {plat::netIpv4(196, 12, 1, 130), plat::netIpv4(196, 12, 0, 201), DirectLinkInput::DifferentSubnet},
        {plat::netIpv4(196, 12, 0, 130), plat::netIpv4(196, 12, 0, 201), DirectLinkInput::Ok},
        {plat::netIpv4(192, 168, 3, 9), plat::netIpv4(192, 168, 3, 216), DirectLinkInput::Ok},
        {plat::netIpv4(196, 12, 0, 130), plat::netIpv4(196, 12, 0, 205), DirectLinkInput::BoardNumberNotAllowed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toString(c.expected));
        EXPECT_EQ(checkDirectLinkAddresses(c.host, c.board), c.expected);
    }
}

} // namespace
