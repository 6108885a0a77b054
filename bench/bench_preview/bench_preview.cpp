// The preview of a thin, wide PRN file on the print control page, the shape
// a combined two-station task has by nature: how much memory the process
// takes at most while the preview is made and shown, and the longest the
// window's thread goes without serving its timer meanwhile, beside the same
// timer with nothing to do.
//
//   bench_preview [dots] [rows] [runs] [--smoke]
//
// dots × rows: the file's raster (default 3181 × 10 at 720 × 600 dpi, four
// colours); runs: previews made one after another (default 5), each of the
// file written anew so that no kept picture answers. The page runs on Qt's
// offscreen platform unless another is asked for.
//
// Exit rule: common/BenchTargets.h.
#include "../common/BenchLog.h"
#include "../common/BenchTargets.h"

#include "EkPrnToBmp.h"
#include "EkPrnToRgb.h"
#include "MyLabel.h"
#include "PrintControlDlg.h"

#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPixmap>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The window answers in time when no gap of its timer is longer than this:
// what an operator still takes for an instant reply.
constexpr double kStallTargetMs = 100;
// A preview may take this much above what the process held before it: a
// few pictures of the bounded size, not one of the file's shape.
constexpr double kMemoryTargetMiB = 64;
// How often the window's timer asks to run.
constexpr int kTickMs = 2;

// A plain PRN file, yellow ink in the left half of every line.
bool WritePrn(const std::string& path, uint32_t dots, uint32_t rows)
{
    const uint32_t colors = 4;
    const uint32_t bytesPerLine = (dots + 3) / 4;
    uint8_t head[48] = {};
    plat::storeLe32(head + 0, 0x5555);
    plat::storeLe32(head + 4, 720);
    plat::storeLe32(head + 8, 600);
    plat::storeLe32(head + 12, bytesPerLine);
    plat::storeLe32(head + 16, rows);
    plat::storeLe32(head + 20, dots);
    plat::storeLe16(head + 28, static_cast<uint16_t>(colors));
    plat::storeLe16(head + 30, 1);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head), sizeof head);
    std::string line(static_cast<size_t>(bytesPerLine) * colors, '\0');
    std::fill_n(line.begin(), bytesPerLine / 2, static_cast<char>(0xFF));
    for (uint32_t r = 0; r < rows; ++r)
        out.write(line.data(), static_cast<std::streamsize>(line.size()));
    return static_cast<bool>(out);
}

// A figure of /proc/self/status in KiB; -1 when it is not there.
long StatusKiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == name) {
            long kib = -1;
            status >> kib;
            return kib;
        }
    }
    return -1;
}

// Starts the peak of the resident set anew from what is resident now.
bool ResetPeak()
{
    std::ofstream refs("/proc/self/clear_refs");
    refs << "5";
    refs.flush();
    return static_cast<bool>(refs);
}

// The longest gap between two turns of a timer on the window's thread.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const auto now = Clock::now();
            m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
            m_last = now;
        });
    }
    void Start()
    {
        m_longest = 0;
        m_last = Clock::now();
        m_timer.start(kTickMs);
    }
    double Stop()
    {
        m_timer.stop();
        const double tail = std::chrono::duration<double, std::milli>(Clock::now() - m_last).count();
        return std::max(m_longest, tail);
    }

