// The image build driven directly: a small pattern to exact raster bytes,
// the resolution and width rules, colour maps, texts, and what outside
// input the build refuses.

#include "PrnAlignFixture.h"
#include "PrnAlignImage.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include "ModuleTestCore.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;
using Lines = std::vector<std::vector<std::uint8_t>>;

// True once the module log of this test program holds the text; the logger
// writes on its own thread, so this waits for it up to a deadline.
bool ModuleLogHas(const std::string& text)
{
    // A steady clock, so a change of the system time cannot shorten or stretch the wait. A text
    // that never appears costs the full 20 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::error_code ec;
        // With the error code given, a log folder that does not exist yet yields an empty loop
        // instead of an exception, and the next round looks again.
        for (const auto& e : std::filesystem::directory_iterator(modtest::WorkFolder() + "/log", ec))
            if (prnalignfx::ReadAll(e.path().string()).find(text) != std::string::npos)
                return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

// Works on sImp itself without the module core, so tests can set its colour map and look at items,
// rasters and counts. Tests with several cases swap in a new sImp for each case and give each its
// own file name.
class PatternBuild : public ::testing::Test {
protected:
    // Writes the pattern and the snippet a.pra under cross/720x600 of the
    // resource root, then builds "pattern.json" (the build opens ".eka").
    bool Build(const json& pattern, const std::string& name = "pattern")
    {
        prnalignfx::WriteText(temp / (name + ".eka"), pattern.dump());
        prnalignfx::WriteText(temp / "res/cross/720x600/a.pra", prnalignfx::SnippetBytes(prnalignfx::SnippetA()));
        // Set on every call, so Build runs at 720 x 600 whatever was there before; a test of other
        // resolutions has to call InitAlignFile itself. The colour map is not touched and may be
        // set beforehand.
        imp.variables["print.pass.xDpi"] = "720";
        imp.variables["print.pass.yDpi"] = "600";
        imp.variables["align.resource.dir"] = temp / "res";
        return imp.InitAlignFile(temp / (name + ".json"));
    }

    // Lists the items of one output colour in the order the build placed them. It uses find
    // because the object is const here; a colour without items gives an empty list.
    std::vector<std::string> RipFiles(int color) const
    {
        std::vector<std::string> names;
        const auto it = imp.alignFile.Items.find(color);
        if (it != imp.alignFile.Items.end())
            for (const auto& item : it->second)
                names.push_back(item.ripFile);
        return names;
    }

    testsupport::TempFolder temp{"prnalign-build"};
    PrnAlignFile::sImp imp;
};

// Pins the whole chain on an image small enough to check by hand: head, steps, saved bytes, dot
// counts and the cache file.
TEST_F(PatternBuild, SmallPatternBuildsToExactRasterBytes)
{
    ASSERT_TRUE(Build(prnalignfx::BasePattern()));

    const tagMTPrintJobProperty& h = imp.head;
    EXPECT_EQ(h.Signature, ekprn::kPrnSignatureFyft);
    EXPECT_EQ(h.XDPI, 720);
    EXPECT_EQ(h.YDPI, 600);
    // Three bytes of four dots each make the width of 12.
    EXPECT_EQ(h.BytesPerLine, 3);
    EXPECT_EQ(h.Height, 4);
    EXPECT_EQ(h.Width, 12);
    EXPECT_EQ(h.Colors, 2);
    EXPECT_EQ(h.Bits, 1);
    // The info keeps the name as it was passed in, although the file opened has the extension
    // .eka.
    EXPECT_EQ(imp.info.filePath, temp / "pattern.json");
    EXPECT_EQ(imp.info.bits, 1);
    // Xmm(1) at 720 dpi is 28.35 dots; the empty step keeps its value.
    EXPECT_EQ(imp.alignFile.Header.DirStep[1], (std::vector<std::int32_t>{28, 5}));
    // The build puts an entry of its own into the map that carries the caller's variables. With
    // two colours it reads 1, so it must not be taken for the head's Colors.
    EXPECT_EQ(imp.variables["ColorCount"], "1");

    // Stream row 0 is the image's bottom row; lines are written unmirrored.
    const Lines expected{
        {0x00, 0x00, 0x00}, {0x00, 0x00, 0x1B}, // image row 3: the formula item at byte 2, cut at the edge
        {0x00, 0x80, 0x01}, {0x00, 0x00, 0x00}, // image row 2
        {0x00, 0x1B, 0xFF}, {0x80, 0x01, 0x00}, // image row 1
        {0x00, 0x00, 0x00}, {0x1B, 0xFF, 0x00}, // image row 0: X -3 lands on byte 0
    };
    const std::string out = temp / "saved.prn";
    ASSERT_TRUE(imp.SaveFile(out));
    // The file starts with the head exactly as it lies in memory, so a change to the struct's
    // layout changes the file format. The lines follow with the colours of a row next to each
    // other, 48 + 8 x 3 = 72 bytes in all.
    std::string want(reinterpret_cast<const char*>(&imp.head), sizeof imp.head);
    for (const auto& line : expected)
        want.append(line.begin(), line.end());
    EXPECT_EQ(prnalignfx::ReadAll(out), want);

    ASSERT_EQ(imp.info.colorsDots.size(), 2u);
    // a.pra holds levels 0 1 2 3 | 3 3 3 3 / 2 0 0 0 | 0 0 0 1; colour 1
    // also holds the first byte of it once more.
    EXPECT_EQ(imp.info.colorsDots[0].smallDots, 2);
    EXPECT_EQ(imp.info.colorsDots[0].middleDots, 2);
    EXPECT_EQ(imp.info.colorsDots[0].largeDots, 5);
    EXPECT_EQ(imp.info.colorsDots[1].smallDots, 3);
    EXPECT_EQ(imp.info.colorsDots[1].middleDots, 3);
    // Colour 1 has the byte 0x1B once more, with levels 0, 1, 2 and 3, so each of its counts is
    // one higher than that of colour 0: 3, 3 and 6 against 2, 2 and 5.
    EXPECT_EQ(imp.info.colorsDots[1].largeDots, 6);
    // The counts are kept beside the align file, under its name with _dots added; later builds of
    // the same name read them from there.
    EXPECT_TRUE(std::filesystem::exists(temp / "pattern.eka_dots"));
}

TEST_F(PatternBuild, StreamServesBottomRowFirstAndMirrored)
{
    ASSERT_TRUE(Build(prnalignfx::BasePattern()));
    Lines lines;
    ASSERT_TRUE(imp.ReadColorsLine(0, lines, true));
    // 0x1B at byte 2 of a 3-byte line: bytes reversed, pixel pairs reversed.
    EXPECT_EQ(lines, (Lines{{0x00, 0x00, 0x00}, {0xE4, 0x00, 0x00}}));

    std::vector<std::uint8_t> line;
    // Stream line 5 of two colours: colour 1 of stream row 2, image row 1.
    ASSERT_TRUE(imp.ReadStreamLine(5, line, true));
    // Unmirrored, the line is 80 01 00. Turned round by bytes it is 00 01 80, and turning the four
    // dots inside each byte makes 40 out of 01 and 02 out of 80.
    EXPECT_EQ(line, (std::vector<std::uint8_t>{0x00, 0x40, 0x02}));

    // Past the end: zero lines and true.
    ASSERT_TRUE(imp.ReadLine(2 * 4, line, false));
    EXPECT_EQ(line, (std::vector<std::uint8_t>{0, 0, 0}));
    // The image has rows 0 to 3, so row 4 is the first past the end. Both colours still get a line
    // of full width, and a reader that runs on gets blank lines and no error.
    ASSERT_TRUE(imp.ReadColorsLine(4, lines, true));
    EXPECT_EQ(lines, (Lines{{0, 0, 0}, {0, 0, 0}}));

    PrnLineInfo info;
    ASSERT_TRUE(imp.GetLineInfo(1, info));
    EXPECT_EQ(info.currCopy, 0);
    // Row 1 of four gives 1/4, the share of the rows before it, and no copy is finished yet. The
    // last row is treated as the end of the copy: it gives 1, not 3/4.
    EXPECT_DOUBLE_EQ(info.totalProgress, 0.25);
    ASSERT_TRUE(imp.GetLineInfo(3, info));
    EXPECT_EQ(info.currCopy, 1);
    EXPECT_EQ(info.totalCopy, 1);
    EXPECT_DOUBLE_EQ(info.currProgress, 1);
    EXPECT_DOUBLE_EQ(info.totalProgress, 1);
}

// Checks how the two resolution texts choose an entry of the DPI table, whose name is also the
// folder of the snippets.
TEST_F(PatternBuild, ResolutionPicksTheFirstMatchingFolderOrRefuses)
{
    // The entries for the negative and the non-numeric text are made to match the parsed value,
    // -720 and 0, so it is the value itself that is refused and not a missing match. The text
    // 720dpi counts as 720. Entries are tried in name order, so 000 comes before 720x600 even
    // though its folder has no snippet.
    const struct {
        const char* why;
        const char* x;
        const char* y;
        json dpi;
        bool ok;
    } cases[] = {
        {"exact match", "720", "600", json{{"720x600", {{"X", 720}, {"Y", 600}}}}, true},
        {"first of two matches by name", "720", "600",
         json{{"720x600", {{"X", 720}, {"Y", 600}}}, {"zzz", {{"X", 720}, {"Y", 600}}}}, true},
        {"first match by name wins, files or not", "720", "600",
         json{{"720x600", {{"X", 720}, {"Y", 600}}}, {"000", {{"X", 720}, {"Y", 600}}}}, false},
        {"leading integer of the text", "720dpi", "600 ", json{{"720x600", {{"X", 720}, {"Y", 600}}}}, true},
        {"no row factor", "720", "0", json{{"720x600", {{"X", 720}, {"Y", 600}}}}, false},
        {"negative", "-720", "600", json{{"720x600", {{"X", -720}, {"Y", 600}}}}, false},
        {"not a number", "abc", "600", json{{"720x600", {{"X", 0}, {"Y", 600}}}}, false},
        {"missing", "", "600", json{{"720x600", {{"X", 720}, {"Y", 600}}}}, false},
        {"no matching entry", "360", "300", json{{"720x600", {{"X", 720}, {"Y", 600}}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        json pattern = prnalignfx::BasePattern();
        pattern["Header"]["DPI"] = c.dpi;
        PrnAlignFile::sImp fresh;
        // Starts the case from a new object, so no variables, items or rasters carry over. The old
        // state goes away with fresh at the end of the round.
        std::swap(imp, fresh);
        prnalignfx::WriteText(temp / "r.eka", pattern.dump());
        prnalignfx::WriteText(temp / "res/cross/720x600/a.pra", prnalignfx::SnippetBytes(prnalignfx::SnippetA()));
        // Set by hand because Build would put 720 and 600 back in place.
        imp.variables = {{"print.pass.xDpi", c.x}, {"print.pass.yDpi", c.y}, {"align.resource.dir", temp / "res"}};
        EXPECT_EQ(imp.InitAlignFile(temp / "r.eka"), c.ok);
        // In the excluded case a folder is chosen and the build fails later, on the snippet
        // missing from it, so this message is not expected.
        if (!c.ok && std::string(c.why) != "first match by name wins, files or not") {
            EXPECT_TRUE(ModuleLogHas("Pra dir not found"));
        }
        // All cases share the name r.eka, so a cache left by one would be used by the next.
        std::filesystem::remove(temp / "r.eka_dots");
    }
}

// The width formula gives dots, which are rounded up to full bytes; the head's Width is then taken
// from the bytes.
TEST_F(PatternBuild, PrintWidthRoundsUpToWholeBytes)
{
    // With Bits 1 a byte holds four dots: 1001.4 / 4 is 250.35, so 251 bytes and 1004 dots. With
    // Bits 0 it holds eight: 125.2 becomes 126 bytes and 1008 dots. One inch at 720 dpi is 180
    // bytes exactly. A width that is far too large or a formula that does not parse ends the
    // build, with no fallback to the header's Width.
    const struct {
        const char* formula;
        int bits;
        bool ok;
        std::int32_t bytesPerLine;
        std::int32_t width;
    } cases[] = {
        {"1001.4", 1, true, 251, 1004},
        {"1001.4", 0, true, 126, 1008},
        {"Xinch(1)", 1, true, 180, 720},
        {"1e12", 1, false, 0, 0},
        {"1+", 1, false, 0, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        json pattern = prnalignfx::BasePattern();
        pattern["Header"]["PrintWidth"] = c.formula;
        pattern["Header"]["Bits"] = c.bits;
        PrnAlignFile::sImp fresh;
        std::swap(imp, fresh);
        // Each case gets its own file name, so it also gets its own dot cache.
        ASSERT_EQ(Build(pattern, "w" + std::to_string(n++)), c.ok);
        if (c.ok) {
            EXPECT_EQ(imp.head.BytesPerLine, c.bytesPerLine);
            EXPECT_EQ(imp.head.Width, c.width);
        }
    }
}

TEST_F(PatternBuild, ColourMapGivesOutputColoursTheirOwnColorId)
{
    // Both output colours take align-file colour 1. This must be set before Build, as the items
    // are made while building.
    imp.colorMap = {{0, 1}, {1, 1}};
    ASSERT_TRUE(Build(prnalignfx::BasePattern()));
    ASSERT_EQ(imp.alignFile.Items[0].size(), 2u);
    ASSERT_EQ(imp.alignFile.Items[1].size(), 2u);
    // Top is ColorId+2, evaluated per output colour.
    EXPECT_EQ(imp.alignFile.Items[0][1].Y, 2);
    // If ColorId were the align-file colour, both outputs would give 1 + 2 = 3; with the output
    // colour they give 2 and 3.
    EXPECT_EQ(imp.alignFile.Items[1][1].Y, 3);
    EXPECT_EQ(imp.alignFile.Items[0][1].X, 8);
}

// Covers where a label's text comes from and when two labels share a raster. The variable N is
// defined both in the file and in the heads, to show which of them wins.
TEST_F(PatternBuild, TextsResolveAndShareRastersBySizeAndText)
{
    json pattern = prnalignfx::BasePattern();
    pattern["Heads"] = json::parse(R"([{"Variables": {"N": "H1"}}, {"Variables": {"N": "H2"}}])");
    pattern["Variables"] = json::parse(R"({"N": {"Type": "TEXT", "Value": "file"}})");
    // In order: a head variable for each of two colours, an unknown variable, plain text without
    // and with a type, a larger size, a built-in text, an unknown type, an empty text and a broken
    // formula.
    pattern["Header"]["Font"] = json::parse(R"J([
        {"ColorId": 0, "FontSize": 8, "Type": "VARIABLE", "FontText": "N", "Left": "Xmm(1)", "Top": "1"},
        {"ColorId": 1, "FontSize": 8, "Type": "VARIABLE", "FontText": "N"},
        {"ColorId": 0, "FontSize": 8, "Type": "VARIABLE", "FontText": "Unknown"},
        {"ColorId": 0, "FontSize": 8, "FontText": "H1"},
        {"ColorId": 0, "FontSize": 9, "Type": "TEXT", "FontText": "H1"},
        {"ColorId": 0, "FontSize": 8, "Type": "MachineSN", "FontText": "x"},
        {"ColorId": 0, "FontSize": 8, "Type": "Bogus", "FontText": "B"},
        {"ColorId": 0, "FontSize": 8, "FontText": ""},
        {"ColorId": 0, "FontSize": 8, "FontText": "F", "Left": "1+", "XPos": 40, "YPos": 2}
    ])J");
    ASSERT_TRUE(Build(pattern));
    // Read from the build's own table, because the test has no fixed value for it.
    const std::string sn = imp.builtinTexts["MachineSN"];
    EXPECT_FALSE(sn.empty());
    // Names are made of font, size and text. Colour 0 gets H1 from the first head, ahead of the
    // file's value; an unknown variable becomes 0, and an unknown type is drawn as plain text. The
    // empty text leaves no item at all. H1 at size 8 appears twice but needs one raster, while
    // size 9 needs its own.
    EXPECT_EQ(RipFiles(0), (std::vector<std::string>{"a.pra", "font/8/H1", "font/8/0", "font/8/H1", "font/9/H1",
                                                     "font/8/" + sn, "font/8/B", "font/8/F"}));
    EXPECT_EQ(RipFiles(1), (std::vector<std::string>{"a.pra", "a.pra", "font/8/H2"}));
    // a.pra and seven distinct labels.
    EXPECT_EQ(imp.alignFile.Rasters.size(), 8u);
    // Item 0 is the snippet a.pra, so the labels start at index 1. Xmm(1) is 28.35 dots at 720
    // dpi, cut to 28.
    const auto& first = imp.alignFile.Items[0][1];
    EXPECT_EQ(first.X, 28);
    EXPECT_EQ(first.Y, 1);
    EXPECT_EQ(first.Height, imp.alignFile.Rasters.at("font/8/H1").head.Height);
    // A failed formula keeps XPos and YPos.
    EXPECT_EQ(imp.alignFile.Items[0].back().X, 40);
    EXPECT_EQ(imp.alignFile.Items[0].back().Y, 2);
    // A text without formulas sits at 0, 0.
    EXPECT_EQ(imp.alignFile.Items[1].back().X, 0);
}

TEST_F(PatternBuild, ResourceNamesOutsideTheFolderAreNotFound)
{
    // The files exist where the names point: refused for the name alone.
    prnalignfx::WriteText(temp / "res/cross/secret.pra", prnalignfx::SnippetBytes(prnalignfx::SnippetA()));
    // Taken literally, the base folder ../res/up leads back to this file, so it could be opened if
    // only its existence were checked.
    prnalignfx::WriteText(temp / "res/up/720x600/a.pra", prnalignfx::SnippetBytes(prnalignfx::SnippetA()));
    const struct {
        const char* why;
        const char* base;
        const char* ripFile;
    } cases[] = {
        {"snippet above its folder", "cross", "../secret.pra"},
        {"snippet with backslashes", "cross", "..\\secret.pra"},
        {"absolute snippet", "cross", "/etc/hostname"},
        {"base folder above the root", "../res/up", "a.pra"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        json pattern = prnalignfx::BasePattern();
        pattern["Header"]["ResourcesBaseDir"] = c.base;
        // Build still writes the good snippet to its usual place, so the changed name is what
        // makes the case fail.
        pattern["C0"][0]["ripFile"] = c.ripFile;
        PrnAlignFile::sImp fresh;
        std::swap(imp, fresh);
        EXPECT_FALSE(Build(pattern, "u" + std::to_string(n++)));
        // The message shows the path joined from the names as written, without resolving the dots.
        // That ties it to this case, although all tests write to the same log.
        EXPECT_TRUE(ModuleLogHas("pra file not found '" + (temp / "res/") + c.base + "/720x600/" + c.ripFile + "'"));
    }
}

TEST_F(PatternBuild, BrokenInputEndsTheBuild)
{
    const std::string shortSnippet = prnalignfx::SnippetBytes(prnalignfx::SnippetA()).substr(0, 50);
    // Each case damages one thing in an otherwise good pattern. The count 70000 does not fit the
    // 16 bits the head has for colours. The order matters: the record that does not decode has
    // index 5, and its file name b5 is looked for in the log.
    const struct {
        const char* why;
        std::function<void(json&)> change;
    } cases[] = {
        {"colour count past the head's field", [](json& p) { p["Header"]["Count"] = 70000; }},
        {"negative colour count", [](json& p) { p["Header"]["Count"] = -1; }},
        {"missing snippet", [](json& p) { p["C0"][0]["ripFile"] = "none.pra"; }},
        {"short snippet", [](json& p) { p["C0"][0]["ripFile"] = "short.pra"; }},
        {"item without Y", [](json& p) { p["C0"][0].erase("Y"); }},
        {"record that does not decode", [](json& p) { p["Passes"][0].erase("Dir"); }},
        {"zero height", [](json& p) { p["Header"]["Height"] = 0; }},
        {"text of size 0", [](json& p) { p["Header"]["Font"] = json::parse(R"([{"ColorId": 0, "FontText": "x"}])"); }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        json pattern = prnalignfx::BasePattern();
        c.change(pattern);
        // Written for every case, but only the short snippet case refers to it.
        prnalignfx::WriteText(temp / "res/cross/720x600/short.pra", shortSnippet);
        PrnAlignFile::sImp fresh;
        std::swap(imp, fresh);
        EXPECT_FALSE(Build(pattern, "b" + std::to_string(n++)));
    }
    // This message has the name as the caller gave it, with .json, while the one for a missing
    // file below names the .eka file that was looked for.
    EXPECT_TRUE(ModuleLogHas("加载校准文件失败 '" + (temp / "b5.json") + "' (Not a sAlignFile::sPass)"));
    EXPECT_TRUE(ModuleLogHas("read pra file line (1) failed"));
    PrnAlignFile::sImp fresh;
    std::swap(imp, fresh);
    // No variables are set on this object, so a missing file is reported before the resolution is
    // looked at.
    EXPECT_FALSE(imp.InitAlignFile(temp / "absent.json"));
    EXPECT_TRUE(ModuleLogHas("prn align file not found '" + (temp / "absent.eka") + "'"));
    EXPECT_FALSE(imp.InitAlignFile(""));
}

TEST_F(PatternBuild, CacheThatDoesNotDecodeIsCountedAnewAndRewritten)
{
    ASSERT_TRUE(Build(prnalignfx::BasePattern(), "c"));
    // The counts of the first build, made without a cache, are what each later build has to arrive
    // at again.
    const std::vector<PrnImage::ColorDotStats> counted = imp.info.colorsDots;
    ASSERT_EQ(counted.size(), 2u);
    // Every count must be a JSON integer: a fraction or a boolean is no
    // count and must not be taken as one.
    const char* broken[] = {
        "{}",
        R"([{"smallDots": 1, "middleDots": 2}])",
        R"([{"smallDots": 1.5, "middleDots": 2, "largeDots": 3}])",
        R"([{"smallDots": true, "middleDots": 2, "largeDots": 3}])",
        R"([{"smallDots": "1", "middleDots": 2, "largeDots": 3}])",
        R"([{"smallDots": -1, "middleDots": 2, "largeDots": 3}])",
        R"([{"smallDots": 1, "middleDots": 2, "largeDots": 18446744073709551615}])",
        "[1, 2]",
        R"([{"smallDots": 1,)",
    };
    for (const char* text : broken) {
        SCOPED_TRACE(text);
        // Replaces the cache before the build. Build writes the align file and the snippet again
        // but not this file, so the build meets the broken text.
        prnalignfx::WriteText(temp / "c.eka_dots", text);
        PrnAlignFile::sImp fresh;
        std::swap(imp, fresh);
        ASSERT_TRUE(Build(prnalignfx::BasePattern(), "c"));
        ASSERT_EQ(imp.info.colorsDots.size(), counted.size());
        for (std::size_t c = 0; c < counted.size(); ++c) {
            EXPECT_EQ(imp.info.colorsDots[c].smallDots, counted[c].smallDots) << c;
            EXPECT_EQ(imp.info.colorsDots[c].middleDots, counted[c].middleDots) << c;
            EXPECT_EQ(imp.info.colorsDots[c].largeDots, counted[c].largeDots) << c;
        }
        // The build must also have replaced the broken text with a list of one entry for each of
        // the two colours.
        EXPECT_EQ(json::parse(prnalignfx::ReadAll(temp / "c.eka_dots")).size(), 2u);
    }
    EXPECT_TRUE(ModuleLogHas("PrnImage::ColorDotStats Load faile '"));
}

// A small file may announce a huge image: the dot count costs what is
// placed on it, not its area, and still gives the composed lines' counts
// (overlapping items ORed, items cut at the right edge).
TEST_F(PatternBuild, HugeImageIsCountedByItsPlacedItems)
{
    // At four dots to a byte this is 100000 bytes a line, and with 200000 rows and two colours 40
    // GB of raster. Composing it all just to count dots would run far past the time limit below.
    json pattern = prnalignfx::BasePattern();
    pattern["Header"]["Width"] = 400000;
    pattern["Header"]["Height"] = 200000;
    pattern["C0"].push_back(json::parse(R"({"X": 4, "Y": 1, "ripFile": "a.pra"})"));      // on the first one
    pattern["C0"].push_back(json::parse(R"({"X": 8, "Y": 2, "ripFile": "a.pra"})"));      // half over it
    pattern["C0"].push_back(json::parse(R"({"X": 399996, "Y": 150000, "ripFile": "a.pra"})")); // cut at the edge
    pattern["C1"].push_back(json::parse(R"({"X": 200000, "Y": 199999, "ripFile": "a.pra"})")); // cut at the bottom
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Build(pattern, "huge"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(imp.head.BytesPerLine, 100000);
    ASSERT_EQ(imp.head.Height, 200000);

    // The composer's own lines on the rows that hold anything.
    std::vector<PrnImage::ColorDotStats> want(2);
    // These are image rows counted from the top, as in an item's Y. Each snippet is two rows high,
    // hence 150001 after 150000; row 4 is needed because the pattern's formula item starts on row
    // 3 and is no longer cut off below. An item added to the test needs its rows listed here too.
    for (const std::int64_t row : {0, 1, 2, 3, 4, 150000, 150001, 199999}) {
        for (std::uint64_t c = 0; c < 2; ++c) {
            std::vector<std::uint8_t> line;
            // Rows hold one line for each of the two colours, so the line number is row x 2 +
            // colour. The row is widened before it is multiplied.
            ASSERT_TRUE(imp.ReadLine(static_cast<std::uint64_t>(row) * 2 + c, line, false));
            for (std::size_t i = 0; i < 4 * line.size(); ++i) {
                // The first dot of a byte sits in its two highest bits, so the shifts are 6, 4, 2
                // and 0: 0x1B gives the levels 0, 1, 2 and 3.
                const int level = (line[i / 4] >> (6 - 2 * (i % 4))) & 3;
                if (level == 1)
                    ++want[c].smallDots;
                else if (level == 2)
                    ++want[c].middleDots;
                else if (level == 3)
                    ++want[c].largeDots;
            }
        }
    }
    ASSERT_EQ(imp.info.colorsDots.size(), 2u);
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(imp.info.colorsDots[c].smallDots, want[c].smallDots);
        EXPECT_EQ(imp.info.colorsDots[c].middleDots, want[c].middleDots);
        EXPECT_EQ(imp.info.colorsDots[c].largeDots, want[c].largeDots);
    }
    // Overlaps counted once, cut parts not at all: the first colour holds
    // fewer dots than its four snippets' 9 each.
    EXPECT_LT(imp.info.colorsDots[0].smallDots + imp.info.colorsDots[0].middleDots + imp.info.colorsDots[0].largeDots,
              4 * 9);
}

// Without items and without a cache the build is refused. With a cache that decodes it succeeds,
// but there is still no image to read or to save.
TEST_F(PatternBuild, ImageWithoutItemsBuildsOnlyFromItsCache)
{
    json pattern = prnalignfx::BasePattern();
    pattern.erase("C0");
    pattern.erase("C1");
    EXPECT_FALSE(Build(pattern, "empty"));

    prnalignfx::WriteText(temp / "empty.eka_dots", R"([{"smallDots": 1, "middleDots": 2, "largeDots": 3}])");
    PrnAlignFile::sImp fresh;
    std::swap(imp, fresh);
    ASSERT_TRUE(Build(pattern, "empty"));
    // The cache is taken as it stands: one entry stays one entry, and is not compared with the
    // number of colours.
    ASSERT_EQ(imp.info.colorsDots.size(), 1u);
    EXPECT_EQ(imp.info.colorsDots[0].largeDots, 3);
    std::vector<std::uint8_t> line;
    EXPECT_FALSE(imp.ReadLine(0, line, false));
    EXPECT_FALSE(imp.SaveFile(temp / "empty.prn"));
    // A refused save must not leave an empty or partial file behind.
    EXPECT_FALSE(std::filesystem::exists(temp / "empty.prn"));
}

} // namespace

namespace {

// The align file shipped in the program folder builds at each of its
// resolutions from the shipped resources (a copy is built, so that its dot
// cache lands in the test's folder).
TEST(ShippedAlignFile, BuildsAtEveryResolutionItNames)
{
    testsupport::TempFolder temp("prnalign-shipped");
    const std::string dist = VANTREL_DIST_DIR;
    // VANTREL_DIST_DIR comes from the build as a string literal. The align file is only read here,
    // and the copies below are what gets built.
    const std::string text = prnalignfx::ReadAll(dist + "/json/pattern/p720/nozzle.eka");
    ASSERT_FALSE(text.empty());
    const sAlignFile decoded = alignfile::DecodeAlignFile(text);
    ASSERT_EQ(decoded.Header.DPI.size(), 4u);
    int n = 0;
    for (const auto& [name, dpi] : decoded.Header.DPI) {
        SCOPED_TRACE(name);
        // A new name for each resolution, because the dot cache goes by the file name and counts
        // made at one resolution would otherwise be used for the next.
        const std::string copy = temp / ("nozzle" + std::to_string(n++) + ".eka");
        prnalignfx::WriteText(copy, text);
        PrnAlignFile::sImp imp;
        // The resolution goes in as text, just as a job passes it. The resource folder is spelled
        // parttern and is not the folder pattern that holds the align file; both names have to
        // match the folders on disk.
        imp.variables = {{"print.pass.xDpi", std::to_string(dpi.X)},
                         {"print.pass.yDpi", std::to_string(dpi.Y)},
                         {"align.resource.dir", dist + "/json/parttern"}};
        ASSERT_TRUE(imp.InitAlignFile(copy));
        EXPECT_EQ(imp.head.Colors, 4);
        EXPECT_EQ(imp.head.XDPI, dpi.X);
        // Three snippets a colour and the labels of colours 0 and 3.
        EXPECT_EQ(imp.alignFile.Items[0].size(), 4u);
        EXPECT_EQ(imp.alignFile.Items[3].size(), 5u);
        // A colour with no large dots would mean that its snippets were found but nothing of them
        // was counted.
        for (const auto& s : imp.info.colorsDots)
            EXPECT_GT(s.largeDots, 0);
    }
}

} // namespace
