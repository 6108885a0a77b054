/*
 * Pins the memory layout of the two records shared with the pass library. The tables hold each
 * field's offset and size as literals, and CheckLayout compares them with what the compiler made
 * of the structs while walking the fields in memory order. A further test looks at raw bytes: a
 * fresh record must be zero throughout, and stored numbers must appear at the literal offsets in
 * little-endian order. A field that is added, moved or resized in a struct needs its table entry
 * changed with it, and the library must agree with the new place.
 */
#include "EkBandweaveParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// offset and size are taken from the compiler, the expected pair from the literals; name serves
// the failure messages.
struct FieldCase {
    const char* name;
    size_t offset;
    size_t size;
    size_t expectedOffset;
    size_t expectedSize;
};

// The first column is the field's own name as text. offsetof is fully defined for standard-layout
// types only, so the records have to stay plain data without virtual functions.
#define IN_FIELD(f, off, sz) {#f, offsetof(BandweaveInputParams, f), sizeof(BandweaveInputParams::f), off, sz}
#define STEP_FIELD(f, off, sz) {#f, offsetof(BandweaveStepTable, f), sizeof(BandweaveStepTable::f), off, sz}

// Every byte of the record, named or reserved, in the library's order.
const FieldCase kInputFields[] = {
    IN_FIELD(passDivideTimes, 0x000000, 8),
    IN_FIELD(inkGroupsSum, 0x000008, 8),
    IN_FIELD(inkGroupPassOrder, 0x000010, 8 * 512),
    IN_FIELD(inkGroupPrnColor, 0x001010, 8 * 512),
    IN_FIELD(inkGroupYCoverRange, 0x002010, 8),
    IN_FIELD(inkGroupYOffset, 0x002018, 8 * 512),
    IN_FIELD(headType, 0x003018, 8),
    IN_FIELD(headsSum, 0x003020, 8),
    IN_FIELD(headColors, 0x003028, 8),
    IN_FIELD(headInkSacColor, 0x003030, 8 * 256 * 32),
    IN_FIELD(headColorInkGroupOrder, 0x013030, 8 * 256 * 32),
    IN_FIELD(headColorStartY, 0x023030, 8 * 256 * 32),
    IN_FIELD(headColorStartYInInkGroup, 0x033030, 8 * 256 * 32),
    IN_FIELD(headColorEffectYCoverRange, 0x043030, 8 * 256 * 32),
    IN_FIELD(headXOffset, 0x053030, 8 * 256),
    IN_FIELD(headChanXAlignL_to_R, 0x053830, 8 * 256 * 128),
    IN_FIELD(headChanXAlignR_to_L, 0x093830, 8 * 256 * 128),
    IN_FIELD(prnXDPI, 0x0D3830, 8),
    IN_FIELD(passXDPI, 0x0D3838, 8),
    IN_FIELD(prnYDPI, 0x0D3840, 8),
    IN_FIELD(prnBits, 0x0D3848, 8),
    IN_FIELD(passBits, 0x0D3850, 8),
    IN_FIELD(prnColors, 0x0D3858, 8),
    IN_FIELD(prnWidth, 0x0D3860, 8),
    IN_FIELD(prnBytesPerLine, 0x0D3868, 8),
    IN_FIELD(prnEndianMode, 0x0D3870, 8),
    IN_FIELD(boardsSum, 0x0D3878, 8),
    IN_FIELD(boardHeads, 0x0D3880, 8 * 64),
    IN_FIELD(boardHeadOrder, 0x0D3A80, 8 * 64 * 256),
    IN_FIELD(jumpEmpty, 0x0F3A80, 1),
    IN_FIELD(bidiPrint, 0x0F3A81, 1),
    IN_FIELD(startDir, 0x0F3A84, 4),
    IN_FIELD(formatDown, 0x0F3A88, 1),
    IN_FIELD(zeroXOffsetRasterPos, 0x0F3A90, 8),
    IN_FIELD(rasterPosAlignment, 0x0F3A98, 8),
    IN_FIELD(reserveSlices, 0x0F3AA0, 8),
    IN_FIELD(formatSetting, 0x0F3AA8, 128),
    IN_FIELD(bidiXAlign, 0x0F3B28, 8),
    IN_FIELD(pTopSoftenTemp, 0x0F3B30, 8),
    IN_FIELD(pBottomSoftenTemp, 0x0F3B38, 8),
    IN_FIELD(softenDots, 0x0F3B40, 8),
    IN_FIELD(softenTempBytes, 0x0F3B48, 8),
    IN_FIELD(pHeadTopSoftenTemp, 0x0F3B50, 8 * 256),
    IN_FIELD(headTopSoftenDots, 0x0F4350, 8 * 256),
    IN_FIELD(headTopSoftenTempBytes, 0x0F4B50, 8 * 256),
    IN_FIELD(pHeadBottomSoftenTemp, 0x0F5350, 8 * 256),
    IN_FIELD(headBottomSoftenDots, 0x0F5B50, 8 * 256),
    IN_FIELD(headBottomSoftenTempBytes, 0x0F6350, 8 * 256),
    IN_FIELD(softenReserved, 0x0F6B50, 32768),
    IN_FIELD(headOverlapZoneSoftenDots, 0x0FEB50, 8 * 256 * 8),
    IN_FIELD(headOverlapZoneSoftenTempBytes, 0x102B50, 8 * 256 * 8),
    IN_FIELD(stripLSpacingMM, 0x106B50, 8),
    IN_FIELD(stripLWidthMM, 0x106B58, 8),
    IN_FIELD(stripRSpacingMM, 0x106B60, 8),
    IN_FIELD(stripRWidthMM, 0x106B68, 8),
    IN_FIELD(stepTable, 0x106B70, 8),
    IN_FIELD(stepTableReserved, 0x106B78, 8),
    IN_FIELD(stripMarker, 0x106B80, 1),
    IN_FIELD(colorStripPercent, 0x106B88, 8),
    IN_FIELD(colorStripReserved, 0x106B90, 8),
    IN_FIELD(printColors, 0x106B98, 8),
    IN_FIELD(printColorMap, 0x106BA0, 8 * 1536),
    IN_FIELD(printColorMapReserved, 0x109BA0, 25),
    IN_FIELD(jumpMarker, 0x109BB9, 1),
    IN_FIELD(jumpReserved, 0x109BBA, 1),
    IN_FIELD(jumpEmptyX, 0x109BBB, 1),
    IN_FIELD(brokenPinsReserved, 0x109BBC, 0x10BBD0 - 0x109BBC),
    IN_FIELD(brokenPins, 0x10BBD0, 4),
    IN_FIELD(brokenPinHead, 0x10BBD4, 4 * 10000),
    IN_FIELD(brokenPinColor, 0x115814, 4 * 10000),
    IN_FIELD(brokenPinLine, 0x11F454, 4 * 10000),
    IN_FIELD(imageJob, 0x129094, 1),
    IN_FIELD(openUVFunction, 0x129095, 1),
    IN_FIELD(UVRightXOffsetInch, 0x129098, 8),
    IN_FIELD(UVLeftXOffsetInch, 0x1290A0, 8),
    IN_FIELD(UVMinYStepInch, 0x1290A8, 8),
    IN_FIELD(reversePrint, 0x1290B0, 1),
    IN_FIELD(openMultiPassLayer, 0x1290B1, 1),
    IN_FIELD(passLayerNumber, 0x1290B4, 4),
    IN_FIELD(openInkGroupPassLayer, 0x1290B8, 1024 * 256),
    IN_FIELD(tailReserved, 0x1690B8, 32),
};

