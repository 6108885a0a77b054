// "json/align_para.json" keeps the alignment values of every resolution; the
// configuration dialog reads it when a new resolution is saved, stores the
// old resolution's values in it and loads the new one's. The file lies in
// the program folder where anyone may edit or damage it: whatever it holds,
// the save must end without fault and the alignment values must stay 16-bit
// lists. A file that is empty or one JSON object is afterwards one JSON
// object holding the old resolution's values as written, under every member
// that names it in any language (under the shown name when none does); any
// other file is refused whole: not written over, and the resolution not
// changed.
//
// Input: the file.
#include "modConfigDialog.h"

#include "ConfigTestUtil.h"

#include "fuzz/FuzzModalAnswer.h"
#include "fuzz/FuzzQtSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

using fuzzsupport::check;

namespace {

const char* const kAlignUids[] = {"align.step.dir", "align.hori.space", "align.head.chro"};

std::unique_ptr<configtest::FakeBoard> g_board;

QJsonArray storedGroups(const QString& resolution)
{
    QFile file(QStringLiteral("json/align_para.json"));
    check(file.open(QIODevice::ReadOnly));
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    check(error.error == QJsonParseError::NoError && document.isObject());
    return document.object().value(resolution).toArray();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    namespace fs = std::filesystem;
    fuzzsupport::startQt<QApplication>(argc, argv);
    // The shipped definitions, command tables and print settings, in the
    // private folder the inputs run in.
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-alignpara"));
    const fs::path dist = fs::path(VANTREL_DIST_DIR) / "json";
    fs::create_directories("json/params");
    for (const char* file : {"params/all_params.json", "params/all_params_lang.json", "params/serialize_net.db",
                             "para.json", "para_dpi.json"})
        fs::copy_file(dist / file, fs::path("json") / file, fs::copy_options::overwrite_existing);
    fs::copy(dist / "printmode", "json/printmode", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    check(g_paramMgr.SetSerializeType(2));
    check(g_paramMgr.LoadParamsFile("json/params/all_params.json"));
    check(EkParaSetter::GetInstance()->Load());
    EkPrintMod::GetInstance()->Load(false);
    for (const char* uid : {"tmp.machine.type", "tmp.PrintType", "tmp.board.head.type"})
        SetTempParamValue(uid, 0);
    g_board = std::make_unique<configtest::FakeBoard>();
    EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(g_board.get()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzzsupport::InPrivateFolder inFolder(fuzzsupport::privateFolder("vt-fuzz-alignpara"),
                                                fuzzsupport::InPrivateFolder::Kept);
    fuzzsupport::writeFile("json/align_para.json", data, size);
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QJsonParseError parseError{};
    const bool usable = size == 0 || QJsonDocument::fromJson(input, &parseError).isObject();
    SetParamValue("print.resolution", 0);
    SetTempParamValue("cur.print.resolution", 0);
    const std::vector<int16_t> dir = {1, -2, 300};
    check(SetParamInt16Array("align.step.dir", dir));

    const fuzzsupport::ModalAnswer answer;
    modConfigDialog dialog(nullptr);
    auto* selector = dialog.findChild<QComboBox*>(QStringLiteral("resolutionCombox"));
    check(selector != nullptr && selector->count() >= 2);
    const QString first = selector->itemText(0);
    selector->setCurrentIndex(1);
    dialog.findChild<QAbstractButton*>(QStringLiteral("saveBtn"))->click();

    if (!usable) {
        QFile file(QStringLiteral("json/align_para.json"));
        check(file.open(QIODevice::ReadOnly) && file.readAll() == input);
        check(GetTempParamInt("cur.print.resolution") == 0);
        check(GetParamInt16Array("align.step.dir") == dir);
        return 0;
    }
    check(GetTempParamInt("cur.print.resolution") == 1);
    // Every member that names the old resolution, in any language, holds its
    // values; without one, the member shown holds them.
    const QJsonObject held = QJsonDocument::fromJson(input).object();
    QStringList naming;
    for (const QString& name : {first, QStringLiteral("Resolution 1"), QStringLiteral("解像度1")})
        if (held.contains(name))
            naming.append(name);
    if (naming.isEmpty())
        naming.append(first);
    for (const QString& name : naming) {
        const QJsonArray groups = storedGroups(name);
        check(groups.size() == 3);
        check(groups.at(0).toObject().value(kAlignUids[0]).toArray() == QJsonArray({1, -2, 300}));
    }
    for (const char* uid : kAlignUids)
        GetParamInt16Array(uid);
    return 0;
}
