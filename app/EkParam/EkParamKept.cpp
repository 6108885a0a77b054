/*
 * Keeps the settings that no board holds in a JSON file, and holds the table that says where each
 * listed setting survives a restart. Load, which needs the definitions in place, puts acceptable
 * file values into the parameters and records the outcome in g_stored, with members it has no
 * parameter for in g_others. Save builds the whole document from the current values of the taken
 * uids, the recorded values of the others, and g_others; it updates g_stored only once the file is
 * written. Keep wraps Save and, on failure, uses those recorded values to undo the change in
 * memory.
 */
#include "EkParamKept.h"

#include "EkParam.h"
#include "EkParamCheck.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "platform/FileSave.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace ekkept {

// A relative path, so it depends on the working folder. The extern declaration in the header gives
// this constant external linkage; without it a namespace-scope const would be private to this
// file.
const char* const kFile = "json/console_params.json";

namespace {

constexpr Home B = Home::Board;
constexpr Home K = Home::Kept;

const char* const kPrintW = "PrintParams.Write.Send";
const char* const kPrintR = "PrintParams.Read.Recv";
const char* const kAlignW = "AlignParams.Write.Send";
const char* const kAlignR = "AlignParams.Read.Recv";
const char* const kAdvW = "AdvParams.Write.Send";
const char* const kAdvR = "AdvParams.Read.Recv";
const char* const kNozzleW = "Nozzle.Type.Write.Send";
const char* const kNozzleR = "Nozzle.Type.Read.Recv";
// The four lamp positions and the offset each have their own write command but come back in this
// one reply, so their rows differ only in `written`.
const char* const kLampR = "UvLamp.ReadConfig.Recv";
const char* const kLampSwitchW = "UvLamp.Set.Pos";
const char* const kLampSwitchR = "UvLamp.Get.Pos.Recv";

// Kept rows come first, in file order.
const std::vector<Keeping> kHomes = {
    // 高级设置, first page, and its UV lamp page: taken by its 保存.
    {"flatbed.mode", K, nullptr, nullptr, nullptr},
    {"print.config", K, nullptr, nullptr, nullptr},
    {"print.inkPercent.white", K, nullptr, nullptr, nullptr},
    {"print.inkPercent.gloss.oil", K, nullptr, nullptr, nullptr},
    {"print.inkPercent.gloss2.oil", K, nullptr, nullptr, nullptr},
    {"gloss.oil.pass.count", K, nullptr, nullptr, nullptr},
    {"gloss2.oil.pass.count", K, nullptr, nullptr, nullptr},
    {"white.color.order", K, nullptr, nullptr, nullptr},
    {"print.start.reset", K, nullptr, nullptr, nullptr},
    {"print.jump.empty", K, nullptr, nullptr, nullptr},
    {"print.jump.empty.x", K, nullptr, nullptr, nullptr},
    {"head.overlap.soft", K, nullptr, nullptr, nullptr},
    {"head.overlap.mode", K, nullptr, nullptr, nullptr},
    {"round.bottle.split", K, nullptr, nullptr, nullptr},
    {"format.uv.minYStep", K, nullptr, nullptr, nullptr},
    {"select.head.h1", K, nullptr, nullptr, nullptr},
    {"select.head.h2", K, nullptr, nullptr, nullptr},
    {"select.head.h3", K, nullptr, nullptr, nullptr},
    {"select.head.h4", K, nullptr, nullptr, nullptr},
    // The resolution in force names the alignment values the boards hold:
    // the connect takes it as the resolution those values belong to, and a
    // save that changes it files them under that name in
    // "json/align_para.json". Lost at a restart, the next change would file
    // one resolution's values under another's name.
    {"print.resolution", K, nullptr, nullptr, nullptr},
    {"format.uv.enable", K, nullptr, nullptr, nullptr},
    // The print page: taken by its 保存.
    {"print.soft.type", K, nullptr, nullptr, nullptr},
    {"soft.custom.percent", K, nullptr, nullptr, nullptr},
    {"print.highpass", K, nullptr, nullptr, nullptr},

    // On the boards.
    {"print.speed", B, kPrintW, kPrintR, nullptr},
    {"print.dir", B, kPrintW, kPrintR, nullptr},
    {"print.head.sel", B, kPrintW, kPrintR, nullptr},
    {"print.soft.level", B, kPrintW, kPrintR, nullptr},
    {"print.edge.xOffset", B, kPrintW, kPrintR, nullptr},
    {"print.edge.yOffset", B, kPrintW, kPrintR, nullptr},
    {"print.strip.lspace", B, kPrintW, kPrintR, nullptr},
    {"print.strip.lwidth", B, kPrintW, kPrintR, nullptr},
    {"print.strip.rspace", B, kPrintW, kPrintR, nullptr},
    {"print.strip.rwidth", B, kPrintW, kPrintR, nullptr},
    {"color.strip.percent", B, kPrintW, kPrintR, nullptr},
    {"print.white.ink.count", B, kPrintW, kPrintR, nullptr},
    {"align.head.xOffset", B, kAlignW, kAlignR, nullptr},
    {"adv.ink.orders", B, kAdvW, kAdvR, nullptr},
    {"adv.cylinder", B, kAdvW, kAdvR, nullptr},
    {"nozzle.type.h1", B, kNozzleW, kNozzleR, nullptr},
    {"nozzle.type.h2", B, kNozzleW, kNozzleR, nullptr},
    {"nozzle.type.h3", B, kNozzleW, kNozzleR, nullptr},
    {"nozzle.type.h4", B, kNozzleW, kNozzleR, nullptr},
    {"uvlamp.left.start", B, "UvLamp.Write.Left.Start", kLampR, nullptr},
    {"uvlamp.left.end", B, "UvLamp.Write.Left.End", kLampR, nullptr},
    {"uvlamp.right.start", B, "UvLamp.Write.Right.Start", kLampR, nullptr},
    {"uvlamp.right.end", B, "UvLamp.Write.Right.End", kLampR, nullptr},
    {"uvlamp.offset", B, "UvLamp.Write.Offset", kLampR, nullptr},
    {"uvlamp.enable.RRL", B, kLampSwitchW, kLampSwitchR, nullptr},
    {"uvlamp.enable.RLR", B, kLampSwitchW, kLampSwitchR, nullptr},
    {"uvlamp.enable.LRL", B, kLampSwitchW, kLampSwitchR, nullptr},
    {"uvlamp.enable.LLR", B, kLampSwitchW, kLampSwitchR, nullptr},
    {"uvlamp.enable.GRL", B, kLampSwitchW, kLampSwitchR, nullptr},
    {"uvlamp.enable.GLR", B, kLampSwitchW, kLampSwitchR, nullptr},

    // Deliberately not kept.
    {"one.button.print", Home::NotKept, nullptr, nullptr,
     "the connect turns it on for one-button machines; kept on for another machine it would start the first "
     "flatbed that reports ready after a restart without a press"},
    {"print.paper.type", Home::NotKept, nullptr, nullptr,
     "the calibration page's paper choice only says which paper's stored corrections become the active ones; "
     "choosing copies them, and the active corrections go to the board at once and come back from it at every "
     "connect, so a restart keeps what the paper chose, and the choice shows the paper a correction is filed "
     "under next"},
    {"head.cover.dots", Home::NotKept, nullptr, nullptr,
     "the masked-nozzle table's page is taken out of the calibration page when it is built: no operator edits "
     "it there, and its own save keeps the masked nozzles in json/para.json"},
};

// Filters kHomes without sorting, so the order of the table's rows is the order in which Load,
// Save and PutBack handle the settings.
std::vector<std::string> MakeKept()
{
    std::vector<std::string> kept;
    for (const Keeping& row : kHomes)
        if (row.home == Home::Kept)
            kept.emplace_back(row.uid);
    return kept;
}

// Guards g_stored and g_others. It is not recursive: a function that holds it must not call
// Remember or StoredValue.
std::mutex g_storedLock;
// The value each kept uid has in the file as far as this run knows, or the value its parameter had
// at Load when the file gave none that was acceptable.
std::map<std::string, QVariant> g_stored;
// An unreadable file that could not be set aside: the only copy of what it
// held, so nothing of this run writes over it.
bool g_held = false;
// Members of the file that this console does not write (a newer console's
// settings, say): a save leaves them as they were.
QJsonObject g_others;

void Remember(const std::string& uid, const QVariant& value)
{
    std::lock_guard<std::mutex> hold(g_storedLock);
    g_stored[uid] = value;
}

// The value the member holds, when the definition takes it.
QVariant Acceptable(const EkParam& param, const QJsonValue& member)
{
    // A member that is not an object yields an empty one here, so both lookups come back undefined
    // and the next test refuses it without a special case.
    const QJsonValue type = member.toObject().value(QStringLiteral("Type"));
    const QJsonValue text = member.toObject().value(QStringLiteral("StringValue"));
    // JSON numbers are doubles, so a whole type id has to be checked for: 2 passes, 2.5 truncates
    // to 2 and is refused, as is "2" in quotes.
    if (!type.isDouble() || type.toDouble() != std::trunc(type.toDouble()) || !text.isString())
        return {};
    return ekcheck::FromStored(param, type.toInt(), text.toString().toStdString());
}

} // namespace

