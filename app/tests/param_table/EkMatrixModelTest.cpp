/*
 * Exercises five table models that show and edit a two-dimensional vector owned by the caller. The
 * typed tests run one set of checks against each model: a kind struct supplies the table, an edit
 * and the values to expect, and the fixture hands the table's address to the model, so a test can
 * compare what the model shows with what the owner's vector holds. The plain tests cover the
 * points where the models differ: decimal text read as hundredths, empty and ragged tables, header
 * numbering, column limits, storing roles and the translation context of labels.
 */
#include "EkMatrixModel.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTranslator>
#include <stdexcept>

namespace {

// Counts the cells a model reports as changed.
struct ChangeCounter {
    // The lambda captures this and the connection names no receiver object, so it lasts as long as
    // the model. The counter must therefore stay at its address for as long as the model can still
    // emit; the tests declare it after the model and make their edits while both live.
    explicit ChangeCounter(QAbstractItemModel* model)
    {
        QObject::connect(model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& a, const QModelIndex& b, const QVector<int>& roles) {
                             ++count;
                             topLeft = a;
                             bottomRight = b;
                             // In Qt an empty role list on dataChanged means that any role may
                             // have changed, so this records whether the model made that broad
                             // announcement.
                             rolesEmpty = roles.isEmpty();
                         });
    }
    int count = 0;
    QModelIndex topLeft;
    QModelIndex bottomRight;
    bool rolesEmpty = false;
};

// One model kind: its table, a cell value as shown, and an edit with what
// it stores and then shows.
struct DoubleKind {
    using Model = QDoubleMatrixModel;
    std::vector<std::vector<double>> table{{1.5, 2.25, 3.0}, {4.0, 5.0, 6.0}};
    // Every kind describes the cell in row 0, column 1, so that a model which swaps rows and
    // columns, or always uses the first cell, fails the shared checks.
    QVariant shownAt01 = 2.25;
    QVariant edit = QString("4.75");
    double stored = 4.75;
    QVariant shownAfterEdit = 4.75;
    // Reads the owner's vector directly and not through the model, which is how a test proves that
    // an edit reached the table itself.
    double Cell01() const { return table[0][1]; }
};
struct IntKind {
    using Model = QIntMatrixModel;
    std::vector<std::vector<int>> table{{1, 2, 3}, {4, 5, 6}};
    QVariant shownAt01 = 2;
    QVariant edit = QString("-42");
    int stored = -42;
    QVariant shownAfterEdit = -42;
    int Cell01() const { return table[0][1]; }
};
// The cells are chars but are shown as signed numbers, not as characters: the byte 0xFE appears as
// -2.
struct CharKind {
    using Model = QCharMatrixModel;
    std::vector<std::vector<char>> table{{1, static_cast<char>(-2), 3}, {4, 5, 6}};
    QVariant shownAt01 = -2;
    // Only the low 8 bits are kept: 0x1C8 is 0xC8, -56 as a signed byte.
    QVariant edit = 0x1C8;
    // 0x1C8 is 456; dropping 256 leaves 200, which read as a signed byte is 200 - 256 = -56.
    char stored = static_cast<char>(-56);
    QVariant shownAfterEdit = -56;
    char Cell01() const { return table[0][1]; }
};
// Cells are whole hundredths held in ints and shown as decimals: 1234 shows as 12.34, and the text
// -0.5 is stored as -50.
struct FloatIntKind {
    using Model = QFloatIntMatrixModel;
    std::vector<std::vector<int>> table{{100, 1234, 3}, {4, 5, 6}};
    QVariant shownAt01 = 12.34;
    QVariant edit = QString("-0.5");
    int stored = -50;
    QVariant shownAfterEdit = -0.5;
    int Cell01() const { return table[0][1]; }
};
struct StringKind {
    using Model = QStringMatrixModel;
    std::vector<std::vector<std::string>> table{{"Y", "洋红", "C"}, {"K", "W", "V"}};
    QVariant shownAt01 = QString::fromUtf8("洋红");
    QVariant edit = QString::fromUtf8("青");
    // These three bytes are the UTF-8 form of the character in edit, so the comparison checks the
    // stored encoding and not just a round trip through QString.
    std::string stored = "\xE9\x9D\x92";
    QVariant shownAfterEdit = QString::fromUtf8("青");
    std::string Cell01() const { return table[0][1]; }
};

