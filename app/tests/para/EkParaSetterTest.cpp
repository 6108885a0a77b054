/*
 * Exercises EkParaSetter on two JSON documents, the print parameters and the per-resolution list,
 * by writing them to disk, loading them and looking at what the getters return or what Save
 * writes. Three tables pair member names with getters, setters and stored values, and the same
 * rows drive the tests for present, missing and replaced members. The setter is one object for the
 * whole process, so a document stays in memory from one test to the next; a test that checks
 * document values therefore begins with a load of its own. Parameters and print-mode hooks are
 * shared in the same way and are put back by the fixture.
 */
#include "EkParaSetter.h"
#include "ParaTestUtil.h"
#include "testsupport/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every member a getter or setter names, with a value the default can't be.
const char* const kFullDocument = R"({
  "PrintPara": {
    "appVersion": "2.1.0", "bidiPrint": 1, "bidiPrintText": ["单向", "双向"],
    "colorOrder": "KCMY", "curPrintModeIndex": 2, "cutDots": 3, "cutDotsText": ["0", "1"],
    "defaultYdpi": 300, "headSelect": 1, "headSelectText": ["all"], "headType": 4,
    "headTypeText": ["a", "b"], "inkGroupYOffset": [0, 1, 2, 3], "jumpEmpty": 0,
    "jumpEmptyText": ["on", "off"], "leftPlatformXMM": 10, "leftPlatformYMM": 11,
    "patternCount": 5, "platformSpacingMM": 12, "printDir": 1, "printDirText": ["L", "R"],
    "printSpeed": 2, "printSpeedText": ["slow", "fast"], "printSpeedValue": [100, 200, 300],
    "rightPlatformXMM": 13, "rightPlatformYMM": 14, "smallStepLength": 15, "smallStepPrint": 16,
    "softenGrade": 17, "softenGradeText": ["g"], "softenType": 18, "softenTypeText": ["t"],
    "startPosAdj": 19, "stripLSpacingMM": 1.5, "stripLWidthMM": 2.5, "stripLightness": 20,
    "stripRSpacingMM": 3.5, "stripRWidthMM": 4.5, "voltageAdjust": 21, "voltageAdjustText": ["v"]
  },
  "XAlign": {
    "Channelalign": [{"ST": 7}, {"ST": 8}],
    "Horispace": [{"ST": 9}],
    "TWay": {"ST": 22}
  },
  "YAlign": {
    "AlignStep": {"StandardPulses": 1000},
    "CloseChanNozzles": [[1, 2, 3, 4], [5, 6]]
  },
  "BrokenPins": {"ColorsLines": [[3, 0, 7], [0]]}
})";

// An entry's position in this array is its resolution number. Entries 0 and 1 have no speed list,
// so a speed query there falls back to the print parameters; entry 2 has a negative xDpi and a
// mixed speed list; entry 3 has no xDpi at all.
const char* const kDpiDocument = R"([
  {"xDpi": 360, "printPath": "360"},
  {"xDpi": 720, "printPath": "720"},
  {"xDpi": -5, "printPath": "1080", "printSpeed": [10, "x", 20.9]},
  {"printPath": "none"}
])";

// GoogleTest builds a new fixture, and so a new TempWorkDir, for each test, while the setter
// pointer refers to the same object each time. Files start afresh; the documents held in memory do
// not.
class ParaDocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Starts at resolution 0, because SpeedValuesComeFromTheResolutionFirst leaves this
        // parameter at 2 and that would change which speed list is read.
        DefineParam("print.resolution", QVariant(0));
        setter = EkParaSetter::GetInstance();
        // A fatal failure in SetUp keeps the test body from running, so the bodies can use the
        // pointer without checking it.
        ASSERT_NE(setter, nullptr);
    }
    void TearDown() override
    {
        // The hooks belong to the class, and the ones a test installs capture its local variables
        // by reference. They must be gone before another test can call them.
        EkParaSetter::SetPrintModeHooks({});
        // JumpEmptyFollowsTheParameter leaves this parameter at 1; it is taken away so that no
        // later test inherits it.
        RemoveParam("print.jump.empty");
    }

    // Both documents through Load(), as at start-up.
    bool LoadBoth(const std::string& para, const std::string& dpi = kDpiDocument)
    {
        // Both files have to be on disk before Load runs. The result is Load's own, which is false
        // when either document fails, and some tests expect that.
        WriteFile("json/para.json", para);
        WriteFile("json/para_dpi.json", dpi);
        return setter->Load();
    }
    // The document's text as Save writes it.
    std::string Saved()
    {
        // ASSERT_TRUE can't be used in a function that returns a value. After a failed save the
        // test is marked as failed and the text returned is whatever the file held before.
        EXPECT_TRUE(setter->Save());
        return ReadFile("json/para.json");
    }

    // As a member it is built before SetUp and destroyed after TearDown, so both run while it
    // exists.
    TempWorkDir dir;
    EkParaSetter* setter = nullptr;
};

