// scripts/lab.sh as a person runs it: two simulated boards of one machine
// and the console (offscreen) in the lab's host namespace; everything of the
// lab is gone once the script is interrupted or the console exits, and the
// machine's own namespace never changes. Needs root; skips otherwise, and
// while somebody's own lab runs (the lab's names are fixed).

#include "netns/NetnsLab.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <net/if.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr auto kStartLimit = std::chrono::seconds(90);
constexpr auto kEndLimit = std::chrono::seconds(60);
const char kPrefix[] = "vantrel-lab-";

std::set<std::string> interfaceNames()
{
    std::set<std::string> names;
    if (struct if_nameindex* list = if_nameindex()) {
        for (auto* p = list; p->if_index != 0; ++p)
            names.insert(p->if_name);
        if_freenameindex(list);
    }
    return names;
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// The variable every process of the test's own lab inherits from the
// script (its boards and its console), naming the test that started it.
const char kOwnerVariable[] = "VANTREL_LAB_SCRIPT_TEST";
std::string g_owner; // "NAME=value" of the running test's lab

// Whether `pid` was started with the entry `variable` ("NAME=value") in its
// environment.
bool startedWith(const std::string& pid, const std::string& variable)
{
    const std::string environment = readFile(fs::path("/proc") / pid / "environ");
    std::size_t at = 0;
    while (at < environment.size()) {
        std::size_t end = environment.find('\0', at);
        if (end == std::string::npos)
            end = environment.size();
        if (environment.compare(at, end - at, variable) == 0)
            return true;
        at = end + 1;
    }
    return false;
}

// Processes running `program` (by the file they were started from); with
// `owner`, only those started with it in their environment: the lab's own,
// not those of another lab or test of the same build.
std::vector<pid_t> processesOf(const fs::path& program, const std::string& owner)
{
    std::vector<pid_t> pids;
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(program, ec);
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code readError;
        const fs::path exe = fs::read_symlink(entry.path() / "exe", readError);
        if (!readError && exe == target && (owner.empty() || startedWith(name, owner)))
            pids.push_back(pid_t(std::stol(name)));
    }
    return pids;
}

// The processes of `program` that the running test's lab started.
std::vector<pid_t> labProcessesOf(const fs::path& program)
{
    return processesOf(program, g_owner);
}

// The inode of a network namespace, to tell which one a process is in.
ino_t namespaceInode(const fs::path& path)
{
    struct stat s {};
    return ::stat(path.c_str(), &s) == 0 ? s.st_ino : 0;
}

class LabScriptTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string why = testkit::netnsUnavailableReason();
        if (!why.empty())
            GTEST_SKIP() << "the lab needs root: " << why;
        if (!testkit::listNamespaces(kPrefix).empty())
            GTEST_SKIP() << "a lab of scripts/lab.sh runs already; its names are fixed";
        ASSERT_FALSE(m_logs.empty());
        m_interfacesBefore = interfaceNames();
        // Unique to this test: its lab folder's name.
        g_owner = std::string(kOwnerVariable) + "=" + m_logs.filename().string();
    }

    void TearDown() override
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
        std::error_code ec;
        fs::remove_all(m_logs, ec);
    }

    // The lab makes the program folder's print modes into modes of two
    // boards; other tests read this build's program folder meanwhile. So the
    // lab gets a folder of its own: links to the build's files, with the print
    // modes as copies it may rewrite, and the simulator and the print-mode
    // tool beside it, where the script looks for them.
    fs::path labProgramDir()
    {
        const fs::path root = m_logs / "build";
        const fs::path dist = root / "dist";
        const fs::path built = fs::absolute(VANTREL_DIST_DIR);
        fs::create_directories(dist);
        for (const auto& entry : fs::recursive_directory_iterator(built)) {
            const fs::path to = dist / fs::relative(entry.path(), built);
            if (entry.is_directory())
                fs::create_directories(to);
            else
                fs::create_symlink(entry.path(), to);
        }
        fs::remove_all(dist / "json" / "printmode");
        fs::copy(fs::path(VANTREL_DIST_DIR) / "json" / "printmode", dist / "json" / "printmode",
                 fs::copy_options::recursive);
        for (const fs::path tool : {fs::path(BOARDSIM), fs::path(LABMODES)}) {
            const fs::path link = root / "testkit" / tool.parent_path().filename() / tool.filename();
            fs::create_directories(link.parent_path());
            fs::create_symlink(tool, link);
        }
        return dist;
    }

    // Starts the lab with two boards and waits until the boards answer and
    // the console runs; `options` go to the script as well. In a process
    // group of its own, as a terminal runs it, when `ownGroup`.
    void startLab(const std::vector<std::string>& options = {}, bool ownGroup = false)
    {
        const fs::path programDir = labProgramDir();
        std::vector<std::string> argv{"/bin/bash", LAB_SCRIPT, "--boards", "2", "--program-dir",
                                      programDir.string(), "--logs", m_logs.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The console's machine folder ("c://ekconfig") stays in the test's folder.
        ::setenv("VANTREL_DRIVES", (m_logs / "drives").c_str(), 1);
        posix_spawnattr_t attributes;
        ASSERT_EQ(::posix_spawnattr_init(&attributes), 0);
        if (ownGroup) {
            ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
            ::posix_spawnattr_setpgroup(&attributes, 0);
        }
        // Every process of the lab inherits the owner's mark.
        std::vector<char*> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind(std::string(kOwnerVariable) + "=", 0) != 0)
                environment.push_back(*e);
        environment.push_back(const_cast<char*>(g_owner.c_str()));
        environment.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, args[0], nullptr, &attributes, args.data(), environment.data());
        ::posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0);
        const fs::path vantrel = fs::path(VANTREL_DIST_DIR) / "Vantrel";
        const bool up = waitFor(
            [&] {
                return readFile(m_logs / "board0.log").find("ready ") != std::string::npos
                    && readFile(m_logs / "board1.log").find("ready ") != std::string::npos
                    && !labProcessesOf(vantrel).empty();
            },
            kStartLimit);
        ASSERT_TRUE(up) << "board0.log: " << readFile(m_logs / "board0.log")
                        << "\nconsole.log: " << readFile(m_logs / "console.log");
    }

    // Sends `signal` to `target` every 20 ms, as a hand that presses Ctrl-C
    // again and again, until the script ends; its exit status, or -1.
    int signalUntilTheScriptEnds(pid_t target, int signal)
    {
        int status = -1;
        const bool ended = waitFor(
            [&] {
                if (::waitpid(m_pid, &status, WNOHANG) == m_pid)
                    return true;
                ::kill(target, signal);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return false;
            },
            kEndLimit);
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Waits for the script to end; its exit status, or -1.
    int waitForScript()
    {
        int status = -1;
        const bool ended = waitFor([&] { return ::waitpid(m_pid, &status, WNOHANG) == m_pid; }, kEndLimit);
        if (!ended)
            return -1;
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void expectEverythingGone()
    {
        EXPECT_TRUE(testkit::listNamespaces(kPrefix).empty()) << "namespaces of the lab are left";
        EXPECT_TRUE(labProcessesOf(BOARDSIM).empty()) << "a simulated board still runs";
        EXPECT_TRUE(labProcessesOf(fs::path(VANTREL_DIST_DIR) / "Vantrel").empty()) << "the console still runs";
        EXPECT_FALSE(fs::exists("/run/vantrel-lab.pid"));
        EXPECT_FALSE(fs::exists(m_logs / "board0.in"));
        EXPECT_EQ(interfaceNames(), m_interfacesBefore) << "the machine's namespace changed";
    }

    fs::path m_logs = [] {
        char pattern[] = "/tmp/lab-script-XXXXXX";
        return ::mkdtemp(pattern) ? fs::path(pattern) : fs::path();
    }();
    std::set<std::string> m_interfacesBefore;
    pid_t m_pid = -1;
};

} // namespace

