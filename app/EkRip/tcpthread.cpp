// One RIP connection, from the head to the last copy.
#include "tcpthread.h"

#include "RipDataThread.h"

#include "EkBandweave.h"
#include "EkCmdSender.h"
#include "EkInkTiles.h"
#include "EkParamAccess.h"
#include "EkPrintTask.h"
#include "platform/DrivePath.h"

#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <thread>

bool GetRipChannelLists(int printConfig, int colors, std::vector<int>& white, std::vector<int>& gloss)
{
    // A stream knows the file print's channel classes except configuration 15.
    if (printConfig == 15) {
        white.clear();
        gloss.clear();
        return false;
    }
    return EkPrintTask::GetWhiteGlossChannels(printConfig, colors, white, gloss);
}

tcpthread::tcpthread(const XTcp& client, std::unique_ptr<EkPrintPro> process)
    : m_ring(RingBuffer::Create(rip::kRingCapacity)), m_printPro(std::move(process)), m_client(client)
{
}

tcpthread::~tcpthread()
{
    if (m_owner != nullptr)
        m_owner->ForgetClientSocket(m_client.sock);
    m_client.CloseSocket();
    if (m_file != nullptr)
        std::fclose(m_file);
    if (m_ring)
        m_ring->Destroy();
    m_ring.reset();
    if (m_started && m_printPro)
        m_printPro->EndPrintProcesss();
    m_printPro.reset();
}

bool tcpthread::Aborted() const
{
    return EkCmdSender::IsShutAllSendCmd() || (m_owner != nullptr && m_owner->IsStopRequested());
}

uint8_t* tcpthread::WaitLineBuffer(bool takeInMeanwhile)
{
    for (;;) {
        if (Aborted())
            return nullptr;
        int64_t unused = 0;
        uint8_t* buffer = nullptr;
        if (Bandweave_TryGetAInputLineBuffer(&unused, &buffer) && buffer != nullptr)
            return buffer;
        // The library has no room yet. While streaming, what has arrived
        // meanwhile goes into the ring, so the sender is not held while the
        // library works; otherwise ask again at once, only letting the board
        // threads that make room run first.
        if (!takeInMeanwhile || m_senderDone || m_ring->Used() >= rip::kReceiveUntil || !m_client.HasPendingData())
            std::this_thread::yield();
        else
            ReceiveIntoRing();
    }
}

void tcpthread::ApplyWhiteTile(uint8_t* line, int64_t lineNumber) const
{
    if (m_whiteTile == nullptr)
        return;
    const int colors = static_cast<int>(m_whiteChannel.size());
    const int channel = static_cast<int>(lineNumber % colors);
    if (!m_whiteChannel[static_cast<std::size_t>(channel)])
        return;
    EkInkTiles::ApplyTile(line, m_layout.lineLength, *m_whiteTile, lineNumber / colors);
}

void tcpthread::PlaceLine(uint8_t* out, const uint8_t* source, int64_t lineNumber) const
{
    if (m_layout.copiesAcross > 1) {
        // Each copy across is the received line, as many pixels as it holds
        // (at most W), padX pixels after the one before, as the print task
        // lays out its copies.
        const int64_t runPixels = std::min<int64_t>(m_layout.width, 4 * static_cast<int64_t>(m_layout.bytesPerLine));
        const int64_t stride = runPixels + m_layout.padX;
        for (int64_t j = 0; j < m_layout.copiesAcross; ++j)
            EkPrintTask::CopyPixelRun(out, source, runPixels, j * stride, 1, false);
    } else if (out != source) {
        std::memcpy(out, source, m_layout.bytesPerLine);
    }
    ApplyWhiteTile(out, lineNumber);
}

