// The column-tile kernels built for AVX-512 with the byte permutes and the
// bit-matrix instructions (GFNI). Byte packing reads each place's pixels
// straight from its row and shifts them in registers, so that the tile never
// goes through memory, and a whole quad of four place blocks comes out as
// 16-byte column units. The bit-plane families and the small on/off heads
// turn their tiles into columns with 8 x 8 bit transposes. Only called after
// a run-time check of the processor (ColumnTiles.cpp).

#include "Format/FormatInternal.h"

// GCC 12's AVX-512 intrinsics leave their don't-care operands as
// self-initialised variables, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace format {
namespace {

// Sixteen vectors by sixteen bytes of each 16-byte lane, transposed lane by
// lane: afterwards r[g] holds byte g of every input vector's lane.
inline void transposeBytes16(__m512i r[16])
{
    for (int round = 0; round < 4; ++round) {
        __m512i t[16];
        for (int m = 0; m < 8; ++m) {
            t[2 * m] = _mm512_unpacklo_epi8(r[m], r[m + 8]);
            t[2 * m + 1] = _mm512_unpackhi_epi8(r[m], r[m + 8]);
        }
        for (int m = 0; m < 16; ++m)
            r[m] = t[m];
    }
}

// Byte b of column unit L of the output vector for pass `pass`: where it lies
// in the two blocks' vectors (0 to 63 the first pair of blocks, 64 to 127 the
// second). Byte 4k + d of a column is block k's byte d; after the 2-bit
// transpose, byte n of a block lane's dword d belongs to column 3 - n of the
// group.
struct UnitOrder {
    alignas(64) uint8_t index[2][64];
    constexpr UnitOrder() : index()
    {
        for (int pass = 0; pass < 2; ++pass) {
            for (int column = 0; column < 4; ++column) {
                for (int k = 0; k < 4; ++k) {
                    for (int d = 0; d < 4; ++d)
                        index[pass][16 * column + 4 * k + d] =
                            static_cast<uint8_t>((k >= 2 ? 64 : 0) + 16 * ((k & 1) * 2 + pass) + 4 * d + 3 - column);
                }
            }
        }
    }
};
constexpr UnitOrder kUnitOrder{};

// The small on/off heads' tile of eight place rows, as vectors of eight
// groups' bytes: for groups 8h to 8h + 7, byte 8n + s is place 7 - s's byte
// of group 8h + n. Places 0 to 3 come from the first two vectors of the
// tile, 4 to 7 from the last two; `index[h][0]` picks the first, `[1]` the
// second.
struct OnOffOrder {
    alignas(64) uint8_t index[2][4][2][64];
    alignas(64) uint8_t words[64]; // column c's two bytes from the low and high halves
    constexpr OnOffOrder() : index(), words()
    {
        for (int mirror = 0; mirror < 2; ++mirror) {
            for (int h = 0; h < 4; ++h) {
                for (int n = 0; n < 8; ++n) {
                    for (int s = 0; s < 8; ++s) {
                        const int place = 7 - s;
                        const int within = place % 4; // of its half of the tile
                        const int group = mirror != 0 ? 31 - (8 * h + n) : 8 * h + n;
                        index[mirror][h][place / 4][8 * n + s] =
                            static_cast<uint8_t>(within / 2 * 64 + within % 2 * 32 + group);
                    }
                }
            }
        }
        // Column 4n + k of the 32: its places' mask is byte 8n + 6 - 2k.
        for (int n = 0; n < 8; ++n) {
            for (int k = 0; k < 4; ++k) {
                words[2 * (4 * n + k)] = static_cast<uint8_t>(8 * n + 6 - 2 * k);
                words[2 * (4 * n + k) + 1] = static_cast<uint8_t>(64 + 8 * n + 6 - 2 * k);
            }
        }
    }
};
constexpr OnOffOrder kOnOffOrder{};

// The bit-plane units of four place blocks for four columns, from the
// blocks' bit-matrix transposes (first two blocks, then the last two; lane
// 2 x block + pass; in each lane byte 7 - 2k holds the high bits of column
// k's pixels of places 0 to 7, byte 6 - 2k the low bits, and the next eight
// bytes the same of places 8 to 15). Column k's sixteen bytes in lane k:
// two-plane, the blocks' high words and then their low words; split-bit,
// per block the high and low bits of places 0 to 7, then of 8 to 15.
struct PlaneOrder {
    alignas(64) uint8_t index[2][2][64]; // [split-bit][pass]
    constexpr PlaneOrder() : index()
    {
        for (int split = 0; split < 2; ++split) {
            for (int pass = 0; pass < 2; ++pass) {
                for (int k = 0; k < 4; ++k) {
                    for (int b = 0; b < 4; ++b) {
                        for (int half = 0; half < 2; ++half) {
                            for (int low = 0; low < 2; ++low) {
                                const int from = (b >= 2 ? 64 : 0) + 16 * (b % 2 * 2 + pass) + 8 * half + 7 - 2 * k - low;
                                const int at = split != 0 ? 4 * b + 2 * half + low : 8 * low + 2 * b + half;
                                index[split][pass][16 * k + at] = static_cast<uint8_t>(from);
                            }
                        }
                    }
                }
            }
        }
    }
};
constexpr PlaneOrder kPlaneOrder{};

inline __m512i load512(const void* p)
{
    return _mm512_loadu_si512(p);
}

// Places a and b's 128 pixels from their sources, shifted by their pixel
// shifts: a in the low half, b in the high half, four pixels a byte. `shift`
// is the pair's ByteQuadShifts entry.
inline __m512i gatherPair(const uint8_t* a, const uint8_t* b, const ByteQuadShifts::Pair& shift)
{
    const __m512i own = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
    const __m512i next = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 1))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 1)), 1);
    const __m512i up = _mm512_sllv_epi16(own, load512(shift.up));
    const __m512i down = _mm512_srlv_epi16(next, load512(shift.down));
    // keep ? up : down, bit by bit.
    return _mm512_ternarylogic_epi32(up, down, load512(shift.keep), 0xE4);
}

