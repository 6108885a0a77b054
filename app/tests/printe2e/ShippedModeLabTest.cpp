// The shipped default print mode, as it is, printed by the real pass/format
// library to a simulated board that reports its own head type, as a connect
// takes it: a four-plane file reaches every colour row of every head, each
// with its own plane, at the columns where the plane has ink, on every line,
// in forward and reverse swaths. A board whose head type cannot carry the
// mode's head data is refused the print before anything reaches it.

#include "RipLab.h"

#include "EkPrintPro.h"
#include "EkPrintTask.h"

#include "platform/MessageBox.h"
#include "testsupport/MessageCapture.h"

#include <QFile>

#include <functional>

#include <map>
#include <mutex>
#include <set>

namespace {

using namespace printe2e;

// The print settings' first configuration at their first resolution: the
// mode a fresh console prints with.
const char* const kShippedDefaultMode = VANTREL_SOURCE_DIR "/app/distfiles/json/printmode/360/cmyk_all.json";

// What the mode says, worked out by hand from the file: two heads on one
// board, four colour rows of 800 nozzles each at 2 bits, 360 dpi passes of
// 300 dpi rows.
constexpr int kHeads = 2;
constexpr int kRows = 4;
constexpr int kModeNozzles = 800;
// Head type 2 of the console's column table: 800 bytes a column a head.
constexpr int kHeadType = 2;

// Columns of plane p's ink on every line: a band of its own width at its own
// place, so a row printing another plane, or its band moved, shows.
std::set<std::int64_t> Band(int plane)
{
    std::set<std::int64_t> band;
    for (std::int64_t x = 16 + 40 * plane; x < 16 + 40 * plane + 24 + 4 * plane; ++x)
        band.insert(x);
    return band;
}

class ShippedModeLab : public RipPrintLab {
protected:
    void SetUp() override
    {
        RipPrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QFile shipped(QString::fromLatin1(kShippedDefaultMode));
        ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << kShippedDefaultMode;
        const QJsonObject mode = QJsonDocument::fromJson(shipped.readAll()).object();
        ASSERT_FALSE(mode.isEmpty());
        m_env.WriteImage([mode](QJsonObject& m) { m = mode; });
        // A machine of two heads takes each colour row's ink group from its
        // ink slot: head 0's row k slot k, head 1's row k slot k + 4 (plus
        // 4). Head 0 prints the planes in reverse, head 1 in order.
        DefineParam("curr.board.head.count", QVariant(2));
        SetTempParamValue("tmp.board.head.count", QVariant(2));
        DefineParam("adv.ink.orders", QVariant(QByteArray("\x03\x02\x01\x00\x00\x01\x02\x03", 8)));
        plat::setMessageBoxSink([this](const std::string& title, const std::string& text, plat::MessageIcon) {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.push_back(title + "|" + text);
        });
    }
    void TearDown() override
    {
        plat::setMessageBoxSink({});
        RipPrintLab::TearDown();
    }

    static int PlaneOf(int head, int row) { return head == 0 ? 3 - row : row; }

    // A 360 × 300 dpi file of four planes, each plane inked on its band on
    // every line.
    static Prn FourPlanes(std::uint32_t height)
    {
        Prn prn;
        prn.xdpi = 360;
        prn.ydpi = 300;
        prn.width = 240;
        prn.height = height;
        prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * height, 0);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (int p = 0; p < prn.colors; ++p) {
                std::uint8_t* line = prn.raster.data() + (std::size_t(y) * prn.colors + std::size_t(p)) * prn.bpl();
                for (const std::int64_t x : Band(p))
                    line[x / 4] |= std::uint8_t(3 << (6 - 2 * (x % 4)));
            }
        }
        return prn;
    }

    // Runs a task on `path` until it is no longer running; the copies it
    // counts as finished.
    static int RunTask(const std::string& path)
    {
        EkPrintTask task;
        task.SetFile(path, "t1");
        task.SetCount(1);
        if (!task.Start(false))
            return -1;
        int taken = 0;
        const bool ended = WaitFor(
            [&] {
                taken += task.TakeFinishCount();
                return task.running == 0;
            },
            std::chrono::seconds(120));
        EXPECT_TRUE(ended) << "the task never ended";
        taken += task.TakeFinishCount();
        task.Stop(true);
        return taken;
    }

    // The boxes shown, a job refused before its first swath among them: the
    // print page's poll shows that one, and the test takes it as the page
    // does.
    std::vector<std::string> boxes()
    {
        const plat::UserMessage refusal = EkPrintPro::TakeJobRefusal();
        std::lock_guard<std::mutex> guard(m_boxLock);
        if (!refusal.empty())
            m_boxes.push_back(refusal.title + "|" + refusal.text);
        return m_boxes;
    }

    std::mutex m_boxLock;
    std::vector<std::string> m_boxes;
};

