// framepush: runs the command line another process left in a named shared
// memory block. Usage: framepush <name>. Exit code 1 without a name, 0
// otherwise, whatever became of the command.

#include "CommandLineSplit.h"

#include "platform/Language.h"
#include "platform/MessageBox.h"
#include "platform/NamedObjects.h"

#include <string>

namespace {

constexpr std::size_t kViewSize = 2600;

void tell(bool chinese, const char* english, const char* chineseText)
{
    plat::showMessageBox(chinese ? "错误" : "Error", chinese ? chineseText : english, plat::MessageIcon::Warning);
}

} // namespace

int main(int argc, char** argv)
{
    const bool chinese = plat::userLanguageIsChinese();
    if (argc < 2) {
        tell(chinese, "Too few arguments", "参数太少");
        return 1;
    }

    plat::SharedMemory mapping;
    if (!mapping.openExisting(argv[1]))
        return 0;
    if (!mapping.map(kViewSize)) {
        tell(chinese, "Map view failed", "map view失败");
        mapping.close();
        return 0;
    }
    std::string command;
    if (framepush::terminatedText(static_cast<const char*>(mapping.data()), kViewSize, command))
        framepush::runCommandLine(command);
    mapping.close();
    return 0;
}
