#pragma once

// Whole jobs through the real pass/format library to two simulated boards in
// a private lab. What the boards receive is compared with what the library
// produces for the same input record and lines when it runs alone in the
// same process: the library is deterministic, so every swath a board got
// must carry that run's swath for the board, column by column, at the
// columns its positions name, with nothing else inked.
//
// The library runs one job at a time, so the lone run comes after the print
// it is compared with.

#include "PrintProcessParams.h"

#include "PrintLab.h"

#include "EkBandweave.h"
#include "EkBandweaveParams.h"
#include "EkPrintRecord.h"

#include "boardsim/SimFrames.h"
#include "platform/ByteOrder.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace printe2e {

using namespace printprocess;

constexpr std::uint16_t kSwathCommand = CMD_SWATH_CREATE;
constexpr std::uint16_t kPrintEnd = CMD_PRINT_END;

// Head type 0, which the env sets: 360 bytes a column a head; four heads.
constexpr std::int64_t kColumnBytes = 360;
constexpr int kModeHeads = 4;
// Nozzles a colour row: small, so that a few hundred lines make a dozen passes.
constexpr int kNozzles = 24;
// "align.step.base" of the env: Y motor steps an inch.
constexpr std::int64_t kAlignStep = 2400;

// A PRN raster of 2-bit pixels, four pixels a byte, the first in the high bits.
struct Prn {
    std::uint32_t xdpi = 720, ydpi = 600, width = 256, height = 300;
    std::uint16_t colors = 4;
    std::uint32_t bpl() const { return (width * 2 + 7) / 8; }
    std::vector<std::uint8_t> raster; // line after line, plane after plane

    const std::uint8_t* plane(std::uint32_t line, int c) const
    {
        return raster.data() + (std::size_t(line) * colors + std::size_t(c)) * bpl();
    }

    // The 48-byte plain head.
    std::string head() const
    {
        std::string out(48, '\0');
        auto put32 = [&](int at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out[std::size_t(at + i)] = char((v >> (8 * i)) & 0xff);
        };
        put32(0, kPrnSignaturePlain);
        put32(4, xdpi);
        put32(8, ydpi);
        put32(12, bpl());
        put32(16, height);
        put32(20, width);
        out[28] = char(colors & 0xff);
        out[29] = char(colors >> 8);
        out[30] = 1; // 2 bits a pixel
        return out;
    }
    std::string rasterText() const { return std::string(raster.begin(), raster.end()); }
    void write(const std::string& path) const { testsupport::WriteFile(path, head() + rasterText()); }
};

// Ink in known places: plane c has a band of pixels of its own, which moves
// right with the line, and no ink at all in every third block of 40 lines,
// so that some passes are empty on some boards and the swaths' inked
// extents differ from pass to pass.
inline Prn InkedPrn(std::uint32_t width = 256, std::uint32_t height = 300)
{
    Prn prn;
    prn.width = width;
    prn.height = height;
    prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * height, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        if ((y / 40) % 3 == 2)
            continue;
        for (int c = 0; c < prn.colors; ++c) {
            std::uint8_t* line = prn.raster.data() + (std::size_t(y) * prn.colors + std::size_t(c)) * prn.bpl();
            const std::uint32_t from = (std::uint32_t(c) * 50 + y / 4) % (width - 40);
            for (std::uint32_t x = from; x < from + 24 + std::uint32_t(c) * 4; ++x)
                line[x / 4] |= std::uint8_t(((x + y + std::uint32_t(c)) % 3 + 1) << (6 - 2 * (x % 4)));
        }
    }
    return prn;
}

