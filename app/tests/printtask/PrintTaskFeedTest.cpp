// The print task against the scriptable pass/format library: what a job's
// settings make of the lines fed into the library, byte for byte, and how a
// run starts, aborts, hands over its finished copies and goes away.
//
// The print mode is the shipped four-colour mode with its board count set to
// 0 and "debug.flag.no-board" 1: the process starts the library and no board
// thread, so the input lines are all there is to see.
#include "EkPrintTask.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkInkTiles.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintPro.h"
#include "FakeBandweave.h"
#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using testsupport::WriteFile;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr auto kDeadline = std::chrono::seconds(30);

bool WaitFor(const std::function<bool()>& condition, std::chrono::seconds limit = kDeadline)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

QByteArray LeBytes(const std::vector<int>& values, int width)
{
    QByteArray bytes;
    for (int v : values)
        for (int i = 0; i < width; ++i)
            bytes.append(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return bytes;
}

// A plain PRN file: the 48-byte header and `planes` lines of raster.
struct Prn {
    uint32_t xdpi = 720, ydpi = 600, bpl = 10, height = 6, width = 40;
    uint16_t colors = 4;
    std::vector<Bytes> planes; // row after row, colour after colour

    void Fill(uint32_t seed)
    {
        std::mt19937 random(seed);
        planes.assign(static_cast<std::size_t>(height) * colors, Bytes(bpl));
        for (auto& line : planes)
            for (auto& b : line)
                b = static_cast<uint8_t>(random());
    }
    const Bytes& Plane(int64_t row, int c) const { return planes[static_cast<std::size_t>(row * colors + c)]; }
    void Write(const std::string& path) const
    {
        std::string out(48, '\0');
        auto put32 = [&](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xff);
        };
        put32(0, 0x5555);
        put32(4, xdpi);
        put32(8, ydpi);
        put32(12, bpl);
        put32(16, height);
        put32(20, width);
        out[28] = static_cast<char>(colors & 0xff);
        out[29] = static_cast<char>(colors >> 8);
        out[30] = 1; // 2 bits per pixel
        for (const auto& line : planes)
            out.append(reinterpret_cast<const char*>(line.data()), line.size());
        WriteFile(path, out);
    }
};

unsigned Pixel(const Bytes& line, int64_t i)
{
    return (line[static_cast<std::size_t>(i / 4)] >> (6 - 2 * (i % 4))) & 3u;
}

void SetPixel(Bytes& line, int64_t i, unsigned v)
{
    line[static_cast<std::size_t>(i / 4)] |= static_cast<uint8_t>(v << (6 - 2 * (i % 4)));
}

Bytes Masked(Bytes line, const EkInkTiles::Tile& tile, int64_t row)
{
    for (std::size_t x = 0; x < line.size(); ++x)
        line[x] &= tile.rows[row % EkInkTiles::kTileRows][x % EkInkTiles::kTileRowBytes];
    return line;
}

class PrintTaskFeedTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        WorkFolderTest::SetUp();
        std::string mode = testsupport::ReadFile(VANTREL_SOURCE_DIR "/app/distfiles/json/printmode/720/cmyk_4h.json");
        const std::string from = "\"boardCount\":1";
        const auto at = mode.find(from);
        ASSERT_NE(at, std::string::npos);
        mode.replace(at, from.size(), "\"boardCount\":0");
        std::filesystem::create_directories("json/printmode/720");
        WriteFile("json/printmode/720/img.json", mode);
        // Every configuration index picks the same mode.
        std::string modes;
        for (int i = 0; i < 24; ++i)
            modes += std::string(i ? "," : "") + R"([[{"printModeName": "test", "printModeImg": "json\\printmode\\720\\img.json", "printModePattern": "json\\printmode\\720\\img.json"}], []])";
        WriteFile("json/para.json", R"({"PrintPara": {"inkGroupYOffset": [0], "printModes": [)" + modes + "]}}");
        WriteFile("json/para_dpi.json", R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])");

        DefineParam("print.config", QVariant(3));
        DefineParam("print.head.sel", QVariant(0));
        DefineParam("curr.board.head.count", QVariant(4));
        DefineParam("head.overlap.mode", QVariant(0));
        DefineParam("print.resolution", QVariant(0));
        DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
        DefineParam("white.color.order", QVariant(0));
        DefineParam("print.highpass", QVariant(0));
        DefineParam("print.inkPercent.white", QVariant(100));
        DefineParam("print.inkPercent.gloss.oil", QVariant(100));
        DefineParam("print.inkPercent.gloss2.oil", QVariant(100));
        DefineParam("print.speed", QVariant(0));
        DefineParam("print.dir", QVariant(0));
        DefineParam("align.step.base", QVariant(LeBytes({10000}, 4)));
        DefineParam("align.step.dir", QVariant(LeBytes({0, 0, 0}, 2)));
        SetTempParamValue("debug.flag.no-board", QVariant(1));
        SetTempParamValue("tmp.print.ydpi", QVariant(0));
        SetTempParamValue("tmp.override.print.config", QVariant(QString()));
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());

        // Bound under the binding's own once guard, so the print process's
        // first call finds it bound instead of loading the shipped library.
        InitBandweaveLibrary(BANDWEAVE_FAKE_LIBRARY);
        ASSERT_TRUE(IsBandweaveLibraryBound());
        FakeBandweave_Reset();
        EkCmdSender::ClearShutAllSendCmd();
    }

    void TearDown() override
    {
        task.reset();
        EkCmdSender::ClearShutAllSendCmd();
        WorkFolderTest::TearDown();
    }

    // Prints `prn` with the task's settings and collects the finished copies
    // once the run waits for that; the lines fed are then in the fake.
    void Print(const Prn& prn, int copies = 1, bool oneCopy = false)
    {
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(copies);
        FakeBandweave_SetLineBytes(LineBytesFor(prn));
        ASSERT_TRUE(task->Start(oneCopy));
        Collect(oneCopy ? copies : 1);
    }

    // Runs the task's job, which must end before the library starts: no
    // copies to hand over and nothing fed.
    void RunExpectingNoStart()
    {
        ASSERT_TRUE(task->Start(false));
        ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
        EXPECT_EQ(task->TakeFinishCount(), 0);
        task->Stop(true);
        EXPECT_EQ(FakeBandweave_StartCount(), 0);
        EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
    }

    // Takes finished copies until `takes` hand-overs were seen, then joins.
    void Collect(int takes)
    {
        for (int i = 0; i < takes; ++i) {
            int taken = 0;
            ASSERT_TRUE(WaitFor([&] {
                if (task->running != 0)
                    return false;
                taken = task->TakeFinishCount();
                return taken > 0;
            })) << "no copies to collect";
        }
        task->Stop(true);
    }

    // `copies` of a file long enough that an abort falls inside it: set
    // as the task's job, the library discarding what it is fed.
    Prn LongJob(int copies)
    {
        Prn prn;
        prn.height = 200000;
        prn.bpl = 4;
        prn.width = 16;
        prn.Fill(17);
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(copies);
        FakeBandweave_SetLineBytes(prn.bpl);
        FakeBandweave_SetDiscard(true);
        return prn;
    }

    int64_t LineBytesFor(const Prn& prn) const
    {
        const int64_t n = task->CopyCountX;
        const int64_t padX = static_cast<int64_t>(task->CopyPaddingXmm / 25.4 * prn.xdpi);
        return n > 1 ? n * prn.bpl + ((n - 1) * padX + 3) / 4 : prn.bpl;
    }

    static std::vector<Bytes> Fed()
    {
        std::vector<Bytes> lines;
        for (int i = 0; i < FakeBandweave_InputLineCount(); ++i) {
            const int64_t n = FakeBandweave_CopyInputLine(i, nullptr, 0);
            Bytes line(static_cast<std::size_t>(n > 0 ? n : 0));
            FakeBandweave_CopyInputLine(i, line.data(), n);
            lines.push_back(line);
        }
        return lines;
    }

    // A fresh task with high pass on, for a file at `xdpi` x `ydpi`.
    Prn FreshHighPassJob(uint32_t xdpi, uint32_t ydpi)
    {
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        g_paramMgr.GetBoxParams(0)["print.highpass"]->SetValue(QVariant(1));
        Prn prn;
        prn.xdpi = xdpi;
        prn.ydpi = ydpi;
        return prn;
    }

    std::unique_ptr<EkPrintTask> task = std::make_unique<EkPrintTask>();
};

// A millimetre gap that truncates to exactly `pixels` at `dpi`.
double GapMm(int pixels, uint32_t dpi)
{
    return (pixels + 0.5) * 25.4 / dpi;
}

} // namespace

TEST_F(PrintTaskFeedTest, OneCopyFeedsTheFileLineByLine)
{
    Prn prn;
    prn.Fill(1);
    testsupport::MessageCapture log;
    Print(prn);
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), prn.planes.size());
    for (std::size_t i = 0; i < fed.size(); ++i)
        EXPECT_EQ(fed[i], prn.planes[i]) << "line " << i;
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    EXPECT_EQ(FakeBandweave_EndCount(), 1);
    EXPECT_EQ(FakeBandweave_CloseCount(), 1);
    EXPECT_EQ(task->lineProgress, 100);
    EXPECT_EQ(task->running, 0);
    EXPECT_EQ(task->count, 0);
    EXPECT_TRUE(log.Has(QtDebugMsg, "realcount:24,24"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "printCount: 1"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "PrintTask::Run exit"));
}

