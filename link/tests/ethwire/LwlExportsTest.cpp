// The ethwire shared library's entry points that need no link, from the
// program folder as network loads it: no root, no network.

#include "LwlLibraryLoaded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <set>
#include <string>

namespace {

using LwlLibrary = lwltest::LwlLibraryLoaded;

TEST_F(LwlLibrary, ExportsThatNeedNoLinkAcceptAnythingAndChangeNothing)
{
    const std::string built = t.compileTime();
    EXPECT_TRUE(std::regex_match(built, std::regex("[A-Z][a-z]{2} [ 0-9]\\d \\d{4} \\d\\d:\\d\\d:\\d\\d"))) << built;
    EXPECT_EQ(t.compileTime(), t.compileTime()) << "one static buffer";
    t.destroy(nullptr);
    t.releaseList(nullptr);
    t.releaseGroup(nullptr);
    EXPECT_EQ(t.testAdapter(nullptr, 0), 0);
    EXPECT_EQ(t.testAdapter(&built, -5), 0);
    t.openSwathResend(nullptr, 1);
    t.resetSendSpeed(nullptr, 100, 200);
    std::uint8_t flag = 9;
    char buffer[64];
    EXPECT_EQ(t.receive(nullptr, buffer, sizeof buffer, &flag, 10), 0);
    EXPECT_EQ(t.sendSwathCmd(nullptr, buffer, 10, false), 0);
    EXPECT_FALSE(t.open(nullptr, "", 0, 0, 0, 0));
    EXPECT_TRUE(linktest::heldPortClaims().empty()) << "the null handle claimed a port";
}

// A link claims its port number when it is made; deleting it gives the claim
// back and frees the link.
TEST_F(LwlLibrary, DeleteGivesTheLinksPortClaimBackAndFreesIt)
{
    const std::set<std::string> before = linktest::heldPortClaims();
    LwlHandle h = t.create();
    ASSERT_NE(h, nullptr);
    const std::set<std::string> held = linktest::heldPortClaims();
    ASSERT_EQ(held.size(), before.size() + 1) << "the link holds no port claim of its own";
    t.close(h);
    EXPECT_EQ(linktest::heldPortClaims(), held) << "closing a link keeps its claim";
    t.destroy(h);
    EXPECT_EQ(linktest::heldPortClaims(), before) << "the deleted link still holds its claim";
    linktest::expectFreed(h, "the deleted link");
}

} // namespace
