#pragma once

// Drive voltages of one board (command 100, keys 16, 17, 21): for every
// channel of every nozzle the current, recommended and target value. The
// recommended values are checked against per-nozzle checksums that the board
// sends; a refused write leaves the nozzles the board named as failed.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

#pragma pack(push, 1)
struct WIRECODEC_EXPORT VoltageItem {
    std::uint16_t nozzle = 0;
    std::uint16_t channel = 0;
    std::uint16_t current = 0;
    std::uint16_t recommend = 0;
    std::uint16_t target = 0;
};

struct WIRECODEC_EXPORT VoltageCrc {
    std::uint16_t nozzle = 0;
    std::uint16_t crc = 0;
};
#pragma pack(pop)

static_assert(sizeof(VoltageItem) == 10 && sizeof(VoltageCrc) == 4, "voltage items have their wire sizes");

class WIRECODEC_EXPORT Voltage {
public:
    Voltage() = default;

    // Items, then checksums; true when every nozzle's checksum holds.
    bool read(unsigned board);
    bool readCRC(unsigned board);
    // The held items with their edited targets; true when the board answers
    // result 0. Fails without sending past 141 items.
    bool write(unsigned board);

    bool setTargetValue(unsigned nozzle, unsigned channel, unsigned value);
    bool setRemomendValue(unsigned nozzle, unsigned channel, unsigned value);
    bool indexOfCurrent(unsigned nozzle, unsigned channel, unsigned& value) const;
    bool indexOfTarget(unsigned nozzle, unsigned channel, unsigned& value) const;
    bool indexofReCommend(unsigned nozzle, unsigned channel, unsigned& value) const;
    // Hands over the nozzles of the last refused write and forgets them.
    void getWriteErrorNozzle(std::vector<std::uint16_t>& out);

    int nozzleCount() const { return int(m_nozzleCount); }
    int channelCount() const { return int(m_channelCount); }
    const std::vector<VoltageItem>& items() const { return m_items; }

private:
    bool crc(int nozzle);
    VoltageItem* find(unsigned nozzle, unsigned channel);
    const VoltageItem* find(unsigned nozzle, unsigned channel) const;

    std::vector<VoltageItem> m_items;
    std::vector<VoltageCrc> m_crcs;
    std::uint32_t m_nozzleCount = 0;
    std::uint32_t m_channelCount = 0;
    std::vector<std::uint16_t> m_writeErrors;
};

} // namespace wirecodec