const std::vector<Keeping>& Homes()
{
    return kHomes;
}

const Keeping* HomeOf(const std::string& uid)
{
    // Compares contents, not pointers, since the uid is a std::string. The table does not change
    // after it is built, so the returned pointer stays good for the run.
    const auto it =
        std::find_if(kHomes.begin(), kHomes.end(), [&](const Keeping& row) { return uid == row.uid; });
    return it != kHomes.end() ? &*it : nullptr;
}

const std::vector<std::string>& KeptUids()
{
    // Built from kHomes on the first call, which therefore must not come from the initialiser of a
    // static object elsewhere that may run before kHomes exists.
    static const std::vector<std::string> kept = MakeKept();
    return kept;
}

bool IsKept(const std::string& uid)
{
    // False both for a uid the table lacks and for one that lives on a board or is deliberately
    // not kept.
    const Keeping* row = HomeOf(uid);
    return row != nullptr && row->home == Home::Kept;
}

bool TakeAll(const std::string&)
{
    // Ignores the uid; the parameter is there to fit Taken, so the function can be passed straight
    // to Save, Keep or PutBack.
    return true;
}

LoadReport Load(const std::string& path)
{
    LoadReport report;
    report.file = path;
    // Each Load judges the file afresh, so a block set by an earlier one does not outlast it.
    g_held = false;
    QJsonObject stored;
    QFile file(QString::fromStdString(path));
    // Only a file is read (or set aside); anything else in its place is
    // left alone and told, and a save then fails to write over it.
    const QFileInfo info(file);
    if (info.exists() && !info.isFile()) {
        qCritical("### kept settings: '%s' is not a file, the definitions' values hold", path.c_str());
        report.notAFile = true;
    } else if (info.isFile()) {
        QJsonParseError error{};
        QJsonDocument document;
        const bool opened = file.open(QIODevice::ReadOnly);
        if (opened) {
            document = QJsonDocument::fromJson(file.readAll(), &error);
            // Closed before the file may be renamed below, because Windows can refuse to rename a
            // file that is still open.
            file.close();
        }
        // Valid JSON is not enough: a file whose top level is an array counts as unreadable too.
        // `opened` is tested first, since `error` still reads as no error when nothing was parsed.
        if (!opened || error.error != QJsonParseError::NoError || !document.isObject()) {
            qCritical("### kept settings: cannot read '%s' (%s), the definitions' values hold", path.c_str(),
                      qPrintable(opened ? error.errorString() : file.errorString()));
            report.unreadable = true;
            std::string why;
            report.keptAs = plat::setAsideDamaged(path, &why);
            if (report.keptAs.empty()) {
                // From here on Save returns false before it touches the file, until another Load
                // clears the flag.
                g_held = true;
                qCritical("### kept settings: %s; the file is not written over in this run", why.c_str());
            } else {
                qWarning("### kept settings: '%s' is kept as '%s'", path.c_str(), report.keptAs.c_str());
            }
        } else {
            stored = document.object();
        }
    }
    // Runs even when the file is missing or unreadable; `stored` is then empty, no parameter is
    // changed, and the loop just records what each one holds.
    for (const std::string& uid : KeptUids()) {
        EkParam* param = g_paramMgr.FindParam(uid);
        if (param == nullptr)
            continue;
        const QString key = QString::fromStdString(uid);
        if (stored.contains(key)) {
            const QVariant value = Acceptable(*param, stored.value(key));
            if (value.isValid()) {
                // Set quietly, unlike in PutBack, so no change handler runs while only part of the
                // settings is loaded.
                param->SetValueQuiet(value);
            } else {
                qWarning("### kept settings: '%s' of '%s' is not a value its definition takes, its definition's "
                         "value holds",
                         uid.c_str(), path.c_str());
                report.passedOver.push_back(uid);
            }
        }
        // Recorded from the parameter, not from the file. If the file's value was refused, the
        // value the parameter kept is recorded, and the next successful Save writes that in its
        // place.
        Remember(uid, param->GetValue());
    }
    {
        std::lock_guard<std::mutex> hold(g_storedLock);
        // Starts from the whole file and takes out the members that have a parameter. A kept uid
        // without one stays in, so Save writes its member back unchanged instead of dropping it.
        g_others = stored;
        for (const std::string& uid : KeptUids())
            if (g_paramMgr.FindParam(uid) != nullptr)
                g_others.remove(QString::fromStdString(uid));
    }
    return report;
}

