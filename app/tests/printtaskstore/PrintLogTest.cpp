// The print log: entries made by finished copies, their rows in print_log,
// the newest 1000 read back at start-up, clearing, and a database that cannot
// be opened.
#include "StoreTestUtil.h"

#include "../param_store/FileSizeLimit.h"
#include "testsupport/MessageCapture.h"

#include <QJsonArray>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using storetest::StoreTest;
using testsupport::MessageCapture;
using testsupport::WriteFile;

namespace {

struct Row {
    int64_t id;
    std::string name, path, time;
    int state;
};

// What the table holds, read through a connection of the test's own.
std::vector<Row> Rows(const std::string& dbPath)
{
    std::vector<Row> rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_reader"));
        db.setDatabaseName(QString::fromStdString(dbPath));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT id, filename, filepath, time_log, state FROM print_log ORDER BY id"))) {
                while (query.next())
                    rows.push_back({query.value(0).toLongLong(), query.value(1).toString().toStdString(),
                                    query.value(2).toString().toStdString(), query.value(3).toString().toStdString(),
                                    query.value(4).toInt()});
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test_reader"));
    return rows;
}

bool HasLine(const MessageCapture& messages, const std::string& start)
{
    for (const auto& m : messages.Messages())
        if (m.first == QtDebugMsg && m.second.rfind(start, 0) == 0)
            return true;
    return false;
}

class PrintLogTest : public StoreTest {
protected:
    std::string Db() const { return path("db/print_task/print_log.db"); }
};

} // namespace

TEST_F(PrintLogTest, AFirstRunReadsNoTableAndTheFirstFinishedCopyMakesIt)
{
    {
        MessageCapture messages;
        EkPrintMgr store;
        EXPECT_TRUE(store.LoadStore()) << "no task file and no table are a fresh start, not a failure";
        EXPECT_TRUE(store.GetLogs().empty());
        EXPECT_TRUE(HasLine(messages, "Error: Fail to read table. ")) << "the first read finds no table";

        ASSERT_EQ(Add(store, "a.prn", 2), 0);
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    }
    const std::vector<Row> rows = Rows(Db());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "a.prn");
    EXPECT_EQ(rows[0].path, path("a.prn"));
    EXPECT_EQ(rows[0].state, E_TaskState_Finished);

    QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    EkPrintMgr store;
    EXPECT_TRUE(store.LoadStore());
    ASSERT_EQ(store.GetLogs().size(), 1u);
    EXPECT_EQ(store.GetLogs()[0].Id, rows[0].id);
    EXPECT_EQ(store.GetLogs()[0].Timestamp, rows[0].time);
    EXPECT_EQ(store.GetLogs()[0].FilePath, path("a.prn"));
}

TEST_F(PrintLogTest, NamesAreStoredAsTheyAreNotAsSql)
{
    const std::string name = "it's'); DROP TABLE print_log; --.prn";
    {
        EkPrintMgr store;
        ASSERT_EQ(Add(store, name), 0);
        ASSERT_EQ(Add(store, "印刷.prn"), 1);
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[1], 1, E_TaskState_Finished));
    }
    const std::vector<Row> rows = Rows(Db());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, name);
    EXPECT_EQ(rows[1].name, "印刷.prn");
}

TEST_F(PrintLogTest, MemoryKeepsTheNewest1000AndTheDatabaseEveryRow)
{
    {
        EkPrintMgr store;
        ASSERT_EQ(Add(store, "a.prn", 2000), 0);
        ASSERT_EQ(Add(store, "b.prn", 1), 1);
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1000, E_TaskState_Finished));
        ASSERT_EQ(store.GetLogs().size(), 1000u);
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[1], 1, E_TaskState_Finished));
        ASSERT_EQ(store.GetLogs().size(), 1000u) << "the 1001st entry pushes out the oldest";
        EXPECT_EQ(store.GetLogs().front().Id, 2) << "the first entry went";
        EXPECT_EQ(store.GetLogs().back().FileName, "b.prn");
    }
    const std::vector<Row> rows = Rows(Db());
    ASSERT_EQ(rows.size(), 1001u);

    QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    EkPrintMgr store;
    EXPECT_TRUE(store.LoadStore());
    ASSERT_EQ(store.GetLogs().size(), 1000u);
    EXPECT_EQ(store.GetLogs().front().Id, rows[1].id) << "oldest first, the oldest row left out";
    EXPECT_EQ(store.GetLogs().back().Id, rows[1000].id);
    EXPECT_EQ(store.GetLogs().back().FileName, "b.prn");
}

