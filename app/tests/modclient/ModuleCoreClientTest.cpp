// The main program's binding of EkModuleCore: loading on demand, instances
// by uid and by name that give themselves back, descriptors, the guard, and
// the binding's row among the start-up tables.
#include "EkModuleCoreClient.h"
#include "EkStartupTables.h"
#include "EkmDict.h"
#include "ModClientTestKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using modclient::BoundCoreTest;
using modclient::CoreLibrary;

// Uses no fixture, so nothing is bound while it runs. Each call has to give its empty result,
// which is null, false or an empty map, instead of reaching for a factory that is not there.
TEST(ModuleCoreClientTest, NothingIsBoundBeforeInit)
{
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
    EXPECT_EQ(EkModuleCoreClient::CreateInterface("core.dict"), nullptr);
    EXPECT_EQ(EkModuleCoreClient::QueryInterface("core.dict_iid-1"), nullptr);
    EXPECT_FALSE(EkModuleCoreClient::ReleaseInterface(nullptr));
    EXPECT_TRUE(EkModuleCoreClient::GetAllModuleInfo().empty());
    ModuleInfo info;
    EXPECT_FALSE(EkModuleCoreClient::GetModuleInfo("core.dict", info));
    EXPECT_EQ(EkmDict::Create(""), nullptr);
    EkModuleCoreClient::Unload();  // nothing to unload
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

TEST(ModuleCoreClientTest, AMissingLibraryLeavesAnEmptyBindingThatUnloadRemoves)
{
    // The name has to be set before Init, which loads the library by it. It is kept outside any
    // one test, so the fixture sets the real name again each time.
    EkModuleCoreClient::SetLibraryName(std::string(VANTREL_DIST_DIR) + "/NoSuchCore.dll");
    EXPECT_FALSE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "", false));
    // A failed Init still leaves a binding object behind. A non-null Binding() therefore does not
    // mean that a core is usable; HasLibrary() and Factory() tell that.
    ASSERT_NE(EkModuleCoreClient::Binding(), nullptr);
    EXPECT_FALSE(EkModuleCoreClient::Binding()->HasLibrary());
    EXPECT_EQ(EkModuleCoreClient::Binding()->Factory(), nullptr);
    {
        // The guard unloads when this block ends, and that also removes a binding which holds no
        // library.
        EkModuleCoreGuard guard(true);
    }
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

// A library without the entry point stays held: later Inits fail at once,
// and Unload frees it.
TEST(ModuleCoreClientTest, ALibraryWithoutFactoryStaysLoadedUntilUnload)
{
    // This library exists and can be loaded, but it is a module and not the core, so the factory
    // is not found in it.
    EkModuleCoreClient::SetLibraryName(std::string(VANTREL_DIST_DIR) + "/EkModuleDict.dll");
    EXPECT_FALSE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "", false));
    ASSERT_NE(EkModuleCoreClient::Binding(), nullptr);
    EXPECT_TRUE(EkModuleCoreClient::Binding()->HasLibrary());
    // Even the right name does not help now: the binding still holds the wrong library, and Init
    // does not replace it.
    EkModuleCoreClient::SetLibraryName(CoreLibrary());
    EXPECT_FALSE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "", false));  // not loaded again
    EXPECT_EQ(EkModuleCoreClient::Binding()->Factory(), nullptr);
    EkModuleCoreClient::Unload();
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
}

// A descriptor text and what must be in the fields after it was read. "parses" is the returned
// result and says only that the text is valid JSON: an array or an empty object parses and yet
// fills nothing.
struct DescriptorCase {
    const char* text;
    bool parses;
    const char* uid;
    const char* title;
    int32_t refCount;
};

// Fields start as "old" and 7: what a descriptor does not give stays.
TEST(ModuleCoreClientTest, DescriptorTextsFillWhatTheyHold)
{
    // Numbers lose their fraction towards zero, so 3.9 gives 3 and -2.7 gives -2. A value of the
    // wrong type, such as the text "4" for the count, is skipped. Broken text fills nothing, even
    // where a good uid comes before the break.
    const DescriptorCase cases[] = {
        {R"({"uid":"core.dict","title":"变量字典","ref_count":3})", true, "core.dict", "变量字典", 3},
        {R"({"uid":"a","ref_count":3.9})", true, "a", "old", 3},
        {R"({"uid":"a","ref_count":-2.7})", true, "a", "old", -2},
        {R"({"uid":5,"title":null,"ref_count":"4"})", true, "old", "old", 7},
        {R"({"uid":"a","file":"/x/EkModuleDict.so","extra":[1]})", true, "a", "old", 7},
        {R"(["uid","core.dict"])", true, "old", "old", 7},
        {R"({})", true, "old", "old", 7},
        {R"({"uid":"a",)", false, "old", "old", 7},
        {"", false, "old", "old", 7},
    };
    for (const DescriptorCase& c : cases) {
        ModuleInfo info;
        // Set anew for each case, so that a field filled by one text cannot hide a gap in the
        // next.
        info.uid = info.title = info.file = "old";
        info.ref_count = 7;
        EXPECT_EQ(EkModuleCoreClient::ParseModuleInfo(c.text, info), c.parses) << c.text;
        EXPECT_EQ(info.uid, c.uid) << c.text;
        EXPECT_EQ(info.title, c.title) << c.text;
        EXPECT_EQ(info.ref_count, c.refCount) << c.text;
        // Holds for the text that does give a "file" as well: the parser does not take that key
        // over.
        EXPECT_EQ(info.file, "old") << c.text;
    }
}

