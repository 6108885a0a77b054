/*
 * Holds the steps that pattern generators share, from reading the header to feeding the raster. A
 * generator reads the file and its header, checks the raster size before allocating, and sets dots
 * with the 2-bit pixel helpers. StartPatternPrint then claims the print engine and starts a
 * process, after which FeedLine passes one line at a time. The command sender's abort flag is the
 * way out of that feeding, so a false answer there ends the job.
 */
#include "EkPatternImp.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkPrintPro.h"
#include "CJsonObject.hpp"


#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QtGlobal>

#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace ekpattern {

// Values read before a failure stay in the outputs, so they are usable only after true. The two
// step lists are appended to, not emptied; the caller clears them first.
bool ReadPatternHeader(const neb::CJsonObject& header, EkMTPrintJobProperty& out, int32_t& bits,
                       std::vector<bool>& stepDirs, std::vector<int32_t>& stepDots)
{
    uint32_t count = 0;
    if (!header.Get("Height", out.Height)) {
        qCritical("Height ERRO");
        return false;
    }
    if (!header.Get("Width", out.Width)) {
        qCritical("Width ERRO");
        return false;
    }
    if (!header.Get("XDPI", out.XDPI)) {
        qCritical("XDPI ERRO");
        return false;
    }
    if (!header.Get("YDPI", out.YDPI)) {
        qCritical("YDPI ERRO");
        return false;
    }
    // The colour count is a 16-bit field of the header.
    if (!header.Get("Count", count) || count > UINT16_MAX) {
        qCritical("Count ERRO");
        return false;
    }
    out.Colors = static_cast<uint16_t>(count);
    if (!header.Get("Bits", bits)) {
        qCritical("Bits ERRO");
        return false;
    }

    // "DirStep" is optional and holds two arrays, directions first: [[true, false], [120, 80]]
    // gives the directions true, false and the steps 120, 80. An entry that cannot be read is left
    // out, so the lists may differ in length.
    neb::CJsonObject dirStep;
    if (header.Get("DirStep", dirStep)) {
        neb::CJsonObject dirs;
        if (dirStep.Get(0, dirs)) {
            for (int i = 0; i < dirs.GetArraySize(); ++i) {
                bool dir = false;
                if (dirs.Get(i, dir)) {
                    qDebug("dir = %d", dir ? 1 : 0);
                    stepDirs.push_back(dir);
                }
            }
        }
        neb::CJsonObject steps;
        if (dirStep.Get(1, steps)) {
            for (int i = 0; i < steps.GetArraySize(); ++i) {
                int32_t step = 0;
                if (steps.Get(i, step)) {
                    qDebug("step = %d", step);
                    stepDots.push_back(step);
                }
            }
        }
    }
    return true;
}

