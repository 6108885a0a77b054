// The calibration page's print buttons as they reach the pattern dispatcher:
// the pattern number, the flatbed, the colour map and the variables of each,
// the Y spacing of two heads and the nozzle test's padding counts.
#include "AlignTestEnv.h"

#include "AlignDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QPushButton>
#include <QTabWidget>

namespace {

using namespace aligntest;
using Map = std::map<int, int>;
using Vars = std::map<std::string, std::string>;

// Fixture for a page driven through its real widgets. A test prepares the environment and page,
// clicks buttons by object name and reads back the print that each click left in m_env.patterns.
class AlignPatterns : public ::testing::Test {
protected:
    void Prepare(int heads, Documents docs = Documents())
    {
        // docs is a copy, so appending every known pattern number leaves the caller's documents
        // alone. The list handed to SetUp thus holds an entry for each number in
        // AllPatternNumbers.
        for (int n : AllPatternNumbers())
            docs.patterns.push_back({n, "pattern " + std::to_string(n)});
        m_env.SetUp(heads, docs);
        // A fatal assertion inside SetUp only leaves SetUp, so it is checked here before a page is
        // built on a half-made environment.
        if (HasFatalFailure())
            return;
        m_page = std::make_unique<AlignDialog>();
        m_page->Refresh();
    }
    void TearDown() override
    {
        // The page goes before the environment it was built on. Tests that loop over cases call
        // TearDown themselves and the framework calls it once more at the end, so it has to stand
        // being run on an already empty fixture.
        m_page.reset();
        m_env.TearDown();
    }

    // Finds the button at any depth of the page by its object name. The assertion ends only this
    // helper, so a missing button is reported and the test itself goes on.
    void Click(const char* button)
    {
        auto* b = m_page->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        b->click();
    }
    void Choose(const char* combo, int index)
    {
        auto* c = m_page->findChild<QComboBox*>(combo);
        ASSERT_NE(c, nullptr) << combo;
        c->setCurrentIndex(index);
        // QComboBox does not take an index it has no item for. Reading the index back therefore
        // also proves that the list is long enough for the case.
        ASSERT_EQ(c->currentIndex(), index) << combo;
    }
    // The one print the last action made.
    PatternPrint Only()
    {
        std::vector<PatternPrint> prints;
        // Swapping empties the recorder, so the next call sees only prints made after this one. A
        // click that prints twice, or not at all, fails the count.
        prints.swap(m_env.patterns.prints);
        // A non-fatal check, because the fatal macros cannot be used in a function that returns a
        // value. Without a print the caller gets a default PatternPrint to compare.
        EXPECT_EQ(prints.size(), 1u);
        return prints.empty() ? PatternPrint() : prints.front();
    }

