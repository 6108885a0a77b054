// The parameter definitions file and its loader.
#include "../param_serialize/SerializeTestUtil.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkParamMgrLoad.h"
#include "MyQTranslator.h"
#include "CJsonObject.hpp"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <functional>
#include <ostream>

namespace {

void WriteFile(const QString& path, const std::string& text)
{
    std::ofstream out(path.toStdString(), std::ios::binary);
    out << text;
}

std::string DefinitionsText(const std::string& params)
{
    return R"({"App": "t", "Timestamp": "t", "Version": "1", "Params": [)" + params + "]}";
}

QByteArray Bytes(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (int byte : bytes)
        out.append(char(byte));
    return out;
}

class Definitions : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Writes the text and loads it into the manager.
    bool Load(const std::string& text, const char* name = "all_params.json")
    {
        const QString path = m_dir.filePath(name);
        WriteFile(path, text);
        return m_mgr.LoadParamsFile(path.toStdString());
    }
    std::string PathOf(const char* name) const { return m_dir.filePath(name).toStdString(); }

    QTemporaryDir m_dir;
    EkParamMgr m_mgr{0};
};

struct ElementCase {
    const char* name;
    const char* element;  // one parameter object with the uid "p"
    std::function<void(const EkParam&)> check;
};

void PrintTo(const ElementCase& c, std::ostream* os)
{
    *os << c.element;
}

const ElementCase kElementCases[] = {
    {"ByteArrayFilledFromValue", R"({"Uid": "p", "Type": 12, "Length": 4, "Value": 255})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(Bytes({0xFF, 0xFF, 0xFF, 0xFF}))); }},
    {"ByteArrayOfLengthZeroIsInvalid", R"({"Uid": "p", "Type": 12, "Length": 0, "Value": 255})",
     [](const EkParam& p) { EXPECT_FALSE(p.GetValue().isValid()); }},
    {"ByteArrayTakesTheLowByte", R"({"Uid": "p", "Type": 12, "Length": 1, "Value": 258})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(Bytes({0x02}))); }},
    {"Double", R"({"Uid": "p", "Type": 6, "Value": 2.5})", [](const EkParam& p) {
         EXPECT_EQ(p.GetValue().type(), QVariant::Double);
         EXPECT_EQ(p.GetValue().toDouble(), 2.5);
     }},
    {"TextForAnIntGivesZero", R"({"Uid": "p", "Type": 2, "Value": "7"})", [](const EkParam& p) {
         EXPECT_EQ(p.GetValue().type(), QVariant::Int);
         EXPECT_EQ(p.GetValue().toInt(), 0);
     }},
    {"Bool", R"({"Uid": "p", "Type": 1, "Value": true})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(true)); }},
    {"MissingValueOfADouble", R"({"Uid": "p", "Type": 6})", [](const EkParam& p) {
         EXPECT_EQ(p.GetValue().type(), QVariant::Double);
         EXPECT_EQ(p.GetValue().toDouble(), 0.0);
     }},
    {"Int64KeepsEveryDigit", R"({"Uid": "p", "Type": 4, "Value": 9007199254740993})",
     [](const EkParam& p) { EXPECT_EQ(p.GetValue(), QVariant(qlonglong(9007199254740993LL))); }},
    {"NoTypeMeansInt", R"({"Uid": "p", "Value": 12.9})", [](const EkParam& p) {
         EXPECT_EQ(p.GetValue(), QVariant(12));
         EXPECT_TRUE(p.ReverseStatus);
         EXPECT_FALSE(p.ReadOnly);
         EXPECT_EQ(p.m_dataTypeCode, 2);
     }},
    {"LimitsCutToInt", R"({"Uid": "p", "Value": 1, "MinValue": 0.9, "MaxValue": 7})", [](const EkParam& p) {
         EXPECT_EQ(p.m_minValue, QVariant(0));
         EXPECT_EQ(p.m_minValue.type(), QVariant::Int);
         EXPECT_EQ(p.m_maxValue, QVariant(7));
     }},
    {"RowColumnPair", R"({"Uid": "p", "Value": 1, "RowColumn": [3, 4]})", [](const EkParam& p) {
         EXPECT_EQ(p.m_rowCount, 3);
         EXPECT_EQ(p.m_columnCount, 4);
     }},
    {"RowColumnOfThreeIgnored", R"({"Uid": "p", "Value": 1, "RowColumn": [3, 4, 5]})", [](const EkParam& p) {
         EXPECT_EQ(p.m_rowCount, 0);
         EXPECT_EQ(p.m_columnCount, 0);
     }},
    {"RowColumnElementThatIsNoNumberCountsZero", R"({"Uid": "p", "Value": 1, "RowColumn": ["3", 4]})",
     [](const EkParam& p) {
         EXPECT_EQ(p.m_rowCount, 0);
         EXPECT_EQ(p.m_columnCount, 4);
     }},
    {"OptionsNeedATitleAndANumber",
     R"({"Uid": "p", "Value": 1, "Options": [{"Title": "甲", "Remark": "r", "Value": 1}, {"Value": 2},
        {"Title": "", "Value": 3}, {"Title": "丁", "Value": "4"}, {"Title": "戊", "Value": 5.7}, 6]})", [](const EkParam& p) {
         ASSERT_EQ(p.Options.size(), 2u);
         EXPECT_EQ(p.Options[0].Title, "甲");
         EXPECT_EQ(p.Options[0].Remark, "r");
         EXPECT_EQ(p.Options[0].Value, 1);
         EXPECT_EQ(p.Options[1].Title, "戊");
         EXPECT_EQ(p.Options[1].Value, 5);
     }},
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
         EXPECT_EQ(p.m_dataTypeCode, 3);
     }},
    {"UnknownDataTypeKeepsInt32", R"({"Uid": "p", "Value": 1, "DataType": "Int8"})", [](const EkParam& p) {
         EXPECT_EQ(p.DataType, "Int8");
         EXPECT_EQ(p.m_dataTypeCode, 2);
     }},
    {"HeaderListsKeepOnlyStrings",
     R"({"Uid": "p", "Value": 1, "TableHeaderColumnTextList": ["a", 1, "b"], "TableHeaderRowTextList": ["x"]})", [](const EkParam& p) {
         EXPECT_EQ(p.TableHeaderColumnTextList, (std::vector<std::string>{"a", "b"}));
         EXPECT_EQ(p.TableHeaderRowTextList, (std::vector<std::string>{"x"}));
     }},
    {"WrongTypedKeysCountAsMissing", R"({"Uid": "p", "Title": 3, "Value": 1, "ReadOnly": 1, "MinValue": "0"})",
     [](const EkParam& p) {
         EXPECT_EQ(p.Title, "");
         EXPECT_FALSE(p.ReadOnly);
         EXPECT_FALSE(p.m_minValue.isValid());
     }},
};

