// A setting of 高级设置 that no board holds, chosen and saved, across a
// restart of the console: 台板模式 双工位 on a type-3 machine. Each run of
// the console is the real start-up (runConsole: definitions loaded afresh
// from the program folder, then what the console keeps), with the main
// window as the program makes it; the event loop is the operator's hand.
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"

#include "AppStartup.h"
#include "EkParamSender.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"

#include <QComboBox>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using mwtest::Child;
using mwtest::ModalWatcher;

const char* const kStationSpins[] = {"spinBox_PlatformSpacing", "spinBox_leftX", "spinBox_leftY", "spinBox_rightX",
                                     "spinBox_rightY"};

// What one run of the console showed.
struct RunSeen {
    std::string modeShown;     // 台板模式 as 高级设置 showed it on opening
    int modeValue = -1;        // "flatbed.mode" as the run began
    bool stationRow = false;   // the print page's station row
    std::vector<std::string> addTaskOpened; // the dialogs 添加任务 opened, by class
    // After choosing and saving, when the run did.
    int modeAfterSave = -1;
    std::string modeShownAfterSave;
    bool saveStillOffered = false;
};

class KeptSettings : public mwtest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        board.emplace(); // in the working folder, with its command tables
    }
    void TearDown() override
    {
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        board.reset();
        MainWindowTest::TearDown();
    }

    // One start of the console on a type-3 machine (the connect would tell
    // the type; nothing else of a connect is needed). With `choose`, 高级设置
    // → 台板模式 → that option → 保存.
    RunSeen Run(const char* choose = nullptr)
    {
        RunSeen seen;
        MainDialog* window = nullptr;
        ConsoleParts parts;
        parts.chooseLanguage = [] { return 0; };
        parts.makeMainWindow = [&window] {
            auto made = std::make_unique<MainDialog>(nullptr);
            if (RipDataThread* rip = made->findChild<RipDataThread*>())
                rip->SetPort(0);
            window = made.get();
            return std::unique_ptr<QWidget>(std::move(made));
        };
        parts.runEventLoop = [&] {
            SetTempParamValue("tmp.machine.type", 3);
            // The window installs the boards' own transport; the stand-in
            // board takes the save's blocks instead.
            EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&*board));
            Operate(*window, seen, choose);
            return 0;
        };
        EXPECT_EQ(runConsole(*qobject_cast<QApplication*>(QCoreApplication::instance()), parts), 0);
        return seen;
    }

    void Operate(MainDialog& window, RunSeen& seen, const char* choose)
    {
        seen.modeValue = GetParamInt("flatbed.mode");
        boxes.emplace();
        QPointer<QDialog> current;
        bool choosing = choose != nullptr;
        boxes->onDialog = [&](QDialog* dialog) {
            if (dialog == current)
                return;
            current = dialog;
            const std::string kind = dialog->metaObject()->className();
            QPointer<QDialog> open = dialog;
            QTimer::singleShot(0, dialog, [&, open, kind] {
                if (open.isNull())
                    return;
                if (kind == "modConfigDialog") {
                    auto* mode = Child<QComboBox>(*open, "cbFlatbedMode");
                    if (mode != nullptr) {
                        seen.modeShown = mode->currentText().toStdString();
                        if (choosing) {
                            mode->setCurrentIndex(mode->findText(QString::fromUtf8(choose)));
                            if (auto* save = Child<QPushButton>(*open, "saveBtn"))
                                save->click();
                            seen.modeAfterSave = GetParamInt("flatbed.mode");
                            seen.modeShownAfterSave = mode->currentText().toStdString();
                            seen.saveStillOffered = Child<QPushButton>(*open, "saveBtn")->isVisible();
                        }
                    }
                } else {
                    seen.addTaskOpened.push_back(kind);
                }
                if (!open.isNull() && open->isVisible())
                    open->reject();
            });
        };

        EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_printModConfigBtn_clicked"));
        choosing = false;

        // The page as the connect leaves it: its settings refreshed for the
        // machine type the boards told.
        PrintControlDlg* page = window.PrintControlPage();
        page->RefreshConfig();
        seen.stationRow = std::all_of(std::begin(kStationSpins), std::end(kStationSpins), [&](const char* name) {
            return !Child<QSpinBox>(*page, name)->isHidden();
        });

        // 添加任务 from the task table's menu: the plain file dialog (which
        // the watcher answers with nothing) or the two-station dialog.
        QList<QAction*> actions = page->GetTaskTable()->GetTaskMenu()->actions();
        EXPECT_FALSE(actions.isEmpty());
        if (!actions.isEmpty()) {
            current = nullptr;
            const std::size_t shownBefore = boxes->shown.size();
            bool files = false;
            boxes->onFileDialog = [&files] { files = true; };
            actions.front()->trigger();
            boxes->onFileDialog = nullptr;
            if (files)
                seen.addTaskOpened.push_back("QFileDialog");
            EXPECT_EQ(boxes->shown.size(), shownBefore) << boxes->shown.back().text;
        }
        boxes->onDialog = nullptr;
    }

    // The parameter commands that reach the board (the save's blocks).
    std::optional<configtest::FakeBoard> board;
    std::optional<ModalWatcher> boxes;
};

} // namespace

