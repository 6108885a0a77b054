#pragma once
// What the print process gathers before it fills the pass/format input
// record: the values that come from the image print mode even when a pattern
// print loads the pattern mode afterwards, and how the job was prepared.
#include <cstddef>
#include <string>
#include <vector>

struct BandweaveInputParams;
struct BandweaveStepTable;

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
