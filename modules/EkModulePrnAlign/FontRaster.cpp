/*
 * Turns a UTF-8 label into packed two-bit dot rows with FreeType. RenderTextRaster converts the
 * text to UTF-16 and fills a FontRaster job; Render opens the first font that loads, walks the
 * units once to measure the box and once more to draw them into a grid of one byte per pixel, then
 * packs the grid into the caller's buffer. The two walks must skip the same units and advance the
 * pen alike, because the first one fixes the grid's size. The job's results and the buffer are
 * written after the last failure exit, so a failed Render leaves them as they were.
 */
#include "FontRaster.h"

#include "platform/SystemInfo.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace fontraster {

const char* const kFontNames[7] = {"msyh.ttc",    "simhei.ttf", "msjh.ttc", "mingliu.ttc",
                                   "segoeui.ttf", "arial.ttf",  "cour.ttf"};

// Each row starts on a byte of its own: width 5 gives (5 + 3) / 4 = 2 bytes, and pixel 4 lands in
// byte 1 at shift 6 with the three slots after it left at 0. `levels` must hold at least rows *
// width entries.
std::vector<std::uint8_t> PackLevels(const std::vector<std::uint8_t>& levels, std::int32_t width, std::int32_t rows,
                                     std::int32_t* bytesPerLine)
{
    const std::int32_t bpl = (width + 3) / 4;
    *bytesPerLine = bpl;
    // The zero fill matters, since the pixels are ORed in below.
    std::vector<std::uint8_t> out(static_cast<std::size_t>(rows) * static_cast<std::size_t>(bpl), 0);
    for (std::int32_t r = 0; r < rows; ++r) {
        const std::uint8_t* src = levels.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(width);
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(bpl);
        for (std::int32_t x = 0; x < width; ++x)
            dst[x / 4] |= static_cast<std::uint8_t>((src[x] & 3) << (6 - 2 * (x % 4)));
    }
    return out;
}

std::u16string Utf8ToUtf16(const std::string& text)
{
    std::u16string out;
    // Bounded by the size as well as by the first NUL.
    const std::size_t n = ::strnlen(text.c_str(), text.size());
    std::size_t k = 0;
    while (k < n) {
        const auto b0 = static_cast<unsigned char>(text[k]);
        // The defaults describe a bad byte: one U+FFFD, one byte consumed. The bytes after a
        // broken lead byte are therefore looked at again, so E2 82 41 gives U+FFFD, U+FFFD, 'A'.
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b0 < 0x80) {
            cp = b0;
        } else {
            std::size_t need = 0;
            std::uint32_t min = 0;
            // The lead byte gives the number of continuation bytes, and `min` is the smallest code
            // point that needs that length. A stray continuation byte matches no branch and leaves
            // `need` at 0.
            if ((b0 & 0xE0) == 0xC0) {
                need = 1;
                cp = b0 & 0x1F;
                min = 0x80;
            } else if ((b0 & 0xF0) == 0xE0) {
                need = 2;
                cp = b0 & 0x0F;
                min = 0x800;
            } else if ((b0 & 0xF8) == 0xF0) {
                need = 3;
                cp = b0 & 0x07;
                min = 0x10000;
            }
            bool ok = need != 0;
            for (std::size_t j = 1; ok && j <= need; ++j) {
                if (k + j >= n || (static_cast<unsigned char>(text[k + j]) & 0xC0) != 0x80)
                    ok = false;
                else
                    cp = (cp << 6) | (static_cast<unsigned char>(text[k + j]) & 0x3F);
            }
            // Rejects overlong forms, surrogates and values past U+10FFFF: C1 81 decodes to 0x41,
            // below its minimum 0x80, and so becomes U+FFFD.
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF))
                len = need + 1;
            else
                cp = 0xFFFD;
        }
        // Above the basic plane a surrogate pair is needed: U+1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        k += len;
    }
    return out;
}

} // namespace fontraster

