// Whole pattern prints through the dispatcher, fed into the recording
// pass/format library with the board check off: the raster bytes of a
// plain-JSON pattern and of an older align file, line by line, and the
// pattern description the print process is given.

#include "PatternTestEnv.h"

#include "EkPattern.h"
#include "EkPatternImpV3.h"

#include "testsupport/BoxRecorder.h"
#include "testsupport/MessageCapture.h"

#include <QSysInfo>

#include <algorithm>
#include <filesystem>

namespace {

const char* const kEngineHeld = "提醒: 另一个打印任务（文件打印或Rip连接）正在进行，测试图案未打印。";

using namespace patterntest;
using Lines = std::vector<std::vector<uint8_t>>;

class PatternPrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        PinLabelFont();
        m_env.SetUp(true);
        std::filesystem::create_directories("json/pattern/p720");
        std::filesystem::create_directories("json/parttern/AlignImage");
        WritePatternList({{3003, "json\\pattern\\p720\\bidi.json"}, {1001, "json\\pattern\\p720\\nozzle.json"}});
    }
    void TearDown() override { m_env.TearDown(); }

    PrintProcessEnv m_env;
};

// 32 pixels (BytesPerLine 32 / 16 × 4 + 4 = 12) by 20 rows, two colours.
// Colour 0: a row of three middle dots four pixels apart, repeated ten rows
// lower, and a label at x 10 (byte 2) that replaces what its bytes held.
// Colour 1: a 4 × 2 SVG square, each SVG column on every second pixel, and
// dots off the plane (negative, past the right edge, below the last row)
// that must change nothing; the plane is 48 pixels wide, its bytes past
// Width included.
const char* const kPlainPattern = R"({
  "Header": {"Height": 20, "Width": 32, "XDPI": 720, "YDPI": 600, "Count": 2, "Bits": 2,
             "DirStep": [[true, false, 7], [12, 8, true]], "PatternType": 3003,
             "Font": [{"ColorId": 0, "XPos": 10, "YPos": 12, "FontText": "L", "FontSize": 6}]},
  "c0": [{"HeadNum": 0, "ColorNum": 0},
         {"X": 8, "Y": 5, "lineLen": 3, "lineSpace": 4, "vRepeat": 2, "vSpace": 10, "dotType": 1}],
  "c1": [{"HeadNum": 0, "ColorNum": 1, "SVG": "square.svg"},
         {"X": -4, "Y": 1, "lineLen": 1, "lineSpace": 0, "vRepeat": 1, "vSpace": 0, "dotType": 0},
         {"X": 48, "Y": 2, "lineLen": 2000000000, "lineSpace": 1, "vRepeat": 1, "vSpace": 0, "dotType": 0},
         {"X": 0, "Y": 20, "lineLen": 1, "lineSpace": 0, "vRepeat": 2000000000, "vSpace": 1, "dotType": 0},
         {"X": 30, "Y": 19, "lineLen": 1, "lineSpace": 0, "vRepeat": 1, "vSpace": 0, "dotType": 2}]
})";
const char* const kSquareSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="4" height="2" fill="#000"/></svg>)";

