// Print start from the print control page: the checks that refuse a start,
// the one-button walk over the task list, and whole jobs from the page
// through the print task into the scriptable pass/format library, with the
// progress polled back into the task table.
//
// The print mode is the shipped four-colour mode with no board; the print
// task then feeds the library and ends the job at once, as the print
// engine's own tests run it.
#include "PageFixture.h"

#include "EkBandweave.h"
#include "EkBandweaveParams.h"
#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "FakeBandweave.h"
#include "MyLabel.h"
#include "InLanguage.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"

#include "platform/Library.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QThread>
#include <QTest>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using pctest::Bytes;
using pctest::Prn;

constexpr int kJobTimeoutMs = 60000;

QByteArray LeBytes(const std::vector<int>& values, int width)
{
    QByteArray bytes;
    for (int v : values)
        for (int i = 0; i < width; ++i)
            bytes.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return bytes;
}

class PrintStartTest : public pctest::PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        std::string mode = testsupport::ReadFile(VANTREL_SOURCE_DIR "/app/distfiles/json/printmode/720/cmyk_4h.json");
        const std::string from = "\"boardCount\":1";
        const auto at = mode.find(from);
        ASSERT_NE(at, std::string::npos);
        mode.replace(at, from.size(), "\"boardCount\":0");
        std::filesystem::create_directories("json/printmode/720");
        testsupport::WriteFile("json/printmode/720/img.json", mode);
        std::string modes;
        for (int i = 0; i < 24; ++i)
            modes += std::string(i ? "," : "")
                     + R"([[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json",)"
                     + R"( "printModePattern": "json\\printmode\\720\\img.json"}], []])";
        WriteSettings(R"({"PrintPara": {"defaultYdpi": 600, "printSpeedValue": [10, 44, 45],)"
                          R"( "inkGroupYOffset": [0], "printModes": [)"
                          + modes + "]}}",
                      R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])");

        pctest::DefineParam("head.overlap.mode", QVariant(0));
        pctest::DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        pctest::DefineParam("white.color.order", QVariant(0));
        pctest::DefineParam("print.inkPercent.white", QVariant(100));
        pctest::DefineParam("print.inkPercent.gloss.oil", QVariant(100));
        pctest::DefineParam("print.inkPercent.gloss2.oil", QVariant(100));
        pctest::DefineParam("align.step.base", QVariant(LeBytes({10000}, 4)));
        pctest::DefineParam("align.step.dir", QVariant(LeBytes({0, 0, 0}, 2)));
        SetTempParamValue("debug.flag.no-board", QVariant(1));
        SetTempParamValue("tmp.print.ydpi", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));

        InitBandweaveLibrary(BANDWEAVE_FAKE_LIBRARY);
        ASSERT_TRUE(IsBandweaveLibraryBound());
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(prn.bpl);
        // Left over from a stopped job; a start clears it, or nothing is fed.
        EkCmdSender::ShutAllSendCmd();

        prn.Fill();
        for (const char* name : {"A.prn", "B.prn", "C.prn"})
            prn.Write(name);
        Prn narrow = prn;
        narrow.xdpi = 360;
        narrow.Write("N.prn");

        page = std::make_unique<PrintControlDlg>();
        page->resize(1168, 700);
        page->SetPrintTask(&task);
        QObject::connect(page.get(), &PrintControlDlg::PrintTaskNumChanged, [this](int n) { remaining.push_back(n); });
        QObject::connect(page.get(), &PrintControlDlg::printStateChanged, [this] { ++started; });
        table = page->GetTaskTable();
    }
    void TearDown() override
    {
        page.reset();
        // A run that still waits for its copies to be collected would never
        // end now that the page is gone, and the join below would hang a
        // failed test instead of ending it: stop the feeding and collect.
        EkCmdSender::ShutAllSendCmd();
        QDeadlineTimer deadline(kJobTimeoutMs);
        while (!task.CanStart() && !deadline.hasExpired()) {
            task.TakeFinishCount();
            QThread::msleep(5);
        }
        task.Stop(true);
        EkCmdSender::ClearShutAllSendCmd();
        PageTest::TearDown();
    }

    void AddTasks(const std::vector<std::string>& names)
    {
        for (const auto& name : names)
            table->AddTaskFile(QString::fromStdString(path(name)));
    }
    std::string Cell(int row, int column)
    {
        const QTableWidgetItem* item = table->GetTaskView()->item(row, column);
        return item != nullptr ? item->text().toStdString() : std::string("<none>");
    }
    std::string StatusLine() { return page->findChild<QLabel*>("lbFlatbedReadyStatus")->text().toStdString(); }
    // Waits until the page's poll has seen the job end and the task's thread
    // has ended too: the poll sees the end a moment before the thread is
    // gone, and until then a start is refused as busy.
    void WaitForTheEnd(int row)
    {
        EXPECT_TRUE(WaitUntil([&] { return Cell(row, PrintTaskTableDlg::ColState) == "完成"; }))
            << Cell(row, PrintTaskTableDlg::ColState);
        EXPECT_TRUE(WaitUntil([&] { return page->GetPrintingRow() == -1; })) << page->GetPrintingRow();
        EXPECT_TRUE(WaitUntil([&] { return task.CanStart(); }));
    }
    // Lets the event loop run until `condition` holds or the job's time is
    // up. (Qt's QTRY macros return quietly on a timeout under GoogleTest.)
    static bool WaitUntil(const std::function<bool()>& condition, int ms = kJobTimeoutMs)
    {
        return QTest::qWaitFor(condition, ms);
    }
    static std::vector<Bytes> Fed()
    {
        std::vector<Bytes> lines;
        for (int i = 0; i < FakeBandweave_InputLineCount(); ++i) {
            const int64_t n = FakeBandweave_CopyInputLine(i, nullptr, 0);
            Bytes line(static_cast<size_t>(n > 0 ? n : 0));
            FakeBandweave_CopyInputLine(i, line.data(), n);
            lines.push_back(line);
        }
        return lines;
    }
    Bytes Line(const Prn& p, size_t i) const
    {
        return Bytes(p.raster.begin() + long(i * p.bpl), p.raster.begin() + long((i + 1) * p.bpl));
    }

    Prn prn;
    EkPrintTask task;
    std::unique_ptr<PrintControlDlg> page;
    PrintTaskTableDlg* table = nullptr;
    std::vector<int> remaining;
    int started = 0;
};

