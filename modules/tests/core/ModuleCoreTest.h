#pragma once

// Shared set-up of the module core tests: a temporary working folder (the
// module log goes to its "log" folder) and module folders inside it.

#include "EkModuleFactoryImpl.h"

#include "EkModule/ModuleInfoJson.h"
#include "ModuleFixtures.h"

#include <testsupport/WorkFolder.h>

#include <filesystem>
#include <string>
#include <vector>

class ModuleCoreTest : public testsupport::WorkFolderTest {
protected:
    // A fresh folder holding the given libraries under the given names.
    std::string ModuleFolder(const std::string& name,
                             const std::vector<std::pair<std::string, std::string>>& libraryAndFileName)
    {
        const std::string dir = path(name);
        std::filesystem::create_directories(dir);
        for (const auto& [library, fileName] : libraryAndFileName)
            fx::Place(library, dir, fileName);
        return dir;
    }

    // The descriptor the factory hands out for `uid`, parsed; false when it
    // gives none.
    static bool Info(EkModuleFactoryInterface& factory, const std::string& uid, ModuleInfo& info)
    {
        char buf[2048];
        std::size_t len = sizeof buf;
        if (!factory.GetModuleInfo(uid.c_str(), buf, &len))
            return false;
        return ekmod::ModuleInfoFromText(std::string(buf, len), info);
    }

    static bool Registered(EkModuleFactoryInterface& factory, const std::string& uid)
    {
        ModuleInfo info;
        return Info(factory, uid, info);
    }
};
