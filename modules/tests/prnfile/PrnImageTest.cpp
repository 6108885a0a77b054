// Dot counts with their cache file and PNG previews of the PRN-file module,
// through the module core; previews are decoded and compared pixel by pixel.
#include "PrnClient.h"
#include "PrnFixtures.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>
#include <lodepng.h>
#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <filesystem>

using namespace prntest;
namespace fs = std::filesystem;

namespace {

struct Counts {
    std::vector<std::int64_t> small, middle, large;
};

// The counts as the test works them out from the raster's pixels.
Counts Reference(const Raster& r)
{
    const int C = r.head.colors;
    Counts c{std::vector<std::int64_t>(C), std::vector<std::int64_t>(C), std::vector<std::int64_t>(C)};
    const std::int64_t pixels = std::min<std::int64_t>(r.head.width, std::int64_t(r.head.bytesPerLine) * r.perByte());
    for (std::size_t i = 0; i < r.lines.size(); ++i)
        for (std::int64_t x = 0; x < pixels; ++x) {
            const int level = PixelAt(r.lines[i], x, r.twoBit());
            auto* v = level == 1 ? &c.small : level == 2 ? &c.middle : level == 3 ? &c.large : nullptr;
            if (v != nullptr)
                ++(*v)[i % C];
        }
    return c;
}

Counts InfoCounts(PrnClient& prn)
{
    auto out = PrnClient::Dict();
    EXPECT_TRUE(prn.Call("GetPrnInfo", PrnClient::Dict(), out));
    Counts c;
    out->GetArray("colorsDots.smallDots", &c.small);
    out->GetArray("colorsDots.middleDots", &c.middle);
    out->GetArray("colorsDots.largeDots", &c.large);
    return c;
}

bool operator==(const Counts& a, const Counts& b)
{
    return a.small == b.small && a.middle == b.middle && a.large == b.large;
}

std::string Preview(PrnClient& prn)
{
    auto out = PrnClient::Dict();
    std::string path;
    if (prn.Call("GetPreviewFile", PrnClient::Dict(), out))
        out->GetString("filePath", &path);
    return path;
}

struct Picture {
    unsigned width = 0, height = 0;
    std::vector<unsigned char> rgba;
    std::array<int, 4> At(unsigned x, unsigned y) const
    {
        const std::size_t i = (std::size_t(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

Picture Decode(const std::string& path)
{
    Picture p;
    const unsigned error = lodepng::decode(p.rgba, p.width, p.height, path);
    EXPECT_EQ(error, 0u) << lodepng_error_text(error);
    return p;
}

// The preview colour the test expects, from the levels of Y, M, C, K.
std::array<int, 4> Colour(int y, int m, int c, int k)
{
    if (y == 0 && m == 0 && c == 0 && k == 0)
        return {0, 0, 0, 0};
    const int pct[4] = {0, 33, 66, 100};
    const auto channel = [&](int ink) { return 255 * (100 - pct[ink]) * (100 - pct[k]) / 10000; };
    return {channel(c), channel(m), channel(y), 255};
}

class PrnImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(modtest::Core(), nullptr);
        ASSERT_FALSE(m_temp.path().empty());
    }
    std::string Path(const std::string& name) const { return m_temp / name; }

    testsupport::TempFolder m_temp{"prnimage"};
};

// ---- dot counts --------------------------------------------------------------

TEST_F(PrnImageTest, CountsDotsPerColourAndLevelAndCachesThem)
{
    struct Case {
        const char* name;
        int width, height, colors;
        bool twoBit;
        std::int32_t bytesPerLine;
    } cases[] = {
        {"two13", 13, 5, 4, true, -1},
        {"one21", 21, 4, 2, false, -1},
        {"twoPadded", 10, 3, 1, true, 6},  // bytes past the width hold dots that do not count
        {"oneShort", 100, 3, 2, false, 5}, // the head claims more pixels than a line holds
    };
    for (const Case& c : cases) {
        const Raster r = MakeRaster(c.width, c.height, c.colors, c.twoBit, c.bytesPerLine);
        const std::string path = Path(std::string(c.name) + ".prn");
        WritePrn(path, r);
        PrnClient prn;
        ASSERT_TRUE(prn.Load(path)) << c.name;
        const Counts want = Reference(r);
        EXPECT_TRUE(InfoCounts(prn) == want) << c.name;

        const nlohmann::json cache = nlohmann::json::parse(ReadAll(Path(std::string(c.name) + ".prn_dots")));
        ASSERT_EQ(cache.size(), static_cast<std::size_t>(c.colors));
        for (int k = 0; k < c.colors; ++k) {
            EXPECT_EQ(cache[k]["smallDots"].get<std::int64_t>(), want.small[k]);
            EXPECT_EQ(cache[k]["middleDots"].get<std::int64_t>(), want.middle[k]);
            EXPECT_EQ(cache[k]["largeDots"].get<std::int64_t>(), want.large[k]);
        }
    }
}

TEST_F(PrnImageTest, CountsAreTheFilesOwnWhatEverWasSetBeforeTheLoad)
{
    const Raster first = MakeRaster(8, 2, 1, true);
    const Raster second = MakeRaster(29, 7, 2, true);
    WritePrn(Path("first.prn"), first);
    WritePrn(Path("second.prn"), second);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(Path("first.prn")));
    ASSERT_TRUE(prn.Copies(3, 2, 0, 0));
    ASSERT_TRUE(prn.Crop(1, 1, 20, 2));
    ASSERT_TRUE(prn.Ink(1, 10));
    ASSERT_TRUE(prn.Load(Path("second.prn")));
    EXPECT_TRUE(InfoCounts(prn) == Reference(second));
    // The settings still hold for what is served.
    EXPECT_EQ(prn.HeadField("Width"), 20);
    EXPECT_EQ(prn.HeadField("Height"), 2);
    std::vector<std::uint8_t> line;
    ASSERT_TRUE(prn.ReadLine(3, &line));
    Settings settings;
    settings.copyX = 3;
    settings.copyY = 2;
    settings.inkPercent = {{1, 10}};
    settings.crop = true;
    settings.cropX = settings.cropY = 1;
    settings.cropW = 20;
    settings.cropH = 2;
    EXPECT_EQ(line, Expected(second, settings)[3]);

    // The cache beside the file holds the file's own counts too: a later
    // load without any setting takes them as they stand.
    PrnClient later;
    ASSERT_TRUE(later.Load(Path("second.prn")));
    EXPECT_TRUE(InfoCounts(later) == Reference(second));
}

// A file of several megabytes is counted by several readers at once, each
// over its own run of lines: the runs meet inside the rows (three colours,
// odd line length) and the counts are still the file's. A raster cut short
// anywhere fails the load and leaves no cache behind.
TEST_F(PrnImageTest, LargeFileCountedInRunsGivesTheFilesCounts)
{
    const Raster r = MakeRaster(4949, 900, 3, true);
    const std::string path = Path("large.prn");
    WritePrn(path, r);
    {
        PrnClient prn;
        ASSERT_TRUE(prn.Load(path));
        EXPECT_TRUE(InfoCounts(prn) == Reference(r));
    }
    const Bytes whole = ReadAll(path);
    for (const std::size_t cut : {std::size_t{1}, whole.size() / 2}) {
        const std::string shortPath = Path("short" + std::to_string(cut) + ".prn");
        WriteFile(shortPath, Bytes(whole.begin(), whole.end() - static_cast<std::ptrdiff_t>(cut)));
        PrnClient prn;
        EXPECT_FALSE(prn.Load(shortPath)) << cut;
        EXPECT_FALSE(std::filesystem::exists(Path("short" + std::to_string(cut) + ".prn_dots"))) << cut;
    }
}

TEST_F(PrnImageTest, CacheIsTakenAsItStandsAndRebuiltWhenItDoesNotDecode)
{
    const Raster r = MakeRaster(12, 3, 4, true);
    WritePrn(Path("job.prn"), r);
    // Two colours' counts for a four-colour file, with a member of its own.
    WriteFile(Path("job.prn_dots"),
              [] {
                  const std::string t = R"([ {"smallDots": 1, "middleDots": 2, "largeDots": 3, "note": "x"},
                                              {"smallDots": 4, "middleDots": 5, "largeDots": 6} ])";
                  return Bytes(t.begin(), t.end());
              }());
    {
        PrnClient prn;
        ASSERT_TRUE(prn.Load(Path("job.prn")));
        EXPECT_TRUE(InfoCounts(prn) == (Counts{{1, 4}, {2, 5}, {3, 6}}));
    }
    struct Broken {
        const char* text;
    } broken[] = {{"{}"}, {"[{\"smallDots\": 1, \"middleDots\": 2}]"}, {"[{\"smallDots\": 1.5, \"middleDots\": 2, \"largeDots\": 3}]"},
                  {"[{\"smallDots\": -1, \"middleDots\": 2, \"largeDots\": 3}]"},
                  {"[{\"smallDots\": 1, \"middleDots\": 2, \"largeDots\": 18446744073709551615}]"},
                  {"[1, 2]"}, {"[{\"smallDots\": 1,"}};
    for (const Broken& b : broken) {
        const std::string t = b.text;
        WriteFile(Path("job.prn_dots"), Bytes(t.begin(), t.end()));
        PrnClient prn;
        ASSERT_TRUE(prn.Load(Path("job.prn")));
        EXPECT_TRUE(InfoCounts(prn) == Reference(r)) << b.text;
        EXPECT_EQ(nlohmann::json::parse(ReadAll(Path("job.prn_dots"))).size(), 4u) << b.text;
    }
}

