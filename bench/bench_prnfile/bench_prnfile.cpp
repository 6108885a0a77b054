// The print-file modules as the print task drives them: instances from the
// module core of the program folder, called by method name with "core.dict"
// dictionaries, every line copied out of the reply as a client copies it.
//
//  1. "prn.file" ReadColorsLine over a 2-bit file in the page cache, plain,
//     two copies across at an odd pixel gap (every second copy shifted),
//     ink masks on every colour, and a crop starting at an odd x. Bytes of
//     the served lines per second against one core's memcpy of the same
//     line lengths from a source as large as the raster, in the same run.
//  2. The first load of a large file, which counts the dots of every line
//     (no cache beside the file yet), against a plain sequential read() of
//     the same file by one thread, both from the page cache, measured in
//     turn in the same run. The module counts a large file with several
//     reader threads; the same number of threads of plain read() is shown
//     beside it.
//  3. "prn.align.file" composing the lines of a pattern of 8 colours with
//     500 items each: bytes of lines per second against gigabit payload
//     (125 MB/s).
//
//   bench_prnfile [rows] [big-file MB] [--smoke]
//
// Exit status as every benchmark's (common/BenchTargets.h).
//
// The files live in a temporary folder under /tmp, removed at the end.
#include "EkModule/EkModuleFactoryInterface.h"
#include "EkModule/IEkModDict.h"
#include "EkModule/IPrnStream.h"
#include "platform/SystemInfo.h"

#include "../common/BenchTargets.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" EkModuleFactoryInterface* Factory();

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Lines = std::vector<std::vector<std::uint8_t>>;

EkModuleFactoryInterface* g_core = nullptr;

constexpr std::int32_t kWidth = 20000; // pixels, two bits each
constexpr std::int32_t kBytesPerLine = kWidth / 4;
constexpr std::uint16_t kColors = 6;
constexpr std::int32_t kDpi = 720;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One module instance with its argument and reply dictionaries.
class Instance {
public:
    explicit Instance(const char* uid)
        : m_module(g_core->CreateInterface(uid)), m_in(NewDict()), m_out(NewDict())
    {
    }
    ~Instance()
    {
        for (IEkModuleInterface* p : {static_cast<IEkModuleInterface*>(m_in), static_cast<IEkModuleInterface*>(m_out),
                                      m_module})
            if (p != nullptr)
                g_core->ReleaseInterface(p);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    bool ok() const { return m_module != nullptr && m_in != nullptr && m_out != nullptr; }
    IEkModDict* in() { return m_in; }
    IEkModDict* out() { return m_out; }

    bool Call(const char* method)
    {
        const bool done = m_module->Call(method, m_in, m_out);
        m_in->Clear();
        return done;
    }
    bool ReadRow(std::int64_t row, Lines* lines)
    {
        IEkModDict::SetArray(m_in, "colorLineNo", std::vector<std::int64_t>{row});
        return Call("ReadColorsLine") && IEkModDict::Get2D(m_out, "colorsLineBuffer", lines);
    }

private:
    static IEkModDict* NewDict() { return dynamic_cast<IEkModDict*>(g_core->CreateInterface("core.dict")); }

    IEkModuleInterface* m_module;
    IEkModDict* m_in;
    IEkModDict* m_out;
};

void StoreHead(std::vector<std::uint8_t>& out, std::int32_t bytesPerLine, std::int32_t width, std::int32_t height,
               std::uint16_t colors)
{
    tagMTPrintJobProperty head{};
    head.Signature = ekprn::kPrnSignature;
    head.XDPI = kDpi;
    head.YDPI = kDpi;
    head.BytesPerLine = bytesPerLine;
    head.Height = height;
    head.Width = width;
    head.Colors = colors;
    head.Bits = 1;
    out.resize(sizeof head);
    std::memcpy(out.data(), &head, sizeof head);
}

// Varied bytes: every level occurs and neighbouring lines differ.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed)
{
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(seed >> 24);
    }
    return bytes;
}