template <typename Kind>
class MatrixModelKindTest : public ::testing::Test {
protected:
    // Must be declared before model: members are built in order, and the model is given the
    // address of kind.table. Destruction runs in reverse, so the table also outlives the model.
    Kind kind;
    typename Kind::Model model{&kind.table, nullptr};
};

using Kinds = ::testing::Types<DoubleKind, IntKind, CharKind, FloatIntKind, StringKind>;
// Each TYPED_TEST below is instantiated once per kind, so a check added there has to hold for all
// five models; behaviour special to one model belongs in the plain tests further down.
TYPED_TEST_SUITE(MatrixModelKindTest, Kinds);

TYPED_TEST(MatrixModelKindTest, ShowsTheOwnersCellsCentredAndNothingForEditing)
{
    // The fixture is a base class that depends on the template parameter, so its members are found
    // only through this->.
    auto& model = this->model;
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.columnCount(), 3);
    const QModelIndex cell = model.index(0, 1);
    ASSERT_TRUE(cell.isValid());
    EXPECT_EQ(model.data(cell, Qt::DisplayRole), this->kind.shownAt01);
    EXPECT_EQ(model.data(cell, Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignCenter));
    // Editors ask for the edit role and open empty.
    EXPECT_FALSE(model.data(cell, Qt::EditRole).isValid());
    EXPECT_FALSE(model.data(cell, Qt::ToolTipRole).isValid());
    // An invalid index, as a view passes for its root, yields an invalid QVariant and no cell is
    // looked up.
    EXPECT_FALSE(model.data(QModelIndex(), Qt::DisplayRole).isValid());
}

TYPED_TEST(MatrixModelKindTest, EditStoresIntoTheOwnersTableAndReportsTheCell)
{
    auto& model = this->model;
    // Connected before the edit, so the single change counted below is the one setData() emits.
    ChangeCounter changes(&model);
    const QModelIndex cell = model.index(0, 1);
    EXPECT_TRUE(model.setData(cell, this->kind.edit, Qt::EditRole));
    EXPECT_EQ(this->kind.Cell01(), this->kind.stored);
    EXPECT_EQ(model.data(cell, Qt::DisplayRole), this->kind.shownAfterEdit);
    EXPECT_EQ(changes.count, 1);
    // Both corners equal the edited cell, so the model reports exactly one cell and not its whole
    // row or table.
    EXPECT_EQ(changes.topLeft, cell);
    EXPECT_EQ(changes.bottomRight, cell);
    EXPECT_TRUE(changes.rolesEmpty);
}

TYPED_TEST(MatrixModelKindTest, RolesNotStoredAreAcceptedAndIgnored)
{
    auto& model = this->model;
    ChangeCounter changes(&model);
    const QModelIndex cell = model.index(0, 1);
    const auto before = this->kind.Cell01();
    // A true result does not prove that something was stored: for a role the model does not store,
    // it returns true, leaves the cell as it was and emits nothing.
    EXPECT_TRUE(model.setData(cell, this->kind.edit, Qt::ToolTipRole));
    EXPECT_EQ(this->kind.Cell01(), before);
    EXPECT_EQ(changes.count, 0);
}

