/*
 * Binds real Qt widgets to parameters and checks that values travel both ways without looping. A
 * table describes each editor kind through functions that make, bind, operate and read its widget,
 * and two parameterised tests put each kind through the same steps. Single tests then cover what
 * differs between kinds, such as ranges, decimals, options and reversed ticks. A counter
 * registered as observer shows how often a change is told and in which order. Parameters get their
 * options and limits before AddWidget, since binding is when the widget takes them over. The
 * widgets need a QApplication, and a value set on a worker thread appears only once events are
 * processed.
 */
#include "EkParam.h"
#include "EkParamSingleWidget.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

#include <thread>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSlider>
#include <QSpinBox>
#include <climits>
#include <functional>
#include <ostream>

namespace {

// The old values are kept in the order of the calls, so a change made inside another change can be
// told apart from two changes in a row.
struct ChangeCounter {
    int calls = 0;
    std::vector<QVariant> oldValues;
};

// Has the plain function signature that AddObserver takes. The receiver comes back as an untyped
// pointer, so it must be registered with a ChangeCounter, which must still exist when the value
// changes.
void CountChange(void* receiver, EkParam*, EkVariant oldValue, int32_t)
{
    auto* counter = static_cast<ChangeCounter*>(receiver);
    ++counter->calls;
    counter->oldValues.push_back(oldValue);
}

// One editor kind: how to make its widget, bind it, work it as the operator
// does, and read what it shows.
struct EditorKind {
    const char* name;
    // Runs before any widget is bound and sets the start value, with limits or options where the
    // kind needs them.
    std::function<void(EkParam&)> define;
    std::function<QWidget*()> makeWidget;
    std::function<std::unique_ptr<EkParamWidget>(QWidget*)> makeEditor;
    // Has to leave the widget in a state other than initialShown, because Qt signals only real
    // changes.
    std::function<void(QWidget*)> operate;
    std::function<QVariant(QWidget*)> read;
    QVariant initialShown;
    // What the parameter holds after operate. It can differ from writtenShown: the combo box
    // writes the option value 30 but shows index 2.
    QVariant written;
    QVariant writtenShown;
    // Must differ from written, or setting it would count as no change and the observer count
    // would stay at 1.
    QVariant fromCode;
    QVariant fromCodeShown;
};

std::vector<EditorKind> Kinds()
{
    std::vector<EditorKind> kinds;
    kinds.push_back(EditorKind{
        "CheckBox", [](EkParam& p) { p.SetValueQuiet(false); },
        [] { return new QCheckBox; },
        [](QWidget* w) { return std::make_unique<EkParamWidgetCheckBox>(w); },
        [](QWidget* w) { static_cast<QCheckBox*>(w)->setCheckState(Qt::Unchecked); },
        [](QWidget* w) { return QVariant(static_cast<QCheckBox*>(w)->checkState() == Qt::Checked); },
        // ReverseStatus defaults to true: false shows ticked.
        QVariant(true), QVariant(true), QVariant(false), QVariant(false), QVariant(true)});
    kinds.push_back(EditorKind{
        "ComboBox",
        [](EkParam& p) {
            // The option values differ from their positions, so mixing up the two fails: 20 shows
            // as index 1, and choosing index 2 writes 30.
            p.Options = {EkParamOption{10, "ten", ""}, EkParamOption{20, "twenty", ""},
                         EkParamOption{30, "thirty", ""}};
            p.SetValueQuiet(20);
        },
        [] { return new QComboBox; }, [](QWidget* w) { return std::make_unique<EkParamWidgetComboBox>(w); },
        [](QWidget* w) { static_cast<QComboBox*>(w)->setCurrentIndex(2); },
        [](QWidget* w) { return QVariant(static_cast<QComboBox*>(w)->currentIndex()); },
        QVariant(1), QVariant(30), QVariant(2), QVariant(10), QVariant(0)});
    kinds.push_back(EditorKind{
        "DoubleSpinBox",
        [](EkParam& p) {
            // The widget's default of two decimals holds 1.5, 3.25 and 7.5 exactly, so no rounding
            // blurs the comparison.
            p.m_minValue = 0;
            p.m_maxValue = 10;
            p.SetValueQuiet(1.5);
        },
        [] { return new QDoubleSpinBox; },
        [](QWidget* w) { return std::make_unique<EkParamWidgetDoubleSpinBox>(w); },
        [](QWidget* w) { static_cast<QDoubleSpinBox*>(w)->setValue(3.25); },
        [](QWidget* w) { return QVariant(static_cast<QDoubleSpinBox*>(w)->value()); },
        QVariant(1.5), QVariant(3.25), QVariant(3.25), QVariant(7.5), QVariant(7.5)});
    kinds.push_back(EditorKind{
        "Slider",
        [](EkParam& p) {
            p.m_minValue = 0;
            p.m_maxValue = 100;
            p.SetValueQuiet(5);
        },
        [] { return new QSlider; }, [](QWidget* w) { return std::make_unique<EkParamWidgetSlider>(w); },
        [](QWidget* w) { static_cast<QSlider*>(w)->setValue(42); },
        [](QWidget* w) { return QVariant(static_cast<QSlider*>(w)->value()); },
        QVariant(5), QVariant(42), QVariant(42), QVariant(77), QVariant(77)});
    kinds.push_back(EditorKind{
        "SpinBox",
        [](EkParam& p) {
            p.m_minValue = 0;
            p.m_maxValue = 100;
            p.SetValueQuiet(5);
        },
        [] { return new QSpinBox; }, [](QWidget* w) { return std::make_unique<EkParamWidgetSpinBox>(w); },
        [](QWidget* w) { static_cast<QSpinBox*>(w)->setValue(42); },
        [](QWidget* w) { return QVariant(static_cast<QSpinBox*>(w)->value()); },
        QVariant(5), QVariant(42), QVariant(42), QVariant(77), QVariant(77)});
    // The operator's text reaches the parameter as a string, so written is "12" and not 12, while
    // code may set the int 31 and have it shown as "31".
    kinds.push_back(EditorKind{
        "LineEdit", [](EkParam& p) { p.SetValueQuiet(7); }, [] { return new QLineEdit; },
        [](QWidget* w) { return std::make_unique<EkParamWidgetLineEdit>(static_cast<QLineEdit*>(w)); },
        [](QWidget* w) { static_cast<QLineEdit*>(w)->setText("12"); },
        [](QWidget* w) { return QVariant(static_cast<QLineEdit*>(w)->text()); },
        QVariant(QString("7")), QVariant(QString("12")), QVariant(QString("12")), QVariant(31),
        QVariant(QString("31"))});
    return kinds;
}

void PrintTo(const EditorKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class EditorKindTest : public ::testing::TestWithParam<EditorKind> {};

TEST_P(EditorKindTest, TwoWidgetsOfOneParamFollowEachOtherWithoutLooping)
{
    const EditorKind& kind = GetParam();
    // Starts with an invalid value; define supplies the real one before anything is bound or
    // observed.
    EkParam param("p", "P", "tip text", QVariant());
    kind.define(param);
    ChangeCounter counter;
    param.AddObserver(&counter, &CountChange);

    // The widgets are declared after the parameter and so die before it, while the parameter still
    // holds their editors.
    std::unique_ptr<QWidget> first(kind.makeWidget());
    std::unique_ptr<QWidget> second(kind.makeWidget());
    param.AddWidget(kind.makeEditor(first.get()));
    param.AddWidget(kind.makeEditor(second.get()));

    // Binding shows the value and writes nothing back.
    EXPECT_EQ(kind.read(first.get()), kind.initialShown);
    EXPECT_EQ(kind.read(second.get()), kind.initialShown);
    EXPECT_EQ(first->toolTip(), QString("tip text"));
    EXPECT_EQ(counter.calls, 0);

    // The operator changes one widget: the parameter takes the value, the
    // other widget shows it, and its echo stops at the unchanged value.
    kind.operate(first.get());
    EXPECT_EQ(param.GetValue(), kind.written);
    EXPECT_EQ(kind.read(second.get()), kind.writtenShown);
    EXPECT_EQ(counter.calls, 1);

    // Code sets the value: both widgets show it, observers hear it once.
    param.SetValue(kind.fromCode);
    EXPECT_EQ(kind.read(first.get()), kind.fromCodeShown);
    EXPECT_EQ(kind.read(second.get()), kind.fromCodeShown);
    EXPECT_EQ(param.GetValue(), kind.fromCode);
    EXPECT_EQ(counter.calls, 2);

    // Setting the value already held is no change, so the count stays at 2.
    param.SetValue(kind.fromCode);
    EXPECT_EQ(counter.calls, 2);
}

TEST_P(EditorKindTest, DestroyedWidgetIsNeverTouchedAgain)
{
    const EditorKind& kind = GetParam();
    EkParam param("p", "P", "", QVariant());
    kind.define(param);
    // Raw pointers, because the test itself decides when each widget dies.
    QWidget* kept = kind.makeWidget();
    QWidget* doomed = kind.makeWidget();
    // The doomed widget is bound first, so its editor comes ahead of the living one in the
    // parameter's list.
    param.AddWidget(kind.makeEditor(doomed));
    param.AddWidget(kind.makeEditor(kept));
    delete doomed;

    param.SetValue(kind.fromCode);
    param.SetValueQuiet(kind.written);
    // The editor outlives its widget: it stays in the parameter's list, so the count is still 2
    // and each later update has to pass over the missing widget.
    EXPECT_EQ(param.WidgetCount(), 2u);
    delete kept;
    param.SetValue(kind.fromCode);
}

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Kinds, EditorKindTest, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<EditorKind>& info) { return std::string(info.param.name); });

