#pragma once

// stampcore: file containers. A container wraps a payload under a short
// suffix (the kind of content, e.g. "WAVE") and guards the whole of it with
// a checksum, so that a damaged or foreign file is refused before anyone
// parses its payload. No Qt; nothing here allocates what the caller frees.
//
// Container layout (all numbers little-endian):
//
//   offset      width  field
//   0           4      magic "STMP"
//   4           1      layout version, 1
//   5           1      CRC type (PVNTYPE); only PVN_CRC32 is defined
//   6           1      suffix length S, 1 to 16
//   7           1      reserved, 0
//   8           4      payload length N
//   12          S      suffix bytes
//   12 + S      N      payload
//   12 + S + N  4      CRC-32 (IEEE 802.3, the value zlib's crc32 gives) of
//                      every byte before it
//
// The container is exactly 16 + S + N bytes; anything shorter or longer is
// refused, and so is every byte that differs from what the encoder wrote
// (the CRC-32 covers the header, the suffix and the payload, and the stored
// CRC must match it).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define STAMPCORE_API __attribute__((visibility("default")))

enum PVNTYPE {
    PVN_CRC32 = 3,   // CRC-32 of IEEE 802.3 over header, suffix and payload
};

// CRC-32 of IEEE 802.3: reflected polynomial 0xEDB88320, initial value and
// final XOR 0xFFFFFFFF. Check value of "123456789": 0xCBF43926.
STAMPCORE_API std::uint32_t StdLib_CalCrc32(const void* data, std::size_t size);

class STAMPCORE_API FileEncoder {
public:
    FileEncoder();

    // The suffix is taken as `len` raw bytes (1 to 16).
    void setSuffix(const char* suffix, int len);
    void setFileContextCRCType(PVNTYPE type);

    // The container of the payload; empty when the suffix or CRC type is
    // unusable or the payload does not fit 32 bits (getCrc is then 0).
    std::vector<char> encode(const void* data, std::size_t size);
    // The CRC stored by the last encode.
    std::uint32_t getCrc() const { return m_crc; }

private:
    std::string m_suffix;
    int m_crcType = PVN_CRC32;
    std::uint32_t m_crc = 0;
};

class STAMPCORE_API FileDecode {
public:
    // The bytes are only looked at; they must outlive decode().
    FileDecode(const void* data, std::size_t size);
    ~FileDecode();
    FileDecode(const FileDecode&) = delete;
    FileDecode& operator=(const FileDecode&) = delete;

    // True when the bytes are one whole, undamaged container with exactly
    // this suffix; `out` then holds the payload. On false `out` is left as it
    // was and getLastError() says why.
    bool decode(std::vector<char>& out, const char* suffix, int len);
    // The container's stored CRC after a successful decode, else 0.
    std::uint32_t getCrc() const { return m_crc; }
    const std::string& getLastError() const { return m_error; }

private:
    bool fail(std::string text);

    const unsigned char* m_data;
    std::size_t m_size;
    std::uint32_t m_crc = 0;
    std::string m_error;
};

// A read cursor over a payload. The fields are public on purpose: readers
// check pos + width against size and read at data + pos themselves. A cursor
// over (nullptr, 0) is the "not found" cursor.
class STAMPCORE_API OutputStream {
public:
    OutputStream() = default;
    OutputStream(const char* data, int size);

    // Copies n bytes at the position into buf and advances; false (nothing
    // copied) when fewer than n bytes remain or n is negative.
    bool popRawData(char* buf, int n);
    bool invalid() const { return data == nullptr; }
    int remaining() const { return size - pos; }

    const char* data = nullptr;
    std::int32_t size = 0;
    std::int32_t pos = 0;
};
