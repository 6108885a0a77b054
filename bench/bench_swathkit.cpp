// The pass framework with a copying callback: a producer feeds raster lines,
// 1 to 8 workers copy each pass window into its pass buffer (slice s takes
// its share of every line's columns), the consumer takes the passes. Passes
// and lines per second, and the pass bytes per second as a fraction of what
// one core's memcpy moves for the same bytes, measured in the same run.
// Pass latency: from the moment the last line of a window was handed to the
// library to the moment the consumer holds the pass; gaps: between passes
// arriving. Neither may show the 500 ms bounded waits. CPU time per pass
// (all threads of the process, the producer's and consumer's included)
// shows the framework's own cost apart from the machine's load.
//
// Targets, as ratios within one run: 4 workers at least 2.5 times the passes
// per second of 1 worker on 512 KiB passes, and 4 workers at least half of
// memcpy on 4 MiB passes. The machine may be shared, so the 1- and 4-worker
// runs of the targets alternate for a few rounds and each counts its best
// round; the load average is printed with every table.
//
//   bench_swathkit [lines [rounds [workers]]] [--smoke]   (workers: that count only, for
//                                                         profiling; -1: the targets only)
//
// Exit status as every benchmark's (common/BenchTargets.h).
#include "swathkit/swathkit.h"

#include "common/BenchTargets.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int64_t kLineBytes = 16384;
constexpr int64_t kSlices = 8;
constexpr int64_t kColumns = kLineBytes / kSlices;

// Small passes stay in the caches, large ones go through memory.
struct Geometry {
    int64_t windowLines;
    int64_t passStep;
    // Without the extra output slot the caller's thread clears every pass it
    // gives back, which bounds the pass rate by memset on one core.
    bool extraOutput;
    int64_t passBytes() const { return windowLines * kLineBytes; }
};

// Slice s: columns [s*kColumns, (s+1)*kColumns) of every line of the window.
int copyCallback(int64_t, int64_t slice, void* out, void** lines, int64_t, int64_t lineCount)
{
    auto* dst = static_cast<char*>(out);
    for (int64_t j = 0; j < lineCount; ++j)
        std::memcpy(dst + j * kColumns, static_cast<const char*>(lines[j]) + slice * kColumns, kColumns);
    return 0;
}

// A formatting-like callback: every byte goes through a lookup table and a
// running error carried along the row (as a halftone's error diffusion
// does), a few nanoseconds a byte where memcpy takes a fraction of one. It
// shows how the framework scales when the work per pass outweighs the
// hand-over.
struct FormatTable {
    uint8_t level[256];
    FormatTable()
    {
        for (int v = 0; v < 256; ++v)
            level[v] = static_cast<uint8_t>((v * 7 + 3) & 0xff);
    }
};
const FormatTable kFormatTable;

int formatCallback(int64_t, int64_t slice, void* out, void** lines, int64_t, int64_t lineCount)
{
    auto* dst = static_cast<uint8_t*>(out);
    for (int64_t j = 0; j < lineCount; ++j) {
        const auto* src = static_cast<const uint8_t*>(lines[j]) + slice * kColumns;
        unsigned error = 0;
        for (int64_t c = 0; c < kColumns; ++c) {
            const unsigned v = kFormatTable.level[src[c]] + error;
            dst[j * kColumns + c] = static_cast<uint8_t>(v >= 128 ? 0xff : 0);
            error = (v - (v >= 128 ? 255u : 0u)) & 0x7f;
        }
    }
    return 0;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// The same bytes moved by one core: every pass's window copied line by line
// from a ring of line buffers into one pass buffer.
double memcpyBytesPerSecond(const Geometry& g, int64_t passes)
{
    const int64_t passBytes = g.passBytes();
    std::vector<char> lines(static_cast<std::size_t>((g.windowLines + g.passStep) * kLineBytes), 1);
    std::vector<char> pass(static_cast<std::size_t>(passBytes));
    const int64_t ringLines = g.windowLines + g.passStep;
    double best = 0;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int64_t k = 0; k < passes; ++k)
            for (int64_t j = 0; j < g.windowLines; ++j)
                std::memcpy(pass.data() + j * kLineBytes, lines.data() + ((k * g.passStep + j) % ringLines) * kLineBytes,
                            kLineBytes);
        const double s = seconds(Clock::now() - start);
        best = std::max(best, static_cast<double>(passes) * passBytes / s);
        if (pass[static_cast<std::size_t>(passBytes - 1)] != 1)
            std::abort(); // keeps the copies
    }
    return best;
}