class DefinitionElements : public Definitions, public ::testing::WithParamInterface<ElementCase> {};

TEST_P(DefinitionElements, ReadsTheElement)
{
    const ElementCase& c = GetParam();
    LogCapture log;
    ASSERT_TRUE(Load(DefinitionsText(c.element)));
    const EkParam* param = m_mgr.FindParam("p");
    ASSERT_NE(param, nullptr);
    c.check(*param);
    // Bad keys and options are dropped without a word.
    EXPECT_EQ(log.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionElements, ::testing::ValuesIn(kElementCases),
                         [](const ::testing::TestParamInfo<ElementCase>& info) { return info.param.name; });

TEST_F(Definitions, LoadReplacesEveryBoxAndKeepsTemporaryParameters)
{
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "old", "Value": 1})")));
    ASSERT_TRUE(m_mgr.CreateTempParam("debug.flag.no-board", 1));
    m_mgr.CloneBox(1);
    ASSERT_NE(m_mgr.FindParamInBox("old", 1), nullptr);

    LogCapture log;
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "a", "Value": 1}, {"Uid": "b", "Value": 2}, {"Uid": "a", "Value": 3})"),
                     "second.json"));
    EXPECT_EQ(m_mgr.GetCurrentBox(), 0);
    EXPECT_EQ(m_mgr.GetParamsFilePath(), PathOf("second.json"));
    EXPECT_EQ(m_mgr.PeekBoxParams(1).size(), 0u);
    EXPECT_EQ(m_mgr.FindParam("old"), nullptr);
    ASSERT_NE(m_mgr.FindParam("a"), nullptr);
    EXPECT_EQ(m_mgr.FindParam("a")->GetValue().toInt(), 3);
    EXPECT_EQ(m_mgr.FindParam("a")->ObserverCount(), 1u);
    EXPECT_EQ(m_mgr.PeekBoxParams(0).size(), 2u);
    ASSERT_NE(m_mgr.FindTempParam("debug.flag.no-board"), nullptr);
    EXPECT_EQ(log.Text(), "");
}

