// The RIP receiver's throughput: the ring buffer against plain copies, and
// a whole stream over loopback through the receiver into the scriptable
// pass/format library (lines taken, not kept) against a bare loopback drain
// that writes the same bytes to a file, in the same run; also from the
// moment the receiver's print process had started, as that start comes
// before the first line is read.
//
//   bench_rip [megabytes] [bytesPerLine]
//
// No targets: exit status 0, or 2 when it cannot run.
#include "FakeBandweave.h"
#include "RingBuffer.h"
#include "RipDataThread.h"
#include "RipStreamHead.h"

#include "../common/BenchLog.h"

#include "EkBandweave.h"
#include "EkParaSetter.h"
#include "EkParam.h"
#include "EkParamAccess.h"
#include "EkParamMgr.h"

#include <QCoreApplication>
#include <QVariant>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

void DefineParam(const std::string& uid, const QVariant& value)
{
    auto param = std::make_unique<EkParam>(uid, uid, std::string(), value);
    param->m_boxIndex = 0;
    param->AddObserver(&g_paramMgr, &EkParamMgr::OnParamValueChanged);
    g_paramMgr.GetBoxParams(0)[uid] = std::move(param);
}

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A print environment in a fresh working folder: any print configuration
// leads to the shipped 720 dpi image mode.
bool PreparePrinting(const std::string& folder)
{
    std::filesystem::create_directories(folder + "/json/printmode/720");
    std::filesystem::current_path(folder);
    std::filesystem::copy_file(SHIPPED_PRINT_MODE, "json/printmode/720/img.json",
                               std::filesystem::copy_options::overwrite_existing);
    std::string modes;
    for (int i = 0; i < 16; ++i)
        modes += std::string(i ? "," : "") + R"([[{"printModeName": "b", "printModeImg": "json\\printmode\\720\\img.json",
                   "printModePattern": "json\\printmode\\720\\img.json"}], []])";
    WriteFile("json/para.json", R"({"PrintPara": {"defaultYdpi": 300, "printModes": [)" + modes + "]}}");
    WriteFile("json/para_dpi.json", R"([{"xDpi": 720, "printPath": "720"}])");
    DefineParam("print.config", QVariant(3));
    DefineParam("print.resolution", QVariant(0));
    DefineParam("curr.board.head.count", QVariant(2));
    DefineParam("adv.ink.orders", QVariant(QByteArray(24, '\0')));
    DefineParam("align.step.dir", QVariant(QByteArray(8, '\0')));
    DefineParam("align.step.base", QVariant(QByteArray("\xe8\x03\x00\x00", 4)));
    SetTempParamValue("debug.flag.no-board", QVariant(1));
    return EkParaSetter::GetInstance()->Load();
}

std::string Head(uint32_t bpl, uint32_t rows, uint16_t colors)
{
    std::string head(48, '\0');
    auto put32 = [&](std::size_t at, uint32_t v) { std::memcpy(&head[at], &v, 4); };
    put32(0, 0x5555);
    put32(4, 720);
    put32(8, 600);
    put32(12, bpl);
    put32(16, rows);
    put32(20, bpl * 4);
    const uint16_t c = colors;
    std::memcpy(&head[28], &c, 2);
    return head;
}

int Connect(uint16_t port)
{
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

void SendAll(int sock, const std::string& head, const std::vector<char>& chunk, uint64_t total)
{
    ::send(sock, head.data(), head.size(), MSG_NOSIGNAL);
    for (uint64_t sent = 0; sent < total;) {
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(chunk.size(), total - sent));
        const ssize_t r = ::send(sock, chunk.data(), n, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        sent += static_cast<uint64_t>(r);
    }
    ::shutdown(sock, SHUT_WR);
}

// The bare drain: accept, receive pieces as large as the receiver's into one
// buffer and write them to a file.
double DrainSeconds(const std::string& head, const std::vector<char>& chunk, uint64_t total)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(server, 1);
    ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &length);
    const auto start = Clock::now();
    std::thread sender([&] {
        const int sock = Connect(ntohs(addr.sin_port));
        SendAll(sock, head, chunk, total);
        char byte;
        ::recv(sock, &byte, 1, 0);
        ::close(sock);
    });
    const int client = ::accept(server, nullptr, nullptr);
    std::vector<char> piece(rip::kReceivePiece);
    FILE* file = std::fopen("drain.prt", "wb");
    ssize_t n;
    while ((n = ::recv(client, piece.data(), piece.size(), 0)) > 0)
        std::fwrite(piece.data(), 1, static_cast<std::size_t>(n), file);
    std::fclose(file);
    ::close(client);
    sender.join();
    ::close(server);
    return Seconds(start);
}

