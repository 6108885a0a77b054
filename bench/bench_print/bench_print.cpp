// The print engine end to end: a PRN file printed by the print task through
// the real pass/format library to two simulated boards, and RIP streams over
// loopback through the receiver into the same print process, in one private
// lab (one host adapter, two boards, MTU 1500); nothing leaves it. Needs
// root (raw sockets, namespaces).
//
//   bench_print [--passes N] [--width PX] [--speed MBIT] [--rip-mb N] [--rip-width PX]
//               [--board-buffer BYTES] [--smoke]
//
// Reports, in one run:
// - the paced payload rate of one link (the link's own limiter at --speed);
// - the PRN job: the swath payload each board received over the whole job
//   (from the task's start until it has finished) and over the time swaths
//   flowed, each as a share of the paced rate (the print end's designed
//   pause shown apart);
//   the time from the task's start to the first swath's data on a board,
//   phase by phase, with the command link's designed waits apart (target:
//   0.3 s besides them); and the command sender alone sending the same
//   swaths in the same run (target: 90 % of it while swaths flow);
// - RIP intake: the raster bytes a stream delivers into the receiver per
//   second until its job has ended on both boards, as a share of a bare
//   loopback TCP sink of the same bytes (target: 80 %), for a sparse stream
//   (few inked passes: the intake itself is measured) and a dense one (every
//   pass inked: the boards' links set the pace; target: 80 % of the raster
//   rate at which the links carry its swaths); with the print process's
//   start apart from the stream and when the swaths reached the boards.
// The boards' data buffer holds the largest swath the jobs make (the
// library's own swath of the widest input); --board-buffer sets it instead.
// A board that refuses what it is sent, or no swath completed on any board
// for 30 s, ends the run at once with the reason. --smoke: a small run for
// the test suite, every figure shown and no target judged.
// Exit status as every benchmark's (common/BenchTargets.h): 1 a job failed
// or a board refused its data, 2 cannot run, 3 a target missed.

#include "E2eLab.h"

#include "EkNetworkLibrary.h"
#include "../common/BenchTargets.h"
#include "../common/TwoBoardLab.h"
#include "EkPrintTask.h"
#include "EkSwathThread.h"
#include "RipDataThread.h"

#include "boardsim/BoardSim.h"
#include "boardsim/PrinterBoardModel.h"
#include "ethwire/BoardInfoProbe.h"
#include "ethwire/LinkFragments.h"
#include "ethwire/LinkPacing.h"
#include "netns/NetnsLab.h"

#include <QCoreApplication>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <thread>

namespace {

using namespace printe2e;

constexpr double kRipTarget = 0.80;
constexpr double kFlowTarget = 0.90;  // of the command sender alone, while swaths flow
constexpr double kStartTarget = 0.30; // s to the first swath's data, besides the designed waits
// The command link's designed waits (seconds): before every swath command,
// before a job create and a print start are tried again.
constexpr double kSwathPause = 0.020;
constexpr double kJobCreateRetry = 1.0;
constexpr double kPrintStartRetry = 0.5;
constexpr double kMB = 1e6;
constexpr int kShippedNozzles = 800; // the shipped mode's lines a pass
constexpr int kHeadType = 2;         // the shipped modes' heads

double secondsSince(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// The printer board model that answers the search's probe and counts the
// swath bytes it got and when, instead of keeping them.
class BenchBoard : public testkit::PrinterBoardModel {
public:
    std::vector<std::uint8_t> onCommand(const testkit::SimMessage& command) override
    {
        if (ethwire::isBoardInfoQuery(command.bytes.data(), command.bytes.size()))
            return boardInfoReply();
        return PrinterBoardModel::onCommand(command);
    }

    std::vector<std::uint8_t> onSwathDataComplete(const testkit::SimMessage& command,
                                                  const std::vector<std::uint8_t>& data) override
    {
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_swaths == 0)
                m_first = now;
            m_last = now;
            ++m_swaths;
            m_bytes += data.size();
        }
        ++m_completed;
        return PrinterBoardModel::onSwathDataComplete(command, {});
    }

    struct Tally {
        std::uint64_t swaths = 0, bytes = 0;
        std::chrono::steady_clock::time_point first{}, last{};
    };
    Tally take()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        Tally t{m_swaths, m_bytes, m_first, m_last};
        m_swaths = 0;
        m_bytes = 0;
        return t;
    }

    // Swaths whose data came whole, since the board started; never reset.
    std::uint64_t completed() const { return m_completed.load(); }

private:
    std::atomic<std::uint64_t> m_completed{0};
    std::mutex m_lock;
    std::uint64_t m_swaths = 0, m_bytes = 0;
    std::chrono::steady_clock::time_point m_first{}, m_last{};
};

