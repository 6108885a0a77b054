#pragma once
// The head of a RIP stream as it arrives over TCP, and the geometry checks
// and copy layout of the job it announces.
//
// Everything here comes from a peer on the network: lengths are bounded by
// the head area before anything is read into it, reads take exactly what
// they ask for (TCP may hand a head over in pieces), and the raster's
// geometry must fit what the receiver and the copy layout can hold before a
// print process starts.
#include "EkPrintJobProperty.h"

#include <cstdint>
#include <functional>

class XTcp;

namespace rip {

// The head, its extension and the JSON text share this area; the JSON text
// may therefore be at most kHeadAreaSize - 52 bytes long.
constexpr int kHeadAreaSize = 3000;
constexpr int kMaxJsonSize = kHeadAreaSize - kPrnJsonHeadSize;

// The ring buffer of a connection, and how full the receiver lets it get
// before it feeds the lines it holds.
constexpr uint32_t kRingCapacity = 0x1E00000;  // 30 MiB
constexpr uint32_t kReceiveUntil = 0x1900000;  // 25 MiB
// The most one receive takes: one call for many lines, and small enough that
// the piece is still in the cache when it is written to the kept file.
constexpr uint32_t kReceivePiece = 0x40000;    // 256 KiB
// A line is received while less than kReceiveUntil bytes wait, so a line
// longer than the rest of the ring would not fit.
constexpr uint32_t kMaxBytesPerLine = kRingCapacity - kReceiveUntil;

// Receives exactly `size` bytes into `buf`, in as many pieces as the peer
// sends. False when the peer finishes or a receive fails first, or when
// `stop` (checked between pieces and while a receive waits) says so.
bool RecvExactly(XTcp& client, char* buf, int size, const std::function<bool()>& stop = {});

// Why a stream's head could not be read.
enum class HeadFault {
    None,
    NoBytes,       // the peer ended before its first byte: it sent no stream at all
    Cut,           // the peer ended, or was cut, partway through the head
    BadTextLength, // the JSON kind's length word is below 0 or beyond the area
    Stopped,       // `stop` said so
};
const char* toString(HeadFault fault);

// Reads a stream's head into `area` (kHeadAreaSize bytes, zero-filled by the
// caller): the 48-byte header, then the 52 bytes of a "QWPZ" head while
// `boardId` is the "QWPZ" board's, or the length word and the text of the
// JSON kind. Returns the bytes of the head, or -1 when the peer sent less,
// or a JSON length below 0 or beyond the area; `fault` (when given) says
// which.
int ReadStreamHead(XTcp& client, char* area, int boardId, const std::function<bool()>& stop = {},
                   HeadFault* fault = nullptr);

// Why a stream's geometry cannot be printed; None when it can.
enum class GeometryFault {
    None,
    NoColors,          // Colors 0
    NoLines,           // Height 0
    BadLineLength,     // BytesPerLine 0 or longer than kMaxBytesPerLine
    WidthBeyondLine,   // Width 0, or more pixels than the line holds at 1 bit
    TooManyLines,      // Colors x Height beyond an int
    LayoutTooLarge,    // the copy layout's line length, width or height overflow
};
const char* toString(GeometryFault fault);

// The copy layout of a stream. Without Repeat 1 it is one copy: lineLength
// is BPL and copyLines the received Height.
struct RipLayout {
    uint32_t bytesPerLine = 0; // BPL as received
    uint32_t height = 0;       // H as received
    uint32_t width = 0;        // W as received
    int copiesAcross = 1;      // n
    int copiesDown = 1;        // v
    int padX = 0;              // pixels between copies across
    int padY = 0;              // lines between copies down
    uint32_t lineLength = 0;   // LL: bytes of one output line
    uint32_t copyLines = 0;    // P: lines one copy spans, spacing included
    uint32_t jobHeight = 0;    // Height of the whole job
    uint32_t jobWidth = 0;     // Width of the whole job
};

// Checks the received geometry alone (before the resolution is asked for).
GeometryFault CheckStreamGeometry(const EkMTPrintJobProperty& job);
// Checks the geometry and works out the copy layout of `base` (applied only
// for Repeat 1); every size is checked to fit an int before it is used.
GeometryFault PlanLayout(const EkMTPrintJobProperty& job, const EkPrintJobBaseProperty& base, RipLayout& out);

} // namespace rip