TEST(EditorTest, KindCodesAreFixedByEachClass)
{
    // A null widget is enough to ask for the code, so constructing and destroying an editor
    // without a widget must work. The codes are not consecutive: 5 belongs to none of the classes
    // checked here.
    EXPECT_EQ(EkParamWidgetComboBox(nullptr).Kind(), 1);
    EXPECT_EQ(EkParamWidgetDoubleSpinBox(nullptr).Kind(), 2);
    EXPECT_EQ(EkParamWidgetSlider(nullptr).Kind(), 3);
    EXPECT_EQ(EkParamWidgetCheckBox(nullptr).Kind(), 4);
    EXPECT_EQ(EkParamWidgetSpinBox(nullptr).Kind(), 6);
    EXPECT_EQ(EkParamWidgetLineEdit(nullptr).Kind(), 7);
}

TEST(EditorTest, LineEditNotRefreshedByItsOwnWrite)
{
    EkParam param("p", "P", "", QVariant(2.5));
    // Code 3 is double, which makes the line edit format the value with a fixed number of
    // decimals.
    param.m_dataTypeCode = 3;
    ChangeCounter counter;
    param.AddObserver(&counter, &CountChange);
    QLineEdit typing;
    QDoubleSpinBox watching;
    param.AddWidget(std::make_unique<EkParamWidgetLineEdit>(&typing));
    param.AddWidget(std::make_unique<EkParamWidgetDoubleSpinBox>(&watching));
    EXPECT_EQ(typing.text(), QString("2.5"));
    EXPECT_EQ(typing.alignment(), Qt::AlignCenter);

    // Shown again with one decimal, "2.24" would become "2.2" under the
    // operator's fingers.
    typing.setText("2.24");
    // The parameter now holds the typed text itself, and the spin box converts it to 2.24. The
    // spin box's echo adds no second change.
    EXPECT_EQ(param.GetValue(), QVariant(QString("2.24")));
    EXPECT_EQ(typing.text(), QString("2.24"));
    EXPECT_DOUBLE_EQ(watching.value(), 2.24);
    EXPECT_EQ(counter.calls, 1);
}