// One row of the integer table. The name serves as the label in failure messages and need not be a
// real JSON path, as "Channelalign[1]" shows.
struct IntMember {
    const char* name;
    // Holds either a pointer to a member function, called with the setter as its object, or a
    // lambda where an index or a member name has to be supplied.
    std::function<int(EkParaSetter*)> get;
    std::function<bool(EkParaSetter*, int)> set; // empty: no setter
    // The value kFullDocument gives this member; the two must be changed together.
    int stored;
};

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const std::vector<IntMember>& IntMembers()
{
    using S = EkParaSetter;
    // A nullptr setter becomes an empty std::function, which the tests check before calling.
    // "jumpEmpty" is read by name with GetInt because GetJumpEmpty answers from a parameter, not
    // from the document. The indexed rows fix their index: Channelalign[1] reads the second "ST"
    // of 7 and 8, so 8 is stored.
    static const std::vector<IntMember> members = {
        {"bidiPrint", &S::GetBidiPrint, &S::SetBidiPrint, 1},
        {"curPrintModeIndex", &S::GetCurPrintModeIndex, &S::SetCurPrintModeIndex, 2},
        {"cutDots", &S::GetCutDots, &S::SetCutDots, 3},
        {"defaultYdpi", &S::GetDefaultYdpi, nullptr, 300},
        {"headSelect", &S::GetHeadSelect, &S::SetHeadSelect, 1},
        {"headType", [](S* s) { return s->GetInt("headType"); }, &S::SetHeadType, 4},
        {"jumpEmpty", [](S* s) { return s->GetInt("jumpEmpty"); }, &S::SetJumpEmpty, 0},
        {"leftPlatformXMM", &S::GetLeftPlatformXMM, &S::SetLeftPlatformXMM, 10},
        {"leftPlatformYMM", &S::GetLeftPlatformYMM, &S::SetLeftPlatformYMM, 11},
        {"patternCount", &S::GetPatternCount, &S::SetPatternCount, 5},
        {"platformSpacingMM", &S::GetPlatformSpacingMM, &S::SetPlatformSpacingMM, 12},
        {"printDir", &S::GetPrintDir, &S::SetPrintDir, 1},
        {"printSpeed", &S::GetPrintSpeed, &S::SetPrintSpeed, 2},
        {"rightPlatformXMM", &S::GetRightPlatformXMM, &S::SetRightPlatformXMM, 13},
        {"rightPlatformYMM", &S::GetRightPlatformYMM, &S::SetRightPlatformYMM, 14},
        {"smallStepLength", &S::GetSmallStepLength, &S::SetSmallStepLength, 15},
        {"smallStepPrint", &S::GetSmallStepPrint, &S::SetSmallStepPrint, 16},
        {"softenGrade", &S::GetSoftenGrade, &S::SetSoftenGrade, 17},
        {"softenType", &S::GetSoftenType, &S::SetSoftenType, 18},
        {"startPosAdj", &S::GetStartPosAdj, nullptr, 19},
        {"stripLightness", &S::GetStripLightness, &S::SetStripLightness, 20},
        {"voltageAdjust", &S::GetVoltageAdjust, &S::SetVoltageAdjust, 21},
        {"TWay.ST", &S::GetTWayST, &S::SetTWayST, 22},
        {"StandardPulses", &S::GetStandardPulses, &S::SetStandardPulses, 1000},
        {"Channelalign[1]", [](S* s) { return s->GetChannelAlign(1); },
         [](S* s, int v) { return s->SetChannelAlign(1, v); }, 8},
        {"Horispace[0]", [](S* s) { return s->GetHorispace(0); },
         [](S* s, int v) { return s->SetHorispace(0, v); }, 9},
    };
    return members;
}

// Unlike IntMember, a row here must have a setter: the tests call it unchecked, and an empty
// std::function would throw.
struct DoubleMember {
    const char* name;
    std::function<double(EkParaSetter*)> get;
    std::function<bool(EkParaSetter*, double)> set;
    // These values, like the 0.25 written later, have an exact binary form, so the tests can
    // compare with plain equality.
    double stored;
};

