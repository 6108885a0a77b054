/*
 * Checks how EkParaSetter turns print parameters into an index in the "printModes" list, and which
 * names, pattern numbers and file paths it reads from the entry found there. The fixture writes
 * json/para_dpi.json and json/para.json and loads them; the tests then set parameters and call the
 * getters. Parameters set after a load take effect on the next call, so one loaded document serves
 * several settings. Normal and pattern prints can get different indexes from the same parameters,
 * and finding an index also rewrites "tmp.head.overlay", which makes the order of calls matter.
 */
#include "EkParaSetter.h"
#include "ParaTestUtil.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

// The position in this list is the value of "print.resolution": 0 finds 360, 1 finds 720 and 2
// finds an entry without either path. The entry index picks among the names in "patternPath", so
// 720 needs ten of them for index 9 to find "a9".
const char* const kDpiDocument = R"([
  {"xDpi": 360, "printPath": "360", "patternPath": ["p360"]},
  {"xDpi": 720, "printPath": "720",
   "patternPath": ["a0", "a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9"]},
  {"xDpi": 1080}
])";

// A print-mode list of `count` entries; entry i names its own files and
// lists two patterns, 100 + i and 7.
std::string ModesDocument(int count, const std::string& extra = "")
{
    // The extra text lands directly before "printModes", so it must bring its own trailing comma
    // or the document is not valid JSON.
    std::string modes;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        if (i > 0)
            modes += ",";
        // Each entry is a pair: a list with one object for the name and files, then the pattern
        // list. The doubled backslashes stay doubled in a raw string, and JSON reads each pair as
        // one. For i = 9 the first pattern is number 109 with the path json\pattern\p360\a9.json.
        modes += R"([[{"printModeName": "mode )" + n + R"(", "printModeImg": "json\\modes\\360\\img)" + n +
                 R"(.json", "printModePattern": "json\\modes\\360\\pat)" + n + R"(.json"}],
                   [{"PatternNum": )" + std::to_string(100 + i) + R"(, "PatternType": "type )" + n +
                 R"(", "PatternPath": "json\\pattern\\p360\\a)" + n + R"(.json"},
                    {"PatternNum": 7, "PatternType": "seven", "PatternPath": "json\\pattern\\p360\\seven)" + n +
                 R"(.json"}]])";
    }
    return R"({"PrintPara": {)" + extra + R"("printModes": [)" + modes + "]}}";
}

// Starts each test with sixteen entries, enough for indexes 0 to 15, and with parameters that lead
// to index 0: configuration 0, one head, no white ink and no override.
class ConfigIndexTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        setter = EkParaSetter::GetInstance();
        SetParams(0, 0, 1, 0);
        // Twenty-four zero bytes hold no 8, the ink value that can move a pattern print to entry
        // 9.
        DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        DefineParam("print.resolution", QVariant(0));
        SetTempParamValue("tmp.print.ydpi", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));
        WriteFile("json/para_dpi.json", kDpiDocument);
        // "curPrintModeIndex" is 3 while the parameters give 0, so a value read through the wrong
        // one of the two shows up.
        Use(ModesDocument(16, R"("curPrintModeIndex": 3, "defaultYdpi": 300,)"));
    }

    // A headSel of 0 stands for all heads. The getters read these values when they run, so this
    // may be called before or after Use.
    void SetParams(int config, int headSel, int headCount, int overlap)
    {
        DefineParam("print.config", QVariant(config));
        DefineParam("print.head.sel", QVariant(headSel));
        DefineParam("curr.board.head.count", QVariant(headCount));
        DefineParam("head.overlap.mode", QVariant(overlap));
    }
    void Use(const std::string& para)
    {
        WriteFile("json/para.json", para);
        // ASSERT_TRUE returns only from this function; a test that calls it goes on after a failed
        // load.
        ASSERT_TRUE(setter->Load());
    }

    TempWorkDir dir;
    // Borrowed from GetInstance; the fixture does not delete it.
    EkParaSetter* setter = nullptr;
};

struct IndexCase {
    const char* name;
    int config, headSel, headCount, overlap;
    // Divided by the default Y resolution this gives the scale in the row names: 900 / 300 = 3.
    int yDpi;
    const char* defaultYdpi; // member text, or "" for none
    // Case matters: "16C" forces index 12, while "16c" is passed over and leaves the 3 that
    // configuration 1 gives for all heads.
    const char* override;
    std::vector<uint8_t> inks;
    bool forPattern;
    int index;
    // In the rows below this is 1 exactly where the expected index is 8.
    int overlay;
};

