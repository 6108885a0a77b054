#include "EkModuleLoader.h"

#include "EkModule/EkModLog.h"
#include "EkModule/ModuleInfoJson.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// A handed-out instance: its module's uid and the loader whose library made
// it. The loader is held here so that a library replaced by a newer version
// of its uid stays loaded until its last instance came back.
struct InstanceEntry {
    std::string uid;
    std::shared_ptr<EkModuleLoaderImpl> loader;
};

struct Registry {
    std::recursive_mutex lock;
    std::map<std::string, std::shared_ptr<EkModuleLoaderImpl>> loaders;
    std::map<std::string, InstanceEntry> names;

    ~Registry()
    {
        // Names first, then the loaders, whose end unloads every library.
        names.clear();
        loaders.clear();
    }
};

// Built when the library is loaded, destroyed when it is unloaded.
Registry g_registry;

std::shared_ptr<EkModuleLoaderImpl> FindLoader(const std::string& uid)
{
    const auto it = g_registry.loaders.find(uid);
    return it == g_registry.loaders.end() ? nullptr : it->second;
}

} // namespace

EkModuleLoaderImpl::EkModuleLoaderImpl(std::string path) : m_path(std::move(path)) {}

EkModuleLoaderImpl::~EkModuleLoaderImpl()
{
    try {
        Unload();
    } catch (...) {
    }
}

bool EkModuleLoaderImpl::Load()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (m_library.isLoaded())
        return true;
    if (!m_library.load(m_path))
        return false;

    m_interfaceCreate = m_library.function<EkModInterfaceCreateFn>("interface_create");
    m_interfaceRelease = m_library.function<EkModInterfaceReleaseFn>("interface_release");
    m_interfaceQuery = m_library.function<EkModInterfaceQueryFn>("interface_query");
    m_moduleInit = m_library.function<EkModModuleInitFn>("module_init");
    m_moduleExit = m_library.function<EkModModuleExitFn>("module_exit");
    m_moduleStatus = m_library.function<EkModModuleStatusFn>("module_status");
    m_moduleInfo = m_library.function<EkModModuleInfoFn>("module_info");

    ModuleInfo info;
    const bool ok = m_interfaceCreate != nullptr && m_interfaceRelease != nullptr && m_interfaceQuery != nullptr &&
                    m_moduleInit != nullptr && m_moduleExit != nullptr && m_moduleStatus != nullptr &&
                    m_moduleInfo != nullptr && m_moduleInit() == 0 && ReadModuleInfo(info, true) &&
                    info.interface_id == ekmod::kInterfaceId && info.interface_version == ekmod::kInterfaceVersion;
    if (!ok) {
        Unload();
        return false;
    }
    m_info.file = m_path;
    return true;
}

bool EkModuleLoaderImpl::Unload()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_library.isLoaded())
        return true;
    if (m_moduleExit != nullptr && m_moduleExit() != 0)
        return false;
    m_interfaceCreate = nullptr;
    m_interfaceRelease = nullptr;
    m_interfaceQuery = nullptr;
    m_moduleInit = nullptr;
    m_moduleExit = nullptr;
    m_moduleStatus = nullptr;
    m_moduleInfo = nullptr;
    m_library.unload();
    return true;
}

IEkModuleInterface* EkModuleLoaderImpl::GetInterface(const std::string& name,
                                                     const std::shared_ptr<EkModuleLoaderImpl>& self)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_library.isLoaded() || m_interfaceCreate == nullptr || m_interfaceQuery == nullptr)
        return nullptr;
    if (!name.empty())
        return m_interfaceQuery(name.c_str());
    IEkModuleInterface* obj = m_interfaceCreate();
    if (obj != nullptr && !EkModuleLoader::AddInstanceName(obj, self)) {
        if (m_interfaceRelease != nullptr)
            m_interfaceRelease(obj);
        return nullptr;
    }
    return obj;
}

bool EkModuleLoaderImpl::ReleaseInstance(IEkModuleInterface* obj)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_interfaceRelease != nullptr && m_interfaceRelease(obj);
}

