// Slot copy and the in-place shift of source rows.

#include "FormatTestSupport.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

namespace {

using formattest::Expected;
using formattest::FormatTest;
using formattest::newRecord;
using formattest::nozzleAt;
using formattest::Swath;

// ---------------------------------------------------------------------------
// The in-place shift.

TEST(RowShift, ByteRuleInBothBitOrders)
{
    struct Case {
        bool lsbFirst;
        int bits;
        std::vector<uint8_t> before;
        std::vector<uint8_t> after;
    };
    const Case cases[] = {
        {false, 2, {0xFF, 0x00}, {0x3F, 0xC0}},
        {false, 4, {0xE4, 0x00}, {0x0E, 0x40}},
        {false, 6, {0x81, 0x81, 0xFF}, {0x02, 0x06, 0x07}},
        {true, 2, {0xFF, 0x00}, {0xFC, 0x03}},
        {true, 4, {0xE4, 0x00}, {0x40, 0x0E}},
        {false, 0, {0x12, 0x34}, {0x12, 0x34}},
        {true, 8, {0x12, 0x34}, {0x12, 0x34}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> words = c.before;
        format::shiftRowInPlace(words.data(), static_cast<uint32_t>(words.size()), c.bits, c.lsbFirst);
        EXPECT_EQ(words, c.after) << "bits " << c.bits << " lsbFirst " << c.lsbFirst;
        std::vector<uint8_t> bytes = c.before;
        format::shiftRowBytewise(bytes.data(), static_cast<uint32_t>(bytes.size()), c.bits, c.lsbFirst);
        EXPECT_EQ(bytes, c.after) << "bits " << c.bits << " lsbFirst " << c.lsbFirst;
    }
}

// The word-wise shift of whole 128-byte blocks equals the byte rule, across
// block edges and into the bytewise tail.
TEST(RowShift, WordsEqualTheByteRuleOverRandomRows)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        const uint32_t n = round < 1000 ? random() % 300 : random() % 1200;
        const int bits = 1 + static_cast<int>(random() % 7);
        const bool lsbFirst = random() % 2 == 1;
        // One guard byte on each side must survive.
        std::vector<uint8_t> row(n + 2);
        for (uint8_t& byte : row)
            byte = static_cast<uint8_t>(random());
        std::vector<uint8_t> expected = row;
        format::shiftRowBytewise(expected.data() + 1, n, bits, lsbFirst);
        format::shiftRowInPlace(row.data() + 1, n, bits, lsbFirst);
        ASSERT_EQ(row, expected) << "n " << n << " bits " << bits << " lsbFirst " << lsbFirst;
    }
}

// ---------------------------------------------------------------------------
// Slot copy on type 13: blocks of F x 4 x 420 bytes, one slot F bytes.

constexpr size_t kColumnBytes13 = 420;

// The type 13 nozzle of slot 5 (byte 1, bits 3-2) at X offset 6, with levels
// 3, 2, 1, 0 in byte 0 of its row.
int inkSlotFive(Swath& s)
{
    const int nozzle = nozzleAt(*s.device, 1, 2);
    s.offsets[static_cast<size_t>(nozzle)] = 6;
    s.row(nozzle)[0] = 0xE4;
    return nozzle;
}

TEST_F(FormatTest, SlotCopyShiftsTheRowAndSplitsItIntoBlocks)
{
    // Slot 5 is byte 1, bits 3-2. Offset 6 and start byte 0: m = 6, q = 1,
    // r = 2; the row moves by two pixels and its byte 0 lands at offset 1 of
    // the slot's two bytes in block 0, byte 1 at offset 0 in block 1.
    Swath s(13, 4, 16);
    const int nozzle = inkSlotFive(s);
    ASSERT_EQ(format::findHeadType(13)->slots[nozzle], 5);
    EXPECT_EQ(s.perform(false, true), 1);
    EXPECT_EQ(s.row(nozzle)[0], 0x0E);
    EXPECT_EQ(s.row(nozzle)[1], 0x40);
    Expected e(s);
    const size_t block = 2 * 4 * kColumnBytes13;
    e.bytes[s.place(0, 0) + 2 * 5 + 1] = 0x0E;
    e.bytes[s.place(0, 0) + block + 2 * 5] = 0x40;
    EXPECT_BUFFER(s, e);
}

