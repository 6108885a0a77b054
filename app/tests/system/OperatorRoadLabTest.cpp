// The operator's road through the whole console, in a private lab of two
// simulated boards: the program's own start-up steps build the real main
// window in a copy of the program folder's data, and everything after that
// goes through its widgets. 联机 finds and connects both boards; a PRN file
// added through the task table prints; pause, resume and cancel go out
// while a second job runs, and the first file prints whole again after the
// cancel; a RIP stream arrives on TCP 9100 and prints, and while it is
// being served the page refuses a task; the calibration page prints a
// nozzle pattern. What every board received is
// compared, swath by swath and byte by byte, with what the pass/format
// library produces alone from the same input.
//
// The steps depend on each other as they do for an operator, so they run
// in one test, in order. The GUI thread works inside the lab's host
// namespace: the board links, the RIP receiver and its port 9100 are the
// lab's own, and nothing leaves it.

#include "E2eLab.h"
#include "MainWindowTestEnv.h"
#include "RipTestPeer.h"

#include "AppStartup.h"
#include "BandweaveTap.h"
#include "LanguageDlg.h"
#include "MyQTranslator.h"
#include "PrintTaskTableDlg.h"
#include "RipDataThread.h"

#include "platform/DrivePath.h"
#include "testsupport/BoxRecorder.h"


#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace {

using namespace printe2e;
namespace fs = std::filesystem;

const fs::path kDist(VANTREL_DIST_DIR);

// The receiver's port: the one RIP software sends to.
constexpr std::uint16_t kRipPort = 9100;
// Nozzles a colour row of the pattern mode: the 300 rows of the nozzle
// pattern take several passes.
constexpr int kPatternNozzles = 64;

// Waits until `pred` holds, at most `ms`, keeping the GUI thread's events
// flowing: the window's boxes, timers and the RIP receiver's blocking
// resolution check all need them.
template <class Pred>
bool WaitUntil(Pred pred, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QTest::qWait(5);
    }
    return true;
}

// The Y step of a nozzle pattern's swaths: the n-th swath with data feeds
// by entry n − 1 of the pattern's step list in motor steps, 0 past its end.
std::vector<std::uint64_t> PatternSteps(const std::vector<Expected>& swaths, const std::vector<std::uint32_t>& list,
                                        std::uint32_t ydpi)
{
    std::vector<std::uint64_t> steps;
    unsigned n = 0;
    for (const Expected& e : swaths) {
        if (e.length != 0)
            ++n;
        std::uint64_t step = 0;
        if (n >= 1 && n <= list.size()) {
            const double v = std::trunc(double(list[n - 1]) * kAlignStep / ydpi + 0.5);
            step = v < 0 ? 0 : std::uint64_t(v);
        }
        steps.push_back(step);
    }
    return steps;
}

// The swaths a board took from `first` on, one line each, for a failure
// message: counter, length, direction, start, stop, Y step.
std::string Describe(const std::vector<testkit::SimSwath>& got, std::size_t first, const std::vector<Expected>& want)
{
    std::string out = "board got " + std::to_string(got.size() - std::min(first, got.size())) + ", library " +
                       std::to_string(want.size()) + "\n";
    for (std::size_t k = first; k < got.size(); ++k) {
        const auto& v = got[k].values;
        out += "  got #" + std::to_string(v[1]) + " len " + std::to_string(v[2]) + " dir " + std::to_string(v[10]) +
               " " + std::to_string(v[6]) + ".." + std::to_string(v[7]) + " step " + std::to_string(v[13]) + "\n";
    }
    for (std::size_t k = 0; k < want.size(); ++k)
        out += "  want #" + std::to_string(k + 1) + " len " + std::to_string(want[k].length) + " dir " +
               std::to_string(want[k].dir) + " " + std::to_string(want[k].start) + ".." +
               std::to_string(want[k].stop) + "\n";
    return out;
}

// The swaths a board took from `first` on. A swath command sent again (its
// reply came late) is counted once by the board.
std::vector<testkit::SimSwath> Taken(const std::vector<testkit::SimSwath>& got, std::size_t first)
{
    return std::vector<testkit::SimSwath>(got.begin() + std::ptrdiff_t(std::min(first, got.size())), got.end());
}

