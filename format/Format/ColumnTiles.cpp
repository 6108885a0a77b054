// The column-tiled conversion of the packing families.
//
// Placing pixel by pixel costs a read-modify-write of a scattered output byte
// per inked pixel. Instead, for 128 output columns at a time, each nozzle's
// pixels for those columns are gathered into a 32-byte row of a tile indexed
// by the nozzle's place in the column; then sixteen places at a time are
// transposed so that one SSE2 register holds their pixels of four columns,
// and each column's bytes or words come out of byte masks whole. Every
// output byte is written once and in column order.
//
// The result is the same as the pixel-by-pixel routines': the tiles are used
// only where every inked pixel lands inside the cleared buffer and the
// stride keeps the unsigned 32-bit offsets exact, so writing a whole column
// equals or-ing its inked pixels into a cleared one.

#include "Format/FormatInternal.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "Format/ByteUnits.h"

namespace format {
namespace {

struct Sse2 {
    using V = __m128i;
    static constexpr int kLanes = 1;
    static V load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void store(uint8_t* p, V v, int64_t) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V unpacklo8(V a, V b) { return _mm_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm_unpackhi_epi8(a, b); }
    static V unpacklo32(V a, V b) { return _mm_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm_unpackhi_epi64(a, b); }
    static V and_(V a, V b) { return _mm_and_si128(a, b); }
    static V xor_(V a, V b) { return _mm_xor_si128(a, b); }
    static V set1(int32_t v) { return _mm_set1_epi32(v); }
    template <int N>
    static V srli32(V v)
    {
        return _mm_srli_epi32(v, N);
    }
    template <int N>
    static V slli32(V v)
    {
        return _mm_slli_epi32(v, N);
    }
    template <int N>
    static V srli128(V v)
    {
        return _mm_srli_si128(v, N);
    }
};

Kernels detectKernels()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
        __builtin_cpu_supports("gfni"))
        return Kernels::Avx512;
    return __builtin_cpu_supports("avx2") ? Kernels::Avx2 : Kernels::Sse2;
}

// The builds in use: the processor's answer unless a test chose.
Kernels g_kernels = detectKernels();
// Whether the AVX2 builds run (the AVX-512 level runs them where it has no
// kernel of its own).
bool g_wideKernels = g_kernels >= Kernels::Avx2;

constexpr int kGroups = 32; // four-pixel groups per tile
constexpr int kGroupsPerPass = 16; // groups one transpose handles
constexpr int64_t kTileColumns = 4 * kGroups;
constexpr int kPlacesPerBlock = 16;

struct ByteTables {
    uint8_t reversed[256]; // the four pixels of a byte in reverse order
    constexpr ByteTables() : reversed()
    {
        for (int b = 0; b < 256; ++b) {
            int r = 0;
            for (int k = 0; k < 4; ++k)
                r |= ((b >> (2 * k)) & 3) << (6 - 2 * k);
            reversed[b] = static_cast<uint8_t>(r);
        }
    }
};
constexpr ByteTables kByteTables{};

// out[m] = the pixels r to 3 of src[m] followed by pixels 0 to r - 1 of
// src[m + 1], for the kGroups bytes of a tile row; reads src[0 .. kGroups].
// Byte shifts done as 16-bit shifts with the bits that crossed into the
// neighbouring byte masked off; for r = 0 the second half masks to nothing,
// so that no branch depends on the nozzle's alignment.
// With allInked, every non-zero level becomes 3, as on/off heads print.
inline __attribute__((always_inline)) void shiftPixels(const uint8_t* src, int r, uint8_t* out, bool allInked)
{
    const __m128i up = _mm_cvtsi32_si128(2 * r);
    const __m128i down = _mm_cvtsi32_si128(8 - 2 * r);
    const __m128i keepHigh = _mm_set1_epi8(static_cast<char>((0xFF << (2 * r)) & 0xFF));
    const __m128i keepLow = _mm_set1_epi8(static_cast<char>(0xFF >> (8 - 2 * r)));
    for (int k = 0; k < kGroups; k += 16) {
        const __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k + 1));
        __m128i v = _mm_or_si128(_mm_and_si128(_mm_sll_epi16(own, up), keepHigh),
                                 _mm_and_si128(_mm_srl_epi16(next, down), keepLow));
        if (allInked) {
            // The low bit of each field: set when either of its bits is.
            const __m128i inked = _mm_and_si128(_mm_or_si128(v, _mm_srli_epi16(v, 1)), _mm_set1_epi8(0x55));
            v = _mm_or_si128(inked, _mm_slli_epi16(inked, 1));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), v);
    }
}

// The 128 pixels from pixel `first` on of a row whose bytes count only
// inside [begin, end), four to a byte, most significant first.
inline __attribute__((always_inline)) void extractPixels(const uint8_t* row, int64_t begin, int64_t end,
                                                      int64_t first, uint8_t* out, bool allInked)
{
    const int64_t q = first >> 2; // floor, also below 0
    const int r = static_cast<int>(first & 3);
    if (q >= begin && q + kGroups + 1 <= end) {
        // Many rows are read a little at a time, more streams than the
        // hardware follows: ask for the next tile's bytes now.
        _mm_prefetch(reinterpret_cast<const char*>(row + q + 2 * kGroups), _MM_HINT_T0);
        shiftPixels(row + q, r, out, allInked);
        return;
    }
    if (q + kGroups < begin || q >= end) {
        std::memset(out, 0, kGroups);
        return;
    }
    // The row's ends: its bytes inside [begin, end), zeros around them.
    alignas(16) uint8_t padded[kGroups + 16] = {};
    const int64_t from = q > begin ? q : begin;
    const int64_t to = q + kGroups + 1 < end ? q + kGroups + 1 : end;
    std::memcpy(padded + (from - q), row + from, static_cast<size_t>(to - from));
    shiftPixels(padded, r, out, allInked);
}

