// Hex text of byte arrays comes from stored parameter values that a user may
// have edited: any text must decode without fault, and what a decode gives
// must survive a round trip through the encoder.
#include "EkHexText.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto bytes = HexToBytes(text);
    if (HexToBytes(BytesToHex(bytes)) != bytes)
        std::abort();
    HexToByteArray(text);
    return 0;
}