// With configuration 0 the scale is held against the head count. 900 / 300 = 3 is no multiple of 2
// heads, so index 8 with overlay 1; 1200 / 300 = 4 is one, so index 0. Without a usable default
// the rows expect what scale 1 would give: overlay for two heads, none for one. White ink moves a
// pattern print from 0 or 7 to 9, but not from 5, and not when it sits in slot 9. Configurations
// 3, 16 and -1 fall back to 0.
const IndexCase kIndexCases[] = {
    {"config 1, all heads", 1, 0, 2, 0, 0, "300", "", {}, false, 3, 0},
    {"config 1, head 1", 1, 1, 2, 0, 0, "300", "", {}, false, 1, 0},
    {"config 1, head 2", 1, 2, 2, 0, 0, "300", "", {}, false, 2, 0},
    {"config 1, head 5", 1, 5, 2, 0, 0, "300", "", {}, false, 0, 0},
    {"config 0, four heads, forced overlay", 0, 0, 4, 1, 0, "300", "", {}, false, 8, 1},
    {"config 0, four heads, pattern", 0, 0, 4, 1, 0, "300", "", {}, true, 6, 0},
    {"config 0, scale 3 over two heads", 0, 0, 2, 0, 900, "300", "", {}, false, 8, 1},
    {"config 0, scale 4 over two heads", 0, 0, 2, 0, 1200, "300", "", {}, false, 0, 0},
    {"config 0, head 1, scale 2 over two heads", 0, 1, 2, 0, 600, "300", "", {}, false, 1, 0},
    {"config 0, four heads, scale 4", 0, 0, 4, 0, 1200, "300", "", {}, false, 6, 0},
    {"config 0, four heads, scale 2", 0, 0, 4, 0, 600, "300", "", {}, false, 8, 1},
    {"no default Y resolution, two heads", 0, 0, 2, 0, 1200, "", "", {}, false, 8, 1},
    {"default Y resolution 0, two heads", 0, 0, 2, 0, 1200, "0", "", {}, false, 8, 1},
    {"no default Y resolution, one head", 0, 2, 1, 0, 1200, "", "", {}, false, 2, 0},
    {"no head count", 0, 0, 0, 0, 900, "300", "", {}, false, 0, 0},
    {"white ink in slot 5, config 7", 7, 0, 2, 0, 0, "300", "", {0, 1, 2, 3, 8}, true, 9, 0},
    {"white ink in slot 9, config 7", 7, 0, 2, 0, 0, "300", "", {0, 1, 2, 3, 4, 5, 6, 7, 8}, true, 7, 0},
    {"white ink, config 0", 0, 1, 2, 0, 0, "300", "", {8}, true, 9, 0},
    {"white ink, config 5", 5, 0, 2, 0, 0, "300", "", {8}, true, 5, 0},
    {"white ink, normal print", 7, 0, 2, 0, 0, "300", "", {8}, false, 7, 0},
    {"config 3", 3, 0, 2, 0, 0, "300", "", {}, false, 0, 0},
    {"config 11", 11, 0, 2, 0, 0, "300", "", {}, false, 11, 0},
    {"config 13", 13, 0, 2, 0, 0, "300", "", {}, false, 13, 0},
    {"config 15", 15, 0, 2, 0, 0, "300", "", {}, false, 15, 0},
    {"config 16", 16, 0, 2, 0, 0, "300", "", {}, false, 0, 0},
    {"config -1", -1, 0, 2, 0, 0, "300", "", {}, false, 0, 0},
    {"16C, normal print", 0, 0, 4, 1, 900, "300", "16C", {8}, false, 12, 0},
    {"16C, pattern print", 0, 0, 4, 1, 900, "300", "16C", {8}, true, 12, 0},
    {"unknown override", 1, 0, 2, 0, 0, "300", "16c", {}, false, 3, 0},
};

