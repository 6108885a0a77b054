// The help menu: its entries, the language for the next start, the
// configuration file export and import with the ink group offsets, sending
// the parameter blocks to the printer, the parameter database and the device
// details.
#include "MainWindowTestEnv.h"

#include "../config/ConfigTestUtil.h"
#include "../param_store/FileSizeLimit.h"

#include "EkParamSender.h"
#include "MyQTranslator.h"
#include "testsupport/MessageCapture.h"

#include <QAction>
#include <QJsonArray>
#include <QMenu>
#include <QPushButton>
#include <QTranslator>

#include <filesystem>
#include <memory>

namespace {

using namespace mwtest;

// The parameter model's transport to configtest's board, refusing every
// command of one box.
class BoxRefusingSender : public EkParamNetSender {
public:
    BoxRefusingSender(configtest::FakeBoard* board, int refusedBox) : m_board(board), m_refused(refusedBox) {}
    bool Send(uint16_t cmdIndex, uint8_t, const std::vector<uint8_t>& request, std::vector<uint8_t>& reply,
              int box) override
    {
        const bool answered = m_board->Answer(cmdIndex, request, reply, box);
        return answered && box != m_refused;
    }

private:
    configtest::FakeBoard* m_board;
    int m_refused;
};

class HelpMenu : public MainWindowTest {
protected:
    // The ink group offsets travel in configuration files as this parameter;
    // the shipped definitions lack it, so the tests' copy gets it.
    void PrepareFolder() override
    {
        QJsonObject doc = configtest::ReadJsonFile("json/params/all_params.json");
        QJsonArray params = doc["Params"].toArray();
        QJsonObject offsets;
        for (const QJsonValue& p : params) {
            if (p.toObject()["Uid"].toString() == "align.step.base")
                offsets = p.toObject();
        }
        ASSERT_FALSE(offsets.isEmpty()) << "a byte-array parameter to copy the form of";
        offsets["Uid"] = "align.inkGroup.yOffset";
        params.append(offsets);
        doc["Params"] = params;
        WriteFile("json/params/all_params.json", QJsonDocument(doc).toJson().toStdString());
        std::filesystem::create_directories("db/params");

        // Six ink groups in the print settings.
        QJsonObject para = configtest::ReadJsonFile("json/para.json");
        QJsonObject print = para["PrintPara"].toObject();
        print["inkGroupYOffset"] = QJsonArray{0, 0, 0, 0, 0, 0};
        para["PrintPara"] = print;
        WriteFile("json/para.json", QJsonDocument(para).toJson().toStdString());
    }

    // A connect with the simulated machine (two flatbeds).
    void ConnectWithoutBoard()
    {
        SetTempParamValue("debug.flag.no-board", 1);
        ModalWatcher boxes;
        Child<QPushButton>(*window, "connectButton")->click();
        ASSERT_TRUE(window->IsConnected());
    }

    // The action of that text anywhere in the help menu.
    QAction* Action(const char* text)
    {
        for (QAction* action : window->HelpMenu()->findChildren<QAction*>()) {
            if (action->text() == QString::fromUtf8(text))
                return action;
        }
        ADD_FAILURE() << "no action " << text;
        return nullptr;
    }