// CPU time of the whole process (every thread) so far.
double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Run {
    int64_t passes = 0;
    double seconds = 0;
    double cpuSeconds = 0;
    std::vector<double> latencyMs;
    std::vector<double> gapMs;
};

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

Run runJob(const Geometry& g, int64_t workers, int64_t lines, PassCallback callback = copyCallback)
{
    Run run;
    PassHandle* h = Pass_Create();
    int32_t code = 0;
    if (!h || !Pass_Open(h, &code, kLineBytes, g.passBytes(), kSlices, g.windowLines, g.passStep, g.windowLines, workers,
                         callback, nullptr, g.extraOutput, false)) {
        std::fprintf(stderr, "open failed (%d)\n", code);
        std::exit(1);
    }
    // handedOver[n]: when line n left the caller (the call that published it).
    std::vector<Clock::time_point> handedOver(static_cast<std::size_t>(lines));
    std::atomic<int64_t> published{0};
    const double cpuStart = processCpuSeconds();
    const auto start = Clock::now();
    std::thread producer([&] {
        int64_t n = 0;
        void* buffer = nullptr;
        int32_t status = 0;
        while (n < lines) {
            if (Pass_TryGetAInputLineBuffer(h, &status, &buffer)) {
                if (n > 0) {
                    handedOver[static_cast<std::size_t>(n - 1)] = Clock::now();
                    published.store(n, std::memory_order_release);
                }
                std::memcpy(buffer, &n, sizeof n);
                ++n;
            }
        }
        handedOver[static_cast<std::size_t>(lines - 1)] = Clock::now();
        published.store(lines, std::memory_order_release);
        Pass_EndInput(h);
    });

    Clock::time_point last = start;
    for (;;) {
        int32_t status = 0;
        void* pass = nullptr;
        if (Pass_TryGetAOutputPassBuffer(h, &status, &pass)) {
            const auto now = Clock::now();
            const int64_t lastLine = std::min(run.passes * g.passStep + g.windowLines, lines) - 1;
            // The pass is complete, so its last line was handed over; wait for
            // the producer's note of the time (it is written just after).
            while (published.load(std::memory_order_acquire) <= lastLine)
                std::this_thread::yield();
            run.latencyMs.push_back(1e3 * seconds(now - handedOver[static_cast<std::size_t>(lastLine)]));
            run.gapMs.push_back(1e3 * seconds(now - last));
            last = now;
            ++run.passes;
        } else if (status == kPassStatusEnded) {
            break;
        }
    }
    run.seconds = seconds(Clock::now() - start);
    producer.join();
    run.cpuSeconds = processCpuSeconds() - cpuStart;
    Pass_Delete(h);
    // The first passes include the start of the run; steady state only.
    const std::size_t warm = std::min<std::size_t>(run.latencyMs.size(), 16);
    run.latencyMs.erase(run.latencyMs.begin(), run.latencyMs.begin() + warm);
    run.gapMs.erase(run.gapMs.begin(), run.gapMs.begin() + warm);
    return run;
}

std::string loadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double passesPerSecond(const Run& run)
{
    return static_cast<double>(run.passes) / run.seconds;
}

