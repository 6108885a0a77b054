/*
 * Tests the editors that tie a byte-array parameter to a QTableView, following data both ways: an
 * edit in the view's model must reach the parameter's bytes once, and a change of the parameter
 * must reach the cells without being written back. BindTable picks the editor by kind: 1 is a row
 * of hundredths, 2 a table of ink names and 3 a grid shaped by the parameter's row and column
 * counts. The parameters live in the global g_paramMgr, so the fixture adds them before binding
 * and erases them afterwards. One box binds the view while a second one counts the changes.
 */
#include "../param/ParamTestUtil.h"
#include "EkItemDelegate.h"
#include "EkMatrixModel.h"
#include "EkParamAccess.h"
#include "EkParamBox.h"
#include "EkParamTableWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <memory>

namespace {

const char kArray[] = "test.table.array";
// The head count decides how much of the colour and hundredths tables is visible, so tests change
// it to trigger a refresh without touching the array itself.
const char kHeadCount[] = "curr.board.head.count";
const char kHeadSel[] = "print.head.sel";

// Counts the changes of a parameter that a box passes on, as a dialog's
// handler hears them: one per SetValue that changed the value.
struct ChangeLog {
    // The handler is a plain function that gets its object back as a void pointer, so the receiver
    // registered with it must really be a ChangeLog.
    static void Heard(void* receiver, EkParam* sender, EkVariant)
    {
        auto* log = static_cast<ChangeLog*>(receiver);
        if (sender->GetUid() == log->uid)
            ++log->count;
    }
    std::string uid;
    int count = 0;
};

class TableEditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The head parameters exist before any table is bound. Tests start with one head, so a
        // later change to the count is a real change and sets off a refresh.
        Add(kHeadCount, QVariant(1));
        Add(kHeadSel, QVariant(0));
        listener = CreateParamBox();
        log.uid = kArray;
        // The box keeps the address of log, a member of the fixture, so TearDown() releases the
        // box while log is still alive.
        listener->AddHandler(&log, &ChangeLog::Heard);
        view = std::make_unique<QTableView>();
        view->resize(600, 300);
    }
    // Drops both boxes first and then erases the parameters, which takes their table editors
    // along. Some tests call it themselves to end the editors early or to start over with SetUp();
    // clearing the list makes the framework's own later call harmless, because nothing is left to
    // erase.
    void TearDown() override
    {
        listener.reset();
        binder.reset();
        for (const std::string& uid : added)
            g_paramMgr.GetBoxParams(0).erase(uid);
        added.clear();
    }

    EkParam* Add(const std::string& uid, const QVariant& value)
    {
        // Recorded here so that TearDown() erases it; a parameter left in the global manager would
        // carry over into the next test.
        added.push_back(uid);
        return AddDefinedParam(g_paramMgr, uid, value);
    }
    EkParam* AddArray(const QByteArray& bytes, const std::string& dataType = "", int rows = 0, int columns = 0)
    {
        // Defines the array and fills in its shape. The listener starts watching last, so the
        // initial value is not counted as a change. Call this before Bind(), and set further
        // properties such as header texts or ReadOnly on the returned parameter in between.
        EkParam* param = Add(kArray, QVariant(bytes));
        param->DataType = dataType;
        param->m_rowCount = rows;
        param->m_columnCount = columns;
        listener->AddParam(kArray);
        return param;
    }
    // Binds the array to the view the way a window does.
    void Bind(int kind)
    {
        binder = CreateParamBox();
        // A failed ASSERT leaves only this helper, not the test that called it, so a test that
        // depends on the model checks it again.
        ASSERT_TRUE(binder->BindTable(kArray, view.get(), kind));
    }
    static QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }
    static QByteArray Bytes() { return GetParamBytes(kArray); }
    // Asked from the view each time and not stored, since a binding may leave the view without a
    // model, in which case this is null and Cell() must not be used.
    QAbstractItemModel* Model() const { return view->model(); }
    QVariant Cell(int row, int column) const { return Model()->data(Model()->index(row, column), Qt::DisplayRole); }
    void ShowView()
    {
        // Clicks need real cell geometry, and editors and popups need a window on screen, so tests
        // that use them call this after Bind().
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // What the window system delivers for a double click: press, release,
    // press, double click, release.
    void DoubleClick(const QModelIndex& index)
    {
        // The cell's centre is in viewport coordinates, which is why the events go to the viewport
        // and not to the view.
        const QPoint at = view->visualRect(index).center();
        QWidget* target = view->viewport();
        QTest::mouseClick(target, Qt::LeftButton, {}, at);
        QTest::mousePress(target, Qt::LeftButton, {}, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, target->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
        // sendEvent() delivers at once, so the event may live on the stack.
        QApplication::sendEvent(target, &dbl);
        QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    }

    std::vector<std::string> added;
    std::shared_ptr<EkParamBox> listener;
    std::shared_ptr<EkParamBox> binder;
    // Declared after listener and so destroyed before it; this holds only because TearDown() has
    // released the listener by then.
    ChangeLog log;
    std::unique_ptr<QTableView> view;
};

// ---- ink colours ----

TEST_F(TableEditorTest, ColourTableShowsHeadsAsRowsOfFourAndHidesHeadsBeyondTheCount)
{
    // Eight codes make two heads of four. Code 0 shows as Y and 3 as K in the first row, 4 as Lc
    // and 7 as LLk in the second.
    AddArray(Hex("0001020304050607"));
    Bind(2);
    ShowView();
    ASSERT_NE(qobject_cast<QStringMatrixModel*>(Model()), nullptr);
    ASSERT_NE(qobject_cast<ColorItemDelegate*>(view->itemDelegate()), nullptr);
    EXPECT_EQ(Model()->rowCount(), 2);
    EXPECT_EQ(Model()->columnCount(), 4);
    EXPECT_EQ(Cell(0, 0).toString(), "Y");
    EXPECT_EQ(Cell(0, 3).toString(), "K");
    EXPECT_EQ(Cell(1, 0).toString(), "Lc");
    EXPECT_EQ(Cell(1, 3).toString(), "LLk");
    EXPECT_FALSE(view->isRowHidden(0));
    // With one head the second row is hidden in the view but stays in the model, so its bytes are
    // not lost and it returns when the count rises.
    EXPECT_TRUE(view->isRowHidden(1));

    SetParamValue(kHeadCount, 2);
    EXPECT_FALSE(view->isRowHidden(1));
    SetParamValue(kHeadCount, 1);
    EXPECT_TRUE(view->isRowHidden(1));
    // The head selection rebuilds the table but hides nothing of its own.
    SetParamValue(kHeadSel, 3);
    EXPECT_FALSE(view->isRowHidden(0));
    EXPECT_EQ(log.count, 0);
}

TEST_F(TableEditorTest, ColourTableLastRowHoldsWhatIsLeft)
{
    // Ten bytes fill rows of four, four and two. Code 0x30 is named Y2, and 0xff has no name.
    AddArray(Hex("0d0c0b0a0908070630ff"));
    SetParamValue(kHeadCount, 3);
    Bind(2);
    EXPECT_EQ(Model()->rowCount(), 3);
    EXPECT_EQ(Cell(2, 0).toString(), "Y2");
    // An unlisted code has no name.
    EXPECT_EQ(Cell(2, 1).toString(), "");
    // Invalid, not empty: the last row has no third cell, whereas the unnamed code beside it does
    // have a cell with an empty text.
    EXPECT_FALSE(Cell(2, 2).isValid());
    EXPECT_FALSE(view->isRowHidden(2));
}

TEST_F(TableEditorTest, ColourTableWithFewerThanEightBytesStaysEmpty)
{
    // Four bytes would fill one head, yet the table shows nothing below eight bytes: it keeps a
    // single row without columns. Growing to five bytes does not change that.
    AddArray(Hex("00010203"));
    Bind(2);
    EXPECT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Model()->columnCount(), 0);
    SetParamBytes(kArray, {1, 2, 3, 4, 5});
    EXPECT_EQ(Model()->columnCount(), 0);
}