// The two reserved blocks have odd sizes because they follow one-byte flags: 0x1419 + 25165827 =
// 0x180141C, where useCustSoften sits, and 0x180141D + 2105347 = 27276320, the size of the table.
const FieldCase kStepFields[] = {
    STEP_FIELD(periodPasses, 0x0000000, 8),
    STEP_FIELD(periodCount, 0x0000008, 8),
    STEP_FIELD(startYStep, 0x0000010, 8),
    STEP_FIELD(stepDots, 0x0000018, 8 * 256),
    STEP_FIELD(stepReserved, 0x0000818, 8 * 256),
    STEP_FIELD(stepDir, 0x0001018, 4 * 256),
    STEP_FIELD(useCustNozzleRange, 0x0001418, 1),
    STEP_FIELD(custNozzleRangeReserved, 0x0001419, 25165827),
    STEP_FIELD(useCustSoften, 0x180141C, 1),
    STEP_FIELD(custSoftenReserved, 0x180141D, 2105347),
};

// Each field where the library reads it, and the fields in order without
// overlap, ending inside the record: a padding byte the compiler adds where
// the library has none shows up as a field past its place.
template <size_t N>
void CheckLayout(const FieldCase (&fields)[N], size_t recordSize)
{
    // End of the field before, so the walk relies on the table being in memory order; an entry out
    // of order would be reported as an overlap.
    size_t previousEnd = 0;
    for (const FieldCase& f : fields) {
        EXPECT_EQ(f.offset, f.expectedOffset) << f.name;
        EXPECT_EQ(f.size, f.expectedSize) << f.name;
        // Greater is allowed because of alignment: bidiPrint ends at 0x0F3A82 while the four-byte
        // startDir begins at 0x0F3A84, leaving two padding bytes.
        EXPECT_GE(f.offset, previousEnd) << f.name << " overlaps the field before it";
        previousEnd = f.offset + f.size;
    }
    // Equality rules out padding at the tail. For the input record, tailReserved ends at 0x1690B8
    // + 32 = 0x1690D8, which is 1478872.
    EXPECT_EQ(previousEnd, recordSize) << "the last field ends the record";
}

