#pragma once
// What the print process gathers before it fills the pass/format input
// record: the values that come from the image print mode even when a pattern
// print loads the pattern mode afterwards, and how the job was prepared.
#include <string>
#include <vector>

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
