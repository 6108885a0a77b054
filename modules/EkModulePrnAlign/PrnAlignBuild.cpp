// Building the image of an align file: variables and formulas, the
// resolution's resource folder, the passes' steps, raster snippets and
// texts placed per output colour, and the head.

#include "FontRaster.h"
#include "PrnAlignImage.h"

#include "EkModule/EkModLog.h"
#include "EkmDict.h"
#include "FormulaParser.h"
#include "platform/SystemInfo.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

constexpr const char* kBuild = "PrnAlignFile::sImp::InitAlignFile";
// Relative to the working directory; used when "align.resource.dir" is missing or empty.
constexpr const char* kDefaultResourceRoot = "json/parttern";

#define ALIGN_LOG(...) EKMOD_LOG(::ekmodlog::WARNING, kBuild, __VA_ARGS__)

// A missing key reads the same as an empty value, and the lookup adds no entry to the map.
std::string valueOf(const std::map<std::string, std::string>& m, const std::string& key)
{
    const auto it = m.find(key);
    return it == m.end() ? std::string() : it->second;
}

// Evaluates a formula; false (with the message) on an evaluation error or
// a value that is no pixel position.
bool evalToInt(FormulaParser& parser, const std::string& formula, std::int32_t* out, std::string* err)
{
    std::string message;
    const double v = parser.TryCalc(formula, &message);
    // The message is the sign of failure; the returned number alone does not show one.
    if (!message.empty()) {
        *err = message;
        return false;
    }
    if (!prnalign::RoundToInt32(v, out)) {
        *err = fmt::format("value {} out of range", v);
        return false;
    }
    return true;
}

std::string localTimestamp()
{
    const std::time_t now = std::time(nullptr);
    return fmt::format("{:%Y-%m-%d %H:%M:%S}", fmt::localtime(now));
}

} // namespace

namespace prnalign {

// Reversing the bytes swaps groups of four dots, and the shifts then swap the dots inside each
// byte: 0x1B (levels 0 1 2 3) becomes 0xE4 (3 2 1 0). Padding dots at the end of the line move to
// its start.
void MirrorLine(std::vector<std::uint8_t>& line)
{
    std::reverse(line.begin(), line.end());
    for (std::uint8_t& byte : line)
        byte = static_cast<std::uint8_t>(((byte & 0x03) << 6) | ((byte & 0x0C) << 2) | ((byte & 0x30) >> 2) |
                                         ((byte & 0xC0) >> 6));
}

// The range is tested on the double because converting an out-of-range value to an integer is
// undefined. 12.5 gives 13 and -2.5 gives -3; on false `out` is left unchanged.
bool RoundToInt32(double value, std::int32_t* out)
{
    if (!std::isfinite(value))
        return false;
    const double r = std::round(value); // halves away from zero
    if (r < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
        r > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return false;
    *out = static_cast<std::int32_t>(r);
    return true;
}

// Stops at the first character that is no digit: "720dpi" gives 720 and "abc" gives 0. A number
// too large for 64 bits is clamped to the nearest limit.
std::int64_t LeadingInteger(const std::string& text)
{
    errno = 0;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<std::int64_t>(v);
}

} // namespace prnalign

// Finds and reads the ".eka" file that belongs to the given name, prepares the built-in texts and
// hands the text to Build. Exceptions from decoding and building end here as a log entry and
// false.
bool PrnAlignFile::sImp::InitAlignFile(const std::string& fileName)
{
    if (fileName.empty())
        return false;
    const std::string path = alignfile::ReplaceExtension(fileName, ".eka");
    std::error_code ec;
    // The error_code overload reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        ALIGN_LOG("prn align file not found '{}'", path);
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ALIGN_LOG("prn align file open failed '{}'", path);
        return false;
    }

    std::string host = plat::computerName(127);
    if (host.empty())
        host = "MachineSN";
    // Filled before Build, because TextToPrint looks a font's Type up here. Each value is stored
    // under two spellings.
    builtinTexts["TIMESTAMP"] = localTimestamp();
    builtinTexts["HARDWARE_SN"] = host;
    builtinTexts["Timestamp"] = builtinTexts["TIMESTAMP"];
    builtinTexts["MachineSN"] = host;

