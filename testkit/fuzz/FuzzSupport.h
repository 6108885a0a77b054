#pragma once

// What the fuzz targets for files read from the program's folders share: a
// private folder that each input is written into and read from (the program
// addresses its files relative to the working folder, and the fuzzer keeps
// its own paths relative to the folder it started in), and an abort for a
// property that does not hold, which the fuzzer and the replay both report
// as a failure.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzsupport {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

inline void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::error_code ec;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

// A folder of the process's own under the temporary folder, made once.
inline const std::string& privateFolder(const char* prefix)
{
    static const std::string folder = [prefix] {
        std::string pattern = (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        check(::mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    return folder;
}

// Runs one input in the private folder, by default emptied first so that
// nothing an earlier input left behind changes what this one reads; a target
// that prepares the folder once keeps what is in it.
class InPrivateFolder {
public:
    enum Contents { Emptied, Kept };
    explicit InPrivateFolder(const std::string& folder, Contents contents = Emptied)
        : m_previous(std::filesystem::current_path())
    {
        std::error_code ec;
        if (contents == Emptied)
            for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
                std::filesystem::remove_all(entry.path(), ec);
        std::filesystem::current_path(folder);
    }
    ~InPrivateFolder()
    {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }
    InPrivateFolder(const InPrivateFolder&) = delete;
    InPrivateFolder& operator=(const InPrivateFolder&) = delete;

private:
    std::filesystem::path m_previous;
};

} // namespace fuzzsupport