TEST_F(PatternPrint, PlainJsonPatternIsFedRowByRowColourByColour)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    Fake().setLineBytes(12);
    DefineParam("align.step.base", QVariant(LeBytes(std::vector<int32_t>{1800})), 1);
    EkPattern pattern;
    testsupport::MessageCapture log;
    ASSERT_TRUE(pattern.DirawPattern(3003, 1));
    EXPECT_TRUE(log.Has(QtDebugMsg, "alignStep: 1800, flatbedSerial: 1")) << "the flatbed reaches the process";
    EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[ALIGN V2 TEST END]=============================="));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Width = 32  Height = 20 Colors = 2 count = 40"));

    // The expected planes.
    std::vector<std::vector<uint8_t>> planes(2, std::vector<uint8_t>(12 * 20, 0));
    for (int row : {5, 15})
        for (int byte : {2, 3, 4})
            planes[0][row * 12 + byte] |= 0x80;
    // The label turned by 180 degrees, copied over the plane from byte 2.
    const Label label = Render("L", 6, true);
    ASSERT_GT(label.rows, 0);
    for (int r = 0; r < label.rows && 12 + r < 20; ++r)
        std::memcpy(&planes[0][(12 + r) * 12 + 2], &label.bytes[static_cast<size_t>(r * label.rowBytes)],
                    static_cast<size_t>(std::min(label.rowBytes, 10)));
    planes[1][0] = planes[1][1] = planes[1][12] = planes[1][13] = 0xCC;
    planes[1][19 * 12 + 7] = 0x04; // pixel 30, small dot

    const Lines lines = RecordedLines(12);
    ASSERT_EQ(lines.size(), 40u);
    for (int row = 0; row < 20; ++row) {
        for (int color = 0; color < 2; ++color) {
            const std::vector<uint8_t> want(planes[color].begin() + row * 12, planes[color].begin() + row * 12 + 12);
            EXPECT_EQ(lines[static_cast<size_t>(row * 2 + color)], want) << "row " << row << " colour " << color;
        }
    }
    EXPECT_EQ(Fake().startCount(), 1);
    EXPECT_EQ(Fake().endCount(), 1);
    EXPECT_EQ(Fake().closeCount(), 1);
    EXPECT_TRUE(EkPrintPro::s_isPattern);
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 3003);
    EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{12, 8}));
    EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), (std::vector<bool>{true, false}));
    EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), 600);
}

TEST_F(PatternPrint, PatternTypeOfTheFileReplacesTheNumberAndMissingKeysStopBeforePrinting)
{
    // Without "PatternType" and "DirStep" the caller's number and empty lists
    // are handed over.
    testsupport::WriteFile("json/pattern/p720/nozzle.json", R"({
      "Header": {"Height": 2, "Width": 15, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 1},
      "c0": [{"HeadNum": 0, "ColorNum": 0}]})");
    Fake().setLineBytes(4);
    EkPrintPro::SetPatternStepDots({5});
    {
        EkPattern pattern;
        ASSERT_TRUE(pattern.DirawPattern(1001, 0));
    }
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 1001);
    EXPECT_TRUE(EkPrintPro::PatternStepDots().empty());
    EXPECT_EQ(RecordedLines(4), (Lines{{0, 0, 0, 0}, {0, 0, 0, 0}})) << "Width 15 gives 4 bytes a line";

    const struct {
        const char* file;
        const char* message;
    } broken[] = {
        {R"({"Header": {"Width": 8}})", "Height ERRO"},
        {R"({"Header": {"Height": 2, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1}})", "Bits ERRO"},
        {R"({"Header": {"Height": 2, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 3},
            "c0": [{"HeadNum": 0, "ColorNum": 0}]})", "Bits ERRO"},
        {R"({"Header": {"Height": 2, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 2,
            "Font": [{"ColorId": 0, "XPos": 1, "YPos": 1, "FontSize": 6}]}, "c0": [{"HeadNum": 0, "ColorNum": 0}]})",
         "FontText ERRO"},
        {R"({"Header": {"Height": 2, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 2, "Bits": 2},
            "c0": [{"HeadNum": 0, "ColorNum": 0}]})", "HeadNum ERRO"},
        {R"({"Header": {"Height": 2, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 2},
            "c0": [{"HeadNum": 0, "ColorNum": 0}, {"X": 1, "Y": 1, "lineLen": 1, "lineSpace": 1, "vRepeat": 1,
            "vSpace": 1}]})", "dotType ERRO"},
        {R"({"Header": {"Height": 4000000000, "Width": 4000000000, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2}, "c0": [{"HeadNum": 0, "ColorNum": 0}]})", "Height ERRO"},
        {"{not json", nullptr},
    };
    for (const auto& b : broken) {
        testsupport::WriteFile("json/pattern/p720/nozzle.json", b.file);
        testsupport::MessageCapture log;
        EkPattern pattern;
        EXPECT_FALSE(pattern.DirawPattern(1001, 0)) << b.file;
        if (b.message != nullptr) {
            EXPECT_TRUE(log.Has(QtCriticalMsg, b.message)) << b.file;
        }
    }
    EXPECT_EQ(Fake().startCount(), 1) << "nothing else was started";
}

