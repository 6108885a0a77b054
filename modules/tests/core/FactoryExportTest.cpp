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
#include <vector>

namespace {

class FactoryExportTest : public testsupport::WorkFolderTest {};

TEST_F(FactoryExportTest, ConcurrentFirstCallsShareOneFactory)
{
    plat::Library core(fx::DistLibrary("EkModuleCore"));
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
    plat::Library core(fx::DistLibrary("EkModuleCore"));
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

} // namespace