    try {
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Build gets the name as the caller gave it, not the ".eka" path; it ends up in
        // info.filePath.
        return Build(fileName, text);
    } catch (const AlignFileError& e) {
        ALIGN_LOG("加载校准文件失败 '{}' ({})", fileName, e.what());
    } catch (const std::exception& e) {
        ALIGN_LOG("加载校准文件失败 '{}' ({})", fileName, e.what());
    } catch (...) {
        ALIGN_LOG("加载校准文件失败 '{}' ({})", fileName, "unknown error");
    }
    return false;
}

// Works in a fixed order, since each step feeds the next: the variables fill the dictionary, the
// resolution match sets XDPI and YDPI for the parsers and picks the resource folder, then widths
// and steps are computed, items and texts are placed, and the head is written last. A false return
// or an exception part way leaves the members set so far in place.
bool PrnAlignFile::sImp::Build(const std::string& fileName, const std::string& text)
{
    // Replaces the whole record, so items and rasters of an earlier build are dropped too.
    alignFile = alignfile::DecodeAlignFile(text);
    sAlignFile::sHeader& header = alignFile.Header;
    // The colour count becomes the head's 16-bit Colors and sizes the head
    // list: a count that field cannot hold describes no image.
    if (header.Count < 0 || header.Count > 0xFFFF)
        throw AlignFileError(fmt::format("sAlignFile::sHeader: 'Count' {} is out of range", header.Count));

    // Variables: the caller's override the file's; all reach the formulas.
    variables["ColorCount"] = std::to_string(header.OneHeadColor);
    // Only the value is overridden. A variable the file knows keeps its Type, while a new one has
    // an empty Type, so TextToPrint evaluates it as a formula instead of printing its value
    // directly.
    for (const auto& [name, value] : variables)
        alignFile.Variables[name].Value = value;
    // One dictionary serves all parsers of this build; "ColorId" in it is rewritten for each
    // output colour below.
    std::shared_ptr<EkmDict> dict = EkmDict::Create("");
    if (!dict)
        return false;
    for (const auto& [name, var] : alignFile.Variables)
        dict->SetString(name.c_str(), var.Value);

    // Resolution: the caller's, matched against the resolutions the
    // resources exist for.
    const std::string xText = valueOf(variables, "print.pass.xDpi");
    const std::string yText = valueOf(variables, "print.pass.yDpi");
    // Missing text counts as 0, which the test for positive values below turns into "not found".
    const std::int64_t xDpi = xText.empty() ? 0 : prnalign::LeadingInteger(xText);
    const std::int64_t yDpi = yText.empty() ? 0 : prnalign::LeadingInteger(yText);
    std::string dpiFolder;
    std::string dpiName;
    bool found = false;
    if (xDpi > 0 && yDpi > 0) {
        for (const auto& [name, dpi] : header.DPI) {
            // Both axes must match exactly; there is no nearest choice. If two names carry the
            // same resolution, the first by name wins.
            if (dpi.X == xDpi && dpi.Y == yDpi) {
                header.XDPI = dpi.X;
                header.YDPI = dpi.Y;
                dpiName = name;
                dpiFolder = fmt::format("{}/{}", header.ResourcesBaseDir, name);
                found = true;
                break;
            }
        }
    }
    // Without a match there is no folder to read snippets from and no resolution for the formulas,
    // so the build ends.
    if (!found) {
        ALIGN_LOG("Pra dir not found");
        return false;
    }

    // A value below 2 counts as one colour per head, which also avoids a division by zero. Count 8
    // with 4 per head needs 2 heads, and there is at least one. The list is only ever extended, so
    // extra heads from the file stay.
    const std::int32_t perHead = header.OneHeadColor < 2 ? 1 : header.OneHeadColor;
    const std::size_t headCount = static_cast<std::size_t>(std::max(header.Count / perHead, 1));
    if (alignFile.Heads.size() < headCount)
        alignFile.Heads.resize(headCount);

    FormulaParser parser(dict, header.XDPI, header.YDPI);
    if (!header.PrintWidth.empty()) {
        std::string err;
        std::int32_t v = 0;
        if (!evalToInt(parser, header.PrintWidth, &v, &err))
            return false;
        // Rounded up to a multiple of four dots, which is one whole byte at two bits a dot: 1001
        // becomes 1004. The sum is done in 64 bits because v + 3 can pass the 32-bit limit.
        const std::int64_t width = (static_cast<std::int64_t>(v) + 3) / 4 * 4;
        if (width > std::numeric_limits<std::int32_t>::max())
            return false;
        header.Width = static_cast<std::int32_t>(width);
    }

    if (!alignFile.Passes.empty()) {
        // The computed steps go into DirStep[1], so both rows must exist and the second must have
        // a place for each pass.
        if (header.DirStep.size() < 2)
            header.DirStep.resize(2);
        std::vector<std::int32_t>& steps = header.DirStep[1];
        if (steps.size() < alignFile.Passes.size())
            steps.resize(alignFile.Passes.size(), 0);
        for (std::size_t j = 0; j < alignFile.Passes.size(); ++j) {
            const std::string& formula = alignFile.Passes[j].Step;
            // A pass without a formula keeps the step the file gave, or 0 where the list was
            // extended. A formula that fails keeps it as well and is logged without ending the
            // build.
            if (formula.empty())
                continue;
            std::string err;
            std::int32_t v = 0;
            if (evalToInt(parser, formula, &v, &err))
                steps[j] = v;
            else
                ALIGN_LOG("Calc step '{}', error '{}'", formula, err);
        }
    }

    std::string root = valueOf(variables, "align.resource.dir");
    if (root.empty())
        root = kDefaultResourceRoot;
    const std::string resolutionFolder = fmt::format("{}/{}/", root, dpiFolder);
    // Names from the file must stay inside the resource folder.
    const bool folderSafe =
        alignfile::IsSafeRelativeName(header.ResourcesBaseDir) && alignfile::IsSafeRelativeName(dpiName);

    // emplace leaves existing entries alone, so a mapping already present wins and the remaining
    // colours map to themselves. The key is the output colour and the value is the source colour
    // in the file.
    for (std::int32_t c = 0; c < header.Count; ++c)
        colorMap.emplace(c, c);

    // The "C<n>" arrays are not part of the decoded records, hence the second parse.
    const nlohmann::json tree = alignfile::ParseTree(text);
    for (const auto& [output, source] : colorMap) {
        std::vector<alignfile::ColorItem> entries;
        // A source colour without an array is simply empty. A malformed array throws and ends the
        // build in InitAlignFile.
        if (!alignfile::ParseColorItems(tree, source, &entries))
            continue;
        // Formulas see the output colour, not the source, so two outputs that share one source
        // array can still be placed differently.
        dict->SetValue("ColorId", static_cast<std::int32_t>(output));
        FormulaParser colorParser(dict, header.XDPI, header.YDPI);
        for (const alignfile::ColorItem& entry : entries) {
            sAlignFile::sItem item;
            item.X = entry.X;
            item.Y = entry.Y;
            item.ripFile = entry.ripFile;
            if (entry.hasFormulas) {
                item.Left = entry.Left;
                item.Top = entry.Top;
                std::int32_t x = 0, y = 0;
                std::string errX, errY;
                const bool okX = evalToInt(colorParser, entry.Left, &x, &errX);
                const bool okY = evalToInt(colorParser, entry.Top, &y, &errY);
                // Both formulas must succeed, otherwise the fixed X and Y of the entry stay; a
                // computed X is not mixed with a fixed Y.
                if (okX && okY) {
                    item.X = x;
                    item.Y = y;
                }
            }
            // Rasters are kept by name, so a snippet used by many items or colours is read once.
            if (!item.ripFile.empty() && alignFile.Rasters.count(item.ripFile) == 0) {
                const std::string snippetPath = resolutionFolder + item.ripFile;
                // Tested before the path is opened. A rejected name ends the build with the same
                // message as a missing file.
                if (!folderSafe || !alignfile::IsSafeRelativeName(item.ripFile)) {
                    ALIGN_LOG("pra file not found '{}'", snippetPath);
                    return false;
                }
                sAlignFile::sRaster raster;
                std::int32_t failedLine = 0;
                switch (alignfile::ReadSnippet(snippetPath, &raster, &failedLine)) {
                case alignfile::SnippetError::None:
                    break;
                case alignfile::SnippetError::OpenFailed:
                    ALIGN_LOG("pra file not found '{}'", snippetPath);
                    return false;
                case alignfile::SnippetError::BadHead:
                    ALIGN_LOG("read pra file head failed");
                    return false;
                case alignfile::SnippetError::ShortLine:
                    ALIGN_LOG("read pra file line ({}) failed", failedLine);
                    return false;
                }
                alignFile.Rasters.emplace(item.ripFile, std::move(raster));
            }
            const auto raster = alignFile.Rasters.find(item.ripFile);
            // An item without a snippet name gets height 0, and ItemBytes then matches no row for
            // it.
            item.Height = raster == alignFile.Rasters.end() ? 0 : raster->second.head.Height;
            alignFile.Items[output].push_back(std::move(item));
        }
    }

    // Texts: each one once per output colour that takes its colour.
    std::vector<std::pair<int, sAlignFile::sFont>> texts;
    for (const sAlignFile::sFont& font : header.Font)
        for (const auto& [output, source] : colorMap)
            if (source == font.ColorId)
                texts.emplace_back(output, font);
    for (auto& [output, font] : texts) {
        font.ColorId = output;
        dict->SetValue("ColorId", static_cast<std::int32_t>(output));
        FormulaParser textParser(dict, header.XDPI, header.YDPI);
        const std::string label = TextToPrint(font, output, textParser);
        // RenderTextRaster returns false for an empty text, which would end the whole build, so
        // such labels are skipped first.
        if (label.empty())
            continue;
        sAlignFile::sItem item;
        item.X = font.XPos;
        item.Y = font.YPos;
        item.Left = font.Left;
        item.Top = font.Top;
        // The key is made of size and text, so equal labels on several colours share one raster:
        // size 30 and "A" give "font/30/A".
        item.ripFile = fmt::format("font/{}/{}", font.FontSize, label);
        std::int32_t x = 0, y = 0;
        std::string errX, errY;
        const bool okX = evalToInt(textParser, font.Left, &x, &errX);
        const bool okY = evalToInt(textParser, font.Top, &y, &errY);
        // As with snippets, the fixed position stays unless both formulas succeed; here the
        // failure is logged, with the error of Left first.
        if (okX && okY) {
            item.X = x;
            item.Y = y;
        } else {
            ALIGN_LOG("PrnAlignFile Formula '{}', error: '{}'", label, okX ? errY : errX);
        }
        if (alignFile.Rasters.count(item.ripFile) == 0) {
            std::vector<std::uint8_t> buffer;
            std::int32_t bpl = 0, rows = 0;
            if (!RenderTextRaster(label, header.XDPI, header.YDPI, font.FontSize, buffer, &bpl, &rows))
                return false;
            sAlignFile::sRaster raster;
            // Describes the label like a one-colour snippet with two-bit dots, so that ItemBytes
            // can treat both kinds alike. The width counts the padding dots of the last byte.
            raster.head.Signature = ekprn::kPrnSignatureFyft;
            raster.head.XDPI = header.XDPI;
            raster.head.YDPI = header.YDPI;
            raster.head.BytesPerLine = bpl;
            raster.head.Height = rows;
            raster.head.Width = 4 * bpl;
            raster.head.Colors = 1;
            raster.head.Bits = 1;
            raster.lines.reserve(static_cast<std::size_t>(rows));
            for (std::int32_t r = 0; r < rows; ++r) {
                const auto first = buffer.begin() + static_cast<std::ptrdiff_t>(r) * bpl;
                raster.lines.emplace_back(first, first + bpl);
            }
            alignFile.Rasters.emplace(item.ripFile, std::move(raster));
        }
        item.Height = alignFile.Rasters.at(item.ripFile).head.Height;
        alignFile.Items[output].push_back(std::move(item));
    }

    // The head; sizes are worked out wide so that no file value can wrap.
    std::int64_t bytesPerLine = 0;
    std::int64_t width = 0;
    tagMTPrintJobProperty h{};
    h.Signature = ekprn::kPrnSignatureFyft;
    h.XDPI = header.XDPI;
    h.YDPI = header.YDPI;
    h.Height = header.Height;
    h.Colors = static_cast<std::uint16_t>(header.Count);
    // Any value but 0 selects two bits a dot. Width 1001 then takes 251 bytes and becomes 1004
    // dots; at one bit a dot it takes 126 bytes and becomes 1008.
    if (header.Bits != 0) {
        h.Bits = 1;
        bytesPerLine = (static_cast<std::int64_t>(header.Width) + 3) / 4;
        width = 4 * bytesPerLine;
    } else {
        h.Bits = 0;
        bytesPerLine = (static_cast<std::int64_t>(header.Width) + 7) / 8;
        width = 8 * bytesPerLine;
    }
    // Rounding up can carry a width near the 32-bit limit past it.
    if (width > std::numeric_limits<std::int32_t>::max())
        return false;
    h.BytesPerLine = static_cast<std::int32_t>(bytesPerLine);
    h.Width = static_cast<std::int32_t>(width);
    head = h;

    // A non-empty filePath is one of the two things HasImage asks for, so from here on the lines
    // can be read. The size stays 0.
    info = PrnFileInfo{};
    info.filePath = fileName;
    info.fileSize = 0;
    info.bytesPerLine = h.BytesPerLine;
    info.xDpi = h.XDPI;
    info.yDpi = h.YDPI;
    info.colors = h.Colors;
    info.width = h.Width;
    info.height = h.Height;
    info.bits = ekprn::IsTwoBit(h.Bits, h.BytesPerLine, h.Width) ? 1 : 0;

    // A head with a zero or negative measure describes no image; otherwise the result of the
    // statistics decides the build.
    if (h.BytesPerLine > 0 && h.Width > 0 && h.Height > 0 && h.XDPI > 0 && h.YDPI > 0 && h.Colors != 0)
        return GetImageStats();
    return false;
}