TEST_F(PrnImageTest, CacheAndPreviewNamesFollowTheExtensionRule)
{
    const Raster r = MakeRaster(8, 2, 1, true);
    struct Case {
        const char* source;
        const char* cache;
        const char* png;
    } cases[] = {{"job.prn", "job.prn_dots", "job.png"},
                 {"job", "job.prn_dots", "job.png"},
                 {"a.b.prn", "a.b.prn_dots", "a.b.png"},
                 {".hidden", ".hidden.prn_dots", ".hidden.png"}};
    for (const Case& c : cases) {
        fs::create_directories(Path(c.source) + "_dir");
        const std::string folder = Path(c.source) + "_dir/";
        WritePrn(folder + c.source, r);
        PrnClient prn;
        ASSERT_TRUE(prn.Load(folder + c.source));
        EXPECT_TRUE(fs::exists(folder + c.cache)) << c.source;
        EXPECT_EQ(Preview(prn), folder + c.png) << c.source;
    }
}

// ---- previews -------------------------------------------------------------------

TEST_F(PrnImageTest, PreviewDecodesToTheInkColours)
{
    for (const bool twoBit : {true, false}) {
        Raster r = MakeRaster(twoBit ? 37 : 45, 6, 4, twoBit);
        // Row 0 spells the fixed cases out: pixel 0 only K at the top level,
        // pixel 1 only C at the top level, pixel 2 only C at level 1, pixel 3
        // no ink.
        for (int c = 0; c < 4; ++c)
            std::fill(r.lines[c].begin(), r.lines[c].end(), 0);
        const int top = twoBit ? 3 : 1;
        SetPixel(r.lines[3], 0, top, twoBit);
        SetPixel(r.lines[2], 1, top, twoBit);
        SetPixel(r.lines[2], 2, 1, twoBit);
        const std::string path = Path(twoBit ? "two.prn" : "one.prn");
        WritePrn(path, r);
        PrnClient prn;
        ASSERT_TRUE(prn.Load(path));
        const std::string png = Preview(prn);
        ASSERT_FALSE(png.empty());
        const Picture p = Decode(png);
        ASSERT_EQ(p.width, static_cast<unsigned>(r.head.width));
        ASSERT_EQ(p.height, 6u);
        if (twoBit) {
            EXPECT_EQ(p.At(0, 0), (std::array<int, 4>{0, 0, 0, 255}));
            EXPECT_EQ(p.At(1, 0), (std::array<int, 4>{0, 255, 255, 255}));
            EXPECT_EQ(p.At(2, 0), (std::array<int, 4>{170, 255, 255, 255}));
        } else {
            // One bit: a dot counts as the lowest level.
            EXPECT_EQ(p.At(0, 0), (std::array<int, 4>{170, 170, 170, 255}));
            EXPECT_EQ(p.At(1, 0), (std::array<int, 4>{170, 255, 255, 255}));
        }
        EXPECT_EQ(p.At(3, 0), (std::array<int, 4>{0, 0, 0, 0}));
        for (unsigned y = 0; y < p.height; ++y)
            for (unsigned x = 0; x < p.width; ++x) {
                int lv[4];
                for (int c = 0; c < 4; ++c)
                    lv[c] = PixelAt(r.lines[y * 4 + c], x, twoBit);
                ASSERT_EQ(p.At(x, y), Colour(lv[0], lv[1], lv[2], lv[3])) << x << "," << y;
            }
        EXPECT_EQ(fs::last_write_time(png), fs::last_write_time(path));
    }
}