    std::string Path(const char* name) { return Folder() + "/" + name; }
};

TEST_F(HelpMenu, EntriesInOrderAndTheDatabaseOnlyWithoutBoards)
{
    for (int noBoard : {0, 1}) {
        SCOPED_TRACE(noBoard);
        SetTempParamValue("debug.flag.no-board", noBoard);
        Make();
        QMenu* menu = window->HelpMenu();
        EXPECT_EQ(Child<QPushButton>(*window, "helpButton")->menu(), menu);
        EXPECT_EQ(Child<QPushButton>(*window, "helpButton")->contextMenuPolicy(), Qt::ActionsContextMenu);
        std::vector<std::string> entries;
        for (QAction* action : menu->actions())
            entries.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_EQ(entries, (std::vector<std::string>{"语言切换", "-", "配置文件", "数据库", "-", "设备详情"}));
        EXPECT_EQ(menu->actions()[3]->isVisible(), noBoard == 1);

        std::vector<std::string> files;
        for (QAction* action : menu->actions()[2]->menu()->actions())
            files.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_EQ(files, (std::vector<std::string>{"导入配置", "-", "导出配置"}));
        std::vector<std::string> database;
        for (QAction* action : menu->actions()[3]->menu()->actions())
            database.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        EXPECT_EQ(database, (std::vector<std::string>{"从数据库导入", "-", "保存至数据库"}));
        std::vector<std::string> languages;
        for (QAction* action : menu->actions()[0]->menu()->actions())
            languages.push_back(action->text().toStdString());
        EXPECT_EQ(languages, (std::vector<std::string>{"汉语", "英语"}));
        window.reset();
    }
}

TEST_F(HelpMenu, LanguageTakesEffectAtTheNextStart)
{
    Make();
    ModalWatcher boxes;
    Action("英语")->trigger();
    EXPECT_NE(ReadFile("language.ini").find("Language=1"), std::string::npos) << ReadFile("language.ini");
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "提示");
    EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << boxes.shown[0].width;
    EXPECT_EQ(boxes.shown[0].text, "请重启程序以使配置生效!");
    Action("汉语")->trigger();
    EXPECT_NE(ReadFile("language.ini").find("Language=0"), std::string::npos);
}

// A choice the file cannot take is told as a failure, not as a choice that
// waits for the next start; the stored one stays.
TEST_F(HelpMenu, ALanguageThatCannotBeStoredIsTold)
{
    Make();
    testsupport::WriteFile("language.ini", "[Config]\nLanguage=0\n");
    const struct {
        const char* what;
        bool full;
        const char* text;
        const char* title;
        const char* stored;
    } cases[] = {{"stored", false, "请重启程序以使配置生效!", "提示", "Language=1"},
                 {"a full disk", true, "保存失败", "警告", "Language=0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile("language.ini", "[Config]\nLanguage=0\n");
        ModalWatcher boxes;
        {
            std::unique_ptr<FileSizeLimit> full;
            if (c.full)
                full = std::make_unique<FileSizeLimit>(8);
            Action("英语")->trigger();
        }
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(boxes.shown[0].title, c.title);
        EXPECT_NE(ReadFile("language.ini").find(c.stored), std::string::npos) << ReadFile("language.ini");
    }
}

TEST_F(HelpMenu, FilesAndDatabaseNeedAConnect)
{
    Make();
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("never.pfc"));
    Action("导入配置")->trigger();
    Action("导出配置")->trigger();
    Action("从数据库导入")->trigger();
    Action("保存至数据库")->trigger();
    ASSERT_EQ(boxes.shown.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"警告", "请先联机"}, {"警告", "请先联机"}, {"从数据库导入", "请先联机"}, {"保存至数据库", "请先联机"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(boxes.shown[i].title, expected[i].first) << i;
        EXPECT_EQ(boxes.shown[i].text, expected[i].second) << i;
        EXPECT_EQ(boxes.shown[i].icon, QMessageBox::Warning) << i;
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[i])) << i << ": " << boxes.shown[i].width;
    }
    EXPECT_FALSE(std::filesystem::exists(Path("never.pfc")));
}

TEST_F(HelpMenu, ExportWithoutBoardsWritesTheFileAndTheOffsetsInHundredths)
{
    Make();
    ConnectWithoutBoard();
    ASSERT_TRUE(EkParaSetter::GetInstance()->SetInkGroupYOffset({-0.015, 2.349, 10, 0, -7.5, 0.009}));

    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("saved.pfc"));
    Action("导出配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导出成功"});
    EXPECT_EQ(boxes.shown[0].title, "提示");
    EXPECT_TRUE(std::filesystem::exists(Path("saved.pfc")));
    EXPECT_EQ(GetParamInt32Array("align.inkGroup.yOffset"), (std::vector<int32_t>{-1, 234, 1000, 0, -750, 0}));

    // Only the configuration suffix counts, in any case.
    boxes.shown.clear();
    boxes.fileAnswer = QString::fromStdString(Path("other.json"));
    Action("导出配置")->trigger();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(std::filesystem::exists(Path("other.json")));
    boxes.fileAnswer = QString::fromStdString(Path("UPPER.PFC"));
    Action("导出配置")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"导出成功"});
    EXPECT_TRUE(std::filesystem::exists(Path("UPPER.PFC")));
}