// Chooses the label by the font's Type. For "VARIABLE" the variables of the output colour's head
// come first, then a file variable of type "TEXT", then the name evaluated as a formula. Other
// types name a built-in text.
std::string PrnAlignFile::sImp::TextToPrint(const sAlignFile::sFont& font, int outputColor, FormulaParser& parser)
{
    if (font.Type.empty() || font.Type == "TEXT")
        return font.FontText;
    if (font.Type == "VARIABLE") {
        const std::string& name = font.FontText;
        const std::int32_t perHead = alignFile.Header.OneHeadColor < 2 ? 1 : alignFile.Header.OneHeadColor;
        // Colours are grouped by head in order: with 4 per head, output colour 5 belongs to head
        // 1.
        const std::size_t headIndex = static_cast<std::size_t>(outputColor / perHead);
        if (outputColor >= 0 && headIndex < alignFile.Heads.size()) {
            const auto& headVars = alignFile.Heads[headIndex].Variables;
            const auto it = headVars.find(name);
            if (it != headVars.end())
                return it->second;
        }
        const auto var = alignFile.Variables.find(name);
        // A variable of another type falls through to the parser, where its name is the formula.
        if (var != alignFile.Variables.end() && var->second.Type == "TEXT")
            return var->second.Value;
        std::string err;
        const double v = parser.TryCalc(name, &err);
        if (err.empty())
            return fmt::format("{}", v);
        ALIGN_LOG("PrnAlignFile Formula '{}', error: '{}'", name, err);
        // A name that cannot be evaluated is printed itself, so the label still appears.
        return name;
    }
    const auto builtin = builtinTexts.find(font.Type);
    if (builtin != builtinTexts.end())
        return builtin->second;
    ALIGN_LOG("Align File Font Type '{}', '{}' not found", font.Type, font.FontText);
    return font.FontText;
}

