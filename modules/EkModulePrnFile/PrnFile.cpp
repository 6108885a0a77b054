#include "PrnFile.h"

#include "PrnFileImp.h"
#include "PrnRaster.h"

#include "EkModule/EkModLog.h"
#include "EkModule/PrnStreamMethods.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Takes a value out of its place for a while and puts it back when told
// to, or at the latest when the scope ends (an exception included).
template <typename T>
class SetAside {
public:
    explicit SetAside(T& place) : m_place(place), m_kept(std::move(place)) { m_place = T{}; }
    ~SetAside() { Restore(); }
    SetAside(const SetAside&) = delete;
    SetAside& operator=(const SetAside&) = delete;
    void Restore()
    {
        if (!m_restored) {
            m_place = std::move(m_kept);
            m_restored = true;
        }
    }

private:
    T& m_place;
    T m_kept;
    bool m_restored = false;
};

// Percent → tile, exactly 10, 20, ..., 90; built while the library loads and
// only read afterwards. The tiles are the print task's own bytes.
const std::map<int, const EkInkTiles::Tile*>& InkPercentTiles()
{
    static const std::map<int, const EkInkTiles::Tile*> tiles = [] {
        std::map<int, const EkInkTiles::Tile*> t;
        for (int percent = 10; percent <= 90; percent += 10)
            t[percent] = EkInkTiles::TileForPercent(percent);
        return t;
    }();
    return tiles;
}
[[maybe_unused]] const auto& g_tilesAtLoad = InkPercentTiles();

// A read handle with a buffer of its own size: lines read in file order
// take one system call for many lines instead of one or two for each.
class BufferedFile : public std::ifstream {
public:
    explicit BufferedFile(const std::filesystem::path& path) : m_buffer(kBufferBytes)
    {
        rdbuf()->pubsetbuf(m_buffer.data(), static_cast<std::streamsize>(m_buffer.size()));
        open(path, std::ios::binary);
    }
    ~BufferedFile() override { close(); }

private:
    static constexpr std::size_t kBufferBytes = 256 * 1024;
    std::vector<char> m_buffer;
};

// line[i] &= tile[(phase + i) % kTileRowBytes], a tile row at a time: no
// division for every byte, and whole vectors where the processor has them.
__attribute__((target_clones("avx2", "default"))) void MaskWithTileRow(std::uint8_t* __restrict line,
                                                                      std::size_t size,
                                                                      const std::uint8_t* __restrict tile,
                                                                      std::size_t phase)
{
    constexpr std::size_t kRow = EkInkTiles::kTileRowBytes;
    // The rest of the tile row the line starts in.
    std::size_t at = std::min(size, kRow - phase % kRow);
    for (std::size_t i = 0; i < at; ++i)
        line[i] &= tile[phase % kRow + i];
    for (; at + kRow <= size; at += kRow)
        for (std::size_t i = 0; i < kRow; ++i)
            line[at + i] &= tile[i];
    for (std::size_t i = 0; at + i < size; ++i)
        line[at + i] &= tile[i];
}

std::uint64_t NonNegative(std::int32_t v)
{
    return v > 0 ? static_cast<std::uint64_t>(v) : 0;
}

} // namespace

PrnFile::PrnFile() : m_imp(std::make_unique<sImp>())
{
    ekprn::BindStreamMethods(this, m_methods);
    ekprn::BindLayoutMethods(this, m_methods);
    m_methods["LoadFile"] = [this](const IEkModDict* in, IEkModDict*) {
        std::string path;
        return ekprn::GetStringArg(in, "filePath", &path) && LoadFile(path);
    };
}

PrnFile::~PrnFile() = default;

void PrnFile::Close()
{
    try {
        m_imp = std::make_unique<sImp>();
    } catch (...) {
        // Without memory for a fresh state the old one at least stops serving.
        if (m_imp)
            m_imp->file.reset();
    }
}

const PrnFileInfo* PrnFile::GetPrnInfo()
{
    return &m_imp->info;
}

tagMTPrintJobProperty PrnFile::GetPrnHead()
{
    return m_imp->workingHead;
}

std::shared_ptr<std::ifstream> PrnFile::FileHandle()
{
    // A holder may move the handle; every read seeks from now on.
    m_imp->handleGivenOut = true;
    return m_imp->file;
}

