#pragma once
// Turns the parameters of one box into board command buffers and reply
// buffers back into parameter values, by column lists. This class reads its
// tables from "serialize_net.json"; EkParamSerializeDatabase reads them from
// "serialize_net.db" and also fills the command table.
//
// A command buffer is the byte area of a board command frame after its 20-byte
// header; the item heads are not added anywhere else, so a column list spells
// out the whole item area. Every field wider than a byte is little-endian.
#include "EkParam.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One column of a command buffer.
struct EkParamBufferInfo {
    // Uid of the parameter that fills the column; for constant and reserved
    // columns only a label.
    std::string ParamUid;
    // Written for constant and reserved columns, expected back for constants.
    int32_t Value = 0;
    // 0 parameter, 1 constant, 2 reserved; 3 and above refuse the command.
    uint8_t Type = 0;
    int8_t SortId = 0;
    uint8_t Length = 0;
    // Low bits of the value that are used; 0 (or 64 and above) means all.
    uint8_t Bits = 0;
    // 0 starts a new field; 1 to 7 packs the column into a field that begins
    // at the last byte already in the buffer, from this bit upward.
    uint8_t Shift = 0;
};

// One command of the command table; also the record in which a caller gets a
// serialized command and hands in a reply.
struct EkParamCmdInfo {
    std::string cmd_uid;
    uint16_t cmd_id = 0;     // key of the column list
    uint16_t cmd_index = 0;  // frame command index
    uint8_t key_num = 0;     // frame item count
    std::vector<uint8_t> bytes;
};

class EkParamSerialize {
public:
    enum ColumnType : uint8_t { ColumnParam = 0, ColumnConst = 1, ColumnReserved = 2 };

    EkParamSerialize();
    virtual ~EkParamSerialize();
    EkParamSerialize(const EkParamSerialize&) = delete;
    EkParamSerialize& operator=(const EkParamSerialize&) = delete;

    // Reads the tables from folder/GetConfigName(); this class reads the JSON
    // form, which has no command table.
    virtual bool LoadConfig(const std::string&& folder);
    virtual std::string GetConfigName();
    // Appends one column; param may be null for constant and reserved columns.
    virtual bool SerializeEkParamTo(const EkParam* param, const EkParamBufferInfo& column,
                                    std::vector<uint8_t>& out) const;
    // Reads one column at offset and advances offset.
    virtual bool DeserializeParamFrom(EkParam* param, const EkParamBufferInfo& column,
                                      const std::vector<uint8_t>& bytes, uint64_t& offset);

    // Copies uid, ids, index and item count of (boardId, cmdUid) into out;
    // the bytes stay untouched.
    bool FindCommand(int boardId, const std::string& cmdUid, EkParamCmdInfo& out) const;
    // Appends the command buffer of list cmdId to out.
    bool SerializeBuffer(uint16_t cmdId, const EkParamMap& params, std::vector<uint8_t>& out) const;
    bool SerializeBuffer(int boardId, const std::string& cmdUid, const EkParamMap& params,
                         EkParamCmdInfo& info) const;
    // Reads list cmdId from bytes, from offset 0, into the box's parameters.
    bool DeserializeBuffer(uint16_t cmdId, const std::vector<uint8_t>& bytes, const EkParamMap& params);
    bool DeserializeBuffer(int boardId, const std::string& cmdUid, EkParamCmdInfo& info,
                           const EkParamMap& params);
    bool SerializeAll(const EkParamMap& params, std::map<uint16_t, std::vector<uint8_t>>& out) const;
    bool DeserializeAll(const std::map<uint16_t, std::vector<uint8_t>>& buffers, const EkParamMap& params);

    using CommandTable = std::map<int32_t, std::map<std::string, EkParamCmdInfo>>;
    using ColumnLists = std::map<uint16_t, std::vector<EkParamBufferInfo>>;
    const CommandTable& Commands() const { return m_commands; }
    const ColumnLists& Columns() const { return m_columns; }

protected:
    // board id → command uid → command (bytes unused)
    CommandTable m_commands;
    // command id → columns in sending order
    ColumnLists m_columns;
};
