#pragma once

// The base print settings of one board, read (command 1) and saved
// (command 2) as one block under key 1: a u16 item count of 8, then items
// 192-199 (speed, direction, nozzle select, soften level as one byte each,
// colour strip, white edge, increment, uniform mode). The enumerators and
// the strip and edge words are the firmware's; they are carried unchanged.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>

namespace wirecodec {

#pragma pack(push, 1)
struct WIRECODEC_EXPORT ColorStrip {
    ColorStrip() : words{} {}
    std::uint16_t words[6];
};

struct WIRECODEC_EXPORT WhiteEdge {
    WhiteEdge() : words{} {}
    std::uint16_t words[3];
};
#pragma pack(pop)

static_assert(sizeof(ColorStrip) == 12 && sizeof(WhiteEdge) == 6, "strip and edge have their wire sizes");

enum Speed : std::int32_t {};
enum Direction : std::int32_t {};
enum NozzleSelect : std::int32_t {};
enum SoftenLevel : std::int32_t {};

class WIRECODEC_EXPORT PrintBaseParams {
public:
    explicit PrintBaseParams(int board = 0);

    bool readAll();
    bool saveAll();

    Speed speed() const { return m_speed; }
    Direction direction() const { return m_direction; }
    NozzleSelect nozzleSelect() const { return m_nozzleSelect; }
    SoftenLevel soften() const { return m_soften; }
    int Increment() const { return m_increment; }
    int uniformMode() const { return m_uniformMode; }
    ColorStrip& colorStrip() { return m_colorStrip; }
    WhiteEdge& whiteEdge() { return m_whiteEdge; }

    void setSpeed(Speed v) { m_speed = v; }
    void setDirection(Direction v) { m_direction = v; }
    void setNozzleSelect(NozzleSelect v) { m_nozzleSelect = v; }
    void setSoftenLevel(SoftenLevel v) { m_soften = v; }
    void setIncrement(int v) { m_increment = std::uint16_t(v); }
    void setUniformMode(int v) { m_uniformMode = std::uint16_t(v); }
    void setColorStrip(ColorStrip& v) { m_colorStrip = v; }
    void setWhiteWdge(WhiteEdge& v) { m_whiteEdge = v; }

private:
    int m_board;
    // The constructor leaves these to the setters or readAll; they start
    // at 0 here so that a save before either sends defined bytes.
    Speed m_speed = Speed(0);
    Direction m_direction = Direction(0);
    NozzleSelect m_nozzleSelect = NozzleSelect(0);
    SoftenLevel m_soften = SoftenLevel(0);
    ColorStrip m_colorStrip;
    WhiteEdge m_whiteEdge;
    std::uint16_t m_increment = 0;
    std::uint16_t m_uniformMode = 0;
};

} // namespace wirecodec