// Best passes per second of `workers` workers over `rounds` alternating
// runs: `best[i]` for `counts[i]`.
std::vector<double> bestRates(const Geometry& g, const std::vector<int64_t>& counts, int64_t lines, int rounds,
                              PassCallback callback = copyCallback)
{
    std::vector<double> best(counts.size(), 0);
    for (int round = 0; round < rounds; ++round)
        for (std::size_t i = 0; i < counts.size(); ++i)
            best[i] = std::max(best[i], passesPerSecond(runJob(g, counts[i], lines, callback)));
    return best;
}

// One pass's callbacks, every slice in turn on one core, without the
// framework: the work per pass (best of a few rounds).
// Clearing one pass buffer on one core (best of a few rounds).
double clearSecondsPerPass(const Geometry& g)
{
    std::vector<char> pass(static_cast<std::size_t>(g.passBytes()), 1);
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        constexpr int kPasses = 20;
        const auto start = Clock::now();
        for (int k = 0; k < kPasses; ++k) {
            std::memset(pass.data(), 0, pass.size());
            pass[static_cast<std::size_t>(k)] = 1; // keeps every clear
        }
        best = std::min(best, seconds(Clock::now() - start) / kPasses);
    }
    return best;
}

double callbackSecondsPerPass(const Geometry& g, PassCallback callback)
{
    std::vector<std::vector<char>> lines(static_cast<std::size_t>(g.windowLines),
                                         std::vector<char>(static_cast<std::size_t>(kLineBytes), 5));
    std::vector<void*> table;
    for (auto& line : lines)
        table.push_back(line.data());
    std::vector<char> pass(static_cast<std::size_t>(g.passBytes()));
    const int64_t sliceBytes = g.passBytes() / kSlices;
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        const auto start = Clock::now();
        constexpr int kPasses = 20;
        for (int k = 0; k < kPasses; ++k)
            for (int64_t s = 0; s < kSlices; ++s)
                callback(k, s, pass.data() + s * sliceBytes, table.data(), 0, g.windowLines);
        best = std::min(best, seconds(Clock::now() - start) / kPasses);
    }
    return best;
}

void runTargets(int64_t lines, int rounds, bench::Targets& targets)
{
    const Geometry small{32, 8, false};
    const std::vector<double> rates = bestRates(small, {1, 4}, lines, rounds);
    const double speedUp = rates[1] / rates[0];
    const bool scaled = targets.judge("512 KiB passes: 4 workers 2.5 times 1 worker", speedUp >= 2.5);
    std::printf("\ntarget, 512 KiB passes (best of %d alternating rounds; load %s): 1 worker %.0f passes/s, 4 workers "
                "%.0f passes/s = %.2f x (target 2.5): %s\n",
                rounds, loadAverage().c_str(), rates[0], rates[1], speedUp, scaled ? "met" : "MISSED");
    // What one pass costs beyond its copying: the 1-worker pass time less
    // one core's copy of the same bytes.
    // Without the extra output slot the caller clears every pass it gives
    // back before the workers may publish the one after it: that clearing
    // bounds the pass rate whatever the worker count.
    const double copyWork = callbackSecondsPerPass(small, copyCallback);
    const double clearWork = clearSecondsPerPass(small);
    std::printf("  per pass: copying %.1f us and clearing a given-back pass %.1f us on one core; 1 worker %.1f us, "
                "4 workers %.1f us a pass; hand-over and clearing about %.1f us a pass\n",
                1e6 * copyWork, 1e6 * clearWork, 1e6 / rates[0], 1e6 / rates[1], 1e6 / rates[0] - 1e6 * copyWork);
    // The same passes with more work per byte; fewer lines, as a pass takes
    // far longer.
    const double formatWork = callbackSecondsPerPass(small, formatCallback);
    const std::vector<double> formatRates = bestRates(small, {1, 4}, std::max<int64_t>(lines / 10, 64), rounds,
                                                      formatCallback);
    std::printf("scaling, 512 KiB passes, formatting-like callback (%.1f ns a byte, %.0f us a pass on one core; load "
                "%s): 1 worker %.0f passes/s, 4 workers %.0f passes/s = %.2f x\n",
                1e9 * formatWork / static_cast<double>(small.passBytes()), 1e6 * formatWork, loadAverage().c_str(),
                formatRates[0], formatRates[1], formatRates[1] / formatRates[0]);
    for (const Geometry& large : {Geometry{256, 64, true}, Geometry{256, 64, false}}) {
        const int64_t passes = (lines + large.passStep - 1) / large.passStep;
        const double memcpyRate = memcpyBytesPerSecond(large, passes);
        const double rate = bestRates(large, {4}, lines, rounds)[0] * static_cast<double>(large.passBytes());
        const char* const slots = large.extraOutput ? "extra output slot" : "two output slots";
        const bool met = targets.judge(std::string("4 MiB passes, ") + slots + ": 4 workers half of memcpy",
                                       rate / memcpyRate >= 0.5);
        std::printf("target, 4 MiB passes, %s (best of %d rounds; load %s): 4 workers %.0f MB/s, memcpy %.0f MB/s = "
                    "%.2f (target 0.5): %s\n",
                    slots, rounds, loadAverage().c_str(), rate / 1e6, memcpyRate / 1e6, rate / memcpyRate,
                    met ? "met" : "MISSED");
    }
}

