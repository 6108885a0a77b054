// The exports of the module core. None lets an exception out.

#include "EkModuleFactoryImpl.h"

#include "EkModule/EkModLog.h"

#include <memory>
#include <mutex>

namespace {

// Created by the first Factory() call; when the library is unloaded its end
// shuts the module log down.
std::once_flag g_factoryOnce;
std::unique_ptr<EkModuleFactoryImpl> g_factory;

} // namespace

EK_EXPORT_C EkModuleFactoryInterface* Factory()
{
    try {
        std::call_once(g_factoryOnce, [] { g_factory = std::make_unique<EkModuleFactoryImpl>(); });
    } catch (...) {
    }
    return g_factory.get();
}

EK_EXPORT_C int InitModuleCore(const char* log_id, bool console)
{
    try {
        return InitLogger(log_id, console);
    } catch (...) {
        return -1;
    }
}

EK_EXPORT_C void FiniModuleCore()
{
    try {
        shutDownLogger();
    } catch (...) {
    }
}
