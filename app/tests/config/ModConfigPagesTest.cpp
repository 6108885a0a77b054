// The head, ink-group and print-mode pages of the configuration dialog: how
// their tables are filled on each show, and what each save button stores,
// sends and reports.
#include "modConfigDialog.h"

#include "ConfigTestUtil.h"
#include "EkInkGroups.h"
#include "EkStartupTables.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QJsonArray>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTranslator>

#include <filesystem>

namespace {

using namespace configtest;
using Table = std::vector<std::vector<int>>;

// Builds a byte block from a list of numbers, one byte per number. The cast keeps the low 8 bits,
// so 0x27 stays 0x27 while 256 would become 0. Appending byte by byte keeps zero bytes, which a C
// string would end at.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray bytes;
    for (int v : values)
        bytes.append(static_cast<char>(v));
    return bytes;
}

// What a view shows: its model's display texts, row by row.
std::vector<std::vector<std::string>> Shown(QTableView* view)
{
    std::vector<std::vector<std::string>> rows;
    // A view without a model gives an empty list, just as a model without rows does. A test that
    // must tell the two apart has to look at model() itself.
    QAbstractItemModel* model = view->model();
    if (model == nullptr)
        return rows;
    for (int r = 0; r < model->rowCount(); ++r) {
        std::vector<std::string> row;
        // data() without a role asks for the display text. A cell the model has nothing for turns
        // into "", so a missing cell and an empty text look the same here.
        for (int c = 0; c < model->columnCount(); ++c)
            row.push_back(model->data(model->index(r, c)).toString().toStdString());
        rows.push_back(row);
    }
    return rows;
}

// Reaches the dialog's widgets by object name, so renaming a widget in the dialog breaks these
// tests at run time and not when they are compiled.
class PagesTest : public ConfigTest {
protected:
    QTableView* View(modConfigDialog& dialog, const char* name) { return Child<QTableView>(dialog, name); }
    void Click(modConfigDialog& dialog, const char* name) { Child<QPushButton>(dialog, name)->click(); }
    // Writes through the model with the edit role, the way an in-place editor commits a cell. The
    // ASSERTs leave this helper alone and not the calling test, which goes on after a failed edit.
    static void Edit(QTableView* view, int row, int column, const QVariant& value)
    {
        ASSERT_NE(view->model(), nullptr);
        ASSERT_TRUE(view->model()->setData(view->model()->index(row, column), value, Qt::EditRole));
    }
};

