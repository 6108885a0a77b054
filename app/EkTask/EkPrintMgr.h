#pragma once
// The print task store: the operator's queue of print tasks in table order,
// saved to "db/print_task/PrintTasks.json" after every change that says so,
// and the print log of finished copies kept in "db/print_task/print_log.db".
//
// The task table (PrintTaskTableDlg) owns the one instance and is its only
// caller; everything runs on the GUI thread and nothing is locked.
//
// Indexes are zero-based list positions, which are the table's rows. Pointers
// handed out point into the lists and stay valid until the list next changes.
#include "PrintTaskItem.h"

#include <QObject>

#include <memory>
#include <string>
#include <vector>

class EkPrintMgrImp;

class EkPrintMgr : public QObject {
    Q_OBJECT
public:
    // The list refuses a task once it holds more than this many.
    static constexpr int kMaxTasks = 2000;

    // The first instance fixes the program-wide paths of the task file and
    // the log file in the working folder's "db/print_task".
    explicit EkPrintMgr(QObject* parent = nullptr);
    // Frees both lists without saving.
    ~EkPrintMgr() override;

    // A task file found at start-up that could not be read.
    struct TaskFileDamage {
        bool damaged = false;
        std::string file;   // the task file
        std::string keptAs; // where it was set aside; empty when it could not be moved
    };
    // Start-up: the task file, then (only when it was read) the print log;
    // then drops tasks whose files are gone and gives every task without a
    // Uuid a new one, without saving. True when both loads succeeded.
    // A task file that is there but cannot be read is set aside under a name
    // that says so before anything is written (the queue starts empty); one
    // that cannot be set aside is never written over in this run, so every
    // save fails. `damage`, when given, tells which happened.
    bool LoadStore(TaskFileDamage* damage = nullptr);

    // Reads the file's PRN header into `task`, gives it a new Uuid and
    // appends a copy. The new index; -1 when the list is full or the file
    // cannot be read. Does not save.
    int AddTask(PrintTaskItem& task);
    // These two do not save either.
    bool EraseTask(int index);
    bool MoveTask(int from, int to);
    // Removes every task and saves; true without saving on an empty list.
    bool ClearTasks();
    bool SaveTasks();

    // The operator's changes of the queue. Each one is saved, and one that
    // the task file refuses is undone: the list in memory stays what the
    // file holds, so the queue shown is the queue the next start finds.
    // Rows out of range are left out. True when saved (or nothing changed).
    // Erases the tasks at those rows.
    bool EraseTasks(const std::vector<int>& rows);
    // Moves the tasks at those rows to the top, each in ascending row order
    // to index 0 (the lowest one ends first).
    bool MoveTasksToTop(const std::vector<int>& rows);

    // False when the index is out of range or the value cannot be saved
    // (the task keeps its stored value then); true without saving when the
    // value is already there; else true once saved.
    bool SetCount(int index, int32_t count);
    bool SetCopyCountX(int index, int32_t count);
    bool SetCopyPaddingXmm(int index, double mm);
    bool SetCopyPaddingYmm(int index, double mm);

    // Saves only when the value changes; false, and the flag as it was, when
    // that save fails.
    bool SetAutoRemoveAfterFinish(bool on);
    bool GetAutoRemoveAfterFinish() const;

    const std::vector<PrintTaskItem>& GetTasks() const;
    PrintTaskItem* GetTask(int index);
    // The task with the record's Uuid (byte equality; an empty one matches
    // nothing). `index` is set only on a match.
    PrintTaskItem* FindTask(const PrintTaskItem& task, int& index);
    int FindTaskIndex(const PrintTaskItem& task) const;

    // Progress of the task with the record's Uuid: adds `finished` (may be
    // negative) to its FinishCount, sets its state, logs one entry per
    // finished copy, removes it when it is done and auto-removal is on, and
    // saves. A state of failed or stopped that the task did not have yet is
    // a job that ended without finishing: it gets one log entry of that
    // state. The record may point into the list itself.
    // The task file and the print log are separate stores: each is written
    // whatever became of the other. What happened stays in memory when
    // either cannot be stored (copies that were printed stay counted for this
    // run; log entries wait for the next store); `stored`, when given, says
    // which store took it. True when the task was found and everything that
    // changed was stored.
    struct FinishStored {
        bool tasks = true; // the task file
        bool log = true;   // the print log database
    };
    bool UpdateTaskFinish(const PrintTaskItem& task, int32_t finished, int32_t state,
                          FinishStored* stored = nullptr);

    // Drops table print_log, then empties the log and deletes
    // "PrintTasksLog.json". False, with the log as it was, when the database
    // refuses: the log shown stays what the next start reads.
    bool ClearLogs();
    // Oldest first.
    const std::vector<PrintTaskLogItem>& GetLogs() const;
    PrintTaskLogItem* GetLog(int index);

private:
    // Runs a change of the list (or the flag) and saves; a failed save puts
    // both back as they were before the change.
    template <typename Change>
    bool ChangeAndSave(Change change);

    std::unique_ptr<EkPrintMgrImp> m_imp;
};