// A name typed without a suffix is saved as a configuration file under that
// name and ".pfc"; the box tells the success as a success, with room for its
// title.
TEST_F(HelpMenu, ExportGivesANameWithoutSuffixThePfcSuffix)
{
    Make();
    ConnectWithoutBoard();
    const struct {
        const char* typed;
        const char* written;
    } cases[] = {
        {"two.pfc", "two.pfc"},
        {"plain", "plain.pfc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ModalWatcher boxes;
        boxes.fileAnswer = QString::fromStdString(Path(c.typed));
        Action("导出配置")->trigger();
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导出成功"});
        EXPECT_EQ(boxes.shown[0].title, "提示");
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information) << "success, not a warning";
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << "wide enough for its title beside a title bar's buttons";
        EXPECT_TRUE(boxes.shown[0].textWhole);
        EXPECT_TRUE(std::filesystem::exists(Path(c.written)));
        EXPECT_FALSE(c.typed != std::string(c.written) && std::filesystem::exists(Path(c.typed)));
    }
    // What was written is a configuration file that the import takes.
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("plain.pfc"));
    Action("导入配置")->trigger();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"导入成功"});
}

TEST_F(HelpMenu, ImportRestoresTheValuesAndReplacesTheLeadingOffsets)
{
    Make();
    ConnectWithoutBoard();
    // A file from a console whose settings held four ink groups.
    ASSERT_TRUE(SetParamValue("print.speed", 1));
    ASSERT_TRUE(SetParamInt32Array("align.inkGroup.yOffset", {100, 200, 300, 450}));
    std::string four = Path("FOUR.PFC");
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", four));

    EkParaSetter* setter = EkParaSetter::GetInstance();
    ASSERT_TRUE(setter->SetInkGroupYOffset({9, 9, 9, 9, 9, 9}));
    ASSERT_TRUE(setter->Save());
    ASSERT_TRUE(SetParamValue("print.speed", 3));
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(four);
    Action("导入配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导入成功"});
    EXPECT_EQ(boxes.shown[0].title, "提示");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information) << "success, not a warning";
    EXPECT_TRUE(HoldsItsTitle(boxes.shown[0])) << "wide enough for its title beside a title bar's buttons";
    EXPECT_TRUE(boxes.shown[0].textWhole);
    EXPECT_EQ(GetParamInt("print.speed"), 1);
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{1, 2, 3, 4.5, 9, 9}));
    ASSERT_TRUE(setter->Load());
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{1, 2, 3, 4.5, 9, 9})) << "saved to its document";

    // A file of another kind is passed over without a word.
    testsupport::WriteFile(Path("a.json"), ReadFile(four));
    ASSERT_TRUE(SetParamValue("print.speed", 3));
    boxes.shown.clear();
    boxes.fileAnswer = QString::fromStdString(Path("a.json"));
    Action("导入配置")->trigger();
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(GetParamInt("print.speed"), 3);

    // A file that is no value document.
    testsupport::WriteFile(Path("broken.pfc"), "not a parameter value document");
    boxes.fileAnswer = QString::fromStdString(Path("broken.pfc"));
    Action("导入配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导入失败"});
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
}

