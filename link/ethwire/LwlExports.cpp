// The entry points of ethwire. Each one catches at the edge: a failure
// becomes the export's documented "nothing" result. The link shows its own
// messages once its locks are released, before the export returns.

#include "ethwire/Lwl.h"

#include "ethwire/CLinkwell2.h"
#include "ethwire/ExportGuard.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/PrinterSearch.h"
#include "ethwire/SearchResults.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <new>

using ethwire::guardedCall;
using ethwire::PrinterSearch;

namespace {

// The handle is the CLinkwell2 pointer itself, so this cast must name the same class that
// LwlCreate converted from. A null handle gives a null pointer, which the callers test for before
// they use the link.
CLinkwell2* linkOf(LwlHandle h)
{
    return static_cast<CLinkwell2*>(h);
}

// The exports that only pass a call on to an existing link.
template <class Op>
void withLink(LwlHandle h, Op op)
{
    // A null handle is passed over without a word, because these exports have no result in which
    // to report it.
    guardedCall([&] {
        if (h)
            op(*linkOf(h));
    });
}

int searchTime(unsigned minimumTimeMs)
{
    // Without the limit a large unsigned value would turn negative as an int: 3000000000 becomes
    // 2147483647 here, while 5000 passes unchanged.
    return minimumTimeMs > unsigned(INT_MAX) ? INT_MAX : int(minimumTimeMs);
}

} // namespace

LwlHandle LwlCreate()
{
    // On success the caller owns the link and gives it back through LwlDelete; the first argument,
    // null, is what the caller gets when creation throws.
    return guardedCall(nullptr, [] { return static_cast<LwlHandle>(CLinkwell2::Create()); });
}

void LwlDelete(LwlHandle h)
{
    // Deleting null does nothing, so the handle needs no test. Afterwards the handle is dangling
    // and must not reach another export.
    guardedCall([&] { delete linkOf(h); });
}

bool LwlOpen(LwlHandle h, const char*, std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
             std::uint32_t boardIp)
{
    return guardedCall(false, [&] {
        // The null test comes first in the && chain, so a missing link yields false and Open is
        // not called. The text parameter has no name and plays no part.
        return h && linkOf(h)->Open(localMac, boardMac, localIp, boardIp, ethwire::kOpenTimeLimitMs);
    });
}

void LwlClose(LwlHandle h)
{
    withLink(h, [](CLinkwell2& link) { link.Close(); });
}

bool LwlOpenTCP(LwlHandle h)
{
    return guardedCall(false, [&] { return h && linkOf(h)->OpenTCP(true); });
}

void LwlCloseTCP(LwlHandle h)
{
    withLink(h, [](CLinkwell2& link) { link.CloseTCP(); });
}

bool LwlSendCMD(LwlHandle h, const char* data, int length, bool resend)
{
    // Null data is refused before the link is touched, but the length goes through as given, so it
    // must match the buffer.
    return guardedCall(false, [&] { return h && data && linkOf(h)->SendCMD(data, length, resend); });
}

int LwlSendSwathCMD(LwlHandle h, const char* data, int length, bool resend)
{
    return guardedCall(0, [&] { return h && data ? linkOf(h)->SendSwathCMD(data, length, resend) : 0; });
}

bool LwlSendSwathData(LwlHandle h, const char* data, std::uint64_t length)
{
    return guardedCall(false, [&] { return h && data && linkOf(h)->SendSwathData(data, length); });
}

bool LwlSendData(LwlHandle h, const char* data, std::uint64_t length)
{
    return guardedCall(false, [&] { return h && data && linkOf(h)->SendData(data, length); });
}

void LwlCancelData(LwlHandle h)
{
    withLink(h, [](CLinkwell2& link) { link.CancelData(); });
}

bool LwlDataLeftWhole(LwlHandle h)
{
    return guardedCall(false, [&] { return h && linkOf(h)->LastDataLeftWhole(); });
}

int LwlReceive(LwlHandle h, char* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    return guardedCall(0, [&] {
        std::uint8_t ignored = 0;
        // The flag is optional for the caller, while Receive is handed an address in either case;
        // the local byte takes the value when the caller passed null.
        return h && buffer ? linkOf(h)->Receive(buffer, size, flag ? flag : &ignored, timeoutMs) : 0;
    });
}

void LwlCleanRecvBuffer(LwlHandle h)
{
    withLink(h, [](CLinkwell2& link) { link.CleanRecvBuffer(); });
}

void LwlResetMTU(LwlHandle h, unsigned mtu)
{
    withLink(h, [&](CLinkwell2& link) { link.ResetMTU(mtu); });
}

void LwlResetSwathDataWaitTimeout(LwlHandle h, int ms)
{
    withLink(h, [&](CLinkwell2& link) { link.ResetSwathDataWaitTimeout(ms); });
}

int LwlLimitSendSpeed(LwlHandle h, bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    withLink(h, [&](CLinkwell2& link) { link.LimitSendSpeed(limitOn, maximumMbit, adaptive, initialMbit); });
    // The result is 0 in every case, a null handle included, so it tells the caller nothing about
    // success.
    return 0;
}

void LwlOpenSwathResend(LwlHandle, int) {}

void LwlResetSendSpeed(LwlHandle, int, int) {}

int LwlTestAdapter(const void*, int)
{
    return 0;
}

EkPrinterRecord* LwlSearchPrinterList(std::uint16_t option, unsigned minimumTimeMs)
{
    return guardedCall(nullptr, [&] {
        // The lock covers the search and the copying, because results refers to the shared
        // object's own map and the next search clears it. A second caller therefore waits for the
        // whole of the first search.
        std::lock_guard<std::mutex> guard(PrinterSearch::LibraryLock());
        const auto& results = PrinterSearch::Library().SearchPrinters(option, searchTime(minimumTimeMs));
        ethwire::RecordListBuilder list;
        ethwire::appendRecords(list, results);
        // Ownership passes to the caller here. If something throws earlier, the builder's
        // destructor frees the nodes already made.
        return list.take();
    });
}

void LwlReleasePrinterList(EkPrinterRecord* list)
{
    ethwire::releaseRecordList(list);
}

EkPrinterGroup* LwlSearchPrinterGroup(std::uint16_t option, unsigned minimumTimeMs)
{
    return guardedCall(nullptr, [&] {
        // The same lock as in the list search, since both exports run on the one library-wide
        // PrinterSearch.
        std::lock_guard<std::mutex> guard(PrinterSearch::LibraryLock());
        const auto& results = PrinterSearch::Library().SearchPrinters(option, searchTime(minimumTimeMs));
        ethwire::GroupListBuilder groups;
        ethwire::addGroups(groups, results);
        return groups.take();
    });
}

void LwlReleasePrinterGroup(EkPrinterGroup* list)
{
    ethwire::releaseGroupList(list);
}

const char* GetCompileTime()
{
    // The buffer is static so that the text outlives the call; the caller must not free it.
    static char text[100];
    std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
    return text;
}