TEST_F(PrnImageTest, LargeSourcesArePreviewedEveryStepThRowAndByte)
{
    struct Case {
        int width, height, bytesPerLine;
        unsigned pngWidth, pngHeight;
    } cases[] = {
        {6000, 1000, 1500, 2000, 334}, // step 3: every third byte of four pixels
        {2000, 2000, 500, 2000, 2000}, // step 1
        {2001, 10, 501, 2001, 10},     // step 1 (2001 / 2000 is 1)
        {1001, 3, 251, 1001, 3},
    };
    for (const Case& c : cases) {
        const Raster r = MakeRaster(c.width, c.height, 1, true, c.bytesPerLine);
        const std::string path = Path("large" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".prn");
        WritePrn(path, r);
        PrnClient prn;
        ASSERT_TRUE(prn.Load(path));
        const Picture p = Decode(Preview(prn));
        EXPECT_EQ(p.width, c.pngWidth) << c.width;
        ASSERT_EQ(p.height, c.pngHeight) << c.width;
        const int step = c.pngWidth == 2000 && c.width == 6000 ? 3 : 1;
        // A pixel of the picture is source pixel (byte b * step, pixel k) of
        // row y * step; only Y is inked, so blue tells the level.
        for (unsigned y = 0; y < p.height; y += 97)
            for (unsigned x = 0; x < p.width; x += 13) {
                const std::int64_t srcX = std::int64_t(x / 4) * step * 4 + x % 4;
                const int level = PixelAt(r.lines[y * step], srcX, true);
                ASSERT_EQ(p.At(x, y), Colour(level, 0, 0, 0)) << x << "," << y;
            }
    }
}