// The board count, the head count and the print mode have to be in place before the dialog is
// shown, because the tables are filled by the show.
TEST_F(PagesTest, TheSocketTablesFollowTheBoardsTheHeadsAndThePrintMode)
{
    struct Case {
        const char* what;
        int boards;
        int heads;
        QJsonArray order; // empty: the print mode has none
        Table boardHeads;
        std::vector<std::vector<std::string>> shownOrder;
    };
    // In the first case {0, 1} is shorter than the 4 heads, so it is filled up with -1 to {0, 1,
    // -1, -1} and repeated for the second board. In the third, the first row already has 3 entries
    // and sets three columns, so the second row {3} shows two blanks and no -1.
    const Case cases[] = {
        {"short first row, two boards", 2, 4, QJsonArray{QJsonArray{0, 1}}, {{4}, {4}},
         {{"0", "1", "-1", "-1"}, {"0", "1", "-1", "-1"}}},
        {"no board still gives a row", 0, 1, QJsonArray{QJsonArray{5, 6, 7}}, {{1}}, {{"5", "6", "7"}}},
        {"a later row shorter than the first", 2, 3, QJsonArray{QJsonArray{0, 1, 2}, QJsonArray{3}}, {{3}, {3}},
         {{"0", "1", "2"}, {"3", "", ""}}},
        {"no order in the print mode", 1, 4, QJsonArray{}, {{4}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxWatcher boxes;
        ASSERT_TRUE(SetParamValue("curr.board.count", c.boards));
        ASSERT_TRUE(SetParamValue("curr.board.head.count", c.heads));
        // An empty order means that the key is absent from the print mode, not that it holds an
        // empty array, so it goes into the list of keys to drop.
        if (c.order.isEmpty())
            EditPrintMode({}, {"boardHeadOrder"});
        else
            EditPrintMode({{"boardHeadOrder", c.order}});
        modConfigDialog dialog(nullptr);
        dialog.show();
        // g_modBoardHeads is global and outlives each case's dialog. The second case expects {{1}}
        // right after {{4}, {4}}, so a show has to replace the old rows and not add to them.
        EXPECT_EQ(g_modBoardHeads, c.boardHeads);
        EXPECT_EQ(Shown(View(dialog, "boardHeadOrderTableView")), c.shownOrder);
        // Shown() gives the same empty list for a table with no rows. This pins the stronger rule
        // that without an order the view gets no model.
        if (c.order.isEmpty()) {
            EXPECT_EQ(View(dialog, "boardHeadOrderTableView")->model(), nullptr);
        }
        EXPECT_TRUE(boxes.shown.empty());
    }
}

TEST_F(PagesTest, EachShowRefillsTheTablesFromTheirSources)
{
    BoxWatcher boxes;
    ASSERT_TRUE(SetParamValue("curr.board.count", 1));
    EditPrintMode({{"formatSetting", QJsonArray{1, 2, 3}}});
    modConfigDialog dialog(nullptr);
    dialog.show();

    QTableView* format = View(dialog, "formatSettingtableView");
    EXPECT_EQ(Shown(format), (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));
    // Sections are numbered from 0 but labelled from 1, so column 1 reads 值2 and row 0 reads 位1.
    EXPECT_EQ(format->model()->headerData(1, Qt::Horizontal).toString().toStdString(), "值2");
    EXPECT_EQ(format->model()->headerData(0, Qt::Vertical).toString().toStdString(), "位1");
    EXPECT_EQ(View(dialog, "boardHeadstableView")->model()->headerData(0, Qt::Horizontal).toString().toStdString(),
              "插座数1");
    QTableView* yOffsets = View(dialog, "inkGroupYOffsetTableView");
    EXPECT_EQ(Shown(yOffsets), (std::vector<std::vector<std::string>>{{"0", "0", "0", "0"}}));
    EXPECT_FALSE(yOffsets->isEnabled());
    EXPECT_FALSE(View(dialog, "headXOffsetTableView")->isEnabled());

    // Unsaved edits go with the next show; the stored values come back.
    Edit(format, 0, 1, 9);
    // The view is disabled, yet the edit goes through: Edit() talks to the model, which does not
    // look at the view's state. The value 2.5 is there to be thrown away by the second show.
    Edit(yOffsets, 0, 0, 2.5);
    // An edit reaches the global table at once, before any save, which is why the next show has to
    // read the stored values again.
    EXPECT_EQ(g_modFormatSetting, (Table{{1, 9, 3}}));
    dialog.hide();
    dialog.show();
    // The view pointer is kept across the two shows but its model is not: Shown() asks for the
    // model afresh, so it does not matter if the show has put a new one in place.
    EXPECT_EQ(Shown(format), (std::vector<std::vector<std::string>>{{"1", "2", "3"}}));
    EXPECT_EQ(g_modInkGroupYOffset, (std::vector<std::vector<double>>{{0, 0, 0, 0}}));
    EXPECT_TRUE(boxes.shown.empty());
}

// A translation of the ink-group header: the name alone, as it was
// translated, and the numbered header with its number's place.
class InkGroupTerms : public QTranslator {
public:
    // The base class counts as empty until a translation is loaded, and installTranslator()
    // returns false for an empty translator without announcing a language change. The texts here
    // are in code, so this has to say that there are some.
    bool isEmpty() const override { return false; }
    QString translate(const char*, const char* source, const char*, int) const override
    {
        const QString text = QString::fromUtf8(source);
        if (text == QStringLiteral("墨水组"))
            return QStringLiteral("Ink Groups");
        if (text == QStringLiteral("墨水组%1"))
            return QStringLiteral("Ink Group %1");
        // A null string means "not translated", and Qt then falls back to other translators or the
        // source text. The rest of the dialog therefore stays Chinese.
        return QString();
    }
};

// The ink-group headers are one translated text with the group's number in
// it ("Ink Group 1", never "Ink Groups1"); in Chinese they read as before.
TEST_F(PagesTest, InkGroupHeadersAreTranslatedWithTheirNumber)
{
    BoxWatcher boxes;
    ASSERT_TRUE(SetParamValue("curr.board.count", 1));
    modConfigDialog dialog(nullptr);
    dialog.show();
    QAbstractItemModel* chinese = View(dialog, "inkGroupYOffsetTableView")->model();
    ASSERT_NE(chinese, nullptr);
    ASSERT_EQ(chinese->columnCount(), 4);
    EXPECT_EQ(chinese->headerData(3, Qt::Horizontal).toString().toStdString(), "墨水组4");
    dialog.hide();

    InkGroupTerms english;
    // Installed while the dialog is hidden, so the headers read below are those in place after a
    // fresh show under the translation.
    QCoreApplication::installTranslator(&english);
    dialog.show();
    QAbstractItemModel* model = View(dialog, "inkGroupYOffsetTableView")->model();
    // The texts are collected first and compared after the translator is gone. A missing model
    // ends the loop at once and leaves an empty list, which fails the comparison without a null
    // access.
    std::vector<std::string> headers;
    for (int c = 0; model != nullptr && c < model->columnCount(); ++c)
        headers.push_back(model->headerData(c, Qt::Horizontal).toString().toStdString());
    QCoreApplication::removeTranslator(&english);
    EXPECT_EQ(headers, (std::vector<std::string>{"Ink Group 1", "Ink Group 2", "Ink Group 3", "Ink Group 4"}));
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PagesTest, PrintModeTablesAreWrittenToThePrintModeFile)
{
    BoxWatcher boxes;
    // With one board each table has a single row, which the file stores as a flat array: {1, 2, 3}
    // and not {{1, 2, 3}}.
    ASSERT_TRUE(SetParamValue("curr.board.count", 1));
    EditPrintMode({{"formatSetting", QJsonArray{1, 2, 3}}, {"boardHeads", QJsonArray{4}}});
    modConfigDialog dialog(nullptr);
    dialog.show();

    // The data format page is locked until the edit-unlock shortcut.
    Click(dialog, "formatSettingBtn");
    EXPECT_TRUE(boxes.shown.empty());
    // The key goes to the dialog itself and not to the button or the table. The edit and the
    // second click below depend on it.
    QTest::keyClick(&dialog, Qt::Key_U, Qt::ControlModifier);
    Edit(View(dialog, "formatSettingtableView"), 0, 2, 7);
    Click(dialog, "formatSettingBtn");
    EXPECT_EQ(ReadJsonFile(PrintModeFile()).value("formatSetting").toArray(), (QJsonArray{1, 2, 7}));

    // The socket page is never offered; its save still works when called.
    Edit(View(dialog, "boardHeadstableView"), 0, 0, 2);
    // The slot is called by its name through the meta-object. invokeMethod() returns false when no
    // such slot exists, so the ASSERT also catches a renamed slot.
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "on_boardHeadsBtn_clicked"));
    EXPECT_EQ(ReadJsonFile(PrintModeFile()).value("boardHeads").toArray(), (QJsonArray{2}));
    // Three saves were tried and two are reported: the click made before the unlock adds no box.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"修改成功", "修改成功"}));
}

