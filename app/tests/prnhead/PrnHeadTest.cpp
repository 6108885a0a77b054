// Reading PRN heads: every kind from a file and from memory, the heads the
// readers refuse, and the job layout of the JSON kind.
#include "EkPrintPro.h"
#include "PrnHeadBytes.h"

#include "EkParamAccess.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace prnhead;
using testsupport::MessageCapture;
using testsupport::TempFolder;

namespace {

// Runs the head readers of EkPrintPro over byte strings built by PrnHeadBytes.h. Tables such as
// Kinds and RefusedFiles pair those bytes with the header or the refusal expected, and the tests
// feed them through a file in a temporary folder or straight from memory. What comes back is
// checked on several sides: the header, the stream position, the JSON text, and the state shared
// through static getters and temporary parameters. Tests of a refusal plant known values in that
// shared state first, so that an unwanted change shows. The last groups check the raster size test
// and the parsing of the job layout.
struct FileCloser {
    void operator()(FILE* f) const
    {
        // unique_ptr skips its deleter for a null pointer, so this matters just for a direct call;
        // fclose on null is undefined.
        if (f != nullptr)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Compares the raw bytes of both structs, so padding would count as well; Job, Converted and
// Filled therefore all start from a memset.
bool SameHeader(const EkMTPrintJobProperty& a, const EkMTPrintJobProperty& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Spells out the fields for failure messages, since SameHeader answers no more than yes or no.
std::string Dump(const EkMTPrintJobProperty& j)
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "sig=%x x=%u y=%u bpl=%u h=%u w=%u pw=%u c=%u bits=%u pass=%u vsd=%u r=%x,%x", j.Signature, j.XDPI,
                  j.YDPI, j.BytesPerLine, j.Height, j.Width, j.PaperWidth, j.Colors, j.Bits, j.Pass, j.VsdMode,
                  j.Reserved[0], j.Reserved[1]);
    return text;
}

// A raster of `lines` lines whose bytes count up from `first`, so the byte a
// reader is positioned at tells where it stands.
std::string Raster(const EkMTPrintJobProperty& job, char first = 'A')
{
    // The cast comes first so that the whole product is computed as size_t and cannot wrap at 32
    // bits. kSmall gives 3 x 4 x 6 = 72 bytes.
    std::string bytes(static_cast<std::size_t>(job.Height) * job.Colors * job.BytesPerLine, '\0');
    // The pattern repeats after 26 bytes: byte 0 is 'A', byte 25 is 'Z' and byte 26 is 'A' again.
    // A lone 'A' thus fixes the position just to a multiple of 26, which is why tests check ftell
    // too.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(first + i % 26);
    return bytes;
}

// A header with one value in all its bytes, used as a marker: any field a reader sets or leaves
// alone can be told from the rest.
EkMTPrintJobProperty Filled(unsigned char byte)
{
    EkMTPrintJobProperty job;
    std::memset(&job, byte, sizeof job);
    return job;
}

// Job takes the line length before height and width, so this is 6 bytes a line, 3 rows, 24 wide, 4
// colours. The two resolutions differ, so swapping them would show.
const EkMTPrintJobProperty kSmall = Job(kPrnSignaturePlain, 720, 600, 6, 3, 24, 4);

// In RipHead order: 2000 wide, 2 rows, 6 colours, 2 bits per pixel, 360 x 1200 dpi, paper width
// 11, 4 bytes a line, 8 passes. Its raster is 2 x 6 x 4 = 48 bytes.
const RipHead kByhx = {"BYHX", 2000, 2, 6, 2, 360, 1200, 11, 4, 8, 0x91, 0xa1a2a3a4, 0xb1b2b3b4, 0, 0};
// Byte 0xc7 has its top bit set, so a reader that widened it as a signed char would yield
// 0xffffffc7 instead of the 0xc7 that Kinds expects. The same holds for 0x91 in both converter
// heads.
const RipHead kQwpz = {"QWPZ", 2000, 2, 6, 2, 360, 1200, 11, 4, 8, 0x91, 0, 0, 0xc7, 0x08};

// Builds the plain header a converter head must turn into. Paper width and the two reserved words
// are parameters because the kinds fill them from different places.
EkMTPrintJobProperty Converted(const RipHead& h, uint32_t paperWidth, uint32_t r0, uint32_t r1)
{
    EkMTPrintJobProperty job;
    std::memset(&job, 0, sizeof job);
    // The result carries the plain signature, so the header alone no longer tells that it came
    // from a converter head.
    job.Signature = kPrnSignaturePlain;
    job.Width = h.width;
    job.Height = h.height;
    job.Colors = h.colors;
    // The head counts bits per pixel while the header holds one less: 2 becomes 1.
    job.Bits = static_cast<uint16_t>(h.bitsPerPixel - 1);
    job.XDPI = h.xdpi;
    job.YDPI = h.ydpi;
    job.PaperWidth = paperWidth;
    job.BytesPerLine = h.bytesPerLine;
    job.Pass = h.passes;
    job.VsdMode = h.vsd;
    job.Reserved[0] = r0;
    job.Reserved[1] = r1;
    return job;
}

// The values differ from the layout defaults in all seven fields, so a field that was not read
// shows. The negative offset checks the sign, and the 10 without a decimal point must still arrive
// as a double.
const std::string kLayoutJson = "{\"Repeat\":{\"Type\":1,\"HorizontalCount\":3,\"HorizontalSpacingMM\":5.5,"
                                "\"VerticalCount\":2,\"VerticalSpacingMM\":10},\"Offset\":{\"XOffset\":1.5,"
                                "\"YOffset\":-2}}";

// One accepted head with its expected outcome. The raster is not part of `head`, so head.size() is
// also the offset where a file reader must stop.
struct KindCase {
    const char* name;
    std::string head;           // the head exactly as a file or stream holds it
    EkMTPrintJobProperty expect; // the header it normalises to
    // Value of "tmp.board.id" while the head is read; a "QWPZ" head is refused under 0.
    int boardId;
    std::string json;     // the text the head carries
    bool fromMemory;      // InitPattern takes this kind
};

std::vector<KindCase> Kinds()
{
    const EkMTPrintJobProperty fyft = Job(kPrnSignatureFyft, 360, 1200, 4, 2, 16, 8);
    // JsonHead puts the JSON signature into its own copy of the job, so the expected header needs
    // the same change here.
    EkMTPrintJobProperty json = kSmall;
    json.Signature = kPrnSignatureJson;
    return {
        {"plain 0x5555", PlainHead(kSmall), kSmall, 0, "", true},
        {"fyft", PlainHead(fyft), fyft, 0, "", true},
        {"BYHX", ConverterHead(kByhx), Converted(kByhx, 11, 0xa1a2a3a4, 0xb1b2b3b4), 0, "", false},
        // 2000 px at 360 dpi: the paper width is the whole inches, 5.
        {"QWPZ under board 24151", ConverterHead(kQwpz), Converted(kQwpz, 5, 0xc7, 0x08), kPrnQwpzBoardId, "", true},
        {"JSON with text", JsonHead(kSmall, kLayoutJson), json, 0, kLayoutJson, true},
        {"JSON without text", JsonHead(kSmall, ""), json, 0, "", true},
    };
}

// GoogleTest builds a new fixture for each test, so each one gets its own m_folder; the cases
// looped over inside a test share it.
class PrnHeadTest : public ::testing::Test {
protected:
    std::string WriteFile(const std::string& name, const std::string& bytes)
    {
        const std::string path = m_folder / name;
        // The namespace is needed: a bare WriteFile would find this member first and call itself
        // without end.
        testsupport::WriteFile(path, bytes);
        return path;
    }
    TempFolder m_folder{"prnhead"};
};

// ---- every kind, from a file and from memory ------------------------------

TEST_F(PrnHeadTest, EveryKindFromAFileStopsAtTheFirstRasterByte)
{
    for (const KindCase& c : Kinds()) {
        SCOPED_TRACE(c.name);
        // Must be set before the reader runs and lasts to the end of this pass; the destructor
        // then puts 0 back for the next kind.
        BoardId board(c.boardId);
        // The raster is sized from the normalised header, because for converter heads that is
        // where rows, colours and line length stand in plain form.
        const std::string path = WriteFile("kind.prn", c.head + Raster(c.expect));
        // Starting from 0xee makes a field the reader forgot to fill differ from the expected
        // header.
        EkMTPrintJobProperty out = Filled(0xee);
        std::vector<char> json(kPrnJsonBufferSize, '\0');
        int jsonSize = -7;
        File file(EkPrintPro::InitFromFile(path.c_str(), &out, jsonSize, json.data()));
        ASSERT_NE(file, nullptr);
        EXPECT_TRUE(SameHeader(out, c.expect)) << Dump(out) << "\nwanted " << Dump(c.expect);
        // A plain head must leave the stream at 48, a JSON head at 52 plus the length of its text.
        EXPECT_EQ(std::ftell(file.get()), static_cast<long>(c.head.size()));
        EXPECT_EQ(std::fgetc(file.get()), 'A');
        // For the other kinds this test makes no demand on jsonSize or the buffer.
        if (c.expect.Signature == kPrnSignatureJson) {
            EXPECT_EQ(jsonSize, static_cast<int>(c.json.size()));
            // The string is built up to the first zero, so the text must have been ended properly
            // in the buffer.
            EXPECT_EQ(std::string(json.data()), c.json);
        }
    }
}

TEST_F(PrnHeadTest, EveryKindFromMemoryBecomesTheCurrentHeader)
{
    for (const KindCase& c : Kinds()) {
        SCOPED_TRACE(c.name);
        BoardId board(c.boardId);
        EkPrintPro other;
        // Makes a header with YDPI 2 current through another object, so the refused kind below can
        // be seen to leave it in place.
        other.SetJobProperty(Job(kPrnSignaturePlain, 1, 2, 3, 4, 5, 6));
        EkPrintPro pro;
        std::vector<char> json(kPrnJsonBufferSize, '\0');
        int jsonSize = 0;
        std::string head = c.head;
        // InitPattern gets no size for the head, so the caller must hand over a complete one; the
        // length word of the JSON kind is all it has to go by.
        const bool taken = pro.InitPattern(head.data(), jsonSize, json.data());
        ASSERT_EQ(taken, c.fromMemory);
        if (!taken) {
            EXPECT_EQ(pro.GetJobProperty(), nullptr);
            EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 2) << "the earlier header stays current";
            continue;
        }
        ASSERT_NE(pro.GetJobProperty(), nullptr);
        EXPECT_TRUE(SameHeader(*pro.GetJobProperty(), c.expect)) << Dump(*pro.GetJobProperty());
        // The static getters return 16 bits, hence the casts, while "tmp.print.ydpi" below is
        // compared as a full int.
        EXPECT_EQ(EkPrintPro::GetPrnYDPI(), static_cast<uint16_t>(c.expect.YDPI));
        EXPECT_EQ(EkPrintPro::GetPrnWidth(), static_cast<uint16_t>(c.expect.Width));
        EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), static_cast<int>(c.expect.YDPI));
        EXPECT_EQ(jsonSize, static_cast<int>(c.json.size()));
        EXPECT_EQ(std::string(json.data()), c.json);
    }
}