const std::vector<DoubleMember>& DoubleMembers()
{
    using S = EkParaSetter;
    static const std::vector<DoubleMember> members = {
        {"stripLSpacingMM", &S::GetStripLSpacingMM, &S::SetStripLSpacingMM, 1.5},
        {"stripLWidthMM", &S::GetStripLWidthMM, &S::SetStripLWidthMM, 2.5},
        {"stripRSpacingMM", &S::GetStripRSpacingMM, &S::SetStripRSpacingMM, 3.5},
        {"stripRWidthMM", &S::GetStripRWidthMM, &S::SetStripRWidthMM, 4.5},
    };
    return members;
}

// Text lists have no setter column; the tests for replaced members leave them out.
struct TextListMember {
    const char* name;
    std::function<std::vector<std::string>(EkParaSetter*)> get;
    std::vector<std::string> stored;
};

// List elements come back as JSON text, so a string keeps its quotes: "L" in the document is read
// as three characters, quote, L, quote.
const std::vector<TextListMember>& TextListMembers()
{
    using S = EkParaSetter;
    static const std::vector<TextListMember> members = {
        {"bidiPrintText", &S::GetBidiPrintText, {"\"单向\"", "\"双向\""}},
        {"cutDotsText", &S::GetCutDotsText, {"\"0\"", "\"1\""}},
        {"headSelectText", &S::GetHeadSelectText, {"\"all\""}},
        {"headTypeText", &S::GetHeadTypeText, {"\"a\"", "\"b\""}},
        {"jumpEmptyText", &S::GetJumpEmptyText, {"\"on\"", "\"off\""}},
        {"printDirText", &S::GetPrintDirText, {"\"L\"", "\"R\""}},
        {"printSpeedText", &S::GetPrintSpeedText, {"\"slow\"", "\"fast\""}},
        {"softenGradeText", &S::GetSoftenGradeText, {"\"g\""}},
        {"softenTypeText", &S::GetSoftenTypeText, {"\"t\""}},
        {"voltageAdjustText", &S::GetVoltageAdjustText, {"\"v\""}},
    };
    return members;
}

// Compares each table row with its value in kFullDocument, then the members that fit no table.
TEST_F(ParaDocTest, GettersReadTheirMembers)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    for (const IntMember& m : IntMembers())
        EXPECT_EQ(m.get(setter), m.stored) << m.name;
    for (const DoubleMember& m : DoubleMembers())
        EXPECT_EQ(m.get(setter), m.stored) << m.name;
    for (const TextListMember& m : TextListMembers())
        EXPECT_EQ(m.get(setter), m.stored) << m.name;
    // A single string is returned without quotes, unlike the elements of a text list.
    EXPECT_EQ(setter->GetAppVersion(), "2.1.0");
    EXPECT_EQ(setter->GetColorOrder(), "KCMY");
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{0, 1, 2, 3}));
}

// A setter may replace a member but not add one. SetBrokenPins is left out here because it does
// add what is missing; BrokenPinsAreAddedWhereMissing covers it.
TEST_F(ParaDocTest, MissingMembersReadAsDefaultsAndSettersCreateNothing)
{
    ASSERT_TRUE(LoadBoth(R"({"PrintPara": {"other": 1}, "XAlign": {}, "YAlign": {}})"));
    // Taken from a save and not from the input text, since Save lays the document out in its own
    // way. The last check compares two texts of the same layout.
    const std::string before = Saved();

    for (const IntMember& m : IntMembers()) {
        EXPECT_EQ(m.get(setter), -1) << m.name;
        if (m.set) {
            EXPECT_FALSE(m.set(setter, 42)) << m.name;
        }
    }
    for (const DoubleMember& m : DoubleMembers()) {
        EXPECT_EQ(m.get(setter), -1.0) << m.name;
        EXPECT_FALSE(m.set(setter, 42.0)) << m.name;
    }
    for (const TextListMember& m : TextListMembers())
        EXPECT_TRUE(m.get(setter).empty()) << m.name;
    EXPECT_EQ(setter->GetAppVersion(), "");
    EXPECT_EQ(setter->GetColorOrder(), "");
    EXPECT_FALSE(setter->SetColorOrder("CMYK"));
    EXPECT_TRUE(setter->GetInkGroupYOffset().empty());
    // Even an empty list is refused, because there is no list to replace.
    EXPECT_FALSE(setter->SetInkGroupYOffset({}));
    EXPECT_FALSE(setter->SetPrintSpeedValues({1, 2}));
    EXPECT_FALSE(setter->SetCloseChanNozzle(0, 0, 1));
    // The 99 is a marker: a failed read must leave the caller's rows as they were, neither cleared
    // nor filled.
    std::vector<std::vector<int>> untouched{{99}};
    EXPECT_FALSE(setter->GetBrokenPins(untouched));
    EXPECT_EQ(untouched, (std::vector<std::vector<int>>{{99}}));

    // The setters returned false; this shows that they also left no trace in the document.
    EXPECT_EQ(Saved(), before);
}