// Blocks `block` and block + 1 of the quad: x[g] holds, in its four lanes,
// block's places in group g and in group 16 + g, then block + 1's, each
// 32-bit lane transposed into the bytes of four columns.
inline void transposeBlockPair(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta,
                               int64_t ahead, int block, __m512i x[16])
{
    __m512i r[16];
    for (int m = 0; m < 16; ++m) {
        const int a = 16 * block + m;
        const int b = a + 16;
        const uint8_t* sa = from.rows[a] + (from.firstBytes[a] + delta);
        const uint8_t* sb = from.rows[b] + (from.firstBytes[b] + delta);
        if (ahead != 0) {
            _mm_prefetch(reinterpret_cast<const char*>(sa) + ahead, _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(sb) + ahead, _MM_HINT_T0);
        }
        r[m] = gatherPair(sa, sb, shifts.pairs[16 * (block / 2) + m]);
    }
    transposeBytes16(r);
    const __m512i swap12 = _mm512_set1_epi32(0x0000F0F0);
    const __m512i swap6 = _mm512_set1_epi32(0x00CC00CC);
    for (int g = 0; g < 16; ++g) {
        __m512i v = r[g];
        // (v ^ v >> 12) & mask, then v ^ t ^ t << 12; the same by 6.
        __m512i t = _mm512_ternarylogic_epi32(v, _mm512_srli_epi32(v, 12), swap12, 0x28);
        v = _mm512_ternarylogic_epi32(v, t, _mm512_slli_epi32(t, 12), 0x96);
        t = _mm512_ternarylogic_epi32(v, _mm512_srli_epi32(v, 6), swap6, 0x28);
        x[g] = _mm512_ternarylogic_epi32(v, t, _mm512_slli_epi32(t, 6), 0x96);
    }
}

} // namespace

void packByteQuadAvx512(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta, int64_t ahead,
                        uint8_t* firstColumn, int64_t columnStep)
{
    __m512i low[16];
    __m512i high[16];
    transposeBlockPair(from, shifts, delta, ahead, 0, low);
    transposeBlockPair(from, shifts, delta, ahead, 2, high);
    const __m512i order[2] = {load512(kUnitOrder.index[0]), load512(kUnitOrder.index[1])};
    for (int pass = 0; pass < 2; ++pass) {
        for (int g = 0; g < 16; ++g) {
            const __m512i units = _mm512_permutex2var_epi8(low[g], order[pass], high[g]);
            uint8_t* column = firstColumn + (64 * pass + 4 * g) * columnStep;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column), _mm512_castsi512_si128(units));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + columnStep), _mm512_extracti32x4_epi32(units, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 2 * columnStep),
                             _mm512_extracti32x4_epi32(units, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 3 * columnStep),
                             _mm512_extracti32x4_epi32(units, 3));
        }
    }
}

