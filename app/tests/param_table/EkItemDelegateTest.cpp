/*
 * Checks the table cell delegates at two levels. Some tests call a delegate's methods directly and
 * inspect the editor or the painted pixels; others put it in a shown QTableView over a model and
 * open, fill and commit editors as an operator would. The matrix models work on vectors held by
 * the fixtures, so a test reads the committed result straight from the vector. View tests need the
 * window exposed before editing, and events processed after Enter before they look at the result.
 */
#include "EkInkColor.h"
#include "EkInkTable.h"
#include "EkItemDelegate.h"
#include "EkMatrixModel.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>
#include <QValidator>
#include <memory>

namespace {

// PrintTo uses these values as indexes into its name list, so the order of both must match.
enum class LineKind { Double, Int, Letter };

// Returns the common base type, so that one test body can run against all three delegates.
std::unique_ptr<QAbstractItemDelegate> MakeLineDelegate(LineKind kind)
{
    switch (kind) {
    case LineKind::Double:
        return std::make_unique<DoubleItemDelegate>(nullptr);
    case LineKind::Int:
        return std::make_unique<IntItemDelegate>(nullptr);
    case LineKind::Letter:
        return std::make_unique<StringItemDelegate>(nullptr);
    }
    // Reached only for a value outside the enum; the switch returns for each of the three kinds.
    return nullptr;
}

// One text and whether the editor's validator should call it complete. The text is read as UTF-8.
struct ValidatorCase {
    LineKind kind;
    const char* text;
    bool accepted;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing parameter
// readably, for example int '1.5' refused, instead of as raw bytes.
void PrintTo(const ValidatorCase& c, std::ostream* os)
{
    static const char* const names[] = {"double", "int", "letter"};
    *os << names[static_cast<int>(c.kind)] << " '" << c.text << "' " << (c.accepted ? "accepted" : "refused");
}

// Holds no state; it only ties the cases to the test.
class LineDelegateValidatorTest : public ::testing::TestWithParam<ValidatorCase> {};

TEST_P(LineDelegateValidatorTest, EditorTakesOnlyCompleteTextsOfItsKind)
{
    const ValidatorCase& c = GetParam();
    // Owns the editor created below, which is why nothing here deletes it.
    QWidget parent;
    std::unique_ptr<QAbstractItemDelegate> delegate = MakeLineDelegate(c.kind);
    QWidget* editor = delegate->createEditor(&parent, QStyleOptionViewItem(), QModelIndex());
    auto* edit = qobject_cast<QLineEdit*>(editor);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->parentWidget(), &parent);
    ASSERT_NE(edit->validator(), nullptr);
    // The validator has to belong to the editor, so that it goes away with it instead of piling up
    // on a delegate that opens many editors.
    EXPECT_EQ(edit->validator()->parent(), edit);
    EXPECT_EQ(edit->alignment(), Qt::AlignCenter);
    EXPECT_EQ(edit->styleSheet(), "background:rgb(255, 255, 255);");

