// framepush as another process uses it: a named block holding a command
// line, and the program started with the block's name.

#include "platform/NamedObjects.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Default size of a test block. The unterminated-line test also fills a block to exactly this
// length, so it has to agree with the size of the view the program maps.
constexpr std::size_t kViewSize = 2600;

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives each test its own folder, block name and language, and runs the real program as a child
// process. A test usually calls makeBlock() first and then run() with m_name; the block stays open
// in this process meanwhile, so the child can find it by name.
class FramepushTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id separates test programs running at the same time, and the counter
        // separates tests within one process, so neither folders nor block names collide.
        static std::atomic<int> counter{0};
        const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
        m_folder = fs::temp_directory_path() / ("framepush-test-" + tag);
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_name = "Global//framepushtest" + tag;
        setLanguage("en_US.UTF-8");
    }

    void TearDown() override
    {
        m_block.close();
        fs::remove_all(m_folder);
        ::unsetenv("LANGUAGE");
    }

    static void setLanguage(const char* value) { ::setenv("LANGUAGE", value, 1); }

    // A block of `size` bytes holding `text` (and a zero after it when it
    // fits).
    void makeBlock(const std::string& text, std::size_t size = kViewSize)
    {
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_block.create(m_name, size)) << m_block.errorText();
        // Only the characters are copied, never a terminator: the zero after a short text is the
        // block's own content. Text as long as the block leaves no zero at all.
        std::memcpy(m_block.data(), text.data(), std::min(text.size(), size));
    }

    // Runs framepush with `args`; its stderr is kept in m_stderr.
    int run(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{FRAMEPUSH_PROGRAM};
        argv.insert(argv.end(), args.begin(), args.end());
        const fs::path errFile = m_folder / "stderr.txt";
        // The child inherits descriptor 2, so this process points its own stderr at the file for
        // the run and puts it back afterwards. The copy dup2 makes does not carry O_CLOEXEC and so
        // survives into the child, while the original descriptor does not.
        const int saved = ::dup(STDERR_FILENO);
        const int fd = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
        const int status = plat::runProgram(argv);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        m_stderr = readFile(errFile);
        return status;
    }

    fs::path m_folder;
    std::string m_name;
    // Owned by the fixture, not by makeBlock(), because the block must outlive that call and still
    // exist while the program runs.
    plat::SharedMemory m_block;
    std::string m_stderr;
};

TEST_F(FramepushTest, WithoutAnArgumentSaysSoAndExitsWithOne)
{
    struct Case {
        const char* language;
        const char* line;
    };
    // The language reaches the program through the inherited environment, so the same run is
    // repeated with only LANGUAGE changed.
    for (const Case& c : {Case{"en_US.UTF-8", "[warning] Error: Too few arguments\n"},
                          Case{"zh_CN.UTF-8", "[warning] 错误: 参数太少\n"}}) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        EXPECT_EQ(run({}), 1);
        EXPECT_EQ(m_stderr, c.line);
    }
}

TEST_F(FramepushTest, RunsTheCommandLineOfTheBlock)
{
    // The spaces in the name are deliberate: the marker appears under this name only if the quotes
    // hold it together as one argument.
    const fs::path marker = m_folder / "made by framepush";
    makeBlock("touch \"" + marker.string() + "\"");
    EXPECT_EQ(run({m_name}), 0);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(m_stderr, "");
}

TEST_F(FramepushTest, LineWithShellSyntaxRunsThroughTheShell)
{
    const fs::path out = m_folder / "out.txt";
    // The quoted bar is plain text, while the redirections and && need a shell. The first command
    // writes a|b and the second appends +, so the file shows that both ran in order.
    makeBlock("printf 'a|b' > '" + out.string() + "' && printf '+' >> '" + out.string() + "'");
    EXPECT_EQ(run({m_name}), 0);
    EXPECT_EQ(readFile(out), "a|b+");
}

TEST_F(FramepushTest, CommandResultIsNotReported)
{
    // The lines cover a command that fails, one that cannot be found and one that exits with 7.
    // The program returns 0 for each, so its caller cannot learn the outcome from the exit status.
    for (const char* line : {"false", "/no/such/program", "exit 7"}) {
        SCOPED_TRACE(line);
        // The name is reused in each round, so the previous block is closed before another is
        // created under it.
        m_block.close();
        makeBlock(line);
        EXPECT_EQ(run({m_name}), 0);
    }
}

TEST_F(FramepushTest, NoSuchBlockRunsNothingAndSaysNothing)
{
    EXPECT_EQ(run({"Global//framepush-nobody-made-this"}), 0);
    EXPECT_EQ(m_stderr, "");
}

TEST_F(FramepushTest, BlockTooSmallForTheViewIsReportedAndNotRun)
{
    struct Case {
        const char* language;
        const char* line;
    };
    const fs::path marker = m_folder / "marker";
    // The block has 100 bytes, fewer than the view needs, so mapping fails before a command is
    // read. One block serves both rounds because nothing consumes it.
    makeBlock("touch " + marker.string(), 100);
    for (const Case& c : {Case{"en_US.UTF-8", "[warning] Error: Map view failed\n"},
                          Case{"zh_TW.UTF-8", "[warning] 错误: map view失败\n"}}) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        // A failed mapping still exits with 0; the message on stderr is the only sign of it.
        EXPECT_EQ(run({m_name}), 0);
        EXPECT_EQ(m_stderr, c.line);
        EXPECT_FALSE(fs::exists(marker));
    }
}

TEST_F(FramepushTest, LineWithoutItsEndInTheViewIsNotRun)
{
    // Cut short, the line would still name a command, just not the one
    // that was meant.
    const fs::path marker = m_folder / "marker";
    // The space ends the marker's path, so the filler becomes a second argument. If the cut line
    // were run, touch would still create the marker, which makes its absence proof that nothing
    // ran.
    std::string line = "touch " + marker.string() + " ";
    // Fills the line to exactly 2600 characters, which leaves no room for a zero in the block.
    line += std::string(kViewSize - line.size(), 'x');
    makeBlock(line);
    EXPECT_EQ(run({m_name}), 0);
    EXPECT_EQ(m_stderr, "");
    EXPECT_FALSE(fs::exists(marker));
}

} // namespace