TEST_F(PrnHeadTest, InitFileKeepsTheHeaderAndDropsTheText)
{
    const std::string path = WriteFile("job.prn", JsonHead(kSmall, kLayoutJson) + Raster(kSmall));
    EkPrintPro pro;
    MessageCapture log;
    File file(pro.InitFile(path.c_str()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::fgetc(file.get()), 'A');
    ASSERT_NE(pro.GetJobProperty(), nullptr);
    // The signature stays that of the JSON kind, unlike converter heads, which become plain.
    EXPECT_EQ(pro.GetJobProperty()->Signature, kPrnSignatureJson);
    EXPECT_EQ(pro.GetHeight(), 3u);
    EXPECT_EQ(pro.GetBytesPerLine(), 6u);
    EXPECT_EQ(pro.GetColors(), 4);
    EXPECT_EQ(EkPrintPro::GetPrnXDPI(), 720);
    EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), 600);
    EXPECT_EQ(GetTempParamInt("tmp.print.colors"), 4);
    EXPECT_TRUE(log.Has(QtDebugMsg,
                        "<<**************************InitFile************************>>Signature=74667988,Width=24,"
                        "         Height=3,         XDPI=720,         YDPI=600,         BytesPerLine=6,         "
                        "Colors =4,         Bits=1,         Pass=4,         VsdMode =3"));
    // The file's layout is not applied to file prints.
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    // kLayoutJson carries Type 1, so 0 shows that the text in the file was not parsed into the
    // shared layout.
    EXPECT_EQ(base.Repeat, 0);
}