// A phase that prints to the boards ends in one of three ways: its job
// ends, a board refuses what it is sent, or nothing moves. A board that
// refuses a transfer (a swath larger than its data buffer) asks for the same
// offset again and again, and the link obeys every ask: the job then neither
// ends nor fails, and its sends cannot be stopped from here. So the watch
// looks at the boards' records for a refusal and at their completed swaths
// for progress, and on either fault says what happened and ends the process
// itself (its lab's namespaces go with it).
constexpr double kStallSeconds = 30; // no swath completed on any board for this long

class BoardWatch {
public:
    BoardWatch(std::vector<testkit::BoardSim*> sims, std::vector<BenchBoard*> boards, std::size_t bufferBytes,
               std::function<void()> cleanup)
        : m_sims(std::move(sims)), m_boards(std::move(boards)), m_bufferBytes(bufferBytes),
          m_cleanup(std::move(cleanup)), m_thread([this] { run(); })
    {
    }
    ~BoardWatch()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

    // From now on `phase` must move: a swath completed at least every
    // kStallSeconds, counted from now.
    void arm(const char* phase)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_phase = phase;
        m_seen = completed();
        m_movedAt = Clock::now();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_phase = nullptr;
    }

private:
    std::uint64_t completed() const
    {
        std::uint64_t n = 0;
        for (const BenchBoard* b : m_boards)
            n += b->completed();
        return n;
    }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stop; })) {
            if (m_phase == nullptr)
                continue;
            for (std::size_t b = 0; b < m_sims.size(); ++b) {
                std::string refusal;
                m_sims[b]->waitUntil(
                    [&](const testkit::SimRecord& r) {
                        if (!r.violations.empty())
                            refusal = r.violations.front();
                        return true;
                    },
                    0);
                if (!refusal.empty())
                    fail("board " + std::to_string(b) + " refused what it was sent: " + refusal
                         + " (the board's data buffer holds " + std::to_string(m_bufferBytes) + " bytes)");
            }
            const std::uint64_t now = completed();
            if (now != m_seen) {
                m_seen = now;
                m_movedAt = Clock::now();
            } else if (secondsSince(m_movedAt) > kStallSeconds) {
                fail("no swath completed on any board for " + std::to_string(int(kStallSeconds)) + " s");
            }
        }
    }

    [[noreturn]] void fail(const std::string& why)
    {
        std::fflush(stdout);
        std::fprintf(stderr, "bench_print: %s: %s; the benchmark gives up\n", m_phase, why.c_str());
        std::fflush(stderr);
        if (m_cleanup)
            m_cleanup();
        std::_Exit(1);
    }

    const std::vector<testkit::BoardSim*> m_sims;
    const std::vector<BenchBoard*> m_boards;
    const std::size_t m_bufferBytes;
    const std::function<void()> m_cleanup;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stop = false;
    const char* m_phase = nullptr;
    std::uint64_t m_seen = 0;
    Clock::time_point m_movedAt{};
    std::thread m_thread; // last: it starts once the rest is there
};

// With BENCH_PRINT_TRACE set, the engine's milestones are shown with the
// time since the program started.
const bool g_trace = std::getenv("BENCH_PRINT_TRACE") != nullptr;
const Clock::time_point g_started = Clock::now();

// When the receiver last reported a stream wholly received and fed, and
// when it last had its print process started.
std::atomic<double> g_recvDoneAt{0};
std::atomic<double> g_ripStartedAt{0};

// The start of a PRN job as the engine logs it: when each milestone's text
// first appeared after the task's start, so the time to the first swath can
// be told phase by phase, with the waits the commands make by design apart.
struct StartMilestone {
    const char* text;  // what the engine logs when the phase has ended
    const char* phase; // the phase that ends there
};
constexpr StartMilestone kStartMilestones[] = {
    {"PrintTask::Run", "task thread"},
    {"InitFile***", "file open and header"},
    {"alignStep:", "print mode and parameters"},
    {"passDivideTimes", "input record"},
    {"ReadSwathProc boardOrder", "library start"},
    {"JobCreateResult Success", "job create exchange"},
    {"PrintStartResult success", "print start exchange"},
    {"sw.printSpeed", "first swath out of the library"},
    {"Send_SwathCmdResend[1]", "designed pause before the swath command"},
    {"Send_SwathData[1]", "first swath command and its data written"},
};
constexpr std::size_t kStartMilestoneCount = sizeof kStartMilestones / sizeof kStartMilestones[0];

