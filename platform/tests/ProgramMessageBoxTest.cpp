// The Qt-free form of the platform layer: with no sink, a message goes to
// the box the program exports by name.
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> g_shown;
}

// C linkage keeps the symbol unmangled and default visibility exports it, so a lookup by name can
// find it.
extern "C" __attribute__((visibility("default"))) void vantrel_show_message_box(const char* title, const char* text,
                                                                               int icon)
{
    g_shown.push_back(std::string(title) + "|" + text + "|" + std::to_string(icon));
}

TEST(ProgramMessageBox, AMessageWithoutSinkGoesToTheProgramsBox)
{
    plat::showMessageBox("错误", "line one\nline two", plat::MessageIcon::Critical);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0], "错误|line one\nline two|" + std::to_string(int(plat::MessageIcon::Critical)));

    std::vector<std::string> sunk;
    // The sink refers to the local sunk, so it has to be taken out again before the test returns.
    plat::setMessageBoxSink([&](const std::string& title, const std::string&, plat::MessageIcon) {
        sunk.push_back(title);
    });
    plat::showMessageBox("Error", "x", plat::MessageIcon::Warning);
    plat::setMessageBoxSink({});
    EXPECT_EQ(sunk, std::vector<std::string>{"Error"});
    // Still the one message from before: a sink replaces the program's box and is not called in
    // addition to it.
    EXPECT_EQ(g_shown.size(), 1u);
}