struct Tiler {
    const SwathJob& job;
    const HeadType& head;
    int64_t columnBytes;
    int64_t lastColumn;
    uint8_t* tile;
    uint8_t codeOfLevel[4];
    int64_t wordBase; // three-plane: the first word of unit 0
    // Three-plane: per plane and level, all ones when the level's code sets
    // the plane.
    uint32_t levelKeeps[3][4];
    // Byte packing: the nozzle at each place, -1 where there is none.
    const int32_t* nozzleOfPlace;
    // Three-plane: the columns from here on hold no level-0 code of a
    // leading column.
    int64_t leadingEnd = 0;
    // Byte packing: lineBytes zero bytes, read for places no nozzle owns.
    const uint8_t* blankRow = nullptr;
    // The AVX2 gather: every nozzle's source of the tile from column
    // firstColumn, and the lowest and highest of their first bytes.
    const TileGather* wideGather = nullptr;
    int64_t firstColumn = 0;
    int64_t lowestByte = 0;
    int64_t highestByte = 0;

    // Sets up the AVX2 gather for tiles from column `first` on, with
    // `places` room for every nozzle.
    void planWideGather(int64_t first, TilePlace* places, TileGather& plan)
    {
        const HeadDescriptor& d = *job.device;
        lowestByte = INT64_MAX;
        highestByte = INT64_MIN;
        for (int32_t i = 0; i < d.nozzleCount; ++i) {
            const int64_t offset = job.offsets[i];
            // Mirrored, column c takes pixel width - offset - c: the tile's
            // pixels are the row's from width - offset - c0 - 127 on, reversed.
            const int64_t pixel = job.mirror ? static_cast<int64_t>(job.width) - offset - first - (kTileColumns - 1)
                                             : first - offset;
            places[i] = {job.rows[i], pixel >> 2, head.places[i] * kGroups, static_cast<int32_t>(pixel & 3)};
            lowestByte = std::min(lowestByte, places[i].firstByte);
            highestByte = std::max(highestByte, places[i].firstByte);
        }
        // Two tiles ahead.
        plan = {places, d.nozzleCount, job.startByte, job.endByte, job.mirror, head.packing == Packing::OnOff,
                job.mirror ? -2 * kGroups : 2 * kGroups};
        firstColumn = first;
        wideGather = &plan;
    }

    void setThreePlaneCodes()
    {
        threePlaneCodes(job, codeOfLevel);
        for (int plane = 0; plane < 3; ++plane) {
            for (int level = 0; level < 4; ++level) {
                const uint8_t code = codeOfLevel[level];
                levelKeeps[plane][level] = level != 0 && code <= 7 && (code & (4u >> plane)) != 0 ? 0xFFFFu : 0u;
            }
        }
    }

    // Row `places[i]` of the tile: nozzle i's pixels of columns c0 .. c0 + 127.
    void gather(int64_t c0)
    {
        if (wideGather != nullptr) {
            const int64_t tileIndex = (c0 - firstColumn) / kTileColumns;
            const int64_t delta = job.mirror ? -kGroups * tileIndex : kGroups * tileIndex;
            gatherTileAvx2(*wideGather, delta,
                           lowestByte + delta >= job.startByte && highestByte + delta + kGroups + 1 <= job.endByte,
                           tile);
            return;
        }
        const HeadDescriptor& d = *job.device;
        const int64_t begin = job.startByte;
        const int64_t end = job.endByte;
        const bool onOff = head.packing == Packing::OnOff;
        for (int32_t i = 0; i < d.nozzleCount; ++i) {
            uint8_t* out = tile + static_cast<size_t>(head.places[i]) * kGroups;
            const int64_t offset = job.offsets[i];
            if (!job.mirror) {
                extractPixels(job.rows[i], begin, end, c0 - offset, out, onOff);
                continue;
            }
            // Mirrored, column c takes pixel width - offset - c: the tile's
            // pixels are the row's from width - offset - c0 - 127 on, reversed.
            uint8_t ascending[kGroups];
            extractPixels(job.rows[i], begin, end, static_cast<int64_t>(job.width) - offset - c0 - (kTileColumns - 1),
                          ascending, onOff);
            for (int g = 0; g < kGroups; ++g)
                out[g] = kByteTables.reversed[ascending[kGroups - 1 - g]];
        }
    }

    // Rows 0 to count - 1 of `rows`: the pixels of columns c0 .. c0 + 127 of
    // the nozzles nozzles[0 .. count - 1] (zeros where a place has none).
    void gatherPlaces(int64_t c0, const int32_t* nozzles, int32_t count, uint8_t* rows)
    {
        const int64_t begin = job.startByte;
        const int64_t end = job.endByte;
        const bool onOff = head.packing == Packing::OnOff;
        for (int32_t m = 0; m < count; ++m) {
            uint8_t* out = rows + static_cast<size_t>(m) * kGroups;
            const int32_t i = nozzles[m];
            if (i < 0) {
                std::memset(out, 0, kGroups);
                continue;
            }
            const int64_t offset = job.offsets[i];
            if (!job.mirror) {
                extractPixels(job.rows[i], begin, end, c0 - offset, out, onOff);
            } else {
                uint8_t ascending[kGroups];
                extractPixels(job.rows[i], begin, end,
                              static_cast<int64_t>(job.width) - offset - c0 - (kTileColumns - 1), ascending, onOff);
                for (int g = 0; g < kGroups; ++g)
                    out[g] = kByteTables.reversed[ascending[kGroups - 1 - g]];
            }
        }
    }

