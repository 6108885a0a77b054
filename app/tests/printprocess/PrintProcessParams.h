/*
 * Sets up, and later takes apart, the process-wide state that an EkPrintPro runs against. SetUp
 * enters a temporary folder, writes the two documents and two mode files by relative path, defines
 * parameters, loads EkParaSetter and then creates the process. Mode files pass from WriteImage or
 * WritePattern through Based to WriteMode, so m_modeBase runs ahead of a test's own edit.
 * Parameters live in the global g_paramMgr, not in the environment object, so SetUp defines its
 * set afresh. TearDown stops leftover threads and drops the process before the folder.
 */
#pragma once

// What a print process needs around it in a test, whichever pass/format
// library is bound: a working folder with the print-parameter documents and
// an image and a pattern print mode made from a shipped one, the parameters
// the engine reads, and a job header.

#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintMod.h"
#include "EkPrintPro.h"
#include "EkSwathThread.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace printprocess {

// Defining a uid again in the same box replaces the earlier entry.
inline void DefineParam(const std::string& uid, const QVariant& value, int box = 0)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = box;
    // The initial value went in through the constructor, so the manager hears only of changes made
    // after this point.
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(box)[uid] = std::move(param);
}

// Packs integers low byte first, whatever the host's byte order. As int32_t, 2400 is 0x960 and
// becomes 60 09 00 00; as int16_t, -2 becomes FE FF. An empty list gives an empty array.
template <typename T>
QByteArray LeBytes(const std::vector<T>& values)
{
    QByteArray bytes;
    for (T v : values) {
        // Shifting the unsigned form avoids dragging a negative value's sign bit down.
        auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (std::size_t b = 0; b < sizeof(T); ++b)
            bytes.append(static_cast<char>((u >> (8 * b)) & 0xff));
    }
    return bytes;
}

inline void DefineInt16List(const std::string& uid, const std::vector<int16_t>& values)
{
    DefineParam(uid, QVariant(LeBytes(values)));
}

// Print configuration 3 at resolution 0 picks the only mode entry; its speed
// list at that resolution has three values.
const char* const kParaDocument = R"({"PrintPara": {
  "bidiPrint": 0, "printSpeed": 1, "startPosAdj": 7, "smallStepLength": 0,
  "stripLSpacingMM": 0, "stripLWidthMM": 0, "stripRSpacingMM": 0, "stripRWidthMM": 0,
  "inkGroupYOffset": [0, 0, 0, 0],
  "printSpeedValue": [20, 30, 40],
  "printModes": [[[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json",
                    "printModePattern": "json\\printmode\\720\\pat.json"}], []]]}})";
// The printPath of 720 is the folder name that SetUp creates under json/printmode.
const char* const kDpiDocument =
    R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"], "printSpeed": [40, 60, 80]}])";

// A shipped print mode with some members replaced.
inline void WriteMode(const std::string& path, const std::function<void(QJsonObject&)>& edit)
{
    // The source path is absolute because the current directory is the test's own folder by then.
    QFile shipped(QString::fromStdString(std::string(VANTREL_SOURCE_DIR) + "/app/distfiles/json/printmode/720/cmyk_4h.json"));
    // A failed ASSERT leaves only this function, so the caller carries on without the mode file.
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QJsonObject mode = QJsonDocument::fromJson(shipped.readAll()).object();
    ASSERT_FALSE(mode.isEmpty());
    // An empty edit is allowed and writes the shipped mode with its members unchanged.
    if (edit)
        edit(mode);
    QFile out(QString::fromStdString(path));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(QJsonDocument(mode).toJson());
}

// The mode's colour rows cut to `nozzles` nozzles.
inline void WithNozzles(QJsonObject& mode, int nozzles)
{
    mode["inkGroupYCoverRange"] = nozzles;
    mode["headHeight"] = nozzles;
    QJsonArray effect;
    // Each row keeps its number of entries and only the values change: with 300 nozzles, a row of
    // four becomes 300, 300, 300, 300.
    for (const QJsonValue& row : mode["headColorEffectYCoverRange"].toArray()) {
        QJsonArray cut;
        for (int k = 0; k < row.toArray().size(); ++k)
            cut.append(nozzles);
        effect.append(cut);
    }
    mode["headColorEffectYCoverRange"] = effect;
}

// A mode of two boards with two heads each.
inline void TwoBoards(QJsonObject& mode)
{
    mode["boardCount"] = 2;
    // The counts must agree with the order lists below: two heads per board, numbered 0 to 3
    // across both, which matches the head count of 4 that SetUp defines.
    mode["boardHeads"] = QJsonArray{2, 2};
    mode["boardHeadOrder"] = QJsonArray{QJsonArray{0, 1}, QJsonArray{2, 3}};
}

