#include "EkPrintMgr.h"

#include "EkPrintMgrImp.h"

EkPrintMgr::EkPrintMgr(QObject* parent) : QObject(parent), m_imp(std::make_unique<EkPrintMgrImp>()) {}

EkPrintMgr::~EkPrintMgr() = default;

bool EkPrintMgr::LoadStore() { return false; }
int EkPrintMgr::AddTask(PrintTaskItem&) { return -1; }
bool EkPrintMgr::EraseTask(int) { return false; }
bool EkPrintMgr::MoveTask(int, int) { return false; }
bool EkPrintMgr::ClearTasks() { return false; }
bool EkPrintMgr::SaveTasks() { return false; }
bool EkPrintMgr::SetCount(int, int32_t) { return false; }
bool EkPrintMgr::SetCopyCountX(int, int32_t) { return false; }
bool EkPrintMgr::SetCopyPaddingXmm(int, double) { return false; }
bool EkPrintMgr::SetCopyPaddingYmm(int, double) { return false; }
void EkPrintMgr::SetAutoRemoveAfterFinish(bool) {}
bool EkPrintMgr::GetAutoRemoveAfterFinish() const { return m_imp->AutoRemoveAfterFinish; }
const std::vector<PrintTaskItem>& EkPrintMgr::GetTasks() const { return m_imp->m_tasks; }
PrintTaskItem* EkPrintMgr::GetTask(int) { return nullptr; }
PrintTaskItem* EkPrintMgr::FindTask(const PrintTaskItem&, int&) { return nullptr; }
int EkPrintMgr::FindTaskIndex(const PrintTaskItem&) const { return -1; }
bool EkPrintMgr::UpdateTaskFinish(const PrintTaskItem&, int32_t, int32_t) { return false; }
void EkPrintMgr::ClearLogs() {}
const std::vector<PrintTaskLogItem>& EkPrintMgr::GetLogs() const { return m_imp->m_logs; }
PrintTaskLogItem* EkPrintMgr::GetLog(int) { return nullptr; }
