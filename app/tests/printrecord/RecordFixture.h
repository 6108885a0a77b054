/*
 * Builds a small print setup in memory and on disk, runs the record filling on it and hands back
 * the result with the memory the record points into. The helpers turn plain integers into JSON
 * arrays, byte strings and parameters in the global manager; SetUp lays down defaults with them,
 * and a test then edits the JSON members or defines parameters again. Fill writes the edited
 * documents, reloads them and then fills, in that order. Parameters, temporary parameters and
 * EkPrintPro's static settings outlive a test, which is why SetUp sets them again each time.
 */
#pragma once
// A print job ready to fill the pass/format input record: a working folder
// with the print-parameter documents and a print mode, the parameters the
// derivation reads, and a job header. Each test changes what it is about
// and runs the filling.
#include "EkBandweaveParams.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintMod.h"
#include "EkPrintPro.h"
#include "EkPrintRecord.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace recordtest {

using Table = std::vector<std::vector<int>>;

inline QJsonArray List(const std::vector<int>& values)
{
    QJsonArray a;
    for (int v : values)
        a.append(v);
    return a;
}

inline QJsonArray Rows(const Table& rows)
{
    QJsonArray a;
    for (const auto& row : rows)
        a.append(List(row));
    return a;
}

// Packs each value as 16 bits, low byte first, whatever the host's byte order: 258 becomes 02 01
// and -1 becomes ff ff. Bits above the sixteenth are dropped.
inline QByteArray Int16Bytes(const std::vector<int>& values)
{
    QByteArray bytes;
    for (int v : values) {
        const uint16_t u = static_cast<uint16_t>(v);
        bytes.append(static_cast<char>(u & 0xff));
        bytes.append(static_cast<char>(u >> 8));
    }
    return bytes;
}

// Packs one byte a value, so a value that does not fit in eight bits loses its upper bits.
inline QByteArray Bytes(const std::vector<int>& values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// Puts a parameter into box 0 of the global manager. A uid that is already there gets a new
// EkParam in its place, which is how a test overrides a default from SetUp; do not hold on to the
// old object across a call.
inline void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

inline QJsonObject BaseParaDocument()
{
    const char* text = R"({"PrintPara": {
      "inkGroupYOffset": [0, 0, 0, 0],
      "stripLWidthMM": 0, "stripRWidthMM": 0, "stripLSpacingMM": 0, "stripRSpacingMM": 0,
      "smallStepLength": 10, "smallStepPrint": 1, "printDir": 0,
      "printModes": []},
      "YAlign": {"CloseChanNozzles": [[0, 0, 0, 0], [0, 0, 0, 0]]}})";
    // The doubled backslashes are JSON escapes inside raw strings, so the parsed paths hold single
    // ones: json\printmode\720\img.json.
    QJsonObject doc = QJsonDocument::fromJson(text).object();
    // Every print configuration names the same two mode files, so the
    // configuration a test picks changes the rules, not the files.
    const QJsonObject entry = QJsonDocument::fromJson(R"({"printModeName": "test",
        "printModeImg": "json\\printmode\\720\\img.json",
        "printModePattern": "json\\printmode\\720\\pat.json"})").object();
    QJsonArray modes;
    for (int i = 0; i < 16; ++i)
        modes.append(QJsonArray{QJsonArray{entry}, QJsonArray{}});
    // toObject gives a copy, so the nested object has to be taken out, changed and stored back;
    // changing the copy alone would leave the document as it was.
    QJsonObject printPara = doc["PrintPara"].toObject();
    printPara["printModes"] = modes;
    doc["PrintPara"] = printPara;
    return doc;
}

