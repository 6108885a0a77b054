// Soft templates: the dithered ramps, the overlap classes of the single
// template, and the soft zone an image job gets.
#include "RecordFixture.h"

#include "EkSoftTemplate.h"
#include "testsupport/MessageCapture.h"

#include <cstdlib>

namespace recordtest {
namespace {

// Bytes in a template row. At four 2-bit pixels a byte this makes 320 columns, and the soft zone
// tests expect the same 80 in the log lines and byte counts.
constexpr int kRow = 80;
constexpr int kWidth = kRow * 4;

// The leftmost pixel sits in the top two bits of its byte. Column 5 is in byte 1 at position 1, so
// the shift is 6 - 2 = 4. Returns 0 to 3.
int Pixel(const uint8_t* buffer, int row, int column)
{
    const uint8_t b = buffer[row * kRow + column / 4];
    return (b >> (6 - 2 * (column % 4))) & 3;
}

// Share of the row's 320 pixels that have the value 3, from 0 to 1.
double RowDensity(const uint8_t* buffer, int row)
{
    int printed = 0;
    for (int c = 0; c < kWidth; ++c)
        printed += Pixel(buffer, row, c) == 3;
    return static_cast<double>(printed) / kWidth;
}

// Mean over the rows from "from" up to but not including "to"; the range must hold at least one
// row, or the division is by zero.
double Density(const uint8_t* buffer, int from, int to)
{
    double sum = 0;
    for (int r = from; r < to; ++r)
        sum += RowDensity(buffer, r);
    return sum / (to - from);
}

// Every pixel is 3 or 0, and the second buffer prints exactly where the
// first does not.
void ExpectComplementary(const uint8_t* first, const uint8_t* second, int rows)
{
    // No common bit and no missing bit together mean that each byte is the bitwise inverse of its
    // partner, as 0xC3 is of 0x3C. A failed ASSERT leaves this helper, not the calling test.
    for (int i = 0; i < rows * kRow; ++i) {
        ASSERT_EQ(first[i] & second[i], 0) << "byte " << i;
        ASSERT_EQ(first[i] | second[i], 0xff) << "byte " << i;
    }
}

// In every column, each class of two or more rows (rows a period apart)
// prints exactly one of its rows.
void ExpectOneRowPerClass(const uint8_t* buffer, int softRows, int coverRows)
{
    // Rows k, k + period, k + 2 * period and so on form class k. With 6 soft rows of 10 the period
    // is 4: class 0 is rows 0, 4 and 8, class 2 is rows 2 and 6. With no soft rows the period
    // equals the cover, each class has a single row and nothing is checked.
    const int period = coverRows - softRows;
    for (int k = 0; k < period; ++k) {
        if (k + period >= coverRows)
            continue; // a class of one row
        for (int c = 0; c < kWidth; ++c) {
            int printed = 0;
            for (int i = k; i < coverRows; i += period)
                printed += Pixel(buffer, i, c) == 3;
            ASSERT_EQ(printed, 1) << "class " << k << " column " << c << " (soft " << softRows << " of "
                                  << coverRows << ")";
        }
    }
}

struct Pair {
    std::vector<uint8_t> first;
    std::vector<uint8_t> second;
};

// Both buffers start as 0xAA, which is pixel value 2 throughout. A byte left unwritten in both
// would share bits and fail ExpectComplementary.
Pair MakePair(unsigned seed, int rows, bool curve)
{
    Pair p{std::vector<uint8_t>(static_cast<size_t>(rows) * kRow, 0xAA),
           std::vector<uint8_t>(static_cast<size_t>(rows) * kRow, 0xAA)};
    // Seeded right before the call, so the noise depends on the seed alone and not on which tests
    // ran earlier.
    std::srand(seed);
    MakeSoftenTemplatePair(rows, kRow, p.first.data(), p.second.data(), 0, 100, curve);
    return p;
}

// Densities are averaged over bands of 20 rows, 6400 pixels, to smooth the noise. A straight ramp
// over 200 rows would give about 0.05, 0.5 and 0.95 in the three bands, and the limits leave room
// for the dither and for the curve.
TEST(SoftTemplatePair, RampsFromSparseToFullAndTheSecondIsTheComplement)
{
    for (bool curve : {false, true}) {
        SCOPED_TRACE(curve ? "normal curve" : "straight");
        const int rows = 200;
        const Pair p = MakePair(11, rows, curve);
        ExpectComplementary(p.first.data(), p.second.data(), rows);
        const double top = Density(p.first.data(), 0, 20);
        const double middle = Density(p.first.data(), 90, 110);
        const double bottom = Density(p.first.data(), 180, 200);
        EXPECT_LT(top, 0.15);
        EXPECT_GT(middle, 0.35);
        EXPECT_LT(middle, 0.65);
        EXPECT_GT(bottom, 0.85);
        EXPECT_GT(RowDensity(p.first.data(), rows - 1), 0.9);
    }
    // The normal curve stays low longer at the top than the straight ramp.
    EXPECT_LT(Density(MakePair(3, 200, true).first.data(), 20, 50),
              Density(MakePair(3, 200, false).first.data(), 20, 50));
}

// Equal seeds must give equal bytes and another seed different ones, which shows that the noise
// follows std::srand.
TEST(SoftTemplatePair, NoiseComesFromTheSessionGenerator)
{
    const Pair a = MakePair(42, 60, false);
    const Pair b = MakePair(42, 60, false);
    const Pair c = MakePair(43, 60, false);
    EXPECT_EQ(a.first, b.first);
    EXPECT_NE(a.first, c.first);
}

// One byte stands in for each buffer, since a zero or negative row count must write nothing; any
// write to it would change the 0x5A.
TEST(SoftTemplatePair, NothingForNoRows)
{
    uint8_t first = 0x5A;
    uint8_t second = 0x5A;
    MakeSoftenTemplatePair(0, kRow, &first, &second, 0, 100, true);
    MakeSoftenTemplatePair(-3, kRow, &first, &second, 0, 100, true);
    EXPECT_EQ(first, 0x5A);
    EXPECT_EQ(second, 0x5A);
}

TEST(SoftTemplate, EachClassPrintsOneRowPerColumn)
{
    struct Case {
        int softRows;
        int coverRows;
    };
    // Classes of five rows; of three and two rows; of one and two rows; one
    // soft row; no soft rows; all rows soft.
    const Case cases[] = {{800, 1000}, {6, 10}, {7, 10}, {1, 40}, {0, 40}, {40, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.softRows << " of " << c.coverRows);
        // Filled with pixel value 2, which the check below rejects, so a pixel the template leaves
        // unwritten is found.
        std::vector<uint8_t> buffer(static_cast<size_t>(c.coverRows) * kRow, 0xAA);
        std::srand(5);
        MakeSoftenTemplate(c.softRows, kRow, c.coverRows, buffer.data(), 1.0);
        for (uint8_t b : buffer) {
            for (int shift = 0; shift < 8; shift += 2) {
                const int pixel = (b >> shift) & 3;
                ASSERT_TRUE(pixel == 0 || pixel == 3);
            }
        }
        // With all rows soft the period is 0 and there are no classes, so only the pixel values
        // are checked.
        if (c.softRows < c.coverRows)
            ExpectOneRowPerClass(buffer.data(), c.softRows, c.coverRows);
    }
}

TEST(SoftTemplate, RampsUpAtTheTopAndSharesTheOverlap)
{
    // 800 soft rows of 1000: the period is 200 rows. Around row 400 the
    // rising edge stands at a half and the rows above it in its class take
    // a quarter, which leaves a quarter.
    std::vector<uint8_t> buffer(1000 * kRow);
    std::srand(9);
    MakeSoftenTemplate(800, kRow, 1000, buffer.data(), 1.0);
    // A straight rise over 800 rows reaches 40 / 800 = 0.05 at row 40, so the mean of the first 40
    // rows is about half that.
    EXPECT_LT(Density(buffer.data(), 0, 40), 0.05);
    EXPECT_NEAR(Density(buffer.data(), 380, 420), 0.25, 0.05);
    // Row 200 is the second of its class: the edge stands at 200 / 800 = 0.25 and row 0 above it
    // takes almost nothing, so nearly the whole quarter is left for it.
    EXPECT_NEAR(Density(buffer.data(), 180, 220), 0.25, 0.05);
}

// ---- the soft zone of an image job ---------------------------------------------

class SoftZone : public RecordTest {
protected:
    // Keeps the buffers next to the record, whose template pointers lead into them.
    struct Result {
        std::unique_ptr<BandweaveInputParams> record;
        std::vector<std::unique_ptr<uint8_t[]>> buffers;
    };