TEST_F(ConfigIndexTest, IndexFromTheParameters)
{
    for (const IndexCase& c : kIndexCases) {
        SCOPED_TRACE(c.name);
        SetParams(c.config, c.headSel, c.headCount, c.overlap);
        std::vector<uint8_t> inks = c.inks;
        // Short rows are padded: {8} becomes white ink in slot 1 and 23 zeros.
        inks.resize(24, 0);
        SetParamBytes("adv.ink.orders", inks);
        SetTempParamValue("tmp.print.ydpi", QVariant(c.yDpi));
        SetTempParamValue("tmp.override.print.config", QVariant(QString(c.override)));
        // An empty text leaves the member out altogether, which is a different input from "0" even
        // though both expect the same result.
        const std::string member = *c.defaultYdpi ? std::string("\"defaultYdpi\": ") + c.defaultYdpi + "," : "";
        // One entry is enough even for index 15, because the index is not limited by the length of
        // the list.
        Use(ModesDocument(1, member));
        // Left over from an earlier call: both are rewritten.
        SetTempParamValue("tmp.head.overlay", QVariant(1 - c.overlay));
        SetTempParamValue("tmp.round.mode", QVariant(5));

        // This call has to come first, since it writes the two values read after it.
        EXPECT_EQ(setter->GetCurPrintConfigIndex(c.forPattern), c.index);
        EXPECT_EQ(GetTempParamInt("tmp.head.overlay"), c.overlay);
        EXPECT_EQ(GetTempParamInt("tmp.round.mode"), 0);
    }
}

TEST_F(ConfigIndexTest, OverrideIsReported)
{
    MessageCapture capture;
    SetTempParamValue("tmp.override.print.config", QVariant(QString("32C")));
    EXPECT_EQ(setter->GetCurPrintConfigIndex(false), 0);
    EXPECT_TRUE(capture.Has(QtDebugMsg, "override print.config (32C)"));
    EXPECT_TRUE(capture.Has(QtWarningMsg, "override print.config, not found"));
    EXPECT_TRUE(capture.Has(QtDebugMsg, "return config_index =0"));

    // Created after the first call, so the warning about "32C" cannot be mistaken for one about
    // "16C".
    MessageCapture second;
    SetTempParamValue("tmp.override.print.config", QVariant(QString("16C")));
    EXPECT_EQ(setter->GetCurPrintConfigIndex(false), 12);
    EXPECT_FALSE(second.Has(QtWarningMsg, "override print.config, not found"));
    EXPECT_TRUE(second.Has(QtDebugMsg, "return config_index =12"));
}

// Configuration 7 with white ink splits the two getters: the image file comes from the normal
// entry 7, the pattern file from entry 9.
TEST_F(ConfigIndexTest, PrintModePathsFollowTheIndexAndResolution)
{
    SetParams(7, 0, 2, 0);
    SetParamBytes("adv.ink.orders", {8});
    EXPECT_EQ(setter->GetPrintModeImg(), "json\\modes\\360\\img7.json");
    EXPECT_EQ(setter->GetPrintModePattern(), "json\\modes\\360\\pat9.json");

    SetParamValue("print.resolution", QVariant(1));
    EXPECT_EQ(setter->GetPrintModeImg(), "json\\modes\\720\\img7.json");
    EXPECT_EQ(setter->GetPrintModePattern(), "json\\modes\\720\\pat9.json");
    // An entry without "printPath" empties the part.
    SetParamValue("print.resolution", QVariant(2));
    EXPECT_EQ(setter->GetPrintModeImg(), "json\\modes\\\\img7.json");

    SetParamValue("print.resolution", QVariant(0));
    // The override beats white ink too, so both getters now read entry 12.
    SetTempParamValue("tmp.override.print.config", QVariant(QString("16C")));
    EXPECT_EQ(setter->GetPrintModeImg(), "json\\modes\\360\\img12.json");
    EXPECT_EQ(setter->GetPrintModePattern(), "json\\modes\\360\\pat12.json");
}

