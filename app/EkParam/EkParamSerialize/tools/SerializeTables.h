#pragma once
// The command tables as they are written: "serialize_net.json" is their one
// source, and "serialize_net.db" is generated from it at build time. Besides
// the column lists that the JSON serializer reads, each "ParamsBuffer" entry
// carries its command uid, frame command index, item count and the boards
// that offer it:
//   {"BufferId": 1, "CmdUid": "PrintParams.Read.Send", "CmdIndex": 1,
//    "KeyNum": 1, "Boards": [1001], "Params": [ ...columns... ]}
// The writer is strict where the serializer is lenient: a column that the
// serializer would drop, a repeated SortId, id or uid is an error here, so
// that both forms of the tables always hold the same commands.
#include <cstdint>
#include <string>
#include <vector>

namespace serialize_tables {

struct Column {
    std::string uid;
    int32_t value = 0;
    int type = 0;
    int sortId = 0;  // signed byte
    int length = 0;
    int bits = 0;
    int shift = 0;
};

struct Command {
    uint16_t cmdId = 0;
    std::string cmdUid;
    uint16_t cmdIndex = 0;
    uint8_t keyNum = 0;
    std::vector<int32_t> boards;
    std::vector<Column> columns;  // in sending order
};

// The tables of the database, with the columns the serializer reads.
extern const char* const kCreateStatements[3];

// Reads and checks serialize_net.json; false with the reason in *error.
bool ReadTables(const std::string& jsonPath, std::vector<Command>& commands, std::string* error);
// Writes a fresh database (an existing file is replaced) in one transaction.
bool WriteDatabase(const std::string& dbPath, const std::vector<Command>& commands, std::string* error);

} // namespace serialize_tables
