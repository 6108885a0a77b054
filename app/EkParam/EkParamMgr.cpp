/*
 * Keeps the parameters of each box in maps keyed by uid, with a second set of maps for temporary
 * values, and passes value changes on to listeners. Lookups and value copies take the model lock
 * for the map work alone, while notifications, stores and messages run after it is released. A
 * load or a clone fills a box and registers OnParamValueChanged on its parameters; that observer
 * filters by box before it calls the listeners. Parameters belong to their map, so the raw
 * pointers handed out own nothing.
 */
#include "EkParamMgr.h"

#include "EkStartupTables.h"
#include "EkParamBox.h"
#include "EkParamWarehouse/EkParamWarehouse.h"
#include "EkParamSerialize/EkParamSerialize.h"

#include <QtGlobal>

namespace {

// What a lookup without creation gets for a box that does not exist.
EK_STARTUP_ROW(EmptyParamMap) const EkParamMap s_emptyParamMap;

const EkParamMap& EmptyParamMap()
{
    return s_emptyParamMap;
}

} // namespace

// Type 0 names no serializer, so SetSerializeType returns false in the constructor and the manager
// starts with the default stores but no serializer. Commands return false until SetSerializeType
// is called with 1 or 2.
EK_STARTUP_ROW(ParamMgr) EkParamMgr g_paramMgr(0);

EkParamMgr::EkParamMgr(int serializeType)
{
    SetSerializeType(serializeType);
    AddDefaultWarehouses();
}

// Parameters go first, so anything their destruction sets off still finds the listeners,
// serializer and stores in place.
EkParamMgr::~EkParamMgr()
{
    m_params.clear();
    m_tempParams.clear();
    m_listeners.Clear();
    m_serializer.reset();
    m_warehouses.clear();
}

// Indexing inserts an empty box on first use. Even a mere lookup through here can therefore change
// the map, which is why the lock must be held.
EkParamMap& EkParamMgr::BoxLocked(int box)
{
    return m_params[box];
}

EkParamMap& EkParamMgr::TempBoxLocked(int box)
{
    return m_tempParams[box];
}

EkParam* EkParamMgr::FindParam(const std::string& uid)
{
    return FindParamInBox(uid, m_currentBox);
}

// An unknown uid gives null, but an unknown box is created empty on the way.
EkParam* EkParamMgr::FindParamInBox(const std::string& uid, int box)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    EkParamMap& params = BoxLocked(box);
    auto it = params.find(uid);
    return it == params.end() ? nullptr : it->second.get();
}

EkParam* EkParamMgr::FindTempParam(const std::string& uid)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    EkParamMap& params = TempBoxLocked(m_currentBox);
    auto it = params.find(uid);
    return it == params.end() ? nullptr : it->second.get();
}

EkParamMap& EkParamMgr::GetCurrentBoxParams()
{
    return GetBoxParams(m_currentBox);
}

// The lock covers only finding or creating the box; the caller walks the returned map without it.
EkParamMap& EkParamMgr::GetBoxParams(int box)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    return BoxLocked(box);
}

const EkParamMap& EkParamMgr::PeekCurrentBoxParams()
{
    return PeekBoxParams(m_currentBox);
}

const EkParamMap& EkParamMgr::PeekBoxParams(int box)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    // Uses find instead of BoxLocked so that looking does not create. With only box 0 present,
    // asking for box 3 returns the shared empty map and m_params still holds one box.
    auto it = m_params.find(box);
    return it == m_params.end() ? EmptyParamMap() : it->second;
}

EkParamMap& EkParamMgr::GetTempParams()
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    return TempBoxLocked(m_currentBox);
}

// Returns null and leaves the stored value alone when the uid already exists in the current box.
// The uid also serves as the title. No observer is registered here, unlike for loaded and cloned
// parameters.
EkParam* EkParamMgr::CreateTempParamLocked(const std::string& uid, const QVariant& value)
{
    EkParamMap& temps = TempBoxLocked(m_currentBox);
    auto it = temps.find(uid);
    if (it != temps.end())
        return nullptr;
    auto param = std::make_unique<EkParam>(uid, uid, "TempParam", value);
    EkParam* raw = param.get();
    temps.emplace(uid, std::move(param));
    return raw;
}

bool EkParamMgr::CreateTempParam(const std::string& uid, const QVariant& value)
{
    bool created;
    {
        // The inner scope ends the lock before the message below is written.
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        created = CreateTempParamLocked(uid, value) != nullptr;
    }
    if (!created)
        qCritical("ParamMgr CreateParam failed '%s'", uid.c_str());
    return created;
}

bool EkParamMgr::CreateTempParam(std::string&& uid, const QVariant& value)
{
    // Takes over the caller's text, which is gone from there even when creation fails. The named
    // key then selects the const reference overload.
    const std::string key(std::move(uid));
    return CreateTempParam(key, value);
}

