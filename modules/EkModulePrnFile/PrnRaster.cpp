#include "PrnRaster.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace ekprn {

namespace {

// out[j] |= src[j] >> shift | src[j - 1] << (8 - shift) for 0 < j < n: the
// bytes of a shifted run between its first and its masked last byte. Eight
// bytes at a time: in a word loaded from src + j the shift moves each byte's
// own bits down, and in one loaded from src + j - 1 it moves them up; the
// masks keep in every byte just the bits that stayed within it, so the byte
// order of the word does not matter. (A vector version is no faster: the
// lines are in the cache, and the loop is bound by its loads and stores.)
// The two buffers never overlap.
void OrShiftedBytes(std::uint8_t* __restrict out, const std::uint8_t* __restrict src, std::size_t n, unsigned shift)
{
    constexpr std::uint64_t kEachByte = 0x0101010101010101ull;
    const unsigned back = 8 - shift;
    const std::uint64_t keepLow = kEachByte * (0xFFu >> shift);
    const std::uint64_t keepHigh = kEachByte * ((0xFFu << back) & 0xFFu);
    std::size_t j = 1;
    for (; j + 8 <= n; j += 8) {
        std::uint64_t here, before, was;
        std::memcpy(&here, src + j, 8);
        std::memcpy(&before, src + j - 1, 8);
        std::memcpy(&was, out + j, 8);
        was |= ((here >> shift) & keepLow) | ((before << back) & keepHigh);
        std::memcpy(out + j, &was, 8);
    }
    for (; j < n; ++j)
        out[j] |= static_cast<std::uint8_t>((src[j] >> shift) | (src[j - 1] << back));
}

} // namespace

const char* toString(HeadError error)
{
    switch (error) {
    case HeadError::Ok:
        return "ok";
    case HeadError::Short:
        return "short head";
    case HeadError::BadSignature:
        return "bad signature";
    case HeadError::BadGeometry:
        return "bad geometry";
    }
    return "?";
}

HeadError ParsePrnHead(const std::uint8_t* data, std::size_t size, tagMTPrintJobProperty* head)
{
    if (data == nullptr || size < kPrnHeadSize)
        return HeadError::Short;
    tagMTPrintJobProperty h{};
    auto i32 = [data](std::size_t at) { return static_cast<std::int32_t>(plat::loadLe32(data + at)); };
    h.Signature = plat::loadLe32(data);
    h.XDPI = i32(4);
    h.YDPI = i32(8);
    h.BytesPerLine = i32(12);
    h.Height = i32(16);
    h.Width = i32(20);
    h.PaperWidth = i32(24);
    h.Colors = plat::loadLe16(data + 28);
    h.Bits = plat::loadLe16(data + 30);
    h.Pass = i32(32);
    h.VsdMode = i32(36);
    h.Reserved[0] = i32(40);
    h.Reserved[1] = i32(44);
    if (head != nullptr)
        *head = h;
    if (!IsPlainSignature(h.Signature))
        return HeadError::BadSignature;
    if (h.BytesPerLine <= 0 || h.Width <= 0 || h.Height <= 0 || h.XDPI <= 0 || h.YDPI <= 0 || h.Colors == 0)
        return HeadError::BadGeometry;
    return HeadError::Ok;
}

void StorePrnHead(const tagMTPrintJobProperty& h, std::uint8_t* out)
{
    auto u32 = [out](std::size_t at, std::int32_t v) { plat::storeLe32(out + at, static_cast<std::uint32_t>(v)); };
    plat::storeLe32(out, h.Signature);
    u32(4, h.XDPI);
    u32(8, h.YDPI);
    u32(12, h.BytesPerLine);
    u32(16, h.Height);
    u32(20, h.Width);
    u32(24, h.PaperWidth);
    plat::storeLe16(out + 28, h.Colors);
    plat::storeLe16(out + 30, h.Bits);
    u32(32, h.Pass);
    u32(36, h.VsdMode);
    u32(40, h.Reserved[0]);
    u32(44, h.Reserved[1]);
}

