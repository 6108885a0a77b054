// The English texts of the UV lamp page and the engineer settings form from
// the compiled en_us translation, and the task table's headers in English,
// which must fit their columns.
#include "EkPrnToBmp.h"
#include "EngineerDlg.h"
#include "MyQTranslator.h"
#include "PrintTaskTableDlg.h"
#include "ResultBox.h"
#include "UvLampDialog.h"
#include "WorkDir.h"
#include "groupCheckDialog.h"
#include "spitDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Texts = std::vector<std::pair<const char*, const char*>>;

// Reads through the property system, so one helper serves labels, buttons and group boxes. A group
// box has no `text` property, which gives an invalid value and leads to its `title`; a `text` that
// exists but is empty is still valid and is returned as it is.
std::string ShownText(QWidget* widget)
{
    const QVariant text = widget->property("text");
    return (text.isValid() ? text : widget->property("title")).toString().toUtf8().toStdString();
}

// Each case installs the compiled translation as start-up does and removes
// it again.
class EnglishTest : public WorkDirTest {
protected:
    // The translation must be in place before a test builds its form, since a form takes its texts
    // while it is being made. If the load fails, the fatal assertion keeps the test's body from
    // running.
    void SetUp() override
    {
        WorkDirTest::SetUp();
        // The first use registers the compiled translations.
        MyQTranslator::GetInstance();
        ASSERT_TRUE(m_compiled.load(QStringLiteral(":/en_us.qm")));
        ASSERT_TRUE(QCoreApplication::installTranslator(&m_compiled));
    }
    // Two of the tests have already removed this translator themselves; a second removal finds
    // nothing and changes nothing. The application object outlives the test, so a translator left
    // installed would reach the next one.
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&m_compiled);
        WorkDirTest::TearDown();
    }
    // Looks up each widget by object name and compares its whole text. A missing widget ends this
    // helper at once, leaving the later pairs unchecked, but the calling test runs on because a
    // fatal assertion only returns from the function it stands in.
    void ExpectTexts(QWidget& form, const Texts& texts)
    {
        for (const auto& [name, english] : texts) {
            auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
            ASSERT_NE(widget, nullptr) << name;
            EXPECT_EQ(ShownText(widget), english) << name;
        }
    }

    // The application keeps only a pointer to an installed translator, so this object has to live
    // as long as the test does.
    QTranslator m_compiled;
};

TEST_F(EnglishTest, TheUvLampPageInEnglish)
{
    UvLampDialog page(nullptr);
    EXPECT_EQ(page.windowTitle(), "Dialog");
    // The comparison is exact, so the blank at the end of "Load All " counts. Several texts are
    // listed under two object names, such as `btnSaveLeftStart` and `btnLeftSaveStart`, because
    // the form holds both widgets.
    ExpectTexts(page, {
        {"label_6", "UV Lamp"}, {"label_7", "Uv Dist(mm)"}, {"pushButton", "Save"},
        {"label", "Left StartPos"}, {"label_2", "Left EndPos"}, {"label_3", "Right StartPos"},
        {"label_4", "Right EndPos"}, {"label_5", "UV Offset"},
        {"btnSaveLeftStart", "Save Left StartPos"}, {"btnLeftSaveStart", "Save Left StartPos"},
        {"btnSaveLeftEnd", "Save Left EndPos"}, {"btnLeftSaveEnd", "Save Left EndPos"},
        {"btnSaveRightStart", "Save Right StartPos"}, {"btnRightSaveStart", "Save Right StartPos"},
        {"btnSaveRightEnd", "Save Right EndPos"}, {"btnRightSaveEnd", "Save Right EndPos"},
        {"btnSaveUvOffset", "Save UV Offset"}, {"btnResetParams", "Erase All"}, {"btnReadAllParams", "Load All "},
        {"btnCarMoveLeft", "Left"}, {"btnCarMoveRight", "Right"}, {"btnCarMoveHome", "Home"},
        {"btnLeftBlink", "Blink Left"}, {"btnRightBlink", "Blink Right"}, {"clickTipsLabel", "saved"},
        {"uvLampEnableCheckbox_RRL", "R_light.R_L.off"}, {"uvLampEnableCheckbox_RLR", "R_light.L_R.off"},
        {"uvLampEnableCheckbox_LRL", "L_light.R_L.off"}, {"uvLampEnableCheckbox_LLR", "L_light.L_R.off"},
        {"uvLampEnableCheckbox_GRL", "gloss.oil.R_L.off"}, {"uvLampEnableCheckbox_GLR", "gloss.oil.L_R.off"},
        {"uvLampEnableReadButton", "read"}, {"uvLampEnableSaveButton", "Save"},
    });
    // These texts sit on no widget of the fresh page, so they are looked up directly by context
    // and source. Without an entry `translate` gives the source back, and the comparison then
    // fails on the Chinese text. The `%1` has to survive the translation, as it is filled in
    // afterwards.
    const Texts messages = {
        {"提示", "Tip"}, {"操作失败", "operation failure"}, {"保存参数失败", "Failed to save parameter"},
        {"保存参数失败%1", "Failed to save parameters (%1)"}, {"读取参数失败", "Failed to read parameter"},
        {"保存成功", "Save OK"},
    };
    for (const auto& [source, english] : messages)
        EXPECT_EQ(QCoreApplication::translate("UvLampDialog", source).toStdString(), english) << source;
}