// Offsets the print settings file cannot take are no success: the import
// says so, no 导入成功, and the settings keep what the file holds (nothing a
// later save could write). With the file written the import is a success.
TEST_F(HelpMenu, ImportWhoseOffsetsCannotBeStoredSaysSo)
{
    Make();
    ConnectWithoutBoard();
    ASSERT_TRUE(SetParamInt32Array("align.inkGroup.yOffset", {100, 200}));
    std::string file = Path("two.pfc");
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", file));

    enum class Fault { None, Folder, DiskFull };
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {{"the settings written", Fault::None},
                 {"a folder in the settings file's place", Fault::Folder},
                 {"a full disk", Fault::DiskFull}};
    EkParaSetter* setter = EkParaSetter::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("json/para.json");
        ASSERT_TRUE(setter->SetInkGroupYOffset({9, 9, 9, 9, 9, 9}));
        ASSERT_TRUE(setter->Save());
        const std::string before = ReadFile("json/para.json");
        if (c.fault == Fault::Folder) {
            std::filesystem::remove("json/para.json");
            std::filesystem::create_directory("json/para.json");
        }
        ModalWatcher boxes;
        boxes.fileAnswer = QString::fromStdString(file);
        {
            std::unique_ptr<FileSizeLimit> full;
            if (c.fault == Fault::DiskFull)
                full = std::make_unique<FileSizeLimit>(8);
            Action("导入配置")->trigger();
        }
        if (c.fault == Fault::None) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"导入成功"});
            EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{1, 2, 9, 9, 9, 9}));
            continue;
        }
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导入失败,保存参数失败"});
        EXPECT_EQ(boxes.shown[0].title, "警告");
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
        EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{9, 9, 9, 9, 9, 9})) << "as the file holds";
        if (c.fault == Fault::Folder)
            EXPECT_TRUE(std::filesystem::is_directory("json/para.json"));
        else
            EXPECT_EQ(ReadFile("json/para.json"), before);
    }
}

// The import's failure to keep the offsets is a warning under the warning's
// title in each of the console's languages, its box as wide as its text
// needs: the English text was cut at the box's edge.
TEST_F(HelpMenu, TheImportsFailureToKeepTheOffsetsShowsItsWholeTextInEachLanguage)
{
    Make();
    ConnectWithoutBoard();
    ASSERT_TRUE(SetParamInt32Array("align.inkGroup.yOffset", {100, 200}));
    std::string file = Path("two.pfc");
    ASSERT_TRUE(g_paramMgr.SaveToWarehouse("File", file));
    // A folder in the settings file's place.
    std::filesystem::remove("json/para.json");
    std::filesystem::create_directory("json/para.json");
    const struct {
        const char* qm; // nullptr: the source texts
        const char* title;
        const char* text;
    } cases[] = {
        {nullptr, "警告", "导入失败,保存参数失败"},
        {":/en_us.qm", "Warning", "Import failed: could not save the parameters"},
        {":/zh_hk.qm", "警告", "匯入失敗,儲存參數失敗"},
    };
    // Its first use registers the compiled translations.
    MyQTranslator::GetInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qm == nullptr ? "source" : c.qm);
        QTranslator translator;
        if (c.qm != nullptr) {
            ASSERT_TRUE(translator.load(QString::fromLatin1(c.qm)));
            ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        }
        ModalWatcher boxes;
        boxes.fileAnswer = QString::fromStdString(file);
        Action("导入配置")->trigger();
        QCoreApplication::removeTranslator(&translator);
        ASSERT_EQ(boxes.Texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(boxes.shown[0].title, c.title);
        EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(boxes.shown[0].textWhole) << "its text's label is " << boxes.shown[0].textWidth << " wide";
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[0]));
    }
}

TEST_F(HelpMenu, ImportSendsEveryFlatbedAndNamesTheOneThatRefused)
{
    Make();
    ConnectWithoutBoard();
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("two.pfc"));
    Action("导出配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导出成功"});

    // The boards now answer; the second flatbed refuses its parameters.
    SetTempParamValue("debug.flag.no-board", 0);
    g_paramMgr.CloneBox(1);
    configtest::FakeBoard board;
    EkParamSender::SetNetSender(std::make_unique<BoxRefusingSender>(&board, 1));
    boxes.shown.clear();
    Action("导入配置")->trigger();
    ASSERT_EQ(boxes.shown.size(), 1u) << "no success box";
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].text, "台板2导入失败,保存到下位机失败");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
    ASSERT_FALSE(board.sent.empty());
    EXPECT_EQ(board.sent.front(), "PrintParams.Write.Send");
    EXPECT_EQ(board.boxes.back(), 1) << "the second flatbed was tried";
}

