// This test binary has no QApplication: a message is a line on stderr
// unless a sink takes it.
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Shown {
    std::string title;
    std::string text;
    plat::MessageIcon icon;
};

class MessageBoxTest : public ::testing::Test {
protected:
    // The sink outlives a test unless it is cleared, and the sinks below hold references to local
    // variables, which a later message would then reach after their end.
    void TearDown() override { plat::setMessageBoxSink({}); }
};

TEST_F(MessageBoxTest, SinkReceivesEveryMessageInsteadOfStderr)
{
    std::vector<Shown> shown;
    plat::setMessageBoxSink([&](const std::string& title, const std::string& text, plat::MessageIcon icon) {
        shown.push_back({title, text, icon});
    });
    ::testing::internal::CaptureStderr();
    plat::showMessageBox("错误", "连接数超出上限", plat::MessageIcon::Warning);
    plat::showMessageBox("Info", "done", plat::MessageIcon::Information);
    // Nothing may arrive here: the sink takes the place of the line on stderr and does not add to
    // it.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "错误");
    EXPECT_EQ(shown[0].text, "连接数超出上限");
    EXPECT_EQ(shown[0].icon, plat::MessageIcon::Warning);
    EXPECT_EQ(shown[1].icon, plat::MessageIcon::Information);
}

struct LineCase {
    plat::MessageIcon icon;
    const char* text;
    const char* line;
};

class MessageBoxLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(MessageBoxLine, WithoutGuiIsOneLineOnStderr)
{
    bool sinkCalled = false;
    // A sink is set and cleared first, to show that an empty function brings the stderr line back.
    plat::setMessageBoxSink([&](const std::string&, const std::string&, plat::MessageIcon) { sinkCalled = true; });
    plat::setMessageBoxSink({});

    ::testing::internal::CaptureStderr();
    plat::showMessageBox("Error", GetParam().text, GetParam().icon);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), GetParam().line);
    EXPECT_FALSE(sinkCalled);
}

// Each line break character becomes one blank, so "first\nsecond\r\n" has one blank between the
// words and two at its end. An empty text still leaves the blank after the colon.
INSTANTIATE_TEST_SUITE_P(Icons, MessageBoxLine,
    ::testing::Values(
        LineCase{plat::MessageIcon::Warning, "Map view failed", "[warning] Error: Map view failed\n"},
        LineCase{plat::MessageIcon::Critical, "first\nsecond\r\n", "[critical] Error: first second  \n"},
        LineCase{plat::MessageIcon::Information, "", "[information] Error: \n"}));

} // namespace