// The flash-spit dialog's choosers number their boxes inside the
// translation: "Head 1", never "Head1".
TEST_F(EnglishTest, TheFlashSpitChoosersNumberTheirBoxesInEnglish)
{
    const struct {
        const char* button;
        std::vector<std::string> first;
    } choosers[] = {
        {"checkHeadBtn", {"Head 1", "Head 2"}},
        {"checkChanBtn", {"Channel 1", "Channel 2"}},
        {"checkBoardBtn", {"Board 1", "Board 2"}},
    };
    for (const auto& c : choosers) {
        SCOPED_TRACE(c.button);
        spitDialog dialog;
        std::vector<std::string> shown;
        QTimer poll;
        // The chooser is modal and holds `click()` until it closes, so the test cannot read it in
        // the lines after the click. This timer fires inside the chooser's own event loop,
        // collects the box texts and closes it.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* chooser = qobject_cast<groupCheckDialog*>(QApplication::activeModalWidget());
            if (chooser == nullptr)
                return;
            for (QCheckBox* box : chooser->findChildren<QCheckBox*>())
                shown.push_back(box->text().toStdString());
            // Without this the chooser would stay open and `click()` would not return.
            chooser->reject();
        });
        // Has to run before the click, which comes back only when the chooser is closed.
        poll.start(5);
        auto* button = dialog.findChild<QPushButton*>(QString::fromLatin1(c.button));
        ASSERT_NE(button, nullptr);
        button->click();
        poll.stop();
        // Guards the `begin() + 2` below, and fails here if no chooser was seen.
        ASSERT_GE(shown.size(), 2u);
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2), c.first);
    }
}

