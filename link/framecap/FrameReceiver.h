#pragma once

// The capture side of the packet-capture link and search: one thread takes
// every frame the capture handle passes into a ring of 100 slots; three
// readers (reply messages, control answers, search answers) each keep their
// own position in it. A reader that falls 99 frames behind loses its oldest
// frame; the capture itself never waits for a reader.

#include "framecap/CaptureFrames.h"
#include "framecap/CaptureHandle.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace framecap {

class FrameReceiver {
public:
    enum class Reader : int { Message = 0, Control = 1, Search = 2 };

    FrameReceiver();
    virtual ~FrameReceiver();
    FrameReceiver(const FrameReceiver&) = delete;
    FrameReceiver& operator=(const FrameReceiver&) = delete;

    // Opens a handle on `device` (filtered on `filterMac` when `filter`) and
    // starts the capture thread; false when either fails.
    bool Start(const char* device, std::uint16_t port, bool filter, std::uint64_t filterMac);
    void Stop();

    // Copies the reader's next frame into `buffer` (at most `size` bytes) and
    // returns its length; 0 when none arrived within `waitMs` (at most
    // 20 ms); -1 without a capture handle. Frames older than a minute are
    // passed over.
    int Read(Reader reader, std::uint8_t* buffer, std::size_t size, std::uint32_t waitMs = kReadWaitMs);
    // Forgets what the reader has not read yet.
    void Drop(Reader reader);

    // Frames taken from the driver since Start, for tests.
    std::uint64_t FramesCaptured() const { return m_captured.load(); }

private:
    struct Slot {
        Slot* next = nullptr;
        std::uint8_t bytes[kRingSlotBytes];
        int length = 0;
        std::uint32_t arrivalTick = 0;
    };

    void threadMain();

    std::uint16_t m_port = 0;
    std::string m_device;
    std::atomic<CaptureHandle> m_handle{nullptr};
    std::uint32_t m_timeoutMs = kCaptureTimeoutMs;
    bool m_filter = false;
    std::uint64_t m_filterMac = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_ringLock;
    std::condition_variable m_arrived;
    std::unique_ptr<Slot[]> m_ring;
    Slot* m_write = nullptr;
    Slot* m_read[3] = {};
    std::atomic<std::uint64_t> m_captured{0};
};

} // namespace framecap