    // The units of place blocks firstBlock to endBlock - 1 in columns c0 ..
    // c0 + 127, from the tile rows of those blocks at `rowsOfFirst` (the
    // whole tile's rows by default).
    template <Packing P>
    void emit(int64_t c0, int32_t firstBlock = 0, int32_t endBlock = -1, const uint8_t* rowsOfFirst = nullptr)
    {
        const int64_t columns = lastColumn - c0 + 1 < kTileColumns ? lastColumn - c0 + 1 : kTileColumns;
        if (endBlock < 0)
            endBlock = head.placeBlocks;
        if (rowsOfFirst == nullptr)
            rowsOfFirst = tile + static_cast<size_t>(firstBlock) * kPlacesPerBlock * kGroups;
        const bool wide = P != Packing::Byte && columns == kTileColumns && g_wideKernels;
        ThreePlaneUnits threePlane{wordBase, c0 >= leadingEnd, {}};
        if (wide && P == Packing::ThreePlane)
            std::memcpy(threePlane.levelKeeps, levelKeeps, sizeof levelKeeps);
        for (int32_t block = firstBlock; block < endBlock; ++block) {
            const uint8_t* rows = rowsOfFirst + static_cast<size_t>(block - firstBlock) * kPlacesPerBlock * kGroups;
            // Four blocks at once where the units lie inside the column.
            if (wide && g_kernels == Kernels::Avx512 && block + 3 < endBlock &&
                (P == Packing::TwoPlane || (P == Packing::SplitBit && 4 * (int64_t{block} + 4) <= columnBytes))) {
                packPlaneUnitsAvx512(rows, block, job.out + c0 * columnBytes, columnBytes, P == Packing::SplitBit);
                block += 3;
                continue;
            }
            if (wide && g_kernels == Kernels::Avx512 && block + 3 < endBlock && P == Packing::ThreePlane) {
                packThreePlaneUnitsAvx512(rows, block, job.out + c0 * columnBytes, columnBytes, threePlane);
                block += 3;
                continue;
            }
            // Two blocks at once where both units lie inside the column.
            if (wide && block + 1 < endBlock && P == Packing::TwoPlane) {
                packTwoPlaneUnitsAvx2(rows, block, job.out + c0 * columnBytes, columnBytes);
                ++block;
                continue;
            }
            if (wide && block + 1 < endBlock && P == Packing::SplitBit && 4 * (int64_t{block} + 2) <= columnBytes) {
                packSplitBitUnitsAvx2(rows, block, job.out + c0 * columnBytes, columnBytes);
                ++block;
                continue;
            }
            if (wide && block + 1 < endBlock && P == Packing::ThreePlane) {
                packThreePlaneUnitsAvx2(rows, block, job.out + c0 * columnBytes, columnBytes, threePlane);
                ++block;
                continue;
            }
            __m128i r[kGroups];
            for (int pass = 0; pass < kGroups / kGroupsPerPass; ++pass) {
                __m128i* part = r + pass * kGroupsPerPass;
                for (int m = 0; m < kPlacesPerBlock; ++m)
                    part[m] = _mm_loadu_si128(
                        reinterpret_cast<const __m128i*>(rows + m * kGroups + pass * kGroupsPerPass));
                // Sixteen places by sixteen groups, transposed: part[g] holds
                // the places' pixels of group g.
                for (int round = 0; round < 4; ++round) {
                    __m128i t[kGroupsPerPass];
                    for (int k = 0; k < kGroupsPerPass / 2; ++k) {
                        t[2 * k] = _mm_unpacklo_epi8(part[k], part[k + 8]);
                        t[2 * k + 1] = _mm_unpackhi_epi8(part[k], part[k + 8]);
                    }
                    std::memcpy(part, t, sizeof t);
                }
            }
            if (P == Packing::Byte && columns == kTileColumns && 4 * int64_t{block} + 4 <= columnBytes) {
                emitByteTile(r, job.out + c0 * columnBytes + 4 * int64_t{block});
                continue;
            }
            if (P != Packing::Byte && columns == kTileColumns &&
                (P != Packing::SplitBit || 4 * int64_t{block} + 4 <= columnBytes)) {
                emitPlaneTile<P>(r, block, job.out + c0 * columnBytes, c0 >= leadingEnd);
                continue;
            }
            for (int g = 0; 4 * g < columns; ++g) {
                const int64_t c = c0 + 4 * g;
                const int count = columns - 4 * g < 4 ? static_cast<int>(columns - 4 * g) : 4;
                if (P == Packing::Byte) {
                    emitByteGroup(block, r[g], c, count);
                    continue;
                }
                uint8_t* column = job.out + c * columnBytes;
                emitColumn<P>(block, _mm_slli_epi16(r[g], 0), _mm_slli_epi16(r[g], 1), column, c);
                if (count > 1)
                    emitColumn<P>(block, _mm_slli_epi16(r[g], 2), _mm_slli_epi16(r[g], 3), column + columnBytes, c + 1);
                if (count > 2)
                    emitColumn<P>(block, _mm_slli_epi16(r[g], 4), _mm_slli_epi16(r[g], 5), column + 2 * columnBytes,
                                  c + 2);
                if (count > 3)
                    emitColumn<P>(block, _mm_slli_epi16(r[g], 6), _mm_slli_epi16(r[g], 7), column + 3 * columnBytes,
                                  c + 3);
            }
        }
    }

