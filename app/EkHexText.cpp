#include "EkHexText.h"

namespace {

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the text two characters at a time, after dropping every space.
// A pair is read like scanf's "%2hX" restricted to the pair itself: up to two
// hex digits; a pair that does not start with a digit gives 0, and a pair
// whose second character is no digit gives the value of the first. An odd
// last character is a pair of its own.
template <typename Append>
void parseHex(const std::string& text, Append append)
{
    std::string packed;
    packed.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            packed.push_back(c);

    for (size_t i = 0; i < packed.size(); i += 2) {
        unsigned value = 0;
        const int hi = hexDigit(packed[i]);
        if (hi >= 0) {
            value = static_cast<unsigned>(hi);
            if (i + 1 < packed.size()) {
                const int lo = hexDigit(packed[i + 1]);
                if (lo >= 0)
                    value = value * 16 + static_cast<unsigned>(lo);
            }
        }
        append(static_cast<uint8_t>(value & 0xFF));
    }
}

} // namespace

std::vector<uint8_t> HexToBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    parseHex(text, [&](uint8_t b) { bytes.push_back(b); });
    return bytes;
}

QByteArray HexToByteArray(const std::string& text)
{
    QByteArray bytes;
    bytes.reserve(static_cast<int>(text.size() / 2));
    parseHex(text, [&](uint8_t b) { bytes.append(static_cast<char>(b)); });
    return bytes;
}

std::string BytesToHex(const uint8_t* data, size_t length)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (length == 0 || data == nullptr)
        return text;
    text.reserve(length * 3 - 1);
    for (size_t i = 0; i < length; ++i) {
        if (i != 0)
            text.push_back(' ');
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text;
}

std::string BytesToHex(const std::vector<uint8_t>& bytes)
{
    return BytesToHex(bytes.data(), bytes.size());
}

std::string ByteArrayToHex(const QByteArray& bytes)
{
    return BytesToHex(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
}
