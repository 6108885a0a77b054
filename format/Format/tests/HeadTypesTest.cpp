// The exported records, the head type table, device selection and the two
// assignment exports.

#include "FormatTestSupport.h"

#include "Format/HeadColumns.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using formattest::FormatTest;

// ---------------------------------------------------------------------------
// Record layouts as callers on the other side of the boundary read them.

static_assert(sizeof(HeadDescriptor) == 296);
static_assert(offsetof(HeadDescriptor, mark) == 0);
static_assert(offsetof(HeadDescriptor, variant) == 4);
static_assert(offsetof(HeadDescriptor, size) == 8);
static_assert(offsetof(HeadDescriptor, type) == 12);
static_assert(offsetof(HeadDescriptor, name) == 16);
// The name field runs from byte 16 up to here, so it is a fixed block of 128 bytes inside the
// record and not a pointer to text.
static_assert(offsetof(HeadDescriptor, nozzleCount) == 144);
static_assert(offsetof(HeadDescriptor, channelCount) == 148);
static_assert(offsetof(HeadDescriptor, rowCount) == 152);
static_assert(offsetof(HeadDescriptor, geometryA) == 156);
static_assert(offsetof(HeadDescriptor, geometryB) == 160);
static_assert(offsetof(HeadDescriptor, bitsPerPixel) == 164);
static_assert(offsetof(HeadDescriptor, columnBytes) == 168);
static_assert(offsetof(HeadDescriptor, nozzlesPerChannel) == 172);
static_assert(offsetof(HeadDescriptor, geometryC) == 176);
static_assert(offsetof(HeadDescriptor, geometryD) == 180);
static_assert(offsetof(HeadDescriptor, rowsPerChannel) == 184);
static_assert(offsetof(HeadDescriptor, geometryE) == 188);
// Tables are held as 8-byte pointers, so these offsets hold on a 64-bit build only. The int32
// fields between pointers come in even numbers, which keeps each pointer on a multiple of 8
// without hidden padding: geometryF and geometryG fill 200 to 207 before tableB at 208.
static_assert(offsetof(HeadDescriptor, tableA) == 192);
static_assert(offsetof(HeadDescriptor, geometryF) == 200);
static_assert(offsetof(HeadDescriptor, geometryG) == 204);
static_assert(offsetof(HeadDescriptor, tableB) == 208);
static_assert(offsetof(HeadDescriptor, tableC) == 216);
static_assert(offsetof(HeadDescriptor, geometryH) == 224);
static_assert(offsetof(HeadDescriptor, geometryI) == 228);
static_assert(offsetof(HeadDescriptor, geometryJ) == 232);
static_assert(offsetof(HeadDescriptor, geometryK) == 236);
static_assert(offsetof(HeadDescriptor, rowOffsets) == 240);
static_assert(offsetof(HeadDescriptor, rowPhases) == 248);
static_assert(offsetof(HeadDescriptor, nozzles) == 256);
static_assert(offsetof(HeadDescriptor, byteIndex) == 264);
static_assert(offsetof(HeadDescriptor, bitShift) == 272);
static_assert(offsetof(HeadDescriptor, tableD) == 280);
static_assert(offsetof(HeadDescriptor, reserved) == 288);

// Five 4-byte fields with no padding. Callers that step through the nozzle table themselves depend
// on this stride of 20.
static_assert(sizeof(NozzleEntry) == 20);
static_assert(offsetof(NozzleEntry, index) == 0);
static_assert(offsetof(NozzleEntry, sourceLine) == 4);
static_assert(offsetof(NozzleEntry, lineOffset) == 8);
static_assert(offsetof(NozzleEntry, row) == 12);
static_assert(offsetof(NozzleEntry, rowOffset) == 16);