// Two heads of four colours, one ink group a colour.
inline QJsonObject BaseMode()
{
    // The numbers depend on each other: 2 heads of 4 colours make the 8 ink groups, numbered 0 to
    // 3 and 4 to 7, and the second head starts at 1280, one head height down. The 560 template
    // bytes are 7 soft dots at 80 bytes a row. A test that changes one of these may have to change
    // the arrays that go with it.
    QJsonObject m;
    m["boardCount"] = 1;
    m["boardHeads"] = List({4});
    m["boardHeadOrder"] = Rows({{0, 1, 2, 3}});
    m["formatDown"] = true;
    m["formatSetting"] = List({1, 2, 258});
    m["headColors"] = 4;
    m["headCount"] = 2;
    m["headHeight"] = 1280;
    m["inkGroupYCoverRange"] = 1280;
    m["inkGroupsSum"] = 8;
    m["inkGroupPassOrder"] = List({0, 1, 2, 3, 4, 5, 6, 7});
    m["inkGroupPrnColor"] = List({3, 2, 1, 0, 3, 2, 1, 0});
    m["passXDPI"] = 720;
    m["passYDPI"] = 600;
    m["passBits"] = 2;
    m["passDivideTimes"] = 1;
    m["prnEndianMode"] = 1;
    m["rasterPosAlignment"] = 4;
    m["reserveSlices"] = 5;
    m["zeroXOffsetRasterPos"] = 3;
    m["softenDots"] = 7;
    m["softenTempBytes"] = 560;
    m["headColorEffectYCoverRange"] = Rows({{1280, 1280, 1280, 1280}, {1280, 1280, 1280, 1280}});
    m["headColorStartY"] = Rows({{0, 0, 0, 0}, {1280, 1280, 1280, 1280}});
    m["headColorStartYInInkGroup"] = Rows({{0, 0, 0, 0}, {0, 0, 0, 0}});
    m["headColorInkGroupOrder"] = Rows({{0, 1, 2, 3}, {4, 5, 6, 7}});
    m["headInkSacColor"] = Rows({{3, 2, 1, 0}, {3, 2, 1, 0}});
    m["headTopSoftenDots"] = List({0, 0});
    m["headOverlapZoneSoftenDots"] = Rows({{1, 2}});
    return m;
}

// What a filling produced.
struct Filled {
    bool ok = false;
    std::unique_ptr<BandweaveInputParams> record;
    std::vector<std::unique_ptr<BandweaveStepTable>> tables;
    // Owns the soft templates that the record refers to by raw pointer, so those pointers are good
    // only while this vector lives.
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    // Dereferences without a check; Fill allocates the record before filling, so it is there even
    // when ok is false.
    const BandweaveInputParams& r() const { return *record; }
};