// Parts are runs of ASCII letters, digits and underscores joined by single backslashes, and only
// the leftmost four in a row count. In C:\data\json\modes\360\a.json they are data, json, modes
// and 360, so modes becomes 720 and 360 stays. Resolution 0 keeps the path; a rewrite there would
// have put 360 in place of modes. Quotation marks are dropped at both resolutions.
TEST_F(ConfigIndexTest, PathRewriteReplacesTheThirdOfFourParts)
{
    struct Case {
        const char* stored;
        const char* atResolution0;
        const char* atResolution1;
    } const cases[] = {
        {R"(json\modes\360\a.json)", R"(json\modes\360\a.json)", R"(json\modes\720\a.json)"},
        {R"(json/modes/360/a.json)", R"(json/modes/360/a.json)", R"(json/modes/360/a.json)"},
        {R"(modes\360\a.json)", R"(modes\360\a.json)", R"(modes\360\a.json)"},
        {R"(C:\data\json\modes\360\a.json)", R"(C:\data\json\modes\360\a.json)",
         R"(C:\data\json\720\360\a.json)"},
        {R"(json\\modes\360\a.json)", R"(json\\modes\360\a.json)", R"(json\\modes\360\a.json)"},
        {R"(json\mo-des\360\a\b.json)", R"(json\mo-des\360\a\b.json)", R"(json\mo-des\360\720\b.json)"},
        {R"(js"on\modes\360\a.json)", R"(json\modes\360\a.json)", R"(json\modes\720\a.json)"},
        {"", "", ""},
        // Separators of both kinds: only single backslashes join the parts.
        {R"(json/modes\360\a\b.json)", R"(json/modes\360\a\b.json)", R"(json/modes\360\720\b.json)"},
        {R"(a\b/c\d\e\f)", R"(a\b/c\d\e\f)", R"(a\b/c\d\720\f)"},
        {R"(a\b\c/d\e\f)", R"(a\b\c/d\e\f)", R"(a\b\c/d\e\f)"},
        {R"(a\b\\c\d\e\f)", R"(a\b\\c\d\e\f)", R"(a\b\\c\d\720\f)"},
        {R"(\\server\share\x\y\z.json)", R"(\\server\share\x\y\z.json)", R"(\\server\share\720\y\z.json)"},
        {R"(a\b\c\)", R"(a\b\c\)", R"(a\b\c\)"},
        {R"(a\b\c\d\e\f)", R"(a\b\c\d\e\f)", R"(a\b\720\d\e\f)"},
        {R"(a.b\c\d\e)", R"(a.b\c\d\e)", R"(a.b\c\720\e)"},
        {R"(_1\__\9\x_)", R"(_1\__\9\x_)", R"(_1\__\720\x_)"},
        // Bytes of non-ASCII characters separate parts like any other mark.
        {"json\\mo\xC3\xA9" "des\\360\\a\\b", "json\\mo\xC3\xA9" "des\\360\\a\\b",
         "json\\mo\xC3\xA9" "des\\360\\720\\b"},
        {"json\\\xE6\xA8\xA1\\360\\a\\b", "json\\\xE6\xA8\xA1\\360\\a\\b",
         "json\\\xE6\xA8\xA1\\360\\a\\b"},
    };
    // Configuration 3 gives index 0, the only entry in the documents written below.
    SetParams(3, 0, 2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        neb::CJsonObject entry;
        entry.Add("printModeImg", std::string(c.stored));
        // ToString escapes the backslashes and quotation marks of the stored path; pasted in raw,
        // they would change or break the document.
        Use(R"({"PrintPara": {"printModes": [[[)" + entry.ToString() + "], []]]}}");
        // The previous round left the resolution at 1.
        SetParamValue("print.resolution", QVariant(0));
        EXPECT_EQ(setter->GetPrintModeImg(), c.atResolution0);
        SetParamValue("print.resolution", QVariant(1));
        EXPECT_EQ(setter->GetPrintModeImg(), c.atResolution1);
    }
}

// Paths are user-edited text of any length: the rewrite looks at each byte a
// bounded number of times and needs no stack per byte.
TEST_F(ConfigIndexTest, PathRewriteOfVeryLongPaths)
{
    // Many near-misses (three joined parts, then a slash) before the match.
    std::string nearMisses;
    // Nine bytes a time, so the loop stops at 100008 bytes, after 11112 near-misses.
    while (nearMisses.size() < 100000)
        nearMisses += "ab\\cd\\ef/";
    const std::string longRun(100000, 'w');
    struct Case {
        std::string stored;
        std::string atResolution1;
    } const cases[] = {
        {nearMisses + "json\\modes\\360\\a.json", nearMisses + "json\\modes\\720\\a.json"},
        {nearMisses, nearMisses},
        {longRun + "\\m\\360\\" + longRun, longRun + "\\m\\720\\" + longRun},
        {std::string(100000, '\\'), std::string(100000, '\\')},
    };
    SetParams(3, 0, 2, 0);
    SetParamValue("print.resolution", QVariant(1));
    for (const Case& c : cases) {
        ASSERT_GE(c.stored.size(), 100000u);
        neb::CJsonObject entry;
        entry.Add("printModeImg", c.stored);
        Use(R"({"PrintPara": {"printModes": [[[)" + entry.ToString() + "], []]]}}");
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both huge strings on failure.
        EXPECT_TRUE(setter->GetPrintModeImg() == c.atResolution1) << "stored path of " << c.stored.size() << " bytes";
    }
}

TEST_F(ConfigIndexTest, IndexPastTheListGivesNoPath)
{
    // Entries 0 to 2 exist and configuration 5 gives index 5. Pattern 7 is in each of the three,
    // so an empty path shows that no other entry is used instead.
    Use(ModesDocument(3));
    SetParams(5, 0, 2, 0);
    EXPECT_EQ(setter->GetPrintModeImg(), "");
    EXPECT_EQ(setter->GetPrintModePattern(), "");
    EXPECT_EQ(setter->GetModePatternCount(), 0);
    EXPECT_EQ(setter->GetPatternNum(0), -1);
    EXPECT_EQ(setter->GetPatternPath(7), "");
}

