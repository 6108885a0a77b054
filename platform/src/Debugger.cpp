#include "platform/Debugger.h"

#include <csignal>
#include <fstream>
#include <string>

namespace plat {

bool debuggerAttached()
{
    // The kernel names the tracing process in /proc/self/status; 0 is none.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("TracerPid:", 0) == 0)
            return std::stol(line.substr(10)) != 0;
    }
    return false;
}

void breakIntoDebugger()
{
    std::raise(SIGTRAP);
}

} // namespace plat
