#pragma once

// Parameter items inside command payloads: u16 item key, u16 item length (the
// value bytes that follow), then the value (a u16, a byte, a fixed block or a
// list of u32). Item lists are preceded by a u16 item count.

#include "wirecodec/CmdCore.h"
#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

// A growable payload: it starts with a zeroed block of 1024 bytes and grows
// in steps of 1024 so that every write fits. The payload is the first
// size() bytes.
class WIRECODEC_EXPORT WriteBuffer {
public:
    WriteBuffer();
    ~WriteBuffer();
    WriteBuffer(const WriteBuffer& other);
    WriteBuffer& operator=(const WriteBuffer& other);

    void write(const void* bytes, int count);
    void writeU8(std::uint8_t v) { write(&v, 1); }
    void writeU16(std::uint16_t v);
    void writeU32(std::uint32_t v);

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    int size() const { return m_size; }
    int capacity() const { return m_capacity; }

private:
    char* m_data = nullptr;
    int m_pos = 0;
    int m_size = 0;
    int m_capacity = 0;
};

// Readers. The u16 value is stored as soon as it fits, also when the key or
// the length then turns out wrong.
WIRECODEC_EXPORT bool readTaggedU16(RawStream& in, std::uint16_t key, std::uint16_t& value);
// Exactly `size` bytes under `key` into `block`.
WIRECODEC_EXPORT bool readTaggedBlock(RawStream& in, std::uint16_t key, char* block, int size);
// Appends length / 4 values; a length below 4 is an empty list. Values read
// before one that does not fit stay appended.
WIRECODEC_EXPORT bool readTaggedU32List(RawStream& in, std::uint16_t key, std::vector<std::uint32_t>& values);
// Key, length 1, the byte.
WIRECODEC_EXPORT bool readTaggedU8(RawStream& in, std::uint16_t key, std::uint8_t& value);

// Writers.
WIRECODEC_EXPORT void writeTaggedU16(WriteBuffer& out, std::uint16_t key, std::uint16_t value);
WIRECODEC_EXPORT void writeTaggedU8(WriteBuffer& out, std::uint16_t key, std::uint8_t value);
WIRECODEC_EXPORT void writeTaggedBlock(WriteBuffer& out, std::uint16_t key, const char* block, int size);
// Only 1 to 10 values; otherwise false and nothing written.
WIRECODEC_EXPORT bool writeTaggedU32List(WriteBuffer& out, std::uint16_t key, const std::vector<std::uint32_t>& values);

} // namespace wirecodec
