/*
 * Finds module libraries in a folder, registers them with EkModuleLoader and passes interface and
 * info requests on to it. Init starts the log before anything else, because the scan and the
 * registration write to it. Init and the request methods turn exceptions into false or null, so
 * callers get no reason beyond the log. Module info leaves as JSON in a buffer the caller owns.
 */
#include "EkModuleFactoryImpl.h"

#include "EkModuleLoader.h"

#include "EkModule/EkModLog.h"

#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Copies `text` into the caller's buffer when it fits, without terminator.
bool CopyOut(const std::string& text, char* buf, std::size_t* len)
{
    // *len is the capacity on entry and the byte count on success. A 40-byte text fits a capacity
    // of exactly 40; with 39 nothing is written and *len stays as it was, so the needed size is
    // not reported.
    if (buf == nullptr || len == nullptr || *len < text.size())
        return false;
    std::memcpy(buf, text.data(), text.size());
    *len = text.size();
    return true;
}

} // namespace

EkModuleFactoryImpl::~EkModuleFactoryImpl()
{
    m_moduleFiles.clear();
    shutDownLogger();
}

bool EkModuleFactoryImpl::ScanModuleFiles(const std::string& dir, std::vector<std::string>& files)
{
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) {
        EKMOD_WARNING("Module folder '{}' cannot be listed: {}", dir, ec.message());
        return false;
    }
    // A failed increment turns the iterator into the end iterator and leaves ec set, so the check
    // after the loop tells a broken listing from a finished one. Names found before the failure
    // stay in `files`.
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        const fs::path& path = it->path();
        const fs::file_status status = it->status(ec);
        if (ec) {
            // A file that vanished is simply gone; anything else is noted.
            if (ec != std::errc::no_such_file_or_directory)
                EKMOD_WARNING("Module file '{}' skipped: {}", path.string(), ec.message());
            ec.clear();
            continue;
        }
        if (!fs::is_regular_file(status))
            continue;
        const std::string ext = path.extension().string();
        const std::string stem = path.stem().string();
        // "EkModuleFoo.so" passes; "libEkModuleFoo.so" fails on the prefix and "EkModuleFoo.so.1"
        // on its extension, which is ".1".
        if (ext != ".so" || stem.size() < 8 || stem.compare(0, 8, "EkModule") != 0)
            continue;
        if (stem == "EkModuleCore" || stem == "EkModuleLog")
            continue;
        files.push_back((fs::path(dir) / path.filename()).string());
    }
    if (ec) {
        EKMOD_WARNING("Module folder '{}' cannot be listed: {}", dir, ec.message());
        return false;
    }
    return true;
}

bool EkModuleFactoryImpl::Init(const char* dir, const char* log_id, bool console)
{
    try {
        if (InitLogger(log_id, console) != 0)
            return false;
        // Without a folder only the log is started, and that counts as success.
        if (dir == nullptr || dir[0] == '\0')
            return true;
        std::vector<std::string> files;
        if (!ScanModuleFiles(dir, files))
            return false;
        for (const std::string& file : files) {
            const std::string uid = EkModuleLoader::Register(file);
            // A file that yields no uid is passed over and does not fail the whole folder.
            if (uid.empty())
                continue;
            // When two files give the same uid, the later path replaces the earlier one here.
            m_moduleFiles[uid] = file;
            ModuleInfo info;
            EkModuleLoader::GetModuleInfo(uid, info, false);
            EKMOD_INFO("Module File:'{}', uid:'{}', version:'{}', if_id:'{}', if_ver:'{}', title:'{}', ref:{}", file,
                       uid, info.version, info.interface_id, info.interface_version, info.title, info.ref_count);
        }
        // A folder that was listed but yielded no module is a failure, unless an earlier Init left
        // entries in the map.
        return !m_moduleFiles.empty();
    } catch (const std::exception& e) {
        EKMOD_WARNING("Module folder '{}' not loaded: {}", dir != nullptr ? dir : "", e.what());
        return false;
    } catch (...) {
        return false;
    }
}

void EkModuleFactoryImpl::Fini()
{
    // Drops only this object's own record; nothing here tells EkModuleLoader to let go of the
    // modules.
    m_moduleFiles.clear();
    shutDownLogger();
}

IEkModuleInterface* EkModuleFactoryImpl::CreateInterface(const char* uid)
{
    try {
        return EkModuleLoader::CreateInterface(uid);
    } catch (...) {
        return nullptr;
    }
}

IEkModuleInterface* EkModuleFactoryImpl::QueryInterface(const char* instance_name)
{
    try {
        return EkModuleLoader::QueryInterface(instance_name);
    } catch (...) {
        return nullptr;
    }
}

bool EkModuleFactoryImpl::ReleaseInterface(IEkModuleInterface* obj)
{
    try {
        return EkModuleLoader::ReleaseInterface(obj);
    } catch (...) {
        return false;
    }
}

bool EkModuleFactoryImpl::GetModuleInfo(const char* uid, char* buf, std::size_t* len)
{
    try {
        if (uid == nullptr)
            return false;
        ModuleInfo info;
        // An info record with an empty uid counts as not found.
        if (!EkModuleLoader::GetModuleInfo(uid, info, true) || info.uid.empty())
            return false;
        return CopyOut(EkModuleLoader::ToJSON(info), buf, len);
    } catch (...) {
        return false;
    }
}

bool EkModuleFactoryImpl::GetModuleInfoAt(std::size_t index, char* buf, std::size_t* len)
{
    try {
        const std::map<std::string, ModuleInfo> all = EkModuleLoader::GetAllModuleInfo();
        if (index >= all.size())
            return false;
        // The index follows the map's sorted key order, not the order of registration, and the map
        // is fetched anew on each call, so a module added in between can shift later positions.
        // False means past the end, but also a buffer that is too small.
        auto it = all.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        return CopyOut(EkModuleLoader::ToJSON(it->second), buf, len);
    } catch (...) {
        return false;
    }
}
