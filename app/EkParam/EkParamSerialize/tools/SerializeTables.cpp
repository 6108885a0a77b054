/*
 * Converts the JSON command tables into the SQLite tables that the run-time loader selects from.
 * ReadTables parses the file, checks every number against the range of its target type and
 * collects the commands with their columns already in sending order; WriteDatabase then stores
 * that list without checking it again. So the list must come from a ReadTables that returned true.
 * Both report through Fail, which keeps one reason text and stops at the first problem.
 */
#include "SerializeTables.h"

#include "CJsonObject.hpp"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace serialize_tables {

// The loader reads these tables by the same column names, so a rename here needs the same rename
// in its selects. The sn key grows with each inserted column row and serves the loader as the
// tie-breaker behind sort_id.
const char* const kCreateStatements[3] = {
    "CREATE TABLE cmd_info (cmd_id INTEGER NOT NULL, cmd_uid TEXT NOT NULL, cmd_index INTEGER NOT NULL, "
    "key_num INTEGER NOT NULL)",
    "CREATE TABLE board_cmd (board_id INTEGER NOT NULL, cmd_id INTEGER NOT NULL, r_cmd_id INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE cmd_column (sn INTEGER PRIMARY KEY AUTOINCREMENT, cmd_id INTEGER, uid TEXT, sort_id INTEGER, "
    "length INTEGER, type INTEGER, value INTEGER, bits INTEGER, shift INTEGER)",
};

namespace {

// The JSON wrapper's kinds of an integer and of a real.
bool IsNumber(int kind)
{
    return kind == 3 || kind == 4;
}

// Gives back false so that a check can store its reason and leave in one return statement; a null
// error drops the text.
bool Fail(std::string* error, const std::string& text)
{
    if (error != nullptr)
        *error = text;
    return false;
}

// A required integer member within [low, high].
bool ReadInt(const neb::CJsonObject& object, const char* key, long long low, long long high, long long& out,
             const std::string& where, std::string* error)
{
    if (!IsNumber(object.GetValueType(key)) || !object.Get(key, out))
        return Fail(error, where + ": \"" + key + "\" is missing or not a number");
    // The range is tested on the long long, before a caller narrows it: a BufferId of 65536 is
    // refused here, where a cast to uint16_t would turn it into 0.
    if (out < low || out > high)
        return Fail(error, where + ": \"" + key + "\" " + std::to_string(out) + " out of range");
    return true;
}

// All seven members are required, even those that are 0. After a failure the column is only partly
// filled and must be dropped, as ReadTables does by returning at once.
bool ReadColumn(const neb::CJsonObject& element, const std::string& where, Column& column, std::string* error)
{
    if (element.GetValueType("ParamUid") != 5 || !element.Get("ParamUid", column.uid) || column.uid.empty())
        return Fail(error, where + ": \"ParamUid\" must be a non-empty string");
    long long number = 0;
    if (!ReadInt(element, "SortId", -128, 127, number, where, error))
        return false;
    column.sortId = int(number);
    // The limit of 2 matches the known column types; a higher type would make the serializer
    // refuse the whole command.
    if (!ReadInt(element, "Type", 0, 2, number, where, error))
        return false;
    column.type = int(number);
    if (!ReadInt(element, "Value", INT32_MIN, INT32_MAX, number, where, error))
        return false;
    column.value = int32_t(number);
    // Starts at 1 because the database loader skips columns of length 0, and ends at 255 because
    // it keeps the length in one byte.
    if (!ReadInt(element, "Length", 1, 255, number, where, error))
        return false;
    column.length = int(number);
    if (!ReadInt(element, "Bits", 0, 64, number, where, error))
        return false;
    column.bits = int(number);
    if (!ReadInt(element, "Shift", 0, 7, number, where, error))
        return false;
    column.shift = int(number);
    return true;
}

} // namespace

