// Dot counts (kept in a ".eka_dots" cache beside the align file's name)
// and the PNG preview of the built image.

#include "PrnAlignImage.h"

#include "EkModule/DotStatsCache.h"
#include "EkModule/EkModLog.h"

#include <lodepng.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

constexpr const char* kStats = "PrnAlignFile::sImp::GetImageStats";
constexpr const char* kPreview = "PrnAlignFile::GetPreviewFile";

int percentOf(int level)
{
    static const int kPercent[4] = {0, 33, 66, 100};
    return kPercent[level & 3];
}

} // namespace

bool PrnAlignFile::sImp::GetImageStats()
{
    if (info.filePath.empty())
        return false;
    info.colorsDots.clear();
    const std::string cachePath = alignfile::ReplaceExtension(info.filePath, ".eka_dots");

    std::error_code ec;
    if (std::filesystem::exists(cachePath, ec)) {
        std::ifstream in(cachePath, std::ios::binary);
        if (in) {
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            try {
                info.colorsDots = ekdots::DecodeDotStats(text);
                return true;
            } catch (const std::exception& e) {
                EKMOD_LOG(::ekmodlog::WARNING, kStats, "PrnImage::ColorDotStats Load faile '{}'", e.what());
            }
        }
    }

    // An image without items has nothing to count from.
    if (!HasImage())
        return false;
    CountItemDots();

    std::ofstream out(cachePath, std::ios::binary | std::ios::trunc);
    if (out) {
        out << ekdots::EncodeDotStats(info.colorsDots);
    }
    return true;
}

namespace {

// Adds the dots of the first `pixels` pixels of `bytes` (two bits each,
// from bit 7) to `s`.
void CountPixels(const std::uint8_t* bytes, std::int64_t pixels, PrnImage::ColorDotStats& s)
{
    for (std::int64_t i = 0; i < pixels; ++i) {
        switch ((bytes[i / 4] >> (6 - 2 * (i % 4))) & 3) {
        case 1: ++s.smallDots; break;
        case 2: ++s.middleDots; break;
        case 3: ++s.largeDots; break;
        default: break;
        }
    }
}

} // namespace

// The counts are those of the composed lines, pixels read two bits each up
// to the head's width, but an image may be far larger than what is placed
// on it (a head of 400000 x 200000 pixels costs as little as its items):
// only rows that items cover are visited, and in each only the bytes they
// cover, runs of overlapping items ORed together as the composer does.
void PrnAlignFile::sImp::CountItemDots()
{
    info.colorsDots.assign(head.Colors, PrnImage::ColorDotStats{});
    const std::int64_t bytesPerLine = std::max<std::int32_t>(head.BytesPerLine, 0);
    const std::int64_t height = std::max<std::int32_t>(head.Height, 0);
    // Pixels counted per line: never past the line.
    const std::int64_t pixels = std::min<std::int64_t>(std::max<std::int32_t>(head.Width, 0), 4 * bytesPerLine);

    struct Piece {
        std::size_t offset, count;
        const std::uint8_t* bytes;
    };
    std::vector<const sAlignFile::sItem*> order;
    std::vector<const sAlignFile::sItem*> active;
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> run;
    for (std::int32_t color = 0; color < static_cast<std::int32_t>(head.Colors); ++color) {
        const auto items = alignFile.Items.find(color);
        if (items == alignFile.Items.end())
            continue;
        PrnImage::ColorDotStats& stats = info.colorsDots[static_cast<std::size_t>(color)];
        order.clear();
        for (const sAlignFile::sItem& item : items->second)
            if (item.Height > 0)
                order.push_back(&item);
        std::sort(order.begin(), order.end(),
                  [](const sAlignFile::sItem* a, const sAlignFile::sItem* b) { return a->Y < b->Y; });
        active.clear();
        std::size_t next = 0;
        std::int64_t row = order.empty() ? height : std::max<std::int64_t>(order.front()->Y, 0);
        while (row < height) {
            while (next < order.size() && order[next]->Y <= row)
                active.push_back(order[next++]);
            active.erase(std::remove_if(active.begin(), active.end(),
                                        [row](const sAlignFile::sItem* item) {
                                            return static_cast<std::int64_t>(item->Y) + item->Height <= row;
                                        }),
                         active.end());
            if (active.empty()) {
                // On to the next item's first row: the rows between are blank.
                if (next == order.size())
                    break;
                row = std::max<std::int64_t>(order[next]->Y, row + 1);
                continue;
            }
            pieces.clear();
            for (const sAlignFile::sItem* item : active) {
                Piece p{};
                if (ItemBytes(*item, row, bytesPerLine, &p.bytes, &p.offset, &p.count) && p.count > 0)
                    pieces.push_back(p);
            }
            std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.offset < b.offset; });
            for (std::size_t i = 0; i < pieces.size();) {
                // A run of pieces that overlap one another.
                std::size_t j = i + 1;
                std::size_t end = pieces[i].offset + pieces[i].count;
                while (j < pieces.size() && pieces[j].offset < end) {
                    end = std::max(end, pieces[j].offset + pieces[j].count);
                    ++j;
                }
                const std::size_t start = pieces[i].offset;
                const std::uint8_t* bytes = pieces[i].bytes;
                if (j > i + 1) {
                    run.assign(end - start, 0);
                    for (std::size_t k = i; k < j; ++k)
                        for (std::size_t b = 0; b < pieces[k].count; ++b)
                            run[pieces[k].offset - start + b] |= pieces[k].bytes[b];
                    bytes = run.data();
                }
                const std::int64_t first = 4 * static_cast<std::int64_t>(start);
                const std::int64_t runPixels = std::min<std::int64_t>(4 * static_cast<std::int64_t>(end - start),
                                                                      pixels - first);
                if (runPixels > 0)
                    CountPixels(bytes, runPixels, stats);
                i = j;
            }
            ++row;
        }
    }
}

