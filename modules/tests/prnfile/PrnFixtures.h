/*
 * Builds PRN images in memory, writes them to disk and reads files back, and computes the lines a
 * stream should serve for given settings. MakeRaster fills a Raster, WritePrn flattens it into
 * head plus lines, and Expected works from the same Raster and a Settings value. Its result keeps
 * the raster's order, row by row and colour by colour within a row. The functions share no state,
 * but PixelAt and SetPixel must agree on packing, with the first pixel in a byte's top bits.
 */
#pragma once
// PRN files for the tests, written byte by byte with the head's offsets
// spelled out here (not through the module's own head code), and a reference
// model of what a stream serves: pixels placed one by one, which the
// module's byte and shift arithmetic must reproduce exactly.
#include "EkInkTiles.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace prntest {

using Bytes = std::vector<std::uint8_t>;

struct Head {
    std::uint32_t signature = 0x5555;
    std::int32_t xdpi = 300, ydpi = 300, bytesPerLine = 0, height = 0, width = 0, paperWidth = 0;
    std::uint16_t colors = 0, bits = 1;
    std::int32_t pass = 0, vsd = 0, reserved0 = 0, reserved1 = 0;
};

// Overwrites bytes and never grows the buffer, so out must already hold at + width bytes. The
// lowest byte goes first: 300 (0x12C) in four bytes becomes 2C 01 00 00.
inline void PutLe(Bytes& out, std::size_t at, std::uint64_t v, int width)
{
    for (int i = 0; i < width; ++i)
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline Bytes HeadBytes(const Head& h)
{
    Bytes b(48, 0);
    PutLe(b, 0, h.signature, 4);
    PutLe(b, 4, static_cast<std::uint32_t>(h.xdpi), 4);
    PutLe(b, 8, static_cast<std::uint32_t>(h.ydpi), 4);
    PutLe(b, 12, static_cast<std::uint32_t>(h.bytesPerLine), 4);
    PutLe(b, 16, static_cast<std::uint32_t>(h.height), 4);
    PutLe(b, 20, static_cast<std::uint32_t>(h.width), 4);
    PutLe(b, 24, static_cast<std::uint32_t>(h.paperWidth), 4);
    PutLe(b, 28, h.colors, 2);
    PutLe(b, 30, h.bits, 2);
    PutLe(b, 32, static_cast<std::uint32_t>(h.pass), 4);
    PutLe(b, 36, static_cast<std::uint32_t>(h.vsd), 4);
    PutLe(b, 40, static_cast<std::uint32_t>(h.reserved0), 4);
    PutLe(b, 44, static_cast<std::uint32_t>(h.reserved1), 4);
    return b;
}

// A raster in file order: lines[row * colors + c].
struct Raster {
    Head head;
    std::vector<Bytes> lines;
    // Zero bits still counts as two-bit once the line is long enough: at width 100, 13 bytes mean
    // one-bit and 25 mean two-bit. Narrow one-bit rasters can cross this limit too: width 9 needs
    // 2 bytes, and 9 / 4 is 2.
    bool twoBit() const { return head.bits != 0 || head.bytesPerLine >= head.width / 4; }
    int perByte() const { return twoBit() ? 4 : 8; }
};

// Deterministic, varied bytes: every level occurs, lines differ.
inline Raster MakeRaster(int width, int height, int colors, bool twoBit, std::int32_t bytesPerLine = -1)
{
    Raster r;
    const int perByte = twoBit ? 4 : 8;
    r.head.width = width;
    r.head.height = height;
    r.head.colors = static_cast<std::uint16_t>(colors);
    r.head.bits = twoBit ? 1 : 0;
    // A negative argument picks the tightest line: 10 pixels take 3 bytes at two bits and 2 at one
    // bit. Zero or more is kept as given, so lines can be longer or shorter than the width needs.
    r.head.bytesPerLine = bytesPerLine >= 0 ? bytesPerLine : (width + perByte - 1) / perByte;
    std::uint32_t seed = 0x9E3779B9u ^ static_cast<std::uint32_t>(width * 131 + height * 7 + colors);
    for (int i = 0; i < height * colors; ++i) {
        Bytes line(static_cast<std::size_t>(r.head.bytesPerLine));
        for (auto& b : line) {
            seed = seed * 1664525u + 1013904223u;
            // The top byte is taken because the low bits of such a generator repeat after short
            // periods.
            b = static_cast<std::uint8_t>(seed >> 24);
        }
        r.lines.push_back(line);
    }
    return r;
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Lines are written as they stand, without comparing their number or length with the head.
inline void WritePrn(const std::string& path, const Raster& r)
{
    Bytes all = HeadBytes(r.head);
    for (const Bytes& l : r.lines)
        all.insert(all.end(), l.begin(), l.end());
    WriteFile(path, all);
}

inline Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Two-bit 0x1B (00 01 10 11) reads as levels 0, 1, 2, 3 for pixels 0 to 3.
inline int PixelAt(const Bytes& line, std::int64_t i, bool twoBit)
{
    const int perByte = twoBit ? 4 : 8;
    const std::uint8_t b = line[static_cast<std::size_t>(i / perByte)];
    return twoBit ? (b >> (6 - 2 * (i % 4))) & 3 : (b >> (7 - i % 8)) & 1;
}

// ORs the level in, so the target pixel must still be zero. Two-bit pixel 5 lands in byte 1 with
// shift 4.
inline void SetPixel(Bytes& line, std::int64_t i, int level, bool twoBit)
{
    const int perByte = twoBit ? 4 : 8;
    const int bits = twoBit ? 2 : 1;
    const int shift = 8 - bits * (1 + static_cast<int>(i % perByte));
    line[static_cast<std::size_t>(i / perByte)] |= static_cast<std::uint8_t>(level << shift);
}

// The defaults change nothing. Padding counts only with more than one copy in that direction, and
// the crop is measured on the image after copies are laid out.
struct Settings {
    int copyX = 1, copyY = 1;
    double padInchX = 0, padInchY = 0;
    std::map<int, int> inkPercent; // colour -> percent
    bool crop = false;
    int cropX = 0, cropY = 0, cropW = 0, cropH = 0;
};

// The lines a stream serves for rows 0 .. rows - 1 (the working height
// unless asked for more), built pixel by pixel.
inline std::vector<Bytes> Expected(const Raster& r, const Settings& s, std::int64_t extraRows = 0)
{
    const bool two = r.twoBit();
    const int ppb = r.perByte();
    const int C = r.head.colors, H = r.head.height, W = r.head.width, bpl = r.head.bytesPerLine;
    const int padX = s.copyX > 1 ? static_cast<int>(r.head.xdpi * s.padInchX) : 0;
    const int padY = s.copyY > 1 ? static_cast<int>(r.head.ydpi * s.padInchY) : 0;
    int composedBpl = bpl;
    if (s.copyX > 1)
        composedBpl = s.copyX * bpl + (padX > 0 ? ((s.copyX - 1) * padX + ppb - 1) / ppb : 0);
    const std::int64_t composedH = s.copyY > 1 ? static_cast<std::int64_t>(s.copyY) * H + (s.copyY - 1) * padY : H;
    const std::int64_t servedRows = (s.crop ? s.cropH : composedH) + extraRows;
    const int servedBpl = s.crop ? (s.cropW + ppb - 1) / ppb : composedBpl;

    std::vector<Bytes> out;
    for (std::int64_t row = 0; row < servedRows; ++row) {
        for (int c = 0; c < C; ++c) {
            const std::int64_t composedRow = row + (s.crop ? s.cropY : 0);
            Bytes fileLine(static_cast<std::size_t>(bpl), 0);
            const std::int64_t period = H + padY;
            // Only extraRows can reach past the crop; those rows stay blank even where the
            // composed image continues.
            const bool beyondCrop = s.crop && composedRow >= s.cropY + s.cropH;
            // With H 10 and padY 4, row 12 falls in the gap and stays blank, while row 15 is row 1
            // of the second copy. Uncropped extra rows continue this cycle.
            const std::int64_t inCopy = composedRow % period;
            if (!beyondCrop && inCopy < H) {
                fileLine = r.lines[static_cast<std::size_t>(inCopy * C + c)];
                auto ink = s.inkPercent.find(c);
                if (ink != s.inkPercent.end() && ink->second != 100) {
                    const EkInkTiles::Tile* t = EkInkTiles::TileForPercent(ink->second);
                    // Masking comes before the copies are laid out and uses the row within the
                    // copy, so every copy carries the same pattern.
                    for (std::size_t i = 0; i < fileLine.size(); ++i)
                        fileLine[i] &= t->rows[inCopy % 360][i % 356];
                }
            }
            Bytes composed = fileLine;
            if (s.copyX > 1) {
                composed.assign(static_cast<std::size_t>(composedBpl), 0);
                for (int k = 0; k < s.copyX; ++k)
                    for (int x = 0; x < W && x < bpl * ppb; ++x) {
                        // Copies are spaced by pixel width, not by whole bytes, so a copy can
                        // start mid-byte: width 10 and gap 5 put the second at pixel 15. Bits
                        // beyond the width are dropped here, whereas a single copy keeps them.
                        const std::int64_t at = static_cast<std::int64_t>(k) * (W + padX) + x;
                        if (at < static_cast<std::int64_t>(composedBpl) * ppb)
                            SetPixel(composed, at, PixelAt(fileLine, x, two), two);
                    }
            }
            if (s.crop) {
                const std::size_t n = composed.size();
                const std::size_t start = std::min<std::size_t>(n - 1, static_cast<std::size_t>(s.cropX / ppb));
                // The start rounds down to a whole byte, so two-bit cropX 10 begins at pixel 8.
                // Near the right edge the line comes out shorter than servedBpl: from byte 6 of 8,
                // a 4-byte crop yields 2.
                const std::size_t end = std::min<std::size_t>(start + servedBpl, n);
                composed = Bytes(composed.begin() + start, composed.begin() + end);
            }
            out.push_back(composed);
        }
    }
    return out;
}

} // namespace prntest