// The value -77 differs from every stored value and from the default of -1, so neither a setter
// that changed nothing nor a getter that fell back could pass.
TEST_F(ParaDocTest, SettersReplaceExistingMembers)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    for (const IntMember& m : IntMembers()) {
        if (!m.set)
            continue;
        EXPECT_TRUE(m.set(setter, -77)) << m.name;
        EXPECT_EQ(m.get(setter), -77) << m.name;
    }
    for (const DoubleMember& m : DoubleMembers()) {
        EXPECT_TRUE(m.set(setter, 0.25)) << m.name;
        EXPECT_EQ(m.get(setter), 0.25) << m.name;
    }
    EXPECT_TRUE(setter->SetColorOrder("YMCK"));
    EXPECT_EQ(setter->GetColorOrder(), "YMCK");
}

// A document that was never read, or did not parse, refuses every setter.
TEST_F(ParaDocTest, EmptyDocumentGivesDefaults)
{
    // Text that doesn't parse empties the document an earlier test may have loaded, so the getters
    // return defaults and not old values.
    WriteFile("json/para.json", "{ this is not JSON");
    EXPECT_FALSE(setter->Load());
    EXPECT_EQ(setter->GetPrintDir(), -1);
    EXPECT_EQ(setter->GetStripLWidthMM(), -1.0);
    EXPECT_EQ(setter->GetAppVersion(), "");
    EXPECT_TRUE(setter->GetPrintModeNames().empty());
    EXPECT_FALSE(setter->SetPrintDir(1));
    EXPECT_FALSE(setter->SetStripLWidthMM(1.0));
    EXPECT_FALSE(setter->SetChannelAlign(0, 1));
    EXPECT_FALSE(setter->SetTWayST(1));
    EXPECT_FALSE(setter->SetStandardPulses(1));
    EXPECT_FALSE(setter->SetColorOrder("K"));
    EXPECT_FALSE(setter->SetPrintSpeedValues({1}));
    EXPECT_FALSE(setter->SetInkGroupYOffset({}));
}

// Fractions are cut towards zero, so 3.7 gives 3 and -2.9 gives -2, not -3. Text is never
// converted: "3" reads as the default -1.
TEST_F(ParaDocTest, IntegerReadTruncatesNumbersAndRejectsText)
{
    ASSERT_TRUE(LoadBoth(R"({"PrintPara": {"printSpeed": 3.7, "printDir": "3", "cutDots": -2.9,
                           "list": [1, 2.5, "3", true, -4], "texts": ["fast", 2, {"a": 1}]}})"));
    EXPECT_EQ(setter->GetPrintSpeed(), 3);
    EXPECT_EQ(setter->GetPrintDir(), -1);
    EXPECT_EQ(setter->GetCutDots(), -2);
    // Elements that aren't numbers are left out, not replaced by a default: "3" and true vanish,
    // 2.5 becomes 2, and five elements yield three.
    EXPECT_EQ(setter->GetIntList("list"), (std::vector<int>{1, 2, -4}));
    EXPECT_EQ(setter->GetDoubleList("list"), (std::vector<double>{1, 2.5, -4}));
    // Each element is returned as compact JSON text, whatever its type, so the object loses the
    // space after its colon.
    EXPECT_EQ(setter->GetStringList("texts"), (std::vector<std::string>{"\"fast\"", "2", "{\"a\":1}"}));
    // A number where a list is expected gives an empty list, not a list of one.
    EXPECT_TRUE(setter->GetIntList("printSpeed").empty());
}

