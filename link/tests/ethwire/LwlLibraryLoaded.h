#pragma once

// The ethwire shared library as network loads it: from the program folder,
// by its system name, bound through its Lwl entry points only.

#include "platform/Library.h"

#include "testsupport/LinkTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace lwltest {

inline std::string systemName()
{
    // As network names it, under the program folder of this build.
    return std::string(VANTREL_DIST_DIR) + "\\bin\\ethwire.120.x64.dll";
}

class LwlLibraryLoaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_library.load(systemName())) << m_library.errorText();
        EXPECT_EQ(m_library.path(), std::string(VANTREL_DIST_DIR) + "/bin/ethwire.120.x64.so");
        ASSERT_TRUE(linktest::bindLwlTable(m_library, t, true));
    }

    plat::Library m_library;
    linktest::LwlTable t;
};

} // namespace lwltest
