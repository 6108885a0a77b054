#pragma once

// A send queue of whole frames for a packet-capture handle: frames are
// gathered with their capture packet headers in one block of memory and sent
// in one call, optionally paced by the time stamps of their headers. The
// capture library here has no send queues of its own, so the transmission is
// a loop over pcap_sendpacket.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

struct pcap;

namespace plat {

// The capture packet header as a send queue stores it in front of each frame.
struct CapturePacketHeader {
    std::uint32_t seconds = 0;
    std::uint32_t microseconds = 0;
    std::uint32_t capturedLength = 0;
    std::uint32_t length = 0;
};
constexpr std::size_t kCapturePacketHeaderSize = 16;

class PacketSendQueue {
public:
    // Room for `memorySize` bytes of headers and frames; valid() is false when
    // the memory could not be had.
    explicit PacketSendQueue(std::size_t memorySize);
    ~PacketSendQueue();
    PacketSendQueue(const PacketSendQueue&) = delete;
    PacketSendQueue& operator=(const PacketSendQueue&) = delete;

    bool valid() const { return m_memory != nullptr; }
    // Appends the header's captured length of bytes from `frame`; false when
    // they do not fit.
    bool queue(const CapturePacketHeader& header, const std::uint8_t* frame);
    // Bytes held, headers included.
    std::size_t length() const { return m_length; }
    std::size_t capacity() const { return m_capacity; }
    std::size_t frames() const { return m_frames; }
    void clear();

    using SendFrame = std::function<bool(const std::uint8_t* frame, std::size_t length)>;
    // Sends every frame in order and returns the bytes of the frames that went
    // out, headers included; the first failure ends the transmission. With
    // `synchronised` each frame leaves when as much time has passed since the
    // first as their time stamps differ.
    std::size_t transmit(const SendFrame& send, bool synchronised) const;
    std::size_t transmit(pcap* handle, bool synchronised) const;

private:
    std::unique_ptr<std::uint8_t[]> m_memory;
    std::size_t m_capacity = 0;
    std::size_t m_length = 0;
    std::size_t m_frames = 0;
};

} // namespace plat
