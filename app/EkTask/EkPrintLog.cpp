#include "EkPrintMgrImp.h"

bool EkPrintMgrImp::MakeLogItem(const PrintTaskItem&) { return true; }
bool EkPrintMgrImp::SaveLogToDB() { return false; }
bool EkPrintMgrImp::LoadLogFromDB() { return false; }
void EkPrintMgrImp::DeleteLogs(const std::string&) {}
QSqlDatabase EkPrintMgrImp::GetDB() { return {}; }
