// Starting and ending a print process with the board check switched off
// ("debug.flag.no-board"), against the scriptable pass/format library: what
// makes the preparation fail, the board-thread list, the one-process rule,
// and print modes and parameters that would divide by zero or read past a
// list.

#include "PrintProcessEnv.h"

#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

namespace {

using namespace printprocess;

struct Box {
    std::string title, text;
    plat::MessageIcon icon;
};

// The print-parameter document with the test's mode files named for every
// print configuration up to `last`, so that a case can pick a configuration
// whose 高级设置 rows it needs.
void NameModesUpTo(int last)
{
    std::string para = kParaDocument;
    const std::string entry = R"([[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json",
                    "printModePattern": "json\\printmode\\720\\pat.json"}], []])";
    const std::size_t at = para.find("[[[{");
    ASSERT_NE(at, std::string::npos);
    for (int i = 0; i < last; ++i)
        para.insert(at + 1, entry + ", ");
    testsupport::WriteFile("json/para.json", para);
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
}

class PrintProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_env.SetUp(true);
        // The refusal record is the program's: one left by another test
        // must not be taken for this one's.
        EkPrintPro::TakeJobRefusal();
        EkPrintPro::SetJobName("");
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon icon) {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.push_back({title, text, icon});
        });
    }
    void TearDown() override
    {
        m_env.TearDown();
        plat::setMessageBoxSink({});
    }

    std::vector<Box> boxes()
    {
        std::lock_guard<std::mutex> guard(m_boxLock);
        return m_boxes;
    }

    PrintProcessEnv m_env;
    std::mutex m_boxLock;
    std::vector<Box> m_boxes;
};

TEST_F(PrintProcess, WithoutBoardCheckAJobStartsOneThreadABoardAndEndsCleanly)
{
    m_env.WriteImage(TwoBoards);
    testsupport::MessageCapture log;
    SetTempParamValue("tmp.override.print.config", QVariant(QString("v4 pattern")));
    ASSERT_TRUE(m_env.process().InitProgress(false));
    EXPECT_EQ(Fake().startCount(), 1);
    const auto& threads = EkPrintPro::BoardThreads();
    ASSERT_EQ(threads.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(threads[std::size_t(i)].boardOrder, i);
        EXPECT_EQ(threads[std::size_t(i)].alignStep, 2400);
        EXPECT_EQ(threads[std::size_t(i)].flatbedSerial, 0);
        EXPECT_TRUE(threads[std::size_t(i)].thread.joinable());
    }
    EXPECT_EQ(EkPrintPro::GetBoardNum(), 2);
    EXPECT_TRUE(log.Has(QtDebugMsg, "alignStep: 2400, flatbedSerial: 0"));
    BandweaveInputParams* record = new BandweaveInputParams();
    ASSERT_TRUE(Fake().copyRecord(record));
    EXPECT_EQ(record->boardsSum, 2) << "the library got the filled record";
    delete record;
    // Under the 16-colour override (a calibration pattern's) a file of four
    // planes is no fault: the operator is not told of the other twelve.
    EXPECT_TRUE(boxes().empty());

    ASSERT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    EXPECT_EQ(Fake().endCount(), 1);
    EXPECT_EQ(Fake().closeCount(), 1);
    EXPECT_EQ(GetTempParamString("tmp.override.print.config"), "");
    const char* const inOrder[] = {"Bandweave_EndInputLine", "Bandweave_EndInputLine ok", "wait board thread (0)",
                                   "wait board thread (0) ok", "wait board thread (1)", "wait board thread (1) ok",
                                   "Bandweave_Close", "Bandweave_Close ok",
                                   "newEndPrintProcesss ==========================="};
    std::size_t next = 0;
    for (const auto& m : log.Messages()) {
        if (next < std::size(inOrder) && m.second == inOrder[next])
            ++next;
    }
    EXPECT_EQ(next, std::size(inOrder)) << "missing or out of order: " << inOrder[std::min(next, std::size(inOrder) - 1)];
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc 0 exit"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc 1 exit"));
}

