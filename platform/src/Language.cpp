#include "platform/Language.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace plat {

namespace {

std::atomic<int> g_consoleLanguage{0};

const char* uiLocale()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "";
}

int localeLanguageId()
{
    const char* locale = uiLocale();
    if (std::strncmp(locale, "zh", 2) != 0)
        return kLangEnglish;
    // The region follows "zh_" or "zh-"; LANGUAGE may list several, the
    // first counts.
    const char* region = locale + 2;
    if (*region == '_' || *region == '-') {
        ++region;
        if (std::strncmp(region, "TW", 2) == 0 || std::strncmp(region, "Hant", 4) == 0)
            return 1028;
        if (std::strncmp(region, "HK", 2) == 0 || std::strncmp(region, "MO", 2) == 0)
            return kLangTraditionalChineseHongKong;
        if (std::strncmp(region, "SG", 2) == 0)
            return 4100;
    }
    return kLangSimplifiedChinese;
}

// What the program told, when this copy of the layer lives in a library:
// the program's own copy keeps it, and offers it by name.
int programLanguageId()
{
    static const auto program = reinterpret_cast<ProgramUiLanguageFn>(::dlsym(RTLD_DEFAULT, kProgramUiLanguageSymbol));
    return program != nullptr ? program() : 0;
}

} // namespace

void setConsoleUiLanguageId(int languageId)
{
    g_consoleLanguage.store(languageId);
}

int consoleUiLanguageId()
{
    return g_consoleLanguage.load();
}

int userUiLanguageId()
{
    if (const int told = consoleUiLanguageId())
        return told;
    if (const int told = programLanguageId())
        return told;
    return localeLanguageId();
}

bool userLanguageIsChinese()
{
    const int id = userUiLanguageId();
    return id == 1028 || id == kLangSimplifiedChinese || id == kLangTraditionalChineseHongKong || id == 4100;
}

} // namespace plat
