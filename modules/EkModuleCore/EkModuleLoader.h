#pragma once

// One loader per module library, and the process-wide registry of loaders
// (by uid) and of handed-out instance names.

#include "EkModule/IEkModuleInterface.h"
#include "EkModule/ModuleInfo.h"
#include "platform/Library.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

class EkModuleLoaderImpl {
public:
    explicit EkModuleLoaderImpl(std::string path);
    ~EkModuleLoaderImpl();
    EkModuleLoaderImpl(const EkModuleLoaderImpl&) = delete;
    EkModuleLoaderImpl& operator=(const EkModuleLoaderImpl&) = delete;

    // Loads the library, binds the seven exports, runs module_init and
    // checks the descriptor; anything short of that unloads it again.
    bool Load();
    // module_exit, then the library goes; false (still loaded) when
    // module_exit refuses.
    bool Unload();
    // An empty name creates an instance (and enters its name), another name
    // queries the live instance of that name. `self` is this loader's own
    // shared handle, kept with the name so the library stays while the
    // instance lives.
    IEkModuleInterface* GetInterface(const std::string& name, const std::shared_ptr<EkModuleLoaderImpl>& self);
    // Gives one reference back through the library's interface_release;
    // true when that was the last one.
    bool ReleaseInstance(IEkModuleInterface* obj);
    // With refresh: asks the module for its descriptor and keeps it; without:
    // the descriptor kept from the last read.
    bool ReadModuleInfo(ModuleInfo& out, bool refresh);

    const std::string& Path() const { return m_path; }
    const std::string& Uid() const { return m_info.uid; }
    const std::string& Version() const { return m_info.version; }

private:
    EkModInterfaceCreateFn m_interfaceCreate = nullptr;
    EkModInterfaceReleaseFn m_interfaceRelease = nullptr;
    EkModInterfaceQueryFn m_interfaceQuery = nullptr;
    EkModModuleInitFn m_moduleInit = nullptr;
    EkModModuleExitFn m_moduleExit = nullptr;
    EkModModuleStatusFn m_moduleStatus = nullptr;
    EkModModuleInfoFn m_moduleInfo = nullptr;
    plat::Library m_library;
    std::recursive_mutex m_lock;
    std::string m_path;
    ModuleInfo m_info;
    std::string m_infoText;
};

// The registry. All operations may be called from any thread; the registry
// lock is always taken before a loader's lock.
class EkModuleLoader {
public:
    // Loads and registers the library at `path`; its uid, or empty when it
    // is not a module library or loses to a registered one of the same uid.
    static std::string Register(const std::string& path);
    static IEkModuleInterface* CreateInterface(const char* uid);
    static IEkModuleInterface* QueryInterface(const char* name);
    static bool ReleaseInterface(IEkModuleInterface* obj);
    // Enters a new instance's name with the loader that made it; false when
    // the name is already handed out.
    static bool AddInstanceName(IEkModuleInterface* obj, const std::shared_ptr<EkModuleLoaderImpl>& loader);
    static bool GetModuleInfo(const std::string& uid, ModuleInfo& out, bool refresh);
    // Every registered module whose descriptor reads now, by uid.
    static std::map<std::string, ModuleInfo> GetAllModuleInfo();
    // The descriptor as the module core hands it out (no "file").
    static std::string ToJSON(const ModuleInfo& info);
};