namespace {

// A face must be released before its library; Render declares the library pointer first so that
// destruction runs in that order.
struct LibraryDeleter {
    void operator()(FT_Library lib) const { FT_Done_FreeType(lib); }
};
struct FaceDeleter {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryPtr = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;
using FacePtr = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

// Loads and renders one UTF-16 unit into the face's glyph slot; false when
// the glyph cannot be obtained (the unit is then skipped).
bool renderUnit(FT_Face face, char16_t unit)
{
    const FT_UInt index = FT_Get_Char_Index(face, unit);
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return false;
    // Normal mode gives 8-bit grey, the range GreyToLevel expects. The next load overwrites the
    // slot, so callers use it before moving on.
    return FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0;
}

// Row k (from the top) of a glyph bitmap, whichever way its rows flow.
const unsigned char* bitmapRow(const FT_Bitmap& bm, unsigned k)
{
    // With a negative pitch the top row lies last in memory: for 3 rows, k = 0 reads at offset 2 *
    // -pitch.
    if (bm.pitch >= 0)
        return bm.buffer + static_cast<std::size_t>(k) * static_cast<std::size_t>(bm.pitch);
    return bm.buffer + static_cast<std::size_t>(bm.rows - 1 - k) * static_cast<std::size_t>(-bm.pitch);
}

} // namespace

bool FontRaster::Render()
{
    if (fontSize <= 0 || buffer == nullptr)
        return false;

    FT_Library rawLib = nullptr;
    if (FT_Init_FreeType(&rawLib) != 0) {
        std::fputs("There is some error when init library\n", stdout);
        return false;
    }
    LibraryPtr lib(rawLib);

    FacePtr face;
    for (const char* name : fontraster::kFontNames) {
        // Without a mapped font the bare name is tried as a path.
        std::string path = plat::fontFileFor(name);
        if (path.empty())
            path = name;
        FT_Face raw = nullptr;
        const FT_Error err = FT_New_Face(lib.get(), path.c_str(), 0, &raw);
        if (err == 0) {
            face.reset(raw);
            break;
        }
        std::printf("Open font failed (%d)\n", err);
    }
    if (!face) {
        std::fputs("Open font failed\n", stdout);
        return false;
    }

    // 26.6 fixed point: the size is in points at the print's resolution.
    const auto height26 = static_cast<FT_F26Dot6>(fontSize * 64);
    // Width 0 means the same as the height. A size of 12 is passed as 768 and at 360 dpi makes an
    // em of 12 * 360 / 72 = 60 pixels.
    if (FT_Set_Char_Size(face.get(), 0, height26, static_cast<FT_UInt>(xDpi), static_cast<FT_UInt>(yDpi)) != 0)
        return false;

    // Measure first, so that the grid is allocated once at its final size.
    std::int64_t width = 0;
    // Both extents start at the baseline, so it lies within the box or on its edge. Glyphs with
    // top 20 and 20 rows, and top 14 and 20 rows, give top 20, bottom -6 and height 26.
    std::int32_t top = 0;
    std::int32_t bottom = 0;
    for (char16_t unit : text) {
        if (!renderUnit(face.get(), unit))
            continue;
        const FT_GlyphSlot g = face->glyph;
        top = std::max(top, static_cast<std::int32_t>(g->bitmap_top));
        bottom = std::min(bottom, static_cast<std::int32_t>(g->bitmap_top - static_cast<FT_Int>(g->bitmap.rows)));
        width += g->advance.x / 64;
        // Room for a glyph that reaches left of the pen; the drawing walk shifts it right by the
        // same amount.
        if (g->bitmap_left < 0)
            width += -g->bitmap_left;
    }
    const std::int32_t height = top - bottom;
    // Glyphs without pixels, such as spaces alone, end here with height 0. The width limit keeps
    // the rounding in PackLevels within 32 bits.
    if (width <= 0 || height <= 0 || width > INT32_MAX / 2)
        return false;
    const auto w = static_cast<std::int32_t>(width);

    std::vector<std::uint8_t> grid(static_cast<std::size_t>(height) * static_cast<std::size_t>(w), 0);
    std::int64_t pen = 0;
    for (char16_t unit : text) {
        if (!renderUnit(face.get(), unit))
            continue;
        const FT_GlyphSlot g = face->glyph;
        std::int64_t advance = g->advance.x / 64;
        std::int64_t left = g->bitmap_left;
        // Must match the measuring walk: at pen 10, with left -2 and advance 12, the glyph is
        // drawn from column 10 and the pen moves on to 24.
        if (left < 0) {
            advance += -left;
            left = 0;
        }
        const std::int32_t firstRow = std::max(top - static_cast<std::int32_t>(g->bitmap_top), 0);
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned k = 0; k < bm.rows; ++k) {
            const std::int64_t row = firstRow + static_cast<std::int64_t>(k);
            if (row >= height)
                break;
            const unsigned char* src = bitmapRow(bm, k);
            for (unsigned l = 0; l < bm.width; ++l) {
                const std::int64_t col = pen + left + l;
                // A glyph can be wider than its advance, so the last one may reach past the
                // measured width and is cut there.
                if (col < 0 || col >= w)
                    continue;
                // Set, not combined: a later glyph overwrites an earlier one.
                grid[static_cast<std::size_t>(row) * static_cast<std::size_t>(w) + static_cast<std::size_t>(col)] =
                    fontraster::GreyToLevel(src[l]);
            }
        }
        pen += advance;
    }

    std::int32_t bpl = 0;
    *buffer = fontraster::PackLevels(grid, w, height, &bpl);
    bytesPerLine = bpl;
    rows = height;
    return true;
}

bool RenderTextRaster(const std::string& text, std::int32_t xDpi, std::int32_t yDpi, double fontSize,
                      std::vector<std::uint8_t>& buffer, std::int32_t* bytesPerLine, std::int32_t* rows)
{
    *bytesPerLine = 0;
    *rows = 0;
    if (text.empty())
        return false;
    FontRaster job;
    job.fontSize = fontSize;
    job.xDpi = xDpi;
    job.yDpi = yDpi;
    job.buffer = &buffer;
    job.text = fontraster::Utf8ToUtf16(text);
    if (!job.Render())
        return false;
    *bytesPerLine = job.bytesPerLine;
    *rows = job.rows;
    return true;
}
