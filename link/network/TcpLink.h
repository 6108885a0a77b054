#pragma once

// The plain TCP client link that lives inside network: a non-blocking
// socket whose connect is started by the open and never waited for there.

#include <cstdint>
#include <string>

namespace netfacade {

class TcpLink {
public:
    static constexpr std::int64_t kDefaultReceiveWaitUs = 100000;
    static constexpr int kSendTimeoutMs = 10000;

    TcpLink() = default;
    ~TcpLink();
    TcpLink(const TcpLink&) = delete;
    TcpLink& operator=(const TcpLink&) = delete;

    // Makes a new socket and starts connecting it to `remote`:`port`. False,
    // after a message box, when the socket cannot be made or switched to
    // non-blocking. A connect that fails shows up in the first send.
    bool open(const std::string& remote, std::uint16_t port);
    void close();

    // The whole buffer or -1 (lastError() says why). A send the socket
    // cannot take at once waits for it, up to the send time limit in all.
    int send(const char* data, int length);
    // Waits up to the receive wait for data: the count received, 0 when
    // nothing came (or the peer closed), -1 on failure.
    int receive(char* buffer, unsigned size);

    void setReceiveWaitUs(std::int64_t us) { m_receiveWaitUs = us < 0 ? 0 : us; }
    std::int64_t receiveWaitUs() const { return m_receiveWaitUs; }
    int socket() const { return m_fd; }
    int lastError() const { return m_lastError; }

private:
    int m_fd = -1;
    int m_lastError = 0;
    std::int64_t m_receiveWaitUs = kDefaultReceiveWaitUs;
};

} // namespace netfacade