// An area print prints "C:/ekconfig/bat.prn" (in the folder of drive C:)
// instead of the task's own file.
TEST_F(PrintTaskFeedTest, AreaPrintPrintsTheAreaFile)
{
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    ::setenv("VANTREL_DRIVES", (folder() + "/drives").c_str(), 1);
    std::filesystem::create_directories("drives/c/ekconfig");
    Prn area;
    area.Fill(43);
    area.Write("drives/c/ekconfig/bat.prn");
    Prn own;
    own.height = 2;
    own.Fill(47);
    task->SetAreaPrint(1);
    Print(own);
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), area.planes.size());
    for (std::size_t i = 0; i < fed.size(); ++i)
        EXPECT_EQ(fed[i], area.planes[i]) << "line " << i;
}

// Copies side by side at every bit offset of the second copy (W + padX mod 4),
// with widths that end mid-byte and one that claims more pixels than its
// line holds: each copy's pixels where they belong, everything else blank,
// and the header telling the library the new line length.
TEST_F(PrintTaskFeedTest, CopiesAcrossLandAtTheirPixelOffsets)
{
    const struct {
        int n;
        int padX;
        uint32_t width;
        uint32_t bpl;
        int64_t lineBytes;
    } cases[] = {{2, 0, 40, 10, 20},  {2, 1, 40, 10, 21}, {2, 2, 39, 10, 21},   {2, 3, 37, 10, 21},
                 {3, 5, 38, 10, 33},  {3, 10, 40, 10, 35}, {2, 10, 400, 100, 203},
                 // A head claiming more pixels than its 10-byte line holds:
                 // copies of the 40 pixels there are.
                 {2, 3, 55, 10, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n " + std::to_string(c.n) + " padX " + std::to_string(c.padX) + " W " + std::to_string(c.width));
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        task->SetCopyCountX(c.n);
        task->SetCopyPaddingXmm(GapMm(c.padX, 720));
        Prn prn;
        prn.width = c.width;
        prn.bpl = c.bpl;
        prn.height = 3;
        prn.Fill(static_cast<uint32_t>(c.padX * 7 + c.width));
        const int64_t ll = c.lineBytes;
        ASSERT_EQ(LineBytesFor(prn), ll);
        Print(prn);
        const EkMTPrintJobProperty* job = task->GetPrintPro()->GetJobProperty();
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->BytesPerLine, ll);
        EXPECT_EQ(job->Width, 4 * ll);
        const int64_t run = std::min<int64_t>(c.width, 4 * c.bpl);
        const auto fed = Fed();
        ASSERT_EQ(fed.size(), prn.planes.size());
        for (std::size_t i = 0; i < fed.size(); ++i) {
            Bytes expected(static_cast<std::size_t>(ll), 0);
            for (int j = 0; j < c.n; ++j)
                for (int64_t p = 0; p < run; ++p)
                    SetPixel(expected, j * (run + c.padX) + p, Pixel(prn.planes[i], p));
            EXPECT_EQ(fed[i], expected) << "line " << i;
        }
    }
}

// count 3, padY 2, H 5: Height (3 - 1) * 2 + 3 * 5; the first two copies
// feed their spacing lines blank, the last one none.
TEST_F(PrintTaskFeedTest, CopiesDownFeedSpacingLinesBlankExceptAfterTheLast)
{
    Prn prn;
    prn.height = 5;
    prn.Fill(3);
    task->SetCopyPaddingYmm(GapMm(2, prn.ydpi));
    Print(prn, 3);
    EXPECT_EQ(task->GetPrintPro()->GetJobProperty()->Height, 19u);
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), static_cast<std::size_t>((7 + 7 + 5) * prn.colors));
    std::size_t at = 0;
    for (int copy = 0; copy < 3; ++copy) {
        const int lines = copy < 2 ? 7 : 5;
        for (int row = 0; row < lines; ++row) {
            for (int c = 0; c < prn.colors; ++c, ++at) {
                const Bytes expected = row < 5 ? prn.Plane(row, c) : Bytes(prn.bpl, 0);
                EXPECT_EQ(fed[at], expected) << "copy " << copy << " row " << row << " channel " << c;
            }
        }
    }
    EXPECT_EQ(task->lineProgress, 100);
}