// Head type 2 is in the console's column table; 15, 21 and 10000 are heads
// of the head-data formatter that table leaves out, whose columns are the
// formatter's: 800, 1,660 and 800 bytes. A board reports its head type in a
// byte, so a head type past 255 (10000) comes from the print mode, as the
// configuration window takes it while no board has reported one.
TEST_F(ShippedModeLab, EveryPlaneReachesEveryHeadInPlaceInBothDirections)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(board(0).machineInfo().headType, kHeadType) << "the lab's boards report the head type the modes are for";
    startReceiver();
    if (HasFatalFailure())
        return;
    // Two and a half windows of rows: three passes, forward, reverse,
    // forward.
    const std::uint32_t height = 2000;
    const Prn prn = FourPlanes(height);
    prn.write("planes.prn");
    const struct {
        int headType;
        std::int64_t headColumn;
    } heads[] = {{kHeadType, 800}, {15, 800}, {21, 1660}, {10000, 800}};
    const struct {
        const char* how;
        std::function<void()> print;
    } cases[] = {
        {"a queued file", [] { EXPECT_EQ(RunTask("planes.prn"), 1); }},
        {"a RIP stream", [&] { serve(prn.head() + prn.rasterText()); }},
    };
    for (const auto& head : heads) {
        SCOPED_TRACE("head type " + std::to_string(head.headType));
        if (head.headType <= 255) {
            testkit::SimMachineInfo info = board(0).machineInfo();
            info.headType = std::uint8_t(head.headType);
            board(0).setMachineInfo(info);
            TakeHeadTypeFromBoard();
            if (HasFatalFailure())
                return;
        } else {
            SetTempParamValue("tmp.board.head.type", QVariant(head.headType));
        }
        const std::int64_t stride = kHeads * head.headColumn;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.how);
            const std::size_t first = board(0).swaths().size();
            const unsigned ends = board(0).count(kPrintEnd);
            c.print();
            if (HasFatalFailure())
                return;
            EXPECT_TRUE(boxes().empty()) << boxes().front();
            EXPECT_EQ(board(0).count(kPrintEnd), ends + 1);

            // Per head and colour row: the rows of the file it fired on, summed
            // over the swaths (each row of the file is printed once by each
            // colour row).
            std::map<std::pair<int, int>, std::int64_t> firedRows;
            int forward = 0, reverse = 0;
            const std::vector<testkit::SimSwath> swaths = board(0).swaths();
            for (std::size_t k = first; k < swaths.size(); ++k) {
                const testkit::SimSwath& s = swaths[k];
                if (s.values[2] == 0)
                    continue;
                SCOPED_TRACE("swath " + std::to_string(s.counter()));
                ASSERT_TRUE(s.dataComplete);
                const std::int64_t start = std::int64_t(s.values[6]), stop = std::int64_t(s.values[7]);
                (s.values[10] == 0 ? forward : reverse) += 1;
                // Per head and colour row: the columns it inked and the nozzles
                // it fired.
                std::map<std::pair<int, int>, std::set<std::int64_t>> columns;
                std::map<std::pair<int, int>, std::set<int>> nozzles;
                for (std::int64_t j = 0; (j + 1) * stride <= std::int64_t(s.data.size()); ++j) {
                    const std::int64_t x = start <= stop ? start + j : start - 1 - j;
                    for (int h = 0; h < kHeads; ++h) {
                        const std::uint8_t* column = s.data.data() + j * stride + h * head.headColumn;
                        for (int r = 0; r < kRows; ++r) {
                            for (int n = 0; n < kModeNozzles; ++n) {
                                const int bit = (r * kModeNozzles + n) * 2;
                                if (((column[bit / 8] >> (6 - bit % 8)) & 3) == 0)
                                    continue;
                                columns[{h, r}].insert(x);
                                nozzles[{h, r}].insert(n);
                            }
                        }
                    }
                }
                for (int h = 0; h < kHeads; ++h) {
                    for (int r = 0; r < kRows; ++r) {
                        SCOPED_TRACE("head " + std::to_string(h) + " colour row " + std::to_string(r));
                        const std::pair<int, int> row(h, r);
                        EXPECT_EQ(columns[row], Band(PlaneOf(h, r))) << "the columns inked: plane " << PlaneOf(h, r)
                                                                     << "'s band";
                        firedRows[row] += std::int64_t(nozzles[row].size());
                    }
                }
            }
            EXPECT_GT(forward, 0) << "no forward swath with data";
            EXPECT_GT(reverse, 0) << "no reverse swath with data";
            for (int h = 0; h < kHeads; ++h)
                for (int r = 0; r < kRows; ++r)
                    EXPECT_EQ(firedRows[std::make_pair(h, r)], std::int64_t(height))
                        << "head " << h << " colour row " << r << ": every row of the file";
        }
    }
}

