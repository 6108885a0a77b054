// The print-parameter documents lie in the program folder where users and
// service tools edit them, and the print engine reads them on its threads.
// Any pair of documents must load or be refused without fault; every getter
// over them must answer within its documented range; what a setter accepts
// must read back, and survive a save and a reload.
//
// Input: four bytes of printer parameters (resolution, configuration, head
// selection and count, cover-range size), then "json/para.json", a NUL, and
// "json/para_dpi.json".
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

void defineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

void writeFile(const char* path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// The documents are read from "json/" of the working folder; the fuzzer keeps
// its own paths relative to the folder it started in, so each input runs in
// the private folder and returns.
std::string g_folder;

struct InPrivateFolder {
    InPrivateFolder() : previous(std::filesystem::current_path()) { std::filesystem::current_path(g_folder); }
    ~InPrivateFolder() { std::filesystem::current_path(previous); }
    std::filesystem::path previous;
};

int g_coverRows = 0;
int g_coverColumns = 0;

const char* const kIntKeys[] = {
    "bidiPrint", "curPrintModeIndex", "cutDots", "defaultYdpi", "headSelect", "headType", "jumpEmpty",
    "leftPlatformXMM", "leftPlatformYMM", "patternCount", "platformSpacingMM", "printDir", "printSpeed",
    "rightPlatformXMM", "rightPlatformYMM", "smallStepLength", "smallStepPrint", "softenGrade", "softenType",
    "startPosAdj", "stripLightness", "voltageAdjust"};
const char* const kDoubleKeys[] = {"stripLSpacingMM", "stripLWidthMM", "stripRSpacingMM", "stripRWidthMM"};
const char* const kListKeys[] = {"bidiPrintText", "printModes", "printSpeedValue", "inkGroupYOffset",
                                 "headTypeText", "voltageAdjustText"};

void readEverything(EkParaSetter& setter)
{
    for (const char* key : kIntKeys)
        setter.GetInt(key);
    for (const char* key : kDoubleKeys)
        setter.GetDouble(key);
    for (const char* key : kListKeys) {
        setter.GetIntList(key);
        setter.GetDoubleList(key);
        setter.GetStringList(key);
    }
    setter.GetAppVersion();
    setter.GetColorOrder();
    setter.GetPrintSpeedValues();
    setter.GetInkGroupYOffset();
    for (int i : {-1, 0, 1, 7, 1 << 30}) {
        setter.GetChannelAlign(i);
        setter.GetHorispace(i);
        const std::string dpi = setter.GetXDpiText(i);
        if (!dpi.empty())
            check(dpi.find_first_not_of("-0123456789") == std::string::npos);
    }
    setter.GetTWayST();
    setter.GetStandardPulses();

    for (bool forPattern : {false, true}) {
        const int index = setter.GetCurPrintConfigIndex(forPattern);
        check(index >= 0 && index <= 15);
    }
    setter.GetPrintModeNames();
    setter.GetPrintModeImg();
    setter.GetPrintModePattern();
    const int patterns = setter.GetModePatternCount();
    check(patterns >= 0);
    for (int k = -1; k <= patterns && k < 64; ++k) {
        const int num = setter.GetPatternNum(k);
        setter.GetPatternType(k);
        setter.GetPatternPath(num);
    }
    const std::vector<std::vector<int>> nozzles = setter.GetCloseChanNozzles();
    check(int(nozzles.size()) == g_coverRows);
    for (const std::vector<int>& row : nozzles)
        check(int(row.size()) <= g_coverColumns);
}

// Broken nozzles are the one list the console writes whole: what it reads it
// writes back unchanged, as positive numbers per colour line.
void brokenPinsRoundTrip(EkParaSetter& setter)
{
    std::vector<std::vector<int>> pins;
    if (!setter.GetBrokenPins(pins))
        return;
    for (const std::vector<int>& row : pins)
        for (int pin : row)
            check(pin > 0);
    check(setter.SetBrokenPins(pins));
    std::vector<std::vector<int>> again;
    check(setter.GetBrokenPins(again));
    check(again == pins);
}

void settersReadBack(EkParaSetter& setter)
{
    if (setter.SetInt("printSpeed", 7))
        check(setter.GetInt("printSpeed") == 7);
    if (setter.SetDouble("stripLWidthMM", 2.5))
        check(setter.GetDouble("stripLWidthMM") == 2.5);
    if (setter.SetChannelAlign(1, -3))
        check(setter.GetChannelAlign(1) == -3);
    if (setter.SetColorOrder("KCMY"))
        check(setter.GetColorOrder() == "KCMY");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler(quiet);
    char folder[] = "/tmp/vt-fuzz-para-XXXXXX";
    check(mkdtemp(folder) != nullptr);
    g_folder = folder;
    std::filesystem::create_directories(g_folder + "/json");
    defineParam("print.resolution", QVariant(0));
    defineParam("print.config", QVariant(0));
    defineParam("print.head.sel", QVariant(0));
    defineParam("curr.board.head.count", QVariant(1));
    defineParam("head.overlap.mode", QVariant(0));
    defineParam("adv.ink.orders", QVariant(QByteArray(8, '\0')));
    EkPrintModeHooks hooks;
    hooks.coverRange = [] {
        return std::vector<std::vector<int>>(std::size_t(g_coverRows), std::vector<int>(std::size_t(g_coverColumns)));
    };
    EkParaSetter::SetPrintModeHooks(hooks);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 4)
        return 0;
    SetParamValue("print.resolution", QVariant(int(data[0] & 3) - 1));
    SetParamValue("print.config", QVariant(int(data[1] % 18)));
    SetParamValue("print.head.sel", QVariant(int(data[2] & 3)));
    SetParamValue("curr.board.head.count", QVariant(int((data[2] >> 2) & 7)));
    SetParamValue("head.overlap.mode", QVariant(int((data[2] >> 5) & 1)));
    SetParamBytes("adv.ink.orders", std::vector<uint8_t>(1, std::uint8_t((data[2] >> 6) * 4)));
    g_coverRows = data[3] & 0x0F;
    g_coverColumns = data[3] >> 4;

    const InPrivateFolder inFolder;
    const std::uint8_t* text = data + 4;
    const std::size_t textSize = size - 4;
    const void* nul = std::memchr(text, 0, textSize);
    const std::size_t paraSize = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - text) : textSize;
    writeFile("json/para.json", text, paraSize);
    if (nul)
        writeFile("json/para_dpi.json", text + paraSize + 1, textSize - paraSize - 1);
    else
        std::remove("json/para_dpi.json");

    EkParaSetter& setter = *EkParaSetter::GetInstance();
    if (!setter.Load() && !setter.Load(std::filesystem::absolute("json/para.json").string()))
        return 0;
    readEverything(setter);
    brokenPinsRoundTrip(setter);
    settersReadBack(setter);

    // What was set survives a save and a reload.
    const int speed = setter.GetInt("printSpeed");
    std::vector<std::vector<int>> pins;
    const bool hasPins = setter.GetBrokenPins(pins);
    check(setter.Save());
    check(setter.Load(std::filesystem::absolute("json/para.json").string()));
    check(setter.GetInt("printSpeed") == speed);
    std::vector<std::vector<int>> reloaded;
    check(setter.GetBrokenPins(reloaded) == hasPins);
    check(reloaded == (hasPins ? pins : std::vector<std::vector<int>>()));
    return 0;
}
