#pragma once
// Ink-percent tiles and high-pass tables: fixed masks ANDed byte by byte with
// 2-bit raster lines (four pixels a byte, the first pixel in the two most
// significant bits). A 2-bit mask value keeps the matching bits of one pixel.
//
// The values are our own: one deterministic generator (EkInkTiles.cpp) makes
// every table once per process, the first time it is asked for, so the print
// task, the RIP receiver and the PRN-file module (which compiles this very
// library) apply the same bytes. Nothing here uses Qt.
#include <cstddef>
#include <cstdint>
#include <map>

namespace EkInkTiles {

constexpr int kTileRows = 360;
constexpr int kTileRowBytes = 356;

// One dither mask: line L of a plane is reduced with row L mod kTileRows,
// byte x of the line with byte x mod kTileRowBytes of that row.
struct Tile {
    uint8_t rows[kTileRows][kTileRowBytes];
};

// The tile for 10, 20, ..., 90 percent; null for any other value.
const Tile* TileForPercent(int percent);
// All zero: a channel reduced with it prints nothing.
const Tile& ZeroTile();

using PercentTable = std::map<int, const Tile*>;
// The print task's table: the keys 0, 10, ..., 90 (0 is the all-zero tile).
const PercentTable& PrintTaskTable();
// The RIP receiver's table: the keys 10, ..., 90, no 0.
const PercentTable& ReceiverTable();
// The tile of exactly `percent` in `table`, or null: any other value (100,
// 55, a negative one) means no reduction.
const Tile* Find(const PercentTable& table, int percent);

// line[x] &= tile.rows[lineIndex mod kTileRows][x mod kTileRowBytes] for
// x < length. lineIndex must not be negative.
void ApplyTile(uint8_t* line, std::size_t length, const Tile& tile, int64_t lineIndex);

// ---- high-pass tables --------------------------------------------------------
// Masks whose every 2-bit value is 00 (move the pixel out of the line) or 11
// (keep it). Rows are cut into cells of whole pixels: a cell of three pixels
// for the 2-to-3 pair A, B and of four pixels for the 3-to-4 set A', B', C'.
// In each cell a permutation dealt by the generator gives every table of the
// set a different pixel to move and leaves the rest kept (A and B keep two
// thirds, A', B' and C' three quarters). So the lines that meet in one extra
// line never move the same pixel twice and their moved pixels never merge
// into one: within a row the moved pixels of a set are disjoint, and C' of
// row r and A' of row r + 1 (mod kHighPassRows), whose lines also share an
// extra line, are disjoint too.
constexpr int kHighPassRows = 400;
constexpr int kHighPassRowBytes = 450;

struct HighPassTable {
    uint8_t rows[kHighPassRows][kHighPassRowBytes];
};

enum class HighPass { A, B, A3, B3, C3 };  // A3, B3, C3 are A', B', C'
const HighPassTable& HighPassTableFor(HighPass which);

}  // namespace EkInkTiles
