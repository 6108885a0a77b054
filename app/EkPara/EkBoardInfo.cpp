#include "EkBoardInfo.h"

VersionInfo g_versionInfo{};
ParaInfo g_paraInfo{};

bool ReadVersionInfo(VersionInfo*) { return false; }
bool ReadParaInfo(ParaInfo*) { return false; }
bool ParseVersionInfo(const unsigned char*, std::size_t, VersionInfo*) { return false; }
bool ParseParaInfo(const unsigned char*, std::size_t, ParaInfo*) { return false; }