bool tcpthread::ReadHead(int& jsonSize, char* json)
{
    char area[rip::kHeadAreaSize] = {};
    const int boardId = GetTempParamInt("tmp.board.id");
    rip::HeadFault headFault = rip::HeadFault::None;
    if (rip::ReadStreamHead(m_client, area, boardId, [this] { return Aborted(); }, &headFault) < 0) {
        // A stop ends the connection on the operator's word; a peer that
        // sent nothing at all (a RIP looking whether the printer is there)
        // brought no stream to refuse.
        if (headFault == rip::HeadFault::Stopped || headFault == rip::HeadFault::NoBytes) {
            qDebug("RIP connection ended before a stream: %s", rip::toString(headFault));
            return false;
        }
        qWarning("RIP stream refused: %s", rip::toString(headFault));
        if (m_owner != nullptr)
            m_owner->ReportRefused(headFault == rip::HeadFault::Cut ? RipDataThread::tr("数据头不完整")
                                                                    : RipDataThread::tr("数据头不正确"));
        return false;
    }
    if (!m_printPro->InitPattern(area, jsonSize, json)) {
        qWarning("RIP stream refused: a head of a kind this printer does not read (%02x %02x %02x %02x)",
                 unsigned(static_cast<unsigned char>(area[0])), unsigned(static_cast<unsigned char>(area[1])),
                 unsigned(static_cast<unsigned char>(area[2])), unsigned(static_cast<unsigned char>(area[3])));
        if (m_owner != nullptr)
            m_owner->ReportRefused(RipDataThread::tr("数据头不正确"));
        return false;
    }
    const rip::GeometryFault fault = rip::CheckStreamGeometry(*m_printPro->GetJobProperty());
    if (fault != rip::GeometryFault::None) {
        qWarning("RIP stream refused: %s", rip::toString(fault));
        if (m_owner != nullptr)
            m_owner->ReportRefused(RipDataThread::tr("数据头不正确"));
        return false;
    }
    return true;
}

void tcpthread::Main(RipDataThread* owner)
{
    m_owner = owner;
    // A stream beside another job (a pattern, say) could never start its own
    // print; it must not touch what that job runs on either: the abort flag
    // an operator may just have set, the current header and the job base
    // property, all class-wide. So nothing is touched before the engine is
    // claimed, in one step with the check that no other job holds it: the
    // receiver did so at the accept, and making the process with the claim.
    if (!m_printPro) {
        qWarning("RIP connection refused: another print process is running");
        return;
    }
    // Whatever refuses the stream's job from here on names it so.
    EkPrintPro::SetJobName(RipDataThread::tr("Rip数据").toStdString());
    EkCmdSender::ClearShutAllSendCmd();
    m_file = std::fopen(plat::mapDrivePath(kRipStreamFile).c_str(), "wb");
    if (m_file == nullptr)
        KeptRasterFailed("cannot be created", errno);
    m_received = 0;
    m_linesFed = 0;
    if (!m_ring || Aborted())
        return;

    // ---- the head ----
    char json[kPrnJsonBufferSize] = {};
    int jsonSize = 0;
    if (!ReadHead(jsonSize, json))
        return;
    EkMTPrintJobProperty* job = m_printPro->GetJobProperty();
    if (owner == nullptr || !emit owner->CheckPrnDpi(static_cast<int>(job->XDPI), static_cast<int>(job->YDPI)))
        return;
    if (Aborted())
        return;
    if (!EkPrintPro::UpdateBaseJobPro(jsonSize, json)) {
        qWarning("RIP stream refused: job offset out of range");
        if (m_owner != nullptr)
            m_owner->ReportRefused(RipDataThread::tr("打印位置超出范围"));
        return;
    }
    EkPrintPro::GetJobBaseProperty(m_base);

    // ---- white channels ----
    const int colors = job->Colors;
    std::vector<int> white;
    std::vector<int> gloss; // not reduced on this path
    GetRipChannelLists(GetParamInt("print.config"), colors, white, gloss);
    m_whiteChannel.assign(static_cast<std::size_t>(colors), false);
    for (int c : white) {
        if (c < colors)
            m_whiteChannel[static_cast<std::size_t>(c)] = true;
    }
    if (colors >= 5) {
        const int percent = GetParamInt("print.inkPercent.white");
        const EkInkTiles::Tile* tile = EkInkTiles::Find(EkInkTiles::ReceiverTable(), percent);
        if (tile != nullptr) {
            qDebug("print.inkPercent.white = %d", percent);
            m_whiteTile = tile;
        } else if (percent > 0) {
            qWarning("print.inkPercent.white = %d, not found table", percent);
        }
    }

    // ---- layout ----
    const rip::GeometryFault fault = rip::PlanLayout(*job, m_base, m_layout);
    if (fault != rip::GeometryFault::None) {
        qWarning("RIP stream refused: %s", rip::toString(fault));
        if (m_owner != nullptr)
            m_owner->ReportRefused(RipDataThread::tr("数据头不正确"));
        return;
    }
    m_line.assign(m_layout.bytesPerLine, 0);
    m_streamLines = static_cast<int64_t>(colors) * static_cast<int64_t>(m_layout.height);
    job->BytesPerLine = m_layout.lineLength;
    job->Width = m_layout.jobWidth;
    job->Height = m_layout.jobHeight;

    // ---- the print process ----
    if (!m_printPro->InitProgress(false))
        return;
    m_started = true;
    qDebug("Prn Line count = %d", colors * static_cast<int>(m_layout.height));
    qDebug("Prn Line BytesPerLine = %d", static_cast<int>(m_layout.bytesPerLine));
    qDebug("Prn Line Height = %d", static_cast<int>(m_layout.height));
    qDebug("Prn Line Width = %d", static_cast<int>(m_layout.width));
    qDebug("Prn Line Colors = %d", colors);

    const StreamEnd end = Stream();
    if (end == StreamEnd::Cut) {
        // Not the stream's end: what arrived whole is printed, but the job
        // is not done, so it is neither reported received nor copied.
        qWarning("RIP stream cut before its end: %lld bytes received, %lld lines fed, no further copies",
                 static_cast<long long>(m_received), static_cast<long long>(m_linesFed));
        return;
    }

    std::cout << "Recv Done" << std::endl;
    std::cout << "client = " << m_client.sock << std::endl;
    qDebug("Recv Done Count = %d filesize = %d ", 0, static_cast<int>(m_received));

    // ---- further copies from the kept raster ----
    // An aborted stream makes no copies.
    if (end != StreamEnd::Finished)
        return;
    std::unique_ptr<FILE, FileCloser> file = ReopenKeptRaster();
    if (FurtherCopies() == 0)
        return;
    // The streamed copy has printed; the others would come from a raster
    // that is not whole (blank where it is missing), so none of them is
    // printed and the operator hears why.
    if (!file) {
        qWarning("RIP stream: %d further copies not printed, '%s' does not hold the raster", FurtherCopies(),
                 kRipStreamFile);
        RipDataThread::TellCopiesNotPrinted(FurtherCopies());
        return;
    }
    if (m_base.Repeat == 0)
        RepeatAsJobs(file.get());
    else if (m_base.Repeat == 1)
        RepeatInJob(file.get());
}

