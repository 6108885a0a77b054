// The manager's side of the command serializer and the value stores. Their
// implementations live in EkParamSerialize/ and EkParamWarehouse/.
#include "EkParamMgr.h"

#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamSerialize/EkParamSerializeDatabase.h"
#include "EkParamWarehouse/EkParamWarehouse.h"

#include "EkParamWarehouse/EkParamWarehouseFile.h"
#include "EkParamWarehouse/EkParamWarehouseSQLite.h"

namespace {

// Only constructs the object; its tables are empty of use until the caller runs LoadConfig. Types
// other than 1 and 2 give null.
std::shared_ptr<EkParamSerialize> NewSerializer(int type)
{
    if (type == 1)
        return std::make_shared<EkParamSerialize>();
    if (type == 2)
        return std::make_shared<EkParamSerializeDatabase>();
    return nullptr;
}

const char* const kSerializeFolder = "json/params";

// A static map, so that the pointer taken from it in the serialize functions stays valid during
// the serializer call.
const EkParamMap& NoParams()
{
    static const EkParamMap empty;
    return empty;
}

} // namespace

void EkParamMgr::AddDefaultWarehouses()
{
    AddWarehouse(std::make_unique<EkParamWarehouseSQLite>());
    AddWarehouse(std::make_unique<EkParamWarehouseFile>());
}

// False has two meanings. Type 0 keeps the present serializer, while type 2 with tables that fail
// to load has already replaced it.
bool EkParamMgr::SetSerializeType(int type)
{
    std::shared_ptr<EkParamSerialize> serializer = NewSerializer(type);
    if (!serializer)
        return false;
    // A serializer whose tables fail to load stays installed: every command
    // then fails with the serializer's own messages.
    m_serializer = serializer;
    return serializer->LoadConfig(kSerializeFolder);
}

// Types 1 and 2 give a separate serializer, or null when its tables do not load, and never touch
// the manager's own. Any other type returns the manager's shared one, which may be null.
std::shared_ptr<EkParamSerialize> EkParamMgr::CreateSerializer(int type)
{
    if (type != 1 && type != 2)
        return m_serializer;
    std::shared_ptr<EkParamSerialize> serializer = NewSerializer(type);
    if (!serializer || !serializer->LoadConfig(kSerializeFolder))
        return nullptr;
    return serializer;
}

bool EkParamMgr::SerializeCommand(const std::string& uid, EkParamCmdInfo& info, int box)
{
    // The local shared pointer keeps this serializer alive through the call even if
    // SetSerializeType installs another meanwhile.
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
    const EkParamMap* params = &NoParams();
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        // Sending must not create a box as a side effect, so an absent box is serialized from the
        // empty map.
        auto it = m_params.find(box);
        if (it != m_params.end())
            params = &it->second;
    }
    return serializer->SerializeBuffer(m_boardId, uid, *params, info);
}

bool EkParamMgr::DeserializeCommand(const std::string& uid, EkParamCmdInfo& info, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
    EkParamMap* params;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        // Unlike serializing, a reply needs a map to be written to, so an absent box is created
        // here. The lock is released before the serializer runs.
        params = &BoxLocked(box);
    }
    return serializer->DeserializeBuffer(m_boardId, uid, info, *params);
}

// Works like SerializeCommand, but finds the command by number and passes no board id.
bool EkParamMgr::SerializeCommandById(uint16_t cmdId, std::vector<uint8_t>& out, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
    const EkParamMap* params = &NoParams();
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        auto it = m_params.find(box);
        if (it != m_params.end())
            params = &it->second;
    }
    return serializer->SerializeBuffer(cmdId, *params, out);
}

bool EkParamMgr::DeserializeCommandById(uint16_t cmdId, std::vector<uint8_t>& bytes, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
    EkParamMap* params;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        // As in DeserializeCommand, an absent box is created to receive the values.
        params = &BoxLocked(box);
    }
    return serializer->DeserializeBuffer(cmdId, bytes, *params);
}

// Reads only the serializer's tables, not the parameters, and so takes no model lock.
bool EkParamMgr::GetCommandInfo(const std::string& uid, EkParamCmdInfo& info)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
    return serializer->FindCommand(m_boardId, uid, info);
}
