#pragma once

// Byte packing of whole 16-byte column units, written once per column.
//
// Included by ColumnTiles.cpp (SSE2) and TileKernelsAvx2.cpp (built for AVX2):
// each instantiates the kernel with its own vector type inside an unnamed
// namespace, so neither build's code can stand in for the other's. Nothing
// here may pull in out-of-line library code for the same reason.

#include <cstdint>

namespace format {
namespace {

// tile: rows of 32 bytes, row p holding place p's pixels of 128 columns,
// four to a byte, the first column in the top bits. For each quad q from
// quadFirst to quadEnd - 1 (places 64q to 64q + 63, that is column bytes
// 16q to 16q + 15) writes those sixteen bytes of each of the 128 columns
// from `out` on.
//
// Per block of sixteen places: a 16 x 16 byte transpose gives, for each
// group of four columns, the places' pixels in one register; a transpose of
// the 2-bit fields of each 32-bit lane makes the lane the block's four bytes
// of the four columns, and a 4 x 4 byte transpose puts each column's four
// bytes in one lane. The four blocks' lanes of a column then form its
// sixteen bytes. A vector of I::kLanes x 16 bytes handles I::kLanes tile
// halves side by side: every operation used works within 16-byte lanes.
template <class I>
inline void packByteUnits(const uint8_t* tile, int32_t quadFirst, int32_t quadEnd, uint8_t* out,
                          int64_t columnBytes)
{
    using V = typename I::V;
    constexpr int kRowBytes = 32;
    constexpr int kPasses = 2 / I::kLanes;
    for (int32_t quad = quadFirst; quad < quadEnd; ++quad) {
        for (int pass = 0; pass < kPasses; ++pass) {
            V units[16][4];
            for (int k = 0; k < 4; ++k) {
                const uint8_t* rows = tile + (static_cast<int64_t>(quad) * 4 + k) * 16 * kRowBytes + pass * 16;
                V r[16];
                for (int m = 0; m < 16; ++m)
                    r[m] = I::load(rows + m * kRowBytes);
                for (int round = 0; round < 4; ++round) {
                    V t[16];
                    for (int m = 0; m < 8; ++m) {
                        t[2 * m] = I::unpacklo8(r[m], r[m + 8]);
                        t[2 * m + 1] = I::unpackhi8(r[m], r[m + 8]);
                    }
                    for (int m = 0; m < 16; ++m)
                        r[m] = t[m];
                }
                for (int g = 0; g < 16; ++g) {
                    V x = r[g];
                    V t = I::and_(I::xor_(I::template srli32<12>(x), x), I::set1(0x0000F0F0));
                    x = I::xor_(x, I::xor_(t, I::template slli32<12>(t)));
                    t = I::and_(I::xor_(I::template srli32<6>(x), x), I::set1(0x00CC00CC));
                    x = I::xor_(x, I::xor_(t, I::template slli32<6>(t)));
                    x = I::unpacklo8(x, I::template srli128<8>(x));
                    x = I::unpacklo8(x, I::template srli128<8>(x));
                    units[g][k] = x; // lane n: column 3 - n
                }
            }
            for (int g = 0; g < 16; ++g) {
                const V a = I::unpacklo32(units[g][0], units[g][1]);
                const V b = I::unpacklo32(units[g][2], units[g][3]);
                const V c = I::unpackhi32(units[g][0], units[g][1]);
                const V d = I::unpackhi32(units[g][2], units[g][3]);
                uint8_t* column = out + (64 * pass + 4 * g) * columnBytes + 16 * static_cast<int64_t>(quad);
                const int64_t laneStride = 64 * columnBytes;
                I::store(column + 3 * columnBytes, I::unpacklo64(a, b), laneStride);
                I::store(column + 2 * columnBytes, I::unpackhi64(a, b), laneStride);
                I::store(column + columnBytes, I::unpacklo64(c, d), laneStride);
                I::store(column, I::unpackhi64(c, d), laneStride);
            }
        }
    }
}

} // namespace
} // namespace format