    AlignEnv m_env;
    // Declared after m_env, so it is also destroyed first if TearDown never ran.
    std::unique_ptr<AlignDialog> m_page;
};

TEST_F(AlignPatterns, PlainButtonsPrintTheirPatternOnTheFirstFlatbed)
{
    Prepare(4);
    const struct {
        const char* button;
        unsigned int number;
    } cases[] = {{"pushButton_ChanAlignL", 3004},     {"pushButton_ChanAlignR", 3005},
                 {"pushButton_VertCoverDots", 4002},  {"pushButton_MechanismAlign", 5001},
                 {"pushButton_HorizontalLineAlign", 5002}, {"pushButton_Interpolation", 5010}};
    for (const auto& c : cases) {
        Click(c.button);
        const PatternPrint print = Only();
        EXPECT_EQ(print.number, c.number) << c.button;
        EXPECT_EQ(print.flatbed, 0) << c.button;
        EXPECT_TRUE(print.colorMap.empty()) << c.button;
        EXPECT_TRUE(print.CallerVariables().empty()) << c.button;
    }
}

TEST_F(AlignPatterns, OneHeadPatternsGiveTheChosenHeadTheFirstHeadsChannels)
{
    Prepare(4);
    // Four channels a head: head 2 owns channels 8 to 11, which take the pattern's channels 0 to
    // 3. The first head's own channels go to -1, and the channels of heads 1 and 3 have no entry.
    const Map third = {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {8, 0}, {9, 1}, {10, 2}, {11, 3}};
    Choose("cbBidiHeadSelect", 2);
    Click("pushButton_BidAlign");
    PatternPrint print = Only();
    EXPECT_EQ(print.number, 3003u);
    EXPECT_EQ(print.colorMap, third);

    Choose("cbBidiHeadSelect", 0);
    Click("pushButton_BidAlign");
    EXPECT_TRUE(Only().colorMap.empty()) << "the first head prints the pattern as it is";

    // The step patterns have their own head choice, separate from the bidirectional one, which
    // stands at the first head by now. The full map here shows that the two are not mixed up, and
    // both step buttons share this choice.
    Choose("cbStepHeadSelect", 2);
    Click("pushButton_StepAlign");
    print = Only();
    EXPECT_EQ(print.number, 2001u);
    EXPECT_EQ(print.colorMap, third);
    Click("pushButton_FineStepAlign");
    print = Only();
    EXPECT_EQ(print.number, 2002u);
    EXPECT_EQ(print.colorMap, third);
    EXPECT_TRUE(print.CallerVariables().empty());
}

TEST_F(AlignPatterns, StepPatternsPrintOnTheChosenFlatbed)
{
    Prepare(4);
    SetTempParamValue("tmp.machine.type", 3);
    SetTempParamValue("flatbed.count", 3);
    // Prepare refreshed the page before these parameters were set. The second refresh lets the
    // flatbed choice offer the three entries the cases select.
    m_page->Refresh();
    const struct {
        int index;
        unsigned char flatbed;
    } cases[] = {{1, 1}, {2, 2}, {0, 0}};
    // The order 1, 2, 0 makes the last case a return from another flatbed, so 0 is tested as a
    // choice and not just as the starting state.
    for (const auto& c : cases) {
        Choose("cbFlatbedSerial", c.index);
        Click("pushButton_StepAlign");
        EXPECT_EQ(Only().flatbed, c.flatbed) << c.index;
        Click("pushButton_FineStepAlign");
        EXPECT_EQ(Only().flatbed, c.flatbed) << c.index;
        Click("pushButton_BidAlign");
        EXPECT_EQ(Only().flatbed, 0) << "the bidirectional pattern always prints on flatbed 0";
    }
}

TEST_F(AlignPatterns, StepPatternWithoutAFlatbedChoicePrintsOnTheFirst)
{
    Prepare(4);
    // With no flatbed selected the combo box reports -1, which must not reach the print as a
    // flatbed number.
    ASSERT_EQ(m_page->findChild<QComboBox*>("cbFlatbedSerial")->currentIndex(), -1);
    Click("pushButton_StepAlign");
    EXPECT_EQ(Only().flatbed, 0);
}

// The pattern is drawn for two heads: the reference head takes its channels 0 to 3 and the chosen
// head its channels 4 to 7. In these cases the reference is the head with the smallest Y offset,
// and the combo box lists the other heads. With offsets 9, 9, 1, 9 the reference is head 2 and the
// list is heads 0, 1, 3, so index 2 means head 3 and index 1 means head 1.
TEST_F(AlignPatterns, SpacingPatternsPairTheReferenceHeadWithTheChosenOne)
{
    // Heads 0 and 1 already own the pattern's channels, yet the identity map is still passed in
    // full, unlike the empty map of a one-head pattern.
    const Map ref0chosen1 = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}};
    const Map ref2chosen3 = {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, -1}, {5, -1}, {6, -1}, {7, -1},
                             {8, 0},  {9, 1},  {10, 2}, {11, 3}, {12, 4}, {13, 5}, {14, 6}, {15, 7}};
    // Head 1 keeps its channels 4 to 7, so only head 0's channels go to -1. Head 3 has no entry,
    // as its channels lie outside the pattern's eight.
    const Map ref2chosen1 = {{0, -1}, {1, -1}, {2, -1}, {3, -1}, {4, 4}, {5, 5}, {6, 6}, {7, 7},
                             {8, 0},  {9, 1},  {10, 2}, {11, 3}};
    const struct {
        std::vector<double> offsets;
        const char* combo;
        int index;
        const char* button;
        unsigned int number;
        Map map;
    } cases[] = {
        {{0, 5, 5, 5}, "cbHoriHeadSelectLeft", 0, "pushButton_HoriSpacingL", 3001, ref0chosen1},
        {{9, 9, 1, 9}, "cbHoriHeadSelectLeft", 2, "pushButton_HoriSpacingL", 3001, ref2chosen3},
        {{9, 9, 1, 9}, "cbHoriHeadSelectRight", 1, "pushButton_HoriSpacingR", 3002, ref2chosen1},
        {{9, 9, 1, 9}, "cbxAlignVertHeads", 2, "pushButton_VertSpacingAlign", 4001, ref2chosen3},
    };
    for (const auto& c : cases) {
        Documents docs;
        docs.inkGroupYOffset = c.offsets;
        // Each case has its own offsets, which must be in the documents before the page is built,
        // hence a fresh environment and page every time round.
        Prepare(4, docs);
        Choose(c.combo, c.index);
        Click(c.button);
        const PatternPrint print = Only();
        EXPECT_EQ(print.number, c.number) << c.button;
        EXPECT_EQ(print.flatbed, 0);
        EXPECT_EQ(print.colorMap, c.map) << c.button << " " << c.index;
        // Only the presence of the variable matters here; its text is checked case by case in the
        // next test.
        EXPECT_EQ(print.CallerVariables().count("HeadYSpacingMM"), 1u) << c.button;
        TearDown();
    }
}