// A header with no rows still opens, positioned at the end of its file.
TEST_F(PrnHeadTest, EmptyRasterOpensAtTheEnd)
{
    EkMTPrintJobProperty job = kSmall;
    job.Height = 0;
    for (uint32_t signature : {kPrnSignaturePlain, kPrnSignatureFyft}) {
        job.Signature = signature;
        const std::string path = WriteFile("empty.prn", PlainHead(job));
        EkPrintPro pro;
        File file(pro.InitFile(path.c_str()));
        ASSERT_NE(file, nullptr);
        // The file is the 48-byte head alone, so the first read hits the end. CheckRasterFit
        // reports zero rows as NoRows, yet opening such a file succeeds.
        EXPECT_EQ(std::fgetc(file.get()), EOF);
        EXPECT_EQ(pro.GetHeight(), 0u);
    }
}

TEST_F(PrnHeadTest, DrivePathsAreMappedToTheirDriveFolder)
{
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    drives.set(m_folder.path().c_str());
    // The drive letter becomes a lower-case folder under VANTREL_DRIVES: "C:/ekconfig/bat.prn"
    // must be found at c/ekconfig/bat.prn in there.
    std::filesystem::create_directories(m_folder / "c/ekconfig");
    testsupport::WriteFile(m_folder / "c/ekconfig/bat.prn", PlainHead(kSmall) + Raster(kSmall));
    EkPrintPro pro;
    File file(pro.InitFile("C:/ekconfig/bat.prn"));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(pro.GetWidth(), 24u);
}

