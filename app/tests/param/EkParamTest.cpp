/*
 * Tests EkParam on its own, without a manager. Two tables pin how values turn into text plus a
 * type id and back, where not every type survives the trip. The other tests follow a change
 * through the object: an equal value stops at once, otherwise the editors are refreshed first and
 * the observers are then called in order of receiver address. The rest covers observers removed
 * during that walk, ownership of editors and what a copy leaves out.
 */
#include "EkParam.h"
#include "ParamTestUtil.h"

#include <gtest/gtest.h>

#include <QMetaType>
#include <climits>
#include <cmath>
#include <ostream>

namespace {

// One row of the reading table: the type id and text go in, and the result must match expected in
// both type and value.
struct FromStringCase {
    int type;
    const char* text;
    QVariant expected;
};

// GoogleTest finds this through argument-dependent lookup when it prints a failing row, so it has
// to stay in the namespace of the struct; without it the raw bytes would be printed.
void PrintTo(const FromStringCase& c, std::ostream* out)
{
    *out << "type " << c.type << " '" << c.text << "'";
}

class ValueFromStringTest : public ::testing::TestWithParam<FromStringCase> {};

TEST_P(ValueFromStringTest, ReadsTextByTypeId)
{
    const FromStringCase& c = GetParam();
    const QVariant value = EkParam::ValueFromString(c.type, c.text);
    // QVariant's == treats 17 and 17.0 as equal, so a value of the wrong numeric type would pass
    // the next check alone.
    EXPECT_EQ(value.userType(), c.expected.userType()) << "type " << c.type << " text '" << c.text << "'";
    EXPECT_EQ(value, c.expected) << "type " << c.type << " text '" << c.text << "'";
}

// In these rows 1 gives a bool, 4 a 64-bit integer, 6 a double and 12 bytes from hex pairs, while
// 0, 2, 3 and 10 give an int. Numbers are read as far as they make sense: "  -42xyz" is -42, "abc"
// is 0, and 99999999999 is held at INT_MAX. For a bool, "1x" is true through its leading 1, and
// "yes" is false because neither a number nor the word true is found.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueFromStringTest,
    ::testing::Values(FromStringCase{1, "", QVariant(false)}, FromStringCase{1, "0x", QVariant(false)},
                      FromStringCase{1, "10", QVariant(true)}, FromStringCase{1, "1x", QVariant(true)},
                      FromStringCase{1, "true", QVariant(true)}, FromStringCase{1, "false", QVariant(false)},
                      FromStringCase{1, "yes", QVariant(false)},
                      FromStringCase{3, "17", QVariant(17)}, FromStringCase{10, "17", QVariant(17)},
                      FromStringCase{2, "abc", QVariant(0)}, FromStringCase{0, "  -42xyz", QVariant(-42)},
                      FromStringCase{2, "99999999999", QVariant(INT_MAX)},
                      FromStringCase{2, "-99999999999", QVariant(INT_MIN)},
                      FromStringCase{4, " -9000000000000 rest", QVariant(qlonglong(-9000000000000LL))},
                      FromStringCase{4, "x", QVariant(qlonglong(0))},
                      FromStringCase{6, "2.5", QVariant(2.5)}, FromStringCase{6, "  -1.25e2abc", QVariant(-125.0)},
                      FromStringCase{6, "abc", QVariant(0.0)}, FromStringCase{6, " +0.5", QVariant(0.5)},
                      FromStringCase{6, "+-5", QVariant(0.0)}, FromStringCase{6, "0x1A", QVariant(26.0)},
                      FromStringCase{6, "1e-999", QVariant(0.0)},
                      FromStringCase{12, "01 ab", QVariant(QByteArray("\x01\xab", 2))},
                      FromStringCase{12, "", QVariant(QByteArray())}));

// QVariant's fuzzy double comparison never calls infinities equal.
TEST(ValueFromStringTest, NumberBeyondTheDoubleRangeReadsAsInfinity)
{
    EXPECT_EQ(EkParam::ValueFromString(6, "1e999").toDouble(), HUGE_VAL);
    // The trailing x is ignored after an overflow as well, and the sign is kept.
    EXPECT_EQ(EkParam::ValueFromString(6, "-1e999x").toDouble(), -HUGE_VAL);
}

