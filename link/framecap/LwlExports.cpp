// The entry points of framecap. A handle holds a packet-capture link when
// LwlOpen gets an adapter name and framecap's own copy of the raw-socket
// link when it gets none; the raw-socket link takes precedence where both
// could answer. Each export catches at the edge.

#include "ethwire/Lwl.h"

#include "framecap/CLinkwell.h"
#include "framecap/PcapSearch.h"

#include "ethwire/CLinkwell2.h"
#include "ethwire/ExportGuard.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/PrinterSearch.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

using ethwire::guardedCall;

namespace {

// The object behind an LwlHandle, which owns its links. LwlOpen destroys one kind before it makes
// the other, so at most one pointer is set; both are null until the first open.
struct FramecapHandle {
    CLinkwell* capture = nullptr;
    CLinkwell2* raw = nullptr;
};

FramecapHandle* handleOf(LwlHandle h)
{
    return static_cast<FramecapHandle*>(h);
}

// A null handle gives a null link, as does a handle without this kind, so the exports below need
// no check of their own.
CLinkwell2* rawLinkOf(LwlHandle h)
{
    return h ? handleOf(h)->raw : nullptr;
}

CLinkwell* captureLinkOf(LwlHandle h)
{
    return h ? handleOf(h)->capture : nullptr;
}

// Runs `op` on the link the handle holds, the raw-socket link first; `none`
// without a link. Both link classes answer the shared operations by the same
// names.
template <class Result, class Op>
Result onLink(LwlHandle h, Result none, Op op)
{
    if (CLinkwell2* raw = rawLinkOf(h))
        return op(*raw);
    if (CLinkwell* capture = captureLinkOf(h))
        return op(*capture);
    return none;
}

template <class Op>
void onLink(LwlHandle h, Op op)
{
    if (CLinkwell2* raw = rawLinkOf(h))
        op(*raw);
    else if (CLinkwell* capture = captureLinkOf(h))
        op(*capture);
}

// Bounds the scan for an empty adapter name; a longer name still counts as given and is passed on
// uncut.
constexpr std::size_t kAdapterNameLimit = 260;

// Times above INT_MAX are capped: 3000000000 becomes 2147483647, where a plain cast would turn
// negative.
int searchTime(unsigned minimumTimeMs)
{
    return minimumTimeMs > unsigned(INT_MAX) ? INT_MAX : int(minimumTimeMs);
}

// A link is closed before its port claim goes: the close request carries
// the port number, and a board asked with another one keeps the connection.
void destroyCapture(FramecapHandle* f)
{
    // Does nothing without a link, so LwlOpen can call it on every change of kind. The pointer is
    // cleared at the end because LwlOpen takes null as the sign to make a new link.
    if (f->capture == nullptr)
        return;
    f->capture->Close();
    f->capture->ReleaseLocalPort();
    delete f->capture;
    f->capture = nullptr;
}

void destroyRaw(FramecapHandle* f)
{
    if (f->raw == nullptr)
        return;
    f->raw->Close();
    f->raw->ReleaseLocalPort();
    delete f->raw;
    f->raw = nullptr;
}

} // namespace

// Returns null when memory runs out. The new handle holds no link, so sends and receives on it
// fail until LwlOpen makes one.
LwlHandle LwlCreate()
{
    return new (std::nothrow) FramecapHandle();
}

void LwlDelete(LwlHandle h)
{
    guardedCall([&] {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        // The links are closed while their objects are still whole, and the handle goes last
        // because it holds the pointers. Deleting the pointer that is null does nothing.
        if (f->raw)
            f->raw->Close();
        if (f->capture)
            f->capture->Close();
        delete f->raw;
        delete f->capture;
        delete f;
    });
}

bool LwlOpen(LwlHandle h, const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac,
             std::uint32_t localIp, std::uint32_t boardIp)
{
    return guardedCall(false, [&] {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return false;
        // A null or empty name selects the raw-socket link.
        if (adapterName != nullptr && strnlen(adapterName, kAdapterNameLimit) > 0) {
            // The other kind goes first, with its port claim. Otherwise onLink, which asks the
            // raw-socket link first, would keep using the old link after a change to capture.
            destroyRaw(f);
            // A capture link from an earlier open is used again with the port it has claimed; only
            // a new object makes a claim.
            if (f->capture == nullptr) {
                f->capture = new (std::nothrow) CLinkwell();
                if (f->capture == nullptr)
                    return false;
                if (!f->capture->ClaimLocalPort()) {
                    // A link without a port is not kept, so the next LwlOpen starts over with a
                    // new object and a new claim.
                    destroyCapture(f);
                    return false;
                }
            }
            // When this open fails, the link stays in the handle, where a later LwlOpen uses it
            // again and LwlDelete frees it.
            return f->capture->Open(adapterName, localMac, boardMac, localIp, boardIp);
        }
        destroyCapture(f);
        if (f->raw == nullptr) {
            f->raw = CLinkwell2::Create();
            if (f->raw == nullptr)
                return false;
        }
        return f->raw->Open(localMac, boardMac, localIp, boardIp, framecap::kRawOpenLimitMs);
    });
}

