/*
 * Fills the two maps the base class serializes from, the command table and the column lists, out
 * of one SQLite file. LoadConfig runs three selects in turn: command rows are gathered in a local
 * map by id, board rows copy entries of that map under their board and uid, and column rows are
 * appended to the list of their command. The second step looks up what the first gathered, so
 * their order matters. A standard exception on the way is logged and turned into false.
 */
#include "EkParamSerializeDatabase.h"

#include <QtGlobal>
#include <SQLiteCpp/SQLiteCpp.h>

#include <exception>
#include <map>

const char* const EkParamSerializeDatabase::kSelectCommands = "SELECT cmd_id,cmd_uid,cmd_index,key_num FROM cmd_info";
const char* const EkParamSerializeDatabase::kSelectBoardCommands = "SELECT board_id,cmd_id,r_cmd_id FROM board_cmd";
// LoadConfig only appends the rows it gets, so this ORDER BY decides the byte order of a command
// buffer; sn settles equal sort_ids by insertion.
const char* const EkParamSerializeDatabase::kSelectColumns =
    "SELECT cmd_id,uid,sort_id,length,type,value,bits,shift FROM cmd_column ORDER BY cmd_id,sort_id,sn";

EkParamSerializeDatabase::EkParamSerializeDatabase() = default;

EkParamSerializeDatabase::~EkParamSerializeDatabase() = default;

std::string EkParamSerializeDatabase::GetConfigName()
{
    return "serialize_net.db";
}

bool EkParamSerializeDatabase::LoadConfig(const std::string&& folder)
{
    const std::string path = folder + "/" + GetConfigName();
    try {
        // Opened read-only, so a missing file throws and gives false instead of creating an empty
        // database.
        SQLite::Database db(path, SQLite::OPEN_READONLY);

        std::map<uint16_t, EkParamCmdInfo> infos;
        SQLite::Statement selectInfo(db, kSelectCommands);
        while (selectInfo.executeStep()) {
            EkParamCmdInfo info;
            info.cmd_id = uint16_t(selectInfo.getColumn(0).getInt64());
            info.cmd_uid = selectInfo.getColumn(1).getString();
            info.cmd_index = uint16_t(selectInfo.getColumn(2).getInt64());
            info.key_num = uint8_t(selectInfo.getColumn(3).getInt64());
            infos[info.cmd_id] = std::move(info);
        }

        // A board may be given another layout for a command: r_cmd_id names
        // the cmd_info row that replaces cmd_id, uid included.
        m_commands.clear();
        SQLite::Statement selectBoard(db, kSelectBoardCommands);
        while (selectBoard.executeStep()) {
            const int32_t boardId = selectBoard.getColumn(0).getInt();
            const uint16_t cmdId = uint16_t(selectBoard.getColumn(1).getInt64());
            const uint16_t replaceId = uint16_t(selectBoard.getColumn(2).getInt64());
            // Zero stands for no replacement: the row (cmd 5, r 0) selects command 5, and (cmd 5,
            // r 9) selects command 9.
            const uint16_t selected = replaceId != 0 ? replaceId : cmdId;
            auto info = infos.find(selected);
            // A board row whose command has no cmd_info row is passed over and does not fail the
            // load.
            if (info == infos.end())
                continue;
            m_commands[boardId][info->second.cmd_uid] = info->second;
        }

        m_columns.clear();
        SQLite::Statement selectColumns(db, kSelectColumns);
        while (selectColumns.executeStep()) {
            const SQLite::Column cmdId = selectColumns.getColumn("cmd_id");
            const SQLite::Column uid = selectColumns.getColumn("uid");
            if (cmdId.isNull() || uid.isNull())
                continue;
            EkParamBufferInfo column;
            column.ParamUid = uid.getString();
            // The step through uint8_t keeps the low byte, so -1 and 255 both become -1.
            column.SortId = int8_t(uint8_t(selectColumns.getColumn("sort_id").getInt64()));
            column.Length = uint8_t(selectColumns.getColumn("length").getInt64());
            column.Type = uint8_t(selectColumns.getColumn("type").getInt64());
            column.Value = int32_t(selectColumns.getColumn("value").getInt64());
            column.Bits = uint8_t(selectColumns.getColumn("bits").getInt64());
            column.Shift = uint8_t(selectColumns.getColumn("shift").getInt64());
            if (column.Length == 0)
                continue;
            m_columns[uint16_t(cmdId.getInt64())].push_back(std::move(column));
        }
        return true;
    } catch (const std::exception& e) {
        qCritical("SQLite exception: %s", e.what());
        return false;
    }
}
