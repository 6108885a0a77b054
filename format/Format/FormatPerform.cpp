// API_Format_Perform: per head, the inked window of the nozzle rows, the
// results, and the packing routine of the head type.

#include "Format/FormatInternal.h"

#include <cstring>

namespace format {
namespace {

// Start value for the minimum searches in findWindow, and what a head without ink reports as its
// start column. An offset that reads as unsigned at or above it never lowers the minimum, which
// includes negative offsets.
constexpr uint32_t kNoInk = 16777215;

uint64_t load64(const uint8_t* p)
{
    // Copied through memcpy because a row pointer plus a byte index need not be 8-byte aligned.
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Index of the first non-zero byte of a row, or n when there is none.
uint32_t firstInk(const uint8_t* row, uint32_t n)
{
    uint32_t j = 0;
    for (; j + 8 <= n; j += 8) {
        const uint64_t v = load64(row + j);
        // The lowest byte of the word is the first in memory, so trailing zero bits count blank
        // leading bytes: bytes 00 00 40 give 22 zero bits, and 22 / 8 is index 2. The zero test
        // comes first because the builtin is undefined for 0.
        if (v != 0)
            return j + static_cast<uint32_t>(__builtin_ctzll(v) / 8);
    }
    for (; j < n; ++j) {
        if (row[j] != 0)
            return j;
    }
    return n;
}

// Index of the last non-zero byte of a row known to hold ink from `first`.
uint32_t lastInk(const uint8_t* row, uint32_t first, uint32_t n)
{
    uint32_t end = n;
    // Words are taken from the row's end backwards and never reach in front of `first`. With n =
    // 20 and first = 3 they cover bytes 12 to 19, then 4 to 11, and the byte loop takes over at
    // end = 4.
    for (; end >= first + 8; end -= 8) {
        const uint64_t v = load64(row + end - 8);
        if (v != 0)
            return end - 1 - static_cast<uint32_t>(__builtin_clzll(v) / 8);
    }
    // Needs no lower bound: everything from `end` on is known to be zero and row[first] is not, so
    // the loop stops there at the latest. A blank row would run off the front.
    while (row[end - 1] == 0)
        --end;
    return end - 1;
}

void runRoutine(Packing packing, const SwathJob& job)
{
    switch (packing) {
    case Packing::TwoPlane:
        packTwoPlanes(job);
        break;
    case Packing::Byte:
        packBytes(job);
        break;
    case Packing::SplitBit:
        packSplitBits(job);
        break;
    case Packing::OnOff:
        packOnOff(job);
        break;
    case Packing::ThreePlane:
    case Packing::ThreePlaneShift:
        packThreePlanes(job);
        break;
    // The caller's slot copy flag counts only for these types; the other cases ignore it.
    case Packing::SlotCopy:
        if (job.slotCopy)
            copySlots(job);
        else
            packBytes(job);
        break;
    }
}

} // namespace

Window findWindow(const HeadDescriptor& device, const int32_t* offsets, uint8_t* const* rows, uint32_t lineBytes,
                  uint32_t width, int32_t sourceBitsPerPixel, const ShiftRecord* record)
{
    const int32_t nozzleCount = device.nozzleCount;
    // Here the rows are not read at all, so blank heads are converted too, and the start column is
    // simply the smallest offset.
    if (record != nullptr && record->scanWindow == 0) {
        uint32_t startColumn = kNoInk;
        for (int32_t i = 0; i < nozzleCount; ++i) {
            if (static_cast<uint32_t>(offsets[i]) < startColumn)
                startColumn = static_cast<uint32_t>(offsets[i]);
        }
        return {0, lineBytes, startColumn, width};
    }
    // Pixels per source byte; a bit depth other than 1, 2, 4 or 8 counts as 2.
    const bool knownDepth = sourceBitsPerPixel == 1 || sourceBitsPerPixel == 2 || sourceBitsPerPixel == 4 ||
                            sourceBitsPerPixel == 8;
    const uint32_t perByte = knownDepth ? 8u / static_cast<uint32_t>(sourceBitsPerPixel) : 4u;
    // Starts and ends are gathered separately, so the window's limits may come from different
    // rows. If no row has ink, endByte stays 0, which API_Format_Perform tests.
    Window w{kNoInk, 0, kNoInk, 0};
    for (int32_t i = 0; i < nozzleCount; ++i) {
        const uint8_t* row = rows[i];
        const uint32_t first = firstInk(row, lineBytes);
        if (first == lineBytes)
            continue;
        const uint32_t last = lastInk(row, first, lineBytes);
        const uint32_t offset = static_cast<uint32_t>(offsets[i]);
        if (first < w.startByte)
            w.startByte = first;
        if (last + 1 > w.endByte)
            w.endByte = last + 1;
        // Columns are found to whole source bytes, with an exclusive end. At 2 bits per pixel, ink
        // in bytes 10 to 12 and an offset of 6 give columns 10 x 4 + 6 = 46 to 6 + 13 x 4 = 58.
        if (first * perByte + offset < w.startColumn)
            w.startColumn = first * perByte + offset;
        if (offset + (last + 1) * perByte > w.endColumn)
            w.endColumn = offset + (last + 1) * perByte;
    }
    if (w.endByte > lineBytes)
        w.endByte = lineBytes;
    if (w.endColumn > width)
        w.endColumn = width;
    return w;
}

void clearOutput(uint8_t* out, uint32_t columnBytes, uint32_t width, const ShiftRecord* record)
{
    if (record == nullptr) {
        std::memset(out, 0, static_cast<size_t>(columnBytes) * width);
        return;
    }
    const size_t before = static_cast<size_t>(columnBytes) * static_cast<uint32_t>(record->marginBefore);
    // Widened before adding and multiplying so that large buffers don't wrap at 32 bits. Margins
    // of 2 and 1 around a width of 100 make 103 columns, starting two columns before `out`.
    const size_t columns = static_cast<size_t>(static_cast<uint32_t>(record->marginBefore)) +
                           static_cast<uint32_t>(record->marginAfter) + width;
    std::memset(out - before, 0, columnBytes * columns);
}

} // namespace format

int API_Format_Perform(uint32_t headType, uint32_t headCount, uint32_t lineBytes, uint32_t width, int32_t mirror,
                       int32_t slotCopy, int32_t sourceBitsPerPixel, int32_t lsbFirst, const uint8_t* levelCodes,
                       int32_t* const* nozzleOffsets, uint8_t** const* nozzleLines, void* const* outputs,
                       uint32_t* startColumns, uint32_t* endColumns, uint32_t* fullStartColumns,
                       uint32_t* fullEndColumns, ShiftRecord* record) noexcept
{
    using namespace format;
    const HeadType* head = findHeadType(headType);
    const HeadDescriptor* device = currentDevice();
    // A head type without its device selected has no geometry to pack with:
    // every head is skipped, as for a number that is no head type.
    if (head == nullptr || device != head->descriptor)
        return 1;
    for (uint32_t h = 0; h < headCount; ++h) {
        const Window w = findWindow(*device, nozzleOffsets[h], nozzleLines[h], lineBytes, width, sourceBitsPerPixel,
                                    record);
        startColumns[h] = w.startColumn;
        endColumns[h] = w.endColumn;
        fullStartColumns[h] = 0;
        fullEndColumns[h] = width;
        // The results above are already stored, but a blank head's output buffer is left
        // untouched, not even cleared.
        if (w.endByte == 0)
            continue;
        // Only the byte window travels on to the packing routine, not the columns, and all heads
        // of a call share the one record.
        const SwathJob job{device,         head,
                           lineBytes,      w.startByte,
                           w.endByte,      width,
                           mirror != 0,    slotCopy != 0,
                           lsbFirst != 0,  levelCodes,
                           nozzleOffsets[h], nozzleLines[h],
                           static_cast<uint8_t*>(outputs[h]), record};
        runRoutine(head->packing, job);
    }
    return 1;
}
