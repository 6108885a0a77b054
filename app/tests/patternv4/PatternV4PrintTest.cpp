// Whole prints of align files of version 1.2.0 and later through the
// dispatcher: the alignment-file module builds the image behind the module
// core of the working folder, and every row it serves reaches the recording
// pass/format library unchanged, with the board check off.

#include "PatternV4Env.h"

#include "EkPattern.h"

#include "testsupport/BoxRecorder.h"
#include "testsupport/MessageCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <filesystem>

namespace {

using namespace patternv4;

std::string OverrideConfig()
{
    return GetTempParamString("tmp.override.print.config");
}

class PatternV4Print : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinLabelFont();
        m_env.SetUp(true);
        if (HasFatalFailure())
            return;
        KeepModulesLoaded();
        EkModuleCoreClient::SetLibraryName(DistLibrary("EkModuleCore"));
        std::filesystem::create_directories("json/pattern/p720");
        WritePatternList({{5010, "json\\pattern\\p720\\small.json"}, {1001, "json\\pattern\\p720\\nozzle.json"}});
        AddSixteenColourConfiguration();
    }
    void TearDown() override
    {
        EkModuleCoreClient::Unload();
        m_env.TearDown();
    }

    // The "16C" override selects configuration entry 12: give it the same
    // modes as entry 0.
    static void AddSixteenColourConfiguration()
    {
        QFile file(QStringLiteral("json/para.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject doc = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonObject para = doc["PrintPara"].toObject();
        QJsonArray modes = para["printModes"].toArray();
        ASSERT_FALSE(modes.isEmpty());
        while (modes.size() <= 12)
            modes.append(modes[0]);
        para["printModes"] = modes;
        doc["PrintPara"] = para;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(doc).toJson());
        file.close();
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    }

    static void ResetFake()
    {
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
    }

    PrintProcessEnv m_env;
};

TEST_F(PatternV4Print, RowsAreFedAsTheModuleServesThemAndTheModeFollowsTheYResolution)
{
    const struct {
        int yDpi;
        bool pattern;
        const char* override;
    } cases[] = {{300, true, ""}, {301, false, "16C"}};
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    DefineParam("align.step.base", QVariant(LeBytes(std::vector<int32_t>{1800})), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.yDpi);
        const std::string file = WriteSmallAlignFile("json/pattern/p720/small.eka", c.yDpi, kSmallDirStep);
        const ModuleImage image = BuildWithModule(file, JobVariables(720, c.yDpi));
        ASSERT_TRUE(image.built);
        ASSERT_EQ(image.lines.size(), 10u) << "five lines of two colours";
        ResetFake();
        Fake().setLineBytes(image.bytesPerLine);
        SetTempParamValue("tmp.override.print.config", QVariant(QStringLiteral("before")));

        testsupport::MessageCapture log;
        EkPattern pattern;
        // The job's own resolution replaces a caller's variable of that name
        // (the file has no resources for 720 x 600).
        pattern.m_variables = {{"print.pass.yDpi", "600"}};
        ASSERT_TRUE(pattern.DirawPattern(5010, 1));

        EXPECT_EQ(RecordedLines(image.bytesPerLine), image.lines) << "line 0 first, every colour of a line in order";
        EXPECT_EQ(Fake().startCount(), 1);
        EXPECT_EQ(Fake().endCount(), 1);
        EXPECT_EQ(EkPrintPro::s_isPattern, c.pattern);
        EXPECT_EQ(log.Has(QtDebugMsg, "override print.config (16C)"), !c.pattern)
            << "the print configuration follows the override while the job starts";
        EXPECT_EQ(OverrideConfig(), "") << "the override is cleared when the job ends";
        EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), (std::vector<bool>{true, false, false}));
        EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{5, 6, 7}));
        EXPECT_EQ(EkPrintPro::GetPatternKind(), 5010);
        EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), c.yDpi) << "the module's header reached the process";
        if (c.pattern) {
            EXPECT_TRUE(log.Has(QtDebugMsg, "alignStep: 1800, flatbedSerial: 1")) << "the flatbed reaches the process";
        }
        EXPECT_TRUE(log.Has(QtDebugMsg, "PatternType: 5010, flatbed: 1, xdpi: 720, '" + file + "'"));
        EXPECT_TRUE(log.Has(QtDebugMsg, "BytesPerLine = " + std::to_string(image.bytesPerLine) +
                                            " Width = 16  Height = 5 Colors = 2 count = 10"));
        EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[ALIGN V4 TEST END]=============================="));
        EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr) << "the module core is unloaded after the job";
    }
}

