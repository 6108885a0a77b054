// Build step: generates serialize_net.db from serialize_net.json.
//   MakeSerializeDb <serialize_net.json> <serialize_net.db>
#include "SerializeTables.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <serialize_net.json> <serialize_net.db>\n", argv[0]);
        return 2;
    }
    std::vector<serialize_tables::Command> commands;
    std::string error;
    // The || starts the write only after the whole JSON was read and checked.
    if (!serialize_tables::ReadTables(argv[1], commands, &error)
        || !serialize_tables::WriteDatabase(argv[2], commands, &error)) {
        std::fprintf(stderr, "MakeSerializeDb: %s\n", error.c_str());
        // No partly written or outdated database may stay behind, or a later step could take it
        // for a good one.
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
