#include "platform/LargeBlock.h"

#include <sys/mman.h>

#include <cstdlib>

namespace plat {

namespace {

constexpr std::size_t kLargePage = std::size_t{2} << 20;

} // namespace

void LargeBlockFree::operator()(std::uint8_t* block) const
{
    std::free(block);
}

LargeBlock allocateLargeBlock(std::size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - kLargePage)
        return nullptr;
    if (bytes < kLargePage)
        return LargeBlock(static_cast<std::uint8_t*>(std::malloc(bytes)));
    // Whole large pages, aligned to one, so that none of them is shared
    // with other allocations; where the system gives no large pages the
    // advice is ignored and the block works with small ones.
    const std::size_t size = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(kLargePage, size));
    if (block != nullptr)
        ::madvise(block, size, MADV_HUGEPAGE);
    return LargeBlock(block);
}

} // namespace plat