int tcpthread::FurtherCopies() const
{
    int copies = 0;
    if (m_base.Repeat == 0)
        copies = m_base.VerticalCount;
    else if (m_base.Repeat == 1)
        copies = m_layout.copiesDown;
    return copies > 1 ? copies - 1 : 0;
}

void tcpthread::KeptRasterFailed(const char* what, int error)
{
    if (!m_fileFailed)
        qWarning("RIP stream: '%s' %s: %s; no further copies from it", kRipStreamFile, what, std::strerror(error));
    m_fileFailed = true;
}

std::unique_ptr<FILE, tcpthread::FileCloser> tcpthread::ReopenKeptRaster()
{
    if (m_file == nullptr || m_fileFailed)
        return nullptr;
    // What stdio still buffers reaches the disk only here: a full disk
    // shows at the close.
    FILE* written = m_file;
    m_file = nullptr;
    if (std::fclose(written) != 0) {
        KeptRasterFailed("could not be written to its end", errno);
        return nullptr;
    }
    std::unique_ptr<FILE, FileCloser> file(std::fopen(plat::mapDrivePath(kRipStreamFile).c_str(), "rb"));
    if (!file) {
        KeptRasterFailed("cannot be read back", errno);
        return nullptr;
    }
    // Every byte received must be there to read again.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0)
        size = std::ftell(file.get());
    if (size != static_cast<long>(m_received) || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        if (!m_fileFailed)
            qWarning("RIP stream: '%s' holds %ld of %lld bytes received; no further copies from it", kRipStreamFile,
                     size, static_cast<long long>(m_received));
        m_fileFailed = true;
        return nullptr;
    }
    return file;
}

void tcpthread::ReceiveIntoRing()
{
    // One receive lands straight in the ring, as much as has arrived up to
    // a piece: no copy on the way, and one receive for many lines.
    uint32_t room = 0;
    uint8_t* at = m_ring->WritableSpan(room);
    if (room == 0)
        return; // a full ring is fed first; a receive of nothing would read as the sender's end
    const int n = m_client.Recv(reinterpret_cast<char*>(at), static_cast<int>(std::min(room, rip::kReceivePiece)),
                                [this] { return Aborted(); });
    if (n <= 0) {
        // A sender cut for its silence has not finished its stream.
        m_senderCut = n == XTcp::kRecvCut;
        m_senderDone = true;
        return;
    }
    m_received += n;
    if (m_file != nullptr && std::fwrite(at, 1, static_cast<std::size_t>(n), m_file) != static_cast<std::size_t>(n)) {
        const int error = errno;
        std::cout << "fwrit error\n";
        std::fclose(m_file);
        m_file = nullptr;
        KeptRasterFailed("could not be written", error);
    }
    m_ring->CommitWrite(static_cast<uint32_t>(n));
}

