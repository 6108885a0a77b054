#pragma once

// The descriptor of one module library, as a module writes it and as the
// module core keeps it.

#include <cstdint>
#include <string>

namespace ekmod {

// The contract identity a module library must report to be loaded.
inline constexpr const char* kInterfaceId = "EK.MODULE.IF-2024";
inline constexpr const char* kInterfaceVersion = "0.4.0-20240117";
// The build stamp every module library of this system reports.
inline constexpr const char* kBuildStamp = "Fri May 17 09:33:15 2024";
// The buffer a module's descriptor text must fit in.
inline constexpr std::size_t kModuleInfoBufferSize = 2048;

} // namespace ekmod

struct ModuleInfo {
    std::string interface_id;
    std::string interface_version;
    std::string uid;
    std::string version;
    std::string title;
    std::string build;
    std::string file;
    std::int32_t ref_count = 0;

    // Empties the seven texts; the count stays.
    void Clear()
    {
        interface_id.clear();
        interface_version.clear();
        uid.clear();
        version.clear();
        title.clear();
        build.clear();
        file.clear();
    }
};
