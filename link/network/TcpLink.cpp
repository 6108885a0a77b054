/*
 * Keeps one non-blocking TCP socket and adds the waiting that callers expect. open at most starts
 * the connect, so a refused or unreachable peer shows up in a later send or receive. send polls
 * until the socket has taken the whole buffer or its deadline has passed, and leaves the cause of
 * a failure in m_lastError, while receive waits once and then reads what is there. The destructor
 * closes the descriptor.
 */
#include "TcpLink.h"

#include "platform/MessageBox.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>

namespace netfacade {
namespace {

void showError(const char* format, long value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    plat::showMessageBox("Error", text, plat::MessageIcon::Warning);
}

// poll also reports errors and hang-ups that were not asked for, so a positive result does not
// promise that the next socket call succeeds. A signal restarts the wait with the full limit.
int waitFor(int fd, short events, std::int64_t timeoutMs)
{
    pollfd p{fd, events, 0};
    const int limit = timeoutMs > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                                  : static_cast<int>(timeoutMs);
    int n;
    do {
        n = ::poll(&p, 1, limit);
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

TcpLink::~TcpLink()
{
    close();
}

void TcpLink::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Marks the descriptor as gone, so a second close, such as the destructor's, cannot hit a
        // number the system has since given to another file.
        m_fd = -1;
    }
}

bool TcpLink::open(const std::string& remote, std::uint16_t port)
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
        m_lastError = errno;
        showError("WSA Error: %ld\n", m_lastError);
        return false;
    }
    int zero = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &zero, sizeof zero);
    timeval sendTimeout{kSendTimeoutMs / 1000, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);

    const int flags = ::fcntl(fd, F_GETFL);
    const int result = flags < 0 ? flags : ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    if (result < 0) {
        showError("ioctl error: %ld\n", result);
        ::close(fd);
        return false;
    }
    m_fd = fd;

    // An address that does not parse connects nowhere; the sends say so.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    if (::inet_pton(AF_INET, remote.c_str(), &to.sin_addr) == 1)
        ::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    return true;
}

int TcpLink::send(const char* data, int length)
{
    if (m_fd < 0 || length < 0 || (data == nullptr && length > 0)) {
        m_lastError = m_fd < 0 ? EBADF : EINVAL;
        return -1;
    }
    // The socket is non-blocking and its buffer small: without the loop a
    // long frame would be cut short and still reported as sent.
    using Clock = std::chrono::steady_clock;
    // One deadline covers the whole buffer, so partial progress does not extend it; it is looked
    // at when the socket takes no data.
    const auto deadline = Clock::now() + std::chrono::milliseconds(kSendTimeoutMs);
    int sent = 0;
    do {
        const ssize_t n = ::send(m_fd, data + sent, static_cast<std::size_t>(length - sent), MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<int>(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        // A connect still under way refuses sends for a moment; so does a
        // full buffer.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) {
            m_lastError = errno;
            return -1;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = left > 0 ? waitFor(m_fd, POLLOUT, left) : 0;
        if (ready <= 0) {
            m_lastError = ready == 0 ? ETIMEDOUT : errno;
            // ETIMEDOUT or errno is the fallback. A pending socket error, such as a refused
            // connect, names the real cause and replaces it.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError != 0)
                m_lastError = soError;
            return -1;
        }
    } while (sent < length);
    return length;
}

int TcpLink::receive(char* buffer, unsigned size)
{
    if (m_fd < 0)
        return -1;
    // Rounds up to whole milliseconds, so a short wait does not turn into none: 1 us gives 1 ms
    // and 1500 us gives 2 ms.
    const int n = waitFor(m_fd, POLLIN, (m_receiveWaitUs + 999) / 1000);
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    const std::size_t want = size > unsigned(std::numeric_limits<int>::max()) ? std::size_t(std::numeric_limits<int>::max()) : size;
    const ssize_t got = ::recv(m_fd, buffer, want, 0);
    if (got < 0) {
        m_lastError = errno;
        return -1;
    }
    return static_cast<int>(got);
}

} // namespace netfacade
