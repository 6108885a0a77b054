// A setting of 高级设置 that no board holds, chosen and saved, across a
// restart of the console: 台板模式 双工位 on a type-3 machine. Each run of
// the console is the real start-up (runConsole: definitions loaded afresh
// from the program folder, then what the console keeps), with the main
// window as the program makes it; the event loop is the operator's hand.
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"

#include "AlignDialog.h"
#include "AppStartup.h"
#include "EkParamKept.h"
#include "EkParamSender.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"

#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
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
        Start(0, [&](MainDialog& window) { Operate(window, seen, choose); });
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

    // One start of the console in `language` (0 简体, 1 English, 2 繁體), the
    // real start-up as above; `operate` is the operator's hand, with the
    // window it made. The boxes it shows are in `boxes`, from the start on.
    void Start(int language, const std::function<void(MainDialog&)>& operate)
    {
        mwtest::WriteFile("language.ini", "[Config]\nLanguage=" + std::to_string(language) + "\n");
        boxes.emplace();
        MainDialog* window = nullptr;
        ConsoleParts parts;
        parts.chooseLanguage = [language] { return language; };
        parts.makeMainWindow = [&window] {
            auto made = std::make_unique<MainDialog>(nullptr);
            if (RipDataThread* rip = made->findChild<RipDataThread*>())
                rip->SetPort(0);
            window = made.get();
            return std::unique_ptr<QWidget>(std::move(made));
        };
        parts.runEventLoop = [&] {
            SetTempParamValue("tmp.machine.type", 3);
            EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&*board));
            operate(*window);
            return 0;
        };
        EXPECT_EQ(runConsole(*qobject_cast<QApplication*>(QCoreApplication::instance()), parts), 0);
    }

    // 联机 as the machine without boards has it; the parameter commands go
    // to the stand-in board.
    static void Connect(MainDialog& window)
    {
        SetTempParamValue("debug.flag.no-board", 1);
        EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_connectButton_clicked"));
    }

    // Opens the modal dialog that `slot` of the window opens, lets `act` work
    // in it, and closes it.
    void WithDialog(MainDialog& window, const char* slot, const std::function<void(QDialog&)>& act)
    {
        boxes->WorkEachDialog(act);
        EXPECT_TRUE(QMetaObject::invokeMethod(&window, slot));
        boxes->onDialog = nullptr;
    }

    // 高级设置: `choose` on its controls, then 保存.
    void SaveInConfig(MainDialog& window, const std::function<void(QDialog&)>& choose)
    {
        WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
            choose(dialog);
            if (auto* save = Child<QPushButton>(dialog, "saveBtn"))
                save->click();
        });
    }

    bool Shown(const std::string& fragment) const
    {
        return std::any_of(boxes->shown.begin(), boxes->shown.end(), [&](const mwtest::ShownBox& box) {
            return box.text.find(fragment) != std::string::npos;
        });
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

namespace {

// What the console shows, in each language, as the texts are worked out by
// hand from the term file and the translations.
struct Words {
    int language;
    const char* warning;     // a warning's title
    const char* notWritten;  // the file refused a save
    const char* unreadable;  // the file could not be read and was set aside
    const char* passedOver;  // members whose values their definitions do not take
    const char* resolution2; // 分辨率2
    const char* customSoft;  // 羽化类型 自定义
    const char* on;          // 高增量 开启
    const char* twoStations; // 台板模式 双工位
    const char* imported;    // 导入成功
};

const Words kWords[] = {
    {0, "警告", "本机设置无法写入文件", "无法读取，已改名保留为", "不符合其定义，已改用默认值", "分辨率2", "自定义", "开启",
     "双工位", "导入成功"},
    {1, "Warning", "could not be written to", "could not be read and is kept as",
     "hold values their definitions do not take", "Resolution 2", "Custom", "On", "Both flatbeds in one job",
     "Imported"},
    {2, "警告", "本機設定無法寫入檔案", "無法讀取，已改名保留為", "不符合其定義，已改用預設值", "解像度2", "自訂", "開啟",
     "雙台板合併打印", "匯入成功"},
};

QJsonObject ReadJsonObject(const char* path)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(mwtest::ReadFile(path))).object();
}

} // namespace