    // On/off heads of at most eight places whose column is the natural two
    // bytes: the columns lie back to back, so eight of them go out in one
    // 16-byte store. The eight tile rows are transposed so that a 64-bit
    // half holds the places' pixels of one group (places 0 to 3, then 4 to
    // 7), the 2-bit fields of each 32-bit lane are transposed as in
    // emitByteGroup, and the two bytes of each column are brought together
    // in column order.
    void emitSmallOnOff(int64_t c0)
    {
        const int64_t columns = lastColumn - c0 + 1 < kTileColumns ? lastColumn - c0 + 1 : kTileColumns;
        uint8_t* out = job.out + c0 * 2;
        for (int half = 0; half < 2; ++half) {
            __m128i r[8];
            for (int p = 0; p < 8; ++p)
                r[p] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile + p * kGroups + half * 16));
            __m128i a[8];
            for (int k = 0; k < 4; ++k) {
                a[2 * k] = _mm_unpacklo_epi8(r[2 * k], r[2 * k + 1]);
                a[2 * k + 1] = _mm_unpackhi_epi8(r[2 * k], r[2 * k + 1]);
            }
            // b[0..3]: places 0 to 3 of groups 0-3, 4-7, 8-11, 12-15; b[4..7]: places 4 to 7.
            __m128i b[8];
            for (int k = 0; k < 2; ++k) {
                b[4 * k] = _mm_unpacklo_epi16(a[4 * k], a[4 * k + 2]);
                b[4 * k + 1] = _mm_unpackhi_epi16(a[4 * k], a[4 * k + 2]);
                b[4 * k + 2] = _mm_unpacklo_epi16(a[4 * k + 1], a[4 * k + 3]);
                b[4 * k + 3] = _mm_unpackhi_epi16(a[4 * k + 1], a[4 * k + 3]);
            }
            for (int k = 0; k < 4; ++k) {
                for (int hi = 0; hi < 2; ++hi) {
                    // Groups 4k + 2hi and the next: eight columns.
                    const int64_t first = 64 * half + 16 * k + 8 * hi;
                    if (first >= columns)
                        return;
                    __m128i x = hi == 0 ? _mm_unpacklo_epi32(b[k], b[k + 4]) : _mm_unpackhi_epi32(b[k], b[k + 4]);
                    __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 12), x), _mm_set1_epi32(0x0000F0F0));
                    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 12)));
                    t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 6), x), _mm_set1_epi32(0x00CC00CC));
                    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 6)));
                    // Lane 2m + n, byte j: byte n of column 3 - j of the
                    // group's m-th half; pair the bytes, then reverse the
                    // column order inside each group.
                    x = _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 1, 2, 0));
                    x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
                    x = _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, _MM_SHUFFLE(0, 1, 2, 3)), _MM_SHUFFLE(0, 1, 2, 3));
                    if (first + 8 <= columns) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * first), x);
                    } else {
                        alignas(16) uint8_t bytes[16];
                        _mm_store_si128(reinterpret_cast<__m128i*>(bytes), x);
                        std::memcpy(out + 2 * first, bytes, static_cast<size_t>(2 * (columns - first)));
                    }
                }
            }
        }
    }

    // A whole tile's four-byte unit of one place block: emitByteGroup for
    // every group, the unit inside the column, all 128 columns present.
    void emitByteTile(const __m128i* r, uint8_t* column)
    {
        const int64_t stride = columnBytes;
        for (int g = 0; g < kGroups; ++g, column += 4 * stride) {
            __m128i x = r[g];
            __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 12), x), _mm_set1_epi32(0x0000F0F0));
            x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 12)));
            t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 6), x), _mm_set1_epi32(0x00CC00CC));
            x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 6)));
            x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
            x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
            // Lane n is column 3 - n.
            storeLane(column + 3 * stride, x);
            storeLane(column + 2 * stride, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 1, 1, 1)));
            storeLane(column + stride, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 2, 2, 2)));
            storeLane(column, _mm_shuffle_epi32(x, _MM_SHUFFLE(3, 3, 3, 3)));
        }
    }

    // A whole tile's unit of one place block for the bit-plane families:
    // emitColumn for all 128 columns, the unit inside the column. For each
    // group the places' high and low bits of its four columns come out of
    // eight byte masks.
    // Three-plane words hold nothing before the data but the level-0 code
    // of leading columns; without any (`blank`), the data is stored, not
    // or-ed in.
    template <Packing P>
    void emitPlaneTile(const __m128i* r, int32_t block, uint8_t* column, bool blank)
    {
        const int64_t stride = columnBytes;
        const int64_t unit = block;
        for (int g = 0; g < kGroups; ++g, column += 4 * stride) {
            __m128i x = r[g];
            uint32_t bits[8];
            for (int k = 0; k < 8; ++k) {
                bits[k] = static_cast<uint32_t>(_mm_movemask_epi8(x));
                x = _mm_add_epi8(x, x);
            }
            for (int t = 0; t < 4; ++t) {
                uint8_t* to = column + t * stride;
                const uint32_t high16 = bits[2 * t];
                const uint32_t low16 = bits[2 * t + 1];
                if (P == Packing::TwoPlane) {
                    const uint16_t high = static_cast<uint16_t>(high16);
                    const uint16_t low = static_cast<uint16_t>(low16);
                    std::memcpy(to + 2 * unit, &high, 2);
                    std::memcpy(to + 2 * (unit + 200), &low, 2);
                } else if (P == Packing::SplitBit) {
                    const uint32_t value =
                        (high16 & 0xFFu) | (low16 & 0xFFu) << 8 | (high16 >> 8) << 16 | (low16 >> 8) << 24;
                    std::memcpy(to + 4 * unit, &value, 4);
                } else {
                    const uint32_t ofLevel[4] = {0, low16 & ~high16, high16 & ~low16, high16 & low16};
                    uint8_t* words = to + 2 * (3 * unit + wordBase);
                    for (int plane = 0; plane < 3; ++plane) {
                        const uint32_t* keep = levelKeeps[plane];
                        uint16_t value = static_cast<uint16_t>((ofLevel[1] & keep[1]) | (ofLevel[2] & keep[2]) |
                                                               (ofLevel[3] & keep[3]));
                        if (!blank) {
                            uint16_t before;
                            std::memcpy(&before, words + 2 * plane, 2);
                            value = static_cast<uint16_t>(value | before);
                        }
                        std::memcpy(words + 2 * plane, &value, 2);
                    }
                }
            }
        }
    }

    static void storeLane(uint8_t* to, __m128i x)
    {
        const int32_t v = _mm_cvtsi128_si32(x);
        std::memcpy(to, &v, 4);
    }

    // Byte packing, four columns at once. Each 32-bit lane holds the four
    // places of one output byte; a transpose of its 2-bit fields turns it
    // into that byte for each of the four columns, and a transpose of the
    // lanes' bytes gathers each column's four output bytes into one lane.
    void emitByteGroup(int32_t block, __m128i x, int64_t c, int count)
    {
        __m128i t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 12), x), _mm_set1_epi32(0x0000F0F0));
        x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 12)));
        t = _mm_and_si128(_mm_xor_si128(_mm_srli_epi32(x, 6), x), _mm_set1_epi32(0x00CC00CC));
        x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi32(t, 6)));
        x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
        x = _mm_unpacklo_epi8(x, _mm_srli_si128(x, 8));
        // Lane n is column 3 - n.
        alignas(16) uint32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), x);
        const int64_t at = 4 * static_cast<int64_t>(block);
        uint8_t* column = job.out + c * columnBytes + at;
        if (at + 4 <= columnBytes) {
            for (int j = 0; j < count; ++j)
                std::memcpy(column + j * columnBytes, &lanes[3 - j], 4);
            return;
        }
        // The column's last unit: as many bytes as it has left (two for the
        // eight-nozzle head).
        const int64_t left = columnBytes - at;
        for (int j = 0; j < count; ++j) {
            uint8_t* to = column + j * columnBytes;
            if (left == 2)
                std::memcpy(to, &lanes[3 - j], 2);
            else
                std::memcpy(to, &lanes[3 - j], static_cast<size_t>(left));
        }
    }

    // Every unit is written, blank ones too: the column was cleared, and a
    // branch on the data would cost more than the store.
    // `high` and `low` have the high and the low bit of the column's pixel of
    // each place in the top bit of its byte.
    template <Packing P>
    void emitColumn(int32_t block, __m128i high, __m128i low, uint8_t* column, int64_t c)
    {
        switch (P) {
        case Packing::Byte:
        case Packing::OnOff:
        case Packing::SlotCopy:
            break; // four columns at once in emitByteGroup
        case Packing::TwoPlane: {
            const uint32_t high16 = static_cast<uint32_t>(_mm_movemask_epi8(high));
            const uint32_t low16 = static_cast<uint32_t>(_mm_movemask_epi8(low));
            storeBytes(column, 2 * static_cast<int64_t>(block), high16, 2);
            storeBytes(column, 2 * (static_cast<int64_t>(block) + 200), low16, 2);
            break;
        }
        case Packing::SplitBit: {
            const uint32_t high16 = static_cast<uint32_t>(_mm_movemask_epi8(high));
            const uint32_t low16 = static_cast<uint32_t>(_mm_movemask_epi8(low));
            const uint32_t value =
                (high16 & 0xFFu) | (low16 & 0xFFu) << 8 | (high16 >> 8) << 16 | (low16 >> 8) << 24;
            storeBytes(column, 4 * static_cast<int64_t>(block), value);
            break;
        }
        case Packing::ThreePlane:
        case Packing::ThreePlaneShift: {
            const uint32_t high16 = static_cast<uint32_t>(_mm_movemask_epi8(high));
            const uint32_t low16 = static_cast<uint32_t>(_mm_movemask_epi8(low));
            const uint32_t ofLevel[4] = {0, low16 & ~high16, high16 & ~low16, high16 & low16};
            const int64_t word = 3 * static_cast<int64_t>(block) + wordBase;
            // Words are addressed as the pixel-by-pixel routine does: the
            // column's first word is c x (columnBytes / 2).
            uint8_t* words = job.out + 2 * (c * (columnBytes / 2));
            for (int plane = 0; plane < 3; ++plane) {
                const uint32_t* keep = levelKeeps[plane];
                const uint16_t bits = static_cast<uint16_t>((ofLevel[1] & keep[1]) | (ofLevel[2] & keep[2]) |
                                                            (ofLevel[3] & keep[3]));
                uint8_t* at = words + 2 * (word + plane);
                uint16_t value;
                std::memcpy(&value, at, 2);
                value = static_cast<uint16_t>(value | bits);
                std::memcpy(at, &value, 2);
            }
            break;
        }
        }
    }

    // Writes the low `count` bytes of value at byte `at` of a column, as far
    // as the column reaches.
    void storeBytes(uint8_t* column, int64_t at, uint32_t value, int count = 4)
    {
        if (at + count <= columnBytes) {
            std::memcpy(column + at, &value, static_cast<size_t>(count));
            return;
        }
        for (int k = 0; k < count && at + k < columnBytes; ++k)
            column[at + k] = static_cast<uint8_t>(value >> (8 * k));
    }
};

