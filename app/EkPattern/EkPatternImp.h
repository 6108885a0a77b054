#pragma once
// What the alignment pattern generators share: their abstract base, the
// items a pattern file describes, and the steps every generator takes to
// print its raster through a print process.
#include "EkPrintJobProperty.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class EkPrintPro;

// One generator serves one print: DrawPattern reads the file, rasterises the
// pattern and prints it, returning only when the print process has ended.
class EkPatternImp {
public:
    virtual bool DrawPattern(const QString& file, unsigned int patternType, unsigned char flatbed) = 0;
    virtual ~EkPatternImp() {}
};

// A label of the pattern; positions in pixels and rows of the pattern.
struct PatternTextItem {
    uint32_t colorId = 0;
    uint32_t xPos = 0;
    uint32_t yPos = 0;
    uint32_t fontSize = 0;
    std::string text;
};

// A row of dots, repeated downwards.
struct PatternDotLine {
    int32_t x = 0;
    int32_t y = 0;
    int32_t lineLen = 0;
    int32_t lineSpace = 0;
    int32_t vRepeat = 0;
    int32_t vSpace = 0;
    int32_t headNum = 0;
    int32_t colorNum = 0;
    int32_t dotType = 0;
};

// An SVG drawing laid over one colour from the top left corner.
struct PatternSvgItem {
    std::string path; // UTF-8, absolute
    int32_t colorId = 0;
};

namespace neb {
class CJsonObject;
}

namespace ekpattern {

// Reads "Height", "Width", "XDPI", "YDPI", "Count" and "Bits" of a pattern
// header in this order, each failure logged as the key name and " ERRO",
// then the swath directions and steps of "DirStep". `bits` receives "Bits";
// the header's Bits is left to the caller.
bool ReadPatternHeader(const neb::CJsonObject& header, EkMTPrintJobProperty& out, int32_t& bits,
                       std::vector<bool>& stepDirs, std::vector<int32_t>& stepDots);

// Reads the whole file into `out`; false when it does not open.
bool ReadWholeFile(const std::string& localPath, std::string& out);

// 2-bit pixel values of the dot types 0, 1 and 2 (large, middle, small);
// 0 for any other type.
uint8_t DotValue(int32_t dotType);

// ORs a 2-bit value into pixel x of a line of `lineBytes` bytes; a pixel
// outside the line is skipped.
void OrPixel(uint8_t* line, uint32_t lineBytes, int64_t x, uint8_t value);

// The byte with its four 2-bit pixels in reverse order.
uint8_t MirrorPixels(uint8_t byte);

// A planes' worth of pattern must stay within what one allocation and the
// pass/format library's 32-bit line sizes can carry.
bool PlaneSizeFits(uint64_t bytesPerLine, uint64_t height);
// The whole raster of a pattern held in memory at once: its planes together
// stay below kMaxPatternBytes (1 GiB, far above any real pattern).
constexpr uint64_t kMaxPatternBytes = uint64_t(1) << 30;
bool PatternSizeFits(uint64_t bytesPerLine, uint64_t height, uint64_t colors);

// Tells the operator, in a box that a pattern's worker posts, that the
// pattern was not printed because another job holds the print engine (a
// file print, or a RIP connection, even one that sends nothing yet).
void TellEngineHeld();

// Makes a print process, hands it the header and the pattern description
// and starts it as a pattern print. Null, with "InitProgress ERRO" logged
// when the process did not start, when nothing may be fed; the operator is
// told when another job holds the engine. A print process
// that already runs is left alone: its header, its job base property and
// its pattern state are not touched.
std::unique_ptr<EkPrintPro> StartPatternPrint(const EkMTPrintJobProperty& header, const std::vector<bool>& stepDirs,
                                              const std::vector<int32_t>& stepDots, uint32_t patternType,
                                              uint8_t flatbed);

// Copies one input line into the next buffer the pass/format library hands
// out, asking again until it gives one. False, with nothing copied, once the
// command sender's abort flag is set: a board thread that ended early (a
// failed send, job creation or print start, a value the job cannot print)
// sets it and takes no more swaths, so no buffer would ever come free. The
// caller then feeds nothing more and ends its print process.
bool FeedLine(const uint8_t* bytes, uint32_t size);

// The local time as "%Y-%m-%d %H:%M:%S".
std::string NowText();

} // namespace ekpattern
