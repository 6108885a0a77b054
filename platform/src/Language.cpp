#include "platform/Language.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat {

namespace {

const char* uiLocale()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

} // namespace

int userUiLanguageId()
{
    const char* locale = uiLocale();
    if (std::strncmp(locale, "zh", 2) != 0)
        return 1033;
    // The region follows "zh_" or "zh-"; LANGUAGE may list several, the
    // first counts.
    const char* region = locale + 2;
    if (*region == '_' || *region == '-') {
        ++region;
        if (std::strncmp(region, "TW", 2) == 0 || std::strncmp(region, "Hant", 4) == 0)
            return 1028;
        if (std::strncmp(region, "HK", 2) == 0 || std::strncmp(region, "MO", 2) == 0)
            return 3076;
        if (std::strncmp(region, "SG", 2) == 0)
            return 4100;
    }
    return kLangSimplifiedChinese;
}

bool userLanguageIsChinese()
{
    const int id = userUiLanguageId();
    return id == 1028 || id == 2052 || id == 3076 || id == 4100;
}

} // namespace plat