// A newly created parameter notifies nobody. For an existing one the result is true whether or not
// StoreValueLocked reported a change; only a reported change is notified.
bool EkParamMgr::SetTempValue(const std::string& uid, const QVariant& value)
{
    EkParam* param = nullptr;
    QVariant old;
    bool changed = false;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        EkParamMap& temps = TempBoxLocked(m_currentBox);
        auto it = temps.find(uid);
        if (it == temps.end())
            return CreateTempParamLocked(uid, value) != nullptr;
        param = it->second.get();
        changed = param->StoreValueLocked(value, &old);
    }
    // Temporary parameters are never dropped, so the pointer outlives the lock.
    if (changed)
        param->NotifyChanged(value, old, nullptr);
    return true;
}

// Copies the value under the lock, so no writer can alter it midway. When the uid is missing, out
// keeps what it held.
bool EkParamMgr::CopyParamValue(const std::string& uid, int box, QVariant* out)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    EkParamMap& params = BoxLocked(box);
    auto it = params.find(uid);
    if (it == params.end())
        return false;
    *out = it->second->m_value;
    return true;
}

bool EkParamMgr::CopyTempParamValue(const std::string& uid, QVariant* out)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    EkParamMap& temps = TempBoxLocked(m_currentBox);
    auto it = temps.find(uid);
    if (it == temps.end())
        return false;
    *out = it->second->m_value;
    return true;
}

// A box that already exists is left as it is, so cloning twice does not overwrite edits made in
// the copy.
void EkParamMgr::CloneBox(int box)
{
    std::lock_guard<std::mutex> guard(EkParam::ModelLock());
    if (m_params.count(box) != 0)
        return;
    EkParamMap& target = m_params[box];
    auto source = m_params.find(m_currentBox);
    // Indexing above has already created the target. Cloning an absent current box therefore finds
    // the target itself as source and stops with an empty box.
    if (source == m_params.end() || &source->second == &target)
        return;
    for (const auto& entry : source->second) {
        auto copy = std::make_unique<EkParam>(*entry.second);
        copy->m_boxIndex = box;
        copy->AddObserver(this, &EkParamMgr::OnParamValueChanged);
        target[entry.first] = std::move(copy);
    }
}

// Swapping empties m_params in one step, and the current box returns to 0 because the other boxes
// are gone. Temporary parameters are not touched and survive a load.
void EkParamMgr::InstallLoadedParams(std::vector<std::unique_ptr<EkParam>>&& params)
{
    EkParamBoxMap displaced;
    {
        std::lock_guard<std::mutex> guard(EkParam::ModelLock());
        m_currentBox = 0;
        displaced.swap(m_params);
        EkParamMap& box0 = m_params[0];
        for (auto& param : params) {
            param->m_boxIndex = 0;
            std::string uid = param->m_uid;
            box0[uid] = std::move(param);
        }
        // Runs after all insertions, so of several definitions with one uid only the last, which
        // stays in the box, gets the observer.
        for (auto& entry : box0)
            entry.second->AddObserver(this, &EkParamMgr::OnParamValueChanged);
    }
    // The old parameters take their editors with them; that runs unlocked.
    displaced.clear();
}

std::shared_ptr<EkParamBox> EkParamMgr::CreateParamBox()
{
    return std::make_shared<EkParamBox>(this);
}

// The receiver is the manager that was passed to AddObserver. With box 0 current, a change in box
// 2 ends here and reaches no listener.
void EkParamMgr::OnParamValueChanged(void* receiver, EkParam* sender, EkVariant oldValue, int box)
{
    auto* mgr = static_cast<EkParamMgr*>(receiver);
    if (mgr == nullptr || box != mgr->m_currentBox)
        return;
    mgr->m_listeners.CallAll(sender, oldValue);
}

bool EkParamMgr::AddListener(void* receiver, EkParamChangedHandler handler)
{
    return m_listeners.Insert(receiver, handler);
}

bool EkParamMgr::RemoveListener(void* receiver, EkParamChangedHandler handler)
{
    return m_listeners.Remove(receiver, handler);
}

// Takes ownership in any case: a store refused for being null, unnamed or a duplicate name is
// destroyed on return.
bool EkParamMgr::AddWarehouse(std::unique_ptr<EkParamWarehouse> warehouse)
{
    if (!warehouse || warehouse->GetName().empty() || m_warehouses.count(warehouse->GetName()) != 0)
        return false;
    const std::string name = warehouse->GetName();
    m_warehouses.emplace(name, std::move(warehouse));
    return true;
}

bool EkParamMgr::LoadFromWarehouse(const char* name, std::string& location)
{
    // A null name is replaced before the search, because a std::string must not be built from a
    // null pointer.
    auto it = m_warehouses.find(name != nullptr ? name : "");
    if (it == m_warehouses.end())
        return false;
    return it->second->LoadFrom(location, m_params);
}

const EkParamWarehouse* EkParamMgr::FindWarehouse(const char* name) const
{
    auto it = m_warehouses.find(name != nullptr ? name : "");
    return it == m_warehouses.end() ? nullptr : it->second.get();
}

bool EkParamMgr::SaveToWarehouse(const char* name, std::string& location)
{
    auto it = m_warehouses.find(name != nullptr ? name : "");
    if (it == m_warehouses.end())
        return false;
    // The store receives the maps of all boxes, not just the current one.
    return it->second->SaveTo(location, m_params);
}

bool GetParamCommandInfo(const std::string& uid, EkParamCmdInfo& info)
{
    return g_paramMgr.GetCommandInfo(uid, info);
}