static_assert(offsetof(ShiftRecord, size) == 0);
static_assert(offsetof(ShiftRecord, marginBefore) == 4);
static_assert(offsetof(ShiftRecord, marginAfter) == 8);
static_assert(offsetof(ShiftRecord, mode) == 12);
static_assert(offsetof(ShiftRecord, groupBytes) == 16);
static_assert(offsetof(ShiftRecord, shifts) == 20);
static_assert(sizeof(ShiftRecord::shifts) == 12800);
// The field sits directly behind the shift array, 20 + 12800 = 12820, so changing the length of
// the array would move it for callers built against the old layout.
static_assert(offsetof(ShiftRecord, scanWindow) == 12820);

// 1600 bytes are 400 words of 4 bytes: a header of 16 words and 24 entries of 16 words, as
// InformationBlockIsOneStaticBlock walks them.
static_assert(sizeof(DllInfo) == 1600);

// No exception leaves an entry point.
static_assert(noexcept(API_Format_CreateDevice(0, nullptr)));
// The noexcept operator does not evaluate its operand, so none of these calls runs and the null
// and zero arguments only serve to pick the signature.
static_assert(noexcept(API_Format_GetDevice(0)));
static_assert(noexcept(API_Format_DeleteDevice()));
static_assert(noexcept(API_Format_GetHeadInfo(0, nullptr)));
static_assert(noexcept(API_Format_GetDLLInfo()));
static_assert(noexcept(API_Format_AssignMultiHeadNozzleXOffset(nullptr, nullptr, nullptr, 0)));
static_assert(noexcept(API_Format_AssignMultiHeadNozzleSrcLine(nullptr, nullptr, nullptr, 0, 0)));
static_assert(noexcept(API_Format_Perform(0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr)));

// ---------------------------------------------------------------------------
// The head types.

struct HeadRow {
    uint32_t type;
    const char* name;
    int32_t nozzleCount;
    // Bytes per column before any rounding to an alignment. It is expected both in columnBytes and
    // in the second element of the caller's sizes array.
    int32_t natural;
    // The letters match the geometry fields of the descriptor, a for geometryA up to k for
    // geometryK. There is no e because geometryE is expected to be 0 for every type. The rows
    // below are filled by position, so a new field must keep this order.
    int32_t variant, channelCount, rowCount, a, b, perChannel, c, d, rowsPerChannel, f, g, h, i, j, k;
};

// In each row nozzleCount is channelCount times perChannel, and rowCount is channelCount times
// rowsPerChannel. The natural size is often two bits per nozzle, 3200 * 2 / 8 = 800 for type 2,
// but not for types 15, 18, 19, 20 and 21: type 18 takes 708 bytes where 1680 nozzles would need
// 420. The leading space in the names of types 8 and 14 is part of the expected text.
const HeadRow kHeads[] = {
    {2, "EPSON-I3200-600dpi", 3200, 800, 0, 4, 8, 600, 600, 800, 800, 600, 2, 1, 800, 300, 400, 2, 8},
    {4, "Ricoh-Gen5-600dpi", 1280, 320, 0, 4, 4, 600, 600, 320, 8, 150, 1, 1, 320, 150, 320, 1, 4},
    {6, "Ricoh-TH5241-300dpi", 1280, 320, 0, 4, 4, 300, 300, 320, 320, 300, 1, 1, 320, 300, 320, 1, 4},
    {7, "Jingci-600dpi", 2656, 664, 0, 1, 32, 600, 600, 2656, 2754, 600, 32, 1, 2656, 600, 2656, 32, 32},
    {8, " FUJIFILM-SG1024-200dpi2color", 1024, 256, 0, 2, 8, 300, 200, 512, 512, 200, 4, 1, 512, 50, 128, 4, 8},
    {10, "Jingci-600dpi-katana", 2656, 664, 0, 1, 16, 600, 600, 2656, 2656, 600, 16, 1, 2656, 600, 2656, 16, 16},
    {11, "Brother-BB106-600dpi", 1680, 420, 100, 2, 24, 600, 600, 840, 840, 600, 12, 1, 840, 50, 70, 12, 24},
    {12, "Ricoh-TH6310F-600dpi", 1600, 400, 0, 1, 16, 600, 600, 1600, 1576, 600, 16, 2, 800, 75, 100, 8, 8},
    {13, "Brother-BB103-300dpi", 1680, 420, 0, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24},
    {14, " FUJIFILM-SG1024-400dpi1color", 1024, 256, 0, 1, 8, 300, 400, 1024, 1024, 400, 8, 1, 1024, 50, 128, 8, 8},
    {15, "EPSON-I1600-300dpi", 1600, 800, 0, 4, 4, 600, 600, 400, 400, 300, 1, 1, 400, 300, 400, 2, 4},
    {17, "shower8", 8, 2, 0, 1, 8, 615, 13, 8, 8, 13, 8, 1, 8, 13, 1, 8, 8},
    {18, "Brother-BB103nostd-300dpi", 1680, 708, 0, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24},
    {19, "Brother-BB106nostd-600dpi", 1680, 708, 0, 2, 24, 600, 600, 840, 840, 600, 12, 1, 840, 50, 70, 12, 24},
    {20, "Brother-BB103QV47-300dpi", 1680, 708, 1, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24},
    {21, "Jingci-1200dpi-katana", 5116, 1660, 0, 1, 32, 1200, 1200, 5116, 5116, 1200, 32, 1, 5116, 1200, 5116, 32,
     32},
    {22, "Jingci-600dpi-katana-b24sq", 2656, 664, 0, 1, 16, 600, 600, 2656, 2656, 600, 16, 1, 2656, 600, 2656, 16,
     16},
    {10000, "A3-300dpi", 3200, 800, 0, 8, 8, 600, 600, 400, 400, 600, 1, 1, 400, 300, 400, 2, 8},
};

