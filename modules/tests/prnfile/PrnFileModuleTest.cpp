// The PRN-file module through the real module core: loading each head kind,
// the lines it serves under copies, masks and crop (checked byte for byte
// against a pixel-by-pixel model), saving, large files and the method layer.
#include "PrnClient.h"
#include "PrnFixtures.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <limits>

using namespace prntest;

namespace {

class PrnFileTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the core and the
    // folder without checking them again.
    void SetUp() override
    {
        ASSERT_NE(modtest::Core(), nullptr);
        ASSERT_FALSE(m_temp.path().empty());
    }
    std::string Path(const std::string& name) const { return m_temp / name; }

    testsupport::TempFolder m_temp{"prnfile"};
};

// ---- loading -----------------------------------------------------------------

struct LoadCase {
    // Names both the test and its file, so it has to be unique and made of characters googletest
    // allows in a test name.
    const char* name;
    std::uint32_t signature;
    int width, bytesPerLine, colors, xdpi;
    std::size_t cutTo; // 0: the whole file
    bool loads;
};

class PrnLoadTest : public PrnFileTest, public ::testing::WithParamInterface<LoadCase> {};

// The body is written by hand so that it stays the same whatever sizes the head claims; only the
// head, or the cut, decides whether the file loads. ReadLine must agree with Load, which shows
// that a refused file leaves nothing to read.
TEST_P(PrnLoadTest, AcceptsOnlyPlainHeadsWithPositiveSizes)
{
    const LoadCase& c = GetParam();
    Raster r = MakeRaster(16, 3, 2, true);
    r.head.signature = c.signature;
    r.head.width = c.width;
    r.head.bytesPerLine = c.bytesPerLine;
    r.head.colors = static_cast<std::uint16_t>(c.colors);
    r.head.xdpi = c.xdpi;
    Bytes all = HeadBytes(r.head);
    for (int i = 0; i < 6; ++i)
        all.insert(all.end(), 4, static_cast<std::uint8_t>(0x40 + i));
    if (c.cutTo != 0)
        all.resize(c.cutTo);
    const std::string path = Path(std::string(c.name) + ".prn");
    WriteFile(path, all);

    PrnClient prn;
    EXPECT_EQ(prn.Load(path), c.loads);
    std::vector<std::uint8_t> line;
    EXPECT_EQ(prn.ReadLine(0, &line), c.loads);
    if (c.loads) {
        EXPECT_EQ(line, Bytes(4, 0x40));
    }
}

