// A setting of 高级设置 that no board holds, chosen and saved, across a
// restart of the console: 台板模式 双工位 on a type-3 machine. Each run of
// the console is the real start-up (runConsole: definitions loaded afresh
// from the program folder, then what the console keeps), with the main
// window as the program makes it; the event loop is the operator's hand.
#include "ConsoleRuns.h"

#include "AlignDialog.h"
#include "AppStartup.h"
#include "EkParamKept.h"
#include "EkParamSender.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"
#include "platform/DrivePath.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QJsonArray>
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

class KeptSettings : public mwtest::ConsoleRuns {
protected:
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

// The file cannot be written (a folder stands where it goes): the start
// says so; the boards still take their blocks, but 台板模式 is back where
// the file has it, in the dialog and in memory, a warning says so, and the
// next start agrees.
TEST_F(KeptSettings, AFileThatRefusesTheSettingIsToldAndNothingIsKept)
{
    std::filesystem::create_directories("json/console_params.json");
    const RunSeen first = Run("双工位");
    EXPECT_EQ(first.modeAfterSave, 0);
    EXPECT_EQ(first.modeShownAfterSave, "单台板");
    EXPECT_FALSE(first.stationRow);
    for (const char* block : {"PrintParams.Write.Send", "AlignParams.Write.Send", "AdvParams.Write.Send"})
        EXPECT_NE(std::find(board->sent.begin(), board->sent.end(), block), board->sent.end()) << block;
    ASSERT_EQ(boxes->shown.size(), 2u) << ::testing::PrintToString(boxes->Texts());
    for (const char* told : {"不是可读取的文件", "本机设置无法写入文件"}) {
        const auto box = std::find_if(boxes->shown.begin(), boxes->shown.end(), [&](const mwtest::ShownBox& shown) {
            return shown.text.find(told) != std::string::npos;
        });
        ASSERT_NE(box, boxes->shown.end()) << told;
        EXPECT_EQ(box->title, "警告");
        EXPECT_EQ(box->icon, QMessageBox::Warning);
        EXPECT_NE(box->text.find("console_params.json"), std::string::npos) << box->text;
    }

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

namespace {

// align.step.dir as the boards carry it: twelve 16-bit values.
constexpr size_t kStepDirCount = 12;

std::vector<int16_t> StepDir(int16_t value)
{
    return std::vector<int16_t>(kStepDirCount, value);
}

QByteArray StepDirBytes(const std::vector<int16_t>& values)
{
    return QByteArray(reinterpret_cast<const char*>(values.data()), static_cast<int>(values.size() * 2));
}

// A member's align.step.dir as the file holds it; empty when it has none.
std::vector<int16_t> StoredStepDir(const QJsonObject& file, const QString& member)
{
    std::vector<int16_t> values;
    for (const QJsonValue& group : file.value(member).toArray()) {
        const QJsonValue found = group.toObject().value("align.step.dir");
        if (found.isArray()) {
            values.clear();
            for (const QJsonValue& value : found.toArray())
                values.push_back(static_cast<int16_t>(value.toInt()));
        }
    }
    return values;
}

// The file's member names, in its order.
std::vector<std::string> Members(const QJsonObject& file)
{
    std::vector<std::string> names;
    for (const QString& key : file.keys())
        names.push_back(key.toStdString());
    return names;
}

// A file that holds 分辨率1's calibration (11 throughout) and 分辨率2's (37),
// under the names a console in `one` and `two` wrote.
void WriteAlignFile(const QString& one, const QString& two)
{
    auto member = [](int16_t value) {
        QJsonArray dir;
        for (int16_t v : StepDir(value))
            dir.append(v);
        return QJsonArray{QJsonObject{{"align.step.dir", dir}}};
    };
    mwtest::WriteFile("json/align_para.json",
                      QJsonDocument(QJsonObject{{one, member(11)}, {two, member(37)}}).toJson().toStdString());
}

} // namespace

// 分辨率1 in force (its calibration 11 on the board), 分辨率2's (37) in the
// file. 高级设置 → 分辨率2 and 保存, but it does not go through (a board
// silent at one of the three blocks, or ✕ with no save at all and 联机
// again); the edit stays. The calibration page then saves 12 (双向, 保存),
// which is 分辨率1's, and 分辨率2 is saved for good (after a restart, or in
// the same run after the second 联机): the file holds 分辨率1's calibration
// with the 12 and 分辨率2's 37, and 37 is in memory and on the board. A
// refusal that left 37 in force under 分辨率1 filed 37 under 分辨率1 and
// lost 11; a 联机 that took the edit for the resolution in force sent 11 as
// 分辨率2's.
TEST_F(KeptSettings, ASaveThatDoesNotGoThroughLeavesEachResolutionItsCalibration)
{
    const struct {
        const char* silent;  // the block the board does not answer; none: ✕ and 联机 again
        const char* told;    // the refusal, as told
    } ways[] = {
        {"PrintParams.Write.Send", "保存参数失败"},
        {"AlignParams.Write.Send", "保存参数失败1"},
        {"AdvParams.Write.Send", "保存参数失败2"},
        {nullptr, nullptr},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.silent != nullptr ? way.silent : "no save, 联机 again");
        std::filesystem::remove("json/console_params.json");
        WriteAlignFile("分辨率1", "分辨率2");
        board.emplace();
        board->Set("align.step.dir", StepDirBytes(StepDir(11)));
        std::vector<int16_t> calibrated = StepDir(11);
        // 高级设置 → 分辨率2, 保存, the board answering: nothing more is told.
        auto saveForGood = [&](MainDialog& window) {
            const size_t told = boxes->shown.size();
            SaveInConfig(window, [](QDialog& dialog) {
                Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
            });
            EXPECT_EQ(boxes->shown.size(), told) << ::testing::PrintToString(boxes->Texts());
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(37));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(37)));
        };
        Start(0, [&](MainDialog& window) {
            Connect(window);
            ASSERT_EQ(GetParamInt16Array("align.step.dir"), StepDir(11));
            WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
                Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
                if (way.silent == nullptr)
                    return;
                board->silent.insert(way.silent);
                Child<QPushButton>(dialog, "saveBtn")->click();
                board->silent.clear();
                EXPECT_TRUE(Child<QPushButton>(dialog, "saveBtn")->isVisible()) << "the edit did not stay";
            });
            if (way.silent == nullptr)
                Connect(window);
            else {
                ASSERT_EQ(boxes->shown.size(), 2u) << ::testing::PrintToString(boxes->Texts());
                EXPECT_EQ(boxes->shown[1].title, "警告");
                EXPECT_EQ(boxes->shown[1].text, way.told);
            }
            EXPECT_EQ(GetParamInt("print.resolution"), 1); // the edit
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(11));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(11)));

            EXPECT_TRUE(QMetaObject::invokeMethod(&window, "on_guideButton_clicked"));
            auto* align = window.findChild<AlignDialog*>();
            ASSERT_NE(align, nullptr);
            ASSERT_TRUE(align->isVisible());
            EXPECT_EQ(Child<QSpinBox>(*align, "TWaySpinBox")->value(), 11);
            Child<QSpinBox>(*align, "TWaySpinBox")->setValue(12);
            Child<QPushButton>(*align, "saveTwayBrn")->click();
            const int paper = GetParamInt("print.paper.type");
            const int speed = GetParamInt("print.speed");
            calibrated[static_cast<size_t>(speed)] = 12;
            calibrated[2 * static_cast<size_t>(paper) + static_cast<size_t>(speed)] = 12;
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(calibrated));
            EXPECT_EQ(boxes->shown.back().text, "保存成功");
            if (way.silent == nullptr)
                saveForGood(window);
        });
        if (way.silent != nullptr) {
            Start(0, [&](MainDialog& window) {
                Connect(window);
                EXPECT_EQ(GetParamInt("print.resolution"), 0);
                saveForGood(window);
            });
        }
        const QJsonObject file = ReadJsonObject("json/align_para.json");
        EXPECT_EQ(file.size(), 2) << QJsonDocument(file).toJson().toStdString();
        EXPECT_EQ(StoredStepDir(file, "分辨率1"), calibrated);
        EXPECT_EQ(StoredStepDir(file, "分辨率2"), StepDir(37));
    }
}

