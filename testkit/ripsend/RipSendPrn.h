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

// What a RIP can ask of a job in the JSON text of its head: where the image
// lands and how many copies print. Copies print as jobs of their own unless
// `oneJob`, which puts them one after another in one job, `gapMm` apart.
struct JobLayout {
    double xOffsetMm = 0.0;
    double yOffsetMm = 0.0;
    std::uint32_t copies = 1;
    bool oneJob = false;
    double gapMm = 0.0;
};

// The JSON text of the head for `layout`.
std::string layoutJson(const JobLayout& layout);

// Turns the head at the start of `head` (a plain head, or one that already
// carries a JSON text) into a head with the JSON text of `layout`: the same
// 48 bytes under the JSON signature, the text's length and the text. The
// size of the old head is returned in `oldSize`, so the raster that follows
// it can be sent after the new one; false with the reason for the other
// kinds of head, whose readers take no JSON text.
bool withLayout(const std::string& head, const JobLayout& layout, std::string& out, std::size_t& oldSize,
                std::string* why);

// The bytes of one colour line: the row's pixels packed leftmost first into
// the most significant bits, the last byte filled up with zero bits.
std::uint32_t bytesPerLine(const PrnPlan& plan);

// The plain 48-byte head of the plan (little-endian, signature 0x5555, Bits
// one less than the bits per pixel).
void storeHead(const PrnPlan& plan, unsigned char* head);

// Writes head and raster to `path`; with a layout the head carries its JSON
// text. False with the reason.
bool writePrn(const std::string& path, const PrnPlan& plan, std::string* why, const JobLayout* layout = nullptr);

} // namespace ripsend
