/*
 * Converts align files between JSON text and structs, and reads the binary raster files and checks
 * the relative names that go with them. Decoding parses the whole text into a tree, then one
 * decoder per record type copies values out of it; faults in the text or its records are thrown as
 * AlignFileError. The per-colour arrays are no part of the decoded struct: ParseColorItems takes
 * them from the tree, and WriteAlignFile gets them as a separate argument. The raster reader
 * reports its faults by return code instead of throwing.
 */
#include "AlignFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <limits>

namespace alignfile {
namespace {

using json = nlohmann::json;

constexpr const char* kRootRecord = "sAlignFile";
constexpr const char* kHeaderRecord = "sAlignFile::sHeader";
constexpr const char* kDpiRecord = "sAlignFile::sDPI";
constexpr const char* kVariableRecord = "sAlignFile::sVariable";
constexpr const char* kPassRecord = "sAlignFile::sPass";
constexpr const char* kHeadRecord = "sAlignFile::sHead";
constexpr const char* kFontRecord = "sAlignFile::sFont";

[[noreturn]] void notA(const char* record)
{
    throw AlignFileError(fmt::format("Not a {}", record));
}

[[noreturn]] void wrongType(const char* record, const char* member, const char* what)
{
    throw AlignFileError(fmt::format("{}: '{}' is not {}", record, member, what));
}

const json& objectOf(const json& j, const char* record)
{
    if (!j.is_object())
        notA(record);
    return j;
}

// Accepts whole numbers that fit into 32 bits and leaves *out alone otherwise. 3000000000 fails
// because it is above 2147483647, and 5.0 fails because the parser stores it as a floating-point
// number.
bool toInt32(const json& v, std::int32_t* out)
{
    // This test has to come first: is_number_integer is true for unsigned values too, and reading
    // a very large one as signed 64-bit could turn it negative and let it pass the range check.
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return false;
        *out = static_cast<std::int32_t>(u);
        return true;
    }
    if (v.is_number_integer()) {
        const auto s = v.get<std::int64_t>();
        if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
            return false;
        *out = static_cast<std::int32_t>(s);
        return true;
    }
    return false;
}

// Reads one member; a missing required member fails the record with its
// own message, a present member of the wrong type names the member.
void readInt(const json& o, const char* key, bool required, const char* record, std::int32_t* out)
{
    const auto it = o.find(key);
    if (it == o.end()) {
        if (required)
            notA(record);
        return;
    }
    if (!toInt32(*it, out))
        wrongType(record, key, "a 32-bit integer");
}

void readString(const json& o, const char* key, bool required, const char* record, std::string* out)
{
    // An absent optional member leaves the value already in *out, so the struct's own default
    // stands. A JSON null counts as present and is refused as a wrong type.
    const auto it = o.find(key);
    if (it == o.end()) {
        if (required)
            notA(record);
        return;
    }
    if (!it->is_string())
        wrongType(record, key, "a string");
    *out = it->get<std::string>();
}

void readBool(const json& o, const char* key, const char* record, bool* out)
{
    const auto it = o.find(key);
    if (it == o.end())
        return;
    if (!it->is_boolean())
        wrongType(record, key, "a boolean");
    *out = it->get<bool>();
}

// An optional member that must be an object or array when present.
const json* optionalMember(const json& o, const char* key, const char* record, bool wantArray)
{
    const auto it = o.find(key);
    if (it == o.end())
        return nullptr;
    // The expected kind is chosen by wantArray. The pointer returned below leads into the caller's
    // tree and is valid only while that tree lives unchanged.
    if (wantArray ? !it->is_array() : !it->is_object())
        wrongType(record, key, wantArray ? "an array" : "an object");
    return &*it;
}

sAlignFile::sDPI decodeDpi(const json& j)
{
    const json& o = objectOf(j, kDpiRecord);
    // Both members are looked for before either is read, so a record with a text in X and no Y is
    // reported as no such record, not as a wrong type.
    if (!o.contains("X") || !o.contains("Y"))
        notA(kDpiRecord);
    sAlignFile::sDPI d;
    readInt(o, "X", true, kDpiRecord, &d.X);
    readInt(o, "Y", true, kDpiRecord, &d.Y);
    return d;
}

sAlignFile::sFont decodeFont(const json& j)
{
    const json& o = objectOf(j, kFontRecord);
    sAlignFile::sFont f;
    // ColorId is the one member a font must have; the others keep their defaults when absent.
    readInt(o, "ColorId", true, kFontRecord, &f.ColorId);
    readString(o, "Left", false, kFontRecord, &f.Left);
    readString(o, "Top", false, kFontRecord, &f.Top);
    readInt(o, "XPos", false, kFontRecord, &f.XPos);
    readInt(o, "YPos", false, kFontRecord, &f.YPos);
    readInt(o, "FontSize", false, kFontRecord, &f.FontSize);
    readString(o, "Type", false, kFontRecord, &f.Type);
    readString(o, "FontText", false, kFontRecord, &f.FontText);
    return f;
}

sAlignFile::sHeader decodeHeader(const json& j)
{
    const json& o = objectOf(j, kHeaderRecord);
    // Missing members are reported ahead of wrong types. The check also covers DirStep, which is
    // fetched with at() below; without it a missing DirStep would surface as the JSON library's
    // exception, not as AlignFileError.
    for (const char* key : {"Width", "Height", "XDPI", "YDPI", "Count", "PatternType", "DirStep"})
        if (!o.contains(key))
            notA(kHeaderRecord);
    sAlignFile::sHeader h;
    readInt(o, "Width", true, kHeaderRecord, &h.Width);
    readInt(o, "Height", true, kHeaderRecord, &h.Height);
    readInt(o, "XDPI", true, kHeaderRecord, &h.XDPI);
    readInt(o, "YDPI", true, kHeaderRecord, &h.YDPI);
    readInt(o, "Count", true, kHeaderRecord, &h.Count);
    readInt(o, "PatternType", true, kHeaderRecord, &h.PatternType);

    const json& dirStep = o.at("DirStep");
    if (!dirStep.is_array())
        wrongType(kHeaderRecord, "DirStep", "an array of arrays of integers");
    // Rows may be empty or differ in length: [[1,2],[3]] becomes one row of two values and one row
    // of one. A single value that is no 32-bit integer fails the whole header.
    for (const json& row : dirStep) {
        if (!row.is_array())
            wrongType(kHeaderRecord, "DirStep", "an array of arrays of integers");
        std::vector<std::int32_t> values;
        values.reserve(row.size());
        for (const json& v : row) {
            std::int32_t n = 0;
            if (!toInt32(v, &n))
                wrongType(kHeaderRecord, "DirStep", "an array of arrays of integers");
            values.push_back(n);
        }
        h.DirStep.push_back(std::move(values));
    }

    // The DPI object itself may be absent, but each entry in it must be a complete record; one bad
    // entry fails the header.
    if (const json* dpi = optionalMember(o, "DPI", kHeaderRecord, false))
        for (const auto& [name, value] : dpi->items())
            h.DPI[name] = decodeDpi(value);
    if (const json* fonts = optionalMember(o, "Font", kHeaderRecord, true))
        for (const json& f : *fonts)
            h.Font.push_back(decodeFont(f));
    readInt(o, "OneHeadColor", false, kHeaderRecord, &h.OneHeadColor);
    readInt(o, "Bits", false, kHeaderRecord, &h.Bits);
    readBool(o, "MirrorX", kHeaderRecord, &h.MirrorX);
    readString(o, "ResourcesDir", false, kHeaderRecord, &h.ResourcesDir);
    readString(o, "ResourcesBaseDir", false, kHeaderRecord, &h.ResourcesBaseDir);
    readString(o, "PrintWidth", false, kHeaderRecord, &h.PrintWidth);
    return h;
}

sAlignFile::sVariable decodeVariable(const json& j)
{
    const json& o = objectOf(j, kVariableRecord);
    if (!o.contains("Type") || !o.contains("Value"))
        notA(kVariableRecord);
    sAlignFile::sVariable v;
    readString(o, "Type", true, kVariableRecord, &v.Type);
    readString(o, "Value", true, kVariableRecord, &v.Value);
    return v;
}

sAlignFile::sPass decodePass(const json& j)
{
    const json& o = objectOf(j, kPassRecord);
    if (!o.contains("Dir") || !o.contains("Step"))
        notA(kPassRecord);
    sAlignFile::sPass p;
    readString(o, "Dir", true, kPassRecord, &p.Dir);
    readString(o, "Step", true, kPassRecord, &p.Step);
    return p;
}

sAlignFile::sHead decodeHead(const json& j)
{
    const json& o = objectOf(j, kHeadRecord);
    sAlignFile::sHead h;
    readString(o, "Title", false, kHeadRecord, &h.Title);
    // Unlike the file's own variables, which are records with Type and Value, a head's variables
    // are plain strings by name.
    if (const json* vars = optionalMember(o, "Variables", kHeadRecord, false)) {
        for (const auto& [name, value] : vars->items()) {
            if (!value.is_string())
                wrongType(kHeadRecord, "Variables", "an object of strings");
            h.Variables[name] = value.get<std::string>();
        }
    }
    return h;
}

bool isSeparator(char c)
{
    return c == '/' || c == '\\';
}

} // namespace

