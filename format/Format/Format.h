#pragma once

// Format: turns raster rows of 2-bit pixel levels, one row per nozzle, into
// the data layout that the driver board of one print-head model takes, one
// output buffer per head and one call per swath.
//
// Calling order:
//   1. API_Format_CreateDevice(type, sizes) once per job (API_Format_GetHeadInfo
//      inspects a type without selecting it);
//   2. API_Format_GetDevice(type) for the descriptor the buffers are sized from:
//      columnBytes x width bytes per head, plus the margins of a ShiftRecord;
//   3. per head, the two assignment exports turn per-row X offsets and channel
//      lines into per-nozzle X offsets and per-nozzle row pointers;
//   4. API_Format_Perform for every swath, with the type of step 1;
//   5. API_Format_DeleteDevice() when done.
//
// What may run at the same time (the library takes no locks):
//   - API_Format_Perform calls may overlap each other when they write
//     different output buffers, different ShiftRecords and, in slot copy
//     without a mode-2 record, different source rows (slot copy shifts the
//     rows it is given in place).
//   - API_Format_GetDevice, API_Format_GetDLLInfo, API_Format_GetHeadInfo
//     without sizes and the two assignment exports only read; they may
//     overlap anything, including the selection calls below.
//   - API_Format_CreateDevice, API_Format_GetHeadInfo with sizes (both
//     rewrite the descriptor's columnBytes) and API_Format_DeleteDevice must
//     not overlap each other nor any API_Format_Perform call, which reads the
//     current device and its columnBytes.
//   The descriptors are the library's own writable records; a caller reads
//   them and never writes them.
//
// No exported function throws or ends the process. Where a call could only
// fail by dividing by zero it goes on with the usual value instead: a column
// alignment of 0 or below keeps the natural column size, a source bit depth
// other than 1, 2, 4 or 8 counts as 2, and a mode-2 record's groupBytes
// below 1 counts as 2. API_Format_Perform without a current device of the
// type it is given skips every head, as for a number that is no head type.

#include <cstddef>
#include <cstdint>

#define FORMAT_EXPORT extern "C" __attribute__((visibility("default")))

// One nozzle's feed and row: its number, the 1-based channel line that feeds
// it, the multiple of the line length that locates its row inside that
// channel line, the index of its row and that row's default X offset.
struct NozzleEntry {
    int32_t index;
    int32_t sourceLine;
    int32_t lineOffset;
    int32_t row;
    int32_t rowOffset;
};

// The static record of one head type, 296 bytes. The library reads only type,
// nozzleCount, bitsPerPixel, columnBytes and the three nozzle tables, and
// writes only columnBytes; every other field is head data carried for the
// caller.
struct HeadDescriptor {
    int32_t mark;
    int32_t variant;
    int32_t size;
    int32_t type;
    char name[128];
    int32_t nozzleCount;
    int32_t channelCount;
    int32_t rowCount;
    int32_t geometryA;
    int32_t geometryB;
    int32_t bitsPerPixel;
    int32_t columnBytes; // bytes per output column: the stride of the head's data
    int32_t nozzlesPerChannel;
    int32_t geometryC;
    int32_t geometryD;
    int32_t rowsPerChannel;
    int32_t geometryE;
    int32_t* tableA;
    int32_t geometryF;
    int32_t geometryG;
    int32_t* tableB;
    int32_t* tableC;
    int32_t geometryH;
    int32_t geometryI;
    int32_t geometryJ;
    int32_t geometryK;
    int32_t* rowOffsets; // rowCount X offsets in pixels
    int32_t* rowPhases;  // rowCount entries
    NozzleEntry* nozzles;
    int32_t* byteIndex; // per nozzle: byte (or 16-bit word) of its data in a column
    int32_t* bitShift;  // per nozzle: bit position of its data in that byte or word
    int32_t* tableD;
    uint8_t reserved[8];
};

// Optional per-call record of API_Format_Perform, owned by the caller and
// written by the library.
struct ShiftRecord {
    int32_t size;         // slot copy uses the record only when this is at least 12800
    int32_t marginBefore; // columns in front of the output pointer, cleared with the buffer
    int32_t marginAfter;  // columns behind column width - 1, cleared with the buffer
    int32_t mode;         // 2 or more: slot copy records sub-byte shifts instead of shifting rows
    int32_t groupBytes;   // bytes per nozzle per block in slot copy with mode 2 or more
    uint8_t shifts[12800];
    uint8_t scanWindow; // non-zero: convert only the inked window; zero: whole rows
};

