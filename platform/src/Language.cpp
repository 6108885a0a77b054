#include "platform/Language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat {

bool userLanguageIsChinese()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return std::strncmp(value, "zh", 2) == 0;
    }
    return false;
}

} // namespace plat