std::vector<std::uint8_t> Bytes(const QByteArray& bytes)
{
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class OperatorRoadLab : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = labnet::bindNetworkLibrary(NETWORK_LIBRARY);
        if (!why.empty())
            GTEST_SKIP() << why;
        ASSERT_TRUE(IsNetworkLibraryBound());
        // Under the binding's once guard: the console's own first use finds
        // it bound and loads no other.
        InitBandweaveLibrary(BANDWEAVE_LIBRARY);
        ASSERT_TRUE(IsBandweaveLibraryBound()) << BANDWEAVE_LIBRARY;
        ASSERT_TRUE(m_tap.bind()) << "the tap " << BANDWEAVE_LIBRARY << " is not the bound library";

        ASSERT_FALSE(m_folder.path().empty());
        ASSERT_FALSE(m_drives.path().empty());
        m_drivesEnv.set(m_drives.path().c_str());
        // The program runs in its folder: a private copy of the data the
        // console reads and writes back. The task store and the print log
        // start empty, whatever earlier runs of the program left there.
        for (const char* item : {"json", "qss", "LogConfig.ini", "language.ini"})
            fs::copy(kDist / item, m_folder / item, fs::copy_options::recursive);
        fs::create_directories(m_folder / "db");
        m_cwd.emplace(m_folder.path());
        BuildLab();
    }

    void TearDown() override
    {
        window.reset();
        EkCmdSender::ReleaseAllAdapt();
        EkCmdSender::ClearShutAllSendCmd();
        for (auto& sim : m_sims)
            sim->stop();
        for (auto& model : m_models) {
            EXPECT_TRUE(model->violations().empty()) << model->violations().front();
        }
        m_sims.clear();
        m_hostScope.reset();
        QCoreApplication::removeTranslator(&MyQTranslator::GetInstance());
        qApp->setStyleSheet(QString());
        m_cwd.reset();
    }

    // Two boards of one flatbed machine, four heads of type 0 each way, and
    // the settings a machine keeps on its boards: the Y motor's steps an
    // inch, the ink order of every head (the boards' planes differ, so
    // swaths sent to the wrong board show) and alternating directions.
    void BuildLab()
    {
        testkit::BoardLanPlan plan;
        plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
        plan.boards = {testkit::AdapterPlan{"196.12.0.10/24"}, testkit::AdapterPlan{"196.12.0.11/24"}};
        m_lan = testkit::makeBoardLan(plan);
        ASSERT_TRUE(m_lan.lab && m_lan.lab->ok()) << (m_lan.lab ? m_lan.lab->error() : "no lab");
        std::vector<std::uint8_t> stepBase(200, 0);
        plat::storeLe32(stepBase.data(), std::uint32_t(kAlignStep));
        for (int i = 0; i < 2; ++i) {
            auto model = std::make_shared<testkit::PrinterBoardModel>();
            std::string why;
            ASSERT_TRUE(model->loadParamTables((kDist / "json/params/serialize_net.json").string(), &why)) << why;
            model->setParameter("align.step.base", stepBase);
            model->setParameter("adv.ink.orders", Bytes(InkOrders()));
            model->setParameter("print.dir", {1});
            testkit::BoardConfig config;
            config.netns = m_lan.boards[std::size_t(i)].netns;
            config.model = model;
            config.capabilities = ethwire::kCapDataAcknowledged;
            m_sims.push_back(std::make_unique<testkit::BoardSim>(config));
            ASSERT_TRUE(m_sims.back()->start()) << m_sims.back()->error();
            testkit::SimMachineInfo info;
            info.groupBoardAmount = 2;
            info.boardOrder = std::uint16_t(i);
            info.ip = m_sims.back()->ip();
            info.mac = m_sims.back()->mac();
            info.headType = 0;
            info.headCount = 4;
            info.machineType = 2; // one flatbed
            model->setMachineInfo(info);
            m_models.push_back(model);
        }
        m_hostScope.emplace(m_lan.hostNs);
        ASSERT_TRUE(m_hostScope->ok());
    }

    // The program's start-up, in its order, up to the shown main window.
    void StartConsole()
    {
        std::error_code ec;
        fs::create_directories(plat::mapDrivePath("c://ekconfig"), ec);
        parseArguments({"Vantrel"});
        ASSERT_NE(LanguageDlg::ReadLanguage(), 3) << "the shipped language file asks for the language dialog";
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang("zh_cn");
        translator.load(":/zh_cn.qm");
        QCoreApplication::installTranslator(&translator);
        installParamTranslation();
        ASSERT_TRUE(g_paramMgr.SetSerializeType(2));
        ASSERT_TRUE(g_paramMgr.LoadParamsFile(std::string())) << "load params file failed";
        const QString qss = QStringLiteral("./qss");
        qApp->setStyleSheet(mergeStyleSheets(styleSheetFiles(qss), qss));

        // The machine's own choices, kept in the console's parameter store:
        // 720 dpi, and a configuration whose normal and pattern prints use
        // the same print-mode entry.
        ASSERT_TRUE(SetParamValue("print.resolution", QVariant(2)));
        ASSERT_TRUE(SetParamValue("print.config", QVariant(3)));

        window = std::make_unique<MainDialog>(nullptr);
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen != nullptr && needsMaximizedWindow(screen->size(), window->size()))
            window->showMaximized();
        else
            window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // The entry's image and pattern print modes: the shipped four-head mode
    // on the lab's two boards of two heads.
    void WriteLabModes()
    {
        EkParaSetter* para = EkParaSetter::GetInstance();
        ASSERT_EQ(para->GetCurPrintConfigIndex(false), para->GetCurPrintConfigIndex(true));
        const std::string img = para->GetPrintModeImg();
        const std::string pattern = para->GetPrintModePattern();
        ASSERT_FALSE(img.empty());
        WriteMode(img, kNozzles);
        if (pattern != img)
            WriteMode(pattern, kPatternNozzles);
    }

    static void WriteMode(const std::string& configured, int nozzles)
    {
        const fs::path to = plat::mapDrivePath(configured);
        ASSERT_FALSE(to.empty()) << configured;
        QFile shipped(QString::fromStdString((kDist / "json/printmode/720/cmyk_4h.json").string()));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
        QJsonObject mode = QJsonDocument::fromJson(shipped.readAll()).object();
        ASSERT_FALSE(mode.isEmpty());
        TwoBoardModeWithNozzles(mode, nozzles);
        fs::create_directories(to.parent_path());
        QFile out(QString::fromStdString(to.string()));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << to;
        out.write(QJsonDocument(mode).toJson());
    }

    template <typename T = QPushButton>
    T* Widget(const char* name)
    {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    std::string Cell(int row, int column)
    {
        QTableWidget* table = Widget<QTableWidget>("tblPrintTask");
        const QTableWidgetItem* item = table != nullptr ? table->item(row, column) : nullptr;
        return item != nullptr ? item->text().toStdString() : std::string();
    }

    int TaskRows() { return Widget<QTableWidget>("tblPrintTask")->rowCount(); }

    // Adds the file through the command bar's 打开文件 and the file dialog.
    void AddTask(const std::string& name)
    {
        const int rows = TaskRows();
        m_boxes->fileAnswer = QString::fromStdString(m_folder / name);
        Widget("openFileButton")->click();
        m_boxes->fileAnswer.clear();
        ASSERT_EQ(TaskRows(), rows + 1) << name << " was not added";
        EXPECT_EQ(Cell(rows, PrintTaskTableDlg::ColFileName), name);
        EXPECT_EQ(Cell(rows, PrintTaskTableDlg::ColState), "就绪");
    }

    std::array<std::size_t, 2> SwathCounts() { return {board(0).swaths().size(), board(1).swaths().size()}; }
    std::array<unsigned, 2> Ends() { return {board(0).commandCount(kPrintEnd), board(1).commandCount(kPrintEnd)}; }

    testkit::PrinterBoardModel& board(int i) { return *m_models[std::size_t(i)]; }

    std::unique_ptr<MainDialog> window;
    std::optional<mwtest::ModalWatcher> m_boxes;
    testsupport::TempFolder m_folder{"vt-system-road"};
    TapControls m_tap;

private:
    testsupport::TempFolder m_drives{"vt-system-road-drives"};
    testsupport::EnvGuard m_drivesEnv{"VANTREL_DRIVES"};
    std::optional<testsupport::WorkingFolder> m_cwd;
    testkit::BoardLan m_lan;
    std::optional<testkit::NetnsScope> m_hostScope;
    std::vector<std::shared_ptr<testkit::PrinterBoardModel>> m_models;
    std::vector<std::unique_ptr<testkit::BoardSim>> m_sims;
};

