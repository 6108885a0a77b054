/*
 * Turns bytes into spaced hex text and reads such text back. Reading is lenient: hexDigit only
 * reports a bad character, and HexToBytes then settles for a smaller value instead of failing.
 */
#include "EkModBufferHelper.h"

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

} // namespace

std::string EkModBufferHelper::BytesToHex(const std::vector<uint8_t>& bytes)
{
    return BytesToHex(bytes.data(), bytes.size());
}

std::string EkModBufferHelper::BytesToHex(const uint8_t* data, size_t len)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    if (data == nullptr || len == 0)
        return text;
    // Two digits a byte and a space between neighbours: 3 bytes need 3 * 3 - 1 = 8 characters. The
    // empty case has returned above, so the subtraction cannot wrap.
    text.reserve(len * 3 - 1);
    for (size_t i = 0; i < len; ++i) {
        if (i != 0)
            text.push_back(' ');
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 0x0F]);
    }
    return text;
}

std::vector<uint8_t> EkModBufferHelper::HexToBytes(const std::string& text)
{
    std::string packed;
    packed.reserve(text.size());
    for (char c : text)
        if (c != ' ')
            packed.push_back(c);

    std::vector<uint8_t> bytes;
    bytes.reserve(packed.size() / 2 + 1);
    // "1g 5" packs to "1g5" and gives 01 and 05: g is no digit, and the 5 stands alone.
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
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
    }
    return bytes;
}
