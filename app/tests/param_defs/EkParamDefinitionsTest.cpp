// The parameter definitions file and its loader.
#include "../param_serialize/SerializeTestUtil.h"
#include "AppStartup.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"
#include "MyQTranslator.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <ostream>

namespace {

void WriteFile(const QString& path, const std::string& text)
{
    // Binary mode keeps the bytes as given on every platform. The stream closes when the function
    // returns, so the file is complete before a load opens it.
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

// Wraps a comma-separated list of parameter objects in the frame of a definitions file. An empty
// list gives an empty "Params" array, which the loader refuses.
std::string DefinitionsText(const std::string& params)
{
    return R"({"App": "t", "Timestamp": "t", "Version": "1", "Params": [)" + params + "]}";
}

// Takes ints so that 0xFF can be written without a narrowing error. Zero bytes are kept, as each
// one is appended by itself.
QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int byte : bytes)
        out.append(char(byte));
    return out;
}

// Each test gets its own folder and its own manager, so nothing loaded in one test is seen by the
// next and the global manager is left out of it.
class Definitions : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test writes to a folder that
    // does not exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Writes the text and loads it into the manager.
    bool Load(const std::string& text, const char* name = "all_params.json")
    {
        const QString path = m_dir.filePath(name);
        WriteFile(path, text);
        return m_mgr.LoadParamsFile(path.toStdString());
    }
    // Builds the path the same way as Load, so it can be compared directly with what
    // GetParamsFilePath returns.
    std::string PathOf(const char* name) const { return m_dir.filePath(name).toStdString(); }

    QTemporaryDir m_dir;
    EkParamMgr m_mgr{0};
};

