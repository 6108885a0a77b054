#pragma once
// Process-wide tables shared between the print engine, the pattern
// generators and the calibration and print-mode configuration pages. They
// exist before main() and go away after it returns, in reverse order of
// their definitions in EkStartupTables.cpp; none of them is guarded by a
// lock, so only the GUI thread and the print task that owns a print touch
// them.
#include <cstdint>
#include <string>
#include <vector>

// Absolute paths of "PrintTasks.json" and "PrintTasksLog.json"; the first
// print manager fills them while they are empty.
extern std::string g_printTasksPath;
extern std::string g_printTasksLogPath;

// Pattern prints: the step value of each swath, and one bit per item.
extern std::vector<int32_t> g_patternSteps;
extern std::vector<uint32_t> g_patternBits;

// Calibration page: the head cover-dots table, and the two colour tables
// taken from bytes 0-63 and 64-127 of "align.head.chro" (four values a head).
extern std::vector<std::vector<int>> g_alignCoverDots;
extern std::vector<std::vector<int>> g_alignHeadChro1;
extern std::vector<std::vector<int>> g_alignHeadChro2;

// Print-mode configuration page; the first row of the Y offset table is what
// its save hands to EkParaSetter::SetInkGroupYOffset.
extern std::vector<std::vector<int>> g_modBoardHeads;
extern std::vector<std::vector<int>> g_modBoardHeadOrder;
extern std::vector<std::vector<int>> g_modFormatSetting;
extern std::vector<std::vector<double>> g_modInkGroupYOffset;
