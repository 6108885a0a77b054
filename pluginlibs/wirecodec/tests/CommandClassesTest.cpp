// Every command class against scripted replies: the frames it sends, byte
// for byte, and how it reads well-formed, short and odd replies.

#include "WireCodecTestUtil.h"

#include "wirecodec/NozzleVol.h"
#include "wirecodec/OnepassParams.h"
#include "wirecodec/PrintBaseParams.h"
#include "wirecodec/SerialNumber.h"
#include "wirecodec/SetupParams.h"
#include "wirecodec/SupportSearch.h"
#include "wirecodec/Temperature.h"
#include "wirecodec/Voltage.h"
#include "wirecodec/WaveOption.h"

#include <functional>

using namespace wctest;
using namespace wirecodec;

namespace {

// Shared fixture. A test queues raw reply bodies with board.answer(), calls a command object, then
// compares board.sent and board.boards, which grow by one entry for each request, with what
// request() builds. Replies are used up in the order they were queued, so a method that makes two
// exchanges needs both scripted beforehand, in its own order. GoogleTest builds a fresh fixture
// for each test, so a leftover reply or failSend can't reach the next one.
class ClassesTest : public ::testing::Test {
protected:
    // Expected frames come from request(), so the header values have to be in place before the
    // first command is sent or compared.
    void SetUp() override { setTestHeaderValues(); }
    FakeBoard board;
};

// One temperature entry on the wire is 6 bytes: nozzle, channel, value. The value passes through a
// 16-bit cast so that a negative one goes out in two's complement, -5 as 0xFFFB.
Bytes tempItem(int nozzle, int channel, int value)
{
    return cat({le(nozzle, 2), le(channel, 2), le(std::uint16_t(value), 2)});
}

// One voltage entry is 10 bytes, five words. The order matters below: the fourth word, recommend,
// is the one the checksum covers, and the fifth, target, is the one setTargetValue() changes.
Bytes volItem(int nozzle, int channel, int current, int recommend, int target)
{
    return cat({le(nozzle, 2), le(channel, 2), le(current, 2), le(recommend, 2), le(target, 2)});
}

} // namespace

// ---- supported-command list ---------------------------------------------------

TEST_F(ClassesTest, SupportSearchReadsTheListAndJudgesCommands)
{
    // size is what the object must hold after the search, which is not always 0 when ok is false:
    // entries read before a cut stay in the list.
    struct Case {
        const char* name;
        Bytes payload;
        bool ok;
        int size;
    };
    // Each entry is a command number and a flag word. Command 5 is listed twice with opposite
    // flags, 1 and then 0, so the checks at the end can tell which of the two counts.
    const Bytes three = cat({le(5, 2), le(1, 2), le(7, 2), le(0, 2), le(5, 2), le(0, 2)});
    // A payload is a result word, an entry count and the entries. A nonzero result discards
    // entries that are present in full, whereas a count higher than what is carried fails the
    // search but keeps the two entries that arrived.
    const Case cases[] = {
        {"three entries", cat({le(0, 2), le(3, 2), three}), true, 3},
        {"count 0", cat({le(0, 2), le(0, 2)}), true, 0},
        {"result 3", cat({le(3, 2), le(2, 2), le(5, 2), le(1, 2), le(7, 2), le(1, 2)}), false, 0},
        {"3 announced, 2 carried", cat({le(0, 2), le(3, 2), le(5, 2), le(1, 2), le(7, 2), le(0, 2)}), false, 2},
        {"cut inside an entry", cat({le(0, 2), le(1, 2), le(5, 2), {1}}), false, 0},
        {"no count", le(0, 2), false, 0},
        {"empty", {}, false, 0},
    };
    for (const Case& c : cases) {
        SupportSearch s;
        // Seeds the object with a list that marks command 9 as unsupported. No payload in the
        // table mentions 9, so a later answer of true for it means the seeded list is gone, after
        // a failed search as well.
        board.answer(cat({le(0, 2), le(1, 2), le(9, 2), le(0, 2)}));
        ASSERT_TRUE(s.searchSupportCmdList());
        ASSERT_FALSE(s.whetherSupport(9)); // an earlier list ...
        board.answer(c.payload);
        EXPECT_EQ(s.searchSupportCmdList(), c.ok) << c.name;
        EXPECT_EQ(s.size(), c.size) << c.name;
        EXPECT_TRUE(s.whetherSupport(9)) << c.name; // ... never survives a search
    }
    EXPECT_EQ(board.sent.back(), request(1, 10, {}));
    EXPECT_EQ(board.boards.back(), 0u);

    SupportSearch s;
    EXPECT_TRUE(s.whetherSupport(5)); // nothing searched: everything counts as supported
    board.answer(cat({le(0, 2), le(3, 2), three}));
    ASSERT_TRUE(s.searchSupportCmdList());
    EXPECT_TRUE(s.whetherSupport(5));  // the first entry wins
    EXPECT_FALSE(s.whetherSupport(7));
    EXPECT_TRUE(s.whetherSupport(9));  // not listed
    EXPECT_TRUE(s.whetherSupport(-1));
    // 7 + 65536 is 65543, whose low 16 bits are 7. Command 7 is listed as unsupported, so a lookup
    // that cut its argument to 16 bits would answer false here.
    EXPECT_TRUE(s.whetherSupport(7 + 65536)); // no 16-bit wrap onto 7
}

// ---- parameter blocks -----------------------------------------------------------

namespace {

// Builds the block for items 209 to 214: a count word, then for each item its number, its length
// and its data. The lengths 2, 1, 24, 2, 2 and 2 make 33 data bytes; with six 4-byte item heads
// and the count, the block is 59 bytes.
Bytes advItems(int count = 6)
{
    Bytes items = cat({le(6, 2), le(209, 2), le(2, 2), le(2400, 2), le(210, 2), le(1, 2), {3}, le(211, 2), le(24, 2),
                       fill(24, 1), le(212, 2), le(2, 2), le(5, 2), le(213, 2), le(2, 2), le(6, 2), le(214, 2),
                       le(2, 2), le(7, 2)});
    // Words go low byte first, so byte 0 is the low half of the count. Only the announced count
    // changes; all six items still follow it.
    items[0] = std::uint8_t(count);
    return items;
}

// Builds items 215 to 222. The two parameters change only the announced lengths, while the data
// stays at 32 and 8 bytes. Item 222 is a list of signed 4-byte offsets, here 10 and 0xFFFFFFF6,
// which is -10.
Bytes alignItems(int length218 = 32, int length222 = 8)
{
    return cat({le(8, 2), le(215, 2), le(200, 2), fill(200, 1), le(216, 2), le(24, 2), fill(24, 2), le(217, 2),
                le(2, 2), le(12, 2), le(218, 2), le(length218, 2), fill(32, 3), le(219, 2), le(2, 2), le(300, 2),
                le(220, 2), le(32, 2), fill(32, 4), le(221, 2), le(128, 2), fill(128, 5), le(222, 2),
                le(length222, 2), le(10, 4), le(0xFFFFFFF6, 4)});
}

} // namespace