// The warning lines a load logs, joined as LogCapture::Text joins them.
std::string Lines(const std::vector<std::string>& lines)
{
    // Each line ends with a newline, the last one too, and an empty list gives an empty text. A
    // case without warnings therefore demands a silent load.
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// One definition and what must come of it: the check looks at the loaded parameter, the warnings
// at the log. The name becomes the test's name, so it may hold only letters, digits and
// underscores.
struct ElementCase {
    const char* name;
    const char* element;  // one parameter object with the uid "p"
    std::function<void(const EkParam&)> check;
    // What is said about it, each after "### LoadParamsFile 'p' (Params[0]): ".
    std::vector<std::string> warnings = {};
};

// GoogleTest finds this overload by the argument's type and prints the JSON of a failing case in
// place of the raw bytes of the struct.
void PrintTo(const ElementCase& c, std::ostream* os)
{
    *os << c.element;
}

// "Type" uses the numbers of QVariant's types: 1 bool, 2 int, 4 long long, 6 double, 12 byte
// array. "DataType" is a separate name with its own codes, stored in m_dataTypeCode, where 2 is
// int32 and 3 is double. A byte array is "Length" copies of the low byte of "Value": 258 is 0x102,
// so it fills with 0x02.
const ElementCase kElementCases[] = {
    {"ByteArrayFilledFromValue", R"({"Uid": "p", "Type": 12, "Length": 4, "Value": 255})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(Bytes({0xFF, 0xFF, 0xFF, 0xFF}))); }},
    {"ByteArrayOfLengthZeroIsInvalid", R"({"Uid": "p", "Type": 12, "Length": 0, "Value": 255})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); },
     {R"("Length" 0 is not positive, value left invalid)"}},
    {"ByteArrayWithoutLengthIsInvalid", R"({"Uid": "p", "Type": 12, "Value": 1})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); }, {R"("Length" missing, value left invalid)"}},
    {"ByteArrayOfTextsIsInvalid", R"({"Uid": "p", "Type": 12, "Length": "4", "Value": "255"})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); },
     {R"("Value" ignored: wrong JSON type, 0 used)", R"("Length" ignored: wrong JSON type, value left invalid)"}},
    {"ByteArrayTakesTheLowByte", R"({"Uid": "p", "Type": 12, "Length": 1, "Value": 258})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(Bytes({0x02}))); }},
    // A byte array goes to the board in one item of a 1472-byte command frame
    // (20-byte header, 4-byte item head): 1448 bytes at most.
    {"ByteArrayAsLongAsABoardItemCarries", R"({"Uid": "p", "Type": 12, "Length": 1448, "Value": 7})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(QByteArray(1448, char(7)))); }},
    {"ByteArrayOneByteTooLongIsInvalid", R"({"Uid": "p", "Type": 12, "Length": 1449, "Value": 7})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); },
     {R"("Length" 1449 is more than a board command carries (1448), value left invalid)"}},
    {"ByteArrayOfTheLargestLengthIsInvalid", R"({"Uid": "p", "Type": 12, "Length": 2147483647, "Value": 1})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); },
     {R"("Length" 2147483647 is more than a board command carries (1448), value left invalid)"}},
    {"ByteArrayLengthAsALargeRealIsInvalid", R"({"Uid": "p", "Type": 12, "Length": 3e9, "Value": 1})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); },
     {R"("Length" 2147483647 is more than a board command carries (1448), value left invalid)"}},
    {"Double", R"({"Uid": "p", "Type": 6, "Value": 2.5})", [](const EkParam& p) {
         // The type is checked apart from the number, because comparing two QVariants may convert
         // between numeric types and hide a wrong one.
         EXPECT_EQ(p.GetValue().type(), QVariant::Double);
         EXPECT_EQ(p.GetValue().toDouble(), 2.5);
     }},
    {"TextForAnIntGivesZero", R"({"Uid": "p", "Type": 2, "Value": "7"})", [](const EkParam& p) {
         // The text "7" is not parsed. The value falls back to 0 but keeps the int type the
         // definition asked for.
         EXPECT_EQ(p.GetValue().type(), QVariant::Int);
         EXPECT_EQ(p.GetValue().toInt(), 0);
     }, {R"("Value" ignored: wrong JSON type, 0 used)"}},
    {"Bool", R"({"Uid": "p", "Type": 1, "Value": true})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(true)); }},
    {"TextForABoolGivesFalse", R"({"Uid": "p", "Type": 1, "Value": "true"})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(false)); },
     {R"("Value" ignored: wrong JSON type, false used)"}},
    {"MissingValueOfADouble", R"({"Uid": "p", "Type": 6})", [](const EkParam& p) {
         // The type comes from "Type" alone, so a missing value is still a double. A missing
         // "Value" is allowed and logs nothing, while one of the wrong JSON type is reported.
         EXPECT_EQ(p.GetValue().type(), QVariant::Double);
         EXPECT_EQ(p.GetValue().toDouble(), 0.0);
     }},
    {"Int64KeepsEveryDigit", R"({"Uid": "p", "Type": 4, "Value": 9007199254740993})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(qlonglong(9007199254740993LL))); }},
    {"NoTypeMeansInt", R"({"Uid": "p", "Value": 12.9})", [](const EkParam& p) {
         // The fraction is cut, not rounded, and without a warning: 12.9 becomes 12. The lines
         // below fix the defaults for keys that are absent.
         EXPECT_EQ(p.GetValue(), QVariant(12));
         EXPECT_TRUE(p.ReverseStatus);
         EXPECT_FALSE(p.ReadOnly);
         EXPECT_EQ(p.m_dataTypeCode, 2);
     }},
    {"UnknownTypeMeansInt", R"({"Uid": "p", "Type": 9, "Value": 5})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(5)); }, {R"("Type" 9 is not a value type, int used)"}},
    {"LimitsCutToInt", R"({"Uid": "p", "Value": 1, "MinValue": 0.9, "MaxValue": 7})", [](const EkParam& p) {
         // Limits take the type of the value, here int, so 0.9 is cut to 0 and not rounded to 1.
         EXPECT_EQ(p.m_minValue, QVariant(0));
         EXPECT_EQ(p.m_minValue.type(), QVariant::Int);
         EXPECT_EQ(p.m_maxValue, QVariant(7));
     }},
    {"RowColumnPair", R"({"Uid": "p", "Value": 1, "RowColumn": [3, 4]})", [](const EkParam& p) {
         // The first element is the number of rows, the second the number of columns.
         EXPECT_EQ(p.m_rowCount, 3);
         EXPECT_EQ(p.m_columnCount, 4);
     }},
    {"RowColumnOfThreeIgnored", R"({"Uid": "p", "Value": 1, "RowColumn": [3, 4, 5]})", [](const EkParam& p) {
         // A list of the wrong length is dropped whole; the first two elements are not used.
         EXPECT_EQ(p.m_rowCount, 0);
         EXPECT_EQ(p.m_columnCount, 0);
     }, {R"("RowColumn" ignored: 3 elements, not 2)"}},
    {"RowColumnElementThatIsNoNumberCountsZero", R"({"Uid": "p", "Value": 1, "RowColumn": ["3", 4]})",
     [](const EkParam& p) {
         // One bad element costs only itself: the text "3" counts as 0, and the column count of 4
         // is still taken.
         EXPECT_EQ(p.m_rowCount, 0);
         EXPECT_EQ(p.m_columnCount, 4);
     }, {R"("RowColumn"[0] is not a number, 0 used)"}},
    {"OptionsNeedATitleAndANumber",
     R"({"Uid": "p", "Value": 1, "Options": [{"Title": "甲", "Remark": "r", "Value": 1}, {"Value": 2},
        {"Title": "", "Value": 3}, {"Title": "丁", "Value": "4"}, {"Title": "戊", "Value": 5.7, "Remark": 1}, 6]})",
     [](const EkParam& p) {
         // Six entries go in and two remain, the first and the fifth. The warnings count positions
         // in the file, so the option kept at index 1 is reported as "Options"[4].
         ASSERT_EQ(p.Options.size(), 2u);
         EXPECT_EQ(p.Options[0].Title, "甲");
         EXPECT_EQ(p.Options[0].Remark, "r");
         EXPECT_EQ(p.Options[0].Value, 1);
         EXPECT_EQ(p.Options[1].Title, "戊");
         EXPECT_EQ(p.Options[1].Remark, "");
         // 5.7 is cut to 5, as with the parameter's own value.
         EXPECT_EQ(p.Options[1].Value, 5);
     },
     {R"("Options"[1] dropped: needs a non-empty "Title" and a numeric "Value")",
      R"("Options"[2] dropped: needs a non-empty "Title" and a numeric "Value")",
      R"("Options"[3] dropped: needs a non-empty "Title" and a numeric "Value")",
      R"("Options"[4] "Remark" ignored: wrong JSON type)", R"("Options"[5] dropped: not an object)"}},
    {"TextsAndFlags",
     R"({"Uid": "p", "Title": "标题", "Remark": "说明", "Value": 1, "TableHeaderColumnText": "列",
        "TableHeaderRowText": "行", "ReverseStatus": false, "ReadOnly": true, "DataType": "double"})", [](const EkParam& p) {
         EXPECT_EQ(p.Title, "标题");
         EXPECT_EQ(p.Remark, "说明");
         EXPECT_EQ(p.TableHeaderColumnText, "列");
         EXPECT_EQ(p.TableHeaderRowText, "行");
         EXPECT_FALSE(p.ReverseStatus);
         EXPECT_TRUE(p.ReadOnly);
         EXPECT_EQ(p.DataType, "double");
         // The code follows from the "DataType" name: "double" is 3.
         EXPECT_EQ(p.m_dataTypeCode, 3);
     }},
    {"UnknownDataTypeKeepsInt32", R"({"Uid": "p", "Value": 1, "DataType": "Int8"})", [](const EkParam& p) {
         // The names are case-sensitive, so "Int8" does not match "int8". The text is kept as
         // written while the code stays at its default.
         EXPECT_EQ(p.DataType, "Int8");
         EXPECT_EQ(p.m_dataTypeCode, 2);
     }, {R"("DataType" 'Int8' is unknown, int32 kept)"}},
    {"HeaderListsKeepOnlyStrings",
     R"({"Uid": "p", "Value": 1, "TableHeaderColumnTextList": ["a", 1, "b"], "TableHeaderRowTextList": ["x"]})", [](const EkParam& p) {
         // The number is skipped and not turned into text, so the entries after it move up: "b"
         // goes from index 2 to index 1.
         EXPECT_EQ(p.TableHeaderColumnTextList, (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(p.TableHeaderRowTextList, (std::vector<std::string>{"x"}));
     }, {R"("TableHeaderColumnTextList"[1] skipped: not a string)"}},
    {"WrongTypedKeysCountAsMissing",
     R"({"Uid": "p", "Title": 3, "Remark": null, "Type": "6", "Value": 1, "MinValue": "0", "MaxValue": [9],
        "TableHeaderRowText": false, "ReverseStatus": null, "ReadOnly": 1, "DataType": 3, "RowColumn": 2,
        "TableHeaderRowTextList": "x", "Options": {"Title": "t", "Value": 1}})",
     [](const EkParam& p) {
         EXPECT_EQ(p.Title, "");
         // "Type" given as the text "6" is ignored, so the value is the int 1 and not a double.
         EXPECT_EQ(p.GetValue(), QVariant(1));
         // An invalid limit means that no limit was given, which is not the same as a limit of 0.
         EXPECT_FALSE(p.m_minValue.isValid());
         EXPECT_FALSE(p.m_maxValue.isValid());
         // A JSON null counts as a wrong type, not as an absent key: it leaves the default in
         // place but is reported.
         EXPECT_TRUE(p.ReverseStatus);
         EXPECT_FALSE(p.ReadOnly);
         EXPECT_EQ(p.DataType, "");
         EXPECT_EQ(p.m_dataTypeCode, 2);
         EXPECT_EQ(p.m_rowCount, 0);
         EXPECT_TRUE(p.Options.empty());
     },
     {R"("Title" ignored: wrong JSON type)", R"("Remark" ignored: wrong JSON type)",
      R"("Type" ignored: wrong JSON type)", R"("MinValue" ignored: wrong JSON type)",
      R"("MaxValue" ignored: wrong JSON type)", R"("TableHeaderRowText" ignored: wrong JSON type)",
      R"("ReverseStatus" ignored: wrong JSON type)", R"("ReadOnly" ignored: wrong JSON type)",
      R"("DataType" ignored: wrong JSON type)", R"("RowColumn" ignored: wrong JSON type)",
      R"("TableHeaderRowTextList" ignored: wrong JSON type)", R"("Options" ignored: wrong JSON type)"}},
};

// Joins the fixture with the test parameter. WithParamInterface is used because the fixture
// already derives from the GoogleTest base class.
class DefinitionElements : public Definitions, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(DefinitionElements, ReadsTheElementAndNamesWhatItIgnored)
{
    const ElementCase& c = GetParam();
    // Must exist before the load, or the warnings would be written before anyone collects them.
    LogCapture log;
    ASSERT_TRUE(Load(DefinitionsText(c.element)));
    const EkParam* param = m_mgr.FindParam("p");
    // Fatal on purpose, since the next line dereferences the pointer.
    ASSERT_NE(param, nullptr);
    c.check(*param);
    std::vector<std::string> expected;
    // The index is 0 in every case because each file holds exactly one object.
    for (const std::string& warning : c.warnings)
        expected.push_back("### LoadParamsFile 'p' (Params[0]): " + warning);
    // The whole text is compared, so an extra warning fails the test, and so does a different
    // order. A change to the order in which the loader reads the keys therefore changes the
    // expected lists.
    EXPECT_EQ(log.Text(QtWarningMsg), Lines(expected));
    EXPECT_EQ(log.Text(QtCriticalMsg), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionElements, ::testing::ValuesIn(kElementCases),
                         [](const ::testing::TestParamInfo<ElementCase>& info) { return info.param.name; });

// Two byte arrays of two billion bytes each once loaded and held 4 GB; a
// file of such lengths now loads with both values invalid, and the rest of
// the file as it says.
TEST_F(Definitions, HugeByteArrayLengthsLeaveTheirValuesInvalidAndTheRestLoads)
{
    LogCapture log;
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "big.a", "Type": 12, "Length": 2000000000, "Value": 1},
                                       {"Uid": "big.b", "Type": 12, "Length": 2000000000, "Value": 2},
                                       {"Uid": "fine", "Type": 12, "Length": 3, "Value": 9})")));
    ASSERT_NE(m_mgr.FindParam("big.a"), nullptr);
    ASSERT_NE(m_mgr.FindParam("big.b"), nullptr);
    EXPECT_FALSE(m_mgr.FindParam("big.a")->GetValue().isValid());
    EXPECT_FALSE(m_mgr.FindParam("big.b")->GetValue().isValid());
    EXPECT_EQ(m_mgr.FindParam("fine")->GetValue(), QVariant(Bytes({9, 9, 9})));
    // The limit is applied to each element by itself, and each warning carries the uid and the
    // position of its own element.
    EXPECT_EQ(log.Text(QtWarningMsg),
              Lines({R"(### LoadParamsFile 'big.a' (Params[0]): "Length" 2000000000 is more than a board command carries (1448), value left invalid)",
                     R"(### LoadParamsFile 'big.b' (Params[1]): "Length" 2000000000 is more than a board command carries (1448), value left invalid)"}));
}

TEST_F(Definitions, LoadReplacesEveryBoxAndKeepsTemporaryParameters)
{
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "old", "Value": 1})")));
    // A temporary parameter does not belong to the definitions and must survive the next load.
    ASSERT_TRUE(m_mgr.CreateTempParam("debug.flag.no-board", 1));
    // Gives the manager a second box that the next load has to clear.
    m_mgr.CloneBox(1);
    // Shows that box 1 really held a copy; without this, finding it empty later would prove
    // nothing.
    ASSERT_NE(m_mgr.FindParamInBox("old", 1), nullptr);

    // Starts after the preparation, so the text compared at the end comes from the second load
    // alone.
    LogCapture log;
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "a", "Value": 1}, {"Uid": "b", "Value": 2}, {"Uid": "a", "Value": 3})"),
                     "second.json"));
    // Box 0 is the current one after a load, and the copies in other boxes are gone with the old
    // definitions.
    EXPECT_EQ(m_mgr.GetCurrentBox(), 0);
    EXPECT_EQ(m_mgr.GetParamsFilePath(), PathOf("second.json"));
    EXPECT_EQ(m_mgr.PeekBoxParams(1).size(), 0u);
    EXPECT_EQ(m_mgr.FindParam("old"), nullptr);
    ASSERT_NE(m_mgr.FindParam("a"), nullptr);
    // When a uid is defined twice the last one wins: "a" is 3, not 1.
    EXPECT_EQ(m_mgr.FindParam("a")->GetValue().toInt(), 3);
    // The parameter that replaced the earlier one has a single observer, so one change is not
    // reported twice.
    EXPECT_EQ(m_mgr.FindParam("a")->ObserverCount(), 1u);
    // Three elements with two different uids leave two entries.
    EXPECT_EQ(m_mgr.PeekBoxParams(0).size(), 2u);
    ASSERT_NE(m_mgr.FindTempParam("debug.flag.no-board"), nullptr);
    // The index names the later element, the one that replaces. Text() without an argument returns
    // everything logged, so nothing else may be said.
    EXPECT_EQ(log.Text(), "### LoadParamsFile 'a' (Params[2]) replaces an earlier definition\n");
}

