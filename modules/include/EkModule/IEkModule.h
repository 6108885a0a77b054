#pragma once

// The glue base class of every module class. Its body (IEkModule.inl) is
// compiled into each module library once, so each library keeps its own
// live set, pool and id generator; the class is therefore local to each
// library and never exported. Its virtual operations are declared inline
// so that a client that only converts and calls instances needs none of
// the glue's code.

#include "EkModule/IEkModuleInterface.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#define EK_MODULE_LOCAL __attribute__((visibility("hidden")))

class EK_MODULE_LOCAL IEkModule : public IEkModuleInterface {
public:
    using Method = std::function<bool(const IEkModDict* in, IEkModDict* out)>;

    IEkModule() = default;
    ~IEkModule() override = default;
    IEkModule(const IEkModule&) = delete;
    IEkModule& operator=(const IEkModule&) = delete;

    inline std::uint64_t AddRef() override;
    inline std::uint64_t Release() override;
    inline IEkModuleInterface* Query(const char* name) override;
    inline const char* Name() const override;
    inline bool Call(const char* method, const IEkModDict* in, IEkModDict* out) override;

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

protected:
    std::uint64_t m_refCount = 1;
    std::string m_name;
    std::map<std::string, Method> m_methods;
};
