// The module log's set-up, file, console echo and failure to set up. The
// logger is set up once per process, so every scenario runs in a child
// process (a death test that is expected to exit with 0); a scenario prints
// what went wrong and exits with another code.

#include "EkModule/EkModLog.h"

#include <testsupport/WorkFolder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kHeader = "\t\tLOG format: [YYYY/MM/DD hh:mm:ss uuu* LEVEL THREAD_ID FILE->FUNCTION:LINE] message\n"
                            "\t\t(uuu*: microseconds fractions of the seconds value)\n\n";

#define CHECK(cond)                                                                                  \
    do {                                                                                             \
        if (!(cond)) {                                                                               \
            std::cerr << __FILE__ << ":" << __LINE__ << ": " #cond << std::endl;                     \
            return 1;                                                                                \
        }                                                                                            \
    } while (0)

// The log files of the folder "log" of the working folder.
std::vector<fs::path> LogFiles()
{
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("log", ec))
        files.push_back(e.path());
    return files;
}

// Sends this process's standard output into a file, so a scenario can read
// what the console sink wrote.
void CaptureStdout(const std::string& file)
{
    std::fflush(stdout);
    FILE* f = std::freopen(file.c_str(), "w", stdout);
    (void)f;
}

// Starts `count` threads that call InitLogger together; their results, or
// nothing when they did not all return within the deadline.
std::vector<int> InitFromThreads(int count, const char* id, bool console)
{
    std::vector<int> results(count, -100);
    std::atomic<int> ready{0};
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t) {
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < count)
                std::this_thread::yield();
            results[t] = InitLogger(id, console);
            ++done;
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (done.load() < count && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (done.load() < count) {
        for (auto& th : threads)
            th.detach();
        return {};
    }
    for (auto& th : threads)
        th.join();
    return results;
}

