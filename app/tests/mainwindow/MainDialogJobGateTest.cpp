// Every operator action that changes what a running job reads (the
// parameters, the print modes, the print settings files, what goes to the
// boards) waits for the end of the print: while the print task runs or a RIP
// connection is served it is refused with a message and changes nothing.
#include "IdleRipPeer.h"
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"

#include "AlignDialog.h"
#include "EkParamSender.h"
#include "EkPrintPro.h"
#include "EkPrintTask.h"
#include "PrintControlDlg.h"
#include "Toast.h"
#include "UvLampDialog.h"
#include "brokenPinsDlg.h"
#include "modConfigDialog.h"
#include "testsupport/BoxRecorder.h"

#include <QAction>
#include <QLabel>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>

#include <filesystem>
#include <map>

namespace {

using namespace mwtest;

const char* const kJobRefusal = "警告: 正在打印，请先结束打印。";

class JobGate : public MainWindowTest {
protected:
    // Connected to the simulated machine; the parameter commands go to a
    // stand-in board that keeps every command it was sent.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        std::filesystem::create_directories("db/params");
        SetTempParamValue("debug.flag.no-board", 1);
        Make();
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected());
        board.emplace();
        EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&*board));
    }
    void TearDown() override
    {
        ripPeer.reset();
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        board.reset();
        MainWindowTest::TearDown();
    }

public:
    QAction* Action(const char* text)
    {
        for (QAction* action : window->HelpMenu()->findChildren<QAction*>()) {
            if (action->text() == QString::fromUtf8(text))
                return action;
        }
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }

    // Every parameter value and every file of the working folder.
    std::map<std::string, std::string> Snapshot()
    {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> files;
        std::string values = m_values.path() + "/values.pfc";
        EXPECT_TRUE(g_paramMgr.SaveToWarehouse("File", values));
        // The values without the time of the save.
        QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(ReadFile(values))).object();
        EXPECT_FALSE(document.isEmpty());
        document.remove("SaveTime");
        files["<parameters>"] = QJsonDocument(document).toJson().toStdString();
        for (const char* folder : {"json", "db/params"}) {
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                if (entry.is_regular_file())
                    files[entry.path().string()] = ReadFile(entry.path().string());
            }
        }
        return files;
    }

    // A RIP client connected and sending nothing: the receiver holds the
    // print engine for it until it goes.
    void ConnectIdleRipPeer()
    {
        RipDataThread* rip = window->findChild<RipDataThread*>();
        ripPeer = std::make_unique<IdleRipPeer>(rip->ListeningPort());
        ASSERT_TRUE(ripPeer->Connected());
        ASSERT_TRUE(WaitUntil([&] { return rip->IsWorking(); }, 10000));
    }
    void DropIdleRipPeer()
    {
        RipDataThread* rip = window->findChild<RipDataThread*>();
        ripPeer.reset();
        ASSERT_TRUE(WaitUntil([&] { return !rip->IsWorking(); }, 20000));
    }

protected:
    std::optional<configtest::FakeBoard> board;
    std::unique_ptr<IdleRipPeer> ripPeer;

private:
    testsupport::TempFolder m_values{"vt-jobgate-values"};
};

struct GatedAction {
    const char* name;
    std::function<void(MainDialog&, JobGate&)> run;
};

// Calls a slot of the window's child of class T by name.
template <typename T>
std::function<void(MainDialog&, JobGate&)> Slot(const char* slot)
{
    return [slot](MainDialog& window, JobGate&) {
        T* child = window.findChild<T*>();
        ASSERT_NE(child, nullptr) << slot;
        ASSERT_TRUE(QMetaObject::invokeMethod(child, slot)) << slot;
    };
}

std::function<void(MainDialog&, JobGate&)> Click(const char* button)
{
    return [button](MainDialog& window, JobGate&) {
        auto* b = Child<QPushButton>(window, button);
        ASSERT_NE(b, nullptr);
        b->setEnabled(true);
        b->click();
    };
}