namespace {

// The small on/off heads' columns of one tile from its four vectors of
// place pairs, `left` of them from `to` on (128 for a whole tile).
struct OnOffKernel {
    __m512i index[4][2];
    __m512i bitRows;
    __m512i doubleLow;
    __m512i doubleHigh;
    __m512i words;

    explicit OnOffKernel(bool mirror)
    {
        const int m = mirror ? 1 : 0;
        for (int h = 0; h < 4; ++h) {
            index[h][0] = load512(kOnOffOrder.index[m][h][0]);
            index[h][1] = load512(kOnOffOrder.index[m][h][1]);
        }
        // Byte i of each 8 x 8 bit transpose: bit i of the eight bytes;
        // mirrored, the bit of the same pixel once the byte's four pixels
        // are reversed.
        bitRows = _mm512_set1_epi64(mirror ? 0x0201080420108040ll : 0x8040201008040201ll);
        // Each bit of a byte's low or high half doubled: both bits of a place.
        doubleLow = _mm512_set1_epi64(0x0101020204040808ll);
        doubleHigh = _mm512_set1_epi64(0x1010202040408080ll);
        words = load512(kOnOffOrder.words);
    }

    inline __attribute__((always_inline)) __m512i columns(const __m512i rows[4], int h) const
    {
        const __m512i first = _mm512_permutex2var_epi8(rows[0], index[h][0], rows[1]);
        const __m512i second = _mm512_permutex2var_epi8(rows[2], index[h][1], rows[3]);
        // Places 4 to 7 sit in bytes 0 to 3 of each group's eight.
        const __m512i places = _mm512_mask_blend_epi8(0x0F0F0F0F0F0F0F0Full, first, second);
        // Byte 7 - 2k of a group: the high bits of pixel k of places 0 to
        // 7, bit p for place p; byte 6 - 2k the low bits.
        const __m512i bits = _mm512_gf2p8affine_epi64_epi8(bitRows, places, 0);
        const __m512i inked = _mm512_or_si512(bits, _mm512_srli_epi64(bits, 8));
        const __m512i low = _mm512_gf2p8affine_epi64_epi8(inked, doubleLow, 0);
        const __m512i high = _mm512_gf2p8affine_epi64_epi8(inked, doubleHigh, 0);
        return _mm512_permutex2var_epi8(low, words, high);
    }
};

// A pair of places' 33 source bytes each, shifted up by their pixel shifts;
// shifts of 16 bits clear a place no nozzle owns.
struct PairShift {
    __m512i up;
    __m512i down;
    __m512i keep;
};

inline __attribute__((always_inline)) __m512i shiftedPair(const uint8_t* a, const uint8_t* b, const PairShift& s)
{
    const __m512i own = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)), 1);
    const __m512i next = _mm512_inserti64x4(
        _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 1))),
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + 1)), 1);
    return _mm512_ternarylogic_epi32(_mm512_sllv_epi16(own, s.up), _mm512_srlv_epi16(next, s.down), s.keep, 0xE4);
}

// The same from the bytes of each source that `a` and `b` mark (bit k:
// byte k of the 33), zeros for the others, which are not read: the sources
// may start before their rows or end past them.
inline __m512i shiftedPair(const uint8_t* a, const uint8_t* b, int64_t delta, __mmask64 inA, __mmask64 inB,
                           const PairShift& s)
{
    const auto at = [delta](const uint8_t* p) {
        return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(delta));
    };
    const __m512i own = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi8(
                                               static_cast<__mmask32>(inA), at(a))),
                                           _mm256_maskz_loadu_epi8(static_cast<__mmask32>(inB), at(b)), 1);
    const __m512i next = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_maskz_loadu_epi8(
                                                static_cast<__mmask32>(inA >> 1), at(a + 1))),
                                            _mm256_maskz_loadu_epi8(static_cast<__mmask32>(inB >> 1), at(b + 1)), 1);
    return _mm512_ternarylogic_epi32(_mm512_sllv_epi16(own, s.up), _mm512_srlv_epi16(next, s.down), s.keep, 0xE4);
}

} // namespace