// 分辨率2 chosen and saved, then calibrated (双向系数 37, 保存), then a
// restart and a 保存: the resolution in force is still 分辨率2, and what
// "json/align_para.json" holds for 分辨率1 (filed when 分辨率1 was left) is
// still 分辨率1's own. Lost at the restart, the resolution read 分辨率1 and
// the save filed 分辨率2's calibration, 37 and all, under 分辨率1.
TEST_F(KeptSettings, TheResolutionSavedHoldsAfterARestartAndEachKeepsItsCalibration)
{
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        std::filesystem::remove("json/align_para.json");
        board.emplace();
        QJsonValue firstStored;
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            SaveInConfig(window, [](QDialog& dialog) { Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1); });
            EXPECT_EQ(GetParamInt("print.resolution"), 1);
            EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_guideButton_clicked"));
            auto* align = window.findChild<AlignDialog*>();
            ASSERT_NE(align, nullptr);
            ASSERT_TRUE(align->isVisible());
            Child<QSpinBox>(*align, "TWaySpinBox")->setValue(37);
            Child<QPushButton>(*align, "saveTwayBrn")->click();
            const std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
            EXPECT_NE(std::find(dir.begin(), dir.end(), 37), dir.end()) << "the calibration was not taken";
        });
        const QJsonObject first = ReadJsonObject("json/align_para.json");
        ASSERT_EQ(first.size(), 1);
        firstStored = first.begin().value();
        const QString resolution1 = first.begin().key();

        std::string shownAfterRestart;
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            SaveInConfig(window, [&](QDialog& dialog) {
                auto* resolution = Child<QComboBox>(dialog, "resolutionCombox");
                shownAfterRestart = resolution->currentText().toStdString();
                resolution->setCurrentIndex(1);
            });
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
        });
        EXPECT_EQ(shownAfterRestart, words.resolution2);
        const QJsonObject second = ReadJsonObject("json/align_para.json");
        EXPECT_EQ(second.value(resolution1), firstStored)
            << "分辨率1's calibration was overwritten: "
            << QJsonDocument(second).toJson(QJsonDocument::Compact).toStdString();
        EXPECT_EQ(boxes->shown.size(), 1u); // 网络配置成功

        // 分辨率1 chosen and saved, but the file refuses: 分辨率2 is back, and
        // with it its calibration, in memory and on the board, so that the
        // next start (which reads 分辨率2 and the board) agrees.
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            std::filesystem::remove("json/console_params.json");
            std::filesystem::create_directories("json/console_params.json");
            SaveInConfig(window, [](QDialog& dialog) { Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(0); });
            EXPECT_EQ(GetParamInt("print.resolution"), 1);
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
            const std::vector<int16_t> dir = GetParamInt16Array("align.step.dir");
            EXPECT_NE(std::find(dir.begin(), dir.end(), 37), dir.end());
            EXPECT_EQ(board->Value("align.step.dir"), GetParamValue("align.step.dir"));
        });
        std::filesystem::remove("json/console_params.json");
        ASSERT_EQ(boxes->shown.size(), 2u);
        EXPECT_EQ(boxes->shown[1].title, words.warning);
        EXPECT_NE(boxes->shown[1].text.find(words.notWritten), std::string::npos) << boxes->shown[1].text;
        EXPECT_EQ(ReadJsonObject("json/align_para.json").value(resolution1), firstStored);
    }
}

