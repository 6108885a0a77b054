// The two-station task as an operator reaches it, in each language, with the
// shipped parameter definitions: on a type-3 machine 高级设置 → 台板模式 →
// 双工位 → 保存; the print page then shows the station row; 添加任务 opens
// the combining dialog, and two PRN files with 2 copies become one task
// whose file holds both stations' lines at their places.
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"
#include "../prnhead/PrnHeadBytes.h"

#include "EkParamSender.h"
#include "MyQTranslator.h"
#include "PrintControlDlg.h"
#include "PrintTaskTableDlg.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using mwtest::Child;
using mwtest::ModalWatcher;
using testsupport::ReadFile;
using testsupport::WriteFile;

// The print page's station row.
const char* const kStationSpins[] = {"spinBox_PlatformSpacing", "spinBox_leftX", "spinBox_leftY", "spinBox_rightX",
                                     "spinBox_rightY"};

// A 2-bit file at 720 x 600 dpi whose line k is filled with first + k, so
// each combined line tells where its pieces came from.
std::string TwoBitPrn(uint32_t width, uint32_t height, uint8_t first)
{
    const EkMTPrintJobProperty job = prnhead::Job(kPrnSignaturePlain, 720, 600, (width * 2 + 7) / 8, height, width, 2);
    std::string bytes = prnhead::PlainHead(job);
    for (uint32_t k = 0; k < height * job.Colors; ++k)
        bytes.append(job.BytesPerLine, static_cast<char>(first + k));
    return bytes;
}

class TwoStationTask : public mwtest::MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        board.emplace();
    }
    void TearDown() override
    {
        EkParamSender::SetNetSender(std::make_unique<EkParamNetSender>());
        board.reset();
        MainWindowTest::TearDown();
    }

    bool StationRowShown()
    {
        PrintControlDlg* page = window->PrintControlPage();
        return std::all_of(std::begin(kStationSpins), std::end(kStationSpins),
                           [&](const char* name) { return !Child<QSpinBox>(*page, name)->isHidden(); });
    }

    // The parameter commands that reach the board (the save's blocks).
    std::optional<configtest::FakeBoard> board;
};

} // namespace

