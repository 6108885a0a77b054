// The ink-percent tiles and the high-pass tables: every property the print
// task and the RIP receiver rely on, checked over the whole tables.
#include "EkInkTiles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace EkInkTiles;

namespace {

// Adds up the set bits of `n` bytes. Each byte is widened without sign before it is counted, so it
// adds 0 to 8, and `n` of 0 gives 0.
int PopCount(const uint8_t* p, std::size_t n)
{
    int bits = 0;
    for (std::size_t i = 0; i < n; ++i)
        bits += __builtin_popcount(p[i]);
    return bits;
}

// The set bits of the whole tile over all its bits, from 0 to 1. The rows are read as one flat run
// of bytes, and the 8.0 keeps the division from truncating to 0. A pixel is two bits, so one of
// value 1 counts half as much as one of value 3.
double SetBitShare(const Tile& tile)
{
    return PopCount(&tile.rows[0][0], sizeof tile.rows) / (8.0 * sizeof tile.rows);
}

// How often each 2-bit value turns up in a tile.
std::vector<long> ValueCounts(const uint8_t* p, std::size_t n)
{
    std::vector<long> counts(4, 0);
    // A byte holds four pixels, the first in its top two bits: 0x1b splits into 0, 1, 2 and 3 and
    // raises each counter by one.
    for (std::size_t i = 0; i < n; ++i)
        for (int shift = 6; shift >= 0; shift -= 2)
            ++counts[(p[i] >> shift) & 3];
    return counts;
}

// `percent` is the lookup key, `share` the part of the bits that is set. The two are not the same
// figure: step 50 sets about 0.37 of them.
struct DensityCase {
    int percent;
    double share;
};
// The stated shares of set bits; a tile may be off by at most one point.
constexpr DensityCase kDensities[] = {{10, 0.06}, {20, 0.15}, {30, 0.25}, {40, 0.34}, {50, 0.37},
                                      {60, 0.44}, {70, 0.57}, {80, 0.74}, {90, 0.91}};
// The closest steps, 40 and 50, lie 0.03 apart, so even at the edge of the tolerance (0.35 against
// 0.36) they cannot be mistaken for each other.
constexpr double kDensityTolerance = 0.01;

}  // namespace

TEST(InkTiles, ShareOfSetBitsFollowsTheStep)
{
    // Starting from 0 also demands that the lightest tile is not empty. The strict rise relies on
    // `kDensities` being listed from light to dark.
    double previous = 0;
    for (const auto& c : kDensities) {
        SCOPED_TRACE(c.percent);
        const Tile* tile = TileForPercent(c.percent);
        ASSERT_NE(tile, nullptr);
        const double share = SetBitShare(*tile);
        EXPECT_NEAR(share, c.share, kDensityTolerance);
        EXPECT_GT(share, previous);
        previous = share;
    }
}

TEST(InkTiles, NoTwoRowsOfATileAreEqual)
{
    for (const auto& c : kDensities) {
        SCOPED_TRACE(c.percent);
        const Tile& tile = *TileForPercent(c.percent);
        // Equal rows collapse into one entry, so a repeated row makes the set smaller than the
        // tile. The length is passed along because rows contain zero bytes, which would otherwise
        // end the string early.
        std::set<std::string> rows;
        for (const auto& row : tile.rows)
            rows.emplace(reinterpret_cast<const char*>(row), kTileRowBytes);
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(kTileRows));
    }
}

TEST(InkTiles, LightestTileKeepsOnlyTheLowBitDarkestMostlyWholePixels)
{
    const Tile& ten = *TileForPercent(10);
    const auto tenCounts = ValueCounts(&ten.rows[0][0], sizeof ten.rows);
    // Values 2 and 3 are the ones with the high bit set, so two zero counts prove that no pixel
    // has it.
    EXPECT_EQ(tenCounts[2], 0);
    EXPECT_EQ(tenCounts[3], 0);
    EXPECT_GT(tenCounts[1], 0);

    const Tile& ninety = *TileForPercent(90);
    const auto ninetyCounts = ValueCounts(&ninety.rows[0][0], sizeof ninety.rows);
    const long pixels = kTileRows * kTileRowBytes * 4;
    EXPECT_GT(ninetyCounts[3], pixels * 3 / 4);
}