TEST_F(PrintStartTest, ASpeedAboveTheResolutionsLimitIsRefused)
{
    AddTasks({"A.prn"});
    const struct {
        int oneButton;
        int speed;
        std::vector<std::string> boxes;
        std::string status;
    } cases[] = {
        // 720 dpi allows 32000 / 720 = 44.
        {0, 2, {"提醒: 打印速度超出，最大允许为:44"}, " "},
        {1, 2, {}, "  (打印速度超出，最大允许为:44)"},
        {0, 3, {"提醒: 打印速度超出，最大允许为:44"}, " "}, // no such speed value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.oneButton) + "/" + std::to_string(c.speed));
        SetParamValue("one.button.print", QVariant(c.oneButton));
        SetParamValue("print.speed", QVariant(c.speed));
        boxes.clear();
        page->StartPrint(0);
        EXPECT_EQ(boxes.boxes(), c.boxes);
        EXPECT_EQ(StatusLine(), c.status);
        EXPECT_EQ(task.running, 0);
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "就绪");
        EXPECT_TRUE(remaining.empty());
    }
}

TEST_F(PrintStartTest, ATaskPrintsAtOneToFourTimesTheConfiguredResolution)
{
    const struct {
        int xDpi;
        int lastShown;
        bool fits;
    } cases[] = {{720, 0, true},  {1440, 0, true}, {2160, 0, true}, {2880, 0, true}, {3600, 0, false},
                 {360, 0, false}, {721, 0, false}, {0, 2160, true}, {-1, 360, false}, {0, 0, false}};
    for (const auto& c : cases) {
        SetTempParamValue("tmp.print.xdpi", QVariant(c.lastShown));
        EXPECT_EQ(page->CheckTaskDpi(c.xDpi), c.fits) << c.xDpi << " / " << c.lastShown;
    }
}

TEST_F(PrintStartTest, AManualStartNeedsAFittingSelectedTask)
{
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 不支持当前分辨率的打印"});
    boxes.clear();
    SetTempParamValue("tmp.print.xdpi", QVariant(720));
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 请选中打印文件"});
    EXPECT_EQ(started, 0);
    EXPECT_EQ(task.running, 0);
}

// Holds the print task's thread where it logs `line` until released, so the
// GUI thread can act at that moment of the job.
class HoldTaskAtLine {
public:
    explicit HoldTaskAtLine(const char* line)
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_line = line;
            s_holding = true;
            s_reached = false;
        }
        s_previous = qInstallMessageHandler(&Handler);
    }
    ~HoldTaskAtLine()
    {
        Release();
        qInstallMessageHandler(s_previous);
    }
    bool Reached()
    {
        std::lock_guard<std::mutex> guard(s_lock);
        return s_reached;
    }
    void Release()
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_holding = false;
        }
        s_wake.notify_all();
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        {
            std::unique_lock<std::mutex> lock(s_lock);
            if (s_holding && text == QLatin1String(s_line)) {
                s_reached = true;
                s_wake.wait(lock, [] { return !s_holding; });
            }
        }
        if (s_previous != nullptr)
            s_previous(type, context, text);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline std::mutex s_lock;
    static inline std::condition_variable s_wake;
    static inline const char* s_line = "";
    static inline bool s_holding = true;
    static inline bool s_reached = false;
};

TEST_F(PrintStartTest, AManualStartPrintsTheSelectedTaskToTheEnd)
{
    AddTasks({"A.prn", "B.prn"});
    table->GetStore().SetCount(1, 2);
    table->GetTaskView()->selectRow(1);
    // The job is held at its start, so that the second start below finds it
    // running.
    HoldTaskAtLine hold("PrintTask::Run");
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(page->GetPrintingRow(), 1);
    EXPECT_EQ(task.filePath, path("B.prn"));
    EXPECT_EQ(task.taskId, table->GetStore().GetTasks()[1].Uuid);
    EXPECT_EQ(task.m_flag, 0);
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "打印中");
    EXPECT_NE(table->GetTaskView()->itemDelegateForColumn(PrintTaskTableDlg::ColCount), nullptr)
        << "copies are read-only while printing";

    // A second start while it prints is refused.
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: Rip打印任务执行中,请先停止"});
    EXPECT_EQ(started, 1);
    hold.Release();

    WaitForTheEnd(1);
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColFinish), "2");
    EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "0");
    EXPECT_EQ(table->GetLogView()->rowCount(), 2);
    EXPECT_EQ(page->findChild<QProgressBar*>("TaskProgressBar")->value(), 100);
    EXPECT_EQ(table->GetTaskView()->itemDelegateForColumn(PrintTaskTableDlg::ColCount), nullptr);
    // Both copies, one under the other, fed line by line.
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), 2 * prn.raster.size() / prn.bpl);
    for (size_t i = 0; i < fed.size(); ++i)
        ASSERT_EQ(fed[i], Line(prn, i % (prn.raster.size() / prn.bpl))) << "line " << i;
    // The finished count was stored.
    auto again = std::make_unique<PrintTaskTableDlg>();
    again->InitTables();
    EXPECT_EQ(again->GetStore().GetTasks()[1].FinishCount, 2);
}