namespace {

// A board that takes the alignment block of a save, then answers neither the
// ink block nor anything after it.
class SilentAfterAlignSender : public EkParamNetSender {
public:
    explicit SilentAfterAlignSender(configtest::FakeBoard* board) : m_board(board) {}
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              int box) override
    {
        if (m_silent)
            return false;
        const bool answered = m_board->Answer(cmdIndex, request, reply, box);
        m_silent = m_board->sent.back() == "AdvParams.Write.Send";
        return answered && !m_silent;
    }

private:
    configtest::FakeBoard* m_board;
    bool m_silent = false;
};

} // namespace

// The boards took 分辨率2's calibration (37) before the save failed, and do
// not take 分辨率1's (11) back: memory holds 分辨率1's, in force, and the
// operator is told that the boards hold 分辨率2's, in the console's language.
TEST_F(KeptSettings, BoardsThatKeepTheCalibrationOfTheResolutionChosenAreNamed)
{
    const char* const told[] = {
        "保存参数失败2\n板卡上仍是分辨率2的校准值，生效的分辨率是分辨率1，请再次保存",
        "Failed to save parameters (2)\nThe boards still hold the calibration of Resolution 2; the resolution in "
        "force is Resolution 1. Save again.",
        "儲存參數失敗2\n板卡上仍是解像度2的校準值，生效的解像度是解像度1，請再次儲存",
    };
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        WriteAlignFile("分辨率1", "分辨率2");
        board.emplace();
        board->Set("align.step.dir", StepDirBytes(StepDir(11)));
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            EkParamSender::SetNetSender(std::make_unique<SilentAfterAlignSender>(&*board));
            SaveInConfig(window, [](QDialog& dialog) {
                Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
            });
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(11));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(37)));
        });
        ASSERT_EQ(boxes->shown.size(), 2u) << ::testing::PrintToString(boxes->Texts());
        EXPECT_EQ(boxes->shown[1].title, words.warning);
        EXPECT_EQ(boxes->shown[1].text, told[words.language]);
    }
}

