#pragma once

// Serial-number records of the nozzles (printheads) of one board with a
// checksum per nozzle (command 100, keys 32 and 33), so that a record damaged
// on its way is detected. The record words are carried, not interpreted.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

#pragma pack(push, 1)
struct WIRECODEC_EXPORT SearialNumHeader {
    SearialNumHeader() : reserved(0), nozzleCount(0), recordCount(0) {}
    std::uint16_t reserved;
    std::uint16_t nozzleCount;
    std::uint16_t recordCount;
};

struct WIRECODEC_EXPORT SearailNumItem {
    SearailNumItem() : nozzle(0), words{}, extra{} {}
    std::uint16_t nozzle;
    std::uint16_t words[13];
    std::uint8_t extra[10];
};
#pragma pack(pop)

static_assert(sizeof(SearialNumHeader) == 6 && sizeof(SearailNumItem) == 38, "serial records have their wire sizes");

class WIRECODEC_EXPORT SerialNumber {
public:
    struct Crc {
        std::uint16_t nozzle = 0;
        std::uint16_t crc = 0;
    };

    SerialNumber() = default;

    bool read(unsigned board);
    bool indexOf(int nozzle, unsigned short* words) const;
    int nozzleCount() const { return int(m_nozzleCount); }

private:
    bool readCRC(unsigned board);
    bool checkCRC();

    std::vector<SearailNumItem> m_records;
    std::vector<Crc> m_crcs;
    std::uint32_t m_nozzleCount = 0;
};

} // namespace wirecodec