TEST_F(ClassesTest, AdvSetupParamsReadsAndSavesTheWholeBlock)
{
    AdvSetupParams p(2);
    board.answer(cat({le(0, 2), advItems()}));
    ASSERT_TRUE(p.readAll());
    // The read request carries a zero word as its body, whereas the align block is asked for with
    // an empty body.
    EXPECT_EQ(board.sent[0], request(1, 3, le(0, 2)));
    EXPECT_EQ(board.boards[0], 2u);
    EXPECT_EQ(p.volValue(), 2400);
    EXPECT_EQ(p.volType(), 3);
    EXPECT_EQ(Bytes(p.inkOrders(), p.inkOrders() + 24), fill(24, 1));
    EXPECT_EQ(p.printMode(), 5);
    EXPECT_EQ(p.printWay(), 6);
    EXPECT_EQ(p.cylinderMode(), 7);

    board.answer(le(0, 2));
    ASSERT_TRUE(p.saveAll());
    // Saving sends back the very block that was read, count included but without the result word,
    // so a read followed by a save must reproduce it byte for byte.
    EXPECT_EQ(board.sent[1], request(2, 3, advItems()));

    // A count of 5: nothing changes.
    AdvSetupParams q;
    // All six items are present and well formed, so the count alone causes the refusal. The zeros
    // checked next are the values of a new object, which shows that no item was stored on the way.
    board.answer(cat({le(0, 2), advItems(5)}));
    EXPECT_FALSE(q.readAll());
    EXPECT_EQ(q.volValue(), 0);
    EXPECT_EQ(Bytes(q.inkOrders(), q.inkOrders() + 24), Bytes(24, 0));
    board.answer(le(4, 2));
    EXPECT_FALSE(q.saveAll()); // the board's result 4

    char big[25] = {};
    // The field holds 24 bytes. One byte more is refused outright rather than cut to fit, and a
    // negative length is refused too.
    EXPECT_FALSE(q.setInkOrders(big, 25));
    EXPECT_FALSE(q.setInkOrders(big, -1));
}

TEST_F(ClassesTest, AlignParamsReadsItemByItemAndSavesOnlyAValidOffsetList)
{
    AlignParams p(1);
    board.answer(cat({le(0, 2), alignItems()}));
    ASSERT_TRUE(p.readAll());
    EXPECT_EQ(board.sent[0], request(1, 4, {}));
    EXPECT_EQ(Bytes(p.baseStep(), p.baseStep() + 200), fill(200, 1));
    EXPECT_EQ(p.offsetStep(), 12);
    EXPECT_EQ(p.chopPoint(), 300);
    EXPECT_EQ(Bytes(p.headChromaticityValue(), p.headChromaticityValue() + 128), fill(128, 5));
    std::vector<int> offsets;
    ASSERT_TRUE(p.getHeadHorizontalOffset(offsets));
    EXPECT_EQ(offsets, (std::vector<int>{10, -10}));

    board.answer(le(0, 2));
    ASSERT_TRUE(p.saveAll());
    EXPECT_EQ(board.sent[1], request(2, 4, alignItems()));

    // Item 218 one byte short: the fields before it keep the reply's values.
    AlignParams q;
    // The 32 data bytes are still there; only the length word says 31. Unlike the block of items
    // 209 to 214, this one is stored as it is read, so a failed readAll() leaves a mix: items 215
    // to 217 are new, and item 219 behind the bad one keeps its initial 0.
    board.answer(cat({le(0, 2), alignItems(31)}));
    EXPECT_FALSE(q.readAll());
    EXPECT_EQ(Bytes(q.baseStep(), q.baseStep() + 200), fill(200, 1));
    EXPECT_EQ(Bytes(q.dirstep(), q.dirstep() + 24), fill(24, 2));
    EXPECT_EQ(q.offsetStep(), 12);
    EXPECT_EQ(q.chopPoint(), 0);

    // Item 222 of length 0: an empty list.
    Bytes noOffsets = alignItems();
    // The last 10 bytes are item 222's length word and its two 4-byte offsets. Cutting them leaves
    // the item number in place, and the zero length appended next completes an empty item.
    noOffsets.resize(noOffsets.size() - 10);
    noOffsets = cat({noOffsets, le(0, 2)});
    board.answer(cat({le(0, 2), noOffsets}));
    ASSERT_TRUE(p.readAll());
    // Both p and the offsets vector still held 10 and -10 from the first read, so the empty result
    // shows that the read replaces the stored list and the getter replaces the caller's vector.
    ASSERT_TRUE(p.getHeadHorizontalOffset(offsets));
    EXPECT_TRUE(offsets.empty());

    // Nothing goes out without 1 to 10 offsets; ten make a 40-byte item.
    const std::size_t sentBefore = board.sent.size();
    // An empty list is fine to read but not to save. No reply is queued for this call or the one
    // with 11 offsets, because both must fail before anything is sent.
    EXPECT_FALSE(p.saveAll());
    p.setHeadHorizontalOffset(std::vector<int>(11, 1));
    EXPECT_FALSE(p.saveAll());
    EXPECT_EQ(board.sent.size(), sentBefore);
    p.setHeadHorizontalOffset(std::vector<int>(10, 1));
    board.answer(le(0, 2));
    ASSERT_TRUE(p.saveAll());
    const Bytes& f = board.sent.back();
    // Item 222 ends the frame: 2 bytes of number, 2 of length and 10 * 4 of data are 44 bytes. Its
    // number therefore starts 44 bytes from the end and its length 42.
    EXPECT_EQ(rd(f, f.size() - 44, 2), 222u);
    EXPECT_EQ(rd(f, f.size() - 42, 2), 40u);

    // Block setters copy at most the field.
    char data[201];
    std::memset(data, 0x7E, sizeof data);
    // 201 bytes for a 200-byte field are refused as a whole, so the values left by the failed read
    // above are still there.
    EXPECT_FALSE(q.setBaseStep(data, 201));
    EXPECT_EQ(Bytes(q.baseStep(), q.baseStep() + 200), fill(200, 1));
    // A shorter block overwrites only the start of the field. Bytes 10 to 199 keep their old
    // values and are not cleared.
    EXPECT_TRUE(q.setBaseStep(data, 10));
    EXPECT_EQ(Bytes(q.baseStep(), q.baseStep() + 10), Bytes(10, 0x7E));
    const Bytes before = fill(200, 1);
    EXPECT_EQ(Bytes(q.baseStep() + 10, q.baseStep() + 200), Bytes(before.begin() + 10, before.end()));
    EXPECT_TRUE(q.setBaseStep(data, 200));
    EXPECT_EQ(Bytes(q.baseStep(), q.baseStep() + 200), Bytes(200, 0x7E));
}