void CopyPixelsAt(std::uint8_t* dst, std::size_t dstSize, const std::uint8_t* src, std::size_t srcSize,
                  std::uint64_t count, std::uint64_t offset, bool twoBit)
{
    const unsigned bits = twoBit ? 2 : 1;
    const unsigned perByte = twoBit ? 4 : 8;
    count = std::min<std::uint64_t>(count, static_cast<std::uint64_t>(srcSize) * perByte);
    if (count == 0 || dst == nullptr || src == nullptr)
        return;
    const std::uint64_t firstByte = offset / perByte;
    if (firstByte >= dstSize)
        return;
    const std::size_t srcBytes = static_cast<std::size_t>((count + perByte - 1) / perByte);
    const unsigned tailPixels = static_cast<unsigned>(count % perByte);
    // Only the counted pixels of the last source byte go along.
    const std::uint8_t lastMask =
        tailPixels == 0 ? 0xFF : static_cast<std::uint8_t>(0xFF << (8 - tailPixels * bits));
    const unsigned shift = static_cast<unsigned>(bits * (offset % perByte));
    const std::size_t room = dstSize - static_cast<std::size_t>(firstByte);
    std::uint8_t* out = dst + firstByte;

    if (shift == 0) {
        const std::size_t whole = std::min(srcBytes - 1, room);
        std::copy(src, src + whole, out);
        if (srcBytes - 1 < room)
            out[srcBytes - 1] |= static_cast<std::uint8_t>(src[srcBytes - 1] & lastMask);
        return;
    }
    // Destination byte j takes the low bits of source byte j - 1 and the
    // high bits of source byte j; only the last source byte is masked.
    const unsigned back = 8 - shift;
    const std::uint8_t last = static_cast<std::uint8_t>(src[srcBytes - 1] & lastMask);
    out[0] |= static_cast<std::uint8_t>((srcBytes == 1 ? last : src[0]) >> shift);
    const std::size_t middleEnd = std::min(srcBytes - 1, room);
    if (middleEnd > 1)
        OrShiftedBytes(out, src, middleEnd, shift);
    if (srcBytes >= 2 && srcBytes - 1 < room)
        out[srcBytes - 1] |= static_cast<std::uint8_t>((last >> shift) | (src[srcBytes - 2] << back));
    if (srcBytes < room)
        out[srcBytes] |= static_cast<std::uint8_t>(last << back);
}

namespace {

// How many of the four pixels of each byte have the bit at 0, 2, 4 or 6 of
// `pairs` set, per byte (0 to 4); the counting runs on whole words with no
// branch, so that the compiler can take several words per instruction.
inline std::uint64_t PixelsPerByte(std::uint64_t pairs)
{
    constexpr std::uint64_t k11 = 0x1111111111111111ull, k0F = 0x0F0F0F0F0F0F0F0Full;
    const std::uint64_t nibbles = (pairs & k11) + ((pairs >> 2) & k11);
    return (nibbles & k0F) + ((nibbles >> 4) & k0F);
}

// The eight byte counts of a word added up (each below 256).
inline std::int64_t SumOfBytes(std::uint64_t bytes)
{
    constexpr std::uint64_t k00FF = 0x00FF00FF00FF00FFull;
    const std::uint64_t halves = (bytes & k00FF) + ((bytes >> 8) & k00FF);
    return static_cast<std::int64_t>((halves * 0x0001000100010001ull) >> 48);
}

// The whole bytes of a line: in each two-bit pixel the low bit and the high
// bit (moved down) are set apart, and the levels are counts of the pixels
// with only the low, only the high, or both bits. Counts per byte gather in
// word lanes for 32 words (at most 4 x 32 < 256 a lane) and are then added
// up. Built for AVX2 as well, picked when the library loads; the byte order
// of a word does not matter to a count.
__attribute__((target_clones("avx2", "default"))) void CountWholeBytes(const std::uint8_t* bytes, std::size_t n,
                                                                      bool twoBit, PrnImage::ColorDotStats& stats)
{
    constexpr std::uint64_t kLow = 0x5555555555555555ull;
    constexpr std::size_t kRunWords = 32;
    std::int64_t small = 0, middle = 0, large = 0;
    std::size_t i = 0;
    if (twoBit) {
        for (; i + 8 * kRunWords <= n; i += 8 * kRunWords) {
            std::uint64_t s = 0, m = 0, l = 0;
            for (std::size_t k = 0; k < kRunWords; ++k) {
                std::uint64_t w;
                std::memcpy(&w, bytes + i + 8 * k, sizeof w);
                const std::uint64_t lo = w & kLow, hi = (w >> 1) & kLow;
                s += PixelsPerByte(lo & ~hi);
                m += PixelsPerByte(hi & ~lo);
                l += PixelsPerByte(lo & hi);
            }
            small += SumOfBytes(s);
            middle += SumOfBytes(m);
            large += SumOfBytes(l);
        }
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        if (twoBit) {
            const std::uint64_t lo = w & kLow, hi = (w >> 1) & kLow;
            small += __builtin_popcountll(lo & ~hi);
            middle += __builtin_popcountll(hi & ~lo);
            large += __builtin_popcountll(lo & hi);
        } else {
            small += __builtin_popcountll(w);
        }
    }
    for (; i < n; ++i) {
        const unsigned b = bytes[i];
        if (twoBit) {
            const unsigned lo = b & 0x55u, hi = (b >> 1) & 0x55u;
            small += __builtin_popcount(lo & ~hi);
            middle += __builtin_popcount(hi & ~lo);
            large += __builtin_popcount(lo & hi);
        } else {
            small += __builtin_popcount(b);
        }
    }
    stats.smallDots += small;
    stats.middleDots += middle;
    stats.largeDots += large;
}

#if defined(__x86_64__)
// The same counts 64 bytes at a time where the processor counts the bits of
// whole vector lanes (AVX-512 VPOPCNTDQ): the bits of each level's pixels
// come out of three population counts, of the low bits, the high bits (the
// byte shifted down one) and of both. A lane's top bit, which the shift
// leaves empty, is an odd bit and masked off anyway. The rest of the line
// takes the plain loops.
// GCC 12's intrinsics leave a lane "undefined" on purpose and then warn of it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512vpopcntdq"))) void CountWholeBytesAvx512(const std::uint8_t* bytes,
                                                                             std::size_t n, bool twoBit,
                                                                             PrnImage::ColorDotStats& stats)
{
    const __m512i low = _mm512_set1_epi8(0x55);
    __m512i lows = _mm512_setzero_si512(), highs = lows, boths = lows;
    std::size_t i = 0;
    if (twoBit) {
        for (; i + 64 <= n; i += 64) {
            const __m512i v = _mm512_loadu_si512(bytes + i);
            const __m512i down = _mm512_srli_epi64(v, 1);
            lows = _mm512_add_epi64(lows, _mm512_popcnt_epi64(_mm512_and_si512(v, low)));
            highs = _mm512_add_epi64(highs, _mm512_popcnt_epi64(_mm512_and_si512(down, low)));
            // v & down & low
            boths = _mm512_add_epi64(boths, _mm512_popcnt_epi64(_mm512_ternarylogic_epi64(v, down, low, 0x80)));
        }
        const std::int64_t both = _mm512_reduce_add_epi64(boths);
        stats.smallDots += _mm512_reduce_add_epi64(lows) - both;
        stats.middleDots += _mm512_reduce_add_epi64(highs) - both;
        stats.largeDots += both;
    } else {
        for (; i + 64 <= n; i += 64)
            lows = _mm512_add_epi64(lows, _mm512_popcnt_epi64(_mm512_loadu_si512(bytes + i)));
        stats.smallDots += _mm512_reduce_add_epi64(lows);
    }
    CountWholeBytes(bytes + i, n - i, twoBit, stats);
}
#pragma GCC diagnostic pop
#endif