struct FailureCase {
    const char* name;
    const char* text;  // nullptr: no file
    // The start of the critical message, since the JSON parser's own error text may follow. An
    // empty text means that no critical message may appear.
    const char* critical;
    std::vector<std::string> warnings = {};  // whole lines; %1 is the path
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

// The first three cases log a critical message. The last three are valid JSON with a "Params" key
// but yield no parameter, which also counts as a failed load, with warnings at most.
const FailureCase kFailureCases[] = {
    {"NoFile", nullptr, "JSONLoadParamsFile failed '%1'"},
    {"NotJson", "{\"Params\": [", "JSON格式错误 '%1', error: "},
    {"NoParamsKey", R"({"App": "t", "params2": []})", "Json key 'Params' not found"},
    {"EmptyParams", R"({"Params": []})", ""},
    {"ParamsIsAnObject", R"({"Params": {"Uid": "x"}})", "",
     {R"(### LoadParamsFile '%1': "Params" is not an array, no parameter read)"}},
    {"NoElementHasAUid", R"({"Params": [{"Title": "x"}, {"Uid": 3}, [], "x"]})", "",
     {R"(### LoadParamsFile Params[0] skipped: not an object with a string "Uid")",
      R"(### LoadParamsFile Params[1] skipped: not an object with a string "Uid")",
      R"(### LoadParamsFile Params[2] skipped: not an object with a string "Uid")",
      R"(### LoadParamsFile Params[3] skipped: not an object with a string "Uid")"}},
};

class DefinitionFailures : public Definitions, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DefinitionFailures, LeaveTheManagerAsItWas)
{
    const FailureCase& c = GetParam();
    // Gives the manager a state to lose. A failing load must not touch it, so the loader may
    // replace the old parameters and the path only after it has read at least one new one.
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "kept", "Value": 1})"), "good.json"));
    const QString path = m_dir.filePath("bad.json");
    // Without a text the file is not created, which is the case of a missing file.
    if (c.text != nullptr)
        WriteFile(path, c.text);
    LogCapture log;
    EXPECT_FALSE(m_mgr.LoadParamsFile(path.toStdString()));
    EXPECT_NE(m_mgr.FindParam("kept"), nullptr);
    // The path still names the last file that loaded, not the one that was tried.
    EXPECT_EQ(m_mgr.GetParamsFilePath(), PathOf("good.json"));
    const std::string critical = log.Text(QtCriticalMsg);
    // The folder is new for each run, so the real path is put in for %1 only here.
    const std::string expected = QString(c.critical).replace("%1", path).toStdString();
    // Handled apart because an empty prefix would match any message.
    if (expected.empty())
        EXPECT_EQ(critical, "");
    else
        EXPECT_EQ(critical.rfind(expected, 0), 0u) << critical;
    std::vector<std::string> warnings = {};
    // The expected warnings name the path too, so they go through the same replacement.
    for (const std::string& warning : c.warnings)
        warnings.push_back(QString::fromStdString(warning).replace("%1", path).toStdString());
    // Text(QtWarningMsg) also holds the critical lines, so the critical text is added after the
    // warnings.
    EXPECT_EQ(log.Text(QtWarningMsg), Lines(warnings) + critical);
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionFailures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Definitions, BrokenFileLoadsWhatItCanAndNamesWhatItSkipped)
{
    LogCapture log;
    // The path comes from a macro set by the build, so the test does not depend on the working
    // directory.
    ASSERT_TRUE(m_mgr.LoadParamsFile(BROKEN_PARAMS_FILE));
    std::vector<std::string> uids;
    // The box is walked in the order of the uids, so the expected list is alphabetical and does
    // not follow the file.
    for (const auto& entry : m_mgr.PeekBoxParams(0))
        uids.push_back(entry.first);
    EXPECT_EQ(uids, (std::vector<std::string>{"bad.bytes", "bad.datatype", "bad.min", "bad.options", "bad.readonly",
                                              "bad.rows", "bad.title", "bad.type", "bad.value", "fine.int"}));
    // The log names Params[13] as the later definition of this uid, so 8 is the value that won.
    EXPECT_EQ(m_mgr.FindParam("fine.int")->GetValue().toInt(), 8);
    EXPECT_EQ(m_mgr.FindParam("bad.title")->GetValue().toInt(), 4);
    EXPECT_EQ(m_mgr.FindParam("bad.title")->Title, "");
    EXPECT_EQ(m_mgr.FindParam("bad.value")->GetValue(), QVariant(0));
    EXPECT_FALSE(m_mgr.FindParam("bad.bytes")->GetValue().isValid());
    // A bad minimum costs only itself; the maximum of the same parameter is kept.
    EXPECT_FALSE(m_mgr.FindParam("bad.min")->m_minValue.isValid());
    EXPECT_EQ(m_mgr.FindParam("bad.min")->m_maxValue, QVariant(9));
    // Three elements are no row and column pair, so the count stays 0, yet the byte array of the
    // same parameter is filled as usual.
    EXPECT_EQ(m_mgr.FindParam("bad.rows")->m_rowCount, 0);
    EXPECT_EQ(m_mgr.FindParam("bad.rows")->GetValue(), QVariant(Bytes({0, 0, 0, 0})));
    ASSERT_EQ(m_mgr.FindParam("bad.options")->Options.size(), 1u);
    EXPECT_EQ(m_mgr.FindParam("bad.options")->Options[0].Title, "零");
    // "float" is not one of the known names. The code stays at int32, and the value is still a
    // byte array, because "DataType" does not decide the value's type.
    EXPECT_EQ(m_mgr.FindParam("bad.datatype")->m_dataTypeCode, 2);
    EXPECT_EQ(m_mgr.FindParam("bad.datatype")->GetValue(), QVariant(Bytes({0, 0})));
    EXPECT_FALSE(m_mgr.FindParam("bad.readonly")->ReadOnly);
    EXPECT_EQ(m_mgr.FindParam("bad.readonly")->GetValue(), QVariant(true));
    EXPECT_EQ(m_mgr.FindParam("bad.type")->GetValue(), QVariant(5));

    // The warnings follow the order of the elements in the file, and positions count the skipped
    // ones too: Params[4] is the fifth element whatever became of those before it.
    EXPECT_EQ(log.Text(QtWarningMsg),
              Lines({R"(### LoadParamsFile Params[1] skipped: not an object with a string "Uid")",
                     R"(### LoadParamsFile Params[2] skipped: not an object with a string "Uid")",
                     R"(### LoadParamsFile Params[3] skipped: not an object with a string "Uid")",
                     R"(### LoadParamsFile 'bad.title' (Params[4]): "Title" ignored: wrong JSON type)",
                     R"(### LoadParamsFile 'bad.value' (Params[5]): "Value" ignored: wrong JSON type, 0 used)",
                     R"(### LoadParamsFile 'bad.bytes' (Params[6]): "Length" missing, value left invalid)",
                     R"(### LoadParamsFile 'bad.min' (Params[7]): "MinValue" ignored: wrong JSON type)",
                     R"(### LoadParamsFile 'bad.rows' (Params[8]): "RowColumn" ignored: 3 elements, not 2)",
                     R"(### LoadParamsFile 'bad.options' (Params[9]): "Options"[1] dropped: needs a non-empty "Title" and a numeric "Value")",
                     R"(### LoadParamsFile 'bad.datatype' (Params[10]): "DataType" 'float' is unknown, int32 kept)",
                     R"(### LoadParamsFile 'bad.readonly' (Params[11]): "ReadOnly" ignored: wrong JSON type)",
                     R"(### LoadParamsFile 'bad.type' (Params[12]): "Type" 9 is not a value type, int used)",
                     R"(### LoadParamsFile 'fine.int' (Params[13]) replaces an earlier definition)"}));
}

