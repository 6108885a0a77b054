#pragma once

namespace plat {

// True when the user's UI language is Chinese: the first non-empty of
// LANGUAGE, LC_ALL, LC_MESSAGES and LANG starts with "zh".
bool userLanguageIsChinese();

} // namespace plat