// Head type 0 carries 360 bytes a column, the mode needs four rows of 800
// nozzles at 2 bits, 800 bytes; head type 1 is none the console knows a
// column of. Either is refused before the job reaches the board, with a box
// that names the mode, the head type and the sizes.
TEST_F(ShippedModeLab, AHeadTypeThatCannotCarryTheModeIsRefusedBeforeTheBoardHearsOfTheJob)
{
    connectBoards(1);
    if (HasFatalFailure())
        return;
    const Prn prn = FourPlanes(200);
    prn.write("planes.prn");
    const std::string mode = "json\\printmode\\720\\img.json"; // where the lab's print settings name it
    const struct {
        int headType;
        std::string box;
    } cases[] = {
        {0, "提醒|文件 planes.prn未能开始打印：\n打印模式 " + mode
                + " 每个喷头每列需要 800 字节数据，板卡的喷头类型 0 每列只能装 360 字节，无法打印"},
        {1, "提醒|文件 planes.prn未能开始打印：\n打印模式 " + mode
                + " 每个喷头每列需要 800 字节数据，板卡的喷头类型 1 没有已知的每列字节数，无法打印"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("head type " + std::to_string(c.headType));
        {
            std::lock_guard<std::mutex> guard(m_boxLock);
            m_boxes.clear();
        }
        testkit::SimMachineInfo info = board(0).machineInfo();
        info.headType = std::uint8_t(c.headType);
        board(0).setMachineInfo(info);
        TakeHeadTypeFromBoard();
        if (HasFatalFailure())
            return;
        const std::size_t requests = board(0).requests().size();
        testsupport::MessageCapture log;
        RunTask("planes.prn");
        EXPECT_EQ(boxes(), (std::vector<std::string>{c.box}));
        EXPECT_TRUE(log.Has(QtCriticalMsg, "print mode " + mode + " needs 800 bytes a head column; head type "
                                               + std::to_string(c.headType)
                                               + (c.headType == 0 ? " carries 360: the job cannot print"
                                                                  : " has no column size: the job cannot print")));
        const std::vector<std::uint16_t> idx = RequestIndexes(board(0));
        for (std::size_t k = requests; k < idx.size(); ++k) {
            EXPECT_NE(idx[k], CMD_JOB_CREATE) << "a job create reached the board";
            EXPECT_NE(idx[k], CMD_PRINT_START) << "a print start reached the board";
            EXPECT_NE(idx[k], kSwathCommand) << "a swath reached the board";
        }
        EXPECT_TRUE(board(0).swaths().empty());
    }
}

} // namespace
