// The column-tile kernels built for AVX2: the byte units with two tile
// halves per 32-byte vector, the bit-plane units with two place blocks per
// vector. Only called after a run-time check of the processor
// (ColumnTiles.cpp).

#include "Format/FormatInternal.h"

#include <immintrin.h>

#include <cstring>

#include "Format/ByteUnits.h"

namespace format {
namespace {

struct Avx2 {
    using V = __m256i;
    static constexpr int kLanes = 2;
    static V load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    // The low lane at p, the high lane `laneStride` bytes further.
    static void store(uint8_t* p, V v, int64_t laneStride)
    {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + laneStride), _mm256_extracti128_si256(v, 1));
    }
    static V unpacklo8(V a, V b) { return _mm256_unpacklo_epi8(a, b); }
    static V unpackhi8(V a, V b) { return _mm256_unpackhi_epi8(a, b); }
    static V unpacklo32(V a, V b) { return _mm256_unpacklo_epi32(a, b); }
    static V unpackhi32(V a, V b) { return _mm256_unpackhi_epi32(a, b); }
    static V unpacklo64(V a, V b) { return _mm256_unpacklo_epi64(a, b); }
    static V unpackhi64(V a, V b) { return _mm256_unpackhi_epi64(a, b); }
    static V and_(V a, V b) { return _mm256_and_si256(a, b); }
    static V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
    static V set1(int32_t v) { return _mm256_set1_epi32(v); }
    template <int N>
    static V srli32(V v)
    {
        return _mm256_srli_epi32(v, N);
    }
    template <int N>
    static V slli32(V v)
    {
        return _mm256_slli_epi32(v, N);
    }
    template <int N>
    static V srli128(V v)
    {
        return _mm256_srli_si256(v, N);
    }
};

} // namespace

void packByteUnitsAvx2(const uint8_t* tile, int32_t quadFirst, int32_t quadEnd, uint8_t* out, int64_t columnBytes)
{
    packByteUnits<Avx2>(tile, quadFirst, quadEnd, out, columnBytes);
}

} // namespace format

namespace format {

namespace {

// For one pass (sixteen groups) of a whole tile: r[g] holds, in lane 0, the
// sixteen places of block `block` in group 16 x pass + g and, in lane 1,
// those of the next block.
inline void transposeTwoBlocks(const uint8_t* rows, int pass, __m256i r[16])
{
    constexpr int kRowBytes = 32;
    for (int m = 0; m < 16; ++m) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + m * kRowBytes + pass * 16));
        const __m128i second =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + (16 + m) * kRowBytes + pass * 16));
        r[m] = _mm256_inserti128_si256(_mm256_castsi128_si256(first), second, 1);
    }
    for (int round = 0; round < 4; ++round) {
        __m256i t[16];
        for (int m = 0; m < 8; ++m) {
            t[2 * m] = _mm256_unpacklo_epi8(r[m], r[m + 8]);
            t[2 * m + 1] = _mm256_unpackhi_epi8(r[m], r[m + 8]);
        }
        for (int m = 0; m < 16; ++m)
            r[m] = t[m];
    }
}

} // namespace

void packTwoPlaneUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes)
{
    for (int pass = 0; pass < 2; ++pass) {
        __m256i r[16];
        transposeTwoBlocks(rows, pass, r);
        for (int g = 0; g < 16; ++g) {
            // Bit k from the top of each place's byte: the high and low bits
            // of the group's four columns; the low sixteen bits of a mask
            // are the first block's places, the high sixteen the second's,
            // so each mask is the two blocks' words of one plane.
            __m256i x = r[g];
            uint8_t* column = out + (64 * pass + 4 * g) * columnBytes;
            for (int t = 0; t < 4; ++t, column += columnBytes) {
                const uint32_t high = static_cast<uint32_t>(_mm256_movemask_epi8(x));
                x = _mm256_add_epi8(x, x);
                const uint32_t low = static_cast<uint32_t>(_mm256_movemask_epi8(x));
                x = _mm256_add_epi8(x, x);
                std::memcpy(column + 2 * block, &high, 4);
                std::memcpy(column + 2 * (block + 200), &low, 4);
            }
        }
    }
}

void packSplitBitUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes)
{
    for (int pass = 0; pass < 2; ++pass) {
        __m256i r[16];
        transposeTwoBlocks(rows, pass, r);
        for (int g = 0; g < 16; ++g) {
            // A unit is the high bits of places 0 to 7, their low bits, then
            // the same of places 8 to 15: with each lane's places 0 to 7
            // followed by the same bytes shifted left once, and then places
            // 8 to 15 likewise, two masks hold both blocks' units.
            __m256i x = r[g];
            uint8_t* column = out + (64 * pass + 4 * g) * columnBytes + 4 * static_cast<int64_t>(block);
            for (int t = 0; t < 4; ++t, column += columnBytes) {
                const __m256i shifted = _mm256_add_epi8(x, x);
                const uint32_t first = static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpacklo_epi64(x, shifted)));
                const uint32_t second =
                    static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_unpackhi_epi64(x, shifted)));
                const uint64_t units = (first & 0xFFFFu) | (second & 0xFFFFu) << 16 |
                                       static_cast<uint64_t>((first >> 16) | (second & 0xFFFF0000u)) << 32;
                std::memcpy(column, &units, 8);
                x = _mm256_add_epi8(shifted, shifted);
            }
        }
    }
}

void packThreePlaneUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes,
                             const ThreePlaneUnits& units)
{
    // Per plane and level 1 to 3: all ones when the level's code sets the plane.
    __m256i keeps[3][3];
    for (int plane = 0; plane < 3; ++plane) {
        for (int level = 1; level <= 3; ++level)
            keeps[plane][level - 1] = _mm256_set1_epi8(units.levelKeeps[plane][level] != 0 ? -1 : 0);
    }
    const int64_t firstWord = 3 * static_cast<int64_t>(block) + units.wordBase;
    const bool blank = units.blank;
    for (int pass = 0; pass < 2; ++pass) {
        __m256i r[16];
        transposeTwoBlocks(rows, pass, r);
        for (int g = 0; g < 16; ++g) {
            // The top bit of each place's byte in `high` and `low` is the
            // high and the low bit of its level in the column; each plane's
            // mask is both blocks' words of that plane.
            __m256i high = r[g];
            uint8_t* column = out + (64 * pass + 4 * g) * columnBytes;
            for (int t = 0; t < 4; ++t, column += columnBytes) {
                const __m256i low = _mm256_add_epi8(high, high);
                const __m256i ofLevel[3] = {_mm256_andnot_si256(high, low), _mm256_andnot_si256(low, high),
                                            _mm256_and_si256(high, low)};
                uint32_t planes[3];
                for (int plane = 0; plane < 3; ++plane) {
                    const __m256i set = _mm256_or_si256(
                        _mm256_and_si256(ofLevel[0], keeps[plane][0]),
                        _mm256_or_si256(_mm256_and_si256(ofLevel[1], keeps[plane][1]),
                                        _mm256_and_si256(ofLevel[2], keeps[plane][2])));
                    planes[plane] = static_cast<uint32_t>(_mm256_movemask_epi8(set));
                }
                // Words w to w + 5: the first block's three planes, then the
                // second's, as one 8-byte and one 4-byte piece.
                uint64_t first = (planes[0] & 0xFFFFu) | (planes[1] & 0xFFFFu) << 16 |
                                 static_cast<uint64_t>(planes[2] & 0xFFFFu) << 32 |
                                 static_cast<uint64_t>(planes[0] >> 16) << 48;
                uint32_t second = (planes[1] >> 16) | (planes[2] & 0xFFFF0000u);
                uint8_t* at = column + 2 * firstWord;
                if (!blank) {
                    uint64_t firstBefore;
                    uint32_t secondBefore;
                    std::memcpy(&firstBefore, at, 8);
                    std::memcpy(&secondBefore, at + 8, 4);
                    first |= firstBefore;
                    second |= secondBefore;
                }
                std::memcpy(at, &first, 8);
                std::memcpy(at + 8, &second, 4);
                high = _mm256_add_epi8(low, low);
            }
        }
    }
}

} // namespace format

namespace format {

void gatherTileAvx2(const TileGather& gather, int64_t delta, bool inside, uint8_t* tile)
{
    // The four pixels of a nibble's two... of each half byte, in reverse order.
    const __m256i reverseNibble = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12,
                                                   1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i reverseBytes = _mm256_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13,
                                                  12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i lowBits = _mm256_set1_epi8(0x55);
    constexpr int64_t kSourceBytes = 33;
    alignas(32) uint8_t padded[64];
    for (int32_t k = 0; k < gather.count; ++k) {
        const TilePlace& place = gather.places[k];
        const int64_t q = place.firstByte + delta;
        const uint8_t* from = padded;
        if (inside || (q >= gather.begin && q + kSourceBytes <= gather.end)) {
            from = place.row + q;
            // Thousands of rows read 32 bytes a tile: more streams than the
            // hardware follows.
            _mm_prefetch(reinterpret_cast<const char*>(from) + gather.ahead, _MM_HINT_T0);
        } else {
            // The row's ends: its bytes inside [begin, end), zeros around them.
            const int64_t low = q > gather.begin ? q : gather.begin;
            const int64_t high = q + kSourceBytes < gather.end ? q + kSourceBytes : gather.end;
            if (low >= high) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + place.tileOffset), _mm256_setzero_si256());
                continue;
            }
            _mm256_store_si256(reinterpret_cast<__m256i*>(padded), _mm256_setzero_si256());
            _mm256_store_si256(reinterpret_cast<__m256i*>(padded + 32), _mm256_setzero_si256());
            std::memcpy(padded + (low - q), place.row + low, static_cast<size_t>(high - low));
        }
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 1));
        const __m256i keep = _mm256_set1_epi8(static_cast<char>((0xFF << (2 * place.shift)) & 0xFF));
        __m256i v = _mm256_or_si256(_mm256_and_si256(_mm256_sll_epi16(own, _mm_cvtsi32_si128(2 * place.shift)), keep),
                                    _mm256_andnot_si256(keep, _mm256_srl_epi16(next, _mm_cvtsi32_si128(8 - 2 * place.shift))));
        if (gather.allInked) {
            // The low bit of each field: set when either of its bits is.
            const __m256i inked = _mm256_and_si256(_mm256_or_si256(v, _mm256_srli_epi16(v, 1)), lowBits);
            v = _mm256_or_si256(inked, _mm256_slli_epi16(inked, 1));
        }
        if (gather.mirror) {
            // Bytes in reverse order, then the four pixels of each byte:
            // each half byte's two pixels reversed and the halves swapped.
            v = _mm256_permute4x64_epi64(_mm256_shuffle_epi8(v, reverseBytes), 0x4E);
            const __m256i high = _mm256_shuffle_epi8(reverseNibble, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles));
            const __m256i low = _mm256_shuffle_epi8(reverseNibble, _mm256_and_si256(v, lowNibbles));
            v = _mm256_or_si256(_mm256_slli_epi16(low, 4), high);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(tile + place.tileOffset), v);
    }
}

} // namespace format