// High pass: every line gives up the pixels its table moves, and the extra
// line after it carries what the lines since the last extra line gave up.
TEST_F(PrintTaskFeedTest, HighPassMovesPixelsIntoExtraLines)
{
    using EkInkTiles::HighPass;
    const struct {
        uint32_t xdpi, ydpi;
        uint32_t height;
        uint32_t newYdpi, newHeight;
        int cycle; // 3: 2-to-3, 4: 3-to-4, 0: none
    } cases[] = {
        {720, 1200, 1001, 1800, 1500, 3}, {360, 2400, 9, 3600, 12, 3}, {1080, 1800, 10, 2400, 12, 4},
        {720, 600, 7, 600, 7, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xdpi) + "x" + std::to_string(c.ydpi));
        Prn prn = FreshHighPassJob(c.xdpi, c.ydpi);
        prn.height = c.height;
        prn.Fill(c.height);
        Print(prn);
        EXPECT_EQ(task->GetPrintPro()->GetJobProperty()->YDPI, c.newYdpi);
        EXPECT_EQ(task->GetPrintPro()->GetJobProperty()->Height, c.newHeight);

        std::vector<Bytes> expected;
        std::vector<Bytes> store(prn.colors, Bytes(prn.bpl, 0));
        for (int64_t row = 0; row < prn.height; ++row) {
            for (int ch = 0; ch < prn.colors; ++ch) {
                Bytes line = prn.Plane(row, ch);
                const EkInkTiles::HighPassTable* table = nullptr;
                int64_t tableRow = 0;
                if (c.cycle == 3 && row % 3 < 2) {
                    table = &EkInkTiles::HighPassTableFor(row % 3 == 0 ? HighPass::A : HighPass::B);
                    tableRow = (4 * ch + row / 3) % 400;
                } else if (c.cycle == 4 && row % 4 < 3) {
                    const HighPass which[] = {HighPass::A3, HighPass::B3, HighPass::C3};
                    table = &EkInkTiles::HighPassTableFor(which[row % 4]);
                    tableRow = (4 * ch + row / 4) % 400;
                }
                if (table != nullptr) {
                    for (std::size_t x = 0; x < line.size(); ++x) {
                        const uint8_t t = table->rows[tableRow][(x + static_cast<std::size_t>(ch)) % 450];
                        store[static_cast<std::size_t>(ch)][x] |= static_cast<uint8_t>(line[x] & ~t);
                        line[x] &= t;
                    }
                }
                expected.push_back(line);
            }
            const bool extra = (c.cycle == 3 && row % 2 == 1) || (c.cycle == 4 && row % 3 == 1);
            if (extra) {
                for (auto& s : store) {
                    expected.push_back(s);
                    std::fill(s.begin(), s.end(), 0);
                }
            }
        }
        const auto fed = Fed();
        ASSERT_EQ(fed.size(), expected.size());
        for (std::size_t i = 0; i < fed.size(); ++i)
            ASSERT_EQ(fed[i], expected[i]) << "buffer " << i;
        // Lines 0 and 1 share the extra line after line 1; as A and B never
        // move the same pixel, line 0 as fed plus the pixels A moved, taken
        // from the extra line, is line 0 as read: nothing lost or mixed in.
        if (c.cycle == 3) {
            const auto& a = EkInkTiles::HighPassTableFor(HighPass::A);
            const Bytes& extra = fed[2 * prn.colors];
            for (std::size_t x = 0; x < prn.bpl; ++x)
                EXPECT_EQ(fed[0][x] | (extra[x] & ~a.rows[0][x]), prn.Plane(0, 0)[x]) << x;
        }
    }
}