// The shipped four-head mode on two boards of two heads, with few nozzles.
// Colour row k of head j prints ink group 4j + k, whose plane comes from
// "adv.ink.orders" (InkOrders below).
inline void TwoBoardModeWithNozzles(QJsonObject& mode, int nozzles)
{
    TwoBoards(mode);
    mode["inkGroupYCoverRange"] = nozzles;
    mode["headHeight"] = nozzles;
    QJsonArray effect, groups;
    for (int h = 0; h < kModeHeads; ++h) {
        effect.append(QJsonArray{nozzles, nozzles, nozzles, nozzles});
        groups.append(QJsonArray{4 * h, 4 * h + 1, 4 * h + 2, 4 * h + 3});
    }
    mode["headColorEffectYCoverRange"] = effect;
    mode["headColorInkGroupOrder"] = groups;
    mode["inkGroupsSum"] = 4 * kModeHeads;
    QJsonArray planes, passOrder;
    for (int g = 0; g < 4 * kModeHeads; ++g) {
        planes.append(g % 4);
        passOrder.append(g);
    }
    mode["inkGroupPrnColor"] = planes;
    mode["inkGroupPassOrder"] = passOrder;
}

inline void SmallTwoBoardMode(QJsonObject& mode)
{
    TwoBoardModeWithNozzles(mode, kNozzles);
}

// The plane of every ink group: the first board's heads print plane k with
// colour row k, the second board's in the reverse order, so that a board
// given the other's swaths shows.
inline QByteArray InkOrders()
{
    QByteArray orders(24, '\0');
    for (int g = 0; g < 4 * kModeHeads; ++g)
        orders[g] = char(g < 8 ? g % 4 : 3 - g % 4);
    return orders;
}

// One swath of the lone run: the library's own bytes and positions, and
// what the board must be told of it.
struct Expected {
    std::int64_t length = 0; // the size in whole 320-byte blocks (head type 0 adds no reserve)
    std::int64_t start = 0, stop = 0, nextStart = 0, nextStop = 0; // as the board is told them
    std::int32_t dir = 0;
    std::int64_t stepDots = 0;
    std::int64_t libraryStart = 0, libraryStop = 0; // as the library gave them
    std::vector<std::uint8_t> data;                 // the library's `size` bytes from its data pointer
};

// A swath's positions widened by the margin of 128 columns on each side,
// never below column 0: 60 to 900 is sent as 0 to 1028, 300 to 900 as 172
// to 1028, 900 down to 50 as 1028 down to 0.
inline void WidenPositions(std::int64_t& start, std::int64_t& stop)
{
    if (start < stop) {
        start = start < 128 ? 0 : start - 128;
        stop += 128;
    } else if (start > stop) {
        start += 128;
        stop = stop < 128 ? 0 : stop - 128;
    }
}

inline Expected FromLibrary(const std::uint8_t* data, std::int64_t size, std::int32_t dir, std::int64_t start,
                            std::int64_t stop, std::int64_t stepDots, std::int64_t nextStart, std::int64_t nextStop)
{
    Expected e;
    e.dir = dir;
    e.stepDots = stepDots;
    e.length = (size + 319) / 320 * 320;
    e.libraryStart = start;
    e.libraryStop = stop;
    WidenPositions(start, stop);
    WidenPositions(nextStart, nextStop);
    e.start = start;
    e.stop = stop;
    e.nextStart = nextStart;
    e.nextStop = nextStop;
    if (size > 0)
        e.data.assign(data, data + size);
    return e;
}

// Bytes of one swath column: all the mode's heads.
constexpr std::int64_t kStride = kModeHeads * kColumnBytes;

// Where column x of the pass lies in a swath's data, in columns from its
// first byte: the data runs in print order from `start`, so a forward swath
// has column x at x - start, a reverse one at start - 1 - x.
inline std::int64_t ColumnOffset(std::int64_t start, std::int64_t stop, std::int64_t x)
{
    return start <= stop ? x - start : start - 1 - x;
}