// A board thread that ends the job early frees no more input lines: the
// feeder gives up on the abort flag, ends the print process and clears the
// override as after any job, and the job counts as failed.
TEST_F(PatternV4Print, FeedingEndsWhenABoardThreadEndsTheJobEarly)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::string file = WriteSmallAlignFile("json/pattern/p720/small.eka", 300, kSmallDirStep);
    const ModuleImage image = BuildWithModule(file, JobVariables(720, 300));
    ASSERT_TRUE(image.built);
    ResetFake();
    Fake().setLineBytes(image.bytesPerLine);

    testsupport::MessageCapture log;
    EarlyBoardEnd early;
    EkPattern pattern;
    EXPECT_FALSE(early.Run([&] { return pattern.DirawPattern(5010, 0); }));
    EXPECT_FALSE(early.rescued()) << "the feeder waited for a line that never came";
    EXPECT_TRUE(log.Has(QtDebugMsg, "print line: 0 break"));
    EXPECT_EQ(Fake().inputLineCount(), 0);
    EXPECT_EQ(Fake().closeCount(), 1) << "the print process was ended";
    EXPECT_FALSE(EkPrintPro::IsProcessRunning());
    EXPECT_EQ(OverrideConfig(), "");
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

// Output colour 0 takes the file's colour 1; a negative colour id is refused
// by the module and the job goes on.
TEST_F(PatternV4Print, TheCallersColourMapReachesTheModule)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::string file = WriteSmallAlignFile("json/pattern/p720/small.eka");
    const std::map<int, int> colorMap{{-1, 0}, {0, 1}};
    const ModuleImage plain = BuildWithModule(file, JobVariables(720, 300));
    const ModuleImage mapped = BuildWithModule(file, JobVariables(720, 300), colorMap);
    ASSERT_TRUE(mapped.built);
    ASSERT_NE(mapped.lines, plain.lines) << "the map must show in the image";
    Fake().setLineBytes(mapped.bytesPerLine);

    EkPattern pattern;
    pattern.m_colorMap = colorMap;
    ASSERT_TRUE(pattern.DirawPattern(5010, 0));
    EXPECT_EQ(RecordedLines(mapped.bytesPerLine), mapped.lines);
    EXPECT_TRUE(EkPrintPro::GetPatternSwathDirections().empty()) << "a file without step tables";
    EXPECT_TRUE(EkPrintPro::PatternStepDots().empty());
}

// The shipped nozzle check carries the time of the build in a label: the
// reference is built before and after the job. Lines that differ between
// the two belong to that label (the job's clock lies between theirs); every
// other line must be fed exactly as the module serves it.
TEST_F(PatternV4Print, ShippedNozzleCheckIsFedAsTheModuleServesIt)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    const std::filesystem::path dist = std::filesystem::path(VANTREL_SOURCE_DIR) / "app/distfiles/json";
    std::filesystem::copy(dist / "pattern/p720/nozzle.eka", "json/pattern/p720/nozzle.eka");
    std::filesystem::create_directories("json/parttern");
    std::filesystem::copy(dist / "parttern/nozzle", "json/parttern/nozzle", std::filesystem::copy_options::recursive);
    const std::string file = std::filesystem::absolute("json/pattern/p720/nozzle.eka").string();

    const ModuleImage before = BuildWithModule(file, JobVariables(720, 300));
    ASSERT_TRUE(before.built);
    ASSERT_EQ(before.lines.size(), 140u * 4u);
    ResetFake();
    Fake().setLineBytes(before.bytesPerLine);
    EkPattern pattern;
    ASSERT_TRUE(pattern.DirawPattern(1001, 0));
    const ModuleImage after = BuildWithModule(file, JobVariables(720, 300));
    ASSERT_EQ(after.lines.size(), before.lines.size());

    const auto fed = RecordedLines(before.bytesPerLine);
    ASSERT_EQ(fed.size(), before.lines.size());
    std::size_t clockLines = 0;
    for (std::size_t i = 0; i < fed.size(); ++i) {
        if (before.lines[i] != after.lines[i]) {
            ++clockLines;
            continue;
        }
        EXPECT_EQ(fed[i], before.lines[i]) << "line " << i / 4 << ", colour " << i % 4;
    }
    EXPECT_LT(clockLines, fed.size() / 4) << "only the time label may change between builds";
    EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), (std::vector<bool>{true}));
    EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{59})) << "Ymm(5) at 300 dpi";
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 1001);
}

