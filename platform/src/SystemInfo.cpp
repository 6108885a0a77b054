/*
 * Answers separate questions about the machine: its host name, the local font file to use for a
 * Windows one, and how many processors this process may run on. The functions share no state. An
 * empty string means that the name or font could not be found.
 */
#include "platform/SystemInfo.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

namespace plat {

std::string computerName(std::size_t maxLength)
{
    char name[256] = {};
    // The last byte of the zeroed buffer is held back, so the text stays terminated even if the
    // name is cut.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    std::string text(name, ::strnlen(name, sizeof name));
    if (text.size() > maxLength)
        text.resize(maxLength);
    return text;
}

std::string fontFileFor(const std::string& windowsFontFile)
{
    struct Role {
        const char* windowsName;
        const char* file;
    };
    // Names here must be lower case, because only the argument is lowered before the comparison.
    static const Role kRoles[] = {
        {"msyh.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"simhei.ttf", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"msjh.ttc", "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"},
        {"mingliu.ttc", "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"},
        {"segoeui.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"arial.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
        {"cour.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
    };
    // Windows file names are case-insensitive.
    std::string lower = windowsFontFile;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const Role& r : kRoles)
        if (lower == r.windowsName)
            return r.file;
    return {};
}

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return static_cast<unsigned>(count);
    }
    // hardware_concurrency() may return 0 when it cannot tell, so the result is raised to at least
    // 1.
    return std::max(std::thread::hardware_concurrency(), 1u);
}

} // namespace plat
