/*
 * Encodes and decodes the little-endian fields of the waveform tree. The put functions append to a
 * growing buffer. The get functions read at an OutputStream cursor: they ask fits() first, then
 * take the bytes through at() and move pos. Text leaves as UTF-8 with a length byte and comes back
 * through convertCorrectUnicode.
 */
#include "WaveFormat.h"

#include "InputDataStream.h"
#include "WaveReader.h"

#include "stampcore.h"

#include <cstring>

namespace wavefmt {

void putU8(InputDataStream& out, unsigned v)
{
    const char b = static_cast<char>(v & 0xFFu);
    out.append(&b, 1);
}

void putU16(InputDataStream& out, unsigned v)
{
    // Low byte first: 0x1234 is stored as 34 12.
    const char b[2] = {static_cast<char>(v & 0xFFu), static_cast<char>((v >> 8) & 0xFFu)};
    out.append(b, 2);
}

void putU32(InputDataStream& out, std::uint32_t v)
{
    char b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
    out.append(b, 4);
}

void putI64(InputDataStream& out, std::int64_t v)
{
    // Shifting the unsigned copy keeps negative values well defined; -1 becomes eight FF bytes.
    const auto u = static_cast<std::uint64_t>(v);
    char b[8];
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<char>((u >> (8 * i)) & 0xFFu);
    out.append(b, 8);
}

void putTag(InputDataStream& out, const char (&tag)[4])
{
    out.append(tag, 4);
}

QByteArray textBytes(const QString& text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > kMaxText) {
        // bytes[cut] is the first byte to be dropped. With 254 ASCII bytes and one three-byte
        // character, bytes[255] is a continuation byte, so cut falls to 254 and the whole
        // character goes.
        int cut = kMaxText;
        // Step back over continuation bytes (10xxxxxx) to the start of the
        // character that would be split.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0u) == 0x80u)
            --cut;
        bytes.truncate(cut);
    }
    return bytes;
}

void putText(InputDataStream& out, const QString& text)
{
    const QByteArray bytes = textBytes(text);
    // The length is taken after the cut, so it fits the u8.
    putU8(out, static_cast<unsigned>(bytes.size()));
    out.append(bytes.constData(), bytes.size());
}

namespace {

bool fits(const OutputStream& in, int n)
{
    // Subtracting instead of computing pos + n avoids integer overflow; the earlier pos tests keep
    // the difference from going negative.
    return in.data != nullptr && n >= 0 && in.pos >= 0 && in.pos <= in.size && n <= in.size - in.pos;
}

const unsigned char* at(const OutputStream& in)
{
    return reinterpret_cast<const unsigned char*>(in.data + in.pos);
}

} // namespace

bool getU8(OutputStream& in, std::uint8_t& v)
{
    if (!fits(in, 1))
        return false;
    v = at(in)[0];
    in.pos += 1;
    return true;
}

bool getU16(OutputStream& in, std::uint16_t& v)
{
    if (!fits(in, 2))
        return false;
    const unsigned char* p = at(in);
    v = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    in.pos += 2;
    return true;
}

bool getU32(OutputStream& in, std::uint32_t& v)
{
    if (!fits(in, 4))
        return false;
    const unsigned char* p = at(in);
    // Each byte is widened before its shift, as a high byte of 0x80 or more would overflow a
    // signed int at << 24.
    v = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
    in.pos += 4;
    return true;
}

bool getI64(OutputStream& in, std::int64_t& v)
{
    if (!fits(in, 8))
        return false;
    const unsigned char* p = at(in);
    std::uint64_t u = 0;
    // Starts at the most significant byte, which is stored last.
    for (int i = 7; i >= 0; --i)
        u = (u << 8) | p[i];
    v = static_cast<std::int64_t>(u);
    in.pos += 8;
    return true;
}

bool skip(OutputStream& in, int n)
{
    if (!fits(in, n))
        return false;
    in.pos += n;
    return true;
}

bool getText(OutputStream& in, QString& text)
{
    std::uint8_t len = 0;
    if (!getU8(in, len))
        return false;
    if (!fits(in, len))
        return false;
    text = convertCorrectUnicode(QByteArray(in.data + in.pos, len));
    in.pos += len;
    return true;
}

QString crcText(std::uint32_t crc)
{
    // 0x0000ABCD gives "ABCD", and zero gives "0".
    return QString::number(crc, 16).toUpper();
}

// The file checksum is the container's own CRC-32, so both layers agree.
std::uint32_t ieeeCrc32(const char* data, int size)
{
    // A negative size must not reach the cast below, where it would become a huge length.
    if (data == nullptr || size <= 0)
        return StdLib_CalCrc32(data, 0);
    return StdLib_CalCrc32(data, static_cast<std::size_t>(size));
}

} // namespace wavefmt