// A snippet: a one-colour PRN of `rows` rows of `bytes`.
void WriteSnippet(const std::string& path, uint32_t bytesPerLine, const std::vector<uint8_t>& raster)
{
    EkMTPrintJobProperty h = Header(720, 600, bytesPerLine * 4, static_cast<uint32_t>(raster.size() / bytesPerLine));
    h.BytesPerLine = bytesPerLine;
    h.Colors = 1;
    std::string bytes(reinterpret_cast<const char*>(&h), sizeof h);
    bytes.append(raster.begin(), raster.end());
    testsupport::WriteFile(path, bytes);
}

// Width 10 becomes 12 pixels (3 bytes), 4 rows, two colours; snippet a.prn
// (1 byte, rows 1B and E4) twice in colour 0, at x 6 (byte 1) and at 0;
// colour 1 has a.prn at x 8 row 2 and b.prn (2 bytes of FF) at x 9, cut at
// the line's end. A label whose type names no variable is skipped.
const char* const kAlignFile = R"({"Version": "1.1.9",
  "Header": {"Height": 4, "Width": 10, "XDPI": 720, "YDPI": 600, "Count": 2, "Bits": 2,
             "DirStep": [[false], [3]], "PatternType": 3003,
             "Font": [{"ColorId": 0, "XPos": 0, "YPos": 0, "FontSize": 6, "Type": "Operator"}]},
  "c0": [{"X": 6, "Y": 1, "ripFile": "a.prn"}, {"X": 0, "Y": 0, "ripFile": "a.prn"}],
  "c1": [{"X": 8, "Y": 2, "ripFile": "a.prn"}, {"X": 9, "Y": 0, "ripFile": "b.prn"}]})";

TEST_F(PatternPrint, OlderAlignFileIsComposedBottomUpAndMirrored)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/bidi.eka", kAlignFile);
    WriteSnippet("json/parttern/AlignImage/a.prn", 1, {0x1B, 0xE4});
    WriteSnippet("json/parttern/AlignImage/b.prn", 2, {0xFF, 0xFF});
    Fake().setLineBytes(3);
    testsupport::MessageCapture log;
    EkPattern pattern;
    ASSERT_TRUE(pattern.DirawPattern(3003, 0));
    EXPECT_TRUE(log.Has(QtDebugMsg, "==============================[ALIGN V3 TEST END]=============================="));
    EXPECT_TRUE(log.Has(QtWarningMsg, "FontType: 'Operator' not found"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "BytesPerLine = 3 Width = 12  Height = 4 Colors = 2 count = 8"));
    const Lines want = {
        {0x00, 0x00, 0x00}, {0x1B, 0x00, 0x00}, // row 3
        {0x00, 0x1B, 0x00}, {0xE4, 0x00, 0x00}, // row 2
        {0x00, 0xE4, 0x1B}, {0x00, 0x00, 0x00}, // row 1
        {0x00, 0x00, 0xE4}, {0xFF, 0x00, 0x00}, // row 0
    };
    EXPECT_EQ(RecordedLines(3), want);
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 3003);
    EXPECT_EQ(EkPrintPro::PatternStepDots(), (std::vector<uint32_t>{3}));
    EXPECT_EQ(EkPrintPro::GetPatternSwathDirections(), (std::vector<bool>{false}));
}