class StartTimeline {
public:
    void arm()
    {
        for (auto& t : m_at)
            t = 0;
        m_jobCreateRetries = m_printStartRetries = 0;
        m_start = Clock::now();
        m_armed = true;
        // For a profile of the start: its window on the monotonic clock.
        if (g_trace)
            std::fprintf(stderr, "task start at %.6f s on the monotonic clock\n",
                         std::chrono::duration<double>(m_start.time_since_epoch()).count());
    }
    void disarm() { m_armed = false; }
    // Called on the thread that logged the text.
    void see(const QString& text)
    {
        if (!m_armed)
            return;
        const std::string line = text.toStdString();
        countRetries(line);
        for (std::size_t i = 0; i < kStartMilestoneCount; ++i) {
            double expected = 0;
            if (m_at[i].load() == 0 && line.find(kStartMilestones[i].text) != std::string::npos)
                m_at[i].compare_exchange_strong(expected, secondsSince(m_start));
        }
    }
    Clock::time_point start() const { return m_start; }
    // Seconds from the task's start to milestone i (0: not seen).
    double at(std::size_t i) const { return m_at[i].load(); }
    // Attempts made again after the command's designed retry pause.
    int jobCreateRetries() const { return m_jobCreateRetries; }
    int printStartRetries() const { return m_printStartRetries; }

private:
    // A job create attempt follows the one before at once only when that
    // one's reply asked for the rest of the transfer; after anything else
    // it follows the 1 s retry pause. A print start reply that was read and
    // refused is followed by its 0.5 s pause. Each board thread logs its own
    // lines in order, so the last one is kept per logging thread.
    void countRetries(const std::string& line)
    {
        thread_local std::string lastJobCreateLine;
        auto has = [&](const char* text) { return line.find(text) != std::string::npos; };
        if (has("Send_CmdNoResend->JobCreate1")) {
            if (!lastJobCreateLine.empty() && lastJobCreateLine != "Recv")
                ++m_jobCreateRetries;
            lastJobCreateLine = "Send";
        } else if (has("Recv_CmdNoResend->JobCreate")) {
            lastJobCreateLine = "Recv";
        } else if (has("recvSize = ") && !lastJobCreateLine.empty()) {
            if (lastJobCreateLine == "Recv")
                lastJobCreateLine = "Refused";
        } else if (has("JobCreateResult")) {
            lastJobCreateLine.clear();
        }
        thread_local bool printStartReplied = false;
        if (has("Send_CmdNoResend->PrintStart1:")) {
            if (printStartReplied)
                ++m_printStartRetries;
            printStartReplied = false;
        } else if (has("Recv_CmdNoResend->PrintStart:")) {
            printStartReplied = true;
        } else if (has("PrintStartResult")) {
            printStartReplied = false;
        }
    }

    std::atomic<bool> m_armed{false};
    Clock::time_point m_start{};
    std::atomic<double> m_at[kStartMilestoneCount] = {};
    std::atomic<int> m_jobCreateRetries{0}, m_printStartRetries{0};
};
StartTimeline g_timeline;

void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Recv Done Count")))
        g_recvDoneAt = secondsSince(g_started);
    if (type == QtDebugMsg && text.startsWith(QLatin1String("Prn Line count")))
        g_ripStartedAt = secondsSince(g_started);
    if (type == QtDebugMsg)
        g_timeline.see(text);
    if (g_trace && type == QtDebugMsg) {
        // Every swath's milestones too: when its thread took it, sent it
        // and had it acknowledged, to tell waits for the library from slow
        // sends.
        static const char* const kMilestones[] = {"NORMAL TASK", "Bandweave_", "wait board", "E_PassEndCode",
                                                  "WaitTaskFinish", "PrintTask::Run", "realcount", "Sendend[",
                                                  "sw.dm", "Send_Swath", "newEndPrintProcesss", "ReadSwathProc",
                                                  "CMD_"};
        const std::string line = text.toStdString();
        for (const char* m : kMilestones)
            if (line.find(m) != std::string::npos && line.find("wait ") != 38) {
                if (line.find("TryGetAInputLineBuffer") != std::string::npos)
                    break;
                std::fprintf(stderr, "%8.3f %s\n", secondsSince(g_started), line.c_str());
                break;
            }
    }
    // The engine logs every line wait and every swath at debug level; a
    // console writes that to its log file, here it would only measure the
    // terminal.
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// A board's rate while its swaths flowed: from the first swath's data to
// the last one's. The first swath's own transfer is not inside that window,
// so only the bytes after it count.
double flowRateOf(const BenchBoard::Tally& t)
{
    const double flow = std::chrono::duration<double>(t.last - t.first).count();
    return t.swaths > 1 && flow > 0 ? double(t.bytes) * double(t.swaths - 1) / double(t.swaths) / flow : 0;
}