// The inked columns of a swath's data, by pass column.
// `stride` is the bytes of one column: the mode's heads times the head
// type's column.
inline std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> InkedColumns(
    const std::vector<std::uint8_t>& data, std::int64_t start, std::int64_t stop, std::int64_t stride = kStride)
{
    std::vector<std::pair<std::int64_t, std::vector<std::uint8_t>>> out;
    for (std::int64_t j = 0; (j + 1) * stride <= std::int64_t(data.size()); ++j) {
        const auto from = data.begin() + j * stride;
        if (std::all_of(from, from + stride, [](std::uint8_t v) { return v == 0; }))
            continue;
        out.push_back({start <= stop ? start + j : start - 1 - j, std::vector<std::uint8_t>(from, from + stride)});
    }
    return out;
}

// The board's data holds every inked column of the library's swath at that
// column's place under the positions the board was told, and no other ink.
inline void ExpectSameInk(const testkit::SimSwath& got, const Expected& e)
{
    const std::int64_t start = std::int64_t(got.values[6]), stop = std::int64_t(got.values[7]);
    std::vector<bool> placed(got.data.size(), false);
    for (const auto& [x, bytes] : InkedColumns(e.data, e.libraryStart, e.libraryStop)) {
        const std::int64_t at = ColumnOffset(start, stop, x) * kStride;
        ASSERT_GE(at, 0) << "column " << x << " lies in front of the data sent";
        ASSERT_LE(at + kStride, std::int64_t(got.data.size()))
            << "column " << x << " lies past the " << got.data.size() << " bytes sent";
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), got.data.begin() + at)) << "column " << x << " differs";
        std::fill(placed.begin() + at, placed.begin() + at + kStride, true);
    }
    std::size_t stray = 0;
    for (std::size_t i = 0; i < got.data.size(); ++i)
        stray += !placed[i] && got.data[i] != 0;
    EXPECT_EQ(stray, 0u) << "inked bytes sent outside the library's columns";
}

// The library alone after a Start that took: the plane lines of `raster`
// (`bpl` bytes each) fed in order, every board's swaths drained until its
// end, and the job closed. The run is given up only when it has made no
// progress (no line taken, no swath or end given) for a minute: a loaded
// machine makes it slow, not stuck. Neither side spins while the library
// has nothing for it, so the library's own workers get the processor.
inline std::vector<std::vector<Expected>> FeedAlone(const std::vector<std::uint8_t>& raster, std::size_t bpl,
                                                    int boards)
{
    using namespace std::chrono_literals;
    constexpr auto kStall = std::chrono::seconds(60);
    std::vector<std::vector<Expected>> out;
    std::int64_t unused = 0;
    out.assign(std::size_t(boards), {});
    std::atomic<bool> drained{false};
    std::atomic<bool> timedOut{false};
    std::atomic<std::int64_t> progress{Clock::now().time_since_epoch().count()};
    const auto moved = [&] { progress = Clock::now().time_since_epoch().count(); };
    const auto stalled = [&] {
        return Clock::now() - Clock::time_point(Clock::duration(progress.load())) > kStall;
    };
    std::thread drain([&] {
        std::vector<bool> done(std::size_t(boards), false);
        while (std::count(done.begin(), done.end(), true) < boards) {
            if (stalled()) {
                timedOut = true;
                break;
            }
            bool any = false;
            for (int b = 0; b < boards; ++b) {
                if (done[std::size_t(b)])
                    continue;
                E_PassEndCode code{};
                std::uint8_t* data = nullptr;
                std::int64_t size = 0, start = 0, stop = 0, stepDots = 0, nextStart = 0, nextStop = 0, x = 0;
                std::int32_t dir = 0;
                if (Bandweave_TryGetASwath(b, &code, &data, &size, &dir, &start, &stop, &stepDots, &nextStart,
                                           &nextStop, &x)) {
                    out[std::size_t(b)].push_back(
                        FromLibrary(data, size, dir, start, stop, stepDots, nextStart, nextStop));
                    any = true;
                } else if (code == E_PassEndCodeJobEnd) {
                    done[std::size_t(b)] = true;
                    any = true;
                }
            }
            if (any)
                moved();
            else
                std::this_thread::sleep_for(200us);
        }
        drained = true;
    });
    for (std::size_t at = 0; at + bpl <= raster.size() && !drained; at += bpl) {
        std::uint8_t* buffer = nullptr;
        while (!Bandweave_TryGetAInputLineBuffer(&unused, &buffer) && !drained && !stalled())
            std::this_thread::sleep_for(200us);
        if (buffer == nullptr)
            break;
        std::memcpy(buffer, raster.data() + at, bpl);
        moved();
    }
    Bandweave_EndInputLine();
    drain.join();
    Bandweave_Close();
    EXPECT_FALSE(timedOut) << "the lone run made no progress for " << kStall.count() << " s";
    return out;
}