// A fixture of its own because its parameter is a whole table row, while PerHeadType takes a bare
// type number. The reset is still needed, since the descriptors are shared by all tests in the
// process and keep a changed columnBytes.
class HeadTypeTable : public ::testing::TestWithParam<HeadRow> {
protected:
    void TearDown() override { formattest::resetLibrary(); }
};

// Reads one record through GetHeadInfo and compares it field by field with the table row, then
// selects the same type and expects the identical pointer back. Both calls must hand out the one
// record of the library and not a copy.
TEST_P(HeadTypeTable, DescriptorCarriesTheHeadData)
{
    const HeadRow& e = GetParam();
    // The first element is the alignment passed in, the second receives the natural size.
    // Alignment 1 rounds nothing, so columnBytes can be compared with the natural size too, and
    // the -1 shows whether the second element was written at all.
    int sizes[2] = {1, -1};
    const HeadDescriptor* d = API_Format_GetHeadInfo(e.type, sizes);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(sizes[1], e.natural);
    EXPECT_EQ(d->columnBytes, e.natural);
    EXPECT_EQ(format::NaturalColumnBytes(e.type), e.natural) << "the size a program reads without the library";
    EXPECT_EQ(d->mark, 100);
    EXPECT_EQ(d->size, 296);
    EXPECT_EQ(d->type, static_cast<int32_t>(e.type));
    EXPECT_STREQ(d->name, e.name);
    // Starts at the terminator and covers the rest of the 128 bytes, so no leftover text reaches a
    // caller that copies the whole field. ASSERT stops at the first bad byte instead of reporting
    // each one.
    for (size_t k = std::strlen(e.name); k < sizeof d->name; ++k)
        ASSERT_EQ(d->name[k], 0) << "name byte " << k;
    EXPECT_EQ(d->nozzleCount, e.nozzleCount);
    EXPECT_EQ(d->bitsPerPixel, 2);
    EXPECT_EQ(d->variant, e.variant);
    EXPECT_EQ(d->channelCount, e.channelCount);
    EXPECT_EQ(d->rowCount, e.rowCount);
    EXPECT_EQ(d->geometryA, e.a);
    EXPECT_EQ(d->geometryB, e.b);
    EXPECT_EQ(d->nozzlesPerChannel, e.perChannel);
    EXPECT_EQ(d->geometryC, e.c);
    EXPECT_EQ(d->geometryD, e.d);
    EXPECT_EQ(d->rowsPerChannel, e.rowsPerChannel);
    EXPECT_EQ(d->geometryE, 0);
    EXPECT_EQ(d->geometryF, e.f);
    EXPECT_EQ(d->geometryG, e.g);
    EXPECT_EQ(d->geometryH, e.h);
    EXPECT_EQ(d->geometryI, e.i);
    EXPECT_EQ(d->geometryJ, e.j);
    EXPECT_EQ(d->geometryK, e.k);
    for (uint8_t byte : d->reserved)
        EXPECT_EQ(byte, 0);
    // Only the presence of the tables is checked for every type. Selected contents are pinned in
    // KnownRowOffsets and in the nozzle table tests.
    for (const int32_t* table : {d->tableA, d->tableB, d->tableC, d->tableD, d->rowOffsets, d->rowPhases})
        EXPECT_NE(table, nullptr);

    // Selecting the type makes this same record the current device.
    EXPECT_EQ(API_Format_CreateDevice(e.type, nullptr), 1);
    EXPECT_EQ(API_Format_GetDevice(static_cast<int>(e.type)), d);
}