TEST_F(TableEditorTest, ColourEditWritesEveryByteOnceAndAStrangeNameAs255)
{
    AddArray(Hex("0001020304050607"));
    Bind(2);
    QSignalSpy edits(Model(), &QAbstractItemModel::dataChanged);
    // Row 1, column 1 is byte 1 * 4 + 1 = 5, which changes from 05 to 08, the code of W; the other
    // seven bytes are written back as they were.
    ASSERT_TRUE(Model()->setData(Model()->index(1, 1), "W", Qt::DisplayRole));
    EXPECT_EQ(Bytes(), Hex("0001020304080607"));
    EXPECT_EQ(log.count, 1);
    // Names are matched with their case: Lc is code 4, but lc is unknown and becomes 0xff at byte
    // 2.
    ASSERT_TRUE(Model()->setData(Model()->index(0, 2), "lc", Qt::DisplayRole));
    EXPECT_EQ(Bytes(), Hex("0001ff0304080607"));
    EXPECT_EQ(log.count, 2);
    // The refresh after each write announced itself as a layout change only.
    EXPECT_EQ(edits.count(), 2);
    // 255 has no name: the write shows as an empty cell.
    EXPECT_EQ(Cell(0, 2).toString(), "");
}

TEST_F(TableEditorTest, ColourTableFollowsTheParameterWithoutWritingBack)
{
    AddArray(Hex("0001020304050607"));
    Bind(2);
    QSignalSpy edits(Model(), &QAbstractItemModel::dataChanged);
    // Code 3 shows as K and 8 as W. The one change counted is this call itself; a refresh that
    // emitted dataChanged would look like an edit and could be written back.
    ASSERT_TRUE(SetParamBytes(kArray, {3, 3, 3, 3, 8, 8, 8, 8}));
    EXPECT_EQ(Cell(0, 0).toString(), "K");
    EXPECT_EQ(Cell(1, 3).toString(), "W");
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(edits.count(), 0);
}

