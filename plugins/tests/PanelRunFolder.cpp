// The panels keep their files beside the program ("pluginconfig"), where the
// tests write them too. So that two runs of this program at once (two
// builds' ctest, a repeat loop beside another) never rewrite each other's
// files, the program first runs itself again from a copy in a temporary
// folder of its own, which is also the run's work folder, and removes the
// folder when that run ends. It does so before main, so the run's
// application object already lives in that folder.
#include "testsupport/WorkFolder.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kRunFolderVariable = "VANTREL_PANELS_RUN_FOLDER";

[[noreturn]] void Fail(const std::string& what)
{
    std::fprintf(stderr, "test_panels: cannot run in a folder of its own: %s\n", what.c_str());
    std::fflush(stderr);
    _exit(1);
}

std::vector<std::string> OwnArguments()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type at = 0;
    while (at < all.size()) {
        const std::string::size_type end = all.find('\0', at);
        args.push_back(all.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return args;
}

int RunInOwnFolder()
{
    if (std::getenv(kRunFolderVariable) != nullptr) {
        // The run itself: its folder is its work folder.
        if (::chdir(std::getenv(kRunFolderVariable)) != 0)
            Fail(std::string("chdir: ") + std::strerror(errno));
        return 0;
    }
    int status = 0;
    {
        testsupport::TempFolder folder("vantrel-panels");
        if (folder.path().empty())
            Fail("no temporary folder");
        std::error_code ec;
        const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec)
            Fail("/proc/self/exe: " + ec.message());
        const std::filesystem::path copy = std::filesystem::path(folder.path()) / self.filename();
        std::filesystem::create_hard_link(self, copy, ec);
        if (ec) {
            ec.clear();
            std::filesystem::copy_file(self, copy, ec);
        }
        if (ec)
            Fail("copy of " + self.string() + ": " + ec.message());
        std::filesystem::create_directories(std::filesystem::path(folder.path()) / "pluginconfig", ec);

        std::vector<std::string> args = OwnArguments();
        if (args.empty())
            args.push_back(self.string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const pid_t child = ::fork();
        if (child < 0)
            Fail(std::string("fork: ") + std::strerror(errno));
        if (child == 0) {
            // A run whose starter was killed (ctest's time limit) ends too.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::setenv(kRunFolderVariable, folder.path().c_str(), 1);
            ::execv(copy.c_str(), argv.data());
            Fail(std::string("exec: ") + std::strerror(errno));
        }
        while (::waitpid(child, &status, 0) < 0) {
            if (errno != EINTR)
                Fail(std::string("waitpid: ") + std::strerror(errno));
        }
    }
    std::fflush(nullptr);
    if (WIFSIGNALED(status)) {
        std::signal(WTERMSIG(status), SIG_DFL);
        std::raise(WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

const int g_runInOwnFolder = RunInOwnFolder();

} // namespace

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

// The run's program and work folder is its own, not the build folder the
// program was built into, and holds the panels' configuration folder.
TEST(PanelRunFolder, EachRunHasAFolderOfItsOwnAsProgramAndWorkFolder)
{
    const QString own = QCoreApplication::applicationDirPath();
    EXPECT_NE(QFileInfo(own).canonicalFilePath(), QFileInfo(QString::fromUtf8(PANEL_BUILD_HOME)).canonicalFilePath());
    EXPECT_EQ(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(own).canonicalFilePath());
    EXPECT_TRUE(QFileInfo(own + "/pluginconfig").isDir());
}