// Needs a finished head, shown by the file path, and at least one placed item. Without them the
// line readers return false.
bool PrnAlignFile::sImp::HasImage() const
{
    if (info.filePath.empty())
        return false;
    for (const auto& [color, items] : alignFile.Items)
        if (!items.empty())
            return true;
    return false;
}

bool PrnAlignFile::sImp::ReadLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line, bool mirror)
{
    if (!HasImage())
        return false;
    const std::int64_t bytesPerLine = std::max<std::int64_t>(head.BytesPerLine, 0);
    // Starts blank at full length, so each early return below hands back a valid zero line.
    line.assign(static_cast<std::size_t>(bytesPerLine), 0);
    const std::uint64_t colors = head.Colors;
    const std::uint64_t height = static_cast<std::uint64_t>(std::max<std::int32_t>(head.Height, 0));
    if (colors == 0 || lineNo >= colors * height)
        return true;
    const auto row = static_cast<std::int64_t>(lineNo / colors);
    const auto color = static_cast<std::int32_t>(lineNo % colors);
    const auto items = alignFile.Items.find(color);
    if (items == alignFile.Items.end())
        return true;

    bool contributed = false;
    for (const sAlignFile::sItem& item : items->second) {
        const std::uint8_t* src = nullptr;
        std::size_t offset = 0, n = 0;
        if (!ItemBytes(item, row, bytesPerLine, &src, &offset, &n))
            continue;
        // Items are ORed together, so where two overlap neither erases the other.
        for (std::size_t k = 0; k < n; ++k)
            line[offset + k] |= src[k];
        contributed = true;
    }
    // A line no item touched is all zero, and mirroring would not change it.
    if (mirror && contributed)
        prnalign::MirrorLine(line);
    return true;
}

