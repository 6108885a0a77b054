// Which entry of the print-mode list is in force, and the file paths it
// selects. Nothing is cached: parameters and documents are read on every call.
#include "EkParaSetter.h"

#include "EkParaJsonRead.h"
#include "EkParamAccess.h"

#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <string>

using namespace EkParaJson;

namespace {

const uint8_t kWhiteInk = 8;

int BaseIndex(int config, int headSel, int headCount)
{
    switch (config) {
    case 0:
        if (headCount == 4)
            return 6;
        return headSel == 1 ? 1 : headSel == 2 ? 2 : 0;
    case 1:
        return headSel == 0 ? 3 : headSel == 1 ? 1 : headSel == 2 ? 2 : 0;
    case 5: case 7: case 11: case 12: case 13: case 15:
        return config;
    default:
        return 0;
    }
}

// ASCII letters, digits and underscore; bytes of other characters (also the
// bytes of multi-byte UTF-8 characters) separate parts like any other mark.
bool IsWordByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Replaces the third of the first four word runs that follow one another with
// exactly one backslash between each two (as in json\modes\360\a.json, where
// 360 is the resolution's part). Every such part is a whole run of word bytes,
// so one pass over the runs finds it: the path's length, user-edited as it is,
// must cost neither time nor stack beyond that pass.
std::string RewritePath(const std::string& path, int resolution, const std::string& replacement)
{
    if (resolution <= 0)
        return path;
    size_t chained = 0;   // runs so far, each one backslash after the one before
    size_t lastStart = 0; // the run before the one just found
    size_t lastEnd = 0;
    size_t i = 0;
    while (i < path.size()) {
        if (!IsWordByte(path[i])) {
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < path.size() && IsWordByte(path[i]))
            ++i;
        const bool joined = chained > 0 && start == lastEnd + 1 && path[lastEnd] == '\\';
        chained = joined ? chained + 1 : 1;
        if (chained == 4) {
            std::string result = path;
            result.replace(lastStart, lastEnd - lastStart, replacement);
            return result;
        }
        lastStart = start;
        lastEnd = i;
    }
    return path;
}

} // namespace

int EkParaSetter::GetCurPrintConfigIndex(bool forPattern)
{
    const int headSel = GetParamInt("print.head.sel");
    int config = GetParamInt("print.config");
    const int headCount = GetParamInt("curr.board.head.count");
    const int overlapMode = GetParamInt("head.overlap.mode");
    const int yDpi = GetTempParamInt("tmp.print.ydpi");
    const std::string overrideConfig = GetTempParamString("tmp.override.print.config");

    if (!overrideConfig.empty()) {
        qDebug("override print.config (%s)", overrideConfig.c_str());
        if (overrideConfig == "16C")
            config = 12;
        else
            qWarning("override print.config, not found");
    }

    const int defaultYdpi = GetDefaultYdpi();
    int index = BaseIndex(config, headSel, headCount);

    if (forPattern) {
        const std::vector<uint8_t> inks = GetParamByteArray("adv.ink.orders");
        const size_t firstSlots = std::min<size_t>(inks.size(), 8);
        const bool white = std::find(inks.begin(), inks.begin() + static_cast<std::ptrdiff_t>(firstSlots), kWhiteInk) !=
                           inks.begin() + static_cast<std::ptrdiff_t>(firstSlots);
        if (white && (config == 0 || config == 7)) {
            index = 9;
            qDebug("pattern mode,white ink,select head 2 ...");
        }
    }

    int headOverlay = 0;
    if (!forPattern && config == 0) {
        if (overlapMode == 0) {
            const int scale = defaultYdpi > 0 ? yDpi / defaultYdpi : 1;
            qDebug("ydpi scale = %d", scale);
            // Without a head count there is nothing to overlap heads with.
            if (headCount != 0 && static_cast<int64_t>(scale) % headCount != 0) {
                index = 8;
                headOverlay = 1;
                qDebug("select head overlay mode...");
            }
        } else {
            index = 8;
            headOverlay = 1;
            qDebug("select head overlay mode...enforced");
        }
    }
    SetTempParamValue("tmp.head.overlay", QVariant(headOverlay));
    SetTempParamValue("tmp.round.mode", QVariant(0));
    qDebug("return config_index =%d", index);
    return index;
}

std::vector<std::string> EkParaSetter::GetPrintModeNames()
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node modes = Node(s_paraJson)["PrintPara"]["printModes"];
    std::vector<std::string> names;
    const int count = modes.Size();
    for (int i = 0; i < count; ++i)
        names.push_back(WithoutQuotes(String(modes[i][0][0]["printModeName"])));
    return names;
}

std::string EkParaSetter::PrintModePath(bool forPattern, const char* member)
{
    const int index = GetCurPrintConfigIndex(forPattern);
    const int resolution = GetParamInt("print.resolution");
    std::string path;
    std::string printPath;
    {
        std::shared_lock<EkParaRwLock> lock(s_lock);
        const Node modes = Node(s_paraJson)["PrintPara"]["printModes"];
        if (index < modes.Size())
            path = WithoutQuotes(String(modes[index][0][0][member]));
        printPath = String(Node(s_paraDpiJson)[resolution]["printPath"]);
    }
    return RewritePath(path, resolution, printPath);
}

std::string EkParaSetter::GetPrintModeImg()
{
    return PrintModePath(false, "printModeImg");
}

std::string EkParaSetter::GetPrintModePattern()
{
    return PrintModePath(true, "printModePattern");
}

int EkParaSetter::GetModePatternCount()
{
    const int index = GetCurPrintConfigIndex(false);
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Node(s_paraJson)["PrintPara"]["printModes"][index][1].Size();
}

int EkParaSetter::GetPatternNum(int k)
{
    const int index = GetCurPrintConfigIndex(false);
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["PrintPara"]["printModes"][index][1][k]["PatternNum"]);
}

// Chosen by "curPrintModeIndex", the entry the dialogs show, not by the
// configuration index.
std::string EkParaSetter::GetPatternType(int k)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node printPara = Node(s_paraJson)["PrintPara"];
    const int entry = Int(printPara["curPrintModeIndex"]);
    if (entry < 0)
        return std::string();
    return String(printPara["printModes"][entry][1][k]["PatternType"]);
}

std::string EkParaSetter::GetPatternPath(int num)
{
    // Pattern first, so that the temporary parameters end as a normal print
    // sets them.
    const int patternIndex = GetCurPrintConfigIndex(true);
    const int normalIndex = GetCurPrintConfigIndex(false);
    const int resolution = GetParamInt("print.resolution");
    std::string path;
    std::string replacement;
    {
        std::shared_lock<EkParaRwLock> lock(s_lock);
        const Node modes = Node(s_paraJson)["PrintPara"]["printModes"];
        const int count = modes[normalIndex][1].Size();
        const Node patterns = modes[patternIndex][1];
        for (int k = 0; k < count; ++k) {
            const Node pattern = patterns[k];
            int32_t patternNum = 0;
            if (pattern["PatternNum"].Get(patternNum) && patternNum == num) {
                path = String(pattern["PatternPath"]);
                break;
            }
        }
        replacement = String(Node(s_paraDpiJson)[resolution]["patternPath"][patternIndex]);
    }
    return RewritePath(path, resolution, replacement);
}