TEST_F(TwoStationTask, ChosenInTheSettingsItMakesOneCombinedTaskInEachLanguage)
{
    const struct {
        const char* language;
        const char* modeLabel;
        std::vector<std::string> modes; // the box's options, in order
        const char* addTask;            // the task table's menu item
        const char* dialogTitle;
    } cases[] = {
        // Simplified Chinese first: a language's terms stay loaded for the
        // life of the process.
        {"zh_cn", "台板模式", {"单台板", "多台板交替", "双工位"}, "添加任务", "添加PRT/PRN文件"},
        {"en_us", "Flatbed mode", {"Single flatbed", "Alternating flatbeds", "Two stations"}, "Add Task",
         "Add PRT/PRN file"},
        {"zh_hk", "台板模式", {"單台板", "多台板交替", "雙工位"}, "新增任務", "加入PRT/PRN檔案"},
    };

    // Left station: 1000 pixels, 2 rows; right: 400 pixels, 3 rows.
    std::filesystem::create_directories("prn");
    const std::string leftFile = std::filesystem::absolute("prn/left.prn").string();
    const std::string rightFile = std::filesystem::absolute("prn/right.prn").string();
    WriteFile(leftFile, TwoBitPrn(1000, 2, 0x10));
    WriteFile(rightFile, TwoBitPrn(400, 3, 0x80));

    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(c.language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(c.language))));
        ASSERT_TRUE(translator.LoadLangFile("json/params/all_params_lang.json"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        std::filesystem::remove_all("db/print_task");
        std::filesystem::remove_all("combinepath");
        ASSERT_TRUE(SetParamValue("flatbed.mode", 0));
        board->sent.clear();

        SetTempParamValue("tmp.machine.type", 3);
        Make();
        // The window puts the boards' own transport in place; the board
        // here stands in for it.
        EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&*board));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_FALSE(StationRowShown()) << "a single flatbed has no station row";

        ModalWatcher boxes;
        std::vector<std::string> opened;
        QPointer<QDialog> current;
        // What the configuration dialog showed and did.
        std::string modeLabel;
        std::vector<std::string> modes;
        bool modeShown = false;
        bool saveOffered = false;
        std::string modeOnReopen;
        // What the add-task dialog showed.
        std::string dialogTitle;
        boxes.onDialog = [&](QDialog* dialog) {
            // The watcher sees an open dialog at every look; it is worked once
            // each time it opens.
            if (dialog == current)
                return;
            current = dialog;
            const std::string kind = dialog->metaObject()->className();
            opened.push_back(kind);
            QPointer<QDialog> open = dialog;
            // Worked from the dialog's own event loop, so that the watcher
            // answers what it opens in turn.
            QTimer::singleShot(0, dialog, [&, open, kind] {
                if (open.isNull())
                    return;
                if (kind == "modConfigDialog" && modes.empty()) {
                    auto* mode = Child<QComboBox>(*open, "cbFlatbedMode");
                    auto* label = Child<QLabel>(*open, "lbFlatbedMode");
                    if (mode == nullptr || label == nullptr) {
                        open->reject();
                        return;
                    }
                    modeShown = mode->isVisible() && label->isVisible();
                    modeLabel = label->text().toStdString();
                    for (int i = 0; i < mode->count(); ++i)
                        modes.push_back(mode->itemText(i).toStdString());
                    mode->setCurrentIndex(mode->findText(QString::fromStdString(c.modes.back())));
                    auto* save = Child<QPushButton>(*open, "saveBtn");
                    saveOffered = save != nullptr && save->isVisible();
                    if (save != nullptr)
                        save->click();
                } else if (kind == "modConfigDialog") {
                    modeOnReopen = Child<QComboBox>(*open, "cbFlatbedMode")->currentText().toStdString();
                } else if (kind == "AddTaskDlg") {
                    dialogTitle = open->windowTitle().toStdString();
                    boxes.fileAnswer = QString::fromStdString(leftFile);
                    Child<QPushButton>(*open, "leftAddFileButton")->click();
                    boxes.fileAnswer = QString::fromStdString(rightFile);
                    Child<QPushButton>(*open, "rightAddFileButton")->click();
                    boxes.fileAnswer.clear();
                    Child<QSpinBox>(*open, "CountspinBox")->setValue(2);
                    Child<QPushButton>(*open, "OKBtn")->click();
                }
                if (!open.isNull() && open->isVisible())
                    open->reject();
            });
        };

        // 高级设置 → 台板模式 → the last option → 保存.
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printModConfigBtn_clicked"));
        EXPECT_TRUE(modeShown) << "台板模式 is not shown on a type-3 machine";
        EXPECT_EQ(modeLabel, c.modeLabel);
        EXPECT_EQ(modes, c.modes);
        EXPECT_TRUE(saveOffered);
        for (const char* block : {"PrintParams.Write.Send", "AlignParams.Write.Send", "AdvParams.Write.Send"})
            EXPECT_NE(std::find(board->sent.begin(), board->sent.end(), block), board->sent.end())
                << block << " was not sent by the save";
        EXPECT_EQ(GetParamInt("flatbed.mode"), 2);
        EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown.front().text);
        // Kept: the settings show it again when opened next (the same
        // dialog, worked afresh).
        current = nullptr;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "on_printModConfigBtn_clicked"));
        EXPECT_EQ(modeOnReopen, c.modes.back());
        EXPECT_EQ(GetParamInt("flatbed.mode"), 2);

        // The print page shows the station row; the stations as the
        // operator saves them there: spacing 300 mm, left at X 10 / Y 1 mm,
        // right at X 5 / Y 0 mm.
        ASSERT_TRUE(StationRowShown());
        PrintControlDlg* page = window->PrintControlPage();
        const int values[] = {300, 10, 1, 5, 0};
        for (std::size_t i = 0; i < std::size(kStationSpins); ++i)
            Child<QSpinBox>(*page, kStationSpins[i])->setValue(values[i]);
        Child<QPushButton>(*page, "pushButton_PlatformSave")->click();

        // 添加任务 from the task table's menu.
        PrintTaskTableDlg* table = page->GetTaskTable();
        QList<QAction*> actions = table->GetTaskMenu()->actions();
        ASSERT_FALSE(actions.isEmpty());
        EXPECT_EQ(actions.front()->text().toStdString(), c.addTask);
        current = nullptr;
        actions.front()->trigger();
        boxes.onDialog = nullptr;
        EXPECT_EQ(opened, (std::vector<std::string>{"modConfigDialog", "modConfigDialog", "AddTaskDlg"}));
        EXPECT_EQ(dialogTitle, c.dialogTitle);
        EXPECT_TRUE(boxes.shown.empty()) << (boxes.shown.empty() ? "" : boxes.shown.front().text);

        const std::vector<PrintTaskItem>& tasks = table->GetStore().GetTasks();
        ASSERT_EQ(tasks.size(), 1u);
        EXPECT_EQ(tasks[0].Count, 2);
        EXPECT_EQ(tasks[0].FileName, "left_right.prn");
        const std::string combined = std::filesystem::absolute("combinepath/left_right.prn").string();
        EXPECT_EQ(QFileInfo(QString::fromStdString(tasks[0].FilePath)).canonicalFilePath().toStdString(),
                  QFileInfo(QString::fromStdString(combined)).canonicalFilePath().toStdString());

        // At 720 dpi: spacing 8503 dots, left X 283, left Y 28 rows, right X
        // 141. A line is 8503 + 283 + 1000 = 9786 pixels, 2447 bytes: 36
        // bytes of pad before the right station's 100, the left station's
        // 250 at its end (from byte 2197). 28 + 2 = 30 rows; the right
        // station has rows 0 to 2, the left rows 28 and 29.
        constexpr std::size_t kLine = 2447, kPad = 36, kRight = 100, kLeftAt = 2197, kLeft = 250, kRows = 30;
        const std::string out = ReadFile(combined);
        ASSERT_EQ(out.size(), 48 + kRows * 2 * kLine);
        EkMTPrintJobProperty head;
        std::memcpy(&head, out.data(), sizeof head);
        EXPECT_EQ(head.Width, 9786u);
        EXPECT_EQ(head.Height, kRows);
        EXPECT_EQ(head.BytesPerLine, kLine);
        for (std::size_t r = 0; r < kRows; ++r) {
            for (std::size_t colour = 0; colour < 2; ++colour) {
                SCOPED_TRACE(testing::Message() << "row " << r << " colour " << colour);
                const std::string line = out.substr(48 + (r * 2 + colour) * kLine, kLine);
                const char right = r < 3 ? static_cast<char>(0x80 + r * 2 + colour) : '\0';
                const char left = r >= 28 ? static_cast<char>(0x10 + (r - 28) * 2 + colour) : '\0';
                EXPECT_EQ(line.substr(0, kPad), std::string(kPad, '\0'));
                EXPECT_EQ(line.substr(kPad, kRight), std::string(kRight, right));
                EXPECT_EQ(line.substr(kPad + kRight, kLeftAt - kPad - kRight), std::string(kLeftAt - kPad - kRight, '\0'));
                EXPECT_EQ(line.substr(kLeftAt), std::string(kLeft, left));
            }
        }

        window.reset();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}
