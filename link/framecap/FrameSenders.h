#pragma once

// The two ways frames of the packet-capture link leave the host: one frame at
// a time for handshakes and commands (FrameSmallSender), and bulk data
// gathered into send queues that a dedicated thread transmits in one call
// each (FrameBigSender). Each owns its capture handle and opens it again in
// place when the driver lets it down.

#include "framecap/CaptureFrames.h"
#include "framecap/CaptureHandle.h"

#include "ethwire/MyTimer.h"
#include "platform/PacketCapture.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace framecap {

class FrameSmallSender {
public:
    FrameSmallSender() = default;
    virtual ~FrameSmallSender();
    FrameSmallSender(const FrameSmallSender&) = delete;
    FrameSmallSender& operator=(const FrameSmallSender&) = delete;

    bool Open(const char* device);
    void Close();
    bool IsOpen() const { return m_handle != nullptr; }
    // Sends one frame; a failed send reopens the handle and tries again for
    // up to a second. Without a handle it tries to open one and fails.
    bool Send(const std::uint8_t* frame, std::size_t length);

private:
    std::string m_device;
    CaptureHandle m_handle = nullptr;
    MyTimer m_retry{kFrameSendRetryMs};
};

class FrameBigSender {
public:
    FrameBigSender();
    virtual ~FrameBigSender();
    FrameBigSender(const FrameBigSender&) = delete;
    FrameBigSender& operator=(const FrameBigSender&) = delete;

    // Stops a running thread, then opens a handle on `device` and starts the
    // sender thread. True when both run.
    bool Start(const char* device, bool synchronised, int microsPerFrame);
    void Stop();

    // Adds one frame to the producer's queue; a full queue (4416 frames) is
    // handed to the thread. False when no slot came free within the wait
    // limit or no queue could be allocated: the caller offers it again.
    bool QueueFrame(const std::uint8_t* frame, std::size_t length);
    // Hands a partly filled queue to the thread.
    void Flush();

    // Waits until the thread has nothing to send, 50 ms at a time.
    void WaitIdle();
    bool Busy() const;

    void SetResend(bool on) { m_resend = on; }
    bool Resend() const { return m_resend.load(); }
    // Takes effect at the thread's next queue: the handle is opened again.
    void SetSendSpeed(bool synchronised, int microsPerFrame);
    bool Synchronised() const { return m_synchronised.load(); }
    int MicrosPerFrame() const { return m_micros.load(); }
    // Queue memory for frames of a new MTU; the handle is opened again.
    void SetQueueSize(std::size_t bytes);
    std::size_t QueueSize() const;

    // For tests: queues transmitted whole and short.
    std::uint64_t QueuesSent() const { return m_queuesSent.load(); }
    std::uint64_t ShortTransmissions() const { return m_shortTransmissions.load(); }

private:
    struct Slot {
        Slot* next = nullptr;
        bool ready = false; // handed to the thread
        int count = 0;
        int capacity = kQueueFrames;
        std::unique_ptr<plat::PacketSendQueue> queue;
    };

    void threadMain();
    void handOverLocked(std::unique_lock<std::mutex>& lock);
    void reopenHandle();
    void closeHandle();

    mutable std::mutex m_mutex; // guards the slots, the handle swap and the header
    std::condition_variable m_slotReady;
    std::condition_variable m_slotFree;
    std::string m_device;
    CaptureHandle m_handle = nullptr;
    std::thread m_thread;
    std::uint32_t m_producerWaitMs = kProducerWaitMs;
    plat::CapturePacketHeader m_header;
    std::atomic<bool> m_stop{false};
    Slot m_slots[3];
    Slot* m_consumer = nullptr;
    Slot* m_producer = nullptr;
    std::atomic<bool> m_synchronised{false};
    std::atomic<int> m_micros{kDefaultMicrosPerFrame};
    bool m_busy = false;
    std::atomic<bool> m_resend{false};
    std::atomic<bool> m_reopen{false};
    std::size_t m_queueSize = queueSizeForMtu(kDefaultMtu);
    std::atomic<std::uint64_t> m_queuesSent{0};
    std::atomic<std::uint64_t> m_shortTransmissions{0};
};

} // namespace framecap
