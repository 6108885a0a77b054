// The raster helpers without files: pixel placement at every bit offset
// against a one-pixel-at-a-time model, the head check with truncated and
// broken heads, and dot counting that stays inside its line.
#include "PrnRaster.h"

#include "PrnFixtures.h"

#include <gtest/gtest.h>

#include <random>

using namespace prntest;

namespace {

TEST(CopyPixelsAt, PlacesEveryCountAtEveryOffset)
{
    for (const bool two : {true, false}) {
        const int ppb = two ? 4 : 8;
        // Runs from none to past two eight-byte words.
        Bytes src(21);
        for (std::size_t i = 0; i < src.size(); ++i)
            src[i] = static_cast<std::uint8_t>(0xA7 + 37 * i);
        for (int count = 0; count <= 21 * ppb; ++count)
            for (int offset = 0; offset < 3 * ppb; ++offset) {
                Bytes want(26, 0), got(26, 0);
                for (int x = 0; x < count; ++x)
                    SetPixel(want, offset + x, PixelAt(src, x, two), two);
                ekprn::CopyPixelsAt(got.data(), got.size(), src.data(), src.size(), count, offset, two);
                ASSERT_EQ(got, want) << "two " << two << " count " << count << " offset " << offset;
            }
    }
}

TEST(CopyPixelsAt, NeverWritesPastTheDestinationNorReadsPastTheSource)
{
    for (const bool two : {true, false}) {
        const int ppb = two ? 4 : 8;
        const Bytes src(19, 0xFF);
        for (int offset = 0; offset < 20 * ppb; ++offset) {
            // A short destination inside a larger guard buffer.
            Bytes guard(24, 0);
            ekprn::CopyPixelsAt(guard.data(), 17, src.data(), src.size(), 1000, offset, two);
            for (std::size_t i = 17; i < guard.size(); ++i)
                ASSERT_EQ(guard[i], 0) << "offset " << offset;
            Bytes want(17, 0);
            for (int x = 0; x < 19 * ppb && offset + x < 17 * ppb; ++x)
                SetPixel(want, offset + x, two ? 3 : 1, two);
            ASSERT_EQ(Bytes(guard.begin(), guard.begin() + 17), want) << "offset " << offset;
        }
    }
}

TEST(ParsePrnHead, ChecksLengthSignatureAndSizes)
{
    Head good;
    good.bytesPerLine = 4;
    good.width = 16;
    good.height = 2;
    good.colors = 1;
    const auto with = [&](auto change) {
        Head h = good;
        change(h);
        return HeadBytes(h);
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::size_t size;
        ekprn::HeadError want;
    } cases[] = {
        {"empty", {}, 0, ekprn::HeadError::Short},
        {"oneShort", HeadBytes(good), 47, ekprn::HeadError::Short},
        {"exact", HeadBytes(good), 48, ekprn::HeadError::Ok},
        {"fyft", with([](Head& h) { h.signature = 0x74667966; }), 48, ekprn::HeadError::Ok},
        {"byhx", with([](Head& h) { h.signature = 0x58485942; }), 48, ekprn::HeadError::BadSignature},
        {"json", with([](Head& h) { h.signature = 0x74667988; }), 48, ekprn::HeadError::BadSignature},
        {"zeroHeight", with([](Head& h) { h.height = 0; }), 48, ekprn::HeadError::BadGeometry},
        {"negativeWidth", with([](Head& h) { h.width = -1; }), 48, ekprn::HeadError::BadGeometry},
        {"zeroYdpi", with([](Head& h) { h.ydpi = 0; }), 48, ekprn::HeadError::BadGeometry},
        {"noColours", with([](Head& h) { h.colors = 0; }), 48, ekprn::HeadError::BadGeometry},
    };
    for (const Case& c : cases) {
        tagMTPrintJobProperty head{};
        Bytes data = c.bytes;
        data.resize(c.size);
        EXPECT_EQ(ekprn::ParsePrnHead(data.data(), data.size(), &head), c.want) << c.name;
    }

    Head full = good;
    full.colors = 0xFFFF;
    full.bits = 1;
    full.reserved1 = -7;
    full.paperWidth = 123456;
    tagMTPrintJobProperty head{};
    const Bytes raw = HeadBytes(full);
    ASSERT_EQ(ekprn::ParsePrnHead(raw.data(), raw.size(), &head), ekprn::HeadError::Ok);
    EXPECT_EQ(head.Colors, 0xFFFF);
    EXPECT_EQ(head.Reserved[1], -7);
    EXPECT_EQ(head.PaperWidth, 123456);
    std::uint8_t back[48];
    ekprn::StorePrnHead(head, back);
    EXPECT_EQ(Bytes(back, back + 48), raw);
}

TEST(CountLineDots, DecodesByBitsAndStopsAtTheLine)
{
    const Bytes line{0x1B, 0xE4, 0xFF}; // levels 0 1 2 3 | 3 2 1 0 | 3 3 3 3
    struct Case {
        std::int64_t width;
        bool two;
        std::size_t size;
        std::int64_t small, middle, large;
    } cases[] = {
        {12, true, 3, 2, 2, 6},
        {7, true, 3, 2, 2, 2},   // the width ends within the second byte
        {400, true, 2, 2, 2, 2}, // a head claiming more pixels than the line
        {24, false, 3, 16, 0, 0},
        {9, false, 1, 4, 0, 0}, // one-bit, width past the single byte
    };
    for (const Case& c : cases) {
        PrnImage::ColorDotStats s;
        ekprn::CountLineDots(line.data(), c.size, c.width, c.two, s);
        EXPECT_EQ(s.smallDots, c.small) << c.width;
        EXPECT_EQ(s.middleDots, c.middle) << c.width;
        EXPECT_EQ(s.largeDots, c.large) << c.width;
    }
}

// Whole lines go through the vector and word counters and only their
// rest through the byte loops: random lines of lengths around the vector
// and word sizes, starting at odd addresses, with widths that end inside a
// byte, at the line's end or past it, against the pixel rule.
TEST(CountLineDots, LongLinesAgreeWithThePixelRule)
{
    std::mt19937 random(20240517);
    Bytes pool(1100);
    for (auto& b : pool)
        b = static_cast<std::uint8_t>(random());
    for (const bool two : {true, false}) {
        const std::int64_t ppb = two ? 4 : 8;
        for (const std::size_t size : {7u, 8u, 9u, 63u, 64u, 65u, 127u, 255u, 256u, 257u, 513u, 1000u})
            for (const std::size_t start : {0u, 1u, 13u, 63u}) {
                const Bytes line(pool.begin() + static_cast<std::ptrdiff_t>(start),
                                 pool.begin() + static_cast<std::ptrdiff_t>(start + size));
                const std::int64_t all = static_cast<std::int64_t>(size) * ppb;
                for (const std::int64_t width : {all, all - 1, all / 2 + 3, all + 9}) {
                    std::int64_t want[4] = {0, 0, 0, 0};
                    for (std::int64_t i = 0; i < std::min(width, all); ++i)
                        ++want[PixelAt(line, i, two)];
                    PrnImage::ColorDotStats got;
                    ekprn::CountLineDots(pool.data() + start, size, width, two, got);
                    ASSERT_EQ(got.smallDots, want[1]) << two << " " << size << " " << start << " " << width;
                    ASSERT_EQ(got.middleDots, want[2]) << two << " " << size << " " << start << " " << width;
                    ASSERT_EQ(got.largeDots, want[3]) << two << " " << size << " " << start << " " << width;
                }
            }
    }
}

} // namespace