// The offsets a RIP stream brought stay in the engine after it; a file print
// takes its layout from the task list alone and must not be shifted by them.
TEST_F(PrintStartTest, AFilePrintDropsTheOffsetsOfTheLastRipStream)
{
    AddTasks({"A.prn", "B.prn"});
    auto printRow = [&](int row) {
        table->GetTaskView()->selectRow(row);
        const int before = started;
        page->StartPrint(0);
        EXPECT_EQ(started, before + 1);
        WaitForTheEnd(row);
        BandweaveInputParams record;
        EXPECT_TRUE(FakeBandweave_CopyRecord(&record));
        return record.zeroXOffsetRasterPos;
    };
    const int64_t clean = printRow(0);

    const std::string rip = R"({"Repeat":{"Type":1,"HorizontalCount":3,"VerticalCount":2},)"
                            R"("Offset":{"XOffset":25.4,"YOffset":10}})";
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(rip.size()), rip.c_str());
    EXPECT_EQ(printRow(1), clean);
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_EQ(base.Repeat, 0);
    EXPECT_EQ(base.HorizontalCount, 1);
    EXPECT_EQ(base.VerticalCount, 1);
    EXPECT_EQ(base.XOffset, 0.0);
    EXPECT_EQ(base.YOffset, 0.0);
}

TEST_F(PrintStartTest, OneButtonModeWalksTheListPastTasksOfAnotherResolution)
{
    SetParamValue("one.button.print", QVariant(1));
    AddTasks({"N.prn", "B.prn", "C.prn"});
    table->GetStore().SetCount(1, 2);

    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    // From row 0: 1 + 2 + 1 copies; after skipping the 360 dpi task, from row 1.
    EXPECT_EQ(remaining, (std::vector<int>{4, 3}));
    EXPECT_EQ(task.taskNum, 3);
    EXPECT_EQ(task.filePath, path("B.prn"));
    EXPECT_EQ(table->GetTaskView()->currentRow(), 1);
    // A second start while printing is refused without a word.
    page->StartPrint(0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    WaitForTheEnd(1);
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColFinish), "2");

    remaining.clear();
    page->StartPrint(0);
    EXPECT_EQ(remaining, (std::vector<int>{2, 1}));
    EXPECT_EQ(task.filePath, path("C.prn"));
    WaitForTheEnd(2);

    remaining.clear();
    page->StartPrint(0);
    EXPECT_EQ(remaining, (std::vector<int>{1, 0}));
    EXPECT_EQ(StatusLine(), "  (无打印任务)");
    EXPECT_EQ(started, 2);
    EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "就绪");
}

// A start whose task the task file cannot mark as printing: the copies it
// printed could not be counted in the file either and would print again
// after the next start, so nothing starts, and the operator reads why (on
// the status line too on a one-button machine), not that there is no task.
// With the file written the same start prints.
TEST_F(PrintStartTest, AStartTheTaskFileRefusesIsToldAndPrintsNothing)
{
    const struct {
        int oneButton;
        bool refused;
        std::vector<std::string> boxes;
        std::string status;
    } cases[] = {
        {1, false, {}, " "},
        {1, true, {"警告: 任务列表保存失败，未开始打印"}, "  (任务列表保存失败，未开始打印)"},
        {0, false, {}, " "},
        {0, true, {"警告: 任务列表保存失败，未开始打印"}, " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oneButton ? "one-button" : "manual") + (c.refused ? ", refused" : ", written"));
        page.reset();
        QSqlDatabase::removeDatabase(QString::fromLatin1(EkPrintMgrImp::kLogConnection));
        std::filesystem::remove_all("db");
        page = std::make_unique<PrintControlDlg>();
        page->SetPrintTask(&task);
        QObject::connect(page.get(), &PrintControlDlg::printStateChanged, [this] { ++started; });
        table = page->GetTaskTable();
        started = 0;
        SetParamValue("one.button.print", QVariant(c.oneButton));
        SetTempParamValue("tmp.print.xdpi", QVariant(720));
        AddTasks({"A.prn", "B.prn"});
        table->GetTaskView()->selectRow(0);
        if (c.refused) {
            std::filesystem::remove("db/print_task/PrintTasks.json");
            std::filesystem::create_directory("db/print_task/PrintTasks.json");
        }
        boxes.clear();
        page->StartPrint(0);
        EXPECT_EQ(boxes.boxes(), c.boxes);
        EXPECT_EQ(StatusLine(), c.status);
        if (c.refused) {
            EXPECT_EQ(started, 0);
            EXPECT_EQ(task.running, 0);
            EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "就绪");
            EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "就绪");
            EXPECT_EQ(table->GetStore().GetTasks()[0].TaskState, E_TaskState_Ready) << "memory as stored";
            continue;
        }
        EXPECT_EQ(started, 1);
        EXPECT_EQ(task.filePath, path("A.prn"));
        WaitForTheEnd(0);
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "1");
    }
}