namespace {

// A board that answers everything; as it takes the ink block, the last of a
// save, both of the console's files become folders: the save can keep
// neither the resolution nor, a second time, the calibration. With
// `silentAfter` the board answers nothing more.
class FilesGoWithTheInkBlockSender : public EkParamNetSender {
public:
    FilesGoWithTheInkBlockSender(configtest::FakeBoard* board, bool silentAfter)
        : m_board(board), m_silentAfter(silentAfter)
    {
    }
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              int box) override
    {
        if (m_gone && m_silentAfter)
            return false;
        const bool answered = m_board->Answer(cmdIndex, request, reply, box);
        if (m_board->sent.back() == "AdvParams.Write.Send") {
            for (const char* file : {"json/console_params.json", "json/align_para.json"}) {
                std::filesystem::remove(file);
                std::filesystem::create_directories(file);
            }
            m_gone = true;
        }
        return answered;
    }

private:
    configtest::FakeBoard* m_board;
    bool m_silentAfter;
    bool m_gone = false;
};

} // namespace

// 分辨率2 chosen and saved; the boards take it, but neither the resolution
// nor the calibration can be filed any more. 分辨率1 is back, and with it its
// calibration (11) in memory and, when they answer, on the boards, without a
// second write of the calibration file; the operator is told that the
// setting was not kept, and which calibration boards that no longer answer
// hold.
TEST_F(KeptSettings, AResolutionPutBackTakesItsCalibrationWhenTheFileRefusesAgain)
{
    for (const bool silentAfter : {false, true}) {
        SCOPED_TRACE(silentAfter);
        std::filesystem::remove_all("json/console_params.json");
        WriteAlignFile("分辨率1", "分辨率2");
        board.emplace();
        board->Set("align.step.dir", StepDirBytes(StepDir(11)));
        Start(0, [&](MainDialog& window) {
            Connect(window);
            EkParamSender::SetNetSender(std::make_unique<FilesGoWithTheInkBlockSender>(&*board, silentAfter));
            SaveInConfig(window, [](QDialog& dialog) {
                Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
            });
            EXPECT_EQ(GetParamInt("print.resolution"), 0);
            EXPECT_EQ(GetTempParamInt("cur.print.resolution"), 0);
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(11));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(silentAfter ? 37 : 11)));
        });
        std::filesystem::remove_all("json/console_params.json");
        std::filesystem::remove_all("json/align_para.json");
        ASSERT_EQ(boxes->shown.size(), 2u) << ::testing::PrintToString(boxes->Texts());
        const std::string& told = boxes->shown[1].text;
        EXPECT_EQ(boxes->shown[1].title, "警告");
        EXPECT_NE(told.find("本机设置无法写入文件"), std::string::npos) << told;
        const bool named = told.find("\n板卡上仍是分辨率2的校准值，生效的分辨率是分辨率1，请再次保存") != std::string::npos;
        EXPECT_EQ(named, silentAfter) << told;
    }
}

