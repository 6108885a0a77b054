#pragma once

#include <cstdint>

namespace plat {

// Milliseconds of the monotonic clock in 32 bits; wraps after about 49.7
// days like the Windows tick count, so time limits compare with tickDiff.
std::uint32_t tickCount();

// Milliseconds from `earlier` to `later`, right across a wrap of the count.
inline std::uint32_t tickDiff(std::uint32_t later, std::uint32_t earlier)
{
    return later - earlier;
}

} // namespace plat