// ---- refusals ---------------------------------------------------------------

struct RefusedFile {
    const char* name;
    std::string bytes;
    int boardId;
    bool sizeMessage; // the JSON kind's "size isn't right"
};

std::vector<RefusedFile> RefusedFiles()
{
    const std::string plain = PlainHead(kSmall) + Raster(kSmall);
    // Paper width and reserved words play no part in the raster size, so zeros will do here.
    const std::string byhx = ConverterHead(kByhx) + Raster(Converted(kByhx, 0, 0, 0));
    const std::string qwpz = ConverterHead(kQwpz) + Raster(Converted(kQwpz, 0, 0, 0));
    const std::string jsonRaster = Raster(kSmall);
    // Changes a copy of the job and builds head and raster from that same copy, so the changed
    // field is the sole reason to refuse. With Colors or BytesPerLine at 0 the raster comes out
    // empty.
    auto with = [](EkMTPrintJobProperty job, auto change) {
        change(job);
        return PlainHead(job) + Raster(job);
    };
    // Rows, planes and line length that together pass 4 GiB; the file holds
    // one line of them.
    EkMTPrintJobProperty huge = kSmall;
    // 0x10000 x 0x100 x 0x10000 is 2^40. Cut to 32 bits that is 0, which would seem to fit any
    // file.
    huge.Height = 0x10000;
    huge.Colors = 0x100;
    huge.BytesPerLine = 0x10000;
    // JsonHead takes the declared length as int64_t, so 0x80000000u stays positive there and is
    // written as given, rather than meaning "use the size of the text". The 50-byte case ends two
    // bytes into the four-byte length word.
    return {
        {"empty file", "", 0, false},
        {"47 bytes", plain.substr(0, 47), 0, false},
        {"another signature", "ABCD" + plain.substr(4), 0, false},
        {"BYHX of 83 bytes", ConverterHead(kByhx).substr(0, 83), 0, false},
        {"QWPZ under another board", qwpz, 0, false},
        {"QWPZ of 99 bytes", ConverterHead(kQwpz).substr(0, 99), kPrnQwpzBoardId, false},
        {"JSON without its length word", JsonHead(kSmall, "").substr(0, 50), 0, true},
        {"JSON text shorter than its length", JsonHead(kSmall, "{\"Repeat\":{}}", 40), 0, true},
        {"JSON length of the whole buffer", JsonHead(kSmall, std::string(3000, ' ')) + jsonRaster, 0, true},
        {"JSON length negative as int", JsonHead(kSmall, "{}", 0x80000000u) + jsonRaster, 0, true},
        {"JSON length of 4 GiB - 1", JsonHead(kSmall, "{}", 0xffffffffu) + jsonRaster, 0, true},
        {"raster one byte short", plain.substr(0, plain.size() - 1), 0, false},
        {"BYHX raster one byte short", byhx.substr(0, byhx.size() - 1), 0, false},
        {"XDPI 0", with(kSmall, [](auto& j) { j.XDPI = 0; }), 0, false},
        {"YDPI 0", with(kSmall, [](auto& j) { j.YDPI = 0; }), 0, false},
        {"no colours", with(kSmall, [](auto& j) { j.Colors = 0; }), 0, false},
        {"no bytes per line", with(kSmall, [](auto& j) { j.BytesPerLine = 0; }), 0, false},
        {"raster past 4 GiB", PlainHead(huge) + std::string(0x10000, 'x'), 0, false},
    };
}

