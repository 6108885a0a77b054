#pragma once

// Small PRN files for trying the console: a plain head and a raster of
// squares of kSquare pixels in diagonal bands, each square full of ink in
// one plane only (the planes take turns), so a print or a preview shows
// where each plane lands.

#include <cstddef>
#include <cstdint>
#include <string>

namespace ripsend {

constexpr std::size_t kPlainHeadSize = 48;
constexpr unsigned long long kMaxSide = 100000;
constexpr unsigned long long kMaxColors = 16;
constexpr std::uint32_t kSquare = 32; // pixels per side of a checkerboard square

struct PrnPlan {
    std::uint32_t width = 0;   // pixels per row
    std::uint32_t height = 0;  // rows
    std::uint16_t colors = 4;  // colour planes
    unsigned bits = 2;         // bits per pixel, 1 or 2
    std::uint32_t xdpi = 720;
    std::uint32_t ydpi = 600;
};

// The bytes of one colour line: the row's pixels packed leftmost first into
// the most significant bits, the last byte filled up with zero bits.
std::uint32_t bytesPerLine(const PrnPlan& plan);

// The plain 48-byte head of the plan (little-endian, signature 0x5555, Bits
// one less than the bits per pixel).
void storeHead(const PrnPlan& plan, unsigned char* head);

// Writes head and raster to `path`; false with the reason.
bool writePrn(const std::string& path, const PrnPlan& plan, std::string* why);

} // namespace ripsend
