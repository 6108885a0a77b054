#include "EkPrintTask.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkConfigRows.h"
#include "EkInkTiles.h"
#include "EkJobRefusal.h"
#include "EkParamAccess.h"
#include "EkPrintPro.h"
#include "platform/DrivePath.h"
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QString>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr int kQueryIntervalMs = 500;
constexpr int kCollectIntervalMs = 100;
constexpr int kWaitLogIntervalMs = 3000;

// out = a × b + c; false when any step leaves int64.
bool CheckedMulAdd(int64_t a, int64_t b, int64_t c, int64_t& out)
{
    int64_t product = 0;
    return !__builtin_mul_overflow(a, b, &product) && !__builtin_add_overflow(product, c, &out);
}

// ---- bit-aligned copies ------------------------------------------------------

uint64_t LoadBe64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
}

void StoreBe64(unsigned char* p, uint64_t v)
{
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, sizeof v);
}

uint64_t LoadLe64(const unsigned char* p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

void StoreLe64(unsigned char* p, uint64_t v)
{
    std::memcpy(p, &v, sizeof v);
}

constexpr int64_t kBlockBytes = 128;

// ---- feeding -----------------------------------------------------------------

// What a channel's line gets after it was read.
enum class ChannelRole { Plain, White, Gloss, Gloss2 };

enum class Conversion { None, TwoToThree, ThreeToFour };

// Raised Y resolution by the file's resolutions; the Height grows in step.
struct HighPassStep {
    uint32_t xdpiA, xdpiB, ydpi, newYdpi;
    uint32_t heightDiv, heightMul;
    Conversion conversion;
};
constexpr HighPassStep kHighPassSteps[] = {
    {360, 540, 1200, 1800, 2, 3, Conversion::TwoToThree},
    {720, 1080, 1200, 1800, 2, 3, Conversion::TwoToThree},
    {720, 1080, 1800, 2400, 3, 4, Conversion::ThreeToFour},
    {360, 540, 1800, 2400, 3, 4, Conversion::ThreeToFour},
    {360, 540, 2400, 3600, 2, 3, Conversion::TwoToThree},
};

// An input line buffer of the library, asked for again at once until one is
// free; null when the abort flag ends the wait.
uint8_t* TakeLineBuffer()
{
    int64_t unused = 0;
    uint8_t* buffer = nullptr;
    int tries = 0;
    for (;;) {
        if (EkCmdSender::IsShutAllSendCmd())
            return nullptr;
        if (Bandweave_TryGetAInputLineBuffer(&unused, &buffer) && buffer != nullptr)
            break;
        ++tries;
        qDebug("Bandweave_TryGetAInputLineBuffer wait %d", tries);
    }
    if (tries > 0)
        qDebug("Bandweave_TryGetAInputLineBuffer ok %d", tries);
    return buffer;
}

// Moves the pixels the table row does not keep out of the line into the
// store: store |= line & ~t, line &= t, with t = row[(x + channel) mod 450].
void MoveHighPassPixels(uint8_t* line, uint8_t* store, int64_t length, const uint8_t* row, int channel)
{
    using EkInkTiles::kHighPassRowBytes;
    int64_t x = 0;
    int64_t column = channel % kHighPassRowBytes;
    while (x < length) {
        const int64_t n = std::min<int64_t>(length - x, kHighPassRowBytes - column);
        const uint8_t* t = row + column;
        uint8_t* l = line + x;
        uint8_t* s = store + x;
        for (int64_t i = 0; i < n; ++i) {
            s[i] |= static_cast<uint8_t>(l[i] & ~t[i]);
            l[i] &= t[i];
        }
        x += n;
        column = 0;
    }
}

// Reads `size` bytes; what the file does not hold reads as blank.
void ReadLine(FILE* file, uint8_t* into, int64_t size)
{
    const std::size_t got = std::fread(into, 1, static_cast<std::size_t>(size), file);
    if (static_cast<int64_t>(got) < size)
        std::memset(into + got, 0, static_cast<std::size_t>(size - static_cast<int64_t>(got)));
}

// Lines are a few kilobytes: read one by one straight from the file they
// cost a system call each, more than their bytes. The raster is read through
// a stream of its own with a large buffer instead, at the same position; the
// header's stream is kept when the file cannot be opened again.
constexpr std::size_t kStreamBufferBytes = 1 << 20;

FILE* BufferedRasterStream(FILE* file, const std::string& path, int64_t rasterStart, std::unique_ptr<char[]>& buffer)
{
    FILE* again = std::fopen(plat::mapDrivePath(path).c_str(), "rb");
    if (again == nullptr)
        return file;
    buffer.reset(new (std::nothrow) char[kStreamBufferBytes]);
    if (buffer == nullptr || std::setvbuf(again, buffer.get(), _IOFBF, kStreamBufferBytes) != 0
        || fseeko(again, rasterStart, SEEK_SET) != 0) {
        std::fclose(again);
        return file;
    }
    std::fclose(file);
    return again;
}

// The file of a job refused before its first swath: the operator hears why.
void Refuse(const char* reason)
{
    EkPrintPro::RefuseJob(JobRefusalReason(QCoreApplication::translate("EkPrintTask", reason)));
}

const EkInkTiles::Tile* InkTile(const char* uid, int percent, bool warnAtOne)
{
    const EkInkTiles::Tile* tile = EkInkTiles::Find(EkInkTiles::PrintTaskTable(), percent);
    if (tile != nullptr)
        qDebug("%s = %d", uid, percent);
    else if (warnAtOne ? percent >= 1 : percent > 0)
        qWarning("%s = %d, not found table", uid, percent);
    return tile;
}

} // namespace

