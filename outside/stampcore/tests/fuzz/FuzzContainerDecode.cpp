// Waveform files come from disk and from operators: the decoder must refuse
// any damaged container without reading past it, and whatever it accepts
// must encode back to the very same bytes.
#include "stampcore.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact-size copy, so that a read past the end is seen by the sanitizer.
    std::vector<std::uint8_t> bytes(data, data + size);
    FileDecode decoder(bytes.empty() ? nullptr : bytes.data(), bytes.size());
    std::vector<char> out;
    if (!decoder.decode(out, "WAVE", 4)) {
        if (decoder.getLastError().empty() || !out.empty())
            std::abort();
        return 0;
    }
    FileEncoder encoder;
    encoder.setSuffix("WAVE", 4);
    encoder.setFileContextCRCType(PVN_CRC32);
    const auto again = encoder.encode(out.data(), out.size());
    if (again.size() != size || std::memcmp(again.data(), data, size) != 0 || encoder.getCrc() != decoder.getCrc())
        std::abort();
    return 0;
}
