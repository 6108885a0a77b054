// Dot statistics with their cache file, and the PNG preview.

#include "PrnFile.h"

#include "PrnFileImp.h"
#include "PrnRaster.h"

#include "EkModule/DotStatsCache.h"
#include "EkModule/EkModLog.h"
#include "platform/SystemInfo.h"

#include <lodepng.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kStatsFunction = "PrnFile::sImp::GetImageStats";
constexpr const char* kPreviewFunction = "PrnFile::GetPreviewFile";

std::string LowerExtension(const std::string& pathUtf8)
{
    std::string ext = fs::u8path(pathUtf8).extension().u8string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return ext;
}

} // namespace

bool PrnFile::sImp::GetImageStats(PrnFile& stream)
{
    if (!file)
        return false;
    info.colorsDots.clear();
    const std::string cachePath = ekprn::ReplaceExtension(info.filePath, ".prn_dots");
    const fs::path cache = fs::u8path(cachePath);
    std::error_code ec;
    if (fs::exists(cache, ec)) {
        std::ifstream in(cache, std::ios::binary);
        if (in.is_open()) {
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                info.colorsDots = ekdots::DecodeDotStats(text);
                return true;
            } catch (const std::exception& e) {
                EKMOD_LOG(::ekmodlog::WARNING, kStatsFunction, "PrnImage::ColorDotStats Load faile '{}'", e.what());
            }
        }
    }

    const tagMTPrintJobProperty h = stream.GetPrnHead();
    info.colorsDots.assign(h.Colors, PrnImage::ColorDotStats{});
    const bool twoBit = info.bits == 1;
    if (masks.empty()) {
        if (!CountDotsInFile(h))
            return false;
    } else {
        std::vector<std::vector<std::uint8_t>> lines;
        for (std::int64_t row = 0; row < h.Height; ++row) {
            if (!stream.ReadColorsLine(static_cast<std::uint64_t>(row), lines))
                return false;
            for (std::size_t c = 0; c < lines.size() && c < info.colorsDots.size(); ++c)
                ekprn::CountLineDots(lines[c].data(), lines[c].size(), h.Width, twoBit, info.colorsDots[c]);
        }
    }
    std::ofstream out(cache, std::ios::binary | std::ios::trunc);
    if (out.is_open())
        out << ekdots::EncodeDotStats(info.colorsDots);
    return true;
}

namespace {

// The raster part of a file is counted in blocks of whole lines, read
// straight into a buffer of the counter's own (no line copied on its own).
constexpr std::uint64_t kCountBlockBytes = 512 * 1024;
// A large file is counted by several readers at once, each over a run of
// whole blocks: a read from the page cache costs a copy as long as the count
// itself, and readers on other cores overlap the two. Small files are not
// worth a thread, and a process held to fewer processors gets fewer readers.
constexpr unsigned kMaxCountReaders = 4;
constexpr std::uint64_t kMinBlocksPerReader = 2;

struct CountRun {
    std::uint64_t first = 0, end = 0; // lines [first, end)
    std::vector<PrnImage::ColorDotStats> counts;
    bool ok = false;
};

struct CountJob {
    std::uint64_t lineBytes = 0;
    std::uint64_t colors = 0;
    std::uint64_t linesPerBlock = 1;
    std::int64_t width = 0;
    bool twoBit = true;
    // The first run that failed; the runs after it stop, those before it
    // go on, as they would have been counted before the failure.
    std::atomic<std::size_t> firstFailed{~std::size_t{0}};

    void Fail(std::size_t index)
    {
        std::size_t seen = firstFailed.load();
        while (index < seen && !firstFailed.compare_exchange_weak(seen, index)) {
        }
    }

    // Counts the run's lines from `in`, seeking to the run's first line;
    // stops at the first short read, or when a run before it has failed.
    void Count(std::istream& in, CountRun& run, std::size_t index)
    {
        run.ok = false;
        std::vector<std::uint8_t> block(
            static_cast<std::size_t>(std::min(linesPerBlock, run.end - run.first) * lineBytes));
        in.clear();
        in.seekg(static_cast<std::streamoff>(ekprn::kPrnHeadSize + run.first * lineBytes), std::ios::beg);
        if (!in) {
            Fail(index);
            return;
        }
        for (std::uint64_t done = run.first; done < run.end;) {
            if (firstFailed.load() < index)
                return;
            const std::uint64_t n = std::min(linesPerBlock, run.end - done);
            const auto bytes = static_cast<std::streamsize>(n * lineBytes);
            if (in.rdbuf()->sgetn(reinterpret_cast<char*>(block.data()), bytes) != bytes) {
                Fail(index);
                return;
            }
            for (std::uint64_t k = 0; k < n; ++k)
                ekprn::CountLineDots(block.data() + k * lineBytes, static_cast<std::size_t>(lineBytes), width, twoBit,
                                     run.counts[static_cast<std::size_t>((done + k) % colors)]);
            done += n;
        }
        run.ok = true;
    }
};

} // namespace

