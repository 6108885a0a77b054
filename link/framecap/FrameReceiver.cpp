/*
 * Runs a capture thread that copies frames from pcap into a ring of linked slots, from which each
 * reader takes them at its own pace through Read. The thread alone fills the slot at m_write and
 * then moves m_write on under m_ringLock, which also guards the read positions. A failing handle
 * is closed and opened again by the thread itself, so readers see only a spell of -1. Start and
 * Stop bracket the thread's life, and Start begins with a Stop.
 */
#include "framecap/FrameReceiver.h"

#include "ethwire/LinkThreads.h"
#include "ethwire/MyTimer.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

namespace framecap {

namespace {
// Pause before another try when the adapter cannot be opened.
constexpr std::uint32_t kReopenPauseMs = 20;
} // namespace

FrameReceiver::FrameReceiver() : m_ring(new Slot[kRingSlots])
{
    // The modulo closes the circle: with 100 slots, slot 99 leads back to slot 0.
    for (int i = 0; i < kRingSlots; ++i)
        m_ring[i].next = &m_ring[(i + 1) % kRingSlots];
    m_write = &m_ring[0];
    for (auto& r : m_read)
        r = m_write;
}

FrameReceiver::~FrameReceiver()
{
    Stop();
}

bool FrameReceiver::Start(const char* device, std::uint16_t port, bool filter, std::uint64_t filterMac)
{
    Stop();
    m_device = device ? device : "";
    m_port = port;
    m_filter = filter;
    m_filterMac = filterMac;
    m_timeoutMs = kCaptureTimeoutMs;
    {
        // Every reader starts at the write position, so frames left from an earlier run are not
        // delivered.
        std::lock_guard<std::mutex> lock(m_ringLock);
        for (auto& r : m_read)
            r = m_write;
    }
    m_handle = OpenCaptureHandle(m_device.c_str(), int(m_timeoutMs), m_filter, m_filterMac);
    if (m_handle.load() == nullptr)
        return false;
    try {
        m_thread = std::thread([this] { threadMain(); });
    } catch (const std::system_error&) {
        CloseCaptureHandle(m_handle.exchange(nullptr));
        return false;
    }
    return true;
}

void FrameReceiver::Stop()
{
    if (m_thread.joinable()) {
        // The thread looks at m_stop between captures; the flag is cleared after the join so that
        // the next thread does not end at once.
        m_stop = true;
        m_thread.join();
        m_stop = false;
    }
    CloseCaptureHandle(m_handle.exchange(nullptr));
    m_arrived.notify_all();
}

void FrameReceiver::threadMain()
{
    ethwire::raiseThreadPriority();
    while (!m_stop.load()) {
        CaptureHandle handle = m_handle.load();
        if (handle == nullptr) {
            if (m_device.empty())
                break;
            handle = OpenCaptureHandle(m_device.c_str(), int(m_timeoutMs), m_filter, m_filterMac);
            m_handle = handle;
            if (handle == nullptr)
                std::this_thread::sleep_for(std::chrono::milliseconds(kReopenPauseMs));
            continue;
        }
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        const int rc = ::pcap_next_ex(handle, &header, &data);
        // Zero means the read timeout passed without a frame; going round again lets m_stop be
        // noticed on a quiet adapter.
        if (rc == 0)
            continue;
        if (rc < 0) {
            // The next pass finds the null handle and opens the device again.
            CloseCaptureHandle(m_handle.exchange(nullptr));
            continue;
        }
        // No reader sits on the write slot, so it is filled without the lock.
        const std::size_t n = std::min<std::size_t>(header->caplen, kRingSlotBytes);
        std::memcpy(m_write->bytes, data, n);
        m_write->length = int(n);
        m_write->arrivalTick = MyTimer::Now();
        ++m_captured;
        {
            // A position equal to m_write means nothing unread, so a reader that the write slot
            // reaches must be pushed on. If m_write moves from slot 4 to slot 5 while a reader
            // stands at 5, the reader goes to 6 and loses one frame; left at 5, it would seem to
            // have read all of them.
            std::lock_guard<std::mutex> lock(m_ringLock);
            m_write = m_write->next;
            for (auto& r : m_read)
                if (r == m_write)
                    r = r->next;
        }
        m_arrived.notify_all();
    }
}

int FrameReceiver::Read(Reader reader, std::uint8_t* buffer, std::size_t size, std::uint32_t waitMs)
{
    if (m_handle.load() == nullptr)
        return -1;
    Slot*& pos = m_read[int(reader)];
    std::unique_lock<std::mutex> lock(m_ringLock);
    for (bool waited = false;;) {
        while (pos != m_write) {
            MyTimer age(kFrameMaxAgeMs);
            age.StartAt(pos->arrivalTick);
            if (age.Expired()) {
                pos = pos->next;
                continue;
            }
            // A frame longer than the buffer is cut, and its rest is lost because the position
            // moves on.
            const std::size_t n = std::min<std::size_t>(std::size_t(pos->length), size);
            if (n > 0)
                std::memcpy(buffer, pos->bytes, n);
            pos = pos->next;
            return int(n);
        }
        if (waited)
            return 0;
        // There is one wait per call at most, so a wake-up that brings this reader nothing returns
        // 0 even before the time is up.
        m_arrived.wait_for(lock, std::chrono::milliseconds(std::min(waitMs, kReadWaitMs)));
        waited = true;
    }
}

void FrameReceiver::Drop(Reader reader)
{
    std::lock_guard<std::mutex> lock(m_ringLock);
    m_read[int(reader)] = m_write;
}

} // namespace framecap