TEST_F(ClassesTest, PrintBaseParamsSendsSixtyBytesAndRejectsOddBlocks)
{
    PrintBaseParams p(3);
    // Speed travels as one byte, so 0x1FF goes out as 0xFF, the first data byte in the block
    // below.
    p.setSpeed(Speed(0x1FF));
    board.answer(le(0, 2));
    ASSERT_TRUE(p.saveAll());
    // The data lengths 1, 1, 1, 1, 12, 6, 2 and 2 add up to 26. With eight 4-byte item heads and
    // the 2-byte count, the body is 60 bytes. Fields that were not set are sent as zeros; none is
    // left out.
    const Bytes zeroBlock = cat({le(8, 2), le(192, 2), le(1, 2), {0xFF}, le(193, 2), le(1, 2), {0}, le(194, 2),
                                 le(1, 2), {0}, le(195, 2), le(1, 2), {0}, le(196, 2), le(12, 2), Bytes(12, 0),
                                 le(197, 2), le(6, 2), Bytes(6, 0), le(198, 2), le(2, 2), le(0, 2), le(199, 2),
                                 le(2, 2), le(0, 2)});
    ASSERT_EQ(zeroBlock.size(), 60u);
    EXPECT_EQ(board.sent[0], request(2, 1, zeroBlock));
    EXPECT_EQ(board.boards[0], 3u);

    const Bytes block = cat({le(8, 2), le(192, 2), le(1, 2), {4}, le(193, 2), le(1, 2), {1}, le(194, 2), le(1, 2),
                             {2}, le(195, 2), le(1, 2), {3}, le(196, 2), le(12, 2), fill(12, 9), le(197, 2),
                             le(6, 2), fill(6, 8), le(198, 2), le(2, 2), le(500, 2), le(199, 2), le(2, 2), le(1, 2)});
    board.answer(cat({le(0, 2), block}));
    ASSERT_TRUE(p.readAll());
    EXPECT_EQ(board.sent[1], request(1, 1, le(0, 2)));
    EXPECT_EQ(p.speed(), 4);
    EXPECT_EQ(p.soften(), 3);
    EXPECT_EQ(p.Increment(), 500);
    // The colour strip is compared through its raw bytes, so the 12 bytes must sit in memory just
    // as they came in the reply.
    EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(p.colorStrip().words),
                    reinterpret_cast<std::uint8_t*>(p.colorStrip().words) + 12),
              fill(12, 9));

    struct Case {
        const char* name;
        Bytes payload;
    };
    Bytes count7 = block;
    count7[0] = 7;
    Bytes swapped = block; // items 192 and 193 change places
    // Items 192 and 193 take 5 bytes each, at offsets 2 to 6 and 7 to 11, so swapping two equal
    // ranges exchanges them whole. Both stay well formed, and only their order is wrong.
    std::swap_ranges(swapped.begin() + 2, swapped.begin() + 7, swapped.begin() + 7);
    Bytes strip10 = block;
    // The offset is 2 for the count, 4 * 5 for the one-byte items and 2 for item 196's own number,
    // which makes 24: the low byte of that item's length. It changes from 12 to 10 while the 12
    // data bytes stay.
    strip10[2 + 4 * 5 + 2] = 10;
    const Case bad[] = {{"count 7", count7}, {"another order", swapped}, {"item 196 of length 10", strip10},
                        {"cut in the last item", Bytes(block.begin(), block.end() - 1)}};
    for (const Case& c : bad) {
        PrintBaseParams q;
        // The block carries speed 4, so a 9 still in place after the failed read means that value
        // was not stored.
        q.setSpeed(Speed(9));
        board.answer(cat({le(0, 2), c.payload}));
        EXPECT_FALSE(q.readAll()) << c.name;
        EXPECT_EQ(q.speed(), 9) << c.name; // the one-byte settings wait for the whole block
    }
}

// ---- temperatures ---------------------------------------------------------------

