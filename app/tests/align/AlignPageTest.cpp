// The calibration page's form and refresh: the pages that remain, the
// controls' ranges, the flatbed choice, the reference head, the head
// choices, the spacing editors and pages, the colour-registration tables,
// the step values and the edit lock.
#include "AlignTestEnv.h"

#include "AlignDialog.h"
#include "brokenPinsDlg.h"

#include "EkMatrixModel.h"
#include "EkStartupTables.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayoutItem>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTranslator>

namespace {

using namespace aligntest;

// Searches all descendants by object name. A miss is recorded without stopping the test, because a
// helper that returns a value cannot use ASSERT; callers that want to stop check the returned
// pointer themselves.
template <typename T>
T* Child(QWidget& page, const char* name)
{
    T* child = page.findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name;
    return child;
}

std::vector<std::string> Items(QComboBox* combo)
{
    std::vector<std::string> items;
    for (int i = 0; i < combo->count(); ++i)
        items.push_back(combo->itemText(i).toStdString());
    return items;
}

// Disabled tabs count as well, so a title's place in the result is its tab index.
std::vector<std::string> TabTitles(QTabWidget* tabs)
{
    std::vector<std::string> titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles.push_back(tabs->tabText(i).toStdString());
    return titles;
}

// The spin box of a spacing row that the refresh put into a grid cell.
QSpinBox* SpinAt(QGridLayout* grid, int row, int column)
{
    // A filled cell holds a nested layout of exactly two items, the label at 0 and the spin box at
    // 1. An empty cell or one of another shape gives null, so a test can assert on the pointer
    // before reading the editor.
    QLayoutItem* item = grid->itemAtPosition(row, column);
    if (item == nullptr || item->layout() == nullptr || item->layout()->count() != 2)
        return nullptr;
    return qobject_cast<QSpinBox*>(item->layout()->itemAt(1)->widget());
}
// Reads item 0 of the same two-item cell that SpinAt reads item 1 of, so equal coordinates give
// the label and the editor of one head.
QLabel* LabelAt(QGridLayout* grid, int row, int column)
{
    QLayoutItem* item = grid->itemAtPosition(row, column);
    if (item == nullptr || item->layout() == nullptr || item->layout()->count() != 2)
        return nullptr;
    return qobject_cast<QLabel*>(item->layout()->itemAt(0)->widget());
}

void PressKey(QWidget& page, int key, Qt::KeyboardModifiers modifiers)
{
    // sendEvent delivers to the page itself whatever has the focus, and returns only after the
    // handler has run. The event can therefore live on the stack, and the checks may follow at
    // once.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&page, &press);
}

// There is no SetUp here because each test picks its own head count and documents; a test calls
// Prepare before it builds a page. Pages are locals of the test body, so they are destroyed before
// TearDown takes the environment down.
class AlignPage : public ::testing::Test {
protected:
    void Prepare(int heads, const Documents& docs = Documents())
    {
        m_env.SetUp(heads, docs);
    }
    void TearDown() override { m_env.TearDown(); }

