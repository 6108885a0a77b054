#pragma once
// A value store: saves the current values of the parameters of every box and
// loads saved values back into parameters that already exist (quietly, so no
// change handler runs). The manager keeps its stores by name.
#include "EkParam.h"

#include <string>
#include <utility>

class EkParamWarehouse {
public:
    EkParamWarehouse() : m_name("EkParamWarehouse") {}
    explicit EkParamWarehouse(std::string name) : m_name(std::move(name)) {}
    virtual ~EkParamWarehouse() = default;

    // What the path means is the store's own business (a file, a printer key).
    virtual bool SaveTo(const std::string& path, const EkParamBoxMap& boxes) = 0;
    virtual bool LoadFrom(const std::string& path, EkParamBoxMap& boxes) = 0;

    const std::string& GetName() const { return m_name; }

protected:
    std::string m_name;
};