TEST_F(PatternPrint, MirrorXKeepsLinesAsComposedAndTurnsTheLabels)
{
    // The machine-name label, from the variable the dispatcher sets.
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/bidi.eka", R"({"Version": "1.2",
      "Header": {"Height": 40, "Width": 200, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 2,
                 "PatternType": 3003, "MirrorX": true,
                 "Font": [{"ColorId": 0, "XPos": 4, "YPos": 2, "FontSize": 8, "Type": "MachineSN"}]}})");
    const std::string host = "[" + QSysInfo::machineHostName().toStdString() + "]";
    const Label label = Render(host, 8, false);
    ASSERT_GT(label.rows, 0);
    ASSERT_LE(label.rows + 2, 40);
    ASSERT_LE(label.rowBytes + 1, 50) << "the host name fits the pattern";
    Fake().setLineBytes(50);
    EkPattern pattern;
    ASSERT_TRUE(pattern.DirawPattern(3003, 0));
    const Lines lines = RecordedLines(50);
    ASSERT_EQ(lines.size(), 40u);
    for (int t = 0; t < 40; ++t) {
        std::vector<uint8_t> want(50, 0);
        if (t >= 2 && t < 2 + label.rows) {
            // Mirrored at build time, not mirrored again when fed.
            const uint8_t* row = &label.bytes[static_cast<size_t>((t - 2) * label.rowBytes)];
            for (int b = 0; b < label.rowBytes; ++b) {
                const uint8_t v = row[label.rowBytes - 1 - b];
                want[static_cast<size_t>(1 + b)] = static_cast<uint8_t>(((v & 3) << 6) | ((v & 0xc) << 2) |
                                                                          ((v & 0x30) >> 2) | ((v & 0xc0) >> 6));
            }
        }
        EXPECT_EQ(lines[static_cast<size_t>(39 - t)], want) << "row " << t;
    }
}

// Snippets whose heads announce rows their file does not hold are skipped
// with a warning and the rest of the pattern prints. A snippet of no bytes a
// line once had every claimed row allocated, one by one.
TEST_F(PatternPrint, SnippetsClaimingMoreRasterThanTheirFileHoldsAreSkipped)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/bidi.eka", R"({"Version": "1.1.9",
      "Header": {"Height": 2, "Width": 4, "XDPI": 720, "YDPI": 600, "Count": 1, "Bits": 2, "PatternType": 3003},
      "c0": [{"X": 0, "Y": 0, "ripFile": "h.prn"}, {"X": 0, "Y": 0, "ripFile": "a.prn"}]})");
    WriteSnippet("json/parttern/AlignImage/a.prn", 1, {0x1B, 0xE4});
    auto hostile = [](uint32_t bytesPerLine, uint32_t rows, std::size_t rasterBytes) {
        EkMTPrintJobProperty h = Header(720, 600, 4, rows);
        h.BytesPerLine = bytesPerLine;
        h.Colors = 1;
        return std::string(reinterpret_cast<const char*>(&h), sizeof h) + std::string(rasterBytes, '\xff');
    };
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no bytes a line, 100000 rows", hostile(0, 100000, 8)},
        {"no rows", hostile(1, 0, 8)},
        {"200000 rows in 8 bytes", hostile(1, 200000, 8)},
        {"one byte short", hostile(1, 9, 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile("json/parttern/AlignImage/h.prn", c.bytes);
        Fake().reset();
        Fake().setLineBytes(1);
        testsupport::MessageCapture log;
        EkPattern pattern;
        ASSERT_TRUE(pattern.DirawPattern(3003, 0));
        EXPECT_TRUE(log.Has(QtWarningMsg, "ripFile skipped 'json/parttern/AlignImage/h.prn'"));
        // a.prn alone, bottom row first and mirrored.
        EXPECT_EQ(RecordedLines(1), (Lines{{0x1B}, {0xE4}}));
    }
}

