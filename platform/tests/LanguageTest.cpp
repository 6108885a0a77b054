#include "platform/Language.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

struct LanguageCase {
    const char* language;
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool chinese;
};

class UserLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(UserLanguage, FirstNonEmptyVariableDecides)
{
    plattest::EnvGuard language("LANGUAGE"), lcAll("LC_ALL"), lcMessages("LC_MESSAGES"), lang("LANG");
    language.set(GetParam().language);
    lcAll.set(GetParam().lcAll);
    lcMessages.set(GetParam().lcMessages);
    lang.set(GetParam().lang);
    EXPECT_EQ(plat::userLanguageIsChinese(), GetParam().chinese);
}

INSTANTIATE_TEST_SUITE_P(Environments, UserLanguage,
    ::testing::Values(
        LanguageCase{nullptr, nullptr, nullptr, "zh_CN.UTF-8", true},
        LanguageCase{nullptr, nullptr, nullptr, "en_US.UTF-8", false},
        LanguageCase{nullptr, nullptr, nullptr, nullptr, false},
        LanguageCase{"zh_TW:en", nullptr, nullptr, "C", true},
        LanguageCase{"en", "zh_CN.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", false},
        LanguageCase{"", "", "", "zh_HK.UTF-8", true},
        LanguageCase{nullptr, "C.UTF-8", nullptr, "zh_CN.UTF-8", false},
        LanguageCase{nullptr, nullptr, "zh_SG", "de_DE", true},
        LanguageCase{nullptr, nullptr, nullptr, "z", false}));

} // namespace