TEST_F(ClassesTest, TemperatureReadsListsAsFarAsTheReplyCarriesThem)
{
    Temperature t;
    short v = 0;
    // Before any read the object counts as enabled, while its counts are 0 and lookups fail.
    EXPECT_TRUE(t.GetTemperatureEanble());
    EXPECT_EQ(t.nozzleCount(), 0);
    EXPECT_FALSE(t.indexOf(0, 0, v));

    // Five announced, three carried: the three are taken.
    board.answer(cat({le(0, 2), le(4, 2), le(2, 2), le(5, 2), tempItem(0, 0, 301), tempItem(0, 1, -5),
                      tempItem(1, 0, 311)}));
    ASSERT_TRUE(t.readTemperature(1));
    EXPECT_EQ(board.sent[0], request(100, 1, {}));
    EXPECT_EQ(board.boards[0], 1u);
    EXPECT_EQ(t.nozzleCount(), 4);
    EXPECT_EQ(t.channelCount(), 2);
    ASSERT_EQ(t.items().size(), 3u);
    ASSERT_TRUE(t.indexOf(0, 1, v));
    // Read as an unsigned word the value would be 65531; temperatures are signed.
    EXPECT_EQ(v, -5);
    EXPECT_FALSE(t.indexOf(-1, 0, v));

    // Seven bytes: no head; counts and list stay.
    board.answer(Bytes(7, 1));
    EXPECT_FALSE(t.readTemperature(1));
    EXPECT_EQ(t.nozzleCount(), 4);
    EXPECT_EQ(t.items().size(), 3u);

    // The bare head with count 0 empties the list and stores the counts.
    board.answer(cat({le(0, 2), le(2, 2), le(1, 2), le(0, 2)}));
    ASSERT_TRUE(t.readTemperature(1));
    EXPECT_EQ(t.nozzleCount(), 2);
    EXPECT_TRUE(t.items().empty());

    // Targets as read do not touch the counts.
    board.answer(cat({le(0, 2), le(9, 2), le(9, 2), le(1, 2), tempItem(1, 1, 420)}));
    ASSERT_TRUE(t.readDestTemperature(1));
    EXPECT_EQ(t.nozzleCount(), 2);
    ASSERT_TRUE(t.indexOfDest(1, 1, v));
    EXPECT_EQ(v, 420);

    // The enable flag: read, then an empty reply keeps it.
    board.answer(le(0, 2));
    // False comes back both for a flag read as 0 and for the empty reply below, so the return
    // value alone doesn't tell a disabled board from a failed read.
    EXPECT_FALSE(t.readTemperatureEanble(1));
    board.answer({});
    EXPECT_FALSE(t.readTemperatureEanble(1));
    EXPECT_FALSE(t.GetTemperatureEanble());

    // Water cooling: the count needs no result; a short one still succeeds.
    board.answer(le(3, 2));
    ASSERT_TRUE(t.readWaterCoolCount(1));
    EXPECT_EQ(t.waterCoolCount(), 3);
    // One byte is too short for the count, yet the call returns true and keeps the old 3. A caller
    // can't take true as proof of a fresh value.
    board.answer({1});
    EXPECT_TRUE(t.readWaterCoolCount(1));
    EXPECT_EQ(t.waterCoolCount(), 3);

    board.answer(cat({le(0, 2), le(2, 2), le(0, 2), le(180, 2), le(1, 2), le(200, 2)}));
    ASSERT_TRUE(t.readWaterCoolValue(1));
    // Two entries are announced, but the second ends after its index 3. The read still succeeds,
    // entry 0 is usable and the half entry is dropped.
    board.answer(cat({le(0, 2), le(2, 2), le(0, 2), le(1, 2), le(3, 2)}));
    ASSERT_TRUE(t.readTemperSwitchValue(1));
    unsigned u = 0;
    ASSERT_TRUE(t.indexOfSwitchVal(0, u));
    EXPECT_EQ(u, 1u);
    EXPECT_FALSE(t.indexOfSwitchVal(3, u)); // the entry was cut
}

TEST_F(ClassesTest, TemperatureWritesThePendingListsAsTheyStand)
{
    Temperature t;
    // The counts 4 and 2 read here come back in the heads of the target frames below, so a read
    // has to come before a write that is to carry them.
    board.answer(cat({le(0, 2), le(4, 2), le(2, 2), le(0, 2)}));
    ASSERT_TRUE(t.readTemperature(0));

    // No pending targets: the 8-byte head with count 0.
    board.answer(le(0, 2));
    // The first body word follows the argument, 1 here and 0 in the later writes. An empty pending
    // list still produces a frame and needs an accepting reply.
    ASSERT_TRUE(t.writeTemperature(1));
    EXPECT_EQ(board.sent.back(), request(100, 2, cat({le(1, 2), le(4, 2), le(2, 2), le(0, 2)})));

    t.setDestValue(2, 1, 400);
    t.setDestValue(0, 0, 350);
    // The second value for cell 2, 1 replaces the first in place, so the frame holds two targets
    // in the order their cells were first set: 2, 1 and then 0, 0.
    t.setDestValue(2, 1, -20); // the same cell again: one target
    board.answer(le(0, 2));
    ASSERT_TRUE(t.writeTemperatureNew(0));
    EXPECT_EQ(board.sent.back(),
              request(100, 2, cat({le(0, 2), le(4, 2), le(2, 2), le(2, 2), tempItem(2, 1, -20), tempItem(0, 0, 350)})));
    EXPECT_TRUE(t.pendingTargets().empty());

    // 0x10001 cut to 16 bits is 1, the last word of the expected frame. The 4 in front of the
    // entry is no entry count: it is also 4 in the water-cooling frame below, which carries two.
    t.setSwitchValue(3, 0x10001); // kept as 16 bits
    board.answer(le(0, 2));
    ASSERT_TRUE(t.writeTemperatureSwitchValue(0));
    EXPECT_EQ(board.sent.back(), request(100, 4, cat({le(0, 2), le(4, 2), le(3, 2), le(1, 2)})));

    // A water-cooling row not read before goes out after the read ones.
    board.answer(cat({le(0, 2), le(1, 2), le(0, 2), le(180, 2)}));
    ASSERT_TRUE(t.readWaterCoolValue(0));
    // Row 5 is set before row 0, but row 0 came from the board and is updated where it stands. The
    // frame therefore has 0 with 170 first and 5 with 20 after it.
    t.setWaterCoolValue(5, 20);
    t.setWaterCoolValue(0, 170);
    board.answer(le(0, 2));
    ASSERT_TRUE(t.writeWaterCoolValue(0));
    EXPECT_EQ(board.sent.back(), request(100, 7, cat({le(0, 2), le(4, 2), le(0, 2), le(170, 2), le(5, 2), le(20, 2)})));

    // One frame holds at most 236 targets; more fail without sending.
    for (int i = 0; i < 237; ++i)
        t.setDestValue(i, 0, 1);
    const std::size_t sentBefore = board.sent.size();
    // writeTemperature() leaves the pending list alone, so the next call meets the same 237
    // targets. writeTemperatureNew() fails as well but empties the list, and a caller who wants to
    // retry must set the targets again.
    EXPECT_FALSE(t.writeTemperature(0));
    EXPECT_EQ(board.sent.size(), sentBefore);
    EXPECT_FALSE(t.writeTemperatureNew(0));
    EXPECT_TRUE(t.pendingTargets().empty());
    for (int i = 0; i < 236; ++i)
        t.setDestValue(i, 0, 1);
    board.answer(le(0, 2));
    ASSERT_TRUE(t.writeTemperatureNew(0));
    // 236 targets of 6 bytes are 1416; the 8-byte head and the 24 bytes the frame adds around its
    // body bring it to 1448.
    EXPECT_EQ(board.sent.back().size(), 24u + 8u + 236u * 6u);

    // A failed exchange is a failed write; writeTemperatureNew still empties.
    t.setDestValue(1, 1, 1);
    board.failSend = true;
    EXPECT_FALSE(t.writeTemperatureNew(0));
    EXPECT_TRUE(t.pendingTargets().empty());
}

