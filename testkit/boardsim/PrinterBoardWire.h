#pragma once

// What the printer board model's files share: field access by item offset and
// the layout constants of the commands they split between them.

#include "boardsim/SimFrames.h"

#include "platform/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testkit::boardwire {

constexpr std::uint16_t kUvBlockKey = 1;
constexpr std::uint16_t kUvBlockValue = 200;
constexpr std::uint16_t kUvBlockSize = 10;
constexpr std::uint8_t kInkMagic[4] = {0xFE, 0xEF, 0x62, 0x00};
constexpr std::size_t kFragmentHead = 8;

inline std::uint16_t le16(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 2 <= v.size() ? plat::loadLe16(v.data() + at) : 0;
}

inline std::uint32_t le32(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 4 <= v.size() ? plat::loadLe32(v.data() + at) : 0;
}

inline std::uint64_t le64(const std::vector<std::uint8_t>& v, std::size_t at)
{
    return at + 8 <= v.size() ? plat::loadLe(v.data() + at, 8) : 0;
}

// Item payload offset of a field given by its item offset (head included).
constexpr std::size_t at(std::size_t itemOffset)
{
    return itemOffset - simframes::kItemHeadSize;
}

inline std::string describe(const simframes::Frame& f)
{
    return "index " + std::to_string(f.header.index) + " with " + std::to_string(f.items.size()) + " items"
        + (f.items.empty() ? std::string()
                           : ", first key " + std::to_string(f.items[0].key) + " length "
                   + std::to_string(f.items[0].length));
}

} // namespace testkit::boardwire
