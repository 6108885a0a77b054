/*
 * Checks how a Windows-style library name becomes the path of a .so file, and how plat::Library
 * loads that file, finds symbols in it and lets go of it. Relative names are resolved against the
 * folder of the test program, where a fixture library lies in fixturebin. Two tests first move the
 * working folder elsewhere to show that it plays no part.
 */
#include "platform/Library.h"

#include "testsupport/WorkFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::string kFixture = "fixturebin\\fixture.120.x64.DLL";
using Answer = int (*)(int);

TEST(ProgramFolder, IsTheFolderOfTheTestExecutable)
{
    EXPECT_EQ(plat::programFolder(), fs::canonical(PLATFORM_TEST_BINARY_DIR).string());
}

struct MapCase {
    const char* systemName;
    std::string expected;
};

class MapLibraryPath : public ::testing::TestWithParam<MapCase> {};

TEST_P(MapLibraryPath, TurnsTheSystemNameIntoTheLinuxFile)
{
    EXPECT_EQ(plat::mapLibraryPath(GetParam().systemName), GetParam().expected);
}

// canonical throws if the folder does not exist, and here that happens before main, so the program
// would end without running a test.
const std::string kDir = fs::canonical(PLATFORM_TEST_BINARY_DIR).string();

// Backslashes become slashes, a leading ".\" goes, and a final .dll in any mix of case becomes
// .so. The ending alone counts: "bin/notes.dll.txt" and the bare "dll" keep their names. An
// absolute path gets no folder put in front.
INSTANTIATE_TEST_SUITE_P(Names, MapLibraryPath,
    ::testing::Values(
        MapCase{"bin\\network.120.x64.dll", kDir + "/bin/network.120.x64.so"},
        MapCase{"EkModuleDict.DLL", kDir + "/EkModuleDict.so"},
        MapCase{".\\bin\\ethwire.120.x64.Dll", kDir + "/bin/ethwire.120.x64.so"},
        MapCase{"/opt/vantrel/bin/framecap.100.x64.dll", "/opt/vantrel/bin/framecap.100.x64.so"},
        MapCase{"bin/notes.dll.txt", kDir + "/bin/notes.dll.txt"},
        MapCase{"plugins/already.so", kDir + "/plugins/already.so"},
        MapCase{"dll", kDir + "/dll"}));

TEST(Library, LoadsAWindowsNameFromTheProgramFolderWhateverTheWorkingFolder)
{
    testsupport::TempFolder elsewhere;
    testsupport::WorkingFolder cwd(elsewhere.path());

    plat::Library lib(kFixture);
    ASSERT_TRUE(lib.isLoaded()) << lib.errorText();
    EXPECT_EQ(lib.path(), fs::canonical(PLATFORM_FIXTURE_FILE).string());
    const auto answer = lib.function<Answer>("fixture_answer");
    ASSERT_NE(answer, nullptr) << lib.errorText();
    EXPECT_EQ(answer(20), 41);
}

TEST(Library, NeverLooksInTheWorkingFolder)
{
    testsupport::TempFolder elsewhere;
    fs::create_directory(elsewhere / "fixturebin");
    // The copy lies at the right relative path below the working folder, so looking there would
    // find it and the load would succeed.
    fs::copy_file(PLATFORM_FIXTURE_FILE, elsewhere / "fixturebin/only_here.so");
    testsupport::WorkingFolder cwd(elsewhere.path());

    plat::Library lib("fixturebin\\only_here.dll");
    EXPECT_FALSE(lib.isLoaded());
    EXPECT_EQ(lib.path(), kDir + "/fixturebin/only_here.so");
}

TEST(Library, MissingFileReportsTheLoaderError)
{
    plat::Library lib;
    EXPECT_FALSE(lib.load("fixturebin\\absent.120.x64.dll"));
    EXPECT_FALSE(lib.isLoaded());
    // The error names the mapped .so file, not the .dll that was asked for.
    EXPECT_NE(lib.errorText().find("absent.120.x64.so"), std::string::npos) << lib.errorText();
    EXPECT_EQ(lib.symbol("fixture_answer"), nullptr);
}

TEST(Library, HiddenOrMissingSymbolsAreNotFound)
{
    plat::Library lib(kFixture);
    ASSERT_TRUE(lib.isLoaded()) << lib.errorText();
    for (const char* name : {"fixture_internal", "no_such_symbol"}) {
        EXPECT_EQ(lib.symbol(name), nullptr) << name;
        EXPECT_NE(lib.errorText().find(name), std::string::npos) << lib.errorText();
    }
}

TEST(Library, MovingHandsOverTheHandleAndUnloadForgetsIt)
{
    plat::Library first(kFixture);
    ASSERT_TRUE(first.isLoaded()) << first.errorText();
    plat::Library second(std::move(first));
    // Looking at the moved-from object is intended: it must have given up the handle, so that two
    // objects do not both own it.
    EXPECT_FALSE(first.isLoaded());
    ASSERT_TRUE(second.isLoaded());
    EXPECT_NE(second.symbol("fixture_answer"), nullptr);

    second.unload();
    EXPECT_FALSE(second.isLoaded());
    EXPECT_EQ(second.symbol("fixture_answer"), nullptr);
}

} // namespace
