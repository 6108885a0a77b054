/*
 * Replaces a file in one step, so that its path leads to the old content or the new, not to a
 * half-written mix. The constructor opens a temporary file beside the target, write() appends to
 * it, and commit() syncs it and renames it over the target. The first error stays in m_error and
 * turns the later writes and the rename into no-ops. setAsideDamaged() works apart from this and
 * moves a file to a free, time-stamped name.
 */
#include "platform/FileSave.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

std::string describe(const char* what, const std::string& path, int err)
{
    return std::string(what) + " '" + path + "': " + std::strerror(err);
}

bool writeAll(int fd, const char* p, std::size_t n)
{
    // write() may take only part of the data, so the loop goes on from where it stopped; a
    // signal's interruption is retried.
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

// The process's file-creation mask, read without setting it: umask() can
// only be read by changing it, which would race with other threads creating
// files meanwhile.
mode_t currentUmask()
{
    std::FILE* status = std::fopen("/proc/self/status", "re");
    // This common default stands when the status file cannot be read or has no Umask line.
    mode_t mask = 022;
    if (status == nullptr)
        return mask;
    char line[128];
    while (std::fgets(line, sizeof line, status) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "Umask: %o", &value) == 1) {
            mask = static_cast<mode_t>(value);
            break;
        }
    }
    std::fclose(status);
    return mask;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

FileReplacement::FileReplacement(std::string path) : m_path(std::move(path))
{
    const std::size_t slash = m_path.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/x/a.txt" gives "/x".
    m_folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : m_path.substr(0, slash));
    const std::string name = slash == std::string::npos ? m_path : m_path.substr(slash + 1);
    if (name.empty()) {
        m_error = "no file name in '" + m_path + "'";
        return;
    }

    struct stat old {};
    const bool hadFile = ::stat(m_path.c_str(), &old) == 0;
    if (hadFile && !S_ISREG(old.st_mode)) {
        m_error = "'" + m_path + "' is not a regular file";
        return;
    }

    // It must be in the target's folder, since rename() cannot cross file systems. mkostemp()
    // overwrites the X's in place, so temp then holds the real name.
    std::string temp = m_folder + "/." + name + ".XXXXXX";
    m_fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = describe("cannot create a temporary file beside", m_path, errno);
        return;
    }
    m_temp = temp;
    // mkostemp() creates the file for its owner alone, so the mode is set here: the old file's, or
    // for a new file 0644 less the mask (0640 with a mask of 027). A failure counts only when
    // there was a mode to keep.
    const mode_t mode = hadFile ? (old.st_mode & 07777) : (0644 & ~currentUmask());
    if (::fchmod(m_fd, mode) != 0 && hadFile)
        fail("cannot write", errno);
}

FileReplacement::~FileReplacement()
{
    // Without a commit() the temporary file is still there and is removed; after one, both members
    // are already cleared.
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_temp.empty())
        ::unlink(m_temp.c_str());
}

void FileReplacement::fail(const char* what, int err)
{
    if (m_error.empty())
        m_error = describe(what, m_path, err);
}

bool FileReplacement::write(const void* data, std::size_t size)
{
    if (!m_error.empty())
        return false;
    if (!writeAll(m_fd, static_cast<const char*>(data), size))
        fail("cannot write", errno);
    return m_error.empty();
}

bool FileReplacement::commit(std::string* error)
{
    // The data has to reach the disk before the rename, or a crash could leave the target's name
    // on an incomplete file.
    if (m_error.empty() && ::fsync(m_fd) != 0)
        fail("cannot write", errno);
    if (m_fd >= 0) {
        const int closed = ::close(m_fd);
        m_fd = -1;
        if (closed != 0)
            fail("cannot write", errno);
    }
    if (m_error.empty() && ::rename(m_temp.c_str(), m_path.c_str()) != 0)
        fail("cannot write", errno);
    if (m_error.empty()) {
        // The rename used up the temporary name, so the destructor must not unlink it. Syncing the
        // folder makes the rename itself last.
        m_temp.clear();
        syncFolder(m_folder);
    } else if (!m_temp.empty()) {
        ::unlink(m_temp.c_str());
        m_temp.clear();
    }
    if (error != nullptr)
        *error = m_error;
    return m_error.empty();
}

bool replaceFile(const std::string& path, const void* data, std::size_t size, std::string* error)
{
    FileReplacement file(path);
    // The result can be ignored: a failed write stays recorded and makes commit() fail.
    file.write(data, size);
    return file.commit(error);
}

std::string setAsideDamaged(const std::string& path, std::string* error)
{
    namespace fs = std::filesystem;
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string stem = path + ".damaged-" + stamp;
    // Two files set aside in the same second need different names: the stem comes first, then "-2"
    // up to "-100". A dangling link counts as taken too.
    for (int attempt = 1; attempt <= 100; ++attempt) {
        const std::string kept = attempt == 1 ? stem : stem + "-" + std::to_string(attempt);
        std::error_code taken;
        if (fs::exists(fs::symlink_status(kept, taken)))
            continue;
        std::error_code moved;
        fs::rename(path, kept, moved);
        if (moved) {
            if (error != nullptr)
                *error = "cannot rename '" + path + "' to '" + kept + "': " + moved.message();
            return {};
        }
        return kept;
    }
    if (error != nullptr)
        *error = "every name for '" + path + "' set aside is taken";
    return {};
}

} // namespace plat
