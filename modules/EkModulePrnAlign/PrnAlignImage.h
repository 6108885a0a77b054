#pragma once
// The implementation object of the alignment-file module: the decoded align
// file, the placed items and rasters of the built image, its head and file
// information, and the caller's variables and colour map. Built without the
// module glue, so that the build can be driven directly.

#include "AlignFile.h"
#include "PrnAlignFile.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct PrnAlignFile::sImp {
    sAlignFile alignFile;
    PrnFileInfo info;
    tagMTPrintJobProperty head{};
    std::map<std::string, std::string> builtinTexts;
    std::map<std::string, std::string> variables;
    std::map<int, int> colorMap; // output colour id -> align-file colour id

    // Builds the image from fileName with its extension replaced by ".eka".
    bool InitAlignFile(const std::string& fileName);

    // Line lineNo = row * Colors + colour of the image (rows from the top).
    bool ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line, bool mirror);
    // The Colors lines of stream row `row`, that is image row Height - 1 - row.
    bool ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines, bool mirror);
    // Stream line lineNo: colour lineNo mod Colors of stream row lineNo div Colors.
    bool ReadStreamLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line, bool mirror);

    bool GetLineInfo(std::uint64_t row, PrnLineInfo& lineInfo) const;
    bool SaveFile(const std::string& filePath);
    bool GetImageStats();
    bool GetPreviewFile(std::string& filePath);

    // A built image: a file name and at least one placed item.
    bool HasImage() const;

private:
    // The bytes that `item` ORs into image row `row` of a line of
    // bytesPerLine bytes: *count bytes of *bytes from byte *offset on. False
    // when the item draws nothing on that row. The composer and the dot
    // count place items by this one rule.
    bool ItemBytes(const sAlignFile::sItem& item, std::int64_t row, std::int64_t bytesPerLine,
                   const std::uint8_t** bytes, std::size_t* offset, std::size_t* count) const;
    // Counts the dots of the placed items into info.colorsDots, composing
    // only the bytes that items cover: blank rows and bytes cost nothing.
    void CountItemDots();
    bool Build(const std::string& fileName, const std::string& text);
    std::string TextToPrint(const sAlignFile::sFont& font, int outputColor, class FormulaParser& parser);
};

namespace prnalign {

// The line with its bytes in reverse order and, in each byte, the four
// two-bit fields in reverse order.
void MirrorLine(std::vector<std::uint8_t>& line);

// Rounds halves away from zero; false for a value an int32 cannot hold.
bool RoundToInt32(double value, std::int32_t* out);

// The leading decimal integer of a text (0 without digits), saturated.
std::int64_t LeadingInteger(const std::string& text);

} // namespace prnalign
