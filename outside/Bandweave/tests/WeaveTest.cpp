// The weaving rules on small hand-made jobs: column sizes, which lines each
// pass prints, the exact bytes a board's column gets, and one whole job
// through the job object with its swaths' positions and data.
#include "Bandweave/BandweaveJob.h"
#include "Bandweave/Weave.h"
#include "TestRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using bandweave::SliceHeader;
using bandweave::WeavePlan;
using bwtest::RecordShape;

WeavePlan planOf(const BandweaveInputParams& r, const BandweaveStepTable* table = nullptr)
{
    WeavePlan plan;
    std::string why;
    EXPECT_TRUE(bandweave::buildPlan(r, table, plan, why)) << why;
    return plan;
}

// ---- Column stride --------------------------------------------------------

struct StrideCase {
    const char* name;
    int64_t headType;
    int heads;
    int colors;
    int64_t cover;
    int64_t passBits;
    int64_t stride;
};

TEST(WeaveColumns, StrideIsHeadsTimesTheTypeColumn)
{
    const StrideCase cases[] = {
        {"type 0", 0, 1, 4, 4, 2, 360},
        {"type 2, two heads", 2, 2, 4, 4, 2, 1600},
        {"type 8", 8, 1, 4, 4, 2, 256},
        {"type 13, four heads", 13, 4, 4, 4, 2, 1680},
        {"type 18, two heads", 18, 2, 4, 4, 2, 1416},
        {"type 20, three heads", 20, 3, 4, 4, 2, 2124},
        // Heads of the formatter that the board threads' table leaves out
        // take the head's natural column, as the board threads do.
        {"type 15, two heads", 15, 2, 4, 4, 2, 1600},
        {"type 21", 21, 1, 4, 4, 2, 1660},
        {"type 10000, two heads", 10000, 2, 4, 4, 2, 1600},
        // Types neither knows get the room their nozzle rows need: colours
        // × nozzles × bits, in whole bytes.
        {"unknown type, 2-bit", 99, 1, 4, 4, 2, 4},
        {"unknown type, 1-bit, rounded up", 1, 2, 3, 5, 1, 4},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.headType = c.headType;
        s.headsPerBoard = c.heads;
        s.colors = c.colors;
        s.cover = c.cover;
        s.passBits = c.passBits;
        const auto r = bwtest::makeRecord(s);
        EXPECT_EQ(planOf(*r).stride, c.stride) << c.name;
    }
}

// ---- Which lines each pass prints -----------------------------------------

struct CoverageCase {
    const char* name;
    int64_t cover;
    int64_t yr;     // 0: no step table
    int64_t small;
    int64_t reserve;
    int patternPasses; // > 0: a pattern table instead
    int64_t interleave;
    int64_t firstTop;
};

TEST(WeavePasses, EveryLineIsPrintedByExactlyOnePass)
{
    const CoverageCase cases[] = {
        {"no table", 4, 0, 0, 0, 0, 1, 0},
        {"yr 2, small 0", 4, 2, 0, 0, 0, 2, 0},
        {"yr 2, small 1", 8, 2, 1, 0, 0, 2, -2},
        {"yr 2, small 1, reserve 2", 8, 2, 1, 2, 0, 2, -2},
        {"yr 3, small 1", 8, 3, 1, 0, 0, 3, -6},
        {"yr 4, small 2", 16, 4, 2, 0, 0, 4, -24},
        {"pattern of 3 passes", 4, 0, 0, 0, 3, 1, 0},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.cover = c.cover;
        const auto r = bwtest::makeRecord(s);
        std::unique_ptr<BandweaveStepTable> table;
        if (c.patternPasses > 0)
            table = bwtest::makePatternStepTable(c.cover, c.patternPasses);
        else if (c.yr > 0)
            table = bwtest::makeImageStepTable(c.cover, c.yr, c.small, c.reserve);
        const WeavePlan plan = planOf(*r, table.get());
        EXPECT_EQ(plan.interleave, c.interleave) << c.name;
        EXPECT_EQ(plan.firstTop, c.firstTop) << c.name;

        const int64_t lines = c.patternPasses > 0 ? c.cover * c.patternPasses : 300;
        std::vector<int> prints(static_cast<std::size_t>(lines), 0);
        std::vector<int64_t> nozzleLines;
        for (int64_t k = 0; plan.passTop(k) < lines; ++k) {
            if (plan.cycles > 0 && k >= plan.cycles * static_cast<int64_t>(plan.steps.size()))
                break;
            plan.nozzleLines(k, nozzleLines);
            for (int64_t n = 0; n < plan.nozzles; ++n) {
                const int64_t line = nozzleLines[static_cast<std::size_t>(n)];
                if (line < 0)
                    continue;
                EXPECT_EQ(line, plan.passTop(k) + n * plan.interleave) << c.name << " pass " << k;
                if (line < lines)
                    ++prints[static_cast<std::size_t>(line)];
            }
        }
        for (int64_t line = 0; line < lines; ++line)
            ASSERT_EQ(prints[static_cast<std::size_t>(line)], 1) << c.name << ": line " << line;
    }
}

