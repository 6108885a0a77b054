// framepush: runs the command line another process left in a named shared
// memory block. Usage: framepush <name>. Exit code 1 without a name, 0
// otherwise, whatever became of the command.
//
// The line goes to the command processor as it is: the block is owner-only,
// so whoever wrote it could run the same line themselves.

#include "CommandText.h"

#include "platform/MessageBox.h"
#include "platform/NamedObjects.h"
#include "platform/Process.h"

#include <string>

using framepush::kViewSize;
using framepush::terminatedText;

int main(int argc, char** argv)
{
    if (argc < 2) {
        plat::tellUser("Too few arguments", "参数太少");
        return 1;
    }

    plat::SharedMemory mapping;
    if (!mapping.openExisting(argv[1]))
        return 0;
    if (!mapping.map(kViewSize)) {
        plat::tellUser("Map view failed", "map view失败");
        mapping.close();
        return 0;
    }
    std::string command;
    if (terminatedText(static_cast<const char*>(mapping.data()), kViewSize, command))
        plat::runProgram({"/bin/sh", "-c", command});
    mapping.close();
    return 0;
}