constexpr int32_t kShiftRecordUsableSize = 12800;

// The library's information block: 1600 bytes of int32.
struct DllInfo {
    int32_t words[400];
};

FORMAT_EXPORT int API_Format_CreateDevice(unsigned type, int* sizes) noexcept;
FORMAT_EXPORT HeadDescriptor* API_Format_GetDevice(int type) noexcept;
FORMAT_EXPORT int API_Format_DeleteDevice() noexcept;
FORMAT_EXPORT const HeadDescriptor* API_Format_GetHeadInfo(unsigned type, int* sizes) noexcept;
FORMAT_EXPORT const DllInfo* API_Format_GetDLLInfo() noexcept;
FORMAT_EXPORT void API_Format_AssignMultiHeadNozzleXOffset(int** nozzleOffsets, int* const* rowOffsetsIn,
                                                           const HeadDescriptor* descriptor, int headCount) noexcept;
FORMAT_EXPORT void API_Format_AssignMultiHeadNozzleSrcLine(uint8_t** const* nozzleLines,
                                                           uint8_t* const* const* channelLines,
                                                           const HeadDescriptor* descriptor, int headCount,
                                                           int lineBytes) noexcept;
// The output buffer of a head. Pixel x of nozzle i (x = 4 x source byte +
// pixel 0 to 3) goes to column x + offsets[i], mirrored to column
// width - (x + offsets[i]); column c is the columnBytes bytes from
// c x columnBytes on. Nothing bounds these columns by width, so the buffer
// must hold every column an inked pixel reaches, or the library writes past
// its end:
//   - at least width columns, plus a ShiftRecord's marginBefore columns in
//     front of the pointer and marginAfter columns behind, which are cleared;
//   - packing forward: with X offsets of 0 or more, columns 0 to
//     4 x lineBytes + the largest offset - 1;
//   - packing mirrored: x + offsets[i] must stay between 0 and width for
//     every inked pixel; the columns used are then 0 to width, so column
//     width must exist too (a marginAfter of 1, or one column more);
//   - slot copy, with X offsets of 0 or more, writes whole blocks of F x 4
//     columns (F = 2, or the groupBytes of a record of size 12800 or more
//     and mode 2 or more), forward and mirrored: blocks 0 to
//     (lineBytes + largest offset / 4) / F, that is
//     ((lineBytes + largest offset / 4) / F + 1) x F x 4 x columnBytes bytes
//     (integer division).
FORMAT_EXPORT int API_Format_Perform(uint32_t headType, uint32_t headCount, uint32_t lineBytes, uint32_t width,
                                     int32_t mirror, int32_t slotCopy, int32_t sourceBitsPerPixel, int32_t lsbFirst,
                                     const uint8_t* levelCodes, int32_t* const* nozzleOffsets,
                                     uint8_t** const* nozzleLines, void* const* outputs, uint32_t* startColumns,
                                     uint32_t* endColumns, uint32_t* fullStartColumns, uint32_t* fullEndColumns,
                                     ShiftRecord* record) noexcept;

// The same entry points as a loader binds them.
using API_Format_CreateDeviceFn = int (*)(unsigned, int*);
using API_Format_GetDeviceFn = HeadDescriptor* (*)(int);
using API_Format_DeleteDeviceFn = int (*)();
using API_Format_GetHeadInfoFn = const HeadDescriptor* (*)(unsigned, int*);
using API_Format_GetDLLInfoFn = const DllInfo* (*)();
using API_Format_AssignMultiHeadNozzleXOffsetFn = void (*)(int**, int* const*, const HeadDescriptor*, int);
using API_Format_AssignMultiHeadNozzleSrcLineFn = void (*)(uint8_t** const*, uint8_t* const* const*,
                                                           const HeadDescriptor*, int, int);
using API_Format_PerformFn = int (*)(uint32_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t,
                                     const uint8_t*, int32_t* const*, uint8_t** const*, void* const*, uint32_t*,
                                     uint32_t*, uint32_t*, uint32_t*, ShiftRecord*);