TEST(WeavePasses, TopsStepsAndDirections)
{
    RecordShape s;
    s.cover = 4;
    s.bidi = true;
    s.startDir = 1;
    auto r = bwtest::makeRecord(s);
    const WeavePlan bidi = planOf(*r);
    EXPECT_EQ((std::vector<int64_t>{bidi.passTop(0), bidi.passTop(1), bidi.passTop(2)}),
              (std::vector<int64_t>{0, 4, 8}));
    EXPECT_EQ(bidi.passStep(5), 4);
    EXPECT_EQ((std::vector<int32_t>{bidi.passDir(0), bidi.passDir(1), bidi.passDir(2)}),
              (std::vector<int32_t>{1, 0, 1}));

    r->bidiPrint = 0;
    const WeavePlan one = planOf(*r);
    EXPECT_EQ((std::vector<int32_t>{one.passDir(0), one.passDir(1)}), (std::vector<int32_t>{1, 1}));

    // A table's own steps and directions win, period after period.
    auto table = bwtest::makeImageStepTable(8, 2, 1);
    table->stepDir[0] = 1;
    table->stepDir[1] = 1;
    table->stepDir[2] = 0;
    const WeavePlan tabled = planOf(*r, table.get());
    EXPECT_EQ((std::vector<int64_t>{tabled.passStep(0), tabled.passStep(1), tabled.passStep(256)}),
              (std::vector<int64_t>{3, 11, 3}));
    EXPECT_EQ((std::vector<int32_t>{tabled.passDir(0), tabled.passDir(1), tabled.passDir(2), tabled.passDir(257)}),
              (std::vector<int32_t>{1, 1, 0, 1}));
    EXPECT_EQ(tabled.passTop(256), tabled.firstTop + 128 * (3 + 11));
}

// ---- Column bytes -----------------------------------------------------------

// A raster of `lines` lines of `colors` planes; set() inks one pixel.
struct Raster {
    int64_t colors;
    int64_t bytesPerLine;
    std::vector<std::vector<uint8_t>> lines;

    Raster(int64_t lineCount, int64_t c, int64_t bpl)
        : colors(c), bytesPerLine(bpl),
          lines(static_cast<std::size_t>(lineCount), std::vector<uint8_t>(static_cast<std::size_t>(c * bpl), 0))
    {
    }
    void set(int64_t line, int64_t plane, int64_t pixel, unsigned level)
    {
        uint8_t& b = lines[static_cast<std::size_t>(line)][static_cast<std::size_t>(plane * bytesPerLine + pixel / 4)];
        b = static_cast<uint8_t>(b | (level << (6 - 2 * (pixel % 4))));
    }
    std::vector<const uint8_t*> table() const
    {
        std::vector<const uint8_t*> t;
        for (const auto& l : lines)
            t.push_back(l.data());
        return t;
    }
};

// A raster with ink scattered over its lines and planes, the same every
// run, with blank stretches (whole bytes and whole plane lines) between.
Raster scatteredInk(int64_t lineCount, int64_t colors, int64_t width)
{
    Raster raster(lineCount, colors, (width + 3) / 4);
    uint32_t seed = 12345;
    for (int64_t line = 0; line < lineCount; ++line) {
        for (int64_t plane = 0; plane < colors; ++plane) {
            if ((line + plane) % 5 == 4)
                continue;
            for (int64_t px = 0; px < width; ++px) {
                seed = seed * 1103515245u + 12345u;
                if ((seed >> 16) % 7 == 0)
                    raster.set(line, plane, px, 1 + (seed >> 8) % 3);
            }
        }
    }
    return raster;
}

// Non-zero bytes of a formatted board part, by (column, byte in column).
std::map<std::pair<int64_t, int64_t>, int> inkedBytes(const std::vector<uint8_t>& out, int64_t stride)
{
    std::map<std::pair<int64_t, int64_t>, int> found;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 0)
            found[{static_cast<int64_t>(i) / stride, static_cast<int64_t>(i) % stride}] = out[i];
    }
    return found;
}