struct ToStringCase {
    QVariant value;
    const char* text;
    int type;
};

void PrintTo(const ToStringCase& c, std::ostream* out)
{
    *out << "'" << c.text << "' type " << c.type;
}

class ValueToStringTest : public ::testing::TestWithParam<ToStringCase> {};

TEST_P(ValueToStringTest, WritesTextAndTypeId)
{
    const ToStringCase& c = GetParam();
    // Starts at a value that no row expects, so a call that fails to write the type is caught.
    int type = -1;
    EXPECT_EQ(EkParam::ValueToString(c.value, &type), c.text);
    EXPECT_EQ(type, c.type);
}

// The type id keeps less than the QVariant did. A 64-bit 5, the string "12" and an invalid value
// all come out as type 2, and the invalid one gets the text "0". Doubles are written with six
// decimals.
INSTANTIATE_TEST_SUITE_P(
    Table, ValueToStringTest,
    ::testing::Values(ToStringCase{QVariant(true), "true", 1}, ToStringCase{QVariant(false), "false", 1},
                      ToStringCase{QVariant(QByteArray("\x01\xab", 2)), "01 ab", 12},
                      ToStringCase{QVariant(QByteArray()), "", 12}, ToStringCase{QVariant(2.5), "2.500000", 6},
                      ToStringCase{QVariant(-0.125), "-0.125000", 6},
                      ToStringCase{QVariant(qlonglong(5)), "5", 2}, ToStringCase{QVariant(-7), "-7", 2},
                      ToStringCase{QVariant(QString("12")), "12", 2}, ToStringCase{QVariant(), "0", 2}));

TEST(ValueTextTest, BoolDoubleAndBytesSurviveTheRoundTrip)
{
    // Restricted to types with an id of their own, since a string or 64-bit integer would come
    // back as an int. -3.75 fits into six decimals, and the explicit length of 3 keeps the leading
    // zero byte from ending the array.
    for (const QVariant& value : {QVariant(true), QVariant(false), QVariant(-3.75),
                                  QVariant(QByteArray("\x00\xff\x10", 3))}) {
        int type = 0;
        const std::string text = EkParam::ValueToString(value, &type);
        const QVariant back = EkParam::ValueFromString(type, text);
        EXPECT_EQ(back.userType(), value.userType()) << text;
        EXPECT_EQ(back, value) << text;
    }
}

// Records the order of observer calls across several receivers.
struct Watcher {
    Watcher() = default;
    Watcher(std::vector<std::string>* l, std::string n) : log(l), name(std::move(n)) {}
    // Must be set before the watcher is registered, because WatchChange writes through it without
    // a null check.
    std::vector<std::string>* log = nullptr;
    std::string name;
    // Together with removeReceiver this names an observer to drop during the call, which may be
    // the watcher itself or another one.
    EkParam* removeFromParam = nullptr;
    void* removeReceiver = nullptr;
    std::vector<QVariant> oldValues;
    std::vector<int> boxes;
};

void WatchChange(void* receiver, EkParam* sender, EkVariant oldValue, int32_t box)
{
    auto* w = static_cast<Watcher*>(receiver);
    w->log->push_back(w->name);
    w->oldValues.push_back(oldValue);
    // The index of the box the sender belongs to, which lets one observer serve parameters from
    // several boxes.
    w->boxes.push_back(box);
    if (w->removeFromParam != nullptr)
        w->removeFromParam->RemoveObserver(w->removeReceiver, &WatchChange);
}

TEST(EkParamTest, NewObjectHasTheDocumentedDefaults)
{
    EkParam param;
    EXPECT_EQ(param.m_boxIndex, 0);
    EXPECT_FALSE(param.GetValue().isValid());
    EXPECT_FALSE(param.m_minValue.isValid());
    EXPECT_TRUE(param.ReverseStatus);
    EXPECT_FALSE(param.ReadOnly);
    EXPECT_EQ(param.m_dataTypeCode, 2);
    EXPECT_EQ(param.m_displayDecimals, 1);
}