TEST_F(EnglishTest, TheEngineerSettingsFormInEnglish)
{
    EngineerDlg form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Mech. Align");
    ExpectTexts(form, {
        {"groupBox_2", "Adv. Setting"}, {"label_17", "Blank.dis:"}, {"label_20", "Plat.reset:"},
        {"label_21", "Ignore.blank:"}, {"label_3", "Vol.adjust:"}, {"label_2", "Vol.type:"},
        {"label_10", "White.ink.ratio:"}, {"label_9", "White.ink.num:"}, {"label_5", "White.ink.sequence:"},
        {"label_11", "Gloss.oil.ratio:"}, {"label_19", "Gloss.oil.num:"}, {"label_8", "Gloss.oil.sequence:"},
        {"label", "color.ink.sequence:"}, {"saveAdvanceButton", "Save"}, {"label_18", "mm"},
        {"groupBox_3", "UV lamp control"}, {"L2R_on_pushButton", "L_Light.offset.R_L.On"},
        {"L2R_off_pushButton", "L_Light.offset.R_L.Off"}, {"LampDis_pushButton", "Overall.offset.L_R"},
        {"R2L_on_pushButton", "R_Light.offset.R_L.On"}, {"R2L_off_pushButton", "R_Light.offset.R_L.Off"},
        {"ReadLamp_pushButton", "read"},
        {"groupBox_4", "UV Light switch"}, {"RLampR2LCBX", "R_Light.R_L.Off"}, {"RLampL2RCBX", "R_Light.L_R.Off"},
        {"LLampR2LCBX", "L_Light.R_L.Off"}, {"LLampL2RCBX", "L_Light.L_R.Off"},
        {"VLampR2LCBX", "gloss.oil.R_L.Off"}, {"VLampL2RCBX", "gloss.oil.L_R.Off"}, {"saveUVButton", "Save"},
        {"label_4", "Table width:"}, {"label_6", "Fast paper distance cm:"}, {"label_7", "Fast.paper.speed.ips:"},
        {"saveFlatSetupButton", "Save"},
    });
    // A combo box has neither a `text` nor a `title` property, so `ExpectTexts` cannot check it;
    // its items are read one by one instead.
    for (const char* combo : {"YHomeCBX", "stripBlankCBX"}) {
        auto* box = form.findChild<QComboBox*>(combo);
        ASSERT_NE(box, nullptr) << combo;
        EXPECT_EQ(box->itemText(0), "open") << combo;
        EXPECT_EQ(box->itemText(1), "close") << combo;
    }
    EXPECT_EQ(form.findChild<QComboBox*>("perWCBX")->itemText(0), "100%");
}

