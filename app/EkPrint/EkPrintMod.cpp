/*
 * Holds one shared JSON document, filled from a print-mode file, and answers keyed reads, in-place
 * edits and printability checks on it. Both Load overloads go through LoadDocument, which reads
 * the file first and then swaps the content under the exclusive lock. The named readers are thin
 * wrappers that pass a fixed key to the generic ones, and these copy values out under a shared
 * lock. Edits run from SetTable or SetList into ReplaceRow and ReplaceNumber and stay in memory
 * until Save writes the document out. The computed readers at the end work from parameters and
 * settings and leave the document alone.
 */
#include "EkPrintMod.h"

#include "CJsonObject.hpp"
#include "EkBandweaveParams.h"
#include "EkConfigRows.h"
#include "EkParaJsonRead.h"
#include "EkParaRwLock.h"
#include "EkParaSetter.h"
#include "EkParamAccess.h"
#include "EkStartupTables.h"
#include "platform/DrivePath.h"
#include "platform/FileSave.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

using namespace EkParaJson;

namespace {

// The print-mode document, its lock and the instance, built before main()
// and released after it as one start-up row: the instance never outlives
// the document it works on.
struct PrintModState {
    // Guarded by `lock`: the helpers that take a view into it, such as ReplaceRow and
    // StringElements, rely on their caller holding that lock.
    neb::CJsonObject doc;
    EkParaRwLock lock;
    // Declared last because members are destroyed in reverse order, so the instance goes before
    // the lock and the document. Moving it up would break that.
    std::unique_ptr<EkPrintMod> instance;
};

EK_STARTUP_ROW(PrintMod) PrintModState s_mod;

// A once_flag is constant-initialised, so it is ready even if GetInstance() is first called while
// other start-up objects are being built.
std::once_flag g_instanceOnce;

// Fills `text` only on success; on each failing path the caller's string is left untouched. The
// path goes through mapDrivePath first, so the folder test and the open see the same local name.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    // A folder opens as a stream but reads nothing: it is a file that does
    // not open, which must keep the loaded print mode.
    const std::string local = plat::mapDrivePath(path);
    // The error_code overload reports trouble without throwing. For a path that does not exist it
    // answers false, and the open below then turns the file down.
    std::error_code ec;
    if (std::filesystem::is_directory(local, ec))
        return false;
    std::ifstream file(local, std::ios::binary);
    if (!file.is_open())
        return false;
    // An empty file still counts as read: inserting nothing sets the fail bit on `buffer`, not on
    // `file`, so `text` becomes empty and the parser decides what that means.
    std::ostringstream buffer;
    buffer << file.rdbuf();
    if (file.bad())
        return false;
    text = buffer.str();
    return true;
}

// Opens, reads and parses `path` into the document. Not opened: the
// document stays as it was; not parsed: it is left empty.
enum class LoadResult { NotOpened, NotParsed, Parsed };

LoadResult LoadDocument(const std::string& path)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return LoadResult::NotOpened;
    // The lock is taken only after the file has been read, so a slow disk does not hold up
    // readers, and a file that does not open returns before the document is touched. Clearing and
    // parsing must share one lock, or a reader could meet the document empty in between.
    std::unique_lock<EkParaRwLock> guard(s_mod.lock);
    s_mod.doc.Clear();
    if (!s_mod.doc.Parse(text)) {
        // Cleared again so that nothing a failed parse may have left behind survives; Save()
        // relies on this empty state to refuse writing.
        s_mod.doc.Clear();
        return LoadResult::NotParsed;
    }
    return LoadResult::Parsed;
}

bool IsNumberKind(int kind) { return kind == kInt || kind == kReal; }

// Replaces element j of `array` (a view into the document) with `value`;
// refuses a place that is not an array element holding a number, so the
// file keeps the types it came with.
bool ReplaceNumber(neb::CJsonObject& array, int j, int value)
{
    // The order of the tests matters: the size is asked only of an array, and the element's type
    // only of an index below that size. The index has no lower check because ReplaceRow counts up
    // from 0.
    if (!array.IsArray() || j >= array.GetArraySize() || !IsNumberKind(array.GetValueType(j)))
        return false;
    return array.Replace(static_cast<uint32_t>(j), static_cast<int32_t>(value));
}