TEST(InkTiles, RowZeroBeginsWithTheKnownBytes)
{
    // 0x10 is the pixels 0, 1, 0, 0: a single low bit in the second pixel of its byte.
    const std::vector<uint8_t> ten = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x01,
                                      0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x40};
    const std::vector<uint8_t> fifty = {0x15, 0x55, 0x55, 0x55, 0x55, 0x55};
    const std::vector<uint8_t> ninety = {0xff, 0xff, 0xfb, 0xff, 0xbf, 0xef, 0xfe, 0xff};
    const struct {
        int percent;
        const std::vector<uint8_t>& head;
    } cases[] = {{10, ten}, {50, fifty}, {90, ninety}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        const uint8_t* row0 = TileForPercent(c.percent)->rows[0];
        EXPECT_EQ(std::vector<uint8_t>(row0, row0 + c.head.size()), c.head);
    }
}

// Passing an earlier result as `h` continues that hash, so several tables hash as if they were one
// run of bytes. The product is meant to wrap at 64 bits.
uint64_t Fnv1a(const uint8_t* p, std::size_t n, uint64_t h = 0xcbf29ce484222325ull)
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// The tables are data that printed jobs, the RIP receiver and the PRN-file
// module depend on: any change to the generator shows here. (The figures
// were taken from the generator when its tables were settled.)
TEST(InkTiles, TablesAreTheSettledBytes)
{
    uint64_t tiles = 0xcbf29ce484222325ull;
    // The order of the steps is part of the figure: the same tiles hashed in another order give
    // another value.
    for (int percent = 10; percent <= 90; percent += 10) {
        const Tile& t = *TileForPercent(percent);
        tiles = Fnv1a(&t.rows[0][0], sizeof t.rows, tiles);
    }
    uint64_t highPass = 0xcbf29ce484222325ull;
    for (HighPass which : {HighPass::A, HighPass::B, HighPass::A3, HighPass::B3, HighPass::C3}) {
        const HighPassTable& t = HighPassTableFor(which);
        highPass = Fnv1a(&t.rows[0][0], sizeof t.rows, highPass);
    }
    EXPECT_EQ(tiles, 0x01abf75b159035bbull);
    EXPECT_EQ(highPass, 0xba73e5717d49a8aeull);
    // Built once: a second look finds the same objects.
    EXPECT_EQ(TileForPercent(30), TileForPercent(30));
}