TEST_F(ClassesTest, AWriteIsTakenOnlyWhenTheBoardAnswersAResultWordOfZero)
{
    // A board that refuses a write keeps its old values and says so only
    // in the result word that begins its reply.
    Temperature t;
    WaveOption w;
    char type = 'B';
    // The lambdas share one Temperature and one WaveOption across all replies. Nothing is pending
    // in them, and an empty list is still sent, so each outcome depends on the reply alone.
    const std::pair<const char*, std::function<bool()>> writes[] = {
        {"targets", [&] { return t.writeTemperature(0); }},
        {"targets, then emptied", [&] { return t.writeTemperatureNew(0); }},
        {"switches", [&] { return t.writeTemperatureSwitchValue(0); }},
        {"water cooling", [&] { return t.writeWaterCoolValue(0); }},
        {"wave type", [&] { return w.save(type, 0); }},
    };
    // The whole 16-bit word decides. 0x100 has a zero low byte and would pass a check of the first
    // byte alone, and a single zero byte is too short to count as result 0. Bytes behind a zero
    // result are ignored.
    const struct {
        const char* what;
        Bytes payload;
        bool taken;
    } replies[] = {
        {"result 0", le(0, 2), true},
        {"result 0 and more", cat({le(0, 2), le(7, 2)}), true},
        {"result 1", le(1, 2), false},
        {"result 0x100", le(0x100, 2), false},
        {"no result word", {}, false},
        {"half a result word", {0}, false},
    };
    for (const auto& [name, write] : writes)
        for (const auto& r : replies) {
            board.answer(r.payload);
            EXPECT_EQ(write(), r.taken) << name << ", " << r.what;
        }
}

// ---- voltages -------------------------------------------------------------------

TEST_F(ClassesTest, VoltageReadHoldsOnlyWhenEveryNozzlesChecksumHolds)
{
    // A nozzle passes when its checksum equals 65535 minus the sum of its recommend words, taken
    // at 16 bits. For 100 + 200 that is 65235. For 65000 + 1000 the sum 66000 wraps to 464, which
    // gives 65071. A nozzle without an entry is held to checksum 0, so its sum has to be 65535.
    struct Case {
        const char* name;
        std::vector<int> recommends;      // nozzle 0, channels 0, 1, ...
        std::optional<int> checksum;      // nozzle 0's entry, if any
        bool ok;
    };
    const Case cases[] = {
        {"100 + 200 against 65235", {100, 200}, 65235, true},
        {"100 + 200 against 65234", {100, 200}, 65234, false},
        {"no entry: the sum must be 65535", {65535}, std::nullopt, true},
        {"no entry, another sum", {100}, std::nullopt, false},
        {"the sum wraps at 16 bits", {65000, 1000}, 65071, true},
    };
    for (const Case& c : cases) {
        Bytes items;
        // Current and target are 1 in each item. As 100 + 200 passes against exactly 65235,
        // neither of them enters the sum.
        for (std::size_t ch = 0; ch < c.recommends.size(); ++ch)
            items = cat({items, volItem(0, int(ch), 1, c.recommends[ch], 1)});
        board.answer(cat({le(0, 2), le(1, 2), le(c.recommends.size(), 2), le(c.recommends.size(), 2), items}));
        // read() makes two exchanges, items first and checksums second, so the replies are queued
        // in that order. The checksum reply has no result word; it starts with its entry count.
        board.answer(c.checksum ? cat({le(1, 2), le(0, 2), le(*c.checksum, 2)}) : le(0, 2));
        Voltage v;
        EXPECT_EQ(v.read(0), c.ok) << c.name;
        // A failed checksum doesn't clear the items, so the return value of read() is the sign of
        // whether they hold.
        EXPECT_EQ(v.items().size(), c.recommends.size()) << c.name; // kept either way
    }
    EXPECT_EQ(board.sent[0], request(100, 16, {}));
    EXPECT_EQ(board.sent[1], request(100, 21, {}));

    // No nozzles: the checksums are read and nothing is tested.
    Voltage v;
    // Checksum 1 would not fit nozzle 0, whose sum of nothing asks for 65535. The read passes
    // because no nozzle was reported.
    board.answer(cat({le(0, 2), le(0, 2), le(0, 2), le(0, 2)}));
    board.answer(cat({le(1, 2), le(0, 2), le(1, 2)}));
    EXPECT_TRUE(v.read(0));
    // A checksum list cut short fails the read.
    board.answer(cat({le(0, 2), le(0, 2), le(0, 2), le(0, 2)}));
    // Four entries are announced and three follow. The read fails even though there is again no
    // nozzle to test.
    board.answer(cat({le(4, 2), le(0, 2), le(1, 2), le(1, 2), le(1, 2), le(2, 2), le(1, 2)}));
    EXPECT_FALSE(v.read(0));
    // An item cut short fails before the checksums are asked for.
    const std::size_t sent = board.sent.size();
    // The second item has 9 of its 10 bytes. The request count grows by one, for the items alone.
    board.answer(cat({le(0, 2), le(1, 2), le(1, 2), le(2, 2), volItem(0, 0, 1, 2, 3), Bytes(9, 0)}));
    EXPECT_FALSE(v.read(0));
    EXPECT_EQ(board.sent.size(), sent + 1);
}