// Runs the library alone: the input record the print process builds for the
// header of `prnPath` (read as a print does), the plane lines of `raster`
// fed in order, every board's swaths drained until its end. Empty on
// failure, with the failure recorded.
inline std::vector<std::vector<Expected>> LoneRun(const std::string& prnPath, const std::vector<std::uint8_t>& raster,
                                                  int boards)
{
    std::vector<std::vector<Expected>> out;
    EkPrintPro pro;
    FILE* file = pro.InitFile(prnPath.c_str());
    EXPECT_NE(file, nullptr) << prnPath;
    if (file == nullptr)
        return out;
    std::fclose(file);
    const std::size_t bpl = pro.GetBytesPerLine();

    // The sources as the print process gathers them for an image print.
    EkPrintMod* mod = EkPrintMod::GetInstance();
    EXPECT_TRUE(mod->Load(false));
    EkRecordSources sources;
    sources.formatSetting = mod->GetFormatSetting();
    sources.inkGroupYOffsetMM = mod->GetInkGroupYOffset();
    for (std::int32_t v : GetParamInt32Array("align.head.xOffset"))
        sources.headXOffsetMM.push_back(v / 100.0);
    auto record = std::make_unique<BandweaveInputParams>();
    std::vector<std::unique_ptr<BandweaveStepTable>> tables;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    EXPECT_TRUE(pro.FillInputRecord(*record, tables, buffers, sources));
    EXPECT_EQ(record->boardsSum, boards);
    std::int64_t unused = 0;
    if (!Bandweave_Start(record.get(), &unused)) {
        ADD_FAILURE() << "the library refused the record";
        return out;
    }

    return FeedAlone(raster, bpl, boards);
}

// The steps the board thread sends for a swath's dots at `ydpi`.
inline std::uint64_t StepFor(std::int64_t stepDots, std::uint32_t ydpi)
{
    return stepDots < 10 ? 0 : std::uint64_t(double(stepDots) * kAlignStep / ydpi + 0.5);
}

// Every swath from `first` on is the expected one, in order, and there are
// exactly as many; each carries its swath's ink at its columns. The Y step of swath k is `steps[k]` when steps are given
// (a pattern print feeds by its own rule), else the one of its dots.
inline void ExpectSwaths(const std::vector<testkit::SimSwath>& got, std::size_t first,
                         const std::vector<Expected>& want, std::uint32_t ydpi,
                         const std::vector<std::uint64_t>* steps = nullptr)
{
    ASSERT_GE(got.size(), first);
    ASSERT_EQ(got.size() - first, want.size());
    if (steps != nullptr) {
        ASSERT_EQ(steps->size(), want.size());
    }
    for (std::size_t k = 0; k < want.size(); ++k) {
        SCOPED_TRACE("swath " + std::to_string(k));
        const testkit::SimSwath& s = got[first + k];
        const Expected& e = want[k];
        EXPECT_EQ(s.values[1], k + 1) << "the counter";
        EXPECT_EQ(s.values[2], std::uint64_t(e.length));
        EXPECT_EQ(s.values[4], std::uint64_t(e.length));
        EXPECT_EQ(s.values[6], std::uint64_t(e.start));
        EXPECT_EQ(s.values[7], std::uint64_t(e.stop));
        EXPECT_EQ(s.values[8], std::uint64_t(e.nextStart));
        EXPECT_EQ(s.values[9], std::uint64_t(e.nextStop));
        EXPECT_EQ(s.values[10], std::uint64_t(e.dir));
        EXPECT_EQ(s.values[13], steps != nullptr ? (*steps)[k] : StepFor(e.stepDots, ydpi));
        EXPECT_EQ(s.values[21], std::uint64_t(e.stepDots));
        EXPECT_TRUE(s.dataComplete);
        ASSERT_EQ(std::int64_t(s.data.size()), e.length);
        ExpectSameInk(s, e);
    }
}

