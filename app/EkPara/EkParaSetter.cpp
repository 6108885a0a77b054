#include "EkParaSetter.h"

#include "EkParaJsonRead.h"
#include "EkParamAccess.h"
#include "EkStartupTables.h"
#include "platform/FileSave.h"

#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

using namespace EkParaJson;

EK_STARTUP_ROW(ParaSetter) std::unique_ptr<EkParaSetter> EkParaSetter::s_instance;
EK_STARTUP_ROW(ParaJson) neb::CJsonObject EkParaSetter::s_paraJson;
EK_STARTUP_ROW(ParaDpiJson) neb::CJsonObject EkParaSetter::s_paraDpiJson;
EkParaRwLock EkParaSetter::s_lock;

namespace {

const char* const kParaFile = "json/para.json";
const char* const kParaDpiFile = "json/para_dpi.json";

std::once_flag g_instanceOnce;
// Keeps two saves from interleaving their snapshots and writes.
std::mutex g_saveLock;
std::mutex g_hooksLock;
EkPrintModeHooks g_hooks;

EkPrintModeHooks Hooks()
{
    std::lock_guard<std::mutex> guard(g_hooksLock);
    return g_hooks;
}

bool ReadWholeFile(const std::string& path, std::string& text)
{
    // A folder opens as a stream but reads nothing; it counts as a file that
    // cannot be opened, not as a document that does not parse.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open())
        return false;
    std::ostringstream buffer;
    buffer << file.rdbuf();
    text = buffer.str();
    return true;
}

// The elements of one row of an integer table that read as integers and are
// nozzle numbers (above 0).
std::vector<int> PositiveElements(const Node& array)
{
    std::vector<int> values;
    for (int v : IntElements(array)) {
        if (v > 0)
            values.push_back(v);
    }
    return values;
}

// The view of an existing member; nullptr when the document has no such
// member. Only for writers, which hold the lock exclusively.
neb::CJsonObject* Existing(neb::CJsonObject& parent, const std::string& key)
{
    return parent.KeyExist(key) ? &parent[key] : nullptr;
}

neb::CJsonObject* ExistingArray(neb::CJsonObject& parent, const std::string& key)
{
    return parent.GetValueType(key) == kArray ? &parent[key] : nullptr;
}

neb::CJsonObject* ExistingElement(neb::CJsonObject* array, int index)
{
    if (array == nullptr || index < 0 || index >= array->GetArraySize())
        return nullptr;
    return &(*array)[static_cast<uint32_t>(index)];
}

template <typename T>
bool ReplaceMember(neb::CJsonObject* parent, const std::string& key, T value)
{
    return parent != nullptr && parent->Replace(key, value);
}

} // namespace

EkParaSetter* EkParaSetter::GetInstance()
{
    std::call_once(g_instanceOnce, [] {
        s_instance.reset(new EkParaSetter);
        s_instance->Load();
    });
    return s_instance.get();
}

void EkParaSetter::SetPrintModeHooks(EkPrintModeHooks hooks)
{
    std::lock_guard<std::mutex> guard(g_hooksLock);
    g_hooks = std::move(hooks);
}

bool EkParaSetter::Load()
{
    std::string paraText;
    if (!ReadWholeFile(kParaFile, paraText))
        return false;
    std::string dpiText;
    const bool dpiOpened = ReadWholeFile(kParaDpiFile, dpiText);

    bool paraParsed = false;
    bool dpiParsed = false;
    std::string paraError;
    std::string dpiError;
    {
        std::unique_lock<EkParaRwLock> lock(s_lock);
        paraParsed = s_paraJson.Parse(paraText);
        if (!paraParsed) {
            paraError = s_paraJson.GetErrorText();
        } else {
            m_storedText = paraText;
        }
        if (paraParsed && dpiOpened) {
            dpiParsed = s_paraDpiJson.Parse(dpiText);
            if (!dpiParsed)
                dpiError = s_paraDpiJson.GetErrorText();
        }
    }
    if (!paraParsed) {
        qDebug("load para err %s", paraError.c_str());
        return false;
    }
    qDebug("load para successful");
    if (!dpiOpened)
        return false;
    if (!dpiParsed) {
        qDebug("load para_dpi err %s", dpiError.c_str());
        return false;
    }
    qDebug("load para_dpi successful");
    return true;
}

