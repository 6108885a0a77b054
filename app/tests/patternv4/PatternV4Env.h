#pragma once
// Surroundings of a print of a newer align file: the print process's test
// folder (board check off, the recording pass/format library bound), the
// module libraries of the program folder linked into that working folder
// (the job scans "." for modules, as the program does in its own folder),
// small align files, and the alignment-file module driven directly, by raw
// dictionary calls, as the reference of what it serves.
#include "PatternTestEnv.h"

#include "EkModuleCoreClient.h"
#include "EkModule/IEkModDict.h"

#include "platform/ByteOrder.h"
#include "platform/Library.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace patternv4 {

using namespace patterntest;
using Lines = std::vector<std::vector<uint8_t>>;

inline std::string DistLibrary(const std::string& stem)
{
    return std::string(VANTREL_DIST_DIR) + "/" + stem + ".so";
}

// Keeps the module libraries mapped until the process ends, so that the
// leak check at exit can still name the code that made what the module pools
// keep (each job unloads the module core, which lets its modules go).
inline void KeepModulesLoaded()
{
    static plat::Library* const pins = [] {
        auto* libs = new plat::Library[4];
        libs[0].load(DistLibrary("EkModuleLog"));
        libs[1].load(DistLibrary("EkModuleCore"));
        libs[2].load(DistLibrary("EkModuleDict"));
        libs[3].load(DistLibrary("EkModulePrnAlign"));
        return libs;
    }();
    (void)pins;
}

// Links the named module libraries of the program folder into the working
// folder, where the job's scan of "." finds them (the module core then loads
// them from the test program's folder, where the build linked them all).
inline void LinkModules(const std::vector<std::string>& stems)
{
    for (const std::string& stem : stems)
        std::filesystem::create_symlink(DistLibrary(stem), stem + ".so");
}

// True when a module of that uid was registered earlier in this process: the
// module core stays mapped (its modules link it) and keeps what it
// registered, so a module taken away from the folder stays creatable. ctest
// runs every test in a process of its own.
inline bool RegisteredEarlier(const std::string& uid)
{
    EkModuleCoreClient::Init("", "patternv4-probe", false); // no folder: no scan
    ModuleInfo info;
    const bool known = EkModuleCoreClient::GetModuleInfo(uid, info);
    EkModuleCoreClient::Unload();
    return known;
}

// A one-colour snippet file: the plain 48-byte head, then the rows.
inline std::string SnippetBytes(const Lines& rows)
{
    std::string bytes(48, '\0');
    auto* head = reinterpret_cast<uint8_t*>(&bytes[0]);
    const uint32_t bytesPerLine = rows.empty() ? 0 : static_cast<uint32_t>(rows[0].size());
    plat::storeLe32(head + 0, 0x5555);
    plat::storeLe32(head + 12, bytesPerLine);
    plat::storeLe32(head + 16, static_cast<uint32_t>(rows.size()));
    plat::storeLe32(head + 20, bytesPerLine * 4);
    plat::storeLe16(head + 28, 1);
    plat::storeLe16(head + 30, 1);
    for (const auto& r : rows)
        bytes.append(reinterpret_cast<const char*>(r.data()), r.size());
    return bytes;
}

// A small align file of version 1.2.0, 16 x 5 pixels, two colours at two
// bits, with resources for 720 x 300 and 720 x 301 under
// json/parttern/small: the snippet a.pra (two rows) in colour 0 at pixel 4,
// row 1, and in colour 1 at pixel 0, row 3, so that no row reads the same
// from the top as from the bottom. The header's YDPI is `yDpi`; `dirStep`
// is its "DirStep" member (empty step tables unless given).
inline std::string WriteSmallAlignFile(const std::string& name, int yDpi = 300,
                                       const std::string& dirStep = R"("DirStep": [],)")
{
    const std::string text = R"({
      "Version": "1.2.0",
      "Header": {
        "Width": 16, "Height": 5, "XDPI": 720, "YDPI": )" + std::to_string(yDpi) + R"(, "Count": 2, "PatternType": 1,
        )" + dirStep + R"(
        "DPI": {"720x300": {"X": 720, "Y": 300}, "720x301": {"X": 720, "Y": 301}},
        "OneHeadColor": 1, "Bits": 1, "ResourcesBaseDir": "small"
      },
      "C0": [{"X": 4, "Y": 1, "ripFile": "a.pra"}],
      "C1": [{"X": 0, "Y": 3, "ripFile": "a.pra"}]
    })";
    const Lines snippet{{0x1B, 0xFF}, {0x80, 0x01}};
    for (const char* dpi : {"720x300", "720x301"}) {
        std::filesystem::create_directories(std::string("json/parttern/small/") + dpi);
        testsupport::WriteFile(std::string("json/parttern/small/") + dpi + "/a.pra", SnippetBytes(snippet));
    }
    const std::filesystem::path parent = std::filesystem::path(name).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    testsupport::WriteFile(name, text);
    return std::filesystem::absolute(name).string();
}