// An existing but empty file gives true with an empty text; binary mode keeps the bytes as they
// are on disk.
bool ReadWholeFile(const std::string& localPath, std::string& out)
{
    out.clear();
    std::ifstream in(localPath, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

uint8_t DotValue(int32_t dotType)
{
    switch (dotType) {
    case 0:
        return 3;
    case 1:
        return 2;
    case 2:
        return 1;
    // ORed into a plane, 0 changes nothing, so a line of an unknown dot type leaves no mark.
    default:
        return 0;
    }
}

void OrPixel(uint8_t* line, uint32_t lineBytes, int64_t x, uint8_t value)
{
    // The sign needs its own test: -1 / 4 is 0 in C++ and would pass as byte 0.
    if (x < 0 || x / 4 >= static_cast<int64_t>(lineBytes))
        return;
    // Pixel 5 with value 2 sets 0x20 in byte 1. Overlapping dots merge their bits, so a small dot
    // (1) on a middle one (2) becomes a large one (3).
    line[x / 4] = static_cast<uint8_t>(line[x / 4] | ((value & 3u) << (6 - 2 * (x % 4))));
}

uint8_t MirrorPixels(uint8_t byte)
{
    // For example 0x1b, the pixels 0 1 2 3, becomes 0xe4, the pixels 3 2 1 0.
    return static_cast<uint8_t>(((byte & 0x03) << 6) | ((byte & 0x0c) << 2) | ((byte & 0x30) >> 2) | ((byte & 0xc0) >> 6));
}

bool PlaneSizeFits(uint64_t bytesPerLine, uint64_t height)
{
    // Each factor is bounded before the product is formed, which keeps the 64-bit multiplication
    // from wrapping. PatternSizeFits relies on the same order for its third factor.
    return bytesPerLine <= INT32_MAX && height <= INT32_MAX && bytesPerLine * height <= INT32_MAX;
}

bool PatternSizeFits(uint64_t bytesPerLine, uint64_t height, uint64_t colors)
{
    return PlaneSizeFits(bytesPerLine, height) && colors <= UINT16_MAX && bytesPerLine * height * colors <= kMaxPatternBytes;
}

void TellEngineHeld()
{
    const bool commandOnItsWay = EkPrintPro::IsJobCommandOnItsWay();
    qWarning("pattern refused: %s", commandOnItsWay ? "the last job's command is still on its way"
                                                    : "another print holds the print engine");
    // The macro only marks the texts for translation; the lookup happens in translate below, so
    // both must name the same context.
    const char* why = commandOnItsWay
                          ? QT_TRANSLATE_NOOP("EkPattern", "板卡还没有回应上一个任务的停止或暂停命令，测试图案未打印。")
                          : QT_TRANSLATE_NOOP("EkPattern", "另一个打印任务（文件打印或Rip连接）正在进行，测试图案未打印。");
    plat::showMessageBox(QCoreApplication::translate("EkPattern", "提醒").toStdString(),
                         QCoreApplication::translate("EkPattern", why).toStdString(), plat::MessageIcon::Warning);
}

std::unique_ptr<EkPrintPro> StartPatternPrint(const EkMTPrintJobProperty& header, const std::vector<bool>& stepDirs,
                                              const std::vector<int32_t>& stepDots, uint32_t patternType,
                                              uint8_t flatbed)
{
    // Making a process, the header load and the pattern setters write
    // class-wide state that a running job reads: a pattern never starts
    // beside one, so it claims the engine before any of them.
    std::unique_ptr<EkPrintPro> process = EkPrintPro::ClaimNew();
    if (!process) {
        qCritical("InitProgress ERRO");
        TellEngineHeld();
        return nullptr;
    }
    // A refusal of the pattern's job before its first swath names it so.
    EkPrintPro::SetJobName(QCoreApplication::translate("EkPattern", "测试图案").toStdString());
    uint8_t head[kPrnHeadSize] = {};
    StorePlainHead(header, head);
    char json[kPrnJsonBufferSize] = {};
    int jsonSize = 0;
    if (!process->InitPattern(reinterpret_cast<const char*>(head), jsonSize, json))
        return nullptr;
    // These three setters are static and are called for each pattern, even with empty lists. They
    // come before InitProgress, which starts the process that works with them.
    EkPrintPro::SetPatternSwathDirections(stepDirs);
    EkPrintPro::SetPatternStepDots(std::vector<unsigned>(stepDots.begin(), stepDots.end()));
    EkPrintPro::SetPatternKind(static_cast<int>(patternType));
    process->SetFlatbedSerial(flatbed);
    if (!process->InitProgress(true)) {
        qCritical("InitProgress ERRO");
        return nullptr;
    }
    return process;
}

bool FeedLine(const uint8_t* bytes, uint32_t size)
{
    int64_t unused = 0;
    uint8_t* buffer = nullptr;
    for (;;) {
        // Asked before each request for a buffer, so an abort ends the wait and also stops a line
        // that would have found room.
        if (EkCmdSender::IsShutAllSendCmd())
            return false;
        if (Bandweave_TryGetAInputLineBuffer(&unused, &buffer) && buffer != nullptr)
            break;
        // No room yet: ask again at once, only letting the board threads
        // that make room run first.
        std::this_thread::yield();
    }
    // The buffer must hold at least size bytes, so the caller passes the line size of the header
    // it started the print with.
    std::memcpy(buffer, bytes, size);
    return true;
}

std::string NowText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

} // namespace ekpattern
