/*
 * Maps a print configuration and a plane count to white and varnish plane indices, and derives
 * from that same table which settings act. ConfigShowsRow asks ConfigChannels with a plane count
 * that passes every threshold, so a row depends on the configuration alone, not on the file. The
 * Acting functions read "print.config" afresh at each call.
 */
#include "EkConfigRows.h"

#include "EkParamAccess.h"

#include <cstring>

namespace {

// More planes than any print file carries: every configuration's channel
// lists at their fullest.
constexpr int kMostChannels = 16;

} // namespace

bool ConfigChannels(int printConfig, int colors, std::vector<int>& white, std::vector<int>& varnish)
{
    white.clear();
    varnish.clear();
    switch (printConfig) {
    case 7:
    case 13:
    case 15:
        // Eight planes give white 4, 5 and varnish 6, 7; seven give white 4 and varnish 5; five
        // leave both lists empty, yet the result is still true.
        if (colors >= 8) {
            white = {4, 5};
            varnish = {6, 7};
        } else if (colors >= 6) {
            white = {4};
            varnish = {5};
        }
        return true;
    case 11:
        if (colors >= 6)
            white = {4, 5};
        else if (colors == 5)
            white = {4};
        return true;
    case 12:
        if (colors >= 10)
            white = {8, 9};
        else if (colors == 9)
            white = {8};
        return true;
    default:
        return false;
    }
}

bool ConfigShowsRow(int printConfig, ConfigRow row)
{
    std::vector<int> white, varnish;
    ConfigChannels(printConfig, kMostChannels, white, varnish);
    switch (row) {
    case ConfigRow::WhiteAmount:
        return !white.empty();
    case ConfigRow::WhiteOrder:
    case ConfigRow::WhitePasses:
        // 彩色+白 prints white without reducing it.
        return !white.empty() || printConfig == 5;
    case ConfigRow::Varnish:
        return !varnish.empty();
    case ConfigRow::HeadChoice:
        return printConfig == 7;
    }
    return false;
}

int ActingWhiteOrder()
{
    if (!ConfigShowsRow(GetParamInt("print.config"), ConfigRow::WhiteOrder))
        return 0;
    return GetParamInt("white.color.order");
}

double ActingPassCount(const char* uid)
{
    // Every uid but the white one is judged by the varnish row.
    const ConfigRow row = std::strcmp(uid, "print.white.ink.count") == 0 ? ConfigRow::WhitePasses : ConfigRow::Varnish;
    if (!ConfigShowsRow(GetParamInt("print.config"), row))
        return 1.0;
    return GetParamDouble(uid);
}