TYPED_TEST(MatrixModelKindTest, IndexesOutsideTheTableAreRefused)
{
    auto& model = this->model;
    ChangeCounter changes(&model);
    // The role and value would be accepted for a real cell, so the refusal here can come only from
    // the invalid index.
    EXPECT_FALSE(model.setData(QModelIndex(), this->kind.edit, Qt::EditRole));
    // index() itself refuses cells beyond the counts.
    EXPECT_FALSE(model.index(2, 0).isValid());
    EXPECT_FALSE(model.index(0, 3).isValid());
    EXPECT_EQ(changes.count, 0);
    // Header sections do not pass through index(), so headerData() has to check its own range:
    // with three columns and two rows, sections -1, 3 and 2 fall just outside.
    EXPECT_FALSE(model.headerData(-1, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.headerData(2, Qt::Vertical, Qt::DisplayRole).isValid());
}

TYPED_TEST(MatrixModelKindTest, CellsAreEditableAndOnlyDisplayHasHeaders)
{
    auto& model = this->model;
    const Qt::ItemFlags flags = model.flags(model.index(1, 2));
    EXPECT_TRUE(flags & Qt::ItemIsSelectable);
    EXPECT_TRUE(flags & Qt::ItemIsEnabled);
    EXPECT_TRUE(flags & Qt::ItemIsEditable);
    // The invalid index is enabled but neither selectable nor editable, unlike a real cell.
    EXPECT_EQ(model.flags(QModelIndex()), Qt::ItemFlags(Qt::ItemIsEnabled));

    model.setHorizontalHeaderText("L");
    model.setVerticalHeaderText("R");
    // Sections count from 0 and labels from 1, so column section 2 reads L3 and row section 1
    // reads R2.
    EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "L3");
    EXPECT_EQ(model.headerData(1, Qt::Vertical, Qt::DisplayRole).toString(), "R2");
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal, Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::EditRole).isValid());
}

// ---- hundredths ----

struct HundredthsCase {
    const char* text;
    bool stored;
    int cell;
};

class HundredthsTest : public ::testing::TestWithParam<HundredthsCase> {};

TEST_P(HundredthsTest, TextGivesHundredthsWithExtraDecimalsCut)
{
    const HundredthsCase& c = GetParam();
    // No case expects -777, so a refused edit that left the cell alone can be told from one that
    // stored 0.
    std::vector<std::vector<int>> table{{-777}};
    QFloatIntMatrixModel model(&table, nullptr);
    EXPECT_EQ(model.setData(model.index(0, 0), QString::fromUtf8(c.text), Qt::EditRole), c.stored);
    EXPECT_EQ(table[0][0], c.stored ? c.cell : -777);
}

// The cases fix how the text is split at the point. One decimal means tenths, so 12.5 gives 1250
// while 12.05 gives 1205; the sign survives a zero whole part, so -0.5 gives -50; a third decimal
// is cut, not rounded, so 3.149 gives 314. Unreadable text is stored as 0, yet x.5 still yields 50
// from its fraction. The last accepted pair are the limits of a 32-bit int, and one hundredth
// above the upper limit is refused.
INSTANTIATE_TEST_SUITE_P(Texts, HundredthsTest,
                         ::testing::Values(HundredthsCase{"12.5", true, 1250}, HundredthsCase{"12.05", true, 1205},
                                           HundredthsCase{"-0.5", true, -50}, HundredthsCase{"-3.25", true, -325},
                                           HundredthsCase{"7", true, 700}, HundredthsCase{"5.", true, 500},
                                           HundredthsCase{".5", true, 50}, HundredthsCase{"3.149", true, 314},
                                           HundredthsCase{"", true, 0}, HundredthsCase{"1.2.3", true, 0},
                                           HundredthsCase{"abc", true, 0}, HundredthsCase{"x.5", true, 50},
                                           HundredthsCase{"21474836.47", true, 2147483647},
                                           HundredthsCase{"-21474836.48", true, -2147483648LL},
                                           // Hundredths an int cannot hold are refused, the cell
                                           // keeps its value.
                                           HundredthsCase{"21474836.48", false, 0},
                                           HundredthsCase{"99999999999.5", false, 0},
                                           HundredthsCase{"30000000", false, 0},
                                           HundredthsCase{"1e300", false, 0}));