// White and varnish channels of an eight-colour job on configuration 7:
// white (4, 5) through the 30 % tile, gloss (6) through the 50 % tile, the
// second gloss (7) at 100 %, which has no tile: a warning and no reduction.
TEST_F(PrintTaskFeedTest, InkTilesReduceWhiteAndGlossChannels)
{
    g_paramMgr.GetBoxParams(0)["print.config"]->SetValue(QVariant(7));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.white"]->SetValue(QVariant(30));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.gloss.oil"]->SetValue(QVariant(50));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.gloss2.oil"]->SetValue(QVariant(100));
    Prn prn;
    prn.colors = 8;
    prn.height = 4;
    prn.bpl = 400; // longer than a tile row, so the tile wraps across
    prn.width = 1600;
    prn.Fill(5);
    testsupport::MessageCapture log;
    Print(prn);
    const auto fed = Fed();
    ASSERT_EQ(fed.size(), prn.planes.size());
    const auto& white = *EkInkTiles::TileForPercent(30);
    const auto& gloss = *EkInkTiles::TileForPercent(50);
    for (int64_t row = 0; row < prn.height; ++row) {
        for (int c = 0; c < prn.colors; ++c) {
            Bytes expected = prn.Plane(row, c);
            if (c == 4 || c == 5)
                expected = Masked(expected, white, row);
            if (c == 6)
                expected = Masked(expected, gloss, row);
            EXPECT_EQ(fed[static_cast<std::size_t>(row * prn.colors + c)], expected) << "row " << row << " channel " << c;
        }
    }
    EXPECT_TRUE(log.Has(QtDebugMsg, "print.inkPercent.white = 30"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "print.inkPercent.gloss.oil = 50"));
    EXPECT_TRUE(log.Has(QtWarningMsg, "print.inkPercent.gloss2.oil = 100, not found table"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Prn white channel 4"));
    EXPECT_TRUE(log.Has(QtDebugMsg, "Prn gloss channel 7"));
}

// The white percent by itself, on configuration 11 (no gloss channels, even
// with gloss tiles found): 0 blanks the white channels, 55 and 100 warn and
// leave them as read.
TEST_F(PrintTaskFeedTest, WhitePercentWithoutATileWarnsAndKeepsTheChannel)
{
    g_paramMgr.GetBoxParams(0)["print.config"]->SetValue(QVariant(11));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.gloss.oil"]->SetValue(QVariant(20));
    const struct {
        int percent;
        bool blank;
        bool warns;
    } cases[] = {{0, true, false}, {55, false, true}, {100, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        g_paramMgr.GetBoxParams(0)["print.inkPercent.white"]->SetValue(QVariant(c.percent));
        Prn prn;
        prn.colors = 7;
        prn.height = 2;
        prn.Fill(9);
        testsupport::MessageCapture log;
        Print(prn);
        const auto fed = Fed();
        ASSERT_EQ(fed.size(), prn.planes.size());
        for (int64_t row = 0; row < prn.height; ++row) {
            for (int ch = 0; ch < prn.colors; ++ch) {
                const bool white = ch == 4 || ch == 5;
                const Bytes expected = white && c.blank ? Bytes(prn.bpl, 0) : prn.Plane(row, ch);
                EXPECT_EQ(fed[static_cast<std::size_t>(row * prn.colors + ch)], expected) << row << "/" << ch;
            }
        }
        const std::string warning = "print.inkPercent.white = " + std::to_string(c.percent) + ", not found table";
        EXPECT_EQ(log.Has(QtWarningMsg, warning), c.warns);
    }
}

// "white.color.order" not 0 reads the file backwards plane by plane; 2 masks
// the gloss channel, 1 blanks it (configuration 7 takes 10 % for it).
TEST_F(PrintTaskFeedTest, WhiteFirstReadsBackwardsAndMasksOrBlanksGloss)
{
    g_paramMgr.GetBoxParams(0)["print.config"]->SetValue(QVariant(7));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.gloss.oil"]->SetValue(QVariant(20));
    for (int order : {2, 1}) {
        SCOPED_TRACE(order);
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        g_paramMgr.GetBoxParams(0)["white.color.order"]->SetValue(QVariant(order));
        Prn prn;
        prn.colors = 6;
        prn.height = 3;
        prn.Fill(11);
        Print(prn);
        const auto fed = Fed();
        ASSERT_EQ(fed.size(), prn.planes.size());
        const std::size_t total = prn.planes.size();
        for (std::size_t k = 0; k < total; ++k) {
            const int64_t row = static_cast<int64_t>(k) / prn.colors;
            const int c = static_cast<int>(k % prn.colors);
            Bytes expected = prn.planes[total - 1 - k];
            if (c == 5)
                expected = order == 1 ? Bytes(prn.bpl, 0) : Masked(expected, *EkInkTiles::TileForPercent(20), row);
            EXPECT_EQ(fed[k], expected) << "buffer " << k;
        }
    }
}

// Under a configuration whose 高级设置 hides the white order (四色, 四色双头
// 拼接) the order it holds does not act: the file is read forwards.
TEST_F(PrintTaskFeedTest, AWhiteOrderTheConfigurationHidesReadsForwards)
{
    g_paramMgr.GetBoxParams(0)["white.color.order"]->SetValue(QVariant(1));
    for (int config : {0, 1}) {
        SCOPED_TRACE(config);
        g_paramMgr.GetBoxParams(0)["print.config"]->SetValue(QVariant(config));
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        Prn prn;
        prn.colors = 4;
        prn.height = 3;
        prn.Fill(13);
        Print(prn);
        EXPECT_EQ(Fed(), prn.planes);
    }
}

TEST_F(PrintTaskFeedTest, StartWhileRunningIsRefusedAndTheRunGoesOn)
{
    Prn prn;
    prn.height = 2000;
    prn.Fill(13);
    prn.Write("job.prn");
    task->SetFile("job.prn", "t1");
    task->SetCount(1);
    FakeBandweave_SetLineBytes(prn.bpl);
    ASSERT_TRUE(task->Start(false));
    EXPECT_FALSE(task->Start(false));
    // Refused again while the run waits for its copies to be collected.
    ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
    EXPECT_FALSE(task->Start(false));
    Collect(1);
    EXPECT_EQ(FakeBandweave_InputLineCount(), static_cast<int>(prn.planes.size()));
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
    // Once the run has ended a new one starts.
    FakeBandweave_Reset();
    FakeBandweave_SetLineBytes(prn.bpl);
    task->SetCount(1); // the run counted its copies down
    ASSERT_TRUE(task->Start(false));
    Collect(1);
    EXPECT_EQ(FakeBandweave_StartCount(), 1);
}

// The abort flag ends the feeding within a line, skips the other copies and
// still ends the print process. The cut copy is not handed over as printed,
// in either mode, and one copy at a time leaves it among the copies left.
TEST_F(PrintTaskFeedTest, AbortEndsTheFeedingWithinALineAndEndsTheProcess)
{
    for (const bool oneCopy : {false, true}) {
        SCOPED_TRACE(oneCopy ? "one copy at a time" : "one pass");
        FakeBandweave_Reset();
        EkCmdSender::ClearShutAllSendCmd();
        task = std::make_unique<EkPrintTask>();
        const Prn prn = LongJob(3);
        // The feeder waits for a buffer at line 400, so a slow test thread
        // cannot let it finish the copy before the abort.
        FakeBandweave_HoldInputAt(400);
        testsupport::MessageCapture log;
        ASSERT_TRUE(task->Start(oneCopy));
        ASSERT_TRUE(WaitFor([] { return FakeBandweave_InputLineCount() >= 400; }));
        EkCmdSender::ShutAllSendCmd();
        const int atAbort = FakeBandweave_InputLineCount();
        ASSERT_TRUE(WaitFor([] { return FakeBandweave_EndCount() == 1; }));
        const int fed = FakeBandweave_InputLineCount();
        // The line in hand when the flag was seen, and the one being fed.
        EXPECT_LE(fed - atAbort, 2 * prn.colors);
        EXPECT_LT(fed, static_cast<int>(prn.planes.size()));
        EXPECT_EQ(FakeBandweave_CloseCount(), 1);
        ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
        EXPECT_EQ(task->TakeFinishCount(), 0) << "the cut copy was handed over as printed";
        if (oneCopy) {
            EXPECT_EQ(task->copiesLeft, 3);
        }
        // Destroyed, not joined: a run that still waits for a hand-over ends.
        task.reset();
        EXPECT_EQ(FakeBandweave_StartCount(), 1) << "no copy starts after the abort";
        bool lineBreak = false;
        for (const auto& m : log.Messages())
            lineBreak = lineBreak || m.second.rfind("print line: ", 0) == 0;
        EXPECT_TRUE(lineBreak);
        EXPECT_FALSE(log.Has(QtDebugMsg, "printCount: 2"));
    }
}

// Copies one under another are one job: a copy fed whole before the abort
// still sat in the library or on its way to the boards when the job was
// cut, so no copy of an aborted job counts as printed.
TEST_F(PrintTaskFeedTest, AbortInALaterCopyHandsOverNoCopy)
{
    const Prn prn = LongJob(3);
    const int perCopy = static_cast<int>(prn.planes.size());
    FakeBandweave_HoldInputAt(perCopy + 400);
    ASSERT_TRUE(task->Start(false));
    ASSERT_TRUE(WaitFor([&] { return FakeBandweave_InputLineCount() >= perCopy + 400; }));
    EkCmdSender::ShutAllSendCmd();
    ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
    EXPECT_EQ(task->GetJobEnd(), EkPrintTask::JobEnd::Failed) << "no stop was asked for";
    EXPECT_EQ(task->TakeFinishCount(), 0);
    task.reset();
}

// Runs `act` once, on the thread that logs `line`, just before the line is
// logged: a board thread's failure or the operator's stop at a moment of the
// job that the test chooses, whatever the machine's speed.
class AtLogLine {
public:
    AtLogLine(const char* line, std::function<void()> act)
    {
        {
            std::lock_guard<std::mutex> guard(s_lock);
            s_line = line;
            s_act = std::move(act);
        }
        s_previous = qInstallMessageHandler(&Handler);
    }
    ~AtLogLine()
    {
        qInstallMessageHandler(s_previous);
        std::lock_guard<std::mutex> guard(s_lock);
        s_act = nullptr;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        std::function<void()> act;
        {
            std::lock_guard<std::mutex> guard(s_lock);
            if (s_act && text == QLatin1String(s_line))
                act.swap(s_act);
        }
        if (act)
            act();
        if (s_previous != nullptr)
            s_previous(type, context, text);
    }
    static inline std::mutex s_lock;
    static inline const char* s_line = "";
    static inline std::function<void()> s_act;
    static inline QtMessageHandler s_previous = nullptr;
};

// Every line of both copies is fed, and then the job ends without the
// printer being done: a board failed (its job creation answered nothing and
// it set the abort flag) or the operator stopped the job before its swaths
// went out. Only the job that ended normally hands over its copies.
TEST_F(PrintTaskFeedTest, OnlyAJobThatEndedNormallyHandsOverItsCopies)
{
    using End = EkPrintTask::JobEnd;
    const struct {
        const char* name;
        bool starts;      // the library takes the job
        int abortAtEnd;   // 0 none, 1 a board's failure, 2 the operator's stop
        End end;
        int copies;
    } cases[] = {
        {"ended normally", true, 0, End::Finished, 2},
        {"a board failed after the last line", true, 1, End::Failed, 0},
        {"stopped after the last line", true, 2, End::Stopped, 0},
        {"the library refused the job", false, 0, End::Failed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        EkCmdSender::ClearShutAllSendCmd();
        task = std::make_unique<EkPrintTask>();
        Prn prn;
        prn.Fill(43);
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(2);
        FakeBandweave_SetLineBytes(prn.bpl);
        FakeBandweave_SetStartResult(c.starts);
        EkPrintTask* raw = task.get();
        AtLogLine atEnd("Bandweave_EndInputLine", [&c, raw] {
            if (c.abortAtEnd == 0)
                return;
            EkCmdSender::ShutAllSendCmd();
            if (c.abortAtEnd == 2)
                raw->Stop(false);
        });
        ASSERT_TRUE(task->Start(false));
        ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
        EXPECT_EQ(task->GetJobEnd(), c.end);
        EXPECT_EQ(task->TakeFinishCount(), c.copies);
        task->Stop(true);
        EXPECT_EQ(FakeBandweave_InputLineCount(), c.starts ? static_cast<int>(2 * prn.planes.size()) : 0);
    }
}

TEST_F(PrintTaskFeedTest, OneCopyAtATimePrintsEachCopyAsAJob)
{
    Prn prn;
    prn.Fill(19);
    Print(prn, 3, true);
    EXPECT_EQ(FakeBandweave_StartCount(), 3);
    EXPECT_EQ(FakeBandweave_EndCount(), 3);
    EXPECT_EQ(FakeBandweave_InputLineCount(), static_cast<int>(3 * prn.planes.size()));
    EXPECT_EQ(task->copyProgress, 100);
    EXPECT_EQ(task->copiesLeft, 0);
    EXPECT_EQ(task->GetRemainingCount(), 0);
}

// A count below 1 feeds nothing and ends (the copy loop counts down to 0, so
// a negative count must not run it for ever); the process is still ended.
TEST_F(PrintTaskFeedTest, CountBelowOneFeedsNothingAndEnds)
{
    for (int copies : {0, -2}) {
        SCOPED_TRACE(copies);
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        Prn prn;
        prn.Fill(41);
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(copies);
        testsupport::MessageCapture log;
        ASSERT_TRUE(task->Start(false));
        ASSERT_TRUE(WaitFor([&] { return FakeBandweave_CloseCount() == 1 && task->running == 0; }));
        task->Stop(true);
        EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
        EXPECT_TRUE(log.Has(QtDebugMsg, "printCount: " + std::to_string(copies)));
        EXPECT_TRUE(log.Has(QtDebugMsg, "PrintTask::Run exit"));
    }
}

TEST_F(PrintTaskFeedTest, SkipPrintFeedsNothing)
{
    Prn prn;
    prn.Fill(23);
    prn.Write("job.prn");
    task->SetFile("job.prn", "t1");
    task->SetCount(1);
    task->SetSkipPrint(1);
    ASSERT_TRUE(task->Start(false));
    task->Stop(true);
    EXPECT_EQ(task->running, 0);
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
    EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
}

// Heads the job cannot print from: no library start, the log line, and the
// run ends with no copies to hand over, so nothing is logged as printed.
TEST_F(PrintTaskFeedTest, UnusableHeaderEndsTheJobWithALogLine)
{
    const struct {
        const char* name;
        uint32_t xdpi, ydpi, bpl;
    } cases[] = {{"XDPI 0", 0, 600, 10}, {"YDPI 0", 720, 0, 10}, {"BytesPerLine 0", 720, 600, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        Prn prn;
        prn.xdpi = c.xdpi;
        prn.ydpi = c.ydpi;
        prn.bpl = c.bpl;
        prn.Fill(29);
        testsupport::MessageCapture log;
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(2);
        RunExpectingNoStart();
        EXPECT_TRUE(log.Has(QtDebugMsg, "init print file erro"));
    }
}

// The high-pass line store is sized from the head's planes and lines; a head
// of no rows opens (it prints nothing) but once had a store of planes x lines
// zero-filled and its print process started, however large the head claimed.
TEST_F(PrintTaskFeedTest, HighPassRefusesAHeadWithoutTheRasterItSizesFrom)
{
    const struct {
        uint32_t xdpi, ydpi; // with a conversion and without one
    } cases[] = {{720, 1200}, {720, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.xdpi) + "x" + std::to_string(c.ydpi));
        Prn prn = FreshHighPassJob(c.xdpi, c.ydpi);
        prn.height = 0;
        prn.colors = 64;
        prn.bpl = 1u << 20;
        prn.width = 4u << 20;
        prn.Fill(31);
        prn.Write("job.prn");
        ASSERT_EQ(testsupport::ReadFile("job.prn").size(), 48u);
        testsupport::MessageCapture log;
        task->SetFile("job.prn", "t1");
        task->SetCount(1);
        ASSERT_TRUE(task->Start(false));
        ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
        task->TakeFinishCount();
        task->Stop(true);
        EXPECT_TRUE(log.Has(QtDebugMsg, "init print file erro"));
        EXPECT_EQ(FakeBandweave_StartCount(), 0) << "no print process for it";
        EXPECT_EQ(FakeBandweave_InputLineCount(), 0);
    }
}

// Copy gaps and counts from a table cell or the task file that no line or
// raster height can hold: the job is dropped before the library starts, with
// a log line, instead of wrapping the line length (a white channel's tile
// would then be laid past the line) or dropping copies silently.
TEST_F(PrintTaskFeedTest, CopyGapsBeyondTheRasterDropTheJob)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        int across, copies;
        double gapX, gapY;
        const char* line;
    } cases[] = {
        {"gap across 1e300", 2, 1, 1e300, 0, "copy gap"},
        {"gap across infinite", 2, 1, inf, 0, "copy gap"},
        {"gap down 1e300", 1, 2, 0, 1e300, "copy gap"},
        {"65535 copies 1e13 mm apart", 1, 65535, 0, 1e13, "copy gap"},
        {"65535 copies 1e5 mm apart", 1, 65535, 0, 1e5, "exceed the raster height"},
        {"65535 copies across 1e5 mm apart", 65535, 1, 1e5, 0, "do not fit a line"},
    };
    g_paramMgr.GetBoxParams(0)["print.config"]->SetValue(QVariant(7));
    g_paramMgr.GetBoxParams(0)["print.inkPercent.white"]->SetValue(QVariant(30));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBandweave_Reset();
        task = std::make_unique<EkPrintTask>();
        Prn prn;
        prn.colors = 6;
        prn.Fill(31);
        prn.Write("job.prn");
        task->SetFile("job.prn", "t1");
        task->SetCount(c.copies);
        task->SetCopyCountX(c.across);
        task->SetCopyPaddingXmm(c.gapX);
        task->SetCopyPaddingYmm(c.gapY);
        testsupport::MessageCapture log;
        RunExpectingNoStart();
        const auto messages = log.Messages();
        EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const auto& m) {
            return m.first == QtWarningMsg && m.second.find(c.line) != std::string::npos;
        })) << "no warning containing \"" << c.line << "\"";
    }
}

