/*
 * Keeps the values of box 0 in a SQLite table, one row per uid and printer number, the number
 * being parsed from the text passed as path. Saving creates the folder, database and table when
 * needed, then inserts or replaces a row for each parameter. Loading selects the rows of one
 * number and passes them to TakeStored. Both turn an exception into a log line and false, and
 * neither touches other boxes.
 */
#include "EkParamWarehouseSQLite.h"

#include "EkParamWidget.h"
#include "platform/DrivePath.h"
#include "platform/Paths.h"

#include <QtGlobal>
#include <SQLiteCpp/SQLiteCpp.h>
#include <exception>
#include <mutex>
#include <utility>
#include <vector>

const char* const EkParamWarehouseSQLite::DatabasePath = "db\\params\\align.db";

namespace {

// Must stay the folder part of DatabasePath: SQLite can create the file but not its directory.
const char* const kFolder = "db\\params\\";

const char* const kCreateTable =
    "CREATE TABLE \"print_params\" ("
    " \"sn\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"printer_mac\" INTEGER NOT NULL,"
    " \"uid\" VARCHAR(200) NOT NULL,"
    " \"str_type\" INTEGER NOT NULL DEFAULT 0,"
    " \"str_value\" TEXT,"
    " \"update_time\" DATETIME DEFAULT CURRENT_TIMESTAMP )";
// The unique index over uid and printer_mac is what makes kInsert replace a row; without it every
// save would add duplicates.
const char* const kCreateIndexes[] = {
    "CREATE INDEX 'printer_mac' ON 'print_params' ( 'printer_mac' )",
    "CREATE INDEX 'uid' ON 'print_params' ( 'uid' )",
    "CREATE UNIQUE INDEX 'uid_printer_mac' ON 'print_params' ( 'uid', 'printer_mac' )",
};
// A replaced row is deleted and inserted anew, so it gets a new sn, and update_time, not named
// here, takes its default again.
const char* const kInsert =
    "INSERT OR REPLACE INTO print_params (printer_mac, uid, str_type, str_value) "
    "VALUES (:mac, :uid, :str_type, :str_value)";
const char* const kSelect = "SELECT uid, str_type, str_value FROM print_params WHERE printer_mac = ?";

// The found flag tells a missing box 0, for which SaveTo returns false before touching the
// database, from an empty one, which saves no rows and succeeds.
std::vector<std::pair<std::string, const EkParam*>> CollectBox0(const EkParamBoxMap& boxes, bool* found)
{
    std::vector<std::pair<std::string, const EkParam*>> out;
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    auto box = boxes.find(0);
    *found = box != boxes.end();
    if (!*found)
        return out;
    for (const auto& entry : box->second) {
        if (entry.second)
            out.emplace_back(entry.first, entry.second.get());
    }
    return out;
}

} // namespace

bool EkParamWarehouseSQLite::SaveTo(const std::string& macText, const EkParamBoxMap& boxes)
{
    const int64_t mac = StringToInt64(macText);
    bool hasBox0 = false;
    const auto params = CollectBox0(boxes, &hasBox0);
    if (!hasBox0)
        return false;

    try {
        plat::makeDirectoryPath(kFolder);
        SQLite::Database db(plat::mapDrivePath(DatabasePath), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (!db.tableExists("print_params")) {
            db.exec(kCreateTable);
            for (const char* sql : kCreateIndexes)
                db.exec(sql);
        }
        // Each row commits on its own: what was written before a failure stays.
        SQLite::Statement insert(db, kInsert);
        // Rows whose uid is no longer in box 0 are not deleted.
        for (const auto& entry : params) {
            int type = 0;
            const std::string text = EkParam::ValueToString(entry.second->GetValue(), &type);
            insert.bind(":mac", static_cast<int64_t>(mac));
            insert.bind(":uid", entry.first);
            insert.bind(":str_type", type);
            insert.bind(":str_value", text);
            insert.exec();
            // SQLite refuses new bindings on a statement that has been stepped until it is reset.
            insert.reset();
        }
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
        return false;
    }
    return true;
}

bool EkParamWarehouseSQLite::LoadFrom(const std::string& macText, EkParamBoxMap& boxes)
{
    const int64_t mac = StringToInt64(macText);
    m_lastLoad = LoadTally();
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        // Box 0 exists after this call even when the database can't be opened.
        boxes[0];
    }

    try {
        // Opened without the create flag, so a missing database throws and the load returns false.
        // A number with no rows returns true with nothing taken.
        SQLite::Database db(plat::mapDrivePath(DatabasePath), SQLite::OPEN_READONLY);
        SQLite::Statement select(db, kSelect);
        select.bind(1, static_cast<int64_t>(mac));
        while (select.executeStep()) {
            const std::string uid = select.getColumn(0).getText("");
            const int type = select.getColumn(1).getInt();
            // str_value may be NULL in the table; it is then read as empty text.
            const std::string text = select.getColumn(2).getText("");
            EkParam* param = nullptr;
            {
                std::lock_guard<std::mutex> guard(EkParam::ModelLock());
                EkParamMap& box0 = boxes[0];
                auto it = box0.find(uid);
                if (it != box0.end())
                    param = it->second.get();
            }
            // Rows with an unknown uid are skipped without a log line or a place in the tally.
            if (param == nullptr)
                continue;
            TakeStored(*param, 0, type, text);
        }
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
        // Values set before the exception stay set and counted.
        return false;
    }
    return true;
}
