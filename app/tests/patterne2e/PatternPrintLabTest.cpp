// Every calibration pattern of the shipped print configuration, at every
// shipped resolution, built by the dispatcher from the shipped pattern files
// and printed through the real pass/format library to two simulated boards:
// both boards reach print end, their swaths carry ink, and every swath each
// board received is the library's own for that board when it runs alone on
// exactly the record and the lines the pattern print gave it.
// Needs root; the table of cases itself is checked without root in
// ShippedPatternTableTest.cpp.
//
// The lines cannot be made again for the lone run: the labels carry the time
// of the print. The library is therefore bound through a tap that keeps the
// last job's record and lines, and the lone run replays them.

#include "E2eLab.h"

#include "BandweaveTap.h"
#include "ShippedPatterns.h"

#include "EkPattern.h"

#include "platform/DrivePath.h"
#include "testsupport/BoxRecorder.h"
#include "testsupport/MessageCapture.h"


#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

namespace {

using namespace printe2e;
using namespace shippedpatterns;
namespace fs = std::filesystem;

// Nozzles a colour row: the shipped patterns of 300 rows take five passes.
constexpr int kPatternNozzles = 64;

// The Y step a pattern print sends with a swath: pattern step order n
// counts the swaths with data so far; the step is the pattern's list entry
// n − 1 in motor steps, or 0 past the list's end; for the channel patterns
// 3004 and 3005 the feeds between the first ink groups of neighbouring
// heads take its place.
struct PatternFeed {
    std::vector<std::uint32_t> list;
    int kind = 0;
    std::uint32_t ydpi = 0;
    int heads = 1;
    std::vector<double> offsets;    // ink group Y offsets, mm
    std::vector<std::int16_t> vert; // "align.vert.space"

    std::uint64_t Step(unsigned n) const
    {
        std::uint64_t step = 0;
        if (n >= 1 && n <= list.size()) {
            const double v = std::trunc(double(list[n - 1]) * kAlignStep / ydpi + 0.5);
            step = v < 0 ? 0 : std::uint64_t(v);
        }
        if ((kind == 3004 || kind == 3005) && n >= 1 && int(n) < heads) {
            const std::size_t stride = offsets.size() / std::size_t(heads);
            auto off = [&](std::size_t k) { return k < offsets.size() ? offsets[k] : 0.0; };
            double w = off(n * stride) - off((n - 1) * stride);
            if (n < vert.size())
                w += (vert[n] - vert[n - 1]) * 25.4 / ydpi;
            w += 35.56;
            step = std::uint64_t(std::max(w, 0.0) * kAlignStep / 25.4);
        }
        return step;
    }

    std::vector<std::uint64_t> Steps(const std::vector<Expected>& swaths) const
    {
        std::vector<std::uint64_t> steps;
        unsigned n = 0;
        for (const Expected& e : swaths) {
            if (e.length != 0)
                ++n;
            steps.push_back(Step(n));
        }
        return steps;
    }
};

// The lab with the shipped print configuration and pattern files, set up to
// print one shipped pattern.
class PatternLab : public E2eLab {
protected:
    void SetUpPattern(const ShippedPattern& p)
    {
        E2eLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(m_tap.bind()) << "the tap " << BANDWEAVE_LIBRARY << " is not the bound library";

        // The shipped print configuration, resolutions and pattern files.
        const auto overwrite = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
        fs::copy(kShipped / "para.json", "json/para.json", overwrite);
        fs::copy(kShipped / "para_dpi.json", "json/para_dpi.json", overwrite);
        fs::copy(kShipped / "pattern", "json/pattern", overwrite);
        fs::copy(kShipped / "parttern", "json/parttern", overwrite);
        ASSERT_TRUE(EkParaSetter::GetInstance()->Load());
        ASSERT_TRUE(SetParamValue("print.resolution", QVariant(p.resolution)));
        SelectEntry(p.entries);
        if (HasFatalFailure())
            return;

        // The entry's image and pattern print modes: the shipped four-head
        // mode of this resolution on two boards with few nozzles, so that a
        // pattern takes several passes (the swaths span the pattern's whole
        // width, so each pass costs the library as much as a wide job's).
        EkParaSetter* para = EkParaSetter::GetInstance();
        for (const std::string& mode : {para->GetPrintModeImg(), para->GetPrintModePattern()}) {
            const fs::path path = plat::mapDrivePath(mode);
            ASSERT_FALSE(path.empty());
            fs::create_directories(path.parent_path());
            WriteFourHeadMode(p.printPath, path.string());
        }
#ifdef PATTERN_LAB_MODULES
        for (const char* stem : {"EkModuleCore", "EkModuleLog", "EkModuleDict", "EkModulePrnAlign"})
            fs::create_symlink(std::string(VANTREL_DIST_DIR) + "/" + stem + ".so", std::string(stem) + ".so");
#endif
    }