// A PRN file of `rows` rows; the raster is `block` repeated.
void WritePrn(const std::string& path, std::int32_t rows, const std::vector<std::uint8_t>& block)
{
    std::vector<std::uint8_t> head;
    StoreHead(head, kBytesPerLine, kWidth, rows, kColors);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    std::uint64_t left = static_cast<std::uint64_t>(rows) * kColors * kBytesPerLine;
    while (left > 0) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
}

// One core copying `lines` lines of `lineBytes` from a source as large as
// the raster into one line buffer.
double MemcpyRate(const std::vector<std::uint8_t>& source, std::size_t lineBytes, std::int64_t lines)
{
    std::vector<std::uint8_t> line(lineBytes);
    const std::int64_t sourceLines = static_cast<std::int64_t>(source.size() / lineBytes);
    const auto start = Clock::now();
    for (std::int64_t i = 0; i < lines; ++i) {
        std::memcpy(line.data(), source.data() + (i % sourceLines) * lineBytes, lineBytes);
        asm volatile("" : : "r"(line.data()) : "memory");
    }
    return static_cast<double>(lines) * lineBytes / Seconds(Clock::now() - start);
}

struct Served {
    double seconds = 0;
    std::int64_t lines = 0;
    std::int64_t bytes = 0;
    std::size_t lineBytes = 0;
};

// Every row of the stream, best of `rounds` passes; `between` runs after
// each pass, so that a peer measured in turn sees the same machine.
template <class Between>
bool ServeAll(Instance& s, std::int64_t rows, int rounds, Served* result, Between between)
{
    Lines lines;
    double best = 1e30;
    for (int round = 0; round < rounds; ++round) {
        Served r;
        const auto start = Clock::now();
        for (std::int64_t row = 0; row < rows; ++row) {
            if (!s.ReadRow(row, &lines))
                return false;
            r.lines += static_cast<std::int64_t>(lines.size());
            for (const auto& l : lines)
                r.bytes += static_cast<std::int64_t>(l.size());
        }
        r.seconds = Seconds(Clock::now() - start);
        r.lineBytes = lines.empty() ? 0 : lines[0].size();
        if (r.seconds < best) {
            best = r.seconds;
            *result = r;
        }
        between(r);
    }
    return true;
}

bool Load(Instance& s, const std::string& path)
{
    IEkModDict::SetString(s.in(), "filePath", path);
    return s.Call("LoadFile");
}

bool Report(bench::Targets& targets, const std::string& what, double value, double target)
{
    const bool met = targets.judge(what + " at least " + std::to_string(int(target * 100)) + " %", value >= target);
    std::printf("  %-44s %6.1f %%  (target >= %.0f %%: %s)\n", what.c_str(), value * 100, target * 100, met ? "met" : "NOT met");
    return met;
}

