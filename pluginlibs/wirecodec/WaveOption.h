#pragma once

// The drive-waveform groups that a board holds, the description of its
// waveform set, and the wave type in use (command 105, keys 3, 4, 5, 7).
// The waveform download itself is sent by the panel as raw frames of command
// 105 key 1.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

struct WIRECODEC_EXPORT WaveGroup {
    WaveGroup() = default;
    WaveGroup(char id, unsigned value) : id(std::uint8_t(id)), value(value) {}
    std::uint8_t id = 0;      // a character, such as a letter
    std::uint32_t value = 0;  // on the wire: the id byte, then the u32
};

class WIRECODEC_EXPORT WaveOption {
public:
    WaveOption() = default;

    // Appends the board's groups to `groups` (which is not emptied first).
    bool fetAllWaveGroup(std::vector<WaveGroup>& groups, int board);
    // `stamp` holds 8 bytes, `text` at least 255; no terminator is added.
    bool fetDescibeInfo(unsigned& id, char* stamp, int& length, char* text, int board);
    bool read(char& waveType, int board);
    // True when the board took the type (result word 0).
    bool save(char& waveType, int board);
};

} // namespace wirecodec