TEST_F(PrintLogTest, ABadTaskFileSkipsTheLogReadButNewEntriesAreStored)
{
    {
        EkPrintMgr store;
        ASSERT_EQ(Add(store, "a.prn", 3), 0);
        ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    }
    QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    WriteFile(TaskFile(), "not JSON");

    EkPrintMgr store;
    EXPECT_FALSE(store.LoadStore());
    EXPECT_TRUE(store.GetLogs().empty());
    ASSERT_EQ(Add(store, "b.prn"), 0);
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    const std::vector<Row> rows = Rows(Db());
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].name, "b.prn");
    EXPECT_EQ(store.GetLogs().size(), 1u);
}

TEST_F(PrintLogTest, ClearingEmptiesTheLogDeletesTheOldLogFileAndDropsTheTable)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 3), 0);
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 2, E_TaskState_Finished));
    WriteFile(path("db/print_task/PrintTasksLog.json"), "{}");

    store.ClearLogs();
    EXPECT_TRUE(store.GetLogs().empty());
    EXPECT_EQ(store.GetLog(0), nullptr);
    EXPECT_FALSE(std::filesystem::exists(path("db/print_task/PrintTasksLog.json")));
    EXPECT_TRUE(Rows(Db()).empty());

    // The next finished copy makes the table again.
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    ASSERT_EQ(Rows(Db()).size(), 1u);
    ASSERT_NE(store.GetLog(0), nullptr);
    EXPECT_EQ(store.GetLog(0)->Id, Rows(Db())[0].id);
}

TEST_F(PrintLogTest, ADatabaseThatCannotBeOpenedKeepsTheEntriesInMemory)
{
    // A folder where the database file should be.
    std::filesystem::create_directories(Db());
    MessageCapture messages;
    EkPrintMgr store;
    EXPECT_TRUE(store.LoadStore()) << "the failed read is only logged";
    EXPECT_TRUE(store.GetLogs().empty());
    EXPECT_TRUE(HasLine(messages, "open db failed '" + Db() + "'"));

    ASSERT_EQ(Add(store, "a.prn", 3), 0);
    EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 2, E_TaskState_Finished))
        << "the log could not be stored";
    EXPECT_EQ(store.GetTasks()[0].FinishCount, 2) << "the progress itself is kept and saved";
    EXPECT_EQ(TaskFileJson()["tasks"].toArray().at(0).toObject()["FinishCount"].toInt(), 2);
    ASSERT_EQ(store.GetLogs().size(), 2u);
    EXPECT_EQ(store.GetLogs()[0].Id, 0);
    EXPECT_EQ(store.GetLogs()[1].Id, 0);
    EXPECT_TRUE(HasLine(messages, "Error: Fail to create table. "));

    // Once the database can be opened, the waiting entries go with the next store.
    std::filesystem::remove(Db());
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    EXPECT_EQ(Rows(Db()).size(), 3u);
    for (const PrintTaskLogItem& entry : store.GetLogs())
        EXPECT_NE(entry.Id, 0);
}