// When the receiver last had its print process started: the record made and
// the library started before the first line is read.
std::atomic<double> g_printStartedAt{0};
const Clock::time_point g_programStart = Clock::now();
// Notes the print process's start from its log, which otherwise stays off
// the figures.
void NoteStart(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Prn Line count")))
        g_printStartedAt = Seconds(g_programStart);
    bench::keepLogOffFigures(type, context, text);
}

// Seconds until the stream was served; `started` gets the seconds until its
// print process had started.
double ReceiverSeconds(RipDataThread& receiver, const std::string& head, const std::vector<char>& chunk,
                       uint64_t total, double& started)
{
    g_printStartedAt = 0;
    const double at = Seconds(g_programStart);
    const auto start = Clock::now();
    const int sock = Connect(receiver.ListeningPort());
    SendAll(sock, head, chunk, total);
    char byte;
    ::recv(sock, &byte, 1, 0); // the receiver closes once the job has ended
    ::close(sock);
    while (receiver.IsWorking())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    started = g_printStartedAt.load() - at;
    return Seconds(start);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(NoteStart);
    const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
    const uint32_t bpl = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 10000;
    const uint16_t colors = 6;
    const uint64_t lines = megabytes * 1024 * 1024 / bpl;
    const uint32_t rows = static_cast<uint32_t>(lines / colors);
    const uint64_t total = static_cast<uint64_t>(rows) * colors * bpl;

    // ---- the ring buffer ----
    {
        auto ring = RingBuffer::Create(0x1E00000);
        std::vector<uint8_t> in(bpl, 0x5a), out(bpl), copy(0x1E00000);
        const uint64_t rounds = total / bpl;
        // Both run over memory already touched once.
        for (uint32_t i = 0; i + bpl <= ring->Capacity(); i += bpl) {
            ring->Write(in.data(), bpl);
            ring->Read(out.data(), bpl);
        }
        auto start = Clock::now();
        for (uint64_t i = 0; i < rounds; ++i) {
            ring->Write(in.data(), bpl);
            ring->Read(out.data(), bpl);
        }
        const double ringSec = Seconds(start);
        start = Clock::now();
        std::size_t at = 0;
        for (uint64_t i = 0; i < rounds; ++i) {
            if (at + bpl > copy.size())
                at = 0;
            std::memcpy(copy.data() + at, in.data(), bpl);
            std::memcpy(out.data(), copy.data() + at, bpl);
            at += bpl;
        }
        const double copySec = Seconds(start);
        if (out[0] != copy[at - bpl]) // keeps the copies from being dropped
            std::printf(" ");
        std::printf("ring buffer   %8.0f MB/s   two memcpy %8.0f MB/s   (%u-byte lines)\n", total / ringSec / 1e6,
                    total / copySec / 1e6, bpl);
    }

    // ---- whole streams ----
    const std::string folder = std::filesystem::temp_directory_path() / ("bench_rip-" + std::to_string(::getpid()));
    if (!PreparePrinting(folder)) {
        std::fprintf(stderr, "bench_rip: print environment not ready\n");
        return 2;
    }
    InitBandweaveLibrary(FAKE_BANDWEAVE_LIBRARY);
    FakeBandweave_Reset();
    FakeBandweave_SetDiscard(true);
    FakeBandweave_SetLineBytes(bpl);

    const std::string head = Head(bpl, rows, colors);
    std::vector<char> chunk(1 << 16);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 31);

    // The receiver tells of its sockets and streams on std::cout, the
    // console's own output; the figures go through stdio.
    std::streambuf* const console = std::cout.rdbuf(nullptr);
    RipDataThread receiver;
    QObject::connect(&receiver, &RipDataThread::CheckPrnDpi, [](int, int) { return true; });
    receiver.SetPort(0);
    receiver.start();
    while (receiver.ListeningPort() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    const double drain = DrainSeconds(head, chunk, total);
    double started = 0;
    const double served = ReceiverSeconds(receiver, head, chunk, total, started);
    double load[1] = {0};
    getloadavg(load, 1);
    std::printf("loopback drain %7.0f MB/s   receiver %7.0f MB/s = %.1f %% of the drain   (%llu MB, %d lines fed; "
                "load average %.2f)\n",
                total / drain / 1e6, total / served / 1e6, 100 * drain / served,
                static_cast<unsigned long long>(total >> 20), FakeBandweave_InputLineCount(), load[0]);
    std::printf("  its print process started %.3f s after the connection; from then on %.0f MB/s = %.1f %% of "
                "the drain\n",
                started, total / (served - started) / 1e6, 100 * drain / (served - started));
    receiver.StopAndWait();
    std::cout.clear();
    std::cout.rdbuf(console);
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 0;
}
