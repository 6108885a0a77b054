#pragma once
// The calibration page's surroundings in a test: a working folder with the
// shipped parameter definitions and command tables, print settings whose
// ink-group offsets, pattern list and tables a test chooses, a print mode
// made from a shipped one, a parameter link that records every exchange,
// a stand-in for the generator of align files that records every pattern
// print, and a watcher that answers the page's message boxes.
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamNetSender.h"
#include "EkParamSender.h"
#include "EkPattern.h"
#include "EkPatternImp.h"
#include "EkPrintMod.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace aligntest {

namespace fs = std::filesystem;

// ---- parameter values -------------------------------------------------------

template <typename T>
QByteArray LeBytes(const std::vector<T>& values)
{
    QByteArray bytes;
    for (T v : values) {
        auto u = static_cast<std::make_unsigned_t<T>>(v);
        for (size_t b = 0; b < sizeof(T); ++b)
            bytes.append(static_cast<char>((u >> (8 * b)) & 0xff));
    }
    return bytes;
}

// A list padded with zeros to the parameter's full length, as the boards
// keep it (the command tables carry every alignment list whole).
template <typename T>
std::vector<T> Padded(std::vector<T> values, size_t count)
{
    if (values.size() < count)
        values.resize(count, 0);
    return values;
}

template <typename T>
std::vector<T> Head(const std::vector<T>& values, size_t count)
{
    return std::vector<T>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min(count, values.size())));
}

// Element counts of the alignment parameters in the shipped definitions.
constexpr size_t kDirCount = 12;
constexpr size_t kBaseCount = 50;
constexpr size_t kVertCount = 16;
constexpr size_t kHoriCount = 16;

// ---- the parameter link -------------------------------------------------------

// What the parameter link carried and how it answers.
struct LinkScript {
    struct Exchange {
        uint16_t cmdIndex;
        std::vector<uint8_t> request;
        int box;
    };
    std::vector<Exchange> exchanges;
    bool writeResult = true;
    bool readResult = false;

    // The shipped tables: parameter writes are board command 2, reads 1.
    int Writes(int box = -1) const { return Count(2, box); }
    int Reads(int box = -1) const { return Count(1, box); }
    int Count(uint16_t index, int box) const
    {
        int n = 0;
        for (const Exchange& e : exchanges)
            n += e.cmdIndex == index && (box < 0 || e.box == box) ? 1 : 0;
        return n;
    }
    std::vector<int> ReadBoxes() const
    {
        std::vector<int> boxes;
        for (const Exchange& e : exchanges)
            if (e.cmdIndex == 1)
                boxes.push_back(e.box);
        return boxes;
    }
};

class RecordingLink : public EkParamNetSender {
public:
    explicit RecordingLink(LinkScript* script) : m_script(script) {}
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              int box) override
    {
        m_script->exchanges.push_back({cmdIndex, request, box});
        if (cmdIndex == 2) {
            // The write answer: item key 4, length 6 with status 10b, result 0.
            reply = {0x04, 0x00, 0x06, 0x80, 0x00, 0x00};
            return m_script->writeResult;
        }
        reply.clear();
        return m_script->readResult;
    }

private:
    LinkScript* m_script;
};

// ---- pattern prints -----------------------------------------------------------

// One pattern print as it reached the generator of align files.
struct PatternPrint {
    unsigned int number = 0;
    unsigned char flatbed = 0;
    std::map<int, int> colorMap;
    std::map<std::string, std::string> variables;
    QString file; // the align file handed to the generator

    // The caller's variables without the ones the dispatcher adds itself.
    std::map<std::string, std::string> CallerVariables() const
    {
        std::map<std::string, std::string> result;
        for (const auto& v : variables)
            if (v.first.find("CutDots") == std::string::npos)
                result.insert(v);
        return result;
    }
};

class PatternRecorder {
public:
    void Install()
    {
        EkPattern::SetAlignFileGeneratorFactory([this](const EkPattern::AlignFileSetup& setup) {
            auto generator = std::make_shared<Generator>(this);
            generator->setup = setup;
            return generator;
        });
    }
    static void Remove() { EkPattern::SetAlignFileGeneratorFactory({}); }