// ---- life cycle and settings -----------------------------------------------------

EkPrintTask::EkPrintTask() : printPro(std::make_unique<EkPrintPro>())
{
    qDebug("***********Current print mode : %d***********", 0);
}

EkPrintTask::~EkPrintTask()
{
    // No further copy starts while the waits below are being released.
    runFlag = false;
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_closing = true;
    }
    m_wake.notify_all();
    Stop(true);
}

void EkPrintTask::SetFile(const std::string& path, const std::string& id)
{
    filePath = path;
    taskId = id;
}

void EkPrintTask::SetCount(int n) { count = n; }

int64_t EkPrintTask::CopyGapDots(double mm, uint32_t dpi)
{
    if (std::isnan(mm) || mm <= 0.0)
        return 0;
    const double dots = mm / 25.4 * dpi;
    if (!std::isfinite(dots) || dots >= static_cast<double>(std::numeric_limits<int>::max()))
        return -1;
    return static_cast<int64_t>(dots);
}

void EkPrintTask::SetCopyCountX(int n) { CopyCountX = n < 2 ? 1 : n; }

void EkPrintTask::SetCopyPaddingXmm(double mm) { CopyPaddingXmm = mm > 0 ? mm : 0; }

void EkPrintTask::SetCopyPaddingYmm(double mm) { CopyPaddingYmm = mm > 0 ? mm : 0; }

void EkPrintTask::SetFlatbedSerial(uint8_t serial) { flatbedSerial = serial; }

void EkPrintTask::SetAreaPrint(int flag) { m_flag = flag; }

void EkPrintTask::SetTaskNum(int n) { taskNum = n; }

void EkPrintTask::SetSkipPrint(int skip) { skipFlag = skip; }

bool EkPrintTask::Start(bool oneCopy)
{
    if (running != 0 || !m_threadDone)
        return false;
    // The task reads its file's head into the class-wide state long before
    // its print process starts: it claims the print engine first (the page
    // may have claimed it already), and keeps it until its thread ends.
    if (!printPro->TryClaim()) {
        qWarning("PrintTask refused: another print process is running");
        return false;
    }
    Stop(true);
    oneCopyAtATime = oneCopy;
    runFlag = true;
    // Running from here on, so a second Start right after this one is
    // refused even before the thread has begun.
    running = 1;
    m_threadDone = false;
    try {
        thread = std::thread([this] {
            Run();
            printPro->ReleaseClaim();
            m_threadDone = true;
        });
    } catch (...) {
        printPro->ReleaseClaim();
        running = 0;
        m_threadDone = true;
        throw;
    }
    return true;
}

void EkPrintTask::Stop(bool join)
{
    runFlag = false;
    if (join && thread.joinable()) {
        qDebug("PrintTask::Stop join thread");
        thread.join();
        qDebug("PrintTask::Stop join thread ok");
    }
}