TEST_F(BoundCoreTest, DescriptorsOfTheProgramFoldersModules)
{
    const std::map<std::string, ModuleInfo> all = EkModuleCoreClient::GetAllModuleInfo();
    // Checked with ASSERT because at() below throws for a missing uid.
    ASSERT_EQ(all.count("core.dict"), 1u);
    ASSERT_EQ(all.count("core.event"), 1u);
    const ModuleInfo& dict = all.at("core.dict");
    // The texts are compared literally, so a change to the module's descriptor has to be made here
    // too.
    EXPECT_EQ(dict.interface_id, "EK.MODULE.IF-2024");
    EXPECT_EQ(dict.interface_version, "0.4.0-20240117");
    EXPECT_EQ(dict.title, "变量字典");
    EXPECT_EQ(dict.version, "1.0.0");
    EXPECT_EQ(dict.build, "Fri May 17 09:33:15 2024");
    EXPECT_EQ(dict.file, "");  // the factory's text carries no file
    EXPECT_EQ(all.at("core.event").title, "事件模块");

    // A failed lookup must not clear what the caller's structure already holds.
    ModuleInfo info;
    info.title = "untouched";
    EXPECT_FALSE(EkModuleCoreClient::GetModuleInfo("no.such.module", info));
    EXPECT_EQ(info.title, "untouched");
    ASSERT_TRUE(EkModuleCoreClient::GetModuleInfo("core.event", info));
    EXPECT_EQ(info.uid, "core.event");
}

TEST_F(BoundCoreTest, InstancesComeByUidAndByNameAndGoBackWithTheLastHandle)
{
    // The count may include references held elsewhere, so the test compares against this starting
    // value and not against 0.
    ModuleInfo before;
    ASSERT_TRUE(EkModuleCoreClient::GetModuleInfo("core.dict", before));

    std::shared_ptr<IEkModuleInterface> first = EkModuleCoreClient::CreateInterface("core.dict");
    std::shared_ptr<IEkModuleInterface> second = EkModuleCoreClient::CreateInterface("core.dict");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->Uid(), "core.dict");
    const std::string name = first->Name();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix.
    EXPECT_EQ(name.rfind("core.dict_iid-", 0), 0u) << name;
    EXPECT_NE(name, second->Name());
    EXPECT_EQ(EkModuleCoreClient::CreateInterface("no.such.module"), nullptr);

    ModuleInfo live;
    ASSERT_TRUE(EkModuleCoreClient::GetModuleInfo("core.dict", live));
    // The two living handles account for the 2; the failed request for an unknown module adds
    // nothing to it.
    EXPECT_EQ(live.ref_count, before.ref_count + 2);

    // A query is a further reference to the same instance.
    std::shared_ptr<IEkModuleInterface> again = EkModuleCoreClient::QueryInterface(name);
    ASSERT_EQ(again.get(), first.get());
    first.reset();
    // The queried handle is a temporary that goes back at the end of this statement, so "again" is
    // the last handle once more.
    EXPECT_EQ(EkModuleCoreClient::QueryInterface(name).get(), again.get());
    again.reset();
    // No handle is left, so the instance is gone and its name no longer finds anything.
    EXPECT_EQ(EkModuleCoreClient::QueryInterface(name), nullptr);
    second.reset();

    ASSERT_TRUE(EkModuleCoreClient::GetModuleInfo("core.dict", live));
    EXPECT_EQ(live.ref_count, before.ref_count);
}

TEST_F(BoundCoreTest, InitAgainKeepsTheBindingAndItsFactory)
{
    // Kept only to compare addresses, which shows whether a later Init meets the same factory
    // object.
    EkModuleFactoryInterface* factory = EkModuleCoreClient::Binding()->Factory();
    ASSERT_NE(factory, nullptr);
    // A second Init on a working binding reports success and leaves the factory as it is.
    EXPECT_TRUE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "modclient", false));
    EXPECT_EQ(EkModuleCoreClient::Binding()->Factory(), factory);

    // After Unload the next Init binds again and meets the same factory:
    // the event module keeps the core loaded.
    EkModuleCoreClient::Unload();
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
    ASSERT_TRUE(EkModuleCoreClient::Init(VANTREL_DIST_DIR, "modclient", false));
    EXPECT_EQ(EkModuleCoreClient::Binding()->Factory(), factory);
    // Shows that the new binding works and does not merely hold the old address; the temporary
    // handle goes back at once.
    EXPECT_NE(EkModuleCoreClient::CreateInterface("core.event"), nullptr);
}

TEST_F(BoundCoreTest, OnlyAnArmedGuardUnloads)
{
    {
        // A guard made with false does nothing when it goes out of scope.
        EkModuleCoreGuard idle(false);
    }
    ASSERT_NE(EkModuleCoreClient::Binding(), nullptr);
    {
        // Locals are destroyed in reverse order, so the guard has to be declared before any
        // handle. Declared after the dictionary, it would unload the core while the dictionary
        // still held its instance.
        EkModuleCoreGuard guard(true);
        std::shared_ptr<EkmDict> dict = EkmDict::Create("");
        ASSERT_NE(dict, nullptr);
        EXPECT_TRUE(dict->SetValue("k", 5));
    }  // the dictionary goes first, then the binding
    EXPECT_EQ(EkModuleCoreClient::Binding(), nullptr);
    // The fixture's TearDown calls Unload once more after this, which has no effect with nothing
    // bound.
    EXPECT_EQ(EkModuleCoreClient::CreateInterface("core.dict"), nullptr);
}

// Of the start-up tables this program links only the binding's row.
TEST(ModuleCoreBindingRowTest, TheBindingIsARowOfTheStartupTables)
{
    // The first event may be read only when at least one was recorded, hence ASSERT.
    ASSERT_GE(g_ekStartupTrace.count, 1);
    EXPECT_EQ(g_ekStartupTrace.events[0], static_cast<int>(EkStartupRow::ModuleCoreBinding));
}

} // namespace
