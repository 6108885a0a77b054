/*
 * Drives the print-mode singleton against small JSON documents that each test writes to the image
 * path the print settings answer. Control runs from the fixture, which writes the settings
 * documents and defines the parameters that path depends on, through a load of the mode, to the
 * typed readers, in-place setters, printability check and save under test. The singleton keeps its
 * document between tests, so a test that depends on the mode's content loads its own first.
 * Parameters defined again in mid-test replace the earlier ones, which is how one test tries
 * several configurations.
 */
#include "EkPrintMod.h"

#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"
#include "platform/DrivePath.h"
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <filesystem>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFile;
using testsupport::WriteFile;
using Table = std::vector<std::vector<int>>;

// Print configuration 3 at resolution 0 picks entry 0 of the mode list
// without rewriting its paths.
const char* const kParaDocument = R"({"PrintPara": {
  "inkGroupYOffset": [0.5, 1, 2, 3, 4, 5, 6, 7, 8.5, 9.5],
  "printModes": [[[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json",
                    "printModePattern": "json\\printmode\\720\\pat.json"}], []]]}})";
const char* const kDpiDocument = R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])";

// Puts a parameter in box 0 under its uid, replacing one already there, so a test changes a value
// by defining it again. The observer links the parameter to the manager as later value changes
// need; the first value is given in the constructor, before any observer is attached.
void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

// Packs each value as two bytes, low byte first, the form in which the cover-dots parameter is
// given: 99 becomes 63 00 and -2 becomes FE FF in hex. Going through uint16_t keeps the shift free
// of sign bits for negative values.
QByteArray Int16Bytes(const std::vector<int16_t>& values)
{
    QByteArray bytes;
    for (int16_t v : values) {
        const uint16_t u = static_cast<uint16_t>(v);
        bytes.append(static_cast<char>(u & 0xff));
        bytes.append(static_cast<char>(u >> 8));
    }
    return bytes;
}

class PrintModTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because everything after it uses paths relative to the
        // current folder.
        WorkFolderTest::SetUp();
        std::filesystem::create_directories("json/printmode/720");
        WriteFile("json/para.json", kParaDocument);
        WriteFile("json/para_dpi.json", kDpiDocument);
        DefineParam("print.config", QVariant(3));
        DefineParam("print.head.sel", QVariant(0));
        DefineParam("curr.board.head.count", QVariant(2));
        DefineParam("head.overlap.mode", QVariant(0));
        DefineParam("print.resolution", QVariant(0));
        DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        DefineParam("white.color.order", QVariant(0));
        SetTempParamValue("tmp.print.ydpi", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));
        // Loaded after both documents and the parameters are in place, since the mode path
        // asserted next is chosen from them.
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        // The settings spell the path with backslashes, while kImage names the same file with
        // forward slashes. If the two parted, the tests would write one file and load another, so
        // the fixture stops here.
        ASSERT_EQ(EkParaSetter::GetInstance()->GetPrintModeImg(), "json\\printmode\\720\\img.json");
        mod = EkPrintMod::GetInstance();
        ASSERT_NE(mod, nullptr);
    }

    // Writes `text` as the image mode and loads it.
    void UseImage(const std::string& text)
    {
        // An ASSERT in a helper leaves the helper alone: after a failed load the calling test goes
        // on, with whatever document the singleton then holds.
        WriteFile(kImage, text);
        ASSERT_TRUE(mod->Load(false)) << text;
    }

    const std::string kImage = "json/printmode/720/img.json";
    EkPrintMod* mod = nullptr;
};