    std::vector<PatternPrint> prints;

private:
    struct Generator : EkPatternImp {
        explicit Generator(PatternRecorder* owner) : owner(owner) {}
        bool DrawPattern(const QString& file, unsigned int number, unsigned char flatbed) override
        {
            owner->prints.push_back({number, flatbed, setup.colorMap, setup.variables, file});
            return true;
        }
        PatternRecorder* owner;
        EkPattern::AlignFileSetup setup;
    };
};

// Every pattern number the page and the broken-nozzle editor print.
inline std::vector<int> AllPatternNumbers()
{
    return {1001, 2001, 2002, 3001, 3002, 3003, 3004, 3005, 4001, 4002, 5001, 5002, 5010, 6001, 6002, 6003, 6004};
}

// ---- message boxes ------------------------------------------------------------

// Answers every message box that opens while it lives and keeps
// "title|text" of each.
class BoxWatcher {
public:
    BoxWatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box != nullptr && box->isVisible()) {
                    boxes.push_back(box->windowTitle().toStdString() + "|" + box->text().toStdString());
                    box->accept();
                }
            }
        });
        m_timer.start(5);
    }
    std::vector<std::string> Take()
    {
        std::vector<std::string> taken;
        taken.swap(boxes);
        return taken;
    }
    std::vector<std::string> boxes;

private:
    QTimer m_timer;
};

// ---- documents ------------------------------------------------------------------

struct Documents {
    // PrintPara.inkGroupYOffset: heads one after the other.
    std::vector<double> inkGroupYOffset = {0, 0, 0, 0};
    // The pattern list of the one print-mode entry: number and button text.
    std::vector<std::pair<int, std::string>> patterns;
    // YAlign.CloseChanNozzles.
    std::vector<std::vector<int>> closeChanNozzles = {{1, 2, 3, 4}, {0, 0, 0, 0}};
    // BrokenPins.ColorsLines; nullopt leaves the object out.
    std::optional<std::vector<std::vector<int>>> brokenPins = std::vector<std::vector<int>>{{0}, {0}, {0}, {0}};
};

inline void WriteText(const std::string& path, const QByteArray& bytes)
{
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    file.write(bytes);
}

inline QJsonArray Rows(const std::vector<std::vector<int>>& rows)
{
    QJsonArray array;
    for (const auto& row : rows) {
        QJsonArray r;
        for (int v : row)
            r.append(v);
        array.append(r);
    }
    return array;
}

