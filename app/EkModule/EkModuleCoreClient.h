#pragma once
// The main program's binding of the module core (EkModuleCore): loaded at run
// time on demand, one binding per process, unloaded again when an armed
// EkModuleCoreGuard ends. Module instances come out as shared pointers that
// give themselves back to the module factory when the last copy goes; all
// of them must be gone before the binding is unloaded.
//
// No lock: one thread at a time (the one running the job that needs the
// modules). No log lines either: every operation reports by its result.
#include "EkModule/EkModuleFactoryInterface.h"
#include "EkModule/IEkModuleInterface.h"
#include "EkModule/ModuleInfo.h"
#include "platform/Library.h"

#include <map>
#include <memory>
#include <string>

class EkModuleCoreClient {
public:
    // Binds the library and initialises the factory: loads "EkModuleCore.dll"
    // when no library is held (resolving "Factory" right after the load),
    // obtains the factory while none is held, then returns the factory's
    // Init(dir, logId, console).
    static bool Init(const std::string& dir, const std::string& logId, bool console);
    // The factory's Fini (when a factory was obtained), the library freed,
    // the binding gone.
    static void Unload();

    // Empty when there is no binding, no factory, or the factory has none.
    static std::shared_ptr<IEkModuleInterface> CreateInterface(const std::string& uid);
    static std::shared_ptr<IEkModuleInterface> QueryInterface(const std::string& name);
    // The deleter of every instance pointer: the factory's ReleaseInterface
    // and its result; false without a binding or a factory.
    static bool ReleaseInterface(IEkModuleInterface* instance);

    // The descriptor of one module; true when the factory gave its text and
    // the text parsed (a root that is no object leaves `info` as it was).
    static bool GetModuleInfo(const std::string& uid, ModuleInfo& info);
    // Every registered module's descriptor by uid; empty without a factory.
    static std::map<std::string, ModuleInfo> GetAllModuleInfo();

    // Reads a descriptor text as the factory gives it: the members present
    // with the expected type ("ref_count" an integer, a floating number
    // truncated); anything else keeps the field's value, and a root that is
    // no object reads nothing. False only for a text that is no JSON.
    static bool ParseModuleInfo(const std::string& text, ModuleInfo& info);

    // The file the binding loads; the program keeps "EkModuleCore.dll" (from
    // its own folder). Tests name the library of the build's program folder.
    static void SetLibraryName(const std::string& name);

    // The two steps on one binding record: binding, and unbinding that keeps
    // the record.
    bool Bind(const std::string& dir, const std::string& logId, bool console);
    void Unbind();

    EkModuleCoreClient() = default;
    // Frees the library when one is held, without the factory's Fini.
    ~EkModuleCoreClient() = default;
    EkModuleCoreClient(const EkModuleCoreClient&) = delete;
    EkModuleCoreClient& operator=(const EkModuleCoreClient&) = delete;

    // What the binding holds, for callers that check its state.
    static EkModuleCoreClient* Binding();
    bool HasLibrary() const { return m_library.isLoaded(); }
    EkModuleFactoryInterface* Factory() const { return m_factory; }

private:
    plat::Library m_library;
    EkModFactoryFn m_entry = nullptr;
    EkModuleFactoryInterface* m_factory = nullptr;
};

// Unloads the binding at the end of its scope when armed.
class EkModuleCoreGuard {
public:
    explicit EkModuleCoreGuard(bool armed = true) : m_armed(armed) {}
    ~EkModuleCoreGuard();
    EkModuleCoreGuard(const EkModuleCoreGuard&) = delete;
    EkModuleCoreGuard& operator=(const EkModuleCoreGuard&) = delete;

private:
    bool m_armed;
};