// A calibration filed by a console in one language is found by a console in
// another: 分辨率2 in force (37 on the board), 分辨率1's 11 in a file that a
// console in the next language wrote. 高级设置 → 分辨率1, 保存: 11 is loaded
// and sent, 37 goes back under the member that already names 分辨率2, and
// the file gains no member named in this console's language; back to
// 分辨率2, 37 returns.
TEST_F(KeptSettings, EachResolutionsCalibrationIsFoundWhateverLanguageFiledIt)
{
    const char* const names[][2] = {{"分辨率1", "分辨率2"}, {"Resolution 1", "Resolution 2"}, {"解像度1", "解像度2"}};
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        const auto& filed = names[(words.language + 1) % 3];
        WriteAlignFile(QString::fromUtf8(filed[0]), QString::fromUtf8(filed[1]));
        mwtest::WriteFile("json/console_params.json",
                          R"({"print.resolution": {"Type": 2, "StringValue": "1"}})");
        board.emplace();
        board->Set("align.step.dir", StepDirBytes(StepDir(37)));
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            ASSERT_EQ(GetTempParamInt("cur.print.resolution"), 1);
            SaveInConfig(window, [&](QDialog& dialog) {
                auto* resolution = Child<QComboBox>(dialog, "resolutionCombox");
                EXPECT_EQ(resolution->currentText().toStdString(), words.resolution2);
                resolution->setCurrentIndex(0);
            });
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(11));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(11)));
            const QJsonObject file = ReadJsonObject("json/align_para.json");
            EXPECT_EQ(Members(file), (std::vector<std::string>{filed[0], filed[1]}));
            EXPECT_EQ(StoredStepDir(file, QString::fromUtf8(filed[1])), StepDir(37));

            SaveInConfig(window, [](QDialog& dialog) {
                Child<QComboBox>(dialog, "resolutionCombox")->setCurrentIndex(1);
            });
            EXPECT_EQ(GetParamInt16Array("align.step.dir"), StepDir(37));
            EXPECT_EQ(board->Value("align.step.dir").toByteArray(), StepDirBytes(StepDir(37)));
        });
        EXPECT_EQ(boxes->shown.size(), 1u) << ::testing::PrintToString(boxes->Texts()); // 网络配置成功
        const QJsonObject file = ReadJsonObject("json/align_para.json");
        EXPECT_EQ(Members(file), (std::vector<std::string>{filed[0], filed[1]}));
        EXPECT_EQ(StoredStepDir(file, QString::fromUtf8(filed[0])), StepDir(11));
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
// type, outside the range (where there are no options) or none of the
// options (inside the range), a text that is more or less than a number,
// not a whole number of passes. Each is passed over (the definition's value
// holds) and named to the operator at start, in the console's language, as
// its page names it; the members that are sound are taken.
TEST_F(KeptSettings, MembersTheirDefinitionsDoNotTakeArePassedOverAndNamed)
{
    const struct {
        const char* uid;
        int type;
        const char* text;
        const char* names[3]; // as the page names it: 简体, English, 繁體
    } bad[] = {
        {"flatbed.mode", QMetaType::Int, "1", {"台板模式", "Flatbed mode", "台板模式"}},  // inside 0-2, no option
        {"print.config", QMetaType::Int, "9", {"打印配置", "Print configuration", "打印設定"}}, // inside 0-15, no option
        {"soft.custom.percent", QMetaType::Int, "301", {"羽化大小", "Feathering size", "羽化大小"}}, // above 0-300
        {"gloss2.oil.pass.count", QMetaType::Double, "0.000000", {"光油2次数", "Varnish 2 passes", "光油2次數"}}, // below 1-10
        {"gloss.oil.pass.count", QMetaType::Double, "2.500000", {"光油次数", "Varnish passes", "光油次數"}}, // half a pass
        {"print.inkPercent.white", QMetaType::Int, "+50", {"白墨墨量", "White ink amount", "白墨墨量"}}, // a sign
        {"print.highpass", QMetaType::Int, " 1", {"高增量", "DPI boost", "高增量"}},            // a blank
        {"print.jump.empty", QMetaType::Int, "1abc", {"跳白", "Skip blank", "跳白"}},               // more than a number
        {"format.uv.minYStep", QMetaType::Double, "nan", {"空打距离mm", "Blank dist. (mm)", "空打距離mm"}}, // no number
        {"select.head.h1", QMetaType::Int, "1", {"喷头1", "Head 1", "噴頭1"}},                     // an int where a bool is defined
    };
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        QJsonObject file;
        for (const auto& member : bad)
            file.insert(member.uid, QJsonObject{{"Type", member.type}, {"StringValue", member.text}});
        file.insert("white.color.order", QJsonObject{{"Type", QMetaType::Int}, {"StringValue", "2"}});
        file.insert("print.resolution", QJsonObject{{"Type", QMetaType::Int}, {"StringValue", "1"}});
        file.insert("gloss.oil.pass.count.x", QJsonObject{{"Type", QMetaType::Int}, {"StringValue", "x"}});
        mwtest::WriteFile("json/console_params.json", QJsonDocument(file).toJson().toStdString());
        Start(words.language, [&](MainDialog& window) {
            EXPECT_TRUE(mwtest::WaitUntil([&] { return !boxes->shown.empty(); }, 10000));
            EXPECT_EQ(GetParamInt("flatbed.mode"), 0);
            EXPECT_EQ(GetParamInt("print.config"), 0);
            EXPECT_EQ(GetParamInt("soft.custom.percent"), 50);
            EXPECT_EQ(GetParamDouble("gloss2.oil.pass.count"), 1.0);
            EXPECT_EQ(GetParamDouble("gloss.oil.pass.count"), 1.0);
            EXPECT_EQ(GetParamInt("print.inkPercent.white"), 100);
            EXPECT_EQ(GetParamInt("print.highpass"), 0);
            EXPECT_EQ(GetParamInt("print.jump.empty"), 0);
            EXPECT_EQ(GetParamDouble("format.uv.minYStep"), 0.0);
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
        for (const auto& member : bad) {
            EXPECT_NE(told.text.find(member.names[words.language]), std::string::npos) << member.uid << ": " << told.text;
            EXPECT_EQ(told.text.find(member.uid), std::string::npos) << member.uid << ": " << told.text;
        }
        const QJsonObject saved = ReadJsonObject("json/console_params.json");
        EXPECT_EQ(saved.value("flatbed.mode").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(saved.value("print.config").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(saved.value("white.color.order").toObject().value("StringValue").toString(), "2");
        // A member this console does not know (a newer console's) is left as
        // it was.
        EXPECT_EQ(saved.value("gloss.oil.pass.count.x"), file.value("gloss.oil.pass.count.x"));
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

namespace {

// The texts of the imports and the board's read-back, in each language, as
// worked out by hand from the term file and the translations.
struct ImportWords {
    int language;
    const char* importAction;  // 配置文件 → 导入配置
    const char* loadDbAction;  // 数据库 → 从数据库导入
    const char* saveDbAction;  // 数据库 → 保存至数据库
    const char* partly;        // an import that passed over some settings
    const char* nothingTaken;  // an import that took nothing
    const char* loadedDb;      // 从数据库导入 succeeded
    const char* savedDb;       // 保存至数据库 succeeded
    const char* boardValues;   // a board reported values no box offers
    const char* config;        // 打印配置, as 高级设置 names it
    const char* passes;        // 光油次数
    const char* blankDist;     // 空打距离mm
    const char* heads;         // 选择喷头, as the print page names it
    const char* allHeads;      // 全部喷头
    const char* saved;         // 保存成功
};

const ImportWords kImportWords[] = {
    {0, "导入配置", "从数据库导入", "保存至数据库", "以下设置的值不符合其定义，未导入", "文件中没有本机可用的设置",
     "从数据库导入成功", "保存至数据库成功", "板卡报告的以下设置的值不是本机可选的值", "打印配置", "光油次数",
     "空打距离mm", "选择喷头", "全部喷头", "保存成功"},
    {1, "Import Config", "Load from Database", "Save to Database", "were not imported",
     "the file holds no setting this console can use", "Loaded from the database", "Saved to the database",
     "A board reports values for these settings that this console does not offer", "Print configuration",
     "Varnish passes", "Blank dist. (mm)", "Heads", "All heads", "Save OK"},
    {2, "匯入設定", "從資料庫匯入", "儲存至資料庫", "以下設定的值不符合其定義，未匯入", "檔案中沒有本機可用的設定",
     "從資料庫匯入成功", "儲存至資料庫成功", "板卡報告的以下設定的值不是本機可選的值", "打印設定", "光油次數",
     "空打距離mm", "選擇噴頭", "全部噴頭", "儲存成功"},
};

// The help menu's action of that text, found through the menu the operator
// opens.
QAction* MenuAction(MainDialog& window, const char* text)
{
    auto* help = window.findChild<QPushButton*>("helpButton");
    if (help == nullptr || help->menu() == nullptr)
        return nullptr;
    std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->menu() != nullptr) {
                if (QAction* inner = find(action->menu()))
                    return inner;
            } else if (action->text() == QString::fromUtf8(text)) {
                return action;
            }
        }
        return nullptr;
    };
    return find(help->menu());
}

// A configuration file in the export's own shape, box 0 holding `members`
// ({uid, type, text}).
struct Member {
    const char* uid;
    int type;
    const char* text;
};

void WriteConfigFile(const std::string& path, const std::vector<Member>& members)
{
    QJsonArray items;
    for (const Member& member : members)
        items.append(QJsonObject{{"Uid", member.uid}, {"Title", member.uid}, {"Type", member.type},
                                 {"StringValue", member.text}});
    const QJsonObject document{{"App", "EkParamWarehouseFile 2.0 20240412"},
                               {"Version", "2.0.0"},
                               {"SaveTime", "2026-01-01 00:00:00"},
                               {"ParamsGroups", QJsonObject{{"0", items}}}};
    mwtest::WriteFile(path, QJsonDocument(document).toJson().toStdString());
}

} // namespace

// 导入配置 of a file that holds values no box offers: each is passed over
// (what the boxes show is what is in force, and what the console keeps),
// the sound one is taken, and the operator reads which were passed over,
// as the pages name them, instead of 导入成功.
TEST_F(KeptSettings, AnImportTakesOnlyWhatItsDefinitionsTakeAndNamesTheRest)
{
    const std::string file = (std::filesystem::current_path() / "older.pfc").string();
    WriteConfigFile(file, {
                              {"print.config", QMetaType::Int, "9"},            // no such 打印配置
                              {"print.inkPercent.white", QMetaType::Int, "25"}, // no such amount
                              {"print.resolution", QMetaType::Int, "7"},        // above its range
                              {"gloss.oil.pass.count", QMetaType::Double, "0.000000"}, // below its range
                              {"head.overlap.mode", QMetaType::Int, "abc"},     // no number
                              {"format.uv.minYStep", QMetaType::Double, "nan"}, // no number
                              {"print.dir", QMetaType::Int, "9"},               // no such direction
                              {"print.head.sel", QMetaType::Int, "3"},          // no box offers heads 1 and 2
                              {"white.color.order", QMetaType::Int, "2"},       // sound
                          });
    for (const ImportWords& words : kImportWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            const int direction = GetParamInt("print.dir");
            QAction* import = MenuAction(window, words.importAction);
            ASSERT_NE(import, nullptr);
            boxes->fileAnswer = QString::fromStdString(file);
            import->trigger();
            boxes->fileAnswer.clear();

            EXPECT_EQ(GetParamInt("print.config"), 0);
            EXPECT_EQ(GetParamInt("print.inkPercent.white"), 100);
            EXPECT_EQ(GetParamInt("print.resolution"), 0);
            EXPECT_EQ(GetParamDouble("gloss.oil.pass.count"), 1.0);
            EXPECT_EQ(GetParamInt("head.overlap.mode"), 0);
            EXPECT_EQ(GetParamDouble("format.uv.minYStep"), 0.0);
            EXPECT_EQ(GetParamInt("print.dir"), direction);
            EXPECT_EQ(GetParamInt("print.head.sel"), 0);
            EXPECT_EQ(GetParamInt("white.color.order"), 2);

            // What the boxes show is what is in force.
            PrintControlDlg& page = *window.PrintControlPage();
            EXPECT_EQ(Child<QComboBox>(page, "headSelComboBox")->currentText().toStdString(), words.allHeads);
            EXPECT_EQ(Child<QComboBox>(page, "printDirComboBox")->currentData().toInt(), direction);
            WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
                EXPECT_EQ(Child<QComboBox>(dialog, "printConfigcomboBox")->currentData().toInt(), 0);
                EXPECT_EQ(Child<QComboBox>(dialog, "resolutionCombox")->currentData().toInt(), 0);
                EXPECT_EQ(Child<QComboBox>(dialog, "cbColorWhitePercent")->currentData().toInt(), 100);
                EXPECT_EQ(Child<QDoubleSpinBox>(dialog, "emptyPrintDistSpinBox")->value(), 0.0);
            });
        });
        const char* imported[] = {"导入成功", "Imported", "匯入成功"};
        EXPECT_FALSE(Shown(imported[words.language])) << ::testing::PrintToString(boxes->Texts());
        ASSERT_FALSE(boxes->shown.empty());
        const mwtest::ShownBox& told = boxes->shown.back();
        EXPECT_NE(told.text.find(words.partly), std::string::npos) << told.text;
        for (const char* name : {words.config, words.passes, words.blankDist, words.heads})
            EXPECT_NE(told.text.find(name), std::string::npos) << name << ": " << told.text;
        EXPECT_EQ(told.text.find("print.config"), std::string::npos) << told.text;
        EXPECT_EQ(told.text.find("white.color.order"), std::string::npos) << told.text;

        // The console keeps what is in force, and the next start has it.
        const QJsonObject kept = ReadJsonObject("json/console_params.json");
        EXPECT_EQ(kept.value("print.config").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(kept.value("print.resolution").toObject().value("StringValue").toString(), "0");
        EXPECT_EQ(kept.value("format.uv.minYStep").toObject().value("StringValue").toString(), "0.000000");
        EXPECT_EQ(kept.value("white.color.order").toObject().value("StringValue").toString(), "2");
        Start(words.language, [&](MainDialog&) {});
        EXPECT_TRUE(boxes->shown.empty()) << ::testing::PrintToString(boxes->Texts());
    }
}

