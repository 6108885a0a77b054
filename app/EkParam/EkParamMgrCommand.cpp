// The manager's side of the command serializer and the value stores. Their
// implementations live in EkParamSerialize/ and EkParamWarehouse/; the build
// defines VANTREL_PARAM_SERIALIZE and VANTREL_PARAM_WAREHOUSE when those are
// compiled into the library. Without them no serializer can be installed and
// no default store exists, so every command operation reports false.
#include "EkParamMgr.h"

#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamWarehouse/EkParamWarehouse.h"

#if VANTREL_PARAM_SERIALIZE
#include "EkParamSerialize/EkParamSerializeDatabase.h"
#endif
#if VANTREL_PARAM_WAREHOUSE
#include "EkParamWarehouse/EkParamWarehouseFile.h"
#include "EkParamWarehouse/EkParamWarehouseSQLite.h"
#endif

namespace {

std::shared_ptr<EkParamSerialize> NewSerializer(int type)
{
#if VANTREL_PARAM_SERIALIZE
    if (type == 1)
        return std::make_shared<EkParamSerialize>();
    if (type == 2)
        return std::make_shared<EkParamSerializeDatabase>();
#endif
    (void)type;
    return nullptr;
}

#if VANTREL_PARAM_SERIALIZE
const char* const kSerializeFolder = "json/params";

const EkParamMap& NoParams()
{
    static const EkParamMap empty;
    return empty;
}
#endif

} // namespace

void EkParamMgr::AddDefaultWarehouses()
{
#if VANTREL_PARAM_WAREHOUSE
    AddWarehouse(std::make_unique<EkParamWarehouseSQLite>());
    AddWarehouse(std::make_unique<EkParamWarehouseFile>());
#endif
}

bool EkParamMgr::SetSerializeType(int type)
{
    std::shared_ptr<EkParamSerialize> serializer = NewSerializer(type);
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    // A serializer whose tables fail to load stays installed: every command
    // then fails with the serializer's own messages.
    m_serializer = serializer;
    return serializer->LoadConfig(kSerializeFolder);
#else
    return false;
#endif
}

std::shared_ptr<EkParamSerialize> EkParamMgr::CreateSerializer(int type)
{
    if (type != 1 && type != 2)
        return m_serializer;
#if VANTREL_PARAM_SERIALIZE
    std::shared_ptr<EkParamSerialize> serializer = NewSerializer(type);
    if (!serializer || !serializer->LoadConfig(kSerializeFolder))
        return nullptr;
    return serializer;
#else
    return nullptr;
#endif
}

bool EkParamMgr::SerializeCommand(const std::string& uid, EkParamCmdInfo& info, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    const EkParamMap* params = &NoParams();
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        auto it = m_params.find(box);
        if (it != m_params.end())
            params = &it->second;
    }
    return serializer->SerializeBuffer(m_boardId, uid, *params, info);
#else
    (void)uid, (void)info, (void)box;
    return false;
#endif
}

bool EkParamMgr::DeserializeCommand(const std::string& uid, EkParamCmdInfo& info, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    EkParamMap* params;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        params = &BoxLocked(box);
    }
    return serializer->DeserializeBuffer(m_boardId, uid, info, *params);
#else
    (void)uid, (void)info, (void)box;
    return false;
#endif
}

bool EkParamMgr::SerializeCommandById(uint16_t cmdId, std::vector<uint8_t>& out, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    const EkParamMap* params = &NoParams();
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        auto it = m_params.find(box);
        if (it != m_params.end())
            params = &it->second;
    }
    return serializer->SerializeBuffer(cmdId, *params, out);
#else
    (void)cmdId, (void)out, (void)box;
    return false;
#endif
}

bool EkParamMgr::DeserializeCommandById(uint16_t cmdId, std::vector<uint8_t>& bytes, int box)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    EkParamMap* params;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        params = &BoxLocked(box);
    }
    return serializer->DeserializeBuffer(cmdId, bytes, *params);
#else
    (void)cmdId, (void)bytes, (void)box;
    return false;
#endif
}

bool EkParamMgr::GetCommandInfo(const std::string& uid, EkParamCmdInfo& info)
{
    std::shared_ptr<EkParamSerialize> serializer = m_serializer;
    if (!serializer)
        return false;
#if VANTREL_PARAM_SERIALIZE
    return serializer->FindCommand(m_boardId, uid, info);
#else
    (void)uid, (void)info;
    return false;
#endif
}
