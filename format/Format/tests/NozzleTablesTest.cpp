// The per-nozzle tables after load: ranges and distinct places per packing
// family, the entries and places the boards fix, and the builders of types
// 7, 10, 21 and 22 and of the slot tables.

#include "FormatTestSupport.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using format::HeadType;
using format::Packing;

// The result of the lookup is dereferenced without a check, so the type must be one the library
// knows. The reference points into the library's own table, and changes made there are seen by
// every other test.
const HeadType& headOf(uint32_t type)
{
    return *format::findHeadType(type);
}

using EveryHeadType = formattest::PerHeadType;

TEST_P(EveryHeadType, NozzleEntriesStayInTheirRows)
{
    const HeadType& head = headOf(GetParam());
    const HeadDescriptor& d = *head.descriptor;
    // Type 15's descriptor lists four row offsets, but its nozzles use rows 0 to 7. The last four
    // would be read past that list, so all eight are given here; they equal the row offsets of
    // type 2.
    const int32_t type15Offsets[8] = {0, 24, 192, 216, 384, 408, 576, 600};
    const int32_t rows = d.type == 15 ? 8 : d.rowCount;
    std::set<std::pair<int32_t, int32_t>> feeds;
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const NozzleEntry& e = d.nozzles[i];
        ASSERT_EQ(e.index, i);
        ASSERT_GE(e.row, 0) << i;
        ASSERT_LT(e.row, rows) << i;
        ASSERT_EQ(e.rowOffset, d.type == 15 ? type15Offsets[e.row] : d.rowOffsets[e.row]) << i;
        ASSERT_GE(e.sourceLine, 1) << i;
        ASSERT_LE(e.sourceLine, d.channelCount) << i;
        ASSERT_GE(e.lineOffset, 0) << i;
        // Type 7's line holds one row per nozzle position, empty ones included.
        ASSERT_LT(e.lineOffset, d.type == 7 ? d.geometryC : d.nozzlesPerChannel) << i;
        // A pair of line and offset names one source row. A second nozzle with the same pair would
        // print a copy of that row, and another row would be left unread.
        ASSERT_TRUE(feeds.insert({e.sourceLine, e.lineOffset}).second) << "nozzle " << i << " shares its row";
    }
}

TEST_P(EveryHeadType, PlacesAreDistinctAndInsideTheFamilyRange)
{
    const HeadType& head = headOf(GetParam());
    const HeadDescriptor& d = *head.descriptor;
    // The starting limits suit the packings that store a two-bit field in a byte: any byte of the
    // column, with shift 0, 2, 4 or 6. The switch narrows or widens them for the other families.
    int32_t indexLimit = d.columnBytes;
    int32_t shiftLimit = 8;
    int32_t shiftStep = 2;
    int32_t indexStep = 1;
    switch (head.packing) {
    case Packing::TwoPlane:
        // Here a place is a single bit: 200 indexes with 16 shifts each give 3200 places, just
        // enough for a head of 3200 nozzles.
        indexLimit = 200;
        shiftLimit = 16;
        shiftStep = 1;
        break;
    case Packing::SplitBit:
        // Single bits in the first half of the column only. A column of 800 bytes leaves 400
        // indexes of 8 shifts, again 3200 places.
        indexLimit = d.columnBytes / 2;
        shiftStep = 1;
        break;
    case Packing::ThreePlane:
    case Packing::ThreePlaneShift:
        // Three words from the first must stay clear of the control words.
        indexLimit = (head.packing == Packing::ThreePlane ? 330 : 334) - 2;
        shiftLimit = 16;
        shiftStep = 1;
        // Indexes name the first of three neighbouring words. With a limit of 328 the highest one
        // allowed is 327, whose words 327 to 329 end just below 330; the other family ends at 330
        // to 332, below 334.
        indexStep = 3;
        break;
    case Packing::Byte:
    case Packing::OnOff:
    case Packing::SlotCopy:
        break;
    }
    std::set<std::pair<int32_t, int32_t>> places;
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const int32_t index = d.byteIndex[i];
        const int32_t shift = d.bitShift[i];
        ASSERT_GE(index, 0) << i;
        ASSERT_LT(index, indexLimit) << i;
        ASSERT_EQ(index % indexStep, 0) << i;
        ASSERT_GE(shift, 0) << i;
        ASSERT_LT(shift, shiftLimit) << i;
        ASSERT_EQ(shift % shiftStep, 0) << i;
        ASSERT_TRUE(places.insert({index, shift}).second) << "nozzle " << i << " shares its place";
    }
}