TEST_F(PrintModTest, ShippedModeReadsTyped)
{
    std::filesystem::copy_file(SHIPPED_PRINT_MODE, kImage);
    // Capturing begins before the load, so that both of its messages are caught.
    testsupport::MessageCapture log;
    ASSERT_TRUE(mod->Load(false));
    EXPECT_TRUE(log.Has(QtDebugMsg, "name:json\\printmode\\720\\img.json"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "load printmod successful "));

    // Every integer is read twice, by its named reader and by key through GetInt, so a reader
    // bound to the wrong key or a key of the wrong spelling shows up as a mismatch.
    struct IntCase {
        const char* key;
        int named; // what the member's own reader answers
        int expected;
    };
    const IntCase ints[] = {
        {"boardCount", mod->GetBoardCount(), 1},
        {"headColors", mod->GetHeadColors(), 4},
        {"headCount", mod->GetHeadCount(), 4},
        {"headHeight", mod->GetHeadHeight(), 800},
        {"inkGroupYCoverRange", mod->GetInkGroupYCoverRange(), 800},
        {"inkGroupsSum", mod->GetInkGroupsSum(), 16},
        {"passBits", mod->GetPassBits(), 2},
        {"passDivideTimes", mod->GetPassDivideTimes(), 1},
        {"passXDPI", mod->GetPassXDPI(), 720},
        {"passYDPI", mod->GetPassYDPI(), 300},
        {"rasterXDPI", mod->GetRasterXDPI(), 720},
        {"headType", mod->GetHeadType(), 2},
        {"zeroXOffsetRasterPos", mod->GetZeroXOffsetRasterPos(), 0},
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(c.named, c.expected) << c.key;
        EXPECT_EQ(mod->GetInt(c.key), c.expected) << c.key;
    }

    EXPECT_EQ(mod->GetBoardHeadOrder(), (Table{{0, 1, 2, 3}}));
    EXPECT_EQ(mod->GetBoardHeads(), (std::vector<int>{4}));
    EXPECT_EQ(mod->GetHeadColorEffectYCoverRange(), (Table{{800, 800, 800, 800}}));
    // The parentheses make this a count and a row: four equal rows here, three in the next table.
    EXPECT_EQ(mod->GetHeadInkSacColor(), Table(4, {3, 2, 1, 0}));
    EXPECT_EQ(mod->GetHeadOverlapZoneSoftenDots(), Table(3, {0, 0, 0, 0}));
    EXPECT_EQ(mod->GetPrintSpeedValueArray(), (std::vector<int>{20, 30, 40}));
    // One ink group per colour row of each head: row k of head j is group 4j + k.
    EXPECT_EQ(mod->GetHeadColorInkGroupOrder(), (Table{{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 10, 11}, {12, 13, 14, 15}}));
    // With group 4j + k for row k of head j, the colour is the group number modulo 4: group 9 is
    // row 1 of head 2 and prints colour 1.
    EXPECT_EQ(mod->GetInkGroupPrnColor(), (std::vector<int>{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}));
    EXPECT_FALSE(mod->GetFormatDown());
    EXPECT_EQ(mod->GetPHeadTopSoftenTemp(), (std::vector<std::string>{""}));
    EXPECT_EQ(mod->GetPHeadOverlapZoneSoftenTempPart1(), (std::vector<std::vector<std::string>>{{""}}));
}

