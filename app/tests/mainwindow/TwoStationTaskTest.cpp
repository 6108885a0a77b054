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
#include "testsupport/CombinedLine.h"

#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <array>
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

    // The console in a language, as the language choice loads it; taken
    // back by DropLanguage.
    void UseLanguage(const char* language)
    {
        MyQTranslator& translator = MyQTranslator::GetInstance();
        translator.SetLang(language);
        ASSERT_TRUE(translator.load(QStringLiteral(":/%1.qm").arg(QLatin1String(language))));
        ASSERT_TRUE(translator.LoadLangFile("json/params/all_params_lang.json"));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    }
    static void DropLanguage()
    {
        MyQTranslator& translator = MyQTranslator::GetInstance();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }

    // The window of a type-3 machine set to two stations, shown.
    void MakeTwoStationWindow()
    {
        ASSERT_TRUE(SetParamValue("flatbed.mode", 2));
        SetTempParamValue("tmp.machine.type", 3);
        Make();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(StationRowShown());
    }

    // The stations as the operator saves them in the print page's row:
    // spacing, left X, left Y, right X, right Y in mm.
    void SaveStations(const std::array<int, 5>& mm)
    {
        PrintControlDlg* page = window->PrintControlPage();
        for (std::size_t i = 0; i < std::size(kStationSpins); ++i)
            Child<QSpinBox>(*page, kStationSpins[i])->setValue(mm[i]);
        Child<QPushButton>(*page, "pushButton_PlatformSave")->click();
    }

    PrintTaskTableDlg* Table() { return window->PrintControlPage()->GetTaskTable(); }

    // 添加任务 from the task table's menu, the dialog answered as an
    // operator does: each station's file through its button, the copies,
    // 确认添加. The boxes that came up after it.
    std::vector<mwtest::ShownBox> AddThroughDialog(const std::string& left, const std::string& right, int copies)
    {
        ModalWatcher boxes;
        bool answered = false;
        boxes.WorkEachDialog([&](QDialog& open) {
            if (std::string(open.metaObject()->className()) != "AddTaskDlg")
                return;
            answered = true;
            boxes.fileAnswer = QString::fromStdString(left);
            Child<QPushButton>(open, "leftAddFileButton")->click();
            boxes.fileAnswer = QString::fromStdString(right);
            Child<QPushButton>(open, "rightAddFileButton")->click();
            boxes.fileAnswer.clear();
            Child<QSpinBox>(open, "CountspinBox")->setValue(copies);
            Child<QPushButton>(open, "OKBtn")->click();
        });
        Table()->GetTaskMenu()->actions().front()->trigger();
        boxes.onDialog = nullptr;
        EXPECT_TRUE(answered) << "no add-task dialog came up";
        return boxes.shown;
    }

    // The parameter commands that reach the board (the save's blocks).
    std::optional<configtest::FakeBoard> board;
};

// The head of a combined file and its lines.
struct Combined {
    EkMTPrintJobProperty head{};
    std::string raster;
};

Combined ReadCombined(const std::string& path)
{
    Combined out;
    const std::string bytes = ReadFile(path);
    if (bytes.size() < sizeof out.head)
        return out;
    std::memcpy(&out.head, bytes.data(), sizeof out.head);
    out.raster = bytes.substr(sizeof out.head);
    return out;
}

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
        {"zh_cn", "台板模式", {"单台板", "双工位"}, "添加任务", "添加PRT/PRN文件"},
        {"en_us", "Flatbed mode", {"Single flatbed", "Both flatbeds in one job"}, "Add Task",
         "Add PRT/PRN file"},
        {"zh_hk", "台板模式", {"單台板", "雙台板合併打印"}, "新增任務", "加入PRT/PRN檔案"},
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
        // bytes of pad before the right station's 100; the left station's
        // 250 from byte 2196, which holds its place, pixel 8786 (pixels 8784
        // to 8787), so its last pixel is 9783, inside the head's width; the
        // line's last byte stays empty. 28 + 2 = 30 rows; the right station
        // has rows 0 to 2, the left rows 28 and 29.
        constexpr std::size_t kLine = 2447, kRows = 30;
        const testsupport::CombinedLineLayout layout{36, 100, 2196, 250, 1};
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
                testsupport::ExpectCombinedLine(line, layout, right, left);
            }
        }

        window.reset();
        QCoreApplication::removeTranslator(&translator);
        translator.SetLang(std::string());
    }
}

