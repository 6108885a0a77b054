#pragma once

// The glue base class of every module class. Its body (IEkModule.inl) is
// compiled into each module library once, so each library keeps its own
// live set, pool and id generator; the class is therefore local to each
// library and never exported. A client that only converts and calls
// instances must need none of the glue's code, even where the compiler
// devirtualises a call: so the inline virtual operations reach the glue
// through a table of the instance's own library, set by the constructor
// (which only module libraries compile).

#include "EkModule/IEkModuleInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#define EK_MODULE_LOCAL __attribute__((visibility("hidden")))

class IEkModule;

// The glue operations of one module library, as its instances reach them.
struct EK_MODULE_LOCAL EkModuleGlueOps {
    std::uint64_t (*release)(IEkModule* instance);
    IEkModuleInterface* (*find)(const char* name);
    bool (*call)(IEkModule* instance, const char* method, const IEkModDict* in, IEkModDict* out);
};

class EK_MODULE_LOCAL IEkModule : public IEkModuleInterface {
public:
    using Method = std::function<bool(const IEkModDict* in, IEkModDict* out)>;

    IEkModule();
    ~IEkModule() override = default;
    IEkModule(const IEkModule&) = delete;
    IEkModule& operator=(const IEkModule&) = delete;

    std::uint64_t AddRef() override { return ++m_refCount; }
    std::uint64_t Release() override { return m_glue->release(this); }
    IEkModuleInterface* Query(const char* name) override { return m_glue->find(name); }
    const char* Name() const override { return m_name.c_str(); }
    bool Call(const char* method, const IEkModDict* in, IEkModDict* out) override
    {
        return m_glue->call(this, method, in, out);
    }

    // Clears an instance before the pool hands it out again.
    virtual void Reset() = 0;

    // The glue's per-library operations (IEkModule.inl).
    // Picks the worker and datacenter ids; only the first module_init does.
    static void InitIdGenerator();
    // A pooled instance after its Reset, or a new one; registered, count 1.
    static IEkModuleInterface* CreateInstance();
    // A fresh id and name, and a place in the live set.
    static void RegisterInstance(IEkModule* instance);
    // Drops one reference; at the last one the instance goes to the pool.
    static std::uint64_t ReleaseInstance(IEkModule* instance);
    // The live instance with that name, with one reference added, or null.
    static IEkModuleInterface* FindInstance(const char* name);
    // The number of live instances.
    static std::uint64_t InstanceCount();
    // The next 64-bit time-ordered instance id.
    static std::int64_t NextInstanceId();
    // Runs `method` of the instance's method table.
    static bool CallMethod(IEkModule* instance, const char* method, const IEkModDict* in, IEkModDict* out);

protected:
    std::uint64_t m_refCount = 1;
    std::string m_name;
    std::map<std::string, Method> m_methods;

private:
    const EkModuleGlueOps* m_glue;
};
