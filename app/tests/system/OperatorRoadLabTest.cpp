// The operator's road through the whole console, in a private lab of two
// simulated boards: the program's own start-up (runConsole) reads a copy of
// the program folder, builds and shows the real main window and runs the
// event loop, and the road runs from that loop through the window's widgets.
// 联机 finds and connects both boards; a PRN file added through the task
// table prints, and while it prints a second start opens the page's real
// refusal box, whose modal loop the page's poll and the heartbeat go on
// through; the job's input record is checked against values worked out by
// hand; pause, resume and cancel go out while a second job (two copies
// across) runs, and the first file prints whole again after the cancel;
// board 0 goes quiet at a print end and answers after the time limit, and
// the next job still prints whole without a new 联机; a RIP stream arrives
// on TCP 9100 and prints, and while it is being served the page refuses a
// task; the calibration page prints a nozzle pattern.
// What every board received is compared, swath by swath and byte by byte,
// with what the pass/format library produces alone from the same input.
// Closing the window ends the event loop, and the start-up's shut-down
// destroys the window.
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
#include "networklog/LoggerTestHooks.h"

#include "platform/DrivePath.h"
#include "testsupport/BoxRecorder.h"


#include <QDeadlineTimer>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <functional>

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

// Rewrites the program folder's JSON file `path` through `edit`.
void EditJsonFile(const fs::path& path, const std::function<void(QJsonObject&)>& edit)
{
    QFile in(QString::fromStdString(path.string()));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path;
    QJsonObject doc = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    ASSERT_FALSE(doc.isEmpty()) << path;
    edit(doc);
    QFile out(QString::fromStdString(path.string()));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path;
    out.write(QJsonDocument(doc).toJson());
}

// One field of the input record and the value worked out for it.
struct RecordField {
    const char* name;
    std::int64_t got;
    std::int64_t want;
};

void ExpectFields(const std::vector<RecordField>& fields)
{
    for (const RecordField& f : fields)
        EXPECT_EQ(f.got, f.want) << f.name;
}

std::vector<std::int64_t> Row(const std::int64_t* values, int n)
{
    return std::vector<std::int64_t>(values, values + n);
}