TEST(EditorTest, LineEditShowsDoublesWithTheDisplayDecimalsAndIntsAsDigits)
{
    // With three decimals 2.5 is shown as "2.500". The second parameter keeps the default data
    // type, so its 7 gets no decimals.
    EkParam real("r", "R", "", QVariant(2.5));
    real.m_dataTypeCode = 3;
    real.m_displayDecimals = 3;
    EkParam whole("w", "W", "", QVariant(7));
    QLineEdit realEdit;
    QLineEdit wholeEdit;
    real.AddWidget(std::make_unique<EkParamWidgetLineEdit>(&realEdit));
    whole.AddWidget(std::make_unique<EkParamWidgetLineEdit>(&wholeEdit));
    EXPECT_EQ(realEdit.text(), QString("2.500"));
    EXPECT_EQ(wholeEdit.text(), QString("7"));
}

TEST(EditorTest, SpinBoxKeepsTheFormRangeUnlessBothLimitsAreGiven)
{
    // A lone maximum of 10 is ignored: the range set on the form, -5 to 500, stays as it is.
    EkParam onlyMax("a", "A", "", QVariant(3));
    onlyMax.m_maxValue = 10;
    QSpinBox form;
    form.setRange(-5, 500);
    onlyMax.AddWidget(std::make_unique<EkParamWidgetSpinBox>(&form));
    EXPECT_EQ(form.minimum(), -5);
    EXPECT_EQ(form.maximum(), 500);

    // The last two constructor arguments are the minimum and the maximum. With both present they
    // replace the form's range.
    EkParam both("b", "B", "", QVariant(3), QVariant(1), QVariant(9));
    QSpinBox limited;
    limited.setRange(-5, 500);
    both.AddWidget(std::make_unique<EkParamWidgetSpinBox>(&limited));
    EXPECT_EQ(limited.minimum(), 1);
    EXPECT_EQ(limited.maximum(), 9);
}