TEST(WeaveFormat, NozzleBitsOfEachColourRow)
{
    RecordShape s;
    s.cover = 2;
    s.width = 8;
    s.bytesPerLine = 2;
    auto r = bwtest::makeRecord(s);
    Raster raster(2, 4, 2);
    raster.set(0, 0, 0, 3); // colour row 0, nozzle 0: bits 0-1 of the column
    raster.set(0, 1, 5, 1); // colour row 1, nozzle 0: bits 4-5
    raster.set(0, 3, 7, 2); // colour row 3, nozzle 0: bits 12-13
    raster.set(1, 0, 2, 2); // colour row 0, nozzle 1: bits 2-3
    const auto lines = raster.table();

    struct Case {
        const char* name;
        int64_t passBits;
        std::map<std::pair<int64_t, int64_t>, int> bytes;
    };
    const Case cases[] = {
        {"2-bit nozzles keep the level", 2, {{{0, 0}, 0xC0}, {{5, 0}, 0x04}, {{7, 1}, 0x08}, {{2, 0}, 0x20}}},
        {"1-bit nozzles fire on any level", 1, {{{0, 0}, 0x80}, {{5, 0}, 0x20}, {{7, 0}, 0x02}, {{2, 0}, 0x40}}},
    };
    for (const auto& c : cases) {
        r->passBits = c.passBits;
        const WeavePlan plan = planOf(*r);
        std::vector<uint8_t> out(static_cast<std::size_t>(plan.columns * plan.stride), 0);
        const SliceHeader extent = bandweave::formatBoard(plan, 0, 0, lines.data(), 0, 2, out.data());
        EXPECT_EQ(extent.lo, 0) << c.name;
        EXPECT_EQ(extent.hi, 8) << c.name;
        EXPECT_EQ(inkedBytes(out, plan.stride), c.bytes) << c.name;
    }
}

TEST(WeaveFormat, BoardSlotsFollowTheHeadOrder)
{
    // Board 0 drives head 1 in slot 0 and head 0 in slot 1; head 1's colour
    // rows have no ink group, so slot 0 stays blank.
    RecordShape s;
    s.headsPerBoard = 2;
    s.colors = 1;
    s.cover = 1;
    s.width = 4;
    s.bytesPerLine = 1;
    auto r = bwtest::makeRecord(s);
    r->boardHeadOrder[0][0] = 1;
    r->boardHeadOrder[0][1] = 0;
    r->headColorInkGroupOrder[1][0] = -1;
    Raster raster(1, 1, 1);
    raster.set(0, 0, 3, 3);
    const auto lines = raster.table();
    const WeavePlan plan = planOf(*r);
    std::vector<uint8_t> out(static_cast<std::size_t>(plan.columns * plan.stride), 0);
    bandweave::formatBoard(plan, 0, 0, lines.data(), 0, 1, out.data());
    EXPECT_EQ(inkedBytes(out, plan.stride), (std::map<std::pair<int64_t, int64_t>, int>{{{3, 360}, 0xC0}}));
}

TEST(WeaveFormat, PassColumnsFromPrnPixels)
{
    struct Case {
        const char* name;
        int64_t prnX, passX, pixel;
        unsigned level;
        int64_t columns;
        std::map<int64_t, int> inked; // column -> byte 0
    };
    const Case cases[] = {
        {"same resolution", 720, 720, 5, 2, 8, {{5, 0x80}}},
        {"half the PRN resolution: two pixels a column", 720, 360, 5, 2, 4, {{2, 0x80}}},
        {"twice the PRN resolution: a pixel spans two columns", 360, 720, 5, 1, 16, {{10, 0x40}, {11, 0x40}}},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.colors = 1;
        s.cover = 1;
        s.width = 8;
        s.bytesPerLine = 2;
        s.prnXDPI = c.prnX;
        s.passXDPI = c.passX;
        const auto r = bwtest::makeRecord(s);
        Raster raster(1, 1, 2);
        raster.set(0, 0, c.pixel, c.level);
        raster.set(0, 0, c.pixel ^ 1, c.prnX > c.passX ? 1 : 0); // a lighter neighbour in the same pass column
        const auto lines = raster.table();
        const WeavePlan plan = planOf(*r);
        ASSERT_EQ(plan.columns, c.columns) << c.name;
        std::vector<uint8_t> out(static_cast<std::size_t>(plan.columns * plan.stride), 0);
        bandweave::formatBoard(plan, 0, 0, lines.data(), 0, 1, out.data());
        std::map<int64_t, int> inked;
        for (const auto& [at, value] : inkedBytes(out, plan.stride))
            inked[at.first] = value;
        EXPECT_EQ(inked, c.inked) << c.name;
    }
}