bool PrnAlignFile::sImp::GetPreviewFile(std::string& filePath)
{
    if (info.filePath.empty())
        return false;
    const std::string pngPath = alignfile::ReplaceExtension(info.filePath, ".png");
    // An align file's name never ends in ".prn" or ".prt", so there is no
    // earlier preview to reuse: it is rendered anew on every call.

    const std::int32_t width = info.width;
    const std::int32_t height = info.height;
    std::int32_t step = 1;
    if (width > 2000 || height > 2000)
        step = std::max({width / 2000, height / 2000, 1});
    const bool twoBit = info.bits != 0;
    const int perByte = twoBit ? 4 : 8;

    std::vector<unsigned char> rgba;
    unsigned imageWidth = 0;
    unsigned imageHeight = 0;
    std::vector<std::vector<std::uint8_t>> lines;
    for (std::int64_t r = 0; r < height; r += step) {
        if (!ReadColorsLine(static_cast<std::uint64_t>(r), lines, true) ||
            lines.size() != static_cast<std::size_t>(info.colors)) {
            EKMOD_LOG(::ekmodlog::WARNING, kPreview, "prnfile GetPreViewFile ReadColorsLine failed line_no({})", r);
            return false;
        }
        for (const auto& line : lines) {
            if (line.size() != static_cast<std::size_t>(info.bytesPerLine)) {
                EKMOD_LOG(::ekmodlog::WARNING, kPreview, " ReadColorsLine size mismatch {} != {}", line.size(),
                          info.bytesPerLine);
                return false;
            }
        }
        unsigned rowPixels = 0;
        for (std::int64_t b = 0; b < info.bytesPerLine; b += step) {
            for (int k = 0; k < perByte; ++k) {
                if (b * perByte + k >= width)
                    break;
                int level[4] = {0, 0, 0, 0};
                for (std::size_t c = 0; c < 4 && c < lines.size(); ++c) {
                    const std::uint8_t byte = lines[c][static_cast<std::size_t>(b)];
                    level[c] = twoBit ? (byte >> (6 - 2 * k)) & 3 : (byte >> (7 - k)) & 1;
                }
                if (level[0] == 0 && level[1] == 0 && level[2] == 0 && level[3] == 0) {
                    rgba.insert(rgba.end(), {0, 0, 0, 0});
                } else {
                    const int y = percentOf(level[0]), m = percentOf(level[1]);
                    const int cy = percentOf(level[2]), k4 = percentOf(level[3]);
                    rgba.push_back(static_cast<unsigned char>(255 * (100 - cy) * (100 - k4) / 10000));
                    rgba.push_back(static_cast<unsigned char>(255 * (100 - m) * (100 - k4) / 10000));
                    rgba.push_back(static_cast<unsigned char>(255 * (100 - y) * (100 - k4) / 10000));
                    rgba.push_back(255);
                }
                ++rowPixels;
            }
        }
        if (imageHeight == 0)
            imageWidth = rowPixels;
        ++imageHeight;
    }

    std::vector<unsigned char> png;
    const unsigned error = lodepng::encode(png, rgba, imageWidth, imageHeight);
    if (error != 0) {
        EKMOD_LOG(::ekmodlog::WARNING, kPreview, "lodepng::encode error {}: {}", error, lodepng_error_text(error));
        return false;
    }
    std::ofstream out(pngPath, std::ios::binary | std::ios::trunc);
    if (!out) {
        EKMOD_LOG(::ekmodlog::WARNING, kPreview, "lodepng opne file failed {}", errno);
        return false;
    }
    if (!out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()))) {
        EKMOD_LOG(::ekmodlog::WARNING, kPreview, "lodepng write file failed size({})", png.size());
        return false;
    }
    out.close();
    // The source keeps its own time stamp on the preview where it exists;
    // a build named after a file of another extension may have none.
    std::error_code ec;
    const auto sourceTime = std::filesystem::last_write_time(info.filePath, ec);
    if (!ec)
        std::filesystem::last_write_time(pngPath, sourceTime, ec);
    filePath = pngPath;
    return true;
}