TEST_F(PrnHeadTest, DamagedOrForeignFilesAreRefusedAndChangeNothing)
{
    for (const RefusedFile& c : RefusedFiles()) {
        SCOPED_TRACE(c.name);
        BoardId board(c.boardId);
        const std::string path = WriteFile("refused.prn", c.bytes);

        EkMTPrintJobProperty out = Filled(0xee);
        // Exactly the buffer the readers promise to stay inside.
        auto json = std::make_unique<char[]>(kPrnJsonBufferSize);
        int jsonSize = 0;
        MessageCapture log;
        File file(EkPrintPro::InitFromFile(path.c_str(), &out, jsonSize, json.get()));
        EXPECT_EQ(file, nullptr);
        // Still 0xee throughout: a refused head must not leave even part of itself in the caller's
        // header.
        EXPECT_TRUE(SameHeader(out, Filled(0xee)));
        EXPECT_EQ(log.Has(QtDebugMsg, "size isn't right\n"), c.sizeMessage);

        EkPrintPro current;
        // Plants YDPI 2 as the current header; neither building `pro` nor its failed InitFile may
        // replace it.
        current.SetJobProperty(Job(kPrnSignaturePlain, 1, 2, 3, 4, 5, 6));
        EkPrintPro pro;
        // Drops what InitFromFile logged, so the message checked next comes from InitFile.
        log.Clear();
        EXPECT_EQ(pro.InitFile(path.c_str()), nullptr);
        EXPECT_TRUE(log.Has(QtDebugMsg, "open File erro"));
        EXPECT_EQ(pro.GetJobProperty(), nullptr);
        EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 2);
    }
}

TEST_F(PrnHeadTest, MissingFileAndNullArgumentsAreRefused)
{
    EkMTPrintJobProperty out{};
    int jsonSize = 0;
    char json[kPrnJsonBufferSize] = {};
    const std::string missing = m_folder / "missing.prn";
    EXPECT_EQ(EkPrintPro::InitFromFile(missing.c_str(), &out, jsonSize, json), nullptr);
    EXPECT_EQ(EkPrintPro::InitFromFile(nullptr, &out, jsonSize, json), nullptr);
    // A file that would be accepted, so the refusal below can come from nothing but the null
    // header pointer.
    const std::string path = WriteFile("ok.prn", PlainHead(kSmall) + Raster(kSmall));
    EXPECT_EQ(EkPrintPro::InitFromFile(path.c_str(), nullptr, jsonSize, json), nullptr);
}

struct RefusedHead {
    const char* name;
    std::string head;
    int boardId;
};