// 1. ReadColorsLine in four settings.
bool BenchReadColorsLine(bench::Targets& targets, const std::string& folder, std::int32_t rows)
{
    const std::string path = folder + "/lines.prn";
    const std::vector<std::uint8_t> raster =
        RandomBytes(static_cast<std::size_t>(rows) * kColors * kBytesPerLine, 0x9E3779B9u);
    WritePrn(path, rows, raster);
    std::printf("ReadColorsLine: %d x %d px, %u colours, 2 bits (%.0f MB), page cache\n", kWidth, rows,
                static_cast<unsigned>(kColors), raster.size() / 1e6);
    std::printf("  %-26s %10s %11s %9s %11s %9s\n", "setting", "lines/s", "line bytes", "MB/s", "memcpy MB/s",
                "fraction");

    struct Mode {
        const char* name;
        void (*apply)(Instance&, std::int32_t rows);
    };
    const Mode modes[] = {
        {"plain", [](Instance&, std::int32_t) {}},
        {"2 copies across, 3 px gap",
         [](Instance& s, std::int32_t) {
             // 3 px gap: the second copy starts 6 bits into a byte.
             IEkModDict::SetArray(s.in(), "copyX", std::vector<std::int32_t>{2});
             IEkModDict::SetArray(s.in(), "copyY", std::vector<std::int32_t>{1});
             IEkModDict::SetArray(s.in(), "paddingInchX", std::vector<double>{3.5 / kDpi});
             IEkModDict::SetArray(s.in(), "paddingInchY", std::vector<double>{0.0});
             s.Call("SetCopysXY");
         }},
        {"ink mask on every colour",
         [](Instance& s, std::int32_t) {
             for (std::int64_t c = 0; c < kColors; ++c) {
                 IEkModDict::SetArray(s.in(), "colorId", std::vector<std::int64_t>{c});
                 IEkModDict::SetArray(s.in(), "percent", std::vector<std::int32_t>{50});
                 s.Call("SetInkPercent");
             }
         }},
        {"crop at x 1001",
         [](Instance& s, std::int32_t rows) {
             IEkModDict::SetArray(s.in(), "x", std::vector<std::int32_t>{1001});
             IEkModDict::SetArray(s.in(), "y", std::vector<std::int32_t>{0});
             IEkModDict::SetArray(s.in(), "width", std::vector<std::int32_t>{kWidth - 2001});
             IEkModDict::SetArray(s.in(), "height", std::vector<std::int32_t>{rows});
             s.Call("SetCropArea");
         }},
    };
    std::vector<std::pair<std::string, double>> fractions;
    for (const Mode& mode : modes) {
        Instance s("prn.file");
        if (!s.ok() || !Load(s, path)) {
            std::fprintf(stderr, "prn.file: %s did not load\n", path.c_str());
            return false;
        }
        mode.apply(s, rows);
        // Module passes and memcpy passes in turn, best of five each.
        Served r;
        double reference = 0;
        if (!ServeAll(s, rows, 5, &r, [&](const Served& pass) {
                reference = std::max(reference, MemcpyRate(raster, pass.lineBytes, pass.lines));
            })) {
            std::fprintf(stderr, "prn.file: ReadColorsLine failed (%s)\n", mode.name);
            return false;
        }
        const double rate = static_cast<double>(r.bytes) / r.seconds;
        std::printf("  %-26s %10.0f %11zu %9.0f %11.0f %9.3f\n", mode.name, r.lines / r.seconds, r.lineBytes,
                    rate / 1e6, reference / 1e6, rate / reference);
        fractions.emplace_back(mode.name, rate / reference);
    }
    for (const auto& [name, fraction] : fractions)
        Report(targets, "ReadColorsLine, " + name + ", of memcpy", fraction, 0.25);
    fs::remove(path);
    fs::remove(folder + "/lines.prn_dots");
    return true;
}

// One plain sequential read() of the whole file, 1 MiB at a time, by one
// thread; with `readers` above 1, that many threads each read their own
// part of the file the same way at once.
double SequentialRead(const std::string& path, std::uint64_t* bytes, unsigned readers = 1)
{
    const std::uint64_t size = fs::file_size(path);
    std::vector<std::uint64_t> totals(readers, 0);
    const auto readPart = [&](unsigned k) {
        std::vector<char> buffer(1 << 20);
        const int fd = ::open(path.c_str(), O_RDONLY);
        if (fd < 0)
            return;
        const std::uint64_t from = size * k / readers, to = size * (k + 1) / readers;
        unsigned sink = 0;
        for (std::uint64_t at = from; at < to;) {
            const ssize_t n = ::pread(fd, buffer.data(), std::min<std::uint64_t>(buffer.size(), to - at),
                                      static_cast<off_t>(at));
            if (n <= 0)
                break;
            at += static_cast<std::uint64_t>(n);
            totals[k] += static_cast<std::uint64_t>(n);
            sink += static_cast<unsigned char>(buffer[static_cast<std::size_t>(n) - 1]);
        }
        totals[k] += sink & 0; // the sum keeps the reads
        ::close(fd);
    };
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned k = 1; k < readers; ++k)
        threads.emplace_back(readPart, k);
    readPart(0);
    for (std::thread& t : threads)
        t.join();
    const double seconds = Seconds(Clock::now() - start);
    *bytes = 0;
    for (std::uint64_t t : totals)
        *bytes += t;
    return seconds;
}