// The model knows no translator: after each successful load it hands the
// texts file to whatever loader start-up installed, and to none before.
TEST_F(Definitions, TheInstalledTextsLoaderGetsTheTextsFileAfterEachLoad)
{
    std::vector<std::string> handed;
    // Returns false to play a loader that fails, while the load itself must still report success.
    SetParamTextsLoader([&handed](std::string path) {
        handed.push_back(std::move(path));
        return false;
    });
    // The loader points at this test's locals: it goes before they do.
    struct Uninstall {
        // A destructor does this so that it also happens when a failed ASSERT leaves the test
        // early. Otherwise a later load would call a function that refers to a vector that is
        // gone.
        ~Uninstall() { SetParamTextsLoader(nullptr); }
    } uninstall;

    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "a"})")));
    // The texts path is fixed and relative. It does not follow the folder of the definitions file,
    // which here is a temporary one.
    EXPECT_EQ(handed, std::vector<std::string>{"json/params/all_params_lang.json"});
    // A loader's failure is not the load's.
    EXPECT_NE(m_mgr.FindParam("a"), nullptr);

    {
        // Collects the messages of the two failures below, which are expected.
        LogCapture failures;
        // Both failures, an empty list and a missing file, must end before the texts loader is
        // reached, so the count below stays at 1.
        EXPECT_FALSE(Load(DefinitionsText("")));
        EXPECT_FALSE(m_mgr.LoadParamsFile(PathOf("missing.json")));
    }
    EXPECT_EQ(handed.size(), 1u);

    // Null removes the loader, and a load must then work without one.
    SetParamTextsLoader(nullptr);
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "b"})")));
    EXPECT_EQ(handed.size(), 1u);
}

