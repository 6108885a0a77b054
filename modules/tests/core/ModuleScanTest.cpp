// Which files of a folder the module core takes for module libraries.

#include "EkModuleFactoryImpl.h"

#include <testsupport/WorkFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::vector<std::string> FileNames(const std::vector<std::string>& paths)
{
    std::vector<std::string> names;
    for (const auto& p : paths)
        names.push_back(fs::path(p).filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ModuleScan, TakesRegularEkModuleLibrariesOnly)
{
    testsupport::TempFolder folder("modscan");
    ASSERT_FALSE(folder.path().empty());
    // name, is it a candidate
    const struct {
        const char* name;
        bool candidate;
    } files[] = {
        {"EkModuleDict.so", true},
        {"EkModule.so", true},          // the bare prefix is long enough
        {"EkModuleCore2.so", true},     // only the whole stem "EkModuleCore" is left out
        {"EkModuleCore.so", false},     // the module core itself
        {"EkModuleLog.so", false},      // the log library
        {"ekmodulex.so", false},        // the prefix is case-sensitive
        {"EkModuleY.SO", false},        // so is the extension
        {"Readme.so", false},
        {"EkModuleDict.dll", false},    // Windows names are not what this build makes
        {"EkModuleDict.so.bak", false},
        {"EkModul.so", false},          // shorter than the prefix
    };
    for (const auto& f : files)
        testsupport::WriteFile(folder / f.name, "not a library");
    fs::create_directory(folder / "EkModuleZ.so"); // a folder, not a file
    fs::create_symlink(folder / "EkModuleDict.so", folder / "EkModuleLink.so");
    fs::create_symlink(folder / "nowhere.so", folder / "EkModuleDangling.so");

    std::vector<std::string> found;
    ASSERT_TRUE(EkModuleFactoryImpl::ScanModuleFiles(folder.path(), found));

    std::vector<std::string> expected{"EkModuleLink.so"}; // a link counts by what it points at
    for (const auto& f : files)
        if (f.candidate)
            expected.push_back(f.name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FileNames(found), expected);
    for (const auto& p : found)
        EXPECT_EQ(fs::path(p).parent_path(), fs::path(folder.path())) << p;
}

TEST(ModuleScan, FolderThatCannotBeListedIsAnError)
{
    testsupport::TempFolder folder("modscan");
    testsupport::WriteFile(folder / "plain.txt", "a file, not a folder");
    for (const std::string& dir : {folder / "missing", folder / "plain.txt"}) {
        std::vector<std::string> found;
        EXPECT_FALSE(EkModuleFactoryImpl::ScanModuleFiles(dir, found)) << dir;
        EXPECT_TRUE(found.empty());
    }
}

TEST(ModuleScan, EmptyFolderGivesNoCandidates)
{
    testsupport::TempFolder folder("modscan");
    std::vector<std::string> found;
    EXPECT_TRUE(EkModuleFactoryImpl::ScanModuleFiles(folder.path(), found));
    EXPECT_TRUE(found.empty());
}

} // namespace