TEST_F(PrintTaskFeedTest, MissingFileEndsTheJobAndOneCopyAtATimeDropsTheRest)
{
    task->SetFile("nowhere.prn", "t1");
    task->SetCount(3);
    testsupport::MessageCapture log;
    ASSERT_TRUE(task->Start(true));
    ASSERT_TRUE(WaitFor([&] { return task->running == 0; }));
    task->Stop(true);
    EXPECT_EQ(task->TakeFinishCount(), 0);
    EXPECT_TRUE(log.Has(QtDebugMsg, "init print file erro"));
    EXPECT_EQ(task->copiesLeft, 3);
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
}

// The page that would collect the finished copies goes away with the task:
// destruction must not wait for a collection that never comes.
TEST_F(PrintTaskFeedTest, DestructionDoesNotWaitForAnUncollectedFinishCount)
{
    Prn prn;
    prn.Fill(31);
    prn.Write("job.prn");
    task->SetFile("job.prn", "t1");
    task->SetCount(2);
    FakeBandweave_SetLineBytes(prn.bpl);
    ASSERT_TRUE(task->Start(false));
    ASSERT_TRUE(WaitFor([&] { return task->running == 0 && FakeBandweave_CloseCount() == 1; }));
    EXPECT_EQ(task->finishCount, 2);
    EkPrintTask* raw = task.release();
    auto destroyed = std::async(std::launch::async, [raw] { delete raw; });
    if (destroyed.wait_for(kDeadline) != std::future_status::ready) {
        raw->TakeFinishCount(); // let the test end
        FAIL() << "the destructor waits for the finish count";
    }
}

