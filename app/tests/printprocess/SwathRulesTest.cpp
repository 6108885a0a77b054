// The rules a board thread applies to every swath: the column margin, the
// length with the print mode's reserve, the Y feed of image and pattern
// prints, the head-type column table and the Y offsets of the print start.

#include "PrintProcessEnv.h"

#include "testsupport/MessageCapture.h"

namespace {

using namespace printprocess;

// WidenSwath changes the span in place and returns how many columns its start moved, which is 0
// when start equals stop. The end nearer zero moves down by at most 128 and stops at 0, while the
// far end gains the full 128. So 60 to 900 becomes 0 to 1028 and returns 60, whereas the reverse
// swath 900 to 50 starts 128 columns further out and returns 128. The next swath's positions widen
// by the same rule but add nothing to the return value, as the rows with start and stop both 0
// show.
TEST(SwathRules, WideningMovesPositionsAndDataByUpTo128Columns)
{
    struct Case {
        const char* what;
        EkSwathSpan in;
        EkSwathSpan out;
        int64_t columnsBack;
    };
    const Case cases[] = {
        {"forward from 60", {60, 900, 0, 0}, {0, 1028, 0, 0}, 60},
        {"forward from 300", {300, 900, 0, 0}, {172, 1028, 0, 0}, 128},
        {"forward from 128", {128, 129, 0, 0}, {0, 257, 0, 0}, 128},
        {"reverse to 50", {900, 50, 0, 0}, {1028, 0, 0, 0}, 128},
        {"reverse to 500", {900, 500, 0, 0}, {1028, 372, 0, 0}, 128},
        {"start equals stop", {500, 500, 0, 0}, {500, 500, 0, 0}, 0},
        {"next forward", {0, 0, 100, 900}, {0, 0, 0, 1028}, 0},
        {"next forward from 200", {0, 0, 200, 900}, {0, 0, 72, 1028}, 0},
        {"next reverse", {0, 0, 900, 100}, {0, 0, 1028, 0}, 0},
        {"next reverse to 300", {0, 0, 900, 300}, {0, 0, 1028, 172}, 0},
        {"next equal", {0, 0, 40, 40}, {0, 0, 40, 40}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EkSwathSpan span = c.in;
        EXPECT_EQ(WidenSwath(span), c.columnsBack);
        EXPECT_EQ(span.start, c.out.start);
        EXPECT_EQ(span.stop, c.out.stop);
        EXPECT_EQ(span.nextStart, c.out.nextStart);
        EXPECT_EQ(span.nextStop, c.out.nextStop);
    }
}

// The size is rounded up to a multiple of 320, then head types with a reserve add (reserve - 128)
// columns of their column bytes. With a reserve of 200 that is 72 columns, so type 11 at size 1
// gives 320 + 72 * 420 = 30560. Types 13, 18 and 20 multiply the reserve by the head count as
// well; types 6, 8 and 11 do not, although their rows pass two heads.
TEST(SwathRules, LengthIsRoundedTo320AndCarriesTheReserveOfItsHeadType)
{
    struct Case {
        int headType;
        int64_t size;
        int64_t reserve;
        int heads;
        int64_t length;
    };
    const Case cases[] = {
        {0, 1, 200, 2, 320},        // any other head type: the rounded size
        {0, 320, 200, 2, 320},
        {0, 321, 200, 2, 640},
        {12, 700, 200, 2, 960},
        {0, 0, 200, 2, 0},          // no data, no length
        {11, 0, 200, 2, 0},
        {11, 1, 200, 2, 320 + 72 * 420},
        {8, 1, 200, 2, 320 + 72 * 256},
        {6, 1, 200, 2, 320 + 72 * 320},
        {18, 1, 200, 2, 320 + 2 * 72 * 708},
        {20, 1, 200, 3, 320 + 3 * 72 * 708},
        {13, 1, 200, 2, 320 + 2 * 72 * 420},
        {11, 64000, 100, 2, 64000 - 28 * 420}, // fewer reserve slices than the margin
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("head type " + std::to_string(c.headType) + " size " + std::to_string(c.size));
        // Starts at -1, a value no row expects, so a call that returned true without writing the
        // length would fail the comparison.
        int64_t length = -1;
        EXPECT_TRUE(SwathLengthWithReserve(c.headType, c.size, c.reserve, c.heads, length));
        EXPECT_EQ(length, c.length);
    }
    // A reserve that takes more than the swath has would be sent as a huge
    // unsigned length.
    int64_t length = 0;
    // The reserve of 0 leaves the whole 128-column margin to be taken off: 320 - 128 * 420 is
    // -53440 for type 11, and 320 - 2 * 128 * 708 is -180928 for type 18. The function reports
    // this by returning false.
    EXPECT_FALSE(SwathLengthWithReserve(11, 320, 0, 2, length));
    EXPECT_FALSE(SwathLengthWithReserve(18, 320, 0, 2, length));
}

// The board threads' own table first; a head type it leaves out has the
// natural column of the head-data formatter (10: 664, 15: 800, 17: 2,
// 19: 708, 21: 1,660, 22: 664, 10000: 800); a type neither knows has none.
TEST(SwathRules, TheHeadTypeTableGivesTheColumnBytesOfEveryKnownHeadAndZeroElse)
{
    const std::pair<int, int> table[] = {{0, 360}, {2, 800}, {4, 320}, {6, 320}, {7, 664}, {8, 256},
                                         {11, 420}, {12, 400}, {13, 420}, {14, 256}, {18, 708}, {20, 708},
                                         {10, 664}, {15, 800}, {17, 2}, {19, 708}, {21, 1660}, {22, 664},
                                         {10000, 800},
                                         {1, 0}, {3, 0}, {16, 0}, {23, 0}, {9999, 0}, {10001, 0}, {-1, 0}};
    BuildHeadTypeColumnTable();
    BuildHeadTypeColumnTable(); // built once; a second call changes nothing
    for (const auto& [type, bytes] : table)
        EXPECT_EQ(GetHeadTypeColumnBytes(type), bytes) << "head type " << type;
}

// The step is stepDots * alignStep / ydpi, rounded to the nearest whole number: 300 * 2400 / 600 =
// 1200. The lower limit applies to the dots, not to the resulting steps, so 9 dots give 0 although
// they would come to 36 steps.
TEST(SwathRules, ImageStepIsRoundedAndIgnoresFeedsBelowTenDots)
{
    struct Case {
        int64_t stepDots;
        int alignStep;
        uint32_t ydpi;
        uint32_t step;
    };
    const Case cases[] = {
        {9, 2400, 600, 0},     // below 10 dots: no feed
        {0, 2400, 600, 0},
        {10, 600, 600, 10},
        {300, 2400, 600, 1200},
        {100, 1000, 600, 167}, // 166.67 + 0.5
        {301, 1000, 600, 502}, // 501.67 + 0.5
        {299, 1000, 600, 498}, // 498.33 + 0.5
        {100, 2400, 0, 0},     // no resolution: no division
    };
    for (const Case& c : cases)
        EXPECT_EQ(NormalSwathStep(c.stepDots, c.alignStep, c.ydpi), c.step)
            << c.stepDots << " dots at " << c.alignStep << " steps/inch, YDPI " << c.ydpi;
}

// The order number counts from 1, and 0 means no feed. An ordinary kind converts its list entry
// from dots to steps: 600 dots at 600 per inch and 1000 steps per inch give 1000. Kinds 3004 and
// 3005 use the distance from head n to the next head instead, made of the offset difference, the
// vertical space difference and a fixed 35.56 mm.
TEST(SwathRules, PatternStepFollowsTheListAndTheHeadSpacingOfKinds3004And3005)
{
    testsupport::MessageCapture log;
    EkPrintPro::SetPatternStepDots({600, 300, 0});
    // Four heads, two ink groups each: head k's first group at 10 k mm.
    const std::vector<double> off = {0, 0, 10, 10, 20, 20, 30, 30};
    // Three entries for four heads, on purpose: the step from the third head to the fourth has no
    // second vertical space, so that part drops out and the offsets alone count.
    const std::vector<int16_t> vs = {0, 60, 120};
    struct Case {
        const char* what;
        unsigned n;
        int kind;
        uint32_t step;
    };
    const Case cases[] = {
        {"order 0", 0, 1001, 0},
        {"first list value", 1, 1001, 1000},
        {"second list value", 2, 1001, 500},
        {"a zero in the list", 3, 1001, 0},
        {"past the list", 4, 1001, 0},
        {"3004 first head: 10 mm + 60 dots + 35.56 mm", 1, 3004, 1893},
        {"3005 second head: 10 mm + 60 dots + 35.56 mm", 2, 3005, 1893},
        {"3004 third head, past vert space: 10 + 35.56 mm", 3, 3004, 1793},
        {"3004 past the heads: the list", 4, 3004, 0},
        {"3004 order 0", 0, 3004, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatternSwathStep(c.n, 1000, 600, c.kind, 4, off, vs), c.step) << c.what;
    EXPECT_TRUE(log.Has(QtDebugMsg, "swathorder = 1, newstep = 1000,  newStepDots = 600"));

    // Heads whose offsets fall back by more than the fixed distance feed 0.
    const std::vector<double> falling = {100, 100, 0, 0};
    // The next head lies 100 mm back, so 0 - 100 + 35.56 = -64.44 mm. A negative distance has to
    // become 0 because the step is unsigned.
    EXPECT_EQ(PatternSwathStep(1, 1000, 600, 3004, 2, falling, {}), 0u);
    // An offset list shorter than the heads reads 0 past its end.
    EXPECT_EQ(PatternSwathStep(1, 1000, 600, 3004, 4, {}, {}), 1400u); // 35.56 mm
    // The list is static state of EkPrintPro and outlives the test, so it is emptied here to keep
    // it from reaching later tests.
    EkPrintPro::SetPatternStepDots({});
}

// The functions tested here take no mode argument: they read the current swath job and the
// parameters, so a test installs both before it calls them.
class SwathOffsets : public ::testing::Test {
protected:
    void SetUp() override { m_env.SetUp(true); }
    void TearDown() override { m_env.TearDown(); }

    // Installs a job whose start and loop modes are the same. `off` holds two ink group offsets a
    // head in mm, so head k's first group is at index 2k; `coverDots` holds one row a head.
    static void UseStartMode(int heads, int passY, std::vector<double> off, int cover = 1024,
                             std::vector<std::vector<int>> coverDots = {})
    {
        EkSwathJob job;
        job.startMode.loaded = true;
        job.startMode.headCount = heads;
        job.startMode.passYDPI = passY;
        job.startMode.inkGroupYOffset = std::move(off);
        job.startMode.inkGroupYCoverRange = cover;
        job.startMode.headCoverDots = std::move(coverDots);
        job.loopMode = job.startMode;
        SetSwathJob(job);
    }

    PrintProcessEnv m_env;
};

// Bit k of the selection stands for head k, whose offset is its first ink group's plus its
// vertical space converted from dots to mm. For 0b0110, head 1 gives 2 + 2.54 = 4.54 mm and head 2
// gives 3 + 5.08 = 8.08 mm, so the result is 4.54.
TEST_F(SwathOffsets, SelectedHeadsGiveTheSmallestOffset)
{
    UseStartMode(4, 300, {1, 1, 2, 2, 3, 3, 4, 4});
    DefineInt16List("align.vert.space", {0, 30, 60, 90});
    struct Case {
        int sel;
        double mm;
    };
    const Case cases[] = {
        {0, 0.0},
        {0b0001, 1.0},
        {0b0100, 3 + 60 * 25.4 / 300},
        {0b0110, 2 + 30 * 25.4 / 300},
        {0b1111, 1.0},
        {0b110000, 0.0}, // heads the mode does not have
    };
    for (const Case& c : cases) {
        DefineParam("print.head.sel", QVariant(c.sel));
        EXPECT_NEAR(GetYoffsetWhenSelectHead(), c.mm, 1e-9) << "selection " << c.sel;
    }
}

TEST_F(SwathOffsets, SelectionBeyondTheVerticalSpacesOrWithoutResolutionGivesZeroWithoutReadingPastThem)
{
    testsupport::MessageCapture log;
    UseStartMode(4, 300, {1, 1, 2, 2, 3, 3, 4, 4});
    DefineInt16List("align.vert.space", {0, 30});
    // Head 3 is within the mode's four heads but past the two vertical spaces, so the result is 0
    // rather than its ink group offset of 4 mm.
    DefineParam("print.head.sel", QVariant(0b1000));
    EXPECT_EQ(GetYoffsetWhenSelectHead(), 0.0);
    UseStartMode(4, 0, {1, 1, 2, 2});
    DefineParam("print.head.sel", QVariant(1));
    EXPECT_EQ(GetYoffsetWhenSelectHead(), 0.0);
    UseStartMode(0, 300, {1, 1, 2, 2});
    EXPECT_EQ(GetYoffsetWhenSelectHead(), 0.0);
    EXPECT_TRUE(log.Has(QtDebugMsg, "  headSel value=1 "));
}

// The span runs from the lowest to the highest of four positions, two for each of heads 0 and 1. A
// head's second position lies above its first by the cover range less the first entry of its cover
// row; the 5 in head 0's row plays no part. Here the lowest is e0 = 1 mm and the highest g1 =
// 87.17 mm, which gives about 86.17 mm.
TEST_F(SwathOffsets, WhiteOrderSpanCoversTheFirstTwoHeads)
{
    UseStartMode(4, 300, {1, 1, 2, 2, 3, 3, 4, 4}, 1024, {{24, 5}, {48}});
    DefineInt16List("align.vert.space", {0, 30, 60, 90});
    const double e0 = 1, e1 = (1024 - 24) * 25.4 / 300 + e0;
    const double g0 = 30 * 25.4 / 300 + 2, g1 = (1024 - 48) * 25.4 / 300 + g0;
    EXPECT_NEAR(GetWhiteOrderYSpan(), std::max({e0, e1, g0, g1}) - std::min({e0, e1, g0, g1}), 1e-9);
    // Missing cover rows count as 0.
    UseStartMode(4, 300, {1, 1, 2, 2, 3, 3, 4, 4}, 1024, {});
    // With nothing taken off the cover range, head 1's far position is 86.70 + 4.54 = 91.24 mm,
    // and the span down to head 0's 1 mm is about 90.24 mm.
    EXPECT_NEAR(GetWhiteOrderYSpan(), (1024 * 25.4 / 300 + 2 + 30 * 25.4 / 300) - 1, 1e-9);
    // One vertical space is too few.
    DefineInt16List("align.vert.space", {0});
    EXPECT_EQ(GetWhiteOrderYSpan(), 0.0);
}

// calcPatternStep is given no Y resolution. The expected steps correspond to 600 dots per inch:
// 600 * 2400 / 600 = 2400 and 7 * 2400 / 600 = 28.
TEST_F(SwathOffsets, PatternStepOfTheCurrentHeaderHandsBackTheListValue)
{
    EkPrintPro::SetPatternStepDots({600, 7});
    unsigned dots = 99;
    EXPECT_EQ(calcPatternStep(1, 2400, dots), 2400u);
    EXPECT_EQ(dots, 600u);
    EXPECT_EQ(calcPatternStep(2, 2400, dots), 28u); // 28.0 + 0.5
    EXPECT_EQ(dots, 7u);
    // Set back to 99 because the call before left 7 in it; otherwise the check below could not
    // tell an untouched value from a written one.
    dots = 99;
    EXPECT_EQ(calcPatternStep(3, 2400, dots), 0u);
    EXPECT_EQ(dots, 99u) << "past the list nothing is handed back";
    EkPrintPro::SetPatternStepDots({});
}

} // namespace