TEST_F(OperatorRoadLab, ConnectPrintPauseResumeCancelRipAndPattern)
{
    // Boxes from libraries and worker threads are recorded, not shown.
    testsupport::BoxRecorder platformBoxes;
    StartConsole();
    if (HasFatalFailure())
        return;
    m_boxes.emplace();

    // ---- 联机: both boards found and connected ----------------------------
    {
        SCOPED_TRACE("connect");
        Widget("connectButton")->click();
        ASSERT_TRUE(window->IsConnected()) << ::testing::PrintToString(m_boxes->Texts());
        ASSERT_FALSE(m_boxes->shown.empty());
        EXPECT_EQ(m_boxes->shown.back().text, "网络配置成功");
        EXPECT_EQ(Widget("connectButton")->text().toStdString(), "联机(成功)");
        EXPECT_EQ(EkCmdSender::GetBoardCount(), 2);
        EXPECT_EQ(GetParamInt("curr.board.count"), 2);
        EXPECT_EQ(Widget<QLabel>("curMacLabel")->text().toStdString(), "196.12.0.10");
        for (int b = 0; b < 2; ++b) {
            void* link = nullptr;
            EXPECT_TRUE(EkCmdSender::FindLink(b, link, "default")) << "board " << b;
        }
        EXPECT_TRUE(Widget("printStartButton")->isEnabled());
        // The settings kept on the boards were read in.
        const std::vector<std::int32_t> stepBase = GetParamInt32Array("align.step.base");
        ASSERT_FALSE(stepBase.empty());
        EXPECT_EQ(stepBase[0], kAlignStep);
        EXPECT_EQ(GetParamValue("adv.ink.orders").toByteArray(), InkOrders());
        EXPECT_EQ(GetParamInt("print.dir"), 1);
        // The heartbeat reads the idle board's status.
        EXPECT_TRUE(WaitUntil([&] { return Widget<QLabel>("labelStatus")->text() == "待机"; }, 20000))
            << Widget<QLabel>("labelStatus")->text().toStdString();
    }
    WriteLabModes();
    if (HasFatalFailure())
        return;

    // ---- a PRN file from the task table -----------------------------------
    {
        SCOPED_TRACE("PRN job");
        const Prn prn = InkedPrn();
        prn.write("job.prn");
        AddTask("job.prn");
        if (HasFatalFailure())
            return;
        m_boxes->shown.clear();
        Widget("printStartButton")->click();
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());
        ASSERT_TRUE(WaitUntil([&] { return Cell(0, PrintTaskTableDlg::ColState) == "完成"; }, 180000))
            << "the job did not end; state " << Cell(0, PrintTaskTableDlg::ColState);
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "1");
        // The finished copy is in the print log, newest first.
        QTableWidget* log = Widget<QTableWidget>("tblPrintTaskLog");
        ASSERT_EQ(log->rowCount(), 1);
        EXPECT_EQ(log->item(0, 1)->text().toStdString(), "job.prn");
        EXPECT_EQ(log->item(0, 2)->text().toStdString(), "完成");

        const auto want = LoneRun("job.prn", prn.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            ASSERT_GE(want[std::size_t(b)].size(), 10u);
            SCOPED_TRACE(Describe(board(b).swaths(), 0, want[std::size_t(b)]));
            ExpectSwaths(Taken(board(b).swaths(), 0), 0, want[std::size_t(b)], prn.ydpi);
            EXPECT_EQ(board(b).count(CMD_PRINT_START), 1u);
            ExpectPrintEndLast(board(b));
        }
    }
    if (HasFatalFailure())
        return;

    // ---- pause, resume and cancel while a job runs -------------------------
    {
        SCOPED_TRACE("pause, resume, cancel");
        const Prn tall = InkedPrn(256, 720);
        tall.write("tall.prn");
        AddTask("tall.prn");
        if (HasFatalFailure())
            return;
        // Board 0 answers each swath late, so the job is still running when
        // the operator presses the buttons.
        testkit::SimCommandFaults slow;
        slow.delayMs = 100;
        board(0).setFaults(kSwathCommand, slow);
        const auto before = SwathCounts();
        const auto ends = Ends();
        m_boxes->shown.clear();
        Widget("printStartButton")->click();
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());
        ASSERT_TRUE(WaitUntil([&] { return board(0).swaths().size() >= before[0] + 2; }, 60000));
        EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColState), "打印中");

        Widget("printPauseButton")->click();
        EXPECT_EQ(board(0).count(CMD_PRINT_PAUSE), 1u);
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Paused);
        EXPECT_EQ(Widget("printPauseButton")->text().toStdString(), "暂停中");
        Widget("printContinueButton")->click();
        EXPECT_EQ(board(0).count(CMD_PRINT_RESUME), 1u);
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Resumed);
        EXPECT_EQ(Widget("printPauseButton")->text().toStdString(), "暂停");
        Widget("printStopButton")->click();
        EXPECT_EQ(board(0).count(CMD_PRINT_CANCEL), 1u);
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Cancelled);
        const std::array<std::size_t, 2> atCancel = {Taken(board(0).swaths(), before[0]).size(),
                                                     Taken(board(1).swaths(), before[1]).size()};

        // The page sees the task end and gives the row back, with no copy
        // counted as printed: the job is shown and logged as stopped.
        ASSERT_TRUE(WaitUntil([&] { return Cell(1, PrintTaskTableDlg::ColState) == "已中止"; }, 120000))
            << "the cancelled job did not end; state " << Cell(1, PrintTaskTableDlg::ColState);
        EXPECT_EQ(Cell(1, PrintTaskTableDlg::ColFinish), "0");
        auto* log = Widget<QTableWidget>("tblPrintTaskLog");
        ASSERT_EQ(log->rowCount(), 2);
        EXPECT_EQ(log->item(0, 2)->text().toStdString(), "已中止") << "a cancelled copy was logged as printed";
        board(0).clearFaults();
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            EXPECT_EQ(board(b).count(CMD_PRINT_START), 2u);
            EXPECT_GT(board(b).swaths().size(), before[std::size_t(b)]) << "the job never reached the board";
            EXPECT_LE(Taken(board(b).swaths(), before[std::size_t(b)]).size(), atCancel[std::size_t(b)] + 1)
                << "swaths went on after the cancel";
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)]) << "a cancelled job was ended as printed";
        }
    }
    if (HasFatalFailure())
        return;

    // ---- the first file printed again after the cancel ----------------------
    {
        SCOPED_TRACE("reprint after the cancel");
        Widget<QTableWidget>("tblPrintTask")->selectRow(0);
        const auto before = SwathCounts();
        const auto ends = Ends();
        m_boxes->shown.clear();
        Widget("printStartButton")->click();
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());
        ASSERT_TRUE(WaitUntil([&] { return Cell(0, PrintTaskTableDlg::ColFinish) == "2"; }, 180000))
            << "the job did not end; state " << Cell(0, PrintTaskTableDlg::ColState);
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "完成");
        EXPECT_EQ(Widget<QTableWidget>("tblPrintTaskLog")->rowCount(), 3);

        const Prn prn = InkedPrn();
        const auto want = LoneRun("job.prn", prn.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            SCOPED_TRACE(Describe(board(b).swaths(), before[std::size_t(b)], want[std::size_t(b)]));
            ExpectSwaths(Taken(board(b).swaths(), before[std::size_t(b)]), 0, want[std::size_t(b)], prn.ydpi);
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)] + 1);
        }
    }
    if (HasFatalFailure())
        return;

    // ---- a RIP stream on TCP 9100 ------------------------------------------
    {
        SCOPED_TRACE("RIP stream");
        RipDataThread* rip = window->findChild<RipDataThread*>();
        ASSERT_NE(rip, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() == kRipPort; }, 20000))
            << "listening on " << rip->ListeningPort();
        const Prn prn = InkedPrn(192, 200);
        const auto before = SwathCounts();
        const auto ends = Ends();
        m_boxes->shown.clear();
        riptest::RipPeer peer;
        ASSERT_TRUE(peer.Connect(kRipPort));
        // The first half of the stream, and the RIP holds the connection:
        // the job is under way, and the page refuses a task meanwhile.
        const std::string stream = prn.head() + prn.rasterText();
        const std::size_t half = stream.size() / 2;
        ASSERT_TRUE(peer.Send(stream.substr(0, half)));
        ASSERT_TRUE(WaitUntil([&] { return rip->IsWorking(); }, 60000)) << "the receiver never took the stream";
        Widget<QTableWidget>("tblPrintTask")->selectRow(0);
        ASSERT_TRUE(platformBoxes.boxes().empty()) << ::testing::PrintToString(platformBoxes.boxes());
        Widget("printStartButton")->click();
        EXPECT_EQ(platformBoxes.boxes(), std::vector<std::string>{"提醒: Rip打印任务执行中,请先停止"});
        platformBoxes.clear();
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "完成");
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "2");
        m_boxes->shown.clear();

        ASSERT_TRUE(peer.Send(stream.substr(half)));
        peer.Finish();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return peer.ClosedByReceiver() && !rip->IsWorking() && board(0).commandCount(kPrintEnd) > ends[0] &&
                       board(1).commandCount(kPrintEnd) > ends[1];
            },
            180000))
            << "the stream was not printed; boxes " << ::testing::PrintToString(m_boxes->Texts());
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());

        prn.write("rip-ref.prn");
        const auto want = LoneRun("rip-ref.prn", prn.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            ASSERT_FALSE(want[std::size_t(b)].empty());
            SCOPED_TRACE(Describe(board(b).swaths(), before[std::size_t(b)], want[std::size_t(b)]));
            ExpectSwaths(Taken(board(b).swaths(), before[std::size_t(b)]), 0, want[std::size_t(b)], prn.ydpi);
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)] + 1);
        }
    }
    if (HasFatalFailure())
        return;

    // ---- a calibration pattern from the calibration page -------------------
    {
        SCOPED_TRACE("nozzle pattern");
        // The page bar's calibration button works while the printer is idle,
        // as the heartbeat shows it.
        QPushButton* guide = Widget("guideButton");
        QLabel* status = Widget<QLabel>("labelStatus");
        ASSERT_TRUE(WaitUntil([&] { return status->text() == "待机" && guide->isEnabled(); }, 30000))
            << "status " << status->text().toStdString();
        guide->click();
        EXPECT_EQ(Widget<QStackedWidget>("stackedWidget")->currentIndex(), 3);
        QPushButton* nozzles = Widget("pushButton_NozzlesTest");
        ASSERT_NE(nozzles, nullptr);
        ASSERT_TRUE(nozzles->isVisible() && nozzles->isEnabled());
        const auto before = SwathCounts();
        const auto ends = Ends();
        m_boxes->shown.clear();
        nozzles->click();
        ASSERT_TRUE(WaitUntil(
            [&] { return board(0).commandCount(kPrintEnd) > ends[0] && board(1).commandCount(kPrintEnd) > ends[1]; }, 180000))
            << "the pattern was not printed; boxes " << ::testing::PrintToString(m_boxes->Texts());
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());
        EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd()) << "the pattern print was aborted";
        ASSERT_EQ(EkPrintPro::GetPatternKind(), 1001);

        auto record = std::make_unique<BandweaveInputParams>();
        ASSERT_TRUE(m_tap.copyRecord(record.get()));
        EXPECT_EQ(record->imageJob, 0) << "printed as an image, not as a pattern";
        EXPECT_EQ(record->boardsSum, 2);
        const std::size_t bpl = std::size_t(record->prnBytesPerLine);
        ASSERT_GT(bpl, 0u);
        const std::vector<std::uint8_t> raster = m_tap.Raster(bpl);
        EXPECT_TRUE(std::any_of(raster.begin(), raster.end(), [](std::uint8_t v) { return v != 0; }))
            << "the pattern has no ink";
        const std::vector<std::uint32_t> list = EkPrintPro::PatternStepDots();
        const auto ydpi = std::uint32_t(record->prnYDPI);
        ASSERT_TRUE(m_tap.startLastRecord()) << "the library refused the same record alone";
        const auto want = FeedAlone(raster, bpl, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            const auto& w = want[std::size_t(b)];
            ASSERT_FALSE(w.empty());
            const std::vector<std::uint64_t> steps = PatternSteps(w, list, ydpi);
            SCOPED_TRACE(Describe(board(b).swaths(), before[std::size_t(b)], w));
            ExpectSwaths(Taken(board(b).swaths(), before[std::size_t(b)]), 0, w, ydpi, &steps);
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)] + 1);
        }
    }
    EXPECT_TRUE(platformBoxes.boxes().empty()) << ::testing::PrintToString(platformBoxes.boxes());
}

} // namespace
