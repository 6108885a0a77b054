#pragma once

// Two whole parameter blocks of one board, read and written in one request
// each: the advanced set-up block (command 1/2, key 3, items 209-214) and
// the alignment block (command 1/2, key 4, items 215-222). The board defines
// what the values mean; they are carried as stored.

#include "wirecodec/WireCodecExport.h"

#include <cstdint>
#include <vector>

namespace wirecodec {

class WIRECODEC_EXPORT AdvSetupParams {
public:
    explicit AdvSetupParams(int board = 0);

    bool readAll();
    bool saveAll();

    unsigned short volValue() const { return m_volValue; }
    char volType() const { return m_volType; }
    char* inkOrders() { return m_inkOrders; }
    unsigned short printMode() const { return m_printMode; }
    unsigned short printWay() const { return m_printWay; }
    unsigned short cylinderMode() const { return m_cylinderMode; }

    void setVolValue(unsigned short v) { m_volValue = v; }
    void setVolType(char v) { m_volType = v; }
    // Copies len bytes to the start of the block; false, changing nothing,
    // when len is negative or exceeds the block.
    bool setInkOrders(char* data, int len);
    void setPrintMode(unsigned short v) { m_printMode = v; }
    void setPrintWay(unsigned short v) { m_printWay = v; }
    void setCylinderMode(unsigned short v) { m_cylinderMode = v; }

private:
    int m_board;
    std::uint16_t m_volValue = 0;
    char m_volType = 0;
    char m_inkOrders[24] = {};
    std::uint16_t m_printMode = 0;
    std::uint16_t m_printWay = 0;
    std::uint16_t m_cylinderMode = 0;
};

class WIRECODEC_EXPORT AlignParams {
public:
    explicit AlignParams(int board = 0);
    AlignParams(const AlignParams&) = default;
    AlignParams(AlignParams&&) noexcept = default;
    AlignParams& operator=(const AlignParams&) = default;
    AlignParams& operator=(AlignParams&&) noexcept = default;

    bool readAll();
    // Fails without sending when the offset list is empty or longer than 10.
    bool saveAll();
    void log() const;

    char* baseStep() { return m_basestep; }
    char* dirstep() { return m_dirstep; }
    int offsetStep() const { return m_offsetStep; }
    char* verticalSpace() { return m_verticalSpace; }
    int chopPoint() const { return m_chopPoint; }
    char* horizontionSpace() { return m_horizontionSpace; }
    char* headChromaticityValue() { return m_headChromaticity; }
    bool getHeadHorizontalOffset(std::vector<int>& out) const;

    bool setBaseStep(char* data, int len);
    bool setDirStep(char* data, int len);
    void setOffStep(int v) { m_offsetStep = std::uint16_t(v); }
    bool setVerticalSpace(char* data, int len);
    void setChopPoint(int v) { m_chopPoint = std::uint16_t(v); }
    bool setHorizontionSpace(char* data, int len);
    bool setHeadChromaticity(char* data, int len);
    void setHeadHorizontalOffset(const std::vector<int>& offsets) { m_headHorizontalOffset = offsets; }

private:
    int m_board;
    char m_basestep[200] = {};
    char m_dirstep[24] = {};
    std::uint16_t m_offsetStep = 0;
    char m_verticalSpace[32] = {};
    std::uint16_t m_chopPoint = 0;
    char m_horizontionSpace[32] = {};
    char m_headChromaticity[128] = {};
    std::vector<int> m_headHorizontalOffset;
};

} // namespace wirecodec
