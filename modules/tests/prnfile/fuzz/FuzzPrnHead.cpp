// Fuzz target: a PRN file's first bytes as the module reads them. The head is
// checked, and the bytes after it are taken as one line of the geometry the
// head claims: counting and placing its pixels must stay inside the buffers
// whatever the head says.
#include "PrnRaster.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tagMTPrintJobProperty head{};
    if (ekprn::ParsePrnHead(data, size, &head) != ekprn::HeadError::Ok)
        return 0;
    const std::uint8_t* line = data + ekprn::kPrnHeadSize;
    const std::size_t lineSize = size - ekprn::kPrnHeadSize;
    const bool twoBit = ekprn::IsTwoBit(head.Bits, head.BytesPerLine, head.Width);
    PrnImage::ColorDotStats stats;
    ekprn::CountLineDots(line, lineSize, head.Width, twoBit, stats);
    std::vector<std::uint8_t> composed(lineSize * 2 + 1, 0);
    ekprn::CopyPixelsAt(composed.data(), composed.size(), line, lineSize, static_cast<std::uint32_t>(head.Width),
                        static_cast<std::uint32_t>(head.PaperWidth), twoBit);
    return 0;
}
