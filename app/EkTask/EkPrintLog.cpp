// The print log: one entry per finished copy, and one per job that failed
// or was stopped, kept in memory (at most kMaxLogItems, oldest first) and in
// table print_log of "print_log.db".
// Rows are only ever inserted; clearing the log drops the table.
#include "EkPrintMgrImp.h"


#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <iterator>
#include <vector>
#include <QtDebug>

namespace {

const char kCreateTable[] = "CREATE TABLE IF NOT EXISTS print_log (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                            "filename VARCHAR(100), filepath VARCHAR(2000), time_log VARCHAR(50), state INT)";
const char kInsertRow[] =
    "INSERT INTO print_log (filename,filepath,time_log,state) VALUES (:name,:path,:time,:state)";
const char kSelectRows[] = "SELECT id, filename, filepath, time_log, state FROM print_log ORDER BY id DESC LIMIT %d";
const char kDropTable[] = "DROP TABLE IF EXISTS print_log";

QByteArray ErrorText(const QSqlQuery& query)
{
    return query.lastError().text().toLocal8Bit();
}

} // namespace

QSqlDatabase EkPrintMgrImp::GetDB()
{
    const QString name = QString::fromLatin1(kLogConnection);
    if (QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.databaseName() == m_logDbPath) {
            if (!db.isOpen() && !db.open())
                qDebug("open db failed '%s'", m_logDbPath.toLocal8Bit().constData());
            return db;
        }
        // The process keeps one connection; a store in another folder (each
        // test has its own) moves it to its own file.
        db.close();
        QDir().mkpath(QFileInfo(m_logDbPath).absolutePath());
        db.setDatabaseName(m_logDbPath);
        if (!db.open())
            qDebug("open db failed '%s'", m_logDbPath.toLocal8Bit().constData());
        return db;
    }

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    QDir().mkpath(QFileInfo(m_logDbPath).absolutePath());
    db.setDatabaseName(m_logDbPath);
    if (!db.open())
        qDebug("open db failed '%s'", m_logDbPath.toLocal8Bit().constData());
    return db;
}

void EkPrintMgrImp::TrimStoredLogs(std::size_t limit)
{
    // Entries the database holds make room first: one still waiting for a
    // store is the one record of its copy. A database that keeps refusing
    // must not make the list grow for as long as the program runs, though:
    // past the limit the oldest waiting entries go too, and the log says so.
    while (m_logs.size() > limit) {
        const auto oldestStored = std::find_if(m_logs.begin(), m_logs.end(),
                                               [](const PrintTaskLogItem& entry) { return entry.Id != 0; });
        if (oldestStored == m_logs.end())
            break;
        m_logs.erase(oldestStored);
    }
    if (m_logs.size() <= limit)
        return;
    const std::size_t dropped = m_logs.size() - limit;
    m_logs.erase(m_logs.begin(), m_logs.begin() + static_cast<std::ptrdiff_t>(dropped));
    // While the database refuses, every finished copy drops one: a line
    // each would bury the log. The first drop of a run says so; the run's
    // end gives its count.
    if (m_logsDropped == 0)
        qWarning("print log: the database has not taken the newest %zu entries; the oldest of them are dropped "
                 "until it takes entries again",
                 limit + dropped);
    m_logsDropped += dropped;
}

void EkPrintMgrImp::EndLogDropRun()
{
    if (m_logsDropped == 0)
        return;
    qWarning("print log: the database takes entries again; %zu entries were dropped while it did not",
             m_logsDropped);
    m_logsDropped = 0;
}

bool EkPrintMgrImp::MakeLogItem(const PrintTaskItem& task, int32_t state)
{
    TrimStoredLogs(static_cast<std::size_t>(kMaxLogItems - 1));
    PrintTaskLogItem entry;
    entry.FileName = task.FileName;
    entry.FilePath = task.FilePath;
    entry.Timestamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")).toStdString();
    entry.Id = 0;
    entry.State = state;
    m_logs.push_back(std::move(entry));
    return true;
}

bool EkPrintMgrImp::SaveLogToDB()
{
    QSqlDatabase db = GetDB();
    if (!db.isValid())
        return false;
    bool allStored = true;
    bool tookAny = false;
    {
        QSqlQuery create(db);
        if (!create.exec(QString::fromLatin1(kCreateTable))) {
            qDebug("Error: Fail to create table. %s", ErrorText(create).constData());
            return false;
        }
        // One transaction for the lot: a job of many copies would otherwise
        // wait for the disk once per row. Entries that a failed insert left
        // behind go with the next store; until then the store is a failure.
        const bool inTransaction = db.transaction();
        std::vector<PrintTaskLogItem*> stored;
        for (PrintTaskLogItem& entry : m_logs) {
            if (entry.Id != 0)
                continue;
            QSqlQuery insert(db);
            insert.prepare(QString::fromLatin1(kInsertRow));
            insert.bindValue(QStringLiteral(":name"), QString::fromStdString(entry.FileName));
            insert.bindValue(QStringLiteral(":path"), QString::fromStdString(entry.FilePath));
            insert.bindValue(QStringLiteral(":time"), QString::fromStdString(entry.Timestamp));
            insert.bindValue(QStringLiteral(":state"), entry.State);
            if (!insert.exec()) {
                qWarning("db insert print_log error %s", ErrorText(insert).constData());
                allStored = false;
                break;
            }
            entry.Id = insert.lastInsertId().toLongLong();
            stored.push_back(&entry);
        }
        if (inTransaction && !db.commit()) {
            qWarning("db insert print_log error %s", db.lastError().text().toLocal8Bit().constData());
            db.rollback();
            for (PrintTaskLogItem* entry : stored)
                entry->Id = 0;
            allStored = false;
            stored.clear();
        }
        tookAny = !stored.empty();
    }
    db.close();
    if (tookAny)
        EndLogDropRun();
    TrimStoredLogs(static_cast<std::size_t>(kMaxLogItems));
    return allStored;
}

bool EkPrintMgrImp::LoadLogFromDB()
{
    QSqlDatabase db = GetDB();
    if (!db.isValid())
        return false;
    QSqlQuery select(db);
    // The table is made by the first store, so a first run lands here.
    if (!select.exec(QString::asprintf(kSelectRows, kMaxLogItems))) {
        qDebug("Error: Fail to read table. %s", ErrorText(select).constData());
        return true;
    }
    std::vector<PrintTaskLogItem> rows; // newest first
    while (select.next()) {
        PrintTaskLogItem entry;
        entry.Id = select.value(0).toLongLong();
        entry.FileName = select.value(1).toString().toStdString();
        entry.FilePath = select.value(2).toString().toStdString();
        entry.Timestamp = select.value(3).toString().toStdString();
        entry.State = select.value(4).toInt();
        rows.push_back(std::move(entry));
    }
    m_logs.insert(m_logs.begin(), std::make_move_iterator(rows.rbegin()), std::make_move_iterator(rows.rend()));
    return true;
}

bool EkPrintMgrImp::DeleteLogs(const std::string& logFilePath)
{
    // The table goes first: a log emptied on the screen while its rows stay
    // in the database would be back, whole, at the next start.
    QSqlDatabase db = GetDB();
    if (!db.isValid())
        return false;
    {
        QSqlQuery drop(db);
        if (!drop.exec(QString::fromLatin1(kDropTable))) {
            qDebug("Error: DROP TABLE print_log. %s", ErrorText(drop).constData());
            return false;
        }
    }
    m_logs.clear();
    if (!logFilePath.empty())
        QFile::remove(QString::fromStdString(logFilePath));
    return true;
}
