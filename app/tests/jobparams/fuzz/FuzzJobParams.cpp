// Job parameter records come from the boards: any bytes must decode without
// a write outside the block, and what the encoder makes of a block must
// decode back into the same encoding.
#include "EkJobParams.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

JobParamBlock* block(int which)
{
    // Two blocks for the whole run: at 15 MB each they are made once.
    static JobParamBlock* blocks[2] = {nullptr, nullptr};
    if (!blocks[which]) {
        blocks[which] = new JobParamBlock;
        std::memset(blocks[which], 0, sizeof(JobParamBlock));
    }
    return blocks[which];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(copy.get(), data, size);
    JobParamBlock* a = block(0);
    if (!UnpackJobParams(copy.get(), static_cast<std::uint32_t>(size), a))
        std::abort();

    // Round trip: encode every key, decode into the other block, encode
    // again. The dimension keys come first so that both encodings agree on
    // the tables' extents.
    CmdKeyList keys;
    for (std::uint32_t k : {1001u, 1002u, 1003u, 1004u, 1005u, 1006u, 1007u, 1008u, 1015u, 1009u, 1010u, 1011u,
                            1012u, 1013u, 1014u})
        keys.keys.push_back(k);
    for (std::uint32_t k = 1; k <= 38; ++k)
        keys.keys.push_back(k);
    std::vector<std::uint8_t> first, second;
    JobParamPackState st;
    PackJobParams(&first, &st, *a, &keys);
    if (st.count != first.size())
        std::abort();
    JobParamBlock* b = block(1);
    UnpackJobParams(first.data(), static_cast<std::uint32_t>(first.size()), b);
    PackJobParams(&second, &st, *b, &keys);
    if (first != second)
        std::abort();
    return 0;
}