struct FailureCase {
    const char* name;
    const char* text;  // nullptr: no file
    const char* critical;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

const FailureCase kFailureCases[] = {
    {"NoFile", nullptr, "JSONLoadParamsFile failed '%1'"},
    {"NotJson", "{\"Params\": [", "JSON格式错误 '%1', error: "},
    {"NoParamsKey", R"({"App": "t", "params2": []})", "Json key 'Params' not found"},
    {"EmptyParams", R"({"Params": []})", ""},
    {"ParamsIsAnObject", R"({"Params": {"Uid": "x"}})", ""},
    {"NoElementHasAUid", R"({"Params": [{"Title": "x"}, {"Uid": 3}, [], "x"]})", ""},
};

class DefinitionFailures : public Definitions, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DefinitionFailures, LeaveTheManagerAsItWas)
{
    const FailureCase& c = GetParam();
    ASSERT_TRUE(Load(DefinitionsText(R"({"Uid": "kept", "Value": 1})"), "good.json"));
    const QString path = m_dir.filePath("bad.json");
    if (c.text != nullptr)
        WriteFile(path, c.text);
    LogCapture log;
    EXPECT_FALSE(m_mgr.LoadParamsFile(path.toStdString()));
    EXPECT_NE(m_mgr.FindParam("kept"), nullptr);
    EXPECT_EQ(m_mgr.GetParamsFilePath(), PathOf("good.json"));
    const std::string critical = log.Text(QtCriticalMsg);
    const std::string expected = QString(c.critical).replace("%1", path).toStdString();
    if (expected.empty())
        EXPECT_EQ(log.Text(), "");
    else
        EXPECT_EQ(critical.rfind(expected, 0), 0u) << critical;
}

