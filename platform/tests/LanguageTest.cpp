/*
 * Checks which user interface language id the platform layer answers: the one told through
 * setConsoleUiLanguageId, or, when that is 0, the one read from LANGUAGE, LC_ALL, LC_MESSAGES and
 * LANG. Each test guards and sets these four variables itself, so the machine's own locale does
 * not decide the result. The told id is shared by the whole process, so the tests that set it put
 * it back to 0.
 */
#include "platform/Language.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>

namespace {

// The four variables stand in the order in which they are asked. A null or an empty string is
// passed over, and the next one decides.
struct LanguageCase {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool chinese;
    int languageId;
};

class UserLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(UserLanguage, FirstNonEmptyVariableDecides)
{
    testsupport::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(GetParam().language);
    lcAll.set(GetParam().lcAll);
    lcMessages.set(GetParam().lcMessages);
    lang.set(GetParam().lang);
    EXPECT_EQ(plat::userLanguageIsChinese(), GetParam().chinese);
    EXPECT_EQ(plat::userUiLanguageId(), GetParam().languageId);
}

// LANGUAGE "en" gives 1033 although the other three say Chinese, and "C.UTF-8" in LC_ALL beats a
// Chinese LANG. Of the list "zh_TW:en" the first entry counts, giving 1028. A bare "zh" is taken
// as 2052, while a lone "z" is not Chinese.
INSTANTIATE_TEST_SUITE_P(Environments, UserLanguage,
    ::testing::Values(
        LanguageCase{nullptr, nullptr, nullptr, "zh_CN.UTF-8", true, 2052},
        LanguageCase{nullptr, nullptr, nullptr, "en_US.UTF-8", false, 1033},
        LanguageCase{nullptr, nullptr, nullptr, nullptr, false, 1033},
        LanguageCase{"zh_TW:en", nullptr, nullptr, "C", true, 1028},
        LanguageCase{"en", "zh_CN.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false, 1033},
        LanguageCase{"", "", "", "zh_HK.UTF-8", true, 3076},
        LanguageCase{nullptr, "C.UTF-8", nullptr, "zh_CN.UTF-8", false, 1033},
        LanguageCase{nullptr, nullptr, "zh_SG", "de_DE", true, 4100},
        LanguageCase{nullptr, nullptr, nullptr, "z", false, 1033},
        LanguageCase{"zh", nullptr, nullptr, nullptr, true, 2052}));

} // namespace

namespace {

// The console's language, told at start-up, wins over the locale; forgetting
// it gives the locale back.
struct ToldCase {
    const char* lang;
    int told;
    bool chinese;
    int languageId;
};

class ConsoleLanguage : public ::testing::TestWithParam<ToldCase> {
protected:
    // 0 stands for nothing told. Without this the last told id would override the locale in the
    // tests that follow in this process.
    void TearDown() override { plat::setConsoleUiLanguageId(0); }
};

TEST_P(ConsoleLanguage, ToldLanguageWinsOverTheLocale)
{
    testsupport::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(nullptr);
    lcAll.set(nullptr);
    lcMessages.set(nullptr);
    lang.set(GetParam().lang);
    plat::setConsoleUiLanguageId(GetParam().told);
    // Gives back the told id as it is, 0 included, while userUiLanguageId turns 0 into the
    // locale's language.
    EXPECT_EQ(plat::consoleUiLanguageId(), GetParam().told);
    EXPECT_EQ(plat::userUiLanguageId(), GetParam().languageId);
    EXPECT_EQ(plat::userLanguageIsChinese(), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(Told, ConsoleLanguage,
    ::testing::Values(
        // The English console on a Chinese system.
        ToldCase{"zh_CN.UTF-8", 1033, false, 1033},
        // The Traditional console on an English system.
        ToldCase{"en_US.UTF-8", 3076, true, 3076},
        ToldCase{"en_US.UTF-8", 2052, true, 2052},
        // Nothing told: the locale.
        ToldCase{"zh_CN.UTF-8", 0, true, 2052}),
    [](const ::testing::TestParamInfo<ToldCase>& info) {
        // GoogleTest allows no dots or hyphens in a test name, so the locale is cut to five
        // characters: "zh_CN.UTF-8" told 1033 becomes Told1033Onzh_CN.
        return "Told" + std::to_string(info.param.told) + "On" + std::string(info.param.lang).substr(0, 5);
    });

// A library's own copy of the layer (each library links one, hidden) asks
// the program for the language it told.
TEST(ConsoleLanguageInLibraries, ALibrarysCopyAnswersTheLanguageTheProgramTold)
{
    testsupport::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(nullptr);
    lcAll.set(nullptr);
    lcMessages.set(nullptr);
    lang.set("zh_CN.UTF-8");
    void* handle = ::dlopen(PLATFORM_LANGUAGE_FIXTURE_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto answer = reinterpret_cast<int (*)()>(::dlsym(handle, "fixture_ui_language_id"));
    ASSERT_NE(answer, nullptr);

    EXPECT_EQ(answer(), 2052) << "nothing told: the library reads the locale";
    // The same function is asked again after each change, so an answer the library had kept from
    // its first call would show up here.
    plat::setConsoleUiLanguageId(plat::kLangEnglish);
    EXPECT_EQ(answer(), 1033);
    plat::setConsoleUiLanguageId(plat::kLangTraditionalChineseHongKong);
    EXPECT_EQ(answer(), 3076);
    plat::setConsoleUiLanguageId(0);
    EXPECT_EQ(answer(), 2052);
    ::dlclose(handle);
}

} // namespace