bool EkParaSetter::Load(std::string path)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    bool parsed = false;
    std::string error;
    {
        std::unique_lock<EkParaRwLock> lock(s_lock);
        parsed = s_paraJson.Parse(text);
        if (!parsed)
            error = s_paraJson.GetErrorText();
    }
    if (!parsed) {
        qDebug("load para err %s", error.c_str());
        return false;
    }
    qDebug("load para successful");
    return true;
}

bool EkParaSetter::Save()
{
    std::lock_guard<std::mutex> saveGuard(g_saveLock);
    std::string text;
    {
        std::shared_lock<EkParaRwLock> lock(s_lock);
        text = s_paraJson.ToFormattedString();
    }
    // An empty document means the file was never read; writing it would
    // wipe the operator's settings.
    if (text.empty()) {
        qWarning("### Save refused: the print-parameter document is empty, '%s' left as it is", kParaFile);
        return false;
    }
    // Through a temporary file and a rename: a crash, a kill or a full disk
    // in the middle leaves the old file or the new one, never a cut one.
    std::string error;
    if (!plat::replaceFile(kParaFile, text, &error)) {
        qWarning("### Save failed writing '%s': %s; the settings go back to what the file holds", kParaFile,
                 error.c_str());
        PutBackStored();
        return false;
    }
    std::unique_lock<EkParaRwLock> lock(s_lock);
    m_storedText = std::move(text);
    return true;
}

void EkParaSetter::PutBackStored()
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    // Nothing was ever read from the file: there is nothing to go back to.
    if (m_storedText.empty())
        return;
    if (!s_paraJson.Parse(m_storedText))
        qWarning("### Save could not put the settings back: %s", s_paraJson.GetErrorText().c_str());
}

int EkParaSetter::GetInt(const std::string& key)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["PrintPara"][key]);
}

bool EkParaSetter::SetInt(const std::string& key, int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    return ReplaceMember(Existing(s_paraJson, "PrintPara"), key, static_cast<int32_t>(value));
}

double EkParaSetter::GetDouble(const std::string& key)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Double(Node(s_paraJson)["PrintPara"][key]);
}

bool EkParaSetter::SetDouble(const std::string& key, double value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    return ReplaceMember(Existing(s_paraJson, "PrintPara"), key, value);
}

std::vector<int> EkParaSetter::GetIntList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return IntElements(Node(s_paraJson)["PrintPara"][key]);
}

// Numbers keep their fraction: the offsets are edited and stored as doubles,
// and cutting them here would lose what the operator entered.
std::vector<double> EkParaSetter::GetDoubleList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node array = Node(s_paraJson)["PrintPara"][key];
    std::vector<double> values;
    const int size = array.Size();
    for (int i = 0; i < size; ++i) {
        double value = 0.0;
        if (array[i].Get(value))
            values.push_back(value);
    }
    return values;
}

std::vector<std::string> EkParaSetter::GetStringList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node array = Node(s_paraJson)["PrintPara"][key];
    std::vector<std::string> texts;
    const int size = array.Size();
    for (int i = 0; i < size; ++i)
        texts.push_back(array[i].Compact());
    return texts;
}

std::string EkParaSetter::GetAppVersion()
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return String(Node(s_paraJson)["PrintPara"]["appVersion"]);
}

std::string EkParaSetter::GetColorOrder()
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return String(Node(s_paraJson)["PrintPara"]["colorOrder"]);
}

bool EkParaSetter::SetColorOrder(std::string value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    return ReplaceMember(Existing(s_paraJson, "PrintPara"), "colorOrder", value);
}