// A task's copies obey one rule wherever the task is made: the two-station
// add refuses 0 and 70000 copies with the table's own words, a station file
// whose head cannot be read is told in one box, titled as a tip, that names
// the file and why, and so is a station left without its file. Nothing
// enters the queue, nothing is combined.
TEST_F(TwoStationTask, RefusedAddsTellOneBoxInTheConsolesLanguageAndQueueNothing)
{
    std::filesystem::create_directories("prn");
    const std::string goodLeft = std::filesystem::absolute("prn/left.prn").string();
    const std::string goodRight = std::filesystem::absolute("prn/right.prn").string();
    const std::string unknown = std::filesystem::absolute("prn/unknown.prn").string();
    const std::string empty = std::filesystem::absolute("prn/empty.prn").string();
    WriteFile(goodLeft, TwoBitPrn(1000, 2, 0x10));
    WriteFile(goodRight, TwoBitPrn(400, 3, 0x80));
    WriteFile(unknown, std::string(48, 'Z') + std::string(64, '\0'));
    WriteFile(empty, std::string());

    struct Texts {
        const char* language;
        const char* tip;
        const char* copies;
        const char* unreadable; // before the path
        const char* colon;      // between the path and the reason
        const char* unknownKind;
        const char* emptyFile;
        const char* noLeft; // a station without its file
        const char* noRight;
    };
    const Texts languages[] = {
        {"zh_cn", "提示", "无效的打印份数", "无法读取文件", "：", "未知的文件格式", "文件是空的", "缺少左工位文件",
         "缺少右工位文件"},
        {"en_us", "Tip", "Invalid copy count", "Cannot read the file ", ": ", "unknown file format", "it is empty",
         "The left flatbed file is missing", "The right flatbed file is missing"},
        {"zh_hk", "提示", "無效的打印份數", "無法讀取檔案", "：", "未知的檔案格式", "檔案是空的", "缺少左台板檔案",
         "缺少右台板檔案"},
    };
    for (const Texts& t : languages) {
        SCOPED_TRACE(t.language);
        UseLanguage(t.language);
        if (HasFatalFailure())
            return;
        std::filesystem::remove_all("db/print_task");
        std::filesystem::remove_all("combinepath");
        MakeTwoStationWindow();
        if (HasFatalFailure())
            return;
        SaveStations({300, 10, 0, 5, 0});

        const struct {
            const char* what;
            std::string left, right;
            int copies;
            std::string text;
        } cases[] = {
            {"no copies", goodLeft, goodRight, 0, t.copies},
            {"more copies than a task holds", goodLeft, goodRight, 70000, t.copies},
            {"a right file of an unknown kind", goodLeft, unknown, 1,
             std::string(t.unreadable) + unknown + t.colon + t.unknownKind},
            {"an empty left file", empty, goodRight, 1, std::string(t.unreadable) + empty + t.colon + t.emptyFile},
            // The file dialog of one station cancelled.
            {"no left file", "", goodRight, 1, t.noLeft},
            {"no right file", goodLeft, "", 1, t.noRight},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const std::vector<mwtest::ShownBox> shown = AddThroughDialog(c.left, c.right, c.copies);
            ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? std::string("no box") : shown[1].title + ": " + shown[1].text);
            EXPECT_EQ(shown[0].title, t.tip);
            EXPECT_EQ(shown[0].text, c.text);
            EXPECT_TRUE(Table()->GetStore().GetTasks().empty());
            EXPECT_FALSE(std::filesystem::exists("combinepath/left_right.prn")) << "combined all the same";
            if (std::filesystem::exists("db/print_task/PrintTasks.json"))
                EXPECT_EQ(ReadFile("db/print_task/PrintTasks.json").find("combinepath"), std::string::npos);
        }
        window.reset();
        DropLanguage();
    }
}