TEST_F(PrnHeadTest, HeadsInMemoryThatAreRefusedChangeNothing)
{
    // "BYHX" runs under the board that admits "QWPZ" here, while Kinds has it refused from memory
    // under 0: no setting of those two lets it through.
    const RefusedHead cases[] = {
        {"BYHX", ConverterHead(kByhx), kPrnQwpzBoardId},
        {"QWPZ under another board", ConverterHead(kQwpz), 0},
        {"another signature", "ABCD" + PlainHead(kSmall).substr(4), 0},
        // Only the 52 bytes are there: a reader that trusted the length
        // would read and write far past both buffers.
        {"JSON length of the whole buffer", JsonHead(kSmall, "", 3000), 0},
        {"JSON length negative as int", JsonHead(kSmall, "", 0x80000000u), 0},
        {"JSON length of 4 GiB - 1", JsonHead(kSmall, "", 0xffffffffu), 0},
    };
    for (const RefusedHead& c : cases) {
        SCOPED_TRACE(c.name);
        BoardId board(c.boardId);
        EkPrintPro current;
        current.SetJobProperty(Job(kPrnSignaturePlain, 1, 2, 3, 4, 5, 6));
        // A marker no real resolution matches; still finding -1 afterwards shows that the refused
        // head did not publish its own 600 or 1200.
        SetTempParamValue("tmp.print.ydpi", QVariant(-1));
        EkPrintPro pro;
        // Copied into an allocation of exactly the head's size, so a read past the end leaves the
        // block and a memory checker can catch it.
        auto head = std::make_unique<char[]>(c.head.size());
        std::memcpy(head.get(), c.head.data(), c.head.size());
        auto json = std::make_unique<char[]>(kPrnJsonBufferSize);
        std::memset(json.get(), 0, kPrnJsonBufferSize);
        // A refusal must leave the caller's size alone, so -3 has to come back unchanged.
        int jsonSize = -3;
        EXPECT_FALSE(pro.InitPattern(head.get(), jsonSize, json.get()));
        EXPECT_EQ(jsonSize, -3);
        EXPECT_EQ(pro.GetJobProperty(), nullptr);
        EXPECT_EQ(EkPrintPro::GetPrnYDPI(), 2);
        EXPECT_EQ(GetTempParamInt("tmp.print.ydpi"), -1);
    }
}

// The largest text the buffer holds, with room for its terminating zero.
TEST_F(PrnHeadTest, LongestJsonTextFitsTheBuffer)
{
    // A run of 'j' is not valid JSON, yet the head must be taken: reading a head copies the text,
    // and parsing is left to UpdateBaseJobPro.
    const std::string text(kPrnJsonBufferSize - 1, 'j');
    const std::string head = JsonHead(kSmall, text);
    EkPrintPro pro;
    auto json = std::make_unique<char[]>(kPrnJsonBufferSize);
    std::memset(json.get(), 0, kPrnJsonBufferSize);
    int jsonSize = 0;
    ASSERT_TRUE(pro.InitPattern(head.data(), jsonSize, json.get()));
    EXPECT_EQ(jsonSize, kPrnJsonBufferSize - 1);
    EXPECT_EQ(std::string(json.get()), text);

    const std::string path = WriteFile("long.prn", head + Raster(kSmall));
    EkMTPrintJobProperty out{};
    // The buffer still holds the text from the memory read, so it is cleared before the file read
    // uses it.
    std::memset(json.get(), 0, kPrnJsonBufferSize);
    File file(EkPrintPro::InitFromFile(path.c_str(), &out, jsonSize, json.get()));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::ftell(file.get()), static_cast<long>(head.size()));
}

// Nothing reads a "QWPZ" paper width, but a head without a resolution must
// not stop the reader.
TEST_F(PrnHeadTest, QwpzWithoutResolutionHasNoPaperWidth)
{
    BoardId board(kPrnQwpzBoardId);
    RipHead noXdpi = kQwpz;
    // The paper width is the width divided by XDPI, 2000 / 360 giving 5, so a zero here would be a
    // division by zero unless the reader handles it.
    noXdpi.xdpi = 0;
    const std::string head = ConverterHead(noXdpi);
    EkPrintPro pro;
    int jsonSize = 0;
    char json[kPrnJsonBufferSize] = {};
    ASSERT_TRUE(pro.InitPattern(head.data(), jsonSize, json));
    EXPECT_EQ(pro.GetJobProperty()->PaperWidth, 0u);
    // From memory a head with XDPI 0 is accepted and keeps its zero, whereas RefusedFiles lists a
    // plain file with XDPI 0 as refused.
    EXPECT_EQ(pro.GetXDPI(), 0u);
}