// Writes "json/para.json", "json/para_dpi.json" and the print mode, each
// pattern of the list with an align file of the newer kind beside it.
inline void WriteDocuments(const Documents& docs)
{
    fs::create_directories("json/printmode/720");
    fs::create_directories("json/pattern/p720");

    QJsonArray offsets;
    for (double v : docs.inkGroupYOffset)
        offsets.append(v);
    QJsonArray patterns;
    for (const auto& p : docs.patterns) {
        const std::string file = "p" + std::to_string(p.first);
        patterns.append(QJsonObject{{"PatternNum", p.first},
                                    {"PatternType", QString::fromStdString(p.second)},
                                    {"PatternPath", QString::fromStdString("json\\pattern\\p720\\" + file + ".json")}});
        WriteText("json/pattern/p720/" + file + ".json", "{}");
        WriteText("json/pattern/p720/" + file + ".eka", R"({"Version": "1.2.0", "Header": {"YDPI": 600}})");
    }
    const QJsonObject mode{{"printModeName", "test"},
                           {"printModeImg", "json\\printmode\\720\\img.json"},
                           {"printModePattern", "json\\printmode\\720\\img.json"}};
    QJsonObject printPara{{"curPrintModeIndex", 0},
                          {"defaultYdpi", 300},
                          {"inkGroupYOffset", offsets},
                          {"printSpeedValue", QJsonArray{20, 30, 40}},
                          {"printModes", QJsonArray{QJsonArray{QJsonArray{mode}, patterns}}}};
    QJsonObject para{{"PrintPara", printPara},
                     {"YAlign", QJsonObject{{"AlignStep", QJsonObject{{"StandardPulses", 10000}}},
                                            {"CloseChanNozzles", Rows(docs.closeChanNozzles)}}}};
    if (docs.brokenPins)
        para["BrokenPins"] = QJsonObject{{"ColorsLines", Rows(*docs.brokenPins)}};
    WriteText("json/para.json", QJsonDocument(para).toJson());
    WriteText("json/para_dpi.json",
              R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"], "printSpeed": [40, 60, 80]}])");

    // The shipped four-head mode: heads 1024 nozzles high at 300 dpi.
    QFile shipped(QString::fromStdString(std::string(VANTREL_SOURCE_DIR) +
                                         "/app/distfiles/json/printmode/720/cmyk_4h.json"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    WriteText("json/printmode/720/img.json", shipped.readAll());

    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    ASSERT_TRUE(EkPrintMod::GetInstance()->Load(false));
}

// The JSON of "json/para.json" as it is on disk now.
inline QJsonObject DiskDocument()
{
    QFile file("json/para.json");
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// ---- the whole surroundings ---------------------------------------------------

class AlignEnv {
public:
    // Loads the shipped definitions into box 0 (and copies it to the
    // flatbed boxes 1 to 3), with `heads` heads and the other values a page
    // reads set to plain ones.
    void SetUp(int heads, const Documents& docs = Documents())
    {
        ASSERT_FALSE(m_folder.path().empty());
        m_work.emplace(m_folder.path());
        link = LinkScript();
        patterns.prints.clear();
        fs::create_directories("json/params");
        for (const char* name : {"all_params.json", "all_params_lang.json", "serialize_net.db"}) {
            const fs::path from = fs::path(VANTREL_DIST_DIR) / "json/params" / name;
            if (fs::exists(from))
                fs::copy_file(from, fs::path("json/params") / name, fs::copy_options::overwrite_existing);
        }
        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        ASSERT_TRUE(g_paramMgr.LoadParamsFile("json/params/all_params.json"));

        SetParamValue("print.config", 3);
        SetParamValue("print.resolution", 0);
        SetParamValue("print.head.sel", 0);
        SetParamValue("print.speed", 0);
        SetParamValue("print.paper.type", 0);
        SetParamValue("curr.board.head.count", heads);
        SetInt16s("align.step.dir", {});
        SetInt32s("align.step.base", {2400});
        SetInt16s("align.vert.space", {});
        SetInt16s("align.hori.space", {});
        SetParamValue("align.head.xOffset", LeBytes(Padded(std::vector<int32_t>{}, 10)));
        SetParamValue("align.head.chro", QByteArray(128, '\0'));
        SetTempParamValue("tmp.machine.type", 0);
        SetTempParamValue("flatbed.count", 0);
        SetTempParamValue("tmp.print.ydpi", 0);
        SetTempParamValue("tmp.override.print.config", QString());
        SetTempParamValue("debug.flag.no-board", 1);
        SetTempParamValue("debug.flag.network.replay", 0);
        SetTempParamValue("debug.flag.network.log", 0);
        for (int box = 1; box <= 3; ++box)
            g_paramMgr.CloneBox(box);

        WriteDocuments(docs);
        if (::testing::Test::HasFatalFailure())
            return;
        EkParamSender::SetNetSender(std::make_unique<RecordingLink>(&link));
        patterns.Install();
    }

    void TearDown()
    {
        PatternRecorder::Remove();
        // The recording link points into this object.
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        m_work.reset();
    }

    static void SetInt16s(const char* uid, const std::vector<int16_t>& values, size_t count = 0)
    {
        ASSERT_TRUE(SetParamValue(uid, LeBytes(Padded(values, count ? count : CountOf(uid))))) << uid;
    }
    static void SetInt32s(const char* uid, const std::vector<int32_t>& values, int box = 0)
    {
        ASSERT_TRUE(SetParamInt32ArrayInBox(uid, Padded(values, kBaseCount), box)) << uid;
    }
    static size_t CountOf(const std::string& uid)
    {
        if (uid == "align.step.dir")
            return kDirCount;
        if (uid == "align.vert.space")
            return kVertCount;
        return kHoriCount;
    }

    LinkScript link;
    PatternRecorder patterns;
    testsupport::TempFolder m_folder{"align"};
    std::optional<testsupport::WorkingFolder> m_work;
};

} // namespace aligntest