TEST(WeaveFormat, TrimmedExtentIsTheInkedColumns)
{
    struct Case {
        const char* name;
        bool jumpEmpty;
        std::vector<int64_t> pixels;
        int64_t lo, hi;
    };
    const Case cases[] = {
        {"full width without jumpEmpty", false, {3}, 0, 8},
        {"inked columns", true, {2, 5}, 2, 6},
        {"one column", true, {7}, 7, 8},
        {"nothing inked", true, {}, 0, 0},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.colors = 1;
        s.cover = 1;
        s.width = 8;
        s.bytesPerLine = 2;
        s.jumpEmpty = c.jumpEmpty;
        const auto r = bwtest::makeRecord(s);
        Raster raster(1, 1, 2);
        for (int64_t px : c.pixels)
            raster.set(0, 0, px, 3);
        const auto lines = raster.table();
        const WeavePlan plan = planOf(*r);
        std::vector<uint8_t> out(static_cast<std::size_t>(plan.columns * plan.stride), 0);
        const SliceHeader e = bandweave::formatBoard(plan, 0, 0, lines.data(), 0, 1, out.data());
        EXPECT_EQ(e.lo, c.lo) << c.name;
        EXPECT_EQ(e.hi, c.hi) << c.name;
    }
}

// A board's columns formatted in parts, each into a buffer of its own,
// give the bytes and the inked extent of the board formatted whole: the
// job's workers share a pass that way. Splits at tile and at odd columns,
// for either resolution being the finer one.
TEST(WeaveFormat, ColumnPartsMatchTheWholeBoard)
{
    struct Case {
        const char* name;
        int64_t prnX, passX;
        bool trim;
        std::vector<int64_t> cuts; // part boundaries inside the columns
    };
    const Case cases[] = {
        {"same resolution, tile cuts", 720, 720, false, {64, 128, 192}},
        {"same resolution, odd cuts, trimmed", 720, 720, true, {1, 37, 250}},
        {"finer raster", 1440, 720, true, {64, 99}},
        {"coarser raster", 360, 720, false, {63, 64, 300}},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.headsPerBoard = 2;
        s.colors = 3;
        s.cover = 4;
        s.width = 301;
        s.bytesPerLine = (s.width + 3) / 4;
        s.prnXDPI = c.prnX;
        s.passXDPI = c.passX;
        s.jumpEmpty = c.trim;
        const auto r = bwtest::makeRecord(s);
        const WeavePlan plan = planOf(*r);
        const Raster raster = scatteredInk(4, s.colors, s.width);
        const auto lines = raster.table();

        std::vector<uint8_t> whole(static_cast<std::size_t>(plan.columns * plan.stride), 0);
        const SliceHeader wholeExtent = bandweave::formatBoard(plan, 0, 0, lines.data(), 0, 4, whole.data());
        ASSERT_FALSE(inkedBytes(whole, plan.stride).empty()) << c.name;

        std::vector<int64_t> bounds{0};
        for (int64_t cut : c.cuts)
            if (cut < plan.columns)
                bounds.push_back(cut);
        bounds.push_back(plan.columns);
        std::vector<uint8_t> joined;
        SliceHeader extent{0, 0};
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            std::vector<uint8_t> part(static_cast<std::size_t>((bounds[i + 1] - bounds[i]) * plan.stride), 0);
            const SliceHeader e = bandweave::formatColumns(plan, 0, 0, lines.data(), 0, 4, bounds[i], bounds[i + 1],
                                                           part.data());
            joined.insert(joined.end(), part.begin(), part.end());
            if (e.hi > e.lo)
                extent = extent.hi > extent.lo ? SliceHeader{std::min(extent.lo, e.lo), std::max(extent.hi, e.hi)} : e;
        }
        EXPECT_TRUE(joined == whole) << c.name;
        if (c.trim) {
            EXPECT_EQ(extent.lo, wholeExtent.lo) << c.name;
            EXPECT_EQ(extent.hi, wholeExtent.hi) << c.name;
        }
    }
}

// Board `board`'s part of pass k straight from the rules, nozzle by nozzle
// and column by column; `extent` gets the inked columns.
std::vector<uint8_t> referenceBoard(const WeavePlan& p, int64_t k, int64_t board, const Raster& raster,
                                    SliceHeader& extent)
{
    std::vector<uint8_t> out(static_cast<std::size_t>(p.columns * p.stride), 0);
    std::vector<int64_t> nozzleLine;
    p.nozzleLines(k, nozzleLine);
    extent = SliceHeader{0, 0};
    const auto& slots = p.slots[static_cast<std::size_t>(board)];
    for (int64_t x = 0; x < p.columns; ++x) {
        const int64_t from = std::min(x * p.prnXDPI / p.passXDPI, p.width);
        const int64_t to = std::max(std::min((x + 1) * p.prnXDPI / p.passXDPI, p.width), from + 1);
        for (std::size_t s = 0; s < slots.size(); ++s) {
            for (int64_t c = 0; slots[s] >= 0 && c < p.headColors; ++c) {
                const int plane = p.planeOf[static_cast<std::size_t>(slots[s] * p.headColors + c)];
                for (int64_t n = 0; plane >= 0 && n < p.nozzles; ++n) {
                    const int64_t line = nozzleLine[static_cast<std::size_t>(n)];
                    const int64_t bit = (c * p.nozzles + n) * p.passBits;
                    if (line < 0 || line >= static_cast<int64_t>(raster.lines.size()) || bit + p.passBits > p.columnBytes * 8)
                        continue;
                    unsigned level = 0;
                    for (int64_t px = from; px < to && px < p.width; ++px) {
                        const uint8_t b = raster.lines[static_cast<std::size_t>(line)]
                                                      [static_cast<std::size_t>(plane * raster.bytesPerLine + px / 4)];
                        level = std::max(level, (b >> (6 - 2 * (px % 4))) & 3u);
                    }
                    if (level == 0)
                        continue;
                    const unsigned value = p.passBits == 1 ? 1u : level;
                    out[static_cast<std::size_t>(x * p.stride + static_cast<int64_t>(s) * p.columnBytes + bit / 8)] |=
                        static_cast<uint8_t>(value << (8 - p.passBits - bit % 8));
                    extent = extent.hi > extent.lo ? SliceHeader{extent.lo, x + 1} : SliceHeader{x, x + 1};
                }
            }
        }
    }
    return out;
}