TEST(FloatIntMatrixModel, ANumberValueIsReadThroughItsText)
{
    std::vector<std::vector<int>> table{{0}};
    QFloatIntMatrixModel model(&table, nullptr);
    // The value arrives as a double, becomes the text 2.5 and follows the same path as typed text:
    // 2 * 100 + 50 = 250.
    EXPECT_TRUE(model.setData(model.index(0, 0), 2.5, Qt::EditRole));
    EXPECT_EQ(table[0][0], 250);
    // Written straight into the owner's vector with no call to the model; the new value shows
    // because the model reads the table when asked and keeps no copy.
    table[0][0] = 1234;
    EXPECT_DOUBLE_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toDouble(), 12.34);
}

// ---- shapes and header labels ----

TEST(MatrixModelShape, IntAndCharModelsNeedARowTheOthersTakeNoColumns)
{
    std::vector<std::vector<int>> noInts;
    std::vector<std::vector<char>> noChars;
    std::vector<std::vector<double>> noDoubles;
    std::vector<std::vector<std::string>> noTexts;
    // These two throw while being constructed, so a caller must give them at least one row. The
    // other three accept an empty table and report no columns.
    EXPECT_THROW(QIntMatrixModel(&noInts, nullptr), std::out_of_range);
    EXPECT_THROW(QCharMatrixModel(&noChars, nullptr), std::out_of_range);
    QDoubleMatrixModel doubles(&noDoubles, nullptr);
    QFloatIntMatrixModel hundredths(&noInts, nullptr);
    QStringMatrixModel texts(&noTexts, nullptr);
    EXPECT_EQ(doubles.columnCount(), 0);
    EXPECT_EQ(hundredths.columnCount(), 0);
    EXPECT_EQ(texts.columnCount(), 0);
    EXPECT_EQ(texts.rowCount(), 0);
}

TEST(MatrixModelShape, AShortRowIsNeverReadPastItsEnd)
{
    // The second row is shorter than the first, so a position inside the table's overall width can
    // still lie beyond the row it names. Such a cell reads as invalid and refuses an edit, while
    // the cell the row does have keeps working.
    std::vector<std::vector<double>> doubles{{1, 2, 3}, {4}};
    QDoubleMatrixModel model(&doubles, nullptr);
    EXPECT_FALSE(model.data(model.index(1, 2), Qt::DisplayRole).isValid());
    EXPECT_FALSE(model.setData(model.index(1, 2), 9.0, Qt::EditRole));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::DisplayRole).toDouble(), 4.0);

    std::vector<std::vector<int>> ints{{1, 2, 3}, {4}};
    QIntMatrixModel intModel(&ints, nullptr);
    EXPECT_FALSE(intModel.data(intModel.index(1, 1), Qt::DisplayRole).isValid());
    EXPECT_FALSE(intModel.setData(intModel.index(1, 1), 9, Qt::EditRole));
}

// Each direction decides by its own count. Three columns and one row give L1 to L3 but a bare R;
// one column and two rows give a bare L but a numbered R2.
TEST(MatrixModelHeaders, DoubleModelNumbersOnlyWhenThereIsMoreThanOne)
{
    std::vector<std::vector<double>> three{{1, 2, 3}};
    QDoubleMatrixModel wide(&three, nullptr);
    wide.setHorizontalHeaderText("L");
    wide.setVerticalHeaderText("R");
    EXPECT_EQ(wide.headerData(0, Qt::Horizontal).toString(), "L1");
    EXPECT_EQ(wide.headerData(2, Qt::Horizontal).toString(), "L3");
    EXPECT_EQ(wide.headerData(0, Qt::Vertical).toString(), "R");

    std::vector<std::vector<double>> one{{1}, {2}};
    QDoubleMatrixModel narrow(&one, nullptr);
    narrow.setHorizontalHeaderText("L");
    narrow.setVerticalHeaderText("R");
    EXPECT_EQ(narrow.headerData(0, Qt::Horizontal).toString(), "L");
    EXPECT_EQ(narrow.headerData(1, Qt::Vertical).toString(), "R2");
}