// The record the library got is in the log, field by field, so a job that
// prints wrongly can be traced to its input.
TEST_F(PrintProcess, TheRecordGoesToTheLogBeforeTheStart)
{
    m_env.WriteImage([](QJsonObject& m) {
        m["inkGroupPrnColor"] = QJsonArray{3, 2, 1, 0};
        m["passDivideTimes"] = 3;
    });
    // A configuration that shows the white passes in 高级设置.
    NameModesUpTo(15);
    DefineParam("print.config", QVariant(15));
    DefineParam("print.white.ink.count", QVariant(2.0));
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    BandweaveInputParams* record = new BandweaveInputParams();
    ASSERT_TRUE(Fake().copyRecord(record));
    m_env.process().EndPrintProcesss();

    const std::string separator(73, '=');
    const std::vector<std::string> wanted = {
        "passDivideTimes = 3",
        "inkGroupsSum = " + std::to_string(record->inkGroupsSum) + ",",
        "prnXDPI = 720",
        "prnYDPI = 600",
        "boardsSum = 1",
        "periodPasses = 256",
        "periodCount = -1",
        "openMultiPassLayer = 1",
        "passLayerNumber = 2",
        separator,
        "openInkGroupPassLayer[0] 0 1",
        "inkGroupPrnColor[0] = " + std::to_string(record->inkGroupPrnColor[0]),
        "inkGroupPrnColor[3] = " + std::to_string(record->inkGroupPrnColor[3]),
        "inkGroupYOffset[3] = " + std::to_string(record->inkGroupYOffset[3]),
    };
    delete record;
    for (const std::string& line : wanted)
        EXPECT_TRUE(log.Has(QtDebugMsg, line)) << "not logged: " << line;
    for (const auto& m : log.Messages())
        EXPECT_NE(m.second.rfind("inkGroupPrnColor[4] = ", 0), 0u) << "only the mode's four ink groups are listed";
}

TEST_F(PrintProcess, LinesFedBetweenStartAndEndReachTheLibraryAsWritten)
{
    Fake().setLineBytes(8);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    for (uint8_t i = 0; i < 3; ++i) {
        uint8_t* line = nullptr;
        ASSERT_TRUE(Bandweave_TryGetAInputLineBuffer(nullptr, &line));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(std::count(line, line + 8, 0), 8) << "a fresh line is blank";
        line[0] = uint8_t(0xA0 + i);
        line[7] = i;
    }
    m_env.process().EndPrintProcesss();
    uint8_t* late = nullptr;
    EXPECT_FALSE(Bandweave_TryGetAInputLineBuffer(nullptr, &late)) << "no lines after the end";
    ASSERT_EQ(Fake().inputLineCount(), 3);
    for (int i = 0; i < 3; ++i) {
        uint8_t got[8] = {};
        ASSERT_EQ(Fake().copyInputLine(i, got, 8), 8);
        const uint8_t want[8] = {uint8_t(0xA0 + i), 0, 0, 0, 0, 0, 0, uint8_t(i)};
        EXPECT_EQ(std::memcmp(got, want, 8), 0) << "line " << i;
    }
    EXPECT_EQ(Fake().copyInputLine(3, nullptr, 0), -1);
}

TEST_F(PrintProcess, FlatbedSerialPicksItsOwnStepBase)
{
    DefineParam("align.step.base", QVariant(LeBytes(std::vector<int32_t>{3600, 1})), 1);
    testsupport::MessageCapture log;
    m_env.process().SetFlatbedSerial(1);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    ASSERT_EQ(EkPrintPro::BoardThreads().size(), 1u);
    EXPECT_EQ(EkPrintPro::BoardThreads()[0].alignStep, 3600);
    EXPECT_EQ(EkPrintPro::BoardThreads()[0].flatbedSerial, 1);
    m_env.process().EndPrintProcesss();
    g_paramMgr.GetBoxParams(1).erase("align.step.base");

    // A flatbed without a step base prepares nothing.
    m_env.process().SetFlatbedSerial(2);
    EXPECT_FALSE(m_env.process().InitProgress(false));
    EXPECT_TRUE(log.Has(QtDebugMsg, "ERRO--align.step.base=0 2"));
    EXPECT_EQ(Fake().startCount(), 1);
}

// With no board connected the print mode is not at fault: the refusal tells
// the operator to connect, not to check the print method, naming the job.
// The print process shows no box itself: the print page's poll tells the
// refusal. (A board count that differs from the mode's while boards are
// connected: the lab test.)
TEST_F(PrintProcess, NoBoardConnectedShowsTheBoxAndStartsNothing)
{
    SetTempParamValue("debug.flag.no-board", QVariant(0));
    EkPrintPro::SetJobName("文件 A.prn");
    testsupport::MessageCapture log;
    ASSERT_EQ(EkCmdSender::GetBoardCount(), 0u) << "no board is connected here";
    EXPECT_FALSE(m_env.process().InitProgress(false));
    EXPECT_TRUE(boxes().empty());
    const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
    EXPECT_EQ(refusal.title, "提醒");
    EXPECT_EQ(refusal.text, "文件 A.prn未能开始打印：\n打印机未联机，请先联机");
    EXPECT_TRUE(EkPrintPro::TakeJobRefusal().empty()) << "taken once";
    EXPECT_TRUE(log.Has(QtWarningMsg, "print refused: no board is connected (the print mode drives 1)"));
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    EXPECT_EQ(Fake().startCount(), 0);
}