// Without ink masks, and with copies and crop off while counting, the
// stream serves the file's lines as they are; they are counted straight from
// reads of many lines at a time. The runs are added up in file order up to
// the first that failed, which leaves the counts as far as a reading from
// the top would have got.
bool PrnFile::sImp::CountDotsInFile(const tagMTPrintJobProperty& h)
{
    CountJob job;
    job.lineBytes = static_cast<std::uint64_t>(std::max(info.bytesPerLine, 0));
    job.colors = h.Colors;
    job.width = h.Width;
    job.twoBit = info.bits == 1;
    const std::uint64_t lines = static_cast<std::uint64_t>(std::max(h.Height, 0)) * job.colors;
    if (job.lineBytes == 0 || job.colors == 0 || lines == 0)
        return true;
    job.linesPerBlock = std::max<std::uint64_t>(1, kCountBlockBytes / job.lineBytes);
    nextOffset = kUnknownOffset;

    const std::uint64_t blocks = (lines + job.linesPerBlock - 1) / job.linesPerBlock;
    const std::uint64_t readers = std::max<std::uint64_t>(
        1, std::min<std::uint64_t>({plat::usableProcessors(), kMaxCountReaders, blocks / kMinBlocksPerReader}));
    std::vector<CountRun> runs(static_cast<std::size_t>(readers));
    for (std::uint64_t k = 0; k < readers; ++k) {
        CountRun& run = runs[static_cast<std::size_t>(k)];
        run.first = std::min(lines, blocks * k / readers * job.linesPerBlock);
        run.end = std::min(lines, blocks * (k + 1) / readers * job.linesPerBlock);
        run.counts.assign(static_cast<std::size_t>(job.colors), PrnImage::ColorDotStats{});
    }

    // Runs after the first read through handles of their own; a run whose
    // thread could not be started is counted here after the first. Nothing
    // may leave a thread, nor this function while a thread runs.
    const fs::path path = fs::u8path(info.filePath);
    const auto count = [&job, &runs](std::istream& in, std::size_t k) noexcept {
        try {
            job.Count(in, runs[k], k);
        } catch (...) {
            job.Fail(k);
        }
    };
    std::vector<std::thread> threads;
    try {
        threads.reserve(runs.size() - 1);
        for (std::size_t k = 1; k < runs.size(); ++k)
            threads.emplace_back([&job, &count, k, path]() noexcept {
                try {
                    std::ifstream in(path, std::ios::binary);
                    if (in.is_open())
                        count(in, k);
                    else
                        job.Fail(k);
                } catch (...) {
                    job.Fail(k);
                }
            });
    } catch (...) {
    }
    count(*file, 0);
    for (std::size_t k = threads.size() + 1; k < runs.size(); ++k)
        count(*file, k);
    for (std::thread& t : threads)
        t.join();

    for (const CountRun& run : runs) {
        for (std::size_t c = 0; c < run.counts.size() && c < info.colorsDots.size(); ++c) {
            info.colorsDots[c].smallDots += run.counts[c].smallDots;
            info.colorsDots[c].middleDots += run.counts[c].middleDots;
            info.colorsDots[c].largeDots += run.counts[c].largeDots;
        }
        if (!run.ok)
            return false;
    }
    return true;
}