class RecordTest : public testsupport::WorkFolderTest {
public:
    // Can also be called again inside a test to return to the defaults between cases, as the
    // table-driven soft zone test does.
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        std::filesystem::create_directories("json/printmode/720");
        para = BaseParaDocument();
        mode = BaseMode();
        sources = EkRecordSources{};
        WriteDocuments();
        // A failure here leaves SetUp at once, before the parameters below are defined. The test
        // framework then skips the test body, but a test that calls SetUp itself carries on.
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());

        const std::pair<const char*, QVariant> params[] = {
            {"print.config", 3},
            {"head.overlap.mode", 0},
            {"print.resolution", 0},
            {"print.head.sel", 0},
            {"curr.board.head.count", 2},
            {"white.color.order", 0},
            {"adv.ink.orders", Bytes({0, 1, 2, 3, 0, 1, 2, 3})},
            {"print.speed", 0},
            {"align.step.dir", Int16Bytes({5, 7})},
            {"print.dir", 0},
            {"print.soft.level", 3},
            {"print.soft.type", 0},
            {"soft.custom.percent", 0},
            {"round.bottle.split", 0},
            {"head.overlap.soft", 0},
            {"head.cover.dots", QByteArray()},
            {"align.vert.space", QByteArray()},
            {"align.hori.space", QByteArray()},
            {"align.head.chro", QByteArray()},
            {"print.strip.lwidth", 0},
            {"print.strip.rwidth", 0},
            {"print.strip.lspace", 0},
            {"print.strip.rspace", 0},
            {"color.strip.percent", 0},
            {"print.edge.xOffset", 0},
            {"format.uv.enable", 0},
            {"format.uv.minYStep", 0},
            {"format.uv.xOffset.left", 0},
            {"format.uv.xOffset.right", 0},
            {"print.jump.empty", 0},
            {"print.jump.empty.x", 1},
            {"print.white.ink.count", 1},
            {"gloss.oil.pass.count", 1},
            {"gloss2.oil.pass.count", 1},
            {"print.head.h1", false},
            {"print.head.h2", false},
            {"select.head.h1", false},
            {"select.head.h2", false},
            {"select.head.h3", false},
            {"select.head.h4", false},
        };
        for (const auto& p : params)
            DefineParam(p.first, p.second);
        // Loading a print mode or an earlier test may have changed these, the overlay flag above
        // all, so they go back to two heads that do not overlap.
        SetTempParamValue("tmp.board.head.type", 0);
        SetTempParamValue("tmp.head.overlay", 0);
        SetTempParamValue("tmp.board.head.count", 2);
        SetTempParamValue("tmp.override.print.config", QString());
        SetTempParamValue("tmp.print.colors", 4);

        std::memset(&header, 0, sizeof header);
        header.XDPI = 720;
        header.YDPI = 600;
        // 1000 pixels at the mode's 2 bits each take 2000 bits, which is 250 bytes. The
        // resolutions above likewise match passXDPI and passYDPI in BaseMode.
        header.BytesPerLine = 250;
        header.Height = 100;
        header.Width = 1000;
        header.Colors = 4;

        // These are static in EkPrintPro, so a new fixture object does not clear them.
        EkPrintPro::SetPatternKind(0);
        EkPrintPro::SetPatternStepDots({});
        EkPrintPro::SetPatternSwathDirections({});
        std::fill(std::begin(EkPrintPro::s_headCoverDots), std::end(EkPrintPro::s_headCoverDots), 0);
        EkPrintPro::s_passXDPI = EkPrintPro::s_passYDPI = EkPrintPro::s_colorStripTotalMM = 0;
        EkPrintPro::s_reserveSlices = 0;
    }

    // Overlapping heads are a print configuration of their own: loading its
    // print mode sets "tmp.head.overlay".
    static void UseOverlappingHeads()
    {
        DefineParam("print.config", 0);
        DefineParam("head.overlap.mode", 1);
    }

    // Edits to para and mode have no effect on loading until this has run. The image and the
    // pattern file get the same text, so both kinds of job start from the same mode.
    void WriteDocuments()
    {
        testsupport::WriteFile("json/para.json", QJsonDocument(para).toJson().toStdString());
        testsupport::WriteFile("json/para_dpi.json", R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])");
        const std::string text = QJsonDocument(mode).toJson().toStdString();
        testsupport::WriteFile("json/printmode/720/img.json", text);
        testsupport::WriteFile("json/printmode/720/pat.json", text);
    }

    // Writes the documents as the test left them, loads the print mode as
    // the print process would and fills a fresh record.
    Filled Fill(bool pattern = false)
    {
        // The checks below are EXPECT because ASSERT needs a function returning void; after a
        // failed load the filling still runs.
        WriteDocuments();
        EXPECT_TRUE(EkParaSetter::GetInstance()->Load());
        EkPrintMod* mod = EkPrintMod::GetInstance();
        EXPECT_TRUE(mod->Load(pattern));
        sources.pattern = pattern;
        // Read after Load, so that the format setting is the one of the mode just loaded.
        sources.formatSetting = mod->GetFormatSetting();
        pro.SetJobProperty(header);

        Filled f;
        f.record.reset(new BandweaveInputParams());
        f.ok = pro.FillInputRecord(*f.record, f.tables, f.buffers, sources);
        return f;
    }

    QJsonObject para;
    // Source of both mode files; change it before Fill, which writes it out.
    QJsonObject mode;
    EkMTPrintJobProperty header{};
    EkRecordSources sources;
    EkPrintPro pro;
};

} // namespace recordtest