bool Save(const Taken& taken, std::string* error, const std::string& path)
{
    // Checked before anything is built: the file on disk may be the only copy of the operator's
    // settings.
    if (g_held) {
        if (error != nullptr)
            *error = "the unreadable file could not be set aside at start; it is not written over";
        return false;
    }
    QJsonObject document;
    {
        // Held for the copy alone: the loop below calls StoredValue, which takes the same mutex
        // and could block forever if it were still locked.
        std::lock_guard<std::mutex> hold(g_storedLock);
        document = g_others;
    }
    // Remembers exactly what went into the document, so a parameter that changes during the write
    // does not end up recorded as saved.
    std::map<std::string, QVariant> saved;
    for (const std::string& uid : KeptUids()) {
        EkParam* param = g_paramMgr.FindParam(uid);
        if (param == nullptr)
            continue;
        // An edit that was not taken does not leak into the file: with 5 in memory, 3 recorded and
        // `taken` false, 3 is written.
        const QVariant value = taken(uid) ? param->GetValue() : StoredValue(uid);
        int type = 0;
        const std::string text = EkParam::ValueToString(value, &type);
        document.insert(QString::fromStdString(uid),
                        QJsonObject{{QStringLiteral("Type"), type},
                                    {QStringLiteral("StringValue"), QString::fromStdString(text)}});
        saved[uid] = value;
    }
    const QByteArray text = QJsonDocument(document).toJson(QJsonDocument::Indented);
    // The old content is replaced as a whole, never member by member. `error` is passed on as it
    // came, null included, and g_stored is left alone on failure.
    if (!plat::replaceFile(path, text.constData(), static_cast<size_t>(text.size()), error))
        return false;
    // Must follow the successful write. If 3 is on file, 5 is in memory and the write fails,
    // StoredValue still gives 3, and that is what PutBack needs.
    for (const auto& [uid, value] : saved)
        Remember(uid, value);
    return true;
}