// Every layout of nozzles, bits and resolutions gives the bytes the rules
// give, whichever way the formatter goes through them.
TEST(WeaveFormat, EveryLayoutGivesTheBytesOfTheRules)
{
    struct Case {
        const char* name;
        int64_t cover, passBits, prnX, passX, headType;
        int colors;
    };
    const Case cases[] = {
        {"2-bit nozzles, whole bytes", 8, 2, 720, 720, 0, 4},
        {"1-bit nozzles, whole bytes", 16, 1, 720, 720, 0, 4},
        {"1-bit nozzles, half a byte a row", 4, 1, 720, 720, 0, 3},
        {"2-bit nozzles, odd rows", 3, 2, 720, 720, 0, 4},
        {"rows past the type's column are cut", 44, 2, 720, 720, 8, 4},
        {"1-bit rows past the type's column are cut", 72, 1, 720, 720, 8, 4},
        {"finer raster", 8, 2, 1440, 720, 0, 4},
        {"coarser raster", 8, 2, 360, 720, 0, 2},
    };
    for (const auto& c : cases) {
        RecordShape s;
        s.boards = 2;
        s.headsPerBoard = 2;
        s.colors = c.colors;
        s.cover = c.cover;
        s.passBits = c.passBits;
        s.headType = c.headType;
        s.width = 203;
        s.bytesPerLine = (s.width + 3) / 4;
        s.prnXDPI = c.prnX;
        s.passXDPI = c.passX;
        s.jumpEmpty = true;
        auto r = bwtest::makeRecord(s);
        // A head whose colour row has no plane, and a board slot without a head.
        r->headColorInkGroupOrder[1][0] = -1;
        r->boardHeadOrder[1][1] = -1;
        const WeavePlan plan = planOf(*r);
        const int64_t lines = 3 * c.cover;
        const Raster raster = scatteredInk(lines, s.colors, s.width);
        const auto table = raster.table();
        for (int64_t k = 0; k < 3; ++k) {
            for (int64_t b = 0; b < s.boards; ++b) {
                SliceHeader expected{};
                const std::vector<uint8_t> want = referenceBoard(plan, k, b, raster, expected);
                std::vector<uint8_t> got(want.size(), 0);
                const SliceHeader extent = bandweave::formatBoard(plan, k, b, table.data(), 0, lines, got.data());
                EXPECT_TRUE(got == want) << c.name << ", pass " << k << ", board " << b;
                EXPECT_EQ(extent.lo, expected.lo) << c.name << ", pass " << k << ", board " << b;
                EXPECT_EQ(extent.hi, expected.hi) << c.name << ", pass " << k << ", board " << b;
            }
        }
    }
}

// ---- A whole job --------------------------------------------------------------

struct Taken {
    std::vector<uint8_t> bytes;
    bandweave::SwathOut out;
};