TEST(InkPercentTables, LookupFindsOnlyExactKeys)
{
    const struct {
        int percent;
        bool inTask;
        bool inReceiver;
    } cases[] = {{0, true, false},   {10, true, true},   {50, true, true},    {90, true, true},
                 {100, false, false}, {55, false, false}, {-10, false, false}, {5, false, false},
                 {95, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        const Tile* task = Find(PrintTaskTable(), c.percent);
        const Tile* receiver = Find(ReceiverTable(), c.percent);
        EXPECT_EQ(task != nullptr, c.inTask);
        EXPECT_EQ(receiver != nullptr, c.inReceiver);
        // Step 0 is left out here; its tile is checked for being blank at the end of the test.
        if (c.inTask && c.percent > 0) {
            EXPECT_EQ(task, TileForPercent(c.percent));
        }
        if (c.inReceiver) {
            // The same object, not just equal bytes: both tables must point at one tile.
            EXPECT_EQ(receiver, task);
        }
    }
    EXPECT_EQ(PrintTaskTable().size(), 10u);
    EXPECT_EQ(ReceiverTable().size(), 9u);
    const Tile& zero = *Find(PrintTaskTable(), 0);
    EXPECT_EQ(PopCount(&zero.rows[0][0], sizeof zero.rows), 0);
}

TEST(InkTiles, ApplyTileUsesLineAndByteModuloTheTile)
{
    const Tile& tile = *TileForPercent(40);
    // A line longer than two tile rows, so the row wraps in x, and a line
    // index past the tile's height, so it wraps in y.
    const std::size_t length = 2 * kTileRowBytes + 17;
    // Three whole tile heights drop out of the modulo and leave row 7, the row the expected bytes
    // are masked with.
    const int64_t lineIndex = 3 * kTileRows + 7;
    std::vector<uint8_t> line(length);
    for (std::size_t x = 0; x < length; ++x)
        line[x] = static_cast<uint8_t>(x * 37 + 11);
    // The expected line is worked out from a copy, because `ApplyTile` changes the line in place.
    std::vector<uint8_t> expected = line;
    for (std::size_t x = 0; x < length; ++x)
        expected[x] &= tile.rows[7][x % kTileRowBytes];
    ApplyTile(line.data(), length, tile, lineIndex);
    EXPECT_EQ(line, expected);
}

// ---- high pass -------------------------------------------------------------------

namespace {

// True where the table's pixel is 0, the value that moves a pixel to the extra line. Pixel 6 is in
// byte 1, shifted down by 2.
bool Moves(const HighPassTable& t, int row, int pixel)
{
    return ((t.rows[row][pixel / 4] >> (6 - 2 * (pixel % 4))) & 3) == 0;
}

}  // namespace

TEST(HighPassTables, EveryValueMovesOrKeepsAWholePixel)
{
    for (HighPass which : {HighPass::A, HighPass::B, HighPass::A3, HighPass::B3, HighPass::C3}) {
        const HighPassTable& t = HighPassTableFor(which);
        const auto counts = ValueCounts(&t.rows[0][0], sizeof t.rows);
        // A value of 1 or 2 would keep one bit of a pixel in its line and move the other,
        // splitting the pixel between two lines.
        EXPECT_EQ(counts[1], 0);
        EXPECT_EQ(counts[2], 0);
    }
}

TEST(HighPassTables, EachTableKeepsItsShareInEveryRow)
{
    constexpr int kPixels = kHighPassRowBytes * 4;
    const struct {
        HighPass which;
        int kept;
    } cases[] = {{HighPass::A, kPixels * 2 / 3}, {HighPass::B, kPixels * 2 / 3},   {HighPass::A3, kPixels * 3 / 4},
                 {HighPass::B3, kPixels * 3 / 4}, {HighPass::C3, kPixels * 3 / 4}};
    for (const auto& c : cases) {
        const HighPassTable& t = HighPassTableFor(c.which);
        std::set<std::string> rows;
        for (int row = 0; row < kHighPassRows; ++row) {
            // A kept pixel is two set bits, hence the factor 2. With rows of 450 bytes there are
            // 1800 pixels: A and B keep 1200 (2400 bits), the other three 1350 (2700 bits).
            EXPECT_EQ(PopCount(t.rows[row], kHighPassRowBytes), 2 * c.kept) << "row " << row;
            rows.emplace(reinterpret_cast<const char*>(t.rows[row]), kHighPassRowBytes);
        }
        // Irregular: the rows are not one row repeated.
        EXPECT_GT(rows.size(), 300u);
    }
}

TEST(HighPassTables, TablesThatShareAnExtraLineMoveDisjointPixels)
{
    constexpr int kPixels = kHighPassRowBytes * 4;
    const HighPassTable& a = HighPassTableFor(HighPass::A);
    const HighPassTable& b = HighPassTableFor(HighPass::B);
    const HighPassTable& a3 = HighPassTableFor(HighPass::A3);
    const HighPassTable& b3 = HighPassTableFor(HighPass::B3);
    const HighPassTable& c3 = HighPassTableFor(HighPass::C3);
    int clashes = 0;
    for (int row = 0; row < kHighPassRows; ++row) {
        // Wraps, so the last row is also checked against row 0, which follows it when the table
        // repeats down the page.
        const int next = (row + 1) % kHighPassRows;
        for (int p = 0; p < kPixels; ++p) {
            clashes += Moves(a, row, p) && Moves(b, row, p);
            clashes += Moves(a3, row, p) && Moves(b3, row, p);
            clashes += Moves(a3, row, p) && Moves(c3, row, p);
            clashes += Moves(b3, row, p) && Moves(c3, row, p);
            clashes += Moves(c3, row, p) && Moves(a3, next, p);
        }
    }
    // Moved pixels are merged into the extra line with OR, so two lines moving the same pixel
    // would blend their values and neither could be told apart.
    EXPECT_EQ(clashes, 0);
}