// Unlike the double model, this one appends the number even to a single row or column.
TEST(MatrixModelHeaders, IntModelAlwaysNumbers)
{
    std::vector<std::vector<int>> one{{1}};
    QIntMatrixModel model(&one, nullptr);
    model.setHorizontalHeaderText("L");
    model.setVerticalHeaderText("R");
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "L1");
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "R1");
}

// A label with "%1" takes the number there, so that a translation places it
// as its language does; unnumbered, the label stands without it.
TEST(MatrixModelHeaders, ALabelWithAPlaceForTheNumberTakesItThere)
{
    std::vector<std::vector<double>> wide{{1, 2, 3}};
    QDoubleMatrixModel groups(&wide, nullptr);
    groups.setHorizontalHeaderText("Ink Group %1");
    EXPECT_EQ(groups.headerData(0, Qt::Horizontal).toString().toStdString(), "Ink Group 1");
    EXPECT_EQ(groups.headerData(2, Qt::Horizontal).toString().toStdString(), "Ink Group 3");

    std::vector<std::vector<double>> one{{1}};
    QDoubleMatrixModel single(&one, nullptr);
    single.setHorizontalHeaderText("Ink Group %1");
    // With a single column the place marker goes together with the space before it, so no trailing
    // blank is left.
    EXPECT_EQ(single.headerData(0, Qt::Horizontal).toString().toStdString(), "Ink Group");

    std::vector<std::vector<int>> heads{{1}, {2}};
    QIntMatrixModel rows(&heads, nullptr);
    rows.setVerticalHeaderText("Head %1:");
    EXPECT_EQ(rows.headerData(1, Qt::Vertical).toString().toStdString(), "Head 2:");
}

// Listed texts are used for the first sections, and the rest fall back to the single text. The
// fallback number comes from the section and does not restart after the list: with two listed
// texts the third column is L3, not L1.
TEST(MatrixModelHeaders, ListTextsComeFirstThenTheNumberedText)
{
    std::vector<std::vector<int>> table{{1, 2, 3, 4}, {5, 6, 7, 8}};
    QFloatIntMatrixModel model(&table, nullptr);
    model.setHorizontalHeaderText("L");
    model.setHorizontalHeaderTexts({"A", "B"});
    model.setVerticalHeaderText("R");
    model.setVerticalHeaderTexts({"Head one"});
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "A");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "B");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "L3");
    EXPECT_EQ(model.headerData(3, Qt::Horizontal).toString(), "L4");
    EXPECT_EQ(model.headerData(0, Qt::Vertical).toString(), "Head one");
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "R2");

    std::vector<std::vector<std::string>> oneColumn{{"Y"}};
    QStringMatrixModel texts(&oneColumn, nullptr);
    texts.setHorizontalHeaderText("L");
    texts.setVerticalHeaderText("R");
    EXPECT_EQ(texts.headerData(0, Qt::Horizontal).toString(), "L");
    EXPECT_EQ(texts.headerData(0, Qt::Vertical).toString(), "R");
}

TEST(MatrixModelShape, ColumnLimitCapsTheColumnsANegativeLimitIsIgnored)
{
    std::vector<std::vector<int>> table{{1, 2, 3, 4}};
    QFloatIntMatrixModel model(&table, nullptr);
    EXPECT_EQ(model.columnCount(), 4);
    model.setColumnLimit(2);
    EXPECT_EQ(model.columnCount(), 2);
    // A negative limit does not lift an earlier one: the cap of 2 stays in force, and both index()
    // and headerData() treat column 2 as outside.
    model.setColumnLimit(-1);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_FALSE(model.index(0, 2).isValid());
    EXPECT_FALSE(model.headerData(2, Qt::Horizontal).isValid());

    // The owner lengthens its rows and says so.
    table[0].resize(6, 0);
    // The model keeps its own column count, so lengthened rows must be announced. Six columns
    // under a limit of 5 then give 5.
    model.setColumnCount(6);
    model.setColumnLimit(5);
    EXPECT_EQ(model.columnCount(), 5);
}