// 羽化类型 自定义 with its percent, and 高增量, saved on the print page: the
// next start shows them, before and after 联机.
TEST_F(KeptSettings, ThePrintPagesSettingsSavedHoldAfterARestart)
{
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            PrintControlDlg& page = *window.PrintControlPage();
            Child<QComboBox>(page, "softTypeComboBox")->setCurrentIndex(3);
            Child<QLineEdit>(page, "softPercentLineEdit")->setText("80");
            Child<QComboBox>(page, "highPasscomboBox")->setCurrentIndex(1);
            Child<QPushButton>(page, "saveBtn")->click();
            EXPECT_FALSE(Child<QPushButton>(page, "saveBtn")->isVisibleTo(&page)) << "the save did not end";
            // A connection that ends takes back what the boards gave, not
            // what the console keeps.
            const int dir = GetParamInt("print.dir");
            Child<QComboBox>(page, "printDirComboBox")->setCurrentIndex(dir == 0 ? 1 : 0);
            page.ForgetPrinterParams();
            EXPECT_EQ(GetParamInt("print.dir"), dir);
            EXPECT_EQ(GetParamInt("print.soft.type"), 3);
            EXPECT_EQ(GetParamInt("print.highpass"), 1);
        });
        Start(words.language, [&](MainDialog& window) {
            PrintControlDlg& page = *window.PrintControlPage();
            for (int connected = 0; connected < 2; ++connected) {
                SCOPED_TRACE(connected);
                EXPECT_EQ(GetParamInt("print.soft.type"), 3);
                EXPECT_EQ(GetParamInt("soft.custom.percent"), 80);
                EXPECT_EQ(GetParamInt("print.highpass"), 1);
                EXPECT_EQ(Child<QComboBox>(page, "softTypeComboBox")->currentText().toStdString(), words.customSoft);
                EXPECT_EQ(Child<QLineEdit>(page, "softPercentLineEdit")->text().toStdString(), "80");
                EXPECT_EQ(Child<QComboBox>(page, "highPasscomboBox")->currentText().toStdString(), words.on);
                if (connected == 0)
                    Connect(window);
            }
            // A file that refuses the page's save: told, and the settings as
            // the file holds them.
            std::filesystem::remove("json/console_params.json");
            std::filesystem::create_directories("json/console_params.json");
            Child<QComboBox>(page, "highPasscomboBox")->setCurrentIndex(0);
            Child<QPushButton>(page, "saveBtn")->click();
            EXPECT_EQ(GetParamInt("print.highpass"), 1);
            EXPECT_EQ(Child<QComboBox>(page, "highPasscomboBox")->currentText().toStdString(), words.on);
            EXPECT_FALSE(Child<QPushButton>(page, "saveBtn")->isVisibleTo(&page));
        });
        std::filesystem::remove("json/console_params.json");
        ASSERT_EQ(boxes->shown.size(), 2u); // 网络配置成功, the refusal
        EXPECT_EQ(boxes->shown[1].title, words.warning);
        EXPECT_NE(boxes->shown[1].text.find(words.notWritten), std::string::npos) << boxes->shown[1].text;
    }
}

// A configuration file imported (双工位, 配置7, 白彩同时, 分辨率2) and a
// parameter database loaded: what the import reports done is what the next
// start shows. A file that refuses the settings is told instead of 导入成功,
// and the settings are back as it holds them.
TEST_F(KeptSettings, WhatAnImportReportsDoneIsWhatTheNextStartShows)
{
    const std::vector<std::pair<const char*, int>> imported = {
        {"flatbed.mode", 2}, {"print.config", 7}, {"white.color.order", 2}, {"print.resolution", 1}};
    auto set = [&](bool toImported) {
        for (const auto& [uid, value] : imported)
            SetParamValue(uid, toImported ? value : 0);
    };
    auto holds = [&](int line) {
        for (const auto& [uid, value] : imported)
            EXPECT_EQ(GetParamInt(uid), value) << uid << " (line " << line << ")";
    };
    const std::string file = (std::filesystem::current_path() / "station.pfc").string();
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        // 导入配置.
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            set(true);
            std::string path = file;
            ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", path));
            set(false);
            boxes->fileAnswer = QString::fromStdString(file);
            window.ImportConfig();
            boxes->fileAnswer.clear();
            EXPECT_TRUE(Shown(words.imported));
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
        });
        std::string modeShown;
        Start(words.language, [&](MainDialog& window) {
            holds(__LINE__);
            WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
                modeShown = Child<QComboBox>(dialog, "cbFlatbedMode")->currentText().toStdString();
            });
            // 从数据库导入.
            Connect(window);
            std::string key = std::to_string(GetTempParamInt64("tmp.printer.mac"));
            ASSERT_TRUE(g_paramMgr.SaveToWarehouse("SQLite", key));
            set(false);
            ASSERT_TRUE(ekkept::Save(ekkept::TakeAll, nullptr));
        });
        EXPECT_EQ(modeShown, words.twoStations);
        Start(words.language, [&](MainDialog& window) {
            for (const auto& [uid, value] : imported)
                EXPECT_EQ(GetParamInt(uid), 0) << uid;
            Connect(window);
            window.LoadParamsFromDatabase();
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 1);
        });
        Start(words.language, [&](MainDialog&) { holds(__LINE__); });

        // The file refuses: told, no 导入成功, the settings as it holds them.
        std::filesystem::remove("json/console_params.json");
        std::filesystem::create_directories("json/console_params.json");
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            boxes->fileAnswer = QString::fromStdString(file);
            window.ImportConfig();
            EXPECT_FALSE(Shown(words.imported));
            EXPECT_TRUE(Shown(words.notWritten));
            for (const auto& [uid, value] : imported)
                EXPECT_EQ(GetParamInt(uid), 0) << uid;
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
            ASSERT_FALSE(boxes->shown.empty());
            EXPECT_EQ(boxes->shown.back().title, words.warning);
            // The database load is told under its own title.
            window.LoadParamsFromDatabase();
            EXPECT_EQ(std::count_if(boxes->shown.begin(), boxes->shown.end(),
                                    [&](const mwtest::ShownBox& box) {
                                        return box.text.find(words.notWritten) != std::string::npos;
                                    }),
                      2)
                << ::testing::PrintToString(boxes->Texts());
            EXPECT_EQ(GetParamInt("flatbed.mode"), 0);
        });
        std::filesystem::remove("json/console_params.json");
    }
}

