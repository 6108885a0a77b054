// Bulk swath data through the raw-socket link to the simulated board, the way
// the print engine sends it: a swath command, its acknowledgement, then the
// swath's data on datagrams, swath after swath. Host and board sit in a
// private lab (one host adapter, one board, MTU 1500, a veth pair through a
// bridge); nothing leaves it. Needs root (raw sockets, namespaces).
//
//   bench_link [--total-mb N] [--swath-kb N] [--speed MBIT] [--unpaced] [--smoke]
//
// --unpaced sends with the limiter off, to see what the path itself carries
// (the ratio is still taken against the paced rate of --speed).
//
// Reports, in one run: the pacing rate the link computes for its configured
// speed, the payload rate reached, their ratio, the board's resend requests,
// CPU time per MB (the whole process, and the simulator's thread on its own)
// and whether every byte arrived as sent. Target: 95 % of the paced rate
// with no resend requests. Exit status as every benchmark's
// (common/BenchTargets.h): 1 data lost or changed (or a send failed), 2
// cannot run, 3 every byte arrived but the target was missed.

#include "common/BenchTargets.h"
#include "platform/ByteOrder.h"
#include "ethwire/CLinkwell2.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPacing.h"
#include "ethwire/LinkVocabulary.h"

#include "boardsim/BoardSim.h"
#include "netns/NetnsLab.h"

#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr double kTargetShare = 0.95;
constexpr std::size_t kSwathCommandSize = 64;
constexpr double kMB = 1e6; // rates and CPU per MB in decimal megabytes

// The board side: accepts every swath command and expects as much data as
// the command announces in its first eight bytes. It also notes the clock of
// the simulator's thread, the only thread that calls it.
class SwathBoardModel : public testkit::BoardModel {
public:
    std::vector<std::uint8_t> onCommand(const testkit::SimMessage&) override { return {}; }

    std::optional<ethwire::SwathAckStatus> onSwathCommand(const testkit::SimMessage&) override
    {
        if (!m_haveClock.load()) {
            clockid_t clock;
            if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                m_clock = clock;
                m_haveClock.store(true);
            }
        }
        return ethwire::SwathAckStatus::Accepted;
    }

    std::uint64_t expectedDataLength(const testkit::SimMessage& m) override
    {
        if (!m.swath || m.bytes.size() < 8)
            return 0;
        return std::uint64_t(plat::loadLe32(m.bytes.data()))
            | std::uint64_t(plat::loadLe32(m.bytes.data() + 4)) << 32;
    }

    // CPU seconds of the simulator's thread so far; -1 before its first swath.
    double simulatorCpuSeconds() const
    {
        timespec t{};
        if (!m_haveClock.load() || clock_gettime(m_clock, &t) != 0)
            return -1;
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    }

private:
    std::atomic<bool> m_haveClock{false};
    clockid_t m_clock{};
};

Bytes swathCommand(std::uint64_t dataLength, std::uint32_t index)
{
    Bytes c(kSwathCommandSize, 0);
    plat::storeLe32(c.data(), std::uint32_t(dataLength));
    plat::storeLe32(c.data() + 4, std::uint32_t(dataLength >> 32));
    plat::storeLe32(c.data() + 8, index);
    return c;
}

// Print data is not compressible noise, but nothing on this path looks at
// the bytes; a fast generator keeps set-up short.
void fill(Bytes& data)
{
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (auto& b : data) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        b = std::uint8_t(x >> 24);
    }
}

// What the board's record showed of the swaths so far.
struct Tally {
    std::uint64_t checked = 0; // swaths
    std::uint64_t transfers = 0;
    std::uint64_t arrived = 0; // bytes of swaths that arrived whole and unchanged
    std::uint64_t wrongSwaths = 0;
    std::uint64_t fragments = 0;
    std::uint64_t resends = 0;
    std::vector<std::string> violations;
};