TEST_P(EveryHeadType, SlotsAreTheFieldOrderOfTheColumn)
{
    const HeadType& head = headOf(GetParam());
    const HeadDescriptor& d = *head.descriptor;
    // Only the slot copy packing owns a slot table. For the others the pointer must be null, and
    // the test ends here before anything reads through it.
    if (head.packing != Packing::SlotCopy) {
        EXPECT_EQ(head.slots, nullptr);
        return;
    }
    ASSERT_NE(head.slots, nullptr);
    std::set<int32_t> slots;
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        // Slots number the two-bit fields of a column, four to a byte. Byte 211 with shift 6 is
        // slot 4 * 211 + 3 = 847.
        ASSERT_EQ(head.slots[i], 4 * d.byteIndex[i] + d.bitShift[i] / 2) << i;
        slots.insert(head.slots[i]);
    }
    ASSERT_EQ(slots.size(), static_cast<size_t>(d.nozzleCount));
    // A permutation, except for type 21, whose fields leave gaps.
    EXPECT_EQ(*slots.begin(), 0);
    // Distinct slots that start at 0 and end at nozzleCount - 1 leave no gap, which proves the
    // permutation. Type 21 has no fixed end here; only the bound below applies to it.
    EXPECT_EQ(*slots.rbegin(), d.type == 21 ? *slots.rbegin() : d.nozzleCount - 1);
    // 6640 is the number of two-bit fields in type 21's natural column, 1660 * 4.
    EXPECT_LT(*slots.rbegin(), 6640);
}

