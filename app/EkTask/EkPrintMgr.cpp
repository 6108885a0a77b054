#include "EkPrintMgr.h"

#include "EkPrintMgrImp.h"
#include "EkStartupTables.h"
#include "platform/DrivePath.h"

#include <QFileInfo>

#include <algorithm>
#include <limits>

EkPrintMgr::EkPrintMgr(QObject* parent)
    : QObject(parent)
    , m_imp(std::make_unique<EkPrintMgrImp>())
{
    if (g_printTasksPath.empty()) {
        g_printTasksPath = m_imp->m_storeDir.absoluteFilePath(QStringLiteral("PrintTasks.json")).toStdString();
        g_printTasksLogPath = m_imp->m_storeDir.absoluteFilePath(QStringLiteral("PrintTasksLog.json")).toStdString();
    }
}

EkPrintMgr::~EkPrintMgr() = default;

bool EkPrintMgr::LoadStore(TaskFileDamage* damage)
{
    bool damaged = false;
    bool loaded = m_imp->LoadFrom(g_printTasksPath, &damaged);
    if (damaged) {
        // The queue it held is not lost with the next save: it is moved
        // aside before anything is written.
        const std::string keptAs = EkPrintMgrImp::SetAsideDamaged(g_printTasksPath);
        m_imp->m_taskFileHeld = keptAs.empty();
        if (damage != nullptr)
            *damage = TaskFileDamage{true, g_printTasksPath, keptAs};
    }
    if (loaded)
        loaded = m_imp->LoadLogFromDB();

    std::vector<PrintTaskItem>& tasks = m_imp->m_tasks;
    tasks.erase(std::remove_if(tasks.begin(), tasks.end(),
                               [](const PrintTaskItem& task) {
                                   return !QFileInfo(QString::fromStdString(plat::mapDrivePath(task.FilePath))).isFile();
                               }),
                tasks.end());
    for (PrintTaskItem& task : tasks) {
        if (task.Uuid.empty())
            task.Uuid = EkPrintMgrImp::NewUuid();
    }
    return loaded;
}

int EkPrintMgr::AddTask(PrintTaskItem& task)
{
    if (m_imp->m_tasks.size() > static_cast<std::size_t>(kMaxTasks))
        return -1;
    if (!EkPrintMgrImp::ReadPrnHeader(task))
        return -1;
    task.Uuid = EkPrintMgrImp::NewUuid();
    m_imp->m_tasks.push_back(task);
    return static_cast<int>(m_imp->m_tasks.size()) - 1;
}

bool EkPrintMgr::EraseTask(int index)
{
    if (GetTask(index) == nullptr)
        return false;
    m_imp->m_tasks.erase(m_imp->m_tasks.begin() + index);
    return true;
}

bool EkPrintMgr::MoveTask(int from, int to)
{
    if (GetTask(from) == nullptr || GetTask(to) == nullptr)
        return false;
    if (from == to)
        return true;
    std::vector<PrintTaskItem>& tasks = m_imp->m_tasks;
    PrintTaskItem moved = tasks[static_cast<std::size_t>(from)];
    tasks.erase(tasks.begin() + from);
    tasks.insert(tasks.begin() + to, std::move(moved));
    return true;
}

template <typename Change>
bool EkPrintMgr::ChangeAndSave(Change change)
{
    // The whole list is copied: it is at most about two thousand records,
    // and a save rewrites the whole file anyway.
    std::vector<PrintTaskItem> before = m_imp->m_tasks;
    const bool autoRemoveBefore = m_imp->AutoRemoveAfterFinish;
    change();
    if (SaveTasks())
        return true;
    m_imp->m_tasks = std::move(before);
    m_imp->AutoRemoveAfterFinish = autoRemoveBefore;
    return false;
}

bool EkPrintMgr::ClearTasks()
{
    if (m_imp->m_tasks.empty())
        return true;
    return ChangeAndSave([this] { m_imp->m_tasks.clear(); });
}

bool EkPrintMgr::SaveTasks()
{
    return m_imp->SaveTo(g_printTasksPath);
}

bool EkPrintMgr::EraseTasks(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return ChangeAndSave([this, &sorted] {
        // From the highest row down, so the lower rows keep their places.
        for (auto it = sorted.crbegin(); it != sorted.crend(); ++it)
            EraseTask(*it);
    });
}

bool EkPrintMgr::MoveTasksToTop(const std::vector<int>& rows)
{
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    return ChangeAndSave([this, &sorted] {
        for (int row : sorted)
            MoveTask(row, 0);
    });
}

namespace {

// The setters' common rule: out of range is false, an equal value is true
// without a save, anything else is stored and saved; a value the file
// refuses is not kept in memory either, or it would print in this run and
// be gone in the next.
template <typename T>
bool SetTaskValue(EkPrintMgr& mgr, int index, T PrintTaskItem::*field, T value)
{
    PrintTaskItem* task = mgr.GetTask(index);
    if (task == nullptr)
        return false;
    if (task->*field == value)
        return true;
    const T stored = task->*field;
    task->*field = value;
    if (mgr.SaveTasks())
        return true;
    // The save touches no list entry: the pointer still holds.
    task->*field = stored;
    return false;
}

} // namespace

