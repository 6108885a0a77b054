/*
 * Binds the core library at run time and hands out its instances as shared pointers. Init loads
 * the library, resolves its entry point and obtains the factory, and one static Holder keeps these
 * for the other calls. Without a factory the creating calls return empty pointers. A dictionary is
 * an ordinary instance that passed a cast to the dictionary interface, so it goes back to the
 * factory the same way.
 */
#include "EkModuleCoreClient.h"

#include "EkmDict.h"
#include "platform/Library.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace {

std::string folderOfThisLibrary()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<const void*>(&folderOfThisLibrary), &info) == 0 || info.dli_fname == nullptr)
        return {};
    std::error_code ec;
    // The loader may report a relative path, which is resolved against the working directory of
    // this moment; lexically_normal then removes dot parts without following symbolic links.
    const std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ec);
    if (ec)
        return {};
    return file.lexically_normal().parent_path().string();
}

// Taken while the library is being loaded, before anyone can change the
// working directory.
const std::string g_libraryFolder = folderOfThisLibrary();

struct Holder {
    ~Holder()
    {
        if (cleanup)
            cleanup();
        library.unload();
    }

    plat::Library library;
    EkModFactoryFn entry = nullptr;
    EkModuleFactoryInterface* factory = nullptr;
    std::function<void()> cleanup;
};

std::unique_ptr<Holder> g_holder;

EkModuleFactoryInterface* factory()
{
    return g_holder ? g_holder->factory : nullptr;
}

std::shared_ptr<IEkModuleInterface> wrap(IEkModuleInterface* instance)
{
    if (instance == nullptr)
        return nullptr;
    return std::shared_ptr<IEkModuleInterface>(instance, &EkModuleCoreClient::ReleaseInterface);
}

} // namespace

bool EkModuleCoreClient::Init(const std::string& dir, const std::string& logId, bool console)
{
    if (!g_holder)
        g_holder = std::make_unique<Holder>();
    Holder& h = *g_holder;
    // A failed load is tried again on the next Init, but once the library is loaded the entry
    // point is not looked up again, so a missing export keeps every later call at false.
    if (!h.library.isLoaded()) {
        const std::string name = g_libraryFolder.empty() ? "EkModuleCore.dll" : g_libraryFolder + "/EkModuleCore.dll";
        if (h.library.load(name))
            h.entry = h.library.function<EkModFactoryFn>("Factory");
    }
    if (h.entry == nullptr)
        return false;
    if (h.factory == nullptr)
        h.factory = h.entry();
    if (h.factory == nullptr)
        return false;
    return h.factory->Init(dir.c_str(), logId.c_str(), console);
}

void EkModuleCoreClient::SetCleanup(std::function<void()> cleanup)
{
    // The holder is made here too, so a cleanup may be set before Init; a second call replaces the
    // first one's function.
    if (!g_holder)
        g_holder = std::make_unique<Holder>();
    g_holder->cleanup = std::move(cleanup);
}

std::shared_ptr<IEkModuleInterface> EkModuleCoreClient::CreateInterface(const std::string& uid)
{
    EkModuleFactoryInterface* f = factory();
    return f != nullptr ? wrap(f->CreateInterface(uid.c_str())) : nullptr;
}

std::shared_ptr<IEkModuleInterface> EkModuleCoreClient::QueryInterface(const std::string& name)
{
    EkModuleFactoryInterface* f = factory();
    return f != nullptr ? wrap(f->QueryInterface(name.c_str())) : nullptr;
}

void EkModuleCoreClient::ReleaseInterface(IEkModuleInterface* instance)
{
    if (EkModuleFactoryInterface* f = factory())
        f->ReleaseInterface(instance);
}

std::shared_ptr<EkmDict> EkmDict::Create(const std::string& instanceName)
{
    std::shared_ptr<IEkModuleInterface> instance = instanceName.empty()
                                                       ? EkModuleCoreClient::CreateInterface("core.dict")
                                                       : EkModuleCoreClient::QueryInterface(instanceName);
    auto* dict = dynamic_cast<IEkModDict*>(instance.get());
    if (dict == nullptr)
        return nullptr;  // an instance that is no dictionary goes back with `instance`
    // The aliasing constructor points at the dictionary interface while sharing ownership of the
    // whole instance, so the release still receives the pointer the factory handed out.
    return std::shared_ptr<EkmDict>(new EkmDict(std::shared_ptr<IEkModDict>(instance, dict)));
}