int EkPrintTask::GetProgress() const { return oneCopyAtATime ? copyProgress.load() : lineProgress.load(); }

int EkPrintTask::GetRemainingCount() const { return oneCopyAtATime ? copiesLeft.load() : count.load(); }

int EkPrintTask::TakeFinishCount()
{
    const int taken = finishCount.exchange(0);
    m_wake.notify_all();
    return taken;
}

// ---- the task thread ------------------------------------------------------------

void EkPrintTask::Run()
{
    // The GUI thread joins this thread (Start, destruction): a box raised
    // here, by the print process or the library binding, must not wait for it.
    plat::PostBoxesOnThisThread postedBoxes;
    qDebug("PrintTask::Run");
    running = 1;
    finishCount = 0;
    // The bar follows this run from its start: a run refused before its
    // first line must not show the last job's progress.
    lineProgress = 0;
    copyProgress = 0;
    m_jobStarted = true;
    m_jobAborted = false;
    if (skipFlag == 0) {
        if (oneCopyAtATime) {
            const int copies = count;
            copyProgress = 0;
            copiesLeft = copies;
            for (int i = 0; i < copies && runFlag; ++i) {
                count = 1;
                finishCount = 1;
                m_jobAborted = false;
                m_jobStarted = NormalTask();
                if (!m_jobStarted) {
                    // Nothing of this copy reached the printer.
                    finishCount = 0;
                    break;
                }
                WaitTaskFinish();
                // A copy whose job did not end normally stays left, and the
                // rest are skipped.
                if (m_jobAborted)
                    break;
                copiesLeft -= 1;
                copyProgress = (i * 100 + 100) / copies;
            }
        } else {
            finishCount = count.load();
            // A job that never started prints nothing; the handshake still
            // runs so that the page sees the task end, with no copies.
            m_jobStarted = NormalTask();
            WaitTaskFinish();
        }
    }
    running = 0;
    qDebug("PrintTask::Run exit");
}

void EkPrintTask::NoteAbort()
{
    if (EkCmdSender::IsShutAllSendCmd())
        m_jobAborted = true;
}

bool EkPrintTask::JobEndedNormally()
{
    NoteAbort();
    return m_jobStarted && !m_jobAborted;
}

EkPrintTask::JobEnd EkPrintTask::GetJobEnd() const
{
    if (!m_jobStarted)
        return JobEnd::Failed;
    if (!m_jobAborted)
        return JobEnd::Finished;
    return runFlag ? JobEnd::Failed : JobEnd::Stopped;
}

bool EkPrintTask::PauseUnlessClosing(int ms)
{
    std::unique_lock<std::mutex> lock(m_wakeLock);
    m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_closing.load(); });
    return !m_closing;
}

void EkPrintTask::WaitTaskFinish()
{
    unsigned short status = 0, v2 = 0;
    unsigned int v3 = 0, v4 = 0, v5 = 0, v6 = 0;
    const unsigned char several = taskNum > 1 ? 1 : 0;
    int queries = 0;
    for (;;) {
        // A stop while the printer still prints the last swaths cuts them.
        NoteAbort();
        // Board 0 reports the job given up there, until its owed end has
        // reached it: nobody waits for that job.
        if (EkPrintPro::HoldsJobGivenUp(0)) {
            qDebug("WaitTaskFinish: board 0 holds a job given up, not waited for");
            break;
        }
        ++queries;
        if (!EkCmdSender::QueryPrinterState(&status, &v2, &v3, &v4, &v5, &v6, nullptr, several))
            break;
        if (status < 2 || status > 5)
            break;
        if (!PauseUnlessClosing(kQueryIntervalMs))
            break;
        if (queries % (kWaitLogIntervalMs / kQueryIntervalMs) == 0)
            qDebug("WaitTaskFinish %d", queries);
    }
    // The copies are counted when the job ended normally, and only then: a
    // failure must not reach the page, the table and the print log as
    // copies printed.
    if (!JobEndedNormally())
        finishCount = 0;
    running = 0;

    int sleeps = 0;
    while (finishCount > 0) {
        // Only the destructor ends this wait early; the page ends it by
        // collecting the count.
        std::unique_lock<std::mutex> lock(m_wakeLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(kCollectIntervalMs),
                        [this] { return m_closing.load() || finishCount <= 0; });
        if (m_closing)
            break;
        ++sleeps;
        if (sleeps % (kWaitLogIntervalMs / kCollectIntervalMs) == 0)
            qDebug("WaitReadFinishCount %d, finishCount %d", sleeps, finishCount.load());
    }
}