// The definitions shipped with the program, read from the program folder the
// way the console reads them at start-up, translations included: nothing in
// them is skipped or ignored.
TEST(ShippedDefinitions, LoadWithoutAnyWarningAndTranslate)
{
    // The working directory belongs to the whole process, so the old one is kept to be restored
    // for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(VANTREL_DIST_DIR));
    // The language is chosen and the texts loader installed before the load, because the load
    // itself hands over the texts file.
    MyQTranslator::GetInstance().SetLang("en_us");
    installParamTranslation();
    EkParamMgr mgr(0);
    LogCapture log;
    const bool loaded = mgr.LoadParamsFile("");
    // Restored before the result is asserted; a failed load would otherwise leave the later tests
    // in the wrong folder.
    QDir::setCurrent(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(log.Text(QtWarningMsg), "");
    // The path is stored as a relative one, so it can be opened only from the program folder.
    EXPECT_EQ(mgr.GetParamsFilePath(), "json/params/all_params.json");

    const EkParam* resolution = mgr.FindParam("print.resolution");
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->GetValue().type(), QVariant::Int);
    EXPECT_EQ(MyQTranslator::GetInstance().translate("any", resolution->Title.c_str()), "Print resolution");
    ASSERT_NE(mgr.FindParam("align.head.chro"), nullptr);
    // The length is checked through the loaded value, so a wrong "Length" in the shipped file
    // shows here.
    EXPECT_EQ(mgr.FindParam("align.head.chro")->GetValue().toByteArray().size(), 128);
    for (const char* uid : {"app.network.type", "adv.ink.orders", "print.jump.empty", "print.jump.empty.x",
                            "print.speed", "print.config", "print.head.sel", "curr.board.head.count",
                            "head.overlap.mode"})
        EXPECT_NE(mgr.FindParam(uid), nullptr) << uid;
    // Every shown text that is not plain ASCII has its English term: titles,
    // remarks (the editors' tool tips) and option titles.
    const auto english = [](const std::string& text) {
        // Every byte of a non-ASCII UTF-8 character is 0x80 or above. The cast matters: where char
        // is signed, such bytes are negative and would pass as ASCII. An empty text passes, as it
        // has nothing to translate.
        if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }))
            return true;
        const QString term = MyQTranslator::GetInstance().translate("any", text.c_str());
        // An empty result and the unchanged text both count as a missing translation.
        return !term.isEmpty() && term != QString::fromStdString(text);
    };
    for (const auto& entry : mgr.PeekBoxParams(0)) {
        const EkParam& param = *entry.second;
        EXPECT_TRUE(english(param.Title)) << entry.first << ": " << param.Title;
        EXPECT_TRUE(english(param.Remark)) << entry.first << ": " << param.Remark;
        // Option remarks are not checked, only their titles.
        for (const EkParamOption& option : param.Options)
            EXPECT_TRUE(english(option.Title)) << entry.first << ": " << option.Title;
    }
    // Run-time values are made by the console itself, never defined.
    for (const char* uid : {"flatbed.count", "cur.print.resolution", "tmp.printer.mac"})
        EXPECT_EQ(mgr.FindParam(uid), nullptr) << uid;
}

