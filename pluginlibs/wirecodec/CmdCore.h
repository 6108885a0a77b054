#pragma once

// The board data command core: the frame header and item head as wirecodec
// builds them, the three process-wide header values that the panel plug-ins
// set, a bounds-checked reader for reply payloads, and the one request
// function through which every command class talks to a board (by way of
// panelhost's command proxy and the main program's "plugin" link).
//
// Everything lives in namespace wirecodec: the main program links this
// library and has frame types of its own under the same names.
//
// Frame layout, little-endian and packed: a 20-byte header (tag, command
// index, header length, item count, total length, sequence number, header ID,
// device address, flag, reserved), then a 4-byte item head (key, then a word
// whose low 14 bits give the item length including the head and whose top
// two bits carry a reply's status), then the payload.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace wirecodec {

constexpr int kHeaderSize = 20;
constexpr int kKeyFlagSize = 4;
constexpr int kFrameHead = kHeaderSize + kKeyFlagSize;  // 24
constexpr int kMaxFrame = 1450;                         // what one request frame may hold
constexpr int kMaxPayload = kMaxFrame - kFrameHead;     // 1426
constexpr int kRecvLimit = 1024;                        // reply bytes taken from the proxy
constexpr int kMaxReplyPayload = kRecvLimit - kFrameHead; // 1000: the callers' output buffers
constexpr std::uint16_t kDefaultTag = 0xFFAB;
constexpr std::uint16_t kItemLengthMask = 0x3FFF;

// Little-endian fields of the frames, through byte copies only.
inline std::uint16_t loadLe16(const void* p)
{
    std::uint8_t b[2];
    std::memcpy(b, p, 2);
    return std::uint16_t(b[0] | (b[1] << 8));
}

inline std::uint32_t loadLe32(const void* p)
{
    std::uint8_t b[4];
    std::memcpy(b, p, 4);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16)
        | (std::uint32_t(b[3]) << 24);
}

inline void storeLe16(void* p, std::uint16_t v)
{
    const std::uint8_t b[2] = {std::uint8_t(v), std::uint8_t(v >> 8)};
    std::memcpy(p, b, 2);
}

inline void storeLe32(void* p, std::uint32_t v)
{
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    std::memcpy(p, b, 4);
}

// The header values copied into every CMDHeader constructed afterwards; the
// last call wins for every plug-in. `setHeaderID` reads 2 bytes,
// `setHeaderDeviceID` 6; a null pointer changes nothing.
WIRECODEC_EXPORT void setTag(unsigned short tag);
WIRECODEC_EXPORT void setHeaderID(char* id);
WIRECODEC_EXPORT void setHeaderDeviceID(char* id);

#pragma pack(push, 1)
struct WIRECODEC_EXPORT CMDHeader {
    CMDHeader();  // zeroed, then tag, lengths, header ID and device address

    std::uint16_t tag;
    std::uint16_t cmd;        // command index
    std::uint8_t headerLen;   // 20
    std::uint8_t itemCount;   // 1
    std::uint16_t totalLen;   // set by the request function
    std::uint16_t sn;         // sequence number: 0
    char headerId[2];
    char deviceId[6];
    std::uint8_t flag;
    std::uint8_t last;

    // The 20 wire bytes, little-endian whatever the host order.
    void toBytes(std::uint8_t* out) const;
    static CMDHeader fromBytes(const std::uint8_t* in);
};

struct WIRECODEC_EXPORT KeyFlag {
    KeyFlag();

    std::uint16_t key;        // the sub-command of the command index
    std::uint16_t flag;       // status bits and item length

    void toBytes(std::uint8_t* out) const;
    static KeyFlag fromBytes(const std::uint8_t* in);
};
#pragma pack(pop)

static_assert(sizeof(CMDHeader) == 20, "the command header is 20 bytes");
static_assert(sizeof(KeyFlag) == 4, "the item head is 4 bytes");

// A reader over a reply payload it does not own. A field is taken only when
// it fits completely between the position and the end; a read that does not
// fit returns false and leaves the position where it was.
class WIRECODEC_EXPORT RawStream {
public:
    RawStream(char* data, int size);

    bool popRaw(char* dst, int count);
    bool resetPos(int position);
    int currentPos() const;
    int size() const;

    // Little-endian integers of 1, 2 or 4 bytes (8 for the 64-bit form).
    template <class T>
    bool pop(T& value)
    {
        static_assert(std::is_integral<T>::value || std::is_enum<T>::value, "integers only");
        static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "width 1, 2, 4 or 8");
        if (!fits(int(sizeof(T))))
            return false;
        std::uint64_t v = 0;
        for (unsigned i = 0; i < sizeof(T); ++i)
            v |= std::uint64_t(std::uint8_t(m_data[m_pos + int(i)])) << (8 * i);
        value = static_cast<T>(v);
        m_pos += int(sizeof(T));
        return true;
    }
    // Steps over `count` bytes when they are there.
    bool skip(int count)
    {
        if (count < 0 || !fits(count))
            return false;
        m_pos += count;
        return true;
    }
    int remaining() const { return m_size - m_pos; }

private:
    bool fits(int width) const { return width >= 0 && m_pos <= m_size && width <= m_size - m_pos; }

    char* m_data;
    int m_size;
    int m_pos;
};

// Sends one request (header, item head with `key`, `len` payload bytes) to
// `board` through the command proxy and hands back the reply payload: the
// reply less its 24 bytes of header and item head, at most 1000 bytes, into
// `out`, which must hold that many. True only when a reply arrived that
// names the request's tag, command index and key; `outLen` is set only then.
// `err` receives the proxy's error code when the proxy fails.
WIRECODEC_EXPORT bool proxyRequestNetStreamNoResend(const CMDHeader& header, const KeyFlag& key, char* payload, int len,
                                                    char* out, int& outLen, unsigned int& err, int board);

} // namespace wirecodec