// 2. The dot count of a first load. The file is read once beforehand, so
// that both the count and its peer find it in the page cache; then each
// round measures one plain read and one load in turn, and the best of three
// rounds counts for each.
bool BenchDotCount(bench::Targets& targets, const std::string& folder, std::int64_t megabytes)
{
    const std::string path = folder + "/big.prn";
    const std::string cache = folder + "/big.prn_dots";
    const std::int64_t rowBytes = static_cast<std::int64_t>(kColors) * kBytesPerLine;
    const auto rows = static_cast<std::int32_t>(megabytes * 1000000 / rowBytes);
    // 64 MB of varied rows, repeated: the page cache holds the file as written.
    WritePrn(path, rows, RandomBytes(static_cast<std::size_t>(2133 * rowBytes), 0x1234567u));
    std::uint64_t bytes = 0, parallelBytes = 0;
    SequentialRead(path, &bytes); // into the page cache
    // The module counts a file this large with up to four readers at once,
    // no more than the processors the process may use.
    const unsigned readers = std::min(4u, plat::usableProcessors());
    double readSeconds = 1e30, countSeconds = 1e30, parallelSeconds = 1e30;
    for (int round = 0; round < 3; ++round) {
        readSeconds = std::min(readSeconds, SequentialRead(path, &bytes));
        parallelSeconds = std::min(parallelSeconds, SequentialRead(path, &parallelBytes, readers));
        fs::remove(cache);
        Instance s("prn.file");
        const auto start = Clock::now();
        if (!s.ok() || !Load(s, path)) {
            std::fprintf(stderr, "prn.file: %s did not load\n", path.c_str());
            return false;
        }
        countSeconds = std::min(countSeconds, Seconds(Clock::now() - start));
    }
    const double readRate = bytes / readSeconds;
    const double countRate = bytes / countSeconds;
    std::printf("\nFirst dot count: %d rows x %u colours x %d bytes (%.2f GB), page cache\n", rows,
                static_cast<unsigned>(kColors), kBytesPerLine, bytes / 1e9);
    std::printf("  LoadFile with count %.3f s (%.0f MB/s), sequential read() %.3f s (%.0f MB/s)\n", countSeconds,
                countRate / 1e6, readSeconds, readRate / 1e6);
    std::printf("  (the count reads with up to %u threads; %u threads of read() take %.3f s, %.0f MB/s)\n", readers,
                readers, parallelSeconds, parallelBytes / parallelSeconds / 1e6);
    Report(targets, "first dot count, of sequential read", countRate / readRate, 0.70);
    fs::remove(path);
    fs::remove(cache);
    return true;
}