private:
    QTimer m_timer;
    Clock::time_point m_last;
    double m_longest = 0;
};

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    if (argc > 4) {
        std::fprintf(stderr, "usage: bench_preview [dots] [rows] [runs] [--smoke]\n");
        return bench::kCannotRun;
    }
    const long dots = argc > 1 ? std::atol(argv[1]) : 3181;
    const long rows = argc > 2 ? std::atol(argv[2]) : 10;
    const long runs = argc > 3 ? std::atol(argv[3]) : 5;
    if (dots < 4 || dots > 4000000 || rows < 1 || rows > 100000 || runs < 1 || runs > 1000) {
        std::fprintf(stderr, "bench_preview: dots 4 to 4000000, rows 1 to 100000, runs 1 to 1000\n");
        return bench::kCannotRun;
    }

    // The page keeps its task list, log and previews in the working folder.
    char folderName[] = "/tmp/bench_preview.XXXXXX";
    if (::mkdtemp(folderName) == nullptr) {
        std::perror("bench_preview: mkdtemp");
        return bench::kCannotRun;
    }
    const fs::path folder(folderName);
    std::error_code ec;
    fs::create_directories(folder / "drives" / "c" / "ekconfig", ec);
    fs::create_directories(folder / "json", ec);
    fs::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "bench_preview: cannot work in %s\n", folderName);
        return bench::kCannotRun;
    }
    ::setenv("VANTREL_DRIVES", (folder / "drives").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qInstallMessageHandler(bench::keepLogOffFigures);

    int failure = 0;
    {
        QApplication app(argc, argv);
        PrintControlDlg page;
        page.resize(1168, 700);
        page.show();
        auto* relay = page.findChild<EkPrnToRgb*>();
        auto* label = page.findChild<MyLabel*>("prnshowlabel");
        if (relay == nullptr || label == nullptr) {
            std::fprintf(stderr, "bench_preview: the page has no preview\n");
            return bench::kFailed;
        }
        // The area file's picture is shown whatever row is selected.
        const QString prn = QString::fromStdString(plat::mapDrivePath(MyLabel::kAreaFile));
        const fs::path kept = fs::path(prn.toStdString()).replace_extension(".png");

        QEventLoop loop;
        QString error;
        bool answered = false;
        QObject::connect(relay, &EkPrnToRgb::gotPic, &loop, [&] {
            answered = true;
            loop.quit();
        });
        QObject::connect(relay, &EkPrnToRgb::gotErroCode, &loop, [&](QString text) {
            error = text;
            answered = true;
            loop.quit();
        });
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);

        StallWatch watch;
        std::vector<double> stalls;
        std::vector<double> growth;
        std::vector<double> times;
        bool peakReset = true;
        for (long run = 0; run < runs && failure == 0; ++run) {
            fs::remove(kept, ec);
            if (!WritePrn(prn.toStdString(), static_cast<uint32_t>(dots), static_cast<uint32_t>(rows))) {
                std::fprintf(stderr, "bench_preview: cannot write %s\n", prn.toLocal8Bit().constData());
                failure = bench::kCannotRun;
                break;
            }
            peakReset = ResetPeak() && peakReset;
            const long before = StatusKiB("VmRSS:");
            answered = false;
            QElapsedTimer took;
            took.start();
            watch.Start();
            page.RequestPreview(prn);
            deadline.start(120000);
            while (!answered && deadline.isActive())
                loop.exec();
            deadline.stop();
            stalls.push_back(watch.Stop());
            times.push_back(took.nsecsElapsed() / 1e6);
            growth.push_back((StatusKiB("VmHWM:") - before) / 1024.0);
            if (!answered || !error.isEmpty()) {
                std::printf("preview failed: %s\n",
                            answered ? error.toLocal8Bit().constData() : "no answer within 120 s");
                failure = bench::kFailed;
            } else if (label->pixmap(Qt::ReturnByValue).isNull()) {
                std::printf("preview failed: no picture shown\n");
                failure = bench::kFailed;
            }
        }
        // The same timer on the same thread, the page shown and settled,
        // while nothing is asked of it.
        watch.Start();
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        const double idleStall = watch.Stop();
        if (failure == 0) {
            const QSize shown = label->pixmap(Qt::ReturnByValue).size();
            const QSize keptSize = QImage(page.GetPreviewPngPath()).size();
            std::printf("file: %ld x %ld dots, 4 colours; %ld previews\n", dots, rows, runs);
            std::printf("picture kept: %d x %d, shown: %d x %d\n", keptSize.width(), keptSize.height(),
                        shown.width(), shown.height());
            std::printf("preview, request to picture shown: median %.1f ms\n", Median(times));
            const double peak = *std::max_element(growth.begin(), growth.end());
            const bool memoryMet = targets.judge("peak memory", peak <= kMemoryTargetMiB);
            std::printf("peak memory above the start: %.1f MiB%s (target <= %.0f MiB: %s)\n", peak,
                        peakReset ? "" : " (peak not reset, may be an earlier one)", kMemoryTargetMiB,
                        memoryMet ? "met" : "MISSED");
            const double stall = *std::max_element(stalls.begin(), stalls.end());
            const bool stallMet = targets.judge("longest stall", stall <= kStallTargetMs);
            std::printf("longest stall of the window's thread: %.1f ms while previewing, %.1f ms idle "
                        "(ratio %.2f) (target <= %.0f ms: %s)\n",
                        stall, idleStall, idleStall > 0 ? stall / idleStall : 0.0, kStallTargetMs,
                        stallMet ? "met" : "MISSED");
        }
    }
    fs::current_path("/", ec);
    fs::remove_all(folder, ec);
    return targets.finish(failure);
}
