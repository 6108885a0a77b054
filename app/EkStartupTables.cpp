/*
 * Gives storage to the shared print paths, pattern and board lists and configuration tables, which
 * all start empty; the row tag, not the position here, decides when each is built.
 */
#include "EkStartupTables.h"

EK_STARTUP_ROW(PrintTasksPath) std::string g_printTasksPath;
EK_STARTUP_ROW(PrintTasksLogPath) std::string g_printTasksLogPath;

// Row 16 gets priority 1000 + 10 * 16 = 1160 and its mark 1161, so the mark follows the vector.
EK_STARTUP_ROW(PatternSteps) std::vector<uint32_t> g_patternSteps;
EK_STARTUP_ROW(PatternBits) std::vector<uint32_t> g_patternBits;
EK_STARTUP_ROW(BoardThreads) std::vector<SwathThread_info> g_boardThreads;

EK_STARTUP_ROW(AlignCoverDots) std::vector<std::vector<int>> g_alignCoverDots;
EK_STARTUP_ROW(AlignHeadChro1) std::vector<std::vector<int>> g_alignHeadChro1;
EK_STARTUP_ROW(AlignHeadChro2) std::vector<std::vector<int>> g_alignHeadChro2;

// Keep one tag to a source line: the mark's name comes from __LINE__, so two on one line would
// clash.
EK_STARTUP_ROW(ModBoardHeads) std::vector<std::vector<int>> g_modBoardHeads;
EK_STARTUP_ROW(ModBoardHeadOrder) std::vector<std::vector<int>> g_modBoardHeadOrder;
EK_STARTUP_ROW(ModFormatSetting) std::vector<std::vector<int>> g_modFormatSetting;
EK_STARTUP_ROW(ModInkGroupYOffset) std::vector<std::vector<double>> g_modInkGroupYOffset;