// Replaces the document's array with `values` over the document's length.
// Runs under the document's lock.
bool ReplaceRow(neb::CJsonObject& array, const std::vector<int>& values)
{
    // Something that is not an array counts as length 0, so nothing is replaced and the result is
    // still true. The document's length drives the loop, so surplus values are ignored. With
    // [1,2,3] in the document and {9,8} as values, elements 0 and 1 are replaced, j = 2 returns
    // false, and the row stays [9,8,3].
    const int n = array.IsArray() ? array.GetArraySize() : 0;
    for (int j = 0; j < n; ++j) {
        // An argument shorter than the document's array has nothing to put
        // there; reading past it would take a value from nowhere.
        if (static_cast<size_t>(j) >= values.size())
            return false;
        if (!ReplaceNumber(array, j, values[static_cast<size_t>(j)]))
            return false;
    }
    return true;
}

} // namespace

// Each construction reloads the shared document from the image mode, dropping unsaved edits if
// that load succeeds. Code that just wants to use the loaded mode should go through GetInstance().
EkPrintMod::EkPrintMod()
{
    Load(false);
}

EkPrintMod* EkPrintMod::GetInstance()
{
    // Concurrent first callers wait here until the load and the hook installation are both done,
    // so none of them gets an instance that is half set up.
    std::call_once(g_instanceOnce, [] {
        s_mod.instance.reset(new EkPrintMod);
        EkPrintMod* mod = s_mod.instance.get();
        // The hooks capture a raw pointer, which stays valid as long as `s_mod` owns the instance.
        // They are installed after the constructor has run, so the first load happens without
        // them.
        EkParaSetter::SetPrintModeHooks({[mod] { return mod->Load(false); },
                                         [mod] { return mod->GetHeadColorEffectYCoverRange(); },
                                         [mod] { return mod->GetHeadCount(); }});
    });
    return s_mod.instance.get();
}

// The path is asked from the settings on each call, so a changed setting takes effect at the next
// load. False covers two outcomes that differ for the readers: the old mode still in place, or an
// empty document.
bool EkPrintMod::Load(bool pattern)
{
    EkParaSetter* setter = EkParaSetter::GetInstance();
    const std::string path = pattern ? setter->GetPrintModePattern() : setter->GetPrintModeImg();
    qDebug("name:%s", path.c_str());
    if (LoadDocument(path) != LoadResult::Parsed)
        return false;
    // The parser's error text is empty after a successful parse.
    qDebug("load printmod successful %s", "");
    return true;
}

// Pass a real std::string: a string literal would pick Load(bool) instead, since the conversion
// from pointer to bool ranks above the one to std::string. The folder is used for this load alone;
// Reload() and Save() go back to the path the settings name.
bool EkPrintMod::Load(std::string folder)
{
    const std::string path = folder + "\\" + EkParaSetter::GetInstance()->GetPrintModeImg();
    qDebug("%s,", path.c_str());
    if (LoadDocument(path) != LoadResult::Parsed)
        return false;
    qDebug("load printmod successful");
    return true;
}

// Brings back the image mode even when the pattern mode was loaded last. The result is dropped, so
// a caller that must know whether it worked should call Load(false).
void EkPrintMod::Reload()
{
    Load(false);
}

