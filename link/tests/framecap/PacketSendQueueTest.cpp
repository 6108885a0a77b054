// The send queue that stands in for the capture driver's: what it holds, what
// a transmission reports, and the pacing by time stamps.

#include "platform/PacketCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sets both lengths to n, which describes a frame captured whole. The time stamp matters only to
// synchronised transmission, hence the default of 0.
plat::CapturePacketHeader headerFor(std::size_t n, std::uint32_t micros = 0)
{
    plat::CapturePacketHeader h;
    h.capturedLength = h.length = std::uint32_t(n);
    h.microseconds = micros;
    return h;
}

TEST(PacketSendQueue, HoldsFramesBehindTheirHeadersUpToItsSize)
{
    // A queued frame costs its 16-byte header as well as its bytes, so two frames of 100 take 2 *
    // 116 = 232 and fill the queue exactly. Even a one-byte frame would then need 17 more.
    plat::PacketSendQueue q(2 * (16 + 100));
    ASSERT_TRUE(q.valid());
    const Bytes frame(100, 0x11);
    EXPECT_TRUE(q.queue(headerFor(100), frame.data()));
    EXPECT_TRUE(q.queue(headerFor(100), frame.data()));
    EXPECT_FALSE(q.queue(headerFor(1), frame.data())) << "full";
    EXPECT_EQ(q.length(), 232u);
    EXPECT_EQ(q.frames(), 2u);
}

TEST(PacketSendQueue, TransmissionReportsTheBytesOfTheFramesThatWentOut)
{
    plat::PacketSendQueue q(1000);
    std::vector<Bytes> frames = {Bytes(60, 1), Bytes(70, 2), Bytes(80, 3)};
    for (const auto& f : frames)
        ASSERT_TRUE(q.queue(headerFor(f.size()), f.data()));

    std::vector<Bytes> sent;
    const auto all = [&](const std::uint8_t* p, std::size_t n) {
        sent.emplace_back(p, p + n);
        return true;
    };
    EXPECT_EQ(q.transmit(all, false), q.length());
    EXPECT_EQ(sent, frames);

    int calls = 0;
    // Accepts two calls and refuses the third, so the count stops at 16 + 60 + 16 + 70 = 162. The
    // frames are still queued after the full transmission above: sending does not empty the queue.
    const auto failsThird = [&](const std::uint8_t*, std::size_t) { return ++calls < 3; };
    EXPECT_EQ(q.transmit(failsThird, false), std::size_t(16 + 60 + 16 + 70)) << "short: the third frame failed";
    // The cast selects the overload that takes a capture handle; a null handle sends nothing and
    // reports 0 bytes.
    EXPECT_EQ(q.transmit(static_cast<pcap*>(nullptr), false), 0u);
}

TEST(PacketSendQueue, SynchronisedTransmissionKeepsTheTimeStampsApart)
{
    plat::PacketSendQueue q(1000);
    const Bytes frame(60, 0);
    for (std::uint32_t us : {0u, 15000u, 30000u})
        ASSERT_TRUE(q.queue(headerFor(frame.size(), us), frame.data()));
    std::vector<std::chrono::steady_clock::time_point> at;
    const auto stamp = [&](const std::uint8_t*, std::size_t) {
        at.push_back(std::chrono::steady_clock::now());
        return true;
    };
    // Gaps are measured from before the call, not from at[0]: a late first callback would shorten
    // the distance to the second and fail the test without a pacing error.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(q.transmit(stamp, true), q.length());
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GE(at[1] - start, std::chrono::milliseconds(15));
    EXPECT_GE(at[2] - start, std::chrono::milliseconds(30));
    at.clear();
    ASSERT_EQ(q.transmit(stamp, false), q.length());
    // The stamps span 30 ms, so a run that still paused for them could not stay below 25 ms.
    EXPECT_LT(at[2] - at[0], std::chrono::milliseconds(25)) << "unsynchronised: no 30 ms of pauses";
}

} // namespace