// An import that takes nothing (no group holds a value, or the only value
// is no number) changed nothing: it is not called a success.
TEST_F(KeptSettings, AnImportThatTakesNothingIsNotASuccess)
{
    const std::string empty = (std::filesystem::current_path() / "empty.pfc").string();
    mwtest::WriteFile(empty, R"({"ParamsGroups": []})");
    const std::string nan = (std::filesystem::current_path() / "nan.pfc").string();
    WriteConfigFile(nan, {{"format.uv.minYStep", QMetaType::Double, "nan"}});
    for (const ImportWords& words : kImportWords) {
        for (const std::string& file : {empty, nan}) {
            SCOPED_TRACE(words.language);
            SCOPED_TRACE(file);
            std::filesystem::remove("json/console_params.json");
            Start(words.language, [&](MainDialog& window) {
                Connect(window);
                QAction* import = MenuAction(window, words.importAction);
                ASSERT_NE(import, nullptr);
                boxes->fileAnswer = QString::fromStdString(file);
                import->trigger();
                boxes->fileAnswer.clear();
                EXPECT_EQ(GetParamDouble("format.uv.minYStep"), 0.0);
            });
            ASSERT_FALSE(boxes->shown.empty());
            const mwtest::ShownBox& told = boxes->shown.back();
            EXPECT_EQ(told.icon, QMessageBox::Warning);
            EXPECT_NE(told.text.find(words.nothingTaken), std::string::npos) << told.text;
            EXPECT_FALSE(std::filesystem::exists("json/console_params.json"));
        }
    }
}

