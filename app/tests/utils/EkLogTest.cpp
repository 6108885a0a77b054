/*
 * Checks the logger's pure helpers directly and its whole life, from first use to process exit, in
 * child processes. The helper tests cover file names, line layout and wide-to-UTF-8 conversion
 * with fixed inputs. The process tests prepare a temporary folder, let a child change into it, log
 * and exit, and then read in the parent what was left on disk. Start and end banners frame the
 * messages, so the tests compare whole line sequences.
 */
#include "EkLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace {

// std::tm counts years from 1900 and months from 0, so 2024 and March are stored as 124 and 2. The
// weekday and day of the year stay 0, since nothing normalises the value.
std::tm makeTm(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

std::tm localAt(std::time_t when)
{
    // localtime_r fills the caller's struct, where localtime would hand back shared static
    // storage.
    std::tm t{};
    localtime_r(&when, &t);
    return t;
}

// getline drops the newline, so an empty line comes back as "" and a missing newline at the end of
// the file goes unnoticed; readAll shows that.
std::vector<std::string> readLines(const fs::path& file)
{
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The trailing space belongs to the banner, and the tests compare it exactly.
const char kStart[] = "------------------ LOG SYSTEM START ------------------ ";
const char kEnd[] = "------------------ LOG SYSTEM END ------------------ ";

// Runs the logger in a child started afresh, so that each test sees a new
// process: the instance, its start banner and its end banner at exit. A
// forked child would inherit an instance that an earlier case of the same
// program made. The child runs this set-up again and must find the parent's
// folder, which it learns from the environment.
class EkLogProcess : public ::testing::Test
{
protected:
    static constexpr const char* kDirVariable = "EKLOG_TEST_DIR";

    void SetUp() override
    {
        // This style runs the test program again for each death test. The child goes through SetUp
        // and the test body up to its EXPECT_EXIT statement.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // If the variable is set, this is the child: it takes over the parent's folder and leaves
        // the cleaning up to the parent.
        if (const char* inherited = std::getenv(kDirVariable)) {
            m_dir = inherited;
            m_owner = false;
            return;
        }
        // Random numbers in the name keep test programs running at the same time out of each
        // other's folders.
        std::random_device seed;
        m_dir = fs::temp_directory_path()
                / ("ekLogTest_" + std::to_string(seed()) + "_" + std::to_string(seed()));
        fs::create_directories(m_dir);
        ::setenv(kDirVariable, m_dir.c_str(), 1);
    }

    void TearDown() override
    {
        // A child must leave the files for the parent to read. The parent also clears the
        // variable, or the next test's SetUp in this process would take itself for a child and use
        // a removed folder.
        if (!m_owner)
            return;
        ::unsetenv(kDirVariable);
        // With an error code, remove_all reports failure without throwing, so a failed clean-up
        // does not fail the test.
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // True in the process that made the folder, which is the one that removes it.
    bool m_owner = true;

    fs::path m_dir;
};

} // namespace

TEST(EkLogFileName, NumbersAreWrittenWithoutPadding)
{
    // Year, month, day, hour and minute run together, then come an underscore and the seconds:
    // 2024, 3, 7, 9, 5 and 42 give 20243795_42.
    struct Case {
        std::tm when;
        const char* name;
    } cases[] = {
        {makeTm(2024, 3, 7, 9, 5, 42), "./EkLog/20243795_42.log"},
        {makeTm(2024, 12, 31, 23, 59, 59), "./EkLog/202412312359_59.log"},
        {makeTm(2025, 1, 1, 0, 0, 0), "./EkLog/20251100_0.log"},
        // Unpadded numbers let different moments share a name.
        {makeTm(2024, 1, 11, 10, 0, 0), "./EkLog/2024111100_0.log"},
        {makeTm(2024, 11, 1, 10, 0, 0), "./EkLog/2024111100_0.log"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EkLog::FileNameFor(c.when), c.name);
}

TEST(EkLogLine, EachLevelHasItsNineCharacterName)
{
    // INFO and WARN carry a trailing space to reach nine characters, which makes messages start in
    // the same column at each level.
    const char* expected[] = {"LOG_TRACE", "LOG_DEBUG", "LOG_INFO ", "LOG_WARN ",
                              "LOG_ERROR", "LOG_ALARM", "LOG_FATAL"};
    const std::tm when = makeTm(2024, 3, 7, 9, 5, 42);
    for (int level = 0; level < 7; ++level) {
        EXPECT_STREQ(EkLogLevelNames[level], expected[level]);
        EXPECT_EQ(std::strlen(EkLogLevelNames[level]), 9u);
        EXPECT_EQ(EkLog::FormatLine(when, "hello", level),
                  std::string("[2024-03-07 09:05:42 ") + expected[level] + "] hello\n");
    }
}

TEST(EkLogLine, LevelOutsideTheTableKeepsTheMessageUnderAPlaceholderName)
{
    const std::tm when = makeTm(2024, 3, 7, 9, 5, 43);
    // Covers both sides of the seven names, from one step outside to the extremes of int. The
    // placeholder is nine characters long too, so the layout holds.
    for (int level : {-1, 7, 8, 1000, INT_MIN, INT_MAX})
        EXPECT_EQ(EkLog::FormatLine(when, "m", level), "[2024-03-07 09:05:43 LOG_?????] m\n")
            << "level " << level;
}

TEST(EkLogLine, MessageIsWrittenAsGivenBytes)
{
    const std::tm when = makeTm(2024, 3, 7, 9, 5, 43);
    // The percent signs must come out unchanged, which shows that the message is not used as a
    // format string.
    const std::string message = "中文 %s %d\tend";
    EXPECT_EQ(EkLog::FormatLine(when, message, 4),
              "[2024-03-07 09:05:43 LOG_ERROR] " + message + "\n");
}

TEST_F(EkLogProcess, WritesOneFilePerStartFramedByBanners)
{
    const fs::path logDir = m_dir / "EkLog";
    // The folder has to exist beforehand, because the logger does not create it and would write to
    // standard output.
    fs::create_directories(logDir);

    const std::time_t before = std::time(nullptr);
    // A file left with the name this start may take is emptied, not appended to.
    std::set<std::string> candidates;
    // The child names its file by its own clock, so each name it could pick in these seconds gets
    // a stale file. The child runs this loop too before it logs, and may add stale files for later
    // seconds; the scan below passes over them by their content.
    for (std::time_t t = before; t <= before + 5; ++t) {
        const std::string name = fs::path(EkLog::FileNameFor(localAt(t))).filename().string();
        candidates.insert(name);
        std::ofstream(logDir / name) << "stale\n";
    }

    EXPECT_EXIT(
        {
            fs::current_path(m_dir);
            EkLog* log = EkLog::GetInstance();
            if (EkLog::GetInstance() != log)
                std::_Exit(3);
            log->Log("second line", 3);
            log->Log("out of range", 99);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    const std::time_t after = std::time(nullptr);
    // A start later than this would use a name with no stale file, and the emptying would go
    // untested.
    ASSERT_LE(after, before + 5) << "the child took too long to tell its file from the stale ones";

    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(logDir)) {
        const std::string content = readAll(entry.path());
        if (content != "stale\n")
            written.push_back(entry.path());
    }
    ASSERT_EQ(written.size(), 1u);
    const fs::path file = written.front();
    EXPECT_EQ(candidates.count(file.filename().string()), 1u) << file;

    const std::vector<std::string> lines = readLines(file);
    // The start banner, the two messages and the end banner written at exit.
    ASSERT_EQ(lines.size(), 4u) << readAll(file);
    // "[YYYY-mm-dd HH:MM:SS NAME] " is 32 characters.
    for (const std::string& line : lines) {
        // Stops here on a short line, since substr throws when its start lies past the end.
        ASSERT_GE(line.size(), 32u);
        EXPECT_EQ(line[0], '[');
        EXPECT_EQ(line.substr(30, 2), "] ");
    }
    // The bracket, date and time fill columns 0 to 19, so substr(20) leaves out the part that
    // depends on the clock.
    EXPECT_EQ(lines[0].substr(20), std::string(" LOG_INFO ] ") + kStart);
    EXPECT_EQ(lines[1].substr(20), " LOG_WARN ] second line");
    EXPECT_EQ(lines[2].substr(20), " LOG_?????] out of range");
    EXPECT_EQ(lines[3].substr(20), std::string(" LOG_INFO ] ") + kEnd);
    EXPECT_EQ(readAll(file).back(), '\n');

    // The file name and the start banner come from the same moment (give or
    // take the second that may tick between them).
    auto stampOf = [](std::time_t t) {
        char stamp[32];
        const std::tm local = localAt(t);
        std::strftime(stamp, sizeof stamp, "[%Y-%m-%d %H:%M:%S", &local);
        return std::string(stamp);
    };
    bool stampMatchesName = false;
    // Finds the second that yields this file name, then accepts a banner from that second or the
    // next: a name from 10:00:00 may go with a banner stamped 10:00:01.
    for (std::time_t t = before; t <= after; ++t) {
        if (fs::path(EkLog::FileNameFor(localAt(t))).filename() != file.filename())
            continue;
        stampMatchesName = stampMatchesName || lines[0].compare(0, 20, stampOf(t)) == 0
                           || lines[0].compare(0, 20, stampOf(t + 1)) == 0;
    }
    EXPECT_TRUE(stampMatchesName) << lines[0] << " in " << file;
}

void logAfterTheLoggerIsGone()
{
    // Level 4 is LOG_ERROR, which the test looks for to find this late line.
    EkLog::GetInstance()->Log("after exit", 4);
}

// A static object or exit hook that logs after the logger was destroyed gets
// a new instance; the log that the first one finished must survive it.
TEST_F(EkLogProcess, LateCallerDuringExitDoesNotEmptyTheFinishedLog)
{
    const fs::path logDir = m_dir / "EkLog";
    fs::create_directories(logDir);
    EXPECT_EXIT(
        {
            fs::current_path(m_dir);
            // Exit hooks run in reverse order: this one runs after the
            // logger's own, which is registered by the first GetInstance.
            std::atexit(logAfterTheLoggerIsGone);
            EkLog::GetInstance()->Log("during the run", 3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // The late line may be in the finished log's file or in another, depending on the second, so
    // the text of all files is gathered for the search.
    std::string all;
    bool finishedLogKept = false;
    for (const auto& entry : fs::directory_iterator(logDir)) {
        const std::vector<std::string> lines = readLines(entry.path());
        all += readAll(entry.path());
        // At least three lines, not exactly three, because the late instance may have added its
        // own lines after the end banner.
        if (lines.size() >= 3 && lines[1].substr(20) == " LOG_WARN ] during the run"
            && lines[2].substr(20) == std::string(" LOG_INFO ] ") + kEnd)
            finishedLogKept = lines[0].substr(20) == std::string(" LOG_INFO ] ") + kStart;
    }
    EXPECT_TRUE(finishedLogKept) << all;
    EXPECT_NE(all.find(" LOG_ERROR] after exit\n"), std::string::npos) << all;
}

TEST_F(EkLogProcess, WithoutTheFolderEveryLineGoesToStandardOutputFollowedByAnEmptyLine)
{
    // The child redirects its standard output here before the first GetInstance, so that the start
    // banner is caught as well. If that fails it exits with 2, which fails the test.
    const fs::path out = m_dir / "stdout.txt";
    EXPECT_EXIT(
        {
            fs::current_path(m_dir);
            if (!std::freopen(out.c_str(), "w", stdout))
                std::_Exit(2);
            EkLog::GetInstance()->Log("to the console", 1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    EXPECT_FALSE(fs::exists(m_dir / "EkLog")) << "the logger must not make its folder";
    const std::vector<std::string> lines = readLines(out);
    // Three messages, each followed by an empty line, make six: text at even indexes, empty lines
    // at odd ones.
    ASSERT_EQ(lines.size(), 6u) << readAll(out);
    EXPECT_EQ(lines[0].substr(20), std::string(" LOG_INFO ] ") + kStart);
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2].substr(20), " LOG_DEBUG] to the console");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[4].substr(20), std::string(" LOG_INFO ] ") + kEnd);
    EXPECT_EQ(lines[5], "");
}

TEST(WideToUtf8, ConvertsTextAndJoinsSurrogatePairs)
{
    // The halves 0xD83D and 0xDE00 join as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, so the pair
    // and the single character give the same four bytes. Storing 0x1F600 in one wchar_t needs a
    // 32-bit wchar_t. The literal before "b" is split because a hex escape would otherwise take in
    // the b as another digit.
    struct Case {
        std::wstring in;
        std::string out;
    } cases[] = {
        {L"", ""},
        {L"abc", "abc"},
        {L"中文", "\xe4\xb8\xad\xe6\x96\x87"},
        {std::wstring(1, wchar_t(0x1F600)), "\xf0\x9f\x98\x80"},
        {std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}, "\xf0\x9f\x98\x80"},
        {std::wstring{L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'b'}, "a\xf0\x9f\x98\x80" "b"},
        {std::wstring(1, wchar_t(0x10FFFF)), "\xf4\x8f\xbf\xbf"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WideToUtf8(c.in), c.out);
}

TEST(WideToUtf8, TextThatIsNotUnicodeRaisesRangeError)
{
    // A high half must be followed directly by a low one, so a plain letter after it is an error
    // too. 0x110000 is one past the last Unicode code point, 0x10FFFF, which the test above
    // accepts.
    const std::wstring bad[] = {
        {wchar_t(0xD83D)},                  // high half alone
        {wchar_t(0xDE00)},                  // low half alone
        {wchar_t(0xDE00), wchar_t(0xD83D)}, // halves in the wrong order
        {wchar_t(0xD83D), L'a'},
        {wchar_t(0x110000)},
    };
    for (const std::wstring& text : bad)
        EXPECT_THROW(WideToUtf8(text), std::range_error);
}