// Members of the kept file that their definitions do not take: another
// type, outside the range or the options, not a whole number. Each is
// passed over (the definition's value holds) and named to the operator at
// start, in the console's language; the members that are sound are taken.
TEST_F(KeptSettings, MembersTheirDefinitionsDoNotTakeArePassedOverAndNamed)
{
    const struct {
        const char* uid;
        int type;
        const char* text;
    } bad[] = {
        {"flatbed.mode", QMetaType::Int, "7"},                // not an option (0, 1, 2)
        {"print.config", QMetaType::Int, "99"},               // above its range
        {"print.inkPercent.white", QMetaType::Int, "999"},    // above its range
        {"format.uv.minYStep", QMetaType::Double, "nan"},     // no number
        {"gloss.oil.pass.count", QMetaType::QByteArray, "0102"}, // another type
        {"select.head.h1", QMetaType::Int, "1"},              // an int where a bool is defined
        {"print.jump.empty", QMetaType::Int, "1abc"},         // more than a number
        {"print.highpass", QMetaType::Int, "-1"},             // below its range
    };
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        QJsonObject file;
        for (const auto& member : bad)
            file.insert(member.uid, QJsonObject{{"Type", member.type}, {"StringValue", member.text}});
        file.insert("white.color.order", QJsonObject{{"Type", QMetaType::Int}, {"StringValue", "2"}});
        file.insert("print.resolution", QJsonObject{{"Type", QMetaType::Int}, {"StringValue", "1"}});
        mwtest::WriteFile("json/console_params.json", QJsonDocument(file).toJson().toStdString());
        Start(words.language, [&](MainDialog& window) {
            EXPECT_TRUE(mwtest::WaitUntil([&] { return !boxes->shown.empty(); }, 10000));
            EXPECT_EQ(GetParamInt("flatbed.mode"), 0);
            EXPECT_EQ(GetParamInt("print.config"), 0);
            EXPECT_EQ(GetParamInt("print.inkPercent.white"), 100);
            EXPECT_EQ(GetParamDouble("format.uv.minYStep"), 0.0);
            EXPECT_EQ(GetParamInt("print.jump.empty"), 0);
            EXPECT_EQ(GetParamInt("print.highpass"), 0);
            EXPECT_FALSE(GetParamValue("select.head.h1").toBool());
            EXPECT_EQ(GetParamValue("gloss.oil.pass.count").type(), QVariant::Double);
            EXPECT_EQ(GetParamInt("white.color.order"), 2);
            EXPECT_EQ(GetParamInt("print.resolution"), 1);
            // The next save writes what holds.
            SaveInConfig(window, [](QDialog&) {});
        });
        ASSERT_EQ(boxes->shown.size(), 1u);
        const mwtest::ShownBox& told = boxes->shown.front();
        EXPECT_EQ(told.title, words.warning);
        EXPECT_NE(told.text.find(words.passedOver), std::string::npos) << told.text;
        EXPECT_NE(told.text.find("console_params.json"), std::string::npos) << told.text;
        for (const auto& member : bad)
            EXPECT_NE(told.text.find(member.uid), std::string::npos) << member.uid << ": " << told.text;
        EXPECT_EQ(told.text.find("white.color.order"), std::string::npos) << told.text;
        const QJsonObject saved = ReadJsonObject("json/console_params.json");
        EXPECT_EQ(saved.value("flatbed.mode").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(saved.value("print.config").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(saved.value("white.color.order").toObject().value("StringValue").toString(), "2");
    }
}

// A kept file cut short: the console starts on the definitions' values,
// tells at start which file could not be read and where it now is, and the
// file is set aside whole; the next save writes a new one beside it.
TEST_F(KeptSettings, AnUnreadableFileIsToldAtStartAndSetAside)
{
    const std::string cut = R"({"flatbed.mode": {"Type": 2, "StringValue": "2"}, "print.con)";
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        for (const auto& entry : std::filesystem::directory_iterator("json"))
            if (entry.path().filename().string().rfind("console_params.json", 0) == 0)
                std::filesystem::remove(entry.path());
        mwtest::WriteFile("json/console_params.json", cut);
        Start(words.language, [&](MainDialog& window) {
            EXPECT_TRUE(mwtest::WaitUntil([&] { return !boxes->shown.empty(); }, 10000));
            EXPECT_EQ(GetParamInt("flatbed.mode"), 0);
            SaveInConfig(window, [](QDialog& dialog) {
                auto* mode = Child<QComboBox>(dialog, "cbFlatbedMode");
                mode->setCurrentIndex(mode->findData(2));
            });
        });
        ASSERT_FALSE(boxes->shown.empty());
        const mwtest::ShownBox& told = boxes->shown.front();
        EXPECT_EQ(boxes->shown.size(), 1u) << boxes->shown.back().text;
        EXPECT_EQ(told.title, words.warning);
        EXPECT_NE(told.text.find(words.unreadable), std::string::npos) << told.text;
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator("json"))
            if (entry.path().filename().string().rfind("console_params.json.damaged-", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(mwtest::ReadFile(aside.front().string()), cut);
        EXPECT_NE(told.text.find(aside.front().filename().string()), std::string::npos) << told.text;
        const QJsonObject saved = ReadJsonObject("json/console_params.json");
        EXPECT_EQ(saved.value("flatbed.mode").toObject().value("StringValue").toString(), "2");
    }
}

