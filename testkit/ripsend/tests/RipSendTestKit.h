#pragma once

// What the RIP sender's tests share: the program run with a command line, a
// TCP peer on a loopback address, and a work folder for the files it makes.

#include "platform/Process.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ripsendtest {

namespace fs = std::filesystem;

constexpr auto kDeadline = std::chrono::seconds(30);

inline std::string readAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline int ripsend(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{RIPSEND};
    argv.insert(argv.end(), args.begin(), args.end());
    return plat::runProgram(argv);
}

// A listening TCP socket on 127.0.0.1 with a port the system chose; `fd`
// from the caller when the socket must live in another namespace.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;

    explicit Listener(int socketFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0), bool listening = true)
        : fd(socketFd)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0
            || (listening && ::listen(fd, 1) != 0)
            || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // The next connection, or -1 when none came before the deadline.
    int accept() const
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(std::chrono::milliseconds(kDeadline).count())) != 1)
            return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

// Everything the peer sends until it closes its side; stops at the deadline.
inline std::string receiveUntilEnd(int fd)
{
    std::string got;
    char buffer[65536];
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) != 1)
            continue;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

class RipSendTest : public ::testing::Test {
protected:
    fs::path makePrn(const std::string& name, const std::vector<std::string>& geometry)
    {
        const fs::path path = fs::path(m_dir / name);
        std::vector<std::string> args{"--make-prn", path.string()};
        args.insert(args.end(), geometry.begin(), geometry.end());
        EXPECT_EQ(ripsend(args), 0);
        return path;
    }

    testsupport::TempFolder m_dir{"ripsend"};
};

} // namespace ripsendtest
