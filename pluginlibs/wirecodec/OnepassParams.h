#pragma once

// Single-pass set-ups on board 0: encoder mode, device physics, trigger,
// motor, counters and one-pass numbers (command 34 keys 1-9, command 4 keys
// 2 and 3, command 11 key 21), and a print mode with count and distance
// (command 34 keys 1-3 with payloads of their own: a board understands only
// one of the two classes). The words and their units are the firmware's.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>

namespace wirecodec {

class WIRECODEC_EXPORT OnepassParams {
public:
    OnepassParams() = default;

    bool setEncodeeDpiMode(std::uint16_t a, std::uint16_t b, std::uint16_t c);
    bool readTriggerMode(std::uint16_t& mode);
    bool setDevicePhysics(std::uint16_t a, std::uint16_t b);
    bool readEncodeeDpiMode(std::uint16_t& a, std::uint16_t& b, std::uint16_t& c);
    bool readDevicePhysics(std::uint16_t& a, std::uint16_t& b);
    bool startMotor(std::uint16_t value);
    bool stopMoter();
    bool setTriggerDistance(unsigned distance);
    bool getTriggerDistance(unsigned& distance);
    // The first u32 goes to b, the second to a.
    bool readCurrentCount(unsigned& a, unsigned& b, std::uint16_t& c);
    bool readCurrentSpeedAndDisplace(std::uint16_t& speed, std::uint64_t& displacement);
    bool setOnePassNumber(std::uint16_t a, unsigned b, unsigned c, unsigned d);
};

// Print modes are numbered by the board firmware.
enum PrintMode : std::int32_t {};

class WIRECODEC_EXPORT PrintCounter {
public:
    PrintCounter() = default;
    PrintCounter(PrintMode mode, int count, int distance) : m_mode(mode), m_count(count), m_distance(distance) {}

    // True when the board answers result 0.
    bool setParams(PrintMode mode, unsigned count, unsigned distance);
    // Stores mode, count and distance in the object when all three were read.
    bool readParams(PrintMode& mode, unsigned& distance, unsigned& count);
    // The first u32 goes to b, the second to a.
    bool readCurrentCount(unsigned& a, unsigned& b);

    PrintMode currentMode() const { return m_mode; }
    int count() const { return m_count; }
    int distance() const { return m_distance; }
    void setPrintModel(PrintMode mode) { m_mode = mode; }
    void setCount(int count) { m_count = count; }
    void setDistance(int distance) { m_distance = distance; }

private:
    PrintMode m_mode = PrintMode(0);
    int m_count = 1;
    int m_distance = 0;
};

} // namespace wirecodec
