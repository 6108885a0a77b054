// The entry points of the network library. Nothing thrown inside gets out:
// a failure becomes the documented result.

#include "NetContext.h"
#include "NetworkApi.h"

#include "platform/Export.h"

#include <cstdarg>
#include <cstdio>

namespace {

int* errorSlot(int* err, int& spare)
{
    int* slot = err != nullptr ? err : &spare;
    *slot = E_NetErrNone;
    return slot;
}

} // namespace

EK_EXPORT_C NetContext* Net_Create()
{
    try {
        return netfacade::createContext();
    } catch (...) {
        return nullptr;
    }
}

EK_EXPORT_C bool Net_IOCtl(NetContext* ctx, int* err, unsigned code, ...)
{
    int spare = 0;
    err = errorSlot(err, spare);
    va_list args;
    va_start(args, code);
    bool result = false;
    try {
        result = netfacade::ioctl(ctx, err, code, args);
    } catch (...) {
        result = false;
    }
    va_end(args);
    return result;
}

EK_EXPORT_C bool Net_Open(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    try {
        return netfacade::openLink(ctx, err);
    } catch (...) {
        *err = E_NetErrNotOpen;
        return false;
    }
}

EK_EXPORT_C int Net_Write(NetContext* ctx, int* err, const char* data, int length)
{
    int spare = 0;
    err = errorSlot(err, spare);
    try {
        return netfacade::writeLink(ctx, err, data, length);
    } catch (...) {
        return -1;
    }
}

EK_EXPORT_C int Net_Read(NetContext* ctx, int* err, char* buffer, unsigned size)
{
    int spare = 0;
    err = errorSlot(err, spare);
    try {
        return netfacade::readLink(ctx, err, buffer, size);
    } catch (...) {
        return -1;
    }
}

EK_EXPORT_C bool Net_Close(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    try {
        return netfacade::closeLink(ctx, err);
    } catch (...) {
        return false;
    }
}

EK_EXPORT_C bool Net_Delete(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    try {
        return netfacade::deleteContext(ctx, err);
    } catch (...) {
        return true;
    }
}

EK_EXPORT_C const char* Net_GetCompileTime()
{
    static char text[100];
    static const char* const once = [] {
        std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
        return text;
    }();
    return once;
}

EK_EXPORT_C void Net_SetDLLPath() {}