// Both differences are the chosen head minus the reference. For offsets 1 and 4 with vertical
// values 10 and 25 that is 3 mm and 15 rows; rows over YDPI are inches, and 25.4 turns them into
// millimetres. YDPI stays a name in the text, so the variable is an expression. With equal or
// missing vertical values only the plain number is left, in fixed notation, whereas the expression
// writes its distance with six significant digits. In the six-offset case head 2 starts at index
// 4, giving 7 - 2 = 5.
TEST_F(AlignPatterns, HeadYSpacingIsTheOffsetDistancePlusTheVerticalCorrection)
{
    const struct {
        std::vector<double> offsets;
        std::vector<int16_t> vert;
        int reference;
        int head;
        const char* spacing;
    } cases[] = {
        {{1, 4}, {10, 25}, 0, 1, "3 + (15 / YDPI * 25.4)"},
        {{4, 1}, {25, 10}, 1, 0, "3 + (15 / YDPI * 25.4)"},
        {{1, 4}, {25, 10}, 0, 1, "3 + (-15 / YDPI * 25.4)"},
        {{1, 4}, {10, 10}, 0, 1, "3.000000"},
        {{1.5, 4}, {0, 0}, 0, 1, "3.000000"},        // the stored offset counts in whole millimetres
        {{2, 2, 9.25, 9.25, 7, 7}, {}, 0, 2, "5.000000"}, // two ink groups a head: the first of each
        {{0, 1234567}, {0, 1}, 0, 1, "1.23457e+06 + (1 / YDPI * 25.4)"},
        {{1, 4}, {10}, 0, 1, "3.000000"},             // no vertical value for the chosen head
    };
    // One page serves all the cases without a refresh, so SetHeadYSpacing has to work from the
    // documents and parameters as they are at the call.
    Prepare(3);
    for (const auto& c : cases) {
        Documents docs;
        docs.inkGroupYOffset = c.offsets;
        WriteDocuments(docs);
        ASSERT_TRUE(SetParamValue("align.vert.space", LeBytes(c.vert)));
        // Two heads, or three of two ink groups each.
        SetParamValue("curr.board.head.count", c.offsets.size() == 6 ? 3 : 2);
        EkPattern pattern;
        ASSERT_TRUE(m_page->SetHeadYSpacing(pattern, c.reference, c.head)) << c.spacing;
        EXPECT_EQ(pattern.m_variables["HeadYSpacingMM"], c.spacing);
    }
}

TEST_F(AlignPatterns, SpacingOfAHeadWithoutOffsetIsRefusedAndNothingPrints)
{
    Prepare(4);
    EkPattern pattern;
    // Four heads are numbered 0 to 3, so 4 is the first number past the end. The refusal must come
    // before the variable is written, which the empty variable list confirms.
    EXPECT_FALSE(m_page->SetHeadYSpacing(pattern, 0, 4));
    EXPECT_FALSE(m_page->SetHeadYSpacing(pattern, -1, 1));
    EXPECT_TRUE(pattern.m_variables.empty());

    // The choices were made for four heads; the head count then dropped.
    SetParamValue("curr.board.head.count", 2);
    // The page is not refreshed, so the list still has the entries made for four heads. Whichever
    // head is left out as the reference, the third entry is head 2 or 3, beyond the two heads that
    // remain.
    Choose("cbHoriHeadSelectLeft", 2);
    // Must exist before the click, since the message box opens while the click is being handled.
    BoxWatcher boxes;
    Click("pushButton_HoriSpacingL");
    EXPECT_EQ(boxes.boxes, (std::vector<std::string>{"警告|操作失败"}));
    EXPECT_TRUE(m_env.patterns.prints.empty());
}

