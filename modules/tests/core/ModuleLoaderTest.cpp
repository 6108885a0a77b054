// Loading module libraries from a folder: what is taken, what is refused,
// and which of two libraries with one uid stays.

#include "ModuleCoreTest.h"

#include "EkModule/IEkModuleInterface.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using fx::FixturePath;

TEST_F(ModuleCoreTest, InitRegistersExactlyTheValidLibraries)
{
    const std::string dir = ModuleFolder("mods", {
        {FixturePath("fx_pool"), "EkModulePool.so"},
        {FixturePath("fx_extra_key"), "EkModuleExtra.so"},
        {FixturePath("fx_no_exit"), "EkModuleNoExit.so"},
        {FixturePath("fx_init_fails"), "EkModuleInitFails.so"},
        {FixturePath("fx_bad_json"), "EkModuleBadJson.so"},
        {FixturePath("fx_not_object"), "EkModuleArray.so"},
        {FixturePath("fx_no_if_version"), "EkModuleNoIfVersion.so"},
        {FixturePath("fx_wrong_if_id"), "EkModuleWrongIf.so"},
        {FixturePath("fx_wrong_if_version"), "EkModuleWrongIfVersion.so"},
        {FixturePath("fx_skipped"), "ekmoduleskipped.so"}, // a good library under a name the scan skips
    });
    EkModuleFactoryImpl factory;
    ASSERT_TRUE(factory.Init(dir.c_str(), "modtest", false));

    EXPECT_TRUE(Registered(factory, "fx.pool"));
    EXPECT_TRUE(Registered(factory, "fx.extra"));
    for (const char* uid : {"fx.noexit", "fx.initfails", "fx.badjson", "fx.array", "fx.noifver", "fx.wrongif",
                            "fx.wrongifver", "fx.skipped"})
        EXPECT_FALSE(Registered(factory, uid)) << uid;

    // The refused libraries were unloaded again; the skipped one never loaded.
    for (const char* file : {"EkModuleNoExit.so", "EkModuleInitFails.so", "EkModuleBadJson.so", "EkModuleArray.so",
                             "EkModuleNoIfVersion.so", "EkModuleWrongIf.so", "EkModuleWrongIfVersion.so",
                             "ekmoduleskipped.so"})
        EXPECT_FALSE(fx::IsMapped(dir + "/" + file)) << file;
    EXPECT_TRUE(fx::IsMapped(dir + "/EkModulePool.so"));
}

TEST_F(ModuleCoreTest, OfTwoLibrariesWithOneUidTheGreaterVersionTextStays)
{
    const struct {
        const char* first;
        const char* second;
        const char* uid;
        const char* staysTitle;
        bool secondStays;
    } cases[] = {
        // Versions compare as text: 1.9.0 is greater than 1.10.0.
        {"fx_ver_a_1100", "fx_ver_a_190", "fx.ver.a", "a 1.9.0", true},
        // An equal start makes the shorter text the smaller.
        {"fx_ver_b_100", "fx_ver_b_10", "fx.ver.b", "b 1.0.0", false},
        // Equal versions: the first registered stays.
        {"fx_ver_c_first", "fx_ver_c_second", "fx.ver.c", "first", false},
    };
    EkModuleFactoryImpl factory;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uid);
        const std::string dirA = ModuleFolder(std::string(c.uid) + ".a", {{FixturePath(c.first), "EkModuleVer.so"}});
        const std::string dirB = ModuleFolder(std::string(c.uid) + ".b", {{FixturePath(c.second), "EkModuleVer.so"}});
        ASSERT_TRUE(factory.Init(dirA.c_str(), "modtest", false));
        ASSERT_TRUE(factory.Init(dirB.c_str(), "modtest", false));

        ModuleInfo info;
        ASSERT_TRUE(Info(factory, c.uid, info));
        EXPECT_EQ(info.title, c.staysTitle);
        // The library that lost is unloaded (nothing of it was handed out).
        EXPECT_EQ(fx::IsMapped(dirA + "/EkModuleVer.so"), !c.secondStays);
        EXPECT_EQ(fx::IsMapped(dirB + "/EkModuleVer.so"), c.secondStays);
    }
}