INSTANTIATE_TEST_SUITE_P(Cases, DefinitionFailures, ::testing::ValuesIn(kFailureCases),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(Definitions, BrokenFileLoadsWhatItCanWithoutAWord)
{
    LogCapture log;
    ASSERT_TRUE(m_mgr.LoadParamsFile(BROKEN_PARAMS_FILE));
    std::vector<std::string> uids;
    for (const auto& entry : m_mgr.PeekBoxParams(0))
        uids.push_back(entry.first);
    EXPECT_EQ(uids, (std::vector<std::string>{"bad.bytes", "bad.datatype", "bad.min", "bad.options", "bad.readonly",
                                              "bad.rows", "bad.title", "bad.type", "bad.value", "fine.int"}));
    EXPECT_EQ(m_mgr.FindParam("fine.int")->GetValue().toInt(), 8);
    EXPECT_EQ(m_mgr.FindParam("bad.title")->GetValue().toInt(), 4);
    EXPECT_EQ(m_mgr.FindParam("bad.title")->Title, "");
    EXPECT_EQ(m_mgr.FindParam("bad.value")->GetValue(), QVariant(0));
    EXPECT_FALSE(m_mgr.FindParam("bad.bytes")->GetValue().isValid());
    EXPECT_FALSE(m_mgr.FindParam("bad.min")->m_minValue.isValid());
    EXPECT_EQ(m_mgr.FindParam("bad.min")->m_maxValue, QVariant(9));
    EXPECT_EQ(m_mgr.FindParam("bad.rows")->m_rowCount, 0);
    EXPECT_EQ(m_mgr.FindParam("bad.options")->Options.size(), 1u);
    EXPECT_EQ(m_mgr.FindParam("bad.datatype")->m_dataTypeCode, 2);
    EXPECT_FALSE(m_mgr.FindParam("bad.readonly")->ReadOnly);
    EXPECT_EQ(m_mgr.FindParam("bad.type")->GetValue(), QVariant(5));
    EXPECT_EQ(log.Text(), "");
}

// What the loader would drop or misread in a definitions file without a
// word: every such element or key, named by its uid.
std::vector<std::string> QuietLosses(const char* path)
{
    enum { kFalse = 0, kTrue = 1, kInteger = 3, kReal = 4, kString = 5, kArray = 6, kObject = 7 };
    std::vector<std::string> losses;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    neb::CJsonObject root;
    if (!root.Parse(text) || root.GetValueType("Params") != kArray)
        return {"the file"};
    neb::CJsonObject& list = root["Params"];
    std::set<std::string> uids;
    for (int i = 0; i < list.GetArraySize(); ++i) {
        std::string uid;
        if (list.GetValueType(i) != kObject || list[unsigned(i)].GetValueType("Uid") != kString
            || !list[unsigned(i)].Get("Uid", uid)) {
            losses.push_back("Params[" + std::to_string(i) + "]");
            continue;
        }
        neb::CJsonObject& e = list[unsigned(i)];
        const auto kind = [&](const char* key) { return e.KeyExist(key) ? e.GetValueType(key) : -1; };
        const auto number = [&](const char* key) { return kind(key) == kInteger || kind(key) == kReal; };
        const auto lose = [&](const std::string& what) { losses.push_back(uid + " " + what); };
        if (!uids.insert(uid).second)
            lose("repeated");
        int32_t type = 0;
        if (kind("Type") != -1 && (!number("Type") || !e.Get("Type", type)
                                   || (type != 1 && type != 2 && type != 4 && type != 6 && type != 12)))
            lose("Type");
        if (type == 12) {
            int32_t length = 0;
            if (!number("Length") || !e.Get("Length", length) || length <= 0)
                lose("Length");
            if (!number("Value"))
                lose("Value");
        } else if (!(number("Value") || (type == 1 && (kind("Value") == kTrue || kind("Value") == kFalse)))) {
            lose("Value");
        }
        for (const char* key : {"Title", "Remark", "TableHeaderColumnText", "TableHeaderRowText", "DataType"}) {
            if (kind(key) != -1 && kind(key) != kString)
                lose(key);
        }
        for (const char* key : {"ReverseStatus", "ReadOnly"}) {
            if (kind(key) != -1 && kind(key) != kTrue && kind(key) != kFalse)
                lose(key);
        }
        for (const char* key : {"MinValue", "MaxValue"}) {
            if (kind(key) != -1 && !number(key))
                lose(key);
        }
        std::string dataType;
        if (e.Get("DataType", dataType) && ParamDataTypeNames.count(QString::fromStdString(dataType)) == 0)
            lose("DataType " + dataType);
        if (kind("RowColumn") != -1
            && (kind("RowColumn") != kArray || e["RowColumn"].GetArraySize() != 2
                || e["RowColumn"].GetValueType(0) != kInteger || e["RowColumn"].GetValueType(1) != kInteger))
            lose("RowColumn");
        for (const char* key : {"TableHeaderColumnTextList", "TableHeaderRowTextList"}) {
            if (kind(key) == -1)
                continue;
            bool strings = kind(key) == kArray;
            for (int j = 0; strings && j < e[key].GetArraySize(); ++j)
                strings = e[key].GetValueType(j) == kString;
            if (!strings)
                lose(key);
        }
        if (kind("Options") != -1) {
            neb::CJsonObject& options = e["Options"];
            bool good = kind("Options") == kArray;
            for (int j = 0; good && j < options.GetArraySize(); ++j) {
                std::string title;
                good = options.GetValueType(j) == kObject && options[unsigned(j)].Get("Title", title) && !title.empty()
                       && options[unsigned(j)].GetValueType("Value") == kInteger;
            }
            if (!good)
                lose("Options");
        }
    }
    return losses;
}

TEST(ShippedDefinitions, TheCheckFindsWhatTheBrokenFileLoses)
{
    EXPECT_EQ(QuietLosses(BROKEN_PARAMS_FILE),
              (std::vector<std::string>{"Params[1]", "Params[2]", "Params[3]", "bad.title Title", "bad.value Value",
                                        "bad.bytes Length", "bad.min MinValue", "bad.rows RowColumn",
                                        "bad.options Options", "bad.datatype DataType float", "bad.readonly ReadOnly",
                                        "bad.type Type", "fine.int repeated"}));
}

// The definitions shipped with the program lose nothing when they are read,
// and load from the program folder the way the console loads them at
// start-up, translations included.
TEST(ShippedDefinitions, LoseNothingAndTranslate)
{
    EXPECT_EQ(QuietLosses(VANTREL_DIST_DIR "/json/params/all_params.json"), std::vector<std::string>{});

    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(VANTREL_DIST_DIR));
    MyQTranslator::GetInstance().SetLang("en_us");
    EkParamMgr mgr(0);
    LogCapture log;
    const bool loaded = mgr.LoadParamsFile("");
    QDir::setCurrent(previous);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(log.Text(QtWarningMsg), "");
    EXPECT_EQ(mgr.GetParamsFilePath(), "json/params/all_params.json");

    const EkParam* resolution = mgr.FindParam("print.resolution");
    ASSERT_NE(resolution, nullptr);
    EXPECT_EQ(resolution->GetValue().type(), QVariant::Int);
    EXPECT_EQ(MyQTranslator::GetInstance().translate("any", resolution->Title.c_str()), "Print resolution");
    ASSERT_NE(mgr.FindParam("align.head.chro"), nullptr);
    EXPECT_EQ(mgr.FindParam("align.head.chro")->GetValue().toByteArray().size(), 128);
    for (const char* uid : {"app.network.type", "adv.ink.orders", "print.jump.empty", "print.jump.empty.x",
                            "print.speed", "print.config", "print.head.sel", "curr.board.head.count",
                            "head.overlap.mode"})
        EXPECT_NE(mgr.FindParam(uid), nullptr) << uid;
    // Every shown text that is not plain ASCII has its English term: titles,
    // remarks (the editors' tool tips) and option titles.
    const auto english = [](const std::string& text) {
        if (std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; }))
            return true;
        const QString term = MyQTranslator::GetInstance().translate("any", text.c_str());
        return !term.isEmpty() && term != QString::fromStdString(text);
    };
    for (const auto& entry : mgr.PeekBoxParams(0)) {
        const EkParam& param = *entry.second;
        EXPECT_TRUE(english(param.Title)) << entry.first << ": " << param.Title;
        EXPECT_TRUE(english(param.Remark)) << entry.first << ": " << param.Remark;
        for (const EkParamOption& option : param.Options)
            EXPECT_TRUE(english(option.Title)) << entry.first << ": " << option.Title;
    }
    // Run-time values are made by the console itself, never defined.
    for (const char* uid : {"flatbed.count", "cur.print.resolution", "tmp.printer.mac"})
        EXPECT_EQ(mgr.FindParam(uid), nullptr) << uid;
}