// A print refuses a mode that would print wrongly without a word, naming
// the field: reserve slices below 0 would make the board threads send the
// columns in front of a swath's data instead of it, and a count past what
// the library's input record holds would have the record's rules walk it
// for good. Which ink group each head colour prints is judged on the filled
// record (the ink-order rules replace the mode's table), not here.
TEST_F(PrintModTest, APrintRefusesAModeThatWouldPrintWronglyNamingTheField)
{
    // The texts for the user; arg() fills %1 with the field, %2 with its value and %3 with the
    // limit. The log carries its own English wording, so each refusal is checked in both.
    const char* const kNegative = "打印模式的 %1 为 %2，不能小于 0，无法打印";
    const char* const kAbove = "打印模式的 %1 为 %2，不能大于 %3，无法打印";
    struct Case {
        const char* what;
        const char* mode;
        const char* logged; // null: printable
        std::string shown;
    };
    // The upper limits are tried from both sides: 33, 257 and 513 are refused, while the last case
    // passes with exactly 32, 256 and 512. Its table holds -2 and 600, outside any group number,
    // and still passes. Several modes omit headColors or headCount, which then read as -1; that is
    // not what the message names.
    const Case cases[] = {
        {"reserve slices below 0", R"({"reserveSlices": -1, "inkGroupsSum": 4})",
         "print mode reserveSlices -1 is below 0: the mode cannot print",
         QString(kNegative).arg("reserveSlices").arg(-1).toStdString()},
        {"no reserve slices at all: the reader's -1", R"({"inkGroupsSum": 4})",
         "print mode reserveSlices -1 is below 0: the mode cannot print",
         QString(kNegative).arg("reserveSlices").arg(-1).toStdString()},
        {"ink groups below 0", R"({"reserveSlices": 0, "inkGroupsSum": -3})",
         "print mode inkGroupsSum -3 is below 0: the mode cannot print",
         QString(kNegative).arg("inkGroupsSum").arg(-3).toStdString()},
        // The record holds 32 colours a head, 256 heads and 512 ink groups.
        {"the largest int of colours a head", R"({"reserveSlices": 0, "inkGroupsSum": 8, "headColors": 2147483647})",
         "print mode headColors 2147483647 is above 32: the mode cannot print",
         QString(kAbove).arg("headColors").arg(2147483647).arg(32).toStdString()},
        {"33 colours a head", R"({"reserveSlices": 0, "inkGroupsSum": 8, "headColors": 33})",
         "print mode headColors 33 is above 32: the mode cannot print",
         QString(kAbove).arg("headColors").arg(33).arg(32).toStdString()},
        {"257 heads", R"({"reserveSlices": 0, "inkGroupsSum": 8, "headColors": 4, "headCount": 257})",
         "print mode headCount 257 is above 256: the mode cannot print",
         QString(kAbove).arg("headCount").arg(257).arg(256).toStdString()},
        {"513 ink groups", R"({"reserveSlices": 0, "inkGroupsSum": 513})",
         "print mode inkGroupsSum 513 is above 512: the mode cannot print",
         QString(kAbove).arg("inkGroupsSum").arg(513).arg(512).toStdString()},
        {"every count at its most, and an ink-group table the rules may replace",
         R"({"reserveSlices": 0, "inkGroupsSum": 512, "headColors": 32, "headCount": 256,
             "headColorInkGroupOrder": [[0, -2, 600, 3]]})",
         nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseImage(c.mode);
        // Made after the mode is loaded, so that the log holds what the check says and nothing
        // from the load.
        testsupport::MessageCapture log;
        plat::UserMessage message;
        EXPECT_EQ(mod->CheckPrintable(&message), c.logged == nullptr);
        if (c.logged != nullptr) {
            EXPECT_TRUE(log.Has(QtCriticalMsg, c.logged)) << "expected: " << c.logged;
            EXPECT_EQ(message.title, "提醒");
        }
        // Compared for the printable case too: a check that passes must leave the text empty.
        EXPECT_EQ(message.text, c.shown);
    }
}

// Every shipped print mode is one a print takes.
TEST_F(PrintModTest, EveryShippedModeIsPrintable)
{
    // Two steps up from the shipped file: first its resolution folder, then the folder holding all
    // resolutions. The loops below go down the same two levels.
    const std::filesystem::path modes = std::filesystem::path(SHIPPED_PRINT_MODE).parent_path().parent_path();
    int checked = 0;
    for (const auto& resolution : std::filesystem::directory_iterator(modes)) {
        for (const auto& file : std::filesystem::directory_iterator(resolution.path())) {
            SCOPED_TRACE(file.path().string());
            // The text is copied into the work folder and loaded from there, so the shipped files
            // are just read.
            UseImage(ReadFile(file.path().string()));
            plat::UserMessage message;
            EXPECT_TRUE(mod->CheckPrintable(&message)) << message.text;
            ++checked;
        }
    }
    // Without this, an empty folder would pass with nothing checked.
    EXPECT_GT(checked, 0);
}

