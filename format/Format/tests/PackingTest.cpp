// API_Format_Perform: the window, the results, and each packing family on one
// nozzle with one byte of ink, forwards and mirrored, byte for byte.

#include "FormatTestSupport.h"

#include <random>
#include <string>
#include <thread>
#include <tuple>

namespace {

using formattest::Expected;
using formattest::FormatTest;
using formattest::newRecord;
using formattest::nozzleAt;
using formattest::Swath;

// Start column reported when no row holds ink. The end column is then 0, so the window comes out
// empty, with its start above its end.
constexpr uint32_t kNoInk = 16777215;

// ---------------------------------------------------------------------------
// Window and results.

TEST_F(FormatTest, BlankRowsLeaveTheBufferUntouched)
{
    // Arguments are head type, bytes per row, width in columns, then margin columns before and
    // after the buffer where given.
    Swath s(4, 8, 10);
    EXPECT_EQ(s.perform(false), 1);
    EXPECT_EQ(s.startColumn, kNoInk);
    EXPECT_EQ(s.endColumn, 0u);
    // The full range follows the width and not the ink: it reads 0 to 10 even for a blank swath.
    EXPECT_EQ(s.fullStartColumn, 0u);
    EXPECT_EQ(s.fullEndColumn, 10u);
    // An empty cleared range means that the whole buffer must still hold its fill.
    EXPECT_BUFFER(s, Expected(s, 0, 0));
}

TEST_F(FormatTest, WindowSpansTheInkOfAllRows)
{
    struct Case {
        uint32_t width;
        uint32_t endColumn;
    };
    // The first width leaves room for the ink; the second cuts the window end from 27 down to 20.
    for (const Case& c : {Case{100, 27}, Case{20, 20}}) {
        Swath s(4, 8, c.width, 0, 10); // the pixels past a width of 20 still land
        s.offsets[10] = 10;
        s.row(10)[2] = 0x40;
        // Pixel 15 of nozzle 10. Its byte ends at 10 + 4 x 4 = 26, one short of nozzle 20's 27,
        // while nozzle 20 starts at 3 + 5 x 4 = 23, later than 18. So the start must come from one
        // row and the end from the other.
        s.row(10)[3] = 0x01;
        s.offsets[20] = 3;
        s.row(20)[5] = 0x80;
        EXPECT_EQ(s.perform(false), 1);
        EXPECT_EQ(s.startColumn, 18u); // byte 2 of nozzle 10: 2 x 4 + 10
        EXPECT_EQ(s.endColumn, c.endColumn); // nozzle 20: 3 + 6 x 4, at most the width
        EXPECT_EQ(s.fullEndColumn, c.width);
    }
}

TEST_F(FormatTest, WholeRowsWhenTheRecordAsksNotToScan)
{
    Swath s(4, 8, 10, 1, 1);
    for (int32_t& offset : s.offsets)
        offset = 7;
    // One offset below the rest makes the expected start the smallest offset of all rows. The end
    // would be 7 + 8 x 4 = 39 and is cut to the width, 10.
    s.offsets[3] = 5;
    // The margins of one column on each side must match those given to the swath, since the
    // library clears them in the caller's buffer.
    auto record = newRecord(100, 1, 1, 0, 0, /*scanWindow*/ 0);
    EXPECT_EQ(s.perform(false, false, nullptr, record.get()), 1);
    EXPECT_EQ(s.startColumn, 5u);
    EXPECT_EQ(s.endColumn, 10u);
    // Blank rows are converted all the same: the buffer and its margins are cleared.
    EXPECT_BUFFER(s, Expected(s, 0, s.buffer.size()));
}

TEST_F(FormatTest, HeadsWithoutTheirDeviceAreSkipped)
{
    Swath s(4, 8, 10);
    s.row(0)[0] = 0xFF;
    // A skipped head is no error: all three calls return 1.
    EXPECT_EQ(s.perform(false, false, nullptr, nullptr, false, 16), 1) << "no head type";
    EXPECT_EQ(s.perform(false, false, nullptr, nullptr, false, 12), 1) << "a type other than the device's";
    API_Format_DeleteDevice();
    EXPECT_EQ(s.perform(false), 1) << "no device";
    // The results of a skipped head are not written, so they still hold their filler value.
    EXPECT_EQ(s.startColumn, 0xDEADBEEFu);
    EXPECT_EQ(s.endColumn, 0xDEADBEEFu);
    EXPECT_EQ(s.fullEndColumn, 0xDEADBEEFu);
    EXPECT_BUFFER(s, Expected(s, 0, 0));
}

TEST_F(FormatTest, EachHeadHasItsOwnWindowAndBuffer)
{
    Swath blank(4, 4, 10);
    Swath inked(4, 4, 10);
    // Picks the nozzle by its place in an output column: byte 5, with its two bits starting at bit
    // 2.
    const int nozzle = nozzleAt(*inked.device, 5, 2);
    inked.row(nozzle)[0] = 0xC0;
    int32_t* offsets[2] = {blank.offsets.data(), inked.offsets.data()};
    uint8_t** rows[2] = {blank.rows.data(), inked.rows.data()};
    void* outputs[2] = {blank.out(), inked.out()};
    uint32_t start[2], end[2], fullStart[2], fullEnd[2];
    EXPECT_EQ(API_Format_Perform(4, 2, 4, 10, 0, 0, 2, 0, nullptr, offsets, rows, outputs, start, end, fullStart,
                                 fullEnd, nullptr),
              1);
    // The heads must not share a window: the ink of the second may not lower the start or raise
    // the end of the blank first one.
    EXPECT_EQ(start[0], kNoInk);
    EXPECT_EQ(end[0], 0u);
    EXPECT_EQ(start[1], 0u);
    EXPECT_EQ(end[1], 4u);
    EXPECT_BUFFER(blank, Expected(blank, 0, 0));
    Expected e(inked);
    // 0xC0 holds level 3 in pixel 0, the top two bits of the byte. Shifted to the nozzle's bits
    // that is 3 << 2 = 0x0C.
    e.setByte(0, 5, 0x0C);
    EXPECT_BUFFER(inked, e);
}

// ---------------------------------------------------------------------------
// Byte packing.

TEST_F(FormatTest, BytePackingOnePixel)
{
    Swath forward(4, 1, 10);
    const int nozzle = nozzleAt(*forward.device, 5, 2);
    forward.row(nozzle)[0] = 0xC0;
    EXPECT_EQ(forward.perform(false), 1);
    EXPECT_EQ(forward.startColumn, 0u);
    // The window counts whole source bytes: ink in pixel 0 alone still ends it after the four
    // columns of byte 0.
    EXPECT_EQ(forward.endColumn, 4u);
    Expected e(forward);
    e.setByte(0, 5, 0x0C);
    EXPECT_BUFFER(forward, e);

    // Mirrored, pixel 0 lands on column `width`: the record's margin holds it.
    Swath mirrored(4, 1, 10, 0, 1);
    // Mirrored, a pixel lands on width - offset - pixel, here 10 - 0 - 0 = 10, one past the last
    // column. The swath therefore has a margin of one column behind it.
    mirrored.row(nozzle)[0] = 0xC0;
    // The record announces that trailing margin, so column 10 is cleared with the rest and the
    // whole buffer can be compared.
    auto record = newRecord(12800, 0, 1);
    EXPECT_EQ(mirrored.perform(true, false, nullptr, record.get()), 1);
    Expected m(mirrored, 0, mirrored.buffer.size());
    m.setByte(10, 5, 0x0C);
    EXPECT_BUFFER(mirrored, m);
}

TEST_F(FormatTest, BytePackingPlacesEveryPixelOfTheRow)
{
    struct Case {
        bool mirror;
        uint32_t columns[4]; // of pixels 1 to 4
    };
    // Offset 3; levels 1, 2, 3 in pixels 1 to 3 and level 2 in pixel 4.
    for (const Case& c : {Case{false, {4, 5, 6, 7}}, Case{true, {8, 7, 6, 5}}}) {
        // No margin is needed here: pixel 0 is blank, and with offset 3 the mirrored pixels 1 to 4
        // land on 12 - 3 - 1 = 8 down to 5.
        Swath s(4, 2, 12);
        const int nozzle = nozzleAt(*s.device, 5, 2);
        s.offsets[static_cast<size_t>(nozzle)] = 3;
        // 0x1B is 00 01 10 11 in binary, so pixel 0 is blank and pixels 1 to 3 hold levels 1 to 3.
        // Pixel 4 is the top pair of the next byte, 0x80.
        s.row(nozzle)[0] = 0x1B;
        s.row(nozzle)[1] = 0x80;
        EXPECT_EQ(s.perform(c.mirror), 1);
        Expected e(s);
        const uint8_t levels[4] = {1, 2, 3, 2};
        for (int k = 0; k < 4; ++k)
            e.setByte(c.columns[k], 5, static_cast<uint8_t>(levels[k] << 2));
        EXPECT_BUFFER(s, e);
    }
}

TEST_F(FormatTest, RecordMarginsAreClearedWithTheBuffer)
{
    Swath s(12, 2, 6, 2, 3);
    const int nozzle = nozzleAt(*s.device, 0, 0);
    // Byte 1 starts at pixel 4, so level 1 lands in column 4. The byte's span runs to column 8,
    // past the width of 6.
    s.row(nozzle)[1] = 0x40;
    // A record size of 0 does not matter for byte packing: the margins are honoured all the same.
    auto record = newRecord(0, 2, 3);
    EXPECT_EQ(s.perform(false, false, nullptr, record.get()), 1);
    Expected e(s, 0, s.buffer.size());
    e.setByte(4, 0, 0x01);
    EXPECT_BUFFER(s, e);
}

// ---------------------------------------------------------------------------
// The other families.

TEST_F(FormatTest, TwoPlanePackingSplitsTheLevelIntoPlanes)
{
    struct Case {
        uint8_t level;
        bool high;
        bool low;
    };
    // The level's high bit goes to word 7 and its low bit to word 207, both at bit 11. Level 2,
    // binary 10, sets word 7 alone.
    for (const Case& c : {Case{1, false, true}, Case{2, true, false}, Case{3, true, true}}) {
        Swath s(2, 1, 4);
        const int nozzle = nozzleAt(*s.device, 7, 11);
        s.row(nozzle)[0] = c.level; // pixel 3: column 3
        EXPECT_EQ(s.perform(false), 1);
        Expected e(s);
        if (c.high)
            e.orWordBit(3, 7, 11);
        if (c.low)
            e.orWordBit(3, 207, 11);
        EXPECT_BUFFER(s, e);
    }
}

TEST_F(FormatTest, SplitBitPackingPutsTheBitsIntoTwoBytes)
{
    struct Case {
        uint8_t level;
        uint8_t first;
        uint8_t second;
    };
    // The nozzle's byte index 3 becomes the byte pair 6 and 7. The high bit of the level goes to
    // the first byte and the low bit to the second, both at bit 5, hence 0x20.
    for (const Case& c : {Case{1, 0, 0x20}, Case{2, 0x20, 0}, Case{3, 0x20, 0x20}}) {
        for (bool mirror : {false, true}) {
            Swath s(6, 1, 4);
            const int nozzle = nozzleAt(*s.device, 3, 5);
            s.row(nozzle)[0] = static_cast<uint8_t>(c.level << 4); // pixel 1
            auto record = newRecord(0, 0, 0);
            EXPECT_EQ(s.perform(mirror, false, nullptr, record.get()), 1);
            Expected e(s);
            // Mirrored, pixel 1 lands on 4 - 1 = 3, still inside the width. Pixel 0 would land on
            // column 4, past the end of this buffer.
            const uint32_t column = mirror ? 3 : 1;
            e.setByte(column, 6, c.first);
            e.setByte(column, 7, c.second);
            EXPECT_BUFFER(s, e);
        }
    }
}

TEST_F(FormatTest, OnOffPackingSetsBothBitsForEveryLevel)
{
    for (uint8_t level : {1, 2, 3}) {
        Swath s(17, 1, 4);
        const int nozzle = nozzleAt(*s.device, 1, 4);
        s.row(nozzle)[0] = static_cast<uint8_t>(level << 2); // pixel 2
        EXPECT_EQ(s.perform(false), 1);
        Expected e(s);
        // 0x30 is 3 << 4, the nozzle's two bits both set, whatever the level was.
        e.setByte(2, 1, 0x30);
        EXPECT_BUFFER(s, e);
    }
}

// The control words of a three-plane column.
void expectControlWords(Expected& e, int64_t column, bool shifted)
{
    // Whole words are assigned here, while ink is added bit by bit. The ink in these tests lies in
    // words 3 to 5 or 204 to 206, below the first control word, so neither overwrites the other.
    if (shifted) {
        e.setWord(column, 337, 0x1010);
        for (size_t w = 344; w <= 353; ++w)
            e.setWord(column, w, 0x1010);
        return;
    }
    for (size_t w : {331, 334, 335})
        e.setWord(column, w, 0x5555);
    for (size_t w = 338; w <= 353; ++w)
        e.setWord(column, w, 0x5555);
}

TEST_F(FormatTest, ThreePlanePackingWritesTheLevelCodes)
{
    struct Case {
        // With entry 2 at zero, a level takes the code at index 7 - level: level 3 reads entry 4,
        // level 1 reads entry 6. With entry 2 set, all inked levels share entry 3, so levels 3 and
        // 1 both give code 2 in the fourth and fifth cases.
        uint8_t codes[8];
        uint8_t level;
        // The planes are the code's bits from the highest down. Code 6, binary 110, sets the first
        // and second plane; code 5, binary 101, sets the first and third.
        bool planes[3];
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 7, 6, 5, 0}, 3, {true, true, true}},
        {{0, 0, 0, 0, 7, 6, 5, 0}, 2, {true, true, false}},
        {{0, 0, 0, 0, 7, 6, 5, 0}, 1, {true, false, true}},
        {{0, 0, 1, 2, 7, 6, 5, 0}, 3, {false, true, false}},
        {{0, 0, 1, 2, 7, 6, 5, 0}, 1, {false, true, false}},
        {{0, 0, 0, 0, 8, 6, 5, 0}, 3, {false, false, false}}, // above 7: no plane
    };
    for (const Case& c : cases) {
        Swath s(18, 1, 3);
        const int nozzle = nozzleAt(*s.device, 204, 12);
        s.row(nozzle)[0] = static_cast<uint8_t>(c.level << 6); // pixel 0
        EXPECT_EQ(s.perform(false, false, c.codes), 1);
        Expected e(s);
        // Control words belong to the blank columns as well, not just to column 0 with the ink.
        for (int64_t column = 0; column < 3; ++column)
            expectControlWords(e, column, false);
        for (size_t plane = 0; plane < 3; ++plane) {
            if (c.planes[plane])
                e.orWordBit(0, 204 + plane, 12);
        }
        EXPECT_BUFFER(s, e);
    }
}

