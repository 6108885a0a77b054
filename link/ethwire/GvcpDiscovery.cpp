/*
 * Finds boards by UDP broadcast and gives a board a new address. DiscoverBoards opens one socket
 * per adapter address, runs a timed pass on each in its own thread, and merges the answers into
 * one map keyed by board MAC, under a lock, before turning it into the caller's list. ForceBoardIp
 * works in the calling thread: it sends one request twice through the sockets in question, then
 * polls them for a single deciding answer. Both leave the bytes to the packet builders and parsers
 * and use a random request id to tell their own answers from other traffic.
 */
#include "ethwire/GvcpDiscovery.h"

#include "ethwire/GvcpPackets.h"
#include "ethwire/GvcpSettings.h"
#include "ethwire/LinkSockets.h"
#include "ethwire/LinkThreads.h"
#include "ethwire/MyLock.h"
#include "ethwire/MyTimer.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

namespace ethwire {

namespace {

using std::chrono::milliseconds;

// Seeds a new generator from the random device at each call and takes its first output, so no
// generator state is shared between the adapter threads.
std::uint32_t randomValue()
{
    std::random_device device;
    std::mt19937 generator(device());
    return generator();
}

// A UDP socket that sends limited broadcasts out of one adapter. It is tied
// to the adapter's device rather than to its address where the system allows
// it, so that answers a board broadcasts (a board outside the adapter's
// subnet cannot answer otherwise) reach it as well.
Socket openAdapterSocket(const HostAdapter* adapter, std::string& reason, bool bindMayFail = false)
{
    // SOCK_CLOEXEC keeps the descriptor out of programs this process may exec while a pass is
    // running.
    Socket s(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!s.valid()) {
        reason = "socket: " + errnoText(errno);
        return s;
    }
    const int on = 1;
    if (::setsockopt(s.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
        std::printf("reuse wsaerror %d\n", errno);
    if (::setsockopt(s.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        std::printf("设置广播 wsaerror %d\n", errno);
    // The port stays 0, so bind picks one and answers come back to it rather than to the GVCP
    // port.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = INADDR_ANY;
    if (adapter) {
        // The length counts the name's terminating zero. When the option is refused, binding to
        // the adapter's own address takes its place; with no adapter given, the socket stays on
        // INADDR_ANY.
        const bool onDevice = ::setsockopt(s.get(), SOL_SOCKET, SO_BINDTODEVICE, adapter->name.c_str(),
                                           socklen_t(adapter->name.size() + 1))
            == 0;
        if (!onDevice)
            local.sin_addr.s_addr = adapter->ip;
    }
    if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved first because printf and fflush may change it before the reason text is
        // made.
        const int error = errno;
        std::printf("设置bindip wsaerror %d\n", error);
        std::fflush(stdout);
        // Unbound, the socket still sends from the routed adapter.
        if (bindMayFail)
            return s;
        reason = "bind: " + errnoText(error);
        return Socket();
    }
    std::fflush(stdout);
    return s;
}

// On false, errno still holds sendto's error for the caller to print.
bool sendBroadcast(int fd, const std::uint8_t* data, std::size_t length)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(kGvcpPort);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    return ::sendto(fd, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to)
        == ssize_t(length);
}

// MSG_DONTWAIT makes this return -1 at once when nothing is queued, even if the socket was
// reported readable a moment ago. A datagram longer than the buffer is cut to `capacity`. `source`
// is the sender's address in network byte order, which ForceBoardIp compares with the new address.
long receiveFrom(int fd, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& source)
{
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                                 &fromLength);
    source = from.sin_addr.s_addr;
    return long(n);
}

bool cancelled(const std::atomic<bool>* cancel)
{
    return cancel && cancel->load();
}

// Shared by the adapter threads of one DiscoverBoards call; `byMac` is written under `lock` and
// read without it once the threads are joined.
struct DiscoveryResults {
    MyLock lock;
    std::map<std::uint64_t, EkPrinterRecord> byMac;
};

// One adapter's part of DiscoverBoards: a pass of 300 ms, every board that
// answered entered once.
void discoverOnAdapter(int fd, const HostAdapter& adapter, const std::string& maker,
                       const std::atomic<bool>* cancel, DiscoveryResults& results)
{
    raiseThreadPriority();
    DiscoveryPassSettings pass;
    pass.requestId = gvcpRequestId(randomValue());
    pass.maker = maker;
    pass.cancel = cancel;
    const DiscoveryPassResult answers = runDiscoveryPass(fd, pass);
    for (const auto& answer : answers.accepted) {
        std::lock_guard<MyLock> guard(results.lock);
        // emplace leaves an existing entry alone, so the first answer for a MAC wins. A board that
        // answers three requests on one adapter, or is reached through two, ends up as one record,
        // with the addresses of the adapter whose thread entered it first.
        results.byMac.emplace(answer.boardMac, discoveryRecord(answer, adapter.ip, adapter.mac));
    }
}

} // namespace

DiscoveryPassResult runDiscoveryPass(int fd, const DiscoveryPassSettings& settings)
{
    DiscoveryPassResult out;
    std::uint8_t request[kDiscoveryCmdSize];
    const std::size_t requestSize = buildDiscoveryCmd(request, sizeof request, settings.requestId);
    // The same bytes with the same id go out each time, so a late answer to an earlier sending is
    // still accepted after a resend. `lastSendFailed` reflects the latest sending, so a good one
    // clears an earlier failure.
    const auto send = [&] {
        out.lastSendFailed = !sendBroadcast(fd, request, requestSize);
        if (out.lastSendFailed && settings.printSendFailures) {
            std::printf("send wsaerror %d\n", errno);
            std::fflush(stdout);
        }
    };

    std::this_thread::sleep_for(milliseconds(1));
    MyTimer window(settings.windowMs);
    MyTimer resend(kDiscoveryResendMs);
    send();
    std::size_t examined = 0;
    std::uint8_t answer[kAnswerSlotSize];
    // With the default window, requests leave at 0 and shortly after 100 and 200 ms; a fourth
    // would fall due past 300, when the loop has ended.
    while (!window.Expired() && !cancelled(settings.cancel)) {
        if (resend.Expired()) {
            send();
            resend.Start();
        }
        // The short wait bounds how long an expired timer or a raised cancel flag goes unnoticed.
        if (waitReadable(fd, nullptr, milliseconds(kDiscoveryPollMs)) != WaitResult::Readable)
            continue;
        std::uint32_t source = 0;
        const long n = receiveFrom(fd, answer, sizeof answer, source);
        // The limit counts datagrams read, accepted or not; beyond it they are still taken off the
        // socket but dropped.
        if (n < 0 || examined >= kMaxKeptAnswers)
            continue;
        ++examined;
        GvcpDiscoveryAnswer parsed;
        if (parseDiscoveryAck(answer, std::size_t(n), settings.requestId, settings.maker, parsed) == GvcpError::None)
            out.accepted.push_back(parsed);
    }
    return out;
}

Socket openGvcpAdapterSocket(const HostAdapter& adapter, std::string& reason)
{
    return openAdapterSocket(&adapter, reason);
}

bool sendGvcpBroadcast(int fd, const std::uint8_t* data, std::size_t length)
{
    return sendBroadcast(fd, data, length);
}

long receiveGvcpDatagram(int fd, std::uint8_t* buffer, std::size_t capacity, std::uint32_t& source)
{
    return receiveFrom(fd, buffer, capacity, source);
}

EkPrinterRecord* DiscoverBoards(const DiscoveryOptions& options, std::vector<SkippedAdapter>* skipped)
{
    const std::string maker = options.makerName.empty() ? gvcpMakerName() : options.makerName;

    struct Context {
        HostAdapter adapter;
        Socket socket;
        std::thread thread;
    };
    std::map<std::uint32_t, Context> contexts; // one per adapter address
    const auto skip = [&](const HostAdapter& a, const std::string& reason) {
        std::printf("GVCP discovery skips adapter %s: %s\n", a.name.c_str(), reason.c_str());
        std::fflush(stdout);
        if (skipped)
            skipped->push_back({a.name, reason});
    };
    for (const HostAdapter& a : listIpv4Adapters()) {
        // Loopback and addressless adapters are passed over without a report, unlike those below.
        if (a.loopback || a.ip == 0 || a.ip == INADDR_NONE)
            continue;
        if (!a.up) {
            skip(a, "adapter is down");
            continue;
        }
        // Contexts are keyed by address, so a second adapter with the same address gets no pass of
        // its own.
        if (contexts.count(a.ip)) {
            skip(a, "address " + ipText(a.ip) + " already taken by " + contexts[a.ip].adapter.name);
            continue;
        }
        std::string reason;
        Socket s = openAdapterSocket(&a, reason);
        if (!s.valid()) {
            skip(a, reason);
            continue;
        }
        Context& c = contexts[a.ip];
        c.adapter = a;
        c.socket = std::move(s);
    }

    DiscoveryResults results;
    for (auto& entry : contexts) {
        Context& c = entry.second;
        const int fd = c.socket.get();
        const HostAdapter* adapter = &c.adapter;
        // The thread borrows `maker`, `options`, `results` and its context's adapter, and uses a
        // descriptor the context still owns, so none of them may go away before the joins below.
        if (!startSystemThread(c.thread, [fd, adapter, &maker, &options, &results] {
                discoverOnAdapter(fd, *adapter, maker, options.cancel, results);
            }))
            skip(c.adapter, "worker thread did not start");
    }
    // A thread that did not start is not joinable. The joins must precede clear(): destroying a
    // std::thread that is still joinable terminates the program, and the passes still use the
    // sockets.
    for (auto& entry : contexts)
        if (entry.second.thread.joinable())
            entry.second.thread.join();
    contexts.clear();

    RecordListBuilder list;
    // The map yields records in ascending MAC order, whatever order the answers came in; a failed
    // append ends the list early.
    for (const auto& entry : results.byMac)
        if (!list.append(entry.second))
            break;
    return list.take();
}

bool ForceBoardIp(std::uint64_t boardMac, std::uint32_t newIp)
{
    return ForceBoardIp(boardMac, newIp, forceIpDefaultMask(), 0);
}

bool ForceBoardIp(std::uint64_t boardMac, std::uint32_t newIp, std::uint32_t subnetMask,
                  std::uint32_t viaLocalIp)
{
    // A limited broadcast leaves through one device only; a board may sit
    // behind any of them, so each adapter in question gets the request.
    std::vector<Socket> sockets;
    std::string reason;
    for (const HostAdapter& a : listIpv4Adapters()) {
        if (a.loopback || !a.up || a.ip == 0)
            continue;
        if (viaLocalIp != 0 && a.ip != viaLocalIp)
            continue;
        Socket s = openAdapterSocket(&a, reason);
        if (s.valid())
            sockets.push_back(std::move(s));
    }
    // With no adapter socket, also when `viaLocalIp` matched none, a socket tied to no device is
    // the last resort, and the routing table picks the way out.
    if (sockets.empty()) {
        Socket s = openAdapterSocket(nullptr, reason, true);
        if (!s.valid()) {
            std::printf("socket创建失败\n");
            std::fflush(stdout);
            return false;
        }
        sockets.push_back(std::move(s));
    }

    // One id serves all sockets, so the answer is recognised on whichever of them it arrives.
    const std::uint16_t requestId = gvcpRequestId(randomValue());
    std::uint8_t request[kForceIpCmdSize];
    const std::size_t size = buildForceIpCmd(request, sizeof request, requestId, boardMac, newIp,
                                             subnetMask, 0);
    bool sent = false;
    int sendError = 0;
    // Results of the first round are not looked at; the second decides `sent`, and one socket that
    // takes the request is enough.
    for (auto& s : sockets)
        sendBroadcast(s.get(), request, size);
    std::this_thread::sleep_for(milliseconds(kForceIpGapMs));
    for (auto& s : sockets) {
        if (sendBroadcast(s.get(), request, size))
            sent = true;
        else
            sendError = errno;
    }
    if (!sent) {
        std::printf("send wsaerror %d\n", sendError);
        std::printf("发送GVCP失败\n");
        std::fflush(stdout);
        return false;
    }

    // The first datagram to arrive is the answer: the board confirms from
    // its new address, and anything else means the forcing did not take.
    MyTimer answerTime(kForceIpAnswerMs);
    std::uint8_t answer[kAnswerSlotSize];
    while (!answerTime.Expired()) {
        for (auto& s : sockets) {
            // Each socket is waited on for up to 1 ms, so with three sockets a silent round takes
            // about 3 ms.
            if (waitReadable(s.get(), nullptr, milliseconds(1)) != WaitResult::Readable)
                continue;
            std::uint32_t source = 0;
            const long n = receiveFrom(s.get(), answer, sizeof answer, source);
            if (n < 0)
                continue;
            if (parseForceIpAck(answer, std::size_t(n), requestId, source, newIp) != GvcpError::None)
                return false;
            std::printf("下位机IP未改变\n");
            std::fflush(stdout);
            return true;
        }
    }
    return false;
}

} // namespace ethwire