// The input record of the lab's file job (job.prn, one copy) worked out by
// hand, not by the console's code, from:
//  - the job's head: 720 x 600 dpi, 256 pixels a line at 2 bits, so
//    BytesPerLine 256 × 2 / 8 = 64; 300 rows; 4 planes;
//  - the lab's print mode: the shipped four-head mode at 720 dpi (passXDPI
//    720, passYDPI 300, passBits 2, passDivideTimes 1, headColors 4,
//    headCount 4, zeroXOffsetRasterPos 0) on two boards of two heads
//    (boardCount 2, boardHeads [2, 2], boardHeadOrder [[0, 1], [2, 3]]),
//    24 nozzles a colour row (inkGroupYCoverRange 24, every
//    headColorEffectYCoverRange 24) and 16 ink groups;
//  - the program folder's print settings: ink-group Y offsets [0, 1, 2,
//    0.5] mm, no closed nozzles, no small-step table (smallStepPrint 0);
//  - the parameters: the X offset typed on the page, 12.7 mm; the boards'
//    "print.dir" 1 (both ways), "print.head.sel" 0, "align.head.xOffset"
//    all 0, and the ink orders of InkOrders(); head type 0 and four heads
//    from board 0's machine information.
void ExpectFileJobRecord(const BandweaveInputParams& r)
{
    ExpectFields({
        // Resolutions: the head's, and the mode's pass resolution.
        {"prnXDPI", r.prnXDPI, 720},
        {"prnYDPI", r.prnYDPI, 600},
        {"passXDPI", r.passXDPI, 720},
        // Widths: the head's, one copy across.
        {"prnWidth", r.prnWidth, 256},
        {"prnBytesPerLine", r.prnBytesPerLine, 64},
        {"prnBits", r.prnBits, 1}, // 64 >= 256 / 4: two bits a pixel
        {"prnColors", r.prnColors, 4},
        {"printColors", r.printColors, 4},
        {"passBits", r.passBits, 2},
        // Heights: the mode's nozzles, no overlap, no closed nozzle.
        {"inkGroupYCoverRange", r.inkGroupYCoverRange, 24},
        {"inkGroupsSum", r.inkGroupsSum, 16},
        // Passes: no head chosen ("print.head.sel" 0 selects nothing), so
        // the mode's divide count; "print.dir" 1 prints both ways from the
        // left; no step table.
        {"passDivideTimes", r.passDivideTimes, 1},
        {"bidiPrint", r.bidiPrint, 1},
        {"startDir", r.startDir, 0},
        {"stepTable", r.stepTable != nullptr, 0},
        // Boards and heads.
        {"boardsSum", r.boardsSum, 2},
        {"headsSum", r.headsSum, 4},
        {"headColors", r.headColors, 4},
        {"headType", r.headType, 0},
        // The print origin: trunc(720 × (12.7 + 0) / 25.4 + 0.5 + 0) = 360.
        {"zeroXOffsetRasterPos", r.zeroXOffsetRasterPos, 360},
        {"imageJob", r.imageJob, 1},
    });
    EXPECT_EQ(Row(r.boardHeads, 3), (std::vector<std::int64_t>{2, 2, 0}));
    EXPECT_EQ(Row(r.boardHeadOrder[0], 3), (std::vector<std::int64_t>{0, 1, 0}));
    EXPECT_EQ(Row(r.boardHeadOrder[1], 3), (std::vector<std::int64_t>{2, 3, 0}));
    for (int h = 0; h < 4; ++h)
        EXPECT_EQ(Row(r.headColorEffectYCoverRange[h], 5), (std::vector<std::int64_t>{24, 24, 24, 24, 0})) << "head " << h;
    // Ink-group Y offsets, trunc(600 × mm / 25.4 + 0.5): 0 mm 0, 1 mm
    // 23.62 + 0.5 → 24, 2 mm 47.24 + 0.5 → 47, 0.5 mm 11.81 + 0.5 → 12; the
    // settings list four, the other groups stay 0.
    EXPECT_EQ(Row(r.inkGroupYOffset, 6), (std::vector<std::int64_t>{0, 24, 47, 12, 0, 0}));
    // Head X offsets: "align.head.xOffset" 0 on four heads gives 0.
    EXPECT_EQ(Row(r.headXOffset, 4), (std::vector<std::int64_t>{0, 0, 0, 0}));
    // More than two heads on the board: each group prints the plane its ink
    // order names.
    EXPECT_EQ(Row(r.inkGroupPrnColor, 17),
              (std::vector<std::int64_t>{0, 1, 2, 3, 0, 1, 2, 3, 3, 2, 1, 0, 3, 2, 1, 0, 0}));
}

