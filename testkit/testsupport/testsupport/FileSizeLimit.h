#pragma once

// A disk with only so much room left, for the process that makes the object:
// while it lives no file of the process grows past `bytes`, and a write past
// that point fails as a write to a full disk does, after the bytes that still
// fit. It needs no privilege and holds for root too, whom permission bits do
// not stop; no file system is mounted or changed. The limit is the whole
// process's: other threads' writes meet it too, so a test holds it only
// around the one action it looks at.

#include <csignal>

#include <sys/resource.h>

namespace testsupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        // Past the limit the kernel sends SIGXFSZ, which ends the process
        // unless ignored; ignored, the write fails with EFBIG instead.
        m_savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        if (m_savedHandler != SIG_ERR)
            std::signal(SIGXFSZ, m_savedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit holds; a test that needs it skips otherwise.
    bool set() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_ERR;
    bool m_set = false;
};

} // namespace testsupport
