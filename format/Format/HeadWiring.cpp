// The per-nozzle tables of every head type, filled once when the library is
// loaded: first the wiring data of the head models, then the tables that
// follow from the row layouts of types 7, 10, 21 and 22 and the slot tables of
// the six slot-copy types.
//
// PLACEHOLDER WIRING. The tables a real head model brings with it (the nozzle
// entries and byte/bit places of the static types, the row offsets not fixed
// by the boards, the type 21 position table and the four type 7 position
// tables, the small head tables and row phases) come here from one
// deterministic generator. It keeps every value the boards are known to use
// (the pinned entries below), keeps every place inside its packing family's
// range and never gives two nozzles the same place; the rest is spread over
// the free places by a fixed stride. Real head data replaces these tables
// when the heads are driven, and nothing else has to change.

#include "Format/FormatInternal.h"

#include <numeric>

namespace format {
namespace {

// ---------------------------------------------------------------------------
// Fixed head data.

const int32_t kRowOffsets2[8] = {0, 24, 192, 216, 384, 408, 576, 600};
const int32_t kRowOffsets4[4] = {0, 13, 279, 292};
const int32_t kRowOffsets13[24] = {0,   50,  55,  105, 110, 160, 165, 215, 220, 270, 275, 325,
                                   330, 380, 385, 435, 440, 490, 495, 545, 550, 600, 605, 655};
const int32_t kRowOffsets7[32] = {0,   18,  60,  72,  78,  90,  106, 124, 130, 142, 148, 160, 164, 176, 182, 194,
                                  202, 214, 220, 232, 236, 248, 254, 266, 272, 290, 306, 318, 324, 336, 378, 396};
const int32_t kRowOffsets10[16] = {0, 20, 64, 84, 94, 114, 158, 178, 186, 206, 250, 270, 280, 300, 344, 364};
const int32_t kRowOffsets21[32] = {0,   40,  140, 180, 190, 230, 330, 370, 380, 420,  520,  560,  570,  610,  710,  750,
                                   760, 800, 900, 940, 950, 990, 1090, 1130, 1140, 1180, 1280, 1320, 1330, 1370, 1470, 1510};
const int32_t kRowOffsets22[16] = {0, 20, 84, 104, 116, 136, 200, 220, 232, 252, 316, 336, 348, 368, 432, 452};
// Type 15 carries four rows but its nozzles use eight, with type 2's offsets.
const int32_t* const kNozzleRowOffsets15 = kRowOffsets2;

// Type 2: the eight rows take turns; two rows share a channel (1-based) and
// the rank orders them inside it.
const int32_t kRowChannel2[8] = {3, 4, 2, 1, 4, 3, 1, 2};
const int32_t kRowRank2[8] = {0, 1, 0, 1, 0, 1, 0, 1};

const int32_t kRows10[16] = {15, 4, 9, 2, 12, 7, 10, 1, 14, 5, 8, 3, 13, 6, 11, 0};
const int32_t kRows22[16] = {12, 6, 14, 4, 10, 0, 8, 2, 13, 7, 15, 5, 11, 1, 9, 3};
const int32_t kRows21[32] = {2, 26, 22, 18, 14, 0, 13, 9, 5, 29, 25, 21, 17, 31, 11, 7,
                             3, 27, 23, 19, 15, 1, 12, 8, 4, 28, 24, 20, 16, 30, 10, 6};

struct Segment {
    int32_t first;
    int32_t last;
    int32_t row;
};
// Rows of the type 7 nozzle positions: first, first + 16, ... up to last.
// The second half of the head repeats these 1328 positions further on.
const Segment kSegments7[32] = {
    {0, 768, 0},      {8, 760, 1},      {12, 748, 2},     {30, 734, 3},     {20, 740, 4},     {38, 726, 5},
    {42, 714, 8},     {63, 703, 9},     {50, 706, 10},    {71, 695, 11},    {75, 683, 16},    {93, 669, 17},
    {83, 675, 18},    {101, 661, 19},   {105, 649, 24},   {113, 641, 25},   {784, 1312, 6},   {776, 1320, 7},
    {764, 1324, 12},  {750, 1342, 13},  {756, 1332, 14},  {742, 1350, 15},  {730, 1354, 20},  {719, 1375, 21},
    {722, 1362, 22},  {711, 1383, 23},  {699, 1387, 26},  {685, 1405, 27},  {691, 1395, 28},  {677, 1413, 29},
    {665, 1417, 30},  {657, 1425, 31}};
constexpr int32_t kSegmentRepeat7 = 1328;
constexpr int32_t kPositions7 = 2754;
constexpr int32_t kPositionBase7 = 98;
constexpr int32_t kBytes7 = 664;

constexpr int32_t kNozzles21 = 5116;
constexpr int32_t kFields21 = 6640;
constexpr int32_t kPlaces21 = 20;

// ---------------------------------------------------------------------------
// Storage of the tables the builders read.

struct PositionEntry21 {
    int32_t nozzle;
    int32_t group; // 1 to 332
    int32_t place; // 0 to 19
};
PositionEntry21 g_positions21[kNozzles21];

// For byte b: P6[663 - b] + 98 is the position of the nozzle whose data is
// bits 7-6 of byte b, and so on for P4, P2, P0.
int32_t g_positionsP6[kBytes7];
int32_t g_positionsP4[kBytes7];
int32_t g_positionsP2[kBytes7];
int32_t g_positionsP0[kBytes7];

// Row of each type 7 position, -1 where no nozzle sits.
int32_t g_positionRow7[kPositions7];

// Scratch of the ranking sort.
int32_t g_order[kNozzles21];

HeadType& head(int32_t type)
{
    return *findHeadType(static_cast<uint32_t>(type));
}

// ---------------------------------------------------------------------------
// The placeholder generator.

struct Pin {
    int32_t item;
    int32_t place;
};

// Gives each of `count` items a distinct place in 0 .. placeCount - 1:
// pinned items keep theirs, the others take the free places in the order of a
// walk with a fixed stride prime to placeCount, so neighbouring nozzles land
// far apart as they do on real heads.
void assignPlaces(int32_t* places, int32_t count, int32_t placeCount, const Pin* pins, int pinCount)
{
    static bool used[kFields21];
    for (int32_t p = 0; p < placeCount; ++p)
        used[p] = false;
    for (int32_t i = 0; i < count; ++i)
        places[i] = -1;
    for (int k = 0; k < pinCount; ++k) {
        places[pins[k].item] = pins[k].place;
        used[pins[k].place] = true;
    }
    int32_t stride = placeCount * 5 / 8 + 1;
    while (std::gcd(stride, placeCount) != 1)
        ++stride;
    int32_t walk = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (places[i] >= 0)
            continue;
        while (used[walk])
            walk = (walk + stride) % placeCount;
        places[i] = walk;
        used[walk] = true;
    }
}

struct PlaceSpace {
    int32_t count;    // places available
    int32_t perIndex; // places that share one byteIndex value
    int32_t indexStep;
    int32_t shiftStep;
};

PlaceSpace placeSpace(const HeadType& h)
{
    switch (h.packing) {
    case Packing::TwoPlane:
        return {200 * 16, 16, 1, 1}; // high-bit words 0 to 199
    case Packing::SplitBit:
        return {h.naturalColumnBytes / 2 * 8, 8, 1, 1};
    case Packing::ThreePlane:
    case Packing::ThreePlaneShift:
        return {110 * 16, 16, 3, 1}; // word groups ahead of the control words
    case Packing::Byte:
    case Packing::OnOff:
    case Packing::SlotCopy:
        break;
    }
    return {h.naturalColumnBytes * 4, 4, 1, 2};
}

int32_t placeOf(const PlaceSpace& s, int32_t byteIndex, int32_t bitShift)
{
    return byteIndex / s.indexStep * s.perIndex + bitShift / s.shiftStep;
}

// Places the boards are known to use.
struct KnownPlace {
    int32_t type;
    int32_t nozzle;
    int32_t byteIndex;
    int32_t bitShift;
};
const KnownPlace kKnownPlaces[] = {
    {2, 0, 0, 11},   {2, 1, 1, 11},    {2, 2, 0, 15},    {2, 3, 1, 15},    {2, 4, 199, 1},   {2, 5, 198, 1},
    {2, 6, 199, 4},  {2, 7, 198, 4},   {13, 0, 211, 0},  {13, 1, 211, 4},  {13, 2, 211, 2},  {13, 3, 211, 6},
    {18, 0, 327, 8}, {18, 1, 204, 12}, {18, 2, 204, 10}, {18, 3, 204, 14},
};

void generatePlaces(HeadType& h)
{
    HeadDescriptor& d = *h.descriptor;
    const PlaceSpace space = placeSpace(h);
    Pin pins[8];
    int pinCount = 0;
    for (const KnownPlace& k : kKnownPlaces) {
        if (k.type == d.type)
            pins[pinCount++] = {k.nozzle, placeOf(space, k.byteIndex, k.bitShift)};
    }
    assignPlaces(d.bitShift, d.nozzleCount, space.count, pins, pinCount);
    for (int32_t i = 0; i < d.nozzleCount; ++i) {
        const int32_t place = d.bitShift[i];
        d.byteIndex[i] = place / space.perIndex * space.indexStep;
        d.bitShift[i] = place % space.perIndex * space.shiftStep;
    }
}

const int32_t* knownRowOffsets(int32_t type)
{
    switch (type) {
    case 2:
    case 15:
        return kRowOffsets2;
    case 4:
        return kRowOffsets4;
    case 7:
        return kRowOffsets7;
    case 10:
        return kRowOffsets10;
    case 13:
        return kRowOffsets13;
    case 21:
        return kRowOffsets21;
    case 22:
        return kRowOffsets22;
    default:
        return nullptr;
    }
}

void generateRows(HeadType& h)
{
    HeadDescriptor& d = *h.descriptor;
    const int32_t* known = knownRowOffsets(d.type);
    for (int32_t r = 0; r < d.rowCount; ++r) {
        d.rowOffsets[r] = known != nullptr ? known[r] : r / 2 * 48 + r % 2 * 12;
        d.rowPhases[r] = d.rowOffsets[r] % 4; // the row's pixel phase inside a source byte
    }
}

// Nozzle n sits in row n mod rows; the rows of a channel take turns, so
// lineOffset counts the channel's nozzles from 0.
void generateNozzles(HeadType& h)
{
    HeadDescriptor& d = *h.descriptor;
    const int32_t rows = h.nozzleRows;
    const int32_t rowsPerChannel = rows / d.channelCount;
    const int32_t* rowOffsets = d.type == 15 ? kNozzleRowOffsets15 : d.rowOffsets;
    for (int32_t n = 0; n < d.nozzleCount; ++n) {
        const int32_t row = n % rows;
        const int32_t channel = d.type == 2 ? kRowChannel2[row] : row / rowsPerChannel + 1;
        const int32_t rank = d.type == 2 ? kRowRank2[row] : row % rowsPerChannel;
        d.nozzles[n] = {n, channel, n / rows * rowsPerChannel + rank, row, rowOffsets[row]};
    }
}

void forEachPosition7(void (*visit)(int32_t position, int32_t row))
{
    for (int half = 0; half < 2; ++half) {
        for (const Segment& s : kSegments7) {
            for (int32_t p = s.first; p <= s.last; p += 16)
                visit(p + half * kSegmentRepeat7, s.row);
        }
    }
}

void markPositions7()
{
    for (int32_t& row : g_positionRow7)
        row = -1;
    forEachPosition7([](int32_t position, int32_t row) { g_positionRow7[position] = row; });
}

void generatePositions7()
{
    markPositions7();
    static int32_t positions[kBytes7 * 4];
    int32_t count = 0;
    for (int32_t p = 0; p < kPositions7; ++p) {
        if (g_positionRow7[p] >= 0)
            positions[count++] = p;
    }
    // Byte 663 holds the nozzles at positions 752, 673, 2080 and 2001.
    const int32_t knownPositions[4] = {752, 673, 2080, 2001};
    Pin pins[4];
    int pinCount = 0;
    for (int32_t k = 0; k < 4; ++k) {
        for (int32_t i = 0; i < count; ++i) {
            if (positions[i] == knownPositions[k])
                pins[pinCount++] = {i, 663 * 4 + (3 - k)};
        }
    }
    static int32_t places[kBytes7 * 4];
    assignPlaces(places, count, kBytes7 * 4, pins, pinCount);
    int32_t* const tables[4] = {g_positionsP0, g_positionsP2, g_positionsP4, g_positionsP6};
    for (int32_t i = 0; i < count; ++i)
        tables[places[i] % 4][kBytes7 - 1 - places[i] / 4] = positions[i] - kPositionBase7;
}

void generatePositions21()
{
    const Pin known[5] = {{0, 18 + 20 * 169}, {1, 1 + 20 * 204}, {2, 1 + 20 * 211}, {3, 1 + 20 * 200},
                          {4, 18 + 20 * 161}};
    static int32_t fields[kNozzles21];
    assignPlaces(fields, kNozzles21, kFields21, known, 5);
    for (int32_t n = 0; n < kNozzles21; ++n)
        g_positions21[n] = {n, fields[n] / kPlaces21 + 1, fields[n] % kPlaces21};
}

void generateWiring()
{
    for (HeadType& h : g_headTypes) {
        generateRows(h);
        const int32_t type = h.descriptor->type;
        if (type != 7 && type != 10 && type != 21 && type != 22)
            generateNozzles(h);
        if (type != 7 && type != 21)
            generatePlaces(h);
    }
    generatePositions7();
    generatePositions21();
}

// ---------------------------------------------------------------------------
// Builders of the tables that follow from the row layouts.

// The slot of a nozzle is its rank when the nozzles are ordered by byte index
// and then by bit shift, equal keys keeping nozzle order.
void rankSlots(HeadType& h)
{
    const HeadDescriptor& d = *h.descriptor;
    const auto later = [&d](int32_t a, int32_t b) {
        return d.byteIndex[a] != d.byteIndex[b] ? d.byteIndex[a] > d.byteIndex[b] : d.bitShift[a] > d.bitShift[b];
    };
    for (int32_t k = 0; k < d.nozzleCount; ++k) {
        const int32_t nozzle = k;
        int32_t j = k;
        for (; j > 0 && later(g_order[j - 1], nozzle); --j)
            g_order[j] = g_order[j - 1];
        g_order[j] = nozzle;
    }
    for (int32_t k = 0; k < d.nozzleCount; ++k)
        h.slots[g_order[k]] = k;
}

// Types 10 and 22: 16 rows of 166 nozzles, every nozzle fed from line 1.
void buildRowCycle(HeadType& h, const int32_t* rowOfPhase)
{
    HeadDescriptor& d = *h.descriptor;
    for (int32_t n = 0; n < d.nozzleCount; ++n) {
        const int32_t row = rowOfPhase[n % 16];
        d.nozzles[n] = {n, 1, n, row, d.rowOffsets[row]};
    }
}

void build21()
{
    HeadType& h = head(21);
    HeadDescriptor& d = *h.descriptor;
    for (int32_t n = 0; n < d.nozzleCount; ++n) {
        const int32_t row = kRows21[n % 32];
        d.nozzles[n] = {n, 1, n, row, d.rowOffsets[row]};
    }
    for (const PositionEntry21& e : g_positions21) {
        const int32_t field = e.place + kPlaces21 * (e.group - 1);
        d.byteIndex[e.nozzle] = field / 4;
        d.bitShift[e.nozzle] = 2 * (field % 4);
        h.slots[e.nozzle] = d.byteIndex[e.nozzle] * 4 + d.bitShift[e.nozzle] / 2;
    }
}

void build7()
{
    HeadType& h = head(7);
    HeadDescriptor& d = *h.descriptor;
    markPositions7();
    // The caller's line holds one row per position, empty positions included.
    static int32_t nozzleAt[kPositions7];
    int32_t n = 0;
    for (int32_t p = 0; p < kPositions7; ++p) {
        nozzleAt[p] = -1;
        if (g_positionRow7[p] < 0)
            continue;
        const int32_t row = g_positionRow7[p];
        d.nozzles[n] = {n, 1, p, row, d.rowOffsets[row]};
        nozzleAt[p] = n++;
    }
    const int32_t* const tables[4] = {g_positionsP0, g_positionsP2, g_positionsP4, g_positionsP6};
    for (int32_t b = 0; b < kBytes7; ++b) {
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t nozzle = nozzleAt[tables[k][kBytes7 - 1 - b] + kPositionBase7];
            d.byteIndex[nozzle] = b;
            d.bitShift[nozzle] = 2 * k;
        }
    }
    rankSlots(h);
}

struct LoadTimeTables {
    LoadTimeTables() { buildNozzleTables(); }
};
const LoadTimeTables g_loadTimeTables;

} // namespace

void buildNozzleTables()
{
    generateWiring();
    rankSlots(head(13));
    rankSlots(head(11));
    build21();
    build7();
    buildRowCycle(head(10), kRows10);
    rankSlots(head(10));
    buildRowCycle(head(22), kRows22);
    rankSlots(head(22));
    buildPlaceTables();
}

} // namespace format
