// The head-data formatter as delivered (bin/Format.120.x64.so): time to load
// the library (its load-time builders run then), and API_Format_Perform per
// packing family at 0 %, 10 %, 50 % and 100 % ink, as output MB/s on one core
// and as a fraction of single-core memcpy bandwidth measured in the same run
// over the same byte count, with buffers of the same size.
//
//   bench_format [lineBytes [type]] [--smoke]
//
// Targets: byte packing and slot copy at least 25 % of memcpy, no family
// below 10 %, four heads faster than gigabit Ethernet (125 MB/s) can carry
// their data, and the library loaded in under 100 ms (the median of its
// loads). Exit status as every benchmark's (common/BenchTargets.h).
#include "Format/Format.h"

#include "platform/Library.h"

#include "common/BenchTargets.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Rates are per core: the machine may be shared, so the time that counts is
// the CPU time of this thread, not the wall clock.
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Api {
    API_Format_CreateDeviceFn create = nullptr;
    API_Format_GetDeviceFn device = nullptr;
    API_Format_DeleteDeviceFn remove = nullptr;
    API_Format_AssignMultiHeadNozzleXOffsetFn assignOffsets = nullptr;
    API_Format_PerformFn perform = nullptr;
};

std::string libraryPath()
{
    return VANTREL_DIST_DIR "/bin/Format.120.x64.so";
}

// Single-core memcpy of a buffer far larger than the caches, best of several:
// printed once as a reference for the machine's memory bandwidth. The
// fraction each family is judged by uses copyRate below instead.
double dramMemcpyBandwidth()
{
    const size_t bytes = size_t(64) << 20;
    std::vector<char> from(bytes, 1);
    std::vector<char> to(bytes, 2);
    double best = 0;
    for (int round = 0; round < 6; ++round) {
        const double start = threadSeconds();
        std::memcpy(to.data(), from.data(), bytes);
        const double rate = bytes / (threadSeconds() - start);
        best = std::max(best, rate);
        from[static_cast<size_t>(round)] = to[static_cast<size_t>(round) + 1];
    }
    return best;
}

