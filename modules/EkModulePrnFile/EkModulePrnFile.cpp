// The glue of the PRN-file module library: identity, pool, exports, and the
// binding of the module core that starts the module log.

#include "PrnFile.h"

#include "EkModule/EkModuleFactoryInterface.h"
#include "platform/Library.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <system_error>

namespace {

std::string FolderOfThisLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&FolderOfThisLibrary), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    return ec ? std::string() : file.lexically_normal().parent_path().string();
}

// Taken while the library loads, before anyone changes the working folder.
const std::string g_libraryFolder = FolderOfThisLibrary();

struct CoreBinding {
    std::once_flag bindOnce;
    plat::Library library;
    EkModFactoryFn entry = nullptr;
    std::once_flag factoryOnce;
    EkModuleFactoryInterface* factory = nullptr;
};

CoreBinding& Core()
{
    static CoreBinding binding;
    return binding;
}

// The core beside this library (the program folder keeps both); its Init
// with an empty folder starts the module log and scans nothing.
void BindModuleCore()
{
    CoreBinding& core = Core();
    std::call_once(core.bindOnce, [&core] {
        const std::string name =
            g_libraryFolder.empty() ? "EkModuleCore.dll" : g_libraryFolder + "/EkModuleCore.dll";
        if (core.library.load(name))
            core.entry = core.library.function<EkModFactoryFn>("Factory");
    });
    if (core.entry == nullptr)
        return;
    std::call_once(core.factoryOnce, [&core] { core.factory = core.entry(); });
    if (core.factory != nullptr)
        core.factory->Init("", "", false);
}

} // namespace

#define EK_MODULE_CLASS PrnFile
#define EK_MODULE_UID "prn.file"
#define EK_MODULE_TITLE "Prn文件处理模块"
#define EK_MODULE_VERSION "1.0.0"
#define EK_MODULE_INIT_HOOK BindModuleCore
#include "EkModule/IEkModule.inl"

IEkModuleInterface* PrnFile::Create()
{
    return interface_create();
}

const char* PrnFile::Uid() const
{
    return EK_MODULE_UID;
}
