#pragma once

// Temporary folders, working-folder and environment guards, and whole-file
// helpers shared by the tests of every library.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace testsupport {

// A fresh folder under the temporary folder, removed with everything in it
// when the object goes. path() is empty when it could not be made.
class TempFolder {
public:
    explicit TempFolder(const char* prefix = "vantrel")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr)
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
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};

// Enters `path` as the working folder for the object's life.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path) : m_saved(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~WorkingFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(m_saved, ec);
    }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path m_saved;
};

// Restores an environment variable (or its absence) when it goes.
class EnvGuard {
public:
    explicit EnvGuard(std::string name) : m_name(std::move(name))
    {
        if (const char* v = std::getenv(m_name.c_str()))
            m_saved = v;
    }
    ~EnvGuard()
    {
        if (m_saved)
            ::setenv(m_name.c_str(), m_saved->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;

    // Sets the variable, or removes it for a null value.
    void set(const char* value)
    {
        if (value != nullptr)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }

private:
    std::string m_name;
    std::optional<std::string> m_saved;
};

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs each test inside a fresh temporary working folder, since the code
// under test addresses its files relative to the working folder, as the
// program does.
class WorkFolderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_folder.path().empty());
        m_cwd.emplace(m_folder.path());
    }
    void TearDown() override { m_cwd.reset(); }

    const std::string& folder() const { return m_folder.path(); }
    std::string path(const std::string& relative) const { return m_folder / relative; }

private:
    TempFolder m_folder;
    std::optional<WorkingFolder> m_cwd;
};

} // namespace testsupport
