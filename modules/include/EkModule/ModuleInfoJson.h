#pragma once

// The descriptor as JSON text: one object, members in byte order of their
// keys, indented one member a line, UTF-8 written as is.

#include "EkModule/ModuleInfo.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace ekmod {

// The text a module library writes: eight members, "file" included. Throws
// nlohmann::json::exception for texts that are not UTF-8.
inline std::string ModuleInfoToModuleText(const ModuleInfo& info)
{
    nlohmann::json j = nlohmann::json::object();
    j["interface_id"] = info.interface_id;
    j["interface_version"] = info.interface_version;
    j["uid"] = info.uid;
    j["version"] = info.version;
    j["title"] = info.title;
    j["build"] = info.build;
    j["file"] = info.file;
    j["ref_count"] = info.ref_count;
    return j.dump(4);
}

// The text the module core hands out: seven members, no "file". Throws as
// above.
inline std::string ModuleInfoToCoreText(const ModuleInfo& info)
{
    nlohmann::json j = nlohmann::json::object();
    j["interface_id"] = info.interface_id;
    j["interface_version"] = info.interface_version;
    j["uid"] = info.uid;
    j["version"] = info.version;
    j["title"] = info.title;
    j["build"] = info.build;
    j["ref_count"] = info.ref_count;
    return j.dump(4);
}

// Reads a descriptor: the text must be an object holding "interface_id",
// "interface_version" and "uid" as strings; "version", "title" and "build"
// are taken when present, "ref_count" as a 32-bit integer (a fraction cut
// toward zero) when present; any other member ("file" included) is ignored.
// False, with `out` untouched, for anything else. Never throws.
inline bool ModuleInfoFromText(const std::string& text, ModuleInfo& out) noexcept
{
    try {
        const nlohmann::json j = nlohmann::json::parse(text);
        if (!j.is_object() || !j.contains("interface_id") || !j.contains("interface_version") || !j.contains("uid"))
            return false;
        ModuleInfo info;
        info.interface_id = j.at("interface_id").get<std::string>();
        info.interface_version = j.at("interface_version").get<std::string>();
        info.uid = j.at("uid").get<std::string>();
        if (j.contains("version"))
            info.version = j.at("version").get<std::string>();
        if (j.contains("title"))
            info.title = j.at("title").get<std::string>();
        if (j.contains("build"))
            info.build = j.at("build").get<std::string>();
        if (j.contains("ref_count")) {
            // A count that no 32-bit int holds (1e300, 2^40) is not a count:
            // converting it would be undefined or would wrap.
            const nlohmann::json& count = j.at("ref_count");
            const double number = count.get<double>();
            if (!(number > double(INT32_MIN) - 1.0 && number < double(INT32_MAX) + 1.0))
                return false;
            info.ref_count = count.get<std::int32_t>();
        }
        out = std::move(info);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace ekmod