// A job that failed or was stopped leaves the finished copies as they were
// and has one entry of its own state, in memory and in print_log; a later
// report of the same state (the poll repeats) adds nothing, and a job of the
// task that ends normally logs its copies as finished again.
TEST_F(PrintLogTest, AFailedOrStoppedJobIsLoggedOnceWithItsStateAndCountsNoCopy)
{
    {
        EkPrintMgr store;
        ASSERT_EQ(Add(store, "a.prn", 2), 0);
        const PrintTaskItem task = store.GetTasks()[0];
        const int32_t ends[] = {E_TaskState_Failed, E_TaskState_Stopped};
        for (int32_t end : ends) {
            ASSERT_TRUE(store.UpdateTaskFinish(task, 0, E_TaskState_Printing));
            ASSERT_TRUE(store.UpdateTaskFinish(task, 0, end));
            ASSERT_TRUE(store.UpdateTaskFinish(task, 0, end));
        }
        EXPECT_EQ(store.GetTasks()[0].FinishCount, 0);
        ASSERT_TRUE(store.UpdateTaskFinish(task, 0, E_TaskState_Printing));
        ASSERT_TRUE(store.UpdateTaskFinish(task, 2, E_TaskState_Finished));
        std::vector<int> states;
        for (const PrintTaskLogItem& entry : store.GetLogs())
            states.push_back(entry.State);
        EXPECT_EQ(states, (std::vector<int>{E_TaskState_Failed, E_TaskState_Stopped, E_TaskState_Finished,
                                            E_TaskState_Finished}));
        EXPECT_EQ(store.GetTasks()[0].FinishCount, 2);
    }
    std::vector<int> stored;
    for (const Row& row : Rows(Db())) {
        EXPECT_EQ(row.name, "a.prn");
        stored.push_back(row.state);
    }
    EXPECT_EQ(stored, (std::vector<int>{4, 5, 3, 3}));
}

// The task file and the log database are separate stores: finished copies
// reach the log whether or not the task file takes their count, and the
// caller learns which store refused.
TEST_F(PrintLogTest, FinishedCopiesAreLoggedWhenTheTaskFileIsRefused)
{
    for (const bool refused : {false, true}) {
        SCOPED_TRACE(refused ? "the task file refused" : "the task file written");
        std::filesystem::remove_all("db");
        {
            EkPrintMgr store;
            ASSERT_EQ(Add(store, "a.prn", 3), 0);
            ASSERT_TRUE(store.SaveTasks());
            if (refused) {
                // A folder in its place: no write replaces it, even root's.
                std::filesystem::remove(TaskFile());
                std::filesystem::create_directory(TaskFile());
            }
            EkPrintMgr::FinishStored stored;
            EXPECT_EQ(store.UpdateTaskFinish(store.GetTasks()[0], 2, E_TaskState_Finished, &stored), !refused);
            EXPECT_EQ(stored.tasks, !refused);
            EXPECT_TRUE(stored.log);
            EXPECT_EQ(store.GetTasks()[0].FinishCount, 2) << "the copies were printed: this run counts them";
            EXPECT_EQ(Rows(Db()).size(), 2u);
            for (const PrintTaskLogItem& entry : store.GetLogs())
                EXPECT_NE(entry.Id, 0);
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    }
}

// An insert the database refuses (a trigger that aborts it) is a failed
// store, with a warning; its entries are the only record of their copies,
// so the memory's limit drops stored entries to make room for them, and the
// next store that works puts every one of them in the table.
TEST_F(PrintLogTest, ARefusedInsertIsAFailureAndItsEntriesWaitForTheNextStore)
{
    const auto exec = [this](const char* statement) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_writer"));
            db.setDatabaseName(QString::fromStdString(Db()));
            ok = db.open() && QSqlQuery(db).exec(QString::fromLatin1(statement));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("test_writer"));
        return ok;
    };
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "inserts refused" : "inserts taken");
        std::filesystem::remove_all("db");
        {
            EkPrintMgr store;
            ASSERT_EQ(Add(store, "a.prn", 5000), 0);
            ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
            if (refuse) {
                ASSERT_TRUE(exec("CREATE TRIGGER refuse BEFORE INSERT ON print_log "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
            }
            MessageCapture messages;
            EkPrintMgr::FinishStored stored;
            // With the stored entry, as many as the memory keeps.
            EXPECT_EQ(store.UpdateTaskFinish(store.GetTasks()[0], 999, E_TaskState_Finished, &stored), !refuse);
            EXPECT_TRUE(stored.tasks);
            EXPECT_EQ(stored.log, !refuse);
            bool warned = false;
            for (const auto& m : messages.Messages())
                warned = warned || (m.first == QtWarningMsg && m.second.rfind("db insert print_log error ", 0) == 0);
            EXPECT_EQ(warned, refuse);
            EXPECT_EQ(Rows(Db()).size(), refuse ? 1u : 1000u);

            if (refuse) {
                ASSERT_TRUE(exec("DROP TRIGGER refuse"));
            }
            EXPECT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
            EXPECT_EQ(Rows(Db()).size(), 1001u) << "every finished copy has its row";
            EXPECT_EQ(store.GetLogs().size(), 1000u) << "once stored, the memory keeps the newest 1000";
            store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished);
            EXPECT_EQ(store.GetLogs().size(), 1000u);
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    }
}