// Each refused case differs from the accepted "plain5555" in one property. "shortHead" cuts the
// file to 47 bytes, one less than the 48-byte head.
INSTANTIATE_TEST_SUITE_P(Heads, PrnLoadTest,
                         ::testing::Values(LoadCase{"plain5555", 0x5555, 16, 4, 2, 300, 0, true},
                                           LoadCase{"fyft", 0x74667966, 16, 4, 2, 300, 0, true},
                                           LoadCase{"byhx", 0x58485942, 16, 4, 2, 300, 0, false},
                                           LoadCase{"qwpz", 0x5A505751, 16, 4, 2, 300, 0, false},
                                           LoadCase{"jsonKind", 0x74667988, 16, 4, 2, 300, 0, false},
                                           LoadCase{"shortHead", 0x5555, 16, 4, 2, 300, 47, false},
                                           LoadCase{"zeroWidth", 0x5555, 0, 4, 2, 300, 0, false},
                                           LoadCase{"negativeLine", 0x5555, 16, -4, 2, 300, 0, false},
                                           LoadCase{"noColours", 0x5555, 16, 4, 0, 300, 0, false},
                                           LoadCase{"zeroDpi", 0x5555, 16, 4, 2, 0, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A path that does not exist is refused before the current file is given up. A file that exists
// but is too short for a head, 20 bytes against 48, is refused after that, so the client ends with
// nothing loaded.
TEST_F(PrnFileTest, MissingPathKeepsTheLoadedFileButABrokenOneDropsIt)
{
    const Raster r = MakeRaster(12, 2, 1, true);
    WritePrn(Path("a.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("a.prn")));
    EXPECT_FALSE(prn.Load(Path("absent.prn")));
    std::vector<std::uint8_t> line;
    ASSERT_TRUE(prn.ReadLine(1, &line));
    EXPECT_EQ(line, r.lines[1]);

    WriteFile(Path("broken.prn"), Bytes(20, 0x55));
    EXPECT_FALSE(prn.Load(Path("broken.prn")));
    EXPECT_FALSE(prn.ReadLine(0, &line));
}

TEST_F(PrnFileTest, HeadWithLinesLongerThanTheFileIsRefused)
{
    // Even with dot counts cached, a line of 2 GiB in a file of a few bytes
    // is never served.
    Raster r = MakeRaster(16, 1, 1, true);
    r.head.bytesPerLine = 0x7FFFFFFF;
    r.head.width = 0x7FFFFFFF;
    Bytes all = HeadBytes(r.head);
    all.resize(all.size() + 64, 0xFF);
    WriteFile(Path("forged.prn"), all);
    // With a count list on disk the load need not read the lines to count dots, so the refusal has
    // to come from comparing the head with the file size.
    WriteFile(Path("forged.prn_dots"), Bytes{'[', ']'});
    PrnClient prn;
    EXPECT_FALSE(prn.Load(Path("forged.prn")));
    std::vector<std::uint8_t> line;
    EXPECT_FALSE(prn.ReadLine(0, &line));
}

// A non-zero head value is reported as it stands, even when the line is far too short for two bits
// a pixel. With 0 the line length decides: it counts as two-bit from width * 2 / 8 bytes, rounded
// down. For 64 pixels that is 16 bytes, so 15 gives 0; for 13 pixels 26 / 8 gives 3, so 3 bytes
// are enough and 2 are not.
TEST_F(PrnFileTest, BitsFollowTheTwoBitRule)
{
    struct Case {
        std::uint16_t bits;
        int width, bytesPerLine;
        std::int32_t expected;
    } cases[] = {{1, 64, 2, 1}, {0, 64, 16, 1}, {0, 64, 15, 0}, {0, 13, 3, 1}, {0, 13, 2, 0}};
    for (const Case& c : cases) {
        Raster r = MakeRaster(c.width, 2, 1, true, c.bytesPerLine);
        r.head.bits = c.bits;
        // Bits and line length together differ in all the cases, so no case overwrites the file of
        // another.
        const std::string path = Path("bits" + std::to_string(c.bits) + "_" + std::to_string(c.bytesPerLine) + ".prn");
        WritePrn(path, r);
        PrnClient prn;
        ASSERT_TRUE(prn.Load(path));
        auto out = PrnClient::Dict();
        ASSERT_TRUE(prn.Call("GetPrnInfo", PrnClient::Dict(), out));
        std::vector<std::int32_t> bits;
        ASSERT_TRUE(out->GetArray("bits", &bits));
        EXPECT_EQ(bits, std::vector<std::int32_t>{c.expected}) << c.width << "/" << c.bytesPerLine;
    }
}

// ---- served lines --------------------------------------------------------------

struct ServeCase {
    const char* name;
    int width, height, colors;
    bool twoBit;
    Settings s;
    // Rows asked for past the served height; ReadLine must still answer there, with what the model
    // gives.
    int extraRows;
};

Settings CopiesX(int n, double padInch)
{
    Settings s;
    s.copyX = n;
    s.padInchX = padInch;
    return s;
}
Settings CopiesY(int n, double padInch)
{
    Settings s;
    s.copyY = n;
    s.padInchY = padInch;
    return s;
}
// Lays a crop over settings made before it. The rectangle is in pixels of the composed image,
// copies and gaps included, not of the file.
Settings Cropped(int x, int y, int w, int h, Settings s = {})
{
    s.crop = true;
    s.cropX = x;
    s.cropY = y;
    s.cropW = w;
    s.cropH = h;
    return s;
}
// Maps a colour index to its percentage; colours left out of the map are served unmasked.
Settings Inked(std::map<int, int> ink, Settings s = {})
{
    s.inkPercent = std::move(ink);
    return s;
}

class PrnServeTest : public PrnFileTest, public ::testing::WithParamInterface<ServeCase> {};

// Compares the module with Expected, an independent model of the same settings, first by head,
// then line by line, then by a whole row of colours.
TEST_P(PrnServeTest, LinesMatchThePixelModel)
{
    const ServeCase& c = GetParam();
    Raster r = MakeRaster(c.width, c.height, c.colors, c.twoBit);
    // At 100 dpi the inch gaps become round pixel counts: 0.03 inch is 3 pixels.
    r.head.xdpi = 100;
    r.head.ydpi = 100;
    const std::string path = Path(std::string(c.name) + ".prn");
    WritePrn(path, r);

    PrnClient prn;
    ASSERT_TRUE(prn.Load(path));
    ASSERT_TRUE(prn.Copies(c.s.copyX, c.s.copyY, c.s.padInchX, c.s.padInchY));
    for (const auto& [colour, percent] : c.s.inkPercent) {
        ASSERT_TRUE(prn.Ink(colour, percent));
    }
    // The crop comes after the copies because its rectangle may reach into the second copy or
    // beyond, which the image holds only once the copies are set.
    if (c.s.crop) {
        ASSERT_TRUE(prn.Crop(c.s.cropX, c.s.cropY, c.s.cropW, c.s.cropH));
    }

    const std::vector<Bytes> expected = Expected(r, c.s, c.extraRows);
    // The head must describe the image without the extra rows, so its sizes are checked against
    // this shorter list and not against expected.
    const std::vector<Bytes> served = Expected(r, c.s);
    // Each row has one line per colour, so the number of lines is height times colours.
    EXPECT_EQ(prn.HeadField("Height") * c.colors, static_cast<std::int64_t>(served.size()));
    EXPECT_EQ(prn.HeadField("BytesPerLine"), static_cast<std::int64_t>(served[0].size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::uint8_t> line;
        ASSERT_TRUE(prn.ReadLine(static_cast<std::int64_t>(i), &line)) << "line " << i;
        ASSERT_EQ(line, expected[i]) << "line " << i;
    }
    std::vector<std::vector<std::uint8_t>> row;
    const std::int64_t lastRow = static_cast<std::int64_t>(served.size()) / c.colors - 1;
    ASSERT_TRUE(prn.ReadRow(lastRow, &row));
    ASSERT_EQ(row.size(), static_cast<std::size_t>(c.colors));
    for (int k = 0; k < c.colors; ++k)
        EXPECT_EQ(row[k], served[static_cast<std::size_t>(lastRow * c.colors + k)]);
}

// With no gap, 21 one-bit pixels put the eight copies at bit offsets 0, 5, 2, 7, 4, 1, 6 and 3,
// which covers the whole byte. "cropOfCopies" has 4 rows, a gap row and 4 rows again, and its crop
// of rows 3 to 7 takes the end of one copy, the gap and the start of the next.
INSTANTIATE_TEST_SUITE_P(
    Settings, PrnServeTest,
    ::testing::Values(
        ServeCase{"plain2bit", 13, 4, 2, true, {}, 4},
        ServeCase{"plain1bit", 21, 4, 2, false, {}, 0},
        // Copy starts at every bit offset of a byte: odd widths, gaps of 0..5.
        ServeCase{"across2bitNoGap", 13, 3, 1, true, CopiesX(4, 0), 0},
        ServeCase{"across2bitGap1", 13, 3, 1, true, CopiesX(4, 0.01), 0},
        ServeCase{"across2bitGap2", 13, 3, 1, true, CopiesX(4, 0.02), 0},
        ServeCase{"across2bitGap3", 14, 3, 1, true, CopiesX(4, 0.03), 0},
        ServeCase{"across1bitGap0", 21, 3, 1, false, CopiesX(8, 0), 0},
        ServeCase{"across1bitGap3", 21, 3, 1, false, CopiesX(8, 0.03), 0},
        ServeCase{"across1bitGap5", 19, 3, 2, false, CopiesX(5, 0.05), 0},
        ServeCase{"acrossAligned", 16, 2, 1, true, CopiesX(3, 0.04), 0},
        ServeCase{"downWithGap", 9, 3, 2, true, CopiesY(2, 0.1), 5},
        ServeCase{"downNoGap", 9, 3, 2, true, CopiesY(3, 0), 3},
        ServeCase{"maskColourOne", 40, 370, 4, true, Inked({{1, 30}}), 0},
        ServeCase{"maskRestartsPerCopy", 30, 5, 4, true, Inked({{1, 50}, {3, 10}}, CopiesY(2, 0.02)), 0},
        ServeCase{"maskWideLine", 1500, 2, 1, true, Inked({{0, 70}}, CopiesX(2, 0.03)), 0},
        ServeCase{"cropAligned", 24, 6, 2, true, Cropped(4, 1, 8, 3), 2},
        ServeCase{"cropOddX", 24, 6, 2, true, Cropped(5, 2, 7, 2), 3},
        ServeCase{"cropOneBit", 40, 5, 1, false, Cropped(9, 0, 17, 5), 1},
        // The served bytes start and end inside tile rows: the mask keeps
        // the file line's byte positions.
        ServeCase{"maskedCropWide", 1600, 3, 2, true, Inked({{1, 30}}, Cropped(1001, 1, 500, 2)), 1},
        ServeCase{"cropOfCopies", 13, 4, 2, true, Cropped(3, 3, 9, 5, CopiesY(2, 0.01)), 0},
        ServeCase{"cropOfCopiesAcross", 13, 4, 1, true, Cropped(10, 0, 25, 4, CopiesX(3, 0.02)), 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A composed line is the file lines plus the gaps, rounded up to whole bytes, and the width
// follows from the bytes. Two lines of 250 bytes and a gap of 0.5 inch at 300 dpi, 150 pixels or
// 37.5 bytes, make 538 bytes, and 538 * 4 gives 2152 pixels, not 2150.
TEST_F(PrnFileTest, CopiesSizeTheComposedHead)
{
    Raster r = MakeRaster(1000, 2, 1, true, 250);
    r.head.xdpi = 300;
    WritePrn(Path("wide.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("wide.prn")));
    ASSERT_TRUE(prn.Copies(2, 1, 0.5, 0));
    EXPECT_EQ(prn.HeadField("BytesPerLine"), 538);
    EXPECT_EQ(prn.HeadField("Width"), 2152);
    // Counts below one act as one copy and negative gaps as none, so the call succeeds and the
    // file's own size comes back.
    ASSERT_TRUE(prn.Copies(0, -3, -1.0, -2.0));
    EXPECT_EQ(prn.HeadField("BytesPerLine"), 250);
    EXPECT_EQ(prn.HeadField("Width"), 1000);
    EXPECT_EQ(prn.HeadField("Height"), 2);
}

TEST_F(PrnFileTest, CopiesSetBeforeALoadFitTheNewFile)
{
    // The second file's lines are wider than the first one's: copies placed
    // by the old composed size would run past the line.
    const Raster narrow = MakeRaster(8, 2, 1, true);
    // Three narrow copies span 24 pixels, less than a single line of this file, so a size kept
    // from the first load would show at once.
    const Raster wide = MakeRaster(37, 3, 1, true);
    WritePrn(Path("narrow.prn"), narrow);
    WritePrn(Path("wide.prn"), wide);
    Settings s = CopiesX(3, 0);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("narrow.prn")));
    ASSERT_TRUE(prn.Copies(3, 1, 0, 0));
    ASSERT_TRUE(prn.Load(Path("wide.prn")));
    const std::vector<Bytes> expected = Expected(wide, s);
    EXPECT_EQ(prn.HeadField("BytesPerLine"), static_cast<std::int64_t>(expected[0].size()));
    for (std::size_t i = 0; i < expected.size(); ++i) {
        std::vector<std::uint8_t> line;
        ASSERT_TRUE(prn.ReadLine(static_cast<std::int64_t>(i), &line));
        EXPECT_EQ(line, expected[i]) << i;
    }
}

// Crop and EnableCrop answer with the crop state, so the return value alone does not tell a
// refused rectangle from an accepted one. The head is therefore checked as well, to see which
// rectangle is in force.
TEST_F(PrnFileTest, RejectedCropKeepsTheCurrentState)
{
    const Raster r = MakeRaster(20, 4, 1, true);
    WritePrn(Path("c.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("c.prn")));
    // Starting at pixel 1, a width of 20 ends at 21 in an image of 20. With no crop on before, the
    // answer is false.
    EXPECT_FALSE(prn.Crop(1, 0, 20, 2)); // one pixel too wide, crop was off
    EXPECT_EQ(prn.HeadField("Width"), 20);
    ASSERT_TRUE(prn.Crop(4, 1, 8, 2));
    // 13 + 8 is again 21, one past the edge; the answer is true only because the crop of 8 by 2 is
    // still in force.
    EXPECT_TRUE(prn.Crop(13, 0, 8, 2));        // refused, but the crop stays on
    EXPECT_TRUE(prn.Crop(-1, 0, 4, 2));        // a corner that would wrap round
    EXPECT_EQ(prn.HeadField("Width"), 8);
    EXPECT_EQ(prn.HeadField("Height"), 2);
    // False is the new state here, not a failure: the full width is back.
    EXPECT_FALSE(prn.EnableCrop(false));
    EXPECT_EQ(prn.HeadField("Width"), 20);
}

// Copies change the composed image under a crop: the crop is taken again on
// it, so that the head served and the lines cut stay one image; a rectangle
// the new image cannot hold ends the crop.
TEST_F(PrnFileTest, CopiesSetUnderACropKeepHeadAndLinesTogether)
{
    Raster r = MakeRaster(13, 4, 2, true);
    r.head.xdpi = 100;
    r.head.ydpi = 100;
    WritePrn(Path("c.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("c.prn")));
    // Takes head, lines and saved file together, because each of them could follow a different
    // image if the crop were not worked out again.
    const auto servedAsTheModelSays = [&](const Settings& s) {
        const std::vector<Bytes> expected = Expected(r, s);
        EXPECT_EQ(prn.HeadField("Height") * 2, static_cast<std::int64_t>(expected.size()));
        EXPECT_EQ(prn.HeadField("BytesPerLine"), static_cast<std::int64_t>(expected[0].size()));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            std::vector<std::uint8_t> line;
            ASSERT_TRUE(prn.ReadLine(static_cast<std::int64_t>(i), &line));
            EXPECT_EQ(line, expected[i]) << i;
        }
        // The saved file holds exactly what its head announces.
        ASSERT_TRUE(prn.Save(Path("out.prn")));
        const Bytes saved = ReadAll(Path("out.prn"));
        // 48 bytes of head, then the lines with nothing between or after them.
        EXPECT_EQ(saved.size(), 48 + expected.size() * expected[0].size());
    };

    // The crop is set first on purpose: the copies then change the image under it, and the
    // rectangle still has to fit and keep its place.
    ASSERT_TRUE(prn.Crop(3, 1, 9, 2));
    ASSERT_TRUE(prn.Copies(3, 1, 0.02, 0));
    EXPECT_EQ(prn.HeadField("Width"), 9);
    servedAsTheModelSays(Cropped(3, 1, 9, 2, CopiesX(3, 0.02)));

    // The rectangle ends at pixel 35. Once the copies go back to one, the image is 13 pixels wide
    // and cannot hold it, so the crop ends.
    ASSERT_TRUE(prn.Crop(20, 0, 15, 4)); // fits the three copies only
    ASSERT_TRUE(prn.Copies(1, 1, 0, 0));
    EXPECT_EQ(prn.HeadField("Width"), 13);
    // The rectangle is not kept for later: switching the crop on again finds none that fits.
    EXPECT_FALSE(prn.EnableCrop(true));
    servedAsTheModelSays(Settings{});
}

// Copies and gaps are refused, changing nothing, when the composed line or
// height does not fit the head's 32-bit fields or a gap is no number.
TEST_F(PrnFileTest, CopiesTheHeadCannotHoldAreRefused)
{
    const Raster r = MakeRaster(13, 4, 1, true); // 4 bytes a line, two bits
    WritePrn(Path("c.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("c.prn")));
    // Two by two copies are the state each refused call must leave: 2 * 4 bytes, 8 * 4 pixels and
    // 2 * 4 rows.
    ASSERT_TRUE(prn.Copies(2, 2, 0, 0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The byte and pixel limits are separate. 600000000 copies of 4 bytes overflow the line length
    // itself, while 134217728 copies need only 536870912 bytes, but four pixels to the byte make
    // 2147483648, one past the largest signed 32-bit value. A gap that is no number is refused
    // even with one copy, where no gap would be used; a negative gap, by contrast, is taken as
    // none.
    const struct {
        const char* why;
        int x, y;
        double padX, padY;
    } refused[] = {
        {"line past 32 bits", 600000000, 1, 0, 0},
        {"width past 32 bits", 134217728, 1, 0, 0},
        {"height past 32 bits", 1, 600000000, 0, 0},
        {"huge gap across", 2, 1, 1e300, 0},
        {"gap across past 32 bits of dots", 2, 1, 1e8, 0},
        {"endless gap down", 1, 2, 0, inf},
        {"no-number gap across", 2, 1, nan, 0},
        {"no-number gap down", 1, 2, 0, nan},
        {"no-number gap without copies", 1, 1, nan, 0},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.why);
        EXPECT_FALSE(prn.Copies(c.x, c.y, c.padX, c.padY));
        EXPECT_EQ(prn.HeadField("BytesPerLine"), 8);
        EXPECT_EQ(prn.HeadField("Width"), 32);
        EXPECT_EQ(prn.HeadField("Height"), 8);
    }
    // The widest composed line the head holds is taken.
    ASSERT_TRUE(prn.Copies(134217727, 1, 0, 0));
    EXPECT_EQ(prn.HeadField("BytesPerLine"), 536870908);
    EXPECT_EQ(prn.HeadField("Width"), 2147483632);

    // Copies kept across a load that the new file's head cannot hold are
    // dropped: the new file is served as it is.
    const Raster wide = MakeRaster(40, 2, 1, true); // 10 bytes a line
    WritePrn(Path("wide.prn"), wide);
    // At 10 bytes a line the kept copies need 1342177270 bytes, which would fit, but 5368709080
    // pixels, which would not. The load must succeed all the same.
    ASSERT_TRUE(prn.Load(Path("wide.prn")));
    EXPECT_EQ(prn.HeadField("BytesPerLine"), 10);
    EXPECT_EQ(prn.HeadField("Width"), 40);
    std::vector<std::uint8_t> line;
    ASSERT_TRUE(prn.ReadLine(1, &line));
    EXPECT_EQ(line, wide.lines[1]);
}

// A head may claim more pixels than its lines hold. A crop of them is
// served, and saved, as wide as the working head says: the pixels past the
// file's line are blank.
TEST_F(PrnFileTest, CropOfPixelsPastTheLineIsServedBlank)
{
    // Built by hand, since the head has to claim 20 two-bit pixels over a line of one byte.
    Raster r;
    r.head.width = 20; // five bytes' worth of pixels
    r.head.bytesPerLine = 1;
    r.head.height = 1;
    r.head.colors = 1;
    r.head.bits = 1;
    r.lines = {Bytes{0xE4}};
    WritePrn(Path("thin.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("thin.prn")));
    // The cut is made in whole bytes and is not shifted. With x = 1 the first byte is still byte
    // 0, so 0xE4 comes out unchanged; with x = 8 the cut starts at byte 2, past the file's line,
    // and every byte is blank.
    const struct {
        int x, width;
        Bytes served;
    } cases[] = {
        {0, 20, {0xE4, 0, 0, 0, 0}},
        {1, 7, {0xE4, 0}}, // whole bytes from the byte of x
        {8, 12, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        ASSERT_TRUE(prn.Crop(c.x, 0, c.width, 1));
        EXPECT_EQ(prn.HeadField("BytesPerLine"), static_cast<std::int64_t>(c.served.size()));
        std::vector<std::uint8_t> line;
        ASSERT_TRUE(prn.ReadLine(0, &line));
        EXPECT_EQ(line, c.served);
        ASSERT_TRUE(prn.Save(Path("out.prn")));
        const Bytes saved = ReadAll(Path("out.prn"));
        // The size is asserted fatally because the next line steps 48 bytes into the buffer.
        ASSERT_EQ(saved.size(), 48 + c.served.size());
        EXPECT_EQ(Bytes(saved.begin() + 48, saved.end()), c.served);
    }
}

// Percentages without a tile, such as 55, and those of zero or less are refused; 100 is accepted
// and means no mask.
TEST_F(PrnFileTest, InkPercentAcceptsOnlyTheTiles)
{
    const Raster r = MakeRaster(16, 2, 2, true);
    WritePrn(Path("i.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("i.prn")));
    EXPECT_FALSE(prn.Ink(0, 55));
    EXPECT_FALSE(prn.Ink(0, 0));
    EXPECT_FALSE(prn.Ink(0, -10));
    EXPECT_TRUE(prn.Ink(0, 100));
    EXPECT_TRUE(prn.Ink(1, 40));
    EXPECT_TRUE(prn.Ink(1, 100)); // removes the mask again
    std::vector<std::uint8_t> line;
    ASSERT_TRUE(prn.ReadLine(1, &line));
    EXPECT_EQ(line, r.lines[1]);
}

TEST_F(PrnFileTest, LineInfoReportsCopiesAndProgress)
{
    Raster r = MakeRaster(8, 4, 1, true);
    r.head.ydpi = 100;
    WritePrn(Path("p.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("p.prn")));
    ASSERT_TRUE(prn.Copies(1, 2, 0, 0.02)); // 100 dpi: gap of 2 rows, height 10
    // One copy and its gap take 6 rows, and the image has 10. Row 5 is in the gap of the first
    // copy: 5/6 of it and 5/10 of the whole. Row 6 starts the second copy. The last row, 9,
    // already counts as finished, so it gives 2 copies and 1 instead of 0.9, and rows past the end
    // give the same.
    struct Case {
        std::int64_t row;
        std::int32_t copy;
        double curr, total;
    } cases[] = {{0, 0, 0, 0}, {5, 0, 5.0 / 6, 0.5}, {6, 1, 0, 0.6}, {9, 2, 1, 1}, {40, 2, 1, 1}};
    for (const Case& c : cases) {
        auto in = PrnClient::Dict(), out = PrnClient::Dict();
        in->SetArray("colorLineNo", std::vector<std::int64_t>{c.row});
        ASSERT_TRUE(prn.Call("GetLineInfo", in, out));
        std::vector<std::int64_t> lineNo;
        std::vector<std::int32_t> curr, total;
        std::vector<double> currP, totalP;
        ASSERT_TRUE(out->GetArray("colorLineNo", &lineNo) && out->GetArray("currCopy", &curr) &&
                    out->GetArray("totalCopy", &total) && out->GetArray("currProgress", &currP) &&
                    out->GetArray("totalProgress", &totalP));
        // The row comes back as it was asked for, even 40, which is past the end.
        EXPECT_EQ(lineNo[0], c.row);
        EXPECT_EQ(curr[0], c.copy) << c.row;
        EXPECT_EQ(total[0], 2);
        EXPECT_DOUBLE_EQ(currP[0], c.curr) << c.row;
        EXPECT_DOUBLE_EQ(totalP[0], c.total) << c.row;
    }
}

// ---- saving ---------------------------------------------------------------------

TEST_F(PrnFileTest, SavedFileIsThePlainFileOfTheServedImage)
{
    Raster r = MakeRaster(13, 5, 2, true);
    r.head.xdpi = 100;
    r.head.ydpi = 100;
    r.head.signature = 0x74667966;
    WritePrn(Path("src.prn"), r);
    // The composed image is 5 + 1 + 5 rows high. The crop of rows 2 to 7 takes three rows of the
    // first copy, the gap and two rows of the second, so copies, gaps, mask and crop all show in
    // the saved bytes.
    const Settings s = Cropped(3, 2, 19, 6, Inked({{1, 60}}, [] {
                                   Settings c = CopiesX(2, 0.03);
                                   c.copyY = 2;
                                   c.padInchY = 0.01;
                                   return c;
                               }()));
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("src.prn")));
    ASSERT_TRUE(prn.Copies(s.copyX, s.copyY, s.padInchX, s.padInchY));
    ASSERT_TRUE(prn.Ink(1, 60));
    ASSERT_TRUE(prn.Crop(s.cropX, s.cropY, s.cropW, s.cropH));
    ASSERT_TRUE(prn.Save(Path("out.prn")));

    const std::vector<Bytes> expected = Expected(r, s);
    // Only the two sizes and the line length change in the saved head; signature, resolution and
    // the other fields are those of the source.
    Head h = r.head;
    h.width = s.cropW;
    h.height = s.cropH;
    h.bytesPerLine = static_cast<std::int32_t>(expected[0].size());
    Bytes want = HeadBytes(h);
    for (const Bytes& l : expected)
        want.insert(want.end(), l.begin(), l.end());
    EXPECT_EQ(ReadAll(Path("out.prn")), want);

    // And it reads back as a stream of its own.
    PrnClient again;
    ASSERT_TRUE(again.Load(Path("out.prn")));
    std::vector<std::uint8_t> line;
    ASSERT_TRUE(again.ReadLine(3, &line));
    EXPECT_EQ(line, expected[3]);
}

// Lines are read from the loaded file while saving, so writing over it would destroy the source.
// The copies make the output differ from the source, so that an overwrite would be noticed.
TEST_F(PrnFileTest, SaveRefusesTheLoadedFileAndMissingFolders)
{
    const Raster r = MakeRaster(16, 3, 1, true);
    WritePrn(Path("self.prn"), r);
    const Bytes before = ReadAll(Path("self.prn"));
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("self.prn")));
    ASSERT_TRUE(prn.Copies(2, 1, 0, 0));
    EXPECT_FALSE(prn.Save(Path("self.prn")));
    // The same file under another spelling: comparing the path text alone would not catch it.
    EXPECT_FALSE(prn.Save(m_temp.path() + "/./self.prn"));
    EXPECT_EQ(ReadAll(Path("self.prn")), before);
    std::vector<std::uint8_t> line;
    EXPECT_TRUE(prn.ReadLine(2, &line));

    EXPECT_FALSE(prn.Save(Path("no/such/folder/x.prn")));
    // A refused save does not create the folders of its path either.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
}

TEST_F(PrnFileTest, FailedSaveRemovesThePartFile)
{
    // The head promises more rows than the file holds: the save fails on a
    // read and leaves nothing behind.
    Raster r = MakeRaster(16, 4, 1, true);
    // Two of four lines are written. Load accepts this, as the head itself is sound, and the save
    // fails only when it reaches the third line.
    Bytes all = HeadBytes(r.head);
    for (int i = 0; i < 2; ++i)
        all.insert(all.end(), r.lines[i].begin(), r.lines[i].end());
    WriteFile(Path("short.prn"), all);
    WriteFile(Path("short.prn_dots"), Bytes{'[', ']'}); // skip the count
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("short.prn")));
    EXPECT_FALSE(prn.Save(Path("part.prn")));
    EXPECT_FALSE(std::filesystem::exists(Path("part.prn")));
}

// ---- large files ---------------------------------------------------------------

TEST_F(PrnFileTest, FilesOfTwoGibibytesAndMoreReadTheRightLines)
{
    Raster r;
    r.head.width = 16384;
    r.head.bytesPerLine = 4096;
    r.head.colors = 1;
    r.head.height = 530000; // 2,170,880,048 bytes: past the signed 32-bit range
    const std::uint64_t size = 48 + std::uint64_t(530000) * 4096;
    const std::string path = Path("big.prn");
    {
        std::ofstream out(path, std::ios::binary);
        const Bytes head = HeadBytes(r.head);
        out.write(reinterpret_cast<const char*>(head.data()), 48);
    }
    std::error_code ec;
    // Growing the file leaves the new part reading as zeros, mostly without taking disk space;
    // where the file system cannot do it, the test is skipped, not failed.
    std::filesystem::resize_file(path, size, ec);
    if (ec)
        GTEST_SKIP() << "no room for a sparse file of 2 GiB here: " << ec.message();
    const auto mark = [&](std::uint64_t row, std::uint8_t value) {
        // Opened for reading and writing, because output mode alone would cut the file to nothing.
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(static_cast<std::streamoff>(48 + row * 4096));
        const Bytes line(4096, value);
        f.write(reinterpret_cast<const char*>(line.data()), 4096);
    };
    // This line starts at byte 2147491888, which a signed 32-bit offset would turn into a negative
    // number.
    mark(524290, 0xA5); // just past 2 GiB
    mark(529999, 0x3C); // the last line
    mark(1, 0x11);
    // Counting 2 GiB of zeros proves nothing here; the cache stands in.
    WriteFile(Path("big.prn_dots"), Bytes{'[', ']'});

    PrnClient prn;
    ASSERT_TRUE(prn.Load(path));
    auto out = PrnClient::Dict();
    ASSERT_TRUE(prn.Call("GetPrnInfo", PrnClient::Dict(), out));
    std::vector<std::int64_t> fileSize;
    ASSERT_TRUE(out->GetArray("fileSize", &fileSize));
    EXPECT_EQ(fileSize[0], static_cast<std::int64_t>(size));
    struct Case {
        std::int64_t line;
        std::uint8_t value;
    } cases[] = {{524290, 0xA5}, {529999, 0x3C}, {1, 0x11}, {524289, 0x00}};
    for (const Case& c : cases) {
        std::vector<std::uint8_t> line;
        ASSERT_TRUE(prn.ReadLine(c.line, &line)) << c.line;
        EXPECT_EQ(line, Bytes(4096, c.value)) << c.line;
    }
}

// ---- the method layer ------------------------------------------------------------

TEST_F(PrnFileTest, MethodsRefuseMissingOrMistypedKeys)
{
    const Raster r = MakeRaster(16, 3, 1, true);
    WritePrn(Path("m.prn"), r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("m.prn")));
    auto out = PrnClient::Dict();

    // The key is there but holds a 32-bit value, where ReadLine takes an array of 64-bit ones; no
    // conversion is made, and no lineBuffer is left in the output.
    auto in = PrnClient::Dict();
    in->SetValue("lineNo", std::int32_t{0});
    EXPECT_FALSE(prn.Call("ReadLine", in, out));
    EXPECT_FALSE(out->Get()->Exists("lineBuffer"));
    EXPECT_FALSE(prn.Call("ReadLine", PrnClient::Dict(), out));
    EXPECT_FALSE(prn.Call("LoadFile", PrnClient::Dict(), out));
    EXPECT_FALSE(prn.Call("SaveFile", PrnClient::Dict(), out));
    EXPECT_FALSE(prn.Call("NoSuchMethod", PrnClient::Dict(), out));
    EXPECT_FALSE(prn.Call("SetInkPercent", PrnClient::Dict(), out));

    auto copies = PrnClient::Dict();
    copies->SetValue("copyX", 2);
    // Both counts are required, while the paddings may be left out.
    EXPECT_FALSE(prn.Call("SetCopysXY", copies, out));
    copies->SetValue("copyY", 1);
    ASSERT_TRUE(prn.Call("SetCopysXY", copies, out)); // no padding keys: no gaps
    EXPECT_EQ(prn.HeadField("BytesPerLine"), 8);

    ASSERT_TRUE(prn.Crop(0, 0, 16, 2));
    auto empty = PrnClient::Dict();
    // An array without elements holds no value to use. Since false could also mean that the crop
    // was switched off, the height is checked too: 2 is the crop, 3 would be the file.
    empty->SetArray("bEnable", std::vector<std::uint8_t>{});
    EXPECT_FALSE(prn.Call("EnableCropArea", empty, out));
    EXPECT_EQ(prn.HeadField("Height"), 2);
    auto crop = PrnClient::Dict();
    crop->SetValue("x", 0);
    // A crop is on at this point, so false here comes from the missing keys and not from the crop
    // state.
    EXPECT_FALSE(prn.Call("SetCropArea", crop, out));
}

TEST_F(PrnFileTest, InfoAndHeadKeys)
{
    Raster r = MakeRaster(13, 3, 2, true);
    r.head.pass = 7;
    r.head.reserved0 = -5;
    r.head.reserved1 = 9;
    r.head.paperWidth = 44;
    WritePrn(Path("k.prn"), r);
    // An empty list of counts keeps the dot count keys out of the answer, so the key list below is
    // complete without them.
    WriteFile(Path("k.prn_dots"), Bytes{'[', ']'}); // a stream without counts
    PrnClient prn;
    EXPECT_FALSE(prn.Call("GetPrnInfo", PrnClient::Dict(), PrnClient::Dict())); // nothing loaded
    ASSERT_TRUE(prn.Load(Path("k.prn")));
    auto out = PrnClient::Dict();
    ASSERT_TRUE(prn.Call("GetPrnInfo", PrnClient::Dict(), out));
    std::vector<std::string> keys;
    IEkModDict::ReadStringD2 reader(&keys);
    ASSERT_TRUE(out->Get()->Keys(&reader));
    // The comparison is ordered, so it fixes both which keys are served and their sequence.
    EXPECT_EQ(keys, (std::vector<std::string>{"bits", "bytesPerLine", "colors", "filePath", "fileSize", "height",
                                              "width", "xDpi", "yDpi"}));

    auto head = PrnClient::Dict();
    ASSERT_TRUE(prn.Call("GetPrnHead", PrnClient::Dict(), head));
    std::vector<std::int32_t> reserved, pass, sig;
    std::vector<std::int16_t> colors;
    ASSERT_TRUE(head->GetArray("Reserved", &reserved) && head->GetArray("Pass", &pass) &&
                head->GetArray("Signature", &sig) && head->GetArray("Colors", &colors));
    // The two reserved head fields are served as one array, and a negative value keeps its sign.
    EXPECT_EQ(reserved, (std::vector<std::int32_t>{-5, 9}));
    EXPECT_EQ(pass[0], 7);
    EXPECT_EQ(sig[0], 0x5555);
    EXPECT_EQ(colors[0], 2);
    EXPECT_EQ(prn.HeadField("PaperWidth"), 44);

    EXPECT_TRUE(prn.Call("Close"));
    EXPECT_FALSE(prn.Call("GetPrnInfo", PrnClient::Dict(), PrnClient::Dict()));
    std::vector<std::uint8_t> line;
    EXPECT_FALSE(prn.ReadLine(0, &line));
}

// The inner block ends the first client, which gives its instance back to the core before the
// second one asks. Neither the file nor the copies may come along: kept copies would give a height
// of 9 and 12 bytes a line instead of 3 and 4.
TEST_F(PrnFileTest, PooledInstanceComesBackEmpty)
{
    const Raster r = MakeRaster(16, 3, 1, true);
    WritePrn(Path("pool.prn"), r);
    {
        PrnClient prn;
        ASSERT_TRUE(prn.Load(Path("pool.prn")));
        ASSERT_TRUE(prn.Copies(3, 3, 0, 0));
    }
    PrnClient again;
    std::vector<std::uint8_t> line;
    EXPECT_FALSE(again.ReadLine(0, &line));
    ASSERT_TRUE(again.Load(Path("pool.prn")));
    EXPECT_EQ(again.HeadField("Height"), 3);
    EXPECT_EQ(again.HeadField("BytesPerLine"), 4);
}

} // namespace

namespace {

TEST(PrnFileModuleInfo, DescribesTheModule)
{
    ASSERT_NE(modtest::Core(), nullptr);
    char buf[2048];
    // Goes in as the room in buf and comes back as the length of the text, which the string below
    // is built from.
    std::size_t len = sizeof buf;
    ASSERT_TRUE(modtest::Core()->GetModuleInfo("prn.file", buf, &len));
    const nlohmann::json info = nlohmann::json::parse(std::string(buf, len));
    EXPECT_EQ(info["uid"], "prn.file");
    EXPECT_EQ(info["title"], "Prn文件处理模块");
    EXPECT_EQ(info["version"], "1.0.0");
    EXPECT_EQ(info["build"], "Fri May 17 09:33:15 2024");
    EXPECT_EQ(info["interface_id"], "EK.MODULE.IF-2024");
    EXPECT_EQ(info["interface_version"], "0.4.0-20240117");
    PrnClient prn;
    ASSERT_NE(prn.instance(), nullptr);
    EXPECT_STREQ(prn.instance()->Uid(), "prn.file");
}

} // namespace
