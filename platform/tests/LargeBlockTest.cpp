/*
 * Checks that plat::allocateLargeBlock gives a block usable up to its last byte, and null for a
 * size it cannot provide.
 */
#include "platform/LargeBlock.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(LargeBlock, HoldsWhatWasAskedForEndToEnd)
{
    // Across a large page's end, and a block smaller than one.
    for (const std::size_t bytes : {std::size_t{(2u << 20) + 5}, std::size_t{100}}) {
        SCOPED_TRACE(bytes);
        plat::LargeBlock block = plat::allocateLargeBlock(bytes);
        ASSERT_NE(block, nullptr);
        std::memset(block.get(), 0x5a, bytes);
        EXPECT_EQ(block[0], 0x5a);
        EXPECT_EQ(block[bytes - 1], 0x5a);
    }
}

TEST(LargeBlock, NothingForASizeThatCannotBeHad)
{
    EXPECT_EQ(plat::allocateLargeBlock(0), nullptr);
    // Sizes this close to the limit would wrap round to a small number if they were rounded up
    // without a check.
    EXPECT_EQ(plat::allocateLargeBlock(SIZE_MAX), nullptr);
    EXPECT_EQ(plat::allocateLargeBlock(SIZE_MAX - 10), nullptr);
}

} // namespace
