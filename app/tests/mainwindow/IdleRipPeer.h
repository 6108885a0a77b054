#pragma once
// A client of the RIP receiver that sends nothing: the receiver serves it
// (and counts as working, holding the print engine) until it goes away.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace mwtest {

class IdleRipPeer {
public:
    explicit IdleRipPeer(std::uint16_t port)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = m_socket >= 0 && ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~IdleRipPeer() { Close(); }
    IdleRipPeer(const IdleRipPeer&) = delete;
    IdleRipPeer& operator=(const IdleRipPeer&) = delete;
    bool Connected() const { return m_connected; }
    void Close()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket = -1;
    bool m_connected = false;
};

} // namespace mwtest