// The phases from the task's start to the first swath's data on a board,
// each with the time it took; the waits the command link makes by design
// (the pause before every swath command, the retry pauses of job create and
// print start, the link's pacing of the data) are named apart.
void printStartPhases(bench::Targets& targets, double firstData, double swathBytes, double paced)
{
    std::printf("  start, phase by phase (s from the task's start; first time any board got there):\n");
    double before = 0;
    for (std::size_t i = 0; i < kStartMilestoneCount; ++i) {
        const double at = g_timeline.at(i);
        if (at == 0) {
            std::printf("    %-44s not seen\n", kStartMilestones[i].phase);
            continue;
        }
        std::printf("    %-44s %.3f  (+%.3f)\n", kStartMilestones[i].phase, at, at - before);
        before = at;
    }
    std::printf("    %-44s %.3f  (+%.3f)\n", "first swath's data complete on a board", firstData, firstData - before);
    const double pacing = swathBytes / paced;
    const int jobRetries = g_timeline.jobCreateRetries();
    const int startRetries = g_timeline.printStartRetries();
    const double designed = kSwathPause + pacing + jobRetries * kJobCreateRetry + startRetries * kPrintStartRetry;
    std::printf("    designed waits inside it: %.3f s = the pause before a swath command %.3f, the first swath's "
                "transfer at the paced rate %.3f, job create retries %d x %.1f, print start retries %d x %.1f\n",
                designed, kSwathPause, pacing, jobRetries, kJobCreateRetry, startRetries, kPrintStartRetry);
    const bool met = targets.judge("PRN job: first swath's data within 0.3 s plus the designed waits",
                                   firstData <= kStartTarget + designed);
    std::printf("  target first swath's data within %.1f s plus the designed waits (%.3f s): %s\n", kStartTarget,
                kStartTarget + designed, met ? "met" : "NOT MET");
}

bool parsePositive(const char* text, unsigned long& out)
{
    char* end = nullptr;
    out = std::strtoul(text, &end, 10);
    return end != text && *end == '\0' && out > 0;
}

// Every pixel inked, with values that vary; with `sparse`, only the first
// pass's lines of every eight passes.
Prn benchPrn(std::uint32_t width, std::uint32_t passes, bool sparse)
{
    Prn prn;
    prn.width = width;
    prn.height = passes * kShippedNozzles;
    prn.raster.assign(std::size_t(prn.bpl()) * prn.colors * prn.height, 0);
    std::uint32_t x = 0x9E3779B9u;
    for (std::uint32_t y = 0; y < prn.height; ++y) {
        if (sparse && (y / kShippedNozzles) % 8 != 0)
            continue;
        std::uint8_t* line = prn.raster.data() + std::size_t(y) * prn.colors * prn.bpl();
        for (std::size_t i = 0; i < std::size_t(prn.colors) * prn.bpl(); ++i) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            line[i] = std::uint8_t(x | 0x41);
        }
    }
    return prn;
}

int connectLoopback(std::uint16_t port)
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

bool sendAll(int sock, const std::string& bytes)
{
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::send(sock, bytes.data() + at, std::min<std::size_t>(bytes.size() - at, 1 << 16),
                                 MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += std::size_t(n);
    }
    return true;
}

// Seconds a bare loopback sink takes to receive `bytes` and see the end.
double sinkSeconds(const std::string& bytes)
{
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 1) != 0
        || ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        ::close(server);
        return -1;
    }
    const auto start = Clock::now();
    std::thread sender([&] {
        const int sock = connectLoopback(ntohs(addr.sin_port));
        if (sock < 0)
            return;
        sendAll(sock, bytes);
        ::shutdown(sock, SHUT_WR);
        char byte;
        ::recv(sock, &byte, 1, 0);
        ::close(sock);
    });
    const int client = ::accept(server, nullptr, nullptr);
    std::vector<char> buffer(1 << 16);
    std::uint64_t got = 0;
    ssize_t n;
    while ((n = ::recv(client, buffer.data(), buffer.size(), 0)) > 0)
        got += std::uint64_t(n);
    ::close(client);
    sender.join();
    ::close(server);
    const double s = secondsSince(start);
    return got == bytes.size() ? s : -1;
}

// One stream through the receiver, in seconds from connecting.
struct RipTimes {
    Clock::time_point connected{};
    double served = -1;  // the receiver served the stream and its print process ended (the boards had their print end)
    double intake = -1;  // the stream was wholly received and fed into the library
    double started = -1; // the print process had started (record made, library started, board threads running)
};

RipTimes ripSeconds(RipDataThread& receiver, const std::string& bytes)
{
    g_recvDoneAt = 0;
    g_ripStartedAt = 0;
    const double at = secondsSince(g_started);
    RipTimes t;
    t.connected = Clock::now();
    const int sock = connectLoopback(receiver.ListeningPort());
    if (sock < 0)
        return t;
    const bool sent = sendAll(sock, bytes);
    ::shutdown(sock, SHUT_WR);
    char byte;
    ::recv(sock, &byte, 1, 0); // the receiver closes once it has served the stream
    ::close(sock);
    while (receiver.IsWorking())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (g_recvDoneAt.load() > at)
        t.intake = g_recvDoneAt.load() - at;
    if (g_ripStartedAt.load() > at)
        t.started = g_ripStartedAt.load() - at;
    if (sent)
        t.served = secondsSince(t.connected);
    return t;
}

