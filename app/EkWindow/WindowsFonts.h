#pragma once
// The forms and style sheets name fonts as they are called on Windows
// ("宋体", "微软雅黑"). Here each name is resolved to the installed font of the
// same role: the Chinese serif to Noto Serif CJK SC, the Chinese sans to Noto
// Sans CJK SC (fonts-noto-cjk). Latin names such as Arial are left to
// fontconfig, which already maps them to a Latin sans.

// Installs the substitutions in Qt's font matching. Once per process; safe to
// call again. Call it on the GUI thread, before the first window shows.
void InstallWindowsFontSubstitutes();
