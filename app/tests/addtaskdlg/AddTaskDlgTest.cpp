// The two-station add-task dialog: reading the heads of both files, the
// combined raster line by line, and every refusal of combinePrn.
#include "AddTaskDlg.h"

#include "../prnhead/PrnHeadBytes.h"
#include "testsupport/BoxRecorder.h"
#include "testsupport/CombinedLine.h"
#include "EkParaSetter.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace prnhead;
using testsupport::MessageCapture;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Station geometry in mm, as "json/para.json" holds it.
struct Stations {
    int leftX = 0, leftY = 0, rightX = 0, rightY = 0, spacing = 300;
};

// Line k of a file is filled with first + k, so each line tells where it
// came from.
std::string Raster(uint32_t lines, uint32_t bytesPerLine, uint8_t first)
{
    std::string bytes;
    for (uint32_t k = 0; k < lines; ++k)
        bytes.append(bytesPerLine, static_cast<char>(first + k));
    return bytes;
}

class AddTaskDlgTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        SetTempParamValue("tmp.board.id", QVariant(0));
        SetStations(Stations{});
    }

    static void SetStations(const Stations& s)
    {
        std::filesystem::create_directories("json");
        WriteFile("json/para.json", "{\"PrintPara\":{\"leftPlatformXMM\":" + std::to_string(s.leftX)
                                        + ",\"leftPlatformYMM\":" + std::to_string(s.leftY)
                                        + ",\"rightPlatformXMM\":" + std::to_string(s.rightX)
                                        + ",\"rightPlatformYMM\":" + std::to_string(s.rightY)
                                        + ",\"platformSpacingMM\":" + std::to_string(s.spacing) + "}}");
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load(std::filesystem::absolute("json/para.json").string()));
    }

    // A plain PRN file: the head and `lines` lines of the raster (all of them
    // unless told otherwise).
    std::string Prn(const std::string& name, const EkMTPrintJobProperty& job, uint8_t first, int lines = -1)
    {
        const uint32_t count = lines < 0 ? job.Height * job.Colors : static_cast<uint32_t>(lines);
        WriteFile(path(name), PlainHead(job) + Raster(count, job.BytesPerLine, first));
        return path(name);
    }

    // A 2-bit file at 720 x 600 dpi: four pixels a byte.
    static EkMTPrintJobProperty TwoBit(uint32_t width, uint32_t height, uint16_t colors = 2)
    {
        return Job(kPrnSignaturePlain, 720, 600, (width * 2 + 7) / 8, height, width, colors);
    }

    static void Pick(AddTaskDlg& dialog, const std::string& left, const std::string& right)
    {
        dialog.findChild<QLineEdit*>("leftFilePathEdit")->setText(QString::fromStdString(left));
        dialog.findChild<QLineEdit*>("rightFilePathEdit")->setText(QString::fromStdString(right));
    }

    static EkMTPrintJobProperty HeadOf(const std::string& bytes)
    {
        EkMTPrintJobProperty job;
        std::memcpy(&job, bytes.data(), sizeof job);
        return job;
    }
};

} // namespace

TEST_F(AddTaskDlgTest, ConstructionMakesTheFolderOfCombinedFiles)
{
    MessageCapture messages;
    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    EXPECT_TRUE(std::filesystem::is_directory(path("combinepath")));
    EXPECT_TRUE(messages.Has(QtDebugMsg, "Directory created successfully."));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加PRT/PRN文件"));
    EXPECT_EQ(dialog.GetCount(), 1);
    EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
}