// A one-button machine asks for a start at every ready check: a task file
// that refuses is told in one box however often it is asked, and once a
// task has been taken (the file writable again, a copy printed) the next
// refusal is a new one and is told again.
TEST_F(PrintStartTest, AOneButtonRefusalAfterATaskTheFileTookIsToldAgain)
{
    SetParamValue("one.button.print", QVariant(1));
    SetTempParamValue("tmp.print.xdpi", QVariant(720));
    AddTasks({"A.prn", "B.prn", "C.prn"});
    const std::string file = "db/print_task/PrintTasks.json";
    const std::vector<std::string> told = {"警告: 任务列表保存失败，未开始打印"};
    auto refuseWrites = [&] {
        std::filesystem::remove(file);
        std::filesystem::create_directory(file);
    };

    refuseWrites();
    page->StartPrint(0);
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), told);
    EXPECT_EQ(started, 0);

    std::filesystem::remove(file);
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    EXPECT_EQ(task.filePath, path("A.prn"));
    WaitForTheEnd(0);
    EXPECT_EQ(boxes.boxes(), told) << "a taken task is not a refusal";

    refuseWrites();
    page->StartPrint(0);
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), (std::vector<std::string>{told[0], told[0]}));
    EXPECT_EQ(started, 1);
    EXPECT_EQ(StatusLine(), "  (任务列表保存失败，未开始打印)");
}

// The page's poll frees it as soon as the task's running state drops; the
// task's thread ends a moment later, and until then the task refuses to
// start. A start in that moment is busy: it must not take the next task
// from the list and leave it marked printing with nothing printing it.
TEST_F(PrintStartTest, AStartWhileTheLastTasksThreadEndsTakesNothing)
{
    SetParamValue("one.button.print", QVariant(1));
    AddTasks({"A.prn", "B.prn"});
    // Its last log line: its running state has dropped and the page has
    // collected the copies, but the thread has not ended yet.
    HoldTaskAtLine hold("PrintTask::Run exit");
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    ASSERT_TRUE(WaitUntil([&] { return hold.Reached(); }));
    ASSERT_TRUE(WaitUntil([&] { return page->GetPrintingRow() == -1; }));
    EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "完成");
    ASSERT_FALSE(task.CanStart());

    remaining.clear();
    page->StartPrint(0);
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(remaining.empty()) << "busy: the list is not walked";
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "就绪");
    EXPECT_EQ(page->GetPrintingRow(), -1);

    hold.Release();
    ASSERT_TRUE(WaitUntil([&] { return task.CanStart(); }));
    page->StartPrint(0);
    EXPECT_EQ(started, 2);
    EXPECT_EQ(task.filePath, path("B.prn"));
    WaitForTheEnd(1);
}

// Board 0 of the command sender's stand-in network library, whose reads
// of anything but the machine information wait while `Quiet` is on: a
// command to the job sent meanwhile stays on its way.
class QuietBoard {
public:
    QuietBoard()
    {
        const std::string library = CMDSENDER_FAKE_NETWORK_LIBRARY;
        InitNetworkLibrary(std::wstring(library.begin(), library.end()).c_str());
        EXPECT_TRUE(IsNetworkLibraryBound());
        EXPECT_TRUE(m_fake.load(library)) << m_fake.errorText();
        const auto configure = m_fake.function<void (*)(int, int, const int*, int)>("fake_configure");
        const int order = 0;
        configure(1, 1, &order, -1);
        EkCmdSender::SearchMultiPrinter();
        EXPECT_EQ(EkCmdSender::GetBoardCount(), 1u);
    }
    ~QuietBoard()
    {
        Quiet(false);
        EkCmdSender::ReleaseAllAdapt();
        EkPrintPro::WaitForJobCommands();
    }
    void Quiet(bool on) { m_fake.function<void (*)(int)>("fake_reads_wait_for_close")(on ? 1 : 0); }
    int WaitingReads() { return m_fake.function<int (*)()>("fake_waiting_reads")(); }

private:
    plat::Library m_fake;
};