QVariant StoredValue(const std::string& uid)
{
    {
        // The inner block releases the lock before the parameter manager is asked, so the two are
        // not entangled.
        std::lock_guard<std::mutex> hold(g_storedLock);
        const auto it = g_stored.find(uid);
        if (it != g_stored.end())
            return it->second;
    }
    // Reached when nothing is recorded, as before the first Load: the current value stands in, and
    // a uid without a parameter gives an invalid QVariant.
    EkParam* param = g_paramMgr.FindParam(uid);
    return param != nullptr ? param->GetValue() : QVariant();
}

void PutBack(const Taken& taken)
{
    for (const std::string& uid : KeptUids())
        if (taken(uid) && HasParam(uid.c_str()))
            SetParamValue(uid.c_str(), StoredValue(uid));
}

namespace {

QString Shown(const std::string& path)
{
    // Turns the relative path into a full one with the platform's separators, so the operator can
    // find the file without knowing the working folder.
    return QDir::toNativeSeparators(QFileInfo(QString::fromStdString(path)).absoluteFilePath());
}

} // namespace

bool Keep(const Taken& taken, QString* told)
{
    std::string error;
    // Uses the default path, which is why the log line and the operator's text below can name
    // kFile.
    if (Save(taken, &error))
        return true;
    qWarning("### kept settings: cannot write '%s': %s; put back as the file holds them", kFile, error.c_str());
    // By the time false is returned, the taken settings are back at their recorded values, so a
    // caller must not go on as if the new ones were in force.
    PutBack(taken);
    if (told != nullptr)
        *told = QCoreApplication::translate("KeptSettings", "本机设置无法写入文件%1，已恢复原值").arg(Shown(kFile));
    return false;
}

QString Told(const LoadReport& report)
{
    // A report from Load gives at most one line: it sets `unreadable` and `notAFile` in separate
    // branches, and either one leaves no members that could be passed over.
    QStringList lines;
    if (report.unreadable && !report.keptAs.empty())
        lines << QCoreApplication::translate("KeptSettings",
                                             "本机设置文件%1无法读取，已改名保留为%2；其中的设置在下次保存前为默认值")
                     .arg(Shown(report.file), Shown(report.keptAs));
    else if (report.unreadable)
        lines << QCoreApplication::translate(
                     "KeptSettings", "本机设置文件%1无法读取，也无法改名保留；其中的设置为默认值，本次运行不会覆盖该文件")
                     .arg(Shown(report.file));
    if (report.notAFile)
        lines << QCoreApplication::translate("KeptSettings", "本机设置文件%1不是可读取的文件；其中的设置为默认值，保存时无法写入")
                     .arg(Shown(report.file));
    // The names are looked up in the current box when this runs, not when Load did; a uid that has
    // no parameter by then is shown as it is.
    if (!report.passedOver.empty())
        lines << QCoreApplication::translate("KeptSettings", "本机设置文件%1中以下设置的值不符合其定义，已改用默认值：%2")
                     .arg(Shown(report.file), ekcheck::Names(report.passedOver));
    return lines.join(QLatin1Char('\n'));
}

} // namespace ekkept
