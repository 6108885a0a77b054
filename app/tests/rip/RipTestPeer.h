#pragma once
// A scripted RIP on loopback: connects, sends a stream in whole or in
// pieces, and closes. Every wait has a deadline.
#include "EkPrintJobProperty.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace riptest {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kDeadline{20};

inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDeadline)
{
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class RipPeer {
public:
    RipPeer() = default;
    ~RipPeer() { Close(); }
    RipPeer(const RipPeer&) = delete;
    RipPeer& operator=(const RipPeer&) = delete;

    // Connects to 127.0.0.1:port, trying again until the deadline while
    // nothing listens yet.
    bool Connect(uint16_t port)
    {
        return WaitFor([&] {
            Close();
            m_sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (m_sock < 0)
                return false;
            const int on = 1;
            ::setsockopt(m_sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return ::connect(m_sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        });
    }

    bool Send(const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_sock, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // Sends `bytes` in pieces of `piece` bytes; after each piece waits until
    // `drained` says the receiver took everything, so it sees every piece
    // in a receive of its own.
    bool SendInPieces(const std::string& bytes, std::size_t piece, const std::function<bool()>& drained)
    {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (!Send(bytes.substr(at, piece)))
                return false;
            if (drained && !WaitFor(drained))
                return false;
        }
        return true;
    }

    // Ends the sending side: the receiver sees the stream's end.
    void Finish() { ::shutdown(m_sock, SHUT_WR); }
    // True when the receiver has closed the connection (a read sees its
    // end or a reset); does not wait.
    bool ClosedByReceiver()
    {
        char byte;
        const ssize_t n = ::recv(m_sock, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    void Close()
    {
        if (m_sock >= 0)
            ::close(m_sock);
        m_sock = -1;
    }

private:
    int m_sock = -1;
};

// Bytes waiting unread on a socket.
inline int PendingBytes(int sock)
{
    int n = 0;
    return ::ioctl(sock, FIONREAD, &n) == 0 ? n : -1;
}

inline void PutLe32(std::string& bytes, std::size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

inline void PutLe16(std::string& bytes, std::size_t at, uint16_t value)
{
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The plain 48 bytes of a header.
inline std::string PlainHead(uint32_t signature, uint32_t xdpi, uint32_t ydpi, uint32_t bpl, uint32_t height,
                             uint32_t width, uint16_t colors)
{
    std::string bytes(kPrnHeadSize, '\0');
    PutLe32(bytes, 0, signature);
    PutLe32(bytes, 4, xdpi);
    PutLe32(bytes, 8, ydpi);
    PutLe32(bytes, 12, bpl);
    PutLe32(bytes, 16, height);
    PutLe32(bytes, 20, width);
    PutLe16(bytes, 28, colors);
    PutLe16(bytes, 30, 1);
    return bytes;
}

// A "QWPZ" head of 100 bytes with the geometry at its own places.
inline std::string QwpzHead(uint32_t xdpi, uint32_t ydpi, uint32_t bpl, uint32_t height, uint32_t width,
                            uint16_t colors)
{
    std::string bytes(kPrnQwpzHeadSize, '\x5a');
    bytes.replace(0, 4, "QWPZ", 4);
    PutLe32(bytes, 8, width);
    PutLe32(bytes, 12, height);
    PutLe16(bytes, 16, colors);
    PutLe16(bytes, 20, 2);
    PutLe32(bytes, 24, xdpi);
    PutLe32(bytes, 28, ydpi);
    PutLe32(bytes, 36, bpl);
    return bytes;
}

// The JSON kind: the plain 48 bytes, the length word and the text. A
// `declared` length other than -2 is written instead of the text's.
inline std::string JsonHead(const std::string& plain48, const std::string& json, int64_t declared = -2)
{
    std::string bytes = plain48;
    PutLe32(bytes, 0, kPrnSignatureJson);
    std::string size(4, '\0');
    PutLe32(size, 0, static_cast<uint32_t>(declared == -2 ? static_cast<int64_t>(json.size()) : declared));
    return bytes + size + json;
}

// A raster whose bytes tell where they stand: line k holds k * 7 + x.
inline std::string Raster(uint32_t lines, uint32_t bpl)
{
    std::string bytes(static_cast<std::size_t>(lines) * bpl, '\0');
    for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t x = 0; x < bpl; ++x)
            bytes[static_cast<std::size_t>(k) * bpl + x] = static_cast<char>((k * 7 + x * 13 + 1) & 0xff);
    return bytes;
}

} // namespace riptest
