// The command link as the print engine and the heartbeat use it: swaths sent
// through the command sender's own path (CMD_SwathCreateSingle: swath
// command in write mode 1, its data in mode 2, the board's reply) to one and
// to two simulated boards, and command round trips on one link against a
// bare UDP echo over the same veth path. Host and boards sit in a private lab
// (one host adapter, boards on one segment, MTU 1500); nothing leaves it.
// Needs root (raw sockets, namespaces).
//
//   bench_cmd [--total-mb N] [--swath-kb N] [--speed MBIT] [--round-trips N] [--smoke]
//
// --total-mb is the data sent to each board in each phase; every link is
// paced at --speed (the link's own limiter). Reports, in one run: the paced
// payload rate per link, the payload rate reached with one board and with
// two boards at once (and its share of the paced rate of the links in use),
// whether every swath byte arrived as sent, and command round trips per
// second against UDP echoes per second. Targets: swaths at 90 % of the
// paced rate with one and with two boards, the pause each swath command
// waits by design (20 ms) apart, as the link cannot shorten it; round trips
// at half the echo's.
// Exit status as every benchmark's (common/BenchTargets.h): 1 data lost or
// a command failed, 2 cannot run, 3 a target missed.

#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "common/BenchTargets.h"
#include "common/TwoBoardLab.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "ethwire/BoardInfoProbe.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPacing.h"
#include "netns/NetnsLab.h"
#include "platform/ByteOrder.h"

#include <QString>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr double kSwathTarget = 0.90;
// The pause before every swath command, a designed wait of the command
// sender (seconds): judged apart from the link's rate.
constexpr double kSwathPause = 0.020;
constexpr double kRoundTripTarget = 0.50;
constexpr double kMB = 1e6;
constexpr int kBuffersPerBoard = 2; // swath i carries buffer i % 2
constexpr std::uint16_t kEchoPort = 47001;

Bytes makeData(std::size_t n, unsigned seed)
{
    Bytes v(n);
    std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = std::uint8_t(x >> 24);
    }
    return v;
}

// The printer board model that also answers the search's board-information
// probe, and compares every swath's data with what the sender sent instead
// of keeping it.
class BenchBoard : public testkit::PrinterBoardModel {
public:
    explicit BenchBoard(const std::vector<Bytes>* expected) : m_expected(expected) {}

    std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override
    {
        if (ethwire::isBoardInfoQuery(command.bytes.data(), command.bytes.size()))
            return boardInfoReply();
        return PrinterBoardModel::onCommand(command);
    }

    std::vector<std::uint8_t> onSwathDataComplete(const testkit::SimMessage& command, const Bytes& data) override
    {
        // Value 2 of item 1, the swath counter: item 1's payload starts at
        // frame offset 24.
        const std::uint32_t counter = command.bytes.size() >= 32 ? plat::loadLe32(command.bytes.data() + 28) : 0;
        const Bytes& expected = (*m_expected)[counter % kBuffersPerBoard];
        if (data.size() == expected.size() && std::memcmp(data.data(), expected.data(), data.size()) == 0)
            m_good += data.size();
        else
            ++m_wrong;
        return PrinterBoardModel::onSwathDataComplete(command, {});
    }

    std::uint64_t goodBytes() const { return m_good.load(); }
    std::uint64_t wrongSwaths() const { return m_wrong.load(); }

private:
    const std::vector<Bytes>* m_expected;
    std::atomic<std::uint64_t> m_good{0};
    std::atomic<std::uint64_t> m_wrong{0};
};

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The sender logs every swath at debug level; a console writes that to
    // its log file, here it would only measure the terminal.
    if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

bool parsePositive(const char* text, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_cmd [--total-mb N] [--swath-kb N] [--speed MBIT] [--round-trips N] [--smoke]\n");
    return 2;
}

struct PhaseResult {
    double seconds = 0;
    std::uint64_t bytes = 0;
    bool commandsOk = true;
};

// Sends `swaths` swaths to each board in `boards` at once, one thread per
// board as the print engine's swath threads do.
PhaseResult sendSwaths(const std::vector<int>& boards, std::uint64_t swaths, const std::vector<std::vector<Bytes>>& data,
                       const std::string& hostNs, std::vector<std::unique_ptr<testkit::BoardSim>>& sims)
{
    PhaseResult result;
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    const auto started = Clock::now();
    for (int b : boards)
        threads.emplace_back([&, b] {
            testkit::NetnsScope scope(hostNs);
            for (std::uint64_t i = 0; i < swaths && ok.load(); ++i) {
                const Bytes& d = data[std::size_t(b)][i % kBuffersPerBoard];
                EkCmdSender::Swath_info s;
                const std::uint8_t device[6] = {0, 1, 2, 3, 4, 5};
                std::memcpy(s.deviceId, device, 6);
                s.swathCounter = std::uint32_t(i);
                s.dataLength = d.size();
                s.bufferLength = d.size();
                s.data = d.data();
                if (!EkCmdSender::CMD_SwathCreateSingle(b, s))
                    ok = false;
                // The simulator's record keeps every transfer's bytes.
                sims[std::size_t(b)]->clearRecord();
            }
        });
    for (auto& t : threads)
        t.join();
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.bytes = std::uint64_t(boards.size()) * swaths * data[0][0].size();
    result.commandsOk = ok.load();
    return result;
}

