/*
 * Creates the folders a file path needs. What follows the last slash counts as a file name, so
 * "a/b/c.txt" creates "a/b", and a path without a slash needs nothing.
 */
#include "platform/Paths.h"

#include "platform/DrivePath.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace plat {

bool makeDirectoryPath(const std::string& path)
{
    const std::string mapped = mapDrivePath(path);
    const std::size_t slash = mapped.rfind('/');
    if (slash == std::string::npos)
        return true;
    const std::string folder = slash == 0 ? "/" : mapped.substr(0, slash);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
        return false;
    return fs::is_directory(folder, ec);
}

} // namespace plat
