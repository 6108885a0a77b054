#pragma once

namespace plat {

// The user's UI language as a Windows language id, read from the first
// non-empty of LANGUAGE, LC_ALL, LC_MESSAGES and LANG: "zh_CN" (or "zh"
// alone) 2052, "zh_TW" 1028, "zh_HK" 3076, "zh_SG" 4100, anything else 1033.
// Messages that were written for the mainland only test for 2052.
int userUiLanguageId();

constexpr int kLangSimplifiedChinese = 2052;

// True when the user's UI language is any Chinese (1028, 2052, 3076, 4100).
bool userLanguageIsChinese();

} // namespace plat
