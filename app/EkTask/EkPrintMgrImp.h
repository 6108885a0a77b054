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
    // list is then unchanged); a missing file is true and changes nothing.
    bool LoadFrom(const std::string& path);
    bool SaveTo(const std::string& path);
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
    // Drops the oldest stored entries until at most `limit` are left, or
    // only unstored ones.
    void TrimStoredLogs(std::size_t limit);
    bool LoadLogFromDB();
    void DeleteLogs(const std::string& logFilePath);
    QSqlDatabase GetDB();

    std::vector<PrintTaskItem> m_tasks; // table order
    std::vector<PrintTaskLogItem> m_logs; // oldest first
    bool AutoRemoveAfterFinish = false;
    QString m_logDbPath; // absolute path of "print_log.db"
    QDir m_storeDir;     // "db/print_task" in the working folder
};
