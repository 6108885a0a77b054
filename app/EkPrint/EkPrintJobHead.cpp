// Reading the head of a PRN raster into the plain 48-byte job header, from a
// file or from memory, and the job layout that the JSON kind carries.
//
// Heads come from RIPs, from the network and from files an operator picked,
// so every length and size in them is checked against what was really read
// before anything is copied or divided by.
#include "EkPrintPro.h"

#include "CJsonObject.hpp"
#include "EkParamAccess.h"
#include "platform/ByteOrder.h"
#include "platform/DrivePath.h"

#include <QCoreApplication>
#include <QString>
#include <QtDebug>

#include <cmath>
#include <cstring>
#include <string>

namespace {

uint32_t LoadLe32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

uint16_t LoadLe16(const unsigned char* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// The places "BYHX" and "QWPZ" share; `p` holds the whole head of its kind.
EkMTPrintJobProperty LoadConvertedHead(const unsigned char* p)
{
    EkMTPrintJobProperty job;
    job.Signature = kPrnSignaturePlain;
    job.Width = LoadLe32(p + 8);
    job.Height = LoadLe32(p + 12);
    job.Colors = LoadLe16(p + 16);
    job.Bits = static_cast<uint16_t>(LoadLe16(p + 20) - 1);
    job.XDPI = LoadLe32(p + 24);
    job.YDPI = LoadLe32(p + 28);
    job.PaperWidth = 0;
    job.BytesPerLine = LoadLe32(p + 36);
    job.Pass = LoadLe32(p + 44);
    job.VsdMode = p[53];
    job.Reserved[0] = 0;
    job.Reserved[1] = 0;
    return job;
}

// A JSON text must leave room for the zero after it in the readers' buffer.
bool JsonSizeFits(uint32_t size)
{
    return size < static_cast<uint32_t>(kPrnJsonBufferSize);
}

bool ReadExactly(FILE* file, void* buffer, std::size_t size)
{
    return size == 0 || std::fread(buffer, 1, size, file) == size;
}

// A file head is usable when it has resolutions to print with and the file
// holds the whole raster it announces; a head of no rows is a job that
// prints nothing, not a broken one.
bool FileHoldsRaster(FILE* file, const EkMTPrintJobProperty& job)
{
    if (job.XDPI == 0 || job.YDPI == 0)
        return false;
    const RasterFit fit = CheckRasterFit(file, job);
    return fit == RasterFit::Ok || fit == RasterFit::NoRows;
}

const char kHeaderFormat[] = "%sSignature=%x,Width=%d,         Height=%d,         XDPI=%d,         YDPI=%d,         "
                            "BytesPerLine=%d,         Colors =%d,         Bits=%d,         Pass=%d,         VsdMode =%d";

void LogHeader(const EkMTPrintJobProperty& job, const char* prefix)
{
    qDebug(kHeaderFormat, prefix, job.Signature, static_cast<int>(job.Width), static_cast<int>(job.Height),
           static_cast<int>(job.XDPI), static_cast<int>(job.YDPI), static_cast<int>(job.BytesPerLine),
           static_cast<int>(job.Colors), static_cast<int>(job.Bits), static_cast<int>(job.Pass),
           static_cast<int>(job.VsdMode));
}

const char kInitFileBanner[] = "<<**************************InitFile************************>>";

} // namespace

const char* toString(RasterFit fit)
{
    switch (fit) {
    case RasterFit::Ok:
        return "Ok";
    case RasterFit::NoColors:
        return "NoColors";
    case RasterFit::NoBytesPerLine:
        return "NoBytesPerLine";
    case RasterFit::NoRows:
        return "NoRows";
    case RasterFit::Overflow:
        return "Overflow";
    case RasterFit::PastEnd:
        return "PastEnd";
    }
    return "?";
}

RasterFit CheckRasterFit(const EkMTPrintJobProperty& job, uint64_t bytesAfterHead)
{
    if (job.Colors == 0)
        return RasterFit::NoColors;
    if (job.BytesPerLine == 0)
        return RasterFit::NoBytesPerLine;
    if (job.Height == 0)
        return RasterFit::NoRows;
    uint64_t rowBytes = 0;
    uint64_t rasterBytes = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(job.Colors), static_cast<uint64_t>(job.BytesPerLine), &rowBytes)
        || __builtin_mul_overflow(rowBytes, static_cast<uint64_t>(job.Height), &rasterBytes))
        return RasterFit::Overflow;
    return rasterBytes <= bytesAfterHead ? RasterFit::Ok : RasterFit::PastEnd;
}