TEST_F(AddTaskDlgTest, StationsLieSideBySideInEachCombinedLine)
{
    // Spacing 300 mm, left X 10 mm, right X 5 mm at 720 dpi: 8503, 283 and
    // 141 dots. Left: 1000 pixels, 2 rows; right: 400 pixels, 5 rows.
    SetStations({10, 0, 5, 0, 300});
    const EkMTPrintJobProperty left = TwoBit(1000, 2);
    const EkMTPrintJobProperty right = TwoBit(400, 5);
    const std::string leftFile = Prn("left.a.prn", left, 0x10);
    const std::string rightFile = Prn("right.prn", right, 0x80);

    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    dialog.findChild<QSpinBox*>("CountspinBox")->setValue(4);
    Pick(dialog, leftFile, rightFile);
    QString error;
    ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();
    EXPECT_EQ(dialog.GetCombinedPath(), QStringLiteral("combinepath//left_right.prn")) << "names up to the first dot";
    EXPECT_EQ(dialog.GetCount(), 4);

    const std::string out = ReadFile(path("combinepath/left_right.prn"));
    ASSERT_GE(out.size(), 48u);
    const EkMTPrintJobProperty head = HeadOf(out);
    EXPECT_EQ(head.Signature, kPrnSignaturePlain);
    EXPECT_EQ(head.Width, 8503u + 283 + 1000);
    EXPECT_EQ(head.Height, 5u) << "the taller station";
    EXPECT_EQ(head.Bits, 2) << "250 bytes for 125 groups of eight pixels";
    const std::size_t lineBytes = (9786 * 2 + 7) / 8;
    EXPECT_EQ(head.BytesPerLine, lineBytes);
    EXPECT_EQ(head.XDPI, 720u);
    EXPECT_EQ(head.YDPI, 600u);
    EXPECT_EQ(head.Colors, 2);
    EXPECT_EQ(head.Pass, left.Pass) << "the rest comes from the left head";
    ASSERT_EQ(out.size(), 48 + 5 * 2 * lineBytes);

    // The left place, 8786 pixels, lies in byte 2196 (pixels 8784 to 8787):
    // the left line starts there and ends at pixel 9783, inside the 9786
    // pixels of the head; the line's last byte stays empty.
    const testsupport::CombinedLineLayout layout{(2 * 141 + 7) / 8, right.BytesPerLine, 2196, left.BytesPerLine, 1};
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(testing::Message() << "row " << r << " colour " << c);
            const std::string line = out.substr(48 + (r * 2 + c) * lineBytes, lineBytes);
            const char rightByte = static_cast<char>(0x80 + r * 2 + c);
            // The left station has no rows past its second.
            const char leftByte = r < 2 ? static_cast<char>(0x10 + r * 2 + c) : '\0';
            testsupport::ExpectCombinedLine(line, layout, rightByte, leftByte);
        }
    }
}

// Two 1-bit files are combined at one bit a pixel, so that the print engine,
// which tells the depth from the line length, reads them as it reads each
// of them alone: a line of 9786 pixels in 1224 bytes (fewer than a quarter
// byte a pixel).
TEST_F(AddTaskDlgTest, OneBitFilesAreCombinedAtOneBitAPixel)
{
    // Spacing 300 mm, left X 10 mm, right X 5 mm at 720 dpi: 8503, 283 and
    // 141 dots. Left: 1000 pixels in 125 bytes; right: 400 in 50.
    SetStations({10, 0, 5, 0, 300});
    const EkMTPrintJobProperty left = Job(kPrnSignaturePlain, 720, 600, 125, 2, 1000, 2);
    const EkMTPrintJobProperty right = Job(kPrnSignaturePlain, 720, 600, 50, 2, 400, 2);
    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    Pick(dialog, Prn("l.prn", left, 0x10), Prn("r.prn", right, 0x80));
    QString error;
    ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();

    const std::string out = ReadFile(path("combinepath/l_r.prn"));
    ASSERT_GE(out.size(), 48u);
    const EkMTPrintJobProperty head = HeadOf(out);
    EXPECT_EQ(head.Width, 9786u);
    EXPECT_EQ(head.Bits, 0) << "one bit a pixel";
    constexpr std::size_t kLine = 1224;
    ASSERT_EQ(head.BytesPerLine, kLine);
    ASSERT_EQ(out.size(), 48 + 2 * 2 * kLine);
    // The right line after 18 bytes of pad (pixel 144, the first whole byte
    // from 141); the left one in byte 1098, which holds pixel 8786, to byte
    // 1222; the last byte empty.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        testsupport::ExpectCombinedLine(out.substr(48 + k * kLine, kLine), {18, 50, 1098, 125, 1},
                                        static_cast<char>(0x80 + k), static_cast<char>(0x10 + k));
    }
}

