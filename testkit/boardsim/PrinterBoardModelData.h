#pragma once

// The board's side of the panels' data protocol (command 1 key 10, the
// parameter blocks under commands 1 and 2, command 100 keys 1-48, command
// 105 keys 1-7, commands 34, 4 and 11 of the single-pass set-ups): the
// device the board answers from. Tests read and set it whole through
// PrinterBoardModel::panelDevice / setPanelDevice.
//
// Where the protocol leaves the board's behaviour open, this board chooses:
// - temperature, switch and water-cooling writes set the cells, nozzles and
//   rows the board has, skip the others and answer result 0; a board whose
//   `refusedWriteKeys` hold the write's key (2, 4 or 7) keeps nothing of it
//   and answers result 1;
// - a voltage write sets the targets (the head is then driven at them: the
//   current value follows); a target above `maxVoltage` refuses the whole
//   nozzle, which is reported with result 1;
// - the checksums it sends are computed from what it holds;
// - a wave type that names no group is refused with result 1 and not kept;
// - waveform packets must come in order (0, 1, …, then -1 for the last);
//   one out of order is answered with result 1 and drops the transfer;
// - a transfer ends only with a packet numbered -1, and is taken only when
//   its bytes are one whole, undamaged waveform container; any other is
//   answered with result 1 and the board keeps the waveform it had;
// - a parameter block written with other keys, lengths or count than its
//   own is answered with result 1 and nothing is kept;
// - the voltage type takes the values below `voltageTypes`; another value
//   leaves it unchanged; either way the reply carries the type in force;
// - command 34 keys 1-3 are the single-pass ones unless `counterFirmware`
//   is set, then they are the print counter's; a count of 0 is refused with
//   result 1.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

struct SimPanelDevice {
    SimPanelDevice(); // a board of four heads with two channels each

    // Command 1 key 10: command index and support flag (1 supported).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> support;

    // Temperatures: one cell per (nozzle, channel).
    struct TempCell {
        std::int16_t current = 0;
        std::int16_t target = 0;
    };
    std::uint16_t nozzles = 4;
    std::uint16_t channels = 2;
    std::map<std::pair<std::uint16_t, std::uint16_t>, TempCell> temperatures;
    std::uint16_t heatEnable = 1;
    std::map<std::uint16_t, std::uint16_t> switchValues;  // by nozzle
    std::vector<std::pair<std::uint16_t, std::uint16_t>> waterCool; // row index, value
    std::set<std::uint16_t> refusedWriteKeys; // command 100 writes this board refuses

    // Voltages: one cell per (nozzle, channel).
    struct VoltageCell {
        std::uint16_t current = 0;
        std::uint16_t recommend = 0;
        std::uint16_t target = 0;
    };
    std::map<std::pair<std::uint16_t, std::uint16_t>, VoltageCell> voltages;
    std::uint16_t maxVoltage = 4000;

    // Waveforms.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> waveGroups; // id, value
    std::uint8_t waveType = 'A';
    std::uint32_t waveId = 0;
    std::int64_t waveStamp = 0;   // seconds since 1970-01-01 UTC
    std::string waveText;         // at most 255 bytes go out
    std::vector<std::uint8_t> waveReceiving; // the transfer in progress
    int wavePacketsTaken = 0;                // of the transfer in progress
    std::vector<std::uint8_t> waveFile;      // the last accepted transfer, as sent
    std::vector<std::uint8_t> waveData;      // its waveform bytes, out of the container
    unsigned waveDownloads = 0;              // accepted transfers
    unsigned waveRefusals = 0;               // complete transfers that were no container
    std::string waveRefusal;                 // why the last of them was refused

    // Per-nozzle voltage map, per selector; writes wait for the end mark.
    std::uint16_t nozzleVolCount = 25;
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint16_t>> nozzleVol;
    std::map<std::uint16_t, std::map<std::uint16_t, std::uint16_t>> nozzleVolPending;
    std::uint16_t voltageType = 0;
    std::uint16_t voltageTypes = 3;

    // Serial-number records: nozzle, 13 words, 10 further bytes.
    struct SerialRecord {
        std::uint16_t nozzle = 0;
        std::array<std::uint16_t, 13> words{};
        std::array<std::uint8_t, 10> extra{};
    };
    std::vector<SerialRecord> serials;

    // Single-pass set-ups.
    std::array<std::uint16_t, 3> encoderMode{};
    std::array<std::uint16_t, 2> physics{};
    std::uint16_t triggerMode = 0;
    std::uint32_t triggerDistance = 0;
    bool motorRunning = false;
    std::uint16_t motorValue = 0;
    std::array<std::uint32_t, 2> currentCount{}; // sent in this order
    std::uint16_t currentCountTail = 0;
    std::uint64_t displacement = 0;
    std::uint16_t onePassA = 0;
    std::array<std::uint32_t, 3> onePassNumbers{};
    bool counterFirmware = false;
    std::uint16_t counterMode = 0;
    std::uint32_t counterDistance = 0;
    std::uint32_t counterCount = 1;

    // Parameter blocks kept by item key (the value bytes), for boards
    // without the parameter tables.
    std::map<std::uint16_t, std::vector<std::uint8_t>> blockItems;
};

} // namespace testkit