bool PrnFile::GetPreviewFile(std::string& filePath)
{
    try {
        const PrnFileInfo& info = m_imp->info;
        if (info.filePath.empty())
            return false;
        const fs::path source = fs::u8path(info.filePath);
        const std::string pngPath = ekprn::ReplaceExtension(info.filePath, ".png");
        const fs::path png = fs::u8path(pngPath);
        std::error_code ec;
        const std::string ext = LowerExtension(info.filePath);
        if (ext == ".prn" || ext == ".prt") {
            std::error_code e1, e2;
            if (fs::exists(png, e1)) {
                const auto pngTime = fs::last_write_time(png, e1);
                const auto sourceTime = fs::last_write_time(source, e2);
                if (!e1 && !e2 && pngTime == sourceTime) {
                    filePath = pngPath;
                    return true;
                }
            }
        }

        const std::int64_t width = info.width, height = info.height, bytesPerLine = info.bytesPerLine;
        if (width <= 0 || height <= 0 || bytesPerLine <= 0 || info.colors <= 0)
            return false;
        std::int64_t step = 1;
        if (width > 2000 || height > 2000)
            step = std::max<std::int64_t>({width / 2000, height / 2000, 1});
        const bool twoBit = info.bits == 1;
        const std::int64_t perByte = twoBit ? 4 : 8;

        // The picture's size, worked out in 64 bits before anything is
        // allocated: a head may claim any size.
        std::int64_t columns = 0;
        for (std::int64_t b = 0; b < bytesPerLine; b += step)
            columns += std::max<std::int64_t>(0, std::min<std::int64_t>(perByte, width - b * perByte));
        const std::int64_t rowsTaken = (height + step - 1) / step;
        const std::uint64_t rgbaBytes = static_cast<std::uint64_t>(columns) * static_cast<std::uint64_t>(rowsTaken) * 4;
        if (columns == 0 || rgbaBytes / 4 / static_cast<std::uint64_t>(rowsTaken) != static_cast<std::uint64_t>(columns) ||
            rgbaBytes > std::numeric_limits<unsigned>::max())
            return false;

        std::vector<unsigned char> rgba;
        rgba.reserve(static_cast<std::size_t>(rgbaBytes));
        std::vector<std::vector<std::uint8_t>> lines;
        for (std::int64_t r = 0; r < height; r += step) {
            if (!ReadColorsLine(static_cast<std::uint64_t>(r), lines) ||
                lines.size() != static_cast<std::size_t>(info.colors)) {
                EKMOD_LOG(::ekmodlog::WARNING, kPreviewFunction, "prnfile GetPreViewFile ReadColorsLine failed line_no({})",
                          r);
                return false;
            }
            for (const auto& l : lines) {
                if (static_cast<std::int64_t>(l.size()) != bytesPerLine) {
                    EKMOD_LOG(::ekmodlog::WARNING, kPreviewFunction, " ReadColorsLine size mismatch {} != {}", l.size(),
                              bytesPerLine);
                    return false;
                }
            }
            for (std::int64_t b = 0; b < bytesPerLine; b += step) {
                for (std::int64_t k = 0; k < perByte && b * perByte + k < width; ++k) {
                    int levels[4] = {0, 0, 0, 0};
                    for (std::size_t c = 0; c < 4 && c < lines.size(); ++c) {
                        const std::uint8_t byte = lines[c][static_cast<std::size_t>(b)];
                        levels[c] = twoBit ? (byte >> (6 - 2 * k)) & 3 : (byte >> (7 - k)) & 1;
                    }
                    const std::uint32_t p = ekprn::PreviewColour(levels);
                    rgba.push_back(static_cast<unsigned char>(p));
                    rgba.push_back(static_cast<unsigned char>(p >> 8));
                    rgba.push_back(static_cast<unsigned char>(p >> 16));
                    rgba.push_back(static_cast<unsigned char>(p >> 24));
                }
            }
        }

        std::vector<unsigned char> encoded;
        const unsigned error = lodepng::encode(encoded, rgba, static_cast<unsigned>(columns),
                                               static_cast<unsigned>(rowsTaken), LCT_RGBA, 8);
        if (error != 0) {
            EKMOD_LOG(::ekmodlog::WARNING, kPreviewFunction, "lodepng::encode error {}: {}", error,
                      lodepng_error_text(error));
            return false;
        }
        std::ofstream out(png, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) {
            EKMOD_LOG(::ekmodlog::WARNING, kPreviewFunction, "lodepng opne file failed {}", errno);
            return false;
        }
        out.write(reinterpret_cast<const char*>(encoded.data()), static_cast<std::streamsize>(encoded.size()));
        out.close();
        if (out.fail()) {
            EKMOD_LOG(::ekmodlog::WARNING, kPreviewFunction, "lodepng write file failed size({})", encoded.size());
            return false;
        }
        const auto sourceTime = fs::last_write_time(source, ec);
        if (ec)
            return false;
        fs::last_write_time(png, sourceTime, ec);
        if (ec)
            return false;
        filePath = pngPath;
        return true;
    } catch (...) {
        return false;
    }
}