int EkParaSetter::GetBidiPrint() { return GetInt("bidiPrint"); }
bool EkParaSetter::SetBidiPrint(int value) { return SetInt("bidiPrint", value); }
std::vector<std::string> EkParaSetter::GetBidiPrintText() { return GetStringList("bidiPrintText"); }
int EkParaSetter::GetCurPrintModeIndex() { return GetInt("curPrintModeIndex"); }
bool EkParaSetter::SetCurPrintModeIndex(int value) { return SetInt("curPrintModeIndex", value); }
int EkParaSetter::GetCutDots() { return GetInt("cutDots"); }
bool EkParaSetter::SetCutDots(int value) { return SetInt("cutDots", value); }
std::vector<std::string> EkParaSetter::GetCutDotsText() { return GetStringList("cutDotsText"); }
int EkParaSetter::GetDefaultYdpi() { return GetInt("defaultYdpi"); }
int EkParaSetter::GetHeadSelect() { return GetInt("headSelect"); }
bool EkParaSetter::SetHeadSelect(int value) { return SetInt("headSelect", value); }
std::vector<std::string> EkParaSetter::GetHeadSelectText() { return GetStringList("headSelectText"); }
bool EkParaSetter::SetHeadType(int value) { return SetInt("headType", value); }
std::vector<std::string> EkParaSetter::GetHeadTypeText() { return GetStringList("headTypeText"); }
std::vector<double> EkParaSetter::GetInkGroupYOffset() { return GetDoubleList("inkGroupYOffset"); }
bool EkParaSetter::SetJumpEmpty(int value) { return SetInt("jumpEmpty", value); }
std::vector<std::string> EkParaSetter::GetJumpEmptyText() { return GetStringList("jumpEmptyText"); }
int EkParaSetter::GetLeftPlatformXMM() { return GetInt("leftPlatformXMM"); }
bool EkParaSetter::SetLeftPlatformXMM(int value) { return SetInt("leftPlatformXMM", value); }
int EkParaSetter::GetLeftPlatformYMM() { return GetInt("leftPlatformYMM"); }
bool EkParaSetter::SetLeftPlatformYMM(int value) { return SetInt("leftPlatformYMM", value); }
int EkParaSetter::GetPatternCount() { return GetInt("patternCount"); }
bool EkParaSetter::SetPatternCount(int value) { return SetInt("patternCount", value); }
int EkParaSetter::GetPlatformSpacingMM() { return GetInt("platformSpacingMM"); }
bool EkParaSetter::SetPlatformSpacingMM(int value) { return SetInt("platformSpacingMM", value); }
int EkParaSetter::GetPrintDir() { return GetInt("printDir"); }
bool EkParaSetter::SetPrintDir(int value) { return SetInt("printDir", value); }
std::vector<std::string> EkParaSetter::GetPrintDirText() { return GetStringList("printDirText"); }
int EkParaSetter::GetPrintSpeed() { return GetInt("printSpeed"); }
bool EkParaSetter::SetPrintSpeed(int value) { return SetInt("printSpeed", value); }
std::vector<std::string> EkParaSetter::GetPrintSpeedText() { return GetStringList("printSpeedText"); }
int EkParaSetter::GetRightPlatformXMM() { return GetInt("rightPlatformXMM"); }
bool EkParaSetter::SetRightPlatformXMM(int value) { return SetInt("rightPlatformXMM", value); }
int EkParaSetter::GetRightPlatformYMM() { return GetInt("rightPlatformYMM"); }
bool EkParaSetter::SetRightPlatformYMM(int value) { return SetInt("rightPlatformYMM", value); }
int EkParaSetter::GetSmallStepLength() { return GetInt("smallStepLength"); }
bool EkParaSetter::SetSmallStepLength(int value) { return SetInt("smallStepLength", value); }
int EkParaSetter::GetSmallStepPrint() { return GetInt("smallStepPrint"); }
bool EkParaSetter::SetSmallStepPrint(int value) { return SetInt("smallStepPrint", value); }
int EkParaSetter::GetSoftenGrade() { return GetInt("softenGrade"); }
bool EkParaSetter::SetSoftenGrade(int value) { return SetInt("softenGrade", value); }
std::vector<std::string> EkParaSetter::GetSoftenGradeText() { return GetStringList("softenGradeText"); }
int EkParaSetter::GetSoftenType() { return GetInt("softenType"); }
bool EkParaSetter::SetSoftenType(int value) { return SetInt("softenType", value); }
std::vector<std::string> EkParaSetter::GetSoftenTypeText() { return GetStringList("softenTypeText"); }
int EkParaSetter::GetStartPosAdj() { return GetInt("startPosAdj"); }
double EkParaSetter::GetStripLSpacingMM() { return GetDouble("stripLSpacingMM"); }
bool EkParaSetter::SetStripLSpacingMM(double value) { return SetDouble("stripLSpacingMM", value); }
double EkParaSetter::GetStripLWidthMM() { return GetDouble("stripLWidthMM"); }
bool EkParaSetter::SetStripLWidthMM(double value) { return SetDouble("stripLWidthMM", value); }
int EkParaSetter::GetStripLightness() { return GetInt("stripLightness"); }
bool EkParaSetter::SetStripLightness(int value) { return SetInt("stripLightness", value); }
double EkParaSetter::GetStripRSpacingMM() { return GetDouble("stripRSpacingMM"); }
bool EkParaSetter::SetStripRSpacingMM(double value) { return SetDouble("stripRSpacingMM", value); }
double EkParaSetter::GetStripRWidthMM() { return GetDouble("stripRWidthMM"); }
bool EkParaSetter::SetStripRWidthMM(double value) { return SetDouble("stripRWidthMM", value); }
int EkParaSetter::GetVoltageAdjust() { return GetInt("voltageAdjust"); }
bool EkParaSetter::SetVoltageAdjust(int value) { return SetInt("voltageAdjust", value); }
std::vector<std::string> EkParaSetter::GetVoltageAdjustText() { return GetStringList("voltageAdjustText"); }

