// The preview of PRN files of extreme shapes on the print control page: a
// thin, wide one (the shape a combined two-station task has by nature) and
// a tall one of short rows (a long strip). For each, how much memory the
// process takes at most while the preview is made and shown, and the
// longest the window's thread goes without serving its timer meanwhile,
// beside the same timer with nothing to do (the ratio of the two).
//
//   bench_preview [runs] [DOTSxROWS ...] [--smoke]
//
// runs: previews made of each file one after another (default 3), each of
// the file written anew so that no kept picture answers; DOTSxROWS: the
// files' rasters, four colours at 720 x 600 dpi (default 3181x10, the thin
// file, and 16x6000000, a tall file of 96 MB). The page runs on Qt's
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
#include <cstring>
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

struct Shape {
    long dots = 0;
    long rows = 0;
};

// "DOTSxROWS" within the bench's limits.
bool ParseShape(const char* text, Shape& shape)
{
    char* end = nullptr;
    shape.dots = std::strtol(text, &end, 10);
    if (end == text || *end != 'x')
        return false;
    const char* rows = end + 1;
    shape.rows = std::strtol(rows, &end, 10);
    return end != rows && *end == '\0' && shape.dots >= 4 && shape.dots <= 4000000 && shape.rows >= 1
           && shape.rows <= 100000000 && int64_t(shape.dots) * shape.rows <= int64_t(16) << 30;
}

// What the previews of one shape gave.
struct Figures {
    std::vector<double> stalls;
    std::vector<double> growth;
    std::vector<double> times;
    bool peakReset = true;
    QSize kept;
    QSize shown;
};

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    long runs = 3;
    std::vector<Shape> shapes;
    for (int i = 1; i < argc; ++i) {
        Shape shape;
        if (i == 1 && std::strchr(argv[i], 'x') == nullptr) {
            runs = std::atol(argv[i]);
        } else if (ParseShape(argv[i], shape)) {
            shapes.push_back(shape);
        } else {
            runs = 0;
            break;
        }
    }
    if (shapes.empty())
        shapes = {{3181, 10}, {16, 6000000}};
    if (runs < 1 || runs > 1000) {
        std::fprintf(stderr, "usage: bench_preview [runs 1 to 1000] [DOTSxROWS ...] [--smoke]\n"
                             "  dots 4 to 4000000, rows 1 to 100000000, at most 16 Gi dots a file\n");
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
        std::vector<Figures> figures(shapes.size());
        for (size_t s = 0; s < shapes.size() && failure == 0; ++s) {
            const Shape& shape = shapes[s];
            Figures& f = figures[s];
            for (long run = 0; run < runs && failure == 0; ++run) {
                fs::remove(kept, ec);
                if (!WritePrn(prn.toStdString(), static_cast<uint32_t>(shape.dots),
                              static_cast<uint32_t>(shape.rows))) {
                    std::fprintf(stderr, "bench_preview: cannot write %s\n", prn.toLocal8Bit().constData());
                    failure = bench::kCannotRun;
                    break;
                }
                f.peakReset = ResetPeak() && f.peakReset;
                const long before = StatusKiB("VmRSS:");
                answered = false;
                error.clear();
                QElapsedTimer took;
                took.start();
                watch.Start();
                page.RequestPreview(prn);
                deadline.start(600000);
                while (!answered && deadline.isActive())
                    loop.exec();
                deadline.stop();
                f.stalls.push_back(watch.Stop());
                f.times.push_back(took.nsecsElapsed() / 1e6);
                f.growth.push_back((StatusKiB("VmHWM:") - before) / 1024.0);
                if (!answered || !error.isEmpty()) {
                    std::printf("preview of %ld x %ld failed: %s\n", shape.dots, shape.rows,
                                answered ? error.toLocal8Bit().constData() : "no answer within 600 s");
                    failure = bench::kFailed;
                } else if (label->pixmap(Qt::ReturnByValue).isNull()) {
                    std::printf("preview of %ld x %ld failed: no picture shown\n", shape.dots, shape.rows);
                    failure = bench::kFailed;
                }
            }
            f.shown = label->pixmap(Qt::ReturnByValue).size();
            f.kept = QImage(page.GetPreviewPngPath()).size();
        }
        fs::remove(prn.toStdString(), ec);
        // The same timer on the same thread, the page shown and settled,
        // while nothing is asked of it.
        watch.Start();
        QTimer::singleShot(500, &loop, &QEventLoop::quit);
        loop.exec();
        const double idleStall = watch.Stop();
        for (size_t s = 0; s < shapes.size() && failure == 0; ++s) {
            const Shape& shape = shapes[s];
            const Figures& f = figures[s];
            const std::string name = std::to_string(shape.dots) + " x " + std::to_string(shape.rows);
            std::printf("file: %s dots, 4 colours, %.1f MB; %ld previews\n", name.c_str(),
                        (shape.dots + 3) / 4 * 4.0 * shape.rows / 1e6, runs);
            std::printf("picture kept: %d x %d, shown: %d x %d\n", f.kept.width(), f.kept.height(), f.shown.width(),
                        f.shown.height());
            std::printf("preview, request to picture shown: median %.1f ms\n", Median(f.times));
            const double peak = *std::max_element(f.growth.begin(), f.growth.end());
            const bool memoryMet = targets.judge("peak memory, " + name, peak <= kMemoryTargetMiB);
            std::printf("peak memory above the start: %.1f MiB%s (target <= %.0f MiB: %s)\n", peak,
                        f.peakReset ? "" : " (peak not reset, may be an earlier one)", kMemoryTargetMiB,
                        memoryMet ? "met" : "MISSED");
            const double stall = *std::max_element(f.stalls.begin(), f.stalls.end());
            const bool stallMet = targets.judge("longest stall, " + name, stall <= kStallTargetMs);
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
