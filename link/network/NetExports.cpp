// The entry points of the network library. Nothing thrown inside gets out:
// a failure becomes the documented result.

#include "NetContext.h"
#include "NetworkApi.h"

#include "ethwire/ExportGuard.h"
#include "platform/Export.h"

#include <cstdarg>
#include <cstdio>

using ethwire::guardedCall;

namespace {

// Lets the operations write their code without testing for null, and clears the code of an earlier
// call. The slot may point to spare, so spare has to outlive the call it serves.
int* errorSlot(int* err, int& spare)
{
    int* slot = err != nullptr ? err : &spare;
    *slot = E_NetErrNone;
    return slot;
}

} // namespace

EK_EXPORT_C NetContext* Net_Create()
{
    return guardedCall(nullptr, [] { return netfacade::createContext(); });
}

EK_EXPORT_C bool Net_IOCtl(NetContext* ctx, int* err, unsigned code, ...)
{
    int spare = 0;
    err = errorSlot(err, spare);
    va_list args;
    va_start(args, code);
    // guardedCall turns an exception into false here, so va_end below is reached on that path too.
    const bool result = guardedCall(false, [&] { return netfacade::ioctl(ctx, err, code, args); });
    va_end(args);
    return result;
}

EK_EXPORT_C bool Net_Open(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    // An exception gives E_NetErrNotOpen along with false, so a caller does not find E_NetErrNone
    // after such a failed open.
    return guardedCall(
        false, [&] { return netfacade::openLink(ctx, err); }, [&] { *err = E_NetErrNotOpen; });
}

EK_EXPORT_C int Net_Write(NetContext* ctx, int* err, const char* data, int length)
{
    int spare = 0;
    err = errorSlot(err, spare);
    return guardedCall(-1, [&] { return netfacade::writeLink(ctx, err, data, length); });
}

EK_EXPORT_C int Net_Read(NetContext* ctx, int* err, char* buffer, unsigned size)
{
    int spare = 0;
    err = errorSlot(err, spare);
    return guardedCall(-1, [&] { return netfacade::readLink(ctx, err, buffer, size); });
}

EK_EXPORT_C bool Net_Close(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    return guardedCall(false, [&] { return netfacade::closeLink(ctx, err); });
}

// Deleting reports success whatever happened on the way.
EK_EXPORT_C bool Net_Delete(NetContext* ctx, int* err)
{
    int spare = 0;
    err = errorSlot(err, spare);
    return guardedCall(true, [&] { return netfacade::deleteContext(ctx, err); });
}

EK_EXPORT_C const char* Net_GetCompileTime()
{
    static char text[100];
    // The static initialiser fills text once, even when several threads make the first call
    // together. The text takes 21 bytes: 11 for the date, a space, 8 for the time and the final
    // zero. The caller must not free it.
    static const char* const once = [] {
        std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
        return text;
    }();
    return once;
}

EK_EXPORT_C void Net_SetDLLPath() {}