// The target is the image mode's path whatever was loaded last, so a document that came from
// Load(true) or from another folder would be written there too.
bool EkPrintMod::Save()
{
    const std::string path = EkParaSetter::GetInstance()->GetPrintModeImg();
    qDebug("name : %s", path.c_str());
    std::string text;
    {
        // A shared lock is enough, as the document is only read into text here. The block ends
        // before the disk write, so setters and loads need not wait for the file.
        std::shared_lock<EkParaRwLock> guard(s_mod.lock);
        // After a load that failed there is nothing to write: an empty text
        // would wipe the image mode's file.
        if (s_mod.doc.IsEmpty()) {
            qWarning("print mode not saved: no print mode is loaded");
            return false;
        }
        text = Node(s_mod.doc).Compact();
    }
    // The whole file is replaced at once, so a crash while saving leaves the
    // old print mode rather than a cut one.
    std::string error;
    if (!plat::replaceFile(plat::mapDrivePath(path), text, &error)) {
        qWarning("print mode not saved to %s: %s", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// ---- generic readers ------------------------------------------------------

int EkPrintMod::GetInt(const std::string& key)
{
    // The lock covers this one call. Values fetched by two calls can come from two different loads
    // if another thread reloads in between, so a value that must stay consistent should be read
    // once and kept.
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    return Int(Node(s_mod.doc)[key]);
}

bool EkPrintMod::GetBool(const std::string& key)
{
    // A missing member, or one that is not true/false, reads as false: the
    // flags of a print mode are off unless the file turns them on.
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    return Node(s_mod.doc)[key].Type() == ekjson::kTrue;
}

std::string EkPrintMod::GetString(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    return String(Node(s_mod.doc)[key]);
}

std::vector<int> EkPrintMod::GetIntList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    return IntElements(Node(s_mod.doc)[key]);
}

std::vector<double> EkPrintMod::GetDoubleList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    const Node array = Node(s_mod.doc)[key];
    std::vector<double> values;
    const int size = array.Size();
    for (int i = 0; i < size; ++i) {
        double value = 0.0;
        // An element that does not read as a number is left out, not replaced by a default, so
        // positions can shift: if the second of three elements is refused, the third ends up at
        // index 1.
        if (array[i].Get(value))
            values.push_back(value);
    }
    return values;
}

namespace {

// Takes a view into the document, so the caller must hold the lock until this returns. Elements
// that are not strings are skipped, and the result may be shorter than the array.
std::vector<std::string> StringElements(const Node& array)
{
    std::vector<std::string> values;
    const int size = array.Size();
    for (int i = 0; i < size; ++i) {
        std::string value;
        if (array[i].Get(value))
            values.push_back(value);
    }
    return values;
}

} // namespace

std::vector<std::string> EkPrintMod::GetStringList(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    return StringElements(Node(s_mod.doc)[key]);
}

std::vector<std::vector<int>> EkPrintMod::GetIntTable(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    const Node table = Node(s_mod.doc)[key];
    // A row is pushed for each element, even when it yields no values, so that row i of the result
    // stays row i of the document.
    std::vector<std::vector<int>> rows;
    const int size = table.Size();
    for (int i = 0; i < size; ++i)
        rows.push_back(IntElements(table[i]));
    return rows;
}

std::vector<std::vector<std::string>> EkPrintMod::GetStringTable(const std::string& key)
{
    std::shared_lock<EkParaRwLock> guard(s_mod.lock);
    const Node table = Node(s_mod.doc)[key];
    std::vector<std::vector<std::string>> rows;
    const int size = table.Size();
    for (int i = 0; i < size; ++i)
        rows.push_back(StringElements(table[i]));
    return rows;
}

// ---- named readers --------------------------------------------------------

int EkPrintMod::GetBidiXAlign() { return GetInt("bidiXAlign"); }
int EkPrintMod::GetBidiXAlignDecimal() { return GetInt("bidiXAlignDecimal"); }
// Ties the limit written in the header to the size of the record's arrays: changing one without
// the other stops the build.
static_assert(EkPrintMod::kMaxBoards == kBandweaveMaxBoards, "the record's board arrays bound the board count");

int EkPrintMod::GetBoardCount()
{
    const int count = GetInt("boardCount");
    // A missing member and a written -1 look the same here, and both answer -1 without a log line.
    if (count == -1)
        return -1;
    // Both ends are allowed: 0 and 64 pass, while 65 or -2 is logged and turned into -1, so
    // callers have one value to test for.
    if (count < 0 || count > kMaxBoards) {
        qCritical("print mode boardCount %d lies outside 0 to %d boards: the mode cannot print", count, kMaxBoards);
        return -1;
    }
    return count;
}
std::vector<std::vector<int>> EkPrintMod::GetBoardHeadOrder() { return GetIntTable("boardHeadOrder"); }
std::vector<int> EkPrintMod::GetBoardHeads() { return GetIntList("boardHeads"); }
bool EkPrintMod::GetFormatDown() { return GetBool("formatDown"); }
std::vector<int> EkPrintMod::GetFormatSetting() { return GetIntList("formatSetting"); }
std::vector<int> EkPrintMod::GetHeadBottomSoftenDots() { return GetIntList("headBottomSoftenDots"); }
std::vector<int> EkPrintMod::GetHeadBottomSoftenTempBytes() { return GetIntList("headBottomSoftenTempBytes"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadChanXAlignL_to_R() { return GetIntTable("headChanXAlignL_to_R"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadChanXAlignR_to_L() { return GetIntTable("headChanXAlignR_to_L"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadColorEffectYCoverRange()
{
    return GetIntTable("headColorEffectYCoverRange");
}
std::vector<std::vector<int>> EkPrintMod::GetHeadColorInkGroupOrder() { return GetIntTable("headColorInkGroupOrder"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadColorStartY() { return GetIntTable("headColorStartY"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadColorStartYInInkGroup()
{
    return GetIntTable("headColorStartYInInkGroup");
}
int EkPrintMod::GetHeadColors() { return GetInt("headColors"); }
int EkPrintMod::GetHeadCount() { return GetInt("headCount"); }
int EkPrintMod::GetHeadHeight() { return GetInt("headHeight"); }
std::vector<int> EkPrintMod::GetHeadHorispaceL() { return GetIntList("headHorispaceL"); }
std::vector<int> EkPrintMod::GetHeadHorispaceR() { return GetIntList("headHorispaceR"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadInkSacColor() { return GetIntTable("headInkSacColor"); }
std::vector<std::vector<int>> EkPrintMod::GetHeadOverlapZoneSoftenDots()
{
    return GetIntTable("headOverlapZoneSoftenDots");
}
std::vector<std::vector<int>> EkPrintMod::GetHeadOverlapZoneSoftenTempBytes()
{
    return GetIntTable("headOverlapZoneSoftenTempBytes");
}
std::vector<int> EkPrintMod::GetHeadTopSoftenDots() { return GetIntList("headTopSoftenDots"); }
std::vector<int> EkPrintMod::GetHeadTopSoftenTempBytes() { return GetIntList("headTopSoftenTempBytes"); }
int EkPrintMod::GetHeadType() { return GetInt("headType"); }
std::vector<int> EkPrintMod::GetHeadXOffset() { return GetIntList("headXOffset"); }
std::vector<int> EkPrintMod::GetInkGroupPassOrder() { return GetIntList("inkGroupPassOrder"); }
std::vector<int> EkPrintMod::GetInkGroupPrnColor() { return GetIntList("inkGroupPrnColor"); }
int EkPrintMod::GetInkGroupYCoverRange() { return GetInt("inkGroupYCoverRange"); }
bool EkPrintMod::CheckInkGroupYCoverRange()
{
    const int cover = GetInkGroupYCoverRange();
    const int height = GetHeadHeight();
    // Equal values pass. A missing member takes part as -1: with no headHeight, a cover of 0 fails
    // because 0 is above -1, while with both missing the check passes.
    if (cover <= height)
        return true;
    qCritical("ERRO--inkGroupYCoverRange=%d headHeight=%d", cover, height);
    return false;
}
int EkPrintMod::GetInkGroupsSum() { return GetInt("inkGroupsSum"); }

// The checks run in a fixed order and the first failure returns, so the operator is told of one
// field at a time. `message` may be null, and it is left untouched when the mode passes.
bool EkPrintMod::CheckPrintable(plat::UserMessage* message)
{
    // Returns false itself, so that `negative` and `above` can log, fill the message and hand back
    // the verdict in a single return statement.
    auto refuse = [message](const QString& text) {
        if (message != nullptr) {
            message->title = QCoreApplication::translate("EkPrintMod", "提醒").toStdString();
            message->text = text.toStdString();
        }
        return false;
    };
    auto negative = [&](const char* field, int value) {
        qCritical("print mode %s %d is below 0: the mode cannot print", field, value);
        return refuse(QCoreApplication::translate("EkPrintMod", "打印模式的 %1 为 %2，不能小于 0，无法打印")
                          .arg(QString::fromLatin1(field))
                          .arg(value));
    };
    auto above = [&](const char* field, int value, int most) {
        qCritical("print mode %s %d is above %d: the mode cannot print", field, value, most);
        return refuse(QCoreApplication::translate("EkPrintMod", "打印模式的 %1 为 %2，不能大于 %3，无法打印")
                          .arg(QString::fromLatin1(field))
                          .arg(value)
                          .arg(most));
    };
    // A missing reserveSlices reads as -1 and is therefore refused here, just like a negative
    // number in the file. The same holds for inkGroupsSum below.
    const int reserve = GetReserveSlices();
    if (reserve < 0)
        return negative("reserveSlices", reserve);
    // Read once and kept, so the value tested against 0 is the same one tested against the upper
    // limit, even if another thread reloads the mode meanwhile.
    const int groups = GetInkGroupsSum();
    if (groups < 0)
        return negative("inkGroupsSum", groups);
    // Every count the record takes from the mode stays within what the
    // record holds: the rules that fill it walk heads × colours, and a count
    // past its room would have them walk for good.
    const struct {
        const char* field;
        int value;
        int most;
    } counts[] = {
        {"headColors", GetHeadColors(), kBandweaveMaxColorsPerHead},
        {"headCount", GetHeadCount(), kBandweaveMaxHeads},
        {"inkGroupsSum", groups, kBandweaveMaxInkGroups},
    };
    for (const auto& count : counts) {
        // A count equal to its limit still fits. The rows are tried in table order, so with
        // several counts too large the message names the earliest one.
        if (count.value > count.most)
            return above(count.field, count.value, count.most);
    }
    return true;
}
int EkPrintMod::GetPassBits() { return GetInt("passBits"); }
int EkPrintMod::GetPassDivideTimes() { return GetInt("passDivideTimes"); }
int EkPrintMod::GetPassXDPI() { return GetInt("passXDPI"); }
int EkPrintMod::GetPassYDPI() { return GetInt("passYDPI"); }
std::string EkPrintMod::GetPBottomSoftenTemp() { return GetString("pBottomSoftenTemp"); }
std::vector<std::vector<std::string>> EkPrintMod::GetPHeadOverlapZoneSoftenTempPart1()
{
    return GetStringTable("pHeadOverlapZoneSoftenTempPart1");
}
std::vector<std::vector<std::string>> EkPrintMod::GetPHeadOverlapZoneSoftenTempPart2()
{
    return GetStringTable("pHeadOverlapZoneSoftenTempPart2");
}
std::vector<std::string> EkPrintMod::GetPHeadTopSoftenTemp() { return GetStringList("pHeadTopSoftenTemp"); }
std::string EkPrintMod::GetPTopSoftenTemp() { return GetString("pTopSoftenTemp"); }
std::vector<int> EkPrintMod::GetPrintSpeedValueArray() { return GetIntList("printSpeedValueArray"); }
int EkPrintMod::GetPrnEndianMode() { return GetInt("prnEndianMode"); }
int EkPrintMod::GetRasterPosAlignment() { return GetInt("rasterPosAlignment"); }
int EkPrintMod::GetRasterXDPI() { return GetInt("rasterXDPI"); }
int EkPrintMod::GetReserveSlices() { return GetInt("reserveSlices"); }
int EkPrintMod::GetSoftenDots() { return GetInt("softenDots"); }
int EkPrintMod::GetSoftenTempBytes() { return GetInt("softenTempBytes"); }
int EkPrintMod::GetZeroXOffsetRasterPos() { return GetInt("zeroXOffsetRasterPos"); }

// ---- setters --------------------------------------------------------------

bool EkPrintMod::SetTable(const char* key, const std::vector<std::vector<int>>& rows)
{
    // One exclusive lock spans all rows, so a reader does not see some rows of a call changed and
    // others not yet.
    std::unique_lock<EkParaRwLock> guard(s_mod.lock);
    // A document without the member has no rows to write into; operator[]
    // would not make it either.
    if (!s_mod.doc.KeyExist(key))
        return true;
    neb::CJsonObject& table = s_mod.doc[key];
    // A member that is not an array counts as having no rows, so each argument row is skipped and
    // the call still returns true.
    const int docRows = table.IsArray() ? table.GetArraySize() : 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Row counts are treated more leniently than row lengths. With two rows in the document, a
        // third argument row is ignored and a single argument row leaves the second document row
        // as it was; neither makes the call fail.
        if (static_cast<int>(i) >= docRows)
            continue; // no document row i: nothing to replace
        // A reference into the document, not a copy: writing through it is what changes the print
        // mode, and it may be used only while the lock is held.
        neb::CJsonObject& row = table[static_cast<uint32_t>(i)];
        if (!ReplaceRow(row, rows[i]))
            return false;
    }
    return true;
}

// Serves members that are flat lists in the document but arrive from the caller in table form. It
// takes no lock of its own because SetList does.
bool EkPrintMod::SetOneRow(const char* key, const std::vector<std::vector<int>>& rows)
{
    if (rows.size() != 1)
        return false;
    return SetList(key, rows[0]);
}

bool EkPrintMod::SetList(const char* key, const std::vector<int>& values)
{
    std::unique_lock<EkParaRwLock> guard(s_mod.lock);
    if (!s_mod.doc.KeyExist(key))
        return true; // a missing member has no elements to replace
    // True does not prove that anything changed: a member that is not an array also ends here with
    // nothing replaced.
    return ReplaceRow(s_mod.doc[key], values);
}

bool EkPrintMod::SetBoardHeadOrder(std::vector<std::vector<int>> rows) { return SetTable("boardHeadOrder", rows); }
bool EkPrintMod::SetHeadChanXAlignL_to_R(std::vector<std::vector<int>> rows)
{
    return SetTable("headChanXAlignL_to_R", rows);
}
bool EkPrintMod::SetHeadChanXAlignR_to_L(std::vector<std::vector<int>> rows)
{
    return SetTable("headChanXAlignR_to_L", rows);
}
// Writes the document's member. GetHeadCoverDots() reads the "head.cover.dots" parameter instead,
// so a change made here does not show up there.
bool EkPrintMod::SetHeadColorCoverDots(std::vector<std::vector<int>> rows)
{
    return SetTable("headColorCoverDots", rows);
}
bool EkPrintMod::SetHeadColorInkGroupOrder(std::vector<std::vector<int>> rows)
{
    return SetTable("headColorInkGroupOrder", rows);
}
bool EkPrintMod::SetBoardHeads(std::vector<std::vector<int>> rows) { return SetOneRow("boardHeads", rows); }
bool EkPrintMod::SetFormatSetting(std::vector<std::vector<int>> rows) { return SetOneRow("formatSetting", rows); }
bool EkPrintMod::SetHeadXOffset(std::vector<std::vector<int>> rows) { return SetOneRow("headXOffset", rows); }
bool EkPrintMod::SetHeadHorispaceL(std::vector<int> values) { return SetList("headHorispaceL", values); }
bool EkPrintMod::SetHeadHorispaceR(std::vector<int> values) { return SetList("headHorispaceR", values); }
bool EkPrintMod::SetPrintSpeedValueArray(std::vector<int> values) { return SetList("printSpeedValueArray", values); }

// ---- computed readers -----------------------------------------------------

std::vector<std::vector<int>> EkPrintMod::GetHeadCoverDots()
{
    const std::vector<int16_t> v = GetParamInt16Array("head.cover.dots");
    const int heads = GetTempParamInt("tmp.board.head.count");
    // Fewer than two heads have no zone between them. Returning here also keeps `zones` from being
    // 0 in the division below.
    if (heads < 2)
        return {};
    const size_t zones = static_cast<size_t>(heads - 1);
    // The values lie zone after zone with an equal share each. Three heads give 2 zones, so 8
    // values make n = 4 and zone 1 takes v[4] to v[7]. With 9 values n is still 4 and the last one
    // is not used.
    const size_t n = v.size() / zones;
    const bool overlay = GetTempParamInt("tmp.head.overlay") != 0;
    // Filled with zeros at full size first, so without overlay the caller still gets the same
    // number of rows and columns.
    std::vector<std::vector<int>> rows(zones, std::vector<int>(n, 0));
    if (overlay) {
        for (size_t k = 0; k < zones; ++k) {
            for (size_t j = 0; j < n; ++j)
                rows[k][j] = v[k * n + j];
        }
    }
    return rows;
}

std::vector<double> EkPrintMod::GetInkGroupYOffset()
{
    std::vector<double> offsets = EkParaSetter::GetInstance()->GetDoubleList("inkGroupYOffset");
    if (ActingWhiteOrder() == 1) {
        // Index 8 is the ninth group. Of ten offsets, the last two become 0; a list of eight or
        // fewer comes back unchanged.
        for (size_t i = 8; i < offsets.size(); ++i)
            offsets[i] = 0.0;
    }
    return offsets;
}

// The result has exactly one row whatever comes in; an empty table is treated as one empty row.
std::vector<std::vector<int>> ApplyHeadSelection(std::vector<std::vector<int>> table)
{
    std::vector<int> r = table.empty() ? std::vector<int>() : table[0];
    // Reads past the end as 0, so the cases below need no length check of their own: selecting the
    // first head of an empty row gives {0, 0}.
    auto at = [&r](size_t i) { return i < r.size() ? r[i] : 0; };
    switch (GetParamInt("print.head.sel")) {
    case 0:
        // Only pads: {5} becomes {5, 0}, while a row of three or more values keeps them all.
        if (r.size() < 2)
            r.resize(2, 0);
        break;
    case 1:
        r = {at(0), 0};
        break;
    case 2:
        // {5, 7} becomes {7, 0}: the second head's value moves to the first place. A lone {5}
        // gives {5, 0}, the same as choosing the first head.
        r = {r.size() >= 2 ? r[1] : at(0), 0};
        break;
    // Other selection values pass the first row through unchanged and unpadded, so it may hold
    // fewer than two values.
    default:
        break;
    }
    return {r};
}