tcpthread::StreamEnd tcpthread::Stream()
{
    const uint32_t bpl = m_layout.bytesPerLine;
    for (;;) {
        while (!Aborted() && !m_senderDone && m_ring->Used() < rip::kReceiveUntil) {
            // A sender that pauses gets its whole lines fed meanwhile.
            if (m_ring->Used() >= bpl && !m_client.HasPendingData())
                break;
            ReceiveIntoRing();
        }
        if (Aborted()) {
            qDebug("ReadSwathProc End");
            return StreamEnd::Aborted;
        }
        // A partial last line is dropped.
        if (m_senderDone && m_ring->Used() < bpl)
            return m_senderCut ? StreamEnd::Cut : StreamEnd::Finished;
        while (m_ring->Used() >= bpl) {
            uint8_t* line = WaitLineBuffer(true);
            if (line == nullptr) {
                qDebug("ReadSwathProc End");
                return StreamEnd::Aborted;
            }
            if (m_layout.copiesAcross > 1) {
                m_ring->Read(m_line.data(), bpl);
                PlaceLine(line, m_line.data(), m_linesFed);
            } else {
                m_ring->Read(line, bpl);
                PlaceLine(line, line, m_linesFed);
            }
            ++m_linesFed;
            if (m_owner != nullptr && m_streamLines > 0)
                m_owner->SetProgress(static_cast<int>(std::min<int64_t>(m_linesFed, m_streamLines) * 100 / m_streamLines));
        }
    }
}

void tcpthread::ReadKeptLine(FILE* file, int64_t lineNumber, uint8_t* line)
{
    // Only the lines the stream fed whole are read again, so every copy
    // carries exactly the lines of the first.
    if (lineNumber >= m_linesFed)
        return;
    if (std::fread(m_line.data(), 1, m_layout.bytesPerLine, file) != m_layout.bytesPerLine)
        return;
    PlaceLine(line, m_line.data(), lineNumber);
}

void tcpthread::RepeatAsJobs(FILE* file)
{
    const int copies = m_base.VerticalCount;
    if (copies < 2)
        return;
    m_printPro->EndPrintProcesss();
    m_started = false;
    for (int copy = 2; copy <= copies; ++copy) {
        if (std::fseek(file, 0, SEEK_SET) != 0)
            qDebug("fseek SEEK_SET error");
        if (!m_printPro->InitProgress(false))
            return;
        m_started = true;
        if (Aborted()) {
            qDebug("ReadSwathProc End");
            m_printPro->EndPrintProcesss();
            m_started = false;
            return;
        }
        for (int64_t k = 0; k < m_linesFed; ++k) {
            uint8_t* line = WaitLineBuffer();
            if (line == nullptr)
                break;
            ReadKeptLine(file, k, line);
        }
        // The last job ends with the connection.
        if (copy < copies) {
            m_printPro->EndPrintProcesss();
            m_started = false;
        }
    }
}

void tcpthread::RepeatInJob(FILE* file)
{
    const int colors = static_cast<int>(m_whiteChannel.size());
    const uint32_t h = m_layout.height;
    const uint32_t p = m_layout.copyLines;
    const int copies = m_layout.copiesDown;

    // The spacing after the streamed copy.
    if (copies > 1) {
        for (int64_t k = 0; k < static_cast<int64_t>(p - h) * colors; ++k) {
            if (WaitLineBuffer() == nullptr)
                return;
        }
    }
    for (int copy = 2; copy <= copies; ++copy) {
        if (std::fseek(file, 0, SEEK_SET) != 0)
            qDebug("fseek SEEK_SET error");
        if (Aborted()) {
            qDebug("print iVerticalCount: %d break", copy);
            return;
        }
        const uint32_t lines = copy == copies ? h : p;
        for (uint32_t i = 0; i < lines; ++i) {
            if (Aborted()) {
                qDebug("print line: %d break", static_cast<int>(i));
                break;
            }
            for (int c = 0; c < colors; ++c) {
                uint8_t* line = WaitLineBuffer();
                if (line == nullptr)
                    break;
                if (i < h)
                    ReadKeptLine(file, static_cast<int64_t>(i) * colors + c, line);
            }
        }
    }
}
