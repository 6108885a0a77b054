// The exports of the module core library as a client binds them.

#include "EkModule/EkModuleFactoryInterface.h"
#include "EkModule/IEkModDict.h"
#include "ModuleFixtures.h"
#include "platform/Library.h"

#include <testsupport/WorkFolder.h>

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class FactoryExportTest : public testsupport::WorkFolderTest {};

// The program folder's module core, loaded once and kept until the process
// exits, as the program keeps it. Unloading it while modules it loaded are
// still held by other libraries of the process leaves their clean-up at exit
// calling into code no longer mapped.
plat::Library& DistCore()
{
    static plat::Library* core = new plat::Library(fx::DistLibrary("EkModuleCore"));
    return *core;
}

TEST_F(FactoryExportTest, ConcurrentFirstCallsShareOneFactory)
{
    plat::Library& core = DistCore();
    ASSERT_TRUE(core.isLoaded()) << core.errorText();
    auto factoryFn = core.function<EkModFactoryFn>("Factory");
    ASSERT_NE(factoryFn, nullptr);
    ASSERT_NE(core.function<EkModInitModuleCoreFn>("InitModuleCore"), nullptr);
    ASSERT_NE(core.function<EkModFiniModuleCoreFn>("FiniModuleCore"), nullptr);

    constexpr int kThreads = 8;
    std::vector<EkModuleFactoryInterface*> seen(kThreads, nullptr);
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            seen[t] = factoryFn();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(std::set<EkModuleFactoryInterface*>(seen.begin(), seen.end()).size(), 1u);
}

TEST_F(FactoryExportTest, ProgramFolderGivesDictionariesAndABadFolderGivesFalse)
{
    plat::Library& core = DistCore();
    ASSERT_TRUE(core.isLoaded()) << core.errorText();
    EkModuleFactoryInterface* factory = core.function<EkModFactoryFn>("Factory")();
    ASSERT_NE(factory, nullptr);

    EXPECT_FALSE(factory->Init(path("no-such-folder").c_str(), "modtest", false));
    ASSERT_TRUE(factory->Init(VANTREL_DIST_DIR, "modtest", false));
    IEkModuleInterface* obj = factory->CreateInterface("core.dict");
    auto* dict = dynamic_cast<IEkModDict*>(obj);
    ASSERT_NE(dict, nullptr);
    EXPECT_TRUE(IEkModDict::SetString(dict, "k", "v"));
    EXPECT_TRUE(factory->ReleaseInterface(obj));
    EXPECT_FALSE(factory->ReleaseInterface(nullptr));
}

// The module log cannot be set up when a file stands where its folder
// belongs. The module system runs all the same: the factory loads the
// program folder's modules and hands out instances. The log is set up once
// per process, so the case runs in a child process of its own.
int FactoryRunsWithoutALog()
{
    testsupport::WriteFile("log", "a file where the log folder belongs");
    plat::Library core(fx::DistLibrary("EkModuleCore"));
    if (!core.isLoaded())
        return 2;
    EkModuleFactoryInterface* factory = core.function<EkModFactoryFn>("Factory")();
    if (factory == nullptr)
        return 3;
    if (core.function<EkModInitModuleCoreFn>("InitModuleCore")("blocked", false) != 0)
        return 4;
    if (!factory->Init(VANTREL_DIST_DIR, "blocked", false))
        return 5;
    auto* dict = dynamic_cast<IEkModDict*>(factory->CreateInterface("core.dict"));
    if (dict == nullptr || !IEkModDict::SetString(dict, "k", "v"))
        return 6;
    if (!factory->ReleaseInterface(dict))
        return 7;
    // A second initialisation, as a later pattern job makes, succeeds too.
    if (!factory->Init(VANTREL_DIST_DIR, "blocked", false))
        return 8;
    return 0;
}

TEST_F(FactoryExportTest, ModulesRunWithoutALogWhenItsFolderCannotBeMade)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(FactoryRunsWithoutALog()), testing::ExitedWithCode(0), "run without a log");
}

} // namespace