// Members that are missing or of another type answer the defaults.
TEST_F(PrintModTest, MissingAndMistypedMembersGiveDefaults)
{
    // Each member is wrong in its own way: a fraction, a number in quotes, null, a scalar where an
    // array belongs, and arrays with mixed elements.
    UseImage(R"({"headCount": 4, "passYDPI": 600.7, "passXDPI": "720", "headHeight": null,
                "boardHeadOrder": [[1, 2], [], ["x", 3]], "boardHeads": 4, "formatDown": true,
                "formatSetting": [1, "2", 3.9, true], "pTopSoftenTemp": 5,
                "pHeadTopSoftenTemp": ["a", 1, "b"], "pHeadOverlapZoneSoftenTempPart1": [["a"], [2], "c"],
                "printSpeedValueArray": [1.5, "x", -2]})");
    EXPECT_EQ(mod->GetHeadCount(), 4);
    // A fraction is cut, not rounded: 600.7 gives 600. A number written as a string is not
    // converted and gives -1, as null and a missing member do.
    EXPECT_EQ(mod->GetPassYDPI(), 600);
    EXPECT_EQ(mod->GetPassXDPI(), -1);
    EXPECT_EQ(mod->GetHeadHeight(), -1);
    EXPECT_EQ(mod->GetBoardCount(), -1);
    // Elements of the wrong type are left out and later ones move up: ["x", 3] reads as {3}. An
    // index in the result is therefore not always the index in the document. Rows keep their
    // places, even empty ones.
    EXPECT_EQ(mod->GetBoardHeadOrder(), (Table{{1, 2}, {}, {3}}));
    EXPECT_TRUE(mod->GetBoardHeads().empty());
    EXPECT_TRUE(mod->GetHeadChanXAlignL_to_R().empty());
    EXPECT_TRUE(mod->GetFormatDown());
    EXPECT_FALSE(mod->GetBool("headCount"));
    EXPECT_FALSE(mod->GetBool("absent"));
    // 3.9 is cut to 3, while "2" and true do not count as numbers and are left out.
    EXPECT_EQ(mod->GetFormatSetting(), (std::vector<int>{1, 3}));
    EXPECT_EQ(mod->GetDoubleList("printSpeedValueArray"), (std::vector<double>{1.5, -2.0}));
    EXPECT_EQ(mod->GetPTopSoftenTemp(), "");
    EXPECT_EQ(mod->GetPBottomSoftenTemp(), "");
    EXPECT_EQ(mod->GetPHeadTopSoftenTemp(), (std::vector<std::string>{"a", "b"}));
    // A row without strings and a row that is no array both read as empty rows, so the row count
    // still matches the document's.
    EXPECT_EQ(mod->GetPHeadOverlapZoneSoftenTempPart1(), (std::vector<std::vector<std::string>>{{"a"}, {}, {}}));
}

TEST_F(PrintModTest, FileThatDoesNotOpenKeepsTheDocumentOneThatDoesNotParseEmptiesIt)
{
    UseImage(R"({"headCount": 4})");
    std::filesystem::remove(kImage);
    EXPECT_FALSE(mod->Load(false));
    EXPECT_EQ(mod->GetHeadCount(), 4);

    // A folder at the path exists but cannot be read as a file. It counts as a file that does not
    // open, and the document in memory stays.
    std::filesystem::create_directory(kImage);
    EXPECT_FALSE(mod->Load(false));
    EXPECT_EQ(mod->GetHeadCount(), 4);
    std::filesystem::remove(kImage);

    // A cut file: the closing brace is missing.
    WriteFile(kImage, R"({"headCount": 4, "passYDPI": 600)");
    // Here the file opens but its text does not parse, so the old document is gone and the readers
    // fall back to -1 instead of answering the former 4.
    EXPECT_FALSE(mod->Load(false));
    EXPECT_EQ(mod->GetHeadCount(), -1);
    EXPECT_EQ(mod->GetPassYDPI(), -1);
    // Nothing loaded: saving must not wipe the file with an empty document.
    EXPECT_FALSE(mod->Save());
    EXPECT_EQ(ReadFile(kImage), R"({"headCount": 4, "passYDPI": 600)");

    // The emptied state is not final: the next good load fills the document again.
    UseImage(R"({"headCount": 2})");
    EXPECT_EQ(mod->GetHeadCount(), 2);
}