TEST_F(FormatTest, ShiftedThreePlanePackingLeadsWithTheBlankCode)
{
    // The last entry is the code for blank pixels. It is 3 here so that the lead columns show up,
    // and it differs from code 7 of the inked pixel.
    const uint8_t codes[8] = {0, 0, 0, 0, 7, 6, 5, 3};
    struct Case {
        bool mirror;
        int64_t dataColumn;
        int64_t firstLead;
        int64_t lastLead;
    };
    // Offset 2, ink in pixel 0 of byte 0, width 10.
    for (const Case& c : {Case{false, 2, 0, 1}, Case{true, 8, 1, 4}}) {
        Swath s(20, 1, 10);
        // The other nozzles lead with nothing: forwards offset 0, mirrored
        // 6 + 4 x 1 is not below the width.
        for (int32_t& offset : s.offsets)
            offset = c.mirror ? 6 : 0;
        const HeadDescriptor& d = *s.device;
        int nozzle = 0;
        // Byte index 0 puts the three planes into words 3, 4 and 5 on this head type.
        while (d.byteIndex[nozzle] != 0)
            ++nozzle;
        const int bit = d.bitShift[nozzle];
        // Must follow the loop above, which gives all nozzles the offset that yields no lead.
        s.offsets[static_cast<size_t>(nozzle)] = 2;
        s.row(nozzle)[0] = 0xC0;
        EXPECT_EQ(s.perform(c.mirror, false, codes), 1);
        Expected e(s);
        for (int64_t column = 0; column < 10; ++column)
            expectControlWords(e, column, true);
        for (int64_t column = c.firstLead; column <= c.lastLead; ++column) {
            e.orWordBit(column, 4, bit); // code 3: second and third word
            e.orWordBit(column, 5, bit);
        }
        for (size_t word : {3, 4, 5})
            e.orWordBit(c.dataColumn, word, bit);
        EXPECT_BUFFER(s, e);
    }
}

