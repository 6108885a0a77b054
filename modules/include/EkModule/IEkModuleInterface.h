#pragma once

// The one interface through which module instances cross library
// boundaries. The slot order of the virtual table is part of the contract:
// the module core and clients built separately call through it.

#include "platform/Export.h"

#include <cstdint>

class IEkModDict;

class EK_EXPORT IEkModuleInterface {
public:
    virtual ~IEkModuleInterface() = default;

    // A new instance of the same module (the module's interface_create).
    virtual IEkModuleInterface* Create() = 0;
    // One more reference; returns the new count.
    virtual std::uint64_t AddRef() = 0;
    // One reference less; returns what remains, 0 once the instance went
    // back to its module's pool.
    virtual std::uint64_t Release() = 0;
    // The live instance of the same module library with that name, with a
    // reference added; null when there is none.
    virtual IEkModuleInterface* Query(const char* name) = 0;
    // The module uid ("core.dict").
    virtual const char* Uid() const = 0;
    // The instance name, "<uid>_iid-<id>".
    virtual const char* Name() const = 0;
    // Runs a method of the module by name with dictionaries as argument and
    // result carriers (they may be the same dictionary).
    virtual bool Call(const char* method, const IEkModDict* in, IEkModDict* out) = 0;
};

// The seven plain exports of every module library.
extern "C" {
typedef IEkModuleInterface* (*EkModInterfaceCreateFn)();
typedef IEkModuleInterface* (*EkModInterfaceQueryFn)(const char* name);
typedef bool (*EkModInterfaceReleaseFn)(IEkModuleInterface* instance);
typedef int (*EkModModuleInitFn)();
typedef int (*EkModModuleExitFn)();
typedef std::uint64_t (*EkModModuleStatusFn)();
typedef int (*EkModModuleInfoFn)(char* buf, std::size_t size, std::size_t* len);
}
