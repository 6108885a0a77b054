#include "NetworkFolder.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace netfacade {
namespace {

std::string folderOfThisLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&folderOfThisLibrary), &info) == 0 || info.dli_fname == nullptr)
        return {};
    // The name is the one the loader was given, perhaps relative to the
    // working directory of that moment: make it absolute now.
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    if (ec)
        return {};
    return file.lexically_normal().parent_path().string();
}

// Taken while the library is being loaded, before any caller can change the
// working directory.
const std::string g_folder = folderOfThisLibrary();

} // namespace

const std::string& networkFolder()
{
    return g_folder;
}

} // namespace netfacade
