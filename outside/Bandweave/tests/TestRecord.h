#pragma once

// Small, valid input records for the tests, on the heap and zero-filled the
// way the print engine makes them: every field not set here stays 0.

#include "EkBandweaveParams.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace bwtest {

struct RecordShape {
    int boards = 1;
    int headsPerBoard = 1;
    int colors = 4;              // PRN planes, and colour rows per head
    int64_t width = 16;          // pixels
    int64_t bytesPerLine = 4;    // 2-bit pixels: 4 a byte
    int64_t cover = 4;           // nozzles per colour row
    int64_t headType = 0;
    int64_t prnXDPI = 720;
    int64_t passXDPI = 720;
    int64_t passBits = 2;
    bool jumpEmpty = false;
    bool bidi = false;
    uint32_t startDir = 0;
};

// Head b × headsPerBoard + j sits on board b; every head prints plane c
// with its colour row c.
inline std::unique_ptr<BandweaveInputParams> makeRecord(const RecordShape& s = {})
{
    std::unique_ptr<BandweaveInputParams> r(new BandweaveInputParams());
    const int heads = s.boards * s.headsPerBoard;
    r->passDivideTimes = 1;
    r->inkGroupsSum = s.colors;
    for (int c = 0; c < s.colors; ++c)
        r->inkGroupPrnColor[c] = c;
    r->inkGroupYCoverRange = s.cover;
    r->headType = s.headType;
    r->headsSum = heads;
    r->headColors = s.colors;
    for (int h = 0; h < heads; ++h) {
        for (int c = 0; c < s.colors; ++c) {
            r->headColorInkGroupOrder[h][c] = c;
            r->headColorEffectYCoverRange[h][c] = s.cover;
        }
    }
    r->prnXDPI = s.prnXDPI;
    r->passXDPI = s.passXDPI;
    r->prnYDPI = 720;
    r->prnBits = 1;
    r->passBits = s.passBits;
    r->prnColors = s.colors;
    r->prnWidth = s.width;
    r->prnBytesPerLine = s.bytesPerLine;
    r->boardsSum = s.boards;
    for (int b = 0; b < s.boards; ++b) {
        r->boardHeads[b] = s.headsPerBoard;
        for (int j = 0; j < s.headsPerBoard; ++j)
            r->boardHeadOrder[b][j] = b * s.headsPerBoard + j;
    }
    r->jumpEmpty = s.jumpEmpty ? 1 : 0;
    r->bidiPrint = s.bidi ? 1 : 0;
    r->startDir = s.startDir;
    r->stripMarker = 1;
    r->jumpMarker = 1;
    r->imageJob = 1;
    return r;
}

// The step table the print engine makes for small-step printing: with yr
// PRN lines per nozzle pitch, small steps of small × yr + 1 lines, every
// yr-th step the large one.
inline std::unique_ptr<BandweaveStepTable> makeImageStepTable(int64_t cover, int64_t yr, int64_t small,
                                                              int64_t reserve = 0)
{
    std::unique_ptr<BandweaveStepTable> t(new BandweaveStepTable());
    t->periodPasses = kBandweavePeriodPasses;
    t->periodCount = -1;
    t->startYStep = (cover - reserve - small * yr - 1) * yr + 1;
    for (int k = 0; k < kBandweavePeriodPasses; ++k) {
        t->stepDots[k] = (k + 1) % yr == 0 ? t->startYStep : small * yr + 1;
        t->stepDir[k] = k % 2;
    }
    return t;
}

// A pattern's table: `passes` passes of `cover` lines each, then the end.
inline std::unique_ptr<BandweaveStepTable> makePatternStepTable(int64_t cover, int passes)
{
    std::unique_ptr<BandweaveStepTable> t(new BandweaveStepTable());
    t->periodPasses = passes;
    t->periodCount = 1;
    t->startYStep = cover;
    for (int k = 0; k < passes; ++k) {
        t->stepDots[k] = cover;
        t->stepDir[k] = 1;
    }
    return t;
}

} // namespace bwtest