// Finds the bytes one item adds to an image row: the source pointer, the byte offset in the line
// and the count, cut at the line's end. The pointer leads into Rasters and holds as long as that
// entry is not changed.
bool PrnAlignFile::sImp::ItemBytes(const sAlignFile::sItem& item, std::int64_t row, std::int64_t bytesPerLine,
                                   const std::uint8_t** bytes, std::size_t* offset, std::size_t* count) const
{
    // The end row is excluded: Y 10 with height 5 covers rows 10 to 14. The sum is widened so that
    // it cannot overflow.
    if (row < item.Y || row >= static_cast<std::int64_t>(item.Y) + item.Height)
        return false;
    const auto raster = alignFile.Rasters.find(item.ripFile);
    if (raster == alignFile.Rasters.end())
        return false;
    // Items sit on byte boundaries; one that starts left of or past the
    // line is not drawn.
    const std::int64_t at = item.X / 4;
    // X counts dots and four fill a byte, so X 10 gives byte 2 and the item starts at dot 8.
    if (at < 0 || at >= bytesPerLine)
        return false;
    const auto sourceRow = static_cast<std::uint64_t>(row - item.Y);
    // Height comes from the raster's head, so the row is also checked against the lines actually
    // held.
    if (sourceRow >= raster->second.lines.size())
        return false;
    const std::vector<std::uint8_t>& src = raster->second.lines[sourceRow];
    *bytes = src.data();
    *offset = static_cast<std::size_t>(at);
    *count = std::min<std::size_t>(src.size(), static_cast<std::size_t>(bytesPerLine - at));
    return true;
}