// Every way a print is refused before its first swath tells the operator
// one box, from the page's poll, that names the task's file and gives the
// reason, in the console's language; the task shows 失败 and the progress
// bar does not stay at the 100 % of the job before. Each row arranges one
// refusal: a mode for another board count (one board connected, the mode
// drives none), a Y resolution the mode cannot take (a 300-dpi file under
// a mode of 600), an X resolution of more than twice the mode's, a file
// that is gone, and a head type whose column is too small for the mode.
TEST_F(PrintStartTest, EveryRefusalBeforeTheFirstSwathIsToldNamingTheFile)
{
    Prn y300 = prn;
    y300.ydpi = 300;
    y300.Write("Y300.prn");
    Prn x2160 = prn;
    x2160.xdpi = 2160; // three times the configured 720: the page takes it
    x2160.Write("X2160.prn");
    prn.Write("Gone.prn");
    AddTasks({"A.prn", "Y300.prn", "X2160.prn", "Gone.prn"});
    const std::string shippedMode = testsupport::ReadFile("json/printmode/720/img.json");
    auto writeMode = [&](const std::string& from, const std::string& to) {
        std::string mode = shippedMode;
        const auto at = mode.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        mode.replace(at, from.size(), to);
        testsupport::WriteFile("json/printmode/720/img.json", mode);
    };

    // The job before ends normally and leaves the bar at 100 %.
    table->GetTaskView()->selectRow(0);
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    WaitForTheEnd(0);
    QProgressBar* bar = page->findChild<QProgressBar*>("TaskProgressBar");
    ASSERT_TRUE(WaitUntil([&] { return bar->value() == 100; })) << bar->value();

    struct Row {
        const char* what;
        int task;
        bool board; // one board connected
        std::function<void()> arrange;
        std::function<void()> selected; // once its task is selected
        const char* file;
        // Title and reason in Simplified Chinese, English, Traditional Chinese.
        const char* reason[3][2];
    };
    const Row rows[] = {
        {"a mode for another board count", 0, true, [] { SetTempParamValue("tmp.board.head.type", QVariant(2)); }, [] {},
         "A.prn",
         {{"错误", "板卡数量错误！\n请检查打印方式。"},
          {"Error", "Board size error!\nPlease check print method."},
          {"錯誤", "板卡數量錯誤！\n請檢查打印方式。"}}},
        {"a 300-dpi file under a mode of 600", 1, false, [&] { writeMode("\"passYDPI\":300", "\"passYDPI\":600"); }, [] {},
         "Y300.prn",
         {{"提醒", "文件的Y分辨率 300 低于打印模式的Y分辨率 600，这个打印配置不能打印此文件"},
          {"Notice", "The file's Y resolution 300 is below the print mode's Y resolution 600. This print "
                     "configuration cannot print the file."},
          {"提醒", "檔案的Y解像度 300 低於打印模式的Y解像度 600，這個打印設定不能打印此檔案"}}},
        {"an X resolution three times the mode's", 2, false, [] {}, [] {}, "X2160.prn",
         {{"提醒", "文件的X分辨率 2160 高于打印模式X分辨率 720 的两倍，这个打印配置不能打印此文件"},
          {"Notice", "The file's X resolution 2160 is more than twice the print mode's X resolution 720. This "
                     "print configuration cannot print the file."},
          {"提醒", "檔案的X解像度 2160 高於打印模式X解像度 720 的兩倍，這個打印設定不能打印此檔案"}}},
        // Gone once its preview is shown: a preview of a missing file has a box
        // of its own.
        {"a file that is gone", 3, false, [] {},
         [&] {
             const QString gone = QString::fromStdString(path("Gone.prn"));
             ASSERT_TRUE(WaitUntil([&] {
                 return !std::filesystem::exists("Gone.prn")
                        || page->GetPreviewPngPath() == PrintControlDlg::PreviewPngPath(gone);
             }));
             std::filesystem::remove("Gone.prn");
         },
         "Gone.prn",
         {{"提醒", "文件无法读取，或者不是完整的PRN文件"},
          {"Notice", "The file cannot be read, or it is not a whole PRN file."},
          {"提醒", "檔案無法讀取，或者不是完整的PRN檔案"}}},
        {"head type 8 under a mode of 800 bytes a head column", 0, true,
         [&] {
             writeMode("\"boardCount\":0", "\"boardCount\":1");
             SetTempParamValue("tmp.board.head.type", QVariant(8));
         },
         [] {}, "A.prn",
         {{"提醒", "打印模式 json\\printmode\\720\\img.json 每个喷头每列需要 800 字节数据，板卡的喷头类型 8 每列只能装 256 "
                   "字节，无法打印"},
          {"Notice", "Print mode json\\printmode\\720\\img.json needs 800 bytes of data a column for each head; the "
                     "board's head type 8 carries only 256 bytes a column. Nothing was printed."},
          {"提醒", "打印模式 json\\printmode\\720\\img.json 每個噴頭每列需要 800 位元組數據，板卡的噴頭類型 8 每列只能裝 256 "
                   "位元組，無法打印"}}},
    };
    const struct {
        const char* qm;
        const char* frame; // the box's text around the file and the reason
        const char* file;
        const char* failed;
    } languages[] = {
        {":/zh_cn.qm", "%1未能开始打印：\n%2", "文件 %1", "失败"},
        {":/en_us.qm", "%1 did not start printing:\n%2", "File %1", "Failed"},
        {":/zh_hk.qm", "%1未能開始打印：\n%2", "檔案 %1", "失敗"},
    };
    for (const Row& row : rows) {
        for (int l = 0; l < 3; ++l) {
            const auto& language = languages[l];
            SCOPED_TRACE(std::string(row.what) + ", " + language.qm);
            std::optional<QuietBoard> board;
            if (row.board)
                board.emplace();
            SetTempParamValue("debug.flag.no-board", QVariant(row.board ? 0 : 1));
            row.arrange();
            bool told = false;
            std::string state;
            {
                const pctest::InLanguage console(language.qm);
                ASSERT_TRUE(console.installed());
                boxes.clear();
                table->GetTaskView()->selectRow(row.task);
                row.selected();
                page->StartPrint(0);
                told = WaitUntil([&] {
                    return !boxes.boxes().empty() && page->GetPrintingRow() == -1 && task.CanStart();
                });
                state = Cell(row.task, PrintTaskTableDlg::ColState);
            }
            testsupport::WriteFile("json/printmode/720/img.json", shippedMode);
            SetTempParamValue("debug.flag.no-board", QVariant(1));
            SetTempParamValue("tmp.board.head.type", QVariant(0));
            ASSERT_TRUE(told) << "no box, or the task still runs";
            const QString name = QString::fromUtf8(language.file).arg(QString::fromStdString(path(row.file)));
            const QString text = QString::fromUtf8(language.frame).arg(name, QString::fromUtf8(row.reason[l][1]));
            EXPECT_EQ(boxes.boxes(), std::vector<std::string>{std::string(row.reason[l][0]) + ": " + text.toStdString()});
            EXPECT_EQ(state, language.failed);
            EXPECT_EQ(bar->value(), 0) << "the bar shows the refused job, not the one before";
            EXPECT_EQ(FakeBandweave_InputLineCount(), int(prn.height * prn.colors)) << "only the first job was fed";
        }
    }
}