TEST_F(PatternPrint, AlignFileFailuresStopBeforePrinting)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    WriteSnippet("json/parttern/AlignImage/a.prn", 1, {0x1B, 0xE4});
    const struct {
        const char* file;
        QtMsgType type;
        const char* message;
    } cases[] = {
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3004}})", QtDebugMsg, "PatternType mismatch 3004 != 3003"},
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3003}, "c0": [{"ripFile": "none.prn"}]})", QtCriticalMsg,
         "ripFile not found 'json/parttern/AlignImage/none.prn'"},
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3003}, "c0": [{"X": 1}]})", QtCriticalMsg,
         "ripFile not found 'json/parttern/AlignImage/'"},
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3003, "ResourcesDir": "Other"}, "c0": [{"ripFile": "a.prn"}]})",
         QtCriticalMsg, "ripFile not found 'json/parttern/Other/a.prn'"},
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3003, "Font": [{"ColorId": 0, "XPos": 0, "YPos": 0, "FontSize": 6}]}})",
         QtCriticalMsg, "FontText ERROR"},
        {R"({"Version": "1.0", "Header": {"Height": 4, "Width": 8, "XDPI": 720, "YDPI": 600, "Count": 1,
            "Bits": 2, "PatternType": 3003, "Font": [{"ColorId": 0, "XPos": 0, "FontSize": 6}]}})",
         QtCriticalMsg, "YPos ERROR"},
        {"{\"Version\": ", QtCriticalMsg, nullptr},
    };
    for (const auto& c : cases) {
        testsupport::WriteFile("json/pattern/p720/bidi.eka", c.file);
        testsupport::MessageCapture log;
        EkPattern pattern;
        EXPECT_FALSE(pattern.DirawPattern(3003, 0)) << c.file;
        EXPECT_TRUE(log.Has(QtDebugMsg,
                            "==============================[ALIGN V3 TEST START]=============================="))
            << "an unreadable align file goes to the older generator too";
        if (c.message != nullptr) {
            EXPECT_TRUE(log.Has(c.type, c.message)) << c.file;
        }
    }
    EXPECT_EQ(Fake().startCount(), 0);
}

// A board thread that ends the job early (here on a print speed outside its
// list) takes no more swaths, so the library frees no more input lines: the
// feeder gives up on the abort flag the board thread set and ends the print
// process, instead of asking for a line for ever on the console's thread.
TEST_F(PatternPrint, FeedingEndsWhenABoardThreadEndsTheJobEarly)
{
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    WriteSnippet("json/parttern/AlignImage/a.prn", 1, {0x1B, 0xE4});
    WriteSnippet("json/parttern/AlignImage/b.prn", 2, {0xFF, 0xFF});
    const struct {
        const char* generator;
        bool alignFile;
        int lineBytes;
        const char* firstRow; // fed first: top down, or bottom up
    } cases[] = {{"V2", false, 12, "print line: 0 break"}, {"V3", true, 3, "print line: 3 break"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.generator);
        Fake().reset();
        Fake().setColumnBytes(4 * 360);
        Fake().setLineBytes(c.lineBytes);
        testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
        std::filesystem::remove("json/pattern/p720/bidi.eka");
        if (c.alignFile)
            testsupport::WriteFile("json/pattern/p720/bidi.eka", kAlignFile);
        testsupport::MessageCapture log;
        EarlyBoardEnd early;
        EkPattern pattern;
        EXPECT_TRUE(early.Run([&] { return pattern.DirawPattern(3003, 0); })) << "the file was good";
        EXPECT_FALSE(early.rescued()) << "the feeder waited for a line that never came";
        EXPECT_TRUE(log.Has(QtWarningMsg, "ReadSwathProc 0: the job cannot print: print.speed 4 outside the 3 print "
                                          "speed values"));
        EXPECT_TRUE(log.Has(QtDebugMsg, c.firstRow));
        EXPECT_EQ(Fake().inputLineCount(), 0);
        EXPECT_EQ(Fake().startCount(), 1);
        EXPECT_EQ(Fake().closeCount(), 1) << "the print process was ended";
        EXPECT_FALSE(EkPrintPro::IsProcessRunning());
    }
}

