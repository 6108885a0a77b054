/*
 * Moves per-nozzle 16-bit values between a board and a map in memory, and separately exchanges one
 * voltage type word. A full read asks for the nozzle count, fetches the values range by range and
 * checks the sum of the map against a checksum from the replies. A full write walks the same
 * ranges and sends a closing request last. It relies on the count from an earlier header read,
 * which setValue does not change.
 */
#include "wirecodec/NozzleVol.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

namespace wirecodec {

namespace {
constexpr std::uint16_t kCmd = 100;
// An entry takes 4 bytes and three words go in front, so 250 entries make 1006 bytes, inside the
// 1426 a request may carry.
constexpr int kMaxChunkEntries = 250;
} // namespace

std::vector<std::pair<unsigned, unsigned>> NozzleVol::chunks(unsigned nozzleCount)
{
    // Rounds down: 1283 nozzles give step 128, ten ranges up to 1280 and a last one [1280, 1283).
    // With 7 nozzles the step is 0, so ten empty ranges come before [0, 7).
    const unsigned step = nozzleCount / 10;
    std::vector<std::pair<unsigned, unsigned>> out;
    for (unsigned i = 0; i < 10; ++i)
        out.emplace_back(i * step, (i + 1) * step);
    if (nozzleCount % 10 != 0)
        out.emplace_back(10 * step, nozzleCount);
    return out;
}

bool NozzleVol::readHeader(int board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 18, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t count = 0;
    if (!in.skip(4) || !in.pop(count))
        return false;
    m_nozzleCount = count;
    return true;
}

bool NozzleVol::readAll(unsigned board, unsigned selector)
{
    // The count decides the ranges, so it is read first. The map is cleared only after that
    // worked: a failed header read keeps the old values, a later failure leaves the map partly
    // filled.
    if (!readHeader(int(board)))
        return false;
    qDebug() << "read all " << board << selector;
    m_map.clear();
    for (const auto& [start, end] : chunks(m_nozzleCount))
        if (!readNozzle(selector, start, end, int(board)))
            return false;
    return CRCFunc();
}

bool NozzleVol::readNozzle(unsigned selector, unsigned start, unsigned end, int board)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(selector));
    payload.writeU16(std::uint16_t(start));
    payload.writeU16(std::uint16_t(end));
    detail::Reply reply;
    if (!detail::request(kCmd, 19, payload, board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t count = 0;
    if (!in.pop(count))
        return false;
    qDebug() << "groupCount" << count;
    std::uint32_t checksum = 0;
    if (!in.pop(checksum))
        return false;
    // Each reply overwrites this, so CRCFunc compares the whole map with the checksum of the last
    // range read.
    m_checksum = checksum;
    for (int i = 0; i < count; ++i) {
        // Low half nozzle, high half value: 0x00640003 is nozzle 3 with value 100.
        std::uint32_t entry = 0;
        if (!in.pop(entry))
            return false;
        // The first value of a nozzle wins.
        m_map.emplace(std::uint16_t(entry & 0xFFFF), std::uint16_t(entry >> 16));
    }
    return true;
}

bool NozzleVol::writeAll(unsigned board, unsigned selector)
{
    for (const auto& [start, end] : chunks(m_nozzleCount))
        if (!writeNozzle(selector, start, end, int(board))) {
            qDebug() << "write all nozzle vol false";
            return false;
        }
    // Reached only when no range failed; a failure above returns with the earlier ranges already
    // sent.
    if (!writeEnd(int(board), selector))
        return false;
    qDebug() << "write all nozzle vol true";
    return true;
}

bool NozzleVol::writeNozzle(unsigned selector, unsigned start, unsigned end, int board)
{
    std::vector<std::pair<std::uint16_t, std::uint16_t>> entries;
    // Only indexes below the map's size go out; one the map lacks goes out
    // as 0 and joins the map (which then holds one more).
    for (unsigned n = start; n < end && n < m_map.size(); ++n) {
        // emplace keeps a value that is there. The loop tests the size anew on each pass: with
        // keys 0, 1 and 5 and the range [0, 10), adding 2, 3 and 4 raises the size from 3 to 6,
        // and the loop ends after nozzle 5.
        auto it = m_map.emplace(std::uint16_t(n), std::uint16_t(0)).first;
        entries.emplace_back(it->first, it->second);
    }
    if (entries.size() > std::size_t(kMaxChunkEntries))
        return false;
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    payload.writeU16(std::uint16_t(selector));
    payload.writeU16(std::uint16_t(entries.size()));
    for (const auto& [nozzle, value] : entries) {
        payload.writeU16(nozzle);
        payload.writeU16(value);
    }
    detail::Reply reply;
    return detail::request(kCmd, 20, payload, board, reply);
}

bool NozzleVol::writeEnd(int board, unsigned selector)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(selector));
    detail::Reply reply;
    return detail::request(kCmd, 22, payload, board, reply);
}

// The values, odd nozzles weighted by 16, sum (32-bit) to 0xFFFFFF less the
// checksum.
bool NozzleVol::CRCFunc()
{
    // Nozzles 0 and 1 both at 100 sum to 100 + 1600 = 1700, so the checksum must be 16777215 -
    // 1700 = 16775515.
    std::uint32_t sum = 0;
    for (const auto& [nozzle, value] : m_map)
        sum += (nozzle % 2 != 0) ? std::uint32_t(value) * 16u : std::uint32_t(value);
    return std::uint32_t(0xFFFFFFu - sum) == m_checksum;
}

bool NozzleVol::setValue(unsigned nozzle, unsigned value)
{
    m_map[std::uint16_t(nozzle)] = std::uint16_t(value);
    return true;
}

bool NozzleVol::indexOf(unsigned nozzle, unsigned& value)
{
    const auto it = m_map.find(std::uint16_t(nozzle));
    if (it == m_map.end())
        return false;
    value = it->second;
    return true;
}

void NozzleVol::dump()
{
    for (const auto& [nozzle, value] : m_map)
        qDebug() << "item" << nozzle << value;
}

// ---- VoltageSelect ----------------------------------------------------------

VoltageSelect::VoltageSelect(int board)
    : m_board(board == -1 ? 0 : board)
{
}

// There is no pure read: the held type always goes out first. Without a full word in the reply the
// old type stays.
bool VoltageSelect::readwrite()
{
    WriteBuffer payload;
    payload.writeU16(m_voltageType);
    detail::Reply reply;
    if (!detail::request(kCmd, 48, payload, m_board, reply)) {
        qCritical() << "=====================>>>>>>>>>>>>>>>>>>>>>>> voltage selete1";
        return false;
    }
    RawStream in = reply.stream();
    std::uint16_t type = 0;
    if (!in.pop(type)) {
        qCritical() << "=====================>>>>>>>>>>>>>>>>>>>>>>>2";
        return false;
    }
    m_voltageType = type;
    qDebug() << "=====================>>>>>>>>>>>>>>>>>>>>>>>3 read voltage select value: " << m_voltageType;
    return true;
}

} // namespace wirecodec