// Gives all colours of one stream row, one line per colour. Stream rows count from the image's
// bottom, so with height 100 row 0 reads image row 99.
bool PrnAlignFile::sImp::ReadColorsLine(std::uint64_t row, std::vector<std::vector<std::uint8_t>>& lines,
                                        bool mirror)
{
    if (!HasImage())
        return false;
    const std::uint64_t colors = head.Colors;
    const std::uint64_t height = static_cast<std::uint64_t>(std::max<std::int32_t>(head.Height, 0));
    lines.assign(colors, {});
    // Past the end: zero lines, which the composer gives for any line
    // number past the image.
    const std::uint64_t imageRow = row < height ? height - 1 - row : height;
    for (std::uint64_t c = 0; c < colors; ++c)
        if (!ReadLine(imageRow * colors + c, lines[c], mirror))
            return false;
    return true;
}

bool PrnAlignFile::sImp::ReadStreamLine(std::uint64_t lineNo, std::vector<std::uint8_t>& line, bool mirror)
{
    if (!HasImage())
        return false;
    const std::uint64_t colors = head.Colors;
    const std::uint64_t height = static_cast<std::uint64_t>(std::max<std::int32_t>(head.Height, 0));
    // Avoids the division by zero below; ReadLine then gives a zero line.
    if (colors == 0)
        return ReadLine(0, line, mirror);
    const std::uint64_t row = lineNo / colors;
    const std::uint64_t imageRow = row < height ? height - 1 - row : height;
    return ReadLine(imageRow * colors + lineNo % colors, line, mirror);
}