json ParseTree(const std::string& text)
{
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        // The library's message is kept but its exception type is replaced, so callers handle
        // malformed text and bad records with the same catch.
        throw AlignFileError(e.what());
    }
}

sAlignFile DecodeAlignFile(const std::string& text)
{
    const json root = ParseTree(text);
    if (!root.is_object() || !root.contains("Header"))
        notA(kRootRecord);
    sAlignFile file;
    // The header is decoded first, so its faults are reported before those of any other member.
    // Members that are not named here, the colour arrays among them, are ignored without an error.
    file.Header = decodeHeader(root.at("Header"));
    readString(root, "App", false, kRootRecord, &file.App);
    readString(root, "Version", false, kRootRecord, &file.Version);
    readString(root, "SaveTime", false, kRootRecord, &file.SaveTime);
    if (const json* vars = optionalMember(root, "Variables", kRootRecord, false))
        for (const auto& [name, value] : vars->items())
            file.Variables[name] = decodeVariable(value);
    // Passes and heads keep the order of their arrays, whereas the variables above are stored by
    // name.
    if (const json* passes = optionalMember(root, "Passes", kRootRecord, true))
        for (const json& p : *passes)
            file.Passes.push_back(decodePass(p));
    if (const json* heads = optionalMember(root, "Heads", kRootRecord, true))
        for (const json& h : *heads)
            file.Heads.push_back(decodeHead(h));
    return file;
}

