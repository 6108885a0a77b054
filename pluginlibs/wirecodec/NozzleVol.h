#pragma once

// Per-nozzle voltage values moved in chunks (command 100, keys 18, 19, 20,
// 22) and the board's voltage type (key 48). What the selector and the
// voltage type values mean is the board firmware's; they pass through.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace wirecodec {

class WIRECODEC_EXPORT NozzleVol {
public:
    NozzleVol() = default;

    bool readHeader(int board);
    bool readAll(unsigned board, unsigned selector);
    // Works on the nozzle count of an earlier readHeader or readAll.
    bool writeAll(unsigned board, unsigned selector);

    bool setValue(unsigned nozzle, unsigned value);
    bool indexOf(unsigned nozzle, unsigned& value);
    std::map<std::uint16_t, std::uint16_t>& volMap() { return m_map; }
    int channelCount() const { return int(m_map.size()); }
    void dump();

    // The chunk bounds [start, end) for a nozzle count: ten chunks of
    // count / 10, and an eleventh up to the count when it is no multiple of
    // ten.
    static std::vector<std::pair<unsigned, unsigned>> chunks(unsigned nozzleCount);

private:
    bool readNozzle(unsigned selector, unsigned start, unsigned end, int board);
    bool writeNozzle(unsigned selector, unsigned start, unsigned end, int board);
    bool writeEnd(int board, unsigned selector);
    bool CRCFunc();

    std::uint32_t m_checksum = 0;
    std::uint16_t m_nozzleCount = 0;
    std::map<std::uint16_t, std::uint16_t> m_map;
};

class WIRECODEC_EXPORT VoltageSelect {
public:
    explicit VoltageSelect(int board = -1);  // -1 addresses board 0

    std::uint16_t getVoltageType() const { return m_voltageType; }
    void setVoltageType(std::uint16_t type) { m_voltageType = type; }
    int boardIndex() const { return m_board; }
    // Sends the held type; the board's answer replaces it.
    bool readwrite();

private:
    std::uint16_t m_voltageType = 0;
    int m_board = 0;
};

} // namespace wirecodec
