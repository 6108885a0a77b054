// Line feeding of a file print: the print task reads a PRN file and feeds
// every line into the scriptable pass/format library in discard mode (it
// hands out a zeroed buffer per line and drops what was written), with 1, 2
// and 4 copies across, high pass off and on. Output bytes per second (the
// bytes written into the library's line buffers, extra lines included) as a
// fraction of what one core's memcpy moves for the same bytes in the same
// run: the same line length, from a source as large as the raster. The
// feeding is timed as a whole job less a job of one row (the start and end of
// the print process); the whole job's rate is shown beside it.
//
//   bench_feed [rows]
#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"
#include "EkPrintTask.h"
#include "FakeBandweave.h"

#include "../common/BenchLog.h"

#include <QByteArray>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kBytesPerLine = 4096; // 16384 pixels of 2 bits
constexpr uint16_t kColors = 4;

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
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

// The shipped four-colour mode without boards: the library starts and no
// board thread runs.
bool SetUpJob()
{
    std::ifstream in(VANTREL_SOURCE_MODE, std::ios::binary);
    std::string mode((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string from = "\"boardCount\":1";
    const auto at = mode.find(from);
    if (at == std::string::npos)
        return false;
    mode.replace(at, from.size(), "\"boardCount\":0");
    std::filesystem::create_directories("json/printmode/720");
    WriteText("json/printmode/720/img.json", mode);
    std::string modes;
    for (int i = 0; i < 24; ++i)
        modes += std::string(i ? "," : "")
                 + R"([[{"printModeName": "b", "printModeImg": "json\\printmode\\720\\img.json", "printModePattern": "json\\printmode\\720\\img.json"}], []])";
    WriteText("json/para.json", R"({"PrintPara": {"inkGroupYOffset": [0], "printModes": [)" + modes + "]}}");
    WriteText("json/para_dpi.json", R"([{"xDpi": 720, "printPath": "720", "patternPath": ["p720"]}])");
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
    SetTempParamValue("tmp.override.print.config", QVariant(QString()));
    if (!EkParaSetter::GetInstance()->Load())
        return false;
    InitBandweaveLibrary(BANDWEAVE_FAKE_LIBRARY);
    return IsBandweaveLibraryBound();
}

// 720 x 1200 dpi, so high pass turns it 2-to-3.
std::vector<char> WritePrn(const std::string& path, uint32_t rows)
{
    std::vector<char> raster(static_cast<std::size_t>(rows) * kColors * kBytesPerLine);
    std::mt19937 random(1);
    for (auto& b : raster)
        b = static_cast<char>(random());
    uint32_t head[12] = {0x5555, 720, 1200, kBytesPerLine, rows, 4 * kBytesPerLine, 0, 0, 0, 0, 0, 0};
    head[7] = kColors | (1u << 16);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    out.write(raster.data(), static_cast<std::streamsize>(raster.size()));
    return raster;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// One core copying `lines` lines of `lineBytes` from a source as large as
// the raster into one line buffer.
double MemcpyRate(const std::vector<char>& source, int64_t lineBytes, int64_t lines)
{
    std::vector<char> line(static_cast<std::size_t>(lineBytes));
    const int64_t sourceLines = static_cast<int64_t>(source.size()) / lineBytes;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int64_t i = 0; i < lines; ++i) {
            std::memcpy(line.data(), source.data() + (i % sourceLines) * lineBytes, static_cast<std::size_t>(lineBytes));
            asm volatile("" : : "r"(line.data()) : "memory");
        }
        best = std::max(best, static_cast<double>(lines * lineBytes) / Seconds(Clock::now() - start));
    }
    return best;
}

struct Result {
    double rate = 0;    // feeding only
    double jobRate = 0; // the whole job
    double startEndMs = 0;
    int64_t lineBytes = 0;
    int64_t lines = 0;
};

// Best of three of one whole job: start, feeding, end.
double JobSeconds(EkPrintTask& task, const char* file, int64_t lineBytes, int64_t* lines)
{
    task.SetFile(file, "bench");
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        FakeBandweave_Reset();
        FakeBandweave_SetDiscard(true);
        FakeBandweave_SetLineBytes(lineBytes);
        EkCmdSender::ClearShutAllSendCmd();
        task.SetCount(1);
        const auto start = Clock::now();
        if (!task.NormalTask()) {
            std::fprintf(stderr, "the job did not start\n");
            std::exit(1);
        }
        best = std::min(best, Seconds(Clock::now() - start));
        *lines = FakeBandweave_InputLineCount();
    }
    return best;
}

// The feeding alone: a job of the raster less a job of one row, which
// starts and ends the print process (input record, step table) the same way.
// (A head of no rows is refused when high pass is on, as the high-pass line
// store is sized from the rows.)
Result Feed(EkPrintTask& task, int across, bool highPass)
{
    g_paramMgr.GetBoxParams(0)["print.highpass"]->SetValue(QVariant(highPass ? 1 : 0));
    task.SetCopyCountX(across);
    task.SetCopyPaddingXmm(across > 1 ? 1.0 : 0.0); // 28 pixels: copies at odd bit offsets
    const int64_t padX = static_cast<int64_t>(task.CopyPaddingXmm / 25.4 * 720);
    Result r;
    r.lineBytes = across > 1 ? across * int64_t(kBytesPerLine) + ((across - 1) * padX + 3) / 4 : kBytesPerLine;
    int64_t baseLines = 0;
    const double base = JobSeconds(task, "row.prn", r.lineBytes, &baseLines);
    const double full = JobSeconds(task, "job.prn", r.lineBytes, &r.lines);
    r.jobRate = static_cast<double>(r.lines * r.lineBytes) / full;
    r.rate = static_cast<double>((r.lines - baseLines) * r.lineBytes) / std::max(full - base, 1e-9);
    r.startEndMs = base * 1e3;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    const uint32_t rows = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 4096;
    qInstallMessageHandler(bench::keepLogOffFigures);
    char folder[] = "/tmp/bench_feed-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 2;
    std::filesystem::current_path(folder);
    if (!SetUpJob()) {
        std::fprintf(stderr, "set-up failed\n");
        return 2;
    }
    const std::vector<char> raster = WritePrn("job.prn", rows);
    WritePrn("row.prn", 1);
    std::printf("PRN %u rows x %u colours x %u bytes (%.1f MB), 2 bits a pixel, 720 x 1200 dpi\n", rows,
                static_cast<unsigned>(kColors), kBytesPerLine, raster.size() / 1e6);
    std::printf("across  high pass  line bytes  lines fed  feed MB/s  memcpy MB/s  of memcpy  job MB/s  start+end ms\n");
    {
        EkPrintTask task;
        for (bool highPass : {false, true}) {
            for (int across : {1, 2, 4}) {
                const Result r = Feed(task, across, highPass);
                const double reference = MemcpyRate(raster, r.lineBytes, r.lines);
                std::printf("%6d  %9s  %10lld  %9lld  %9.0f  %11.0f  %9.2f  %8.0f  %12.1f\n", across,
                            highPass ? "on" : "off", static_cast<long long>(r.lineBytes),
                            static_cast<long long>(r.lines), r.rate / 1e6, reference / 1e6, r.rate / reference,
                            r.jobRate / 1e6, r.startEndMs);
            }
        }
    }
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