TEST_F(FormatTest, SlotCopyWithLeastSignificantBitFirstRows)
{
    Swath s(13, 4, 16);
    const int nozzle = inkSlotFive(s);
    EXPECT_EQ(s.perform(false, true, nullptr, nullptr, true), 1);
    EXPECT_EQ(s.row(nozzle)[0], 0x40);
    EXPECT_EQ(s.row(nozzle)[1], 0x0E);
}

TEST_F(FormatTest, SlotCopyMirroredWalksTheRowBackwards)
{
    // m = 6 + 4 x (4 - 1) = 18: q = 4, r = 2. The row moves by 4 - 2 pixels,
    // the window grows by a byte, and bytes 0 and 1 go to block 2.
    Swath s(13, 4, 24);
    const int nozzle = inkSlotFive(s);
    EXPECT_EQ(s.perform(true, true), 1);
    EXPECT_EQ(s.row(nozzle)[0], 0x0E);
    EXPECT_EQ(s.row(nozzle)[1], 0x40);
    Expected e(s);
    const size_t block = 2 * 4 * kColumnBytes13;
    e.bytes[s.place(0, 0) + 2 * block + 2 * 5] = 0x0E;
    e.bytes[s.place(0, 0) + 2 * block + 2 * 5 + 1] = 0x40;
    EXPECT_BUFFER(s, e);
}

TEST_F(FormatTest, SlotCopyRecordsShiftsInsteadOfShiftingRows)
{
    // Mode 2 with groups of 4 bytes: blocks of 4 x 4 x 420 bytes.
    Swath s(13, 4, 16, 1, 1);
    const int nozzle = inkSlotFive(s);
    auto record = newRecord(12800, 1, 1, 2, 4);
    std::fill(std::begin(record->shifts), std::end(record->shifts), 0x77);
    EXPECT_EQ(s.perform(false, true, nullptr, record.get()), 1);
    EXPECT_EQ(s.row(nozzle)[0], 0xE4) << "the row stays as it was";
    EXPECT_EQ(s.row(nozzle)[1], 0x00);
    for (size_t slot = 0; slot < sizeof record->shifts; ++slot)
        ASSERT_EQ(record->shifts[slot], slot == 5 ? 4 : 0) << "slot " << slot;
    // t = 0 - 1 mod 4 = -1: bytes 0 and 1 at offsets 1 and 2 of the slot's four.
    Expected e(s, 0, s.buffer.size());
    e.bytes[s.place(0, 0) + 4 * 5 + 1] = 0xE4;
    EXPECT_BUFFER(s, e);
}

TEST_F(FormatTest, SlotCopyWithATooSmallRecordWorksAsWithoutOne)
{
    Swath s(13, 4, 16, 1, 1);
    const int nozzle = inkSlotFive(s);
    auto record = newRecord(12799, 1, 1, 2, 4);
    record->shifts[5] = 0x77;
    EXPECT_EQ(s.perform(false, true, nullptr, record.get()), 1);
    EXPECT_EQ(record->shifts[5], 0x77);
    EXPECT_EQ(s.row(nozzle)[0], 0x0E) << "shifted as without a record";
    Expected e(s); // margins untouched
    const size_t block = 2 * 4 * kColumnBytes13;
    e.bytes[s.place(0, 0) + 2 * 5 + 1] = 0x0E;
    e.bytes[s.place(0, 0) + block + 2 * 5] = 0x40;
    EXPECT_BUFFER(s, e);
}

// A group of 0 bytes would divide by zero; it counts as the usual two.
TEST_F(FormatTest, SlotCopyGroupBelowOneByteCountsAsTwo)
{
    Swath s(13, 4, 16);
    inkSlotFive(s);
    auto record = newRecord(12800, 0, 0, 2, 0);
    EXPECT_EQ(s.perform(false, true, nullptr, record.get()), 1);
    EXPECT_EQ(record->shifts[5], 4);
    Expected e(s);
    const size_t block = 2 * 4 * kColumnBytes13;
    e.bytes[s.place(0, 0) + 2 * 5 + 1] = 0xE4;
    e.bytes[s.place(0, 0) + block + 2 * 5] = 0x00;
    EXPECT_BUFFER(s, e);
}

