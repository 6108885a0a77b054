// The entry points of ethwire. Each one catches at the edge: a failure
// becomes the export's documented "nothing" result.

#include "ethwire/Lwl.h"

#include "ethwire/CLinkwell2.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/PrinterSearch.h"

#include <climits>
#include <cstdio>
#include <mutex>
#include <new>

using ethwire::PrinterSearch;

namespace {

CLinkwell2* linkOf(LwlHandle h)
{
    return static_cast<CLinkwell2*>(h);
}

int searchTime(unsigned minimumTimeMs)
{
    return minimumTimeMs > unsigned(INT_MAX) ? INT_MAX : int(minimumTimeMs);
}

} // namespace

LwlHandle LwlCreate()
{
    try {
        return CLinkwell2::Create();
    } catch (...) {
        return nullptr;
    }
}

void LwlDelete(LwlHandle h)
{
    try {
        delete linkOf(h);
    } catch (...) {
    }
}

bool LwlOpen(LwlHandle h, const char*, std::uint64_t localMac, std::uint64_t boardMac, std::uint32_t localIp,
             std::uint32_t boardIp)
{
    try {
        return h && linkOf(h)->Open(localMac, boardMac, localIp, boardIp, ethwire::kOpenTimeLimitMs);
    } catch (...) {
        return false;
    }
}

void LwlClose(LwlHandle h)
{
    try {
        if (h)
            linkOf(h)->Close();
    } catch (...) {
    }
}

bool LwlOpenTCP(LwlHandle h)
{
    try {
        return h && linkOf(h)->OpenTCP(true);
    } catch (...) {
        return false;
    }
}

void LwlCloseTCP(LwlHandle h)
{
    try {
        if (h)
            linkOf(h)->CloseTCP();
    } catch (...) {
    }
}

bool LwlSendCMD(LwlHandle h, const char* data, int length, bool resend)
{
    try {
        return h && data && linkOf(h)->SendCMD(data, length, resend);
    } catch (...) {
        return false;
    }
}

int LwlSendSwathCMD(LwlHandle h, const char* data, int length, bool resend)
{
    try {
        return h && data ? linkOf(h)->SendSwathCMD(data, length, resend) : 0;
    } catch (...) {
        return 0;
    }
}

bool LwlSendSwathData(LwlHandle h, const char* data, std::uint64_t length)
{
    try {
        return h && data && linkOf(h)->SendSwathData(data, length);
    } catch (...) {
        return false;
    }
}

bool LwlSendData(LwlHandle h, const char* data, std::uint64_t length)
{
    try {
        return h && data && linkOf(h)->SendData(data, length);
    } catch (...) {
        return false;
    }
}

int LwlReceive(LwlHandle h, char* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    try {
        std::uint8_t ignored = 0;
        return h && buffer ? linkOf(h)->Receive(buffer, size, flag ? flag : &ignored, timeoutMs) : 0;
    } catch (...) {
        return 0;
    }
}

void LwlCleanRecvBuffer(LwlHandle h)
{
    try {
        if (h)
            linkOf(h)->CleanRecvBuffer();
    } catch (...) {
    }
}

void LwlResetMTU(LwlHandle h, unsigned mtu)
{
    try {
        if (h)
            linkOf(h)->ResetMTU(mtu);
    } catch (...) {
    }
}

void LwlResetSwathDataWaitTimeout(LwlHandle h, int ms)
{
    try {
        if (h)
            linkOf(h)->ResetSwathDataWaitTimeout(ms);
    } catch (...) {
    }
}

int LwlLimitSendSpeed(LwlHandle h, bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    try {
        if (h)
            linkOf(h)->LimitSendSpeed(limitOn, maximumMbit, adaptive, initialMbit);
    } catch (...) {
    }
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
    try {
        std::lock_guard<std::mutex> guard(PrinterSearch::LibraryLock());
        const auto& results = PrinterSearch::Library().SearchPrinters(option, searchTime(minimumTimeMs));
        ethwire::RecordListBuilder list;
        for (const auto& entry : results)
            if (!list.append(entry.second.record))
                break;
        return list.take();
    } catch (...) {
        return nullptr;
    }
}

void LwlReleasePrinterList(EkPrinterRecord* list)
{
    ethwire::releaseRecordList(list);
}

EkPrinterGroup* LwlSearchPrinterGroup(std::uint16_t option, unsigned minimumTimeMs)
{
    try {
        std::lock_guard<std::mutex> guard(PrinterSearch::LibraryLock());
        const auto& results = PrinterSearch::Library().SearchPrinters(option, searchTime(minimumTimeMs));
        ethwire::GroupListBuilder groups;
        for (const auto& entry : results) {
            const auto& r = entry.second;
            if (r.grouped && !groups.add(r.groupKind, r.groupKey, r.record))
                break;
        }
        return groups.take();
    } catch (...) {
        return nullptr;
    }
}

void LwlReleasePrinterGroup(EkPrinterGroup* list)
{
    ethwire::releaseGroupList(list);
}

const char* GetCompileTime()
{
    static char text[100];
    std::snprintf(text, sizeof text, "%s %s", __DATE__, __TIME__);
    return text;
}
