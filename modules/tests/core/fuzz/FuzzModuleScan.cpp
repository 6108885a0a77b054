// The module core scans the program folder for module libraries and loads
// each candidate, trusting nothing a library says of itself. Whatever the
// folder holds, the scan must name exactly the regular files of the module
// name pattern; whatever descriptor a module library replies, the loader
// must take it only when it is a whole, right descriptor, and must never read
// past the buffer it gave the library.
//
// Input: the folder's entries, one name a line ("name/" makes a folder,
// "name@" a link to nowhere), then a NUL, then two bytes (little-endian) that
// are added to the descriptor's length as the library reports it, then the
// descriptor text.
#include "EkModuleFactoryImpl.h"
#include "EkModuleLoader.h"

#include "EkModule/ModuleInfo.h"
#include "EkModule/ModuleInfoJson.h"

#include "fuzz/FuzzSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;
using fuzzsupport::check;

namespace {

using SetReplyFn = void (*)(const char*, std::size_t, std::size_t);

std::string g_modulePath;
SetReplyFn g_setReply = nullptr;

void makeEntries(const std::string& folder, const std::uint8_t* data, std::size_t size)
{
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (int entries = 0; start <= text.size() && entries < 64; ++entries) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        std::string name = text.substr(start, end - start);
        start = end + 1;
        const char kind = name.empty() ? '\0' : name.back();
        if (kind == '/' || kind == '@')
            name.pop_back();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.size() > 200)
            continue;
        const std::string path = folder + "/" + name;
        if (kind == '/')
            fs::create_directory(path, ec);
        else if (kind == '@')
            fs::create_symlink(folder + "/nowhere/" + name, path, ec);
        else
            fuzzsupport::writeFile(path, nullptr, 0);
    }
}

void scan(const std::string& folder)
{
    std::vector<std::string> files;
    check(EkModuleFactoryImpl::ScanModuleFiles(folder, files));
    for (const std::string& file : files) {
        const fs::path path(file);
        const std::string stem = path.stem().string();
        check(path.parent_path() == fs::path(folder));
        check(fs::is_regular_file(path));
        check(path.extension() == ".so");
        check(stem.compare(0, 8, "EkModule") == 0);
        check(stem != "EkModuleCore" && stem != "EkModuleLog");
    }
}

void load(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return;
    const std::size_t extra = std::size_t(data[0]) | (std::size_t(data[1]) << 8);
    const char* reply = reinterpret_cast<const char*>(data + 2);
    const std::size_t replySize = size - 2;
    g_setReply(reply, replySize, replySize + extra);

    // What the loader may take: the text within the buffer it handed out.
    const std::size_t kept = std::min(replySize + extra, ekmod::kModuleInfoBufferSize);
    std::string seen(kept, '\0');
    std::memcpy(seen.data(), reply, std::min(kept, replySize));
    ModuleInfo expected;
    const bool valid = ekmod::ModuleInfoFromText(seen, expected) && expected.interface_id == ekmod::kInterfaceId &&
                       expected.interface_version == ekmod::kInterfaceVersion;

    EkModuleLoaderImpl loader(g_modulePath);
    const bool loaded = loader.Load();
    check(loaded == valid);
    if (!loaded)
        return;
    ModuleInfo info;
    check(loader.ReadModuleInfo(info, false));
    check(info.uid == expected.uid && info.version == expected.version && info.title == expected.title);
    check(info.ref_count == expected.ref_count);
    check(info.file == g_modulePath);
    check(loader.Unload());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The reply module under a module file name, in a folder the inputs'
    // folders never share. The target keeps it open, so the module core's
    // loads and unloads share its state.
    const std::string folder = fuzzsupport::privateFolder("vt-fuzz-modreply");
    g_modulePath = folder + "/EkModuleFuzzReply.so";
    fs::copy_file(FUZZ_REPLY_MODULE, g_modulePath, fs::copy_options::overwrite_existing);
    void* handle = dlopen(g_modulePath.c_str(), RTLD_NOW);
    check(handle != nullptr);
    g_setReply = reinterpret_cast<SetReplyFn>(dlsym(handle, "fuzz_set_info_reply"));
    check(g_setReply != nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string scanFolder = fuzzsupport::privateFolder("vt-fuzz-modscan");
    const fuzzsupport::InPrivateFolder inFolder(scanFolder);
    const void* nul = std::memchr(data, 0, size);
    const std::size_t namesSize = nul ? std::size_t(static_cast<const std::uint8_t*>(nul) - data) : size;
    makeEntries(scanFolder + "/mods", data, namesSize);
    scan(scanFolder + "/mods");
    if (nul)
        load(data + namesSize + 1, size - namesSize - 1);
    return 0;
}
