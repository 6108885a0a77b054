/*
 * Keeps one board's voltage table in memory and exchanges it with the board as 16-bit words.
 * Reading replaces the items and both counts, then fetches the checksums in a second exchange and
 * checks each nozzle against them. The setters and getters look items up by nozzle and channel, so
 * they fail until a read has filled the table. Writing sends the whole table, not just the edited
 * items.
 */
#include "wirecodec/Voltage.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

namespace wirecodec {

namespace {

constexpr std::uint16_t kCmd = 100;

bool popItem(RawStream& in, VoltageItem& v)
{
    // Checking for all 10 bytes first means a cut item takes nothing from the stream: with 9 bytes
    // left, no field is popped.
    if (in.remaining() < int(sizeof(VoltageItem)))
        return false;
    return in.pop(v.nozzle) && in.pop(v.channel) && in.pop(v.current) && in.pop(v.recommend) && in.pop(v.target);
}

} // namespace

bool Voltage::read(unsigned board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 16, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t nozzles = 0;
    std::uint16_t channels = 0;
    std::uint16_t count = 0;
    if (in.remaining() < 8 || !in.pop(result) || !in.pop(nozzles) || !in.pop(channels) || !in.pop(count))
        return false;
    // From here the old table is gone. A reply that announces 8 items but carries 3 returns false
    // with those 3 held.
    m_nozzleCount = nozzles;
    m_channelCount = channels;
    m_items.clear();
    for (int i = 0; i < count; ++i) {
        VoltageItem v;
        if (!popItem(in, v))
            return false;
        m_items.push_back(v);
    }
    // Must come before the loop below, because crc() compares against the m_crcs filled here.
    if (!readCRC(board))
        return false;
    for (std::uint32_t n = 0; n < m_nozzleCount; ++n)
        if (!crc(int(n)))
            return false;
    return true;
}

bool Voltage::readCRC(unsigned board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 21, int(board), reply))
        return false;
    // Cleared only after the exchange succeeded, so a failed request keeps the earlier checksums.
    m_crcs.clear();
    RawStream in = reply.stream();
    std::uint16_t count = 0;
    if (!in.pop(count))
        return false;
    for (int i = 0; i < count; ++i) {
        VoltageCrc c;
        if (in.remaining() < 4 || !in.pop(c.nozzle) || !in.pop(c.crc))
            return false;
        m_crcs.push_back(c);
    }
    return true;
}

// The recommended values of a nozzle sum (in 16-bit arithmetic) to 65535
// less its checksum; a nozzle without a checksum entry expects 0.
bool Voltage::crc(int nozzle)
{
    if (nozzle < 0)
        return false;
    std::uint16_t expected = 0;
    // The first entry for a nozzle wins; a later duplicate is not looked at.
    for (const VoltageCrc& c : m_crcs)
        if (c.nozzle == nozzle) {
            expected = c.crc;
            break;
        }
    // The cast back to 16 bits drops the carry: 40000 + 30000 gives 4464, so the computed checksum
    // is 61071.
    std::uint16_t sum = 0;
    for (const VoltageItem& v : m_items)
        if (v.nozzle == nozzle)
            sum = std::uint16_t(sum + v.recommend);
    const std::uint16_t computed = std::uint16_t(65535 - sum);
    qDebug() << "crc" << expected << computed;
    return computed == expected;
}

bool Voltage::write(unsigned board)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(m_nozzleCount));
    payload.writeU16(std::uint16_t(m_channelCount));
    // These four words take 8 bytes and each item 10, so 141 items make 1418 bytes.
    payload.writeU16(std::uint16_t(m_items.size()));
    for (const VoltageItem& v : m_items) {
        payload.writeU16(v.nozzle);
        payload.writeU16(v.channel);
        payload.writeU16(v.current);
        payload.writeU16(v.recommend);
        payload.writeU16(v.target);
    }
    detail::Reply reply;
    if (!detail::request(kCmd, 17, payload, int(board), reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    if (!in.pop(result))
        return false;
    // Acceptance returns before m_writeErrors is touched, so nozzles of an earlier refusal stay
    // until they are collected.
    if (result == 0)
        return true;
    std::uint16_t count = 0;
    if (!in.pop(count))
        return false;
    m_writeErrors.clear();
    for (int i = 0; i < count; ++i) {
        std::uint16_t nozzle = 0;
        // A list that ends early keeps the nozzles read so far; the write counts as refused either
        // way.
        if (!in.pop(nozzle))
            break;
        m_writeErrors.push_back(nozzle);
    }
    return false;
}

// Returns the first match. The pointer goes into m_items, so the next read() invalidates it.
VoltageItem* Voltage::find(unsigned nozzle, unsigned channel)
{
    for (VoltageItem& v : m_items)
        if (v.nozzle == nozzle && v.channel == channel)
            return &v;
    return nullptr;
}

const VoltageItem* Voltage::find(unsigned nozzle, unsigned channel) const
{
    return const_cast<Voltage*>(this)->find(nozzle, channel);
}

bool Voltage::setTargetValue(unsigned nozzle, unsigned channel, unsigned value)
{
    VoltageItem* v = find(nozzle, channel);
    if (v == nullptr)
        return false;
    // Only the low 16 bits are kept: 65537 is stored as 1.
    v->target = std::uint16_t(value);
    return true;
}

bool Voltage::setRemomendValue(unsigned nozzle, unsigned channel, unsigned value)
{
    VoltageItem* v = find(nozzle, channel);
    if (v == nullptr)
        return false;
    v->recommend = std::uint16_t(value);
    return true;
}

bool Voltage::indexOfCurrent(unsigned nozzle, unsigned channel, unsigned& value) const
{
    const VoltageItem* v = find(nozzle, channel);
    // Without a matching item, `value` keeps what the caller had in it.
    if (v == nullptr)
        return false;
    value = v->current;
    return true;
}

bool Voltage::indexOfTarget(unsigned nozzle, unsigned channel, unsigned& value) const
{
    const VoltageItem* v = find(nozzle, channel);
    if (v == nullptr)
        return false;
    value = v->target;
    return true;
}

bool Voltage::indexofReCommend(unsigned nozzle, unsigned channel, unsigned& value) const
{
    const VoltageItem* v = find(nozzle, channel);
    if (v == nullptr)
        return false;
    value = v->recommend;
    return true;
}

void Voltage::getWriteErrorNozzle(std::vector<std::uint16_t>& out)
{
    out = m_writeErrors;
    m_writeErrors.clear();
}

} // namespace wirecodec