TEST(EditorTest, ClampedValueIsKeptDuringBindButWrittenBackAfterwards)
{
    // The value 500 lies outside its own limits of 0 to 100. Binding shows it as 100 but leaves
    // the parameter at 500, so merely opening a page changes nothing.
    EkParam param("p", "P", "", QVariant(500), QVariant(0), QVariant(100));
    ChangeCounter counter;
    param.AddObserver(&counter, &CountChange);
    QSpinBox spin;
    param.AddWidget(std::make_unique<EkParamWidgetSpinBox>(&spin));
    EXPECT_EQ(spin.value(), 100);
    EXPECT_EQ(param.GetValue(), QVariant(500));
    EXPECT_EQ(counter.calls, 0);

    // Moves the spin box away from 100 first. If it still showed 100, clamping 700 would not
    // change it, no signal would come and nothing would be written back.
    param.SetValue(QVariant(50));
    param.SetValue(QVariant(700));
    EXPECT_EQ(spin.value(), 100);
    EXPECT_EQ(param.GetValue(), QVariant(100));
    // Depth first: the clamped write-back is told inside the change to 700.
    EXPECT_EQ(counter.oldValues, (std::vector<QVariant>{QVariant(500), QVariant(700), QVariant(50)}));
}

// A reply written on a worker thread: the spin box is left alone by the
// worker and shows the value once the GUI thread runs its events; the
// widget's own report of the new value ends the chain.
TEST(EditorTest, ValueSetOnAWorkerShowsInTheSpinBoxOnTheGuiThread)
{
    EkParam param("p", "P", "", QVariant(5));
    ChangeCounter counter;
    param.AddObserver(&counter, &CountChange);
    QSpinBox spin;
    param.AddWidget(std::make_unique<EkParamWidgetSpinBox>(&spin));
    std::thread worker([&] { param.SetValueQuiet(QVariant(42)); });
    worker.join();
    // Joining the worker runs no GUI events, so the spin box must still show the old value here.
    EXPECT_EQ(spin.value(), 5);
    // Bounds the wait: an update that never arrives fails the test after five seconds and does not
    // hang it.
    QDeadlineTimer deadline(5000);
    while (spin.value() != 42 && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(spin.value(), 42);
    EXPECT_EQ(param.GetValue(), QVariant(42));
    // The quiet setter tells no observer, and the spin box reports a 42 the parameter already
    // holds.
    EXPECT_EQ(counter.calls, 0);
}

// A value no option offers shows no choice (the choice shown before is not
// what is in force) and writes nothing back.
TEST(EditorTest, ComboBoxShowsNoChoiceForUnknownValuesAndEmptyOptions)
{
    EkParam param("p", "P", "", QVariant(2));
    param.Options = {EkParamOption{1, "one", ""}, EkParamOption{2, "two", ""}};
    QComboBox combo;
    combo.addItem("left over from the form");
    param.AddWidget(std::make_unique<EkParamWidgetComboBox>(&combo));
    // Binding replaced the form's own item with the two options. Each item carries its option
    // value as item data, so the value can be found again from the index.
    ASSERT_EQ(combo.count(), 2);
    EXPECT_EQ(combo.itemText(0), QString("one"));
    EXPECT_EQ(combo.itemData(1).toInt(), 2);
    EXPECT_EQ(combo.currentIndex(), 1);

    param.SetValue(QVariant(5));
    EXPECT_EQ(combo.currentIndex(), -1);
    EXPECT_EQ(param.GetValue(), QVariant(5));
    param.SetValue(QVariant(1));
    EXPECT_EQ(combo.currentIndex(), 0);

    // Without options the combo box is emptied at binding. Its index of -1 must not be written to
    // the parameter, so the 6 set below stays and is counted once.
    EkParam bare("q", "Q", "", QVariant(4));
    ChangeCounter counter;
    bare.AddObserver(&counter, &CountChange);
    QComboBox empty;
    empty.addItem("x");
    bare.AddWidget(std::make_unique<EkParamWidgetComboBox>(&empty));
    EXPECT_EQ(empty.count(), 0);
    bare.SetValue(QVariant(6));
    EXPECT_EQ(bare.GetValue(), QVariant(6));
    EXPECT_EQ(counter.calls, 1);
}

TEST(EditorTest, CheckBoxHonoursReverseAndCountsPartialAsTicked)
{
    EkParam plain("p", "P", "", QVariant(true));
    plain.ReverseStatus = false;
    QCheckBox box;
    box.setTristate(true);
    plain.AddWidget(std::make_unique<EkParamWidgetCheckBox>(&box));
    EXPECT_EQ(box.checkState(), Qt::Checked);
    // Unticking first makes the parameter false, so the true seen after the partial state can only
    // come from that state.
    box.setCheckState(Qt::Unchecked);
    EXPECT_EQ(plain.GetValue(), QVariant(false));
    box.setCheckState(Qt::PartiallyChecked);
    EXPECT_EQ(plain.GetValue(), QVariant(true));

    // ReverseStatus keeps its default here, so true shows as unticked.
    EkParam inverted("i", "I", "", QVariant(true));
    QCheckBox other;
    inverted.AddWidget(std::make_unique<EkParamWidgetCheckBox>(&other));
    EXPECT_EQ(other.checkState(), Qt::Unchecked);
}

TEST(EditorTest, WidgetOfAnotherKindActsAsNoWidget)
{
    EkParam param("p", "P", "", QVariant(true));
    QSpinBox notACheckBox;
    // A value other than the default 0, so that a stray write of false as 0 would be noticed.
    notACheckBox.setValue(3);
    param.AddWidget(std::make_unique<EkParamWidgetCheckBox>(&notACheckBox));
    param.SetValue(QVariant(false));
    EXPECT_EQ(notACheckBox.value(), 3);
    EXPECT_TRUE(notACheckBox.toolTip().isEmpty());
}

struct Int64Case {
    const char* text;
    long long expected;
};

TEST(StringToInt64Test, ReadsTheLeadingNumber)
{
    // Leading blanks and a sign are accepted, and reading stops at the first character that is no
    // digit: " 42abc" gives 42. Text without a number gives 0, and numbers beyond 64 bits stop at
    // the nearest limit and do not wrap.
    const Int64Case cases[] = {{"", 0},
                               {"abc", 0},
                               {" 42abc", 42},
                               {"-17", -17},
                               {"+5", 5},
                               {"187723572702975", 187723572702975LL},
                               {"99999999999999999999", LLONG_MAX},
                               {"-99999999999999999999", LLONG_MIN}};
    for (const Int64Case& c : cases)
        EXPECT_EQ(StringToInt64(c.text), c.expected) << "'" << c.text << "'";
}

} // namespace
