#pragma once
// Align files (".eka"): the JSON description of one alignment test print.
// The records below mirror the document member by member; decoding checks
// every member it reads and names the record that failed. The per-colour
// item arrays ("C0", "C1", ...) have no record: the build reads them from
// the generic tree (ParseColorItems).

#include "EkModule/IPrnStream.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

// A record that did not decode; what() is the text the build logs.
class AlignFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct sAlignFile {
    struct sDPI {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        bool operator==(const sDPI& o) const { return X == o.X && Y == o.Y; }
    };

    struct sVariable {
        std::string Type;
        std::string Value;
        bool operator==(const sVariable& o) const { return Type == o.Type && Value == o.Value; }
    };

    struct sPass {
        std::string Dir;
        std::string Step;
        bool operator==(const sPass& o) const { return Dir == o.Dir && Step == o.Step; }
    };

    struct sHead {
        std::string Title;
        std::map<std::string, std::string> Variables;
        bool operator==(const sHead& o) const { return Title == o.Title && Variables == o.Variables; }
    };

    struct sFont {
        std::int32_t ColorId = 0;
        std::string Left;
        std::string Top;
        std::int32_t XPos = 0;
        std::int32_t YPos = 0;
        std::int32_t FontSize = 0;
        std::string Type;
        std::string FontText;
        bool operator==(const sFont& o) const
        {
            return ColorId == o.ColorId && Left == o.Left && Top == o.Top && XPos == o.XPos && YPos == o.YPos &&
                   FontSize == o.FontSize && Type == o.Type && FontText == o.FontText;
        }
    };

    struct sHeader {
        std::int32_t Width = 0;
        std::int32_t Height = 0;
        std::int32_t XDPI = 0;
        std::int32_t YDPI = 0;
        std::int32_t Count = 0;
        std::int32_t PatternType = 0;
        std::vector<std::vector<std::int32_t>> DirStep;
        std::map<std::string, sDPI> DPI; // ascending by name: the order of the resolution search
        std::vector<sFont> Font;
        std::int32_t OneHeadColor = 0;
        std::int32_t Bits = 0;
        bool MirrorX = false;
        std::string ResourcesDir;
        std::string ResourcesBaseDir;
        std::string PrintWidth;
        bool operator==(const sHeader& o) const
        {
            return Width == o.Width && Height == o.Height && XDPI == o.XDPI && YDPI == o.YDPI && Count == o.Count &&
                   PatternType == o.PatternType && DirStep == o.DirStep && DPI == o.DPI && Font == o.Font &&
                   OneHeadColor == o.OneHeadColor && Bits == o.Bits && MirrorX == o.MirrorX &&
                   ResourcesDir == o.ResourcesDir && ResourcesBaseDir == o.ResourcesBaseDir &&
                   PrintWidth == o.PrintWidth;
        }
    };

    // One placed raster (built in memory, not part of the file).
    struct sItem {
        std::int32_t X = 0;
        std::int32_t Y = 0;
        std::int32_t Height = 0;
        std::string Left;
        std::string Top;
        std::string ripFile;
    };

    // One raster: a snippet file or a rendered text.
    struct sRaster {
        tagMTPrintJobProperty head{};
        std::vector<std::vector<std::uint8_t>> lines;
    };

    sHeader Header;
    std::string App;
    std::string Version;
    std::string SaveTime;
    std::map<std::string, sVariable> Variables;
    std::vector<sPass> Passes;
    std::vector<sHead> Heads;

    // In memory only: placed items per output colour, rasters by name.
    std::map<std::int32_t, std::vector<sItem>> Items;
    std::map<std::string, sRaster> Rasters;

    // The file's records only.
    bool operator==(const sAlignFile& o) const
    {
        return Header == o.Header && App == o.App && Version == o.Version && SaveTime == o.SaveTime &&
               Variables == o.Variables && Passes == o.Passes && Heads == o.Heads;
    }
};

namespace alignfile {

// One entry of a "C<n>" array as the file gives it.
struct ColorItem {
    std::int32_t X = 0;
    std::int32_t Y = 0;
    std::string ripFile;
    bool hasFormulas = false; // "Left" was present (and so "Top")
    std::string Left;
    std::string Top;
};

// Decodes the records of an align file's text. Throws AlignFileError
// (a missing or mistyped member, a JSON syntax error).
sAlignFile DecodeAlignFile(const std::string& text);

// Parses the text again as a generic tree for the colour arrays. Throws
// AlignFileError on a syntax error.
nlohmann::json ParseTree(const std::string& text);

// The items of the root member "C<colorId>"; false when the root has no
// such member. Throws AlignFileError when the member is not an array or an
// entry lacks or mistypes a member.
bool ParseColorItems(const nlohmann::json& root, std::int32_t colorId, std::vector<ColorItem>* items);

// The records as JSON text (indented), every member written; `colorArrays`
// adds its members ("C0", ...) to the root.
std::string WriteAlignFile(const sAlignFile& file, const nlohmann::json* colorArrays = nullptr);

// The name with the extension of its last path component replaced by
// `extension` (appended when it has none).
std::string ReplaceExtension(const std::string& name, const std::string& extension);

// A snippet file (the module's "pra file"): the head's signature, line width
// and height checked against the file before anything is allocated.
enum class SnippetError { None, OpenFailed, BadHead, ShortLine };
SnippetError ReadSnippet(const std::string& path, sAlignFile::sRaster* raster, std::int32_t* failedLine);

// True when a name taken from a file may be joined under a resource folder:
// not absolute (no leading separator, no drive), no ".." component. Both
// slashes count as separators.
bool IsSafeRelativeName(const std::string& name);

} // namespace alignfile