// kFullDocument has two Channelalign entries, one Horispace entry, and CloseChanNozzles rows of
// four and two. Each refused call is just past an end or just below zero.
TEST_F(ParaDocTest, IndexedSettersStayInsideTheirArrays)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    const std::string before = Saved();
    EXPECT_FALSE(setter->SetChannelAlign(2, 5));
    EXPECT_FALSE(setter->SetChannelAlign(-1, 5));
    EXPECT_FALSE(setter->SetHorispace(1, 5));
    EXPECT_FALSE(setter->SetCloseChanNozzle(2, 0, 5));
    // Row 1 exists but holds two nozzles, so column 2 is outside it although it would fit in row
    // 0.
    EXPECT_FALSE(setter->SetCloseChanNozzle(1, 2, 5));
    EXPECT_FALSE(setter->SetCloseChanNozzle(0, -1, 5));
    EXPECT_EQ(setter->GetChannelAlign(2), -1);
    EXPECT_EQ(Saved(), before);

    EXPECT_TRUE(setter->SetCloseChanNozzle(1, 1, 60));
    // The space after the comma comes from Save's formatted layout; the compact text of ToString
    // has none.
    EXPECT_NE(Saved().find("[5, 60]"), std::string::npos);
}

// In the file a row without broken nozzles is written as [0]. Reading drops the zeros, so [[3, 0,
// 7], [0]] becomes {3, 7} and an empty row.
TEST_F(ParaDocTest, BrokenPinsKeepNozzleNumbersOnly)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    std::vector<std::vector<int>> rows;
    ASSERT_TRUE(setter->GetBrokenPins(rows));
    EXPECT_EQ(rows, (std::vector<std::vector<int>>{{3, 7}, {}}));

    ASSERT_TRUE(setter->SetBrokenPins({{5, -1, 9}, {}}));
    // Writing goes the other way: -1 is dropped as no nozzle number, and the empty row gets its 0
    // back, which keeps the row count. The tab after the colon is part of Save's layout.
    EXPECT_NE(Saved().find("\"ColorsLines\":\t[[5, 9], [0]]"), std::string::npos);
    ASSERT_TRUE(setter->GetBrokenPins(rows));
    EXPECT_EQ(rows, (std::vector<std::vector<int>>{{5, 9}, {}}));

    // No rows at all is a valid value. The read that follows succeeds with an empty result, unlike
    // the false returned for a missing list.
    ASSERT_TRUE(setter->SetBrokenPins({}));
    ASSERT_TRUE(setter->GetBrokenPins(rows));
    EXPECT_TRUE(rows.empty());
}

// The three documents lack the whole object, lack the list inside it, or have a number in the
// list's place. The list is created or replaced, and neighbours such as "Other" stay.
TEST_F(ParaDocTest, BrokenPinsAreAddedWhereMissing)
{
    struct Case {
        const char* document;
        const char* expected;
    } const cases[] = {
        {R"({"PrintPara": {}})", R"({"PrintPara":{},"BrokenPins":{"ColorsLines":[[4]]}})"},
        {R"({"BrokenPins": {"Other": 1}})", R"({"BrokenPins":{"Other":1,"ColorsLines":[[4]]}})"},
        {R"({"BrokenPins": {"ColorsLines": 3}})", R"({"BrokenPins":{"ColorsLines":[[4]]}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ASSERT_TRUE(LoadBoth(c.document));
        // The marker row must survive the failed read.
        std::vector<std::vector<int>> rows{{1}};
        EXPECT_FALSE(setter->GetBrokenPins(rows));
        EXPECT_EQ(rows, (std::vector<std::vector<int>>{{1}}));
        ASSERT_TRUE(setter->SetBrokenPins({{4}}));
        // Parsing the saved text and printing it compactly takes Save's whitespace out of the
        // comparison.
        EXPECT_EQ(neb::CJsonObject(Saved()).ToString(), c.expected);
        ASSERT_TRUE(setter->GetBrokenPins(rows));
        EXPECT_EQ(rows, (std::vector<std::vector<int>>{{4}}));
    }
}

// The document holds four offsets, so lists of three or five are refused whole and nothing is
// written from them.
TEST_F(ParaDocTest, InkGroupOffsetsNeedTheWholeListAndKeepFractions)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    const std::string before = Saved();
    EXPECT_FALSE(setter->SetInkGroupYOffset({1, 2, 3}));
    EXPECT_FALSE(setter->SetInkGroupYOffset({1, 2, 3, 4, 5}));
    EXPECT_EQ(Saved(), before);

    ASSERT_TRUE(setter->SetInkGroupYOffset({4, 5, 6, 7}));
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{4, 5, 6, 7}));
    ASSERT_TRUE(setter->SetInkGroupYOffset({0.5, -1.25, 2, 3.75}));
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{0.5, -1.25, 2, 3.75}));
    // Saving and loading again shows that the fractions survive in the file and not just in
    // memory.
    Saved();
    ASSERT_TRUE(setter->Load("json/para.json"));
    EXPECT_EQ(setter->GetInkGroupYOffset(), (std::vector<double>{0.5, -1.25, 2, 3.75}));
}

