#include "platform/Language.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

namespace {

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
