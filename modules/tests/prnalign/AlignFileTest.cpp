// Align file records: what decodes, what is refused with which message, and
// the snippet files and resource names taken from them.

#include "AlignFile.h"
#include "PrnAlignFixture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// Gives each optional member a value that is easy to tell from a default, so a member lost on the
// way out or back shows up in the comparison of whole records. The second pass has an empty step
// and the second head is empty, which covers entries with nothing in them.
sAlignFile FullFile()
{
    sAlignFile f;
    f.Header.Width = 1001;
    f.Header.Height = 300;
    f.Header.XDPI = 720;
    f.Header.YDPI = 600;
    f.Header.Count = 8;
    f.Header.PatternType = 3;
    f.Header.DirStep = {{1, 0, 1}, {10, 20, 30}};
    f.Header.DPI = {{"720x600", {720, 600}}, {"360x300", {360, 300}}};
    sAlignFile::sFont font;
    font.ColorId = 2;
    font.Left = "Xmm(5)";
    font.Top = "10";
    font.XPos = 3;
    font.YPos = 4;
    font.FontSize = 12;
    font.Type = "VARIABLE";
    font.FontText = "HeadNo";
    f.Header.Font = {font};
    f.Header.OneHeadColor = 4;
    f.Header.Bits = 1;
    f.Header.MirrorX = true;
    f.Header.ResourcesDir = "res";
    f.Header.ResourcesBaseDir = "cross";
    f.Header.PrintWidth = "Xinch(2)";
    f.App = "Vantrel";
    f.Version = "4";
    f.SaveTime = "2024-05-17 09:33:15";
    f.Variables = {{"Gap", {"NUMBER", "Xmm(2)"}}, {"Title", {"TEXT", "校准"}}};
    f.Passes = {{"L", "Xmm(1)"}, {"R", ""}};
    sAlignFile::sHead head;
    head.Title = "H1";
    head.Variables = {{"HeadNo", "1"}};
    f.Heads = {head, {}};
    return f;
}

// Writes the full record together with a raw colour tree, then decodes the same text twice: once
// as records, once as a tree for the colour items. The colour members are not part of the compared
// record, so they need their own reading.
TEST(AlignFileRecords, WrittenFileDecodesToTheSameRecords)
{
    const sAlignFile original = FullFile();
    const json colors = json::parse(R"({"C3": [{"X": 10, "Y": 20, "ripFile": "a.pra"}]})");
    const std::string text = alignfile::WriteAlignFile(original, &colors);
    const sAlignFile decoded = alignfile::DecodeAlignFile(text);
    EXPECT_EQ(decoded, original);

    std::vector<alignfile::ColorItem> items;
    // Colour 3 is found under the member name C3. ASSERT is used because the lines below index
    // items[0], which does not exist if the parse fails.
    ASSERT_TRUE(alignfile::ParseColorItems(alignfile::ParseTree(text), 3, &items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].X, 10);
    EXPECT_EQ(items[0].Y, 20);
    EXPECT_EQ(items[0].ripFile, "a.pra");
    // The item was written without Left and Top, so its place is the plain X and Y.
    EXPECT_FALSE(items[0].hasFormulas);
}

// Only the seven required header members are given, with an empty DirStep, which is allowed. The
// unknown members, one in the header and one at the root, must be skipped without an error.
TEST(AlignFileRecords, OptionalMembersKeepTheirDefaults)
{
    const sAlignFile f = alignfile::DecodeAlignFile(
        R"({"Header": {"Width": 1, "Height": 2, "XDPI": 3, "YDPI": 4, "Count": 5, "PatternType": 6,
            "DirStep": [], "Unknown": {"ignored": true}}, "Other": 1})");
    EXPECT_EQ(f.Header.Count, 5);
    EXPECT_TRUE(f.Header.DPI.empty());
    EXPECT_EQ(f.Header.OneHeadColor, 0);
    EXPECT_FALSE(f.Header.MirrorX);
    EXPECT_TRUE(f.Passes.empty());
    EXPECT_TRUE(f.Heads.empty());
}

// One refused text: why labels the failure output, and message is compared in full, so a change of
// wording in the decoder has to be made here too.
struct DamagedCase {
    const char* why;
    const char* text;
    const char* message;
};

// The seven required header members without the braces around them. Adjacent string literals are
// joined, so a case opens the header itself, puts HDR in, and may add a further member such as
// Font before it closes the brace.
#define HDR R"("Width": 1, "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "PatternType": 1, "DirStep": [[1]])"