// ---- the job layout of the JSON kind ------------------------------------------

void ExpectBase(const EkPrintJobBaseProperty& b, int repeat, int hc, double hs, int vc, double vs, double x, double y)
{
    // Expectations rather than assertions, so one run reports all the fields that differ. Failures
    // point at these lines, not at the calling test.
    EXPECT_EQ(b.Repeat, repeat);
    EXPECT_EQ(b.HorizontalCount, hc);
    EXPECT_DOUBLE_EQ(b.HorizontalSpacingMM, hs);
    EXPECT_EQ(b.VerticalCount, vc);
    EXPECT_DOUBLE_EQ(b.VerticalSpacingMM, vs);
    EXPECT_DOUBLE_EQ(b.XOffset, x);
    EXPECT_DOUBLE_EQ(b.YOffset, y);
}

// ---- whether the raster a head announces is there -------------------------

TEST(RasterFitTest, EveryCauseOfAMisfitIsTold)
{
    // kSmall: 3 rows of 4 lines of 6 bytes, 72 bytes of raster.
    auto with = [](uint32_t height, uint16_t colors, uint32_t bytesPerLine) {
        return Job(kPrnSignaturePlain, 720, 600, bytesPerLine, height, 24, colors);
    };
    // (2^32 - 1)^2 is 2^64 - 2^33 + 1 and just fits 64 bits; 65535 colours push it over. With
    // UINT64_MAX bytes on offer any wrapped product would seem to fit, so Overflow can come only
    // from noticing the overflow itself.
    const struct {
        const char* what;
        EkMTPrintJobProperty job;
        uint64_t bytesAfterHead;
        RasterFit expect;
    } cases[] = {
        {"the raster exactly", kSmall, 72, RasterFit::Ok},
        {"more bytes than the raster", kSmall, 1000, RasterFit::Ok},
        {"no rows", with(0, 4, 6), 72, RasterFit::NoRows},
        {"no colours", with(3, 0, 6), 72, RasterFit::NoColors},
        {"no bytes a line", with(3, 4, 0), 72, RasterFit::NoBytesPerLine},
        {"one byte larger than the file", kSmall, 71, RasterFit::PastEnd},
        {"nothing after the head", kSmall, 0, RasterFit::PastEnd},
        // 65535 x 2^32-1 x 2^32-1 passes 2^64; wrapped it would be small.
        {"the product overflows 64 bits", with(0xffffffffu, 0xffff, 0xffffffffu), UINT64_MAX, RasterFit::Overflow},
        {"the largest product that fits", with(0xffffffffu, 1, 0xffffffffu), UINT64_MAX, RasterFit::Ok},
    };
    // Comparing the names makes a failure print the cause in words instead of an enum number.
    for (const auto& c : cases)
        EXPECT_STREQ(toString(CheckRasterFit(c.job, c.bytesAfterHead)), toString(c.expect)) << c.what;
}

TEST_F(PrnHeadTest, RasterFitOfAFileCountsFromWhereItStandsAndStaysThere)
{
    // 48 bytes of head, then the 72 bytes kSmall announces.
    const std::string path = WriteFile("fit.prn", PlainHead(kSmall) + Raster(kSmall));
    File file(std::fopen(path.c_str(), "rb"));
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file.get(), kPrnHeadSize, SEEK_SET), 0);
    // 72 bytes remain after offset 48, exactly the raster. From offset 49 just 71 remain, which is
    // the misfit checked below.
    EXPECT_EQ(CheckRasterFit(file.get(), kSmall), RasterFit::Ok);
    EXPECT_EQ(std::ftell(file.get()), kPrnHeadSize);
    ASSERT_EQ(std::fseek(file.get(), kPrnHeadSize + 1, SEEK_SET), 0);
    EXPECT_EQ(CheckRasterFit(file.get(), kSmall), RasterFit::PastEnd) << "one byte short from here";
    EXPECT_EQ(std::ftell(file.get()), kPrnHeadSize + 1);
    EXPECT_EQ(CheckRasterFit(nullptr, kSmall), RasterFit::PastEnd);
}