TEST_F(AddTaskDlgTest, RowsOutsideAStationsBandAreZeroForIt)
{
    // Right Y 1 mm: 28 rows down at 720 dpi (the X resolution serves Y too).
    SetStations({0, 0, 0, 1, 10});
    const EkMTPrintJobProperty left = TwoBit(8, 2, 1);
    const EkMTPrintJobProperty right = TwoBit(8, 2, 1);
    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    Pick(dialog, Prn("l.prn", left, 0x10), Prn("r.prn", right, 0x80));
    QString error;
    ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();

    const std::string out = ReadFile(path("combinepath/l_r.prn"));
    const EkMTPrintJobProperty head = HeadOf(out);
    ASSERT_EQ(head.Height, 30u);
    const std::size_t lineBytes = head.BytesPerLine;
    for (int r = 0; r < 30; ++r) {
        SCOPED_TRACE(r);
        const std::string line = out.substr(48 + r * lineBytes, lineBytes);
        const char rightByte = r >= 28 ? static_cast<char>(0x80 + r - 28) : '\0';
        const char leftByte = r < 2 ? static_cast<char>(0x10 + r) : '\0';
        EXPECT_EQ(line.substr(0, right.BytesPerLine), std::string(right.BytesPerLine, rightByte));
        // The left place, 283 pixels, lies in byte 70.
        EXPECT_EQ(line.substr(70, left.BytesPerLine), std::string(left.BytesPerLine, leftByte));
    }
}

TEST_F(AddTaskDlgTest, AJsonHeadBecomesAPlainOne)
{
    SetStations({0, 0, 0, 0, 10});
    EkMTPrintJobProperty left = TwoBit(8, 3, 1);
    WriteFile(path("l.prn"), JsonHead(left, "{\"a\":1}") + Raster(3, left.BytesPerLine, 0x10));
    const std::string rightFile = Prn("r.prn", TwoBit(8, 3, 1), 0x80);
    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    Pick(dialog, path("l.prn"), rightFile);
    QString error;
    ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();

    const std::string out = ReadFile(path("combinepath/l_r.prn"));
    const EkMTPrintJobProperty head = HeadOf(out);
    EXPECT_EQ(head.Signature, kPrnSignaturePlain) << "no JSON block follows the combined head";
    ASSERT_EQ(head.Height, 3u);
    const std::size_t lineBytes = head.BytesPerLine;
    ASSERT_EQ(out.size(), 48 + 3 * lineBytes);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        const std::string line = out.substr(48 + r * lineBytes, lineBytes);
        EXPECT_EQ(line.substr(0, 2), std::string(2, static_cast<char>(0x80 + r)));
        EXPECT_EQ(line.substr(70, 2), std::string(2, static_cast<char>(0x10 + r))) << "at 283 pixels, in byte 70";
    }
}

