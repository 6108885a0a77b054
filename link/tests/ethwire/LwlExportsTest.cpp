// The ethwire shared library's entry points that need no link, from the
// program folder as network loads it: no root, no network.

#include "LwlLibraryLoaded.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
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
}

} // namespace