TEST_F(PagesTest, APrintModeTableThatIsNotStoredIsNotReportedAsSaved)
{
    BoxWatcher boxes;
    // One row of sockets per board, while the print mode keeps a single row.
    ASSERT_TRUE(SetParamValue("curr.board.count", 2));
    EditPrintMode({{"boardHeads", QJsonArray{4}}});
    // The raw text is kept, not the parsed values, so that even a rewrite with the same content in
    // another layout would be noticed.
    const std::string before = ReadFile(PrintModeFile());
    modConfigDialog dialog(nullptr);
    dialog.show();
    // Row 1 exists because there are two boards. The edited table is {{4}, {2}}, which does not
    // fit the single stored row, so the save has to fail as a whole.
    Edit(View(dialog, "boardHeadstableView"), 1, 0, 2);
    ASSERT_TRUE(QMetaObject::invokeMethod(&dialog, "on_boardHeadsBtn_clicked"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"保存失败"});
    EXPECT_EQ(ReadFile(PrintModeFile()), before);
}

TEST_F(PagesTest, InkGroupYOffsetsAreSavedInThePrintSettings)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    dialog.show();
    // The edit hits column 1, so the stored row becomes {0, 3, 0, 0}: the groups that were not
    // edited are written as well.
    Edit(View(dialog, "inkGroupYOffsetTableView"), 0, 1, 3.0);
    Click(dialog, "inkGroupYOffsetBtn");
    EXPECT_EQ(ReadJsonFile("json/para.json").value("PrintPara").toObject().value("inkGroupYOffset").toArray(),
              (QJsonArray{0, 3, 0, 0}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"修改成功"});

    // A row the settings refuse, and settings that cannot be written, are
    // reported as failures.
    boxes.Clear();
    // The fifth number is pushed straight into the global row, since Edit() can change cells but
    // not add a column. It is taken off again so that the next failure has one cause, the file.
    // front() needs the row that the show above has made.
    g_modInkGroupYOffset.front().push_back(1.0);
    Click(dialog, "inkGroupYOffsetBtn");
    g_modInkGroupYOffset.front().pop_back();
    // A folder with the file's name cannot be opened for writing as a file. The file has to be
    // removed first, because create_directory() does not replace it.
    std::filesystem::remove("json/para.json");
    std::filesystem::create_directory("json/para.json");
    Click(dialog, "inkGroupYOffsetBtn");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"保存失败", "保存失败"}));

    // Without a row there is nothing to save and nothing is said.
    boxes.Clear();
    g_modInkGroupYOffset.clear();
    Click(dialog, "inkGroupYOffsetBtn");
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(PagesTest, InkGroupsAreFourColourCodesPerGroupAndTwoGroupsAtLeast)
{
    const std::vector<uint8_t> orders = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        std::vector<uint8_t> bytes;
        int heads;
        std::vector<std::string> groups;
    };
    // The number of groups is the head count but at least 2, and each takes 4 bytes. Heads 0 and 1
    // both give two groups from the first 8 bytes; 5 heads would need 20 bytes and there are 16,
    // so the result is empty and not cut short. The all-zero groups are spelled with a length,
    // because a literal of zero bytes would end up as an empty string.
    const Case cases[] = {
        {orders, 1, {"\x01\x02\x03\x04", "\x05\x06\x07\x08"}},
        {orders, 0, {"\x01\x02\x03\x04", "\x05\x06\x07\x08"}},
        {orders, 3, {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c"}},
        {orders, 4, {"\x01\x02\x03\x04", "\x05\x06\x07\x08", "\x09\x0a\x0b\x0c", "\x0d\x0e\x0f\x10"}},
        {orders, 5, {}},                                  // 16 bytes do not hold five groups
        {{1, 2, 3, 4, 5, 6, 7}, 1, {}},                   // nor two
        {{0, 0, 0, 0, 0, 0, 0, 0}, 2, {std::string(4, '\0'), std::string(4, '\0')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, " << c.heads << " heads");
        EXPECT_EQ(BuildInkGroups(c.bytes, c.heads), c.groups);
    }
}

TEST_F(PagesTest, TheInkOrderSaveSendsTheBlockThenTheInkGroupsAndReportsEachFailure)
{
    ASSERT_TRUE(SetParamValue("adv.ink.orders", Bytes({1, 2, 3, 4, 5, 6, 7, 8})));
    {
        BoxWatcher boxes;
        modConfigDialog dialog(nullptr);
        // Changed after the dialog exists, so that it is recorded as a pending edit. The value set
        // before the dialog is the one it starts from.
        ASSERT_TRUE(SetParamValue("adv.ink.orders", Bytes({4, 3, 2, 1, 5, 6, 7, 8})));
        board->silent = {"AdvParams.Write.Send"};
        testsupport::MessageCapture log;
        Click(dialog, "headColorInkGroupOrderBtn");
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"保存参数失败"});
        // The absence of this message shows that the second step was not tried: with no board link
        // an attempt would log it, as the next part does.
        EXPECT_FALSE(log.Has(QtCriticalMsg, "CmdSender::GetInstance()->SaveInkGroupColors failed"))
            << "no ink groups after a failed block";
        EXPECT_TRUE(Child<QPushButton>(dialog, "headColorInkGroupOrderUndoBtn")->isEnabled());
    }
    {
        // The block goes; the ink groups find no board link.
        BoxWatcher boxes;
        modConfigDialog dialog(nullptr);
        // The parameter still holds 4, 3, 2, 1 from the part above, so setting 1, 2, 3, 4 is a
        // real change for this new dialog.
        ASSERT_TRUE(SetParamValue("adv.ink.orders", Bytes({1, 2, 3, 4, 5, 6, 7, 8})));
        board->silent.clear();
        board->sent.clear();
        testsupport::MessageCapture log;
        Click(dialog, "headColorInkGroupOrderBtn");
        EXPECT_EQ(board->sent, std::vector<std::string>{"AdvParams.Write.Send"});
        EXPECT_EQ(board->Value("adv.ink.orders").toByteArray().left(8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"保存颜色失败"});
        EXPECT_TRUE(log.Has(QtCriticalMsg, "CmdSender::GetInstance()->SaveInkGroupColors failed"));
        // The block has reached the board, but the save as a whole failed, so the edit stays
        // pending and can be saved again.
        EXPECT_TRUE(Child<QPushButton>(dialog, "headColorInkGroupOrderBtn")->isEnabled());
    }
}

TEST_F(PagesTest, HeadTypesAreReadAndSavedOnTheirOwnButtons)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    // Parameter names count heads from 1 and the combo boxes from 0: h3 belongs to
    // nozzleTypeCombox_2, and h1 below to nozzleTypeCombox_0. The value is set on the board after
    // the dialog is built, so the read button has to fetch it.
    board->Set("nozzle.type.h3", 2);
    Click(dialog, "headTypeReadButton");
    EXPECT_EQ(Child<QComboBox>(dialog, "nozzleTypeCombox_2")->currentData().toInt(), 2);
    EXPECT_TRUE(boxes.shown.empty());

    Child<QComboBox>(dialog, "nozzleTypeCombox_0")->setCurrentIndex(3);
    Click(dialog, "headTypeSaveButton");
    EXPECT_EQ(board->Value("nozzle.type.h1").toInt(), 3);
    EXPECT_FALSE(Child<QPushButton>(dialog, "saveBtn")->isHidden()) << "the print-settings edit stays pending";

    board->silent = {"Nozzle.Type.Write.Send", "Nozzle.Type.Read.Send"};
    Click(dialog, "headTypeSaveButton");
    Click(dialog, "headTypeReadButton");
    // The boxes are not cleared in between, so the first text belongs to the save that worked and
    // the other two to the failed save and the failed read, in click order.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"保存成功", "保存失败", "读取失败"}));
    // Each box is titled by what it tells, and shows its title whole.
    const std::pair<const char*, QMessageBox::Icon> kinds[] = {
        {"提示", QMessageBox::Information}, {"警告", QMessageBox::Warning}, {"警告", QMessageBox::Warning}};
    // The EXPECT above does not stop the test, so the loop is bounded by both lists in case fewer
    // or more boxes came up.
    for (size_t i = 0; i < boxes.shown.size() && i < std::size(kinds); ++i) {
        EXPECT_EQ(boxes.shown[i].title, kinds[i].first) << boxes.shown[i].text;
        EXPECT_EQ(boxes.shown[i].icon, kinds[i].second) << boxes.shown[i].text;
        EXPECT_TRUE(HoldsItsTitle(boxes.shown[i])) << boxes.shown[i].text << ": " << boxes.shown[i].width;
    }
}

TEST_F(PagesTest, TheHeadXOffsetSaveSendsTheAlignmentBlockAndClearsItsButtonsQuietly)
{
    BoxWatcher boxes;
    modConfigDialog dialog(nullptr);
    auto* save = Child<QPushButton>(dialog, "headXOffsetBtn");
    auto* undo = Child<QPushButton>(dialog, "headXOffsetUndoBtn");
    ASSERT_TRUE(SetParamValue("align.head.xOffset", Bytes({0x10, 0x27, 0, 0})));

    // The failure comes first so that the second click can retry the same pending edit without
    // setting it again.
    board->silent = {"AlignParams.Write.Send"};
    save->click();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"保存参数失败"});
    EXPECT_TRUE(save->isEnabled());
    EXPECT_TRUE(undo->isEnabled());

    boxes.Clear();
    board->silent.clear();
    save->click();
    // Unlike the head type save, this one says nothing when it works; the buttons going grey are
    // the only sign checked here.
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_EQ(board->Value("align.head.xOffset").toByteArray().left(4), Bytes({0x10, 0x27, 0, 0}));
}

} // namespace