TEST_F(LabScriptTest, BoardsOfOneMachineAndTheConsoleInTheLabGoWhenTheScriptIsInterrupted)
{
    startLab();
    if (HasFatalFailure())
        return;
    EXPECT_NE(readFile(m_logs / "board0.log").find("board=0 of 2 machine-type=1 "), std::string::npos)
        << "a paper-fed machine unless told otherwise";
    EXPECT_NE(readFile(m_logs / "board1.log").find("board=1 of 2 machine-type=1 "), std::string::npos);
    // Boards that ask again for the data fragments they lost: without, a
    // wide job (two stations 1300 mm apart) lost fragments at the board's
    // socket for good and never printed.
    for (const char* log : {"board0.log", "board1.log"})
        EXPECT_NE(readFile(m_logs / log).find(" caps=32 "), std::string::npos)
            << "the boards acknowledge data unless told otherwise: " << readFile(m_logs / log);
    EXPECT_EQ(interfaceNames(), m_interfacesBefore) << "the lab made interfaces in the machine's namespace";
    // The lab's print modes drive its two boards (the default configuration's
    // mode has two heads, one a board); the build's own stay for one board.
    const std::string mode = "json/printmode/360/cmyk_all.json";
    EXPECT_NE(readFile(m_logs / "build" / "dist" / mode).find(R"("boardHeadOrder":[[0],[1]])"), std::string::npos);
    EXPECT_NE(readFile(fs::path(VANTREL_DIST_DIR) / mode).find(R"("boardCount":1)"), std::string::npos);

    // The console runs inside the lab's host namespace, searching for real.
    const std::vector<pid_t> consoles = labProcessesOf(fs::path(VANTREL_DIST_DIR) / "Vantrel");
    ASSERT_EQ(consoles.size(), 1u);
    const std::string proc = "/proc/" + std::to_string(consoles[0]);
    EXPECT_EQ(namespaceInode(proc + "/ns/net"), namespaceInode(std::string("/run/netns/") + kPrefix + "host"));
    EXPECT_EQ(readFile(proc + "/cmdline").find("-debug.no-board"), std::string::npos);

    ASSERT_EQ(::kill(m_pid, SIGINT), 0);
    EXPECT_EQ(waitForScript(), 130);
    expectEverythingGone();
}

// The lab counts only its own processes: a board simulator of another lab
// of the same build (a private lab of this test's own), running all along,
// is neither one of the lab's boards while the lab runs nor a board the lab
// left behind once it is gone. It once failed the lab beside another lab.
TEST_F(LabScriptTest, ASimulatorOfAnotherLabIsNotOneOfTheLabs)
{
    testkit::NetnsLab other;
    ASSERT_TRUE(other.ok()) << other.error();
    const std::string netns = other.addNamespace("board");
    ASSERT_FALSE(netns.empty()) << other.error();
    testkit::AdapterPlan plan;
    plan.cidr = "196.12.0.10/24";
    plan.segment = other.addSegment();
    ASSERT_TRUE(other.addAdapter(netns, "eth0", plan)) << other.error();

    // The other lab's simulator runs until its input ends.
    int input[2];
    ASSERT_EQ(::pipe(input), 0);
    const fs::path otherLog = m_logs / "other-board.log";
    posix_spawn_file_actions_t files;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_adddup2(&files, input[0], STDIN_FILENO);
    ::posix_spawn_file_actions_addclose(&files, input[1]);
    ::posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, otherLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> argv{"/usr/bin/env", "ip", "netns", "exec", netns, BOARDSIM, "--if", "eth0",
                                  "--model", "echo"};
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t foreign = -1;
    const int spawned = ::posix_spawn(&foreign, args[0], &files, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&files);
    ::close(input[0]);
    struct EndOther {
        int input;
        pid_t pid;
        ~EndOther()
        {
            ::close(input);
            if (pid <= 0)
                return;
            int status = 0;
            if (!waitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(10))) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
            }
        }
    } endOther{input[1], spawned == 0 ? foreign : -1};
    ASSERT_EQ(spawned, 0);
    ASSERT_TRUE(waitFor([&] { return readFile(otherLog).find("ready ") != std::string::npos; },
                        std::chrono::seconds(30)))
        << readFile(otherLog);
    // `ip netns exec` became the simulator.
    const std::vector<pid_t> before = processesOf(BOARDSIM, "");
    ASSERT_EQ(std::count(before.begin(), before.end(), foreign), 1);

    startLab();
    if (HasFatalFailure())
        return;
    const std::vector<pid_t> boards = labProcessesOf(BOARDSIM);
    EXPECT_EQ(boards.size(), 2u) << "the lab has two boards of its own";
    EXPECT_EQ(std::count(boards.begin(), boards.end(), foreign), 0);

    ASSERT_EQ(::kill(m_pid, SIGINT), 0);
    EXPECT_EQ(waitForScript(), 130);
    // The other lab's simulator still runs, as every simulator of the build
    // shows; the lab left none of its own.
    const std::vector<pid_t> after = processesOf(BOARDSIM, "");
    EXPECT_EQ(std::count(after.begin(), after.end(), foreign), 1);
    expectEverythingGone();
}