bool PrnFile::LoadFile(const std::string& filePath)
{
    try {
        sImp& s = *m_imp;
        const fs::path path = fs::u8path(filePath);
        std::error_code ec;
        if (filePath.empty() || !fs::exists(path, ec))
            return false;
        std::shared_ptr<std::ifstream> file = std::make_shared<BufferedFile>(path);
        if (!file->is_open())
            return false;
        s.file = file;
        s.nextOffset = sImp::kUnknownOffset;
        s.handleGivenOut = false;

        std::uint8_t raw[ekprn::kPrnHeadSize];
        file->read(reinterpret_cast<char*>(raw), sizeof raw);
        tagMTPrintJobProperty head{};
        const ekprn::HeadError headError =
            ekprn::ParsePrnHead(raw, static_cast<std::size_t>(file->gcount()), &head);
        if (headError == ekprn::HeadError::Short || headError == ekprn::HeadError::BadSignature) {
            s.file.reset();
            return false;
        }
        s.head = head;
        // Sizes are 64-bit: files of 2 GiB and more are read like any other.
        file->clear();
        file->seekg(0, std::ios::end);
        const std::streamoff end = file->tellg();
        s.info.fileSize = end > 0 ? static_cast<std::int64_t>(end) : 0;
        file->seekg(static_cast<std::streamoff>(ekprn::kPrnHeadSize), std::ios::beg);

        s.info.filePath = filePath;
        s.info.bytesPerLine = head.BytesPerLine;
        s.info.width = head.Width;
        s.info.height = head.Height;
        s.info.xDpi = head.XDPI;
        s.info.yDpi = head.YDPI;
        s.info.colors = head.Colors;
        s.info.bits = ekprn::IsTwoBit(head.Bits, head.BytesPerLine, head.Width) ? 1 : 0;
        // A head whose line is longer than the whole raster part of the file
        // cannot be served; refusing it here keeps a forged size from
        // becoming a buffer of gigabytes for every line.
        const bool lineFits = headError == ekprn::HeadError::Ok &&
                              static_cast<std::int64_t>(head.BytesPerLine) <=
                                  s.info.fileSize - static_cast<std::int64_t>(ekprn::kPrnHeadSize);
        if (!lineFits) {
            s.file.reset();
            return false;
        }
        s.pixelsPerByte = s.info.bits == 1 ? 4 : 8;
        // The counts (and their cache beside the file, which a later load
        // takes as they stand) are the file's own: they are taken without
        // the copies, crop and ink masks of an earlier setting.
        const std::int32_t copyX = s.copyX, copyY = s.copyY;
        const bool crop = s.cropEnabled;
        SetAside<std::map<std::int64_t, const EkInkTiles::Tile*>> masksOff(s.masks);
        s.copyX = s.copyY = 1;
        s.cropEnabled = false;
        s.ComposeCopies();
        s.workingHead = s.head;
        const bool counted = s.GetImageStats(*this);
        masksOff.Restore();
        // Copies and crop set before this load are kept; the composed line
        // is sized again for the new file so that no copy lands past its end.
        // Copies that the new file's head cannot hold are dropped.
        s.copyX = copyX;
        s.copyY = copyY;
        if (!s.ComposeCopies()) {
            s.copyX = s.copyY = 1;
            s.paddingInchX = s.paddingInchY = 0;
            s.ComposeCopies();
        }
        s.workingHead = s.head;
        s.cropEnabled = crop && s.ApplyCrop();
        return counted;
    } catch (...) {
        m_imp->file.reset();
        return false;
    }
}

bool PrnFile::sImp::ComposeCopies()
{
    Composed c;
    if (!ComposeCopies(copyX, copyY, paddingInchX, paddingInchY, &c))
        return false;
    head.BytesPerLine = c.bytesPerLine;
    head.Width = c.width;
    head.Height = c.height;
    paddingXDots = c.paddingXDots;
    paddingYDots = c.paddingYDots;
    return true;
}

