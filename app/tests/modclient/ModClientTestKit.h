#pragma once
// Binds the module core of the build's program folder, from a temporary
// working folder (the module log writes its folder "log" there).
#include "EkModuleCoreClient.h"

#include "platform/Library.h"
#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace modclient {

inline std::string CoreLibrary()
{
    return std::string(VANTREL_DIST_DIR) + "/EkModuleCore.dll";
}

// Keeps the module libraries mapped until the process ends, so that the
// leak check at exit can still name the code that made what the module pools
// keep (the core unloads its modules while the process exits).
inline void KeepModulesLoaded()
{
    static plat::Library* const pins = [] {
        auto* libs = new plat::Library[3];
        libs[0].load(std::string(VANTREL_DIST_DIR) + "/EkModuleCore.dll");
        libs[1].load(std::string(VANTREL_DIST_DIR) + "/EkModuleDict.dll");
        libs[2].load(std::string(VANTREL_DIST_DIR) + "/EkModuleEvent.dll");
        return libs;
    }();
    (void)pins;
}

class BoundCoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_temp.path().empty());
        m_cwd = std::make_unique<testsupport::WorkingFolder>(m_temp.path());
        EkModuleCoreClient::SetLibraryName(CoreLibrary());
        ASSERT_TRUE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "modclient", false));
        KeepModulesLoaded();
    }
    void TearDown() override
    {
        EkModuleCoreClient::Unload();
        m_cwd.reset();
    }

private:
    testsupport::TempFolder m_temp{"modclient"};
    std::unique_ptr<testsupport::WorkingFolder> m_cwd;
};

} // namespace modclient
