#pragma once
// The parameter manager: every parameter of the console, per box (box 0 is
// the printer's own set, boxes 1 and up copies for further flatbeds), the
// temporary run-time values, the value stores, the command serializer and the
// listeners that hear of changes. One instance exists: g_paramMgr.
//
// Threads: the GUI thread owns editors, boxes and listeners. Worker threads
// (the heartbeat job, the print threads, a command sent off the GUI thread)
// read parameters, write temporary parameters through the accessors by key
// and may have replies written into defined parameters; the editors and
// listeners then hear of it on the GUI thread (EkParam.h). The maps and every
// value are guarded by the model's one lock (EkParam::ModelLock); it is held
// only around map and value operations and never while an editor, observer,
// listener, store or serializer runs. Map references handed out by the
// Get/Peek functions, loading definitions and cloning boxes are for the GUI
// thread; a parameter pointer stays valid until the next load.
#include "EkParam.h"
#include "EkParamCallbackSet.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class EkParamBox;
class EkParamSerialize;
class EkParamWarehouse;
struct EkParamCmdInfo;

// (receiver, changed parameter, old value)
using EkParamChangedHandler = void (*)(void* receiver, EkParam* sender, EkVariant oldValue);

class EkParamMgr {
public:
    explicit EkParamMgr(int serializeType);
    ~EkParamMgr();
    EkParamMgr(const EkParamMgr&) = delete;
    EkParamMgr& operator=(const EkParamMgr&) = delete;

    // 1: tables from "serialize_net.json", 2: from "serialize_net.db"; both
    // loaded from "json/params". Other types return false and change nothing.
    bool SetSerializeType(int type);
    std::shared_ptr<EkParamSerialize> CreateSerializer(int type);
    // Reads the definitions file into box 0 (empty path: the default file).
    bool LoadParamsFile(std::string&& path);

    EkParam* FindParam(const std::string& uid);
    EkParam* FindParamInBox(const std::string& uid, int box);
    EkParam* FindTempParam(const std::string& uid);

    EkParamMap& GetCurrentBoxParams();
    EkParamMap& GetBoxParams(int box);
    const EkParamMap& PeekCurrentBoxParams();
    const EkParamMap& PeekBoxParams(int box);
    EkParamMap& GetTempParams();

    bool CreateTempParam(const std::string& uid, const QVariant& value);
    bool CreateTempParam(std::string&& uid, const QVariant& value);

    void CloneBox(int box);
    std::shared_ptr<EkParamBox> CreateParamBox();

    // The observer the manager registers on every parameter it loads or clones.
    static void OnParamValueChanged(void* receiver, EkParam* sender, EkVariant oldValue, int box);
    bool AddListener(void* receiver, EkParamChangedHandler handler);
    bool RemoveListener(void* receiver, EkParamChangedHandler handler);

    bool AddWarehouse(std::unique_ptr<EkParamWarehouse> warehouse);
    bool LoadFromWarehouse(const char* name, std::string& location);
    bool SaveToWarehouse(const char* name, std::string& location);
    // The store of that name; null when none has it.
    const EkParamWarehouse* FindWarehouse(const char* name) const;

    bool SerializeCommand(const std::string& uid, EkParamCmdInfo& info, int box);
    bool DeserializeCommand(const std::string& uid, EkParamCmdInfo& info, int box);
    bool SerializeCommandById(uint16_t cmdId, std::vector<uint8_t>& out, int box);
    bool DeserializeCommandById(uint16_t cmdId, std::vector<uint8_t>& bytes, int box);
    bool GetCommandInfo(const std::string& uid, EkParamCmdInfo& info);

    int GetCurrentBox() const { return m_currentBox; }
    int GetBoardId() const { return m_boardId; }
    const std::string& GetParamsFilePath() const { return m_paramsFilePath; }
    std::shared_ptr<EkParamSerialize> GetSerializer() const { return m_serializer; }

    // Accessors by key: lookup and value in one hold of the model lock, so a
    // reader on another thread never sees a half-made map or value.
    bool CopyParamValue(const std::string& uid, int box, QVariant* out);
    bool CopyTempParamValue(const std::string& uid, QVariant* out);
    // Sets a temporary parameter, creating it when missing; lookup, creation
    // and store happen under one hold of the lock, so concurrent writers of a
    // new uid cannot both try to create it.
    bool SetTempValue(const std::string& uid, const QVariant& value);

private:
    // With the model lock held.
    EkParamMap& BoxLocked(int box);
    EkParamMap& TempBoxLocked(int box);
    EkParam* CreateTempParamLocked(const std::string& uid, const QVariant& value);
    // Replaces every box by a freshly loaded box 0 (the definitions loader's
    // last step); the displaced parameters are destroyed after the lock is
    // released.
    void InstallLoadedParams(std::vector<std::unique_ptr<EkParam>>&& params);
    // The stores "SQLite" and "File", in that order.
    void AddDefaultWarehouses();

    EkParamBoxMap m_params;
    EkParamBoxMap m_tempParams;
    std::map<std::string, std::unique_ptr<EkParamWarehouse>> m_warehouses;
    std::shared_ptr<EkParamSerialize> m_serializer;
    std::string m_paramsFilePath;
    int32_t m_boardId = 1001;
    // Read by lookups on any thread; only the definitions loader sets it.
    std::atomic<int32_t> m_currentBox{0};
    EkCallbackSet<EkParamChangedHandler> m_listeners;
};

extern EkParamMgr g_paramMgr;

bool GetParamCommandInfo(const std::string& uid, EkParamCmdInfo& info);
