/*
 * Moves one board's base print settings between the members and a single tagged block. readAll
 * checks the result word and the item count, then takes the items in the fixed order that saveAll
 * writes. Setters change only the members, so nothing reaches the board until saveAll sends all
 * eight items together. To change one setting and keep the others as the board holds them, call
 * readAll first.
 */
#include "wirecodec/PrintBaseParams.h"

#include "wirecodec/CmdRequest.h"

namespace wirecodec {

namespace {

constexpr std::uint16_t kKey = 1;

// The length word counts bytes, so six words need a length of 12. Key, length and remaining bytes
// are checked before the first store, so a mismatch leaves words unchanged.
bool readStrip(RawStream& in, std::uint16_t key, std::uint16_t* words, int count)
{
    std::uint16_t k = 0;
    std::uint16_t length = 0;
    if (!in.pop(k) || !in.pop(length) || k != key || length != 2 * count || in.remaining() < 2 * count)
        return false;
    for (int i = 0; i < count; ++i)
        in.pop(words[i]);
    return true;
}

void writeStrip(WriteBuffer& out, std::uint16_t key, const std::uint16_t* words, int count)
{
    out.writeU16(key);
    out.writeU16(std::uint16_t(2 * count));
    for (int i = 0; i < count; ++i)
        out.writeU16(words[i]);
}

} // namespace

PrintBaseParams::PrintBaseParams(int board)
    : m_board(board)
{
}

bool PrintBaseParams::readAll()
{
    WriteBuffer request;
    request.writeU16(0);
    detail::Reply reply;
    if (!detail::request(1, kKey, request, m_board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (!in.pop(result) || !in.pop(count) || result != 0 || count != 8)
        return false;
    // The one-byte settings are held back until the whole block was read.
    std::uint8_t speed = 0;
    std::uint8_t direction = 0;
    std::uint8_t nozzle = 0;
    std::uint8_t soften = 0;
    // Evaluation stops at the first item that fails. The strip and edge go straight into the
    // members, so a failure at item 198 leaves both already replaced while the one-byte settings
    // keep their old values.
    if (!readTaggedU8(in, 192, speed) || !readTaggedU8(in, 193, direction) || !readTaggedU8(in, 194, nozzle)
        || !readTaggedU8(in, 195, soften) || !readStrip(in, 196, m_colorStrip.words, 6)
        || !readStrip(in, 197, m_whiteEdge.words, 3) || !readTaggedU16(in, 198, m_increment)
        || !readTaggedU16(in, 199, m_uniformMode))
        return false;
    m_speed = Speed(speed);
    m_direction = Direction(direction);
    m_nozzleSelect = NozzleSelect(nozzle);
    m_soften = SoftenLevel(soften);
    return true;
}

bool PrintBaseParams::saveAll()
{
    WriteBuffer payload;
    // This count must equal the number of items written below; readAll accepts no other count.
    payload.writeU16(8);
    writeTaggedU8(payload, 192, std::uint8_t(m_speed));
    writeTaggedU8(payload, 193, std::uint8_t(m_direction));
    writeTaggedU8(payload, 194, std::uint8_t(m_nozzleSelect));
    writeTaggedU8(payload, 195, std::uint8_t(m_soften));
    writeStrip(payload, 196, m_colorStrip.words, 6);
    writeStrip(payload, 197, m_whiteEdge.words, 3);
    writeTaggedU16(payload, 198, m_increment);
    writeTaggedU16(payload, 199, m_uniformMode);
    detail::Reply reply;
    if (!detail::request(2, kKey, payload, m_board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    return in.pop(result) && result == 0;
}

} // namespace wirecodec
