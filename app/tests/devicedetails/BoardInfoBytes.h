#pragma once
// Replies to the two device-information queries, byte by byte as a board
// sends them: a u16 record count, then the records.
#include <cstdint>
#include <vector>

namespace boardinfo {

struct Version {
    uint16_t number;
    uint8_t suffix1, suffix2, kind;
};

struct Para {
    uint32_t value;
    uint8_t kind;
};

inline void PutLe(std::vector<uint8_t>& bytes, uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Unused record bytes carry a filler, so a reader that took them would show.
inline std::vector<uint8_t> VersionReply(uint16_t count, const std::vector<Version>& records)
{
    std::vector<uint8_t> bytes;
    PutLe(bytes, count, 2);
    for (const Version& r : records) {
        PutLe(bytes, r.number, 2);
        bytes.push_back(r.suffix1);
        bytes.push_back(r.suffix2);
        bytes.push_back(r.kind);
        bytes.insert(bytes.end(), 17, 0xEE);
    }
    return bytes;
}

inline std::vector<uint8_t> ParaReply(uint16_t count, const std::vector<Para>& records)
{
    std::vector<uint8_t> bytes;
    PutLe(bytes, count, 2);
    for (const Para& r : records) {
        PutLe(bytes, r.value, 4);
        bytes.push_back(r.kind);
        bytes.insert(bytes.end(), 25, 0xEE);
    }
    return bytes;
}

} // namespace boardinfo