// Every failure before the print starts: the step's message, false, no print
// process started, the override untouched, the module core unloaded.
TEST_F(PatternV4Print, FailuresBeforeThePrintStartNothing)
{
    const struct {
        const char* name;
        std::vector<std::string> modules;
        bool coreMissing;
        bool brokenFile;
        QtMsgType type;
        const char* message;
    } cases[] = {
        {"no module core", {"EkModuleDict", "EkModulePrnAlign"}, true, false, QtWarningMsg, "模块化 初始失败"},
        {"a snippet that is missing", {"EkModuleDict", "EkModulePrnAlign"}, false, true, QtWarningMsg,
         "Load align file failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* stem : {"EkModuleDict", "EkModulePrnAlign"})
            std::filesystem::remove(std::string(stem) + ".so");
        LinkModules(c.modules);
        EkModuleCoreClient::SetLibraryName(c.coreMissing ? DistLibrary("NoSuchCore") : DistLibrary("EkModuleCore"));
        const std::string file = WriteSmallAlignFile("json/pattern/p720/small.eka");
        if (c.brokenFile)
            std::filesystem::remove("json/parttern/small/720x300/a.pra");
        ResetFake();
        SetTempParamValue("tmp.override.print.config", QVariant(QStringLiteral("before")));

        testsupport::MessageCapture log;
        EkPattern pattern;
        EXPECT_FALSE(pattern.DirawPattern(5010, 0));
        EXPECT_TRUE(log.Has(c.type, c.message));
        EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[ALIGN V4 TEST END]=============================="));
        EXPECT_EQ(Fake().startCount(), 0);
        EXPECT_EQ(Fake().inputLineCount(), 0);
        EXPECT_EQ(OverrideConfig(), "before");
        EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr) << "nothing of the module system stays loaded";
    }
}

TEST_F(PatternV4Print, NoAlignmentFileModuleStartsNothing)
{
    if (RegisteredEarlier("prn.align.file"))
        GTEST_SKIP() << "the alignment-file module was registered earlier in this process";
    LinkModules({"EkModuleDict"});
    WriteSmallAlignFile("json/pattern/p720/small.eka");
    SetTempParamValue("tmp.override.print.config", QVariant(QStringLiteral("before")));

    testsupport::MessageCapture log;
    EkPattern pattern;
    EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    EXPECT_TRUE(log.Has(QtWarningMsg, "校准模块加载失败！"));
    EXPECT_EQ(Fake().startCount(), 0);
    EXPECT_EQ(OverrideConfig(), "before");
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

// The header load and the pattern setters write what a running job reads:
// beside a running print the pattern neither loads nor hands over anything.
TEST_F(PatternV4Print, NoPatternStartsBesideARunningPrint)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    WriteSmallAlignFile("json/pattern/p720/small.eka", 300, kSmallDirStep);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    const int ydpi = GetTempParamInt("tmp.print.ydpi");
    EkPrintPro::SetPatternKind(77);
    EkPrintPro::SetPatternStepDots({3});

    testsupport::MessageCapture log;
    testsupport::BoxRecorder boxes;
    {
        EkPattern pattern;
        EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    }
    EXPECT_TRUE(log.Has(QtCriticalMsg, "InitProgress ERRO"));
    // The operator is told why the button printed nothing.
    EXPECT_EQ(boxes.boxes(),
              std::vector<std::string>{"提醒: 另一个打印任务（文件打印或Rip连接）正在进行，测试图案未打印。"});
    EXPECT_EQ(Fake().startCount(), 1) << "only the running print";
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 77);
    EXPECT_EQ(EkPrintPro::PatternStepDots(), std::vector<uint32_t>{3});
    EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), ydpi);
    EXPECT_EQ(OverrideConfig(), "");
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
    m_env.process().EndPrintProcesss();
}

// Without an image print mode for the "16C" configuration the print does not
// start: the override goes back to empty and nothing is fed.
TEST_F(PatternV4Print, APrintThatDoesNotStartClearsTheOverride)
{
    LinkModules({"EkModuleDict", "EkModulePrnAlign"});
    WritePatternList({{5010, "json\\pattern\\p720\\small.json"}}); // entry 12 gone again
    WriteSmallAlignFile("json/pattern/p720/small.eka", 301, kSmallDirStep);
    SetTempParamValue("tmp.override.print.config", QVariant(QStringLiteral("before")));

    testsupport::MessageCapture log;
    EkPattern pattern;
    EXPECT_FALSE(pattern.DirawPattern(5010, 0));
    EXPECT_TRUE(log.Has(QtCriticalMsg, "InitProgress ERRO"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "override print.config (16C)"));
    EXPECT_EQ(OverrideConfig(), "");
    EXPECT_EQ(Fake().inputLineCount(), 0);
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

} // namespace
