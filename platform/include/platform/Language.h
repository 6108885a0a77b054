#pragma once

namespace plat {

// The user's UI language as a Windows language id. Once the console has
// told its own language (setConsoleUiLanguageId), that one; otherwise read
// from the first non-empty of LANGUAGE, LC_ALL, LC_MESSAGES and LANG: "zh_CN"
// (or "zh" alone) 2052, "zh_TW" 1028, "zh_HK" 3076, "zh_SG" 4100, anything
// else 1033. Messages that were written for the mainland only test for 2052.
int userUiLanguageId();

constexpr int kLangEnglish = 1033;
constexpr int kLangSimplifiedChinese = 2052;
constexpr int kLangTraditionalChineseHongKong = 3076;

// True when the user's UI language is any Chinese (1028, 2052, 3076, 4100).
bool userLanguageIsChinese();

// The console runs in the language of its own setting, whatever the
// system's locale says: it tells it here at start-up, and from then on
// userUiLanguageId answers it, in this copy of the layer and, through the
// program's export (ekplatform_box_export), in the copy that each library
// of the process carries. 0 forgets it.
void setConsoleUiLanguageId(int languageId);

// The language the console told, 0 when none.
int consoleUiLanguageId();

// The name under which a program offers its told language to the libraries'
// copies of this layer: int (*)(void), 0 when none was told.
using ProgramUiLanguageFn = int (*)();
constexpr const char* kProgramUiLanguageSymbol = "vantrel_ui_language_id";

} // namespace plat
