#pragma once
// The value that module clients exchange with the module core's value
// classes. The order of the alternatives is part of the exported layout:
// callers built against another copy of this header index it the same way.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using EkModValue = std::variant<std::monostate,                         // 0 empty
                                int,                                    // 1
                                int64_t,                                // 2
                                double,                                 // 3
                                std::vector<uint8_t>,                   // 4 bytes; numeric arrays too
                                bool,                                   // 5
                                std::string,                            // 6
                                std::vector<std::string>,               // 7
                                std::shared_ptr<std::vector<uint8_t>>,  // 8 shared buffer
                                std::shared_ptr<void>>;                 // 9 shared object (module instance)

// Type codes of the text forms (the numbering of Qt's variant type ids).
namespace EkModType {
constexpr int None = 0;
constexpr int Bool = 1;
constexpr int Int = 2;
constexpr int Int64 = 4;
constexpr int Double = 6;
constexpr int String = 10;
constexpr int StringList = 11;
constexpr int ByteArray = 12;
} // namespace EkModType