bool EkPrintTask::NormalTask()
{
    qDebug("==============================[NORMAL TASK START]===m_flag=%d=========================", m_flag);
    const std::string path = m_flag == 1 ? std::string(kAreaPrintFile) : filePath;
    // The operator knows the job by the task's file, an area print too.
    EkPrintPro::SetJobName(
        QCoreApplication::translate("EkPrintTask", "文件 %1").arg(QString::fromStdString(filePath)).toStdString());
    FILE* file = printPro->InitFile(path.c_str());
    if (file == nullptr) {
        qDebug("init print file erro");
        Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "文件无法读取，或者不是完整的PRN文件"));
        return false;
    }
    EkMTPrintJobProperty job = *printPro->GetJobProperty();
    const int64_t bpl = job.BytesPerLine;
    const int64_t height = job.Height;
    const int64_t width = job.Width;
    const int colors = job.Colors;
    // Every size below is divided by or multiplied from these; a head without
    // them describes no raster.
    if (job.XDPI == 0 || job.YDPI == 0 || bpl == 0 || colors == 0) {
        qWarning("PrintTask: unusable PRN header XDPI=%u YDPI=%u BytesPerLine=%u Colors=%d, job dropped", job.XDPI,
                 job.YDPI, job.BytesPerLine, colors);
        Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "文件头的分辨率、每行字节数或颜色数为0，无法打印"));
        std::fclose(file);
        return false;
    }
    constexpr int64_t kU32Max = std::numeric_limits<uint32_t>::max();

    // Copies side by side, each W pixels with padX blank pixels between.
    // The gaps come from a table cell or the task file: a gap no int holds
    // in dots is refused before any arithmetic is done with it.
    const int64_t across = std::max(CopyCountX, 1);
    const int64_t padX = CopyGapDots(CopyPaddingXmm, job.XDPI);
    const int64_t padY = CopyGapDots(CopyPaddingYmm, job.YDPI);
    if (padX < 0 || padY < 0) {
        qWarning("PrintTask: copy gap %g mm across or %g mm down is out of range, job dropped", CopyPaddingXmm,
                 CopyPaddingYmm);
        Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "份数间距超出范围"));
        std::fclose(file);
        return false;
    }
    int64_t lineBytes = bpl;
    if (across > 1) {
        int64_t gapBits = 0;
        if (!CheckedMulAdd(across - 1, padX, 3, gapBits) || !CheckedMulAdd(across, bpl, gapBits / 4, lineBytes)
            || lineBytes > kU32Max / 4) {
            qWarning("PrintTask: %d copies across of %u bytes do not fit a line, job dropped",
                     static_cast<int>(across), job.BytesPerLine);
            Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "横向份数太多，一行放不下"));
            std::fclose(file);
            return false;
        }
        job.BytesPerLine = static_cast<uint32_t>(lineBytes);
        job.Width = static_cast<uint32_t>(4 * lineBytes);
    }
    // A copy is W pixels, but never more than its line holds: a head that
    // claims a wider image than its lines carry still has its copies, and the
    // last one ends, inside the output line.
    const int64_t runPixels = std::min(width, 4 * bpl);
    const int64_t copyStride = runPixels + padX;

    // Copies one under another, padY blank lines apart.
    const int copies = count;
    int64_t linesPerCopy = height;
    if (copies > 1) {
        int64_t total = 0;
        if (!CheckedMulAdd(copies, height, 0, total) || !CheckedMulAdd(copies - 1, padY, total, total)
            || total > kU32Max) {
            qWarning("PrintTask: %d copies of %u lines exceed the raster height, job dropped", copies, job.Height);
            Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "纵向份数太多，超出打印高度"));
            std::fclose(file);
            return false;
        }
        job.Height = static_cast<uint32_t>(total);
        linesPerCopy = height + padY;
    }

    // High pass: a raised Y resolution, with extra lines built from pixels
    // moved out of the lines before them.
    const bool highPass = GetParamInt("print.highpass") != 0;
    Conversion conversion = Conversion::None;
    if (highPass) {
        for (const auto& step : kHighPassSteps) {
            if ((job.XDPI == step.xdpiA || job.XDPI == step.xdpiB) && job.YDPI == step.ydpi) {
                job.YDPI = step.newYdpi;
                job.Height = job.Height / step.heightDiv * step.heightMul;
                conversion = step.conversion;
                break;
            }
        }
    }
    std::unique_ptr<uint8_t[]> store;
    if (highPass) {
        // The store is sized from the head's planes and lines; a head whose
        // raster the file does not hold (no rows included) is not printed.
        // The print process still holds the head as the file gave it.
        if (CheckRasterFit(file, *printPro->GetJobProperty()) != RasterFit::Ok) {
            qDebug("init print file erro");
            Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "文件无法读取，或者不是完整的PRN文件"));
            std::fclose(file);
            return false;
        }
        store.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(colors * lineBytes)]());
        if (!store) {
            qWarning("PrintTask: no memory for the high-pass line store, job dropped");
            Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "内存不足，无法打印"));
            std::fclose(file);
            return false;
        }
    }
    std::unique_ptr<uint8_t[]> sideLine;
    if (across > 1) {
        sideLine.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(bpl)]());
        if (!sideLine) {
            qWarning("PrintTask: no memory for the line of copies across, job dropped");
            Refuse(QT_TRANSLATE_NOOP("EkPrintTask", "内存不足，无法打印"));
            std::fclose(file);
            return false;
        }
    }
    printPro->SetJobProperty(job);

    // Ink reduction of the white and varnish channels.
    const int printConfig = EkPrintPro::GetPrintConfig();
    // What 高级设置 hides for this configuration does not act.
    const int whiteOrder = ActingWhiteOrder();
    const EkInkTiles::Tile* whiteTile = nullptr;
    const EkInkTiles::Tile* glossTile = nullptr;
    const EkInkTiles::Tile* gloss2Tile = nullptr;
    if (colors >= 5)
        whiteTile = InkTile("print.inkPercent.white", GetParamInt("print.inkPercent.white"), true);
    if (colors >= 6) {
        const bool lightVarnish = printConfig == 7 && whiteOrder == 1;
        const int gloss = lightVarnish ? 10 : GetParamInt("print.inkPercent.gloss.oil");
        const int gloss2 = lightVarnish ? 10 : GetParamInt("print.inkPercent.gloss2.oil");
        glossTile = InkTile("print.inkPercent.gloss.oil", gloss, false);
        gloss2Tile = InkTile("print.inkPercent.gloss2.oil", gloss2, false);
    }

    printPro->SetFlatbedSerial(flatbedSerial);
    if (!printPro->InitProgress(false)) {
        qDebug("newInintProgress erro");
        std::fclose(file);
        return false;
    }

    std::vector<int> white, gloss;
    GetWhiteGlossChannels(printConfig, colors, white, gloss);
    std::vector<ChannelRole> roles(static_cast<std::size_t>(colors), ChannelRole::Plain);
    for (int c : white) {
        qDebug("Prn white channel %d", c);
        if (c < colors)
            roles[static_cast<std::size_t>(c)] = ChannelRole::White;
    }
    for (std::size_t i = 0; i < gloss.size(); ++i) {
        qDebug("Prn gloss channel %d", gloss[i]);
        if (gloss[i] < colors)
            roles[static_cast<std::size_t>(gloss[i])] = i == 0 ? ChannelRole::Gloss : ChannelRole::Gloss2;
    }

    lineProgress = 0;
    const int64_t rasterStart = ftello(file);
    std::unique_ptr<char[]> streamBuffer;
    file = BufferedRasterStream(file, path, rasterStart, streamBuffer);
    int64_t fedBuffers = 0;
    int64_t fileLines = 0;
    int64_t copiesFed = 0;
    NoteAbort();
    if (!m_jobAborted) {
        for (;;) {
            const int left = count;
            qDebug("printCount: %d", left);
            // A count below 1 (never set, or set negative) prints nothing.
            if (left <= 0)
                break;
            int64_t planesRead = 0;
            for (int64_t line = 0; line < linesPerCopy; ++line) {
                if (EkCmdSender::IsShutAllSendCmd()) {
                    qDebug("print line: %d break", static_cast<int>(line));
                    m_jobAborted = true;
                    break;
                }
                // The last copy feeds no spacing lines.
                if (count == 1 && line >= height)
                    break;
                bool lastChannelFed = false;
                for (int c = 0; c < colors; ++c) {
                    uint8_t* buffer = TakeLineBuffer();
                    if (buffer == nullptr)
                        continue;
                    ++fedBuffers;
                    lastChannelFed = c == colors - 1;
                    if (line < height) {
                        if (whiteOrder != 0) {
                            // Backwards, plane by plane from the end of the file.
                            ++planesRead;
                            fseeko(file, -static_cast<off_t>(planesRead * bpl), SEEK_END);
                        }
                        if (across > 1) {
                            ReadLine(file, sideLine.get(), bpl);
                            for (int64_t j = 0; j < across; ++j)
                                CopyPixelRun(buffer, sideLine.get(), runPixels, j * copyStride, 1, false);
                        } else {
                            ReadLine(file, buffer, bpl);
                        }
                        ++fileLines;
                        const ChannelRole role = roles[static_cast<std::size_t>(c)];
                        if (role == ChannelRole::White && whiteTile != nullptr) {
                            EkInkTiles::ApplyTile(buffer, static_cast<std::size_t>(lineBytes), *whiteTile, line);
                        } else if ((role == ChannelRole::Gloss && glossTile != nullptr)
                                   || (role == ChannelRole::Gloss2 && gloss2Tile != nullptr)) {
                            if (whiteOrder == 1)
                                std::memset(buffer, 0, static_cast<std::size_t>(lineBytes));
                            else
                                EkInkTiles::ApplyTile(buffer, static_cast<std::size_t>(lineBytes),
                                                      role == ChannelRole::Gloss ? *glossTile : *gloss2Tile, line);
                        }
                    }
                    if (conversion != Conversion::None) {
                        using EkInkTiles::HighPass;
                        const EkInkTiles::HighPassTable* table = nullptr;
                        int64_t row = 0;
                        if (conversion == Conversion::TwoToThree) {
                            const int64_t phase = line % 3;
                            if (phase < 2)
                                table = &EkInkTiles::HighPassTableFor(phase == 0 ? HighPass::A : HighPass::B);
                            row = (4 * c + line / 3) % EkInkTiles::kHighPassRows;
                        } else {
                            const int64_t phase = line % 4;
                            if (phase < 3)
                                table = &EkInkTiles::HighPassTableFor(phase == 0   ? HighPass::A3
                                                                      : phase == 1 ? HighPass::B3
                                                                                   : HighPass::C3);
                            row = (4 * c + line / 4) % EkInkTiles::kHighPassRows;
                        }
                        if (table != nullptr)
                            MoveHighPassPixels(buffer, store.get() + c * lineBytes, lineBytes, table->rows[row], c);
                    }
                }
                const bool extraLine = (conversion == Conversion::TwoToThree && line % 2 == 1)
                                       || (conversion == Conversion::ThreeToFour && line % 3 == 1);
                if (extraLine && lastChannelFed) {
                    for (int c = 0; c < colors; ++c) {
                        uint8_t* buffer = TakeLineBuffer();
                        if (buffer == nullptr)
                            break;
                        std::memcpy(buffer, store.get() + c * lineBytes, static_cast<std::size_t>(lineBytes));
                        ++fedBuffers;
                    }
                    std::memset(store.get(), 0, static_cast<std::size_t>(colors * lineBytes));
                }
                if (line % 100 == 0)
                    lineProgress = static_cast<int>((copiesFed * linesPerCopy + line) * 100 / linesPerCopy);
            }
            fseeko(file, rasterStart, SEEK_SET);
            count -= 1;
            ++copiesFed;
            NoteAbort();
            if (m_jobAborted)
                break;
        }
    }

    store.reset();
    qDebug("realcount:%d,%d", static_cast<int>(fedBuffers), static_cast<int>(fileLines));
    std::fclose(file);
    printPro->EndPrintProcesss();
    // A board that failed (its job creation, its print start, a swath) has
    // set the abort flag by the time its thread was waited for.
    NoteAbort();
    // Complete only when every copy went out: a job a stop or a board
    // ended keeps the progress it reached.
    if (!m_jobAborted)
        lineProgress = 100;
    qDebug("==============================[NORMAL TASK END]==============================");
    return true;
}