class ModuleLogTest : public testsupport::WorkFolderTest {
protected:
    void SetUp() override
    {
        testsupport::WorkFolderTest::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

int FileCarriesHeaderAndFullDetails(const char* id)
{
    CaptureStdout("stdout.txt");
    CHECK(InitLogger(id, false) == 0);
    CHECK(EkLogEnabled(ekmodlog::WARNING));
    const int line = __LINE__ + 1;
    EKMOD_WARNING("hello {} from the test", 42);
    shutDownLogger();

    const auto files = LogFiles();
    CHECK(files.size() == 1);
    const std::string name = files[0].filename().string();
    CHECK(std::regex_match(name, std::regex(R"(module\.Vantrel\.[0-9]{8}-[0-9]{6}\.log)")));
    const std::string text = testsupport::ReadFile(files[0].string());
    CHECK(kHeader.size() == 140);
    CHECK(text.compare(0, kHeader.size(), kHeader) == 0);
    const std::string body = text.substr(kHeader.size());
    // date, time with microseconds, level, thread id, file->function:line, message
    const std::regex lineFormat("[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{6} WARNING [0-9]+ "
                                "ModuleLogTest\\.cpp->FileCarriesHeaderAndFullDetails:" +
                                std::to_string(line) + "\thello 42 from the test\n");
    CHECK(std::regex_match(body, lineFormat));
    CHECK(testsupport::ReadFile("stdout.txt").empty());
    return 0;
}

TEST_F(ModuleLogTest, WithoutIdTheFileIsNamedVantrelAndStartsWithTheHeader)
{
    EXPECT_EXIT(_exit(FileCarriesHeaderAndFullDetails(nullptr)), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(_exit(FileCarriesHeaderAndFullDetails("")), testing::ExitedWithCode(0), "");
}

int OnlyTheFirstSetUpCounts()
{
    CaptureStdout("stdout.txt");
    CHECK(InitLogger("first", false) == 0);
    CHECK(InitLogger("second", true) == 0);
    EKMOD_INFO("one line");
    shutDownLogger();
    const auto files = LogFiles();
    CHECK(files.size() == 1);
    CHECK(files[0].filename().string().rfind("module.first.", 0) == 0);
    CHECK(testsupport::ReadFile("stdout.txt").empty());
    return 0;
}

TEST_F(ModuleLogTest, ALaterSetUpChangesNothing)
{
    EXPECT_EXIT(_exit(OnlyTheFirstSetUpCounts()), testing::ExitedWithCode(0), "");
}

int ConsoleLinesAreColouredByLevel()
{
    CaptureStdout("stdout.txt");
    CHECK(InitLogger("colour", true) == 0);
    EKMOD_WARNING("w");
    EKMOD_INFO("i");
    EKMOD_DEBUG("d");
    EKMOD_FATAL("f");
    shutDownLogger();
    std::fflush(stdout);
    const std::string out = testsupport::ReadFile("stdout.txt");
    const std::string time = "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{6} ";
    const std::string where = " ModuleLogTest\\.cpp->ConsoleLinesAreColouredByLevel:[0-9]+\t";
    const std::regex expected("\x1b\\[33m" + time + "WARNING" + where + "w\x1b\\[m\n" +
                              "\x1b\\[97m" + time + "INFO" + where + "i\x1b\\[m\n" +
                              "\x1b\\[32m" + time + "DEBUG" + where + "d\x1b\\[m\n" +
                              "\x1b\\[31m" + time + "FATAL" + where + "f\x1b\\[m\n");
    if (!std::regex_match(out, expected)) {
        std::cerr << "console output: " << out << std::endl;
        return 1;
    }
    // The file has all four, with thread ids the console leaves out.
    const auto files = LogFiles();
    CHECK(files.size() == 1);
    const std::string text = testsupport::ReadFile(files[0].string());
    CHECK(std::regex_search(text, std::regex("FATAL [0-9]+ ModuleLogTest")));
    return 0;
}

TEST_F(ModuleLogTest, ConsoleEchoIsColouredByLevel)
{
    EXPECT_EXIT(_exit(ConsoleLinesAreColouredByLevel()), testing::ExitedWithCode(0), "");
}

// Without a log the modules still run: every call succeeds, logging stays
// off, and the reason is said once.
int BlockedFolderLeavesLoggingOff()
{
    testsupport::WriteFile("log", "a file where the log folder belongs");
    const std::vector<int> first = InitFromThreads(8, "blocked", false);
    CHECK(first.size() == 8);
    for (int r : first)
        CHECK(r == 0);
    CHECK(!EkLogEnabled(ekmodlog::FATAL));
    EKMOD_WARNING("goes nowhere");
    // Later callers get the same answer at once, and nothing is tried again.
    const std::vector<int> later = InitFromThreads(4, "blocked", false);
    CHECK(later.size() == 4);
    for (int r : later)
        CHECK(r == 0);
    CHECK(!EkLogEnabled(ekmodlog::FATAL));
    CHECK(fs::is_regular_file("log"));
    shutDownLogger();
    return 0;
}

TEST_F(ModuleLogTest, ALogFolderThatCannotBeMadeLeavesTheModulesRunningWithoutALog)
{
    const auto saidOnce = [](const std::string& err) {
        const std::string text = "cannot make the log folder";
        const std::size_t at = err.find(text);
        return at != std::string::npos && err.find(text, at + 1) == std::string::npos &&
               err.find("run without a log") != std::string::npos;
    };
    EXPECT_EXIT(_exit(BlockedFolderLeavesLoggingOff()), testing::ExitedWithCode(0), testing::Truly(saidOnce));
}

int ConcurrentSetUpMakesOneLogger()
{
    const std::vector<int> results = InitFromThreads(8, "many", false);
    CHECK(results.size() == 8);
    for (int r : results)
        CHECK(r == 0);
    CHECK(LogFiles().size() == 1);
    EKMOD_INFO("before");
    shutDownLogger();
    // Shut down for good: a later set-up is a no-op and nothing is written.
    CHECK(InitLogger("many", false) == 0);
    CHECK(!EkLogEnabled(ekmodlog::INFO));
    EKMOD_INFO("after");
    const std::string text = testsupport::ReadFile(LogFiles()[0].string());
    CHECK(text.find("before") != std::string::npos);
    CHECK(text.find("after") == std::string::npos);
    return 0;
}

TEST_F(ModuleLogTest, ConcurrentFirstCallsSetUpOnceAndShutDownIsFinal)
{
    EXPECT_EXIT(_exit(ConcurrentSetUpMakesOneLogger()), testing::ExitedWithCode(0), "");
}

} // namespace
