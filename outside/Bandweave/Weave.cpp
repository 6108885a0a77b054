#include "Bandweave/Weave.h"

#include "Format/HeadColumns.h"

#include <algorithm>

namespace bandweave {

namespace {

// Limits that keep a damaged record from asking for absurd memory: the
// rings and swath buffers are sized from these numbers before anything
// runs, and the pass framework ends the process when an allocation fails.
constexpr int64_t kMaxWindowLines = int64_t(1) << 20;
constexpr int64_t kMaxStepLines = int64_t(1) << 20;
constexpr int64_t kMaxRingBytes = int64_t(1) << 31;
constexpr int64_t kMaxPassBytes = int64_t(1) << 31;
constexpr int64_t kMaxResolution = 1 << 20;

int64_t ceilDiv(int64_t a, int64_t b)
{
    return (a + b - 1) / b;
}

bool fail(std::string& why, std::string text)
{
    why = std::move(text);
    return false;
}

// Y interleave of a step table: a period of small steps, each moving the
// nozzle grid on by one line, closes with the large step (startYStep); the
// passes up to and including the first large step print the interleaved
// lines of one window.
int64_t interleaveOf(const BandweaveStepTable& t, int64_t passes)
{
    for (int64_t k = 0; k < passes; ++k) {
        if (t.stepDots[k] == t.startYStep)
            return k + 1;
    }
    return 1;
}

} // namespace

bool reserveHeadType(int64_t headType)
{
    switch (headType) {
    case 6: case 8: case 11: case 13: case 18: case 20: return true;
    default: return false;
    }
}

int64_t knownColumnBytes(int64_t headType)
{
    switch (headType) {
    case 0: return 360;
    case 2: return 800;
    case 4: return 320;
    case 6: return 320;
    case 7: return 664;
    case 8: return 256;
    case 11: return 420;
    case 12: return 400;
    case 13: return 420;
    case 14: return 256;
    case 18: return 708;
    case 20: return 708;
    // The other heads the formatter knows: their natural column, as the
    // board threads widen those swaths by it.
    default: return format::NaturalColumnBytes(headType);
    }
}

int64_t WeavePlan::passTop(int64_t k) const
{
    const int64_t n = static_cast<int64_t>(steps.size());
    return firstTop + (k / n) * periodSum + stepPrefix[k % n];
}

int64_t WeavePlan::passStep(int64_t k) const
{
    return steps[k % static_cast<int64_t>(steps.size())];
}

int32_t WeavePlan::passDir(int64_t k) const
{
    if (!dirs.empty())
        return dirs[k % static_cast<int64_t>(dirs.size())];
    return bidi ? static_cast<int32_t>((startDir + k) % 2) : startDir;
}

void WeavePlan::nozzleLines(int64_t k, std::vector<int64_t>& out) const
{
    out.assign(static_cast<std::size_t>(nozzles), -1);
    const int64_t top = passTop(k);
    for (int64_t n = 0; n < nozzles; ++n) {
        const int64_t line = top + n * interleave;
        if (line < 0)
            continue;
        // Earlier passes lie higher; walk back while their windows still
        // reach this line.
        bool printed = false;
        for (int64_t j = k - 1; j >= 0; --j) {
            const int64_t t = passTop(j);
            if (t + windowLines <= line)
                break;
            if ((line - t) % interleave == 0) {
                printed = true;
                break;
            }
        }
        if (!printed)
            out[static_cast<std::size_t>(n)] = line;
    }
}

bool buildPlan(const BandweaveInputParams& r, const BandweaveStepTable* table, WeavePlan& p, std::string& why)
{
    p = WeavePlan{};
    if (r.prnColors < 1 || r.prnColors > kBandweaveMaxInkGroups)
        return fail(why, "prnColors " + std::to_string(r.prnColors) + " outside 1.." +
                             std::to_string(kBandweaveMaxInkGroups));
    if (r.prnBytesPerLine < 1)
        return fail(why, "prnBytesPerLine " + std::to_string(r.prnBytesPerLine));
    if (r.prnWidth < 1)
        return fail(why, "prnWidth " + std::to_string(r.prnWidth));
    if (r.prnXDPI < 1 || r.passXDPI < 1 || r.prnYDPI < 1 || r.prnXDPI > kMaxResolution ||
        r.passXDPI > kMaxResolution || r.prnYDPI > kMaxResolution)
        return fail(why, "resolution prnXDPI " + std::to_string(r.prnXDPI) + " passXDPI " +
                             std::to_string(r.passXDPI) + " prnYDPI " + std::to_string(r.prnYDPI));
    if (r.headsSum < 1 || r.headsSum > kBandweaveMaxHeads)
        return fail(why, "headsSum " + std::to_string(r.headsSum));
    if (r.headColors < 1 || r.headColors > kBandweaveMaxColorsPerHead)
        return fail(why, "headColors " + std::to_string(r.headColors));
    if (r.inkGroupsSum < 0 || r.inkGroupsSum > kBandweaveMaxInkGroups)
        return fail(why, "inkGroupsSum " + std::to_string(r.inkGroupsSum));
    if (r.inkGroupYCoverRange < 1 || r.inkGroupYCoverRange > kMaxWindowLines)
        return fail(why, "inkGroupYCoverRange " + std::to_string(r.inkGroupYCoverRange));
    if (r.boardsSum < 1 || r.boardsSum > kBandweaveMaxBoards)
        return fail(why, "boardsSum " + std::to_string(r.boardsSum));
    if (r.prnBytesPerLine > kMaxRingBytes / r.prnColors)
        return fail(why, "prnBytesPerLine " + std::to_string(r.prnBytesPerLine) + " for " +
                             std::to_string(r.prnColors) + " planes");

    // Raster.
    p.colors = r.prnColors;
    p.bytesPerLine = r.prnBytesPerLine;
    p.lineBytes = p.colors * p.bytesPerLine;
    p.pixelBits = r.prnBits != 0 ? 2 : 1;
    // Pixels past the bytes of a line cannot be read; the width stops there.
    p.width = std::min<int64_t>(r.prnWidth, p.bytesPerLine * (8 / p.pixelBits));
    p.prnXDPI = r.prnXDPI;
    p.passXDPI = r.passXDPI;
    p.columns = ceilDiv(p.width * p.passXDPI, p.prnXDPI);

    // Heads.
    p.headsSum = r.headsSum;
    p.headColors = r.headColors;
    p.nozzles = r.inkGroupYCoverRange;
    p.passBits = r.passBits == 1 ? 1 : 2;
    p.columnBytes = knownColumnBytes(r.headType);
    if (p.columnBytes == 0) // a type without a table entry: room for its nozzle rows
        p.columnBytes = std::max<int64_t>(1, ceilDiv(p.headColors * p.nozzles * p.passBits, 8));
    p.stride = p.headsSum * p.columnBytes;
    p.planeOf.assign(static_cast<std::size_t>(p.headsSum * p.headColors), -1);
    for (int64_t h = 0; h < p.headsSum; ++h) {
        for (int64_t c = 0; c < p.headColors; ++c) {
            const int64_t group = r.headColorInkGroupOrder[h][c];
            if (group < 0 || group >= kBandweaveMaxInkGroups || (r.inkGroupsSum > 0 && group >= r.inkGroupsSum))
                continue;
            const int64_t plane = r.inkGroupPrnColor[group];
            if (plane >= 0 && plane < p.colors)
                p.planeOf[static_cast<std::size_t>(h * p.headColors + c)] = static_cast<int>(plane);
        }
    }

    // Boards.
    p.boards = r.boardsSum;
    p.slots.assign(static_cast<std::size_t>(p.boards), {});
    for (int64_t b = 0; b < p.boards; ++b) {
        const int64_t heads = r.boardHeads[b];
        if (heads < 0 || heads > p.headsSum)
            return fail(why, "boardHeads[" + std::to_string(b) + "] " + std::to_string(heads) + " with headsSum " +
                                 std::to_string(p.headsSum));
        auto& slots = p.slots[static_cast<std::size_t>(b)];
        for (int64_t j = 0; j < heads; ++j) {
            const int64_t head = r.boardHeadOrder[b][j];
            slots.push_back(head >= 0 && head < p.headsSum ? static_cast<int>(head) : -1);
        }
    }

    // Y steps and directions.
    p.bidi = r.bidiPrint != 0;
    p.startDir = r.startDir != 0 ? 1 : 0;
    p.trimX = r.jumpEmpty != 0 || r.jumpEmptyX != 0;
    // The board threads send reserveSlices - 128 columns more than the size
    // for some head types; those columns must be there to read, and clear,
    // however many they are (a swath buffer too large is refused below).
    // With fewer slices than that they send less, and the size makes up
    // for it.
    p.tailColumns = r.reserveSlices > kMarginColumns ? r.reserveSlices - kMarginColumns : 0;
    p.behindColumns = kMarginColumns;
    if (reserveHeadType(r.headType) && r.reserveSlices < kMarginColumns)
        p.behindColumns += kMarginColumns - std::max<int64_t>(r.reserveSlices, 0);
    if (table != nullptr) {
        const int64_t passes = table->periodPasses;
        if (passes < 1 || passes > kBandweavePeriodPasses)
            return fail(why, "step table periodPasses " + std::to_string(passes));
        if (table->periodCount == 0)
            return fail(why, "step table periodCount 0");
        for (int64_t k = 0; k < passes; ++k) {
            const int64_t s = table->stepDots[k];
            if (s < 1 || s > kMaxStepLines)
                return fail(why, "step table stepDots[" + std::to_string(k) + "] " + std::to_string(s));
            p.steps.push_back(s);
            p.dirs.push_back(table->stepDir[k] != 0 ? 1 : 0);
        }
        p.cycles = table->periodCount < 0 ? -1 : table->periodCount;
        p.interleave = interleaveOf(*table, passes);
    } else {
        // Without a table every pass prints a whole window and the next
        // one starts below it.
        p.steps.push_back(p.nozzles);
        p.interleave = 1;
    }
    p.windowLines = p.nozzles * p.interleave;
    if (p.windowLines > kMaxWindowLines)
        return fail(why, "window of " + std::to_string(p.windowLines) + " lines");
    p.stepPrefix.assign(p.steps.size() + 1, 0);
    for (std::size_t i = 0; i < p.steps.size(); ++i)
        p.stepPrefix[i + 1] = p.stepPrefix[i] + p.steps[i];
    p.periodSum = p.stepPrefix.back();
    // The first pass starts as far above the first line as the small steps
    // of one interleave group carry the nozzle grid, so that every phase of
    // the grid reaches the top lines.
    int64_t lift = 0;
    if (p.interleave > 1 && static_cast<int64_t>(p.steps.size()) >= p.interleave)
        lift = p.stepPrefix[static_cast<std::size_t>(p.interleave - 1)] - (p.interleave - 1);
    p.firstTop = -std::clamp<int64_t>(lift, 0, p.windowLines - 1);

    const int64_t maxStep = *std::max_element(p.steps.begin(), p.steps.end());
    if ((p.windowLines + maxStep) > kMaxRingBytes / std::max<int64_t>(p.lineBytes, 1))
        return fail(why, "input lines need more than " + std::to_string(kMaxRingBytes) + " bytes");
    if (p.columns > kMaxPassBytes / p.stride || p.boards * p.sliceBytes() > kMaxPassBytes)
        return fail(why, "a pass needs more than " + std::to_string(kMaxPassBytes) + " bytes");
    if (p.tailColumns > (kMaxPassBytes - kTailExtraBytes) / p.stride - kMarginColumns - p.columns - p.behindColumns)
        return fail(why, "a swath with the reserve of reserveSlices " + std::to_string(r.reserveSlices) +
                             " needs more than " + std::to_string(kMaxPassBytes) + " bytes");
    return true;
}

namespace {

// Ink level (0 to 3) of pixel `px` of a plane line.
inline unsigned pixelLevel(const uint8_t* row, int64_t px, int64_t pixelBits)
{
    if (pixelBits == 2)
        return (row[px >> 2] >> (6 - 2 * (px & 3))) & 3u;
    return ((row[px >> 3] >> (7 - (px & 7))) & 1u) ? 3u : 0u;
}

// A tile of columns at a time, so that the columns being written stay in the
// cache while every nozzle row visits them.
constexpr int64_t kTileColumns = 64;

// Calls row(x0, x1, s, c, plane) for each tile of columns [x0, x1) and each
// colour row c of board `board`'s head slot s that prints a plane.
template <typename Row>
void forEachPrintingRow(const WeavePlan& p, int64_t board, int64_t xFrom, int64_t xTo, Row row)
{
    const auto& slots = p.slots[static_cast<std::size_t>(board)];
    for (int64_t x0 = xFrom; x0 < xTo; x0 += kTileColumns) {
        const int64_t x1 = std::min(x0 + kTileColumns, xTo);
        for (std::size_t s = 0; s < slots.size(); ++s) {
            const int head = slots[s];
            for (int64_t c = 0; head >= 0 && c < p.headColors; ++c) {
                const int plane = p.planeOf[static_cast<std::size_t>(head * p.headColors + c)];
                if (plane >= 0)
                    row(x0, x1, static_cast<int64_t>(s), c, plane);
            }
        }
    }
}

// The common case: PRN and pass columns alike, 2-bit pixels, and each colour
// row a whole number of bytes of nozzles. Each output byte gathers its
// nozzles' pixels at once and is written once, rather than once per nozzle
// with the pixel looked up column by column.
SliceHeader formatWholeBytes(const WeavePlan& p, int64_t board, const std::vector<const uint8_t*>& nozzleRaster,
                             const std::vector<char>& inked, int64_t xFrom, int64_t xTo, uint8_t* out)
{
    const int64_t perByte = 8 / p.passBits; // nozzles in one output byte
    // Nozzles without ink in a plane read this blank line instead.
    const std::vector<uint8_t> blank(static_cast<std::size_t>(p.bytesPerLine), 0);
    int64_t lo = p.columns;
    int64_t hi = 0;
    forEachPrintingRow(p, board, xFrom, xTo, [&](int64_t x0, int64_t x1, int64_t s, int64_t c, int plane) {
        const uint8_t* rows[8] = {};
        for (int64_t n = 0; n < p.nozzles; n += perByte) {
            // Nozzle rows longer than the type's column do not fit; the
            // nozzles past its end get nothing.
            const int64_t byteInSlot = (c * p.nozzles + n) * p.passBits / 8;
            if (byteInSlot >= p.columnBytes)
                break;
            bool any = false;
            for (int64_t j = 0; j < perByte; ++j) {
                const auto k = static_cast<std::size_t>(n + j);
                const bool ink = nozzleRaster[k] != nullptr && inked[k * std::size_t(p.colors) + std::size_t(plane)];
                rows[j] = ink ? nozzleRaster[k] + plane * p.bytesPerLine : blank.data();
                any = any || ink;
            }
            if (!any)
                continue;
            uint8_t* o = out + s * p.columnBytes + byteInSlot;
            for (int64_t x = x0; x < x1; ++x) {
                const int64_t at = x >> 2;
                const int shift = static_cast<int>(6 - 2 * (x & 3));
                unsigned v = 0;
                if (perByte == 4) {
                    v = ((rows[0][at] >> shift) & 3u) << 6 | ((rows[1][at] >> shift) & 3u) << 4
                        | ((rows[2][at] >> shift) & 3u) << 2 | ((rows[3][at] >> shift) & 3u);
                } else {
                    for (int64_t j = 0; j < 8; ++j)
                        v |= ((rows[j][at] >> shift) & 3u) != 0 ? 0x80u >> j : 0u;
                }
                if (v == 0)
                    continue;
                o[(x - xFrom) * p.stride] |= static_cast<uint8_t>(v);
                lo = std::min(lo, x);
                hi = std::max(hi, x + 1);
            }
        }
    });
    if (hi <= lo)
        return SliceHeader{0, 0};
    return SliceHeader{lo, hi};
}

} // namespace

SliceHeader formatBoard(const WeavePlan& p, int64_t k, int64_t board, const uint8_t* const* lines, int64_t firstLine,
                        int64_t lineCount, uint8_t* out)
{
    const SliceHeader inked = formatColumns(p, k, board, lines, firstLine, lineCount, 0, p.columns, out);
    if (!p.trimX)
        return SliceHeader{0, p.columns};
    return inked;
}

SliceHeader formatColumns(const WeavePlan& p, int64_t k, int64_t board, const uint8_t* const* lines,
                          int64_t firstLine, int64_t lineCount, int64_t xFrom, int64_t xTo, uint8_t* out)
{
    xFrom = std::max<int64_t>(xFrom, 0);
    xTo = std::min(xTo, p.columns);
    if (xTo <= xFrom)
        return SliceHeader{0, 0};
    int64_t lo = p.columns;
    int64_t hi = 0;
    std::vector<int64_t> nozzleLine;
    p.nozzleLines(k, nozzleLine);
    // The PRN pixels each pass column takes (the darkest of them), for
    // either resolution being the finer one.
    std::vector<int64_t> firstPixel(static_cast<std::size_t>(p.columns) + 1);
    for (int64_t x = 0; x <= p.columns; ++x)
        firstPixel[static_cast<std::size_t>(x)] = std::min(x * p.prnXDPI / p.passXDPI, p.width);
    // The bytes of a plane line these columns read: the pixels of either
    // resolution's columns, with a pixel to spare at the end.
    const int64_t pixelsPerByte = 8 / p.pixelBits;
    const int64_t pixelFrom = std::min(xFrom, firstPixel[static_cast<std::size_t>(xFrom)]);
    const int64_t pixelTo = std::max(xTo, firstPixel[static_cast<std::size_t>(xTo)] + 1);
    const int64_t byteFrom = std::min(pixelFrom / pixelsPerByte, p.bytesPerLine);
    const int64_t byteTo = std::min((pixelTo + pixelsPerByte - 1) / pixelsPerByte, p.bytesPerLine);

    const int64_t capacityBits = p.columnBytes * 8;
    const bool sameResolution = p.prnXDPI == p.passXDPI;
    // Each nozzle's line, and which of its planes hold ink: most plane lines
    // of a job are blank, and those are passed over whole.
    std::vector<const uint8_t*> nozzleRaster(static_cast<std::size_t>(p.nozzles), nullptr);
    std::vector<char> inked(static_cast<std::size_t>(p.nozzles * p.colors), 0);
    for (int64_t n = 0; n < p.nozzles; ++n) {
        const int64_t line = nozzleLine[static_cast<std::size_t>(n)];
        const int64_t j = line - firstLine;
        if (line < 0 || j < 0 || j >= lineCount)
            continue;
        nozzleRaster[static_cast<std::size_t>(n)] = lines[j];
        for (int64_t plane = 0; plane < p.colors; ++plane) {
            const uint8_t* row = lines[j] + plane * p.bytesPerLine;
            inked[static_cast<std::size_t>(n * p.colors + plane)] =
                std::any_of(row + byteFrom, row + byteTo, [](uint8_t b) { return b != 0; });
        }
    }
    if (sameResolution && p.pixelBits == 2 && (p.nozzles * p.passBits) % 8 == 0)
        return formatWholeBytes(p, board, nozzleRaster, inked, xFrom, xTo, out);
    forEachPrintingRow(p, board, xFrom, xTo, [&](int64_t x0, int64_t x1, int64_t s, int64_t c, int plane) {
        for (int64_t n = 0; n < p.nozzles; ++n) {
            const uint8_t* raster = nozzleRaster[static_cast<std::size_t>(n)];
            const int64_t bit = (c * p.nozzles + n) * p.passBits;
            // Nozzle rows longer than the type's column do not fit; the
            // nozzles past its end get nothing.
            if (raster == nullptr || !inked[static_cast<std::size_t>(n * p.colors + plane)] ||
                bit + p.passBits > capacityBits)
                continue;
            const uint8_t* row = raster + plane * p.bytesPerLine;
            const int64_t byteAt = s * p.columnBytes + bit / 8;
            const int shift = static_cast<int>(8 - p.passBits - bit % 8);
            for (int64_t x = x0; x < x1; ++x) {
                unsigned level = 0;
                if (sameResolution) {
                    if (x % pixelsPerByte == 0 && row[x / pixelsPerByte] == 0) {
                        x += pixelsPerByte - 1;
                        continue;
                    }
                    level = pixelLevel(row, x, p.pixelBits);
                } else {
                    const int64_t from = firstPixel[static_cast<std::size_t>(x)];
                    const int64_t to = std::max(firstPixel[static_cast<std::size_t>(x) + 1], from + 1);
                    for (int64_t px = from; px < to && px < p.width; ++px)
                        level = std::max(level, pixelLevel(row, px, p.pixelBits));
                }
                if (level == 0)
                    continue;
                const unsigned value = p.passBits == 1 ? 1u : level;
                out[(x - xFrom) * p.stride + byteAt] |= static_cast<uint8_t>(value << shift);
                lo = std::min(lo, x);
                hi = std::max(hi, x + 1);
            }
        }
    });
    if (hi <= lo)
        return SliceHeader{0, 0};
    return SliceHeader{lo, hi};
}

} // namespace bandweave