// A head's count is the number of heads in its row with a strictly smaller X position, whatever
// their order by number. That position is the X offset plus the horizontal spacing: 300 dots at
// 300 dpi put head 1 25.4 mm to the right of three heads at 0, so it counts 3 and they count 0.
// The row follows from the Y offset plus the vertical correction, so a head 254 mm lower stands
// alone and counts 0.
TEST_F(AlignPatterns, PaddingCountsCountTheHeadsToTheLeftInTheSameRow)
{
    // The shipped mode: heads 800 nozzles high at 300 dpi, 67.7 mm; heads
    // less than 0.3 of that apart (20.3 mm) stand in one row.
    const struct {
        std::vector<double> offsets;
        std::vector<int32_t> xOffset;
        std::vector<int16_t> hori;
        std::vector<int16_t> vert;
        std::vector<int> counts;
    } cases[] = {
        {{0, 0, 0, 0}, {0, 10, 20, 30}, {}, {}, {0, 1, 2, 3}},
        {{0, 0, 0, 0}, {30, 20, 10, 0}, {}, {}, {3, 2, 1, 0}},
        {{0, 0, 50, 50}, {0, 10, 20, 30}, {}, {}, {0, 1, 0, 1}},   // 50 mm apart: two rows
        {{0, 0, 15, 15}, {0, 10, 20, 30}, {}, {}, {0, 1, 2, 3}},   // 15 mm: the same row
        {{0, 0, 25, 25}, {0, 10, 20, 30}, {}, {}, {0, 1, 0, 1}},   // 25 mm: two rows
        {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 300, 0, 0}, {}, {0, 3, 0, 0}}, // 300 dots of spacing = 25.4 mm
        {{0, 0, 0, 0}, {0, 10, 20, 30}, {}, {0, 0, 0, 3000}, {0, 1, 2, 0}}, // 3000 rows = 254 mm lower
        {{0, 0, 0, 0}, {5, 5, 5, 5}, {}, {}, {0, 0, 0, 0}},         // side by side counts nobody
    };
    Prepare(4);
    for (const auto& c : cases) {
        Documents docs;
        docs.inkGroupYOffset = c.offsets;
        WriteDocuments(docs);
        // All three lists are set in every case because the parameters outlive the loop pass. An
        // empty list clears what the case before stored, such as the 300 dots of spacing.
        ASSERT_TRUE(SetParamValue("align.head.xOffset", LeBytes(c.xOffset)));
        ASSERT_TRUE(SetParamValue("align.hori.space", LeBytes(c.hori)));
        ASSERT_TRUE(SetParamValue("align.vert.space", LeBytes(c.vert)));
        EXPECT_EQ(m_page->GetHeadPaddingCount(), c.counts);
    }
    // Without heads the result has no elements at all, rather than a zero for each head.
    SetParamValue("curr.board.head.count", 0);
    EXPECT_TRUE(m_page->GetHeadPaddingCount().empty());
}

TEST_F(AlignPatterns, NozzleTestHandsThePaddingCountsToThePattern)
{
    Prepare(4);
    ASSERT_TRUE(SetParamValue("align.head.xOffset", LeBytes(std::vector<int32_t>{0, 10, 20, 30})));
    Click("pushButton_NozzlesTest");
    PatternPrint print = Only();
    EXPECT_EQ(print.number, 1001u);
    EXPECT_EQ(print.flatbed, 0);
    EXPECT_TRUE(print.colorMap.empty());
    // The variable names number the heads from 1, so the count of head 0 is H1PaddingCount.
    // MaxPaddingCount is the largest of the counts.
    EXPECT_EQ(print.CallerVariables(), (Vars{{"H1PaddingCount", "0"}, {"H2PaddingCount", "1"}, {"H3PaddingCount", "2"},
                                             {"H4PaddingCount", "3"}, {"MaxPaddingCount", "3"}}));

    ASSERT_TRUE(SetParamValue("align.head.xOffset", LeBytes(std::vector<int32_t>{0, 0, 0, 0})));
    // With two heads left the variables must end at H2; nothing of the four-head print before may
    // linger.
    SetParamValue("curr.board.head.count", 2);
    Click("pushButton_NozzlesTest");
    EXPECT_EQ(Only().CallerVariables(), (Vars{{"H1PaddingCount", "0"}, {"H2PaddingCount", "0"}, {"MaxPaddingCount", "0"}}));
}