// ---------------------------------------------------------------------------
// Calls on different buffers may run at once on the shared device.

TEST_F(FormatTest, ConcurrentCallsOnDifferentBuffersAgree)
{
    constexpr int kThreads = 4;
    std::vector<std::unique_ptr<Swath>> swaths;
    // One swath more than there are threads: number 0 is the reference.
    for (int t = 0; t < kThreads + 1; ++t) {
        swaths.push_back(std::make_unique<Swath>(2, 64, 420));
        Swath& s = *swaths.back();
        for (size_t i = 0; i < s.rows.size(); ++i) {
            s.offsets[i] = s.device->nozzles[i].rowOffset / 4;
            // The pattern depends on the row and byte alone, so all swaths hold the same input and
            // must give the same buffer.
            for (uint32_t j = 0; j < s.lineBytes; ++j)
                s.rows[i][j] = static_cast<uint8_t>((i * 31 + j * 7) & 0xFF);
        }
    }
    // Converted alone, before a thread starts, so that the reference cannot suffer from a race.
    swaths[0]->perform(false);
    std::vector<std::thread> threads;
    for (int t = 1; t <= kThreads; ++t) {
        // The capture binds the swath itself and not the loop variable, which changes while the
        // threads run.
        threads.emplace_back([&s = *swaths[static_cast<size_t>(t)]] {
            // Repeating makes the calls likelier to overlap. The result must still equal that of
            // the single reference pass.
            for (int k = 0; k < 5; ++k)
                s.perform(false);
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int t = 1; t <= kThreads; ++t)
        EXPECT_EQ(swaths[static_cast<size_t>(t)]->buffer, swaths[0]->buffer) << "thread " << t;
}

} // namespace

// ---------------------------------------------------------------------------
// The column tiles write exactly what placing pixel by pixel writes.

void packDirect(const format::SwathJob& job)
{
    // Picks the pixel-by-pixel routine that serves as the reference for the tiles, from the same
    // job fields the tiles read.
    switch (job.head->packing) {
    case format::Packing::TwoPlane:
        format::packTwoPlanesDirect(job);
        break;
    case format::Packing::SplitBit:
        format::packSplitBitsDirect(job);
        break;
    case format::Packing::OnOff:
        format::packOnOffDirect(job);
        break;
    case format::Packing::ThreePlane:
    case format::Packing::ThreePlaneShift:
        format::packThreePlanesDirect(job);
        break;
    // Without slot copy, the slot types pack bytes like the plain byte types.
    case format::Packing::Byte:
    case format::Packing::SlotCopy:
        format::packBytesDirect(job);
        break;
    }
}

namespace {

struct KernelBuild {
    format::Kernels kernels;
    const char* name;  // in test names
    const char* shown; // in messages
    const char* needs; // what the processor must have to run it
};
const KernelBuild kKernelBuilds[] = {
    {format::Kernels::Sse2, "Sse2", "SSE2", "SSE2"},
    {format::Kernels::Avx2, "Avx2", "AVX2", "AVX2"},
    {format::Kernels::Avx512, "Avx512", "AVX-512", "AVX-512 F, BW, VL and VBMI with GFNI"},
};

// GoogleTest finds this overload through the type's namespace. Without it, failure messages would
// show the raw bytes of the struct.
void PrintTo(const KernelBuild& build, std::ostream* out)
{
    *out << build.shown << " kernels";
}

// One build of the kernels on one head type. A build the processor cannot
// run is skipped, and the output says why.
class TiledPacking : public ::testing::TestWithParam<std::tuple<KernelBuild, uint32_t>> {
protected:
    void SetUp() override
    {
        const KernelBuild& build = std::get<0>(GetParam());
        // Relies on the enumerators rising with what they demand: where the best is Avx2, Sse2 and
        // Avx2 run and Avx512 is skipped. The skip returns from here, so an unsupported build is
        // never selected.
        if (build.kernels > format::bestKernels())
            GTEST_SKIP() << "the " << build.shown << " kernels need " << build.needs
                         << ", which this processor lacks";
        format::useKernels(build.kernels);
    }
    // GoogleTest runs this after a skipped SetUp too. The kernel choice outlives the fixture, so
    // it has to be put back for the tests that follow.
    void TearDown() override
    {
        format::useKernels(format::bestKernels());
        formattest::resetLibrary();
    }
};

} // namespace

void compareTiledWithPixelByPixel(uint32_t type);

TEST_P(TiledPacking, EqualsPixelByPixelOverRandomSwaths)
{
    compareTiledWithPixelByPixel(std::get<1>(GetParam()));
}

void compareTiledWithPixelByPixel(uint32_t type)
{
    // The fixed seed makes a failing round repeatable. The random draws of a round all come before
    // its first early exit, so the kernel builds see the same swaths for a given type.
    std::mt19937 random(type * 7919u + 1);
    int compared = 0;
    // The remainders below combine into the cases. Remainder 2 of 4 is even, so long rows run
    // forwards; remainder 5 of 6 is odd and no multiple of 3, so a narrowed window comes mirrored
    // and with a record. Changing one divisor changes which combinations occur.
    for (int round = 0; round < 24; ++round) {
        // One tile or several; some rounds long enough for whole tiles
        // whose every source byte lies inside the window.
        const uint32_t lineBytes = round % 4 == 2 ? 100 + random() % 300 : 1 + random() % 100;
        const bool mirror = round % 2 == 1;
        const bool withRecord = round % 3 != 0;
        const uint32_t maxOffset = 1 + random() % 70;
        // Leaves room for every pixel: with 10 bytes and maxOffset 5 the width is at least 45, and
        // the furthest forward column is 4 + 39 = 43. Mirrored, pixel 0 at offset 0 lands on the
        // width itself, in the margin.
        const uint32_t width = 4 * lineBytes + maxOffset + random() % 8;
        // Some rounds with the column rounded up past its natural size.
        int sizes[2] = {round % 5 == 4 ? 64 : 1, 0};
        API_Format_CreateDevice(type, sizes);
        // Both buffers start with the same fill, so a stray write or a missed clear by one of the
        // two shows up as a difference, in the margins too.
        Swath tiled(type, lineBytes, width, 2, 2, 0x5A);
        Swath direct(type, lineBytes, width, 2, 2, 0x5A);
        const uint32_t ink = random() % 100; // percent of the bytes
        for (size_t i = 0; i < tiled.rows.size(); ++i) {
            tiled.offsets[i] = static_cast<int32_t>(random() % maxOffset);
            for (uint32_t j = 0; j < lineBytes; ++j)
                tiled.rows[i][j] = random() % 100 < ink ? static_cast<uint8_t>(random()) : 0;
        }
        // Some rounds with the ink only between two bytes inside the rows,
        // so that the window ends away from the rows' ends.
        if (round % 6 == 5) {
            const uint32_t from = random() % lineBytes;
            // Ranges from an empty span to the rest of the row: with 10 bytes and from = 3, it is
            // 3 to 10. An empty span blanks the whole swath.
            const uint32_t to = from + random() % (lineBytes - from + 1);
            for (size_t i = 0; i < tiled.rows.size(); ++i) {
                for (uint32_t j = 0; j < lineBytes; ++j) {
                    if (j < from || j >= to)
                        tiled.rows[i][j] = 0;
                }
            }
        }
        direct.offsets = tiled.offsets;
        // Copies the row bytes but not the row pointers, which must keep pointing into each
        // swath's own storage.
        direct.storage = tiled.storage;
        uint8_t codes[8];
        for (uint8_t& code : codes)
            code = static_cast<uint8_t>(random() % 10);
        // Most rounds with a code per level: on/off coding gives every
        // level the same one.
        if (round % 3 != 0)
            codes[2] = 0;
        auto record = newRecord(12800, 2, 2, 0, 0, static_cast<uint8_t>(round % 4 != 3));

        const auto jobFor = [&](Swath& s) {
            const format::Window w = format::findWindow(*s.device, s.offsets.data(), s.rows.data(), lineBytes, width,
                                                        2, withRecord ? record.get() : nullptr);
            // The fields are given by position, so this list must follow the order of the struct.
            // Slot copy is off, also for the head types that support it.
            return format::SwathJob{s.device, format::findHeadType(type), lineBytes, w.startByte, w.endByte, width,
                                    mirror, false, false, codes, s.offsets.data(), s.rows.data(), s.out(),
                                    withRecord ? record.get() : nullptr};
        };
        const format::SwathJob tiledJob = jobFor(tiled);
        // No ink was found, so there is nothing to pack or compare.
        if (tiledJob.endByte == 0)
            continue;
        // Without a record the mirrored column `width` is not cleared: the tiles may step aside.
        if (!format::packTiled(tiledJob)) {
            // The tiles may decline a job in this one case; a refusal in another round is a
            // failure.
            EXPECT_TRUE(mirror && !withRecord) << "round " << round;
            continue;
        }
        packDirect(jobFor(direct));
        ++compared;
        // Looks for the first difference by hand, so that the message can name its column and byte
        // instead of printing two whole buffers.
        size_t at = 0;
        while (at < tiled.buffer.size() && tiled.buffer[at] == direct.buffer[at])
            ++at;
        // The message is built on failure alone, when the index lies inside the buffers. The 2
        // taken off is the leading margin: with 420 bytes per column, index 900 is column 2 - 2 =
        // 0, byte 60.
        ASSERT_EQ(at, tiled.buffer.size()) << "type " << type << " round " << round << " mirror " << mirror
                                           << " column " << static_cast<long>(at / tiled.columnBytes) - 2 << " byte "
                                           << at % tiled.columnBytes << ": " << int(tiled.buffer[at]) << " against "
                                           << int(direct.buffer[at]);
    }
    // Rounds 3, 9, 15 and 21 are mirrored without a record. The other 20 must be compared unless
    // they are blank, so 16 allows for four blank ones.
    EXPECT_GE(compared, 16) << "the tiles must apply to most swaths";
}

// Three builds times 18 head types give 54 tests.
INSTANTIATE_TEST_SUITE_P(PackingTypes, TiledPacking,
                         ::testing::Combine(::testing::ValuesIn(kKernelBuilds),
                                            ::testing::Values(2u, 4u, 6u, 7u, 8u, 10u, 11u, 12u, 13u, 14u, 15u, 17u,
                                                              18u, 19u, 20u, 21u, 22u, 10000u)),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, which is
                             // why the plain name is used and not the shown one: Avx512_Type13,
                             // for example.
                             return std::string(std::get<0>(info.param).name) + "_Type"
                                 + std::to_string(std::get<1>(info.param));
                         });