TEST(EkParamTest, EqualValueAcrossNumericTypesChangesNothing)
{
    std::vector<std::string> log;
    Watcher w{&log, "w"};
    EkParam param("p", "P", "", QVariant(1));
    auto editor = std::make_unique<RecordingEditor>();
    RecordingEditor* raw = editor.get();
    param.AddWidget(std::move(editor));
    param.AddObserver(&w, &WatchChange);
    raw->shown.clear();

    // 1.0 equals the stored 1, so the set is dropped as a whole: no editor or observer is told,
    // and the stored type stays int instead of becoming double.
    param.SetValue(QVariant(1.0));
    param.SetValue(QVariant(1));
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(raw->shown.empty());
    EXPECT_EQ(param.GetValue().userType(), QMetaType::Int);
}

TEST(EkParamTest, ChangeRefreshesOtherEditorsThenCallsObserversInAddressOrder)
{
    std::vector<std::string> log;
    // Elements of one array have rising addresses, so the names a, b and c spell out the expected
    // order of calls.
    Watcher watchers[3];
    for (int i = 0; i < 3; ++i)
        watchers[i] = Watcher{&log, std::string(1, char('a' + i))};
    EkParam param("p", "P", "", QVariant(1));
    param.m_boxIndex = 4;
    // Inserted out of order; the set orders them by receiver address.
    param.AddObserver(&watchers[2], &WatchChange);
    param.AddObserver(&watchers[0], &WatchChange);
    param.AddObserver(&watchers[1], &WatchChange);
    // The same receiver and function are already registered; a second entry would put "b" into the
    // log twice.
    EXPECT_FALSE(param.AddObserver(&watchers[1], &WatchChange));

    auto first = std::make_unique<RecordingEditor>();
    auto second = std::make_unique<RecordingEditor>();
    // Raw pointers are kept because AddWidget takes over ownership; they are good for as long as
    // param lives.
    RecordingEditor* writer = first.get();
    RecordingEditor* other = second.get();
    param.AddWidget(std::move(first));
    param.AddWidget(std::move(second));
    writer->shown.clear();
    other->shown.clear();

    // Written as if the user had edited the first editor. That editor already holds the value and
    // is left out of the refresh, while the second one is shown 2.
    writer->Write(QVariant(2));

    EXPECT_TRUE(writer->shown.empty());
    ASSERT_EQ(other->shown.size(), 1u);
    EXPECT_EQ(other->shown[0], QVariant(2));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(watchers[0].oldValues, std::vector<QVariant>{QVariant(1)});
    // Observers are passed the parameter's own box index, the 4 set above.
    EXPECT_EQ(watchers[0].boxes, std::vector<int>{4});
}

TEST(EkParamTest, ObserverMayRemoveItselfOrItsSuccessorDuringTheWalk)
{
    std::vector<std::string> log;
    Watcher watchers[3];
    for (int i = 0; i < 3; ++i)
        watchers[i] = Watcher{&log, std::string(1, char('a' + i))};
    EkParam param("p", "P", "", QVariant(0));
    for (Watcher& w : watchers)
        param.AddObserver(&w, &WatchChange);

    // The first watcher removes itself while it is being called. The walk must go on from there,
    // so b and c still hear this change and two observers remain.
    watchers[0].removeFromParam = &param;
    watchers[0].removeReceiver = &watchers[0];
    param.SetValue(QVariant(1));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(param.ObserverCount(), 2u);

    // b now drops c, which comes right after it.
    log.clear();
    watchers[1].removeFromParam = &param;
    watchers[1].removeReceiver = &watchers[2];
    param.SetValue(QVariant(2));
    // "a" left in the first round, and c was removed before its turn, so it must not be called
    // although the walk had already begun.
    EXPECT_EQ(log, (std::vector<std::string>{"b"}));
    EXPECT_EQ(param.ObserverCount(), 1u);
}

TEST(EkParamTest, QuietSetRefreshesEveryEditorAndTellsNoObserver)
{
    std::vector<std::string> log;
    Watcher w{&log, "w"};
    EkParam param("p", "P", "", QVariant(3));
    param.AddObserver(&w, &WatchChange);
    auto a = std::make_unique<RecordingEditor>();
    auto b = std::make_unique<RecordingEditor>();
    RecordingEditor* ra = a.get();
    RecordingEditor* rb = b.get();
    param.AddWidget(std::move(a));
    param.AddWidget(std::move(b));

    param.SetValueQuiet(QVariant(4));
    // A quiet set has no editor as its source, so none is left out of the refresh, unlike a write
    // made through an editor.
    EXPECT_EQ(ra->shown, std::vector<QVariant>{QVariant(4)});
    EXPECT_EQ(rb->shown, std::vector<QVariant>{QVariant(4)});
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(param.GetValue(), QVariant(4));

    // The check for equal values applies to quiet sets too: 4.0 equals 4, so the editors are not
    // refreshed again.
    param.SetValueQuiet(QVariant(4.0));
    EXPECT_EQ(ra->shown.size(), 1u);
}