// The parts of a box the road waits on while it is open.
struct OpenBox {
    bool opened = false;
    std::string title, text;
    std::string rowStateAtOpen;
    bool polled = false;    // the page's poll marked the job finished while it was open
    bool refreshed = false; // the heartbeat's refresh showed a new height while it was open
    bool closedByTest = false;
    std::vector<std::string> others; // any other modal box or dialog
};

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
        // At 720 dpi the nozzle check has a version-4 align file beside it,
        // which prints through the module libraries this folder does not
        // hold (the version-4 print has tests of its own): here the check
        // prints its version-2 pattern.
        fs::remove(m_folder / "json/pattern/p720/nozzle.eka");
        // The machine's own choices, kept where the program reads them at
        // start: 720 dpi (entry 2 of the resolutions) and a configuration
        // whose normal and pattern prints use the same print-mode entry;
        // and ink-group Y offsets in the print settings.
        EditJsonFile(m_folder / "json/params/all_params.json", [](QJsonObject& doc) {
            QJsonArray params = doc["Params"].toArray();
            int found = 0;
            for (int i = 0; i < params.size(); ++i) {
                QJsonObject p = params[i].toObject();
                const QString uid = p["Uid"].toString();
                if (uid == "print.resolution" || uid == "print.config") {
                    p["Value"] = uid == "print.resolution" ? 2 : 3;
                    params[i] = p;
                    ++found;
                }
            }
            ASSERT_EQ(found, 2);
            doc["Params"] = params;
        });
        if (HasFatalFailure())
            return;
        EditJsonFile(m_folder / "json/para.json", [](QJsonObject& doc) {
            QJsonObject print = doc["PrintPara"].toObject();
            print["inkGroupYOffset"] = QJsonArray{0, 1.0, 2.0, 0.5};
            doc["PrintPara"] = print;
        });
        if (HasFatalFailure())
            return;
        m_cwd.emplace(m_folder.path());
        // The log pages go to the program folder's "Log", as beside the
        // program.
        loggertest::setAppFolder(QString::fromStdString(m_folder.path()));
        BuildLab();
    }

    void TearDown() override
    {
        // The start-up's shut-down destroyed the window; a road that never
        // started leaves one only if the start-up failed on the way.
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
        loggertest::setAppFolder(QString());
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

    // The program's own start-up: runConsole reads the command line, the
    // logger's settings, the stored language, the parameters and the style
    // sheets of the program folder, builds and shows the main window and
    // runs the event loop, from which the road runs; the road ends as the
    // operator ends the program, by closing the window, and runConsole's
    // shut-down follows. Returns the exit code.
    int RunConsole()
    {
        // What main does before the start-up.
        std::error_code ec;
        fs::create_directories(plat::mapDrivePath("c://ekconfig"), ec);

        ConsoleParts parts;
        parts.chooseLanguage = [] {
            ADD_FAILURE() << "the program folder's language file asks for the language dialog";
            return -1;
        };
        parts.makeMainWindow = [this] {
            auto made = std::make_unique<MainDialog>(nullptr);
            window = made.get();
            return std::unique_ptr<QWidget>(std::move(made));
        };
        parts.runEventLoop = [this] {
            QTimer road;
            road.setSingleShot(true);
            QObject::connect(&road, &QTimer::timeout, [this] {
                m_roadRan = true;
                Road();
                Leave();
            });
            // Closing the window must end the loop; should it not, the test
            // fails instead of hanging.
            QTimer stuck;
            stuck.setSingleShot(true);
            QObject::connect(&stuck, &QTimer::timeout, [] {
                ADD_FAILURE() << "closing the main window did not end the event loop";
                QCoreApplication::exit(1);
            });
            m_stuck = &stuck;
            road.start(0);
            const int code = QApplication::exec();
            m_stuck = nullptr;
            return code;
        };
        return runConsole(*qApp, parts);
    }

    // The operator closes the console with the window's close button.
    void Leave()
    {
        m_stuck->start(60000);
        if (window.isNull()) {
            QCoreApplication::exit(1);
            return;
        }
        // A road that failed half-way may leave a job printing: the close
        // button's question is answered.
        m_platformBoxes.emplace();
        m_boxes.emplace();
        Widget("closeButton")->click();
    }

    void Road();

    // The lab's image and pattern print modes for the configured entry: the
    // shipped four-head mode on the lab's two boards of two heads.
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
        T* child = window ? window->findChild<T*>(QString::fromLatin1(name)) : nullptr;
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

    // The operator edits a cell of the task table.
    void EditCell(int row, int column, const char* text)
    {
        QTableWidgetItem* item = Widget<QTableWidget>("tblPrintTask")->item(row, column);
        ASSERT_NE(item, nullptr);
        item->setText(QString::fromUtf8(text));
    }

    // A second start while the first row's job prints: the page refuses it
    // in a real modal box. While the box is open the page's poll must see
    // the job end and the heartbeat must show what the board reports; then
    // the box is closed as the operator would.
    OpenBox StartAgainWhileItPrints();

    std::array<std::size_t, 2> SwathCounts() { return {board(0).swaths().size(), board(1).swaths().size()}; }
    std::array<unsigned, 2> Ends() { return {board(0).commandCount(kPrintEnd), board(1).commandCount(kPrintEnd)}; }

    testkit::PrinterBoardModel& board(int i) { return *m_models[std::size_t(i)]; }

    QPointer<MainDialog> window;
    bool m_roadRan = false;
    std::optional<mwtest::ModalWatcher> m_boxes;
    // Boxes from libraries and worker threads are recorded, not shown,
    // except while a step wants a real one.
    std::optional<testsupport::BoxRecorder> m_platformBoxes;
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
    QTimer* m_stuck = nullptr;
};

