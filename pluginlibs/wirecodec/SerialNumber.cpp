/*
 * Reads the nozzle records of a board, then their checksums, and reports success only when the two
 * agree. The checksums arrive in a second request, and both lists stay in the object for checkCRC
 * to compare. indexOf answers from the stored records without asking the board, so it depends on
 * an earlier read.
 */
#include "wirecodec/SerialNumber.h"

#include "wirecodec/CmdRequest.h"

#include <QtDebug>

#include <cstring>

namespace wirecodec {

namespace {
constexpr std::uint16_t kCmd = 100;
}

bool SerialNumber::read(unsigned board)
{
    WriteBuffer payload;
    payload.writeU16(std::uint16_t(board));
    detail::Reply reply;
    if (!detail::request(kCmd, 32, payload, int(board), reply))
        return false;
    RawStream in = reply.stream();
    SearialNumHeader head;
    if (in.remaining() < int(sizeof head) || !in.pop(head.reserved) || !in.pop(head.nozzleCount)
        || !in.pop(head.recordCount))
        return false;
    m_nozzleCount = head.nozzleCount;
    m_records.clear();
    for (int i = 0; i < head.recordCount; ++i) {
        SearailNumItem r;
        // One check for the full 38 bytes covers the pops below, whose results are not tested.
        if (in.remaining() < int(sizeof r))
            return false;
        in.pop(r.nozzle);
        for (std::uint16_t& w : r.words)
            in.pop(w);
        in.popRaw(reinterpret_cast<char*>(r.extra), sizeof r.extra);
        m_records.push_back(r);
    }
    // The comparison needs both lists, so it runs last. The new records stay stored even when it
    // fails.
    return readCRC(board) && checkCRC();
}

bool SerialNumber::readCRC(unsigned board)
{
    detail::Reply reply;
    if (!detail::request(kCmd, 33, int(board), reply))
        return false;
    m_crcs.clear();
    RawStream in = reply.stream();
    std::uint16_t count = 0;
    if (!in.pop(count))
        return false;
    for (int i = 0; i < count; ++i) {
        Crc c;
        if (in.remaining() < 4 || !in.pop(c.nozzle) || !in.pop(c.crc))
            return false;
        m_crcs.push_back(c);
    }
    return true;
}

// A record's 13 words sum (32-bit) to 65535 less its nozzle's checksum; a
// checksum of 0 is not checked.
bool SerialNumber::checkCRC()
{
    for (const Crc& c : m_crcs) {
        if (c.crc == 0)
            continue;
        // Records are matched by nozzle number, not position. A checksum without a record, or a
        // record without a checksum, does not fail the read.
        for (const SearailNumItem& r : m_records) {
            if (r.nozzle != c.nozzle)
                continue;
            std::uint32_t sum = 0;
            for (std::uint16_t w : r.words)
                sum += w;
            // Words summing to 1000 give 64535, which must equal the checksum received.
            const std::uint32_t mine = 65535u - sum;
            qDebug() << "nozzleIndex" << r.nozzle << "CRC" << c.crc << "sum" << sum << "my crc" << mine;
            if (mine != c.crc)
                return false;
        }
    }
    return true;
}

// The caller's buffer must hold 13 words (26 bytes). The first matching record is copied; without
// a match the buffer is left unchanged.
bool SerialNumber::indexOf(int nozzle, unsigned short* words) const
{
    for (const SearailNumItem& r : m_records)
        if (nozzle >= 0 && r.nozzle == nozzle) {
            std::memcpy(words, r.words, sizeof r.words);
            return true;
        }
    return false;
}

} // namespace wirecodec
