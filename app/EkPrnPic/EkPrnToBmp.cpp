#include "EkPrnToBmp.h"

#include "EkParamAccess.h"

#include "platform/ByteOrder.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSize>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr int64_t kMiB = 1048576;
// The larger side of a cached picture that is read back whole.
constexpr int kCacheSideLimit = 2000;
// The shorter side of the picture handed to the page.
constexpr int kPreviewSide = 550;

// Ink of a 2-bit pixel value, in per cent.
constexpr int kInkLevel[4] = {0, 33, 66, 99};

// The file is read through mappings of this many bytes at least, each
// given back before the next: few mappings for a tall file of short rows,
// and no more of the file resident at once.
constexpr int64_t kWindowBytes = 8 * kMiB;

uint8_t Channel(int ink, int black)
{
    return static_cast<uint8_t>(255 * (100 - ink) * (100 - black) / 10000);
}

// PreviewSize in 64 bits: a sampled picture of a huge head may have more
// pixels on a side than an int holds.
QSize FitPreview(int64_t w, int64_t h)
{
    if (w <= 0 || h <= 0)
        return QSize();
    const int64_t longer = std::min<int64_t>(int64_t(kPreviewSide) * (w > h ? w / h : h / w),
                                             EkPrnToBmp::kPreviewLongSide);
    const int64_t boxW = w > h ? longer : kPreviewSide;
    const int64_t boxH = w > h ? kPreviewSide : longer;
    // Into the box keeping the aspect, as QSize::scaled does.
    int64_t outW = boxH * w / h;
    int64_t outH = boxH;
    if (outW > boxW) {
        outW = boxW;
        outH = boxW * h / w;
    }
    return QSize(static_cast<int>(std::max<int64_t>(outW, 1)), static_cast<int>(std::max<int64_t>(outH, 1)));
}

// Serves the rows of a raster from mappings of at least kWindowBytes,
// one at a time.
class RowWindows {
public:
    explicit RowWindows(QFile& file) : m_file(file), m_size(file.size()) {}
    ~RowWindows() { release(); }
    RowWindows(const RowWindows&) = delete;
    RowWindows& operator=(const RowWindows&) = delete;

    // The `span` bytes from `offset`, or null when they cannot be mapped.
    const uchar* at(qint64 offset, qint64 span)
    {
        if (m_base == nullptr || offset < m_start || offset + span > m_start + m_length) {
            release();
            m_start = offset;
            m_length = std::min<qint64>(std::max<qint64>(span, kWindowBytes), m_size - offset);
            if (m_length < span)
                return nullptr;
            m_base = m_file.map(m_start, m_length);
            if (m_base == nullptr)
                return nullptr;
            ++m_mappings;
        }
        return m_base + (offset - m_start);
    }
    int mappings() const { return m_mappings; }

private:
    void release()
    {
        if (m_base != nullptr)
            m_file.unmap(m_base);
        m_base = nullptr;
    }

    QFile& m_file;
    const qint64 m_size;
    uchar* m_base = nullptr;
    qint64 m_start = 0;
    qint64 m_length = 0;
    int m_mappings = 0;
};

} // namespace

EkPrnToBmp::EkPrnToBmp(QObject* parent) : QObject(parent) {}

FILE* EkPrnToBmp::initFromFile(const char* path, tagMTPrintJobProperty* out, int& jsonSize, char* jsonBuf)
{
    if (path == nullptr || out == nullptr)
        return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        qWarning("EkPrnToBmp open file failed '%s'", path);
        return nullptr;
    }
    uint8_t head[kPrnQwpzHeadSize] = {};
    if (std::fread(head, 1, kPrnHeadSize, file) != static_cast<size_t>(kPrnHeadSize)) {
        qWarning("EkPrnToBmp read head failed");
        std::fclose(file);
        return nullptr;
    }
    const int boardId = GetTempParamInt("tmp.board.id");
    const uint32_t signature = plat::loadLe32(head);
    if (signature == kPrnSignaturePlain || signature == kPrnSignatureFyft) {
        *out = LoadPlainHead(head);
        return file;
    }
    if (signature == kPrnSignatureQwpz && boardId == kPrnQwpzBoardId) {
        const size_t rest = kPrnQwpzHeadSize - kPrnHeadSize;
        if (std::fread(head + kPrnHeadSize, 1, rest, file) != rest) {
            std::fclose(file);
            return nullptr;
        }
        *out = LoadQwpzHead(head);
        return file;
    }
    if (signature == kPrnSignatureJson) {
        uint8_t word[4];
        if (std::fread(word, 1, 4, file) != 4) {
            std::fclose(file);
            return nullptr;
        }
        // The text must fit the caller's buffer with its terminating zero.
        const uint32_t size = plat::loadLe32(word);
        if (size < 1 || size >= static_cast<uint32_t>(kPrnJsonBufferSize) || jsonBuf == nullptr
            || std::fread(jsonBuf, 1, size, file) != size) {
            std::fclose(file);
            return nullptr;
        }
        jsonSize = static_cast<int>(size);
        *out = LoadPlainHead(head);
        return file;
    }
    qWarning("EkPrnToBmp file head error");
    std::fclose(file);
    return nullptr;
}

