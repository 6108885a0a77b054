#pragma once
// The state behind EkPrintMgr: the task list, the print log in memory, and
// the files they are kept in. Split by concern: EkPrintMgrImp.cpp holds the
// task file and the PRN header, EkPrintLog.cpp the print log database.
#include "PrintTaskItem.h"

#include <QDir>
#include <QSqlDatabase>
#include <QString>

#include <string>
#include <vector>

class EkPrintMgrImp {
public:
    // The print log keeps at most this many entries in memory.
    static constexpr int kMaxLogItems = 1000;
    // The connection every store shares.
    static constexpr const char* kLogConnection = "print_task_log";

    EkPrintMgrImp();

    // ---- task file ------------------------------------------------------------
    // False for an empty path or a file that is not the task file's JSON (the
    // list is then unchanged; `damaged`, when given, is set for a file that
    // is there but cannot be read or is not the task file's JSON); a missing
    // file is true and changes nothing.
    bool LoadFrom(const std::string& path, bool* damaged = nullptr);
    // False without writing while m_taskFileHeld is set.
    bool SaveTo(const std::string& path);
    // Moves a task file that could not be read aside, into the same folder
    // under its name followed by ".damaged-" and the local time
    // (yyyyMMdd-HHmmss), never over another file. The new path; empty when
    // it could not be moved.
    static std::string SetAsideDamaged(const std::string& path);
    // Reads the X and Y resolution, colour count and size from the PRN
    // header of task.FilePath and sets the task ready. False, the task
    // untouched, when the file cannot be opened.
    static bool ReadPrnHeader(PrintTaskItem& task);
    // A random UUID as 32 lower-case hex digits.
    static std::string NewUuid();

    // ---- print log --------------------------------------------------------------
    // One entry for the task, with a TaskState code: 3 for a finished copy.
    bool MakeLogItem(const PrintTaskItem& task, int32_t state);
    // Stores every entry not stored yet. False when any is left unstored
    // (it waits for the next call).
    bool SaveLogToDB();
    // Drops the oldest stored entries until at most `limit` are left; when
    // only unstored ones are left and still too many, the oldest of those.
    void TrimStoredLogs(std::size_t limit);
    // The database took entries: a run of drops, if one was going, ends
    // with its count in the log.
    void EndLogDropRun();
    bool LoadLogFromDB();
    // Drops table print_log, then empties the list and deletes the log file;
    // false, all left as it was, when the database refuses.
    bool DeleteLogs(const std::string& logFilePath);
    QSqlDatabase GetDB();

    std::vector<PrintTaskItem> m_tasks; // table order
    std::vector<PrintTaskLogItem> m_logs; // oldest first
    // Entries dropped unstored since the database last took any.
    std::size_t m_logsDropped = 0;
    bool AutoRemoveAfterFinish = false;
    // A damaged task file that could not be set aside: it is the only copy
    // of the queue it held, so no save of this run replaces it.
    bool m_taskFileHeld = false;
    QString m_logDbPath; // absolute path of "print_log.db"
    QDir m_storeDir;     // "db/print_task" in the working folder
};
