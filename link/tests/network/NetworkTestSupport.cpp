/*
 * Binds the library's entry points by name, makes throwaway folders and diverts the whole
 * process's stdout and stderr into files. A capture runs from construction to stop(), which puts
 * the descriptors back and only then reads the files, so out() and err() stay empty until it has
 * run.
 */
#include "NetworkTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace nettest {

std::string NetApi::load(const std::string& path)
{
    if (!library.load(path))
        return library.errorText();
    // A missing name does not end the binding: the other slots are still tried, and one null slot
    // makes the result an error.
    bool all = true;
    const auto bind = [&](auto& slot, const char* name) {
        slot = library.function<std::remove_reference_t<decltype(slot)>>(name);
        all = all && slot != nullptr;
    };
    bind(Create, "Net_Create");
    bind(IOCtl, "Net_IOCtl");
    bind(Open, "Net_Open");
    bind(Write, "Net_Write");
    bind(Read, "Net_Read");
    bind(Close, "Net_Close");
    bind(Delete, "Net_Delete");
    bind(GetCompileTime, "Net_GetCompileTime");
    bind(SetDLLPath, "Net_SetDLLPath");
    return all ? std::string() : "missing entry point: " + library.errorText();
}

TempFolder::TempFolder(const std::string& tag)
{
    static std::atomic<int> counter{0};
    // The process id keeps concurrent test programs apart, the counter the folders within one: tag
    // "net" in process 42 gives net-42-0, then net-42-1.
    m_path = std::filesystem::temp_directory_path()
        / (tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

namespace {

int redirect(int fd, const std::filesystem::path& file)
{
    // Text still buffered belongs to the old destination, so it is flushed before the descriptor
    // changes; restore() does the same in the other direction.
    std::fflush(nullptr);
    const int saved = ::dup(fd);
    const int target = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(target, fd);
    ::close(target);
    return saved;
}

void restore(int fd, int saved)
{
    if (saved < 0)
        return;
    std::fflush(nullptr);
    ::dup2(saved, fd);
    ::close(saved);
}

} // namespace

OutputCapture::OutputCapture(const std::filesystem::path& folder)
    : m_outFile(folder / "stdout.txt")
    , m_errFile(folder / "stderr.txt")
{
    m_savedOut = redirect(STDOUT_FILENO, m_outFile);
    m_savedErr = redirect(STDERR_FILENO, m_errFile);
}

OutputCapture::~OutputCapture()
{
    stop();
}

void OutputCapture::stop()
{
    // Negative once stopped, so the destructor may follow an explicit stop().
    if (m_savedOut < 0)
        return;
    restore(STDOUT_FILENO, m_savedOut);
    restore(STDERR_FILENO, m_savedErr);
    m_savedOut = m_savedErr = -1;
    m_out = readFile(m_outFile);
    m_err = readFile(m_errFile);
}

std::string readFile(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace nettest
