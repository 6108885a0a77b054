/*
 * Checks plat::makeDirectoryPath on real folders: each test starts from a temporary folder, makes
 * the call and looks at what exists on disk. The parameterised cases move the working directory
 * there and set VANTREL_DRIVES, so relative and drive-letter paths both land inside it.
 */
#include "platform/Paths.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

struct FolderCase {
    const char* path;
    const char* createdFolder;
    // Empty when the path ends in a separator, as no last part is then left to check.
    const char* notCreated;
};

class MakeDirectoryPath : public ::testing::TestWithParam<FolderCase> {};

TEST_P(MakeDirectoryPath, CreatesTheFoldersBeforeTheLastSeparator)
{
    testsupport::TempFolder work;
    testsupport::WorkingFolder cwd(work.path());
    testsupport::EnvGuard drives("VANTREL_DRIVES");
    drives.set((work / "drives").c_str());

    EXPECT_TRUE(plat::makeDirectoryPath(GetParam().path));
    EXPECT_TRUE(fs::is_directory(work / GetParam().createdFolder));
    if (*GetParam().notCreated) {
        EXPECT_FALSE(fs::exists(work / GetParam().notCreated));
    }
    // Existing folders are no failure.
    EXPECT_TRUE(plat::makeDirectoryPath(GetParam().path));
}

// In the last case the drive letter becomes a folder below VANTREL_DRIVES, doubled slashes count
// as one, and pl.bin after the last separator is not created.
INSTANTIATE_TEST_SUITE_P(Paths, MakeDirectoryPath,
    ::testing::Values(
        FolderCase{"db\\params\\", "db/params", ""},
        FolderCase{"db\\debug\\network\\1234567\\", "db/debug/network/1234567", ""},
        FolderCase{"db\\params\\align.db", "db/params", "db/params/align.db"},
        FolderCase{"c://ekconfig//pl.bin", "drives/c/ekconfig", "drives/c/ekconfig/pl.bin"}));

TEST(MakeDirectoryPathErrors, AFileInTheWayFails)
{
    testsupport::TempFolder work;
    // The stream is a temporary, so the file is written and closed before the call below.
    std::ofstream(work / "db") << "not a folder";
    EXPECT_FALSE(plat::makeDirectoryPath(work / "db/params/"));
}

TEST(MakeDirectoryPathErrors, ANameWithoutFolderNeedsNothing)
{
    testsupport::TempFolder work;
    testsupport::WorkingFolder cwd(work.path());
    EXPECT_TRUE(plat::makeDirectoryPath("align.db"));
    EXPECT_TRUE(fs::is_empty(work.path()));
}

} // namespace