inline EkMTPrintJobProperty Header(uint32_t xdpi = 720, uint32_t ydpi = 600, uint32_t width = 7200,
                                   uint32_t height = 1200)
{
    EkMTPrintJobProperty h;
    // Zeroes every field that is not assigned below.
    std::memset(&h, 0, sizeof h);
    h.Signature = kPrnSignaturePlain;
    h.XDPI = xdpi;
    h.YDPI = ydpi;
    h.Width = width;
    h.Height = height;
    h.Colors = 4;
    h.Bits = 1;
    // Two bits per pixel, rounded up to whole bytes: a width of 7200 gives 14407 / 8 = 1800, and
    // 7201 gives 1801.
    h.BytesPerLine = (width * 2 + 7) / 8;
    return h;
}

using Clock = std::chrono::steady_clock;

// Polls on the calling thread. The predicate is tested before the clock, so it runs at least once
// even with a zero limit, and a condition met during the last sleep still counts as success.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const auto end = Clock::now() + limit;
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The working folder, documents, modes and parameters of one test.
class PrintParamsEnv {
public:
    // A test that wants m_modeBase in the initial mode files must set it before this call.
    void SetUp(bool noBoard)
    {
        ASSERT_FALSE(m_folder.path().empty());
        // Has to precede the file writes below, whose paths are relative.
        m_work.emplace(m_folder.path());
        std::filesystem::create_directories("json/printmode/720");
        testsupport::WriteFile("json/para.json", kParaDocument);
        testsupport::WriteFile("json/para_dpi.json", kDpiDocument);
        WriteImage(nullptr);
        WritePattern(nullptr);

        DefineParam("print.config", QVariant(3));
        DefineParam("print.resolution", QVariant(0));
        DefineParam("print.head.sel", QVariant(0));
        DefineParam("curr.board.head.count", QVariant(4));
        DefineParam("head.overlap.mode", QVariant(0));
        DefineParam("white.color.order", QVariant(0));
        DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        DefineParam("adv.cylinder", QVariant(0));
        DefineParam("print.speed", QVariant(0));
        DefineParam("print.dir", QVariant(0));
        DefineParam("print.start.reset", QVariant(0));
        DefineParam("print.edge.xOffset", QVariant(0.0));
        DefineParam("print.edge.yOffset", QVariant(0.0));
        DefineInt16List("align.step.dir", {0, 0, 0});
        DefineInt16List("align.vert.space", {0, 0, 0, 0});
        DefineInt16List("align.hori.space", std::vector<int16_t>(16, 0));
        DefineParam("align.head.xOffset", QVariant(LeBytes(std::vector<int32_t>{0, 0, 0, 0})));
        DefineParam("align.step.base", QVariant(LeBytes(std::vector<int32_t>{2400})));
        SetTempParamValue("tmp.print.ydpi", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));
        SetTempParamValue("tmp.board.head.type", QVariant(0));
        SetTempParamValue("tmp.board.head.count", QVariant(4));
        SetTempParamValue("tmp.head.overlay", QVariant(0));
        SetTempParamValue("tmp.print.colors", QVariant(4));
        SetTempParamValue("debug.flag.burn-in", QVariant(0));
        SetTempParamValue("debug.flag.no-board", QVariant(noBoard ? 1 : 0));
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        ASSERT_NE(EkPrintMod::GetInstance(), nullptr);

        // These settings are static and would otherwise carry over from an earlier test.
        EkCmdSender::ClearShutAllSendCmd();
        EkPrintPro::SetPatternKind(0);
        EkPrintPro::SetPatternStepDots({});
        m_process = std::make_unique<EkPrintPro>();
        m_process->SetJobProperty(Header());
    }

    void TearDown()
    {
        // A test that failed half-way must not leave board threads behind.
        if (!EkPrintPro::BoardThreads().empty()) {
            // Sending is shut before the process is ended, and the flag is cleared again
            // afterwards so that the next test can send.
            EkCmdSender::ShutAllSendCmd();
            m_process->EndPrintProcesss();
        }
        EkCmdSender::ClearShutAllSendCmd();
        // The process goes first, while its working folder is still in place.
        m_process.reset();
        m_work.reset();
    }

    // Every call starts again from the shipped mode, so edits from earlier calls do not add up.
    void WriteImage(const std::function<void(QJsonObject&)>& edit) { WriteMode("json/printmode/720/img.json", Based(edit)); }
    void WritePattern(const std::function<void(QJsonObject&)>& edit) { WriteMode("json/printmode/720/pat.json", Based(edit)); }

    // Applied to every mode written, before the test's own edit.
    std::function<void(QJsonObject&)> m_modeBase;

    EkPrintPro& process() { return *m_process; }

    std::function<void(QJsonObject&)> Based(const std::function<void(QJsonObject&)>& edit) const
    {
        if (!m_modeBase)
            return edit;
        // Both functions are captured by copy, so the result stays valid if m_modeBase is changed
        // later.
        return [base = m_modeBase, edit](QJsonObject& mode) {
            base(mode);
            if (edit)
                edit(mode);
        };
    }

    // Members are destroyed in reverse order, so even without TearDown the process goes before the
    // working folder, and that before the temporary folder.
    testsupport::TempFolder m_folder{"printprocess"};
    std::optional<testsupport::WorkingFolder> m_work;
    std::unique_ptr<EkPrintPro> m_process;
};

} // namespace printprocess