    // Chooses the print configuration in which both a normal and a pattern
    // print use one of `entries`, as the dialogs list patterns from it: the
    // lab's own (configuration 3, the first entry) when it lists the
    // pattern, else the first that does. Configuration 0 is left out: with
    // four heads it turns to the overlay entry once a job's Y resolution is
    // known.
    void SelectEntry(const std::vector<int>& entries)
    {
        EkParaSetter* para = EkParaSetter::GetInstance();
        const auto selects = [&](int config, int headSel) {
            EXPECT_TRUE(SetParamValue("print.config", QVariant(config)));
            EXPECT_TRUE(SetParamValue("print.head.sel", QVariant(headSel)));
            const int normal = para->GetCurPrintConfigIndex(false);
            return normal == para->GetCurPrintConfigIndex(true) &&
                   std::find(entries.begin(), entries.end(), normal) != entries.end();
        };
        if (selects(3, 0))
            return;
        for (int config = 1; config < 16; ++config)
            for (int headSel = 0; headSel < 3; ++headSel)
                if (selects(config, headSel))
                    return;
        FAIL() << "no print configuration selects an entry listing the pattern";
    }

    static void WriteFourHeadMode(const std::string& printPath, const std::string& to)
    {
        QFile shipped(QString::fromStdString((kShipped / "printmode" / printPath / "cmyk_4h.json").string()));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << printPath;
        QJsonObject mode = QJsonDocument::fromJson(shipped.readAll()).object();
        ASSERT_FALSE(mode.isEmpty());
        TwoBoardModeWithNozzles(mode, kPatternNozzles);
        QFile out(QString::fromStdString(to));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate)) << to;
        out.write(QJsonDocument(mode).toJson());
    }

    TapControls m_tap;
};

class ShippedPatternLab : public PatternLab, public ::testing::WithParamInterface<ShippedPattern> {
protected:
    void SetUp() override { SetUpPattern(GetParam()); }
};

// "Height = 300 Colors = 4 count = 1200" at the end of every generator's
// closing line.
bool FedCount(const testsupport::MessageCapture& log, int& height, int& colors, int& count)
{
    for (const auto& m : log.Messages()) {
        const std::size_t at = m.second.find("Height = ");
        if (at != std::string::npos &&
            std::sscanf(m.second.c_str() + at, "Height = %d Colors = %d count = %d", &height, &colors, &count) == 3)
            return true;
    }
    return false;
}