// Looks up the array named after the colour, "C3" for colour 3. False means there is no such
// member and *items is unchanged; an empty array returns true with an empty list. A member of
// another type throws.
bool ParseColorItems(const json& root, std::int32_t colorId, std::vector<ColorItem>* items)
{
    const std::string name = fmt::format("C{}", colorId);
    if (!root.is_object())
        return false;
    const auto it = root.find(name);
    if (it == root.end())
        return false;
    if (!it->is_array())
        throw AlignFileError(fmt::format("'{}' is not an array", name));
    const std::string record = fmt::format("{} item", name);
    // The old content goes only once the array has been found. When a later entry throws, the list
    // holds the entries decoded before it.
    items->clear();
    items->reserve(it->size());
    for (const json& entry : *it) {
        if (!entry.is_object() || !entry.contains("X") || !entry.contains("Y") || !entry.contains("ripFile"))
            notA(record.c_str());
        ColorItem item;
        readInt(entry, "X", true, record.c_str(), &item.X);
        readInt(entry, "Y", true, record.c_str(), &item.Y);
        readString(entry, "ripFile", true, record.c_str(), &item.ripFile);
        // Left decides whether an item has formulas. With Left present, Top is required as well; a
        // Top without Left is not read.
        if (entry.contains("Left")) {
            item.hasFormulas = true;
            readString(entry, "Left", true, record.c_str(), &item.Left);
            readString(entry, "Top", true, record.c_str(), &item.Top);
        }
        items->push_back(std::move(item));
    }
    return true;
}

// Writes every struct member, defaults included. ordered_json keeps members in the order of
// insertion, so the order of the assignments here is the order in the text.
std::string WriteAlignFile(const sAlignFile& file, const json* colorArrays)
{
    using ojson = nlohmann::ordered_json;
    const sAlignFile::sHeader& h = file.Header;
    ojson header;
    header["Width"] = h.Width;
    header["Height"] = h.Height;
    header["XDPI"] = h.XDPI;
    header["YDPI"] = h.YDPI;
    header["Count"] = h.Count;
    header["PatternType"] = h.PatternType;
    header["DirStep"] = h.DirStep;
    ojson dpi = ojson::object();
    // A braced list of name and value pairs becomes a JSON object, here {"X": ..., "Y": ...} under
    // the entry's name.
    for (const auto& [name, d] : h.DPI)
        dpi[name] = ojson{{"X", d.X}, {"Y", d.Y}};
    header["DPI"] = dpi;
    ojson fonts = ojson::array();
    for (const sAlignFile::sFont& f : h.Font)
        fonts.push_back(ojson{{"ColorId", f.ColorId}, {"Left", f.Left}, {"Top", f.Top},
                              {"XPos", f.XPos}, {"YPos", f.YPos}, {"FontSize", f.FontSize},
                              {"Type", f.Type}, {"FontText", f.FontText}});
    header["Font"] = fonts;
    header["OneHeadColor"] = h.OneHeadColor;
    header["Bits"] = h.Bits;
    header["MirrorX"] = h.MirrorX;
    header["ResourcesDir"] = h.ResourcesDir;
    header["ResourcesBaseDir"] = h.ResourcesBaseDir;
    header["PrintWidth"] = h.PrintWidth;

    ojson root;
    root["Header"] = header;
    root["App"] = file.App;
    root["Version"] = file.Version;
    root["SaveTime"] = file.SaveTime;
    ojson vars = ojson::object();
    for (const auto& [name, v] : file.Variables)
        vars[name] = ojson{{"Type", v.Type}, {"Value", v.Value}};
    root["Variables"] = vars;
    ojson passes = ojson::array();
    for (const sAlignFile::sPass& p : file.Passes)
        passes.push_back(ojson{{"Dir", p.Dir}, {"Step", p.Step}});
    root["Passes"] = passes;
    ojson heads = ojson::array();
    for (const sAlignFile::sHead& hd : file.Heads) {
        ojson hv = ojson::object();
        for (const auto& [name, value] : hd.Variables)
            hv[name] = value;
        heads.push_back(ojson{{"Title", hd.Title}, {"Variables", hv}});
    }
    root["Heads"] = heads;
    // Added last, so an entry whose name is already in the root, such as "Heads", replaces what
    // was written above. Anything but an object is skipped.
    if (colorArrays != nullptr && colorArrays->is_object())
        for (const auto& [name, value] : colorArrays->items())
            root[name] = ojson::parse(value.dump());
    // Indents by two spaces per level. A string that is not valid UTF-8 makes dump throw the
    // library's own exception, not AlignFileError.
    return root.dump(2);
}

