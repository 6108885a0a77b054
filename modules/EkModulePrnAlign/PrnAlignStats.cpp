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

    info.colorsDots.assign(head.Colors, PrnImage::ColorDotStats{});
    std::vector<std::vector<std::uint8_t>> lines;
    for (std::int32_t row = 0; row < head.Height; ++row) {
        if (!ReadColorsLine(static_cast<std::uint64_t>(row), lines, false))
            return false;
        for (std::size_t c = 0; c < lines.size() && c < info.colorsDots.size(); ++c) {
            const std::vector<std::uint8_t>& line = lines[c];
            // Pixels are read two bits each; never past the line.
            const std::int64_t pixels = std::min<std::int64_t>(head.Width, 4 * static_cast<std::int64_t>(line.size()));
            PrnImage::ColorDotStats& s = info.colorsDots[c];
            for (std::int64_t i = 0; i < pixels; ++i) {
                switch ((line[static_cast<std::size_t>(i / 4)] >> (6 - 2 * (i % 4))) & 3) {
                case 1: ++s.smallDots; break;
                case 2: ++s.middleDots; break;
                case 3: ++s.largeDots; break;
                default: break;
                }
            }
        }
    }

    std::ofstream out(cachePath, std::ios::binary | std::ios::trunc);
    if (out) {
        out << ekdots::EncodeDotStats(info.colorsDots);
    }
    return true;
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
