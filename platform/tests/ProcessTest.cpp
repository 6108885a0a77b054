/*
 * Runs real programs through plat::runProgram, which waits and returns a status, and
 * plat::startProgram, which only reports whether the start worked. The tests pin down how failures
 * differ from exit codes, that arguments pass through no shell, and that a started child is waited
 * for by the platform layer.
 */
#include "platform/Process.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

struct RunCase {
    const char* label;
    std::vector<std::string> argv;
    int expected;
};

class RunProgram : public ::testing::TestWithParam<RunCase> {};

TEST_P(RunProgram, ReturnsTheExitStatus)
{
    EXPECT_EQ(plat::runProgram(GetParam().argv), GetParam().expected);
}

// A signal death is reported as 128 plus its number, so TERM gives 143, while -1 means that
// nothing was started. In the last case test exits with 0 only if both strings arrive as single,
// equal arguments.
INSTANTIATE_TEST_SUITE_P(Programs, RunProgram,
    ::testing::Values(
        RunCase{"True", {"/bin/true"}, 0},
        RunCase{"False", {"/bin/false"}, 1},
        RunCase{"ExitSeven", {"sh", "-c", "exit 7"}, 7},
        RunCase{"KilledBySignal", {"sh", "-c", "kill -TERM $$"}, 128 + 15},
        RunCase{"MissingAbsolute", {"/nonexistent/vantrel-program"}, -1},
        RunCase{"MissingInPath", {"vantrel-no-such-program"}, -1},
        RunCase{"EmptyArgv", {}, -1},
        RunCase{"ArgumentsVerbatim", {"test", "a b;c $(x) `y` | & *", "=", "a b;c $(x) `y` | & *"}, 0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(RunProgramArguments, MetacharactersReachTheProgramUnchanged)
{
    testsupport::TempFolder work;
    const std::string name = "a;b $(touch pwned) `id` | & * 'q' \"z\" > out";
    ASSERT_EQ(plat::runProgram({"touch", work / name}), 0);

    std::vector<std::string> made;
    for (const auto& entry : fs::directory_iterator(work.path()))
        made.push_back(entry.path().filename().string());
    // Exactly one entry: had a shell read the name, it would have been split or would have left
    // files such as pwned or out.
    EXPECT_EQ(made, std::vector<std::string>{name});
}

TEST(StartProgram, ReturnsAtOnceAndTheChildIsReaped)
{
    testsupport::TempFolder work;
    const std::string pidFile = work / "pid";
    // The pid is written to a side file and renamed, so pidFile never appears half written. The
    // second "sh" is $0, which makes pidFile $1.
    ASSERT_TRUE(plat::startProgram({"sh", "-c", "echo $$ > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"", "sh", pidFile}));

    const auto deadline = steady_clock::now() + seconds(10);
    while (!fs::exists(pidFile) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    ASSERT_GT(pid, 0);

    // A zombie keeps its /proc entry until somebody waits for it.
    const std::string proc = "/proc/" + std::to_string(pid);
    // Shares the ten-second deadline with the wait above.
    while (fs::exists(proc) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(5));
    EXPECT_FALSE(fs::exists(proc)) << "child " << pid << " was not reaped";
}

TEST(StartProgram, MissingProgramFails)
{
    EXPECT_FALSE(plat::startProgram({"/nonexistent/vantrel-program"}));
    EXPECT_FALSE(plat::startProgram({}));
}

} // namespace