// The type number names each case, because GoogleTest accepts only letters, digits and underscores
// there and the head names contain hyphens and spaces.
INSTANTIATE_TEST_SUITE_P(AllTypes, HeadTypeTable, ::testing::ValuesIn(kHeads),
                         [](const auto& info) { return "Type" + std::to_string(info.param.type); });

// The numbers are gaps and neighbours of the known types, plus both ends of the unsigned range. A
// refused type must return 0 or null and leave the sizes alone, yet it still drops the device that
// was current before the call.
TEST_F(FormatTest, NumbersThatAreNoHeadTypeSelectNothing)
{
    for (unsigned type : {0u, 1u, 3u, 5u, 9u, 16u, 23u, 9999u, 10001u, 0xFFFFFFFFu}) {
        // Type 2 is selected again in each round. Without it the device would already be gone
        // after the first refused number, and the later rounds could not show that the call clears
        // it.
        ASSERT_EQ(API_Format_CreateDevice(2, nullptr), 1);
        int sizes[2] = {64, -7};
        EXPECT_EQ(API_Format_CreateDevice(type, sizes), 0) << type;
        EXPECT_EQ(sizes[0], 64);
        EXPECT_EQ(sizes[1], -7) << "sizes are left untouched";
        EXPECT_EQ(API_Format_GetDevice(2), nullptr) << "the earlier device is cleared";
        EXPECT_EQ(API_Format_GetHeadInfo(type, sizes), nullptr) << type;
        EXPECT_EQ(sizes[1], -7);
        EXPECT_EQ(format::NaturalColumnBytes(type), 0) << type;
    }
}

// The stride becomes the next multiple of the alignment, while the caller is told the natural
// size: 800 with alignment 64 gives 13 * 64 = 832 in columnBytes and 800 in sizes[1]. GetDevice
// answers only for the type that is current, so asking for type 4 yields null.
TEST_F(FormatTest, CreateDeviceRoundsTheColumnUpToTheAlignment)
{
    int sizes[2] = {64, 0};
    EXPECT_EQ(API_Format_CreateDevice(2, sizes), 1);
    EXPECT_EQ(sizes[1], 800);
    HeadDescriptor* d = API_Format_GetDevice(2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->columnBytes, 832);
    EXPECT_EQ(API_Format_GetDevice(4), nullptr);

    // Without sizes the stride stays; the next rounding starts from the
    // natural size, not from the rounded one.
    EXPECT_EQ(API_Format_CreateDevice(2, nullptr), 1);
    EXPECT_EQ(d->columnBytes, 832);
    int three[2] = {3, 0};
    EXPECT_EQ(API_Format_CreateDevice(2, three), 1);
    // 801 is 267 * 3, the next multiple of 3 above the natural 800. Rounding the stored 832
    // instead would have given 834.
    EXPECT_EQ(d->columnBytes, 801);
    EXPECT_EQ(three[1], 800);
}