// Whether the family's units fit the column the caller asked for.
bool strideFits(const HeadType& head, int64_t columnBytes)
{
    switch (head.packing) {
    case Packing::TwoPlane:
        return columnBytes % 2 == 0 && columnBytes >= 800;
    case Packing::ThreePlane:
    case Packing::ThreePlaneShift:
        return columnBytes % 2 == 0 && columnBytes >= 708;
    case Packing::Byte:
    case Packing::OnOff:
    case Packing::SlotCopy:
    case Packing::SplitBit:
        break;
    }
    return columnBytes >= head.naturalColumnBytes;
}

// The tiles write every unit of every column from `first` to `last`, blank
// ones included; of the region the routines clear, only the rest is cleared
// here, so that the output is not written twice.
void clearAroundTiles(const SwathJob& job, const HeadType& head, int64_t first, int64_t last)
{
    const int64_t columnBytes = job.device->columnBytes;
    int64_t begin = 0;
    int64_t end = job.width;
    if (job.record != nullptr) {
        begin = -static_cast<int64_t>(static_cast<uint32_t>(job.record->marginBefore));
        end += static_cast<uint32_t>(job.record->marginAfter);
    }
    std::memset(job.out + begin * columnBytes, 0, static_cast<size_t>((first - begin) * columnBytes));
    std::memset(job.out + (last + 1) * columnBytes, 0, static_cast<size_t>((end - last - 1) * columnBytes));

    // Byte ranges of a column that the tiles leave alone.
    struct Range {
        int64_t from;
        int64_t to;
    };
    Range gaps[2];
    int gapCount = 0;
    const int64_t units = head.placeBlocks;
    if (head.packing == Packing::TwoPlane) {
        gaps[gapCount++] = {2 * units, 400};
        gaps[gapCount++] = {400 + 2 * units, columnBytes};
    } else {
        gaps[gapCount++] = {4 * units, columnBytes};
    }
    for (int k = 0; k < gapCount; ++k) {
        const Range gap = gaps[k];
        if (gap.from >= gap.to)
            continue;
        for (int64_t c = first; c <= last; ++c)
            std::memset(job.out + c * columnBytes + gap.from, 0, static_cast<size_t>(gap.to - gap.from));
    }
}