// ---- helpers ---------------------------------------------------------------------

bool EkPrintTask::GetWhiteGlossChannels(int printConfig, int colors, std::vector<int>& white, std::vector<int>& gloss)
{
    return ConfigChannels(printConfig, colors, white, gloss);
}

bool EkPrintTask::ReadFileHead(const std::string& path, char* head)
{
    FILE* file = std::fopen(plat::mapDrivePath(path).c_str(), "rb");
    if (file == nullptr)
        return false;
    const std::size_t got = std::fread(head, 1, 48, file);
    std::fclose(file);
    return got == 48;
}

void EkPrintTask::CopyPixelRun(unsigned char* dest, const unsigned char* src, int64_t count, int64_t offset,
                               int64_t bitsMinus1, bool lsbFirst)
{
    const int64_t bits = bitsMinus1 + 1;
    if (count <= 0 || offset < 0 || (bits != 1 && bits != 2 && bits != 4 && bits != 8))
        return;
    const int64_t perByte = 8 / bits;
    unsigned char* out = dest + offset / perByte;
    const int shift = static_cast<int>((offset % perByte) * bits);
    const int64_t bytes = (count + perByte - 1) / perByte;
    const int64_t tail = count % perByte;
    unsigned lastMask = 0xFF;
    if (tail != 0) {
        const int cut = static_cast<int>(bits * (perByte - tail));
        lastMask = lsbFirst ? (0xFFu >> cut) : ((0xFFu << cut) & 0xFFu);
    }
    const unsigned last = src[bytes - 1] & lastMask;

    if (shift == 0) {
        std::memcpy(out, src, static_cast<std::size_t>(bytes - 1));
        out[bytes - 1] |= static_cast<unsigned char>(last);
        return;
    }

    // Whole blocks of 128 bytes go a 64-bit word at a time; the word order
    // follows the pixel order, so a word's spill-over is the next word's head.
    int64_t i = 0;
    unsigned carry = 0;
    const int64_t blockEnd = (bytes - 1) / kBlockBytes * kBlockBytes;
    if (blockEnd > 0) {
        uint64_t spill = 0;
        if (!lsbFirst) {
            for (; i < blockEnd; i += 8) {
                const uint64_t v = LoadBe64(src + i);
                StoreBe64(out + i, LoadBe64(out + i) | spill | (v >> shift));
                spill = v << (64 - shift);
            }
            carry = static_cast<unsigned>(spill >> 56);
        } else {
            for (; i < blockEnd; i += 8) {
                const uint64_t v = LoadLe64(src + i);
                StoreLe64(out + i, LoadLe64(out + i) | spill | (v << shift));
                spill = v >> (64 - shift);
            }
            carry = static_cast<unsigned>(spill);
        }
    }
    for (; i < bytes; ++i) {
        const unsigned v = i == bytes - 1 ? last : src[i];
        if (!lsbFirst) {
            out[i] |= static_cast<unsigned char>(carry | (v >> shift));
            carry = (v << (8 - shift)) & 0xFFu;
        } else {
            out[i] |= static_cast<unsigned char>((carry | (v << shift)) & 0xFFu);
            carry = v >> (8 - shift);
        }
    }
    // Only pixels of the run spill over; a byte past the run is left alone.
    if (carry != 0)
        out[bytes] |= static_cast<unsigned char>(carry);
}

void EkPrintTask::TileBits(unsigned char* dest, const unsigned char* src, int count, int n)
{
    if (count <= 0 || n <= 0)
        return;
    for (int64_t j = 0; j < n; ++j) {
        for (int64_t i = 0; i < count; ++i) {
            const int64_t k = i + static_cast<int64_t>(count) * j;
            const unsigned bit = (src[i >> 3] >> (7 - (i & 7))) & 1u;
            const unsigned char mask = static_cast<unsigned char>(0x80u >> (k & 7));
            if (bit != 0)
                dest[k >> 3] |= mask;
            else
                dest[k >> 3] &= static_cast<unsigned char>(~mask);
        }
    }
}