// Runs `work` (which produces `bytes` bytes a call) for about `budget`
// seconds of this thread's CPU time and returns bytes per second. The clock
// is read once per batch of calls, a batch lasting at least a millisecond,
// so that reading it (a system call) does not weigh on small calls.
template <class Work>
double rateOf(Work work, size_t bytes, double budget)
{
    int batch = 1;
    for (;;) {
        const double start = threadSeconds();
        for (int k = 0; k < batch; ++k)
            work();
        if (threadSeconds() - start >= 1e-3 || batch >= (1 << 20))
            break;
        batch *= 2;
    }
    long calls = 0;
    const double begin = threadSeconds();
    double elapsed = 0;
    while (elapsed < budget) {
        for (int k = 0; k < batch; ++k)
            work();
        calls += batch;
        elapsed = threadSeconds() - begin;
    }
    return static_cast<double>(bytes) * static_cast<double>(calls) / elapsed;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The library's load time: every load runs the builders anew.
void measureLoad(bench::Targets& targets)
{
    std::vector<double> times;
    for (int round = 0; round < 20; ++round) {
        const auto start = Clock::now();
        plat::Library library;
        if (!library.load(libraryPath())) {
            std::printf("cannot load %s: %s\n", libraryPath().c_str(), library.errorText().c_str());
            std::exit(bench::kCannotRun);
        }
        times.push_back(seconds(Clock::now() - start) * 1000);
    }
    const double first = times.front();
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    const bool met = targets.judge("library load under 100 ms", median < 100);
    std::printf("load: first %.2f ms, median %.2f ms, worst %.2f ms (target < 100 ms: %s)\n", first, median,
                times.back(), met ? "met" : "MISSED");
}

struct Family {
    const char* name;
    uint32_t type;
    bool slotCopy;
    bool keyFamily; // byte packing and slot copy: 25 % of memcpy
};

struct Result {
    double bytesPerSecond; // the formatter's output bytes per second of thread CPU time
    double memcpyPerSecond; // memcpy of the same byte count between buffers of that size
    size_t outputBytes;
    size_t inputBytes;
};

// One head's swath: lineBytes per nozzle row with `ink` of the pixels inked
// (random levels 1 to 3), X offsets from the head's own row offsets.
Result runFamily(const Api& api, const Family& f, double ink, uint32_t lineBytes)
{
    if (api.create(f.type, nullptr) != 1) {
        std::printf("API_Format_CreateDevice(%u) failed\n", f.type);
        std::exit(bench::kFailed);
    }
    const HeadDescriptor* d = api.device(static_cast<int>(f.type));
    const size_t nozzles = static_cast<size_t>(d->nozzleCount);

    std::vector<int> rowOffsets(32, 0);
    for (int r = 0; r < d->rowCount; ++r)
        rowOffsets[static_cast<size_t>(r)] = d->rowOffsets[r];
    for (int r = d->rowCount; r < 32; ++r)
        rowOffsets[static_cast<size_t>(r)] = r * 24;
    std::vector<int> offsets(nozzles);
    int* offsetList = offsets.data();
    int* rowList = rowOffsets.data();
    api.assignOffsets(&offsetList, &rowList, d, 1);
    const int maxOffset = *std::max_element(offsets.begin(), offsets.end());

    std::mt19937 random(7);
    std::vector<uint8_t> storage(nozzles * (lineBytes + 1), 0);
    std::vector<uint8_t*> rows(nozzles);
    const uint32_t threshold = static_cast<uint32_t>(ink * 4294967295.0);
    for (size_t i = 0; i < nozzles; ++i) {
        rows[i] = storage.data() + i * (lineBytes + 1);
        for (uint32_t j = 0; j < lineBytes; ++j) {
            uint8_t byte = 0;
            for (int k = 0; k < 4; ++k) {
                if (ink > 0 && random() <= threshold)
                    byte = static_cast<uint8_t>(byte | (1 + random() % 3) << (6 - 2 * k));
            }
            rows[i][j] = byte;
        }
    }
    // Room for the mirrored column `width` and for slot-copy blocks.
    const uint32_t width = (4 * lineBytes + static_cast<uint32_t>(maxOffset) + 16) / 8 * 8;
    const size_t columnBytes = static_cast<size_t>(d->columnBytes);
    std::vector<uint8_t> buffer(columnBytes * (width + 16));
    uint8_t** rowArray = rows.data();
    void* output = buffer.data() + columnBytes * 8;
    uint32_t start, end, fullStart, fullEnd;
    const uint8_t codes[8] = {0, 0, 0, 0, 7, 6, 5, 0};
    // Slot copy hands the sub-byte shifts to the board, leaving the rows as they are.
    auto record = std::make_unique<ShiftRecord>();
    record->size = kShiftRecordUsableSize;
    record->marginBefore = 8;
    record->marginAfter = 8;
    record->mode = 2;
    record->groupBytes = 2;
    record->scanWindow = 1;

    const auto once = [&] {
        api.perform(f.type, 1, lineBytes, width, 0, f.slotCopy ? 1 : 0, 2, 0, codes, &offsetList, &rowArray,
                    &output, &start, &end, &fullStart, &fullEnd, f.slotCopy ? record.get() : nullptr);
    };
    once();
    const size_t outputBytes = columnBytes * width;

    // The yardstick: memcpy of as many bytes as the family outputs, between
    // two buffers of that size, repeated like the formatter's calls, so that
    // both work on data of about the same size in the same caches. The two
    // are timed in alternate slices of thread CPU time, so that a change in
    // the machine's load moves both alike, and each figure is the median of
    // its slices.
    std::vector<uint8_t> copyFrom(outputBytes, 1);
    std::vector<uint8_t> copyTo(outputBytes, 2);
    int copies = 0;
    const auto copyOnce = [&] {
        std::memcpy(copyTo.data(), copyFrom.data(), outputBytes);
        copyFrom[static_cast<size_t>(copies++) % outputBytes] ^= copyTo[0];
    };
    copyOnce();
    std::vector<double> formatRates;
    std::vector<double> copyRates;
    for (int slice = 0; slice < 5; ++slice) {
        formatRates.push_back(rateOf(once, outputBytes, 0.05));
        copyRates.push_back(rateOf(copyOnce, outputBytes, 0.05));
    }
    api.remove();
    return {median(formatRates), median(copyRates), outputBytes, storage.size()};
}

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    const uint32_t lineBytes = argc > 1 ? static_cast<uint32_t>(std::atoi(argv[1])) : 1024;
    const uint32_t onlyType = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 0;
    measureLoad(targets);

    plat::Library library;
    if (!library.load(libraryPath())) {
        std::printf("cannot load %s: %s\n", libraryPath().c_str(), library.errorText().c_str());
        return bench::kCannotRun;
    }
    Api api;
    api.create = library.function<API_Format_CreateDeviceFn>("API_Format_CreateDevice");
    api.device = library.function<API_Format_GetDeviceFn>("API_Format_GetDevice");
    api.remove = library.function<API_Format_DeleteDeviceFn>("API_Format_DeleteDevice");
    api.assignOffsets =
        library.function<API_Format_AssignMultiHeadNozzleXOffsetFn>("API_Format_AssignMultiHeadNozzleXOffset");
    api.perform = library.function<API_Format_PerformFn>("API_Format_Perform");
    if (!api.create || !api.device || !api.remove || !api.assignOffsets || !api.perform) {
        std::printf("missing entry points\n");
        return bench::kCannotRun;
    }

    const double gigabit = 125e6;
    std::printf("gigabit: %.0f MB/s; row %u bytes; memcpy of 64 MiB (out of cache, reference only): %.0f MB/s\n",
                gigabit / 1e6, lineBytes, dramMemcpyBandwidth() / 1e6);
    std::printf("memcpy: the family's output byte count between buffers of that size, timed in slices alternating\n"
                "with the formatter's; both on this thread's CPU time, medians of 5 slices. At 0 %% ink the\n"
                "formatter finds no window and writes nothing: its figure is the scan alone.\n");
    std::printf("%-26s %6s %8s %8s %11s %12s %9s %10s\n", "family (type)", "ink", "out KB", "in KB", "MB/s",
                "memcpy MB/s", "of memcpy", "4 heads/GbE");

    const Family families[] = {
        {"byte (4)", 4, false, true},           {"byte (12)", 12, false, true},
        {"byte, slot type (7)", 7, false, true}, {"slot copy (7)", 7, true, true},
        {"slot copy (13)", 13, true, true},     {"slot copy (21)", 21, true, true},
        {"two-plane (2)", 2, false, false},     {"split-bit (6)", 6, false, false},
        {"on/off (17)", 17, false, false},      {"three-plane (18)", 18, false, false},
        {"three-plane offset (20)", 20, false, false},
    };
    for (const Family& f : families) {
        if (onlyType != 0 && f.type != onlyType)
            continue;
        for (double ink : {0.0, 0.1, 0.5, 1.0}) {
            const Result r = runFamily(api, f, ink, lineBytes);
            const double fraction = r.bytesPerSecond / r.memcpyPerSecond;
            const double fourHeads = r.bytesPerSecond / 4 / gigabit;
            const bool ok = targets.judge(std::string(f.name) + " at " + std::to_string(int(ink * 100))
                                              + " % ink: " + (f.keyFamily ? "25" : "10")
                                              + " % of memcpy and four heads above gigabit",
                                          fraction >= (f.keyFamily ? 0.25 : 0.10) && fourHeads >= 1.0);
            std::printf("%-26s %5.0f%% %8.0f %8.0f %11.0f %12.0f %8.1f%% %9.2fx %s\n", f.name, ink * 100,
                        r.outputBytes / 1024.0, r.inputBytes / 1024.0, r.bytesPerSecond / 1e6,
                        r.memcpyPerSecond / 1e6, fraction * 100, fourHeads, ok ? "" : "<- below target");
        }
    }
    std::printf("%s\n", targets.allMet() ? "all targets met" : "some targets missed");
    return targets.finish();
}