TEST_F(PrintModTest, PatternModeAndAnotherFolder)
{
    const std::string pattern = EkParaSetter::GetInstance()->GetPrintModePattern();
    ASSERT_FALSE(pattern.empty());
    // The head counts tell the sources apart: 1 is the image mode, 2 the pattern mode and 3 the
    // image mode under the other folder.
    UseImage(R"({"headCount": 1})");
    WriteFile(plat::mapDrivePath(pattern), R"({"headCount": 2})");
    EXPECT_TRUE(mod->Load(true));
    EXPECT_EQ(mod->GetHeadCount(), 2);

    std::filesystem::create_directories("other/json/printmode/720");
    WriteFile("other/" + kImage, R"({"headCount": 3})");
    testsupport::MessageCapture log;
    // The std::string must be spelled out: a plain literal would convert to bool in preference and
    // call the overload that chooses between image and pattern.
    EXPECT_TRUE(mod->Load(std::string("other")));
    EXPECT_EQ(mod->GetHeadCount(), 3);
    EXPECT_TRUE(log.Has(QtDebugMsg, "other\\json\\printmode\\720\\img.json,"));
    // A folder without the file is a failed open, so the 3 from the load before remains.
    EXPECT_FALSE(mod->Load(std::string("absent")));
    EXPECT_EQ(mod->GetHeadCount(), 3);

    // Goes back to the image mode of the settings, not to the pattern or the folder loaded last,
    // hence 1.
    mod->Reload();
    EXPECT_EQ(mod->GetHeadCount(), 1);
}

TEST_F(PrintModTest, OneRowSettersNeedExactlyOneRow)
{
    UseImage(R"({"boardHeads": [0, 0], "formatSetting": [1, 2, 3], "headXOffset": [1, "x", 3]})");
    // Two rows and no row are both refused before anything is written, as the unchanged zeros
    // show.
    EXPECT_FALSE(mod->SetBoardHeads({{7, 8}, {9, 9}}));
    EXPECT_FALSE(mod->SetBoardHeads({}));
    EXPECT_EQ(mod->GetBoardHeads(), (std::vector<int>{0, 0}));
    // The document's array sets the length: it has two places, so 7 and 8 are stored and the 9 is
    // ignored, still with success.
    EXPECT_TRUE(mod->SetBoardHeads({{7, 8, 9}}));
    EXPECT_EQ(mod->GetBoardHeads(), (std::vector<int>{7, 8}));

    // Shorter than the document's array: refused after the values it has.
    EXPECT_FALSE(mod->SetFormatSetting({{5, 6}}));
    EXPECT_EQ(mod->GetFormatSetting(), (std::vector<int>{5, 6, 3}));
    // A string place is refused; the element before it keeps its new value.
    EXPECT_FALSE(mod->SetHeadXOffset({{4, 5, 6}}));
    EXPECT_EQ(mod->GetHeadXOffset(), (std::vector<int>{4, 3}));
}