namespace {

// Runs one statement on the log database through a connection of the
// test's own.
bool ExecOnLog(const std::string& db, const char* statement)
{
    bool ok = false;
    {
        QSqlDatabase connection = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("test_writer"));
        connection.setDatabaseName(QString::fromStdString(db));
        ok = connection.open() && QSqlQuery(connection).exec(QString::fromLatin1(statement));
        connection.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("test_writer"));
    return ok;
}

} // namespace

// A database that keeps refusing must not make the log in memory grow for
// as long as the program runs: it keeps 1000 entries, the newest; stored
// ones make room first, then the oldest waiting ones, with a warning. Once
// the database takes rows again, those 1000 are stored.
TEST_F(PrintLogTest, WhileTheDatabaseRefusesTheMemoryKeepsTheNewest1000)
{
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 5000), 0);
    ASSERT_EQ(Add(store, "b.prn", 5000), 1);
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 10, E_TaskState_Finished));
    ASSERT_TRUE(ExecOnLog(Db(), "CREATE TRIGGER refuse BEFORE INSERT ON print_log "
                                "BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    MessageCapture messages;
    EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 1200, E_TaskState_Finished));
    EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[1], 300, E_TaskState_Finished));
    ASSERT_EQ(store.GetLogs().size(), 1000u);
    for (const PrintTaskLogItem& entry : store.GetLogs())
        ASSERT_EQ(entry.Id, 0) << "the stored entries made room first";
    // The newest 1000 of 1500 waiting: the last 700 of a.prn's, then b.prn's.
    EXPECT_EQ(store.GetLogs().front().FileName, "a.prn");
    EXPECT_EQ(store.GetLogs()[699].FileName, "a.prn");
    EXPECT_EQ(store.GetLogs()[700].FileName, "b.prn");
    EXPECT_EQ(store.GetLogs().back().FileName, "b.prn");
    bool warned = false;
    for (const auto& m : messages.Messages())
        warned = warned || (m.first == QtWarningMsg && m.second.rfind("print log: ", 0) == 0);
    EXPECT_TRUE(warned);

    ASSERT_TRUE(ExecOnLog(Db(), "DROP TRIGGER refuse"));
    EXPECT_TRUE(store.UpdateTaskFinish(store.GetTasks()[1], 1, E_TaskState_Finished));
    EXPECT_EQ(store.GetLogs().size(), 1000u);
    for (const PrintTaskLogItem& entry : store.GetLogs())
        EXPECT_NE(entry.Id, 0);
    const std::vector<Row> rows = Rows(Db());
    ASSERT_EQ(rows.size(), 10u + 1000u);
    // The copy that came last made room for itself: 699 of a.prn's, then
    // 301 of b.prn's.
    EXPECT_EQ(rows[10].name, "a.prn");
    EXPECT_EQ(rows[708].name, "a.prn");
    EXPECT_EQ(rows[709].name, "b.prn");
}

