#pragma once
// The "SQLite" store: the values of box 0, one set per printer, in the
// database "db\params\align.db". The path argument of both operations is not
// a path but the printer's MAC address as decimal text.
#include "EkParamWarehouse.h"

class EkParamWarehouseSQLite : public EkParamWarehouse {
public:
    EkParamWarehouseSQLite() : EkParamWarehouse("SQLite") {}

    bool SaveTo(const std::string& macText, const EkParamBoxMap& boxes) override;
    bool LoadFrom(const std::string& macText, EkParamBoxMap& boxes) override;

    // As the system writes it; relative to the working folder.
    static const char* const DatabasePath;
};