void runGeometry(const Geometry& g, int64_t lines, int64_t onlyWorkers)
{
    const int64_t passes = (lines + g.passStep - 1) / g.passStep;
    std::printf("\nlines of %lld bytes, window %lld lines, step %lld, %lld slices; pass %lld KiB; %lld lines, %lld "
                "passes; %s\n",
                static_cast<long long>(kLineBytes), static_cast<long long>(g.windowLines),
                static_cast<long long>(g.passStep), static_cast<long long>(kSlices),
                static_cast<long long>(g.passBytes() / 1024), static_cast<long long>(lines),
                static_cast<long long>(passes),
                g.extraOutput ? "extra output slot (passes given back are not cleared)" : "two output slots");
    const double memcpyRate = memcpyBytesPerSecond(g, passes);
    std::printf("memcpy, one core: %.0f MB/s; load %s\n", memcpyRate / 1e6, loadAverage().c_str());
    std::printf("workers  passes/s   lines/s     pass MB/s  of memcpy  latency ms (median/p99/max)  gap ms (median/max)  CPU us/pass\n");
    for (int64_t workers = 1; workers <= 8; ++workers) {
        if (onlyWorkers > 0 && workers != onlyWorkers)
            continue;
        const Run run = runJob(g, workers, lines);
        const double rate = static_cast<double>(run.passes) * static_cast<double>(g.passBytes()) / run.seconds;
        std::printf("%7lld  %8.0f  %9.0f  %10.0f  %9.2f  %8.2f / %6.2f / %7.2f     %6.3f / %7.2f  %10.1f\n",
                    static_cast<long long>(workers), run.passes / run.seconds, lines / run.seconds, rate / 1e6,
                    rate / memcpyRate, percentile(run.latencyMs, 0.5), percentile(run.latencyMs, 0.99),
                    percentile(run.latencyMs, 1.0), percentile(run.gapMs, 0.5), percentile(run.gapMs, 1.0),
                    1e6 * run.cpuSeconds / static_cast<double>(run.passes));
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    const int64_t lines = argc > 1 ? std::atoll(argv[1]) : 40000;
    const int rounds = argc > 2 ? std::max(std::atoi(argv[2]), 1) : 3;
    const int64_t onlyWorkers = argc > 3 ? std::atoll(argv[3]) : 0;
    std::printf("machine: %u CPUs, load %s\n", std::thread::hardware_concurrency(), loadAverage().c_str());
    if (onlyWorkers >= 0) {
        runGeometry({32, 8, false}, lines, onlyWorkers);
        runGeometry({256, 64, false}, lines, onlyWorkers);
        runGeometry({256, 64, true}, lines, onlyWorkers);
    }
    if (onlyWorkers <= 0)
        runTargets(lines, rounds, targets);
    std::printf("\nload at the end: %s\n", loadAverage().c_str());
    return targets.finish();
}
