// The pass framework with a copying callback: a producer feeds raster lines,
// 1 to 8 workers copy each pass window into its pass buffer (slice s takes
// its share of every line's columns), the consumer takes the passes. Passes
// and lines per second, and the pass bytes per second as a fraction of what
// one core's memcpy moves for the same bytes, measured in the same run.
// Pass latency: from the moment the last line of a window was handed to the
// library to the moment the consumer holds the pass; gaps: between passes
// arriving. Neither may show the 500 ms bounded waits.
//
//   bench_swathkit [lines]
#include "swathkit/swathkit.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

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

struct Run {
    int64_t passes = 0;
    double seconds = 0;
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

Run runJob(const Geometry& g, int64_t workers, int64_t lines)
{
    Run run;
    PassHandle* h = Pass_Create();
    int32_t code = 0;
    if (!h || !Pass_Open(h, &code, kLineBytes, g.passBytes(), kSlices, g.windowLines, g.passStep, g.windowLines, workers,
                         copyCallback, nullptr, g.extraOutput, false)) {
        std::fprintf(stderr, "open failed (%d)\n", code);
        std::exit(1);
    }
    // handedOver[n]: when line n left the caller (the call that published it).
    std::vector<Clock::time_point> handedOver(static_cast<std::size_t>(lines));
    std::atomic<int64_t> published{0};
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
    Pass_Delete(h);
    // The first passes include the start of the run; steady state only.
    const std::size_t warm = std::min<std::size_t>(run.latencyMs.size(), 16);
    run.latencyMs.erase(run.latencyMs.begin(), run.latencyMs.begin() + warm);
    run.gapMs.erase(run.gapMs.begin(), run.gapMs.begin() + warm);
    return run;
}

void runGeometry(const Geometry& g, int64_t lines)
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
    std::printf("memcpy, one core: %.0f MB/s\n", memcpyRate / 1e6);
    std::printf("workers  passes/s   lines/s     pass MB/s  of memcpy  latency ms (median/p99/max)  gap ms (median/max)\n");
    for (int64_t workers = 1; workers <= 8; ++workers) {
        const Run run = runJob(g, workers, lines);
        const double rate = static_cast<double>(run.passes) * static_cast<double>(g.passBytes()) / run.seconds;
        std::printf("%7lld  %8.0f  %9.0f  %10.0f  %9.2f  %8.2f / %6.2f / %7.2f     %6.3f / %7.2f\n",
                    static_cast<long long>(workers), run.passes / run.seconds, lines / run.seconds, rate / 1e6,
                    rate / memcpyRate, percentile(run.latencyMs, 0.5), percentile(run.latencyMs, 0.99),
                    percentile(run.latencyMs, 1.0), percentile(run.gapMs, 0.5), percentile(run.gapMs, 1.0));
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int64_t lines = argc > 1 ? std::atoll(argv[1]) : 40000;
    runGeometry({32, 8, false}, lines);
    runGeometry({256, 64, false}, lines);
    runGeometry({256, 64, true}, lines);
    return 0;
}
