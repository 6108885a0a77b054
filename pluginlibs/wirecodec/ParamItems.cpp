/*
 * Builds request payloads in a growing byte buffer and packs or unpacks the keyed items inside
 * them. The readers move the caller's stream forward, so items must be read in the order they
 * arrive. A reader that fails on a wrong key has already consumed the item's key and length, so
 * trying another key next would start in the wrong place.
 */
#include "wirecodec/ParamItems.h"

#include <algorithm>
#include <cstring>

namespace wirecodec {

namespace {
constexpr int kGrowStep = 1024;
}

WriteBuffer::WriteBuffer()
    : m_data(new char[kGrowStep]()), m_capacity(kGrowStep)
{
}

WriteBuffer::~WriteBuffer()
{
    delete[] m_data;
}

WriteBuffer::WriteBuffer(const WriteBuffer& other)
    : m_data(new char[other.m_capacity]()), m_pos(other.m_pos), m_size(other.m_size), m_capacity(other.m_capacity)
{
    std::memcpy(m_data, other.m_data, std::size_t(other.m_capacity));
}

WriteBuffer& WriteBuffer::operator=(const WriteBuffer& other)
{
    if (this != &other) {
        // The copy is allocated before anything here changes, so a failed allocation leaves this
        // buffer intact; after the swaps the copy's destructor frees the old block.
        WriteBuffer copy(other);
        std::swap(m_data, copy.m_data);
        std::swap(m_pos, copy.m_pos);
        std::swap(m_size, copy.m_size);
        std::swap(m_capacity, copy.m_capacity);
    }
    return *this;
}

void WriteBuffer::write(const void* bytes, int count)
{
    if (count <= 0)
        return;
    if (m_pos + count > m_capacity) {
        int capacity = m_capacity;
        // Writing 1100 bytes at position 1000 needs 2100, so the capacity goes from 1024 through
        // 2048 to 3072.
        while (m_pos + count > capacity)
            capacity += kGrowStep;
        char* grown = new char[capacity]();
        std::memcpy(grown, m_data, std::size_t(m_size));
        // From here on, pointers taken earlier from data() are stale; bytes must not point into
        // this buffer, since it is read after this.
        delete[] m_data;
        m_data = grown;
        m_capacity = capacity;
    }
    std::memcpy(m_data + m_pos, bytes, std::size_t(count));
    m_pos += count;
    m_size = std::max(m_size, m_pos);
}

void WriteBuffer::writeU16(std::uint16_t v)
{
    char b[2];
    storeLe16(b, v);
    write(b, 2);
}

void WriteBuffer::writeU32(std::uint32_t v)
{
    char b[4];
    storeLe32(b, v);
    write(b, 4);
}

bool readTaggedU16(RawStream& in, std::uint16_t key, std::uint16_t& value)
{
    std::uint16_t k = 0;
    std::uint16_t length = 0;
    std::uint16_t v = 0;
    if (!in.pop(k) || !in.pop(length) || !in.pop(v))
        return false;
    value = v;
    return k == key && length == 2;
}

bool readTaggedU8(RawStream& in, std::uint16_t key, std::uint8_t& value)
{
    std::uint16_t k = 0;
    std::uint16_t length = 0;
    std::uint8_t v = 0;
    // The key and length are tested before the value is taken, so a mismatch leaves value
    // untouched, unlike in readTaggedU16.
    if (!in.pop(k) || !in.pop(length) || k != key || length != 1 || !in.pop(v))
        return false;
    value = v;
    return true;
}

bool readTaggedBlock(RawStream& in, std::uint16_t key, char* block, int size)
{
    std::uint16_t k = 0;
    std::uint16_t length = 0;
    if (!in.pop(k) || !in.pop(length) || k != key || length != size)
        return false;
    return in.popRaw(block, size);
}

bool readTaggedU32List(RawStream& in, std::uint16_t key, std::vector<std::uint32_t>& values)
{
    std::uint16_t k = 0;
    std::uint16_t length = 0;
    if (!in.pop(k) || !in.pop(length) || k != key)
        return false;
    if (length < 4)
        return true;
    // Rounds down: a length of 10 gives two values and leaves the last 2 bytes in the stream.
    for (int i = 0; i < length / 4; ++i) {
        std::uint32_t v = 0;
        if (!in.pop(v))
            return false;
        values.push_back(v);
    }
    return true;
}

void writeTaggedU16(WriteBuffer& out, std::uint16_t key, std::uint16_t value)
{
    out.writeU16(key);
    out.writeU16(2);
    out.writeU16(value);
}

void writeTaggedU8(WriteBuffer& out, std::uint16_t key, std::uint8_t value)
{
    out.writeU16(key);
    out.writeU16(1);
    out.writeU8(value);
}

void writeTaggedBlock(WriteBuffer& out, std::uint16_t key, const char* block, int size)
{
    out.writeU16(key);
    // The length word holds 16 bits while write copies the full size, so size must lie between 0
    // and 65535.
    out.writeU16(std::uint16_t(size));
    out.write(block, size);
}

bool writeTaggedU32List(WriteBuffer& out, std::uint16_t key, const std::vector<std::uint32_t>& values)
{
    // Tested before the first write, so a refused list leaves no half item behind; ten values give
    // a length of 40.
    if (values.empty() || values.size() > 10)
        return false;
    out.writeU16(key);
    out.writeU16(std::uint16_t(4 * values.size()));
    for (std::uint32_t v : values)
        out.writeU32(v);
    return true;
}

} // namespace wirecodec
