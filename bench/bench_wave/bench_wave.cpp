// A waveform download the way the waveform panel sends it: a waveform set
// packed by pulseshape (a few hundred KB), cut into packets of command 105
// key 1 (512 data bytes each, the shorter last one numbered -1), each sent
// with wirecodec's request function through the command proxy, the main
// program's registered "plugin" send and receive (the sender's link, the
// network library, the raw-socket link) to a simulated board in a private
// lab, which checks the container at the end. Host and board sit in their
// own namespaces (MTU 1500); nothing leaves them. Needs root.
//
//   bench_wave [--strips N] [--downloads N] [--smoke]
//
// Reports, in one run:
// - the payload rate of the download and its share of the link's bare
//   round-trip bound: plain request/reply round trips of the same frame
//   sizes on the same "plugin" link (the sender's send and receive, no
//   wirecodec, no proxy), answered by the board at once; the bound is the
//   container's bytes over the sum of those round trips for its packets;
// - where the rest of an exchange goes: the same frames with the clean the
//   registered send does first, as waveform packets the board takes, and
//   through the command proxy;
// - the cost of wirecodec's per-frame logging with the info level off (a
//   message handler that drops it, as the console's logger does): the same
//   waveform packets with and without the request's and the reply's log
//   statements as wirecodec builds them; those statements timed alone
//   against the download's time per frame; and against wirecodec's whole
//   request in-process with a board that answers at once.
// The steps of each round are interleaved and rotated, and medians are
// reported, so that other work on the machine weighs on all of them alike.
// Targets: the logging below 5 % of an exchange, by either measure. Exit
// status as every benchmark's (bench/common/BenchTargets.h): 1 a download
// failed or arrived changed, 2 cannot run, 3 a target missed.

#include "EkCmdSender.h"
#include "EkNetworkLibrary.h"
#include "EkPluginCommands.h"

#include "panelhost/CommandProxy.h"
#include "wirecodec/CmdCore.h"

#include "PulseShapeFile.h"
#include "WaveReader.h"
#include "WaveWriter.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "netns/NetnsLab.h"

#include "../common/BenchLog.h"
#include "../common/BenchTargets.h"

#include <QByteArray>
#include <QLoggingCategory>
#include <QString>
#include <QtDebug>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr int kPacketData = 512;
constexpr std::uint16_t kWaveCmd = 105;
constexpr std::uint16_t kWaveKey = 1;
// A command index no board command uses: the bench board answers it at once
// with a result word, the shortest round trip the link offers.
constexpr std::uint16_t kBareCmd = 0xBE;
constexpr double kLogTarget = 0.05;
constexpr double kKB = 1e3;

