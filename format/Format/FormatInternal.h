#pragma once

// What the parts of the library share: the head table with the facts the
// descriptor does not carry (natural column size, packing routine, slot
// table), the load-time builders and the conversion routines.

#include "Format/Format.h"

#include <cstdint>

namespace format {

enum class Packing {
    TwoPlane,        // 2, 15, 10000
    Byte,            // 4, 8, 12, 14
    SplitBit,        // 6
    OnOff,           // 17
    ThreePlane,      // 18, 19
    ThreePlaneShift, // 20
    SlotCopy,        // 7, 10, 11, 13, 21, 22: byte packing, or slot copy on request
};

struct HeadType {
    HeadDescriptor* descriptor;
    int32_t naturalColumnBytes;
    Packing packing;
    int32_t* slots; // slot-copy types only: each nozzle's place in the packed column order
    int32_t nozzleRows; // row indexes the nozzle entries use (8 for type 15, else rowCount)
    // Column tiles (ColumnTiles.cpp): each nozzle's bit place in the column,
    // counted so that 16 consecutive places fill one output unit of the
    // family, and the number of such units. Set at load when the tables
    // allow it: every place distinct and inside the family's range.
    int32_t* places;
    int32_t placeBlocks;
    bool tiled;
};

constexpr int kHeadTypeCount = 18;
extern HeadType g_headTypes[kHeadTypeCount];

// Null for a number that is no head type.
HeadType* findHeadType(uint32_t type);

// The device API_Format_CreateDevice selected; null when there is none.
const HeadDescriptor* currentDevice();

// Fills the wiring data that stands in for the head models' own tables and
// then runs the builders that derive tables from the row layouts; run once
// when the library is loaded.
void buildNozzleTables();

// Window of one head's rows in source bytes and output columns.
struct Window {
    uint32_t startByte;
    uint32_t endByte;
    uint32_t startColumn;
    uint32_t endColumn;
};

struct SwathJob {
    const HeadDescriptor* device;
    const HeadType* head;
    uint32_t lineBytes;
    uint32_t startByte;
    uint32_t endByte;
    uint32_t width;
    bool mirror;
    bool slotCopy;
    bool lsbFirst;
    const uint8_t* levelCodes;
    const int32_t* offsets;
    uint8_t* const* rows;
    uint8_t* out;
    ShiftRecord* record;
};

Window findWindow(const HeadDescriptor& device, const int32_t* offsets, uint8_t* const* rows, uint32_t lineBytes,
                  uint32_t width, int32_t sourceBitsPerPixel, const ShiftRecord* record);

void packBytes(const SwathJob& job);
void packTwoPlanes(const SwathJob& job);
void packSplitBits(const SwathJob& job);
void packOnOff(const SwathJob& job);
void packThreePlanes(const SwathJob& job);
void copySlots(const SwathJob& job);

// The column-tiled conversion: pixels gathered for 128 output columns at a
// time and each column written whole. Writes exactly what the pixel-by-pixel
// routines write; false, with nothing written, where it cannot be used (the
// type's tables, odd strides, columns outside the cleared buffer). The
// pixel-by-pixel routines are the *Direct ones.
bool packTiled(const SwathJob& job);
void packBytesDirect(const SwathJob& job);
void packTwoPlanesDirect(const SwathJob& job);
void packSplitBitsDirect(const SwathJob& job);
void packOnOffDirect(const SwathJob& job);
void packThreePlanesDirect(const SwathJob& job);
// Slot copy nozzle by nozzle, without the block tiles.
void copySlotsDirect(const SwathJob& job);

// The AVX2 build of the byte-unit kernel of the column tiles (ByteUnits.h),
// for processors that have it.
void packByteUnitsAvx2(const uint8_t* tile, int32_t quadFirst, int32_t quadEnd, uint8_t* out, int64_t columnBytes);
// The two-plane units of two place blocks, `block` and the next, for all
// 128 columns of a whole tile from `out` (column c0): the AVX2 build of the
// column tiles' emitPlaneTile. `rows` holds the two blocks' 32 tile rows.
void packTwoPlaneUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes);
// The same for split-bit units; both blocks' units must lie inside the column.
void packSplitBitUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes);
// And for three-plane units, whose words the column tiles' emitPlaneTile
// describes.
struct ThreePlaneUnits {
    int64_t wordBase; // the first word of unit 0
    bool blank; // the words hold nothing yet: stored, not or-ed in
    uint32_t levelKeeps[3][4]; // per plane and level, non-zero when the level's code sets the plane
};
void packThreePlaneUnitsAvx2(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes,
                             const ThreePlaneUnits& units);
