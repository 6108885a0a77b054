#pragma once

// The module factory that EkModuleCore hands out through its export
// `Factory`. Clients in other libraries call it through this slot order.

#include "EkModule/IEkModuleInterface.h"

#include <cstddef>

class EK_EXPORT EkModuleFactoryInterface {
public:
    virtual ~EkModuleFactoryInterface() = default;

    // Sets the module log up, then loads and registers every module library
    // in `dir` (not its subfolders). False when logging could not be set up
    // or the folder cannot be listed; true for a null or empty `dir`;
    // otherwise true when at least one module is registered.
    virtual bool Init(const char* dir, const char* log_id, bool console) = 0;
    // Forgets what Init registered and shuts the module log down; loaded
    // libraries stay loaded and keep handing out instances.
    virtual void Fini() = 0;
    // A new (or pooled) instance of the module registered under `uid`, with
    // one reference; null when there is none.
    virtual IEkModuleInterface* CreateInterface(const char* uid) = 0;
    // The live instance of that name with one more reference, or null.
    virtual IEkModuleInterface* QueryInterface(const char* instance_name) = 0;
    // Gives one reference back to the library that made the instance. False
    // for null or an instance the factory does not know.
    virtual bool ReleaseInterface(IEkModuleInterface* obj) = 0;
    // The module's descriptor as JSON text, without terminator; *len in: the
    // room in `buf`, out: the text's length. False (buf and *len untouched)
    // for an unknown uid or too little room.
    virtual bool GetModuleInfo(const char* uid, char* buf, std::size_t* len) = 0;
    // The same for the index-th module in ascending uid order.
    virtual bool GetModuleInfoAt(std::size_t index, char* buf, std::size_t* len) = 0;
};

// Exports of EkModuleCore.
extern "C" {
typedef EkModuleFactoryInterface* (*EkModFactoryFn)();
typedef int (*EkModInitModuleCoreFn)(const char* log_id, bool console);
typedef void (*EkModFiniModuleCoreFn)();
}