// The index of every request frame a board took, in order.
inline std::vector<std::uint16_t> RequestIndexes(const testkit::PrinterBoardModel& board)
{
    std::vector<std::uint16_t> out;
    for (const auto& frame : board.requests())
        if (frame.size() >= testkit::simframes::kHeaderSize)
            out.push_back(plat::loadLe16(frame.data() + testkit::simframes::kIndexOffset));
    return out;
}

// One print end, after the board's last swath.
inline void ExpectPrintEndLast(const testkit::PrinterBoardModel& board)
{
    const std::vector<std::uint16_t> idx = RequestIndexes(board);
    EXPECT_EQ(std::count(idx.begin(), idx.end(), kPrintEnd), 1);
    const auto end = std::find(idx.begin(), idx.end(), kPrintEnd);
    const auto lastSwath = std::find(idx.rbegin(), idx.rend(), kSwathCommand);
    ASSERT_NE(end, idx.end());
    ASSERT_NE(lastSwath, idx.rend());
    EXPECT_LT(idx.rend() - lastSwath - 1, end - idx.begin()) << "print end before the last swath";
}

// The head type board 0 reports in its machine information, taken as the
// console's connect takes it: the board threads widen every swath by that
// type's column size.
inline void TakeHeadTypeFromBoard()
{
    MachineInfo info{};
    void* link = nullptr;
    ASSERT_TRUE(EkCmdSender::FindDefaultLink(0, link));
    ASSERT_TRUE(EkCmdSender::QueryMachineInfo(info, link));
    SetTempParamValue("tmp.board.head.type", QVariant(int(info.headType)));
}

// The lab, the print process's surroundings and the real library bound.
class E2eLab : public printlab::PrintLab {
protected:
    void SetUp() override
    {
        PrintLab::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Under the binding's once guard: no later call loads another.
        InitBandweaveLibrary(BANDWEAVE_LIBRARY);
        ASSERT_TRUE(IsBandweaveLibraryBound()) << BANDWEAVE_LIBRARY;
        m_env.SetUp(false);
        if (HasFatalFailure())
            return;
        m_env.WriteImage(SmallTwoBoardMode);
        // Alternate directions, so that reverse swaths are widened too.
        DefineParam("print.dir", QVariant(1));
        DefineParam("adv.ink.orders", QVariant(InkOrders()));
        DefineParam("print.highpass", QVariant(0));
        DefineParam("print.inkPercent.white", QVariant(100));
        DefineParam("print.inkPercent.gloss.oil", QVariant(100));
        DefineParam("print.inkPercent.gloss2.oil", QVariant(100));
        SetTempParamValue("tmp.board.id", QVariant(0));
    }
    void TearDown() override
    {
        if (m_env.m_process)
            m_env.TearDown();
        PrintLab::TearDown();
        // A job a board gave up is cancelled on board 0 beside the job's end,
        // and the next job is refused while that cancel is on its way. With
        // the links gone it ends at once; the next test's job must not meet
        // it however slowly its thread gets to run.
        EkPrintPro::WaitForJobCommands();
    }

    PrintParamsEnv m_env;
};

} // namespace printe2e