// Seconds the library alone takes for `prn` on `boards` boards: the print
// process's record, the raster fed, every board's swaths taken and dropped.
// `bytes` gets the swath bytes of board 0; `largest`, when given, the size
// of the largest swath of any board.
double libraryAloneSeconds(const Prn& prn, int boards, std::uint64_t& bytes, std::uint64_t* largest = nullptr)
{
    prn.write("alone.prn");
    EkPrintPro pro;
    FILE* file = pro.InitFile("alone.prn");
    if (file == nullptr)
        return -1;
    std::fclose(file);
    EkPrintMod* mod = EkPrintMod::GetInstance();
    if (!mod->Load(false))
        return -1;
    EkRecordSources sources;
    sources.formatSetting = mod->GetFormatSetting();
    sources.inkGroupYOffsetMM = mod->GetInkGroupYOffset();
    auto record = std::make_unique<BandweaveInputParams>();
    std::vector<std::unique_ptr<BandweaveStepTable>> tables;
    std::vector<std::unique_ptr<uint8_t[]>> buffers;
    if (!pro.FillInputRecord(*record, tables, buffers, sources))
        return -1;
    const auto start = Clock::now();
    std::int64_t unused = 0;
    if (!Bandweave_Start(record.get(), &unused))
        return -1;
    std::atomic<std::uint64_t> got{0}, widest{0};
    std::vector<std::thread> drains;
    for (int b = 0; b < boards; ++b)
        drains.emplace_back([b, &got, &widest] {
            for (;;) {
                E_PassEndCode code{};
                std::uint8_t* data = nullptr;
                std::int64_t size = 0, v = 0;
                std::int32_t dir = 0;
                if (Bandweave_TryGetASwath(b, &code, &data, &size, &dir, &v, &v, &v, &v, &v, &v)) {
                    if (b == 0)
                        got += std::uint64_t(size);
                    std::uint64_t seen = widest.load();
                    while (std::uint64_t(size) > seen && !widest.compare_exchange_weak(seen, std::uint64_t(size))) {
                    }
                } else if (code == E_PassEndCodeJobEnd) {
                    return;
                }
            }
        });
    const std::size_t bpl = prn.bpl();
    for (std::size_t at = 0; at + bpl <= prn.raster.size(); at += bpl) {
        std::uint8_t* buffer = nullptr;
        while (!Bandweave_TryGetAInputLineBuffer(&unused, &buffer)) {
        }
        std::memcpy(buffer, prn.raster.data() + at, bpl);
    }
    Bandweave_EndInputLine();
    for (auto& t : drains)
        t.join();
    Bandweave_Close();
    bytes = got.load();
    if (largest != nullptr)
        *largest = widest.load();
    std::remove("alone.prn");
    return secondsSince(start);
}


// Seconds the command sender alone takes to send `swaths` swaths of `bytes`
// to each of the two boards at once, one thread a board as the board
// threads do: the transport's own rate in this run.
double senderAloneSeconds(std::uint64_t swaths, std::size_t bytes, const std::string& hostNs)
{
    const std::vector<std::uint8_t> data(bytes, 0x5a);
    std::atomic<bool> ok{true};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int b = 0; b < 2; ++b)
        threads.emplace_back([&, b] {
            testkit::NetnsScope scope(hostNs);
            for (std::uint64_t i = 0; i < swaths && ok; ++i) {
                EkCmdSender::Swath_info s;
                const std::uint8_t device[6] = {0, 1, 2, 3, 4, 5};
                std::memcpy(s.deviceId, device, 6);
                s.swathCounter = std::uint32_t(i + 1);
                s.dataLength = data.size();
                s.bufferLength = data.size();
                s.data = data.data();
                if (!EkCmdSender::CMD_SwathCreateSingle(b, s))
                    ok = false;
            }
        });
    for (auto& t : threads)
        t.join();
    return ok ? secondsSince(start) : -1;
}

} // namespace