// The list in the current resolution's entry wins; without one, "printSpeedValue" from the print
// parameters is used.
TEST_F(ParaDocTest, SpeedValuesComeFromTheResolutionFirst)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    struct Case {
        int resolution;
        std::vector<int> expected;
    } const cases[] = {
        {0, {100, 200, 300}}, // entry without "printSpeed"
        {2, {10, 20}},        // the text element is skipped, 20.9 truncated
        {9, {100, 200, 300}}, // no such entry
        {-1, {100, 200, 300}},
    };
    for (const Case& c : cases) {
        SetParamValue("print.resolution", QVariant(c.resolution));
        EXPECT_EQ(setter->GetPrintSpeedValues(), c.expected) << c.resolution;
    }

    // Entry 0 has no list of its own, so the getter now shows what the setter does to
    // "printSpeedValue".
    SetParamValue("print.resolution", QVariant(0));
    // Two values can't fill the three stored ones, so the call is refused and the list stays.
    EXPECT_FALSE(setter->SetPrintSpeedValues({1, 2}));
    EXPECT_EQ(setter->GetPrintSpeedValues(), (std::vector<int>{100, 200, 300}));
    // A longer list is accepted, but the stored length holds: the fourth value is dropped.
    EXPECT_TRUE(setter->SetPrintSpeedValues({1, 2, 3, 4}));
    EXPECT_EQ(setter->GetPrintSpeedValues(), (std::vector<int>{1, 2, 3}));
    // The resolution's own list is never written.
    SetParamValue("print.resolution", QVariant(2));
    EXPECT_EQ(setter->GetPrintSpeedValues(), (std::vector<int>{10, 20}));
}

// The argument is a position in the resolution document, not a dpi value. A negative number is
// passed on as text; an entry without "xDpi" and a position outside the array both give an empty
// string.
TEST_F(ParaDocTest, XDpiText)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    EXPECT_EQ(setter->GetXDpiText(1), "720");
    EXPECT_EQ(setter->GetXDpiText(2), "-5");
    EXPECT_EQ(setter->GetXDpiText(3), "");
    EXPECT_EQ(setter->GetXDpiText(4), "");
    EXPECT_EQ(setter->GetXDpiText(-1), "");
}

// The answer is the inverse of the parameter: 0 gives true and 1 gives false, while a missing
// parameter gives true as 0 does. The document's own "jumpEmpty" stays 0 throughout and has no
// influence.
TEST_F(ParaDocTest, JumpEmptyFollowsTheParameter)
{
    RemoveParam("print.jump.empty");
    EXPECT_TRUE(setter->GetJumpEmpty());
    DefineParam("print.jump.empty", QVariant(0));
    EXPECT_TRUE(setter->GetJumpEmpty());
    SetParamValue("print.jump.empty", QVariant(1));
    EXPECT_FALSE(setter->GetJumpEmpty());
}

TEST_F(ParaDocTest, CloseNozzlesFollowTheCoverRangeOfThePrintMode)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    // Without hooks there is no cover range, so the list is empty although the document has closed
    // nozzles, and the head count is the default.
    EXPECT_TRUE(setter->GetCloseChanNozzles().empty());
    EXPECT_EQ(setter->GetHeadCount(), -1);

    int reloads = 0;
    std::vector<std::vector<int>> cover{{0, 1, 2}, {3, 4}};
    // The hooks are, in order, the reload, the cover range and the head count. They capture by
    // reference, so later changes to cover take effect without installing them again.
    EkParaSetter::SetPrintModeHooks({[&] { ++reloads; return true; }, [&] { return cover; }, [] { return 4; }});
    // The length of a cover row counts, not its values: three entries take the first three of [1,
    // 2, 3, 4], and {3, 4} takes the first two of [5, 6].
    const std::vector<std::vector<int>> expected{{1, 2, 3}, {5, 6}};
    EXPECT_EQ(setter->GetCloseChanNozzles(), expected);
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(setter->GetPatternCloseChanNozzles("ignored"), expected);
    // GetPatternCloseChanNozzles gives the same rows without asking for another reload.
    EXPECT_EQ(reloads, 1);
    EXPECT_EQ(setter->GetHeadCount(), 4);

    // One entry per row takes one nozzle from each. The document has no third row, so that one
    // comes out empty.
    cover = {{0}, {0}, {0}};
    EXPECT_EQ(setter->GetCloseChanNozzles(), (std::vector<std::vector<int>>{{1}, {5}, {}}));
    cover.clear();
    EXPECT_TRUE(setter->GetCloseChanNozzles().empty());
}