TEST_P(ShippedPatternLab, PrintsToBothBoardsAsTheLibraryAloneWould)
{
    const ShippedPattern& p = GetParam();
    connectBoards(2);
    if (HasFatalFailure())
        return;
    int height = 0, colors = 0, count = 0;
    {
        testsupport::MessageCapture log;
        EkPattern pattern;
        ASSERT_TRUE(pattern.DirawPattern(static_cast<unsigned>(p.number), 0)) << p.listedPath;
        const bool ended =
            log.Has(QtDebugMsg, "==============================[ALIGN V2 TEST END]==============================") ||
            log.Has(QtDebugMsg, "==============================[ALIGN V3 TEST END]==============================") ||
            log.Has(QtDebugMsg, "==============================[ALIGN V4 TEST END]==============================");
        EXPECT_TRUE(ended) << "no generator finished";
        ASSERT_TRUE(FedCount(log, height, colors, count)) << "no generator fed lines";
        EXPECT_FALSE(log.Has(QtCriticalMsg, "InitProgress ERRO"));
    }
    EXPECT_FALSE(EkCmdSender::IsShutAllSendCmd()) << "the print was aborted";
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty()) << "the process ended";
    EXPECT_EQ(EkPrintPro::GetPatternKind(), p.number);

    // What the library was given: a pattern job, every line of the pattern.
    auto record = std::make_unique<BandweaveInputParams>();
    ASSERT_TRUE(m_tap.copyRecord(record.get())) << "the library was never started";
    EXPECT_EQ(record->imageJob, 0) << "printed as an image, not as a pattern";
    EXPECT_EQ(record->boardsSum, 2);
    ASSERT_GT(height, 0);
    EXPECT_EQ(colors, record->prnColors);
    EXPECT_EQ(count, height * colors);
    EXPECT_EQ(m_tap.lineCount(), count);
    const std::size_t bpl = std::size_t(record->prnBytesPerLine);
    ASSERT_GT(bpl, 0u);
    const std::vector<std::uint8_t> raster = m_tap.Raster(bpl);
    EXPECT_TRUE(std::any_of(raster.begin(), raster.end(), [](std::uint8_t b) { return b != 0; }))
        << "the pattern has no ink";

    PatternFeed feed;
    feed.list = EkPrintPro::PatternStepDots();
    feed.kind = EkPrintPro::GetPatternKind();
    feed.ydpi = std::uint32_t(record->prnYDPI);
    ASSERT_TRUE(EkPrintMod::GetInstance()->Load(false));
    feed.heads = std::max(EkPrintMod::GetInstance()->GetHeadCount(), 1);
    feed.offsets = EkPrintMod::GetInstance()->GetInkGroupYOffset();
    feed.vert = GetParamInt16Array("align.vert.space");

    ASSERT_TRUE(m_tap.startLastRecord()) << "the library refused the same record alone";
    const auto want = FeedAlone(raster, bpl, 2);
    ASSERT_EQ(want.size(), 2u);
    for (int b = 0; b < 2; ++b) {
        SCOPED_TRACE("board " + std::to_string(b));
        const auto& w = want[std::size_t(b)];
        EXPECT_TRUE(std::any_of(w.begin(), w.end(), [](const Expected& e) {
            return std::any_of(e.data.begin(), e.data.end(), [](std::uint8_t v) { return v != 0; });
        })) << "no swath carries ink";
        const std::vector<std::uint64_t> steps = feed.Steps(w);
        ExpectSwaths(board(b).swaths(), 0, w, feed.ydpi, &steps);
        EXPECT_EQ(board(b).count(CMD_PRINT_START), 1u);
        ExpectPrintEndLast(board(b));
        EXPECT_TRUE(board(b).violations().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ShippedPatternLab, ::testing::ValuesIn(ShippedPatterns()),
                         [](const ::testing::TestParamInfo<ShippedPattern>& info) { return info.param.name; });

// A pattern print whose second board goes quiet after its first swath: the
// board takes and answers nothing more, so the print hangs on it. The
// console's thread keeps its event loop meanwhile: a timer runs, sees the
// print hang, and presses Stop (the abort flag), then the pattern button
// again, which is refused and leaves the Stop in force. The print then ends
// by itself, without the board.
class QuietBoardPatternLab : public PatternLab {
protected:
    void SetUp() override
    {
        const std::vector<ShippedPattern> patterns = ShippedPatterns();
        ASSERT_FALSE(patterns.empty());
        m_pattern = patterns.front();
        SetUpPattern(m_pattern);
    }

    ShippedPattern m_pattern;
};

TEST_F(QuietBoardPatternLab, StopEndsAPatternWhoseBoardWentQuietAndTheConsoleRunsMeanwhile)
{
    connectBoards(2);
    if (HasFatalFailure())
        return;
    const unsigned number = static_cast<unsigned>(m_pattern.number);
    std::atomic<bool> quiet{false};
    std::atomic<bool> ended{false};
    std::atomic<bool> rescued{false};
    // Quiets board 1 once it has taken its first swath whole and board 0
    // has started its print: the board threads run side by side, and on a
    // loaded machine board 1 can be well into its swaths before board 0's
    // thread has asked for its job. If the print has not ended long after,
    // sets the abort flag itself, so that a console that never gets back to
    // its event loop fails the test instead of hanging it.
    std::thread quieter([&] {
        const auto bothBoardsPrint = [&] {
            const std::vector<testkit::SimSwath> swaths = board(1).swaths();
            return !swaths.empty() && swaths.front().dataComplete && board(0).count(CMD_PRINT_START) >= 1;
        };
        if (printlab::waitFor([&] { return bothBoardsPrint() || ended.load(); }, std::chrono::seconds(120))
            && !ended.load()) {
            testkit::SimFaults silent;
            silent.silent = true;
            m_boards[1]->setFaults(silent);
            quiet = true;
        }
        if (!printlab::waitFor([&] { return ended.load(); }, std::chrono::seconds(120))) {
            rescued = true;
            EkCmdSender::ShutAllSendCmd();
        }
    });

    // The refused pattern button tells the operator in a box.
    testsupport::BoxRecorder boxes;
    int ticksWhileHung = 0;
    bool stopped = false;
    bool secondPrinted = true;
    bool stopKept = false;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!quiet.load() || stopped)
            return;
        ++ticksWhileHung;
        // Hung: the console kept sending to the quiet board.
        if (!m_boards[1]->waitUntil([](const testkit::SimRecord& r) { return r.counters.ignoredSilent >= 3; }, 0))
            return;
        EXPECT_TRUE(EkPattern::IsPatternRunning());
        EkCmdSender::ShutAllSendCmd();
        stopped = true;
        EkPattern again;
        secondPrinted = again.DirawPattern(number, 0);
        stopKept = EkCmdSender::IsShutAllSendCmd();
    });
    timer.start(10);
    EkPattern pattern;
    pattern.DirawPattern(number, 0);
    ended = true;
    timer.stop();
    quieter.join();

    ASSERT_TRUE(quiet.load()) << "the print ended before the board went quiet";
    EXPECT_TRUE(stopped) << "the console's event loop did not run while the print hung";
    EXPECT_GT(ticksWhileHung, 0);
    EXPECT_FALSE(rescued.load()) << "Stop did not end the print";
    EXPECT_FALSE(secondPrinted) << "a pattern button during the print was not refused";
    EXPECT_TRUE(stopKept) << "the refused pattern button undid the Stop";
    const std::vector<std::string> shown = boxes.boxes();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), std::string("提醒: 测试图案正在打印，请等待它结束。")), 1);
    EXPECT_FALSE(EkPattern::IsPatternRunning());
    EXPECT_FALSE(EkPrintPro::IsProcessRunning()) << "the print process did not end";
    EXPECT_TRUE(EkPrintPro::BoardThreads().empty());
    EXPECT_EQ(board(0).count(CMD_PRINT_START), 1u);
}

} // namespace