bool PrnFile::sImp::ComposeCopies(std::int32_t cx, std::int32_t cy, double padX, double padY, Composed* out) const
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    // A gap in dots that the head's 32-bit fields can hold; anything else
    // (a huge or not-a-number padding) is refused before it is converted.
    const auto dots = [](std::int32_t dpi, double inches, std::int32_t* to) {
        const double v = std::max(dpi * inches, 0.0);
        if (!(v <= static_cast<double>(kMax)))
            return false;
        *to = static_cast<std::int32_t>(v);
        return true;
    };
    Composed c;
    c.bytesPerLine = info.bytesPerLine;
    c.width = info.width;
    c.height = info.height;
    if (cx > 1) {
        if (!dots(info.xDpi, padX, &c.paddingXDots))
            return false;
        std::int64_t bytes = static_cast<std::int64_t>(cx) * info.bytesPerLine;
        if (c.paddingXDots > 0) {
            const std::int64_t gap = static_cast<std::int64_t>(cx - 1) * c.paddingXDots;
            bytes += (gap + pixelsPerByte - 1) / pixelsPerByte;
        }
        const std::int64_t width = (info.bits == 1 ? 4 : 8) * std::min(bytes, kMax + 1);
        if (bytes > kMax || width > kMax)
            return false;
        c.bytesPerLine = static_cast<std::int32_t>(bytes);
        c.width = static_cast<std::int32_t>(width);
    }
    if (cy > 1) {
        if (!dots(info.yDpi, padY, &c.paddingYDots))
            return false;
        const std::int64_t height = static_cast<std::int64_t>(cy) * info.height +
                                    static_cast<std::int64_t>(cy - 1) * c.paddingYDots;
        if (height > kMax)
            return false;
        c.height = static_cast<std::int32_t>(height);
    }
    *out = c;
    return true;
}

bool PrnFile::sImp::ApplyCrop()
{
    // The sums are taken in 64 bits so that a huge corner cannot wrap round
    // into a rectangle that seems to fit.
    if (cropWidth == 0 || cropHeight == 0 ||
        static_cast<std::uint64_t>(cropX) + cropWidth > NonNegative(head.Width) ||
        static_cast<std::uint64_t>(cropY) + cropHeight > NonNegative(head.Height))
        return false;
    const std::uint32_t perByte = static_cast<std::uint32_t>(std::max(pixelsPerByte, 1));
    workingHead = head;
    workingHead.Width = static_cast<std::int32_t>(cropWidth);
    workingHead.Height = static_cast<std::int32_t>(cropHeight);
    workingHead.BytesPerLine = static_cast<std::int32_t>((static_cast<std::uint64_t>(cropWidth) + perByte - 1) / perByte);
    return true;
}

bool PrnFile::SetCopysXY(int copyX, int copyY, double paddingInchX, double paddingInchY)
{
    sImp& s = *m_imp;
    // A padding that is no number of inches at all is refused, as are copies
    // whose composed line or height the head's 32-bit fields cannot hold:
    // nothing is changed then.
    if (std::isnan(paddingInchX) || std::isnan(paddingInchY))
        return false;
    const std::int32_t cx = copyX < 2 ? 1 : copyX;
    const std::int32_t cy = copyY < 2 ? 1 : copyY;
    const double padX = paddingInchX < 0 ? 0 : paddingInchX;
    const double padY = paddingInchY > 0 ? paddingInchY : 0;
    sImp::Composed composed;
    if (!s.ComposeCopies(cx, cy, padX, padY, &composed))
        return false;
    s.copyX = cx;
    s.copyY = cy;
    s.paddingInchX = padX;
    s.paddingInchY = padY;
    s.ComposeCopies();
    s.workingHead = s.head;
    // The crop is taken again on the new composed image, as a load does, so
    // that the head served and the lines cut agree; a rectangle that no
    // longer fits ends the crop.
    s.cropEnabled = s.cropEnabled && s.ApplyCrop();
    return true;
}

bool PrnFile::EnableCropArea(bool enable)
{
    sImp& s = *m_imp;
    if (!enable) {
        s.workingHead = s.head;
        s.cropEnabled = false;
        return false;
    }
    if (!s.ApplyCrop())
        return s.cropEnabled;
    s.cropEnabled = true;
    return true;
}

bool PrnFile::SetCropArea(int x, int y, int width, int height)
{
    sImp& s = *m_imp;
    s.cropX = static_cast<std::uint32_t>(x);
    s.cropY = static_cast<std::uint32_t>(y);
    s.cropWidth = static_cast<std::uint32_t>(width);
    s.cropHeight = static_cast<std::uint32_t>(height);
    return EnableCropArea(true);
}

