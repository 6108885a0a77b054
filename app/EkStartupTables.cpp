#include "EkStartupTables.h"

// One translation unit, so the definition order below is the construction
// order and its reverse the destruction order.
std::string g_printTasksPath;
std::string g_printTasksLogPath;

std::vector<int32_t> g_patternSteps;
std::vector<uint32_t> g_patternBits;

std::vector<std::vector<int>> g_alignCoverDots;
std::vector<std::vector<int>> g_alignHeadChro1;
std::vector<std::vector<int>> g_alignHeadChro2;

std::vector<std::vector<int>> g_modBoardHeads;
std::vector<std::vector<int>> g_modBoardHeadOrder;
std::vector<std::vector<int>> g_modFormatSetting;
std::vector<std::vector<double>> g_modInkGroupYOffset;