// A job the print process refuses on the task thread opens no box there,
// which a GUI thread joining the task without running its event loop
// would never see closed: the refusal waits, naming the file, for the print
// page's poll. The join does not wait for the GUI thread.
TEST_F(PrintTaskFeedTest, ARefusalOnTheTaskThreadOpensNoBoxAndWaitsForThePage)
{
    ASSERT_NE(qobject_cast<QApplication*>(QCoreApplication::instance()), nullptr);
    // Boards expected and none connected: the print process refuses.
    SetTempParamValue("debug.flag.no-board", QVariant(0));
    Prn prn;
    prn.Fill(37);
    prn.Write("job.prn");
    task->SetFile("job.prn", "t1");
    task->SetCount(1);
    EkPrintPro::TakeJobRefusal();
    std::vector<std::string> boxes; // written on the task thread, read after its join
    plat::setMessageBoxSink(
        [&](const std::string& title, const std::string& text, plat::MessageIcon) { boxes.push_back(title + ": " + text); });
    testsupport::MessageCapture log;
    ASSERT_TRUE(task->Start(false));
    // The GUI thread joins the task without serving its event loop.
    EkPrintTask* raw = task.release();
    auto destroyed = std::async(std::launch::async, [&] {
        WaitFor([&] { return raw->running == 0; });
        raw->TakeFinishCount();
        raw->Stop(true);
    });
    const bool joined = destroyed.wait_for(kDeadline) == std::future_status::ready;
    destroyed.wait();
    delete raw;
    plat::setMessageBoxSink({});
    EXPECT_TRUE(joined) << "the task thread waited for the GUI thread";
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_EQ(EkPrintPro::TakeJobRefusal().text, "文件 job.prn未能开始打印：\n打印机未联机，请先联机");
    EXPECT_TRUE(log.Has(QtDebugMsg, "newInintProgress erro"));
    EXPECT_EQ(FakeBandweave_StartCount(), 0);
}
