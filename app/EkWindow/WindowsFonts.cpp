#include "WindowsFonts.h"

#include <QFont>
#include <QString>

#include <mutex>

namespace {

struct Substitute {
    const char* windowsName;  // UTF-8
    const char* family;
};

// Without these, fontconfig knows none of the Chinese names and Qt falls
// back to its default Latin sans.
const Substitute kSubstitutes[] = {
    {"宋体", "Noto Serif CJK SC"},
    {"SimSun", "Noto Serif CJK SC"},
    {"新宋体", "Noto Serif CJK SC"},
    {"NSimSun", "Noto Serif CJK SC"},
    {"微软雅黑", "Noto Sans CJK SC"},
    {"Microsoft YaHei", "Noto Sans CJK SC"},
};

} // namespace

void InstallWindowsFontSubstitutes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const Substitute& s : kSubstitutes)
            QFont::insertSubstitution(QString::fromUtf8(s.windowsName), QString::fromLatin1(s.family));
    });
}