TEST_F(TableEditorTest, ColourCellChosenInTheInkListIsWritten)
{
    AddArray(Hex("0001020304050607"));
    Bind(2);
    ShowView();
    const QModelIndex cell = Model()->index(0, 1);
    view->setCurrentIndex(cell);
    view->edit(cell);
    // While a cell is being edited, indexWidget() returns its open editor, which gives the test
    // the real combo box made by the delegate.
    auto* combo = qobject_cast<QComboBox*>(view->indexWidget(cell));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "M");
    // The list drops down as soon as the editor opens, so the operator needs no second click.
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
    combo->setCurrentIndex(combo->findText("B"));
    // Choosing an entry from code does not commit it, so the signal is sent by hand; the view
    // answers by having the delegate store the choice. B is code 0x0b and lands in byte 1.
    emit view->itemDelegate()->commitData(combo);
    EXPECT_EQ(Bytes(), Hex("000b020304050607"));
    EXPECT_EQ(log.count, 1);
}

TEST_F(TableEditorTest, ColourTableHeadersComeFromTheParameter)
{
    EkParam* param = AddArray(Hex("0001020304050607"));
    // Set before Bind() so the editor finds them when it builds the model. Two listed column texts
    // cover the first two columns, and the third falls back to Ch with its number.
    param->TableHeaderRowText = "喷头";
    param->TableHeaderColumnTextList = {"Ch A", "Ch B"};
    param->TableHeaderColumnText = "Ch";
    Bind(2);
    EXPECT_EQ(Model()->headerData(0, Qt::Vertical).toString(), QString::fromUtf8("喷头1"));
    EXPECT_EQ(Model()->headerData(1, Qt::Vertical).toString(), QString::fromUtf8("喷头2"));
    EXPECT_EQ(Model()->headerData(0, Qt::Horizontal).toString(), "Ch A");
    EXPECT_EQ(Model()->headerData(1, Qt::Horizontal).toString(), "Ch B");
    EXPECT_EQ(Model()->headerData(2, Qt::Horizontal).toString(), "Ch3");
}

// ---- one row of hundredths ----

