#pragma once
// A module library's own binding of the module core: each library that
// creates instances through the core (for its dictionaries) keeps one. The
// core is loaded from the folder this library was loaded from, where the
// program folder keeps both. Unloading this library unloads the core once.
#include "EkModule/EkModuleFactoryInterface.h"
#include "EkModule/IEkModuleInterface.h"

#include <functional>
#include <memory>
#include <string>

class EkModuleCoreClient {
public:
    // Binds the core (once; the entry point is resolved right after the
    // load), obtains its factory (until one was obtained) and returns the
    // factory's Init(dir, logId, console). False when the library, its
    // Factory export or the factory is missing.
    static bool Init(const std::string& dir, const std::string& logId, bool console);
    // Run once when the binding goes, before the core is unloaded.
    static void SetCleanup(std::function<void()> cleanup);

    // Instances as shared handles that give themselves back to the factory;
    // empty when the core, the factory or the instance is missing.
    static std::shared_ptr<IEkModuleInterface> CreateInterface(const std::string& uid);
    static std::shared_ptr<IEkModuleInterface> QueryInterface(const std::string& name);
    // The deleter of those handles.
    static void ReleaseInterface(IEkModuleInterface* instance);
};