bool EkModuleLoaderImpl::ReadModuleInfo(ModuleInfo& out, bool refresh)
{
    if (!refresh) {
        out = m_info;
        return true;
    }
    if (m_moduleInfo == nullptr)
        return false;
    std::vector<char> buffer(ekmod::kModuleInfoBufferSize, '\0');
    std::size_t length = 0;
    if (m_moduleInfo(buffer.data(), buffer.size(), &length) != 0)
        return false;
    // A module that claims more than the buffer holds gets only the buffer.
    std::string text(buffer.data(), std::min(length, buffer.size()));
    ModuleInfo info;
    if (!ekmod::ModuleInfoFromText(text, info))
        return false;
    info.file = m_path;
    m_info = info;
    m_infoText = std::move(text);
    out = std::move(info);
    return true;
}

std::string EkModuleLoader::Register(const std::string& path)
{
    if (path.empty())
        return {};
    std::shared_ptr<EkModuleLoaderImpl> replaced;
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    for (const auto& entry : g_registry.loaders) {
        if (entry.second->Path() == path)
            return entry.first;
    }
    auto loader = std::make_shared<EkModuleLoaderImpl>(path);
    if (!loader->Load())
        return {};
    const std::string uid = loader->Uid();
    auto it = g_registry.loaders.find(uid);
    if (it == g_registry.loaders.end()) {
        g_registry.loaders.emplace(uid, std::move(loader));
        return uid;
    }
    // The greater version string stays (compared byte by byte, the shorter
    // one smaller on an equal start); on equal versions the first one stays.
    if (it->second->Version().compare(loader->Version()) >= 0) {
        loader->Unload();
        return {};
    }
    // The replaced library goes with its loader's last holder: now, or when
    // the last instance it made comes back.
    replaced = std::exchange(it->second, std::move(loader));
    return uid;
}

IEkModuleInterface* EkModuleLoader::CreateInterface(const char* uid)
{
    if (uid == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    const std::shared_ptr<EkModuleLoaderImpl> loader = FindLoader(uid);
    return loader ? loader->GetInterface(std::string(), loader) : nullptr;
}

IEkModuleInterface* EkModuleLoader::QueryInterface(const char* name)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    const auto it = g_registry.names.find(name);
    if (it == g_registry.names.end())
        return nullptr;
    const std::shared_ptr<EkModuleLoaderImpl> loader = it->second.loader;
    return loader ? loader->GetInterface(name, loader) : nullptr;
}

bool EkModuleLoader::ReleaseInterface(IEkModuleInterface* obj)
{
    if (obj == nullptr)
        return false;
    // Declared before the lock: when this holds the last share of a replaced
    // library's loader, the library goes after the lock is released.
    std::shared_ptr<EkModuleLoaderImpl> loader;
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    // The name is taken first: a released instance may be reset and handed
    // out again at once.
    const std::string name = obj->Name();
    auto named = g_registry.names.find(name);
    if (named != g_registry.names.end())
        loader = named->second.loader;
    else
        loader = FindLoader(obj->Uid());
    if (!loader)
        return false;
    if (loader->ReleaseInstance(obj)) {
        named = g_registry.names.find(name);
        if (named != g_registry.names.end())
            g_registry.names.erase(named);
    }
    return true;
}

bool EkModuleLoader::AddInstanceName(IEkModuleInterface* obj, const std::shared_ptr<EkModuleLoaderImpl>& loader)
{
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    return g_registry.names.emplace(obj->Name(), InstanceEntry{obj->Uid(), loader}).second;
}

bool EkModuleLoader::GetModuleInfo(const std::string& uid, ModuleInfo& out, bool refresh)
{
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    const std::shared_ptr<EkModuleLoaderImpl> loader = FindLoader(uid);
    return loader && loader->ReadModuleInfo(out, refresh);
}

std::map<std::string, ModuleInfo> EkModuleLoader::GetAllModuleInfo()
{
    std::map<std::string, ModuleInfo> all;
    std::lock_guard<std::recursive_mutex> guard(g_registry.lock);
    for (const auto& entry : g_registry.loaders) {
        ModuleInfo info;
        if (entry.second->ReadModuleInfo(info, true))
            all.emplace(entry.first, std::move(info));
    }
    return all;
}

std::string EkModuleLoader::ToJSON(const ModuleInfo& info)
{
    try {
        return ekmod::ModuleInfoToCoreText(info);
    } catch (const std::exception& e) {
        EKMOD_WARNING("EkModuleLoader::ToJSON {}", e.what());
        return {};
    }
}