TEST(DataTypeNames, FiveExactNames)
{
    // Both calls must return the same object.
    db_param::DataBaseMgr& mgr = db_param::DataBaseMgr::GetInstance();
    EXPECT_EQ(&mgr, &db_param::DataBaseMgr::GetInstance());
    // The names must match exactly, case included; anything else, the empty text too, gives -1.
    // The codes run from 0 to 4.
    const std::pair<const char*, int> cases[] = {{"int8", 0},   {"int16", 1}, {"int32", 2}, {"double", 3},
                                                 {"bool", 4},   {"float", -1}, {"Int8", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(mgr.GetDataType(c.first), c.second) << c.first;
    // Fails when a name is added, as a reminder to extend the cases above.
    EXPECT_EQ(ParamDataTypeNames.size(), 5u);
}

TEST(JsonIntReaders, ExactCountsOrDefaults)
{
    // Starts with a 9 to show that a successful read replaces the contents and does not append to
    // them.
    std::vector<int> values{9};
    ReadJsonIntArray("[1, \"x\", 2.7, -3]", values);
    // The text is skipped, so the result is shorter than the input, and 2.7 is cut to 2.
    EXPECT_EQ(values, (std::vector<int>{1, 2, -3}));
    // Valid JSON that is no array leaves the vector as it was.
    ReadJsonIntArray("{\"a\": 1}", values);
    EXPECT_EQ(values, (std::vector<int>{1, 2, -3}));

    int pair[2] = {0, 0};
    ReadJsonIntPair("[5, 6]", pair);
    EXPECT_EQ(pair[0], 5);
    EXPECT_EQ(pair[1], 6);
    // A wrong count does not keep the earlier 5 and 6: both become the default 1.
    ReadJsonIntPair("[5, 6, 7]", pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 1);

    int quad[4] = {9, 9, 9, 9};
    ReadJsonIntQuad("[1, 2, 3, 4]", quad);
    EXPECT_EQ(std::vector<int>(quad, quad + 4), (std::vector<int>{1, 2, 3, 4}));
    // Text that cannot be parsed sets the defaults 0, 0, 1, 1 over the values read before, so the
    // caller ends up with a known set and no leftovers.
    ReadJsonIntQuad("not json", quad);
    EXPECT_EQ(std::vector<int>(quad, quad + 4), (std::vector<int>{0, 0, 1, 1}));
}

} // namespace