void LwlClose(LwlHandle h)
{
    guardedCall([&] {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        // Only the connection ends here. The link object stays in the handle, so a later LwlOpen
        // of the same kind needs no new one.
        if (f->raw)
            f->raw->Close();
        if (f->capture)
            f->capture->Close();
    });
}

bool LwlSendCMD(LwlHandle h, const char* data, int length, bool resend)
{
    return guardedCall(false, [&] {
        // Null data gives false before a link is looked up. The generic lambda is compiled for
        // both link classes, so a change to the signature of SendCMD has to be made in both.
        return data && onLink(h, false, [&](auto& link) { return link.SendCMD(data, length, resend); });
    });
}

int LwlSendSwathCMD(LwlHandle h, const char* data, int length, bool resend)
{
    return guardedCall(0, [&] {
        // Null data and a handle without a link both give 0.
        return data ? onLink(h, 0, [&](auto& link) { return link.SendSwathCMD(data, length, resend); }) : 0;
    });
}

bool LwlSendSwathData(LwlHandle h, const char* data, std::uint64_t length)
{
    return guardedCall(false, [&] {
        return data && onLink(h, false, [&](auto& link) { return link.SendSwathData(data, length); });
    });
}

bool LwlSendData(LwlHandle h, const char* data, std::uint64_t length)
{
    return guardedCall(false, [&] {
        return data && onLink(h, false, [&](auto& link) { return link.SendData(data, length); });
    });
}

int LwlReceive(LwlHandle h, char* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    return guardedCall(0, [&] {
        // Stands in for a flag the caller did not ask for, so the link gets a place to write it in
        // either case.
        std::uint8_t ignored = 0;
        if (buffer == nullptr)
            return 0;
        return onLink(h, 0, [&](auto& link) { return link.Receive(buffer, size, flag ? flag : &ignored, timeoutMs); });
    });
}

void LwlCleanRecvBuffer(LwlHandle h)
{
    guardedCall([&] { onLink(h, [](auto& link) { link.CleanRecvBuffer(); }); });
}

void LwlResetMTU(LwlHandle h, unsigned mtu)
{
    guardedCall([&] { onLink(h, [&](auto& link) { link.ResetMTU(mtu); }); });
}

void LwlResetSwathDataWaitTimeout(LwlHandle h, int ms)
{
    guardedCall([&] {
        // Only the raw-socket link has this setting; with a capture link the call has no effect.
        if (CLinkwell2* raw = rawLinkOf(h))
            raw->ResetSwathDataWaitTimeout(ms);
    });
}

int LwlLimitSendSpeed(LwlHandle h, bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    guardedCall([&] {
        if (CLinkwell2* raw = rawLinkOf(h))
            raw->LimitSendSpeed(limitOn, maximumMbit, adaptive, initialMbit);
    });
    // The result is 0 whether or not a raw-socket link took the setting, so it tells the caller
    // nothing about success.
    return 0;
}

void LwlOpenSwathResend(LwlHandle h, int flag)
{
    guardedCall([&] {
        // Applies to the capture link alone. With a raw-socket link, or before LwlOpen, the flag
        // is dropped and not kept for later.
        if (CLinkwell* capture = captureLinkOf(h))
            capture->OpenSwathResend(flag != 0);
    });
}

void LwlResetSendSpeed(LwlHandle h, int synchronised, int microsPerFrame)
{
    guardedCall([&] {
        // As with the resend flag, this reaches only a capture link that already exists, so it has
        // to follow LwlOpen.
        if (CLinkwell* capture = captureLinkOf(h))
            capture->ResetSendSpeed(synchronised != 0, microsPerFrame);
    });
}

int LwlTestAdapter(const void* adapter, int repetitions)
{
    // The untyped pointer is read as a C string, so the caller must pass the adapter's name and
    // not a structure.
    return guardedCall(-1, [&] { return framecap::TestAdapter(static_cast<const char*>(adapter), repetitions); });
}

EkPrinterRecord* LwlSearchPrinterList(std::uint16_t option, unsigned minimumTimeMs)
{
    // The caller hands the returned list back through LwlReleasePrinterList.
    return guardedCall(nullptr, [&] { return framecap::searchRecordList(option, searchTime(minimumTimeMs)); });
}

void LwlReleasePrinterList(EkPrinterRecord* list)
{
    ethwire::releaseRecordList(list);
}

EkPrinterGroup* LwlSearchPrinterGroup(std::uint16_t option, unsigned minimumTimeMs)
{
    // Groups have a release call of their own, LwlReleasePrinterGroup; the two kinds of list must
    // not be mixed up.
    return guardedCall(nullptr, [&] { return framecap::searchGroupList(option, searchTime(minimumTimeMs)); });
}

void LwlReleasePrinterGroup(EkPrinterGroup* list)
{
    ethwire::releaseGroupList(list);
}

const char* GetCompileTime()
{
    // The buffer is static, so the pointer stays valid after the return and the caller must not
    // free it. The text gives the time at which this source file was compiled, which can be
    // earlier than the rest of the library.
    static char text[100];
    std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
    return text;
}