// Byte packing with the SSE2 and AVX2 kernels. Sixteen-byte units of the
// column, 64 places each, go through all columns one after the other: the
// unit's 64 rows are read from start to end, streams the hardware follows,
// and each column's cache line stays in the cache while the neighbouring
// units fill it. Tiles of columns that every nozzle fills in turn read
// thousands of rows a few bytes at a time and spent most of their time
// waiting for them. The columns of a tile cut short go block by block.
void packByteQuadsPortable(Tiler& tiler, int64_t first, int64_t last, int32_t quads)
{
    const SwathJob& job = tiler.job;
    const int64_t columnBytes = tiler.columnBytes;
    alignas(32) uint8_t rows[4 * kPlacesPerBlock * kGroups];
    for (int32_t quad = 0; quad < quads; ++quad) {
        const int32_t* quadNozzles = tiler.nozzleOfPlace + static_cast<size_t>(quad) * 4 * kPlacesPerBlock;
        for (int64_t c0 = first; c0 <= last; c0 += kTileColumns) {
            tiler.gatherPlaces(c0, quadNozzles, 4 * kPlacesPerBlock, rows);
            if (last - c0 + 1 < kTileColumns) {
                tiler.emit<Packing::Byte>(c0, 4 * quad, 4 * quad + 4, rows);
                continue;
            }
            uint8_t* out = job.out + c0 * columnBytes + 16 * static_cast<int64_t>(quad);
            if (g_wideKernels)
                packByteUnitsAvx2(rows, 0, 1, out, columnBytes);
            else
                packByteUnits<Sse2>(rows, 0, 1, out, columnBytes);
        }
    }
}

// The AVX-512 kernel reads the rows directly: each place's first source
// byte and pixel shift are worked out once per call. In tiles where some
// places' 33 bytes reach past the window those places read a padded copy
// with zeros around; places no nozzle owns read a blank row. The rows are
// asked for two tiles ahead: 64 streams read 32 bytes a tile are more than
// the hardware follows.
//
// Split-bit packing goes the same way, quad by quad: its units too are
// sixteen bytes of a column per quad. (The other bit-plane families' units
// lie further apart in the column and are faster tile by tile.)
template <Packing P>
void packQuadsDirect(Tiler& tiler, int64_t first, int64_t last, int32_t quads)
{
    const SwathJob& job = tiler.job;
    const int64_t columnBytes = tiler.columnBytes;
    constexpr int kQuadPlaces = 4 * kPlacesPerBlock;
    // Source bytes of a place: kGroups and the next one's first.
    constexpr int64_t kSourceBytes = kGroups + 1;
    constexpr int64_t kAhead = 2;
    const int64_t begin = job.startByte;
    const int64_t end = job.endByte;
    const int64_t step = job.mirror ? -kGroups : kGroups;
    ByteQuadSources from;
    ByteQuadSources edge;
    ByteQuadShifts shifts;
    uint8_t shiftOf[kQuadPlaces];
    alignas(32) uint8_t padded[kQuadPlaces][64];
    alignas(32) uint8_t rows[4 * kPlacesPerBlock * kGroups];
    for (int32_t quad = 0; quad < quads; ++quad) {
        const int32_t* quadNozzles = tiler.nozzleOfPlace + static_cast<size_t>(quad) * kQuadPlaces;
        // The lowest and highest first byte of the quad's places.
        int64_t lowest = INT64_MAX;
        int64_t highest = INT64_MIN;
        for (int m = 0; m < kQuadPlaces; ++m) {
            const int32_t i = quadNozzles[m];
            if (i < 0)
                continue;
            // Forwards the tile's column j takes pixel first - offset + j;
            // mirrored, the tile's pixels ascend from width - offset - first
            // - 127 and its column j is tile column 127 - j.
            const int64_t offset = job.offsets[i];
            const int64_t pixel = job.mirror ? static_cast<int64_t>(job.width) - offset - first - (kTileColumns - 1)
                                             : first - offset;
            from.rows[m] = job.rows[i];
            from.firstBytes[m] = pixel >> 2; // floor, also below 0
            shiftOf[m] = static_cast<uint8_t>(pixel & 3);
            lowest = std::min(lowest, from.firstBytes[m]);
            highest = std::max(highest, from.firstBytes[m]);
        }
        if (lowest > highest)
            lowest = highest = begin;
        for (int m = 0; m < kQuadPlaces; ++m) {
            if (quadNozzles[m] >= 0)
                continue;
            from.rows[m] = tiler.blankRow;
            from.firstBytes[m] = lowest;
            shiftOf[m] = 0;
        }
        fillByteQuadShifts(shiftOf, shifts);

        for (int64_t c0 = first, tile = 0; c0 <= last; c0 += kTileColumns, ++tile) {
            if (last - c0 + 1 < kTileColumns) {
                tiler.gatherPlaces(c0, quadNozzles, kQuadPlaces, rows);
                tiler.emit<P>(c0, 4 * quad, 4 * quad + 4, rows);
                continue;
            }
            const int64_t delta = step * tile;
            uint8_t* out = job.out + c0 * columnBytes + (P == Packing::Byte ? 16 * static_cast<int64_t>(quad) : 0);
            uint8_t* firstColumn = job.mirror ? out + (kTileColumns - 1) * columnBytes : out;
            const int64_t columnStep = job.mirror ? -columnBytes : columnBytes;
            const auto pack = [&](const ByteQuadSources& sources, int64_t ahead) {
                if (P == Packing::Byte)
                    packByteQuadAvx512(sources, shifts, delta, ahead, firstColumn, columnStep);
                else
                    packSplitBitQuadAvx512(sources, shifts, delta, ahead, 4 * quad, firstColumn, columnStep);
            };
            if (lowest + delta >= begin && highest + delta + kSourceBytes <= end) {
                pack(from, kAhead * step);
                continue;
            }
            edge = from;
            for (int m = 0; m < kQuadPlaces; ++m) {
                const int64_t q = from.firstBytes[m] + delta;
                if (q >= begin && q + kSourceBytes <= end)
                    continue;
                uint8_t* pad = padded[m];
                std::memset(pad, 0, sizeof padded[m]);
                const int64_t low = std::max(q, begin);
                const int64_t high = std::min(q + kSourceBytes, end);
                for (int64_t k = low; k < high; ++k)
                    pad[k - q] = from.rows[m][k];
                edge.rows[m] = pad;
                edge.firstBytes[m] = -delta;
            }
            pack(edge, 0);
        }
    }
}