// An alignment of 0 or below would divide by zero (or round with a negative
// step); it leaves the natural size instead.
TEST_F(FormatTest, AlignmentOfZeroOrBelowKeepsTheNaturalSize)
{
    for (int alignment : {0, -1, -64}) {
        int sizes[2] = {alignment, 0};
        ASSERT_EQ(API_Format_CreateDevice(2, sizes), 1) << alignment;
        EXPECT_EQ(sizes[1], 800);
        EXPECT_EQ(API_Format_GetDevice(2)->columnBytes, 800) << alignment;

        // GetHeadInfo takes the same pair and must follow the same rule, checked here on a record
        // other than the current device.
        int info[2] = {alignment, 0};
        const HeadDescriptor* d = API_Format_GetHeadInfo(13, info);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(info[1], 420);
        EXPECT_EQ(d->columnBytes, 420) << alignment;
    }
}

// GetHeadInfo shares the stride rewrite with CreateDevice but must not select anything. Type 4
// stays current throughout, even after type 2's record has been looked up and rewritten.
TEST_F(FormatTest, GetHeadInfoRewritesTheStrideButKeepsTheCurrentDevice)
{
    ASSERT_EQ(API_Format_CreateDevice(4, nullptr), 1);
    const HeadDescriptor* two = API_Format_GetHeadInfo(2, nullptr);
    const HeadDescriptor* a3 = API_Format_GetHeadInfo(10000, nullptr);
    ASSERT_NE(two, nullptr);
    ASSERT_NE(a3, nullptr);
    EXPECT_EQ(two->type, 2);
    EXPECT_EQ(a3->type, 10000);
    EXPECT_NE(API_Format_GetDevice(4), nullptr);

    // The records are writable: the rewrite lands in the very record callers hold.
    int sizes[2] = {64, 0};
    EXPECT_EQ(API_Format_GetHeadInfo(2, sizes), two);
    // The pointer is const for this caller, but the record behind it is shared and has just
    // changed from 800 to 832. A stride read earlier must not be cached across such a call.
    EXPECT_EQ(two->columnBytes, 832);
    EXPECT_NE(API_Format_GetDevice(4), nullptr);
    EXPECT_EQ(API_Format_GetDevice(2), nullptr);
}

// The return value tells whether there was a device to clear, 1 the first time and 0 the second.
TEST_F(FormatTest, DeleteDeviceClearsOnceAndKeepsTheRewrittenStride)
{
    int sizes[2] = {64, 0};
    ASSERT_EQ(API_Format_CreateDevice(2, sizes), 1);
    const HeadDescriptor* d = API_Format_GetDevice(2);
    EXPECT_EQ(API_Format_DeleteDevice(), 1);
    EXPECT_EQ(API_Format_DeleteDevice(), 0);
    EXPECT_EQ(API_Format_GetDevice(2), nullptr);
    // The record belongs to the library and outlives the device, so d can still be read here and
    // still holds 832. This is why resetLibrary restores columnBytes itself as well as deleting
    // the device.
    EXPECT_EQ(d->columnBytes, 832);
}

// Two calls must return the same address, so callers do not own or free the block. Its first
// header word repeats the size in bytes, 1600, and its fifth gives the number of entries, 24.
TEST_F(FormatTest, InformationBlockIsOneStaticBlock)
{
    const DllInfo* info = API_Format_GetDLLInfo();
    ASSERT_EQ(info, API_Format_GetDLLInfo());
    // Only five values are given. The remaining eleven are zero by initialisation, so the loop
    // also requires header words 5 to 15 to be 0.
    const int32_t header[16] = {1600, 122, 97, 100, 24};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(info->words[k], header[k]) << "header word " << k;
    // Seventeen entries are filled and the last seven must be zero. The order is part of what is
    // checked and is not ascending. The list is not the set of selectable types: it has 16, which
    // CreateDevice refuses, and lacks 20 and 21.
    const int32_t listed[24] = {11, 12, 2, 6, 13, 7, 8, 14, 15, 16, 17, 18, 19, 4, 10, 22, 10000};
    for (int entry = 0; entry < 24; ++entry) {
        for (int k = 0; k < 16; ++k) {
            const int32_t expected = k == 0 ? listed[entry] : 0;
            EXPECT_EQ(info->words[16 + 16 * entry + k], expected) << "entry " << entry << " word " << k;
        }
    }
    // Entry 9 starts at word 16 + 16 * 9 = 160 and names type 16.
    EXPECT_EQ(info->words[16 + 16 * 9], 16);
}

