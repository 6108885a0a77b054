/*
 * Runs one request and reply exchange for a box and, when the debugging flags ask for it, records
 * it in SQLite or answers it from that record. SendCommand has g_paramMgr build the request, sends
 * it through the sender taken from a mutex-guarded slot, tries Replay if that fails, then calls
 * WriteHistory and lastly lets g_paramMgr read the reply. Recording and replay use the same
 * database file and are tied by cmd_stats, which points a pair of uids at a row of cmd_history.
 * Database errors are logged and go no further, so they do not by themselves fail a live exchange.
 */
#include "EkParamSender.h"

#include "EkStartupTables.h"
#include "EkParamCheck.h"
#include "EkHexText.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamNetSender.h"
#include "EkParamSerialize/EkParamSerialize.h"
#include "platform/DrivePath.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <exception>
#include <mutex>
#include <utility>
#include <vector>

namespace {

const char* const kDbName = "cmd.db";
const char* const kLogFlag = "debug.flag.network.log";
const char* const kReplayFlag = "debug.flag.network.replay";

const char* const kCreateHistory =
    "CREATE TABLE \"cmd_history\" ("
    " \"sn\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"ts\" DATETIME DEFAULT CURRENT_TIMESTAMP,"
    " \"send_uid\" TEXT,"
    " \"recv_uid\" TEXT,"
    " \"cmd_id\" INTEGER,"
    " \"send\" TEXT,"
    " \"recv\" TEXT )";
const char* const kCreateHistoryIndexes[] = {
    "CREATE INDEX 'index_cmd_ts' ON 'cmd_history' ('ts')",
    "CREATE INDEX 'index_uid_send_recv' ON 'cmd_history' ('send_uid','recv_uid')",
};
// The UNIQUE pair is what the ON CONFLICT clause of kUpsertStats relies on; without it that
// statement fails to prepare. emu_cmd_sn starts at 0, which Replay takes as no row chosen.
const char* const kCreateStats =
    "CREATE TABLE \"cmd_stats\" ("
    " \"sn\" INTEGER PRIMARY KEY AUTOINCREMENT,"
    " \"ts\" DATETIME DEFAULT CURRENT_TIMESTAMP,"
    " \"ts_last\" DATETIME,"
    " \"send_uid\" TEXT,"
    " \"recv_uid\" TEXT,"
    " \"last_cmd_sn\" INTEGER DEFAULT 0,"
    " \"emu_cmd_sn\" INTEGER DEFAULT 0,"
    " \"cmd_count\" INTEGER DEFAULT 0,"
    " \"cmd_succ_cnt\" INTEGER DEFAULT 0,"
    " UNIQUE(\"send_uid\", \"recv_uid\") )";
const char* const kInsertHistory =
    "INSERT INTO 'main'.'cmd_history' ('send_uid','recv_uid','cmd_id', 'send', 'recv') "
    "VALUES (:send_uid, :recv_uid, :cmd_id, :send, :recv)";
// The first exchange of a pair inserts its row, later ones add to it: after one success and one
// failure cmd_count is 2 and cmd_succ_cnt is 1. emu_cmd_sn is left alone, so a row chosen for
// replay stays chosen.
const char* const kUpsertStats =
    "INSERT INTO 'main'.'cmd_stats'('send_uid', 'recv_uid', 'last_cmd_sn', 'ts_last', 'cmd_count', "
    "'cmd_succ_cnt') VALUES (:send_uid, :recv_uid, :cmd_sn, CURRENT_TIMESTAMP, 1, :succ_cnt) "
    "ON CONFLICT(send_uid,recv_uid) DO UPDATE SET last_cmd_sn=:cmd_sn, ts_last=CURRENT_TIMESTAMP, "
    "cmd_count=cmd_count+1, cmd_succ_cnt=cmd_succ_cnt+:succ_cnt";
const char* const kSelectStats =
    "SELECT last_cmd_sn, emu_cmd_sn FROM 'main'.'cmd_stats' "
    "WHERE send_uid = :send_uid AND recv_uid = :recv_uid LIMIT 1";
const char* const kSelectHistory = "SELECT recv FROM 'main'.'cmd_history' WHERE sn = :sn LIMIT 1";

// The installed sender. An exchange holds its own reference, so replacing
// the sender while a command is on its way does not pull it from under it.
struct SenderSlot {
    std::mutex lock;
    // Starts as the base sender, and SetNetSender refuses an empty one, so SendCommand can use the
    // pointer without a null test.
    std::shared_ptr<EkParamNetSender> sender = std::make_shared<EkParamNetSender>();
};

EK_STARTUP_ROW(ParamNetSender) SenderSlot s_slot;

SenderSlot& Slot()
{
    return s_slot;
}

// Copies the pointer under the lock and releases it before anything is sent, so a slow exchange
// does not hold up SetNetSender.
std::shared_ptr<EkParamNetSender> CurrentSender()
{
    SenderSlot& slot = Slot();
    std::lock_guard<std::mutex> guard(slot.lock);
    return slot.sender;
}

std::string DebugDbFile(bool create)
{
    return plat::mapDrivePath(EkParamSender::GetDebugDbPath(create) + kDbName);
}

// Answers a failed exchange with the recorded reply of the same pair: the
// row chosen in cmd_stats.emu_cmd_sn, else the last one recorded.
bool Replay(const char* sendUid, const char* recvUid, std::vector<uint8_t>& reply)
{
    try {
        // A read-only open throws when nothing has been recorded yet; the handler below logs that
        // and the exchange stays failed.
        SQLite::Database db(DebugDbFile(false), SQLite::OPEN_READONLY);
        int64_t sn = 0;
        if (db.tableExists("cmd_stats")) {
            SQLite::Statement stats(db, kSelectStats);
            stats.bind(":send_uid", sendUid);
            stats.bind(":recv_uid", recvUid);
            if (stats.executeStep()) {
                const int64_t last = stats.getColumn(0).getInt64();
                const int64_t emulated = stats.getColumn(1).getInt64();
                // With last 12 and emulated 7, row 7 is replayed; with emulated 0, row 12 is.
                sn = emulated != 0 ? emulated : last;
            }
        }
        // Row numbers start at 1, so 0 means that no recorded row was found for the pair.
        if (sn > 0) {
            SQLite::Statement history(db, kSelectHistory);
            history.bind(":sn", sn);
            if (history.executeStep()) {
                const std::string recv = history.getColumn(0).getText("");
                // A row recorded without a reply gives no answer, and reply stays as the caller
                // had it.
                if (!recv.empty()) {
                    reply = HexToBytes(recv);
                    qDebug("Emulator fill buffer (%lld) '%s', '%s'", static_cast<long long>(sn), sendUid, recvUid);
                    return true;
                }
            }
        }
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
    }
    return false;
}

// A table of an older layout makes every insert fail with SQLite's generic
// error; dropping it lets the next record create it afresh.
void DropOutdatedTable(const std::string& file, const std::string& what)
{
    const char* drop = nullptr;
    // The table is picked by looking for its name in the error text. A text that names neither
    // leaves drop null and nothing is removed; otherwise the rows recorded in that table are lost.
    if (what.find("cmd_history") != std::string::npos)
        drop = "DROP TABLE main.'cmd_history'";
    else if (what.find("cmd_stats") != std::string::npos)
        drop = "DROP TABLE main.'cmd_stats'";
    try {
        SQLite::Database db(file, SQLite::OPEN_READWRITE);
        if (drop != nullptr)
            db.exec(drop);
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
    }
}

void WriteHistory(const char* sendUid, const char* recvUid, const EkParamCmdInfo& request,
                  const std::vector<uint8_t>& reply, bool ok)
{
    const std::string file = DebugDbFile(true);
    try {
        SQLite::Database db(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        if (!db.tableExists("cmd_history")) {
            db.exec(kCreateHistory);
            for (const char* sql : kCreateHistoryIndexes)
                db.exec(sql);
        }
        if (!db.tableExists("cmd_stats"))
            db.exec(kCreateStats);

        // The history row goes in first because its row id becomes last_cmd_sn in cmd_stats below.
        SQLite::Statement insert(db, kInsertHistory);
        insert.bind(":send_uid", sendUid);
        insert.bind(":recv_uid", recvUid);
        insert.bind(":cmd_id", static_cast<int32_t>(request.cmd_index));
        insert.bind(":send", BytesToHex(request.bytes));
        insert.bind(":recv", BytesToHex(reply));
        if (insert.exec() != 1)
            return;

        SQLite::Statement stats(db, kUpsertStats);
        stats.bind(":send_uid", sendUid);
        stats.bind(":recv_uid", recvUid);
        stats.bind(":cmd_sn", static_cast<int64_t>(db.getLastInsertRowid()));
        stats.bind(":succ_cnt", ok ? 1 : 0);
        stats.exec();
    } catch (const SQLite::Exception& e) {
        qCritical("SQLite exception: '%s' %s", sqlite3_errstr(e.getErrorCode()), e.what());
        // Only the generic code leads to a drop; a busy or locked file reports another code and
        // keeps its tables. The connection from the try block is already closed here, so the drop
        // opens its own.
        if (e.getErrorCode() == SQLITE_ERROR)
            DropOutdatedTable(file, e.what());
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
    }
}

} // namespace

bool EkParamSender::SendCommand(const char* sendUid, const char* recvUid, int box)
{
    const char* send = sendUid != nullptr ? sendUid : "";
    const char* recv = recvUid != nullptr ? recvUid : "";

    EkParamCmdInfo request;
    EkParamCmdInfo reply;
    if (!g_paramMgr.SerializeCommand(send, request, box)) {
        qCritical("### SendCommand SerializeTo failed '%s', '%s'", send, recv);
        return false;
    }

    const std::shared_ptr<EkParamNetSender> sender = CurrentSender();
    bool ok = sender->Send(request.cmd_index, request.key_num, request.bytes, reply.bytes, box);
    // Replay comes before the recording below, so an exchange it answers is recorded as a success
    // with the replayed bytes.
    if (!ok && GetTempParamInt(kReplayFlag) == 1)
        ok = Replay(send, recv, reply.bytes);
    if (!ok)
        qCritical("### SendCommand SendRawData failed '%s', '%s'", send, recv);

    // Failed exchanges are recorded too: they are what one debugs.
    if (GetTempParamInt(kLogFlag) == 1)
        WriteHistory(send, recv, request, reply.bytes, ok);
    if (!ok)
        return false;

    ekcheck::ReadBackRefusals refused;
    const bool read = g_paramMgr.DeserializeCommand(recv, reply, box);
    // A board that holds a value no editor offers (one an older console
    // wrote) is told; the console keeps, shows and sends its own.
    const QString told = ekcheck::ToldReadBack(refused.Uids());
    // Posted before read is tested, so refused values are named even when a later column makes the
    // whole reply fail.
    if (!told.isEmpty())
        plat::postMessageBox(QCoreApplication::translate("ResultBox", "警告").toStdString(), told.toStdString(),
                             plat::MessageIcon::Warning);
    if (!read) {
        qCritical("### SendCommand DeserializeFrom failed '%s', '%s', Send: [%s], Recv: [%s]", send, recv,
                  BytesToHex(request.bytes).c_str(), BytesToHex(reply.bytes).c_str());
        return false;
    }
    return true;
}

void EkParamSender::SetNetSender(std::unique_ptr<EkParamNetSender> sender)
{
    if (!sender)
        return;
    // Declared outside the inner block so that it outlives the guard. A sender whose destructor
    // came back to this class would otherwise meet a mutex its own thread already holds.
    std::shared_ptr<EkParamNetSender> previous;
    {
        SenderSlot& slot = Slot();
        std::lock_guard<std::mutex> guard(slot.lock);
        previous = std::move(slot.sender);
        slot.sender = std::move(sender);
    }
    // Destroyed here, outside the lock, unless an exchange still holds it.
}

std::string EkParamSender::GetDebugDbPath(bool create)
{
    // Each MAC gets its own folder and so its own database; a MAC of 0 gives
    // "db\debug\network\0\". The closing separator lets DebugDbFile append the file name directly.
    std::string path = "db\\debug\\network\\" + std::to_string(GetTempParamInt64("tmp.printer.mac")) + "\\";
    if (create)
        plat::makeDirectoryPath(path);
    return path;
}
