// The framecap shared library's entry points that need no link, from the
// program folder as network loads it: no root, no capture.

#include "FramecapLibraryLoaded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>

namespace {

using FramecapLibrary = framecaptest::FramecapLibraryLoaded;

// Calls the library's Lwl entry points with null or with a handle that was never opened, and
// expects sends to be refused, receives to come back empty and the remaining calls to return
// without effect, from creation to destruction of the handle.
TEST_F(FramecapLibrary, ExportsWithoutALinkDoNothingHarmful)
{
    EXPECT_EQ(m_library.function<void (*)()>("LwlOpenTCP"), nullptr) << "framecap has no side channel exports";
    EXPECT_EQ(m_library.function<void (*)()>("LwlCloseTCP"), nullptr);
    // The pattern has the form of the __DATE__ and __TIME__ macros joined by a space; a day below
    // ten is padded with a blank, hence the [ 0-9].
    const std::string built = t.compileTime();
    EXPECT_TRUE(std::regex_match(built, std::regex("[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d"))) << built;
    t.destroy(nullptr);
    t.releaseList(nullptr);
    t.releaseGroup(nullptr);

    LwlHandle h = t.create();
    ASSERT_NE(h, nullptr);
    char buffer[64] = {};
    std::uint8_t flag = 5;
    EXPECT_FALSE(t.sendCmd(h, buffer, 10, false)) << "no link before LwlOpen";
    EXPECT_EQ(t.sendSwathCmd(h, buffer, 10, false), 0);
    EXPECT_FALSE(t.sendSwathData(h, buffer, 10));
    EXPECT_EQ(t.receive(h, buffer, sizeof buffer, &flag, 10), 0);
    t.cleanRecvBuffer(h);
    t.openSwathResend(h, 1);
    t.resetSendSpeed(h, 1, 100);
    EXPECT_EQ(t.limitSendSpeed(h, true, 100, false, 100), 0);
    t.close(h);
    // Checked after close, so neither the settings nor a close without a link may leave a claim
    // behind.
    EXPECT_TRUE(linktest::heldPortClaims().empty()) << "a handle claims no port before its first open";
    t.destroy(h);
    linktest::expectFreed(h, "the deleted handle");
    EXPECT_EQ(t.testAdapter("vtlnosuch0", 1), -1) << "a device that cannot be opened";
}

} // namespace