std::function<void(MainDialog&, JobGate&)> Menu(const char* text)
{
    return [text](MainDialog&, JobGate& test) {
        QAction* action = test.Action(text);
        ASSERT_NE(action, nullptr);
        action->trigger();
    };
}

TEST_F(JobGate, ActionsThatChangeWhatAJobReadsWaitForItsEnd)
{
    // A configuration file and a database entry that would change the speed.
    ASSERT_TRUE(SetParamValue("print.speed", 1));
    std::string file = Folder() + "/other.pfc";
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", file));
    std::string key = std::to_string(GetTempParamInt64("tmp.printer.mac"));
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("SQLite", key));
    ASSERT_TRUE(SetParamValue("print.speed", 3));
    // Edits waiting in the settings dialog, so that its undo buttons have
    // something to restore.
    ASSERT_TRUE(SetParamValue("print.jump.empty", GetParamInt("print.jump.empty") == 0 ? 1 : 0));

    const GatedAction actions[] = {
        {"import", Menu("导入配置")},
        {"database load", Menu("从数据库导入")},
        {"advanced settings", Click("printModConfigBtn")},
        {"print parameter dialog", Click("paraconfigBtn")},
        {"settings save", Slot<modConfigDialog>("on_saveBtn_clicked")},
        {"settings undo", Slot<modConfigDialog>("on_undoBtn_clicked")},
        {"ink order save", Slot<modConfigDialog>("on_headColorInkGroupOrderBtn_clicked")},
        {"ink order undo", Slot<modConfigDialog>("on_headColorInkGroupOrderUndoBtn_clicked")},
        {"head type save", Slot<modConfigDialog>("on_headTypeSaveButton_clicked")},
        {"head X offset save", Slot<modConfigDialog>("on_headXOffsetBtn_clicked")},
        {"head X offset undo", Slot<modConfigDialog>("on_headXOffsetUndoBtn_clicked")},
        {"ink group Y offset save", Slot<modConfigDialog>("on_inkGroupYOffsetBtn_clicked")},
        {"board heads save", Slot<modConfigDialog>("on_boardHeadsBtn_clicked")},
        {"board head order save", Slot<modConfigDialog>("saveBoardHeadOrder")},
        {"data format save", Slot<modConfigDialog>("on_formatSettingBtn_clicked")},
        {"lamp left start", Slot<UvLampDialog>("on_btnSaveLeftStart_clicked")},
        {"lamp left end", Slot<UvLampDialog>("on_btnSaveLeftEnd_clicked")},
        {"lamp right start", Slot<UvLampDialog>("on_btnSaveRightStart_clicked")},
        {"lamp right end", Slot<UvLampDialog>("on_btnSaveRightEnd_clicked")},
        {"lamp offset", Slot<UvLampDialog>("on_btnSaveUvOffset_clicked")},
        {"lamp left start here", Slot<UvLampDialog>("on_btnLeftSaveStart_clicked")},
        {"lamp left end here", Slot<UvLampDialog>("on_btnLeftSaveEnd_clicked")},
        {"lamp right start here", Slot<UvLampDialog>("on_btnRightSaveStart_clicked")},
        {"lamp right end here", Slot<UvLampDialog>("on_btnRightSaveEnd_clicked")},
        {"lamp erase", Slot<UvLampDialog>("on_btnResetParams_clicked")},
        {"lamp page print blocks", Slot<UvLampDialog>("on_pushButton_clicked")},
        {"lamp switches", Slot<UvLampDialog>("on_uvLampEnableSaveButton_clicked")},
        {"two-way correction", Slot<AlignDialog>("on_saveTwayBrn_clicked")},
        {"step", Slot<AlignDialog>("on_saveStepBtn_clicked")},
        {"vertical spacing", Slot<AlignDialog>("on_saveVbtn_clicked")},
        {"horizontal spacing", Slot<AlignDialog>("on_saveHBtn_clicked")},
        {"colour registration", Slot<AlignDialog>("on_headChanXAlignL_to_RBtn_clicked")},
        {"cover dots", Slot<AlignDialog>("on_saveCutColorBtn_clicked")},
        {"broken nozzles", Slot<brokenPinsDlg>("on_btnSave_clicked")},
        {"print control save", Slot<PrintControlDlg>("on_saveBtn_clicked")},
    };

    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    ASSERT_NE(task, nullptr);
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
    struct Job {
        const char* name;
        std::function<void()> start;
        std::function<void()> end;
    };
    const Job jobs[] = {
        {"print task", [&] { task->running = 1; }, [&] { task->running = 0; }},
        {"RIP connection", [&] { ConnectIdleRipPeer(); }, [&] { DropIdleRipPeer(); }},
    };

    const std::map<std::string, std::string> before = Snapshot();
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        job.start();
        if (HasFatalFailure())
            return;
        for (const GatedAction& action : actions) {
            SCOPED_TRACE(action.name);
            testsupport::BoxRecorder refusals;
            ModalWatcher boxes;
            boxes.fileAnswer = QString::fromStdString(file);
            action.run(*window, *this);
            EXPECT_EQ(refusals.boxes(), std::vector<std::string>{kJobRefusal});
            EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
            EXPECT_TRUE(boxes.dialogClasses.empty()) << boxes.dialogClasses.front();
            EXPECT_TRUE(board->sent.empty()) << board->sent.front();
            board->sent.clear();
            const std::map<std::string, std::string> after = Snapshot();
            std::vector<std::string> changed;
            for (const auto& entry : before) {
                const auto it = after.find(entry.first);
                if (it == after.end() || it->second != entry.second)
                    changed.push_back(entry.first);
            }
            EXPECT_EQ(after.size(), before.size());
            EXPECT_TRUE(changed.empty()) << "changed under the job: " << changed.front();
        }
        ModalWatcher quiet; // whatever the receiver says of a stream that brought nothing
        job.end();
    }

    // Once the job is over the import goes through.
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(file);
    Action("导入配置")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"导入成功"});
    EXPECT_EQ(GetParamInt("print.speed"), 1);
    ASSERT_TRUE(SetParamValue("print.speed", 3));
    Action("从数据库导入")->trigger();
    EXPECT_EQ(GetParamInt("print.speed"), 1);
}

