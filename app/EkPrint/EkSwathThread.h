#pragma once
// The board threads of a print: one ReadSwathProc per controller board opens
// the job on its board, then takes that board's swaths out of the
// pass/format library, widens each by a margin of columns, works out the Y
// feed and sends it as a swath command with its data.
//
// The threads never read the print-mode document: several of them would
// reload it at once while the others read it. The print process takes one
// view of what they need (EkSwathJob) before it starts them; they only read
// it afterwards.
#include "EkPrintJobProperty.h"

#include <cstdint>
#include <vector>

// What the board threads read of one loaded print mode.
struct EkSwathModeView {
    bool loaded = false;           // false: the print mode could not be loaded
    int headCount = -1;            // "headCount"
    int passYDPI = -1;             // "passYDPI"
    int inkGroupYCoverRange = -1;  // "inkGroupYCoverRange"
    std::vector<double> inkGroupYOffset;        // mm, one value an ink group
    std::vector<std::vector<int>> headCoverDots; // one row an overlap zone

    // Reads the print mode as it is loaded now.
    static EkSwathModeView FromLoadedMode();
};

// What the print process hands its board threads, besides the class-wide
// state of EkPrintPro.
struct EkSwathJob {
    bool hasHeader = false;
    EkMTPrintJobProperty header{}; // the current job header at the start
    // The print mode the job was prepared with (the pattern mode for a
    // pattern print): what the print start's Y spacing reads.
    EkSwathModeView startMode;
    // The image print mode, which the swath loop reads.
    EkSwathModeView loopMode;
};

// Replaces the view; only while no board thread runs.
void SetSwathJob(const EkSwathJob& job);
const EkSwathJob& GetSwathJob();

// Bytes of one column of swath data for one head, by head type. A type the
// table does not hold takes the natural column size the head-data formatter
// gives it; 0 for a type neither knows. The table is built once, on first use
// (or at start-up through BuildHeadTypeColumnTable), and never changes.
void BuildHeadTypeColumnTable();
int GetHeadTypeColumnBytes(int headType);

// The thread function of one board; `info` is its SwathThread_info, alive
// until the print process has waited for the thread. Always 0.
unsigned ReadSwathProc(void* info);

// Y offset in mm of the heads "print.head.sel" selects (the smallest).
double GetYoffsetWhenSelectHead();
// Y span in mm of the first two heads when white prints first.
double GetWhiteOrderYSpan();
// The feed in Y motor steps after pattern swath `swathOrder` (from 1); 0 past
// the pattern's step list. `stepDots` gets the list value used.
unsigned calcPatternStep(unsigned swathOrder, int alignStep, unsigned& stepDots);

// ---- the rules of one swath, apart from the thread for their tests --------

// A swath's positions as the library gives them; Widen moves them out by up
// to 128 columns a side and says how many columns the data moves back.
struct EkSwathSpan {
    int64_t start = 0, stop = 0, nextStart = 0, nextStop = 0;
};
int64_t WidenSwath(EkSwathSpan& span);

// The bytes sent for a swath of `size` bytes (rounded up to 320) with the
// print mode's reserve slices; false when the values give no length.
bool SwathLengthWithReserve(int headType, int64_t size, int64_t reserveSlices, int headCount, int64_t& length);

// The feed after a swath of an image print, in Y motor steps.
uint32_t NormalSwathStep(int64_t stepDots, int alignStep, uint32_t ydpi);

// The feed of pattern swath n (from 1) by the pattern kind; `off` the ink
// groups' Y offsets, `vs` "align.vert.space" as the thread reads it, H the
// head count (at least 1).
uint32_t PatternSwathStep(unsigned n, int alignStep, uint32_t ydpi, int patternKind, int headCount,
                          const std::vector<double>& off, const std::vector<int16_t>& vs);
