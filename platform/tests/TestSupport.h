/*
 * Scope guards that undo their changes in the destructor, also when an assertion leaves a test
 * early. The environment and the working directory belong to the whole process, so tests using
 * them must not run in parallel threads. Declare a WorkingFolder after the TempFolder it enters:
 * locals go in reverse order, so the folder is left before it is removed.
 */
#pragma once

// Helpers shared by the platform tests: a private temporary folder and
// environment variables restored after a test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>

namespace plattest {

class TempFolder {
public:
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "ekplatform-XXXXXX").string();
        // mkdtemp replaces the X's in place; if it fails, m_path stays empty and the destructor
        // removes nothing.
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempFolder()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

class EnvGuard {
public:
    explicit EnvGuard(std::string name)
        : m_name(std::move(name))
    {
        // An unset variable leaves m_saved without a value, which keeps it distinct from one set
        // to an empty string.
        if (const char* v = std::getenv(m_name.c_str()))
            m_saved = v;
    }
    ~EnvGuard()
    {
        if (m_saved)
            setenv(m_name.c_str(), m_saved->c_str(), 1);
        else
            unsetenv(m_name.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    void set(const char* value)
    {
        if (value)
            setenv(m_name.c_str(), value, 1);
        else
            unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path)
        : m_saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder()
    {
        // The error_code form keeps the destructor from throwing.
        std::error_code ec;
        std::filesystem::current_path(m_saved, ec);
    }

private:
    std::filesystem::path m_saved;
};

} // namespace plattest