TEST_F(ConfigIndexTest, NamesAndPatternsOfTheList)
{
    Use(R"({"PrintPara": {"printModes": [
        [[{"printModeName": "say \"hi\""}], [{"PatternNum": 1}, {"PatternType": "no number"}]],
        [[{}], []],
        [[], []]
    ]}})");
    // Quotation marks are removed from names. An entry without a name still yields an empty
    // string, which keeps positions in the result equal to entry indexes.
    EXPECT_EQ(setter->GetPrintModeNames(), (std::vector<std::string>{"say hi", "", ""}));
    SetParams(3, 0, 2, 0);
    // The pattern without a number is counted, yet its number reads as -1, the same as a position
    // outside the list.
    EXPECT_EQ(setter->GetModePatternCount(), 2);
    EXPECT_EQ(setter->GetPatternNum(0), 1);
    EXPECT_EQ(setter->GetPatternNum(1), -1);
    EXPECT_EQ(setter->GetPatternNum(2), -1);
    EXPECT_EQ(setter->GetPatternNum(-1), -1);
    // No "curPrintModeIndex": no pattern type, although the entry has patterns.
    EXPECT_EQ(setter->GetPatternType(1), "");
}

TEST_F(ConfigIndexTest, PatternTypeComesFromTheShownEntry)
{
    SetParams(1, 1, 2, 0); // configuration index 1
    // Number and type come from different entries: 101 = 100 + 1 from configuration index 1, but
    // "type 3" from "curPrintModeIndex".
    EXPECT_EQ(setter->GetPatternNum(0), 101);
    EXPECT_EQ(setter->GetPatternType(0), "type 3");
    EXPECT_EQ(setter->GetPatternType(1), "seven");
    EXPECT_EQ(setter->GetPatternType(2), "");
}

TEST_F(ConfigIndexTest, PatternPathByNumber)
{
    SetParams(7, 0, 2, 0);
    SetParamBytes("adv.ink.orders", {8}); // pattern prints use entry 9
    EXPECT_EQ(setter->GetPatternPath(109), "json\\pattern\\p360\\a9.json");
    EXPECT_EQ(setter->GetPatternPath(7), "json\\pattern\\p360\\seven9.json");
    // Pattern 107 belongs to entry 7, the normal one, which is not searched.
    EXPECT_EQ(setter->GetPatternPath(107), "");
    EXPECT_EQ(setter->GetPatternPath(5), "");
    // The normal-print call comes last.
    EXPECT_EQ(GetTempParamInt("tmp.head.overlay"), 0);

    SetParamValue("print.resolution", QVariant(1));
    // The folder a9 is the name at index 9 under 720; the file name a9.json was already in the
    // stored path.
    EXPECT_EQ(setter->GetPatternPath(109), "json\\pattern\\a9\\a9.json");
    SetParamValue("print.resolution", QVariant(2)); // no "patternPath"
    EXPECT_EQ(setter->GetPatternPath(109), "json\\pattern\\\\a9.json");
}

TEST_F(ConfigIndexTest, PatternSearchCountsTheNormalEntry)
{
    // The normal entry (0) lists one pattern, so only the first pattern of
    // the pattern entry (9) is searched.
    Use(R"({"PrintPara": {"printModes": [
        [[{}], [{"PatternNum": 1}]], [], [], [], [], [], [], [], [],
        [[{}], [{"PatternNum": 1, "PatternPath": "one"}, {"PatternNum": 2, "PatternPath": "two"}]]
    ]}})");
    // Configuration 0 with one head makes entry 0 the normal one; the ink set next sends pattern
    // prints to 9, hence the empty entries between them.
    SetParams(0, 0, 1, 0);
    SetParamBytes("adv.ink.orders", {8});
    EXPECT_EQ(setter->GetPatternPath(1), "one");
    EXPECT_EQ(setter->GetPatternPath(2), "");
}

TEST_F(ConfigIndexTest, HeadOverlayLeftByGetPatternPathIsTheNormalOne)
{
    // Four heads with forced overlap give overlay 1 for a normal print and 0 for a pattern print,
    // so the value left behind tells which index was worked out last.
    SetParams(0, 0, 4, 1);
    setter->GetPatternPath(7);
    EXPECT_EQ(GetTempParamInt("tmp.head.overlay"), 1);
}

} // namespace
