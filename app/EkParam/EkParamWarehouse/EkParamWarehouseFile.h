#pragma once
// The "File" store: every box as one JSON document. The main window imports
// and exports it at a path the operator picks; an empty path means the file
// beside the definitions.
#include "EkParamWarehouse.h"

namespace neb {
class CJsonObject;
}

class EkParamWarehouseFile : public EkParamWarehouse {
public:
    EkParamWarehouseFile() : EkParamWarehouse("File") {}

    bool SaveTo(const std::string& path, const EkParamBoxMap& boxes) override;
    bool LoadFrom(const std::string& path, EkParamBoxMap& boxes) override;

    static const char* const DefaultPath;

private:
    void LoadGroup(neb::CJsonObject& items, int32_t box, EkParamBoxMap& boxes);
};