// 从数据库导入 and 保存至数据库 tell their success, and a load that passes a
// value over names it, through the menu's actions.
TEST_F(KeptSettings, TheDatabaseActionsTellWhatTheyDid)
{
    for (const ImportWords& words : kImportWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        std::filesystem::remove("db/params/align.db");
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            QAction* save = MenuAction(window, words.saveDbAction);
            QAction* load = MenuAction(window, words.loadDbAction);
            ASSERT_NE(save, nullptr);
            ASSERT_NE(load, nullptr);
            SetParamValue("flatbed.mode", 2);
            save->trigger();
            ASSERT_FALSE(boxes->shown.empty());
            EXPECT_EQ(boxes->shown.back().icon, QMessageBox::Information);
            EXPECT_NE(boxes->shown.back().text.find(words.savedDb), std::string::npos) << boxes->shown.back().text;

            SetParamValue("flatbed.mode", 0);
            load->trigger();
            EXPECT_EQ(GetParamInt("flatbed.mode"), 2);
            EXPECT_EQ(boxes->shown.back().icon, QMessageBox::Information);
            EXPECT_NE(boxes->shown.back().text.find(words.loadedDb), std::string::npos) << boxes->shown.back().text;

            // A row an older console wrote: 打印配置 9.
            {
                SQLite::Database db(plat::mapDrivePath("db\\params\\align.db"), SQLite::OPEN_READWRITE);
                db.exec("UPDATE print_params SET str_value = '9' WHERE uid = 'print.config'");
            }
            SetParamValue("flatbed.mode", 0);
            load->trigger();
            EXPECT_EQ(GetParamInt("flatbed.mode"), 2);
            EXPECT_EQ(GetParamInt("print.config"), 0);
            EXPECT_EQ(boxes->shown.back().icon, QMessageBox::Warning);
            EXPECT_NE(boxes->shown.back().text.find(words.partly), std::string::npos) << boxes->shown.back().text;
            EXPECT_NE(boxes->shown.back().text.find(words.config), std::string::npos) << boxes->shown.back().text;
        });
    }
}