    // Runs only the soft zone step on a fresh record, not the whole filling. The mode is written
    // and loaded again first, so a test's edits to it and its print.config count. A null coverDots
    // stands for no overlap between heads.
    Result Make(const int* coverDots = nullptr)
    {
        WriteDocuments();
        EXPECT_TRUE(EkPrintMod::GetInstance()->Load(false));
        Result r{std::unique_ptr<BandweaveInputParams>(new BandweaveInputParams()), {}};
        // What the print mode gave before the soft zone is decided.
        r.record->softenDots = 7;
        r.record->softenTempBytes = 560;
        // 1 is a marker no real cover in these tests has, so any write to the field shows.
        r.record->inkGroupYCoverRange = 1;
        static const int kNone[EkPrintPro::kHeadCoverDotsCount] = {};
        std::srand(1);
        pro.SetSoftTempletDots(*r.record, r.buffers, coverDots != nullptr ? coverDots : kNone);
        return r;
    }
};

TEST_F(SoftZone, ModesAndLevels)
{
    struct Case {
        const char* name;
        int type;
        int level;
        int customPercent;
        int cover;
        int split;
        int rows;         // soft rows, 0: nothing made
        int buffers;
        const char* log;  // null: no log line
    };
    // The expected rows fit two rules. Up to 100 percent they are range * percent / 200, rounded
    // down: 1280 * 67 / 200 = 428.8 gives 428, and the result is a pair. For the single overlap
    // template the period is range / (2 * percent / 100) and the other rows are soft: 1000 at 250
    // percent has a period of 200 and 800 soft rows, 900 at 150 percent a period of 300 and 600
    // soft rows.
    const Case cases[] = {
        {"straight ramp, level 1", 0, 1, 0, 1280, 0, 428, 2,
         "SetSoftTempletDots==> ink cover_range:1280, head_count:2, softenDots:428, bytesPerLine:80, "
         "inkGroupCoverRange:1280, softenPercent:67, softenMode:0"},
        {"normal curve, level 2", 1, 2, 0, 1000, 0, 165, 2, nullptr},
        {"overlap template, level 0", 2, 0, 0, 1000, 0, 800, 1,
         "SetSoftTempletDots==> ink cover_range:1000, head_count:2, softenDots:800, bytesPerLine:80, "
         "inkGroupCoverRange:1000, softenPercent:250, softenMode:2"},
        {"overlap template, level 1", 2, 1, 0, 1000, 0, 750, 1, nullptr},
        {"round bottle halves the range", 0, 0, 0, 1280, 1, 320, 2,
         "SetSoftTempletDots==> ink cover_range:640, head_count:2, softenDots:320, bytesPerLine:80, "
         "inkGroupCoverRange:640, softenPercent:100, softenMode:0"},
        {"custom 40 percent", 3, 0, 40, 1000, 0, 200, 2, nullptr},
        {"custom 150 percent", 3, 0, 150, 900, 0, 600, 1, nullptr},
        {"custom 0 percent", 3, 0, 0, 1000, 0, 0, 0, nullptr},
        {"custom with level 3 logs but makes nothing", 3, 3, 40, 1000, 0, 0, 0,
         "SetSoftTempletDots==> ink cover_range:1000, head_count:2, softenDots:200, bytesPerLine:80, "
         "inkGroupCoverRange:1000, softenPercent:40, softenMode:3"},
        {"level 3", 0, 3, 0, 1000, 0, 0, 0, nullptr},
        {"level 3, overlap template", 2, 3, 0, 1000, 0, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from the defaults, so that no parameter or mode edit is carried over
        // from the case before.
        SetUp();
        DefineParam("print.soft.type", c.type);
        DefineParam("print.soft.level", c.level);
        DefineParam("soft.custom.percent", c.customPercent);
        DefineParam("round.bottle.split", c.split);
        mode["inkGroupYCoverRange"] = c.cover;
        // Created after SetUp and the parameter changes, so the log holds what loading the mode
        // and making the zone say.
        testsupport::MessageCapture log;
        const Result r = Make();
        const auto& rec = *r.record;
        ASSERT_EQ(r.buffers.size(), static_cast<size_t>(c.buffers));
        bool logged = false;
        for (const auto& m : log.Messages())
            logged = logged || m.second.rfind("SetSoftTempletDots==>", 0) == 0;
        if (c.log != nullptr) {
            EXPECT_TRUE(log.Has(QtDebugMsg, c.log));
        }
        // A case that makes nothing and names no log text must not print the line at all; one that
        // makes buffers must print it even where the text is not spelled out.
        EXPECT_EQ(logged, c.buffers > 0 || c.log != nullptr);
        EXPECT_EQ(rec.inkGroupYCoverRange, 1); // only overlapping heads change the cover
        // When nothing is made, the values Make put in beforehand must survive.
        if (c.buffers == 0) {
            EXPECT_EQ(rec.pTopSoftenTemp, nullptr);
            EXPECT_EQ(rec.pBottomSoftenTemp, nullptr);
            EXPECT_EQ(rec.softenDots, 7);
            EXPECT_EQ(rec.softenTempBytes, 560);
            continue;
        }
        EXPECT_EQ(rec.softenDots, c.rows);
        EXPECT_EQ(rec.pTopSoftenTemp, r.buffers[0].get());
        if (c.buffers == 2) {
            // A pair holds just the soft rows: 428 rows take 428 * 80 = 34240 bytes.
            EXPECT_EQ(rec.softenTempBytes, c.rows * kRow);
            EXPECT_EQ(rec.pBottomSoftenTemp, r.buffers[1].get());
            ExpectComplementary(rec.pTopSoftenTemp, rec.pBottomSoftenTemp, c.rows);
        } else {
            const int range = c.cover >> (c.split == 1 ? 1 : 0);
            // The single template spans the whole range, not just its soft rows: 900 rows take
            // 72000 bytes although 600 are soft.
            EXPECT_EQ(rec.softenTempBytes, range * kRow);
            EXPECT_EQ(rec.pBottomSoftenTemp, nullptr);
            ExpectOneRowPerClass(rec.pTopSoftenTemp, c.rows, range);
        }
    }
}

// A cover range past 21,474,836 rows overflowed the soft rows' int product:
// within a head that tall the rows are right; a range taller than its head
// makes nothing and says why.
TEST_F(SoftZone, TallCoverRangesNeitherOverflowNorPassTheHead)
{
    // 21474837 * 100 is 2147483700, just above the largest 32-bit int, 2147483647. The right
    // answer is half the range rounded down, 10737418. Level 3 keeps the test light, because a
    // template of that many rows at 80 bytes would take about 859 MB.
    DefineParam("print.soft.type", 3);
    DefineParam("print.soft.level", 3); // logs the rows, makes nothing
    DefineParam("soft.custom.percent", 100);
    mode["headHeight"] = 21474837;
    mode["inkGroupYCoverRange"] = 21474837;
    {
        testsupport::MessageCapture log;
        const Result r = Make();
        EXPECT_TRUE(r.buffers.empty());
        EXPECT_TRUE(log.Has(QtDebugMsg, "SetSoftTempletDots==> ink cover_range:21474837, head_count:2, "
                                        "softenDots:10737418, bytesPerLine:80, inkGroupCoverRange:21474837, "
                                        "softenPercent:100, softenMode:3"));
    }
    // Brings headHeight back to 1280, so the same range is now taller than the head. Level 0 would
    // otherwise make templates, so the empty buffers come from the refusal.
    SetUp();
    DefineParam("print.soft.type", 0);
    DefineParam("print.soft.level", 0);
    mode["inkGroupYCoverRange"] = 21474837;
    testsupport::MessageCapture log;
    const Result r = Make();
    EXPECT_TRUE(r.buffers.empty());
    EXPECT_EQ(r.record->pTopSoftenTemp, nullptr);
    EXPECT_EQ(r.record->softenDots, 7);
    EXPECT_TRUE(log.Has(QtCriticalMsg, "ERRO--inkGroupYCoverRange=21474837 headHeight=1280"));
}

// Three overlaps of 100, 200 and 300 rows are used, and the rest of the cover array is zero. With
// print.head.sel at its default 0 all heads count: 1280 - 600 = 680.
TEST_F(SoftZone, OverlappingHeadsShrinkTheCover)
{
    UseOverlappingHeads();
    SetTempParamValue("tmp.board.head.count", 3);
    const int cover[EkPrintPro::kHeadCoverDotsCount] = {100, 200, 300};
    {
        // Every head: the overlaps are taken off the whole range.
        const Result r = Make(cover);
        EXPECT_EQ(r.record->inkGroupYCoverRange, 1280 - 600);
    }
    // 6 is binary 110, which selects heads 1 and 2 counted from 0. Their parts add up to 1080 +
    // 980 = 2060, more than the whole-range result, since each selected head brings its own
    // height.
    DefineParam("print.head.sel", 6);
    testsupport::MessageCapture log;
    const Result r = Make(cover);
    // Heads 1 and 2: a head's height less its overlap each.
    EXPECT_EQ(r.record->inkGroupYCoverRange, (1280 - 200) + (1280 - 300));
    EXPECT_TRUE(log.Has(QtDebugMsg, "headSelect: '00000000000000000000000000000110'"));
}

// Splits 1 to 3 halve the factor each time, while 0, 4 and -1 give 1.0. The expected values are
// powers of two and exact in binary, so plain equality works. There is no fixture here, so the
// overlay flag is set explicitly.
TEST(RoundBottle, SplitFactor)
{
    const std::pair<int, double> splits[] = {{0, 1.0}, {1, 0.5}, {2, 0.25}, {3, 0.125}, {4, 1.0}, {-1, 1.0}};
    SetTempParamValue("tmp.head.overlay", 0);
    for (const auto& s : splits) {
        DefineParam("round.bottle.split", s.first);
        EXPECT_EQ(EkPrintPro::GetRoundBottleSplitFactor(), s.second) << s.first;
    }
    // With overlapping heads the split has no effect: 2 gives 1.0 instead of 0.25. The flag stays
    // set after this test and is cleared by RecordTest::SetUp.
    SetTempParamValue("tmp.head.overlay", 1);
    DefineParam("round.bottle.split", 2);
    EXPECT_EQ(EkPrintPro::GetRoundBottleSplitFactor(), 1.0);
}

// Three heads have two seams, and each seam takes a pair of templates, hence four buffers. At seam
// n the top template belongs to head n and its complement is the bottom template of head n + 1, so
// in the overlap each pixel is printed by one of the two heads.
TEST_F(RecordTest, OverlappingHeadsGetSoftenedSeams)
{
    UseOverlappingHeads();
    SetTempParamValue("tmp.board.head.count", 3);
    DefineParam("head.overlap.soft", 1);
    // Overlaps are stored as 16-bit values, one a seam: 40 rows between heads 0 and 1, 50 between
    // heads 1 and 2.
    DefineParam("head.cover.dots", Int16Bytes({40, 50}));
    testsupport::MessageCapture log;
    const Filled f = Fill();
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(log.Has(QtDebugMsg, "head soft is opened..."));
    const auto& r = f.r();
    ASSERT_EQ(f.buffers.size(), 4u);
    const int dots[] = {40, 50};
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(r.headTopSoftenDots[n], dots[n]);
        EXPECT_EQ(r.headTopSoftenTempBytes[n], dots[n] * kRow);
        EXPECT_EQ(r.headBottomSoftenDots[n + 1], dots[n]);
        EXPECT_EQ(r.headBottomSoftenTempBytes[n + 1], dots[n] * kRow);
        ASSERT_NE(r.pHeadTopSoftenTemp[n], nullptr);
        ASSERT_NE(r.pHeadBottomSoftenTemp[n + 1], nullptr);
        ExpectComplementary(r.pHeadTopSoftenTemp[n], r.pHeadBottomSoftenTemp[n + 1], dots[n]);
    }
    // The last head's top and the first head's bottom have no neighbour to share rows with, so
    // they get no template.
    EXPECT_EQ(r.pHeadTopSoftenTemp[2], nullptr);
    EXPECT_EQ(r.pHeadBottomSoftenTemp[0], nullptr);
    // Softened seams keep each head's whole range.
    EXPECT_EQ(r.headColorEffectYCoverRange[0][0], 1280);
    EXPECT_EQ(r.inkGroupYCoverRange, 1280 - 90);
}

} // namespace
} // namespace recordtest