// A manual start in the moment after a job's end (its thread still ends, or
// the page's poll has not booked the end yet, up to one poll period; as
// after a Stop) is refused with the text that says so: no RIP job runs.
// While a cancel to the last job is still on its way, that is what the
// refusal names, also while the last job still ends: a start once the job
// has ended would wait for the cancel, not for the job. Each case asserts
// its own text.
TEST_F(PrintStartTest, AStartRightAfterAJobsEndSaysTheLastJobIsStillEnding)
{
    const std::vector<std::string> ending{"提醒: 上一个打印任务正在结束，请稍后再打印"};
    const std::vector<std::string> cancelOnItsWay{"提醒: 板卡还没有回应上一个任务的停止或暂停命令，请稍后再打印"};
    QuietBoard board;
    AddTasks({"A.prn", "B.prn"});
    // Its last log line comes once the page has collected the copies.
    HoldTaskAtLine hold("PrintTask::Run exit");
    table->GetTaskView()->selectRow(0);
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    // The job ends; the poll, which the event loop runs, has not seen it.
    QDeadlineTimer deadline(kJobTimeoutMs);
    while (task.running != 0 && !deadline.hasExpired())
        QThread::msleep(5);
    ASSERT_EQ(task.running, 0);
    ASSERT_EQ(page->GetPrintingRow(), 0);
    table->GetTaskView()->selectRow(1);
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), ending);
    EXPECT_EQ(started, 1);

    // The poll has booked the end; the task's thread still ends.
    ASSERT_TRUE(WaitUntil([&] { return hold.Reached() && page->GetPrintingRow() == -1; }));
    ASSERT_FALSE(task.CanStart());
    boxes.clear();
    table->GetTaskView()->selectRow(1);
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), ending);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "就绪");

    // The job still ends, and a cancel to it awaits board 0.
    board.Quiet(true);
    const auto cancel = EkPrintPro::SendJobCommand(EkPrintPro::JobCommand::Cancel);
    ASSERT_TRUE(WaitUntil([&] { return board.WaitingReads() > 0; }, 10000)) << "the cancel did not reach board 0";
    ASSERT_TRUE(EkPrintPro::IsJobCommandOnItsWay());
    ASSERT_FALSE(task.CanStart());
    boxes.clear();
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), cancelOnItsWay) << "the job still ends, but the start waits for the cancel";
    EXPECT_EQ(started, 1);

    // The job has ended; the cancel is still on its way.
    hold.Release();
    ASSERT_TRUE(WaitUntil([&] { return task.CanStart(); }));
    boxes.clear();
    page->StartPrint(0);
    EXPECT_EQ(boxes.boxes(), cancelOnItsWay);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "就绪");

    // The cancel returns (the board, which never answers, has been quiet
    // past the silence bound: the clock is moved on rather than waited
    // for); the next start goes.
    struct AheadClock {
        static BoardSilence::Clock::time_point Now()
        {
            return BoardSilence::Clock::now() + std::chrono::seconds(31);
        }
        AheadClock() { BoardSilence::SetClock(&Now); }
        ~AheadClock() { BoardSilence::SetClock(nullptr); }
    } aheadClock;
    EkCmdSender::ShutAllSendCmd();
    board.Quiet(false);
    ASSERT_TRUE(WaitUntil([&] { return cancel->ended.load(); }, 20000));
    ASSERT_FALSE(EkPrintPro::IsJobCommandOnItsWay());
    boxes.clear();
    page->StartPrint(0);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(started, 2);
    EXPECT_EQ(task.filePath, path("B.prn"));
    WaitForTheEnd(1);
}

// A job is fed to its last line and then ends without the printer being
// done with it: a board failed (it set the abort flag, as a job creation
// that gets no answer does) or the operator pressed stop before the swaths
// went out. Its copies are not finished: 完成份数 stays, the row and the log
// show the job's own state, and only a job that ended normally logs "完成".
TEST_F(PrintStartTest, OnlyAJobThatEndedNormallyCountsAndLogsItsCopies)
{
    enum Act { Nothing, BoardFails, OperatorStops };
    const struct {
        const char* name;
        bool starts; // the library takes the job
        Act act;     // at the job's last line
        const char* state;
        const char* finished;
        std::vector<std::string> logged; // the new log rows, newest first
    } cases[] = {
        {"ended normally", true, Nothing, "完成", "2", {"完成", "完成"}},
        {"a board failed", true, BoardFails, "失败", "0", {"失败"}},
        {"the operator stopped it", true, OperatorStops, "已中止", "0", {"已中止"}},
        {"the library refused it", false, Nothing, "失败", "0", {"失败"}},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AddTasks({"A.prn"});
        table->GetStore().SetCount(row, 2);
        table->GetTaskView()->selectRow(row);
        FakeBandweave_Reset();
        FakeBandweave_SetLineBytes(prn.bpl);
        FakeBandweave_SetStartResult(c.starts);
        const int logRows = table->GetLogView()->rowCount();
        {
            HoldTaskAtLine hold("Bandweave_EndInputLine");
            page->StartPrint(0);
            ASSERT_EQ(started, row + 1);
            if (c.starts) {
                ASSERT_TRUE(WaitUntil([&] { return hold.Reached(); }));
                EXPECT_EQ(Cell(row, PrintTaskTableDlg::ColState), "打印中");
                if (c.act != Nothing)
                    EkCmdSender::ShutAllSendCmd();
                if (c.act == OperatorStops)
                    page->StopPrintBtn();
            }
        }
        EXPECT_TRUE(WaitUntil([&] { return page->GetPrintingRow() == -1 && task.CanStart(); }));
        EXPECT_EQ(Cell(row, PrintTaskTableDlg::ColState), c.state);
        EXPECT_EQ(Cell(row, PrintTaskTableDlg::ColFinish), c.finished);
        QTableWidget* log = table->GetLogView();
        std::vector<std::string> logged;
        for (int r = 0; r < log->rowCount() - logRows; ++r) {
            EXPECT_EQ(log->item(r, 1)->text().toStdString(), "A.prn");
            logged.push_back(log->item(r, 2)->text().toStdString());
        }
        EXPECT_EQ(logged, c.logged);
        ++row;
    }

    // What the next start reads back: the finished copies and the log.
    auto again = std::make_unique<PrintTaskTableDlg>();
    again->InitTables();
    std::vector<int> finished, logged;
    for (const PrintTaskItem& t : again->GetStore().GetTasks())
        finished.push_back(t.FinishCount);
    for (const PrintTaskLogItem& entry : again->GetStore().GetLogs())
        logged.push_back(entry.State);
    EXPECT_EQ(finished, (std::vector<int>{2, 0, 0, 0}));
    EXPECT_EQ(logged, (std::vector<int>{3, 3, 4, 5, 4}));
}