bool EkPrintMgr::SetCount(int index, int32_t count)
{
    return IsTaskCopyCount(count) && SetTaskValue(*this, index, &PrintTaskItem::Count, count);
}

bool EkPrintMgr::SetCopyCountX(int index, int32_t count)
{
    return IsTaskCopyCount(count) && SetTaskValue(*this, index, &PrintTaskItem::CopyCountX, count);
}

bool EkPrintMgr::SetCopyPaddingXmm(int index, double mm)
{
    return IsTaskCopyPadding(mm) && SetTaskValue(*this, index, &PrintTaskItem::CopyPaddingXmm, mm);
}

bool EkPrintMgr::SetCopyPaddingYmm(int index, double mm)
{
    return IsTaskCopyPadding(mm) && SetTaskValue(*this, index, &PrintTaskItem::CopyPaddingYmm, mm);
}

bool EkPrintMgr::SetAutoRemoveAfterFinish(bool on)
{
    if (m_imp->AutoRemoveAfterFinish == on)
        return true;
    return ChangeAndSave([this, on] { m_imp->AutoRemoveAfterFinish = on; });
}

bool EkPrintMgr::GetAutoRemoveAfterFinish() const
{
    return m_imp->AutoRemoveAfterFinish;
}

const std::vector<PrintTaskItem>& EkPrintMgr::GetTasks() const
{
    return m_imp->m_tasks;
}

PrintTaskItem* EkPrintMgr::GetTask(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_imp->m_tasks.size())
        return nullptr;
    return &m_imp->m_tasks[static_cast<std::size_t>(index)];
}

PrintTaskItem* EkPrintMgr::FindTask(const PrintTaskItem& task, int& index)
{
    const int found = FindTaskIndex(task);
    if (found < 0)
        return nullptr;
    index = found;
    return &m_imp->m_tasks[static_cast<std::size_t>(found)];
}

int EkPrintMgr::FindTaskIndex(const PrintTaskItem& task) const
{
    if (task.Uuid.empty())
        return -1;
    const std::vector<PrintTaskItem>& tasks = m_imp->m_tasks;
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (tasks[i].Uuid == task.Uuid)
            return static_cast<int>(i);
    }
    return -1;
}

bool EkPrintMgr::UpdateTaskFinish(const PrintTaskItem& task, int32_t finished, int32_t state, FinishStored* stored)
{
    if (stored != nullptr)
        *stored = FinishStored{};
    // `task` may be the list's own entry, which the removal below destroys:
    // everything after the look-up works on the list by index.
    const int index = FindTaskIndex(task);
    if (index < 0)
        return false;
    std::vector<PrintTaskItem>& tasks = m_imp->m_tasks;
    PrintTaskItem& entry = tasks[static_cast<std::size_t>(index)];
    if (entry.TaskState == state && finished == 0)
        return true;

    // Held inside an int32 however many reports come: the sum must never
    // wrap to a count of copies still to print.
    const int64_t sum = static_cast<int64_t>(entry.FinishCount) + finished;
    entry.FinishCount = static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                                 std::numeric_limits<int32_t>::max()));
    // A job that failed or was stopped has its own entry in the log, once
    // as it ends: it is no finished copy, and it is not lost either.
    const bool unfinishedEnd =
        (state == E_TaskState_Failed || state == E_TaskState_Stopped) && entry.TaskState != state;
    entry.TaskState = state;
    bool logged = false;
    if (finished > 0) {
        for (int32_t copy = 0; copy < finished; ++copy)
            m_imp->MakeLogItem(entry, E_TaskState_Finished);
        logged = true;
    }
    if (unfinishedEnd) {
        m_imp->MakeLogItem(entry, state);
        logged = true;
    }
    if (finished > 0 && entry.FinishCount >= entry.Count && m_imp->AutoRemoveAfterFinish)
        tasks.erase(tasks.begin() + index);

    // The log row of a printed copy does not wait for the task file: with
    // the file refused the count is lost at the next start, and the log is
    // then the one record that the copy was printed.
    const bool tasksSaved = SaveTasks();
    const bool logSaved = !logged || m_imp->SaveLogToDB();
    if (stored != nullptr)
        *stored = FinishStored{tasksSaved, logSaved};
    return tasksSaved && logSaved;
}

bool EkPrintMgr::ClearLogs()
{
    return m_imp->DeleteLogs(g_printTasksLogPath);
}

const std::vector<PrintTaskLogItem>& EkPrintMgr::GetLogs() const
{
    return m_imp->m_logs;
}

PrintTaskLogItem* EkPrintMgr::GetLog(int index)
{
    if (index < 0 || static_cast<std::size_t>(index) >= m_imp->m_logs.size())
        return nullptr;
    return &m_imp->m_logs[static_cast<std::size_t>(index)];
}
