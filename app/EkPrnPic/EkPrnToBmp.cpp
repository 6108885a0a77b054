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

namespace {

constexpr int64_t kMiB = 1048576;
// The larger side of a cached picture that is read back whole.
constexpr int kCacheSideLimit = 2000;
// The shorter side of the picture handed to the page.
constexpr int kPreviewSide = 550;

// Ink of a 2-bit pixel value, in per cent.
constexpr int kInkLevel[4] = {0, 33, 66, 99};

uint8_t Channel(int ink, int black)
{
    return static_cast<uint8_t>(255 * (100 - ink) * (100 - black) / 10000);
}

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
    const int w = sampled.width();
    const int h = sampled.height();
    if (w <= 0 || h <= 0)
        return QSize();
    const int64_t longer = int64_t(kPreviewSide) * (w > h ? w / h : h / w);
    const int capped = static_cast<int>(std::min<int64_t>(longer, kPreviewLongSide));
    const QSize box = w > h ? QSize(capped, kPreviewSide) : QSize(kPreviewSide, capped);
    const QSize size = sampled.scaled(box, Qt::KeepAspectRatio);
    return QSize(std::max(size.width(), 1), std::max(size.height(), 1));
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

void EkPrnToBmp::readPrn(QString path)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        emit erroCode(tr("找不到文件"));
        return;
    }
    if (m_busy) {
        emit erroCode(QStringLiteral("The other one is working"));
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
    const bool made = render(path, picture, error);
    m_busy = false;
    if (!made) {
        emit erroCode(error);
        return;
    }
    emit getPic(picture, path);
    if (!pngName.isEmpty() && !picture.isNull() && picture.save(pngName, "PNG"))
        CopyLastWriteTime(path, pngName);
}

bool EkPrnToBmp::render(const QString& path, QImage& picture, QString& error)
{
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
        return false;
    }
    if (fit == RasterFit::Overflow || fit == RasterFit::PastEnd) {
        error = QStringLiteral("Incomplete file");
        return false;
    }

    QFile prn(path);
    if (!prn.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("Incomplete file");
        return false;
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
    const uint64_t byteLimit = std::min<uint64_t>(head.BytesPerLine, head.Width / 4);
    const uint64_t samples = (byteLimit + step - 1) / step;
    const uint64_t rows = (head.Height + rowStep - 1) / rowStep;

    // Only the first four planes are shown, so only they are mapped.
    const int planes = std::min<int>(head.Colors, 4);
    QImage image;
    if (samples > 0 && rows > 0 && samples * 4 <= INT32_MAX && rows <= INT32_MAX) {
        image = QImage(static_cast<int>(samples * 4), static_cast<int>(rows), QImage::Format_RGB888);
        if (!image.isNull())
            image.fill(Qt::white);
    }
    for (uint64_t k = 0; !image.isNull() && planes > 0 && k < rows; ++k) {
        const uint64_t r = k * rowStep;
        if (r >= head.Height)
            break;
        const qint64 offset = static_cast<qint64>(headLength + r * rowBytes);
        const qint64 mapped = static_cast<qint64>(lineBytes * static_cast<uint64_t>(planes));
        uchar* bytes = prn.map(offset, mapped);
        if (bytes == nullptr) {
            error = QStringLiteral("Incomplete file");
            return false;
        }
        uchar* out = image.scanLine(static_cast<int>(k));
        for (uint64_t p = 0; p < byteLimit; p += step) {
            const int y = bytes[p];
            const int m = planes >= 2 ? bytes[lineBytes + p] : 0;
            const int c = planes >= 3 ? bytes[2 * lineBytes + p] : 0;
            const int b = planes >= 4 ? bytes[3 * lineBytes + p] : 0;
            for (int shift = 6; shift >= 0; shift -= 2) {
                const int yi = kInkLevel[(y >> shift) & 3];
                const int mi = kInkLevel[(m >> shift) & 3];
                const int ci = kInkLevel[(c >> shift) & 3];
                const int ki = kInkLevel[(b >> shift) & 3];
                *out++ = Channel(ci, ki);
                *out++ = Channel(mi, ki);
                *out++ = Channel(yi, ki);
            }
        }
        prn.unmap(bytes);
    }
    prn.close();

    // A head without pixels gives an empty picture; it is sent as it is.
    if (image.isNull() || image.width() == 0 || image.height() == 0) {
        picture = QImage();
        return true;
    }
    picture = image.scaled(PreviewSize(image.size()), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    return true;
}
