#pragma once

// The print-stream interface of the print-file modules: an object that
// serves a raster of one or two bits per pixel line by line, describes
// itself by a 48-byte PRN head and a file-information record, counts its
// dots, writes itself out as a PRN file and renders a PNG preview.
//
// Nobody links against a stream class: clients create an instance through
// the module factory and drive it by method name (PrnStreamMethods.h). The
// slot order below is still fixed, so that both modules lay their tables
// out alike.
//
// Raster layout: Height rows of Colors lines each (line r * Colors + c is
// colour c of row r), BytesPerLine bytes a line, pixels packed from the most
// significant bits. Two bits a pixel (levels 0 none, 1 small, 2 middle,
// 3 large) or one bit (1 is a dot).

#include "EkModule/IEkModule.h"

#include <cstdint>
#include <string>
#include <vector>

#pragma pack(push, 1)
// The little-endian head at the start of every plain PRN file.
struct tagMTPrintJobProperty {
    std::uint32_t Signature;  // kPrnSignature or kPrnSignatureFyft
    std::int32_t XDPI;
    std::int32_t YDPI;
    std::int32_t BytesPerLine;
    std::int32_t Height;      // rows
    std::int32_t Width;       // pixels
    std::int32_t PaperWidth;
    std::uint16_t Colors;
    std::uint16_t Bits;       // 0 one bit a pixel, 1 two bits
    std::int32_t Pass;
    std::int32_t VsdMode;
    std::int32_t Reserved[2];
};
#pragma pack(pop)
static_assert(sizeof(tagMTPrintJobProperty) == 48, "the PRN head is 48 bytes");

namespace ekprn {
// The two plain head kinds: 0x5555 and the bytes "fyft" read little-endian.
inline constexpr std::uint32_t kPrnSignature = 0x5555;
inline constexpr std::uint32_t kPrnSignatureFyft = 0x74667966;
inline constexpr std::size_t kPrnHeadSize = sizeof(tagMTPrintJobProperty);

inline bool IsPlainSignature(std::uint32_t signature)
{
    return signature == kPrnSignature || signature == kPrnSignatureFyft;
}

// A stream is two-bit when Bits is non-zero, or when Bits is 0 and a line
// holds at least Width / 4 bytes.
inline bool IsTwoBit(std::int32_t bits, std::int32_t bytesPerLine, std::int32_t width)
{
    return bits != 0 || bytesPerLine >= width / 4;
}
} // namespace ekprn

namespace PrnImage {
// One colour's pixels at levels 1, 2 and 3.
struct ColorDotStats {
    std::int64_t smallDots = 0;
    std::int64_t middleDots = 0;
    std::int64_t largeDots = 0;
};
} // namespace PrnImage

// What a stream came from; sizes as the file's head gives them, before
// copies and crop.
struct PrnFileInfo {
    std::vector<PrnImage::ColorDotStats> colorsDots; // one per colour once counted
    std::string filePath;                            // UTF-8, empty when none
    std::int64_t fileSize = 0;
    std::int32_t bytesPerLine = 0;
    std::int32_t xDpi = 0;
    std::int32_t yDpi = 0;
    std::int32_t colors = 0;
    std::int32_t width = 0;  // pixels
    std::int32_t height = 0; // rows
    std::int32_t bits = 0;   // 1 two-bit, 0 one-bit
};

// Progress of one row.
struct PrnLineInfo {
    std::uint64_t colorLineNo = 0; // the row asked for
    std::int32_t currCopy = 0;
    std::int32_t totalCopy = 0;
    double currProgress = 0;  // 0..1 within the current copy
    double totalProgress = 0; // 0..1 over the whole stream
};

class EK_MODULE_LOCAL IPrnStream : public IEkModule {
public:
    ~IPrnStream() override = default;

    // slot 9: drops all stream state.
    virtual void Close() {}
    // slot 10: the stream's own record, valid until the next Close.
    virtual const PrnFileInfo* GetPrnInfo() = 0;
    // slot 11: the head as served (after copies and crop).
    virtual tagMTPrintJobProperty GetPrnHead() = 0;
    // slot 12: the Colors lines of one row, in colour order.
    virtual bool ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines) = 0;
    // slot 13: one line as served; false without data or on a failed read.
    virtual bool ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line) = 0;
    // slot 14: copies side by side and one above the other with blank gaps.
    // False, changing nothing, for a gap that is no number or a composed
    // image the head's 32-bit fields cannot hold. A crop that is on is
    // taken again on the new image, and ends when it no longer fits.
    virtual bool SetCopysXY(int copyX, int copyY, double paddingInchX, double paddingInchY) = 0;
    // slot 15: progress of a row.
    virtual bool GetLineInfo(std::uint64_t row, PrnLineInfo& info) = 0;
    // slot 16: thins one colour (its index in the row) with an ink mask.
    virtual bool SetInkPercent(std::int64_t colorId, int percent) = 0;
    // slot 17: sets and enables a crop rectangle (pixels, rows).
    virtual bool SetCropArea(int x, int y, int width, int height) = 0;
    // slot 18: switches the crop; returns whether it is on.
    virtual bool EnableCropArea(bool enable) = 0;
    // slot 19: writes the stream as served as a plain PRN file.
    virtual bool SaveFile(const std::string& filePath) = 0;
    // slot 20: the UTF-8 path of a PNG preview of the stream.
    virtual bool GetPreviewFile(std::string& filePath) = 0;
};