OpenBox OperatorRoadLab::StartAgainWhileItPrints()
{
    OpenBox box;
    // Board 0's positions as the heartbeat will read them once the job has
    // ended: every position 4800, so the height shows 48 mm.
    const testkit::SimPositions before = board(0).positions();
    testkit::SimPositions moved = before;
    moved.printStartX = moved.startY = moved.x = moved.y = moved.minPrintX = moved.maxPrintX = 4800;
    moved.zPrintHeight = moved.z = moved.y2 = 4800;
    QLabel* height = Widget<QLabel>("ZcurrentHeight_label");
    if (height == nullptr)
        return box;
    const QDeadlineTimer deadline(180000);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible())
            return;
        auto* shown = qobject_cast<QMessageBox*>(modal);
        if (shown == nullptr || shown->text().toStdString() != "Rip打印任务执行中,请先停止") {
            // Not the box this step opens: noted, and closed.
            box.others.push_back(modal->metaObject()->className() + std::string(": ") +
                                 (shown != nullptr ? shown->text().toStdString() : std::string()));
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            return;
        }
        if (!box.opened) {
            box.opened = true;
            box.title = shown->windowTitle().toStdString();
            box.text = shown->text().toStdString();
            box.rowStateAtOpen = Cell(0, PrintTaskTableDlg::ColState);
        }
        if (!box.polled && Cell(0, PrintTaskTableDlg::ColState) == "完成") {
            box.polled = true;
            board(0).setPositions(moved);
        }
        if (box.polled && height->text() == "高度: 48 mm")
            box.refreshed = true;
        if (box.refreshed || deadline.hasExpired()) {
            box.closedByTest = true;
            shown->button(QMessageBox::Ok)->click();
        }
    });
    watch.start(5);
    // No watcher answers it: the box stays open until the step closes it.
    m_boxes.reset();
    m_platformBoxes.reset();
    Widget("printStartButton")->click();
    watch.stop();
    m_platformBoxes.emplace();
    m_boxes.emplace();
    board(0).setPositions(before);
    return box;
}

