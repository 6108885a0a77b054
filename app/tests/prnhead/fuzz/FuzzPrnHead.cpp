// PRN heads come from RIPs, the network and files an operator picks: any
// bytes must be read or refused without fault, and a head that is taken must
// describe a raster the file really holds.
#include "EkPrintPro.h"

#include "EkParamAccess.h"

#include <QVariant>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace {

void DropMessage(QtMsgType, const QMessageLogContext&, const QString&) {}

// One scratch file per run, removed when the run ends.
struct ScratchFile {
    ScratchFile()
    {
        std::random_device random;
        path = (std::filesystem::temp_directory_path() / ("vantrel-prn-head-" + std::to_string(random()) + ".prn"))
                   .string();
    }
    ~ScratchFile()
    {
        std::error_code ec;
        std::filesystem::remove(path, ec);
    }
    std::string path;
};

uint32_t LoadLe32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16
           | static_cast<uint32_t>(p[3]) << 24;
}

void CheckFile(const std::string& path, const uint8_t* data, std::size_t size)
{
    EkMTPrintJobProperty out{};
    auto json = std::make_unique<char[]>(kPrnJsonBufferSize);
    std::memset(json.get(), 0, kPrnJsonBufferSize);
    int jsonSize = 0;
    FILE* file = EkPrintPro::InitFromFile(path.c_str(), &out, jsonSize, json.get());
    if (file == nullptr)
        return;
    const long position = std::ftell(file);
    std::fclose(file);
    if (size < static_cast<std::size_t>(kPrnHeadSize))
        std::abort();

    const uint32_t signature = LoadLe32(data);
    long headLength = kPrnHeadSize;
    if (signature == kPrnSignatureByhx)
        headLength = kPrnByhxHeadSize;
    else if (signature == kPrnSignatureQwpz)
        headLength = kPrnQwpzHeadSize;
    else if (signature == kPrnSignatureJson)
        headLength = kPrnJsonHeadSize + jsonSize;
    if (signature == kPrnSignatureJson && (jsonSize < 0 || jsonSize >= kPrnJsonBufferSize))
        std::abort();
    if (position != headLength)
        std::abort();
    if (out.Signature != kPrnSignaturePlain && out.Signature != kPrnSignatureFyft && out.Signature != kPrnSignatureJson)
        std::abort();
    if (out.XDPI == 0 || out.YDPI == 0 || out.Colors == 0 || out.BytesPerLine == 0)
        std::abort();
    const unsigned __int128 raster = static_cast<unsigned __int128>(out.Height) * out.Colors * out.BytesPerLine;
    if (raster + static_cast<unsigned __int128>(headLength) > size)
        std::abort();
    if (signature == kPrnSignatureJson)
        EkPrintPro::UpdateBaseJobPro(jsonSize, json.get());
}

// The shared raster check against the product in 128 bits, for any head and
// any number of bytes after it.
void CheckRasterFitOf(const uint8_t* data, std::size_t size)
{
    if (size < static_cast<std::size_t>(kPrnHeadSize))
        return;
    const EkMTPrintJobProperty job = LoadPlainHead(data);
    const uint64_t after = size - kPrnHeadSize;
    const unsigned __int128 raster = static_cast<unsigned __int128>(job.Height) * job.Colors * job.BytesPerLine;
    RasterFit expect = RasterFit::Ok;
    if (job.Colors == 0)
        expect = RasterFit::NoColors;
    else if (job.BytesPerLine == 0)
        expect = RasterFit::NoBytesPerLine;
    else if (job.Height == 0)
        expect = RasterFit::NoRows;
    else if (raster > UINT64_MAX)
        expect = RasterFit::Overflow;
    else if (raster > after)
        expect = RasterFit::PastEnd;
    if (CheckRasterFit(job, after) != expect)
        std::abort();
}

void CheckMemory(const uint8_t* data, std::size_t size)
{
    // The longest head a caller may hand over: the JSON kind with the
    // longest text; whatever the input lacks is zero, as in a caller's buffer.
    const std::size_t headRoom = kPrnJsonHeadSize + kPrnJsonBufferSize - 1;
    auto head = std::make_unique<char[]>(headRoom);
    std::memset(head.get(), 0, headRoom);
    if (size > 0)
        std::memcpy(head.get(), data, size < headRoom ? size : headRoom);
    auto json = std::make_unique<char[]>(kPrnJsonBufferSize);
    std::memset(json.get(), 0, kPrnJsonBufferSize);
    int jsonSize = 0;
    EkPrintPro pro;
    if (!pro.InitPattern(head.get(), jsonSize, json.get())) {
        if (pro.GetJobProperty() != nullptr)
            std::abort();
        return;
    }
    if (pro.GetJobProperty() == nullptr || jsonSize < 0 || jsonSize >= kPrnJsonBufferSize)
        std::abort();
    EkPrintPro::UpdateBaseJobPro(jsonSize, json.get());
    EkPrintPro::CalcPrintedLengthDm(1000, 3);
    EkPrintPro::CalcPrintedAreaDm2(1000, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static ScratchFile scratch;
    static const bool quiet = (qInstallMessageHandler(DropMessage), true);
    (void)quiet;

    FILE* file = std::fopen(scratch.path.c_str(), "wb");
    if (file == nullptr)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, file) != size)
        std::abort();
    std::fclose(file);

    CheckRasterFitOf(data, size);
    // "QWPZ" heads count only under one board.
    for (int boardId : {0, kPrnQwpzBoardId}) {
        SetTempParamValue("tmp.board.id", QVariant(boardId));
        CheckFile(scratch.path, data, size);
        CheckMemory(data, size);
    }
    return 0;
}
