// Instance ids of the glue: time-ordered, a sequence within one millisecond
// that starts at 0 and never passes 4095, one worker and datacenter id per
// library.

#include "EkModule/IEkModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace {

class GlueTestModule : public IEkModule {
public:
    IEkModuleInterface* Create() override { return IEkModule::CreateInstance(); }
    const char* Uid() const override { return "test.glue"; }
    void Reset() override { ++resets; }
    int resets = 0;
};

} // namespace

#define EK_MODULE_CLASS GlueTestModule
#define EK_MODULE_UID "test.glue"
#define EK_MODULE_TITLE "glue"
#define EK_MODULE_VERSION "1.0.0"
#include "EkModule/IEkModule.inl"

namespace {

struct IdFields {
    std::int64_t ms;
    std::int64_t datacenter;
    std::int64_t worker;
    std::int64_t sequence;
};

IdFields Split(std::int64_t id)
{
    return {id >> 22, (id >> 17) & 31, (id >> 12) & 31, id & 4095};
}

// Kept first: the library's first id has sequence 0 because the last
// timestamp starts at -1.
TEST(GlueIds, FirstInstanceOfTheLibraryHasSequenceZero)
{
    ASSERT_EQ(module_init(), 0);
    IEkModuleInterface* obj = interface_create();
    ASSERT_NE(obj, nullptr);
    const std::string name = obj->Name();
    ASSERT_TRUE(std::regex_match(name, std::regex(R"(test\.glue_iid-[0-9]+)"))) << name;
    EXPECT_EQ(Split(std::stoll(name.substr(name.rfind('-') + 1))).sequence, 0);
    EXPECT_TRUE(interface_release(obj));
}

TEST(GlueIds, SequenceCountsWithinAMillisecondAndWaitsWhenSpent)
{
    ASSERT_EQ(module_init(), 0);
    // Far more ids than 4096 per millisecond can give, so the sequence wraps
    // several times unless the machine is very slow.
    std::vector<std::int64_t> ids(60000);
    for (auto& id : ids)
        id = IEkModule::NextInstanceId();
    for (std::size_t i = 1; i < ids.size(); ++i) {
        const IdFields a = Split(ids[i - 1]);
        const IdFields b = Split(ids[i]);
        ASSERT_GT(ids[i], ids[i - 1]);
        ASSERT_EQ(a.worker, b.worker);
        ASSERT_EQ(a.datacenter, b.datacenter);
        if (b.ms == a.ms)
            ASSERT_EQ(b.sequence, a.sequence + 1) << "at " << i;
        else
            ASSERT_EQ(b.sequence, 0) << "a new millisecond starts at 0, at " << i;
    }
}

TEST(GlueIds, ASecondModuleInitKeepsWorkerAndDatacenter)
{
    ASSERT_EQ(module_init(), 0);
    const IdFields before = Split(IEkModule::NextInstanceId());
    ASSERT_EQ(module_init(), 0);
    const IdFields after = Split(IEkModule::NextInstanceId());
    EXPECT_EQ(before.worker, after.worker);
    EXPECT_EQ(before.datacenter, after.datacenter);
}

TEST(GlueIds, PooledInstanceIsResetAndRenamed)
{
    // The instance may come from the pool already (an earlier case of this
    // process released one), so its resets are counted from here.
    auto* obj = static_cast<GlueTestModule*>(interface_create());
    const int resetsBefore = obj->resets;
    const std::string oldName = obj->Name();
    EXPECT_TRUE(interface_release(obj));
    auto* again = static_cast<GlueTestModule*>(interface_create());
    ASSERT_EQ(again, obj);
    EXPECT_EQ(again->resets, resetsBefore + 1);
    EXPECT_NE(oldName, again->Name());
    EXPECT_EQ(interface_query(oldName.c_str()), nullptr);
    EXPECT_EQ(again->AddRef(), 2u);
    EXPECT_EQ(again->Release(), 1u);
    EXPECT_EQ(again->Release(), 0u);
    EXPECT_EQ(module_status(), 0u);
}

} // namespace
