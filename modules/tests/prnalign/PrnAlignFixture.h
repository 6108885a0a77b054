#pragma once
// Small align files and snippet files written into a test's own folder.

#include "EkModule/IPrnStream.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace prnalignfx {

inline void WriteText(const std::string& path, const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A snippet file: a plain head with the given signature, then the rows.
inline std::string SnippetBytes(const std::vector<std::vector<std::uint8_t>>& rows,
                                std::uint32_t signature = ekprn::kPrnSignature)
{
    tagMTPrintJobProperty head{};
    head.Signature = signature;
    head.BytesPerLine = rows.empty() ? 0 : static_cast<std::int32_t>(rows[0].size());
    head.Height = static_cast<std::int32_t>(rows.size());
    head.Width = head.BytesPerLine * 4;
    head.Colors = 1;
    head.Bits = 1;
    std::string bytes(reinterpret_cast<const char*>(&head), sizeof head);
    for (const auto& r : rows)
        bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    return bytes;
}

// The pattern the build tests start from: 12 x 4 pixels, two colours, two
// bits, one resolution (720 x 600 in the folder cross/720x600), a two-row
// snippet a.pra placed in colour 0 at pixel 4, row 1, and in colour 1 at
// pixel -3, row 0 and by formula at Xmm(0)+8, ColorId+2.
inline nlohmann::json BasePattern()
{
    return nlohmann::json::parse(R"J({
      "Header": {
        "Width": 12, "Height": 4, "XDPI": 0, "YDPI": 0, "Count": 2, "PatternType": 1,
        "DirStep": [[1, 0], [5, 5]],
        "DPI": {"720x600": {"X": 720, "Y": 600}},
        "OneHeadColor": 1, "Bits": 1, "ResourcesBaseDir": "cross"
      },
      "Passes": [{"Dir": "L", "Step": "Xmm(1)"}, {"Dir": "R", "Step": ""}],
      "C0": [{"X": 4, "Y": 1, "ripFile": "a.pra"}],
      "C1": [{"X": -3, "Y": 0, "ripFile": "a.pra"},
             {"X": 0, "Y": 0, "ripFile": "a.pra", "Left": "Xmm(0)+8", "Top": "ColorId+2"}]
    })J");
}

inline const std::vector<std::vector<std::uint8_t>>& SnippetA()
{
    static const std::vector<std::vector<std::uint8_t>> rows{{0x1B, 0xFF}, {0x80, 0x01}};
    return rows;
}

} // namespace prnalignfx
