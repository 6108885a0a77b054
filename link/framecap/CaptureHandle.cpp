/*
 * Opens and closes pcap handles while holding a named machine-wide mutex. An open makes a
 * promiscuous live handle and, when asked, compiles and sets a filter for one source address. A
 * failure at any step closes what was opened and returns null, so a caller gets either a fully set
 * up handle or nothing to release.
 */
#include "framecap/CaptureHandle.h"

#include "framecap/CaptureFrames.h"

#include "platform/NamedObjects.h"

#include <pcap/pcap.h>

namespace framecap {

namespace {

// Holds the machine-wide capture mutex for one open or close.
class CaptureLock {
public:
    // m_owned records whether the mutex was really taken, so the destructor unlocks only what this
    // object locked.
    CaptureLock() : m_mutex(kCaptureLockName) { m_owned = m_mutex.isOpen() && m_mutex.lock(); }
    ~CaptureLock()
    {
        if (m_owned)
            m_mutex.unlock();
    }
    CaptureLock(const CaptureLock&) = delete;
    CaptureLock& operator=(const CaptureLock&) = delete;

private:
    plat::NamedMutex m_mutex;
    bool m_owned = false;
};

constexpr bpf_u_int32 kFilterNetmask = 0x00FFFFFF;

} // namespace

CaptureHandle OpenCaptureHandle(const char* device, int timeoutMs, bool filter, std::uint64_t sourceMac,
                                std::string* error)
{
    if (device == nullptr || *device == '\0') {
        if (error)
            *error = "no device name";
        return nullptr;
    }
    // The lock lasts until the function returns, so the pcap_close calls on the failure paths
    // below are covered without taking the mutex a second time.
    CaptureLock lock;
    char text[PCAP_ERRBUF_SIZE] = {};
    pcap_t* handle = ::pcap_open_live(device, kSnapshotLength, 1, timeoutMs > 0 ? timeoutMs : kCaptureTimeoutMs, text);
    if (handle == nullptr) {
        if (error)
            *error = text;
        return nullptr;
    }
    if (filter) {
        const std::string expression = captureFilterText(sourceMac);
        bpf_program program{};
        if (::pcap_compile(handle, &program, expression.c_str(), 1, kFilterNetmask) != 0) {
            if (error)
                *error = ::pcap_geterr(handle);
            ::pcap_close(handle);
            return nullptr;
        }
        const bool set = ::pcap_setfilter(handle, &program) == 0;
        ::pcap_freecode(&program);
        if (!set) {
            // The error text lives inside the handle, so it is copied out before the close.
            if (error)
                *error = ::pcap_geterr(handle);
            ::pcap_close(handle);
            return nullptr;
        }
    }
    return handle;
}

void CloseCaptureHandle(CaptureHandle handle)
{
    if (handle == nullptr)
        return;
    CaptureLock lock;
    ::pcap_close(handle);
}

} // namespace framecap