    QString text = QString::fromUtf8(c.text);
    // validate() takes the text and the cursor position by non-const reference, so both need to be
    // variables. The cursor is put at the end, as after typing.
    int pos = text.size();
    // A validator may also answer Intermediate, for text that could still become valid. That
    // counts as refused here, because a line edit does not accept Enter on it.
    const bool acceptable = edit->validator()->validate(text, pos) == QValidator::Acceptable;
    EXPECT_EQ(acceptable, c.accepted);
}

// The number limits are inclusive: 100000 passes, while 100001 and 100000.5 do not. Empty text is
// refused for numbers but accepted for the letter kind, which takes at most one character and
// tells case apart: "K" passes, "k" does not.
INSTANTIATE_TEST_SUITE_P(
    Texts, LineDelegateValidatorTest,
    ::testing::Values(ValidatorCase{LineKind::Int, "-100000", true}, ValidatorCase{LineKind::Int, "100000", true},
                      ValidatorCase{LineKind::Int, "0", true}, ValidatorCase{LineKind::Int, "100001", false},
                      ValidatorCase{LineKind::Int, "-100001", false}, ValidatorCase{LineKind::Int, "", false},
                      ValidatorCase{LineKind::Int, "1.5", false}, ValidatorCase{LineKind::Int, "abc", false},
                      // A grouped number would be read as 0 by the models.
                      ValidatorCase{LineKind::Int, "1,000", false},
                      ValidatorCase{LineKind::Double, "-100000", true},
                      ValidatorCase{LineKind::Double, "1.23456789", true},
                      ValidatorCase{LineKind::Double, "100000", true}, ValidatorCase{LineKind::Double, "-0.5", true},
                      ValidatorCase{LineKind::Double, "100000.5", false},
                      ValidatorCase{LineKind::Double, "", false}, ValidatorCase{LineKind::Double, "x", false},
                      ValidatorCase{LineKind::Double, "1,5", false},
                      ValidatorCase{LineKind::Letter, "", true}, ValidatorCase{LineKind::Letter, "K", true},
                      ValidatorCase{LineKind::Letter, "w", true}, ValidatorCase{LineKind::Letter, ",", true},
                      ValidatorCase{LineKind::Letter, "Y", true}, ValidatorCase{LineKind::Letter, "k", false},
                      ValidatorCase{LineKind::Letter, "KC", false}, ValidatorCase{LineKind::Letter, "K,", false},
                      ValidatorCase{LineKind::Letter, "B", false}));

// A table of hundredths in a shown view, edited the way the operator does.
class LineDelegateViewTest : public ::testing::Test {
protected:
    // A fatal failure in here makes GoogleTest skip the test body, so no test types into a window
    // that never appeared.
    void SetUp() override
    {
        view.setModel(&model);
        // setItemDelegate does not take ownership; the view as parent is what deletes the
        // delegate.
        view.setItemDelegate(new IntItemDelegate(&view));
        view.resize(400, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Opens the cell's editor, types the text and presses Enter; returns the
    // editor (still open when the text was refused).
    QLineEdit* TypeInto(const QModelIndex& index, const QString& text)
    {
        view.setCurrentIndex(index);
        view.edit(index);
        // indexWidget also finds an editor opened by edit(), and gives null when the cell has
        // none. The tests use it to tell open from closed.
        auto* edit = qobject_cast<QLineEdit*>(view.indexWidget(index));
        if (edit == nullptr)
            return nullptr;
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        QApplication::processEvents();
        // Returned whether or not Enter closed the editor, so after an accepted text the pointer
        // is good for a null check only.
        return edit;
    }

    // The model works on this vector through a pointer. Members are destroyed in reverse order, so
    // the view goes first, then the model, then the data.
    std::vector<std::vector<int>> table{{11, 22, 33}};
    QIntMatrixModel model{&table, nullptr};
    QTableView view;
};

// The editor opens empty, not with the cell's 22, so the typed keys make up the whole text and
// -4500 arrives unmixed.
TEST_F(LineDelegateViewTest, EditorOpensEmptyAndCommitsAnAcceptedNumber)
{
    const QModelIndex cell = model.index(0, 1);
    view.setCurrentIndex(cell);
    view.edit(cell);
    auto* edit = qobject_cast<QLineEdit*>(view.indexWidget(cell));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->text(), "");
    EXPECT_EQ(edit->geometry(), view.visualRect(cell));
    QTest::keyClicks(edit, "-4500");
    QTest::keyClick(edit, Qt::Key_Return);
    // The delegate commits after the key press has been handled.
    QApplication::processEvents();
    // A null result means that the accepted Enter also closed the editor.
    EXPECT_EQ(view.indexWidget(cell), nullptr);
    EXPECT_EQ(table[0][1], -4500);
}

// 100001 is one above the limit, so Enter neither writes nor closes. Empty text is not acceptable
// as a number either and must not turn the 11 into something else.
TEST_F(LineDelegateViewTest, RefusedOrEmptyTextLeavesTheCellAsItWas)
{
    const QModelIndex cell = model.index(0, 2);
    QLineEdit* edit = TypeInto(cell, "100001");
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(table[0][2], 33);
    // Enter did not take the text: the editor is still open.
    EXPECT_EQ(view.indexWidget(cell), edit);
    // Ends the open edit without writing, which also frees the view to edit another cell.
    QTest::keyClick(edit, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(table[0][2], 33);

    const QModelIndex other = model.index(0, 0);
    ASSERT_NE(TypeInto(other, ""), nullptr);
    EXPECT_EQ(table[0][0], 11);
}

TEST(LineDelegate, EditorShowsTheEditRoleTextOfModelsThatHaveOne)
{
    QStandardItemModel model(1, 1);
    // Unlike the matrix model above, a QStandardItemModel returns text for the edit role, so
    // setEditorData has something to show.
    model.setData(model.index(0, 0), 2.5, Qt::EditRole);
    DoubleItemDelegate delegate(nullptr);
    QWidget parent;
    QWidget* editor = delegate.createEditor(&parent, QStyleOptionViewItem(), model.index(0, 0));
    delegate.setEditorData(editor, model.index(0, 0));
    EXPECT_EQ(qobject_cast<QLineEdit*>(editor)->text(), "2.5");
    // Sets the text directly, without key presses or a view, so the next call tests setModelData
    // alone.
    qobject_cast<QLineEdit*>(editor)->setText("7.25");
    delegate.setModelData(editor, &model, model.index(0, 0));
    // Compared as text, so the check does not depend on the type in which the delegate stores the
    // value.
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).toString(), "7.25");
}

// ---- ink colours ----

TEST(ColorItemDelegate, ListsEveryInkInItsColourWithInvertedText)
{
    ColorItemDelegate delegate(nullptr);
    QWidget parent;
    // Destroyed before the parent, and a deleted child removes itself from its parent, so the
    // combo box is not deleted twice.
    std::unique_ptr<QWidget> owner(delegate.createEditor(&parent, QStyleOptionViewItem(), QModelIndex()));
    auto* combo = qobject_cast<QComboBox*>(owner.get());
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->parentWidget(), &parent);
    EXPECT_EQ(combo->styleSheet(), "ComboBox QAbstractItemView {  selection-background-color: lightgray; } "
                                   "QComboBox,QListView { font-weight: bold; } QListView::item { height: 3em; }");
    const std::vector<std::string> names = GetInkNames();
    ASSERT_EQ(combo->count(), static_cast<int>(names.size()));
    // Alignment is set per item, which needs the combo box to keep its standard item model; the
    // cast confirms that it does.
    auto* items = qobject_cast<QStandardItemModel*>(combo->model());
    ASSERT_NE(items, nullptr);
    for (int i = 0; i < combo->count(); ++i) {
        // Adds the ink's name to each failure in the loop, which would otherwise not tell which
        // entry was wrong.
        SCOPED_TRACE(names[static_cast<size_t>(i)]);
        EXPECT_EQ(combo->itemText(i).toStdString(), names[static_cast<size_t>(i)]);
        EXPECT_FALSE(combo->itemData(i, Qt::UserRole).isValid());
        EXPECT_EQ(items->item(i)->textAlignment(), Qt::AlignCenter);
        auto colour = InkNameToColor.find(names[static_cast<size_t>(i)]);
        const QVariant background = combo->itemData(i, Qt::BackgroundRole);
        const QVariant foreground = combo->itemData(i, Qt::ForegroundRole);
        // An ink can be listed without having a colour. Such an entry must carry no brush at all,
        // so that it keeps the normal look of the list.
        if (colour == InkNameToColor.end()) {
            EXPECT_FALSE(background.isValid());
            EXPECT_FALSE(foreground.isValid());
            continue;
        }
        const QColor ink = colour->second;
        EXPECT_EQ(background.value<QBrush>().color(), ink);
        EXPECT_EQ(background.value<QBrush>().style(), Qt::SolidPattern);
        // Each channel is inverted on its own and the text stays opaque: black (0, 0, 0) gives
        // white (255, 255, 255).
        EXPECT_EQ(foreground.value<QBrush>().color(),
                  QColor(255 - ink.red(), 255 - ink.green(), 255 - ink.blue(), 255));
    }
    // Spot checks against the inks themselves.
    EXPECT_EQ(combo->itemData(3, Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 0, 0));
    // Fixed numbers here, because the loop takes its expected colours from the same table and
    // would follow a wrong entry in it.
    EXPECT_EQ(combo->itemData(3, Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));
    EXPECT_FALSE(combo->itemData(combo->findText("V"), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(combo->itemData(combo->findText("O"), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(combo->itemData(combo->findText("N"), Qt::BackgroundRole).isValid());
}

class ColorDelegateViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.setModel(&model);
        // Owned by the view. The pointer is kept because the tests emit the delegate's commitData
        // signal themselves.
        delegate = new ColorItemDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(400, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }
    // Opens the cell's editor and returns it, or null when there is none or it is not a combo box.
    QComboBox* Open(const QModelIndex& index)
    {
        view.setCurrentIndex(index);
        view.edit(index);
        return qobject_cast<QComboBox*>(view.indexWidget(index));
    }

    // Lc and K are in the delegate's list and S1 is not, which gives the tests both kinds of cell.
    std::vector<std::vector<std::string>> names{{"Y", "Lc", "S1", "K"}};
    QStringMatrixModel model{&names, nullptr};
    QTableView view;
    ColorItemDelegate* delegate = nullptr;
};

// The popup shows as part of opening the editor, without a second click, and starts on the cell's
// own ink.
TEST_F(ColorDelegateViewTest, EditingOpensTheListAtOnceOnTheCellsInk)
{
    const QModelIndex cell = model.index(0, 1);
    QComboBox* combo = Open(cell);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Lc");
    EXPECT_TRUE(combo->view()->isVisible());
    combo->hidePopup();
    EXPECT_EQ(combo->geometry(), view.visualRect(cell));
}

// S1 can't be selected, so the list stands on its first entry. A commit without any choice then
// replaces S1 with Y.
TEST_F(ColorDelegateViewTest, AnInkNotListedOpensOnTheFirstAndLeavingWritesIt)
{
    const QModelIndex cell = model.index(0, 2);
    QComboBox* combo = Open(cell);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->currentText(), "Y");
    combo->hidePopup();
    // Stands in for leaving the cell: the view listens to this signal and has the delegate write
    // the editor's content to the model.
    emit delegate->commitData(combo);
    EXPECT_EQ(names[0][2], "Y");
}

TEST_F(ColorDelegateViewTest, TheChosenInkIsStoredAsTheCellsText)
{
    const QModelIndex cell = model.index(0, 3);
    QComboBox* combo = Open(cell);
    ASSERT_NE(combo, nullptr);
    combo->hidePopup();
    // Starts from K, so the stored LLk can only come from this selection.
    combo->setCurrentIndex(combo->findText("LLk"));
    emit delegate->commitData(combo);
    EXPECT_EQ(names[0][3], "LLk");
}

// ---- painting and read-only cells ----

QImage PaintCell(const QAbstractItemDelegate& delegate, const QModelIndex& index, bool focus, QWidget* widget)
{
    QImage image(80, 30, QImage::Format_ARGB32);
    // A new QImage has undefined pixels. Without the fill, two paintings of the same cell could
    // differ by chance.
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    // initFrom also sets rect and state from the widget, so both have to be assigned after it.
    // Replacing the state keeps the widget's own focus or hover out of the picture.
    option.initFrom(widget);
    option.widget = widget;
    option.rect = QRect(0, 0, 80, 30);
    option.state = QStyle::State_Enabled | QStyle::State_Active;
    // The single difference between the two paintings a test compares.
    if (focus)
        option.state |= QStyle::State_HasFocus;
    delegate.paint(&painter, option, index);
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

TEST(NoFocusDelegate, TheCurrentCellIsPaintedLikeItsNeighbours)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "C");
    QTableView view;
    NoFocusDelegate noFocus(nullptr);
    QStyledItemDelegate plain(nullptr);
    const QModelIndex cell = model.index(0, 0);
    // The plain delegate draws a focus frame, so the comparison can tell.
    ASSERT_NE(PaintCell(plain, cell, true, &view), PaintCell(plain, cell, false, &view));
    EXPECT_EQ(PaintCell(noFocus, cell, true, &view), PaintCell(noFocus, cell, false, &view));
    // Rules out a delegate that passes the comparison above by drawing nothing: without focus it
    // has to match the plain one pixel for pixel.
    EXPECT_EQ(PaintCell(noFocus, cell, false, &view), PaintCell(plain, cell, false, &view));
}

TEST(ReadOnlyDelegate, OpensNoEditor)
{
    QStandardItemModel model(1, 2);
    QTableView view;
    view.setModel(&model);
    // Only column 0 is read-only. Column 1 keeps the view's default delegate as a control.
    view.setItemDelegateForColumn(0, new ReadOnlyDelegate(&view));
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.edit(model.index(0, 0));
    EXPECT_EQ(view.indexWidget(model.index(0, 0)), nullptr);
    // Shows that edit() does open an editor in this view, so the null for column 0 is the
    // delegate's doing.
    view.edit(model.index(0, 1));
    EXPECT_NE(view.indexWidget(model.index(0, 1)), nullptr);
}

}  // namespace
