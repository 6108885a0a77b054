// The eighteen head types: one static descriptor each, with the storage of
// its per-nozzle tables, and the library's information block.
//
// The descriptors are constant-initialised, so they exist before any
// load-time builder runs; they live in writable storage because the builders
// fill their tables and the selection calls rewrite columnBytes.

#include "Format/FormatInternal.h"
#include "Format/HeadColumns.h"

namespace format {
namespace {

// Per-type tables that the descriptor points at. The small tables A to D are
// head data carried for callers only.
template <int Nozzles, int Rows>
struct Wiring {
    NozzleEntry nozzles[Nozzles];
    int32_t byteIndex[Nozzles];
    int32_t bitShift[Nozzles];
    // Each nozzle's place in the column tiles; the slot-copy types keep their
    // ranked slots apart, since the two orders agree only for dense wiring.
    int32_t places[Nozzles];
    int32_t slots[Nozzles];
    int32_t rowOffsets[Rows];
    int32_t rowPhases[Rows];
    int32_t small[4][8];
};

Wiring<3200, 8> w2;
Wiring<1280, 4> w4;
Wiring<1280, 4> w6;
Wiring<2656, 32> w7;
Wiring<1024, 8> w8;
Wiring<2656, 16> w10;
Wiring<1680, 24> w11;
Wiring<1600, 16> w12;
Wiring<1680, 24> w13;
Wiring<1024, 8> w14;
Wiring<1600, 4> w15;
Wiring<8, 8> w17;
Wiring<1680, 24> w18;
Wiring<1680, 24> w19;
Wiring<1680, 24> w20;
Wiring<5116, 32> w21;
Wiring<2656, 16> w22;
Wiring<3200, 8> w10000;

// Columns: type, name, variant, nozzleCount, channelCount, rowCount, A, B,
// nozzlesPerChannel, C, D, rowsPerChannel, F, G, H, I, J, K, natural column
// size, wiring.
#define HEAD(T, NAME, VARIANT, NOZZLES, CHANNELS, ROWS, A, B, PER_CHANNEL, C, D, ROWS_PER_CHANNEL, F, G, H, I, J, K, \
             NATURAL, W)                                                                                          \
    HeadDescriptor                                                                                                \
    {                                                                                                             \
        100, VARIANT, static_cast<int32_t>(sizeof(HeadDescriptor)), T, NAME, NOZZLES, CHANNELS, ROWS, A, B, 2,    \
            NATURAL, PER_CHANNEL, C, D, ROWS_PER_CHANNEL, 0, W.small[0], F, G, W.small[1], W.small[2], H, I, J, K, \
            W.rowOffsets, W.rowPhases, W.nozzles, W.byteIndex, W.bitShift, W.small[3], {0},                       \
    }

HeadDescriptor g_descriptors[kHeadTypeCount] = {
    HEAD(2, "EPSON-I3200-600dpi", 0, 3200, 4, 8, 600, 600, 800, 800, 600, 2, 1, 800, 300, 400, 2, 8, 800, w2),
    HEAD(4, "Ricoh-Gen5-600dpi", 0, 1280, 4, 4, 600, 600, 320, 8, 150, 1, 1, 320, 150, 320, 1, 4, 320, w4),
    HEAD(6, "Ricoh-TH5241-300dpi", 0, 1280, 4, 4, 300, 300, 320, 320, 300, 1, 1, 320, 300, 320, 1, 4, 320, w6),
    HEAD(7, "Jingci-600dpi", 0, 2656, 1, 32, 600, 600, 2656, 2754, 600, 32, 1, 2656, 600, 2656, 32, 32, 664, w7),
    HEAD(8, " FUJIFILM-SG1024-200dpi2color", 0, 1024, 2, 8, 300, 200, 512, 512, 200, 4, 1, 512, 50, 128, 4, 8, 256,
         w8),
    HEAD(10, "Jingci-600dpi-katana", 0, 2656, 1, 16, 600, 600, 2656, 2656, 600, 16, 1, 2656, 600, 2656, 16, 16, 664,
         w10),
    HEAD(11, "Brother-BB106-600dpi", 100, 1680, 2, 24, 600, 600, 840, 840, 600, 12, 1, 840, 50, 70, 12, 24, 420, w11),
    HEAD(12, "Ricoh-TH6310F-600dpi", 0, 1600, 1, 16, 600, 600, 1600, 1576, 600, 16, 2, 800, 75, 100, 8, 8, 400, w12),
    HEAD(13, "Brother-BB103-300dpi", 0, 1680, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24, 420, w13),
    HEAD(14, " FUJIFILM-SG1024-400dpi1color", 0, 1024, 1, 8, 300, 400, 1024, 1024, 400, 8, 1, 1024, 50, 128, 8, 8,
         256, w14),
    HEAD(15, "EPSON-I1600-300dpi", 0, 1600, 4, 4, 600, 600, 400, 400, 300, 1, 1, 400, 300, 400, 2, 4, 800, w15),
    HEAD(17, "shower8", 0, 8, 1, 8, 615, 13, 8, 8, 13, 8, 1, 8, 13, 1, 8, 8, 2, w17),
    HEAD(18, "Brother-BB103nostd-300dpi", 0, 1680, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24, 708,
         w18),
    HEAD(19, "Brother-BB106nostd-600dpi", 0, 1680, 2, 24, 600, 600, 840, 840, 600, 12, 1, 840, 50, 70, 12, 24, 708,
         w19),
    HEAD(20, "Brother-BB103QV47-300dpi", 1, 1680, 4, 24, 600, 300, 420, 420, 300, 6, 1, 420, 50, 70, 6, 24, 708, w20),
    HEAD(21, "Jingci-1200dpi-katana", 0, 5116, 1, 32, 1200, 1200, 5116, 5116, 1200, 32, 1, 5116, 1200, 5116, 32, 32,
         1660, w21),
    HEAD(22, "Jingci-600dpi-katana-b24sq", 0, 2656, 1, 16, 600, 600, 2656, 2656, 600, 16, 1, 2656, 600, 2656, 16, 16,
         664, w22),
    HEAD(10000, "A3-300dpi", 0, 3200, 8, 8, 600, 600, 400, 400, 600, 1, 1, 400, 300, 400, 2, 8, 800, w10000),
};

#undef HEAD

} // namespace