// A datagram echo in the board's namespace on its address.
class UdpEcho {
public:
    UdpEcho(const testkit::NetnsLab& lab, const testkit::LabAdapter& board)
    {
        m_fd = lab.openSocket(board.netns, AF_INET, SOCK_DGRAM, 0);
        if (m_fd < 0)
            return;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(kEchoPort);
        a.sin_addr.s_addr = board.ip;
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            close(m_fd);
            m_fd = -1;
            return;
        }
        m_thread = std::thread([this] {
            char buf[2048];
            while (!m_stop.load()) {
                pollfd p{m_fd, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0)
                    continue;
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
                if (n > 0)
                    sendto(m_fd, buf, std::size_t(n), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
        });
    }
    ~UdpEcho()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// CPU time used so far, in microseconds: by the calling thread, and by the
// whole process (the link's threads and the simulated boards run in it too).
struct CpuUse {
    double thread = 0;
    double process = 0;
};

CpuUse cpuUse()
{
    const auto micros = [](const rusage& u) {
        return 1e6 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    rusage self{};
    rusage all{};
    getrusage(RUSAGE_THREAD, &self);
    getrusage(RUSAGE_SELF, &all);
    return CpuUse{micros(self), micros(all)};
}

// Round trips per second of a 64-byte datagram to the echo; 0 on failure.
double echoRate(std::uint32_t boardIp, unsigned long count)
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kEchoPort);
    to.sin_addr.s_addr = boardIp;
    char out[64] = {1};
    char in[2048];
    unsigned long done = 0;
    const auto started = Clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        if (sendto(fd, out, sizeof out, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) != ssize_t(sizeof out))
            break;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0 || recv(fd, in, sizeof in, 0) <= 0)
            break;
        ++done;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(fd);
    return done == count ? double(done) / seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long totalMb = 64;
    unsigned long swathKb = 8192;
    unsigned long speedMbit = 1000;
    unsigned long roundTrips = 2000;
    bench::Targets targets(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long* target = arg == "--total-mb" ? &totalMb
            : arg == "--swath-kb"                  ? &swathKb
            : arg == "--speed"                     ? &speedMbit
            : arg == "--round-trips"               ? &roundTrips
                                                   : nullptr;
        if (target == nullptr || i + 1 >= argc || !parsePositive(argv[++i], *target))
            return usage();
    }
    const std::uint64_t swathBytes = std::uint64_t(swathKb) * 1024;
    const std::uint64_t swaths = std::max<std::uint64_t>(1, (std::uint64_t(totalMb) << 20) / swathBytes);
    if (swathBytes > (64u << 20) || swathBytes > std::uint64_t(INT32_MAX)) {
        std::fprintf(stderr, "bench_cmd: a swath must be at most 64 MB\n");
        return 2;
    }

    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_cmd needs root (raw sockets in a private network namespace): %s\n", why.c_str());
        return 2;
    }
    const std::string network(NETWORK_LIBRARY);
    const std::wstring wide(network.begin(), network.end());
    InitNetworkLibrary(wide.c_str());
    if (!IsNetworkLibraryBound()) {
        std::fprintf(stderr, "bench_cmd: the network library did not load from %s\n", NETWORK_LIBRARY);
        return 2;
    }
    qInstallMessageHandler(quietDebug);
    // The search writes its board table below the drive folder.
    const std::string drives = (std::filesystem::temp_directory_path() / ("bench_cmd-" + std::to_string(getpid())))
                                   .string();
    std::filesystem::create_directories(drives + "/c/ekconfig");
    setenv("VANTREL_DRIVES", drives.c_str(), 1);

    std::vector<std::vector<Bytes>> data(2);
    for (int b = 0; b < 2; ++b)
        for (int k = 0; k < kBuffersPerBoard; ++k)
            data[std::size_t(b)].push_back(makeData(std::size_t(swathBytes), unsigned(10 * b + k)));
    std::vector<std::shared_ptr<BenchBoard>> models;
    for (int b = 0; b < 2; ++b)
        models.push_back(std::make_shared<BenchBoard>(&data[std::size_t(b)]));
    benchlab::TwoBoardLab lab;
    if (!benchlab::startTwoBoards("bench_cmd", models, std::size_t(swathBytes), lab))
        return 2;
    const testkit::BoardLan& lan = lab.lan;
    std::vector<std::unique_ptr<testkit::BoardSim>>& sims = lab.sims;

    int status = 0;
    {
        testkit::NetnsScope hostScope(lan.hostNs);
        if (!hostScope.ok()) {
            std::fprintf(stderr, "bench_cmd: cannot enter %s\n", lan.hostNs.c_str());
            return 2;
        }
        if (!benchlab::connectPaced("bench_cmd", speedMbit))
            return 2;

        const benchlab::Pacing pacing = benchlab::pacingOf(lab, speedMbit);
        const std::uint32_t mtu = pacing.mtu;
        const std::uint32_t payload = pacing.payload;
        const double paced = pacing.paced;
        std::printf("lab: host %s (MTU %u) -> boards %s, %s; %u payload bytes per fragment\n",
                    lan.host[0].ipText().c_str(), mtu, lan.boards[0].ipText().c_str(),
                    lan.boards[1].ipText().c_str(), payload);
        std::printf("each phase: %llu swaths of %llu bytes per board, links paced at %lu Mbit/s\n",
                    static_cast<unsigned long long>(swaths), static_cast<unsigned long long>(swathBytes), speedMbit);
        double load[1] = {0};
        if (getloadavg(load, 1) == 1)
            std::printf("machine: %u CPUs, load average %.2f\n", std::thread::hardware_concurrency(), load[0]);
        std::printf("paced rate per link: %.1f MB/s of payload\n", paced / kMB);
        std::fflush(stdout);

        const std::vector<std::vector<int>> phases = {{0}, {0, 1}};
        for (const auto& boards : phases) {
            const CpuUse before = cpuUse();
            const PhaseResult r = sendSwaths(boards, swaths, data, lan.hostNs, sims);
            const double cpuMs = (cpuUse().process - before.process) / 1e3;
            const double rate = double(r.bytes) / r.seconds;
            const double share = rate / (paced * double(boards.size()));
            // Each board's thread sends its swaths one after another, every
            // one after the designed pause: the time the link had is the
            // phase's time without them.
            const double designed = kSwathPause * double(swaths);
            const double linkSeconds = std::max(r.seconds - designed, 1e-9);
            const double linkShare = double(r.bytes) / linkSeconds / (paced * double(boards.size()));
            std::printf("%zu board%s: %.1f MB/s in %.3f s = %.1f %% of the paced rate of %zu link%s "
                        "(%.2f ms per swath and board; %.2f ms of CPU per MB, the simulated boards' included)%s\n",
                        boards.size(), boards.size() > 1 ? "s" : "", rate / kMB, r.seconds, 100 * share,
                        boards.size(), boards.size() > 1 ? "s" : "", 1e3 * r.seconds / double(swaths),
                        cpuMs / (double(r.bytes) / kMB), r.commandsOk ? "" : "; A SWATH FAILED");
            std::printf("    designed waits inside it: %.3f s (the pause of %.0f ms before each swath command); "
                        "without them %.1f %% of the paced rate\n",
                        designed, 1e3 * kSwathPause, 100 * linkShare);
            if (!r.commandsOk)
                status = 1;
            targets.judge(std::to_string(boards.size()) + " board" + (boards.size() > 1 ? "s" : "")
                              + ": swaths at 90 % of the paced rate, the designed waits apart",
                          linkShare >= kSwathTarget);
        }
        std::uint64_t good = 0;
        std::uint64_t wrong = 0;
        for (const auto& m : models) {
            good += m->goodBytes();
            wrong += m->wrongSwaths();
        }
        const std::uint64_t expected = 3 * swaths * swathBytes; // board 0 twice, board 1 once
        std::printf("data: %s (%llu of %llu bytes, %llu swaths wrong)\n",
                    good == expected && wrong == 0 ? "every byte arrived as sent" : "LOST OR CHANGED",
                    static_cast<unsigned long long>(good), static_cast<unsigned long long>(expected),
                    static_cast<unsigned long long>(wrong));
        if (good != expected || wrong != 0)
            status = 1;

        // Round trips: the heartbeat's printer-state query on board 0's
        // "para" link, against a bare datagram echo to the same board.
        unsigned long done = 0;
        const CpuUse cpuBefore = cpuUse();
        const auto started = Clock::now();
        for (unsigned long i = 0; i < roundTrips; ++i) {
            unsigned short printStatus = 0, word = 0;
            unsigned v[4] = {};
            if (!EkCmdSender::QueryPrinterState(&printStatus, &word, &v[0], &v[1], &v[2], &v[3], nullptr, 0))
                break;
            ++done;
        }
        const double cmdSeconds = std::chrono::duration<double>(Clock::now() - started).count();
        const CpuUse cpuAfter = cpuUse();
        const double cmdRate = done == roundTrips ? double(done) / cmdSeconds : 0;
        if (done != roundTrips)
            status = 1;
        // The same query as a bare write and read on the link handle,
        // without the sender: what the link itself takes per exchange.
        double linkRate = 0;
        {
            void* link = nullptr;
            E_CMDStateCode st = E_CMDState_NoError;
            std::uint8_t frame[CMD_FRAME_SIZE];
            std::uint8_t reply[CMD_FRAME_SIZE];
            std::uint32_t length = 0;
            if (EkCmdSender::FindLink(0, link, "para")
                && CMD_PrinterState_FillSend(&st, frame, CMD_FRAME_SIZE, 1, 0, nullptr, 0, &length)) {
                unsigned long n = 0;
                const auto t0 = Clock::now();
                for (; n < roundTrips; ++n) {
                    E_NetError err = E_NetErrNone;
                    if (!Net_IOCtl(link, &err, E_NetIOSetWriteMode, 0)
                        || Net_Write(link, &err, reinterpret_cast<const char*>(frame), length) != int(length)
                        || !Net_IOCtl(link, &err, E_NetIOSetWriteMode, 0)
                        || Net_Read(link, &err, reinterpret_cast<char*>(reply), CMD_FRAME_SIZE) <= 0)
                        break;
                }
                const double s = std::chrono::duration<double>(Clock::now() - t0).count();
                linkRate = n == roundTrips ? double(n) / s : 0;
            }
        }
        // Two steps of the sender's exchange on their own: the sequence
        // number (a machine-wide named lock per call) and emptying the
        // "para" link's receive buffer.
        double snMicros = 0;
        double cleanMicros = 0;
        {
            const auto t0 = Clock::now();
            for (unsigned long i = 0; i < roundTrips; ++i)
                GetNextCmdSn(0);
            snMicros = 1e6 * std::chrono::duration<double>(Clock::now() - t0).count() / double(roundTrips);
            void* link = nullptr;
            if (EkCmdSender::FindLink(0, link, "para")) {
                const auto t1 = Clock::now();
                for (unsigned long i = 0; i < roundTrips; ++i) {
                    E_NetError err = E_NetErrNone;
                    Net_IOCtl(link, &err, E_NetIOCleanRecvBuffer);
                }
                cleanMicros = 1e6 * std::chrono::duration<double>(Clock::now() - t1).count() / double(roundTrips);
            }
        }
        double echo = 0;
        {
            UdpEcho echoServer(*lan.lab, lan.boards[0]);
            if (echoServer.ok())
                echo = echoRate(lan.boards[0].ip, roundTrips);
        }
        std::printf("command round trips (printer state, one link): %.0f per second (%.1f us each)\n", cmdRate,
                    cmdRate > 0 ? 1e6 / cmdRate : 0.0);
        std::printf("the same exchange as bare network library calls: %.0f per second (%.1f us each)\n", linkRate,
                    linkRate > 0 ? 1e6 / linkRate : 0.0);
        std::printf("  of the sender's own steps: sequence number %.1f us, emptying the receive buffer %.1f us\n",
                    snMicros, cleanMicros);
        if (done > 0) {
            const double own = (cpuAfter.thread - cpuBefore.thread) / double(done);
            const double all = (cpuAfter.process - cpuBefore.process) / double(done);
            std::printf("  CPU per round trip: %.1f us in the calling thread, %.1f us in the link's other threads "
                        "and the simulated boards\n",
                        own, all - own);
        }
        std::printf("UDP echo over the same veth path: %.0f per second (%.1f us each)\n", echo,
                    echo > 0 ? 1e6 / echo : 0.0);
        const double rtShare = echo > 0 ? cmdRate / echo : 0;
        std::printf("command round trips = %.1f %% of the echo\n", 100 * rtShare);
        targets.judge("command round trips at half the echo's rate", rtShare >= kRoundTripTarget);
        std::printf("targets (swaths >= %.0f %% of paced besides the designed waits, round trips >= %.0f %% of "
                    "the echo): %s\n",
                    100 * kSwathTarget, 100 * kRoundTripTarget, targets.allMet() ? "met" : "MISSED");
        EkCmdSender::ReleaseAllAdapt();
    }
    for (auto& s : sims)
        s->stop();
    std::error_code ec;
    std::filesystem::remove_all(drives, ec);
    return targets.finish(status);
}
