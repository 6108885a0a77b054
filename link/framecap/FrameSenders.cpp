/*
 * Sends frames through pcap in two ways. The small sender transmits in the caller's thread and
 * reopens its handle between tries. The big sender passes frames through three slots in a circle:
 * QueueFrame fills the producer's slot, handOverLocked marks it ready, and the thread transmits
 * the consumer's slot and frees it. Slot ownership changes under m_mutex, but transmission runs
 * without it so that filling can go on meanwhile. Setters only raise m_reopen, and the thread
 * replaces the handle when it next looks.
 */
#include "framecap/FrameSenders.h"

#include "ethwire/LinkThreads.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

namespace framecap {

namespace {

constexpr std::size_t kZeroFrameSize = 60;
constexpr int kShortfallsPerReopen = 3;
constexpr std::uint32_t kMicrosPerSecond = 1000000;

std::chrono::milliseconds ms(std::uint32_t v)
{
    return std::chrono::milliseconds(v);
}

} // namespace

// ---- FrameSmallSender ----

FrameSmallSender::~FrameSmallSender()
{
    Close();
}

bool FrameSmallSender::Open(const char* device)
{
    Close();
    m_device = device ? device : "";
    m_handle = OpenCaptureHandle(m_device.c_str(), kCaptureTimeoutMs, false, 0);
    return m_handle != nullptr;
}

void FrameSmallSender::Close()
{
    CloseCaptureHandle(m_handle);
    m_handle = nullptr;
}

bool FrameSmallSender::Send(const std::uint8_t* frame, std::size_t length)
{
    if (m_handle == nullptr) {
        m_handle = OpenCaptureHandle(m_device.c_str(), kCaptureTimeoutMs, false, 0);
        return false;
    }
    m_retry.Start();
    for (;;) {
        if (m_handle != nullptr && ::pcap_sendpacket(m_handle, frame, int(length)) == 0)
            return true;
        // The handle is replaced after every failed try, the last one included, so a later Send
        // can start on a fresh handle. Closing null does nothing, which covers the passes where
        // the reopen failed.
        CloseCaptureHandle(m_handle);
        m_handle = OpenCaptureHandle(m_device.c_str(), kCaptureTimeoutMs, false, 0);
        if (m_retry.Expired())
            return false;
        if (m_handle == nullptr)
            std::this_thread::sleep_for(ms(10)); // the adapter is gone for now
    }
}

// ---- FrameBigSender ----

FrameBigSender::FrameBigSender()
{
    // The circle lets one slot be filled while others wait for the thread or are being sent.
    for (int i = 0; i < 3; ++i)
        m_slots[i].next = &m_slots[(i + 1) % 3];
    m_consumer = m_producer = &m_slots[0];
}

FrameBigSender::~FrameBigSender()
{
    Stop();
}

bool FrameBigSender::Start(const char* device, bool synchronised, int microsPerFrame)
{
    Stop();
    m_device = device ? device : "";
    m_synchronised = synchronised;
    m_micros = microsPerFrame;
    m_producerWaitMs = kProducerWaitMs;
    m_handle = OpenCaptureHandle(m_device.c_str(), kCaptureTimeoutMs, false, 0);
    if (m_handle == nullptr)
        return false;
    try {
        m_thread = std::thread([this] { threadMain(); });
    } catch (const std::system_error&) {
        // Without a thread nothing would use the handle, so it is closed again.
        closeHandle();
        return false;
    }
    return true;
}

void FrameBigSender::Stop()
{
    if (m_thread.joinable()) {
        {
            // Setting the flag under the mutex keeps it from slipping in between the thread's
            // check and its sleep, where the notification would be missed.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_slotReady.notify_all();
        m_thread.join();
    }
    // The thread has ended here, so all slots can be emptied, sent or not. Both positions must
    // return to the same slot, or the thread would wait on one slot while the producer filled
    // another.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = false;
    for (Slot& s : m_slots) {
        s.queue.reset();
        s.ready = false;
        s.count = 0;
    }
    m_consumer = m_producer = &m_slots[0];
    m_header = plat::CapturePacketHeader{};
    m_busy = false;
    closeHandle();
    m_slotFree.notify_all();
}

bool FrameBigSender::QueueFrame(const std::uint8_t* frame, std::size_t length)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    MyTimer wait(m_producerWaitMs);
    // The producer's slot is still ready only when it has come round the circle to a queue that is
    // not yet sent. The wait releases the mutex, which the thread needs to free the slot.
    while (m_producer->ready) {
        if (wait.Expired())
            return false;
        m_slotFree.wait_for(lock, ms(kSlotWaitStepMs));
    }
    Slot* s = m_producer;
    if (!s->queue) {
        // Another link of the process may have raised the MTU: a queue always
        // has room for a full slot of frames of this size.
        const std::size_t room =
            std::max(m_queueSize, std::size_t(kQueueFrames) * (length + kQueuePacketHeaderSize));
        s->queue.reset(new (std::nothrow) plat::PacketSendQueue(room));
        if (!s->queue || !s->queue->valid()) {
            s->queue.reset();
            return false;
        }
    }
    m_header.capturedLength = m_header.length = std::uint32_t(length);
    if (!s->queue->queue(m_header, frame)) {
        // Queued for a smaller MTU than this frame's: send what it holds and
        // let the frame be offered again to a queue of the new size.
        if (s->queue->frames() > 0)
            handOverLocked(lock);
        else
            s->queue.reset();
        return false;
    }
    // The frame is already in the queue at this point. With a capacity of 4, the first three
    // frames raise count to 3 and the fourth hands the slot over.
    if (s->count < s->capacity - 1) {
        ++s->count;
        // Each frame is stamped m_micros after the one before it: at 5, the third frame of a queue
        // lies 10 microseconds after the first.
        m_header.microseconds += std::uint32_t(m_micros.load());
        while (m_header.microseconds > kMicrosPerSecond) {
            m_header.microseconds -= kMicrosPerSecond;
            ++m_header.seconds;
        }
    } else {
        handOverLocked(lock);
    }
    return true;
}

void FrameBigSender::Flush()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A slot that is already ready belongs to the thread and must not be handed over twice.
    if (!m_producer->ready && m_producer->queue && m_producer->queue->frames() > 0)
        handOverLocked(lock);
}