// A board that gives a job up, as the print process runs it: of a machine
// of two boards the search found the first and a third, so the board
// thread of the second finds no link for its job creation and gives the job
// up at once, while the first still waits for its answer. The page's poll
// names that board to the operator, once, in the page's box.
TEST_F(PrintStartTest, TheBoxNamesTheBoardWhoseThreadGaveTheJobUp)
{
    std::string mode = testsupport::ReadFile("json/printmode/720/img.json");
    for (const auto& [from, to] : {std::pair<std::string, std::string>{"\"boardCount\":0", "\"boardCount\":2"},
                                   {"\"boardHeadOrder\":[[0,1,2,3]]", "\"boardHeadOrder\":[[0,1],[2,3]]"},
                                   {"\"boardHeads\":[4]", "\"boardHeads\":[2,2]"}}) {
        const auto at = mode.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        mode.replace(at, from.size(), to);
    }
    testsupport::WriteFile("json/printmode/720/img.json", mode);

    const std::string library = CMDSENDER_FAKE_NETWORK_LIBRARY;
    InitNetworkLibrary(std::wstring(library.begin(), library.end()).c_str());
    ASSERT_TRUE(IsNetworkLibraryBound());
    plat::Library fake;
    ASSERT_TRUE(fake.load(library)) << fake.errorText();
    const auto configure = fake.function<void (*)(int, int, const int*, int)>("fake_configure");
    ASSERT_NE(configure, nullptr);
    const int orders[] = {0, 2};
    configure(2, 2, orders, -1);
    EkCmdSender::SearchMultiPrinter();
    struct Release {
        ~Release() { EkCmdSender::ReleaseAllAdapt(); }
    } release;
    ASSERT_EQ(EkCmdSender::GetBoardCount(), 2u);
    void* link = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, link));
    ASSERT_FALSE(EkCmdSender::FindDefaultLink(1, link));
    SetTempParamValue("debug.flag.no-board", QVariant(0));
    // Boards with heads whose columns carry the mode, as a connect reads them.
    SetTempParamValue("tmp.board.head.type", QVariant(2));

    AddTasks({"A.prn"});
    table->GetTaskView()->selectRow(0);
    page->StartPrint(0);
    ASSERT_EQ(started, 1) << "the print did not start; boxes: " << boxes.boxes().size();
    // The board thread records the failure before it ends the job, so the
    // poll that sees the end has told it.
    ASSERT_TRUE(WaitUntil([&] { return page->GetPrintingRow() == -1 && task.CanStart(); }))
        << "the job did not end after board 2 gave it up";
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 板卡2没有建立打印任务，打印已停止"})
        << "the page's box did not tell, once, that board 2 did not create the job";
    EXPECT_EQ(EkPrintPro::TakeBoardFailureText(), "") << "the poll left the failure behind";
    // A job a board ended did not print whole: its progress is not complete.
    EXPECT_LT(page->findChild<QProgressBar*>("TaskProgressBar")->value(), 100);
}