TEST(BandweaveRecord, InputRecordFieldsSitWhereTheLibraryReadsThem)
{
    EXPECT_EQ(sizeof(BandweaveInputParams), 1478872u);
    CheckLayout(kInputFields, sizeof(BandweaveInputParams));
}

TEST(BandweaveRecord, StepTableFieldsSitWhereTheLibraryReadsThem)
{
    EXPECT_EQ(sizeof(BandweaveStepTable), 27276320u);
    CheckLayout(kStepFields, sizeof(BandweaveStepTable));
}

// Only alignment padding lies between named fields; the padding bytes and the
// reserved ones start out zero in a value-initialised record, and the
// numbers are stored as the library reads them (little-endian).
TEST(BandweaveRecord, AFreshRecordIsAllZeroAndFieldsStoreLittleEndian)
{
    // make_unique value-initialises, which zeroes padding as well, provided the struct has no
    // user-provided constructor. Adding one would break the all-zero checks below.
    auto record = std::make_unique<BandweaveInputParams>();
    auto steps = std::make_unique<BandweaveStepTable>();
    const auto* bytes = reinterpret_cast<const uint8_t*>(record.get());
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(BandweaveInputParams), [](uint8_t b) { return b == 0; }));
    const auto* stepBytes = reinterpret_cast<const uint8_t*>(steps.get());
    EXPECT_TRUE(std::all_of(stepBytes, stepBytes + sizeof(BandweaveStepTable), [](uint8_t b) { return b == 0; }));

    // Four different bytes, so a wrong byte order cannot go unnoticed: they must lie in memory as
    // 04 03 02 01.
    record->startDir = 0x01020304u;
    record->boardHeadOrder[1][2] = -1;
    record->brokenPinLine[9999] = 0x0A0B0C0D;
    record->stepTable = steps.get();
    steps->stepDir[255] = 1;
    const uint8_t dir[4] = {0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(std::memcmp(bytes + 0x0F3A84, dir, 4), 0);
    // Rows of 256 eight-byte entries, one row per board: [1][2] is entry 258, 2064 bytes behind
    // the start of the field. A 64-bit -1 fills its eight bytes with 0xFF.
    const size_t order = 0x0D3A80 + 8 * (256 * 1 + 2);
    EXPECT_TRUE(std::all_of(bytes + order, bytes + order + 8, [](uint8_t b) { return b == 0xFF; }));
    const uint8_t line[4] = {0x0D, 0x0C, 0x0B, 0x0A};
    EXPECT_EQ(std::memcmp(bytes + 0x11F454 + 4 * 9999, line, 4), 0);
    // Entry 9999 starts at 0x11F454 + 39996 = 0x129090 and takes four bytes, so 0x129094 must
    // still be zero.
    EXPECT_EQ(bytes[0x129094], 0) << "the last broken-pin entry ends right before imageJob";
    // Copied out byte by byte, since reading a pointer through a cast byte address would break the
    // aliasing rules.
    BandweaveStepTable* stored = nullptr;
    std::memcpy(&stored, bytes + 0x106B70, sizeof stored);
    EXPECT_EQ(stored, steps.get());
    // stepDir[255] lies at 0x1018 + 1020 = 0x1414, and its low byte comes first.
    EXPECT_EQ(stepBytes[0x1018 + 4 * 255], 1);
    EXPECT_EQ(stepBytes[0x1418], 0) << "the last direction ends right before useCustNozzleRange";
}

} // namespace
