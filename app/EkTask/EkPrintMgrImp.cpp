#include "EkPrintMgrImp.h"

EkPrintMgrImp::EkPrintMgrImp() : m_storeDir(QStringLiteral("db/print_task")) {}

bool EkPrintMgrImp::LoadFrom(const std::string&) { return false; }
bool EkPrintMgrImp::SaveTo(const std::string&) { return false; }
bool EkPrintMgrImp::ReadPrnHeader(PrintTaskItem&) { return false; }
std::string EkPrintMgrImp::NewUuid() { return {}; }
