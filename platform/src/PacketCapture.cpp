/*
 * Stores frames back to back in one fixed buffer and sends them in order, either at once or spaced
 * by their timestamps. queue() writes four 32-bit words and then the frame bytes, and transmit()
 * walks the same layout, so the two must change together. The pcap overload supplies the sending
 * call and leaves the pacing to the general one.
 */
#include "platform/PacketCapture.h"

#include <pcap/pcap.h>

#include <chrono>
#include <cstring>
#include <new>
#include <thread>

namespace plat {

PacketSendQueue::PacketSendQueue(std::size_t memorySize)
    : m_memory(new (std::nothrow) std::uint8_t[memorySize == 0 ? 1 : memorySize])
    , m_capacity(m_memory ? memorySize : 0)
{
}

PacketSendQueue::~PacketSendQueue() = default;

bool PacketSendQueue::queue(const CapturePacketHeader& header, const std::uint8_t* frame)
{
    const std::size_t need = kCapturePacketHeaderSize + header.capturedLength;
    // m_length stays within m_capacity, so the subtraction cannot wrap.
    if (!m_memory || frame == nullptr || need > m_capacity - m_length)
        return false;
    const std::uint32_t words[4] = {header.seconds, header.microseconds, header.capturedLength, header.length};
    std::memcpy(m_memory.get() + m_length, words, kCapturePacketHeaderSize);
    std::memcpy(m_memory.get() + m_length + kCapturePacketHeaderSize, frame, header.capturedLength);
    m_length += need;
    ++m_frames;
    return true;
}

void PacketSendQueue::clear()
{
    m_length = 0;
    m_frames = 0;
}

// Returns the bytes of the records sent, headers included. A result below the queued length means
// that sending stopped early.
std::size_t PacketSendQueue::transmit(const SendFrame& send, bool synchronised) const
{
    using Clock = std::chrono::steady_clock;
    std::size_t at = 0;
    bool first = true;
    Clock::time_point start;
    std::uint64_t firstStamp = 0;
    while (at + kCapturePacketHeaderSize <= m_length) {
        std::uint32_t words[4];
        std::memcpy(words, m_memory.get() + at, kCapturePacketHeaderSize);
        const std::size_t caplen = words[2];
        if (at + kCapturePacketHeaderSize + caplen > m_length)
            break;
        if (synchronised) {
            const std::uint64_t stamp = std::uint64_t(words[0]) * 1000000u + words[1];
            if (first) {
                start = Clock::now();
                firstStamp = stamp;
            } else if (stamp > firstStamp) {
                // Due times count from the first frame, so delays do not add up. Stamps of 5 s
                // 900000 us and 6 s 100000 us put the second frame 200000 us after the start.
                const auto due = start + std::chrono::microseconds(stamp - firstStamp);
                // Short gaps are spun rather than slept: a sleep lasts far
                // longer than the tens of microseconds between frames.
                while (Clock::now() < due) {
                    if (due - Clock::now() > std::chrono::milliseconds(2))
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        }
        first = false;
        if (!send(m_memory.get() + at + kCapturePacketHeaderSize, caplen))
            break;
        at += kCapturePacketHeaderSize + caplen;
    }
    return at;
}

std::size_t PacketSendQueue::transmit(pcap* handle, bool synchronised) const
{
    if (handle == nullptr)
        return 0;
    return transmit(
        [handle](const std::uint8_t* frame, std::size_t length) {
            return ::pcap_sendpacket(handle, frame, int(length)) == 0;
        },
        synchronised);
}

} // namespace plat