bool PrnFile::SetInkPercent(std::int64_t colorId, int percent)
{
    try {
        sImp& s = *m_imp;
        if (percent == 100) {
            s.masks.erase(colorId);
            return true;
        }
        const auto& tiles = InkPercentTiles();
        const auto it = tiles.find(percent);
        if (it == tiles.end() || it->second == nullptr) {
            if (percent > 0)
                EKMOD_LOG(::ekmodlog::WARNING, "PrnFile::sImp::SetInkPercent",
                          "PRN ColorId({}) SetInkPercent ({}), not found table", colorId, percent);
            return false;
        }
        s.masks[colorId] = it->second;
        return true;
    } catch (...) {
        return false;
    }
}

bool PrnFile::ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line)
{
    try {
        sImp& s = *m_imp;
        if (!s.file)
            return false;
        const std::uint64_t colors = s.info.colors > 0 ? static_cast<std::uint64_t>(s.info.colors) : 1;
        const std::size_t fileLineBytes = static_cast<std::size_t>(NonNegative(s.info.bytesPerLine));
        if (s.cropEnabled)
            lineNo += colors * s.cropY;
        const bool compose = s.copyX > 1;
        // The bytes of the file's line that are served: all of it, or for a
        // crop of the file's own line the whole bytes from crop x on. They
        // go straight into `line`; a line that copies are composed from goes
        // into the stream's reused buffer first.
        std::size_t from = 0, to = fileLineBytes;
        // Blank bytes after the file's ones: a head may claim more pixels
        // than its lines hold, and a crop of them is still served as wide
        // as the working head says, so that the two always agree.
        std::size_t pad = 0;
        if (s.cropEnabled && !compose && fileLineBytes > 0) {
            const std::uint64_t perByte = static_cast<std::uint64_t>(std::max(s.pixelsPerByte, 1));
            const std::uint64_t served = NonNegative(s.workingHead.BytesPerLine);
            from = static_cast<std::size_t>(std::min<std::uint64_t>(fileLineBytes, s.cropX / perByte));
            to = static_cast<std::size_t>(std::min<std::uint64_t>(from + served, fileLineBytes));
            pad = static_cast<std::size_t>(served - (to - from));
        }
        std::vector<std::uint8_t>& buf = compose ? s.scratch : line;

        bool blank = s.cropEnabled && lineNo >= (static_cast<std::uint64_t>(s.cropY) + s.cropHeight) * colors;
        std::uint64_t r = 0;
        if (!blank) {
            const std::uint64_t height = NonNegative(s.info.height);
            const std::uint64_t period = (height + NonNegative(s.paddingYDots)) * colors;
            r = lineNo % std::max<std::uint64_t>(period, 1);
            blank = r >= height * colors;
        }
        if (blank) {
            buf.assign(to - from + pad, 0);
        } else {
            // Every byte is read over; a reused buffer is not cleared first.
            buf.resize(to - from);
            // 64-bit offsets: lines past 2 GiB are where the head says.
            const std::uint64_t offset = ekprn::kPrnHeadSize + r * fileLineBytes;
            if (s.handleGivenOut || offset != s.nextOffset) {
                s.nextOffset = sImp::kUnknownOffset;
                s.file->clear();
                s.file->seekg(static_cast<std::streamoff>(offset), std::ios::beg);
                if (!*s.file)
                    return false;
            }
            s.nextOffset = sImp::kUnknownOffset;
            // The whole line is read in file order; the bytes before and
            // after the served ones pass through the stream's spare buffer.
            std::streambuf& in = *s.file->rdbuf();
            const auto take = [&in](std::uint8_t* into, std::size_t n) {
                return n == 0 || in.sgetn(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n)) ==
                                     static_cast<std::streamsize>(n);
            };
            if (from > 0 || to < fileLineBytes)
                s.skipped.resize(std::max(from, fileLineBytes - to));
            if (!take(s.skipped.data(), from) || !take(buf.data(), to - from) ||
                !take(s.skipped.data(), fileLineBytes - to))
                return false;
            s.nextOffset = offset + fileLineBytes;
            const auto mask = s.masks.find(static_cast<std::int64_t>(r % colors));
            if (mask != s.masks.end()) {
                const auto& rows = mask->second->rows;
                const std::size_t tileRow = static_cast<std::size_t>((r / colors) % EkInkTiles::kTileRows);
                MaskWithTileRow(buf.data(), buf.size(), rows[tileRow], from % EkInkTiles::kTileRowBytes);
            }
            if (pad > 0)
                buf.resize(buf.size() + pad, 0);
        }
        if (compose) {
            line.assign(static_cast<std::size_t>(NonNegative(s.head.BytesPerLine)), 0);
            const std::uint64_t width = NonNegative(s.info.width);
            const std::uint64_t step = width + NonNegative(s.paddingXDots);
            for (std::int32_t k = 0; k < s.copyX; ++k)
                ekprn::CopyPixelsAt(line.data(), line.size(), buf.data(), buf.size(), width,
                                    static_cast<std::uint64_t>(k) * step, s.info.bits == 1);
            if (s.cropEnabled && !line.empty()) {
                const std::size_t n = line.size();
                const std::uint64_t perByte = static_cast<std::uint64_t>(std::max(s.pixelsPerByte, 1));
                const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(n - 1, s.cropX / perByte));
                const std::size_t end = static_cast<std::size_t>(
                    std::min<std::uint64_t>(start + NonNegative(s.workingHead.BytesPerLine), n));
                line.erase(line.begin() + static_cast<std::ptrdiff_t>(end), line.end());
                line.erase(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(start));
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool PrnFile::ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines)
{
    try {
        const std::uint64_t colors = static_cast<std::uint64_t>(m_imp->workingHead.Colors);
        // Lines already there are refilled in place (ReadLine sizes each).
        lines.resize(static_cast<std::size_t>(colors));
        for (std::uint64_t c = 0; c < colors; ++c)
            if (!ReadLine(row * colors + c, lines[static_cast<std::size_t>(c)]))
                return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool PrnFile::GetLineInfo(std::uint64_t row, PrnLineInfo& info)
{
    const sImp& s = *m_imp;
    info.colorLineNo = row;
    info.totalCopy = s.copyY;
    const std::uint64_t height = NonNegative(s.workingHead.Height);
    if (row + 1 < height) {
        info.totalProgress = static_cast<double>(row) / static_cast<double>(std::max<std::uint64_t>(height, 1));
        if (s.cropEnabled) {
            info.currCopy = 0;
            info.currProgress = info.totalProgress;
        } else {
            const std::uint64_t period =
                std::max<std::uint64_t>(NonNegative(s.info.height) + NonNegative(s.paddingYDots), 1);
            info.currCopy = static_cast<std::int32_t>(row / period);
            info.currProgress = static_cast<double>(row % period) / static_cast<double>(period);
        }
    } else {
        info.currCopy = s.copyY;
        info.currProgress = 1;
        info.totalProgress = 1;
    }
    return true;
}

bool PrnFile::SaveFile(const std::string& filePath)
{
    try {
        if (filePath.empty())
            return false;
        const fs::path path = fs::u8path(filePath);
        std::error_code ec;
        // Writing onto the file being served would truncate it under the
        // reads that are to fill it.
        if (!m_imp->info.filePath.empty() && fs::equivalent(path, fs::u8path(m_imp->info.filePath), ec))
            return false;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            return false;
        const auto fail = [&] {
            out.close();
            std::error_code removeError;
            fs::remove(path, removeError);
            return false;
        };
        const tagMTPrintJobProperty head = m_imp->workingHead;
        std::uint8_t raw[ekprn::kPrnHeadSize];
        ekprn::StorePrnHead(head, raw);
        if (!out.write(reinterpret_cast<const char*>(raw), sizeof raw))
            return fail();
        std::vector<std::vector<std::uint8_t>> lines;
        const std::size_t lineBytes = static_cast<std::size_t>(NonNegative(head.BytesPerLine));
        for (std::uint64_t row = 0; row < NonNegative(head.Height); ++row) {
            if (!ReadColorsLine(row, lines))
                return fail();
            // A line of another length than the head written above would
            // make a file that no reader can take as what its head says.
            for (const auto& l : lines)
                if (l.size() != lineBytes ||
                    !out.write(reinterpret_cast<const char*>(l.data()), static_cast<std::streamsize>(l.size())))
                    return fail();
        }
        out.close();
        if (out.fail()) {
            std::error_code removeError;
            fs::remove(path, removeError);
            return false;
        }
        return true;
    } catch (...) {
        return false;
    }
}