RasterFit CheckRasterFit(FILE* file, const EkMTPrintJobProperty& job)
{
    uint64_t available = 0;
    const int64_t start = file != nullptr ? ftello(file) : -1;
    if (start >= 0 && fseeko(file, 0, SEEK_END) == 0) {
        const int64_t end = ftello(file);
        if (end > start)
            available = static_cast<uint64_t>(end - start);
    }
    if (start >= 0 && fseeko(file, start, SEEK_SET) != 0)
        available = 0;
    return CheckRasterFit(job, available);
}

QString PrnRasterCutText()
{
    return QCoreApplication::translate("EkPrnFile", "文件不完整");
}

EkMTPrintJobProperty LoadPlainHead(const unsigned char* p)
{
    EkMTPrintJobProperty job;
    job.Signature = LoadLe32(p + 0);
    job.XDPI = LoadLe32(p + 4);
    job.YDPI = LoadLe32(p + 8);
    job.BytesPerLine = LoadLe32(p + 12);
    job.Height = LoadLe32(p + 16);
    job.Width = LoadLe32(p + 20);
    job.PaperWidth = LoadLe32(p + 24);
    job.Colors = LoadLe16(p + 28);
    job.Bits = LoadLe16(p + 30);
    job.Pass = LoadLe32(p + 32);
    job.VsdMode = LoadLe32(p + 36);
    job.Reserved[0] = LoadLe32(p + 40);
    job.Reserved[1] = LoadLe32(p + 44);
    return job;
}

void StorePlainHead(const EkMTPrintJobProperty& job, unsigned char* p)
{
    plat::storeLe32(p + 0, job.Signature);
    plat::storeLe32(p + 4, job.XDPI);
    plat::storeLe32(p + 8, job.YDPI);
    plat::storeLe32(p + 12, job.BytesPerLine);
    plat::storeLe32(p + 16, job.Height);
    plat::storeLe32(p + 20, job.Width);
    plat::storeLe32(p + 24, job.PaperWidth);
    plat::storeLe16(p + 28, job.Colors);
    plat::storeLe16(p + 30, job.Bits);
    plat::storeLe32(p + 32, job.Pass);
    plat::storeLe32(p + 36, job.VsdMode);
    plat::storeLe32(p + 40, job.Reserved[0]);
    plat::storeLe32(p + 44, job.Reserved[1]);
}

EkMTPrintJobProperty LoadByhxHead(const unsigned char* p)
{
    EkMTPrintJobProperty job = LoadConvertedHead(p);
    job.PaperWidth = LoadLe32(p + 32);
    job.Reserved[0] = LoadLe32(p + 56);
    job.Reserved[1] = LoadLe32(p + 60);
    return job;
}

EkMTPrintJobProperty LoadQwpzHead(const unsigned char* p)
{
    EkMTPrintJobProperty job = LoadConvertedHead(p);
    job.PaperWidth = job.XDPI != 0 ? job.Width / job.XDPI : 0;
    job.Reserved[0] = p[77];
    job.Reserved[1] = p[78];
    return job;
}

FILE* EkPrintPro::InitFromFile(const char* path, EkMTPrintJobProperty* out, int& jsonSize, char* jsonBuf)
{
    if (path == nullptr || out == nullptr)
        return nullptr;
    FILE* file = std::fopen(plat::mapDrivePath(path).c_str(), "rb");
    if (file == nullptr)
        return nullptr;

    unsigned char head[kPrnQwpzHeadSize];
    if (!ReadExactly(file, head, kPrnHeadSize)) {
        std::fclose(file);
        return nullptr;
    }
    const int boardId = GetTempParamInt("tmp.board.id");

    EkMTPrintJobProperty job;
    const uint32_t signature = LoadLe32(head);
    if (signature == kPrnSignaturePlain || signature == kPrnSignatureFyft) {
        job = LoadPlainHead(head);
    } else if (signature == kPrnSignatureByhx) {
        if (!ReadExactly(file, head + kPrnHeadSize, kPrnByhxHeadSize - kPrnHeadSize)) {
            std::fclose(file);
            return nullptr;
        }
        job = LoadByhxHead(head);
    } else if (signature == kPrnSignatureQwpz && boardId == kPrnQwpzBoardId) {
        if (!ReadExactly(file, head + kPrnHeadSize, kPrnQwpzHeadSize - kPrnHeadSize)) {
            std::fclose(file);
            return nullptr;
        }
        job = LoadQwpzHead(head);
    } else if (signature == kPrnSignatureJson) {
        job = LoadPlainHead(head);
        unsigned char sizeWord[4];
        if (!ReadExactly(file, sizeWord, sizeof sizeWord)) {
            qDebug("size isn't right\n");
            std::fclose(file);
            return nullptr;
        }
        const uint32_t textSize = LoadLe32(sizeWord);
        qDebug("jsonSize==%d", static_cast<int>(textSize));
        // A length past the buffer is a damaged or hostile head: refused
        // rather than cut, since the raster would then start elsewhere.
        if (!JsonSizeFits(textSize) || (textSize > 0 && jsonBuf == nullptr)
            || !ReadExactly(file, jsonBuf, textSize)) {
            qDebug("size isn't right\n");
            std::fclose(file);
            return nullptr;
        }
        jsonSize = static_cast<int>(textSize);
    } else {
        std::fclose(file);
        return nullptr;
    }

    if (!FileHoldsRaster(file, job)) {
        std::fclose(file);
        return nullptr;
    }
    *out = job;
    return file;
}

