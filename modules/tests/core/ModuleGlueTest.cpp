// The seven exports of a module library, called directly as the module core
// calls them (the dictionary library of the program folder).

#include "EkModule/IEkModDict.h"
#include "EkModule/ModuleInfoJson.h"
#include "ModuleFixtures.h"
#include "platform/Library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Drives the dictionary library through its exported functions, with no factory in between. SetUp
// loads the library, looks up the seven entry points into function pointers and runs module_init,
// so each test body can create instances at once. The tests take instances from create, add
// references through query and hand them back through release. The count of live instances and the
// pool belong to the library, not to the fixture, so the release test measures status() against a
// starting value.
class ModuleGlueTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lib.load(fx::DistLibrary("EkModuleDict"))) << m_lib.errorText();
        create = m_lib.function<EkModInterfaceCreateFn>("interface_create");
        query = m_lib.function<EkModInterfaceQueryFn>("interface_query");
        release = m_lib.function<EkModInterfaceReleaseFn>("interface_release");
        init = m_lib.function<EkModModuleInitFn>("module_init");
        exit = m_lib.function<EkModModuleExitFn>("module_exit");
        status = m_lib.function<EkModModuleStatusFn>("module_status");
        info = m_lib.function<EkModModuleInfoFn>("module_info");
        // A fatal failure in SetUp makes gtest skip the test body, so no test calls through a null
        // pointer.
        ASSERT_TRUE(create && query && release && init && exit && status && info);
        ASSERT_EQ(init(), 0);
    }

    // Takes the digits after the last '-', so "core.dict_iid-123" gives 123. Without a '-', npos +
    // 1 wraps to 0 and stoll gets the whole name, throwing if it does not start with a number.
    static std::int64_t IdOf(const IEkModuleInterface* obj)
    {
        const std::string name = obj->Name();
        return std::stoll(name.substr(name.rfind('-') + 1));
    }

    // The pointers below lead into this library and can be called only while it stays loaded.
    plat::Library m_lib;
    EkModInterfaceCreateFn create = nullptr;
    EkModInterfaceQueryFn query = nullptr;
    EkModInterfaceReleaseFn release = nullptr;
    EkModModuleInitFn init = nullptr;
    EkModModuleExitFn exit = nullptr;
    EkModModuleStatusFn status = nullptr;
    EkModModuleInfoFn info = nullptr;
};

TEST_F(ModuleGlueTest, ModuleInfoIsTheDescriptorWithEightMembersInKeyOrder)
{
    IEkModuleInterface* obj = create();
    ASSERT_NE(obj, nullptr);
    std::vector<char> buf(2048, '\0');
    std::size_t len = 0;
    // The room goes in by value and len is output only, unlike the factory's GetModuleInfo, where
    // len carries both.
    ASSERT_EQ(info(buf.data(), buf.size(), &len), 0);
    ASSERT_LT(len, buf.size());
    EXPECT_EQ(buf[len], '\0');
    const auto json = nlohmann::ordered_json::parse(std::string(buf.data(), len));
    std::vector<std::string> keys;
    // ordered_json keeps the members as the text lists them, so this comparison checks their order
    // too; plain json would sort the keys first.
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"build", "file", "interface_id", "interface_version", "ref_count",
                                              "title", "uid", "version"}));
    EXPECT_EQ(json["interface_id"], "EK.MODULE.IF-2024");
    EXPECT_EQ(json["interface_version"], "0.4.0-20240117");
    EXPECT_EQ(json["uid"], "core.dict");
    EXPECT_EQ(json["title"], "变量字典");
    EXPECT_EQ(json["version"], "1.0.0");
    EXPECT_EQ(json["build"], "Fri May 17 09:33:15 2024");
    EXPECT_EQ(json["file"], "");
    EXPECT_EQ(json["ref_count"].get<std::uint64_t>(), status());
    EXPECT_TRUE(release(obj));
}

TEST_F(ModuleGlueTest, ModuleInfoCutsATextThatDoesNotFitAndIgnoresMissingArguments)
{
    std::vector<char> whole(2048, '\0');
    std::size_t wholeLen = 0;
    ASSERT_EQ(info(whole.data(), whole.size(), &wholeLen), 0);

    char small[11];
    std::memset(small, '#', sizeof small);
    std::size_t len = 0;
    // Only 10 of the 11 bytes are offered; the last one stays '#' unless the export writes too
    // far.
    EXPECT_EQ(info(small, 10, &len), 0);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(std::string(small, 10), std::string(whole.data(), 10));
    EXPECT_EQ(small[10], '#') << "no terminator past the room given";

    // 77 is a marker: the calls below each lack the buffer, the room or the length pointer, and
    // must return 0 without storing a length.
    len = 77;
    std::memset(small, '#', sizeof small);
    EXPECT_EQ(info(nullptr, 10, &len), 0);
    EXPECT_EQ(info(small, 0, &len), 0);
    EXPECT_EQ(info(small, 10, nullptr), 0);
    EXPECT_EQ(len, 77u);
    EXPECT_EQ(small[0], '#');
}

TEST_F(ModuleGlueTest, ExportsRefuseNullAndReleaseCountsDown)
{
    EXPECT_EQ(query(nullptr), nullptr);
    EXPECT_FALSE(release(nullptr));

    const std::uint64_t live = status();
    IEkModuleInterface* obj = create();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(status(), live + 1);
    // create gives one reference and the two queries add two, so the count runs 3, 2, 1, 0 and
    // only the third release returns true.
    EXPECT_EQ(query(obj->Name()), obj);
    EXPECT_EQ(obj->Query(obj->Name()), obj);
    EXPECT_EQ(status(), live + 1) << "queries add references, not instances";
    EXPECT_FALSE(release(obj));
    EXPECT_FALSE(release(obj));
    EXPECT_TRUE(release(obj));
    EXPECT_EQ(status(), live);
    // The name can still be read here because a pooled instance stays allocated.
    EXPECT_EQ(query(obj->Name()), nullptr) << "pooled instances are never found";

    // Releasing a pooled instance again changes nothing: it is pooled once,
    // so it comes back once.
    EXPECT_TRUE(release(obj));
    IEkModuleInterface* first = create();
    IEkModuleInterface* second = create();
    EXPECT_EQ(first, obj);
    EXPECT_NE(second, obj);
    release(first);
    release(second);
}

TEST_F(ModuleGlueTest, InstancesAreDictionariesSeenFromAnotherLibrary)
{
    IEkModuleInterface* obj = create();
    auto* dict = dynamic_cast<IEkModDict*>(obj);
    ASSERT_NE(dict, nullptr);
    EXPECT_STREQ(dict->Uid(), "core.dict");
    // An instance can make a sibling of its own module; that one carries its own reference and
    // needs its own release.
    IEkModuleInterface* made = obj->Create();
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, obj);
    EXPECT_STREQ(made->Uid(), "core.dict");
    release(made);
    release(obj);
}

TEST_F(ModuleGlueTest, ASecondModuleInitKeepsTheIdsOfTheFirst)
{
    IEkModuleInterface* a = create();
    // SetUp already ran module_init, so this is the second call.
    EXPECT_EQ(init(), 0);
    IEkModuleInterface* b = create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Worker and datacenter ids: bits 12 to 21.
    EXPECT_EQ((IdOf(a) >> 12) & 0x3FF, (IdOf(b) >> 12) & 0x3FF);
    EXPECT_GT(IdOf(b), IdOf(a));
    release(a);
    release(b);
    EXPECT_EQ(exit(), 0);
}

} // namespace