// ---------------------------------------------------------------------------
// Row offsets and nozzle rows the boards fix.

TEST_F(FormatTest, KnownRowOffsets)
{
    struct Case {
        uint32_t type;
        std::vector<int32_t> offsets;
    };
    // Some lists follow a pattern that helps when checking an edit: type 13 alternates steps of 50
    // and 5, type 21 repeats four rows every 190 and type 22 every 116. Type 10 looks alike but is
    // uneven, its groups starting at 0, 94, 186 and 280, so it cannot be generated from one
    // period.
    const Case cases[] = {
        {2, {0, 24, 192, 216, 384, 408, 576, 600}},
        {4, {0, 13, 279, 292}},
        {13, {0, 50, 55, 105, 110, 160, 165, 215, 220, 270, 275, 325, 330, 380, 385, 435, 440, 490, 495, 545, 550, 600,
              605, 655}},
        {15, {0, 24, 192, 216}},
        {7, {0,   18,  60,  72,  78,  90,  106, 124, 130, 142, 148, 160, 164, 176, 182, 194,
             202, 214, 220, 232, 236, 248, 254, 266, 272, 290, 306, 318, 324, 336, 378, 396}},
        {10, {0, 20, 64, 84, 94, 114, 158, 178, 186, 206, 250, 270, 280, 300, 344, 364}},
        {21, {0,   40,  140, 180, 190, 230, 330,  370,  380,  420,  520,  560,  570,  610,  710,  750,
              760, 800, 900, 940, 950, 990, 1090, 1130, 1140, 1180, 1280, 1320, 1330, 1370, 1470, 1510}},
        {22, {0, 20, 84, 104, 116, 136, 200, 220, 232, 252, 316, 336, 348, 368, 432, 452}},
    };
    for (const Case& c : cases) {
        const HeadDescriptor* d = API_Format_GetHeadInfo(c.type, nullptr);
        ASSERT_NE(d, nullptr);
        // The count has to match before the loop, which reads rowOffsets up to the length of the
        // expected list.
        ASSERT_EQ(static_cast<size_t>(d->rowCount), c.offsets.size()) << c.type;
        for (size_t r = 0; r < c.offsets.size(); ++r)
            EXPECT_EQ(d->rowOffsets[r], c.offsets[r]) << "type " << c.type << " row " << r;
    }
}

TEST_F(FormatTest, Type2NozzleRowsTakeTurns)
{
    struct Case {
        int nozzle;
        NozzleEntry entry;
    };
    // The entry values are index, source line, line offset, row and row offset. The last one
    // repeats the row's value from KnownRowOffsets, such as 192 for row 2.
    const Case cases[] = {
        {0, {0, 3, 0, 0, 0}}, {1, {1, 4, 1, 1, 24}}, {2, {2, 2, 0, 2, 192}},
        {3, {3, 1, 1, 3, 216}}, {8, {8, 3, 2, 0, 0}},
    };
    const HeadDescriptor* d = API_Format_GetHeadInfo(2, nullptr);
    for (const Case& c : cases) {
        const NozzleEntry& e = d->nozzles[c.nozzle];
        EXPECT_EQ(e.index, c.entry.index);
        EXPECT_EQ(e.sourceLine, c.entry.sourceLine) << c.nozzle;
        EXPECT_EQ(e.lineOffset, c.entry.lineOffset) << c.nozzle;
        EXPECT_EQ(e.row, c.entry.row) << c.nozzle;
        EXPECT_EQ(e.rowOffset, c.entry.rowOffset) << c.nozzle;
    }
}