// On failure the vector may hold the entries read before the faulty one, so its content counts
// only when the result is true.
bool ReadTables(const std::string& jsonPath, std::vector<Command>& commands, std::string* error)
{
    std::ifstream in(jsonPath, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open " + jsonPath);
    std::stringstream text;
    text << in.rdbuf();
    neb::CJsonObject root;
    if (!root.Parse(text.str()))
        return Fail(error, jsonPath + ": " + root.GetErrorText());
    neb::CJsonObject buffers;
    if (!root.Get("ParamsBuffer", buffers) || !buffers.IsArray())
        return Fail(error, "\"ParamsBuffer\" is not an array");

    commands.clear();
    // Both sets span the whole file, so a repeat is found however far apart the two entries are.
    std::set<long long> ids;
    std::set<std::string> uids;
    for (int i = 0; i < buffers.GetArraySize(); ++i) {
        neb::CJsonObject buffer;
        buffers.Get(i, buffer);
        Command command;
        std::string where = "ParamsBuffer[" + std::to_string(i) + "]";
        long long number = 0;
        // Zero is not a valid id, since the loader reads a 0 in r_cmd_id as no replacement.
        if (!ReadInt(buffer, "BufferId", 1, 65535, number, where, error))
            return false;
        command.cmdId = uint16_t(number);
        if (!ids.insert(number).second)
            return Fail(error, where + ": BufferId " + std::to_string(number) + " repeated");
        if (buffer.GetValueType("CmdUid") != 5 || !buffer.Get("CmdUid", command.cmdUid) || command.cmdUid.empty())
            return Fail(error, where + ": \"CmdUid\" must be a non-empty string");
        where += " '" + command.cmdUid + "'";
        // The loader keys a board's commands by uid, so of two commands with one uid the later
        // would hide the earlier.
        if (!uids.insert(command.cmdUid).second)
            return Fail(error, where + ": CmdUid repeated");
        if (!ReadInt(buffer, "CmdIndex", 0, 65535, number, where, error))
            return false;
        command.cmdIndex = uint16_t(number);
        if (!ReadInt(buffer, "KeyNum", 0, 255, number, where, error))
            return false;
        command.keyNum = uint8_t(number);

        neb::CJsonObject boards;
        if (!buffer.Get("Boards", boards) || !boards.IsArray() || boards.GetArraySize() == 0)
            return Fail(error, where + ": \"Boards\" must be a non-empty array");
        for (int b = 0; b < boards.GetArraySize(); ++b) {
            int32_t board = 0;
            if (!IsNumber(boards.GetValueType(b)) || !boards.Get(b, board))
                return Fail(error, where + ": \"Boards\" holds a non-number");
            command.boards.push_back(board);
        }

        neb::CJsonObject params;
        if (!buffer.Get("Params", params) || !params.IsArray() || params.GetArraySize() == 0)
            return Fail(error, where + ": \"Params\" must be a non-empty array");
        // The map puts the columns in signed SortId order, whatever their order in the array:
        // SortIds 3, -1, 0 are sent as -1, 0, 3.
        std::map<int, Column> bySort;
        for (int j = 0; j < params.GetArraySize(); ++j) {
            neb::CJsonObject element;
            params.Get(j, element);
            Column column;
            const std::string at = where + " Params[" + std::to_string(j) + "]";
            if (!ReadColumn(element, at, column, error))
                return false;
            // emplace leaves an existing key alone and reports it, which is how a repeated SortId
            // is noticed.
            if (!bySort.emplace(column.sortId, column).second)
                return Fail(error, at + ": SortId " + std::to_string(column.sortId) + " repeated");
        }
        for (auto& entry : bySort)
            command.columns.push_back(entry.second);
        commands.push_back(std::move(command));
    }
    return true;
}

bool WriteDatabase(const std::string& dbPath, const std::vector<Command>& commands, std::string* error)
{
    // CREATE TABLE would fail on tables left from an earlier run. The result is ignored because on
    // a first run there is no file to remove.
    std::remove(dbPath.c_str());
    try {
        SQLite::Database db(dbPath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        // If anything throws before the commit, the transaction's destructor rolls everything
        // back; one transaction also spares a disk sync per row.
        SQLite::Transaction transaction(db);
        for (const char* statement : kCreateStatements)
            db.exec(statement);
        SQLite::Statement insertInfo(db, "INSERT INTO cmd_info (cmd_id, cmd_uid, cmd_index, key_num) VALUES (?, ?, ?, ?)");
        // r_cmd_id is written as 0 throughout, so the generated tables replace no command for any
        // board.
        SQLite::Statement insertBoard(db, "INSERT INTO board_cmd (board_id, cmd_id, r_cmd_id) VALUES (?, ?, 0)");
        SQLite::Statement insertColumn(db,
                                       "INSERT INTO cmd_column (cmd_id, uid, sort_id, length, type, value, bits, shift) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        for (const Command& command : commands) {
            insertInfo.bind(1, int(command.cmdId));
            insertInfo.bind(2, command.cmdUid);
            insertInfo.bind(3, int(command.cmdIndex));
            insertInfo.bind(4, int(command.keyNum));
            insertInfo.exec();
            // A statement that has run must be reset before it can be bound and run again; the
            // same holds for the two inner loops.
            insertInfo.reset();
            for (int32_t board : command.boards) {
                insertBoard.bind(1, board);
                insertBoard.bind(2, int(command.cmdId));
                insertBoard.exec();
                insertBoard.reset();
            }
            for (const Column& column : command.columns) {
                insertColumn.bind(1, int(command.cmdId));
                insertColumn.bind(2, column.uid);
                // Stored with its sign, so that ORDER BY sort_id sorts -1 before 0 just as the map
                // in ReadTables did.
                insertColumn.bind(3, column.sortId);
                insertColumn.bind(4, column.length);
                insertColumn.bind(5, column.type);
                insertColumn.bind(6, column.value);
                insertColumn.bind(7, column.bits);
                insertColumn.bind(8, column.shift);
                insertColumn.exec();
                insertColumn.reset();
            }
        }
        transaction.commit();
        return true;
    } catch (const std::exception& e) {
        return Fail(error, std::string("SQLite: ") + e.what());
    }
}

} // namespace serialize_tables
