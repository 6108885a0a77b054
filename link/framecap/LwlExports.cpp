// The entry points of framecap. A handle holds a packet-capture link when
// LwlOpen gets an adapter name and framecap's own copy of the raw-socket
// link when it gets none; the raw-socket link takes precedence where both
// could answer. Each export catches at the edge.

#include "ethwire/Lwl.h"

#include "framecap/CLinkwell.h"
#include "framecap/PcapSearch.h"

#include "ethwire/CLinkwell2.h"
#include "ethwire/LinkVocabulary.h"
#include "ethwire/PrinterSearch.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace {

struct FramecapHandle {
    CLinkwell* capture = nullptr;
    CLinkwell2* raw = nullptr;
};

FramecapHandle* handleOf(LwlHandle h)
{
    return static_cast<FramecapHandle*>(h);
}

constexpr std::size_t kAdapterNameLimit = 260;

int searchTime(unsigned minimumTimeMs)
{
    return minimumTimeMs > unsigned(INT_MAX) ? INT_MAX : int(minimumTimeMs);
}

// A link is closed before its port claim goes: the close request carries
// the port number, and a board asked with another one keeps the connection.
void destroyCapture(FramecapHandle* f)
{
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

LwlHandle LwlCreate()
{
    return new (std::nothrow) FramecapHandle();
}

void LwlDelete(LwlHandle h)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        if (f->raw)
            f->raw->Close();
        if (f->capture)
            f->capture->Close();
        delete f->raw;
        delete f->capture;
        delete f;
    } catch (...) {
    }
}

bool LwlOpen(LwlHandle h, const char* adapterName, std::uint64_t localMac, std::uint64_t boardMac,
             std::uint32_t localIp, std::uint32_t boardIp)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return false;
        if (adapterName != nullptr && strnlen(adapterName, kAdapterNameLimit) > 0) {
            destroyRaw(f);
            if (f->capture == nullptr) {
                f->capture = new (std::nothrow) CLinkwell();
                if (f->capture == nullptr)
                    return false;
                if (!f->capture->ClaimLocalPort()) {
                    destroyCapture(f);
                    return false;
                }
            }
            return f->capture->Open(adapterName, localMac, boardMac, localIp, boardIp);
        }
        destroyCapture(f);
        if (f->raw == nullptr) {
            f->raw = CLinkwell2::Create();
            if (f->raw == nullptr)
                return false;
        }
        return f->raw->Open(localMac, boardMac, localIp, boardIp, framecap::kRawOpenLimitMs);
    } catch (...) {
        return false;
    }
}

void LwlClose(LwlHandle h)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        if (f->raw)
            f->raw->Close();
        if (f->capture)
            f->capture->Close();
    } catch (...) {
    }
}

bool LwlSendCMD(LwlHandle h, const char* data, int length, bool resend)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr || data == nullptr)
            return false;
        if (f->raw)
            return f->raw->SendCMD(data, length, resend);
        return f->capture && f->capture->SendCMD(data, length, resend);
    } catch (...) {
        return false;
    }
}

int LwlSendSwathCMD(LwlHandle h, const char* data, int length, bool resend)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr || data == nullptr)
            return 0;
        if (f->raw)
            return f->raw->SendSwathCMD(data, length, resend);
        return f->capture ? f->capture->SendSwathCMD(data, length, resend) : 0;
    } catch (...) {
        return 0;
    }
}

bool LwlSendSwathData(LwlHandle h, const char* data, std::uint64_t length)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr || data == nullptr)
            return false;
        if (f->raw)
            return f->raw->SendSwathData(data, length);
        return f->capture && f->capture->SendSwathData(data, length);
    } catch (...) {
        return false;
    }
}

bool LwlSendData(LwlHandle h, const char* data, std::uint64_t length)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr || data == nullptr)
            return false;
        if (f->raw)
            return f->raw->SendData(data, length);
        return f->capture && f->capture->SendData(data, length);
    } catch (...) {
        return false;
    }
}

int LwlReceive(LwlHandle h, char* buffer, int size, std::uint8_t* flag, int timeoutMs)
{
    try {
        FramecapHandle* f = handleOf(h);
        std::uint8_t ignored = 0;
        if (f == nullptr || buffer == nullptr)
            return 0;
        if (f->raw)
            return f->raw->Receive(buffer, size, flag ? flag : &ignored, timeoutMs);
        return f->capture ? f->capture->Receive(buffer, size, flag ? flag : &ignored, timeoutMs) : 0;
    } catch (...) {
        return 0;
    }
}

void LwlCleanRecvBuffer(LwlHandle h)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        if (f->raw)
            f->raw->CleanRecvBuffer();
        else if (f->capture)
            f->capture->CleanRecvBuffer();
    } catch (...) {
    }
}

void LwlResetMTU(LwlHandle h, unsigned mtu)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f == nullptr)
            return;
        if (f->raw)
            f->raw->ResetMTU(mtu);
        else if (f->capture)
            f->capture->ResetMTU(mtu);
    } catch (...) {
    }
}

void LwlResetSwathDataWaitTimeout(LwlHandle h, int ms)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f != nullptr && f->raw)
            f->raw->ResetSwathDataWaitTimeout(ms);
    } catch (...) {
    }
}

int LwlLimitSendSpeed(LwlHandle h, bool limitOn, int maximumMbit, bool adaptive, int initialMbit)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f != nullptr && f->raw)
            f->raw->LimitSendSpeed(limitOn, maximumMbit, adaptive, initialMbit);
    } catch (...) {
    }
    return 0;
}

void LwlOpenSwathResend(LwlHandle h, int flag)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f != nullptr && f->capture)
            f->capture->OpenSwathResend(flag != 0);
    } catch (...) {
    }
}

void LwlResetSendSpeed(LwlHandle h, int synchronised, int microsPerFrame)
{
    try {
        FramecapHandle* f = handleOf(h);
        if (f != nullptr && f->capture)
            f->capture->ResetSendSpeed(synchronised != 0, microsPerFrame);
    } catch (...) {
    }
}

int LwlTestAdapter(const void* adapter, int repetitions)
{
    try {
        return framecap::TestAdapter(static_cast<const char*>(adapter), repetitions);
    } catch (...) {
        return -1;
    }
}

EkPrinterRecord* LwlSearchPrinterList(std::uint16_t option, unsigned minimumTimeMs)
{
    try {
        std::lock_guard<std::mutex> guard(ethwire::PrinterSearch::LibraryLock());
        return framecap::mergedRecordList(framecap::searchBoth(option, searchTime(minimumTimeMs)));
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
        std::lock_guard<std::mutex> guard(ethwire::PrinterSearch::LibraryLock());
        return framecap::mergedGroupList(framecap::searchBoth(option, searchTime(minimumTimeMs)));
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