// Checks the swath just sent in the board's record, in place, then empties
// the record, so that the board takes the next swath into memory it has used
// before, as a board with its own buffers does. A record of every swath
// would have the board's thread write each one into memory never touched
// before, which costs it more than receiving the data (milliseconds per MB
// on a virtual machine) and would be measured instead of the link.
void checkAndEmpty(testkit::BoardSim& sim, const std::uint8_t* sent, std::uint64_t length, Tally& tally)
{
    ++tally.checked;
    bool seen = false;
    sim.waitUntil([&](const testkit::SimRecord& r) {
        // The link returns once the board reported the transfer complete.
        if (r.transfers.empty() || !r.transfers.back().complete)
            return false;
        seen = true;
        const testkit::SimDataTransfer& t = r.transfers.back();
        tally.transfers += r.transfers.size();
        tally.fragments += t.fragments;
        tally.resends += r.counters.resendRequests;
        tally.violations.insert(tally.violations.end(), r.violations.begin(), r.violations.end());
        if (r.transfers.size() == 1 && t.bytes.size() == length && std::memcmp(t.bytes.data(), sent, length) == 0)
            tally.arrived += length;
        else
            ++tally.wrongSwaths;
        return true;
    }, 5000);
    if (!seen) {
        ++tally.wrongSwaths;
        const testkit::SimRecord r = sim.snapshot();
        tally.transfers += r.transfers.size();
        tally.resends += r.counters.resendRequests;
        tally.violations.insert(tally.violations.end(), r.violations.begin(), r.violations.end());
    }
    sim.clearRecord();
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
        + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

bool parsePositive(const char* text, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_link [--total-mb N] [--swath-kb N] [--speed MBIT] [--unpaced] [--smoke]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long totalMb = 256;
    unsigned long swathKb = 4096;
    unsigned long speedMbit = 1000;
    bool paced = true;
    bench::Targets targets(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--unpaced") {
            paced = false;
            continue;
        }
        unsigned long* target = arg == "--total-mb" ? &totalMb
            : arg == "--swath-kb"                  ? &swathKb
            : arg == "--speed"                     ? &speedMbit
                                                   : nullptr;
        if (target == nullptr || i + 1 >= argc || !parsePositive(argv[++i], *target))
            return usage();
    }
    const std::uint64_t swathBytes = std::uint64_t(swathKb) * 1024;
    const std::uint64_t totalBytes = std::uint64_t(totalMb) << 20;
    if (swathBytes > totalBytes || swathBytes > (64u << 20)) {
        std::fprintf(stderr, "bench_link: a swath must be at most the total and at most 64 MB\n");
        return 2;
    }

    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_link needs root (raw sockets of protocol 233 in a private network "
                             "namespace): %s\n", why.c_str());
        return 2;
    }

    testkit::BoardLan lan = testkit::makeBoardLan();
    if (!lan.lab || !lan.lab->ok()) {
        std::fprintf(stderr, "bench_link: no lab: %s\n", lan.lab ? lan.lab->error().c_str() : "not built");
        return 2;
    }
    testkit::NetnsScope hostScope(lan.hostNs);
    if (!hostScope.ok()) {
        std::fprintf(stderr, "bench_link: cannot enter %s\n", lan.hostNs.c_str());
        return 2;
    }
    const testkit::LabAdapter& host = lan.host[0];
    const testkit::LabAdapter& board = lan.boards[0];

    auto model = std::make_shared<SwathBoardModel>();
    testkit::BoardConfig config;
    config.netns = board.netns;
    config.capabilities = ethwire::kCapDataAcknowledged;
    config.model = model;
    config.maxDataBytes = std::size_t(swathBytes);
    // The raw-socket link alone is measured: a board that also took every
    // frame whole off a packet socket (for the packet-capture link) would
    // receive each datagram twice.
    config.speakCapture = false;
    testkit::BoardSim sim(config);
    if (!sim.start()) {
        std::fprintf(stderr, "bench_link: the simulator did not start: %s\n", sim.error().c_str());
        return 2;
    }

    std::unique_ptr<CLinkwell2> link(CLinkwell2::Create());
    if (!link || !link->Open(host.mac, board.mac, host.ip, board.ip, ethwire::kOpenTimeLimitMs)) {
        std::fprintf(stderr, "bench_link: the link did not open\n");
        return 2;
    }
    link->LimitSendSpeed(paced, int(speedMbit), false, int(speedMbit));

    const std::uint32_t mtu = CLinkwell2::CurrentMtu();
    const std::uint32_t payload = ethwire::fragmentPayloadForMtu(mtu);
    const std::uint64_t nanosPerFragment = ethwire::SendSpeedLimiter::nanosPerFragment(int(speedMbit), mtu);
    const double pacedRate = double(payload) * 1e9 / double(nanosPerFragment);

    Bytes data(totalBytes);
    fill(data);
    const std::uint64_t swaths = (totalBytes + swathBytes - 1) / swathBytes;

    std::printf("lab: host %s (%s, MTU %u) -> board %s; link MTU %u, %u payload bytes per fragment\n",
                host.ipText().c_str(), host.ifname.c_str(), host.mtu, board.ipText().c_str(), mtu, payload);
    std::printf("sending %llu swaths of up to %llu bytes, %llu bytes in all, limit %lu Mbit/s%s\n",
                static_cast<unsigned long long>(swaths), static_cast<unsigned long long>(swathBytes),
                static_cast<unsigned long long>(totalBytes), speedMbit, paced ? "" : " (limiter off)");
    // Both ends share this machine's CPUs: a busy machine shows in the rate.
    double load[1] = {0};
    if (getloadavg(load, 1) == 1)
        std::printf("machine: %u CPUs, load average %.2f\n", std::thread::hardware_concurrency(), load[0]);
    std::fflush(stdout);

    int status = 0;
    double dataSeconds = 0;
    // Checking the record between swaths is not the link's time or CPU.
    double checkSeconds = 0;
    double checkProcessCpu = 0;
    double checkSenderCpu = 0;
    double checkSimCpu = 0;
    Tally tally;
    const double processCpu0 = processCpuSeconds();
    const double senderCpu0 = threadCpuSeconds();
    double simCpu0 = -1;
    const auto started = Clock::now();
    for (std::uint64_t i = 0; i < swaths && status == 0; ++i) {
        const std::uint64_t offset = i * swathBytes;
        const std::uint64_t length = std::min(swathBytes, totalBytes - offset);
        const Bytes command = swathCommand(length, std::uint32_t(i));
        const int ack = link->SendSwathCMD(command.data(), int(command.size()), false);
        if (ack != 1) {
            std::fprintf(stderr, "bench_link: swath %llu: swath command answered %d\n",
                         static_cast<unsigned long long>(i), ack);
            status = 1;
            break;
        }
        if (i == 0)
            simCpu0 = model->simulatorCpuSeconds();
        const auto dataStarted = Clock::now();
        if (!link->SendSwathData(data.data() + offset, length)) {
            std::fprintf(stderr, "bench_link: swath %llu: the data send failed\n",
                         static_cast<unsigned long long>(i));
            status = 1;
        }
        const auto dataEnded = Clock::now();
        dataSeconds += std::chrono::duration<double>(dataEnded - dataStarted).count();

        const double processCpuBefore = processCpuSeconds();
        const double senderCpuBefore = threadCpuSeconds();
        const double simCpuBefore = model->simulatorCpuSeconds();
        checkAndEmpty(sim, data.data() + offset, length, tally);
        checkSeconds += std::chrono::duration<double>(Clock::now() - dataEnded).count();
        checkProcessCpu += processCpuSeconds() - processCpuBefore;
        checkSenderCpu += threadCpuSeconds() - senderCpuBefore;
        checkSimCpu += model->simulatorCpuSeconds() - simCpuBefore;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count() - checkSeconds;
    const double processCpu = processCpuSeconds() - processCpu0 - checkProcessCpu;
    const double senderCpu = threadCpuSeconds() - senderCpu0 - checkSenderCpu;
    const double simCpu = simCpu0 < 0 ? -1 : model->simulatorCpuSeconds() - simCpu0 - checkSimCpu;

    link->Close();
    const testkit::SimRecord record = sim.snapshot();
    sim.stop();
    tally.violations.insert(tally.violations.end(), record.violations.begin(), record.violations.end());

    const std::uint64_t arrived = tally.arrived;
    const std::uint64_t fragmentsTaken = tally.fragments;
    const std::uint64_t wrongSwaths = tally.wrongSwaths + (swaths - tally.checked); // and those never sent
    const bool allArrived = tally.transfers == swaths && wrongSwaths == 0 && arrived == totalBytes;
    const std::uint64_t resends = tally.resends + record.counters.resendRequests;

    const double rate = double(totalBytes) / seconds;
    const double dataRate = double(totalBytes) / dataSeconds;
    const double mb = double(totalBytes) / kMB;
    std::printf("\npaced rate (link's own pacing at %lu Mbit/s): %.1f MB/s of payload (%llu ns per %u-byte fragment)\n",
                speedMbit, pacedRate / kMB, static_cast<unsigned long long>(nanosPerFragment), payload);
    std::printf("achieved, swath commands included: %.1f MB/s in %.3f s = %.1f %% of paced\n", rate / kMB, seconds,
                100.0 * rate / pacedRate);
    std::printf("achieved, data sends alone:        %.1f MB/s in %.3f s = %.1f %% of paced\n", dataRate / kMB,
                dataSeconds, 100.0 * dataRate / pacedRate);
    std::printf("per swath: %.3f ms, of which %.3f ms swath command and acknowledgement; its data paced: %.3f ms\n",
                1e3 * seconds / double(swaths), 1e3 * (seconds - dataSeconds) / double(swaths),
                1e3 * double(totalBytes) / pacedRate / double(swaths));
    std::printf("resend requests from the board: %llu; data fragments it took: %llu; violations: %zu\n",
                static_cast<unsigned long long>(resends), static_cast<unsigned long long>(fragmentsTaken),
                tally.violations.size());
    std::printf("CPU per MB: process %.3f ms (user+sys %.3f s); sending thread %.3f ms; simulator thread ",
                1e3 * processCpu / mb, processCpu, 1e3 * senderCpu / mb);
    if (simCpu >= 0)
        std::printf("%.3f ms; process less simulator %.3f ms\n", 1e3 * simCpu / mb, 1e3 * (processCpu - simCpu) / mb);
    else
        std::printf("unknown\n");
    std::printf("  (on veth the board's kernel receive path runs inside the sender's sendto, partly as soft\n"
                "  interrupt time, which getrusage may leave out)\n");
    std::printf("data: %s (%llu of %llu bytes in %llu transfers, %llu swaths wrong or missing)\n",
                allArrived ? "every byte arrived as sent" : "LOST OR CHANGED",
                static_cast<unsigned long long>(arrived), static_cast<unsigned long long>(totalBytes),
                static_cast<unsigned long long>(tally.transfers), static_cast<unsigned long long>(wrongSwaths));
    for (std::size_t i = 0; i < tally.violations.size() && i < 5; ++i)
        std::printf("  violation: %s\n", tally.violations[i].c_str());

    const bool targetMet = targets.judge("95 % of the paced rate with no resend requests",
                                         rate >= kTargetShare * pacedRate && resends == 0);
    std::printf("target (>= %.0f %% of paced, no resend requests): %s\n", 100 * kTargetShare,
                targetMet ? "met" : "MISSED");
    return targets.finish(status != 0 || !allArrived || !tally.violations.empty() ? bench::kFailed : 0);
}