TEST_F(PatternPrint, PatternDoesNotStartBesideARunningPrint)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    Fake().setLineBytes(12);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    const EkMTPrintJobProperty running = *m_env.process().GetJobProperty();
    EkPrintPro::SetPatternKind(7);
    {
        testsupport::MessageCapture log;
        testsupport::BoxRecorder boxes;
        EkPattern pattern;
        EXPECT_TRUE(pattern.DirawPattern(3003, 0)) << "the file was good; the print did not start";
        EXPECT_TRUE(log.Has(QtCriticalMsg, "InitProgress ERRO"));
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{kEngineHeld});
    }
    EXPECT_EQ(Fake().inputLineCount(), 0);
    EXPECT_EQ(Fake().startCount(), 1);
    EXPECT_EQ(EkPrintPro::GetPatternKind(), 7) << "the running job's pattern state is untouched";
    EXPECT_EQ(EkPrintPro::GetPrnYDPI(), running.YDPI);
    EXPECT_EQ(EkPrintPro::GetPrnWidth(), running.Width);
    ASSERT_TRUE(m_env.process().EndPrintProcesss());

    // Once that job has ended the pattern prints.
    EkPattern again;
    ASSERT_TRUE(again.DirawPattern(3003, 0));
    EXPECT_EQ(Fake().inputLineCount(), 40);
}

// A RIP connection holds the engine from its accept, before it sends
// anything: a pattern pressed meanwhile prints nothing and says why.
TEST_F(PatternPrint, APatternBesideAnIdleRipConnectionSaysWhyItDidNotPrint)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    Fake().setLineBytes(12);
    std::unique_ptr<EkPrintPro> rip = EkPrintPro::ClaimNew(); // as the receiver claims at the accept
    ASSERT_NE(rip, nullptr);
    testsupport::BoxRecorder boxes;
    EkPattern pattern;
    pattern.DirawPattern(3003, 0);
    EXPECT_EQ(Fake().startCount(), 0);
    EXPECT_EQ(boxes.boxes(), std::vector<std::string>{kEngineHeld});
    rip.reset();
}

// A pattern the print start-up refuses (the flatbed has no step base) is
// named as the test pattern in the refusal that the print page tells.
TEST_F(PatternPrint, ARefusedPatternIsNamedInItsRefusal)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    Fake().setLineBytes(12);
    g_paramMgr.GetBoxParams(0).erase("align.step.base");
    EkPrintPro::TakeJobRefusal();
    {
        testsupport::BoxRecorder boxes;
        EkPattern pattern;
        pattern.DirawPattern(3003, 0);
        EXPECT_TRUE(boxes.boxes().empty()) << "the page tells it, once";
    }
    EXPECT_EQ(Fake().startCount(), 0);
    EXPECT_EQ(EkPrintPro::TakeJobRefusal().text,
              "测试图案未能开始打印：\n台板1没有步进基准值（align.step.base），请先校准步进");
}

// The operator's Stop, then a pattern button while the stopped job still
// winds down: the pattern is refused, and the Stop stays in force for the
// job that runs.
TEST_F(PatternPrint, ARefusedPatternLeavesTheOperatorsStopInForce)
{
    testsupport::WriteFile("json/pattern/p720/bidi.json", kPlainPattern);
    testsupport::WriteFile("json/pattern/p720/square.svg", kSquareSvg);
    Fake().setLineBytes(12);
    ASSERT_TRUE(m_env.process().InitProgress(false));
    EkCmdSender::ShutAllSendCmd();
    {
        testsupport::MessageCapture log;
        testsupport::BoxRecorder boxes;
        EkPattern pattern;
        pattern.DirawPattern(3003, 0);
        EXPECT_TRUE(log.Has(QtCriticalMsg, "InitProgress ERRO")) << "the pattern was not refused";
        EXPECT_EQ(boxes.boxes(), std::vector<std::string>{kEngineHeld});
    }
    EXPECT_TRUE(EkCmdSender::IsShutAllSendCmd()) << "the refused pattern undid the Stop";
    EXPECT_EQ(Fake().startCount(), 1);
    ASSERT_TRUE(m_env.process().EndPrintProcesss());
}

} // namespace

