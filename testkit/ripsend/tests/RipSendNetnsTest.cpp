// The RIP sender from inside a network namespace the test made: needs root,
// and skips with the reason otherwise.

#include "RipSendTestKit.h"

#include "netns/NetnsLab.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>

namespace fs = std::filesystem;
using namespace ripsendtest;

// In the lab the console listens inside the lab's host namespace, which the
// machine's own namespace cannot reach: --netns connects from in there.
TEST_F(RipSendTest, ConnectsFromInsideANetworkNamespace)
{
    const std::string why = testkit::netnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    testkit::NetnsLab lab;
    const std::string ns = lab.addNamespace("rip");
    ASSERT_FALSE(ns.empty()) << lab.error();
    Listener listener(lab.openSocket(ns, AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    ASSERT_NE(listener.port, 0);
    const fs::path prn = makePrn("ns.prn", {"--width", "64", "--height", "64"});
    auto status = std::async(std::launch::async, [&] {
        return ripsend({"--netns", ns, "--port", std::to_string(listener.port), prn.string()});
    });
    const int peer = listener.accept();
    ASSERT_GE(peer, 0) << "ripsend did not reach the namespace's loopback";
    EXPECT_TRUE(receiveUntilEnd(peer) == readAll(prn));
    ::close(peer);
    ASSERT_EQ(status.wait_for(kDeadline), std::future_status::ready);
    EXPECT_EQ(status.get(), 0);
}