TEST_F(ModuleCoreTest, ReplacedLibraryStaysLoadedUntilItsLastInstanceComesBack)
{
    const std::string dirOld = ModuleFolder("old", {{FixturePath("fx_replace_old"), "EkModuleReplace.so"}});
    const std::string dirNew = ModuleFolder("new", {{FixturePath("fx_replace_new"), "EkModuleReplace.so"}});
    const std::string oldFile = dirOld + "/EkModuleReplace.so";
    EkModuleFactoryImpl factory;
    ASSERT_TRUE(factory.Init(dirOld.c_str(), "modtest", false));
    IEkModuleInterface* oldA = factory.CreateInterface("fx.replace");
    IEkModuleInterface* oldB = factory.CreateInterface("fx.replace");
    ASSERT_NE(oldA, nullptr);
    ASSERT_NE(oldB, nullptr);
    const std::string nameA = oldA->Name();

    ASSERT_TRUE(factory.Init(dirNew.c_str(), "modtest", false));
    ModuleInfo info;
    ASSERT_TRUE(Info(factory, "fx.replace", info));
    EXPECT_EQ(info.version, "2.0.0");
    EXPECT_EQ(info.ref_count, 0); // the new library has handed out nothing yet

    // The old instances still work: their code is still mapped.
    ASSERT_TRUE(fx::IsMapped(oldFile));
    EXPECT_TRUE(oldA->Call("ping", nullptr, nullptr));
    EXPECT_EQ(factory.QueryInterface(nameA.c_str()), oldA);
    EXPECT_TRUE(factory.ReleaseInterface(oldA)); // the query's reference

    // New instances come from the new library, and releasing old ones does
    // not reach it.
    IEkModuleInterface* fresh = factory.CreateInterface("fx.replace");
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(factory.ReleaseInterface(oldA));
    ASSERT_TRUE(Info(factory, "fx.replace", info));
    EXPECT_EQ(info.ref_count, 1);
    EXPECT_TRUE(fx::IsMapped(oldFile)) << "oldB is still out";

    EXPECT_TRUE(factory.ReleaseInterface(oldB));
    EXPECT_FALSE(fx::IsMapped(oldFile));
    EXPECT_EQ(factory.QueryInterface(nameA.c_str()), nullptr);

    EXPECT_TRUE(factory.ReleaseInterface(fresh));
    ASSERT_TRUE(Info(factory, "fx.replace", info));
    EXPECT_EQ(info.ref_count, 0);
}

TEST_F(ModuleCoreTest, InitAnswersByWhatIsRegistered)
{
    const std::string empty = ModuleFolder("empty", {});
    // A uid no other test registers: the registry lives as long as the process.
    const std::string mods = ModuleFolder("mods", {{FixturePath("fx_init"), "EkModuleInit.so"}});
    EkModuleFactoryImpl factory;

    EXPECT_TRUE(factory.Init(nullptr, "modtest", false));
    EXPECT_TRUE(factory.Init("", "modtest", false));
    EXPECT_FALSE(factory.Init(empty.c_str(), "modtest", false)) << "nothing registered yet";
    EXPECT_TRUE(factory.Init(mods.c_str(), "modtest", false));
    EXPECT_TRUE(factory.Init(mods.c_str(), "modtest", false)) << "the same folder again";
    EXPECT_TRUE(factory.Init(empty.c_str(), "modtest", false)) << "modules of an earlier Init count";

    factory.Fini();
    EXPECT_FALSE(factory.Init(empty.c_str(), "modtest", false)) << "Fini forgot what Init registered";
    // The libraries stay loaded and keep handing out instances.
    IEkModuleInterface* obj = factory.CreateInterface("fx.init");
    ASSERT_NE(obj, nullptr);
    EXPECT_TRUE(factory.ReleaseInterface(obj));
}

TEST_F(ModuleCoreTest, FolderThatCannotBeListedFailsInit)
{
    const std::string mods = ModuleFolder("mods", {{FixturePath("fx_pool"), "EkModulePool.so"}});
    testsupport::WriteFile(path("plain.txt"), "a file where a folder is expected");
    EkModuleFactoryImpl factory;
    factory.Init(mods.c_str(), "modtest", false);
    ASSERT_TRUE(Registered(factory, "fx.pool"));
    EXPECT_FALSE(factory.Init(path("no-such-folder").c_str(), "modtest", false));
    EXPECT_FALSE(factory.Init(path("plain.txt").c_str(), "modtest", false));
    // What was registered before is untouched.
    EXPECT_TRUE(Registered(factory, "fx.pool"));
}

} // namespace

namespace {

// Runs in a child process of its own, where this Init sets the module log up.
int UnlistableFolderIsLogged(const std::string& missing)
{
    EkModuleFactoryImpl factory;
    if (factory.Init(missing.c_str(), "scanlog", false))
        return 1;
    factory.Fini(); // flushes the log
    for (const auto& e : std::filesystem::directory_iterator("log")) {
        const std::string text = testsupport::ReadFile(e.path().string());
        if (text.find("Module folder '" + missing + "' cannot be listed") != std::string::npos)
            return 0;
    }
    return 2;
}

TEST_F(ModuleCoreTest, FolderThatCannotBeListedIsLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string missing = path("no-such-folder");
    EXPECT_EXIT(_exit(UnlistableFolderIsLogged(missing)), testing::ExitedWithCode(0), "");
}

} // namespace