TEST(EkParamTest, AddWidgetTellsTheEditorItsParamBeforeBindingAndOwnsIt)
{
    // Declared outside the block because the editor's destructor writes to it when param goes.
    bool destroyed = false;
    {
        EkParam param("p", "P", "", QVariant(1));
        // A null editor is ignored, not stored, so later refreshes need not expect one.
        param.AddWidget(nullptr);
        EXPECT_EQ(param.WidgetCount(), 0u);
        auto editor = std::make_unique<RecordingEditor>(&destroyed);
        RecordingEditor* raw = editor.get();
        param.AddWidget(std::move(editor));
        EXPECT_EQ(raw->binds, 1);
        // The editor must know its parameter by the time Bind runs, since it may want to read the
        // value or limits there.
        EXPECT_EQ(raw->paramAtBind, &param);
        EXPECT_EQ(param.WidgetCount(), 1u);
        EXPECT_FALSE(destroyed);
    }
    EXPECT_TRUE(destroyed);
}

TEST(EkParamTest, CopyKeepsDefinitionAndValueButNotBoxEditorsOrObservers)
{
    std::vector<std::string> log;
    Watcher w{&log, "w"};
    // The source is given values that differ from the defaults, such as ReverseStatus false and
    // type code 3, so a field the copy constructor forgot would show its default below.
    EkParam source("print.mode", "Mode", "the mode", QVariant(2), QVariant(0), QVariant(9));
    source.m_boxIndex = 3;
    source.ReverseStatus = false;
    source.DataType = "double";
    source.m_dataTypeCode = 3;
    source.m_rowCount = 2;
    source.m_columnCount = 5;
    source.Options = {EkParamOption{1, "one", "first"}, EkParamOption{2, "two", ""}};
    source.TableHeaderColumnTextList = {"x", "y"};
    source.AddObserver(&w, &WatchChange);
    source.AddWidget(std::make_unique<RecordingEditor>());

    EkParam copy(source);
    // The box index goes back to 0 instead of staying 3; whoever puts the copy into a box has to
    // set it.
    EXPECT_EQ(copy.m_boxIndex, 0);
    EXPECT_EQ(copy.WidgetCount(), 0u);
    EXPECT_EQ(copy.ObserverCount(), 0u);
    EXPECT_EQ(copy.GetUid(), "print.mode");
    EXPECT_EQ(copy.Title, "Mode");
    EXPECT_EQ(copy.Remark, "the mode");
    EXPECT_EQ(copy.GetValue(), QVariant(2));
    EXPECT_EQ(copy.m_minValue, QVariant(0));
    EXPECT_EQ(copy.m_maxValue, QVariant(9));
    EXPECT_FALSE(copy.ReverseStatus);
    EXPECT_EQ(copy.m_dataTypeCode, 3);
    EXPECT_EQ(copy.m_rowCount, 2);
    EXPECT_EQ(copy.m_columnCount, 5);
    ASSERT_EQ(copy.Options.size(), 2u);
    EXPECT_EQ(copy.Options[1].Title, "two");
    EXPECT_EQ(copy.TableHeaderColumnTextList, source.TableHeaderColumnTextList);

    // Value and observers are separate after copying: the source keeps its 2, and its watcher
    // hears nothing of the copy's change.
    copy.SetValue(QVariant(7));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(source.GetValue(), QVariant(2));
}

TEST(EkParamTest, OldValueTypeIsKnownToQtUnderItsOwnName)
{
    // Qt looks up the argument types of queued calls by their written name, so the alias has to be
    // registered. It must lead to QVariant's own id, not to a new type.
    EXPECT_EQ(QMetaType::type("EkVariant"), static_cast<int>(QMetaType::QVariant));
}

} // namespace
