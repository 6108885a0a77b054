#pragma once

// Temperature settings of one board (command 100, keys 1 to 9): current and
// target temperature of every channel of every nozzle (printhead), the
// heating enable flag, per-nozzle switch values and the water-cooling
// values. Values are in the board's units.
//
// The earlier build (WIRECODEC_EARLIER_BUILD) carries the older class: values
// are unsigned 16-bit, reading the targets also takes the board's counts, and
// there is no enable flag, switch value or water cooling (keys 4 to 9).

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

#ifdef WIRECODEC_EARLIER_BUILD
using TemperatureValue = std::uint16_t; // as the item holds it
using TemperatureArg = unsigned;        // as setDestValue and the lookups take it
#else
using TemperatureValue = std::int16_t;
using TemperatureArg = short;
#endif

#pragma pack(push, 1)
struct WIRECODEC_EXPORT TemperatureItem {
    TemperatureItem() : nozzle(0), channel(0), value(0) {}
    std::uint16_t nozzle;
    std::uint16_t channel;
    TemperatureValue value;
};

#ifndef WIRECODEC_EARLIER_BUILD
struct WIRECODEC_EXPORT TempeSwitchItem {
    TempeSwitchItem() : nozzle(0), value(0) {}
    std::uint16_t nozzle;
    std::uint16_t value;
};

struct WIRECODEC_EXPORT WaterCoolItem {
    WaterCoolItem() : index(0), value(0) {}
    std::uint16_t index;
    std::uint16_t value;
};
#endif
#pragma pack(pop)

static_assert(sizeof(TemperatureItem) == 6, "a temperature item has its wire size");
#ifndef WIRECODEC_EARLIER_BUILD
static_assert(sizeof(TempeSwitchItem) == 4 && sizeof(WaterCoolItem) == 4, "switch and water-cooling items have their wire sizes");
#endif

class WIRECODEC_EXPORT Temperature {
public:
    Temperature() = default;

    // Reads (no payload). A reply too short for its head fails and leaves
    // the list as it was; items past the reply's end are not read.
    bool readTemperature(unsigned board);          // key 1: counts and current temperatures
    bool readDestTemperature(unsigned board);      // key 3: targets as the board holds them
#ifndef WIRECODEC_EARLIER_BUILD
    bool readTemperSwitchValue(unsigned board);    // key 5
    bool readTemperatureEanble(unsigned board);    // key 6: whether the flag is 1 afterwards
    bool readWaterCoolValue(unsigned board);       // key 8
    bool readWaterCoolCount(unsigned board);       // key 9
#endif

    // Writes from the pending lists; true when the board answered with a
    // result word of 0 (a refusing board keeps its old values).
    bool writeTemperature(unsigned board);            // key 2
    bool writeTemperatureNew(unsigned board);         // key 2, then the pending targets are emptied
#ifndef WIRECODEC_EARLIER_BUILD
    bool writeTemperatureSwitchValue(unsigned board); // key 4
    bool writeWaterCoolValue(unsigned board);         // key 7
#endif

    // The earlier build keeps the low 16 bits of an unsigned value.
    bool setDestValue(int nozzle, int channel, TemperatureArg value);
#ifndef WIRECODEC_EARLIER_BUILD
    bool setSwitchValue(int nozzle, unsigned value);
    bool setWaterCoolValue(int index, unsigned value);
#endif
    bool setValue(int nozzle, int channel, unsigned value);

    bool indexOf(int nozzle, int channel, TemperatureArg& value) const;
    bool indexOfDest(int nozzle, int channel, TemperatureArg& value) const;
#ifndef WIRECODEC_EARLIER_BUILD
    bool indexOfSwitchVal(int nozzle, unsigned& value) const;
    bool indexOfWaterCoolValue(int index, unsigned& value);
#endif

    int nozzleCount() const { return int(m_nozzleCount); }
    int channelCount() const { return int(m_channelCount); }
#ifndef WIRECODEC_EARLIER_BUILD
    bool GetTemperatureEanble() { return m_enable == 1; }
    int waterCoolCount() { return m_waterCoolCount; }
#endif
    std::vector<TemperatureItem>& items() { return m_current; }

    const std::vector<TemperatureItem>& pendingTargets() const { return m_pendingTargets; }

private:
    bool readItemList(unsigned board, std::uint16_t key, std::vector<TemperatureItem>& into, bool storeCounts);
    bool writeTargets(unsigned board);

    std::uint32_t m_nozzleCount = 0;
    std::uint32_t m_channelCount = 0;
#ifndef WIRECODEC_EARLIER_BUILD
    std::uint16_t m_enable = 1;
    std::int16_t m_waterCoolCount = 0;
#endif
    std::vector<TemperatureItem> m_current;
    std::vector<TemperatureItem> m_targets;
#ifndef WIRECODEC_EARLIER_BUILD
    std::vector<TempeSwitchItem> m_switch;
    std::vector<WaterCoolItem> m_waterCool;
#endif
    std::vector<TemperatureItem> m_pendingTargets;
#ifndef WIRECODEC_EARLIER_BUILD
    std::vector<TempeSwitchItem> m_pendingSwitch;
#endif
};

} // namespace wirecodec