// Each case fails the preparation before the library starts, shows no box
// and leaves the reason for the operator in the refusal record.
TEST_F(PrintProcess, RefusedPreparationsStartNoThread)
{
    struct Case {
        const char* what;
        std::function<void(PrintProcessEnv&)> arrange;
        QtMsgType type;
        const char* logged;
        const char* reason;
    };
    const Case cases[] = {
        {"print.dir 3", [](PrintProcessEnv&) { DefineParam("print.dir", QVariant(3)); }, QtCriticalMsg,
         "ERRO--print.dir=3", "打印方向 3 无效"},
        {"print.dir -1", [](PrintProcessEnv&) { DefineParam("print.dir", QVariant(-1)); }, QtCriticalMsg,
         "ERRO--1-print.dir=-1", "打印方向 -1 无效"},
        {"no direction for the speed", [](PrintProcessEnv&) { DefineParam("print.speed", QVariant(3)); },
         QtCriticalMsg, "ERRO bidiValues=3 3", "打印速度档位 3 没有双向对齐值（align.step.dir 只有 3 个值）"},
        {"X resolution 1080 over 360",
         [](PrintProcessEnv& env) {
             env.WriteImage([](QJsonObject& m) { m["passXDPI"] = 360; });
             env.process().SetJobProperty(Header(1080, 600));
         },
         QtCriticalMsg, "X resolution is incorrect!!!",
         "文件的X分辨率 1080 高于打印模式X分辨率 360 的两倍，这个打印配置不能打印此文件"},
        {"Y resolution 300 under a mode of 600",
         [](PrintProcessEnv& env) {
             env.WriteImage([](QJsonObject& m) { m["passYDPI"] = 600; });
             env.process().SetJobProperty(Header(720, 300));
         },
         QtCriticalMsg, "ERRO--prnYDPI=300 passYDPI=600",
         "文件的Y分辨率 300 低于打印模式的Y分辨率 600，这个打印配置不能打印此文件"},
        {"image mode missing",
         [](PrintProcessEnv&) { std::filesystem::remove("json/printmode/720/img.json"); }, QtDebugMsg,
         "Load Mod json fail!", "打印模式文件 json\\printmode\\720\\img.json 无法读取"},
        {"image mode not JSON",
         [](PrintProcessEnv&) { testsupport::WriteFile("json/printmode/720/img.json", "{ not json"); }, QtDebugMsg,
         "Load Mod json fail!", "打印模式文件 json\\printmode\\720\\img.json 无法读取"},
        {"no Y steps for the flatbed",
         [](PrintProcessEnv&) { g_paramMgr.GetBoxParams(0).erase("align.step.base"); }, QtDebugMsg,
         "ERRO--align.step.base=0 0", "台板1没有步进基准值（align.step.base），请先校准步进"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.TearDown();
        m_env.SetUp(true);
        c.arrange(m_env);
        testsupport::MessageCapture log;
        EXPECT_FALSE(m_env.process().InitProgress(false));
        EXPECT_TRUE(log.Has(c.type, c.logged));
        EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
        EXPECT_EQ(Fake().startCount(), 0);
        EXPECT_TRUE(boxes().empty());
        EXPECT_EQ(EkPrintPro::TakeJobRefusal().text, std::string("本次打印未能开始打印：\n") + c.reason);
    }
    // The quotient 2 still prints.
    m_env.TearDown();
    m_env.SetUp(true);
    m_env.WriteImage([](QJsonObject& m) { m["passXDPI"] = 360; });
    m_env.process().SetJobProperty(Header(1000, 600));
    EXPECT_TRUE(m_env.process().InitProgress(false));
    m_env.process().EndPrintProcesss();
}

// A print mode that would print wrongly without a word is refused where the
// print reads it, before anything starts, and the operator hears which field
// is wrong. A pattern print reads its pattern mode so.
TEST_F(PrintProcess, AModeThatWouldPrintWronglyIsRefusedNamingTheField)
{
    struct Case {
        const char* what;
        bool pattern;
        std::function<void(QJsonObject&)> edit;
        const char* field;
    };
    const Case cases[] = {
        {"reserve slices below 0", false, [](QJsonObject& m) { m["reserveSlices"] = -64; }, "reserveSlices"},
        {"group 16 of the shipped mode's 16", false,
         [](QJsonObject& m) {
             m["headColorInkGroupOrder"] =
                 QJsonArray{QJsonArray{0, 1, 2, 3}, QJsonArray{4, 5, 6, 7}, QJsonArray{8, 9, 10, 11},
                            QJsonArray{12, 13, 14, 16}};
         },
         "headColorInkGroupOrder[3][3]"},
        {"reserve slices below 0 in the pattern mode", true, [](QJsonObject& m) { m["reserveSlices"] = -1; },
         "reserveSlices"},
        // The rules that fill the record walk every colour of every head.
        {"the largest int of colours a head", false, [](QJsonObject& m) { m["headColors"] = 2147483647; },
         "headColors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.TearDown();
        m_env.SetUp(true);
        {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.clear();
        }
        if (c.pattern)
            m_env.WritePattern(c.edit);
        else
            m_env.WriteImage(c.edit);
        testsupport::MessageCapture log;
        EXPECT_FALSE(m_env.process().InitProgress(c.pattern));
        EXPECT_EQ(Fake().startCount(), 0);
        EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
        bool logged = false;
        for (const auto& m : log.Messages())
            logged = logged || (m.first == QtCriticalMsg && m.second.find(std::string("print mode ") + c.field + " ") == 0);
        EXPECT_TRUE(logged) << "no critical line naming " << c.field;
        EXPECT_TRUE(boxes().empty());
        const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
        EXPECT_EQ(refusal.title, "提醒");
        EXPECT_NE(refusal.text.find(std::string("打印模式的 ") + c.field + " "), std::string::npos) << refusal.text;
    }
    // The process is free again: the mode mended, it prints.
    m_env.TearDown();
    m_env.SetUp(true);
    EXPECT_TRUE(m_env.process().InitProgress(false));
    m_env.process().EndPrintProcesss();
}

// Which ink group each head colour prints is judged on the record the
// library gets: the ink-order rules replace the mode's own table for
// patterns, the 16-colour override and machines of at most two heads (whose
// groups come from the machine's ink slots, "adv.ink.orders"). An entry the
// rules replace refuses nothing; a group the slots give that the mode does
// not have refuses the print.
TEST_F(PrintProcess, InkGroupsAreJudgedOnTheTableThatPrints)
{
    // Two heads of four colours, eight ink groups.
    const auto twoHeads = [](const QJsonArray& order) {
        return [order](QJsonObject& m) {
            m["headCount"] = 2;
            m["inkGroupsSum"] = 8;
            m["boardHeads"] = QJsonArray{2};
            m["boardHeadOrder"] = QJsonArray{QJsonArray{0, 1}};
            m["headColorInkGroupOrder"] = order;
            m["inkGroupPrnColor"] = QJsonArray{0, 1, 2, 3, 0, 1, 2, 3};
            m["inkGroupPassOrder"] = QJsonArray{0, 0, 0, 0, 0, 0, 0, 0};
        };
    };
    const QJsonArray unusable{QJsonArray{0, 99, -2, 3}, QJsonArray{4, 5, 6, 8}};
    const QJsonArray shipped{QJsonArray{0, 1, 2, 3}, QJsonArray{4, 5, 6, 7}};
    const char* const kFromSlots = "墨水顺序使喷头1的第3个颜色使用墨组 8，不是打印模式的 8 个墨组之一，无法打印";
    struct Case {
        const char* what;
        bool pattern;
        std::function<void(PrintProcessEnv&)> arrange;
        const char* refusal; // null: the print starts
    };
    const Case cases[] = {
        {"a pattern prints group 4j + k whatever its mode's table says", true,
         [&](PrintProcessEnv& env) {
             env.WritePattern([](QJsonObject& m) {
                 m["headColorInkGroupOrder"] =
                     QJsonArray{QJsonArray{0, 1, 2, 3}, QJsonArray{4, -2, 6, 7}, QJsonArray{8, 9, 10, 11},
                                QJsonArray{12, 13, 14, 15}};
             });
         },
         nullptr},
        {"the 16-colour override prints group 4j + k", false,
         [&](PrintProcessEnv& env) {
             env.WriteImage([](QJsonObject& m) {
                 m["headColorInkGroupOrder"] =
                     QJsonArray{QJsonArray{16, 1, 2, 3}, QJsonArray{4, 5, 6, 7}, QJsonArray{8, 9, 10, 11},
                                QJsonArray{12, 13, 14, -7}};
             });
             SetTempParamValue("tmp.override.print.config", QVariant(QString("v4 pattern")));
         },
         nullptr},
        {"two heads take their groups from the ink slots", false,
         [&](PrintProcessEnv& env) {
             env.WriteImage(twoHeads(unusable));
             DefineParam("curr.board.head.count", QVariant(2));
             DefineParam("adv.ink.orders", QVariant(QByteArray("\x00\x01\x02\x03\x00\x01\x02\x03", 8)));
         },
         nullptr},
        {"ink slots {0, 4, 8, 0} under a mode of 8 ink groups", false,
         [&](PrintProcessEnv& env) {
             env.WriteImage(twoHeads(shipped));
             DefineParam("curr.board.head.count", QVariant(2));
             DefineParam("adv.ink.orders", QVariant(QByteArray("\x00\x04\x08\x00\x00\x01\x02\x03", 8)));
         },
         kFromSlots},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.TearDown();
        m_env.SetUp(true);
        {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.clear();
        }
        c.arrange(m_env);
        testsupport::MessageCapture log;
        const bool started = m_env.process().InitProgress(c.pattern);
        EXPECT_EQ(started, c.refusal == nullptr);
        if (started) {
            EXPECT_EQ(Fake().startCount(), 1);
            EXPECT_TRUE(boxes().empty());
            m_env.process().EndPrintProcesss();
            continue;
        }
        EXPECT_EQ(Fake().startCount(), 0);
        EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
        if (c.refusal == nullptr)
            continue;
        EXPECT_TRUE(log.Has(QtCriticalMsg, "the ink orders give head 0 colour 2 ink group 8, not one of the print "
                                           "mode's 8 ink groups (0 to 7, or -1 for none): the job cannot print"));
        EXPECT_TRUE(boxes().empty());
        const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
        EXPECT_EQ(refusal.title, "提醒");
        EXPECT_EQ(refusal.text, std::string("本次打印未能开始打印：\n") + c.refusal);
    }
}

// Under configuration 5 each ink slot's code is the plane its colour
// prints: the white head of the 彩色+白 mode reads white and varnish from
// planes 8 and 9, which a CMYK+W file of five planes lacks. The operator is
// told which colours print nothing, in a tip posted without waiting, before
// the first swath; the print goes on. A file that has every plane gets no
// tip.
TEST_F(PrintProcess, ColoursWhosePlaneTheFileLacksAreToldAndThePrintGoesOn)
{
    const char* const kTold = "打印文件只有 5 个颜色平面，以下颜色没有数据，不会打印：W（颜色平面 8）、V（颜色平面 9）";
    // Under 彩色+白+光油 the same head reads planes 4 and 5, the white and
    // the varnish of that configuration (Lc and Lm in the ink table's
    // default order), which a CMYK file lacks.
    const char* const kToldAsConfigured =
        "打印文件只有 4 个颜色平面，以下颜色没有数据，不会打印：W（颜色平面 4）、V（颜色平面 5）";
    const struct {
        int printConfig;
        std::uint16_t colors;
        const char* inkSlots;
        const char* told; // null: no tip
    } cases[] = {{5, 5, "\x03\x02\x01\x00\x08\x08\x09\x09", kTold},
                 {5, 10, "\x03\x02\x01\x00\x08\x08\x09\x09", nullptr},
                 {7, 4, "\x00\x01\x02\x03\x00\x01\x02\x03", kToldAsConfigured}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.printConfig) + ", " + std::to_string(c.colors) + " planes");
        m_env.TearDown();
        m_env.SetUp(true);
        {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.clear();
        }
        m_env.WriteImage([](QJsonObject& m) {
            m["headCount"] = 2;
            m["inkGroupsSum"] = 8;
            m["boardHeads"] = QJsonArray{2};
            m["boardHeadOrder"] = QJsonArray{QJsonArray{0, 1}};
            m["headColorInkGroupOrder"] = QJsonArray{QJsonArray{0, 1, 2, 3}, QJsonArray{4, 5, 6, 7}};
            m["inkGroupPrnColor"] = QJsonArray{0, 1, 2, 3, 4, 4, 5, 5};
        });
        // Configurations 5 and 7 name the same mode files as the others.
        NameModesUpTo(7);
        DefineParam("print.config", QVariant(c.printConfig));
        DefineParam("curr.board.head.count", QVariant(2));
        // Configuration 5: Y M C K on head 0, W W V V (ink codes 8 and 9) on
        // head 1. Configuration 7 keeps the mode's planes (4 4 5 5 on head 1).
        DefineParam("adv.ink.orders", QVariant(QByteArray(c.inkSlots, 8)));
        SetTempParamValue("tmp.print.colors", QVariant(int(c.colors)));
        EkMTPrintJobProperty header = Header();
        header.Colors = c.colors;
        header.BytesPerLine = (header.Width * 2 + 7) / 8;
        m_env.process().SetJobProperty(header);
        testsupport::MessageCapture log;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        EXPECT_EQ(Fake().startCount(), 1);
        const std::vector<Box> shown = boxes();
        if (c.told == nullptr) {
            EXPECT_TRUE(shown.empty());
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].title, "提示");
            EXPECT_EQ(shown[0].text, c.told);
            EXPECT_EQ(shown[0].icon, plat::MessageIcon::Information);
            if (c.printConfig == 5)
                EXPECT_TRUE(log.Has(QtWarningMsg, "the file has 5 colour planes; head colours that read planes it "
                                                  "lacks print nothing: 8 (W), 9 (V)"));
        }
        m_env.process().EndPrintProcesss();
    }
}