TEST_F(PrnImageTest, UnchangedSourceKeepsItsPreviewAndATouchedOneIsRenderedAgain)
{
    const Raster r = MakeRaster(20, 4, 2, true);
    const std::string path = Path("JOB.PRN");
    WritePrn(path, r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(path));
    const std::string png = Preview(prn);
    ASSERT_EQ(png, Path("JOB.png"));
    const Bytes rendered = ReadAll(png);

    // A marker with the source's time stamp proves the second call only reused it.
    WriteFile(png, Bytes{'m', 'a', 'r', 'k'});
    fs::last_write_time(png, fs::last_write_time(path));
    EXPECT_EQ(Preview(prn), png);
    EXPECT_EQ(ReadAll(png), (Bytes{'m', 'a', 'r', 'k'}));

    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(Preview(prn), png);
    EXPECT_EQ(ReadAll(png), rendered);
}

TEST_F(PrnImageTest, OtherExtensionsAreAlwaysRendered)
{
    const Raster r = MakeRaster(20, 4, 1, true);
    const std::string path = Path("job.bin");
    WritePrn(path, r);
    PrnClient prn;
    ASSERT_TRUE(prn.Load(path));
    const std::string png = Preview(prn);
    ASSERT_EQ(png, Path("job.png"));
    WriteFile(png, Bytes{'m'});
    fs::last_write_time(png, fs::last_write_time(path));
    EXPECT_EQ(Preview(prn), png);
    EXPECT_EQ(Decode(png).width, 20u);
}

TEST_F(PrnImageTest, StreamWithCopiesHasNoPreview)
{
    const Raster r = MakeRaster(20, 4, 1, true);
    WritePrn(Path("copies.prn"), r);
    PrnClient prn;
    EXPECT_EQ(Preview(prn), ""); // nothing loaded
    ASSERT_TRUE(prn.Load(Path("copies.prn")));
    ASSERT_TRUE(prn.Copies(2, 1, 0, 0));
    EXPECT_EQ(Preview(prn), "");
    EXPECT_FALSE(fs::exists(Path("copies.png")));
}

} // namespace