// 3. Alignment lines: 8 colours, 500 items each, from one 64-row snippet.
bool BenchAlign(bench::Targets& targets, const std::string& folder)
{
    constexpr int kAlignColors = 8, kItems = 500, kAlignWidth = 20000, kAlignHeight = 4000;
    constexpr int kSnippetRows = 64, kSnippetBytes = 16;
    const std::string res = folder + "/res";
    fs::create_directories(res + "/cross/720x600");
    {
        std::vector<std::uint8_t> bytes;
        tagMTPrintJobProperty head{};
        head.Signature = ekprn::kPrnSignature;
        head.BytesPerLine = kSnippetBytes;
        head.Height = kSnippetRows;
        head.Width = kSnippetBytes * 4;
        head.Colors = 1;
        head.Bits = 1;
        std::ofstream out(res + "/cross/720x600/a.pra", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(&head), sizeof head);
        const std::vector<std::uint8_t> rows = RandomBytes(kSnippetRows * kSnippetBytes, 77);
        out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size()));
    }
    // 20 columns x 25 rows of items per colour, each colour a little apart.
    std::string pattern = R"({"Header": {"Width": )" + std::to_string(kAlignWidth) + R"(, "Height": )" +
                          std::to_string(kAlignHeight) + R"(, "XDPI": 0, "YDPI": 0, "Count": )" +
                          std::to_string(kAlignColors) +
                          R"(, "PatternType": 1, "DirStep": [[1, 0], [5, 5]], "DPI": {"720x600": {"X": 720, "Y": 600}},)"
                          R"( "OneHeadColor": 1, "Bits": 1, "ResourcesBaseDir": "cross"},)"
                          R"J( "Passes": [{"Dir": "L", "Step": "Xmm(1)"}, {"Dir": "R", "Step": ""}])J";
    for (int c = 0; c < kAlignColors; ++c) {
        pattern += ", \"C" + std::to_string(c) + "\": [";
        for (int i = 0; i < kItems; ++i) {
            const int x = (i % 20) * 996 + c * 8, y = (i / 20) * 158 + c * 3;
            pattern += std::string(i ? ", " : "") + "{\"X\": " + std::to_string(x) + ", \"Y\": " + std::to_string(y) +
                       ", \"ripFile\": \"a.pra\"}";
        }
        pattern += "]";
    }
    pattern += "}";
    std::ofstream(folder + "/pattern.eka", std::ios::binary | std::ios::trunc) << pattern;

    Instance s("prn.align.file");
    if (!s.ok()) {
        std::fprintf(stderr, "prn.align.file: no instance\n");
        return false;
    }
    IEkModDict::SetString(s.in(), "print.pass.xDpi", "720");
    IEkModDict::SetString(s.in(), "print.pass.yDpi", "600");
    IEkModDict::SetString(s.in(), "align.resource.dir", res);
    if (!s.Call("SetVariables")) {
        std::fprintf(stderr, "prn.align.file: SetVariables failed\n");
        return false;
    }
    IEkModDict::SetString(s.in(), "fileName", folder + "/pattern.eka");
    const auto built = Clock::now();
    if (!s.Call("InitAlignFile")) {
        std::fprintf(stderr, "prn.align.file: the pattern did not build\n");
        return false;
    }
    const double buildSeconds = Seconds(Clock::now() - built);
    Served r;
    if (!ServeAll(s, kAlignHeight, 3, &r, [](const Served&) {})) {
        std::fprintf(stderr, "prn.align.file: ReadColorsLine failed\n");
        return false;
    }
    const double rate = static_cast<double>(r.bytes) / r.seconds;
    std::printf("\nAlignment lines: %d x %d px, %d colours x %d items of %d x %d px (build %.0f ms)\n", kAlignWidth,
                kAlignHeight, kAlignColors, kItems, kSnippetBytes * 4, kSnippetRows, buildSeconds * 1e3);
    std::printf("  %.0f lines/s of %zu bytes, %.0f MB/s\n", r.lines / r.seconds, r.lineBytes, rate / 1e6);
    Report(targets, "alignment lines, of gigabit payload 125 MB/s", rate / 125e6, 1.0);
    fs::remove_all(res);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    const std::int32_t rows = argc > 1 ? std::atoi(argv[1]) : 3000;
    const std::int64_t bigMegabytes = argc > 2 ? std::atoll(argv[2]) : 1500;
    if (rows <= 0 || bigMegabytes <= 0) {
        std::fprintf(stderr, "usage: bench_prnfile [rows] [big-file MB]\n");
        return 2;
    }
    char folder[] = "/tmp/bench_prnfile-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 2;
    // The module log writes into the working folder.
    fs::current_path(folder);
    g_core = Factory();
    if (!g_core->Init(VANTREL_DIST_DIR, "bench", false)) {
        std::fprintf(stderr, "no module core in %s\n", VANTREL_DIST_DIR);
        return 2;
    }
    bool ran = BenchReadColorsLine(targets, folder, rows);
    ran = BenchDotCount(targets, folder, bigMegabytes) && ran;
    ran = BenchAlign(targets, folder) && ran;
    g_core->Fini();
    fs::current_path("/");
    fs::remove_all(folder);
    std::printf("\n%s\n", targets.allMet() ? "every target met" : "some target NOT met");
    return targets.finish(ran ? 0 : bench::kFailed);
}
