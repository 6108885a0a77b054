#pragma once
// Makes writes fail part-way, the way a full disk does, for files written by
// this process: while the object lives no file may grow past `bytes`, and a
// write beyond that fails with EFBIG instead of raising SIGXFSZ. Root cannot
// step over it, unlike folder permissions.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        m_set = ::getrlimit(RLIMIT_FSIZE, &m_saved) == 0;
        if (m_set) {
            rlimit lower = m_saved;
            lower.rlim_cur = bytes;
            m_set = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
        }
        EXPECT_TRUE(m_set) << "could not limit the file size";
    }
    ~FileSizeLimit()
    {
        if (m_set)
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_signal);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    bool m_set = false;
    void (*m_signal)(int) = SIG_DFL;
};