TEST_F(PrintProcess, LibraryRefusingTheRecordStartsNoThreadAndFreesTheRun)
{
    Fake().setStartResult(false);
    EXPECT_FALSE(m_env.process().InitProgress(false));
    EXPECT_EQ(Fake().startCount(), 1);
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    // The refused start does not hold the one-process claim.
    Fake().setStartResult(true);
    EXPECT_TRUE(m_env.process().InitProgress(false));
    m_env.process().EndPrintProcesss();
}

TEST_F(PrintProcess, ThreeBoardsAfterFourLeaveExactlyThreeEntries)
{
    auto boards = [](int n) {
        return [n](QJsonObject& m) {
            m["boardCount"] = n;
            QJsonArray heads, order;
            for (int i = 0; i < n; ++i) {
                heads.append(1);
                order.append(QJsonArray{i});
            }
            m["boardHeads"] = heads;
            m["boardHeadOrder"] = order;
        };
    };
    m_env.WriteImage(boards(4));
    ASSERT_TRUE(m_env.process().InitProgress(false));
    EXPECT_EQ(EkPrintPro::BoardThreads().size(), 4u);
    m_env.process().EndPrintProcesss();

    m_env.WriteImage(boards(3));
    ASSERT_TRUE(m_env.process().InitProgress(false));
    const auto& threads = EkPrintPro::BoardThreads();
    ASSERT_EQ(threads.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(threads[std::size_t(i)].boardOrder, i);
    m_env.process().EndPrintProcesss();
}

// The input record has room for 64 boards, and the board-thread list is
// sized by the mode's count before any library sees it: a count above 64 is
// refused where the mode is read, even with the board check off. A mode of
// no board (no board thread) is what prints without boards.
TEST_F(PrintProcess, BoardCountsAboveSixtyFourAreRefused)
{
    struct Row {
        int boards;
        bool accepted;
    };
    const Row rows[] = {{0, true}, {1, true}, {64, true}, {65, false}, {-2, false}, {INT_MAX, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("boardCount " + std::to_string(row.boards));
        m_env.TearDown();
        m_env.SetUp(true);
        m_env.WriteImage([&](QJsonObject& m) {
            m["boardCount"] = row.boards;
            if (row.accepted) {
                QJsonArray heads, order;
                for (int i = 0; i < row.boards; ++i) {
                    heads.append(1);
                    order.append(QJsonArray{i % 4});
                }
                m["boardHeads"] = heads;
                m["boardHeadOrder"] = order;
            }
        });
        testsupport::MessageCapture log;
        const bool started = m_env.process().InitProgress(false);
        EXPECT_EQ(started, row.accepted);
        if (started) {
            EXPECT_EQ(EkPrintPro::BoardThreads().size(), std::size_t(row.boards));
            EXPECT_EQ(Fake().startCount(), 1);
            m_env.process().EndPrintProcesss();
        } else {
            EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
            EXPECT_EQ(Fake().startCount(), 0) << "refused before the library starts";
        }
        if (!row.accepted) {
            EXPECT_TRUE(log.Has(QtCriticalMsg, "print mode boardCount " + std::to_string(row.boards)
                                                   + " lies outside 0 to 64 boards: the mode cannot print"));
        }
    }
}

TEST_F(PrintProcess, OnlyOneProcessRunsAndTheSameInstanceRunsAgainAfterItsEnd)
{
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    EkPrintPro other;
    other.SetJobProperty(Header());
    EXPECT_FALSE(other.InitProgress(false));
    EXPECT_FALSE(other.InitProgressWithFiles("json\\printmode\\720\\img.json", "."));
    EXPECT_FALSE(m_env.process().InitProgress(false)) << "not twice without an end";
    EXPECT_TRUE(log.Has(QtWarningMsg, "InitProgress refused: another print process is running"));
    EXPECT_EQ(Fake().startCount(), 1);
    EXPECT_EQ(EkPrintPro::BoardThreads().size(), 1u);

    m_env.process().EndPrintProcesss();
    // As the RIP receiver does for every further copy.
    m_env.process().SetJobProperty(Header());
    ASSERT_TRUE(m_env.process().InitProgress(false));
    m_env.process().EndPrintProcesss();
    ASSERT_TRUE(other.InitProgress(false)) << "another process runs once the first has ended";
    other.EndPrintProcesss();
    EXPECT_EQ(Fake().startCount(), 3);
}

TEST_F(PrintProcess, EndAfterTheAbortFlagReturnsOnceEveryThreadStopped)
{
    m_env.WriteImage(TwoBoards);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    // Nothing queued and the input still open: the threads poll.
    ASSERT_TRUE(WaitFor([] { return Fake().pollCount(0) > 3 && Fake().pollCount(1) > 3; }));
    testsupport::MessageCapture log;
    EkCmdSender::ShutAllSendCmd();
    // A thread sees the flag before its next poll; one that had already
    // passed that check may still meet the end of input, so the input ends
    // only once both threads have gone.
    ASSERT_TRUE(WaitFor([&] {
        return log.Has(QtDebugMsg, "ReadSwathProc 0 exit") && log.Has(QtDebugMsg, "ReadSwathProc 1 exit");
    }));
    SetTempParamValue("tmp.override.print.config", QVariant(QString("v4")));
    EXPECT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_TRUE(log.Has(QtDebugMsg, "ReadSwathProc End"));
    EXPECT_FALSE(log.Has(QtDebugMsg, "E_PassEndCode = 0, errorcode = 3"));
    EXPECT_FALSE(log.Has(QtDebugMsg, "PrintEnd Start"));
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    EXPECT_EQ(GetTempParamString("tmp.override.print.config"), "");
}

TEST_F(PrintProcess, PrintModesFromGivenFiles)
{
    std::filesystem::create_directories("other/json/printmode/720");
    testsupport::WriteFile("other/json/para.json", kParaDocument);
    WriteMode("other/json/printmode/720/img.json", TwoBoards);
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgressWithFiles("other", "other"));
    EXPECT_EQ(EkPrintPro::BoardThreads().size(), 2u) << "the mode below the given folder";
    m_env.process().EndPrintProcesss();

    EXPECT_FALSE(m_env.process().InitProgressWithFiles("other", "nowhere"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Load Para Erro"));
    EXPECT_FALSE(m_env.process().InitProgressWithFiles("nowhere", "other"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Load Mod json fail!"));
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
}

// Values a board thread divides by or indexes with, from a broken print
// mode, header or parameter list: the job ends through the abort flag with
// a log line, and nothing crashes.
TEST_F(PrintProcess, MalformedValuesEndTheJobThroughTheAbortFlag)
{
    // Found before the first swath: the operator hears why.
    const std::string yStart = "本次打印未能开始打印：\n打印模式或喷头垂直间距（align.vert.space）不全，无法算出打印的Y起点";
    struct Case {
        const char* what;
        std::function<void(PrintProcessEnv&)> arrange;
        const char* logged;
        std::string refusal;
    };
    const Case cases[] = {
        {"print.speed beyond the speed values",
         [](PrintProcessEnv&) {
             DefineInt16List("align.step.dir", {0, 0, 0, 0, 0});
             DefineParam("print.speed", QVariant(4));
         },
         "ReadSwathProc 0: the job cannot print: print.speed 4 outside the 3 print speed values",
         "本次打印未能开始打印：\n打印速度档位 4 不在这个分辨率的打印速度之中"},
        {"a selected head without vertical space",
         [](PrintProcessEnv&) {
             DefineParam("print.head.sel", QVariant(0b1000));
             DefineInt16List("align.vert.space", {0, 0});
         },
         "ReadSwathProc 0: the job cannot print: align.vert.space holds 2 values, head 3 is selected", yStart},
        // White first under a configuration that shows the white order.
        {"white first with one vertical space",
         [](PrintProcessEnv&) {
             NameModesUpTo(15);
             DefineParam("print.config", QVariant(15));
             DefineParam("white.color.order", QVariant(1));
             DefineInt16List("align.vert.space", {0});
         },
         "ReadSwathProc 0: the job cannot print: print mode headCount 4, passYDPI 300, align.vert.space holds 1 "
         "values",
         yStart},
        {"head count 0 with a selected head",
         [](PrintProcessEnv& env) {
             env.WriteImage([](QJsonObject& m) { m["headCount"] = 0; });
             DefineParam("print.head.sel", QVariant(1));
         },
         "ReadSwathProc 0: the job cannot print: print mode headCount 0, passYDPI 300", yStart},
        {"header XDPI 0",
         [](PrintProcessEnv& env) { env.process().SetJobProperty(Header(0, 600)); },
         "ReadSwathProc 0: the job cannot print: job header XDPI 0, YDPI 600",
         "本次打印未能开始打印：\n打印数据的分辨率为0，无法打印"},
        {"a header width of more millimetres than 32 bits hold",
         [](PrintProcessEnv& env) { env.process().SetJobProperty(Header(1, 600, 4000000000u)); },
         "ReadSwathProc 0: the job cannot print: job header Width 4000000000 at XDPI 1 is past a 32-bit width in mm",
         "本次打印未能开始打印：\n打印数据的图像太宽，超出打印范围"},
        {"white first with a head of 2,147,483,647 rows: the Y span past 32 bits of steps",
         [](PrintProcessEnv& env) {
             NameModesUpTo(15);
             DefineParam("print.config", QVariant(15));
             DefineParam("white.color.order", QVariant(1));
             env.process().SetJobProperty(Header(720, 600, 7200, 2147483647u));
         },
         // 2,147,483,647 x 25.4 / 600 = 90,910,141 mm of image alone, at
         // 2,400 steps an inch 8.6e9 steps.
         "ReadSwathProc 0: the job cannot print: job header Height 2147483647 at YDPI 600 gives a Y span past a "
         "32-bit step count at 2400 steps per inch",
         "本次打印未能开始打印：\n打印数据的图像太长，超出打印范围，打印已停止"},
        {"reserve slices below the margin on head type 11",
         [](PrintProcessEnv&) { SetTempParamValue("tmp.board.head.type", QVariant(11)); },
         "ReadSwathProc 0: the job cannot print: reserveSlices 0 leave a swath of 100 bytes no length",
         "本次打印未能开始打印：\n打印模式的 reserveSlices 为 0，喷头类型 11 的打印数据放不下"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_env.TearDown();
        m_env.SetUp(true);
        c.arrange(m_env);
        const std::vector<uint8_t> data(100, 0x5a);
        Fake().queueSwath(0, data.data(), int64_t(data.size()), 0, 10, 20, 30, 40, 50);
        testsupport::MessageCapture log;
        ASSERT_TRUE(m_env.process().InitProgress(false));
        EXPECT_TRUE(WaitFor([] { return EkCmdSender::IsShutAllSendCmd(); }));
        EXPECT_TRUE(m_env.process().EndPrintProcesss());
        EXPECT_TRUE(log.Has(QtWarningMsg, c.logged)) << "expected: " << c.logged;
        EXPECT_FALSE(log.Has(QtDebugMsg, "Sendend[1]:320"));
        EXPECT_EQ(EkPrintPro::TakeJobRefusal().text, c.refusal);
        EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "") << "no board failed";
    }
}

// The white order a configuration hides does not act on the job's start
// either: with one vertical space, too few for white first, the job of
// 四色 (configuration 3 here prints as 0) sends its swath.
TEST_F(PrintProcess, AWhiteOrderTheConfigurationHidesLeavesTheJobsStartAlone)
{
    DefineParam("white.color.order", QVariant(1));
    DefineInt16List("align.vert.space", {0});
    const std::vector<uint8_t> data(100, 0x5a);
    Fake().queueSwath(0, data.data(), int64_t(data.size()), 0, 10, 20, 30, 40, 50);
    Fake().endBoard(0);
    testsupport::MessageCapture log;
    ASSERT_TRUE(m_env.process().InitProgress(false));
    EXPECT_TRUE(m_env.process().EndPrintProcesss());
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd());
    EXPECT_TRUE(log.Has(QtDebugMsg, "Sendend[1]:320"));
    EXPECT_EQ(EkPrintPro::TakeJobRefusal().text, "");
}

TEST_F(PrintProcess, PatternPrintTakesTheImageModeForTheSwathLoop)
{
    // The pattern mode drives one board of 2 heads; the image mode 4 heads.
    m_env.WritePattern([](QJsonObject& m) {
        m["headCount"] = 2;
        m["passYDPI"] = 600;
    });
    EkPrintPro::SetPatternKind(1001);
    EkPrintPro::SetPatternStepDots({10});
    ASSERT_TRUE(m_env.process().InitProgress(true));
    EXPECT_EQ(GetSwathJob().startMode.headCount, 2);
    EXPECT_EQ(GetSwathJob().startMode.passYDPI, 600);
    EXPECT_EQ(GetSwathJob().loopMode.headCount, 4);
    EXPECT_EQ(GetSwathJob().loopMode.passYDPI, 300);
    EXPECT_EQ(EkPrintMod::GetInstance()->GetHeadCount(), 4) << "the image mode stays loaded";
    m_env.process().EndPrintProcesss();

    // A pattern print also needs the image mode.
    testsupport::MessageCapture log;
    ASSERT_TRUE(EkPrintMod::GetInstance()->Load(true));
    std::filesystem::remove("json/printmode/720/img.json");
    ASSERT_FALSE(m_env.process().InitProgress(true)) << "the first load of the image mode fails";
    EXPECT_TRUE(log.Has(QtDebugMsg, "Load Mod json fail!"));
}

} // namespace