// The box that names a board which gave a job up is a real one here (no
// recorder), and it opens while the job still runs: the page's poll goes on
// while it is open, ticking and showing the job's end before the operator
// closes the box.
TEST_F(PrintStartTest, ThePollGoesOnWhileTheBoxNamingAFailedBoardIsOpen)
{
    plat::setMessageBoxSink({});
    AddTasks({"A.prn"});
    table->GetTaskView()->selectRow(0);
    EkPrintPro::RecordBoardFailure(1, EkPrintPro::BoardFailure::JobCreate);

    // The page's poll: its one repeating timer.
    std::vector<QTimer*> polls;
    for (QTimer* timer : page->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        if (!timer->isSingleShot() && timer->isActive())
            polls.push_back(timer);
    ASSERT_EQ(polls.size(), 1u);
    QTimer* poll = polls.front();
    auto boxOpen = [] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); };
    int ticksWhileOpen = 0;
    QObject::connect(poll, &QTimer::timeout, [&] {
        if (boxOpen() != nullptr)
            ++ticksWhileOpen;
    });

    // The job stays at its last line until the box is up and the poll has
    // ticked under it; then it ends, and the poll must show that end.
    HoldTaskAtLine hold("Bandweave_EndInputLine");
    bool seen = false;
    QString text;
    int runningAtOpen = -1;
    std::string rowAtOpen;
    std::string rowWhileOpen;
    bool endedWhileOpen = false;
    QElapsedTimer open;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QMessageBox* box = boxOpen();
        if (box == nullptr)
            return;
        if (!seen) {
            seen = true;
            text = box->text();
            runningAtOpen = task.running;
            rowAtOpen = Cell(0, PrintTaskTableDlg::ColState);
            open.start();
        }
        if (ticksWhileOpen >= 1)
            hold.Release();
        rowWhileOpen = Cell(0, PrintTaskTableDlg::ColState);
        endedWhileOpen = rowWhileOpen == "完成";
        // Generous: the poll ticks every 1.5 s, and a stopped one never.
        if (endedWhileOpen || open.elapsed() > 20000)
            box->accept();
    });
    watch.start(20);
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(WaitUntil([&] { return seen && boxOpen() == nullptr; }, 40000));
    watch.stop();
    hold.Release();
    ASSERT_TRUE(seen) << "no box opened";
    EXPECT_EQ(text.toStdString(), "板卡2没有建立打印任务，打印已停止");
    EXPECT_EQ(runningAtOpen, 1) << "the job had ended before the box opened";
    EXPECT_EQ(rowAtOpen, "打印中");
    EXPECT_GE(ticksWhileOpen, 2) << "the poll stood still while the box was open";
    EXPECT_TRUE(endedWhileOpen) << "the row showed " << rowWhileOpen << " while the box was open";
    WaitForTheEnd(0);
}

// A pattern print holds the print engine from before it loads its header
// until its process goes. A start meanwhile is refused as busy and touches
// nothing the pattern runs on: not the operator's stop, not the offsets,
// not the task list.
TEST_F(PrintStartTest, AStartWhileAPatternHoldsTheEngineTouchesNothing)
{
    AddTasks({"A.prn"});
    std::unique_ptr<EkPrintPro> pattern = EkPrintPro::ClaimNew();
    ASSERT_NE(pattern, nullptr);
    const std::string offsets = R"({"Offset":{"XOffset":4.5,"YOffset":-3}})";
    ASSERT_TRUE(EkPrintPro::UpdateBaseJobPro(static_cast<int>(offsets.size()), offsets.c_str()));
    EkCmdSender::ShutAllSendCmd(); // the operator's stop, while the pattern winds down

    table->GetTaskView()->selectRow(0);
    page->StartPrint(0);
    // The refusal names what holds the engine: a pattern, not a RIP job.
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{"提醒: 测试图案正在打印，请等待它结束。"});
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the stop stays";
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_EQ(base.XOffset, 4.5);
    EXPECT_EQ(base.YOffset, -3.0);
    EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "就绪");
    EXPECT_TRUE(pattern->HoldsClaim());

    // The pattern over, the task starts and holds the engine until its end.
    pattern.reset();
    boxes.clear();
    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(EkPrintPro::ClaimNew(), nullptr);
    WaitForTheEnd(0);
    EXPECT_FALSE(EkPrintPro::IsProcessRunning());
}

TEST_F(PrintStartTest, TwoFlatbedMachinesStartOnAReadyFlatbedOneCopyAtATime)
{
    SetParamValue("one.button.print", QVariant(1));
    SetTempParamValue("tmp.machine.type", QVariant(3));
    // Flatbed 1 prints with the parameters of its own box.
    g_paramMgr.CloneBox(1);
    AddTasks({"A.prn"});
    table->GetStore().SetCount(0, 2);

    SetTempParamValue("debug.flag.no-board", QVariant(0));
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x01});
    page->StartPrint(1);
    EXPECT_EQ(StatusLine(), "  (台板未就绪)");
    EXPECT_EQ(started, 0);
    EXPECT_TRUE(remaining.empty());

    SetTempParamValue("debug.flag.no-board", QVariant(1));
    SetTempParamBytes("tmp.boards.flatbeds.readyBits", {0x03});
    page->StartPrint(1);
    ASSERT_EQ(started, 1);
    EXPECT_EQ(GetTempParamByteArray("tmp.boards.flatbeds.readyBits"), (std::vector<uint8_t>{0x01}));
    EXPECT_EQ(task.flatbedSerial, 1);
    WaitForTheEnd(0);
    EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "1");
    EXPECT_EQ(Fed().size(), prn.raster.size() / prn.bpl);
}

TEST_F(PrintStartTest, AConfirmedAreaIsPrintedInsteadOfTheTasksFile)
{
    page->show();
    AddTasks({"A.prn"});
    ASSERT_TRUE(WaitUntil([&] { return !page->GetPreviewPngPath().isEmpty(); }, 20000));
    auto* label = page->findChild<MyLabel*>("prnshowlabel");
    page->areaPrintStart();
    ASSERT_TRUE(WaitUntil([&] { return label->GetMode() == int(MyLabel::Editing); }, 10000)) << label->GetMode();
    label->YesSlot();
    ASSERT_EQ(label->GetFlagOk(), 1);
    // The whole picture: the crop is the file in lines of 16 bytes.
    const uint32_t cropLine = MyLabel::CropBytesPerLine(prn.width);
    FakeBandweave_SetLineBytes(cropLine);

    page->StartPrint(0);
    ASSERT_EQ(started, 1);
    EXPECT_EQ(task.m_flag, 1);
    WaitForTheEnd(0);
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), prn.raster.size() / prn.bpl);
    for (size_t i = 0; i < fed.size(); ++i) {
        Bytes expected = Line(prn, i);
        expected.resize(cropLine, 0);
        ASSERT_EQ(fed[i], expected) << "line " << i;
    }
}

} // namespace
