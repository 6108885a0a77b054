// Text labels as printer dots: grey to level, packing, failures, and one
// label pinned dot for dot in the font the renderer finds first.

#include "FontRaster.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FontRasterLevels, GreyBecomesInkLevel)
{
    const struct {
        int grey;
        int level;
    } cases[] = {{0, 0}, {69, 0}, {70, 1}, {139, 1}, {140, 2}, {209, 2}, {210, 3}, {255, 3}};
    for (const auto& c : cases)
        EXPECT_EQ(fontraster::GreyToLevel(static_cast<std::uint8_t>(c.grey)), c.level) << c.grey;
}

TEST(FontRasterPacking, TenPixelsTakeThreeBytesWithTheLastTwoInTheHighBits)
{
    // Levels 1 2 3 0 | 3 3 3 3 | 2 1 on one row.
    const std::vector<std::uint8_t> levels{1, 2, 3, 0, 3, 3, 3, 3, 2, 1};
    std::int32_t bpl = 0;
    const std::vector<std::uint8_t> packed = fontraster::PackLevels(levels, 10, 1, &bpl);
    EXPECT_EQ(bpl, 3);
    EXPECT_EQ(packed, (std::vector<std::uint8_t>{0x6C, 0xFF, 0x90}));
}

TEST(FontRasterText, Utf8BecomesUtf16UpToTheFirstNul)
{
    EXPECT_EQ(fontraster::Utf8ToUtf16("A1"), u"A1");
    EXPECT_EQ(fontraster::Utf8ToUtf16("校准"), u"校准");
    EXPECT_EQ(fontraster::Utf8ToUtf16("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
    EXPECT_EQ(fontraster::Utf8ToUtf16(std::string("ab\0cd", 5)), u"ab");
    EXPECT_EQ(fontraster::Utf8ToUtf16("\xC3"), std::u16string(1, 0xFFFD));
    EXPECT_EQ(fontraster::Utf8ToUtf16("\xE4\xB8x"), std::u16string({0xFFFD, 0xFFFD, u'x'}));
}

TEST(FontRasterRender, NothingToDrawFails)
{
    std::vector<std::uint8_t> buffer{1, 2, 3};
    std::int32_t bpl = -1, rows = -1;
    EXPECT_FALSE(RenderTextRaster("", 720, 600, 12, buffer, &bpl, &rows));
    EXPECT_EQ(bpl, 0);
    EXPECT_EQ(rows, 0);
    // Blanks advance the pen but have no rows.
    EXPECT_FALSE(RenderTextRaster("   ", 720, 600, 12, buffer, &bpl, &rows));
    EXPECT_EQ(bpl, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(RenderTextRaster("1", 720, 600, 0, buffer, &bpl, &rows));
    EXPECT_FALSE(RenderTextRaster("1", 720, 600, -3, buffer, &bpl, &rows));
}

// The label's size follows from the glyph metrics FreeType gives for the
// same face, size and resolution.
TEST(FontRasterRender, SizeFollowsTheGlyphMetrics)
{
    std::vector<std::uint8_t> buffer;
    std::int32_t bpl = 0, rows = 0;
    ASSERT_TRUE(RenderTextRaster("H1", 720, 600, 24, buffer, &bpl, &rows));

    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(lib, "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, 24 * 64, 720, 600), 0);
    // An em of 240 dots across and 200 rows down.
    EXPECT_EQ(face->size->metrics.x_ppem, 240);
    EXPECT_EQ(face->size->metrics.y_ppem, 200);
    int width = 0, top = 0, bottom = 0;
    for (char c : std::string("H1")) {
        ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_RENDER), 0);
        top = std::max(top, face->glyph->bitmap_top);
        bottom = std::min(bottom, face->glyph->bitmap_top - static_cast<int>(face->glyph->bitmap.rows));
        width += static_cast<int>(face->glyph->advance.x / 64);
        if (face->glyph->bitmap_left < 0)
            width -= face->glyph->bitmap_left;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);

    EXPECT_EQ(rows, top - bottom);
    EXPECT_EQ(bpl, (width + 3) / 4);
    EXPECT_EQ(buffer.size(), static_cast<std::size_t>(rows) * static_cast<std::size_t>(bpl));
}

// "1" at 6 points and 96 x 96 dpi in the first font of the list (Noto Sans
// CJK standing in for "msyh.ttc"), pinned dot for dot: the flag, the stem
// and the foot, one level per pixel.
TEST(FontRasterRender, PinnedLabelGivesExactDots)
{
    std::vector<std::uint8_t> buffer;
    std::int32_t bpl = 0, rows = 0;
    ASSERT_TRUE(RenderTextRaster("1", 96, 96, 6, buffer, &bpl, &rows));
    std::string art;
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t x = 0; x < bpl * 4; ++x)
            art += static_cast<char>('0' + ((buffer[r * bpl + x / 4] >> (6 - 2 * (x % 4))) & 3));
        art += '\n';
    }
    EXPECT_EQ(bpl, 1);
    EXPECT_EQ(rows, 6);
    EXPECT_EQ(art, "0220\n"
                   "0020\n"
                   "0020\n"
                   "0020\n"
                   "0020\n"
                   "0231\n");
}

} // namespace