// Split-bit packing on AVX-512: the whole quads of places whose units lie
// inside the column, then the other places block by block.
void packSplitBitQuads(Tiler& tiler, int64_t first, int64_t last)
{
    const HeadType& head = tiler.head;
    const int32_t quads = static_cast<int32_t>(std::min<int64_t>(head.placeBlocks / 4, tiler.columnBytes / 16));
    packQuadsDirect<Packing::SplitBit>(tiler, first, last, quads);
    alignas(32) uint8_t rows[kPlacesPerBlock * kGroups];
    for (int32_t block = 4 * quads; block < head.placeBlocks; ++block) {
        for (int64_t c0 = first; c0 <= last; c0 += kTileColumns) {
            tiler.gatherPlaces(c0, tiler.nozzleOfPlace + static_cast<size_t>(block) * kPlacesPerBlock,
                               kPlacesPerBlock, rows);
            tiler.emit<Packing::SplitBit>(c0, block, block + 1, rows);
        }
    }
}

// Byte packing: the whole quads of places with the widest kernel, then the
// places past the last whole quad block by block.
void packByteQuads(Tiler& tiler, int64_t first, int64_t last)
{
    const HeadType& head = tiler.head;
    const int64_t columnBytes = tiler.columnBytes;
    const int32_t* nozzles = tiler.nozzleOfPlace;
    const int32_t quads = static_cast<int32_t>(std::min<int64_t>(head.placeBlocks / 4, columnBytes / 16));
    if (g_kernels == Kernels::Avx512)
        packQuadsDirect<Packing::Byte>(tiler, first, last, quads);
    else
        packByteQuadsPortable(tiler, first, last, quads);
    alignas(32) uint8_t rows[kPlacesPerBlock * kGroups];
    for (int32_t block = 4 * quads; block < head.placeBlocks; ++block) {
        for (int64_t c0 = first; c0 <= last; c0 += kTileColumns) {
            tiler.gatherPlaces(c0, nozzles + static_cast<size_t>(block) * kPlacesPerBlock, kPlacesPerBlock, rows);
            tiler.emit<Packing::Byte>(c0, block, block + 1, rows);
        }
    }
}

} // namespace

Kernels bestKernels()
{
    return detectKernels();
}

void useKernels(Kernels kernels)
{
    g_kernels = std::min(kernels, detectKernels());
    g_wideKernels = g_kernels >= Kernels::Avx2;
}