// A board that holds 喷头选择 3 (heads 1 and 2, written by an older
// console): 联机 does not take it into memory, the box shows 全部喷头 and
// that is what is in force; the operator reads which setting the board
// reported, as the print page names it.
TEST_F(KeptSettings, ABoardValueNoBoxOffersIsNotTakenAndIsNamed)
{
    for (const ImportWords& words : kImportWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove("json/console_params.json");
        board.emplace();
        board->Param("print.head.sel")->SetValueQuiet(QVariant(3));
        Start(words.language, [&](MainDialog& window) {
            Connect(window);
            EXPECT_TRUE(mwtest::WaitUntil([&] { return Shown(words.boardValues); }, 10000))
                << ::testing::PrintToString(boxes->Texts());
            EXPECT_EQ(GetParamInt("print.head.sel"), 0);
            PrintControlDlg& page = *window.PrintControlPage();
            auto* heads = Child<QComboBox>(page, "headSelComboBox");
            EXPECT_EQ(heads->currentText().toStdString(), words.allHeads);
            EXPECT_EQ(heads->currentData().toInt(), 0);
        });
        const auto told = std::find_if(boxes->shown.begin(), boxes->shown.end(), [&](const mwtest::ShownBox& box) {
            return box.text.find(words.boardValues) != std::string::npos;
        });
        ASSERT_NE(told, boxes->shown.end());
        const char* warning[] = {"警告", "Warning", "警告"};
        EXPECT_EQ(told->title, warning[words.language]);
        EXPECT_NE(told->text.find(words.heads), std::string::npos) << told->text;
        EXPECT_EQ(told->text.find("print.head.sel"), std::string::npos) << told->text;
    }
}

// 高级设置 → UV灯 → UV灯功能 关闭 → the 保存 of its own row: told saved, and
// the next start has it off; a file that refuses it puts it back and says so.
TEST_F(KeptSettings, TheUvLampRowsSaveKeepsTheSwitchAndTellsTheOutcome)
{
    for (const ImportWords& words : kImportWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove_all("json/console_params.json");
        auto saveOff = [&](MainDialog& window) {
            SetTempParamValue("tmp.machine.type", 1); // the UV lamp page is offered
            WithDialog(window, "on_printModConfigBtn_clicked", [&](QDialog& dialog) {
                auto* uv = Child<QComboBox>(dialog, "cbUvFuncEnable");
                uv->setCurrentIndex(uv->findData(0));
                auto* rowSave = Child<QPushButton>(dialog, "pushButton");
                ASSERT_TRUE(rowSave->isEnabled());
                rowSave->click();
            });
        };
        Start(words.language, saveOff);
        ASSERT_FALSE(boxes->shown.empty());
        EXPECT_EQ(boxes->shown.back().icon, QMessageBox::Information);
        EXPECT_NE(boxes->shown.back().text.find(words.saved), std::string::npos) << boxes->shown.back().text;
        Start(words.language, [&](MainDialog&) { EXPECT_EQ(GetParamInt("format.uv.enable"), 0); });

        // Refused: back on, and told.
        SetParamValue("format.uv.enable", 1);
        ASSERT_TRUE(ekkept::Save(ekkept::TakeAll, nullptr));
        Start(words.language, [&](MainDialog& window) {
            std::filesystem::remove("json/console_params.json");
            std::filesystem::create_directories("json/console_params.json");
            saveOff(window);
            EXPECT_EQ(GetParamInt("format.uv.enable"), 1);
        });
        ASSERT_FALSE(boxes->shown.empty());
        EXPECT_EQ(boxes->shown.back().icon, QMessageBox::Warning);
        const char* notWritten[] = {"本机设置无法写入文件", "could not be written to", "本機設定無法寫入檔案"};
        EXPECT_NE(boxes->shown.back().text.find(notWritten[words.language]), std::string::npos)
            << boxes->shown.back().text;
        std::filesystem::remove_all("json/console_params.json");
    }
}