// An export whose reads the board refuses writes nothing and says so under
// the failures' title.
TEST_F(HelpMenu, AnExportWhoseReadsTheBoardRefusesIsAWarning)
{
    Make();
    ConnectWithoutBoard();
    SetTempParamValue("debug.flag.no-board", 0);
    // Kept past the case: the sender stays installed.
    static configtest::FakeBoard board;
    EkParamSender::SetNetSender(std::make_unique<BoxRefusingSender>(&board, 0));
    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("refused.pfc"));
    Action("导出配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"读取参数失败"});
    EXPECT_EQ(boxes.shown[0].title, "警告");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Warning);
    EXPECT_FALSE(std::filesystem::exists(Path("refused.pfc")));
}

TEST_F(HelpMenu, ParameterBlocksGoToThePrinterInOrder)
{
    Make();
    const std::vector<std::string> blocks = {
        "PrintParams.Write.Send",   "AlignParams.Write.Send", "AdvParams.Write.Send", "UvLamp.Write.Left.Start",
        "UvLamp.Write.Left.End",    "UvLamp.Write.Right.Start", "UvLamp.Write.Right.End", "UvLamp.Write.Offset",
        "Nozzle.Type.Write.Send"};
    g_paramMgr.CloneBox(1);
    struct Case {
        int machineType;
        bool lampPosition;
    };
    for (const Case& c : {Case{2, true}, Case{3, true}, Case{4, false}, Case{1, false}}) {
        SCOPED_TRACE(c.machineType);
        SetTempParamValue("tmp.machine.type", c.machineType);
        configtest::FakeBoard board;
        EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&board));
        EXPECT_TRUE(window->SaveParamsToPrinter(1));
        std::vector<std::string> expected = blocks;
        if (c.lampPosition)
            expected.push_back("UvLamp.Set.Pos");
        EXPECT_EQ(board.sent, expected);
        // Every block of box 1 but the nozzle types, which are the machine's.
        std::vector<int> boxes(expected.size(), 1);
        boxes[8] = 0;
        EXPECT_EQ(board.boxes, boxes);
    }

    testsupport::MessageCapture log;
    configtest::FakeBoard board;
    board.silent.insert("AlignParams.Write.Send");
    EkParamSender::SetNetSender(std::make_unique<configtest::FakeBoardSender>(&board));
    EXPECT_FALSE(window->SaveParamsToPrinter(0));
    EXPECT_EQ(board.sent, (std::vector<std::string>{"PrintParams.Write.Send", "AlignParams.Write.Send"}));
    EXPECT_TRUE(log.Has(QtCriticalMsg, "AlignParams.Write.Send failed!"));
}

TEST_F(HelpMenu, DatabaseKeepsTheValuesUnderThePrinterAddress)
{
    Make();
    ConnectWithoutBoard();
    ModalWatcher boxes;
    ASSERT_TRUE(SetParamValue("print.speed", 2));
    Action("保存至数据库")->trigger();
    ASSERT_TRUE(SetParamValue("print.speed", 4));
    Action("从数据库导入")->trigger();
    EXPECT_EQ(GetParamInt("print.speed"), 2);
    // Each tells its success, under its own title.
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, "保存至数据库");
    EXPECT_EQ(boxes.shown[0].text, "保存至数据库成功");
    EXPECT_EQ(boxes.shown[0].icon, QMessageBox::Information);
    EXPECT_EQ(boxes.shown[1].title, "从数据库导入");
    EXPECT_EQ(boxes.shown[1].text, "从数据库导入成功");
    EXPECT_EQ(boxes.shown[1].icon, QMessageBox::Information);
    boxes.shown.clear();

    // A file where the database's folder belongs: nothing stored or read.
    std::filesystem::remove_all("db");
    WriteFile("db", "a file, not the database folder");
    Action("保存至数据库")->trigger();
    Action("从数据库导入")->trigger();
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_EQ(boxes.shown[0].title, "保存至数据库");
    EXPECT_EQ(boxes.shown[0].text, "保存至数据库失败");
    EXPECT_EQ(boxes.shown[1].title, "从数据库导入");
    EXPECT_EQ(boxes.shown[1].text, "从数据库导入失败");
}