TEST(WeaveJob, TwoBoardsBidirectionalSwathsExactly)
{
    RecordShape s;
    s.boards = 2;
    s.colors = 2;
    s.cover = 2;
    s.width = 8;
    s.bytesPerLine = 2;
    s.bidi = true;
    s.jumpEmpty = true;
    const auto r = bwtest::makeRecord(s);
    std::string why;
    auto job = bandweave::Job::start(*r, why);
    ASSERT_TRUE(job) << why;
    const int64_t stride = 2 * 360;

    // Line 0: both planes inked at pixel 1; line 3: plane 0 at pixels 5, 6.
    Raster raster(4, 2, 2);
    raster.set(0, 0, 1, 3);
    raster.set(0, 1, 1, 2);
    raster.set(3, 0, 5, 1);
    raster.set(3, 0, 6, 2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (const auto& line : raster.lines) {
        for (int plane = 0; plane < 2; ++plane) {
            uint8_t* buffer = nullptr;
            while (!job->nextInputBuffer(&buffer))
                ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::memcpy(buffer, line.data() + plane * 2, 2);
        }
    }
    job->endInput();

    std::vector<std::vector<Taken>> boards(2);
    for (int64_t b = 0; b < 2; ++b) {
        for (;;) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            int32_t code = 0;
            bandweave::SwathOut out;
            if (job->takeSwath(b, code, out)) {
                // The reserve on both sides reads as zeros; the one behind
                // is the last 128 columns of the size.
                for (int64_t i = -128 * stride; i < 0; ++i)
                    ASSERT_EQ(out.data[i], 0);
                ASSERT_GE(out.size, 128 * stride);
                for (int64_t i = out.size - 128 * stride; i < out.size; ++i)
                    ASSERT_EQ(out.data[i], 0);
                boards[static_cast<std::size_t>(b)].push_back({{out.data, out.data + out.size}, out});
            } else if (code == bandweave::kEndCodeJobEnd) {
                break;
            }
        }
    }

    for (int b = 0; b < 2; ++b) {
        const auto& got = boards[static_cast<std::size_t>(b)];
        ASSERT_EQ(got.size(), 2u) << "board " << b;
        // Pass 0 runs forward over column 1: colour rows 0 and 1 at nozzle 0.
        EXPECT_EQ(got[0].out.dir, 0);
        EXPECT_EQ(got[0].out.start, 1);
        EXPECT_EQ(got[0].out.stop, 2);
        EXPECT_EQ(got[0].out.size, (1 + 128) * stride);
        EXPECT_EQ(got[0].out.stepDots, 2);
        EXPECT_EQ(got[0].out.nextStart, 7);
        EXPECT_EQ(got[0].out.nextStop, 5);
        EXPECT_EQ(got[0].out.pass, 0);
        EXPECT_EQ(inkedBytes(got[0].bytes, stride), (std::map<std::pair<int64_t, int64_t>, int>{{{0, 0}, 0xC8}}));
        // Pass 1 runs back from column 7 to 5; its data starts with column 6.
        EXPECT_EQ(got[1].out.dir, 1);
        EXPECT_EQ(got[1].out.start, 7);
        EXPECT_EQ(got[1].out.stop, 5);
        EXPECT_EQ(got[1].out.size, (2 + 128) * stride);
        EXPECT_EQ(got[1].out.nextStart, 0);
        EXPECT_EQ(got[1].out.nextStop, 0);
        EXPECT_EQ(got[1].out.pass, 1);
        EXPECT_EQ(inkedBytes(got[1].bytes, stride),
                  (std::map<std::pair<int64_t, int64_t>, int>{{{0, 0}, 0x20}, {{1, 0}, 0x10}}));
    }

    // A board the record does not have gets the end at once.
    for (int64_t board : {int64_t{-1}, int64_t{2}}) {
        int32_t code = 0;
        bandweave::SwathOut out;
        EXPECT_FALSE(job->takeSwath(board, code, out));
        EXPECT_EQ(code, bandweave::kEndCodeJobEnd) << board;
    }
    job->close();
}

// What a board thread sends of a swath of four inked columns: from the data
// pointer moved back 128 columns (a reverse swath; a forward one from
// column 0 moves it back none), the size rounded up to 320 bytes, plus
// (reserveSlices - 128) columns of the head's bytes, times the heads for
// types 13, 18 and 20. That must hold all four columns, and nothing else
// it reads may print.
TEST(WeaveJob, ReserveBehindCoversWhatTheBoardThreadsSend)
{
    struct Case {
        int64_t headType;
        int64_t reserveSlices;
        int64_t headBytes; // bytes a column of the one head
        int64_t extraPerSlice; // what the board thread adds per slice past 128
        int64_t size;          // the swath's size: data and the reserve behind it
    };
    const Case cases[] = {
        {0, 0, 360, 0, (4 + 128) * 360},
        // 272 columns more are sent, past the size.
        {18, 400, 708, 708, (4 + 128) * 708},
        // 128 columns less are sent: the size counts them as well.
        {18, 0, 708, 708, (4 + 128 + 128) * 708},
        {6, 28, 320, 320, (4 + 128 + 100) * 320},
        {8, 128, 256, 256, (4 + 128) * 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("head type " + std::to_string(c.headType) + ", reserve " + std::to_string(c.reserveSlices));
        RecordShape s;
        s.headType = c.headType;
        s.colors = 1;
        s.cover = 1;
        s.width = 4;
        s.bytesPerLine = 1;
        auto r = bwtest::makeRecord(s);
        r->reserveSlices = c.reserveSlices;
        std::string why;
        auto job = bandweave::Job::start(*r, why);
        ASSERT_TRUE(job) << why;
        uint8_t* buffer = nullptr;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!job->nextInputBuffer(&buffer))
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        buffer[0] = 0xFF;
        job->endInput();
        bandweave::SwathOut out;
        int32_t code = 0;
        while (!job->takeSwath(0, code, out))
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        const int64_t stride = c.headBytes;
        ASSERT_EQ(out.size, c.size);
        const int64_t length = (out.size + 319) / 320 * 320 + (c.reserveSlices - 128) * c.extraPerSlice;
        for (const int64_t back : {int64_t{0}, int64_t{128}}) {
            // Offsets from the data pointer.
            const int64_t from = -back * stride;
            EXPECT_GE(from + length, 4 * stride) << "sent from " << back << " columns in front";
            for (int64_t at = from; at < from + length; ++at) {
                if (at < 0 || at >= 4 * stride) {
                    ASSERT_EQ(out.data[at], 0) << "byte " << at << " from the data";
                }
            }
        }
        job->close();
    }
}