    AlignEnv m_env;
};

TEST_F(AlignPage, ConstructionLeavesSevenPagesAndTheFormsRanges)
{
    Prepare(4);
    BoxWatcher boxes;
    AlignDialog page;
    EXPECT_EQ(page.objectName(), QString("AlignDialog"));
    EXPECT_EQ(page.windowTitle(), QString("校准向导"));
    EXPECT_FALSE(page.windowFlags() & Qt::WindowContextHelpButtonHint);

    auto* tabs = Child<QTabWidget>(page, "tabWidget");
    EXPECT_EQ(TabTitles(tabs), (std::vector<std::string>{"机构校准", "双向校准", "步进校准", "头垂直校准", "头水平校准",
                                                          "套色校准", "喷头断针"}));
    EXPECT_EQ(tabs->currentIndex(), 0);
    // The link records what is exchanged with the board. Opening the step page triggers a read, so
    // a tab change signalled during construction could show up here.
    EXPECT_EQ(m_env.link.exchanges.size(), 0u) << "no tab change was reported while building";

    // The page is never shown in this test, so isVisible would be false for every widget. isHidden
    // tells the explicitly hidden ones apart.
    for (const char* name : {"label_bidiCorrect", "label_3", "label_bidiIncorrect", "label_4", "label_5"})
        EXPECT_TRUE(Child<QWidget>(page, name)->isHidden()) << name;
    EXPECT_FALSE(Child<QWidget>(page, "label_stepImg")->isHidden());

    auto* tway = Child<QSpinBox>(page, "TWaySpinBox");
    EXPECT_EQ(tway->minimum(), -127);
    EXPECT_EQ(tway->maximum(), 127);
    auto* step = Child<QSpinBox>(page, "stepSpinBox");
    EXPECT_EQ(step->minimum(), 0);
    EXPECT_EQ(step->maximum(), 200000000);
    auto* fine = Child<QDoubleSpinBox>(page, "stepFineDoubleSpinBox");
    EXPECT_EQ(fine->decimals(), 1);
    EXPECT_DOUBLE_EQ(fine->minimum(), -999);
    EXPECT_DOUBLE_EQ(fine->maximum(), 999);

    // The paper choice shows the parameter's options and follows it.
    auto* paper = Child<QComboBox>(page, "cbxPaperType");
    ASSERT_EQ(paper->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(paper->itemData(i).toInt(), i);
    // Set without a refresh in between: the combo box has to follow the parameter by itself. Item
    // data equals the row, so value 3 selects row 3.
    ASSERT_TRUE(SetParamValue("print.paper.type", 3));
    EXPECT_EQ(paper->currentIndex(), 3);

    // Every print-pattern button is a big one at least 180 wide; only the
    // bidirectional one beside its spin box and head choice is narrower.
    const struct {
        const char* name;
        int minimumWidth;
    } patternButtons[] = {
        {"pushButton_MechanismAlign", 180}, {"pushButton_NozzlesTest", 180},
        {"pushButton_HorizontalLineAlign", 180}, {"pushButton_Interpolation", 180},
        {"pushButton_BidAlign", 150}, {"pushButton_StepAlign", 180},
        {"pushButton_FineStepAlign", 180}, {"pushButton_VertSpacingAlign", 180},
        {"pushButton_VertCoverDots", 180}, {"pushButton_HoriSpacingL", 180},
        {"pushButton_HoriSpacingR", 180}, {"pushButton_ChanAlignL", 180},
        {"pushButton_ChanAlignR", 180},
    };
    for (const auto& button : patternButtons) {
        auto* widget = Child<QPushButton>(page, button.name);
        ASSERT_NE(widget, nullptr) << button.name;
        EXPECT_EQ(widget->minimumWidth(), button.minimumWidth) << button.name;
        EXPECT_TRUE(widget->property("defaultStyle_big").toBool()) << button.name;
    }
    EXPECT_TRUE(Child<QPushButton>(page, "saveStepBtn")->property("defaultStyle_middle").toBool());
    EXPECT_TRUE(Child<QPushButton>(page, "calcStepBtn")->property("defaultStyle_normal").toBool());
    // An unset dynamic property reads as an invalid QVariant, whose toBool is also false. isValid
    // shows that the property was not set at all, rather than set to false.
    EXPECT_FALSE(Child<QPushButton>(page, "saveCutColorBtn")->property("defaultStyle_middle").isValid());
    auto* editor = Child<brokenPinsDlg>(page, "widget_7");
    ASSERT_NE(editor, nullptr);
    // indexOf gives -1 for a widget that is not a tab page, so 6 also proves that the editor sits
    // directly on the last tab.
    EXPECT_EQ(tabs->indexOf(editor->parentWidget()), 6);
}

TEST_F(AlignPage, FlatbedChoiceIsOfferedOnMachineTypeThreeOnly)
{
    Prepare(4);
    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("flatbed.count", 3);
    AlignDialog page;
    page.Refresh();
    auto* flatbeds = Child<QComboBox>(page, "cbFlatbedSerial");
    // The first two flatbeds have names of their own; from the third on the check expects a number
    // counted from 1.
    EXPECT_EQ(Items(flatbeds), (std::vector<std::string>{"右台板", "左台板", "台板3"}));
    EXPECT_EQ(flatbeds->currentIndex(), 0);
    EXPECT_FALSE(Child<QWidget>(page, "gbFlatbed")->isHidden());
    page.Refresh();
    EXPECT_EQ(flatbeds->count(), 3) << "a second refresh adds nothing";

    SetTempParamValue("tmp.machine.type", 1);
    // The first page's list is already filled, so a new page is built: its count of 0 shows that
    // the refresh added nothing for machine type 1, although flatbed.count is still 3.
    AlignDialog other;
    other.Refresh();
    EXPECT_EQ(Child<QComboBox>(other, "cbFlatbedSerial")->count(), 0);
    EXPECT_TRUE(Child<QWidget>(other, "gbFlatbed")->isHidden());
}

TEST_F(AlignPage, ReferenceHeadIsTheFirstWithTheSmallestInkGroupOffset)
{
    // Reference heads are counted from 0 and a tie goes to the earlier head. Six offsets for three
    // heads make two a head, so entries 0, 2 and 4 are compared: 5, 3 and 3 give head 1, and the
    // smaller 0 and 1 in the second groups do not count. Four offsets for three heads make one a
    // head, so 4, 3 and 2 give head 2. No heads at all gives 0.
    const struct {
        int heads;
        std::vector<double> offsets;
        int reference;
    } cases[] = {
        {3, {2.0, 1.0, 1.0}, 1},
        {3, {10000, 20000, 10000}, 0},
        {3, {5, 9, 3, 0, 3, 1}, 1},     // two ink groups a head: the first of each counts
        {4, {7, 6}, 0},                  // fewer offsets than heads: every head reads the first
        {3, {4, 3, 2, 1}, 2},            // one group a head; the offset left over is nobody's
        {0, {1, 2}, 0},
    };
    Prepare(4);
    for (const auto& c : cases) {
        Documents docs;
        docs.inkGroupYOffset = c.offsets;
        // The documents are rewritten for every case and the function is called without a page, so
        // its answer has to come from the present documents and head count, not from a value kept
        // from an earlier call.
        WriteDocuments(docs);
        SetParamValue("curr.board.head.count", c.heads);
        EXPECT_EQ(AlignDialog::GetReferenceHead(), c.reference) << c.heads << " heads, first offset " << c.offsets[0];
    }
}

TEST_F(AlignPage, HeadChoicesLeaveTheReferenceHeadOutOfTheSpacingChoices)
{
    Documents docs;
    // The smallest offset, 2, stands at index 1, which makes the head labelled 2 the reference.
    docs.inkGroupYOffset = {5, 2, 3, 4};
    Prepare(4, docs);
    AlignDialog page;
    page.Refresh();
    // The labels keep the real head numbers, so from the reference head on a row no longer equals
    // the head index: row 1 is head 3 here. Anything that turns a chosen row back into a head must
    // allow for that gap.
    const std::vector<std::string> others = {"喷头1", "喷头3", "喷头4"};
    const std::vector<std::string> all = {"喷头1", "喷头2", "喷头3", "喷头4"};
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbHoriHeadSelectLeft")), others);
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbHoriHeadSelectRight")), others);
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbxAlignVertHeads")), (std::vector<std::string>{"喷头1", "喷头3", "喷头4"}));
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbBidiHeadSelect")), all);
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbStepHeadSelect")), all);
}

TEST_F(AlignPage, SpacingPagesNeedThreeHeadsOrAllHeadsSelected)
{
    Prepare(2);
    AlignDialog page;
    auto* tabs = Child<QTabWidget>(page, "tabWidget");
    auto* interpolation = Child<QPushButton>(page, "pushButton_Interpolation");
    // The pages are located by widget rather than by title, because the refresh changes the
    // titles.
    const int vert = tabs->indexOf(Child<QWidget>(page, "tabAlignVert"));
    const int hori = tabs->indexOf(Child<QWidget>(page, "tabAlignHori"));

    // A head selection of 0 means all heads. Two heads with one selected disable both spacing
    // pages, while three heads enable them whatever is selected. The interpolation button shows
    // only for two heads with all selected. The last case repeats the first, so the same page also
    // has to go back to disabled after it was enabled.
    const struct {
        int heads;
        int headSel;
        bool enabled;
        bool interpolation;
    } cases[] = {{2, 1, false, false}, {2, 0, true, true}, {3, 1, true, false}, {3, 0, true, false}, {2, 1, false, false}};
    for (const auto& c : cases) {
        SetParamValue("curr.board.head.count", c.heads);
        SetParamValue("print.head.sel", c.headSel);
        page.Refresh();
        // The titles are compared whole, so the mark must be put on once and taken off again when
        // the page is enabled.
        const std::string mark = c.enabled ? "" : "[X]";
        EXPECT_EQ(tabs->isTabEnabled(vert), c.enabled) << c.heads << "/" << c.headSel;
        EXPECT_EQ(tabs->isTabEnabled(hori), c.enabled) << c.heads << "/" << c.headSel;
        EXPECT_EQ(tabs->tabText(vert).toStdString(), mark + "头垂直校准");
        EXPECT_EQ(tabs->tabText(hori).toStdString(), mark + "头水平校准");
        EXPECT_EQ(!interpolation->isHidden(), c.interpolation) << c.heads << "/" << c.headSel;
    }
}

TEST_F(AlignPage, SpacingEditorsFollowTheHeadCountAndTheLists)
{
    Prepare(4);
    // One list holds both sides: the left value of head j is entry j and the right one entry 8 +
    // j. Entries 4 to 7 belong to left heads that are not present, so 20 to 23 start at entry 8.
    AlignEnv::SetInt16s("align.hori.space", {10, 11, 12, 13, 0, 0, 0, 0, 20, 21, 22, 23});
    AlignEnv::SetInt16s("align.vert.space", {-5, 6, 7, 8});
    AlignDialog page;
    page.Refresh();

    auto* left = Child<QGridLayout>(page, "hspacegridLayout");
    auto* right = Child<QGridLayout>(page, "hspacegridLayout_right");
    auto* vert = Child<QGridLayout>(page, "vspacegridLayout");
    // The editors fill two columns row by row: j = 2, the third head, sits in row 1, column 0.
    for (int j = 0; j < 4; ++j) {
        QSpinBox* l = SpinAt(left, j / 2, j % 2);
        QSpinBox* r = SpinAt(right, j / 2, j % 2);
        QSpinBox* v = SpinAt(vert, j / 2, j % 2);
        ASSERT_TRUE(l && r && v) << "head " << j + 1;
        EXPECT_EQ(l->value(), 10 + j);
        EXPECT_EQ(r->value(), 20 + j);
        EXPECT_EQ(l->minimum(), -9999);
        EXPECT_EQ(l->maximum(), 9999);
        EXPECT_EQ(LabelAt(left, j / 2, j % 2)->text().toStdString(), "喷头" + std::to_string(j + 1));
        EXPECT_EQ(LabelAt(vert, j / 2, j % 2)->text().toStdString(), "喷头" + std::to_string(j + 1));
    }
    EXPECT_EQ(SpinAt(vert, 0, 0)->value(), -5);
    EXPECT_EQ(left->count(), 4);

    // Fewer heads: the editors of heads 3 and 4 are hidden, kept and still
    // follow the lists.
    SetParamValue("curr.board.head.count", 2);
    // Four values are stored although only two heads remain, so that the hidden editors have new
    // values, 32 and 33, to follow.
    AlignEnv::SetInt16s("align.hori.space", {30, 31, 32, 33});
    page.Refresh();
    // The grid still counts four cells, which shows that the surplus editors are hidden and not
    // removed.
    EXPECT_EQ(left->count(), 4);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(SpinAt(left, j / 2, j % 2)->isHidden(), j >= 2) << j;
        EXPECT_EQ(LabelAt(left, j / 2, j % 2)->isHidden(), j >= 2) << j;
        EXPECT_EQ(SpinAt(vert, j / 2, j % 2)->isHidden(), j >= 2) << j;
        EXPECT_EQ(SpinAt(left, j / 2, j % 2)->value(), 30 + j);
    }
}

TEST_F(AlignPage, ShortSpacingListsGiveZeroEditorsAndKeepExistingValues)
{
    Prepare(3);
    // Two entries a side are all the list holds: one editor a side at
    // least, more only for heads the list covers.
    ASSERT_TRUE(SetParamValue("align.hori.space", LeBytes(std::vector<int16_t>{4, 9})));
    ASSERT_TRUE(SetParamValue("align.vert.space", LeBytes(std::vector<int16_t>{})));
    AlignDialog page;
    page.Refresh();
    auto* left = Child<QGridLayout>(page, "hspacegridLayout");
    auto* right = Child<QGridLayout>(page, "hspacegridLayout_right");
    auto* vert = Child<QGridLayout>(page, "vspacegridLayout");
    // Entry 1 holds a 9, yet head 2 gets no editor, even though three heads are configured.
    EXPECT_EQ(left->count(), 1);
    EXPECT_EQ(SpinAt(left, 0, 0)->value(), 4);
    EXPECT_EQ(SpinAt(right, 0, 0)->value(), 0) << "entry 8 is missing";
    EXPECT_EQ(vert->count(), 1);
    EXPECT_EQ(SpinAt(vert, 0, 0)->value(), 0);

    // A fresh editor already shows 0, so a value other than 0 is needed to tell an untouched
    // editor from one that was reset.
    SpinAt(vert, 0, 0)->setValue(77);
    page.Refresh();
    EXPECT_EQ(SpinAt(vert, 0, 0)->value(), 77) << "a missing entry leaves the editor as it is";
}

TEST_F(AlignPage, EditLockGuardsTheReferenceHeadsSpacing)
{
    Documents docs;
    docs.inkGroupYOffset = {3, 1, 2, 4};
    Prepare(4, docs);
    AlignDialog page;
    page.Refresh();
    auto* left = Child<QGridLayout>(page, "hspacegridLayout");
    auto* right = Child<QGridLayout>(page, "hspacegridLayout_right");
    auto* vert = Child<QGridLayout>(page, "vspacegridLayout");
    // The flags are true for editors that can be changed, despite the name. The order is left,
    // right, vertical, with four heads each.
    auto lockedOnes = [&] {
        std::vector<bool> enabled;
        for (QGridLayout* grid : {left, right, vert})
            for (int j = 0; j < 4; ++j)
                enabled.push_back(SpinAt(grid, j / 2, j % 2)->isEnabled());
        return enabled;
    };
    // The smallest offset, 1, belongs to index 1, so the false entries are at 1, 5 and 9: the
    // reference head once in each of the three grids.
    const std::vector<bool> locked = {true, false, true, true, true, false, true, true, true, false, true, true};
    const std::vector<bool> open(12, true);
    EXPECT_EQ(lockedOnes(), locked);

    // The shortcut is a toggle: the first press opens the reference head's editors in all three
    // grids, and the next one locks them again.
    PressKey(page, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(lockedOnes(), open);
    PressKey(page, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(lockedOnes(), locked);
    PressKey(page, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(lockedOnes(), locked) << "Shift with Control is not the shortcut";
    PressKey(page, Qt::Key_U, Qt::NoModifier);
    EXPECT_EQ(lockedOnes(), locked);

    // Unlocked, the next refresh locks again.
    PressKey(page, Qt::Key_U, Qt::ControlModifier);
    page.Refresh();
    EXPECT_EQ(lockedOnes(), locked);

    // Other keys are consumed: Escape does not close the shown page.
    BoxWatcher boxes;
    page.show();
    ASSERT_TRUE(page.isVisible());
    // A QDialog closes on Escape by default, so the page must take the key before the base class
    // handles it. It has to be shown first, or its visibility would prove nothing.
    PressKey(page, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_TRUE(page.isVisible());
}

TEST_F(AlignPage, EditLockOutlivesThePageWhoseEditorsItHolds)
{
    Prepare(4);
    // The order matters: this page is built first, so that the second one replaces the shared
    // lock, and it outlives the second. At the end of the inner block the second page's editors
    // are destroyed while the lock still lists them, and the next refresh has to cope with that.
    AlignDialog first;
    {
        // A second page makes the lock anew and puts its own editors in.
        AlignDialog second;
        second.Refresh();
        ASSERT_TRUE(AlignEditLock::Instance()->Contains(
            SpinAt(Child<QGridLayout>(second, "vspacegridLayout"), 0, 0)));
    }
    // The lock still holds the editors of the page that went.
    first.Refresh();
    PressKey(first, Qt::Key_U, Qt::ControlModifier);
    // The refresh left the lock closed, so a single press opens it; this also shows that the key
    // on the first page reaches the shared lock made by the second.
    EXPECT_FALSE(AlignEditLock::Instance()->IsLocked());
    auto* vert = Child<QGridLayout>(first, "vspacegridLayout");
    EXPECT_TRUE(SpinAt(vert, 0, 0)->isEnabled());
}

TEST_F(AlignPage, ColourRegistrationTablesShowBothSidesSigned)
{
    Prepare(2);
    // The 128 bytes are two halves of 64, left to right first and right to left from byte 64. Two
    // heads with four colours use only the first 8 bytes of each half.
    QByteArray chro(128, '\0');
    for (int i = 0; i < 8; ++i) {
        chro[i] = static_cast<char>(i - 4);        // left to right: -4 … 3
        chro[64 + i] = static_cast<char>(100 + i); // right to left
    }
    ASSERT_TRUE(SetParamValue("align.head.chro", chro));
    AlignDialog page;
    page.Refresh();
    QAbstractItemModel* ltor = Child<QTableView>(page, "headChanXAlignL_to_RTableView")->model();
    QAbstractItemModel* rtol = Child<QTableView>(page, "headChanXAlignR_to_LTableView")->model();
    ASSERT_TRUE(ltor && rtol);
    ASSERT_EQ(ltor->rowCount(), 2);
    ASSERT_EQ(ltor->columnCount(), 4);
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 4; ++c) {
            // Row r and column c stand for byte 4 * r + c of the half: row 1, column 2 is byte 6,
            // which holds 2 here and 106 on the other side. Bytes below zero must be read as
            // signed, or -4 would show as 252.
            EXPECT_EQ(ltor->data(ltor->index(r, c)).toInt(), 4 * r + c - 4);
            EXPECT_EQ(rtol->data(rtol->index(r, c)).toInt(), 100 + 4 * r + c);
        }
    }
    EXPECT_EQ(ltor->headerData(0, Qt::Horizontal).toString(), QString("C1"));
    EXPECT_EQ(ltor->headerData(3, Qt::Horizontal).toString(), QString("C4"));
    EXPECT_EQ(rtol->headerData(1, Qt::Vertical).toString(), QString("喷头2"));
    // The refresh also fills this global, one inner vector per head, with the same signed values
    // as the table.
    EXPECT_EQ(g_alignHeadChro1, (std::vector<std::vector<int>>{{-4, -3, -2, -1}, {0, 1, 2, 3}}));
}

TEST_F(AlignPage, WrongColourRegistrationLengthEndsTheRefreshWithItsMessage)
{
    Prepare(4);
    BoxWatcher boxes;
    AlignDialog page;
    // A full refresh with valid data comes first, so that later checks can tell what was kept from
    // what was never made.
    page.Refresh();
    EXPECT_EQ(Child<QComboBox>(page, "cbBidiHeadSelect")->count(), 4);
    ASSERT_FALSE(g_alignHeadChro1.empty());

    // One byte short of the 128 the tables need.
    ASSERT_TRUE(SetParamValue("align.head.chro", QByteArray(127, '\1')));
    SetParamValue("curr.board.head.count", 3);
    SetParamValue("print.head.sel", 1);
    // The second round shows that the message comes with every refresh while the length is wrong,
    // and only once each time.
    for (int round = 0; round < 2; ++round) {
        boxes.Take();
        page.Refresh();
        EXPECT_EQ(boxes.Take(), (std::vector<std::string>{"警告|align.head.chro 数据长度不正确"})) << "round " << round;
    }
    // The old corrections are dropped rather than kept, so nothing goes on using values that no
    // longer match the parameter.
    EXPECT_TRUE(g_alignHeadChro1.empty());
    EXPECT_TRUE(g_alignHeadChro2.empty());
    // What comes after the tables keeps what the last full refresh made.
    EXPECT_EQ(Child<QComboBox>(page, "cbBidiHeadSelect")->count(), 4);
    EXPECT_EQ(Child<QComboBox>(page, "cbHoriHeadSelectLeft")->count(), 3);
    auto* tabs = Child<QTabWidget>(page, "tabWidget");
    EXPECT_EQ(tabs->tabText(tabs->indexOf(Child<QWidget>(page, "tabAlignVert"))), QString("头垂直校准"));
    // The spacing editors before the tables did follow the new head count.
    EXPECT_TRUE(SpinAt(Child<QGridLayout>(page, "vspacegridLayout"), 1, 1)->isHidden());
}

// A translation of the page's texts: the head's name as it stands alone
// and as a numbered label.
class HeadTerms : public QTranslator {
public:
    // A QTranslator with no loaded file reports itself empty. This one answers from code, so it
    // has to say otherwise for Qt to treat it as a real translation.
    bool isEmpty() const override { return false; }
    // The context is ignored, so the two texts are translated whichever class asks for them.
    QString translate(const char*, const char* source, const char*, int) const override
    {
        const QString text = QString::fromUtf8(source);
        if (text == QStringLiteral("喷头"))
            return QStringLiteral("Head");
        // The placeholder stays in the translation, so the number goes in afterwards and the
        // translation alone decides the space before it.
        if (text == QStringLiteral("喷头%1"))
            return QStringLiteral("Head %1");
        // A null string means no translation here, and Qt then falls back to the source text; all
        // other texts of the page therefore stay as they are.
        return QString();
    }
};

// A numbered head label is one translated text with the number in it, and
// one form on every tab: the translation decides the space ("Head 1", never
// "Head1"), and no tab writes "Head 1:" beside another's "Head 1".
TEST_F(AlignPage, HeadLabelsAreTranslatedWithTheirNumberInOneForm)
{
    Documents docs;
    docs.inkGroupYOffset = {5, 2, 3, 4}; // the second head is the reference
    Prepare(4, docs);
    ASSERT_TRUE(SetParamValue("align.head.chro", QByteArray(128, '\0')));
    HeadTerms english;
    // Installed before the page is built, so that texts made in the constructor and in the refresh
    // both pass through it.
    QCoreApplication::installTranslator(&english);
    AlignDialog page;
    page.Refresh();
    // Removed before the checks, which therefore read texts already stored in labels, combo boxes
    // and table headers. A header that translated its text on each request would fail below.
    QCoreApplication::removeTranslator(&english);

    auto* left = Child<QGridLayout>(page, "hspacegridLayout");
    auto* vert = Child<QGridLayout>(page, "vspacegridLayout");
    for (int j = 0; j < 4; ++j) {
        SCOPED_TRACE(j);
        const std::string number = std::to_string(j + 1);
        ASSERT_TRUE(LabelAt(left, j / 2, j % 2) && LabelAt(vert, j / 2, j % 2));
        EXPECT_EQ(LabelAt(left, j / 2, j % 2)->text().toStdString(), "Head " + number);
        EXPECT_EQ(LabelAt(vert, j / 2, j % 2)->text().toStdString(), "Head " + number);
    }
    EXPECT_EQ(Items(Child<QComboBox>(page, "cbxAlignVertHeads")),
              (std::vector<std::string>{"Head 1", "Head 3", "Head 4"}));
    for (const char* choice : {"cbBidiHeadSelect", "cbStepHeadSelect"})
        EXPECT_EQ(Items(Child<QComboBox>(page, choice)),
                  (std::vector<std::string>{"Head 1", "Head 2", "Head 3", "Head 4"}))
            << choice;
    QAbstractItemModel* ltor = Child<QTableView>(page, "headChanXAlignL_to_RTableView")->model();
    ASSERT_NE(ltor, nullptr);
    EXPECT_EQ(ltor->headerData(1, Qt::Vertical).toString().toStdString(), "Head 2");
}

TEST_F(AlignPage, MaskedNozzleTableComesFromThePrintSettings)
{
    Documents docs;
    // The second row differs in every value, so it would be noticed if it were shown in place of
    // the first.
    docs.closeChanNozzles = {{5, 6, 7, 8}, {9, 9, 9, 9}};
    Prepare(4, docs);
    AlignDialog page;
    page.Refresh();
    QAbstractItemModel* model = Child<QTableView>(page, "tableView")->model();
    ASSERT_NE(model, nullptr);
    // The shipped mode has one cover-range group of four colours.
    ASSERT_EQ(model->rowCount(), 1);
    ASSERT_EQ(model->columnCount(), 4);
    EXPECT_EQ(model->data(model->index(0, 2)).toInt(), 7);
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString("颜色2"));
    EXPECT_EQ(model->headerData(0, Qt::Vertical).toString(), QString("喷头1"));
}

TEST_F(AlignPage, StepValuesShowTheActiveEntriesAndKeepTheirsWhenMissing)
{
    Prepare(4);
    // The print speed is the index into this list: speed 0 shows 12 and speed 1 shows -7. The step
    // value comes from entry 0 of the other list.
    AlignEnv::SetInt16s("align.step.dir", {12, -7});
    AlignEnv::SetInt32s("align.step.base", {3456});
    AlignDialog page;
    auto* tway = Child<QSpinBox>(page, "TWaySpinBox");
    auto* step = Child<QSpinBox>(page, "stepSpinBox");
    page.RefreshStepValues();
    EXPECT_EQ(tway->value(), 12);
    EXPECT_EQ(step->value(), 3456);
    SetParamValue("print.speed", 1);
    page.RefreshStepValues();
    EXPECT_EQ(tway->value(), -7);

    // If the page fell back to entry 0 for a speed outside the list, the box would show 1 instead
    // of keeping -7.
    ASSERT_TRUE(SetParamValue("align.step.dir", LeBytes(std::vector<int16_t>{1})));
    ASSERT_TRUE(SetParamValue("align.step.base", QByteArray()));
    page.RefreshStepValues();
    EXPECT_EQ(tway->value(), -7) << "print speed 1 lies outside a list of one";
    EXPECT_EQ(step->value(), 3456) << "an empty step list leaves the value";
    // RefreshStepValues works from the stored parameters alone and asks the board for nothing.
    EXPECT_TRUE(m_env.link.exchanges.empty());
}

TEST_F(AlignPage, RefreshLeavesAPaperTypeWhoseValuesAreNotTheActiveOnes)
{
    Prepare(4);
    // Paper type 1 holds other values than the active ones (entries 0 and
    // 1 and step entry 0); 2 and 3 hold the same. Paper type 0's entries are
    // the active ones themselves, so it always matches and is the one taken.
    const std::vector<int16_t> dir = {5, 0, 4, 1, 5, 0, 5, 0};
    // Paper type p owns direction entries 2p and 2p + 1 and step entry p. Type 1 has 4 and 1
    // against the active 5 and 0, so the page switches to 0; types 2 and 3 have 5, 0 and 800 and
    // stay. In the last case type 2's step is 799 against 800, and the page goes to 0 although
    // type 3 matches too, as 0 is found first.
    const struct {
        int current;
        std::vector<int32_t> base;
        int after;
    } cases[] = {{1, {800, 800, 800, 800}, 0},
                 {3, {800, 800, 800, 800}, 3},
                 {2, {800, 800, 800, 800}, 2},
                 {2, {800, 800, 799, 800}, 0}};
    BoxWatcher boxes;
    AlignDialog page;
    for (const auto& c : cases) {
        // Choosing the paper type makes its values active: the values to
        // judge are stored after it.
        SetParamValue("print.paper.type", c.current);
        AlignEnv::SetInt16s("align.step.dir", dir);
        AlignEnv::SetInt32s("align.step.base", c.base);
        // Choosing the paper type and storing the values may have left boxes and exchanges behind;
        // both records are emptied so that the checks see the refresh alone.
        boxes.Take();
        m_env.link.exchanges.clear();
        page.Refresh();
        EXPECT_EQ(GetParamInt("print.paper.type"), c.after) << c.current;
        EXPECT_EQ(Child<QComboBox>(page, "cbxPaperType")->currentIndex(), c.after);
        EXPECT_EQ(Head(GetParamInt16Array("align.step.dir"), 8), dir) << "the values were already active";
        EXPECT_TRUE(boxes.boxes.empty()) << "switching to values already active sends nothing";
        EXPECT_TRUE(m_env.link.exchanges.empty());
    }
}

} // namespace
