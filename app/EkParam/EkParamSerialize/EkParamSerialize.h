#pragma once
// Turns the parameters of one box into board command buffers and reply
// buffers back into parameter values, by column lists. This class reads its
// tables from "serialize_net.json"; EkParamSerializeDatabase reads them from
// "serialize_net.db" and also fills the command table.
#include "EkParam.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One column of a command buffer.
struct EkParamBufferInfo {
    std::string ParamUid;
    int32_t Value = 0;
    uint8_t Type = 0;
    int8_t SortId = 0;
    uint8_t Length = 0;
    uint8_t Bits = 0;
    uint8_t Shift = 0;
};

// One command of the command table; also the record in which a caller gets a
// serialized command and hands in a reply.
struct EkParamCmdInfo {
    std::string cmd_uid;
    uint16_t cmd_id = 0;
    uint16_t cmd_index = 0;
    uint8_t key_num = 0;
    std::vector<uint8_t> bytes;
};

class EkParamSerialize {
public:
    EkParamSerialize();
    virtual ~EkParamSerialize();

    virtual bool LoadConfig(const std::string&& folder);
    virtual std::string GetConfigName();
    virtual bool SerializeEkParamTo(const EkParam* param, const EkParamBufferInfo& column,
                                    std::vector<uint8_t>& out) const;
    virtual bool DeserializeParamFrom(EkParam* param, const EkParamBufferInfo& column,
                                      const std::vector<uint8_t>& bytes, uint64_t& offset);

    bool FindCommand(int boardId, const std::string& cmdUid, EkParamCmdInfo& out) const;
    bool SerializeBuffer(uint16_t cmdId, const EkParamMap& params, std::vector<uint8_t>& out) const;
    bool SerializeBuffer(int boardId, const std::string& cmdUid, const EkParamMap& params,
                         EkParamCmdInfo& info) const;
    bool DeserializeBuffer(uint16_t cmdId, const std::vector<uint8_t>& bytes, const EkParamMap& params);
    bool DeserializeBuffer(int boardId, const std::string& cmdUid, EkParamCmdInfo& info,
                           const EkParamMap& params);
    bool SerializeAll(const EkParamMap& params, std::map<uint16_t, std::vector<uint8_t>>& out) const;
    bool DeserializeAll(const std::map<uint16_t, std::vector<uint8_t>>& buffers, const EkParamMap& params);

protected:
    // board id → command uid → command (bytes unused)
    std::map<int32_t, std::map<std::string, EkParamCmdInfo>> m_commands;
    // command id → columns in sending order
    std::map<uint16_t, std::vector<EkParamBufferInfo>> m_columns;
};