TEST_F(FormatTest, SlotTypesPackBytesWithoutSlotCopy)
{
    for (uint32_t type : {7u, 10u, 11u, 13u, 21u, 22u}) {
        Swath s(type, 1, 4);
        const int nozzle = 17;
        s.row(nozzle)[0] = 0xC0;
        EXPECT_EQ(s.perform(false, false), 1);
        Expected e(s);
        e.setByte(0, static_cast<size_t>(s.device->byteIndex[nozzle]),
                  static_cast<uint8_t>(3 << s.device->bitShift[nozzle]));
        EXPECT_BUFFER(s, e);
        EXPECT_EQ(s.row(nozzle)[0], 0xC0) << "type " << type;
    }
}

} // namespace

namespace {

// Slot copy a tile of blocks at a time, eight slots at once where it can,
// equals slot copy nozzle by nozzle: output, rows and recorded shifts.
using TiledSlotCopy = formattest::PerHeadType;

TEST_P(TiledSlotCopy, EqualsNozzleByNozzleOverRandomSwaths)
{
    const uint32_t type = GetParam();
    std::mt19937 random(type * 104729u + 3);
    // The last rounds with long rows: many blocks, split over several tiles.
    for (int round = 0; round < 20; ++round) {
        const uint32_t lineBytes = round < 16 ? 1 + random() % 48 : 300 + random() % 500;
        const bool mirror = round % 2 == 1;
        const bool recordShifts = round % 4 >= 2;
        const int32_t group = recordShifts ? 1 + static_cast<int32_t>(random() % 5) : 2;
        const uint32_t maxOffset = 1 + random() % 90;
        const uint32_t width = 4 * lineBytes + maxOffset + 8 * static_cast<uint32_t>(group) + 8;
        Swath tiled(type, lineBytes, width, 1, 8 * static_cast<uint32_t>(group), 0x5A);
        Swath direct(type, lineBytes, width, 1, 8 * static_cast<uint32_t>(group), 0x5A);
        const uint32_t ink = random() % 100;
        for (size_t i = 0; i < tiled.rows.size(); ++i) {
            tiled.offsets[i] = static_cast<int32_t>(random() % maxOffset);
            for (uint32_t j = 0; j < lineBytes; ++j)
                tiled.rows[i][j] = random() % 100 < ink ? static_cast<uint8_t>(random()) : 0;
        }
        direct.offsets = tiled.offsets;
        direct.storage = tiled.storage;
        auto tiledRecord = newRecord(12800, 1, 8 * group, recordShifts ? 2 : 0, group);
        auto directRecord = newRecord(12800, 1, 8 * group, recordShifts ? 2 : 0, group);

        const auto jobFor = [&](Swath& s, ShiftRecord* record) {
            const format::Window w =
                format::findWindow(*s.device, s.offsets.data(), s.rows.data(), lineBytes, width, 2, record);
            return format::SwathJob{s.device, format::findHeadType(type), lineBytes, w.startByte, w.endByte, width,
                                    mirror, true, round % 3 == 0, nullptr, s.offsets.data(), s.rows.data(), s.out(),
                                    record};
        };
        const format::SwathJob tiledJob = jobFor(tiled, tiledRecord.get());
        if (tiledJob.endByte == 0)
            continue;
        format::copySlots(tiledJob);
        format::copySlotsDirect(jobFor(direct, directRecord.get()));
        ASSERT_EQ(tiled.buffer, direct.buffer) << "type " << type << " round " << round;
        ASSERT_EQ(tiled.storage, direct.storage) << "rows, round " << round;
        ASSERT_EQ(0, std::memcmp(tiledRecord->shifts, directRecord->shifts, sizeof tiledRecord->shifts));
    }
}

INSTANTIATE_TEST_SUITE_P(SlotTypes, TiledSlotCopy, ::testing::Values(7u, 10u, 11u, 13u, 21u, 22u),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

// Rows laid end to end, as the assignment export lays them: shifting one row
// up to one byte past its window changes the next row's first byte, so the
// nozzles keep their order.
TEST_F(FormatTest, SlotCopyOnRowsLaidEndToEndKeepsNozzleOrder)
{
    const uint32_t lineBytes = 6;
    Swath a(13, lineBytes, 64);
    Swath b(13, lineBytes, 64);
    const size_t n = a.rows.size();
    std::vector<uint8_t> linesA(n * lineBytes + 1);
    std::mt19937 random(5);
    for (uint8_t& byte : linesA)
        byte = static_cast<uint8_t>(random());
    std::vector<uint8_t> linesB = linesA;
    for (size_t i = 0; i < n; ++i) {
        a.rows[i] = linesA.data() + i * lineBytes;
        b.rows[i] = linesB.data() + i * lineBytes;
        a.offsets[i] = b.offsets[i] = static_cast<int32_t>(random() % 7);
    }
    const format::Window w = format::findWindow(*a.device, a.offsets.data(), a.rows.data(), lineBytes, 64, 2, nullptr);
    ASSERT_EQ(w.endByte, lineBytes);
    const format::HeadType* head = format::findHeadType(13);
    format::copySlots({a.device, head, lineBytes, w.startByte, w.endByte, 64, false, true, false, nullptr,
                       a.offsets.data(), a.rows.data(), a.out(), nullptr});
    format::copySlotsDirect({b.device, head, lineBytes, w.startByte, w.endByte, 64, false, true, false, nullptr,
                             b.offsets.data(), b.rows.data(), b.out(), nullptr});
    EXPECT_EQ(linesA, linesB);
    EXPECT_EQ(a.buffer, b.buffer);
}

// The output buffer sizes Format.h asks of the caller are enough: with ink
// in every byte of every row and X offsets up to 40, nothing lands in the
// guard bytes behind a buffer of exactly that size.
TEST_F(FormatTest, ABufferOfTheDocumentedSizeHoldsEveryWrite)
{
    struct Case {
        uint32_t type;
        bool slotCopy;
        bool mirror;
        int32_t group; // slot copy: a record's groupBytes; 0: no record (F = 2)
    };
    const Case cases[] = {
        {4, false, false, 0}, {4, false, true, 0},  {2, false, false, 0}, {2, false, true, 0},
        {13, true, false, 0}, {13, true, true, 0},  {13, true, false, 4}, {13, true, true, 3},
        {21, true, false, 0}, {21, true, true, 0},  {7, true, false, 4},  {22, true, true, 2},
    };
    constexpr uint32_t kLineBytes = 9;
    constexpr int32_t kLargestOffset = 40;
    constexpr size_t kGuard = 1 << 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << (c.slotCopy ? " slot copy" : "")
                                          << (c.mirror ? " mirrored" : "") << " group " << c.group);
        // Mirrored packing needs x + offset <= width; the rest needs one column.
        const uint32_t width = c.mirror && !c.slotCopy ? 4 * kLineBytes - 1 + kLargestOffset : 1;
        Swath s(c.type, kLineBytes, width);
        for (size_t i = 0; i < s.rows.size(); ++i) {
            std::fill_n(s.rows[i], kLineBytes, uint8_t{0xFF});
            s.offsets[i] = static_cast<int32_t>(i % (kLargestOffset + 1));
        }
        size_t columns = c.mirror ? width + 1 : 4 * kLineBytes + kLargestOffset;
        if (c.slotCopy) {
            const size_t f = c.group > 0 ? static_cast<size_t>(c.group) : 2;
            columns = std::max<size_t>(width, ((kLineBytes + kLargestOffset / 4) / f + 1) * f * 4);
        }
        const size_t bytes = columns * s.columnBytes;
        std::vector<uint8_t> buffer(bytes + kGuard, 0xAB);
        auto record = newRecord(12800, 0, 0, 2, c.group);
        int32_t* offsetList = s.offsets.data();
        uint8_t** rowList = s.rows.data();
        void* output = buffer.data();
        uint32_t start = 0, end = 0, fullStart = 0, fullEnd = 0;
        API_Format_Perform(c.type, 1, kLineBytes, width, c.mirror ? 1 : 0, c.slotCopy ? 1 : 0, 2, 0, nullptr,
                           &offsetList, &rowList, &output, &start, &end, &fullStart, &fullEnd,
                           c.group > 0 ? record.get() : nullptr);
        const auto firstChanged = std::find_if(buffer.begin() + static_cast<std::ptrdiff_t>(bytes), buffer.end(),
                                               [](uint8_t b) { return b != 0xAB; });
        EXPECT_EQ(firstChanged - buffer.begin(), static_cast<std::ptrdiff_t>(buffer.size()));
        // The last column the size allows for is written: the bound is not loose.
        const auto lastWritten = std::find_if(buffer.rbegin() + static_cast<std::ptrdiff_t>(kGuard), buffer.rend(),
                                              [](uint8_t b) { return b != 0 && b != 0xAB; });
        EXPECT_GE(buffer.rend() - lastWritten, static_cast<std::ptrdiff_t>(bytes - 4 * 4 * s.columnBytes));
    }
}

} // namespace
