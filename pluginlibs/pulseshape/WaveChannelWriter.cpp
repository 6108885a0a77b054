// Serialising a channel: its block of node groups.
#include "WaveWriter.h"

#include "WaveFormat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

using namespace wavefmt;

namespace {

constexpr int kMaxCount = 0xFF;      // node count, node group count: u8
constexpr int kMaxBlock = 0xFFFF;    // block length: u16
constexpr double kMaxX = 0xFFFF;     // x in hundredths: u16
constexpr double kMaxY = 0xFF;       // y: u8

// x in hundredths as stored: x * 100 rounded to two decimals the way "%.2f"
// rounds, then truncated toward zero. Storing the hundredths of the printed
// text (not of the double) keeps 0.29 at 29 rather than 28.
bool hundredths(double x, unsigned& stored)
{
    if (!std::isfinite(x))
        return false;
    char text[64];
    if (std::snprintf(text, sizeof text, "%.2f", x * 100.0) >= static_cast<int>(sizeof text))
        return false;
    const double value = std::trunc(std::strtod(text, nullptr));
    if (value < 0 || value > kMaxX)
        return false;
    stored = static_cast<unsigned>(value);
    return true;
}

bool wholeY(double y, unsigned& stored)
{
    if (!std::isfinite(y))
        return false;
    const double value = std::trunc(y);
    if (value < 0 || value > kMaxY)
        return false;
    stored = static_cast<unsigned>(value);
    return true;
}

} // namespace

AChannelWave::AChannelWave(int key) : KeyItem(key, false) {}

void AChannelWave::loadParams(const WaveDataMap& map, int vn)
{
    m_dataMap = map;
    m_channelVn = vn;
}

bool AChannelWave::packetsubNodeGroup(InputDataStream& block, int dotKey, const WaveNodeList& nodes)
{
    if (nodes.isEmpty() || nodes.size() > kMaxCount || dotKey < 0 || dotKey > 0xFF)
        return false;
    InputDataStream group;
    putU8(group, static_cast<unsigned>(nodes.size()));
    putU8(group, static_cast<unsigned>(dotKey));
    for (const WaveNode& node : nodes) {
        unsigned x = 0;
        unsigned y = 0;
        if (!hundredths(node.first, x) || !wholeY(node.second, y))
            return false;
        putU16(group, x);
        putU8(group, y);
    }
    block.append(group.data(), group.size());
    return true;
}

bool AChannelWave::packetChanngelData()
{
    if (m_dataMap.isEmpty() || m_dataMap.size() > kMaxCount)
        return false;
    InputDataStream block;
    putU8(block, static_cast<unsigned>(m_channelVn));
    putU8(block, 0);
    putU8(block, 2);   // extension length
    putU8(block, 2);   // extension
    putU8(block, 1);
    putU8(block, static_cast<unsigned>(m_dataMap.size()));
    for (auto it = m_dataMap.cbegin(); it != m_dataMap.cend(); ++it) {
        if (!packetsubNodeGroup(block, it.key(), it.value()))
            return false;
    }
    if (block.size() > kMaxBlock)
        return false;
    m_payload.clear();
    putU16(m_payload, static_cast<unsigned>(block.size()));
    m_payload.append(block.data(), block.size());
    return true;
}

bool AChannelWave::toSearial(int& size, char** data)
{
    if (!packetChanngelData())
        return false;
    KeyItem::toSearial();
    size = m_serial.size();
    *data = const_cast<char*>(m_serial.data());
    return true;
}

AChannelWave* AChannelWave::clone() const
{
    auto* copy = new AChannelWave(keyNumber());
    copy->m_dataMap = m_dataMap;
    copy->m_channelVn = m_channelVn;
    return copy;
}