// The caller must hold m_mutex; the lock parameter only shows that. The header is reset so that
// the stamps of each queue start afresh. The next slot may itself still be ready, which QueueFrame
// waits out.
void FrameBigSender::handOverLocked(std::unique_lock<std::mutex>&)
{
    m_producer->ready = true;
    m_busy = true;
    m_producer = m_producer->next;
    m_producer->count = 0;
    m_header = plat::CapturePacketHeader{};
    m_slotReady.notify_all();
}

bool FrameBigSender::Busy() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

void FrameBigSender::WaitIdle()
{
    // m_busy is set at a handover and cleared by the thread, normally after a full wait step
    // without a ready slot, so this returns somewhat later than the last transmission.
    std::unique_lock<std::mutex> lock(m_mutex);
    while (m_busy)
        m_slotFree.wait_for(lock, ms(kSlotWaitStepMs));
}

void FrameBigSender::SetSendSpeed(bool synchronised, int microsPerFrame)
{
    m_synchronised = synchronised;
    m_micros = microsPerFrame;
    m_reopen = true;
}

void FrameBigSender::SetQueueSize(std::size_t bytes)
{
    // The new size counts for queues allocated from now on; one that is already being filled keeps
    // its memory.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queueSize = bytes;
    m_reopen = true;
}

std::size_t FrameBigSender::QueueSize() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_queueSize;
}

void FrameBigSender::closeHandle()
{
    CloseCaptureHandle(m_handle);
    m_handle = nullptr;
}

void FrameBigSender::reopenHandle()
{
    closeHandle();
    m_handle = OpenCaptureHandle(m_device.c_str(), kCaptureTimeoutMs, false, 0);
}

// The handle belongs to this thread while it runs; the slots change hands
// under the mutex, and a ready slot's queue is the thread's alone.
void FrameBigSender::threadMain()
{
    ethwire::raiseThreadPriority();
    const std::uint8_t zero[kZeroFrameSize] = {};
    int shortfalls = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        if (m_handle == nullptr) {
            // Cleared so that WaitIdle does not hang for as long as the adapter cannot be opened.
            m_busy = false;
            m_slotFree.notify_all();
            // Opening can block on the machine-wide mutex, so producers are let in meanwhile.
            lock.unlock();
            reopenHandle();
            lock.lock();
            if (m_handle == nullptr)
                m_slotReady.wait_for(lock, ms(kSlotWaitStepMs), [this] { return m_stop.load(); });
            continue;
        }
        // The flag is cleared before the reopen, so a request made during it leads to another one.
        if (m_reopen.exchange(false)) {
            lock.unlock();
            reopenHandle();
            lock.lock();
            continue;
        }
        if (!m_slotReady.wait_for(lock, ms(kSlotWaitStepMs), [this] { return m_stop || m_consumer->ready; })) {
            m_busy = false;
            m_slotFree.notify_all();
            continue;
        }
        if (m_stop)
            break;
        Slot* s = m_consumer;
        const bool synchronised = m_synchronised;
        lock.unlock();
        // A frame of zeros goes out ahead of each queue. If it fails, the handle is replaced and
        // the slot stays ready, so no queued frame is lost.
        if (::pcap_sendpacket(m_handle, zero, int(sizeof zero)) != 0) {
            reopenHandle();
            lock.lock();
            continue;
        }
        const std::size_t sent = s->queue->transmit(m_handle, synchronised);
        const bool whole = sent >= s->queue->length();
        if (!whole) {
            ++m_shortTransmissions;
            // The count runs for the life of the thread: the 3rd, 6th and 9th short transmission
            // each reopen the handle.
            if (++shortfalls % kShortfallsPerReopen == 0)
                reopenHandle();
        }
        lock.lock();
        // With resend on, the slot stays ready and the whole queue goes out again, including the
        // frames that were already sent. With it off, a short queue is released like a whole one.
        if (!whole && m_resend) {
            m_busy = false;
            m_slotFree.notify_all();
            continue; // the same slot again, whole
        }
        // Freeing the queue makes the next use of this slot allocate one of the size that is then
        // in force.
        s->queue.reset();
        s->ready = false;
        s->count = 0;
        m_consumer = s->next;
        ++m_queuesSent;
        m_slotFree.notify_all();
    }
}

} // namespace framecap