namespace {

using namespace patterntest;

// Every pattern number of the shipped print configuration, at every shipped
// resolution, builds and prints from the shipped pattern files (an align
// file beside a pattern file taking its place).
TEST_F(PatternPrint, ShippedPatternsBuildAtEveryResolution)
{
    const std::filesystem::path shipped = std::filesystem::path(VANTREL_SOURCE_DIR) / "app/distfiles/json";
    std::filesystem::copy(shipped / "pattern", "json/pattern",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy(shipped / "parttern", "json/parttern",
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);

    QFile para(QString::fromStdString((shipped / "para.json").string()));
    ASSERT_TRUE(para.open(QIODevice::ReadOnly));
    QByteArray text = para.readAll();
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const QJsonArray modes = QJsonDocument::fromJson(text).object()["PrintPara"].toObject()["printModes"].toArray();
    ASSERT_FALSE(modes.isEmpty());
    std::map<int, std::string> patterns;
    for (const auto& mode : modes)
        for (const auto& entry : mode.toArray()[1].toArray())
            patterns[entry.toObject()["PatternNum"].toInt()] = entry.toObject()["PatternPath"].toString().toStdString();
    ASSERT_FALSE(patterns.empty());

    int alignFiles = 0;
    std::vector<std::string> versionFour;
    for (const char* folder : {"p360", "p540", "p720", "p1080"}) {
        std::vector<std::pair<int, std::string>> list;
        for (const auto& p : patterns) {
            std::string path = p.second;
            const size_t at = path.find("p360");
            ASSERT_NE(at, std::string::npos) << path;
            path.replace(at, 4, folder);
            list.push_back({p.first, path});
        }
        WritePatternList(list);
        for (const auto& p : list) {
            // A version-4 align file prints through the module system, which
            // this program does not load: the calibration page's tests and
            // the version-4 print tests print the shipped one.
            std::string align = p.second;
            std::replace(align.begin(), align.end(), '\\', '/');
            align = EkPattern::AlignFileName(align);
            if (std::filesystem::is_regular_file(align)
                && !EkPattern::IsOlderAlignVersion(
                    EkPatternImpV3::ReadAlignHeader(QString::fromStdString(align)).version)) {
                versionFour.push_back(align);
                continue;
            }
            Fake().reset();
            Fake().setColumnBytes(4 * 360);
            Fake().setLineBytes(1084);
            testsupport::MessageCapture log;
            EkPattern pattern;
            ASSERT_TRUE(pattern.DirawPattern(static_cast<unsigned>(p.first), 0)) << p.second;
            alignFiles += log.Has(QtDebugMsg,
                                  "==============================[ALIGN V3 TEST END]==============================")
                              ? 1
                              : 0;
            EXPECT_EQ(Fake().startCount(), 1) << p.second;
            EXPECT_EQ(Fake().inputLineCount(), 300 * 4) << p.second;
            EXPECT_EQ(EkPrintPro::GetPatternKind(), p.first) << p.second;
            bool inked = false;
            for (const auto& line : RecordedLines(1084))
                for (uint8_t b : line)
                    inked = inked || b != 0;
            EXPECT_TRUE(inked) << p.second;
        }
    }
    EXPECT_GE(alignFiles, 1) << "at least one shipped pattern is an align file";
    EXPECT_EQ(versionFour, std::vector<std::string>{"json/pattern/p720/nozzle.eka"});
}

} // namespace