// Settings of 9,999 ink groups: one for each two-decimal offset from 0.01 to
// 99.99 mm.
class EveryTwoDecimalOffset : public HelpMenu {
protected:
    static constexpr int kOffsets = 9999;
    void PrepareFolder() override
    {
        HelpMenu::PrepareFolder();
        QJsonObject para = configtest::ReadJsonFile("json/para.json");
        QJsonObject print = para["PrintPara"].toObject();
        QJsonArray zeros;
        for (int i = 0; i < kOffsets; ++i)
            zeros.append(0);
        print["inkGroupYOffset"] = zeros;
        para["PrintPara"] = print;
        WriteFile("json/para.json", QJsonDocument(para).toJson().toStdString());
    }
};

// An offset typed with two decimals leaves in the file as its own number of
// hundredths and comes back as the value typed: a cut product would write
// 573 of them one hundredth low (0.29 as 28), and an import would then
// bring back 0.28.
TEST_F(EveryTwoDecimalOffset, SurvivesExportAndImportUnchanged)
{
    Make();
    ConnectWithoutBoard();
    // As typed: the text read as a number, never a product or a quotient.
    std::vector<double> typed;
    std::vector<int32_t> hundredths;
    for (int k = 1; k <= kOffsets; ++k) {
        typed.push_back(QString("%1.%2").arg(k / 100).arg(k % 100, 2, 10, QChar('0')).toDouble());
        hundredths.push_back(k);
    }
    ASSERT_EQ(typed[28], 0.29);
    ASSERT_EQ(typed[56], 0.57);
    ASSERT_EQ(typed[112], 1.13);
    EkParaSetter* setter = EkParaSetter::GetInstance();
    ASSERT_TRUE(setter->SetInkGroupYOffset(typed));

    ModalWatcher boxes;
    boxes.fileAnswer = QString::fromStdString(Path("offsets.pfc"));
    Action("导出配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导出成功"});
    const std::vector<int32_t> written = GetParamInt32Array("align.inkGroup.yOffset");
    ASSERT_EQ(written.size(), hundredths.size());
    std::vector<std::string> low;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (written[i] != hundredths[i])
            low.push_back(std::to_string(typed[i]) + " as " + std::to_string(written[i]));
    }
    EXPECT_TRUE(low.empty()) << low.size() << " offsets written wrong, the first " << low.front();

    ASSERT_TRUE(setter->SetInkGroupYOffset(std::vector<double>(kOffsets, 0.0)));
    ASSERT_TRUE(SetParamInt32Array("align.inkGroup.yOffset", {}));
    boxes.shown.clear();
    Action("导入配置")->trigger();
    ASSERT_EQ(boxes.Texts(), std::vector<std::string>{"导入成功"});
    const std::vector<double> back = setter->GetInkGroupYOffset();
    ASSERT_EQ(back.size(), typed.size());
    std::vector<std::string> changed;
    for (std::size_t i = 0; i < back.size(); ++i) {
        if (back[i] != typed[i])
            changed.push_back(std::to_string(typed[i]) + " came back as " + std::to_string(back[i]));
    }
    EXPECT_TRUE(changed.empty()) << changed.size() << " offsets changed, the first " << changed.front();
}

TEST_F(HelpMenu, DeviceDetailsOpenModally)
{
    Make();
    ModalWatcher boxes;
    Action("设备详情")->trigger();
    EXPECT_EQ(boxes.dialogClasses, std::vector<std::string>{"equipmentDetails"});
}

} // namespace
