// Column packing of command buffers, both ways, with golden bytes.
#include "EkParamSerialize/EkParamSerialize.h"
#include "EkParamCheck.h"
#include "SerializeTestUtil.h"

#include <QByteArray>
#include <QVariant>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace {

// Runs hand-written column lists through the serializer and compares the outcome with bytes and
// values worked out by hand. TableSerializer puts a list straight into the base class's column
// table, so no file is loaded; Param, Const and Reserved build the columns, and MakeBox builds the
// parameters they name. Two case tables drive one test body each, one for packing and one for
// unpacking, and check result, data and critical log together. The later tests cover command ids,
// whole command sets, observers, defined types and refused values. A list has to be set before the
// buffer call that uses its command id.
class TableSerializer : public EkParamSerialize {
public:
    // Replaces the whole list of cmdId and keeps the columns in the order given, without the
    // dropping and sorting a loaded file goes through, so a test lists them in wire order.
    void SetColumns(uint16_t cmdId, std::vector<EkParamBufferInfo> columns) { m_columns[cmdId] = std::move(columns); }
};

// Arguments run length, bits, shift: Param("b", 1, 2, 3) is one byte wide, keeps two bits and
// moves them up by three. Bits 0 means no mask and shift 0 means the column starts a new byte, so
// Param("a", 1) carries 0xAB whole.
EkParamBufferInfo Param(const char* uid, uint8_t length, uint8_t bits = 0, uint8_t shift = 0)
{
    EkParamBufferInfo column;
    column.ParamUid = uid;
    column.Type = EkParamSerialize::ColumnParam;
    column.Length = length;
    column.Bits = bits;
    column.Shift = shift;
    return column;
}

// The value comes before the length here, unlike in Param. The type is left open so that a case
// can pass another number, as Const("x", 1, 1, 0, 0, 3) does.
EkParamBufferInfo Const(const char* label, int32_t value, uint8_t length, uint8_t bits = 0, uint8_t shift = 0,
                        uint8_t type = EkParamSerialize::ColumnConst)
{
    EkParamBufferInfo column = Param(label, length, bits, shift);
    // Param has already set ColumnParam, so the type must be overwritten after that call.
    column.Type = type;
    column.Value = value;
    return column;
}

EkParamBufferInfo Reserved(const char* label, int32_t value, uint8_t length, uint8_t bits = 0, uint8_t shift = 0)
{
    return Const(label, value, length, bits, shift, EkParamSerialize::ColumnReserved);
}

using Values = std::vector<std::pair<std::string, QVariant>>;

// The kind a QVariant holds matters as much as its number: 12.34 makes a double that travels in
// tenths, 5 an int that travels as it is. A uid given twice leaves the later parameter, since the
// map entry is replaced. The map owns its parameters, so each call yields fresh ones.
EkParamMap MakeBox(const Values& values)
{
    EkParamMap box;
    for (const auto& value : values)
        box[value.first] = std::make_unique<EkParam>(value.first, value.first, "", value.second);
    return box;
}

// Takes ints because a value such as 0xFE does not fit a signed char and would be a narrowing
// error in a braced list of char; the cast keeps the low eight bits.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int byte : bytes)
        out.append(char(byte));
    return out;
}