// Swaps the part after the last dot of the file name, or appends when there is none. The extension
// is used as given, so it has to bring its own dot: "a/b.prn" with ".txt" gives "a/b.txt".
std::string ReplaceExtension(const std::string& name, const std::string& extension)
{
    std::size_t start = 0;
    for (std::size_t k = name.size(); k > 0; --k) {
        if (isSeparator(name[k - 1])) {
            start = k;
            break;
        }
    }
    const std::size_t dot = name.rfind('.');
    // A dot in a folder name or at the very start of the file name begins no extension. In "a.b/c"
    // the dot is at 1 and the name starts at 4, so the result is "a.b/c" plus the extension;
    // "a/.b" has both at 2 and is extended too.
    if (dot == std::string::npos || dot <= start)
        return name + extension;
    return name.substr(0, dot) + extension;
}

SnippetError ReadSnippet(const std::string& path, sAlignFile::sRaster* raster, std::int32_t* failedLine)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return SnippetError::OpenFailed;
    in.seekg(0, std::ios::end);
    // The size is needed below to check the head's line count against the file; tellg gives -1
    // when the seek failed, which the next test catches.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size < 0 || !in)
        return SnippetError::OpenFailed;

    tagMTPrintJobProperty head{};
    // The head is copied byte for byte, so the file must match the struct's layout and the
    // machine's byte order. A file shorter than the head counts as a bad head.
    if (!in.read(reinterpret_cast<char*>(&head), sizeof head) || !ekprn::IsPlainSignature(head.Signature))
        return SnippetError::BadHead;
    // The geometry comes from the file: a negative size, or rows that hold no
    // bytes, describe no raster and would only cost memory.
    if (head.BytesPerLine < 0 || head.Height < 0 || (head.Height > 0 && head.BytesPerLine == 0))
        return SnippetError::BadHead;

    // Lines that the file cannot hold are refused before anything is
    // allocated, as the first line the read would have come up short on.
    const std::int64_t available = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(sizeof head);
    // With 250 bytes behind the head and 100 bytes per line, two lines are whole. A Height of 10
    // is then refused with *failedLine = 2, the zero-based number of the first incomplete line.
    // The test for zero avoids a division by zero for an empty raster.
    const std::int64_t wholeLines = head.BytesPerLine > 0 ? available / head.BytesPerLine : 0;
    if (head.Height > wholeLines) {
        *failedLine = static_cast<std::int32_t>(wholeLines);
        return SnippetError::ShortLine;
    }

    // *raster is first touched here, so the earlier refusals leave it as it was.
    raster->head = head;
    raster->lines.assign(static_cast<std::size_t>(head.Height),
                         std::vector<std::uint8_t>(static_cast<std::size_t>(head.BytesPerLine)));
    for (std::int32_t r = 0; r < head.Height; ++r) {
        auto& line = raster->lines[static_cast<std::size_t>(r)];
        // The read can still fail although the size was sufficient. The raster then holds the
        // lines before r, with zeros in those after it. Bytes behind the last line are not looked
        // at.
        if (!in.read(reinterpret_cast<char*>(line.data()), static_cast<std::streamsize>(line.size()))) {
            *failedLine = r;
            return SnippetError::ShortLine;
        }
    }
    return SnippetError::None;
}

// Judges the text of the name alone, without asking the file system. It refuses a leading
// separator, a colon as the second character and any ".." component; an empty name passes.
bool IsSafeRelativeName(const std::string& name)
{
    if (name.empty())
        return true;
    if (isSeparator(name[0]))
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false;
    std::size_t start = 0;
    // Walks the components between separators of either kind. "a/../b" fails at its second
    // component, while "a..b" and "..." pass because only a component of exactly two dots counts.
    // After a trailing separator start equals the size, which gives one last empty component.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace alignfile