// Every setting the console keeps is taken by the 保存 of the page that
// shows it: changed there, saved, and the file holds the change. A setting
// a page's save leaves out would be lost at the next start.
TEST_F(KeptSettings, EveryKeptSettingIsTakenByItsPagesSave)
{
    const struct {
        const char* uid;
        QVariant value; // one its definition offers, not the shipped one
        const char* stored;
        bool printPage; // saved by the print page's 保存, else by 高级设置's
    } changes[] = {
        {"flatbed.mode", 2, "2", false},
        {"print.config", 7, "7", false},
        {"print.inkPercent.white", 50, "50", false},
        {"print.inkPercent.gloss.oil", 60, "60", false},
        {"print.inkPercent.gloss2.oil", 70, "70", false},
        {"gloss.oil.pass.count", 3.0, "3.000000", false},
        {"gloss2.oil.pass.count", 4.0, "4.000000", false},
        {"white.color.order", 1, "1", false},
        {"print.start.reset", 1, "1", false},
        {"print.jump.empty", 1, "1", false},
        {"print.jump.empty.x", 1, "1", false},
        {"head.overlap.soft", 1, "1", false},
        {"head.overlap.mode", 1, "1", false},
        {"round.bottle.split", 2, "2", false},
        {"format.uv.minYStep", 5.0, "5.000000", false},
        {"select.head.h1", true, "true", false},
        {"select.head.h2", true, "true", false},
        {"select.head.h3", true, "true", false},
        {"select.head.h4", true, "true", false},
        {"print.resolution", 1, "1", false},
        {"format.uv.enable", 0, "0", false},
        {"print.soft.type", 3, "3", true},
        {"soft.custom.percent", 80, "80", true},
        {"print.highpass", 1, "1", true},
    };
    std::filesystem::remove("json/console_params.json");
    Start(0, [&](MainDialog& window) {
        Connect(window);
        SaveInConfig(window, [&](QDialog&) {
            for (const auto& change : changes)
                if (!change.printPage)
                    SetParamValue(change.uid, change.value);
        });
        PrintControlDlg& page = *window.PrintControlPage();
        for (const auto& change : changes)
            if (change.printPage)
                SetParamValue(change.uid, change.value);
        Child<QPushButton>(page, "saveBtn")->click();
    });
    EXPECT_EQ(boxes->shown.size(), 1u) << ::testing::PrintToString(boxes->Texts()); // 网络配置成功
    const QJsonObject saved = ReadJsonObject("json/console_params.json");
    for (const auto& change : changes)
        EXPECT_EQ(saved.value(change.uid).toObject().value("StringValue").toString().toStdString(), change.stored)
            << change.uid;
}

// Something other than a file where the kept file goes (a folder): the start
// says so, in the console's language, instead of starting silently on the
// definitions' values.
TEST_F(KeptSettings, APathThatIsNotAFileIsToldAtStart)
{
    const char* notAFile[] = {"不是可读取的文件", "is not a readable file", "不是可讀取的檔案"};
    for (const Words& words : kWords) {
        SCOPED_TRACE(words.language);
        std::filesystem::remove_all("json/console_params.json");
        std::filesystem::create_directories("json/console_params.json");
        Start(words.language, [&](MainDialog&) {
            EXPECT_TRUE(mwtest::WaitUntil([&] { return !boxes->shown.empty(); }, 10000));
            EXPECT_EQ(GetParamInt("flatbed.mode"), 0);
        });
        ASSERT_EQ(boxes->shown.size(), 1u);
        EXPECT_EQ(boxes->shown[0].title, words.warning);
        EXPECT_NE(boxes->shown[0].text.find(notAFile[words.language]), std::string::npos) << boxes->shown[0].text;
        EXPECT_NE(boxes->shown[0].text.find("console_params.json"), std::string::npos) << boxes->shown[0].text;
    }
    std::filesystem::remove_all("json/console_params.json");
}