// The same eighteen types as in the head table of HeadTypesTest.cpp. A new type has to be added to
// both lists.
INSTANTIATE_TEST_SUITE_P(AllTypes, EveryHeadType,
                         ::testing::Values(2u, 4u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 17u, 18u, 19u, 20u, 21u,
                                           22u, 10000u),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

TEST(NozzleTables, KnownPlaces)
{
    struct Case {
        uint32_t type;
        int nozzle;
        int32_t byteIndex;
        int32_t bitShift;
    };
    // The index counts in the unit of the type's packing, so the rows are not comparable across
    // types. Type 13's four nozzles share byte 211 as its four two-bit fields, while type 18 uses
    // shifts up to 15 and indexes that are multiples of 3.
    const Case cases[] = {
        {2, 0, 0, 11},   {2, 1, 1, 11},    {2, 2, 0, 15},    {2, 3, 1, 15},   {2, 4, 199, 1}, {2, 5, 198, 1},
        {2, 6, 199, 4},  {2, 7, 198, 4},   {13, 0, 211, 0},  {13, 1, 211, 4}, {13, 2, 211, 2}, {13, 3, 211, 6},
        {18, 0, 327, 8}, {18, 1, 204, 12}, {18, 2, 204, 10}, {18, 3, 204, 14},
        // Type 21 from the first entries of its position table.
        {21, 0, 849, 4}, {21, 1, 1020, 2}, {21, 2, 1055, 2}, {21, 3, 1000, 2}, {21, 4, 809, 4},
    };
    for (const Case& c : cases) {
        const HeadDescriptor& d = *headOf(c.type).descriptor;
        EXPECT_EQ(d.byteIndex[c.nozzle], c.byteIndex) << "type " << c.type << " nozzle " << c.nozzle;
        EXPECT_EQ(d.bitShift[c.nozzle], c.bitShift) << "type " << c.type << " nozzle " << c.nozzle;
    }
}

TEST(NozzleTables, SlotsAfterLoad)
{
    // These follow from the places above: 4 * 211 + 0 = 844 for type 13, and 4 * 849 + 4 / 2 =
    // 3398 for type 21.
    EXPECT_EQ(headOf(13).slots[0], 844);
    EXPECT_EQ(headOf(13).slots[3], 847);
    EXPECT_EQ(headOf(21).slots[0], 3398);
}

// The slots are ranked once at load; the column tiles' place builder works
// from the byte and bit places and must leave them alone, whatever the
// wiring tables hold. Two nozzles trade places here, as different wiring
// would have them, and the places follow while the slots stay.
TEST(NozzleTables, PlaceBuilderLeavesTheSlots)
{
    for (uint32_t type : {7u, 10u, 11u, 13u, 21u, 22u}) {
        HeadType& head = *format::findHeadType(type);
        HeadDescriptor& d = *head.descriptor;
        // A copy of the values, because the builder runs on the live tables and a kept pointer
        // would only compare them with themselves.
        const std::vector<int32_t> slots(head.slots, head.slots + d.nozzleCount);
        const int32_t place0 = head.places[0];
        const int32_t place1 = head.places[1];
        std::swap(d.byteIndex[0], d.byteIndex[1]);
        std::swap(d.bitShift[0], d.bitShift[1]);
        format::buildPlaceTables();
        const std::vector<int32_t> slotsAfter(head.slots, head.slots + d.nozzleCount);
        const int32_t swapped0 = head.places[0];
        const int32_t swapped1 = head.places[1];
        // The swap is undone and the places are rebuilt before any check. The suite has no fixture
        // that would restore the tables, so otherwise later tests would see the traded places.
        std::swap(d.byteIndex[0], d.byteIndex[1]);
        std::swap(d.bitShift[0], d.bitShift[1]);
        format::buildPlaceTables();

        EXPECT_EQ(slotsAfter, slots) << "type " << type;
        EXPECT_EQ(swapped0, place1) << "type " << type;
        EXPECT_EQ(swapped1, place0) << "type " << type;
        EXPECT_EQ(head.places[0], place0) << "type " << type;
    }
}

TEST(NozzleTables, RowCycleTypesFeedEveryNozzleFromLineOne)
{
    struct Case {
        uint32_t type;
        int nozzle;
        NozzleEntry entry;
    };
    // In each case the line offset equals the nozzle number and only the row varies. Type 21 steps
    // down four rows per nozzle: nozzles 30, 31 and 32 lie in rows 10, 6 and 2, with offsets 520,
    // 330 and 140 from its row list.
    const Case cases[] = {
        {10, 17, {17, 1, 17, 4, 94}}, {10, 0, {0, 1, 0, 15, 364}}, {10, 2655, {2655, 1, 2655, 0, 0}},
        {22, 5, {5, 1, 5, 0, 0}},     {22, 0, {0, 1, 0, 12, 348}},
        {21, 30, {30, 1, 30, 10, 520}}, {21, 31, {31, 1, 31, 6, 330}}, {21, 32, {32, 1, 32, 2, 140}},
    };
    for (const Case& c : cases) {
        const NozzleEntry& e = headOf(c.type).descriptor->nozzles[c.nozzle];
        const std::string where = "type " + std::to_string(c.type) + " nozzle " + std::to_string(c.nozzle);
        EXPECT_EQ(e.index, c.entry.index) << where;
        EXPECT_EQ(e.sourceLine, c.entry.sourceLine) << where;
        EXPECT_EQ(e.lineOffset, c.entry.lineOffset) << where;
        EXPECT_EQ(e.row, c.entry.row) << where;
        EXPECT_EQ(e.rowOffset, c.entry.rowOffset) << where;
    }
}

TEST(NozzleTables, Type7NumbersTheOccupiedPositions)
{
    const HeadDescriptor& d = *headOf(7).descriptor;
    // Position 0 is nozzle 0 in row 0; positions 1 to 7 are empty; position 8
    // is nozzle 1 in row 1.
    EXPECT_EQ(d.nozzles[0].lineOffset, 0);
    EXPECT_EQ(d.nozzles[0].row, 0);
    // Nozzle numbers skip empty positions but line offsets do not: 2656 nozzles spread over 2754
    // positions, so the offset cannot be derived from the nozzle number.
    EXPECT_EQ(d.nozzles[1].lineOffset, 8);
    EXPECT_EQ(d.nozzles[1].row, 1);
    EXPECT_EQ(d.nozzles[1].rowOffset, 18);
    // 2656 nozzles in ascending positions up to 2753.
    for (int32_t i = 1; i < d.nozzleCount; ++i)
        ASSERT_GT(d.nozzles[i].lineOffset, d.nozzles[i - 1].lineOffset) << i;
    EXPECT_LE(d.nozzles[d.nozzleCount - 1].lineOffset, 2753);

    // Byte 663 holds the nozzles at positions 752, 673, 2080 and 2001.
    const int32_t positions[4] = {752, 673, 2080, 2001};
    const int32_t shifts[4] = {6, 4, 2, 0};
    // The place tables are indexed by nozzle, so each position is first turned back into its
    // nozzle number. Positions ascend strictly, so at most one nozzle matches.
    for (int k = 0; k < 4; ++k) {
        int found = -1;
        for (int32_t i = 0; i < d.nozzleCount; ++i) {
            if (d.nozzles[i].lineOffset == positions[k])
                found = i;
        }
        // Must stop the test here, as found would otherwise index the tables with -1.
        ASSERT_GE(found, 0) << positions[k];
        EXPECT_EQ(d.byteIndex[found], 663);
        EXPECT_EQ(d.bitShift[found], shifts[k]);
    }
}

} // namespace