// Step tables with a negative direction.
inline const char* const kSmallDirStep = R"("DirStep": [[1, 0, -1], [5, 6, 7]],)";

// What the module serves for a file, read with raw dictionary calls.
struct ModuleImage {
    bool built = false;
    int32_t bytesPerLine = 0;
    int32_t height = 0;
    int16_t colors = 0;
    std::vector<int32_t> dirs;
    std::vector<int32_t> dots;
    Lines lines; // every colour of line 0, then of line 1, ...
};

inline ModuleImage BuildWithModule(const std::string& file, const std::map<std::string, std::string>& variables,
                                   const std::map<int, int>& colorMap = {})
{
    ModuleImage image;
    if (!EkModuleCoreClient::Init(".", "patternv4-reference", false))
        return image;
    EkModuleFactoryInterface* core = EkModuleCoreClient::Binding()->Factory();
    IEkModuleInterface* module = core->CreateInterface("prn.align.file");
    auto* in = dynamic_cast<IEkModDict*>(core->CreateInterface("core.dict"));
    auto* out = dynamic_cast<IEkModDict*>(core->CreateInterface("core.dict"));
    if (module != nullptr && in != nullptr && out != nullptr) {
        auto call = [&](const char* method) {
            const bool ok = module->Call(method, in, out);
            in->Clear();
            return ok;
        };
        for (const auto& [key, value] : variables)
            IEkModDict::SetString(in, key.c_str(), value);
        call("SetVariables");
        for (const auto& [colorId, mapColorId] : colorMap) {
            IEkModDict::SetArray(in, "colorId", std::vector<int32_t>{colorId});
            IEkModDict::SetArray(in, "mapColorId", std::vector<int32_t>{mapColorId});
            call("SetColorMap");
        }
        IEkModDict::SetString(in, "fileName", file);
        if (call("InitAlignFile") && call("GetPrnHead") && IEkModDict::GetValue(out, "BytesPerLine", &image.bytesPerLine) &&
            IEkModDict::GetValue(out, "Height", &image.height) && IEkModDict::GetValue(out, "Colors", &image.colors) &&
            call("GetStepDirInfo") && IEkModDict::GetArray(out, "stepDirInfo", &image.dirs) &&
            call("GetStepDotsInfo") && IEkModDict::GetArray(out, "stepDotsInfo", &image.dots)) {
            image.built = true;
            for (int64_t line = 0; line < image.height && image.built; ++line) {
                IEkModDict::SetArray(in, "colorLineNo", std::vector<int64_t>{line});
                Lines rows;
                image.built = call("ReadColorsLine") && IEkModDict::Get2D(out, "colorsLineBuffer", &rows);
                image.lines.insert(image.lines.end(), rows.begin(), rows.end());
            }
        }
    }
    for (IEkModuleInterface* p : {module, static_cast<IEkModuleInterface*>(in), static_cast<IEkModuleInterface*>(out)})
        if (p != nullptr)
            core->ReleaseInterface(p);
    EkModuleCoreClient::Unload();
    return image;
}

// The variables the job hands the module at a resolution.
inline std::map<std::string, std::string> JobVariables(int xDpi, int yDpi)
{
    return {{"print.pass.xDpi", std::to_string(xDpi)},
            {"print.pass.yDpi", std::to_string(yDpi)},
            {"align.resource.dir", "./json/parttern"}};
}

} // namespace patternv4
