#pragma once
// The input record of the pass/format library (Bandweave) and the step table
// it points to. Both cross into a library we do not build, so every field
// sits at a fixed byte offset: little-endian, natural alignment, and the
// gaps the library leaves are spelled out as reserved bytes. The static
// asserts at the end pin the offsets; a field moved by one byte would make
// the library read the wrong numbers without any other sign.
//
// Both records are large (1.4 MB and 26 MB) and must reach the library with
// every byte zero, reserved ones included. Allocate them on the heap with
// `bandweaveZeroed<T>()`: the bytes come zeroed from calloc, which hands out
// fresh pages as the system zeroed them, so the megabytes nobody writes are
// never touched (a first touch costs a page fault per 4 KB, and the step
// table is almost all reserved bytes). Value initialisation
// (`new BandweaveInputParams()`) zero-fills too, writing every byte.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

// The allocation functions of both records: calloc and free. An empty base
// changes neither their layout nor their offsets.
struct BandweaveZeroedRecord {
    static void* operator new(std::size_t bytes)
    {
        if (void* p = std::calloc(1, bytes))
            return p;
        throw std::bad_alloc();
    }
    static void operator delete(void* p) noexcept { std::free(p); }
};

// A record of type T with every byte zero, none of them written.
template <typename T>
std::unique_ptr<T> bandweaveZeroed()
{
    // calloc's bytes are the record (its type is trivial): no constructor
    // runs, so nothing writes them.
    return std::unique_ptr<T>(static_cast<T*>(T::operator new(sizeof(T))));
}

// Capacities of the record's arrays. A print mode or job with more entries
// than these has no room in the record; whoever fills it stops at these.
constexpr int kBandweaveMaxInkGroups = 512;
constexpr int kBandweaveMaxHeads = 256;
constexpr int kBandweaveMaxColorsPerHead = 32;
constexpr int kBandweaveMaxChannelsPerHead = 128;
constexpr int kBandweaveMaxBoards = 64;
constexpr int kBandweaveMaxHeadsPerBoard = 256;
constexpr int kBandweaveOverlapZones = 8;
constexpr int kBandweaveFormatSettings = 128;
constexpr int kBandweaveMaxPrintColors = 1536;
constexpr int kBandweaveMaxBrokenPins = 10000;
constexpr int kBandweaveMaxPassLayerRows = 1024;
constexpr int kBandweavePassLayers = 256;
constexpr int kBandweavePeriodPasses = 256;

struct BandweaveStepTable : BandweaveZeroedRecord {
    int64_t periodPasses;                    // passes in one period (256 for an image job)
    int64_t periodCount;                     // -1 for an image job, 1 for a pattern
    int64_t startYStep;                      // the large step
    int64_t stepDots[kBandweavePeriodPasses]; // Y step after each pass, PRN Y dots
    int64_t stepReserved[kBandweavePeriodPasses];
    int32_t stepDir[kBandweavePeriodPasses]; // direction of each pass, 0 or 1
    uint8_t useCustNozzleRange;              // always 0: no custom nozzle ranges
    uint8_t custNozzleRangeReserved[25165827];
    uint8_t useCustSoften;                   // always 0: no custom soften tables
    uint8_t custSoftenReserved[2105347];
};

