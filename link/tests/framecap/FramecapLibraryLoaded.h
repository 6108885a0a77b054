#pragma once

// The framecap shared library as network loads it: from the program folder,
// by its system name, bound through its Lwl entry points only.

#include "platform/Library.h"

#include "testsupport/LinkTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace framecaptest {

class FramecapLibraryLoaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string systemName = std::string(VANTREL_DIST_DIR) + "\\bin\\framecap.100.x64.dll";
        ASSERT_TRUE(m_library.load(systemName)) << m_library.errorText();
        EXPECT_EQ(m_library.path(), std::string(VANTREL_DIST_DIR) + "/bin/framecap.100.x64.so");
        ASSERT_TRUE(linktest::bindLwlTable(m_library, t, false));
    }

    plat::Library m_library;
    linktest::LwlTable t;
};

} // namespace framecaptest