// A save that succeeded, then one the file refuses: the values put back are
// those of the save that succeeded, not those of the start.
TEST_F(KeptSettings, ARefusedWriteAfterASavePutsBackWhatThatSaveKept)
{
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove_all("json/console_params.json");
        Start(words.language, [&](MainDialog& window) {
            SaveInConfig(window, [](QDialog& dialog) {
                auto* mode = Child<QComboBox>(dialog, "cbFlatbedMode");
                mode->setCurrentIndex(mode->findData(2));
            });
            EXPECT_EQ(GetParamInt("flatbed.mode"), 2);
            std::filesystem::remove("json/console_params.json");
            std::filesystem::create_directories("json/console_params.json");
            std::string shown;
            WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
                auto* mode = Child<QComboBox>(dialog, "cbFlatbedMode");
                mode->setCurrentIndex(mode->findData(0));
                auto* config = Child<QComboBox>(dialog, "printConfigcomboBox");
                config->setCurrentIndex(config->findData(7));
                Child<QPushButton>(dialog, "saveBtn")->click();
                shown = mode->currentText().toStdString();
            });
            EXPECT_EQ(GetParamInt("flatbed.mode"), 2);
            EXPECT_EQ(GetParamInt("print.config"), 0);
            EXPECT_EQ(shown, words.twoStations);
        });
        ASSERT_FALSE(boxes->shown.empty());
        EXPECT_EQ(boxes->shown.back().title, words.warning);
        EXPECT_NE(boxes->shown.back().text.find(words.notWritten), std::string::npos) << boxes->shown.back().text;
    }
}

// UV灯功能 on 高级设置's UV lamp page: changing it offers 保存, and what that
// saves is what the next start has.
TEST_F(KeptSettings, TheUvLampSwitchSavedHoldsAfterARestart)
{
    Start(0, [&](MainDialog& window) {
        EXPECT_EQ(GetParamInt("format.uv.enable"), 1);
        WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
            auto* uv = Child<QComboBox>(dialog, "cbUvFuncEnable");
            uv->setCurrentIndex(uv->findData(0));
            auto* save = Child<QPushButton>(dialog, "saveBtn");
            EXPECT_TRUE(save->isVisibleTo(&dialog)) << "the change does not offer 保存";
            save->click();
        });
    });
    Start(0, [&](MainDialog&) { EXPECT_EQ(GetParamInt("format.uv.enable"), 0); });
    EXPECT_TRUE(boxes->shown.empty());
}