struct BandweaveInputParams : BandweaveZeroedRecord {
    int64_t passDivideTimes;
    int64_t inkGroupsSum;
    int64_t inkGroupPassOrder[kBandweaveMaxInkGroups];
    int64_t inkGroupPrnColor[kBandweaveMaxInkGroups];
    int64_t inkGroupYCoverRange;
    int64_t inkGroupYOffset[kBandweaveMaxInkGroups];
    int64_t headType;
    int64_t headsSum;
    int64_t headColors;
    int64_t headInkSacColor[kBandweaveMaxHeads][kBandweaveMaxColorsPerHead];
    int64_t headColorInkGroupOrder[kBandweaveMaxHeads][kBandweaveMaxColorsPerHead];
    int64_t headColorStartY[kBandweaveMaxHeads][kBandweaveMaxColorsPerHead];
    int64_t headColorStartYInInkGroup[kBandweaveMaxHeads][kBandweaveMaxColorsPerHead];
    int64_t headColorEffectYCoverRange[kBandweaveMaxHeads][kBandweaveMaxColorsPerHead];
    int64_t headXOffset[kBandweaveMaxHeads];
    int64_t headChanXAlignL_to_R[kBandweaveMaxHeads][kBandweaveMaxChannelsPerHead];
    int64_t headChanXAlignR_to_L[kBandweaveMaxHeads][kBandweaveMaxChannelsPerHead];
    int64_t prnXDPI;
    int64_t passXDPI;
    int64_t prnYDPI;
    int64_t prnBits;
    int64_t passBits;
    int64_t prnColors;
    int64_t prnWidth;
    int64_t prnBytesPerLine;
    int64_t prnEndianMode;
    int64_t boardsSum;
    int64_t boardHeads[kBandweaveMaxBoards];
    int64_t boardHeadOrder[kBandweaveMaxBoards][kBandweaveMaxHeadsPerBoard]; // -1: head left out
    uint8_t jumpEmpty;
    uint8_t bidiPrint;
    uint32_t startDir;
    uint8_t formatDown;
    int64_t zeroXOffsetRasterPos;
    int64_t rasterPosAlignment;
    int64_t reserveSlices;
    uint8_t formatSetting[kBandweaveFormatSettings];
    int64_t bidiXAlign;
    uint8_t* pTopSoftenTemp;
    uint8_t* pBottomSoftenTemp;
    int64_t softenDots;
    int64_t softenTempBytes;
    uint8_t* pHeadTopSoftenTemp[kBandweaveMaxHeads];
    int64_t headTopSoftenDots[kBandweaveMaxHeads];
    int64_t headTopSoftenTempBytes[kBandweaveMaxHeads];
    uint8_t* pHeadBottomSoftenTemp[kBandweaveMaxHeads];
    int64_t headBottomSoftenDots[kBandweaveMaxHeads];
    int64_t headBottomSoftenTempBytes[kBandweaveMaxHeads];
    uint8_t softenReserved[32768];
    int64_t headOverlapZoneSoftenDots[kBandweaveMaxHeads][kBandweaveOverlapZones];
    int64_t headOverlapZoneSoftenTempBytes[kBandweaveMaxHeads][kBandweaveOverlapZones];
    double stripLSpacingMM;
    double stripLWidthMM;
    double stripRSpacingMM;
    double stripRWidthMM;
    BandweaveStepTable* stepTable;
    uint8_t stepTableReserved[8];
    uint8_t stripMarker;                     // the library expects 1 here
    int64_t colorStripPercent;
    uint8_t colorStripReserved[8];
    int64_t printColors;
    int64_t printColorMap[kBandweaveMaxPrintColors]; // 0, 1, ... printColors - 1
    uint8_t printColorMapReserved[25];
    uint8_t jumpMarker;                      // the library expects 1 here
    uint8_t jumpReserved;
    uint8_t jumpEmptyX;
    uint8_t brokenPinsReserved[8212];
    uint32_t brokenPins;
    int32_t brokenPinHead[kBandweaveMaxBrokenPins];
    int32_t brokenPinColor[kBandweaveMaxBrokenPins];
    int32_t brokenPinLine[kBandweaveMaxBrokenPins];
    uint8_t imageJob;
    uint8_t openUVFunction;
    double UVRightXOffsetInch;
    double UVLeftXOffsetInch;
    double UVMinYStepInch;
    uint8_t reversePrint;
    uint8_t openMultiPassLayer;
    uint32_t passLayerNumber;
    uint8_t openInkGroupPassLayer[kBandweaveMaxPassLayerRows][kBandweavePassLayers];
    uint8_t tailReserved[32];
};

static_assert(std::is_trivial<BandweaveStepTable>::value && std::is_standard_layout<BandweaveStepTable>::value,
              "the step table is handed over as raw bytes");
static_assert(std::is_trivial<BandweaveInputParams>::value && std::is_standard_layout<BandweaveInputParams>::value,
              "the input record is handed over as raw bytes");
static_assert(sizeof(void*) == 8 && sizeof(double) == 8, "the library's records are those of a 64-bit build");

static_assert(sizeof(BandweaveStepTable) == 0x1A03420, "step table size");
static_assert(offsetof(BandweaveStepTable, stepDots) == 0x18);
static_assert(offsetof(BandweaveStepTable, stepReserved) == 0x818);
static_assert(offsetof(BandweaveStepTable, stepDir) == 0x1018);
static_assert(offsetof(BandweaveStepTable, useCustNozzleRange) == 0x1418);
static_assert(offsetof(BandweaveStepTable, useCustSoften) == 0x180141C);

static_assert(sizeof(BandweaveInputParams) == 0x1690D8, "input record size");
static_assert(offsetof(BandweaveInputParams, inkGroupYOffset) == 0x2018);
static_assert(offsetof(BandweaveInputParams, headChanXAlignR_to_L) == 0x93830);
static_assert(offsetof(BandweaveInputParams, boardHeadOrder) == 0xD3A80);
static_assert(offsetof(BandweaveInputParams, jumpEmpty) == 0xF3A80);
static_assert(offsetof(BandweaveInputParams, startDir) == 0xF3A84);
static_assert(offsetof(BandweaveInputParams, zeroXOffsetRasterPos) == 0xF3A90);
static_assert(offsetof(BandweaveInputParams, bidiXAlign) == 0xF3B28);
static_assert(offsetof(BandweaveInputParams, headOverlapZoneSoftenDots) == 0xFEB50);
static_assert(offsetof(BandweaveInputParams, stepTable) == 0x106B70);
static_assert(offsetof(BandweaveInputParams, stripMarker) == 0x106B80);
static_assert(offsetof(BandweaveInputParams, colorStripPercent) == 0x106B88);
static_assert(offsetof(BandweaveInputParams, printColorMap) == 0x106BA0);
static_assert(offsetof(BandweaveInputParams, jumpMarker) == 0x109BB9);
static_assert(offsetof(BandweaveInputParams, jumpEmptyX) == 0x109BBB);
static_assert(offsetof(BandweaveInputParams, brokenPins) == 0x10BBD0);
static_assert(offsetof(BandweaveInputParams, brokenPinLine) == 0x11F454);
static_assert(offsetof(BandweaveInputParams, imageJob) == 0x129094);
static_assert(offsetof(BandweaveInputParams, UVRightXOffsetInch) == 0x129098);
static_assert(offsetof(BandweaveInputParams, passLayerNumber) == 0x1290B4);
static_assert(offsetof(BandweaveInputParams, openInkGroupPassLayer) == 0x1290B8);
