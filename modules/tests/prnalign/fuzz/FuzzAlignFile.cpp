// Align files come from the resource folder and may be damaged or edited by
// hand: any text must decode or be refused with an error, never fault, and
// what decodes must survive a round trip through the writer.
#include "AlignFile.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const sAlignFile file = alignfile::DecodeAlignFile(text);
        if (!(alignfile::DecodeAlignFile(alignfile::WriteAlignFile(file)) == file))
            std::abort();
    } catch (const AlignFileError&) {
    }
    try {
        const nlohmann::json tree = alignfile::ParseTree(text);
        std::vector<alignfile::ColorItem> items;
        for (std::int32_t c = 0; c < 4; ++c)
            alignfile::ParseColorItems(tree, c, &items);
    } catch (const AlignFileError&) {
    }
    return 0;
}