FILE* EkPrintPro::InitFile(const char* path)
{
    // File prints take their copy layout from the task list, so the JSON
    // text is read past and dropped.
    char json[kPrnJsonBufferSize] = {};
    int jsonSize = 0;
    EkMTPrintJobProperty job{};
    FILE* file = InitFromFile(path, &job, jsonSize, json);
    if (file == nullptr) {
        qDebug("open File erro");
        return nullptr;
    }
    SetTempParamValue("tmp.print.ydpi", QVariant(static_cast<int>(job.YDPI)));
    SetTempParamValue("tmp.print.colors", QVariant(static_cast<int>(job.Colors)));
    LogHeader(job, kInitFileBanner);
    OwnJob() = job;
    MakeCurrent();
    return file;
}

bool EkPrintPro::InitPattern(const char* head, int& jsonSize, char* jsonBuf)
{
    if (head == nullptr)
        return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(head);
    const int boardId = GetTempParamInt("tmp.board.id");
    const uint32_t signature = LoadLe32(bytes);

    EkMTPrintJobProperty job;
    if (signature == kPrnSignaturePlain || signature == kPrnSignatureFyft) {
        job = LoadPlainHead(bytes);
    } else if (signature == kPrnSignatureJson) {
        const uint32_t textSize = LoadLe32(bytes + kPrnHeadSize);
        if (!JsonSizeFits(textSize) || (textSize > 0 && jsonBuf == nullptr)) {
            qDebug("size isn't right\n");
            return false;
        }
        job = LoadPlainHead(bytes);
        jsonSize = static_cast<int>(textSize);
        if (textSize > 0)
            std::memcpy(jsonBuf, bytes + kPrnJsonHeadSize, textSize);
    } else if (signature == kPrnSignatureQwpz && boardId == kPrnQwpzBoardId) {
        job = LoadQwpzHead(bytes);
    } else {
        return false;
    }

    OwnJob() = job;
    MakeCurrent();
    SetTempParamValue("tmp.print.ydpi", QVariant(static_cast<int>(job.YDPI)));
    qDebug("%s", kInitFileBanner);
    LogHeader(job, "");
    return true;
}

bool EkPrintPro::UpdateBaseJobPro(int jsonSize, const char* json)
{
    if (jsonSize <= 0) {
        s_jobBaseProperty = EkPrintJobBaseProperty{};
        return true;
    }
    // The text ends at its first zero, and never later than the length the
    // caller gave.
    const std::string text = json != nullptr ? std::string(json, ::strnlen(json, static_cast<std::size_t>(jsonSize)))
                                             : std::string();
    neb::CJsonObject doc;
    if (!doc.Parse(text)) {
        qCritical("ParseJson erro %s", doc.GetErrorText().c_str());
        return true;
    }

    // Members missing from the text take the values a job without text has.
    EkPrintJobBaseProperty base;
    neb::CJsonObject& repeat = doc["Repeat"];
    repeat.Get("Type", base.Repeat);
    repeat.Get("HorizontalCount", base.HorizontalCount);
    repeat.Get("HorizontalSpacingMM", base.HorizontalSpacingMM);
    repeat.Get("VerticalCount", base.VerticalCount);
    repeat.Get("VerticalSpacingMM", base.VerticalSpacingMM);
    neb::CJsonObject& offset = doc["Offset"];
    offset.Get("XOffset", base.XOffset);
    offset.Get("YOffset", base.YOffset);
    // The offsets move where the job lands on the bed and become dot counts
    // for the boards: one that is no number or lies far off any bed is
    // refused, and the record keeps what it held.
    if (!JobOffsetFits(base.XOffset) || !JobOffsetFits(base.YOffset)) {
        qCritical("EkPrintJobBaseProperty offset refused: XOffset=%g YOffset=%g (at most %g mm either way)",
                  base.XOffset, base.YOffset, kMaxJobOffsetMm);
        return false;
    }
    s_jobBaseProperty = base;

    qDebug("EkPrintJobBaseProperty XOffset=%f", base.XOffset);
    qDebug("EkPrintJobBaseProperty YOffset=%f", base.YOffset);
    return true;
}

bool EkPrintPro::JobOffsetFits(double mm)
{
    return std::isfinite(mm) && std::fabs(mm) <= kMaxJobOffsetMm;
}