HeadType g_headTypes[kHeadTypeCount] = {
    {&g_descriptors[0], NaturalColumnBytes(2), Packing::TwoPlane, nullptr, 8, w2.places, 0, false},
    {&g_descriptors[1], NaturalColumnBytes(4), Packing::Byte, nullptr, 4, w4.places, 0, false},
    {&g_descriptors[2], NaturalColumnBytes(6), Packing::SplitBit, nullptr, 4, w6.places, 0, false},
    {&g_descriptors[3], NaturalColumnBytes(7), Packing::SlotCopy, w7.slots, 32, w7.places, 0, false},
    {&g_descriptors[4], NaturalColumnBytes(8), Packing::Byte, nullptr, 8, w8.places, 0, false},
    {&g_descriptors[5], NaturalColumnBytes(10), Packing::SlotCopy, w10.slots, 16, w10.places, 0, false},
    {&g_descriptors[6], NaturalColumnBytes(11), Packing::SlotCopy, w11.slots, 24, w11.places, 0, false},
    {&g_descriptors[7], NaturalColumnBytes(12), Packing::Byte, nullptr, 16, w12.places, 0, false},
    {&g_descriptors[8], NaturalColumnBytes(13), Packing::SlotCopy, w13.slots, 24, w13.places, 0, false},
    {&g_descriptors[9], NaturalColumnBytes(14), Packing::Byte, nullptr, 8, w14.places, 0, false},
    {&g_descriptors[10], NaturalColumnBytes(15), Packing::TwoPlane, nullptr, 8, w15.places, 0, false},
    {&g_descriptors[11], NaturalColumnBytes(17), Packing::OnOff, nullptr, 8, w17.places, 0, false},
    {&g_descriptors[12], NaturalColumnBytes(18), Packing::ThreePlane, nullptr, 24, w18.places, 0, false},
    {&g_descriptors[13], NaturalColumnBytes(19), Packing::ThreePlane, nullptr, 24, w19.places, 0, false},
    {&g_descriptors[14], NaturalColumnBytes(20), Packing::ThreePlaneShift, nullptr, 24, w20.places, 0, false},
    {&g_descriptors[15], NaturalColumnBytes(21), Packing::SlotCopy, w21.slots, 32, w21.places, 0, false},
    {&g_descriptors[16], NaturalColumnBytes(22), Packing::SlotCopy, w22.slots, 16, w22.places, 0, false},
    {&g_descriptors[17], NaturalColumnBytes(10000), Packing::TwoPlane, nullptr, 8, w10000.places, 0, false},
};

HeadType* findHeadType(uint32_t type)
{
    for (HeadType& head : g_headTypes) {
        if (static_cast<uint32_t>(head.descriptor->type) == type)
            return &head;
    }
    return nullptr;
}

} // namespace format