TEST_F(PrintModTest, TableSettersReplaceInPlace)
{
    struct Case {
        const char* name;
        Table document;
        Table argument;
        bool result;
        Table after;
    };
    // Rows and values are judged differently: fewer rows than the document has is a success and
    // leaves the rest as it was, while a row that is too short fails after its values are stored,
    // {3, 4} becoming {7, 4}.
    const Case cases[] = {
        {"first row only", {{1, 2}, {3, 4}}, {{5, 6}}, true, {{5, 6}, {3, 4}}},
        {"extra values and rows ignored", {{1, 2}, {3, 4}}, {{5, 6, 7}, {8, 9}, {1}}, true, {{5, 6}, {8, 9}}},
        {"empty argument", {{1, 2}}, {}, true, {{1, 2}}},
        {"short argument row", {{1, 2}, {3, 4}}, {{5, 6}, {7}}, false, {{5, 6}, {7, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The document is built with the JSON library itself, row by row, and then goes through
        // the file like any other mode.
        neb::CJsonObject doc;
        neb::CJsonObject table("[]");
        for (const auto& row : c.document) {
            neb::CJsonObject r("[]");
            for (int v : row)
                r.Add(static_cast<int32_t>(v));
            table.Add(r);
        }
        doc.Add("boardHeadOrder", table);
        UseImage(doc.ToString());
        EXPECT_EQ(mod->SetBoardHeadOrder(c.argument), c.result);
        EXPECT_EQ(mod->GetBoardHeadOrder(), c.after);
    }

    UseImage(R"({"headColorInkGroupOrder": [[1, "x"], 5], "headHorispaceL": 3})");
    // The 7 is stored before the string in the second place refuses the 8. On reading, the string
    // is skipped and the 5, being no array, gives an empty row.
    EXPECT_FALSE(mod->SetHeadColorInkGroupOrder({{7, 8}}));
    EXPECT_EQ(mod->GetHeadColorInkGroupOrder(), (Table{{7}, {}}));
    // A row that is not an array has no places; a member that is not one or
    // is missing neither.
    UseImage(R"({"headColorInkGroupOrder": [[1], 5], "headHorispaceL": 3})");
    EXPECT_TRUE(mod->SetHeadColorInkGroupOrder({{7}, {1}}));
    EXPECT_EQ(mod->GetHeadColorInkGroupOrder(), (Table{{7}, {}}));
    // True here means that nothing was refused, not that something was stored: the scalar 3 stays,
    // and the missing member below is not created.
    EXPECT_TRUE(mod->SetHeadHorispaceL({1, 2}));
    EXPECT_EQ(mod->GetInt("headHorispaceL"), 3);
    EXPECT_TRUE(mod->SetHeadChanXAlignL_to_R({{1}}));
    EXPECT_TRUE(mod->GetHeadChanXAlignL_to_R().empty());
}

TEST_F(PrintModTest, SaveWritesCompactTextThatReloads)
{
    UseImage(R"({
        "headCount": 4,
        "headColorCoverDots": [[0, 0], [0, 0]],
        "headHorispaceR": [0, 0, 0],
        "printSpeedValueArray": [20, 30],
        "unknownMember": {"kept": [1, "two"]}
    })");
    EXPECT_TRUE(mod->SetHeadColorCoverDots({{1, 2}, {3, 4}}));
    EXPECT_TRUE(mod->SetHeadHorispaceR({-5, 6, 7}));
    // Two places in the document, so the 45 is dropped and does not appear in the saved text.
    EXPECT_TRUE(mod->SetPrintSpeedValueArray({25, 35, 45}));
    ASSERT_TRUE(mod->Save());

    const std::string text = ReadFile(kImage);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // The whole text is compared: members keep their order, and one that no reader knows is
    // written back unchanged.
    EXPECT_EQ(text, R"({"headCount":4,"headColorCoverDots":[[1,2],[3,4]],"headHorispaceR":[-5,6,7],)"
                    R"("printSpeedValueArray":[25,35],"unknownMember":{"kept":[1,"two"]}})");

    // Another mode is loaded in between, so that the values checked at the end must come from the
    // saved text and not from memory.
    UseImage(R"({"headCount": 1})");
    ASSERT_TRUE(mod->Load(false) );
    WriteFile(kImage, text);
    ASSERT_TRUE(mod->Load(false));
    EXPECT_EQ(mod->GetIntTable("headColorCoverDots"), (Table{{1, 2}, {3, 4}}));
    EXPECT_EQ(mod->GetHeadHorispaceR(), (std::vector<int>{-5, 6, 7}));
    EXPECT_EQ(mod->GetPrintSpeedValueArray(), (std::vector<int>{25, 35}));
}

TEST_F(PrintModTest, SaveToAFolderThatCannotTakeTheFileFails)
{
    UseImage(R"({"headCount": 4})");
    // The mode was loaded first, so Save has a document to write and fails for want of the folder,
    // which it does not create.
    std::filesystem::remove_all("json/printmode");
    EXPECT_FALSE(mod->Save());
}

TEST_F(PrintModTest, HeadCoverDotsFromTheParameters)
{
    DefineParam("head.cover.dots", QVariant(Int16Bytes({10, 11, 20, 21, 99})));
    struct Case {
        int heads;
        int overlay;
        Table expected;
    };
    // The values are split over heads - 1 rows. Three heads give two rows of 5 / 2 = 2 values, and
    // the fifth, 99, is left over; two heads give one row with all five. Without overlay the shape
    // stays and the values become 0. With one head or none there is no row to divide among, so the
    // table is empty.
    const Case cases[] = {
        {3, 1, {{10, 11}, {20, 21}}},
        {3, 0, {{0, 0}, {0, 0}}},
        {2, 1, {{10, 11, 20, 21, 99}}},
        {1, 1, {}},
        {0, 1, {}},
    };
    for (const Case& c : cases) {
        SetTempParamValue("tmp.board.head.count", QVariant(c.heads));
        SetTempParamValue("tmp.head.overlay", QVariant(c.overlay));
        EXPECT_EQ(mod->GetHeadCoverDots(), c.expected) << c.heads << " heads, overlay " << c.overlay;
    }
}

// Under a configuration that shows the white order (彩色+白+光油); one that
// hides it (3 prints as 四色) leaves the offsets whole.
TEST_F(PrintModTest, InkGroupYOffsetDropsTheGroupsAfterTheEighthForWhiteOrder1)
{
    DefineParam("print.config", QVariant(7));
    EXPECT_EQ(mod->GetInkGroupYOffset(), (std::vector<double>{0.5, 1, 2, 3, 4, 5, 6, 7, 8.5, 9.5}));
    // The ninth and tenth offsets become 0 but keep their places, so the list still has ten
    // entries and indexes stay valid.
    DefineParam("white.color.order", QVariant(1));
    EXPECT_EQ(mod->GetInkGroupYOffset(), (std::vector<double>{0.5, 1, 2, 3, 4, 5, 6, 7, 0.0, 0.0}));
    // White order 1 is still set here; the configuration alone brings 8.5 and 9.5 back.
    DefineParam("print.config", QVariant(3));
    EXPECT_EQ(mod->GetInkGroupYOffset(), (std::vector<double>{0.5, 1, 2, 3, 4, 5, 6, 7, 8.5, 9.5}));
}

TEST_F(PrintModTest, HeadSelection)
{
    struct Case {
        int sel;
        Table table;
        Table expected;
    };
    // Selection 0 passes the first row whole and drops further rows. Selection 1 keeps the first
    // value and puts 0 after it; selection 2 moves the second value to the front, {4, 9} giving
    // {9, 0}, but a row with no second value gives {4, 0}. An empty table becomes {0, 0} for 0 and
    // 1, while selection 5 gives one empty row.
    const Case cases[] = {
        {0, {{4, 9}}, {{4, 9}}},   {1, {{4, 9}}, {{4, 0}}},       {2, {{4, 9}}, {{9, 0}}},
        {0, {}, {{0, 0}}},         {0, {{4, 9, 7}, {1}}, {{4, 9, 7}}}, {1, {}, {{0, 0}}},
        {2, {{4}}, {{4, 0}}},      {5, {{4, 9, 7}}, {{4, 9, 7}}},  {5, {}, {{}}},
    };
    for (const Case& c : cases) {
        DefineParam("print.head.sel", QVariant(c.sel));
        EXPECT_EQ(ApplyHeadSelection(c.table), c.expected) << "head.sel " << c.sel;
    }
}

// The print settings read the head count and the cover range of the loaded
// print mode through the hooks the instance installed.
TEST_F(PrintModTest, PrintSettingsSeeTheLoadedMode)
{
    UseImage(R"({"headCount": 6})");
    // The fixture set curr.board.head.count to 2, so a 6 can only have come from the mode.
    EXPECT_EQ(EkParaSetter::GetInstance()->GetHeadCount(), 6);
}

// Swath threads reload the image mode at their start while others read it:
// a reader sees the whole mode, never one halfway through a reload.
TEST_F(PrintModTest, ReadersDuringReloadsSeeAWholeMode)
{
    UseImage(R"({"headCount": 4, "boardHeadOrder": [[0, 1], [2, 3]]})");
    std::vector<std::thread> threads;
    // One counter a thread, sized before any thread starts: each thread writes its own element, so
    // no lock is needed and the vector does not move under them.
    std::vector<int> bad(4, 0);
    for (size_t t = 0; t < bad.size(); ++t) {
        threads.emplace_back([this, t, &bad] {
            for (int i = 0; i < 200; ++i) {
                // Even threads reload and odd ones read, two of each. The file stays the same
                // throughout, so the two reads in the condition may fall on different reloads and
                // must still agree; a -1 or an empty table would betray a half-loaded mode.
                if (t % 2 == 0) {
                    if (!mod->Load(false))
                        ++bad[t];
                } else if (mod->GetHeadCount() != 4 || mod->GetBoardHeadOrder() != Table{{0, 1}, {2, 3}}) {
                    ++bad[t];
                }
            }
        });
    }
    // All threads must have ended before the counters are read and before the locals they refer to
    // go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

} // namespace