using CountBytes = void (*)(const std::uint8_t*, std::size_t, bool, PrnImage::ColorDotStats&);

// Chosen once, from what the processor offers.
CountBytes WholeBytesCounter()
{
    static const CountBytes counter = [] {
#if defined(__x86_64__)
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq"))
            return &CountWholeBytesAvx512;
#endif
        return &CountWholeBytes;
    }();
    return counter;
}

} // namespace

void CountLineDots(const std::uint8_t* line, std::size_t size, std::int64_t width, bool twoBit,
                   PrnImage::ColorDotStats& stats)
{
    if (line == nullptr || width <= 0)
        return;
    const std::uint64_t perByte = twoBit ? 4 : 8;
    const std::uint64_t pixels = std::min<std::uint64_t>(static_cast<std::uint64_t>(width), size * perByte);
    const std::uint64_t whole = pixels / perByte;
    WholeBytesCounter()(line, static_cast<std::size_t>(whole), twoBit, stats);
    // The pixels of a last, partly counted byte one by one.
    for (std::uint64_t i = whole * perByte; i < pixels; ++i) {
        const std::uint8_t byte = line[i / perByte];
        const unsigned level = twoBit ? (byte >> (6 - 2 * (i % 4))) & 3u : (byte >> (7 - i % 8)) & 1u;
        if (level == 1)
            ++stats.smallDots;
        else if (level == 2)
            ++stats.middleDots;
        else if (level == 3)
            ++stats.largeDots;
    }
}

std::uint32_t PreviewColour(const int levels[4])
{
    if (levels[0] == 0 && levels[1] == 0 && levels[2] == 0 && levels[3] == 0)
        return 0;
    static constexpr int kPercent[4] = {0, 33, 66, 100};
    const int y = kPercent[levels[0] & 3], m = kPercent[levels[1] & 3], c = kPercent[levels[2] & 3],
              k = kPercent[levels[3] & 3];
    const std::uint32_t r = static_cast<std::uint32_t>(255 * (100 - c) * (100 - k) / 10000);
    const std::uint32_t g = static_cast<std::uint32_t>(255 * (100 - m) * (100 - k) / 10000);
    const std::uint32_t b = static_cast<std::uint32_t>(255 * (100 - y) * (100 - k) / 10000);
    return r | (g << 8) | (b << 16) | (0xFFu << 24);
}

std::string ReplaceExtension(const std::string& pathUtf8, const char* extension)
{
    std::filesystem::path p = std::filesystem::u8path(pathUtf8);
    p.replace_extension(std::filesystem::u8path(extension));
    return p.u8string();
}

} // namespace ekprn
