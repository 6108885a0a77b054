#pragma once

// The natural column size of every head type the formatter knows: the bytes
// of one head's data in one output column before any alignment of the
// caller's. It lives in a header of its own so that a program which sends
// formatted swaths can size a head's column from the same numbers without
// loading the library; the library's own head table takes its sizes from
// here too.

#include <cstdint>

namespace format {

// 0 for a number that is no head type.
constexpr int32_t NaturalColumnBytes(int64_t type) noexcept
{
    switch (type) {
    case 2: return 800;
    case 4: return 320;
    case 6: return 320;
    case 7: return 664;
    case 8: return 256;
    case 10: return 664;
    case 11: return 420;
    case 12: return 400;
    case 13: return 420;
    case 14: return 256;
    case 15: return 800;
    case 17: return 2;
    case 18: return 708;
    case 19: return 708;
    case 20: return 708;
    case 21: return 1660;
    case 22: return 664;
    case 10000: return 800;
    default: return 0;
    }
}

} // namespace format
