#pragma once
// A value store: saves the current values of the parameters of every box and
// loads saved values back into parameters that already exist (quietly, so no
// change handler runs). The manager keeps its stores by name.
#include "EkParam.h"
#include "EkParamCheck.h"

#include <QtGlobal>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class EkParamWarehouse {
public:
    EkParamWarehouse() : m_name("EkParamWarehouse") {}
    explicit EkParamWarehouse(std::string name) : m_name(std::move(name)) {}
    virtual ~EkParamWarehouse() = default;

    // What the path means is the store's own business (a file, a printer key).
    virtual bool SaveTo(const std::string& path, const EkParamBoxMap& boxes) = 0;
    virtual bool LoadFrom(const std::string& path, EkParamBoxMap& boxes) = 0;

    const std::string& GetName() const { return m_name; }

    // What the last LoadFrom did with the values it found: how many it set,
    // and the uids (by box) whose values their definitions do not take
    // (EkParamCheck), which kept what they held.
    struct LoadTally {
        int taken = 0;
        std::vector<std::pair<int32_t, std::string>> passedOver;
    };
    const LoadTally& LastLoad() const { return m_lastLoad; }

protected:
    // Sets `param` from a stored value when its definition takes it, and
    // counts what happened.
    void TakeStored(EkParam& param, int32_t box, int type, const std::string& text);

    std::string m_name;
    LoadTally m_lastLoad;
};

inline void EkParamWarehouse::TakeStored(EkParam& param, int32_t box, int type, const std::string& text)
{
    const QVariant value = ekcheck::FromStored(param, type, text);
    if (!value.isValid()) {
        qWarning("### '%s' of box %d: '%s' (type %d) is not a value its definition takes, passed over",
                 param.GetUid().c_str(), int(box), text.c_str(), type);
        m_lastLoad.passedOver.emplace_back(box, param.GetUid());
        return;
    }
    param.SetValueQuiet(value);
    ++m_lastLoad.taken;
}