TEST(JobLayoutTest, TextFillsTheLayoutBadTextKeepsItNoTextRestoresDefaults)
{
    // The layout is shared by all objects and reached through static calls; constructing an
    // EkPrintPro resets it, so the test starts from the defaults.
    EkPrintPro pro;
    EkPrintJobBaseProperty base;
    std::vector<char> json(kPrnJsonBufferSize, '\0');
    std::memcpy(json.data(), kLayoutJson.data(), kLayoutJson.size());
    MessageCapture log;
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(kLayoutJson.size()), json.data());
    EkPrintPro::GetJobBaseProperty(base);
    ExpectBase(base, 1, 3, 5.5, 2, 10.0, 1.5, -2.0);
    EXPECT_TRUE(log.Has(QtDebugMsg, "EkPrintJobBaseProperty XOffset=1.500000"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "EkPrintJobBaseProperty YOffset=-2.000000"));

    log.Clear();
    // Breaks off after a readable Type of 2. The layout must still show Repeat 1 afterwards, so
    // nothing from a text that fails to parse may be stored.
    const std::string bad = "{\"Repeat\":{\"Type\":2";
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(bad.size()), bad.c_str());
    EkPrintPro::GetJobBaseProperty(base);
    ExpectBase(base, 1, 3, 5.5, 2, 10.0, 1.5, -2.0);
    bool logged = false;
    // rfind with position 0 is a starts-with test, used because the message goes on with details
    // of the error.
    for (const auto& m : log.Messages())
        logged |= m.first == QtCriticalMsg && m.second.rfind("ParseJson erro prase json string error at ", 0) == 0;
    EXPECT_TRUE(logged);

    // The buffer still holds the valid layout text, so it is the length of 0 alone that brings the
    // defaults back.
    EkPrintPro::UpdateBaseJobPro(0, json.data());
    EkPrintPro::GetJobBaseProperty(base);
    ExpectBase(base, 0, 1, 0.0, 1, 0.0, 0.0, 0.0);
}

TEST(JobLayoutTest, MissingMembersTakeTheDefaults)
{
    EkPrintPro pro;
    // Loads a full layout first, so that members missing from the next text must fall back to
    // defaults and not to old values: HorizontalCount goes from 3 to 1, XOffset from 1.5 to 0.
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(kLayoutJson.size()), kLayoutJson.c_str());
    const std::string partial = "{\"Repeat\":{\"Type\":1,\"VerticalCount\":4}}";
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(partial.size()), partial.c_str());
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    ExpectBase(base, 1, 1, 0.0, 4, 0.0, 0.0, 0.0);
}

// The text ends at the length the caller gives even without a zero after it.
TEST(JobLayoutTest, TextIsReadNoFurtherThanItsLength)
{
    EkPrintPro pro;
    const std::string text = "{\"Offset\":{\"XOffset\":3}}";
    // The block is exactly as long as the text with no zero behind it, so a parser looking for a
    // terminator would read outside it.
    auto exact = std::make_unique<char[]>(text.size());
    std::memcpy(exact.get(), text.data(), text.size());
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(text.size()), exact.get());
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    EXPECT_DOUBLE_EQ(base.XOffset, 3.0);
}

TEST(JobLayoutTest, EveryNewProcessRestoresTheDefaults)
{
    EkPrintPro first;
    EkPrintPro::UpdateBaseJobPro(static_cast<int>(kLayoutJson.size()), kLayoutJson.c_str());
    // Construction alone resets the shared layout, even while `first` is still alive. A caller
    // must therefore apply a layout after creating its last EkPrintPro, or lose it.
    EkPrintPro second;
    EkPrintJobBaseProperty base;
    EkPrintPro::GetJobBaseProperty(base);
    ExpectBase(base, 0, 1, 0.0, 1, 0.0, 0.0, 0.0);
}

} // namespace