// A job that starts while the operator picks the file (a RIP stream, the
// one-button start) refuses the import once the file dialog has closed.
TEST_F(JobGate, AnImportWhoseJobStartedWhileItsFileDialogWasOpenIsRefused)
{
    ASSERT_TRUE(SetParamValue("print.speed", 1));
    std::string file = Folder() + "/other.pfc";
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", file));
    ASSERT_TRUE(SetParamValue("print.speed", 3));

    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    testsupport::BoxRecorder refusals;
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(file);
    boxes.onFileDialog = [&] { task->running = 1; };
    Action("导入配置")->trigger();
    task->running = 0;
    EXPECT_EQ(refusals.boxes(), std::vector<std::string>{kJobRefusal});
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_EQ(GetParamInt("print.speed"), 3);
}

// The window's commands that move the carriage, a flatbed or the Z axis,
// set the origin or clean: none goes out while the console runs a job, nor
// while the heartbeat last showed the boards printing (a RIP job's print
// process ends once its data is out, and the boards print on). The buttons
// follow board 0's status, which is idle inside a job, so each handler asks.
TEST_F(JobGate, MotionOriginAndCleaningWaitForTheJobAndForPrintingBoards)
{
    struct Command {
        const char* slot;
        const char* release; // run after a press
        const char* button;  // the pressed button, let up after a refusal
    };
    const Command commands[] = {
        {"on_homeButton_clicked", nullptr, nullptr},          // 车头回零
        {"on_platResetButton_clicked", nullptr, nullptr},     // 平台复位
        {"on_originButton_clicked", nullptr, nullptr},
        {"on_cleanButton_clicked", nullptr, nullptr},
        {"on_upDownButton_ok_clicked", nullptr, nullptr},
        {"on_upDownButton_pressed", nullptr, "upDownButton"},
        {"on_leftButton_pressed", "on_leftButton_released", "leftButton"},
        {"on_rightButton_pressed", "on_rightButton_released", "rightButton"},
        {"on_upButton_pressed", "on_upButton_released", "upButton"},
        {"on_downButton_pressed", "on_downButton_released", "downButton"},
        {"on_upButton_Z_pressed", "on_upButton_Z_released", "upButton_Z"},
        {"on_downButton_Z_pressed", "on_downButton_Z_released", "downButton_Z"},
    };

    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    ASSERT_NE(task, nullptr);
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
    struct State {
        const char* name;
        std::function<void()> start;
        std::function<void()> end;
        const char* refusal;
    };
    const char* const jobText = "Rip打印任务执行中,请先停止";
    const State states[] = {
        {"print task", [&] { task->running = 1; }, [&] { task->running = 0; }, jobText},
        {"RIP connection", [&] { ConnectIdleRipPeer(); }, [&] { DropIdleRipPeer(); },
         jobText},
        {"boards printing", [&] { window->ShowPrinterStatus(2); }, [&] { window->ShowPrinterStatus(0); },
         "板卡正在打印,请等待打印结束"},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.name);
        state.start();
        if (HasFatalFailure())
            return;
        for (const Command& command : commands) {
            SCOPED_TRACE(command.slot);
            QAbstractButton* button = command.button ? Child<QPushButton>(*window, command.button) : nullptr;
            if (button != nullptr)
                button->setDown(true);
            ModalWatcher boxes;
            ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), command.slot));
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{state.refusal});
            EXPECT_TRUE(boxes.dialogClasses.empty()) << boxes.dialogClasses.front();
            if (button != nullptr)
                EXPECT_FALSE(button->isDown()) << "the refused press left its button down";
            if (command.release != nullptr)
                ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), command.release));
        }
        ModalWatcher quiet;
        state.end();
    }
}