bool EkPrnToBmp::CopyLastWriteTime(const QString& from, const QString& to)
{
    std::error_code ec;
    const std::filesystem::path source(from.toLocal8Bit().toStdString());
    const std::filesystem::path target(to.toLocal8Bit().toStdString());
    const auto time = std::filesystem::last_write_time(source, ec);
    if (ec)
        return false;
    std::filesystem::last_write_time(target, time, ec);
    return !ec;
}

int EkPrnToBmp::SampleStep(int64_t fileSize)
{
    const int64_t mib = fileSize / kMiB;
    if (mib <= 500)
        return 1;
    if (mib < 1500)
        return 19;
    return 23;
}

QSize EkPrnToBmp::PreviewSize(QSize sampled)
{
    return FitPreview(sampled.width(), sampled.height());
}

int EkPrnToBmp::RowFactor(uint32_t yDpi)
{
    if (yDpi == 0)
        return 0;
    if (yDpi % 360 == 0)
        return static_cast<int>(yDpi / 360);
    if (yDpi % 300 == 0)
        return static_cast<int>(yDpi / 300);
    return 0;
}

void EkPrnToBmp::NoteRequest(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_newestLock);
    m_newest = path;
}

bool EkPrnToBmp::Superseded(const QString& path) const
{
    std::lock_guard<std::mutex> lock(m_newestLock);
    return !m_newest.isNull() && m_newest != path;
}

void EkPrnToBmp::readPrn(QString path)
{
    if (Superseded(path)) {
        emit dropped(path);
        return;
    }
    const QFileInfo info(path);
    if (!info.isFile()) {
        emit erroCode(tr("找不到文件"));
        return;
    }
    if (m_busy) {
        emit erroCode(tr("正在生成另一个预览"));
        return;
    }
    m_busy = true;

    const QString suffix = info.suffix().toLower();
    QString pngName;
    if (suffix == QLatin1String("prn") || suffix == QLatin1String("prt"))
        pngName = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".png");

    if (!pngName.isEmpty()) {
        std::error_code ecPng;
        std::error_code ecPrn;
        const auto pngTime = std::filesystem::last_write_time(pngName.toLocal8Bit().toStdString(), ecPng);
        const auto prnTime = std::filesystem::last_write_time(path.toLocal8Bit().toStdString(), ecPrn);
        if (!ecPng && !ecPrn && pngTime == prnTime) {
            QImageReader reader(pngName);
            reader.setDecideFormatFromContent(true);
            const QSize size = reader.size();
            const int larger = std::max(size.width(), size.height());
            if (larger > kCacheSideLimit)
                reader.setScaledSize(QSize(static_cast<int>(int64_t(size.width()) * kCacheSideLimit / larger),
                                           static_cast<int>(int64_t(size.height()) * kCacheSideLimit / larger)));
            const QImage cached = reader.read();
            if (!cached.isNull()) {
                m_busy = false;
                emit getPic(cached, path);
                return;
            }
        }
    }

    QImage picture;
    QString error;
    const Rendered rendered = render(path, picture, error);
    m_busy = false;
    if (rendered == Rendered::Dropped) {
        emit dropped(path);
        return;
    }
    if (rendered == Rendered::Refused) {
        emit erroCode(error);
        return;
    }
    emit getPic(picture, path);
    if (!pngName.isEmpty() && !picture.isNull() && picture.save(pngName, "PNG"))
        CopyLastWriteTime(path, pngName);
}

