/*
 * Wraps the system's IPv4 TCP calls for a listening socket and the clients accepted from it. Bind
 * prepares the listening socket, and Accept hands out clients that remember its number, so that
 * Recv can see whether another connection is waiting behind a silent client. Recv waits in poll
 * and wakes for data, a stop or a silence limit; the limits are shared by the whole process.
 * Shutdown wakes a thread blocked on the socket, while CloseSocket gives the number back to the
 * system and so belongs to the owner alone.
 */
#include "XTcp.h"

#include <QtDebug>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// Sockets need no library start-up here, so the first XTcp does nothing
// special.

namespace {

// Atomic because receives on other threads read them. Recv copies both when it starts, so a change
// takes effect from the next receive, not in one already waiting.
std::atomic<int> g_silentWhileOthersWaitMs{XTcp::kSilentWhileOthersWaitMs};
std::atomic<int> g_idleLimitMs{XTcp::kIdleLimitMs};

int64_t MsSince(std::chrono::steady_clock::time_point start)
{
    // The steady clock keeps a change of the system time from cutting a client or stretching its
    // wait.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

void XTcp::SetSilenceLimits(int whileOthersWaitMs, int idleMs)
{
    g_silentWhileOthersWaitMs = whileOthersWaitMs;
    g_idleLimitMs = idleMs;
}

void XTcp::ResetSilenceLimits()
{
    SetSilenceLimits(kSilentWhileOthersWaitMs, kIdleLimitMs);
}

int XTcp::CreateSocket()
{
    sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        sock = kInvalidSocket;
        std::cout << "create socket failed!" << std::endl;
    }
    return sock;
}

bool XTcp::Bind(uint16_t bindPort)
{
    if (sock < 0 && CreateSocket() < 0)
        return false;
    // A restarted console must get its port back while connections of the
    // last run still linger in TIME_WAIT, as it does on Windows.
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);

    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(bindPort);
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    port = bindPort;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Saved at once, since the output below may change errno.
        const int code = errno;
        std::cout << "bind port " << bindPort << " failed!" << "iErrCode = " << code << std::endl;
        return false;
    }
    std::cout << "bind port " << bindPort << " success!" << std::endl;
    return ::listen(sock, kListenBacklog) == 0;
}

XTcp XTcp::Accept()
{
    XTcp client;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    int fd;
    // A signal that interrupts the wait is no failure, so the accept is simply repeated.
    do {
        fd = ::accept4(sock, reinterpret_cast<sockaddr*>(&addr), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return client;
    client.sock = fd;
    // Lets Recv watch the queue of waiting connections; without it just the idle limit applies.
    client.listenSock = sock;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    client.ip = text;
    client.port = ntohs(addr.sin_port);
    std::cout << "accept client " << fd << std::endl;
    std::cout << "client ip is " << client.ip << " port is " << client.port << std::endl;
    return client;
}

int XTcp::Recv(char* buf, int size, const std::function<bool()>& stop)
{
    // This 0 looks the same as the peer's end, so callers must not ask for an empty receive.
    if (size <= 0)
        return 0;
    const int64_t othersWaitMs = g_silentWhileOthersWaitMs;
    const int64_t idleMs = g_idleLimitMs;
    // The silence is measured per call, so a client that sends even one byte in time starts afresh
    // with the next receive.
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int64_t silent = MsSince(start);
        if (silent >= idleMs) {
            qWarning("RIP client %s port %u sent nothing for %lld ms: stream cut", ip.c_str(),
                     static_cast<unsigned>(port), static_cast<long long>(silent));
            return kRecvCut;
        }
        // Past the shorter limit the listening socket is watched too: a
        // client waiting there ends this one's wait.
        const bool watchQueue = listenSock >= 0 && silent >= othersWaitMs;
        // The wait runs to the next moment at which something changes. With the default limits an
        // accepted client first waits up to 60000 ms, then, with the queue watched, up to the
        // 240000 ms left; with a stop function the wait is at most 100 ms at a time.
        int64_t wait = idleMs - silent;
        if (listenSock >= 0 && !watchQueue)
            wait = std::min(wait, othersWaitMs - silent);
        // An abort, the operator's stop, ends the wait too, not only the
        // limits.
        if (stop) {
            if (stop())
                return kRecvStopped;
            wait = std::min<int64_t>(wait, kStopCheckMs);
        }
        pollfd entries[2] = {{sock, POLLIN, 0}, {listenSock, POLLIN, 0}};
        const int ready = ::poll(entries, watchQueue ? 2 : 1, static_cast<int>(std::min<int64_t>(wait, INT32_MAX)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // The time ran out without an event; the loop measures the silence anew and decides which
        // limit has been reached.
        if (ready == 0)
            continue;
        // The client's own socket is looked at before the queue, so data that arrives together
        // with a waiting connection is received and not cut off. Hang-ups and errors show in
        // revents too, and recv then returns 0 or below.
        if (entries[0].revents != 0) {
            ssize_t n;
            do {
                // Should the data be gone after poll reported it, a blocking receive would hang
                // past the limits and the stop; this one returns and the loop polls again.
                n = ::recv(sock, buf, static_cast<size_t>(size), MSG_DONTWAIT);
            } while (n < 0 && errno == EINTR);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            return static_cast<int>(n);
        }
        if (watchQueue && entries[1].revents != 0) {
            qWarning("RIP client %s port %u sent nothing for %lld ms while another connection waited: stream cut",
                     ip.c_str(), static_cast<unsigned>(port), static_cast<long long>(MsSince(start)));
            return kRecvCut;
        }
    }
}

int XTcp::Send(const char* data, int size)
{
    int sent = 0;
    while (sent < size) {
        // A peer that went away must not kill the program with SIGPIPE.
        const ssize_t n = ::send(sock, data + sent, static_cast<size_t>(size - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A failure after some pieces still returns their count, so a result below size is the
        // sign of an incomplete send.
        if (n <= 0)
            break;
        sent += static_cast<int>(n);
    }
    return sent;
}

void XTcp::CloseSocket()
{
    if (sock >= 0) {
        ::close(sock);
        // Clears the number in this object alone; copies of the XTcp keep the old one and must not
        // use it any more.
        sock = kInvalidSocket;
    }
}

void XTcp::Shutdown()
{
    // The number stays reserved until CloseSocket, so it cannot pass to another connection while a
    // woken thread still uses it.
    if (sock >= 0)
        ::shutdown(sock, SHUT_RDWR);
}

uint16_t XTcp::LocalPort() const
{
    if (sock < 0)
        return 0;
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

bool XTcp::HasPendingData() const
{
    // A timeout of 0 makes poll look without waiting; a failing poll counts as nothing pending.
    pollfd entry{sock, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}