// ---------------------------------------------------------------------------
// The assignment exports.

TEST_F(FormatTest, SourceLinesPointIntoTheChannelLines)
{
    // Each head gets its own four channel buffers, so a pointer taken from the wrong head or
    // channel cannot match the expected address.
    const HeadDescriptor* d = API_Format_GetHeadInfo(2, nullptr);
    const int lineBytes = 100;
    std::vector<uint8_t> lines[2][4];
    uint8_t* channels[2][4];
    uint8_t* const* channelLists[2] = {channels[0], channels[1]};
    std::vector<uint8_t*> nozzles[2];
    uint8_t** nozzleLists[2];
    for (int h = 0; h < 2; ++h) {
        for (int c = 0; c < 4; ++c) {
            // One line of 100 bytes for each of the channel's 800 nozzles. The buffers must not be
            // resized after this, since channels keeps raw pointers into them.
            lines[h][c].resize(static_cast<size_t>(lineBytes) * d->nozzlesPerChannel);
            channels[h][c] = lines[h][c].data();
        }
        nozzles[h].assign(static_cast<size_t>(d->nozzleCount), nullptr);
        nozzleLists[h] = nozzles[h].data();
    }
    API_Format_AssignMultiHeadNozzleSrcLine(nozzleLists, channelLists, d, 2, lineBytes);

    EXPECT_EQ(nozzles[0][1], channels[0][3] + 100);
    for (int h = 0; h < 2; ++h) {
        for (int i = 0; i < d->nozzleCount; ++i) {
            const NozzleEntry& e = d->nozzles[i];
            ASSERT_EQ(nozzles[h][static_cast<size_t>(i)],
                      channels[h][e.sourceLine - 1] + static_cast<ptrdiff_t>(lineBytes) * e.lineOffset)
                << "head " << h << " nozzle " << i;
        }
    }
}

TEST_F(FormatTest, XOffsetsFollowTheNozzleRows)
{
    // Type 15's nozzles use eight row indexes while it carries four rows.
    for (uint32_t type : {4u, 15u}) {
        const HeadDescriptor* d = API_Format_GetHeadInfo(type, nullptr);
        int rowOffsets[2][8];
        for (int h = 0; h < 2; ++h) {
            // The value encodes where it came from: 2005 can only be head 1, row 5. Swapped heads
            // or rows therefore show up in the number itself.
            for (int r = 0; r < 8; ++r)
                rowOffsets[h][r] = 1000 * (h + 1) + r;
        }
        int* rowLists[2] = {rowOffsets[0], rowOffsets[1]};
        std::vector<int> offsets[2];
        int* offsetLists[2];
        for (int h = 0; h < 2; ++h) {
            // No expected offset is negative, so a nozzle the call skipped keeps -1 and fails
            // below.
            offsets[h].assign(static_cast<size_t>(d->nozzleCount), -1);
            offsetLists[h] = offsets[h].data();
        }
        API_Format_AssignMultiHeadNozzleXOffset(offsetLists, rowLists, d, 2);
        for (int h = 0; h < 2; ++h) {
            for (int i = 0; i < d->nozzleCount; ++i)
                ASSERT_EQ(offsets[h][static_cast<size_t>(i)], 1000 * (h + 1) + d->nozzles[i].row)
                    << "type " << type << " head " << h << " nozzle " << i;
        }
        // No head, nothing written.
        API_Format_AssignMultiHeadNozzleXOffset(nullptr, nullptr, d, 0);
        // A negative head count must behave like zero. The lists are null, so entering the loop
        // even once would dereference them.
        API_Format_AssignMultiHeadNozzleSrcLine(nullptr, nullptr, d, -1, 10);
    }
}

} // namespace