// A reserve of 5,000 columns behind the data, past the widest swath of the
// job: narrow swaths that follow wide ones in reused buffers must still send
// nothing but zeros behind their data, as far as the board threads read.
TEST(WeaveJob, ReserveOfThousandsOfColumnsIsClearInReusedBuffers)
{
    RecordShape s;
    s.headType = 18;
    s.colors = 1;
    s.cover = 1;
    s.width = 6000;
    s.bytesPerLine = 1500;
    s.jumpEmpty = true;
    auto r = bwtest::makeRecord(s);
    constexpr int64_t kTail = 5000;
    r->reserveSlices = 128 + kTail;
    std::string why;
    auto job = bandweave::Job::start(*r, why);
    ASSERT_TRUE(job) << why;
    const int64_t stride = 708;

    // One line a pass: eight wide passes inked over all 6,000 columns, then
    // eight of four columns.
    constexpr int kWide = 8, kNarrow = 8;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::thread feeder([&] {
        for (int line = 0; line < kWide + kNarrow; ++line) {
            uint8_t* buffer = nullptr;
            while (!job->nextInputBuffer(&buffer) && std::chrono::steady_clock::now() < deadline) {
            }
            if (buffer == nullptr)
                return;
            if (line < kWide)
                std::memset(buffer, 0xFF, 1500);
            else
                buffer[0] = 0xFF;
        }
        job->endInput();
    });
    int narrow = 0;
    int64_t stale = -1;
    while (std::chrono::steady_clock::now() < deadline) {
        int32_t code = 0;
        bandweave::SwathOut out;
        if (!job->takeSwath(0, code, out)) {
            if (code == bandweave::kEndCodeJobEnd)
                break;
            continue;
        }
        if (out.size != (4 + 128) * stride)
            continue;
        ++narrow;
        // What a board thread sends for type 18 and one head: the data
        // rounded up to 320 bytes, then (reserveSlices - 128) columns.
        const int64_t sent = (out.size + 319) / 320 * 320 + kTail * stride;
        for (int64_t i = out.size; i < sent && stale < 0; ++i) {
            if (out.data[i] != 0)
                stale = i - out.size;
        }
    }
    feeder.join();
    job->close();
    EXPECT_EQ(narrow, kNarrow);
    EXPECT_EQ(stale, -1) << "a non-zero byte " << stale << " bytes behind a narrow swath's data";
}

TEST(WeaveJob, ConcurrentBoardsEachGetEveryPassInOrder)
{
    RecordShape s;
    s.boards = 3;
    s.cover = 2;
    const auto r = bwtest::makeRecord(s);
    std::string why;
    auto job = bandweave::Job::start(*r, why);
    ASSERT_TRUE(job) << why;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::vector<int64_t>> passes(3);
    std::vector<std::thread> boards;
    for (int64_t b = 0; b < 3; ++b) {
        boards.emplace_back([&, b] {
            while (std::chrono::steady_clock::now() < deadline) {
                int32_t code = 0;
                bandweave::SwathOut out;
                if (job->takeSwath(b, code, out))
                    passes[static_cast<std::size_t>(b)].push_back(out.pass);
                else if (code == bandweave::kEndCodeJobEnd)
                    return;
            }
        });
    }
    // 41 lines of 2-line passes: 21 passes, the last one short.
    for (int line = 0; line < 41; ++line) {
        for (int plane = 0; plane < 4; ++plane) {
            uint8_t* buffer = nullptr;
            while (!job->nextInputBuffer(&buffer) && std::chrono::steady_clock::now() < deadline) {
            }
            if (buffer != nullptr)
                buffer[0] = static_cast<uint8_t>(line);
        }
    }
    job->endInput();
    for (auto& t : boards)
        t.join();
    std::vector<int64_t> expected(21);
    for (int64_t k = 0; k < 21; ++k)
        expected[static_cast<std::size_t>(k)] = k;
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(passes[static_cast<std::size_t>(b)], expected) << "board " << b;
}