bool PrnAlignFile::sImp::GetLineInfo(std::uint64_t row, PrnLineInfo& lineInfo) const
{
    lineInfo.colorLineNo = row;
    lineInfo.totalCopy = 1;
    const std::int64_t height = head.Height;
    // The last row already counts as finished: with height 100, row 98 reports 0.98 and row 99
    // reports 1. The signed test also sends row numbers too large for 64 signed bits to the
    // finished branch.
    if (static_cast<std::int64_t>(row) >= 0 && static_cast<std::int64_t>(row) + 1 < height) {
        const std::int64_t infoHeight = std::max<std::int64_t>(info.height, 1);
        lineInfo.totalProgress = static_cast<double>(row) / static_cast<double>(std::max<std::int64_t>(height, 1));
        // Build gives `info` and `head` the same height, and with that the copy number is 0 until
        // the last row, where it becomes 1.
        lineInfo.currCopy = static_cast<std::int32_t>(static_cast<std::int64_t>(row) / infoHeight);
        lineInfo.currProgress =
            static_cast<double>(static_cast<std::int64_t>(row) % infoHeight) / static_cast<double>(infoHeight);
    } else {
        lineInfo.currCopy = 1;
        lineInfo.currProgress = 1;
        lineInfo.totalProgress = 1;
    }
    return true;
}

// Writes the head and then every row's colour lines, unmirrored. An existing file is truncated at
// once, and any later failure removes it, so no partial file remains under the name.
bool PrnAlignFile::sImp::SaveFile(const std::string& filePath)
{
    std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    // The head goes out as it lies in memory, so the file carries the struct's layout and byte
    // order.
    bool ok = static_cast<bool>(out.write(reinterpret_cast<const char*>(&head), sizeof head));
    std::vector<std::vector<std::uint8_t>> lines;
    const std::int32_t height = std::max<std::int32_t>(head.Height, 0);
    // Stream row 0 is the image's bottom row: the file's first line too.
    for (std::int32_t row = 0; ok && row < height; ++row) {
        ok = ReadColorsLine(static_cast<std::uint64_t>(row), lines, false);
        for (std::size_t c = 0; ok && c < lines.size(); ++c)
            ok = static_cast<bool>(
                out.write(reinterpret_cast<const char*>(lines[c].data()), static_cast<std::streamsize>(lines[c].size())));
    }
    if (ok) {
        // Buffered data may reach the disk only on closing, so a write error such as a full disk
        // can first show here.
        out.close();
        ok = !out.fail();
    }
    if (!ok) {
        out.close();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing; the result is false either
        // way.
        std::filesystem::remove(filePath, ec);
        return false;
    }
    return true;
}