// The print page's station row as shipped lets an ordinary pair combine
// without the operator setting it first: two images 8000 pixels (282 mm)
// wide at 720 dpi, on stations 300 mm (8503 dots) apart, the left image
// 10 mm (283 dots) and the right one 5 mm (141 dots) from their station's
// origin.
TEST_F(TwoStationTask, TheShippedStationsCombineAPairOfOrdinarySize)
{
    std::filesystem::copy_file(TWOSTATION_SHIPPED_PARA, "json/para.json",
                               std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    MakeTwoStationWindow();
    if (HasFatalFailure())
        return;
    PrintControlDlg* page = window->PrintControlPage();
    std::vector<int> shown;
    for (const char* name : kStationSpins)
        shown.push_back(Child<QSpinBox>(*page, name)->value());
    EXPECT_EQ(shown, (std::vector<int>{300, 10, 0, 5, 0})) << "spacing, left X and Y, right X and Y";

    std::filesystem::create_directories("prn");
    const std::string left = std::filesystem::absolute("prn/left.prn").string();
    const std::string right = std::filesystem::absolute("prn/right.prn").string();
    // 1000 rows, so that the page's preview of the combined file keeps an
    // ordinary shape.
    WriteFile(left, TwoBitPrn(8000, 1000, 0x10));
    WriteFile(right, TwoBitPrn(8000, 1000, 0x80));
    const std::vector<mwtest::ShownBox> boxes = AddThroughDialog(left, right, 1);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    ASSERT_EQ(Table()->GetStore().GetTasks().size(), 1u);

    // 8503 + 283 + 8000 = 16786 pixels, 4197 bytes a line; each image's
    // line 2000 bytes: the right one from byte 36 (pixel 144, the first
    // whole byte from 141), the left one from byte 2196, which holds pixel
    // 8786; the last byte empty.
    const Combined out = ReadCombined("combinepath/left_right.prn");
    EXPECT_EQ(out.head.Width, 16786u);
    ASSERT_EQ(out.head.BytesPerLine, 4197u);
    EXPECT_EQ(out.head.Height, 1000u);
    ASSERT_EQ(out.raster.size(), 1000u * 2 * 4197);
    for (std::size_t k : {0, 1, 1998, 1999}) {
        SCOPED_TRACE(k);
        testsupport::ExpectCombinedLine(out.raster.substr(k * 4197, 4197), {36, 2000, 2196, 2000, 1},
                                        static_cast<char>(0x80 + k), static_cast<char>(0x10 + k));
    }
}

// Two 1-bit station files become a task the print engine reads at one bit a
// pixel, as it reads each of them alone (it tells the depth from whether a
// line holds a quarter byte a pixel): each image keeps its width, and the
// left one starts in the byte that holds its place.
TEST_F(TwoStationTask, OneBitStationFilesMakeAOneBitTask)
{
    MakeTwoStationWindow();
    if (HasFatalFailure())
        return;
    SaveStations({300, 10, 0, 5, 0});
    std::filesystem::create_directories("prn");
    const std::string left = std::filesystem::absolute("prn/left.prn").string();
    const std::string right = std::filesystem::absolute("prn/right.prn").string();
    auto oneBit = [](uint32_t width, uint8_t first) {
        // 200 rows, so that the page's preview keeps an ordinary shape.
        const EkMTPrintJobProperty job = prnhead::Job(kPrnSignaturePlain, 720, 600, (width + 7) / 8, 200, width, 2);
        std::string bytes = prnhead::PlainHead(job);
        for (uint32_t k = 0; k < 400; ++k)
            bytes.append(job.BytesPerLine, static_cast<char>(first + k));
        return bytes;
    };
    WriteFile(left, oneBit(1000, 0x10));
    WriteFile(right, oneBit(400, 0x80));
    const std::vector<mwtest::ShownBox> boxes = AddThroughDialog(left, right, 3);
    EXPECT_TRUE(boxes.empty()) << boxes.front().text;
    ASSERT_EQ(Table()->GetStore().GetTasks().size(), 1u);
    EXPECT_EQ(Table()->GetStore().GetTasks()[0].Count, 3);

    // 9786 pixels in 1224 bytes, under the 2446 of two bits a pixel; the
    // right line (50 bytes) after 18 bytes of pad, from pixel 144; the left
    // one (125 bytes) from byte 1098, which holds pixel 8786.
    const Combined out = ReadCombined("combinepath/left_right.prn");
    EXPECT_EQ(out.head.Width, 9786u);
    EXPECT_EQ(out.head.Bits, 0);
    ASSERT_EQ(out.head.BytesPerLine, 1224u);
    ASSERT_EQ(out.raster.size(), 400u * 1224);
    for (std::size_t k : {0, 1, 399}) {
        SCOPED_TRACE(k);
        testsupport::ExpectCombinedLine(out.raster.substr(k * 1224, 1224), {18, 50, 1098, 125, 1},
                                        static_cast<char>(0x80 + k), static_cast<char>(0x10 + k));
    }
}