bool EkParaSetter::SetInkGroupYOffset(std::vector<double> values)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* printPara = Existing(s_paraJson, "PrintPara");
    neb::CJsonObject* offsets = printPara ? ExistingArray(*printPara, "inkGroupYOffset") : nullptr;
    if (offsets == nullptr || static_cast<size_t>(offsets->GetArraySize()) != values.size())
        return false;
    for (size_t i = 0; i < values.size(); ++i) {
        if (!offsets->Replace(static_cast<uint32_t>(i), values[i]))
            return false;
    }
    return true;
}

std::vector<int> EkParaSetter::GetPrintSpeedValues()
{
    const int resolution = GetParamInt("print.resolution");
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node speeds = Node(s_paraDpiJson)[resolution]["printSpeed"];
    if (speeds.Exists())
        return IntElements(speeds);
    return IntElements(Node(s_paraJson)["PrintPara"]["printSpeedValue"]);
}

// Fewer values than the stored list is refused as a whole, so that a short
// list never leaves the speeds half replaced.
bool EkParaSetter::SetPrintSpeedValues(std::vector<int> values)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* printPara = Existing(s_paraJson, "PrintPara");
    neb::CJsonObject* speeds = printPara ? ExistingArray(*printPara, "printSpeedValue") : nullptr;
    if (speeds == nullptr)
        return false;
    const int count = speeds->GetArraySize();
    if (values.size() < static_cast<size_t>(count))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!speeds->Replace(static_cast<uint32_t>(i), static_cast<int32_t>(values[i])))
            return false;
    }
    return true;
}

int EkParaSetter::GetChannelAlign(int i)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["XAlign"]["Channelalign"][i]["ST"]);
}

bool EkParaSetter::SetChannelAlign(int i, int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* xAlign = Existing(s_paraJson, "XAlign");
    neb::CJsonObject* entry = ExistingElement(xAlign ? ExistingArray(*xAlign, "Channelalign") : nullptr, i);
    return ReplaceMember(entry, "ST", static_cast<int32_t>(value));
}

int EkParaSetter::GetHorispace(int i)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["XAlign"]["Horispace"][i]["ST"]);
}

bool EkParaSetter::SetHorispace(int i, int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* xAlign = Existing(s_paraJson, "XAlign");
    neb::CJsonObject* entry = ExistingElement(xAlign ? ExistingArray(*xAlign, "Horispace") : nullptr, i);
    return ReplaceMember(entry, "ST", static_cast<int32_t>(value));
}

int EkParaSetter::GetTWayST()
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["XAlign"]["TWay"]["ST"]);
}

bool EkParaSetter::SetTWayST(int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* xAlign = Existing(s_paraJson, "XAlign");
    return ReplaceMember(xAlign ? Existing(*xAlign, "TWay") : nullptr, "ST", static_cast<int32_t>(value));
}

int EkParaSetter::GetStandardPulses()
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    return Int(Node(s_paraJson)["YAlign"]["AlignStep"]["StandardPulses"]);
}

bool EkParaSetter::SetStandardPulses(int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* yAlign = Existing(s_paraJson, "YAlign");
    return ReplaceMember(yAlign ? Existing(*yAlign, "AlignStep") : nullptr, "StandardPulses",
                         static_cast<int32_t>(value));
}

