// Pattern files, align files, their snippets and PRN files for the preview
// come from outside: whatever they hold must be read, rasterised and
// previewed without fault. The first byte picks the reader; the rest is the
// file. No print starts (there is no print mode here), so each input ends
// after its raster has been built.
#include "EkPatternImpV2.h"
#include "EkPatternImpV3.h"
#include "EkPrnToBmp.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Kept for the whole run (never destroyed), so the exit handler that
// removes the folder can still read its name.
const std::string& WorkFolder()
{
    static const std::string* folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-pattern-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        std::filesystem::create_directories(pattern + "/json/parttern/AlignImage");
        return new std::string(pattern);
    }();
    return *folder;
}

void RemoveWorkFolder()
{
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    std::filesystem::remove_all(WorkFolder(), ec);
}

void Write(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    qInstallMessageHandler(Quiet);
    std::filesystem::current_path(WorkFolder());
    std::atexit(RemoveWorkFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t kind = data[0] % 4;
    ++data;
    --size;
    switch (kind) {
    case 0: {
        Write("pattern.json", data, size);
        EkPatternImpV2 v2;
        v2.parseJson("pattern.json");
        break;
    }
    case 1: {
        Write("pattern.eka", data, size);
        EkPatternImpV3::ReadAlignHeader(QStringLiteral("pattern.eka"));
        EkPatternImpV3 v3;
        v3.m_variables["Timestamp"] = "2026-01-01 00:00:00";
        v3.parseJson("pattern.eka");
        break;
    }
    case 2: {
        // A snippet that a fixed align file lays twice, once off the line.
        Write("json/parttern/AlignImage/s.prn", data, size);
        const char* const align = R"({"Version": "1.0", "Header": {"Height": 40, "Width": 64, "XDPI": 720,
            "YDPI": 600, "Count": 1, "Bits": 2}, "c0": [{"X": 4, "Y": 2, "ripFile": "s.prn"},
            {"X": 4000, "Y": 30, "ripFile": "s.prn"}]})";
        Write("snippet.eka", reinterpret_cast<const std::uint8_t*>(align), std::strlen(align));
        EkPatternImpV3 v3;
        v3.parseJson("snippet.eka");
        break;
    }
    default: {
        Write("preview.prn", data, size);
        EkPrnToBmp preview;
        preview.readPrn(QStringLiteral("preview.prn"));
        std::filesystem::remove("preview.png");
        break;
    }
    }
    return 0;
}
