#pragma once
// Text labels of alignment prints, rendered once into two-bit printer dots
// (four pixels a byte, first pixel in bits 7-6, level 0 none to 3 full) at
// the print's resolution, rows from the tallest ascent to the deepest
// descent, width the sum of the advances.
//
// Failures are written to standard output, not to the module log: the
// renderer is also used outside a module process.

#include <cstdint>
#include <string>
#include <vector>

// One rendering job.
struct FontRaster {
    double fontSize = 0;    // points
    std::int32_t xDpi = 0;
    std::int32_t yDpi = 0;
    std::int32_t bytesPerLine = 0; // result
    std::int32_t rows = 0;         // result
    std::vector<std::uint8_t>* buffer = nullptr; // the caller's; resized to rows * bytesPerLine
    std::u16string text;

    bool Render();
};

// Renders UTF-8 text (up to its first NUL); on success the buffer holds
// rows * bytesPerLine bytes. False with 0 and 0 for an empty text or a
// failed rendering.
bool RenderTextRaster(const std::string& text, std::int32_t xDpi, std::int32_t yDpi, double fontSize,
                      std::vector<std::uint8_t>& buffer, std::int32_t* bytesPerLine, std::int32_t* rows);

namespace fontraster {

// The font files tried, in order (Windows names; the platform maps each to
// the installed font of the same role).
extern const char* const kFontNames[7];

// An 8-bit grey value as an ink level: 0-69 none, then small, middle, full.
inline std::uint8_t GreyToLevel(std::uint8_t grey)
{
    const int level = grey / 70;
    return static_cast<std::uint8_t>(level < 3 ? level : 3);
}

// Packs one level per pixel (rows of `width`) four pixels a byte.
std::vector<std::uint8_t> PackLevels(const std::vector<std::uint8_t>& levels, std::int32_t width, std::int32_t rows,
                                     std::int32_t* bytesPerLine);

// UTF-8 to UTF-16 up to the first NUL; a malformed sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(const std::string& text);

} // namespace fontraster