// Ctrl+E shows the print parameter button; under a job it leaves the
// command bar as the printer's status set it (it enabled the whole bar, and
// 车头回零 then went out mid-print).
TEST_F(JobGate, CtrlEUnderAJobLeavesTheCommandBarGreyed)
{
    EkPrintTask* task = window->PrintControlPage()->GetPrintTask();
    task->running = 1;
    window->ShowPrinterStatus(3);
    auto* home = Child<QPushButton>(*window, "homeButton");
    ASSERT_FALSE(home->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_FALSE(Child<QPushButton>(*window, "paraconfigBtn")->isHidden());
    EXPECT_FALSE(home->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*window, "platResetButton")->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    task->running = 0;
    window->ShowPrinterStatus(0);

    // Without a job it enables the bar as before.
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_TRUE(home->isEnabled());
}

// A RIP stream that comes while another job holds the print engine is
// refused; the window shows why without a box, since the sender mostly sees
// an ordinary close.
TEST_F(JobGate, ARefusedRipStreamIsShownWithoutABox)
{
    RipDataThread* rip = window->findChild<RipDataThread*>();
    ASSERT_TRUE(WaitUntil([&] { return rip->ListeningPort() != 0; }, 10000));
    std::unique_ptr<EkPrintPro> holder = EkPrintPro::ClaimNew();
    ASSERT_NE(holder, nullptr);
    const QString expected = QString::fromUtf8("Rip数据被拒绝：另一个打印任务正在进行");
    auto shownTip = [&] {
        for (Toast* tip : window->findChildren<Toast*>()) {
            for (QLabel* label : tip->findChildren<QLabel*>()) {
                if (tip->isVisible() && label->text() == expected)
                    return true;
            }
        }
        return false;
    };
    ModalWatcher boxes;
    IdleRipPeer peer(rip->ListeningPort());
    ASSERT_TRUE(peer.Connected());
    EXPECT_TRUE(WaitUntil(shownTip, 10000)) << "no tip names the refused stream";
    EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.front().text;
    EXPECT_FALSE(rip->IsWorking());
    holder.reset();
}

} // namespace