double secondsSince(Clock::time_point t)
{
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// The printer board model, plus the bare command answered without the
// model's dispatch.
class BenchBoard : public testkit::PrinterBoardModel {
public:
    std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override
    {
        const Bytes& f = command.bytes;
        if (f.size() >= 24 && (f[2] | (f[3] << 8)) == kBareCmd) {
            Bytes reply(f.begin(), f.begin() + 24);
            reply[6] = 26;
            reply[7] = 0;
            reply[22] = 6; // item length with its head, status bits 0
            reply[23] = 0;
            reply.push_back(0);
            reply.push_back(0);
            return reply;
        }
        return PrinterBoardModel::onCommand(command);
    }
};

bool parsePositive(const char* text, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}

int usage()
{
    std::fprintf(stderr, "usage: bench_wave [--strips N] [--downloads N] [--smoke]\n");
    return 2;
}

// One set, one group, one type and `strips` strips, each with one channel of
// 16 node groups of 250 nodes: about 12 KB per strip.
QByteArray packedWaveSet(int strips)
{
    AFileWave file;
    file.setFileName(QStringLiteral("bench set"));
    file.setRemark(QStringLiteral("large"));
    file.setDataTime(1765584000);
    auto* set = new ASetWave(100, 100);
    set->setName(QStringLiteral("I3200 bench"));
    set->setColorCount(4);
    auto* group = new AGroupWave(100, 100);
    group->setColorList({0, 1, 2, 3});
    auto* type = new ATypeWave(100);
    type->setParams(5, 0, 1, 1200);
    for (int k = 0; k < strips; ++k) {
        auto* strip = new AStripWave(100 + k, 100);
        strip->setParams(5, 1, 300, 4000);
        auto* channel = new AChannelWave(100);
        WaveDataMap map;
        for (int dot = 0; dot < 16; ++dot) {
            WaveNodeList nodes;
            for (int n = 0; n < 250; ++n)
                nodes.append({0.01 * ((n * 37 + dot + k) % 60000), double((n * 7 + dot * 13 + k) % 256)});
            map.insert(dot, nodes);
        }
        channel->loadParams(map, 0);
        strip->addChannel(channel);
        type->addOneStrip(strip);
    }
    group->addOneTypeWave(type);
    set->addGroupWave(group);
    file.addOneSetWave(set);

    int size = 0;
    char* data = nullptr;
    if (!file.toSearial(size, &data))
        return QByteArray();
    const QByteArray tree(data, size);
    OutAFile reader(tree.constData(), tree.size());
    if (!reader.unpacket())
        return QByteArray();
    QByteArray container;
    QString crc;
    if (!packetOneWholePulseShape(container, &reader, crc))
        return QByteArray();
    return container;
}

// The payload of one packet: length, number, data.
int packetPayload(const Bytes& file, std::size_t at, int number, char* out)
{
    const std::size_t n = std::min<std::size_t>(kPacketData, file.size() - at);
    wirecodec::storeLe32(out, std::uint32_t(n));
    wirecodec::storeLe32(out + 4, std::uint32_t(number));
    std::memcpy(out + 8, file.data() + at, n);
    return int(8 + n);
}

// The waveform panel's packet loop through wirecodec; true when every packet
// had its reply and the board's last result word is 0.
bool downloadOnce(const Bytes& file, int board)
{
    std::size_t at = 0;
    int index = 0;
    std::uint16_t last = 0xFFFF;
    while (at < file.size()) {
        char payload[8 + kPacketData] = {};
        const bool full = file.size() - at >= std::size_t(kPacketData);
        const int len = packetPayload(file, at, full ? index++ : -1, payload);
        wirecodec::CMDHeader h;
        h.cmd = kWaveCmd;
        wirecodec::KeyFlag k;
        k.key = kWaveKey;
        char out[wirecodec::kMaxReplyPayload];
        int outLen = 0;
        unsigned err = 0;
        if (!wirecodec::proxyRequestNetStreamNoResend(h, k, payload, len, out, outLen, err, board) || outLen < 2)
            return false;
        last = std::uint16_t(std::uint8_t(out[0]) | (std::uint8_t(out[1]) << 8));
        at += std::size_t(len - 8);
    }
    return last == 0;
}

// wirecodec's two log statements of one exchange, as it builds them: the
// description text of a command without a description table, the payload
// in hex with a space between bytes, built only while the info level is on.
QByteArray hexText(const void* data, int len)
{
    if (len <= 0)
        return QByteArray();
    return QByteArray(static_cast<const char*>(data), len).toHex(' ');
}

void logLikeWirecodec(const char* payload, int len, const char* reply, int replyLen)
{
    const QString requestName = QString("cmd Index: %1 key: %2").arg(kWaveCmd).arg(kWaveKey);
    const bool logInfo = QLoggingCategory::defaultCategory()->isInfoEnabled();
    if (logInfo)
        qInfo().noquote() << "sendnet request ===> Cmd:" << requestName << " context: " << len << hexText(payload, len);
    if (logInfo)
        qInfo().noquote() << "response cmd <=== Cmd:" << requestName << " context: " << replyLen
                          << hexText(reply, replyLen);
}

// How a timed round trip is made, step by step towards what the download
// does per packet.
struct RoundTrip {
    bool clean = false;      // drop stale replies first, as the registered send does
    bool wavePacket = false; // a real packet 0 of the waveform, which the board's data protocol takes
    bool viaProxy = false;   // through the command proxy and the registered functions (clean included)
    bool logged = false;     // with wirecodec's two log statements per frame, the info level off
};

// Seconds per round trip of a frame of `frameSize` bytes on the board's
// "plugin" link with the sender's own send and receive (no wirecodec, no
// proxy); 0 on failure.
double bareRoundTrip(int frameSize, unsigned long count, int board, RoundTrip how = {})
{
    Bytes frame(std::size_t(frameSize), 0x5A);
    wirecodec::CMDHeader h;
    h.cmd = how.wavePacket ? kWaveCmd : kBareCmd;
    h.totalLen = std::uint16_t(frameSize);
    h.toBytes(frame.data());
    wirecodec::storeLe16(frame.data() + 20, how.wavePacket ? kWaveKey : 1);
    wirecodec::storeLe16(frame.data() + 22, std::uint16_t(frameSize - 20));
    if (how.wavePacket) {
        wirecodec::storeLe32(frame.data() + 24, std::uint32_t(frameSize - 32));
        wirecodec::storeLe32(frame.data() + 28, 0);
    }
    char reply[1024];
    const auto started = Clock::now();
    for (unsigned long i = 0; i < count; ++i) {
        unsigned err = 0;
        int got = 0;
        if (how.viaProxy) {
            if (!proxyCMDNetNoRetransfer(reinterpret_cast<char*>(frame.data()), frameSize, reply, int(sizeof reply),
                                         got, err, board)
                || got != 26)
                return 0;
            continue;
        }
        if (how.logged)
            logLikeWirecodec(reinterpret_cast<char*>(frame.data()) + 24, frameSize - 24, reply + 24, 2);
        if ((how.clean && !EkCmdSender::CleanRecvByName("plugin", &err, board))
            || !EkCmdSender::Send_CmdNoResendByName("plugin", &err, board, reinterpret_cast<char*>(frame.data()),
                                                    frameSize)
            || !EkCmdSender::Recv_CmdNoResendByName("plugin", &err, board, reply, &got, int(sizeof reply), false)
            || got != 26)
            return 0;
    }
    return secondsSince(started) / double(count);
}

} // namespace