EkPrnToBmp::Rendered EkPrnToBmp::render(const QString& path, QImage& picture, QString& error)
{
    m_lastRender = RenderCost();
    tagMTPrintJobProperty head;
    std::memset(&head, 0, sizeof head);
    char json[kPrnJsonBufferSize] = {};
    int jsonSize = 0;
    FILE* file = initFromFile(path.toLocal8Bit().constData(), &head, jsonSize, json);
    // The picture's size and every mapped row come from the head, so its
    // raster must be in the file before anything is sized from it.
    const RasterFit fit = file != nullptr ? CheckRasterFit(file, head) : RasterFit::Ok;
    if (file != nullptr)
        std::fclose(file);
    const int rowFactor = RowFactor(head.YDPI);
    // A resolution without a row factor cannot be sampled, nor a raster of
    // no colour planes: refused like a broken head. A head of no rows gives
    // a picture without pixels.
    if (file == nullptr || head.BytesPerLine == 0 || head.YDPI == 0 || head.XDPI == 0 || rowFactor == 0
        || fit == RasterFit::NoColors) {
        error = tr("文件头读取失败 %1,%2,%3").arg(head.BytesPerLine).arg(head.YDPI).arg(head.XDPI);
        return Rendered::Refused;
    }
    if (fit == RasterFit::Overflow || fit == RasterFit::PastEnd) {
        error = PrnRasterCutText();
        return Rendered::Refused;
    }

    QFile prn(path);
    if (!prn.open(QIODevice::ReadOnly)) {
        error = tr("文件不完整");
        return Rendered::Refused;
    }
    // The head length by kind; a converted "QWPZ" head reads as plain, so
    // the kind comes from the file's first bytes.
    uint64_t headLength = kPrnHeadSize;
    char first[4] = {};
    if (prn.read(first, 4) == 4 && std::memcmp(first, "QWPZ", 4) == 0)
        headLength = kPrnQwpzHeadSize;
    else if (head.Signature == kPrnSignatureJson)
        headLength = kPrnJsonHeadSize + static_cast<uint64_t>(jsonSize);

    const uint64_t lineBytes = head.BytesPerLine;
    const uint64_t rowBytes = lineBytes * head.Colors;
    const uint64_t fileSize = static_cast<uint64_t>(prn.size());
    const int step = SampleStep(static_cast<int64_t>(fileSize));
    const uint64_t rowStep = static_cast<uint64_t>(rowFactor) * static_cast<uint64_t>(step);
    // A line of 1 to 3 pixels has no whole byte of four: its pixels are the
    // first ones of its first byte, read at two bits as the engine reads a
    // line that holds Width / 4 bytes, and the picture is that many pixels
    // wide. Wider lines show whole bytes only.
    const bool narrow = head.Width > 0 && head.Width < 4;
    const uint64_t byteLimit = std::min<uint64_t>(head.BytesPerLine, narrow ? 1 : head.Width / 4);
    const uint64_t samples = (byteLimit + step - 1) / step;
    const uint64_t rows = (head.Height + rowStep - 1) / rowStep;
    // A head without pixels gives an empty picture; it is sent as it is.
    if (samples == 0 || rows == 0) {
        picture = QImage();
        return Rendered::Made;
    }

    // The sampled picture (every step-th byte of every (row factor ×
    // step)-th row) is never built: each pixel of the picture sent takes the
    // sampled pixel it covers, its nearest neighbour, so memory and reading
    // stay those of a picture of at most kPreviewLongSide a side whatever
    // the file's shape.
    const uint64_t sampledW = narrow ? head.Width : samples * 4;
    const QSize size = FitPreview(static_cast<int64_t>(sampledW), static_cast<int64_t>(rows));
    QImage image(size, QImage::Format_RGB888);
    if (image.isNull()) {
        picture = QImage();
        return Rendered::Made;
    }
    m_lastRender.built = size;
    // Per column of the picture: the byte of the line and the pixel in it.
    std::vector<uint64_t> columnByte(static_cast<size_t>(size.width()));
    std::vector<int> columnShift(static_cast<size_t>(size.width()));
    for (int x = 0; x < size.width(); ++x) {
        const uint64_t sx = uint64_t(x) * sampledW / uint64_t(size.width());
        columnByte[size_t(x)] = (sx / 4) * uint64_t(step);
        columnShift[size_t(x)] = 6 - 2 * static_cast<int>(sx % 4);
    }
    // Only the first four planes are shown, so only they are read.
    const int planes = std::min<int>(head.Colors, 4);
    const qint64 span = static_cast<qint64>(lineBytes * static_cast<uint64_t>(planes - 1) + columnByte.back() + 1);
    RowWindows windows(prn);
    uint64_t lastRow = UINT64_MAX;
    for (int y = 0; y < size.height(); ++y) {
        // The operator may have chosen another file meanwhile.
        if (Superseded(path)) {
            m_lastRender.mappings = windows.mappings();
            return Rendered::Dropped;
        }
        uchar* out = image.scanLine(y);
        const uint64_t k = uint64_t(y) * rows / uint64_t(size.height());
        if (k == lastRow) {
            std::memcpy(out, image.constScanLine(y - 1), static_cast<size_t>(size.width()) * 3);
            continue;
        }
        lastRow = k;
        const uint64_t r = k * rowStep;
        const uchar* bytes = windows.at(static_cast<qint64>(headLength + r * rowBytes), span);
        if (bytes == nullptr) {
            m_lastRender.mappings = windows.mappings();
            error = PrnRasterCutText();
            return Rendered::Refused;
        }
        for (int x = 0; x < size.width(); ++x) {
            const uint64_t p = columnByte[size_t(x)];
            const int shift = columnShift[size_t(x)];
            const int yi = kInkLevel[(bytes[p] >> shift) & 3];
            const int mi = planes >= 2 ? kInkLevel[(bytes[lineBytes + p] >> shift) & 3] : 0;
            const int ci = planes >= 3 ? kInkLevel[(bytes[2 * lineBytes + p] >> shift) & 3] : 0;
            const int ki = planes >= 4 ? kInkLevel[(bytes[3 * lineBytes + p] >> shift) & 3] : 0;
            *out++ = Channel(ci, ki);
            *out++ = Channel(mi, ki);
            *out++ = Channel(yi, ki);
        }
    }
    m_lastRender.mappings = windows.mappings();
    picture = image;
    return Rendered::Made;
}