bool EkParaSetter::SetCloseChanNozzle(int group, int index, int value)
{
    std::unique_lock<EkParaRwLock> lock(s_lock);
    neb::CJsonObject* yAlign = Existing(s_paraJson, "YAlign");
    neb::CJsonObject* row = ExistingElement(yAlign ? ExistingArray(*yAlign, "CloseChanNozzles") : nullptr, group);
    if (row == nullptr || !row->IsArray() || index < 0 || index >= row->GetArraySize())
        return false;
    return row->Replace(static_cast<uint32_t>(index), static_cast<int32_t>(value));
}

std::vector<std::vector<int>> EkParaSetter::CloseChanNozzlesFor(const std::vector<std::vector<int>>& coverRange)
{
    const size_t groups = coverRange.size();
    const int perGroup = groups == 0 ? 0 : static_cast<int>(coverRange.front().size());
    std::vector<std::vector<int>> rows(groups);
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node table = Node(s_paraJson)["YAlign"]["CloseChanNozzles"];
    for (size_t g = 0; g < groups; ++g) {
        const Node group = table[static_cast<int>(g)];
        for (int c = 0; c < perGroup; ++c) {
            int32_t value = 0;
            if (group[c].Get(value))
                rows[g].push_back(value);
        }
    }
    return rows;
}

std::vector<std::vector<int>> EkParaSetter::GetCloseChanNozzles()
{
    // The print mode asks this object for its path, so it is reloaded before
    // the documents are locked.
    const EkPrintModeHooks hooks = Hooks();
    if (hooks.reload)
        hooks.reload();
    return CloseChanNozzlesFor(hooks.coverRange ? hooks.coverRange() : std::vector<std::vector<int>>());
}

std::vector<std::vector<int>> EkParaSetter::GetPatternCloseChanNozzles(std::string)
{
    const EkPrintModeHooks hooks = Hooks();
    return CloseChanNozzlesFor(hooks.coverRange ? hooks.coverRange() : std::vector<std::vector<int>>());
}

bool EkParaSetter::GetBrokenPins(std::vector<std::vector<int>>& out)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    const Node lines = Node(s_paraJson)["BrokenPins"]["ColorsLines"];
    if (lines.Type() != kArray)
        return false;
    const int count = lines.Size();
    out.assign(static_cast<size_t>(count), {});
    for (int i = 0; i < count; ++i)
        out[static_cast<size_t>(i)] = PositiveElements(lines[i]);
    return true;
}

bool EkParaSetter::SetBrokenPins(std::vector<std::vector<int>> rows)
{
    neb::CJsonObject lines("[]");
    for (const std::vector<int>& row : rows) {
        neb::CJsonObject line("[]");
        for (int nozzle : row) {
            if (nozzle > 0)
                line.Add(static_cast<int32_t>(nozzle));
        }
        if (line.GetArraySize() == 0)
            line.Add(static_cast<int32_t>(0));
        lines.Add(line);
    }

    std::unique_lock<EkParaRwLock> lock(s_lock);
    // Adding to a document that was never read would give Save a document
    // holding nothing but the broken nozzles to write over the file.
    if (s_paraJson.IsEmpty())
        return false;
    neb::CJsonObject* brokenPins = Existing(s_paraJson, "BrokenPins");
    if (brokenPins == nullptr) {
        neb::CJsonObject member;
        member.Add("ColorsLines", lines);
        return s_paraJson.Add("BrokenPins", member);
    }
    if (brokenPins->KeyExist("ColorsLines"))
        return brokenPins->Replace("ColorsLines", lines);
    return brokenPins->Add("ColorsLines", lines);
}

std::string EkParaSetter::GetXDpiText(int n)
{
    std::shared_lock<EkParaRwLock> lock(s_lock);
    int32_t xDpi = 0;
    if (!Node(s_paraDpiJson)[n]["xDpi"].Get(xDpi))
        return std::string();
    return std::to_string(xDpi);
}

bool EkParaSetter::GetJumpEmpty()
{
    return GetParamInt("print.jump.empty") == 0;
}

bool EkParaSetter::GetJumpEmptyX()
{
    return GetParamInt("print.jump.empty.x") == 0;
}

int EkParaSetter::GetHeadCount()
{
    const EkPrintModeHooks hooks = Hooks();
    return hooks.headCount ? hooks.headCount() : -1;
}