// Heads that announce more raster than their files hold are refused before
// anything is written, the file named with the reason (two such
// heads once gave a combined file of a hundred megabytes, or an empty
// "success" when they counted no colours).
TEST_F(AddTaskDlgTest, HeadsClaimingMoreRasterThanTheFileHoldsAreRefused)
{
    SetStations({0, 0, 0, 0, 10});
    auto with = [](uint32_t height, uint16_t colors, uint32_t bytesPerLine, uint32_t width = 8) {
        return Job(kPrnSignaturePlain, 720, 600, bytesPerLine, height, width, colors);
    };
    const EkMTPrintJobProperty good = TwoBit(8, 2, 2);
    // A file that ends before the raster its head announces is incomplete,
    // as the preview says; a head at odds with itself does not match its
    // contents.
    const char* const cut = "文件不完整";
    const char* const odd = "文件头与文件内容不符";
    const struct {
        const char* what;
        EkMTPrintJobProperty left, right;
        std::size_t rasterBytes; // what each file holds after its head
        const char* named;       // the file the refusal names
        const char* reason;
    } cases[] = {
        {"both 100000 rows in 8 bytes", with(100000, 2, 2), with(100000, 2, 2), 8, "l.prn", cut},
        {"both without colours", with(3, 0, 2), with(3, 0, 2), 8, "l.prn", odd},
        {"the right without rows", good, with(0, 2, 2), 8, "r.prn", odd},
        {"the right without bytes a line", good, with(2, 2, 0), 8, "r.prn", odd},
        {"both one byte short", good, with(2, 2, 2), 7, "l.prn", cut},
        {"the left's product past 64 bits", with(0xffffffffu, 0xffff, 0xffffffffu), good, 8, "l.prn", cut},
        // Combined lines of half a megabyte each, from two bytes a line.
        {"the left wider than its lines carry", with(2, 2, 2, 1u << 22), good, 8, "l.prn", odd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(path("l.prn"), PlainHead(c.left) + Raster(1, static_cast<uint32_t>(c.rasterBytes), 0x10));
        WriteFile(path("r.prn"), PlainHead(c.right) + Raster(1, static_cast<uint32_t>(c.rasterBytes), 0x80));
        PrintTaskItem task;
        AddTaskDlg dialog(&task);
        Pick(dialog, path("l.prn"), path("r.prn"));
        testsupport::BoxRecorder boxes;
        MessageCapture messages;
        QString error;
        EXPECT_FALSE(dialog.combinePrn(error));
        EXPECT_EQ(error.toStdString(), "无法读取文件" + path(c.named) + "：" + c.reason);
        EXPECT_TRUE(boxes.boxes().empty()) << "the caller shows the one box";
        EXPECT_TRUE(messages.Has(QtDebugMsg, "size isn't right\n"));
        EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
        EXPECT_FALSE(std::filesystem::exists(path("combinepath/l_r.prn")));
    }
}

TEST_F(AddTaskDlgTest, RefusalsLeaveNoCombinedFile)
{
    struct Case {
        const char* what;
        Stations stations;
        EkMTPrintJobProperty left, right;
        bool noLeft;
        QString error;
        bool noRight = false;
    } cases[] = {
        // A station without its file is named: "文件为空" did not say which.
        {"no left file", {}, TwoBit(8, 1), TwoBit(8, 1), true, QStringLiteral("缺少左工位文件")},
        {"no right file", {}, TwoBit(8, 1), TwoBit(8, 1), false, QStringLiteral("缺少右工位文件"), true},
        {"neither file", {}, TwoBit(8, 1), TwoBit(8, 1), true, QStringLiteral("缺少左工位和右工位文件"), true},
        {"X resolutions differ", {}, TwoBit(8, 1), Job(kPrnSignaturePlain, 360, 600, 2, 1, 8, 2), false,
         QStringLiteral("每个文件的XDPI或YDPI不一致")},
        {"Y resolutions differ", {}, TwoBit(8, 1), Job(kPrnSignaturePlain, 720, 1200, 2, 1, 8, 2), false,
         QStringLiteral("每个文件的XDPI或YDPI不一致")},
        {"colour counts differ", {}, TwoBit(8, 1, 4), TwoBit(8, 1, 6), false, QStringLiteral("文件颜色数不一致")},
        {"the right image is wider than spacing less its X", {0, 0, 5, 0, 10}, TwoBit(8, 1), TwoBit(200, 1), false,
         QStringLiteral("台板中心间距过小、图片过大!")},
        // 254 dpi: ten dots a millimetre. The right image fits in pixels (10
        // + 90 in 100) but, its pad and line rounded up to bytes each (3 + 23
        // bytes, to pixel 104), not in front of the left line's byte 25.
        {"the stations' lines overlap once rounded to bytes", {0, 0, 1, 0, 10},
         Job(kPrnSignaturePlain, 254, 254, 2, 1, 8, 1), Job(kPrnSignaturePlain, 254, 254, 23, 1, 90, 1), false,
         QStringLiteral("台板中心间距过小、图片过大!")},
        // A 1-bit left file beside a 2-bit right one: no one depth prints both.
        {"one file at one bit a pixel, the other at two", {}, Job(kPrnSignaturePlain, 720, 600, 1, 1, 8, 2),
         TwoBit(8, 1), false, QStringLiteral("两个文件的每像素位数不一致")},
        {"a left image under eight pixels tells no bit depth", {}, TwoBit(7, 1), TwoBit(8, 1), false,
         QStringLiteral("文件宽度过小")},
        {"a station value missing from the document", {-1, 0, 0, 0, 300}, TwoBit(8, 1), TwoBit(8, 1), false,
         QStringLiteral("台板参数无效")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetStations(c.stations);
        PrintTaskItem task;
        AddTaskDlg dialog(&task);
        Pick(dialog, c.noLeft ? "" : Prn("l.prn", c.left, 0x10), c.noRight ? "" : Prn("r.prn", c.right, 0x80));
        QString error;
        EXPECT_FALSE(dialog.combinePrn(error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
        EXPECT_FALSE(std::filesystem::exists(path("combinepath/l_r.prn")));
    }
}

// A station file whose head cannot be read is named with the reason in the
// one message the caller shows; the reader shows nothing of its own, and a
// combined file of an earlier pair is forgotten.
TEST_F(AddTaskDlgTest, AnUnreadableFileIsNamedWithItsReasonAndAnEarlierResultForgotten)
{
    SetStations({0, 0, 0, 0, 10});
    const struct {
        const char* what;
        bool left;         // the left file is the unreadable one
        const char* bytes; // its contents; null: no such file
        std::size_t size;
        const char* reason;
    } cases[] = {
        {"an unknown kind", false, "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 48, "未知的文件格式"},
        {"an empty file", true, "", 0, "文件是空的"},
        {"shorter than a head", false, "\x55\x55\0\0\xd0\x02", 6, "文件比PRN文件头还短"},
        {"no such file", true, nullptr, 0, "无法打开文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PrintTaskItem task;
        AddTaskDlg dialog(&task);
        Pick(dialog, Prn("l.prn", TwoBit(8, 1), 0x10), Prn("r.prn", TwoBit(8, 1), 0x80));
        QString error;
        ASSERT_TRUE(dialog.combinePrn(error));
        ASSERT_FALSE(dialog.GetCombinedPath().isEmpty());

        const std::string bad = path(c.left ? "l.prn" : "r.prn");
        std::filesystem::remove(bad);
        if (c.bytes != nullptr)
            WriteFile(bad, std::string(c.bytes, c.size));
        testsupport::BoxRecorder boxes;
        EXPECT_FALSE(dialog.combinePrn(error));
        EXPECT_EQ(error.toStdString(), "无法读取文件" + bad + "：" + c.reason);
        EXPECT_TRUE(boxes.boxes().empty()) << boxes.boxes().front();
        EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
    }
}

TEST_F(AddTaskDlgTest, AnOutputThatCannotBeCreatedIsRefused)
{
    SetStations({0, 0, 0, 0, 10});
    PrintTaskItem task;
    AddTaskDlg dialog(&task);
    std::filesystem::create_directories(path("combinepath/l_r.prn"));
    Pick(dialog, Prn("l.prn", TwoBit(8, 1), 0x10), Prn("r.prn", TwoBit(8, 1), 0x80));
    QString error;
    EXPECT_FALSE(dialog.combinePrn(error));
    EXPECT_EQ(error, QStringLiteral("创建文件失败"));
    EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
}

// The same pair merged again over the file merged before (queued as a task
// by then): with room on the disk the new file takes its place whole; on a
// disk that fills part-way the merge fails and the earlier file stays as it
// was, with no scrap beside it.
TEST_F(AddTaskDlgTest, AMergeTheDiskCannotHoldKeepsTheEarlierFileWhole)
{
    SetStations({0, 0, 0, 0, 10});
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "a full disk" : "room on the disk");
        std::filesystem::remove_all(path("combinepath"));
        PrintTaskItem task;
        AddTaskDlg dialog(&task);
        Pick(dialog, Prn("l.prn", TwoBit(64, 4), 0x10), Prn("r.prn", TwoBit(64, 4), 0x80));
        QString error;
        ASSERT_TRUE(dialog.combinePrn(error)) << error.toStdString();
        const std::string earlier = ReadFile(path("combinepath/l_r.prn"));
        ASSERT_GT(earlier.size(), 100u);

        // The same names, new pictures.
        Prn("l.prn", TwoBit(64, 4), 0x40);
        Prn("r.prn", TwoBit(64, 4), 0xa0);
        bool merged = false;
        {
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (full)
                limit = std::make_unique<testsupport::FileSizeLimit>(100);
            error.clear();
            merged = dialog.combinePrn(error);
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(path("combinepath")))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"l_r.prn"}) << "no scrap beside it";
        const std::string now = ReadFile(path("combinepath/l_r.prn"));
        if (full) {
            EXPECT_FALSE(merged);
            EXPECT_EQ(error, QStringLiteral("创建文件失败"));
            EXPECT_TRUE(dialog.GetCombinedPath().isEmpty());
            EXPECT_EQ(now, earlier) << "the earlier file stays whole";
        } else {
            EXPECT_TRUE(merged) << error.toStdString();
            EXPECT_EQ(dialog.GetCombinedPath(), QStringLiteral("combinepath//l_r.prn"));
            ASSERT_EQ(now.size(), earlier.size());
            EXPECT_NE(now, earlier);
            EXPECT_EQ(now.substr(0, 48), earlier.substr(0, 48)) << "the same head";
        }
    }
}

TEST_F(AddTaskDlgTest, HeadKindsAndWhereTheReaderLeavesTheFile)
{
    const EkMTPrintJobProperty job = Job(kPrnSignaturePlain, 720, 600, 2, 1, 8, 1);
    const RipHead rip{"BYHX", 8, 1, 1, 2, 720, 600, 9, 2, 4, 3, 0x11223344, 0x55667788, 0, 0};
    RipHead qwpz = rip;
    qwpz.signature = "QWPZ";
    qwpz.byte77 = 0x44;
    qwpz.byte78 = 0x88;
    EkMTPrintJobProperty fyft = job;
    fyft.Signature = kPrnSignatureFyft;

    struct Case {
        const char* what;
        std::string bytes;
        int boardId;
        long rasterAt;        // -1: refused
        const char* message;  // debug line or box of a refusal
        int extLen;
    } cases[] = {
        {"plain", PlainHead(job), 0, 48, nullptr, 0},
        {"fyft", PlainHead(fyft), 0, 48, nullptr, 0},
        {"BYHX", ConverterHead(rip), 0, 84, nullptr, 0},
        {"QWPZ on board 24151", ConverterHead(qwpz), 24151, 100, nullptr, 0},
        {"QWPZ on another board", ConverterHead(qwpz), 1, -1, "未知的文件格式", 0},
        {"JSON block", JsonHead(job, "{\"x\":12}"), 0, 52 + 8, nullptr, 8},
        {"JSON block of length 0", JsonHead(job, ""), 0, 52, nullptr, 0},
        {"JSON block too long for the buffer", JsonHead(job, std::string(3000, ' ')), 0, -1, "size isn't right\n", 0},
        {"JSON block longer than the file", JsonHead(job, "{}", 100), 0, -1, "size isn't right\n", 0},
        {"BYHX cut short", ConverterHead(rip).substr(0, 60), 0, -1, "size isn't right\n", 0},
        {"shorter than a head (with the six bytes below)", PlainHead(job).substr(0, 41), 0, -1, "size isn't right\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoardId board(c.boardId);
        WriteFile(path("h.prn"), c.bytes + "RASTER");
        MessageCapture messages;
        testsupport::BoxRecorder boxes;
        EkMTPrintJobProperty head{};
        std::vector<char> ext(kPrnJsonBufferSize, 0);
        int extLen = -1;
        QString reason;
        std::unique_ptr<FILE, int (*)(FILE*)> file(
            AddTaskDlg::InitFromFile(path("h.prn").c_str(), &head, extLen, ext.data(), &reason), &std::fclose);
        if (c.rasterAt < 0) {
            EXPECT_EQ(file, nullptr);
            EXPECT_TRUE(messages.Has(QtDebugMsg, c.message) || reason.toStdString() == c.message) << c.message;
            EXPECT_FALSE(reason.isEmpty());
            EXPECT_TRUE(boxes.boxes().empty());
            continue;
        }
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(std::ftell(file.get()), c.rasterAt);
        EXPECT_EQ(head.XDPI, 720u);
        EXPECT_EQ(head.YDPI, 600u);
        EXPECT_EQ(head.Width, 8u);
        EXPECT_EQ(head.BytesPerLine, 2u);
        if (std::string(c.what).rfind("JSON", 0) == 0) {
            EXPECT_EQ(extLen, c.extLen);
            EXPECT_EQ(std::string(ext.data(), static_cast<std::size_t>(c.extLen)), c.bytes.substr(52));
        }
    }
    MessageCapture messages;
    EkMTPrintJobProperty head{};
    int extLen = 0;
    EXPECT_EQ(AddTaskDlg::InitFromFile(path("none.prn").c_str(), &head, extLen, nullptr), nullptr);
    EXPECT_TRUE(messages.Has(QtDebugMsg, "can't open file\n"));
}

TEST_F(AddTaskDlgTest, TheFileButtonsPutTheChosenFileIntoTheirFields)
{
    const std::string leftFile = Prn("left.prn", TwoBit(8, 1), 0x10);
    const std::string rightFile = Prn("right.prn", TwoBit(8, 1), 0x80);
    PrintTaskItem task;
    AddTaskDlg dialog(&task);

    struct Case {
        const char* button;
        const char* field;
        std::string file;
        QFileDialog::FileMode mode;
    } cases[] = {
        {"leftAddFileButton", "leftFilePathEdit", leftFile, QFileDialog::ExistingFiles},
        {"rightAddFileButton", "rightFilePathEdit", rightFile, QFileDialog::ExistingFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        QFileDialog::FileMode seenMode = QFileDialog::AnyFile;
        QString seenTitle;
        bool answered = false;
        // Answers the file dialog once it is up, within a deadline.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            const bool late = std::chrono::steady_clock::now() > deadline;
            if (box == nullptr) {
                // Something else came up, or nothing: give up at the deadline.
                if (late) {
                    if (QWidget* other = QApplication::activeModalWidget())
                        other->close();
                    poll.stop();
                }
                return;
            }
            if (late) {
                box->reject();
                poll.stop();
                return;
            }
            seenMode = box->fileMode();
            seenTitle = box->windowTitle();
            // Typed like an operator would: selectFile() goes through the
            // dialog's file model, which may not have loaded the folder yet,
            // and accept() then takes the folder and stays open. Should it
            // still stay open, the next tick tries again.
            if (auto* edit = box->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(QString::fromStdString(c.file));
            else
                box->selectFile(QString::fromStdString(c.file));
            static_cast<QDialog*>(box)->accept();
            answered = true;
        });
        poll.start(20);
        QPushButton* button = dialog.findChild<QPushButton*>(c.button);
        ASSERT_NE(button, nullptr);
        button->click();
        ASSERT_TRUE(answered) << "no file dialog came up";
        EXPECT_EQ(seenMode, c.mode);
        EXPECT_EQ(seenTitle, QStringLiteral("打开PRN文件"));
        EXPECT_EQ(dialog.findChild<QLineEdit*>(c.field)->text(), QString::fromStdString(c.file));
    }
}
