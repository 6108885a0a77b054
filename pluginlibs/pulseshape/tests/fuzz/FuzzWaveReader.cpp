// Waveform files arrive from operators and other tools: the reader must take
// any bytes without reading past them, and a tree it accepts must survive
// being written and read again unchanged.
#include "PulseShapeFile.h"
#include "WaveReader.h"
#include "WaveWriter.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

QByteArray written(OutAFile* file, bool& ok)
{
    WaveManage manage;
    AFileWave* wave = manage.parseFile(file);
    wave->setDataTime(0);
    int size = 0;
    char* data = nullptr;
    ok = wave->toSearial(size, &data);
    return ok ? QByteArray(data, size) : QByteArray();
}

} // namespace

// The library's debug lines (set CRC dumps, decoder reasons) would only slow
// the fuzzer down.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is taken as tree bytes and, in a second pass, as a whole
    // container; both are outside input.
    const std::vector<char> bytes(data, data + size);
    auto root = std::make_unique<OutAFile>(bytes.empty() ? nullptr : bytes.data(), static_cast<int>(bytes.size()));
    if (root->unpacket()) {
        bool ok = false;
        const QByteArray first = written(root.get(), ok);
        if (ok) {
            auto again = std::make_unique<OutAFile>(first.constData(), first.size());
            if (!again->unpacket())
                std::abort();
            bool okAgain = false;
            const QByteArray second = written(again.get(), okAgain);
            if (!okAgain)
                std::abort();
            // Texts may be re-encoded once (GBK to UTF-8); from then on the
            // bytes are stable.
            auto third = std::make_unique<OutAFile>(second.constData(), second.size());
            bool okThird = false;
            if (!third->unpacket() || written(third.get(), okThird) != second || !okThird)
                std::abort();
        }
    }
    QString crc;
    std::unique_ptr<OutAFile> fromContainer(
        unpacketOneWholePulseShape(QByteArray(reinterpret_cast<const char*>(data), static_cast<int>(size)), crc));
    if (fromContainer && crc.isEmpty())
        std::abort();
    return 0;
}
