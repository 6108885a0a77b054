#pragma once
// The job header that opens every PRN raster (48 bytes, little-endian in the
// file) and the job layout that the JSON kind of head carries beside it.
#include <cstdint>
#include <cstdio>

#pragma pack(push, 1)
struct EkMTPrintJobProperty {
    uint32_t Signature;    // kind of head; 0x5555 after conversion, else as read
    uint32_t XDPI;         // dots per inch across
    uint32_t YDPI;         // dots per inch along the feed
    uint32_t BytesPerLine; // bytes of one colour line of one row
    uint32_t Height;       // raster rows
    uint32_t Width;        // pixels per row
    uint32_t PaperWidth;   // carried only
    uint16_t Colors;       // colour planes, one line each per row
    uint16_t Bits;         // bits per pixel minus one
    uint32_t Pass;         // carried only
    uint32_t VsdMode;      // carried only
    uint32_t Reserved[2];  // carried as read
};
#pragma pack(pop)
static_assert(sizeof(EkMTPrintJobProperty) == 48, "the job header is 48 bytes on the wire");

// The name the print-file modules and the preview use for the same layout.
using tagMTPrintJobProperty = EkMTPrintJobProperty;

// The kinds of head read into the plain layout; `p` holds the whole head of
// its kind (48, 84 or 100 bytes). Every reader of PRN files shares these.
EkMTPrintJobProperty LoadPlainHead(const unsigned char* p);
// The plain 48-byte head of `job`, little-endian, at `p`.
void StorePlainHead(const EkMTPrintJobProperty& job, unsigned char* p);
EkMTPrintJobProperty LoadByhxHead(const unsigned char* p);
// "QWPZ" has no paper width: the image width in whole inches stands in for
// it, 0 when the head gives no resolution to divide by.
EkMTPrintJobProperty LoadQwpzHead(const unsigned char* p);

// Whether the raster a head announces is there: Height rows of Colors lines
// of BytesPerLine bytes. Every reader that sizes buffers, images or output
// from a head asks this first, as heads come from RIPs, the network and files
// an operator picked. The causes are tried in this order, so NoRows means
// the head is otherwise sound (a job of no rows).
enum class RasterFit {
    Ok,
    NoColors,
    NoBytesPerLine,
    NoRows,
    Overflow, // the product does not fit 64 bits: larger than any file
    PastEnd,  // more bytes than follow the head
};
const char* toString(RasterFit fit);
RasterFit CheckRasterFit(const EkMTPrintJobProperty& job, uint64_t bytesAfterHead);
// The same for an open file positioned at its first raster byte; the bytes
// from there to the end are what the raster may take. The position is kept;
// a file whose size cannot be taken holds nothing.
RasterFit CheckRasterFit(FILE* file, const EkMTPrintJobProperty& job);

class QString;
// What every reader of PRN files tells the operator of a file that ends
// before the raster its head announces (PastEnd, or Overflow: more than
// any file holds), in the console's language: the same words wherever the
// file is read, so that one cut file is not two faults.
QString PrnRasterCutText();

// Whether a line of BytesPerLine bytes can carry Width pixels at the least
// depth, one bit a pixel. Readers that size lines of their own from Width
// (the area crop, the two-station combination) ask it beside the raster
// check; the print engine itself never reads past a line's bytes.
inline bool LineHoldsWidth(const EkMTPrintJobProperty& job)
{
    return static_cast<uint64_t>(job.Width) <= 8 * static_cast<uint64_t>(job.BytesPerLine);
}

// How a job is laid out on the bed: repeated copies and an offset.
struct EkPrintJobBaseProperty {
    int32_t Repeat = 0; // 1: print the repeat layout below; else once
    int32_t HorizontalCount = 1;
    double HorizontalSpacingMM = 0.0;
    int32_t VerticalCount = 1;
    double VerticalSpacingMM = 0.0;
    double XOffset = 0.0; // mm added to "print.edge.xOffset"
    double YOffset = 0.0; // mm added to "print.edge.yOffset"
};

// First four bytes of the kinds of head, read as a little-endian u32.
constexpr uint32_t kPrnSignaturePlain = 0x00005555u;
constexpr uint32_t kPrnSignatureFyft = 0x74667966u; // "fyft"
constexpr uint32_t kPrnSignatureByhx = 0x58485942u; // "BYHX"
constexpr uint32_t kPrnSignatureQwpz = 0x5a505751u; // "QWPZ"
constexpr uint32_t kPrnSignatureJson = 0x74667988u; // 88 79 66 74

// Head lengths by kind; the JSON kind adds its text after the length word.
constexpr int kPrnHeadSize = 48;
constexpr int kPrnByhxHeadSize = 84;
constexpr int kPrnQwpzHeadSize = 100;
constexpr int kPrnJsonHeadSize = 52;

// The readers keep the JSON text in a zero-filled buffer of this size, so a
// text is at most one byte shorter.
constexpr int kPrnJsonBufferSize = 3000;

// "QWPZ" heads are only taken from a board with this identification code.
constexpr int kPrnQwpzBoardId = 24151;