struct SerializeCase {
    const char* name;
    Values params;
    // in wire order; packing depends on it, because a shifted column joins the byte before it
    std::vector<EkParamBufferInfo> columns;
    bool ok;
    std::vector<uint8_t> bytes;  // what is in the buffer afterwards, also on failure
    const char* message;         // part of the critical message, "" for none
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// a dump of the struct's raw bytes.
void PrintTo(const SerializeCase& c, std::ostream* os)
{
    *os << c.name;
}

const SerializeCase kSerializeCases[] = {
    {"BitsThenShiftShareOneByte", {{"a", 5}, {"b", 2}}, {Param("a", 1, 3), Param("b", 1, 2, 3)}, true, {0x15}, ""},
    {"MaskCutsHighBitsBeforePacking", {{"a", 0xFF}, {"b", 0xFF}}, {Param("a", 1, 3), Param("b", 1, 2, 3)}, true,
     {0x1F}, ""},
    {"PackedTwoByteColumnSpansLastByteAndANewOne", {{"a", 0xAB}, {"b", 0x1FF}}, {Param("a", 1), Param("b", 2, 0, 4)},
     true, {0xFB, 0x1F}, ""},
    {"PackedFirstColumnRefused", {{"a", 1}}, {Param("a", 1, 0, 3)}, false, {}, ""},
    {"ShiftOfEightRefused", {{"a", 1}, {"b", 1}}, {Param("a", 1), Param("b", 1, 0, 8)}, false, {0x01}, ""},
    {"DoubleSentInTenths", {{"d", 12.34}}, {Param("d", 2)}, true, {0x7B, 0x00}, ""},
    {"NegativeDoubleInTwosComplement", {{"d", -1.5}}, {Param("d", 2)}, true, {0xF1, 0xFF}, ""},
    {"TextReadAsDecimal", {{"t", QString("300")}}, {Param("t", 1)}, true, {0x2C}, ""},
    {"TextThatIsNoNumberSendsZero", {{"t", QString("abc")}}, {Param("t", 2)}, true, {0x00, 0x00}, ""},
    {"BoolAsOneByte", {{"f", true}}, {Param("f", 1)}, true, {0x01}, ""},
    {"NegativeIntLittleEndian", {{"i", -2}}, {Param("i", 4)}, true, {0xFE, 0xFF, 0xFF, 0xFF}, ""},
    {"NegativeIntMasked", {{"i", -2}}, {Param("i", 4, 4)}, true, {0x0E, 0x00, 0x00, 0x00}, ""},
    {"UnsignedAndInt64Kinds", {{"u", 0x80000001u}, {"l", qlonglong(-1)}}, {Param("u", 4), Param("l", 8)}, true,
     {0x01, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, ""},
    {"ShortByteArrayPadded", {{"b", Bytes({1, 2})}}, {Param("b", 4, 3, 0)}, true, {0x01, 0x02, 0x00, 0x00}, ""},
    {"LongByteArrayCut", {{"b", Bytes({1, 2, 3, 4, 5})}}, {Param("b", 3)}, true, {0x01, 0x02, 0x03}, ""},
    {"ConstantsOfFieldWidth", {}, {Const("k", 0x1234, 2), Reserved("r", 9, 1)}, true, {0x34, 0x12, 0x09}, ""},
    {"ConstantOfOtherWidthRepeatsLowByte", {}, {Const("k", 0x1AB, 3)}, true, {0xAB, 0xAB, 0xAB}, ""},
    {"ConstantOfEightBytesRepeatsLowByte", {}, {Const("k", 7, 8)}, true,
     {0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07}, ""},
    {"StatusBitsPackedOverALength", {}, {Const("len", 66, 2, 14), Reserved("status", 3, 1, 2, 6)}, true,
     {0x42, 0xC0}, ""},
    {"MissingParameterStopsTheCommand", {{"a", 1}}, {Param("a", 1), Param("gone", 1), Param("a", 1)}, false, {0x01},
     "### SerializeEkParamTo ParamUid not found 'gone'"},
    {"IntInThreeBytesIsNoField", {{"i", 1}}, {Param("i", 3)}, false, {},
     "### SerializeEkParamTo ParamUid(i), SerInfo.length invalid (3)"},
    {"ColumnTypeThreeRefusesTheCommand", {{"a", 1}}, {Param("a", 1), Const("x", 1, 1, 0, 0, 3)}, false, {0x01}, ""},
    {"UnknownValueKind", {{"v", QVariant(QStringList{"x"})}}, {Param("v", 1)}, false, {},
     "### SerializeEkParamTo ParamUid 'v' unknown type (11)"},
};

class SerializeColumns : public ::testing::TestWithParam<SerializeCase> {};

TEST_P(SerializeColumns, ProducesTheBytes)
{
    const SerializeCase& c = GetParam();
    TableSerializer serializer;
    // The 7 only has to be nonzero and the same here as in the call below.
    serializer.SetColumns(7, c.columns);
    EkParamMap box = MakeBox(c.params);
    // Declared after the setup and before the call, so the text compared below belongs to the
    // call.
    LogCapture log;
    // Starts empty, so after a refusal it holds exactly what the earlier columns wrote: a single
    // 0x01 in MissingParameterStopsTheCommand, where the valid third column is not written either.
    std::vector<uint8_t> out;
    EXPECT_EQ(serializer.SerializeBuffer(7, box, out), c.ok);
    EXPECT_EQ(out, c.bytes);
    const std::string critical = log.Text(QtCriticalMsg);
    // An empty message is a check too: nothing critical may be logged, even where the call is
    // refused, as in ShiftOfEightRefused. Any other message need only appear somewhere in the
    // text.
    if (*c.message == '\0')
        EXPECT_EQ(critical, "");
    else
        EXPECT_NE(critical.find(c.message), std::string::npos) << critical;
}

// The case name becomes part of the test name, so names must be unique within one table and made
// of letters and digits.
INSTANTIATE_TEST_SUITE_P(Cases, SerializeColumns, ::testing::ValuesIn(kSerializeCases),
                         [](const ::testing::TestParamInfo<SerializeCase>& info) { return info.param.name; });

struct DeserializeCase {
    const char* name;
    Values params;  // the parameters before the reply, with their value kinds
    std::vector<EkParamBufferInfo> columns;
    // may be longer than the columns need; the surplus is ignored
    std::vector<uint8_t> reply;
    bool ok;
    // may name fewer parameters than params; those left out are not looked at
    Values expected;  // parameter values afterwards
    const char* message;
};

void PrintTo(const DeserializeCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two- and four-byte fields read back unsigned: F1 FF is 65521, as a double 6552.1, while the
// eight-byte field keeps its sign and gives -2. Packed columns are shifted down and then masked:
// 0x15 & 7 = 5 and (0x15 >> 3) & 3 = 2; likewise 0x1FFB >> 4 = 0x1FF. The length word 0xC042 cut
// to 14 bits is 66, so status bits do not disturb the constant. A constant that differs stops the
// reply, while a reserved column is stepped over whatever it holds.
const DeserializeCase kDeserializeCases[] = {
    {"DoubleFromTenths", {{"d", 0.0}}, {Param("d", 2)}, {0x7B, 0x00}, true, {{"d", 12.3}}, ""},
    {"ShortFieldsReadBackUnsigned", {{"d", 0.0}, {"i", 0}, {"j", 0}},
     {Param("d", 2), Param("i", 2), Param("j", 4)}, {0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true,
     {{"d", 6552.1}, {"i", 65535}, {"j", qlonglong(4294967295LL)}}, ""},
    {"EightByteFieldSigned", {{"l", qlonglong(0)}}, {Param("l", 8)},
     {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, true, {{"l", qlonglong(-2)}}, ""},
    {"PackedColumnsUnpacked", {{"a", 0}, {"b", 0}, {"c", 0}}, {Param("a", 1, 3), Param("b", 1, 2, 3), Param("c", 1)},
     {0x15, 0x09}, true, {{"a", 5}, {"b", 2}, {"c", 9}}, ""},
    {"PackedTwoByteColumnWithAByteToSpare", {{"a", 0}, {"b", 0}}, {Param("a", 1), Param("b", 2, 0, 4)},
     {0xFB, 0x1F, 0x00}, true, {{"a", 0xFB}, {"b", 0x1FF}}, ""},
    // The length check counts from offset, not from the byte the packed
    // field begins at: a reply that ends with the packed field is refused.
    {"PackedTwoByteColumnEndingTheReply", {{"a", 0}, {"b", 0}}, {Param("a", 1), Param("b", 2, 0, 4)}, {0xFB, 0x1F},
     false, {{"a", 0xFB}, {"b", 0}}, "### DeserializeParamFrom ParamUid(b), Buffer length invalid (1+2/2)"},
    {"PackedOneByteColumnEndingTheReply", {{"a", 0}, {"b", 0}}, {Param("a", 1, 3), Param("b", 1, 2, 3)}, {0x15},
     false, {{"a", 5}, {"b", 0}}, "### DeserializeParamFrom ParamUid(b), Buffer length invalid (1+1/1)"},
    {"PackedByteArrayNeedsItsBytes", {{"a", 0}, {"b", Bytes({})}}, {Param("a", 1), Param("b", 2, 0, 4)},
     {0x01, 0x02}, false, {{"b", Bytes({})}}, "### DeserializeParamFrom ParamUid(b), Buffer length invalid (1+2/2)"},
    {"StatusBitsIgnoredByTheLengthCheck", {{"a", 0}}, {Const("len", 66, 2, 14), Reserved("status", 0, 1, 2, 6), Param("a", 1)},
     {0x42, 0xC0, 0x05}, true, {{"a", 5}}, ""},
    {"BoolAndText", {{"f", false}, {"t", QString()}}, {Param("f", 1), Param("t", 2)}, {0x02, 0x2C, 0x01}, true,
     {{"f", true}, {"t", qlonglong(300)}}, ""},
    {"ByteArrayTakesExactlyLengthBytes", {{"b", Bytes({9})}}, {Param("b", 3), Const("k", 4, 1)},
     {0x01, 0x02, 0x03, 0x04}, true, {{"b", Bytes({1, 2, 3})}}, ""},
    {"LongerReplyTailIgnored", {{"a", 0}}, {Param("a", 1)}, {0x07, 0xEE, 0xEE}, true, {{"a", 7}}, ""},
    {"ShortReplyRefused", {{"a", 0}, {"b", 0}}, {Param("a", 1), Param("b", 2)}, {0x07, 0x01}, false,
     {{"a", 7}, {"b", 0}}, "### DeserializeParamFrom ParamUid(b), Buffer length invalid (1+2/2)"},
    {"ConstantMismatchNamesTheColumn", {{"a", 0}, {"b", 0}}, {Param("a", 1), Const("result", 0, 2), Param("b", 1)},
     {0x07, 0x01, 0x00, 0x09}, false, {{"a", 7}, {"b", 0}},
     "### DeserializeParamFrom ParamUid(result), Value not match (1 != [CONST]0)"},
    {"ConstantArrayMismatch", {}, {Const("pad", 0xAB, 3)}, {0xAB, 0x00, 0xAB}, false, {},
     "### DeserializeParamFrom ParamUid(pad), Array[1] Value not match (0 != [CONST]171)"},
    {"ReservedArraySkipped", {{"a", 0}}, {Reserved("pad", 0, 3), Param("a", 1)}, {0x01, 0x02, 0x03, 0x04}, true,
     {{"a", 4}}, ""},
    {"PackedColumnAtOffsetZero", {{"a", 0}}, {Param("a", 1, 0, 2)}, {0x01}, false, {{"a", 0}},
     "### DeserializeParamFrom ParamUid(a), Invalid shift (0/2)"},
    {"MissingParameter", {}, {Param("gone", 1)}, {0x01}, false, {},
     "### DeserializeParamFrom ParamUid not found 'gone'"},
    {"IntInThreeBytesIsNoField", {{"i", 0}}, {Param("i", 3)}, {0x01, 0x02, 0x03}, false, {{"i", 0}},
     "### DeserializeParamFrom ParamUid(i), SerInfo.length invalid (3)"},
};

class DeserializeColumns : public ::testing::TestWithParam<DeserializeCase> {};

// The expected values are checked after refusals as well. In ShortReplyRefused a holds 7 and b
// still 0: columns before the failing one stay stored and nothing is rolled back.
TEST_P(DeserializeColumns, StoresTheValues)
{
    const DeserializeCase& c = GetParam();
    TableSerializer serializer;
    serializer.SetColumns(7, c.columns);
    EkParamMap box = MakeBox(c.params);
    LogCapture log;
    EXPECT_EQ(serializer.DeserializeBuffer(7, c.reply, box), c.ok);
    for (const auto& expected : c.expected) {
        // at() throws for a uid that is not in the box, so a mistyped name in the table fails its
        // case.
        const QVariant value = box.at(expected.first)->GetValue();
        if (expected.second.type() == QVariant::Double) {
            // A decimal such as 12.3 has no exact binary form, so the comparison allows for the
            // last digits.
            EXPECT_NEAR(value.toDouble(), expected.second.toDouble(), 1e-9) << expected.first;
        } else {
            // QVariant compares integers of different kinds by their number, so a plain int in the
            // table also accepts a stored 64-bit integer.
            EXPECT_EQ(value, expected.second) << expected.first << " is " << value.toString().toStdString();
        }
        // A text parameter takes the number itself, not its digits.
        if (expected.second.type() == QVariant::LongLong) {
            // Rows written with qlonglong pin down the stored kind as well; in BoolAndText this
            // tells the number 300 from the text "300".
            EXPECT_EQ(value.type(), QVariant::LongLong) << expected.first;
        }
    }
    const std::string critical = log.Text(QtCriticalMsg);
    if (*c.message == '\0')
        EXPECT_EQ(critical, "");
    else
        EXPECT_NE(critical.find(c.message), std::string::npos) << critical;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeserializeColumns, ::testing::ValuesIn(kDeserializeCases),
                         [](const ::testing::TestParamInfo<DeserializeCase>& info) { return info.param.name; });

// Id 0 is refused although a column list is stored under it, id 3 because it has none.
TEST(SerializeCommand, UnknownOrZeroCommandIdRefusedSilently)
{
    TableSerializer serializer;
    serializer.SetColumns(0, {Const("k", 1, 1)});
    EkParamMap box;
    std::vector<uint8_t> out;
    LogCapture log;
    EXPECT_FALSE(serializer.SerializeBuffer(0, box, out));
    EXPECT_FALSE(serializer.SerializeBuffer(3, box, out));
    EXPECT_FALSE(serializer.DeserializeBuffer(uint16_t(0), {0x01}, box));
    EXPECT_TRUE(out.empty());
    // Asked without a severity, so messages below critical would show here too.
    EXPECT_EQ(log.Text(), "");
}

TEST(SerializeCommand, SerializeAllAppendsPerCommandAndStopsAtAFailure)
{
    TableSerializer serializer;
    serializer.SetColumns(2, {Const("k", 2, 1)});
    serializer.SetColumns(1, {Param("a", 1)});
    EkParamMap box = MakeBox({{"a", 0x11}});
    // Command 2 already has a byte in the map and command 1 has no entry: the call appends to the
    // one and creates the other, so 0xEE stays in front of 0x02.
    std::map<uint16_t, std::vector<uint8_t>> out{{2, {0xEE}}};
    ASSERT_TRUE(serializer.SerializeAll(box, out));
    EXPECT_EQ(out[1], (std::vector<uint8_t>{0x11}));
    EXPECT_EQ(out[2], (std::vector<uint8_t>{0xEE, 0x02}));

    // The reply for command 2 must be 0x02, the value of its constant column, or the call would
    // fail.
    ASSERT_TRUE(serializer.DeserializeAll({{1, {0x22}}, {2, {0x02}}}, box));
    EXPECT_EQ(box["a"]->GetValue().toInt(), 0x22);

    // From here on command 3 fails both ways, since the box has no "gone".
    serializer.SetColumns(3, {Param("gone", 1)});
    LogCapture log;
    std::map<uint16_t, std::vector<uint8_t>> again;
    EXPECT_FALSE(serializer.SerializeAll(box, again));
    EXPECT_FALSE(serializer.DeserializeAll({{1, {0x33}}, {3, {0x01}}}, box));
    // The 0x33 shows that command 1 was stored before command 3 failed the call, so a false result
    // does not mean an untouched box.
    EXPECT_EQ(box["a"]->GetValue().toInt(), 0x33);
}

// Replies are written quietly: observers of the parameter hear nothing.
TEST(SerializeCommand, RepliesReachNoObserver)
{
    TableSerializer serializer;
    serializer.SetColumns(1, {Param("a", 1)});
    EkParamMap box = MakeBox({{"a", 0}});
    int calls = 0;
    // The address of calls comes back as receiver, which lets a lambda without captures do the
    // counting.
    box["a"]->AddObserver(&calls, [](void* receiver, EkParam*, EkVariant, int32_t) { ++*static_cast<int*>(receiver); });
    ASSERT_TRUE(serializer.DeserializeBuffer(1, {0x05}, box));
    EXPECT_EQ(box["a"]->GetValue().toInt(), 5);
    EXPECT_EQ(calls, 0);
}

// A defined setting goes on the wire by its definition, whatever type an
// editor left in memory: a double spin box writes a double, a line edit its
// text, a value store the type it stored. A decimal travels in tenths and
// comes back a decimal; a whole number travels as it is.
struct DefinedCase {
    const char* name;
    int defined;      // the definition's value type
    QVariant held;    // what an editor or a store left
    // Must lie between 0 and 65535, since the test splits it into two bytes itself: 20000 is
    // 0x4E20 and goes out as 20 4E.
    int sent;         // the two-byte field, worked out by hand
    QVariant readBack; // what the same bytes give back
};

// The second row shows the rule best: an int 12 under a Double definition is sent as 120 and comes
// back as 12.0. Under an Int definition 3.0 is sent as 3, not as 30.
const DefinedCase kDefinedCases[] = {
    {"DecimalTypedAsADouble", QMetaType::Double, 12.7, 127, 12.7},
    {"DecimalLeftAsAWholeNumber", QMetaType::Double, 12, 120, 12.0},
    {"DecimalTypedIntoALineEdit", QMetaType::Double, QString("12.7"), 127, 12.7},
    {"WholeNumberLeftAsADouble", QMetaType::Int, 3.0, 3, qlonglong(3)},
    {"WholeNumberTypedIntoALineEdit", QMetaType::Int, QString("150"), 150, qlonglong(150)},
    {"WholeNumberLeftAs64Bits", QMetaType::Int, qlonglong(20000), 20000, qlonglong(20000)},
};

class DefinedScale : public ::testing::TestWithParam<DefinedCase> {};

TEST_P(DefinedScale, TravelsByItsDefinition)
{
    const DefinedCase& c = GetParam();
    TableSerializer serializer;
    serializer.SetColumns(1, {Param("v", 2)});
    EkParamMap box = MakeBox({{"v", c.held}});
    // MakeBox passes only the held value, so the defined type is set here, before the first buffer
    // call.
    box["v"]->m_definedType = c.defined;
    std::vector<uint8_t> out;
    ASSERT_TRUE(serializer.SerializeBuffer(1, box, out));
    EXPECT_EQ(out, (std::vector<uint8_t>{uint8_t(c.sent & 0xFF), uint8_t(c.sent >> 8)}));

    // Read back over another value of the type held, as a connect reads over
    // what an editor left.
    QVariant other(1);
    // Gives the 1 the kind of the held value, for instance 1.0 or "1". No row reads back as 1, so
    // a reply that was not stored would be noticed.
    ASSERT_TRUE(other.convert(c.held.userType()));
    box["v"]->SetValueQuiet(other);
    ASSERT_TRUE(serializer.DeserializeBuffer(1, out, box));
    const QVariant back = box["v"]->GetValue();
    // Checked apart from the value, because QVariant counts 12 and 12.0 as equal.
    EXPECT_EQ(back.type(), c.readBack.type()) << back.typeName();
    EXPECT_EQ(back, c.readBack);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinedScale, ::testing::ValuesIn(kDefinedCases),
                         [](const ::testing::TestParamInfo<DefinedCase>& info) { return info.param.name; });

// A reply value that its definition does not take (none of the options,
// outside the range, half a counted pass) is not stored: the parameter keeps
// what it holds and is named to whoever collects the refusals; the other
// columns of the reply are stored and the reply is read whole.
TEST(DeserializeCommand, ValuesTheDefinitionsDoNotTakeAreNotStoredAndAreNamed)
{
    TableSerializer serializer;
    // One byte per column, so the four numbers of a reply line up with mask, level, passes and
    // plain.
    serializer.SetColumns(1, {Param("mask", 1), Param("level", 1), Param("passes", 1), Param("plain", 1)});
    EkParamMap box = MakeBox({{"mask", 0}, {"level", 0}, {"passes", 1.0}, {"plain", 0}});
    // The first reply sends 3, which is none of 0, 1, 2, 4 and 8; the options are compared as
    // whole values, not as bits that may be combined.
    box["mask"]->Options = {{0, "all", ""}, {1, "1", ""}, {2, "2", ""}, {4, "3", ""}, {8, "4", ""}};
    box["level"]->m_minValue = 0;
    // The limit itself is allowed: 3 is stored further down, while 5 is refused.
    box["level"]->m_maxValue = 3;
    // The held value is a double, so the byte counts tenths: 25 means 2.5 and is refused for a
    // whole-number type, 20 means 2.0 and is stored.
    box["passes"]->DataType = "int32";
    ekcheck::ReadBackRefusals refused;
    // True in spite of three refused values: the result tells that the reply could be read, and
    // the refusals show in the collector.
    ASSERT_TRUE(serializer.DeserializeBuffer(1, {3, 5, 25, 7}, box));
    EXPECT_EQ(box["mask"]->GetValue().toInt(), 0);
    EXPECT_EQ(box["level"]->GetValue().toInt(), 0);
    EXPECT_EQ(box["passes"]->GetValue().toDouble(), 1.0);
    EXPECT_EQ(box["plain"]->GetValue().toInt(), 7);
    EXPECT_EQ(refused.Uids(), (std::vector<std::string>{"mask", "level", "passes"}));

    // The values they offer are stored.
    ekcheck::ReadBackRefusals none;
    ASSERT_TRUE(serializer.DeserializeBuffer(1, {4, 3, 20, 7}, box));
    EXPECT_EQ(box["mask"]->GetValue().toInt(), 4);
    EXPECT_EQ(box["level"]->GetValue().toInt(), 3);
    EXPECT_EQ(box["passes"]->GetValue().toDouble(), 2.0);
    EXPECT_TRUE(none.Uids().empty());
}

} // namespace