TEST_F(ClassesTest, VoltageWriteSendsTheEditedItemsAndKeepsTheRefusedNozzles)
{
    Voltage v;
    // Nozzle 0 sums to 65535 and nozzle 1 to 0, so their checksums are 0 and 65535.
    board.answer(cat({le(0, 2), le(2, 2), le(1, 2), le(2, 2), volItem(0, 0, 10, 65535, 30), volItem(1, 0, 11, 0, 31)}));
    board.answer(cat({le(2, 2), le(0, 2), le(0, 2), le(1, 2), le(65535, 2)}));
    ASSERT_TRUE(v.read(2));
    unsigned value = 0;
    ASSERT_TRUE(v.indexofReCommend(0, 0, value));
    EXPECT_EQ(value, 65535u);
    EXPECT_FALSE(v.setTargetValue(0, 1, 5)); // a cell the board did not report
    EXPECT_EQ(v.items().size(), 2u);
    // Values are kept as 16 bits: 0x12345 becomes 0x2345, both in the lookup and in the frame.
    ASSERT_TRUE(v.setTargetValue(1, 0, 0x12345));
    ASSERT_TRUE(v.indexOfTarget(1, 0, value));
    EXPECT_EQ(value, 0x2345u);

    board.answer(le(0, 2));
    ASSERT_TRUE(v.write(2));
    // The full list goes out, not just the edited cell, so current and recommend must still be as
    // read.
    EXPECT_EQ(board.sent.back(), request(100, 17, cat({le(2, 2), le(2, 2), le(1, 2), le(2, 2),
                                                       volItem(0, 0, 10, 65535, 30), volItem(1, 0, 11, 0, 0x2345)})));

    // A refusal lists the nozzles behind the result code: result 5, then a count of 2, then
    // nozzles 1 and 3.
    board.answer(cat({le(5, 2), le(2, 2), le(1, 2), le(3, 2)}));
    EXPECT_FALSE(v.write(2));
    std::vector<std::uint16_t> errors;
    v.getWriteErrorNozzle(errors);
    EXPECT_EQ(errors, (std::vector<std::uint16_t>{1, 3}));
    // Fetching the error list also empties it, so a second call returns nothing, and the caller's
    // vector is replaced rather than extended.
    v.getWriteErrorNozzle(errors);
    EXPECT_TRUE(errors.empty());

    board.answer(cat({le(5, 2), le(0, 2)}));
    EXPECT_FALSE(v.write(2));
    v.getWriteErrorNozzle(errors);
    EXPECT_TRUE(errors.empty());
    board.answer({});
    EXPECT_FALSE(v.write(2)); // no result code at all
}

// ---- waveforms ------------------------------------------------------------------

TEST_F(ClassesTest, WaveOptionReadsGroupsDescriptionAndType)
{
    WaveOption w;
    std::vector<WaveGroup> groups;
    // A group is 5 bytes, a one-byte id and a 4-byte value, with no padding between groups.
    const Bytes two = cat({{'A'}, le(0x1234ABCD, 4), {'B'}, le(7, 4)});
    board.answer(cat({le(0, 2), le(2, 2), two}));
    ASSERT_TRUE(w.fetAllWaveGroup(groups, 1));
    EXPECT_EQ(board.sent.back(), request(105, 5, {}));
    board.answer(cat({le(0, 2), le(2, 2), two}));
    ASSERT_TRUE(w.fetAllWaveGroup(groups, 1)); // appended, not replaced
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0].id, 'A');
    EXPECT_EQ(groups[0].value, 0x1234ABCDu);
    board.answer(cat({le(0, 2), le(0, 2)}));
    ASSERT_TRUE(w.fetAllWaveGroup(groups, 1));
    EXPECT_EQ(groups.size(), 4u);
    // Three announced, twelve bytes carried: two appended.
    groups.clear();
    // Two groups fill 10 of the 12 bytes and the third is cut. The call fails but has already
    // appended two, so a caller has to discard them or clear the vector before trying again.
    board.answer(cat({le(0, 2), le(3, 2), two, {'C', 1}}));
    EXPECT_FALSE(w.fetAllWaveGroup(groups, 1));
    EXPECT_EQ(groups.size(), 2u);
    board.answer(cat({le(1, 2), le(2, 2), two}));
    EXPECT_FALSE(w.fetAllWaveGroup(groups, 1));

    unsigned id = 0;
    char stamp[8] = {};
    char text[255] = {};
    int length = -1;
    // The description is a result word, a 4-byte id, 8 stamp bytes, one length byte and the text.
    // A length byte can't exceed 255, which is the size of the text buffer. The stamp is handed
    // over as raw bytes.
    board.answer(cat({le(0, 2), le(0x5A5A0001, 4), le(1765584000, 8), {3}, {'a', 'b', 'c'}}));
    ASSERT_TRUE(w.fetDescibeInfo(id, stamp, length, text, 0));
    EXPECT_EQ(board.sent.back(), request(105, 7, {}));
    EXPECT_EQ(id, 0x5A5A0001u);
    EXPECT_EQ(Bytes(stamp, stamp + 8), le(1765584000, 8));
    EXPECT_EQ(length, 3);
    EXPECT_EQ(std::string(text, 3), "abc");
    id = 0;
    board.answer(cat({le(1, 2), le(42, 4)}));
    EXPECT_FALSE(w.fetDescibeInfo(id, stamp, length, text, 0));
    EXPECT_EQ(id, 42u); // set before the result is judged
    board.answer(cat({le(0, 2), le(1, 4), le(0, 8), {0}}));
    ASSERT_TRUE(w.fetDescibeInfo(id, stamp, length, text, 0));
    EXPECT_EQ(length, 0);
    board.answer(cat({le(0, 2), le(1, 4), le(0, 8), {5}, {'a', 'b'}}));
    EXPECT_FALSE(w.fetDescibeInfo(id, stamp, length, text, 0)); // the text is cut

    char type = 'x';
    board.answer({});
    EXPECT_FALSE(w.read(type, 2));
    EXPECT_EQ(type, 'x');
    // The type reply has no result word: its first byte is the type and the second is ignored.
    // Saving, in contrast, is judged by a result word.
    board.answer({'B', 0});
    ASSERT_TRUE(w.read(type, 2));
    EXPECT_EQ(type, 'B');
    EXPECT_EQ(board.sent.back(), request(105, 4, {}));
    board.answer(le(0, 2));
    ASSERT_TRUE(w.save(type, 2));
    EXPECT_EQ(board.sent.back(), request(105, 3, {'B'}));
}

// ---- per-nozzle voltage map and voltage type -------------------------------------

