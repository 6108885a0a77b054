/*
 * Moves bytes through a circular block in at most two copies, one up to the block's end and one
 * from its start. Each transfer is first cut to the free room or the stored bytes, so neither
 * position overtakes the other. WritableSpan and CommitWrite split a write in two, with the caller
 * filling the block in between.
 */
#include "RingBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

std::unique_ptr<RingBuffer> RingBuffer::Create(uint32_t capacity)
{
    // The size is capacity + 1 in 32 bits, which would wrap to 0 here.
    if (capacity == UINT32_MAX)
        return nullptr;
    // The block is a whole number of words and always has the spare slot.
    const uint64_t blockSize = std::max<uint64_t>((static_cast<uint64_t>(capacity) + 5) & ~uint64_t{3},
                                                  static_cast<uint64_t>(capacity) + 1);
    // The ring is filled over and over from the first stream on: large
    // pages spare most of the faults of its first pass.
    plat::LargeBlock block = plat::allocateLargeBlock(blockSize);
    std::unique_ptr<RingBuffer> ring(new (std::nothrow) RingBuffer);
    if (!block || !ring)
        return nullptr;
    // Attach drops any owned block, so ownership must be handed over after it, or the new block
    // would be freed at once.
    ring->Attach(capacity, block.get());
    ring->m_owned = std::move(block);
    return ring;
}

RingBuffer::~RingBuffer() = default;

void RingBuffer::Destroy()
{
    // A block given through Attach is not in m_owned and stays with its caller. Size 0 makes later
    // reads and writes return 0 before they touch the null data.
    m_owned.reset();
    m_data = nullptr;
    m_size = 0;
    m_readPos = 0;
    m_writePos = 0;
}

uint32_t RingBuffer::Attach(uint32_t capacity, uint8_t* block)
{
    m_owned.reset();
    m_data = block;
    m_size = block != nullptr && capacity != UINT32_MAX ? capacity + 1 : 0;
    m_readPos = 0;
    m_writePos = 0;
    return m_size;
}

uint32_t RingBuffer::Used() const
{
    if (m_size == 0)
        return 0;
    // With size 8, read position 6 and write position 2, 8 - 6 + 2 = 4 bytes are stored.
    return m_writePos >= m_readPos ? m_writePos - m_readPos : m_size - m_readPos + m_writePos;
}

uint32_t RingBuffer::Write(const void* src, uint32_t len)
{
    len = std::min(len, FreeSpace());
    if (len == 0)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(src);
    // With size 8 and write position 6, 3 bytes go as 2 at the end and 1 at the start, leaving the
    // position at 1.
    const uint32_t first = std::min(len, m_size - m_writePos);
    std::memcpy(m_data + m_writePos, bytes, first);
    std::memcpy(m_data, bytes + first, len - first);
    m_writePos = static_cast<uint32_t>((static_cast<uint64_t>(m_writePos) + len) % m_size);
    return len;
}

uint8_t* RingBuffer::WritableSpan(uint32_t& len)
{
    len = std::min(FreeSpace(), m_size - m_writePos);
    return m_data == nullptr ? nullptr : m_data + m_writePos;
}

uint32_t RingBuffer::CommitWrite(uint32_t n)
{
    // Only the contiguous span counts: bytes wrapped to the start were never filled by the caller.
    n = std::min({n, FreeSpace(), m_size - m_writePos});
    if (n > 0)
        m_writePos = static_cast<uint32_t>((static_cast<uint64_t>(m_writePos) + n) % m_size);
    return n;
}

uint32_t RingBuffer::Read(void* dst, uint32_t len)
{
    len = std::min(len, Used());
    if (len == 0)
        return 0;
    auto* bytes = static_cast<uint8_t*>(dst);
    const uint32_t first = std::min(len, m_size - m_readPos);
    std::memcpy(bytes, m_data + m_readPos, first);
    std::memcpy(bytes + first, m_data, len - first);
    m_readPos = static_cast<uint32_t>((static_cast<uint64_t>(m_readPos) + len) % m_size);
    return len;
}

uint32_t RingBuffer::Unread(uint32_t n)
{
    // Free slots hold no unread data, so stepping back over them cannot run into the write
    // position.
    n = std::min(n, FreeSpace());
    if (n > 0)
        m_readPos = static_cast<uint32_t>((static_cast<uint64_t>(m_readPos) + m_size - n) % m_size);
    return n;
}
