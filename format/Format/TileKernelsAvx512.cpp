// The byte units of the column tiles built for AVX-512 (with the byte
// permutes): each place's pixels are read straight from its row and shifted
// in registers, so the tile never goes through memory, and a whole quad of
// four place blocks comes out as 16-byte column units. Only called after a
// run-time check of the processor (ColumnTiles.cpp).

#include "Format/FormatInternal.h"

// GCC 12's AVX-512 intrinsics leave their don't-care operands as
// self-initialised variables, which -Wuninitialized reports at every use.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <immintrin.h>

namespace format {
namespace {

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
    for (int round = 0; round < 4; ++round) {
        __m512i t[16];
        for (int m = 0; m < 8; ++m) {
            t[2 * m] = _mm512_unpacklo_epi8(r[m], r[m + 8]);
            t[2 * m + 1] = _mm512_unpackhi_epi8(r[m], r[m + 8]);
        }
        for (int m = 0; m < 16; ++m)
            r[m] = t[m];
    }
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