bool packTiled(const SwathJob& job)
{
    const HeadType& head = *job.head;
    const HeadDescriptor& d = *job.device;
    const int64_t columnBytes = d.columnBytes;
    if (!head.tiled || !strideFits(head, columnBytes))
        return false;

    // The columns the window's pixels land in must lie inside the cleared
    // buffer: column 0 up to the last column of the record's margin.
    int64_t first = INT64_MAX;
    int64_t last = INT64_MIN;
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const int64_t offset = job.offsets[i];
        const int64_t low = job.mirror ? static_cast<int64_t>(job.width) - offset - 4 * int64_t{job.endByte} + 1
                                       : offset + 4 * int64_t{job.startByte};
        const int64_t high = job.mirror ? static_cast<int64_t>(job.width) - offset - 4 * int64_t{job.startByte}
                                        : offset + 4 * int64_t{job.endByte} - 1;
        first = low < first ? low : first;
        last = high > last ? high : last;
    }
    const int64_t after = job.record != nullptr ? static_cast<uint32_t>(job.record->marginAfter) : 0;
    if (first < 0 || last >= static_cast<int64_t>(job.width) + after || (last + 1) * columnBytes > 0xFFFFFFFFll)
        return false;

    // The small on/off heads: a tile on the stack, and columns stored eight at a time.
    if (head.packing == Packing::OnOff && columnBytes == 2 && d.nozzleCount <= 8) {
        bool small = true;
        for (int32_t i = 0; i < d.nozzleCount; ++i)
            small = small && head.places[i] < 8;
        if (small && g_kernels == Kernels::Avx512) {
            SmallOnOffRows plan{};
            for (int32_t i = 0; i < d.nozzleCount; ++i) {
                const int32_t p = head.places[i];
                const int64_t offset = job.offsets[i];
                // Mirrored, column c takes pixel width - offset - c: the
                // tile's pixels are the row's from width - offset - c0 - 127
                // on, reversed.
                const int64_t pixel = job.mirror ? static_cast<int64_t>(job.width) - offset - first - (kTileColumns - 1)
                                                 : first - offset;
                plan.rows[p] = job.rows[i];
                plan.firstBytes[p] = pixel >> 2; // floor, also below 0
                plan.shifts[p] = static_cast<uint8_t>(pixel & 3);
            }
            plan.begin = job.startByte;
            plan.end = job.endByte;
            plan.mirror = job.mirror;
            clearAroundTiles(job, head, first, last);
            packSmallOnOffAvx512(plan, job.out + 2 * first, last - first + 1);
            return true;
        }
        if (small) {
            alignas(16) uint8_t smallTile[8 * kGroups] = {};
            Tiler tiler{job, head, columnBytes, last, smallTile, {0, 0, 0, 0}, 0, {}, nullptr};
            TilePlace places[8];
            TileGather plan;
            if (g_wideKernels)
                tiler.planWideGather(first, places, plan);
            clearAroundTiles(job, head, first, last);
            for (int64_t c0 = first; c0 <= last; c0 += kTileColumns) {
                tiler.gather(c0);
                tiler.emitSmallOnOff(c0);
            }
            return true;
        }
    }

    const bool bytes =
        head.packing == Packing::Byte || head.packing == Packing::OnOff || head.packing == Packing::SlotCopy;
    // Byte packing goes by places (packByteQuads) and needs each place's
    // nozzle, as does split-bit packing on AVX-512; the other families
    // gather a tile of all places at once, where
    // places no nozzle owns stay blank: a few hundred kilobytes at the most,
    // small beside the swath.
    std::vector<uint8_t> tile;
    std::vector<int32_t> nozzleOfPlace;
    std::vector<uint8_t> blankRow;
    std::vector<TilePlace> places;
    // Split-bit packing on AVX-512 goes by places too.
    const bool byPlaces = bytes || (head.packing == Packing::SplitBit && g_kernels == Kernels::Avx512);
    try {
        if (!byPlaces && g_wideKernels)
            places.resize(static_cast<size_t>(d.nozzleCount));
        if (byPlaces) {
            nozzleOfPlace.assign(static_cast<size_t>(head.placeBlocks) * kPlacesPerBlock, -1);
            if (g_kernels == Kernels::Avx512 && d.nozzleCount < head.placeBlocks * kPlacesPerBlock)
                blankRow.assign(job.lineBytes, 0);
        } else
            tile.assign(static_cast<size_t>(head.placeBlocks) * kPlacesPerBlock * kGroups, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t i = 0; byPlaces && i < d.nozzleCount; ++i)
        nozzleOfPlace[static_cast<size_t>(head.places[i])] = i;

    Tiler tiler{job, head, columnBytes, last, tile.data(), {0, 0, 0, 0},
                head.packing == Packing::ThreePlaneShift ? 3 : 0, {}, nozzleOfPlace.data()};
    if (head.packing == Packing::ThreePlane || head.packing == Packing::ThreePlaneShift) {
        tiler.setThreePlaneCodes();
        prefillThreePlanes(job);
        // A code that names no plane leaves the cleared data bits as they are.
        const uint8_t blank = tiler.codeOfLevel[0];
        if (blank != 0 && blank <= 7) {
            writeLeadingColumns(job, blank);
            // The columns writeLeadingColumns reaches.
            for (int32_t i = 0; i < d.nozzleCount; ++i) {
                const int64_t offset = job.offsets[i];
                int64_t end = 0;
                if (!job.mirror)
                    end = offset + 4 * int64_t{job.startByte};
                else if (offset + 4 * int64_t{job.endByte} < job.width)
                    end = job.width - (offset + 4 * int64_t{job.endByte}) + 1;
                tiler.leadingEnd = std::max(tiler.leadingEnd, end);
            }
        }
    } else {
        clearAroundTiles(job, head, first, last);
    }
    TileGather plan;
    if (!places.empty())
        tiler.planWideGather(first, places.data(), plan);
    tiler.blankRow = blankRow.data();
    if (bytes) {
        packByteQuads(tiler, first, last);
        return true;
    }
    if (byPlaces) {
        packSplitBitQuads(tiler, first, last);
        return true;
    }
    for (int64_t c0 = first; c0 <= last; c0 += kTileColumns) {
        tiler.gather(c0);
        switch (head.packing) {
        case Packing::TwoPlane:
            tiler.emit<Packing::TwoPlane>(c0);
            break;
        case Packing::SplitBit:
            tiler.emit<Packing::SplitBit>(c0);
            break;
        case Packing::ThreePlane:
        case Packing::ThreePlaneShift:
            tiler.emit<Packing::ThreePlane>(c0);
            break;
        case Packing::Byte:
        case Packing::OnOff:
        case Packing::SlotCopy:
            tiler.emit<Packing::Byte>(c0);
            break;
        }
    }
    return true;
}

void buildPlaceTables()
{
    static bool used[8192];
    for (HeadType& head : g_headTypes) {
        const HeadDescriptor& d = *head.descriptor;
        int32_t perIndex = 4;
        int32_t indexStep = 1;
        int32_t shiftStep = 2;
        int32_t indexLimit = head.naturalColumnBytes;
        int32_t shiftLimit = 8;
        switch (head.packing) {
        case Packing::TwoPlane:
            perIndex = 16;
            shiftStep = 1;
            indexLimit = 200;
            shiftLimit = 16;
            break;
        case Packing::SplitBit:
            perIndex = 8;
            shiftStep = 1;
            indexLimit = head.naturalColumnBytes / 2;
            break;
        case Packing::ThreePlane:
        case Packing::ThreePlaneShift:
            // Clear of the control words, which the data must not touch.
            perIndex = 16;
            indexStep = 3;
            shiftStep = 1;
            indexLimit = head.packing == Packing::ThreePlane ? 330 - 2 : 336 - 5;
            shiftLimit = 16;
            break;
        case Packing::Byte:
        case Packing::OnOff:
        case Packing::SlotCopy:
            break;
        }
        const int32_t placeCount = (indexLimit + indexStep - 1) / indexStep * perIndex;
        bool fits = placeCount <= static_cast<int32_t>(sizeof used);
        for (int32_t p = 0; fits && p < placeCount; ++p)
            used[p] = false;
        int32_t highest = 0;
        for (int32_t i = 0; fits && i < d.nozzleCount; ++i) {
            const int32_t index = d.byteIndex[i];
            const int32_t shift = d.bitShift[i];
            fits = index >= 0 && index < indexLimit && index % indexStep == 0 && shift >= 0 && shift < shiftLimit &&
                   shift % shiftStep == 0;
            if (!fits)
                break;
            const int32_t place = index / indexStep * perIndex + shift / shiftStep;
            fits = !used[place];
            used[place] = true;
            head.places[i] = place;
            highest = place > highest ? place : highest;
        }
        head.tiled = fits;
        head.placeBlocks = fits ? highest / kPlacesPerBlock + 1 : 0;
    }
}

} // namespace format
