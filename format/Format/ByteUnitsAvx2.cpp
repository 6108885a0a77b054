// The byte-unit kernel built for AVX2: two tile halves per 32-byte vector.
// Only called after a run-time check of the processor (ColumnTiles.cpp).

#include "Format/FormatInternal.h"

#include <immintrin.h>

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
