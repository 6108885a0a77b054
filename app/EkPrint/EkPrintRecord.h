#pragma once
// What the print process gathers before it fills the pass/format input
// record: the values that come from the image print mode even when a pattern
// print loads the pattern mode afterwards, and how the job was prepared.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BandweaveInputParams;
struct BandweaveStepTable;

namespace plat {
struct UserMessage;
}

struct EkRecordSources {
    bool pattern = false;       // an alignment pattern prints
    bool modeFromFiles = false; // the print mode and print-parameter document came from given paths
    std::string modePath;       // that print-mode file, when modeFromFiles
    // The image print mode's "formatSetting".
    std::vector<int> formatSetting;
    // The image print mode's ink-group Y offsets, millimetres.
    std::vector<double> inkGroupYOffsetMM;
    // "align.head.xOffset" in millimetres, one value a head.
    std::vector<double> headXOffsetMM;
};

// The record as it goes to the library, written to the log just before the
// start so a job that prints wrongly can be traced to the values it got.
// table is the step table the record points to, or the one built for the
// job when it points to none; inkGroups is the number of the mode's ink
// groups.
void LogInputRecord(const BandweaveInputParams& record, const BandweaveStepTable* table, std::size_t inkGroups);

// Bytes of head data one head needs in one swath column for the record: every
// colour row of the head, each of the record's cover range of nozzles, at the
// pass's bits a nozzle (1 or 2), packed one after another as the library
// packs them.
int64_t HeadColumnBytesNeeded(const BandweaveInputParams& record);

// Whether the finished record can print, judged on the table the library
// reads (the ink-order rules replace the print mode's own for patterns, the
// override and machines of at most two heads):
//  - every colour row of every head prints one of the mode's ink groups
//    (0 to inkGroupsSum - 1) or none (-1); modeOrder is the print mode's
//    "headColorInkGroupOrder", which tells whether a wrong group came from
//    the mode or from the machine's ink slots;
//  - with checkHeadType, the record's head type has a column size and it
//    holds HeadColumnBytesNeeded: the library leaves out what does not fit,
//    so whole colour planes would reach no board. modeName names the mode.
// Refused: false, a critical log line and `message` for the operator.
bool CheckRecordPrintable(const BandweaveInputParams& record, const std::vector<std::vector<int>>& modeOrder,
                          const std::string& modeName, bool checkHeadType, plat::UserMessage* message);

// Head colours whose ink group reads a plane the job's file does not have
// (at or past its colour count, or below 0) print nothing. The notice names
// those colours for the operator (empty when there are none); the print
// goes on.
plat::UserMessage MissingPlanesNotice(const BandweaveInputParams& record);

// Whether the heads left to the job put ink down, judged on the finished
// record:
//  - an image job's head choice ("print.head.sel") on a mode of one board
//    names no head past the mode's (print start would name that head);
//  - for a file of lines (fileLines above 0), some board carries a head of
//    the mode, and one of its colours prints a plane the file has (a
//    pattern's own planes always).
// Refused: false, a critical log line and `message` for the operator;
// modeName names the mode.
bool CheckHeadsPrint(const BandweaveInputParams& record, int64_t fileLines, const std::string& modeName,
                     plat::UserMessage* message);