// A job wide enough that its workers format each board's pass in several
// parts, its swath buffers reused from pass to pass: every board's swaths
// are exactly the board formatted whole, trimmed and reversed as the pass
// says, with the reserve behind each one clear of the wider swaths before.
TEST(WeaveJob, PassesFormattedInPartsGiveTheWholeBoardsSwaths)
{
    RecordShape s;
    s.boards = 2;
    s.colors = 2;
    s.cover = 2;
    s.width = 700;
    s.bytesPerLine = (s.width + 3) / 4;
    s.bidi = true;
    s.jumpEmpty = true;
    const auto r = bwtest::makeRecord(s);
    const WeavePlan plan = planOf(*r);
    constexpr int64_t kLines = 40;
    Raster raster = scatteredInk(kLines, s.colors, s.width);
    // Narrow ink in the later lines: trimmed swaths shrink while their
    // buffers still hold the wide ones.
    for (int64_t line = kLines / 2; line < kLines; ++line)
        for (auto& b : raster.lines[static_cast<std::size_t>(line)])
            b = (&b - raster.lines[static_cast<std::size_t>(line)].data()) % s.bytesPerLine < 10 ? b : 0;

    std::string why;
    auto job = bandweave::Job::start(*r, why);
    ASSERT_TRUE(job) << why;
    if (std::thread::hardware_concurrency() > 2) {
        EXPECT_GT(job->layout().parts, 1);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<std::vector<Taken>> got(2);
    std::vector<std::thread> boards;
    for (std::size_t b = 0; b < 2; ++b) {
        boards.emplace_back([&, b] {
            const int64_t tail = plan.tailColumns * plan.stride + bandweave::kTailExtraBytes;
            while (std::chrono::steady_clock::now() < deadline) {
                int32_t code = 0;
                bandweave::SwathOut out;
                if (job->takeSwath(static_cast<int64_t>(b), code, out))
                    got[b].push_back({std::vector<uint8_t>(out.data - bandweave::kMarginColumns * plan.stride,
                                                           out.data + out.size + tail),
                                      out});
                else if (code == bandweave::kEndCodeJobEnd)
                    return;
            }
        });
    }
    for (int64_t line = 0; line < kLines; ++line) {
        for (int64_t plane = 0; plane < s.colors; ++plane) {
            uint8_t* buffer = nullptr;
            while (!job->nextInputBuffer(&buffer) && std::chrono::steady_clock::now() < deadline) {
            }
            ASSERT_NE(buffer, nullptr);
            std::memcpy(buffer, raster.lines[static_cast<std::size_t>(line)].data() + plane * s.bytesPerLine,
                        static_cast<std::size_t>(s.bytesPerLine));
        }
    }
    job->endInput();
    for (auto& t : boards)
        t.join();

    const int64_t passes = kLines / s.cover;
    const auto table = raster.table();
    for (int64_t b = 0; b < 2; ++b) {
        ASSERT_EQ(static_cast<int64_t>(got[static_cast<std::size_t>(b)].size()), passes) << "board " << b;
        for (int64_t k = 0; k < passes; ++k) {
            const Taken& t = got[static_cast<std::size_t>(b)][static_cast<std::size_t>(k)];
            std::vector<uint8_t> whole(static_cast<std::size_t>(plan.columns * plan.stride), 0);
            const SliceHeader e = bandweave::formatBoard(plan, k, b, table.data(), 0, kLines, whole.data());
            const int64_t columns = e.hi - e.lo;
            std::vector<uint8_t> expected(static_cast<std::size_t>(bandweave::kMarginColumns * plan.stride), 0);
            for (int64_t j = 0; j < columns; ++j) {
                const int64_t x = plan.passDir(k) == 0 ? e.lo + j : e.hi - 1 - j;
                expected.insert(expected.end(), whole.begin() + x * plan.stride, whole.begin() + (x + 1) * plan.stride);
            }
            expected.resize(t.bytes.size(), 0);
            EXPECT_EQ(t.out.start, plan.passDir(k) == 0 ? e.lo : e.hi) << "board " << b << " pass " << k;
            EXPECT_EQ(t.out.stop, plan.passDir(k) == 0 ? e.hi : e.lo) << "board " << b << " pass " << k;
            EXPECT_TRUE(t.bytes == expected) << "board " << b << " pass " << k;
        }
    }
}

TEST(WeaveJob, OnlyOneJobRunsAtATime)
{
    const auto r = bwtest::makeRecord();
    std::string why;
    auto first = bandweave::Job::start(*r, why);
    ASSERT_TRUE(first) << why;
    EXPECT_FALSE(bandweave::Job::start(*r, why));
    EXPECT_EQ(why, "another job still runs");
    first.reset();
    EXPECT_TRUE(bandweave::Job::start(*r, why)) << why;
}

} // namespace
