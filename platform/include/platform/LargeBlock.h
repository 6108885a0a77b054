#pragma once
// Memory for a large buffer that is filled over and over, such as a receive
// ring: backed by large pages where the system offers them, so that the
// first pass over it takes a fault per 2 MiB instead of one per 4 KiB page.
// On a virtual machine those faults cost more than the copies into the
// buffer.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace plat {

struct LargeBlockFree {
    void operator()(std::uint8_t* block) const;
};
using LargeBlock = std::unique_ptr<std::uint8_t[], LargeBlockFree>;

// At least `bytes` bytes, uninitialised; null when the memory cannot be had.
// A block smaller than a large page is an ordinary one.
LargeBlock allocateLargeBlock(std::size_t bytes);

} // namespace plat