// The string model stores for the display role as well as the edit role, which the number models
// do not.
TEST(MatrixModelText, TextsAreStoredAsUtf8ForDisplayAndEditRoles)
{
    std::vector<std::vector<std::string>> table{{"Y", "M"}};
    QStringMatrixModel model(&table, nullptr);
    EXPECT_TRUE(model.setData(model.index(0, 0), QString::fromUtf8("黄"), Qt::DisplayRole));
    EXPECT_EQ(table[0][0], "\xE9\xBB\x84");
    EXPECT_TRUE(model.setData(model.index(0, 1), QString("Lc"), Qt::EditRole));
    EXPECT_EQ(table[0][1], "Lc");
}

// The call succeeds but the cell keeps its 5, so code that edits number models must pass the edit
// role. For the hundredths model that 5 is the raw stored value, 0.05 as shown.
TEST(MatrixModelNumbers, DisplayRoleDoesNotStoreInTheNumberModels)
{
    std::vector<std::vector<int>> ints{{5}};
    QIntMatrixModel intModel(&ints, nullptr);
    EXPECT_TRUE(intModel.setData(intModel.index(0, 0), 9, Qt::DisplayRole));
    EXPECT_EQ(ints[0][0], 5);
    std::vector<std::vector<int>> hundredths{{5}};
    QFloatIntMatrixModel fixed(&hundredths, nullptr);
    EXPECT_TRUE(fixed.setData(fixed.index(0, 0), "9", Qt::DisplayRole));
    EXPECT_EQ(hundredths[0][0], 5);
}

// ---- translation ----

// Answers every text with its translation context, so a test sees in which
// context a label was translated.
class ContextTranslator : public QTranslator {
public:
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        return QString::fromUtf8(context) + ":" + QString::fromUtf8(sourceText);
    }
    // A QTranslator with no loaded file counts as empty, and installTranslator() returns false for
    // an empty one, which would stop the test at its first assertion.
    bool isEmpty() const override { return false; }
};

TEST(MatrixModelHeaders, LabelsAreTranslatedInTheModelsOwnContext)
{
    ContextTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    std::vector<std::vector<double>> doubles{{1, 2}};
    QDoubleMatrixModel doubleModel(&doubles, nullptr);
    doubleModel.setHorizontalHeaderText("Head");
    std::vector<std::vector<int>> ints{{1, 2}};
    QFloatIntMatrixModel fixed(&ints, nullptr);
    fixed.setHorizontalHeaderText("Head");
    fixed.setVerticalHeaderTexts({"Row"});
    // The labels are fetched while the translator is installed and kept as strings, so it can be
    // removed before the checks and leaves the application's other texts untranslated again.
    const QString doubleLabel = doubleModel.headerData(1, Qt::Horizontal).toString();
    const QString fixedLabel = fixed.headerData(1, Qt::Horizontal).toString();
    const QString fixedRow = fixed.headerData(0, Qt::Vertical).toString();
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(doubleLabel, "QDoubleMatrixModel:Head2");
    // The hundredths model's labels are looked up under QAbstractListModel and not under its own
    // class name, so a translation filed under QFloatIntMatrixModel would not be found. Listed row
    // texts use the same context.
    EXPECT_EQ(fixedLabel, "QAbstractListModel:Head2");
    EXPECT_EQ(fixedRow, "QAbstractListModel:Row");
}

}  // namespace