TEST_F(AlignPatterns, PatternListButtonsPrintTheirNumbers)
{
    // Prepare is not used, because it would append all the known pattern numbers to the list and
    // this test needs exactly these two entries.
    Documents docs;
    docs.patterns = {{7001, "自定义A"}, {7002, "自定义B"}};
    m_env.SetUp(4, docs);
    m_page = std::make_unique<AlignDialog>();
    m_page->Refresh();
    auto* grid = m_page->findChild<QGridLayout*>("gridLayout_10");
    ASSERT_NE(grid, nullptr);
    ASSERT_EQ(grid->count(), 2);
    // The buttons fill the grid's first row in list order, so column 1 holds the second pattern.
    auto* second = qobject_cast<QPushButton*>(grid->itemAtPosition(0, 1)->widget());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), QString("自定义B"));
    second->click();
    PatternPrint print = Only();
    EXPECT_EQ(print.number, 7002u);
    EXPECT_EQ(print.flatbed, 0);

    // A text the list no longer holds prints nothing.
    second->setText(QStringLiteral("其他"));
    // The number is looked up by the button's text at the moment of the click, not fixed when the
    // button is made, so a changed text finds no pattern.
    second->click();
    EXPECT_TRUE(m_env.patterns.prints.empty());
}

// The page is refreshed at every showing: each pattern text has one button,
// and a text that a later print mode adds gets its own.
TEST_F(AlignPatterns, EachPatternTextHasOneButtonHoweverOftenThePageIsShown)
{
    Documents docs;
    docs.patterns = {{7001, "自定义A"}, {7002, "自定义B"}, {7003, "自定义C"}};
    m_env.SetUp(4, docs);
    m_page = std::make_unique<AlignDialog>();
    for (int shown = 0; shown < 200; ++shown)
        m_page->Refresh();
    auto* grid = m_page->findChild<QGridLayout*>("gridLayout_10");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->count(), 3);
    QStringList texts;
    // Searches the whole page and not just the grid: a button taken out of the layout but still
    // owned by the page would be missed by the grid's count, yet shows up here.
    for (QPushButton* b : m_page->findChildren<QPushButton*>())
        if (b->text().startsWith(QStringLiteral("自定义")))
            texts << b->text();
    // The search follows the widget tree, which need not match the list order, so the texts are
    // sorted before comparing.
    texts.sort();
    ASSERT_EQ(texts.size(), 3);
    EXPECT_EQ(texts, (QStringList{"自定义A", "自定义B", "自定义C"}));

    qobject_cast<QPushButton*>(grid->itemAtPosition(0, 2)->widget())->click();
    EXPECT_EQ(Only().number, 7003u);
}

// The shipped print settings and pattern files: at 720 dpi the calibration
// page's nozzle check (on the page the operator sees first) finds the
// shipped version-4 align file beside its pattern path and hands it to the
// generator of align files, for every configuration's print mode.
TEST_F(AlignPatterns, ShippedVersion4NozzleCheckIsReachedFromThePageAt720Dpi)
{
    m_env.SetUp(4);
    if (HasFatalFailure())
        return;
    // The sources of the program folder: a built folder keeps the print
    // settings it first had.
    const fs::path dist = fs::path(VANTREL_SOURCE_DIR) / "app/distfiles/json";
    // The relative json folder already holds the documents SetUp made, so the shipped ones have to
    // overwrite them.
    for (const char* name : {"para.json", "para_dpi.json"})
        fs::copy_file(dist / name, fs::path("json") / name, fs::copy_options::overwrite_existing);
    for (const char* folder : {"pattern", "printmode"})
        fs::copy(dist / folder, fs::path("json") / folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The settings on disk were replaced after SetUp, so they are loaded again before the page is
    // created.
    ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
    // Made absolute because the print reports its file as an absolute path. That path is formed
    // whether or not the file exists, so its existence is asserted separately.
    const QString shipped = QFileInfo(QStringLiteral("json/pattern/p720/nozzle.eka")).absoluteFilePath();
    ASSERT_TRUE(QFileInfo(shipped).isFile());

    m_page = std::make_unique<AlignDialog>();
    auto* nozzles = m_page->findChild<QPushButton*>("pushButton_NozzlesTest");
    ASSERT_NE(nozzles, nullptr);
    auto* tabs = m_page->findChild<QTabWidget*>("tabWidget");
    ASSERT_NE(tabs, nullptr);
    EXPECT_TRUE(tabs->widget(0)->isAncestorOf(nozzles)) << "the button is on the page's first tab";
    // Element 2 of the resolution document is 720 dpi, its patterns "p720".
    SetParamValue("print.resolution", 2);
    for (const int config : {0, 1, 5, 7, 11, 12, 13, 15}) {
        SCOPED_TRACE("print.config " + std::to_string(config));
        SetParamValue("print.config", config);
        // The page is refreshed after each change of configuration, so that the click prints under
        // the new one. The pattern number and file must come out the same for all eight.
        m_page->Refresh();
        nozzles->click();
        const PatternPrint print = Only();
        EXPECT_EQ(print.number, 1001u);
        EXPECT_EQ(print.file, shipped);
    }
}

} // namespace