void OperatorRoadLab::Road()
{
    m_platformBoxes.emplace();
    m_boxes.emplace();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data()));
    // What the start-up read from the program folder.
    EXPECT_EQ(GetParamInt("print.resolution"), 2);
    EXPECT_EQ(GetParamInt("print.config"), 3);
    EXPECT_EQ(LanguageDlg::ReadLanguage(), 0);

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
    // The operator sets the print origin 12.7 mm in on the print control page.
    {
        QDoubleSpinBox* xOffset = Widget<QDoubleSpinBox>("xOffsetDoubleSpinBox");
        ASSERT_NE(xOffset, nullptr);
        ASSERT_TRUE(Widget<QWidget>("setupShowWidget")->isEnabled()) << "the page's settings stayed locked";
        xOffset->setValue(12.7);
        ASSERT_DOUBLE_EQ(GetParamValue("print.edge.xOffset").toDouble(), 12.7);
    }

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

        // A second start while it prints: a real modal box, and the job,
        // the poll and the heartbeat go on under it.
        const OpenBox box = StartAgainWhileItPrints();
        ASSERT_TRUE(box.opened) << "the refusal's box never opened";
        EXPECT_EQ(box.title, "提醒");
        EXPECT_EQ(box.text, "Rip打印任务执行中,请先停止");
        EXPECT_EQ(box.rowStateAtOpen, "打印中");
        EXPECT_TRUE(box.polled) << "the page's poll did not see the job end while the box was open";
        EXPECT_TRUE(box.refreshed) << "the heartbeat did not refresh the window while the box was open; height "
                                   << Widget<QLabel>("ZcurrentHeight_label")->text().toStdString();
        EXPECT_TRUE(box.others.empty()) << ::testing::PrintToString(box.others);
        // Nothing held across the box: the refused start started nothing,
        // and the job it was refused for ended once, counted once.
        EXPECT_EQ(TaskRows(), 1);
        ASSERT_TRUE(WaitUntil([&] { return Cell(0, PrintTaskTableDlg::ColState) == "完成"; }, 180000))
            << "the job did not end; state " << Cell(0, PrintTaskTableDlg::ColState);
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "1");
        // The finished copy is in the print log, newest first.
        QTableWidget* log = Widget<QTableWidget>("tblPrintTaskLog");
        ASSERT_EQ(log->rowCount(), 1);
        EXPECT_EQ(log->item(0, 1)->text().toStdString(), "job.prn");
        EXPECT_EQ(log->item(0, 2)->text().toStdString(), "完成");

        // The record the print process handed the library, against the
        // values worked out by hand.
        {
            auto record = std::make_unique<BandweaveInputParams>();
            ASSERT_TRUE(m_tap.copyRecord(record.get()));
            SCOPED_TRACE("the file job's input record");
            ExpectFileJobRecord(*record);
        }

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
        // Two copies side by side, 12.7 mm apart.
        EditCell(1, PrintTaskTableDlg::ColCountX, "2");
        EditCell(1, PrintTaskTableDlg::ColPaddingX, "12.7");
        if (HasFatalFailure())
            return;
        Widget<QTableWidget>("tblPrintTask")->selectRow(1);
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
        {
            // The copies across widen the job's lines: gap = trunc(12.7 /
            // 25.4 × 720) = 360 pixels; a line holds 2 × 64 + (1 × 360 + 3)
            // / 4 = 128 + 90 = 218 bytes, and 4 × 218 = 872 pixels.
            auto record = std::make_unique<BandweaveInputParams>();
            ASSERT_TRUE(m_tap.copyRecord(record.get()));
            SCOPED_TRACE("two copies across");
            ExpectFields({
                {"prnBytesPerLine", record->prnBytesPerLine, 218},
                {"prnWidth", record->prnWidth, 872},
                {"prnBits", record->prnBits, 1},
                {"prnXDPI", record->prnXDPI, 720},
                {"prnYDPI", record->prnYDPI, 600},
                {"zeroXOffsetRasterPos", record->zeroXOffsetRasterPos, 360},
            });
        }

        // Pause and resume go out beside the window; their answer shows when
        // it comes.
        Widget("printPauseButton")->click();
        EXPECT_TRUE(WaitUntil([&] { return Widget("printPauseButton")->text().toStdString() == "暂停中"; }, 20000));
        EXPECT_EQ(board(0).count(CMD_PRINT_PAUSE), 1u);
        EXPECT_EQ(board(0).jobState(), testkit::SimJobState::Paused);
        // The heartbeat may show the board paused before the pause's own
        // thread has returned, and a resume pressed while the pause is on its
        // way is let go: the operator presses it once the pause is over.
        EkPrintPro::WaitForJobCommands();
        Widget("printContinueButton")->click();
        EXPECT_TRUE(WaitUntil([&] { return Widget("printPauseButton")->text().toStdString() == "暂停"; }, 20000));
        EXPECT_EQ(board(0).count(CMD_PRINT_RESUME), 1u);
        // Once the board has answered the resume the swaths flow again, and
        // the first one taken makes it show printing: either is a board no
        // longer paused.
        const testkit::SimJobState resumed = board(0).jobState();
        EXPECT_TRUE(resumed == testkit::SimJobState::Resumed || resumed == testkit::SimJobState::Printing)
            << "job state " << int(resumed);
        Widget("printStopButton")->click();
        // Stop waits for the cancel only a moment; it goes on beside the window.
        EXPECT_TRUE(WaitUntil([&] { return board(0).count(CMD_PRINT_CANCEL) >= 1; }, 20000));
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
        // The cancel goes to board 0 on the link its swaths take: no swath
        // command and no swath data of the job reached it after the cancel.
        EXPECT_EQ(board(0).swathsAfterCancel(), 0u) << "a swath reached board 0 after its cancel";
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            EXPECT_EQ(board(b).count(CMD_PRINT_START), 2u);
            EXPECT_GT(board(b).swaths().size(), before[std::size_t(b)]) << "the job never reached the board";
            // Board 1 gets no cancel; its thread stops at the abort flag, at
            // most after the swath it was sending.
            EXPECT_LE(Taken(board(b).swaths(), before[std::size_t(b)]).size(), atCancel[std::size_t(b)] + 1)
                << "swaths went on after the cancel";
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)]) << "a cancelled job was ended as printed";
        }
    }
    if (HasFatalFailure())
        return;

    // The file job printed whole on both boards since the counts taken
    // before its start, and ended there once.
    auto ExpectPrintedWhole = [&](const auto& before, const auto& ends) {
        const Prn prn = InkedPrn();
        const auto want = LoneRun("job.prn", prn.raster, 2);
        ASSERT_EQ(want.size(), 2u);
        for (int b = 0; b < 2; ++b) {
            SCOPED_TRACE("board " + std::to_string(b));
            SCOPED_TRACE(Describe(board(b).swaths(), before[std::size_t(b)], want[std::size_t(b)]));
            ExpectSwaths(Taken(board(b).swaths(), before[std::size_t(b)]), 0, want[std::size_t(b)], prn.ydpi);
            EXPECT_EQ(board(b).commandCount(kPrintEnd), ends[std::size_t(b)] + 1);
        }
    };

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

        ExpectPrintedWhole(before, ends);
    }
    if (HasFatalFailure())
        return;

    // ---- board 0 goes quiet and answers again; the next job prints ---------
    {
        SCOPED_TRACE("a board that answers again");
        // Board 0 goes quiet at the job's print end and answers after the
        // print end's time limit (7 s, whatever the swaths left on the link):
        // the console asks again and takes the late answer, and the answer to
        // its second asking comes in unread.
        testkit::SimCommandFaults quiet;
        quiet.delayMs = 11000;
        quiet.delayCount = 1;
        board(0).setFaults(kPrintEnd, quiet);
        Widget<QTableWidget>("tblPrintTask")->selectRow(0);
        const unsigned asked = board(0).count(kPrintEnd);
        m_boxes->shown.clear();
        Widget("printStartButton")->click();
        ASSERT_TRUE(WaitUntil([&] { return Cell(0, PrintTaskTableDlg::ColFinish) == "3"; }, 180000))
            << "the job did not end; state " << Cell(0, PrintTaskTableDlg::ColState) << "; boxes "
            << ::testing::PrintToString(m_boxes->Texts());
        board(0).clearFaults();
        EXPECT_EQ(board(0).count(kPrintEnd), asked + 2) << "print end was not asked again after the time limit";

        // The next job, without 联机: both boards print it whole.
        const auto before = SwathCounts();
        const auto ends = Ends();
        Widget("printStartButton")->click();
        ASSERT_TRUE(WaitUntil([&] { return Cell(0, PrintTaskTableDlg::ColFinish) == "4"; }, 180000))
            << "the job after the quiet board did not print; state " << Cell(0, PrintTaskTableDlg::ColState)
            << "; boxes " << ::testing::PrintToString(m_boxes->Texts());
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "完成");
        EXPECT_TRUE(m_boxes->shown.empty()) << ::testing::PrintToString(m_boxes->Texts());
        ExpectPrintedWhole(before, ends);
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
        ASSERT_TRUE(m_platformBoxes->boxes().empty()) << ::testing::PrintToString(m_platformBoxes->boxes());
        Widget("printStartButton")->click();
        EXPECT_EQ(m_platformBoxes->boxes(), std::vector<std::string>{"提醒: Rip打印任务执行中,请先停止"});
        m_platformBoxes->clear();
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColState), "完成");
        EXPECT_EQ(Cell(0, PrintTaskTableDlg::ColFinish), "4");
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
    EXPECT_TRUE(m_platformBoxes->boxes().empty()) << ::testing::PrintToString(m_platformBoxes->boxes());
}

TEST_F(OperatorRoadLab, ConnectPrintPauseResumeCancelRipAndPattern)
{
    const int code = RunConsole();
    EXPECT_TRUE(m_roadRan) << "the start-up never ran its event loop";
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(window.isNull()) << "the start-up's shut-down left the window";
    // The logger the start-up set up from the folder's LogConfig.ini wrote
    // its pages into the folder's "Log".
    std::error_code ec;
    EXPECT_FALSE(fs::is_empty(m_folder / "Log", ec)) << ec.message();
    EXPECT_FALSE(ec) << ec.message();
}

} // namespace