void packSmallOnOffAvx512(const SmallOnOffRows& plan, uint8_t* out, int64_t columns)
{
    constexpr int64_t kSourceBytes = 33;
    // Places no nozzle owns read a nozzle's row and shift it all away, so
    // that every place moves by the same step from tile to tile.
    int live = -1;
    for (int p = 0; p < 8 && live < 0; ++p)
        live = plan.rows[p] != nullptr ? p : -1;
    if (live < 0) {
        std::memset(out, 0, static_cast<size_t>(2 * columns));
        return;
    }
    const uint8_t* sources[8];
    int64_t firstBytes[8];
    int64_t lowest = INT64_MAX;
    int64_t highest = INT64_MIN;
    for (int p = 0; p < 8; ++p) {
        const int q = plan.rows[p] != nullptr ? p : live;
        firstBytes[p] = plan.firstBytes[q];
        sources[p] = plan.rows[q] + firstBytes[p];
        lowest = lowest < firstBytes[p] ? lowest : firstBytes[p];
        highest = highest > firstBytes[p] ? highest : firstBytes[p];
    }
    PairShift shifts[4];
    for (int k = 0; k < 4; ++k) {
        int up[2];
        int keep[2];
        for (int half = 0; half < 2; ++half) {
            const int p = 2 * k + half;
            const int r = plan.shifts[p];
            up[half] = plan.rows[p] != nullptr ? 2 * r : 16;
            keep[half] = (0xFF << (2 * r)) & 0xFF;
        }
        shifts[k].up = _mm512_inserti64x4(_mm512_set1_epi16(static_cast<short>(up[0])),
                                          _mm256_set1_epi16(static_cast<short>(up[1])), 1);
        shifts[k].down = _mm512_inserti64x4(_mm512_set1_epi16(static_cast<short>(up[0] == 16 ? 16 : 8 - up[0])),
                                            _mm256_set1_epi16(static_cast<short>(up[1] == 16 ? 16 : 8 - up[1])), 1);
        shifts[k].keep = _mm512_inserti64x4(_mm512_set1_epi8(static_cast<char>(keep[0])),
                                            _mm256_set1_epi8(static_cast<char>(keep[1])), 1);
    }
    const OnOffKernel kernel(plan.mirror);
    const int64_t step = plan.mirror ? -32 : 32;
    int64_t delta = 0;
    for (int64_t done = 0; done < columns; done += 128, delta += step, out += 256) {
        __m512i rows[4];
        if (lowest + delta >= plan.begin && highest + delta + kSourceBytes <= plan.end) {
            for (int k = 0; k < 4; ++k)
                rows[k] = shiftedPair(sources[2 * k] + delta, sources[2 * k + 1] + delta, shifts[k]);
        } else {
            // The rows' ends: only their bytes inside [begin, end) are read,
            // with masked loads; zeros around them.
            __mmask64 inside[8];
            for (int p = 0; p < 8; ++p) {
                const int64_t q = firstBytes[p] + delta;
                const int64_t low = std::max<int64_t>(plan.begin - q, 0);
                const int64_t high = std::min<int64_t>(plan.end - q, kSourceBytes);
                inside[p] = low < high ? ((1ull << high) - 1) & ~((1ull << low) - 1) : 0;
            }
            for (int k = 0; k < 4; ++k)
                rows[k] = shiftedPair(sources[2 * k], sources[2 * k + 1], delta, inside[2 * k], inside[2 * k + 1],
                                      shifts[k]);
        }
        if (columns - done >= 128) {
            for (int h = 0; h < 4; ++h)
                _mm512_storeu_si512(out + 64 * h, kernel.columns(rows, h));
            continue;
        }
        for (int h = 0; 32 * h < columns - done; ++h) {
            const int64_t left = columns - done - 32 * h;
            const __m512i columnWords = kernel.columns(rows, h);
            if (left >= 32)
                _mm512_storeu_si512(out + 64 * h, columnWords);
            else
                _mm512_mask_storeu_epi8(out + 64 * h, (1ull << (2 * left)) - 1, columnWords);
        }
    }
}

namespace {

// The bit-matrix transposes of four place blocks' tile rows for
// kPlaneOrder: bits[pair][g] holds in lane 2 x block + pass (block 0 or 1 of
// the pair) the transposes of group 16 x pass + g.
inline void planeBitsOf(__m512i r[16], __m512i bits[16])
{
    // Byte i of each 8 x 8 bit transpose: bit i of the eight bytes, the
    // last byte's in bit 0; the places are read in reverse order within
    // each eight so that place p lands in bit p.
    const __m512i bitRows = _mm512_set1_epi64(0x8040201008040201ll);
    transposeBytes16(r);
    for (int g = 0; g < 16; ++g)
        bits[g] = _mm512_gf2p8affine_epi64_epi8(bitRows, r[g], 0);
}

inline void planeBits(const uint8_t* rows, __m512i bits[2][16])
{
    for (int pair = 0; pair < 2; ++pair) {
        const uint8_t* pairRows = rows + pair * 32 * 32;
        __m512i r[16];
        for (int m = 0; m < 16; ++m) {
            const uint8_t* a = pairRows + (m ^ 7) * 32;
            r[m] = _mm512_inserti64x4(_mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a))),
                                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + 16 * 32)), 1);
        }
        planeBitsOf(r, bits[pair]);
    }
}