TEST_F(LabScriptTest, TheLabGoesWhenTheConsoleExits)
{
    // A one-button machine of two flatbeds, of boards that announce no
    // capability: every board reports both.
    startLab({"--machine-type", "7", "--caps", "0"});
    if (HasFatalFailure())
        return;
    for (const char* log : {"board0.log", "board1.log"}) {
        EXPECT_NE(readFile(m_logs / log).find(" machine-type=7 "), std::string::npos) << readFile(m_logs / log);
        EXPECT_NE(readFile(m_logs / log).find(" caps=0 "), std::string::npos) << readFile(m_logs / log);
    }
    const std::vector<pid_t> consoles = labProcessesOf(fs::path(VANTREL_DIST_DIR) / "Vantrel");
    ASSERT_EQ(consoles.size(), 1u);
    // SIGTERM ends the console's event loop as closing its window does.
    ASSERT_EQ(::kill(consoles[0], SIGTERM), 0);
    EXPECT_NE(waitForScript(), -1) << "the script did not end with the console";
    expectEverythingGone();
}

// Signals that come while the lab is taken down do not cut the taking down
// short: a second Ctrl-C (or a TERM) ended the script halfway and left a
// board, the namespaces and the pid file. Ctrl-C reaches the script and
// everything it runs, as a terminal sends it; a kill reaches the script.
struct LaterSignals {
    const char* name;
    std::function<void(pid_t script)> end; // starts the taking down
    bool toGroup;                          // the later signals reach the group
    int laterSignal;
    int status; // the script's, or -1 for its console's
};

void PrintTo(const LaterSignals& row, std::ostream* os)
{
    *os << row.name;
}

class LabSignals : public LabScriptTest, public ::testing::WithParamInterface<LaterSignals> {};

TEST_P(LabSignals, SignalsWhileTheLabIsTakenDownDoNotCutItShort)
{
    const LaterSignals& row = GetParam();
    startLab({}, true);
    if (HasFatalFailure())
        return;
    const pid_t script = m_pid;
    row.end(script);
    if (HasFatalFailure())
        return;
    const int status = signalUntilTheScriptEnds(row.toGroup ? -script : script, row.laterSignal);
    ASSERT_NE(status, -1) << "the script did not end";
    if (row.status != -1)
        EXPECT_EQ(status, row.status);
    expectEverythingGone();
}

bool ConsoleGone()
{
    return labProcessesOf(fs::path(VANTREL_DIST_DIR) / "Vantrel").empty();
}

INSTANTIATE_TEST_SUITE_P(
    Hands, LabSignals,
    ::testing::Values(
        LaterSignals{"CtrlCAgainAndAgain", [](pid_t script) { ASSERT_EQ(::kill(-script, SIGINT), 0); }, true, SIGINT,
                     130},
        // TERM from the first moment would be a first signal of its own.
        LaterSignals{"IntThenTermOnceTheConsoleIsGone",
                     [](pid_t script) {
                         ASSERT_EQ(::kill(script, SIGINT), 0);
                         ASSERT_TRUE(waitFor(ConsoleGone, kEndLimit));
                     },
                     false, SIGTERM, 130},
        // The script takes the lab down once the console is gone.
        LaterSignals{"TheConsoleClosesThenCtrlCAgainAndAgain",
                     [](pid_t) {
                         const std::vector<pid_t> consoles = labProcessesOf(fs::path(VANTREL_DIST_DIR) / "Vantrel");
                         ASSERT_EQ(consoles.size(), 1u);
                         ASSERT_EQ(::kill(consoles[0], SIGTERM), 0);
                         ASSERT_TRUE(waitFor(ConsoleGone, kEndLimit));
                     },
                     true, SIGINT, -1}),
    [](const ::testing::TestParamInfo<LaterSignals>& info) { return std::string(info.param.name); });