TEST(DataTypeNames, FiveExactNames)
{
    db_param::DataBaseMgr& mgr = db_param::DataBaseMgr::GetInstance();
    EXPECT_EQ(&mgr, &db_param::DataBaseMgr::GetInstance());
    const std::pair<const char*, int> cases[] = {{"int8", 0},   {"int16", 1}, {"int32", 2}, {"double", 3},
                                                 {"bool", 4},   {"float", -1}, {"Int8", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(mgr.GetDataType(c.first), c.second) << c.first;
    EXPECT_EQ(ParamDataTypeNames.size(), 5u);
}

TEST(JsonIntReaders, ExactCountsOrDefaults)
{
    std::vector<int> values{9};
    ReadJsonIntArray("[1, \"x\", 2.7, -3]", values);
    EXPECT_EQ(values, (std::vector<int>{1, 2, -3}));
    ReadJsonIntArray("{\"a\": 1}", values);
    EXPECT_EQ(values, (std::vector<int>{1, 2, -3}));

    int pair[2] = {0, 0};
    ReadJsonIntPair("[5, 6]", pair);
    EXPECT_EQ(pair[0], 5);
    EXPECT_EQ(pair[1], 6);
    ReadJsonIntPair("[5, 6, 7]", pair);
    EXPECT_EQ(pair[0], 1);
    EXPECT_EQ(pair[1], 1);

    int quad[4] = {9, 9, 9, 9};
    ReadJsonIntQuad("[1, 2, 3, 4]", quad);
    EXPECT_EQ(std::vector<int>(quad, quad + 4), (std::vector<int>{1, 2, 3, 4}));
    ReadJsonIntQuad("not json", quad);
    EXPECT_EQ(std::vector<int>(quad, quad + 4), (std::vector<int>{0, 0, 1, 1}));
}

} // namespace