// The same straight from the rows, as packByteQuadAvx512 reads them.
inline void planeBits(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta, int64_t ahead,
                      __m512i bits[2][16])
{
    for (int pair = 0; pair < 2; ++pair) {
        __m512i r[16];
        for (int m = 0; m < 16; ++m) {
            const int a = 32 * pair + (m ^ 7);
            const int b = a + 16;
            const uint8_t* sa = from.rows[a] + (from.firstBytes[a] + delta);
            const uint8_t* sb = from.rows[b] + (from.firstBytes[b] + delta);
            if (ahead != 0) {
                _mm_prefetch(reinterpret_cast<const char*>(sa) + ahead, _MM_HINT_T0);
                _mm_prefetch(reinterpret_cast<const char*>(sb) + ahead, _MM_HINT_T0);
            }
            r[m] = gatherPair(sa, sb, shifts.pairs[16 * pair + (m ^ 7)]);
        }
        planeBitsOf(r, bits[pair]);
    }
}

// Three-plane words of four blocks in a column: for column k (lane k) the
// blocks' three plane words in turn, twelve words; the first eight from the
// first vector (lane k), the last four from the second (quarter k of its low
// half). Plane words come from a vector holding, per lane, the first plane's
// four block words and then the second's, and one holding the third's.
struct ThreePlaneOrder {
    alignas(64) uint16_t first[32];
    alignas(64) uint16_t second[32];
    constexpr ThreePlaneOrder() : first(), second()
    {
        for (int k = 0; k < 4; ++k) {
            for (int m = 0; m < 12; ++m) {
                const int b = m / 3;
                const int plane = m % 3;
                const int from = plane == 2 ? 32 + 8 * k + b : 8 * k + 4 * plane + b;
                if (m < 8)
                    first[8 * k + m] = static_cast<uint16_t>(from);
                else
                    second[4 * k + m - 8] = static_cast<uint16_t>(from);
            }
        }
    }
};
constexpr ThreePlaneOrder kThreePlaneOrder{};

// A column's two-plane or split-bit unit of four blocks from `block` on.
inline void putPlaneUnit(uint8_t* column, int32_t block, __m128i unit, bool splitBit)
{
    if (splitBit) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(column + 4 * int64_t{block}), unit);
        return;
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(column + 2 * int64_t{block}), unit);
    _mm_storeh_pd(reinterpret_cast<double*>(column + 2 * (int64_t{block} + 200)), _mm_castsi128_pd(unit));
}

// A column's twelve words: sixteen bytes and the low eight of `tail`,
// or-ed into the words there unless they are blank.
inline void putThreePlaneWords(uint8_t* at, __m128i head, __m128i tail, bool blank)
{
    if (!blank) {
        head = _mm_or_si128(head, _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
        tail = _mm_or_si128(tail, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 16)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 16), tail);
}

} // namespace