// Two kinds of message are pinned. A missing required member or a record of the wrong kind names
// the innermost record, as in a pass without Dir; a member of the wrong type names the record and
// the member. The width 4294967296 is 2^32, which would become 0 if it were cut to 32 bits instead
// of being refused.
const DamagedCase kDamaged[] = {
    {"root without Header", R"({"Passes": []})", "Not a sAlignFile"},
    {"root is an array", R"([{"Header": {}}])", "Not a sAlignFile"},
    {"header without PatternType",
     R"({"Header": {"Width": 1, "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "DirStep": []}})",
     "Not a sAlignFile::sHeader"},
    {"header is a string", R"({"Header": "x"})", "Not a sAlignFile::sHeader"},
    {"pass without the unused Dir", R"({"Header": {)" HDR R"(}, "Passes": [{"Step": "1"}]})",
     "Not a sAlignFile::sPass"},
    {"resolution without Y", R"({"Header": {)" HDR R"(, "DPI": {"a": {"X": 720}}}})", "Not a sAlignFile::sDPI"},
    {"variable without Value", R"({"Header": {)" HDR R"(}, "Variables": {"v": {"Type": "TEXT"}}})",
     "Not a sAlignFile::sVariable"},
    {"text without ColorId", R"({"Header": {)" HDR R"(, "Font": [{"FontText": "x"}]}})", "Not a sAlignFile::sFont"},
    {"head that is no object", R"({"Header": {)" HDR R"(}, "Heads": [1]})", "Not a sAlignFile::sHead"},
    {"width as text",
     R"({"Header": {"Width": "1", "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "PatternType": 1, "DirStep": []}})",
     "sAlignFile::sHeader: 'Width' is not a 32-bit integer"},
    {"width past 32 bits",
     R"({"Header": {"Width": 4294967296, "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "PatternType": 1, "DirStep": []}})",
     "sAlignFile::sHeader: 'Width' is not a 32-bit integer"},
    {"width as a fraction",
     R"({"Header": {"Width": 1.5, "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "PatternType": 1, "DirStep": []}})",
     "sAlignFile::sHeader: 'Width' is not a 32-bit integer"},
    {"step row holding text",
     R"({"Header": {"Width": 1, "Height": 1, "XDPI": 1, "YDPI": 1, "Count": 1, "PatternType": 1, "DirStep": [[1, "a"]]}})",
     "sAlignFile::sHeader: 'DirStep' is not an array of arrays of integers"},
    {"MirrorX as a number", R"({"Header": {)" HDR R"(, "MirrorX": 1}})",
     "sAlignFile::sHeader: 'MirrorX' is not a boolean"},
    {"Passes as an object", R"({"Header": {)" HDR R"(}, "Passes": {}})", "sAlignFile: 'Passes' is not an array"},
    {"head variable that is no text", R"({"Header": {)" HDR R"(}, "Heads": [{"Variables": {"a": 1}}]})",
     "sAlignFile::sHead: 'Variables' is not an object of strings"},
};

