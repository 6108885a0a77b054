#pragma once
// The command serializer used at run time: the same column lists and byte
// work as EkParamSerialize, with the tables read from the SQLite database
// "serialize_net.db", which also fills the command table so that commands are
// found by board id and command uid.
#include "EkParamSerialize.h"

#include <string>

class EkParamSerializeDatabase : public EkParamSerialize {
public:
    EkParamSerializeDatabase();
    ~EkParamSerializeDatabase() override;

    bool LoadConfig(const std::string&& folder) override;
    std::string GetConfigName() override;

    // The statements the tables are read with.
    static const char* const kSelectCommands;
    static const char* const kSelectBoardCommands;
    static const char* const kSelectColumns;
};
