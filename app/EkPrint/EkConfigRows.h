#pragma once
// Which rows of 高级设置 a print configuration shows, and the one rule that
// follows from it for every print: a setting whose row the configuration
// hides does not act. Its stored value stays (it comes back with a
// configuration that shows it), but the print reads the value that changes
// nothing, so that what the operator cannot see cannot change the print.
//
// The rows follow what the configuration prints: the white amount where the
// file print has white channels to reduce (7, 11, 12, 13, 15), the white
// order and white passes where white prints (those and 5, 彩色+白), the
// varnish amounts and passes where it has varnish channels (7, 13, 15), the
// head choice under 7.
#include <vector>

enum class ConfigRow {
    WhiteAmount,   // "print.inkPercent.white"
    WhiteOrder,    // "white.color.order"
    WhitePasses,   // "print.white.ink.count"
    Varnish,       // "print.inkPercent.gloss.oil", "print.inkPercent.gloss2.oil" and their pass counts
    HeadChoice,    // "select.head.h1" to "select.head.h4"
};

bool ConfigShowsRow(int printConfig, ConfigRow row);

// The white and varnish channels of a file of `colors` planes under a
// print configuration (the print task's table); false, both emptied, for a
// configuration that has none of either (none of 7, 11, 12, 13, 15).
bool ConfigChannels(int printConfig, int colors, std::vector<int>& white, std::vector<int>& varnish);

// "white.color.order" as the print reads it under the current "print.config":
// 0 (colour first, the file read forwards) while its row is hidden.
int ActingWhiteOrder();
// A pass count ("print.white.ink.count", "gloss.oil.pass.count",
// "gloss2.oil.pass.count") as the print reads it: 1 while its row is hidden.
double ActingPassCount(const char* uid);