namespace {

void putThreePlaneUnits(__m512i bits[2][16], int32_t block, uint8_t* out, int64_t columnStep,
                        const ThreePlaneUnits& units)
{
    // Per plane and level 1 to 3: all ones when the level's code sets the plane.
    __m512i keeps[3][3];
    for (int plane = 0; plane < 3; ++plane) {
        for (int level = 1; level <= 3; ++level)
            keeps[plane][level - 1] = _mm512_set1_epi8(units.levelKeeps[plane][level] != 0 ? -1 : 0);
    }
    const __m512i order[2] = {load512(kPlaneOrder.index[0][0]), load512(kPlaneOrder.index[0][1])};
    const __m512i firstWords = load512(kThreePlaneOrder.first);
    const __m512i lastWords = load512(kThreePlaneOrder.second);
    const int64_t firstWord = 3 * static_cast<int64_t>(block) + units.wordBase;
    for (int pass = 0; pass < 2; ++pass) {
        for (int g = 0; g < 16; ++g) {
            // Per lane, the blocks' words of the high bits of the levels and
            // then of the low bits; each plane is set where the level's code
            // says: high ? (low ? level 3 : level 2) : (low ? level 1 : none).
            const __m512i high = _mm512_permutex2var_epi8(bits[0][g], order[pass], bits[1][g]);
            const __m512i low = _mm512_shuffle_epi32(high, _MM_PERM_BADC);
            __m512i planes[3];
            for (int plane = 0; plane < 3; ++plane) {
                const __m512i ifHigh = _mm512_ternarylogic_epi32(low, keeps[plane][2], keeps[plane][1], 0xCA);
                const __m512i ifNotHigh = _mm512_and_si512(low, keeps[plane][0]);
                planes[plane] = _mm512_ternarylogic_epi32(high, ifHigh, ifNotHigh, 0xCA);
            }
            const __m512i twoPlanes = _mm512_unpacklo_epi64(planes[0], planes[1]);
            const __m512i first = _mm512_permutex2var_epi16(twoPlanes, firstWords, planes[2]);
            const __m512i last = _mm512_permutex2var_epi16(twoPlanes, lastWords, planes[2]);
            uint8_t* column = out + (64 * pass + 4 * g) * columnStep + 2 * firstWord;
            const __m128i lastLow = _mm512_castsi512_si128(last);
            const __m128i lastHigh = _mm512_extracti32x4_epi32(last, 1);
            putThreePlaneWords(column, _mm512_castsi512_si128(first), lastLow, units.blank);
            putThreePlaneWords(column + columnStep, _mm512_extracti32x4_epi32(first, 1), _mm_srli_si128(lastLow, 8),
                               units.blank);
            putThreePlaneWords(column + 2 * columnStep, _mm512_extracti32x4_epi32(first, 2), lastHigh, units.blank);
            putThreePlaneWords(column + 3 * columnStep, _mm512_extracti32x4_epi32(first, 3),
                               _mm_srli_si128(lastHigh, 8), units.blank);
        }
    }
}

void putPlaneUnits(__m512i bits[2][16], int32_t block, uint8_t* out, int64_t columnStep, bool splitBit)
{
    const int split = splitBit ? 1 : 0;
    const __m512i order[2] = {load512(kPlaneOrder.index[split][0]), load512(kPlaneOrder.index[split][1])};
    for (int pass = 0; pass < 2; ++pass) {
        for (int g = 0; g < 16; ++g) {
            const __m512i units = _mm512_permutex2var_epi8(bits[0][g], order[pass], bits[1][g]);
            uint8_t* column = out + (64 * pass + 4 * g) * columnStep;
            putPlaneUnit(column, block, _mm512_castsi512_si128(units), splitBit);
            putPlaneUnit(column + columnStep, block, _mm512_extracti32x4_epi32(units, 1), splitBit);
            putPlaneUnit(column + 2 * columnStep, block, _mm512_extracti32x4_epi32(units, 2), splitBit);
            putPlaneUnit(column + 3 * columnStep, block, _mm512_extracti32x4_epi32(units, 3), splitBit);
        }
    }
}

} // namespace

void packThreePlaneUnitsAvx512(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes,
                               const ThreePlaneUnits& units)
{
    __m512i bits[2][16];
    planeBits(rows, bits);
    putThreePlaneUnits(bits, block, out, columnBytes, units);
}

void packPlaneUnitsAvx512(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes, bool splitBit)
{
    __m512i bits[2][16];
    planeBits(rows, bits);
    putPlaneUnits(bits, block, out, columnBytes, splitBit);
}

void packSplitBitQuadAvx512(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta, int64_t ahead,
                            int32_t block, uint8_t* firstColumn, int64_t columnStep)
{
    __m512i bits[2][16];
    planeBits(from, shifts, delta, ahead, bits);
    putPlaneUnits(bits, block, firstColumn, columnStep, true);
}

void fillByteQuadShifts(const uint8_t* shifts, ByteQuadShifts& out)
{
    for (int pair = 0; pair < 32; ++pair) {
        ByteQuadShifts::Pair& p = out.pairs[pair];
        // Pair 16 x h + m: places 32h + m and 32h + 16 + m.
        const int a = 32 * (pair / 16) + pair % 16;
        for (int half = 0; half < 2; ++half) {
            const int r = shifts[a + 16 * half];
            for (int k = 0; k < 16; ++k) {
                p.up[16 * half + k] = static_cast<uint16_t>(2 * r);
                p.down[16 * half + k] = static_cast<uint16_t>(8 - 2 * r);
            }
            for (int k = 0; k < 32; ++k)
                p.keep[32 * half + k] = static_cast<uint8_t>((0xFF << (2 * r)) & 0xFF);
        }
    }
}

} // namespace format