int main(int argc, char** argv)
{
    unsigned long passes = 16;
    unsigned long width = 5760; // 8 inches at 720 dpi
    unsigned long speedMbit = 1000;
    unsigned long ripMb = 256;
    unsigned long ripWidth = 11520; // 16 inches: 2880-byte plane lines
    unsigned long boardBuffer = 0;  // 0: sized from the largest swath
    bench::Targets targets(argc, argv);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        unsigned long* target = arg == "--passes" ? &passes
            : arg == "--width"                    ? &width
            : arg == "--speed"                    ? &speedMbit
            : arg == "--rip-mb"                   ? &ripMb
            : arg == "--rip-width"                ? &ripWidth
            : arg == "--board-buffer"             ? &boardBuffer
                                                  : nullptr;
        if (target == nullptr || i + 1 >= argc || !parsePositive(argv[++i], *target)) {
            std::fprintf(stderr, "usage: bench_print [--passes N] [--width PX] [--speed MBIT] [--rip-mb N] "
                                 "[--rip-width PX] [--board-buffer BYTES] [--smoke]\n");
            return 2;
        }
    }
    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty()) {
        std::fprintf(stderr, "bench_print needs root (raw sockets in a private network namespace): %s\n",
                     why.c_str());
        return 2;
    }
    QCoreApplication app(argc, argv);
    const std::string network(NETWORK_LIBRARY);
    const std::wstring wide(network.begin(), network.end());
    InitNetworkLibrary(wide.c_str());
    InitBandweaveLibrary(BANDWEAVE_LIBRARY);
    if (!IsNetworkLibraryBound() || !IsBandweaveLibraryBound()) {
        std::fprintf(stderr, "bench_print: the network or the pass/format library did not load\n");
        return 2;
    }
    qInstallMessageHandler(quietDebug);
    const std::string drives =
        (std::filesystem::temp_directory_path() / ("bench_print-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(drives + "/c/ekconfig");
    setenv("VANTREL_DRIVES", drives.c_str(), 1);

    // ---- the print surroundings: the shipped mode on two boards ----
    PrintParamsEnv env;
    env.SetUp(false);
    env.WriteImage(TwoBoards);
    DefineParam("print.highpass", QVariant(0));
    DefineParam("print.inkPercent.white", QVariant(100));
    DefineParam("print.inkPercent.gloss.oil", QVariant(100));
    DefineParam("print.inkPercent.gloss2.oil", QVariant(100));
    SetTempParamValue("tmp.board.id", QVariant(0));
    // The heads the shipped modes are for: four rows of 800 nozzles.
    SetTempParamValue("tmp.board.head.type", QVariant(kHeadType));
    if (::testing::Test::HasFailure()) {
        std::fprintf(stderr, "bench_print: the print surroundings are not ready\n");
        return 2;
    }

    // The boards' data buffer holds the largest swath the jobs send: the
    // library's swath of one wholly inked pass of the widest input, as this
    // mode and head type make it, in whole 320-byte blocks as the board
    // threads send it. A buffer sized by any other rule refuses the swath's
    // tail once the heads' columns are wider than it assumed.
    std::uint64_t largestSwath = 0;
    {
        std::uint64_t unused = 0;
        const Prn widest = benchPrn(std::uint32_t(std::max(width, ripWidth)), 1, false);
        if (libraryAloneSeconds(widest, 2, unused, &largestSwath) < 0 || largestSwath == 0) {
            std::fprintf(stderr, "bench_print: the library made no swath of a %lu pixels wide pass\n",
                         std::max(width, ripWidth));
            return 2;
        }
    }
    const std::size_t bufferBytes = boardBuffer != 0
        ? std::size_t(boardBuffer)
        : std::size_t((largestSwath + 319) / 320 * 320) + (1 << 20);
    std::printf("boards' data buffer: %zu bytes; the largest swath %llu bytes (%lu pixels wide, head type %d: %d "
                "bytes a column a head)\n",
                bufferBytes, static_cast<unsigned long long>(largestSwath), std::max(width, ripWidth), kHeadType,
                GetHeadTypeColumnBytes(kHeadType));

    // ---- the lab ----
    std::vector<std::shared_ptr<BenchBoard>> models = {std::make_shared<BenchBoard>(),
                                                        std::make_shared<BenchBoard>()};
    benchlab::TwoBoardLab lab;
    if (!benchlab::startTwoBoards("bench_print", models, bufferBytes, lab))
        return 2;
    const testkit::BoardLan& lan = lab.lan;
    std::vector<std::unique_ptr<testkit::BoardSim>>& sims = lab.sims;
    const std::string workFolder = env.m_folder.path();
    BoardWatch watch({sims[0].get(), sims[1].get()}, {models[0].get(), models[1].get()}, bufferBytes,
                     [drives, workFolder] {
                         std::error_code ignored;
                         std::filesystem::remove_all(drives, ignored);
                         std::filesystem::remove_all(workFolder, ignored);
                     });

    int status = 0;
    {
        // The receiver, the print task and the board threads all start from
        // this thread and live in the host's namespace with it.
        testkit::NetnsScope hostScope(lan.hostNs);
        if (!hostScope.ok()) {
            std::fprintf(stderr, "bench_print: cannot enter %s\n", lan.hostNs.c_str());
            return 2;
        }
        if (!benchlab::connectPaced("bench_print", speedMbit))
            return 2;
        const benchlab::Pacing pacing = benchlab::pacingOf(lab, speedMbit);
        const std::uint32_t mtu = pacing.mtu;
        const double paced = pacing.paced;

        double load[1] = {0};
        std::printf("lab: host %s (MTU %u) -> boards %s, %s; links paced at %lu Mbit/s\n",
                    lan.host[0].ipText().c_str(), mtu, lan.boards[0].ipText().c_str(),
                    lan.boards[1].ipText().c_str(), speedMbit);
        if (getloadavg(load, 1) == 1)
            std::printf("machine: %u CPUs, load average %.2f\n", std::thread::hardware_concurrency(), load[0]);
        std::printf("paced rate per link: %.1f MB/s of payload\n", paced / kMB);
        std::fflush(stdout);

        // ---- a PRN file through the print task ----
        {
            const Prn prn = benchPrn(std::uint32_t(width), std::uint32_t(passes), false);
            prn.write("bench.prn");
            for (auto& m : models)
                m->take();
            EkPrintTask task;
            task.SetFile("bench.prn", "bench");
            task.SetCount(1);
            watch.arm("the PRN job");
            g_timeline.arm();
            const auto start = g_timeline.start();
            if (!task.Start(false)) {
                std::fprintf(stderr, "bench_print: the task did not start\n");
                return 1;
            }
            while (task.running != 0 || task.TakeFinishCount() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            const double seconds = secondsSince(start);
            g_timeline.disarm();
            watch.disarm();
            task.Stop(true);
            std::printf("PRN job: %lu passes of %u lines, %lu pixels wide, %.1f MB of raster, %.3f s\n", passes,
                        kShippedNozzles, width, double(prn.raster.size()) / kMB, seconds);
            double worst = 1e9;
            BenchBoard::Tally tallies[2] = {models[0]->take(), models[1]->take()};
            for (int b = 0; b < 2; ++b) {
                const BenchBoard::Tally& t = tallies[b];
                const double rate = double(t.bytes) / seconds;
                const double flowRate = flowRateOf(t);
                // The board threads pause 2 s before each print end by design.
                const double lessPause = double(t.bytes) / (seconds - 2.0);
                std::printf("  board %d: %llu swaths, %.1f MB; %.1f MB/s over the job = %.1f %% of paced "
                            "(%.1f %% without the print end's pause); %.1f MB/s while swaths flowed = %.1f %%\n",
                            b, static_cast<unsigned long long>(t.swaths), double(t.bytes) / kMB, rate / kMB,
                            100 * rate / paced, 100 * lessPause / paced, flowRate / kMB, 100 * flowRate / paced);
                if (t.swaths < passes)
                    status = 1;
                worst = std::min(worst, rate / paced);
            }
            const auto firstIn = std::min(tallies[0].first, tallies[1].first);
            const auto lastIn = std::max(tallies[0].last, tallies[1].last);
            std::printf("  from the start to the first swath's data on a board %.3f s; after the last one "
                        "to the task's end %.3f s (of which 2 s are the print end's designed pause)\n",
                        std::chrono::duration<double>(firstIn - start).count(), seconds
                            - std::chrono::duration<double>(lastIn - start).count());
            printStartPhases(targets, std::chrono::duration<double>(firstIn - start).count(),
                                                   tallies[0].swaths ? double(tallies[0].bytes) / double(tallies[0].swaths) : 0,
                                                   paced);
            for (auto& sim : sims)
                sim->clearRecord();
            const std::uint64_t swathBytes = tallies[0].swaths ? tallies[0].bytes / tallies[0].swaths : 0;
            watch.arm("the command sender alone");
            const double sender = senderAloneSeconds(passes, std::size_t(swathBytes), lan.hostNs);
            watch.disarm();
            if (sender <= 0) {
                std::fprintf(stderr, "bench_print: the command sender alone failed\n");
                status = 1;
            }
            models[0]->take();
            models[1]->take();
            const double senderRate = double(swathBytes) * passes / sender;
            double worstFlow = 1e9;
            for (const BenchBoard::Tally& t : tallies)
                worstFlow = std::min(worstFlow, flowRateOf(t));
            std::printf("  the command sender alone, %lu swaths of %.1f MB to each board at once: %.1f MB/s a "
                        "board = %.1f %% of paced; the job reached %.1f %% of that over the job, %.1f %% (the "
                        "slower board) while swaths flowed\n",
                        passes, double(swathBytes) / kMB, senderRate / kMB, 100 * senderRate / paced,
                        100 * (double(tallies[0].bytes) / seconds) / senderRate, 100 * worstFlow / senderRate);
            const bool flowMet = targets.judge("PRN job: 90 % of the command sender alone while swaths flow",
                                               worstFlow >= kFlowTarget * senderRate);
            std::printf("  target %.0f %% of the command sender alone while swaths flow: %s\n", 100 * kFlowTarget,
                        flowMet ? "met" : "NOT MET");
            std::uint64_t aloneBytes = 0;
            const double alone = libraryAloneSeconds(prn, 2, aloneBytes);
            std::printf("  the library alone, same job, swaths taken and dropped: %.3f s, %.1f MB/s a board "
                        "= %.1f %% of paced\n",
                        alone, double(aloneBytes) / alone / kMB, 100 * double(aloneBytes) / alone / paced);
            // Over the whole job the designed pauses (the print end's 2 s
            // above all) count too: reported, not a target.
            std::printf("  over the job the slower board reached %.1f %% of paced (its share without the print "
                        "end's pause is above)\n", 100 * worst);
            for (auto& s : sims)
                s->clearRecord();
        }

        // ---- RIP streams into the print process ----
        {
            RipDataThread receiver;
            QObject::connect(
                &receiver, &RipDataThread::CheckPrnDpi, &receiver, [](int, int) { return true; },
                Qt::DirectConnection);
            receiver.SetPort(0);
            receiver.start();
            while (receiver.ListeningPort() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            // Passes of the stream's width that make about --rip-mb of raster.
            const std::uint64_t passBytes = std::uint64_t(kShippedNozzles) * 4 * (ripWidth / 4);
            const std::uint32_t ripPasses = std::uint32_t(std::max<std::uint64_t>(8, (ripMb << 20) / passBytes));
            for (const bool sparse : {true, false}) {
                const Prn prn = benchPrn(std::uint32_t(ripWidth), sparse ? ripPasses : std::max<std::uint32_t>(8, ripPasses / 8),
                                         sparse);
                const std::string stream = prn.head() + prn.rasterText();
                const double sink = sinkSeconds(stream);
                for (auto& m : models)
                    m->take();
                watch.arm(sparse ? "the sparse RIP stream" : "the dense RIP stream");
                const RipTimes times = ripSeconds(receiver, stream);
                watch.disarm();
                const double rip = times.served;
                const double intake = times.intake;
                const BenchBoard::Tally t0 = models[0]->take(), t1 = models[1]->take();
                if (sink <= 0 || rip <= 0 || intake <= 0 || times.started <= 0 || times.started >= intake
                    || t0.swaths == 0 || t1.swaths == 0) {
                    std::fprintf(stderr, "bench_print: the %s stream failed\n", sparse ? "sparse" : "dense");
                    status = 1;
                    continue;
                }
                const double raster = double(prn.raster.size());
                const double share = sink / intake;
                std::printf("RIP %s stream: %.1f MB of raster, %u passes; loopback sink %.0f MB/s; receiver took "
                            "it in and fed it at %.0f MB/s = %.1f %% of the sink (%.3f s), the job ended on both "
                            "boards after %.3f s (%.0f MB/s); boards got %.1f + %.1f MB of swaths (%.1f MB/s each "
                            "= %.1f %% of paced over the job)\n",
                            sparse ? "sparse" : "dense", raster / kMB, prn.height / kShippedNozzles,
                            raster / sink / kMB, raster / intake / kMB, 100 * share, intake, rip, raster / rip / kMB,
                            double(t0.bytes) / kMB, double(t1.bytes) / kMB, double(t0.bytes) / rip / kMB,
                            100 * double(t0.bytes) / rip / paced);
                // The print process starts before a line is read (the input
                // record and the library's start); the stream's own intake
                // runs from then on.
                const double streaming = intake - times.started;
                std::printf("  the print process started %.3f s after the connection; from then on the intake "
                            "ran at %.0f MB/s = %.1f %% of the sink (%.3f s)\n",
                            times.started, raster / streaming / kMB, 100 * sink / streaming, streaming);
                // The library takes the last lines only once the board
                // threads have taken enough swaths to make room: when the
                // swaths still flow long after the start, the links set the
                // intake's pace.
                const auto since = [&](Clock::time_point p) {
                    return std::chrono::duration<double>(p - times.connected).count();
                };
                const BenchBoard::Tally& slower = t0.bytes >= t1.bytes ? t0 : t1;
                const double flow = std::chrono::duration<double>(std::max(t0.last, t1.last)
                                                                  - std::min(t0.first, t1.first)).count();
                const double flowRate = flow > 0 && slower.swaths > 1
                    ? double(slower.bytes) * double(slower.swaths - 1) / double(slower.swaths) / flow : 0;
                // The raster rate at which the links would carry these swaths.
                const double linksTake = raster * paced / double(slower.bytes);
                std::printf("  swaths reached the boards from %.3f s to %.3f s (the intake ended at %.3f s), "
                            "%.1f MB/s a board while they flowed = %.1f %% of paced; the links take this raster "
                            "at %.0f MB/s, the intake reached %.1f %% of that (%.1f %% from the print process's "
                            "start)\n",
                            since(std::min(t0.first, t1.first)), since(std::max(t0.last, t1.last)), intake,
                            flowRate / kMB, 100 * flowRate / paced, linksTake / kMB,
                            100 * raster / intake / linksTake, 100 * raster / streaming / linksTake);
                std::uint64_t aloneBytes = 0;
                const double alone = libraryAloneSeconds(prn, 2, aloneBytes);
                std::printf("  the library alone takes the same raster at %.0f MB/s = %.1f %% of the sink\n",
                            raster / alone / kMB, 100 * sink / alone);
                // A sparse stream is held by loopback, a dense one by the
                // boards' links.
                const double reached = sparse ? share : raster / intake / linksTake;
                const bool intakeMet = targets.judge(sparse ? "RIP sparse stream: intake at 80 % of the sink"
                                                            : "RIP dense stream: intake at 80 % of what the links take",
                                                     reached >= kRipTarget);
                std::printf("  target %.0f %% of %s for the intake: %s\n", 100 * kRipTarget,
                            sparse ? "the sink" : "what the links take", intakeMet ? "met" : "NOT MET");
                for (auto& s : sims)
                    s->clearRecord();
            }
            receiver.StopAndWait(30000);
        }
        EkCmdSender::ReleaseAllAdapt();
        env.TearDown();
    }
    for (auto& s : sims)
        s->stop();
    std::filesystem::remove_all(drives);
    return targets.finish(status);
}