TEST(NozzleVolChunks, TenChunksOfATenthAndTheRest)
{
    using Chunks = std::vector<std::pair<unsigned, unsigned>>;
    // A tenth of 25 is 2, rounded down. Ten half-open ranges of 2 cover 0 to 20, and an eleventh
    // takes 20 to 25. With 30 the tenths fit exactly and there is no eleventh. With 7 a tenth is
    // 0, so ten ranges are empty and the last one carries everything.
    Chunks c25 = NozzleVol::chunks(25);
    ASSERT_EQ(c25.size(), 11u);
    EXPECT_EQ(c25[0], (std::pair<unsigned, unsigned>(0, 2)));
    EXPECT_EQ(c25[10], (std::pair<unsigned, unsigned>(20, 25)));
    Chunks c30 = NozzleVol::chunks(30);
    ASSERT_EQ(c30.size(), 10u);
    EXPECT_EQ(c30[9], (std::pair<unsigned, unsigned>(27, 30)));
    Chunks c7 = NozzleVol::chunks(7);
    ASSERT_EQ(c7.size(), 11u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(c7[std::size_t(i)], (std::pair<unsigned, unsigned>(0, 0)));
    EXPECT_EQ(c7[10], (std::pair<unsigned, unsigned>(0, 7)));
}

TEST_F(ClassesTest, NozzleVolReadsChunksKeepsTheFirstValueAndChecksTheSum)
{
    // Two nozzles: ten empty chunks, then one with both (and nozzle 1 again).
    auto script = [&](std::uint32_t checksum) {
        // The header reply gives the nozzle count, 2, in its last word. That count fixes the chunk
        // ranges, so it also fixes how many replies have to follow.
        board.answer(cat({le(0, 4), le(2, 2)}));
        for (int i = 0; i < 10; ++i)
            board.answer(cat({le(0, 2), le(checksum, 4)}));
        // Each entry packs the nozzle into the low 16 bits and its value into the high 16. Nozzle
        // 1 comes twice, with 10 and then 99; the first stays and the repeat is left out of the
        // checksum as well.
        board.answer(cat({le(3, 2), le(checksum, 4), le(0 | (100u << 16), 4), le(1 | (10u << 16), 4),
                          le(1 | (99u << 16), 4)}));
    };
    NozzleVol n;
    script(16776955); // 0xFFFFFF - (100 + 16 * 10)
    ASSERT_TRUE(n.readAll(1, 7));
    EXPECT_EQ(board.sent[0], request(100, 18, {}));
    // Request 0 is the header and requests 1 to 11 are the chunks, empty ones included. The body
    // holds both arguments of readAll(), then the start and end of the range.
    EXPECT_EQ(board.sent[11], request(100, 19, cat({le(1, 2), le(7, 2), le(0, 2), le(2, 2)})));
    unsigned value = 0;
    ASSERT_TRUE(n.indexOf(1, value));
    EXPECT_EQ(value, 10u);
    EXPECT_FALSE(n.indexOf(2, value));
    EXPECT_EQ(n.channelCount(), 2);

    NozzleVol m;
    script(16776956);
    EXPECT_FALSE(m.readAll(1, 7));
    EXPECT_EQ(m.channelCount(), 2); // the map as read

    // An empty map passes only against 0xFFFFFF.
    board.answer(cat({le(0, 4), le(0, 2)}));
    for (int i = 0; i < 10; ++i)
        board.answer(cat({le(0, 2), le(0xFFFFFF, 4)}));
    EXPECT_TRUE(m.readAll(0, 0));

    // Writes: every chunk, then the end mark.
    NozzleVol w;
    board.answer(cat({le(0, 4), le(2, 2)}));
    ASSERT_TRUE(w.readHeader(0));
    // Nozzle 1 is set before nozzle 0, but the frame lists them in ascending order. 0x10055 is cut
    // to 0x55.
    w.setValue(1, 0x10055);
    w.setValue(0, 7);
    board.sent.clear();
    // Twelve exchanges: ten empty chunks, which are sent with a count of 0, then the chunk with
    // both nozzles, then the end mark, which carries only the second argument.
    for (int i = 0; i < 12; ++i)
        board.answer(le(0, 2));
    ASSERT_TRUE(w.writeAll(0, 3));
    ASSERT_EQ(board.sent.size(), 12u);
    EXPECT_EQ(board.sent[0], request(100, 20, cat({le(0, 2), le(3, 2), le(0, 2)})));
    EXPECT_EQ(board.sent[10], request(100, 20, cat({le(0, 2), le(3, 2), le(2, 2), le(0, 2), le(7, 2), le(1, 2), le(0x55, 2)})));
    EXPECT_EQ(board.sent[11], request(100, 22, le(3, 2)));

    // A chunk of more than 250 entries fails without sending.
    NozzleVol large;
    // A tenth of 3000 is 300, so the first chunk covers nozzles 0 to 299. All of them are set
    // below, which puts it 50 over the limit.
    board.answer(cat({le(0, 4), le(3000, 2)}));
    ASSERT_TRUE(large.readHeader(0));
    for (unsigned i = 0; i < 300; ++i)
        large.setValue(i, i);
    board.sent.clear();
    EXPECT_FALSE(large.writeAll(0, 0));
    EXPECT_TRUE(board.sent.empty());
}

TEST_F(ClassesTest, VoltageSelectSendsTheTypeAndKeepsTheBoardsAnswer)
{
    VoltageSelect s;
    EXPECT_EQ(s.boardIndex(), 0);
    s.setVoltageType(2);
    // One exchange both sets and reads. The reply word is the type the board now uses, not a
    // result code, so a 1 in answer to a 2 is a success that changes the stored type to 1.
    board.answer(le(1, 2));
    ASSERT_TRUE(s.readwrite());
    EXPECT_EQ(board.sent.back(), request(100, 48, le(2, 2)));
    EXPECT_EQ(board.boards.back(), 0u);
    EXPECT_EQ(s.getVoltageType(), 1);
    board.answer({1});
    EXPECT_FALSE(s.readwrite());
    EXPECT_EQ(s.getVoltageType(), 1);
    EXPECT_EQ(VoltageSelect(3).boardIndex(), 3);
}

// ---- serial numbers -------------------------------------------------------------

TEST_F(ClassesTest, SerialNumberTestsEveryRecordAgainstItsChecksum)
{
    // A record is 38 bytes: the nozzle, 13 words padded with zeros, and 10 further bytes. The
    // all-zero case passes against 65535, so neither the nozzle number nor those 10 bytes are part
    // of the sum.
    auto record = [](int nozzle, std::vector<int> words) {
        words.resize(13, 0);
        Bytes r = le(nozzle, 2);
        for (int w : words)
            r = cat({r, le(w, 2)});
        return cat({r, fill(10, 0xA0)});
    };
    struct Case {
        const char* name;
        std::vector<int> words;
        int checksum;
        bool ok;
    };
    // The expected checksum is 65535 minus the sum, as for voltages, with two differences. A
    // checksum of 0 switches the test off, and the sum doesn't wrap: 70000 cut to 16 bits is 4464
    // and would match the 61071 given here, yet the record is refused.
    const Case cases[] = {
        {"all zero against 65535", {}, 65535, true},
        {"sum 300 against 65235", {100, 200}, 65235, true},
        {"sum 300 against 65234", {100, 200}, 65234, false},
        {"checksum 0 is not checked", {1, 2, 3}, 0, true},
        {"sum 70000 never passes", {65535, 4465}, std::uint16_t(65535 - 70000), false},
    };
    for (const Case& c : cases) {
        SerialNumber s;
        board.answer(cat({le(0, 2), le(4, 2), le(1, 2), record(2, c.words)}));
        board.answer(cat({le(1, 2), le(2, 2), le(c.checksum, 2)}));
        EXPECT_EQ(s.read(1), c.ok) << c.name;
        EXPECT_EQ(s.nozzleCount(), 4) << c.name;
    }
    EXPECT_EQ(board.sent[0], request(100, 32, le(1, 2)));
    EXPECT_EQ(board.sent[1], request(100, 33, {}));

    SerialNumber s;
    board.answer(cat({le(0, 2), le(4, 2), le(0, 2)}));
    board.answer(le(0, 2));
    EXPECT_TRUE(s.read(0)); // no records, no checksums
    // The 9 marks the caller's array; a lookup that finds no record must leave it untouched.
    unsigned short words[13] = {9};
    EXPECT_FALSE(s.indexOf(0, words));
    EXPECT_EQ(words[0], 9);
    const Bytes whole = record(3, {5});
    board.answer(cat({le(0, 2), le(4, 2), le(1, 2), Bytes(whole.begin(), whole.end() - 1)}));
    EXPECT_FALSE(s.read(0)); // the record is cut
}

// ---- single-pass set-ups and the print counter -----------------------------------

TEST_F(ClassesTest, OnepassParamsSendsItsWordsAndJudgesTheResult)
{
    OnepassParams o;
    board.answer(le(0, 2));
    ASSERT_TRUE(o.setEncodeeDpiMode(1, 2, 3));
    EXPECT_EQ(board.sent.back(), request(34, 1, cat({le(1, 2), le(2, 2), le(3, 2)})));
    board.answer(le(1, 2));
    // The setting is sent in full before the board refuses it, so false here means a refusal and
    // not an unsent request.
    EXPECT_FALSE(o.setTriggerDistance(0x01020304));
    EXPECT_EQ(board.sent.back(), request(34, 8, le(0x01020304, 4)));
    board.answer(le(0, 2));
    ASSERT_TRUE(o.setOnePassNumber(9, 10, 11, 12));
    EXPECT_EQ(board.sent.back(), request(11, 21, cat({le(9, 2), le(10, 4), le(11, 4), le(12, 4)})));

    std::uint16_t mode = 0;
    board.answer(cat({le(4, 2), le(6, 2)}));
    EXPECT_FALSE(o.readTriggerMode(mode));
    EXPECT_EQ(mode, 6); // stored before the result was judged

    std::uint16_t speed = 0;
    std::uint64_t displacement = 0;
    board.answer(cat({le(0, 2), le(33, 2), le(1, 4), le(2, 4)}));
    ASSERT_TRUE(o.readCurrentSpeedAndDisplace(speed, displacement));
    EXPECT_EQ(board.sent.back(), request(4, 3, {}));
    EXPECT_EQ(speed, 33);
    // The two 4-byte halves come high half first, although each half has its low byte first: 1 *
    // 4294967296 + 2. Reading the 8 bytes as one little-endian number would give 8589934593.
    EXPECT_EQ(displacement, 4294967298u);

    unsigned a = 0;
    unsigned b = 0;
    std::uint16_t c = 0;
    board.answer(cat({le(0, 2), le(111, 4), le(222, 4), le(3, 2)}));
    ASSERT_TRUE(o.readCurrentCount(a, b, c));
    // The first number on the wire lands in the second argument and the second number in the
    // first. PrintCounter::readCurrentCount() below crosses them the same way, so callers rely on
    // this order.
    EXPECT_EQ(b, 111u);
    EXPECT_EQ(a, 222u);
    board.answer(cat({le(0, 2), le(111, 4)}));
    EXPECT_FALSE(o.readCurrentCount(a, b, c));
}

TEST_F(ClassesTest, PrintCounterSetsReadsAndCountsOnBoardZero)
{
    PrintCounter p;
    EXPECT_EQ(p.count(), 1);
    board.answer(le(0, 2));
    ASSERT_TRUE(p.setParams(PrintMode(2), 5, 300));
    // The frame holds the last two arguments in reverse: 300 goes out before 5, both as 4 bytes.
    // The command numbers 34 and 1 are also those of setEncodeeDpiMode(), which sends three words
    // instead.
    EXPECT_EQ(board.sent.back(), request(34, 1, cat({le(2, 2), le(300, 4), le(5, 4)})));
    EXPECT_EQ(board.boards.back(), 0u);
    EXPECT_EQ(p.count(), 1); // the object is not changed
    board.answer(le(1, 2));
    EXPECT_FALSE(p.setParams(PrintMode(2), 0, 300)); // the board refused the setting
    board.answer({0});
    EXPECT_FALSE(p.setParams(PrintMode(2), 5, 300));

    PrintMode mode = PrintMode(0);
    unsigned distance = 0;
    unsigned count = 0;
    // There is no result word, so the leading 3 is the mode. The reply ends before the count, and
    // the distance of 250 that did arrive is not stored: the object changes only on a complete
    // reply.
    board.answer(cat({le(3, 2), le(250, 4)}));
    EXPECT_FALSE(p.readParams(mode, distance, count));
    EXPECT_EQ(p.distance(), 0);
    board.answer(cat({le(3, 2), le(250, 4), le(8, 4)}));
    ASSERT_TRUE(p.readParams(mode, distance, count));
    EXPECT_EQ(p.currentMode(), 3);
    EXPECT_EQ(p.distance(), 250);
    EXPECT_EQ(p.count(), 8);

    unsigned a = 0;
    unsigned b = 0;
    // Unlike the OnepassParams method of the same name, this reply begins directly with the
    // counters, so the leading 1 is a count and not a refusal.
    board.answer(cat({le(1, 4), le(2, 4)}));
    ASSERT_TRUE(p.readCurrentCount(a, b));
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(a, 2u);
}