TEST_F(TableEditorTest, DoubleTableWidensToTheHeadCountAtItsFirstRefresh)
{
    // The bytes are a little-endian int32: 0x04d2 is 1234, shown as 12.34. One element with one
    // head still gives two columns after binding, the second one filled with zero.
    AddArray(Hex("d2040000"));
    Bind(1);
    ASSERT_NE(qobject_cast<QFloatIntMatrixModel*>(Model()), nullptr);
    ASSERT_NE(qobject_cast<DoubleItemDelegate*>(view->itemDelegate()), nullptr);
    EXPECT_EQ(Model()->rowCount(), 1);
    EXPECT_EQ(Model()->columnCount(), 2);
    EXPECT_DOUBLE_EQ(Cell(0, 0).toDouble(), 12.34);
    EXPECT_DOUBLE_EQ(Cell(0, 1).toDouble(), 0.0);

    // Raising the count lengthens the row the model shows and pads it with 0.00, while the
    // parameter keeps its four bytes until a cell is edited.
    SetParamValue(kHeadCount, 4);
    EXPECT_EQ(Model()->columnCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(view->isColumnHidden(i)) << i;
    EXPECT_DOUBLE_EQ(Cell(0, 0).toDouble(), 12.34);
    // Widening the view writes nothing.
    EXPECT_EQ(Bytes(), Hex("d2040000"));
    EXPECT_EQ(log.count, 0);
}

TEST_F(TableEditorTest, DoubleTableShowsHeadsOnlyAndWritesTheWholeRow)
{
    // Eight heads' values: 1.00, 2.00, ..., 8.00.
    AddArray(Hex("64000000c80000002c01000090010000f401000058020000bc02000020030000"));
    Bind(1);
    // Right after binding all eight values show although the head count is 1; the cut to the head
    // count comes with the next change of that count.
    EXPECT_EQ(Model()->columnCount(), 8);
    SetParamValue(kHeadCount, 2);
    EXPECT_EQ(Model()->columnCount(), 2);
    EXPECT_FALSE(view->isColumnHidden(0));
    EXPECT_FALSE(view->isColumnHidden(1));

    QSignalSpy edits(Model(), &QAbstractItemModel::dataChanged);
    // 5.50 is 550, or 0x0226, stored as 26 02 00 00. The whole row is written, including the six
    // values beyond the head count, so hiding columns never shortens the parameter.
    ASSERT_TRUE(Model()->setData(Model()->index(0, 1), "5.5", Qt::EditRole));
    EXPECT_EQ(Bytes(), Hex("6400000026020000"
                           "2c01000090010000f401000058020000bc02000020030000"));
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(edits.count(), 1);
    EXPECT_EQ(Model()->columnCount(), 2);

    SetParamValue(kHeadCount, 3);
    EXPECT_EQ(Model()->columnCount(), 3);
    EXPECT_DOUBLE_EQ(Cell(0, 2).toDouble(), 3.0);
}

// A refresh tells the model a new width only when it lengthened the row to
// the head count; a value that grew since keeps the width the model had.
TEST_F(TableEditorTest, DoubleTableWidensTheModelOnlyWhenItLengthenedTheRow)
{
    AddArray(Hex("6400000064000000"));
    Bind(1);
    EXPECT_EQ(Model()->columnCount(), 2);
    SetParamValue(kHeadCount, 3);
    EXPECT_EQ(Model()->columnCount(), 3);
    EXPECT_DOUBLE_EQ(Cell(0, 2).toDouble(), 0.0);

    // Five values arrive while the model is three columns wide. The cells take the new values, but
    // the width stays until a head count exceeds the number of elements.
    ASSERT_TRUE(SetParamInt32Array(kArray, {100, 200, 300, 400, 500}));
    EXPECT_EQ(Model()->columnCount(), 3);
    EXPECT_DOUBLE_EQ(Cell(0, 2).toDouble(), 3.0);
    SetParamValue(kHeadCount, 4);
    EXPECT_EQ(Model()->columnCount(), 3) << "five elements are not fewer than four heads: the width stays";
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(view->isColumnHidden(i)) << i;

    // Six heads against five elements: the row gains one zero, so the model is told the new width,
    // and the fifth value becomes visible with it.
    SetParamValue(kHeadCount, 6);
    EXPECT_EQ(Model()->columnCount(), 6);
    EXPECT_DOUBLE_EQ(Cell(0, 4).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(Cell(0, 5).toDouble(), 0.0);
    // Only the parameter changed the bytes: lengthening wrote nothing back.
    EXPECT_EQ(GetParamInt32Array(kArray), (std::vector<int32_t>{100, 200, 300, 400, 500}));
    EXPECT_EQ(log.count, 1);
}

TEST_F(TableEditorTest, DoubleTableFollowsTheParameterWithoutWritingBack)
{
    AddArray(Hex("6400000064000000"));
    Bind(1);
    SetParamValue(kHeadCount, 2);
    QSignalSpy edits(Model(), &QAbstractItemModel::dataChanged);
    // -250 shows as -2.50 and 7 as 0.07, so the sign and values below a tenth survive the division
    // by 100.
    ASSERT_TRUE(SetParamInt32Array(kArray, {-250, 7}));
    EXPECT_DOUBLE_EQ(Cell(0, 0).toDouble(), -2.5);
    EXPECT_DOUBLE_EQ(Cell(0, 1).toDouble(), 0.07);
    EXPECT_EQ(log.count, 1);
    EXPECT_EQ(edits.count(), 0);
}

// ---- grid of DataType elements ----

struct GridCase {
    const char* name;
    const char* dataType;
    int rows;
    int columns;
    const char* hex;
    std::vector<double> shown;  // row by row
    int editRow;
    int editColumn;
    const char* editText;
    const char* hexAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GridCase; a failing case is then printed by name and not as raw bytes.
void PrintTo(const GridCase& c, std::ostream* os)
{
    *os << c.name;
}

class GridTableTest : public TableEditorTest, public ::testing::WithParamInterface<GridCase> {};

TEST_P(GridTableTest, RoundTripsTheBytesBothWaysWithoutFeedback)
{
    const GridCase& c = GetParam();
    AddArray(Hex(c.hex), c.dataType, c.rows, c.columns);
    Bind(3);
    ASSERT_NE(Model(), nullptr);
    ASSERT_EQ(Model()->rowCount(), c.rows);
    ASSERT_EQ(Model()->columnCount(), c.columns);
    for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.columns; ++col)
            EXPECT_DOUBLE_EQ(Cell(r, col).toDouble(), c.shown[static_cast<size_t>(r * c.columns + col)])
                << r << "," << col;

    QSignalSpy edits(Model(), &QAbstractItemModel::dataChanged);
    // One edit must give one write: the refresh it sets off must neither change the parameter
    // again nor announce another edit.
    ASSERT_TRUE(Model()->setData(Model()->index(c.editRow, c.editColumn), c.editText, Qt::EditRole));
    EXPECT_EQ(Bytes().toHex(), Hex(c.hexAfter).toHex());
    EXPECT_EQ(log.count, 1);

    // Back from the parameter: the cells show the first value again.
    ASSERT_TRUE(SetParamValue(kArray, QVariant(Hex(c.hex))));
    for (int r = 0; r < c.rows; ++r)
        for (int col = 0; col < c.columns; ++col)
            EXPECT_DOUBLE_EQ(Cell(r, col).toDouble(), c.shown[static_cast<size_t>(r * c.columns + col)])
                << r << "," << col;
    EXPECT_EQ(Bytes(), Hex(c.hex));
    EXPECT_EQ(log.count, 2);
    EXPECT_EQ(edits.count(), 1);
}

// Elements are little-endian and cut to their type's width: 70000 is 0x11170, so an int16 keeps
// 0x1170, written 70 11, while an int32 keeps it all. The double type holds hundredths in an
// int32: 3.14 is 314, or 0x013a. Typed decimals past the second are cut, so 0.299 gives 29 (0x1d),
// but a value read from the bytes must come back unchanged even when its double lies just below
// the exact decimal.
INSTANTIATE_TEST_SUITE_P(
    DataTypes, GridTableTest,
    ::testing::Values(GridCase{"Int8", "int8", 2, 2, "01ff807f", {1, -1, -128, 127}, 0, 0, "-2", "feff807f"},
                      // 300 does not fit a byte: its low 8 bits are written.
                      GridCase{"Int8CutToItsByte", "int8", 1, 2, "0102", {1, 2}, 0, 1, "300", "012c"},
                      GridCase{"Int16", "int16",
                               2,
                               3,
                               "0100feff0300fcff05002c01",
                               {1, -2, 3, -4, 5, 300},
                               1,
                               2,
                               "-300",
                               "0100feff0300fcff0500d4fe"},
                      GridCase{"Int16CutToItsWidth", "int16", 1, 1, "ffff", {-1}, 0, 0, "70000", "7011"},
                      GridCase{"Int32", "int32", 1, 2, "02010000ffffffff", {258, -1}, 0, 1, "70000", "0201000070110100"},
                      GridCase{"Double", "double", 1, 2, "fa00000083ffffff", {2.5, -1.25}, 0, 1, "3.14", "fa0000003a010000"},
                      // 2.55 is held as 2.5499999…: the untouched cell still writes 255.
                      GridCase{"DoubleUntouchedCellKeepsItsHundredths", "double", 1, 2, "ff000000ff000000", {2.55, 2.55}, 0, 0, "1.05", "69000000ff000000"},
                      GridCase{"DoubleExtraDecimalsCut", "double", 1, 2, "ff00000000000000", {2.55, 0}, 0, 1, "0.299", "ff0000001d000000"}),
    [](const ::testing::TestParamInfo<GridCase>& info) { return std::string(info.param.name); });

TEST_F(TableEditorTest, GridEditedByTheOperatorIsWritten)
{
    EkParam* param = AddArray(Hex("0100feff0300fcff05002c01"), "int16", 2, 3);
    param->TableHeaderColumnText = "Ch";
    param->TableHeaderRowText = "Pass";
    Bind(3);
    ASSERT_NE(qobject_cast<QIntMatrixModel*>(Model()), nullptr);
    ASSERT_NE(qobject_cast<IntItemDelegate*>(view->itemDelegate()), nullptr);
    EXPECT_EQ(Model()->headerData(2, Qt::Horizontal).toString(), "Ch3");
    EXPECT_EQ(Model()->headerData(0, Qt::Vertical).toString(), "Pass1");
    EXPECT_EQ(view->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(view->verticalHeader()->sectionResizeMode(0), QHeaderView::ResizeToContents);
    ShowView();

    // Row 1, column 0 is element 1 * 3 + 0 = 3, holding -4. The editor opens empty, so the typed
    // -1234 is not joined to the old number; it is stored as 0xfb2e, written 2e fb.
    const QModelIndex cell = Model()->index(1, 0);
    DoubleClick(cell);
    auto* edit = qobject_cast<QLineEdit*>(view->indexWidget(cell));
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, "-1234");
    QTest::keyClick(edit, Qt::Key_Return);
    // The delegate may queue the commit that follows Return, so the pending events must run before
    // the bytes are compared.
    QApplication::processEvents();
    EXPECT_EQ(Bytes(), Hex("0100feff03002efb05002c01"));
    EXPECT_EQ(log.count, 1);
}

TEST_F(TableEditorTest, ReadOnlyGridOpensNoEditor)
{
    EkParam* param = AddArray(Hex("01020304"), "int8", 2, 2);
    // Set before Bind(), since the binding is what turns off the view's edit triggers.
    param->ReadOnly = true;
    Bind(3);
    ShowView();
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    const QModelIndex cell = Model()->index(0, 1);
    // Both ways an operator could start an edit are tried, a double click and typing into the
    // view, and neither may alter the bytes.
    DoubleClick(cell);
    EXPECT_EQ(view->indexWidget(cell), nullptr);
    QTest::keyClicks(view->viewport(), "9");
    QTest::keyClick(view->viewport(), Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(Bytes(), Hex("01020304"));
    EXPECT_EQ(log.count, 0);
}

TEST_F(TableEditorTest, ReadOnlyColourAndDoubleTablesOpenNoEditor)
{
    for (int kind : {1, 2}) {
        SCOPED_TRACE(kind);
        // Each round gets a new view and parameter, so the second kind cannot pass on the edit
        // triggers the first one left behind.
        TearDown();
        SetUp();
        EkParam* param = AddArray(Hex("0001020304050607"));
        param->ReadOnly = true;
        Bind(kind);
        EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    }
}

TEST_F(TableEditorTest, GridCellsTheValueDoesNotReachAreZero)
{
    // Two bytes cover one int16 of the four cells, and the rest read as 0.
    AddArray(Hex("0500"), "int16", 2, 2);
    Bind(3);
    EXPECT_EQ(Cell(0, 0).toInt(), 5);
    EXPECT_EQ(Cell(0, 1).toInt(), 0);
    EXPECT_EQ(Cell(1, 1).toInt(), 0);
    // Five bytes hold two whole int16 values and one odd byte. The odd byte makes no element, so
    // row 1, column 0 is 0.
    ASSERT_TRUE(SetParamValue(kArray, QVariant(Hex("0100020003"))));
    EXPECT_EQ(Cell(0, 1).toInt(), 2);
    EXPECT_EQ(Cell(1, 0).toInt(), 0);
    // Writing back gives the full table.
    ASSERT_TRUE(Model()->setData(Model()->index(1, 1), "4", Qt::EditRole));
    // All four cells are written, so the value grows from five bytes to eight and the odd byte 03
    // is gone.
    EXPECT_EQ(Bytes(), Hex("0100020000000400"));
}

TEST_F(TableEditorTest, GridOfAnUnknownDataTypeReadsAndWritesNothing)
{
    AddArray(Hex("0102"), "bool", 1, 2);
    Bind(3);
    ASSERT_NE(Model(), nullptr);
    EXPECT_EQ(Cell(0, 0).toInt(), 0);
    // The model takes the edit and reports success, but with a type the grid does not know nothing
    // is passed on to the parameter.
    ASSERT_TRUE(Model()->setData(Model()->index(0, 0), "7", Qt::EditRole));
    EXPECT_EQ(Bytes(), Hex("0102"));
    EXPECT_EQ(log.count, 0);
}

TEST_F(TableEditorTest, GridWithHeaderListsOrNoShapeGetsNoModel)
{
    EkParam* param = AddArray(Hex("01020304"), "double", 2, 2);
    param->TableHeaderRowTextList = {"A", "B"};
    Bind(3);
    EXPECT_EQ(Model(), nullptr);
    // A list of row headers keeps the grid from getting a model, yet the delegate for the data
    // type is already in place.
    EXPECT_NE(qobject_cast<DoubleItemDelegate*>(view->itemDelegate()), nullptr);
    // A new value has nowhere to go and is not written back.
    ASSERT_TRUE(SetParamValue(kArray, QVariant(Hex("0909090909090909"))));
    EXPECT_EQ(log.count, 1);

    TearDown();
    SetUp();
    AddArray(Hex("01020304"), "int8", 0, 4);
    // Kept for comparison: with zero rows the binding gives up earlier than in the case above and
    // leaves the view's own delegate in place as well.
    QAbstractItemDelegate* formDelegate = view->itemDelegate();
    Bind(3);
    EXPECT_EQ(Model(), nullptr);
    EXPECT_EQ(view->itemDelegate(), formDelegate);
    ASSERT_TRUE(SetParamValue(kArray, QVariant(Hex("05"))));
}

// 300 is 256 + 44, so a byte keeps 44. 70000 leaves 112 in a byte and 70000 - 65536 = 4464 in an
// int16; the negative values mirror these.
TEST(GridFlattening, CellsAreCutToTheirWidthRowByRow)
{
    const std::vector<std::vector<int>> table{{1, -2, 300}, {70000, -70000, 5}};
    EXPECT_EQ(EkParamWidgetTableLeftTitle::TableToInt8Array(table, 2, 3),
              (std::vector<int8_t>{1, -2, 44, 112, -112, 5}));
    EXPECT_EQ(EkParamWidgetTableLeftTitle::TableToInt16Array(table, 2, 3),
              (std::vector<int16_t>{1, -2, 300, 4464, -4464, 5}));
    EXPECT_EQ(EkParamWidgetTableLeftTitle::TableToInt32Array(table, 2, 3),
              (std::vector<int32_t>{1, -2, 300, 70000, -70000, 5}));
    // Cells the table lacks give 0.
    EXPECT_EQ(EkParamWidgetTableLeftTitle::TableToInt32Array(table, 3, 1), (std::vector<int32_t>{1, 70000, 0}));
}

TEST_F(TableEditorTest, Int8BytesAreReadSignExtended)
{
    // 0x80 and 0xff have their top bit set and must come out as -128 and -1, not as 128 and 255.
    AddArray(Hex("7f80ff00"));
    EXPECT_EQ(EkParamWidgetTableLeftTitle::GetParamInt8Array(kArray), (std::vector<int>{127, -128, -1, 0}));
}

// ---- shared behaviour ----

TEST_F(TableEditorTest, TwoViewsOfOneParameterFollowEachOther)
{
    AddArray(Hex("0100020003000400"), "int16", 2, 2);
    Bind(3);
    QTableView second;
    ASSERT_TRUE(binder->BindTable(kArray, &second, 3));
    ASSERT_TRUE(Model()->setData(Model()->index(1, 0), "-9", Qt::EditRole));
    // The second view learns of the edit through the parameter alone. -9 is 0xfff7, written f7 ff,
    // and the count of one shows that its refresh wrote nothing back.
    EXPECT_EQ(second.model()->data(second.model()->index(1, 0)).toInt(), -9);
    EXPECT_EQ(Bytes(), Hex("01000200f7ff0400"));
    EXPECT_EQ(log.count, 1);
    // The second view's editor dies with the parameter, before the view.
    TearDown();
}

TEST_F(TableEditorTest, AViewDestroyedFirstIsLeftAlone)
{
    for (int kind : {1, 2, 3}) {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        AddArray(Hex("0001020304050607"), "int16", 1, 4);
        Bind(kind);
        // The view goes while its editor is still attached to the parameter. Changing the array
        // and then the head count sets off both kinds of refresh, and neither may touch the
        // destroyed view or stop the value from being stored.
        view.reset();
        EXPECT_TRUE(SetParamBytes(kArray, {3, 3, 3, 3, 3, 3, 3, 3}));
        EXPECT_TRUE(SetParamValue(kHeadCount, 2));
        EXPECT_EQ(Bytes(), Hex("0303030303030303"));
        view = std::make_unique<QTableView>();
    }
}

// ---- binding through a box ----

TEST_F(TableEditorTest, BindTableMakesTheEditorOfTheKind)
{
    // Eight bytes suit all three kinds at once: two int32 hundredths, two heads of four colours,
    // or a 2 by 4 grid of int8.
    EkParam* param = AddArray(Hex("0001020304050607"), "int8", 2, 4);
    std::shared_ptr<EkParamBox> box = CreateParamBox();
    QTableView views[3];
    ASSERT_TRUE(box->BindTable(kArray, &views[0], 1));
    ASSERT_TRUE(box->BindTable(kArray, &views[1], 2));
    ASSERT_TRUE(box->BindTable(kArray, &views[2], 3));
    ASSERT_EQ(param->WidgetCount(), 3u);
    EXPECT_NE(dynamic_cast<EkParamWidgetTableDouble*>(param->WidgetAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<EkParamWidgetTableColor*>(param->WidgetAt(1)), nullptr);
    EXPECT_NE(dynamic_cast<EkParamWidgetTableLeftTitle*>(param->WidgetAt(2)), nullptr);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(param->WidgetAt(i)->Kind(), 5);
        EXPECT_EQ(param->WidgetAt(i)->Param(), param);
    }
    EXPECT_TRUE(box->IsWatched(kArray));
    // Three bindings of the same uid count as one watched parameter.
    EXPECT_EQ(box->WatchedCount(), 1u);

    // An edit in one kind of table shows in the others.
    ASSERT_TRUE(views[1].model()->setData(views[1].model()->index(0, 0), "K", Qt::DisplayRole));
    EXPECT_EQ(views[2].model()->data(views[2].model()->index(0, 0)).toInt(), 3);
    EXPECT_EQ(log.count, 1);
    // Ends the editors while the local views still exist, since the parameter would otherwise
    // outlive them.
    TearDown();
}

TEST_F(TableEditorTest, BindTableRefusesAnUnknownKindAndAMissingUid)
{
    EkParam* param = AddArray(Hex("0001020304050607"));
    std::shared_ptr<EkParamBox> box = CreateParamBox();
    QTableView other;
    // Values just outside 1 to 3 and a negative one. A refused kind adds no editor to the
    // parameter and leaves the view without a model.
    for (int kind : {0, 4, -1}) {
        EXPECT_FALSE(box->BindTable(kArray, &other, kind)) << kind;
    }
    EXPECT_EQ(param->WidgetCount(), 0u);
    EXPECT_EQ(other.model(), nullptr);
    // The uid is watched all the same.
    EXPECT_TRUE(box->IsWatched(kArray));

    // Unlike an unknown kind, a uid with no parameter behind it does not become watched.
    EXPECT_FALSE(box->BindTable("test.table.missing", &other, 2));
    EXPECT_FALSE(box->IsWatched("test.table.missing"));
    EXPECT_EQ(other.model(), nullptr);
}

}  // namespace