// A database that keeps refusing drops an entry for every further copy: the
// log says so once for the run of drops, not once a copy, and gives the
// run's count when the database takes entries again. A later run is told
// anew.
TEST_F(PrintLogTest, ARunOfDroppedEntriesIsLoggedOnce)
{
    const auto dropLines = [](const MessageCapture& messages) {
        std::vector<std::string> lines;
        for (const auto& m : messages.Messages())
            if (m.first == QtWarningMsg && m.second.rfind("print log: ", 0) == 0)
                lines.push_back(m.second);
        return lines;
    };
    EkPrintMgr store;
    ASSERT_EQ(Add(store, "a.prn", 5000), 0);
    const char refuse[] = "CREATE TRIGGER refuse BEFORE INSERT ON print_log BEGIN SELECT RAISE(ABORT, 'refused'); END";
    ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    ASSERT_TRUE(ExecOnLog(Db(), refuse));
    EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 1000, E_TaskState_Finished));

    MessageCapture messages;
    // 50 copies past the bound, one finish each: 50 entries dropped.
    for (int copy = 0; copy < 50; ++copy)
        EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    ASSERT_EQ(store.GetLogs().size(), 1000u);
    EXPECT_EQ(dropLines(messages).size(), 1u);

    // The database takes entries again: the run ends with its count, 51,
    // for the copy that came last made room for itself before the store.
    ASSERT_TRUE(ExecOnLog(Db(), "DROP TRIGGER refuse"));
    EXPECT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    std::vector<std::string> lines = dropLines(messages);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find(" 51 "), std::string::npos) << lines[1];
    EXPECT_EQ(Rows(Db()).size(), 1u + 1000u);

    // Refused again: the stored entries make room without a word, then a
    // second run of drops is told.
    ASSERT_TRUE(ExecOnLog(Db(), refuse));
    EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 1000, E_TaskState_Finished));
    EXPECT_EQ(dropLines(messages).size(), 2u);
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_FALSE(store.UpdateTaskFinish(store.GetTasks()[0], 1, E_TaskState_Finished));
    lines = dropLines(messages);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2], lines[1]) << "a new run is told as the first was";
    EXPECT_EQ(lines[2], lines[0]);
}

// Clearing the log drops its table first: a database that refuses (a full
// disk) leaves the log in memory, the table's rows and the old log file as
// they were, so the log shown is the one the next start reads.
TEST_F(PrintLogTest, AClearTheDatabaseRefusesLeavesTheLogAsItIs)
{
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "room on the disk");
        std::filesystem::remove_all("db");
        {
            EkPrintMgr store;
            ASSERT_EQ(Add(store, "a.prn", 3), 0);
            ASSERT_TRUE(store.UpdateTaskFinish(store.GetTasks()[0], 2, E_TaskState_Finished));
            WriteFile(path("db/print_task/PrintTasksLog.json"), "{}");

            bool cleared = false;
            {
                std::unique_ptr<FileSizeLimit> limit;
                if (full)
                    limit = std::make_unique<FileSizeLimit>(8);
                cleared = store.ClearLogs();
            }
            EXPECT_EQ(cleared, !full);
            EXPECT_EQ(store.GetLogs().size(), full ? 2u : 0u);
            EXPECT_EQ(Rows(Db()).size(), full ? 2u : 0u);
            EXPECT_EQ(std::filesystem::exists(path("db/print_task/PrintTasksLog.json")), full);
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        EkPrintMgr next;
        EXPECT_TRUE(next.LoadStore());
        EXPECT_EQ(next.GetLogs().size(), full ? 2u : 0u) << "the next start reads what was shown";
        if (full) {
            EXPECT_TRUE(next.ClearLogs()) << "with room again, the clear works";
            EXPECT_TRUE(next.GetLogs().empty());
            EXPECT_TRUE(Rows(Db()).empty());
        }
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
    }
}
