#pragma once
// Raster helpers of the PRN-file module that touch no file: the head check,
// placing pixels into a composed line, dot counting and preview colours.
// Every function takes the sizes of the buffers it is given and stays inside
// them, whatever a file's head claims.

#include "EkModule/IPrnStream.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace ekprn {

enum class HeadError {
    Ok,
    Short,        // fewer than 48 bytes
    BadSignature, // not one of the two plain kinds
    BadGeometry,  // a size, resolution or colour count of zero or below
};
const char* toString(HeadError error);

// Decodes the little-endian head from `size` bytes and checks it.
HeadError ParsePrnHead(const std::uint8_t* data, std::size_t size, tagMTPrintJobProperty* head);
// The head as the 48 bytes a file starts with.
void StorePrnHead(const tagMTPrintJobProperty& head, std::uint8_t* out);

// ORs `count` pixels of `src` (packed from bit 7) into `dst` starting at
// pixel `offset`; two bits a pixel when twoBit, else one. Pixels beyond the
// source's or the destination's bytes are dropped. The two buffers must not
// overlap.
void CopyPixelsAt(std::uint8_t* dst, std::size_t dstSize, const std::uint8_t* src, std::size_t srcSize,
                  std::uint64_t count, std::uint64_t offset, bool twoBit);

// Adds the dots of the first `width` pixels of one line (only those the line
// holds) to `stats`: levels 1, 2, 3 of a two-bit line; a one-bit dot counts
// as level 1.
void CountLineDots(const std::uint8_t* line, std::size_t size, std::int64_t width, bool twoBit,
                   PrnImage::ColorDotStats& stats);

// The preview colour of one pixel from its levels in the first four colour
// lines (Y, M, C, K), as R, G, B, A bytes packed into a little-endian u32
// (red in the lowest byte). No ink at all is transparent black.
std::uint32_t PreviewColour(const int levels[4]);

// The UTF-8 path with its file name's extension (from the last dot, not a
// leading one) replaced by `extension`, or `extension` appended when there
// is none.
std::string ReplaceExtension(const std::string& pathUtf8, const char* extension);

} // namespace ekprn