// The steps build on each other, since each failed load is judged by what the one before it left
// in memory.
TEST_F(ParaDocTest, LoadReportsEachDocument)
{
    MessageCapture capture;
    ASSERT_TRUE(LoadBoth(kFullDocument));
    EXPECT_TRUE(capture.Has(QtDebugMsg, "load para successful"));
    EXPECT_TRUE(capture.Has(QtDebugMsg, "load para_dpi successful"));

    // A broken resolution document: the print parameters are in, the
    // resolution document is emptied.
    EXPECT_FALSE(LoadBoth(R"({"PrintPara": {"printDir": 0}})", "[1,"));
    EXPECT_TRUE(capture.Has(QtDebugMsg, "load para_dpi err prase json string error at "));
    EXPECT_EQ(setter->GetPrintDir(), 0);
    EXPECT_EQ(setter->GetXDpiText(1), "");

    // No resolution file: false, and the resolution document stays.
    ASSERT_TRUE(LoadBoth(kFullDocument));
    // The load just before filled the resolution document again, so the "720" below can come from
    // nowhere else.
    std::filesystem::remove("json/para_dpi.json");
    WriteFile("json/para.json", R"({"PrintPara": {"printDir": 0}})");
    EXPECT_FALSE(setter->Load());
    EXPECT_EQ(setter->GetPrintDir(), 0);
    EXPECT_EQ(setter->GetXDpiText(1), "720");

    // No print-parameter file: nothing changes.
    std::filesystem::remove("json/para.json");
    EXPECT_FALSE(setter->Load());
    EXPECT_EQ(setter->GetPrintDir(), 0);
    // A folder in its place is no file either.
    std::filesystem::create_directory("json/para.json");
    EXPECT_FALSE(setter->Load());
    EXPECT_FALSE(setter->Load("json/para.json"));
    EXPECT_EQ(setter->GetPrintDir(), 0);
    // A folder is turned down before anything is parsed. This check must come before the broken
    // other.json below, which does produce the message.
    EXPECT_FALSE(capture.Has(QtDebugMsg, "load para err prase json string error at "));
    std::filesystem::remove("json/para.json");

    EXPECT_FALSE(setter->Load("json/missing.json"));
    EXPECT_EQ(setter->GetPrintDir(), 0);
    WriteFile("other.json", "{\"PrintPara\": {\"printDir\": 5");
    EXPECT_FALSE(setter->Load("other.json"));
    EXPECT_TRUE(capture.Has(QtDebugMsg, "load para err prase json string error at "));
    // Text that was read but doesn't parse empties the print parameters, while a missing file
    // keeps them. The resolution document isn't touched by loading a single path.
    EXPECT_EQ(setter->GetPrintDir(), -1);
    EXPECT_EQ(setter->GetXDpiText(1), "720");
}

TEST_F(ParaDocTest, SaveWritesWhatLoadReadsBack)
{
    // Read from elsewhere, as the print engine does; Save still writes the
    // program's own file. A byte-order mark on the input is skipped.
    const std::string elsewhere = "\xEF\xBB\xBF" + std::string(kFullDocument);
    WriteFile("elsewhere.json", elsewhere);
    ASSERT_TRUE(setter->Load("elsewhere.json"));
    ASSERT_TRUE(setter->SetPrintSpeed(1));
    ASSERT_TRUE(setter->SetStripRWidthMM(6.25));
    ASSERT_TRUE(setter->SetBrokenPins({{12}}));
    ASSERT_TRUE(setter->Save());

    const std::string text = ReadFile("json/para.json");
    // The output begins with the brace itself, so the byte-order mark is not carried over, and it
    // is indented with tabs.
    EXPECT_EQ(text.compare(0, 3, "{\n\t"), 0);
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(ReadFile("elsewhere.json"), elsewhere);

    // Loading the source again discards the edits in memory, so the 1 read after the next load
    // must come from the saved file.
    ASSERT_TRUE(setter->Load("elsewhere.json"));
    EXPECT_EQ(setter->GetPrintSpeed(), 2);
    ASSERT_TRUE(setter->Load("json/para.json"));
    EXPECT_EQ(setter->GetPrintSpeed(), 1);
    EXPECT_EQ(setter->GetStripRWidthMM(), 6.25);
    EXPECT_EQ(setter->GetStripLWidthMM(), 2.5);
    EXPECT_EQ(setter->GetAppVersion(), "2.1.0");
    EXPECT_EQ(setter->GetBidiPrintText(), (std::vector<std::string>{"\"单向\"", "\"双向\""}));
    std::vector<std::vector<int>> rows;
    ASSERT_TRUE(setter->GetBrokenPins(rows));
    EXPECT_EQ(rows, (std::vector<std::vector<int>>{{12}}));
    // Saving a document that was just loaded gives the same bytes again.
    EXPECT_EQ(Saved(), text);
}