int main(int argc, char** argv)
{
    bench::Targets targets(argc, argv);
    unsigned long strips = 25;
    unsigned long downloads = 9;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long* target = arg == "--strips" ? &strips : arg == "--downloads" ? &downloads : nullptr;
        if (target == nullptr || i + 1 >= argc || !parsePositive(argv[++i], *target))
            return usage();
    }
    if (strips > 150) {
        std::fprintf(stderr, "bench_wave: at most 150 strips in one type\n");
        return 2;
    }

    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_wave needs root (raw sockets in a private network namespace): %s\n", why.c_str());
        return 2;
    }
    qInstallMessageHandler(bench::keepLogOffFigures);
    // The console's logger switches levels off on the default category.
    QLoggingCategory::defaultCategory()->setEnabled(QtDebugMsg, false);
    QLoggingCategory::defaultCategory()->setEnabled(QtInfoMsg, false);

    const QByteArray packed = packedWaveSet(int(strips));
    if (packed.isEmpty()) {
        std::fprintf(stderr, "bench_wave: pulseshape did not pack the waveform set\n");
        return 2;
    }
    Bytes file(packed.begin(), packed.end());
    if (file.size() % kPacketData == 0) {
        std::fprintf(stderr, "bench_wave: a container of whole packets ends without packet -1; change --strips\n");
        return 2;
    }
    const std::size_t fullPackets = file.size() / kPacketData;
    const std::size_t packets = fullPackets + 1;
    const int fullFrame = 24 + 8 + kPacketData;
    const int lastFrame = 24 + 8 + int(file.size() % kPacketData);

    const std::string network(NETWORK_LIBRARY);
    const std::wstring wide(network.begin(), network.end());
    InitNetworkLibrary(wide.c_str());
    if (!IsNetworkLibraryBound()) {
        std::fprintf(stderr, "bench_wave: the network library did not load from %s\n", NETWORK_LIBRARY);
        return 2;
    }
    // The search writes its board table below the drive folder.
    const std::string drives =
        (std::filesystem::temp_directory_path() / ("bench_wave-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(drives + "/c/ekconfig");
    setenv("VANTREL_DRIVES", drives.c_str(), 1);

    testkit::BoardLanPlan plan;
    plan.hostAdapters = {testkit::AdapterPlan{"196.12.0.130/24"}};
    plan.boards = {testkit::AdapterPlan{"196.12.0.10/24"}};
    testkit::BoardLan lan = testkit::makeBoardLan(plan);
    if (!lan.lab || !lan.lab->ok()) {
        std::fprintf(stderr, "bench_wave: no lab: %s\n", lan.lab ? lan.lab->error().c_str() : "not built");
        return 2;
    }
    auto model = std::make_shared<BenchBoard>();
    testkit::BoardConfig config;
    config.netns = lan.boards[0].netns;
    config.model = model;
    auto sim = std::make_unique<testkit::BoardSim>(config);
    if (!sim->start()) {
        std::fprintf(stderr, "bench_wave: the simulator did not start: %s\n", sim->error().c_str());
        return 2;
    }
    testkit::SimMachineInfo info;
    info.groupBoardAmount = 1;
    info.boardOrder = 0;
    info.ip = sim->ip();
    info.mac = sim->mac();
    model->setMachineInfo(info);

    int status = 0;
    {
        testkit::NetnsScope hostScope(lan.hostNs);
        if (!hostScope.ok()) {
            std::fprintf(stderr, "bench_wave: cannot enter %s\n", lan.hostNs.c_str());
            return 2;
        }
        bool found = false;
        for (int attempt = 0; attempt < 10 && !found; ++attempt)
            found = EkCmdSender::SearchMultiPrinter();
        if (!found) {
            std::fprintf(stderr, "bench_wave: the search did not connect the board\n");
            return 2;
        }
        RegisterPluginCommands();
        char id[2] = {0x11, 0x22};
        char device[6] = {1, 2, 3, 4, 5, 6};
        wirecodec::setTag(0xFFAB);
        wirecodec::setHeaderID(id);
        wirecodec::setHeaderDeviceID(device);

        std::printf("lab: host %s -> board %s, MTU 1500\n", lan.host[0].ipText().c_str(),
                    lan.boards[0].ipText().c_str());
        std::printf("waveform set: %lu strips, container %zu bytes = %zu packets (%d-byte frames, the last %d)\n",
                    strips, file.size(), packets, fullFrame, lastFrame);
        double load[1] = {0};
        if (getloadavg(load, 1) == 1)
            std::printf("machine: %u CPUs, load average %.2f\n", std::thread::hardware_concurrency(), load[0]);
        std::fflush(stdout);

        // Warm the path once (first frames, page faults), then measure: bare
        // round trips, the downloads, bare round trips again.
        if (!downloadOnce(file, 0) || bareRoundTrip(fullFrame, 20, 0) == 0) {
            std::fprintf(stderr, "bench_wave: the first download or round trip failed\n");
            return 1;
        }
        // Rounds of: the download, then the same frames as bare round trips,
        // then with the clean, then as real packets; interleaved so that
        // other work on the machine weighs on all of them alike, and
        // reported as medians.
        std::vector<double> download, bare, clean, packet, proxied, logged, share, loggedShare;
        const unsigned before = model->panelDevice().waveDownloads;
        bool ok = true;
        for (unsigned long d = 0; d < downloads && ok; ++d) {
            double down = 0, full = 0, last = 0, c = 0, w = 0, x = 0, l = 0;
            const std::vector<std::function<void()>> steps = {
                [&] {
                    const auto started = Clock::now();
                    ok = downloadOnce(file, 0);
                    down = secondsSince(started);
                },
                [&] {
                    full = bareRoundTrip(fullFrame, fullPackets, 0);
                    last = bareRoundTrip(lastFrame, 1, 0);
                },
                [&] { c = bareRoundTrip(fullFrame, fullPackets, 0, RoundTrip{true, false}); },
                [&] { w = bareRoundTrip(fullFrame, fullPackets, 0, RoundTrip{true, true}); },
                [&] { x = bareRoundTrip(fullFrame, fullPackets, 0, RoundTrip{true, true, true}); },
                [&] { l = bareRoundTrip(fullFrame, fullPackets, 0, RoundTrip{true, true, false, true}); },
            };
            // Each round starts at another step, so that no step always
            // follows the same one.
            for (std::size_t i = 0; i < steps.size(); ++i)
                steps[(i + d) % steps.size()]();
            if (full == 0 || last == 0 || c == 0 || w == 0 || x == 0 || l == 0) {
                std::fprintf(stderr, "bench_wave: a round trip failed\n");
                return 1;
            }
            const double bound = double(fullPackets) * full + last;
            download.push_back(down);
            bare.push_back(bound);
            clean.push_back(c);
            packet.push_back(w);
            proxied.push_back(x);
            logged.push_back(l);
            share.push_back(bound / down);
            loggedShare.push_back(l / w - 1);
        }
        // Packet 0 frames restarted the board's transfer; the last download
        // is what it holds.
        const testkit::SimPanelDevice got = model->panelDevice();
        const bool arrived = ok && got.waveDownloads == before + downloads && got.waveFile == file;
        if (!arrived)
            status = 1;
        auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        const double perDownload = median(download);
        const double perFrame = perDownload / double(packets);
        const double boundSeconds = median(bare);
        std::printf("download (median of %lu): %.1f ms = %.1f KB/s, %.1f us per packet; %s\n", downloads,
                    1e3 * perDownload, double(file.size()) / perDownload / kKB, 1e6 * perFrame,
                    arrived ? "every download taken, the container as sent" : "A DOWNLOAD FAILED OR ARRIVED CHANGED");
        std::printf("bare round trips of the same frames on the plugin link: %.1f ms = %.1f KB/s (%.1f us per "
                    "frame); the download reaches %.1f %% of this bound\n",
                    1e3 * boundSeconds, double(file.size()) / boundSeconds / kKB,
                    1e6 * boundSeconds / double(packets), 100 * median(share));
        std::printf("per %d-byte frame: bare %.1f us, with the clean before the send %.1f us, as a waveform "
                    "packet the board takes %.1f us, that packet through the command proxy %.1f us, the "
                    "download %.1f us; the waveform packet with wirecodec's logging statements %.1f us\n",
                    fullFrame, 1e6 * boundSeconds / double(packets), 1e6 * median(clean), 1e6 * median(packet),
                    1e6 * median(proxied), 1e6 * perFrame, 1e6 * median(logged));

        const bool loggedMet = targets.judge("waveform packets with the logging statements within 5 % of those "
                                             "without",
                                             median(loggedShare) < kLogTarget);
        std::printf("the same waveform packets with and without wirecodec's logging statements (info level off): "
                    "%+.1f %% per exchange (median of the rounds' ratios; target below %.0f %%: %s)\n",
                    100 * median(loggedShare), 100 * kLogTarget, loggedMet ? "met" : "MISSED");

        // The logging statements alone, with the info level off.
        char payload[8 + kPacketData] = {};
        const int len = packetPayload(file, 0, 0, payload);
        const char reply[2] = {0, 0};
        const unsigned long logRounds = 20000;
        const auto logStarted = Clock::now();
        for (unsigned long i = 0; i < logRounds; ++i)
            logLikeWirecodec(payload, len, reply, 2);
        const double perLog = secondsSince(logStarted) / double(logRounds);
        const bool perLogMet =
            targets.judge("per-frame logging statements below 5 % of a packet's exchange", perLog / perFrame < kLogTarget);
        std::printf("per-frame logging with the info level off: %.2f us = %.2f %% of a packet's exchange "
                    "(target below %.0f %%: %s)\n",
                    1e6 * perLog, 100 * perLog / perFrame, 100 * kLogTarget, perLogMet ? "met" : "MISSED");
    }

    // wirecodec's whole request against a board in this process that answers
    // at once: the share logging takes of wirecodec's own work.
    static char lastRequest[24];
    setSendCmdNoResend([](unsigned*, unsigned, char* data, int len) {
        if (len < 24)
            return false;
        std::memcpy(lastRequest, data, 24);
        return true;
    });
    setRecvCmdNoResend([](unsigned*, unsigned, char* buf, int* got, int size) {
        if (size < 26)
            return false;
        std::memcpy(buf, lastRequest, 24);
        buf[24] = 0;
        buf[25] = 0;
        *got = 26;
        return true;
    });
    {
        char payload[8 + kPacketData] = {};
        const int len = packetPayload(file, 0, 0, payload);
        const unsigned long rounds = 20000;
        const auto started = Clock::now();
        for (unsigned long i = 0; i < rounds; ++i) {
            wirecodec::CMDHeader h;
            h.cmd = kWaveCmd;
            wirecodec::KeyFlag k;
            k.key = kWaveKey;
            char out[wirecodec::kMaxReplyPayload];
            int outLen = 0;
            unsigned err = 0;
            if (!wirecodec::proxyRequestNetStreamNoResend(h, k, payload, len, out, outLen, err, 0)) {
                std::fprintf(stderr, "bench_wave: the in-process request failed\n");
                return 1;
            }
        }
        const double perRequest = secondsSince(started) / double(rounds);
        const char reply[2] = {0, 0};
        const auto logStarted = Clock::now();
        for (unsigned long i = 0; i < rounds; ++i)
            logLikeWirecodec(payload, len, reply, 2);
        const double perLog = secondsSince(logStarted) / double(rounds);
        std::printf("wirecodec in-process (board answers at once): %.2f us per request, of which logging "
                    "%.2f us = %.1f %%\n",
                    1e6 * perRequest, 1e6 * perLog, 100 * perLog / perRequest);
    }
    setSendCmdNoResend({});
    setRecvCmdNoResend({});

    {
        testkit::NetnsScope hostScope(lan.hostNs);
        EkCmdSender::ReleaseAllAdapt();
    }
    sim->stop();
    std::filesystem::remove_all(drives);
    return targets.finish(status);
}