// Where the 64 places of a quad (16 bytes of each column) take the pixels of
// a tile from: byte firstBytes[p] + delta of rows[p] on; 33 bytes are read.
struct ByteQuadSources {
    const uint8_t* rows[64];
    int64_t firstBytes[64];
};
// How far the kernel shifts each place's pixels up, per pair of places it
// reads into one vector (places 32h + m and 32h + 16 + m are pair 16h + m):
// 16-bit shift counts for the own bytes and the next ones, and the bits of
// each byte taken from its own byte.
struct ByteQuadShifts {
    struct Pair {
        alignas(64) uint16_t up[32];
        alignas(64) uint16_t down[32];
        alignas(64) uint8_t keep[64];
    };
    Pair pairs[32];
};
// Fills `out` for places shifted up by shifts[p] pixels (0 to 3).
void fillByteQuadShifts(const uint8_t* shifts, ByteQuadShifts& out);
// The quad's byte units in all 128 columns of a tile, read straight from the
// rows, each place's first byte asked for `ahead` bytes further on: tile
// column j goes to firstColumn + j x columnStep (negative when mirrored).
// The AVX-512 build with byte permutes.
void packByteQuadAvx512(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta, int64_t ahead,
                        uint8_t* firstColumn, int64_t columnStep);

// A nozzle's row for gatherTileAvx2: its pixels of a tile start at byte
// firstByte + delta, shifted up by `shift` pixels (0 to 3), and go to the
// tile's bytes from tileOffset on (32 bytes).
struct TilePlace {
    const uint8_t* row;
    int64_t firstByte;
    int32_t tileOffset;
    int32_t shift;
};
struct TileGather {
    const TilePlace* places;
    int32_t count;
    int64_t begin; // the rows' bytes count only inside [begin, end)
    int64_t end;
    bool mirror; // the 128 pixels go to the tile in reverse order
    bool allInked; // every non-zero level becomes 3
    int64_t ahead; // bytes from a place's source to the one asked for in advance
};
// Each place's pixels of one tile into its row of the tile. `inside`: every
// place's 33 source bytes lie inside [begin, end), which spares checking
// them one by one.
void gatherTileAvx2(const TileGather& gather, int64_t delta, bool inside, uint8_t* tile);

// On/off heads of at most eight places and a two-byte column: where each
// place's pixels come from, worked out once per call. Tile t's pixels of
// place p start at byte firstBytes[p] + t x 32 of rows[p] (- t x 32
// mirrored), shifted up by shifts[p] pixels (0 to 3); the rows' bytes count
// only inside [begin, end). Null rows: places no nozzle owns.
struct SmallOnOffRows {
    const uint8_t* rows[8];
    int64_t firstBytes[8];
    uint8_t shifts[8];
    int64_t begin;
    int64_t end;
    bool mirror; // each tile's 128 pixels go to its columns in reverse order
};
// The `columns` columns from `out` on, 128 a tile, read straight from the
// rows: the AVX-512 build with bit-matrix transposes.
void packSmallOnOffAvx512(const SmallOnOffRows& plan, uint8_t* out, int64_t columns);

// The two-plane or split-bit units of place blocks `block` to block + 3 in
// all 128 columns of a tile from `out` (column c0), from the blocks' 64
// tile rows: the AVX-512 build with bit-matrix transposes. Split-bit units
// must lie inside the column.
void packPlaneUnitsAvx512(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes, bool splitBit);

// And the three-plane units of four blocks.
void packThreePlaneUnitsAvx512(const uint8_t* rows, int32_t block, uint8_t* out, int64_t columnBytes,
                               const ThreePlaneUnits& units);

// The split-bit units of a quad's four blocks from `block` on, read
// straight from the rows as packByteQuadAvx512 reads them: tile column j
// goes to firstColumn + j x columnStep.
void packSplitBitQuadAvx512(const ByteQuadSources& from, const ByteQuadShifts& shifts, int64_t delta, int64_t ahead,
                            int32_t block, uint8_t* firstColumn, int64_t columnStep);

// The kernel builds, from the baseline up. Each is used where the processor
// runs it; tests choose each in turn.
enum class Kernels { Sse2, Avx2, Avx512 };
// The widest build the processor runs.
Kernels bestKernels();
// Uses `kernels`, or the widest the processor runs if that is narrower.
void useKernels(Kernels kernels);

// Fills the places of every head type and decides where tiles apply.
void buildPlaceTables();

// Three-plane heads: the control words set in every column before the data,
// the code of each level, and the level-0 code in the columns in front of
// each nozzle's window.
void prefillThreePlanes(const SwathJob& job);
void threePlaneCodes(const SwathJob& job, uint8_t codeOfLevel[4]);
void writeLeadingColumns(const SwathJob& job, uint8_t code);

// Clears columnBytes x width bytes from `out`, or with a record the same
// columns plus its margins.
void clearOutput(uint8_t* out, uint32_t columnBytes, uint32_t width, const ShiftRecord* record);

// Shifts n bytes of a row by `bits` (1 to 7) in place: most significant bit
// first towards the end of the row, or with lsbFirst a little-endian bit
// string towards its significant end. Whole 128-byte blocks go as 64-bit
// words, the rest byte by byte.
void shiftRowInPlace(uint8_t* bytes, uint32_t n, int bits, bool lsbFirst);
// The same, one byte at a time.
void shiftRowBytewise(uint8_t* bytes, uint32_t n, int bits, bool lsbFirst);

} // namespace format