// The text lacks its last brace, so the load fails and leaves an empty document. Save refuses to
// write that, and the damaged file keeps its bytes.
TEST_F(ParaDocTest, SaveNeverReplacesTheFileWithNothing)
{
    WriteFile("json/para.json", "{\"PrintPara\": {\"printDir\": 1}");
    EXPECT_FALSE(setter->Load("json/para.json"));
    EXPECT_FALSE(setter->Save());
    // Nor can the broken-nozzle editor give it something to write.
    EXPECT_FALSE(setter->SetBrokenPins({{3}}));
    EXPECT_FALSE(setter->Save());
    EXPECT_EQ(ReadFile("json/para.json"), "{\"PrintPara\": {\"printDir\": 1}");
}

TEST_F(ParaDocTest, SaveReportsAFailedWrite)
{
    ASSERT_TRUE(LoadBoth(kFullDocument));
    std::filesystem::remove("json/para.json");
    std::filesystem::create_directory("json/para.json");
    EXPECT_FALSE(setter->Save()); // cannot be opened
    std::filesystem::remove("json/para.json");
    // On Linux each write to /dev/full fails for lack of space. Elsewhere the test stops here,
    // after the folder case has been checked.
    if (!std::filesystem::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full to make a write fail";
    std::filesystem::create_symlink("/dev/full", "json/para.json");
    EXPECT_FALSE(setter->Save()); // opens, but the write fails
}

// A save the file refuses puts the settings back to what the file holds:
// after a load that is what was read, after a save that worked what that
// save wrote. The next save that works writes those values, not the refused
// ones.
TEST_F(ParaDocTest, ARefusedSaveGoesBackToWhatTheFileHolds)
{
    // Three speeds tell the sources apart: 2 is loaded, 1 comes from the save that worked, and 3
    // is the refused edit that must not reappear.
    const struct {
        const char* what;
        bool savedFirst; // a save that worked before the refused one
        int held;        // the print speed the file holds when the save is refused
    } cases[] = {
        {"a refused save after the load", false, 2},
        {"a save that worked, then one refused", true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(LoadBoth(kFullDocument));
        ASSERT_EQ(setter->GetPrintSpeed(), 2);
        if (c.savedFirst) {
            ASSERT_TRUE(setter->SetPrintSpeed(1));
            ASSERT_TRUE(setter->Save());
        }
        const std::string held = ReadFile("json/para.json");

        ASSERT_TRUE(setter->SetPrintSpeed(3));
        {
            // The inner block ends the limit's life before the next save, which has to work.
            testsupport::FileSizeLimit full(16);
            ASSERT_TRUE(full.set());
            EXPECT_FALSE(setter->Save());
        }
        EXPECT_EQ(ReadFile("json/para.json"), held) << "the file stays whole";
        EXPECT_EQ(setter->GetPrintSpeed(), c.held) << "memory holds what the file holds";

        // A different member is edited, so the save has something new to write while the speed
        // shows whether the refused 3 is still around.
        ASSERT_TRUE(setter->SetStripLWidthMM(7.5));
        ASSERT_TRUE(setter->Save());
        ASSERT_TRUE(setter->Load("json/para.json"));
        EXPECT_EQ(setter->GetPrintSpeed(), c.held) << "the next save keeps it";
        EXPECT_EQ(setter->GetStripLWidthMM(), 7.5);
    }
}

// SetUp fetched the pointer once already; a second call must return the same address.
TEST_F(ParaDocTest, InstanceIsOneObject)
{
    EXPECT_EQ(EkParaSetter::GetInstance(), setter);
}

} // namespace