// In English the spacing headers come from the shipped term file and are
// longer than their Chinese columns: each visible column that has no
// stretch must hold its header's text.
TEST_F(EnglishTest, TheTaskTableHeadersFitTheirColumns)
{
    // The Chinese round has to come first: it removes the fixture's translator, which is not
    // installed again. The English round therefore gets its words from the shared translator
    // alone.
    const struct {
        bool english;
        const char* paddingX;
        const char* paddingY;
    } cases[] = {
        {false, "水平间距 mm", "垂直间距 mm"},
        {true, "Horizontal spacing mm", "Vertical spacing mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.english ? "English" : "Chinese");
        MyQTranslator& translator = MyQTranslator::GetInstance();
        // The Chinese headers are the table's own, with no translation installed.
        if (!c.english)
            QCoreApplication::removeTranslator(&m_compiled);
        // The term file and the compiled texts must both be loaded before the table is built,
        // because the headers are made in the constructor and `InitTables`.
        if (c.english) {
            translator.SetLang("en_us");
            ASSERT_TRUE(translator.load(QStringLiteral(":/en_us.qm")));
            ASSERT_TRUE(translator.LoadLangFile(PARAMS_LANG_FILE));
            ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        }
        PrintTaskTableDlg table;
        table.InitTables();
        // The headers already hold their words by now. The translator is one shared object, so
        // leaving it installed would carry English into later tests.
        QCoreApplication::removeTranslator(&translator);
        QTableWidget* view = table.GetTaskView();
        EXPECT_EQ(view->horizontalHeaderItem(PrintTaskTableDlg::ColPaddingX)->text().toStdString(), c.paddingX);
        EXPECT_EQ(view->horizontalHeaderItem(PrintTaskTableDlg::ColPaddingY)->text().toStdString(), c.paddingY);

        QHeaderView* header = view->horizontalHeader();
        QFont font = header->font();
        // Bold letters usually run wider than plain ones, so this is the stricter measure.
        font.setBold(true);
        const QFontMetrics metrics(font);
        // The margin applies at both ends of the text: with a margin of 4, a header 150 wide needs
        // a column of at least 158.
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        // The last column on screen is the one that stretches, and it need not be the last of the
        // table. With ten columns of which 8 and 9 are hidden this ends as 7, and columns 0 to 6
        // are checked. If all are hidden it stays -1 and nothing is measured.
        int lastVisible = -1;
        for (int col = 0; col < view->columnCount(); ++col)
            if (!view->isColumnHidden(col))
                lastVisible = col;
        for (int col = 0; col < lastVisible; ++col) {
            if (view->isColumnHidden(col))
                continue;
            const QString text = view->horizontalHeaderItem(col)->text();
            EXPECT_GE(view->columnWidth(col), metrics.horizontalAdvance(text) + margins) << text.toStdString();
        }
        // The form's widths are the least a column gets.
        const int formWidths[] = {200, 200, 120, 100};
        for (int col = 0; col < 4; ++col)
            EXPECT_GE(view->columnWidth(col), formWidths[col]) << col;
    }
}

// A file whose head cannot be read, or whose raster is shorter than its
// head says, is told in the console's language (the head's three numbers
// kept), under the title of the console's failures.
TEST_F(EnglishTest, APreviewFailureSpeaksTheConsolesLanguage)
{
    // Each round below installs its own language, so the fixture's English must not answer for a
    // text that language lacks.
    QCoreApplication::removeTranslator(&m_compiled);
    {
        // 47 bytes is one short of the 48-byte head written for the second file. The inner block
        // closes the file, so its bytes are on disk before the worker reads it.
        QFile file(QStringLiteral("broken.prn"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(47, 'U'));
    }
    {
        // A plain head of 2 rows, 4 colours, 2 bytes a line (16 raster
        // bytes), followed by 15.
        QByteArray head(48, '\0');
        // Pairs of byte offset and value; the bytes not named here stay zero.
        const unsigned char fields[][2] = {{0, 0x55}, {1, 0x55}, {4, 104}, {5, 1}, {8, 104}, {9, 1},
                                           {12, 2},   {16, 2},   {20, 8},  {28, 4}, {30, 1}};
        for (const auto& field : fields)
            head[field[0]] = static_cast<char>(field[1]);
        QFile file(QStringLiteral("short.prn"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file ends up 63 bytes long where its head calls for 48 + 16 = 64, so the head can be
        // read and only the raster falls short.
        file.write(head + QByteArray(15, '\0'));
    }
    const struct {
        const char* qm;
        const char* title;
        const char* head;
        const char* incomplete;
    } cases[] = {
        {":/en_us.qm", "Warning", "File header failure 0,0,0", "Incomplete file"},
        {":/zh_cn.qm", "警告", "文件头读取失败 0,0,0", "文件不完整"},
        {":/zh_hk.qm", "警告", "檔案頭讀取失敗 0,0,0", "檔案不完整"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.qm);
        QTranslator translator;
        ASSERT_TRUE(translator.load(QString::fromLatin1(c.qm)));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
        EkPrnToBmp worker;
        std::vector<std::string> errors;
        // A lambda connected without a receiver object runs directly where the signal is emitted,
        // so no event loop is needed to collect the messages.
        QObject::connect(&worker, &EkPrnToBmp::erroCode,
                         [&errors](const QString& text) { errors.push_back(text.toStdString()); });
        worker.readPrn(QStringLiteral("broken.prn"));
        worker.readPrn(QStringLiteral("short.prn"));
        // Comparing the whole list also proves that each file gives one message and no more, in
        // the order read.
        EXPECT_EQ(errors, (std::vector<std::string>{c.head, c.incomplete}));
        EXPECT_EQ(WarningTitle().toStdString(), c.title);
        // Must happen before the next round, or the languages would pile up and an entry missing
        // from one could be answered by another.
        QCoreApplication::removeTranslator(&translator);
    }
}

} // namespace