TEST_F(KeptSettings, TwoStationsChosenAndSavedHoldAfterARestart)
{
    const RunSeen first = Run("双工位");
    EXPECT_EQ(first.modeValue, 0);
    EXPECT_EQ(first.modeShown, "单台板");
    EXPECT_EQ(first.modeAfterSave, 2);
    EXPECT_FALSE(first.saveStillOffered) << "the save did not end";
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text;
    for (const char* block : {"PrintParams.Write.Send", "AlignParams.Write.Send", "AdvParams.Write.Send"})
        EXPECT_NE(std::find(board->sent.begin(), board->sent.end(), block), board->sent.end()) << block;
    EXPECT_TRUE(first.stationRow);
    EXPECT_EQ(first.addTaskOpened, std::vector<std::string>{"AddTaskDlg"});

    const RunSeen second = Run();
    EXPECT_EQ(second.modeValue, 2);
    EXPECT_EQ(second.modeShown, "双工位");
    EXPECT_TRUE(second.stationRow) << "the print page has no station row after the restart";
    EXPECT_EQ(second.addTaskOpened, std::vector<std::string>{"AddTaskDlg"});
    EXPECT_TRUE(boxes->shown.empty()) << boxes->shown.front().text;

    // Chosen back and saved: the next start has a single flatbed again.
    Run("单台板");
    const RunSeen fourth = Run();
    EXPECT_EQ(fourth.modeValue, 0);
    EXPECT_EQ(fourth.modeShown, "单台板");
    EXPECT_FALSE(fourth.stationRow);
    EXPECT_EQ(fourth.addTaskOpened, std::vector<std::string>{"QFileDialog"});
}

// The file cannot be written (a folder stands where it goes): the boards
// still take their blocks, but 台板模式 is back where the file has it, in
// the dialog and in memory, a warning says so, and the next start agrees.
TEST_F(KeptSettings, AFileThatRefusesTheSettingIsToldAndNothingIsKept)
{
    std::filesystem::create_directories("json/console_params.json");
    const RunSeen first = Run("双工位");
    EXPECT_EQ(first.modeAfterSave, 0);
    EXPECT_EQ(first.modeShownAfterSave, "单台板");
    EXPECT_FALSE(first.stationRow);
    for (const char* block : {"PrintParams.Write.Send", "AlignParams.Write.Send", "AdvParams.Write.Send"})
        EXPECT_NE(std::find(board->sent.begin(), board->sent.end(), block), board->sent.end()) << block;
    ASSERT_EQ(boxes->shown.size(), 1u);
    EXPECT_EQ(boxes->shown[0].title, "警告");
    EXPECT_EQ(boxes->shown[0].icon, QMessageBox::Warning);
    EXPECT_NE(boxes->shown[0].text.find("本机设置无法写入文件"), std::string::npos) << boxes->shown[0].text;
    EXPECT_NE(boxes->shown[0].text.find("console_params.json"), std::string::npos) << boxes->shown[0].text;

    std::filesystem::remove("json/console_params.json");
    const RunSeen second = Run();
    EXPECT_EQ(second.modeValue, 0);
    EXPECT_EQ(second.modeShown, "单台板");
    EXPECT_FALSE(second.stationRow);
    EXPECT_EQ(second.addTaskOpened, std::vector<std::string>{"QFileDialog"});
}
