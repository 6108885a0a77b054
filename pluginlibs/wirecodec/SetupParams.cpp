/*
 * Keeps local copies of two parameter blocks and exchanges each with the board as a whole. Setters
 * edit only the copy; saveAll sends every item of its block, so a readAll beforehand preserves the
 * values that are not being changed. Both classes use the same pattern: check the result word and
 * item count, take the tagged items in a fixed order, and on saving require a result word of 0.
 * Byte arrays have fixed sizes, while the head offsets form a list of variable length.
 */
#include "wirecodec/SetupParams.h"

#include "wirecodec/CmdRequest.h"

#include <QByteArray>
#include <QStringList>
#include <QtDebug>

#include <cstring>

namespace wirecodec {

namespace {

constexpr std::uint16_t kReadCmd = 1;
constexpr std::uint16_t kWriteCmd = 2;
constexpr std::uint16_t kAdvKey = 3;
constexpr std::uint16_t kAlignKey = 4;

// All refusals come before the copy, so a failed call changes nothing. Shorter data replaces only
// the start of the field: 10 bytes into a 24-byte field leave bytes 10 to 23 as they were. A
// length of 0 succeeds even with a null pointer.
bool copyInto(char* field, int fieldSize, const char* data, int len)
{
    if (len < 0 || len > fieldSize || (len > 0 && data == nullptr))
        return false;
    if (len > 0)
        std::memcpy(field, data, std::size_t(len));
    return true;
}

// A write answered by a result code of 0.
bool resultIsZero(detail::Reply& reply)
{
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    return in.pop(result) && result == 0;
}

// The explicit length keeps zero bytes in the dump, where a C string would end at the first one.
// Bytes 1 and 255 come out as "01 ff".
QByteArray hex(const char* p, int n)
{
    return QByteArray(p, n).toHex(' ');
}

} // namespace

// ---- AdvSetupParams ---------------------------------------------------------

AdvSetupParams::AdvSetupParams(int board)
    : m_board(board)
{
}

bool AdvSetupParams::setInkOrders(char* data, int len)
{
    return copyInto(m_inkOrders, sizeof m_inkOrders, data, len);
}

bool AdvSetupParams::readAll()
{
    WriteBuffer payload;
    payload.writeU16(0);
    detail::Reply reply;
    if (!detail::request(kReadCmd, kAdvKey, payload, m_board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (!in.pop(result) || !in.pop(count) || result != 0 || count != 6)
        return false;
    // The numbers wait in locals until every item was read, so a failure part-way leaves those
    // members unchanged. The ink orders have no such buffer and are read directly into the member.
    std::uint16_t volValue = 0;
    std::uint8_t volType = 0;
    std::uint16_t printMode = 0;
    std::uint16_t printWay = 0;
    std::uint16_t cylinderMode = 0;
    if (!readTaggedU16(in, 209, volValue) || !readTaggedU8(in, 210, volType)
        || !readTaggedBlock(in, 211, m_inkOrders, sizeof m_inkOrders) || !readTaggedU16(in, 212, printMode)
        || !readTaggedU16(in, 213, printWay) || !readTaggedU16(in, 214, cylinderMode))
        return false;
    m_volValue = volValue;
    m_volType = char(volType);
    m_printMode = printMode;
    m_printWay = printWay;
    m_cylinderMode = cylinderMode;
    return true;
}

bool AdvSetupParams::saveAll()
{
    WriteBuffer payload;
    // The count covers items 209 to 214, and readAll insists on the same number, so adding an item
    // means changing both methods.
    payload.writeU16(6);
    writeTaggedU16(payload, 209, m_volValue);
    writeTaggedU8(payload, 210, std::uint8_t(m_volType));
    writeTaggedBlock(payload, 211, m_inkOrders, sizeof m_inkOrders);
    writeTaggedU16(payload, 212, m_printMode);
    writeTaggedU16(payload, 213, m_printWay);
    writeTaggedU16(payload, 214, m_cylinderMode);
    detail::Reply reply;
    // The reply is examined only after the request itself succeeded; both a failed request and a
    // nonzero result word come back as false.
    return detail::request(kWriteCmd, kAdvKey, payload, m_board, reply) && resultIsZero(reply);
}

// ---- AlignParams ------------------------------------------------------------

AlignParams::AlignParams(int board)
    : m_board(board)
{
}

// The array setters here all go through copyInto, so each takes its limit from the size of its own
// member: 200 bytes for the base step, 24 for the direction step.
bool AlignParams::setBaseStep(char* data, int len) { return copyInto(m_basestep, sizeof m_basestep, data, len); }
bool AlignParams::setDirStep(char* data, int len) { return copyInto(m_dirstep, sizeof m_dirstep, data, len); }
bool AlignParams::setVerticalSpace(char* data, int len)
{
    return copyInto(m_verticalSpace, sizeof m_verticalSpace, data, len);
}
bool AlignParams::setHorizontionSpace(char* data, int len)
{
    return copyInto(m_horizontionSpace, sizeof m_horizontionSpace, data, len);
}
bool AlignParams::setHeadChromaticity(char* data, int len)
{
    return copyInto(m_headChromaticity, sizeof m_headChromaticity, data, len);
}

// Hands out a copy, so editing the result does not alter the stored list; setHeadHorizontalOffset
// puts a changed list back. The result is true even when the list is empty.
bool AlignParams::getHeadHorizontalOffset(std::vector<int>& out) const
{
    out = m_headHorizontalOffset;
    return true;
}

bool AlignParams::readAll()
{
    detail::Reply reply;
    // Unlike the advanced block, this read is sent without a payload.
    if (!detail::request(kReadCmd, kAlignKey, m_board, reply))
        return false;
    RawStream in = reply.stream();
    std::uint16_t result = 0;
    std::uint16_t count = 0;
    if (!in.pop(result) || !in.pop(count) || result != 0 || count != 8)
        return false;
    // Fields take their values as their items are read; the offsets only
    // when the whole block was read.
    std::vector<std::uint32_t> offsets;
    if (!readTaggedBlock(in, 215, m_basestep, sizeof m_basestep)
        || !readTaggedBlock(in, 216, m_dirstep, sizeof m_dirstep) || !readTaggedU16(in, 217, m_offsetStep)
        || !readTaggedBlock(in, 218, m_verticalSpace, sizeof m_verticalSpace) || !readTaggedU16(in, 219, m_chopPoint)
        || !readTaggedBlock(in, 220, m_horizontionSpace, sizeof m_horizontionSpace)
        || !readTaggedBlock(in, 221, m_headChromaticity, sizeof m_headChromaticity)
        || !readTaggedU32List(in, 222, offsets))
        return false;
    // The wire list is unsigned and the member signed. An offset of -5 travels as 4294967291 and
    // becomes -5 again here on two's-complement platforms.
    m_headHorizontalOffset.assign(offsets.begin(), offsets.end());
    return true;
}

bool AlignParams::saveAll()
{
    // A newly constructed object has no offsets, so saving needs a successful readAll that
    // delivered some, or a call to setHeadHorizontalOffset, first.
    if (m_headHorizontalOffset.empty() || m_headHorizontalOffset.size() > 10)
        return false;
    WriteBuffer payload;
    payload.writeU16(8);
    writeTaggedBlock(payload, 215, m_basestep, sizeof m_basestep);
    writeTaggedBlock(payload, 216, m_dirstep, sizeof m_dirstep);
    writeTaggedU16(payload, 217, m_offsetStep);
    writeTaggedBlock(payload, 218, m_verticalSpace, sizeof m_verticalSpace);
    writeTaggedU16(payload, 219, m_chopPoint);
    writeTaggedBlock(payload, 220, m_horizontionSpace, sizeof m_horizontionSpace);
    writeTaggedBlock(payload, 221, m_headChromaticity, sizeof m_headChromaticity);
    // Copying into an unsigned list keeps the low 32 bits of each offset, which lets readAll
    // restore negative values.
    const std::vector<std::uint32_t> offsets(m_headHorizontalOffset.begin(), m_headHorizontalOffset.end());
    if (!writeTaggedU32List(payload, 222, offsets))
        return false;
    detail::Reply reply;
    return detail::request(kWriteCmd, kAlignKey, payload, m_board, reply) && resultIsZero(reply);
}

// The arrays hold raw bytes rather than text, so they are logged as hex over their full size. The
// scalars and offsets are logged as decimal numbers.
void AlignParams::log() const
{
    qDebug() << "m_offsetStep" << m_offsetStep;
    qDebug() << "m_chopPoint" << m_chopPoint;
    qDebug() << "m_basestep" << hex(m_basestep, sizeof m_basestep);
    qDebug() << "m_dirstep" << hex(m_dirstep, sizeof m_dirstep);
    qDebug() << "m_verticalSpace" << hex(m_verticalSpace, sizeof m_verticalSpace);
    qDebug() << "m_horizontionSpace" << hex(m_horizontionSpace, sizeof m_horizontionSpace);
    qDebug() << "m_headChromaticity" << hex(m_headChromaticity, sizeof m_headChromaticity);
    QStringList offsets;
    for (int v : m_headHorizontalOffset)
        offsets << QString::number(v);
    // Without noquote the joined string would be printed inside quotation marks; with it, offsets
    // 1, -2 and 3 appear as (1,-2,3).
    qDebug().noquote() << "m_headHorizontalOffset" << "(" + offsets.join(",") + ")";
}

} // namespace wirecodec