// Uses try and catch rather than EXPECT_THROW because the message has to be checked as well.
TEST(AlignFileRecords, DamagedFilesAreRefusedWithTheRecordsMessage)
{
    for (const DamagedCase& c : kDamaged) {
        SCOPED_TRACE(c.why);
        try {
            alignfile::DecodeAlignFile(c.text);
            // Reached only when the decode did not throw. It is a non-fatal failure, so the
            // remaining cases still run.
            ADD_FAILURE() << "decoded";
        } catch (const AlignFileError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

// The texts are empty, cut off at two depths, and a byte that cannot occur in UTF-8. Callers catch
// AlignFileError, so the JSON library's own exception type must not come through here.
TEST(AlignFileRecords, SyntaxErrorIsAnAlignFileError)
{
    for (const char* text : {"", "{", R"({"Header": {)", "\xff"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(alignfile::DecodeAlignFile(text), AlignFileError);
    }
}

// Separates two outcomes that callers must not mix up: a colour that is there but broken throws,
// while a colour that is absent only returns false.
TEST(AlignFileColorItems, BrokenItemsAreRefused)
{
    const struct {
        const char* why;
        const char* text;
    } cases[] = {
        {"member that is no array", R"({"C0": {"X": 1}})"},
        {"item without X", R"({"C0": [{"Y": 1, "ripFile": "a"}]})"},
        {"item without ripFile", R"({"C0": [{"X": 1, "Y": 1}]})"},
        {"ripFile that is no text", R"({"C0": [{"X": 1, "Y": 1, "ripFile": 5}]})"},
        {"Left without Top", R"({"C0": [{"X": 1, "Y": 1, "ripFile": "a", "Left": "1"}]})"},
        {"Left that is no text", R"({"C0": [{"X": 1, "Y": 1, "ripFile": "a", "Left": 1, "Top": "1"}]})"},
        {"item that is no object", R"({"C0": [7]})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<alignfile::ColorItem> items;
        EXPECT_THROW(alignfile::ParseColorItems(alignfile::ParseTree(c.text), 0, &items), AlignFileError);
    }
    std::vector<alignfile::ColorItem> items;
    // The tree holds C1 but colour 0 is asked for, so there is nothing to parse and nothing to
    // refuse.
    EXPECT_FALSE(alignfile::ParseColorItems(alignfile::ParseTree(R"({"C1": []})"), 0, &items));
    // Colour 12 checks that a number of two digits makes the name C12. An empty ripFile is
    // accepted, and Left together with Top sets hasFormulas. The raw string needs its own
    // delimiter J because the text of Xmm(5) contains a bracket followed by a quote, which would
    // end a plain one.
    ASSERT_TRUE(alignfile::ParseColorItems(
        alignfile::ParseTree(R"J({"C12": [{"X": 1, "Y": 2, "ripFile": "", "Left": "Xmm(5)", "Top": "0"}]})J"), 12,
        &items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_TRUE(items[0].hasFormulas);
    EXPECT_EQ(items[0].Left, "Xmm(5)");
}

// Only the part after the last dot of the last component is replaced: x.y.z becomes x.y.eka, while
// the dot in the folder a.b is left alone. A name without an extension, or with nothing but a
// leading dot, gets the new one appended.
TEST(AlignFileNames, ExtensionOfTheLastComponentIsReplaced)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/b.json", "a/b.eka"}, {"a.b/c", "a.b/c.eka"}, {"job", "job.eka"},
        {"x.y.z", "x.y.eka"},    {"a\\b.txt", "a\\b.eka"}, {".hidden", ".hidden.eka"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alignfile::ReplaceExtension(c.in, ".eka"), c.out) << c.in;
}

// The check looks at whole components, so two dots inside a..b.pra or a name of three dots pass.
// The name a/.. is refused even though it would not climb above the folder, and backslashes and
// drive letters count on each platform.
TEST(AlignFileNames, NamesThatLeaveTheResourceFolderAreUnsafe)
{
    const struct {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.pra", true},           {"sub/a.pra", true},     {"a..b.pra", true},   {"...", true},
        {"", true},                {"../a.pra", false},     {"a/../../b", false}, {"..\\x.pra", false},
        {"/etc/passwd", false},    {"\\\\server\\x", false}, {"C:/x.pra", false},  {"a/..", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(alignfile::IsSafeRelativeName(c.name), c.safe) << c.name;
}

// Each case writes one snippet file and checks the error kind and the line that failed. SnippetA
// has two lines of two bytes after a head of 48 bytes, so the whole file is 52 bytes long.
TEST(AlignFileSnippets, HeadAndGeometryAreCheckedAgainstTheFile)
{
    testsupport::TempFolder temp("prnalign-snippet");
    const std::string rows = prnalignfx::SnippetBytes(prnalignfx::SnippetA());
    // Copies the good file and overwrites the bytes per line at offset 12 and the height at offset
    // 16, leaving the line data as it was. The head then promises something the file does not
    // hold.
    auto withHead = [&](std::int32_t bpl, std::int32_t height) {
        std::string b = rows;
        std::memcpy(&b[12], &bpl, 4);
        std::memcpy(&b[16], &height, 4);
        return b;
    };
    const struct {
        const char* why;
        std::string bytes;
        alignfile::SnippetError error;
        std::int32_t failedLine;
    } cases[] = {
        {"0x5555", rows, alignfile::SnippetError::None, -1},
        {"fyft", prnalignfx::SnippetBytes(prnalignfx::SnippetA(), ekprn::kPrnSignatureFyft),
         alignfile::SnippetError::None, -1},
        {"BYHX", prnalignfx::SnippetBytes(prnalignfx::SnippetA(), 0x58485942), alignfile::SnippetError::BadHead, -1},
        {"head cut short", rows.substr(0, 47), alignfile::SnippetError::BadHead, -1},
        {"last line cut short", rows.substr(0, rows.size() - 1), alignfile::SnippetError::ShortLine, 1},
        {"height past the file", withHead(2, 1000000), alignfile::SnippetError::ShortLine, 2},
        {"line wider than the file", withHead(0x7fffffff, 1), alignfile::SnippetError::ShortLine, 0},
        {"negative height", withHead(2, -1), alignfile::SnippetError::BadHead, -1},
        {"negative line width", withHead(-2, 2), alignfile::SnippetError::BadHead, -1},
        {"rows without bytes", withHead(0, 0x7fffffff), alignfile::SnippetError::BadHead, -1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A new file name for each case, so no case can read what an earlier one wrote.
        const std::string path = temp / ("s" + std::to_string(n++) + ".pra");
        prnalignfx::WriteText(path, c.bytes);
        sAlignFile::sRaster raster;
        std::int32_t failed = -1;
        EXPECT_EQ(alignfile::ReadSnippet(path, &raster, &failed), c.error);
        EXPECT_EQ(failed, c.failedLine);
        // The raster is compared only after a success; for a failed read nothing is expected of
        // its content.
        if (c.error == alignfile::SnippetError::None) {
            EXPECT_EQ(raster.lines, prnalignfx::SnippetA());
            EXPECT_EQ(raster.head.Height, 2);
        }
    }
    sAlignFile::sRaster raster;
    std::int32_t failed = -1;
    // A file that is not there has its own error, apart from a file that opens but has a bad head.
    EXPECT_EQ(alignfile::ReadSnippet(temp / "missing.pra", &raster, &failed), alignfile::SnippetError::OpenFailed);
}

} // namespace
