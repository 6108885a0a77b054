#pragma once
// Byte arrays as spaced hex text ("0a ff 00") and back, the same rules as the
// main program's hex text.
#include "platform/Export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class EK_EXPORT EkModBufferHelper {
public:
    EkModBufferHelper() = default;
    EkModBufferHelper(const EkModBufferHelper&) = default;
    EkModBufferHelper& operator=(const EkModBufferHelper&) { return *this; }
    EkModBufferHelper& operator=(EkModBufferHelper&&) noexcept { return *this; }

    // Two lower-case digits a byte, one space between bytes.
    static std::string BytesToHex(const std::vector<uint8_t>& bytes);
    static std::string BytesToHex(const uint8_t* data, size_t len);

    // Drops every space, then reads two characters at a time: up to two hex
    // digits of either case; a pair that does not start with a digit gives 0,
    // one whose second character is no digit gives the first digit's value.
    // An odd last character is a pair of its own.
    static std::vector<uint8_t> HexToBytes(const std::string& text);
};
