#pragma once

// The weaving rules of Bandweave, free of threads and rings: which PRN lines
// a pass prints, where each pass starts, which way it runs, how far the Y
// axis steps after it, and how one board's share of a pass is packed into
// head columns. BandweaveJob runs these rules on the pass framework's
// workers; the unit tests run them on hand-made lines.

#include "EkBandweaveParams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bandweave {

// Bytes of one column of one head, as the board threads widen a swath by it:
// their table's size, else the formatter's natural column of the head type;
// 0 for a type neither knows.
int64_t knownColumnBytes(int64_t headType);

// Each board slice of a pass buffer starts with this header (the board's
// inked extent, written by the worker that formatted it), then the columns
// of the full width in X order.
constexpr int64_t kSliceHeaderBytes = 64;
struct SliceHeader {
    int64_t lo; // first column of the swath
    int64_t hi; // one past its last column
};

// Columns of zeroed reserve in front of and behind each swath's data. The
// board threads widen a swath by this many columns on each side: they send
// from up to 128 columns in front of the data pointer, as many bytes as the
// swath's size says (rounded up to 320). So the size counts the reserve
// behind the data too, or a swath sent from 128 columns in front would lose
// its last 128 columns of data.
constexpr int64_t kMarginColumns = 128;
// Past the size the board threads read up to 319 bytes of rounding, and for
// some head types (reserveSlices - 128) columns more.
constexpr int64_t kTailExtraBytes = 1024;

// Head types for which the board threads add (reserveSlices - 128) columns
// to the length they send: with fewer than 128 reserve slices that takes
// columns away from it.
bool reserveHeadType(int64_t headType);

// Everything the weaving needs, checked and taken out of the input record.
struct WeavePlan {
    // The raster: one input line is `colors` planes of `bytesPerLine` bytes.
    int64_t colors = 0;
    int64_t bytesPerLine = 0;
    int64_t lineBytes = 0;   // colors × bytesPerLine
    int64_t pixelBits = 2;   // 2: four pixels a byte; 1: eight
    int64_t width = 0;       // pixels per plane line that the bytes hold
    int64_t prnXDPI = 0;
    int64_t passXDPI = 0;
    int64_t columns = 0;     // pass X columns of a full-width swath

    // The heads: every head has `headColors` colour rows of `nozzles`
    // nozzles, `passBits` bits a nozzle, packed into `columnBytes` a column.
    int64_t headsSum = 0;
    int64_t headColors = 0;
    int64_t nozzles = 0;
    int64_t passBits = 2;
    int64_t columnBytes = 0;
    int64_t stride = 0;      // headsSum × columnBytes: one column of a swath
    std::vector<int> planeOf; // [head × headColors + colour]: PRN plane or -1

    // The boards: slot j of board b's column carries head slots[b][j] (-1:
    // none, the slot stays blank).
    int64_t boards = 0;
    std::vector<std::vector<int>> slots;

    // Y: pass k's top is line top(k); its nozzle n aims at line
    // top(k) + n × interleave.
    int64_t interleave = 1;
    int64_t windowLines = 0; // nozzles × interleave
    int64_t firstTop = 0;    // top(0), 0 or above the first line
    std::vector<int64_t> steps; // one period of Y steps, PRN lines
    int64_t periodSum = 0;
    std::vector<int64_t> stepPrefix; // stepPrefix[i]: sum of steps[0 .. i-1]
    int64_t cycles = -1;     // periods until the output ends; -1: the input ends it
    std::vector<int32_t> dirs; // per pass of the period; empty: by bidi/startDir
    bool bidi = false;
    int32_t startDir = 0;
    bool trimX = false;      // swaths cover the inked columns only
    // Zeroed columns behind each swath's data that its size counts: the
    // 128 of the margin, and for a head type whose length the board threads
    // cut by (128 - reserveSlices) columns, that many more, so that what
    // they send still holds every column of data.
    int64_t behindColumns = kMarginColumns;
    // Zeroed columns past the size that the board threads send as well:
    // reserveSlices - 128, or none. Every swath clears the behind and tail
    // columns, as its buffer may be reused.
    int64_t tailColumns = 0;

    int64_t passTop(int64_t k) const;
    int64_t passStep(int64_t k) const;
    int32_t passDir(int64_t k) const;
    int64_t sliceBytes() const { return kSliceHeaderBytes + columns * stride; }
    // Bytes of one swath buffer: reserve, the widest data, reserve.
    int64_t swathBufferBytes(int64_t dataColumns) const
    {
        return (kMarginColumns + dataColumns + behindColumns + tailColumns) * stride + kTailExtraBytes;
    }
    // The size of a swath of `dataColumns` columns of data: with the
    // reserve behind it, or 0 for a swath without data.
    int64_t swathSize(int64_t dataColumns) const
    {
        return dataColumns > 0 ? (dataColumns + behindColumns) * stride : 0;
    }

    // The line each nozzle prints in pass k, or -1 where it aims above the
    // first line or at a line an earlier pass printed: every line is printed
    // by the first pass that reaches it, and by that pass only.
    void nozzleLines(int64_t k, std::vector<int64_t>& out) const;
};

// Checks the record (and its step table, or null) and derives the plan.
// False with the reason when the record cannot be printed from.
bool buildPlan(const BandweaveInputParams& record, const BandweaveStepTable* table, WeavePlan& plan,
               std::string& why);

// Formats board `board`'s part of pass k into `out` (columns × stride bytes,
// zero on entry): column x at x × stride. lines[j] is input line
// firstLine + j, j < lineCount. Returns the swath's extent: the inked
// columns when trimX is set ({0, 0} when none), else the full width.
SliceHeader formatBoard(const WeavePlan& plan, int64_t k, int64_t board, const uint8_t* const* lines,
                        int64_t firstLine, int64_t lineCount, uint8_t* out);

// Formats columns xFrom to xTo - 1 of board `board`'s part of pass k into
// `out` ((xTo - xFrom) × stride bytes, zero on entry): column x at
// (x - xFrom) × stride. Returns the inked columns among them ({0, 0} when
// none), whether or not trimX is set. Parts of one pass and board may be
// formatted at the same time; formatBoard is all columns at once.
SliceHeader formatColumns(const WeavePlan& plan, int64_t k, int64_t board, const uint8_t* const* lines,
                          int64_t firstLine, int64_t lineCount, int64_t xFrom, int64_t xTo, uint8_t* out);

} // namespace bandweave
