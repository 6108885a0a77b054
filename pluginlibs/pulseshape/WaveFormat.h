#pragma once

// The item layout shared by the writer and the reader tree; internal to
// pulseshape.

#include <QByteArray>
#include <QString>

#include <cstdint>

class InputDataStream;
class OutputStream;

namespace wavefmt {

constexpr std::uint16_t kEmbedBit = 0x4000;   // payload is itself a sequence of items
constexpr std::uint16_t kLongHeadBit = 0x8000;
constexpr std::uint16_t kKeyNumberMask = 0x3FFF;
constexpr int kShortHead = 4;
constexpr int kLongHead = 6;
constexpr int kFirstChildId = 100;
constexpr int kMaxText = 255;

constexpr char kFileTag[4] = {'W', 'F', 'L', 'E'};
constexpr char kSetTag[4] = {'W', 'S', 'E', 'T'};
constexpr char kGroupTag[4] = {'W', 'G', 'R', 'P'};
constexpr char kTypeTag[4] = {'W', 'T', 'Y', 'P'};
constexpr char kStripTag[4] = {'W', 'S', 'T', 'P'};

// Describe item ids.
enum : int {
    kItemHead = 0,
    kItemName = 1,
    kItemRemark = 2,
    kItemStripRelateEnd = 3,
    kItemSetWaveUnit = 5,
    kItemGroupColors = 6,
    kItemTypeAttrib = 7,
};

// Appending numbers in little-endian order.
void putU8(InputDataStream& out, unsigned v);
void putU16(InputDataStream& out, unsigned v);
void putU32(InputDataStream& out, std::uint32_t v);
void putI64(InputDataStream& out, std::int64_t v);
void putTag(InputDataStream& out, const char (&tag)[4]);
// A text field: u8 length and at most 255 bytes of UTF-8, the system's
// 8-bit encoding here. A longer text is cut at a character boundary, so
// the stored length always matches the bytes that follow.
void putText(InputDataStream& out, const QString& text);
QByteArray textBytes(const QString& text);

// Reading at a cursor: each checks the width against what remains and
// leaves the cursor unmoved when it does not fit.
bool getU8(OutputStream& in, std::uint8_t& v);
bool getU16(OutputStream& in, std::uint16_t& v);
bool getU32(OutputStream& in, std::uint32_t& v);
bool getI64(OutputStream& in, std::int64_t& v);
bool skip(OutputStream& in, int n);
// u8 length L and L bytes decoded by convertCorrectUnicode; false, text
// unchanged, when the length byte or any of the L bytes is missing.
bool getText(OutputStream& in, QString& text);

// Upper-case hexadecimal without leading zeros, as CRCs are shown.
QString crcText(std::uint32_t crc);
// CRC-32 of IEEE 802.3 (the value zlib's crc32 gives), taken from the
// container library, whose checksum is the same: the tree's CRC text and the
// container then agree.
std::uint32_t ieeeCrc32(const char* data, int size);

} // namespace wavefmt
