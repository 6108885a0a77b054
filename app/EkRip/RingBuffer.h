#pragma once
// A byte ring buffer of fixed capacity, used by one thread: the RIP
// connection keeps the stream in it between receiving and feeding.
//
// One slot always stays free so that full and empty differ: size is the
// capacity plus one, used bytes are (writePos - readPos) mod size.
#include "platform/LargeBlock.h"

#include <cstdint>
#include <memory>

class RingBuffer {
public:
    // A buffer of `capacity` bytes; null when the memory cannot be had.
    static std::unique_ptr<RingBuffer> Create(uint32_t capacity);

    RingBuffer() = default;
    ~RingBuffer();
    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    // Frees an owned block; the buffer holds nothing afterwards.
    void Destroy();
    // Works on `block` (at least capacity + 1 bytes, owned by the caller)
    // from now on, empty; returns the size, capacity + 1.
    uint32_t Attach(uint32_t capacity, uint8_t* block);

    // The bytes stored: at most FreeSpace(), wrapping at the block's end.
    uint32_t Write(const void* src, uint32_t len);
    // The bytes taken: at most Used(), wrapping likewise.
    uint32_t Read(void* dst, uint32_t len);
    // Where the next bytes go and how many fit there before the block's end
    // (or the byte before the read position): a receive can land in place.
    // `len` is 0 when the buffer is full.
    uint8_t* WritableSpan(uint32_t& len);
    // Stores the first n bytes of the span WritableSpan gave, as Write
    // would have; at most its length. Returns how many.
    uint32_t CommitWrite(uint32_t n);
    // Gives back the last n bytes read, as far as they have not been written
    // over: at most FreeSpace() bytes. Returns how many.
    uint32_t Unread(uint32_t n);
    void Clear() { m_readPos = m_writePos; }

    uint32_t Used() const;
    uint32_t FreeSpace() const { return m_size == 0 ? 0 : m_size - Used() - 1; }
    uint32_t Capacity() const { return m_size == 0 ? 0 : m_size - 1; }
    bool IsEmpty() const { return m_writePos == m_readPos; }
    bool IsFull() const { return m_size != 0 && (m_writePos + 1) % m_size == m_readPos; }

    uint32_t ReadPos() const { return m_readPos; }
    uint32_t WritePos() const { return m_writePos; }

private:
    uint32_t m_readPos = 0;
    uint32_t m_writePos = 0;
    uint32_t m_size = 0;
    uint8_t* m_data = nullptr;
    plat::LargeBlock m_owned;
};
